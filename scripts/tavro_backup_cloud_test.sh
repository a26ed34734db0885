#!/usr/bin/env bash
# Headless devices against fake-google and the fake relay, as separate
# programs: A signs in to Google with a device code, backs up to Drive, and
# C restores A's theme from there; the Drive slot holds no group record and no
# home holds the Google grant in clear. B and D share a relay vault; D moves
# to Drive and B sees it moved; E's move fails on a full Drive and E stays on
# the relay.
set -euo pipefail
tool=$1
google=$2
relay=$3
source "$(dirname "$0")/../tests/support/missing_tool.sh"
for needed in dbus-run-session gnome-keyring-daemon secret-tool jq gzip; do
    command -v "$needed" > /dev/null || skip_for_missing_tool 77 "$needed is not installed"
done
work=$(mktemp -d)
pids=()
cleanup() {
    local code=$?
    for pid in "${pids[@]}"; do
        kill "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
    done
    rm -rf "$work"
    exit "$code"
}
trap cleanup EXIT

# Starts a fake with commands on fd $2; its origin goes to $work/$1.origin.
start_fake() {
    local name=$1 fd=$2 program=$3
    mkfifo "$work/$name.in"
    "$program" < "$work/$name.in" > "$work/$name.out" 2> "$work/$name.err" &
    pids+=($!)
    eval "exec $fd> \"$work/$name.in\""
    for _ in $(seq 100); do grep -q '^listening on ' "$work/$name.out" && break; sleep 0.1; done
    sed -n 's/^listening on //p' "$work/$name.out" > "$work/$name.origin"
    [ -s "$work/$name.origin" ] || { echo "$name did not start"; cat "$work/$name.err"; exit 1; }
}
start_fake google 3 "$google"
start_fake relay 4 "$relay"
google_url=$(cat "$work/google.origin")
TAVRO_RELAY_ORIGIN=$(cat "$work/relay.origin")
export TAVRO_RELAY_ORIGIN

# Sends a command to fake-google and waits for its answer.
ask_google() {
    local before
    before=$(wc -l < "$work/google.out")
    echo "$*" >&3
    for _ in $(seq 100); do
        grep -qx "done $*" "$work/google.out" && break
        grep -qx "unknown $*" "$work/google.out" && { echo "fake-google refused: $*"; exit 1; }
        sleep 0.1
    done
    tail -n +"$((before + 1))" "$work/google.out" | grep -v "^done $*\$" || true
}
# shellcheck source=tavro_backup_devices.sh
source "$(dirname "$0")/tavro_backup_devices.sh"
cloud() {
    local name=$1
    shift
    device "$name" --google "$google_url" "$@"
}

expect "offered without Google settings" "$(device a offered)" relay
expect "offered with Google" "$(cloud a offered | tr '\n' ' ')" "relay gdrive "
expect "A's sign-in" "$(cloud a signin --device-code)" ada@example.com
device a set theme_preset dusk
group_secret=c2VjcmV0LWdyb3VwLWtleS0wMTIzNDU2Nzg5YWI
device a join-group "$group_secret"
cloud a enable-cloud gdrive
cloud a flush
expect "A's active store" "$(device a get backup/store)" gdrive

files=$(ask_google files)
line=$(echo "$files" | grep '^file slot-' | head -n 1)
read -r _ name slot device_name <<< "$line"
expect "the slot file's name" "$name" "slot-$slot.json.gz"
[ -n "$device_name" ] || { echo "the slot file names no device: $files"; exit 1; }
ask_google save "$slot" "$work/slot.gz" > /dev/null
expect "group records in A's Drive slot" "$(gzip -dc "$work/slot.gz" | jq '[.records[] | select(.type == "group")] | length')" 0
if gzip -dc "$work/slot.gz" | grep -qF "$group_secret"; then echo "A's Drive slot holds the group secret"; exit 1; fi
expect "A's theme in its Drive slot" \
    "$(gzip -dc "$work/slot.gz" | jq -r '[.records[] | select(.type == "setting") | .value] | join(",")' | grep -o dusk)" dusk

expect "C's sign-in" "$(cloud c signin --device-code)" ada@example.com
cloud c restore gdrive > /dev/null
expect "C's theme after the Drive restore" "$(device c get theme_preset)" dusk

# B and D on one relay vault; D moves to Drive.
device b set theme_preset noon
key=$(device b enable)
device d restore "$key" > /dev/null
cloud d signin --device-code > /dev/null
cloud d switch-to gdrive
expect "D's active store" "$(device d get backup/store)" gdrive
listing=$(device b poll)
echo "$listing" | grep -q '^moved [0-9a-f]* gdrive$' || { echo "B does not list D as moved to Drive: $listing"; exit 1; }

# E on the same vault; Drive is full: E's move fails and E stays on the relay.
device e restore "$key" > /dev/null
cloud e signin --device-code > /dev/null
ask_google quota > /dev/null
if cloud_out=$("$tool" --home "$work/e" --google "$google_url" switch-to gdrive 2>&1); then
    echo "E's move to a full Drive succeeded"
    exit 1
fi
expect "E's active store after the failed move" "$(device e get backup/store)" relay

# The Google grant (refresh token) never lies in clear in any home or log.
for home in a c d e; do
    if grep -rqF refreshToken "$work/$home"; then echo "$home's home holds the Google grant in clear"; exit 1; fi
done
if grep -qF refreshToken "$work/devices.log"; then echo "the devices logged the Google grant"; exit 1; fi
echo ok
