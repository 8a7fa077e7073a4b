#!/usr/bin/env bash
# Runs a Windows program of the x86_64 build under wine64 in the build tree's
# own prefix (made by prefix.sh), in the environment of env.sh. Absolute
# Linux paths among the arguments (of files or folders that exist or that
# would be made in an existing folder), and the values of VRX_WIN_*_DIR
# variables given as NAME=/path before the program, become Windows paths.
#
#   usage: wine.sh <prefix> [VRX_WIN_..._DIR=/path ...] <program.exe> [args ...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/env.sh" "$1"
shift

windows_path() { winepath -w "$1" 2>/dev/null; }
while [[ "${1:-}" == VRX_WIN_*=* ]]; do
    name="${1%%=*}"; value="${1#*=}"
    mkdir -p "$value"
    export "$name=$(windows_path "$value")"
    shift
done
program="$1"; shift
args=()
for a in "$@"; do
    if [[ "$a" == /* ]] && [ -e "$(dirname "$a")" ]; then args+=("$(windows_path "$a")"); else args+=("$a"); fi
done
exec "$wine" "$program" "${args[@]}"
