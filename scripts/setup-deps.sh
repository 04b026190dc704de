#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the window need.
# Idempotent and quiet; fast when everything is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git ninja-build
  clang lld libclang-rt-14-dev dpkg-dev file
  clang-format
  libsdl2-dev libx11-dev libglew-dev libgl-dev libimgui-dev
  libbullet-dev librecast-dev libtweeny-dev
  nlohmann-json3-dev libfmt-dev libboost-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  xvfb xauth fonts-dejavu-core xdotool x11-apps imagemagick
  ccache libfuzzer-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "setup-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
