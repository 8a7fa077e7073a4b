// The test kernel's loops for the constrained and inline methods: ODASSL
// (method 9), MEXX (10) and IDASSL (15), driven as the kernel drives them, on
// the problem set and on the pendulum in the forms of these methods.
#ifndef RPD_HARNESS_DAE_H
#define RPD_HARNESS_DAE_H

#include <vector>

#include "harness.h"
#include "idassl.h"
#include "mexx.h"
#include "odassl.h"
#include "pendulum.h"

namespace rpdtest {

// The ODASSL arguments of one integration.
struct OdasslCall : DriverArgs {
    int neq, ny, ng;
    double t = 0.0;
    std::vector<double> y, yp;
    std::vector<int> jcross, jroot;
    RpdResidual res;
    RpdDaeJacobian jac = rpdtestJac;

    static int length(int neq, int ny, int ng, bool roots)
    {
        return neq * neq + 3 * neq + 8 * ny + (roots ? 50 + 3 * ng : 40);
    }
    OdasslCall(int neq_, int ny_, int ng_, RpdResidual r, double tol, bool roots)
        : DriverArgs(ny_, tol, tol, length(neq_, ny_, roots ? ng_ : 0, roots), neq_ + 22),
          neq(neq_), ny(ny_), ng(roots ? ng_ : 0), y(ny_), yp(ny_), jcross(std::max(ng, 1)),
          jroot(std::max(ng, 1)), res(r)
    {
    }
    int plain(double to)
    {
        tout = to;
        return rpdac1_(res, &neq, &ny, &t, y.data(), yp.data(), &tout, info, rtol.data(),
                       atol.data(), rset, iset, &idid, dum.data(), &ldum, idum.data(), &lidum,
                       &rpar, &ipar, jac);
    }
    int roots(double to)
    {
        tout = to;
        return rpdad1_(res, &neq, &ny, &t, y.data(), yp.data(), &tout, info, rtol.data(),
                       atol.data(), rset, iset, &idid, dum.data(), &ldum, idum.data(), &lidum,
                       &rpar, &ipar, jac, rpdtestG, &ng, jcross.data(), jroot.data());
    }
    int call(bool withRoots, double to) { return withRoots ? roots(to) : plain(to); }
};

// The inline residual of the tests: a problem of the set solved through the
// inline Newton solver, as an inline-integrated model would solve its own
// equations (derivatives of the differential components and values of the
// algebraic ones as unknowns). `iconv` > 0 makes it report that outcome
// instead, `calls` counts its calls, `jcalcSeen` and `hSeen` record what the
// step handed it.
struct InlineAdapter {
    const Problem* problem = nullptr;
    RpdResidual residual = nullptr;  // in place of the problem's, when set
    std::vector<double> pd, x, d, yy, yyp;
    std::vector<int> ipvt, iv;
    int iconv = 0;
    int calls = 0;
    std::vector<int> jcalcSeen;
    std::vector<double> hSeen;
    int lvinl = 0;
    InlineStepData seen{};
};
extern "C" int rpdtestResi(int* callinfo, double* t, double* y, double* yp, double* vinl,
                           int* lvinl, int* ires, double* rpar, int* ipar);
void useInlineAdapter(InlineAdapter* adapter);

// The IDASSL arguments of one integration (NEQ = (N, NDIFF)).
struct IdasslCall : DriverArgs {
    int neq[2];
    double t = 0.0;
    std::vector<double> y, yp;
    RpdResidual res = rpdtestRes;  // the session's problem, unless set
    RpdDaeJacobian jac = rpdtestJac;

    static int length(int n) { return n * n + 14 * n + 41; }
    IdasslCall(int n, int ndiff, double tol, int ldumOverride = 0)
        : DriverArgs(n, tol, tol, ldumOverride ? ldumOverride : length(n), n + 20),
          neq{n, ndiff}, y(n), yp(n)
    {
        info[19] = 1;  // the inline corrector
    }
    int call(bool, double to)
    {
        tout = to;
        return d_rpdaa1__(res, rpdtestResi, neq, &t, y.data(), yp.data(), &tout, info,
                          rtol.data(), atol.data(), rset, iset, &idid, dum.data(), &ldum,
                          idum.data(), &lidum, &rpar, &ipar, jac);
    }
};

// Method 15 on a problem of the set through the adapter; NDIFF is the count of
// leading components whose derivative the residual holds.
Outcome integrateIdassl(const Problem& p, double tol, double tend);
int differentialComponents(const Problem& p);

// The IDASSL arguments at a problem's start, with the adapter installed for
// the object's lifetime.
struct IdasslRun {
    InlineAdapter adapter;
    IdasslCall call;
    IdasslRun(const Problem& p, double tol);
    ~IdasslRun() { useInlineAdapter(nullptr); }
    IdasslRun(const IdasslRun&) = delete;
    IdasslRun& operator=(const IdasslRun&) = delete;
};

// The pendulum's Jacobian blocks for MEXX.
extern "C" int rpdtestMexxJac(int* code, double* t, double* y, double* pd, int* ldpd,
                              double* rpar, int* ipar);

// The MEXX arguments of one integration (NDIM = (N1, N2, N3)).
struct MexxCall : DriverArgs {
    int ndim[3];
    double t = 0.0;
    std::vector<double> y, yp;
    RpdMexxRhs f;
    RpdMexxJacobian jac = rpdtestMexxJac;

    static int length(int n1, int n2, int n3, int kcol = 12)
    {
        const int nt = n1 + n2 + n3;
        return kcol * (2 * n1 + n2) + nt * nt + n1 * (n2 + n3) + n2 * n2 + n1 + 4 * nt + 1;
    }
    MexxCall(int n1, int n2, int n3, RpdMexxRhs rhs, double tol)
        : DriverArgs(n1, tol, tol, length(n1, n2, n3), n1 + n2 + n3), ndim{n1, n2, n3},
          y(n1 + n2), yp(n1), f(rhs)
    {
    }
    int call(bool, double to)
    {
        tout = to;
        return rpdae1_(f, ndim, &t, y.data(), yp.data(), &tout, info, rtol.data(), atol.data(),
                       rset, iset, &idid, dum.data(), &ldum, idum.data(), &lidum, &rpar, &ipar,
                       jac);
    }
};

// F of MEXX for a problem of the set as an ODE (NDIM = (n, 0, 0)), counted,
// with the session's scripted failures and step events.
extern "C" int rpdtestMexxF(int* callinfo, int* req, double* t, double* y, double* fout,
                            double* rpar, int* ipar);
// The pendulum in the constrained form (4, 1, 1).
extern "C" int rpdtestPendulumF(int* callinfo, int* req, double* t, double* y, double* fout,
                                double* rpar, int* ipar);

// Method 10 on an ODE of the set, or on the constrained pendulum (p null).
Outcome integrateMexx(const Problem* p, double tol, double tend);

extern "C" int rpdtestPendulumRes(int* callinfo, double* t, double* y, double* yp,
                                  double* delta, int* ires, double* rpar, int* ipar);

// Method 9 on a problem of the set (NEQ = NY) to tend, or on the
// overdetermined pendulum (p null).
Outcome integrateOdassl(const Problem* p, double tol, bool withRoots, double tend);

}  // namespace rpdtest

#endif
