// The Windows units' sets and derivatives by every kind of variable their
// model descriptions declare, at every stage of a run in both interface types,
// and the processor time each run reports, under wine: velm.dll and the x86_64
// twins of engine, pardo and brisa answer as their Linux libraries do
// (tests/host/fmi_unit_modes_test.cpp). Compiled into the wine host test;
// VRX_WIN_UNIT_DIR names the folder of the DLLs, VRX_WIN_FMU_DIR that of the
// model descriptions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../host/fmi_variable_kinds_support.h"
#include "fmuhost.h"

namespace {

std::string folder(const char* variable)
{
    const char* dir = std::getenv(variable);
    return dir ? dir : "";
}

class WindowsKinds : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(fmuhost::load(folder("VRX_WIN_UNIT_DIR") + "\\" + GetParam() + ".dll", &unit, &error))
            << error;
    }
    void TearDown() override { fmuhost::unload(&unit); }
    std::vector<kindtest::Variable> variables() const
    {
        return kindtest::readDescription(folder("VRX_WIN_FMU_DIR") + "\\" + GetParam() + ".modelDescription.xml");
    }
    fmuhost::Unit unit;
};

TEST_P(WindowsKinds, SetsStoreWhatTheKindAllowsAtTheStage)
{
    kindtest::expectSetsAsTheKindsAllow(unit, GetParam(), variables());
}

TEST_P(WindowsKinds, EachRunCountsItsOwnProcessorTime)
{
    kindtest::expectEachRunCountsItsOwnProcessorTime(unit, kindtest::unitCase(GetParam()), variables());
}

INSTANTIATE_TEST_SUITE_P(Units, WindowsKinds, ::testing::Values("velm", "engine", "pardo", "brisa"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param);
                         });

}  // namespace
