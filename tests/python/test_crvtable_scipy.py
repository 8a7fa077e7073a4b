"""The kernel's 1-D spline tables against an independent Akima implementation:
inside the abscissa range value, slope and curvature must agree with
scipy's Akima1DInterpolator (method "akima") to 1e-12."""
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest
from scipy.interpolate import Akima1DInterpolator

SETS = 4


def probe():
    build = os.environ.get("VRX_BUILD_DIR")
    if not build:
        pytest.skip("VRX_BUILD_DIR is not set")
    program = Path(build) / "tests" / "kernel" / "kernel_crvtable_scipy_test"
    if not program.exists():
        pytest.skip(f"{program} has not been built")
    return program


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    directory = tmp_path_factory.mktemp("crvtable_scipy")
    environment = dict(os.environ, VRX_CRVTABLE_SCIPY_DIR=str(directory))
    subprocess.run([str(probe()), "--gtest_filter=*ScipyProbe*"], check=True, env=environment,
                   stdout=subprocess.DEVNULL, cwd=directory)
    return directory


@pytest.mark.parametrize("k", range(SETS))
def test_spline_agrees_with_scipy_akima(files, k):
    points = np.loadtxt(files / f"crvtable_akima_{k}_points.csv", delimiter=",")
    values = np.loadtxt(files / f"crvtable_akima_{k}_values.csv", delimiter=",")
    x, y = points[:, 0], points[:, 1]
    for column, ordinate in ((2, y), (3, 10 - 3 * y)):
        rows = values[values[:, 0] == column]
        u = rows[:, 1]
        spline = Akima1DInterpolator(x, ordinate, method="akima")
        scale = max(1.0, float(np.max(np.abs(ordinate))))
        np.testing.assert_allclose(rows[:, 2], spline(u), rtol=0, atol=1e-12 * scale)
        np.testing.assert_allclose(rows[:, 3], spline(u, 1), rtol=0, atol=1e-11 * scale)
        # The curvature jumps at the abscissae: compare between them.
        inner = np.min(np.abs(u[:, None] - x[None, :]), axis=1) > 1e-9
        np.testing.assert_allclose(rows[inner, 4], spline(u[inner], 2), rtol=0,
                                   atol=1e-10 * scale)
