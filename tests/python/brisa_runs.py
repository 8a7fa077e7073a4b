"""Whole-unit runs of the brisa archive through FMPy, made once per test
session and shared by the brisa test modules: every run from 0 s pays for
the start transient, where the declared start values settle, so each
interface type is run once with every variable any module reads.

Co-Simulation runs 10 s, Model Exchange 1 s, both with output points every
0.1 s, at the declared start values except the APU command U[18] = 250 kPa.
U[18] enters only when the APU start logic switches at 5 s, so the first
five seconds are those of the declared inputs."""
import functools

from unit_archive import archive

FMU = archive("brisa")
STOP = {"CoSimulation": 10.0, "ModelExchange": 1.0}
START_VALUES = {"U[18]": 250.0}
INTERVAL = 0.1


@functools.lru_cache(maxsize=None)
def derivatives():
    """The names of the 738 derivatives, in the description's order."""
    from fmpy import read_model_description
    return tuple(d.variable.name for d in read_model_description(FMU).derivatives)


# Further variables the modules read besides the derivatives.
EXTRA = ("Y[1]", "X[6]", "X[107]", "X[737]", "X[16]", "X[63]", "Y[27]", "Y[34]", "X[56]", "X[311]")


@functools.lru_cache(maxsize=None)
def run(fmi_type):
    """The shared run of the interface type, with the derivatives and EXTRA."""
    from fmpy import simulate_fmu
    return simulate_fmu(FMU, fmi_type=fmi_type, start_time=0.0, stop_time=STOP[fmi_type],
                        output_interval=INTERVAL, start_values=START_VALUES,
                        output=list(EXTRA) + list(derivatives()))


def until(result, stop):
    """The rows of a run up to the time stop (a point of the output grid)."""
    return result[result["time"] <= stop + 1e-9]
