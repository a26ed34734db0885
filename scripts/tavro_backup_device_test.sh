#!/usr/bin/env bash
# Two headless devices and the fake relay as separate programs: A turns backup
# on and uploads, C restores from the recovery key alone and ends with A's
# theme and account token; neither home holds the key or the token in clear.
# Then the relay corrupts A's next upload: C lists that slot unreadable and
# keeps the theme it had.
set -euo pipefail
tool=$1
relay=$2
source "$(dirname "$0")/../tests/support/missing_tool.sh"
for needed in dbus-run-session gnome-keyring-daemon secret-tool; do
    command -v "$needed" > /dev/null || skip_for_missing_tool 77 "$needed is not installed: no keyring can run here"
done
work=$(mktemp -d)
relay_pid=
cleanup() {
    local code=$?
    if [ -n "$relay_pid" ]; then
        kill "$relay_pid" 2> /dev/null || true
        wait "$relay_pid" 2> /dev/null || true
    fi
    rm -rf "$work"
    exit "$code"
}
trap cleanup EXIT

mkfifo "$work/relay.in"
"$relay" < "$work/relay.in" > "$work/relay.out" 2> "$work/relay.err" &
relay_pid=$!
exec 3> "$work/relay.in"
for _ in $(seq 100); do grep -q '^listening on ' "$work/relay.out" && break; sleep 0.1; done
TAVRO_RELAY_ORIGIN=$(sed -n 's/^listening on //p' "$work/relay.out")
[ -n "$TAVRO_RELAY_ORIGIN" ] || { echo "the relay did not start"; cat "$work/relay.err"; exit 1; }
export TAVRO_RELAY_ORIGIN

# shellcheck source=tavro_backup_devices.sh
source "$(dirname "$0")/tavro_backup_devices.sh"

token='jf-token-5d1c0a7e'
device a set theme_preset dusk
device a put-account jf1 "$token"
key=$(device a enable)
[[ "$key" =~ ^[0-9A-Z]{4}( [0-9A-Z]{4})+$ ]] || { echo "enable printed no recovery key: $key"; exit 1; }
device a flush

# Refused: a second enable, a device that never turned backup on, a wrong key.
fails() {
    if "$tool" --home "$work/$1" "${@:2}" > /dev/null 2> "$work/refused.log"; then
        echo "tavro-backup --home $1 ${*:2} succeeded"
        exit 1
    fi
    grep -q "^tavro-backup: " "$work/refused.log" || { echo "${*:2} failed without a message"; cat "$work/refused.log"; exit 1; }
}
fails a enable
fails c flush
fails c poll
fails c restore "0000${key:4}"
fails c restore "not a key"
expect "C's theme after the refused restores" "$(device c get theme_preset)" absent

device c restore "$key" > /dev/null
expect "C's theme after the restore" "$(device c get theme_preset)" dusk
expect "C's account token after the restore" "$(device c get source/jf1/account_token)" "$token"
expect "A's own token" "$(device a get source/jf1/account_token)" "$token"

# Nothing of the key or the token in clear in either home (the keyrings are
# encrypted files; the stores hold no secret).
compact=${key// /}
for needle in "$token" "$key" "$compact"; do
    for home in a c; do
        if grep -rqF -- "$needle" "$work/$home"; then echo "$home's home holds a secret in clear"; exit 1; fi
    done
    if grep -qF -- "$needle" "$work/devices.log"; then echo "the devices logged a secret"; exit 1; fi
done

# A changes its theme; the relay corrupts the slot A uploads.
device a set theme_preset ember
device a flush
own=$(device a poll | awk '$3 == "own" { print $2 }')
[ -n "$own" ] || { echo "A lists no slot of its own"; exit 1; }
echo "tamper $own" >&3
for _ in $(seq 100); do grep -q "^done tamper $own" "$work/relay.out" && break; sleep 0.1; done
grep -q "^done tamper $own" "$work/relay.out" || { echo "the relay did not tamper slot $own"; cat "$work/relay.out"; exit 1; }

listing=$(device c poll)
echo "$listing" | grep -qx "slot $own peer unreadable" || { echo "C does not list A's slot unreadable: $listing"; exit 1; }
expect "C's theme after the tampered slot" "$(device c get theme_preset)" dusk
echo ok
