#!/usr/bin/env bash
# Two tavro-peer processes in network namespaces of their own, joined by a
# veth pair, with a tavro-relay beside the first. nftables in the second
# namespace drops UDP, so the first connection goes through the relay; once
# the rule is removed the connection becomes mixed, then direct.
# Needs root (network namespaces); skipped with the reason otherwise.
set -euo pipefail
source "$(dirname "$0")/../../../../tests/support/netns.sh"
source "$(dirname "$0")/../../../../tests/support/peer_relay.sh"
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

new_netns_or_skip "$ns_a"
new_netns_or_skip "$ns_b"
if ! ip netns exec "$ns_b" nft list tables > /dev/null 2>&1; then
  skip_for_missing_tool 0 "nft cannot run in a new namespace"
fi
ip link add tva netns "$ns_a" type veth peer name tvb netns "$ns_b"
ip -n "$ns_a" link set tva up
ip -n "$ns_b" link set tvb up
ip -n "$ns_a" addr add "$addr_a/24" dev tva
ip -n "$ns_b" addr add "$addr_b/24" dev tvb

relay_cert_or_skip "$addr_a"

# Direct UDP in and out of b is dropped: only the relay's TLS link carries it.
cat > "$work/block.nft" <<NFT
table inet tvblock {
  chain in { type filter hook input priority 0; meta l4proto udp drop; }
  chain out { type filter hook output priority 0; meta l4proto udp drop; }
}
NFT
ip netns exec "$ns_b" nft -f "$work/block.nft"

start_relay "$addr_a" 7842 "$ns_a"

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
