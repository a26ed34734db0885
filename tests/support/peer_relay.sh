# Sourced by the shell tests that run tavro-relay and tavro-peer processes.
# They set `bin` (the folder of both programs), `work` (a scratch folder) and
# `pids` (the processes their cleanup ends) before calling these.
#
#   relay_cert_or_skip ADDR      a throwaway certificate for ADDR in $work,
#                                trusted through SSL_CERT_FILE; ends the test
#                                as skipped where openssl cannot make one
#   start_relay ADDR UDP [NS]    tavro-relay on ADDR (in namespace NS when
#                                given); sets `relay` to its https origin
#   start_peer NAME [NS]         tavro-peer against $relay reading commands
#                                from the descriptor in `<NAME>_fd`, printing
#                                to $work/NAME.out and .err; `<NAME>_pid`
#   await_line FILE PATTERN      the first line of FILE matching PATTERN (an
#                                extended regex), waiting up to 4 minutes

source "$(dirname "${BASH_SOURCE[0]}")/missing_tool.sh"

relay_cert_or_skip() {
  if ! openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/key.pem" \
      -out "$work/cert.pem" -days 1 -subj "/CN=$1" -addext "subjectAltName=IP:$1" 2>/dev/null; then
    skip_for_missing_tool 0 "the openssl tool cannot make the relay's certificate"
  fi
  export SSL_CERT_FILE="$work/cert.pem"
}

# exec_in NS COMMAND...: becomes the command, inside NS when NS is not empty.
# Called in the background only (`exec_in ... &`), so that $! is the program
# itself and the cleanup's kill reaches it.
exec_in() {
  local ns=$1; shift
  if [ -n "$ns" ]; then exec ip netns exec "$ns" "$@"; else exec "$@"; fi
}

start_relay() {
  local addr=$1 udp=$2 ns=${3:-} first tcp
  mkfifo "$work/relay.out"
  exec_in "$ns" "$bin/tavro-relay" --listen "$addr" --cert "$work/cert.pem" --key "$work/key.pem" --port 0 \
    --udp-port "$udp" > "$work/relay.out" &
  pids+=($!)
  read -r first < "$work/relay.out"
  tcp=$(sed -n 's/^tavro-relay listening tcp=\([0-9]*\) .*/\1/p' <<<"$first")
  [ -n "$tcp" ] || { echo "relay did not start: $first"; exit 1; }
  relay="https://$addr:$tcp"
}

start_peer() {
  local name=$1 ns=${2:-} fd
  mkfifo "$work/$name.in"
  exec_in "$ns" "$bin/tavro-peer" --relay "$relay" < "$work/$name.in" > "$work/$name.out" 2> "$work/$name.err" &
  pids+=($!)
  eval "${name}_pid=$!"
  exec {fd}> "$work/$name.in"
  eval "${name}_fd=$fd"
}

await_line() {
  local file=$1 pattern=$2 line
  for _ in $(seq 1 2400); do
    if line=$(grep -m1 -E "$pattern" "$file"); then echo "$line"; return 0; fi
    sleep 0.1
  done
  echo "no line matching '$pattern' in $file:" >&2; cat "$file" >&2; return 1
}
