#!/usr/bin/env bash
# Builds a static GLEW for MinGW-w64 (x86_64) from Debian's own glew source
# package into .deps/glew-mingw, for the Windows plugin DLL. Debian ships no
# MinGW GLEW. Idempotent: does nothing when the library is already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/.deps/glew-mingw"
[ -f "$out/lib/libglew32.a" ] && exit 0

# Source entries are derived from the machine's own binary entries, so the
# same mirrors (and signing keys) serve the source package.
src_list=/etc/apt/sources.list.d/zelvo-deb-src.sources
if ! apt-get source --print-uris glew >/dev/null 2>&1; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -n 's/^Types: deb$/Types: deb-src/p; /^Types:/!p' /etc/apt/sources.list.d/debian.sources > "$src_list"
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/zelvo-deb-src.list
  fi
  apt-get update -qq
fi

work=$(mktemp -d)
chmod 755 "$work"  # apt-get source downloads as the _apt user
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -qq --download-only glew >/dev/null && dpkg-source -x --no-check glew_*.dsc glew >/dev/null)
src="$work/glew"

cc=x86_64-w64-mingw32-gcc-posix
command -v "$cc" >/dev/null || cc=x86_64-w64-mingw32-gcc
mkdir -p "$out/lib" "$out/include/GL"
"$cc" -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I"$src/include" -c "$src/src/glew.c" -o "$work/glew.o"
x86_64-w64-mingw32-ar rcs "$out/lib/libglew32.a" "$work/glew.o"
cp "$src/include/GL/glew.h" "$src/include/GL/wglew.h" "$out/include/GL/"
echo "glew-mingw: built $out/lib/libglew32.a"
