#!/usr/bin/env bash
# tavro-backup payload encode|decode: a payload goes through both unchanged,
# its bytes are gzip, and broken input fails with the reader's message.
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

payload='{"v":1,"deviceName":"Desk","platform":"linux","createdAt":5,"records":[{"type":"setting","key":"setting:theme_preset","updatedAt":3,"deleted":false,"settingKey":"theme_preset","value":"dusk"}]}'
printf '%s' "$payload" | "$tool" payload encode > "$work/bytes"
gzip -t "$work/bytes"
decoded=$("$tool" payload decode < "$work/bytes")
[ "$decoded" = "$payload" ] || { echo "round trip changed the payload: $decoded"; exit 1; }

if printf '{"v":2}' | "$tool" payload encode 2> "$work/err" > /dev/null; then echo "a newer payload was encoded"; exit 1; fi
grep -q "backup payload version 2 is newer than 1" "$work/err"
if printf 'not gzip' | "$tool" payload decode 2> "$work/err" > /dev/null; then echo "junk was decoded"; exit 1; fi
grep -q "backup payload is not readable gzip" "$work/err"
echo ok
