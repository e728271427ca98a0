#!/usr/bin/env bash
# Cross-builds the product, build-win32/korvane.dll, for the 32-bit terminal.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset win32 -DCMAKE_BUILD_TYPE=Release
cmake --build --preset win32 -j "$(nproc)" --target korvane
echo "built $(pwd)/build-win32/korvane.dll"
