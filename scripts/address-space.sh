#!/usr/bin/env bash
# Measures, with Debian's i386 JVMs (scripts/setup.sh unpacks them), how much
# of a 32-bit terminal's address space the JVM takes at each -Xmx, with the
# library's own options: the tables of the README's advice on -Xmx. Builds
# the 32-bit build (preset linux32) first. Not a test.
#
#   scripts/address-space.sh [XMX...]        (default: 256m 512m 1024m 1400m)
set -euo pipefail
cd "$(dirname "$0")/.."

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(256m 512m 1024m 1400m)

cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$(nproc)" --target korvane_address_space >/dev/null
jdk=$(sed -n 's/^KORVANE_I386_JDK:PATH=//p' build32/CMakeCache.txt)
# The build's own emulator where the kernel runs no 32-bit programs.
run=()
/lib/ld-linux.so.2 --version >/dev/null 2>&1 || run=(qemu-i386)

for vm in client server; do
  echo
  echo "The $vm VM, in the whole 4 GB of a 32-bit process (64-bit kernel; 64-bit Windows, large-address-aware):"
  "${run[@]}" build32/tests/korvane_address_space "$jdk/lib/$vm/libjvm.so" "${sizes[@]}"
  echo
  echo "The $vm VM, in a process cut down to 2 GB (a 32-bit Windows terminal):"
  "${run[@]}" build32/tests/korvane_address_space --below=2048 "$jdk/lib/$vm/libjvm.so" "${sizes[@]}"
done
