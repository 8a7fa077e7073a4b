#!/usr/bin/env bash
# Checks an FMU archive as a machine without the project's packages would
# load it: unpacked into a scratch folder, every shared library in
# binaries/linux64 must find each of its dependencies either inside the
# archive or among the system's C and C++ runtime libraries.
#
# Each Windows platform named after the scratch folder (win64, win32) must
# hold the unit's DLL, checked as a Windows host would see it
# (tools/windows/check_dll.sh); the archive has one model description for all.
#
#   usage: check_fmu.sh <archive.fmu> <scratch dir> [win64] [win32]
set -euo pipefail
fmu="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; scratch="$2"
shift 2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$scratch" && "${CMAKE:-cmake}" -E tar xf "$fmu")
bin="$(cd "$scratch/binaries/linux64" && pwd -P)"
for required in "$scratch/modelDescription.xml" "$scratch/resources"; do
    [ -e "$required" ] || { echo "$fmu: $(basename "$required") missing"; exit 1; }
done

bad=0
for lib in "$bin"/*.so*; do
    while read -r soname arrow path _; do
        [ "$arrow" = "=>" ] || continue
        if [ "$path" = "not" ]; then
            echo "$(basename "$lib"): $soname not found"; bad=1; continue
        fi
        resolved="$(readlink -f "$path")"
        case "$resolved" in "$bin"/*) continue ;; esac
        if "$here/system_library.sh" "$soname"; then continue; fi
        echo "$(basename "$lib"): $soname resolves outside the archive, to $resolved"; bad=1
    done < <(env -u LD_LIBRARY_PATH ldd "$lib")
done
[ "$bad" -eq 0 ] && echo "$fmu: every dependency resolves inside the archive or to the system runtime"

unit="$(basename "$fmu" .fmu)"
for platform in "$@"; do
    case "$platform" in win64) arch=x86_64 ;; win32) arch=i686 ;; *) echo "unknown platform $platform"; exit 2 ;; esac
    dll="$scratch/binaries/$platform/$unit.dll"
    if [ ! -f "$dll" ]; then
        echo "$fmu: binaries/$platform/$unit.dll missing"; bad=1; continue
    fi
    "$here/../windows/check_dll.sh" "$dll" "$arch" || bad=1
done
exit "$bad"
