// Dynamic state selection: weighted pivoting and its hysteresis, the checks
// that hold still during Jacobian evaluations, conditional constraint rows,
// and redundant systems with their selection flags.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime_test_support.h"
#include "statesl.h"

#if !VRX_WINDOWS_BUILD

namespace {

using vrxtest::InstanceFixture;
using vrxtest::messages;
using vrxtest::runInBlock;

// One constraint among two candidates: n = 1, a = 1, m = 2. The Jacobian has
// leading dimension m, like the constraint rows of a linear set.
struct Pair {
    std::vector<double> work = std::vector<double>(2);
    std::vector<int> iw = std::vector<int>(9, 0);
    std::vector<double> Pm = std::vector<double>(2, -1.0);
    void compute(double j1, double j2, const double* nominal = nullptr) {
        const double J[4] = {j1, 0, j2, 0};
        ComputeP2(J, work.data(), 1, 1, 2, iw.data(), Pm.data(), nominal);
    }
    int check(double j1, double j2) {
        const double J[4] = {j1, 0, j2, 0};
        return CheckP(J, work.data(), 1, 2, iw.data(), Pm.data());
    }
};

class StateSelection : public InstanceFixture {};

TEST_F(StateSelection, PivotGoesToTheLargerCoefficient) {
    struct Case {
        double j1, j2;
        std::vector<double> nominal; // empty: none
        double pm1, pm2;             // the selection column
    };
    const Case cases[] = {
        {1, -1, {}, 0, 1},       // equal magnitudes: x1 is the pivot, x2 the state
        {1, -2, {}, 1, 0},       // x2 larger: x1 becomes the state
        {2, -1, {}, 0, 1},
        {1, -1, {1, 10}, 0, 0.1}, // scaled: x2 shrinks to 1/11, x1 to 1/2
        {1, -1, {10, 1}, 0.1, 0},
    };
    for (const Case& c : cases) {
        Pair p;
        p.compute(c.j1, c.j2, c.nominal.empty() ? nullptr : c.nominal.data());
        EXPECT_DOUBLE_EQ(p.Pm[0], c.pm1) << c.j1 << " " << c.j2;
        EXPECT_DOUBLE_EQ(p.Pm[1], c.pm2) << c.j1 << " " << c.j2;
    }
}

TEST_F(StateSelection, HysteresisKeepsTheCurrentChoice) {
    Pair p;
    p.compute(1, -1); // x1 pivot, x2 the state
    EXPECT_EQ(p.check(1, -1.05), 0); // 1.05 * 0.9 < 1
    EXPECT_EQ(p.check(1, -1.2), 1);  // 1.2 * 0.9 > 1
    EXPECT_EQ(p.iw[0], 1);           // a check leaves the pivot list alone

    p.compute(1, -1.05);
    EXPECT_EQ(p.Pm[1], 1.0); // still x2
    p.compute(1, -1.2);
    EXPECT_EQ(p.Pm[0], 1.0); // now x1
    EXPECT_EQ(p.Pm[1], 0.0);
    EXPECT_EQ(p.check(1, -1.2), 0);
}

TEST_F(StateSelection, NoChangeDuringJacobianEvaluation) {
    Pair p;
    p.compute(1, -1);
    iuser[3] = 1;
    EXPECT_EQ(p.check(1, -5), 0);
    iuser[3] = 0;
    EXPECT_EQ(p.check(1, -5), 1);
}

TEST_F(StateSelection, RankDeficientJacobianKeepsTheStates) {
    Pair p;
    p.compute(1, -1);
    p.compute(0, 0);
    EXPECT_EQ(p.Pm[0], 0.0);
    EXPECT_EQ(p.Pm[1], 1.0);
    EXPECT_EQ(p.check(0, 0), 1);
}

TEST_F(StateSelection, ArgumentErrorsReturnWithoutEndingTheProcess) {
    const int bad = -1, two = 2, one = 1, zero = 0;
    double a[4] = {};
    int ipiv[2], info = 0;
    dgetf2Dummy_(&bad, &two, a, &two, ipiv, nullptr, &info);
    EXPECT_EQ(info, -1);
    dgetrfDummy_(&two, &two, a, &one, ipiv, nullptr, &info);
    EXPECT_EQ(info, -4);
    int jpiv[2];
    const int three = 3;
    dgeff2Dummy_(&two, &two, &three, &zero, &two, a, &two, ipiv, jpiv, nullptr, nullptr, &info);
    EXPECT_EQ(info, -3);
    dgeff2Dummy_(&two, &two, &zero, &zero, &three, a, &two, ipiv, jpiv, nullptr, nullptr, &info);
    EXPECT_EQ(info, -4);
}

TEST_F(StateSelection, BlockedFactorisationReconstructs) {
    // Large enough for the blocked path; P A = L U with the returned pivots.
    const int n = 150;
    std::vector<double> a(n * n), lu;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) a[j * n + i] = std::sin(0.37 * i + 1.91 * j + 0.01 * i * j);
    lu = a;
    std::vector<int> ipiv(n), marks(n, 0);
    for (int i = 0; i < n; i += 3) marks[i] = 1;
    int info = -1;
    dgetrfDummy_(&n, &n, lu.data(), &n, ipiv.data(), marks.data(), &info);
    ASSERT_EQ(info, 0);
    std::vector<double> pa = a;
    for (int k = 0; k < n; ++k)
        if (ipiv[k] - 1 != k)
            for (int j = 0; j < n; ++j) std::swap(pa[j * n + k], pa[j * n + ipiv[k] - 1]);
    double worst = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            double s = 0;
            for (int k = 0; k <= std::min(i, j); ++k)
                s += (k == i ? 1.0 : lu[k * n + i]) * lu[j * n + k];
            worst = std::max(worst, std::fabs(s - pa[j * n + i]));
        }
    EXPECT_LT(worst, 1e-10);
}

// ---- linear constraint sets --------------------------------------------------

TEST_F(StateSelection, ConditionalRowsDroppedAndReturning) {
    const int m = 3, a = 1, e = 2;
    std::vector<int> iw(4 * m + 1, 0);
    std::vector<double> ch(2 * (e - a), -1.0), v = {10, 20, 30};
    // row 1: x1 - x2 = 0 (always), row 2: conditional, all zero now
    std::vector<double> A = {1, 0, 0, -1, 0, 0, 0, 0, 0};
    DummyLinearVar1(1, A.data(), nullptr, nullptr, a, e, m, iw.data());
    EXPECT_EQ(iw[3 * m], 1); // n dropped from 2 to 1

    A = {1, 0, 0, -1, 2, 0, 0, 3, 0}; // row 2 now (0, 2, 3)
    DummyLinearVar1a(1, A.data(), nullptr, v.data(), a, e, m, iw.data(), nullptr, ch.data());
    EXPECT_EQ(iw[3 * m], 2);
    EXPECT_EQ(ch[0], 1.0); // became non-zero
    EXPECT_EQ(ch[1], 0.0);
    DummyLinearVar1a(1, A.data(), nullptr, v.data(), a, e, m, iw.data(), nullptr, ch.data());
    EXPECT_EQ(ch[0], 0.0); // no longer new

    // a = 0, e = 2, first conditional row zero: the second moves up with its v
    const int a0 = 0;
    std::vector<int> iw0(4 * m + 1, 0);
    std::vector<double> ch0(2 * (e - a0));
    A = {0, 4, 0, 0, 5, 0, 0, 6, 0};
    v = {10, 20, 30};
    DummyLinearVar1a(1, A.data(), nullptr, v.data(), a0, e, m, iw0.data(), nullptr, ch0.data());
    EXPECT_EQ(iw0[3 * m], 1);
    EXPECT_EQ(A[0], 4.0);
    EXPECT_EQ(A[3], 5.0);
    EXPECT_EQ(A[6], 6.0);
    EXPECT_EQ(v[0], 20.0);
}

TEST_F(StateSelection, LinearSetSelectionAndCheck) {
    const int m = 2, a = 1, e = 1;
    std::vector<int> iw(4 * m + 1, 0);
    std::vector<double> A = {1, 0, -1, 0}, work(m), y(m, 0.0), Pm(m * (m - a)), z(m - a);
    const double x[] = {3, 4};
    DummyLinearVar1(1, A.data(), nullptr, nullptr, a, e, m, iw.data());
    DummyLinearVar2a(A.data(), work.data(), y.data(), a, e, m, iw.data(), Pm.data(), x, z.data());
    EXPECT_EQ(Pm[1], 1.0); // x2 is the state
    EXPECT_EQ(z[0], 4.0);
    EXPECT_EQ(A[1], 0.0); // row 2 = (0, 1)
    EXPECT_EQ(A[3], 1.0);
    EXPECT_EQ(y[1], 4.0);

    A = {1, 0, -1.05, 0};
    DummyLinearVar2b(A.data(), work.data(), y.data(), 0, a, m, iw.data(), Pm.data(), z.data());
    EXPECT_EQ(iuser[6], 0);
    A = {1, 0, -1.2, 0};
    DummyLinearVar2b(A.data(), work.data(), y.data(), 0, a, m, iw.data(), Pm.data(), z.data());
    EXPECT_EQ(iuser[6], 1);
    EXPECT_EQ(y[1], 4.0);
}

TEST_F(StateSelection, NewlyNonZeroRowTakesItsProduct) {
    const int m = 3, a = 1, e = 2;
    std::vector<int> iw(4 * m + 1, 0);
    std::vector<double> ch(2 * (e - a)), v(m), y(m, 0.0), work(m * m), Pm(m * (m - a)),
        z(m - a);
    std::vector<double> A = {1, 0, 0, -1, 2, 0, 0, 1, 0}; // row 2 = (0, 2, 1)
    DummyLinearVar1a(1, A.data(), nullptr, v.data(), a, e, m, iw.data(), nullptr, ch.data());
    ASSERT_EQ(ch[0], 1.0);
    const double x[] = {1, 1, 3};
    DummyLinearVar2c(A.data(), work.data(), y.data(), a, e, m, iw.data(), Pm.data(), x, z.data(),
                     ch.data());
    EXPECT_EQ(ch[1], 5.0); // 2*1 + 1*3
    EXPECT_EQ(y[1], 5.0);
    EXPECT_EQ(ch[0], 1.0);

    const double x0[] = {1, 1, -2}; // product exactly 0 clears the mark
    A = {1, 0, 0, -1, 2, 0, 0, 1, 0};
    DummyLinearVar1a(0, A.data(), nullptr, v.data(), a, e, m, iw.data(), nullptr, ch.data());
    DummyLinearVar2c(A.data(), work.data(), y.data(), a, e, m, iw.data(), Pm.data(), x0,
                     z.data(), ch.data());
    EXPECT_EQ(ch[0], 0.0);
}

// ---- redundant systems -------------------------------------------------------

struct Redundant {
    Redundant(int rows, int cols, int keep, int capacity)
        : m(rows), n(cols), t(keep), k0(capacity), work(rows * cols), P(4 * capacity + rows + cols, 0),
          F(rows + cols, 0), Pmat(cols * cols, -1.0), y(cols, -1.0) {}
    void compute(const std::vector<double>& J, const double* x = nullptr) {
        ComputePfull(J.data(), work.data(), m, m, n, t, k0, P.data(), F.data(), Pmat.data(),
                     x ? x : zeros().data(), y.data());
    }
    int check(const std::vector<double>& J) {
        return CheckPfull(J.data(), work.data(), m, m, n, t, k0, P.data(), F.data());
    }
    std::vector<double> zeros() const { return std::vector<double>(n, 0.0); }
    int m, n, t, k0;
    std::vector<double> work;
    std::vector<int> P, F;
    std::vector<double> Pmat, y;
};

TEST_F(StateSelection, RedundantRowDropped) {
    Redundant r(3, 2, 2, 2);
    const std::vector<double> J = {1, 3, 4, 2, 1, 3}; // rows (1,2), (3,1), their sum (4,3)
    r.compute(J);
    EXPECT_EQ(r.F[0] & 1, 1);
    EXPECT_EQ(r.F[1] & 1, 1);
    EXPECT_EQ(r.F[2] & 1, 0);
    EXPECT_EQ(r.F[3] & 1, 1); // both variables computed: no state
    EXPECT_EQ(r.F[4] & 1, 1);
    EXPECT_EQ(r.F[2] & 4, 4);
    EXPECT_EQ(r.check(J), 0);
    iuser[3] = 1;
    EXPECT_EQ(r.check({0, 0, 1, 0, 0, 1}), 0); // held still while a Jacobian is evaluated
    iuser[3] = 0;
    EXPECT_EQ(r.check({0, 0, 1, 0, 0, 1}), 1); // rows 1, 2 would lose rank: change
}

Redundant* singularCase = nullptr;

TEST_F(StateSelection, TooSingularRedundantSystem) {
    Redundant r(2, 2, 2, 2);
    singularCase = &r;
    // Plain arrays only inside the body: the error jumps out of it.
    const int failed = runInBlock(&did, [] {
        static const double J[4] = {1, 2, 2, 4}; // second row twice the first
        static const double x[2] = {0, 0};
        Redundant& c = *singularCase;
        ComputePfull(J, c.work.data(), 2, 2, 2, 2, 2, c.P.data(), c.F.data(), c.Pmat.data(), x,
                     c.y.data());
    });
    EXPECT_EQ(failed, 1);
    bool reported = false;
    for (const std::string& t : messages())
        if (t == "Redundant linear system was too singular, rank=1\n") reported = true;
    EXPECT_TRUE(reported);

    Redundant keepOne(2, 2, 1, 2);
    const double x[] = {7, 8};
    keepOne.compute({1, 2, 2, 4}, x);
    EXPECT_EQ(keepOne.F[0] & 1, 1);
    EXPECT_EQ(keepOne.F[1] & 1, 0);
    EXPECT_EQ(keepOne.P[1], 0); // second pivot entries zeroed
    EXPECT_EQ(keepOne.P[3], 0);
    // column 2 (coefficient 2) is the pivot, column 1 the state
    EXPECT_EQ(keepOne.F[2] & 1, 0);
    EXPECT_EQ(keepOne.F[3] & 1, 1);
    EXPECT_EQ(keepOne.Pmat[0], 1.0);
    EXPECT_EQ(keepOne.Pmat[1], 0.0);
    EXPECT_EQ(keepOne.y[0], 7.0);
}

TEST_F(StateSelection, RedundantArgumentErrorRaised) {
    static Redundant* r3;
    Redundant r(2, 2, 0, 2);
    r3 = &r;
    const int failed = runInBlock(&did, [] {
        static const double J[4] = {1, 0, 0, 1};
        ComputePfull3(J, r3->work.data(), 2, 2, 2, 0, 2, 5, r3->P.data(), r3->F.data(),
                      nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(failed, 1);
    bool reported = false;
    for (const std::string& t : messages())
        if (t == "Internal error for redundant system argument=-3\n") reported = true;
    EXPECT_TRUE(reported);
}

TEST_F(StateSelection, ChangeFlagsOfRowsAndColumns) {
    Redundant r(3, 2, 0, 2);
    r.compute({1, 0, 0, 0, 1, 0}); // rows (1,0), (0,1), (0,0): rows 1, 2 kept
    EXPECT_EQ(r.F[0], 5);
    EXPECT_EQ(r.F[1], 5);
    EXPECT_EQ(r.F[2], 4);

    r.compute({1, 0, 0, 0, 0, 1}); // row 3 takes the place of row 2
    EXPECT_EQ(r.F[1] & 0x1f, 4 | 2 | 8);
    EXPECT_EQ(r.F[2] & 0x1f, 4 | 1 | 8);
    EXPECT_EQ(r.F[0] & 0x1f, 4 | 2 | 1);

    r.compute({1, 0, 0, 0, 0, 0}); // rank 1: row 3 only drops out
    EXPECT_EQ(r.F[2] & 0x18, 8 | 16);
    EXPECT_EQ(r.F[1] & 1, 0);
    EXPECT_EQ(r.F[4] & 0x19, 8 | 16); // column 2 is a state now
    EXPECT_EQ(r.Pmat[1], 1.0);
}

TEST_F(StateSelection, ColumnHysteresisOfRedundantSystems) {
    // One equation in two variables: which variable it computes.
    Redundant r(1, 2, 0, 1);
    r.compute({1, 1}); // equal: the first column
    EXPECT_EQ(r.F[1] & 1, 1);
    EXPECT_EQ(r.F[2] & 1, 0);
    EXPECT_EQ(r.check({1, 1.05}), 0); // 1.05 * 0.9 < 1
    EXPECT_EQ(r.check({1, 1.2}), 1);
    r.compute({1, 1.05});
    EXPECT_EQ(r.F[1] & 1, 1);
    r.compute({1, 1.2});
    EXPECT_EQ(r.F[1] & 0x1f, 4 | 2 | 8);
    EXPECT_EQ(r.F[2] & 0x1f, 4 | 1 | 8);
    EXPECT_EQ(r.Pmat[0], 1.0); // the first variable is the state now
    EXPECT_EQ(r.Pmat[1], 0.0);
}

TEST_F(StateSelection, SquareSystemsFromASelection) {
    // rows: 1 kept, 2 dropped; columns: 1 computed, 2 a state
    const std::vector<int> F = {5, 4, 5, 4};
    std::vector<double> A = {1, 3, 2, 4}, b = {5, 6};
    const double s[] = {9};
    CreateJacFullLin(A.data(), b.data(), s, 2, 2, 2, F.data());
    EXPECT_EQ(A, (std::vector<double>{1, 0, 2, 1}));
    EXPECT_EQ(b, (std::vector<double>{5, 9}));

    std::vector<double> out(4, -1.0);
    const std::vector<double> J = {1, 3, 2, 4};
    CreateJacFull(J.data(), out.data(), 2, 2, 2, F.data());
    EXPECT_EQ(out, (std::vector<double>{1, 0, 2, 1}));

    std::vector<double> res = {7, 8}, y = {1, 9}, Pmat = {0, 1}, sv = {2}, o(2);
    NonLinearRoutine(2, 2, o.data(), F.data(), res.data(), Pmat.data(), y.data(), sv.data());
    EXPECT_EQ(o, (std::vector<double>{7, 7}));
}

const int* lossFlags = nullptr;

TEST_F(StateSelection, LossOfRankWithoutFillValues) {
    static const std::vector<int> F = {5, 4, 5, 4};
    lossFlags = F.data();
    const int failed = runInBlock(&did, [] {
        double A[4] = {1, 3, 2, 4}, b[2] = {5, 6};
        CreateJacFullLin(A, b, nullptr, 2, 2, 2, lossFlags);
    });
    EXPECT_EQ(failed, 1);
    bool reported = false;
    for (const std::string& t : messages())
        if (t == "Unexpected loss of rank for linear system.") reported = true;
    EXPECT_TRUE(reported);
}

} // namespace

#endif // !VRX_WINDOWS_BUILD
