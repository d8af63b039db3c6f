#!/usr/bin/env bash
# Checks what scripts/package.sh made, and runs it as installed: the .deb's file list (the
# /usr layout, the links, the conffile, the unit), lintian over it, the unit through
# systemd-analyze verify, the .deb unpacked into a scratch root (dpkg -x, so nothing is
# installed on this machine) with its host run, a stepped replay included, and the zip's host
# under Wine.
#   bash scripts/check_packages.sh [DIR]   (DIR: the packages' folder, default build/packages)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/packages}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
status=0
fail() {
  echo "FAILED: $*"
  status=1
}

debs=("$out"/vantor_*_amd64.deb)
if [ ! -e "${debs[0]}" ]; then
  echo "no .deb in $out"
  exit 1
fi
deb=${debs[0]}

# The file list: the programs in /usr/lib/vantor, links to them in /usr/bin, the replay build
# beside the plug-in, the conffile, the unit, the copyright and the changes, the alerting
# rules and the dashboard.
echo "\$ dpkg-deb --contents $(basename "$deb")   (what must be there)"
contents=$(dpkg-deb --contents "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
expected=(
  "./usr/lib/vantor/vantor-host" "./usr/lib/vantor/libvantor.so"
  "./usr/lib/vantor/libvantor_replay.so" "./usr/lib/vantor/HGTTemplate.xml"
  "./usr/lib/vantor/vantor-gen" "./usr/lib/vantor/vantor-sim" "./usr/lib/vantor/vantor-decode"
  "./usr/bin/vantor-host -> ../lib/vantor/vantor-host"
  "./usr/bin/vantor-gen -> ../lib/vantor/vantor-gen"
  "./usr/bin/vantor-sim -> ../lib/vantor/vantor-sim"
  "./usr/bin/vantor-decode -> ../lib/vantor/vantor-decode"
  "./etc/vantor/vantor.ini" "./usr/lib/systemd/system/vantor.service"
  "./usr/share/doc/vantor/copyright" "./usr/share/doc/vantor/changelog.gz"
  "./usr/share/doc/vantor/CHANGELOG.md.gz"
  "./usr/share/doc/vantor/README.md" "./usr/share/doc/vantor/docs/deploy.md"
  "./usr/share/vantor/prometheus/vantor-rules.yml" "./usr/share/vantor/grafana/vantor.json"
)
for path in "${expected[@]}"; do
  if grep -qxF -- "$path" <<<"$contents"; then echo "  $path"; else fail "the .deb holds no $path"; fi
done
if grep -q '^\./opt' <<<"$contents"; then fail "the .deb still installs under /opt"; fi
if [ "$(dpkg-deb --info "$deb" conffiles)" != "/etc/vantor/vantor.ini" ]; then
  fail "the conffiles are not /etc/vantor/vantor.ini alone"
fi

# lintian: no error; each warning's tag explained in docs/deploy.md.
echo "\$ lintian $(basename "$deb")"
if command -v lintian >/dev/null; then
  findings=$(lintian --allow-root "$deb" 2>&1 || true)
  echo "${findings:-  (nothing)}"
  if grep -q '^E: ' <<<"$findings"; then fail "lintian finds errors"; fi
  while read -r tag; do
    [ -n "$tag" ] || continue
    grep -qF "\`$tag\`" docs/deploy.md || fail "lintian's warning $tag is not explained in docs/deploy.md"
  done < <(sed -n 's/^W: [^:]*: \([a-z0-9+.-]*\).*/\1/p' <<<"$findings" | sort -u)
else
  fail "no lintian (scripts/packages.sh installs it)"
fi

dpkg -x "$deb" "$root/deb"
host=$root/deb/usr/bin/vantor-host  # the link: the host must find its own folder through it
echo "\$ /usr/bin/vantor-host --version"
"$host" --version
# The unit is Type=notify: a host built without libsystemd would never say it is ready.
if ! readelf -d "$root/deb/usr/lib/vantor/vantor-host" | grep -q 'NEEDED.*libsystemd'; then
  fail "the packaged host does not link libsystemd: vantor.service would never start"
fi

# The unit, as systemd reads it: a copy whose ExecStart is the unpacked host and without the
# user, which this machine may not have. verify exits 0 on a line it cannot parse, so any
# line it prints fails; it needs no running systemd.
echo "\$ systemd-analyze verify vantor.service   (ExecStart the unpacked host, no User=)"
if command -v systemd-analyze >/dev/null; then
  mkdir -p "$root/unit"
  sed -e "s|/usr/bin/vantor-host|$host|" -e '/^User=/d' -e '/^Group=/d' \
    "$root/deb/usr/lib/systemd/system/vantor.service" >"$root/unit/vantor.service"
  said=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no "$root/unit/vantor.service" 2>&1 || true)
  if [ -n "$said" ]; then
    echo "$said"
    fail "systemd-analyze verify finds fault with the unit"
  else
    echo "  (nothing to say)"
  fi
else
  fail "no systemd-analyze (scripts/packages.sh installs systemd)"
fi

# vantor-host check over the installed configuration: its paths are examples that do not
# exist here, so findings (1) or errors (2) are expected; it must run.
ini=$root/deb/etc/vantor/vantor.ini
echo "\$ vantor-host check --config /etc/vantor/vantor.ini"
rc=0
"$host" check --config "$ini" || rc=$?
echo "(exit code $rc)"
if [ "$rc" -gt 2 ]; then fail "vantor-host check did not run"; fi

# A stepped replay from the installed host: a short demo recorded, then played again on the
# replay build the package carries beside the plug-in.
echo "\$ vantor-host demo --duration 2 --record rec && vantor-host replay rec --step"
if "$host" demo --duration 2 --quiet --record "$root/rec" >"$root/demo.txt" 2>&1 &&
    "$host" replay "$root/rec" --step --quiet --out "$root/replayed" >"$root/replay.txt" 2>&1; then
  echo "  replayed: $(grep -o '"versions":[0-9]*' "$root/replay.txt" | head -1)"
else
  cat "$root/demo.txt" "$root/replay.txt" 2>/dev/null || true
  fail "a stepped replay from the installed host"
fi

# The maintainer scripts, run on a scratch root (DPKG_ROOT) with the system's tools stubbed:
# each stub writes what it was asked to $calls. An install makes the user and its folders and
# enables the unit without starting it; a remove masks it; a purge removes the folders and the
# configuration but not the user.
echo "\$ postinst configure; postrm remove; postrm purge   (on a scratch root, tools stubbed)"
dpkg-deb --control "$deb" "$root/control"
sys=$root/sys calls=$root/calls stubs=$root/stubs
mkdir -p "$sys/etc/vantor" "$stubs"
cp "$root/deb/etc/vantor/vantor.ini" "$sys/etc/vantor/"
for tool in adduser deluser deb-systemd-helper deb-systemd-invoke systemctl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$calls" >"$stubs/$tool"
done
printf '#!/bin/sh\nexit 2\n' >"$stubs/getent"  # no such user yet
# install -o vantor: the user does not exist here, so the owner is noted, not set.
cat >"$stubs/install" <<'STUB'
#!/bin/sh
echo "install $*" >>"$VANTOR_CALLS"
args=""
while [ $# -gt 0 ]; do
  case $1 in -o|-g) shift 2 ;; *) args="$args $1"; shift ;; esac
done
# shellcheck disable=SC2086  # the arguments have no blanks
exec /usr/bin/install $args
STUB
chmod +x "$stubs"/*
# script ARGUMENTS | calls expected (; between them) | a call not expected | folders there
cases=(
  "postinst configure|adduser --quiet --system --group --home /var/lib/vantor --no-create-home;install -d -o vantor -g vantor -m 0750 $sys/var/log/vantor;install -d -o vantor -g vantor -m 0750 $sys/var/lib/vantor;deb-systemd-helper enable vantor.service|deb-systemd-invoke|yes"
  "postrm remove|deb-systemd-helper mask vantor.service|deluser|yes"
  "postrm purge|deb-systemd-helper purge vantor.service|deluser|no"
)
for row in "${cases[@]}"; do
  IFS='|' read -r run wants unwanted dirs <<<"$row"
  read -r script argument <<<"$run"
  rm -f "$calls"
  if ! DPKG_ROOT=$sys VANTOR_CALLS=$calls PATH="$stubs:$PATH" sh "$root/control/$script" "$argument"; then
    fail "$run exits with an error"
  fi
  said=$(cat "$calls" 2>/dev/null || true)
  IFS=';' read -r -a want_list <<<"$wants"
  for want in "${want_list[@]}"; do
    grep -qF -- "$want" <<<"$said" || fail "$run: no \"$want\" among: $said"
  done
  if grep -qF -- "$unwanted" <<<"$said"; then fail "$run: \"$unwanted\" among: $said"; fi
  for dir in var/log/vantor var/lib/vantor; do
    if [ "$dirs" = yes ] && [ ! -d "$sys/$dir" ]; then fail "$run: no /$dir"; fi
    if [ "$dirs" = no ] && [ -e "$sys/$dir" ]; then fail "$run: /$dir is left"; fi
  done
  if [ "$dirs" = no ] && [ -e "$sys/etc/vantor" ]; then fail "$run: /etc/vantor is left"; fi
  echo "  $run: ${wants//;/; }"
done

zips=("$out"/vantor-*-win32.zip)
if [ -e "${zips[0]}" ]; then
  unzip -q "${zips[0]}" -d "$root/zip"
  replay_dlls=("$root"/zip/vantor-*-win32/bin/vantor_replay.dll)
  if [ ! -e "${replay_dlls[0]}" ]; then fail "the zip holds no bin\\vantor_replay.dll"; fi
  if command -v wine >/dev/null; then
    echo "\$ wine bin\\vantor-host.exe --version   (from the zip)"
    WINEDEBUG=-all wine "$root"/zip/vantor-*-win32/bin/vantor-host.exe --version | tr -d '\r'
  fi
fi
if [ -f "$out/nsis-contents.txt" ] && ! grep -qx './bin/vantor_replay.dll' "$out/nsis-contents.txt"; then
  fail "the NSIS installer holds no bin\\vantor_replay.dll"
fi
exit $status
