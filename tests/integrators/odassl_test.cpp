// Method 9: the overdetermined BDF method, its constrained solve, its
// iteration matrix and its two drivers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver_checks.h"
#include "harness_dae.h"
#include "kxruntime.h"

namespace rpdtest {
namespace {

// A residual linear in y, without y': r = A y - b, A of NEQ rows and NY columns.
struct Linear {
    // The rows of a, b and ap must agree with these sizes, since linearRes indexes by them without
    // checking.
    int neq, ny;
    std::vector<double> a;  // row-major
    std::vector<double> b;
    std::vector<double> ap; // row-major coefficients of y' (none by default)
};
// The residual's argument list has no place for the system, so linearRes reads it here. A test
// sets this to its own local Linear before the first evaluation, and the pointer is good only
// while that local lives.
Linear* linear = nullptr;

extern "C" int linearRes(int* callinfo, double*, double* y, double* yp, double* r, int* ires,
                         double*, int*)
{
    // Calls with callinfo[2] equal to 1 are left out of the session's count, and nothing is
    // counted when no session is active.
    if (callinfo[2] != 1 && active()) ++active()->resCalls;
    for (int i = 0; i < linear->neq; ++i) {
        r[i] = -linear->b[i];
        for (int j = 0; j < linear->ny; ++j) {
            r[i] += linear->a[i * linear->ny + j] * y[j];
            if (!linear->ap.empty()) r[i] += linear->ap[i * linear->ny + j] * yp[j];
        }
    }
    *ires = 0;
    return 0;
}

TEST(OdasslCorrector, ConstrainedSolveHoldsTheConstraintRowsExactly)
{
    Session s;
    rpdRecords()->form.ftype = RPD_FTYPE_INDEX;
    Linear l{3, 2, {4.0, 1.0, 1.0, 3.0, 2.0, 5.0}, {1.0, 2.0, 3.0}, {}};
    linear = &l;
    // nc = 1 makes the last of the three rows the constraint, 2 y1 + 5 y2 = 3, and leaves a square
    // 2 by 2 block above it. jcalc = -1 asks for a new matrix; the checks below expect it back as
    // 1 with one matrix counted.
    int neq = 3, ny = 2, nc = 1, ldc = 1, jcalc = -1, nre = 0, nje = 0, maxit = 4, mtype = 2;
    int irowsc = 0, ir1 = 0, ir2 = 0, ier = -9, ires = -9;
    double tn = 0.0, h = 1.0, cj = 1.0, cjold = 1.0, uround = 1e-14, rpar = 0.0;
    int ipar = 0;
    int callinfo[3] = {0, 0, 0};
    std::vector<double> y = {0.0, 0.0}, yp = {0.0, 0.0}, wt = {1.0, 1.0}, e(2), delta(3);
    std::vector<double> wm(neq * neq + 2 * neq);
    std::vector<int> ipvt(3);
    ASSERT_EQ(rpdac3_(&neq, &ny, &nc, &ldc, &tn, y.data(), yp.data(), &rpar, &ipar, &jcalc, &h,
                      &cj, &cjold, &uround, &nre, &nje, &maxit, callinfo, linearRes, wt.data(),
                      &mtype, &irowsc, &ir1, &ir2, e.data(), delta.data(), wm.data(),
                      ipvt.data(), &ier, &ires, rpdtestJac),
              0);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(jcalc, 1);
    EXPECT_EQ(nje, 1);
    // the first correction from y = 0 is -E; r = -b there
    const double d0 = -e[0], d1 = -e[1];
    // With delta = -E the constraint row gives -3, so E itself gives +3, the value the final y is
    // checked against.
    EXPECT_NEAR(2.0 * d0 + 5.0 * d1, -3.0, 1e-14);  // A21 delta = r2
    // A11 delta - r1 lies along A21^T: A11 delta - A21^T z = r1 with one z
    const double q0 = 4.0 * d0 + 1.0 * d1 + 1.0, q1 = 1.0 * d0 + 3.0 * d1 + 2.0;
    // The 1 and 2 added in q0 and q1 are -r1, as r = -b at y = 0. z projects q on the constraint
    // row (2, 5), with 29 = 2*2 + 5*5, so both differences below vanish only if q lies along that
    // row. Worked out exactly, delta = (-2/23, -13/23) and z = 1/23: q0 = -8/23 - 13/23 + 23/23 =
    // 2/23 = 2z.
    const double z = (q0 * 2.0 + q1 * 5.0) / 29.0;
    EXPECT_NEAR(q0 - 2.0 * z, 0.0, 1e-8);  // the matrix is a difference quotient
    EXPECT_NEAR(q1 - 5.0 * z, 0.0, 1e-8);
    // the solution left satisfies the constraint row
    EXPECT_NEAR(2.0 * y[0] + 5.0 * y[1], 3.0, 1e-13);
}

TEST(OdasslMatrix, AlgebraicRowOfTheSquareBlockGetsNoCjTerm)
{
    Session s;
    rpdRecords()->form.ftype = RPD_FTYPE_INDEX;
    // r1 = 2 y1 + y2 - y1', r2 = y1 - 3 y2 (no y'): dr/dy + CJ dr/dy'
    Linear l{2, 2, {2.0, 1.0, 1.0, -3.0}, {0.0, 0.0}, {-1.0, 0.0, 0.0, 0.0}};
    linear = &l;
    int neq = 2, ny = 2, nc = 0, ldc = 1, mtype = 2, irowsc = 0, ir1 = 0, ir2 = 0, ires = 0,
        ier = 0, ipar = 0;
    int callinfo[3] = {0, 0, 0};
    double tn = 0.0, uround = 1e-14, cj = 7.0, h = 0.1, rpar = 0.0;
    std::vector<double> y = {0.3, -0.2}, yp = {0.1, 0.5}, wt = {1.0, 1.0}, delta(2);
    // rpdac4_ gets the residual at the unperturbed y and yp in delta, the base of its difference
    // quotients, so it has to be evaluated first.
    linearRes(callinfo, &tn, y.data(), yp.data(), delta.data(), &ires, &rpar, &ipar);
    std::vector<double> wm(neq * neq + 2 * neq);
    std::vector<int> ipvt(2);
    // The square block begins after the first NEQ words of wm and is stored by columns. With nc =
    // 0 the constraint blocks are empty, which is why several of the pointers passed below
    // coincide at a11 + 4.
    double* a11 = wm.data() + neq;
    ASSERT_EQ(rpdac4_(&neq, &ny, &nc, &ldc, &tn, y.data(), yp.data(), &rpar, &ipar, callinfo,
                      linearRes, delta.data(), &uround, &cj, &h, wt.data(), wm.data(), a11,
                      a11 + 4, a11 + 4, a11 + 4 + 2, a11 + 4, &mtype, &irowsc, &ir1, &ir2,
                      ipvt.data(), ipvt.data() + 2, &ires, &ier),
              0);
    ASSERT_EQ(ier, 0);
    EXPECT_EQ(s.iuser[3], 0);  // evaluation purpose back to simulation
    // LU factors of [[2 - 7, 1], [1, -3]] with partial pivoting: pivot -5
    EXPECT_NEAR(a11[0], -5.0, 1e-6);
    // The multiplier is stored with its sign reversed, -(1 / -5) = 0.2, and the last pivot is then
    // -3 + 0.2 * 1 = -2.8. A CJ term in the second row would have made that -3 something else.
    EXPECT_NEAR(a11[1], 0.2, 1e-6);
    EXPECT_NEAR(a11[2], 1.0, 1e-6);
    EXPECT_NEAR(a11[3], -2.8, 1e-6);
}

// Method 9 with NEQ = NY agrees with the exact solutions and with DASSL.
TEST(OdasslDriver, SquareSystemsMatchDassl)
{
    struct Case {
        const char* problem;
        bool roots;
        double tol;
    };
    const Case cases[] = {{"oscillator", false, 1e-8}, {"oscillator", true, 1e-8},
                          {"robertson", false, 1e-7},  {"dae_cos", false, 1e-8},
                          {"linear_root", true, 1e-8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        const Problem& p = *findProblem(c.problem);
        Outcome o;
        // A fatal failure inside the helper returns only from the helper. The wrapper ends this
        // test too, before a half-filled Outcome is read.
        ASSERT_NO_FATAL_FAILURE(integrateBesideDassl(9, p, c.tol, c.roots, false, o));
        if (c.roots) {
            // The count is asserted first because the loop below indexes rootTimes by the number
            // of exact roots.
            ASSERT_EQ(o.rootTimes.size(), p.roots.size());
            for (size_t k = 0; k < p.roots.size(); ++k)
                EXPECT_NEAR(o.rootTimes[k], p.roots[k], 1e-6);
        }
    }
}

TEST(OdasslDriver, OverdeterminedPendulumKeepsItsConstraints)
{
    Session s;
    s.block.method = 9;
    rpdRecords()->form.ftype = RPD_FTYPE_INDEX;
    const double tol = 1e-7, tend = 3.0;
    OdasslCall c(kPendulumEquations, kPendulumUnknowns, 0, rpdtestPendulumRes, tol, false);
    pendulumStart(c.y.data(), c.yp.data());
    c.info[2] = 1;  // every step, to watch the constraint along the way
    // With TSTOP at tend no step can go beyond it, so the last state compared is reached by a step
    // and not by integrating past the end.
    c.info[3] = 1;
    c.rset[0] = tend;
    double worst = 0.0;
    while (c.t < tend) {
        ASSERT_EQ(c.plain(tend), 0);
        // A failed integration can still return 0 and report itself by a negative IDID, so both
        // are checked after each step.
        ASSERT_GT(c.idid, 0);
        // The length constraint x^2 + y^2 = 1 is measured after every step, because a drift could
        // go unnoticed if only the end point were checked.
        worst = std::max(worst, std::fabs(c.y[0] * c.y[0] + c.y[1] * c.y[1] - 1.0));
        // Marks the next call as a continuation; with 0 the driver would start the integration
        // afresh.
        c.info[0] = 1;
    }
    EXPECT_LE(worst, 10 * tol);
    double x = 0.0, y = 0.0;
    pendulumReference(tend, &x, &y);
    EXPECT_NEAR(c.y[0], x, 1e-4);
    EXPECT_NEAR(c.y[1], y, 1e-4);
}

// One refused first call: the sizes, the row range for scaling, the times and the initial step it
// is given, and the text expected.
struct InputCase {
    const char* what;
    int neq, ny;
    int info12, ir1, ir2;
    double t0, tout;
    int info8;
    double h0;
    int message;
    const char* text;
};

TEST(OdasslDriver, InputErrors)
{
    const InputCase cases[] = {
        {"NEQ < NY", 1, 2, 0, 0, 0, 0.0, 1.0, 0, 0.0, 37, "Wrong error text (number 37)\n"},
        {"NY = 0", 2, 0, 0, 0, 0, 0.0, 1.0, 0, 0.0, 37, "Wrong error text (number 37)\n"},
        {"scaling from 0", 2, 2, 1, 0, 2, 0.0, 1.0, 0, 0.0, 16,
         "Lower band width ML (=0) of Jacobian out of range\n(either < 0 or > number of equations NEQ).\n"},
        {"scaling past NEQ", 2, 2, 1, 1, 3, 0.0, 1.0, 0, 0.0, 16,
         "Lower band width ML (=1) of Jacobian out of range\n(either < 0 or > number of equations NEQ).\n"},
        {"scaling reversed", 2, 2, 1, 2, 1, 0.0, 1.0, 0, 0.0, 17,
         "Upper band width MU (=1) of Jacobian out of range\n(either < 0 or > number of equations NEQ).\n"},
        {"TOUT = T", 2, 2, 0, 0, 0, 0.0, 0.0, 0, 0.0, 18,
         "Output time TOUT is equal to starting time T (=0.000000e+00).\nThis is not allowed for the used integrator. Other integrators\nmay support T=TOUT on the first call.\n"},
        {"TOUT too close", 2, 2, 0, 0, 0, 1.0, 1.0 + 1e-14, 0, 0.0, 14,
         "Next output point TOUT (=1.000000e+00) too close to\ninitial/event time T (=1.000000e+00) to start integration.\n"},
        {"H0 = 0", 2, 2, 0, 0, 0, 0.0, 1.0, 1, 0.0, 12, "INFO(8)=1 and required initial stepsize H0=0.0\n"},
        {"H0 backwards", 2, 2, 0, 0, 0, 0.0, 1.0, 1, -0.1, 11,
         "Next output time TOUT (=1.000000e+00) before last\noutput time T (=0.000000e+00).\n"},
    };
    for (const InputCase& k : cases) {
        SCOPED_TRACE(k.what);
        // A new session for each case, so that the single message asserted below can only come
        // from this call.
        Session s;
        s.use(*findProblem("oscillator"));
        // The arrays are built for at least one equation and one unknown, and the sizes under test
        // are put in afterwards. NY = 0 thus reaches the driver without an empty work array being
        // set up for it.
        OdasslCall c(std::max(k.neq, 1), std::max(k.ny, 1), 0, rpdtestRes, 1e-6, false);
        c.neq = k.neq;
        c.ny = k.ny;
        c.y = {0.0, 1.0};
        c.yp = {1.0, 0.0};
        c.info[11] = k.info12;
        c.iset[0] = k.ir1;
        c.iset[1] = k.ir2;
        c.info[7] = k.info8;
        c.rset[2] = k.h0;
        c.t = k.t0;
        EXPECT_EQ(c.plain(k.tout), 1);
        // A refused call leaves INFO(1) = -1, which the caller has to reset before trying again.
        EXPECT_EQ(c.info[0], -1);
        ASSERT_EQ(s.messages.size(), 1u) << s.allMessages();
        EXPECT_EQ(s.messages[0].text, k.text);
    }
}

TEST(OdasslDriver, WorkArrayLengthsAreChecked)
{
    Session s;
    s.use(*findProblem("oscillator"));
    for (bool roots : {false, true}) {
        OdasslCall c(2, 2, 1, rpdtestRes, 1e-6, roots);
        const int need = c.ldum;
        // Only the length passed is reduced, by one word, so the check is hit at its exact limit.
        c.ldum = need - 1;
        c.y = {0.0, 1.0};
        c.yp = {1.0, 0.0};
        EXPECT_EQ(c.call(roots, 1.0), 1);
        c.ldum = need;
        c.lidum = 23;
        // The refusal before has set INFO(1) to -1, so it goes back to 0 to make the next call a
        // first call again.
        c.info[0] = 0;
        EXPECT_EQ(c.call(roots, 1.0), 1);
        c.lidum = 24;
        c.info[0] = 0;
        EXPECT_EQ(c.call(roots, 1.0), 0);
        EXPECT_EQ(c.idid, 3);
    }
    // The session spans both passes, so its first two messages are those of the pass without
    // roots: the real array first, then the integer one.
    EXPECT_EQ(s.messages[0].text,
              "Length needed for double precision work array DUM is 66,\nexceeds actual length = 65.\n");
    EXPECT_EQ(s.messages[1].text,
              "Length needed for integer work array IDUM is 24,\nexceeds actual length = 23.\n");
}

TEST(OdasslDriver, StepLimitsPerCall)
{
    for (bool roots : {false, true}) {
        SCOPED_TRACE(roots);
        Session s;
        s.use(*findProblem("linear_root"));
        OdasslCall c(1, 1, 0, rpdtestRes, 1e-6, roots);
        c.y = {1.0};
        c.yp = {-1.0};
        c.info[6] = 1;  // HMAX
        // Steps of at most 1e-4 would need at least 100000 of them to reach TOUT = 10, far beyond
        // either limit.
        c.rset[1] = 1e-4;
        ASSERT_EQ(c.call(roots, 10.0), 0);
        EXPECT_EQ(c.idid, -1);
        // The two drivers give up after different numbers of steps. The return value is still 0,
        // and the stop shows in IDID = -1 and INFO(1) = -1.
        EXPECT_EQ(c.iset[10], roots ? 500 : 5000);
        EXPECT_EQ(c.info[0], -1);
        EXPECT_EQ(c.t, c.rset[6]);
    }
}

TEST(OdasslDriver, StepBeforeTstopIsShortenedOntoIt)
{
    for (bool roots : {false, true}) {
        SCOPED_TRACE(roots);
        Session s;
        s.use(*findProblem("linear_root"));
        OdasslCall c(1, 1, 0, rpdtestRes, 1e-6, roots);
        c.y = {1.0};
        c.yp = {-1.0};
        c.info[2] = 1;  // one step per call
        c.info[3] = 1;  // TSTOP
        c.info[7] = 1;  // H0
        c.rset[0] = 1.0;
        // The first step of 0.6 leaves 0.4 to TSTOP, so a second step of the same size would
        // overshoot and must be cut.
        c.rset[2] = 0.6;
        ASSERT_EQ(c.call(roots, 1.0), 0);
        ASSERT_EQ(c.idid, 1);
        // Equality is asked for because the expected second step below is computed from exactly
        // 0.6.
        ASSERT_EQ(c.t, 0.6);
        c.info[0] = 1;
        ASSERT_EQ(c.call(roots, 1.0), 0);
        EXPECT_EQ(c.idid, roots ? 3 : 2);  // with the full step TN lands on TOUT
        EXPECT_EQ(c.t, 1.0);
        // The driver with roots takes the whole remaining 0.4. The other one takes it reduced by
        // the factor 1 - 4 * 1e-14, so its internal time stops just short of TSTOP, while T is
        // still returned as exactly 1.
        const double expected = roots ? 1.0 - 0.6 : (1.0 - 4.0 * 1e-14) * (1.0 - 0.6);
        EXPECT_EQ(c.rset[3], expected);  // the step used
        EXPECT_NEAR(c.y[0], 0.0, 1e-12);
    }
}

TEST(OdasslDriver, ThirdSingularMatrixInARowFails)
{
    Session s;
    rpdRecords()->form.ftype = RPD_FTYPE_INDEX;
    // r1 = y1 - y1', r2 = 0: the second column and row of the matrix vanish
    Linear l{2, 2, {1.0, 0.0, 0.0, 0.0}, {0.0, 0.0}, {-1.0, 0.0, 0.0, 0.0}};
    linear = &l;
    // The matrix is [[1 - CJ, 0], [0, 0]], singular for every CJ. Retrying with a smaller step
    // changes CJ but cannot help, so the failures follow one another until the driver gives up
    // with IDID = -8.
    OdasslCall c(2, 2, 0, linearRes, 1e-6, false);
    c.y = {1.0, 0.0};
    c.yp = {1.0, 0.0};
    ASSERT_EQ(c.plain(1.0), 0);
    EXPECT_EQ(c.idid, -8);
    EXPECT_EQ(c.iset[13], 3);  // three corrector failures
    EXPECT_EQ(c.iset[8], 3);
    EXPECT_EQ(rpdRecords()->odassl.singularCount, 3);
}

// The root search keeps its own words: after a root the next continuation
// neither mistakes JCALC for the root flag nor loses the step-event gate.
TEST(OdasslDriver, RootSearchAndStepEventsShareNoWords)
{
    Session s;
    const Problem& p = *findProblem("oscillator");
    s.use(p);
    s.block.method = 9;
    OdasslCall c(2, 2, 1, rpdtestRes, 1e-8, true);
    // The solution starts as a sine, so the roots expected are pi and 2 pi, with the step event at
    // 4 between them.
    c.y = p.y0;
    c.yp = p.yp0;
    c.info[17] = 1;  // step events
    s.stepEventAt = 4.0;
    ASSERT_EQ(c.roots(10.0), 0);
    ASSERT_EQ(c.idid, 4);
    EXPECT_NEAR(c.t, M_PI, 1e-6);
    // This word is the root flag: 1 after the return at pi, and 0 after the step event further
    // down.
    EXPECT_EQ(c.idum[20], 1);
    c.info[0] = 0;
    // After an event the integration starts again from the current point, and a start needs a yp
    // that fits y there, so it is evaluated anew.
    p.rhs(c.t, c.y.data(), c.yp.data());
    ASSERT_EQ(c.roots(10.0), 0);
    EXPECT_EQ(c.idid, 5);
    // The event is reported at the end of a step that has reached 4.0, and where that step ends
    // depends on the step size, so a range is checked.
    EXPECT_GE(c.t, 4.0);
    EXPECT_LT(c.t, 5.0);
    EXPECT_EQ(c.idum[20], 0);
    c.info[0] = 0;
    p.rhs(c.t, c.y.data(), c.yp.data());
    ASSERT_EQ(c.roots(10.0), 0);
    EXPECT_EQ(c.idid, 4);
    EXPECT_NEAR(c.t, 2 * M_PI, 1e-6);
}

// A crossing function that cannot be evaluated beyond some time ends the
// search at the first point where it can again: IDID 14, Y at T.
TEST(OdasslDriver, SearchEndingAtAFailedCrossingReturns14)
{
    Session s;
    const Problem& p = *findProblem("linear_root");
    s.use(p);
    s.block.method = 9;
    s.gFailAfter = 0.3;
    OdasslCall c(1, 1, 1, rpdtestRes, 1e-8, true);
    c.y = p.y0;
    c.yp = p.yp0;
    c.info[2] = 1;
    double t = 0.0;
    int idid = 0;
    // The cap on calls ends the loop even if T stops advancing; the assertion after it then fails
    // on idid.
    for (int calls = 0; calls < 100 && c.t < 1.0; ++calls) {
        ASSERT_EQ(c.roots(1.0), 0);
        idid = c.idid;
        t = c.t;
        if (idid == 14) break;
        // Step by step continuation, with no restart, so the step that runs into the failing
        // crossing function is an ordinary one of the same integration.
        c.info[0] = 1;
    }
    ASSERT_EQ(idid, 14);
    EXPECT_LE(t, 0.3);
    // Y must belong to the returned T and not to the end of the step that was searched: at T =
    // 0.25, for example, it has to be 0.75.
    EXPECT_NEAR(c.y[0], 1.0 - t, 1e-10);
}

TEST(OdasslDriver, CrossingTypesAreChecked)
{
    Session s;
    s.use(*findProblem("oscillator"));
    OdasslCall c(2, 2, 1, rpdtestRes, 1e-6, true);
    c.y = {0.0, 1.0};
    c.yp = {1.0, 0.0};
    // The allowed types are -1, 0 and 1, and the message counts elements from 1, so jcross[0] is
    // reported as JCROSS(1).
    c.jcross[0] = 2;
    EXPECT_EQ(c.roots(1.0), 1);
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0].text,
              "Some element of crossing type vector JCROSS is not -1, 0 or 1\n(JCROSS(1) = 2.000000e+00).\n");
}

// A copy of the work arrays, INFO and the instance's records taken between
// two calls continues exactly as the original.
TEST(OdasslDriver, CopiedStateContinuesBitForBit)
{
    Session s;
    s.block.method = 9;
    rpdRecords()->form.ftype = RPD_FTYPE_INDEX;
    OdasslCall a(kPendulumEquations, kPendulumUnknowns, 0, rpdtestPendulumRes, 1e-6, false);
    pendulumStart(a.y.data(), a.yp.data());
    ASSERT_EQ(a.plain(0.5), 0);
    // Set before the copy is taken, so that the original and the copy both continue from 0.5
    // instead of starting again.
    a.info[0] = 1;
    expectCopyContinuesExactly(a, [](OdasslCall& c) { return c.plain(1.5); });
}

}  // namespace
}  // namespace rpdtest

namespace rpdtest {
namespace {

// Row equilibration over a range that spans both blocks changes the scaling
// of the Newton systems, not the solution.
TEST(OdasslDriver, RowScalingAcrossBothBlocks)
{
    std::vector<double> plain, scaled;
    for (int rows : {0, 1}) {
        Session s;
        s.block.method = 9;
        rpdRecords()->form.ftype = RPD_FTYPE_INDEX;
        OdasslCall c(kPendulumEquations, kPendulumUnknowns, 0, rpdtestPendulumRes, 1e-8, false);
        pendulumStart(c.y.data(), c.yp.data());
        // INFO(12) alone switches the scaling on. The row range 3 to 7 is filled in for both runs,
        // and rowScaling in the records confirms which of them used it.
        c.info[11] = rows;
        c.iset[0] = 3;
        c.iset[1] = 7;
        ASSERT_EQ(c.plain(1.0), 0);
        ASSERT_EQ(c.idid, 3);
        EXPECT_EQ(rpdRecords()->odassl.rowScaling, rows);
        (rows ? scaled : plain) = c.y;
    }
    // Only the first four unknowns are compared, at a tolerance looser than the 1e-8 of the
    // integrations, since the two runs need not take the same steps.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(scaled[i], plain[i], 1e-6);
}

}  // namespace
}  // namespace rpdtest

namespace rpdtest {
namespace {

// Kept at namespace scope so that the message sink, a lambda without captures, can count into it.
int jacobianMessages = 0;

// A column whose perturbed evaluations fail is retried with -DEL/5, each
// retry announced; the fourth failure ends the matrix with IRES set.
TEST(OdasslMatrix, FailedPerturbedEvaluationsAreRetried)
{
    VRXSetMessageSinkListening([] { return 1; });
    VRXSetMessageSink([](const char* text, int, int) {
        if (std::string(text) == "Failed to evaluate model for ODE-Jacobian") ++jacobianMessages;
    });
    const Problem& p = *findProblem("oscillator");
    // One failure is overcome by the first retry, while four use up every attempt for the first
    // column.
    for (int failures : {1, 4}) {
        SCOPED_TRACE(failures);
        jacobianMessages = 0;
        Session s;
        s.use(p);
        s.failure = Failure::Ires1;
        s.failAt = 1;
        s.failTimes = failures;
        int neq = 2, ny = 2, nc = 0, ldc = 1, mtype = 2, irowsc = 0, ir1 = 0, ir2 = 0, ires = 0,
            ier = 0, ipar = 0;
        int callinfo[3] = {0, 0, 0};
        double tn = 0.0, uround = 1e-14, cj = 100.0, h = 0.01, rpar = 0.0;
        std::vector<double> y = {0.0, 1.0}, yp = {1.0, 0.0}, wt = {1.0, 1.0}, delta(2);
        // The base residual is taken from the problem directly and not through rpdtestRes, so that
        // the failures set above fall on the perturbed evaluations.
        p.residualForm(tn, y.data(), yp.data(), delta.data());
        std::vector<double> wm(neq * neq + 2 * neq);
        std::vector<int> ipvt(2);
        double* a11 = wm.data() + neq;
        ASSERT_EQ(rpdac4_(&neq, &ny, &nc, &ldc, &tn, y.data(), yp.data(), &rpar, &ipar, callinfo,
                          rpdtestRes, delta.data(), &uround, &cj, &h, wt.data(), wm.data(), a11,
                          a11 + 4, a11 + 4, a11 + 6, a11 + 4, &mtype, &irowsc, &ir1, &ir2,
                          ipvt.data(), ipvt.data() + 2, &ires, &ier),
                  0);
        // Each retry gives one message. The fourth failure is followed by no retry, so four
        // failures give three messages.
        EXPECT_EQ(jacobianMessages, failures == 1 ? 1 : 3);
        EXPECT_EQ(ires != 0, failures == 4);
        // The perturbed entries of y and yp are put back exactly, also when the matrix is given
        // up.
        EXPECT_EQ(y, (std::vector<double>{0.0, 1.0}));
        EXPECT_EQ(yp, (std::vector<double>{1.0, 0.0}));
        EXPECT_EQ(s.iuser[3], 0);
        if (failures == 1) {
            EXPECT_EQ(ier, 0);
            // The entry is 0 - CJ = -100. It stays first in the factored block because the other
            // entry of its column is only -1, so no rows are exchanged.
            EXPECT_NEAR(a11[0], -100.0, 1e-5);  // the column by the reversed increment
        }
    }
    // The sink outlives the sessions of this test, so it is removed here and later tests do not
    // count into it.
    VRXSetMessageSink(nullptr);
    VRXSetMessageSinkListening(nullptr);
}

}  // namespace
}  // namespace rpdtest
