// The ODE drivers' calls and loop of the test kernel (see ode_call.h).
#include "ode_call.h"

#include "deabm.h"
#include "dopri.h"
#include "grk4t.h"

namespace rpdtest {

// Runs one ODE problem from its start to an end time through one of four drivers and collects the
// counters, warnings and final state. The constructors size the work arrays from the method number
// and neq, call() dispatches to the driver on state held in the object, and integrateOde() repeats
// call() while info[0] tells the driver whether to start afresh or go on.
int OdeCall::realLength(int method, int neq)
{
    switch (method) {
    case 1: return 21 * neq + 130;
    case 5: return 6 * neq + 4;
    case 6: return 8 * neq + 4;
    case 7: return 2 * neq * neq + 6 * neq + 3;
    default: return 0;
    }
}

// Must accept the same method numbers as realLength() and call(). Method 7 grows with the system:
// neq = 3 gives 16 integers here and 18 + 18 + 3 = 39 reals there.
int OdeCall::intLength(int method, int neq)
{
    switch (method) {
    case 1: return 50;
    case 5:
    case 6: return 6;
    case 7: return neq + 13;
    default: return 0;
    }
}

OdeCall::OdeCall(int m, const Problem& p, double rtol0, double atol0, int ldumOverride,
                 int lidumOverride)
    : OdeCall(m, p.neq, p.y0.data(), p.t0, rtol0, atol0, ldumOverride, lidumOverride)
{
}

// An override of 0 selects the computed length, so a zero-length work array cannot be requested
// this way.
OdeCall::OdeCall(int m, int n, const double* y0, double t0, double rtol0, double atol0,
                 int ldumOverride, int lidumOverride)
    : DriverArgs(n, rtol0, atol0, ldumOverride ? ldumOverride : realLength(m, n),
                 lidumOverride ? lidumOverride : intLength(m, n)),
      method(m), neq(n), t(t0), y(y0, y0 + n)
{
}

int OdeCall::call(double to)
{
    // The driver takes the output time by address, hence the member.
    tout = to;
    switch (method) {
    case 1:
        return rpdoa1_(f, &neq, &t, y.data(), &tout, info, rtol.data(), atol.data(),
                       rset, iset, &idid, dum.data(), &ldum, idum.data(), &lidum, &rpar, &ipar);
    case 5:
        return rpdol1_(f, &neq, &t, y.data(), &tout, info, rtol.data(), atol.data(),
                       rset, iset, &idid, dum.data(), &ldum, idum.data(), &lidum, &rpar, &ipar);
    case 6:
        return rpdom1_(f, &neq, &t, y.data(), &tout, info, rtol.data(), atol.data(),
                       rset, iset, &idid, dum.data(), &ldum, idum.data(), &lidum, &rpar, &ipar);
    case 7:
        return rpdor1_(f, &neq, &t, y.data(), &tout, info, rtol.data(), atol.data(),
                       rset, iset, &idid, dum.data(), &ldum, idum.data(), &lidum, &rpar, &ipar,
                       jac);
    default: return 1;
    }
}

Outcome integrateOde(int method, const Problem& p, double tol, double tend)
{
    Outcome r;
    OdeCall c(method, p, tol, tol);
    auto accumulate = [&]() {
        r.steps += c.iset[10];
        r.fEvals += c.iset[6];
        r.jacEvals += c.iset[8];
    };
    bool done = false;
    for (long calls = 0; !done && calls < callLimit(200000); ++calls) {
        ++r.calls;
        // Read before the call, because the driver may change info[0].
        const int before = c.info[0];
        if (c.call(tend) != 0) return r;
        r.lastIdid = c.idid;
        switch (c.idid) {
        case 5:
            // Counters are added before the restart requested by info[0] = 0; the check after the
            // loop keeps a final 5 from being added twice.
            accumulate();
            c.info[0] = 0;
            done = c.t >= tend;
            break;
        case 0: /* a start that only extrapolated: as 2, started afresh */
            if (before == 0) c.info[0] = 0;
            done = c.t >= tend;
            break;
        case 1:
        case 2:
        case 3: done = c.t >= tend; break;
        case -1:
        case -2:
        case -4:
        case -5:
            r.warnings.push_back(c.idid);
            c.info[0] = 1;
            break;
        default:
            accumulate();
            r.t = c.t;
            r.y = c.y;
            return r;
        }
    }
    if (!done) return r;
    if (c.idid != 5) accumulate();
    r.ok = true;
    r.t = c.t;
    r.y = c.y;
    return r;
}

}  // namespace rpdtest
