#!/usr/bin/env bash
# The player next to mpv (--no-config --vo=gpu, with its EGL context, the one
# that works on Xvfb) and ffprobe under one Xvfb, on a 1080p H.264 file ffmpeg
# makes here: wall time to the first frame on screen, CPU seconds for ten
# seconds of play, and probe time. Both render with Mesa's software OpenGL;
# mpv drops frames it cannot render in time, the player renders them all. Every number
# is a whole process as the shell sees it (start-up and exit included), each
# the median of three runs, and the ratio ours/reference.
#
#   bench/player/run.sh [build dir]
set -euo pipefail
build=$(cd "${1:-"$(dirname "$0")/../../build/ci"}" && pwd)
bench="$build/bin/player_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clip="$work/clip-1080p.mkv"

if [[ -z "${TAVRO_BENCH_INSIDE_XVFB:-}" ]]; then
  ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=24:duration=14" \
    -f lavfi -i "sine=frequency=440:duration=14" -c:v libx264 -preset veryfast -b:v 8M \
    -pix_fmt yuv420p -c:a aac "$clip"
  TAVRO_BENCH_INSIDE_XVFB=1 TAVRO_BENCH_CLIP="$clip" \
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$build"
fi
clip=$TAVRO_BENCH_CLIP
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1

# wall, user+sys seconds of one command
measure() {
  local start end usage
  start=$(date +%s%N)
  usage=$( { /usr/bin/env bash -c 'TIMEFORMAT="%U %S"; time "$@" >/dev/null 2>&1' _ "$@"; } 2>&1 | tail -1)
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(awk '{printf "%.2f", $1 + $2}' <<< "$usage")"
}
median() { sort -n | sed -n 2p; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

run3() {  # field (1 wall ms, 2 cpu s), command...
  local field=$1; shift
  for _ in 1 2 3; do measure "$@" | cut -d' ' -f"$field"; done | median
}

ours_first=$(run3 1 "$bench" first-frame "$clip")
mpv_first=$(run3 1 mpv --no-config --vo=gpu --gpu-context=x11egl --ao=null --frames=1 --really-quiet "$clip")
ours_cpu=$(run3 2 "$bench" play "$clip" 10)
mpv_cpu=$(run3 2 mpv --no-config --vo=gpu --gpu-context=x11egl --ao=null --length=10 --really-quiet "$clip")
ours_probe=$(run3 1 "$bench" probe "$clip")
ffprobe_probe=$(run3 1 ffprobe -v error -show_streams -show_format "$clip")

printf '%-34s %10s %10s %7s\n' "" "ours" "reference" "ratio"
printf '%-34s %8s ms %8s ms %7s\n' "first frame (mpv --vo=gpu)" "$ours_first" "$mpv_first" "$(ratio "$ours_first" "$mpv_first")"
printf '%-34s %8s s  %8s s  %7s\n' "CPU for 10 s of play (mpv)" "$ours_cpu" "$mpv_cpu" "$(ratio "$ours_cpu" "$mpv_cpu")"
printf '%-34s %8s ms %8s ms %7s\n' "probe (ffprobe)" "$ours_probe" "$ffprobe_probe" "$(ratio "$ours_probe" "$ffprobe_probe")"
echo "goal: first frame and CPU at most 1.2x mpv"
