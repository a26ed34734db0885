#!/usr/bin/env bash
# The settings dialog next to Qt's `qml` tool under one Xvfb (software GL):
# from opening the dialog over the application's first page to the first
# frame that shows it with its first pane built, against `qml` building a
# static file of the same sidebar and rows (written by the first, uncounted
# run of the dialog) in a shown window and drawing it. Neither counts its
# process's start. In each round, in turn first or last:
#   - the dialog opened half a second after the first page ("first open"),
#     before the application has made it ahead, and opened again in the same
#     process after closing ("again");
#   - the dialog opened once the application has made it ahead while idle
#     after its first page ("first open, made ahead");
#   - the dialog opened half a second after the first page of a later start
#     ("first open, a later start"): every run above starts as the first
#     start on a machine, with an empty cache, so the software rasterizer
#     compiles every shader variant the dialog draws; this one keeps the
#     rasterizer's shader cache that the uncounted first run left, as the
#     cache a person's earlier starts leave in their home;
#   - the reference.
# Each figure: the median of RUNS rounds with its range; each ratio
# (ours / reference, above 1 is slower) is taken per round, then its median
# and range. The machine's load is printed before and after.
#
#   bench/settings/run.sh [build dir] [runs]
# TAVRO_BENCH_CPUS=8-14: pins every program to those cores (taskset).
set -euo pipefail
build=$(cd "${1:-"$(dirname "$0")/../../build/ci"}" && pwd)
runs=${2:-5}
bench="$build/bin/settings_dialog_bench"

if [[ -z "${TAVRO_BENCH_INSIDE_XVFB:-}" ]]; then
  TAVRO_BENCH_INSIDE_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$build" "$runs"
  exit
fi
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
pin=()
[[ -n "${TAVRO_BENCH_CPUS:-}" ]] && pin=(taskset -c "$TAVRO_BENCH_CPUS")

qml_tool=$(command -v qml || true)
[[ -z $qml_tool && -x /usr/lib/qt6/bin/qml ]] && qml_tool=/usr/lib/qt6/bin/qml
[[ -z $qml_tool ]] && { echo "qml tool missing (package qml-qt6)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=$work/settings_rows.qml

field() { sed -n "s/^\(.* \)\{0,1\}$1=\([0-9]*\).*/\2/p" | tail -1; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
spread() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "%s-%s", a[1], a[NR]}'; }
med() { printf '%s\n' "$@" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "load before: $(uptime | sed 's/.*load average: //')"
driver_cache=$work/driver-cache
MESA_SHADER_CACHE_DIR=$driver_cache "${pin[@]}" "$bench" "$rows" >/dev/null 2>&1 \
  || { echo "settings_dialog_bench failed" >&2; exit 2; }
cold=() ; built=() ; again=() ; prepared=() ; later=() ; reference=()
cold_r=() ; again_r=() ; prepared_r=() ; later_r=()
run_cold() {
  local out
  out=$("${pin[@]}" "$bench" 2>/dev/null)
  cold+=("$(echo "$out" | field dialog_ms)"); built+=("$(echo "$out" | field built_ms)")
  again+=("$(echo "$out" | field again_ms)")
}
run_prepared() { prepared+=("$("${pin[@]}" "$bench" --prepared 2>/dev/null | field dialog_ms)"); }
run_later() { later+=("$(MESA_SHADER_CACHE_DIR=$driver_cache "${pin[@]}" "$bench" 2>/dev/null | field dialog_ms)"); }
run_reference() { reference+=("$("${pin[@]}" "$qml_tool" "$rows" 2>&1 | field rows_ms)"); }
for round in $(seq 1 "$runs"); do
  if (( round % 2 )); then run_cold; run_prepared; run_later; run_reference
  else run_reference; run_later; run_prepared; run_cold; fi
  cold_r+=("$(ratio "${cold[-1]}" "${reference[-1]}")")
  again_r+=("$(ratio "${again[-1]}" "${reference[-1]}")")
  prepared_r+=("$(ratio "${prepared[-1]}" "${reference[-1]}")")
  later_r+=("$(ratio "${later[-1]}" "${reference[-1]}")")
done

echo "settings dialog to its first frame ($(grep -c 'Row { text' "$rows") rows: the sidebar and the first pane), $runs alternating rounds, median (range):"
echo "  reference: qml static rows        $(med "${reference[@]}") ms ($(spread "${reference[@]}"))"
echo "  first open, the first start       $(med "${cold[@]}") ms ($(spread "${cold[@]}")), its pane built after $(med "${built[@]}") ms"
echo "    ratio per round                 $(med "${cold_r[@]}")x ($(spread "${cold_r[@]}")) (target: 250 ms)"
echo "  first open, made ahead while idle $(med "${prepared[@]}") ms ($(spread "${prepared[@]}"))"
echo "    ratio per round                 $(med "${prepared_r[@]}")x ($(spread "${prepared_r[@]}")) (target: 250 ms)"
echo "  first open, a later start         $(med "${later[@]}") ms ($(spread "${later[@]}"))"
echo "    ratio per round                 $(med "${later_r[@]}")x ($(spread "${later_r[@]}")) (target: 250 ms)"
echo "  opened again in the same process  $(med "${again[@]}") ms ($(spread "${again[@]}"))"
echo "    ratio per round                 $(med "${again_r[@]}")x ($(spread "${again_r[@]}")) (target: 60 ms)"
echo "load after: $(uptime | sed 's/.*load average: //')"
