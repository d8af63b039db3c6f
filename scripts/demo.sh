#!/usr/bin/env bash
# Installs what is missing, builds, and runs the live demo: a simulated trading day of the
# southbound market through the plug-in, with every call loop a production host runs.
#   extra arguments go to `vantor-host demo` (--duration S, --json, --folder DIR)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${VANTOR_BUILD_PACKAGES[@]}"
cmake --preset default >/dev/null
cmake --build build/default -j "$(nproc)" >/dev/null
exec build/default/bin/vantor-host demo "$@"
