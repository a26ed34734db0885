#!/usr/bin/env bash
# Start-up and box-move benchmarks, each beside a reference in the same run:
#  1. Tavro_Player from launch to its first settled frame, with 50 configured
#     accounts and 2,000 cached answers in its store, next to Qt's `qml` tool
#     showing an empty window until its first frame;
#  2. on a fresh HOME, in alternating rounds with `mpv --force-window=immediate
#     --idle`: both programs measured alike by startup_paint_probe, from the
#     start inside a running X server to the first moment the window shows
#     what it still shows 5 s later (Tavro_Player's first real page, the
#     add-source chooser; mpv's idle window), to the window's mapping, and
#     the resident memory and threads 5 s after the window; medians, ranges
#     and the median of the per-round ratios;
#     The same probe also watches Qt's `qml` tool showing a window of the
#     toolkit's own controls (a line of text in the body face and a button):
#     the memory and time any Qt Quick window takes here, beside both;
#  Every program runs in its own X server inside its own session bus
#  (dbus-run-session), as on a desktop, which always has one: without a bus
#  the secure-storage and D-Bus clients would start `dbus-launch` on their
#  own (several times per start, 250-550 ms) and measure that instead.
#  3. a 200 MB box moved from a tmpfs to the data folder (another file
#     system, so the move copies), next to `cp` of the same file.
# Usage: bench/startup/run.sh [build dir] [runs]
# TAVRO_BENCH_DISPLAY=N: the X servers take the first free display from :N
# up (default: xvfb-run's own choice, from :99 up).
# TAVRO_BENCH_PARTS="2": only the parts named (default "1 2 3").
# TAVRO_BENCH_CPUS=8-14: every program pinned to those cores (taskset).
# Figures, where the time goes and what each change moved:
# docs/architecture/startup.md, "Benchmark".
set -euo pipefail
build=${1:-build/ci}
runs=${2:-5}
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

qml_tool=$(command -v qml || true)
[ -z "$qml_tool" ] && [ -x /usr/lib/qt6/bin/qml ] && qml_tool=/usr/lib/qt6/bin/qml

now_ms() { date +%s%3N; }
parts=${TAVRO_BENCH_PARTS:-1 2 3}
part() { [[ " $parts " == *" $1 "* ]]; }
pin=()
[ -n "${TAVRO_BENCH_CPUS:-}" ] && pin=(taskset -c "$TAVRO_BENCH_CPUS")
echo "load before: $(uptime | sed 's/.*load average: //')"
# A bare X server inside a session bus of its own, as a desktop session has.
desktop() {
  "${pin[@]}" dbus-run-session -- xvfb-run ${TAVRO_BENCH_DISPLAY:+-n "$TAVRO_BENCH_DISPLAY"} -a -s "-screen 0 1600x1000x24" "$@" 2>/dev/null
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

if part 1; then
# ---- 1. start-up -------------------------------------------------------------
home=$work/home
root=$home/.local/share/tavro/tavro_player
for i in $(seq 1 50); do "$bin/tavro-devtool" put-account "$root" --id "acct$i" >/dev/null; done
"$bin/tavro-devtool" put-cache "$root" 2000 >/dev/null

cat > "$work/empty.qml" <<'QML'
import QtQuick
import QtQuick.Window
Window {
    width: 1280; height: 800; visible: true; color: "#0f1216"
    onFrameSwapped: Qt.quit()
}
QML


run_player() {
  local start end
  start=$(now_ms)
  HOME=$home TAVRO_SCREENSHOT=$work/shot.png desktop "$bin/Tavro_Player" >/dev/null 2>&1
  end=$(now_ms)
  echo $((end - start))
}
run_qml() {
  local start end
  start=$(now_ms)
  desktop "$qml_tool" "$work/empty.qml" >/dev/null 2>&1
  end=$(now_ms)
  echo $((end - start))
}

echo "start-up to the first settled frame (50 accounts, 2,000 cached answers), median of $runs runs:"
player=$(for _ in $(seq 1 "$runs"); do run_player; done | median)
echo "  Tavro_Player      ${player} ms"
if [ -n "$qml_tool" ]; then
  reference=$(for _ in $(seq 1 "$runs"); do run_qml; done | median)
  echo "  qml (empty window) ${reference} ms"
else
  echo "  qml tool missing (package qml-qt6): no reference"
fi

fi

if part 2; then
# ---- 2. first page and memory against mpv -----------------------------------
probe=$bin/startup_paint_probe
field() { sed -n "s/.*$1=\([-0-9]*\).*/\1/p"; }
spread() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "%s-%s", a[1], a[NR]}'; }
med() { printf '%s\n' "$@" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
cat > "$work/floor.qml" <<'QML'
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 1280; height: 800; visible: true; color: "#0f1216"
    Column {
        anchors.centerIn: parent; spacing: 12
        Text { text: "Add a source"; color: "white"; font.family: "Inter"; font.pixelSize: 28; font.weight: Font.DemiBold }
        Button { text: "Continue" }
    }
}
QML
page_runs=() ; win_runs=() ; rss_runs=() ; thr_runs=() ; ratios=() ; mem_ratios=()
floor_page=() ; floor_rss=() ; floor_mem_ratios=() ; above_floor=() ; floor_ratios=()
mpv_page=() ; mpv_win=() ; mpv_rss=() ; mpv_thr=()
run_tavro() {
  local fresh out
  fresh=$(mktemp -d "$work/fresh-XXXXXX")
  out=$(HOME=$fresh desktop "$probe" 5 "$bin/Tavro_Player")
  page_runs+=("$(echo "$out" | field paint_ms)"); win_runs+=("$(echo "$out" | field window_ms)")
  rss_runs+=("$(echo "$out" | field rss_kib)"); thr_runs+=("$(echo "$out" | field threads)")
}
run_mpv() {
  local fresh out
  fresh=$(mktemp -d "$work/fresh-XXXXXX")
  out=$(HOME=$fresh desktop "$probe" 5 mpv --force-window=immediate --idle --no-config)
  mpv_page+=("$(echo "$out" | field paint_ms)"); mpv_win+=("$(echo "$out" | field window_ms)")
  mpv_rss+=("$(echo "$out" | field rss_kib)"); mpv_thr+=("$(echo "$out" | field threads)")
}
run_floor() {
  local fresh out
  [ -n "$qml_tool" ] || return 0
  fresh=$(mktemp -d "$work/fresh-XXXXXX")
  out=$(HOME=$fresh desktop "$probe" 5 "$qml_tool" "$work/floor.qml")
  floor_page+=("$(echo "$out" | field paint_ms)"); floor_rss+=("$(echo "$out" | field rss_kib)")
}
# Alternating rounds, each program first in every other one; the ratio of
# each round is taken before the median, so a change of load between rounds
# moves both sides of it.
for round in $(seq 1 "$runs"); do
  if (( round % 2 )); then run_tavro; run_mpv; else run_mpv; run_tavro; fi
  run_floor
  ratios+=("$(ratio "${page_runs[-1]}" "${mpv_page[-1]}")")
  mem_ratios+=("$(ratio "${rss_runs[-1]}" "${mpv_rss[-1]}")")
  if [ -n "$qml_tool" ]; then
    floor_mem_ratios+=("$(ratio "${floor_rss[-1]}" "${mpv_rss[-1]}")")
    above_floor+=("$(( (rss_runs[-1] - floor_rss[-1]) / 1024 ))")
    floor_ratios+=("$(ratio "${rss_runs[-1]}" "${floor_rss[-1]}")")
  fi
done
page=$(med "${page_runs[@]}"); win=$(med "${win_runs[@]}"); rss=$(med "${rss_runs[@]}"); thr=$(med "${thr_runs[@]}")
mpage=$(med "${mpv_page[@]}"); mwin=$(med "${mpv_win[@]}"); mrss=$(med "${mpv_rss[@]}"); mthr=$(med "${mpv_thr[@]}")
echo "fresh HOME against mpv --force-window=immediate --idle, $runs alternating rounds, median (range):"
echo "  shows what it settles to (Tavro_Player: its first real page; mpv: its idle window), from the start"
echo "  inside a running X server, watched from outside by startup_paint_probe for both:"
echo "    Tavro_Player ${page} ms ($(spread "${page_runs[@]}")), mpv ${mpage} ms ($(spread "${mpv_page[@]}"))"
echo "    ratio per round: median $(med "${ratios[@]}")x ($(spread "${ratios[@]}")) (goal 1.0)"
echo "  window mapped: Tavro_Player ${win} ms ($(spread "${win_runs[@]}")), mpv ${mwin} ms ($(spread "${mpv_win[@]}"))"
echo "  resident memory 5 s after the window: Tavro_Player $((rss / 1024)) MiB ($(spread "${rss_runs[@]}") KiB),"
echo "    mpv $((mrss / 1024)) MiB; ratio per round: median $(med "${mem_ratios[@]}")x ($(spread "${mem_ratios[@]}")) (goal 1.0)"
echo "  threads: Tavro_Player ${thr}, mpv ${mthr}"
if [ -n "$qml_tool" ]; then
  echo "  the toolkit alone (qml tool, a window with a line of text and a button): shows it in $(med "${floor_page[@]}") ms,"
  echo "    resident memory $(( $(med "${floor_rss[@]}") / 1024 )) MiB ($(spread "${floor_rss[@]}") KiB); ratio to mpv per round: median $(med "${floor_mem_ratios[@]}")x ($(spread "${floor_mem_ratios[@]}"))"
  echo "  resident memory against that floor, per round: Tavro_Player $(med "${above_floor[@]}") MiB above it ($(spread "${above_floor[@]}")),"
  echo "    ratio median $(med "${floor_ratios[@]}")x ($(spread "${floor_ratios[@]}")) (target: 20 MiB above it)"
fi

fi

if part 3; then
# ---- 3. box move across file systems ---------------------------------------
shm=$(mktemp -d /dev/shm/tavro-bench-XXXXXX)
trap 'rm -rf "$work" "$shm"' EXIT
"$bin/tavro-devtool" put-blob "$shm" playback_memory 200 >/dev/null
size=$(stat -c %s "$shm/playback_memory.box")
cp "$shm/playback_memory.box" "$work/reference.box.src"

target=$work/data
start=$(now_ms)
"$bin/tavro-devtool" migrate-boxes "$shm" "$target"
moved=$(( $(now_ms) - start ))

cp "$work/reference.box.src" "$shm/copy.src"
start=$(now_ms)
cp "$shm/copy.src" "$work/copy.box"
sync "$work/copy.box"
copied=$(( $(now_ms) - start ))

echo "moving a $((size / 1048576)) MB box from tmpfs to the data folder:"
echo "  migrate-boxes     ${moved} ms (copy, fsync, rename, delete)"
echo "  cp + sync         ${copied} ms"
fi
echo "load after: $(uptime | sed 's/.*load average: //')"
