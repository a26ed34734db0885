#!/usr/bin/env bash
# Log sink cost per line (against an spdlog logger that formats and drops the
# same line, in alternating rounds) and upload-batch compression, side by side with
# `gzip -6` compressing the same 2 MiB of NDJSON in the same run.
set -euo pipefail
build=${1:-"$(dirname "$0")/../../build/ci"}
sample=$(mktemp)
trap 'rm -f "$sample"' EXIT

TAVRO_BENCH_SAMPLE="$sample" "$build/bin/log_bench" --benchmark_counters_tabular=true

runs=20
start=$(date +%s%N)
for _ in $(seq $runs); do gzip -6 -c "$sample" > /dev/null; done
end=$(date +%s%N)
echo "gzip -6 on the same $(stat -c %s "$sample") bytes: $(( (end - start) / runs / 1000 )) us per batch (process start included)"
