// The integrators' test kernel (see harness.h).
#include "harness.h"
#include "ode_call.h"
#include "harness_dae.h"

#include <algorithm>
#include <cmath>

namespace rpdtest {
namespace {

// Registers a simulated kernel, supplies the model callbacks and runs a chosen method over a whole
// problem. A Session publishes itself through this pointer because callbacks and hooks get no
// session argument; they take the problem, the scripted failures and the counters from it.
// integrate() picks a loop by method number, and the loop calls its driver repeatedly, reacting to
// idid, until t reaches tend or a call fails. A session must exist and have had use() called
// first. Sessions do not nest: the newest takes the pointer, and destroying one leaves null.
Session* current = nullptr;

// The heading the printer puts before a warning or an error of the current
// block; empty for any other severity.
std::string reportHeading(int severity)
{
    if (severity != 1 && severity != 2) return std::string();
    const char* program = corvsimGetThreadData()->programName;
    return std::string(severity == 1 ? "\n... Warning message from " : "\n... Error message from ") +
           (program ? program : "") + "\n";
}

// Groups the printer's lines into reports (see Message). The report is entered
// as broken at its heading and gets its severity and text only when its
// closing line break arrives in order.
int recordMessage(int severity, const char* line)
{
    Session* s = current;
    if (!s) return 0;
    const std::string text = line ? line : "";
    const std::string heading = reportHeading(severity);
    std::vector<std::string>& lines = s->reportLines;
    if (!lines.empty()) {
        // Two lines held are the heading and the text, so the third must be a bare line break of
        // the same severity. For a warning "abc" the recorded entry goes from {-1, heading} to
        // {-1, heading + abc} and ends as {1, abc}.
        const bool closing = lines.size() == 2;
        const bool inOrder = severity == s->reportSeverity && text != heading &&
                             (!closing || text == "\n");
        if (inOrder && closing) {
            s->messages.back() = {severity, lines[1]};
            lines.clear();
            return 0;
        }
        if (inOrder) {
            lines.push_back(text);
            s->messages.back().text += text;
            return 0;
        }
        // out of order: the report stays broken; a heading starts the next one
        lines.clear();
        if (text != heading) {
            s->messages.back().text += text;
            return 0;
        }
    }
    if (!heading.empty() && text == heading) {
        s->reportSeverity = severity;
        lines.push_back(text);
        s->messages.push_back({kBrokenReport, text});
        return 0;
    }
    // plain output is a report of one line; a warning or an error never is
    s->messages.push_back({heading.empty() ? severity : kBrokenReport, text});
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

// The window is half open: failAt 3 with failTimes 2 fails calls 3 and 4. Calls count from 1, so
// the default failAt 0 with failTimes 1 matches none.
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
    block.programName = "rpdtest";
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
    hooks.checkStepEvent = rpdtestStepEvent;
    rpdInstallKernelHooks(&hooks);
}

Session::~Session()
{
    rpdInstallKernelHooks(nullptr);
    releaseBasicStruct(duser, iuser);
    corvsimUnSetThreadData(nullptr);
    current = nullptr;
}

// Serves two requests told apart by callinfo[2]. A step-event check answers through that same word
// and is counted separately, so it does not shift the call numbers that failAt refers to.
extern "C" int rpdtestRes(int* callinfo, double* t, double* y, double* yp, double* delta,
                          int* ires, double*, int*)
{
    Session* s = current;
    if (callinfo[2] == 1) {
        ++s->stepChecks;
        const bool event = *t >= s->stepEventAt;
        // Disarms the event so that it is reported once; without this each later check would
        // report it again.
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

namespace {

// The problem's dG/dY + cj dG/dYP into pd (dG/dY alone without cj), counted
// with the evaluation purpose it was asked under.
int problemJacobian(double t, const double* y, const double* yp, double* pd, int ldpd,
                    const double* cj)
{
    Session* s = current;
    ++s->jacCalls;
    s->purposeAtJacobian = s->iuser[3];
    const int n = s->problem->neq;
    std::vector<double> a(n * n), b(n * n);
    s->problem->jacobian(t, y, yp, a.data(), b.data());
    // pd may have more rows than n, so its stride is ldpd: with n 3 and ldpd 5, entry (1,2) goes
    // from index 7 to index 11. With cj 10, a 2 and b 1 the stored value is 12.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            pd[i + j * ldpd] = cj ? a[i + j * n] + *cj * b[i + j * n] : a[i + j * n];
    return 0;
}

}  // namespace

extern "C" int rpdtestJac(int*, double* t, double* y, double* yp, double* pd, int* ldpd,
                          double* cj, double*, int*)
{
    return problemJacobian(*t, y, yp, pd, *ldpd, cj);
}

// Counts the call and records the pass before deciding on failure, so failing calls appear in
// both. The default range 0 to 0 matches no call because counting starts at 1; a failure returns
// with g unwritten.
extern "C" int rpdtestG(int*, double* t, double* y, double* g, double*, int*)
{
    Session* s = current;
    const int call = ++s->gCalls;
    s->crossingPasses.push_back(s->iuser[11]);
    if ((call >= s->gFailFrom && call <= s->gFailTo) || *t > s->gFailAfter) return 1;
    if (s->problem->crossing) s->problem->crossing(*t, y, g);
    return 0;
}

// Follows the step-check protocol of rpdtestRes, but has no ires, so a scripted failure of any
// kind becomes return value 1.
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
        s->purposeSeen |= s->iuser[3];
        if (failsNow(s, call)) return 1;
        // Failed evaluations and step-event checks leave this time alone; rpdtestStepEvent judges
        // by it since it is given no time itself.
        s->lastFTime = *t;
    }
    s->problem->rhs(*t, y, ydot);
    return 0;
}

extern "C" int rpdtestOdeJac(int*, double* t, double* y, double* pd, int* ldpd, double*, int*)
{
    return problemJacobian(*t, y, nullptr, pd, *ldpd, nullptr);
}

extern "C" int rpdtestStepEvent(int* callinfo)
{
    Session* s = current;
    ++s->stepChecks;
    const bool event = s->lastFTime >= s->stepEventAt;
    if (event) s->stepEventAt = 1e300;
    callinfo[2] = event ? 1 : 0;
    return 0;
}

namespace {

Outcome integrateDassl(const Problem& p, double tol, bool withRoots, double tend, bool analytic)
{
    DasslCall c(p, tol, withRoots);
    c.info[4] = analytic ? 1 : 0;
    c.info[3] = 1;  // do not step past TSTOP
    c.rset[0] = tend;
    // After an event an ODE restarts with yp computed anew from the state, so that the two agree;
    // a DAE keeps the yp the driver left.
    return drive(c, withRoots, tend, [&p](DasslCall& cc) {
        if (!p.dae) p.rhs(cc.t, cc.y.data(), cc.yp.data());
    });
}

// Methods 2 to 4 as the kernel calls them: to the end, not past it.
Outcome integrateNordsieck(int method, const Problem& p, double tol, bool withRoots, double tend,
                           bool analytic)
{
    Outcome r;
    int neq = p.neq;
    double t = p.t0;
    std::vector<double> y = p.y0, rtol(neq, tol), atol(neq, tol);
    int info[25] = {};
    double rset[15] = {};
    int iset[16] = {};
    info[1] = 1;
    info[3] = 1;
    info[4] = analytic ? 1 : 0;
    // Methods 2 and 3 share rpdob1_ and are told apart by this entry; they also differ in the
    // highest order, 12 or 5, that sizes the work array.
    info[15] = method == 3 ? 1 : 0;
    rset[0] = tend;
    int ng = withRoots ? p.ng : 0;
    // For neq 3 and one crossing function, method 4 gets 20 + 3 + 39 + 9 = 71; methods 2 and 3 get
    // 79 and 58.
    int ldum = method == 4 ? 20 + 3 * ng + std::max(13 * neq, 6 * neq + neq * neq + 2) + 3 * neq
                           : lsodeLength(neq, method == 3 ? 5 : 12);
    int lidum = 20 + neq;
    std::vector<double> dum(ldum);
    std::vector<int> idum(lidum), jcross(std::max(ng, 1)), jroot(std::max(ng, 1));
    double rpar = 0.0;
    int ipar = 0;
    int idid = 0;
    for (long calls = 0; calls < callLimit(200000); ++calls) {
        ++r.calls;
        const int rc =
            method == 4
                ? rpdoc1_(rpdtestF, &neq, &t, y.data(), &tend, info, rtol.data(), atol.data(),
                          rset, iset, &idid, dum.data(), &ldum, idum.data(), &lidum, &rpar, &ipar,
                          rpdtestOdeJac, rpdtestG, &ng, jcross.data(), jroot.data())
                : rpdob1_(rpdtestF, &neq, &t, y.data(), &tend, info, rtol.data(), atol.data(),
                          rset, iset, &idid, dum.data(), &ldum, idum.data(), &lidum, &rpar, &ipar,
                          rpdtestOdeJac);
        if (rc != 0) return r;
        r.lastIdid = idid;
        // A root (4 or 14) is recorded with its time, an event (5) is not; short of tend, both
        // start a new integration from the present t and y through info[0] = 0.
        if (idid == 4 || idid == 14 || idid == 5) {
            if (idid != 5) r.rootTimes.push_back(t);
            accumulate(r, iset);
            info[0] = 0;
            if (t >= tend) break;
            continue;
        }
        if (idid >= 1 && idid <= 3) {
            if (t >= tend) break;
            continue;
        }
        if (idid == -1) {
            r.warnings.push_back(idid);
            info[0] = 1;
            continue;
        }
        if (idid == -2) {
            // the driver proposes the factor and leaves the tolerances alone:
            // raised as the kernel raises them, a start without a step made
            // again
            r.warnings.push_back(idid);
            // The vectors are this run's own copies: a factor of 10 turns 1e-6 into 1e-5 for the
            // rest of the run, later restarts included.
            for (int i = 0; i < neq; ++i) {
                rtol[i] *= rset[5];
                atol[i] *= rset[5];
            }
            info[0] = iset[10] == 0 ? 0 : 1;
            continue;
        }
        // Any other idid ends the run with ok still false, but t, y and the counters are kept for
        // the test to inspect.
        accumulate(r, iset);
        r.t = t;
        r.y = y;
        return r;
    }
    accumulate(r, iset);
    r.ok = t >= tend;  // not when the calls ran out
    r.t = t;
    r.y = y;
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
    // Methods 11 to 14 become orders 1 to 4, and the work array grows with the order: 1, 3, 5 and
    // 7 times neq, so 10 for method 13 with neq 2.
    iset[2] = method - 10;
    const int p1 = std::min(method - 10, 4);
    int ldum = neq * (2 * p1 - 1);
    std::vector<double> dum(ldum);
    int ng = withRoots ? p.ng : 0;
    std::vector<double> gcur(std::max(ng, 1)), gold(std::max(ng, 1));
    // gold carries the crossing values at the start of a stretch; it is filled here and again
    // after each root or event, before the driver is called anew.
    if (ng > 0) p.crossing(t, y.data(), gold.data());
    int ngeval = 0;
    double tgrid = p.t0;
    double rpar = 0.0;
    int ipar = 0;
    int idid = 0;
    for (long calls = 0; calls < callLimit(1000000); ++calls) {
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
        r.steps += iset[10];
        r.fEvals += iset[6];
        r.t = t;
        r.y = y;
        return r;
    }
    r.steps += iset[10];
    r.fEvals += iset[6];
    r.gEvals = ngeval;
    r.ok = t >= tend;  // not when the calls ran out
    r.t = t;
    r.y = y;
    return r;
}

}  // namespace

// Only the exact solution is evaluated at t; the Robertson values are fixed and the DASSL run goes
// to p.tend, so t must match those end points.
std::vector<double> endReference(const Problem& p, double t)
{
    std::vector<double> want(p.neq);
    if (p.exact) {
        p.exact(t, want.data());
    } else if (std::string(p.name) == "robertson") {
        want = {0.7158270687, 9.185534764e-6, 0.2841637457};
    } else {
        // Takes over the active pointer and leaves it null when this block ends, so the caller
        // must not need its own session afterwards.
        Session ref;
        ref.use(p);
        const Outcome d = integrate(8, p, 1e-10, false, 0.0, -1.0, true);
        if (!d.ok) return {};
        want = d.y;
    }
    return want;
}

// A negative tend stands for the problem's own. Arguments a method has no use for are dropped: h
// reaches the fixed-step loop alone, which in turn gets no tol, and analyticJacobian matters to
// methods 2 to 4 and 8.
Outcome integrate(int method, const Problem& p, double tol, bool withRoots, double h, double tend,
                  bool analyticJacobian)
{
    if (tend < 0.0) tend = p.tend;
    if (method == 8) return integrateDassl(p, tol, withRoots, tend, analyticJacobian);
    if (method >= 2 && method <= 4)
        return integrateNordsieck(method, p, tol, withRoots, tend, analyticJacobian);
    if (method == 1 || (method >= 5 && method <= 7)) return integrateOde(method, p, tol, tend);
    if (method == 9) return integrateOdassl(&p, tol, withRoots, tend);
    if (method == 15) return integrateIdassl(p, tol, tend);
    if (method == 10) return integrateMexx(&p, tol, tend);
    return integrateFixed(method, p, withRoots, h, tend);
}

}  // namespace rpdtest
