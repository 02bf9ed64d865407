#!/usr/bin/env bash
# Installs the Debian 12 packages the viewer needs to build, run and test.
# Only packages that are missing are installed; safe to run repeatedly.
#   install-deps.sh            everything: building, the tests, benchmarks, fuzz targets and checks
#   install-deps.sh --package  only what building the viewer and its Debian package needs (package.sh)
#   --list                     prints the chosen list, one a line, and installs nothing
set -euo pipefail

# Building the viewer (without tests and benchmarks) and its Debian package (CPack, whose dependency
# scan runs dpkg-shlibdeps from build-essential's dpkg-dev; dpkg-buildflags; lintian; rsvg-convert for the
# PNG icons).
package_build=(
    build-essential cmake
    qtbase5-dev libqt5opengl5-dev libqt5svg5 libqt5svg5-dev
    libglew-dev libglu1-mesa-dev libgl1-mesa-dev
    libjpeg62-turbo-dev libboost-filesystem-dev
    cimg-dev libpng-dev libtiff-dev zlib1g-dev libopenexr-dev liblcms2-dev libexpat1-dev
    pkg-config libjxl-dev libavif-dev libheif-dev libwebp-dev
    lintian librsvg2-bin
)
# The tests, benchmarks, fuzz targets, the arm64 check and the scripts besides.
tests_and_checks=(
    libturbojpeg0-dev libgtest-dev libgmock-dev libbenchmark-dev libstb-dev
    libgl1-mesa-dri dcraw libjpeg-turbo-progs
    xvfb xauth x11-utils imagemagick xdotool xclip
    desktop-file-utils xdg-utils shared-mime-info libglib2.0-bin man-db appstream
    clang libclang-rt-14-dev mawk locales
    g++-aarch64-linux-gnu qemu-user apt
)

packages=("${package_build[@]}" "${tests_and_checks[@]}")
list_only=false
for argument in "$@"; do
    case "$argument" in
        --list) list_only=true ;;
        --package) packages=("${package_build[@]}") ;;
        *) echo "install-deps: unknown argument '$argument' (--list, --package)" >&2; exit 2 ;;
    esac
done

if $list_only; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
