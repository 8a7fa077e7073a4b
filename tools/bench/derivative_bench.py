"""Times one fmi2GetDirectionalDerivative call of a unit against its number of
known variables, and prints a row per number.

    derivative_bench.py <archive.fmu or the folder it unpacks to> [number of knowns ...]

A Model Exchange instance of the unit is initialised at its
declared start values and brought to continuous-time mode at time 0. Each
call asks for every state derivative along the first n movable known
variables of the description (states, inputs, tunable parameters, in its
order), once with every seed 0 and once with every seed 1; without numbers it
takes 100, 400, 800 and all of them. A figure is the processor time of one
call, the mean over calls repeated for at least half a second; the call goes
straight to the unit's export with its arrays made beforehand, so that
nothing of the host's is timed. A call that does not answer fmi2OK is said
beside its figure; the unit's messages are not printed. Checks nothing.
"""
import ctypes
import os
import shutil
import sys
import time

from fmpy import extract, read_model_description
from fmpy.fmi2 import (FMU2Model, defaultCallbacks, fmi2CallbackFunctions,
                       fmi2CallbackLoggerTYPE, fmi2OK, fmi2Real, fmi2ValueReference)

STATUS = ["OK", "Warning", "Discard", "Error", "Fatal", "Pending"]


def movable(description):
    """The known variables a derivative may move in continuous-time mode."""
    states = set(d.variable.derivative for d in description.derivatives)
    return [v for v in description.modelVariables
            if v in states or v.causality == "input"
            or (v.causality == "parameter" and v.variability == "tunable")]


def per_call(call):
    """Processor seconds of one call, and the worst status met."""
    calls, worst = 0, fmi2OK
    begin = time.process_time()
    while True:
        worst = max(worst, call())
        calls += 1
        spent = time.process_time() - begin
        if calls >= 3 and spent >= 0.5:
            return spent / calls, worst


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: derivative_bench.py <archive.fmu or folder> [number of knowns ...]\n")
        return 2
    archive = argv[1]
    description = read_model_description(archive)
    knowns = movable(description)
    unknowns = [d.variable for d in description.derivatives]
    counts = [int(a) for a in argv[2:]] or [100, 400, 800, len(knowns)]
    unpacked = not os.path.isdir(archive)
    folder = extract(archive) if unpacked else os.path.abspath(archive)
    try:
        identifier = description.modelExchange.modelIdentifier
        fmu = FMU2Model(guid=description.guid, unzipDirectory=folder, modelIdentifier=identifier,
                        instanceName=identifier)
        # The unit's messages (a perturbed point where the model fails) are
        # not printed: only the times are.
        callbacks = fmi2CallbackFunctions()
        callbacks.logger = fmi2CallbackLoggerTYPE(lambda *message: None)
        callbacks.allocateMemory = defaultCallbacks.allocateMemory
        callbacks.freeMemory = defaultCallbacks.freeMemory
        fmu.instantiate(callbacks=callbacks)
        fmu.setupExperiment(startTime=0.0)
        fmu.enterInitializationMode()
        fmu.exitInitializationMode()
        for _ in range(100):
            if not fmu.newDiscreteStates()[0]:
                break
        fmu.enterContinuousTimeMode()

        export = fmu.dll.fmi2GetDirectionalDerivative
        export.argtypes = [ctypes.c_void_p, ctypes.POINTER(fmi2ValueReference), ctypes.c_size_t,
                           ctypes.POINTER(fmi2ValueReference), ctypes.c_size_t,
                           ctypes.POINTER(fmi2Real), ctypes.POINTER(fmi2Real)]
        export.restype = ctypes.c_int
        unknown = (fmi2ValueReference * len(unknowns))(*[v.valueReference for v in unknowns])
        out = (fmi2Real * len(unknowns))()
        print("%s, Model Exchange at time 0, %d state derivatives as unknowns, %d movable knowns"
              % (identifier, len(unknowns), len(knowns)))
        print("%10s  %16s  %16s" % ("knowns", "ms, seeds 0", "ms, seeds 1"))
        for n in counts:
            n = min(n, len(knowns))
            known = (fmi2ValueReference * n)(*[v.valueReference for v in knowns[:n]])
            row = "%10d" % n
            for seed in (0.0, 1.0):
                seeds = (fmi2Real * n)(*([seed] * n))
                seconds, worst = per_call(lambda: export(fmu.component, unknown, len(unknowns),
                                                         known, n, seeds, out))
                row += "  %16.3f" % (1e3 * seconds)
                if worst != fmi2OK:
                    row += " (%s)" % STATUS[worst]
            print(row, flush=True)
        fmu.terminate()
        fmu.freeInstance()
    finally:
        if unpacked:
            shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
