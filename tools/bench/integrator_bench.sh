#!/usr/bin/env bash
# Benchmarks the simulator kernel's integration methods on the integrators'
# problem set, then SciPy's methods on the same problems in the same run.
# Prints steps, right-hand-side/residual, Jacobian and crossing evaluations and
# wall time; times nothing else and checks nothing.
#
#   usage: integrator_bench.sh <build dir> [python = python3]
set -euo pipefail
build="$(cd "$1" && pwd)"; python="${2:-python3}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
echo "== kernel integrators (tolerance 1e-6, fixed step 1e-3)"
"$build/integrator_bench" || true
echo
echo "== SciPy solve_ivp (rtol = atol = 1e-6)"
"$python" "$here/scipy_ivp_bench.py" || true
