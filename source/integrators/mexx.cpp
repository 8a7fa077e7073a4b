/* mexx: the driver, control and numerical kernel of the extrapolation method
 * for constrained systems (see mexx.h). Everything the control keeps between
 * calls is in the instance's MexxState; the matrices and vectors are slices
 * of DUM and the pivots of IDUM. */
#include <algorithm>
#include <climits>
#include <cmath>

#include "crvf.h"
#include "kxruntime.h"
#include "mexx.h"

namespace {

/* substeps of column j */
const int kNj[MEXX_COLUMNS] = {2, 4, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48};
constexpr int kNmax = 500;      /* step attempts per call */
constexpr int kIrjmax = 20;     /* consecutive rejections */
constexpr double kSafe4 = 0.45; /* step factor after a failed projection check */
constexpr double kFacx = 10.0;  /* projection check */
// Bias of the order choice towards the present column: a lower one is taken when its work per unit
// step is under 90 percent of the present one's, a higher one as soon as the present column beats
// its predecessor at all.
constexpr double kFac3 = 0.9;
constexpr double kFac5 = 1.0;
/* A simplified Newton iteration that neither converges nor diverges by these
 * many iterations (a model returning NaN) counts as diverged. */
constexpr int kMaxNewton = 50;

MexxState& state() { return rpdRecords()->mexx; }

// Size of an error in component i that counts as one unit. With scalar tolerances the first
// entries serve each component; for rtol 1e-6, atol 1e-8 and a scale of 2 the weight is 2.01e-6.
inline double weight(int i, const double* rtol, const double* atol, int vtol, const double* sc)
{
    return vtol ? atol[i] + rtol[i] * sc[i] : atol[0] + rtol[0] * sc[i];
}

/* Convergence of a simplified Newton iteration: -1 diverged, 1 converged,
 * 0 go on. dprev and contr carry over between iterations. */
int newtonTest(int k, double dn, double threshold, double* dprev, double* contr, double uround)
{
    // Callers count k from 1. In the first iteration no rate is known, so the decision rests on
    // the contr handed in; from the second on, contr is the observed theta / (1 - theta), which
    // estimates what is still missing relative to the last correction.
    if (k > kMaxNewton) return -1;
    if (k > 1) {
        // dprev is stored as at least uround, so this quotient has a nonzero divisor even after a
        // correction of exactly zero.
        const double theta = dn / *dprev;
        // Written as a negation so that a NaN rate ends the iteration too.
        if (!(theta < 1.0)) return -1;
        // Extrapolates the present rate to the fifteenth iteration and gives up early if the error
        // would still be too large there. With theta 0.5 and dn 1 at k = 2 the forecast is 0.5^13
        // / 0.5, about 2.4e-4, so a threshold of 0.01 lets the iteration go on.
        if (dn * std::pow(theta, 15 - k) / (1.0 - theta) > threshold) return -1;
        *contr = theta / (1.0 - theta);
    }
    if (dn * *contr <= threshold) return 1;
    *dprev = std::fmax(dn, uround);
    return 0;
}

/* Columns are used from 2 on and one beyond the target must exist. */
int clampTarget(int kt, int kcol) { return std::max(2, std::min(kt, std::max(2, kcol - 1))); }

}  // namespace

// Weighted root mean square of v: a result of 1 means the vector is just as large as the
// tolerances allow on average. An empty vector gives 0.
extern "C" double rpdae6_(int* n, double* v, double* rtol, double* atol, int* vtol, double* sc)
{
    double sum = 0.0;
    for (int i = 0; i < *n; ++i) {
        // The cap keeps the squares finite. Since fmin returns its other operand when one is NaN,
        // a NaN component counts as 1e20 and turns up as a huge norm instead of spreading.
        const double q = std::fmin(std::fabs(v[i]) / weight(i, rtol, atol, *vtol, sc), 1e20);
        sum += q * q;
    }
    return *n > 0 ? std::sqrt(sum / *n) : 0.0;
}

// Fills just two blocks of the column-major matrix jm: the derivatives of f with respect to the
// multipliers and those of g and h with respect to x. The other entries are left as they were. v0
// receives the unperturbed values and v1 the perturbed ones, so both need ntot entries.
extern "C" int rpdae7_(RpdMexxRhs f, double* t, double* y, double* v0, double* v1, double* jm,
                       int* ntot, int* n1p, int* n2p, double* rpar, int* ipar)
{
    const int n1 = *n1p, npv = n1 + *n2p, nt = *ntot;
    const double uround = rpcbma_[1];
    int callinfo[3] = {0, 0, 0};
    int req[3] = {1, 1, 1};
    if (f(callinfo, req, t, y, v0, rpar, ipar) != 0) return 1;
    rpdBeginJacobianEvaluation();
    for (int i = n1; i < npv; ++i) {
        const double y0 = y[i];
        // The floor of 1e-5 keeps the increment nonzero for a zero component: with uround 1e-16 it
        // is about 3e-11 at y0 = 0 and 1e-8 at y0 = 1.
        double del = std::sqrt(uround * std::fmax(1e-5, std::fabs(y0)));
        for (int attempt = 1;; ++attempt) {
            y[i] = y0 + del;
            // The sum above is rounded, so the increment is taken back from what was really
            // stored; the quotient below then divides by the true shift.
            del = y[i] - y0;
            callinfo[0] = 0;
            req[0] = 2;
            req[1] = req[2] = 0;
            const int failed = f(callinfo, req, t, y, v1, rpar, ipar);
            // Restored before the result is examined, so the caller's vector is whole again on the
            // failure return as well.
            y[i] = y0;
            if (failed == 0) break;
            if (attempt == 4) return rpdEndJacobianEvaluation(1);
            CorvsimMessage("Failed to evaluate model for ODE-Jacobian");
            // Each retry goes to the other side of y0 with a fifth of the distance: del, -del/5,
            // del/25, -del/125, after which the evaluation is abandoned.
            del = -del / 5.0;
        }
        for (int k = 0; k < n1; ++k) jm[k + static_cast<long>(i) * nt] = (v1[k] - v0[k]) / del;
    }
    // Here the constraints are differentiated, so the requests switch to g and h. A failed call is
    // not retried with another increment as it is for the multipliers.
    for (int i = 0; i < n1; ++i) {
        const double y0 = y[i];
        const double del = std::sqrt(uround * std::fmax(1e-5, std::fabs(y0)));
        y[i] = y0 + del;
        callinfo[0] = 0;
        req[0] = 0;
        req[1] = req[2] = 1;
        const int failed = f(callinfo, req, t, y, v1, rpar, ipar);
        y[i] = y0;
        if (failed != 0) return rpdEndJacobianEvaluation(1);
        for (int k = n1; k < nt; ++k) jm[k + static_cast<long>(i) * nt] = (v1[k] - v0[k]) / del;
    }
    return rpdEndJacobianEvaluation(0);
}

// Advances x from ya to yc = ya + hs * f(ta, yb), where the multipliers in yb are sought such that
// g(tb, yc) = 0. Simplified Newton iterations use the factors of gm left by rpdae3_. On success
// the multipliers stand in yb and the last f in fv; the multiplier part of yc is not set here.
// contr carries the convergence rate from one substep to the next, damped by the power 0.8.
extern "C" int rpdae5_(RpdMexxRhs f, int* npv, int* n1p, int* n2p, int* nv, double* ta,
                       double* tb, double* ya, double* yb, double* yc, double* yprime,
                       double* fv, double* rpar, int* ipar, double* hs, double* gm, int* ipvt,
                       double* contr, double* rtol, double* atol, int* vtol, double* sc)
{
    static const int job = 0;
    MexxState& ms = state();
    const int n1 = *n1p, n2 = *n2p;
    (void)npv;
    int callinfo[3] = {0, 0, 0};
    *contr = std::pow(std::fmax(*contr, ms.uround), 0.8);
    // The multipliers of the older point serve as the first guess, so ya must already hold usable
    // ones.
    for (int i = 0; i < n2; ++i) yb[n1 + i] = ya[n1 + i];
    int req[3] = {1, 0, 0};
    if (f(callinfo, req, ta, yb, fv, rpar, ipar) != 0) return 2;
    ++ms.evaluations;
    for (int i = 0; i < n1; ++i) yc[i] = ya[i] + *hs * fv[i];
    // Without index-2 constraints the step is purely explicit and there is nothing to iterate.
    if (n2 == 0) return 0;
    for (int k = 1;; ++k) {
        callinfo[0] = 0;
        req[0] = 0;
        req[1] = 1;
        if (f(callinfo, req, tb, yc, fv, rpar, ipar) != 0) return 2;
        ++ms.evaluations;
        dgesl_(gm, nv, n2p, ipvt, fv + n1, &job);
        // A multiplier change d moves yc by hs times df/dlambda times d, hence g by about hs * gm
        // * d. With gm = 2, hs = 0.1 and g = 0.02 the solve gives 0.01 and the multiplier drops by
        // 0.1, which takes g back by 0.02.
        for (int i = 0; i < n2; ++i) yb[n1 + i] -= fv[n1 + i] / *hs;
        callinfo[0] = 0;
        // Since the first call only the multipliers in yb have changed, time and x have not; the
        // value 2 tells the callback so.
        req[0] = 2;
        req[1] = 0;
        if (f(callinfo, req, ta, yb, fv, rpar, ipar) != 0) return 2;
        ++ms.evaluations;
        for (int i = 0; i < n1; ++i) {
            // The correction is measured on x rather than on the multipliers, and yprime is mere
            // scratch space for it.
            yprime[i] = ya[i] + *hs * fv[i] - yc[i];
            yc[i] += yprime[i];
        }
        const double dn = rpdae6_(n1p, yprime, rtol, atol, vtol, sc);
        const int outcome = newtonTest(k, dn, 0.01, &ms.dprev, contr, ms.uround);
        if (outcome < 0) return 1;
        if (outcome > 0) return 0;
    }
}

// Integrates from t to t + h with nj[j-1] substeps, stores the smoothed result as row j and
// extrapolates. Rows are overwritten in place, so the columns of a step have to be computed in the
// order 1, 2, 3 and so on. A step that must be repeated is reported through ms.restart with a
// return of 0, which the caller has to check besides the return value.
extern "C" int rpdae4_(int* jp, RpdMexxRhs f, int* npv, int* n1p, int* n2p, int* nv, double* t,
                       double* h, double* y, double* v7, double* v8, double* v9, double* yprime,
                       double* gm, int* ipvt, const int* nj, int* kcol, double* tab,
                       double* rtol, double* atol, int* vtol, double* sc, double* err,
                       double* hopt, double* cost, double* work, double* v6, double* rpar,
                       int* ipar)
{
    MexxState& ms = state();
    const int j = *jp, n1 = *n1p, np = *npv;
    const int quantities = np + n1;
    const long ld = *kcol;
    // Rows count from 1 and quantities from 0: first x, then the multipliers, then the n1
    // derivatives.
    auto T = [&](int row, int q) -> double& { return tab[(row - 1) + static_cast<long>(q) * ld]; };
    auto failure = [&]() {
        ms.restart = 1;
        ms.rejected = 1;
        ++ms.consecutive;
        *h *= ms.hcut;
        return 0;
    };
    const int n = nj[j - 1];
    double hs = *h / n;
    double ta = *t, tb = *t + hs;
    for (int i = 0; i < np; ++i) v7[i] = v8[i] = y[i];
    // rpdae5_ turns this into 1e4, so with its threshold of 0.01 the first iteration of the first
    // substep passes only for a correction of at most 1e-6. Later substeps profit from the rate
    // already observed.
    double contr = 1e5;
    int r = rpdae5_(f, npv, n1p, n2p, nv, &ta, &tb, v7, v8, v9, yprime, v6, rpar, ipar, &hs, gm,
                    ipvt, &contr, rtol, atol, vtol, sc);
    if (r == 2) return 1;
    if (r == 1) {
        ++ms.multiplierFailures;
        return failure();
    }
    double h2 = 2.0 * hs;
    // After the starting Euler step these are midpoint steps of twice the length, from v7 over v8
    // to v9. There are n of them, so the last one reaches one substep past t + h; the smoothing
    // below needs that extra point.
    for (int m = 1; m <= n; ++m) {
        const double taOld = ta;
        ta = tb;
        for (int i = 0; i < np; ++i) {
            v7[i] = v8[i];
            v8[i] = v9[i];
        }
        tb = taOld + h2;
        r = rpdae5_(f, npv, n1p, n2p, nv, &ta, &tb, v7, v8, v9, yprime, v6, rpar, ipar, &h2, gm,
                    ipvt, &contr, rtol, atol, vtol, sc);
        if (r == 2) return 1;
        if (r == 1) {
            ++ms.multiplierFailures;
            return failure();
        }
        // Early stability check. The values 0, 1, -2 have a first difference of 1 and a second
        // difference of 4, more than twice as much, so the step restarts with a smaller h before
        // more columns are spent on it.
        if (m == 1 && j <= 2) {
            double d1 = 0.0, d2 = 0.0;
            for (int i = 0; i < n1; ++i) {
                const double w = weight(i, rtol, atol, *vtol, sc);
                const double a = std::fmin(std::fabs(v8[i] - v7[i]) / w, 1e20);
                const double b = std::fmin(std::fabs(v7[i] - 2.0 * v8[i] + v9[i]) / w, 1e20);
                d1 += a * a;
                d2 += b * b;
            }
            if (std::sqrt(d2 / n1) > 2.0 * std::sqrt(d1 / n1)) return failure();
        }
    }
    // Weights 1/4, 1/2, 1/4 over the points before, at and after t + h damp the oscillation of the
    // midpoint rule. The multipliers keep their value at t + h, and v6 still holds f from there.
    for (int i = 0; i < n1; ++i) v8[i] = 0.25 * (v7[i] + 2.0 * v8[i] + v9[i]);
    for (int i = 0; i < np; ++i) T(j, i) = v8[i];
    for (int i = 0; i < n1; ++i) T(j, np + i) = v6[i];
    // One column alone gives nothing to compare with, so err, hopt and work get no new values
    // here.
    if (j == 1) return 0;
    // Aitken-Neville scheme in the squares of the substep counts. Before the update row l - 1
    // holds the value of the previous column. For j = 3 the divisors are (6/4)^2 - 1 = 1.25 and
    // then (6/2)^2 - 1 = 8. Row 1 ends up with the highest order, row 2 with the next lower one,
    // and their difference is the error estimate.
    for (int l = j; l >= 2; --l) {
        const double ratio = static_cast<double>(nj[j - 1]) / nj[l - 2];
        const double c = ratio * ratio - 1.0;
        for (int i = 0; i < quantities; ++i) T(l - 1, i) = T(l, i) + (T(l, i) - T(l - 1, i)) / c;
    }
    for (int i = 0; i < n1; ++i) {
        const double ratio = *vtol ? atol[i] / rtol[i] : atol[0] / rtol[0];
        // The floor atol / rtol makes the weight at least twice atol, so components passing
        // through zero keep a sensible scale. The scale must be renewed before the norm below uses
        // it.
        sc[i] = std::fmax(std::fmax(std::fabs(T(1, i)), std::fabs(T(j, i))), ratio);
        yprime[i] = T(1, i) - T(2, i);
    }
    *err = rpdae6_(n1p, yprime, rtol, atol, vtol, sc);
    // From the third column on the error has to fall. The stored value is never below errref
    // (0.8), so a rise from 0.1 to 0.3 does not restart the step.
    if (j > 2 && *err >= ms.errprev) return failure();
    ms.errprev = std::fmax(*err, ms.errref);
    // Step size that would bring the error to errref. For j = 2 and err = 3.2 the exponent is 1/2,
    // the factor is sqrt(4) / 0.93 = 2.15, and hopt becomes 0.465 h. The limits allow growth by
    // 3.16 and shrinkage by 12.6 in this column; both widen or narrow with j through fmin.
    const double p = 1.0 / (2 * j - 2);
    const double fmin = std::pow(ms.facbase, p);
    double fac = std::pow(*err / ms.errref, p) / ms.safe;
    fac = std::fmin(ms.facup / fmin, std::fmax(fmin, fac));
    hopt[j - 1] = std::fmin(*h / fac, ms.hmax);
    // Cumulative cost divided by the step it permits: the measure by which rpdae2_ compares
    // orders.
    work[j - 1] = cost[j - 1] / hopt[j - 1];
    return 0;
}

// Evaluates the Jacobian blocks at x, projects x onto the constraints and leaves the factors of gm
// and their pivots for the substeps. With invariants one combined system of order ntot is solved,
// without them the smaller gm suffices. x is overwritten after convergence only, so a failed
// projection leaves it as it came. v6 and v7 are work space.
extern "C" int rpdae3_(RpdMexxRhs f, int* ntot, int* n1p, int* n2p, int* n3p, int* nv,
                       double* t, double*, double* x, double* v7, double*, double*,
                       double* yprime, double* gm, int* ipvt, double* rtol, double* atol,
                       int* vtol, double* sc, double* v6, double* rpar, int* ipar, double* jm,
                       double* b, int* ajac, RpdMexxJacobian jac)
{
    static const int job = 0;
    MexxState& ms = state();
    const int n1 = *n1p, n2 = *n2p, n3 = *n3p, nt = *ntot, npv = n1 + n2;
    auto J = [&](int r, int c) -> double& { return jm[(r - 1) + static_cast<long>(c - 1) * nt]; };
    int callinfo[3] = {0, 0, 0};
    if (*ajac) {
        int code = 7;
        if (jac(&code, t, x, jm, ntot, rpar, ipar) != 0) return 3;
    } else if (rpdae7_(f, t, x, v7, v6, jm, ntot, n1p, n2p, rpar, ipar) != 0) {
        return 3;
    }
    ++ms.jacobians;
    // gm is dg/dx times df/dlambda, the matrix of the multiplier iteration in rpdae5_. It has to
    // be formed before jm is factored in place further down.
    for (int k = 1; k <= n2; ++k)
        for (int i = 1; i <= n2; ++i) {
            double sum = 0.0;
            for (int l = 1; l <= n1; ++l) sum += J(n1 + k, l) * J(l, n1 + i);
            gm[(k - 1) + static_cast<long>(i - 1) * *nv] = sum;
        }
    (void)yprime;
    // Turns jm into the matrix with the identity at the top left, zeros at the bottom right, the
    // constraint gradients at the bottom left, and df/dlambda beside the transposed gradients of h
    // at the top right.
    if (n3 > 0) {
        for (int c = npv + 1; c <= nt; ++c)
            for (int r = 1; r <= n1; ++r) J(r, c) = J(c, r);
        for (int c = 1; c <= n1; ++c)
            for (int r = 1; r <= n1; ++r) J(r, c) = r == c ? 1.0 : 0.0;
        for (int c = n1 + 1; c <= nt; ++c)
            for (int r = n1 + 1; r <= nt; ++r) J(r, c) = 0.0;
        // Keeps the top right block, which the residual needs in each iteration after the
        // factorization has destroyed it in jm.
        for (int p = 1; p <= n2 + n3; ++p)
            for (int i = 1; i <= n1; ++i) b[(i - 1) + static_cast<long>(p - 1) * n1] = J(i, n1 + p);
        int info = 0;
        dgefa_(jm, ntot, ntot, ipvt, &info);
        if (info != 0) return 2;
        for (int i = 0; i < nt; ++i) v7[i] = i < n1 ? x[i] : 0.0;
        double contr = 1e5, dprev = 0.0;
        for (int k = 1;; ++k) {
            callinfo[0] = 0;
            int req[3] = {0, 1, 1};
            if (f(callinfo, req, t, v7, v6, rpar, ipar) != 0) return 3;
            ++ms.evaluations;
            // Upper part of the residual: the distance from the given x plus the pull of the
            // projection multipliers in v7 from n1 on. The lower part, g and h, was written by the
            // callback.
            for (int i = 0; i < n1; ++i) {
                double sum = v7[i] - x[i];
                for (int p = 0; p < n2 + n3; ++p) sum += v7[n1 + p] * b[i + static_cast<long>(p) * n1];
                v6[i] = sum;
            }
            dgesl_(jm, ntot, ntot, ipvt, v6, &job);
            for (int i = 0; i < nt; ++i) v7[i] -= v6[i];
            const double dn = rpdae6_(n1p, v6, rtol, atol, vtol, sc);
            const int outcome = newtonTest(k, dn, 0.1, &dprev, &contr, ms.uround);
            if (outcome < 0) return 1;
            if (outcome > 0) break;
        }
        for (int i = 0; i < n1; ++i) x[i] = v7[i];
    }
    // The order matters because ipvt is shared: the pivots of the combined system are no longer
    // needed here, and those of gm must remain in it for the substeps.
    if (n2 > 0) {
        int info = 0;
        dgefa_(gm, n2p, n2p, ipvt, &info);
        if (info != 0) return 2;
    }
    if (n3 > 0) return 0;
    for (int i = 0; i < n1; ++i) v7[i] = x[i];
    double contr = 1e5, dprev = 0.0;
    for (int k = 1;; ++k) {
        callinfo[0] = 0;
        int req[3] = {0, 1, 0};
        if (f(callinfo, req, t, v7, v6, rpar, ipar) != 0) return 3;
        ++ms.evaluations;
        if (n2 > 0) dgesl_(gm, nv, n2p, ipvt, v6 + n1, &job);
        // Moves x along the columns of df/dlambda. For a plain ODE the inner loop is empty, the
        // correction is 0 and the first iteration converges with x unchanged.
        for (int i = 1; i <= n1; ++i) {
            double c = 0.0;
            for (int p = n1 + 1; p <= nt; ++p) c += v6[p - 1] * J(i, p);
            v6[i - 1] = c;
            v7[i - 1] -= c;
        }
        const double dn = rpdae6_(n1p, v6, rtol, atol, vtol, sc);
        const int outcome = newtonTest(k, dn, 0.1, &dprev, &contr, ms.uround);
        if (outcome < 0) return 1;
        if (outcome > 0) break;
    }
    for (int i = 0; i < n1; ++i) x[i] = v7[i];
    return 0;
}

// Runs steps until tout, an event, a single-step return or a failure. An attempt builds columns
// until the error is acceptable or hopeless; an accepted result is projected before it replaces y,
// and the work figures then choose the next column and step size. The return value is 1 when a
// callback failed and 0 otherwise; idid tells the reason.
extern "C" int rpdae2_(int* n1p, int* n2p, int* n3p, double* t, double* y, double* yprime,
                       double* tout, int* info, double* rtol, double* atol, double* rset,
                       int* iset, int* idid, int* kcolp, double* tab, double* jm, double* b,
                       double* gm, double* sc, double* v6, double* v7, double* v8, double* v9,
                       int* ipvt, double* rpar, int* ipar, RpdMexxRhs f, RpdMexxJacobian jac)
{
    MexxState& ms = state();
    const int n1 = *n1p, n2 = *n2p, n3 = *n3p;
    int npv = n1 + n2, ntot = npv + n3, nv = std::max(n2, 1);
    int kcol = *kcolp;
    int* INFO = info - 1;
    ms.uround = rpcbma_[1];

    if (INFO[1] == 0 || ms.started == 0) {
        INFO[1] = 1;
        // Resets the whole record, which is why uround is assigned once more right after it.
        ms = MexxState{};
        ms.uround = rpcbma_[1];
        ms.cost[0] = 6.0;
        // Costs accumulate because column j needs all before it: 6, 10, 16, 24, 34 and so on.
        for (int j = 1; j < MEXX_COLUMNS; ++j) ms.cost[j] = ms.cost[j - 1] + kNj[j];
        ms.expo = 2;
        ms.vectorTolerances = INFO[2];
        ms.analyticJacobian = INFO[5];
        ms.hmax = INFO[7] == 1 ? rset[1] : *tout - *t;
        ms.h = INFO[8] == 1 ? rset[2] : std::fmin(ms.hmax, *tout - *t);
        const int count = ms.vectorTolerances ? n1 : 1;
        bool raised = false;
        ms.tolmin = ms.vectorTolerances ? 1.0 : 0.0;
        for (int i = 0; i < count; ++i) {
            if (rtol[i] <= 100.0 * ms.uround) {
                /* raised, and the start completed, so that the continuation
                 * the kernel makes after this warning finds a whole state */
                rtol[i] = 2e-12;
                raised = true;
            }
            if (atol[i] <= 0.0) {
                /* the relative tolerance is tested first: with both wrong the
                 * warning comes, and the stop at the next call, which starts
                 * over from the raised tolerance (started stays 0) */
                *idid = raised ? -2 : -3;
                return 0;
            }
            const double sum = rtol[i] + atol[i];
            ms.tolmin = ms.vectorTolerances ? std::fmin(ms.tolmin, sum) : sum;
        }
        // Tighter tolerances start with more columns: a tolmin of 1e-6 gives 1.5 + 3.6, cut to 5.
        ms.kt = std::max(3, std::min(kcol - 2, static_cast<int>(1.5 - 0.6 * std::log10(ms.tolmin))));
        ms.kt = clampTarget(ms.kt, kcol);
        ms.facbase = 0.1;
        ms.facup = 4.0;
        ms.safe = 0.93;
        ms.hcut = 0.5;
        ms.tolv = 1.0;
        ms.err = 0.0;
        ms.work[0] = 0.0;
        ms.errref = 0.8 * ms.tolv;
        for (int i = 0; i < n1; ++i)
            sc[i] = std::fmax(std::fabs(y[i]), ms.vectorTolerances ? atol[i] / rtol[i]
                                                                   : atol[0] / rtol[0]);
        ms.started = 1;
        if (raised) {
            *idid = -2;
            return 0;
        }
    }
    ms.kt = clampTarget(ms.kt, kcol);
    // The attempt limit counts from here, so each continuation call gets a fresh allowance.
    ms.attemptsAtEntry = ms.attempts;
    int vtol = ms.vectorTolerances;
    int ajac = ms.analyticJacobian;
    double* tn = t;

    enum { Loop, Accept, Reject } next = Loop;
    auto column = [&](int j) {
        // kr remembers the column computed last; both the rejection and the order choice rely on
        // it.
        ms.kr = j;
        return rpdae4_(&j, f, &npv, n1p, n2p, &nv, tn, &ms.h, y, v7, v8, v9, yprime, gm, ipvt,
                       kNj, &kcol, tab, rtol, atol, &vtol, sc, &ms.err, ms.hopt, ms.cost,
                       ms.work, v6, rpar, ipar);
    };
    auto project = [&](double* at, double* x) {
        return rpdae3_(f, &ntot, n1p, n2p, n3p, &nv, at, &ms.h, x, v7, v8, v9, yprime, gm, ipvt,
                       rtol, atol, &vtol, sc, v6, rpar, ipar, jm, b, &ajac, jac);
    };
    /* the outcome of a projection: 0 go on, else the return */
    auto projectionFailed = [&](int result, int* rc) {
        if (result == 0) return false;
        if (result == 2) {
            /* the kernel reports the singular matrix itself */
            *idid = -8;
            INFO[1] = -1;
            *rc = 0;
        } else if (result == 3) {
            *idid = -11;
            *rc = 1;
        } else {
            *idid = -7;
            *rc = 0;
        }
        return true;
    };
    auto nja = [](int j) { return static_cast<double>(kNj[j - 1]); };

    for (;;) {
        ms.restart = 0;
        ms.dist = *tout - *t;
        if (ms.dist <= ms.uround) break;
        ms.h = std::fmin(std::fmin(ms.h, ms.dist), ms.hmax);
        /* steps that shrank until they no longer move T (towards a point
         * where F is not a number) end the call as repeated rejections do */
        if (*t + ms.h == *t) {
            *idid = -6;
            return 0;
        }
        if (ms.h >= ms.dist - ms.uround) ms.last = 1;
        // Makes the initial x consistent and provides the factored gm that the columns need. Later
        // steps find it ready from the projection that ended the step before.
        if (ms.attempts == 0) {
            int rc = 0;
            if (projectionFailed(project(t, y), &rc)) return rc;
        }
        next = Reject;
        bool restarted = false;
        /* column j; false when the step is to be restarted */
        auto compute = [&](int j, int* fatal) {
            *fatal = column(j);
            if (*fatal != 0) return false;
            return ms.restart == 0;
        };
        int fatal = 0;
        bool monitor = false;
        if (ms.attempts == 0 || ms.last == 1) {
            /* the limit holds on this path too: a last step that keeps
             * restarting must end */
            if (ms.attempts > 0 && ms.attempts + 1 - ms.attemptsAtEntry >= kNmax) {
                *idid = -1;
                return 0;
            }
            ++ms.attempts;
            bool accepted = false;
            for (int j = 1; j <= ms.kt; ++j) {
                if (!compute(j, &fatal)) {
                    restarted = true;
                    break;
                }
                // Column 1 is passed over, as err would still be the value from an earlier step.
                if (j > 1 && ms.err <= ms.tolv) {
                    accepted = true;
                    break;
                }
            }
            if (fatal) {
                *idid = -11;
                return 1;
            }
            if (restarted) continue;
            if (accepted)
                next = Accept;
            else
                monitor = true;
        } else {
            ++ms.attempts;
            if (ms.attempts - ms.attemptsAtEntry >= kNmax) {
                *idid = -1;
                return 0;
            }
            for (int j = 1; j <= ms.kt - 1; ++j)
                if (!compute(j, &fatal)) {
                    restarted = true;
                    break;
                }
            if (fatal) {
                *idid = -11;
                return 1;
            }
            if (restarted) continue;
            bool decided = false;
            // Convergence monitor one column before the target. It is left out when that would be
            // column 1, and after a rejection. For kt = 3 the step is given up at once if the
            // error exceeds (8 * 6)^2 = 2304, more than two further columns are expected to gain.
            if (ms.kt != 2 && ms.rejected == 0) {
                if (ms.err <= ms.tolv) {
                    next = Accept;
                    decided = true;
                } else if (ms.err / ms.tolv >
                           std::pow(nja(ms.kt + 1) * nja(ms.kt), ms.expo)) {
                    next = Reject;
                    decided = true;
                }
            }
            if (!decided) {
                if (!compute(ms.kt, &fatal)) {
                    if (fatal) {
                        *idid = -11;
                        return 1;
                    }
                    continue;
                }
                if (ms.err <= ms.tolv)
                    next = Accept;
                else
                    monitor = true;
            }
        }
        if (monitor) {
            // The same reasoning with one column left: for kt = 3 the limit is 8^2 = 64.
            if (ms.kt + 1 > kcol || ms.err / ms.tolv > std::pow(nja(ms.kt + 1), ms.expo)) {
                next = Reject;
            } else {
                if (!compute(ms.kt + 1, &fatal)) {
                    if (fatal) {
                        *idid = -11;
                        return 1;
                    }
                    continue;
                }
                next = ms.err <= ms.tolv ? Accept : Reject;
            }
        }

        if (next == Reject) {
            // Limited to the last computed column, so that the hopt read below belongs to this
            // attempt. If kt was 4 and the monitor stopped at column 3, the retry aims at 3, or at
            // 2 if that is clearly cheaper.
            ms.kt = std::min(ms.kt, ms.kr);
            if (ms.kt > 2 && ms.work[ms.kt - 2] < kFac3 * ms.work[ms.kt - 1]) --ms.kt;
            ms.kt = clampTarget(ms.kt, kcol);
            ++ms.rejections;
            ++ms.consecutive;
            if (ms.consecutive > kIrjmax) {
                *idid = -6;
                return 0;
            }
            ms.h = ms.hopt[ms.kt - 1];
            ms.last = 0;
            ms.rejected = 1;
            continue;
        }

        /* accepted: project the extrapolated values onto the constraints */
        const long ld = kcol;
        auto T = [&](int q) { return tab[static_cast<long>(q) * ld]; };
        ms.tnew = *t + ms.h;
        // v8 can serve as the vector to be projected because rpdae3_ works in v6 and v7. Its
        // multiplier part still holds those of the last substep.
        for (int i = 0; i < n1; ++i) v8[i] = T(i);
        {
            int rc = 0;
            if (projectionFailed(project(&ms.tnew, v8), &rc)) return rc;
        }
        double sum = 0.0;
        for (int i = 0; i < n1; ++i) {
            const double q = (v8[i] - T(i)) / weight(i, rtol, atol, vtol, sc);
            sum += q * q;
        }
        ms.errp = std::sqrt(sum / n1);
        // The negation also rejects a NaN distance. With tolv = 1, errp is above 10 here, so 0.9 /
        // errp stays under 0.45 and the step shrinks by 0.45; fmax drops a NaN with the same
        // result.
        if (!(ms.errp <= kFacx * ms.tolv)) {
            ++ms.rejections;
            ms.h *= std::fmax(kSafe4, 0.9 * ms.tolv / ms.errp);
            ms.rejected = 1;
            continue;
        }
        ms.consecutive = 0;
        rset[3] = ms.h;
        iset[4] = 2 * ms.kr;
        *t += ms.h;
        // x comes from the projection, multipliers and derivatives straight from row 1 of the
        // tableau. yprime served the columns as scratch and becomes meaningful only now.
        for (int i = 0; i < n1; ++i) y[i] = v8[i];
        for (int i = n1; i < npv; ++i) y[i] = T(i);
        for (int i = 0; i < n1; ++i) yprime[i] = T(npv + i);
        const int kr = ms.kr;
        const double* work = ms.work - 1; /* 1-based */
        int kn;
        if (kr == 2) {
            kn = ms.rejected == 1 ? 2 : 3;
        } else if (kr <= ms.kt) {
            kn = kr;
            if (work[kr - 1] < kFac3 * work[kr]) kn = kr - 1;
            if (work[kr] < kFac5 * work[kr - 1]) kn = std::min(kr + 1, kcol - 1);
        } else {
            kn = kr - 1;
            if (kr > 3 && work[kr - 2] < kFac3 * work[kr - 1]) kn = kr - 2;
            if (work[kr] < kFac5 * work[kn]) kn = std::min(kr, kcol - 1);
        }
        kn = clampTarget(kn, kcol);
        ms.kn = kn;
        // After a rejection neither the step nor the column may grow in the next step.
        if (ms.rejected == 1) {
            ms.kt = clampTarget(std::min(kn, kr), kcol);
            ms.h = std::fmin(ms.h, ms.hopt[ms.kt - 1]);
            ms.rejected = 0;
        } else {
            // For a column beyond kr no hopt exists yet, so the step is scaled to keep the work
            // per unit step equal: from column 3 to 4 by 24 / 16 = 1.5.
            if (kn <= kr)
                ms.h = ms.hopt[kn - 1];
            else
                ms.h = ms.hopt[kr - 1] * ms.cost[kr] / ms.cost[kr - 1];
            ms.kt = kn;
        }
        rset[4] = ms.h;
        iset[5] = 2 * ms.kt;
        if (INFO[18] == 1) {
            ms.eventCallinfo[0] = 0;
            ms.eventCallinfo[1] = 0;
            // Preset to 1: unless the callback changes this entry, the call ends here with idid 5,
            // the step already being in t and y.
            ms.eventCallinfo[2] = 1;
            ms.eventRequest[0] = ms.eventRequest[1] = ms.eventRequest[2] = 1;
            if (f(ms.eventCallinfo, ms.eventRequest, t, y, v6, rpar, ipar) != 0) {
                *idid = -11;
                return 1;
            }
            if (ms.eventCallinfo[2] == 1) {
                *idid = 5;
                return 0;
            }
        }
        // In single-step mode one accepted step ends the call; idid is then 2 if tout was reached
        // and 1 if not.
        if (INFO[3] == 1) break;
    }
    *idid = *t >= *tout - ms.uround ? 2 : 1;
    return 0;
}

// Checks the input, cuts the work array into slices and hands over to rpdae2_. gm, sc and the
// pivots are carried from call to call, so a continuation needs DUM and IDUM untouched and the
// same dimensions and column limit, on which the offsets depend.
extern "C" int rpdae1_(RpdMexxRhs f, int* ndim, double* t, double* y, double* yprime,
                       double* tout, int* info, double* rtol, double* atol, double* rset,
                       int* iset, int* idid, double* dum, int* ldum, int* idum, int* lidum,
                       double* rpar, int* ipar, RpdMexxJacobian jac)
{
    int* INFO = info - 1;
    int* ISET = iset - 1;
    MexxState& ms = state();
    int n1 = ndim[0], n2 = ndim[1], n3 = ndim[2];
    int kcol = MEXX_COLUMNS;
    // A column stands for two orders, so a maximum order of 9 gives 4 columns; the result is held
    // within 2 and MEXX_COLUMNS.
    if (INFO[9] == 1) kcol = std::min(std::max(2, ISET[3] / 2), static_cast<int>(MEXX_COLUMNS));
    auto counters = [&]() {
        ISET[7] = ms.evaluations;
        ISET[9] = ms.jacobians;
        ISET[11] = ms.attempts;
        ISET[13] = ms.rejections;
        ISET[14] = ms.multiplierFailures;
    };
    auto inputError = [&](int n, double r1 = 0.0, double r2 = 0.0, int i1 = 0, int i2 = 0) {
        double reals[3] = {r1, r2, 0.0};
        int ints[2] = {i1, i2};
        rpderr_(&n, reals, ints);
        counters();
        return 1;
    };
    // This also refuses a call after a singular matrix, which leaves INFO[1] at -1, until the
    // caller sets the flag again.
    for (int i = 1; i <= 20; ++i)
        if (INFO[i] != 0 && INFO[i] != 1) return inputError(1);
    if (n1 <= 0) return inputError(2, 0.0, 0.0, n1);
    /* the constraint counts are outside input too */
    if (n2 < 0) return inputError(2, 0.0, 0.0, n2);
    if (n3 < 0) return inputError(2, 0.0, 0.0, n3);
    const long ntot = static_cast<long>(n1) + n2 + n3;
    const long lenTab = kcol * (2L * n1 + n2);
    const long lenJm = ntot * ntot;
    const long lenB = static_cast<long>(n1) * (n2 + n3);
    const long lenGm = static_cast<long>(n2) * n2;
    // For three plain differential equations and 12 columns this is 72 + 9 + 0 + 0 + 3 + 12 + 1 =
    // 97.
    const long need = lenTab + lenJm + lenB + lenGm + n1 + 4 * ntot + 1;
    if (*ldum < need)
        return inputError(4, 0.0, 0.0, static_cast<int>(std::min<long>(need, INT_MAX)), *ldum);
    if (*lidum < ntot)
        return inputError(5, 0.0, 0.0, static_cast<int>(std::min<long>(ntot, INT_MAX)), *lidum);
    const int count = INFO[2] == 1 ? n1 : 1;
    for (int i = 0; i < count; ++i)
        if (rtol[i] < 0.0) return inputError(6);
    // One positive tolerance in any component is enough here. A zero atol can therefore pass and
    // is answered by rpdae2_ with its own idid at the start.
    bool positive = false;
    for (int i = 0; i < count; ++i) {
        if (atol[i] < 0.0) return inputError(7);
        if (rtol[i] > 0.0 || atol[i] > 0.0) positive = true;
    }
    if (!positive) return inputError(8);
    if (INFO[7] == 1 && rset[1] < 0.0) return inputError(10, rset[1]);
    if (*t >= *tout) return inputError(11, *tout, *t);
    if (INFO[8] == 1 && rset[2] <= 0.0) return inputError(12, rset[2]);

    double* tab = dum;
    double* jm = tab + lenTab;
    double* b = jm + lenJm;
    double* gm = b + lenB;
    double* sc = gm + lenGm;
    double* v6 = sc + n1;
    double* v7 = v6 + ntot;
    double* v8 = v7 + ntot;
    double* v9 = v8 + ntot;
    const int rc = rpdae2_(&n1, &n2, &n3, t, y, yprime, tout, info, rtol, atol, rset, iset, idid,
                           &kcol, tab, jm, b, gm, sc, v6, v7, v8, v9, idum, rpar, ipar, f, jac);
    // Copied out on failure returns of the control too, so the statistics match the state in each
    // case.
    counters();
    return rc;
}
