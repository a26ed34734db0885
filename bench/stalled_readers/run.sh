#!/usr/bin/env bash
# Stalled readers: READERS clients from ADDRESSES loopback addresses
# (127.0.0.2 and up) each ask a server for a film and then read nothing.
# For each server: its resident memory, its open descriptors and what it has
# on disk under its own TMPDIR, before the readers come, while they hold on
# (5 s after the last connected) and 10 s after they left; how many of them
# the server keeps open; and whether a receiver on 127.0.0.1 is served a
# 1 MiB range meanwhile. nginx serving the same file to the same readers is
# the reference, and the origin of the relaying servers.
#
#   bench/stalled_readers/run.sh [build dir] [readers] [addresses] [server...]
#     (default: build/ci, 1000, 40, all of: nginx file stream bridge-file bridge-relay local-proxy alt-audio)
#
#   nginx         nginx serving the file itself (worker_connections 4096)
#   file          the cast proxy's /file route
#   stream        the cast proxy's /stream route, relaying nginx
#   bridge-file   the files cast bridge serving the file from disk
#   bridge-relay  the files cast bridge relaying nginx
#   local-proxy   the local streaming proxy's direct-play route (read ahead
#                 into its spool) over the peer link to the own server's
#                 node before nginx, with LAN access on; a "node" line
#                 measures that node (tavro-peer) on its own
#   alt-audio     the cast proxy's /alt-audio route muxing a 48 MiB video
#                 segment from nginx with its audio (the receiver asks for
#                 the source's other, small segment)
#   stream-ts     the cast proxy's /stream route relaying a real transport
#                 stream (the 48 MiB video segment) through its stripper,
#                 where "stream" relays the zeros of the sparse film
#   playlist-huge the cast proxy's /stream route over a 16 MiB playlist of
#                 8.4 M lines; the receiver asks the /file route
#   playlist-edge the same over a playlist just within the bounds (200,000
#                 lines, rewritten to 21 M characters)
#
# Each line: server, phase, readers connected, readers the server keeps
# open, resident MB, descriptors, MB under its TMPDIR, the CPU seconds it
# used and the MB it read (sockets and files, since it started), and the
# receiver's status and seconds.
set -euo pipefail
# The local proxy's LAN access listens on every interface: the run goes in a
# network namespace of its own (root), whose only interface is its loopback.
if [[ "${TAVRO_STALLED_READERS_NETNS:-}" != inside ]]; then
  exec env TAVRO_STALLED_READERS_NETNS=inside unshare --net --fork -- "$0" "$@"
fi
ip link set lo up
cd "$(dirname "$0")/../.."
build=${1:-build/ci}
readers=${2:-1000}
addresses=${3:-40}
shift $(( $# < 3 ? $# : 3 ))
servers=("$@")
[[ ${#servers[@]} -gt 0 ]] || servers=(nginx file stream stream-ts bridge-file bridge-relay local-proxy alt-audio playlist-huge playlist-edge)
tool="$build/bin/stalled_readers"
[[ -x "$tool" ]] || { echo "build $tool first (cmake --build --preset ci --target stalled_readers)" >&2; exit 2; }
source bench/nginx_loopback.sh

work=$(mktemp -d)
server_pid=
stall_pid=
cleanup() {
  [[ -n "$stall_pid" ]] && kill "$stall_pid" 2>/dev/null && wait "$stall_pid" 2>/dev/null || true
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  stop_nginx_loopback
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir -p "$work/media"
# Larger than any reader gets through while it holds on; sparse, so it
# costs no disk.
truncate -s 4G "$work/media/film.ts"
# The same film at the own server's direct-play path, for the local proxy.
mkdir -p "$work/media/api/v1/stream/file"
ln "$work/media/film.ts" "$work/media/api/v1/stream/file/film"
# An alternate-audio source: transport streams are not sparse.
"$tool" make-alt "$work/media/alt" 48
# Playlists: 8.4 M lines in 16 MiB, and 200,000 lines of short names.
( set +o pipefail; echo '#EXTM3U'; yes a | head -c $((16 * 1024 * 1024)) ) > "$work/media/huge.m3u8"
( set +o pipefail; echo '#EXTM3U'; yes a | head -n 199990 ) > "$work/media/edge.m3u8"
chmod -R a+rX "$work/media"

nginx_worker_connections=4096
# Films as transport streams, so that the stream route strips them.
nginx_http_directives='types { video/mp2t ts; }'
start_nginx_loopback "$work/media"
origin="http://127.0.0.1:$nginx_port/film.ts"
nginx_worker=$(pgrep -P "$nginx_pid" | head -n 1)

# Resident kB and open descriptors of a process and its children (none for
# the local proxy: its children are the relay and the own server's node,
# the other side of the peer link).
measure() {
  local rss=0 fds=0 ticks=0 read=0 pid children=
  [[ $server == local-proxy ]] || children=$(pgrep -P "$1" || true)
  for pid in "$@" $children; do
    [[ -r /proc/$pid/status ]] || continue
    rss=$((rss + $(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")))
    fds=$((fds + $(ls "/proc/$pid/fd" 2>/dev/null | wc -l)))
    ticks=$((ticks + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
    read=$((read + $(awk '/^rchar:/ {print $2}' "/proc/$pid/io")))
  done
  echo "$rss $fds $ticks $read"
}

receiver() {  # status and seconds; 000 when it got no answer within 20 s
  curl -s -o /dev/null -r 0-1048575 --max-time 20 -w '%{http_code} %{time_total}' "$1" || true
}

line() {  # server phase connected kept pid tmpdir receiver
  local m disk
  m=($(measure "$5"))
  disk=$(du -sk "$6" 2>/dev/null | awk '{print $1}')
  printf '%-13s %-9s %8s %6s %8.1f %6d %8.1f %6.1f %9.1f  %s\n' "$1" "$2" "$3" "$4" "$(echo "${m[0]} / 1024" | bc -l)" \
    "${m[1]}" "$(echo "${disk:-0} / 1024" | bc -l)" "$(echo "${m[2]} / $(getconf CLK_TCK)" | bc -l)" \
    "$(echo "${m[3]} / 1048576" | bc -l)" "$7"
}

printf '%-13s %-9s %8s %6s %8s %6s %8s %6s %9s  %s\n' server phase readers kept rss_MB fds disk_MB cpu_s read_MB receiver
for server in "${servers[@]}"; do
  tmp="$work/tmp-$server"
  mkdir -p "$tmp"
  if [[ $server == nginx ]]; then
    url=$origin
    pid=$nginx_worker
    tmp="$work/media/.nginx/tmp"
  else
    case $server in
      file) args=(file "$work/media/film.ts") ;;
      stream) args=(stream "$origin") ;;
      stream-ts) args=(stream "http://127.0.0.1:$nginx_port/alt/v0.ts") ;;
      playlist-huge) args=(playlist "http://127.0.0.1:$nginx_port/huge.m3u8" "$work/media/film.ts") ;;
      playlist-edge) args=(playlist "http://127.0.0.1:$nginx_port/edge.m3u8" "$work/media/film.ts") ;;
      bridge-file) args=(bridge "$work/media/film.ts") ;;
      bridge-relay) args=(bridge "$origin") ;;
      local-proxy) args=(local-proxy "http://127.0.0.1:$nginx_port") ;;
      alt-audio) args=(alt-audio "http://127.0.0.1:$nginx_port/alt/master.m3u8") ;;
      *) echo "unknown server $server" >&2; exit 2 ;;
    esac
    TMPDIR=$tmp "$tool" serve "${args[@]}" > "$work/serve.out" 2> "$work/serve.err" &
    server_pid=$!
    url=
    for _ in $(seq 600); do
      url=$(awk '/^url / {print $2}' "$work/serve.out")
      [[ -n "$url" ]] && break
      sleep 0.1
    done
    [[ -n "$url" ]] || { echo "$server did not start: $(cat "$work/serve.err")" >&2; exit 1; }
    pid=$server_pid
    # The local proxy's peer: the lending node, measured on a line of its own.
    node_pid=
    [[ $server == local-proxy ]] && node_pid=$(pgrep -P "$server_pid" -f tavro-peer | head -n 1)
  fi
  # What the receiver asks for: the same URL, unless the server names another.
  asks=$url
  if [[ $server != nginx ]]; then
    other=$(awk '/^receiver / {print $2}' "$work/serve.out")
    [[ -n "$other" ]] && asks=$other
  fi
  sleep 1
  line "$server" idle 0 - "$pid" "$tmp" "$(receiver "$asks")"
  [[ -n "${node_pid:-}" ]] && line node idle - - "$node_pid" "$tmp" -

  # The readers hold on until their input closes.
  mkfifo "$work/stall.in"
  "$tool" stall "$url" "$readers" "$addresses" < "$work/stall.in" > "$work/stall.out" 2> "$work/stall.err" &
  stall_pid=$!
  exec 3> "$work/stall.in"
  for _ in $(seq 600); do
    grep -q '^open' "$work/stall.out" 2>/dev/null && break
    sleep 0.1
  done
  sleep 5
  kept=$(tail -n 1 "$work/stall.out" | awk '{print $2}')
  connected=$(( readers - $(grep -c 'failed' "$work/stall.err" || true) ))
  line "$server" stalled "$connected" "$kept" "$pid" "$tmp" "$(receiver "$asks")"
  [[ -n "${node_pid:-}" ]] && line node stalled - - "$node_pid" "$tmp" -
  exec 3>&-
  wait "$stall_pid" || true
  stall_pid=
  rm -f "$work/stall.in"
  sleep 10
  line "$server" "+10s" 0 0 "$pid" "$tmp" "$(receiver "$asks")"
  [[ -n "${node_pid:-}" ]] && line node "+10s" - - "$node_pid" "$tmp" -

  if [[ $server != nginx ]]; then
    kill "$server_pid" && wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
done
