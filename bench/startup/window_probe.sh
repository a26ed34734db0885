#!/usr/bin/env bash
# Runs inside an X server (xvfb-run): starts COMMAND, prints the milliseconds
# until it shows a window, waits SETTLE seconds, prints its resident memory
# (KiB) and its thread count, then ends it.
# Usage: window_probe.sh SETTLE COMMAND [ARGS...]
# Output: "window_ms=<n> rss_kib=<n> threads=<n>" (window_ms=-1 when no
# window came within 30 s).
set -uo pipefail
settle=$1
shift
start=$(date +%s%N)
"$@" >/dev/null 2>&1 &
pid=$!
window=-1
for _ in $(seq 1 3000); do
  if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
    window=$(( ($(date +%s%N) - start) / 1000000 ))
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
sleep "$settle"
rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo -1)
threads=$(awk '/^Threads:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo -1)
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
echo "window_ms=$window rss_kib=${rss:--1} threads=${threads:--1}"
