// A test integrator with the common argument list of the ODE drivers:
// explicit Euler from T towards TOUT, returning the IDID codes a test
// scripts, so that every return class of a real driver can be provoked.
#ifndef SCRIPTED_DRIVER_H
#define SCRIPTED_DRIVER_H

#include <algorithm>
#include <vector>

#include "kxerr.h"
#include "kxloop.h"

namespace kxtest {

// One return of the driver: its IDID, the fraction of the way from T to
// TOUT integrated before it (0: T stays), and whether a callback fails
// instead (the driver then returns 1 with the model's error code stored).
struct ScriptedReturn {
    int idid;
    double fraction;
    bool callbackFails;
    double step;          // > 0: integrate this far instead (at most to TOUT)
    double factor = 2.0;  // IDID -2: the tolerance factor proposed in RSET(6)
    // IDID -2: the tolerance the driver raises itself by factor, as the
    // drivers of the DASSL family do (0 none, 1 TolRel (2), 2 TolAbs (1))
    int raises = 0;
};

struct DriverScript {
    std::vector<ScriptedReturn> returns;  // used in order; then IDID 3 at TOUT
    size_t next = 0;
    int calls = 0;
    double maxStep = 1e-3;
    std::vector<double> touts;
    std::vector<int> firstCalls;  // INFO(1) == 0 at each call
};

inline DriverScript& driverScript()
{
    static DriverScript script;
    return script;
}

inline int scriptedDriver(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info,
                          double* rtol, double* atol, double* rset, int* iset, int* idid, double*, int*,
                          int*, int*, double* rpar, int* ipar)
{
    DriverScript& script = driverScript();
    ++script.calls;
    script.touts.push_back(*tout);
    script.firstCalls.push_back(info[0] == 0);
    if (info[0] == 0) iset[10] = 0; /* steps count from the start, as the drivers count */
    ScriptedReturn r{3, 1.0, false, 0.0};
    if (script.next < script.returns.size()) r = script.returns[script.next++];
    if (r.callbackFails) {
        const int code = 12345;
        rperot_(&code, " ", 1);
        return 1;
    }
    const double end = r.step > 0 ? std::min(*t + r.step, *tout) : *t + r.fraction * (*tout - *t);
    const int n = *neq;
    std::vector<double> ydot(static_cast<size_t>(n));
    while (*t < end) {
        const double h = std::min(script.maxStep, end - *t);
        int callinfo[3] = {0, 0, 0};
        if (f(callinfo, t, y, ydot.data(), rpar, ipar) != 0) return 1;
        for (int i = 0; i < n; ++i) y[i] += h * ydot[i];
        *t = (end - *t <= script.maxStep) ? end : *t + h;
        rset[3] = rset[4] = h;
        iset[10] += 1;
    }
    iset[4] = 1;
    info[0] = 1;
    *idid = r.idid;
    if (r.idid == -2) {
        rset[5] = r.factor;
        if (r.raises == 1) rtol[1] *= r.factor;
        if (r.raises == 2) atol[0] *= r.factor;
    }
    return 0;
}

inline void resetDriverScript(std::vector<ScriptedReturn> returns = {})
{
    driverScript() = DriverScript{};
    driverScript().returns = std::move(returns);
}

}  // namespace kxtest

#endif  // SCRIPTED_DRIVER_H
