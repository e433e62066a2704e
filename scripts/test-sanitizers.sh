#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# in its own build directory (build/asan) and runs every ctest test there: the
# engine's, the GL utilities', the framework's, the host library's and the
# plugins' (loaded through the host library, drawing with real GL on Mesa's
# software rasteriser), the soak included. Any sanitizer report fails the run.
# LeakSanitizer checks every test process at exit; leaks inside the GL driver
# itself are suppressed by library name (scripts/sanitizers/lsan.supp), never
# ours. Needs what scripts/deps.sh installs.
#
#   scripts/test-sanitizers.sh [extra ctest arguments, e.g. -R Soak]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/asan"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

source "$root/scripts/sanitizers/configure.sh"
configure_sanitized_build "$build" "$sanitize" -DFX_BUILD_TESTS=ON
ninja -C "$build" -j2

# intercept_tls_get_addr=0: GCC 12's runtime takes a dynamic TLS block whose
# address happens to sit 16 bytes into a page for one with the header of a
# glibc older than 2.25 and reads a bogus range from before it; the leak
# check's tracer then crashes scanning it, after the test has passed (at
# random, as heap placement goes). Without the interceptor the leak check
# does not scan dynamic TLS blocks; ours hold no heap pointers.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# LeakSanitizer stops every thread of a test process to scan it at exit; the
# software rasteriser's own threads, still being torn down then, now and then
# crash its tracer (a passed test then fails). Drawing on the calling thread
# leaves none.
export LP_NUM_THREADS=0

cd "$build"
ctest --output-on-failure --timeout 900 -j2 "$@"
