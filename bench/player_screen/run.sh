#!/usr/bin/env bash
# The player screen next to mpv (--no-config --vo=gpu with its EGL context,
# the one that works on Xvfb) under one Xvfb: wall time from process start to
# the first frame on screen, for a file on disk and for the same file over
# HTTP from a local server. The screen's number covers its whole load
# (session, candidates, plan, resume, transport, engine open). Each number is
# the median of three runs, with the ratio ours/reference.
#
#   bench/player_screen/run.sh [build dir]
set -euo pipefail
build=$(cd "${1:-"$(dirname "$0")/../../build/ci"}" && pwd)
bench="$build/bin/player_screen_bench"

if [[ -z "${TAVRO_BENCH_INSIDE_XVFB:-}" ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  ffmpeg -v error -f lavfi -i "testsrc2=size=854x480:rate=24:duration=30" \
    -f lavfi -i "sine=frequency=440:duration=30" -c:v libx264 -preset veryfast \
    -pix_fmt yuv420p -c:a aac -metadata:s:a:0 language=eng "$work/clip.mkv"
  TAVRO_BENCH_INSIDE_XVFB=1 TAVRO_BENCH_DIR="$work" \
    xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$build"
  exit
fi
dir=$TAVRO_BENCH_DIR
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$dir" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do curl -fsI "http://127.0.0.1:$port/clip.mkv" >/dev/null 2>&1 && break; sleep 0.1; done
url="http://127.0.0.1:$port/clip.mkv"

wall() {  # wall milliseconds of one command
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
median3() { for _ in 1 2 3; do wall "$@"; done | sort -n | sed -n 2p; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mpv_first() { mpv --no-config --vo=gpu --gpu-context=x11egl --ao=null --frames=1 --really-quiet "$1"; }

ours_file=$(median3 "$bench" "$dir/clip.mkv")
mpv_file=$(median3 mpv_first "$dir/clip.mkv")
ours_http=$(median3 "$bench" "$url")
mpv_http=$(median3 mpv_first "$url")

printf '%-30s %10s %10s %7s\n' "" "ours" "mpv" "ratio"
printf '%-30s %8s ms %8s ms %7s\n' "first frame, file" "$ours_file" "$mpv_file" "$(ratio "$ours_file" "$mpv_file")"
printf '%-30s %8s ms %8s ms %7s\n' "first frame, HTTP" "$ours_http" "$mpv_http" "$(ratio "$ours_http" "$mpv_http")"
echo "goal: at most 1.3x mpv (the screen's load adds the session, plan and transport)"
