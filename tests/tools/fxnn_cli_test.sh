#!/usr/bin/env bash
# fxnn's command line: each case gives the arguments, the exit code and a
# piece of text that standard output or standard error must contain.
#
#   tests/tools/fxnn_cli_test.sh FXNN PICTURE
set -uo pipefail
fxnn=$1
picture=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# arguments; exit code; expected text
cases=(
  ";2;usage: fxnn mask square|wide"
  "--help;0;fxnn info square|wide|face"
  "mask --help;0;usage: fxnn mask square|wide --in PICTURE"
  "face --help;0;usage: fxnn face --in PICTURE"
  "info -h;0;usage: fxnn info square|wide|face"
  "cube;2;fxnn: unknown command 'cube' (mask, face or info)"
  "--in x;2;fxnn: unknown command '--in' (mask, face or info)"
  "mask;2;fxnn: mask needs a model: square or wide"
  "mask cube --in $picture;2;fxnn: unknown segmentation model 'cube' (square or wide)"
  "mask square --in;2;fxnn: --in needs a value"
  "mask square --in $picture --bench;2;fxnn: --bench needs a value"
  "mask square --in $picture --bench 0;2;fxnn: --bench takes a run count from 1 to 100000, not '0'"
  "mask square --in $picture --bench 3x;2;fxnn: --bench takes a run count from 1 to 100000, not '3x'"
  "mask square --in $picture --kernels mmx;2;fxnn: unknown kernel variant 'mmx' (scalar, sse2, avx2 or avx512)"
  "mask square --in $picture --colour red;2;fxnn: unknown option '--colour'"
  "mask square extra --in $picture;2;fxnn: unknown option 'extra'"
  "mask square;2;fxnn: mask needs --in PICTURE"
  "mask square --in $picture;2;fxnn: mask needs --out MASK.png (or --bench N or --dump FILE)"
  "face --in $picture --out $out/x.png;2;fxnn: face writes no file: drop --out"
  "mask wide --in $out/missing.png --out $out/m.png;1;fxnn: cannot read picture"
  "info;2;fxnn: info needs a model: square, wide or face"
  "info face;0;arena / bound"
  "info square --bench 3;2;fxnn: unknown option '--bench'"
  "mask square --in $picture --bench 2 --bench 1 --kernels scalar;0;1 runs (scalar kernels"
  "mask wide --in $picture --out $out/m.png;0;written to $out/m.png"
  "face --in $picture;0;at anchor"
)

status=0
for c in "${cases[@]}"; do
  IFS=';' read -r args code text <<<"$c"
  # shellcheck disable=SC2086
  got=$("$fxnn" $args 2>&1)
  got_code=$?
  if [ "$got_code" != "$code" ] || [[ "$got" != *"$text"* ]]; then
    echo "fxnn $args: exit $got_code (want $code), output:"
    echo "$got" | sed 's/^/  /'
    echo "  wanted: $text"
    status=1
  fi
done
exit "$status"
