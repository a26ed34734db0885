#!/usr/bin/env bash
# One run: a 100,000-file index pulled by a member, and watchRecordsSince over
# 50,000 records, each beside sqlite3 doing the same work on the same texts.
set -euo pipefail
build=${1:-"$(dirname "$0")/../../build/ci"}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

out=$("$build/bin/peer_sharing_bench" "$dir")
echo "$out" | grep -v '_ms='
pull=$(echo "$out" | sed -n 's/^pull_ms=//p')
since=$(echo "$out" | sed -n 's/^since_ms=//p')

ms() { echo $(( ($2 - $1) / 1000000 )); }
start=$(date +%s%N)
sqlite3 "$dir/records.db" < "$dir/records.sql"
end=$(date +%s%N)
insert=$(ms "$start" "$end")
echo "sqlite3 inserting the same 100,000 record texts in one transaction: $insert ms (process start included)"

sqlite3 "$dir/watch.db" < "$dir/watch.sql"
runs=()
for _ in 1 2 3 4 5; do
  start=$(date +%s%N)
  sqlite3 "$dir/watch.db" "SELECT key, value FROM watch WHERE landed > 0 ORDER BY landed;" > /dev/null
  end=$(date +%s%N)
  runs+=($(( (end - start) / 1000 )))
done
select=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p)
echo "sqlite3 selecting the same 50,000 rows by an indexed column: median of 5 $(( select / 1000 )).$(( select % 1000 / 100 )) ms (process start included)"
awk -v a="$pull" -v b="$insert" 'BEGIN { printf "pull / sqlite3 insert: %.2fx\n", a / (b > 0 ? b : 1) }'
awk -v a="$since" -v b="$select" 'BEGIN { printf "watchRecordsSince / sqlite3 select: %.2fx\n", a / (b / 1000.0) }'
