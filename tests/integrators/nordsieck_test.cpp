// Nordsieck helpers shared by LSODE and LSODAR: the coefficient tables
// against exact ones, interpolation of a polynomial history with its window
// and refusals, the diagonal solve, and the error weights.
#include <cmath>
#include <gtest/gtest.h>

#include "harness.h"

namespace {

using namespace rpdtest;

// An exact fraction kept as integers, so rounding comes in only when value() converts and divides.
struct Ratio {
    long long num, den;
    double value() const { return static_cast<double>(num) / static_cast<double>(den); }
};
// One order's exact coefficients. expectTables picks a column by its position in the array,
// exact[q - 1], and reads el[0] to el[q] of it.
struct ExactColumn {
    int q;
    Ratio el[13];
    Ratio tesco[3];
};
#include "nordsieck_tables.inc"

void expectTables(int meth, const ExactColumn* exact, int orders)
{
    // Both tables are column-major with one column per order, and have room for 12 orders even
    // when fewer are compared.
    double elco[13 * 12], tesco[3 * 12];
    rpdoz4_(&meth, elco, tesco);
    for (int q = 1; q <= orders; ++q) {
        const ExactColumn& c = exact[q - 1];
        for (int i = 1; i <= q + 1; ++i) {
            const double want = c.el[i - 1].value();
            // The tolerance is relative, so an exact value of 0 leaves no tolerance and the table
            // must hold 0 itself.
            EXPECT_NEAR(want, elco[(q - 1) * 13 + i - 1], 1e-14 * std::fabs(want))
                << "meth " << meth << " ELCO(" << i << "," << q << ")";
        }
        for (int i = 1; i <= 3; ++i) {
            const double want = c.tesco[i - 1].value();
            EXPECT_NEAR(want, tesco[(q - 1) * 3 + i - 1], 1e-13 * std::fabs(want))
                << "meth " << meth << " TESCO(" << i << "," << q << ")";
        }
    }
}

TEST(NordsieckTables, WholeTablesEqualTheExactOnes)
{
    expectTables(1, kExactAdams, 12);
    expectTables(2, kExactBdf, 5);
    expectTables(7, kExactAdams, 12);  // every method other than 2 is Adams
}

TEST(NordsieckTables, TrapezoidalRuleAndBackwardEuler)
{
    double elco[13 * 12], tesco[3 * 12];
    int meth = 1;
    rpdoz4_(&meth, elco, tesco);
    // With 13 entries to a column, elco[13] is ELCO(1,2), the start of the order 2 column, and
    // tesco[1] is TESCO(2,1).
    EXPECT_EQ(2.0, tesco[1]);
    EXPECT_EQ(0.5, elco[13]);
    EXPECT_EQ(1.0, elco[14]);
    EXPECT_EQ(0.5, elco[15]);
    meth = 2;
    rpdoz4_(&meth, elco, tesco);
    EXPECT_EQ(1.0, elco[0]);
    EXPECT_EQ(1.0, elco[1]);
}

// History of y(t) = (t^3 - 2t^2 + 3t - 1, 2t^3 + t) at TCUR = 2 with H = 0.5,
// order 3: YH(i, j) = H^(j-1)/(j-1)! y^(j-1)(TCUR).
struct PolynomialHistory {
    static constexpr int kN = 2;
    double yh[kN * 4];
    int nyh = kN;
    static void derivatives(double t, int k, double* out)
    {
        const double a[4] = {-1.0, 3.0, -2.0, 1.0};
        const double b[4] = {0.0, 1.0, 0.0, 2.0};
        for (int c = 0; c < 2; ++c) {
            const double* p = c == 0 ? a : b;
            double s = 0.0;
            for (int d = k; d <= 3; ++d) {
                double f = 1.0;
                // The factor d (d-1) ... (d-k+1) that k differentiations bring down from t^d. For
                // k = 2 at t = 2 the first component gives -2*2 + 1*6*2 = 8, which is 6t - 4.
                for (int e = 0; e < k; ++e) f *= d - e;
                s += p[d] * f * std::pow(t, d - k);
            }
            out[c] = s;
        }
    }
    // Besides yh this fills the shared multistep state, which rpdoz3_ needs because its arguments
    // carry neither the step nor the order.
    PolynomialHistory()
    {
        MultistepState& m = rpdMultistep();
        m.N = kN;
        m.NQ = 3;
        m.L = 4;
        m.H = 0.5;
        m.HU = 0.5;
        m.TCUR = 2.0;
        m.UROUND = 1e-14;
        double scale = 1.0;
        for (int j = 1; j <= 4; ++j) {
            double d[2];
            derivatives(2.0, j - 1, d);
            // Builds H^(j-1)/(j-1)! step by step: 1, 0.5, 0.125, then 0.125 * 0.5 / 3 = 0.0208333.
            if (j > 1) scale *= 0.5 / (j - 1);
            for (int i = 0; i < kN; ++i) yh[(j - 1) * kN + i] = scale * d[i];
        }
    }
};

TEST(NordsieckInterpolation, ExactOnAPolynomialHistory)
{
    Session s;
    PolynomialHistory h;
    // Both ends of the window TCUR - HU = 1.5 to TCUR = 2, a point inside, and one past the end by
    // less than the allowed slack of 2.5e-12.
    for (double t : {1.5, 1.7, 2.0, 2.0 + 1e-13}) {
        for (int k = 0; k <= 3; ++k) {
            double dky[2] = {0.0, 0.0}, want[2];
            double tt = t;
            ASSERT_EQ(0, rpdoz3_(&tt, &k, h.yh, &h.nyh, dky)) << t << " " << k;
            PolynomialHistory::derivatives(t, k, want);
            for (int i = 0; i < 2; ++i) EXPECT_NEAR(want[i], dky[i], 1e-12) << t << " " << k;
        }
    }
    int k = 0;
    double t = 2.0, dky[2];
    ASSERT_EQ(0, rpdoz3_(&t, &k, h.yh, &h.nyh, dky));
    // At T = TCUR every higher term has a zero factor, so the first column must come back without
    // rounding.
    EXPECT_EQ(h.yh[0], dky[0]);
    EXPECT_EQ(h.yh[1], dky[1]);
    EXPECT_TRUE(s.messages.empty()) << s.allMessages();
}

TEST(NordsieckInterpolation, OutsideTheWindowIsRefusedWithItsThreeValues)
{
    Session s;
    PolynomialHistory h;
    int k = 0;
    double dky[2] = {7.0, 7.0};
    double t = 2.0 + 1e-11;  // delta = 100 * 1e-14 * 2.5 = 2.5e-12
    EXPECT_EQ(1, rpdoz3_(&t, &k, h.yh, &h.nyh, dky));
    // The 7.0 put in beforehand is still there, so a refused call writes no result.
    EXPECT_EQ(7.0, dky[0]);
    EXPECT_TRUE(s.hasMessage(2,
                             "Interpolation was required for a time instant T (=2.000000e+00), "
                             "which\nis not in the current interval of integration\nTCUR - HU "
                             "(=1.500000e+00) ... TCUR (=2.000000e+00), where\nTCUR is the current "
                             "time instant and HU is the last stepsize used.\n"))
        << s.allMessages();
    // The lower edge has the same slack: 1e-11 below 1.5 is further out than 2.5e-12.
    t = 1.5 - 1e-11;
    EXPECT_EQ(1, rpdoz3_(&t, &k, h.yh, &h.nyh, dky));
}

TEST(NordsieckInterpolation, DerivativeOrderOutOfRange)
{
    Session s;
    PolynomialHistory h;
    // Orders 0 to NQ = 3 are allowed, so these are the nearest refused values on either side. T =
    // TCUR is inside the window and cannot be the cause.
    for (int k : {4, -1}) {
        double t = 2.0, dky[2] = {7.0, 7.0};
        EXPECT_EQ(1, rpdoz3_(&t, &k, h.yh, &h.nyh, dky));
        EXPECT_EQ(7.0, dky[0]);
        EXPECT_EQ(7.0, dky[1]);
        EXPECT_TRUE(s.hasMessage(
            2, "Interpolation of derivative of order K (=" + std::to_string(k) +
                   ") is not allowed.\n"))
            << s.allMessages();
    }
}

TEST(NordsieckSolve, DiagonalForm)
{
    Session s;
    MultistepState& m = rpdMultistep();
    m.N = 2;
    m.MITER = 3;
    m.H = 0.1;
    m.EL0 = 1.0;
    // wm[1] is the H*EL0 the diagonal was formed with, and the inverse diagonal starts at wm[2].
    // Here 0.1 * 1.0 matches it, so x is just multiplied by 2 and 4.
    double wm[4] = {0.0, 0.1, 2.0, 4.0};
    int iwm[22] = {};
    double x[2] = {1.0, 1.0};
    rpdoz5_(wm, iwm, x, nullptr);
    EXPECT_EQ(0, m.IERSL);
    EXPECT_EQ(2.0, x[0]);
    EXPECT_EQ(4.0, x[1]);
    // H*EL0 doubled: each entry becomes 1/d, d = 1 - 2 (1 - 1/w)
    double changed[4] = {0.0, 0.1, 4.0, 0.5};
    // The ratio is now 0.2 / 0.1 = 2. For w = 4, d = 1 - 2 * 0.75 = -0.5 gives -2, and for w =
    // 0.5, d = 1 - 2 * (-1) = 3 gives 1/3. The new H*EL0 is stored back in wm[1].
    m.H = 0.2;
    x[0] = x[1] = 1.0;
    rpdoz5_(changed, iwm, x, nullptr);
    EXPECT_EQ(0, m.IERSL);
    EXPECT_DOUBLE_EQ(0.2, changed[1]);
    EXPECT_DOUBLE_EQ(-2.0, x[0]);
    EXPECT_DOUBLE_EQ(1.0 / 3.0, x[1]);
    // d = 0: refused
    double singular[4] = {0.0, 0.1, 2.0, 4.0};
    // H is still 0.2, so w = 2 gives d = 1 - 2 * 0.5 = 0, which cannot be inverted.
    rpdoz5_(singular, iwm, x, nullptr);
    EXPECT_EQ(1, m.IERSL);
}

TEST(NordsieckWeights, ToleranceKinds)
{
    // Each weight is rtol * |y| + atol, and the negative y[0] shows that the absolute value is
    // taken. For the second weight ITOL 2 gives 0.1 * 10 + 2 = 3, ITOL 3 gives 0.2 * 10 + 1 = 3
    // and ITOL 4 gives 0.2 * 10 + 2 = 4. The other values use the first element of both
    // tolerances.
    double rtol[2] = {0.1, 0.2}, atol[2] = {1.0, 2.0}, y[2] = {-10.0, 10.0}, ewt[2];
    int n = 2;
    struct Case {
        int itol;
        double w0, w1;
    };
    for (const Case& c : {Case{0, 2.0, 2.0}, Case{1, 2.0, 2.0}, Case{7, 2.0, 2.0},
                          Case{2, 2.0, 3.0}, Case{3, 2.0, 3.0}, Case{4, 2.0, 4.0}}) {
        int itol = c.itol;
        rpdoz6_(&n, &itol, rtol, atol, y, ewt);
        EXPECT_DOUBLE_EQ(c.w0, ewt[0]) << c.itol;
        EXPECT_DOUBLE_EQ(c.w1, ewt[1]) << c.itol;
    }
}

}  // namespace
