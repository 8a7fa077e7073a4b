"""The command-line simulator as the main job calls it on the brisa archive,
held at the start point (stop time 0) so that no integration runs: the
example input table sets U[18], --record adds named variables after the
outputs, --tolerance is taken, and unknown names or tolerances are refused."""
import csv
import os
import subprocess

import pytest

BUILD = os.environ.get("VRX_BUILD_DIR", "")
SIMULATE = os.path.join(BUILD, "tools", "simulate", "simulate")
FOLDER = os.path.join(BUILD, "fmu", "brisa")
TABLE = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "simulate", "examples",
                     "brisa_input.csv")

pytestmark = pytest.mark.skipif(not (os.path.isfile(SIMULATE) and os.path.isdir(FOLDER)),
                                reason="simulator or unpacked brisa archive not built")


def simulate(*args):
    return subprocess.run([SIMULATE, FOLDER, "--stop", "0", "--step", "0.2", *args],
                          capture_output=True, text=True)


def test_start_point_with_recorded_variables(tmp_path):
    result = tmp_path / "result.csv"
    run = simulate("--input", TABLE, "--tolerance", "1e-4", "--output", str(result),
                   "--record", "X[64],X[56],U[18]")
    assert run.returncode == 0, run.stderr
    with open(result) as f:
        rows = list(csv.reader(f))
    assert len(rows) == 2
    header = rows[0]
    assert header[0] == "time"
    assert header[1:72] == ["Y[%d]" % i for i in range(71)]
    assert header[72:] == ["X[64]", "X[56]", "U[18]"]
    start = dict(zip(header, map(float, rows[1])))
    assert start["time"] == 0
    assert start["X[64]"] == 200
    assert start["X[56]"] == pytest.approx(373.15)
    assert start["U[18]"] == 250  # from the table, not the declared 200000


@pytest.mark.parametrize("args,message", [
    (["--record", "X[64],Nope"], "not a variable of the model: Nope"),
    (["--tolerance", "0"], "simulate: --tolerance 0: expected a positive number\nusage: simulate"),
    (["--tolerance", "-1e-4"], "simulate: --tolerance -1e-4: expected a positive number\nusage: simulate"),
])
def test_refused_arguments(args, message):
    run = simulate(*args)
    assert run.returncode != 0
    assert message in run.stderr
