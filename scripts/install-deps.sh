#!/usr/bin/env bash
# Installs, from Debian 12's packages, everything needed to build, test and run both
# programs. Safe to run again; it only installs what is missing.
set -euo pipefail

packages=(
    cmake g++ make pkg-config python3 clang-format
    qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6opengl6-dev libgl-dev
    qt6-translations-l10n
    libmariadb-dev libminizip-dev zlib1g-dev libssl-dev
    mariadb-server mariadb-client
    fonts-noto-cjk
    zip unzip
    rclone openssh-server openssh-client
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
