#!/usr/bin/env bash
# Installs the Debian 12 packages the viewer needs to build, run and test.
# Only packages that are missing are installed; safe to run repeatedly.
# With --list, prints the package list, one a line, and installs nothing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qtbase5-dev libqt5opengl5-dev libqt5svg5 libqt5svg5-dev
    libglew-dev libglu1-mesa-dev libgl1-mesa-dev libgl1-mesa-dri
    libjpeg62-turbo-dev libturbojpeg0-dev libboost-filesystem-dev
    cimg-dev libpng-dev libtiff-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev libstb-dev
    dcraw libjpeg-turbo-progs
    xvfb xauth x11-utils imagemagick xdotool xclip
    libopenexr-dev desktop-file-utils xdg-utils shared-mime-info libglib2.0-bin lintian man-db
    clang libclang-rt-14-dev
    g++-aarch64-linux-gnu qemu-user apt
)

if [ "${1:-}" = "--list" ]; then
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
