// The velm unit through the test host, as an FMI host drives it: the GUID
// check, the start point, the start-up hold released by its time event in
// co-simulation, and a model error reported to the host.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fmuhost.h"
#include "host_test_support.h"

namespace {

using hosttest::vr;

const char* const kGuid = "{5d0c3b7e-9a41-4f2e-b8d6-1c7a20e4f953}";
constexpr unsigned kParameter = 1, kState = 2, kOutput = 4, kInput = 5;

class VelmHost : public hosttest::UnitHost {
protected:
    VelmHost() : UnitHost("velm") {}

    fmi2Component instantiate(fmi2Type type, const char* guid = kGuid)
    {
        return UnitHost::instantiate(type, guid);
    }
    // An instance initialised with the given parameters.
    fmi2Component initialised(fmi2Type type, const std::vector<std::pair<unsigned, double>>& dp)
    {
        fmi2Component c = instantiate(type);
        EXPECT_NE(c, nullptr) << recorder.dump();
        if (!c) return nullptr;
        EXPECT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
        EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK);
        for (const auto& p : dp) set(c, vr(kParameter, p.first), p.second);
        EXPECT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
        return c;
    }
};

TEST_F(VelmHost, RefusesAnotherGuid)
{
    EXPECT_EQ(instantiate(fmi2ModelExchange, "{00000000-0000-0000-0000-000000000000}"), nullptr);
    EXPECT_TRUE(recorder.saw(std::string("expected ") + kGuid)) << recorder.dump();
}

TEST_F(VelmHost, StartPoint)
{
    fmi2Component c = initialised(fmi2ModelExchange, {});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(get(c, vr(kState, 0)), -200.0);
    EXPECT_EQ(get(c, vr(kState, 6)), 4.0);
    EXPECT_EQ(get(c, vr(kOutput, 0, 1)), -2.0);
    EXPECT_EQ(get(c, vr(kOutput, 8, 1)), 4.0);
    EXPECT_EQ(get(c, vr(kInput, 35)), 0.3);
    std::vector<double> z(26, NAN);
    EXPECT_EQ(unit.fmi2GetEventIndicators(c, z.data(), z.size()), fmi2OK);
    EXPECT_GT(z[0], 0) << "time 0 is not below the threshold 0";
}

TEST_F(VelmHost, CoSimulationReleasesTheHoldAtItsThreshold)
{
    fmi2Component c = initialised(fmi2CoSimulation, {{20, 5.0}, {104, 5.0}});
    ASSERT_NE(c, nullptr);
    const fmi2ValueReference command = vr(kOutput, 0, 1), ejector = vr(kOutput, 8, 1);
    EXPECT_EQ(get(c, command), -1.9);
    double previous = get(c, ejector);
    for (int k = 0; k < 8; ++k) {
        ASSERT_EQ(unit.fmi2DoStep(c, k, 1.0, fmi2True), fmi2OK) << recorder.dump();
        const double t = k + 1;
        EXPECT_EQ(get(c, command), t <= 5 ? -1.9 : -2.0) << t;
        // The ejector command falls towards -1.1 during the hold, then rises
        // towards the table value 7.14.
        const double now = get(c, ejector);
        if (t <= 5)
            EXPECT_LT(now, previous) << t;
        else
            EXPECT_GT(now, previous) << t;
        previous = now;
    }
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2OK);
}

// A state the initial equations compute from an input set during
// initialisation is where co-simulation integrates from.
TEST_F(VelmHost, CoSimulationStartsFromTheStatesInitialisationComputed)
{
    fmi2Component c = instantiate(fmi2CoSimulation);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
    EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK);
    set(c, vr(kInput, 23), 600.0);
    ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
    const double start = get(c, vr(kState, 0));
    EXPECT_NE(start, -200.0) << "the input does not reach the initial state";
    ASSERT_EQ(unit.fmi2DoStep(c, 0, 1e-3, fmi2True), fmi2OK) << recorder.dump();
    EXPECT_NEAR(get(c, vr(kState, 0)), start, 1.0);
}

TEST_F(VelmHost, ModelErrorReachesTheHost)
{
    fmi2Component c = instantiate(fmi2ModelExchange);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
    EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK);
    set(c, vr(kParameter, 1), 0.0);  // Ti of valve_ctrl.PID_CAB_TEMP
    EXPECT_GE(unit.fmi2ExitInitializationMode(c), fmi2Error);
    EXPECT_TRUE(recorder.saw("(1) / (valve_ctrl.PID_CAB_TEMP.Ti)")) << recorder.dump();
}

}  // namespace
