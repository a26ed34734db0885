#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for N seconds, default 60, on a
# corpus seeded from the unit tests' vectors. Never run by ./check.
#
#   fuzz/run.sh [seconds] [target ...]
#
# Corpora grow under build/fuzz/corpus/<target>; a finding is written to
# build/fuzz/findings/ and makes the script exit non-zero once every target
# has run. Turn a finding into a unit-test row of the module it hit.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=$root/build/fuzz
jobs=${TAVRO_FUZZ_JOBS:-4}

if ! command -v clang++-19 >/dev/null; then
  echo "fuzz/run.sh needs clang 19: ./scripts/bootstrap installs it" >&2
  exit 2
fi

cd "$root"
cmake --preset fuzz >/dev/null || exit 2
cmake --build --preset fuzz --target tavro_fuzzers -j "$jobs" || exit 2

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$build"/fuzz/*_fuzz; do targets+=("$(basename "$bin")"); done
fi

mkdir -p "$build/findings"
failed=()
for name in "${targets[@]}"; do
  bin=$build/fuzz/$name
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  TAVRO_FUZZ_SEEDS=$corpus "$bin" 2>/dev/null || { failed+=("$name (seeds)"); continue; }
  echo "== $name: ${seconds}s"
  if ! "$bin" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=16384 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$name-" >"$build/$name.log" 2>&1; then
    failed+=("$name")
    tail -n 40 "$build/$name.log"
  else
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$build/$name.log" | tail -n 2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "findings: ${failed[*]} (inputs in $build/findings)" >&2
  exit 1
fi
echo "no findings"
