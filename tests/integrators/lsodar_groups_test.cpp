// LSODAR's difference-quotient matrix from the model's column groups: this
// program carries its own group tables (columns 1 and 3 share a group), so
// the grouped matrix can be held against the model's Jacobian and against the
// column-by-column one.
#include <cmath>
#include <gtest/gtest.h>

#include "harness.h"

extern "C" {
// groups {1, 3} and {2}; per group and row the column read from it
extern const int QJacobianCG_[] = {2, 2, 1, 3, 1, 2};
extern const int QJacobianGC_[] = {1, 0, 3, 2, 2, 2};
double QJacobianCD_[3];
}

namespace {

using namespace rpdtest;

// y' = A y with A = [[-1, 0.5, 0], [0, -2, 0], [0, 0.3, -1000]]: columns 1 and 3
// share no row.
void rhs(double, const double* y, double* d)
{
    d[0] = -y[0] + 0.5 * y[1];
    d[1] = -2.0 * y[1];
    d[2] = 0.3 * y[1] - 1000.0 * y[2];
}
void jacobian(double, const double*, const double*, double* a, double* b)
{
    const double j[9] = {-1.0, 0.0, 0.0, 0.5, -2.0, 0.3, 0.0, 0.0, -1000.0};
    for (int i = 0; i < 9; ++i) {
        a[i] = j[i];
        b[i] = i % 4 == 0 ? -1.0 : 0.0;
    }
}
void exact(double t, double* y)
{
    // y2 = e^-2t; y1 = (1.5 - 0.5 e^-t... ) from y(0) = (1, 1, 1)
    const double e2 = std::exp(-2.0 * t);
    y[1] = e2;
    y[0] = 1.5 * std::exp(-t) - 0.5 * e2;
    const double c = 0.3 / 998.0;
    y[2] = c * e2 + (1.0 - c) * std::exp(-1000.0 * t);
}

Problem grouped()
{
    return {"grouped", 3, false, 0.0, 5.0, {1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}, rhs, nullptr,
            jacobian, 0, nullptr, exact, {}};
}

struct Prepared {
    double wm[2 + 9];
    int nfe;
    int fCalls;
};

Prepared prepare(int miter, int n)
{
    Session s;
    Problem p = grouped();
    p.neq = n;
    s.use(p);
    MultistepState& m = rpdMultistep();
    m.N = n;
    m.MITER = miter;
    m.H = 0.01;
    m.EL0 = 1.0;
    m.UROUND = 1e-14;
    m.NFE = 0;
    double y[3] = {1.0, 2.0, 3.0}, yh[9] = {1.0, 2.0, 3.0}, ewt[3] = {1e4, 1e4, 1e4};
    double ftem[3], savf[3];
    rhs(0.0, y, savf);
    Prepared r{};
    r.wm[0] = 1e-7;
    int iwm[23] = {};
    int neq = n, nyh = n, callinfo[3] = {0, 0, 0}, ipar = 0;
    double rpar = 0.0;
    EXPECT_EQ(0, rpdoc6_(&neq, y, yh, &nyh, ewt, ftem, savf, r.wm, iwm, &rpar, &ipar, callinfo,
                         rpdtestF, rpdtestOdeJac));
    EXPECT_EQ(0, s.iuser[3]);
    EXPECT_EQ(1.0, y[0]);
    EXPECT_EQ(3.0, y[2]);
    r.nfe = m.NFE;
    r.fCalls = s.fCalls;
    return r;
}

TEST(LsodarGroups, GroupedDifferencesEqualTheJacobian)
{
    const Prepared analytic = prepare(1, 3);
    const Prepared groups = prepare(2, 3);
    EXPECT_EQ(2, groups.nfe);      // one evaluation per group
    EXPECT_EQ(3, groups.fCalls);   // and the fresh one, not counted
    for (int i = 2; i < 11; ++i) EXPECT_NEAR(analytic.wm[i], groups.wm[i], 1e-6) << i;
}

TEST(LsodarGroups, AsManyGroupsAsColumnsGoColumnByColumn)
{
    const Prepared columns = prepare(2, 2);  // 2 groups for 2 columns
    EXPECT_EQ(2, columns.nfe);
    EXPECT_EQ(3, columns.fCalls);
}

TEST(LsodarGroups, StiffIntegrationWithGroupedMatrix)
{
    Session s;
    const Problem p = grouped();
    s.use(p);
    Outcome r = integrate(4, p, 1e-8, false);
    ASSERT_TRUE(r.ok) << s.allMessages();
    double want[3];
    exact(p.tend, want);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(want[i], r.y[i], 1e-6) << i;
    EXPECT_GT(r.jacEvals, 0);  // BDF with its matrix
}

}  // namespace
