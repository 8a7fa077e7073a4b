"""The engine archive as a third-party host sees it: FMPy validates it, reads
its model description, co-simulates it across the threshold switch at 5 s and
runs it in Model Exchange with the same result."""
import numpy as np
import pytest

fmpy = pytest.importorskip("fmpy")
from fmpy import read_model_description, simulate_fmu  # noqa: E402
from fmpy.validation import validate_fmu  # noqa: E402
from unit_archive import archive, packaged  # noqa: E402

FMU = archive("engine")
GUID = "{5d0c6e2a-93b4-4f1e-8a7d-2c61b0e4f953}"
OUTPUTS = ["Y[0]", "Y[1]", "Y[2]", "firstOrderEngine.y", "firstOrderEngine1.y", "W[14]", "W[15]", "W[22]"]

pytestmark = packaged(FMU)


def simulate(fmi_type):
    return simulate_fmu(FMU, fmi_type=fmi_type, start_time=0.0, stop_time=8.0, output=OUTPUTS,
                        output_interval=0.05)


@pytest.fixture(scope="module")
def cosimulation():
    return simulate("CoSimulation")


def test_archive_validates():
    assert validate_fmu(FMU) == []


def test_description_comes_from_the_model():
    md = read_model_description(FMU)
    assert md.guid == GUID
    assert md.numberOfEventIndicators == 4
    assert md.modelExchange.modelIdentifier == "engine"
    assert md.coSimulation.modelIdentifier == "engine"
    assert len(md.derivatives) == 12
    starts = {v.name: float(v.start) for v in md.modelVariables if v.start is not None}
    assert starts["Mach"] == 0.3
    # the torn initial system computes its iteration variables from guesses
    # of the model's own: no start value a host could give
    initials = {v.name: v.initial for v in md.modelVariables}
    assert initials["pipeMass_TLM.h"] == "calculated" and "pipeMass_TLM.h" not in starts
    assert starts["pipeMass_TLM.m"] == 0.4
    assert starts["aircraft.Sref"] == 28


def test_cosimulation_switches_at_five_seconds(cosimulation):
    r = cosimulation
    t = r["time"]
    assert t[-1] == pytest.approx(8.0)
    before, after = t < 5 - 1e-9, t > 5.05
    assert np.all(r["W[14]"][before] == 1) and np.all(r["W[14]"][after] == 0)
    assert np.all(r["W[15]"][before] == 373.15)
    assert np.array_equal(r["W[15]"][after], r["W[22]"][after])
    # the filtered temperature stays at its start until the switch, then moves
    # towards the bleed temperature
    assert np.all(r["firstOrderEngine.y"][before] == 373.15)
    bleed = r["W[22]"][-1]
    assert abs(r["firstOrderEngine.y"][-1] - bleed) < 0.1 * abs(bleed - 373.15)
    # the fuel flow at the default flight condition
    assert r["Y[0]"][0] == pytest.approx(0.0762836, abs=1e-7)
    assert np.all(r["Y[1]"] < 0), "air flows out of the unit at port b"


def test_model_exchange_agrees_with_cosimulation(cosimulation):
    me = simulate("ModelExchange")
    grid = cosimulation["time"]
    for name, scale in [("firstOrderEngine.y", 373.15), ("firstOrderEngine1.y", 2.5e5), ("Y[1]", 1.0),
                        ("Y[2]", 1e5)]:
        values = np.interp(grid, me["time"], me[name])
        assert np.max(np.abs(values - cosimulation[name]) / scale) < 1e-3, name
