#!/usr/bin/env bash
# Loads the Windows plugin DLLs in a Windows process: builds the smoke host
# (tools/wine_smoke) with MinGW-w64 and runs it under Wine on a virtual X
# display, in a throwaway Wine prefix, once per plugin. The host makes a WGL
# 4.1 core context, loads the DLL, checks its info and parameters and draws a
# bypass frame and effect frames; for the person key it also waits for the
# analysis worker (a Windows thread) to key the demo photo. Exits non-zero
# when any run fails.
#
# Installs Wine and Xvfb with apt-get when they are missing (idempotent).
# Builds the DLLs with scripts/build-windows.sh when one is missing, or always
# with FX_WINE_REBUILD=1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
plugins="$root/build/windows/plugins"
out="$root/build/windows/wine-smoke"
exe="$out/wine_smoke.exe"
source="$root/tools/wine_smoke/wine_smoke.cpp"
glew="$root/.deps/glew-mingw"
run_timeout="${FX_WINE_TIMEOUT:-300}"

packages=(wine wine64 xvfb xauth)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "wine-smoke: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -f "$plugins/ZelvoFxCctv.dll" ] || [ ! -f "$plugins/ZelvoFxPersonKey.dll" ] || [ "${FX_WINE_REBUILD:-0}" = 1 ]; then
  "$root/scripts/build-windows.sh"
fi
"$root/scripts/build-glew-mingw.sh"

cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || cxx=x86_64-w64-mingw32-g++
mkdir -p "$out"
if [ ! -f "$exe" ] || [ "$source" -nt "$exe" ] || [ "$root/host/ffgl_wire.h" -nt "$exe" ]; then
  # Static, like the DLL: the Wine prefix holds no MinGW runtime DLLs.
  "$cxx" -std=c++17 -O2 -Wall -Wextra -Werror -municode -static -I"$root" -I"$glew/include" \
    "$source" -o "$exe" "$glew/lib/libglew32.a" -lopengl32 -lgdi32 -luser32
fi

prefix=$(mktemp -d /tmp/zelvo-wine.XXXXXX)
cleanup() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

# The person key's picture: the demo photo as raw RGBA bytes, top row first.
photo="$out/demo.rgba"
if [ ! -f "$photo" ] || [ "$root/assets/demo.png" -nt "$photo" ]; then
  ffmpeg -v error -y -i "$root/assets/demo.png" -f rawvideo -pix_fmt rgba "$photo"
fi

# Wine sees the Unix root as drive Z:.
windows_path() { local p="$1"; echo "Z:${p//\//\\}"; }
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG="${WINEDEBUG:--all}"
# Making the prefix prints that syswow64\rundll32.exe cannot be opened:
# Debian's 64-bit Wine has no 32-bit side, which nothing here needs.
# No Mono or Gecko: the prefix would otherwise offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
status=0
run() {
  local dll="$1"; shift
  echo "wine-smoke: $(wine --version) loading $(windows_path "$dll") $*"
  local start rc=0
  start=$(date +%s)
  # The Wine processes end before the X server does, so none of them dies on
  # a lost display after the host has finished.
  timeout --kill-after=10 "$run_timeout" xvfb-run -a -s "-screen 0 640x480x24" \
    sh -c 'wine "$@"; rc=$?; wineserver -k 2>/dev/null; exit $rc' wine-smoke "$exe" "$(windows_path "$dll")" "$@" || rc=$?
  echo "wine-smoke: finished in $(($(date +%s) - start)) s with status $rc"
  [ "$rc" -eq 124 ] && echo "wine-smoke: timed out after $run_timeout s" >&2
  [ "$rc" -eq 0 ] || status=$rc
}
run "$plugins/ZelvoFxCctv.dll" cctv
run "$plugins/ZelvoFxPersonKey.dll" person-key "$(windows_path "$photo")"
exit "$status"
