// Fixed-step methods 11 to 14: the grid, time and step events, the crossing
// check by sign, the input checks, the orders, and the mended returns.
#include <cmath>
#include <gtest/gtest.h>

#include "harness.h"
#include "kxres.h"

namespace {

using namespace rpdtest;

struct FixedCall {
    int neq;
    double t = 0.0;
    std::vector<double> y;
    int info[25] = {};
    double rset[15] = {};
    int iset[16] = {};
    int idid = 0;
    int ldum;
    std::vector<double> dum;
    double rpar = 0.0;
    int ipar = 0;
    int ng = 0;
    std::vector<double> gcur, gold;
    int ngeval = 0;
    double tgrid = 0.0;
    FixedCall(const Problem& p, int order, double h, int ldumOverride = 0)
        : neq(p.neq), t(p.t0), y(p.y0), ldum(ldumOverride ? ldumOverride : p.neq * (2 * order - 1)),
          dum(ldum), gcur(1), gold(1)
    {
        info[6] = 1;
        info[8] = 1;
        rset[1] = h;
        iset[2] = order;
    }
    int call(double tout)
    {
        return rpdof1_(rpdtestF, &neq, &t, y.data(), &tout, info, rset, iset, &idid, dum.data(),
                       &ldum, &rpar, &ipar, gcur.data(), gold.data(), &ng, &ngeval, &tgrid);
    }
};

const Problem& problem(const char* name) { return *findProblem(name); }

TEST(FixedStep, GridPointBeyondTout)
{
    Session s;
    s.use(problem("linear_root"));
    FixedCall c(problem("linear_root"), 4, 0.1);
    ASSERT_EQ(0, c.call(0.25));
    EXPECT_EQ(2, c.idid);
    EXPECT_NEAR(0.3, c.t, 1e-15);
    EXPECT_EQ(3, c.info[20]);
    EXPECT_EQ(3, c.iset[10]);
    EXPECT_EQ(12, c.iset[6]);
    EXPECT_EQ(1, c.info[0]);
    EXPECT_NEAR(0.1, c.rset[3], 1e-15);
    EXPECT_NEAR(0.7, c.y[0], 1e-14);
}

TEST(FixedStep, TimeEventJustAfterAGridPoint)
{
    Session s;
    s.use(problem("linear_root"));
    s.duser[2] = 0.2 + 1e-12;
    FixedCall c(problem("linear_root"), 1, 0.1);
    ASSERT_EQ(0, c.call(1.0));
    EXPECT_EQ(2, c.idid);
    EXPECT_EQ(0.2 + 1e-12, c.t);
    EXPECT_EQ(2, c.iset[10]);
}

TEST(FixedStep, CrossingToZeroFires)
{
    Session s;
    Problem p = problem("linear_root");
    p.crossing = [](double t, const double*, double* g) { g[0] = t - 0.1; };  // -0.1 -> 0 at 0.1
    s.use(p);
    FixedCall c(p, 2, 0.1);
    c.ng = 1;
    c.gold[0] = -0.1;
    ASSERT_EQ(0, c.call(1.0));
    EXPECT_EQ(4, c.idid);
    EXPECT_NEAR(0.1, c.t, 1e-15);
    EXPECT_EQ(0.0, c.gcur[0]);
    EXPECT_EQ(1, c.ngeval);
}

// A function that starts the call exactly on zero has not crossed by
// leaving it (else every step would end with IDID 4); its first non-zero
// value is the sign it is compared with from then on, so a later change of
// sign in the same call is found, not lost for the whole call.
TEST(FixedStep, FunctionStartingOnZeroComparedWithItsFirstSign)
{
    struct Case {
        const char* what;
        void (*g)(double t, const double* y, double* g);
        double tout;
        int idid;
        double t;
    };
    const Case cases[] = {
        {"leaves zero for good", [](double t, const double*, double* g) { g[0] = t; }, 0.5, 2, 0.5},
        {"back on zero at 0.5", [](double t, const double*, double* g) { g[0] = t * (t - 0.5); },
         1.0, 4, 0.5},
        {"through zero after 0.5", [](double t, const double*, double* g) { g[0] = t * (t - 0.55); },
         1.0, 4, 0.6},
        {"zero throughout", [](double, const double*, double* g) { g[0] = 0.0; }, 1.0, 2, 1.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Session s;
        Problem p = problem("linear_root");
        p.crossing = k.g;
        s.use(p);
        FixedCall c(p, 1, 0.1);
        c.ng = 1;
        c.gold[0] = 0.0;
        ASSERT_EQ(0, c.call(k.tout));
        EXPECT_EQ(k.idid, c.idid);
        EXPECT_NEAR(k.t, c.t, 1e-15);
    }
}

TEST(FixedStep, FirstCallAtTout)
{
    // Mended: IDID 2, not whatever the previous call left there.
    Session s;
    s.use(problem("linear_root"));
    FixedCall c(problem("linear_root"), 4, 0.1);
    c.idid = 4;
    ASSERT_EQ(0, c.call(0.0));
    EXPECT_EQ(2, c.idid);
    EXPECT_EQ(1, c.info[0]);
    EXPECT_EQ(0, s.fCalls);
    EXPECT_EQ(0.0, c.t);
}

struct FixedInputCase {
    const char* what;
    void (*arrange)(FixedCall&);
    const char* text;
};

const FixedInputCase kFixedInput[] = {
    {"LDUM 6 NEQ at order 4", [](FixedCall& c) { c.ldum = 6; },
     "Length needed for double precision work array DUM is 7,\nexceeds actual length = 6.\n"},
    {"INFO(18) = 2", [](FixedCall& c) { c.info[17] = 2; },
     "Some element of INFO vector is not zero or one.\n"},
    {"NEQ 0", [](FixedCall& c) { c.neq = 0; }, "Number of equations NEQ (=0) <= 0.\n"},
    {"order 0", [](FixedCall& c) { c.iset[2] = 0; }, "Maximum order MAXORD (=0) out of range.\n"},
    {"INFO(1) = -1", [](FixedCall& c) { c.info[0] = -1; },
     "INFO(1) = -1. May have one of the following reasons:\n- Wrong initialization of "
     "INFO(1)\n- The last call of the integrator terminated with negative IDID\n  and no "
     "appropriate action was taken (or action was taken and\n  INFO(1) was not reset to 0 or "
     "1)\n- An error occured on the last call of the integrator and the\n  integrator was "
     "called again with INFO(1)=-1.\n"},
    {"order 5 found on a continuation",
     [](FixedCall& c) {
         c.info[0] = 1;
         c.iset[4] = 5;
     },
     "Maximum order MAXORD (=5) out of range.\n"},
};

TEST(FixedStep, InputChecks)
{
    for (const FixedInputCase& k : kFixedInput) {
        Session s;
        s.use(problem("linear_root"));
        FixedCall c(problem("linear_root"), 4, 0.1);
        k.arrange(c);
        const double t = c.t;
        EXPECT_EQ(1, c.call(1.0)) << k.what;
        EXPECT_EQ(-1, c.info[0]);
        EXPECT_EQ(t, c.t);
        ASSERT_EQ(1u, s.messages.size()) << k.what;
        EXPECT_EQ(k.text, s.messages[0].text) << k.what;
        EXPECT_EQ(2, s.messages[0].severity);
    }
}

TEST(FixedStep, EulerStepScale)
{
    Session s;
    s.use(problem("linear_root"));
    s.iuser[0] = 2;    // crossing-prediction mode 2
    s.duser[1] = 0.5;  // step scale factor
    FixedCall c(problem("linear_root"), 1, 0.1);
    ASSERT_EQ(0, c.call(0.1));
    EXPECT_NEAR(0.1, c.t, 1e-15);
    EXPECT_NEAR(1.0 - 0.05, c.y[0], 1e-15);
}

TEST(FixedStep, OrdersByHalving)
{
    // halving the step divides the global error by about 2^p
    const Problem& p = problem("oscillator");
    for (int order = 1; order <= 4; ++order) {
        double errors[2];
        for (int k = 0; k < 2; ++k) {
            Session s;
            s.use(p);
            Outcome r = integrate(10 + order, p, 0.0, false, 0.01 / (1 << k), 2.0);
            ASSERT_TRUE(r.ok);
            errors[k] = std::fabs(r.y[0] - std::sin(r.t));
        }
        const double observed = std::log2(errors[0] / errors[1]);
        EXPECT_NEAR(order, observed, 0.15) << order;
    }
}

TEST(FixedStep, FailedStageKeepsTimeAndStateTogether)
{
    // Mended: T is the time of Y (the start of the failed step).
    Session s;
    s.use(problem("oscillator"));
    FixedCall c(problem("oscillator"), 4, 0.1);
    s.failure = Failure::Value1;
    s.failAt = 6;  // second stage of the second step
    EXPECT_EQ(1, c.call(1.0));
    EXPECT_EQ(-1, c.info[0]);
    EXPECT_NEAR(0.1, c.t, 1e-15);
    EXPECT_NEAR(std::sin(0.1), c.y[0], 1e-6);
}

TEST(FixedStep, StepEventEndsTheCall)
{
    Session s;
    s.use(problem("oscillator"));
    FixedCall c(problem("oscillator"), 4, 0.1);
    c.info[17] = 1;
    s.stepEventAt = 0.25;
    ASSERT_EQ(0, c.call(1.0));
    EXPECT_EQ(5, c.idid);
    EXPECT_NEAR(0.3, c.t, 1e-15);
    EXPECT_EQ(1, s.block.integrators.fixedStepEventCall);
}

TEST(FixedStep, PreviousOutputBeforeTheLastStep)
{
    Session s;
    s.use(problem("oscillator"));
    s.block.embedded = 1;
    s.outputCount = 1;
    FixedCall c(problem("oscillator"), 1, 0.1);
    ASSERT_EQ(0, c.call(0.3));
    // Euler without step-event call: the outputs stem from the stage at t0 - h
    EXPECT_NEAR(0.2 - 0.1, s.prevOutputTime, 1e-15);
    FixedCall d(problem("oscillator"), 4, 0.1);
    ASSERT_EQ(0, d.call(0.3));
    EXPECT_NEAR(0.2, s.prevOutputTime, 1e-15);
}

TEST(FixedStep, CrossingsOfTheProblemSet)
{
    const Problem& p = problem("linear_root");
    Session s;
    s.use(p);
    Outcome r = integrate(14, p, 0.0, true, 0.01);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(1u, r.rootTimes.size());
    // the first grid point at which the sign has changed (or the value is zero)
    EXPECT_NEAR(0.5, r.rootTimes[0], 0.0100001);
}

}  // namespace

namespace {

using namespace rpdtest;

// The bifurcation warnings see the crossing values of every step: scales are
// set up on the first check and updated after each; the fixed-step driver
// marks the functions that fired.
TEST(Bifurcation, FixedStepAndRootSearchFeedTheScales)
{
    for (int method : {14, 8}) {
        Session s;
        Problem p = *findProblem("linear_root");
        s.use(p);
        s.iuser[1] = kRpdBifurcationWarnings;
        DiagnosticsUtilities* d = initialize_crossing_scales();
        ASSERT_NE(nullptr, d);
        Outcome r = integrate(method, p, 1e-8, true, 0.01);
        ASSERT_TRUE(r.ok) << method;
        ASSERT_EQ(1u, r.rootTimes.size());
        ASSERT_NE(nullptr, d->scales) << method;
        EXPECT_GT(d->scaleSamples, 1) << method;
        if (method == 14) {
            EXPECT_NE(nullptr, d->firedMarks);  // cleared again after the event
        }
        DeallocateDiagnosticsUtil(d);
        s.block.diagnostics = nullptr;
    }
}

}  // namespace
