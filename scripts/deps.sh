#!/usr/bin/env bash
# Installs what the project needs from Debian's packages. Idempotent: packages
# already present are not touched, and apt's lists are refreshed only when
# something is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # OpenGL: GLEW, EGL surfaceless on Mesa's software rasteriser
  libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  # pictures, clips
  libstb-dev ffmpeg
  # command lines of the tools (fxhost, fxnn); fxhost's JSON output
  libcli11-dev nlohmann-json3-dev
  # live streams in fxhost (NUT on standard input and output, capture devices)
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libavdevice-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # Windows cross build of the plugin DLL (GLEW is built from Debian's source)
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev
  # reliability: libFuzzer and clang's sanitizer runtimes, symbolised reports,
  # valgrind's leak check of the soak
  clang libclang-rt-14-dev llvm valgrind
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
