#!/usr/bin/env bash
# Cross-builds the plugin DLLs for Windows x64 into build/windows/plugins,
# checks that each exports exactly plugMain and SetLogCallback and needs no
# MinGW runtime DLLs, and packs them with the NOTICE into one zip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/windows"
plugins=(ZelvoFxCctv ZelvoFxPersonKey)
"$root/scripts/build-glew-mingw.sh"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DFX_BUILD_HOST=OFF -DFX_BUILD_TESTS=OFF \
  -DFX_WERROR="${FX_WERROR:-OFF}" >/dev/null
cmake --build "$build" --target zelvo_fx_cctv zelvo_fx_person_key

for name in "${plugins[@]}"; do
  dll="$build/plugins/$name.dll"
  exports=$(x86_64-w64-mingw32-objdump -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^\t\[/{print $NF} t&&/^$/{t=0}' | sort | tr '\n' ' ')
  if [ "$exports" != "SetLogCallback plugMain " ]; then
    echo "windows: $dll exports [$exports], expected exactly plugMain and SetLogCallback" >&2
    exit 1
  fi
  imports=$(x86_64-w64-mingw32-objdump -p "$dll" | awk '/DLL Name:/{print tolower($3)}' | sort -u | tr '\n' ' ')
  for bad in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll glew32.dll; do
    if [[ " $imports" == *" $bad "* ]]; then
      echo "windows: $dll needs $bad; it must link it statically" >&2
      exit 1
    fi
  done
  echo "windows: $dll exports [$exports], imports [$imports]"
done

# The package a user unzips into the host's plugin folder: both DLLs and the
# licence of the built-in networks beside them.
package="$build/package/ZelvoFx"
rm -rf "$build/package"
mkdir -p "$package"
for name in "${plugins[@]}"; do cp "$build/plugins/$name.dll" "$package/"; done
cp "$root/NOTICE" "$package/"
(cd "$build/package" && cmake -E tar cf ZelvoFx-windows-x64.zip --format=zip ZelvoFx)
echo "windows: package $build/package/ZelvoFx-windows-x64.zip"
