#!/usr/bin/env bash
# Checks a Windows unit as a Windows host would see it: the machine type of
# its architecture, exactly the 44 fmi2 exports with undecorated names (no
# leading underscore, no @N), and imports from KERNEL32.dll and msvcrt.dll only
# (compiler runtimes linked in).
#
#   usage: check_dll.sh <unit.dll> x86_64|i686
set -euo pipefail
dll="$1"; arch="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
case "$arch" in
    x86_64) machine="8664"; format="pei-x86-64" ;;
    i686) machine="14c"; format="pei-i386" ;;
    *) echo "check_dll.sh: unknown architecture $arch" >&2; exit 2 ;;
esac
objdump="$arch-w64-mingw32-objdump"
headers="$("$objdump" -p "$dll")"
bad=0

grep -q "file format $format" <<<"$headers" || { echo "$dll: not $format"; bad=1; }
# The COFF machine field: two bytes behind "PE\0\0", whose offset is at 0x3c.
pe=$(od -An -tu4 -j60 -N4 "$dll" | tr -d ' ')
have_machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$dll" | tr -d ' ')
[ "$((16#$have_machine))" -eq "$((16#$machine))" ] || { echo "$dll: machine $have_machine, not $machine"; bad=1; }

want="$(bash "$here/fmi2_exports.sh" | sort)"
# The export name table: lines "[ n] name" after "[Ordinal/Name Pointer] Table".
have="$(awk '/\[Ordinal\/Name Pointer\] Table|\[Name Pointer\/Ordinal\] Table/ { on = 1; next }
             on && /^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]+[^+]/ { print $NF; next }
             on && NF == 0 { on = 0 }' <<<"$headers" | sort)"
if [ "$have" != "$want" ]; then
    echo "$dll: exports differ from the 44 undecorated fmi2 functions:"
    diff <(echo "$want") <(echo "$have") || true
    bad=1
fi

imports="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | sort -u)"
if [ "$imports" != "$(printf 'KERNEL32.dll\nmsvcrt.dll')" ]; then
    echo "$dll: imports $(echo $imports), not only KERNEL32.dll and msvcrt.dll"
    bad=1
fi
[ "$bad" -eq 0 ] && echo "$dll: $format, 44 undecorated exports, imports $(echo $imports)"
exit "$bad"
