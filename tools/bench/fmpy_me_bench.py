"""Times FMPy driving a unit's archive in Model Exchange with its CVode over a
horizon, inputs held at the given values, and prints the figures in the
layout of cosim_bench, so that the two can be read side by side.

    fmpy_me_bench.py <archive.fmu> [stop time = 1000] [output interval = 1]
                     [relative tolerance = 1e-6] [name=value ...]
"""
import sys
import time

import fmpy.sundials
from fmpy import read_model_description, simulate_fmu


class PatientCVode(fmpy.sundials.CVodeSolver):
    """FMPy's CVode with room for the internal steps of a stiff start."""

    def __init__(self, *args, **kwargs):
        kwargs.setdefault("maxNumSteps", 10**7)
        super().__init__(*args, **kwargs)


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    fmu = argv[1]
    numbers = [a for a in argv[2:5] if "=" not in a]
    stop = float(numbers[0]) if len(numbers) > 0 else 1000.0
    interval = float(numbers[1]) if len(numbers) > 1 else 1.0
    rtol = float(numbers[2]) if len(numbers) > 2 else 1e-6
    inputs = dict((a.split("=", 1)[0], float(a.split("=", 1)[1])) for a in argv[2:] if "=" in a)
    md = read_model_description(fmu)
    outputs = [v.name for v in md.modelVariables if v.causality == "output"]
    fmpy.sundials.CVodeSolver = PatientCVode
    begin = time.perf_counter()
    status = "OK"
    try:
        result = simulate_fmu(fmu, fmi_type="ModelExchange", stop_time=stop, output_interval=interval,
                              start_values=inputs, output=outputs, relative_tolerance=rtol)
        simulated = float(result["time"][-1])
    except Exception as e:  # report, do not hide, a failed run
        status = "Error: %s" % e
        simulated = 0.0
    wall = time.perf_counter() - begin
    print("archive                       %s (FMPy %s, Model Exchange, CVode rtol %g)"
          % (fmu, fmpy.__version__, rtol))
    print("status                        %s" % status)
    print("simulated time [s]            %.6g" % simulated)
    print("wall time [s]                 %.6f" % wall)
    if simulated > 0:
        print("wall time per simulated s     %.6e" % (wall / simulated))
    return 0 if status == "OK" else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
