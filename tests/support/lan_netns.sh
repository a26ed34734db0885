#!/usr/bin/env bash
# Runs a command inside a network namespace of its own with its loopback up
# and one address of a LAN (10.77.4.1/24, on a veth pair whose both ends stay
# inside), so a test can serve from a host that is not this machine without
# touching the machine's network. Needs root (unshare). Usage:
#   lan_netns.sh <command> [args...]
# The command sees TAVRO_LAN_ADDRESS (that address).
set -euo pipefail
if [ "${TAVRO_LAN_NETNS:-}" != "inside" ]; then
  exec env TAVRO_LAN_NETNS=inside unshare --net --fork -- "$0" "$@"
fi
ip link set lo up
ip link add tavro0 type veth peer name tavro1
ip link set tavro0 up
ip link set tavro1 up
ip addr add 10.77.4.1/24 dev tavro0
export TAVRO_LAN_ADDRESS=10.77.4.1
"$@"
