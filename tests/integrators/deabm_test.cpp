// Method 1, the Adams method: input checks, start and continuation rules,
// output by interpolation, work limit and stiffness report, step-event
// queries, summation mode, accuracy and the per-instance call counter.
#include <cmath>
#include <gtest/gtest.h>

#include "deabm.h"
#include "driver_checks.h"

namespace {

using namespace rpdtest;

// The lookup result is dereferenced at once, so a name must be one that findProblem knows.
const Problem& problem(const char* name) { return *findProblem(name); }

void zeroRhs(double, const double*, double* d) { d[0] = 0.0; }
// The solution stays exactly 0, so a relative tolerance adds nothing to the error weight. Without
// an absolute tolerance the weight is zero, which the tests below use to stall the integrator.
const Problem kZero = {"zero", 1, false, 0.0, 1.0, {0.0}, {0.0}, zeroRhs, nullptr, nullptr, 0,
                       nullptr, nullptr, {}};

// y' = -1000 (y - cos t): stiff once the transient has gone.
void stiffRhs(double t, const double* y, double* d) { d[0] = -1000.0 * (y[0] - std::cos(t)); }
// The start value 1 lies only about 1e-6 off the slow solution, and that difference dies out as
// exp(-1000 t). Stability rather than accuracy then limits the step of an explicit-style method.
const Problem kStiff = {"stiff", 1, false, 0.0, 10.0, {1.0}, {0.0}, stiffRhs, nullptr, nullptr,
                        0, nullptr, nullptr, {}};

// One tolerance serves as both RTOL and ATOL. Lengths left at 0 pass the driver's length checks,
// so only tests of those checks give their own.
OdeCall adams(const Problem& p, double tol, int ldum = 0, int lidum = 0)
{
    return OdeCall(1, p, tol, tol, ldum, lidum);
}

TEST(Adams, InputChecks)
{
    Session s;
    s.use(problem("oscillator"));
    const int n = 2;
    // Each row holds a label, the lengths of DUM and IDUM, a change to the call and the message it
    // must draw. Labels count from 1, so INFO(18) is info[17]. With n = 2 the driver needs 21 * 2
    // + 130 = 172 doubles, and the first row offers 171.
    expectRefused(s, 1, {
        {"LDUM one short", 21 * n + 129, 50, [](OdeCall&) {},
         "Length needed for double precision work array DUM is 172,\nexceeds actual length = "
         "171.\n"},
        {"LIDUM one short", 0, 49, [](OdeCall&) {},
         "Length needed for integer work array IDUM is 50,\nexceeds actual length = 49.\n"},
        {"INFO(2) = 2", 0, 0, [](OdeCall& c) { c.info[1] = 2; },
         "Some element of INFO vector is not zero or one.\n"},
        {"INFO(18) = 3", 0, 0, [](OdeCall& c) { c.info[17] = 3; },
         "Some element of INFO vector is not zero or one.\n"},
        {"NEQ = 0", 0, 0, [](OdeCall& c) { c.neq = 0; }, "Number of equations NEQ (=0) <= 0.\n"},
        {"RTOL(2) < 0", 0, 0, [](OdeCall& c) { c.rtol[1] = -1.0; },
         "Some element of relative tolerance vector RTOL is < 0.\n"},
        {"ATOL(2) < 0", 0, 0, [](OdeCall& c) { c.atol[1] = -1.0; },
         "Some element of absolute tolerance vector ATOL is < 0.\n"},
        {"TSTOP before TOUT", 0, 0,
         [](OdeCall& c) {
             // INFO(4) = 1 puts RSET(1) in force as the stop time. The refusal depends on
             // expectRefused asking for a TOUT beyond 0.5.
             c.info[3] = 1;
             c.rset[0] = 0.5;
         },
         "INFO(4)=1 and TSTOP (=5.000000e-01) before actual\ntime instant T (=0.000000e+00).\n"},
    });
    // the exact lengths pass
    OdeCall exact = adams(problem("oscillator"), 1e-6, 21 * n + 130, 50);
    EXPECT_EQ(0, exact.call(1.0)) << s.allMessages();
    // IDID 3 means a step went past TOUT and the answer was interpolated back to it; a step end
    // exactly on TOUT gives 2.
    EXPECT_EQ(3, exact.idid);
}

TEST(Adams, ContinuationChecks)
{
    Session s;
    s.use(problem("oscillator"));
    struct Case {
        const char* what;
        double t, tout;
        std::string text;
    };
    // The T and TOUT of each row are used after a good call from 0 to 1. TOUT = 0.5 therefore asks
    // for a step backwards, while T = 1.5 no longer matches the time the driver stored.
    const Case cases[] = {
        {"T = TOUT", 1.0, 1.0,
         "Output time TOUT is equal to starting time T (=1.000000e+00).\nThis is not allowed on "
         "continuation calls.\n"},
        {"T changed", 1.5, 2.0,
         "Not allowed to change the value of the actual time instant T.\nT was changed from "
         "1.000000e+00 to 1.500000e+00.\n"},
        {"TOUT behind", 1.0, 0.5,
         "The direction of integration was changed at time TOUT = 5.000000e-01,\nwithout "
         "restarting the code.\n"},
    };
    for (const Case& k : cases) {
        OdeCall c = adams(problem("oscillator"), 1e-6);
        ASSERT_EQ(0, c.call(1.0));
        s.messages.clear();
        c.t = k.t;
        EXPECT_EQ(1, c.call(k.tout)) << k.what;
        EXPECT_TRUE(s.hasMessage(2, k.text)) << k.what << "\n" << s.allMessages();
        // refused from now on
        s.messages.clear();
        // T and TOUT are valid again here, so this refusal can only come from the state the first
        // one left behind.
        c.t = 1.0;
        EXPECT_EQ(1, c.call(2.0));
        EXPECT_EQ(1u, s.messages.size());
    }
}

TEST(Adams, StartCases)
{
    Session s;
    s.use(problem("oscillator"));
    {
        // T = TOUT: one evaluation, IDID 2, started; the same T again is refused
        OdeCall c = adams(problem("oscillator"), 1e-6);
        ASSERT_EQ(0, c.call(0.0));
        EXPECT_EQ(2, c.idid);
        // INFO(1) is already 1, so the second request for T = TOUT falls under the continuation
        // rules and is refused. Methods 5 and 6 leave it at 0 in the same situation.
        EXPECT_EQ(1, c.info[0]);
        EXPECT_EQ(1, s.fCalls);
        EXPECT_EQ(1.0, c.dum[20]);  // YPT = F(T, Y)
        EXPECT_EQ(1, c.call(0.0));
    }
    {
        // scalar tolerances both 0: RTOL(1) raised to 4 units of roundoff
        s.use(problem("linear_root"));
        OdeCall c(1, problem("linear_root"), 0.0, 0.0);
        // INFO(2) = 0 selects scalar tolerances.
        c.info[1] = 0;
        const int before = s.fCalls;
        ASSERT_EQ(0, c.call(1.0));
        EXPECT_EQ(-2, c.idid);
        EXPECT_EQ(4e-14, c.rtol[0]);
        EXPECT_EQ(0.0, c.atol[0]);
        EXPECT_EQ(0.0, c.t);
        EXPECT_EQ(-1, c.info[0]);
        EXPECT_EQ(before, s.fCalls);  // nothing evaluated on that call
        // The driver left -1 to make the caller acknowledge the raised tolerance; setting 1
        // accepts it and the integration goes ahead.
        c.info[0] = 1;
        EXPECT_EQ(0, c.call(1.0)) << s.allMessages();
    }
}

TEST(Adams, RepeatedCallsWithoutProgress)
{
    Session s;
    s.use(kZero);
    OdeCall c = adams(kZero, 0.0);
    c.rtol[0] = 1e-6;  // a zero solution has zero weights
    for (int k = 1; k <= 5; ++k) {
        ASSERT_EQ(0, c.call(1.0)) << k << s.allMessages();
        EXPECT_EQ(-3, c.idid);
        EXPECT_EQ(0.0, c.t);
        // Resetting INFO(1) lets the next call in but does not cure the zero weight, so T stays at
        // 0 and the counter grows by one per round.
        c.info[0] = 1;
    }
    EXPECT_EQ(5, rpdRecords()->deabmRepeatedCalls);
    // The sixth call finds the count at 5 and is refused instead of returning -3 again.
    EXPECT_EQ(1, c.call(1.0));
    EXPECT_TRUE(s.hasMessage(
        2, "An apparent infinite loop has been detected. The integrator has made\nrepeated calls "
           "(5 times) at time T = 0.000000e+00 and integration has\nnot advanced. Check the way "
           "you have set the parameters for the\ncall to the code, particularly INFO(1).\n"));
}

TEST(Adams, WorkLimitAndStiffness)
{
    Session s;
    s.use(kStiff);
    OdeCall c = adams(kStiff, 1e-6);
    ASSERT_EQ(0, c.call(10.0));
    EXPECT_EQ(-4, c.idid);
    // With the counter back at 0, the continuation gets a full step allowance.
    EXPECT_EQ(0, c.iset[10]);  // attempts count anew
    EXPECT_LT(c.t, 10.0);
    // the slow solution the transient has decayed to
    const double slow = (1e6 * std::cos(c.t) + 1e3 * std::sin(c.t)) / (1e6 + 1.0);
    // Stopping early must still leave T and Y as a matching, accurate pair that the caller can
    // use.
    EXPECT_NEAR(slow, c.y[0], 1e-5);
    c.info[0] = 1;
    ASSERT_EQ(0, c.call(10.0));
    EXPECT_TRUE(c.idid == -1 || c.idid == -4) << c.idid;

    s.use(problem("oscillator"));
    OdeCall longRun = adams(problem("oscillator"), 1e-10);
    // The interval covers about 159 periods, too many for one allowance at this tolerance; the
    // continuation below uses up a second one as well.
    ASSERT_EQ(0, longRun.call(1000.0));
    EXPECT_EQ(-1, longRun.idid);
    double y[2];
    oscExact(longRun.t, y);
    EXPECT_NEAR(y[0], longRun.y[0], 1e-7);
    longRun.info[0] = 1;
    ASSERT_EQ(0, longRun.call(1000.0));
    EXPECT_EQ(-1, longRun.idid);
}

TEST(Adams, OutputsInsideOneStepCostNoEvaluation)
{
    Session s;
    s.use(problem("oscillator"));
    OdeCall c = adams(problem("oscillator"), 1e-8);
    ASSERT_EQ(0, c.call(1.0));
    ASSERT_EQ(3, c.idid);
    // RSET(7) is the time the integrator has reached internally, which may lie beyond the T it
    // returned.
    const double tcur = c.rset[6];
    ASSERT_GT(tcur, 1.0);
    const int before = s.fCalls;
    for (int k = 1; k <= 4; ++k) {
        // The outputs are the quarter points of the rest of the step: for tcur = 1.2 they are
        // 1.05, 1.1, 1.15 and 1.2. The last one equals the step end, hence IDID 2 instead of 3.
        const double tout = 1.0 + (tcur - 1.0) * k / 4;
        ASSERT_EQ(0, c.call(tout));
        EXPECT_EQ(k < 4 ? 3 : 2, c.idid) << k;
        EXPECT_EQ(tout, c.t);
        EXPECT_NEAR(std::sin(tout), c.y[0], 1e-7);
        EXPECT_NEAR(std::cos(tout), c.dum[20], 1e-6);  // YPT
    }
    EXPECT_EQ(before, s.fCalls);
}

TEST(Adams, StepEventQueryComesBeforeTheNextStep)
{
    Session s;
    s.use(problem("oscillator"));
    s.stepEventAt = 0.5;
    OdeCall c = adams(problem("oscillator"), 1e-8);
    c.info[17] = 1;
    double tout = 0.0;
    int events = 0;
    // Outputs 0.01 apart let several calls fall inside one step, so an event can wait while
    // interpolated answers are given. About 200 calls suffice; the bound of 2000 only stops a run
    // that makes no progress.
    for (int k = 0; k < 2000 && c.t < 2.0; ++k) {
        tout = std::min(2.0, c.t + 0.01);
        // Both values are taken before the call, to show that an event return evaluates nothing
        // and reports the step end already reached, not TOUT.
        const int evals = s.fCalls;
        const double tcur = c.rset[6];
        ASSERT_EQ(0, c.call(tout));
        if (c.idid == 5) {
            ++events;
            // reported at the end of the step that passed 0.5, no new step
            EXPECT_EQ(evals, s.fCalls);
            EXPECT_EQ(tcur, c.t);
            EXPECT_GE(c.t, 0.5);
            // The event may have changed the model, so integration restarts from this point
            // instead of using the earlier history.
            c.info[0] = 0;
        } else {
            ASSERT_TRUE(c.idid == 2 || c.idid == 3) << c.idid;
        }
    }
    EXPECT_EQ(1, events);
    EXPECT_EQ(2.0, c.t);
}

TEST(Adams, CompensatedSummationForLargeWeightedSolutions)
{
    // one component y = 1 - t with RTOL 0: N2(YCUR) = 1 / ATOL at the start
    for (const auto& [atol, plain] : {std::pair{3.9e-12, false}, std::pair{4.1e-12, true}}) {
        Session s;
        s.use(problem("linear_root"));
        OdeCall c(1, problem("linear_root"), 0.0, atol);
        // INFO(3) = 1 returns after each step, so the mode can be read after the first one.
        c.info[2] = 1;
        ASSERT_EQ(0, c.call(1.0));
        EXPECT_EQ(1, c.idid);
        // The weighted norm is about 2.56e11 for ATOL 3.9e-12 and 2.44e11 for 4.1e-12, so the two
        // cases straddle the switch. IDUM(23) is -1 with compensated summation and 1 without.
        EXPECT_EQ(plain ? 1 : -1, c.idum[22]) << atol;
        ASSERT_EQ(0, c.call(1.0));
        EXPECT_NEAR(1.0 - c.t, c.y[0], 1e-12);
    }
}

TEST(Adams, FailedModelEvaluationEndsTheCall)
{
    // at the start, in the starting-step estimate, and in a later step
    for (int at : {1, 2, 30}) {
        Session s;
        s.use(problem("oscillator"));
        s.failure = Failure::Value1;
        // The number counts model evaluations, so each value places the failure in a different
        // phase of the call.
        s.failAt = at;
        OdeCall c = adams(problem("oscillator"), 1e-6);
        EXPECT_EQ(1, c.call(10.0)) << at;
        EXPECT_EQ(-1, c.info[0]) << at;
        // The driver passes the failure on by its return value and INFO(1) alone, adding no
        // message of its own.
        EXPECT_TRUE(s.messages.empty()) << at;
    }
}

TEST(Adams, PeriodicProblemsReturnToTheirStart)
{
    for (double tol : {1e-6, 1e-10}) {
        Session s;
        const Problem& osc = problem("oscillator");
        s.use(osc);
        // Ten full periods bring the exact solution back to (0, 1), so the end error needs no
        // reference run.
        Outcome r = integrateOde(1, osc, tol, 20.0 * M_PI);
        ASSERT_TRUE(r.ok);
        EXPECT_NEAR(0.0, r.y[0], 100 * tol) << tol;
        EXPECT_NEAR(1.0, r.y[1], 100 * tol) << tol;
        const Problem& ar = problem("arenstorf");
        s.use(ar);
        // The orbit magnifies local errors, hence the wide bound: 0.05 at 1e-6 and 5e-6 at 1e-10.
        r = integrateOde(1, ar, tol, kArenstorfPeriod);
        ASSERT_TRUE(r.ok);
        // as sensitive as for the Runge-Kutta pairs
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(ar.y0[i], r.y[i], 5e4 * tol) << tol << " " << i;
    }
}

TEST(Adams, CopiedStateContinuesAndInstancesStayApart)
{
    const Problem& p = problem("arenstorf");
    Session s;
    s.use(p);
    OdeCall a = adams(p, 1e-9);
    ASSERT_EQ(0, a.call(3.0));
    // Exact agreement requires that everything the method remembers sits in the copied arrays and
    // records.
    expectCopyContinuesExactly(a, [](OdeCall& c) { return c.call(kArenstorfPeriod); });

    // the repeated-call counter belongs to its instance
    ThreadCorvsimSimulator other{};
    // The second block starts zeroed, so it has to be given the message callback.
    other.messageCallback = s.block.messageCallback;
    OdeCall z1 = adams(kZero, 0.0), z2 = adams(kZero, 0.0);
    z1.rtol[0] = z2.rtol[0] = 1e-6;
    s.use(kZero);
    for (int k = 0; k < 5; ++k) {
        // Switching the thread's block before each call selects whose records are used. With one
        // shared counter, z2's call in the third round would be the sixth and be refused.
        corvsimSetThreadData(&s.block);
        ASSERT_EQ(0, z1.call(1.0));
        z1.info[0] = 1;
        corvsimSetThreadData(&other);
        ASSERT_EQ(0, z2.call(1.0));
        z2.info[0] = 1;
    }
    EXPECT_EQ(5, other.integrators.deabmRepeatedCalls);
    corvsimSetThreadData(&s.block);
    EXPECT_EQ(5, rpdRecords()->deabmRepeatedCalls);
}

TEST(Adams, StartingStepOfAZeroDerivative)
{
    // F = 0 everywhere: |B - A| * TLEV with TLEV = 10^(0.5 (log10 tol + log10 tol) / 2)
    int callinfo[3] = {0, 0, 0};
    Session s;
    s.use(kZero);
    int n = 1, ord = 1, neval = 0, ipar = 0;
    // For the single tolerance 1e-6 the exponent is 0.5 * (-6 - 6) / 2 = -3, so TLEV is 1e-3 and
    // the step over [0, 2] is 2e-3. The cap of 1e30 is far too large to matter.
    double a = 0.0, b = 2.0, y = 0.0, ypa = 0.0, tolv = 1e-6, prec = 1e-14, cap = 1e30, rpar = 0;
    // With one equation each of the four work vectors needs a single element, so they share this
    // array.
    double q[4], h = 0.0;
    ASSERT_EQ(0, rpdoa5_(callinfo, rpdtestF, &n, &a, &b, &y, &ypa, &tolv, &ord, &neval, &prec,
                         &cap, q, q + 1, q + 2, q + 3, &rpar, &ipar, &h));
    EXPECT_NEAR(2.0 * 1e-3, h, 1e-15);
    EXPECT_EQ(3, neval);  // NEQ = 1: two perturbations
}

}  // namespace
