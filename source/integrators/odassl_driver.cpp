/* odassl_driver: the two drivers of integration method 9, rpdac1_ without and
 * rpdad1_ with crossing functions, in one implementation. They differ in the
 * work-array layout (40 or 50 fixed elements and the crossing vectors, where
 * IPHASE and JCALC sit), in the step limit per call (5000 or 500), in how a
 * step is shortened before TSTOP and in the root searches. Everything kept
 * between calls is in DUM, IDUM and INFO(1), apart from the singular count and
 * the row-scaling flag in the instance's ODASSL record. */
#include <algorithm>
#include <climits>
#include <cmath>

#include "dassl.h"
#include "odassl.h"

namespace {

using namespace dae_slots;
/* Elements of IDUM (1-based) of this layout's own. */
enum { I_IR1 = 1, I_IR2, I_MTYPE = 6, I_IRFND = 21, I_PIVOTS = 23 };

struct Variant {
    const char* name;
    bool roots;
    int base;       /* fixed part of DUM */
    int iphase;     /* IDUM elements of IPHASE and JCALC */
    int jcalc;
    int maxSteps;   /* per call */
    double shorten; /* relative margin of a step shortened before TSTOP */
};

constexpr Variant kPlain = {"RPDAC1", false, 40, 16, 17, 5000, 4.0};
constexpr Variant kRoots = {"RPDAD1", true, 50, 17, 18, 500, 0.0};

/* The search keeps its flag of a return at a root apart from JCALC and the
 * accepted-step flag, which sit where the DASSL layout has its words. */
constexpr RootSearchSlots kSlots = {I_NGE, I_IRFND, 22, 20};

// Counts delta (neq), three crossing vectors (ng each), e and wt (ny each), phi ((maxord + 1) *
// ny) and wm (neq * neq + 2 * neq). For the plain variant with neq = 3, ny = 2 and maxord = 5 that
// is 9 + 9 + 16 + 40 = 74. It has to change together with the pointers set up in driver(). The
// long arguments keep neq * neq from overflowing an int.
long requiredReals(const Variant& v, long neq, long ny, long maxord, long ng)
{
    return neq * neq + 3 * neq + (maxord + 3) * ny + 3 * ng + v.base;
}

int driver(const Variant& v, RpdResidual res, int* neqp, int* nyp, double* t, double* y,
           double* yprime, double* tout, int* info, double* rtol, double* atol, double* rset,
           int* iset, int* idid, double* dum, int* ldum, int* idum, int* lidum, double* rpar,
           int* ipar, RpdDaeJacobian jac, RpdCrossing g, int* ngp, int* jcross, int* jroot)
{
    DaeCall c{v.name, v.roots, false, res, nyp, t, y, yprime, tout, info, rtol, atol, idid,
              rpar, ipar, dum - 1, idum - 1, info - 1, rset - 1, iset - 1, {0, 0, 0}, 0.0, 0.0,
              0.0, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr};
    double* D = c.D;
    int* I = c.I;
    int* INFO = c.INFO;
    double* RSET = c.RSET;
    int* callinfo = c.callinfo;
    // Without crossing functions ngp is null, so it may be read for the variant with roots alone.
    const int ng = v.roots ? *ngp : 0;
    const int neq = *neqp;
    const int ny = *nyp;
    OdasslState& state = rpdRecords()->odassl;
    auto lengthsFit = [&](int maxord) {
        const long lenrw = requiredReals(v, neq, ny, maxord, ng);
        if (*ldum < lenrw)
            return c.inputError(4, 0.0, 0.0, static_cast<int>(std::min<long>(lenrw, INT_MAX)),
                              *ldum);
        // The pivots start at element 23 and take neq elements, so the last one is 22 + neq.
        if (*lidum < neq + 22L) return c.inputError(5, 0.0, 0.0, neq + 22, *lidum);
        return 0;
    };
    auto rowRange = [&]() {
        // Together the two tests demand 1 <= IR1 <= IR2 <= neq.
        if (I[I_IR1] < 1 || I[I_IR2] > neq) return c.inputError(16, 0.0, 0.0, I[I_IR1]);
        if (I[I_IR2] < I[I_IR1]) return c.inputError(17, 0.0, 0.0, I[I_IR2]);
        return 0;
    };

    *idid = 0;
    // Refreshed on every call, so the caller may move TSTOP between calls. It is used as a limit
    // below just when INFO(4) is 1.
    D[D_TSTOP] = RSET[1];
    if (!v.roots) state.rowScaling = INFO[12];
    int rowScaling = INFO[12];

    c.startOverWithoutHistory();
    if (INFO[1] == 1) {
        /* The layout was fixed on the first call; counts or arrays changed
         * since must not make the driver reach past the arrays. */
        if (neq < 1 || ny < 1 || neq < ny) return c.inputError(37, 0.0, 0.0, neq, ny);
        if (v.roots && ng < 0) return c.inputError(19, 0.0, 0.0, ng);
        // The order is read back from the caller's array and sets the size of phi, so it is
        // checked again before the lengths are worked out from it.
        if (I[I_MAXORD] < 1 || I[I_MAXORD] > 5) return c.inputError(3, 0.0, 0.0, I[I_MAXORD]);
        if (lengthsFit(I[I_MAXORD]) != 0) return 1;
        if (rowScaling == 1 && rowRange() != 0) return 1;
        // The step limit counts from here, so each continuation call gets its full number of
        // steps.
        I[I_NSTL] = I[I_NST];
    } else if (INFO[1] == -1) {
        return c.inputError(21, *t);
    } else if (INFO[1] != 0) {
        return c.inputError(1);
    } else {
        if (const int refused = c.firstSettings(12)) return refused;
        if (neq < 1 || ny < 1 || neq < ny) return c.inputError(37, 0.0, 0.0, neq, ny);
        if (v.roots && ng < 0) return c.inputError(19, 0.0, 0.0, ng);
        // Settles the order in IDUM that the length check below depends on, so the two must keep
        // this sequence.
        if (const int refused = c.maxOrder()) return refused;
        const int maxord = I[I_MAXORD];
        I[I_MTYPE] = INFO[5] == 1 ? 1 : 2;
        if (INFO[12] == 1 && rowRange() != 0) return 1;
        if (lengthsFit(maxord) != 0) return 1;
        if (const int refused = c.startCounters()) return refused;
    }
    if (!v.roots) {
        const int elements[8] = {v.iphase, v.jcalc, I_NST, I_NRE, I_NJE, I_NETF, I_NCFN, I_MAXORD};
        std::copy(elements, elements + 8, state.element);
    }

    if (v.roots)
        if (const int refused = c.crossingDirections(ng, jcross)) return refused;
    {
        // Zero tolerances are allowed one by one, but at least one of them has to be positive.
        // With INFO(2) = 0 the index stays 0 and the same pair is tested ny times, so single
        // numbers may be passed.
        bool positive = false;
        for (int i = 0; i < ny; ++i) {
            const int j = INFO[2] == 1 ? i : 0;
            if (rtol[j] < 0.0) return c.inputError(6);
        }
        for (int i = 0; i < ny; ++i) {
            const int j = INFO[2] == 1 ? i : 0;
            if (atol[j] < 0.0) return c.inputError(7);
            if (rtol[j] > 0.0 || atol[j] > 0.0) positive = true;
        }
        if (!positive) return c.inputError(8);
    }

    const int maxord = I[I_MAXORD];
    // The vectors follow one another in DUM, and wm takes the rest. For the plain variant with neq
    // = 3, ny = 2 and maxord = 5 delta starts at offset 40, e at 43, wt at 45, phi at 47 and wm at
    // 59, which leaves 15 = 9 + 6 elements up to the required 74.
    double* delta = dum + v.base;
    double* g0 = delta + neq;
    double* g1 = g0 + ng;
    double* gx = g1 + ng;
    double* e = gx + ng;
    double* wt = e + ny;
    double* phi = wt + ny;
    double* wm = phi + static_cast<long>(maxord + 1) * ny;
    // Has to run before psi and kold are taken from c below.
    c.place(delta, wt, phi);
    double* psi = c.psi;
    int* kold = c.kold;
    int* nyv = nyp;
    // These are references into c, so what the step routine writes through their addresses is also
    // what the methods of c see.
    double& tn = c.tn;
    double& h = c.h;
    double& uround = c.uround;
    double& hmin = c.hmin;
    bool done = false;
    bool atRootReturn = false;
    int irt = 0;

    // Job 1 is used at the start, 2 on a continuation call before stepping, and 3 after a step. A
    // nonzero result means failure; whether a root was found comes back in irt. The flag is passed
    // as a copy, so the search cannot alter the caller's INFO.
    auto search = [&](int job, double* at) {
        int info3 = INFO[3];
        return rpdRootSearch(kSlots, &job, callinfo, g, ngp, nyv, at, tout, y, e, phi, psi, kold,
                             g0, g1, gx, jcross, jroot, &irt, &uround, &info3, dum, idum, rpar,
                             ipar);
    };
    // Turns the outcome of a search into the return code, 4 or 14, and moves T to the root time
    // left in DUM. atRootReturn then steers the bookkeeping after the loop.
    auto rootFound = [&]() {
        if (irt != 1 && irt != 14) return false;
        *idid = irt == 14 ? 14 : 4;
        *t = D[D_T0];
        atRootReturn = true;
        return true;
    };
    /* Shortens the next step so that it does not pass TSTOP. */
    auto shortenBeforeTstop = [&](double tstop) {
        // With tn = 0.9, h = 0.2 and tstop = 1 the step would end at 1.1, so h becomes 0.1, less a
        // margin of 4 uround for the plain variant and with none for the other. The factor h makes
        // the test hold for both directions.
        const double tnext = tn + h * (1.0 + v.shorten * uround);
        if ((tnext - tstop) * h > 0.0) {
            h = (1.0 - v.shorten * uround) * (tstop - tn);
            D[D_H] = h;
        }
    };

    if (INFO[1] == 0) {
        tn = *t;
        I[I_STEPPED] = 0;
        double h0 = 0.0;
        if (const int refused = c.firstStep(&h0)) return refused;
        c.startHistory(h0, I_IRFND);
        if (v.roots && ng > 0) {
            // Has to come before any other search, as it sets up the crossing values that later
            // ones compare with.
            if (search(1, t) != 0) return c.failed();
            if (irt != 0) return c.inputError(20);
            // With this flag the search runs once more before the first step, so the call can end
            // with a root at the starting point.
            if (INFO[11] == 1) {
                if (search(3, &tn) != 0) return c.failed();
                done = rootFound();
            }
        }
    } else {
        // The working values live in DUM between calls and are loaded before the search and the
        // checks below use them.
        uround = D[D_UROUND];
        tn = D[D_TN];
        h = D[D_H];
        if (v.roots && ng > 0) {
            // The last step may hold a further root beyond the one returned before. It is looked
            // for ahead of the TOUT checks, which are skipped when one is found.
            if (search(2, &tn) != 0) return c.failed();
            done = rootFound();
        }
        if (!done) {
            c.clipToHmax(&h);
            if (*t == *tout) return c.inputError(18, *t);
            // TOUT may not lie behind T: h = 0.1, T = 1 and TOUT = 0.5 give 0.05 > 0 and are
            // refused.
            if (h * (*t - *tout) > 0.0) return c.inputError(11, *tout, *t);
            const double tstop = D[D_TSTOP];
            if (INFO[4] == 1) {
                if (h * (tn - tstop) > 0.0) return c.inputError(15, tstop, *t);
                if ((tstop - *tout) * h < 0.0) return c.inputError(9, tstop, *tout);
            }
            // The last step already reaches beyond T, so output comes from the history without a
            // new step. With T = 1 and tn = 1.3, TOUT = 1.2 returns at 1.2 with code 3, while TOUT
            // = 1.5 returns at 1.3 with code 1.
            if (INFO[3] == 1 && (tn - *t) * h > 0.0) {
                if ((tn - *tout) * h > 0.0) {
                    c.returnAt(*tout, 3);
                } else {
                    c.returnAt(tn, 1);
                }
                done = true;
            } else if (INFO[3] == 0 && (tn - *tout) * h >= 0.0) {
                c.returnAt(*tout, 3);
                done = true;
            } else if (INFO[4] == 1) {
                if (c.nearTstop(tstop)) {
                    c.returnAt(tstop, 2);
                    done = true;
                } else {
                    shortenBeforeTstop(tstop);
                }
            }
        }
    }

    if (!done) {
        // Becomes 1 after an accepted step, so the first pass of the loop is not taken for one
        // that follows a step of this call.
        I[I_STEPPED] = 0;
        for (;;) {
            if (I[I_NST] - I[I_NSTL] >= v.maxSteps) {
                *idid = -1;
                return c.errorReturn();
            }
            if (const int event = c.eventAfterStep()) {
                if (event < 0) return c.failed();
                break;
            }
            // The weights are renewed before the accuracy test, whose norm divides by them.
            if (c.weightsFailed()) return c.errorReturn();
            if (c.accuracyFailed(100.0 * uround * rpdaz6_(nyv, phi, wt, rpar, ipar),
                                 INFO[2] == 1 ? ny : 1))
                return c.errorReturn();
            // The smallest step is four rounding units of the larger time: uround = 1e-16, tn = 2
            // and TOUT = 10 give 4e-15.
            hmin = 4.0 * uround * std::fmax(std::fabs(tn), std::fabs(*tout));
            int stepFailed;
            if (v.roots) {
                stepFailed = rpdad2_(&tn, y, yprime, neqp, nyp, callinfo, res, jac, &h, wt,
                                     &INFO[1], idid, rpar, ipar, phi, delta, e, wm, idum,
                                     &D[D_ALPHA], &D[D_BETA], &D[D_GAMMA], psi, &D[D_SIGMA],
                                     &D[D_CJ], &D[D_CJOLD], &D[D_HOLD], &D[D_S], &hmin, &uround,
                                     &I[v.iphase], &I[v.jcalc], &I[I_K], kold, &I[I_NS], nullptr,
                                     &rowScaling);
            } else {
                stepFailed = rpdac2_(&tn, y, yprime, neqp, nyp, callinfo, res, jac, &h, wt,
                                     &INFO[1], idid, rpar, ipar, phi, delta, e, wm, idum,
                                     &D[D_ALPHA], &D[D_BETA], &D[D_GAMMA], psi, &D[D_SIGMA],
                                     &D[D_CJ], &D[D_CJOLD], &D[D_HOLD], &D[D_S], &hmin, &uround,
                                     &I[v.iphase], &I[v.jcalc], &I[I_K], kold, &I[I_NS]);
            }
            // A nonzero result means that a callback gave up, while a negative IDID reports a step
            // that failed numerically. The two leave by different returns.
            if (stepFailed != 0) return c.failed();
            if (*idid < 0) return c.errorReturn();
            c.clipToHmax(&h);
            I[I_STEPPED] = 1;
            if (v.roots && ng > 0) {
                // Searched before the TOUT test, so a root inside the step is returned first even
                // when the step also passed TOUT.
                if (search(3, &tn) != 0) return c.failed();
                if (rootFound()) break;
            }
            // Tested before TSTOP, so when both coincide the call returns code 3 and not 2.
            if ((tn - *tout) * h >= 0.0) {
                c.returnAt(*tout, 3);
                break;
            }
            const double tstop = D[D_TSTOP];
            if (INFO[4] == 1 && c.nearTstop(tstop)) {
                c.returnAt(tstop, 2);
                break;
            }
            if (INFO[3] == 1) {
                *t = tn;
                *idid = 1;
                break;
            }
            if (INFO[4] == 1) shortenBeforeTstop(tstop);
        }
    }

    // After a root return no step event is asked for, hence the negated flag.
    if (c.keepAndAskEvent(!atRootReturn) != 0) return c.failed();
    if (v.roots) {
        // Written last, when T has its final value. The next call's search with job 2 finds here
        // where this call ended and whether it was at a root.
        D[D_TLAST] = *t;
        I[I_IRFND] = atRootReturn ? 1 : 0;
    }
    c.statistics();
    return 0;
}

}  // namespace

extern "C" int rpdac1_(RpdResidual res, int* neq, int* ny, double* t, double* y,
                       double* yprime, double* tout, int* info, double* rtol, double* atol,
                       double* rset, int* iset, int* idid, double* dum, int* ldum, int* idum,
                       int* lidum, double* rpar, int* ipar, RpdDaeJacobian jac)
{
    // The null crossing arguments are never followed, since the plain variant skips each use of
    // them.
    return driver(kPlain, res, neq, ny, t, y, yprime, tout, info, rtol, atol, rset, iset, idid,
                  dum, ldum, idum, lidum, rpar, ipar, jac, nullptr, nullptr, nullptr, nullptr);
}

extern "C" int rpdad1_(RpdResidual res, int* neq, int* ny, double* t, double* y,
                       double* yprime, double* tout, int* info, double* rtol, double* atol,
                       double* rset, int* iset, int* idid, double* dum, int* ldum, int* idum,
                       int* lidum, double* rpar, int* ipar, RpdDaeJacobian jac, RpdCrossing g,
                       int* ng, int* jcross, int* jroot)
{
    return driver(kRoots, res, neq, ny, t, y, yprime, tout, info, rtol, atol, rset, iset, idid,
                  dum, ldum, idum, lidum, rpar, ipar, jac, g, ng, jcross, jroot);
}
