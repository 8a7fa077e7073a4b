"""The integration methods of the simulator kernel against SciPy: the
reference program integrator_bench runs a method on a problem of the
integrators' problem set (as the kernel's loop runs it: continuing after
warnings, restarting after events) and prints the final state; SciPy's Radau at
rtol 1e-12 gives the reference. The error must stay within a small multiple of
the requested tolerance, and shrink when the tolerance does."""
import math
import os
import subprocess

import numpy as np
import pytest
from scipy.integrate import solve_ivp

BENCH = os.path.join(os.environ.get("VRX_BUILD_DIR", ""), "integrator_bench")
pytestmark = pytest.mark.skipif(not os.path.isfile(BENCH),
                                reason="integrator_bench is not built in this build")

MU = 1000.0


def robertson(t, y):
    return [-0.04 * y[0] + 1e4 * y[1] * y[2],
            0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] ** 2,
            3e7 * y[1] ** 2]


def vanderpol(t, y):
    return [y[1], MU * (1 - y[0] ** 2) * y[1] - y[0]]


# problem: (right-hand side of the ODE or of the DAE's underlying ODE, y0, end)
REFERENCE = {
    "oscillator": (lambda t, y: [y[1], -y[0]], [0.0, 1.0], 10.0),
    "robertson": (robertson, [1.0, 0.0, 0.0], 40.0),
    "robertson_dae": (robertson, [1.0, 0.0, 0.0], 40.0),
    "vanderpol": (vanderpol, [2.0, 0.0], 3000.0),
    # y1' = y2 with y2 = cos t
    "dae_cos": (lambda t, y: [math.cos(t), -math.sin(t)], [0.0, 1.0], 10.0),
    "linear_root": (lambda t, y: [-1.0], [1.0], 1.0),
}

# (problem, roots, model Jacobian, error factor: error / tol allowed at tol 1e-6).
# Robertson's conservation law y1 + y2 + y3 = 1 cancels the difference
# quotients of y2 and y3 below 1e-9: the DAE form takes the model's Jacobian.
CASES = [
    ("oscillator", False, False, 20), ("oscillator", True, False, 20),
    ("robertson", False, False, 5), ("robertson_dae", False, True, 5),
    ("vanderpol", False, False, 200),
    ("dae_cos", False, False, 5),
    ("linear_root", False, False, 1), ("linear_root", True, False, 1),
]

_references = {}


def reference(problem):
    if problem not in _references:
        f, y0, tend = REFERENCE[problem]
        sol = solve_ivp(f, (0.0, tend), y0, method="Radau", rtol=1e-12, atol=1e-14)
        assert sol.success
        _references[problem] = sol.y[:, -1]
    return _references[problem]


def run(method, problem, tol, roots=False, jac=False):
    args = [BENCH, str(method), problem, repr(tol)] + (["--roots"] if roots else []) + (
        ["--jac"] if jac else [])
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    lines = dict(line.split(" ", 1) if " " in line else (line, "") for line in out.splitlines())
    return {
        "t": float(lines["t"]),
        "y": np.array([float(v) for v in lines["y"].split()]),
        "roots": [float(v) for v in lines["roots"].split()],
    }


def scaled_error(y, ref, tol):
    # the drivers' own measure: |error| against rtol*|y| + atol, with rtol = atol = tol
    return float(np.max(np.abs(y - ref) / (np.abs(ref) + 1.0)))


@pytest.mark.parametrize("problem,roots,jac,factor", CASES)
def test_dassl_against_radau(problem, roots, jac, factor):
    ref = reference(problem)
    coarse = run(8, problem, 1e-6, roots, jac)
    assert coarse["t"] == REFERENCE[problem][2]
    err = scaled_error(coarse["y"], ref, 1e-6)
    assert err <= factor * 1e-6, (problem, err)
    fine = run(8, problem, 1e-10, roots, jac)
    fine_err = scaled_error(fine["y"], ref, 1e-10)
    assert fine_err <= max(err / 100.0, 1e-13), (problem, err, fine_err)


def test_roots_against_exact_times():
    linear = run(8, "linear_root", 1e-8, roots=True)
    assert linear["roots"] and abs(linear["roots"][0] - 0.5) <= 2e-12
    osc = run(8, "oscillator", 1e-10, roots=True)
    assert len(osc["roots"]) == 3
    for k, t in enumerate(osc["roots"], start=1):
        assert abs(t - k * math.pi) <= 1e-7


@pytest.mark.parametrize("method,order", [(11, 1), (12, 2), (13, 3), (14, 4)])
def test_fixed_step_against_radau(method, order):
    ref = reference("oscillator")
    out = subprocess.run([BENCH, str(method), "oscillator", "0", "--step", "0.001"],
                         capture_output=True, text=True, check=True).stdout
    y = np.array([float(v) for v in out.splitlines()[1].split()[1:]])
    # global error of order p at h = 1e-3 over ten time units
    assert np.max(np.abs(y - ref)) <= 10.0 * 10 ** (-3 * order) + 1e-11
