#!/usr/bin/env bash
# Installs what is missing, builds the viewer, and opens it on a sample panorama made by the build
# (or on the images named as arguments).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target viewer
if [ $# -eq 0 ]; then
    set -- build/release/bin/sample_panorama.hdr
fi
exec build/release/bin/viewer "$@"
