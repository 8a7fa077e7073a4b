/* odassl_step: the step of the overdetermined BDF method, its corrector and
 * its iteration matrix. The step is the fixed-leading-coefficient BDF step of
 * the DASSL family over the NY unknowns; the corrector solves every linear
 * system so that the NC = NEQ - NY constraint rows hold exactly, through the
 * Schur complement A21*inv(A11)*A21^T. The count of consecutive singular
 * matrices and the row-scaling flag of the driver without crossing functions
 * live in the instance's ODASSL record. */
#include <algorithm>
#include <cmath>

#include "crvf.h"
#include "dassl.h"
#include "kxres.h"
#include "kxruntime.h"
#include "odassl.h"
#include "bdf_step.h"

namespace {

// Takes one step of the BDF integrator over NY unknowns subject to NC constraint rows, repeating
// the attempt with a changed step size until it is accepted or a negative idid gives up. The two
// exported entry points differ only in where they find the counter elements and the row-scaling
// flag, and both run the shared step. An attempt predicts from the history phi, corrects through
// rpdac3_, and lets rpdac4_ rebuild and factor the matrix when jcalc is -1. The factors, pivots
// and row norms stay in wm and iwm between calls, so the caller must leave those arrays untouched
// while jcalc lets them be reused.
constexpr int kMaxIterations = 4;

/* IDUM element numbers of the step's counters (1-based), in the order of the
 * instance's element table from NST on. */
enum { E_NST = 2, E_NRE, E_NJE, E_NETF, E_NCFN, E_MAXORD };
// Indexed by the enum above: NST is element 11, so step reads it as iwm[10], and MAXORD is element
// 3. The first two entries are not read by step.
const int kDirectElements[8] = {17, 18, 11, 12, 13, 14, 15, 3};

/* The step shared by both drivers; el holds the IDUM element numbers. */
int step(const int* el, int rowScaling, double* tn, double* y, double* yprime, int* neq,
         int* ny, int* callinfo, RpdResidual res, RpdDaeJacobian jac, double* h, double* wt,
         int* jstart, int* idid, double* rpar, int* ipar, double* phi, double* delta, double* e,
         double* wm, int* iwm, double* alpha, double* beta, double* gamma, double* psi,
         double* sigma, double* cj, double* cjold, double* hold, double* s, double* hmin,
         double* uround, int* iphase, int* jcalc, int* k, int* kold, int* ns)
{
    static const char kName[] = "RPDAC2";
    int* I = iwm - 1;
    const int n = *ny;
    int nc = *neq - *ny;
    // The leading dimension must be at least 1 for LINPACK even when there are no constraint rows.
    int ldc = std::max(1, nc);
    int maxit = kMaxIterations;
    int mtype = 2;
    int& nst = I[el[E_NST]];
    int& nre = I[el[E_NRE]];
    int& nje = I[el[E_NJE]];
    int& netf = I[el[E_NETF]];
    int& ncfn = I[el[E_NCFN]];
    const int maxord = I[el[E_MAXORD]];
    int irowsc = rowScaling;

    *idid = 1;
    // These two count failures within this call and steer the retries, while netf and ncfn
    // accumulate over calls and are cleared only when jstart is 0.
    int ncf = 0, nef = 0;
    const bdf::Coefficients co{alpha, beta, gamma, psi, sigma};
    if (*jstart == 0) {
        netf = 0;
        ncfn = 0;
        bdf::startSequence(co, *h, k, kold, hold, jstart, jcalc, iphase, ns);
        *cj = 1.0 / *h;
        *cjold = *cj;
    }

    const bdf::Norm norm{ny, wt, rpar, ipar};
    for (;;) { /* one attempt */
        const double xold = *tn;
        bdf::coefficients(co, *k, *h, *hold, *kold, ns);
        double alphas = 0.0, ck = 0.0;
        bdf::formula(co, *k, &alphas, &ck);
        const double cjlast = *cj;
        *cj = -alphas / *h;
        const double r = *cj / *cjold;
        // cjold is the cj the current factors were built with. A ratio outside 0.6 to 1.667 is too
        // far for rpdac3_ to compensate by scaling: doubling h with the same alphas gives 0.5 and
        // so forces a new matrix.
        if (r < 0.6 || r > 1.0 / 0.6) *jcalc = -1;
        if (*cj != cjlast) *s = 100.0;
        bdf::scaleHistory(co, n, *k, *ns, phi);
        *tn += *h;
        bdf::predict(co, n, *k, phi, y, yprime);
        int ier = 0, ires = 0;
        if (rpdac3_(neq, ny, &nc, &ldc, tn, y, yprime, rpar, ipar, jcalc, h, cj, cjold, uround,
                    &nre, &nje, &maxit, callinfo, res, wt, &mtype, &irowsc, &I[1], &I[2], e,
                    delta, wm, iwm + 22, &ier, &ires, jac) != 0)
            return rpdCallbackFailed(kName);
        const bool convgd = ier == 0 && ires == 0;

        bdf::Estimate est{*k, 0.0, 0.0, 0.0, 0.0};
        double err = 0.0;
        if (convgd) {
            est = bdf::testError(co, norm, *k, ck, xold, *h, phi, e, delta, &err);
        } else {
            updateErrCount(*k, 2, n, wt, e, 1, xold, *h, 0.0, 0.0);
        }

        // err is still 0 after a corrector failure, so convgd has to be tested too. A NaN err
        // fails the comparison and the step is rejected.
        if (convgd && err <= 1.0) {
            *idid = 1;
            ++nst;
            bdf::acceptStep(norm, est, maxord, *ns, iphase, k, kold, h, hold, phi, e, delta);
            return 0;
        }

        *iphase = 1;
        *tn = xold;
        // Runs before any branch below changes h or k, because it must undo the scaling with the
        // values this attempt used.
        bdf::restore(co, n, *k, *ns, *h, phi);
        if (convgd) {
            ++nef;
            ++netf;
            bdf::afterErrorTest(nef, est.knew, est.est, k, h);
            if (std::fabs(*h) < *hmin) *idid = -6;
        } else {
            ++ncfn;
            // From rpdac3_, ier 2 or 3 means a singular matrix and 1 a corrector that did not
            // converge. Singular matrices have their own limit there and do not add to ncf.
            if (ier >= 2) {
                *h *= 0.25;
                if (ier == 3 || std::fabs(*h) < *hmin) *idid = -8;
            } else if (ires <= -2) {
                *idid = -11;
            } else {
                ++ncf;
                *h *= 0.25;
                // The tenth corrector failure in one call gives up, or an earlier one if h falls
                // below hmin. The later assignments win: with ires -1 and nef 3 the result is -9,
                // not -10.
                if (ncf > 9 || std::fabs(*h) < *hmin) {
                    *idid = -7;
                    if (ires < 0) *idid = -10;
                    if (nef > 2) *idid = -9;
                }
            }
        }
        if (*idid < 0) {
            // y and yprime still hold the rejected attempt, so they are formed again from phi,
            // after tn and phi have been put back.
            rpdaz4_(tn, tn, y, yprime, ny, k, phi, psi);
            return 0;
        }
    }
}

}  // namespace

extern "C" int rpdac2_(double* tn, double* y, double* yprime, int* neq, int* ny, int* callinfo,
                       RpdResidual res, RpdDaeJacobian jac, double* h, double* wt, int* jstart,
                       int* idid, double* rpar, int* ipar, double* phi, double* delta,
                       double* e, double* wm, int* iwm, double* alpha, double* beta,
                       double* gamma, double* psi, double* sigma, double* cj, double* cjold,
                       double* hold, double* s, double* hmin, double* uround, int* iphase,
                       int* jcalc, int* k, int* kold, int* ns)
{
    // This entry takes its element table and row-scaling flag from the instance's record, so they
    // can differ between instances.
    const OdasslState& state = rpdRecords()->odassl;
    return step(state.element, state.rowScaling, tn, y, yprime, neq, ny, callinfo, res, jac, h,
                wt, jstart, idid, rpar, ipar, phi, delta, e, wm, iwm, alpha, beta, gamma, psi,
                sigma, cj, cjold, hold, s, hmin, uround, iphase, jcalc, k, kold, ns);
}

extern "C" int rpdad2_(double* tn, double* y, double* yprime, int* neq, int* ny, int* callinfo,
                       RpdResidual res, RpdDaeJacobian jac, double* h, double* wt, int* jstart,
                       int* idid, double* rpar, int* ipar, double* phi, double* delta,
                       double* e, double* wm, int* iwm, double* alpha, double* beta,
                       double* gamma, double* psi, double* sigma, double* cj, double* cjold,
                       double* hold, double* s, double* hmin, double* uround, int* iphase,
                       int* jcalc, int* k, int* kold, int* ns, void*, int* rowScaling)
{
    return step(kDirectElements, *rowScaling, tn, y, yprime, neq, ny, callinfo, res, jac, h, wt,
                jstart, idid, rpar, ipar, phi, delta, e, wm, iwm, alpha, beta, gamma, psi,
                sigma, cj, cjold, hold, s, hmin, uround, iphase, jcalc, k, kold, ns);
}

// Modified Newton iteration from the predicted y and yprime. The function value is 1 only when a
// callback failed; every numerical outcome returns 0 and is reported in ier and ires. On
// convergence e holds the total correction, corrected minus predicted y, which the error test then
// uses.
extern "C" int rpdac3_(int* neq, int* ny, int* nc, int* ldc, double* tn, double* y,
                       double* yprime, double* rpar, int* ipar, int* jcalc, double* h,
                       double* cj, double* cjold, double* uround, int* nre, int* nje,
                       int* maxit, int* callinfo, RpdResidual res, double* wt, int* mtype,
                       int* irowsc, int* ir1, int* ir2, double* e, double* delta, double* wm,
                       int* ipvt, int* ier, int* ires, RpdDaeJacobian)
{
    static const char kName[] = "RPDAC3";
    static const int job = 0;
    const int n = *ny;
    const int m = *nc;
    // wm is cut up in this order, and a reused matrix is found again only if the layout stays the
    // same. With NEQ 5 and NY 3 the parts start at 0, 5, 14, 20, 26 and 31, and 35 elements are
    // used.
    double* wv = wm;
    double* a11 = wv + *neq;
    double* a21 = a11 + static_cast<long>(n) * n;
    double* xt = a21 + static_cast<long>(m) * n;
    double* rn = xt + static_cast<long>(n) * m;
    double* sc = rn + *neq;
    int* ipvt2 = ipvt + n;
    int& singular = rpdRecords()->odassl.singularCount;

    for (int i = 0; i < n; ++i) e[i] = 0.0;
    *ier = 0;
    *ires = 0;
    int iteration = 0;
    double s = 100.0, oldnrm = 0.0;
    double ynorm = rpdaz6_(ny, y, wt, rpar, ipar);
    for (;;) {
        ++*nre;
        *ires = 0;
        if (res(callinfo, tn, y, yprime, delta, ires, rpar, ipar) != 0)
            return rpdCallbackFailed(kName);
        if (*ires != 0) return 0;
        // jcalc is -1 when a new matrix is wanted, 0 while the one built in this call is in use,
        // and 1 once a step has converged with it, which marks it as old for the next call.
        if (*jcalc == -1) {
            *jcalc = 0;
            ++*nje;
            int ierm = 0;
            if (rpdac4_(neq, ny, nc, ldc, tn, y, yprime, rpar, ipar, callinfo, res, delta, uround,
                        cj, h, wt, wv, a11, a21, xt, sc, rn, mtype, irowsc, ir1, ir2, ipvt,
                        ipvt2, ires, &ierm) != 0)
                return rpdCallbackFailed(kName);
            *cjold = *cj;
            if (ierm != 0) {
                // The count lives in the instance's record, so it runs on across calls: the first
                // two singular matrices in a row return 2, the third returns 3, which makes step
                // stop with idid -8.
                ++singular;
                *ier = singular <= 2 ? 2 : 3;
                return 0;
            }
            singular = 0;
            if (*ires != 0) return 0;
        }
        // Makes up for factors built with another cj: at a ratio of 1.5 the residual is multiplied
        // by 2 / 2.5 = 0.8. After a fresh matrix the two are equal and nothing is scaled.
        if (*cj != *cjold) {
            const double f = 2.0 / (1.0 + *cj / *cjold);
            for (int i = 0; i < *neq; ++i) delta[i] *= f;
        }
        // The matrix rows were divided by these norms before factoring, so the residual rows must
        // be divided by the same ones.
        if (*irowsc == 1)
            for (int i = *ir1; i <= *ir2; ++i) delta[i - 1] /= rn[i - 1];
        // The copy is solved in place to give inv(A11)*r1, while delta keeps r1 for the final
        // solve.
        for (int i = 0; i < n; ++i) wv[i] = delta[i];
        if (m > 0) {
            dgesl_(a11, ny, ny, ipvt, wv, &job);
            double* r2 = delta + n;
            for (int i = 0; i < m; ++i) {
                double sum = 0.0;
                for (int k = 0; k < n; ++k) sum += a21[i + static_cast<long>(k) * *ldc] * wv[k];
                r2[i] -= sum;
            }
            // r2 becomes the multipliers of the constraint rows. Adding A21^T times them to r1
            // before the last solve gives a correction x with A21*x equal to the constraint
            // residual.
            dgesl_(sc, ldc, nc, ipvt2, r2, &job);
            for (int j = 0; j < n; ++j) {
                double sum = 0.0;
                for (int i = 0; i < m; ++i) sum += a21[i + static_cast<long>(j) * *ldc] * r2[i];
                delta[j] += sum;
            }
        }
        dgesl_(a11, ny, ny, ipvt, delta, &job);
        for (int i = 0; i < n; ++i) {
            y[i] -= delta[i];
            e[i] -= delta[i];
            yprime[i] -= *cj * delta[i];
        }
        const double delnrm = rpdaz6_(ny, delta, wt, rpar, ipar);
        // A correction at roundoff level counts as converged whatever the rate: with uround 1e-14
        // and ynorm 10 the bound is 1e-11.
        bool converged = delnrm <= 100.0 * *uround * ynorm;
        bool failed = false;
        if (!converged) {
            if (iteration == 0) {
                oldnrm = delnrm;
            } else {
                // Mean contraction per iteration since the first correction. Norms of 0.1 and then
                // 0.02 give rate 0.2 and s = 0.25, so the estimated remaining error is 0.005 and
                // the test below passes.
                const double rate = std::pow(delnrm / oldnrm, 1.0 / iteration);
                if (rate > 0.9)
                    failed = true;
                else
                    s = rate / (1.0 - rate);
            }
            if (!failed) {
                // On the first pass s is 100, so a single iteration is enough only if delnrm is at
                // most 0.0033. A NaN norm never passes and ends at the iteration limit.
                if (s * delnrm <= 0.33) {
                    converged = true;
                } else if (++iteration >= *maxit) {
                    failed = true;
                }
            }
        }
        if (converged) {
            *ier = 0;
            *jcalc = 1;
            return 0;
        }
        if (!failed) continue;
        // The matrix was built in this call, so another one would not help. This also limits the
        // restart below to one per call.
        if (*jcalc == 0) {
            *ier = 1;
            return 0;
        }
        /* an old matrix: once more from the prediction with a fresh one */
        *jcalc = -1;
        // e has collected every correction and cj is constant during the call, so subtracting both
        // recovers the prediction up to rounding.
        for (int i = 0; i < n; ++i) {
            y[i] -= e[i];
            yprime[i] -= *cj * e[i];
            e[i] = 0.0;
        }
        iteration = 0;
        s = 100.0;
    }
}

// Builds the iteration matrix by differences, scales its rows if asked, then factors A11 and the
// Schur complement. On entry delta must hold the unscaled residual at the given y and yprime,
// since each column is differenced against it. A nonzero ier means no usable factors.
extern "C" int rpdac4_(int*, int* ny, int* nc, int* ldc, double* tn, double* y,
                       double* yprime, double* rpar, int* ipar, int* callinfo, RpdResidual res,
                       double* delta, double* uround, double* cj, double* h, double* wt,
                       double* wv, double* a11, double* a21, double* xt, double* sc, double* rn,
                       int*, int* irowsc, int* ir1, int* ir2, int* ipvt1, int* ipvt2, int* ires,
                       int* ier)
{
    static const char kName[] = "RPDAC4";
    static const int job = 0;
    const int n = *ny;
    const int m = *nc;
    const long lda = *ldc;
    // Every return from here on goes through rpdEndJacobianEvaluation; otherwise the run setting
    // would go on marking later model calls as Jacobian evaluations.
    rpdBeginJacobianEvaluation();
    *ier = 0;
    *ires = 0;
    const double squr = std::sqrt(*uround);
    /* Every form is perturbed through y' as well: rows without y' (the
     * constraints of the higher-index form) then get no CJ term. */
    const int evaluated = bdf::differenceColumns(
        n, squr, *h, tn, y, yprime, wt, wv, ires, callinfo, res, rpar, ipar,
        [&](int i, double yp, double d) { yprime[i] = yp + *cj * d; },
        [](int flag) { return flag == 0; },
        [&](int i, double del) {
            for (int k = 0; k < n; ++k)
                a11[k + static_cast<long>(i) * n] = (wv[k] - delta[k]) / del;
            for (int k = 0; k < m; ++k) {
                const double d = (wv[n + k] - delta[n + k]) / del;
                a21[k + static_cast<long>(i) * lda] = d;
                // xt receives the transpose, one column of length n per constraint, ready for the
                // solves with A11.
                xt[i + static_cast<long>(k) * n] = d;
            }
        });
    if (evaluated == 1) return rpdEndJacobianEvaluation(rpdCallbackFailed(kName));
    if (evaluated == 2) return rpdEndJacobianEvaluation(0);
    if (*irowsc == 1) {
        if (*ir1 <= n) {
            // ir1 and ir2 are 1-based, inclusive and count over all NEQ rows. With n 3 and the
            // range 2 to 5, this loop scales rows 2 and 3 of A11, and the next one constraint rows
            // 1 and 2.
            for (int i = *ir1; i <= std::min(*ir2, n); ++i) {
                double sum = 0.0;
                for (int j = 0; j < n; ++j) sum += a11[i - 1 + static_cast<long>(j) * n] * a11[i - 1 + static_cast<long>(j) * n];
                rn[i - 1] = std::sqrt(sum);
                // A practically zero row is reported as a singular matrix before it can be divided
                // by.
                if (rn[i - 1] < *uround) {
                    *ier = 1;
                    return rpdEndJacobianEvaluation(0);
                }
                for (int j = 0; j < n; ++j) a11[i - 1 + static_cast<long>(j) * n] /= rn[i - 1];
            }
        }
        if (*ir1 > n || *ir2 > n) {
            for (int c = std::max(*ir1, n + 1) - n; c <= *ir2 - n; ++c) {
                double sum = 0.0;
                for (int j = 0; j < n; ++j) sum += a21[c - 1 + j * lda] * a21[c - 1 + j * lda];
                double& norm = rn[n + c - 1];
                norm = std::sqrt(sum);
                if (norm < *uround) {
                    *ier = 1;
                    return rpdEndJacobianEvaluation(0);
                }
                for (int j = 0; j < n; ++j) {
                    a21[c - 1 + j * lda] /= norm;
                    // The transpose has to follow the scaling, or the Schur complement would mix
                    // scaled and unscaled rows.
                    xt[j + static_cast<long>(c - 1) * n] = a21[c - 1 + j * lda];
                }
            }
        }
    }
    dgefa_(a11, ny, ny, ipvt1, ier);
    // dgefa_ reports a zero pivot here, and solving with such factors would divide by it.
    if (*ier != 0) return rpdEndJacobianEvaluation(0);
    if (m > 0) {
        // Overwrites xt with inv(A11)*A21^T. a21 stays as it is, because the product below and
        // each later corrector solve need it.
        for (int c = 0; c < m; ++c) dgesl_(a11, ny, ny, ipvt1, xt + static_cast<long>(c) * n, &job);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) {
                double sum = 0.0;
                for (int k = 0; k < n; ++k)
                    sum += a21[i + k * lda] * xt[k + static_cast<long>(j) * n];
                sc[i + j * lda] = sum;
            }
        // Linearly dependent constraint rows, such as two equal ones, make this matrix singular
        // even when A11 is regular; ier then carries that back to rpdac3_.
        dgefa_(sc, ldc, nc, ipvt2, ier);
    }
    return rpdEndJacobianEvaluation(0);
}
