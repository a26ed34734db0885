#!/usr/bin/env bash
# Runs inside an X server (xvfb-run): starts COMMAND with TAVRO_SCREENSHOT=FILE
# (it writes FILE once its first page has settled, then quits) and prints the
# milliseconds from the start until FILE appears. Measured the way
# window_probe.sh measures a window: inside the running X server, so neither
# the server's start nor the program's exit counts.
# Usage: page_probe.sh FILE COMMAND [ARGS...]
# Output: "page_ms=<n>" (page_ms=-1 when no page came within 30 s).
set -uo pipefail
file=$1
shift
rm -f "$file"
start=$(date +%s%N)
TAVRO_SCREENSHOT=$file "$@" >/dev/null 2>&1 &
pid=$!
page=-1
for _ in $(seq 1 3000); do
  if [[ -s $file ]]; then
    page=$(( ($(date +%s%N) - start) / 1000000 ))
    break
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    # It wrote the page and quit between two looks.
    [[ -s $file ]] && page=$(( ($(date +%s%N) - start) / 1000000 ))
    break
  fi
  sleep 0.01
done
wait "$pid" 2>/dev/null
echo "page_ms=$page"
