#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demonstration need.
# Runs as root (or through sudo); installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-tools-dev libqt6opengl6-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins qt6-wayland
  libjsoncpp-dev libcurl4-openssl-dev openssl libasound2-dev alsa-utils libpulse-dev libfftw3-dev
  libgtest-dev libgmock-dev libbenchmark-dev umockdev libumockdev-dev libudev-dev
  dbus xvfb xauth fonts-dejavu-core fonts-wqy-microhei python3
  dunst  # a real notification server for the desktop notification tests
  desktop-file-utils appstream dpkg-dev
)
# Only the packaging script checks the package with lintian.
if [ "${KALVEN_WITH_LINTIAN:-0}" = 1 ]; then
  packages+=(lintian)
fi
if [ "${KALVEN_WITH_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=300 update
$SUDO apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "${missing[@]}"
