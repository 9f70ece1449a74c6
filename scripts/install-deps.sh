#!/usr/bin/env bash
# Installs the Debian packages Pelmora needs to build, test and run; does nothing when all are present.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
    libfreeimage-dev zlib1g-dev
    libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
    libsdl2-dev
    libglib2.0-dev libsodium-dev
    libgtest-dev libgmock-dev googletest
    xvfb xauth fonts-dejavu-core adwaita-icon-theme shared-mime-info
    dbus-daemon         # tests: a private session bus for the file-manager requests
    e2fsprogs           # tests: mkfs.ext2 makes a second file system for the trash
    mount               # tests: mount and umount of that file system
    coreutils           # tests: truncate
    python3-fusepy      # bench: a mount whose reads can be held
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
