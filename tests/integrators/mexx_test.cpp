// Method 10: extrapolated half-explicit midpoint steps for constrained
// systems, with projection onto the constraints.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver_checks.h"
#include "harness_dae.h"
#include "kxruntime.h"

namespace rpdtest {
namespace {

// Fails on each call, which ends a start at its first evaluation.
extern "C" int failingF(int*, int*, double*, double*, double*, double*, int*) { return 1; }

// Neither the number of columns nor the target column is returned by the driver. The first is read
// from the length message and the second from the saved record.
TEST(MexxDriver, ColumnsTargetAndCost)
{
    // the number of columns shows in the length needed for DUM
    for (int maxord : {1, 30}) {
        Session s;
        s.use(*findProblem("oscillator"));
        MexxCall c(2, 0, 0, rpdtestMexxF, 1e-6);
        c.info[8] = 1;
        c.iset[2] = maxord;
        // A length of 1 is certain to be refused, and the message then names the length needed.
        c.ldum = 1;
        EXPECT_EQ(c.call(false, 1.0), 1);
        // The request is brought into the range 2 to 12: an order of 1 still gives 2 columns and
        // 30 gives 12.
        const int kcol = maxord == 1 ? 2 : 12;
        ASSERT_EQ(s.messages.size(), 1u);
        EXPECT_EQ(s.messages[0].text,
                  "Length needed for double precision work array DUM is " +
                      std::to_string(MexxCall::length(2, 0, 0, kcol)) +
                      ",\nexceeds actual length = 1.\n");
    }
    // the target column from the tolerance, seen after a start that fails at
    // its first evaluation
    for (double tol : {1e-4 / 2, 1e-10 / 2}) {
        Session s;
        MexxCall c(2, 0, 0, failingF, tol);
        c.y = {0.0, 1.0};
        EXPECT_EQ(c.call(false, 1.0), 1);
        EXPECT_EQ(c.idid, -11);
        const MexxState& ms = rpdRecords()->mexx;
        // A tolerance of 5e-5 starts with column 3 and 5e-11 with column 7. Both the target and
        // the cost table have to be set before the first evaluation, or they would not be there
        // after this failed start.
        EXPECT_EQ(ms.kt, tol > 1e-6 ? 3 : 7);
        const double cost[12] = {6, 10, 16, 24, 34, 46, 62, 82, 106, 138, 178, 226};
        for (int j = 0; j < 12; ++j) EXPECT_EQ(ms.cost[j], cost[j]);
    }
}

// A refused call returns 1 with exactly one message. Unlike the LSODE driver, this one does not
// set INFO(1) to -1, and it refuses TOUT = T on the first call already.
TEST(MexxDriver, InputErrors)
{
    struct Case {
        const char* what;
        int n1;
        double t, tout;
        int info8;
        double h0;
        double rtol;
        const char* text;
    };
    const Case cases[] = {
        {"no differential variables", 0, 0.0, 1.0, 0, 0.0, 1e-6,
         "Number of equations NEQ (=0) <= 0.\n"},
        {"T = TOUT", 2, 1.0, 1.0, 0, 0.0, 1e-6,
         "Next output time TOUT (=1.000000e+00) before last\noutput time T (=1.000000e+00).\n"},
        {"H0 = 0", 2, 0.0, 1.0, 1, 0.0, 1e-6, "INFO(8)=1 and required initial stepsize H0=0.0\n"},
        {"negative RTOL", 2, 0.0, 1.0, 0, 0.0, -1.0,
         "Some element of relative tolerance vector RTOL is < 0.\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Session s;
        s.use(*findProblem("oscillator"));
        MexxCall c(2, 0, 0, rpdtestMexxF, 1e-6);
        // Overwrites the dimension after construction, so the arrays keep their regular size while
        // the driver is told there are no differential variables.
        c.ndim[0] = k.n1;
        c.y = {0.0, 1.0};
        c.t = k.t;
        c.info[7] = k.info8;
        c.rset[2] = k.h0;
        c.rtol[0] = k.rtol;
        EXPECT_EQ(c.call(false, k.tout), 1);
        ASSERT_EQ(s.messages.size(), 1u);
        EXPECT_EQ(s.messages[0].text, k.text);
        EXPECT_EQ(c.info[0], 0);  // left alone
    }
    {
        Session s;
        s.use(*findProblem("oscillator"));
        MexxCall c(2, 0, 0, rpdtestMexxF, 1e-6);
        // Tested apart from the table, whose cases have no field for the length.
        c.lidum = 1;
        EXPECT_EQ(c.call(false, 1.0), 1);
        EXPECT_EQ(s.messages[0].text,
                  "Length needed for integer work array IDUM is 2,\nexceeds actual length = 1.\n");
    }
}

// The allowed error scales with the tolerance, 1e-4 for 1e-6 and 1e-7 for 1e-9, so a solver that
// ignored the tolerance would fail the second pass.
TEST(MexxDriver, OdeAgainstTheExactSolution)
{
    const Problem& p = *findProblem("oscillator");
    for (double tol : {1e-6, 1e-9}) {
        Session s;
        s.use(p);
        s.block.method = 10;
        Outcome o = integrate(10, p, tol, false);
        ASSERT_TRUE(o.ok) << o.lastIdid;
        EXPECT_EQ(o.t, p.tend);
        EXPECT_NEAR(o.y[0], std::sin(p.tend), 100 * tol);
        EXPECT_NEAR(o.y[1], std::cos(p.tend), 100 * tol);
        EXPECT_GT(o.fEvals, 0);
    }
}

// The constraints are the unit length of the pendulum, x^2 + y^2 = 1, and its derivative, position
// times velocity = 0. They are checked after each step, because a check at the end alone would
// miss a drift that is corrected later.
TEST(MexxDriver, PendulumKeepsBothConstraints)
{
    Session s;
    s.block.method = 10;
    const double tol = 1e-7, tend = 3.0;
    MexxCall c(4, 1, 1, rpdtestPendulumF, tol);
    double q[5], qp[5];
    pendulumStart(q, qp);
    for (int i = 0; i < 5; ++i) c.y[i] = q[i];
    c.info[2] = 1;  // every step
    double worstH = 0.0, worstG = 0.0;
    while (c.t < tend) {
        ASSERT_EQ(c.call(false, tend), 0);
        // Stops the test on a failure code. Otherwise a solver that no longer advances would keep
        // the loop running forever.
        ASSERT_GT(c.idid, 0) << c.idid;
        worstH = std::max(worstH, std::fabs(c.y[0] * c.y[0] + c.y[1] * c.y[1] - 1.0));
        worstG = std::max(worstG, std::fabs(c.y[0] * c.y[2] + c.y[1] * c.y[3]));
    }
    EXPECT_EQ(c.idid, 2);
    // The bounds are 1e-6 for the length and 1e-4 for the velocity condition, which is held less
    // tightly.
    EXPECT_LE(worstH, 10 * tol);
    EXPECT_LE(worstG, 1e3 * tol);
    double x = 0.0, y = 0.0;
    pendulumReference(tend, &x, &y);
    EXPECT_NEAR(c.y[0], x, 1e-4);
    EXPECT_NEAR(c.y[1], y, 1e-4);
    EXPECT_GT(c.iset[10], 0);
}

// Compares the blocks that rpdae7_ forms by differences with the analytic ones, first as matrices
// and then through whole integrations.
TEST(MexxJacobian, AnalyticEqualsDifferenceBlocks)
{
    Session s;
    int ntot = 6, n1 = 4, n2 = 1;
    double t = 0.3, rpar = 0.0;
    int ipar = 0;
    // The state meets both constraints: 0.36 + 0.64 = 1 and 0.6 * 1.2 - 0.8 * 0.9 = 0.
    std::vector<double> q = {0.6, -0.8, 1.2, 0.9, 4.0};
    std::vector<double> v0(6), v1(6), fd(36, 0.0), an(36, 0.0);
    ASSERT_EQ(rpdae7_(rpdtestPendulumF, &t, q.data(), v0.data(), v1.data(), fd.data(), &ntot,
                      &n1, &n2, &rpar, &ipar),
              0);
    EXPECT_EQ(s.iuser[3], 0);
    int code = 7;
    rpdtestMexxJac(&code, &t, q.data(), an.data(), &ntot, &rpar, &ipar);
    // Matrices are stored by columns with 6 rows, so (r, c) is at (r - 1) + (c - 1) * 6. This line
    // compares the derivatives of f by the multiplier in column 5; the loop after it compares the
    // constraint gradients in rows 5 and 6. Other entries are not compared.
    for (int r = 1; r <= 4; ++r) EXPECT_NEAR(fd[(r - 1) + 4 * 6], an[(r - 1) + 4 * 6], 1e-6);
    for (int r = 5; r <= 6; ++r)
        for (int c = 1; c <= 4; ++c)
            EXPECT_NEAR(fd[(r - 1) + (c - 1) * 6], an[(r - 1) + (c - 1) * 6], 1e-6) << r << c;
    EXPECT_EQ(q, (std::vector<double>{0.6, -0.8, 1.2, 0.9, 4.0}));  // restored

    // and the integration agrees with either
    Outcome a, d;
    for (int analytic : {0, 1}) {
        Session ss;
        MexxCall c(4, 1, 1, rpdtestPendulumF, 1e-7);
        double q0[5], qp0[5];
        pendulumStart(q0, qp0);
        for (int i = 0; i < 5; ++i) c.y[i] = q0[i];
        // INFO(5) = 1 selects the analytic Jacobian, and the callback counter proves that it was
        // used.
        c.info[4] = analytic;
        ASSERT_EQ(c.call(false, 1.0), 0);
        EXPECT_EQ(c.idid, 2);
        (analytic ? a : d).y = c.y;
        if (analytic) { EXPECT_GT(ss.jacCalls, 0); }
    }
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(a.y[i], d.y[i], 1e-5);
}

// x' = 1 held at h = x = 0 by the projection: every step that moves x by
// more than ten weighted units is rejected with the factor 0.45.
extern "C" int driftF(int* callinfo, int* req, double*, double* y, double* f, double*, int*)
{
    // A call with CALLINFO(3) = 1 is answered without function values.
    if (callinfo[2] == 1) {
        callinfo[2] = 0;
        return 0;
    }
    if (req[0] != 0) f[0] = 1.0;
    // The third request flag asks for h. There is no multiplier here, so its value follows
    // directly behind the single f.
    if (req[2] != 0) f[1] = y[0];
    return 0;
}

// Starting from H0 = 1, the steps 1, 0.45, 0.2025, 0.0911 and 0.0410 are refused and 0.0185 is
// accepted, hence five rejections and 0.45^5.
TEST(MexxControl, ProjectionCheckRejectsWithFactor045)
{
    Session s;
    MexxCall c(1, 0, 1, driftF, 1e-3);
    c.y = {0.0};
    c.info[2] = 1;
    c.info[7] = 1;
    c.rset[2] = 1.0;  // H0
    ASSERT_EQ(c.call(false, 10.0), 0);
    ASSERT_EQ(c.idid, 1);
    EXPECT_EQ(c.iset[12], 5);                          // rejections
    EXPECT_DOUBLE_EQ(c.rset[3], std::pow(0.45, 5));    // the step accepted
    EXPECT_NEAR(c.y[0], 0.0, 1e-12);
    // An accepted step has to reset the count of rejections in a row.
    EXPECT_EQ(rpdRecords()->mexx.consecutive, 0);
}

// The event at 2.0 ends the call with IDID 5 at the end of the step that reached it, so T may lie
// a little beyond 2.0 but short of TOUT.
TEST(MexxControl, StepEvents)
{
    const Problem& p = *findProblem("oscillator");
    Session s;
    s.use(p);
    s.stepEventAt = 2.0;
    MexxCall c(2, 0, 0, rpdtestMexxF, 1e-6);
    c.y = p.y0;
    c.info[17] = 1;
    ASSERT_EQ(c.call(false, 10.0), 0);
    EXPECT_EQ(c.idid, 5);
    EXPECT_GE(c.t, 2.0);
    EXPECT_LT(c.t, 10.0);
    EXPECT_GT(s.stepChecks, 0);
    EXPECT_NEAR(c.y[0], std::sin(c.t), 1e-4);
}

// The multiplier matrix g_x f_lambda of x' = 0*lambda is singular: the
// kernel is told with IDID -8 and INFO(1) = -1, not with a failed call.
extern "C" int singularF(int* callinfo, int* req, double*, double* y, double* f, double*, int*)
{
    if (callinfo[2] == 1) return 0;
    if (req[0] != 0) f[0] = 0.0 * y[1];
    if (req[1] != 0) f[1] = y[0];
    return 0;
}

TEST(MexxControl, SingularMatrixIsAnIntegrationFailure)
{
    Session s;
    MexxCall c(1, 1, 0, singularF, 1e-6);
    // x = 0 satisfies the constraint g = x, so the start is consistent and the matrix is the only
    // obstacle.
    c.y = {0.0, 0.0};
    EXPECT_EQ(c.call(false, 1.0), 0);
    EXPECT_EQ(c.idid, -8);
    EXPECT_EQ(c.info[0], -1);
}

// Too small a relative tolerance is raised and the start completed, so that
// the kernel's continuation after the warning integrates on.
TEST(MexxControl, TooSmallToleranceCompletesTheStart)
{
    const Problem& p = *findProblem("oscillator");
    Session s;
    s.use(p);
    MexxCall c(2, 0, 0, rpdtestMexxF, 1e-13);
    c.y = p.y0;
    // The constructor gives both tolerances the same value. Resetting ATOL leaves RTOL as the only
    // one that is too small.
    c.atol = {1e-8, 1e-8};
    ASSERT_EQ(c.call(false, 1.0), 0);
    EXPECT_EQ(c.idid, -2);
    // INFO(1) = 1 lets the next call continue without the caller changing anything.
    EXPECT_EQ(c.info[0], 1);
    EXPECT_EQ(c.rtol[0], 2e-12);
    EXPECT_EQ(c.rtol[1], 2e-12);
    const MexxState& ms = rpdRecords()->mexx;
    // These values belong to a completed start. They must be present although the call came back
    // with a warning, since the next call does not set up again.
    EXPECT_EQ(ms.tolv, 1.0);
    EXPECT_EQ(ms.errref, 0.8);
    EXPECT_GE(ms.kt, 3);
    // The position is counted back from the end of DUM, so it depends on the layout for two
    // differential variables.
    EXPECT_GT(c.dum[MexxCall::length(2, 0, 0) - 1 - 4 * 2 - 2], 0.0);  // SC(1)
    ASSERT_EQ(c.call(false, 1.0), 0);
    EXPECT_EQ(c.idid, 2);
    EXPECT_NEAR(c.y[0], std::sin(1.0), 1e-7);
}

// The start tests each component's relative tolerance before its absolute
// one: where both are wrong the warning with the raised tolerance comes
// first (IDID -2), and the stop (-3) only with the next call, which starts
// over; an earlier component's absolute tolerance still stops first.
TEST(MexxControl, StartTestsTheRelativeToleranceFirst)
{
    struct Case {
        const char* what;
        std::vector<double> rtol, atol;
        std::vector<int> idids;  // of the first calls
        double rtolAfter;        // the second component's
    };
    // In the second case the first component stops the start before the second is looked at, so
    // its RTOL keeps 1e-13. In the third the raised value is in the first component, so RTOL(2)
    // stays at 1e-6.
    const Case cases[] = {
        {"both wrong", {1e-6, 1e-13}, {1e-6, 0.0}, {-2, -3}, 2e-12},
        {"relative wrong after an absolute", {1e-6, 1e-13}, {0.0, 1e-6}, {-3}, 1e-13},
        {"absolute wrong after a relative", {1e-13, 1e-6}, {1e-6, 0.0}, {-2, -3}, 1e-6},
    };
    const Problem& p = *findProblem("oscillator");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Session s;
        s.use(p);
        MexxCall c(2, 0, 0, rpdtestMexxF, 1e-6);
        c.y = p.y0;
        c.rtol = k.rtol;
        c.atol = k.atol;
        // The same call object is used again, so the second call sees the tolerance that the first
        // one raised.
        for (int expected : k.idids) {
            ASSERT_EQ(c.call(false, 1.0), 0);
            EXPECT_EQ(c.idid, expected);
        }
        EXPECT_EQ(c.rtol[1], k.rtolAfter);
    }
}

// No function restoring the instance block is passed here, in contrast to the LSODE test.
TEST(MexxControl, CopiedStateContinuesBitForBit)
{
    Session s;
    MexxCall a(4, 1, 1, rpdtestPendulumF, 1e-6);
    double q[5], qp[5];
    pendulumStart(q, qp);
    for (int i = 0; i < 5; ++i) a.y[i] = q[i];
    ASSERT_EQ(a.call(false, 0.5), 0);
    expectCopyContinuesExactly(a, [](MexxCall& c) { return c.call(false, 1.5); });
}

}  // namespace
}  // namespace rpdtest

namespace rpdtest {
namespace {

// The ratio 1e30 / 1e-3 would be 1e33 but is capped at 1e20, which keeps its square within range.
// The mean over two components then divides by sqrt(2). In the second part the weight is 1e-3 +
// 1e-3 * 1 = 2e-3, so the ratio is 1.
TEST(MexxKernel, NormCapsEachComponent)
{
    int n = 2, vtol = 1;
    double v[2] = {1e30, 0.0}, rtol[2] = {1e-3, 1e-3}, atol[2] = {1e-3, 1e-3}, sc[2] = {0.0, 0.0};
    EXPECT_DOUBLE_EQ(rpdae6_(&n, v, rtol, atol, &vtol, sc), 1e20 / std::sqrt(2.0));
    vtol = 0;
    v[0] = 2e-3;
    sc[0] = 1.0;  // weight atol(1) + rtol(1) * SC(1)
    EXPECT_DOUBLE_EQ(rpdae6_(&n, v, rtol, atol, &vtol, sc), 1.0 / std::sqrt(2.0));
}

// One failed evaluation in the multiplier column: one message, the column by
// the reversed increment.
int failMultiplierCalls = 0;
extern "C" int pendulumFailingOnce(int* callinfo, int* req, double* t, double* y, double* f,
                                   double* rpar, int* ipar)
{
    // A first request flag of 2 marks the evaluations for the multiplier column. The counter is
    // advanced just for those, so other evaluations neither fail nor use up the one failure.
    if (req[0] == 2 && ++failMultiplierCalls == 1) return 1;
    return rpdtestPendulumF(callinfo, req, t, y, f, rpar, ipar);
}
int mexxMessages = 0;

TEST(MexxJacobian, FailedMultiplierColumnIsRetried)
{
    // The sink functions capture nothing, so the count has to be kept in a variable outside them.
    VRXSetMessageSinkListening([] { return 1; });
    VRXSetMessageSink([](const char* text, int, int) {
        if (std::string(text) == "Failed to evaluate model for ODE-Jacobian") ++mexxMessages;
    });
    Session s;
    int ntot = 6, n1 = 4, n2 = 1, ipar = 0;
    double t = 0.0, rpar = 0.0;
    std::vector<double> q = {0.6, -0.8, 1.2, 0.9, 4.0}, v0(6), v1(6), jm(36, 0.0);
    failMultiplierCalls = 0;
    mexxMessages = 0;
    ASSERT_EQ(rpdae7_(pendulumFailingOnce, &t, q.data(), v0.data(), v1.data(), jm.data(), &ntot,
                      &n1, &n2, &rpar, &ipar),
              0);
    EXPECT_EQ(mexxMessages, 1);
    // Rows 3 and 4 of column 5 must be minus the position (0.6, -0.8), although the column was
    // formed on the second attempt.
    EXPECT_NEAR(jm[2 + 4 * 6], -0.6, 1e-6);
    EXPECT_NEAR(jm[3 + 4 * 6], 0.8, 1e-6);
    // The hooks outlive the session, so they are removed here; otherwise later tests would still
    // report to this counter.
    VRXSetMessageSink(nullptr);
    VRXSetMessageSinkListening(nullptr);
}

// With steps of at most 1e-5, 500 of them cover no more than 0.005 of the interval up to 1.0, so
// the limit is certain to be hit. INFO(1) needs no reset before the next call, unlike with LSODE.
TEST(MexxControl, AttemptLimitPerCall)
{
    const Problem& p = *findProblem("oscillator");
    Session s;
    s.use(p);
    MexxCall c(2, 0, 0, rpdtestMexxF, 1e-6);
    c.y = p.y0;
    c.info[6] = 1;
    c.rset[1] = 1e-5;  // HMAX
    ASSERT_EQ(c.call(false, 1.0), 0);
    EXPECT_EQ(c.idid, -1);
    EXPECT_EQ(c.iset[10], 500);
    const double reached = c.t;
    EXPECT_GT(reached, 0.0);
    ASSERT_EQ(c.call(false, 1.0), 0);  // the next call counts afresh
    EXPECT_EQ(c.idid, -1);
    EXPECT_GT(c.t, reached);
}

}  // namespace
}  // namespace rpdtest
