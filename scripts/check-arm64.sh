#!/usr/bin/env bash
# Checks the portable build: cross-compiles the decoders (imageio) and their tests for arm64 with
# Debian's cross compiler, where no x86 intrinsics exist, and runs the tests under qemu-user.
#
# The arm64 libraries the decoders and tests use (JPEG, TurboJPEG, OpenEXR, Imath, zlib, stb) are not
# installed: Debian 12's arm64 development packages of OpenEXR cannot be installed beside the native
# ones. Their .deb files are downloaded into build/arm64/debs and unpacked into a private root,
# build/arm64/sysroot, which the cross build and qemu read. The cross compiler and qemu-user come from
# scripts/install-deps.sh.
#
# apt downloads the arm64 packages through a private configuration in build/arm64/apt: its own package
# lists, cache and sources (the system's Debian sources, arm64 only; scripts/arm64/debian-sources.sh),
# with arm64 as its only architecture. It runs as the calling user and verifies signatures with the
# system's trusted keys; dpkg's architectures, /etc/apt and the system's package lists stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/arm64
debs=$build/debs
sysroot=$PWD/$build/sysroot

# What the decoders and their tests include and link (PNG and TIFF behind CImg; stb_image is one of the decoders the tests
# compare with; JPEG XL, AVIF, HEIF and WebP with the codecs their libraries use), with every run-time dependency except the C and C++ runtime, which the cross
# toolchain brings (/usr/aarch64-linux-gnu).
packages=(libjpeg62-turbo libjpeg62-turbo-dev libturbojpeg0 libturbojpeg0-dev libopenexr-3-1-30
          libopenexr-dev libimath-3-1-29 libimath-dev zlib1g zlib1g-dev libstb0 libstb-dev
          libpng16-16 libpng-dev libtiff6 libtiffxx6 libtiff-dev libjbig0 libjbig-dev libjpeg-dev
          liblzma5 liblzma-dev libzstd1 libzstd-dev libdeflate0 libdeflate-dev liblerc4 liblerc-dev
          libwebp7 libwebpmux3 libwebpdemux2 libwebp-dev libexpat1 libexpat1-dev
          libjxl0.7 libjxl-dev libbrotli1 libbrotli-dev libhwy1 libhwy-dev liblcms2-2 liblcms2-dev
          libavif15 libavif-dev libaom3 libaom-dev libdav1d6 libdav1d-dev libgav1-1 libabsl20220623
          librav1e0 libsvtav1enc1 libyuv0
          libheif1 libheif-dev libde265-0 libde265-dev libx265-199 libx265-dev libnuma1)
from_toolchain=(libc6 libc6-dev libc-dev libgcc-s1 libstdc++6)

./scripts/install-deps.sh

# A private apt configuration: every state, cache, list and sources file apt reads or writes here lies
# under build/arm64/apt, and it runs as the calling user. The system's apt sources, lists, dpkg
# architectures and package database are only read (the sources) or not touched at all.
apt_dir=$PWD/$build/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" \
    "$apt_dir/preferences.d"
touch "$apt_dir/status"
private_apt=(-q -o Dir::State="$apt_dir" -o Dir::State::Lists="$apt_dir/lists"
             -o Dir::State::status="$apt_dir/status" -o Dir::Cache="$apt_dir/cache"
             -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
             -o Dir::Etc::Preferences="$apt_dir/preferences" -o Dir::Etc::PreferencesParts="$apt_dir/preferences.d"
             -o APT::Architecture=arm64 -o APT::Architectures=arm64)
update_lists() {
    apt-get "${private_apt[@]}" update
}

# The private lists are fetched again when the system's sources changed or none were fetched yet.
sources=$(./scripts/arm64/debian-sources.sh)
if [ "$sources" != "$(cat "$apt_dir/sources.list" 2>/dev/null)" ] ||
   ! compgen -G "$apt_dir/lists/*_Packages*" > /dev/null; then
    printf '%s\n' "$sources" > "$apt_dir/sources.list"
    update_lists
fi

mkdir -p "$debs"
missing=()
for p in "${packages[@]}"; do
    compgen -G "$debs/${p}_*_arm64.deb" > /dev/null || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Downloading: ${missing[*]}"
    # A version that left the archive since the lists were fetched: fetch them again and retry.
    (cd "$debs" && apt-get "${private_apt[@]}" download "${missing[@]}") ||
        { update_lists && (cd "$debs" && apt-get "${private_apt[@]}" download "${missing[@]}"); }
fi

# One .deb per package: files left from other versions or packages are not unpacked.
package_files=()
for p in "${packages[@]}"; do
    files=("$debs/${p}"_*_arm64.deb)
    if [ ${#files[@]} -ne 1 ]; then
        echo "check-arm64: ${#files[@]} versions of $p in $debs; remove the folder to download again" >&2
        exit 1
    fi
    package_files+=("${files[0]}")
done

# Every dependency of the unpacked packages must be one of them or come with the toolchain, so that
# a new dependency in a later package version fails here rather than at link or run time.
# liblcms-dev is the name liblcms2-dev provides.
known=" ${packages[*]} ${from_toolchain[*]} liblcms-dev "
for deb in "${package_files[@]}"; do
    dependencies=$(dpkg-deb -f "$deb" Depends Pre-Depends | sed 's/^[A-Za-z-]*: //' | tr ',' '\n' |
        sed 's/|.*//; s/(.*)//; s/:any//; s/[[:space:]]//g' | grep -v '^$' || true)
    for dependency in $dependencies; do
        if [[ "$known" != *" $dependency "* ]]; then
            echo "check-arm64: $(basename "$deb") needs $dependency, which the arm64 root lacks" >&2
            exit 1
        fi
    done
done

rm -rf "$sysroot"
mkdir -p "$sysroot"
for deb in "${package_files[@]}"; do
    dpkg-deb -x "$deb" "$sysroot"
done
# Absolute symbolic links (libz.so -> /lib/...) would leave the root: point them into it.
find "$sysroot" -type l -lname '/*' | while IFS= read -r link; do
    ln -sfn "$sysroot$(readlink "$link")" "$link"
done

cmake -S scripts/arm64 -B "$build/tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/arm64/toolchain.cmake" -DKESTROVA_ARM64_SYSROOT="$sysroot"
cmake --build "$build/tree" -j "$(nproc)" --target test_imageio
test_program=$build/tree/bin/test_imageio
file "$test_program"
file "$test_program" | grep -q "ARM aarch64" || { echo "check-arm64: not an arm64 program" >&2; exit 1; }

# QEMU_LD_PREFIX: where the arm64 loader is found. The program's library path (-E sets it for the
# arm64 program only): the private root, then the cross toolchain's C and C++ runtime, named so that
# arm64 libraries installed on the host (/lib/aarch64-linux-gnu) are never picked up instead. This
# matters: under Debian 12's qemu-user (7.2), a program starting a thread hangs with the arm64 libc6
# package (2.36-9+deb12u15 seen) but not with the toolchain's C library.
library_path=$sysroot/usr/lib/aarch64-linux-gnu:$sysroot/lib/aarch64-linux-gnu:/usr/aarch64-linux-gnu/lib
run_tests() {
    QEMU_LD_PREFIX=/usr/aarch64-linux-gnu qemu-aarch64 -E LD_LIBRARY_PATH="$library_path" "$test_program" "$@"
}
# Every test with no decoding threads: RADIANCE on the calling thread, no OpenEXR thread pool.
KESTROVA_RLE_THREADS=1 KESTROVA_EXR_THREADS=0 run_tests
# The RADIANCE and OpenEXR tests once more on threads: two RADIANCE decoding threads for every
# picture of two rows or more, and the OpenEXR pool at its default size (one thread per core).
KESTROVA_RLE_THREADS=2 run_tests --gtest_filter='Radiance*:RealFiles.Radiance*:Exr*:RealExr*'
