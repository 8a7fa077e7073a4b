// Model exchange and directional derivatives through the exports: a full run
// under the test host's integrator, event iteration, count checks, and both
// ways of computing a directional derivative.
#include <cmath>
#include <string>
#include <vector>

#include "fmi_test_support.h"

using namespace fmitest;

namespace {

class ModelExchange : public UnitTest {};

TEST_F(ModelExchange, FullRunFindsTheStateEvent)
{
    fmuhost::ModelExchangeOptions o;
    o.stopTime = 1.0;
    o.stepSize = 1e-3;
    o.numberOfStates = 2;
    o.numberOfEventIndicators = 2;
    fmuhost::RunResult r = fmuhost::runModelExchange(unit, rec, kGuid, o, {kY0, kY1});
    EXPECT_EQ(r.status, fmi2OK) << r.failedCall << "\n" << rec.dump();
    EXPECT_DOUBLE_EQ(r.endTime, 1.0);
    ASSERT_FALSE(r.rows.empty());
    EXPECT_EQ(r.rows.front()[1], 1.0);  // x > 0.5 at the start
    EXPECT_EQ(r.rows.back()[1], 0.0);   // and no longer after t = ln 2
    // Explicit Euler with 1e-3 on x' = -x: x(1) = (1 - 1e-3)^1000.
    EXPECT_NEAR(r.rows.back()[0], 2.0 * std::pow(1.0 - 1e-3, 1000), 1e-9);
    for (size_t k = 0; k < r.times.size(); ++k)
        if (r.rows[k][1] == 0.0) {
            EXPECT_NEAR(r.times[k], std::log(2.0), 2e-3);
            break;
        }
    EXPECT_EQ(rec.liveBlocks, 0);
}

TEST_F(ModelExchange, CountsAreCheckedAndTheSmallerOneIsUsed)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(6);
    const double x[3] = {0.25, 4.0, 99.0};
    EXPECT_EQ(unit.fmi2SetContinuousStates(c, x, 3), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2SetContinuousStates: argument nx = 3 is incorrect, should be 2");
    double back[2] = {};
    EXPECT_EQ(unit.fmi2GetContinuousStates(c, back, 2), fmi2OK);
    EXPECT_EQ(back[0], 0.25);
    EXPECT_EQ(back[1], 4.0);
    double z[1] = {};
    EXPECT_EQ(unit.fmi2GetEventIndicators(c, z, 1), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2GetEventIndicators: argument ni = 1 is incorrect, should be 2");
    EXPECT_EQ(z[0], 0.25 - 0.5);
    double nominal[2] = {};
    EXPECT_EQ(unit.fmi2GetNominalsOfContinuousStates(c, nominal, 2), fmi2OK);
    EXPECT_EQ(nominal[0], 1.0);
    EXPECT_EQ(nominal[1], 1.0);
}

TEST_F(ModelExchange, DerivativesComeFromTheCacheAfterOneEvaluation)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(6);
    const double x[2] = {2.0, 0.0};
    ASSERT_EQ(unit.fmi2SetContinuousStates(c, x, 2), fmi2OK);
    const double before = getReal(kEvaluations);
    double dx[2] = {};
    ASSERT_EQ(unit.fmi2GetDerivatives(c, dx, 2), fmi2OK);
    EXPECT_EQ(dx[0], -2.0);
    const double once = getReal(kEvaluations);
    EXPECT_GT(once, before);
    ASSERT_EQ(unit.fmi2GetDerivatives(c, dx, 2), fmi2OK);
    EXPECT_EQ(getReal(kEvaluations), once);
}

TEST_F(ModelExchange, EventIterationAndTerminationRequest)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(6);
    fmi2Boolean enter = fmi2True, stop = fmi2True;
    EXPECT_EQ(unit.fmi2CompletedIntegratorStep(c, fmi2True, &enter, &stop), fmi2OK);
    EXPECT_EQ(enter, fmi2False);
    EXPECT_EQ(stop, fmi2False);
    ASSERT_EQ(unit.fmi2EnterEventMode(c), fmi2OK);
    fmi2EventInfo info{};
    info.nextEventTime = 42.0;
    ASSERT_EQ(unit.fmi2NewDiscreteStates(c, &info), fmi2OK);
    EXPECT_EQ(info.newDiscreteStatesNeeded, fmi2False);
    EXPECT_EQ(info.nextEventTimeDefined, fmi2False);
    EXPECT_EQ(info.nextEventTime, 42.0);  // no time event: the host's value stays
    EXPECT_EQ(info.valuesOfContinuousStatesChanged, fmi2False);
    // Converged (mode 5): a further call starts a new pass.
    ASSERT_EQ(unit.fmi2NewDiscreteStates(c, &info), fmi2OK);

    ASSERT_EQ(setReal(kCommand, 2.0), fmi2OK);  // the model asks for termination
    ASSERT_EQ(unit.fmi2NewDiscreteStates(c, &info), fmi2OK) << rec.dump();
    EXPECT_EQ(info.terminateSimulation, fmi2True);
    EXPECT_TRUE(rec.saw("fmi2NewDiscreteStates: simulation terminated by model"));
    EXPECT_EQ(unit.fmi2CompletedIntegratorStep(c, fmi2True, &enter, &stop), fmi2OK);
    EXPECT_EQ(stop, fmi2True);
    // A refused second initialisation keeps the request.
    EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2Warning);
    EXPECT_EQ(unit.fmi2CompletedIntegratorStep(c, fmi2True, &enter, &stop), fmi2OK);
    EXPECT_EQ(stop, fmi2True);
    // Event indicators are then served without an evaluation.
    const double before = getReal(kEvaluations);
    double z[2] = {};
    EXPECT_EQ(unit.fmi2GetEventIndicators(c, z, 2), fmi2OK);
    EXPECT_EQ(getReal(kEvaluations), before);
    // The terminal section is skipped, the instance ends in mode 7.
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2OK);
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2Warning);
}

TEST_F(ModelExchange, StepEventIsReportedWithoutEvaluating)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(6);
    ASSERT_EQ(setReal(kCommand, 6.0), fmi2OK);
    getReal(kY0);  // the model flags a step event
    const double before = getReal(kEvaluations);
    fmi2Boolean enter = fmi2False, stop = fmi2True;
    EXPECT_EQ(unit.fmi2CompletedIntegratorStep(c, fmi2False, &enter, &stop), fmi2OK);
    EXPECT_EQ(enter, fmi2True);
    EXPECT_EQ(stop, fmi2False);
    EXPECT_EQ(getReal(kEvaluations), before);
}

TEST_F(ModelExchange, ModelErrorInDerivativesIsDiscard)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(6);
    ASSERT_EQ(setReal(kCommand, 1.0), fmi2OK);
    double dx[2] = {};
    EXPECT_EQ(unit.fmi2GetDerivatives(c, dx, 2), fmi2Discard);
    EXPECT_EQ(lastProblem(), "fmi2GetDerivatives: kxblock_ failed, QiErr = 1");
    ASSERT_EQ(setReal(kCommand, 0.0), fmi2OK);
    EXPECT_EQ(unit.fmi2GetDerivatives(c, dx, 2), fmi2OK);
}

class DirectionalDerivative : public UnitTest {};

TEST_F(DirectionalDerivative, StepIsBoundedByTheKnownVariable)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(6);
    const double x[2] = {100.0, 0.0};
    ASSERT_EQ(unit.fmi2SetContinuousStates(c, x, 2), fmi2OK);
    // With the state at 100 and seed 1 the step is 1e-5 * 101; the central
    // quotient of (x - 100)^3 is the step squared.
    const double seed = 1.0;
    const fmi2ValueReference unknown[2] = {kY2, kY0};
    double dz[2] = {};
    ASSERT_EQ(unit.fmi2GetDirectionalDerivative(c, unknown, 2, &kX0, 1, &seed, dz), fmi2OK)
        << rec.dump();
    EXPECT_NEAR(dz[0], 1.01e-3 * 1.01e-3, 1e-15);
    EXPECT_NEAR(dz[1], 2.0, 1e-9);
    // The known variable holds its base value again and the next get
    // evaluates there.
    double back[2] = {};
    ASSERT_EQ(unit.fmi2GetContinuousStates(c, back, 2), fmi2OK);
    EXPECT_EQ(back[0], 100.0);
    EXPECT_EQ(getReal(kY3), 0.0);

    // All seeds 0: every output 0.
    const double zero = 0.0;
    dz[0] = dz[1] = 7.0;
    ASSERT_EQ(unit.fmi2GetDirectionalDerivative(c, unknown, 2, &kX0, 1, &zero, dz), fmi2OK);
    EXPECT_EQ(dz[0], 0.0);
    EXPECT_EQ(dz[1], 0.0);
}

TEST_F(DirectionalDerivative, FailedDownwardPointGivesTheUpwardQuotient)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(6);
    const double x[2] = {100.0, 0.0};
    ASSERT_EQ(unit.fmi2SetContinuousStates(c, x, 2), fmi2OK);
    ASSERT_EQ(setReal(kFailBelow, 100.0 - 1e-4), fmi2OK);
    const double seed = 1.0;
    double dz = 0.0;
    rec.messages.clear();
    ASSERT_EQ(unit.fmi2GetDirectionalDerivative(c, &kY3, 1, &kX0, 1, &seed, &dz), fmi2OK)
        << rec.dump();
    EXPECT_NEAR(dz, 1.01e-3, 1e-12);  // ((h)^2 - 0) / h
    // The failure was recovered from: the model's message and the failed
    // read are reported as warnings, and the call says what it did.
    bool modelMessage = false;
    for (const fmuhost::Message& m : rec.messages) {
        EXPECT_LE(m.status, fmi2Warning) << m.text;
        modelMessage = modelMessage || m.text.find("state below failBelow") != std::string::npos;
    }
    EXPECT_TRUE(modelMessage) << rec.dump();
    EXPECT_EQ(lastProblem(), "fmi2GetDirectionalDerivative: the model failed at the downward "
                             "point, the one-sided difference is used");
    double back[2] = {};
    ASSERT_EQ(unit.fmi2GetContinuousStates(c, back, 2), fmi2OK);
    EXPECT_EQ(back[0], 100.0);
    EXPECT_EQ(getReal(kY3), 0.0);
}

// A perturbed point whose evaluation ends the instance (a model error other
// than a runtime error) gives no difference: the call fails with the
// instance. The command input at 4 is read as 3 below it (error code 7).
TEST_F(DirectionalDerivative, FailureThatEndsTheInstanceIsAnError)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(6);
    ASSERT_EQ(setReal(kCommand, 4.0), fmi2OK);
    getReal(kY0);
    const double seed = 1.0;
    double dz = 7.0;
    rec.messages.clear();
    EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, &kY0, 1, &kCommand, 1, &seed, &dz), fmi2Error)
        << rec.dump();
    EXPECT_EQ(lastProblem(), "fmi2GetDirectionalDerivative: the model failed at the downward point");
    // The call's own message is the one error; what led to it was met inside
    // the perturbation and reported as warnings.
    int errors = 0;
    for (const fmuhost::Message& m : rec.messages) errors += m.status >= fmi2Discard;
    EXPECT_EQ(errors, 1) << rec.dump();
    EXPECT_EQ(dz, 0.0);
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2Warning);  // already ended
    EXPECT_EQ(getReal(kCommand), 4.0);
}

TEST_F(DirectionalDerivative, RefusedPerturbationRestoresTheKnownVariables)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(1);
    // An output may be written at no stage, so it is no known variable: the
    // call is refused before anything is moved (the perturbed write of the
    // second known variable used to be refused after the first one went in,
    // and the call answered fmi2Warning), and the instance goes on.
    const fmi2ValueReference known[2] = {kX0, vr(4, 0)};
    const double seeds[2] = {1.0, 1.0};
    double dz = 7.0;
    rec.messages.clear();
    EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, &kY0, 1, known, 2, seeds, &dz), fmi2Error);
    EXPECT_EQ(lastProblem(), "fmi2GetDirectionalDerivative: #r67108864# is not a known variable of "
                             "the unit (an input, a state or a parameter), no derivative by it can "
                             "be measured");
    EXPECT_EQ(dz, 0.0);
    EXPECT_FALSE(rec.saw("fmiSetReal")) << rec.dump();
    EXPECT_EQ(getReal(kX0), 1.0);
    EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, &kY0, 1, known, 1, seeds, &dz), fmi2OK);
}

class AnalyticDerivative : public UnitTest {
protected:
    AnalyticDerivative() : UnitTest("testmodeljac") {}
};

TEST_F(AnalyticDerivative, MatricesOfTheModelAreUsed)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(6);
    const fmi2ValueReference unknown[4] = {kF0, kY0, kY2, kF1};
    // A known variable listed twice counts with both its seeds.
    const struct {
        std::vector<fmi2ValueReference> known;
        std::vector<double> seeds;
        double dz[4];
    } cases[] = {
        // dF0/dX0, dY0/dX0 + dY0/dU0 * 0.5, d(x - 100)^3/dx at x = 1, dF1/dU0 * 0.5
        {{kX0, kU0}, {1.0, 0.5}, {-1.0, 2.0 + 0.5, 3.0 * 99.0 * 99.0, 0.5}},
        {{kX0, kU0, kX0}, {1.0, 0.5, 2.0}, {-3.0, 6.0 + 0.5, 3.0 * 3.0 * 99.0 * 99.0, 0.5}},
        {{kU0, kU0}, {0.25, 0.25}, {0.0, 0.5, 0.0, 0.5}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.known.size());
        double dz[4] = {};
        ASSERT_EQ(unit.fmi2GetDirectionalDerivative(c, unknown, 4, k.known.data(), k.known.size(),
                                                    k.seeds.data(), dz),
                  fmi2OK)
            << rec.dump();
        for (int j = 0; j < 4; ++j) EXPECT_EQ(dz[j], k.dz[j]) << j;
        EXPECT_EQ(getReal(kX0), 1.0);
    }

    // A known variable that is neither state nor input ends the instance.
    const fmi2ValueReference parameter = kK;
    const double one = 1.0;
    double dz[4] = {};
    EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, unknown, 1, &parameter, 1, &one, dz), fmi2Error);
    EXPECT_EQ(lastProblem(), "fmi2GetDirectionalDerivative: v_ref[0] refers neither to state nor input");
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2Warning);
}

TEST_F(AnalyticDerivative, UnknownMustBeDerivativeOrOutput)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(6);
    const double one = 1.0;
    double dz = 0.0;
    EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, &kW0, 1, &kX0, 1, &one, &dz), fmi2Error);
    EXPECT_EQ(lastProblem(),
              "fmi2GetDirectionalDerivative: z_ref[0] refers neither to state derivative nor output");
}

}  // namespace
