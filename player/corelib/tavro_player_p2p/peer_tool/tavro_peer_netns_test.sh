#!/usr/bin/env bash
# Two tavro-peer processes in network namespaces of their own, joined by a
# veth pair, with a tavro-relay beside the first. nftables in the second
# namespace drops UDP, so the first connection goes through the relay; once
# the rule is removed the connection becomes mixed, then direct.
# Needs root (network namespaces); skipped with the reason otherwise.
set -euo pipefail
bin="$1"
id="tavro-ph-$$"
ns_a="$id-a"
ns_b="$id-b"
addr_a=10.214.7.1
addr_b=10.214.7.2
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ip netns del "$ns_b" 2>/dev/null || true
  ip netns del "$ns_a" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$(id -u)" != 0 ] || ! ip netns add "$ns_a" 2>/dev/null; then
  echo "SKIP: cannot create network namespaces (uid $(id -u); \`ip netns add\` needs root or CAP_SYS_ADMIN)"
  exit 0
fi
ip netns add "$ns_b"
if ! ip netns exec "$ns_b" nft list tables > /dev/null 2>&1; then
  echo "SKIP: nft cannot run in a new namespace"; exit 0
fi
ip -n "$ns_a" link set lo up
ip -n "$ns_b" link set lo up
ip link add tva netns "$ns_a" type veth peer name tvb netns "$ns_b"
ip -n "$ns_a" link set tva up
ip -n "$ns_b" link set tvb up
ip -n "$ns_a" addr add "$addr_a/24" dev tva
ip -n "$ns_b" addr add "$addr_b/24" dev tvb

if ! openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/key.pem" \
    -out "$work/cert.pem" -days 1 -subj "/CN=$addr_a" -addext "subjectAltName=IP:$addr_a" 2>/dev/null; then
  echo "SKIP: the openssl tool cannot make the relay's certificate"; exit 0
fi
export SSL_CERT_FILE="$work/cert.pem"

# Direct UDP in and out of b is dropped: only the relay's TLS link carries it.
cat > "$work/block.nft" <<NFT
table inet tvblock {
  chain in { type filter hook input priority 0; meta l4proto udp drop; }
  chain out { type filter hook output priority 0; meta l4proto udp drop; }
}
NFT
ip netns exec "$ns_b" nft -f "$work/block.nft"

mkfifo "$work/relay.out"
ip netns exec "$ns_a" "$bin/tavro-relay" --listen "$addr_a" --cert "$work/cert.pem" --key "$work/key.pem" \
  --port 0 --udp-port 7842 > "$work/relay.out" &
pids+=($!)
read -r first < "$work/relay.out"
tcp=$(sed -n 's/^tavro-relay listening tcp=\([0-9]*\) .*/\1/p' <<<"$first")
[ -n "$tcp" ] || { echo "relay did not start: $first"; exit 1; }
relay="https://$addr_a:$tcp"

start_peer() {
  local name=$1 ns=$2
  mkfifo "$work/$name.in"
  ip netns exec "$ns" "$bin/tavro-peer" --relay "$relay" < "$work/$name.in" > "$work/$name.out" 2> "$work/$name.err" &
  pids+=($!)
  exec {fd}> "$work/$name.in"
  eval "${name}_fd=$fd"
}
await_line() {
  local file=$1 pattern=$2
  for _ in $(seq 1 2400); do
    if line=$(grep -m1 -E "$pattern" "$file"); then echo "$line"; return 0; fi
    sleep 0.1
  done
  echo "no line matching '$pattern' in $file:" >&2; cat "$file" >&2; return 1
}

start_peer a "$ns_a"
start_peer b "$ns_b"
b_json=$(await_line "$work/b.out" '^ready ')
b_json=${b_json#ready }
b_id=$(await_line "$work/b.out" '^node ')
b_id=${b_id#node }
await_line "$work/a.out" '^ready ' > /dev/null

echo "hint $b_json" >&"$a_fd"
await_line "$work/a.out" '^hint ok' > /dev/null
echo "ping $b_id" >&"$a_fd"
[ "$(await_line "$work/a.out" '^(Pong|failed)')" = Pong ]
await_line "$work/a.out" "^connected:$b_id:relay\$"
echo "relay only: connected over the relay"

ip netns exec "$ns_b" nft delete table inet tvblock
await_line "$work/a.out" "^connection_type_changed:$b_id:mixed\$"
await_line "$work/a.out" "^connection_type_changed:$b_id:direct\$"
echo "rule removed: mixed, then direct"
echo quit >&"$a_fd"
echo quit >&"$b_fd"
