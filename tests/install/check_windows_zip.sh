#!/usr/bin/env bash
# Checks the Windows ZIP that cpack -G ZIP makes in the cross-build folder: one top folder with
# quobran-cli.exe (a 64-bit Windows program needing no DLL but the system's own), the README for
# Windows users, the licence and the news, with Windows line ends; nothing else.
#
#   check_windows_zip.sh ZIP
set -uo pipefail
zip=$1
failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

top=$(basename "$zip" .zip)
listed=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
expected=$(printf '%s\n' "$top/LICENSE.txt" "$top/NEWS.txt" "$top/README.txt" "$top/quobran-cli.exe" | sort)
check "the zip holds exactly $(echo $expected)" test "$listed" = "$expected"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
exe=$work/$top/quobran-cli.exe
check "quobran-cli.exe is a 64-bit Windows program" bash -c "file -b '$exe' | grep -q 'PE32+ executable (console) x86-64'"
# Everything it imports comes with Windows: no runtime, thread or zlib DLL has to lie beside it.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
echo "imports: $(echo $imports)"
system_dll='^(kernel32|advapi32|user32|shell32|ole32|msvcrt|ntdll|ws2_32|shlwapi|userenv|bcrypt|api-ms-win-.*)\.dll$'
check "quobran-cli.exe needs no DLL but Windows' own" bash -c "! grep -vE '$system_dll' <<<'$imports'"
check "the README speaks of the static link" grep -q 'linked statically' "$work/$top/README.txt"
check "the README has Windows line ends" bash -c "! grep -q \$'[^\\r]\$' '$work/$top/README.txt'"
[ "$failures" -eq 0 ]
