// Methods 5 and 6, the explicit Runge-Kutta pairs: their tableaux and orders,
// the task-code and IDID protocol of the shared driver and controller, the
// work-array checks, accuracy on periodic problems, and the per-instance
// controller state.
#include <cmath>
#include <gtest/gtest.h>

#include "dopri.h"
#include "driver_checks.h"

namespace {

using namespace rpdtest;

const Problem& problem(const char* name) { return *findProblem(name); }

// y' = -2 t y^2 from 1: y = 1 / (1 + t^2).
void ratRhs(double t, const double* y, double* d) { d[0] = -2.0 * t * y[0] * y[0]; }
const Problem kRational = {"rational", 1, false, 0.0, 1.0, {1.0}, {0.0}, ratRhs, nullptr,
                           nullptr, 0, nullptr, nullptr, {}};

// y' = 0 from 0: every error weight is zero without an absolute tolerance.
void zeroRhs(double, const double*, double* d) { d[0] = 0.0; }
const Problem kZero = {"zero", 1, false, 0.0, 1.0, {0.0}, {0.0}, zeroRhs, nullptr, nullptr, 0,
                       nullptr, nullptr, {}};

// ---- tableaux --------------------------------------------------------------

TEST(RungeKuttaPairs, RowSumsAreTheNodesAndWeightsSumToOne)
{
    for (const RungeKuttaPair* p : {&rpdDormandPrince54, &rpdDormandPrince87}) {
        double sb = 0.0, sbh = 0.0;
        for (int i = 0; i < p->stages; ++i) {
            double row = 0.0;
            for (int j = 0; j < p->stages; ++j) {
                row += p->a[i * p->stages + j];
                if (j >= i) {
                    EXPECT_EQ(0.0, p->a[i * p->stages + j]) << i << "," << j;
                }
            }
            EXPECT_NEAR(p->c[i], row, 2e-15) << "stage " << i + 1;
            sb += p->b[i];
            sbh += p->bhat[i];
        }
        EXPECT_NEAR(1.0, sb, 2e-15);
        EXPECT_NEAR(1.0, sbh, 2e-15);
    }
    // DOPRI5's last stage is F at the new point: its row is the weights
    const RungeKuttaPair& dp = rpdDormandPrince54;
    for (int j = 0; j < 7; ++j) EXPECT_EQ(dp.b[j], dp.a[6 * 7 + j]) << j;
}

TEST(RungeKuttaPairs, EightSevenNodesAndTheZerosTheFoldingRelieson)
{
    const RungeKuttaPair& p = rpdDormandPrince87;
    const double listed[13] = {0.0,     1.0 / 18,           1.0 / 12, 1.0 / 8,
                               5.0 / 16, 3.0 / 8,           59.0 / 400, 93.0 / 200,
                               0.5648654513822595, 13.0 / 20, 0.9246562776405044, 1.0, 1.0};
    for (int i = 0; i < 13; ++i) EXPECT_NEAR(listed[i], p.c[i], 1e-16) << i + 1;
    auto a = [&](int i, int j) { return p.a[(i - 1) * 13 + (j - 1)]; };
    // the stage routine never reads these: stages 2 and 3 feed only the next
    // two, and stage 12 none
    for (int i = 4; i <= 13; ++i) EXPECT_EQ(0.0, a(i, 2)) << i;
    for (int i = 6; i <= 13; ++i) EXPECT_EQ(0.0, a(i, 3)) << i;
    EXPECT_EQ(0.0, a(4, 2));
    EXPECT_EQ(0.0, a(6, 2));
    EXPECT_EQ(0.0, a(13, 12));
    for (int j = 2; j <= 5; ++j) {
        EXPECT_EQ(0.0, p.b[j - 1]);
        EXPECT_EQ(0.0, p.bhat[j - 1]);
    }
    EXPECT_EQ(0.0, p.bhat[12]);
}

// Global errors at fixed steps H and H/2 of the propagated and the embedded
// solution of y' = -2 t y^2 over [0, 1].
void orders(int (*stage)(int*, RpdRhs, int*, double*, double*, double*, double*, double*,
                         double*, int*),
            int vectors, int solution, bool eightSeven, double hs, double* p, double* pe)
{
    Session s;
    s.use(kRational);
    double errs[2][2];
    for (int pass = 0; pass < 2; ++pass) {
        const int steps = static_cast<int>(std::lround(1.0 / hs)) << pass;
        for (int embedded = 0; embedded < 2; ++embedded) {
            double y = 1.0, t = 0.0, h = 1.0 / steps, yp = 0.0, rpar = 0.0;
            int n = 1, ipar = 0, ci[3] = {0, 0, 0};
            std::vector<double> v(vectors);
            for (int k = 0; k < steps; ++k) {
                ratRhs(t, &y, &yp);
                ASSERT_EQ(0, stage(ci, rpdtestF, &n, &y, &t, &h, &yp, v.data(), &rpar, &ipar));
                // DOPRI5 leaves the error, DOPRI8 the seventh-order solution
                const double yn = v[solution];
                y = embedded ? (eightSeven ? v[4] : yn - h * v[3]) : yn;
                t = (k + 1) * h;
            }
            errs[pass][embedded] = std::fabs(y - 0.5);
        }
    }
    *p = std::log2(errs[0][0] / errs[1][0]);
    *pe = std::log2(errs[0][1] / errs[1][1]);
}

TEST(RungeKuttaPairs, FixedStepOrders)
{
    double p, pe;
    orders(rpdol3_, 5, 4, false, 1.0 / 32, &p, &pe);
    EXPECT_NEAR(5.0, p, 0.3);
    EXPECT_NEAR(4.0, pe, 0.3);
    orders(rpdom3_, 7, 3, true, 1.0 / 8, &p, &pe);
    EXPECT_NEAR(8.0, p, 0.4);
    EXPECT_NEAR(7.0, pe, 0.4);
}

TEST(RungeKuttaPairs, EvaluationsPerAttempt)
{
    for (int method : {5, 6}) {
        Session s;
        s.use(problem("oscillator"));
        OdeCall c(method, problem("oscillator"), 1e-6, 1e-6);
        ASSERT_EQ(0, c.call(1.0));
        EXPECT_EQ(2, c.idid);
        const int perStep = method == 5 ? 6 : 13;
        // one start evaluation, then per attempt; no rejections on this problem
        EXPECT_EQ(1 + perStep * c.iset[10], c.iset[6]) << method;
        EXPECT_EQ(s.fCalls, c.iset[6]);
    }
}

// ---- driver and controller protocol ----------------------------------------

class PairProtocol : public ::testing::TestWithParam<int> {
protected:
    int method() const { return GetParam(); }
    int vectors() const { return method() == 5 ? 5 : 7; }
};

TEST_P(PairProtocol, InputChecks)
{
    Session s;
    s.use(problem("oscillator"));
    const int n = 2;
    const int need = (vectors() + 1) * n + 4;
    const char* const notZeroOrOne = "Some element of INFO vector is not zero or one.\n";
    expectRefused(s, method(), {
        {"INFO(1) = -1", need, 6, [](OdeCall& c) { c.info[0] = -1; }, kInfoMinusOne},
        {"INFO(1) = 2", need, 6, [](OdeCall& c) { c.info[0] = 2; }, notZeroOrOne},
        {"INFO(3) = 2", need, 6, [](OdeCall& c) { c.info[2] = 2; }, notZeroOrOne},
        {"INFO(18) = -1", need, 6, [](OdeCall& c) { c.info[17] = -1; }, notZeroOrOne},
        {"NEQ = 0", need, 6, [](OdeCall& c) { c.neq = 0; }, "Number of equations NEQ (=0) <= 0.\n"},
        {"RTOL < 0", need, 6, [](OdeCall& c) { c.rtol.assign(c.rtol.size(), -1e-6); },
         "Some element of relative tolerance vector RTOL is < 0.\n"},
        {"ATOL < 0", need, 6, [](OdeCall& c) { c.atol.assign(c.atol.size(), -1e-6); },
         "Some element of absolute tolerance vector ATOL is < 0.\n"},
        {"LDUM one short", need - 1, 6, [](OdeCall&) {},
         "Length needed for double precision work array DUM is " + std::to_string(need) +
             ",\nexceeds actual length = " + std::to_string(need - 1) + ".\n"},
        {"LIDUM one short", need, 5, [](OdeCall&) {},
         "Length needed for integer work array IDUM is 6,\nexceeds actual length = 5.\n"},
    });
    // what the kernel allocates for any method of this family is enough
    OdeCall kernel(method(), problem("oscillator"), 1e-6, 1e-6, 12 * n + 3, 6);
    EXPECT_EQ(0, kernel.call(1.0)) << s.allMessages();
    EXPECT_EQ(2, kernel.idid);
}

TEST_P(PairProtocol, StartCases)
{
    Session s;
    s.use(problem("oscillator"));
    {
        // T = TOUT on a start: one evaluation, IDID 2, still a start next time
        OdeCall c(method(), problem("oscillator"), 1e-6, 1e-6);
        ASSERT_EQ(0, c.call(0.0));
        EXPECT_EQ(2, c.idid);
        EXPECT_EQ(0.0, c.t);
        EXPECT_EQ(0, c.info[0]);
        EXPECT_EQ(1, s.fCalls);
        EXPECT_EQ(1, c.iset[6]);
        ASSERT_EQ(0, c.call(1.0));
        EXPECT_EQ(2, c.idid);
        EXPECT_EQ(1, c.info[0]);
    }
    {
        // RTOL(1) below the floor: raised, -2, T unchanged; the next call starts
        OdeCall c(method(), problem("oscillator"), 1e-15, 1e-15);
        ASSERT_EQ(0, c.call(1.0));
        EXPECT_EQ(-2, c.idid);
        EXPECT_EQ(3e-14, c.rtol[0]);
        EXPECT_EQ(0.0, c.t);
        EXPECT_EQ(-1, c.info[0]);
        c.info[0] = 1;
        ASSERT_EQ(0, c.call(1.0));
        EXPECT_EQ(2, c.idid);
        EXPECT_EQ(1.0, c.t);
        EXPECT_NEAR(std::sin(1.0), c.y[0], 1e-12);
    }
    {
        // TOUT within the relative spacing of T: one Euler step, IDID 0
        Problem p = problem("oscillator");
        p.t0 = 1.0;
        OdeCall c(method(), p, 1e-6, 1e-6);
        const int before = s.fCalls;
        ASSERT_EQ(0, c.call(1.0 + 1e-14));
        EXPECT_EQ(0, c.idid);
        EXPECT_EQ(1.0 + 1e-14, c.t);
        EXPECT_EQ(2, s.fCalls - before);
        EXPECT_NEAR(1e-14, c.y[0], 1e-16);
    }
}

TEST_P(PairProtocol, ContinuationCases)
{
    Session s;
    s.use(problem("oscillator"));
    {
        // a continuation with T = TOUT is refused
        OdeCall c(method(), problem("oscillator"), 1e-6, 1e-6);
        ASSERT_EQ(0, c.call(1.0));
        EXPECT_EQ(1, c.call(1.0));
        EXPECT_TRUE(s.hasMessage(2,
                                 "Output time TOUT is equal to starting time T (=1.000000e+00)."
                                 "\nThis is not allowed on continuation calls.\n"));
        EXPECT_EQ(-1, c.info[0]);
    }
    {
        // a zero weight: -3 at the last accepted point, then refused while
        // ATOL(1) stays 0, continued once it is positive
        s.use(kZero);
        s.messages.clear();
        OdeCall c(method(), kZero, 1e-6, 0.0);
        ASSERT_EQ(0, c.call(1.0));
        EXPECT_EQ(-3, c.idid);
        EXPECT_EQ(0.0, c.t);
        c.info[0] = 1;
        EXPECT_EQ(1, c.call(1.0));
        EXPECT_TRUE(s.hasMessage(2, kInfoMinusOne));
        c.info[0] = 1;
        c.atol[0] = 1e-6;
        ASSERT_EQ(0, c.call(1.0)) << s.allMessages();
        EXPECT_EQ(2, c.idid);
        EXPECT_EQ(1.0, c.t);
    }
}

TEST_P(PairProtocol, StepLimitThenContinuation)
{
    Session s;
    s.use(problem("oscillator"));
    OdeCall c(method(), problem("oscillator"), 1e-12, 1e-12);
    ASSERT_EQ(0, c.call(2000.0));
    EXPECT_EQ(-1, c.idid);
    EXPECT_EQ(501, c.iset[10]);
    EXPECT_LT(c.t, 2000.0);
    double y[2];
    oscExact(c.t, y);
    EXPECT_NEAR(y[0], c.y[0], 1e-8);
    const int first = c.iset[6];
    c.info[0] = 1;
    ASSERT_EQ(0, c.call(2000.0));
    EXPECT_EQ(-1, c.idid);
    EXPECT_EQ(1002, c.iset[10]);
    // the evaluation count starts again with the continuation
    EXPECT_LT(c.iset[6], first + first / 2);
}

TEST_P(PairProtocol, ShortOutputIntervalsWarnOnce)
{
    Session s;
    s.use(problem("oscillator"));
    OdeCall c(method(), problem("oscillator"), 1e-4, 1e-4);
    int warnings = 0, firstAt = 0;
    for (int k = 1; k <= 160; ++k) {
        ASSERT_EQ(0, c.call(1e-3 * k));
        if (c.idid == -5) {
            ++warnings;
            if (!firstAt) firstAt = k;
            c.info[0] = 1;
            ASSERT_EQ(0, c.call(1e-3 * k));
        }
        ASSERT_EQ(2, c.idid) << k;
    }
    EXPECT_EQ(1, warnings);
    EXPECT_GE(firstAt, 100);
    EXPECT_LE(firstAt, 102);
    double y[2];
    oscExact(0.16, y);
    EXPECT_NEAR(y[0], c.y[0], 1e-6);
}

TEST_P(PairProtocol, LastStepsBeforeTout)
{
    // y' = -1 has no error: every step is accepted and the next one predicted
    Session s;
    s.use(problem("linear_root"));
    OdeCall c(method(), problem("linear_root"), 1e-6, 1e-6);
    c.info[2] = 1;  // one step per call
    for (int k = 0; k < 3; ++k) ASSERT_EQ(0, c.call(1e9));
    EXPECT_EQ(1, c.idid);
    // up to 1/0.9 of the predicted step: stretched to land on TOUT
    double h = c.rset[4];
    double t0 = c.t;
    int steps = c.iset[10];
    ASSERT_EQ(0, c.call(t0 + 1.1 * h));
    EXPECT_EQ(2, c.idid);
    EXPECT_EQ(t0 + 1.1 * h, c.t);
    EXPECT_DOUBLE_EQ(1.1 * h, c.rset[3]);
    EXPECT_EQ(steps + 1, c.iset[10]);
    // beyond that but within two steps: half of the remaining interval first
    h = c.rset[4];
    t0 = c.t;
    const double tout = t0 + 1.5 * h;
    ASSERT_EQ(0, c.call(tout));
    EXPECT_EQ(1, c.idid);
    EXPECT_DOUBLE_EQ(0.75 * h, c.rset[3]);
    EXPECT_DOUBLE_EQ(t0 + 0.75 * h, c.t);
    ASSERT_EQ(0, c.call(tout));
    EXPECT_EQ(2, c.idid);
    EXPECT_EQ(tout, c.t);
    EXPECT_NEAR(1.0 - tout, c.y[0], 1e-12 * tout);
}

TEST_P(PairProtocol, FailedModelEvaluationEndsTheCall)
{
    // at the start, inside the first attempt, and inside a later one
    for (int at : {1, 3, 40}) {
        Session s;
        s.use(problem("oscillator"));
        s.failure = Failure::Value1;
        s.failAt = at;
        OdeCall c(method(), problem("oscillator"), 1e-6, 1e-6);
        EXPECT_EQ(1, c.call(10.0)) << at;
        EXPECT_EQ(-1, c.info[0]) << at;
        EXPECT_TRUE(s.messages.empty()) << at;
        EXPECT_EQ(1, c.call(10.0));  // refused until restarted
    }
}

TEST_P(PairProtocol, ErrorFreeFirstStepAtTimeZero)
{
    // a first step without error must not leave the next step at 0
    Session s;
    s.use(problem("linear_root"));
    OdeCall c(method(), problem("linear_root"), 1e-6, 1e-6);
    ASSERT_EQ(0, c.call(1.0));
    EXPECT_EQ(2, c.idid);
    EXPECT_LT(c.iset[10], 10);
    EXPECT_NEAR(0.0, c.y[0], 1e-14);
}

TEST_P(PairProtocol, StepEventsInBothModes)
{
    for (int oneStep = 0; oneStep <= 1; ++oneStep) {
        Session s;
        s.use(problem("oscillator"));
        s.stepEventAt = 0.3;
        OdeCall c(method(), problem("oscillator"), 1e-6, 1e-6);
        c.info[2] = oneStep;
        c.info[17] = 1;
        int events = 0;
        double eventT = 0.0;
        for (int k = 0; k < 200 && c.t < 2.0; ++k) {
            ASSERT_EQ(0, c.call(2.0));
            if (c.idid == 5) {
                ++events;
                eventT = c.t;
                c.info[0] = 0;
            } else {
                ASSERT_TRUE(c.idid == 2 || (oneStep && c.idid == 1)) << k << " " << c.idid;
            }
        }
        // the event the model reported at the first step end at or past 0.3
        // is returned as such in either mode
        EXPECT_EQ(1, events) << oneStep;
        EXPECT_GE(eventT, 0.3);
        EXPECT_LT(eventT, 2.0);
        EXPECT_GT(s.stepChecks, 1);
        EXPECT_EQ(2.0, c.t);
    }
}

TEST_P(PairProtocol, ToleranceOfOneOrMoreStaysFinite)
{
    Session s;
    s.use(problem("oscillator"));
    OdeCall c(method(), problem("oscillator"), 2.0, 1e-3);
    ASSERT_EQ(0, c.call(10.0));
    EXPECT_EQ(2, c.idid);
    EXPECT_TRUE(std::isfinite(c.y[0]) && std::isfinite(c.rset[4]) && c.rset[4] > 0.0);
}

TEST_P(PairProtocol, CopiedStateContinuesBitForBit)
{
    Session s;
    s.use(problem("arenstorf"));
    OdeCall a(method(), problem("arenstorf"), 1e-8, 1e-8);
    ASSERT_EQ(0, a.call(3.0));
    // a copy of the block's integrator records and of the work arrays
    expectCopyContinuesExactly(a, [](OdeCall& c) { return c.call(kArenstorfPeriod); });
}

TEST_P(PairProtocol, TwoInstancesIntegratingAlternately)
{
    const Problem& p = problem("arenstorf");
    auto alone = [&](double tol) {
        Session s;
        s.use(p);
        OdeCall c(method(), p, tol, tol);
        for (int k = 1; k <= 10; ++k) c.call(k * kArenstorfPeriod / 10);
        return c.y;
    };
    const std::vector<double> ya = alone(1e-7), yb = alone(1e-10);
    Session s1;
    s1.use(p);
    ThreadCorvsimSimulator other{};
    other.messageCallback = s1.block.messageCallback;
    OdeCall a(method(), p, 1e-7, 1e-7), b(method(), p, 1e-10, 1e-10);
    for (int k = 1; k <= 10; ++k) {
        corvsimSetThreadData(&s1.block);
        ASSERT_EQ(0, a.call(k * kArenstorfPeriod / 10));
        corvsimSetThreadData(&other);
        ASSERT_EQ(0, b.call(k * kArenstorfPeriod / 10));
    }
    corvsimSetThreadData(&s1.block);
    EXPECT_EQ(ya, a.y);
    EXPECT_EQ(yb, b.y);
}

INSTANTIATE_TEST_SUITE_P(Methods, PairProtocol, ::testing::Values(5, 6),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return i.param == 5 ? std::string("Dopri5") : std::string("Dopri8");
                         });

// ---- accuracy -----------------------------------------------------------------

TEST(RungeKuttaPairsAccuracy, PeriodicProblemsReturnToTheirStart)
{
    for (int method : {5, 6}) {
        for (double tol : {1e-6, 1e-10}) {
            Session s;
            Problem osc = problem("oscillator");
            s.use(osc);
            Outcome r = integrateOde(method, osc, tol, 20.0 * M_PI);
            ASSERT_TRUE(r.ok) << method;
            EXPECT_NEAR(0.0, r.y[0], 50 * tol) << method << " " << tol;
            EXPECT_NEAR(1.0, r.y[1], 50 * tol) << method << " " << tol;

            const Problem& ar = problem("arenstorf");
            s.use(ar);
            r = integrateOde(method, ar, tol, kArenstorfPeriod);
            ASSERT_TRUE(r.ok) << method;
            // The orbit amplifies local errors: SciPy's RK45 and DOP853 at the
            // same tolerances miss the start by 1.6e4 and 7e3 times it.
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(ar.y0[i], r.y[i], 5e4 * tol) << method << " " << tol << " " << i;
        }
    }
}

TEST(RungeKuttaPairsAccuracy, EightSevenTakesFarFewerSteps)
{
    Session s;
    const Problem& ar = problem("arenstorf");
    s.use(ar);
    Outcome five = integrateOde(5, ar, 1e-10, kArenstorfPeriod);
    Outcome eight = integrateOde(6, ar, 1e-10, kArenstorfPeriod);
    ASSERT_TRUE(five.ok && eight.ok);
    EXPECT_LT(3 * eight.steps, five.steps) << five.steps << " " << eight.steps;
}

}  // namespace
