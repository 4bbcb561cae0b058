#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; skips what is installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  zlib1g-dev libode-dev libjpeg62-turbo-dev libvorbis-dev libsdl2-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev libglm-dev libassimp-dev libeigen3-dev libboost-dev
  lua5.1 imagemagick libmagickcore-dev
  sox vorbis-tools
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  glslang-tools glslang-dev spirv-cross
  jq
  xvfb xdotool x11-utils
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
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
