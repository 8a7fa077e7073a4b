// The test kernel's loops for methods 9, 10 and 15 (see harness_dae.h).
#include "harness_dae.h"

#include <algorithm>
#include <cmath>

namespace rpdtest {

// Prepares calls of three further drivers, supplies their callbacks and hands each call to
// drive(), which loops until tend. Where a null problem is accepted it selects the built-in
// pendulum, whose callbacks count calls and answer step-event checks with no event; otherwise the
// problem comes from the active session. The inline method instead finds its problem through a
// file-wide adapter pointer, which must be set first, and its residual solves for the unknowns
// itself and writes y and yp back.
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

// A null p selects the pendulum, which has separate constants for equations and unknowns; a
// problem of the set passes neq for both.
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

namespace {
// Not owned: it must point to a live adapter from before the first rpdtestResi call until the
// last.
InlineAdapter* adapter = nullptr;
}

void useInlineAdapter(InlineAdapter* a) { adapter = a; }

extern "C" int rpdtestResi(int* callinfo, double* t, double* y, double* yp, double* vinl,
                           int* lvinl, int* ires, double* rpar, int* ipar)
{
    InlineAdapter& a = *adapter;
    InlineStepData& data = rpdRecords()->inlineStep;
    ++a.calls;
    a.jcalcSeen.push_back(data.JCALC);
    a.hSeen.push_back(data.H);
    a.lvinl = *lvinl;
    a.seen = data;
    *ires = 0;
    if (a.iconv > 0) {
        data.ICONV = a.iconv;
        return 0;
    }
    int n = data.NEQ;
    const int nd = data.NDIFF;
    // The matrix and its pivots are kept between calls and are cleared here only when the size
    // changes.
    if (static_cast<int>(a.pd.size()) != n * n) {
        a.pd.assign(n * n, 0.0);
        a.ipvt.assign(n, 0);
    }
    a.x.resize(n);
    a.d.resize(n);
    a.yy.resize(n);
    a.yyp.resize(n);
    a.iv.resize(n);
    // LCJ and LHIST are 1-based positions in vinl: an LCJ of 3 reads vinl[2].
    const double cj = vinl[data.LCJ - 1];
    const double* hist = vinl + data.LHIST - 1;
    // The unknowns are yp for the first nd components and y for the rest, marked by the sign in
    // iv: n 3 with nd 2 gives -1, -2, 3.
    for (int i = 0; i < n; ++i) {
        a.iv[i] = i < nd ? -(i + 1) : i + 1;
        a.x[i] = i < nd ? yp[i] : y[i];
    }
    // For a differential component, hist 1.0, cj 0.1 and x 2.0 give y 1.2 with yp 2.0; the others
    // keep the yp passed in.
    auto unknownsToSolution = [&]() {
        for (int i = 0; i < n; ++i) {
            if (i < nd) {
                a.yy[i] = hist[i] + cj * a.x[i];
                a.yyp[i] = a.x[i];
            } else {
                a.yy[i] = a.x[i];
                a.yyp[i] = yp[i];
            }
        }
    };
    int ido = -1;
    int istat[3] = {0, 0, 0};
    for (;;) {
        rpdazi_(&ido, nullptr, &n, a.iv.data(), a.x.data(), a.d.data(), a.pd.data(),
                a.ipvt.data(), vinl, istat);
        if (ido == 0) break;
        unknownsToSolution();
        if (a.residual) {
            int status = 0;
            if (a.residual(callinfo, t, a.yy.data(), a.yyp.data(), a.d.data(), &status, rpar,
                           ipar) != 0)
                return 1;
            // A negative status is handed on through ires with return value 0, and y and yp stay
            // as they came in.
            if (status < 0) {
                *ires = status;
                return 0;
            }
        } else {
            a.problem->residualForm(*t, a.yy.data(), a.yyp.data(), a.d.data());
        }
    }
    // x may have moved since the last residual, so it is mapped once more before y and yp are
    // written back.
    unknownsToSolution();
    for (int i = 0; i < n; ++i) {
        y[i] = a.yy[i];
        if (i < nd) yp[i] = a.yyp[i];
    }
    return 0;
}

extern "C" int rpdtestMexxF(int* callinfo, int* req, double* t, double* y, double* fout,
                            double*, int*)
{
    Session* s = active();
    if (callinfo[2] == 1) {
        ++s->stepChecks;
        const bool event = *t >= s->stepEventAt;
        if (event) s->stepEventAt = 1e300;
        callinfo[2] = event ? 1 : 0;
        return 0;
    }
    const int call = ++s->fCalls;
    if (s->failure != Failure::None && call >= s->failAt && call < s->failAt + s->failTimes)
        return 1;
    // A call that does not request this part still counts and can still fail, but leaves fout
    // alone.
    if (req[0] != 0) s->problem->rhs(*t, y, fout);
    return 0;
}

extern "C" int rpdtestPendulumF(int* callinfo, int* req, double*, double* y, double* fout,
                                double*, int*)
{
    Session* s = active();
    if (callinfo[2] == 1) {
        ++s->stepChecks;
        callinfo[2] = 0;
    } else {
        ++s->fCalls;
    }
    pendulumBlocks(req, y, fout);
    return 0;
}

extern "C" int rpdtestMexxJac(int*, double*, double* q, double* pd, int* ldpd, double*, int*)
{
    ++active()->jacCalls;
    const long ld = *ldpd;
    // Takes 1-based row and column into column-major storage: with ld 6, P(5, 3) is pd[4 + 2 * 6]
    // = pd[16].
    auto P = [&](int r, int c) -> double& { return pd[(r - 1) + (c - 1) * ld]; };
    // df/dlambda (rows 1..4, column 5)
    P(1, 5) = 0.0;
    P(2, 5) = 0.0;
    P(3, 5) = -q[0];
    P(4, 5) = -q[1];
    // dg/dx (row 5) and dh/dx (row 6)
    P(5, 1) = q[2];
    P(5, 2) = q[3];
    P(5, 3) = q[0];
    P(5, 4) = q[1];
    P(6, 1) = 2.0 * q[0];
    P(6, 2) = 2.0 * q[1];
    P(6, 3) = 0.0;
    P(6, 4) = 0.0;
    return 0;
}

Outcome integrateMexx(const Problem* p, double tol, double tend)
{
    if (!p) {
        MexxCall c(4, 1, 1, rpdtestPendulumF, tol);
        double q[5], qp[5];
        pendulumStart(q, qp);
        for (int i = 0; i < 5; ++i) c.y[i] = q[i];
        for (int i = 0; i < 4; ++i) c.yp[i] = qp[i];
        return drive(c, false, tend, [](MexxCall&) {});
    }
    MexxCall c(p->neq, 0, 0, rpdtestMexxF, tol);
    c.t = p->t0;
    c.y = p->y0;
    return drive(c, false, tend, [](MexxCall&) {});
}

// Raises one derivative at a time by 1 and looks for any change in the residual, stopping at the
// first component without one. Two differential components followed by an algebraic one give 2; a
// differential component after an algebraic one would not be counted, so the problem must list its
// differential components first.
int differentialComponents(const Problem& p)
{
    // the leading components whose derivative the residual holds
    std::vector<double> y(p.y0), yp(p.yp0), r0(p.neq), r1(p.neq);
    int nd = 0;
    for (int j = 0; j < p.neq; ++j) {
        p.residualForm(p.t0, y.data(), yp.data(), r0.data());
        yp[j] += 1.0;
        p.residualForm(p.t0, y.data(), yp.data(), r1.data());
        yp[j] -= 1.0;
        bool depends = false;
        for (int i = 0; i < p.neq; ++i) depends = depends || r1[i] != r0[i];
        if (!depends) break;
        ++nd;
    }
    return nd;
}

// Registers the address of its own adapter member, so the run object must stay in place and alive
// for the whole integration.
IdasslRun::IdasslRun(const Problem& p, double tol)
    : call(p.neq, differentialComponents(p), tol)
{
    adapter.problem = &p;
    useInlineAdapter(&adapter);
    call.t = p.t0;
    call.y = p.y0;
    call.yp = p.yp0;
}

Outcome integrateIdassl(const Problem& p, double tol, double tend)
{
    IdasslRun run(p, tol);
    IdasslCall& c = run.call;
    c.info[3] = 1;
    c.rset[0] = tend;
    return drive(c, false, tend, [&p](IdasslCall& cc) {
        if (!p.dae) p.rhs(cc.t, cc.y.data(), cc.yp.data());
    });
}

}  // namespace rpdtest
