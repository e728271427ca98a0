#!/usr/bin/env bash
# The Windows product's checks: cross-builds korvane.dll and the test programs
# with MinGW-w64, checks the DLL's export and import tables, and runs each
# terminal_host scenario in a process of its own under Wine, in a Wine prefix
# made for this run, served by one wineserver, and removed after it. Headless:
# no display needed.
#
#   tests/wine/run-wine-tests.sh [BUILD_FOLDER]      (default: build-win32)
#
# Needs cmake, g++-mingw-w64-i686 (its -posix compilers), wine and wine32.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath -m "${1:-$root/build-win32}")
results=()

record() { # NAME STATUS
  results+=("$2 $1")
}

finish() {
  local passed=0 failed=0 skipped=0 line
  echo
  echo "Windows checks:"
  for line in "${results[@]}"; do
    echo "  $line"
    if [[ $line == PASS* ]]; then
      ((passed++))
    elif [[ $line == SKIP* ]]; then
      ((skipped++))
    else
      ((failed++))
    fi
  done
  echo "$passed passed, $failed failed$( ((skipped == 0)) || echo ", $skipped skipped")"
  exit $((failed > 0))
}

echo "== Cross-building into $build"
# The win32 preset of CMakePresets.json, in BUILD_FOLDER.
if ! cmake -S "$root" --preset win32 -B "$build" >/dev/null \
  || ! cmake --build "$build" --parallel "$(nproc)"; then
  record build FAIL
  finish
fi
record build PASS

echo "== Export and import tables"
while read -r status name rest; do
  echo "$status $name $rest"
  record "${name%:}" "$status"
done < <("$root/tests/wine/check-exports.sh" "$build/korvane.dll" "$build/exports.list")

echo "== Wine"
# wine32 runs the DLL in a 32-bit process, which needs a kernel that runs
# 32-bit x86 programs. Some virtual machines' kernels run none ("Exec format
# error"), and Wine doesn't run under qemu-i386's user-mode emulation either
# (it can't map its shared user data). There the scenarios can't run: say so
# loudly, and keep the checks above, which need no Wine, as the result.
if [ -e /lib/ld-linux.so.2 ] && ! /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
  echo "SKIP Wine scenarios: this machine's kernel runs no 32-bit x86 programs" \
    "($(/lib/ld-linux.so.2 --version 2>&1 | head -n 1))"
  record "wine: this kernel runs no 32-bit x86 programs" SKIP
  finish
fi
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# One wineserver for the whole run. Debian's wineserver runs with "-p0": it
# closes its socket as soon as the prefix's last program has ended. The next
# scenario's host, started the moment the previous one ended, then either
# waits seconds for that server to go and starts one of its own, or, when it
# connected just before the socket was closed (a busy machine makes that
# moment longer), has its connection reset and ends before it runs, with
# "wine client error:0: recvmsg: Connection reset by peer" and exit status 1.
# A server that persists until the cleanup never closes its socket during the
# run; the last "-p" given wins over Debian's "-p0".
if ! mkdir "$WINEPREFIX" || ! wineserver -p; then
  record wineserver FAIL
  finish
fi

windowsPath() { echo "Z:${1//\//\\}"; }
host=$build/tests/wine/terminal_host.exe
korvane=$(windowsPath "$build/korvane.dll")
doubles=$(windowsPath "$build/tests/wine/doubles")

# The prefix is made once, which takes a few seconds; the scenarios reuse it.
if ! wineboot -i >"$work/wineboot.log" 2>&1; then
  cat "$work/wineboot.log"
  record wine-prefix FAIL
  finish
fi

scenarios=$(wine "$host" list | tr -d '\r')
[[ -n $scenarios ]] || record "scenario list" FAIL
# The longest scenario, 10,100 loads of the library, can take most of a
# minute on a busy machine: the limit leaves room for one several times slower,
# and a scenario that reaches it is said to have timed out.
limit=600
for scenario in $scenarios; do
  started=$SECONDS
  timeout --kill-after=30 "$limit" wine "$host" "$scenario" "$korvane" "$doubles" 2>&1 | tr -d '\r' >"$work/out"
  status=${PIPESTATUS[0]}
  took=$((SECONDS - started))
  if ((status == 0)) && grep -qx "PASS $scenario" "$work/out"; then
    echo "PASS $scenario (${took} s)"
    record "$scenario" PASS
  elif ((status == 124 || status == 137)); then
    cat "$work/out"
    echo "FAIL $scenario (timed out after $limit s)"
    record "$scenario" "FAIL (timed out after $limit s)"
  else
    cat "$work/out"
    echo "FAIL $scenario (exit status $status)"
    record "$scenario" FAIL
  fi
done
finish
