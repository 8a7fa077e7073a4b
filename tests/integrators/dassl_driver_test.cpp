// DASSL drivers: input checks with their messages and values, the returns at
// TOUT and TSTOP, the step limit, the accuracy guard, step events, statistics
// and accuracy on the problem set.
#include <cmath>
#include <gtest/gtest.h>

#include "harness.h"

namespace {

using namespace rpdtest;

const Problem& problem(const char* name) { return *findProblem(name); }

struct InputCase {
    const char* what;
    void (*arrange)(DasslCall&);
    int severity;
    const char* text;
};

const InputCase kInputCases[] = {
    {"INFO(1) = 2", [](DasslCall& c) { c.info[0] = 2; }, 2,
     "Some element of INFO vector is not zero or one.\n"},
    {"INFO(5) = 3", [](DasslCall& c) { c.info[4] = 3; }, 2,
     "Some element of INFO vector is not zero or one.\n"},
    {"INFO(18) = 2", [](DasslCall& c) { c.info[17] = 2; }, 2,
     "Some element of INFO vector is not zero or one.\n"},
    {"NEQ 0", [](DasslCall& c) { c.neq = 0; }, 2, "Number of equations NEQ (=0) <= 0.\n"},
    {"MAXORD 6",
     [](DasslCall& c) {
         c.info[8] = 1;
         c.iset[2] = 6;
     },
     2, "Maximum order MAXORD (=6) out of range.\n"},
    {"LDUM 75", [](DasslCall& c) { c.ldum = 75; }, 2,
     "Length needed for double precision work array DUM is 76,\nexceeds actual length = 75.\n"},
    {"LIDUM 22", [](DasslCall& c) { c.lidum = 22; }, 2,
     "Length needed for integer work array IDUM is 23,\nexceeds actual length = 22.\n"},
    {"TOUT = T", [](DasslCall& c) { c.tout = c.t; }, 2,
     "Output time TOUT is equal to starting time T (=0.000000e+00).\nThis is not allowed for "
     "the used integrator. Other integrators\nmay support T=TOUT on the first call.\n"},
    {"HMAX 0",
     [](DasslCall& c) {
         c.info[6] = 1;
         c.rset[1] = 0.0;
     },
     2, "Maximum step size HMAX (=0.000000e+00) < 0.0.\n"},
    {"RTOL < 0", [](DasslCall& c) { c.rtol[1] = -1e-6; }, 2,
     "Some element of relative tolerance vector RTOL is < 0.\n"},
    {"ATOL < 0", [](DasslCall& c) { c.atol[2] = -1e-6; }, 2,
     "Some element of absolute tolerance vector ATOL is < 0.\n"},
    {"all tolerances 0",
     [](DasslCall& c) {
         for (double& v : c.rtol) v = 0.0;
         for (double& v : c.atol) v = 0.0;
     },
     2,
     "All elements of relative and absolute tolerance vectors\nRTOL and ATOL are zero.\n"},
    {"weight 0",
     [](DasslCall& c) {
         for (double& v : c.atol) v = 0.0;
     },
     2, "Some element of error weight vector WT is <= 0.0\n"},
    {"H0 away from TOUT",
     [](DasslCall& c) {
         c.info[7] = 1;
         c.rset[2] = -0.1;
     },
     2, "Next output time TOUT (=1.000000e+00) before last\noutput time T (=0.000000e+00).\n"},
    {"H0 = 0", [](DasslCall& c) { c.info[7] = 1; }, 2,
     "INFO(8)=1 and required initial stepsize H0=0.0\n"},
    {"TSTOP before T",
     [](DasslCall& c) {
         c.info[3] = 1;
         c.rset[0] = -1.0;
     },
     2, "INFO(4)=1 and TSTOP (=-1.000000e+00) before actual\ntime instant T (=0.000000e+00).\n"},
    {"TSTOP before TOUT",
     [](DasslCall& c) {
         c.info[3] = 1;
         c.rset[0] = 0.5;
     },
     2, "INFO(4) = 1 and TSTOP (=5.000000e-01) before TOUT (=1.000000e+00).\n"},
    {"band ML",
     [](DasslCall& c) {
         c.info[5] = 1;
         c.iset[0] = 3;
     },
     2,
     "Lower band width ML (=3) of Jacobian out of range\n(either < 0 or > number of equations "
     "NEQ).\n"},
    {"band MU",
     [](DasslCall& c) {
         c.info[5] = 1;
         c.iset[1] = -1;
     },
     2,
     "Upper band width MU (=-1) of Jacobian out of range\n(either < 0 or > number of equations "
     "NEQ).\n"},
};

class DasslInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(DasslInput, RefusedWithItsMessage)
{
    const InputCase& c = GetParam();
    Session s;
    s.use(problem("robertson"));
    DasslCall call(problem("robertson"), 1e-6, false);
    call.tout = 1.0;
    c.arrange(call);
    const double tout = call.tout;
    EXPECT_EQ(1, call.plain(tout)) << c.what;
    EXPECT_EQ(-1, call.info[0]);
    ASSERT_EQ(1u, s.messages.size()) << s.allMessages();
    EXPECT_EQ(c.severity, s.messages[0].severity);
    EXPECT_EQ(c.text, s.messages[0].text);
    EXPECT_EQ(0, s.resCalls);
}

INSTANTIATE_TEST_SUITE_P(Cases, DasslInput, ::testing::ValuesIn(kInputCases));

TEST(DasslInput, LengthsAtTheirBounds)
{
    // NEQ 3, dense, order 5: 9 + 9*3 + 40 = 76 doubles and 23 ints suffice.
    Session s;
    s.use(problem("robertson"));
    DasslCall exact(problem("robertson"), 1e-6, false, 76, 23);
    EXPECT_EQ(0, exact.plain(1.0)) << s.allMessages();
    EXPECT_EQ(3, exact.idid);
    // With crossing functions the base is 50 and each function takes three.
    s.use(problem("oscillator"));
    DasslCall roots(problem("oscillator"), 1e-6, true, 4 + 9 * 2 + 50 + 3, 22);
    EXPECT_EQ(0, roots.roots(1.0)) << s.allMessages();
    DasslCall shortRoots(problem("oscillator"), 1e-6, true, 4 + 9 * 2 + 50 + 2, 22);
    EXPECT_EQ(1, shortRoots.roots(1.0));
    EXPECT_TRUE(s.hasMessage(
        2, "Length needed for double precision work array DUM is 75,\nexceeds actual length = "
           "74.\n"));
}

TEST(DasslInput, TooCloseUsesTheUnitRoundoffOfTheTable)
{
    // HMIN = 4 * 1e-14 * max(|T|, |TOUT|): 4e-14 apart is too close, 5e-14 is not
    // (with the machine epsilon both would pass).
    for (const auto& [gap, refused] : {std::pair{4e-14, true}, std::pair{5e-14, false}}) {
        Session s;
        s.use(problem("linear_root"));
        DasslCall c(problem("linear_root"), 1e-6, false);
        c.t = 1.0 - 1e-3;
        c.y[0] = 1e-3;
        const double t0 = 1.0;
        c.t = t0;
        const int ret = c.plain(t0 + gap * t0);
        EXPECT_EQ(refused ? 1 : 0, ret) << gap << s.allMessages();
        if (refused) {
            EXPECT_TRUE(s.messages.size() == 1 &&
                        s.messages[0].text.rfind("Next output point TOUT", 0) == 0);
        }
    }
}

TEST(DasslInput, SecondCallRules)
{
    Session s;
    s.use(problem("oscillator"));
    DasslCall c(problem("oscillator"), 1e-6, false);
    ASSERT_EQ(0, c.plain(1.0));
    ASSERT_EQ(3, c.idid);
    EXPECT_EQ(1, c.plain(c.t));  // TOUT = T on a continuation: 18, not 25
    ASSERT_EQ(1u, s.messages.size());
    EXPECT_EQ(0u, s.messages[0].text.rfind("Output time TOUT is equal to starting time", 0));
    EXPECT_EQ(-1, c.info[0]);
    EXPECT_EQ(1, c.plain(2.0));  // a call after a failure is refused
    EXPECT_EQ(0u, s.messages[1].text.rfind("INFO(1) = -1. May have", 0));
    EXPECT_EQ(-1, c.info[0]);
    // a continuation with TOUT behind T
    DasslCall d(problem("oscillator"), 1e-6, false);
    ASSERT_EQ(0, d.plain(1.0));
    EXPECT_EQ(1, d.plain(0.5));
    EXPECT_EQ("Next output time TOUT (=5.000000e-01) before last\noutput time T "
              "(=1.000000e+00).\n",
              s.messages.back().text);
    // JCROSS outside -1..1, on a first and on a continuation call
    DasslCall r(problem("oscillator"), 1e-6, true);
    r.jcross[0] = 2;
    EXPECT_EQ(1, r.roots(1.0));
    EXPECT_EQ("Some element of crossing type vector JCROSS is not -1, 0 or 1\n(JCROSS(1) = "
              "2.000000e+00).\n",
              s.messages.back().text);
    DasslCall r2(problem("oscillator"), 1e-6, true);
    ASSERT_EQ(0, r2.roots(1.0));
    r2.jcross[0] = -2;
    EXPECT_EQ(1, r2.roots(2.0));
    EXPECT_EQ(0u, s.messages.back().text.rfind("Some element of crossing type vector", 0));
    DasslCall negative(problem("oscillator"), 1e-6, true);
    negative.ng = -1;
    EXPECT_EQ(1, negative.roots(1.0));
    EXPECT_EQ("Number of root equations NG (=-1) < 0.\n", s.messages.back().text);
}

TEST(DasslReturns, TstopReachedExactly)
{
    // The last step is cut to end on TSTOP; whether it lands a hair before it
    // (IDID 2) or on it (IDID 3 at TOUT = TSTOP), T is TSTOP exactly.
    Session s;
    s.use(problem("oscillator"));
    DasslCall c(problem("oscillator"), 1e-8, false);
    c.info[3] = 1;
    c.rset[0] = 1.0;
    ASSERT_EQ(0, c.plain(1.0));
    EXPECT_TRUE(c.idid == 2 || c.idid == 3) << c.idid;
    EXPECT_EQ(1.0, c.t);
    EXPECT_EQ(1.0, c.rset[6]);
    EXPECT_NEAR(std::sin(1.0), c.y[0], 1e-6);
    // the next call continues from TSTOP when the kernel moves it
    c.rset[0] = 2.0;
    ASSERT_EQ(0, c.plain(2.0));
    EXPECT_TRUE(c.idid == 2 || c.idid == 3);
    EXPECT_EQ(2.0, c.t);
}

TEST(DasslReturns, IntermediateOutputAndInterpolationWithoutStepping)
{
    Session s;
    s.use(problem("oscillator"));
    DasslCall c(problem("oscillator"), 1e-8, false);
    c.info[2] = 1;  // return after every step
    ASSERT_EQ(0, c.plain(5.0));
    EXPECT_EQ(1, c.idid);
    EXPECT_LT(c.t, 5.0);
    // TOUT behind the internal time: answered by interpolation, no new step
    DasslCall d(problem("oscillator"), 1e-8, false);
    ASSERT_EQ(0, d.plain(1.0));
    const double tn = d.rset[6];
    ASSERT_GT(tn, 1.0);
    const int steps = d.iset[10];
    const double between = 0.5 * (1.0 + tn);
    d.info[17] = 1;  // and the step-event check is still made
    s.stepChecks = 0;
    ASSERT_EQ(0, d.plain(between));
    EXPECT_EQ(3, d.idid);
    EXPECT_EQ(between, d.t);
    EXPECT_EQ(steps, d.iset[10]);
    EXPECT_EQ(1, s.stepChecks);
    EXPECT_NEAR(std::sin(between), d.y[0], 1e-6);
}

TEST(DasslReturns, StepLimitThenContinuation)
{
    Session s;
    s.use(problem("oscillator"));
    DasslCall c(problem("oscillator"), 1e-10, false);
    c.info[6] = 1;  // HMAX keeps the steps small
    c.rset[1] = 1e-3;
    ASSERT_EQ(0, c.plain(0.8));
    EXPECT_EQ(-1, c.idid);
    EXPECT_EQ(-1, c.info[0]);
    EXPECT_EQ(500, c.iset[10]);
    EXPECT_EQ(c.rset[6], c.t);
    c.info[0] = 1;
    ASSERT_EQ(0, c.plain(0.8));
    EXPECT_EQ(3, c.idid);
    EXPECT_EQ(0.8, c.t);
    EXPECT_GT(c.iset[10], 500);
    EXPECT_LE(c.iset[10], 1000);
}

TEST(DasslReturns, AccuracyGuardScalesTolerances)
{
    Session s;
    s.use(problem("oscillator"));
    DasslCall c(problem("oscillator"), 1e-15, false);
    ASSERT_EQ(0, c.plain(1.0));
    EXPECT_EQ(-2, c.idid);
    EXPECT_EQ(-1, c.info[0]);
    EXPECT_GT(c.rtol[0], 1e-15);
    EXPECT_EQ(c.rtol[0], c.atol[1]);
    const double scaled = c.rtol[0];
    // no step was taken: the continuation starts again with the larger
    // tolerances, which grow further as the solution does
    EXPECT_EQ(0, c.iset[10]);
    c.info[0] = 1;
    const Outcome r = drive(c, false, 1.0, [](DasslCall&) {});
    ASSERT_TRUE(r.ok);
    EXPECT_GE(c.rtol[0], scaled);
    EXPECT_NEAR(std::sin(1.0), r.y[0], 1e-9);
}

TEST(DasslReturns, StepEventsInsideAndAtTout)
{
    Session s;
    s.use(problem("oscillator"));
    DasslCall c(problem("oscillator"), 1e-8, false);
    c.info[17] = 1;
    s.stepEventAt = 0.3;
    ASSERT_EQ(0, c.plain(2.0));
    EXPECT_EQ(5, c.idid);
    EXPECT_GE(c.t, 0.3);
    EXPECT_LT(c.t, 2.0);
    EXPECT_EQ(c.rset[6], c.t);  // at an accepted step
    EXPECT_NEAR(std::sin(c.t), c.y[0], 1e-6);
    // an event found by the check at the return point keeps T = TOUT
    DasslCall d(problem("oscillator"), 1e-8, false);
    d.info[17] = 1;
    ASSERT_EQ(0, d.plain(0.01));
    ASSERT_EQ(3, d.idid);
    s.stepEventAt = 0.0;
    d.info[2] = 0;
    const int checks = s.stepChecks;
    ASSERT_EQ(0, d.plain(d.rset[6] - 1e-9 > 0.02 ? 0.02 : d.rset[6]));
    EXPECT_EQ(5, d.idid);
    EXPECT_EQ(checks + 1, s.stepChecks);
    // without INFO(18) the model is never asked
    DasslCall e(problem("oscillator"), 1e-8, false);
    s.stepChecks = 0;
    s.stepEventAt = 0.0;
    ASSERT_EQ(0, e.plain(2.0));
    EXPECT_EQ(3, e.idid);
    EXPECT_EQ(0, s.stepChecks);
}

TEST(DasslReturns, StatisticsAndStepRangeOfTheCall)
{
    Session s;
    s.use(problem("oscillator"));
    DasslCall c(problem("oscillator"), 1e-8, false);
    ASSERT_EQ(0, c.plain(3.0));
    EXPECT_EQ(c.idum[10], c.iset[10]);   // NST
    EXPECT_EQ(c.idum[11], c.iset[6]);    // NRE
    // the difference quotients of the matrix are not counted as evaluations
    EXPECT_EQ(s.resCalls, c.iset[6] + 2 * c.iset[8]);
    EXPECT_GT(c.iset[8], 0);             // Jacobians
    EXPECT_EQ(c.idum[7], c.iset[4]);     // KOLD
    EXPECT_GT(c.rset[9], 0.0);
    EXPECT_LE(c.rset[8], c.rset[9]);
    EXPECT_LE(c.rset[8], c.rset[3]);
    EXPECT_GE(c.rset[9], c.rset[3]);
    EXPECT_GE(c.rset[6], 3.0);
}

TEST(DasslFailures, CallbackFailureEndsTheCallWithoutStatistics)
{
    for (int withRoots = 0; withRoots <= 1; ++withRoots) {
        Session s;
        s.use(problem("oscillator"));
        s.failure = Failure::Value1;
        s.failAt = 5;
        DasslCall c(problem("oscillator"), 1e-8, withRoots != 0);
        EXPECT_EQ(1, c.call(withRoots != 0, 3.0));
        EXPECT_EQ(-1, c.info[0]);
        EXPECT_EQ(0, c.iset[10]);
        EXPECT_EQ(0, s.iuser[3]);  // evaluation purpose back to simulation
    }
}

TEST(DasslFailures, PersistentIres1EndsWithMinus10)
{
    Session s;
    s.use(problem("oscillator"));
    DasslCall c(problem("oscillator"), 1e-8, false);
    ASSERT_EQ(0, c.plain(0.5));
    const double t = c.t;
    const double tn = c.rset[6];
    s.failure = Failure::Ires1;
    s.failAt = s.resCalls + 1;
    s.failTimes = 1000000;
    ASSERT_EQ(0, c.plain(5.0));
    EXPECT_EQ(-10, c.idid);
    EXPECT_EQ(-1, c.info[0]);
    EXPECT_EQ(tn, c.t);  // the internal time, with the solution there
    EXPECT_NEAR(std::sin(c.t), c.y[0], 1e-6);
    EXPECT_GT(c.iset[13], 0);
    EXPECT_EQ(0, s.iuser[3]);
    (void)t;
}

TEST(DasslFailures, Ires2EndsWithMinus11)
{
    Session s;
    s.use(problem("oscillator"));
    s.failure = Failure::Ires2;
    s.failAt = 3;
    DasslCall c(problem("oscillator"), 1e-8, false);
    c.info[4] = 1;  // analytic matrix: call 3 is a corrector iteration
    ASSERT_EQ(0, c.plain(1.0));
    EXPECT_EQ(-11, c.idid);
    EXPECT_EQ(c.rset[6], c.t);
}

TEST(DasslAccuracy, ProblemsWithExactSolutions)
{
    struct Case {
        const char* problem;
        double tol;
        double bound;
    };
    for (const Case& k : {Case{"oscillator", 1e-8, 1e-5}, Case{"dae_cos", 1e-8, 1e-5},
                          Case{"linear_root", 1e-8, 1e-10}}) {
        for (int withRoots = 0; withRoots <= 1; ++withRoots) {
            Session s;
            const Problem& p = problem(k.problem);
            s.use(p);
            Outcome r = integrate(8, p, k.tol, withRoots != 0 && p.ng > 0);
            ASSERT_TRUE(r.ok) << k.problem << " idid " << r.lastIdid << s.allMessages();
            std::vector<double> exact(p.neq);
            p.exact(r.t, exact.data());
            for (int i = 0; i < p.neq; ++i)
                EXPECT_NEAR(exact[i], r.y[i], k.bound) << k.problem << " " << i;
        }
    }
}

TEST(DasslAccuracy, RobertsonAsOdeAndAsDae)
{
    // the two forms of one system agree, and conserve the total
    Outcome ode, dae;
    {
        Session s;
        s.use(problem("robertson"));
        ode = integrate(8, problem("robertson"), 1e-8, false);
    }
    {
        Session s;
        s.use(problem("robertson_dae"));
        dae = integrate(8, problem("robertson_dae"), 1e-8, false);
    }
    ASSERT_TRUE(ode.ok);
    ASSERT_TRUE(dae.ok);
    EXPECT_NEAR(0.7158, ode.y[0], 1e-4);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ode.y[i], dae.y[i], 1e-5 * (i == 1 ? 1e-4 : 1.0));
    EXPECT_NEAR(1.0, dae.y[0] + dae.y[1] + dae.y[2], 1e-12);
}

TEST(DasslAccuracy, StorePreviousOutputBeforeEveryStep)
{
    Session s;
    s.use(problem("oscillator"));
    s.block.embedded = 1;
    s.outputCount = 1;
    s.outputs[0] = 42.0;
    DasslCall c(problem("oscillator"), 1e-6, false);
    c.info[2] = 1;
    ASSERT_EQ(0, c.plain(1.0));
    ASSERT_EQ(1, c.idid);
    EXPECT_EQ(0.0, s.prevOutputTime);  // the step started at 0
    EXPECT_EQ(42.0, s.prevOutputs[0]);
    const double tn = c.t;
    ASSERT_EQ(0, c.plain(1.0));
    EXPECT_EQ(tn, s.prevOutputTime);
    // neither without outputs nor for an instance that is not quiet
    Session q;
    q.use(problem("oscillator"));
    q.outputCount = 1;
    q.prevOutputTime = -7.0;
    DasslCall d(problem("oscillator"), 1e-6, false);
    ASSERT_EQ(0, d.plain(1.0));
    EXPECT_EQ(-7.0, q.prevOutputTime);
}

}  // namespace

namespace {

using namespace rpdtest;

TEST(DasslStart, ConsistentInitialDerivative)
{
    // INFO(11): the derivatives are computed from the residual before the
    // first step; a wrong guess does not spoil the solution
    Session s;
    const Problem& p = *findProblem("dae_cos");
    s.use(p);
    DasslCall c(p, 1e-8, false);
    c.yp = {0.0, 0.0};
    c.info[10] = 1;
    ASSERT_EQ(0, c.plain(1.0)) << s.allMessages();
    EXPECT_EQ(3, c.idid);
    EXPECT_NEAR(std::sin(1.0), c.y[0], 1e-5);
    EXPECT_NEAR(std::cos(1.0), c.y[1], 1e-5);
    EXPECT_EQ(0, s.iuser[3]);
    // with crossing functions the same, and the search runs on the result
    Session q;
    Problem r = p;
    r.ng = 1;
    r.crossing = [](double, const double* y, double* g) { g[0] = y[0] - 0.5; };
    q.use(r);
    DasslCall d(r, 1e-8, true);
    d.yp = {0.0, 0.0};
    d.info[10] = 1;
    ASSERT_EQ(0, d.roots(2.0)) << q.allMessages();
    EXPECT_EQ(4, d.idid);
    EXPECT_NEAR(std::asin(0.5), d.t, 1e-7);
}

}  // namespace

namespace {

using namespace rpdtest;

TEST(DasslInput, ContinuationWithGrownSystemIsRefused)
{
    // The arrays were laid out for NEQ 2 on the first call; a continuation
    // with NEQ 3 would reach past them.
    Session s;
    const Problem& p = *findProblem("oscillator");
    s.use(p);
    DasslCall c(p, 1e-6, false);
    ASSERT_EQ(0, c.plain(1.0));
    c.neq = 3;
    c.y.push_back(0.0);
    c.yp.push_back(0.0);
    c.rtol.push_back(1e-6);
    c.atol.push_back(1e-6);
    EXPECT_EQ(1, c.plain(2.0));
    EXPECT_EQ("Length needed for double precision work array DUM is 76,\nexceeds actual length = "
              "62.\n",
              s.messages.back().text);
    EXPECT_EQ(-1, c.info[0]);
}

}  // namespace
