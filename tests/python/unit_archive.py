"""Where the build packs a unit's archive, and the mark that skips a test
module when this build packed none (a build without the unit's model code)."""
import os

import pytest


def archive(unit):
    return os.path.join(os.environ.get("VRX_BUILD_DIR", ""), "fmu", unit + ".fmu")


def packaged(path):
    return pytest.mark.skipif(not os.path.isfile(path),
                              reason=os.path.basename(path) + " is not packaged in this build")
