#!/usr/bin/env bash
# Two tavro-peer processes and a tavro-relay on 127.0.0.1: one pings the other
# by node id and gets Pong; a GraphQL request to a stopped peer stalls.
set -euo pipefail
source "$(dirname "$0")/../../../../tests/support/peer_relay.sh"
bin="$1"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

relay_cert_or_skip 127.0.0.1
start_relay 127.0.0.1 0

start_peer a
start_peer b
b_ready=$(await_line "$work/b.out" '^ready ')
b_json=${b_ready#ready }
b_id=$(await_line "$work/b.out" '^node ')
b_id=${b_id#node }
await_line "$work/a.out" '^ready ' > /dev/null

echo "hint $b_json" >&"$a_fd"
await_line "$work/a.out" '^hint ok' > /dev/null
echo "ping $b_id" >&"$a_fd"
await_line "$work/a.out" '^(Pong|failed)' | grep -qx Pong || { echo "ping failed"; cat "$work/a.out"; exit 1; }
echo "ping by id: Pong"

echo "graphql $b_id { ok }" >&"$a_fd"
await_line "$work/a.out" '^graphql \{ ok \}' > /dev/null
echo "graphql answered"

kill -STOP "$b_pid"
start=$(date +%s%N)
echo "graphql $b_id { stalled }" >&"$a_fd"
line=$(await_line "$work/a.out" '^failed: connection_stalled')
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
kill -CONT "$b_pid"
[ "$line" = "failed: connection_stalled: no answer to a ping after 4s" ] || { echo "unexpected: $line"; exit 1; }
# Real timings: 1.5 s of quiet, then 3 s for the ping; only a lower bound.
[ "$elapsed_ms" -ge 4000 ] || { echo "stalled after only ${elapsed_ms}ms"; exit 1; }
grep -q "unanswered and a ping got no reply after 4500ms; closing the connection" "$work/a.err"
echo "stalled after ${elapsed_ms}ms"
echo "quit" >&"$a_fd"
echo "quit" >&"$b_fd"
