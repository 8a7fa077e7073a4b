"""Instance states of the kalmo and tresk archives as FMPy handles them: the
model description offers them, and a co-simulation taken back to a state, in
the same instance or, through its serialised image, in a fresh one, gives the
same outputs again (tresk bit for bit; kalmo, which integrates with a variable
step and restarts its integrator at the restored point, within its
integration tolerance); after a termination the restored co-simulation steps
as from a plain restore."""
import math
import os

import numpy as np
import pytest

fmpy = pytest.importorskip("fmpy")
from fmpy import extract, read_model_description  # noqa: E402
from fmpy.fmi2 import FMU2Slave  # noqa: E402

BUILD = os.environ.get("VRX_BUILD_DIR", "")


def archive(name):
    path = os.path.join(BUILD, "fmu", name + ".fmu")
    if not os.path.isfile(path):
        pytest.skip(name + ".fmu is not packaged in this build")
    return path


# kalmo at the operating point of its own tests (ambient 288.15 K and
# 101300 Pa at Mach 0.4, loop ports at 1 bar and enthalpy 0, lowest
# cooling-air supply 263.15 K), inputs held; tresk with its rounded input
# swinging across several halves and its pass-through input ramping, so that
# the repeated steps meet events.
KALMO_POINT = {
    "Alt": 0.0, "Mach": 0.4, "Tamb": 288.15, "Pamb": 101300.0,
    "U[4]": 100000.0, "U[5]": 0.0, "U[6]": 0.0, "U[7]": 0.0, "U[8]": 0.0,
    "U[9]": 100000.0, "U[10]": 0.0, "U[11]": 0.0, "U[12]": 0.0, "U[13]": 0.0,
    "U[14]": 263.15,
}

UNITS = {
    # name: (inputs at time t, outputs, step, exact)
    "kalmo": (lambda t: KALMO_POINT, ["Y[0]", "Y[1]", "Y[2]", "Y[3]", "Y[4]"], 1.0, False),
    "tresk": (lambda t: {"Aircraft_State": 2.7 * math.sin(1.3 * t), "U[1]": 0.5 * t},
              ["Y[0]", "Y[1]"], 0.25, True),
}


class Instance:
    """One initialised co-simulation instance, every FMI call logged."""

    def __init__(self, name, folder, md, tag):
        self.inputs, outputs, self.step, _ = UNITS[name]
        self.refs = {v.name: v.valueReference for v in md.modelVariables}
        self.outputs = [self.refs[n] for n in outputs]
        self.calls = []
        self.fmu = FMU2Slave(guid=md.guid, unzipDirectory=folder,
                             modelIdentifier=md.coSimulation.modelIdentifier,
                             instanceName=name + tag, fmiCallLogger=self.calls.append)
        self.fmu.instantiate()
        self.fmu.setupExperiment(startTime=0.0)
        self.fmu.enterInitializationMode()
        self.set_inputs(0.0)
        self.fmu.exitInitializationMode()

    def set_inputs(self, t):
        values = self.inputs(t)
        self.fmu.setReal([self.refs[n] for n in values], list(values.values()))

    def run(self, t, steps):
        """The outputs after each of `steps` communication steps from t."""
        rows = []
        for _ in range(steps):
            self.set_inputs(t)
            self.fmu.doStep(currentCommunicationPoint=t, communicationStepSize=self.step)
            t += self.step
            rows.append(self.fmu.getReal(self.outputs))
        return np.array(rows), t

    def warnings(self):
        """The calls that did not return OK (an error raises in FMPy)."""
        return [c for c in self.calls if c.endswith(("-> WARNING", "-> DISCARD"))]

    def close(self):
        self.fmu.terminate()
        self.fmu.freeInstance()


@pytest.fixture
def unit(request, tmp_path):
    name = request.param
    path = archive(name)
    md = read_model_description(path)
    folder = extract(path, unzipdir=str(tmp_path / "unzipped"))
    made = []

    def make(tag=""):
        made.append(Instance(name, folder, md, tag))
        return made[-1]

    yield name, md, make
    for i in made:
        i.close()
    # the fixture's directory goes with tmp_path; FMPy keeps the library loaded


@pytest.mark.parametrize("unit", sorted(UNITS), indirect=True)
def test_description_offers_states(unit):
    _, md, _ = unit
    for kind in (md.coSimulation, md.modelExchange):
        assert kind.canGetAndSetFMUstate, kind.modelIdentifier
        assert kind.canSerializeFMUstate, kind.modelIdentifier


def same(name, got, expected):
    if UNITS[name][3]:
        np.testing.assert_array_equal(got, expected)
    else:
        # the unit integrates with its default relative tolerance of 1e-5
        np.testing.assert_allclose(got, expected, rtol=1e-4, atol=1e-4)


@pytest.mark.parametrize("unit", sorted(UNITS), indirect=True)
def test_cosimulation_repeats_from_a_restored_state(unit):
    name, _, make = unit
    a = make()
    _, t0 = a.run(0.0, 4)
    state = a.fmu.getFMUstate()
    first, t1 = a.run(t0, 10)
    assert not np.all(first == first[0]), "the outputs move over the repeated steps"

    a.fmu.setFMUstate(state)
    again, _ = a.run(t0, 10)
    same(name, again, first)

    # The serialised image, continued in a fresh initialised instance.
    image = a.fmu.serializeFMUstate(state)
    a.fmu.freeFMUstate(state)
    b = make("_fresh")
    b.run(0.0, 1)
    restored = b.fmu.deSerializeFMUstate(image)
    b.fmu.setFMUstate(restored)
    again, _ = b.run(t0, 10)
    same(name, again, first)

    # Into an existing state, which it overwrites.
    b.fmu.deSerializeFMUstate(image, restored)
    b.fmu.setFMUstate(restored)
    again, t = b.run(t0, 10)
    same(name, again, first)
    assert t == pytest.approx(t1)
    b.fmu.freeFMUstate(restored)

    assert a.warnings() == [] and b.warnings() == [], a.warnings() + b.warnings()


@pytest.mark.parametrize("unit", sorted(UNITS), indirect=True)
def test_cosimulation_restarts_after_terminate(unit):
    """A master that terminated the instance (or saw it fail) restores a
    state taken before and steps on exactly as from a plain restore: the
    termination closed kalmo's table objects, which the restore gives back."""
    name, _, make = unit
    a = make()
    _, t0 = a.run(0.0, 4)
    state = a.fmu.getFMUstate()
    a.run(t0, 3)
    a.fmu.setFMUstate(state)
    plain, _ = a.run(t0, 3)
    a.fmu.terminate()
    a.fmu.setFMUstate(state)
    again, _ = a.run(t0, 3)
    np.testing.assert_array_equal(again, plain)
    a.fmu.freeFMUstate(state)
    assert a.warnings() == [], a.warnings()
