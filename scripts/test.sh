#!/usr/bin/env bash
# Builds the Linux library and runs its tests against the real JVM of every
# JDK on the machine, and built for 32 bits against the i386 JDK's two VMs,
# runs them again built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then cross-builds korvane.dll and runs its
# checks under Wine. Every part runs; the script fails if any part did.
# --quick, the inner loop: the Linux build and its suite against the build's
# own JDK only.
set -uo pipefail
cd "$(dirname "$0")/.."

quick=false
case "${1:-}" in
"") ;;
--quick) quick=true ;;
*)
  echo "usage: scripts/test.sh [--quick]" >&2
  exit 2
  ;;
esac

jobs=$(nproc)
failed=()

step() { # NAME COMMAND...
  local name=$1
  shift
  echo
  echo "== $name"
  "$@" || failed+=("$name")
}

# The builds are CMakePresets.json's: build, build32, build-asan, build-win32.
cmake --preset linux || exit 1
cmake --build --preset linux -j "$jobs" || exit 1

# The JDK the build was made with, then every other one with a server JVM
# under /usr/lib/jvm, each once however many names it has there.
jvms=()
addJvm() {
  local real
  real=$(realpath -e "$1" 2>/dev/null) || return 0
  [[ " ${jvms[*]} " == *" $real "* ]] || jvms+=("$real")
}
addJvm "$(sed -n 's/^JAVA_JVM_LIBRARY:FILEPATH=//p' build/CMakeCache.txt)"
if ! $quick; then
  for candidate in /usr/lib/jvm/*/lib/server/libjvm.so; do
    addJvm "$candidate"
  done
fi

for jvm in "${jvms[@]}"; do
  home=${jvm%/lib/server/libjvm.so}
  version=$(sed -n 's/^JAVA_VERSION="\(.*\)"$/\1/p' "$home/release" 2>/dev/null)
  KORVANE_TEST_JVM=$jvm step "Linux suite against $(basename "$home") (Java ${version:-unknown}, $jvm)" \
    ctest --preset linux -j "$jobs"
done

if $quick; then
  echo
  if [ ${#failed[@]} -gt 0 ]; then
    printf 'FAILED: %s\n' "${failed[@]}"
    exit 1
  fi
  echo "The quick part passed: the Linux suite against the build's JDK. scripts/test.sh runs everything."
  exit 0
fi

# The library at the terminal's pointer size: the 32-bit build against
# Debian's i386 JDK (scripts/setup.sh unpacks it), its client VM (what 32-bit
# Windows JREs start by default) and its server VM. On a kernel that runs no
# 32-bit programs the build runs its tests under qemu-i386, whose delivery of
# signals into compiled Java code trips HotSpot itself in a few tests of a
# run (a guarantee about compiled frames, a crash walking them), a different
# few each time: a test that fails there gets two more runs. The suites' second run with the method
# cache, which doesn't depend on the JVM, runs against the client VM only.
suite32() { # VM [CTEST OPTIONS...]
  local jvm
  jvm=$(sed -n 's/^KORVANE_I386_JDK:PATH=//p' build32/CMakeCache.txt)/lib/$1/libjvm.so
  shift
  local again=()
  /lib/ld-linux.so.2 --version >/dev/null 2>&1 || again=(--repeat until-pass:3)
  KORVANE_TEST_JVM=$jvm ctest --preset linux32 -j "$jobs" "${again[@]}" "$@"
}
if cmake --preset linux32 >/dev/null && cmake --build --preset linux32 -j "$jobs"; then
  step "Linux suite, 32-bit, against the i386 JDK's client VM" suite32 client
  step "Linux suite, 32-bit, against the i386 JDK's server VM" suite32 server \
    -E '\.cachingMethods$'
else
  failed+=("32-bit build")
fi

# The JVM keeps its own signal handlers and threads' stacks, and leaks by
# design at exit; the test program links the sanitizers' runtime itself.
# Every report ends the process that made it, which fails its test: the asan
# test preset sets ASAN_OPTIONS and UBSAN_OPTIONS so.
sanitizerSuite() {
  cmake --preset asan && cmake --build --preset asan -j "$jobs" && ctest --preset asan -j "$jobs"
}
step "Linux suite with AddressSanitizer and UndefinedBehaviorSanitizer" sanitizerSuite

step "Fuzzing the properties reader, the text conversions and the replay's reading" scripts/fuzz.sh 30

step "A sweep and a walk-forward on a one-node Slurm cluster" scripts/slurm-sweep-check.sh build

step "Windows checks under Wine" tests/wine/run-wine-tests.sh
step "Release package" packaging/check-package.sh

echo
if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "All parts passed: the Linux suite against ${#jvms[@]} JDK(s) and the i386 JDK's two VMs, the sanitizer build, the fuzzers, the Slurm sweep, the Windows checks, the release package."
