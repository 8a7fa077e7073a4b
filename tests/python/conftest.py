# pytest keeps what the tests make in the build tree, not in the system's
# temporary folder: a base folder for each test program, named after its
# first file (ctest runs several side by side), which pytest empties as its
# session starts. The temporary folder of the session and of the programs it
# runs (FMPy unpacks archives there, for one) lies beside it, emptied as the
# session starts, so that an interrupted session leaves nothing in /tmp.
import os
import shutil
import tempfile
from pathlib import Path

import pytest


@pytest.hookimpl(tryfirst=True)
def pytest_configure(config):
    build = os.environ.get("VRX_BUILD_DIR")
    if config.option.basetemp or not build or not config.args:
        return
    base = Path(build, "tests", "work", "pytest", Path(config.args[0]).stem)
    base.parent.mkdir(parents=True, exist_ok=True)
    config.option.basetemp = str(base)
    scratch = base.with_name(base.name + ".tmp")
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir()
    os.environ["TMPDIR"] = tempfile.tempdir = str(scratch)
