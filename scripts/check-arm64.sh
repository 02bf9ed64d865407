#!/usr/bin/env bash
# Checks the portable build: cross-compiles the decoders (imageio) and their tests for arm64 with
# Debian's cross compiler, where no x86 intrinsics exist, and runs the tests under qemu-user.
# Installs what it needs (the arm64 architecture, the cross compiler, qemu-user, arm64 JPEG libraries).
set -euo pipefail
# Known gap: the decoders now include the OpenEXR reader, and Debian 12's arm64 OpenEXR development
# package cannot be installed beside the native one (apt removes libopenexr-dev and cimg-dev), so this
# check does not build until the cross build gets its own root or leaves the OpenEXR reader out.
cd "$(dirname "$0")/.."

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
packages=(g++-aarch64-linux-gnu qemu-user libjpeg62-turbo-dev:arm64 libturbojpeg0-dev:arm64 googletest)
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo_cmd dpkg --add-architecture arm64
    $sudo_cmd apt-get update -q
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo_cmd apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends \
        -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi

build=build/arm64
cmake -S scripts/arm64 -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/arm64/toolchain.cmake"
cmake --build "$build" -j "$(nproc)" --target test_imageio
file "$build/bin/test_imageio" | grep -q "ARM aarch64" || { echo "not an arm64 program" >&2; exit 1; }
# QEMU_LD_PREFIX: the arm64 C and C++ runtime libraries of the cross toolchain; the multiarch JPEG
# libraries come from /usr/lib/aarch64-linux-gnu. Decoding stays on one thread: Debian 12's qemu-user
# (7.2) never returns from starting a thread on newer host kernels (a two-line std::thread program hangs
# the same way), so the two-thread decoding is tested natively only.
QEMU_LD_PREFIX=/usr/aarch64-linux-gnu LD_LIBRARY_PATH=/usr/lib/aarch64-linux-gnu KESTROVA_RLE_THREADS=1 \
    qemu-aarch64 "$build/bin/test_imageio"
