// Method 7, the Rosenbrock method: input checks, the start at TOUT, the short
// final step with its saved state, singular matrices, zero weights, the
// difference Jacobian's failure path, accuracy on stiff and non-stiff
// problems, and a copied state.
#include <cmath>
#include <gtest/gtest.h>

#include "grk4t.h"
#include "driver_checks.h"

namespace {

using namespace rpdtest;

const Problem& problem(const char* name) { return *findProblem(name); }

// `tol` serves as both RTOL and ATOL. A length of 0 lets `OdeCall` give the work array what the
// method needs; any other value is passed on, which is how the length checks come up one short.
OdeCall rosenbrock(const Problem& p, double tol, int ldum = 0, int lidum = 0)
{
    return OdeCall(7, p, tol, tol, ldum, lidum);
}

// y' = 0 whose model claims the Jacobian kLambda: the iteration matrix is
// singular exactly at the step 1 / (0.231 * kLambda).
constexpr double kH0 = 0.01;
// About 432.9 for kH0 = 0.01. It comes from the step so that the two cannot drift apart: a change
// of kH0 alone still leaves the matrix singular at the first step tried.
const double kLambda = 1.0 / (0.231 * kH0);
// With no derivative the state keeps its start values, so component 2 of `kClaimed` stays at 0 for
// as long as it is integrated.
void zeroRhs(double, const double*, double* d)
{
    d[0] = 0.0;
    d[1] = 0.0;
}
// `a` is the derivative with respect to y and `b` that with respect to y', here -1 on the diagonal
// as for the residual f - y'. Both matrices are diagonal, so row or column storage makes no
// difference.
void lambdaJac(double, const double*, const double*, double* a, double* b)
{
    const double j[4] = {kLambda, 0.0, 0.0, kLambda};
    std::memcpy(a, j, sizeof j);
    const double m[4] = {-1.0, 0.0, 0.0, -1.0};
    std::memcpy(b, m, sizeof m);
}
const Problem kClaimed = {"claimed", 2, false, 0.0, 1.0, {1.0, 0.0}, {0.0, 0.0}, zeroRhs,
                          nullptr, lambdaJac, 0, nullptr, nullptr, {}};

TEST(Rosenbrock, InputChecks)
{
    Session s;
    s.use(problem("oscillator"));
    const int n = 2;
    // The lengths follow from n = 2: 2*4 + 6*2 + 2 = 22 where 23 is needed, and 2 + 12 = 14 where
    // 15 is needed.
    expectRefused(s, 7, {
        {"INFO(1) = -1", 0, 0, [](OdeCall& c) { c.info[0] = -1; }, kInfoMinusOne},
        {"INFO(8) = 2", 0, 0, [](OdeCall& c) { c.info[7] = 2; },
         "Some element of INFO vector is not zero or one.\n"},
        {"NEQ = -1", 0, 0, [](OdeCall& c) { c.neq = -1; },
         "Number of equations NEQ (=-1) <= 0.\n"},
        {"LDUM one short", 2 * n * n + 6 * n + 2, 0, [](OdeCall&) {},
         "Length needed for double precision work array DUM is 23,\nexceeds actual length = "
         "22.\n"},
        {"LIDUM one short", 0, n + 12, [](OdeCall&) {},
         "Length needed for integer work array IDUM is 15,\nexceeds actual length = 14.\n"},
        {"RTOL < 0", 0, 0, [](OdeCall& c) { c.rtol[1] = -1.0; },
         "Some element of relative tolerance vector RTOL is < 0.\n"},
        {"ATOL < 0", 0, 0, [](OdeCall& c) { c.atol[0] = -1.0; },
         "Some element of absolute tolerance vector ATOL is < 0.\n"},
        {"both 0", 0, 0,
         [](OdeCall& c) {
             // Both tolerances of the same component must go: either one alone can still give a
             // positive weight.
             c.rtol[1] = 0.0;
             c.atol[1] = 0.0;
         },
         "Some element of error weight vector WT is <= 0.0\n"},
        {"not initialised", 0, 0, [](OdeCall& c) { c.info[0] = 1; },
         "INFO(1) = 1, but integrator was not initialized.\n"},
        {"TSTOP before TOUT", 0, 0,
         [](OdeCall& c) {
             // TSTOP = 0.5 lies before the TOUT = 1 that `expectRefused` passes to every case.
             c.info[3] = 1;
             c.rset[0] = 0.5;
         },
         "INFO(4) = 1 and TSTOP (=5.000000e-01) before TOUT (=1.000000e+00).\n"},
        {"HMAX 0", 0, 0, [](OdeCall& c) { c.info[6] = 1; },
         "Maximum step size HMAX (=0.000000e+00) < 0.0.\n"},
        {"H0 0", 0, 0, [](OdeCall& c) { c.info[7] = 1; },
         "INFO(8)=1 and required initial stepsize H0=0.0\n"},
    });
    // continuations backwards: with TSTOP behind T, and without
    OdeCall c = rosenbrock(problem("oscillator"), 1e-6);
    // The call has to succeed first: it leaves T at 1.0 and INFO(1) = 1, so the next call counts
    // as a continuation.
    ASSERT_EQ(0, c.call(1.0));
    s.messages.clear();
    c.info[3] = 1;
    c.rset[0] = 0.2;
    EXPECT_EQ(1, c.call(0.5));
    EXPECT_TRUE(s.hasMessage(2, "INFO(4)=1 and TSTOP (=2.000000e-01) before actual\ntime "
                                "instant T (=1.000000e+00).\n"))
        << s.allMessages();
    // A fresh call, since a refused one leaves INFO(1) = -1. Without TSTOP the backward TOUT
    // itself is what gets reported.
    OdeCall d = rosenbrock(problem("oscillator"), 1e-6);
    ASSERT_EQ(0, d.call(1.0));
    s.messages.clear();
    EXPECT_EQ(1, d.call(0.5));
    EXPECT_TRUE(s.hasMessage(2, "The direction of integration was changed at time TOUT = "
                                "5.000000e-01,\nwithout restarting the code.\n"));
}

TEST(Rosenbrock, FirstCallAtTout)
{
    Session s;
    s.use(problem("oscillator"));
    OdeCall c = rosenbrock(problem("oscillator"), 1e-6);
    // TOUT equals the start time: the model is evaluated once, no step is made, and INFO(1) = 1
    // lets the next call go on from here.
    ASSERT_EQ(0, c.call(0.0));
    EXPECT_EQ(3, c.idid);
    EXPECT_EQ(1, s.fCalls);
    EXPECT_EQ(problem("oscillator").y0, c.y);
    EXPECT_EQ(1, c.info[0]);
    ASSERT_EQ(0, c.call(1.0));
    EXPECT_TRUE(c.idid == 2 || c.idid == 3) << c.idid;
    EXPECT_EQ(1.0, c.t);
    EXPECT_NEAR(std::sin(1.0), c.y[0], 1e-5);
}

TEST(Rosenbrock, ShortFinalStepRestoresItsState)
{
    Session s;
    s.use(problem("oscillator"));
    // a reference run straight to 2.0
    OdeCall ref = rosenbrock(problem("oscillator"), 1e-7);
    // The reference stops at 1.0 too, so both runs share the same steps up to there and differ
    // only in the extra output.
    ASSERT_EQ(0, ref.call(1.0));
    ASSERT_EQ(0, ref.call(2.0));
    // the same with an output just after 1.0
    OdeCall c = rosenbrock(problem("oscillator"), 1e-7);
    ASSERT_EQ(0, c.call(1.0));
    const double hnext = c.rset[4];
    // A tenth of the step proposed for the next call puts TOUT well inside that step, which forces
    // a short one to reach it.
    const double tout = 1.0 + 0.1 * hnext;
    ASSERT_EQ(0, c.call(tout));
    EXPECT_EQ(3, c.idid);
    EXPECT_EQ(tout, c.t);
    EXPECT_NEAR(std::sin(tout), c.y[0], 1e-6);
    EXPECT_EQ(1, c.idum[7]);  // saved
    // continued from the state before the short step: the same sequence
    ASSERT_EQ(0, c.call(2.0));
    EXPECT_EQ(2.0, c.t);
    // The bound is a hundred times tighter than the tolerance of 1e-7, so it tests that the runs
    // match and not merely that both are accurate.
    EXPECT_NEAR(ref.y[0], c.y[0], 1e-9);
    EXPECT_NEAR(ref.y[1], c.y[1], 1e-9);
}

TEST(Rosenbrock, SingularMatrixShrinksTheStep)
{
    Session s;
    s.use(kClaimed);
    OdeCall c = rosenbrock(kClaimed, 1e-6);
    c.info[2] = 1;  // one step
    // Needed for the singularity: differences of `zeroRhs` would give a zero Jacobian instead of
    // kLambda.
    c.info[4] = 1;  // the model's Jacobian
    c.info[7] = 1;  // H0
    c.rset[2] = kH0;
    ASSERT_EQ(0, c.call(1.0)) << s.allMessages();
    EXPECT_EQ(1, c.idid);
    EXPECT_EQ(2, c.iset[9]);  // two factorisations, the first singular
    // The retry uses 0.75 * 0.01 = 0.0075, where 1 / (0.231 * 0.0075) is about 577.2; less 432.9
    // the diagonal is no longer zero, and the step succeeds.
    EXPECT_DOUBLE_EQ(0.75 * kH0, c.rset[3]);
    EXPECT_DOUBLE_EQ(0.75 * kH0, c.t);
}

TEST(Rosenbrock, ZeroWeightGivesItsIndex)
{
    Session s;
    s.use(kClaimed);
    OdeCall c = rosenbrock(kClaimed, 1e-6);
    // The weight of component 2 becomes 1e-6 * 0 + 0 = 0, although RTOL is positive. The call
    // returns 0 and reports this by IDID = -3, with the index counted from 1 in ISET(12).
    c.atol[1] = 0.0;  // component 2 stays 0
    ASSERT_EQ(0, c.call(1.0));
    EXPECT_EQ(-3, c.idid);
    EXPECT_EQ(2, c.iset[11]);
    EXPECT_EQ(-1, c.info[0]);
}

TEST(Rosenbrock, FailedDifferenceColumnLeavesTheState)
{
    Session s;
    s.use(problem("oscillator"));
    s.failure = Failure::Value1;
    s.failAt = 3;  // F at the start, the first column, then the second fails
    OdeCall c = rosenbrock(problem("oscillator"), 1e-6);
    EXPECT_EQ(1, c.call(1.0));
    // Compared exactly, so that even a tiny difference increment left in Y would show.
    EXPECT_EQ(problem("oscillator").y0, c.y);
    EXPECT_EQ(0.0, c.t);
}

TEST(Rosenbrock, AnalyticAndDifferenceJacobiansAgree)
{
    Session s;
    s.use(problem("robertson"));
    OdeCall diff = rosenbrock(problem("robertson"), 1e-6);
    OdeCall exact = rosenbrock(problem("robertson"), 1e-6);
    exact.info[4] = 1;
    ASSERT_EQ(0, diff.call(40.0));
    ASSERT_EQ(0, exact.call(40.0));
    // Shows that the model's Jacobian was really called; otherwise two difference runs could agree
    // trivially.
    EXPECT_GT(s.jacCalls, 0);
    // The bound scales with each component: about 7e-6 for the first, near 0.716, but only about
    // 1e-9 for the second, near 9.2e-6, which a common bound would hardly test.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(exact.y[i], diff.y[i], 1e-5 * (exact.y[i] + 1e-4));
}

TEST(Rosenbrock, Accuracy)
{
    Session s;
    const Problem& osc = problem("oscillator");
    s.use(osc);
    for (double tol : {1e-5, 1e-8}) {
        // Ten full periods, so the exact solution is back at (0, 1) and the errors of the whole
        // run have added up.
        Outcome r = integrateOde(7, osc, tol, 20.0 * M_PI);
        ASSERT_TRUE(r.ok);
        EXPECT_NEAR(0.0, r.y[0], 100 * tol) << tol;
        EXPECT_NEAR(1.0, r.y[1], 100 * tol) << tol;
    }
    // Robertson at t = 40, against published reference values
    const Problem& rob = problem("robertson");
    s.use(rob);
    Outcome r = integrateOde(7, rob, 1e-8, 40.0);
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(0.7158270687193941, r.y[0], 1e-6);
    EXPECT_NEAR(9.185534764557763e-6, r.y[1], 1e-9);
    EXPECT_NEAR(0.2841637458047501, r.y[2], 1e-6);
    // van der Pol with mu = 1000 through its fast transitions
    const Problem& vdp = problem("vanderpol");
    s.use(vdp);
    r = integrateOde(7, vdp, 1e-6, 3000.0);
    ASSERT_TRUE(r.ok);
    // Only completion and cost are checked here: the step count must stay moderate across the
    // stiff stretches, while the end values are not compared.
    EXPECT_LT(r.steps, 20000);
}

TEST(Rosenbrock, CopiedStateContinuesBitForBit)
{
    Session s;
    s.use(problem("vanderpol"));
    OdeCall a = rosenbrock(problem("vanderpol"), 1e-6);
    ASSERT_EQ(0, a.call(100.0));
    // Only the call's own arguments are copied. Nothing else is put back before `b` runs, so the
    // results can match only if the continuation does not depend on anything that `a` changed
    // outside them.
    OdeCall b = a;
    ASSERT_EQ(0, a.call(800.0));
    ASSERT_EQ(0, b.call(800.0));
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.t, b.t);
}

}  // namespace
