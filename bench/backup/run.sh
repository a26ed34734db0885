#!/usr/bin/env bash
# One upload of 50,000 records (collect, merge, encode, seal) beside `gzip -6`
# compressing the same JSON text in the same run: time and size.
set -euo pipefail
build=${1:-"$(dirname "$0")/../../build/ci"}
sample=$(mktemp)
packed=$(mktemp)
trap 'rm -f "$sample" "$packed"' EXIT

TAVRO_BENCH_SAMPLE="$sample" "$build/bin/backup_bench" --benchmark_counters_tabular=true

start=$(date +%s%N)
gzip -6 -c "$sample" > "$packed"
end=$(date +%s%N)
echo "gzip -6 on the same $(stat -c %s "$sample") bytes: $(( (end - start) / 1000000 )) ms, $(stat -c %s "$packed") bytes (process start included)"
