// The DASSL core: weights, norm and interpolation, and a copy of the block and
// the work arrays taken in the middle of a run continuing bit for bit.
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "harness.h"

namespace {

using namespace rpdtest;

TEST(DasslCore, WeightsScalarAndVector)
{
    int n = 3, vector = 1, scalar = 0, ipar = 0;
    double rpar = 0.0;
    double rtol[3] = {1e-3, 1e-2, 1e-1}, atol[3] = {1.0, 2.0, 3.0}, y[3] = {-10.0, 10.0, 0.0};
    double wt[3];
    rpdaz2_(&n, &vector, rtol, atol, y, wt, &rpar, &ipar);
    EXPECT_DOUBLE_EQ(1.01, wt[0]);
    EXPECT_DOUBLE_EQ(2.1, wt[1]);
    EXPECT_DOUBLE_EQ(3.0, wt[2]);
    rpdaz2_(&n, &scalar, rtol, atol, y, wt, &rpar, &ipar);
    EXPECT_DOUBLE_EQ(1.01, wt[1]);
    EXPECT_DOUBLE_EQ(1.0, wt[2]);
}

TEST(DasslCore, NormIsScaledRootMeanSquare)
{
    int n = 4, ipar = 0;
    double rpar = 0.0;
    double v[4] = {3.0, -4.0, 0.0, 0.0}, wt[4] = {1.0, 1.0, 1.0, 1.0};
    EXPECT_DOUBLE_EQ(2.5, rpdaz6_(&n, v, wt, &rpar, &ipar));
    double huge[4] = {3e300, -4e300, 0.0, 0.0};  // no overflow in the squares
    EXPECT_DOUBLE_EQ(2.5e300, rpdaz6_(&n, huge, wt, &rpar, &ipar));
    double zero[4] = {};
    EXPECT_EQ(0.0, rpdaz6_(&n, zero, wt, &rpar, &ipar));
}

TEST(DasslCore, InterpolationIsExactOnItsPolynomials)
{
    // History of p(t) = 1 + 2t - t^2 + 0.5t^3 at t = 1, 0.8, 0.5, 0.1 in the
    // modified divided differences of the method: PHI(j+1) = psi_1..psi_j times
    // the divided difference over the j+1 latest points.
    auto p = [](double t) { return 1.0 + 2.0 * t - t * t + 0.5 * t * t * t; };
    auto dp = [](double t) { return 2.0 - 2.0 * t + 1.5 * t * t; };
    const double ts[4] = {1.0, 0.8, 0.5, 0.1};
    double dd[4][4];
    for (int i = 0; i < 4; ++i) dd[i][0] = p(ts[i]);
    for (int j = 1; j < 4; ++j)
        for (int i = 0; i + j < 4; ++i)
            dd[i][j] = (dd[i][j - 1] - dd[i + 1][j - 1]) / (ts[i] - ts[i + j]);
    double psi[6] = {0.2, 0.5, 0.9, 1.0, 1.0, 1.0};
    double phi[6] = {};
    double scale = 1.0;
    for (int j = 0; j < 4; ++j) {
        phi[j] = scale * dd[0][j];
        if (j < 3) scale *= psi[j];
    }
    int n = 1, kold = 3;
    double tn = 1.0;
    for (double tout : {1.0, 0.65, 0.3, 1.2}) {
        double y = 0.0, yp = 0.0;
        rpdaz4_(&tn, &tout, &y, &yp, &n, &kold, phi, psi);
        EXPECT_NEAR(p(tout), y, 1e-14) << tout;
        EXPECT_NEAR(dp(tout), yp, 1e-13) << tout;
    }
}

TEST(DasslCore, ConstantsOfTheTable)
{
    EXPECT_EQ(2.0, rpcbma_[0]);
    EXPECT_EQ(1e-14, rpcbma_[1]);
    EXPECT_EQ(1e30, rpcbma_[2]);
    EXPECT_EQ(0.0, rpcbma_[3]);
}

TEST(DasslCore, CopyTakenMidRunContinuesBitForBit)
{
    for (int withRoots = 0; withRoots <= 1; ++withRoots) {
        Session s;
        const Problem& p = *findProblem(withRoots ? "oscillator" : "robertson");
        s.use(p);
        DasslCall a(p, 1e-7, withRoots != 0);
        ASSERT_EQ(0, a.call(withRoots != 0, 0.5));
        DasslCall b = a;  // the work arrays
        const IntegratorRecords records = s.block.integrators;  // and the block's records
        ASSERT_EQ(0, a.call(withRoots != 0, 2.5));
        s.block.integrators = records;
        ASSERT_EQ(0, b.call(withRoots != 0, 2.5));
        EXPECT_EQ(a.idid, b.idid);
        EXPECT_EQ(0, std::memcmp(&a.t, &b.t, sizeof a.t));
        EXPECT_EQ(0, std::memcmp(a.y.data(), b.y.data(), sizeof(double) * a.y.size()));
        EXPECT_EQ(0, std::memcmp(a.dum.data(), b.dum.data(), sizeof(double) * a.dum.size()));
        EXPECT_EQ(0, std::memcmp(a.iset, b.iset, sizeof a.iset));
    }
}

}  // namespace
