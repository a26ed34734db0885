#!/usr/bin/env bash
# The clip under the player controls next to mpv alone (--no-config --vo=gpu
# with its EGL context) on the same 1280x720 clip under one Xvfb: the
# engine's "frame-drop-count" after the same stretch of play, and the wall
# time of each whole process. Both render with Mesa's software OpenGL; the
# chrome stays shown the whole time. Medians of three runs, ratios
# ours/reference.
#
#   bench/player_controls/run_chrome.sh [build dir] [seconds]
set -euo pipefail
build=$(cd "${1:-"$(dirname "$0")/../../build/ci"}" && pwd)
seconds=${2:-20}
bench="$build/bin/player_controls_chrome_bench"

if [[ -z "${TAVRO_BENCH_INSIDE_XVFB:-}" ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=60" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p "$work/clip.mkv"
  cat > "$work/drops.lua" <<LUA
mp.add_timeout($seconds, function()
  io.stdout:write("drops " .. (mp.get_property_number("frame-drop-count") or 0) .. "\n")
  mp.command("quit")
end)
LUA
  TAVRO_BENCH_INSIDE_XVFB=1 TAVRO_BENCH_DIR="$work" \
    xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$build" "$seconds"
  exit
fi
dir=$TAVRO_BENCH_DIR
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1

# "<drops> <wall ms>" of one run
run() {
  local start end drops
  start=$(date +%s%N)
  drops=$("$@" 2>/dev/null | awk '/^drops/ { print $2 }' | tail -1)
  end=$(date +%s%N)
  echo "${drops:-0} $(( (end - start) / 1000000 ))"
}
median() { sort -n | sed -n 2p; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

ours=$(for _ in 1 2 3; do run "$bench" "$dir/clip.mkv" "$seconds"; done)
mpv=$(for _ in 1 2 3; do
  run mpv --no-config --vo=gpu --gpu-context=x11egl --ao=null --really-quiet --script="$dir/drops.lua" "$dir/clip.mkv"
done)
ours_drops=$(cut -d' ' -f1 <<< "$ours" | median)
mpv_drops=$(cut -d' ' -f1 <<< "$mpv" | median)
ours_wall=$(cut -d' ' -f2 <<< "$ours" | median)
mpv_wall=$(cut -d' ' -f2 <<< "$mpv" | median)

printf '%-34s %10s %10s %7s\n' "" "ours" "mpv" "ratio"
printf '%-34s %10s %10s %7s\n' "dropped frames in ${seconds} s" "$ours_drops" "$mpv_drops" "$(ratio "$ours_drops" "$mpv_drops")"
printf '%-34s %7s ms %7s ms %7s\n' "wall time of the run" "$ours_wall" "$mpv_wall" "$(ratio "$ours_wall" "$mpv_wall")"
echo "goal: no more dropped frames than mpv with the chrome shown"
