// The integrator over CVODE on a small model with known solution: segments,
// roots, step events, re-initialisation, rests too short for the solver, tolerances,
// statistics and the integrator part of instance states.
#include "integration_test_model.h"

#include <cvode/cvode.h>

#include "integration.h"

namespace {

using itm::newSlave;

void rootsOff(ModelInstance* m) { m->DP[itm::kRootsOn] = 0.0; }

void stepEventAt03(ModelInstance* m)
{
    m->DP[itm::kRootsOn] = 0.0;
    m->DP[itm::kStepEventTime] = 0.3;
}

void negativeNominal(ModelInstance* m) { m->nominal[1] = -2.0; }

// Integrates to tout as the stepping loop does: a segment, then the time.
IntegrationStepResult stepTo(ModelInstance* m, double tout)
{
    const IntegrationStepResult r = integration_step(m, tout);
    if (r == VRX_STEP_REACHED) fmiSetTime_(m, tout);
    return r;
}

TEST(IntegrationCvode, SegmentsFollowTheExactSolution)
{
    ModelInstance* m = newSlave("plain", 1e-9, false, -1.0, rootsOff);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->integrator, nullptr);
    for (int i = 1; i <= 10; ++i) {
        const double t = 0.1 * i;
        ASSERT_EQ(stepTo(m, t), VRX_STEP_REACHED) << t;
        EXPECT_NEAR(m->X[0], std::exp(-t), 1e-7) << t;
        EXPECT_NEAR(m->X[1], t, 1e-9) << t;
        EXPECT_NEAR(m->X[2], std::exp(-t) - std::exp(-2.0 * t), 1e-7) << t;
        // The outputs of the start of the segment are cached for the output
        // derivatives.
        EXPECT_NEAR(m->integrator->cachedOutputTime, t - 0.1, 1e-12);
        EXPECT_NEAR(m->integrator->cachedOutputs[0], std::exp(-(t - 0.1)), 1e-7);
    }
    EXPECT_EQ(m->integrator->statistics.externalSteps, 10);
    itm::freeSlave(m);
}

TEST(IntegrationCvode, RootInsideSegmentIsHandledAndSolverRestarts)
{
    ModelInstance* m = newSlave("root", 1e-9);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(stepTo(m, 1.0), VRX_STEP_REACHED);
    // X0 reaches 0.5 at ln 2 and is reset to 1 there by the event update; the
    // solver continues from the new state.
    EXPECT_EQ(m->W[0], 1.0);
    EXPECT_NEAR(m->X[0], std::exp(-(1.0 - std::log(2.0))), 1e-6);
    EXPECT_NEAR(m->X[1], 1.0, 1e-9);
    itm::freeSlave(m);
}

TEST(IntegrationCvode, RootEndsTheSegmentThatReturnsAtEvents)
{
    ModelInstance* m = newSlave("rootreturn", 1e-9);
    ASSERT_NE(m, nullptr);
    double te = -1.0;
    ASSERT_EQ(integration_step_return_at_event(m, &te, 1.0), VRX_STEP_AT_ROOT);
    EXPECT_NEAR(te, std::log(2.0), 1e-6);
    EXPECT_EQ(m->time, te);
    EXPECT_EQ(m->W[0], 0.0) << "no event update at a returned root";
    itm::freeSlave(m);
}

TEST(IntegrationCvode, StepEventEndsTheInternalStepThenTheSegmentContinues)
{
    ModelInstance* m = newSlave("stepevent", 1e-9, false, -1.0, stepEventAt03);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(stepTo(m, 0.5), VRX_STEP_REACHED);
    EXPECT_EQ(m->W[1], 1.0);
    EXPECT_GE(m->W[2], 0.3);
    EXPECT_LT(m->W[2], 0.5);
    EXPECT_EQ(m->IUSER[VRX_IUSER_STEP_EVENT], 0);
    EXPECT_NEAR(m->X[0], std::exp(-0.5), 1e-7);
    itm::freeSlave(m);
}

TEST(IntegrationCvode, StepEventReturnsAtTheEndOfTheStepOrAtTout)
{
    ModelInstance* m = newSlave("stepreturn", 1e-9, false, -1.0, stepEventAt03);
    ASSERT_NE(m, nullptr);
    double te = -1.0;
    ASSERT_EQ(integration_step_return_at_event(m, &te, 0.5), VRX_STEP_AT_ROOT);
    EXPECT_GE(te, 0.3);
    EXPECT_LT(te, 0.5);
    EXPECT_NEAR(m->X[0], std::exp(-te), 1e-7);
    itm::freeSlave(m);

    // A step that passes tout returns at tout with the interpolated solution.
    m = newSlave("steptout", 1e-9, false, -1.0, rootsOff);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(stepTo(m, 0.29), VRX_STEP_REACHED);
    ASSERT_EQ(integration_reinit(m, 1), 0);
    // Only evaluations at or after tout ask for the step event, so the step
    // that asks is the one that reaches or passes tout.
    const double tout = 0.29 + 1e-3;
    m->DP[itm::kStepEventTime] = tout;
    ASSERT_EQ(integration_step_return_at_event(m, &te, tout), VRX_STEP_AT_ROOT);
    EXPECT_EQ(te, tout);
    EXPECT_NEAR(m->X[0], std::exp(-tout), 1e-8);
    itm::freeSlave(m);
}

// A segment whose rest lies within the resolution of the time there (2^-51
// relative, absolute near 0) ends at its target without the solver, which
// could not start over it: one explicit step with the derivatives at its
// start, no failure text, the model evaluated at the target; the next segment
// integrates as usual.
TEST(IntegrationCvode, RestWithinTheResolutionOfTheTimeIsOneExplicitStep)
{
    const struct {
        double from, to;
    } cases[] = {
        {0.0, 0.0}, {0.0, 1e-300}, {0.0, 4.4e-16}, {0.5, 0.5}, {0.5, 0.5 + 4.4e-16},
        {1e6, 1e6 + 2.3e-10},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.from << " to " << k.to);
        ModelInstance* m = newSlave("tooclose", 1e-9, false, -1.0, rootsOff);
        ASSERT_NE(m, nullptr);
        if (k.from > 0.0) { ASSERT_EQ(stepTo(m, k.from), VRX_STEP_REACHED); }
        const double x0 = m->X[0], x2 = m->X[2];
        const double rest = k.to - m->time;
        const int64_t steps = m->integrator->statistics.externalSteps;
        itm::messages().clear();
        itm::statuses().clear();
        const long evaluations = itm::plainEvaluations();
        ASSERT_EQ(stepTo(m, k.to), VRX_STEP_REACHED);
        EXPECT_EQ(m->time, k.to);
        EXPECT_EQ(m->X[0], x0 + rest * -x0);
        EXPECT_EQ(m->X[2], x2 + rest * (-x2 + x0 * x0));
        EXPECT_GT(itm::plainEvaluations(), evaluations) << "the model is evaluated at the target";
        EXPECT_EQ(m->integrator->statistics.externalSteps, steps + 1);
        for (size_t i = 0; i < itm::messages().size(); ++i)
            EXPECT_LT(itm::statuses()[i], fmi2Warning) << itm::messages()[i];
        ASSERT_EQ(stepTo(m, k.to + 0.1), VRX_STEP_REACHED);
        EXPECT_NEAR(m->X[0], std::exp(-(k.to + 0.1)), 1e-7);
        itm::freeSlave(m);
    }
}

// The segment after an explicit rest integrates from the time and the states
// that rest left, as an instance put there with a fresh solver does: the two
// agree bit for bit over the ordinary steps that follow (the solver used to
// go on from its own history, from before the rest, and drop its change).
TEST(IntegrationCvode, StepAfterAnExplicitRestStartsWhereTheRestEnded)
{
    const double from = 1e6, to = 1e6 + 2.3e-10;
    ModelInstance* rested = newSlave("rested", 1e-9, false, -1.0, rootsOff);
    ModelInstance* fresh = newSlave("fresh", 1e-9, false, -1.0, rootsOff);
    ASSERT_NE(rested, nullptr);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(stepTo(rested, from), VRX_STEP_REACHED);
    ASSERT_EQ(stepTo(fresh, from), VRX_STEP_REACHED);
    ASSERT_EQ(stepTo(rested, to), VRX_STEP_REACHED);
    ASSERT_NE(rested->X[2], fresh->X[2]) << "the rest moves the states";
    // The instance that never rested is put where the rest ended.
    for (int i = 0; i < itm::NX; ++i) fresh->X[i] = rested->X[i];
    fmiSetTime_(fresh, to);
    ASSERT_EQ(integration_reinit(fresh, 1), 0);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(testing::Message() << "step " << k);
        const double t = to + 0.1 * k;
        ASSERT_EQ(stepTo(rested, t), VRX_STEP_REACHED);
        ASSERT_EQ(stepTo(fresh, t), VRX_STEP_REACHED);
        for (int i = 0; i < itm::NX; ++i) EXPECT_EQ(rested->X[i], fresh->X[i]) << "X[" << i << "]";
    }
    itm::freeSlave(rested);
    itm::freeSlave(fresh);
}

void fastDecay(ModelInstance* m)
{
    rootsOff(m);
    m->DP[itm::kK] = 1e8;
}

// Over a rest as short, a state decaying at 1e8 per second changes by more
// than its tolerance: the time cannot resolve that step, so both segment
// forms refuse it with nothing moved, and the instance integrates on over a
// step the time can take.
TEST(IntegrationCvode, RestOverWhichTheStatesChangeByMoreThanTheirToleranceIsRefused)
{
    for (bool returnAtEvent : {false, true}) {
        SCOPED_TRACE(returnAtEvent ? "return at event" : "handle events");
        ModelInstance* m = newSlave("unresolved", 1e-9, false, -1.0, fastDecay);
        ASSERT_NE(m, nullptr);
        const double x0 = m->X[0], x2 = m->X[2];
        const int64_t steps = m->integrator->statistics.externalSteps;
        double at = -1.0;
        const IntegrationStepResult result =
            returnAtEvent ? integration_step_return_at_event(m, &at, 4.4e-16) : integration_step(m, 4.4e-16);
        EXPECT_EQ(result, VRX_STEP_UNRESOLVED);
        if (returnAtEvent) { EXPECT_EQ(at, 0.0); }
        EXPECT_EQ(m->time, 0.0);
        EXPECT_EQ(m->X[0], x0);
        EXPECT_EQ(m->X[2], x2);
        EXPECT_EQ(m->integrator->statistics.externalSteps, steps);
        ASSERT_EQ(stepTo(m, 1e-8), VRX_STEP_REACHED);
        EXPECT_NEAR(m->X[0], std::exp(-1.0), 1e-8);
        itm::freeSlave(m);
    }
}

void indicatorsFailOnceAfter035(ModelInstance* m)
{
    m->DP[itm::kIndicatorsFailAfter] = 0.35;
    m->DP[itm::kIndicatorFailures] = 1.0;
}

void indicatorsFailAfter035(ModelInstance* m)
{
    m->DP[itm::kIndicatorsFailAfter] = 0.35;
    m->DP[itm::kIndicatorFailures] = 1e9;
}

int errorsLogged()
{
    int n = 0;
    for (int s : itm::statuses()) n += s >= fmi2Error;
    return n;
}

// CVODE gives up at a failed evaluation of the root function; the segment
// restarts the solver at the last step end where it succeeded, with a smaller
// first step, and goes on.
TEST(IntegrationCvode, FailedIndicatorsRestartTheSolverAtTheLastGoodStep)
{
    const char* const restart = "The event indicators cannot be evaluated at t = ";
    itm::messages().clear();
    itm::statuses().clear();
    ModelInstance* m = newSlave("indicators", 1e-9, false, -1.0, indicatorsFailOnceAfter035);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(stepTo(m, 1.0), VRX_STEP_REACHED);
    EXPECT_EQ(itm::countMessages(restart), 1);
    EXPECT_EQ(itm::countMessages("test: event indicators"), 1);
    EXPECT_EQ(errorsLogged(), 0) << "recovered: nothing is logged as an error";
    // The root at ln 2 was still found and handled.
    EXPECT_EQ(m->W[0], 1.0);
    EXPECT_NEAR(m->X[0], std::exp(-(1.0 - std::log(2.0))), 1e-6);
    EXPECT_NEAR(m->X[2], 0.0, 1.0);
    itm::freeSlave(m);

    // Failing for good: a bounded number of restarts, then the segment fails.
    itm::messages().clear();
    itm::statuses().clear();
    m = newSlave("indicatorsfail", 1e-9, false, -1.0, indicatorsFailAfter035);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(stepTo(m, 1.0), VRX_STEP_FAILED);
    EXPECT_EQ(itm::countMessages(restart), 5);
    EXPECT_EQ(itm::countMessages("SUNDIALS_ERROR: CVode() failed with flag = CV_RTFUNC_FAIL"), 1);
    EXPECT_GT(m->time, 0.3);
    EXPECT_LE(m->time, 0.35);
    itm::freeSlave(m);
}

void shortReach(ModelInstance* m) { m->DP[itm::kLongestReach] = 2e-3; }

// Every step that reaches further than the model allows fails and is retried
// smaller; the integration crawls on, and the segment gives up after a
// bounded number of such failures instead of crawling through the whole step.
TEST(IntegrationCvode, SegmentGivesUpAfterManyFailedEvaluations)
{
    itm::messages().clear();
    itm::statuses().clear();
    ModelInstance* m = newSlave("crawl", 1e-9, false, -1.0, shortReach);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(stepTo(m, 0.01), VRX_STEP_REACHED) << "a short step gets through its few failures";
    EXPECT_GT(itm::countMessages("test: too far ahead"), 0);
    EXPECT_EQ(errorsLogged(), 0);
    EXPECT_EQ(stepTo(m, 10.0), VRX_STEP_FAILED);
    EXPECT_EQ(itm::countMessages("The model could not be evaluated at 101 points of the integrator"), 1);
    EXPECT_LT(m->time, 1.0);
    itm::freeSlave(m);
}

TEST(IntegrationCvode, TolerancesAndErrorWeights)
{
    ModelInstance* m = newSlave("tol", 0.0, false, -1.0, negativeNominal);
    ASSERT_NE(m, nullptr);
    IntegratorData* d = m->integrator;
    EXPECT_EQ(NV_Ith_S(d->absTol, 0), 1e-5);
    EXPECT_EQ(NV_Ith_S(d->relTol, 0), 1e-5);
    EXPECT_EQ(NV_Ith_S(d->absTol, 1), 2e-5) << "a negative nominal gives a pure absolute tolerance";
    EXPECT_EQ(NV_Ith_S(d->relTol, 1), 0.0);
    N_Vector y = N_VNew_Serial(3, d->context);
    N_Vector w = N_VNew_Serial(3, d->context);
    NV_Ith_S(y, 0) = -3.0, NV_Ith_S(y, 1) = 5.0, NV_Ith_S(y, 2) = 0.0;
    ASSERT_EQ(cvEwtSetVV(y, w, m), 0);
    EXPECT_DOUBLE_EQ(NV_Ith_S(w, 0), 1.0 / (1e-5 * 3.0 + 1e-5));
    EXPECT_DOUBLE_EQ(NV_Ith_S(w, 1), 1.0 / 2e-5);
    EXPECT_DOUBLE_EQ(NV_Ith_S(w, 2), 1.0 / 1e-5);
    N_Vector shortVector = N_VNew_Serial(2, d->context);
    EXPECT_EQ(cvEwtSetVV(shortVector, w, m), -1);
    N_VDestroy(y), N_VDestroy(w), N_VDestroy(shortVector);
    itm::freeSlave(m);
}

TEST(IntegrationCvode, TeardownReportsBothStatisticsBlocks)
{
    ModelInstance* m = newSlave("stats", 1e-8, false, -1.0, rootsOff);
    ASSERT_NE(m, nullptr);
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(stepTo(m, 0.25 * i), VRX_STEP_REACHED);
    m->loggingOn = 1;
    itm::messages().clear();
    integration_teardown(m);
    EXPECT_EQ(m->integrator, nullptr);
    ASSERT_EQ(itm::messages().size(), 2u);
    const std::string& s = itm::messages()[0];
    EXPECT_EQ(s.rfind("Sundials CVode Statistics\n    Stop time                                : 1.00 s\n", 0), 0u) << s;
    EXPECT_NE(s.find("    Number of external steps                 : 4\n"), std::string::npos) << s;
#if VRX_WINDOWS_BUILD
    // This build times its own evaluations and ends the block without a newline.
    EXPECT_NE(s.find("    Number of Jac function evaluations       : "), std::string::npos) << s;
    EXPECT_EQ(s.substr(s.size() - 50), "    Grouping used                            : yes") << s;
#else
    EXPECT_NE(s.find("    Grouping used                            : yes\n"), std::string::npos) << s;
#endif
    EXPECT_EQ(itm::messages()[1].rfind("Rejected count\n    Number of external steps                 : 0\n", 0), 0u);
    EXPECT_NE(itm::messages()[1].find("Number of f function evaluations         : 0 (0.00 s)"), std::string::npos);
    itm::freeSlave(m);
}

TEST(IntegrationCvode, SnapshotRestoresDataAndCountsRejectedWork)
{
    ModelInstance* m = newSlave("snap", 1e-8, false, -1.0, rootsOff);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(stepTo(m, 0.1), VRX_STEP_REACHED);
    ASSERT_EQ(stepTo(m, 0.2), VRX_STEP_REACHED);
    ModelInstance* snap = static_cast<ModelInstance*>(calloc(1, sizeof(ModelInstance)));
    snap->functions = &itm::kCallbacks;
    m->integrator->inputExtrapolation = 1;
    m->integrator->inputSlopes[0] = 3.0;
    m->integrator->inputReferenceValues[0] = 4.0;
    ASSERT_EQ(integration_get_state(m, snap), fmi2OK);
    ASSERT_NE(snap->integrator, nullptr);
    EXPECT_EQ(snap->integrator->solver, nullptr);
    EXPECT_EQ(snap->integrator->inputSlopes[0], 3.0);
#if !VRX_WINDOWS_BUILD
    EXPECT_GT(snap->integrator->statistics.internalSteps, 0) << "includes the segment in progress";
#endif
    m->integrator->inputExtrapolation = 0;
    const double x0 = m->X[0], x1 = m->X[1], x2 = m->X[2];
    for (int i = 3; i <= 5; ++i) ASSERT_EQ(stepTo(m, 0.1 * i), VRX_STEP_REACHED);
    // The arrays travel with the instance's own copy; put them back as the
    // snapshot code does, then the integrator part.
    m->X[0] = x0, m->X[1] = x1, m->X[2] = x2;
    m->time = 0.2;
    ASSERT_EQ(integration_set_state(snap, m), fmi2OK);
    EXPECT_EQ(m->integrator->statistics.externalSteps, 2);
    EXPECT_EQ(m->integrator->statistics.rejectedExternalSteps, 3);
    EXPECT_EQ(m->integrator->inputExtrapolation, 1);
    EXPECT_EQ(m->integrator->inputSlopes[0], 3.0);
    m->integrator->inputExtrapolation = 0;
    ASSERT_EQ(stepTo(m, 0.5), VRX_STEP_REACHED);
    EXPECT_NEAR(m->X[0], std::exp(-0.5), 1e-7);
    integration_free_state(m, snap);
    EXPECT_EQ(snap->integrator, nullptr);
    free(snap);
    itm::freeSlave(m);
}

TEST(IntegrationCvode, RestoringIntoATerminatedInstanceRebuildsTheIntegrator)
{
    ModelInstance* m = newSlave("rebuild", 1e-8, false, -1.0, rootsOff);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(stepTo(m, 0.1), VRX_STEP_REACHED);
    ModelInstance* snap = static_cast<ModelInstance*>(calloc(1, sizeof(ModelInstance)));
    snap->functions = &itm::kCallbacks;
    snap->tolerance = 1e-8;
    ASSERT_EQ(integration_get_state(m, snap), fmi2OK);
    integration_teardown(m);
    ASSERT_EQ(m->integrator, nullptr);
    ASSERT_EQ(integration_set_state(snap, m), fmi2OK);
    ASSERT_NE(m->integrator, nullptr);
    ASSERT_NE(m->integrator->solver, nullptr);
    ASSERT_EQ(stepTo(m, 0.3), VRX_STEP_REACHED);
    EXPECT_NEAR(m->X[0], std::exp(-0.3), 1e-7);
    integration_free_state(m, snap);
    free(snap);
    itm::freeSlave(m);
}

TEST(IntegrationCvode, InputExtrapolationAndItsReferenceValues)
{
    ModelInstance* m = newSlave("inputs", 1e-8, false, -1.0, rootsOff);
    ASSERT_NE(m, nullptr);
    IntegratorData* d = m->integrator;
    integration_extrapolate_inputs(m, 5.0);
    EXPECT_EQ(m->U[0], 0.0) << "nothing changes while extrapolation is off";
    d->inputExtrapolation = 1;
    d->inputSlopes[0] = 2.0;
    d->inputReferenceValues[0] = 1.0;
    d->inputReferenceTime = 0.5;
    integration_extrapolate_inputs(m, 1.0);
    EXPECT_EQ(m->U[0], 2.0);
    m->U[0] = 7.0;
    integration_sync_extrapolation_input(m, 0);
    EXPECT_EQ(d->inputReferenceValues[0], 7.0);
    integration_sync_extrapolation_input(m, 1);   // no such input
    integration_sync_extrapolation_input(m, -1);
    integration_extrapolate_inputs(m, 0.5);
    EXPECT_EQ(m->U[0], 7.0);
    // The root function and the right-hand side extrapolate to their own time
    // and put the inputs back.
    m->U[0] = 7.0;
    double gout[2];
    N_Vector y = N_VClone(d->states);
    N_VScale(1.0, d->states, y);
    ASSERT_EQ(g(1.5, y, gout, m), 0);
    EXPECT_EQ(m->U[0], 6.0) << "the line taken back to the instance's own time";
    EXPECT_EQ(m->time, 0.0);
    EXPECT_EQ(gout[0], 1.0) << "roots switched off in this model";
    N_VDestroy(y);
    d->inputExtrapolation = 0;
    itm::freeSlave(m);
}

TEST(IntegrationCvode, AddedEntriesAndErrorHandler)
{
    EXPECT_EQ(CVodeStepRootInit(nullptr, check_step_event), CV_MEM_NULL);
    EXPECT_EQ(CVodeReInitSuperLUMT(nullptr), CV_MEM_NULL);
    EXPECT_EQ(EnableSparse(3), 0);
    EXPECT_EQ(getNumProcsCvode(3, 0, 0), 1);
    ModelInstance* m = newSlave("handler", 1e-8, false, -1.0, rootsOff);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(CVodeReInitSuperLUMT(m->integrator->solver), CV_SUCCESS);
    itm::messages().clear();
    itm::statuses().clear();
    char text[] = "the corrector failed";
    err_msg_handler(CV_CONV_FAILURE, "CVODE", "CVode", text, m);
    ASSERT_EQ(itm::messages().size(), 1u);
    EXPECT_EQ(itm::messages()[0], "CVODE: CVode failed with CV_CONV_FAILURE:\n the corrector failed");
    EXPECT_EQ(itm::statuses()[0], fmi2Warning);
    m->IUSER[VRX_IUSER_STEP_EVENT] = 2;
    EXPECT_EQ(check_step_event(m), 1);
    m->IUSER[VRX_IUSER_STEP_EVENT] = 0;
    EXPECT_EQ(check_step_event(m), 0);
    itm::freeSlave(m);
}

TEST(IntegrationCvode, FailedAllocationEndsTheSetUp)
{
    ModelInstance* m = static_cast<ModelInstance*>(
        fmiInstantiate_("nomem", fmi2CoSimulation, itm::kGuid, nullptr, &itm::kCallbacks, 0, 0));
    ASSERT_NE(m, nullptr);
    for (long budget = 0; budget < 4; ++budget) {
        itm::allocationsLeft() = budget;
        EXPECT_EQ(integration_setup(m, 1e-6), 1) << budget;
        EXPECT_EQ(m->integrator, nullptr);
    }
    itm::allocationsLeft() = -1;
    itm::freeSlave(m);
}

}  // namespace
