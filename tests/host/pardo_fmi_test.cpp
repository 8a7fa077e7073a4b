// The pardo unit through the test host, as an FMI host drives it: the GUID
// check, an initialisation at a consistent inlet pressure that keeps the
// start values, and co-simulation steps over the demand's start-time event.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host_test_support.h"

namespace {

using hosttest::vr;

const char* const kGuid = "{3c9e5a27-8d41-4f6b-9a0e-2b7d61c4f5a8}";
constexpr double kConsistentInlet = 101888.41509216989;
// categories: 2 states, 4 outputs, 5 inputs, 6 auxiliaries
constexpr fmi2ValueReference kInletPressure = vr(5, 0);
constexpr fmi2ValueReference kMassFlow = vr(2, 0);
constexpr fmi2ValueReference kEnthalpy = vr(2, 2);
constexpr fmi2ValueReference kSourcePressure = vr(2, 5);
constexpr fmi2ValueReference kEventCount = vr(4, 5, 1);
constexpr fmi2ValueReference kDemand = vr(6, 42, 2);

class PardoHost : public hosttest::UnitHost {
protected:
    PardoHost() : UnitHost("pardo") {}
    double get(fmi2ValueReference r) { return UnitHost::get(c, r); }

    fmi2Component c = nullptr;
};

TEST_F(PardoHost, RefusesAnotherGuid)
{
    if (!unit.library) return;
    c = instantiate(fmi2CoSimulation, "{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(c, nullptr);
    EXPECT_TRUE(recorder.saw("Invalid GUID")) << recorder.dump();
}

TEST_F(PardoHost, CoSimulationStepsOverTheDemandStart)
{
    if (!unit.library) return;
    c = instantiate(fmi2CoSimulation, kGuid);
    ASSERT_NE(c, nullptr) << recorder.dump();
    ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2True, 10), fmi2OK);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(unit.fmi2SetReal(c, &kInletPressure, 1, &kConsistentInlet), fmi2OK);
    ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
    EXPECT_NEAR(get(kMassFlow), 0.04, 1e-12);
    EXPECT_NEAR(get(kEnthalpy), 20200, 1e-8);
    EXPECT_NEAR(get(kSourcePressure), 100000, 1e-6);
    const double events = get(kEventCount);

    double t = 0;
    for (; t < 4 - 1e-9; t += 0.5) ASSERT_EQ(unit.fmi2DoStep(c, t, 0.5, fmi2True), fmi2OK) << t;
    EXPECT_NEAR(get(kDemand), 0.02 + 0.01 * std::sin(0.2 * M_PI), 1e-12);
    EXPECT_GT(get(kEventCount), events) << "the start time is an event";
    // the controller holds the source at its lower limit: the inlet cannot
    // deliver the demand
    EXPECT_NEAR(get(kSourcePressure), 10000, 1);
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2OK);
}

}  // namespace
