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
from scipy.integrate import RK45, solve_ivp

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


ARENSTORF_MU = 0.012277471


def arenstorf(t, y):
    mu, mup = ARENSTORF_MU, 1.0 - ARENSTORF_MU
    d1 = ((y[0] + mu) ** 2 + y[1] ** 2) ** 1.5
    d2 = ((y[0] - mup) ** 2 + y[1] ** 2) ** 1.5
    return [y[2], y[3], y[0] + 2 * y[3] - mup * (y[0] + mu) / d1 - mu * (y[0] - mup) / d2,
            y[1] - 2 * y[2] - mup * y[1] / d1 - mu * y[1] / d2]


# problem: (right-hand side of the ODE or of the DAE's underlying ODE, y0, end)
REFERENCE = {
    "oscillator": (lambda t, y: [y[1], -y[0]], [0.0, 1.0], 10.0),
    "robertson": (robertson, [1.0, 0.0, 0.0], 40.0),
    "robertson_dae": (robertson, [1.0, 0.0, 0.0], 40.0),
    "vanderpol": (vanderpol, [2.0, 0.0], 3000.0),
    # y1' = y2 with y2 = cos t
    "dae_cos": (lambda t, y: [math.cos(t), -math.sin(t)], [0.0, 1.0], 10.0),
    "linear_root": (lambda t, y: [-1.0], [1.0], 1.0),
    "arenstorf": (arenstorf, [0.994, 0.0, 0.0, -2.00158510637908252240537862224],
                  17.0652165601579625588917206249),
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
        "steps": int(lines["steps"]),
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


# ODASSL on square systems (no constraint rows): the DASSL accuracy.
@pytest.mark.parametrize("problem,roots,factor", [
    ("oscillator", False, 20), ("oscillator", True, 20), ("robertson", False, 5),
    ("dae_cos", False, 5), ("linear_root", True, 1)])
def test_odassl_against_radau(problem, roots, factor):
    ref = reference(problem)
    out = run(9, problem, 1e-6, roots)
    assert out["t"] == REFERENCE[problem][2]
    err = scaled_error(out["y"], ref, 1e-6)
    assert err <= factor * 1e-6, (problem, err)


# IDASSL with the corrector solved by the inline Newton solver, as an
# inline-integrated model solves it.
@pytest.mark.parametrize("problem,factor", [
    ("oscillator", 20), ("robertson_dae", 5), ("dae_cos", 5)])
def test_idassl_against_radau(problem, factor):
    ref = reference(problem)
    out = run(15, problem, 1e-6)
    assert out["t"] == REFERENCE[problem][2]
    err = scaled_error(out["y"], ref, 1e-6)
    assert err <= factor * 1e-6, (problem, err)


@pytest.mark.parametrize("problem,factor", [("oscillator", 20), ("linear_root", 1)])
def test_mexx_against_radau(problem, factor):
    ref = reference(problem)
    out = run(10, problem, 1e-6)
    assert out["t"] == REFERENCE[problem][2]
    err = scaled_error(out["y"], ref, 1e-6)
    assert err <= factor * 1e-6, (problem, err)


G = 9.81


@pytest.mark.parametrize("method", [9, 10])
def test_pendulum_against_the_angle_equation(method):
    # theta'' = -g sin(theta) from the horizontal at rest: x = sin, y = -cos
    sol = solve_ivp(lambda t, s: [s[1], -G * math.sin(s[0])], (0.0, 3.0), [math.pi / 2, 0.0],
                    method="Radau", rtol=1e-12, atol=1e-12)
    theta = sol.y[0, -1]
    out = run(method, "pendulum", 1e-7)
    x, y = out["y"][0], out["y"][1]
    assert abs(x - math.sin(theta)) <= 1e-4 and abs(y + math.cos(theta)) <= 1e-4, (x, y)
    assert abs(x * x + y * y - 1.0) <= 1e-6


@pytest.mark.parametrize("method", [4, 8])
def test_roots_against_exact_times(method):
    linear = run(method, "linear_root", 1e-8, roots=True)
    assert linear["roots"] and abs(linear["roots"][0] - 0.5) <= 2e-12
    osc = run(method, "oscillator", 1e-10, roots=True)
    assert len(osc["roots"]) == 3
    for k, t in enumerate(osc["roots"], start=1):
        assert abs(t - k * math.pi) <= 1e-7


# Nordsieck multistep methods: (method, problem, roots, error factor at tol 1e-6).
MULTISTEP_CASES = [
    (2, "oscillator", False, 50), (3, "robertson", False, 20), (3, "vanderpol", False, 500),
    (4, "oscillator", False, 50), (4, "oscillator", True, 50), (4, "robertson", False, 20),
    (4, "vanderpol", False, 500),
]


@pytest.mark.parametrize("method,problem,roots,factor", MULTISTEP_CASES)
def test_multistep_against_radau(method, problem, roots, factor):
    ref = reference(problem)
    out = run(method, problem, 1e-6, roots)
    assert out["t"] == REFERENCE[problem][2]
    err = scaled_error(out["y"], ref, 1e-6)
    assert err <= factor * 1e-6, (method, problem, err)


@pytest.mark.parametrize("method,order", [(11, 1), (12, 2), (13, 3), (14, 4)])
def test_fixed_step_against_radau(method, order):
    ref = reference("oscillator")
    out = subprocess.run([BENCH, str(method), "oscillator", "0", "--step", "0.001"],
                         capture_output=True, text=True, check=True).stdout
    y = np.array([float(v) for v in out.splitlines()[1].split()[1:]])
    # global error of order p at h = 1e-3 over ten time units
    assert np.max(np.abs(y - ref)) <= 10.0 * 10 ** (-3 * order) + 1e-11


# (method, problem, error factor: error / tol allowed at tol 1e-6 and 1e-10).
# The Arenstorf orbit amplifies local errors: SciPy's own RK45 and DOP853 miss
# its start by 1.6e4 and 7e3 times the tolerance.
ODE_CASES = [
    (1, "oscillator", 5), (5, "oscillator", 5), (6, "oscillator", 5),
    (1, "arenstorf", 1e5), (5, "arenstorf", 1e5), (6, "arenstorf", 1e4),
    (7, "oscillator", 5), (7, "robertson", 5), (7, "vanderpol", 5),
]


@pytest.mark.parametrize("method,problem,factor", ODE_CASES)
def test_ode_methods_against_radau(method, problem, factor):
    ref = reference(problem)
    for tol in (1e-6, 1e-10):
        out = run(method, problem, tol)
        assert out["t"] == REFERENCE[problem][2]
        err = scaled_error(out["y"], ref, tol)
        assert err <= factor * tol, (method, problem, tol, err)


def test_eight_seven_pair_takes_far_fewer_steps():
    five = run(5, "arenstorf", 1e-10)
    eight = run(6, "arenstorf", 1e-10)
    assert 3 * eight["steps"] < five["steps"], (five["steps"], eight["steps"])


def tableau(method):
    out = subprocess.run([BENCH, "--tableau", str(method)], capture_output=True, text=True,
                         check=True).stdout
    rows = {}
    for line in out.splitlines():
        name, *values = line.split()
        rows.setdefault(name, []).append([float(v) for v in values])
    return {k: np.array(v if k == "a" else v[0]) for k, v in rows.items()}


def test_dormand_prince_tableau_is_scipys():
    t = tableau(5)
    assert np.array_equal(t["c"][:6], RK45.C)
    assert np.allclose(t["a"][:6, :5], RK45.A, rtol=0, atol=1e-16)
    assert np.array_equal(t["b"][:6], RK45.B)
    assert np.allclose(t["bhat"] - t["b"], RK45.E, rtol=0, atol=1e-16)
