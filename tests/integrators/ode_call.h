// The arguments of one integration by an ODE driver of the common list
// (methods 1, 5, 6 and 7), with work arrays of exactly the length passed (an
// access past the end shows under the sanitizers), and the kernel-like loop
// that drives such a method to the end of a problem.
#ifndef RPD_ODE_CALL_H
#define RPD_ODE_CALL_H

#include <vector>

#include "harness.h"

namespace rpdtest {

// The ODE Jacobian dF/dY of the session's problem (for GRK4T's JAC).
extern "C" int rpdtestOdeJac(int* callinfo, double* t, double* y, double* pd, int* ldpd,
                             double* rpar, int* ipar);

struct OdeCall : DriverArgs {
    int method;
    int neq;
    double t;
    std::vector<double> y;
    RpdRhs f = rpdtestF;                 // the session's problem, unless set
    RpdOdeJacobian jac = rpdtestOdeJac;  // (method 7)

    // The lengths each method needs.
    static int realLength(int method, int neq);
    static int intLength(int method, int neq);

    OdeCall(int method, const Problem& p, double rtol0, double atol0, int ldumOverride = 0,
            int lidumOverride = 0);
    // From y0 at t0, for a right-hand side of the caller's (f, jac).
    OdeCall(int method, int n, const double* y0, double t0, double rtol0, double atol0,
            int ldumOverride = 0, int lidumOverride = 0);
    int call(double to);
};

// The kernel's reaction to the returns of these methods: continue after -1,
// -2, -4 and -5, restart after a step event, stop at TOUT or on an error.
Outcome integrateOde(int method, const Problem& p, double tol, double tend);

}  // namespace rpdtest

#endif
