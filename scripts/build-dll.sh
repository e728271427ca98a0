#!/usr/bin/env bash
# Cross-builds the product, build-win32/korvane.dll, for the 32-bit terminal.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build-win32 -j "$(nproc)" --target korvane
echo "built $(pwd)/build-win32/korvane.dll"
