#!/usr/bin/env bash
# The player next to mpv (--no-config --vo=gpu, with its EGL context, the one
# that works on Xvfb) and ffprobe under one Xvfb, on a 1080p H.264 file ffmpeg
# makes here: wall time to the first frame on screen, CPU seconds for twenty
# seconds of play in a 1280x720 window and in a 1920x1080 one (mpv's default
# for this file on this screen), and probe time. Both render with Mesa's
# software OpenGL. Every number is a whole process as the shell sees it
# (start-up and exit included), except the probe: the application probes
# inside its running process with an engine instance it keeps warm, so ours
# is the time of one probe there (the median of five after the first), and
# of the first probe in the process (the engine's library loaded, its
# instance started), each against a whole ffprobe process. Each round runs
# ours and the reference back to back, taking turns at going first, so both
# see the same load; a figure is the median of the rounds, and the ratio
# ours/reference. The probe rows give the median of the rounds' ratios with
# the lowest and highest. The frames each side dropped in its median run are
# printed beside the CPU: mpv drops frames it cannot show in time, which
# lowers its CPU on a loaded machine. "probe" as the third argument runs the
# probe rounds alone; taskset pins the whole run to quiet cores.
#
#   bench/player/run.sh [build dir] [rounds (default 5)] [all|probe]
#   taskset -c 2-5 bench/player/run.sh build/ci 15 probe
set -euo pipefail
build=$(cd "${1:-"$(dirname "$0")/../../build/ci"}" && pwd)
rounds=${2:-5}
what=${3:-all}
bench="$build/bin/player_bench"
seconds=20

if [[ -z "${TAVRO_BENCH_INSIDE_XVFB:-}" ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=24:duration=$((seconds + 4))" \
    -f lavfi -i "sine=frequency=440:duration=$((seconds + 4))" -c:v libx264 -preset veryfast -b:v 8M \
    -pix_fmt yuv420p -c:a aac "$work/clip-1080p.mkv"
  TAVRO_BENCH_INSIDE_XVFB=1 TAVRO_BENCH_DIR="$work" \
    xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$build" "$rounds" "$what"
  exit
fi
work=$TAVRO_BENCH_DIR
clip="$work/clip-1080p.mkv"
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1

# mpv's dropped frames, written as it quits (the count is gone with the file).
cat > "$work/drops.lua" <<'EOF'
local dropped = 0
mp.observe_property("frame-drop-count", "number", function(_, value) dropped = value or dropped end)
mp.register_event("shutdown", function() io.stdout:write("dropped " .. dropped .. "\n") end)
EOF

# "<wall ms> <user+sys s> <dropped frames> <ms the probe printed> <ms of its
# cold probe>" of one command (0 where the command printed none).
measure() {
  local start end usage
  start=$(date +%s%N)
  usage=$( { /usr/bin/env bash -c 'TIMEFORMAT="%U %S"; time "$@" >"$0" 2>/dev/null' "$work/out" "$@"; } 2>&1 | tail -1)
  end=$(date +%s%N)
  local dropped probe cold
  dropped=$(grep -ao 'dropped [0-9]*' "$work/out" | tail -1 | cut -d' ' -f2 || true)
  probe=$(grep -ao '^probe [0-9]*' "$work/out" | tail -1 | cut -d' ' -f2 || true)
  cold=$(grep -ao 'cold [0-9]*' "$work/out" | tail -1 | cut -d' ' -f2 || true)
  echo "$(( (end - start) / 1000000 )) $(awk '{printf "%.2f", $1 + $2}' <<< "$usage") ${dropped:-0} ${probe:-0} ${cold:-0}"
}
# The median line of the lines read, by the field given.
median() { sort -n -k"$1" | awk '{ line[NR] = $0 } END { print line[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# Rounds of "ours" then "reference" (the other way round every second round);
# writes every run's line to $work/<name>.ours and $work/<name>.ref.
alternate() {  # name, ours command..., --, reference command...
  local name=$1; shift
  local ours=() ref=()
  while [[ $1 != -- ]]; do ours+=("$1"); shift; done
  shift
  ref=("$@")
  : > "$work/$name.ours"; : > "$work/$name.ref"
  for round in $(seq "$rounds"); do
    if (( round % 2 )); then
      measure "${ours[@]}" >> "$work/$name.ours"; measure "${ref[@]}" >> "$work/$name.ref"
    else
      measure "${ref[@]}" >> "$work/$name.ref"; measure "${ours[@]}" >> "$work/$name.ours"
    fi
  done
}

mpv_gpu=(mpv --no-config --vo=gpu --gpu-context=x11egl --ao=null --really-quiet)

if [[ $what != probe ]]; then
  alternate first "$bench" first-frame "$clip" -- "${mpv_gpu[@]}" --frames=1 "$clip"
  for size in 1280x720 1920x1080; do
    alternate "play-$size" "$bench" play "$clip" "$seconds" "$size" \
      -- "${mpv_gpu[@]}" --length="$seconds" --geometry="$size" --script="$work/drops.lua" "$clip"
  done
fi
alternate probe "$bench" probe "$clip" -- ffprobe -v error -show_streams -show_format "$clip"

load=$(cut -d' ' -f1-3 /proc/loadavg)
printf '%-36s %14s %14s %7s\n' "" "ours" "reference" "ratio"
row_ms() {  # label, name
  local a b
  a=$(median 1 < "$work/$2.ours" | cut -d' ' -f1)
  b=$(median 1 < "$work/$2.ref" | cut -d' ' -f1)
  printf '%-36s %11s ms %11s ms %7s\n' "$1" "$a" "$b" "$(ratio "$a" "$b")"
}
row_cpu() {  # label, name
  local a b
  a=$(median 2 < "$work/$2.ours")
  b=$(median 2 < "$work/$2.ref")
  printf '%-36s %7s s %4s dr %7s s %4s dr %5s\n' "$1" "$(cut -d' ' -f2 <<< "$a")" "$(cut -d' ' -f3 <<< "$a")" \
    "$(cut -d' ' -f2 <<< "$b")" "$(cut -d' ' -f3 <<< "$b")" "$(ratio "$(cut -d' ' -f2 <<< "$a")" "$(cut -d' ' -f2 <<< "$b")")"
}
if [[ $what != probe ]]; then
  row_ms "first frame (mpv --vo=gpu)" first
  row_cpu "CPU, ${seconds} s of play, 1280x720 (mpv)" play-1280x720
  row_cpu "CPU, ${seconds} s of play, 1920x1080 (mpv)" play-1920x1080
fi
# The median of the rounds' ratios of field $1 of ours to ffprobe's wall
# time, with the lowest and highest: "median (min-max)".
round_ratios() {
  paste -d' ' <(cut -d' ' -f"$1" "$work/probe.ours") <(cut -d' ' -f1 "$work/probe.ref") |
    awk '$2 > 0 { print $1 / $2 }' | sort -g |
    awk '{ r[NR] = $1 } END { printf "%.2f (%.2f-%.2f)", r[int((NR + 1) / 2)], r[1], r[NR] }'
}
row_probe() {  # the application's probes (in process) against ffprobe's whole process
  local a b cold
  a=$(median 4 < "$work/probe.ours" | cut -d' ' -f4)
  cold=$(median 5 < "$work/probe.ours" | cut -d' ' -f5)
  b=$(median 1 < "$work/probe.ref" | cut -d' ' -f1)
  printf '%-36s %11s ms %11s ms %s\n' "probe, warm, in the app (ffprobe)" "$a" "$b" "$(round_ratios 4)"
  printf '%-36s %11s ms %11s ms %s\n' "probe, first in the app (ffprobe)" "$cold" "$b" "$(round_ratios 5)"
}
row_probe
echo "medians of $rounds alternating rounds; load average at the end: $load"
echo "goal: first frame and CPU at most 1.2x mpv at any window size, the first probe in the app at most ffprobe"
