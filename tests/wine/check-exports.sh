#!/usr/bin/env bash
# Checks korvane.dll's tables: it exports exactly the names of exports.list,
# undecorated, imports only DLLs that every Windows has (the compiler's
# runtime DLLs must be linked in, not needed beside it), and none of the calls
# that the library avoids.
#   check-exports.sh KORVANE_DLL EXPORTS_LIST
set -euo pipefail
dll=$1 list=$2
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
status=0

tables=$("$objdump" -p "$dll")

# The name pointer table: "[   0] addNewBar".
exported=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' \
  <<<"$tables" | sort)
wanted=$(grep -v '^[[:space:]]*$' "$list" | sort)
if [[ -n $exported && $exported == "$wanted" ]]; then
  echo "PASS exports: the $(wc -l <<<"$wanted") names of $(basename "$list"), undecorated"
else
  echo "FAIL exports: the export table differs from $(basename "$list") (< wanted, > exported):"
  diff <(echo "$wanted") <(echo "$exported") | grep '^[<>]' | sed 's/^/  /' || true
  status=1
fi

# Windows' own DLLs, which any terminal machine has.
system='^(kernel32|msvcrt|ntdll|user32|advapi32)\.dll$'
imported=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$tables")
foreign=$(grep -viE "$system" <<<"$imported" || true)
if [[ -n $imported && -z $foreign ]]; then
  echo "PASS imports: only system DLLs ($(echo $imported))"
else
  echo "FAIL imports: DLLs that Windows doesn't have: ${foreign:-none imported at all}"
  status=1
fi

# Calls the library must not make: the C runtime's time and stream calls,
# whose locks a killed thread may hold when a record is written at the
# process's end; the 8-bit path calls, which lose characters outside the
# ANSI code page (LoadLibraryA is the C runtime start-up's own, with a fixed
# name); and SetDllDirectory, which is the terminal's setting.
functions=$(awk '/^[[:space:]]*DLL Name:/ { inTable = 1; next }
  inTable && /^\t[0-9a-f]+\t/ { print $NF }' <<<"$tables")
avoided='^(_?localtime(32|64)?|_?ctime(32|64)?|fopen|SetDllDirectory[AW]|GetFullPathNameA|LoadLibraryExA|GetModuleFileNameA|CreateFileA|CreateMutexA)$'
used=$(grep -E "$avoided" <<<"$functions" || true)
if [[ -n $functions && -z $used ]]; then
  echo "PASS calls: no C-runtime time or stream opening, no 8-bit path calls, no SetDllDirectory"
else
  echo "FAIL calls: imports ${used:-no functions at all}" | tr '\n' ' '
  echo
  status=1
fi

if grep -q 'file format pei-i386' <<<"$("$objdump" -f "$dll")"; then
  echo "PASS format: a 32-bit x86 DLL"
else
  echo "FAIL format: not a 32-bit x86 DLL"
  status=1
fi
exit $status
