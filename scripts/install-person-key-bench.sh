#!/usr/bin/env bash
# Installs what tools/person_key_bench.py needs beyond scripts/deps.sh: Debian's
# python3-numpy and python3-pil, and the source pictures, which come out of two
# Debian packages fetched with `apt-get download` and unpacked (not installed)
# into .deps/person-key-bench (git-ignored):
#
#   opencv-doc (Apache-2.0 and BSD-3-Clause, debian/copyright "Files: *"):
#     examples/data/basketball1.png, basketball2.png  two people in a room
#     examples/data/messi5.jpg                        a footballer, full body
#     examples/data/vtest.avi                         people walking, far from the camera
#     examples/data/building.jpg, home.jpg, leuvenA.jpg, aloeL.jpg, starry_night.jpg,
#       graf1.png, Blender_Suzanne1.jpg               backgrounds with nobody in them
#   python3-skimage (skimage/data; licences in skimage/data/_fetchers.py):
#     astronaut.png  NASA portrait, public domain
#     camera.png     a photographer with a camera on a tripod, CC0 (Lav Varshney)
#     rocket.jpg     a rocket launch pad at night, SpaceX, public domain
#
# Idempotent. A developer tool: CI does not run it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/.deps/person-key-bench"

sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
missing=()
for p in python3-numpy python3-pil ffmpeg; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "person-key-bench: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

pictures="$dest/pictures"
opencv_files=(basketball1.png basketball2.png messi5.jpg vtest.avi building.jpg home.jpg leuvenA.jpg aloeL.jpg
              starry_night.jpg graf1.png Blender_Suzanne1.jpg)
skimage_files=(astronaut.png camera.png rocket.jpg)
want=("${opencv_files[@]}" "${skimage_files[@]}")
have=1
for f in "${want[@]}"; do [ -s "$pictures/$f" ] || have=0; done
if [ "$have" = 1 ]; then
  echo "person-key-bench: pictures in $pictures"
  exit 0
fi

mkdir -p "$dest/debs" "$dest/unpacked" "$pictures"
# apt-get download writes into the current directory; _apt cannot write into
# root's tree, hence the chmod (the warning about an unsandboxed download is harmless).
chmod 777 "$dest/debs"
(cd "$dest/debs" && apt-get download opencv-doc python3-skimage)
for deb in "$dest"/debs/*.deb; do dpkg-deb -x "$deb" "$dest/unpacked"; done
ocv="$dest/unpacked/usr/share/doc/opencv-doc/examples/data"
sk=$(dirname "$(find "$dest/unpacked" -path '*skimage/data/astronaut.png' | head -1)")
for f in "${opencv_files[@]}"; do cp "$ocv/$f" "$pictures/"; done
for f in "${skimage_files[@]}"; do cp "$sk/$f" "$pictures/"; done
cp "$dest/unpacked/usr/share/doc/opencv-doc/copyright" "$pictures/opencv-doc.copyright"
[ -f "$sk/README.txt" ] && cp "$sk/README.txt" "$pictures/skimage-data-README.txt"
echo "person-key-bench: pictures in $pictures"
