// Instance states of the Windows units under wine: velm.dll and the x86_64
// twins of engine and pardo restart from a stored state after a termination,
// a failed step or a reset, and take deserialised states, as their Linux
// libraries do (tests/host/fmi_state_restart_test.cpp). Compiled into the
// wine host test; VRX_WIN_UNIT_DIR names the folder of the DLLs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../host/fmi_state_restart_support.h"
#include "fmuhost.h"

namespace {

class WindowsRestart : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        const char* dir = std::getenv("VRX_WIN_UNIT_DIR");
        const std::string path = std::string(dir ? dir : "") + "\\" + GetParam() + ".dll";
        std::string error;
        ASSERT_TRUE(fmuhost::load(path, &unit, &error)) << error;
    }
    void TearDown() override { fmuhost::unload(&unit); }
    fmuhost::Unit unit;
};

TEST_P(WindowsRestart, AfterTerminationFailureOrResetGoesOnAsFromTheStoredState)
{
    restarttest::expectRestarts(unit, restarttest::unitCase(GetParam()));
}

TEST_P(WindowsRestart, DeserialisedStateNeedsAnInstanceWithTables)
{
    restarttest::expectDeserialisedRestarts(unit, restarttest::unitCase(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Units, WindowsRestart, ::testing::Values("velm", "engine", "pardo"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param);
                         });

}  // namespace
