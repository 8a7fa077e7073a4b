#!/usr/bin/env bash
# Packs a unit into an FMU archive that runs on a machine without the
# project's Debian packages:
#   modelDescription.xml, binaries/linux64/<unit>.so, resources/
# and, beside the unit, every shared library it needs beyond the system's C
# and C++ runtime (found with ldd), each with an $ORIGIN run path so that the
# libraries find one another inside the archive.
#
# A Windows unit's DLLs, given as win64=<dll> or win32=<dll>, go into
# binaries/win64 and binaries/win32 beside it; they carry their compiler
# runtimes and need nothing else.
#
#   usage: package.sh <unit.so> <modelDescription.xml> <resources dir or -> <staging dir> <out.fmu>
#                     [win64=<unit.dll>] [win32=<unit.dll>]
set -euo pipefail
unit="$1"; description="$2"; resources="$3"; staging="$4"; out="$5"
shift 5
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
name="$(basename "$unit")"

rm -rf "$staging"
mkdir -p "$staging/binaries/linux64" "$staging/resources"
cp "$description" "$staging/modelDescription.xml"
cp "$unit" "$staging/binaries/linux64/$name"
if [ "$resources" != "-" ] && [ -d "$resources" ]; then
    cp -R "$resources/." "$staging/resources/"
fi

# ldd lists the whole closure of the unit's dependencies, so one pass finds
# the libraries of the libraries as well.
while read -r soname path; do
    if "$here/system_library.sh" "$soname"; then continue; fi
    if [ -z "$path" ] || [ ! -e "$path" ]; then
        echo "package.sh: $name needs $soname, which is not found" >&2
        exit 1
    fi
    cp -L "$path" "$staging/binaries/linux64/$soname"
    chmod u+w "$staging/binaries/linux64/$soname"
    patchelf --set-rpath '$ORIGIN' "$staging/binaries/linux64/$soname"
done < <(ldd "$unit" | awk '$2 == "=>" { print $1, ($3 == "not" ? "" : $3) }')
patchelf --set-rpath '$ORIGIN' "$staging/binaries/linux64/$name"
for windows in "$@"; do
    platform="${windows%%=*}"; dll="${windows#*=}"
    case "$platform" in win64|win32) ;; *) echo "package.sh: unknown platform in $windows" >&2; exit 1 ;; esac
    mkdir -p "$staging/binaries/$platform"
    cp "$dll" "$staging/binaries/$platform/"
done

rm -f "$out"
out_abs="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
(cd "$staging" && "${CMAKE:-cmake}" -E tar cf "$out_abs" --format=zip modelDescription.xml binaries resources)
