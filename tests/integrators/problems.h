// The integrators' problem set, shared by the tests and the benchmark: small
// ODEs and DAEs with known behaviour, each with its residual form, analytic
// Jacobian, crossing functions and, where one exists, its exact solution.
#ifndef RPD_PROBLEMS_H
#define RPD_PROBLEMS_H

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace rpdtest {

struct Problem {
    const char* name;
    int neq;
    bool dae;  // residual from y and y' (the DAE mode); else f(y) - y'
    double t0;
    double tend;
    std::vector<double> y0;
    std::vector<double> yp0;  // consistent with y0
    // ODE right-hand side (null for a DAE)
    void (*rhs)(double t, const double* y, double* ydot);
    // DAE residual (null for an ODE)
    void (*residual)(double t, const double* y, const double* yp, double* delta);
    // dG/dY and dG/dYP, column-major n x n each
    void (*jacobian)(double t, const double* y, const double* yp, double* dgdy, double* dgdyp);
    int ng;
    void (*crossing)(double t, const double* y, double* g);
    // exact solution, null when there is none
    void (*exact)(double t, double* y);
    std::vector<double> roots;  // exact crossing times within [t0, tend]

    // G(t, y, y') in the form the DASSL drivers integrate.
    void residualForm(double t, const double* y, const double* yp, double* delta) const
    {
        if (dae) {
            residual(t, y, yp, delta);
            return;
        }
        rhs(t, y, delta);
        for (int i = 0; i < neq; ++i) delta[i] -= yp[i];
    }
};

// y'' = -y as y1' = y2, y2' = -y1 from (0, 1): y1 = sin t; crossing y1.
inline void oscRhs(double, const double* y, double* d)
{
    d[0] = y[1];
    d[1] = -y[0];
}
inline void oscJac(double, const double*, const double*, double* a, double* b)
{
    const double j[4] = {0.0, -1.0, 1.0, 0.0};
    std::memcpy(a, j, sizeof j);
    const double m[4] = {-1.0, 0.0, 0.0, -1.0};
    std::memcpy(b, m, sizeof m);
}
inline void oscG(double, const double* y, double* g) { g[0] = y[0]; }
inline void oscExact(double t, double* y)
{
    y[0] = std::sin(t);
    y[1] = std::cos(t);
}

// Robertson kinetics.
inline void robRhs(double, const double* y, double* d)
{
    d[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
    d[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
    d[2] = 3e7 * y[1] * y[1];
}
inline void robJac(double, const double* y, const double*, double* a, double* b)
{
    // column-major df/dy
    a[0] = -0.04;
    a[1] = 0.04;
    a[2] = 0.0;
    a[3] = 1e4 * y[2];
    a[4] = -1e4 * y[2] - 6e7 * y[1];
    a[5] = 6e7 * y[1];
    a[6] = 1e4 * y[1];
    a[7] = -1e4 * y[1];
    a[8] = 0.0;
    for (int i = 0; i < 9; ++i) b[i] = (i % 4 == 0) ? -1.0 : 0.0;
}
// Robertson as an index-1 DAE: the third equation is the conservation law.
inline void robDaeRes(double t, const double* y, const double* yp, double* d)
{
    robRhs(t, y, d);
    d[0] -= yp[0];
    d[1] -= yp[1];
    d[2] = y[0] + y[1] + y[2] - 1.0;
}
inline void robDaeJac(double t, const double* y, const double* yp, double* a, double* b)
{
    robJac(t, y, yp, a, b);
    a[2] = 1.0;
    a[5] = 1.0;
    a[8] = 1.0;
    b[8] = 0.0;
}

// van der Pol, mu = 1000.
constexpr double kMu = 1000.0;
inline void vdpRhs(double, const double* y, double* d)
{
    d[0] = y[1];
    d[1] = kMu * (1.0 - y[0] * y[0]) * y[1] - y[0];
}
inline void vdpJac(double, const double* y, const double*, double* a, double* b)
{
    a[0] = 0.0;
    a[1] = -2.0 * kMu * y[0] * y[1] - 1.0;
    a[2] = 1.0;
    a[3] = kMu * (1.0 - y[0] * y[0]);
    const double m[4] = {-1.0, 0.0, 0.0, -1.0};
    std::memcpy(b, m, sizeof m);
}

// y1' = y2, 0 = y2 - cos t: y1 = sin t, y2 = cos t.
inline void cosRes(double t, const double* y, const double* yp, double* d)
{
    d[0] = y[1] - yp[0];
    d[1] = y[1] - std::cos(t);
}
inline void cosJac(double, const double*, const double*, double* a, double* b)
{
    const double j[4] = {0.0, 0.0, 1.0, 1.0};
    std::memcpy(a, j, sizeof j);
    const double m[4] = {-1.0, 0.0, 0.0, 0.0};
    std::memcpy(b, m, sizeof m);
}
inline void cosExact(double t, double* y)
{
    y[0] = std::sin(t);
    y[1] = std::cos(t);
}

// y' = -1 from 1, crossing y - 0.5 at t = 0.5.
inline void linRhs(double, const double*, double* d) { d[0] = -1.0; }
inline void linJac(double, const double*, const double*, double* a, double* b)
{
    a[0] = 0.0;
    b[0] = -1.0;
}
inline void linG(double, const double* y, double* g) { g[0] = y[0] - 0.5; }
inline void linExact(double t, double* y) { y[0] = 1.0 - t; }

inline const std::vector<Problem>& problems()
{
    static const std::vector<Problem> set = {
        {"oscillator", 2, false, 0.0, 10.0, {0.0, 1.0}, {1.0, 0.0}, oscRhs, nullptr, oscJac, 1,
         oscG, oscExact, {M_PI, 2 * M_PI, 3 * M_PI}},
        {"robertson", 3, false, 0.0, 40.0, {1.0, 0.0, 0.0}, {-0.04, 0.04, 0.0}, robRhs, nullptr,
         robJac, 0, nullptr, nullptr, {}},
        {"robertson_dae", 3, true, 0.0, 40.0, {1.0, 0.0, 0.0}, {-0.04, 0.04, 0.0}, nullptr,
         robDaeRes, robDaeJac, 0, nullptr, nullptr, {}},
        {"vanderpol", 2, false, 0.0, 3000.0, {2.0, 0.0}, {0.0, -2.0}, vdpRhs, nullptr, vdpJac, 0,
         nullptr, nullptr, {}},
        {"dae_cos", 2, true, 0.0, 10.0, {0.0, 1.0}, {1.0, 0.0}, nullptr, cosRes, cosJac, 0,
         nullptr, cosExact, {}},
        {"linear_root", 1, false, 0.0, 1.0, {1.0}, {-1.0}, linRhs, nullptr, linJac, 1, linG,
         linExact, {0.5}},
    };
    return set;
}

inline const Problem* findProblem(const std::string& name)
{
    for (const Problem& p : problems())
        if (name == p.name) return &p;
    return nullptr;
}

}  // namespace rpdtest

#endif
