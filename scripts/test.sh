#!/usr/bin/env bash
# Builds the Linux library and runs its tests against the real JVM, then
# cross-builds korvane.dll and runs its checks under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
scripts/fuzz.sh 30

tests/wine/run-wine-tests.sh
