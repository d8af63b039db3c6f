#!/usr/bin/env bash
# Runs what scripts/package.sh made, as installed: the .deb unpacked into a scratch root
# (dpkg -x, so nothing is installed on this machine) and the zip's host under Wine.
#   bash scripts/check_packages.sh [DIR]   (DIR: the packages' folder, default build/packages)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/packages}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
status=0

debs=("$out"/vantor_*_amd64.deb)
if [ ! -e "${debs[0]}" ]; then
  echo "no .deb in $out"
  exit 1
fi
dpkg -x "${debs[0]}" "$root/deb"
host=$root/deb/opt/vantor/bin/vantor-host
echo "\$ /opt/vantor/bin/vantor-host --version"
"$host" --version
# vantor-host check, where the host has it, over the example configuration: its paths are
# examples that do not exist here, so findings (1) or errors (2) are expected; it must run.
ini=$root/deb/opt/vantor/share/vantor/vantor.ini
if "$host" --help | grep -qE '^ +check( |$)'; then
  if [ ! -f "$ini" ]; then
    echo "the package holds no example configuration (share/vantor/vantor.ini)"
    status=1
  else
    echo "\$ /opt/vantor/bin/vantor-host check --config /opt/vantor/share/vantor/vantor.ini"
    rc=0
    "$host" check --config "$ini" || rc=$?
    echo "(exit code $rc)"
    if [ "$rc" -gt 2 ]; then
      echo "vantor-host check did not run"
      status=1
    fi
  fi
fi

zips=("$out"/vantor-*-win32.zip)
if [ -e "${zips[0]}" ] && command -v wine >/dev/null; then
  unzip -q "${zips[0]}" -d "$root/zip"
  echo "\$ wine bin\\vantor-host.exe --version   (from the zip)"
  WINEDEBUG=-all wine "$root"/zip/vantor-*-win32/bin/vantor-host.exe --version | tr -d '\r'
fi
exit $status
