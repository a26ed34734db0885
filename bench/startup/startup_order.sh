#!/usr/bin/env bash
# Writes player/presentation/app_startup_order.txt: the functions of
# libtavro_app.so that a first start runs (fresh HOME, inside its own X server
# and session bus, as bench/startup/run.sh starts it), from the splash to a
# few seconds after the first page, as a call-graph trace names them, sorted
# (a new trace then changes only the lines of what changed). App's link puts
# these functions first and together (see player/presentation/CMakeLists.txt),
# so the start-up faults in a few MiB of App's code instead of pages spread
# over all of it.
# Needs valgrind; the traced start takes two to four minutes.
# Usage: bench/startup/startup_order.sh [build dir]
# (TAVRO_BENCH_DISPLAY as for run.sh.)
set -euo pipefail
build=${1:-build/ci}
bin=$(realpath "$build/bin/Tavro_Player")
list=$(realpath "$(dirname "$0")/../../player/presentation")/app_startup_order.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"

# The trace runs about fifty times slower than the program: after the
# start-up's line in the log ("startup: main=..."), 45 s of the trace are
# about the first seconds after the page. One rasterizer thread: the trace
# runs the program's threads one at a time anyway.
HOME=$work/home LP_NUM_THREADS=0 dbus-run-session -- xvfb-run ${TAVRO_BENCH_DISPLAY:+-n "$TAVRO_BENCH_DISPLAY"} -a -s "-screen 0 1600x1000x24" bash -c '
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$1/trace" "$2" >"$1/log" 2>&1 & traced=$!
  for _ in $(seq 1 900); do
    sleep 1
    grep -aq "startup: main=" "$1/log" && break
  done
  sleep 45
  kill -TERM $traced
  wait $traced || true
' _ "$work" "$bin" 2>/dev/null
grep -aq "startup: main=" "$work/log" || { echo "startup_order: the traced start never settled" >&2; exit 1; }

python3 - "$work/trace" "$list" <<'PY'
import re, sys
objects, functions = {}, {}
current = None
order, seen = [], set()
entry = re.compile(r'^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$')
for line in open(sys.argv[1], errors='replace'):
    m = entry.match(line)
    if not m:
        continue
    kind, key, name = m.groups()
    table = objects if kind.endswith('ob') else functions
    if name:
        table[key] = name.strip()
    if kind == 'ob':
        current = objects.get(key, '')
    elif kind == 'fn' and current.endswith('/libtavro_app.so'):
        # Recursion levels are listed as name'2, name'3, ...
        function = re.sub(r"'\d+$", '', functions.get(key, ''))
        # Code the trace could not name (an address) cannot be ordered.
        if function and not function.startswith('0x') and function not in seen:
            seen.add(function)
            order.append(function)
with open(sys.argv[2], 'w') as out:
    out.write('\n'.join(sorted(order)) + '\n')
print(f'{len(order)} functions written to {sys.argv[2]}')
PY
