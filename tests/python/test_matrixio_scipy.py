"""Array files of the runtime read by an independent level-4 MAT reader:
scipy.io.loadmat sees what the array writers put there. Arrays go to the
file in their own (row-major) element order, so a matrix of generated code
loads transposed-looking in the Linux build and as it is in the Windows build;
the single-matrix writer stores the matrix as it is in both."""
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest
import scipy.io

M = np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])


def files(tmp_path_factory, build):
    binary = os.environ.get("VRX_BUILD_DIR")
    if not binary:
        pytest.skip("VRX_BUILD_DIR is not set")
    program = Path(binary) / "tests" / f"matrixio_arrays_test_{build}"
    if not program.exists():
        pytest.skip(f"{program} has not been built")
    directory = tmp_path_factory.mktemp(f"matrixio_{build}")
    environment = dict(os.environ, VRX_MATRIXIO_SCIPY_DIR=str(directory))
    subprocess.run([str(program), "--gtest_filter=MatrixIO.ScipyFiles"], check=True, env=environment,
                   stdout=subprocess.DEVNULL)
    return directory


@pytest.fixture(scope="module")
def linux(tmp_path_factory):
    return files(tmp_path_factory, "linux")


@pytest.fixture(scope="module")
def windows(tmp_path_factory):
    return files(tmp_path_factory, "windows")


def test_arrays_keep_their_element_order_in_the_linux_build(linux):
    data = scipy.io.loadmat(linux / "arrays.mat")
    assert data["r"].shape == (2, 3)
    np.testing.assert_array_equal(data["r"].flatten(order="F"), M.flatten())
    assert data["i"].dtype == np.int32
    np.testing.assert_array_equal(data["i"], [[4], [5], [6]])
    assert list(data["s"]) == ["ab ", "cde"]
    assert data["x"][0, 0] == 0.25


def test_arrays_are_stored_as_they_are_in_the_windows_build(windows):
    data = scipy.io.loadmat(windows / "arrays.mat")
    np.testing.assert_array_equal(data["r"], M)
    np.testing.assert_array_equal(data["i"], [[4], [5], [6]])


def test_size_matrix_precedes_arrays_of_three_dimensions(linux):
    data = scipy.io.loadmat(linux / "cube.mat")
    np.testing.assert_array_equal(data["c.size"], [[2], [3], [4]])
    np.testing.assert_array_equal(data["c"][:, 0], np.arange(1, 25))


@pytest.mark.parametrize("build", ["linux", "windows"])
def test_written_matrices_load_as_they_are(build, request):
    data = scipy.io.loadmat(request.getfixturevalue(build) / "matrix.mat")
    np.testing.assert_array_equal(data["A"], M)
    np.testing.assert_array_equal(data["B"], [[7.0, 8.0]])
