#!/usr/bin/env bash
# The soak on a busy machine: runs fx_soak RUNS times in a row (default 10)
# with two CPU-bound processes beside it, each run with another seed, a third
# of the runs with Mesa's shader cache as it is, a third with a cold cache (an
# empty cache folder of its own) and a third with the cache disabled. Prints
# each run's closing line (heap after warm-up and peak, ours among them) and
# stops at the first failure.
#
#   tools/soak_busy.sh [RUNS] [BUILD]    BUILD defaults to build/ci
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
build=${2:-$root/build/ci}
soak="$build/tests/soak/fx_soak"
[ -x "$soak" ] || { echo "soak_busy: no $soak (build first)" >&2; exit 2; }

burners=()
stop_burners() { kill "${burners[@]}" 2>/dev/null || true; }
trap stop_burners EXIT
for _ in 1 2; do
  (while :; do :; done) &
  burners+=($!)
done

scratch=$(mktemp -d)
trap 'stop_burners; rm -rf "$scratch"' EXIT
for ((run = 1; run <= runs; run++)); do
  cache=()
  case $((run % 3)) in
    1) label="shader cache as is" ;;
    2) label="cold shader cache"; cache=(MESA_SHADER_CACHE_DIR="$scratch/cache-$run") ;;
    0) label="shader cache disabled"; cache=(MESA_SHADER_CACHE_DISABLE=true) ;;
  esac
  start=$SECONDS
  if ! line=$(env "${cache[@]}" "$soak" --seed "$run" --quiet 2>&1 | tail -n 3); then
    echo "run $run ($label, seed $run): FAILED"
    echo "$line"
    exit 1
  fi
  echo "run $run ($label, seed $run, $((SECONDS - start)) s): ${line##*$'\n'}"
done
