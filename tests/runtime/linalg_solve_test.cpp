// Linear-system solvers: LU with condition estimate, minimum-norm QR nearest a
// start value, residual check and retry, factor reuse, and their messages.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crvf.h"
#include "linalg_test_support.h"

using linalgtest::Capture;
using linalgtest::captured;
using linalgtest::texts;

namespace {

// Checks the linear-system solvers by handing them small systems with known answers and comparing
// solution, error flag, state word and message texts. Most cases go through a small wrapper that
// owns the work arrays and the state word, so a second solve on the same object reuses the factors
// while a new object starts afresh. Rank-deficient results are compared with hand-worked vectors
// or with an SVD solution, and block updates with a direct solve of the changed matrix. Matrices
// are column-major throughout: element (i, j) is at a[j * n + i].
const double kNaN = std::nan("");

// One crvli5_ system of order n with its own work arrays.
struct System {
    // The member n is declared before the two vectors because their sizes are computed from it.
    // The fill value -7 makes a word the solver never wrote stand out: a flag left untouched would
    // read -7, not a plausible 0 or 1.
    explicit System(int order) : n(order), rwork(n * n + 6 * n, -7.0), iwork(2 * n + 1, -7) {}
    int n;
    int sys = 7;
    int options = 0;
    // Starts at 0, which asks for a factorisation. The solver then leaves its choice here, 1 after
    // LU and 2 after QR in the low two bits, and a later call with the same object reuses those
    // factors.
    int state = 0;
    int ierr = -1;
    int printFlag = 0;
    int logFlags = 0;
    double time = 2.5;
    std::vector<double> rwork;
    std::vector<int> iwork;
    // For order n the tests read the rank from iwork[n] and the n per-unknown flags from the words
    // after it. With n = 2 the rank is iwork[2] and the flags are iwork[3] and iwork[4]; a flag of
    // 1 marks an unknown that is not uniquely determined.
    const int* flags() const { return iwork.data() + n + 1; }

    // On entry b is the right-hand side and on return the solution, so callers refill it before
    // solving again. The order is also passed as the leading dimension, hence a must be a full n
    // by n array.
    void solve(const std::vector<double>& a, std::vector<double>& b, const double* x0 = nullptr,
               const int* strict = nullptr, const char* const* names = nullptr,
               const double* residualScale = nullptr) {
#if VRX_WINDOWS_BUILD
        (void)residualScale;
        // This build's crvli5_ takes no residual scale, so the argument is dropped and the tests
        // that depend on it are compiled only for the other build.
        crvli5_(&sys, &options, a.data(), &n, &n, b.data(), x0, &time, &printFlag, &logFlags,
                rwork.data(), iwork.data(), &state, names, &ierr, strict);
#else
        crvli5_(&sys, &options, a.data(), &n, &n, b.data(), x0, &time, &printFlag, &logFlags,
                rwork.data(), iwork.data(), &state, names, &ierr, strict, residualScale);
#endif
    }
};

std::vector<double> multiply(const std::vector<double>& a, int n, const std::vector<double>& x) {
    std::vector<double> y(n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) y[i] += a[j * n + i] * x[j];
    return y;
}

// The diagonal runs shift, shift + 1, ... while the off-diagonal entries are sines and stay within
// -1 to 1. No entry pair is symmetric by construction, so mixing up rows and columns would change
// the results.
std::vector<double> testMatrix(int n, double shift = 4.0) {
    std::vector<double> a(n * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            a[j * n + i] = (i == j) ? shift + i : std::sin(1.0 + i * 7 + j * 3);
    return a;
}

// Rank 1: the first unknown is fixed by its equation, the second is free. A right-hand side (3, 0)
// is consistent and (3, 1) is not, since the second row reads 0 = 1.
const std::vector<double> kDiag10 = {1, 0, 0, 0}; // diag(1, 0)

class Crvres : public Capture {};

TEST_F(Crvres, TooLargeSystemLeavesMatrixAlone) {
    double a[4] = {1, 2, 3, 4}, b[2] = {5, 6};
    // A leading dimension of 1 cannot hold two rows, so the call must refuse before it writes
    // anything. The checks on a[0] and b[0] below cover that.
    int lda = 1, n = 2, ierr = 0;
    crvres_(a, &lda, &n, b, &ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(b[0], 5.0);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].severity, 1);
    EXPECT_EQ(captured()[0].text, "--- Too large matrix. MaxMat in kxmodel needs to be increased.");

    lda = 3;
    // Two columns of three rows each. The 9s sit in the third row, outside the 2 by 2 system, and
    // show whether the clearing steps by the leading dimension or by n.
    double big[6] = {1, 2, 9, 3, 4, 9};
    crvres_(big, &lda, &n, b, &ierr);
    EXPECT_EQ(ierr, 0);
    // The six entries start out positive, so one sum suffices to see that the system part of the
    // matrix and the right-hand side were cleared.
    EXPECT_EQ(big[0] + big[1] + big[3] + big[4] + b[0] + b[1], 0.0);
    EXPECT_EQ(big[2], 9.0); // rows beyond N stay
}

class Crvsol : public Capture {};

TEST_F(Crvsol, SingularMatrixReported) {
    const int n = 2;
    // The zero matrix has reciprocal condition 0, which is the number printed in the last message.
    // The right-hand side must come back unchanged because no solve takes place.
    double a[4] = {}, b[2] = {1, 2}, z[2];
    int ipvt[2], ierr = 0;
    crvsol_(a, &n, &n, b, z, ipvt, &ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(b[0], 1.0);
    EXPECT_EQ(b[1], 2.0);
    const std::vector<std::string> expected = {"--- Error in Corvane model:",
                                               "---    System of equations is singular.",
                                               "---   Condition number = 0"};
    EXPECT_EQ(texts(), expected);
}

TEST_F(Crvsol, RegularSolve) {
    const int n = 4;
    std::vector<double> a = testMatrix(n), x = {1, 2, 3, 4};
    std::vector<double> b = multiply(a, n, x), z(n);
    std::vector<int> ipvt(n);
    int ierr = -1;
    crvsol_(a.data(), &n, &n, b.data(), z.data(), ipvt.data(), &ierr);
    EXPECT_EQ(ierr, 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], x[i], 1e-13);
    EXPECT_TRUE(captured().empty());
}

class Crvlin : public Capture {};

// Drives the reverse communication for res(x) = A x - b; returns the number
// of residual evaluations.
int runCrvlin(const std::vector<double>& a, const std::vector<double>& b, int n,
              std::vector<double>& x, int& ierr) {
    // These sizes depend on n alone: the matrix being built needs n * n entries, with separate
    // real and integer scratch. They must grow together with n if the system does.
    std::vector<double> work(n * n), s(n + n * n + 4 * n), res(n);
    std::vector<int> iw(3 * n);
    const double time = 0;
    const int print = 0, log = 0, sys = 1;
    // A start value of -1 opens the exchange; 0 and 2 are refused as first values, as a later test
    // shows. After that the solver owns invRev, and the loop must hand it back unmodified.
    int invRev = -1, evaluations = 0;
    x.assign(n, 0.0);
    for (;;) {
        crvlin_(&invRev, &n, x.data(), res.data(), work.data(), &n, s.data(), iw.data(), &time,
                &print, &log, &sys, &ierr);
        // Zero means finished, whether solved or refused, so x and ierr are final here. A nonzero
        // value asks for the residual at the x just returned.
        if (invRev == 0) return evaluations;
        std::vector<double> ax = multiply(a, n, x);
        for (int i = 0; i < n; ++i) res[i] = ax[i] - b[i];
        ++evaluations;
        // Stops a solver that never reports completion. The result -1 can match no expected count,
        // so the test fails instead of hanging.
        if (evaluations > 100) return -1;
    }
}

TEST_F(Crvlin, BuildsAndSolvesTheSystem) {
    std::vector<double> x;
    int ierr = -1;
    // The residuals are -2 at x = 0 and 2 at x = 1. Their difference, 4, is the matrix column, and
    // the negated first residual, 2, is the right-hand side, giving x = 2 / 4 = 0.5.
    EXPECT_EQ(runCrvlin({4.0}, {2.0}, 1, x, ierr), 2); // at x = 0 and x = 1
    EXPECT_EQ(ierr, 0);
    EXPECT_DOUBLE_EQ(x[0], 0.5);

    const int n = 3;
    std::vector<double> a = testMatrix(n), xs = {1, -1, 2};
    // One evaluation at zero yields -b and one for each unit vector yields a column, so order 3
    // takes four evaluations.
    EXPECT_EQ(runCrvlin(a, multiply(a, n, xs), n, x, ierr), n + 1);
    EXPECT_EQ(ierr, 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xs[i], 1e-13);
    EXPECT_TRUE(captured().empty());
}

TEST_F(Crvlin, WrongStateRefused) {
    for (int start : {0, 2}) {
        captured().clear();
        int invRev = start, n = 1, iw[3], ierr = 0, sys = 1, print = 0, log = 0;
        // The work arrays are sized for n = 1 by the formulas of the driver above: n + n * n + 4 *
        // n = 6 reals and 3 * n = 3 integers.
        double x = 0, res = 0, a = 0, s[6], time = 0;
        crvlin_(&invRev, &n, &x, &res, &a, &n, s, iw, &time, &print, &log, &sys, &ierr);
        EXPECT_EQ(invRev, 0);
        EXPECT_EQ(ierr, 1);
        ASSERT_EQ(captured().size(), 1u);
        EXPECT_EQ(captured()[0].text,
                  "... Wrong input argument of CRVLIN, InvRev = " + std::to_string(start));
    }
}

class Crvli1 : public Capture {};

TEST_F(Crvli1, MinimumNormAndInconsistentSystems) {
    const int n = 2, sys = 3, options = 1;
    std::vector<double> rwork(n * n + 4 * n);
    std::vector<int> iwork(3 * n);
    const double time = 1.25;
    // Both the print flag and this log bit are set here so that the warnings appear; a singular
    // but solvable system passes without messages when they are both 0.
    const int print = 1, log = 0x1000;
    int ierr = -1;

    std::vector<double> a = kDiag10, b = {3, 0};
    crvli1_(&sys, &options, a.data(), &n, &n, b.data(), &time, &print, &log, rwork.data(),
            iwork.data(), &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(b[0], 3.0, 1e-15);
    EXPECT_EQ(b[1], 0.0);
    // This solver leaves its flags at the start of iwork, not after the rank as crvli5_ does. The
    // flagged second unknown appears in the message list as index 2, counted from 1.
    EXPECT_EQ(iwork[0], 0);
    EXPECT_EQ(iwork[1], 1);
    const std::vector<std::string> warned = {
        "... System of equations is singular at Time = 1.25",
        "...    Linear system of equations number = 3",
        "...    Variables X(i) which cannot be uniquely computed:",
        "... 2",
        "... Simulation continues with minimum norm solution."};
    EXPECT_EQ(texts(), warned);

    captured().clear();
    // The matrix has to be restored before the second call because this solver overwrites it.
    a = kDiag10;
    b = {3, 1};
    const int lu = 0;
    crvli1_(&sys, &lu, a.data(), &n, &n, b.data(), &time, &print, &log, rwork.data(),
            iwork.data(), &ierr);
    EXPECT_EQ(ierr, 1);
    const std::vector<std::string> refused = {
        "", "LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = 1.25",
        "   linear system of equations number = 3", ""};
    ASSERT_EQ(captured().size(), refused.size());
    for (size_t i = 0; i < refused.size(); ++i) {
        // a blank line is kept as one blank by the message family
        std::string t = captured()[i].text;
        if (t == " ") t.clear();
        EXPECT_EQ(t, refused[i]);
    }
}

class Crvli5 : public Capture {};

TEST_F(Crvli5, RegularSystemByLUAndReuse) {
    const int n = 4;
    System s(n);
    std::vector<double> a = testMatrix(n), x = {1, -2, 0.5, 3};
    std::vector<double> b = multiply(a, n, x);
    s.solve(a, b);
    EXPECT_EQ(s.ierr, 0);
    EXPECT_EQ(s.state, 1);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], x[i], 1e-13);

    // The state word keeps the factors: the matrix argument is not read again.
    std::vector<double> garbage(n * n, kNaN);
    // The new right-hand side is formed from the real matrix, while the call below gets the NaN
    // one. Correct values can therefore come only from the stored factors.
    b = multiply(a, n, {4, 3, 2, 1});
    s.solve(garbage, b);
    EXPECT_EQ(s.state, 1);
    EXPECT_NEAR(b[0], 4.0, 1e-13);
    EXPECT_NEAR(b[3], 1.0, 1e-13);
    EXPECT_TRUE(captured().empty());
}

TEST_F(Crvli5, InverseColumnsShareOneFactorisation) {
    // Columns of the inverse, state word set to 0 once; if any later column
    // factorised again it would see the NaN matrix and refuse.
    const int n = 3;
    const std::vector<double> a = testMatrix(n, 3.0);
    const std::vector<double> nanMatrix(n * n, kNaN);
    // Option bit 0 selects QR and bit 1 asks for scaling, so the three values cover plain LU,
    // plain QR and QR with scaling requested.
    for (int options : {0, 1, 3}) {
        System s(n);
        s.options = options;
        std::vector<double> inv(n * n);
        for (int j = 0; j < n; ++j) {
            std::vector<double> e(n, 0.0);
            e[j] = 1.0;
            // The state word is not reset between columns, so the later calls reuse the
            // factorisation of column 0. Clearing it here would make the solver read the NaN
            // matrix.
            s.solve(j == 0 ? a : nanMatrix, e);
            ASSERT_EQ(s.ierr, 0);
            for (int i = 0; i < n; ++i) inv[j * n + i] = e[i];
        }
        for (int j = 0; j < n; ++j) {
            std::vector<double> e(n, 0.0);
            for (int i = 0; i < n; ++i) e[i] = inv[j * n + i];
            std::vector<double> col = multiply(a, n, e);
            for (int i = 0; i < n; ++i) EXPECT_NEAR(col[i], i == j ? 1.0 : 0.0, 1e-13);
        }
        // The mask keeps the factorisation kind, 1 for LU or 2 for QR, and drops the higher bits
        // in which applied scalings are recorded.
        EXPECT_EQ(s.state & 3, (options & 1) ? 2 : 1);
    }
    EXPECT_TRUE(captured().empty());
}

TEST_F(Crvli5, EquilibrationOfRowsAndColumns) {
    const int n = 2;
    System s(n);
    s.options = 2;
    // Rows differ by 1e3 and, after row scaling, columns by 500.
    const std::vector<double> a = {1, 1e-3, 1e-3, 2e-6};
    std::vector<double> x = {2, -3}, b = multiply(a, n, x);
    s.solve(a, b);
    EXPECT_EQ(s.ierr, 0);
    // The low bits say LU and 0x300 holds the two scaling bits. They must survive in the state
    // word, since a reuse has to scale the new right-hand side and unscale the solution in the
    // same way.
    EXPECT_EQ(s.state, 0x301);
    EXPECT_NEAR(b[0], 2.0, 1e-9);
    EXPECT_NEAR(b[1], -3.0, 1e-9);
    b = multiply(a, n, {1, 1});
    s.solve(a, b); // reuse with both scalings
    EXPECT_EQ(s.state, 0x301);
    EXPECT_NEAR(b[0], 1.0, 1e-9);
    EXPECT_NEAR(b[1], 1.0, 1e-9);

    System z(n);
    z.options = 2;
    // The zero row has no largest entry to divide by, and the resulting state 2 carries no scaling
    // bits. Among the solutions of x1 + x2 = 2 the one of smallest norm is (1, 1).
    const std::vector<double> zeroRow = {1, 0, 1, 0}; // [[1,1],[0,0]]
    b = {2, 0};
    z.solve(zeroRow, b);
    EXPECT_EQ(z.ierr, 0);
    EXPECT_EQ(z.state, 2);
    EXPECT_NEAR(b[0], 1.0, 1e-15);
    EXPECT_NEAR(b[1], 1.0, 1e-15);
}

TEST_F(Crvli5, MinimumNormSolutionNearestStartValue) {
    // Option 0 tries LU first and ends in QR because the matrix is singular; option 1 goes to QR
    // at once. Both must give the same state, flags and solution.
    for (int options : {0, 1}) {
        System s(2);
        s.options = options;
        std::vector<double> b = {3, 0};
        s.solve(kDiag10, b);
        EXPECT_EQ(s.ierr, 0);
        EXPECT_EQ(s.state, 2);
        EXPECT_NEAR(b[0], 3.0, 1e-15);
        EXPECT_EQ(b[1], 0.0);
        EXPECT_EQ(s.flags()[0], 0);
        EXPECT_EQ(s.flags()[1], 1);

        System t(2);
        t.options = options;
        // The result is the solution closest to this start value. The first unknown moves from 0
        // to 3 to satisfy its equation, while the free second one keeps its 5 instead of becoming
        // 0.
        const double x0[] = {0, 5};
        b = {3, 0};
        t.solve(kDiag10, b, x0);
        EXPECT_EQ(t.ierr, 0);
        EXPECT_NEAR(b[0], 3.0, 1e-15);
        EXPECT_EQ(b[1], 5.0);
    }
    EXPECT_TRUE(captured().empty()); // no warnings without print flag and log bit
}

TEST_F(Crvli5, MinimumNormWarningsWithNames) {
    System s(2);
    s.printFlag = 1;
#if VRX_WINDOWS_BUILD
    s.logFlags = 80;
#else
    s.logFlags = 0x1000;
#endif
    // Longer than the 140 characters the message keeps, so the expected line is the cut name
    // followed by dots and the value. The short name is absent from the list because its variable
    // is uniquely determined.
    const std::string longName(150, 'v');
    const char* names[] = {"a.b", longName.c_str()};
    std::vector<double> b = {3, 0};
    s.solve(kDiag10, b, nullptr, nullptr, names);
    EXPECT_EQ(s.ierr, 0);
    const std::vector<std::string> expected = {
        "... System of equations is singular at Time = 2.5",
        "...    Linear system of equations number = 7",
        "... Variables which cannot be uniquely computed:",
        std::string(140, 'v') + "... = 0",
        "... Simulation continues with minimum norm solution."};
    EXPECT_EQ(texts(), expected);
}

TEST_F(Crvli5, TooLargeResidualRefused) {
    System s(2);
    // No x can satisfy 0 * x2 = 1, so the second residual is 1 whatever the solver returns. That
    // is the value in the first message.
    std::vector<double> b = {3, 1};
    s.solve(kDiag10, b);
    EXPECT_EQ(s.ierr, 1);
    const std::vector<std::string> expected = {
        "Residual component 2 of system 7 is 1.000000e+00",
        "LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = 2.5",
        "...    Linear system of equations number = 7",
        "...    Variables X(i) which cannot be uniquely computed:",
        "... 2",
        "... NOT ACCEPTING SINCE TOO LARGE RESDIUAL"};
    EXPECT_EQ(texts(), expected);
    EXPECT_EQ(captured()[0].severity, 0);
    EXPECT_EQ(captured()[1].severity, 1);
    EXPECT_EQ(captured()[4].severity, 0); // the index list goes to the unit's log

    captured().clear();
    System k(2);
    // A nonzero third entry accepts the solution in spite of its residual. The residual line is
    // still logged, but the singularity messages disappear and ierr stays 0.
    const int strict[3] = {0, 0, 1};
    b = {3, 1};
    k.solve(kDiag10, b, nullptr, strict);
    EXPECT_EQ(k.ierr, 0);
    EXPECT_NEAR(b[0], 3.0, 1e-15);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].text, "Residual component 2 of system 7 is 1.000000e+00");
}

#if !VRX_WINDOWS_BUILD
TEST_F(Crvli5, ResidualScaleWidensTheBound) {
    const double x0[] = {0, 0};
    const double h = 1.0;
    System s(2);
    // The second equation leaves a residual of 1e-6. That lies under the scaled bound of 0.001 but
    // above the plain one, so the same system is refused at the end of this test, where the scale
    // is negative.
    std::vector<double> b = {3, 1e-6};
    s.solve(kDiag10, b, x0, nullptr, nullptr, &h); // bound 0.001
    EXPECT_EQ(s.ierr, 0);
    EXPECT_TRUE(captured().empty());

    System w(2); // a scale without start value counts the start value as 0
    b = {3, 1e-6};
    w.solve(kDiag10, b, nullptr, nullptr, nullptr, &h);
    EXPECT_EQ(w.ierr, 0);
    EXPECT_NEAR(b[0], 3.0, 1e-15);

    System t(2);
    const double none = -1.0; // a negative scale keeps the plain bound
    b = {3, 1e-6};
    t.solve(kDiag10, b, x0, nullptr, nullptr, &none);
    EXPECT_EQ(t.ierr, 1);
}
#endif

TEST_F(Crvli5, RetryAtMachinePrecisionRank) {
    // Rank 1 at the tolerance, 2 at machine precision; the minimum-norm
    // solution leaves residual 1, so the system is solved again at rank 2.
    System s(2);
    const std::vector<double> a = {1, 0, 0, 1e-12};
    std::vector<double> b = {1, 1};
    s.solve(a, b);
    EXPECT_EQ(s.ierr, 0);
    EXPECT_EQ(s.state, 2);
    // With n = 2 this word is the rank after the retry. Full rank also means that the second
    // unknown must no longer be flagged.
    EXPECT_EQ(s.iwork[2], 2);
    EXPECT_NEAR(b[0], 1.0, 1e-15);
    // The exact value is 1 / 1e-12 = 1e12. Neighbouring doubles are about 1.2e-4 apart at that
    // size, so a tolerance of 1e-3 allows only a few rounding steps.
    EXPECT_NEAR(b[1], 1e12, 1e-3);
    EXPECT_EQ(s.flags()[1], 0);
    EXPECT_TRUE(captured().empty());
}

TEST_F(Crvli5, StrictToleranceSendsModerateConditionToQR) {
    const std::vector<double> a = {1, 0, 0, 1e-6}; // rcond 1e-6
    System loose(2);
    std::vector<double> b = {1, 1};
    loose.solve(a, b);
    EXPECT_EQ(loose.state, 1);

    System strictSys(2);
    // A nonzero first entry tightens the condition limit for LU. The matrix still has full rank,
    // so QR gives the ordinary solution, with second component 1 / 1e-6 = 1e6.
    const int strict[3] = {1, 0, 0};
    b = {1, 1};
    strictSys.solve(a, b, nullptr, strict);
    EXPECT_EQ(strictSys.state, 2);
    EXPECT_EQ(strictSys.ierr, 0);
    EXPECT_NEAR(b[1], 1e6, 1e-6);
}

TEST_F(Crvli5, NonFiniteRightHandSide) {
    System s(2);
    const std::vector<double> a = {2, 0, 0, 4};
    const char* names[] = {"x", "y"};
    // The matrix itself is regular, so only the right-hand side can cause the refusal. A residual
    // test that let NaN pass would return ierr 0 here.
    std::vector<double> b = {kNaN, 4};
    s.solve(a, b, nullptr, nullptr, names);
    EXPECT_EQ(s.ierr, 1);
    // The NaN reaches both unknowns through the elimination (0 * NaN).
    const std::vector<std::string> expected = {
        "Rhs component 1 of system 7 is nan",
        "In system 7 x = nan",
        "In system 7 y = nan",
        "LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = 2.5",
        "...    Linear system of equations number = 7",
        "... Variables which cannot be uniquely computed:", // and no entry
        "... NOT ACCEPTING SINCE TOO LARGE RESDIUAL"};
    EXPECT_EQ(texts(), expected);
}

} // namespace

// Minimum-norm least squares by the SVD, as an oracle for the QR path.
extern "C" void dgelss_(const int* m, const int* n, const int* nrhs, double* a, const int* lda,
                        double* b, const int* ldb, double* s, const double* rcond, int* rank,
                        double* work, const int* lwork, int* info);

namespace {

TEST_F(Crvli5, MinimumNormMatchesTheSvdSolution) {
    // Consistent systems of rank r < n built as A = U V' with mixed column
    // norms, so the pivoting permutes the columns in non-trivial cycles.
    const int n = 7;
    for (int r = 1; r < n; ++r) {
        // The products of n by r factors limit the rank to r. The row factor 1 + (i % 3) in v
        // gives the columns of A different lengths, and the term r in u changes the matrix from
        // one rank to the next.
        std::vector<double> u(n * r), v(n * r), a(n * n, 0.0), x(n);
        for (int k = 0; k < r; ++k)
            for (int i = 0; i < n; ++i) {
                u[k * n + i] = std::sin(1.3 * i + 2.1 * k + 0.37 * i * k + r);
                v[k * n + i] = std::cos(0.7 * i + 1.9 * k + 0.29 * i * k) * (1.0 + (i % 3));
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < r; ++k) a[j * n + i] += u[k * n + i] * v[k * n + j];
        for (int i = 0; i < n; ++i) x[i] = 1.0 + i;
        // Forming b from a known x makes the system consistent, but x is generally not the
        // minimum-norm solution. That is why the results are compared with the SVD solution and
        // not with x.
        const std::vector<double> b = multiply(a, n, x);

        std::vector<double> sa = a, sb = b, sv(n), work(10 * n * n);
        const int one = 1, lwork = (int)work.size();
        const double rcond = 1e-10;
        int rank = 0, info = 0;
        // LAPACK overwrites both the matrix and the right-hand side, so it works on copies, and
        // the solution ends up in sb. Singular values below rcond times the largest count as zero.
        dgelss_(&n, &n, &one, sa.data(), &n, sb.data(), &n, sv.data(), &rcond, &rank, work.data(),
                &lwork, &info);
        // Confirms that the constructed matrix really has rank r; otherwise the comparisons below
        // would test something else.
        ASSERT_EQ(rank, r);

        for (int options : {0, 1}) {
            System s(n);
            s.options = options;
            std::vector<double> got = b;
            s.solve(a, got);
            EXPECT_EQ(s.ierr, 0) << "rank " << r;
            EXPECT_EQ(s.state, 2);
            EXPECT_EQ(s.iwork[n], r);
            int flagged = 0;
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(got[i], sb[i], 1e-8) << "rank " << r << " i " << i;
                flagged += s.flags()[i];
            }
            // For these matrices one unknown is flagged for each missing rank, so rank 5 of order
            // 7 gives two flags.
            EXPECT_EQ(flagged, n - r);
        }

        // The older solver reaches the same solution (it destroys its matrix).
        std::vector<double> a1 = a, b1 = b, rwork(n * n + 4 * n);
        std::vector<int> iwork(3 * n);
        const int sys = 1, options = 1, print = 0, log = 0;
        const double time = 0;
        int ierr = -1;
        crvli1_(&sys, &options, a1.data(), &n, &n, b1.data(), &time, &print, &log, rwork.data(),
                iwork.data(), &ierr);
        EXPECT_EQ(ierr, 0);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(b1[i], sb[i], 1e-8) << "rank " << r << " i " << i;
    }
    EXPECT_TRUE(captured().empty());
}

TEST_F(Crvli5, ZeroOneByOneRefused) {
    // What the array library's inverse relies on: {{0}} is refused.
    System s(1);
    s.options = 3;
    // The equation 0 * x = 1 has no solution, so accepting a minimum-norm result of 0 would be
    // wrong.
    std::vector<double> b = {1};
    s.solve({0.0}, b);
    EXPECT_EQ(s.ierr, 1);
}

TEST(Crvli2, WrapperSolves) {
    const int n = 3, sys = 1, options = 3, print = 0, log = 0;
    std::vector<double> a = testMatrix(n), rwork(n * n + 6 * n), x = {1, 2, 3};
    std::vector<int> iwork(2 * n + 1);
    std::vector<double> b = multiply(a, n, x);
    int state = 0, ierr = -1;
    const double time = 0;
    // Takes the same state word and work array sizes as crvli5_ but has no parameters for a start
    // value, names or strictness.
    crvli2_(&sys, &options, a.data(), &n, &n, b.data(), &time, &print, &log, rwork.data(),
            iwork.data(), &state, &ierr);
    EXPECT_EQ(ierr, 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], x[i], 1e-13);
    EXPECT_EQ(crvmdp_(), 0);
}

// ---- block update ----------------------------------------------------------

struct BlockSolver {
    // Owns the storage for repeated solves in which only the leading rows by cols block of the
    // matrix changes. The state record points into this object's own members, so a copied or moved
    // object would keep using the old one's storage; use it in place.
    BlockSolver(int order, int rows, int cols)
        : n(order), rwork(n * n + 6 * n), iwork(2 * n + 1), a0(rows * cols), work(2 * n),
          m(cols * cols), mRwork(cols * cols + 6 * cols), mIwork(2 * cols + 1) {
        st.time = &time;
        st.printFlag = &print;
        st.logFlags = &log;
        st.rwork = rwork.data();
        st.iwork = iwork.data();
        st.state = &state;
        st.names = nullptr;
        st.ierr = &ierr;
        st.a0 = a0.data();
        st.work = work.data();
        st.mMat = m.data();
        // These two arrays follow the same size formulas as rwork and iwork, with cols in place of
        // n, because the update solves a small system of order cols.
        st.mRwork = mRwork.data();
        st.mIwork = mIwork.data();
        st.c = rows;
        st.m = cols;
    }
    // Returns the solver's count: the block's column number when the full matrix is solved
    // directly, 1 when the update was used. With one column the two cases look alike.
    int solve(const std::vector<double>& a, std::vector<double>& b) {
        const int sys = 4, options = 0;
        return crvli3MI_(&sys, &options, a.data(), &n, &n, b.data(), &st);
    }
    int n;
    double time = 0;
    int print = 0, log = 0, state = 0, ierr = -1;
    std::vector<double> rwork;
    std::vector<int> iwork;
    std::vector<double> a0, work, m, mRwork;
    std::vector<int> mIwork;
    Crvli3MIState st{};
};

// Takes b by value so the caller's right-hand side survives, and uses a new System so that no
// earlier factors are reused. The check is an EXPECT because a fatal assertion cannot be used in a
// function that returns a value.
std::vector<double> directSolve(const std::vector<double>& a, int n, std::vector<double> b) {
    System s(n);
    s.solve(a, b);
    EXPECT_EQ(s.ierr, 0);
    return b;
}

TEST(Crvli3MI, UpdateEqualsDirectSolve) {
    struct Case {
        int c, m;
    };
    const Case cases[] = {{2, 2}, {3, 1}, {1, 3}}; // c < m needs all m entries of A0^-1 u
    const int n = 6;
    for (const Case& k : cases) {
        BlockSolver solver(n, k.c, k.m);
        std::vector<double> a = testMatrix(n), b = {1, 2, 3, 4, 5, 6};
        std::vector<double> x = b;
        EXPECT_EQ(solver.solve(a, x), k.m); // first call factorises
        EXPECT_EQ(solver.state, 1);
        std::vector<double> ref = directSolve(a, n, b);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], ref[i], 1e-13);

        for (int round = 1; round <= 2; ++round) {
            // The changes add up: after round 2 the block differs from the matrix of the first
            // call by 0.9 * cos(i + 2j). An update measured against the wrong base matrix would
            // therefore show in the second round.
            for (int j = 0; j < k.m; ++j)
                for (int i = 0; i < k.c; ++i) a[j * n + i] += 0.3 * round * std::cos(i + 2.0 * j);
            x = b;
            EXPECT_EQ(solver.solve(a, x), 1) << "c " << k.c << " m " << k.m; // by the update
            EXPECT_EQ(solver.ierr, 0);
            ref = directSolve(a, n, b);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(x[i], ref[i], 1e-12) << "c " << k.c << " m " << k.m << " i " << i;
        }
    }
}

TEST(Crvli3MI, FailedUpdateFallsBackToDirectSolve) {
    // Changing the block so that M becomes singular (the new A is singular in
    // the block-update sense) forces a direct solve, which reports the error.
    const int n = 2;
    BlockSolver solver(n, 1, 1);
    std::vector<double> a = {2, 0, 0, 1}, b = {4, 1};
    std::vector<double> x = b;
    // Factorises diag(2, 1) and sets the base for the updates that follow. With one column the
    // return value is 1 on either path, so the later steps rely on ierr.
    EXPECT_EQ(solver.solve(a, x), 1);
    a[0] = 0.0; // A = diag(0, 1): M = 1 + (0 - 2)/2 = 0
    x = b;
    EXPECT_EQ(solver.solve(a, x), 1); // direct solve: returns m
    EXPECT_EQ(solver.ierr, 1);        // b(1) = 4 is inconsistent
    // A refused solve must not spoil the next one: diag(4, 1) with b = (4, 1) has the solution (1,
    // 1), and ierr must go back to 0.
    a[0] = 4.0;
    x = b;
    solver.solve(a, x);
    EXPECT_EQ(solver.ierr, 0);
    EXPECT_NEAR(x[0], 1.0, 1e-15);
    EXPECT_NEAR(x[1], 1.0, 1e-15);
}

} // namespace
