// Input and output derivatives of co-simulation, the refused asynchronous
// entries and the status getters, through the exports.
#include <cmath>
#include <string>

#include "fmi_cosim_test_support.h"

using namespace cosimtest;

namespace {

// Checks how a co-simulation instance takes input slopes and reports output slopes, and how it
// answers the asynchronous and status calls. The tests drive the exported functions on the
// fixture's instance c, and compare states and outputs with values worked out by hand. A slope set
// before fmi2DoStep shapes the input during that step, and output slopes are read back from the
// segment just computed. Refused calls are judged by status, by exact message and by the absence
// of an effect on a later step.
class Derivatives : public CoSim {};

TEST_F(Derivatives, InputSlopesHoldForOneStepOnly)
{
    // With the threshold at -1 the decaying X[0], which stays above zero, cannot cross it, so no
    // relation event interrupts the steps.
    start(10.0, {{kThreshold, -1.0}});
    const fmi2Integer order = 1;
    const double slope = 2.0;
    ASSERT_EQ(unit.fmi2SetRealInputDerivatives(c, &kA, 1, &order, &slope), fmi2OK) << rec.dump();
    ASSERT_EQ(unit.fmi2DoStep(c, 0.0, 1.0, fmi2True), fmi2OK) << rec.dump();
    // a = 2t during the step: X[1] = t^2; the input keeps its end value.
    EXPECT_NEAR(getReal(kX1), 1.0, 1e-6);
    EXPECT_NEAR(getReal(kY2), 2.0, 1e-12);
    // The next step holds the input at 2. The solver is not restarted, so the
    // part of its last internal step beyond t = 1, taken with the rising
    // input, stays in the result: only roughly 3.
    ASSERT_EQ(unit.fmi2DoStep(c, 1.0, 1.0, fmi2True), fmi2OK);
    // Were the slope still in force, a = 2 + 2(t - 1) would add 3 instead of 2 and X[1] would be
    // 4, so even this wide tolerance tells the two apart.
    EXPECT_NEAR(getReal(kX1), 3.0, 1e-2);
    EXPECT_EQ(getReal(kY2), 2.0);
}

TEST_F(Derivatives, SetOfAnInputMovesTheLineThroughTheNewValue)
{
    start(10.0, {{kThreshold, -1.0}});
    const fmi2Integer order = 1;
    const double slope = 1.0;
    ASSERT_EQ(unit.fmi2SetRealInputDerivatives(c, &kA, 1, &order, &slope), fmi2OK);
    // The value comes after the slope on purpose. The line becomes a = 3 + t, so X[1] = 3 + 0.5
    // and the input ends at 4. A set that dropped the slope would give 3 and 3.
    ASSERT_EQ(setReal(kA, 3.0), fmi2OK);
    ASSERT_EQ(unit.fmi2DoStep(c, 0.0, 1.0, fmi2True), fmi2OK) << rec.dump();
    EXPECT_NEAR(getReal(kX1), 3.5, 1e-6);
    EXPECT_NEAR(getReal(kY2), 4.0, 1e-12);
}

TEST_F(Derivatives, InputDerivativeRefusals)
{
    instantiate();
    const fmi2Integer one = 1;
    const double slope = 1.0;
    EXPECT_EQ(unit.fmi2SetRealInputDerivatives(c, &kA, 1, &one, &slope), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2SetRealInputDerivatives: fmi2EnterInitializationMode must be "
                             "called before calling fmi2SetRealInputDerivatives");
    ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK);

    // kA is repeated to exceed the two inputs with references that are valid one by one, which
    // leaves the count as the sole reason for refusal.
    const fmi2ValueReference three[] = {kA, kB, kA};
    const fmi2Integer orders[] = {1, 1, 1};
    const double slopes[] = {1.0, 1.0, 1.0};
    EXPECT_EQ(unit.fmi2SetRealInputDerivatives(c, three, 0, orders, slopes), fmi2Warning);
    EXPECT_EQ(lastProblem(),
              "fmi2SetRealInputDerivatives: invalid nvr = 0 (number of inputs = 2), ignoring call");
    EXPECT_EQ(unit.fmi2SetRealInputDerivatives(c, three, 3, orders, slopes), fmi2Warning);
    EXPECT_EQ(lastProblem(),
              "fmi2SetRealInputDerivatives: invalid nvr = 3 (number of inputs = 2), ignoring call");

    struct Case {
        fmi2ValueReference vr;
        fmi2Integer order;
        const char* message;
    };
    // Order 1 is the one order accepted for inputs. The last two references carry the indices 2
    // and 0xFFFFFF, past the end of two inputs, and must be refused rather than looked up.
    const Case cases[] = {
        {kA, 2, "fmi2SetRealInputDerivatives: derivative order 2 is not supported"},
        {kA, 0, "fmi2SetRealInputDerivatives: derivative order 0 is not supported"},
        {kY0, 1, "fmi2SetRealInputDerivatives: variable is not input"},
        {vr(5, 2), 1, "fmi2SetRealInputDerivatives: variable is not input"},
        {vr(5, 0xFFFFFF), 1, "fmi2SetRealInputDerivatives: variable is not input"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(unit.fmi2SetRealInputDerivatives(c, &k.vr, 1, &k.order, &slope), fmi2Warning);
        EXPECT_EQ(lastProblem(), k.message);
    }

    // Null arrays with a count are refused, not read.
    EXPECT_EQ(unit.fmi2SetRealInputDerivatives(c, nullptr, 1, &one, &slope), fmi2Error);
    // A missing array is an fmi2Error, whereas a wrong count, order or variable is an fmi2Warning
    // that leaves the instance usable.
    EXPECT_EQ(unit.fmi2SetRealInputDerivatives(c, &kA, 1, nullptr, &slope), fmi2Error);
    EXPECT_EQ(unit.fmi2SetRealInputDerivatives(c, &kA, 1, &one, nullptr), fmi2Error);
    EXPECT_EQ(lastProblem(), "fmi2SetRealInputDerivatives: argument value is NULL");
    double out = 0.0;
    EXPECT_EQ(unit.fmi2GetRealOutputDerivatives(c, nullptr, 1, &one, &out), fmi2Error);
    EXPECT_EQ(unit.fmi2GetRealOutputDerivatives(c, &kY0, 1, nullptr, &out), fmi2Error);
    EXPECT_EQ(unit.fmi2GetRealOutputDerivatives(c, &kY0, 1, &one, nullptr), fmi2Error);

    // None of the refusals left an extrapolation behind.
    ASSERT_EQ(unit.fmi2DoStep(c, 0.0, 1.0, fmi2True), fmi2OK);
    // The comparison is exact because the input is still 0. An accepted slope of 1 would have made
    // X[1] = 0.5.
    EXPECT_EQ(getReal(kX1), 0.0);

    // The slopes go with the integrator at termination.
    ASSERT_EQ(unit.fmi2Terminate(c), fmi2OK);
    EXPECT_EQ(unit.fmi2SetRealInputDerivatives(c, &kA, 1, &one, &slope), fmi2Warning);
    EXPECT_EQ(unit.fmi2GetRealOutputDerivatives(c, &kY0, 1, &one, &out), fmi2Warning);
}

TEST_F(Derivatives, OutputDerivativesAreBackwardDifferencesOfTheLastSegment)
{
    start(10.0, {{kThreshold, -1.0}});
    const fmi2Integer one = 1, two = 2, zero = 0;
    // Starting from -1 proves that the 0 below was written by the call.
    double d = -1.0;
    // No segment yet: the interval is empty.
    EXPECT_EQ(unit.fmi2GetRealOutputDerivatives(c, &kY0, 1, &one, &d), fmi2OK);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(lastProblem(),
              "fmi2GetRealOutputDerivatives: time interval for estimate is 0.000000, returning 0");

    ASSERT_EQ(unit.fmi2DoStep(c, 0.0, 0.1, fmi2True), fmi2OK);
    ASSERT_EQ(unit.fmi2DoStep(c, 0.1, 0.1, fmi2True), fmi2OK);
    EXPECT_EQ(unit.fmi2GetRealOutputDerivatives(c, &kY0, 1, &one, &d), fmi2OK) << rec.dump();
    // The estimate is the difference over the second step alone: (0.818731 - 0.904837) / 0.1 =
    // -0.86107. The true slope at 0.2 is -0.81873 and the mean over both steps -0.90635, so
    // neither would pass.
    EXPECT_NEAR(d, (std::exp(-0.2) - std::exp(-0.1)) / 0.1, 1e-6);
    // Unlike inputs, outputs accept order 2: the call succeeds and overwrites d with 0. Order 0 is
    // refused.
    EXPECT_EQ(unit.fmi2GetRealOutputDerivatives(c, &kY0, 1, &two, &d), fmi2OK);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(unit.fmi2GetRealOutputDerivatives(c, &kY0, 1, &zero, &d), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2GetRealOutputDerivatives: derivative order 0 is not allowed");
    // An input, then index 3 and index 0xFFFFFF where there are three outputs.
    for (fmi2ValueReference r : {kA, vr(4, 3), vr(4, 0xFFFFFF)}) {
        EXPECT_EQ(unit.fmi2GetRealOutputDerivatives(c, &r, 1, &one, &d), fmi2Warning);
        EXPECT_EQ(lastProblem(), "fmi2GetRealOutputDerivatives: variable is not output");
    }
    // The limit is on the count, not on distinct variables, so four copies of one valid output are
    // one too many.
    const fmi2ValueReference four[] = {kY0, kY0, kY0, kY0};
    const fmi2Integer orders[] = {1, 1, 1, 1};
    double values[4];
    EXPECT_EQ(unit.fmi2GetRealOutputDerivatives(c, four, 4, orders, values), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2GetRealOutputDerivatives: invalid nvr = 4 (number of outputs = 3)");
}

TEST_F(Derivatives, AsynchronousEntriesAndStatusGetters)
{
    start();
    ASSERT_EQ(unit.fmi2DoStep(c, 0.0, 0.25, fmi2True), fmi2OK);
    EXPECT_EQ(unit.fmi2CancelStep(c), fmi2Discard);
    EXPECT_EQ(lastProblem(), "fmi2CancelStep: asynchronous execution of fmiDoStep is not supported");
    fmi2Status status = fmi2OK;
    EXPECT_EQ(unit.fmi2GetStatus(c, fmi2DoStepStatus, &status), fmi2Discard);
    EXPECT_EQ(lastProblem(),
              "fmi2GetStatus: not supported since asynchronous execution of fmiDoStep is not supported");
    fmi2String text = nullptr;
    EXPECT_EQ(unit.fmi2GetStringStatus(c, fmi2PendingStatus, &text), fmi2Discard);
    EXPECT_EQ(lastProblem(), "fmi2GetStringStatus: not supported since asynchronous execution of "
                             "fmiDoStep is not supported");
    // Each getter serves particular kinds. The last successful time is a real, so asking for it as
    // an integer is discarded, and the message prints the enumerator's number, 2.
    fmi2Integer i = 0;
    EXPECT_EQ(unit.fmi2GetIntegerStatus(c, fmi2LastSuccessfulTime, &i), fmi2Discard);
    EXPECT_EQ(lastProblem(), "fmi2GetIntegerStatus: fmiStatusKind 2 unknown");
    double t = 0.0;
    EXPECT_EQ(unit.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &t), fmi2OK);
    EXPECT_EQ(t, 0.25);
    EXPECT_EQ(unit.fmi2GetRealStatus(c, fmi2Terminated, &t), fmi2Discard);
    EXPECT_EQ(lastProblem(), "fmi2GetRealStatus: fmiStatusKind 3 unknown");
    // Preset to true so that the false answer must come from the call.
    fmi2Boolean b = fmi2True;
    EXPECT_EQ(unit.fmi2GetBooleanStatus(c, fmi2Terminated, &b), fmi2OK);
    EXPECT_EQ(b, fmi2False);
    EXPECT_EQ(unit.fmi2GetBooleanStatus(c, fmi2DoStepStatus, &b), fmi2Discard);
    EXPECT_EQ(lastProblem(), "fmi2GetBooleanStatus: fmiStatusKind 0 unknown");
    // The kinds are the ones served above, so the null result pointer alone causes the error.
    EXPECT_EQ(unit.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, nullptr), fmi2Error);
    EXPECT_EQ(unit.fmi2GetBooleanStatus(c, fmi2Terminated, nullptr), fmi2Error);
}

TEST_F(Derivatives, StepFinishedCallbackIsNotSupported)
{
    // A lambda without captures converts to the plain function pointer the callback table holds.
    // Instantiation reports the callback but still yields an instance.
    rec.functions.stepFinished = [](fmi2ComponentEnvironment, fmi2Status) {};
    c = unit.fmi2Instantiate("cs", fmi2CoSimulation, kGuid, "", &rec.functions, fmi2False, fmi2False);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(lastProblem(), "fmi2Instantiate: Callback function stepFinished != NULL but "
                             "asynchronous fmiDoStep is not supported");
}

}  // namespace
