#!/usr/bin/env bash
# Prints which folders include which below a folder (default: platform/host), one line an
# edge with the number of includes behind it, e.g. "record -> core  12":
#   bash scripts/includes.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-platform/host}
find "$root" -name '*.cc' -o -name '*.h' | sort | while read -r file; do
  from=$(dirname "${file#"$root"/}")
  [ "$from" = "$file" ] && from=.
  { grep -ho '^#include "[^"]*"' "$file" || true; } | sed -E 's/#include "(.*)"/\1/' |
  while read -r inc; do
    case $inc in
      "$root"/*) to=$(dirname "${inc#"$root"/}") ;;
      platform/*) to=$(echo "$inc" | cut -d/ -f1-2) ;;
      */*) to=${inc%%/*} ;;
      *) to=$inc ;;
    esac
    [ "$to" = "$from" ] || echo "$from -> $to"
  done
done | sort | uniq -c | awk '{ printf "  %-32s %4d\n", $2 " " $3 " " $4, $1 }'
