#!/usr/bin/env bash
# Runs a command inside a network namespace of its own, joined by a veth pair
# to a second namespace in which a UPnP media renderer plays into GStreamer
# fakesinks at real speed: gmediarender ("Kitchen"), or Rygel's playbin
# renderer ("Study") with TAVRO_RENDERER_PROGRAM=rygel. The command and the
# renderer reach each other only over that pair, so SSDP multicast, SOAP and
# the renderer's media fetches never touch the machine's network. Needs root
# (unshare). gmediarender takes the name TAVRO_RENDERER_FRIENDLY_NAME gives,
# for a journey of a device that names itself oddly.
#   [TAVRO_RENDERER_PROGRAM=rygel] renderer_netns.sh <command> [args...]
# The command sees TAVRO_RENDERER (the renderer's address:port),
# TAVRO_RENDERER_NAME ("Kitchen" or "Study"), TAVRO_RENDERER_LOG (its log
# file), TAVRO_RENDERER_PID (the renderer's process, for a test that kills or
# freezes it) and TAVRO_LOCAL_ADDRESS (this side's address).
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
program=${TAVRO_RENDERER_PROGRAM:-gmediarender}
ip link set lo up

case "$program" in
  gmediarender)
    name=${TAVRO_RENDERER_FRIENDLY_NAME:-Kitchen}
    export renderer_name=$name
    start_renderer="exec gmediarender -f \"\$renderer_name\" -u 6f1c6a2e-7a11-4d0e-9c50-00000000c50a -I tavro-r0 -p $port \
      --gstout-videopipe='fakesink sync=true' --gstout-audiopipe='fakesink sync=true' --logfile=stdout"
    ;;
  rygel)
    # Rygel reads its configuration from the user's folder; this one runs only
    # the playbin renderer, without a desktop session or D-Bus, its debug
    # lines (the actions it answers, the URIs it plays) in the log.
    name=Study
    mkdir -p "$work/rygel/.config"
    cat >"$work/rygel/.config/rygel.conf" <<CONF
[general]
ipv6=false
enable-transcoding=false
media-engine=librygel-media-engine-gst.so
port=$port
log-level=*:5
acl-fallback-policy=true
[Playbin]
enabled=true
title=$name
audio-sink=fakesink sync=true
video-sink=fakesink sync=true
[MediaExport]
enabled=false
[Tracker]
enabled=false
[Tracker3]
enabled=false
[LMS]
enabled=false
[GstLaunch]
enabled=false
[External]
enabled=false
[MPRIS]
enabled=false
[Ruih]
enabled=false
CONF
    start_renderer="exec env -u DBUS_SESSION_BUS_ADDRESS HOME=$work/rygel XDG_CONFIG_HOME=$work/rygel/.config \
      XDG_CACHE_HOME=$work/rygel/.cache XDG_DATA_HOME=$work/rygel/.local/share G_MESSAGES_DEBUG=all \
      rygel -n tavro-r0 -p $port"
    ;;
  *)
    echo "renderer_netns.sh: unknown renderer $program" >&2
    exit 2
    ;;
esac

# The renderer's namespace: made by unshare, which then runs the shell in
# place, so $! is a process inside it once the namespace differs from ours.
unshare --net -- sh -c "
  ip link set lo up
  while ! ip link show tavro-r0 >/dev/null 2>&1; do sleep 0.02; done
  ip addr add $renderer_address/24 dev tavro-r0
  ip link set tavro-r0 up
  $start_renderer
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

export TAVRO_RENDERER=$renderer_address:$port TAVRO_RENDERER_NAME=$name TAVRO_RENDERER_LOG=$work/renderer.log
export TAVRO_RENDERER_PID=$renderer
export TAVRO_LOCAL_ADDRESS=$local_address
status=0
"$@" || status=$?
exit $status
