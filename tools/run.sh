#!/usr/bin/env bash
# Sets up, builds the units and their FMU archives, and runs the main job:
# the tresk unit driven by an input table whose signal crosses the rounding
# thresholds, with the result written as CSV.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/setup.sh
jobs="${VRX_JOBS:-$(nproc)}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

sim=build/tools/simulate/simulate
result="$root/build/tresk_result.csv"
args=(build/fmu/tresk --input tools/simulate/examples/tresk_input.csv --stop 8 --step 0.5 --output "$result")
# Co-simulation first; model exchange while co-simulation stepping is not available.
"$sim" "${args[@]}" --interface cs 2>/dev/null || "$sim" "${args[@]}" --interface me
cat "$result"
echo "FMU archives: $root/build/fmu/*.fmu"
echo "Result file:  $result"
