#!/usr/bin/env bash
# Runs a command inside a network namespace of its own, joined by a veth pair
# to a second namespace in which gmediarender (a UPnP media renderer) plays
# into GStreamer fakesinks at real speed. The command and the renderer reach
# each other only over that pair, so SSDP multicast, SOAP and the renderer's
# media fetches never touch the machine's network. Needs root (unshare).
#   renderer_netns.sh <command> [args...]
# The command sees TAVRO_RENDERER (the renderer's address:port),
# TAVRO_RENDERER_NAME ("Kitchen"), TAVRO_RENDERER_LOG (its log file),
# TAVRO_RENDERER_PID (the renderer's process, for a test that kills it) and
# TAVRO_LOCAL_ADDRESS (this side's address).
set -euo pipefail
if [ "${TAVRO_RENDERER_NETNS:-}" != "inside" ]; then
  exec env TAVRO_RENDERER_NETNS=inside unshare --net --fork -- "$0" "$@"
fi

work=$(mktemp -d /tmp/tavro-renderer-XXXXXX)
renderer=""
cleanup() {
  if [ -n "$renderer" ]; then kill "$renderer" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

local_address=10.77.1.1
renderer_address=10.77.1.2
port=49494
ip link set lo up

# The renderer's namespace: made by unshare, which then runs the shell in
# place, so $! is a process inside it once the namespace differs from ours.
unshare --net -- sh -c "
  ip link set lo up
  while ! ip link show tavro-r0 >/dev/null 2>&1; do sleep 0.02; done
  ip addr add $renderer_address/24 dev tavro-r0
  ip link set tavro-r0 up
  exec gmediarender -f Kitchen -u 6f1c6a2e-7a11-4d0e-9c50-00000000c50a -I tavro-r0 -p $port \
    --gstout-videopipe='fakesink sync=true' --gstout-audiopipe='fakesink sync=true' --logfile=stdout
" >"$work/renderer.log" 2>&1 &
renderer=$!
for _ in $(seq 250); do
  [ "$(readlink "/proc/$renderer/ns/net" 2>/dev/null)" != "$(readlink /proc/self/ns/net)" ] && break
  sleep 0.02
done
ip link add tavro-t0 type veth peer name tavro-r0 netns "$renderer"
ip addr add $local_address/24 dev tavro-t0
ip link set tavro-t0 up

for _ in $(seq 250); do
  if (exec 3<>"/dev/tcp/$renderer_address/$port") 2>/dev/null; then break; fi
  sleep 0.04
done

export TAVRO_RENDERER=$renderer_address:$port TAVRO_RENDERER_NAME=Kitchen TAVRO_RENDERER_LOG=$work/renderer.log
export TAVRO_RENDERER_PID=$renderer
export TAVRO_LOCAL_ADDRESS=$local_address
status=0
"$@" || status=$?
exit $status
