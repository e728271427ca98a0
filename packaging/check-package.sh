#!/usr/bin/env bash
# Cross-builds the release DLL and the release package, and checks that the
# package holds exactly the files of packaging/contents.txt.
#
#   packaging/check-package.sh [BUILD_FOLDER]      (default: build-package)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build-package}")

cmake -S "$root" --preset package -B "$build" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target package >/dev/null
zip=$build/korvane.zip
if ! diff -u "$root/packaging/contents.txt" \
  <(cmake -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort); then
  echo "FAIL package: $zip differs from packaging/contents.txt" >&2
  exit 1
fi
echo "PASS package: $zip"
