"""The velm archive as a third-party host sees it: FMPy validates it and
simulates it over the start-up holds, with controllers driven to their output
limits; Model Exchange and Co-Simulation agree."""
import numpy as np
import pytest

fmpy = pytest.importorskip("fmpy")
from fmpy import read_model_description, simulate_fmu  # noqa: E402
from fmpy.validation import validate_fmu  # noqa: E402
from unit_archive import archive, packaged  # noqa: E402

FMU = archive("velm")
GUID = "{5d0c3b7e-9a41-4f2e-b8d6-1c7a20e4f953}"

pytestmark = packaged(FMU)

COMMANDS = ["Y[0]", "Y[2]", "Y[4]", "Y[6]", "Y[10]"]
HELD = [-1.9, -1.9, -0.15, 0.0, -1.9]
OUTPUTS = COMMANDS + ["Y[8]", "X[1]", "X[3]", "X[6]", "X[7]"]
# Start-up holds until time 5; a pack temperature far above its set point and
# a negative avionics flow drive valve_ctrl.PID_PACK_TEMP into its lower limit
# -4 and valve_ctrl.PID_AVIO_FLOW into its upper limit 2 during the hold.
START = {"DP[20]": 5.0, "DP[104]": 5.0, "Meas_PACK_TEMP": 700.0, "Meas_DisrtA_FLOW": -2.0}


def simulate(fmi_type):
    return simulate_fmu(FMU, fmi_type=fmi_type, start_time=0.0, stop_time=12.0, output_interval=0.5,
                        start_values=START, output=OUTPUTS)


def test_archive_validates():
    assert validate_fmu(FMU) == []


def test_description():
    md = read_model_description(FMU)
    assert md.guid == GUID
    assert len(GUID) == 38
    assert md.numberOfEventIndicators == 26
    names = {v.name: v for v in md.modelVariables}
    assert names["Mach"].causality == "input" and float(names["Mach"].start) == 0.3
    assert names["DP[20]"].start == "0" and names["DP[104]"].start == "0"
    assert names["DP[107]"].variability == "fixed"
    assert len(md.derivatives) == 8


@pytest.fixture(scope="module")
def runs():
    return {t: simulate(t) for t in ("CoSimulation", "ModelExchange")}


@pytest.mark.parametrize("fmi_type", ["CoSimulation", "ModelExchange"])
def test_holds_then_limits(runs, fmi_type):
    r = runs[fmi_type]
    t = r["time"]
    before = t < 4.9
    after = t > 5.6
    for name, held in zip(COMMANDS, HELD):
        assert np.all(r[name][before] == held), name
    # After the hold the commands follow the limited controllers.
    assert np.all(r["Y[6]"][after] == -4.0)
    assert np.all(r["Y[2]"][after] == 2.0)
    # The ejector command falls towards -1.1 during its hold, then rises
    # towards the table value 7.14 (Mach 0.3, u1 0).
    y8 = r["Y[8]"]
    assert y8[0] == 4.0
    assert np.all(np.diff(y8[before]) <= 0)
    assert np.all(np.diff(y8[after]) >= 0)
    assert -1.1 < y8[t < 5.01].min() < 1.0
    assert y8[-1] < 7.14


def test_model_exchange_agrees_with_co_simulation(runs):
    cs, me = runs["CoSimulation"], runs["ModelExchange"]
    # Model exchange adds rows at events; compare at the communication points
    # away from the release at time 5.
    for k, t in enumerate(cs["time"]):
        if abs(t - 5.0) < 0.6:
            continue
        j = np.nonzero(me["time"] == t)[0][-1]
        for name in OUTPUTS:
            assert me[name][j] == pytest.approx(cs[name][k], rel=1e-3, abs=1e-4), (name, t)
