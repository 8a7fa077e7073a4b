"""The suite's closing line per half reads ctest's own log through
tools/ctest_counts.awk: ctest run on a small project of passing and failing
tests, its standard output a pipe or a terminal (where it writes its colours
into the log as well), gives the counts of its closing line, and nothing
where no test ran."""
import os
import pty
import subprocess

import pytest

AWK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "ctest_counts.awk")

# the tests' commands, what the counts say
CASES = [
    (["true", "true"], "2 passed, 0 failed"),
    (["true", "false", "true"], "2 passed, 1 failed"),
    (["false"], "0 passed, 1 failed"),
    ([], ""),
]


def run_ctest(build, terminal):
    """ctest in `build`, its output a terminal or a pipe; its log's path."""
    log = os.path.join(build, "log.txt")
    command = ["ctest", "--test-dir", build, "--output-log", log]
    env = dict(os.environ, TERM="xterm")
    env.pop("CLICOLOR_FORCE", None)
    env.pop("CLICOLOR", None)
    if not terminal:
        subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return log
    master, slave = pty.openpty()
    with subprocess.Popen(command, env=env, stdin=slave, stdout=slave, stderr=slave) as ctest:
        os.close(slave)
        while True:
            try:
                if not os.read(master, 4096):
                    break
            except OSError:  # EIO: the terminal's last writer has gone
                break
        ctest.wait()
    os.close(master)
    return log


@pytest.mark.parametrize("terminal", [False, True], ids=["pipe", "terminal"])
@pytest.mark.parametrize("commands,counts", CASES, ids=["passed", "one-failed", "all-failed", "none"])
def test_counts_of_the_closing_line(tmp_path, terminal, commands, counts):
    source = tmp_path / "src"
    source.mkdir()
    lines = ["cmake_minimum_required(VERSION 3.16)", "project(counts NONE)", "enable_testing()"]
    lines += ["add_test(NAME t%d COMMAND ${CMAKE_COMMAND} -E %s)" % (i, c) for i, c in enumerate(commands)]
    (source / "CMakeLists.txt").write_text("\n".join(lines) + "\n")
    build = str(tmp_path / "build")
    subprocess.run(["cmake", "-S", str(source), "-B", build], check=True, stdout=subprocess.DEVNULL)
    log = run_ctest(build, terminal)
    with open(log, "rb") as f:
        coloured = b"\033[" in f.read()
    assert coloured == (terminal and bool(commands))
    out = subprocess.run(["awk", "-f", AWK, log], check=True, stdout=subprocess.PIPE, text=True).stdout
    assert out == counts + "\n"
