"""What a third-party host sees of the level-1 and level-2 sections of
brisa's parts 10 to 14: the outputs of a co-simulation step, and a Mach
number input that steps from 0.8 to -0.1 between two communication points.
The ram inlet's recovery decides its Mach range at events; the host either
sees the relations decided anew at the input change or an error status
naming the power "fd.Ma" ^ "5.4" -- never a non-finite value with OK."""
import numpy as np
import pytest

fmpy = pytest.importorskip("fmpy")
from fmpy import extract, read_model_description  # noqa: E402
from fmpy.fmi1 import FMICallException  # noqa: E402
from fmpy.fmi2 import FMU2Slave  # noqa: E402
from unit_archive import archive, packaged  # noqa: E402

FMU = archive("brisa")

pytestmark = packaged(FMU)


@pytest.fixture
def slave(tmp_path):
    md = read_model_description(FMU)
    refs = {v.name: v.valueReference for v in md.modelVariables}
    fmu = FMU2Slave(guid=md.guid, unzipDirectory=extract(FMU, str(tmp_path)),
                    modelIdentifier=md.coSimulation.modelIdentifier, instanceName="brisa")
    fmu.instantiate()
    yield fmu, refs
    try:
        fmu.terminate()
    except FMICallException:
        pass
    fmu.freeInstance()


def outputs(fmu, refs):
    return np.array(fmu.getReal([refs["Y[%d]" % i] for i in range(69)]))


def test_one_step_gives_finite_outputs(slave):
    fmu, refs = slave
    fmu.setupExperiment(startTime=0.0)
    fmu.enterInitializationMode()
    fmu.exitInitializationMode()
    fmu.doStep(currentCommunicationPoint=0.0, communicationStepSize=0.001)
    y = outputs(fmu, refs)
    assert np.all(np.isfinite(y))
    # the level-1 section's pack pressure output, in kPa above ambient
    x = fmu.getReal([refs["X[468]"], refs["X[2]"]])
    assert y[13] == pytest.approx((x[0] - x[1]) * 0.001, rel=1e-9, abs=1e-12)


def test_mach_number_stepping_below_zero(slave, capfd):
    fmu, refs = slave
    mach = refs["U[17]"]
    fmu.setupExperiment(startTime=0.0)
    fmu.enterInitializationMode()
    fmu.setReal([mach], [0.8])
    fmu.exitInitializationMode()
    fmu.doStep(currentCommunicationPoint=0.0, communicationStepSize=0.001)
    fmu.setReal([mach], [-0.1])
    try:
        fmu.doStep(currentCommunicationPoint=0.001, communicationStepSize=0.001)
    except FMICallException as e:
        assert e.status != 0
        log = capfd.readouterr()
        assert "(fd.Ma) ^ (5.4)" in log.out + log.err
        return
    # no error: the relations were decided anew and every output is finite
    assert np.all(np.isfinite(outputs(fmu, refs)))
