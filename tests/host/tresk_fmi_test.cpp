// The tresk unit through the test host, as an FMI host drives it: rounding at
// events found by the event indicators, the pass-through output, memory
// returned to the host, independent instances.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fmuhost.h"

namespace {

const char* const kGuid = "{f0b9ad6a-61ef-4411-a683-3051577cc540}";
// Category in bits 24 to 27, demand level in 28 to 31.
const fmi2ValueReference kAircraftState = 0x05000000u;
const fmi2ValueReference kPassInput = 0x05000001u;
const fmi2ValueReference kPassOutput = 0x14000000u;
const fmi2ValueReference kRounded = 0x14000001u;
// Sizes the buffer handed to the unit and must equal its number of event indicators.
const size_t kIndicators = 6;

// Each test works on its own copy of the shared unit's function table with its own recorder, and
// registers its instances so that TearDown can free them. Model-exchange tests start from
// initialised(), which leaves the instance in continuous-time mode.
class TreskHost : public ::testing::Test {
protected:
    // The unit is loaded once and stays loaded, as in a host process that
    // simulates it several times; the template record the runtime builds
    // on first use lives as long as the unit.
    static void SetUpTestSuite()
    {
        const std::string path = std::string(VRX_UNIT_DIR) + "/tresk.so";
        // A failed load resets the unit to an empty one, so the null handle makes every test skip
        // with the stored reason.
        if (!fmuhost::load(path, &shared, &loadError)) shared = fmuhost::Unit();
    }
    void SetUp() override
    {
        // A skip here bypasses the test body but TearDown still runs; with no instances registered
        // it makes no call through the empty unit.
        if (!shared.library) GTEST_SKIP() << "no tresk unit: " << loadError;
        unit = shared;
    }
    void TearDown() override
    {
        // Freeing happens here rather than in the tests because a failed ASSERT leaves a test body
        // early; the block count means something only after all instances are gone.
        for (fmi2Component c : instances) unit.fmi2FreeInstance(c);
        EXPECT_EQ(recorder.liveBlocks, 0) << "memory not given back to the host";
    }

    // A model-exchange instance initialised at the given inputs, in
    // continuous-time mode.
    fmi2Component initialised(double aircraftState, double pass = 0.0)
    {
        fmi2Component c = unit.fmi2Instantiate("tresk", fmi2ModelExchange, kGuid, "",
                                               &recorder.functions, fmi2False, fmi2False);
        // EXPECT with an explicit return, since the ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_NE(c, nullptr) << recorder.dump();
        if (!c) return nullptr;
        // Registered before any further call, so the instance is freed even when initialisation
        // fails.
        instances.push_back(c);
        EXPECT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
        EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK);
        set(c, kAircraftState, aircraftState);
        set(c, kPassInput, pass);
        EXPECT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
        // Leaving initialisation puts a model-exchange instance in event mode, so the discrete
        // states must settle before continuous time can begin.
        settleEvent(c);
        return c;
    }
    // Expects the instance in event mode. The flag starts true so that at least one update runs,
    // and ten updates without settling count as a failure rather than looping forever.
    void settleEvent(fmi2Component c)
    {
        fmi2EventInfo info{};
        info.newDiscreteStatesNeeded = fmi2True;
        for (int k = 0; k < 10 && info.newDiscreteStatesNeeded; ++k)
            ASSERT_EQ(unit.fmi2NewDiscreteStates(c, &info), fmi2OK) << recorder.dump();
        ASSERT_FALSE(info.newDiscreteStatesNeeded);
        ASSERT_EQ(unit.fmi2EnterContinuousTimeMode(c), fmi2OK);
    }
    void set(fmi2Component c, fmi2ValueReference vr, double v)
    {
        EXPECT_EQ(unit.fmi2SetReal(c, &vr, 1, &v), fmi2OK) << recorder.dump();
    }
    double get(fmi2Component c, fmi2ValueReference vr)
    {
        // Starting from NaN makes a call that reports success without writing a value fail the
        // caller's comparison, as NaN equals nothing.
        double v = NAN;
        EXPECT_EQ(unit.fmi2GetReal(c, &vr, 1, &v), fmi2OK) << recorder.dump();
        return v;
    }
    std::vector<double> indicators(fmi2Component c)
    {
        std::vector<double> z(kIndicators, NAN);
        EXPECT_EQ(unit.fmi2GetEventIndicators(c, z.data(), z.size()), fmi2OK);
        return z;
    }

    // Static because the suite set-up runs before any fixture object exists.
    static fmuhost::Unit shared;
    static std::string loadError;
    fmuhost::Unit unit;
    fmuhost::Recorder recorder;
    std::vector<fmi2Component> instances;
};

fmuhost::Unit TreskHost::shared;
std::string TreskHost::loadError;

// Negative halves are the telling case: floor(0.5 + u) turns 2.5 into 3 but -2.5 into -2, so
// negative values need ceil(u - 0.5), which gives -3. Rounding is checked straight after
// initialisation, without any crossing.
TEST_F(TreskHost, RoundsHalvesAwayFromZero)
{
    const struct {
        double u, rounded;
    } cases[] = {{2.5, 3}, {-2.5, -3}, {0.49, 0}, {-0.49, 0}, {0, 0}, {1.5, 2}, {-1.5, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.u);
        fmi2Component m = initialised(c.u);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(get(m, kRounded), c.rounded);
    }
}

TEST_F(TreskHost, CrossingTwoAndAHalfUpwardsFlipsAnIndicatorAndTheEventRounds)
{
    fmi2Component c = initialised(2.0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(get(c, kRounded), 2.0);
    const std::vector<double> before = indicators(c);
    // Indicator 3 stays positive while the input is below the upper threshold of the held value 2,
    // which is 2.5.
    ASSERT_GT(before[3], 0);

    ASSERT_EQ(unit.fmi2SetTime(c, 1.0), fmi2OK);
    set(c, kAircraftState, 2.6);
    const std::vector<double> after = indicators(c);
    EXPECT_LT(after[3], 0) << "the upper crossing of floor(0.5+Aircraft_State)";
    // Only the crossed threshold may change sign; another flip would report an event that did not
    // happen.
    for (size_t k = 0; k < kIndicators; ++k) {
        if (k != 3) {
            EXPECT_EQ(after[k] > 0, before[k] > 0) << "indicator " << k;
        }
    }
    EXPECT_EQ(get(c, kRounded), 2.0) << "the output waits for the event";

    ASSERT_EQ(unit.fmi2EnterEventMode(c), fmi2OK);
    // Besides updating the rounded value this returns the instance to continuous-time mode, where
    // the reads below and the next crossing belong.
    settleEvent(c);
    EXPECT_EQ(get(c, kRounded), 3.0);
    // The event moves the threshold up with the new value 3, so at 2.6 the indicator is positive
    // again.
    EXPECT_GT(indicators(c)[3], 0);
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2OK);
}

TEST_F(TreskHost, PassThroughFollowsItsInputWithoutEvents)
{
    fmi2Component c = initialised(1.2, 0.0);
    ASSERT_NE(c, nullptr);
    // The reference signs are taken once at input 1.2, which stays unchanged, so any later flip
    // could come only from time or the pass-through input.
    const std::vector<double> signs = indicators(c);
    for (double t : {0.5, 1.0, 1.5}) {
        ASSERT_EQ(unit.fmi2SetTime(c, t), fmi2OK);
        set(c, kPassInput, 10 * t);
        EXPECT_EQ(get(c, kPassOutput), 10 * t);
        const std::vector<double> z = indicators(c);
        for (size_t k = 0; k < kIndicators; ++k) EXPECT_EQ(z[k] > 0, signs[k] > 0);
        // Both flags start true so that a call which leaves them unwritten fails the checks below.
        fmi2Boolean enterEvent = fmi2True, terminate = fmi2True;
        ASSERT_EQ(unit.fmi2CompletedIntegratorStep(c, fmi2True, &enterEvent, &terminate), fmi2OK);
        EXPECT_FALSE(enterEvent);
        EXPECT_FALSE(terminate);
    }
    EXPECT_EQ(get(c, kRounded), 1.0);
}

// Both instances are alive in one loaded library, so rounded values kept in shared storage would
// show up as a changing when b has its event. For b, -2.9 gives ceil(-3.4) = -3.
TEST_F(TreskHost, InstancesKeepTheirOwnRoundedValues)
{
    fmi2Component a = initialised(2.5);
    fmi2Component b = initialised(-0.7);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(unit.fmi2SetTime(b, 1.0), fmi2OK);
    set(b, kAircraftState, -2.9);
    ASSERT_EQ(unit.fmi2EnterEventMode(b), fmi2OK);
    settleEvent(b);
    EXPECT_EQ(get(b, kRounded), -3.0);
    EXPECT_EQ(get(a, kRounded), 3.0);
}

TEST_F(TreskHost, CoSimulationRunsWithTheUnitsOwnStepping)
{
    fmuhost::CoSimOptions options;
    options.stopTime = 1.0;
    options.stepSize = 0.25;
    // The run creates its instance itself, so nothing is registered in the fixture, and TearDown's
    // block count checks that the run freed it.
    const fmuhost::RunResult r = fmuhost::runCoSimulation(unit, recorder, kGuid, options,
                                                          {kPassOutput, kRounded});
    ASSERT_EQ(r.status, fmi2OK) << recorder.dump();
    // Four steps of 0.25 plus the row at the start.
    ASSERT_EQ(r.rows.size(), 5u);
    for (const auto& row : r.rows) {
        EXPECT_EQ(row[0], 0.0);
        EXPECT_EQ(row[1], 0.0);
    }
}

}  // namespace
