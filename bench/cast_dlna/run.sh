#!/usr/bin/env bash
# One run of a DLNA load on a real renderer (gmediarender in a network
# namespace of its own, tests/support/renderer_netns.sh) beside curl posting
# the same actions by hand:
#   - beamlane-tool play dlna: from "connected" to the first poll that finds
#     the renderer playing (SetAVTransportURI through the session's proxy,
#     Play, GetTransportInfo every second);
#   - curl: SetAVTransportURI with the clip's own URL, Play, GetTransportInfo
#     every second until PLAYING.
# Same clip, one run each, and their ratio. Needs root (network namespaces).
#
#   bench/cast_dlna/run.sh [build dir]   (default: build/ci)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/ci}
[[ "$build" = /* ]] || build=$root/$build
tool="$build/bin/beamlane-tool"
if [ "${TAVRO_RENDERER_NETNS:-}" != "inside" ]; then
  [[ -x "$tool" ]] || { echo "build $tool first (cmake --build --preset ci --target beamlane-tool)" >&2; exit 2; }
  for program in gmediarender ffmpeg curl python3 unshare ip; do
    command -v "$program" >/dev/null || { echo "$program is not installed" >&2; exit 2; }
  done
  [ "$(id -u)" -eq 0 ] || { echo "network namespaces need root" >&2; exit 2; }
  exec "$root/tests/support/renderer_netns.sh" "$0" "$build"
fi

work=$(mktemp -d)
web=
cleanup() {
  [[ -n "$web" ]] && kill "$web" 2>/dev/null && wait "$web" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
now_ms() { date +%s%3N; }

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=640x360:rate=25:duration=30" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=30" -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -c:a aac -movflags +faststart "$work/clip.mp4"
(cd "$work" && exec python3 -m http.server 18080 --bind "$TAVRO_LOCAL_ADDRESS" >/dev/null 2>&1) &
web=$!
url="http://$TAVRO_LOCAL_ADDRESS:18080/clip.mp4"
for _ in $(seq 100); do curl -sf -o /dev/null -r 0-0 "$url" && break; sleep 0.05; done

control="http://$TAVRO_RENDERER/upnp/control/rendertransport1"
soap() {
  curl -sS -X POST "$control" -H 'Content-Type: text/xml; charset="utf-8"' \
    -H "SOAPACTION: \"urn:schemas-upnp-org:service:AVTransport:1#$1\"" \
    --data-binary "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:$1 xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID>$2</u:$1></s:Body></s:Envelope>"
}

echo "beamlane-tool play dlna (through the session's proxy)..."
ours=$(
  "$tool" play dlna "$TAVRO_RENDERER" "$url" 2>/dev/null | {
    start=
    while IFS= read -r line; do
      case "$line" in
        connected) start=$(now_ms) ;;
        position*) if [[ -n "$start" ]]; then echo $(( $(now_ms) - start )); break; fi ;;
      esac
    done
  }
) || true
soap Stop "" >/dev/null
sleep 2

echo "curl by hand (the clip's own URL)..."
start=$(now_ms)
metadata="&lt;DIDL-Lite xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/&quot; xmlns:dc=&quot;http://purl.org/dc/elements/1.1/&quot; xmlns:upnp=&quot;urn:schemas-upnp-org:metadata-1-0/upnp/&quot;&gt;&lt;item id=&quot;0&quot; parentID=&quot;0&quot; restricted=&quot;0&quot;&gt;&lt;dc:title&gt;Clip&lt;/dc:title&gt;&lt;upnp:class&gt;object.item.videoItem&lt;/upnp:class&gt;&lt;res protocolInfo=&quot;http-get:*:video/mp4:*&quot;&gt;$url&lt;/res&gt;&lt;/item&gt;&lt;/DIDL-Lite&gt;"
soap SetAVTransportURI "<CurrentURI>$url</CurrentURI><CurrentURIMetaData>$metadata</CurrentURIMetaData>" >/dev/null
soap Play "<Speed>1</Speed>" >/dev/null
theirs=
for _ in $(seq 30); do
  sleep 1
  if soap GetTransportInfo "" | grep -q "<CurrentTransportState>PLAYING<"; then theirs=$(( $(now_ms) - start )); break; fi
done
soap Stop "" >/dev/null

[[ -n "$ours" && -n "$theirs" ]] || { echo "a run did not reach PLAYING (ours: ${ours:-none}, curl: ${theirs:-none})" >&2; exit 1; }
awk -v a="$ours" -v b="$theirs" \
  'BEGIN { printf "load to the first PLAYING poll: beamlane %d ms, curl %d ms, ratio %.2f\n", a, b, a / b }'
