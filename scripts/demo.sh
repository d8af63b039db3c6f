#!/usr/bin/env bash
# Builds everything and shows what the plug-in sends: packs a sample quote message with the
# messaging SDK and prints it decoded as JSON.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages cmake ninja-build g++ libgtest-dev libboost-dev nlohmann-json3-dev libcli11-dev
cmake --preset default >/dev/null
cmake --build build/default -j "$(nproc)" >/dev/null
sample=$(mktemp --suffix=.esb)
build/default/bin/vantor-decode --write-sample "$sample" --pretty "$sample"
rm -f "$sample"
