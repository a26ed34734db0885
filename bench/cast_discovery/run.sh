#!/usr/bin/env bash
# Twenty Chromecast receivers announced with avahi-publish in a network
# namespace of its own (tests/support/avahi_netns.sh): the application's
# discovery listing all of them (cast_discovery_bench, five browses) beside
# `avahi-browse -rtp _googlecast._tcp` resolving the same twenty, in the same
# run, and their ratio. Needs root.
#
#   bench/cast_discovery/run.sh [build dir]   (default: build/ci)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/ci}
[[ "$build" = /* ]] || build=$root/$build
count=20
if [ "${TAVRO_AVAHI_NETNS:-}" != "inside" ]; then
  [[ -x "$build/bin/cast_discovery_bench" ]] || {
    echo "build it first (cmake --build --preset ci --target cast_discovery_bench)" >&2; exit 2; }
  for program in avahi-daemon avahi-publish avahi-browse dbus-daemon unshare ip; do
    command -v "$program" >/dev/null || [ -x "/usr/sbin/$program" ] || { echo "$program is not installed" >&2; exit 2; }
  done
  [ "$(id -u)" -eq 0 ] || { echo "network namespaces need root" >&2; exit 2; }
  exec "$root/tests/support/avahi_netns.sh" "$0" "$build"
fi

publishers=()
cleanup() {
  for pid in "${publishers[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
for i in $(seq 1 $count); do
  avahi-publish -s "Receiver-$i" _googlecast._tcp $((8000 + i)) "id=bench-$i" "fn=Room $i" "md=Chromecast" >/dev/null 2>&1 &
  publishers+=($!)
done
# Every receiver announced before either side starts.
for _ in $(seq 100); do
  [ "$(avahi-browse -tp _googlecast._tcp 2>/dev/null | grep -c '^+')" -ge $count ] && break
  sleep 0.1
done

# avahi-browse's clock stops when its output holds the twentieth resolved
# line (with -t it would also wait for the daemon's "all for now").
lines=$(mktemp)
start=$(date +%s%N)
stdbuf -oL avahi-browse -rp _googlecast._tcp >"$lines" 2>/dev/null &
browser=$!
resolved=0
for _ in $(seq 4000); do
  resolved=$(grep -c '^=' "$lines" || true)
  [ "$resolved" -ge $count ] && break
  sleep 0.005
done
end=$(date +%s%N)
kill "$browser" 2>/dev/null || true
wait "$browser" 2>/dev/null || true
rm -f "$lines"
browse_ms=$(( (end - start) / 1000000 ))
echo "avahi-browse -rp _googlecast._tcp: $resolved of $count resolved in $browse_ms ms (process start included)"

out=$(TAVRO_BENCH_RECEIVERS=$count "$build/bin/cast_discovery_bench" --benchmark_format=csv 2>/dev/null | tail -1)
echo "cast_discovery_bench: $out"
ours=$(echo "$out" | awk -F, '{print $3}')
awk -v ours="$ours" -v theirs="$browse_ms" 'BEGIN { printf "ratio (ours / avahi-browse): %.2f\n", ours / theirs }'
