// The integrators' test kernel: a current simulator block with registered
// run-setting blocks, recorders of what the integrators tell the kernel
// (messages with severity, data initialisations with their kind, previous-
// output records), the model callbacks of a problem with scripted failures and
// step events, and a small loop that drives a method to the end of a problem
// the way the kernel's integration loop does.
#ifndef RPD_HARNESS_H
#define RPD_HARNESS_H

#include <cstring>
#include <string>
#include <vector>

#include "dassl.h"
#include "fixed_step.h"
#include "nordsieck.h"
#include "problems.h"

namespace rpdtest {

// One report as the kernel's printer delivers it, without its heading line and
// its closing line break: a warning or an error arrives as three lines (the
// heading naming the program, the expanded text, a line break), plain output
// as its text alone. A report whose lines came out of that order is recorded
// with severity kBrokenReport and all its lines, so that no assertion on the
// messages can pass on it.
struct Message {
    int severity;
    std::string text;
};
constexpr int kBrokenReport = -1;

struct DataInit {
    int which;  // 2 or 3
    int kind;   // element 13 of the integer block at the call
    double t;
};

// What a residual call does instead of evaluating, at call number `at`
// (counted from 1 over evaluations, step-event checks excluded).
enum class Failure { None, Value1, Ires1, Ires2 };

struct Session {
    ThreadCorvsimSimulator block{};
    int iuser[13] = {};
    double duser[5] = {};
    const Problem* problem = nullptr;

    std::vector<Message> messages;
    // The report being received: its severity and the lines so far (none
    // between reports).
    int reportSeverity = 0;
    std::vector<std::string> reportLines;
    std::vector<DataInit> dataInits;
    std::vector<double> prevOutputTimes;
    double outputs[1] = {0.0};
    double prevOutputs[1] = {0.0};
    double prevOutputTime = 0.0;
    int outputCount = 0;

    int resCalls = 0, jacCalls = 0, gCalls = 0, fCalls = 0, stepChecks = 0;
    Failure failure = Failure::None;
    int failAt = 0;     // first failing call
    int failTimes = 1;  // consecutive failing calls
    int gFailFrom = 0, gFailTo = 0;     // crossing calls in [from, to] fail
    double gFailAfter = 1e300;          // crossing calls at t beyond this fail
    double stepEventAt = 1e300;         // a step-event check at t >= this reports one, once
    int purposeSeen = 0;                // evaluation purpose met inside residual calls (or)
    int purposeAtJacobian = -1;         // purpose met inside the analytic Jacobian
    std::vector<double> residualTimes;  // times of residual calls made under purpose 1
    std::vector<int> crossingPasses;    // the crossing-pass word at every crossing call
    bool recordTimes = false;
    double lastFTime = 0.0;             // time of the last right-hand side evaluation
    long callLimit = 0;  // > 0: the kernel-like loops give up after this many calls

    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void use(const Problem& p)
    {
        problem = &p;
        rpdRecords()->form.ftype = p.dae ? RPD_FTYPE_DAE : RPD_FTYPE_ODE;
        rpdRecords()->form.daeStateEquations = p.neq;
    }
    bool hasMessage(int severity, const std::string& text) const
    {
        for (const Message& m : messages)
            if (m.severity == severity && m.text == text) return true;
        return false;
    }
    std::string allMessages() const
    {
        std::string all;
        for (const Message& m : messages) all += std::to_string(m.severity) + ": " + m.text;
        return all;
    }
};

Session* active();

// The bound of a kernel-like loop on its calls: usual, unless the active
// session sets one, so that a method that never ends fails its test soon.
inline long callLimit(long usual)
{
    const Session* s = active();
    return s && s->callLimit > 0 ? s->callLimit : usual;
}

extern "C" {
int rpdtestRes(int* callinfo, double* t, double* y, double* yp, double* delta, int* ires,
               double* rpar, int* ipar);
int rpdtestJac(int* callinfo, double* t, double* y, double* yp, double* pd, int* ldpd,
               double* cj, double* rpar, int* ipar);
int rpdtestG(int* callinfo, double* t, double* y, double* g, double* rpar, int* ipar);
int rpdtestF(int* callinfo, double* t, double* y, double* ydot, double* rpar, int* ipar);
// df/dy of an ODE problem, dense.
int rpdtestOdeJac(int* callinfo, double* t, double* y, double* pd, int* ldpd, double* rpar,
                  int* ipar);
// The kernel's step-event query: an event once the last evaluation reached stepEventAt.
int rpdtestStepEvent(int* callinfo);
}

// The arguments every driver of the common list takes after Y (and YPRIME):
// tolerances, INFO, the settings, IDID and work arrays of exactly the length
// passed (an access past the end shows under the sanitizers).
struct DriverArgs {
    double tout = 0.0;
    std::vector<double> rtol, atol;
    int info[25] = {};
    double rset[15] = {};
    int iset[16] = {};
    int idid = 0;
    int ldum, lidum;
    std::vector<double> dum;
    std::vector<int> idum;
    double rpar = 0.0;
    int ipar = 0;

    DriverArgs(int ntol, double rtol0, double atol0, int ldum0, int lidum0)
        : rtol(ntol, rtol0), atol(ntol, atol0), ldum(ldum0), lidum(lidum0), dum(ldum0),
          idum(lidum0)
    {
        info[1] = 1;  // vector tolerances, as the kernel sets them
    }
};

// The DASSL arguments of one integration.
struct DasslCall : DriverArgs {
    int neq;
    int ng;
    double t;
    std::vector<double> y, yp;
    std::vector<int> jcross, jroot;

    // Lengths the drivers need for a dense matrix of order-5 history.
    static int denseLength(int neq, int ng, bool roots)
    {
        return neq * neq + 9 * neq + (roots ? 50 + 3 * ng : 40);
    }
    DasslCall(const Problem& p, double tol, bool roots, int ldumOverride = 0,
              int lidumOverride = 0)
        : DriverArgs(p.neq, tol, tol,
                     ldumOverride ? ldumOverride : denseLength(p.neq, p.ng, roots),
                     lidumOverride ? lidumOverride : p.neq + 20),
          neq(p.neq), ng(roots ? p.ng : 0), t(p.t0), y(p.y0), yp(p.yp0),
          jcross(std::max(ng, 1)), jroot(std::max(ng, 1))
    {
    }
    int plain(double to)
    {
        tout = to;
        return rpdaa1_(rpdtestRes, &neq, &t, y.data(), yp.data(), &tout, info, rtol.data(),
                       atol.data(), rset, iset, &idid, dum.data(), &ldum, idum.data(), &lidum,
                       &rpar, &ipar, rpdtestJac);
    }
    int roots(double to)
    {
        tout = to;
        return rpdab1_(rpdtestRes, &neq, &t, y.data(), yp.data(), &tout, info, rtol.data(),
                       atol.data(), rset, iset, &idid, dum.data(), &ldum, idum.data(), &lidum,
                       &rpar, &ipar, rpdtestJac, rpdtestG, &ng, jcross.data(), jroot.data());
    }
    int call(bool withRoots, double to) { return withRoots ? roots(to) : plain(to); }
};

// Outcome of a whole integration driven as the kernel drives it.
struct Outcome {
    bool ok = false;
    double t = 0.0;         // where it ended, also at a failure return (lastIdid < 0)
    std::vector<double> y;  // (empty after a failed callback)
    std::vector<double> rootTimes;
    long steps = 0, fEvals = 0, jacEvals = 0, gEvals = 0, calls = 0;
    std::vector<int> warnings;  // negative IDIDs the loop continued after
    int lastIdid = 0;
};

// Adds the counters of one integration's settings to an outcome.
inline void accumulate(Outcome& r, const int* iset)
{
    r.steps += iset[10];
    r.fEvals += iset[6];
    r.jacEvals += iset[8];
    r.gEvals += iset[7];
}

// The kernel's loop over one integration by a driver with the DASSL returns
// (methods 8, 9, 10 and 15): continue after warnings, restart after events
// (`restart` prepares the call), stop at tend or at the first failure.
template <class Call, class Restart>
Outcome drive(Call& c, bool withRoots, double tend, Restart restart)
{
    Outcome r;
    for (long calls = 0; calls < callLimit(200000); ++calls) {
        ++r.calls;
        if (c.call(withRoots, tend) != 0) return r;
        const int idid = c.idid;
        r.lastIdid = idid;
        if (idid == 4 || idid == 14 || idid == 5) {
            if (idid != 5) r.rootTimes.push_back(c.t);
            accumulate(r, c.iset);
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
        accumulate(r, c.iset);
        r.t = c.t;
        r.y = c.y;
        return r;
    }
    accumulate(r, c.iset);
    r.ok = c.t >= tend;  // not when the calls ran out
    r.t = c.t;
    r.y = c.y;
    return r;
}

// Lengths LSODE needs for methods 2 and 3 (dense matrix).
inline int lsodeLength(int neq, int maxord) { return 20 + neq * (maxord + 1) + neq * neq + 2 + 3 * neq; }

// Methods 2 and 3 (LSODE), 4 (LSODAR), 8 (with or without roots, with the model's Jacobian or by
// differences) or 11 to 14 over a whole problem; the fixed step methods use
// step h.
Outcome integrate(int method, const Problem& p, double tol, bool withRoots, double h = 0.0,
                  double tend = -1.0, bool analyticJacobian = false);

// The solution of a problem of the set at the end t of an integration that
// reached its tend: the exact one, the literature values of Robertson's
// problem at 40, or else DASSL's at 1e-10 with the model's matrix; empty when
// that reference run failed.
std::vector<double> endReference(const Problem& p, double t);

}  // namespace rpdtest

#endif
