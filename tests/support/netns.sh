# Sourced by the tests that run in network namespaces of their own.
source "$(dirname "${BASH_SOURCE[0]}")/missing_tool.sh"
#
#   new_netns_or_skip NAME   makes the namespace with its loopback up; where
#                            namespaces cannot be made (not root), says why
#                            and ends the test as skipped (exit 0)
new_netns_or_skip() {
  if [ "$(id -u)" != 0 ] || ! ip netns add "$1" 2>/dev/null; then
    skip_for_missing_tool 0 "cannot create network namespaces (uid $(id -u); \`ip netns add\` needs root or CAP_SYS_ADMIN)"
  fi
  ip -n "$1" link set lo up
}
