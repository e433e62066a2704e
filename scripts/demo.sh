#!/usr/bin/env bash
# The main job: installs what is missing, builds the plugin (Linux .so and
# Windows x64 DLL) and the host tool, and renders the built-in demo picture
# through the plugin into out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
out="$root/out"

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target zelvo_fx_cctv fxhost
"$root/scripts/build-windows.sh"

plugin="$build/plugins/ZelvoFxCctv.so"
fxhost="$build/host/fxhost"
mkdir -p "$out"
"$fxhost" info "$plugin"
# The still and the before/after pair at twice the demo picture's size, so the
# camera pixels and lines read as they would on a projector.
"$fxhost" render "$plugin" --size 512x512 --out "$out/cctv.png"
"$fxhost" render "$plugin" --size 512x512 --set Mix=0 --out "$out/before.png"
cp "$out/cctv.png" "$out/after.png"
"$fxhost" sheet "$plugin" --out "$out/sheet.png" --vary "Pixel Size,Color Cast"
if command -v ffmpeg >/dev/null; then
  "$fxhost" render "$plugin" --size 512x512 --seconds 3 --out "$out/cctv.mp4"
fi
echo "demo: pictures in $out; plugin $plugin; Windows DLL $root/build/windows/plugins/ZelvoFxCctv.dll"
