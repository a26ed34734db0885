#!/usr/bin/env bash
# Sums a copy of /proc/<pid>/smaps per mapping (file, [heap], [anon], ...)
# and prints the resident KiB of each, largest first, then the total and the
# count of mapped files. Usage: smaps_by_mapping.sh SMAPS [TOP]
set -euo pipefail
top=${2:-40}
per_mapping=$(awk '
  /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anon]"; next }
  /^Rss:/ { rss[name] += $2 }
  END { for (n in rss) printf "%8d %s\n", rss[n], n }' "$1" | sort -rn)
echo "$per_mapping" | head -n "$top"
echo "$per_mapping" | awk '{ total += $1; if ($2 ~ /^\//) files++ }
  END { printf "%8d total KiB, %d files mapped\n", total, files }'
