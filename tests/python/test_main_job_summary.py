"""The main job's summary (tools/main_job_summary.sh, which tools/run.sh
prints at its end) of a small result file, written as the simulate tool
writes one: a row every 0.2 s to 8 s, the columns in an order of their own.
It shows the whole seconds 0, 2, 4, 5, 6 and 8, each quantity found by its
name, with a decimal point: the same in the C locale and wherever the user's
locale writes a decimal comma (which awk would otherwise read the file's
numbers in, up to their point, and print the summary in)."""
import os
import subprocess

import pytest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                      "main_job_summary.sh")

SUMMARY = """\
  time ECS.bleed.firstOrderAPU1.y ECS.bleed.firstOrderAPU.y     cabin pressure       cabin temperature
   [s]        (APU command) [kPa]     (APU temperature) [K]              [kPa]          (sensor 3) [K]
   0.0                    200.000                   373.150            101.000                 248.248
   2.0                    200.000                   368.150            101.124                 248.238
   4.0                    200.000                   363.150            101.248                 248.228
   5.0                    200.000                   360.650            101.310                 248.223
   6.0                    212.500                   358.150            101.372                 248.218
   8.0                    237.500                   353.150            101.496                 248.208
"""

GERMAN = "de_DE.UTF-8"  # the decimal-comma locale tools/setup.sh installs

# the locale settings of the user, over an environment without any
LOCALES = [
    ({"LC_ALL": "C"}, False),
    ({"LANG": GERMAN}, True),
    ({"LANG": "C.UTF-8", "LC_NUMERIC": GERMAN}, True),
    ({"LANG": "C.UTF-8", "LC_ALL": GERMAN}, True),
]


@pytest.fixture(scope="module")
def result(tmp_path_factory):
    lines = ["time,Y[27],X[593],Y[34],X[64],X[56]"]
    for k in range(41):
        t = k * 0.2
        command = 200 + (t - 5) * 12.5 if t > 5 else 200.0
        values = [t, 101 + k * 0.0124, 101000 + k * 12.3, 248.248 - k * 0.001, command, 373.15 - k * 0.5]
        lines.append(",".join("%.17g" % v for v in values))
    path = tmp_path_factory.mktemp("summary") / "brisa_result.csv"
    path.write_text("\n".join(lines) + "\n")
    return path


@pytest.mark.parametrize("settings,comma", LOCALES, ids=["C", "LANG", "LC_NUMERIC", "LC_ALL"])
def test_the_summary_reads_and_writes_a_decimal_point(result, settings, comma):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE")}
    env.update(settings)
    # the setting is one whose awk writes a decimal comma (its locale is there)
    said = subprocess.run(["awk", "BEGIN { printf \"%.1f\", 0.5 }"], env=env, check=True,
                          stdout=subprocess.PIPE, text=True).stdout
    assert said == ("0,5" if comma else "0.5"), settings
    out = subprocess.run(["bash", SCRIPT, str(result)], env=env, capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert out.stdout == SUMMARY
