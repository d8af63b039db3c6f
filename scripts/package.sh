#!/usr/bin/env bash
# Builds the packages into build/packages and prints what each one holds: the Linux .deb
# from the release build, and the Windows .zip and NSIS installer from the win32 build. The
# binaries in them are stripped; their debug information lies beside the packages, in
# debug/linux and debug/win32 (one FILE.debug each, named by the binary's .gnu_debuglink).
#   bash scripts/package.sh [--linux PRESET] [--win32 PRESET] [--out DIR]
#     --linux PRESET  the preset whose build makes the .deb (default release; none: no .deb)
#     --win32 PRESET  the preset of the Windows packages (default win32; none: none of them)
# Only the shipped programs are built; a build folder that already holds them is reused.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

linux=release
win32=win32
out=build/packages
while [ $# -gt 0 ]; do
  case $1 in
    --linux) linux=$2; shift 2 ;;
    --win32) win32=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--linux PRESET] [--win32 PRESET] [--out DIR]" >&2; exit 2 ;;
  esac
done
ensure_packages "${VANTOR_PACKAGES[@]}"
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${VANTOR_JOBS:-$(nproc)}  # VANTOR_JOBS: fewer, on a shared machine

# package PRESET NAME PATTERN...: builds the preset's shipped programs, runs CPack in its
# build folder, and moves the packages (matching PATTERN) and the debug files into $out.
package() {
  local preset=$1 name=$2
  shift 2
  local dir=build/$preset staging=$out/.cpack-$name pattern
  echo "== $name packages from build/$preset"
  cmake --preset "$preset" >/dev/null
  cmake --build "$dir" --target shipped -j "$jobs"
  # shellcheck disable=SC2086  # the patterns are globs
  for pattern in "$@"; do rm -f "$out"/$pattern; done
  rm -rf "$dir/debug" "$staging" "$out/debug/$name"
  if ! (cd "$dir" && cpack -B "$staging") >"$out/cpack-$name.log" 2>&1; then
    cat "$out/cpack-$name.log"
    return 1
  fi
  # shellcheck disable=SC2086
  for pattern in "$@"; do mv "$staging"/$pattern "$out/"; done
  mkdir -p "$out/debug/$name"
  mv "$dir"/debug/*.debug "$out/debug/$name/"
  # What the NSIS installer holds is what CPack staged for it.
  if [ -d "$staging/_CPack_Packages/win32/NSIS" ]; then
    (cd "$staging"/_CPack_Packages/win32/NSIS/vantor-*-win32 && find . -type f | sort) \
      >"$out/nsis-contents.txt"
  fi
  rm -rf "$staging" "$out/cpack-$name.log"
}

if [ "$linux" != none ]; then package "$linux" linux 'vantor_*_amd64.deb'; fi
if [ "$win32" != none ]; then package "$win32" win32 'vantor-*-win32.zip' 'vantor-*-win32.exe'; fi

for deb in "$out"/vantor_*_amd64.deb; do
  [ -e "$deb" ] || continue
  echo
  echo "== $deb"
  dpkg-deb --field "$deb" Package Version Architecture Depends Maintainer
  dpkg-deb --contents "$deb"
done
for zip in "$out"/vantor-*-win32.zip; do
  [ -e "$zip" ] || continue
  echo
  echo "== $zip"
  unzip -l "$zip"
done
for exe in "$out"/vantor-*-win32.exe; do
  [ -e "$exe" ] || continue
  echo
  echo "== $exe ($(stat -c %s "$exe") bytes), installs into \$PROGRAMFILES\\$(basename "$exe" -win32.exe):"
  if [ -f "$out/nsis-contents.txt" ]; then sed 's/^/  /' "$out/nsis-contents.txt"; fi
done
if [ -d "$out/debug" ]; then
  echo
  echo "== debug information, beside the packages"
  (cd "$out" && find debug -name '*.debug' -printf '%10s  %p\n' | sort -k2)
fi
