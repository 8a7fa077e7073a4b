"""The benchmark runs: tools/bench/unit_bench.sh drives cosim_bench and
fmpy_me_bench.py over a tiny horizon for each unit it knows, kalmo with the
script's defaults but the stop time (the project's Python among them, with a
python3 on the path that cannot run it), brisa with every argument given in
the positional form, both in a German user's locale (set by LANG, by LC_ALL),
which writes numbers with a decimal comma. Their counts agree with each other
where they count the same thing (which also shows that the timing wrappers
cosim_bench exports are reached), and the side-by-side block gives both
times, their ratio and each run's error against the cached reference; no time
is checked. The directional derivative's benchmark gives a row for each number
of known variables asked for, every call answered fmi2OK."""
import os
import re
import shutil
import subprocess
import sys

import pytest

from unit_archive import archive, packaged

BUILD = os.environ.get("VRX_BUILD_DIR", "")
BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "bench")
SCRIPT = os.path.join(BENCH, "unit_bench.sh")

# unit, horizon (a few internal steps and Jacobians), states
UNITS = [("kalmo", 1e-3, 57), ("brisa", 1e-5, 738)]

ROWS = ["f, steps and Newton iterations", "f, difference Jacobians", "g, event indicators",
        "LU factorisations", "back-substitutions", "f, model callbacks", "g, model callbacks"]


def number(text):
    return None if text == "not measured" else int(text)


def counts(text):
    """The counts block: label -> (CVODE's count, the unit's statistics text)."""
    found = {}
    for label in ["internal steps", "f evaluations", "g evaluations", "Jacobian evaluations",
                  "nonlinear iterations", "LU setups"]:
        m = re.search(r"^%s +(not measured|\d+)(?:   (.*))?$" % re.escape(label), text, re.M)
        assert m, label
        found[label] = (number(m.group(1)), m.group(2) or "")
    return found


def rows(text):
    """The time table: label -> (count, seconds, share)."""
    found = {}
    for label in ROWS + ["rest", "rest (CVODE, FMPy, other calls)"]:
        m = re.search(r"^  %s +(not measured|\d+|-) +(-?[\d.]+) +(-?[\d.]+)%%" % re.escape(label),
                      text, re.M)
        if m:
            found[label] = (None if m.group(1) == "-" else number(m.group(1)),
                            float(m.group(2)), float(m.group(3)))
    return found


@pytest.fixture(scope="module")
def foreign_python(tmp_path_factory):
    """A path whose python3 and python fail: a script that takes either
    instead of the project's environment stops at its first call."""
    folder = tmp_path_factory.mktemp("foreign_python")
    for name in ("python3", "python"):
        stub = folder / name
        stub.write_text("#!/bin/sh\necho 'not the project environment' >&2\nexit 97\n")
        stub.chmod(0o755)
    return dict(os.environ, PATH="%s:%s" % (folder, os.environ.get("PATH", "")))


def german(env, setting):
    """env in a German user's locale, given by setting (LANG or LC_ALL) alone,
    whose numbers have a decimal comma."""
    env = {k: v for k, v in env.items() if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE")}
    env[setting] = "de_DE.UTF-8"
    return env


@pytest.fixture(scope="module", params=UNITS, ids=[u[0] for u in UNITS])
def bench(request, foreign_python):
    unit, stop, states = request.param
    if not os.path.isfile(archive(unit)) or not os.path.isfile(os.path.join(BUILD, "cosim_bench")):
        pytest.skip("%s or cosim_bench is not built here" % unit)
    # Each run ends a hang: it takes 20 s at most with both halves of the suite
    # at once on two cores, and both fit in what ctest allows the test (600 s).
    if unit == "kalmo":
        # the tolerance (1e-5, checked below) and the Python are the defaults
        out = subprocess.run(["bash", SCRIPT, BUILD, unit, "--stop", repr(stop)],
                             capture_output=True, text=True, timeout=300, env=german(foreign_python, "LANG"))
    else:
        out = subprocess.run(["bash", SCRIPT, BUILD, unit, repr(stop), "1e-5", sys.executable],
                             capture_output=True, text=True, timeout=300, env=german(os.environ, "LC_ALL"))
    assert out.returncode == 0, out.stderr
    assert "not the project environment" not in out.stdout + out.stderr
    own, fmpy_side = out.stdout.split("== %s: FMPy" % unit)
    fmpy_side, side_by_side = fmpy_side.split("== %s: side by side" % unit)
    return unit, stop, states, own, fmpy_side, side_by_side


def test_both_sides_run_at_the_one_tolerance(bench):
    unit, stop, _, own, fmpy_side, _ = bench
    for side in (own, fmpy_side):
        assert re.search(r"^status +OK$", side, re.M)
        assert re.search(r"^relative tolerance +1e-05\b", side, re.M)
        assert float(re.search(r"^simulated time \[s\] +(\S+)", side, re.M).group(1)) == \
            pytest.approx(stop)


def test_unit_counts_agree_with_its_time_table(bench):
    unit, _, states, own, _, _ = bench
    c = counts(own)
    r = rows(own)
    jacobians = int(re.search(r"^difference Jacobians: (\d+) callbacks", own, re.M).group(1))
    assert c["internal steps"][0] > 0 and jacobians > 0
    assert c["Jacobian evaluations"][0] == jacobians
    assert r["f, steps and Newton iterations"][0] == c["f evaluations"][0]
    assert r["g, event indicators"][0] == c["g evaluations"][0]
    # reached through the exported wrappers: one factorisation per setup and
    # one back-substitution per Newton iteration
    assert r["LU factorisations"][0] == c["LU setups"][0] > 0
    assert r["back-substitutions"][0] == c["nonlinear iterations"][0] > 0
    assert sum(share for _, _, share in r.values()) == pytest.approx(100.0, abs=0.5)
    if unit == "brisa":
        # Windows flavour: f counted with the Jacobians' evaluations, one per
        # state, and timed by the unit itself
        unit_f = int(c["f evaluations"][1].split()[0])
        assert r["f, difference Jacobians"][0] == jacobians * states
        assert unit_f == c["f evaluations"][0] + jacobians * states
        assert re.search(r"^the unit's own CPU timing: f [\d.]+ s .*, g [\d.]+ s$", own, re.M)
    else:
        # Linux flavour: the statistics are CVODE's own counts, summed
        for label in ["internal steps", "f evaluations", "g evaluations", "Jacobian evaluations",
                      "nonlinear iterations"]:
            assert int(c[label][1]) == c[label][0], label
        assert r["f, difference Jacobians"][0] is None
        assert "the unit's own CPU timing: not measured" in own


def test_fmpy_counts_include_its_difference_jacobian(bench):
    _, _, states, _, fmpy_side, _ = bench
    c = counts(fmpy_side)
    r = rows(fmpy_side)
    m = re.search(r"^f evaluations +(\d+)   \(steps and Newton (\d+), difference Jacobians (\d+)\)",
                  fmpy_side, re.M)
    total, newton, dq = (int(g) for g in m.groups())
    assert total == newton + dq == r["f, model callbacks"][0]
    assert dq == states * c["Jacobian evaluations"][0] > 0
    assert r["g, model callbacks"][0] == c["g evaluations"][0]
    assert c["LU setups"][0] > 0 and c["internal steps"][0] > 0
    assert sum(share for _, _, share in r.values()) == pytest.approx(100.0, abs=0.5)


def test_side_by_side_gives_times_ratio_and_errors(bench):
    unit, _, _, own, fmpy_side, text = bench
    walls = [float(re.search(r"^wall time \[s\] +(\S+)", side, re.M).group(1))
             for side in (own, fmpy_side)]
    m = re.search(r"^wall time \[s\]: the unit (\S+), FMPy (\S+)$", text, re.M)
    assert [float(g) for g in m.groups()] == pytest.approx(walls, abs=1e-4)
    ratio = float(re.search(r"^FMPy / the unit = (\S+) ", text, re.M).group(1))
    assert ratio == pytest.approx(walls[1] / walls[0], rel=1e-2)
    assert re.search(r"against the reference \(bench_reference/%s-" % unit, text)
    # the start and the end of the run are compared; at the start both
    # begin from the same initial values
    for label in ("the unit's co-simulation", "FMPy, Model Exchange"):
        m = re.search(r"^  %s +(\S+) \((Y\[\d+\]) at t = \S+\); other outputs within (\S+); "
                      r"rms (\S+); (\d+) points$" % re.escape(label), text, re.M)
        assert m, label
        largest, other, rms = (float(m.group(k)) for k in (1, 3, 4))
        assert 0 <= other <= largest < 1e-2 and rms <= largest and int(m.group(5)) == 2


def test_arguments_it_cannot_use_are_named(tmp_path):
    """Each refused argument is named with the usage, exit code 2, before
    anything runs; without the project's environment the default Python is
    missing, not replaced by another."""
    elsewhere = tmp_path / "tools" / "bench"
    elsewhere.mkdir(parents=True)
    shutil.copy(SCRIPT, elsewhere)
    build = BUILD or str(tmp_path)
    cases = [
        (SCRIPT, ["kalmo", "--stop"], "--stop needs a value"),
        (SCRIPT, ["kalmo", "--tolerance="], "--tolerance needs a value"),
        (SCRIPT, ["kalmo", "--stop", "1", "--stop", "2"], "--stop given twice"),
        (SCRIPT, ["kalmo", "1", "--stop", "2"], "--stop given twice"),
        (SCRIPT, ["kalmo", "--step", "1"], "unknown option --step"),
        (SCRIPT, ["kalmo", "1", "1e-5", sys.executable, "x"], "one argument too many: x"),
        (SCRIPT, ["kalmo", "--python", "/nonexistent/python"],
         "--python /nonexistent/python: no such program"),
        (SCRIPT, ["velm"], "no benchmark of the unit velm"),
        (str(elsewhere / "unit_bench.sh"), ["kalmo", "--stop", "1"],
         "no Python environment at %s/.venv/bin/python" % tmp_path),
    ]
    for script, args, message in cases:
        out = subprocess.run(["bash", script, build] + args, capture_output=True, text=True,
                             timeout=60)
        assert out.returncode == 2, (args, out.stderr)
        assert "unit_bench.sh: " + message in out.stderr, (args, out.stderr)
        assert "usage: unit_bench.sh <build dir> <kalmo|brisa>" in out.stderr
        assert out.stdout == ""


@packaged(archive("kalmo"))
def test_derivative_bench_gives_a_row_per_number_of_knowns():
    out = subprocess.run([sys.executable, os.path.join(BENCH, "derivative_bench.py"), archive("kalmo"),
                          "1", "57"], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert "kalmo, Model Exchange at time 0, 57 state derivatives as unknowns, 206 movable knowns" \
        in out.stdout
    rows = re.findall(r"^ +(\d+) +([\d.]+) +([\d.]+)$", out.stdout, re.M)
    assert [int(r[0]) for r in rows] == [1, 57]
    assert all(float(r[1]) > 0 and float(r[2]) > 0 for r in rows)
