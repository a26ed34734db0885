#!/usr/bin/env bash
# Runs beamlane-tool's commands over media ffmpeg makes here: strip removes
# the service-description PID of a transport stream and leaves it decodable,
# remux joins a video-only and an audio-only stream, rewrite points a
# playlist at the proxy, and serve hands curl a local file through the proxy.
set -euo pipefail
tool="$1"
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=160x90:rate=10:duration=2 -f lavfi -i sine=duration=2 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mpegts av.ts
ffmpeg -nostdin -v error -i av.ts -map 0:v -c copy -f mpegts v.ts
ffmpeg -nostdin -v error -i av.ts -map 0:a -c copy -f mpegts a.ts

# The PID bytes (with the unit-start bit) of every 188-byte packet.
pids() { od -An -v -tx1 -w188 "$1" | awk '{print $2 $3}' | sort -u; }
pids av.ts | grep -q '^4011$\|^0011$' || { echo "the fixture has no SDT"; exit 1; }
"$tool" strip av.ts stripped.ts
if pids stripped.ts | grep -q '^0011$\|^4011$'; then echo "PID 0x11 left"; exit 1; fi
[ -z "$(ffmpeg -nostdin -v error -i stripped.ts -f null - 2>&1)" ] || { echo "stripped stream does not decode"; exit 1; }

"$tool" remux v.ts a.ts muxed.ts --cutoff 2
streams=$(ffprobe -v error -show_entries stream=codec_name,id -of csv=p=0 muxed.ts)
echo "$streams" | grep -q 'h264,0x100' || { echo "no video on 0x100: $streams"; exit 1; }
echo "$streams" | grep -q 'aac,0x101' || { echo "no audio on 0x101: $streams"; exit 1; }

printf '#EXTM3U\n#EXTINF:4,\nseg.ts\n#EXT-X-ENDLIST\n' >list.m3u8
rewritten=$("$tool" rewrite list.m3u8 http://cdn.test/v/list.m3u8)
echo "$rewritten" | grep -qx 'http://127.0.0.1:8000/stream/token/seg1.ts?url=http%3A%2F%2Fcdn.test%2Fv%2Fseg.ts' \
  || { echo "rewrite: $rewritten"; exit 1; }

"$tool" serve "$work/av.ts" >served.txt &
pid=$!
for _ in $(seq 100); do grep -q " -> " served.txt && break; sleep 0.1; done
url=$(sed -n 's/^.* -> //p' served.txt | head -1)
[ -n "$url" ] || { echo "serve printed no URL"; exit 1; }
curl -sS -o got.ts "$url"
cmp -s got.ts av.ts || { echo "served bytes differ"; exit 1; }
echo ok
