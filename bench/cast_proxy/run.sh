#!/usr/bin/env bash
# One run of the cast proxy beside reference tools, on media made here:
#   - 1080p alternate-audio segment pairs remuxed by beamlane-tool and by
#     ffmpeg -map 0:v -map 1:a -c copy -f mpegts (ms a segment, ratio);
#   - the alternate-audio source as one transport stream, /ts-stream/ by curl
#     beside ffmpeg -i master.m3u8 -c copy -f mpegts - (seconds, ratio);
#   - a 1 GiB transport stream through /stream/ (DVB tables stripped) and
#     /file/, beside curl straight from nginx and through a second nginx that
#     relays it (on the proxy's core, as a proxy without stripping), in
#     alternating rounds (MB/s of each round, then the median ratio with its
#     min-max and the load);
#   - the proxy's peak resident memory.
#
#   bench/cast_proxy/run.sh [build dir] [seconds of media] [MiB of TS] [rounds]   (default: build/ci, 60, 1024, 5)
#   ORIGIN_CPU=2 PROXY_CPU=3 CLIENT_CPU=4 pin nginx, the proxy and curl to cores of their own
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/ci}
seconds=${2:-60}
mib=${3:-1024}
rounds=${4:-5}
origin_cpu=${ORIGIN_CPU:-2}
proxy_cpu=${PROXY_CPU:-3}
client_cpu=${CLIENT_CPU:-4}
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

nginx_launcher="taskset -c $origin_cpu"
# The types a media server sends: the proxy strips a stream it is told is TS.
nginx_http_directives="types { video/mp2t ts; application/vnd.apple.mpegurl m3u8; }"
start_nginx_loopback "$work"
origin="http://127.0.0.1:$nginx_port"
# The relay's reference: nginx passing the origin's answer through, on the
# proxy's core (its config only under $work/relay).
mkdir -p "$work/relay"
nginx_launcher="taskset -c $proxy_cpu" nginx_proxy_pass=$origin start_nginx_loopback "$work/relay"
relayed="http://127.0.0.1:$nginx_port/big.ts"
taskset -c "$proxy_cpu" "$tool" serve "$origin/alt/master.m3u8" "$origin/big.ts" "$work/big.ts" > "$work/urls.txt" &
proxy_pid=$!
for _ in $(seq 100); do (( $(grep -c ' -> ' "$work/urls.txt" || true) >= 4 )) && break; sleep 0.1; done
ts_stream=$(grep '/ts-stream/' "$work/urls.txt" | sed 's/^.* -> //')
stream=$(grep "^$origin/big.ts -> " "$work/urls.txt" | sed 's/^.* -> //')
file=$(grep '/file/' "$work/urls.txt" | sed 's/^.* -> //')

t0=$(now_ms); curl -sS -o /dev/null "$ts_stream"; t1=$(now_ms)
ffmpeg -nostdin -v error -i "$origin/alt/master.m3u8" -c copy -f mpegts - > /dev/null; t2=$(now_ms)
printf 'HLS as one TS, s      : beamlane %7.2f   ffmpeg %7.2f   ratio %5.2f\n' \
  "$(echo "($t1 - $t0) / 1000" | bc -l)" "$(echo "($t2 - $t1) / 1000" | bc -l)" "$(echo "($t1 - $t0) / ($t2 - $t1)" | bc -l)"

rate() { taskset -c "$client_cpu" curl -sS -o /dev/null -w '%{speed_download}' "$1"; }
load_before=$(uptime)
: > "$work/rates"
for ((i = 1; i <= rounds; i++)); do
  # Each round in another order: nginx, /stream/, /file/, the relay turn about.
  case $((i % 4)) in
    1) d=$(rate "$origin/big.ts"); st=$(rate "$stream"); f=$(rate "$file"); r=$(rate "$relayed") ;;
    2) st=$(rate "$stream"); f=$(rate "$file"); r=$(rate "$relayed"); d=$(rate "$origin/big.ts") ;;
    3) f=$(rate "$file"); r=$(rate "$relayed"); d=$(rate "$origin/big.ts"); st=$(rate "$stream") ;;
    0) r=$(rate "$relayed"); d=$(rate "$origin/big.ts"); st=$(rate "$stream"); f=$(rate "$file") ;;
  esac
  echo "$d $st $f $r" >> "$work/rates"
  printf 'round %d, MB/s        : nginx %8.1f   /stream/ %8.1f   /file/ %8.1f   nginx relay %8.1f\n' "$i" \
    "$(echo "$d / 1048576" | bc -l)" "$(echo "$st / 1048576" | bc -l)" "$(echo "$f / 1048576" | bc -l)" \
    "$(echo "$r / 1048576" | bc -l)"
done
load_after=$(uptime)
python3 - "$work/rates" "$mib" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
mb = lambda v: v / 1048576
def line(label, values):
    return f"{label} {mb(statistics.median(values)):8.1f} (min {mb(min(values)):.1f}, max {mb(max(values)):.1f})"
def ratio(label, values):
    return f"{label} {statistics.median(values):.2f} (min {min(values):.2f}, max {max(values):.2f})"
print(f"{sys.argv[2]} MiB TS, MB/s    : " + line("nginx", [r[0] for r in rows]))
print("                        " + line("/stream/ (stripping)", [r[1] for r in rows]) + "   " +
      ratio("ratio", [r[1] / r[0] for r in rows]) + "; goal at least 0.80")
print("                        " + line("/file/", [r[2] for r in rows]) + "   " + ratio("ratio", [r[2] / r[0] for r in rows]))
print("                        " + line("nginx relay", [r[3] for r in rows]) + "   " +
      ratio("ratio", [r[3] / r[0] for r in rows]) + "; /stream/ against it " +
      ratio("", [r[1] / r[3] for r in rows]).strip())
PY
echo "load before           : $load_before"
echo "load after            : $load_after"
echo "(nginx on CPU $origin_cpu, the proxy and the nginx relay on CPU $proxy_cpu, curl on CPU $client_cpu, $rounds rounds)"
printf 'proxy peak RSS        : %s\n' "$(grep VmHWM /proc/$proxy_pid/status | awk '{print $2 " " $3}')"
echo "(${size} bytes, ${pairs} segment pairs)"
