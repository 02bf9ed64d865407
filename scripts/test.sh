#!/usr/bin/env bash
# Installs what is missing, builds the viewer with its tests, and runs the whole suite under a virtual
# X server (Xvfb, 1920x1080x24) with Mesa's software OpenGL.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_WERROR=ON
cmake --build build/release -j "$jobs"

xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build/release --output-on-failure --timeout 300 -j "$jobs"
