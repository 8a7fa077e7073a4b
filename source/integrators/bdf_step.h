/* bdf_step: the pieces of the fixed-leading-coefficient BDF step that the
 * overdetermined (ODASSL) and the inline (IDASSL) steps share around their
 * different correctors, DASSL's step some of them: the start of a sequence of
 * steps, the coefficients of a variable-step history, the predictor, the
 * local error estimates with the order that they suggest, the step and order
 * after an accepted step with the update of the differences, and the restore
 * after a failed attempt. The history PHI has n rows, column j holding the
 * (j-1)-th modified divided difference; ALPHA, BETA, GAMMA, PSI and SIGMA
 * have six elements. Element numbers are 1-based as in the steps. */
#ifndef BDF_STEP_H
#define BDF_STEP_H

#include <algorithm>
#include <cmath>

#include "dassl.h"
#include "kxres.h"
#include "kxruntime.h"

namespace bdf {

inline double* column(double* a, int rows, int j) { return a + static_cast<long>(j - 1) * rows; }

/* First increment of a difference-quotient column: relative to the largest
 * of the value, the step of the derivative and the weight, signed like the
 * derivative step. */
inline double increment(double squr, double y, double hyp, double wt)
{
    const double magnitude =
        squr * std::fmax(std::fmax(std::fabs(y), std::fabs(hyp)), std::fabs(wt));
    return hyp >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

/* The residual into out with unknown j moved by *del and its derivative as
 * movePrime(ypsave, del) sets it. An evaluation IRES does not accept is
 * retried with smaller increments of alternating sign (del, -del/5, del/25,
 * -del/125), each retry warned about. 0: evaluated, *del the increment really
 * taken, y and y' left moved; 1: the residual failed; 2: refused four times;
 * y and y' restored in both. */
template <class MovePrime, class Accepts>
int perturbedResidual(int j, double* del, double* tn, double* y, double* yprime, double* out,
                      int* ires, int* callinfo, RpdResidual res, double* rpar, int* ipar,
                      MovePrime movePrime, Accepts accepts)
{
    const double ysave = y[j];
    const double ypsave = yprime[j];
    for (int attempt = 1;; ++attempt) {
        y[j] = ysave + *del;
        *del = y[j] - ysave;
        movePrime(ypsave, *del);
        *ires = 0;
        const int failed = res(callinfo, tn, y, yprime, out, ires, rpar, ipar);
        if (failed != 0) {
            y[j] = ysave;
            yprime[j] = ypsave;
            return 1;
        }
        if (accepts(*ires)) return 0;
        y[j] = ysave;
        yprime[j] = ypsave;
        if (attempt == 4) return 2;
        CorvsimMessage("Failed to evaluate model for ODE-Jacobian");
        *del = -*del / 5.0;
    }
}

/* Difference quotients of the residual, column by column: unknown j moved by
 * its increment (its derivative as movePrime(j, ypsave, del) sets it), the
 * residual evaluated into out and handed to fill(j, del) before y and y' are
 * put back. 0: every column filled; 1: the residual failed; 2: a column
 * refused four times (see perturbedResidual). */
template <class MovePrime, class Accepts, class Fill>
int differenceColumns(int n, double squr, double h, double* tn, double* y, double* yprime,
                      const double* wt, double* out, int* ires, int* callinfo, RpdResidual res,
                      double* rpar, int* ipar, MovePrime movePrime, Accepts accepts, Fill fill)
{
    for (int j = 0; j < n; ++j) {
        double del = increment(squr, y[j], h * yprime[j], wt[j]);
        const double ysave = y[j];
        const double ypsave = yprime[j];
        const int evaluated = perturbedResidual(
            j, &del, tn, y, yprime, out, ires, callinfo, res, rpar, ipar,
            [&](double yp, double d) { movePrime(j, yp, d); }, accepts);
        if (evaluated != 0) return evaluated;
        fill(j, del);
        y[j] = ysave;
        yprime[j] = ypsave;
    }
    return 0;
}

struct Coefficients {
    double* alpha;
    double* beta;
    double* gamma;
    double* psi;
    double* sigma;
};

/* The first step of a sequence: order 1 with no older step, the first PSI
 * the step size h, a new iteration matrix and the phase that doubles the
 * step. */
inline void startSequence(const Coefficients& c, double h, int* k, int* kold, double* hold,
                          int* jstart, int* jcalc, int* iphase, int* ns)
{
    *k = 1;
    *kold = 0;
    *hold = 0.0;
    *jstart = 1;
    c.psi[0] = h;
    *jcalc = -1;
    *iphase = 0;
    *ns = 0;
}

/* NS for order k and step h, and the coefficients when they are not all
 * those of the last steps. */
inline void coefficients(const Coefficients& c, int k, double h, double hold, int kold, int* ns)
{
    const int kp1 = k + 1;
    if (h != hold || k != kold) *ns = 0;
    *ns = std::min(*ns + 1, kold + 2);
    if (*ns > kp1) return;
    c.beta[0] = c.alpha[0] = c.sigma[0] = 1.0;
    c.gamma[0] = 0.0;
    double t = h;
    for (int j = 2; j <= kp1; ++j) {
        const double sv = c.psi[j - 2];
        c.psi[j - 2] = t;
        c.beta[j - 1] = c.beta[j - 2] * c.psi[j - 2] / sv;
        t = sv + h;
        c.alpha[j - 1] = h / t;
        c.sigma[j - 1] = (j - 1) * c.sigma[j - 2] * c.alpha[j - 1];
        c.gamma[j - 1] = c.gamma[j - 2] + c.alpha[j - 2] / h;
    }
    c.psi[kp1 - 1] = t;
}

/* ALPHAS = -(1 + 1/2 + ... + 1/k) and the error constant CK. */
inline void formula(const Coefficients& c, int k, double* alphas, double* ck)
{
    double a0 = 0.0;
    *alphas = 0.0;
    for (int j = 1; j <= k; ++j) {
        *alphas -= 1.0 / j;
        a0 -= c.alpha[j - 1];
    }
    *ck = std::fmax(std::fabs(c.alpha[k] + *alphas - a0), c.alpha[k]);
}

/* The differences scaled to the new step (columns NS+1..k+1). */
inline void scaleHistory(const Coefficients& c, int n, int k, int ns, double* phi)
{
    for (int j = ns + 1; j <= k + 1; ++j) {
        double* pj = column(phi, n, j);
        for (int i = 0; i < n; ++i) pj[i] *= c.beta[j - 1];
    }
}

inline void predict(const Coefficients& c, int n, int k, const double* phi, double* y,
                    double* yprime)
{
    for (int i = 0; i < n; ++i) {
        y[i] = phi[i];
        yprime[i] = 0.0;
    }
    for (int j = 2; j <= k + 1; ++j) {
        const double* pj = phi + static_cast<long>(j - 1) * n;
        for (int i = 0; i < n; ++i) {
            y[i] += pj[i];
            yprime[i] += c.gamma[j - 1] * pj[i];
        }
    }
}

/* The weighted norm of the steps. */
struct Norm {
    int* n;
    double* wt;
    double* rpar;
    int* ipar;
    double operator()(double* v) const { return rpdaz6_(n, v, wt, rpar, ipar); }
};

/* Error estimates at orders k and k-1 (and k-2) from the corrector's total
 * change E; the order they suggest. DELTA is scratch. */
struct Estimate {
    int knew;
    double est, erkm1, terk, terkm1;
};
inline Estimate estimate(const Coefficients& c, const Norm& norm, int k, double enorm,
                         double* phi, const double* e, double* delta)
{
    const int n = *norm.n;
    Estimate r{k, 0.0, 0.0, 0.0, 0.0};
    const double erk = c.sigma[k] * enorm;
    r.terk = (k + 1) * erk;
    r.est = erk;
    if (k == 1) return r;
    const double* pkp1 = column(phi, n, k + 1);
    for (int i = 0; i < n; ++i) delta[i] = pkp1[i] + e[i];
    r.erkm1 = c.sigma[k - 1] * norm(delta);
    r.terkm1 = k * r.erkm1;
    bool lower;
    if (k > 2) {
        const double* pk = column(phi, n, k);
        for (int i = 0; i < n; ++i) delta[i] += pk[i];
        const double erkm2 = c.sigma[k - 2] * norm(delta);
        lower = std::fmax(r.terkm1, (k - 1) * erkm2) <= r.terk;
    } else {
        lower = r.terkm1 <= 0.5 * r.terk;
    }
    if (lower) {
        r.knew = k - 1;
        r.est = r.erkm1;
    }
    return r;
}

/* The differences after an accepted step of order k with the corrector's
 * total change E. */
inline void updateDifferences(int n, int k, int maxord, const double* e, double* phi)
{
    const int kp1 = k + 1, kp2 = k + 2;
    if (k != maxord) {
        double* pkp2 = column(phi, n, kp2);
        for (int i = 0; i < n; ++i) pkp2[i] = e[i];
    }
    double* pkp1 = column(phi, n, kp1);
    for (int i = 0; i < n; ++i) pkp1[i] += e[i];
    for (int j = kp1 - 1; j >= 1; --j) {
        double* pj = column(phi, n, j);
        const double* pj1 = column(phi, n, j + 1);
        for (int i = 0; i < n; ++i) pj[i] += pj1[i];
    }
}

/* The error test of a converged corrector at order k: *err = CK times the
 * norm of E, counted for the step statistics of the attempt from xold with
 * step h, and the estimates with the order they suggest (estimate). */
inline Estimate testError(const Coefficients& c, const Norm& norm, int k, double ck, double xold,
                          double h, double* phi, double* e, double* delta, double* err)
{
    const int n = *norm.n;
    const double enorm = norm(e);
    *err = ck * enorm;
    updateErrCount(k, *err > 1.0 ? 1 : 0, n, norm.wt, e, 1, xold, h, *err,
                   ck * std::sqrt(1.0 / n));
    return estimate(c, norm, k, enorm, phi, e, delta);
}

/* After an accepted step of order k (already recorded as KOLD, with the
 * order difference kdiff to the step before): the order and step size of
 * the next step, and the differences updated with E. */
inline void accept(const Norm& norm, Estimate r, int k, int kdiff, int maxord, int ns,
                   int* iphase, int* knext, double* h, double* phi, const double* e,
                   double* delta)
{
    const int n = *norm.n;
    const int kp1 = k + 1, kp2 = k + 2, km1 = k - 1;
    if (r.knew == km1 || k == maxord) *iphase = 1;
    *knext = k;
    if (*iphase == 0) {
        *knext = kp1;
        *h *= 2.0;
    } else {
        if (r.knew == km1) {
            *knext = km1;
            r.est = r.erkm1;
        } else if (k != maxord && kp1 < ns && kdiff != 1) {
            const double* pkp2 = column(phi, n, kp2);
            for (int i = 0; i < n; ++i) delta[i] = e[i] - pkp2[i];
            const double erkp1 = norm(delta) / (k + 2);
            const double terkp1 = (k + 2) * erkp1;
            if (k == 1) {
                if (terkp1 < 0.5 * r.terk) {
                    *knext = kp1;
                    r.est = erkp1;
                }
            } else if (r.terkm1 <= std::fmin(r.terk, terkp1)) {
                *knext = km1;
                r.est = r.erkm1;
            } else if (terkp1 < r.terk) {
                *knext = kp1;
                r.est = erkp1;
            }
        }
        const double rr = std::pow(2.0 * r.est + 0.0001, -1.0 / (*knext + 1));
        if (rr >= 2.0)
            *h *= 2.0;
        else if (rr <= 1.0)
            *h *= std::fmax(0.5, std::fmin(0.9, rr));
    }
    updateDifferences(n, k, maxord, e, phi);
}

/* An accepted step of order *k and size *h recorded as the last one (KOLD,
 * HOLD), then the order, step size and differences of the next (accept). */
inline void acceptStep(const Norm& norm, const Estimate& r, int maxord, int ns, int* iphase,
                       int* k, int* kold, double* h, double* hold, double* phi, const double* e,
                       double* delta)
{
    const int kdiff = *k - *kold;
    *kold = *k;
    *hold = *h;
    accept(norm, r, *kold, kdiff, maxord, ns, iphase, k, h, phi, e, delta);
}

/* A failed attempt of order k: the history and PSI as before it. */
inline void restore(const Coefficients& c, int n, int k, int ns, double h, double* phi)
{
    for (int j = ns + 1; j <= k + 1; ++j) {
        double* pj = column(phi, n, j);
        for (int i = 0; i < n; ++i) pj[i] /= c.beta[j - 1];
    }
    for (int j = 2; j <= k + 1; ++j) c.psi[j - 2] = c.psi[j - 1] - h;
}

/* After the nef-th error-test failure of this step: order and step size. */
inline void afterErrorTest(int nef, int knew, double est, int* k, double* h)
{
    if (nef == 1) {
        *k = knew;
        *h *= std::fmax(0.25, std::fmin(0.9, 0.9 * std::pow(2.0 * est + 0.0001, -1.0 / (*k + 1))));
    } else if (nef == 2) {
        *k = knew;
        *h *= 0.25;
    } else {
        *k = 1;
        *h *= 0.25;
    }
}

}  // namespace bdf

#endif /* BDF_STEP_H */
