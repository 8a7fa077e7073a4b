"""Times FMPy driving a unit's archive in Model Exchange with its CVode over a
horizon, inputs held at the given values, and prints the figures in the
layout of cosim_bench, so that the two can be read side by side.

    fmpy_me_bench.py <archive.fmu> [stop time = 1000] [output interval = 1]
                     [relative tolerance = 1e-5] [input=value ...] [--record=<file.csv>]

An input is named as in the archive's description or by its index in the
unit's input array (the same index=value cosim_bench takes). FMPy's CVode
keeps its own settings (BDF, dense matrix and its difference Jacobian,
absolute tolerance = nominal x relative tolerance, largest step = horizon / 50)
except for the step limit per output interval, raised so that a stiff start
does not stop the run. The counts are read from FMPy's CVODE library before
each re-initialisation (which restarts them) and before the solver is freed;
the wall time runs from instantiation to the end, the archive being extracted
beforehand. With --record the outputs at the output points are written to a
CSV file (time, then one column per output, named by its value reference).
"""
import ctypes
import gc
import shutil
import sys
import time

import fmpy.sundials
from fmpy import extract, read_model_description, simulate_fmu
from fmpy.sundials.libraries import sundials_cvode

# CVODE's counters, in the order they are printed.
COUNTERS = [
    "CVodeGetNumSteps",
    "CVodeGetNumRhsEvals",
    "CVodeGetNumLinRhsEvals",
    "CVodeGetNumGEvals",
    "CVodeGetNumJacEvals",
    "CVodeGetNumNonlinSolvIters",
    "CVodeGetNumLinSolvSetups",
]
_getters = {}
for _name in COUNTERS:
    _getters[_name] = getattr(sundials_cvode, _name)
    _getters[_name].argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_long)]
    _getters[_name].restype = ctypes.c_int


class Tally:
    def __init__(self):
        self.calls = 0
        self.seconds = 0.0


counts = dict((name, 0) for name in COUNTERS)
counted = dict((name, False) for name in COUNTERS)
rhs_time = Tally()
root_time = Tally()


def collect(cvode_mem):
    """Adds CVODE's counters since its last (re-)initialisation."""
    if not cvode_mem:
        return
    value = ctypes.c_long()
    for name in COUNTERS:
        if _getters[name](cvode_mem, ctypes.byref(value)) == 0:
            counts[name] += value.value
            counted[name] = True


class MeasuredCVode(fmpy.sundials.CVodeSolver):
    """FMPy's CVode with room for the internal steps of a stiff start, timed
    callbacks into the model and its counters kept over re-initialisations."""

    def __init__(self, *args, **kwargs):
        kwargs.setdefault("maxNumSteps", 10**7)
        super().__init__(*args, **kwargs)

    def f(self, t, y, ydot, user_data):
        begin = time.perf_counter()
        try:
            return super().f(t, y, ydot, user_data)
        finally:
            rhs_time.calls += 1
            rhs_time.seconds += time.perf_counter() - begin

    def g(self, t, y, gout, user_data):
        begin = time.perf_counter()
        try:
            return super().g(t, y, gout, user_data)
        finally:
            root_time.calls += 1
            root_time.seconds += time.perf_counter() - begin

    def reset(self, time):
        collect(self.cvode_mem)
        super().reset(time)

    def __del__(self):
        collect(self.cvode_mem)
        super().__del__()


def input_values(md, assignments):
    """name=value or index=value (index into the unit's input array, value
    reference 5 << 24 | index) as FMPy's start values."""
    by_reference = dict((v.valueReference, v.name) for v in md.modelVariables
                        if v.causality == "input")
    values = {}
    for a in assignments:
        key, value = a.split("=", 1)
        if key.isdigit():
            reference = (5 << 24) | int(key)
            if reference not in by_reference:
                raise SystemExit("input %s: the unit has no input of index %s" % (a, key))
            key = by_reference[reference]
        values[key] = float(value)
    return values


def row(label, count, seconds, wall):
    mean = "%.3e" % (seconds / count) if count else "-"
    print("  %-32s %12s %10.4f %7.1f%% %14s"
          % (label, count, seconds, 100.0 * seconds / wall if wall > 0 else 0.0, mean))


def count(name):
    return str(counts[name]) if counted[name] else "not measured"


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    record = [a[len("--record="):] for a in argv[2:] if a.startswith("--record=")]
    argv = [a for a in argv if not a.startswith("--record=")]
    fmu = argv[1]
    numbers = [a for a in argv[2:5] if "=" not in a]
    stop = float(numbers[0]) if len(numbers) > 0 else 1000.0
    interval = float(numbers[1]) if len(numbers) > 1 else 1.0
    rtol = float(numbers[2]) if len(numbers) > 2 else 1e-5
    md = read_model_description(fmu)
    inputs = input_values(md, [a for a in argv[2:] if "=" in a])
    outputs = [v for v in md.modelVariables if v.causality == "output"]
    fmpy.sundials.CVodeSolver = MeasuredCVode
    unzipdir = extract(fmu)
    begin = time.perf_counter()
    status = "OK"
    try:
        result = simulate_fmu(unzipdir, model_description=md, fmi_type="ModelExchange",
                              stop_time=stop, output_interval=interval, start_values=inputs,
                              output=[v.name for v in outputs], relative_tolerance=rtol)
        simulated = float(result["time"][-1])
    except Exception as e:  # report, do not hide, a failed run
        status = "Error: %s" % e
        simulated = 0.0
    gc.collect()  # a failed run's solver is freed (and counted) here
    wall = time.perf_counter() - begin
    shutil.rmtree(unzipdir, ignore_errors=True)
    if record and status == "OK":
        # FMPy orders its result's columns itself: read them by name
        reference = dict((v.name, v.valueReference) for v in outputs)
        names = [n for n in result.dtype.names if n in reference]
        with open(record[0], "w") as f:
            f.write(",".join(["time"] + [str(reference[n]) for n in names]) + "\n")
            for point in result:
                f.write(",".join(repr(float(point[n])) for n in ["time"] + names) + "\n")

    print("archive                            %s (FMPy %s, Model Exchange, CVode)"
          % (fmu, fmpy.__version__))
    print("status                             %s" % status)
    print("relative tolerance                 %g" % rtol)
    print("inputs held                        %s"
          % (", ".join("%s=%g" % kv for kv in inputs.items()) or "none"))
    print("simulated time [s]                 %.6g" % simulated)
    print("output interval [s]                %.6g" % interval)
    print("wall time [s]                      %.4f" % wall)
    if simulated > 0:
        print("wall time per simulated s          %.4e" % (wall / simulated))
    own = counts["CVodeGetNumRhsEvals"] + counts["CVodeGetNumLinRhsEvals"]
    print()
    print("%-34s %14s" % ("counts", "CVODE"))
    print("%-34s %14s" % ("internal steps", count("CVodeGetNumSteps")))
    print("%-34s %14s   (steps and Newton %s, difference Jacobians %s)"
          % ("f evaluations", own if counted["CVodeGetNumRhsEvals"] else "not measured",
             count("CVodeGetNumRhsEvals"), count("CVodeGetNumLinRhsEvals")))
    print("%-34s %14s" % ("g evaluations", count("CVodeGetNumGEvals")))
    print("%-34s %14s" % ("Jacobian evaluations", count("CVodeGetNumJacEvals")))
    print("%-34s %14s" % ("nonlinear iterations", count("CVodeGetNumNonlinSolvIters")))
    print("%-34s %14s" % ("LU setups", count("CVodeGetNumLinSolvSetups")))
    print()
    print("where the time goes                       count    seconds    share  mean per call [s]")
    row("f, model callbacks", rhs_time.calls, rhs_time.seconds, wall)
    row("g, model callbacks", root_time.calls, root_time.seconds, wall)
    rest = wall - rhs_time.seconds - root_time.seconds
    print("  %-32s %12s %10.4f %7.1f%% %14s"
          % ("rest (CVODE, FMPy, other calls)", "-", rest, 100.0 * rest / wall if wall > 0 else 0.0, "-"))
    print("  %-32s %12s %10.4f %7.1f%%" % ("wall", "-", wall, 100.0))
    print("model callbacks: FMPy's Python callbacks, setting time and states and getting"
          " derivatives or indicators")
    return 0 if status == "OK" else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
