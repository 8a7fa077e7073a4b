"""kalmo's command-line simulator where its settings push the integration
methods past what they can do: tolerances below what the arithmetic gives
are raised (by the method or, for LSODAR, by the kernel) and the run goes on
from a clean start, and a method without a root finder is refused for a model
with crossing functions."""
import os
import re
import subprocess

import numpy as np
import pytest

from test_corvsim import CORVSIM_KALMO, EXAMPLE, kernel_result, with_experiment

pytestmark = pytest.mark.skipif(not os.path.isfile(CORVSIM_KALMO),
                                reason="corvsim_kalmo not built")


def run_kalmo(tmp_path, algorithm, tolerance, stop):
    with open(EXAMPLE) as f:
        text = with_experiment(f.read(), stop, 10, algorithm)
    text = re.sub(r"^( *)\S+( +# Relative precision)", r"\g<1>%g\2" % tolerance, text, count=1,
                  flags=re.M)
    (tmp_path / "kxin.txt").write_text(text)
    run = subprocess.run([CORVSIM_KALMO], cwd=tmp_path, capture_output=True, text=True,
                         timeout=120)
    return run.returncode, (tmp_path / "kxlog.txt").read_text()


@pytest.mark.parametrize("algorithm", [4, 8, 9])
def test_tolerances_below_the_arithmetic_are_raised_and_the_run_goes_on(tmp_path, algorithm):
    # the first call of each method finds 1e-13 too small before any step:
    # LSODAR then was refused its continuation, DASSL and ODASSL stepped from
    # a history never set up
    code, log = run_kalmo(tmp_path, algorithm, 1e-13, 0.001)
    assert code == 0, log[-3000:]
    assert (tmp_path / "success.").is_file()
    assert "Integration terminated successfully at T = 0.001" in log
    assert "the error tolerances are too stringent" in log
    named = re.search(r"\(e\.g\. TolRel \((\d+)\) = (\S+)\)\.", log)
    assert named, log[-3000:]
    assert float(named.group(2)) > 1e-13
    assert "NOT MODIFIED" not in log
    assert "not initialized" not in log
    result = kernel_result(tmp_path / "kxres.mat")
    for name, values in result.items():
        assert np.all(np.isfinite(values)), name


def test_mexx_is_refused_for_a_model_with_crossing_functions(tmp_path):
    code, log = run_kalmo(tmp_path, 10, 1e-4, 1.0)
    assert code != 0
    assert (tmp_path / "failure.").is_file()
    assert ("is not zero and the choosen\nintegration method MEXX cannot handle state events."
            in log), log[-3000:]
    assert "Number of crossing function evaluations : 0" in log
