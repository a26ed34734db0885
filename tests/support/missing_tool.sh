# Sourced by shell tests. A skip for a missing tool ends the test as the
# test's runner counts a skip and notes it for ./check (which lists such
# skips and fails a CI run that has any), as TAVRO_SKIP_MISSING_TOOL does for
# GoogleTest:
#
#   skip_for_missing_tool CODE REASON...   prints "SKIP: REASON" and exits CODE
skip_for_missing_tool() {
  local code=$1
  shift
  echo "SKIP: $*"
  if [ -n "${TAVRO_MISSING_TOOL_DIR:-}" ]; then
    echo "$(basename "$0"): $*" >> "$TAVRO_MISSING_TOOL_DIR/$(basename "$0")"
  fi
  exit "$code"
}
