"""The accuracy half of the unit benchmark: a tight reference solution of a
unit at the benchmark's operating point, computed once and cached, and the
error of other runs against it at the output points.

    accuracy.py outputs <archive.fmu>
        the value references of the unit's outputs, comma-separated
    accuracy.py reference <archive.fmu> <cache dir> <stop time> <output interval>
                          [input=value ...]
        the path of the reference result, computed first when the cache has none
    accuracy.py compare <archive.fmu> <reference.csv> <output interval>
                        <label>=<result.csv> ...
        one line per result: its largest relative error on the output grid
        (the multiples of the interval) and where it lies, and the root mean
        square of the errors of all outputs at all points

The reference is FMPy driving the archive in Model Exchange with its CVode at
the relative tolerance REFERENCE_TOLERANCE (absolute tolerance = nominal x
relative tolerance), a host independent of the unit's own integrator, so that
the reference does not move when that integrator changes. The cache key is
the unit's model description (its variables and GUID), the horizon, the output
interval, the inputs and that tolerance; a change of the model's equations
that leaves its description as it was needs the cache file removed by hand.

The error of output i at output point t is |y - y_ref| / max(|y_ref|, s_i) with
s_i a thousandth of the largest |y_ref| of that output over the run (a floor
for outputs that pass through 0), and at least FLOOR, the absolute tolerance
the reference was computed with at nominal 1: a smaller difference is more
than the reference resolves, so an output that stays below it (a flow through
a closed path, around 1e-12) is measured against that floor rather than
against its own rounding noise. Outputs that keep
accounts of the run rather than of the model (processor time, the count of
event evaluations) are not compared.
"""
import csv
import hashlib
import os
import subprocess
import sys
import zipfile

REFERENCE_TOLERANCE = 1e-9
FLOOR = REFERENCE_TOLERANCE
BOOKKEEPING = {"CPU time", "processor time used by the model [s]", "number of event evaluations"}
HERE = os.path.dirname(os.path.abspath(__file__))


def description(fmu):
    from fmpy import read_model_description
    return read_model_description(fmu)


def outputs(md):
    return [v for v in md.modelVariables if v.causality == "output"]


def compared(md):
    """value reference -> name of the outputs that are compared"""
    return dict((v.valueReference, v.name) for v in outputs(md)
                if v.description not in BOOKKEEPING)


def read(path):
    """time list and {value reference: column} of a result file."""
    with open(path) as f:
        rows = list(csv.reader(f))
    header = rows[0]
    data = [[float(x) for x in row] for row in rows[1:] if row]
    times = [row[0] for row in data]
    columns = dict((int(name), [row[k] for row in data]) for k, name in enumerate(header)
                   if k > 0)
    return times, columns


def reference(fmu, cache, stop, interval, inputs):
    import fmpy
    md = description(fmu)
    key = hashlib.sha256()
    with zipfile.ZipFile(fmu) as z:
        key.update(z.read("modelDescription.xml"))
    key.update(repr((float(stop), float(interval), sorted(inputs), REFERENCE_TOLERANCE,
                     fmpy.__version__)).encode())
    name = "%s-%g-%g-%s.csv" % (md.coSimulation.modelIdentifier, stop, interval,
                               key.hexdigest()[:16])
    path = os.path.join(cache, name)
    if os.path.isfile(path):
        return path
    os.makedirs(cache, exist_ok=True)
    sys.stderr.write("computing the reference once (FMPy, Model Exchange at %g) into %s\n"
                     % (REFERENCE_TOLERANCE, path))
    partial = path + ".partial"
    run = subprocess.run([sys.executable, os.path.join(HERE, "fmpy_me_bench.py"), fmu, str(stop),
                          str(interval), repr(REFERENCE_TOLERANCE)] + list(inputs) +
                         ["--record=" + partial], capture_output=True, text=True)
    if run.returncode != 0 or not os.path.isfile(partial):
        sys.stderr.write(run.stdout + run.stderr)
        raise SystemExit("the reference run failed")
    os.replace(partial, path)
    with open(path + ".log", "w") as f:
        f.write(run.stdout)
    return path


def errors(md, ref, result, interval):
    """(largest error, its output, its time, largest error of the other
    outputs, root mean square error, points compared) of one result against
    the reference."""
    rtimes, rcols = ref
    times, cols = result
    names = compared(md)
    # The points of the output grid both have, and the end of the run. A
    # host that records events writes rows between the grid points, and two
    # rows at an event on a grid point: the later one, after the event, is
    # what a co-simulation step returns.
    def last_rows(ts):
        index = {}
        for k, t in enumerate(ts):
            n = round(t / interval)
            if abs(t - n * interval) <= 1e-9 * max(1.0, abs(t)):
                index[n] = k
        if ts and len(ts) - 1 not in index.values():
            index["end"] = len(ts) - 1
        return index
    rindex = last_rows(rtimes)
    pairs = [(k, rindex[key]) for key, k in last_rows(times).items()
             if key in rindex and abs(times[k] - rtimes[rindex[key]]) <= 1e-9 * max(1.0, abs(times[k]))]
    per_output = []
    squares, count = 0.0, 0
    for vr, reference_values in rcols.items():
        if vr not in cols or vr not in names:
            continue
        scale = max(FLOOR, max(abs(v) for v in reference_values) * 1e-3)
        worst, at = 0.0, 0.0
        for k, r in pairs:
            yr = reference_values[r]
            e = abs(cols[vr][k] - yr) / max(abs(yr), scale)
            if e != e:  # NaN
                e = float("inf")
            squares += e * e
            count += 1
            if e > worst:
                worst, at = e, times[k]
        per_output.append((worst, names[vr], at))
    per_output.sort(reverse=True)
    if not per_output:
        return None
    second = per_output[1][0] if len(per_output) > 1 else 0.0
    return per_output[0] + (second, (squares / count) ** 0.5, len(pairs))


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    command, fmu = argv[1], argv[2]
    if command == "outputs":
        print(",".join(str(v.valueReference) for v in outputs(description(fmu))))
        return 0
    if command == "reference" and len(argv) >= 6:
        print(reference(fmu, argv[3], float(argv[4]), float(argv[5]), argv[6:]))
        return 0
    if command == "compare" and len(argv) >= 6:
        md = description(fmu)
        ref = read(argv[3])
        interval = float(argv[4])
        for item in argv[5:]:
            label, path = item.split("=", 1)
            if not os.path.isfile(path):
                print("%-34s no result" % label)
                continue
            found = errors(md, ref, read(path), interval)
            if not found:
                print("%-34s no outputs in common with the reference" % label)
                continue
            worst, name, at, second, rms, points = found
            print("%-34s %.2e (%s at t = %g); other outputs within %.2e; rms %.2e; %d points"
                  % (label, worst, name, at, second, rms, points))
        return 0
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
