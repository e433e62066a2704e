#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test: the Windows cross build with its export check and a smoke run of
# the DLL in a Windows process (Wine), the whole suite under AddressSanitizer
# and UndefinedBehaviorSanitizer, the cross-thread tests under
# ThreadSanitizer, the fuzzers for a fixed number of executions, and last the
# ctest suite (with the soak and its valgrind run). Prints each step's time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/ci"

steps=()
step() {
  local name=$1
  shift
  local start=$SECONDS
  "$@"
  steps+=("$(printf '%-34s %5d s' "$name" $((SECONDS - start)))")
}
report() {
  echo "== test.sh step times"
  printf '%s\n' "${steps[@]}"
  printf '%-34s %5d s\n' "total" "$SECONDS"
}
trap report EXIT

step "deps" "$root/scripts/deps.sh"
step "build (release, warnings as errors)" bash -c "
  cmake -S '$root' -B '$build' -G Ninja -DCMAKE_BUILD_TYPE=Release -DFX_WERROR=ON >/dev/null
  cmake --build '$build' --parallel 2"

step "Windows DLL" env FX_WERROR=ON "$root/scripts/build-windows.sh"
# The DLL loads and draws in a Windows process (Wine on Xvfb, llvmpipe GL).
step "Windows DLL under Wine" "$root/scripts/check-windows-wine.sh"

step "AddressSanitizer + UBSan suite" "$root/scripts/test-sanitizers.sh"
step "ThreadSanitizer cross-thread tests" "$root/scripts/test-thread-sanitizer.sh"
step "fuzzers" "$root/scripts/test-fuzz.sh"

step "ctest (soak and valgrind included)" bash -c "cd '$build' && ctest --output-on-failure --timeout 900"
