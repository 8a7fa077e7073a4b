#!/usr/bin/env bash
# Prints the 44 fmi2 export names, one a line, from the list the build uses
# (VRX_FMI2_EXPORTS in cmake/VrxUnits.cmake).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
sed -n '/^set(VRX_FMI2_EXPORTS$/,/)/p' "$here/cmake/VrxUnits.cmake" | tr -s ' ()' '\n\n\n' |
    grep '^fmi2'
