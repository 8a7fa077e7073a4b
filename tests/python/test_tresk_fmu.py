"""The tresk archive as a third-party host sees it: FMPy validates it, reads its
model description and simulates it in Model Exchange and Co-Simulation with
input signals from a table."""
import numpy as np
import pytest

fmpy = pytest.importorskip("fmpy")
from fmpy import read_model_description, simulate_fmu  # noqa: E402
from fmpy.validation import validate_fmu  # noqa: E402
from unit_archive import archive, packaged  # noqa: E402

FMU = archive("tresk")
GUID = "{f0b9ad6a-61ef-4411-a683-3051577cc540}"

pytestmark = packaged(FMU)


def signal(rows):
    """An input table; a repeated time makes a step."""
    return np.array(rows, dtype=[("time", np.float64), ("Aircraft_State", np.float64), ("U[1]", np.float64)])


def simulate(fmi_type, rows, stop, interval):
    return simulate_fmu(FMU, fmi_type=fmi_type, start_time=0.0, stop_time=stop,
                        input=signal(rows), output=["Y[0]", "Y[1]"], output_interval=interval)


def test_archive_validates():
    assert validate_fmu(FMU) == []


def test_description_comes_from_the_model():
    md = read_model_description(FMU)
    assert md.guid == GUID
    assert md.modelName == "Ostrel.tresk.tresk"
    assert md.numberOfEventIndicators == 6
    assert md.modelExchange.modelIdentifier == "tresk"
    assert md.coSimulation.modelIdentifier == "tresk"
    # name: (causality, variability, category, index, demand level, start)
    expected = {
        "Aircraft_State": ("input", "continuous", 5, 0, 0, "0"),
        "U[1]": ("input", "continuous", 5, 1, 0, "0"),
        "Y[0]": ("output", "continuous", 4, 0, 1, None),
        "Y[1]": ("output", "discrete", 4, 1, 1, None),
    }
    got = {}
    for v in md.modelVariables:
        vr = v.valueReference
        got[v.name] = (v.causality, v.variability, (vr >> 24) & 0xF, vr & 0xFFFFFF, vr >> 28, v.start)
    assert got == expected
    outputs = {u.variable.name: sorted(d.name for d in u.dependencies) for u in md.outputs}
    assert outputs == {"Y[0]": ["U[1]"], "Y[1]": ["Aircraft_State"]}
    assert md.derivatives == []


# Steps of Aircraft_State, each held for one second.
STEPS = [(2.5, 3.0), (-2.5, -3.0), (0.49, 0.0), (-0.49, 0.0), (0.0, 0.0), (1.5, 2.0), (-1.5, -2.0)]


def step_rows():
    rows = [(0.0, STEPS[0][0], 0.0)]
    for k, (u, _) in enumerate(STEPS):
        if k:
            rows += [(float(k), STEPS[k - 1][0], 0.0), (float(k), u, 0.0)]
    rows.append((float(len(STEPS)), STEPS[-1][0], 0.0))
    return rows


@pytest.mark.parametrize("fmi_type", ["ModelExchange", "CoSimulation"])
def test_rounds_half_away_from_zero(fmi_type):
    result = simulate(fmi_type, step_rows(), stop=float(len(STEPS)), interval=0.25)
    for k, (u, rounded) in enumerate(STEPS):
        inside = (result["time"] > k + 0.1) & (result["time"] < k + 0.9)
        assert inside.any()
        assert np.all(result["Y[1]"][inside] == rounded), (u, result["Y[1]"][inside])


def test_rounded_output_changes_only_at_events():
    # A ramp of Aircraft_State from -3 to 3: the rounded output steps six times.
    rows = [(0.0, -3.0, 0.0), (6.0, 3.0, 0.0)]
    result = simulate("ModelExchange", rows, stop=6.0, interval=0.1)
    t, y = result["time"], result["Y[1]"]
    assert np.all(y == np.round(y))
    changes = np.nonzero(np.diff(y))[0]
    assert len(changes) == 6
    # FMPy records an event as two rows at the same time, before and after.
    for i in changes:
        assert t[i] == t[i + 1]
    assert y[0] == -3.0 and y[-1] == 3.0
    # The crossings lie where the argument passes a half, within the hysteresis.
    event_times = t[changes]
    np.testing.assert_allclose(event_times, [0.5, 1.5, 2.5, 3.5, 4.5, 5.5], atol=2e-3)


@pytest.mark.parametrize("fmi_type", ["ModelExchange", "CoSimulation"])
def test_first_output_follows_the_second_input_without_events(fmi_type):
    rows = [(0.0, 1.0, -2.0), (2.0, 1.0, 6.0)]
    result = simulate(fmi_type, rows, stop=2.0, interval=0.125)
    t = result["time"]
    # A co-simulation step holds the inputs given at its start, so the output
    # at a communication point reflects the input one interval earlier.
    held = np.maximum(t - 0.125, 0.0) if fmi_type == "CoSimulation" else t
    np.testing.assert_allclose(result["Y[0]"], -2.0 + 4.0 * held, rtol=0, atol=1e-9)
    assert np.all(result["Y[1]"] == 1.0)
    assert len(np.unique(t)) == len(t), "no event rows"
