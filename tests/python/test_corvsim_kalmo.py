"""The command-line simulators of the units that carry the simulator kernel:
the driver is in both units but not exported, and kalmo run through
corvsim_kalmo agrees with the unit's own co-simulation driven by FMPy."""
import os
import re
import shutil
import subprocess

import numpy as np
import pytest
import scipy.io

from unit_archive import archive

BUILD = os.environ.get("VRX_BUILD_DIR", "")
UNITS = os.environ.get("VRX_UNIT_DIR", "")
ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
EXAMPLE = os.path.join(ROOT, "tools", "corvsim", "examples", "kalmo_kxin.txt")
CORVSIM_KALMO = os.path.join(BUILD, "tools", "corvsim", "corvsim_kalmo")
OUTPUTS = ["Y[0]", "Y[1]", "Y[2]", "Y[3]", "Y[4]"]
# the example's inputs, the operating point of the FMU test
OPERATING_POINT = {
    "Alt": 0.0, "Mach": 0.4, "Tamb": 288.15, "Pamb": 101300.0,
    "U[4]": 100000.0, "U[5]": 0.0, "U[6]": 0.0, "U[7]": 0.0, "U[8]": 0.0,
    "U[9]": 100000.0, "U[10]": 0.0, "U[11]": 0.0, "U[12]": 0.0, "U[13]": 0.0,
    "U[14]": 263.15,
}


def symbols(path, dynamic):
    args = ["nm", "-D", "--defined-only", path] if dynamic else ["nm", path]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    return {line.split()[-1]: line.split()[-2] for line in out.splitlines() if len(line.split()) >= 2}


@pytest.mark.parametrize("unit", ["kalmo", "tresk"])
def test_driver_is_in_the_unit_but_not_exported(unit):
    path = os.path.join(UNITS, unit + ".so")
    if not os.path.isfile(path):
        pytest.skip(unit + " not built")
    assert symbols(path, False).get("corvsimMain") == "t"
    assert "corvsimMain" not in symbols(path, True)
    assert "corvsimMainModel" not in symbols(path, True)


def kernel_result(path):
    """name -> row of values at the output points (the last row at a time
    that carries two, as at an event)."""
    m = scipy.io.loadmat(path, chars_as_strings=False)
    names = ["".join(m["name"][:, j]).rstrip() for j in range(m["name"].shape[1])]
    info = m["dataInfo"]
    data = m["data_2"]  # stored by rows of variables
    columns = {"Time": data[0, :]}
    for j, name in enumerate(names):
        if info[0, j] == 2:
            columns[name] = np.sign(info[1, j]) * data[abs(int(info[1, j])) - 1, :]
    return columns


def with_experiment(text, stop, intervals, algorithm=None):
    text = re.sub(r"^( *)\S+( +# Time at which integration stops)", r"\g<1>%g\2" % stop, text,
                  count=1, flags=re.M)
    text = re.sub(r"^( *)\S+( +# Number of communication intervals)", r"\g<1>%d\2" % intervals,
                  text, count=1, flags=re.M)
    if algorithm is not None:
        text = re.sub(r"^( *)\S+( +# Integration algorithm)", r"\g<1>%d\2" % algorithm, text,
                      count=1, flags=re.M)
    return text


@pytest.mark.skipif(not os.path.isfile(CORVSIM_KALMO), reason="corvsim_kalmo not built")
@pytest.mark.skipif(not os.path.isfile(archive("kalmo")), reason="kalmo.fmu not packaged")
@pytest.mark.parametrize("algorithm", [None, 8])
def test_kalmo_standalone_agrees_with_the_units_cosimulation(tmp_path, algorithm):
    from fmpy import simulate_fmu
    stop, intervals = 100.0, 100
    with open(EXAMPLE) as f:
        (tmp_path / "kxin.txt").write_text(with_experiment(f.read(), stop, intervals, algorithm))
    run = subprocess.run([CORVSIM_KALMO], cwd=tmp_path, capture_output=True, text=True)
    log = (tmp_path / "kxlog.txt").read_text()
    assert run.returncode == 0, log[-2000:]
    assert "Integration terminated successfully at T = 100" in log
    assert (tmp_path / "kxfinal.txt").is_file() and (tmp_path / "success.").is_file()
    kernel = kernel_result(tmp_path / "kxres.mat")
    cs = simulate_fmu(archive("kalmo"), fmi_type="CoSimulation", stop_time=stop,
                      output_interval=stop / intervals, start_values=OPERATING_POINT,
                      output=OUTPUTS)
    rows = [np.nonzero(np.isclose(kernel["Time"], t, rtol=0, atol=1e-6))[0][-1] for t in cs["time"]]
    for name in OUTPUTS:
        # kernel at its input file's relative tolerance 1e-4, the unit's CVODE
        # at 1e-5: over 100 s the difference stays within a few times the looser one
        np.testing.assert_allclose(kernel[name][rows], cs[name], rtol=5e-4, atol=1e-6, err_msg=name)
