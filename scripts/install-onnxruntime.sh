#!/usr/bin/env bash
# Installs what tools/bench_side_by_side.py needs beyond scripts/deps.sh:
# Node.js and npm (Debian packages, when missing), Debian's python3-onnx,
# python3-torch, python3-numpy and python3-pil, and the ONNX Runtime Node
# binding from the npm registry into .deps/onnxruntime (git-ignored).
# Idempotent. The package's install script would fetch extra execution-provider
# libraries from elsewhere; it is skipped, as the CPU library ships inside the
# package. A developer tool: CI does not run it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=1.31.1
dest="$root/.deps/onnxruntime"

sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
missing=()
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
for p in python3-onnx python3-torch python3-numpy python3-pil; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "onnxruntime: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

installed=$(node -p "require('$dest/node_modules/onnxruntime-node/package.json').version" 2>/dev/null || true)
if [ "$installed" != "$version" ]; then
  echo "onnxruntime: installing onnxruntime-node@$version into $dest"
  mkdir -p "$dest"
  [ -f "$dest/package.json" ] || echo '{"private": true}' > "$dest/package.json"
  npm install --prefix "$dest" --ignore-scripts --no-audit --no-fund --save-exact "onnxruntime-node@$version" >/dev/null
fi
node -e "require('$dest/node_modules/onnxruntime-node')" ||
  { echo "onnxruntime: the installed binding does not load" >&2; exit 1; }
echo "onnxruntime: onnxruntime-node $version in $dest"
