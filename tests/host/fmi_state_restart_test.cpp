// Restarting a co-simulation from a stored state, as a master does after a
// failure, on every unit (fmi_state_restart_support.h says what is checked),
// and brisa's master taking a failed communication step again in smaller
// steps from the state it stored before it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fmi_state_restart_support.h"
#include "fmuhost.h"
#include "host_test_support.h"

namespace {

using restarttest::kInput;
using restarttest::kOutput;
using restarttest::UnitCase;
using restarttest::vr;

class Restart : public ::testing::TestWithParam<UnitCase> {
protected:
    void SetUp() override { hosttest::loadShared(GetParam().name, &unit); }
    fmuhost::Unit unit;
};

TEST_P(Restart, AfterTerminationFailureOrResetGoesOnAsFromTheStoredState)
{
    restarttest::expectRestarts(unit, GetParam());
}

TEST_P(Restart, DeserialisedStateNeedsAnInstanceWithTables)
{
    restarttest::expectDeserialisedRestarts(unit, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Units, Restart, ::testing::ValuesIn(restarttest::kUnits),
                         [](const ::testing::TestParamInfo<UnitCase>& i) {
                             return std::string(i.param.name);
                         });

// brisa as a master runs it at tolerance 1e-4 with 0.5 s communication steps:
// before each step it stores the state, and when the step fails it restores
// it and takes the same interval in steps of 0.1 s. The unit's own
// integration fails the first 0.5 s step in the stiff start at this
// tolerance; so that the retry is tested however robust that integration
// becomes, the first attempt is given an input that is not a number (the
// Mach number U[1]), which fails it in the integration within seconds. Its
// retry, with the input the master meant, goes through the stiff start; the
// run then reaches 10 s, with the APU command's lag held at its built-in
// 200 kPa until the switch at 5 s and moving toward U[18] = 250 kPa after it.
// At the end the state is restored after a termination once more: the step
// from there repeats the step from a plain restore bit for bit.
class BrisaRetry : public ::testing::Test {
protected:
    void SetUp() override { hosttest::loadShared("brisa", &unit); }
    void TearDown() override
    {
        if (stored) unit.fmi2FreeFMUstate(c, &stored);
        if (c) unit.fmi2FreeInstance(c);
        EXPECT_EQ(recorder.liveBlocks, 0) << "memory not given back to the host";
    }

    // One communication interval as the master takes it; the number of
    // attempts that failed and were restored.
    int advance(double t, double h, bool sabotage = false)
    {
        EXPECT_EQ(unit.fmi2GetFMUstate(c, &stored), fmi2OK) << recorder.dump();
        if (sabotage) setReal(kMach, NAN);
        const fmi2Status first = unit.fmi2DoStep(c, t, h, fmi2True);
        if (first == fmi2OK) return 0;
        EXPECT_GE(first, fmi2Discard) << "at " << t;
        EXPECT_EQ(unit.fmi2SetFMUstate(c, stored), fmi2OK) << recorder.dump();
        const int n = static_cast<int>(std::lround(h / kRetryStep));
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(unit.fmi2DoStep(c, t + k * kRetryStep, kRetryStep, fmi2True), fmi2OK)
                << "retry from " << t + k * kRetryStep << "\n" << recorder.dump();
        return 1;
    }
    void setReal(fmi2ValueReference r, double v)
    {
        EXPECT_EQ(unit.fmi2SetReal(c, &r, 1, &v), fmi2OK);
    }
    double getReal(fmi2ValueReference r)
    {
        double v = NAN;
        EXPECT_EQ(unit.fmi2GetReal(c, &r, 1, &v), fmi2OK);
        return v;
    }
    std::vector<double> outputs()
    {
        std::vector<fmi2ValueReference> refs;
        for (unsigned i = 0; i < kOutputs; ++i) refs.push_back(vr(kOutput, i, 1));
        std::vector<double> y(kOutputs, NAN);
        EXPECT_EQ(unit.fmi2GetReal(c, refs.data(), refs.size(), y.data()), fmi2OK);
        y[kCpuTime] = 0;
        return y;
    }

    static constexpr const char* kGuid = "{e3a71c52-4b0d-4f86-9c2e-7d15b8a0f364}";
    static constexpr fmi2ValueReference kMach = vr(kInput, 1), kApuCommand = vr(kInput, 18),
                                        kApuPressureLag = vr(2, 64);
    static constexpr unsigned kOutputs = 71, kCpuTime = 69;
    static constexpr double kStep = 0.5, kRetryStep = 0.1;

    fmuhost::Unit unit;
    fmuhost::Recorder recorder;
    fmi2Component c = nullptr;
    fmi2FMUstate stored = nullptr;
};

TEST_F(BrisaRetry, FailedStepIsTakenAgainInSmallerStepsFromTheStoredState)
{
    c = unit.fmi2Instantiate("brisa", fmi2CoSimulation, kGuid, "", &recorder.functions, fmi2False,
                             fmi2False);
    ASSERT_NE(c, nullptr) << recorder.dump();
    ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2True, 1e-4, 0, fmi2False, 0), fmi2OK);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK);
    setReal(kApuCommand, 250);
    ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
    const double mach = getReal(kMach);

    ASSERT_EQ(advance(0, kStep, true), 1);
    EXPECT_EQ(getReal(kMach), mach) << "the restore brings back the inputs of the stored state";
    double t = kStep;
    for (; t < 10 - 1e-9; t += kStep) {
        advance(t, kStep);
        ASSERT_FALSE(HasFailure()) << "at " << t;
        const double lag = getReal(kApuPressureLag);
        if (t + kStep <= 5 + 1e-9)
            EXPECT_NEAR(lag, 200, 1e-9) << t + kStep;
        else
            EXPECT_GT(lag, 200) << t + kStep;
    }
    EXPECT_GT(getReal(kApuPressureLag), 240);
    EXPECT_LT(getReal(kApuPressureLag), 250);

    // Restored after a termination, the instance steps as from a plain restore.
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &stored), fmi2OK);
    ASSERT_EQ(unit.fmi2DoStep(c, t, kStep, fmi2True), fmi2OK);
    ASSERT_EQ(unit.fmi2SetFMUstate(c, stored), fmi2OK);
    ASSERT_EQ(unit.fmi2DoStep(c, t, kStep, fmi2True), fmi2OK);
    const std::vector<double> restored = outputs();
    ASSERT_EQ(unit.fmi2Terminate(c), fmi2OK);
    ASSERT_EQ(unit.fmi2SetFMUstate(c, stored), fmi2OK) << recorder.dump();
    ASSERT_EQ(unit.fmi2DoStep(c, t, kStep, fmi2True), fmi2OK) << recorder.dump();
    EXPECT_EQ(outputs(), restored);
}

}  // namespace
