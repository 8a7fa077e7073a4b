#!/usr/bin/env bash
# Benchmarks kalmo over the same horizon and at the same operating point twice:
# the unit's own co-simulation (cosim_bench, through the test host) and FMPy
# driving the archive in Model Exchange with its CVode. Prints both; times
# nothing else and checks nothing.
#
#   usage: kalmo_bench.sh <build dir> [stop time = 1000] [python = python3]
set -euo pipefail
build="$(cd "$1" && pwd)"; stop="${2:-1000}"; python="${3:-python3}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
guid='{6aaa598d-7dd8-48e5-a617-a5da771ad64f}'
# Sea level at Mach 0.4, ambient 288.15 K and 101300 Pa, loop ports at 1 bar
# and enthalpy 0, lowest supply temperature of the cooling air 263.15 K.
inputs=(0=0 1=0.4 2=288.15 3=101300 4=100000 9=100000 14=263.15)
names=(Alt=0 Mach=0.4 Tamb=288.15 Pamb=101300 'U[4]=100000' 'U[9]=100000' 'U[14]=263.15')
echo "== co-simulation in the unit (communication step 1 s)"
"$build/cosim_bench" "$build/units/kalmo.so" "$guid" "$stop" 1 "${inputs[@]}" || true
echo
echo "== FMPy, Model Exchange (output interval 1 s)"
"$python" "$here/fmpy_me_bench.py" "$build/fmu/kalmo.fmu" "$stop" 1 1e-6 "${names[@]}" || true
