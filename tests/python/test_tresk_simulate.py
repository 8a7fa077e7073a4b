"""The command-line simulator on the tresk archive: an input table in, a CSV
result out, in both interface types."""
import csv
import os
import subprocess

import pytest

BUILD = os.environ.get("VRX_BUILD_DIR", "")
SIMULATE = os.path.join(BUILD, "tools", "simulate", "simulate")
FOLDER = os.path.join(BUILD, "fmu", "tresk")
TABLE = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "simulate", "examples", "tresk_input.csv")

pytestmark = pytest.mark.skipif(not (os.path.isfile(SIMULATE) and os.path.isdir(FOLDER)),
                                reason="simulator or unpacked tresk archive not built")

# time: (Y[0], Y[1]) of the example table at communication step 0.5
EXPECTED = {0.0: (0, 0), 0.5: (0.5, 0), 1.0: (1, 3), 1.5: (1.5, 3), 2.0: (2, -3), 3.0: (3, 0),
            4.5: (4.5, 0), 5.0: (5, -3), 5.5: (5.5, -2), 6.5: (6.5, 0), 7.5: (7.5, 2), 8.0: (8, 3)}


@pytest.mark.parametrize("interface", ["me", "cs"])
def test_example_table(interface, tmp_path):
    result = tmp_path / "result.csv"
    run = subprocess.run([SIMULATE, FOLDER, "--input", TABLE, "--output", str(result), "--stop", "8",
                          "--step", "0.5", "--interface", interface], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    with open(result) as f:
        rows = list(csv.reader(f))
    assert rows[0] == ["time", "Y[0]", "Y[1]"]
    values = {float(r[0]): (float(r[1]), float(r[2])) for r in rows[1:]}
    assert len(values) == 17
    # The simulator sets the inputs of a communication point before it reads
    # the outputs there: the pass-through Y[0] follows at once, while the
    # rounded Y[1] changes only at an event, which in co-simulation happens in
    # the next step.
    for t, expected in EXPECTED.items():
        if interface == "cs":
            assert values[t][0] == expected[0], t
            if t > 0 and t + 0.5 in values:
                assert values[t + 0.5][1] == expected[1], t
        else:
            assert values[t] == expected, t


def test_unknown_input_is_refused(tmp_path):
    table = tmp_path / "bad.csv"
    table.write_text("time,Nope\n0,1\n")
    run = subprocess.run([SIMULATE, FOLDER, "--input", str(table), "--interface", "me"],
                         capture_output=True, text=True)
    assert run.returncode == 1
    assert "not an input of the model: Nope" in run.stderr
