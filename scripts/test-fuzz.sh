#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer over the whole tree (build/fuzz) and runs each
# for a fixed number of executions from its seeds (fuzz/corpus/<target>).
# New inputs go to build/fuzz/work/<target>, crashes to build/fuzz/findings/;
# any crash, sanitizer report or failed check fails the run. Needs what
# scripts/deps.sh installs.
#
#   scripts/test-fuzz.sh [runs per target]     (default: the numbers below)
#
# A finding becomes a regression test of the suite and its input a seed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"

# Executions per target: each takes a minute or less on two cores. Every
# plugin fuzzer (fx_fuzz_plug_main_<plugin>, one fx_add_plugin_fuzzer line in
# fuzz/CMakeLists.txt) runs with the plugMain seeds.
plug_main_runs=1500
network_runs=6000
# Plugins whose instances start analysis workers (threads, networks loaded
# under the sanitizers) run about four scripts a second instead of fourteen.
declare -A plug_main_runs_of=([fx_fuzz_plug_main_person_key]=300)
runs_override="${1:-}"

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
source "$root/scripts/sanitizers/configure.sh"
CC=clang CXX=clang++ FX_EXTRA_CFLAGS=-fsanitize=fuzzer-no-link \
  configure_sanitized_build "$build" "$sanitize" -DFX_BUILD_TESTS=OFF -DFX_BUILD_FUZZERS=ON

ninja -C "$build" -j2 fx_fuzzers

targets=()
for fuzzer in "$build"/fuzz/fx_fuzz_plug_main_*; do
  name="$(basename "$fuzzer")"
  targets+=("$name plug_main ${plug_main_runs_of[$name]:-$plug_main_runs}")
done
targets+=("fx_fuzz_network network $network_runs")

# intercept_tls_get_addr=0 keeps the leak check's tracer from crashing on a
# misread dynamic TLS block (GCC 12's runtime; see scripts/test-sanitizers.sh).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LP_NUM_THREADS=0  # llvmpipe draws on the fuzzer's thread: steadier, and nothing uninstrumented races

mkdir -p "$build/findings"
status=0
for t in "${targets[@]}"; do
  read -r name seeds runs <<<"$t"
  runs="${runs_override:-$runs}"
  work="$build/work/$name"
  mkdir -p "$work"
  echo "== $name: $runs executions from fuzz/corpus/$seeds"
  # New inputs go to the first folder only; the seeds in the tree stay as they are.
  "$build/fuzz/$name" -runs="$runs" -seed=1 -timeout=30 -rss_limit_mb=4096 \
    -artifact_prefix="$build/findings/$name-" -print_final_stats=1 \
    "$work" "$root/fuzz/corpus/$seeds" || status=1
done
exit "$status"
