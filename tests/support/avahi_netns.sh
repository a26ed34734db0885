#!/usr/bin/env bash
# Runs a command inside a network namespace of its own with a private system
# D-Bus and an avahi-daemon on a dummy interface, so mDNS tests never touch
# the machine's network. Needs root (unshare). Usage:
#   avahi_netns.sh <command> [args...]
# The command sees DBUS_SYSTEM_BUS_ADDRESS pointing at the private bus and can
# publish services with avahi-publish. With TAVRO_AVAHI_NETNS_NO_DAEMON=1 the
# bus has no avahi-daemon (mDNS is not available).
set -euo pipefail
if [ "${TAVRO_AVAHI_NETNS:-}" != "inside" ]; then
  exec env TAVRO_AVAHI_NETNS=inside unshare --net --mount --fork -- "$0" "$@"
fi

work=$(mktemp -d /tmp/tavro-avahi-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up
# A veth pair with both ends in this namespace: avahi wants a multicast
# interface that is not loopback.
ip link add tavro0 type veth peer name tavro1
ip link set tavro0 up
ip link set tavro1 up
ip addr add 10.77.0.1/24 dev tavro0

# avahi keeps its pid file and socket under /run/avahi-daemon: a folder of
# this namespace only.
mkdir -p /run/avahi-daemon
mount -t tmpfs tmpfs /run/avahi-daemon

cat > "$work/bus.conf" <<CONF
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile &
pids+=($!)
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus"
for _ in $(seq 100); do [ -S "$work/bus" ] && break; sleep 0.05; done

cat > "$work/avahi.conf" <<CONF
[server]
host-name=tavro-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=tavro0
enable-dbus=yes
ratelimit-interval-usec=0
[publish]
publish-workstation=no
[reflector]
[rlimits]
CONF
if [ "${TAVRO_AVAHI_NETNS_NO_DAEMON:-}" != "1" ]; then
  avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$work/avahi.conf" > "$work/avahi.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do avahi-browse -a -t -p >/dev/null 2>&1 && break; sleep 0.05; done
fi

"$@"
