// The simulation loop's answer to each return of an integrator, provoked by
// the scripted test driver on the test block: the continuation and failure
// codes with their messages, how often they are reported, calls that make no
// progress, and the event returns.
#include <cmath>
#include <string>
#include <vector>

#include "loop_support.h"

namespace kxtest {
namespace {

using LoopCodes = LoopRun;

int occurrences(const std::string& text, const std::string& piece)
{
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The severity of the first printed piece that holds piece (-1: none).
int severityOf(const std::string& piece)
{
    for (const Printed& p : printed())
        if (p.text.find(piece) != std::string::npos) return p.severity;
    return -1;
}

void scripted(std::vector<ScriptedReturn> returns)
{
    resetDriverScript(std::move(returns));
    kxSetLoopDriver(scriptedDriver);
}

TEST_F(LoopCodes, EachFailureCodeWithItsMessage)
{
    struct Case {
        int idid;
        bool continues;
        const char* text;  // a piece of the set-up message
        int counter;       // failure counter (1-based) that counts it
    };
    const Case cases[] = {
        {-1, true, "(about 500 steps) in the integrator. Probably the communication", 1},
        {-2, true, "the error tolerances are too stringent", 2},
        {-3, false, "the local error test cannot be satisfied", 3},
        {-4, true, "In the latter case use a stiff solver instead", 4},
        {-5, true, "The output interval is chosen too small for integration method LSODAR", 5},
        {-6, false, "the code had repeated error test failures", 6},
        {-7, false, "the corrector could not converge.", 7},
        {-8, false, "(= Jacobian) is singular.", 8},
        {-9, false, "convergence test failures, preceeded by multiple error test failures", 9},
        {-10, false, "converge because IRES was equal to minus one.", 10},
        {-11, false, "converge because IRES was equal to minus two.", 11},
        {-12, false, "compute the initial derivative of the state vector XD.", 12},
        {-13, true, "(about 500 steps) in the integrator. Probably the communication", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idid);
        ASSERT_EQ(prepare(4, 0.0, 0.5, 0.5), 0) << allPrinted();
        scripted({{c.idid, 0.5, false, 0.0}});
        printed().clear();
        const LoopResult r = run();
        const std::string text = allPrinted();
        EXPECT_EQ(r.last(), c.continues ? KX_LOOP_END : KX_LOOP_FAILED) << text;
        EXPECT_EQ(occurrences(text, c.text), 1) << text;
        EXPECT_EQ(severityOf(c.text), c.continues ? 1 : 2) << text;
        EXPECT_EQ(block->warnCount[c.counter - 1], 1);
        EXPECT_EQ(block->runStatus, c.continues ? 1 : 2);
        if (!c.continues) {
            EXPECT_EQ(block->T, 0.25);
        }
        else {
            // the continuation call goes on towards the same point
            EXPECT_EQ(driverScript().firstCalls, (std::vector<int>{1, 0}));
            EXPECT_EQ(driverScript().touts, (std::vector<double>{0.5, 0.5}));
        }
        closeRun();
    }
}

TEST_F(LoopCodes, MuchWorkReportedByTheErrorSetting)
{
    struct Case {
        int error;
        int reports;
        int severity;
    };
    const Case cases[] = {{0, 1, 1}, {1, 3, 1}, {2, 3, 2}};
    const char* piece = "a large amount of work has been expended";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ASSERT_EQ(prepare(4, 0.0, 1.0, 0.5, [&](ThreadCorvsimSimulator* s) { s->error = c.error; }),
                  0)
            << allPrinted();
        scripted({{-1, 0.5, false, 0.0}, {-1, 0.5, false, 0.0}, {2, 1.0, false, 0.0},
                  {-1, 0.5, false, 0.0}});
        printed().clear();
        const LoopResult r = run();
        EXPECT_EQ(r.last(), KX_LOOP_END);
        EXPECT_EQ(occurrences(allPrinted(), piece), c.reports);
        EXPECT_EQ(severityOf(piece), c.severity);
        EXPECT_EQ(block->warnCount[0], 3);
        closeRun();
    }
}

// Returns that never move T, warnings and success alike, would otherwise
// call the integrator for ever when no evaluation limit is set.
TEST_F(LoopCodes, CallsWithoutProgressFail)
{
    for (int idid : {-1, -2, -4, -5, -20, 1, 3}) {
        SCOPED_TRACE(idid);
        ASSERT_EQ(prepare(4, 0.0, 1.0, 0.5, [](ThreadCorvsimSimulator* s) {
                      s->fmax = 0;
                      s->grid = 3;
                  }),
                  0);
        scripted(std::vector<ScriptedReturn>(KX_LOOP_STALLED_CALLS + 10, {idid, 0.0, false, 0.0}));
        printed().clear();
        const LoopResult r = run();
        EXPECT_EQ(r.last(), KX_LOOP_FAILED);
        EXPECT_EQ(driverScript().calls, KX_LOOP_STALLED_CALLS + 1);
        EXPECT_EQ(block->runStatus, 2);
        EXPECT_EQ(printed().back().severity, 2) << allPrinted();
        const std::string expected =
            "Integration method LSODAR made no progress at T = 0.000000e+00:\n" +
            std::to_string(KX_LOOP_STALLED_CALLS + 1) +
            " calls in a row returned without advancing the time\n(last IDID = " +
            std::to_string(idid) + "). Integration is terminated.";
        EXPECT_NE(allPrinted().find(expected), std::string::npos) << allPrinted();
        closeRun();
    }
    // returns that move T keep going, also by less than the loop's time
    // tolerance
    for (double step : {0.01, 1e-13}) {
        SCOPED_TRACE(step);
        ASSERT_EQ(prepare(4, 0.0, 1.0, 0.5), 0);
        scripted(std::vector<ScriptedReturn>(2 * KX_LOOP_STALLED_CALLS, {-1, 0.0, false, step}));
        EXPECT_EQ(run().last(), KX_LOOP_END);
        closeRun();
    }
}

// After IDID -2 the run goes on only when the call raised a tolerance: the
// method's driver, or the loop with the factor the driver proposed where the
// driver leaves them alone (LSODAR here, which has the crossing functions of
// the test block, as LSODE1 and LSODE2). Tolerances that differ from the
// experiment's without this call having raised them (a state of negative
// nominal value has no absolute tolerance, an earlier -2 raised some) count
// for nothing; message 49 names the first one this call raised. A tolerance
// raised beyond the numbers, by either, ends the run with message 50 and
// leaves every tolerance a finite number.
TEST_F(LoopCodes, TolerancesRaisedAfterTooMuchAccuracy)
{
    struct Return {
        double factor;  // proposed in RSET(6), or applied by the driver
        int raises;     // by the scripted driver: 0 none, 1 TolRel (2), 2 TolAbs (1)
        double fraction;
    };
    struct Case {
        const char* what;
        int method;
        bool negativeNominal;  // state 1 without absolute tolerance
        std::vector<Return> returns;
        int status;
        std::vector<std::string> texts;  // in this order
        std::vector<int> firstCalls;     // when not empty
        double relative1, absolute1;     // the tolerances of state 1 at the end
    };
    const auto notRaised = [](const char* method) {
        return std::string(" integration method ") + method +
               " found\nthe error tolerances too stringent, but none of them was increased.";
    };
    const Case cases[] = {
        {"driver raises a relative one", 8, false, {{2.0, 1, 0.0}}, KX_LOOP_END,
         {"(e.g. TolRel (2) = 2.000000e-08)."}, {1, 0}, 1e-8, 1e-8},
        {"driver raises an absolute one", 8, false, {{2.0, 2, 0.0}}, KX_LOOP_END,
         {"(e.g. TolAbs (1) = 2.000000e-08)."}, {1, 0}, 1e-8, 2e-8},
        {"driver raises none", 8, false, {{2.0, 0, 0.0}}, KX_LOOP_FAILED, {notRaised("DASSL")},
         {1}, 1e-8, 1e-8},
        {"negative nominal, driver raises none", 8, true, {{2.0, 0, 0.0}}, KX_LOOP_FAILED,
         {notRaised("DASSL")}, {1}, 1e-8, 0.0},
        {"after two that raised, one that raises none", 8, false,
         {{2.0, 1, 0.25}, {2.0, 1, 0.25}, {2.0, 0, 0.25}}, KX_LOOP_FAILED,
         {"(e.g. TolRel (2) = 2.000000e-08).", "(e.g. TolRel (2) = 4.000000e-08).",
          notRaised("DASSL")},
         {}, 1e-8, 1e-8},
        // the loop raises every pair by the factor; 0 stays 0
        {"loop raises, negative nominal", 4, true, {{2.0, 0, 0.25}, {2.0, 0, 0.25}}, KX_LOOP_END,
         {"(e.g. TolRel (1) = 2.000000e-08).", "(e.g. TolRel (1) = 4.000000e-08)."}, {1, 0, 0},
         4e-8, 0.0},
        {"loop raises, a start without a step starts again", 4, false, {{2.0, 0, 0.0}},
         KX_LOOP_END, {"(e.g. TolRel (1) = 2.000000e-08)."}, {1, 1}, 2e-8, 2e-8},
        // a raised tolerance is a finite number: one that would not be ends
        // the run, and the tolerances stay as they were before the call
        {"loop raises beyond the numbers", 4, false,
         {{1e300, 0, 0.25}, {1e300, 0, 0.25}, {1e300, 0, 0.25}}, KX_LOOP_FAILED,
         {"(e.g. TolRel (1) = 1.000000e+292).", "the local error test cannot be satisfied"}, {},
         1e292, 1e292},
        {"no finite factor", 4, false, {{INFINITY, 0, 0.5}}, KX_LOOP_FAILED,
         {"the local error test cannot be satisfied"}, {1}, 1e-8, 1e-8},
        {"driver raises a relative one to infinity", 8, false, {{INFINITY, 1, 0.0}},
         KX_LOOP_FAILED, {"the local error test cannot be satisfied"}, {1}, 1e-8, 1e-8},
        {"driver raises an absolute one to infinity after a finite raise", 8, false,
         {{2.0, 2, 0.25}, {INFINITY, 2, 0.25}}, KX_LOOP_FAILED,
         {"(e.g. TolAbs (1) = 2.000000e-08).", "the local error test cannot be satisfied"}, {},
         1e-8, 2e-8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(prepare(c.method, 0.0, 0.5, 0.5,
                          [&c](ThreadCorvsimSimulator* s) {
                              s->error = 1;  // every report
                              if (c.negativeNominal)
                                  static_cast<double*>(rsyWorkAddress(s->xscale, 3))[0] = -2.0;
                          }),
                  0);
        // the preparation keeps the absolute tolerance of such a state at 0
        // and its scale positive
        EXPECT_EQ(reals(block->TolAbs)[0], c.negativeNominal ? 0.0 : 1e-8);
        EXPECT_EQ(reals(block->xscale)[0], c.negativeNominal ? 2.0 : 1.0);
        std::vector<ScriptedReturn> returns;
        for (const Return& r : c.returns) {
            ScriptedReturn tooStringent{-2, r.fraction, false, 0.0};
            tooStringent.factor = r.factor;
            tooStringent.raises = r.raises;
            returns.push_back(tooStringent);
        }
        scripted(returns);
        printed().clear();
        EXPECT_EQ(run().last(), c.status);
        const std::string text = allPrinted();
        size_t at = 0;
        for (const std::string& t : c.texts) {
            at = text.find(t, at);
            EXPECT_NE(at, std::string::npos) << t << "\n" << text;
            if (at == std::string::npos) break;
        }
        EXPECT_EQ(occurrences(text, "The tolerances were\nincreased"),
                  static_cast<int>(c.texts.size()) - (c.status == KX_LOOP_END ? 0 : 1))
            << text;
        if (!c.firstCalls.empty()) {
            EXPECT_EQ(driverScript().firstCalls, c.firstCalls);
        }
        EXPECT_EQ(reals(block->TolRel)[0], c.relative1);
        EXPECT_EQ(reals(block->TolAbs)[0], c.absolute1);
        for (int i = 0; i < block->NXMAX; ++i) {
            EXPECT_TRUE(std::isfinite(reals(block->TolRel)[i])) << i;
            EXPECT_TRUE(std::isfinite(reals(block->TolAbs)[i])) << i;
        }
        closeRun();
    }
}

// A state event restarts the integrator when the model's event block asks
// for it, and always after IDID 14.
TEST_F(LoopCodes, StateEventRestartsAfterIdid14Always)
{
    for (int idid : {4, 14}) {
        SCOPED_TRACE(idid);
        ASSERT_EQ(prepare(4, 0.0, 0.5, 0.5), 0);
        kernelblockControl()->status = -993;  // event without restart
        kernelblockControl()->statusDemand = 5;
        scripted({{idid, 0.5, false, 0.0}});
        const LoopResult r = run();
        EXPECT_EQ(r.last(), KX_LOOP_END);
        EXPECT_EQ(block->nStateEvents, 1);
        EXPECT_EQ(block->noRestartEvent, 1);
        EXPECT_EQ(driverScript().firstCalls, (std::vector<int>{1, idid == 14}));
        closeRun();
    }
}

TEST_F(LoopCodes, EventReturnsAndTheirPoints)
{
    struct Case {
        int idid;
        double fraction;
        int stateEvents, stepEvents;
        std::vector<double> rows;
    };
    const Case cases[] = {
        // a crossing found on the communication point: output and event point
        {4, 1.0, 1, 0, {0.0, 0.5, 1.0}},
        // a crossing and a step event between the points
        {4, 0.5, 1, 0, {0.0, 0.25, 0.5, 1.0}},
        {5, 0.5, 0, 1, {0.0, 0.25, 0.5, 1.0}},
        // 0 and other positive codes count as TOUT reached
        {0, 1.0, 0, 0, {0.0, 0.5, 1.0}},
        {7, 1.0, 0, 0, {0.0, 0.5, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idid);
        SCOPED_TRACE(c.fraction);
        ASSERT_EQ(prepare(4, 0.0, 1.0, 0.5), 0);
        scripted({{c.idid, c.fraction, false, 0.0}});
        const LoopResult r = run();
        EXPECT_EQ(r.last(), KX_LOOP_END);
        EXPECT_EQ(times(r), c.rows);
        EXPECT_EQ(block->nStateEvents, c.stateEvents);
        EXPECT_EQ(block->nStepEvents, c.stepEvents);
        EXPECT_EQ(block->nTimeEvents, 1);
        closeRun();
    }
}

TEST_F(LoopCodes, CallbackFailureInsideTheDriverFailsSilently)
{
    ASSERT_EQ(prepare(4, 0.0, 1.0, 0.5), 0);
    scripted({{0, 0.0, true, 0.0}});
    printed().clear();
    const LoopResult r = run();
    EXPECT_EQ(r.statuses, (std::vector<int>{0, KX_LOOP_FAILED}));
    EXPECT_EQ(block->runStatus, 2);
    EXPECT_EQ(allPrinted(), "");
}

}  // namespace
}  // namespace kxtest
