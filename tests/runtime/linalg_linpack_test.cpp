// LINPACK routines and unit-stride kernels, against plain reference loops.
#include <cfloat>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "crvf.h"

namespace {

const double kNaN = std::nan("");
const double kInf = HUGE_VAL;

// Column-major product y = A x (or A' x).
std::vector<double> multiply(const std::vector<double>& a, int n, const std::vector<double>& x,
                             bool transpose = false) {
    std::vector<double> y(n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            y[i] += (transpose ? a[i * n + j] : a[j * n + i]) * x[j];
    return y;
}

// A fixed, diagonally dominant test matrix with off-diagonal mixing.
std::vector<double> testMatrix(int n) {
    std::vector<double> a(n * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            a[j * n + i] = (i == j) ? 4.0 + i : std::sin(1.0 + i * 7 + j * 3);
    return a;
}

TEST(Dnrm2Fast1, Cases) {
    struct Case {
        std::vector<double> x;
        double expected;
    };
    const Case cases[] = {
        {{3, 4}, 5.0},
        {{1, kNaN, 2}, 1.7976931348623157e308},
        {{}, 0.0},
        {{0, 0, -2}, 2.0},
        {{-7}, 7.0},
        {{1e200, 1e200}, std::sqrt(2.0) * 1e200}, // no overflow from squaring
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(dnrm2_Fast1((int)c.x.size(), c.x.data()), c.expected);
    const double single = kNaN;
    EXPECT_TRUE(std::isnan(dnrm2_Fast1(1, &single))); // the one-element path has no guard
    const double negative[] = {3, 4};
    EXPECT_EQ(dnrm2_Fast1(-1, negative), 0.0);
}

TEST(Dnrm2Fast1, InfiniteElement) {
    const double x[] = {1.0, kInf, 2.0};
#if VRX_WINDOWS_BUILD
    EXPECT_EQ(dnrm2_Fast1(3, x), DBL_MAX);
#else
    EXPECT_FALSE(std::isfinite(dnrm2_Fast1(3, x)));
#endif
}

TEST(Kernels, AxpyAndDot) {
    const int n = 3;
    const double x[] = {1, kNaN, 3};
    double y[] = {1, 2, 3};
    const double zero = 0.0;
    daxpy1_(&n, &zero, x, y); // a = 0 does not touch y, NaN or not
    EXPECT_EQ(y[0], 1.0);
    EXPECT_EQ(y[1], 2.0);
    const double xs[] = {1, 2, 3}, two = 2.0;
    daxpy1_(&n, &two, xs, y);
    EXPECT_EQ(y[2], 9.0);
    EXPECT_EQ(ddot1_(&n, xs, xs), 14.0);
    const int none = 0, negative = -2;
    EXPECT_EQ(ddot1_(&none, xs, xs), 0.0);
    EXPECT_EQ(ddot1_(&negative, xs, xs), 0.0);
}

TEST(Dgefa, ZeroPivotReportedAndFactorisationCompletes) {
    double a[] = {0, 0, 0, 1}; // [[0,0],[0,1]]
    int ipvt[2], info = -1;
    const int n = 2;
    dgefa_(a, &n, &n, ipvt, &info);
    EXPECT_EQ(info, 1);
    EXPECT_EQ(ipvt[0], 1);
    EXPECT_EQ(ipvt[1], 2);
    EXPECT_EQ(a[3], 1.0);
}

TEST(Dgesl, SolvesAndTransposeSolves) {
    const int n = 5;
    const std::vector<double> a0 = testMatrix(n);
    const std::vector<double> x = {1, -2, 3, 0.5, -1};
    for (int job : {0, 1}) {
        std::vector<double> a = a0;
        std::vector<double> b = multiply(a0, n, x, job != 0);
        std::vector<int> ipvt(n);
        int info = -1;
        dgefa_(a.data(), &n, &n, ipvt.data(), &info);
        ASSERT_EQ(info, 0);
        dgesl_(a.data(), &n, &n, ipvt.data(), b.data(), &job);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], x[i], 1e-13) << "job " << job;
    }
}

TEST(Dgeco, ConditionEstimate) {
    const int n = 3;
    double zero[9] = {};
    int ipvt[3];
    double z[3], rcond = -1.0;
    dgeco_(zero, &n, &n, ipvt, &rcond, z);
    EXPECT_EQ(rcond, 0.0);

    // diag(1, 2, 4): the growth vector w = (1, 1/2, 1/4) gives y = (1, 1/4, 1/16),
    // so the estimate is ||w|| / (||y|| ||A||) = 1.75 / (1.3125 * 4) = 1/3.
    double diag[9] = {1, 0, 0, 0, 2, 0, 0, 0, 4};
    dgeco_(diag, &n, &n, ipvt, &rcond, z);
    EXPECT_NEAR(rcond, 1.0 / 3.0, 1e-15);

    // The estimate never exceeds the true reciprocal condition and stays close.
    const int m = 5;
    std::vector<double> a = testMatrix(m), inv(m * m);
    for (int j = 0; j < m; ++j) { // reference inverse, column by column
        std::vector<double> f = a, e(m, 0.0);
        std::vector<int> p(m);
        int info, job = 0;
        e[j] = 1.0;
        dgefa_(f.data(), &m, &m, p.data(), &info);
        dgesl_(f.data(), &m, &m, p.data(), e.data(), &job);
        for (int i = 0; i < m; ++i) inv[j * m + i] = e[i];
    }
    auto norm1 = [m](const std::vector<double>& v) {
        double best = 0;
        for (int j = 0; j < m; ++j) {
            double s = 0;
            for (int i = 0; i < m; ++i) s += std::fabs(v[j * m + i]);
            best = std::max(best, s);
        }
        return best;
    };
    const double exact = 1.0 / (norm1(a) * norm1(inv));
    std::vector<int> p(m);
    std::vector<double> zz(m);
    dgeco_(a.data(), &m, &m, p.data(), &rcond, zz.data());
    EXPECT_GE(rcond, exact * (1 - 1e-12));
    EXPECT_LE(rcond, exact * 10);
}

TEST(Dgbfa, BandSolveMatchesDenseSolve) {
    // n = 6, one sub- and two superdiagonals, in LINPACK band storage with
    // ml extra rows for the fill-in: row (ml + mu + 1 + i - j) of column j.
    const int n = 6, ml = 1, mu = 2, lda = 2 * ml + mu + 1;
    const int m = ml + mu + 1;
    std::vector<double> dense(n * n, 0.0), abd(lda * n, 0.0);
    for (int j = 1; j <= n; ++j)
        for (int i = std::max(1, j - mu); i <= std::min(n, j + ml); ++i) {
            const double v = (i == j) ? 0.5 + 0.1 * i : std::cos(1.0 * i + 2.0 * j);
            dense[(j - 1) * n + (i - 1)] = v;
            abd[(j - 1) * lda + (i - j + m - 1)] = v;
        }
    const std::vector<double> x = {1, 2, -1, 0.25, 3, -2};
    for (int job : {0, 1}) {
        std::vector<double> f = abd, b = multiply(dense, n, x, job != 0);
        std::vector<int> ipvt(n);
        int info = -1;
        dgbfa_(f.data(), &lda, &n, &ml, &mu, ipvt.data(), &info);
        ASSERT_EQ(info, 0);
        dgbsl_(f.data(), &lda, &n, &ml, &mu, ipvt.data(), b.data(), &job);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], x[i], 1e-12) << "job " << job;
    }
}

TEST(Dgbfa, ZeroColumnReported) {
    const int n = 3, ml = 1, mu = 1, lda = 4;
    double abd[12] = {0, 0, 1, 0, /**/ 0, 0, 0, 0, /**/ 0, 0, 1, 0}; // column 2 all zero
    int ipvt[3], info = 0;
    dgbfa_(abd, &lda, &n, &ml, &mu, ipvt, &info);
    EXPECT_EQ(info, 2);
}

} // namespace

// The reference estimator with static state, as an oracle.
extern "C" void dlacon_(const int* n, double* v, double* x, int* isgn, double* est, int* kase);

namespace {

// Runs the 1-norm estimator of a dense matrix to its end; without a state
// record, the reference one.
double estimateNorm1(const std::vector<double>& a, int n, DlaconState* st) {
    std::vector<double> v(n), x(n);
    std::vector<int> isgn(n);
    double est = 0.0;
    int kase = 0;
    for (;;) {
        if (st)
            dlacon_clean(&n, v.data(), x.data(), isgn.data(), &est, &kase, st);
        else
            dlacon_(&n, v.data(), x.data(), isgn.data(), &est, &kase);
        if (kase == 0) return est;
        x = multiply(a, n, x, kase == 2);
    }
}

TEST(DlaconClean, EstimatesTheOneNormWithCallerState) {
    const int n = 4;
    std::vector<double> a = testMatrix(n);
    const double exact = estimateNorm1(a, n, nullptr);
    DlaconState st{};
    EXPECT_EQ(estimateNorm1(a, n, &st), exact);

    // Two estimates interleaved step by step, each with its own record.
    std::vector<double> b = {2, 0, 0, 0, 0, -9, 0, 0, 0, 0, 1, 0, 0, 0, 0, 3};
    DlaconState s1{}, s2{};
    std::vector<double> v1(n), x1(n), v2(n), x2(n);
    std::vector<int> g1(n), g2(n);
    double e1 = 0, e2 = 0;
    int k1 = 0, k2 = 0;
    bool first = true;
    while (first || k1 != 0 || k2 != 0) {
        first = false;
        if (k1 != 0 || e1 == 0) {
            dlacon_clean(&n, v1.data(), x1.data(), g1.data(), &e1, &k1, &s1);
            if (k1 != 0) x1 = multiply(a, n, x1, k1 == 2);
        }
        if (k2 != 0 || e2 == 0) {
            dlacon_clean(&n, v2.data(), x2.data(), g2.data(), &e2, &k2, &s2);
            if (k2 != 0) x2 = multiply(b, n, x2, k2 == 2);
        }
    }
    EXPECT_EQ(e1, exact);
    EXPECT_NEAR(e2, 9.0, 1e-12);

    const int one = 1;
    double v = 0, x = 0, est = 0;
    int isgn = 0, kase = 0;
    DlaconState s{};
    dlacon_clean(&one, &v, &x, &isgn, &est, &kase, &s);
    EXPECT_EQ(kase, 1);
    x = -5.0; // A x for the 1x1 matrix [-5]
    dlacon_clean(&one, &v, &x, &isgn, &est, &kase, &s);
    EXPECT_EQ(kase, 0);
    EXPECT_EQ(est, 5.0);
}

} // namespace
