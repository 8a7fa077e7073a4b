// The engine unit through the test host, as an FMI host drives it: the GUID
// check, an initialisation from the declared start values, and
// co-simulation steps across the threshold switch at 5 s.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host_test_support.h"

namespace {

using hosttest::vr;

const char* const kGuid = "{5d0c6e2a-93b4-4f1e-8a7d-2c61b0e4f953}";
// categories: 2 states, 4 outputs, 6 auxiliaries
constexpr fmi2ValueReference kPipeEnthalpy = vr(2, 10);
constexpr fmi2ValueReference kPipeReynolds = vr(2, 9);
constexpr fmi2ValueReference kFilteredTemperature = vr(2, 4);
// The third argument of vr is the level of evaluation a read demands: 1 for these outputs, 2 for
// the auxiliaries below, while the states above name none.
constexpr fmi2ValueReference kFuelFlow = vr(4, 0, 1);
constexpr fmi2ValueReference kEventCount = vr(4, 6, 1);
constexpr fmi2ValueReference kSwitchOutput = vr(6, 15, 2);
constexpr fmi2ValueReference kBleedTemperature = vr(6, 22, 2);

class EngineHost : public hosttest::UnitHost {
protected:
    EngineHost() : UnitHost("engine") {}
    // Hides the base's two-argument get and reads from the current c, so a test must have
    // instantiated c first.
    double get(fmi2ValueReference r) { return UnitHost::get(c, r); }

    fmi2Component c = nullptr;
};

TEST_F(EngineHost, RefusesAnotherGuid)
{
    if (!unit.library) return;
    c = instantiate(fmi2CoSimulation, "{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(c, nullptr);
    EXPECT_TRUE(recorder.saw("Invalid GUID")) << recorder.dump();
}

TEST_F(EngineHost, CoSimulationStepsAcrossTheThresholdSwitch)
{
    if (!unit.library) return;
    c = instantiate(fmi2CoSimulation, kGuid);
    ASSERT_NE(c, nullptr) << recorder.dump();
    ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2True, 10), fmi2OK);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
    EXPECT_EQ(get(kPipeEnthalpy), 20200) << "the torn system keeps its start values";
    EXPECT_EQ(get(kPipeReynolds), 100);
    EXPECT_NEAR(get(kFuelFlow), 0.0762836, 1e-7);
    EXPECT_EQ(get(kFilteredTemperature), 373.15);

    double t = 0;
    // Ten steps, the last from 4.5 to 5 s; t leaves the loop at 5 and the second loop carries on
    // from there. The margin of 1e-9 keeps a rounded t just below 5 from adding a step.
    for (; t < 5 - 1e-9; t += 0.5) ASSERT_EQ(unit.fmi2DoStep(c, t, 0.5, fmi2True), fmi2OK) << t;
    EXPECT_EQ(get(kSwitchOutput), 373.15) << "the constant until the threshold";
    EXPECT_EQ(get(kFilteredTemperature), 373.15);
    // Taken after the step that ends at 5 s, so events of the initialisation and the first ten
    // steps cannot satisfy the later comparison.
    const double events = get(kEventCount);
    for (; t < 8 - 1e-9; t += 0.5) ASSERT_EQ(unit.fmi2DoStep(c, t, 0.5, fmi2True), fmi2OK) << t;
    const double bleed = get(kBleedTemperature);
    EXPECT_EQ(get(kSwitchOutput), bleed) << "the bleed temperature after it";
    EXPECT_GT(get(kEventCount), events) << "the threshold is an event";
    // the filtered temperature follows with its time constant of 1 s
    const double filtered = get(kFilteredTemperature);
    // Three time constants after the switch, more than half the gap must be covered. Distance
    // alone ignores direction: with a gap of +100 K, a move of -60 K passes here but fails the
    // next check, being 160 K from the bleed temperature.
    EXPECT_GT(std::fabs(filtered - 373.15), 0.5 * std::fabs(bleed - 373.15));
    EXPECT_LT(std::fabs(filtered - bleed), std::fabs(bleed - 373.15));
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2OK);
}

}  // namespace
