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
#include "problems.h"

namespace rpdtest {

struct Message {
    int severity;
    std::string text;
};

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

extern "C" {
int rpdtestRes(int* callinfo, double* t, double* y, double* yp, double* delta, int* ires,
               double* rpar, int* ipar);
int rpdtestJac(int* callinfo, double* t, double* y, double* yp, double* pd, int* ldpd,
               double* cj, double* rpar, int* ipar);
int rpdtestG(int* callinfo, double* t, double* y, double* g, double* rpar, int* ipar);
int rpdtestF(int* callinfo, double* t, double* y, double* ydot, double* rpar, int* ipar);
}

// The DASSL arguments of one integration, with work arrays of exactly the
// length passed (an access past the end shows under the sanitizers).
struct DasslCall {
    int neq;
    int ng;
    double t;
    double tout = 0.0;
    std::vector<double> y, yp, rtol, atol;
    int info[25] = {};
    double rset[15] = {};
    int iset[16] = {};
    int idid = 0;
    int ldum, lidum;
    std::vector<double> dum;
    std::vector<int> idum;
    double rpar = 0.0;
    int ipar = 0;
    std::vector<int> jcross, jroot;

    // Lengths the drivers need for a dense matrix of order-5 history.
    static int denseLength(int neq, int ng, bool roots)
    {
        return neq * neq + 9 * neq + (roots ? 50 + 3 * ng : 40);
    }
    DasslCall(const Problem& p, double tol, bool roots, int ldumOverride = 0,
              int lidumOverride = 0)
        : neq(p.neq), ng(roots ? p.ng : 0), t(p.t0), y(p.y0), yp(p.yp0),
          rtol(p.neq, tol), atol(p.neq, tol),
          ldum(ldumOverride ? ldumOverride : denseLength(p.neq, p.ng, roots)),
          lidum(lidumOverride ? lidumOverride : p.neq + 20), dum(ldum), idum(lidum),
          jcross(std::max(ng, 1)), jroot(std::max(ng, 1))
    {
        info[1] = 1;  // vector tolerances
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
    double t = 0.0;
    std::vector<double> y;
    std::vector<double> rootTimes;
    long steps = 0, fEvals = 0, jacEvals = 0, gEvals = 0, calls = 0;
    std::vector<int> warnings;  // negative IDIDs the loop continued after
    int lastIdid = 0;
};

// Method 8 (with or without roots, with the model's Jacobian or by
// differences) or 11 to 14 over a whole problem; the fixed step methods use
// step h.
Outcome integrate(int method, const Problem& p, double tol, bool withRoots, double h = 0.0,
                  double tend = -1.0, bool analyticJacobian = false);

}  // namespace rpdtest

#endif
