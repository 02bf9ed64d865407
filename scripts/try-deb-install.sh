#!/usr/bin/env bash
# Run by hand: installs the package on this machine with apt-get, opens an image with the installed
# kestrova-viewer under a virtual X server, saves a screenshot, quits the viewer with q and removes
# the package again.
#   scripts/try-deb-install.sh [package.deb [image [screenshot.png]]]
# Defaults: the package from scripts/package.sh, the sample panorama made by that build, and
# build/package/try-deb-install.png.
set -euo pipefail
cd "$(dirname "$0")/.."

package=$(realpath "${1:-$(ls build/package/kestrova-viewer_*.deb)}")
image=$(realpath "${2:-build/package/bin/sample_panorama.hdr}")
screenshot=$(realpath -m "${3:-build/package/try-deb-install.png}")

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
if dpkg-query -W -f='${Status}' kestrova-viewer 2>/dev/null | grep -q "install ok installed"; then
    echo "kestrova-viewer is already installed; remove it first (this script removes what it installs)." >&2
    exit 1
fi

DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q "$package"
trap 'DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get remove -y -q kestrova-viewer' EXIT

echo "kestrova-viewer is $(command -v kestrova-viewer): $(kestrova-viewer --version)"
# The package's MIME types reached the system database through its trigger.
echo "${image##*/}: $(XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$image")"

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -euo pipefail
    kestrova-viewer "$1" &
    viewer=$!
    # The title names the file once it is loaded; then the screen is taken until the frame is drawn.
    xdotool search --sync --onlyvisible --name "${1##*/} - " > /dev/null
    for attempt in $(seq 100); do
        import -window root "$2"
        [ "$(convert "$2" -format "%[fx:mean>0.02]" info:)" = 1 ] && break
        sleep 0.1
    done
    xdotool search --onlyvisible --name "${1##*/} - " windowfocus --sync key q
    wait "$viewer"
    echo "kestrova-viewer ended with status $?"
' try-deb-install "$image" "$screenshot"
echo "Screenshot: $screenshot"
