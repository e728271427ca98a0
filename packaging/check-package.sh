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
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip=$build/korvane-$version.zip
[[ -n $version && -f $zip ]] || { echo "FAIL package: no korvane-<version>.zip in $build" >&2; exit 1; }
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$zip" INSTALL.txt)
if ! head -1 "$unpacked/INSTALL.txt" | grep -qx "korvane $version: experts in Java for MetaTrader 4"; then
  echo "FAIL package: INSTALL.txt doesn't name version $version" >&2
  exit 1
fi
if ! diff -u "$root/packaging/contents.txt" \
  <(cmake -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort); then
  echo "FAIL package: $zip differs from packaging/contents.txt" >&2
  exit 1
fi
echo "PASS package: $zip"
