#!/usr/bin/env bash
# Runs a command inside a network namespace of its own with its loopback up
# and one address of a LAN (10.77.4.1/24, on a veth pair whose both ends stay
# inside), so a test can serve from a host that is not this machine without
# touching the machine's network. A mount namespace of its own gives it an
# /etc/hosts that also names this machine (this-machine.tavro.test, 127.0.1.1,
# as a Debian host's own name reads) and the LAN address (lan.tavro.test).
# Needs root (unshare). Usage:
#   lan_netns.sh <command> [args...]
# The command sees TAVRO_LAN_ADDRESS (that address), TAVRO_LOOPBACK_NAME and
# TAVRO_LAN_NAME (the two names).
set -euo pipefail
if [ "${TAVRO_LAN_NETNS:-}" != "inside" ]; then
  exec env TAVRO_LAN_NETNS=inside unshare --net --mount --propagation private --fork -- "$0" "$@"
fi
hosts=$(mktemp /tmp/tavro-lan-hosts-XXXXXX)
cleanup() {
  umount /etc/hosts 2>/dev/null || true
  rm -f "$hosts"
}
trap cleanup EXIT
{ cat /etc/hosts; echo "127.0.1.1 this-machine.tavro.test"; echo "10.77.4.1 lan.tavro.test"; } > "$hosts"
chmod 644 "$hosts"
mount --bind "$hosts" /etc/hosts
export TAVRO_LOOPBACK_NAME=this-machine.tavro.test TAVRO_LAN_NAME=lan.tavro.test
ip link set lo up
ip link add tavro0 type veth peer name tavro1
ip link set tavro0 up
ip link set tavro1 up
ip addr add 10.77.4.1/24 dev tavro0
export TAVRO_LAN_ADDRESS=10.77.4.1
status=0
"$@" || status=$?
exit $status
