#!/usr/bin/env bash
# Runs inside an X server (xvfb-run): starts COMMAND with TAVRO_SCREENSHOT=FILE
# (once its first page has settled it says when that page was first drawn,
# writes FILE and quits) and prints the milliseconds from the start to the
# first drawing of the page that settled, and to FILE. Measured the way
# window_probe.sh measures a window: inside the running X server, so neither
# the server's start nor the program's exit counts.
# Usage: page_probe.sh FILE COMMAND [ARGS...]
# Output: "page_ms=<n> captured_ms=<n>" (-1 when no page came within 30 s).
set -uo pipefail
file=$1
shift
rm -f "$file"
log=$file.log
start=$(date +%s%N)
TAVRO_SCREENSHOT=$file "$@" >"$log" 2>&1 &
pid=$!
captured=-1
for _ in $(seq 1 3000); do
  if [[ -s $file ]]; then
    captured=$(( ($(date +%s%N) - start) / 1000000 ))
    break
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    # It wrote the page and quit between two looks.
    [[ -s $file ]] && captured=$(( ($(date +%s%N) - start) / 1000000 ))
    break
  fi
  sleep 0.01
done
wait "$pid" 2>/dev/null
shown=$(grep -ao 'first drawn at [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
page=-1
[[ -n $shown && $captured -ge 0 ]] && page=$(( shown - start / 1000000 ))
echo "page_ms=$page captured_ms=$captured"
