"""The pardo archive as a third-party host sees it: FMPy validates it, reads
its model description, co-simulates it for 10 s in which the mass flow follows
the demand, and runs it in Model Exchange with the same result."""
import numpy as np
import pytest

fmpy = pytest.importorskip("fmpy")
from fmpy import read_model_description, simulate_fmu  # noqa: E402
from fmpy.validation import validate_fmu  # noqa: E402
from unit_archive import archive, packaged  # noqa: E402

FMU = archive("pardo")
GUID = "{3c9e5a27-8d41-4f6b-9a0e-2b7d61c4f5a8}"
OUTPUTS = ["pipe3.m", "pTxSrcExt1.put", "W[42]", "Y[0]"]

pytestmark = packaged(FMU)

# A quicker integral action than the default (Ti = 1 s), so that the flow
# settles on the demand within the first seconds.
TRACKING = {"PID.Ti": 0.02}


def simulate(fmi_type, start_values=TRACKING):
    return simulate_fmu(FMU, fmi_type=fmi_type, start_time=0.0, stop_time=10.0,
                        start_values=dict(start_values), output=OUTPUTS, output_interval=0.05)


@pytest.fixture(scope="module")
def cosimulation():
    return simulate("CoSimulation")


def test_archive_validates():
    assert validate_fmu(FMU) == []


def test_description_comes_from_the_model():
    md = read_model_description(FMU)
    assert md.guid == GUID
    assert md.modelName == "Ostrel.pardo.pardo"
    assert md.numberOfEventIndicators == 6
    assert md.modelExchange.modelIdentifier == "pardo"
    assert md.coSimulation.modelIdentifier == "pardo"
    assert len(md.derivatives) == 8
    assert [v.name for v in md.modelVariables if v.causality == "input"] == ["U[0]", "U[1]", "U[2]", "U[3]"]
    starts = {v.name: float(v.start) for v in md.modelVariables if v.start is not None}
    assert starts["U[0]"] == 315000
    # the torn initial system computes its iteration variables from guesses
    # of the model's own: no start value a host could give
    initials = {v.name: v.initial for v in md.modelVariables}
    assert initials["pipe3.m"] == "calculated" and "pipe3.m" not in starts
    assert initials["pipe3.Re"] == "exact" and starts["pipe3.Re"] == 100
    assert starts["PID.k"] == 1e6


def test_mass_flow_follows_the_demand(cosimulation):
    r = cosimulation
    t, m, demand = r["time"], r["Y[0]"], r["W[42]"]
    assert t[-1] == pytest.approx(10.0)
    # the demand: its offset before the start time, a sine of 0.1 Hz after it
    expected = np.where(t < 3, 0.02, 0.02 + 0.01 * np.sin(0.2 * np.pi * (t - 3)))
    assert np.max(np.abs(demand - expected)) < 1e-9
    settled = t >= 2
    assert np.max(np.abs(m[settled] - demand[settled])) < 1e-3
    assert np.array_equal(m, r["pipe3.m"])


def test_model_exchange_agrees_with_cosimulation(cosimulation):
    me = simulate("ModelExchange")
    # Model Exchange output adds the event instants; compare on the grid
    grid = cosimulation["time"]
    m = np.interp(grid, me["time"], me["Y[0]"])
    assert np.max(np.abs(m - cosimulation["Y[0]"])) < 2e-5
    put = np.interp(grid, me["time"], me["pTxSrcExt1.put"])
    assert np.max(np.abs(put - cosimulation["pTxSrcExt1.put"]) / 1e5) < 1e-3


def test_cosimulation_runs_from_the_declared_start():
    # At the declared inlet pressure the initial system settles the outlet
    # pressure below zero; the controller then takes the source pressure up.
    r = simulate("CoSimulation", start_values={})
    assert r["time"][-1] == pytest.approx(10.0)
    assert r["pTxSrcExt1.put"][0] == pytest.approx(-9428.48, abs=1)
    assert r["pTxSrcExt1.put"][-1] > 100000
    assert np.all(np.isfinite(r["Y[0]"]))
