#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test: the Windows cross build with its export check and a smoke run of
# the DLL in a Windows process (Wine), the inference-engine tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and last the ctest suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/ci"

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFX_WERROR=ON >/dev/null
cmake --build "$build"

FX_WERROR=ON "$root/scripts/build-windows.sh"
# The DLL loads and draws in a Windows process (Wine on Xvfb, llvmpipe GL).
"$root/scripts/check-windows-wine.sh"

"$root/scripts/test-nn-sanitizers.sh"

(cd "$build" && ctest --output-on-failure --timeout 600)
