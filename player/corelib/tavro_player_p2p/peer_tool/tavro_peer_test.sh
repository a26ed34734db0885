#!/usr/bin/env bash
# Two tavro-peer processes and a tavro-relay on 127.0.0.1: one pings the other
# by node id and gets Pong; a GraphQL request to a stopped peer stalls.
set -euo pipefail
bin="$1"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if ! openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/key.pem" \
    -out "$work/cert.pem" -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null; then
  echo "SKIP: the openssl tool cannot make the relay's certificate"; exit 0
fi
export SSL_CERT_FILE="$work/cert.pem"

mkfifo "$work/relay.out"
"$bin/tavro-relay" --listen 127.0.0.1 --cert "$work/cert.pem" --key "$work/key.pem" --port 0 --udp-port 0 \
  > "$work/relay.out" &
pids+=($!)
read -r first < "$work/relay.out"
tcp=$(sed -n 's/^tavro-relay listening tcp=\([0-9]*\) .*/\1/p' <<<"$first")
[ -n "$tcp" ] || { echo "relay did not start: $first"; exit 1; }
relay="https://127.0.0.1:$tcp"

# Starts a peer reading commands from a fifo; its output goes to a file.
start_peer() {
  local name=$1
  mkfifo "$work/$name.in"
  "$bin/tavro-peer" --relay "$relay" < "$work/$name.in" > "$work/$name.out" 2> "$work/$name.err" &
  pids+=($!)
  eval "${name}_pid=$!"
  exec {fd}> "$work/$name.in"
  eval "${name}_fd=$fd"
}
# Waits (generously) for a line matching a pattern in a peer's output.
await_line() {
  local file=$1 pattern=$2
  for _ in $(seq 1 1800); do
    if line=$(grep -m1 -E "$pattern" "$file"); then echo "$line"; return 0; fi
    sleep 0.1
  done
  echo "no line matching '$pattern' in $file:" >&2; cat "$file" >&2; return 1
}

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
