#!/usr/bin/env bash
# Writes player/presentation/app_startup_order.txt: the functions of
# libtavro_app.so that a start runs, from the splash to a few seconds after
# the first page, as a call-graph trace names them. Two starts are traced,
# each inside its own X server and session bus as bench/startup/run.sh starts
# the program: a first start on a fresh HOME (the add-source chooser), then a
# later start with one folder source of two films (the library). The list
# holds the first start's functions, sorted, then those only the later start
# runs, sorted (a new trace then changes only the lines of what changed).
# App's link puts these functions first and together, in this order (see
# player/presentation/CMakeLists.txt), so a start faults in a few MiB of App's
# code instead of pages spread over all of it, and a first start mostly only
# its own.
# Needs valgrind; each traced start takes two to four minutes. The films are
# made with ffmpeg when it is installed (else empty files the scan still
# lists).
# Usage: bench/startup/startup_order.sh [build dir]
# (TAVRO_BENCH_DISPLAY as for run.sh.)
set -euo pipefail
build=${1:-build/ci}
bin=$(realpath "$build/bin/Tavro_Player")
list=$(realpath "$(dirname "$0")/../../player/presentation")/app_startup_order.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The trace runs about fifty times slower than the program: after the
# start-up's line in the log ("startup: main=..."), 45 s of the trace are
# about the first seconds after the page. One rasterizer thread: the trace
# runs the program's threads one at a time anyway.
trace_start() {
  local home=$1 out=$2
  HOME=$home LP_NUM_THREADS=0 dbus-run-session -- xvfb-run ${TAVRO_BENCH_DISPLAY:+-n "$TAVRO_BENCH_DISPLAY"} -a -s "-screen 0 1600x1000x24" bash -c '
    valgrind --tool=callgrind --demangle=no --callgrind-out-file="$1.trace" "$2" >"$1.log" 2>&1 & traced=$!
    for _ in $(seq 1 900); do
      sleep 1
      grep -aq "startup: main=" "$1.log" && break
    done
    sleep 45
    kill -TERM $traced
    wait $traced || true
  ' _ "$out" "$bin" 2>/dev/null
  grep -aq "startup: main=" "$out.log" || { echo "startup_order: the traced start never settled ($out)" >&2; exit 1; }
}

mkdir "$work/fresh"
trace_start "$work/fresh" "$work/first"

# A folder source of two films, started once untraced (the scan and the
# media probe of new files), then traced.
library=$work/library
mkdir -p "$library/Films/Heat (1995)" "$library/Films/Ronin (1998)"
for film in "Heat (1995)" "Ronin (1998)"; do
  file="$library/Films/$film/$film.mkv"
  if command -v ffmpeg >/dev/null; then
    ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=24:duration=2 -f lavfi -i sine=duration=2 \
      -c:v mpeg4 -c:a aac -shortest "$file"
  else
    : > "$file"
  fi
done
"$(dirname "$bin")/tavro-devtool" put-folder "$library/.local/share/tavro/tavro_player" "$library/Films" --kind movies >/dev/null
HOME=$library dbus-run-session -- xvfb-run ${TAVRO_BENCH_DISPLAY:+-n "$TAVRO_BENCH_DISPLAY"} -a -s "-screen 0 1600x1000x24" timeout 20 "$bin" >/dev/null 2>&1 || true
trace_start "$library" "$work/later"

nm --defined-only "$(dirname "$bin")/../lib/libtavro_app.so" > "$work/symbols"
python3 - "$work/first.trace" "$work/later.trace" "$list" "$work/symbols" <<'PY'
import re, sys

def traced(path):
    """The functions of libtavro_app.so the trace at `path` ran, once each."""
    objects, functions = {}, {}
    current = None
    seen = set()
    entry = re.compile(r'^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$')
    for line in open(path, errors='replace'):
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
            if function and not function.startswith('0x'):
                seen.add(function)
    return seen

# A coroutine's code after its first suspension is a function of its own
# (name.resume). Where an awaited result was already there in the slower
# traced run, the coroutine never suspended and its resumption is missing
# from the trace; in a normal start it then runs at once. The listed
# coroutines bring their resumptions (and destructions) with them.
clones = ('.resume', '.destroy', '.cleanup')
symbols = [line.split()[-1] for line in open(sys.argv[4]) if len(line.split()) >= 3]

def with_clones(functions):
    out = set(functions)
    for name in symbols:
        for suffix in clones:
            if name.endswith(suffix) and name[:-len(suffix)] in functions:
                out.add(name)
    return out

first = with_clones(traced(sys.argv[1]))
later = with_clones(traced(sys.argv[2])) - first
with open(sys.argv[3], 'w') as out:
    out.write('\n'.join(sorted(first) + sorted(later)) + '\n')
print(f'{len(first)} + {len(later)} functions written to {sys.argv[3]}')
PY
