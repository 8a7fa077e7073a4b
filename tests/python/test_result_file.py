"""The internal result file as a third-party reader sees it: the runtime test
that writes a file on the sampling grid runs in its own process, and its file
is read back with scipy.io.loadmat."""
import os
import subprocess

import numpy as np
import pytest
import scipy.io

BUILD = os.environ.get("VRX_BUILD_DIR", "")
WRITER = os.path.join(BUILD, "tests", "result_file_test_linux")
TEST = "CommunicationPointsOnTheGridAreSampledAndReadBack"


@pytest.mark.skipif(not os.path.exists(WRITER), reason="runtime tests not built")
def test_grid_file_reads_back_with_scipy():
    proc = subprocess.Popen([WRITER, "--gtest_filter=ResultFile." + TEST],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out, _ = proc.communicate(timeout=120)
    assert proc.returncode == 0, out.decode(errors="replace")
    folder = os.path.join(BUILD, "tests", "work", "h12_result_%s_0_%d" % (TEST, proc.pid))
    # The first set-up of the process: no number before ".mat".
    d = scipy.io.loadmat(os.path.join(folder, "grid_internal.mat"))
    assert [s.strip() for s in d["Aclass"]] == ["Atrajectory", "1.1", "", "binTrans"]
    assert "".join(d["name"]).strip() == "Time"
    assert "".join(d["description"]).strip() == "Time in seconds"
    assert d["dataInfo"].ravel().tolist() == [0, 1, 0, -1]
    # Transposed storage: one column per row of the trajectory.
    np.testing.assert_allclose(d["data_1"].ravel(), [0.0, 1e-9], rtol=1e-6)
    times = d["data_2"].ravel()
    assert d["data_2"].dtype == np.float32
    assert len(times) == 15
    np.testing.assert_allclose(times[2:12], np.arange(1, 11) * 0.1, rtol=1e-6)
    assert np.all(np.diff(times) >= 0)
