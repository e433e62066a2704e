#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, runs
# the test suite (ctest), the engine tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the Windows cross build with its export check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/ci"

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFX_WERROR=ON >/dev/null
cmake --build "$build"
(cd "$build" && ctest --output-on-failure --timeout 600)
if [ -x "$root/scripts/test-nn-sanitizers.sh" ]; then
  "$root/scripts/test-nn-sanitizers.sh"
fi
FX_WERROR=ON "$root/scripts/build-windows.sh"
