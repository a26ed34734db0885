#!/usr/bin/env bash
# Runs the App hosts' relay-only case of peer_host_bridge_test inside a network
# namespace of its own where nftables drops every UDP packet: the hosts reach
# the relay over TLS only, so their connection, their requests and a shared
# file read all go through it.
# Needs root (network namespaces); skipped with the reason otherwise.
set -euo pipefail
source "$(dirname "$0")/../../tests/support/netns.sh"
test_bin="$1"
ns="tavro-rel-$$"
work=$(mktemp -d)
cleanup() {
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

new_netns_or_skip "$ns"
if ! ip netns exec "$ns" nft list tables > /dev/null 2>&1; then
  skip_for_missing_tool 0 "nft cannot run in a new namespace"
fi
cat > "$work/block.nft" <<NFT
table inet tvblock {
  chain out { type filter hook output priority 0; meta l4proto udp drop; }
}
NFT
ip netns exec "$ns" nft -f "$work/block.nft"

TAVRO_TEST_RELAY_ONLY=1 ip netns exec "$ns" "$test_bin" --gtest_filter='PeerHostBridge.RelayOnly'
