# Debian packages the build and the tests need; sourced by the scripts that install them.
# A Linux build of any preset with its tests (scripts/demo.sh, scripts/bench.sh):
VANTOR_BUILD_PACKAGES=(
  cmake ninja-build g++
  libgtest-dev libbenchmark-dev
  libboost-dev nlohmann-json3-dev libcli11-dev libspdlog-dev libfmt-dev
  zlib1g-dev
  libsystemd-dev pkg-config
  libnats-dev
)
# Everything scripts/test.sh and scripts/package.sh run: the sanitizers and fuzzers (clang),
# the Windows cross build, the tests under faketime and the packages.
VANTOR_PACKAGES=(
  "${VANTOR_BUILD_PACKAGES[@]}"
  clang clang-format libclang-rt-14-dev libgmock-dev googletest
  libz-mingw-w64-dev g++-mingw-w64-i686 faketime
  nsis dpkg-dev file unzip
  lintian systemd
  nats-server libnats-dev
)

# apt-get waits for another apt-get or dpkg to let go of the lock (up to ten minutes) instead
# of failing at once.
VANTOR_APT=(apt-get -o DPkg::Lock::Timeout=600)

# Installs whichever of the named packages are missing (apt-get update only when needed).
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if [ "$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null)" != "installed" ]; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "== installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo "${VANTOR_APT[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $sudo "${VANTOR_APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}

# Wine runs the Windows build's tests; its 32-bit half needs the i386 architecture.
ensure_wine() {
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    $sudo "${VANTOR_APT[@]}" update -qq
  fi
  ensure_packages wine wine32
}

# promtool, for the alerting rules: from PATH, else taken out of Debian's prometheus package
# unpacked into DIR (installing the package would also enable its server, which listens on
# every address, and start it where an init system runs). Sets PROMTOOL.
ensure_promtool() {
  local dir=$1
  if command -v promtool >/dev/null; then
    PROMTOOL=promtool
    return 0
  fi
  PROMTOOL=$dir/usr/bin/promtool
  if [ -x "$PROMTOOL" ]; then return 0; fi
  mkdir -p "$dir"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if ! (cd "$dir" && apt-get download -qq prometheus 2>/dev/null); then
    $sudo "${VANTOR_APT[@]}" update -qq
    (cd "$dir" && apt-get download -qq prometheus)
  fi
  dpkg-deb -x "$dir"/prometheus_*.deb "$dir"
  rm -f "$dir"/prometheus_*.deb
}
