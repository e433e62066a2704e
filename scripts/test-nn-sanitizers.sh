#!/usr/bin/env bash
# Builds the inference engine's tests and the subject analysis tests (which
# run the engine on real pictures) with AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build directory (build/asan-nn) and
# runs them. Any sanitizer report fails the run. Needs what scripts/deps.sh
# installs.
#
#   scripts/test-nn-sanitizers.sh [extra gtest arguments]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/asan-nn"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DFX_BUILD_TESTS=ON \
  -DCMAKE_C_FLAGS="$sanitize" \
  -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
  -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" >/dev/null

# The engine's own tests, the built-in model tests and the subject analysis
# tests.
targets=(nn_tests fx_models_test fx_subject_tests fx_subject_allocation_tests)
ninja -C "$build" -j2 "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
for t in "${targets[@]}"; do
  binary="$(find "$build/tests" -type f -name "$t" -perm -u+x | head -n 1)"
  echo "== $t (address, undefined)"
  "$binary" "$@" || status=1
done
exit "$status"
