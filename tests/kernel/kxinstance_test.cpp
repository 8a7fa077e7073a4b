// Simulator instances of a calling program on the kernel's test block:
// creation, settings, lazy initialisation, the runs and their results, the
// fixed-step messages, snapshots of the input-file record, instance states
// and the end of an instance.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "acorvsim.h"
#include "alin.h"
#include "amat.h"
#include "atraj.h"
#include "kernel_test_support.h"
#include "kernelblock.h"
#include "kxadd.h"
#include "kxinstance.h"
#include "kxinstance_shared.h"
#include "kxjac.h"
#include "kxloop.h"
#include "kxstate.h"
#include "mess_test_support.h"
#include "rsyaux.h"

namespace kxtest {
namespace {

// Fixture of the instance tests. make() notes each instance in live and TearDown() ends whatever
// is still noted. A test that ends an instance itself must therefore go through end(), or leave it
// out of live, because otherwise it would be freed twice.
class Instance : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The control record is shared by the tests, so each one starts and ends with a reset of
        // it.
        kernelblockResetControl();
        kernelblockControl()->kernelDeclaresIndicators = 1;
        kxSetLoopDriver(nullptr);
        printed().clear();
    }
    void TearDown() override
    {
        for (ThreadCorvsimSimulator* s : live) CorvsimTerminateAndFree(s, 1, nullptr, 0);
        kernelblockResetControl();
    }
    // A new instance writing no result file unless one is named; messages
    // are recorded.
    ThreadCorvsimSimulator* make(const char* resultFile = nullptr, int embedded = 1)
    {
        ThreadCorvsimSimulator* s =
            CorvsimNew2(nullptr, "kxlog.txt", resultFile, nullptr, nullptr, nullptr, recordPrinted, 0,
                        embedded);
        // A failed creation is not noted, so TearDown() has no null instance to end.
        if (s) live.push_back(s);
        return s;
    }
    // Ends an instance the test made.
    int end(ThreadCorvsimSimulator* s, int ok, const char* finalFile = nullptr)
    {
        // The instance leaves the list before it is freed. It stands there once, so going on with
        // the loop after the erase does no harm.
        for (size_t i = 0; i < live.size(); ++i)
            if (live[i] == s) live.erase(live.begin() + static_cast<long>(i));
        return CorvsimTerminateAndFree(s, ok, finalFile, 0);
    }
    static void experiment(ThreadCorvsimSimulator* s, int method, double start, double stop,
                           double increment, double maxFixedStep = 0.0)
    {
        // Starts from the present settings, so fields not assigned here keep their values.
        CorvsimExperiment e = CorvsimGetExperiment(s);
        e.Algorithm = method, e.StartTime = start, e.StopTime = stop, e.Increment = increment;
        e.nInterval = 0, e.Tolerance = 1e-8, e.MaxFixedStep = maxFixedStep;
        CorvsimSetExperiment(s, e);
    }
    static int count(const std::string& text, const std::string& part)
    {
        int n = 0;
        // The search goes on one character after the start of a match, so overlapping matches
        // count too: "aa" is found twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    // As a member it is built before SetUp() and destroyed after TearDown(), so it outlives the
    // instances ended there.
    OwnDirectory here;
    std::vector<ThreadCorvsimSimulator*> live;
};

TEST_F(Instance, RunsByIncrementsToTheStopTime)
{
    ThreadCorvsimSimulator* s = make();
    ASSERT_NE(s, nullptr) << allPrinted();
    experiment(s, 4, 0.0, 0.5, 0.1);
    EXPECT_EQ(CorvsimGetTime(s), 0.0);
    // The argument is a distance from the present time, not a target: 0 + 0.2 here, and 0.2 + 0.5
    // = 0.7 in the next call, which the stop time cuts to 0.5.
    EXPECT_EQ(CorvsimRun(s, 0.2), CORVSIM_RUN_REACHED) << allPrinted();
    EXPECT_NEAR(CorvsimGetTime(s), 0.2, 1e-12);
    // the stop time caps the request; the point there still counts as reached
    EXPECT_EQ(CorvsimRun(s, 0.5), CORVSIM_RUN_REACHED) << allPrinted();
    EXPECT_NEAR(CorvsimGetTime(s), 0.5, 1e-12);
    // The run already stands at the stop time, so there is nothing left to integrate. This result
    // differs from the one of the call that arrived there.
    EXPECT_EQ(CorvsimRun(s, 0.1), CORVSIM_RUN_ENDED) << allPrinted();
    // No instance may stay selected once a call has returned. The other tests check the same after
    // failures and null arguments, where an early return could skip the deselection.
    EXPECT_EQ(dataNoDllPtr, nullptr);
}


TEST_F(Instance, CreationWithGivenStreamsPrintsNothingAndOpensNoLog)
{
    ThreadCorvsimSimulator* s =
        CorvsimNew2(nullptr, "kxlog.txt", nullptr, nullptr, stdout, stderr, recordPrinted, 0, 0);
    ASSERT_NE(s, nullptr);
    // This instance was not created by make(), so it is noted by hand for TearDown().
    live.push_back(s);
    EXPECT_EQ(allPrinted(), "");
    EXPECT_FALSE(exists("kxlog.txt"));
    EXPECT_EQ(s->infoStream, stdout);
    EXPECT_EQ(s->errorStream, stderr);
    // The placeholder used when no program name is given. Lines then carry no prefix, while a
    // given name turns prefixLines on.
    EXPECT_STREQ(s->programName, "????");
    EXPECT_EQ(s->prefixLines, 0);
    EXPECT_EQ(dataNoDllPtr, nullptr);
    // the record holds the model's defaults and its initial variables
    const AcorvsimRecord& r = s->inputFileRecord;
    EXPECT_EQ(r.nx, KERNELBLOCK_NX);
    EXPECT_EQ(r.np, KERNELBLOCK_NP);
    EXPECT_GT(r.ni, 0);
    // A null instance gets a result of its own, apart from the 1 and 0 that answer for a real one.
    EXPECT_EQ(CorvsimTerminateAndFree(nullptr, 1, nullptr, 0), 2);
}

TEST_F(Instance, CreationWithAProgramNameOpensItsLog)
{
    ThreadCorvsimSimulator* s =
        CorvsimNew2(nullptr, "kxlog.txt", nullptr, "prog", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->prefixLines, 1);
    // The test ends the instance itself and has not put it in live. The log is read only
    // afterwards, when the instance no longer holds it.
    EXPECT_EQ(CorvsimTerminateAndFree(s, 1, nullptr, 0), 1);
    const std::string log = readFile("kxlog.txt");
    // rfind() with position 0 can match only at the very beginning, so this checks how the log
    // starts.
    EXPECT_EQ(log.rfind("Log-file of program prog\n", 0), 0u) << log;
    EXPECT_NE(log.find("prog started\n"), std::string::npos) << log;
}

TEST_F(Instance, SettingsTravelThroughTheRecord)
{
    ThreadCorvsimSimulator* s = make();
    ASSERT_NE(s, nullptr);
    experiment(s, 8, 0.5, 3.0, 0.25);
    // Setting the experiment moves the present time to the new start at once, without waiting for
    // the initialisation.
    EXPECT_EQ(CorvsimGetTime(s), 0.5);
    const CorvsimExperiment e = CorvsimGetExperiment(s);
    EXPECT_EQ(e.Algorithm, 8);
    EXPECT_EQ(e.StopTime, 3.0);
    EXPECT_EQ(s->inputFileRecord.Increment, 0.25);

    CorvsimMethod m = CorvsimGetMethod(s);
    EXPECT_EQ(m.grid & 8, 0);
    // The 8 in grid is a flag for a free end time. The setter splits 9 into grid 1 in the record
    // and endTimeFree 1 in the instance, and the getter joins them to 9 again.
    m.grid = 9, m.fmax = 47, m.hmax = 0.125;
    CorvsimSetMethod(s, m);
    EXPECT_EQ(s->inputFileRecord.grid, 1);
    EXPECT_EQ(s->endTimeFree, 1);
    EXPECT_EQ(s->inputFileRecord.fmax, 47);
    const CorvsimMethod back = CorvsimGetMethod(s);
    EXPECT_EQ(back.grid, 9);
    EXPECT_EQ(back.hmax, 0.125);

    CorvsimSettings st = CorvsimGetSettings(s);
    st.lres = 0, st.lform = 1, st.lw = 1;
    CorvsimSetSettings(s, st);
    // The settings are compared byte for byte with the record from lprec on. The two must keep the
    // same members in the same order, so a field added to one needs its counterpart in the other.
    EXPECT_EQ(std::memcmp(&st, &s->inputFileRecord.lprec, sizeof st), 0);

    printed().clear();
    CorvsimPrint(s, 1, "a note\n");
    // Without an instance there is nowhere to send the text, and it is dropped.
    CorvsimPrint(nullptr, 1, "lost\n");
    EXPECT_EQ(count(allPrinted(), "a note\n"), 1) << allPrinted();
    EXPECT_EQ(count(allPrinted(), "lost"), 0);

    // a null instance: zero values, nothing stored, nothing selected
    const CorvsimExperiment none = CorvsimGetExperiment(nullptr);
    EXPECT_EQ(none.Algorithm, 0);
    EXPECT_EQ(none.StopTime, 0.0);
    EXPECT_EQ(CorvsimGetMethod(nullptr).grid, 0);
    EXPECT_EQ(CorvsimGetSettings(nullptr).lres, 0);
    CorvsimSetExperiment(nullptr, e);
    EXPECT_EQ(dataNoDllPtr, nullptr);
    // Category numbers as used by the initial variables. The three questions depend on the number
    // alone, so they work without an instance, and a null pointer to the number answers 0.
    const int parameter = 1, input = 5, output = 4;
    EXPECT_EQ(CorvsimIsParameter(nullptr, &parameter), 1);
    EXPECT_EQ(CorvsimIsInput(nullptr, &input), 1);
    EXPECT_EQ(CorvsimIsOutput(nullptr, &output), 1);
    EXPECT_EQ(CorvsimIsOutput(nullptr, &input), 0);
    EXPECT_EQ(CorvsimIsParameter(nullptr, nullptr), 0);
}

TEST_F(Instance, WithoutAFreeEndARunStopsAtTheStopTime)
{
    // 9 is 1 with the free-end flag 8 added, so the two passes differ in that flag alone.
    for (int grid : {1, 9}) {
        SCOPED_TRACE(grid);
        ThreadCorvsimSimulator* s = make();
        ASSERT_NE(s, nullptr);
        experiment(s, 4, 0.0, 0.5, 0.25);
        CorvsimMethod m = CorvsimGetMethod(s);
        m.grid = grid;
        CorvsimSetMethod(s, m);
        const int result = CorvsimRun(s, 1.0);
        if (grid == 9) {
            // With a free end the run goes the full 1.0 although StopTime is 0.5.
            EXPECT_EQ(result, CORVSIM_RUN_REACHED) << allPrinted();
            EXPECT_NEAR(CorvsimGetTime(s), 1.0, 1e-12);
        }
        else {
            // The cut at 0.5 still counts as reached. Only the next call, which cannot move at
            // all, reports the end.
            EXPECT_EQ(result, CORVSIM_RUN_REACHED) << allPrinted();
            EXPECT_NEAR(CorvsimGetTime(s), 0.5, 1e-12);
            EXPECT_EQ(CorvsimRun(s, 1.0), CORVSIM_RUN_ENDED);
            EXPECT_NEAR(CorvsimGetTime(s), 0.5, 1e-12);
        }
        end(s, 1);
    }
}

TEST_F(Instance, RunToEventStopsAtOutputPointsWithItsFlag)
{
    ThreadCorvsimSimulator* s = make();
    ASSERT_NE(s, nullptr);
    experiment(s, 4, 0.0, 2.0, 0.25);
    // the start point, an output point, the crossing x1 = 0.5 and the next
    // output point come before the requested time
    const double crossing = std::log(2.0) / 1.5;
    for (double point : {0.0, 0.25, crossing, 0.5}) {
        // t goes in as the requested time and comes out as the point reached, so it has to be set
        // anew before each call.
        double t = 0.6;
        EXPECT_EQ(CorvsimRunToEvent(s, &t, 1), CORVSIM_RUN_POINT) << allPrinted();
        EXPECT_NEAR(t, point, 1e-7);
        EXPECT_EQ(dataNoDllPtr, nullptr);
    }
    // the requested time itself is reached, not a point before it
    double t = 0.6;
    EXPECT_EQ(CorvsimRunToEvent(s, &t, 1), CORVSIM_RUN_REACHED);
    // Exact equality is right here, since the call hands back the requested value, while the
    // instance's own time is compared with a tolerance.
    EXPECT_EQ(t, 0.6);
    EXPECT_NEAR(CorvsimGetTime(s), 0.6, 1e-12);
    // without the flag the points on the way are passed
    EXPECT_EQ(CorvsimRunTo(s, 1.3), CORVSIM_RUN_REACHED) << allPrinted();
    EXPECT_NEAR(CorvsimGetTime(s), 1.3, 1e-12);
    // As with increments, a target beyond StopTime is cut to it: 5.0 becomes 2.0, and the same
    // request again finds the run ended.
    EXPECT_EQ(CorvsimRunTo(s, 5.0), CORVSIM_RUN_REACHED) << allPrinted();
    EXPECT_NEAR(CorvsimGetTime(s), 2.0, 1e-12);
    EXPECT_EQ(CorvsimRunTo(s, 5.0), CORVSIM_RUN_ENDED);
    // the analytic solution: x1 = exp(-1.5 t)
    EXPECT_NEAR(CorvsimGetValue(s, 2, 0), std::exp(-3.0), 1e-6);
}

TEST_F(Instance, TheModelEndsARunAtAnEvent)
{
    ThreadCorvsimSimulator* s = make();
    ASSERT_NE(s, nullptr);
    experiment(s, 4, 0.0, 2.0, 0.5);
    // The instance is initialised before the demand is placed, so that the demand meets the run
    // and not the preparation.
    ASSERT_EQ(CorvsimInitialize(s), 1) << allPrinted();
    kernelblockControl()->status = -999;
    kernelblockControl()->statusDemand = 5;
    EXPECT_EQ(CorvsimRun(s, 1.0), CORVSIM_RUN_TERMINATED) << allPrinted();
    // The run stops at the first event, the crossing near 0.462, well before the requested 1.0.
    EXPECT_NEAR(CorvsimGetTime(s), std::log(2.0) / 1.5, 1e-7);
    // The demand is withdrawn while the instance is still alive, so it no longer stands when
    // TearDown() ends it. The flag is then set again as in SetUp().
    kernelblockResetControl();
    kernelblockControl()->kernelDeclaresIndicators = 1;
    EXPECT_EQ(dataNoDllPtr, nullptr);
}

TEST_F(Instance, AFailedInitialisationIsTriedAgain)
{
    ThreadCorvsimSimulator* s = make();
    ASSERT_NE(s, nullptr);
    experiment(s, 4, 1.0, 0.5, 0.1);  // stop before start: refused by the checks
    EXPECT_EQ(CorvsimRun(s, 0.1), CORVSIM_RUN_FAILED);
    // A failed preparation must leave this at 0, because it decides whether the next call prepares
    // again. Correcting the experiment is then enough and no new instance is needed.
    EXPECT_EQ(s->initialized, 0);
    EXPECT_EQ(dataNoDllPtr, nullptr);
    EXPECT_EQ(CorvsimInitialize(s), 0);
    EXPECT_EQ(CorvsimInitialize(nullptr), 0);
    experiment(s, 4, 0.0, 0.5, 0.1);
    EXPECT_EQ(CorvsimInitialize(s), 1) << allPrinted();
    EXPECT_EQ(CorvsimRun(s, 0.2), CORVSIM_RUN_REACHED);
    EXPECT_EQ(dataNoDllPtr, nullptr);
}

TEST_F(Instance, Linearises)
{
    ThreadCorvsimSimulator* s = make();
    ASSERT_NE(s, nullptr);
    experiment(s, 4, 0.0, 1.0, 0.1);
    AlinearRecord lin;
    aLinInit(&lin);
    // No run came before, so this call has to initialise the instance itself, as the next check
    // shows.
    ASSERT_EQ(CorvsimLinearize(s, &lin), 1) << allPrinted();
    EXPECT_EQ(s->initialized, 1);
    ASSERT_EQ(lin.nx, 2);
    ASSERT_EQ(lin.nu, 1);
    ASSERT_EQ(lin.ny, 2);
    // [A B; C D] column after column: x1' = -1.5 x1, x2' = u, y1 = 2 x1 + u, y2 = x2
    const int rows = 4;
    // The matrix is stored by columns with four rows, two for the states and two for the outputs.
    // The entry of y1 for u is in row 2, column 2, thus at 2 + 2 * 4 = 10.
    auto at = [&](int r, int c) { return lin.ABCD[r + c * rows]; };
    const double expected[4][3] = {{-1.5, 0, 0}, {0, 0, 1}, {2, 0, 1}, {0, 1, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(r, c), expected[r][c], 1e-6) << r << "," << c;
    // The matrices belong to the test's record and not to the instance, so the test releases them.
    aLinDelete(&lin);
    EXPECT_EQ(CorvsimLinearize(nullptr, &lin), 0);
    EXPECT_EQ(dataNoDllPtr, nullptr);
}

TEST_F(Instance, ClassifiesInitialValuesBeforeTheFirstRunOnly)
{
    ThreadCorvsimSimulator* s = make();
    ASSERT_NE(s, nullptr);
    experiment(s, 4, 0.0, 1.0, 0.5);
    const AcorvsimRecord& r = s->inputFileRecord;
    // kinds per category 1 to 8 for (continueAll, continueStates)
    struct Case {
        int all, states;
        // Indexed by category, with place 0 unused. Categories 1, 5 and 8 keep kind 0 in all three
        // cases. Category 2, the states, gets 3 when states continue and 0 otherwise. Categories
        // 3, 4 and 6 get 3 only when both flags are set, else 1.
        int kind[9];
    } cases[] = {{1, 1, {-1, 0, 3, 3, 3, 0, 3, -1, 0}},
                 {0, 1, {-1, 0, 3, 1, 1, 0, 1, -1, 0}},
                 {1, 0, {-1, 0, 0, 1, 1, 0, 1, -1, 0}}};
    // The cases run on one instance, so each call must rewrite the kinds completely and leave
    // nothing from the case before.
    for (const Case& c : cases) {
        EXPECT_EQ(CorvsimSetInitialized(s, c.all, c.states), 0);
        for (int i = 0; i < r.ni; ++i) {
            const AcorvsimInitialEntry& e = r.initialData[i];
            EXPECT_EQ(e.kind, c.kind[e.category]) << c.all << c.states << " " << r.initialName[i];
        }
    }
    ASSERT_EQ(CorvsimRun(s, 0.5), CORVSIM_RUN_REACHED) << allPrinted();
    std::vector<int> before;
    for (int i = 0; i < r.ni; ++i) before.push_back(r.initialData[i].kind);
    // Once the instance has run the call is refused with 1, and the kinds must be exactly those
    // from before it.
    EXPECT_EQ(CorvsimSetInitialized(s, 0, 0), 1);
    for (int i = 0; i < r.ni; ++i) EXPECT_EQ(r.initialData[i].kind, before[static_cast<size_t>(i)]);
}

TEST_F(Instance, TerminationReportsTheOutcomeInTheLog)
{
    for (int ok : {1, 0}) {
        SCOPED_TRACE(ok);
        ThreadCorvsimSimulator* s = make();
        ASSERT_NE(s, nullptr);
        experiment(s, 4, 0.0, 1.0, 0.5);
        ASSERT_EQ(CorvsimRun(s, 0.5), CORVSIM_RUN_REACHED);
        // Cleared just before the end, so that the count covers only what the termination prints.
        printed().clear();
        // The outcome passed in is also what comes back. It selects the wording of the log and
        // does not change the time reported.
        EXPECT_EQ(end(s, ok), ok);
        const std::string log = allPrinted();
        EXPECT_EQ(count(log, ok ? "Integration terminated successfully at T = 0.5"
                                : "Integration terminated before reaching \"StopTime\" at T = 0.5"),
                  1)
            << log;
        EXPECT_EQ(dataNoDllPtr, nullptr);
    }
}

// Stops short of the message's end, so it matches with or without "(not repeating)". Runs by
// increments print it without that addition, runs to a target time with it.
const char kNotAMultiple[] = "Error: Communication step-size 0.25 is not an exact multiple of fixed step-size 0.1";

TEST_F(Instance, RunsByIncrementsWithAFixedStepAddUpAndWarnOnce)
{
    ThreadCorvsimSimulator* s = make();
    ASSERT_NE(s, nullptr);
    experiment(s, 11, 0.0, 2.0, 0.1, 0.1);
    // 0.25 / 0.1 = 2.5 steps, so the request does not fit the fixed step. It is reported but still
    // carried out.
    EXPECT_EQ(CorvsimRun(s, 0.25), CORVSIM_RUN_REACHED) << allPrinted();
    EXPECT_EQ(count(allPrinted(), kNotAMultiple), 1) << allPrinted();
    EXPECT_EQ(count(allPrinted(), "(not repeating)"), 0);
    EXPECT_EQ(s->fixedStepState, 1);
    printed().clear();
    // The same misfit again. The state 1 left by the first call keeps it silent.
    EXPECT_EQ(CorvsimRun(s, 0.25), CORVSIM_RUN_REACHED) << allPrinted();
    EXPECT_EQ(count(allPrinted(), "Error: Communication"), 0) << allPrinted();
    // the ends requested are the start plus the sum of the increments
    EXPECT_EQ(s->fixedStepEnd, 0.5);
    EXPECT_NEAR(CorvsimGetTime(s), 0.5, 1e-9);
    end(s, 1);

    // increments add up from the start time, whatever the preparation counted
    s = make();
    ASSERT_NE(s, nullptr);
    experiment(s, 11, 1.0, 2.0, 0.1, 0.1);
    // The start is 1.0, so the requested ends are 1.0 + 0.1 = 1.1 and then 1.1 + 0.2 = 1.3. A sum
    // begun at zero or at an already advanced time would miss them.
    EXPECT_EQ(CorvsimRun(s, 0.1), CORVSIM_RUN_REACHED) << allPrinted();
    EXPECT_NEAR(CorvsimGetTime(s), 1.1, 1e-9);
    EXPECT_EQ(CorvsimRun(s, 0.2), CORVSIM_RUN_REACHED) << allPrinted();
    EXPECT_NEAR(CorvsimGetTime(s), 1.3, 1e-9);
    end(s, 1);

    // an increment below the fixed step becomes the step, silently
    s = make();
    ASSERT_NE(s, nullptr);
    experiment(s, 11, 0.0, 2.0, 0.1, 0.1);
    printed().clear();
    EXPECT_EQ(CorvsimRun(s, 0.05), CORVSIM_RUN_REACHED) << allPrinted();
    // 0.05 is less than the step of 0.1, so the step itself is lowered. The request is then one
    // whole step and there is nothing to report.
    EXPECT_EQ(s->RCONT[1], 0.05);
    EXPECT_EQ(count(allPrinted(), "Error: Communication"), 0) << allPrinted();
    EXPECT_NEAR(CorvsimGetTime(s), 0.05, 1e-9);
}

TEST_F(Instance, RunsToATimeWithAFixedStepWarnOnceAboutNonMultiples)
{
    ThreadCorvsimSimulator* s = make();
    ASSERT_NE(s, nullptr);
    experiment(s, 11, 0.0, 2.0, 0.1, 0.1);
    // (target, fixedStepState after the call, messages so far)
    struct Step {
        double target;
        // From 0 to 0.2 are two whole steps, which gives state 2. From 0.2 to 0.45 is 0.25, which
        // gives the message and state 3. The next 0.25 stays silent, and the fitting 0.2 up to 0.9
        // does not take the state back. The message counts are totals, as the text is not cleared
        // in between.
        int state, messages;
    } steps[] = {{0.2, 2, 0}, {0.45, 3, 1}, {0.7, 3, 1}, {0.9, 3, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.target);
        EXPECT_EQ(CorvsimRunTo(s, step.target), CORVSIM_RUN_REACHED) << allPrinted();
        EXPECT_EQ(s->fixedStepState, step.state);
        EXPECT_EQ(count(allPrinted(), " is not an exact multiple of fixed step-size 0.1 (not repeating)"),
                  step.messages)
            << allPrinted();
    }
    // The size named is the distance from the previous time, 0.45 - 0.2, and not the target.
    EXPECT_EQ(count(allPrinted(), "Error: Communication step-size 0.25 is not an exact multiple of fixed "
                                  "step-size 0.1 (not repeating)"),
              1);
    // a request at or before T keeps what was reported
    EXPECT_EQ(CorvsimRunTo(s, 0.9), CORVSIM_RUN_ENDED);
    EXPECT_EQ(s->fixedStepState, 3);
    EXPECT_EQ(dataNoDllPtr, nullptr);
}

TEST_F(Instance, RunToATimeBelowTheFixedStepTakesItAsStep)
{
    ThreadCorvsimSimulator* s = make();
    ASSERT_NE(s, nullptr);
    experiment(s, 11, 0.0, 2.0, 0.1, 0.1);
    EXPECT_EQ(CorvsimRunTo(s, 0.04), CORVSIM_RUN_REACHED) << allPrinted();
    // The distance from the start, 0.04, is below the step of 0.1 and replaces it.
    EXPECT_EQ(s->RCONT[1], 0.04);
    // The state stays 0, unlike the 2 that a fitting multiple leaves behind.
    EXPECT_EQ(s->fixedStepState, 0);
    EXPECT_NEAR(CorvsimGetTime(s), 0.04, 1e-12);
}


// The hooks are plain functions without a context argument, so they report through these globals.
// A test using them must set the counters back first.
int savedHookCalls = 0, loadedHookCalls = 0;
double loadedStartTime = -1.0;
int onSave(AcorvsimRecord*)
{
    ++savedHookCalls;
    // An arbitrary value: the snapshot calls still return 1, so a hook's result is not passed on
    // as theirs.
    return 7;
}
int onLoad(AcorvsimRecord* record)
{
    ++loadedHookCalls;
    // Keeps the start time seen by the hook, which shows that the record already holds the loaded
    // values when the hook runs.
    loadedStartTime = record->StartTime;
    return 7;
}

TEST_F(Instance, SnapshotsCarryTheRunOnToAnotherInstance)
{
    ThreadCorvsimSimulator* s = make();
    ASSERT_NE(s, nullptr);
    experiment(s, 4, 0.0, 2.0, 0.25);
    savedHookCalls = loadedHookCalls = 0;
    CorvsimSetSaveSnapshotHook(s, onSave);
    CorvsimSetLoadSnapshotHook(s, onLoad);
    EXPECT_EQ(CorvsimGetSaveSnapshotHook(s), &onSave);
    EXPECT_EQ(CorvsimGetLoadSnapshotHook(s), &onLoad);
    EXPECT_EQ(CorvsimGetSaveSnapshotHook(nullptr), nullptr);
    // before the first run: the defaults with the experiment set
    ASSERT_EQ(CorvsimSaveSnapshot(s, "start.txt", 0), 1) << allPrinted();
    EXPECT_EQ(count(allPrinted(), "... \"start.txt\" creating (corvsim input file).\n"), 1);
    // the settings made before stay what the record and the file say
    EXPECT_EQ(CorvsimGetExperiment(s).StopTime, 2.0);
    EXPECT_EQ(CorvsimGetExperiment(s).Increment, 0.25);
    ASSERT_EQ(CorvsimRun(s, 1.0), CORVSIM_RUN_REACHED) << allPrinted();
    const double x1 = CorvsimGetValue(s, 2, 0), x2 = CorvsimGetValue(s, 2, 1);
    ASSERT_EQ(CorvsimSaveSnapshot(s, "at1.mat", 1), 1) << allPrinted();
    EXPECT_EQ(savedHookCalls, 2);
    EXPECT_EQ(dataNoDllPtr, nullptr);

    ThreadCorvsimSimulator* other = make();
    ASSERT_NE(other, nullptr);
    // Hooks belong to an instance, so the second one needs its own registration.
    CorvsimSetLoadSnapshotHook(other, onLoad);
    printed().clear();
    ASSERT_EQ(CorvsimLoadSnapshot(other, "at1.mat"), 1) << allPrinted();
    EXPECT_EQ(count(allPrinted(), "... \"at1.mat\" loading (corvsim input file)\n"), 1);
    EXPECT_EQ(loadedHookCalls, 1);
    EXPECT_NEAR(loadedStartTime, 1.0, 1e-12);
    EXPECT_NEAR(CorvsimGetTime(other), 1.0, 1e-12);
    // The snapshot was taken at 1.0 of a run lasting 2.0. Its time becomes the new start and the
    // length is kept, so the stop time is 1.0 + 2.0 = 3.0.
    EXPECT_EQ(CorvsimGetExperiment(other).StopTime, 3.0);
    EXPECT_EQ(CorvsimGetExperiment(other).Algorithm, 4);
    ASSERT_EQ(CorvsimRun(other, 0.5), CORVSIM_RUN_REACHED) << allPrinted();
    // The original goes on by the same 0.5, so both stand at 1.5 when their states are compared.
    ASSERT_EQ(CorvsimRun(s, 0.5), CORVSIM_RUN_REACHED) << allPrinted();
    EXPECT_NEAR(CorvsimGetValue(other, 2, 0), CorvsimGetValue(s, 2, 0), 1e-7);
    EXPECT_NEAR(CorvsimGetValue(other, 2, 1), CorvsimGetValue(s, 2, 1), 1e-7);
    EXPECT_NEAR(x1, std::exp(-1.5), 1e-6);
    // x2' = u and the input is zero, so the state keeps its start value exactly.
    EXPECT_EQ(x2, 0.0);

    // the start snapshot begins a run from the start again
    ASSERT_EQ(CorvsimLoadSnapshot(other, "start.txt"), 1) << allPrinted();
    EXPECT_EQ(other->initialized, 0);
    EXPECT_EQ(CorvsimGetTime(other), 0.0);
    ASSERT_EQ(CorvsimRun(other, 1.0), CORVSIM_RUN_REACHED) << allPrinted();
    EXPECT_NEAR(CorvsimGetValue(other, 2, 0), x1, 1e-9);
}

TEST_F(Instance, AFailedSnapshotLoadChangesNothing)
{
    ThreadCorvsimSimulator* s = make();
    ASSERT_NE(s, nullptr);
    experiment(s, 4, 0.0, 2.0, 0.25);
    // The file exists and opens like an input file but breaks off early, so the load fails while
    // reading, unlike the missing file, which fails on opening.
    writeText("bad.txt", "#1\nchar Aclass(3,24)\nAcorvsim\n1.5\nbroken\n");
    // The first pass loads into an instance that has not run, the second into one that has.
    for (int run : {0, 1}) {
        SCOPED_TRACE(run);
        if (run) {
            ASSERT_EQ(CorvsimRun(s, 0.5), CORVSIM_RUN_REACHED);
        }
        // This copies the structure with its pointers, not what they point to. The comparison
        // below thus also fails if an array was replaced by another, and the kinds are kept
        // separately to catch changes inside the array.
        const AcorvsimRecord before = s->inputFileRecord;
        std::vector<unsigned char> kinds, values;
        for (int i = 0; i < before.ni; ++i) kinds.push_back(before.initialData[i].kind);
        for (const char* file : {"missing.txt", "bad.txt"}) {
            EXPECT_EQ(CorvsimLoadSnapshot(s, file), 0);
            EXPECT_EQ(dataNoDllPtr, nullptr);
            EXPECT_EQ(s->initialized, run);
            EXPECT_EQ(std::memcmp(&before, &s->inputFileRecord, sizeof before), 0);
            for (int i = 0; i < before.ni; ++i) EXPECT_EQ(before.initialData[i].kind, kinds[static_cast<size_t>(i)]);
        }
        if (run) {
            // Carries on from 0.5 to 1.0, which shows that the failed loads left the run usable.
            EXPECT_EQ(CorvsimRun(s, 0.5), CORVSIM_RUN_REACHED);
            EXPECT_NEAR(CorvsimGetTime(s), 1.0, 1e-12);
        }
    }
    EXPECT_EQ(CorvsimLoadSnapshot(nullptr, "missing.txt"), 0);
    EXPECT_EQ(CorvsimSaveSnapshot(nullptr, "x.txt", 0), 0);
}

extern "C" void delayBuffersClose(void);

// A calling program's close function: the program owns the model's delay
// buffers and releases them, as the FMI layer does.
int closeCalls = 0;
void onClose()
{
    ++closeCalls;
    // The host's close function has to do this itself, so a test that counts closes also releases
    // the buffers.
    delayBuffersClose();
}

// A run whose preparation failed never started: the loop's state is set,
// not the run's status, so ending the instance closes a run that never
// started (the terminal call, no close of a run: the calling program's close
// function belongs to that).
TEST_F(Instance, AFailedPreparationClosesAsARunThatNeverStarted)
{
    // The braces set every member to zero or null, so only the close function is given.
    CorvsimHostSettings host{};
    host.closeFunction = onClose;
    ThreadCorvsimSimulator* s =
        CorvsimNew2(&host, "kxlog.txt", nullptr, nullptr, nullptr, nullptr, recordPrinted, 0, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->blockStarted, 0);
    experiment(s, 1, 0.0, 1.0, 0.5);  // DEABM cannot find the block's crossing
    EXPECT_EQ(CorvsimRun(s, 0.5), CORVSIM_RUN_FAILED);
    // the initial values started the model block (a terminating signal now
    // closes it as started)
    EXPECT_EQ(s->blockStarted, 1);
    EXPECT_NE(allPrinted().find("integration method DEABM cannot handle state events."),
              std::string::npos)
        << allPrinted();
    // A failed preparation shows in ACTION alone. runStatus stays 0, and by that the termination
    // can tell that no run was started.
    EXPECT_EQ(s->initialized, 0);
    EXPECT_EQ(s->runStatus, 0);
    EXPECT_EQ(s->ACTION, 1);
    // Cleared after the failed run, so that only a close made by the termination would count.
    closeCalls = 0;
    EXPECT_EQ(CorvsimTerminateAndFree(s, 1, nullptr, 0), 1);
    // closeFunction belongs to the close of a run. There was none, so it must not be called.
    EXPECT_EQ(closeCalls, 0);
}

TEST_F(Instance, ResetStartsAgainFromTheRecord)
{
    CorvsimHostSettings host{};
    host.level = 2;
    host.closeFunction = onClose;
    ThreadCorvsimSimulator* s =
        CorvsimNew2(&host, nullptr, nullptr, nullptr, nullptr, nullptr, recordPrinted, 0, 1);
    ASSERT_NE(s, nullptr);
    live.push_back(s);
    closeCalls = 0;
    experiment(s, 4, 0.0, 2.0, 0.25);
    ASSERT_EQ(CorvsimRun(s, 0.5), CORVSIM_RUN_REACHED);
    // Resetting closes the run through the host's function exactly once, and the instance itself
    // stays usable.
    EXPECT_EQ(CorvsimResetModel(s, 1), 1);
    EXPECT_EQ(closeCalls, 1);
    EXPECT_EQ(s->initialized, 0);
    EXPECT_EQ(dataNoDllPtr, nullptr);
    ASSERT_EQ(CorvsimRun(s, 0.5), CORVSIM_RUN_REACHED) << allPrinted();
    // A time of 0.5 and not 1.0 shows that the second run began at the record's start. The state
    // agrees: exp(-1.5 * 0.5) = exp(-0.75).
    EXPECT_NEAR(CorvsimGetTime(s), 0.5, 1e-12);
    EXPECT_NEAR(CorvsimGetValue(s, 2, 0), std::exp(-0.75), 1e-6);
}


// Every output and event point of one second from T: the time, both states,
// both outputs and the auxiliary variable.
std::vector<double> oneSecond(ThreadCorvsimSimulator* s)
{
    std::vector<double> rows;
    // Fixed before the loop, because the present time moves with each call.
    const double end = CorvsimGetTime(s) + 1.0;
    // The bound ends the loop even if the requested time were never reached.
    for (int k = 0; k < 100; ++k) {
        double t = end;
        const int result = CorvsimRunToEvent(s, &t, 1);
        EXPECT_TRUE(result == CORVSIM_RUN_POINT || result == CORVSIM_RUN_REACHED) << result;
        // Six numbers make a row: the time, two states, two outputs and one auxiliary value. The
        // comparisons rely on this fixed order.
        rows.push_back(CorvsimGetTime(s));
        for (int category : {2, 4})
            for (int i = 0; i < 2; ++i) rows.push_back(CorvsimGetValue(s, category, i));
        rows.push_back(CorvsimGetValue(s, 6, 0));
        // Checked after the row is stored, so the point at the requested end is included.
        if (result != CORVSIM_RUN_POINT) break;
    }
    return rows;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    // Comparing bytes is stricter than ==, for it tells 0.0 from -0.0. The sizes are checked
    // first, since memcmp() reads a.size() values from both.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST_F(Instance, AStateTakenRepeatsTheRunBitForBit)
{
    ThreadCorvsimSimulator* s = make();
    ASSERT_NE(s, nullptr);
    experiment(s, 4, 0.0, 3.0, 0.25);
    ASSERT_EQ(CorvsimRun(s, 0.25), CORVSIM_RUN_REACHED) << allPrinted();
    CorvsimFMUState* state = nullptr;
    // Taken at 0.25, in the middle of a run, so the state has to cover the integrator's progress
    // as well as the model's values.
    ASSERT_EQ(CorvsimGetFMUState(s, &state), 0);
    // the second holds the crossing x1 = 0.5 and the time event at 1
    const std::vector<double> first = oneSecond(s);
    // At least five rows of six values, which makes sure that the comparison has real content.
    ASSERT_GE(first.size(), 6u * 5);
    ASSERT_EQ(CorvsimSetFMUState(s, state), 0);
    EXPECT_NEAR(CorvsimGetTime(s), 0.25, 1e-12);
    const std::vector<double> again = oneSecond(s);
    EXPECT_TRUE(sameBits(first, again));

    // through its image into a fresh instance with the same settings
    size_t size = 0;
    // The order matters: the size first, then a buffer of that size, then the image. After that
    // the state can be freed, as the image is all the fresh instance needs.
    ASSERT_EQ(CorvsimSerializedFMUstateSize(s, state, &size), 0);
    std::vector<char> image(size);
    ASSERT_EQ(CorvsimSerializeFMUstate(s, state, image.data(), size), 0);
    CorvsimFreeFMUState(s, &state);
    ThreadCorvsimSimulator* fresh = make();
    ASSERT_NE(fresh, nullptr);
    experiment(fresh, 4, 0.0, 3.0, 0.25);
    // The image is read into an instance that is already initialised with the same settings.
    ASSERT_EQ(CorvsimInitialize(fresh), 1) << allPrinted();
    // the instance keeps its own hooks, whatever the image's instance had
    CorvsimSetLoadSnapshotHook(fresh, onLoad);
    CorvsimFMUState* restored = nullptr;
    ASSERT_EQ(CorvsimDeSerializeFMUstate(fresh, image.data(), size, &restored), 0) << allPrinted();
    ASSERT_EQ(CorvsimSetFMUState(fresh, restored), 0);
    EXPECT_EQ(CorvsimGetLoadSnapshotHook(fresh), &onLoad);
    const std::vector<double> fromImage = oneSecond(fresh);
    EXPECT_TRUE(sameBits(first, fromImage));
    CorvsimFreeFMUState(fresh, &restored);
    EXPECT_EQ(dataNoDllPtr, nullptr);
}

TEST_F(Instance, AnEmbeddedInstanceOwnsItsStringParameters)
{
    ThreadCorvsimSimulator* s = make(nullptr, 1);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->stringParCount, KERNELBLOCK_NSP);
    EXPECT_STREQ(CorvsimGetString(s, 8, 0), "kernel test");
    // The next function takes no instance, so the one it works on has to be selected first and
    // deselected afterwards.
    corvsimSetThreadData(s);
    // a second call keeps the copies
    EXPECT_EQ(CorvsimAllocateAndSetStringparameters(), -1);
    corvsimUnSetThreadData(nullptr);
    const std::string long600(600, 'a');
    // A string that is too long is accepted and cut: of the 600 characters the first 500 remain.
    ASSERT_EQ(CorvsimSetString(s, 8, 0, long600.c_str()), 1);
    EXPECT_EQ(std::string(CorvsimGetString(s, 8, 0)), std::string(500, 'a'));
    EXPECT_EQ(s->prevOutputCount, KERNELBLOCK_NY);
    ASSERT_NE(s->prevOutputs, nullptr);

    // the standalone form has none of its own
    ThreadCorvsimSimulator* plain = make(nullptr, 0);
    ASSERT_NE(plain, nullptr);
    // Buffers for strings and previous outputs are set up for the embedded form alone, so code
    // using them must expect null here.
    EXPECT_EQ(plain->stringParBuffers, nullptr);
    EXPECT_EQ(plain->prevOutputs, nullptr);
}


TEST_F(Instance, ResultRowsOfTheRunsAndTheStartPointFile)
{
    ThreadCorvsimSimulator* s = make("kxres.mat");
    ASSERT_NE(s, nullptr);
    experiment(s, 4, 0.0, 1.0, 0.5);
    CorvsimSettings st = CorvsimGetSettings(s);
    st.lres = 1, st.lprec = 1;
    CorvsimSetSettings(s, st);
    ASSERT_EQ(CorvsimRun(s, 0.75), CORVSIM_RUN_REACHED) << allPrinted();
    EXPECT_EQ(count(allPrinted(), "... \"kxres.mat\" creating (simulation result file)\n"), 1);
    // The instance is ended before the file is read, so that the writer is finished with it.
    EXPECT_EQ(end(s, 1), 1);
    AtrajObject* traj = atrajRead("kxres.mat", 1);
    ASSERT_NE(traj, nullptr) << amatError;
    // the start, the crossing, 0.5 and the end of the request
    const double crossing = std::log(2.0) / 1.5;
    // 0.75 lies between the output points 0.5 and 1.0, yet it gets a row because the request ends
    // there.
    const double times[] = {0.0, crossing, 0.5, 0.75};
    ASSERT_EQ(traj->nData, 2);
    ASSERT_EQ(traj->data[1].nrow, 4);
    // Data block 1 is the second of the two, and its column 0 holds the time.
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(atrajGetDataRowColumn(traj, 1, r, 0), times[r], 1e-7) << r;
    atrajDelAll(traj);

    // the start point alone
    s = make();
    ASSERT_NE(s, nullptr);
    corvsimSetThreadData(s);
    // Here 0 means success and 1 failure, the reverse of the snapshot calls. A null file name is
    // refused.
    EXPECT_EQ(write_initial_values_to_result_file(nullptr, 0), 1);
    printed().clear();
    EXPECT_EQ(write_initial_values_to_result_file("start.mat", 0), 0) << allPrinted();
    corvsimUnSetThreadData(nullptr);
    EXPECT_EQ(allPrinted(), "... \"start.mat\" creating (simulation result file)\n");
    traj = atrajRead("start.mat", 1);
    ASSERT_NE(traj, nullptr) << amatError;
    ASSERT_EQ(traj->data[1].nrow, 1);
    EXPECT_EQ(atrajGetDataRowColumn(traj, 1, 0, 0), 0.0);
    EXPECT_EQ(atrajGetDataRowColumn(traj, 1, 0, 1), 1.0);  // x1 at its start value
    atrajDelAll(traj);
}

TEST(InstanceShared, OffsetsOfTheThirdJacobianBlock)
{
    // block 1: two groups ({3}, {1, 2}); block 2: one group ({4, 5}); block 3: none
    const int groups[] = {2, 1, 3, 2, 1, 2, 1, 2, 4, 5, 0};
    const int values[] = {0};
    struct Case {
        int a, b, c, flag, position, offset;
    } cases[] = {{3, 3, 2, 0, 0, 0}, {3, 3, 2, 1, 10, 11}, {4, 3, 2, 0, 10, 11}};
    for (const Case& k : cases) {
        int position = -1, offset = -1;
        UpdateOffset(&position, &offset, groups, values, k.a, k.b, k.c, k.flag);
        EXPECT_EQ(position, k.position) << k.a << k.flag;
        EXPECT_EQ(offset, k.offset) << k.a << k.flag;
    }
    int position = -1, offset = -1;
    // Without group data neither output is written, so both keep their -1.
    UpdateOffset(&position, &offset, nullptr, values, 3, 3, 2, 0);
    EXPECT_EQ(position, -1);
    EXPECT_EQ(offset, -1);
    EXPECT_EQ(corvsimtime_(0), 0.0);
    EXPECT_GE(corvsimtime_(1), 0.0);
    EXPECT_EQ(corvsimtime2_(1, nullptr), 0.0);
}

TEST_F(Instance, NegativeNominalValuesNegateTheScales)
{
    ThreadCorvsimSimulator* s = make();
    ASSERT_NE(s, nullptr);
    AcorvsimRecord& r = s->inputFileRecord;
    corvsimSetThreadData(s);
    // s->xscale is turned into an address by rsyWorkAddress(), which is called while the instance
    // is selected.
    double* xscale = static_cast<double*>(rsyWorkAddress(s->xscale, 3));
    xscale[0] = 2.0, xscale[1] = 3.0;
    std::vector<double> nominal;
    int state = 0;
    for (int i = 0; i < r.ni; ++i) {
        nominal.push_back(r.initialData[i].nominal);
        // The && evaluates the counter for entries of category 2 alone, so state counts states and
        // just the first of them gets a negative nominal value.
        if (r.initialData[i].category == 2 && state++ == 0) r.initialData[i].nominal = -2.0;
    }
    negate_unbounded_scales(&r);
    corvsimUnSetThreadData(nullptr);
    // The first scale changes from 2.0 to -2.0. The second keeps 3.0, because its nominal value
    // was left alone.
    EXPECT_EQ(xscale[0], -2.0);
    EXPECT_EQ(xscale[1], 3.0);
    // r refers to the instance's own record, so the nominal values are put back before TearDown()
    // ends the instance.
    for (int i = 0; i < r.ni; ++i) r.initialData[i].nominal = nominal[static_cast<size_t>(i)];
}

}  // namespace
}  // namespace kxtest
