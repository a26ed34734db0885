#!/usr/bin/env bash
# The local streaming proxy's LAN access in a network namespace of its own,
# whose links are named like a machine's: eth0 (the LAN), docker0 (a
# container bridge) and tun0 (a VPN), each with a private address (dummy
# links, or veth pairs where the kernel has no dummy type). Switched
# on, tavro-peer-app's proxy is reached at eth0's address with its token
# ("/g/<token>/...") and serves a file of an own server paired over the
# peer link; a request there without the token, or with another,
# gets 403; switched off, nothing answers at that address any more.
# Needs root (network namespaces); skipped with the reason otherwise.
set -euo pipefail
source "$(dirname "$0")/../../../tests/support/netns.sh"
bin="$1"
ns="tavro-lan-$$"
lan=10.213.5.2
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

new_netns_or_skip "$ns"
n=0
for link in docker0:172.17.0.1/16 tun0:10.8.0.2/24 eth0:$lan/24; do
  name=${link%%:*}
  if ! ip -n "$ns" link add "$name" type dummy 2>/dev/null; then
    n=$((n + 1))
    ip -n "$ns" link add "$name" type veth peer name "tvp$n"
    ip -n "$ns" link set "tvp$n" up
  fi
  ip -n "$ns" addr add "${link#*:}" dev "$name"
  ip -n "$ns" link set "$name" up
done

# In the namespace: tavro-relay, the fake own server with one file, its node
# (a tavro-peer granting one claim code) and the app, which pairs by QR code
# so that its proxy has the server as a target.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/key.pem" \
  -out "$work/cert.pem" -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1 \
  || skip_for_missing_tool 0 "the openssl tool cannot make the relay's certificate"
export SSL_CERT_FILE="$work/cert.pem"
head -c 3000000 /dev/urandom > "$work/film.bin"

first_line() {  # first_line FD PATTERN: the first line read from FD that matches
  local line
  while IFS= read -r -t 120 line <&"$1"; do
    [[ $line == $2 ]] && { echo "$line"; return 0; }
  done
  echo "no line like $2" >&2; exit 1
}
coproc RELAY { exec ip netns exec "$ns" "$bin/tavro-relay" --listen 127.0.0.1 --cert "$work/cert.pem" \
  --key "$work/key.pem" --port 0 --udp-port 0 2>"$work/relay.log"; }
pids+=("$RELAY_PID")
relay_line=$(first_line "${RELAY[0]}" 'tavro-relay listening tcp=*')
relay_port=${relay_line#*tcp=}; relay_port=${relay_port%% *}
relay="https://127.0.0.1:$relay_port"
coproc SERVER { exec ip netns exec "$ns" "$bin/tavro-fake-server" --token access-1 --direct-file "f1=$work/film.bin" \
  2>"$work/server.log"; }
pids+=("$SERVER_PID")
server_line=$(first_line "${SERVER[0]}" 'listening on *')
coproc NODE { exec ip netns exec "$ns" "$bin/tavro-peer" --relay "$relay" --pair-code LAN-1 --tokens m-1,access-1,d-1 \
  --node-of "${server_line#listening on }" 2>"$work/node.log"; }
pids+=("$NODE_PID")
node_line=$(first_line "${NODE[0]}" 'ready *')
node_addr=${node_line#ready }

coproc APP { exec ip netns exec "$ns" "$bin/tavro-peer-app" --store "$work/store" --relay "$relay" \
  --memory-keyring 2>"$work/app.log"; }
pids+=("$APP_PID")
ask() {  # the app's answers are the lines that begin with "{"
  echo "$1" >&"${APP[1]}"
  first_line "${APP[0]}" '{*' || { cat "$work/app.log" >&2; exit 1; }
}
json() { python3 -c 'import json,sys; v=json.loads(sys.argv[1]).get(sys.argv[2]); print("" if v is None else v)' "$1" "$2"; }
code_of() { ip netns exec "$ns" curl -s -o "${2:-/dev/null}" -w '%{http_code}' --max-time 60 "$1" || true; }

qr=$(python3 -c 'import json,sys; print(json.dumps({"node_addr": sys.argv[1], "claim_code": "LAN-1"}))' "$node_addr")
paired=$(ask "pair-qr $qr")
[[ $(json "$paired" ok) == True ]] || { echo "FAIL: pairing: $paired"; exit 1; }
stream=$(json "$(ask "stream-url f1")" url)
route=/t/${stream#*/t/}                   # /t/<target>/direct/f1/stream

answer=$(ask "lan on")
base=$(json "$answer" lan)
[[ $base == http://$lan:*/g/* ]] || { echo "FAIL: the LAN base URL is not at eth0's address: $answer"; exit 1; }
origin=${base%/g/*}

code=$(code_of "$base$route" "$work/got.bin")
[[ $code == 200 ]] || { echo "FAIL: with the token: $code"; exit 1; }
cmp -s "$work/got.bin" "$work/film.bin" || { echo "FAIL: the bytes read at the LAN address differ"; exit 1; }
code=$(code_of "$origin$route")
[[ $code == 403 ]] || { echo "FAIL: without the token: $code"; exit 1; }
code=$(code_of "$origin/g/not-the-token$route")
[[ $code == 403 ]] || { echo "FAIL: with another token: $code"; exit 1; }

ask "lan off" >/dev/null
code=$(code_of "$base$route")
[[ $code == 000 || $code == 403 ]] || { echo "FAIL: still answering at the LAN address once off: $code"; exit 1; }
echo "PASS"
