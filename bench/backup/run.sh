#!/usr/bin/env bash
# One upload of 50,000 records (collect, merge, encode, seal) beside `gzip -6`
# compressing the same JSON text, in alternating rounds inside backup_bench:
# the ratio with its range, gzip's figure and the load. Then a Drive listing
# of 1,000 files through the backup's Drive store beside curl on the same
# pages, with the ratio. Pin it with taskset to compare on quiet cores:
#   taskset -c 2,3 bench/backup/run.sh [build dir]
set -euo pipefail
build=${1:-"$(dirname "$0")/../../build/ci"}
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT

echo "load: $(uptime)"
"$build/bin/backup_bench" --benchmark_counters_tabular=true

"$build/bin/drive_list_bench" --benchmark_format=json > "$listing"
store=$(jq '.benchmarks[] | select(.name | startswith("BM_ListThroughTheDriveStore")) | .real_time' "$listing")
curl=$(jq '.benchmarks[] | select(.name | startswith("BM_ListWithCurl")) | .real_time' "$listing")
echo "Drive listing of 1,000 files: store ${store} ms, curl ${curl} ms, ratio $(echo "scale=2; $store / $curl" | bc)"
