#!/usr/bin/env bash
# End on the library grid of a local folder of 2,000 and of 8,000 films in
# the whole application's window under Xvfb (software OpenGL), beside the
# wheel turned through the same grid to its last film. Each run prints the
# time to the last film, the longest the event loop did not answer, the
# longest gap between drawn frames and the resident memory the run added.
# Rounds take turns at going first; a figure is the median of the rounds with
# its range. The machine's load is printed before and after.
#
#   bench/browse/run.sh [build dir] [rounds (default 3)]
# TAVRO_BENCH_CPUS=8-14: pins every program to those cores (taskset).
set -euo pipefail
build=$(cd "${1:-"$(dirname "$0")/../../build/ci"}" && pwd)
rounds=${2:-3}
bench="$build/bin/grid_end_bench"

if [[ -z "${TAVRO_BENCH_INSIDE_XVFB:-}" ]]; then
  TAVRO_BENCH_INSIDE_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$build" "$rounds"
  exit
fi
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
pin=()
[[ -n "${TAVRO_BENCH_CPUS:-}" ]] && pin=(taskset -c "$TAVRO_BENCH_CPUS")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

field() { sed -n "s/^\(.* \)\{0,1\}$1=\([0-9.]*\).*/\2/p" | tail -1; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
spread() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "%s-%s", a[1], a[NR]}'; }
med() { printf '%s\n' "$@" | median; }

echo "load before: $(uptime | sed 's/.*load average: //')"
for files in 2000 8000; do
  declare -A reach=() stall=() gap=() rss=()
  for way in end wheel; do reach[$way]=""; stall[$way]=""; gap[$way]=""; rss[$way]=""; done
  run() {
    local out
    out=$("${pin[@]}" "$bench" "--$1" "$work/films-$files" "$files" 2>/dev/null) \
      || { echo "grid_end_bench --$1 $files failed" >&2; exit 2; }
    reach[$1]+="$(echo "$out" | field reach_ms) "; stall[$1]+="$(echo "$out" | field stall_ms) "
    gap[$1]+="$(echo "$out" | field frame_gap_ms) "; rss[$1]+="$(echo "$out" | field rss_mib) "
  }
  for round in $(seq 1 "$rounds"); do
    if (( round % 2 )); then run end; run wheel; else run wheel; run end; fi
  done
  echo "$files films, $rounds alternating rounds, median (range):"
  for way in wheel end; do
    # shellcheck disable=SC2086
    printf '  %-28s to the last film %s ms (%s), stall %s ms (%s), frame gap %s ms, memory +%s MiB (%s)\n' \
      "$([[ $way == end ]] && echo End || echo "reference: the wheel")" \
      "$(med ${reach[$way]})" "$(spread ${reach[$way]})" "$(med ${stall[$way]})" "$(spread ${stall[$way]})" \
      "$(med ${gap[$way]})" "$(med ${rss[$way]})" "$(spread ${rss[$way]})"
  done
done
echo "load after: $(uptime | sed 's/.*load average: //')"
