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
# After the functions the list names the data the two starts read from
# App's read-only data: the compiled QML documents they load (each start's
# documents as the QML engine's import log names them) and every class's
# meta-object tables, which the type registrations read; the link puts
# those together as well (each variable has a section of its own).
# Needs valgrind; each traced start takes two to four minutes. The films are
# made with ffmpeg when it is installed (else empty files the scan still
# lists). `--data` keeps the listed functions and writes the data again from
# two plain starts (under a minute).
# Usage: bench/startup/startup_order.sh [build dir] [--data]
# (TAVRO_BENCH_DISPLAY as for run.sh.)
set -euo pipefail
build=${1:-build/ci}
mode=${2:-}
bin=$(realpath "$build/bin/Tavro_Player")
list=$(realpath "$(dirname "$0")/../../player/presentation")/app_startup_order.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One start inside its own X server and session bus, with HOME=$1 and the
# log in $2.log: the command after the first three arguments runs the program,
# which is ended $3 s after start-up's line in the log ("startup: main=...").
start_and_end() {
  local home=$1 out=$2 after=$3
  shift 3
  HOME=$home dbus-run-session -- xvfb-run ${TAVRO_BENCH_DISPLAY:+-n "$TAVRO_BENCH_DISPLAY"} -a -s "-screen 0 1600x1000x24" bash -c '
    out=$1 after=$2; shift 2
    "$@" >"$out.log" 2>&1 & started=$!
    for _ in $(seq 1 900); do
      sleep 1
      grep -aq "startup: main=" "$out.log" && break
    done
    sleep "$after"
    kill -TERM $started
    wait $started || true
  ' _ "$out" "$after" "$@" 2>/dev/null
  grep -aq "startup: main=" "$out.log" || { echo "startup_order: the start never settled ($out)" >&2; exit 1; }
}

# The trace runs about fifty times slower than the program: after the
# start-up's line in the log ("startup: main=..."), 45 s of the trace are
# about the first seconds after the page. One rasterizer thread: the trace
# runs the program's threads one at a time anyway.
trace_start() {
  start_and_end "$1" "$2" 45 env LP_NUM_THREADS=0 \
    valgrind --tool=callgrind --demangle=no --callgrind-out-file="$2.trace" "$bin"
}

# A plain start logging the QML engine's imports, which name every document
# it loads: those documents' URLs, one per line, in $2.
documents_of() {
  start_and_end "$1" "$2" 5 env QT_LOGGING_RULES="qt.qml.import.debug=true" "$bin"
  grep -aoE "qrc:/[^ \"]+\.qml" "$2.log" | sort -u > "$2"
}

mkdir "$work/fresh"
if [ "$mode" != --data ]; then trace_start "$work/fresh" "$work/first"; fi
documents_of "$work/fresh" "$work/first.documents"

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
if [ "$mode" != --data ]; then trace_start "$library" "$work/later"; fi
documents_of "$library" "$work/later.documents"

# Both in the symbol table's order (-p), so that their lines pair up.
nm -p --defined-only "$(dirname "$bin")/../lib/libtavro_app.so" > "$work/symbols"
nm -p --defined-only --demangle "$(dirname "$bin")/../lib/libtavro_app.so" > "$work/demangled"
python3 - "$work/first.trace" "$work/later.trace" "$list" "$work/symbols" "$work/demangled" \
  "$work/first.documents" "$work/later.documents" "$mode" <<'PY'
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

data_marker = ('# Data: the resource trees, the compiled QML documents of the first start,'
               ' the meta-objects, the documents of the later start.')
if sys.argv[8] == '--data':
    # Keep the functions of the list as they are.
    kept = []
    for line in open(sys.argv[3]):
        if line.startswith('# Data:'):
            break
        kept.append(line.rstrip('\n'))
    functions = [line for line in kept if line]
else:
    first = with_clones(traced(sys.argv[1]))
    later = with_clones(traced(sys.argv[2])) - first
    functions = sorted(first) + sorted(later)

# Data symbols (read-only data and relocated read-only data) with their
# demangled names.
data = []
for mangled, demangled in zip(open(sys.argv[4]), open(sys.argv[5])):
    m, d = mangled.split(None, 2), demangled.split(None, 2)
    if len(m) == 3 and len(d) == 3 and m[1] in 'rRdD':
        data.append((m[2].strip(), d[2].strip()))

def compiled_unit(url):
    # qrc:/qt/qml/Tavro/App/Main.qml -> QmlCacheGeneratedCode::_qt_qml_Tavro_App_Main_qml::
    return 'QmlCacheGeneratedCode::' + re.sub(r'[^A-Za-z0-9]', '_', url[len('qrc:'):]) + '::'

def documents_data(path, taken):
    out = []
    for url in open(path).read().split():
        prefix = compiled_unit(url)
        out += sorted(m for m, d in data if d.startswith(prefix) and m not in taken)
        taken.update(out)
    return out

taken = set()
first_data = documents_data(sys.argv[6], taken)
later_data = documents_data(sys.argv[7], taken)
meta = sorted(m for m, d in data if re.match(r'(\(anonymous namespace\)::)?qt_meta_(stringdata|data)_', d))
# Every resource lookup walks the trees and names of all resource objects
# (one each per object, under the same two names); the files' data only
# where a file is read.
trees = sorted({m for m, d in data if d in ('qt_resource_struct', 'qt_resource_name')})
with open(sys.argv[3], 'w') as out:
    out.write('\n'.join(functions + [data_marker] + trees + first_data + meta + later_data) + '\n')
print(f'{len(functions)} functions and {len(first_data)} + {len(meta)} + {len(later_data)} data symbols written to {sys.argv[3]}')
PY
