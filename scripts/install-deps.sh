#!/usr/bin/env bash
# Installs every Debian package the project needs, when one is missing.
# This is the one list: add new needs here, with their purpose.
set -euo pipefail

packages=(
  # compilers and build tools
  g++ cmake ninja-build ccache pkg-config git
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing (clang with libFuzzer)
  clang libclang-rt-14-dev
  # compressed bundle parts and XML input; XML reader
  zlib1g-dev libexpat1-dev
  # window, input, message boxes
  libsdl2-dev
  # OpenGL 3.3 core through libepoxy; Mesa's software drivers for headless runs
  libepoxy-dev libgl1-mesa-dri libegl-mesa0 libgl-dev libegl-dev
  # sound: OpenAL Soft and libsndfile
  libopenal-dev libsndfile1-dev
  # video: FFmpeg's libraries
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  # image decoding for textures; font rasterising for fontbake
  libstb-dev
  # the TrueType fonts fontbake's tests bake
  fonts-dejavu-core
  # test oracle for the math library
  libglm-dev
  # benchmark peer for the interpreter
  lua5.4 liblua5.4-dev
  # benchmark peer for the collision meshes
  libembree-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
