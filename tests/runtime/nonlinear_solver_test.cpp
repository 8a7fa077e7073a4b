// The nonlinear solver through its entry: classic test problems with supplied
// and difference Jacobians, the start and restart codes, input checks, the
// singular-Jacobian retries, failed evaluations, the single-equation bracket,
// and the kernels on their own.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "nonlinear_test_support.h"

using nltest::Options;
using nltest::Outcome;
using nltest::System;
using nltest::solve;

namespace {

using Texts = std::vector<std::string>;

// The Jacobian goes in by columns: j[0] and j[1] are the derivatives with respect to x[0], j[2]
// and j[3] those with respect to x[1]. At the solution the two unknowns differ by nearly a factor
// of a million, which makes the problem a test of the scaling.
System powellBadlyScaled()
{
    return {2,
            [](const double* x, double* f) {
                f[0] = 1e4 * x[0] * x[1] - 1.0;
                f[1] = std::exp(-x[0]) + std::exp(-x[1]) - 1.0001;
            },
            [](const double* x, double* j) {
                j[0] = 1e4 * x[1];
                j[1] = -std::exp(-x[0]);
                j[2] = 1e4 * x[0];
                j[3] = -std::exp(-x[1]);
            }};
}

System rosenbrock()
{
    return {2,
            [](const double* x, double* f) {
                f[0] = 10.0 * (x[1] - x[0] * x[0]);
                f[1] = 1.0 - x[0];
            },
            [](const double* x, double* j) {
                j[0] = -20.0 * x[0];
                j[1] = -1.0;
                j[2] = 10.0;
                j[3] = 0.0;
            }};
}

// Neighbours beyond either end count as zero. With x = -1 throughout, an inner row gives -5 + 1 +
// 2 + 1 = -1, the first row -2 and the last -3. n is captured by value because the functions
// outlive this call.
System broydenTridiagonal(int n)
{
    return {n,
            [n](const double* x, double* f) {
                for (int i = 0; i < n; ++i) {
                    const double left = i > 0 ? x[i - 1] : 0.0;
                    const double right = i < n - 1 ? x[i + 1] : 0.0;
                    f[i] = (3.0 - 2.0 * x[i]) * x[i] - left - 2.0 * right + 1.0;
                }
            },
            [n](const double* x, double* j) {
                // The loop below writes just three diagonals, so the other elements have to be
                // cleared on each call, whatever the caller's buffer held.
                for (int k = 0; k < n * n; ++k) j[k] = 0.0;
                for (int i = 0; i < n; ++i) {
                    j[i + i * n] = 3.0 - 4.0 * x[i];
                    if (i > 0) j[i + (i - 1) * n] = -1.0;
                    if (i < n - 1) j[i + (i + 1) * n] = -2.0;
                }
            }};
}

struct ClassicCase {
    const char* name;
    System system;
    std::vector<double> x0;
    std::vector<double> solution; // empty: only the residual is checked
};

} // namespace

// Three Jacobian modes, each with and without column pivoting, have to reach a root. Mode 1 asks
// for the Jacobian with code 2; modes 2 and 3 must not, which the check for 0 Jacobians covers. In
// mode 2 the second request is a difference point (3), in mode 3 already the first trial point
// (4).
TEST(NonlinearSolver, ClassicProblemsConvergeWithEveryJacobianMode)
{
    const ClassicCase cases[] = {
        {"powell", powellBadlyScaled(), {0.0, 1.0}, {1.098159329699759e-5, 9.106146739866552}},
        {"rosenbrock", rosenbrock(), {-1.2, 1.0}, {1.0, 1.0}},
        {"broyden10", broydenTridiagonal(10), std::vector<double>(10, -1.0), {}},
    };
    for (const ClassicCase& c : cases) {
        for (int mode : {1, 2, 3}) {
            for (bool pivot : {false, true}) {
                Options o;
                o.mode = mode;
                o.pivot = pivot;
                Outcome r = solve(c.system, c.x0, o);
                SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode) +
                             (pivot ? " pivot" : ""));
                EXPECT_EQ(r.info, 1);
                EXPECT_EQ(r.iflag, 0);
                EXPECT_LT(nltest::maxAbs(r.f), 1e-8);
                for (size_t i = 0; i < c.solution.size(); ++i)
                    EXPECT_NEAR(r.x[i], c.solution[i], 1e-7 * (1 + std::fabs(c.solution[i])));
                if (mode != 1) {
                    EXPECT_EQ(r.jacobians, 0);
                }
                // The supplied first Jacobian saves the first difference points.
                if (mode == 3) {
                    EXPECT_EQ(r.requests[1], 4);
                }
                if (mode == 2) {
                    EXPECT_EQ(r.requests[1], 3);
                }
            }
        }
    }
}

// A zero residual at the start does not end the solve at once: the Jacobian (2) and one trial
// point (4) are still requested. The Newton step is zero, so x comes back exactly as it went in.
TEST(NonlinearSolver, ZeroResidualAtStartFinishesAfterTwoEvaluations)
{
    System linear{2,
                  [](const double* x, double* f) {
                      f[0] = 2 * x[0] + x[1];
                      f[1] = x[0] - 3 * x[1];
                  },
                  [](const double*, double* j) {
                      j[0] = 2;
                      j[1] = 1;
                      j[2] = 1;
                      j[3] = -3;
                  }};
    Outcome r = solve(linear, {0.0, 0.0});
    EXPECT_EQ(r.info, 1);
    EXPECT_EQ(r.residuals, 2);
    EXPECT_EQ(r.requests, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(r.x, (std::vector<double>{0.0, 0.0}));
}

TEST(NonlinearSolver, WorkLengthBoundaryAndImproperInput)
{
    System s = rosenbrock();
    const int n = 2;
    std::vector<double> x{-1.2, 1.0}, f(2), jac(4);
    std::vector<int> iwork(22);
    // One element too few gives info -1 and leaves the start code alone; the exact length is
    // accepted. Info 10 together with iflag 1 is the state of a solve waiting for its first
    // residual. The initial 77 shows that info was written in either case.
    for (int extra : {-1, 0}) {
        std::vector<double> work(nltest::workLength(n) + extra);
        int iflag = -1, info = 77;
        nltest::entry(&iflag, 1, n, x.data(), f.data(), jac.data(), 1e-10, 1e-10, &info,
                      work.data(), (int)work.size(), iwork.data(), nullptr, nullptr, nullptr, 0,
                      0);
        if (extra < 0) {
            EXPECT_EQ(info, -1);
            EXPECT_EQ(iflag, -1); // left as it was
        } else {
            EXPECT_EQ(info, 10);
            EXPECT_EQ(iflag, 1);
        }
    }

    // Improper input: info 0 without any request.
    struct Case {
        int mode;
        double nominal0;
    };
    // An unknown mode, a zero nominal value and a negative one. Each is refused on the first call,
    // so f and jac need no meaningful content.
    for (Case c : {Case{7, 1.0}, Case{1, 0.0}, Case{1, -2.0}}) {
        std::vector<double> work(nltest::workLength(n));
        const double nominal[2] = {c.nominal0, 1.0};
        int iflag = -1, info = 77;
        nltest::entry(&iflag, c.mode, n, x.data(), f.data(), jac.data(), 1e-10, 1e-10, &info,
                      work.data(), (int)work.size(), iwork.data(), nominal, nullptr, nullptr, 0,
                      0);
        EXPECT_EQ(info, 0) << c.mode << " " << c.nominal0;
        EXPECT_LE(iflag, 0);
    }
    (void)s;
}

TEST(NonlinearSolver, StepLimitedRestartTakesOneStepWithTheStoredFactorisation)
{
    // A linear system: the stored Q and R are exact, so one restart step from
    // the old solution lands on the new one without any evaluation.
    const double a[4] = {4, 1, 2, 3}; // column-major
    double b[2] = {1, 2};
    auto f = [&](const double* x, double* r) {
        r[0] = a[0] * x[0] + a[2] * x[1] - b[0];
        r[1] = a[1] * x[0] + a[3] * x[1] - b[1];
    };
    const int n = 2;
    std::vector<double> x{0, 0}, fvec(2), jac(4), work(nltest::workLength(n));
    std::vector<int> iwork(22);
    int iflag = -1, info = 0;
    for (int calls = 0; calls < 1000; ++calls) {
        nltest::entry(&iflag, 1, n, x.data(), fvec.data(), jac.data(), 1e-12, 1e-12, &info,
                      work.data(), (int)work.size(), iwork.data(), nullptr, nullptr, nullptr, 0,
                      0);
        if (iflag <= 0) break;
        if (iflag == 2)
            std::memcpy(jac.data(), a, sizeof a);
        else
            f(x.data(), fvec.data());
    }
    ASSERT_EQ(info, 1);

    b[0] = 1.5;
    // The restart with code -21 makes no request, so fvec must already hold the residual of the
    // changed system at the old solution: x = (-0.1, 0.7) gives (1 - 1.5, 2 - 2) = (-0.5, 0). The
    // lambda holds b by reference and so sees the new value. The arrays are those of the finished
    // solve, since the stored factorisation is taken from them.
    f(x.data(), fvec.data());
    iflag = -21;
    nltest::entry(&iflag, 1, n, x.data(), fvec.data(), jac.data(), 1e-12, 1e-12, &info,
                  work.data(), (int)work.size(), iwork.data(), nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(iflag, 0);
    EXPECT_EQ(info, 1);
    // a x = b: x = (3/10, 17/30)... solved directly.
    const double det = a[0] * a[3] - a[2] * a[1];
    EXPECT_NEAR(x[0], (b[0] * a[3] - a[2] * b[1]) / det, 1e-12);
    EXPECT_NEAR(x[1], (a[0] * b[1] - a[1] * b[0]) / det, 1e-12);
}

TEST(NonlinearSolver, SingularJacobianShiftSequenceThenDifferences)
{
    // Singular everywhere (x2 does not enter) and without a solution.
    System s{2,
             [](const double* x, double* f) {
                 f[0] = x[0] - 1.0;
                 f[1] = 2.0 * x[0] - 3.0;
             },
             [](const double*, double* j) {
                 j[0] = 1;
                 j[1] = 2;
                 j[2] = 0;
                 j[3] = 0;
             }};
    Options o;
    o.maxCalls = 2000;
    Outcome r = solve(s, {0.5, 2.0}, o);

    // Residual requests 2 ... 41 are the shifted points: unknown 1, unknown 2,
    // then the next relative shift.
    const double shifts[] = {1e-5, -1e-5, 1e-4, -1e-4, 1e-3, -1e-3, 2e-3, -2e-3, 4e-3, -4e-3,
                             8e-3, -8e-3, 0.016, -0.016, 0.032, -0.032, 0.064, -0.064, 0.128,
                             -0.128};
    ASSERT_GT(r.points.size(), 42u);
    // Each round moves one unknown at a time while the other stays at its start value. Unknown 1
    // at 0.5 moves by the shift itself, unknown 2 at 2.0 by twice the shift: in round 0 the points
    // are (0.50001, 2) and (0.5, 2.00002). The signs alternate, and from 2e-3 on the size doubles
    // up to 0.128.
    for (int round = 0; round < 20; ++round) {
        const auto& p1 = r.points[1 + 2 * round];
        const auto& p2 = r.points[2 + 2 * round];
        EXPECT_NEAR(p1[0], 0.5 + shifts[round], 1e-14) << round;
        EXPECT_NEAR(p1[1], 2.0, 1e-14) << round;
        EXPECT_NEAR(p2[0], 0.5, 1e-14) << round;
        EXPECT_NEAR(p2[1], 2.0 + 2.0 * shifts[round], 1e-14) << round;
    }
    // Request pattern: residual, Jacobian for each point; then one more
    // residual at the unshifted point and a difference Jacobian.
    for (int k = 0; k < 41; ++k) {
        EXPECT_EQ(r.requests[2 * k], 1) << k;
        EXPECT_EQ(r.requests[2 * k + 1], 2) << k;
    }
    EXPECT_EQ(r.requests[82], 1);
    EXPECT_NEAR(r.points[41][0], 0.5, 1e-14);
    EXPECT_NEAR(r.points[41][1], 2.0, 1e-14);
    EXPECT_EQ(r.requests[83], 3);
    EXPECT_EQ(r.iflag, 0);
    EXPECT_NE(r.info, 1);
}

TEST(NonlinearSolver, RegularShiftedPointWithLargerResidualIsRefined)
{
    // Singular only where x1 = 0; the first shifted point has the larger
    // scaled residual, half the shift has the smaller one.
    System s{2,
             [](const double* x, double* f) {
                 f[0] = x[0] + x[1];
                 f[1] = x[0] + x[1] + 1.0 + x[0] * x[0];
             },
             [](const double* x, double* j) {
                 j[0] = 1;
                 j[1] = 1 + 2 * x[0];
                 j[2] = 1;
                 j[3] = 1;
             }};
    Options o;
    o.maxCalls = 6;
    Outcome r = solve(s, {0.0, 0.0}, o);
    ASSERT_GE(r.requests.size(), 6u);
    // At (0, 0) both rows of the Jacobian are (1, 1); with x1 = 1e-5 the second becomes (1.00002,
    // 1) and the matrix is regular. Code 88 asks for the residual at half that shift, 0.5e-5. No
    // further Jacobian is requested for it, so the next request is already the trial point (4).
    EXPECT_EQ(r.requests, (std::vector<int>{1, 2, 1, 2, 88, 4}));
    EXPECT_EQ(r.points[1], (std::vector<double>{1e-5, 0.0}));
    EXPECT_EQ(r.points[2], (std::vector<double>{0.5e-5, 0.0}));
}

TEST(NonlinearSolver, GaussNewtonSwitchStepsBeyondTheTrustRegion)
{
    // From 0 the scaled Newton step is 1000, the first step bound 100.
    System s{1, [](const double* x, double* f) { f[0] = x[0] - 1000.0; },
             [](const double*, double* j) { j[0] = 1.0; }};
    for (int gaussNewton : {0, 1}) {
        Options o;
        o.gaussNewton = gaussNewton;
        Outcome r = solve(s, {0.0}, o);
        EXPECT_EQ(r.info, 1);
        ASSERT_GE(r.points.size(), 2u);
        // points[1] is the first trial because the Jacobian request before it leaves no entry. The
        // system is linear with slope 1, so the unlimited step goes straight to the root at 1000;
        // with the bound the solve needs more steps and still ends with info 1.
        EXPECT_DOUBLE_EQ(r.points[1][0], gaussNewton ? 1000.0 : 100.0);
    }
}

TEST(NonlinearSolver, ZeroRowWithZeroResidualIsNoReasonToRetry)
{
    // Row 2 vanishes and so does its residual: the factorisation stays
    // singular and the solve goes on without shifted points.
    System s{2,
             [](const double* x, double* f) {
                 f[0] = x[0] - 1.0;
                 f[1] = 0.0;
             },
             [](const double*, double* j) {
                 j[0] = 1;
                 j[1] = 0;
                 j[2] = 0;
                 j[3] = 0;
             }};
    Outcome r = solve(s, {3.0, 4.0});
    EXPECT_EQ(r.info, 1);
    EXPECT_NEAR(r.x[0], 1.0, 1e-12);
    // Unknown 2 enters no equation, so its start value 4 has to come back exactly; retries at
    // shifted points would also have raised the Jacobian count above 1.
    EXPECT_EQ(r.x[1], 4.0);
    EXPECT_EQ(r.jacobians, 1);
}

TEST(NonlinearSolver, FailedTrialPointShrinksTheStepAndTheSolveGoesOn)
{
    // log(x) from 3: the full Newton step lands at a negative x.
    System s{1, [](const double* x, double* f) { f[0] = std::log(x[0]); },
             [](const double* x, double* j) { j[0] = 1.0 / x[0]; }};
    // The first step goes to 3 - 3 ln 3 = -0.296, where the logarithm is NaN. That counts as a
    // failed evaluation, and the solver tries a much shorter step instead of giving up.
    Outcome r = solve(s, {3.0});
    EXPECT_EQ(r.info, 1);
    EXPECT_NEAR(r.x[0], 1.0, 1e-9);
    ASSERT_GE(r.points.size(), 3u);
    EXPECT_LT(r.points[1][0], 0.0); // the failed trial
    EXPECT_GT(r.points[2][0], 0.0); // one hundredth of the step bound
}

TEST(NonlinearSolver, DifferenceJacobianThatCannotBeEvaluatedLeavesTheResidualUnscaled)
{
    // No root; the first difference Jacobian succeeds, every later
    // difference point fails. The caller gets back the residual at x.
    auto f = [](const double* x, double* r) {
        r[0] = x[0] * x[0] + 1.0;
        r[1] = 10.0 * (x[1] - 1.0);
    };
    const int n = 2;
    std::vector<double> x{1.0, 0.0}, fvec(2), jac(4), work(nltest::workLength(n));
    std::vector<int> iwork(22);
    int iflag = -1, info = 0, differencePoints = 0;
    for (int calls = 0; calls < 10000; ++calls) {
        nltest::entry(&iflag, 2, n, x.data(), fvec.data(), jac.data(), 1e-10, 1e-10, &info,
                      work.data(), (int)work.size(), iwork.data(), nullptr, nullptr, nullptr, 0,
                      0);
        if (iflag <= 0) break;
        if (iflag == 3 && ++differencePoints > n) {
            // Adding 100 to the request code is the caller's way of saying that the evaluation
            // failed: 3 goes back as 103 and fvec is not filled. The first n = 2 difference points
            // are answered, enough for one complete Jacobian.
            iflag += 100;
            continue;
        }
        f(x.data(), fvec.data());
    }
    ASSERT_GT(differencePoints, n);
    EXPECT_EQ(info, 4);
    double expected[2];
    f(x.data(), expected);
    EXPECT_DOUBLE_EQ(fvec[0], expected[0]);
    EXPECT_DOUBLE_EQ(fvec[1], expected[1]);
}

TEST(NonlinearSolver, FailedFirstResidualIsRetriedOnceThenGivesUp)
{
    int calls = 0;
    System s{2,
             [&](const double*, double* f) {
                 ++calls;
                 f[0] = NAN;
                 f[1] = 0;
             },
             nullptr};
    Outcome r = solve(s, {1.0, 0.0});
    EXPECT_EQ(r.requests, (std::vector<int>{1, 1}));
    // The second try moves each unknown by 1e-8 * (1 + |x|): 1 becomes 1 + 2e-8 and 0 becomes
    // 1e-8, so a zero unknown moves too. When this point fails as well, the solve ends before any
    // Jacobian is requested, which is why the system can do without a Jacobian function.
    EXPECT_NEAR(r.points[1][0], 1.0 + 1e-8 * 2.0, 1e-15);
    EXPECT_NEAR(r.points[1][1], 1e-8, 1e-15);
    EXPECT_EQ(r.info, 4); // 5 from the core
    for (double v : r.f) EXPECT_EQ(v, 1.7976931348623157e308);
}

namespace {
using NonlinearLog = vrxtest::InstanceFixture;

// A single equation whose Newton step overshoots ten times the distance.
System steepRoot()
{
    return {1,
            [](const double* x, double* f) {
                const double d = x[0] - 0.3;
                f[0] = (d < 0 ? -1.0 : 1.0) * std::pow(std::fabs(d), 0.1);
            },
            [](const double* x, double* j) {
                const double d = std::fabs(x[0] - 0.3);
                j[0] = 0.1 * std::pow(d > 1e-300 ? d : 1e-300, -0.9);
            }};
}
} // namespace

TEST_F(NonlinearLog, SingleEquationBisectsInsideItsBracket)
{
    Options o;
    o.logFlags = 0x180;
    o.maxCalls = 5000;
    Outcome r = solve(steepRoot(), {1.3}, o);
    EXPECT_EQ(r.info, 1);
    EXPECT_NEAR(r.x[0], 0.3, 1e-6);
    const Texts texts = vrxtest::messages();
    int bisections = 0;
    for (const std::string& t : texts) bisections += t == "Using bisection";
    EXPECT_GT(bisections, 0);
    // Once the sign changed, no point leaves the first bracket.
    double lo = -1e300, hi = 1e300;
    for (size_t k = 0; k < r.points.size(); ++k) {
        const double x = r.points[k][0];
        // lo and hi start beyond any expected point and are set when the first point below 0.3
        // appears; together with the start 1.3 it brackets the root. From the next point on, the
        // checks demand that the iteration stays inside.
        if (lo > -1e300) {
            EXPECT_GE(x, lo) << k;
            EXPECT_LE(x, hi) << k;
        } else if (x < 0.3) {
            lo = x;
            hi = 1.3;
        }
    }
}

// Both cases start at 1. On the cubic, plain Newton steps cycle: 1 has value 1 and slope 1 and
// leads to 0, which has value 2 and slope -2 and leads back to 1. Code 6 marks the points of the
// search for a sign change.
TEST(NonlinearSolver, SingleEquationSearchesForASignChange)
{
    struct Case {
        const char* name;
        System system;
        int info;
        double root; // NaN: none
    };
    const Case cases[] = {
        // A local minimum above zero between the start and the root.
        {"cubic",
         {1, [](const double* x, double* f) { f[0] = x[0] * x[0] * x[0] - 2 * x[0] + 2; },
          [](const double* x, double* j) { j[0] = 3 * x[0] * x[0] - 2; }},
         1, -1.7692923542386314},
        // No root: the offsets grow by 1.2 until 1e30, then the search gives up.
        {"no root",
         {1, [](const double* x, double* f) { f[0] = x[0] * x[0] + 1; },
          [](const double* x, double* j) { j[0] = 2 * x[0]; }},
         4, NAN},
    };
    for (const Case& c : cases) {
        Options o;
        o.maxCalls = 3000;
        Outcome r = solve(c.system, {1.0}, o);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.info, c.info);
        int searchPoints = 0;
        size_t firstSearch = 0;
        for (size_t k = 0; k < r.requests.size(); ++k)
            if (r.requests[k] == 6 && searchPoints++ == 0) firstSearch = k;
        EXPECT_GT(searchPoints, 0);
        if (std::isnan(c.root)) {
            // Growing an offset from 1 to 1e30 by factors of 1.2 takes 379 steps, so more than 300
            // points show that the search went on towards its limit.
            EXPECT_GT(searchPoints, 300);
            EXPECT_EQ(r.requests.back(), 6);
            // Back at the point the search started from.
            double offset = 0;
            size_t p = 0;
            // points has no entry for Jacobian requests, code 2, so the index of a request has to
            // be translated: p counts the other requests before the first search point.
            for (size_t k = 0; k < firstSearch; ++k) p += r.requests[k] != 2;
            offset = r.points[p][0] - r.x[0];
            // An offset h is followed by -1.2 h, so the search looks at both sides of its starting
            // point in turn.
            EXPECT_NEAR(r.points[p + 1][0] - r.x[0], -1.2 * offset, 1e-12);
            EXPECT_DOUBLE_EQ(r.f[0], r.x[0] * r.x[0] + 1);
        } else {
            EXPECT_NEAR(r.x[0], c.root, 1e-9);
        }
    }
}

TEST_F(NonlinearLog, SingularRetryMessagesAndLinePlotOnFailure)
{
    System s{2,
             [](const double* x, double* f) {
                 f[0] = x[0] - 1.0;
                 f[1] = 2.0 * x[0] - 3.0;
             },
             [](const double*, double* j) {
                 j[0] = 1;
                 j[1] = 2;
                 j[2] = 0;
                 j[3] = 0;
             }};
    Options o;
    o.logFlags = 0x140;
    o.maxCalls = 5000;
    Outcome r = solve(s, {0.5, 2.0}, o);
    EXPECT_NE(r.info, 1);
    const Texts t = vrxtest::messages();
    auto count = [&](const std::string& text) {
        int k = 0;
        for (const std::string& m : t) k += m == text;
        return k;
    };
    // Every fresh singular Jacobian starts the twenty rounds again; each
    // sequence ends in one difference Jacobian.
    const int sequences = count("Using Numeric Jacobian");
    EXPECT_GE(sequences, 1);
#if VRX_WINDOWS_BUILD
    EXPECT_EQ(count("Jacobian is singular. Trying up to 2 different points for Jacobian "
                    "computation."),
              0);
#else
    EXPECT_EQ(count("Jacobian is singular. Trying up to 2 different points for Jacobian "
                    "computation."),
              sequences);
    EXPECT_EQ(count("Jacobian is still singular. Trying another 2 points for Jacobian "
                    "computation."),
              20 * sequences);
#endif
    // The line plot: introduction, rows, closing command.
    EXPECT_EQ(count("Amat={"), 1);
    EXPECT_EQ(count("plotArray(Amat[:,1],Amat[:,2],-1);"), 1);
    int rowsEnded = 0, lastRow = -1;
    for (size_t k = 0; k < t.size(); ++k) {
        // Row ends are recognised by their last characters: a row inside the matrix closes with a
        // brace and a comma, the last one with two braces and a semicolon. The plot command has to
        // follow that last row directly.
        if (t[k].size() >= 2 && t[k].compare(t[k].size() - 2, 2, "},") == 0) ++rowsEnded;
        if (t[k].size() >= 3 && t[k].compare(t[k].size() - 3, 3, "}};") == 0) lastRow = (int)k;
    }
    EXPECT_GE(rowsEnded, 20);
    ASSERT_GT(lastRow, 0);
    EXPECT_EQ(t[lastRow + 1], "plotArray(Amat[:,1],Amat[:,2],-1);");
    // The plot rows leave x at the start point.
    EXPECT_EQ(r.iflag, 0);
}

TEST_F(NonlinearLog, LinePlotRowsComeInPiecesOfFiveNumbers)
{
    // Seven equations without a solution: the solve fails and plots.
    const int n = 7;
    System s{n,
             [](const double* x, double* f) {
                 for (int i = 0; i < n; ++i) f[i] = x[i] * x[i] + 1.0;
             },
             [](const double* x, double* j) {
                 for (int k = 0; k < n * n; ++k) j[k] = 0;
                 for (int i = 0; i < n; ++i) j[i + i * n] = 2 * x[i];
             }};
    Options o;
    o.logFlags = 0x100;
    Outcome r = solve(s, std::vector<double>(n, 0.5), o);
    EXPECT_NE(r.info, 1);
    const Texts t = vrxtest::messages();
    size_t k = 0;
    while (k < t.size() && t[k] != "Amat={") ++k;
    ASSERT_LT(k + 3, t.size());
    // Row 0: "{ alpha, norm, r1, r2, r3" / ", r4 ... r7},".
    EXPECT_EQ(t[k + 1].rfind("{ 0, ", 0), 0u);
    auto commas = [](const std::string& line) {
        int c = 0;
        for (char ch : line) c += ch == ',';
        return c;
    };
    // A row has nine numbers: alpha, the norm and seven residuals. The first piece holds five with
    // four commas between them; the second holds four, each with a comma in front, and one more
    // comma after the closing brace.
    EXPECT_EQ(commas(t[k + 1]), 4);
    EXPECT_EQ(commas(t[k + 2]), 5);
    EXPECT_EQ(t[k + 2].substr(t[k + 2].size() - 2), "},");
    EXPECT_EQ(t[k + 3].rfind("{ -", 0), 0u); // the first plot point, alpha negative
}

// ---- kernels ----------------------------------------------------------------

TEST(NonlinearKernels, QrWithPivotingAndRankOneUpdateReproduceTheMatrix)
{
    const int n = 4;
    const double a0[16] = {4, -2, 1, 3, 1, 5, -1, 2, 0.5, 1, 6, -3, 2, 0, 1, 7};
    std::vector<double> a(a0, a0 + 16), rdiag(n), acnorm(n), wa(n);
    std::vector<int> ipvt(n);
    crvnl7_Fast(n, n, a.data(), n, 1, ipvt.data(), n, rdiag.data(), acnorm.data(), wa.data(),
                nullptr, nullptr, 0);
    // Pack R by rows, accumulate Q.
    std::vector<double> r(n * (n + 1) / 2);
    // Element R(i, j) lies in row i of the packed triangle, whose rows shrink by one each time.
    // For n = 4 and j = 3, l runs through 3, 6 and 8 for R(1,3), R(2,3) and R(3,3). The diagonal
    // comes from rdiag because the factorisation keeps it outside a.
    for (int j = 1; j <= n; ++j) {
        int l = j;
        for (int i = 1; i < j; ++i) {
            r[l - 1] = a[(i - 1) + (j - 1) * n];
            l += n - i;
        }
        r[l - 1] = rdiag[j - 1];
    }
    // From here on a holds the full Q in place of the factorisation's output, so R has to be
    // copied out before.
    crvnl6_Fast(n, n, a.data(), n, wa.data());
    auto rAt = [&](int i, int j) { // 1-based, i <= j
        int l = 0;
        for (int k = 1; k < i; ++k) l += n - k + 1;
        return r[l + (j - i)];
    };
    // Multiplies the current Q and R, both captured by reference, so the same function serves
    // before and after the update.
    auto check = [&](const double* expected) {
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) {
                double s = 0;
                for (int k = 1; k <= j; ++k) s += a[(i - 1) + (k - 1) * n] * rAt(k, j);
                // Column j of Q R is column ipvt(j) of the matrix.
                EXPECT_NEAR(s, expected[(i - 1) + (ipvt[j - 1] - 1) * n], 1e-12) << i << j;
            }
    };
    check(a0);

    // Rank-one update: A + y x^T with the update vectors as the solver forms them.
    const double y[4] = {1, -1, 0.5, 2}, xv[4] = {0.3, -0.2, 0.1, 0.7};
    // With v = Q^T y, A + y x^T equals Q times (R + v x^T), apart from the column permutation. u
    // stays in the original column order, and ipvt is passed along to match it to R.
    std::vector<double> u(n), v(n), w(n);
    for (int j = 0; j < n; ++j) { // v = Q^T y
        double s = 0;
        for (int i = 0; i < n; ++i) s += a[i + j * n] * y[i];
        v[j] = s;
    }
    for (int j = 0; j < n; ++j) u[j] = xv[j];
    int sing = -1;
    crvnl3_Fast(n, n, r.data(), (int)r.size(), u.data(), v.data(), w.data(), &sing, ipvt.data());
    // Carries the update over to Q with the v and w that crvnl3_Fast left, so it must come after
    // that call with both arrays untouched; until then Q and the new R do not belong together.
    crvnl2_Fast(n, n, a.data(), n, v.data(), w.data());
    EXPECT_EQ(sing, 0);
    double updated[16];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) updated[i + j * n] = a0[i + j * n] + y[i] * xv[j];
    check(updated);
}

TEST(NonlinearKernels, SmallPivotMessagesNameTheUnknown)
{
    vrxtest::logged().clear();
    VrxMessageTarget target{};
    target.logger = vrxtest::recordingLogger;
    target.instanceName = "inst";
    target.loggingOn = 1;
    VrxSetMessageTarget(&target);
    const int n = 2;
    double a[4] = {1, 2, 0, 0}; // column 2 is zero
    double rdiag[2], acnorm[2], wa[2], x[2] = {5, 6};
    int ipvt[2];
    const char* names[2] = {"p", "T"};
    crvnl7_Fast(n, n, a, n, 1, ipvt, n, rdiag, acnorm, wa, names, x, 0x100);
    // The target is a local variable, so it is taken back with a null pointer before the test
    // returns.
    VrxSetMessageTarget(nullptr);
    EXPECT_EQ(vrxtest::messages(),
              (Texts{"The non-linear system is difficult to solve, this could either be\ndue to a "
                     "dependency between equations, or due to bad start-values.",
                     "Variable 2(T)=6 has small pivot 0 and is hard to solve."}));
}

TEST(NonlinearKernels, DependentColumnsGetTheNoteAndAreNamed)
{
    VrxMessageTarget target{};
    target.logger = vrxtest::recordingLogger;
    target.instanceName = "inst";
    target.loggingOn = 1;
    VrxSetMessageTarget(&target);
    vrxtest::logged().clear();
    const int n = 2;
    // Column 2 has the larger norm, 2.83 against 1.41, so pivoting takes it first and at most
    // rounding is left of column 1. That is why the text names variable 1; names is null, which
    // prints as a question mark. The pivot's digits depend on rounding, so just the start of that
    // line is compared.
    double a[4] = {1, 1, 2, 2}; // column 2 = 2 * column 1, neither small
    double rdiag[2], acnorm[2], wa[2], x[2] = {5, 6};
    int ipvt[2];
    crvnl7_Fast(n, n, a, n, 1, ipvt, n, rdiag, acnorm, wa, nullptr, x, 0x100);
    VrxSetMessageTarget(nullptr);
    const Texts t = vrxtest::messages();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1], "Note: None of the columns are small on their own - the problem only "
                    "occurred after eliminating other dependencies between variables.");
    EXPECT_EQ(t[2].rfind("Variable 1(?)=5 has small pivot ", 0), 0u) << t[2];
    EXPECT_EQ(t[2].back(), '.');
}

TEST(NonlinearKernels, DifferenceJacobianChecksASuppliedColumn)
{
    VrxMessageTarget target{};
    target.logger = vrxtest::recordingLogger;
    target.instanceName = "inst";
    target.loggingOn = 1;
    VrxSetMessageTarget(&target);
    vrxtest::logged().clear();
    const int n = 1;
    double x[1] = {1.0}, fvec[1] = {2.0}, fjac[1] = {5.0}, wa1[1], wa2[1], rs[3];
    // The state word drives crvnl5_Fast: 0 starts it, 1 comes back when x has been moved and the
    // residual there is wanted in fvec, 0 at the end means that the Jacobian is complete, and 2
    // that it could not be evaluated. The same work arrays have to go into each call, as they
    // carry the progress.
    int is[2], state = 0;
    const char* names[1] = {"q"};
    crvnl5_Fast(&state, n, n, x, fvec, fjac, n, 0, 0, nullptr, wa1, wa2, rs, is, 0, 1, names, 1);
    ASSERT_EQ(state, 1);
    // x[0] has been moved by the routine, so this is the value of f = 2 x at the difference point.
    // The supplied 5 is then replaced by the measured slope 2.
    fvec[0] = 2.0 * x[0]; // slope 2, the supplied column says 5
    crvnl5_Fast(&state, n, n, x, fvec, fjac, n, 0, 0, nullptr, wa1, wa2, rs, is, 0, 1, names, 1);
    VrxSetMessageTarget(nullptr);
    EXPECT_EQ(state, 0);
    EXPECT_NEAR(fjac[0], 2.0, 1e-6);
    const Texts t = vrxtest::messages();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].rfind("Jacobian element(1 q,1)= is 5 [analytic] or 2 [sum=5]", 0), 0u) << t[0];

    // A state word left over from nothing names no column: cannot evaluate.
    is[0] = 7;
    state = 1;
    crvnl5_Fast(&state, n, n, x, fvec, fjac, n, 0, 0, nullptr, wa1, wa2, rs, is, 0, 0, nullptr, 0);
    EXPECT_EQ(state, 2);
}

TEST(NonlinearKernels, DoglegBackSubstitutionRescalesAndKeepsTheDirection)
{
    const int n = 2;
    const double r[3] = {1e-210, 0.0, 1.0}; // R = diag(1e-210, 1), by rows
    const double diag[2] = {1, 1}, qtb[2] = {1, 1};
    double x[2], wa1[2], wa2[2];
    // Plain back substitution gives x = (1e210, 1). The result is (1e160, 1e-50) instead: both are
    // multiplied by 1e-50, which leaves their ratio and thus the direction intact. The bound 1e300
    // is far beyond the step and does not shorten it.
    crvnl4_Fast(1e300, n, r, 3, diag, qtb, x, wa1, wa2, nullptr, 1);
    EXPECT_DOUBLE_EQ(x[1], 1e-50);
    EXPECT_DOUBLE_EQ(x[0] / x[1], 1e210);
    EXPECT_TRUE(std::isfinite(x[0]));
}

TEST(NonlinearKernels, DifferenceJacobianFallsBackToBackwardPoints)
{
    const int n = 2;
    double x[2] = {2.0, 0.0}, fvec[2], fjac[4], wa1[2], wa2[2], rs[3];
    int is[2], state = 0;
    auto f = [](const double* z, double* out) {
        out[0] = z[0] * z[0];
        out[1] = 3 * z[1];
    };
    f(x, fvec);
    int evaluations = 0;
    crvnl5_Fast(&state, n, n, x, fvec, fjac, n, 1, 1, nullptr, wa1, wa2, rs, is, 0, 0, nullptr,
                0);
    while (state == 1) {
        ++evaluations;
        // Three evaluations result: the forward point of unknown 1, which fails, its backward
        // point, and the forward point of unknown 2. A failure is reported by handing back state 2
        // in place of 1, with no residual computed.
        bool failed = x[0] > 2.0; // every forward point of unknown 1 fails
        if (!failed) f(x, fvec);
        state = failed ? 2 : 1;
        crvnl5_Fast(&state, n, n, x, fvec, fjac, n, 1, 1, nullptr, wa1, wa2, rs, is, 0, 0,
                    nullptr, 0);
    }
    EXPECT_EQ(state, 0);
    EXPECT_EQ(evaluations, 3);
    EXPECT_NEAR(fjac[0], 4.0, 1e-6); // backward difference
    EXPECT_NEAR(fjac[3], 3.0, 1e-6);
    EXPECT_EQ(x[0], 2.0);
    EXPECT_EQ(fvec[0], 4.0);

    // Both points failing: state 2 and the residual at x back in fvec.
    state = 0;
    crvnl5_Fast(&state, n, n, x, fvec, fjac, n, 1, 1, nullptr, wa1, wa2, rs, is, 0, 0, nullptr,
                0);
    while (state == 1) {
        state = 2;
        crvnl5_Fast(&state, n, n, x, fvec, fjac, n, 1, 1, nullptr, wa1, wa2, rs, is, 0, 0,
                    nullptr, 0);
    }
    EXPECT_EQ(state, 2);
    EXPECT_EQ(fvec[0], 4.0);
    EXPECT_EQ(x[0], 2.0);
}
