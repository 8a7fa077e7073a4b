// The communication step through the exports: results against the exact
// solution, the checks of the communication point and the stop time, time
// events inside, at the end of and before a step, fixed-step ticks, the
// model's termination request, integrator failure and the whole run of the
// test host with its allocation balance.
#include <cmath>
#include <string>

#include "fmi_cosim_test_support.h"

using namespace cosimtest;

namespace {

// Drives fmi2DoStep from initialisation to termination and compares the outcome with closed-form
// solutions. With input a constant, X[0] decays as exp(-t) and Y[1] grows as a times t, while
// parameters add time events, fixed steps, a termination request or a failure. Each test first
// brings the instance to a known time, since a step must begin where the last one ended, within
// rounding or, with fixed steps, a wider margin. Event counters and the time of the last event
// show which path a step took. Refusals must leave time and state as they were.
class Step : public CoSim {};

TEST_F(Step, FollowsTheExactSolutionAcrossTheRelationEvent)
{
    start();
    ASSERT_EQ(setReal(kA, 2.0), fmi2OK);
    double t = 0.0;
    for (int i = 1; i <= 20; ++i) {
        // Computing next from i avoids accumulated rounding. From the second step on t is at least
        // half of next, so next - t is exact and t plus the step gives next again, which lets
        // time() be compared exactly.
        const double next = 0.1 * i;
        ASSERT_EQ(step(t, next - t), fmi2OK) << rec.dump();
        t = next;
        EXPECT_EQ(time(), t);
        EXPECT_NEAR(getReal(kY0), std::exp(-t), 1e-6) << "t = " << t;
        EXPECT_NEAR(getReal(kY1), 2.0 * t, 1e-6) << "t = " << t;
    }
    // X[0] passed 0.5 at ln 2: the root was handled as an event there.
    EXPECT_EQ(getReal(kAbove), 0.0);
    // ln 2 is about 0.6931, inside the seventh step, so the event time must come from root finding
    // and not from a step boundary.
    EXPECT_NEAR(getReal(kLastEvent), std::log(2.0), 1e-6);
    // One event in twenty steps: an ordinary step end does not count as an event.
    EXPECT_EQ(getReal(kEventCount), 1.0);

    EXPECT_EQ(unit.fmi2Terminate(c), fmi2OK) << rec.dump();
    EXPECT_TRUE(rec.saw("Sundials CVode Statistics")) << rec.dump();
    EXPECT_TRUE(rec.saw("Rejected count")) << rec.dump();
    EXPECT_TRUE(rec.saw("fmi2Terminate completed"));
    // Cleared so that the message checked below belongs to the second call.
    rec.messages.clear();
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2Terminate: already terminated, ignoring call");
}

TEST_F(Step, RefusalsLeaveTheInstanceWhereItWas)
{
    instantiate(1.0);
    EXPECT_EQ(step(0.0, 0.1), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2DoStep: Initialization must be finished before calling fmiDoStep");
    ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK);
    EXPECT_EQ(step(0.0, 0.1), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2DoStep: Initialization must be finished before calling fmiDoStep");
    ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK);
    ASSERT_EQ(step(0.0, 0.5), fmi2OK);

    struct Case {
        double t, h;
        fmi2Status status;
        const char* message;
    };
    // 0.5 + 0.50000000000001 passes the stop time by 1e-14, which is too much to count as
    // rounding. A null message means the wording is left open, though some problem must still be
    // reported.
    const Case cases[] = {
        {0.4, 0.1, fmi2Warning,
         "fmi2DoStep: currentCommunicationPoint = 0.4000000000000000, expected 0.5000000000000000"},
        {0.5, 0.50000000000001, fmi2Warning,
         "fmi2DoStep: trying to compute past tStop = 1.000000, to 1.0000000000000100,  at t = "
         "0.500000"},
        {0.5, -0.1, fmi2Error, nullptr},
        {0.5, NAN, fmi2Error, nullptr},
        {NAN, 0.1, fmi2Error, nullptr},
        {0.5, INFINITY, fmi2Error, nullptr},
    };
    // A refused step computes nothing, so the state can be compared bit for bit with this value.
    const double x = getReal(kX0);
    for (const Case& k : cases) {
        rec.messages.clear();
        EXPECT_EQ(step(k.t, k.h), k.status) << k.t << " " << k.h;
        if (k.message) {
            EXPECT_EQ(lastProblem(), k.message);
        }
        EXPECT_FALSE(lastProblem().empty());
        EXPECT_EQ(time(), 0.5);
        EXPECT_EQ(getReal(kX0), x);
    }
    // A second initialisation and a new experiment are refused while the
    // instance runs, and the time stays where the steps took it.
    rec.messages.clear();
    EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2Warning);
    EXPECT_EQ(lastProblem(), "model cannot be initialized in current state(6)");
    EXPECT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, 0.75), fmi2Error);
    EXPECT_EQ(time(), 0.5);
    EXPECT_EQ(getReal(kX0), x);
    // The instance still steps.
    EXPECT_EQ(step(0.5, 0.25), fmi2OK) << rec.dump();
    EXPECT_NEAR(getReal(kX0), std::exp(-0.75), 1e-6);
}

TEST_F(Step, EndsAtTheStopTimeWhenOnlyRoundingPassesIt)
{
    start(1.0);
    ASSERT_EQ(step(0.0, 0.5), fmi2OK);
    // The sum is 1 + 2.2e-16, the next double above 1. Such an excess is cut from the step instead
    // of being refused, and the time ends at exactly 1.
    ASSERT_EQ(step(0.5, 0.5000000000000002), fmi2OK) << rec.dump();
    EXPECT_EQ(time(), 1.0);
    EXPECT_TRUE(rec.saw("t = 0.500000: Reducing communicationStepSize 2.2204460492503131e-16 s to "
                        "avoid passing tStop.\n"))
        << rec.dump();
    EXPECT_NEAR(getReal(kX0), std::exp(-1.0), 1e-6);
}

TEST_F(Step, CommunicationPointWithinRoundingIsAccepted)
{
    start();
    ASSERT_EQ(step(0.0, 0.5), fmi2OK);
    const double t = 0.5 + 2.220446049250313e-16;  // one unit in the last place
    ASSERT_EQ(step(t, 0.25), fmi2OK) << rec.dump();
    // The end is reckoned from the host's point, not from the instance's own 0.5: the tiny offset
    // survives in 0.75 + 2.2e-16, which differs from 0.75.
    EXPECT_EQ(time(), t + 0.25);
}

TEST_F(Step, ZeroStepIsAnEventUpdateOnly)
{
    // No relation event can occur at this threshold, so the count of 1 below is due to the zero
    // step alone.
    start(10.0, {{kThreshold, -1.0}});
    ASSERT_EQ(step(0.0, 0.3), fmi2OK);
    const double x = getReal(kX0);
    ASSERT_EQ(getReal(kEventCount), 0.0);
    ASSERT_EQ(step(0.3, 0.0), fmi2OK) << rec.dump();
    EXPECT_EQ(time(), 0.3);
    EXPECT_EQ(getReal(kX0), x);
    EXPECT_EQ(getReal(kEventCount), 1.0);
    EXPECT_EQ(getReal(kLastEvent), 0.3);
}

TEST_F(Step, TimeEventInsideAndAtTheEndOfAStep)
{
    struct Case {
        double event;
        double x04;  // X[0] at 0.4
    };
    // Handling the time event sets X[0] back to 1. An event at 0.35 leaves 0.05 of decay before
    // 0.4, giving 0.951229; one at 0.4 leaves none.
    const Case cases[] = {{0.35, std::exp(-0.05)}, {0.4, 1.0}};
    for (const Case& k : cases) {
        start(10.0, {{kThreshold, -1.0}, {kTimeEvent, k.event}});
        ASSERT_EQ(step(0.0, 0.3), fmi2OK);
        EXPECT_EQ(getReal(kTimeEventsHandled), 0.0);
        ASSERT_EQ(step(0.3, 0.1), fmi2OK) << rec.dump();
        EXPECT_EQ(time(), 0.4);
        EXPECT_EQ(getReal(kTimeEventsHandled), 1.0) << k.event;
        EXPECT_EQ(getReal(kLastEvent), k.event);
        EXPECT_EQ(getReal(kEventCount), 1.0);
        EXPECT_NEAR(getReal(kX0), k.x04, 1e-7) << k.event;
        ASSERT_EQ(step(0.4, 0.1), fmi2OK);
        // The step after the event carries on from that value: 0.951229 * 0.904837 = 0.860708 in
        // the first case.
        EXPECT_NEAR(getReal(kX0), k.x04 * std::exp(-0.1), 1e-6);
        unit.fmi2FreeInstance(c);
        // The next round starts a new instance in c, so the freed pointer must not stay there.
        c = nullptr;
    }
}

TEST_F(Step, OverdueTimeEventSetsTimeBackAndIntegratesOn)
{
    start(10.0, {{kThreshold, -1.0}});
    ASSERT_EQ(step(0.0, 0.5), fmi2OK);
    // A time event that lies behind the instance's time when the step starts.
    ASSERT_EQ(setReal(kTimeEvent, 0.25), fmi2OK);
    // The event is handled at 0.25, where X[0] becomes 1 again, and 0.75 of decay up to t = 1
    // gives 0.472367. Handling it at 0.5 would give exp(-0.5) = 0.606531.
    ASSERT_EQ(step(0.5, 0.5), fmi2OK) << rec.dump();
    EXPECT_EQ(time(), 1.0);
    EXPECT_EQ(getReal(kTimeEventsHandled), 1.0);
    EXPECT_EQ(getReal(kLastEvent), 0.25);
    EXPECT_NEAR(getReal(kX0), std::exp(-0.75), 1e-6);
}

TEST_F(Step, FixedStepTicksAreMultiplesOfTheStepFromTimeZero)
{
    start(10.0, {{kFixedFlag, 1.0}, {kFixedStep, 0.1}, {kThreshold, -1.0}});
    ASSERT_EQ(step(0.0, 0.25), fmi2OK) << rec.dump();
    // Time stops at the last tick not beyond 0.25. The ticks at 0.1 and 0.2 each count as an
    // event, and those at 0.3, 0.4 and 0.5 in the next step bring the count to 5.
    EXPECT_EQ(time(), 0.2);
    EXPECT_EQ(getReal(kEventCount), 2.0);
    EXPECT_EQ(getReal(kLastEvent), 0.2);
    // 0.05 from the instance's time: within one and a half fixed steps.
    ASSERT_EQ(step(0.25, 0.25), fmi2OK) << rec.dump();
    EXPECT_EQ(getReal(kEventCount), 5.0);
    EXPECT_EQ(getReal(kLastEvent), 0.5);
    EXPECT_EQ(time(), 0.5);
    // 0.7 is 0.2 away from the instance's time, more than one and a half fixed steps, which is
    // 0.15.
    EXPECT_EQ(step(0.7, 0.1), fmi2Warning);
    EXPECT_EQ(lastProblem(),
              "fmi2DoStep: currentCommunicationPoint = 0.7000000000000000, expected 0.5000000000000000");
    // Input derivatives need the integrator, which fixed steps do without.
    const fmi2Integer order = 1;
    const double slope = 1.0;
    EXPECT_EQ(unit.fmi2SetRealInputDerivatives(c, &kA, 1, &order, &slope), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2SetRealInputDerivatives is not suported with inline integration");
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2OK) << rec.dump();
    // Fixed steps run without CVODE, so termination has no statistics to print.
    EXPECT_FALSE(rec.saw("Sundials CVode Statistics"));
}

TEST_F(Step, FixedStepTicksDoNotFollowTheStartTime)
{
    c = unit.fmi2Instantiate("cs", fmi2CoSimulation, kGuid, "", &rec.functions, fmi2False, fmi2True);
    ASSERT_NE(c, nullptr);
    // Written out because the experiment has to begin at 0.05.
    ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0.0, 0.05, fmi2False, 0.0), fmi2OK);
    ASSERT_EQ(setReal(kFixedFlag, 1.0), fmi2OK);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK);
    ASSERT_EQ(step(0.05, 0.1), fmi2OK) << rec.dump();
    // Multiples of 0.1 counted from zero put one tick at 0.1 between 0.05 and 0.15. Counted from
    // the start time, the tick would fall on 0.15.
    EXPECT_EQ(time(), 0.1);
    EXPECT_EQ(getReal(kEventCount), 1.0);
}

TEST_F(Step, FixedStepOfZeroOrLessIsRefused)
{
    // NaN needs its own case because every ordered comparison with it is false, so a plain test
    // for H <= 0 lets it through.
    for (double H : {0.0, -0.1, static_cast<double>(NAN)}) {
        start(10.0, {{kFixedFlag, 1.0}, {kFixedStep, H}});
        rec.messages.clear();
        EXPECT_EQ(step(0.0, 0.25), fmi2Error) << H;
        // rfind with position 0 can match only at the beginning, which makes this a prefix test;
        // the rest of the message is not pinned.
        EXPECT_EQ(lastProblem().rfind("fmi2DoStep: fixed step size", 0), 0u) << rec.dump();
        EXPECT_EQ(time(), 0.0);
        unit.fmi2FreeInstance(c);
        c = nullptr;
    }
}

TEST_F(Step, TerminationRequestedByTheModel)
{
    // At a time event handled between segments.
    start(10.0, {{kThreshold, -1.0}, {kTimeEvent, 0.35}, {kTerminateFrom, 0.3}});
    ASSERT_EQ(step(0.0, 0.3), fmi2OK);
    fmi2Boolean terminated = fmi2True;
    ASSERT_EQ(unit.fmi2GetBooleanStatus(c, fmi2Terminated, &terminated), fmi2OK);
    EXPECT_EQ(terminated, fmi2False);
    EXPECT_EQ(step(0.3, 0.1), fmi2Discard);
    // This message begins with fmiDoStep and the one for a root below with fmi2DoStep. Both are
    // matched exactly, so the spelling tells the two paths apart.
    EXPECT_EQ(lastProblem(), "fmiDoStep: simulation terminated by model");
    ASSERT_EQ(unit.fmi2GetBooleanStatus(c, fmi2Terminated, &terminated), fmi2OK);
    EXPECT_EQ(terminated, fmi2True);
    EXPECT_EQ(step(0.35, 0.05), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2DoStep: model is terminated");
    // A refused second initialisation keeps the model's request.
    EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2Warning);
    EXPECT_EQ(step(0.35, 0.05), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2DoStep: model is terminated");
    // A stop requested by the model does not count as the host's fmi2Terminate, which therefore
    // still succeeds.
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2OK) << rec.dump();
    unit.fmi2FreeInstance(c);
    c = nullptr;

    // At a root inside an integration segment.
    start(10.0, {{kTerminateFrom, 0.6}});
    EXPECT_EQ(step(0.0, 1.0), fmi2Discard);
    EXPECT_EQ(lastProblem(), "fmi2DoStep: simulation terminated by model");
    EXPECT_NEAR(time(), std::log(2.0), 1e-6);
}

TEST_F(Step, IntegratorFailureTerminatesTheInstance)
{
    // The first step ends before 0.55 and succeeds; the second has to pass it and cannot.
    start(10.0, {{kFailAfter, 0.55}});
    ASSERT_EQ(step(0.0, 0.5), fmi2OK);
    EXPECT_EQ(step(0.5, 0.5), fmi2Error);
    EXPECT_TRUE(rec.saw("fmi2DoStep: integration_step failed")) << rec.dump();
    // Repeating the same step yields a warning instead of the error, because the failure has
    // already ended the instance.
    EXPECT_EQ(step(0.5, 0.5), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2DoStep: model is terminated");
}

TEST_F(Step, FreeWithoutTerminateReleasesTheIntegrator)
{
    start();
    ASSERT_EQ(step(0.0, 0.5), fmi2OK);
    unit.fmi2FreeInstance(c);
    c = nullptr;
    // Read straight after the free, with no fmi2Terminate before it, so fmi2FreeInstance itself
    // must give back what the integrator held.
    EXPECT_EQ(rec.liveBlocks, 0);
}

TEST_F(Step, ResetAfterARunStartsAgain)
{
    start();
    ASSERT_EQ(step(0.0, 1.0), fmi2OK);
    ASSERT_EQ(unit.fmi2Reset(c), fmi2OK) << rec.dump();
    // The statistics appear on reset as they do on termination, a sign that the old integrator is
    // closed there.
    EXPECT_TRUE(rec.saw("Sundials CVode Statistics"));
    ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << rec.dump();
    ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << rec.dump();
    ASSERT_EQ(step(0.0, 0.5), fmi2OK) << rec.dump();
    // A state left over from the first run would give exp(-1.5) = 0.223 instead of 0.607. This
    // experiment defines no tolerance, and the result is held to 1e-4.
    EXPECT_NEAR(getReal(kX0), std::exp(-0.5), 1e-4);
}

TEST_F(Step, WholeRunThroughTheTestHost)
{
    for (const char* name : {"cosimmodel", "cosimmodelwin"}) {
        fmuhost::Unit u;
        hosttest::loadShared(name, &u);
        if (!u.library) return;
        fmuhost::Recorder r;
        fmuhost::CoSimOptions o;
        o.stopTime = 3.0;
        o.stepSize = 0.05;
        o.toleranceDefined = true;
        o.tolerance = 1e-8;
        fmuhost::RunResult run = fmuhost::runCoSimulation(u, r, kGuid, o, {kY0});
        EXPECT_EQ(run.status, fmi2OK) << name << ": " << run.failedCall << "\n" << r.dump();
        EXPECT_EQ(run.endTime, 3.0);
        // The loop indexes rows by the position in times, so unequal sizes must stop the test
        // first. An empty run would otherwise pass without a single comparison.
        ASSERT_EQ(run.times.size(), run.rows.size());
        ASSERT_FALSE(run.times.empty());
        for (size_t i = 0; i < run.times.size(); ++i)
            EXPECT_NEAR(run.rows[i][0], std::exp(-run.times[i]), 1e-6) << name << " t = " << run.times[i];
        EXPECT_EQ(r.liveBlocks, 0) << name;
    }
}

}  // namespace

namespace {

// Runs the same fixture on the cosimmodelwin library by handing its name to the base constructor.
class StepWindows : public CoSim {
protected:
    StepWindows() : CoSim("cosimmodelwin") {}
};

// The Windows build brackets the initialisation with two messages.
TEST_F(StepWindows, InitialisationMessagesAndAStep)
{
    start();
    EXPECT_TRUE(rec.saw("fmi2EnterInitializationMode...")) << rec.dump();
    EXPECT_TRUE(rec.saw("fmi2EnterInitializationMode completed")) << rec.dump();
    ASSERT_EQ(step(0.0, 0.5), fmi2OK) << rec.dump();
    EXPECT_NEAR(getReal(kX0), std::exp(-0.5), 1e-6);
    // The check of the communication point must report the same text as in the other build.
    EXPECT_EQ(step(0.4, 0.1), fmi2Warning);
    EXPECT_EQ(lastProblem(),
              "fmi2DoStep: currentCommunicationPoint = 0.4000000000000000, expected 0.5000000000000000");
}

}  // namespace
