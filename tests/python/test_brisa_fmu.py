"""The brisa archive as a third-party host sees it: FMPy validates it, reads
its description, and runs one second in Model Exchange and in Co-Simulation
from the start point that the initialisation computes (the first second of
the session's shared runs, see brisa_runs)."""
import numpy as np
import pytest

fmpy = pytest.importorskip("fmpy")
from fmpy import read_model_description  # noqa: E402
from fmpy.validation import validate_fmu  # noqa: E402
from unit_archive import packaged  # noqa: E402
import brisa_runs  # noqa: E402

FMU = brisa_runs.FMU
GUID = "{e3a71c52-4b0d-4f86-9c2e-7d15b8a0f364}"

pytestmark = packaged(FMU)

# The potentiometer of ECS.vByPass at its start angle, enthalpy states that
# start from the start temperature and from node start temperatures, the
# transfer function's state; the input filters' and two lags' derivatives.
OUTPUTS = ["Y[1]", "X[6]", "X[107]", "X[737]", "X[16]", "X[63]",
           "F[0]", "F[1]", "F[2]", "F[3]", "F[55]", "F[56]"]


def test_archive_validates():
    assert validate_fmu(FMU) == []


def test_description():
    md = read_model_description(FMU)
    assert md.guid == GUID
    assert len(GUID) == 38
    assert md.numberOfEventIndicators == 546
    assert len(md.derivatives) == 738
    names = {v.name: v for v in md.modelVariables}
    assert float(names["DP[13]"].start) == 0.001
    assert float(names["U[24]"].start) == 1712
    assert float(names["X[2]"].start) == 101300
    for first in (26, 46, 66, 86, 106, 126):
        for k in range(16):
            assert names["DP[%d]" % (first + k)].variability == "fixed"
    assert names["DP[25]"].variability == "tunable"


@pytest.mark.parametrize("fmi_type", ["CoSimulation", "ModelExchange"])
def test_runs_one_second_from_the_start_point(fmi_type):
    r = brisa_runs.until(brisa_runs.run(fmi_type), 1.0)
    assert r["time"][-1] == pytest.approx(1.0)
    for name in OUTPUTS:
        assert np.all(np.isfinite(r[name])), name
    first = r[0]
    assert first["Y[1]"] == pytest.approx(-2.8618722, abs=1e-7)
    assert first["X[6]"] == 20200
    assert first["X[107]"] == 20200
    assert first["X[737]"] == 20200
    assert [first["F[%d]" % k] for k in range(4)] == pytest.approx([300, 800, 2500, 1712])
    assert first["F[55]"] == pytest.approx(0.8)
    assert first["F[56]"] == pytest.approx(-16.03)


# With every equation part live: from the declared start values with input
# U[18] at 250, ten seconds of co-simulation and one second of model
# exchange end without error, every derivative finite at every sample.
@pytest.mark.parametrize("fmi_type,stop", [("CoSimulation", 10.0), ("ModelExchange", 1.0)])
def test_whole_model_runs_with_finite_derivatives(fmi_type, stop):
    r = brisa_runs.run(fmi_type)
    derivatives = brisa_runs.derivatives()
    assert len(derivatives) == 738
    assert r["time"][-1] == pytest.approx(stop)
    assert len(r) >= 10 * stop
    bad = [n for n in derivatives if not np.all(np.isfinite(r[n]))]
    assert bad == []


# FMPy's Model Exchange and the unit's own Co-Simulation, independent
# integrators over the same first second, agree at the output points within
# 1e-3 of each quantity's scale: outputs (the potentiometer, cabin pressure
# and temperature) and states (an enthalpy, the by-pass drive, the APU
# temperature lag, the turbine shaft speed).
AGREEING = ["Y[1]", "Y[27]", "Y[34]", "X[107]", "X[16]", "X[63]", "X[56]", "X[311]"]


def test_model_exchange_agrees_with_co_simulation():
    cs = brisa_runs.until(brisa_runs.run("CoSimulation"), 1.0)
    me = brisa_runs.run("ModelExchange")
    for name in AGREEING:
        at = np.interp(cs["time"], me["time"], me[name])
        scale = max(np.max(np.abs(cs[name])), np.max(np.abs(me[name])))
        assert np.max(np.abs(at - cs[name])) <= 1e-3 * scale, name
