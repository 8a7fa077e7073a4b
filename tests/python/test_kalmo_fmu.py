"""The kalmo archive as a third-party host sees it: FMPy validates it, reads its
model description, co-simulates it over 1000 s at a physical operating point,
and integrates it in Model Exchange with its own CVode at a tight tolerance
for comparison with the unit's co-simulation.

The operating point. All inputs start at 0, which would drive the filtered
ambient temperature and pressure to 0 K and 0 Pa; the tests hold instead:
sea level (Alt 0) at Mach 0.4, ambient 288.15 K and 101300 Pa, the loop's
boundary ports (pipeA outlet, pipeB inlet) at 1 bar, the pressure of the
loop's start values, with the enthalpy 0 of the start values (liquid at
273 K) and at the height of the other ports (positions 0), and a lowest
supply temperature of the cooling air of 263.15 K. That floor matters: the
cooling-demand path asks for a supply temperature far below the outlet air's
(the outlet minus the demanded drop), and with the start values alone the
cooling-air inlet would sit exactly at the liquid's inlet temperature, where
the heat exchanger's effectiveness is undefined."""
import numpy as np
import pytest

fmpy = pytest.importorskip("fmpy")
import fmpy.sundials  # noqa: E402
from fmpy import read_model_description, simulate_fmu  # noqa: E402
from fmpy.validation import validate_fmu  # noqa: E402
from kalmo_point import OPERATING_POINT, OUTPUTS  # noqa: E402
from unit_archive import archive, packaged  # noqa: E402

FMU = archive("kalmo")
GUID = "{6aaa598d-7dd8-48e5-a617-a5da771ad64f}"

pytestmark = packaged(FMU)


class PatientCVode(fmpy.sundials.CVodeSolver):
    """FMPy's CVode, allowed as many internal steps per output interval as the
    stiff start of the loop needs (the node pressures settle within
    milliseconds)."""

    def __init__(self, *args, **kwargs):
        kwargs.setdefault("maxNumSteps", 10**7)
        super().__init__(*args, **kwargs)


def cosimulate(stop, interval):
    return simulate_fmu(FMU, fmi_type="CoSimulation", stop_time=stop, output_interval=interval,
                        start_values=OPERATING_POINT, output=OUTPUTS)


def test_archive_validates():
    assert validate_fmu(FMU) == []


def test_description_comes_from_the_model():
    md = read_model_description(FMU)
    assert md.guid == GUID
    assert md.modelName == "Ostrel.kalmo.ECS_Detailed"
    assert md.numberOfContinuousStates == 57
    assert md.numberOfEventIndicators == 10
    names = [v.name for v in md.modelVariables if v.causality == "input"]
    assert names[:4] == ["Alt", "Mach", "Tamb", "Pamb"]
    assert len(names) == 15
    outputs = {u.variable.name: [d.name for d in u.dependencies] for u in md.outputs}
    assert outputs["Y[4]"] == ["nodeHEXToPipeA.h"]


def test_cosimulation_of_1000_s_stays_finite():
    result = cosimulate(1000.0, 1.0)
    assert result["time"][-1] == pytest.approx(1000.0)
    for name in OUTPUTS:
        assert np.all(np.isfinite(result[name])), name
    # the loop's fluid stays liquid between freezing and boiling
    assert np.all((result["Y[4]"] > 250.0) & (result["Y[4]"] < 400.0))


def test_model_exchange_with_fmpy_cvode_agrees_with_the_units_cosimulation(monkeypatch):
    monkeypatch.setattr(fmpy.sundials, "CVodeSolver", PatientCVode)
    stop, interval = 1000.0, 100.0
    me = simulate_fmu(FMU, fmi_type="ModelExchange", stop_time=stop, output_interval=interval,
                      start_values=OPERATING_POINT, output=OUTPUTS, relative_tolerance=1e-8)
    cs = cosimulate(stop, interval)
    # FMPy also records the events it meets (one early in the start
    # transient, where the flow directions settle); compare at the
    # communication points, taking the last row of each
    rows = [np.nonzero(np.isclose(me["time"], t, rtol=0, atol=1e-9))[0][-1] for t in cs["time"]]
    me = me[rows]
    for name in OUTPUTS:
        # the unit integrates with its default relative tolerance of 1e-5
        np.testing.assert_allclose(me[name], cs[name], rtol=1e-4, atol=1e-6, err_msg=name)
