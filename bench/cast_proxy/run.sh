#!/usr/bin/env bash
# One run of the cast proxy beside reference tools, on media made here:
#   - 1080p alternate-audio segment pairs remuxed by beamlane-tool and by
#     ffmpeg -map 0:v -map 1:a -c copy -f mpegts (ms a segment, ratio);
#   - the alternate-audio source as one transport stream, /ts-stream/ by curl
#     beside ffmpeg -i master.m3u8 -c copy -f mpegts - (seconds, ratio);
#   - a 1 GiB transport stream through /stream/ (DVB tables stripped) and
#     /file/, beside curl straight from nginx (MB/s, ratio);
#   - the proxy's peak resident memory.
#
#   bench/cast_proxy/run.sh [build dir] [seconds of media] [MiB of TS]   (default: build/ci, 60, 1024)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/ci}
seconds=${2:-60}
mib=${3:-1024}
tool="$build/bin/beamlane-tool"
[[ -x "$tool" ]] || { echo "build $tool first (cmake --build --preset ci --target beamlane-tool)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 2; }
source bench/nginx_loopback.sh

work=$(mktemp -d)
proxy_pid=
cleanup() {
  [[ -n "$proxy_pid" ]] && kill "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null || true
  stop_nginx_loopback
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
now_ms() { date +%s%3N; }

echo "Making ${seconds} s of 1080p alternate-audio HLS..."
mkdir -p "$work/alt"
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -map 0:v -map 1:a \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -force_key_frames 'expr:gte(t,n_forced*6)' -c:a aac \
  -f hls -hls_time 6 -hls_list_size 0 -hls_playlist_type vod -master_pl_name master.m3u8 \
  -var_stream_map "v:0,agroup:aud a:0,agroup:aud,default:yes" \
  -hls_segment_filename "$work/alt/s%v_%d.ts" "$work/alt/p%v.m3u8"
chmod -R a+rX "$work/alt"
pairs=$(ls "$work"/alt/s0_*.ts | wc -l)

ours=0; theirs=0
for ((i = 0; i < pairs; i++)); do
  v="$work/alt/s0_$i.ts"; a="$work/alt/s1_$i.ts"
  [[ -f "$a" ]] || continue
  t0=$(now_ms); "$tool" remux "$v" "$a" "$work/ours.ts" >/dev/null; t1=$(now_ms)
  ffmpeg -nostdin -v error -y -i "$v" -i "$a" -map 0:v -map 1:a -c copy -f mpegts "$work/theirs.ts"; t2=$(now_ms)
  ours=$((ours + t1 - t0)); theirs=$((theirs + t2 - t1))
done
printf 'remux, ms a segment   : beamlane %7.1f   ffmpeg %7.1f   ratio %5.2f\n' \
  "$(echo "$ours / $pairs" | bc -l)" "$(echo "$theirs / $pairs" | bc -l)" "$(echo "$ours / $theirs" | bc -l)"

echo "Making a ${mib} MiB transport stream..."
ffmpeg -nostdin -v error -i "$work/alt/master.m3u8" -map 0:v -map 0:a -c copy -f mpegts "$work/one.ts"
: > "$work/big.ts"
while (( $(stat -c %s "$work/big.ts") < mib * 1024 * 1024 )); do cat "$work/one.ts" >> "$work/big.ts"; done
chmod a+r "$work/big.ts"
size=$(stat -c %s "$work/big.ts")

start_nginx_loopback "$work"
origin="http://127.0.0.1:$nginx_port"
"$tool" serve "$origin/alt/master.m3u8" "$origin/big.ts" "$work/big.ts" > "$work/urls.txt" &
proxy_pid=$!
for _ in $(seq 100); do (( $(grep -c ' -> ' "$work/urls.txt" || true) >= 4 )) && break; sleep 0.1; done
ts_stream=$(grep '/ts-stream/' "$work/urls.txt" | sed 's/^.* -> //')
stream=$(grep "^$origin/big.ts -> " "$work/urls.txt" | sed 's/^.* -> //')
file=$(grep '/file/' "$work/urls.txt" | sed 's/^.* -> //')

t0=$(now_ms); curl -sS -o /dev/null "$ts_stream"; t1=$(now_ms)
ffmpeg -nostdin -v error -i "$origin/alt/master.m3u8" -c copy -f mpegts - > /dev/null; t2=$(now_ms)
printf 'HLS as one TS, s      : beamlane %7.2f   ffmpeg %7.2f   ratio %5.2f\n' \
  "$(echo "($t1 - $t0) / 1000" | bc -l)" "$(echo "($t2 - $t1) / 1000" | bc -l)" "$(echo "($t1 - $t0) / ($t2 - $t1)" | bc -l)"

rate() { curl -sS -o /dev/null -w '%{speed_download}' "$1"; }
direct=$(rate "$origin/big.ts")
stripped=$(rate "$stream")
served=$(rate "$file")
mb() { echo "$1 / 1048576" | bc -l; }
printf "%s MiB TS, MB/s    :" "$mib"; printf ' nginx %8.1f   /stream/ (stripping) %8.1f (ratio %4.2f)   /file/ %8.1f (ratio %4.2f)\n' \
  "$(mb "$direct")" "$(mb "$stripped")" "$(echo "$stripped / $direct" | bc -l)" "$(mb "$served")" "$(echo "$served / $direct" | bc -l)"
printf 'proxy peak RSS        : %s\n' "$(grep VmHWM /proc/$proxy_pid/status | awk '{print $2 " " $3}')"
echo "(${size} bytes, ${pairs} segment pairs)"
