// The constrained least-squares optimiser: whole runs by reverse
// communication on problems with known optima, every failure code with
// its recorded text, the difference quotients, and the kernels underneath
// (non-negative least squares, least distance, the LDL' update).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "amat.h"
#include "kernel_test_support.h"
#include "kxopt.h"

namespace {

// Drives the optimiser as a calling program would: pass in function values, take back a new x and
// a mode, evaluate there and call again until the finished mode returns. run does this for a whole
// Problem and gathers an Outcome, Calls makes single steps so that a test can look between them,
// and runCore works one level lower, where derivatives are supplied too. The top level takes
// constraints as f <= 1 or f = 1; the core sees them as 1 - f >= 0 or 1 - f = 0. Error code, error
// text and run state live outside these objects, so run and runCore clear the error code before
// they start. The other tests call single kernels on cases small enough to solve by hand.
class Optimiser : public kxtest::KernelBlockTest {};

using Eval = std::function<void(const double* x, double* f)>;

// One optimisation task in the form run expects. The cases below fill it by position, so the order
// of the fields matters, and trailing fields left out keep their defaults.
struct Problem {
    // One entry for each element of f, in the same order: 0 is minimised, 1 means f <= 1, 2 means
    // f = 1. The size of this vector is the m passed to the optimiser.
    std::vector<int> kinds;
    Eval eval;
    std::vector<double> x0;
    std::vector<double> xl, xu;  // empty: +-1e20
    double acc = 1e-10;
    int maxit = 100;
    // 1 takes forward differences, 2 central ones.
    int igrad = 1;
    double delta = 0.0;
};

struct Outcome {
    int result = 0;
    int code = 0;
    // The value rpmmos_ leaves in maxit. It is one more than the number of iterations started,
    // both on convergence and when the limit stops the run.
    int iterations = 0;
    // Counts the evaluation at the start point as well, so it equals the number of rpmmos_ calls.
    int evaluations = 0;
    std::vector<double> x;
    std::vector<int> modes;  // every mode returned
    std::string text;        // the recorded error text
    // Includes the eight canaries behind the documented length, so offsets into the optimiser's
    // own layout stay valid from the front.
    std::vector<double> w;   // the real work at the end
};

const double kCanary = 12345.678;
const int kIntCanary = 424242;

// Runs rpmmos_ to the end with work of exactly the documented lengths,
// followed by canaries that must survive.
Outcome run(const Problem& p)
{
    const int n = static_cast<int>(p.x0.size());
    const int m = static_cast<int>(p.kinds.size());
    std::vector<double> x = p.x0, f(m), typ(n, 1.0);
    std::vector<double> xl = p.xl.empty() ? std::vector<double>(n, -1e20) : p.xl;
    std::vector<double> xu = p.xu.empty() ? std::vector<double>(n, 1e20) : p.xu;
    // The extra eight elements are not announced to anyone; the optimiser derives its lengths from
    // n and m, so a write past them lands on a canary.
    std::vector<double> w(KX_OPT_REALS(n, m) + 8, 0.0);
    std::vector<int> iw(KX_OPT_INTEGERS(n, m) + 8, 0);
    for (int i = 0; i < 8; ++i) {
        w[KX_OPT_REALS(n, m) + i] = kCanary;
        iw[KX_OPT_INTEGERS(n, m) + i] = kIntCanary;
    }
    Outcome o;
    // maxit is a copy because the call overwrites it, while the Problem is const and its limit is
    // still needed by the tests.
    int mode = 0, maxit = p.maxit, iprint = 1;
    corvsimGetThreadData()->optimiserErrorCode = 0;
    // A known text replaces whatever an earlier failure recorded, so an expected message can only
    // come from this run.
    std::strcpy(amatError, "No message.");
    // Mode 0 starts a run and needs f at the start point already, hence one evaluation before the
    // first call.
    p.eval(x.data(), f.data());
    ++o.evaluations;
    for (;;) {
        o.result = rpmmos_(x.data(), &n, f.data(), &m, p.kinds.data(), &p.acc, &maxit, &p.delta,
                           typ.data(), xl.data(), xu.data(), &p.igrad, &iprint, &mode, w.data(),
                           iw.data());
        o.modes.push_back(mode);
        // The evaluation cap only keeps a run that never finishes from hanging the test. Leaving
        // that way shows up afterwards, since the last recorded mode is then not the finished one.
        if (mode == KX_OPT_FINISHED || o.evaluations > 20000) break;
        p.eval(x.data(), f.data());
        ++o.evaluations;
    }
    // Exact comparison is right here: the canaries were copied in, never computed, so an untouched
    // one has the same bits.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(w[KX_OPT_REALS(n, m) + i], kCanary) << "real work overrun";
        EXPECT_EQ(iw[KX_OPT_INTEGERS(n, m) + i], kIntCanary) << "integer work overrun";
    }
    o.code = corvsimGetThreadData()->optimiserErrorCode;
    o.iterations = maxit;
    o.x = x;
    o.text = amatError;
    o.w = w;
    return o;
}

std::string recorded(int code, const char* text)
{
    // Builds the whole recorded string with its line breaks, so tests compare text exactly; code 8
    // gives "\nRPERRT ERROR 8: Iteration count exceeded\n".
    return "\nRPERRT ERROR " + std::to_string(code) + ": " + text + "\n";
}

// Hock-Schittkowski 35: a quadratic under one linear inequality and x >= 0.
void hs35(const double* x, double* f)
{
    f[0] = 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] +
           x[2] * x[2] + 2 * x[0] * x[1] + 2 * x[0] * x[2];
    // Scaled to the form f <= 1. At the optimum (4/3, 7/9, 4/9) it is (12/9 + 7/9 + 8/9) / 3 = 1,
    // so the constraint is active.
    f[1] = (x[0] + x[1] + 2 * x[2]) / 3.0;  // <= 1
}

// Hock-Schittkowski 28: a convex quadratic under one linear equality.
void hs28(const double* x, double* f)
{
    // Both squares vanish at (0.5, -0.5, 0.5), where the equality gives 0.5 - 1 + 1.5 = 1, so the
    // optimal value is 0.
    f[0] = (x[0] + x[1]) * (x[0] + x[1]) + (x[1] + x[2]) * (x[1] + x[2]);
    f[1] = x[0] + 2 * x[1] + 3 * x[2];  // = 1
}

// Hock-Schittkowski 71: quartic objective, a product inequality, a sphere
// equality and bounds 1 <= x <= 5.
void hs71(const double* x, double* f)
{
    f[0] = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
    f[1] = (x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3]) / 40.0;  // = 1
    // A lower bound has to be turned round to fit f <= 1: a product of 25 gives 2 - 1 = 1, on the
    // limit, and a product of 50 gives 0, well inside.
    f[2] = 2.0 - x[0] * x[1] * x[2] * x[3] / 25.0;  // x1 x2 x3 x4 >= 25
}

void rosenbrock(const double* x, double* f)
{
    f[0] = 100 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]) + (1 - x[0]) * (1 - x[0]);
}

}  // namespace

TEST_F(Optimiser, ProblemsWithKnownOptimaAreSolved)
{
    // Each case carries its own tolerance, because the accuracy reached depends on the difference
    // quotients and on how flat the objective is near the optimum.
    const struct Case {
        const char* name;
        Problem p;
        std::vector<double> solution;
        double tol;
    } cases[] = {
        {"quadratic, unbounded, forward",
         {{0}, [](const double* x, double* f) {
              f[0] = (x[0] - 1) * (x[0] - 1) + (x[1] + 2) * (x[1] + 2);
          }, {0.0, 0.0}, {}, {}},
         {1.0, -2.0}, 1e-5},
        {"quadratic, unbounded, central",
         {{0}, [](const double* x, double* f) {
              f[0] = (x[0] - 1) * (x[0] - 1) + (x[1] + 2) * (x[1] + 2);
          }, {3.0, 3.0}, {}, {}, 1e-10, 100, 2},
         {1.0, -2.0}, 1e-5},
        {"least-squares line fit",
         {{0}, [](const double* x, double* f) {
              // By hand: the means are t = 1.5 and y = 4, the slope is 11 / 5 = 2.2 and the
              // intercept 4 - 2.2 * 1.5 = 0.7.
              const double t[] = {0, 1, 2, 3}, y[] = {1, 3, 4, 8};
              f[0] = 0;
              for (int i = 0; i < 4; ++i) f[0] += (x[0] + x[1] * t[i] - y[i]) * (x[0] + x[1] * t[i] - y[i]);
          }, {0.0, 0.0}, {}, {}},
         {0.7, 2.2}, 1e-4},
        {"equality: nearest point of a line",
         {{0, 2}, [](const double* x, double* f) {
              f[0] = x[0] * x[0] + x[1] * x[1];
              f[1] = x[0] + x[1];
          }, {2.0, -1.0}, {}, {}},
         {0.5, 0.5}, 1e-6},
        {"bounds: corner of the box",
         {{0}, [](const double* x, double* f) {
              // The free minimum (2, -1) lies outside the unit box on both axes, so the solution
              // is the corner (1, 0) with both bounds active.
              f[0] = (x[0] - 2) * (x[0] - 2) + (x[1] + 1) * (x[1] + 1);
          }, {0.5, 0.5}, {0.0, 0.0}, {1.0, 1.0}},
         {1.0, 0.0}, 1e-8},
        {"Hock-Schittkowski 35", {{0, 1}, hs35, {0.5, 0.5, 0.5}, {0, 0, 0}, {1e20, 1e20, 1e20}},
         {4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0}, 1e-5},
        {"Hock-Schittkowski 28", {{0, 2}, hs28, {-4.0, 1.0, 1.0}, {}, {}}, {0.5, -0.5, 0.5}, 1e-5},
        {"Hock-Schittkowski 71",
         {{0, 2, 1}, hs71, {1.0, 5.0, 5.0, 1.0}, {1, 1, 1, 1}, {5, 5, 5, 5}},
         {1.0, 4.74299963, 3.82114998, 1.37940829}, 1e-4},
        {"minimax of two parabolas",
         {{0, 0}, [](const double* x, double* f) {
              // The two parabolas cross at x = 1, where the larger one is smallest. The optimiser
              // works on a smoothed maximum, but the pair is symmetric about 1, so smoothing does
              // not move the answer.
              f[0] = x[0] * x[0];
              f[1] = (x[0] - 2) * (x[0] - 2);
          }, {-3.0}, {}, {}},
         {1.0}, 1e-5},
        {"no variables", {{0, 1}, [](const double*, double* f) {
                               // With n = 0 there is nothing to move: the run must finish without
                               // error, and the tolerance is unused because there are no
                               // coordinates to compare.
                               f[0] = 5;
                               f[1] = 0.5;
                           }, {}, {}, {}},
         {}, 0.0},
        {"rank-deficient: only the sum matters",
         {{0, 2}, [](const double* x, double* f) {
              // The objective alone is flat along x1 = x2; the equality fixes the sum at 2, and
              // together they leave only (1, 1).
              f[0] = (x[0] - x[1]) * (x[0] - x[1]);
              f[1] = (x[0] + x[1]) / 2;
          }, {0.0, 3.0}, {}, {}},
         {1.0, 1.0}, 1e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run(c.p);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.code, 0) << o.text;
        EXPECT_EQ(o.modes.back(), KX_OPT_FINISHED);
        // Must stop the test here on a mismatch, since the loop below indexes both vectors by the
        // same i.
        ASSERT_EQ(o.x.size(), c.solution.size());
        for (size_t i = 0; i < o.x.size(); ++i) EXPECT_NEAR(o.x[i], c.solution[i], c.tol) << i;
        EXPECT_GT(o.iterations, 0);
        EXPECT_LE(o.iterations, c.p.maxit);
    }
}

TEST_F(Optimiser, ARankDeficientObjectiveEndsOnItsValley)
{
    Problem p{{0}, [](const double* x, double* f) {
                  f[0] = (x[0] + x[1] - 2) * (x[0] + x[1] - 2);
              }, {3.0, -4.0}, {}, {}};
    Outcome o = run(p);
    EXPECT_EQ(o.code, 0) << o.text;
    // Every point with x1 + x2 = 2 is a minimum, so only the sum is determined and the single
    // coordinates are left unchecked.
    EXPECT_NEAR(o.x[0] + o.x[1], 2.0, 1e-5);
}

// Each case is built to reach one particular exit. A failing run still ends with the finished
// mode, so a caller's loop stops in the same way and has to look at the result to tell the two
// apart.
TEST_F(Optimiser, FailuresRecordTheirCodeAndText)
{
    const struct Case {
        const char* name;
        Problem p;
        int code;
        const char* text;
    } cases[] = {
        {"no objective", {{2, 2}, [](const double* x, double* f) { f[0] = f[1] = x[0]; }, {0.0}, {}, {}},
         2, "At least one function has to be minimized"},
        {"constant equality constraint",
         {{0, 2}, [](const double* x, double* f) {
              f[0] = x[0] * x[0];
              // The value does not depend on x, so its difference quotient is zero and the
              // equality contributes an empty row to the Jacobian.
              f[1] = 0.5;
          }, {1.0}, {}, {}},
         14, "The matrix AE is singular"},
        {"incompatible inequalities",
         {{0, 1, 1}, [](const double* x, double* f) {
              f[0] = x[0] * x[0];
              f[1] = x[0] + 1;  // x <= 0
              f[2] = 2 - x[0];  // x >= 1
          }, {0.5}, {}, {}},
         16, "The inequality constraints are incompatible"},
        {"iteration limit", {{0}, rosenbrock, {-1.2, 1.0}, {}, {}, 1e-10, 3},
         8, "Iteration count exceeded"},
        {"zero step at an accepted point",
         {{0, 2}, [](const double* x, double* f) {
              f[0] = x[0] * x[0];
              // At x = 1e-170 this is 1 + 1 = 2, so the equality is violated by 1 although x is
              // tiny. Squaring a length of that size gives 1e-340, which is below the smallest
              // double and becomes 0.
              f[1] = 1 + 1e170 * x[0];
          }, {1e-170}, {}, {}, 1e-300},
         11, "Division by zero in LDL update."},
        // a step of 1e-7 recovered from z - y with y of 1e8 loses its
        // digits: the direction is not one of descent, before and after the
        // reset of the quasi-Newton matrix
        {"non-descent twice",
         {{0, 2}, [](const double* x, double* f) {
              f[0] = 1e8 * x[0];
              f[1] = x[0] / 1.0000001;
          }, {1.0}, {}, {}},
         10, "Positive directional derivative."},
        {"more equalities than variables",
         {{0, 2, 2}, [](const double* x, double* f) {
              f[0] = x[0] * x[0];
              f[1] = x[0];
              // Equals 1 at x = 1, just like the function before it, so the constraints agree with
              // each other. The run fails all the same, since two equality rows on one variable
              // cannot be independent.
              f[2] = 2 * x[0] - 1;
          }, {0.0}, {}, {}},
         14, "The matrix AE is singular"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run(c.p);
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.text, recorded(c.code, c.text));
        EXPECT_EQ(o.modes.back(), KX_OPT_FINISHED);
        // The first direction that does not descend resets the quasi-Newton matrix and tries
        // again; the error comes with the second. A count of 1 shows that this retry took place.
        if (c.code == 10) {
            EXPECT_EQ(corvsimGetThreadData()->kxopt.resets, 1);
        }
    }
}

namespace {

// One rpmmos_ call on a problem of n variables and the given kinds, with the
// work kept across calls by the fixture.
struct Calls {
    // Declared before the vectors on purpose: members are initialised in this order, and n and m
    // are needed for the sizes and must be read before k and x0 are moved from.
    int n, m;
    std::vector<int> kinds;
    std::vector<double> x, f, typ, xl, xu, w;
    std::vector<int> iw;
    // mode is both input and output: the value one call returns is what the next call continues
    // with, unless a test overwrites it in between.
    int mode = 0, maxit = 50, igrad = 1, iprint = 1;
    double acc = 1e-10, delta = 0.0;
    Calls(std::vector<int> k, std::vector<double> x0)
        : n(static_cast<int>(x0.size())), m(static_cast<int>(k.size())), kinds(std::move(k)),
          x(std::move(x0)), f(m, 0.0), typ(n, 1.0), xl(n, -1e20), xu(n, 1e20),
          w(KX_OPT_REALS(n, m), 0.0), iw(KX_OPT_INTEGERS(n, m), 0)
    {
    }
    // Does not evaluate anything. f keeps what the test put there, which is enough where only the
    // modes, the steps in x or the handling of the first values are examined.
    int call()
    {
        return rpmmos_(x.data(), &n, f.data(), &m, kinds.data(), &acc, &maxit, &delta, typ.data(),
                       xl.data(), xu.data(), &igrad, &iprint, &mode, w.data(), iw.data());
    }
};

}  // namespace

TEST_F(Optimiser, AnInvalidModeChangesNothing)
{
    // Values on both sides of the valid range. The refusal must leave x alone and still return the
    // finished mode, so a caller looping on the mode stops.
    for (int bad : {5, -1, 4}) {
        Calls c({0}, {0.25, 0.5});
        c.mode = bad;
        corvsimGetThreadData()->optimiserErrorCode = 0;
        EXPECT_EQ(c.call(), 1);
        EXPECT_EQ(c.mode, KX_OPT_FINISHED);
        EXPECT_EQ(corvsimGetThreadData()->optimiserErrorCode, 1);
        EXPECT_EQ(std::string(amatError), recorded(1, "Invalide value for MODE"));
        EXPECT_EQ(c.x, (std::vector<double>{0.25, 0.5}));
    }
}

TEST_F(Optimiser, AContinuationNeedsARunInProgressOfTheSameSize)
{
    // never started on this instance
    Calls fresh({0}, {1.0});
    fresh.mode = 3;
    EXPECT_EQ(fresh.call(), 1);
    EXPECT_EQ(corvsimGetThreadData()->optimiserErrorCode, 1);

    // started, then continued with another number of variables
    Calls c({0}, {1.0});
    // The value at the start point, which mode 0 expects to find in f.
    c.f[0] = 1.0;
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(c.mode, KX_OPT_DIFFERENCE);
    Calls other({0}, {1.0, 2.0});
    other.mode = KX_OPT_DIFFERENCE;
    // Same mode as the run in progress but n = 2 instead of 1. The refusal also ends that run,
    // although it was started through another object with work of its own.
    EXPECT_EQ(other.call(), 1);
    EXPECT_EQ(other.mode, KX_OPT_FINISHED);

    // a finished run cannot be continued
    c.mode = KX_OPT_DIFFERENCE;
    EXPECT_EQ(c.call(), 1);
    EXPECT_EQ(c.mode, KX_OPT_FINISHED);
}

TEST_F(Optimiser, SeveralObjectivesGiveTheirSmoothMaximum)
{
    Calls c({0, 2, 0}, {0.0});
    c.f = {1.0, 1.0, 1.0};
    EXPECT_EQ(c.call(), 0);
    // Two objectives, both 1, give 1 + ln(2) / 20, about 1.0347, and not the plain maximum 1. The
    // function of kind 2 between them also has the value 1 but takes no part.
    EXPECT_DOUBLE_EQ(corvsimGetThreadData()->kxopt.fObj, 1.0 + std::log(2.0) / 20.0);
    // the constraint sorted behind the objectives is handed over as 1 - f
    Calls d({2, 0, 1}, {0.0});
    d.f = {0.25, 7.0, 3.0};
    EXPECT_EQ(d.call(), 0);
    // iw starts with the sorted order of the functions, counted from 1: the objective, second in
    // the input, comes first, followed by functions 1 and 3.
    EXPECT_EQ(d.iw[0], 2);
    EXPECT_EQ(d.iw[1], 1);
    EXPECT_EQ(d.iw[2], 3);
    // Compared exactly: a single objective is passed through without the smoothing.
    EXPECT_EQ(corvsimGetThreadData()->kxopt.fObj, 7.0);
    // The constraint values start behind 3 n reals of the work. They hold 1 - 0.25 = 0.75 for the
    // satisfied side and 1 - 3 = -2 for a violated inequality.
    const double* cvalues = d.w.data() + 3 * d.n;
    EXPECT_EQ(cvalues[0], 0.75);
    EXPECT_EQ(cvalues[1], -2.0);
}

TEST_F(Optimiser, DifferenceStepsAndTheirEvaluations)
{
    // forward: 1e-6 at 0 with typical size 1, relative beyond
    Calls c({0}, {0.0, 5.0});
    // Only the first element is tested for being positive, so the valid 7 is replaced as well.
    c.typ = {0.0, 7.0};  // first element <= 0: all become 1
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(c.mode, KX_OPT_DIFFERENCE);
    EXPECT_EQ(c.typ, (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(c.x[0], 1e-6);
    EXPECT_EQ(c.x[1], 5.0);
    EXPECT_EQ(c.call(), 0);
    // The first variable must be back at its base value before the second is moved, otherwise the
    // quotient would mix both changes.
    EXPECT_EQ(c.x[0], 0.0);
    // The step grows with the variable: 1e-6 * 5 = 5e-6.
    EXPECT_EQ(c.x[1], 5.0 + 5e-6);

    // central: x + h, then x - h, with h = 1e-14^(1/3) at 0
    Calls k({0}, {0.0, 0.0});
    k.igrad = 2;
    EXPECT_EQ(k.call(), 0);
    // About 2.15e-5, larger than the forward step.
    EXPECT_DOUBLE_EQ(k.x[0], std::cbrt(1e-14));
    EXPECT_EQ(k.call(), 0);
    EXPECT_DOUBLE_EQ(k.x[0], -std::cbrt(1e-14));
    EXPECT_EQ(k.mode, KX_OPT_DIFFERENCE);
    // the method of the first call holds for the run
    k.igrad = 1;
    EXPECT_EQ(k.call(), 0);
    EXPECT_EQ(k.x[0], 0.0);
    EXPECT_DOUBLE_EQ(k.x[1], std::cbrt(1e-14));

    // a run with forward differences: the first gradient costs n
    // evaluations, every later one n + 1 (the base point again first)
    Problem p{{0}, [](const double* x, double* f) {
                  f[0] = (x[0] - 1) * (x[0] - 1) + 3 * (x[1] + 2) * (x[1] + 2) +
                         (x[2] - x[0]) * (x[2] - x[0]);
              }, {4.0, 4.0, 4.0}, {}, {}};
    Outcome o = run(p);
    ASSERT_EQ(o.code, 0);
    std::vector<int> runs;  // lengths of the runs of mode 3
    int len = 0;
    // A run of mode 3 is counted when another mode ends it. The last mode of a successful run is
    // the finished one, so no run is left open.
    for (int mode : o.modes) {
        if (mode == KX_OPT_DIFFERENCE) {
            ++len;
        } else if (len) {
            runs.push_back(len);
            len = 0;
        }
    }
    ASSERT_GE(runs.size(), 2u);
    // Three variables need three displaced points; the base value is already known from the
    // evaluation at the start.
    EXPECT_EQ(runs[0], 3);
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i], 4) << i;
    // a new iteration is announced by 1, further line-search points by 2
    EXPECT_EQ(o.modes[3], KX_OPT_NEW_ITERATION);
}

TEST_F(Optimiser, TheIterationLimitReportsTheIterationsStarted)
{
    for (int limit : {1, 3}) {
        Problem p{{0}, rosenbrock, {-1.2, 1.0}, {}, {}, 1e-10, limit};
        Outcome o = run(p);
        EXPECT_EQ(o.code, 8);
        // The count is raised before it is compared with the limit, so a limit of 3 comes back as
        // 4.
        EXPECT_EQ(o.iterations, limit + 1);
    }
    // on convergence one more than the iterations started
    Problem q{{0}, [](const double* x, double* f) { f[0] = (x[0] - 3) * (x[0] - 3); }, {0.0},
              {}, {}};
    Outcome o = run(q);
    EXPECT_EQ(o.code, 0);
    int started = 0;
    // Adds 1 for each return that announces a new iteration, as the comparison yields 0 or 1.
    for (int mode : o.modes) started += mode == KX_OPT_NEW_ITERATION;
    EXPECT_EQ(o.iterations, started + 1);
}

TEST_F(Optimiser, TheExtraColumnOfTheJacobianStaysZero)
{
    // more constraints than variables: column n + 1 of the Jacobian lies
    // in its own place and is never written
    Problem p{{0, 1, 1, 1, 1}, [](const double* x, double* f) {
                  f[0] = (x[0] - 3) * (x[0] - 3);
                  f[1] = x[0] / 2;     // x <= 2
                  f[2] = x[0] / 2.5;   // x <= 2.5
                  f[3] = -x[0];        // x >= -1
                  f[4] = 2 - x[0];     // x >= 1
              }, {0.0}, {}, {}};
    Outcome o = run(p);
    EXPECT_EQ(o.code, 0) << o.text;
    // The free minimum 3 is cut off by the tightest upper limit, x <= 2; the limit of 2.5 stays
    // inactive.
    EXPECT_NEAR(o.x[0], 2.0, 1e-8);
    const int n = 1, m = 5, mc = 4;
    // The Jacobian follows 3 n + 3 m reals, here 18. It is stored by columns of mc elements, so
    // A[0..3] belongs to the one variable and A[4..7] is the extra column.
    const double* A = o.w.data() + 3 * n + 3 * m;
    for (int i = 0; i < mc; ++i) {
        // Each constraint is linear in x with a slope other than zero, so a zero here would mean
        // the offset above misses the Jacobian.
        EXPECT_NE(A[i], 0.0) << i;
        EXPECT_EQ(A[mc * n + i], 0.0) << i;
    }
}

namespace {

// The SQP core driven directly with analytic derivatives and work of exactly
// the documented length, followed by canaries.
struct Core {
    // mc counts all constraints and meq the equalities among them, which must come first in c and
    // in the rows of A.
    int n, mc, meq;
    // Always fills all four outputs; runCore decides which of them the core gets to see. A is
    // stored by columns with mc rows.
    std::function<void(const double* x, double* f, double* c, double* g, double* A)> eval;
    std::vector<double> x, xl, xu;
};

struct CoreOutcome {
    int result = 0, code = 0, iter = 0, mode = 0;
    std::vector<double> x;
};

// Plays the caller of the core: it passes values and derivatives at the start point, then answers
// mode 1 with new function values and mode -1 with new derivatives, until another mode or an error
// ends the run.
CoreOutcome runCore(const Core& p)
{
    // A leading dimension of 0 is not usable, so a problem without constraints still gets one row.
    const int n = p.n, la = std::max(p.mc, 1);
    const int lw = KX_OPT_SQP_REALS(n, p.mc, p.meq);
    const int ljw = p.mc - p.meq + 2 * n + 2;
    // The whole work is filled with the canary and not with zeros, so a core that relied on
    // cleared work would compute with 12345.678 and miss the solution.
    std::vector<double> w(lw + 8, kCanary), A(la * (n + 1) + 8, 0.0), c(la, 0.0), g(n + 1, 0.0);
    std::vector<int> jw(ljw + 8, kIntCanary);
    std::vector<double> x = p.x;
    double f = 0.0, acc = 1e-10;
    corvsimGetThreadData()->optimiserErrorCode = 0;
    CoreOutcome o;
    o.iter = 100;
    int mode = 0, evals = 0;
    p.eval(x.data(), &f, c.data(), g.data(), A.data());
    for (;;) {
        o.result = rpsls1_(&p.mc, &p.meq, &la, &n, x.data(), p.xl.data(), p.xu.data(), &f, c.data(),
                           g.data(), A.data(), &acc, &o.iter, &mode, w.data(), &lw, jw.data());
        if (o.result || (mode != 1 && mode != -1) || ++evals > 1000) break;
        // function values: f and c only; gradients: g and A only
        double f2, c2[8], g2[8], A2[64];
        p.eval(x.data(), &f2, c2, g2, A2);
        // Hands over only the half that was asked for. Refreshing both would hide a core that goes
        // on with old derivatives because it requested the wrong kind.
        if (mode == 1) {
            f = f2;
            std::copy(c2, c2 + p.mc, c.begin());
        } else {
            std::copy(g2, g2 + n, g.begin());
            // Copies n columns and leaves column n + 1 as it was, so the zero check after the loop
            // tests the core and not this copy.
            std::copy(A2, A2 + la * n, A.begin());
        }
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(w[lw + i], kCanary) << "core work overrun";
        EXPECT_EQ(jw[ljw + i], kIntCanary) << "core integer work overrun";
    }
    for (int i = 0; i < la; ++i) EXPECT_EQ(A[la * n + i], 0.0);
    o.code = corvsimGetThreadData()->optimiserErrorCode;
    o.mode = mode;
    o.x = x;
    return o;
}

}  // namespace

TEST_F(Optimiser, TheCoreFitsItsDocumentedWork)
{
    const double big = 1e20;
    const struct Case {
        const char* name;
        Core p;
        int code;
        std::vector<double> solution;
    } cases[] = {
        {"Hock-Schittkowski 35",
         {3, 1, 0,
          [](const double* x, double* f, double* c, double* g, double* A) {
              double v[2];
              hs35(x, v);
              *f = v[0];
              c[0] = 1 - v[1];
              g[0] = -8 + 4 * x[0] + 2 * x[1] + 2 * x[2];
              g[1] = -6 + 4 * x[1] + 2 * x[0];
              g[2] = -4 + 2 * x[2] + 2 * x[0];
              A[0] = -1.0 / 3;
              A[1] = -1.0 / 3;
              A[2] = -2.0 / 3;
          },
          {0.5, 0.5, 0.5}, {0, 0, 0}, {big, big, big}},
         0, {4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0}},
        {"Hock-Schittkowski 71",
         {4, 2, 1,
          [](const double* x, double* f, double* c, double* g, double* A) {
              double v[3];
              hs71(x, v);
              *f = v[0];
              c[0] = 1 - v[1];
              c[1] = 1 - v[2];
              const double s = x[0] + x[1] + x[2], p = x[0] * x[1] * x[2] * x[3];
              g[0] = x[3] * s + x[0] * x[3];
              g[1] = x[0] * x[3];
              g[2] = x[0] * x[3] + 1;
              g[3] = x[0] * s;
              for (int j = 0; j < 4; ++j) {
                  A[0 + 2 * j] = -2 * x[j] / 40.0;
                  // Derivative of p / 25 - 1, since c is 1 - v[2] = 1 - (2 - p / 25). Dividing by
                  // x[j] is possible because the bounds keep every variable at 1 or above.
                  A[1 + 2 * j] = p / x[j] / 25.0;
              }
          },
          {1.0, 5.0, 5.0, 1.0}, {1, 1, 1, 1}, {5, 5, 5, 5}},
         0, {1.0, 4.74299963, 3.82114998, 1.37940829}},
        {"incompatible: the augmented subproblem fails too",
         {2, 2, 1,
          [](const double* x, double* f, double* c, double* g, double* A) {
              *f = x[0] * x[0] + x[1] * x[1];
              c[0] = x[0] + x[1] - 1;  // = 0
              // The equality asks for a sum of 1 and this row for a sum of at most 0, so no x
              // satisfies both, wherever the linearisation is made.
              c[1] = -x[0] - x[1];     // >= 0
              g[0] = 2 * x[0];
              g[1] = 2 * x[1];
              A[0] = 1;
              A[1] = -1;
              A[2] = 1;
              A[3] = -1;
          },
          {0.0, 0.0}, {-big, -big}, {big, big}},
         16, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreOutcome o = runCore(c.p);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.result, c.code ? 1 : 0);
        // Runs over the expected solution, which is empty for the failing case, so the point where
        // a failed run stops is not checked.
        for (size_t i = 0; i < c.solution.size(); ++i) EXPECT_NEAR(o.x[i], c.solution[i], 1e-6);
    }
}

TEST_F(Optimiser, ACoreWorkTooShortIsRefusedBeforeAnythingElse)
{
    const int n = 2, mc = 1, meq = 1, la = 1;
    // One element less than documented, the smallest shortage there is.
    const int lw = KX_OPT_SQP_REALS(n, mc, meq) - 1;
    // x starts outside its bounds [0, 1] and w holds a marker, so any clipping or clearing done
    // ahead of the length check would show.
    std::vector<double> w(lw, 7.0), x = {3.0, -9.0}, xl = {0, 0}, xu = {1, 1}, g(3), A(3), c(1);
    std::vector<int> jw(8);
    double f = 0, acc = 1e-8;
    int iter = 10, mode = 0;
    EXPECT_EQ(rpsls1_(&mc, &meq, &la, &n, x.data(), xl.data(), xu.data(), &f, c.data(), g.data(),
                      A.data(), &acc, &iter, &mode, w.data(), &lw, jw.data()),
              1);
    // On this error mode returns the length that would have been enough.
    EXPECT_EQ(mode, lw + 1);
    EXPECT_EQ(corvsimGetThreadData()->optimiserErrorCode, 3);
    EXPECT_EQ(std::string(amatError), recorded(3, "Working space W is too small"));
    EXPECT_EQ(x, (std::vector<double>{3.0, -9.0}));
    EXPECT_EQ(w[0], 7.0);
}

TEST_F(Optimiser, NonNegativeLeastSquares)
{
    // min |A x - b|, x >= 0, A 3 x 2 column-major
    const struct Case {
        std::vector<double> A, b, x;
        double rnorm;
    } cases[] = {
        {{1, 0, 0, 0, 1, 0}, {1, -1, 2}, {1, 0}, std::sqrt(5.0)},
        {{1, 1, 1, 1, 2, 3}, {1, 2, 3}, {0, 1}, 0.0},  // exact with the second column only
        {{1, 1, 1, 1, 2, 3}, {6, 5, 4}, {5, 0}, std::sqrt(2.0)},  // slope -1 refused
    };
    for (const Case& c : cases) {
        // Fresh copies for each case, as the kernel takes writable arrays and the case table is
        // const.
        std::vector<double> A = c.A, b = c.b, x(2), wdual(2), zz(3);
        std::vector<int> index(2);
        const int mda = 3, M = 3, N = 2;
        double rnorm = -1;
        ASSERT_EQ(rpnnls_(A.data(), &mda, &M, &N, b.data(), x.data(), &rnorm, wdual.data(),
                          zz.data(), index.data()),
                  0);
        EXPECT_NEAR(x[0], c.x[0], 1e-12);
        EXPECT_NEAR(x[1], c.x[1], 1e-12);
        EXPECT_NEAR(rnorm, c.rnorm, 1e-12);
    }
    // dimensions
    double A[1] = {1}, b[1] = {1}, x[1], wd[1], zz[1], rn;
    int index[1];
    const int one = 1, zero = 0;
    EXPECT_EQ(rpnnls_(A, &one, &zero, &one, b, x, &rn, wd, zz, index), 1);
    EXPECT_EQ(corvsimGetThreadData()->optimiserErrorCode, 12);
    EXPECT_EQ(std::string(amatError), recorded(12, "Dimension error: M.le.0 or N.le.0"));
    // N = 0 must be refused like M = 0 above; only the return value is checked here.
    EXPECT_EQ(rpnnls_(A, &one, &one, &zero, b, x, &rn, wd, zz, index), 1);
}

TEST_F(Optimiser, LeastDistance)
{
    // min |x| subject to x1 + x2 >= 2 and x1 >= 1.5: (1.5, 0.5)
    {
        const int n = 2, m = 2, ldg = 2;
        // By columns, so the rows are (1, 1) and (1, 0), matching the right-hand sides 2 and 1.5.
        const double G[] = {1, 1, 1, 0}, h[] = {2, 1.5};
        double x[2], xnorm, lambda[2], w[64];
        int jw[2];
        ASSERT_EQ(rpldpi_(&n, &m, G, &ldg, h, x, &xnorm, lambda, w, jw), 0);
        EXPECT_NEAR(x[0], 1.5, 1e-12);
        EXPECT_NEAR(x[1], 0.5, 1e-12);
        EXPECT_NEAR(xnorm, std::sqrt(2.5), 1e-12);
        // x = G' lambda
        EXPECT_NEAR(lambda[0], 0.5, 1e-12);
        EXPECT_NEAR(lambda[1], 1.0, 1e-12);
    }
    // incompatible: x >= 1 and -x >= 0
    {
        const int n = 1, m = 2, ldg = 2;
        const double G[] = {1, -1}, h[] = {1, 0};
        double x[1], xnorm, lambda[2], w[64];
        int jw[2];
        EXPECT_EQ(rpldpi_(&n, &m, G, &ldg, h, x, &xnorm, lambda, w, jw), 1);
        EXPECT_EQ(std::string(amatError), recorded(16, "The inequality constraints are incompatible"));
    }
    // no unknowns: feasible when no right-hand side is positive
    {
        const int n = 0, m = 2, ldg = 2;
        // Without unknowns each row reads 0 >= h: -1 and 0 satisfy it, 0.5 does not.
        const double G[1] = {0}, ok[] = {-1, 0}, bad[] = {-1, 0.5};
        double x[1], xnorm, lambda[2], w[64];
        int jw[2];
        EXPECT_EQ(rpldpi_(&n, &m, G, &ldg, ok, x, &xnorm, lambda, w, jw), 0);
        EXPECT_EQ(rpldpi_(&n, &m, G, &ldg, bad, x, &xnorm, lambda, w, jw), 1);
        // n = 0 has just been accepted as a valid problem, so the dimension error starts at
        // negative n.
        const int negative = -1;
        EXPECT_EQ(rpldpi_(&negative, &m, G, &ldg, ok, x, &xnorm, lambda, w, jw), 1);
        EXPECT_EQ(std::string(amatError), recorded(15, "Dimension error: N is less or equal 0"));
    }
    // with an equality: min |z| subject to z1 + z2 = 2, z1 >= 1.5
    {
        const int meq = 1, mg = 1, nv = 2, lde = 1, ldg = 1;
        double E[] = {1, 1}, d[] = {2}, G[] = {1, 0}, h[] = {1.5}, z[2], znorm, lambda[2], w[64];
        int jw[1];
        ASSERT_EQ(rpldpc_(&meq, &mg, &nv, E, &lde, d, G, &ldg, h, z, &znorm, lambda, w, jw), 0);
        EXPECT_NEAR(z[0], 1.5, 1e-12);
        EXPECT_NEAR(z[1], 0.5, 1e-12);
        // z = E' lambda_e + G' lambda_i
        EXPECT_NEAR(lambda[0], 0.5, 1e-12);
        EXPECT_NEAR(lambda[1], 1.0, 1e-12);
    }
    // a zero equality row
    {
        const int meq = 1, mg = 0, nv = 2, lde = 1, ldg = 1;
        // G and h stay unset because mg = 0 says there are no inequality rows to read.
        double E[] = {0, 0}, d[] = {1}, G[1], h[1], z[2], znorm, lambda[1], w[64];
        int jw[1];
        EXPECT_EQ(rpldpc_(&meq, &mg, &nv, E, &lde, d, G, &ldg, h, z, &znorm, lambda, w, jw), 1);
        EXPECT_EQ(std::string(amatError), recorded(14, "The matrix AE is singular"));
    }
}

TEST_F(Optimiser, RankTwoUpdateOfTheFactor)
{
    // B = L D L' with n = 3 inside an array of leading dimension 4
    const int n = 3, ld = 4;
    double L[16] = {0}, D[3] = {2.0, 1.0, 3.0};
    L[1 + 0 * ld] = 0.5;
    L[2 + 0 * ld] = -0.25;
    L[2 + 1 * ld] = 0.75;
    // Element (i, j) of L D L'. Only the part of L below the diagonal is read and the diagonal is
    // taken as 1, so the comparison does not depend on what the array holds elsewhere. For
    // example, (1, 0) is 0.5 * 2 = 1.
    auto product = [&](const double* Lm, const double* Dm, int i, int j) {
        double sum = 0;
        for (int k = 0; k < n; ++k) {
            const double lik = i == k ? 1.0 : (i > k ? Lm[i + k * ld] : 0.0);
            const double ljk = j == k ? 1.0 : (j > k ? Lm[j + k * ld] : 0.0);
            sum += lik * Dm[k] * ljk;
        }
        return sum;
    };
    for (double scaleU : {0.5, 4.0}) {  // the direct and the alternative form
        double Lc[16], Dc[3];
        std::memcpy(Lc, L, sizeof L);
        std::memcpy(Dc, D, sizeof D);
        double u[3] = {1.0 * scaleU, -0.5 * scaleU, 2.0 * scaleU}, v[3] = {0.3, 0.2, -0.1};
        // Worked out from the untouched L and D before the call, which gets u and v as writable
        // arrays. With the factor 0.5, element (0, 0) becomes 2 + 0.25 - 0.09 = 2.16.
        double expected[3][3];
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                expected[i][j] = product(L, D, i, j) + u[i] * u[j] - v[i] * v[j];
        ASSERT_EQ(rpldlt_(&n, &ld, Lc, Dc, u, v), 0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                EXPECT_NEAR(product(Lc, Dc, i, j), expected[i][j], 1e-12) << i << j;
        // The optimiser needs a positive definite matrix, which in this form means that every
        // element of D is positive.
        for (int i = 0; i < n; ++i) EXPECT_GT(Dc[i], 0.0);
    }
}

TEST_F(Optimiser, TransformationKernels)
{
    // Givens: (3, 4) -> (5, 0); (0, 0) gives c 0, s 1, sigma 0
    double c, s, sig;
    const double a = 3, b = 4, zero = 0;
    rpg111_(&a, &b, &c, &s, &sig);
    EXPECT_DOUBLE_EQ(sig, 5.0);
    double x = 3, y = 4;
    // The rotation has c = 0.6 and s = 0.8: 0.6 * 3 + 0.8 * 4 = 5 and -0.8 * 3 + 0.6 * 4 = 0.
    rpg211_(&c, &s, &x, &y);
    EXPECT_NEAR(x, 5.0, 1e-15);
    EXPECT_NEAR(y, 0.0, 1e-15);
    rpg111_(&zero, &zero, &c, &s, &sig);
    EXPECT_EQ(c, 0.0);
    EXPECT_EQ(s, 1.0);
    EXPECT_EQ(sig, 0.0);

    // Householder: u = (3, 4) maps itself onto (-5, 0) and keeps lengths
    double u[2] = {3, 4}, up, cv[4] = {1, 2, 0, 1};
    const int mode1 = 1, mode2 = 2, piv = 1, l1 = 2, m = 2, one = 1, two = 2;
    // Mode 1 builds the transformation in u and up and applies it to both vectors. The last three
    // arguments are the stride within a vector, the stride between vectors and their number.
    rph121_(&mode1, &piv, &l1, &m, u, &one, &up, cv, &one, &two, &two);
    // The sign is opposite to that of u[0], which avoids cancellation when the reflection is
    // formed.
    EXPECT_DOUBLE_EQ(u[0], -5.0);
    EXPECT_NEAR(cv[0] * cv[0] + cv[1] * cv[1], 5.0, 1e-14);
    EXPECT_NEAR(cv[2] * cv[2] + cv[3] * cv[3], 1.0, 1e-14);
    // applying it twice restores the vector
    double back[2] = {cv[0], cv[1]};
    // Mode 2 applies the transformation already held in u and up, so both must be left alone after
    // the call in mode 1.
    rph121_(&mode2, &piv, &l1, &m, u, &one, &up, back, &one, &one, &one);
    EXPECT_NEAR(back[0], 1.0, 1e-14);
    EXPECT_NEAR(back[1], 2.0, 1e-14);

    // z := a x + y, unit strides (with a remainder to the unrolled four)
    // and other strides
    double xs[6] = {1, 2, 3, 4, 5, 6}, ys[6] = {6, 5, 4, 3, 2, 1}, zs[6];
    const int six = 6, three = 3;
    const double half = 0.5;
    // Six elements make one pass of four and a remainder of two, so both parts are covered.
    rpsls3_(&six, &half, xs, &one, ys, &one, zs, &one);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(zs[i], ys[i] + 0.5 * xs[i]);
    double zz[6] = {0};
    // Takes x = 1, 3, 5 and y = 6, 5, 4, so each result is 6.5: 0.5 + 6, 1.5 + 5 and 2.5 + 4. They
    // land in elements 0, 2 and 4.
    rpsls3_(&three, &half, xs, &two, ys, &one, zz, &two);
    EXPECT_EQ(zz[0], 6.5);
    EXPECT_EQ(zz[2], 6.5);
    EXPECT_EQ(zz[4], 6.5);
}

namespace {

// A projection with an equality, an inequality and bounds.
void projection(const double* x, double* f)
{
    // Without the inequality the nearest point would be (0, 1, 2), where x3 - x1 = 2. With it
    // active the solution is (0.75, 1, 1.25), inside the bounds 0 and 2 used below.
    f[0] = (x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2) + (x[2] - 3) * (x[2] - 3);
    f[1] = (x[0] + x[1] + x[2]) / 3.0;  // = 1
    f[2] = 2 * (x[2] - x[0]);           // x3 - x1 <= 0.5
}

// The same problems for scipy's SLSQP, an independent code of the same
// method; prints one line of solution per problem.
const char* const kScipyScript = R"(
import numpy as np
from scipy.optimize import minimize
def solve(fun, x0, cons, bounds):
    r = minimize(fun, x0, method='SLSQP', constraints=cons, bounds=bounds,
                 options={'ftol': 1e-12, 'maxiter': 200})
    print(' '.join('%.12g' % v for v in r.x))
solve(lambda x: x[0]*x[3]*(x[0]+x[1]+x[2]) + x[2], [1, 5, 5, 1],
      [{'type': 'eq', 'fun': lambda x: 40 - x @ x},
       {'type': 'ineq', 'fun': lambda x: np.prod(x) - 25}], [(1, 5)] * 4)
solve(lambda x: 9 - 8*x[0] - 6*x[1] - 4*x[2] + 2*x[0]**2 + 2*x[1]**2 + x[2]**2
      + 2*x[0]*x[1] + 2*x[0]*x[2], [0.5, 0.5, 0.5],
      [{'type': 'ineq', 'fun': lambda x: 3 - x[0] - x[1] - 2*x[2]}], [(0, None)] * 3)
solve(lambda x: (x[0]-1)**2 + (x[1]-2)**2 + (x[2]-3)**2, [0, 0, 0],
      [{'type': 'eq', 'fun': lambda x: 3 - x.sum()},
       {'type': 'ineq', 'fun': lambda x: 0.5 - (x[2] - x[0])}], [(0, 2)] * 3)
)";

}  // namespace

TEST_F(Optimiser, AgreesWithScipySlsqp)
{
    const std::string script = std::string(VRX_TEST_WORK) + "/kxopt_slsqp.py";
    FILE* out = std::fopen(script.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs(kScipyScript, out);
    std::fclose(out);
    FILE* pipe = popen((std::string(VRX_PYTHON) + " " + script + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::vector<double>> scipy;
    char line[512];
    // One line of output is one solution, in the order of the solve calls in the script.
    while (std::fgets(line, sizeof line, pipe)) {
        std::vector<double> x;
        char* p = line;
        char* end = nullptr;
        // strtod leaves end at p when it finds no further number, which ends the loop at the line
        // break.
        for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
            x.push_back(v);
            p = end;
        }
        scipy.push_back(x);
    }
    // A missing interpreter, a failed import or incomplete output skips the comparison, because
    // scipy is optional. pclose comes first in the condition, so the pipe is closed in each case.
    if (pclose(pipe) != 0 || scipy.size() != 3) GTEST_SKIP() << "no python with scipy";
    // Must keep the order of the solve calls in the script, since results are matched by index.
    // The script states inequalities as fun >= 0, here they are f <= 1, so the formulas differ
    // while the feasible sets agree.
    const Problem problems[] = {
        {{0, 2, 1}, hs71, {1.0, 5.0, 5.0, 1.0}, {1, 1, 1, 1}, {5, 5, 5, 5}},
        {{0, 1}, hs35, {0.5, 0.5, 0.5}, {0, 0, 0}, {1e20, 1e20, 1e20}},
        {{0, 2, 1}, projection, {0.0, 0.0, 0.0}, {0, 0, 0}, {2, 2, 2}},
    };
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        Outcome o = run(problems[k]);
        EXPECT_EQ(o.code, 0) << o.text;
        ASSERT_EQ(scipy[k].size(), o.x.size());
        for (size_t i = 0; i < o.x.size(); ++i) EXPECT_NEAR(o.x[i], scipy[k][i], 1e-5) << i;
    }
}
