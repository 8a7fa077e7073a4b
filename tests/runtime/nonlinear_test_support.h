// Reverse-communication harness of the nonlinear solver tests: a system is a
// residual function and (optionally) its Jacobian; the harness loops around
// the solver entry the way generated code does and records every request.
#ifndef NONLINEAR_TEST_SUPPORT_H
#define NONLINEAR_TEST_SUPPORT_H

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "crvf.h"
#include "runtime_test_support.h"

namespace nltest {

using Residual = std::function<void(const double* x, double* f)>;
// Column-major n x n, row i = equation i.
using Jacobian = std::function<void(const double* x, double* jac)>;

struct System {
    int n;
    Residual f;
    Jacobian jac;
};

struct Outcome {
    int info = -99;
    int iflag = -99;
    int residuals = 0;
    int jacobians = 0;
    std::vector<int> requests;
    std::vector<std::vector<double>> points; // x at every residual request
    std::vector<double> x;
    std::vector<double> f;
};

inline int workLength(int n) { return (n + 15) * n / 2 + 20; }

// Calls the entry, the Windows flavour without the tight-tolerance switch.
inline void entry(int* iflag, int mode, int n, double* x, double* fvec, double* fjac, double tol,
                  double tol2, int* info, double* work, int lwork, int* iwork,
                  const double* nominal, const char* const* names, int* pivot, int logFlags,
                  int gaussNewton)
{
#if VRX_WINDOWS_BUILD
    crvnl_WithNominal2(iflag, mode, n, x, fvec, fjac, tol, tol2, info, work, lwork, iwork, nominal,
                       names, pivot, logFlags, gaussNewton);
#else
    crvnl_WithNominal2(iflag, mode, n, x, fvec, fjac, tol, tol2, info, work, lwork, iwork, nominal,
                       names, pivot, logFlags, gaussNewton, 0);
#endif
}

struct Options {
    int mode = 1;
    double tol = 1e-10;
    double tol2 = 1e-10;
    const double* nominal = nullptr;
    int logFlags = 0;
    int gaussNewton = 0;
    bool pivot = false;
    int startCode = -1;
    int maxCalls = 100000;
};

// One complete solve. A residual function that sets a NaN makes the harness
// hand back the request code raised by 100, as generated code does.
inline Outcome solve(const System& s, std::vector<double> x0, const Options& o = Options())
{
    const int n = s.n;
    Outcome run;
    std::vector<double> fvec(n, 0.0), fjac(n * n, 0.0), work(workLength(n), 0.0);
    std::vector<int> iwork(20 + n, 0);
    run.x = x0;
    int iflag = o.startCode;
    if (iflag <= -10) s.f(run.x.data(), fvec.data());
    if (((iflag <= -11 && iflag >= -19) || o.mode == 3) && s.jac) s.jac(run.x.data(), fjac.data());
    for (int calls = 0; calls < o.maxCalls; ++calls) {
        entry(&iflag, o.mode, n, run.x.data(), fvec.data(), fjac.data(), o.tol, o.tol2, &run.info,
              work.data(), (int)work.size(), iwork.data(), o.nominal, nullptr,
              o.pivot ? iwork.data() + 20 : nullptr, o.logFlags, o.gaussNewton);
        if (iflag <= 0) break;
        run.requests.push_back(iflag);
        if (iflag == 2) {
            s.jac(run.x.data(), fjac.data());
            ++run.jacobians;
        } else {
            s.f(run.x.data(), fvec.data());
            ++run.residuals;
            run.points.push_back(run.x);
            for (double v : fvec)
                if (std::isnan(v)) {
                    iflag += 100;
                    break;
                }
        }
    }
    run.iflag = iflag;
    run.f = fvec;
    return run;
}

inline double maxAbs(const std::vector<double>& v)
{
    double m = 0;
    for (double e : v) m = std::fmax(m, std::fabs(e));
    return m;
}

} // namespace nltest

#endif
