// The kalmo unit through the test host, as an FMI host drives it: model
// exchange (initialisation at an operating point, derivatives and event
// indicators, a few explicit steps) and co-simulation (a few communication
// steps), memory given back to the host.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using hosttest::vr;

const char* const kGuid = "{6aaa598d-7dd8-48e5-a617-a5da771ad64f}";
constexpr size_t kStates = 57;
constexpr size_t kIndicators = 10;
constexpr size_t kOutputs = 5;

// The operating point of the unit's tests: ambient 288.15 K and 101300 Pa at
// Mach 0.4, loop ports at 1 bar and enthalpy 0, lowest supply temperature of
// the cooling air 263.15 K.
const double kInputs[15] = {0, 0.4, 288.15, 101300, 100000, 0, 0, 0, 0, 100000, 0, 0, 0, 0, 263.15};

class KalmoHost : public hosttest::UnitHost {
protected:
    KalmoHost() : UnitHost("kalmo") {}

    fmi2Component instantiate(fmi2Type type)
    {
        fmi2Component c = UnitHost::instantiate(type, kGuid);
        EXPECT_NE(c, nullptr) << recorder.dump();
        return c;
    }
    void initialise(fmi2Component c)
    {
        ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
        ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << recorder.dump();
        for (unsigned i = 0; i < 15; ++i) {
            const fmi2ValueReference r = vr(5, i);
            ASSERT_EQ(unit.fmi2SetReal(c, &r, 1, &kInputs[i]), fmi2OK) << recorder.dump();
        }
        ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
    }
    std::vector<double> outputs(fmi2Component c)
    {
        std::vector<double> y(kOutputs, NAN);
        std::vector<fmi2ValueReference> refs;
        for (unsigned i = 0; i < kOutputs; ++i) refs.push_back(vr(4, i, 1));
        EXPECT_EQ(unit.fmi2GetReal(c, refs.data(), refs.size(), y.data()), fmi2OK) << recorder.dump();
        return y;
    }
};

bool allFinite(const std::vector<double>& v)
{
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

TEST_F(KalmoHost, ModelExchangeInitialisesAndSteps)
{
    fmi2Component c = instantiate(fmi2ModelExchange);
    ASSERT_NE(c, nullptr);
    initialise(c);
    if (HasFatalFailure()) return;
    fmi2EventInfo info{};
    info.newDiscreteStatesNeeded = fmi2True;
    for (int k = 0; k < 10 && info.newDiscreteStatesNeeded; ++k)
        ASSERT_EQ(unit.fmi2NewDiscreteStates(c, &info), fmi2OK) << recorder.dump();
    ASSERT_EQ(unit.fmi2EnterContinuousTimeMode(c), fmi2OK);

    std::vector<double> x(kStates), dx(kStates), z(kIndicators), nominal(kStates);
    ASSERT_EQ(unit.fmi2GetContinuousStates(c, x.data(), kStates), fmi2OK);
    EXPECT_EQ(x[14], 288.15) << "ambient filter starts at its start value";
    EXPECT_EQ(x[43], 0.1);
    ASSERT_EQ(unit.fmi2GetNominalsOfContinuousStates(c, nominal.data(), kStates), fmi2OK);
    const std::vector<double> y0 = outputs(c);
    EXPECT_TRUE(allFinite(y0));
    EXPECT_EQ(y0[0], -0.1);
    EXPECT_EQ(y0[4], 273.0);

    // explicit Euler over a few steps far below the loop's time constants
    const double h = 1e-8;
    for (int step = 1; step <= 5; ++step) {
        ASSERT_EQ(unit.fmi2GetDerivatives(c, dx.data(), kStates), fmi2OK) << recorder.dump();
        ASSERT_TRUE(allFinite(dx));
        for (size_t i = 0; i < kStates; ++i) x[i] += h * dx[i];
        ASSERT_EQ(unit.fmi2SetTime(c, step * h), fmi2OK);
        ASSERT_EQ(unit.fmi2SetContinuousStates(c, x.data(), kStates), fmi2OK);
        ASSERT_EQ(unit.fmi2GetEventIndicators(c, z.data(), kIndicators), fmi2OK);
        ASSERT_TRUE(allFinite(z));
        fmi2Boolean enterEventMode = fmi2False, terminate = fmi2False;
        ASSERT_EQ(unit.fmi2CompletedIntegratorStep(c, fmi2True, &enterEventMode, &terminate), fmi2OK);
        EXPECT_FALSE(terminate);
    }
    EXPECT_TRUE(allFinite(outputs(c)));
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2OK);
}

TEST_F(KalmoHost, CoSimulationStepsWithFiniteOutputs)
{
    fmi2Component c = instantiate(fmi2CoSimulation);
    ASSERT_NE(c, nullptr);
    initialise(c);
    if (HasFatalFailure()) return;
    double t = 0;
    for (int step = 0; step < 5; ++step) {
        ASSERT_EQ(unit.fmi2DoStep(c, t, 0.1, fmi2True), fmi2OK) << recorder.dump();
        t += 0.1;
        const std::vector<double> y = outputs(c);
        ASSERT_TRUE(allFinite(y)) << "at " << t;
    }
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2OK);
}

// A master that reads the outputs after setting a changed input (to solve a
// loop, or to record them) takes the same step as one that does not: the
// input's change is still an event of the step that follows.
TEST_F(KalmoHost, ReadingOutputsAfterAChangedInputLeavesTheStepAsItIs)
{
    std::vector<double> after[2];
    for (int reads = 0; reads < 2; ++reads) {
        SCOPED_TRACE(reads ? "outputs read between set and step" : "set, then step");
        fmi2Component c = instantiate(fmi2CoSimulation);
        ASSERT_NE(c, nullptr);
        initialise(c);
        if (HasFatalFailure()) return;
        ASSERT_EQ(unit.fmi2DoStep(c, 0, 0.5, fmi2True), fmi2OK) << recorder.dump();
        const fmi2ValueReference mach = vr(5, 1);
        const double faster = 0.6;
        ASSERT_EQ(unit.fmi2SetReal(c, &mach, 1, &faster), fmi2OK);
        if (reads) outputs(c);
        ASSERT_EQ(unit.fmi2DoStep(c, 0.5, 0.5, fmi2True), fmi2OK) << recorder.dump();
        after[reads] = outputs(c);
        EXPECT_EQ(unit.fmi2Terminate(c), fmi2OK);
    }
    EXPECT_EQ(after[0], after[1]);
}

TEST_F(KalmoHost, WrongGuidIsRefused)
{
    fmi2Component c = unit.fmi2Instantiate("kalmo", fmi2CoSimulation, "{6AAA598D-7dd8-48e5-a617-a5da771ad64f}",
                                           "", &recorder.functions, fmi2False, fmi2False);
    EXPECT_EQ(c, nullptr);
    EXPECT_TRUE(recorder.saw("Invalid GUID"));
}

}  // namespace
