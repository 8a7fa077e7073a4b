// The DASSL iteration matrix: grouped difference quotients, column by column,
// and the model's Jacobian give the same matrix; the retries of a column whose
// residual failed; the evaluation purpose around every exit. This program
// carries its own column groups (the tables are link-time globals of a model).
#include <cmath>
#include <gtest/gtest.h>

#include "harness.h"

// f1 = -y1^2, f2 = -y2 + y3, f3 = -3 y3: columns 1 and 2 share no row.
extern "C" {
extern const int QJacobianCG_[] = {2, 2, 1, 2, 1, 3};
extern const int QJacobianGC_[] = {1, 2, 0, 0, 3, 3};
double QJacobianCD_[3];
}

namespace {

using namespace rpdtest;

void groupRhs(double, const double* y, double* d)
{
    d[0] = -y[0] * y[0];
    d[1] = -y[1] + y[2];
    d[2] = -3.0 * y[2];
}
void groupJac(double, const double* y, const double*, double* a, double* b)
{
    for (int i = 0; i < 9; ++i) {
        a[i] = 0.0;
        b[i] = (i % 4 == 0) ? -1.0 : 0.0;
    }
    a[0] = -2.0 * y[0];
    a[4] = -1.0;
    a[7] = 1.0;
    a[8] = -3.0;
}

const Problem kGrouped = {"grouped", 3, false, 0.0, 1.0, {1.0, 2.0, 3.0}, {-1.0, 1.0, -9.0},
                          groupRhs, nullptr, groupJac, 0, nullptr, nullptr, {}};

// The factored matrix of one rpdaz8_ call at a fixed point.
struct Matrix {
    int neq = 3;
    double x = 0.0, cj = 10.0, h = 0.1, uround = 1e-14, rpar = 0.0;
    double y[3] = {1.0, 2.0, 3.0}, yp[3] = {-1.0, 1.0, -9.0}, delta[3], wt[3] = {1e-6, 1e-6, 1e-6},
           e[3], wm[9];
    int idum[23] = {}, ier = -1, ires = 0, ipar = 0, ntemp = 10;
    int callinfo[3] = {};
    int make(int mtype)
    {
        idum[3] = mtype;
        active()->problem->residualForm(x, y, yp, delta);
        return rpdaz8_(&neq, &x, y, yp, delta, &cj, &h, &ier, wt, e, wm, idum, callinfo,
                       rpdtestRes, &ires, &uround, rpdtestJac, &rpar, &ipar, &ntemp);
    }
};

TEST(DasslMatrix, GroupedEqualsColumnsEqualsAnalytic)
{
    Session s;
    s.use(kGrouped);
    Matrix grouped;
    ASSERT_EQ(0, grouped.make(2));
    EXPECT_EQ(2, s.resCalls);  // one evaluation per group
    EXPECT_EQ(0, s.iuser[3]);
    EXPECT_EQ(1, s.purposeSeen);
    // a failed group hands the whole matrix to the column path
    s.failure = Failure::Ires1;
    s.failAt = s.resCalls + 1;
    Matrix columns;
    ASSERT_EQ(0, columns.make(2));
    EXPECT_EQ(2 + 1 + 3, s.resCalls);
    s.failure = Failure::None;
    Matrix analytic;
    ASSERT_EQ(0, analytic.make(1));
    EXPECT_EQ(1, s.jacCalls);
    EXPECT_EQ(1, s.purposeAtJacobian);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(analytic.wm[i], grouped.wm[i], 1e-6 * (1.0 + std::fabs(analytic.wm[i])));
        EXPECT_NEAR(analytic.wm[i], columns.wm[i], 1e-6 * (1.0 + std::fabs(analytic.wm[i])));
    }
    EXPECT_EQ(0, grouped.ier);
    EXPECT_EQ(0, s.iuser[3]);
}

TEST(DasslMatrix, ColumnRetriesShrinkAndTurnTheIncrement)
{
    // Column 1 fails three times: increments DEL, -DEL/5, +DEL/25, -DEL/125.
    Session s;
    Problem p = kGrouped;
    s.use(p);
    s.recordTimes = true;
    std::vector<double> ys;
    static std::vector<double>* seen;
    seen = &ys;
    p.rhs = [](double t, const double* y, double* d) {
        seen->push_back(y[0]);
        groupRhs(t, y, d);
    };
    s.failure = Failure::Ires1;
    s.failAt = 2;  // the grouped path fails, then the first column three times
    s.failTimes = 4;
    Matrix m;
    m.wt[0] = 1e-6;
    ASSERT_EQ(0, m.make(2));
    EXPECT_EQ(0, m.ires);
    // Only successful evaluations reach the right-hand side: the first group,
    // then the fourth attempt on column 1. DEL = sqrt(UROUND) * max(|y|, |h yp|,
    // |wt|) signed like h yp: -1e-7; the fourth attempt uses -DEL/125.
    // (ys[0] is the unperturbed residual the test itself formed)
    ASSERT_GE(ys.size(), 3u);
    EXPECT_NEAR(-1e-7, ys[1] - 1.0, 1e-15);
    EXPECT_NEAR(8e-10, ys[2] - 1.0, 1e-15);
    EXPECT_EQ(0, s.iuser[3]);
}

TEST(DasslMatrix, FourFailedAttemptsEndTheMatrix)
{
    Session s;
    s.use(kGrouped);
    s.failure = Failure::Ires1;
    s.failAt = 1;
    s.failTimes = 100;
    Matrix m;
    EXPECT_EQ(0, m.make(2));
    EXPECT_LT(m.ires, 0);
    EXPECT_EQ(1 + 4, s.resCalls);  // the group, then four attempts on column 1
    EXPECT_EQ(0, s.iuser[3]);
    // one note per failed attempt of the column (the group's failure is silent)
    int notes = 0;
    for (const Message& msg : s.messages)
        if (msg.text.find("Failed to evaluate model for ODE-Jacobian") != std::string::npos) ++notes;
    EXPECT_EQ(4, notes) << s.allMessages();
}

TEST(DasslMatrix, CallbackFailureReturnsOne)
{
    Session s;
    s.use(kGrouped);
    s.failure = Failure::Value1;
    s.failAt = 1;
    Matrix m;
    EXPECT_EQ(1, m.make(2));
    EXPECT_EQ(0, s.iuser[3]);
    EXPECT_EQ(1.0, m.y[0]);  // the perturbed columns are restored
    EXPECT_EQ(2.0, m.y[1]);
}

TEST(DasslMatrix, NothingForTypeThree)
{
    Session s;
    s.use(kGrouped);
    Matrix m;
    for (double& v : m.wm) v = 7.0;
    m.ier = 5;
    ASSERT_EQ(0, m.make(3));
    for (double v : m.wm) EXPECT_EQ(7.0, v);
    EXPECT_EQ(0, m.ier);
    double d[3] = {1.0, 2.0, 3.0};
    rpdaz7_(&m.neq, d, m.wm, m.idum);
    EXPECT_EQ(2.0, d[1]);
}

TEST(DasslMatrix, BandedMatchesDense)
{
    Session s;
    s.use(kGrouped);
    Matrix dense;
    ASSERT_EQ(0, dense.make(1));
    double b[3] = {1.0, -2.0, 0.5};
    rpdaz7_(&dense.neq, b, dense.wm, dense.idum);
    // banded by differences, ML = MU = 1: 4 rows of 3 columns and the save area
    int neq = 3, ier = -1, ires = 0, ipar = 0;
    double x = 0.0, cj = 10.0, h = 0.1, uround = 1e-14, rpar = 0.0;
    double y[3] = {1.0, 2.0, 3.0}, yp[3] = {-1.0, 1.0, -9.0}, delta[3], e[3];
    double wt[3] = {1e-6, 1e-6, 1e-6};
    int idum[23] = {1, 1, 0, 5};
    const int lenpd = 4 * 3;
    std::vector<double> wm(lenpd + 2 * (3 / 3 + 1));
    int ntemp = lenpd + 1;
    int callinfo[3] = {};
    kGrouped.residualForm(x, y, yp, delta);
    ASSERT_EQ(0, rpdaz8_(&neq, &x, y, yp, delta, &cj, &h, &ier, wt, e, wm.data(), idum, callinfo,
                         rpdtestRes, &ires, &uround, rpdtestJac, &rpar, &ipar, &ntemp));
    EXPECT_EQ(0, ier);
    EXPECT_EQ(1.0, y[0]);
    double c[3] = {1.0, -2.0, 0.5};
    rpdaz7_(&neq, c, wm.data(), idum);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], c[i], 1e-6 * (1.0 + std::fabs(b[i])));
    EXPECT_EQ(0, s.iuser[3]);
}

}  // namespace
