/* dassl_driver: the two drivers of integration method 8, rpdaa1_ without and
 * rpdab1_ with crossing functions. One implementation serves both; they differ
 * in the work-array layout (40 or 50 fixed elements, the crossing vectors),
 * in the root searches, in where the previous-output record is taken and in
 * the snap of a step end onto TSTOP, which only rpdaa1_ makes. The same
 * implementation is the driver of the inline method 15, d_rpdaa1__ (see
 * kInline). Everything a driver keeps between calls is in DUM, IDUM and
 * INFO(1). */
#include <algorithm>
#include <cmath>

#include "dassl.h"
#include "idassl.h"

namespace {

using namespace dae_slots;
/* Elements of IDUM (1-based) of this layout's own. */
enum { I_ML = 1, I_MU, I_MTYPE = 4, I_JCALC, I_IPHASE, I_LENPD = 16, I_LENPD_ROOTS = 17,
       // The first 20 elements of IDUM are fixed and NEQ more follow, hence the length of 20 + NEQ
       // that the driver asks for.
       I_IRFND = 18, I_PIVOTS = 21 };

// Counted per call, from I_NSTL. Reaching it gives IDID = -1, and a continuation call starts a new
// count.
constexpr int kMaxSteps = 500;

struct Variant {
    const char* name;
    bool roots;
    // DELTA starts right behind it, so with 40 fixed elements the first element of DELTA is
    // DUM(41).
    int base; /* fixed part of DUM */
    /* IDASSL: the inline exchange vector in DUM in front of E, the inline
     * corrector, step events from the model's pending flag, neither the
     * previous-output record nor the snap onto TSTOP */
    bool inlineForm;
};

constexpr Variant kPlain = {"RPDAA1", false, 40, false};
constexpr Variant kRoots = {"RPDAB1", true, 50, false};
constexpr Variant kInline = {"RPDAA1", false, 40, true};

// Checks the input, starts or resumes the integration, steps until an output point, root, event or
// error, then keeps TN and H for the next call. A return of 0 does not mean success: step errors
// also return 0 and show only in IDID and INFO(1).
int driver(const Variant& v, RpdResidual res, int* neq, double* t, double* y, double* yprime,
           double* tout, int* info, double* rtol, double* atol, double* rset, int* iset,
           int* idid, double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar,
           RpdDaeJacobian jac, RpdCrossing g, int* ngp, int* jcross, int* jroot,
           RpdInlineResidual resi = nullptr)
{
    // The initializers are positional and must follow the member order of DaeCall. The arrays are
    // passed one element early so that D, I, INFO, RSET and ISET are indexed from 1.
    DaeCall c{v.name, v.roots, v.inlineForm, res, neq, t, y, yprime, tout, info, rtol, atol,
              idid, rpar, ipar, dum - 1, idum - 1, info - 1, rset - 1, iset - 1, {0, 0, 0},
              0.0, 0.0, 0.0, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr};
    double* D = c.D;
    int* I = c.I;
    int* INFO = c.INFO;
    double* RSET = c.RSET;
    int* callinfo = c.callinfo;
    // The variants without roots pass a null ngp, so it may be read only here under v.roots.
    const int ng = v.roots ? *ngp : 0;
    // Length of the exchange vector between DELTA and E: 16 elements for NEQ = 3, none outside the
    // inline form.
    const long lvinl = v.inlineForm ? 5L * *neq + 1 : 0;

    *idid = 0;
    double hused = 1.0;
    bool firstAccepted = true;
    // Taken from RSET(1) on every call, not just the first, so the caller can move TSTOP between
    // calls.
    D[D_TSTOP] = RSET[1];

    // Must come before INFO(1) is looked at, because it can turn a continuation into a first call.
    c.startOverWithoutHistory();
    if (INFO[1] == 1) {
        I[I_NSTL] = I[I_NST];
        /* The layout was fixed on the first call; a caller that changed NEQ,
         * NG or the arrays since must not make the driver reach past them. */
        const bool banded = I[I_MTYPE] == 4 || I[I_MTYPE] == 5;
        // The larger of the stored matrix length and the one the present NEQ needs. A band with ML
        // = MU = 1 and NEQ = 10 needs 4 * 10 = 40 elements, a full matrix 100.
        const long lenpd = std::max<long>(
            I[v.roots ? I_LENPD_ROOTS : I_LENPD],
            banded ? static_cast<long>(2 * I[I_ML] + I[I_MU] + 1) * *neq
                   : static_cast<long>(*neq) * *neq);
        // The std::max keeps the divisor at 1 or more even if ML and MU in IDUM were overwritten
        // since the first call.
        const long extra =
            I[I_MTYPE] == 5 ? 2L * (*neq / std::max(1, I[I_ML] + I[I_MU] + 1) + 1) : 0;
        // MAXORD + 4 vectors of length NEQ are DELTA, E, WT and the MAXORD + 1 columns of PHI; the
        // factor 3 stands for the crossing vectors g0, g1 and gx.
        const long lenrw = lenpd + extra + static_cast<long>(I[I_MAXORD] + 4) * *neq + v.base +
                           3L * std::max(ng, 0) + lvinl;
        if (lenpd < 0 || I[I_MAXORD] < 1 || I[I_MAXORD] > 5 || lenrw > *ldum)
            return c.inputError(4, 0.0, 0.0, static_cast<int>(std::min(lenrw, 2147483647L)),
                                *ldum);
        if (20L + *neq > *lidum) return c.inputError(5, 0.0, 0.0, 20 + *neq, *lidum);
        // The inline form reads a second element of NEQ, handed on to d_rpdaz5__, which must lie
        // between 0 and NEQ.
        if (v.inlineForm && (neq[1] < 0 || neq[1] > *neq))
            return c.inputError(2, 0.0, 0.0, neq[1]);
    } else if (INFO[1] == -1) {
        // An earlier call ended in errorReturn or failed, which leave -1 here. The caller has to
        // reset INFO(1) before going on.
        return c.inputError(21);
    } else if (INFO[1] != 0) {
        return c.inputError(1);
    } else {
        // Must run first: it copies ML, MU, MAXORD, HMAX and H into the work arrays, where the
        // checks below read them.
        if (const int refused = c.firstSettings(11)) return refused;
        /* IDASSL has no coefficient for the banded matrix or the initial
         * derivative in its reciprocal form; the kernel sets neither. */
        if (v.inlineForm && ((INFO[20] != 0 && INFO[20] != 1) || INFO[6] == 1 || INFO[11] == 1))
            return c.inputError(1);
        if (*neq <= 0) return c.inputError(2, 0.0, 0.0, *neq);
        if (v.inlineForm && (neq[1] < 0 || neq[1] > *neq))
            return c.inputError(2, 0.0, 0.0, neq[1]);
        if (v.roots && ng < 0) return c.inputError(19, 0.0, 0.0, ng);
        if (const int refused = c.maxOrder()) return refused;
        const int maxord = I[I_MAXORD];
        long lenpd;
        long extra = 0;
        if (INFO[6] == 0) {
            lenpd = static_cast<long>(*neq) * *neq;
            // MTYPE 1 and 4 mean that JAC supplies the matrix, 2 and 5 that it is formed by
            // differences, as in DASSL. The choice is kept in IDUM for continuation calls.
            I[I_MTYPE] = INFO[5] == 0 ? 2 : 1;
        } else {
            if (I[I_ML] < 0 || I[I_ML] >= *neq) return c.inputError(16, 0.0, 0.0, I[I_ML]);
            if (I[I_MU] < 0 || I[I_MU] >= *neq) return c.inputError(17, 0.0, 0.0, I[I_MU]);
            // Beyond the ML + MU + 1 diagonals of the band, ML more rows leave room for the
            // fill-in of the pivoted factorization.
            lenpd = static_cast<long>(2 * I[I_ML] + I[I_MU] + 1) * *neq;
            if (INFO[5] == 0) {
                I[I_MTYPE] = 5;
                // Room behind the matrix for two saved vectors with one element per group of
                // columns. NEQ = 10 with ML = MU = 1 gives 2 * (10 / 3 + 1) = 8.
                extra = 2L * (*neq / (I[I_ML] + I[I_MU] + 1) + 1);
            } else {
                I[I_MTYPE] = 4;
            }
        }
        // For NEQ = 3, a full matrix and MAXORD = 5, rpdaa1_ needs 9 + 27 + 40 = 76 elements;
        // rpdab1_ with two crossing functions needs 9 + 27 + 50 + 6 = 92.
        const long lenrw = lenpd + extra + static_cast<long>(maxord + 4) * *neq + v.base +
                           3L * ng + lvinl;
        const long leniw = 20L + *neq;
        // Has to precede the casts to int below, which could not hold a larger length.
        if (lenrw > 2147483647L || lenpd > 2147483647L)
            return c.inputError(4, 0.0, 0.0, 2147483647, *ldum);
        I[v.roots ? I_LENPD_ROOTS : I_LENPD] = static_cast<int>(lenpd);
        if (*ldum < lenrw) return c.inputError(4, 0.0, 0.0, static_cast<int>(lenrw), *ldum);
        if (*lidum < leniw) return c.inputError(5, 0.0, 0.0, static_cast<int>(leniw), *lidum);
        if (const int refused = c.startCounters()) return refused;
    }

    // Checked on each call, since the caller may change the directions between calls.
    if (v.roots)
        if (const int refused = c.crossingDirections(ng, jcross)) return refused;

    {
        // With INFO(2) = 0 the tolerances are scalars and only their first elements may be
        // touched. Zeros are accepted as long as one tolerance is positive.
        const int count = INFO[2] == 0 ? 1 : *neq;
        bool positive = false;
        for (int i = 0; i < count; ++i) {
            if (rtol[i] < 0.0) return c.inputError(6);
            if (atol[i] < 0.0) return c.inputError(7);
            if (rtol[i] > 0.0 || atol[i] > 0.0) positive = true;
        }
        if (!positive) return c.inputError(8);
    }

    const int n = *neq;
    const int maxord = I[I_MAXORD];
    const int lenpd = I[v.roots ? I_LENPD_ROOTS : I_LENPD];
    // From here DUM is carved up in the order DELTA, crossing or exchange vectors, E, WT, PHI, WM.
    // The order and lengths must agree with lenrw above and stay the same between calls, as PHI
    // carries the history.
    double* delta = dum + v.base;
    double* g0 = delta + n;
    double* g1 = g0 + ng;
    double* gx = g1 + ng;
    double* vinl = delta + n;
    int lvinlArg = static_cast<int>(lvinl);
    double* e = v.roots ? gx + ng : delta + n + lvinl;
    double* wt = e + n;
    double* phi = wt + n;
    double* wm = phi + static_cast<long>(maxord + 1) * n;
    // Index, counted from 1, of the first element of WM behind the matrix.
    int ntemp = 1 + lenpd;
    // Until this call the pointers for delta, wt, phi, psi and kold in c are null, so members that
    // use them may only run after it.
    c.place(delta, wt, phi);
    double* psi = c.psi;
    int* kold = c.kold;
    // References, so that what the step and search routines write is seen at once by returnAt,
    // errorReturn and the other members of c.
    double& tn = c.tn;
    double& h = c.h;
    double& uround = c.uround;
    double& hmin = c.hmin;
    bool done = false;
    int irt = 0;

    auto search = [&](int job) {
        // Job 1 looks at the start point, 2 resumes on a continuation call and 3 follows a step.
        // The outcome is left in irt; INFO(3) goes in as a copy, so the caller's flag cannot be
        // changed.
        int info3 = INFO[3];
        return rpdab2_(&job, callinfo, g, ngp, neq, &tn, tout, y, delta, phi, psi, kold, g0, g1,
                       gx, jcross, jroot, &irt, &uround, &info3, dum, idum, rpar, ipar);
    };
    /* After a search that found a root: return at it. */
    auto atRoot = [&]() {
        // T becomes the root's place D_T0 while TN stays at the end of the step. IDID 4 and 14 lie
        // outside 1 to 3, so keepAndAskEvent asks for no event here.
        I[I_IRFND] = 1;
        *idid = irt == 14 ? 14 : 4;
        *t = D[D_T0];
    };

    if (INFO[1] == 0) {
        tn = *t;
        *idid = 1;
        I[I_STEPPED] = 0;
        double h0 = 0.0;
        if (const int refused = c.firstStep(&h0)) return refused;
        // The initial derivative has to be found before startHistory, which builds the second
        // column of PHI from YPRIME and h0.
        if (INFO[11] == 1) {
            if (rpdaz3_(&tn, y, yprime, neq, callinfo, res, jac, &h0, wt, idid, rpar, ipar, phi,
                        delta, e, wm, idum, &hmin, &uround, &INFO[10], &ntemp) != 0)
                return c.failed();
            if (*idid < 0) {
                // errorReturn stores h in DUM, so the step size reached by the initialization is
                // handed over first.
                h = h0;
                return c.errorReturn();
            }
        }
        c.startHistory(h0, I_IRFND);
        if (v.roots && ng != 0) {
            if (search(1) != 0) return c.failed();
            // Any nonzero result at the start point is refused as input error 20 instead of being
            // returned as a root.
            if (irt != 0) return c.inputError(20);
            if (INFO[11] == 1) {
                if (search(3) != 0) return c.failed();
                if (irt == 1) {
                    atRoot();
                    done = true;
                }
            }
        }
    } else {
        // Resume from the end of the last step, which may lie beyond the T that the caller was
        // given.
        uround = D[D_UROUND];
        tn = D[D_TN];
        h = D[D_H];
        if (v.roots && ng != 0) {
            // Searched before the output tests, so that a root still left in the last step is
            // reported ahead of TOUT.
            if (search(2) != 0) return c.failed();
            if (irt == 1 || irt == 14) {
                atRoot();
                done = true;
            }
        }
        if (!done) {
            c.clipToHmax(&h);
            /* Where the last step already passed TOUT (or, in one-step mode, T):
             * the return from the history. */
            auto returnWithinStep = [&]() {
                // Multiplying by h makes the test hold in both directions: with h = -0.1, TN = 1
                // and TOUT = 2 the product is 0.1, so TOUT has been passed.
                if (INFO[3] == 0) {
                    if ((tn - *tout) * h >= 0.0) {
                        c.returnAt(*tout, 3);
                        done = true;
                    }
                } else if ((tn - *t) * h > 0.0) {
                    // One-step mode: TN is already ahead of the T returned last, so no new step is
                    // needed. The return is at TOUT if it lies inside that step, otherwise at TN.
                    if ((tn - *tout) * h > 0.0) {
                        c.returnAt(*tout, 3);
                    } else {
                        c.returnAt(tn, 1);
                    }
                    done = true;
                }
            };
            if (*t == *tout) return c.inputError(18, *t);
            // TOUT may not lie behind T as seen in the direction of integration.
            if ((*t - *tout) * h > 0.0) return c.inputError(11, *tout, *t);
            if (INFO[4] == 0) {
                returnWithinStep();
            } else {
                const double tstop = D[D_TSTOP];
                if ((tn - tstop) * h > 0.0) return c.inputError(15, tstop, *t);
                if ((tstop - *tout) * h < 0.0) return c.inputError(9, tstop, *tout);
                returnWithinStep();
                if (!done) {
                    // The remaining distance is only rounding, too short for a step, so TSTOP is
                    // reached by interpolation.
                    if (c.nearTstop(tstop)) {
                        c.returnAt(tstop, 2);
                        done = true;
                    } else if ((tn + h - tstop) * h > 0.0) {
                        // Shorten the step to end on TSTOP: TN = 0.9, h = 0.3 and TSTOP = 1 give h
                        // = 0.1.
                        h = tstop - tn;
                        D[D_H] = h;
                    }
                }
            }
        }
    }

    if (!done) {
        // The previous call has already dealt with events at its own return, so the first turn of
        // the loop must not ask again.
        I[I_STEPPED] = 0;
        for (;;) {
            if (I[I_NST] - I[I_NSTL] >= kMaxSteps) {
                *idid = -1;
                return c.errorReturn();
            }
            // Asks about the step of the previous turn. A positive result has already set T and
            // IDID = 5, so leaving the loop is enough.
            if (const int event = c.eventAfterStep()) {
                if (event < 0) return c.failed();
                break;
            }
            // Taken before the weight and accuracy checks here, so it is stored even if one of
            // them ends the call; rpdaa1_ stores it after them.
            if (v.roots) rpdStorePrevOutput(tn);
            if (c.weightsFailed()) return c.errorReturn();
            // A value above 1 means the tolerances ask for more than the arithmetic can give. A
            // weighted norm of 1e15 with uround = 2.2e-16 gives 22, and the tolerances are raised
            // by that factor.
            if (c.accuracyFailed(rpdaz6_(neq, phi, wt, rpar, ipar) * 100.0 * uround,
                                 INFO[2] == 0 ? 1 : n))
                return c.errorReturn();
            // Renewed for each step because the rounding level grows with TN.
            hmin = 4.0 * uround * std::fmax(std::fabs(tn), std::fabs(*tout));
            if (!v.roots && !v.inlineForm) rpdStorePrevOutput(tn);

            int stepFailed;
            if (v.inlineForm) {
                int inlineFlag = INFO[20] != 0 ? 1 : 0;
                stepFailed = d_rpdaz5__(
                    &tn, y, yprime, neq, &neq[1], &inlineFlag, vinl, &lvinlArg, callinfo, res,
                    resi, jac, &h, &hused, wt, &INFO[1], idid, rpar, ipar, phi, delta, e, wm,
                    idum, &D[D_ALPHA], &D[D_BETA], &D[D_GAMMA], psi, &D[D_SIGMA], &D[D_CJ],
                    &D[D_CJOLD], &D[D_HOLD], &D[D_S], &hmin, &uround, &I[I_IPHASE],
                    &I[I_JCALC], &I[I_K], kold, &I[I_NS], &INFO[10], &ntemp);
            } else {
                // INFO(1) goes in by address, like JSTART in DASSL; the driver itself never sets
                // it to 1.
                stepFailed = rpdaz5_(&tn, y, yprime, neq, callinfo, res, jac, &h, &hused, wt,
                                     &INFO[1], idid, rpar, ipar, phi, delta, e, wm, idum,
                                     &D[D_ALPHA], &D[D_BETA], &D[D_GAMMA], psi, &D[D_SIGMA],
                                     &D[D_CJ], &D[D_CJOLD], &D[D_HOLD], &D[D_S], &hmin, &uround,
                                     &I[I_IPHASE], &I[I_JCALC], &I[I_K], kold, &I[I_NS],
                                     &INFO[10], &ntemp);
            }
            // A nonzero result is a failed callback, whereas a negative IDID is a failure of the
            // integration that still returns statistics.
            if (stepFailed != 0) return c.failed();
            if (*idid < 0) return c.errorReturn();
            /* A step that ended within rounding past TSTOP ends on it. */
            if (!v.roots && !v.inlineForm && INFO[4] == 1 && hused * (tn - D[D_TSTOP]) > 0.0 &&
                std::fabs(tn - D[D_TSTOP]) < hmin)
                tn = D[D_TSTOP];
            // RSET(9) and RSET(10) cover the steps of this call alone. A call answered from the
            // history leaves them as they were.
            if (firstAccepted) {
                RSET[9] = hused;
                RSET[10] = hused;
                firstAccepted = false;
            } else {
                RSET[9] = std::fmin(RSET[9], hused);
                RSET[10] = std::fmax(RSET[10], hused);
            }
            c.clipToHmax(&h);
            // Read by eventAfterStep only if the loop goes round again; a step that leads to a
            // return is asked about in keepAndAskEvent.
            I[I_STEPPED] = 1;
            if (v.roots && ng != 0) {
                // Comes before the output tests, so a root inside the step wins over a TOUT in the
                // same step.
                if (search(3) != 0) return c.failed();
                if (irt == 1 || irt == 14) {
                    atRoot();
                    break;
                }
            }

            if (INFO[4] == 0) {
                if (INFO[3] == 0) {
                    // Interval mode goes on stepping until TN reaches or passes TOUT, then
                    // interpolates back to it.
                    if ((tn - *tout) * h < 0.0) continue;
                    c.returnAt(*tout, 3);
                } else if ((tn - *tout) * h >= 0.0) {
                    c.returnAt(*tout, 3);
                } else {
                    *t = tn;
                    *idid = 1;
                }
                break;
            }
            const double tstop = D[D_TSTOP];
            // TOUT is tested before TSTOP, so if both are reached the return carries IDID = 3, not
            // 2.
            if ((tn - *tout) * h >= 0.0) {
                c.returnAt(*tout, 3);
                break;
            }
            if (c.nearTstop(tstop)) {
                c.returnAt(tstop, 2);
                break;
            }
            if (INFO[3] == 1) {
                *t = tn;
                *idid = 1;
                break;
            }
            // Going on: the next step must not reach beyond TSTOP, since the equations may not be
            // evaluated there.
            if ((tn + h - tstop) * h > 0.0) h = tstop - tn;
        }
    }

    // Runs for returns at a root or event too, because TN and H must be in DUM for the next call.
    // It can still change IDID to 5.
    if (c.keepAndAskEvent(true) != 0) return c.failed();
    if (v.roots) D[D_TLAST] = *t;
    c.statistics();
    return 0;
}

}  // namespace

// Must be called again on every call, because c is new each time. PSI and KOLD point into DUM and
// IDUM, so their values survive.
void DaeCall::place(double* delta_, double* wt_, double* phi_)
{
    delta = delta_;
    wt = wt_;
    phi = phi_;
    psi = &D[D_PSI];
    kold = &I[I_KOLD];
}

int DaeCall::inputError(int number, double r1, double r2, int i1, int i2)
{
    return rpdInputError(name, info, number, r1, r2, i1, i2);
}

// INFO(1) = 1 with a step count of 0 means that no step was ever completed, for example after a
// return with a root found at the start. There is no history to continue, so the call becomes a
// first call.
void DaeCall::startOverWithoutHistory()
{
    if (INFO[1] == 1 && I[I_NST] == 0) INFO[1] = 0;
}

// Marks the run as broken, so the next call is refused until the caller resets INFO(1). TN, H and
// the statistics are not stored.
int DaeCall::failed()
{
    info[0] = -1;
    return rpdCallbackFailed(name);
}

void DaeCall::statistics() { rpdDaeStatistics(I, D, roots, h, tn, ISET, RSET); }

// For failures reported in IDID: T moves to the last point reached and the state is kept. The
// result is 0, so the caller must look at IDID.
int DaeCall::errorReturn()
{
    info[0] = -1;
    *t = tn;
    D[D_TN] = tn;
    D[D_H] = h;
    statistics();
    return 0;
}

// callinfo[2] goes in as 1 and the callee leaves it at 1 if an event is pending. The residual is
// evaluated at the present Y and YPRIME, so they must belong to tt; DELTA is overwritten.
int DaeCall::stepEvent(double tt, bool* pending)
{
    callinfo[2] = 1;
    int ires = 0;
    if (inlineForm) {
        /* the residual refuses inline models: ask the model's flag */
        int (*check)(int*) = rpdKernelHooks()->checkStepEvent;
        if (check)
            check(callinfo);
        else
            callinfo[2] = 0;
    } else if (res(callinfo, &tt, y, yprime, delta, &ires, rpar, ipar) != 0) {
        return 1;
    }
    *pending = callinfo[2] == 1;
    // Cleared so that later callbacks sharing callinfo are not taken for event queries.
    if (!*pending) callinfo[1] = callinfo[2] = 0;
    return 0;
}

// Gives 0 to go on, 1 for an event at TN and -1 for a failed callback. Clearing I_STEPPED makes it
// ask at most once per step.
int DaeCall::eventAfterStep()
{
    if (I[I_STEPPED] != 1) return 0;
    if (INFO[18] != 1) {
        callinfo[1] = callinfo[2] = 0;
        return 0;
    }
    I[I_STEPPED] = 0;
    bool pending = false;
    if (stepEvent(tn, &pending) != 0) return -1;
    if (!pending) return 0;
    *idid = 5;
    *t = tn;
    return 1;
}

// Overwrites Y and YPRIME from PHI; integration continues from PHI, so the output point does not
// disturb it.
void DaeCall::interpolate(double tt) { rpdaz4_(&tn, &tt, y, yprime, ny, kold, phi, psi); }

// Only T moves to tt. TN stays at the step end, so a later call can serve further output points
// from the same step.
void DaeCall::returnAt(double tt, int code)
{
    interpolate(tt);
    *t = tt;
    *idid = code;
}

// Copied on a first call only, so later changes to these ISET and RSET elements have no effect.
// lastFlag is the last INFO flag that must be 0 or 1; INFO(18) is checked separately.
int DaeCall::firstSettings(int lastFlag)
{
    I[1] = ISET[1];
    I[2] = ISET[2];
    I[I_MAXORD] = ISET[3];
    D[D_HMAX] = RSET[2];
    D[D_H] = RSET[3];
    for (int i = 2; i <= lastFlag; ++i)
        if (INFO[i] != 0 && INFO[i] != 1) return inputError(1);
    if (INFO[18] != 0 && INFO[18] != 1) return inputError(1);
    return 0;
}

int DaeCall::maxOrder()
{
    int maxord = 5;
    if (INFO[9] != 0) {
        maxord = I[I_MAXORD];
        if (maxord < 1 || maxord > 5) return inputError(3, 0.0, 0.0, maxord);
    }
    I[I_MAXORD] = maxord;
    return 0;
}

// Resetting I_NST and I_NSTL together starts the step budget at zero. A positive HMAX is ensured
// here because clipToHmax divides by it.
int DaeCall::startCounters()
{
    if (*tout == *t) return inputError(18, *t);
    if (INFO[7] == 1 && D[D_HMAX] <= 0.0) return inputError(10, D[D_HMAX]);
    I[I_NSTL] = 0;
    I[I_NST] = 0;
    I[I_NRE] = 0;
    I[I_NJE] = 0;
    if (roots) I[I_NGE] = 0;
    *idid = 1;
    return 0;
}

int DaeCall::crossingDirections(int ng, const int* jcross)
{
    // The error reports the position counted from 1, so a bad jcross[0] is reported as 1.
    for (int i = 0; i < ng; ++i)
        if (jcross[i] < -1 || jcross[i] > 1)
            return inputError(23, static_cast<double>(jcross[i]), 0.0, i + 1);
    return 0;
}

// For TN = 1, h = 0.1 and uround = 2.2e-16 the distance allowed is about 2.4e-14.
bool DaeCall::nearTstop(double tstop) const
{
    return std::fabs(tn - tstop) <= 100.0 * uround * (std::fabs(tn) + std::fabs(h));
}

void DaeCall::clipToHmax(double* step) const
{
    if (INFO[7] != 1) return;
    // Dividing by the ratio keeps the sign: a step of -3 with HMAX = 2 has the ratio 1.5 and
    // becomes -2.
    const double rh = std::fabs(*step) / D[D_HMAX];
    if (rh > 1.0) *step /= rh;
}

int DaeCall::firstStep(double* h0)
{
    rpdaz2_(ny, &INFO[2], rtol, atol, y, wt, rpar, ipar);
    for (int i = 0; i < *ny; ++i)
        if (wt[i] <= 0.0) return inputError(13);
    // Kept in DUM because continuation calls read it from there.
    uround = rpcbma_[1];
    D[D_UROUND] = uround;
    hmin = 4.0 * uround * std::fmax(std::fabs(*t), std::fabs(*tout));
    const double tdist = std::fabs(*tout - *t);
    if (tdist < hmin) return inputError(14, *tout, *t);
    if (INFO[8] == 0) {
        *h0 = 0.001 * tdist;
        // Start with a thousandth of the distance, less if the solution moves fast. A distance of
        // 10 gives 0.01; a norm of 200 exceeds 0.5 / 0.01 = 50, so the step drops to 0.5 / 200 =
        // 0.0025.
        const double ypnorm = rpdaz6_(ny, yprime, wt, rpar, ipar);
        if (ypnorm > 0.5 / *h0) *h0 = 0.5 / ypnorm;
        *h0 = rpdSign(*h0, *tout - *t);
    } else {
        *h0 = D[D_H];
        if ((*tout - *t) * *h0 < 0.0) return inputError(11, *tout, *t);
        if (*h0 == 0.0) return inputError(12);
    }
    // The HMAX limit comes first; the cut to TSTOP can then only shorten the step further.
    clipToHmax(h0);
    if (INFO[4] == 1) {
        const double tstop = D[D_TSTOP];
        if ((tstop - *t) * *h0 < 0.0) return inputError(15, tstop, *t);
        if ((*t + *h0 - tstop) * *h0 > 0.0) *h0 = tstop - *t;
        if ((tstop - *tout) * *h0 < 0.0) return inputError(9, tstop, *tout);
    }
    return 0;
}

// Column 1 of PHI is Y and column 2 is h * YPRIME, so h0 must be final by now. With roots, PSI and
// the order are set as well, since a search may interpolate before the first step.
void DaeCall::startHistory(double h0, int irfnd)
{
    h = h0;
    D[D_H] = h;
    const int n = *ny;
    double* phi2 = phi + n;
    for (int i = 0; i < n; ++i) {
        phi[i] = y[i];
        phi2[i] = h * yprime[i];
    }
    if (!roots) return;
    D[D_T0] = *t;
    I[irfnd] = 0;
    psi[0] = h;
    psi[1] = 2.0 * h;
    *kold = 1;
}

bool DaeCall::weightsFailed()
{
    // Uses the first column of PHI, the solution at TN, and not Y, which may hold an interpolated
    // output point.
    rpdaz2_(ny, &INFO[2], rtol, atol, phi, wt, rpar, ipar);
    for (int i = 0; i < *ny; ++i)
        if (wt[i] <= 0.0) {
            *idid = -3;
            return true;
        }
    return false;
}

// Raises the caller's own tolerances in place, so a call repeated after IDID = -2 starts with ones
// that can be met. count is 1 for scalar tolerances.
bool DaeCall::accuracyFailed(double r, int count)
{
    if (!(r > 1.0)) return false;
    for (int i = 0; i < count; ++i) {
        rtol[i] *= r;
        atol[i] *= r;
    }
    *idid = -2;
    return true;
}

int DaeCall::keepAndAskEvent(bool ask)
{
    D[D_TN] = tn;
    D[D_H] = h;
    // Only ordinary returns, IDID 1 to 3, are asked about. An event found by eventAfterStep
    // already has IDID 5 and is not asked about twice.
    if (!ask || *idid < 1 || *idid > 3) return 0;
    if (INFO[18] != 1) {
        callinfo[1] = callinfo[2] = 0;
        return 0;
    }
    bool pending = false;
    if (stepEvent(*t, &pending) != 0) return 1;
    if (pending) *idid = 5;
    return 0;
}

/* The run statistics of the residual-form drivers into ISET and RSET; all
 * arrays 1-based, in the DASSL layout the overdetermined driver shares for
 * these words. */
void rpdDaeStatistics(const int* I, const double* D, bool roots, double h, double tn, int* ISET,
                      double* RSET)
{
    ISET[5] = I[I_KOLD];
    ISET[6] = I[I_K];
    ISET[7] = I[I_NRE];
    ISET[9] = I[I_NJE];
    ISET[11] = I[I_NST];
    ISET[13] = I[I_NETF];
    ISET[14] = I[I_NCFN];
    // Without crossing functions ISET(8) is left as the caller had it.
    if (roots) ISET[8] = I[I_NGE];
    // RSET(4) is the last step size and RSET(5) the one to try next. RSET(7) is TN, which can lie
    // beyond the returned T.
    RSET[4] = D[D_HOLD];
    RSET[5] = h;
    RSET[7] = tn;
}

// The null crossing arguments are never followed, as the driver reads them only when roots is set.
extern "C" int rpdaa1_(RpdResidual res, int* neq, double* t, double* y, double* yprime,
                       double* tout, int* info, double* rtol, double* atol, double* rset,
                       int* iset, int* idid, double* dum, int* ldum, int* idum, int* lidum,
                       double* rpar, int* ipar, RpdDaeJacobian jac)
{
    return driver(kPlain, res, neq, t, y, yprime, tout, info, rtol, atol, rset, iset, idid, dum,
                  ldum, idum, lidum, rpar, ipar, jac, nullptr, nullptr, nullptr, nullptr);
}

extern "C" int rpdab1_(RpdResidual res, int* neq, double* t, double* y, double* yprime,
                       double* tout, int* info, double* rtol, double* atol, double* rset,
                       int* iset, int* idid, double* dum, int* ldum, int* idum, int* lidum,
                       double* rpar, int* ipar, RpdDaeJacobian jac, RpdCrossing g, int* ng,
                       int* jcross, int* jroot)
{
    return driver(kRoots, res, neq, t, y, yprime, tout, info, rtol, atol, rset, iset, idid, dum,
                  ldum, idum, lidum, rpar, ipar, jac, g, ng, jcross, jroot);
}

// NEQ must have two elements here. resi stands second in this interface but is the last argument
// of the driver.
extern "C" int d_rpdaa1__(RpdResidual res, RpdInlineResidual resi, int* neq, double* t,
                          double* y, double* yprime, double* tout, int* info, double* rtol,
                          double* atol, double* rset, int* iset, int* idid, double* dum,
                          int* ldum, int* idum, int* lidum, double* rpar, int* ipar,
                          RpdDaeJacobian jac)
{
    return driver(kInline, res, neq, t, y, yprime, tout, info, rtol, atol, rset, iset, idid, dum,
                  ldum, idum, lidum, rpar, ipar, jac, nullptr, nullptr, nullptr, nullptr, resi);
}
