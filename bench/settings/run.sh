#!/usr/bin/env bash
# The settings dialog next to Qt's `qml` tool under one Xvfb: from opening
# the dialog over the application's first page to the first frame that shows
# it with its six panes built, against `qml` building a static file of the
# same sidebar and rows (written by the first, uncounted run of the dialog)
# in a shown window and drawing it. Neither counts its process's start. Each
# figure is the median of RUNS alternating runs, with the ratio ours/qml;
# beside it the dialog opened a second time in the same process.
#
#   bench/settings/run.sh [build dir] [runs]
set -euo pipefail
build=$(cd "${1:-"$(dirname "$0")/../../build/ci"}" && pwd)
runs=${2:-5}
bench="$build/bin/settings_dialog_bench"

if [[ -z "${TAVRO_BENCH_INSIDE_XVFB:-}" ]]; then
  TAVRO_BENCH_INSIDE_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$build" "$runs"
  exit
fi
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1

qml_tool=$(command -v qml || true)
[[ -z $qml_tool && -x /usr/lib/qt6/bin/qml ]] && qml_tool=/usr/lib/qt6/bin/qml
[[ -z $qml_tool ]] && { echo "qml tool missing (package qml-qt6)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=$work/settings_rows.qml

field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p" | tail -1; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "n/a" }'; }

"$bench" "$rows" >/dev/null 2>&1 || { echo "settings_dialog_bench failed" >&2; exit 2; }
ours=() ; built=() ; again=() ; reference=()
for _ in $(seq 1 "$runs"); do
  out=$("$bench" 2>/dev/null)
  ours+=("$(echo "$out" | field dialog_ms)"); built+=("$(echo "$out" | field built_ms)")
  again+=("$(echo "$out" | field again_ms)")
  reference+=("$("$qml_tool" "$rows" 2>&1 | field rows_ms)")
done
med() { printf '%s\n' "$@" | median; }
o=$(med "${ours[@]}"); b=$(med "${built[@]}"); a=$(med "${again[@]}"); r=$(med "${reference[@]}")

echo "settings dialog to its first frame ($(grep -c 'Row { text' "$rows") rows in six panes and the sidebar), median of $runs runs:"
echo "  Tavro_Player dialog  ${o} ms (its panes built after ${b} ms)"
echo "  qml static rows      ${r} ms"
echo "  ratio                $(ratio "$o" "$r")x"
echo "  opened again in the same process ${a} ms ($(ratio "$a" "$r")x)"
