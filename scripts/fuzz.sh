#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (ASan + UBSan) and runs
# each for SECONDS (default 60), starting from the seeds in fuzz/corpus/.
#
#   scripts/fuzz.sh [SECONDS]
#
# What a run adds to the corpus stays in a temporary copy; an input that
# fails is kept in build-fuzz/ and the script exits non-zero.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=$root/build-fuzz

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
for target in text properties replay history dukascopy; do
  cp -r "$root/fuzz/corpus/$target" "$work/$target"
  echo "== $target fuzzer, ${seconds}s"
  if ASAN_OPTIONS=detect_leaks=1 "$build/${target}_fuzzer" -max_total_time="$seconds" \
    -artifact_prefix="$build/$target-" -print_final_stats=1 "$work/$target" >"$work/$target.log" 2>&1; then
    grep -E "^(Done|stat::number_of_executed_units)" "$work/$target.log" || true
  else
    tail -n 40 "$work/$target.log"
    failed+=("$target")
  fi
done
if ((${#failed[@]} > 0)); then
  echo "fuzz: failed: ${failed[*]} (inputs in $build)"
  exit 1
fi
echo "fuzz: no failure"
