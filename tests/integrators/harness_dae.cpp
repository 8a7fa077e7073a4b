// The test kernel's loops for methods 9, 10 and 15 (see harness_dae.h).
#include "harness_dae.h"

#include <algorithm>
#include <cmath>

namespace rpdtest {

extern "C" int rpdtestPendulumRes(int* callinfo, double*, double* y, double* yp, double* delta,
                                  int* ires, double*, int*)
{
    Session* s = active();
    if (callinfo[2] == 1) {
        ++s->stepChecks;
        callinfo[2] = 0;
    } else {
        ++s->resCalls;
    }
    pendulumResidual(y, yp, delta);
    *ires = 0;
    return 0;
}

namespace {

// The kernel's loop over one integration: continue after warnings, restart
// after events, stop at tend or at the first failure.
template <class Call, class Restart>
Outcome drive(Call& c, bool withRoots, double tend, Restart restart)
{
    Outcome r;
    auto accumulate = [&]() {
        r.steps += c.iset[10];
        r.fEvals += c.iset[6];
        r.jacEvals += c.iset[8];
        r.gEvals += c.iset[7];
    };
    for (int calls = 0; calls < 200000; ++calls) {
        ++r.calls;
        if (c.call(withRoots, tend) != 0) return r;
        const int idid = c.idid;
        r.lastIdid = idid;
        if (idid == 4 || idid == 14 || idid == 5) {
            if (idid != 5) r.rootTimes.push_back(c.t);
            accumulate();
            restart(c);
            c.info[0] = 0;
            if (c.t >= tend) break;
            continue;
        }
        if (idid == 1) continue;
        if (idid == 2 || idid == 3) {
            if (c.t >= tend) break;
            continue;
        }
        if (idid == -1 || idid == -2) {
            r.warnings.push_back(idid);
            c.info[0] = 1;
            continue;
        }
        accumulate();
        return r;
    }
    accumulate();
    r.ok = true;
    r.t = c.t;
    r.y = c.y;
    return r;
}

}  // namespace

Outcome integrateOdassl(const Problem* p, double tol, bool withRoots, double tend)
{
    if (!p) {
        OdasslCall c(kPendulumEquations, kPendulumUnknowns, 0, rpdtestPendulumRes, tol, false);
        pendulumStart(c.y.data(), c.yp.data());
        c.info[3] = 1;
        c.rset[0] = tend;
        return drive(c, false, tend, [](OdasslCall&) {});
    }
    OdasslCall c(p->neq, p->neq, p->ng, rpdtestRes, tol, withRoots);
    c.t = p->t0;
    c.y = p->y0;
    c.yp = p->yp0;
    c.info[3] = 1;
    c.rset[0] = tend;
    return drive(c, withRoots, tend, [p](OdasslCall& cc) {
        if (!p->dae) p->rhs(cc.t, cc.y.data(), cc.yp.data());
    });
}

}  // namespace rpdtest
