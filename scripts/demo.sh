#!/usr/bin/env bash
# The main job: installs what is missing, builds both plugins (Linux .so and
# Windows x64 DLLs) and the host tool, and renders the built-in demo picture
# through them into out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
out="$root/out"

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target zelvo_fx_cctv zelvo_fx_person_key fxhost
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

# The person key: the demo photo keyed and laid over a checkerboard, as a host
# would layer it; what the analysis sees; and a short clip.
key="$build/plugins/ZelvoFxPersonKey.so"
"$fxhost" info "$key"
"$fxhost" render "$key" --size 512x512 --over checker --out "$out/person-key.png"
"$fxhost" analyze --size 512x512 --face --out "$out/person-mask.png"
# The background blurred behind the sharp person, against how much of it is
# kept (45 frames a cell, so the analysis has keyed the photo); and the key
# turned around: the person cut out of the kept background.
"$fxhost" sheet "$key" --vary "BG Blur,Background" --steps 3 --frames 45 --set "BG Darken=0.3" \
  --set "BG Desaturate=0" --out "$out/person-key-sheet.png"
"$fxhost" render "$key" --size 512x512 --set Invert=1 --over checker --out "$out/person-key-inverted.png"
if command -v ffmpeg >/dev/null; then
  "$fxhost" render "$key" --size 512x512 --seconds 3 --set Outline=0.5 --over checker --out "$out/person-key.mp4"
fi
echo "demo: pictures in $out; plugins $plugin, $key; Windows package $root/build/windows/package/ZelvoFx-windows-x64.zip"
