#!/usr/bin/env bash
# Builds the Linux library and prints, from one run, what its calls cost: each
# export against the JNI sequence it stands for (without and with
# cacheMethods=1), ten slots on ten threads against one, the replay of the
# sample expert against the same replay in plain Java, reading ticks against
# a floor parser, and korvane-replay's memory. A few minutes; not a test.
#   scripts/benchmark.sh [--brief] [--ticks=N]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target korvane_benchmark korvane_replay_benchmark >/dev/null
bridge=()
replay=()
for argument in "$@"; do
  case $argument in
    --brief) bridge+=(--brief); replay+=(--brief) ;;
    --ticks=*) replay+=("$argument") ;;
    *) echo "usage: $0 [--brief] [--ticks=N]" >&2; exit 2 ;;
  esac
done
build/bench/korvane_benchmark "${bridge[@]}"
echo
build/tools/replay/korvane_replay_benchmark "${replay[@]}"
