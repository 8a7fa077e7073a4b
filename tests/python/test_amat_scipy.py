"""Binary matrix files of the runtime, read by an independent level-4 MAT
reader: scipy.io.loadmat must see the same names, types and values, and a
matrix stored transposed must load transposed."""
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest
import scipy.io

I = np.array([[1, 3, 5], [2, 4, 6]], dtype=np.int32)
F = np.array([[0.5, -1.0], [2.0, 3.25]], dtype=np.float32)
D = np.array([[1e-3, 4.0], [-2.0, 1e10]])


def writer():
    build = os.environ.get("VRX_BUILD_DIR")
    if not build:
        pytest.skip("VRX_BUILD_DIR is not set")
    program = Path(build) / "tests" / "amat_scipy_test_linux"
    if not program.exists():
        pytest.skip(f"{program} has not been built")
    return program


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    directory = tmp_path_factory.mktemp("amat_scipy")
    environment = dict(os.environ, VRX_AMAT_SCIPY_DIR=str(directory))
    subprocess.run([str(writer()), "--gtest_filter=AmatScipy.*"], check=True, env=environment,
                   stdout=subprocess.DEVNULL)
    return directory


def test_normal_storage_loads_as_written(files):
    data = scipy.io.loadmat(files / "numeric_normal.mat")
    assert data["I"].dtype == np.int32
    np.testing.assert_array_equal(data["I"], I)
    assert data["F"].dtype == np.float32
    np.testing.assert_array_equal(data["F"], F)
    np.testing.assert_array_equal(data["D"], D)
    assert list(data["C"]) == ["ab  ", "abcd"]
    assert list(data["Aclass"]) == ["Ascipy   ", "1        ", "numbers  ", "binNormal"]


def test_transposed_storage_loads_transposed(files):
    data = scipy.io.loadmat(files / "numeric_trans.mat")
    np.testing.assert_array_equal(data["I"], I.T)
    np.testing.assert_array_equal(data["F"], F.T)
    np.testing.assert_array_equal(data["D"], D.T)
    assert data["Aclass"][3] == "binTrans"  # the class matrix itself is stored normally


def test_row_wise_matrix_loads_with_one_column_per_row(files):
    data = scipy.io.loadmat(files / "rows.mat")
    np.testing.assert_array_equal(data["x"], np.array([[0.0, 1.0, 2.0], [0.0, 0.5, 1.0]]))
