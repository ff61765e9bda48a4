#!/usr/bin/env bash
# Installs every Debian package Tessaro needs to build, run and test (Debian 12).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libpcap-dev libpng-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libqt6openglwidgets6 libgl-dev libegl-dev
  libsdl2-dev libasound2-dev
  libyuv-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  iproute2 xvfb xauth x11-utils libgl1-mesa-dri libxcb1-dev
  fonts-wqy-zenhei qt6-translations-l10n
  clang libclang-rt-14-dev clang-format clang-tidy
  tcpdump python3 python3-pil tshark
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest mypy
  dpkg-dev lintian man-db desktop-file-utils appstream
  chromium
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-libav libgstrtspserver-1.0-dev gstreamer1.0-rtsp
  gstreamer1.0-plugins-base-apps
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${packages[@]}"
