// The integrators' test kernel (see harness.h).
#include "harness.h"

#include <algorithm>
#include <cmath>

namespace rpdtest {
namespace {

Session* current = nullptr;

int recordMessage(int severity, const char* text)
{
    if (current) current->messages.push_back({severity, text ? text : ""});
    return 0;
}

void recordInit2(double t)
{
    if (current) current->dataInits.push_back({2, current->iuser[12], t});
}
void recordInit3(double t)
{
    if (current) current->dataInits.push_back({3, current->iuser[12], t});
}

int outputHistory(double** previous, double** previousTime, const double** now)
{
    if (!current) return 0;
    *previous = current->prevOutputs;
    *previousTime = &current->prevOutputTime;
    *now = current->outputs;
    return current->outputCount;
}

bool failsNow(Session* s, int call)
{
    return s->failure != Failure::None && call >= s->failAt && call < s->failAt + s->failTimes;
}

}  // namespace

Session* active() { return current; }

Session::Session()
{
    current = this;
    duser[2] = 1e300;  // no time event pending
    block.messageCallback = recordMessage;
    block.basicD = duser;
    block.basicI = iuser;
    block.method = 8;
    corvsimSetThreadData(&block);
    setBasicStruct(duser, iuser);
    IntegratorKernelHooks hooks{};
    hooks.initializeData2 = recordInit2;
    hooks.initializeData3 = recordInit3;
    hooks.crossing = rpdtestG;
    hooks.outputHistory = outputHistory;
    rpdInstallKernelHooks(&hooks);
}

Session::~Session()
{
    rpdInstallKernelHooks(nullptr);
    releaseBasicStruct(duser, iuser);
    corvsimUnSetThreadData(nullptr);
    current = nullptr;
}

extern "C" int rpdtestRes(int* callinfo, double* t, double* y, double* yp, double* delta,
                          int* ires, double*, int*)
{
    Session* s = current;
    if (callinfo[2] == 1) {
        ++s->stepChecks;
        const bool event = *t >= s->stepEventAt;
        if (event) s->stepEventAt = 1e300;
        callinfo[2] = event ? 1 : 0;
        s->problem->residualForm(*t, y, yp, delta);
        *ires = 0;
        return 0;
    }
    const int call = ++s->resCalls;
    s->purposeSeen |= s->iuser[3];
    if (s->recordTimes && s->iuser[3] == 1) s->residualTimes.push_back(*t);
    if (failsNow(s, call)) {
        if (s->failure == Failure::Value1) return 1;
        *ires = s->failure == Failure::Ires1 ? -1 : -2;
        return 0;
    }
    s->problem->residualForm(*t, y, yp, delta);
    *ires = 0;
    return 0;
}

extern "C" int rpdtestJac(int*, double* t, double* y, double* yp, double* pd, int* ldpd,
                          double* cj, double*, int*)
{
    Session* s = current;
    ++s->jacCalls;
    s->purposeAtJacobian = s->iuser[3];
    const int n = s->problem->neq;
    std::vector<double> a(n * n), b(n * n);
    s->problem->jacobian(*t, y, yp, a.data(), b.data());
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) pd[i + j * *ldpd] = a[i + j * n] + *cj * b[i + j * n];
    return 0;
}

extern "C" int rpdtestG(int*, double* t, double* y, double* g, double*, int*)
{
    Session* s = current;
    const int call = ++s->gCalls;
    s->crossingPasses.push_back(s->iuser[11]);
    if ((call >= s->gFailFrom && call <= s->gFailTo) || *t > s->gFailAfter) return 1;
    if (s->problem->crossing) s->problem->crossing(*t, y, g);
    return 0;
}

extern "C" int rpdtestF(int* callinfo, double* t, double* y, double* ydot, double*, int*)
{
    Session* s = current;
    if (callinfo[2] == 1) {
        ++s->stepChecks;
        const bool event = *t >= s->stepEventAt;
        if (event) s->stepEventAt = 1e300;
        callinfo[2] = event ? 1 : 0;
    } else {
        const int call = ++s->fCalls;
        if (failsNow(s, call)) return 1;
    }
    s->problem->rhs(*t, y, ydot);
    return 0;
}

namespace {

void accumulate(Outcome& r, const int* iset)
{
    r.steps += iset[10];
    r.fEvals += iset[6];
    r.jacEvals += iset[8];
    r.gEvals += iset[7];
}

Outcome integrateDassl(const Problem& p, double tol, bool withRoots, double tend, bool analytic)
{
    Outcome r;
    DasslCall c(p, tol, withRoots);
    c.info[4] = analytic ? 1 : 0;
    c.info[3] = 1;  // do not step past TSTOP
    c.rset[0] = tend;
    for (int calls = 0; calls < 200000; ++calls) {
        ++r.calls;
        if (c.call(withRoots, tend) != 0) return r;
        const int idid = c.idid;
        r.lastIdid = idid;
        if (idid == 4 || idid == 14 || idid == 5) {
            if (idid != 5) r.rootTimes.push_back(c.t);
            accumulate(r, c.iset);
            if (!p.dae) p.rhs(c.t, c.y.data(), c.yp.data());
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
        accumulate(r, c.iset);
        return r;
    }
    accumulate(r, c.iset);
    r.ok = true;
    r.t = c.t;
    r.y = c.y;
    return r;
}

Outcome integrateFixed(int method, const Problem& p, bool withRoots, double h, double tend)
{
    Outcome r;
    int neq = p.neq;
    double t = p.t0;
    std::vector<double> y = p.y0;
    int info[25] = {};
    double rset[15] = {};
    int iset[16] = {};
    info[6] = 1;  // INFO(7): fixed step
    info[8] = 1;  // INFO(9): order
    rset[1] = h;
    iset[2] = method - 10;
    const int p1 = std::min(method - 10, 4);
    int ldum = neq * (2 * p1 - 1);
    std::vector<double> dum(ldum);
    int ng = withRoots ? p.ng : 0;
    std::vector<double> gcur(std::max(ng, 1)), gold(std::max(ng, 1));
    if (ng > 0) p.crossing(t, y.data(), gold.data());
    int ngeval = 0;
    double tgrid = p.t0;
    double rpar = 0.0;
    int ipar = 0;
    int idid = 0;
    for (int calls = 0; calls < 1000000; ++calls) {
        ++r.calls;
        if (rpdof1_(rpdtestF, &neq, &t, y.data(), &tend, info, rset, iset, &idid, dum.data(),
                    &ldum, &rpar, &ipar, gcur.data(), gold.data(), &ng, &ngeval, &tgrid) != 0)
            return r;
        r.lastIdid = idid;
        if (idid == 4 || idid == 5) {
            if (idid == 4) r.rootTimes.push_back(t);
            r.steps += iset[10];
            r.fEvals += iset[6];
            if (ng > 0) p.crossing(t, y.data(), gold.data());
            info[0] = 0;
            if (t >= tend) break;
            continue;
        }
        if (idid == 2) {
            if (t >= tend) break;
            continue;
        }
        return r;
    }
    r.steps += iset[10];
    r.fEvals += iset[6];
    r.gEvals = ngeval;
    r.ok = true;
    r.t = t;
    r.y = y;
    return r;
}

}  // namespace

Outcome integrate(int method, const Problem& p, double tol, bool withRoots, double h, double tend,
                  bool analyticJacobian)
{
    if (tend < 0.0) tend = p.tend;
    if (method == 8) return integrateDassl(p, tol, withRoots, tend, analyticJacobian);
    return integrateFixed(method, p, withRoots, h, tend);
}

}  // namespace rpdtest
