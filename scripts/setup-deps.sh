#!/usr/bin/env bash
# Installs every package Vaultex needs to build, test and run on Debian 12.
# Idempotent: quiet and quick when everything is already there.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake pkg-config git clang clang-14 libclang-rt-14-dev
    clang-format clang-tidy
    # libraries
    libssl-dev libcrypto++-dev libgcrypt20-dev zlib1g-dev libboost-dev libfuse3-dev
    qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libgl-dev libxss-dev libx11-dev
    libudev-dev
    libxtst-dev dbus-daemon # hot-key tests fake key presses; the idle test runs a private bus
    libqt6svg6 x11-utils # the desktop program's SVG icons; its tests look for its window (xwininfo)
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev openssl xvfb xauth
    # the volume benchmark's peers and load (bench/volume_io_ratio.sh), the fio verify test
    gocryptfs securefs cryfs fio
    # the system tools the daemons drive
    fuse3 util-linux mount e2fsprogs xfsprogs dosfstools ntfs-3g fusefat
    samba-common-bin kmod procps psmisc
    # packaging
    dpkg-dev fakeroot debootstrap lintian
    # the package's menu entry and container type are checked (desktop-file-validate, xdg-mime)
    desktop-file-utils xdg-utils shared-mime-info libfile-mimeinfo-perl
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

SUDO=
if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Members of the group vaultex may mount containers; the daemons' sockets and channels belong to it.
if ! getent group vaultex >/dev/null; then
    $SUDO groupadd --system vaultex
fi
