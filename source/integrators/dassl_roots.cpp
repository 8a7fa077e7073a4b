/* dassl_roots: where the crossing functions of a residual-form integration
 * cross zero. rpdab2_ chooses the interval (start, continuation, last step),
 * evaluates the crossing functions on the interpolated solution, runs the data
 * initialisation of the model around the search and feeds the bifurcation
 * warnings; rpdab3_ is the Illinois secant iteration in reverse communication,
 * with the crossing-direction filter, bisection where the functions cannot be
 * evaluated, a minimum step away from the left end and a snap onto TOUT. The
 * search state lives in the driver's DUM and IDUM. */
#include <cmath>

#include "dassl.h"
#include "kxres.h"

extern "C" void dcopy_(const int* n, const double* x, const int* incx, double* y,
                       const int* incy);

namespace {

constexpr int kCrossingPass = 12; /* elements of the integer run-setting block */
constexpr int kInitialisationKind = 13;
// The margin is about 2.2e-14 relative, so a right end that falls short of a positive output stop
// time by rounding still counts as having reached it.
constexpr double kStopTimeFactor = 1.0000000000000222;

// Because of this, going from 0 to -1 is a sign change, while going from 0 to 1 is none.
inline bool positive(double g) { return g >= 0.0; } /* a zero counts as positive */

/* A sign change of function i from g0 to g1 that its crossing type admits. */
inline bool admitted(int jcross, double g0, double g1)
{
    // With jcross 1, a function going from -1 to 2 passes and one going from 2 to -1 is refused;
    // -1 reverses this, and other types accept both directions.
    if (positive(g0) == positive(g1)) return false;
    if (jcross == 1 && g0 > 0.0) return false;
    if (jcross == -1 && g0 < 0.0) return false;
    return true;
}

/* Scans for zeros at the right values and for admitted sign changes; imax
 * becomes the function with the largest |g1/(g1 - g0)| (first on a tie), or
 * stays as it was when there is none. */
void scan(int ng, const double* g0, const double* g1, const int* jcross, bool* zero,
          int* imax, bool* change)
{
    // The ratio is the distance of the secant root from the right end as a share of the interval,
    // so the largest one belongs to the earliest crossing. From g0 = -1, g1 = 3 gives 0.75 and g1
    // = 1 gives 0.5, so the first function leads the search.
    double tmax = 0.0;
    int best = 0;
    *zero = false;
    for (int i = 0; i < ng; ++i) {
        if (std::fabs(g1[i]) == 0.0) {
            *zero = true;
            // An exact zero at the right is reported through zero alone; it competes neither for
            // imax nor for change.
            continue;
        }
        if (!admitted(jcross[i], g0[i], g1[i])) continue;
        const double t2 = std::fabs(g1[i] / (g1[i] - g0[i]));
        if (t2 > tmax) {
            tmax = t2;
            best = i + 1;
        }
    }
    *change = best > 0;
    if (best > 0) *imax = best;
}

void copy(int n, const double* from, double* to)
{
    static const int one = 1;
    dcopy_(&n, from, &one, to, &one);
}

/* The model's data initialisation through the hook of its form. */
void initialiseData(double t, int kind)
{
    // The kind stays in the run settings just while the hook runs and is cleared afterwards, also
    // when the form has no hook.
    const IntegratorKernelHooks* hooks = rpdKernelHooks();
    void (*hook)(double) = rpdRecords()->form.ftype == RPD_FTYPE_DAE ? hooks->initializeData3
                                                                      : hooks->initializeData2;
    rpdSetBasicI(kInitialisationKind, kind);
    if (hook) hook(t);
    rpdSetBasicI(kInitialisationKind, 0);
}

void recordInitialised(double t)
{
    IntegratorRecords* records = rpdRecords();
    records->rootInitialised = 1;
    records->rootInitialisedTime = t;
}

}  // namespace

extern "C" int rpdab3_(int* ng, double* hres, int* jflag, double* x0, double* x1, double* g0,
                       double* g1, double* gx, double* x, int* jcross, int* jroot, int* imax,
                       int* last, double* illwt, double* x2, double* tolsnap, double* tsnap,
                       int* fail)
{
    // The caller starts with jflag 0 and the values at both ends in g0 and g1. While jflag comes
    // back as 1 it must evaluate the functions at x into gx and call again with the other
    // arguments untouched. Results are 2 for a located point, 3 for a zero exactly at the right
    // end and 4 for no crossing.
    const int n = *ng;
    bool converged = false;
    int previousLast = 0;
    if (*jflag != 1) {
        *imax = 0;
        // When the right end could not be evaluated, g1 means nothing, so the scan is skipped and
        // the search starts by bisection.
        if (*fail != 1) {
            bool zero = false, change = false;
            scan(n, g0, g1, jcross, &zero, imax, &change);
            if (!change) {
                *x = *x1;
                copy(n, g1, gx);
                if (zero) {
                    for (int i = 0; i < n; ++i) jroot[i] = std::fabs(g1[i]) == 0.0 ? 1 : 0;
                    *jflag = 3;
                } else {
                    *jflag = 4;
                }
                return 0;
            }
            if (*fail != 0) *fail = 0;
        }
        *last = 1;
        // Since last is 1 here, the difference from 0 resets illwt to 1 below and the first trial
        // is a plain secant step.
        previousLast = 0;
    } else {
        bool change = false, zero = false;
        // A failed evaluation at x2 is handled like a crossing to its left: the right end moves
        // onto x2 and the next trial is the midpoint.
        if (*fail == 1) {
            change = true;
        } else {
            scan(n, g0, gx, jcross, &zero, imax, &change);
            if (change) *fail = 0;
        }
        // The side replaced in the round before must be saved before last is overwritten, because
        // the Illinois weight depends on whether the same side moves twice.
        previousLast = *last;
        if (change) {
            *x1 = *x2;
            copy(n, gx, g1);
            *last = 1;
        } else if (zero) {
            *x1 = *x2;
            copy(n, gx, g1);
            // No admitted change lies left of x2 but a function is exactly zero there, so x2
            // itself is the answer.
            converged = true;
        } else if (*fail == 2) {
            *x1 = *x2;
            // This is the first point that can be evaluated after a failure, and nothing crosses
            // before it. The search ends here with fail still 2, which rpdab2_ turns into irt 14.
            copy(n, gx, g1);
            *x = *x2;
            *jflag = 2;
            return 0;
        } else {
            // The crossing lies right of x2, so the left end moves; g0 and x0 must change together
            // to describe the same point.
            copy(n, gx, g0);
            *x0 = *x2;
            *last = 0;
        }
        if (std::fabs(*x1 - *x0) <= *hres) converged = true;
    }

    if (converged) {
        *jflag = 2;
        *x = *x1;
        copy(n, g1, gx);
        // Several functions may be marked at once, since those that changed sign within the final
        // bracket cannot be told apart in time.
        for (int i = 0; i < n; ++i)
            jroot[i] = (std::fabs(g1[i]) == 0.0 || positive(g0[i]) != positive(g1[i])) ? 1 : 0;
        return 0;
    }
    // When the same end moves twice, the weight on g0 shifts the next trial towards the other end.
    // On [0, 1] with g0 = -1 and g1 = 1, weight 1 gives 0.5, weight 0.5 gives 0.333 and weight 2
    // gives 0.667.
    if (*last != previousLast)
        *illwt = 1.0;
    else if (*last == 1)
        *illwt *= 0.5;
    else
        *illwt *= 2.0;
    if (*fail == 1) {
        *x2 = 0.5 * (*x0 + *x1);
    } else {
        // imax is set by now, because the first success after a failure either finds a change or
        // leaves the search.
        const int i = *imax - 1;
        *x2 = *x1 - g1[i] * (*x1 - *x0) / (g1[i] - *illwt * g0[i]);
    }
    // A trial too close to x0 would hardly shrink the bracket. With hres 0.001 and the bracket [0,
    // 1], a trial at 0.0001 moves to 0.1; if the bracket were 0.005 wide, it would move to 0.0005.
    if (std::fabs(*x2 - *x0) < *hres) {
        if (std::fabs(*x1 - *x0) > 10.0 * *hres)
            *x2 = *x0 + 0.1 * (*x1 - *x0);
        else if (std::fabs(*x2 - *x0) < 0.5 * *hres)
            *x2 = *x0 + (*x1 >= *x0 ? 0.5 : -0.5) * *hres;
    }
    if (std::fabs(*x2 - *tsnap) < *tolsnap && *tolsnap < 0.5 * *hres) *x2 = *tsnap;
    *jflag = 1;
    *x = *x2;
    return 0;
}

extern "C" int rpdab2_(int* job, int* callinfo, RpdCrossing g, int* ng, int* neq, double* tn,
                       double* tout, double* y, double* yp, double* phi, double* psi, int* kold,
                       double* g0, double* g1, double* gx, int* jcross, int* jroot, int* irt,
                       double* uround, int* info3, double* dum, int* idum, double* rpar,
                       int* ipar)
{
    static const char kName[] = "RPDAB2";
    // Offset pointers let the state be addressed from 1. The references below write straight into
    // the driver's arrays, so t0, illwt, last and the rest survive the call.
    double* D = dum - 1;
    int* I = idum - 1;
    double& t0 = D[41];
    double& tlast = D[42];
    double& illwt = D[43];
    double& x2 = D[44];
    int& nge = I[16];
    int& irfnd = I[18];
    int& last = I[19];
    int& imax = I[20];
    const int n = *neq;
    const int nrt = *ng;
    const double h = psi[0];
    double hming = (std::fabs(*tn) + std::fabs(h)) * *uround * 100.0;
    double tolsnap = 6.0 * rpcbma_[1] * std::fmax(std::fabs(*tn), std::fabs(*tout));
    *irt = 0;
    for (int i = 0; i < nrt; ++i) jroot[i] = 0;
    int fail = 0;
    const bool bifurcation =
        getBasicICorvsimStruct() && (rpdBasicI(2) & kRpdBifurcationWarnings) != 0;
    (void)bifurcation; /* the Windows flavour carries no bifurcation warnings */
    const double* phi2 = phi + n;
    // The functions are evaluated on whatever y holds, so y must be brought to tt before the call.
    auto evaluate = [&](double tt, double* out) {
        return g(callinfo, &tt, y, out, rpar, ipar);
    };
    auto anyZero = [&](const double* v) {
        for (int i = 0; i < nrt; ++i)
            if (std::fabs(v[i]) == 0.0) return true;
        return false;
    };
    /* t0 moved by hming in the direction of the step, y advanced to it */
    auto stepPastT0 = [&](bool interpolateInside) {
        const double temp1 = h >= 0.0 ? hming : -hming;
        t0 += temp1;
        if (interpolateInside && (t0 - *tn) * h < 0.0) {
            rpdaz4_(tn, &t0, y, yp, neq, kold, phi, psi);
        } else {
            // Outside the last step there is nothing to interpolate, so y moves linearly by the
            // fraction temp1 / h of the second column of phi.
            const double temp2 = temp1 / h;
            for (int i = 0; i < n; ++i) y[i] += temp2 * phi2[i];
        }
    };

    if (*job == 1) {
        rpdaz4_(tn, &t0, y, yp, neq, kold, phi, psi);
        if (evaluate(t0, g0) != 0) return rpdCallbackFailed(kName);
        nge = 1;
        if (!anyZero(g0)) return 0;
        // A function that starts on zero would be found as a root at once, so the start moves on
        // by hming; irt -1 reports one that is still zero there.
        stepPastT0(false);
        if (evaluate(t0, g0) != 0) return rpdCallbackFailed(kName);
        ++nge;
        if (anyZero(g0)) *irt = -1;
        return 0;
    }
    if (*job == 2) {
        // After a reported root the values at t0 are taken afresh, and a zero is stepped over so
        // that the same root is not found again. One that remains zero is reported as a root at
        // the new t0.
        if (irfnd == 1) {
            rpdaz4_(tn, &t0, y, yp, neq, kold, phi, psi);
            if (evaluate(t0, g0) != 0) return rpdCallbackFailed(kName);
            ++nge;
            if (anyZero(g0)) {
                stepPastT0(true);
                if (evaluate(t0, g0) != 0) return rpdCallbackFailed(kName);
                ++nge;
                bool zero = false;
                for (int i = 0; i < nrt; ++i)
                    if (std::fabs(g0[i]) == 0.0) {
                        jroot[i] = 1;
                        zero = true;
                    }
                if (zero) {
                    *irt = 1;
                    return 0;
                }
            }
        }
        // No step has been taken since the last search, so there is no new interval to look at.
        if (*tn == tlast) return 0;
    }

    /* search over the last step */
#if !VRX_WINDOWS_BUILD
    if (bifurcation) VRXBifurcationInitializeScales(ng, g0, t0);
#endif
    const IntegratorRecords* records = rpdRecords();
    const bool daeForm = records->form.ftype != RPD_FTYPE_ODE;
    const bool method8 = rpdMethod() == 8;
    bool firstPass = false, secondPass = false;
    if (daeForm) {
        firstPass = secondPass = true;
        rpdSetBasicI(kCrossingPass, 0);
    }
    double t1;
    // The search must not run past the point about to be returned: with t0 = 1, tn = 1.5 and tout
    // = 1.3 it covers 1 to 1.3, unless info3 asks for a return at the step end.
    if (*info3 == 1 || (*tout - *tn) * h >= 0.0) {
        t1 = *tn;
        copy(n, phi, y);
    } else {
        t1 = *tout;
        if ((t1 - t0) * h <= 0.0) return 0;
        rpdaz4_(tn, &t1, y, yp, neq, kold, phi, psi);
    }
    // fail goes from 0 to 1 on a failure and from 1 to 2 on the next success; rpdab3_ sets it back
    // to 0 once a real sign change is found.
    auto evaluateCounted = [&](double tt, double* out) {
        const int failed = evaluate(tt, out);
        ++nge;
        if (failed != 0)
            fail = 1;
        else if (fail == 1)
            fail = 2;
    };

    int jflag = 0;
    double x = t1;
    double previous = t1;
    double x1 = t1;
    for (;;) { /* a fresh start on [t0, t1] */
        evaluateCounted(t1, g1);
        jflag = 0;
        previous = t1;
        x1 = t1;
        bool restart = false;
        for (;;) {
            rpdab3_(ng, &hming, &jflag, &t0, &x1, g0, g1, gx, &x, jcross, jroot, &imax, &last,
                    &illwt, &x2, &tolsnap, tout, &fail);
            if (jflag != 1) break;
            if (daeForm && method8 && fail == 0) {
                initialiseData(previous, (x - previous) * h > 0.0 ? 7 : 15);
                previous = x;
            }
            // The first trial point of a non-ODE form is not evaluated. It shows that a search is
            // needed, so the pass setting becomes 1 and the right end is evaluated again, with y
            // still interpolated to t1.
            if (daeForm && firstPass) {
                firstPass = false;
                rpdSetBasicI(kCrossingPass, 1);
                restart = true;
                break;
            }
            if (daeForm && secondPass) secondPass = false;
            rpdaz4_(tn, &x, y, yp, neq, kold, phi, psi);
            evaluateCounted(x, gx);
        }
        if (!restart) break;
    }

    // secondPass is still set when the search ended without evaluating a trial point; then the
    // pass setting goes back to 0.
    if (daeForm && secondPass) rpdSetBasicI(kCrossingPass, 0);
#if !VRX_WINDOWS_BUILD
    if (bifurcation) {
        const IntegratorModelForm& form = records->form;
        const double reach = x1 * kStopTimeFactor;
        const bool atStop = (form.outputStopMode == 2 || form.outputStopMode == 3) &&
                            (reach >= form.outputStopTime[0] || reach >= form.outputStopTime[1]);
        if (jflag == 2 || jflag == 3 || atStop)
            VRXBifurcationIsApproaching(ng, g0, g1, jroot, nullptr, t0, x1);
        VRXBifurcationUpdateScales(ng, g0, t0);
    }
#endif
    // The next search begins where this one ended, and gx holds the values at x on each way out of
    // the loop.
    t0 = x;
    copy(nrt, gx, g0);
    if (jflag == 4) {
        if (fail == 0 && method8) {
            initialiseData(x, 1);
            recordInitialised(x);
        }
        return 0;
    }
    // The last evaluation may have been at the left end of the bracket while x is the right end,
    // so y has to be interpolated again.
    rpdaz4_(tn, &x, y, yp, neq, kold, phi, psi);
    *irt = fail == 2 ? 14 : 1;
    if (fail == 0 && method8) {
        initialiseData(x, daeForm ? -2 : 1);
        recordInitialised(x);
    }
    return 0;
}
