#!/usr/bin/env bash
# Builds the Debian package build/package/kestrova-viewer_<version>_<arch>.deb with CPack (the program
# and its shader files, the link on the path, desktop entry, MIME types, icon and manual page under
# /usr), then checks it with lintian, which fails this script on any error.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --package

# A build tree of its own without tests and benchmarks: only what the package holds is built.
build=build/package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_BUILD_TESTS=OFF -DKESTROVA_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/kestrova-viewer_*.deb
(cd "$build" && cpack -G DEB)

package=$(ls "$build"/kestrova-viewer_*.deb)
echo "lintian:"
lintian --fail-on error "$package"
echo "Package: $package"
