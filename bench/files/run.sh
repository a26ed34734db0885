#!/usr/bin/env bash
# The reading of file details of a large local folder (8,000 films by
# default) in the whole application's window under Xvfb (software OpenGL):
# once with the library grid open over it, once with the source's home page
# shown, beside ffprobe reading the same files, a process a file (four at a
# time; its CPU figure is all of them together).
# Each figure is the CPU time of that phase (every thread of the process, or
# every ffprobe process) and its wall time; the application also counts the
# frames it drew meanwhile. Rounds take turns at going first; a figure is the
# median of the rounds with its range. The machine's load is printed before
# and after.
#
#   bench/files/run.sh [build dir] [rounds (default 3)] [files (default 8000)]
# TAVRO_BENCH_CPUS=8-14: pins every program to those cores (taskset).
set -euo pipefail
build=$(cd "${1:-"$(dirname "$0")/../../build/ci"}" && pwd)
rounds=${2:-3}
files=${3:-8000}
bench="$build/bin/library_probe_bench"

if [[ -z "${TAVRO_BENCH_INSIDE_XVFB:-}" ]]; then
  TAVRO_BENCH_INSIDE_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$build" "$rounds" "$files"
  exit
fi
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
pin=()
[[ -n "${TAVRO_BENCH_CPUS:-}" ]] && pin=(taskset -c "$TAVRO_BENCH_CPUS")
command -v ffprobe >/dev/null || { echo "ffprobe missing (package ffmpeg)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=$work/films

field() { sed -n "s/^\(.* \)\{0,1\}$1=\([0-9.]*\).*/\2/p" | tail -1; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
spread() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "%s-%s", a[1], a[NR]}'; }
med() { printf '%s\n' "$@" | median; }

grid_cpu=() ; grid_wall=() ; grid_frames=() ; home_cpu=() ; home_wall=() ; home_frames=()
ref_cpu=() ; ref_wall=()
run_app() {
  local out
  out=$("${pin[@]}" "$bench" "--$1" "$folder" "$files" 2>/dev/null) || { echo "library_probe_bench --$1 failed" >&2; exit 2; }
  if [[ $1 == grid ]]; then
    grid_cpu+=("$(echo "$out" | field probe_cpu_s)"); grid_wall+=("$(echo "$out" | field probe_wall_s)")
    grid_frames+=("$(echo "$out" | field frames)")
  else
    home_cpu+=("$(echo "$out" | field probe_cpu_s)"); home_wall+=("$(echo "$out" | field probe_wall_s)")
    home_frames+=("$(echo "$out" | field frames)")
  fi
}
run_reference() {
  local times
  times=$( { "${pin[@]}" /usr/bin/time -f "%e %U %S" sh -c \
    'find "$1" -name "*.mkv" -print0 | xargs -0 -n 1 -P 4 ffprobe -v quiet -show_format >/dev/null 2>&1; true' \
    sh "$folder" ; } 2>&1 | tail -1)
  ref_wall+=("$(echo "$times" | awk '{print $1}')")
  ref_cpu+=("$(echo "$times" | awk '{printf "%.2f", $2 + $3}')")
}

echo "load before: $(uptime | sed 's/.*load average: //')"
for round in $(seq 1 "$rounds"); do
  # The first round's first run writes the folder.
  if (( round % 2 )); then run_app grid; run_app home; run_reference
  else run_reference; run_app home; run_app grid; fi
done

echo "reading the details of $files files, $rounds alternating rounds, median (range):"
echo "  reference: ffprobe, a process a file    CPU $(med "${ref_cpu[@]}") s ($(spread "${ref_cpu[@]}")), wall $(med "${ref_wall[@]}") s"
echo "  grid open                               CPU $(med "${grid_cpu[@]}") s ($(spread "${grid_cpu[@]}")), wall $(med "${grid_wall[@]}") s, $(med "${grid_frames[@]}") frames"
echo "  grid closed (home page)                 CPU $(med "${home_cpu[@]}") s ($(spread "${home_cpu[@]}")), wall $(med "${home_wall[@]}") s, $(med "${home_frames[@]}") frames"
echo "load after: $(uptime | sed 's/.*load average: //')"
