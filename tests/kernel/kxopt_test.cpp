// The constrained least-squares optimiser: whole runs by reverse
// communication on problems with published optima, every failure code with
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

class Optimiser : public kxtest::KernelBlockTest {};

using Eval = std::function<void(const double* x, double* f)>;

struct Problem {
    std::vector<int> kinds;
    Eval eval;
    std::vector<double> x0;
    std::vector<double> xl, xu;  // empty: +-1e20
    double acc = 1e-10;
    int maxit = 100;
    int igrad = 1;
    double delta = 0.0;
};

struct Outcome {
    int result = 0;
    int code = 0;
    int iterations = 0;
    int evaluations = 0;
    std::vector<double> x;
    std::vector<int> modes;  // every mode returned
    std::string text;        // the recorded error text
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
    std::vector<double> w(KX_OPT_REALS(n, m) + 8, 0.0);
    std::vector<int> iw(KX_OPT_INTEGERS(n, m) + 8, 0);
    for (int i = 0; i < 8; ++i) {
        w[KX_OPT_REALS(n, m) + i] = kCanary;
        iw[KX_OPT_INTEGERS(n, m) + i] = kIntCanary;
    }
    Outcome o;
    int mode = 0, maxit = p.maxit, iprint = 1;
    corvsimGetThreadData()->optimiserErrorCode = 0;
    std::strcpy(amatError, "No message.");
    p.eval(x.data(), f.data());
    ++o.evaluations;
    for (;;) {
        o.result = rpmmos_(x.data(), &n, f.data(), &m, p.kinds.data(), &p.acc, &maxit, &p.delta,
                           typ.data(), xl.data(), xu.data(), &p.igrad, &iprint, &mode, w.data(),
                           iw.data());
        o.modes.push_back(mode);
        if (mode == KX_OPT_FINISHED || o.evaluations > 20000) break;
        p.eval(x.data(), f.data());
        ++o.evaluations;
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(w[KX_OPT_REALS(n, m) + i], kCanary) << "real work overrun";
        EXPECT_EQ(iw[KX_OPT_INTEGERS(n, m) + i], kIntCanary) << "integer work overrun";
    }
    o.code = corvsimGetThreadData()->optimiserErrorCode;
    o.iterations = maxit;
    o.x = x;
    o.text = amatError;
    return o;
}

std::string recorded(int code, const char* text)
{
    return "\nRPERRT ERROR " + std::to_string(code) + ": " + text + "\n";
}

// Hock-Schittkowski 35: a quadratic under one linear inequality and x >= 0.
void hs35(const double* x, double* f)
{
    f[0] = 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] +
           x[2] * x[2] + 2 * x[0] * x[1] + 2 * x[0] * x[2];
    f[1] = (x[0] + x[1] + 2 * x[2]) / 3.0;  // <= 1
}

// Hock-Schittkowski 28: a convex quadratic under one linear equality.
void hs28(const double* x, double* f)
{
    f[0] = (x[0] + x[1]) * (x[0] + x[1]) + (x[1] + x[2]) * (x[1] + x[2]);
    f[1] = x[0] + 2 * x[1] + 3 * x[2];  // = 1
}

// Hock-Schittkowski 71: quartic objective, a product inequality, a sphere
// equality and bounds 1 <= x <= 5.
void hs71(const double* x, double* f)
{
    f[0] = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
    f[1] = (x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3]) / 40.0;  // = 1
    f[2] = 2.0 - x[0] * x[1] * x[2] * x[3] / 25.0;  // x1 x2 x3 x4 >= 25
}

void rosenbrock(const double* x, double* f)
{
    f[0] = 100 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]) + (1 - x[0]) * (1 - x[0]);
}

}  // namespace

TEST_F(Optimiser, ProblemsWithKnownOptimaAreSolved)
{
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
              f[0] = x[0] * x[0];
              f[1] = (x[0] - 2) * (x[0] - 2);
          }, {-3.0}, {}, {}},
         {1.0}, 1e-5},
        {"rank-deficient: only the sum matters",
         {{0, 2}, [](const double* x, double* f) {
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
    EXPECT_NEAR(o.x[0] + o.x[1], 2.0, 1e-5);
}

TEST_F(Optimiser, FailuresRecordTheirCodeAndText)
{
    const auto quadratic = [](const double* x, double* f) { f[0] = x[0] * x[0]; };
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
              f[1] = 1 + 1e170 * x[0];
          }, {1e-170}, {}, {}, 1e-300},
         11, "Division by zero in LDL update."},
        {"more equalities than variables",
         {{0, 2, 2}, [](const double* x, double* f) {
              f[0] = x[0] * x[0];
              f[1] = x[0];
              f[2] = 2 * x[0] - 1;
          }, {0.0}, {}, {}},
         14, "The matrix AE is singular"},
    };
    (void)quadratic;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run(c.p);
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.text, recorded(c.code, c.text));
        EXPECT_EQ(o.modes.back(), KX_OPT_FINISHED);
    }
}
