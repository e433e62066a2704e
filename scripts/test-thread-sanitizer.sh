#!/usr/bin/env bash
# Runs every cross-thread test under ThreadSanitizer: builds the test binaries
# listed below with -fsanitize=thread in their own build directory
# (build/tsan) and runs each with its filter. Any data race or lock-order
# report fails the run. Needs what scripts/deps.sh installs.
#
#   scripts/test-thread-sanitizer.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/tsan"

# One line per test binary: the ctest target and a gtest filter of its
# cross-thread tests.
suites=(
  "fx_log_tests                *"                                   # the log channel
  "fx_plugin_core_tests        LogDeliveryTest.*:ClockOrigin.*"     # delivery to the host; clock origin
  "fx_host_tests               LogCollectorTest.*"                  # the host library's log collector
  "fx_subject_exchange_tests   *"                                   # the exchange between the threads
  "fx_subject_worker_tests     *"                                   # the analysis worker and its exchange
  "fx_subject_gl_tests         *"                                   # the GL thread against its worker
  "fx_person_key_tests         *"                                   # the key's worker through plugMain
  "fx_person_key_first_key_test *"                                  # workers started at GL initialisation, paced frames
)

sanitize="-fsanitize=thread -fno-omit-frame-pointer"
source "$root/scripts/sanitizers/configure.sh"
configure_sanitized_build "$build" "$sanitize" -DFX_BUILD_TESTS=ON

targets=()
for suite in "${suites[@]}"; do
  read -r target _ <<<"$suite"
  targets+=("$target")
done
ninja -C "$build" -j2 "${targets[@]}"

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/sanitizers/tsan.supp"
# The software rasteriser draws on the calling thread: its own workers are
# not instrumented and would only add noise.
export LP_NUM_THREADS=0

status=0
for suite in "${suites[@]}"; do
  read -r target filter <<<"$suite"
  binary="$(find "$build/tests" -type f -name "$target" -perm -u+x | head -n 1)"
  echo "== $target ($filter) under ThreadSanitizer"
  "$binary" --gtest_filter="$filter" || status=1
done
exit "$status"
