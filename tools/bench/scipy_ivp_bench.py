"""SciPy's solve_ivp on the integrators' problem set (the DAEs through their
underlying ODEs), for comparison with integrator_bench: steps, f and Jacobian
evaluations, event evaluations are not reported by SciPy separately."""
import math
import time

from scipy.integrate import solve_ivp

MU = 1000.0


def robertson(t, y):
    return [-0.04 * y[0] + 1e4 * y[1] * y[2],
            0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] ** 2,
            3e7 * y[1] ** 2]


PROBLEMS = [
    ("oscillator", lambda t, y: [y[1], -y[0]], [0.0, 1.0], 10.0, lambda t, y: y[0]),
    ("robertson", robertson, [1.0, 0.0, 0.0], 40.0, None),
    ("vanderpol", lambda t, y: [y[1], MU * (1 - y[0] ** 2) * y[1] - y[0]], [2.0, 0.0], 3000.0,
     None),
    ("dae_cos", lambda t, y: [math.cos(t), -math.sin(t)], [0.0, 1.0], 10.0, None),
    ("linear_root", lambda t, y: [-1.0], [1.0], 1.0, lambda t, y: y[0] - 0.5),
]

print("%-8s %-14s %-6s %10s %10s %8s %12s" % ("method", "problem", "roots", "steps", "F",
                                               "JAC", "wall [ms]"))
for name, f, y0, tend, event in PROBLEMS:
    for method in ("RK45", "DOP853", "Radau", "BDF", "LSODA"):
        for roots in ((False, True) if event else (False,)):
            if name == "vanderpol" and method in ("RK45", "DOP853"):
                continue  # stiff: explicit methods take too long
            start = time.perf_counter()
            sol = solve_ivp(f, (0.0, tend), y0, method=method, rtol=1e-6, atol=1e-6,
                            events=event if roots else None)
            wall = 1e3 * (time.perf_counter() - start)
            print("%-8s %-14s %-6s %10d %10d %8d %12.3f%s" % (
                method, name, "yes" if roots else "no", len(sol.t) - 1, sol.nfev, sol.njev,
                wall, "" if sol.success else "  (failed)"))
