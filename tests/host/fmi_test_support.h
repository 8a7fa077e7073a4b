// Shared set-up of the interface tests: the hand-written test model loaded
// through the test host, a recorder per test whose allocation balance is
// checked when the test ends, and the model's value references.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fmuhost.h"
#include "host_test_support.h"

namespace fmitest {

const char* const kGuid = "{7e57e57e-0000-4000-8000-000000000001}";

using hosttest::vr;
using hosttest::unitPath;

// The test model's variables (see tests/fixtures/testmodel/testmodel.cpp).
constexpr fmi2ValueReference kK = vr(1, 0), kFailBelow = vr(1, 1);
constexpr fmi2ValueReference kX0 = vr(2, 0), kX1 = vr(2, 1), kF0 = vr(3, 0), kF1 = vr(3, 1);
constexpr fmi2ValueReference kY0 = vr(4, 0, 1), kY1 = vr(4, 1, 1), kY2 = vr(4, 2, 1),
                             kY3 = vr(4, 3, 1);
constexpr fmi2ValueReference kU0 = vr(5, 0), kCommand = vr(5, 1);
constexpr fmi2ValueReference kW0 = vr(6, 0), kEvaluations = vr(6, 1), kLastLevel = vr(6, 2),
                             kLastRequest = vr(6, 3);
constexpr fmi2ValueReference kText = vr(8, 0);
constexpr fmi2ValueReference kTime = 0xFFFFFFFFu;

// A test with one loaded unit and one instance (created on demand).
class UnitTest : public ::testing::Test {
protected:
    explicit UnitTest(const char* unitName = "testmodel") : name_(unitName) {}

    // Each unit is loaded once and stays loaded for the process, as a host
    // keeps it while it has instances: its process-wide state (the template
    // of the instance data) lives as long as the library.
    void SetUp() override
    {
        hosttest::loadShared(name_, &unit);
    }

    void TearDown() override
    {
        if (c) unit.fmi2FreeInstance(c);
        c = nullptr;
        EXPECT_EQ(rec.liveBlocks, 0) << "blocks allocated through the host and not freed";
    }

    fmi2Component instantiate(fmi2Type type = fmi2ModelExchange, bool logging = true,
                              const char* instanceName = "inst")
    {
        c = unit.fmi2Instantiate(instanceName, type, kGuid, "", &rec.functions, fmi2False,
                                 logging ? fmi2True : fmi2False);
        return c;
    }

    double getReal(fmi2ValueReference r)
    {
        double v = -12345.0;
        EXPECT_EQ(unit.fmi2GetReal(c, &r, 1, &v), fmi2OK) << rec.dump();
        return v;
    }

    fmi2Status setReal(fmi2ValueReference r, double v) { return unit.fmi2SetReal(c, &r, 1, &v); }

    // Drives a fresh model-exchange instance into a mode: 0, 1, 3, 5, 6 or 7.
    void driveTo(int mode)
    {
        if (mode >= 1) {
            ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << rec.dump();
        }
        if (mode >= 3) {
            ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << rec.dump();
        }
        if (mode >= 5) {
            fmi2EventInfo info{};
            ASSERT_EQ(unit.fmi2NewDiscreteStates(c, &info), fmi2OK) << rec.dump();
            ASSERT_EQ(info.newDiscreteStatesNeeded, fmi2False);
        }
        if (mode >= 6) {
            ASSERT_EQ(unit.fmi2EnterContinuousTimeMode(c), fmi2OK) << rec.dump();
        }
        if (mode >= 7) {
            ASSERT_EQ(unit.fmi2Terminate(c), fmi2OK) << rec.dump();
        }
    }

    // The last message with a status of at least fmi2Warning, or "".
    std::string lastProblem() const
    {
        for (auto it = rec.messages.rbegin(); it != rec.messages.rend(); ++it)
            if (it->status >= fmi2Warning) return it->text;
        return "";
    }

    const char* name_;
    fmuhost::Unit unit;
    fmuhost::Recorder rec;
    fmi2Component c = nullptr;
};

}  // namespace fmitest
