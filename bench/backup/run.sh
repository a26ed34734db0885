#!/usr/bin/env bash
# One upload of 50,000 records (collect, merge, encode, seal) beside `gzip -6`
# compressing the same JSON text in the same run: time and size. Then a Drive
# listing of 1,000 files through the backup's Drive store beside curl on the
# same pages, with the ratio.
set -euo pipefail
build=${1:-"$(dirname "$0")/../../build/ci"}
sample=$(mktemp)
packed=$(mktemp)
listing=$(mktemp)
trap 'rm -f "$sample" "$packed" "$listing"' EXIT

TAVRO_BENCH_SAMPLE="$sample" "$build/bin/backup_bench" --benchmark_counters_tabular=true

start=$(date +%s%N)
gzip -6 -c "$sample" > "$packed"
end=$(date +%s%N)
echo "gzip -6 on the same $(stat -c %s "$sample") bytes: $(( (end - start) / 1000000 )) ms, $(stat -c %s "$packed") bytes (process start included)"

"$build/bin/drive_list_bench" --benchmark_format=json > "$listing"
store=$(jq '.benchmarks[] | select(.name | startswith("BM_ListThroughTheDriveStore")) | .real_time' "$listing")
curl=$(jq '.benchmarks[] | select(.name | startswith("BM_ListWithCurl")) | .real_time' "$listing")
echo "Drive listing of 1,000 files: store ${store} ms, curl ${curl} ms, ratio $(echo "scale=2; $store / $curl" | bc)"
