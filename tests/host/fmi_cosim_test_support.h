// Shared set-up of the co-simulation tests: the model with a known solution
// (tests/fixtures/cosimmodel/cosimmodel.cpp) loaded through the test host, one
// instance per test, and the allocation balance checked when a test ends.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fmuhost.h"
#include "host_test_support.h"

namespace cosimtest {

const char* const kGuid = "{c051c051-0000-4000-8000-000000000002}";

using hosttest::vr;
using hosttest::unitPath;

constexpr fmi2ValueReference kK = vr(1, 0), kThreshold = vr(1, 1), kTimeEvent = vr(1, 2),
                             kFixedFlag = vr(1, 3), kFixedStep = vr(1, 4),
                             kTerminateFrom = vr(1, 5), kFailAfter = vr(1, 6);
constexpr fmi2ValueReference kX0 = vr(2, 0), kX1 = vr(2, 1);
constexpr fmi2ValueReference kY0 = vr(4, 0, 1), kY1 = vr(4, 1, 1), kY2 = vr(4, 2, 1);
constexpr fmi2ValueReference kA = vr(5, 0), kB = vr(5, 1);
constexpr fmi2ValueReference kEventCount = vr(6, 0), kLastEvent = vr(6, 1), kAbove = vr(6, 2),
                             kTimeEventsHandled = vr(6, 3);

class CoSim : public ::testing::Test {
protected:
    explicit CoSim(const char* unitName = "cosimmodel") : name_(unitName) {}

    // A unit stays loaded for the process, as a host keeps it.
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

    // Instantiates and sets up; parameters given are set before initialisation.
    void instantiate(double stopTime = 10.0, bool stopDefined = true,
                     const std::vector<std::pair<fmi2ValueReference, double>>& parameters = {})
    {
        c = unit.fmi2Instantiate("cs", fmi2CoSimulation, kGuid, "", &rec.functions, fmi2False,
                                 fmi2True);
        ASSERT_NE(c, nullptr) << rec.dump();
        ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2True, 1e-9, 0.0, stopDefined ? fmi2True : fmi2False,
                                           stopTime),
                  fmi2OK);
        for (const auto& p : parameters) ASSERT_EQ(setReal(p.first, p.second), fmi2OK) << rec.dump();
    }

    // Instantiates, sets up and initialises.
    void start(double stopTime = 10.0,
               const std::vector<std::pair<fmi2ValueReference, double>>& parameters = {})
    {
        instantiate(stopTime, true, parameters);
        ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << rec.dump();
        ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << rec.dump();
    }

    double getReal(fmi2ValueReference r)
    {
        double v = -12345.0;
        EXPECT_EQ(unit.fmi2GetReal(c, &r, 1, &v), fmi2OK) << rec.dump();
        return v;
    }

    fmi2Status setReal(fmi2ValueReference r, double v) { return unit.fmi2SetReal(c, &r, 1, &v); }

    double time()
    {
        double t = -1.0;
        EXPECT_EQ(unit.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &t), fmi2OK);
        return t;
    }

    fmi2Status step(double t, double h) { return unit.fmi2DoStep(c, t, h, fmi2True); }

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

}  // namespace cosimtest
