#!/usr/bin/env bash
# Lists the functions over 80 lines and the files over 600 lines below the folders named
# (default: platform/host), the signs that a piece wants splitting:
#   bash scripts/sizes.sh [FOLDER...]
# Needs Universal Ctags (package universal-ctags) for the functions' extents.
set -euo pipefail
cd "$(dirname "$0")/.."
folders=("$@"); [ ${#folders[@]} -gt 0 ] || folders=(platform/host)
files=$(find "${folders[@]}" -name '*.cc' -o -name '*.h' | sort)
echo "functions over 80 lines:"
# shellcheck disable=SC2086
ctags -x --_xformat='%N|%F|%n|%{end}' --kinds-C++=f --fields=+ne -o - $files |
  awk -F'|' '$4 != "" && $4 - $3 + 1 > 80 { printf "  %5d  %s:%d  %s\n", $4 - $3 + 1, $2, $3, $1 }' |
  sort -rn
echo "files over 600 lines:"
# shellcheck disable=SC2086
wc -l $files | awk '$2 != "total" && $1 > 600 { printf "  %5d  %s\n", $1, $2 }' | sort -rn
