# Sourced by the sanitizer and fuzzing scripts: configures a Debug build
# directory whose every object and link carries the given sanitizer flags.
# -O1 keeps the engine's and the soak's thousands of runs within minutes;
# Debug keeps the assertions.
#
#   configure_sanitized_build BUILD_DIR "SANITIZER FLAGS" [extra cmake arguments]
#   (compile-only flags, e.g. -fsanitize=fuzzer-no-link, go in FX_EXTRA_CFLAGS)
configure_sanitized_build() {
  local build=$1 sanitize=$2
  shift 2
  local cflags="-O1 ${FX_EXTRA_CFLAGS:+$FX_EXTRA_CFLAGS }$sanitize"
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS="$cflags" \
    -DCMAKE_CXX_FLAGS="$cflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
    -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
    -DCMAKE_MODULE_LINKER_FLAGS="$sanitize" \
    "$@" >/dev/null
}
