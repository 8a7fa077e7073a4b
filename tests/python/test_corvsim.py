"""The command-line simulators of the units that carry the simulator kernel:
the driver is in both units but not exported, kalmo run through
corvsim_kalmo agrees with the unit's own co-simulation driven by FMPy, and
tresk run through corvsim_tresk from an input-signal file agrees with
tools/simulate's model-exchange run of the same table."""
import csv
import os
import re
import shutil
import subprocess

import numpy as np
import pytest
import scipy.io

# the example's inputs are kalmo's operating point
from kalmo_point import OPERATING_POINT, OUTPUTS
from unit_archive import archive

BUILD = os.environ.get("VRX_BUILD_DIR", "")
UNITS = os.environ.get("VRX_UNIT_DIR", "")
ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
EXAMPLE = os.path.join(ROOT, "tools", "corvsim", "examples", "kalmo_kxin.txt")
CORVSIM_KALMO = os.path.join(BUILD, "tools", "corvsim", "corvsim_kalmo")
CORVSIM_TRESK = os.path.join(BUILD, "tools", "corvsim", "corvsim_tresk")
SIMULATE = os.path.join(BUILD, "tools", "simulate", "simulate")
TRESK_TABLE = os.path.join(ROOT, "tools", "simulate", "examples", "tresk_input.csv")


def symbols(path, dynamic):
    args = ["nm", "-D", "--defined-only", path] if dynamic else ["nm", path]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    return {line.split()[-1]: line.split()[-2] for line in out.splitlines() if len(line.split()) >= 2}


@pytest.mark.parametrize("unit", ["kalmo", "tresk"])
def test_driver_is_in_the_unit_but_not_exported(unit):
    path = os.path.join(UNITS, unit + ".so")
    if not os.path.isfile(path):
        pytest.skip(unit + " not built")
    assert symbols(path, False).get("corvsimMain") == "t"
    assert "corvsimMain" not in symbols(path, True)
    assert "corvsimMainModel" not in symbols(path, True)


def kernel_result(path):
    """name -> row of values at the output points (the last row at a time
    that carries two, as at an event)."""
    m = scipy.io.loadmat(path, chars_as_strings=False)
    names = ["".join(m["name"][:, j]).rstrip() for j in range(m["name"].shape[1])]
    info = m["dataInfo"]
    data = m["data_2"]  # stored by rows of variables
    columns = {"Time": data[0, :]}
    for j, name in enumerate(names):
        if info[0, j] == 2:
            columns[name] = np.sign(info[1, j]) * data[abs(int(info[1, j])) - 1, :]
    return columns


def with_experiment(text, stop, intervals, algorithm=None):
    text = re.sub(r"^( *)\S+( +# Time at which integration stops)", r"\g<1>%g\2" % stop, text,
                  count=1, flags=re.M)
    text = re.sub(r"^( *)\S+( +# Number of communication intervals)", r"\g<1>%d\2" % intervals,
                  text, count=1, flags=re.M)
    if algorithm is not None:
        text = re.sub(r"^( *)\S+( +# Integration algorithm)", r"\g<1>%d\2" % algorithm, text,
                      count=1, flags=re.M)
    return text


@pytest.mark.skipif(not os.path.isfile(CORVSIM_KALMO), reason="corvsim_kalmo not built")
@pytest.mark.skipif(not os.path.isfile(archive("kalmo")), reason="kalmo.fmu not packaged")
@pytest.mark.parametrize("algorithm", [None, 8])
def test_kalmo_standalone_agrees_with_the_units_cosimulation(tmp_path, algorithm):
    from fmpy import simulate_fmu
    stop, intervals = 100.0, 100
    with open(EXAMPLE) as f:
        (tmp_path / "kxin.txt").write_text(with_experiment(f.read(), stop, intervals, algorithm))
    run = subprocess.run([CORVSIM_KALMO], cwd=tmp_path, capture_output=True, text=True)
    log = (tmp_path / "kxlog.txt").read_text()
    assert run.returncode == 0, log[-2000:]
    assert "Integration terminated successfully at T = 100" in log
    assert (tmp_path / "kxfinal.txt").is_file() and (tmp_path / "success.").is_file()
    kernel = kernel_result(tmp_path / "kxres.mat")
    cs = simulate_fmu(archive("kalmo"), fmi_type="CoSimulation", stop_time=stop,
                      output_interval=stop / intervals, start_values=OPERATING_POINT,
                      output=OUTPUTS)
    rows = [np.nonzero(np.isclose(kernel["Time"], t, rtol=0, atol=1e-6))[0][-1] for t in cs["time"]]
    for name in OUTPUTS:
        # kernel at its input file's relative tolerance 1e-4, the unit's CVODE
        # at 1e-5: over 100 s the difference stays within a few times the looser one
        np.testing.assert_allclose(kernel[name][rows], cs[name], rtol=5e-4, atol=1e-6, err_msg=name)


def with_setting(text, comment, value):
    """text with the value of the input-file row whose comment begins so."""
    return re.sub(r"^( *)\S+( +# %s)" % re.escape(comment), r"\g<1>%s\2" % value, text, count=1,
                  flags=re.M)


@pytest.mark.skipif(not os.path.isfile(CORVSIM_TRESK), reason="corvsim_tresk not built")
@pytest.mark.parametrize("algorithm", range(1, 16))
def test_methods_a_unit_with_crossing_functions_can_use(tmp_path, algorithm):
    """tresk has crossing functions: the methods without a root finder are
    refused with message 45 before the run starts, IDASSL wants an inline
    model, the others run (MEXX's answer is the integration methods')."""
    if algorithm == 10:
        pytest.skip("MEXX and crossing functions belong to the integration methods")
    made = subprocess.run([CORVSIM_TRESK, "-i"], cwd=tmp_path, capture_output=True, text=True)
    assert made.returncode == 0, made.stdout + made.stderr
    text = with_experiment((tmp_path / "kxin.txt").read_text(), 1.0, 10, algorithm)
    (tmp_path / "kxin.txt").write_text(text)
    run = subprocess.run([CORVSIM_TRESK], cwd=tmp_path, capture_output=True, text=True)
    log = (tmp_path / "kxlog.txt").read_text()
    if algorithm in (1, 2, 3, 5, 6, 7):
        assert run.returncode == 2, log[-2000:]
        assert "indicator signals NZ = 6 is not zero and the choosen" in log
        assert "CPU-time for integration                : 0 seconds" in log
    elif algorithm == 15:
        assert run.returncode == 2 and "IDASSL is only allowed for an inline DAE model" in log
    else:
        assert run.returncode == 0, log[-2000:]
        assert "Integration terminated successfully at T = 1" in log


@pytest.mark.skipif(not os.path.isfile(CORVSIM_KALMO), reason="corvsim_kalmo not built")
def test_kalmo_with_a_fixed_step_method_follows_lsodar(tmp_path):
    """The README's fixed-step example: RKFIX2 (12) at a step of 1e-4 ends
    the example's 10 s within 1e-3 of each quantity's largest magnitude of
    the LSODAR run."""
    with open(EXAMPLE) as f:
        example = f.read()
    runs = {"lsodar": example,
            "rkfix2": with_setting(with_experiment(example, 10.0, 100, 12),
                                   "Maximum step size of fixed step size", "1e-4")}
    for name, text in runs.items():
        (tmp_path / name).mkdir()
        (tmp_path / name / "kxin.txt").write_text(text)
        run = subprocess.run([CORVSIM_KALMO], cwd=tmp_path / name, capture_output=True, text=True)
        log = (tmp_path / name / "kxlog.txt").read_text()
        assert run.returncode == 0, log[-2000:]
        assert "Integration terminated successfully at T = 10" in log
    assert "using integration method RKFIX2" in (tmp_path / "rkfix2" / "kxlog.txt").read_text()
    reference = kernel_result(tmp_path / "lsodar" / "kxres.mat")
    fixed = kernel_result(tmp_path / "rkfix2" / "kxres.mat")
    compared = [n for n in reference if n != "Time"]
    assert len(compared) >= 57
    for name in compared:
        scale = max(np.max(np.abs(reference[name])), 1e-9)
        assert abs(fixed[name][-1] - reference[name][-1]) <= 1e-3 * scale, name


def input_signals(table):
    """The kernel's input-signal file of a CSV table whose first column is
    the time: a trajectory with one data row per table row (a time given
    twice is a discontinuity)."""
    with open(table) as f:
        rows = list(csv.reader(f))
    names, data = rows[0], rows[1:]
    lines = ["#1", "char Aclass(3,11)", "Atrajectory", "1.1", "inputs", "",
             "char name(%d,%d)" % (len(names), max(len(n) for n in names))] + names
    lines += ["", "char description(0,0)", "", "int dataInfo(%d,4)" % len(names), " 0 1 0 -1"]
    lines += [" 1 %d 0 0" % (k + 1) for k in range(1, len(names))]
    lines += ["", "double data_1(%d,%d)" % (len(data), len(names))] + [" ".join(r) for r in data]
    return "\n".join(lines) + "\n"


@pytest.mark.skipif(not (os.path.isfile(CORVSIM_TRESK) and os.path.isfile(SIMULATE)),
                    reason="corvsim_tresk or simulate not built")
def test_tresk_standalone_follows_the_input_table_as_model_exchange_does(tmp_path):
    stop, step = 8.0, 0.5
    made = subprocess.run([CORVSIM_TRESK, "-i"], cwd=tmp_path, capture_output=True, text=True)
    assert made.returncode == 0, made.stdout + made.stderr
    text = (tmp_path / "kxin.txt").read_text()
    (tmp_path / "kxin.txt").write_text(with_experiment(text, stop, int(stop / step)))
    (tmp_path / "kxu.txt").write_text(input_signals(TRESK_TABLE))
    run = subprocess.run([CORVSIM_TRESK], cwd=tmp_path, capture_output=True, text=True)
    log = (tmp_path / "kxlog.txt").read_text()
    assert run.returncode == 0, log[-2000:]
    assert "Integration terminated successfully at T = 8" in log
    kernel = kernel_result(tmp_path / "kxres.mat")

    me = tmp_path / "me.csv"
    ran = subprocess.run([SIMULATE, os.path.join(BUILD, "fmu", "tresk"), "--input", TRESK_TABLE,
                          "--output", str(me), "--stop", str(stop), "--step", str(step),
                          "--interface", "me"], capture_output=True, text=True)
    assert ran.returncode == 0, ran.stderr
    with open(me) as f:
        rows = list(csv.DictReader(f))
    assert len(rows) == 17
    for row in rows:
        t = float(row["time"])
        # the last row at a communication point: its right limit
        at = np.nonzero(np.isclose(kernel["Time"], t, rtol=0, atol=1e-9))[0]
        assert len(at) > 0, t
        for name in ("Y[0]", "Y[1]"):
            assert kernel[name][at[-1]] == pytest.approx(float(row[name]), abs=1e-9), (t, name)


@pytest.mark.skipif(not os.path.isfile(CORVSIM_KALMO), reason="corvsim_kalmo not built")
def test_final_state_file_continues_a_run(tmp_path):
    """kxfinal.txt of a run from 0 to 10 s is the input of a run from 10 to
    20 s, which starts exactly where the first ended and ends where one
    uninterrupted run from 0 to 20 s ends: within 2e-3 of each quantity's
    scale, the final states carrying neither the integrator's history nor
    the history of kalmo's transport delays."""
    with open(EXAMPLE) as f:
        example = f.read()
    runs = {"first": with_experiment(example, 10.0, 10), "whole": with_experiment(example, 20.0, 20)}
    for name, text in runs.items():
        (tmp_path / name).mkdir()
        (tmp_path / name / "kxin.txt").write_text(text)
    (tmp_path / "second").mkdir()
    for name in ("first", "second", "whole"):
        if name == "second":
            shutil.copy(tmp_path / "first" / "kxfinal.txt", tmp_path / "second" / "kxin.txt")
        run = subprocess.run([CORVSIM_KALMO], cwd=tmp_path / name, capture_output=True, text=True)
        assert run.returncode == 0, (tmp_path / name / "kxlog.txt").read_text()[-2000:]
    first = kernel_result(tmp_path / "first" / "kxres.mat")
    second = kernel_result(tmp_path / "second" / "kxres.mat")
    whole = kernel_result(tmp_path / "whole" / "kxres.mat")
    assert second["Time"][0] == 10.0 and second["Time"][-1] == whole["Time"][-1] == 20.0
    # the derivatives near a steady state have no scale of their own
    compared = [n for n in whole if n != "Time" and not n.startswith("F[")]
    assert len(compared) >= 57 + 5
    for name in compared:
        assert second[name][0] == first[name][-1], name
        scale = max(np.max(np.abs(whole[name])), 1e-9)
        assert abs(second[name][-1] - whole[name][-1]) <= 2e-3 * scale, name


@pytest.mark.skipif(not os.path.isfile(CORVSIM_KALMO), reason="corvsim_kalmo not built")
def test_terminating_signal_mid_run(tmp_path):
    """SIGTERM in the middle of a long run: the run closes down with exit 2,
    says so, and leaves a result file that SciPy still reads."""
    import signal
    import time
    with open(EXAMPLE) as f:
        (tmp_path / "kxin.txt").write_text(with_experiment(f.read(), 100000.0, 100000))
    run = subprocess.Popen([CORVSIM_KALMO], cwd=tmp_path, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
    # the whole run takes seconds; a second in it integrates
    time.sleep(1.0)
    run.send_signal(signal.SIGTERM)
    output, _ = run.communicate(timeout=60)
    assert run.returncode == 2, output
    assert "terminated since signal 15 raised (= SIGTERM; kill <process-ID>)." in output
    assert "Integration terminated successfully" not in (tmp_path / "kxlog.txt").read_text()
    result = kernel_result(tmp_path / "kxres.mat")
    assert 0 < result["Time"][-1] < 100000.0


@pytest.mark.skipif(not os.path.isfile(CORVSIM_KALMO), reason="corvsim_kalmo not built")
def test_console_at_a_terminal(tmp_path):
    """The console as a user at a terminal meets it: two CTRL-C in quick
    succession prompt for a command, a log command answers with its flag,
    "c" continues the run, and the next CTRL-C ends it with exit 2 and the
    SIGINT text, leaving a result file SciPy still reads."""
    import pty
    import select
    import signal
    import termios
    import time
    with open(EXAMPLE) as f:
        (tmp_path / "kxin.txt").write_text(with_experiment(f.read(), 100000.0, 100000))
    master, slave = pty.openpty()
    # the program's lines as it writes them, without the terminal's CR
    mode = termios.tcgetattr(slave)
    mode[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, mode)
    run = subprocess.Popen([CORVSIM_KALMO], cwd=tmp_path, stdin=slave, stdout=slave,
                           stderr=slave, close_fds=True)
    os.close(slave)
    seen = []

    def read_until(text, timeout=60.0):
        end = time.monotonic() + timeout
        while text not in "".join(seen):
            left = end - time.monotonic()
            assert left > 0, "no %r in %r" % (text, "".join(seen)[-2000:])
            ready, _, _ = select.select([master], [], [], left)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the other side has closed
                    chunk = b""
                assert chunk, "ended before %r: %r" % (text, "".join(seen)[-2000:])
                seen.append(chunk.decode(errors="replace"))
        at = "".join(seen)
        seen[:] = [at[at.index(text) + len(text):]]
        return at[:at.index(text) + len(text)]

    def say(line):
        os.write(master, (line + "\n").encode())

    try:
        read_until("loading (corvsim input file)")
        time.sleep(1.0)  # well into the integration
        # two presses a moment apart (a signal sent while the same one is
        # still pending is one signal)
        run.send_signal(signal.SIGINT)
        time.sleep(0.2)
        run.send_signal(signal.SIGINT)
        read_until("Enter command: continue(c), quit(q)")
        read_until("Logging command syntax: log event true, log norm false, and log norm reset\n")
        say("log event true")
        read_until("Write event status =  true\n")
        read_until("Enter command: continue(c), quit(q)")
        say("lx")
        read_until("How to use: log event true, log norm false, and log norm reset\n")
        read_until("Logging command syntax: log event true, log norm false, and log norm reset\n")
        say("c")
        time.sleep(0.5)
        assert run.poll() is None, "the run did not continue"
        run.send_signal(signal.SIGINT)
        ended = read_until("terminated since signal 2 raised (= SIGINT; <CTRL> C).\n")
        assert "Enter command" not in ended  # no second prompt after "c"
        assert run.wait(timeout=60) == 2
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
        os.close(master)
    result = kernel_result(tmp_path / "kxres.mat")
    assert 0 < result["Time"][-1] < 100000.0
