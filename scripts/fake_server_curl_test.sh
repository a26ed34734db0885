#!/usr/bin/env bash
# Starts tavro-fake-server on a free port of 127.0.0.1 and posts a
# ServerCompatibility request to it with curl: the fixture's versions come
# back; without the bearer token a browse is refused.
set -euo pipefail
tool="$1"
out=$(mktemp)
"$tool" --port 0 --token t0k >"$out" &
pid=$!
trap 'kill $pid 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 100); do
  grep -q "listening on" "$out" && break
  sleep 0.1
done
origin=$(sed -n 's/^listening on //p' "$out")
[ -n "$origin" ] || { echo "the fake server did not start"; exit 1; }
body='{"query":"query ServerCompatibility { serverCompatibility { version minPlayerVersion recommendedPlayerVersion __typename } __typename }","variables":{}}'
answer=$(curl -s -H 'Content-Type: application/json' --data "$body" "$origin/api/graphql")
echo "$answer"
echo "$answer" | grep -q '"version":"0.16.0"' || { echo "no versions in the answer"; exit 1; }
echo "$answer" | grep -q '"minPlayerVersion":"0.1.0"' || exit 1
status=$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
  --data '{"query":"query MoviesFiltered { movies { totalCount __typename } __typename }","variables":{}}' "$origin/api/graphql")
[ "$status" = 401 ] || { echo "a browse without the token answered $status"; exit 1; }
echo ok
