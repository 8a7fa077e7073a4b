/* dassl_core: the numerical core of the residual-form BDF methods: error
 * weights, weighted norm, interpolation between steps, one variable-order
 * variable-step step with its modified Newton corrector, and the consistent
 * initial derivative. Owns nothing: the history lives in the driver's work
 * arrays, the order-1 corrector record in the instance's records. */
#include <algorithm>
#include <cmath>

#include "bdf_step.h"
#include "dassl.h"
#include "idassl.h"
#include "kxres.h"

namespace {

/* Column j (from 1) of an NEQ-row array. */
inline double* column(double* a, int neq, int j) { return a + static_cast<long>(j - 1) * neq; }

bool daeMode() { return rpdRecords()->form.ftype == RPD_FTYPE_DAE; }

/* The model's hook after an accepted step, on the derivative vector of its form. */
void postStepHook(double t)
{
    const IntegratorKernelHooks* hooks = rpdKernelHooks();
    void (*hook)(double) = daeMode() ? hooks->initializeData3 : hooks->initializeData2;
    if (hook) hook(t);
}

// Forgets the order-1 corrector record. It outlives a single rpdaz5_ call, so it is cleared before
// an initial derivative is sought with the DASSL matrix and when the order is raised to 3 or more.
void clearOrderOne()
{
    DasslOrderOne& o = rpdRecords()->dassl;
    o.rateFailures = 0;
    o.steps = 0;
    o.caution = 0;
}

/* Diagnostics of a step; nothing unless the error counts are switched on. */
void countStep(int k, int kind, int neq, const double* wt, const double* e, double t, double h,
               double err, double scale)
{
    updateErrCount(k, kind, neq, wt, e, 1, t, h, err, scale);
}

}  // namespace

// The sign of Y does not matter: RTOL 1e-3, ATOL 1e-6 and Y = -2 give 0.002001. Where Y and ATOL
// are both 0 the weight is 0, and rpdaz6_ divides by it, so the weights have to be checked before
// a norm is taken.
extern "C" int rpdaz2_(int* neq, int* iwt, double* rtol, double* atol, double* y, double* wt,
                       double*, int*)
{
    double rtoli = rtol[0];
    double atoli = atol[0];
    for (int i = 0; i < *neq; ++i) {
        if (*iwt != 0) {
            rtoli = rtol[i];
            atoli = atol[i];
        }
        wt[i] = rtoli * std::fabs(y[i]) + atoli;
    }
    return 0;
}

// The ratios are divided by the largest of them before squaring, so no square exceeds 1. For v =
// (3, 4) with unit weights the largest is 4, the sum 0.5625 + 1, and the result 4*sqrt(0.78125) =
// 3.54.
extern "C" double rpdaz6_(int* neq, double* v, double* wt, double*, int*)
{
    double vmax = 0.0;
    for (int i = 0; i < *neq; ++i) vmax = rpdMaxKeepingNaN(vmax, std::fabs(v[i] / wt[i]));
    // An all-zero vector, or no elements at all, ends here; going on would divide 0 by 0. A NaN
    // does not satisfy the comparison and so reaches the result.
    if (vmax <= 0.0) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < *neq; ++i) {
        const double q = v[i] / wt[i] / vmax;
        sum += q * q;
    }
    return vmax * std::sqrt(sum / *neq);
}

// Evaluates the polynomial through the history at TOUT: c is the factor of column j in the value,
// d its derivative. With KOLD 1, PSI(1) = 0.1 and TOUT 0.05 before TN, c is -0.5 and d is 10. At
// TOUT = TN every c after the first is 0, so Y is column 1.
extern "C" int rpdaz4_(double* tn, double* tout, double* yout, double* ypout, int* neq,
                       int* kold, double* phi, double* psi)
{
    const int n = *neq;
    const int koldp1 = *kold + 1;
    const double temp1 = *tout - *tn;
    for (int i = 0; i < n; ++i) {
        yout[i] = phi[i];
        ypout[i] = 0.0;
    }
    double c = 1.0;
    double d = 0.0;
    double gamma = temp1 / psi[0];
    for (int j = 2; j <= koldp1; ++j) {
        // The product rule needs the old c, so d has to be updated before c.
        d = d * gamma + c / psi[j - 2];
        c = c * gamma;
        // The last pass still reads PSI(KOLD+1), so that element must exist although the factor
        // made from it is not used.
        gamma = (temp1 + psi[j - 2]) / psi[j - 1];
        const double* pj = column(phi, n, j);
        for (int i = 0; i < n; ++i) {
            yout[i] += c * pj[i];
            ypout[i] += d * pj[i];
        }
    }
    return 0;
}

// Each attempt scales the history, predicts, corrects and tests the error; a failed one puts the
// history back and tries again with a smaller step and perhaps a lower order. On success Y and
// YPRIME are at the new X, KOLD and HOLD describe the step taken, and K and H are already those of
// the next. A step given up also returns 0, with the reason in a negative IDID, so the caller must
// look at both.
extern "C" int rpdaz5_(double* x, double* y, double* yprime, int* neq, int* callinfo,
                       RpdResidual res, RpdDaeJacobian jac, double* h, double* hused, double* wt,
                       int* jstart, int* idid, double* rpar, int* ipar, double* phi,
                       double* delta, double* e, double* wm, int* idum, double* alpha,
                       double* beta, double* gamma, double* psi, double* sigma, double* cj,
                       double* cjold, double* hold, double* s, double* hmin, double* uround,
                       int* iphase, int* jcalc, int* k, int* kold, int* ns, int* nonneg,
                       int* ntemp)
{
    static const char kName[] = "RPDAZ5";
    const int n = *neq;
    const bool dae = daeMode();
    DasslOrderOne& orderOne = rpdRecords()->dassl;
    // These offsets count from 0 and the names in dae_slots from 1: idum[2] is I_MAXORD, idum[10]
    // I_NST, idum[14] I_NCFN. A change of layout has to be made in both places.
    int& maxord = idum[2];
    int& nst = idum[10];
    int& nre = idum[11];
    int& nje = idum[12];
    int& netf = idum[13];
    int& ncfn = idum[14];

    int maxit = 4;
    // A DAE gets as many iterations as it has unknowns, but not fewer than 25 nor more than 100.
    if (dae) maxit = n <= 25 ? 25 : (n < 100 ? n : 100);
    *idid = 1;
    double xold = *x;
    // Failures are counted over all attempts of this step: ncf for the corrector, nef for the
    // error test, nsf for the matrix. Only nsf goes back to 0, when a matrix is factored.
    int ncf = 0, nef = 0, nsf = 0;
    int ier = 0, ires = 0;
    double est = 0.0, erk = 0.0, terk = 0.0, erkm1 = 0.0, terkm1 = 0.0, erkm2 = 0.0,
           terkm2 = 0.0, erkp1 = 0.0, terkp1 = 0.0, ck = 0.0, enorm = 0.0, err = 0.0;
    int knew = 0;
    const bdf::Coefficients c{alpha, beta, gamma, psi, sigma};

    // Start of a sequence. CJOLD must be set before the ratio CJ/CJOLD is formed below; at order 1
    // CJ is also 1/H, so the ratio starts at 1.
    if (*jstart == 0) {
        netf = 0;
        ncfn = 0;
        bdf::startSequence(c, *h, k, kold, hold, jstart, jcalc, iphase, ns);
        *cjold = 1.0 / *h;
        *cj = *cjold;
        *s = 100.0;
    }

    for (;;) { /* one attempt of the step; failures come back here */
        const int kp1 = *k + 1;
        const int kp2 = *k + 2;
        const int km1 = *k - 1;
        xold = *x;
        bdf::coefficients(c, *k, *h, *hold, *kold, ns);
        // Must follow the call above, which updates NS. Columns from nsp1 on are scaled now and
        // scaled back after a failure; when NS exceeds k+1 there are none.
        const int nsp1 = *ns + 1;
        double alphas = 0.0;
        bdf::formula(c, *k, &alphas, &ck);
        *cj = -alphas / *h;
        {
            const double xrate = 0.25;
            // An old matrix is kept while CJ/CJOLD lies within 0.6 and 1.67. Going from order 1 to
            // 2 at the same step gives 1.5 and keeps it; halving the step at the same order gives
            // 2 and forces a new one.
            const double lower = (1.0 - xrate) / (1.0 + xrate);
            const double upper = 1.0 / lower;
            if (*cj / *cjold < lower || *cj / *cjold > upper) *jcalc = -1;
        }
        *s = 100.0;
        // Changes PHI in place, so each way to another attempt has to pass the restore further
        // down first.
        bdf::scaleHistory(c, n, *k, *ns, phi);
        *x += *h;

        bool convgd = true;
        for (;;) { /* predictor and corrector; a stale matrix sends us back here */
            // PHI is not touched by the corrector, so a second pass with a new matrix starts from
            // the same prediction.
            bdf::predict(c, n, *k, phi, y, yprime);
            const double pnorm = rpdaz6_(neq, y, wt, rpar, ipar);

            convgd = true;
            int m = 0;
            ++nre;
            ires = 0;
            // A failing callback leaves at once, with X advanced and PHI scaled as they are. A
            // negative IRES instead goes through the restore and may be retried.
            if (res(callinfo, x, y, yprime, delta, &ires, rpar, ipar) != 0)
                return rpdCallbackFailed(kName);
            bool failed = ires < 0;
            if (!failed && *jcalc == -1) {
                ++nje;
                *jcalc = 0;
                if (rpdaz8_(neq, x, y, yprime, delta, cj, h, &ier, wt, e, wm, idum, callinfo,
                            res, &ires, uround, jac, rpar, ipar, ntemp) != 0)
                    return rpdCallbackFailed(kName);
                *cjold = *cj;
                *s = 100.0;
                // A nonzero ier also selects the branch that handles the failure after the
                // restore, ahead of any look at ires.
                if (ires < 0 || ier != 0)
                    failed = true;
                else
                    nsf = 0;
            }
            bool redo = false;
            if (!failed) {
                // E gathers the whole change from the predictor, so Y stays the prediction plus E.
                // The error test and the update of the differences both rest on this.
                for (int i = 0; i < n; ++i) e[i] = 0.0;
                int tolerated = 0; /* DAE mode: slow rates let through */
                double oldnrm = 0.0;
                for (;;) {
                    // Makes up for a matrix built with an older CJ: a ratio of 1.5 shrinks the
                    // correction by 0.8, a fresh matrix leaves it alone.
                    const double temp1 = 2.0 / (1.0 + *cj / *cjold);
                    for (int i = 0; i < n; ++i) delta[i] *= temp1;
                    rpdaz7_(neq, delta, wm, idum);
                    // YPRIME moves by CJ times the change of Y, which keeps the two tied by the
                    // BDF formula for which the matrix was formed.
                    for (int i = 0; i < n; ++i) {
                        y[i] -= delta[i];
                        e[i] -= delta[i];
                        yprime[i] -= *cj * delta[i];
                    }
                    const double delnrm = rpdaz6_(neq, delta, wt, rpar, ipar);
                    enum { Converged, Iterate, GiveUp } next = Iterate;
                    bool sTest = false;
                    // A correction at rounding level counts as converged whatever the rate, and
                    // even under caution.
                    if (delnrm <= 100.0 * *uround * pnorm) {
                        next = Converged;
                    } else if (m == 0) {
                        // No rate is known yet and S is still 100, so the first correction passes
                        // only with a norm of at most 0.0033. Its norm stays the reference for all
                        // later rates.
                        oldnrm = delnrm;
                        sTest = true;
                    } else {
                        // Mean rate per iteration since the first correction. Norms of 0.1 and
                        // then 0.001 at m = 2 give 0.1 and S = 0.111; S times the last norm
                        // estimates what is left to correct, as the tail of a geometric series.
                        const double rate = rpdPow(delnrm / oldnrm, 1.0 / m);
                        if (rate <= 0.9) {
                            *s = rate / (1.0 - rate);
                            sTest = true;
                        } else if (dae && ++tolerated <= 9) {
                            *s = rate / (1.0 - rate);
                            sTest = true;
                        } else {
                            if (m == 1 && *k == 1) ++orderOne.rateFailures;
                            // Without caution, or with a first correction above 0.01, a bad rate
                            // ends the iteration. Under caution it goes on, and from m = 2 a first
                            // correction of at most 1e-4 with a rate below 1.1 is taken as
                            // converged.
                            if (100.0 * oldnrm > 1.0 || orderOne.caution == 0)
                                next = GiveUp;
                            else if (m <= 1 || oldnrm > 1e-4)
                                next = Iterate;
                            else if (rate < 1.1)
                                next = Converged;
                            else
                                next = Iterate;
                        }
                    }
                    if (sTest) {
                        // Under caution the first correction is not enough, so that at least one
                        // rate is measured.
                        if (*s * delnrm <= 0.33 && !(orderOne.caution == 1 && m == 0))
                            next = Converged;
                        else
                            next = Iterate;
                    }
                    if (next == Iterate) {
                        ++m;
                        if (m >= maxit) {
                            next = GiveUp;
                        } else {
                            ++nre;
                            ires = 0;
                            if (res(callinfo, x, y, yprime, delta, &ires, rpar, ipar) != 0)
                                return rpdCallbackFailed(kName);
                            // A point refused during the iteration fails the attempt directly,
                            // without first trying a new matrix.
                            if (ires < 0) {
                                failed = true;
                                break;
                            }
                            continue;
                        }
                    }
                    if (next == GiveUp) {
                        // JCALC is 0 only when the matrix was built in this pass, so a better one
                        // is not to be had. Otherwise the matrix is old and the same step is
                        // repeated with a new one, at most once per attempt.
                        if (*jcalc == 0) {
                            failed = true;
                        } else {
                            countStep(*k, 2, n, wt, e, xold, *h, 0.0, 0.0);
                            *jcalc = -1;
                            redo = true;
                        }
                        break;
                    }
                    /* converged */
                    if (*nonneg != 0) {
                        // Small negative values are taken out of E only. Y keeps them, but column
                        // 1 of the updated differences becomes max(Y, 0).
                        for (int i = 0; i < n; ++i) delta[i] = std::fmin(y[i], 0.0);
                        if (rpdaz6_(neq, delta, wt, rpar, ipar) > 0.33)
                            failed = true;
                        else
                            for (int i = 0; i < n; ++i) e[i] -= delta[i];
                    }
                    break;
                }
            }
            if (redo) continue;
            convgd = !failed;
            *jcalc = 1;
            break;
        }

        if (convgd) {
            enorm = rpdaz6_(neq, e, wt, rpar, ipar);
            err = ck * enorm;
            countStep(*k, err > 1.0 ? 1 : 0, n, wt, e, xold, *h, err, ck * std::sqrt(1.0 / n));
            if (*k == 1) ++orderOne.steps;
            // Caution needs four converged order-1 correctors and a bad rate for at least a
            // quarter of them: 8 steps with 2 failures switch it on, 9 with 2 switch it off.
            orderOne.caution =
                (orderOne.steps >= 4 && orderOne.steps <= 4 * orderOne.rateFailures) ? 1 : 0;

            erk = sigma[*k] * enorm;
            terk = (*k + 1) * erk;
            est = erk;
            knew = *k;
            if (*k > 1) {
                const double* pkp1 = column(phi, n, kp1);
                // This sum is what column k+1 will hold after the step, and adding column k below
                // gives the new column k. The lower-order errors are thus read off the differences
                // to come.
                for (int i = 0; i < n; ++i) delta[i] = pkp1[i] + e[i];
                erkm1 = sigma[*k - 1] * rpdaz6_(neq, delta, wt, rpar, ipar);
                terkm1 = *k * erkm1;
                bool lower = false;
                if (*k > 2) {
                    const double* pk = column(phi, n, *k);
                    for (int i = 0; i < n; ++i) delta[i] = pk[i] + delta[i];
                    erkm2 = sigma[*k - 2] * rpdaz6_(neq, delta, wt, rpar, ipar);
                    terkm2 = (*k - 1) * erkm2;
                    lower = std::fmax(terkm1, terkm2) <= terk;
                } else {
                    // At order 2 there is no order k-2 to back the decision, so order 1 must look
                    // twice as good.
                    lower = terkm1 <= 0.5 * terk;
                }
                if (lower) {
                    knew = km1;
                    est = erkm1;
                }
            }
        } else {
            countStep(*k, 2, n, wt, e, xold, *h, 0.0, 0.0);
        }

        // convgd has to be tested first: after a failed corrector err still holds the value of an
        // earlier attempt.
        if (convgd && err <= 1.0) {
            /* accepted */
            postStepHook(*x);
            *idid = 1;
            ++nst;
            // Taken before KOLD is overwritten. A difference of 1 means that the order has just
            // been raised, which bars another raise below.
            const int kdiff = *k - *kold;
            *kold = *k;
            *hold = *h;
            *hused = *h;
            // The starting phase ends for good at the first hint of a lower order or at the
            // maximum order; a failed attempt ends it too. Until then each accepted step raises
            // the order and doubles the step.
            if (knew == km1 || *k == maxord) *iphase = 1;
            if (*iphase == 0) {
                *k = kp1;
                *h *= 2.0;
            } else {
                if (knew == km1) {
                    *k = km1;
                    est = erkm1;
                } else if (*k != maxord && kp1 < *ns && kdiff != 1) {
                    // Column k+2 holds E of the step before. Its difference from the new E
                    // estimates order k+1 only if step and order have stayed constant, hence the
                    // condition on NS.
                    const double* pkp2 = column(phi, n, kp2);
                    for (int i = 0; i < n; ++i) delta[i] = e[i] - pkp2[i];
                    erkp1 = (1.0 / (*k + 2)) * rpdaz6_(neq, delta, wt, rpar, ipar);
                    terkp1 = (*k + 2) * erkp1;
                    bool raise = false;
                    // Order 1 has no lower order to compare with, so a raise must promise less
                    // than half the error.
                    if (*k == 1) {
                        raise = terkp1 < 0.5 * terk;
                    } else if (terkm1 <= std::fmin(terk, terkp1)) {
                        *k = km1;
                        est = erkm1;
                    } else {
                        raise = terkp1 < terk && *k != maxord;
                    }
                    if (raise) {
                        *k = kp1;
                        est = erkp1;
                        if (*k >= 3) clearOrderOne();
                    }
                }
                // Under caution the exponent falls from -1/2 to -1/20, which damps step changes.
                // An estimate of 0.1 gives r = 2.24 and doubles the step normally, but r = 1.08
                // and no change under caution.
                const double base = (*k == 1 && orderOne.caution == 1) ? 20.0 : (*k + 1);
                const double r = rpdPow(2.0 * est + 0.0001, -1.0 / base);
                // Between 1 and 2 the step is left alone, so that the coefficients and the matrix
                // can be used again. A cut is by at least a tenth and at most a half: r = 0.95
                // still gives 0.9.
                if (r >= 2.0)
                    *h *= 2.0;
                else if (r <= 1.0)
                    *h *= std::fmax(0.5, std::fmin(0.9, r));
            }
            /* differences for the next step, with the order of this one */
            bdf::updateDifferences(n, *kold, maxord, e, phi);
            return 0;
        }

        /* failed step: restore the history and decide */
        *iphase = 1;
        *x = xold;
        // Undoes the scaling with the BETA of this attempt, so it must come before the
        // coefficients are formed again.
        if (kp1 >= nsp1) {
            for (int j = nsp1; j <= kp1; ++j) {
                const double temp1 = 1.0 / beta[j - 1];
                double* pj = column(phi, n, j);
                for (int i = 0; i < n; ++i) pj[i] *= temp1;
            }
        }
        // Takes back the step that was added to each PSI. H must still be the one of the failed
        // attempt, so the new step is chosen only after this.
        for (int i = 2; i <= kp1; ++i) psi[i - 2] = psi[i - 1] - *h;

        bool retry = false;
        if (convgd) {
            ++nef;
            ++netf;
            // The first failure trusts the estimate: new order 1 with est = 2 gives
            // 0.9/sqrt(4.0001) = 0.45. The second just quarters the step, and from the third on
            // the order drops to 1 as well.
            if (nef == 1) {
                *k = knew;
                double r = 0.9 * rpdPow(2.0 * est + 0.0001, -1.0 / (*k + 1));
                r = std::fmax(0.25, std::fmin(0.9, r));
                *h *= r;
            } else if (nef == 2) {
                *k = knew;
                *h *= 0.25;
            } else {
                *k = 1;
                *h *= 0.25;
            }
            retry = std::fabs(*h) >= *hmin;
            if (!retry) *idid = -6;
        } else {
            ++ncfn;
            if (ier != 0) {
                ++nsf;
                *h *= 0.25;
                // The third matrix failure without a good factorization in between gives up.
                retry = nsf <= 2 && std::fabs(*h) >= *hmin;
                if (!retry) *idid = -8;
            } else if (ires == -2) {
                *idid = -11;
            } else {
                ++ncf;
                *h *= 0.25;
                // The tenth corrector failure gives up. A quartered step raises CJ fourfold at the
                // same order, which is always outside the range above, so each of these retries
                // builds a new matrix.
                retry = ncf <= 9 && std::fabs(*h) >= *hmin;
                if (!retry) {
                    *idid = -7;
                    // The later assignment wins: repeated error-test failures (-9) outrank a
                    // refusal by the model (-10), which outranks plain non-convergence (-7).
                    if (ires < 0) *idid = -10;
                    if (nef >= 3) *idid = -9;
                }
            }
        }
        if (retry) continue;
        if (dae && (*idid == -6 || *idid == -7 || *idid == -9 || *idid == -10))
            VrxErrCountDAEIterationVariableJump(n, wt, e, 1, *x,
                                                rpdaz6_(neq, e, wt, rpar, ipar));
        // With X and the history restored, this brings Y and YPRIME back to the start of the step,
        // in place of the rejected iterate.
        rpdaz4_(x, x, y, yprime, neq, k, phi, psi);
        return 0;
    }
}

extern "C" int rpdaz3_(double* x, double* y, double* yprime, int* neq, int* callinfo,
                       RpdResidual res, RpdDaeJacobian jac, double* h, double* wt, int* idid,
                       double* rpar, int* ipar, double* phi, double* delta, double* e,
                       double* wm, int* idum, double* hmin, double* uround, int* nonneg,
                       int* ntemp)
{
    return rpdInitialDerivative(false, x, y, yprime, neq, callinfo, res, jac, h, wt, idid, rpar,
                                ipar, phi, delta, e, wm, idum, hmin, uround, nonneg, ntemp);
}

// Takes one backward Euler step of size H from X and accepts it when the corrector converges and Y
// has moved by a weighted norm of at most 1. X then stays at the end of that step, with Y and
// YPRIME belonging to it. When it gives up, IDID is -12 and the starting values are back.
int rpdInitialDerivative(bool reciprocalMatrix, double* x, double* y, double* yprime, int* neq,
                         int* callinfo, RpdResidual res, RpdDaeJacobian jac, double* h,
                         double* wt, int* idid, double* rpar, int* ipar, double* phi,
                         double* delta, double* e, double* wm, int* idum, double* hmin,
                         double* uround, int* nonneg, int* ntemp)
{
    static const char kName[] = "RPDAZ3";
    const int n = *neq;
    const int maxit = 10;
    const int mjac = 5;
    const double damp = 0.75;
    int& nre = idum[11];
    int& nje = idum[12];

    if (!reciprocalMatrix) clearOrderOne();
    *idid = 1;
    int nef = 0, ncf = 0, nsf = 0;
    const double xold = *x;
    const double ynorm = rpdaz6_(neq, y, wt, rpar, ipar);
    // Columns 1 and 2 of PHI keep the starting Y and YPRIME, from which each failed attempt is
    // undone.
    double* phi2 = column(phi, n, 2);
    for (int i = 0; i < n; ++i) {
        phi[i] = y[i];
        phi2[i] = yprime[i];
    }
    for (;;) {
        double cj = 1.0 / *h;
        *x += *h;
        for (int i = 0; i < n; ++i) y[i] += *h * yprime[i];
        int jcalc = -1;
        int m = 0;
        bool convgd = true;
        int ier = 0, ires = 0;
        double s = 0.0, oldnrm = 0.0, err = 0.0;
        for (;;) {
            ++nre;
            ires = 0;
            if (res(callinfo, x, y, yprime, delta, &ires, rpar, ipar) != 0)
                return rpdCallbackFailed(kName);
            if (ires < 0) {
                convgd = false;
                break;
            }
            if (jcalc == -1) {
                ++nje;
                jcalc = 0;
                /* The reciprocal form with every component differential is
                 * the same matrix. */
                double cjr = 1.0 / cj;
                const int failed =
                    reciprocalMatrix
                        ? d_rpdaz8__(neq, neq, x, y, yprime, delta, &cjr, h, &ier, wt, e, wm,
                                     idum, callinfo, res, &ires, uround, jac, rpar, ipar, ntemp)
                        : rpdaz8_(neq, x, y, yprime, delta, &cj, h, &ier, wt, e, wm, idum,
                                  callinfo, res, &ires, uround, jac, rpar, ipar, ntemp);
                if (failed != 0) return rpdCallbackFailed(kName);
                // Before a rate is known this lets the first correction pass only with a norm of
                // at most 3.3e-7.
                s = 1e6;
                if (ires < 0 || ier != 0) {
                    convgd = false;
                    break;
                }
                nsf = 0;
            }
            // Only three quarters of each correction is taken. On a linear problem with an exact
            // matrix the error then falls to a quarter per iteration: rate 0.25, s = 1/3.
            for (int i = 0; i < n; ++i) delta[i] *= damp;
            if (reciprocalMatrix)
                d_rpdaz7__(neq, delta, wm, idum);
            else
                rpdaz7_(neq, delta, wm, idum);
            for (int i = 0; i < n; ++i) {
                y[i] -= delta[i];
                yprime[i] -= cj * delta[i];
            }
            const double delnrm = rpdaz6_(neq, delta, wt, rpar, ipar);
            if (delnrm <= 100.0 * *uround * ynorm) break;
            if (m == 0) {
                oldnrm = delnrm;
            } else {
                const double rate = rpdPow(delnrm / oldnrm, 1.0 / m);
                if (rate > 0.9) {
                    convgd = false;
                    break;
                }
                s = rate / (1.0 - rate);
            }
            if (s * delnrm <= 0.33) break;
            ++m;
            if (m >= maxit) {
                convgd = false;
                break;
            }
            // Asks for a new matrix after five iterations. With the limit of 10 that happens once
            // per attempt, at m = 5.
            if ((m / mjac) * mjac == m) jcalc = -1;
        }
        if (convgd && *nonneg != 0) {
            for (int i = 0; i < n; ++i) delta[i] = std::fmin(y[i], 0.0);
            if (rpdaz6_(neq, delta, wt, rpar, ipar) > 0.33) {
                convgd = false;
            } else {
                // Unlike in rpdaz5_, Y itself is lifted to 0 here and YPRIME follows, since these
                // vectors are the result.
                for (int i = 0; i < n; ++i) {
                    y[i] -= delta[i];
                    yprime[i] -= cj * delta[i];
                }
            }
        }
        if (!convgd) {
            countStep(1, 2, n, wt, e, xold, *h, 0.0, 0.0);
        } else {
            for (int i = 0; i < n; ++i) e[i] = y[i] - phi[i];
            err = rpdaz6_(neq, e, wt, rpar, ipar);
            countStep(1, err > 1.0 ? 1 : 0, n, wt, e, xold, *h, err, std::sqrt(1.0 / n));
            if (err <= 1.0) return 0;
        }
        *x = xold;
        for (int i = 0; i < n; ++i) {
            y[i] = phi[i];
            yprime[i] = phi2[i];
        }
        if (convgd) {
            ++nef;
            // The error is taken as proportional to the step, so no root is drawn: err = 2 gives
            // 0.225. The factor stays within 0.1 and 0.5.
            const double r = std::fmax(0.1, std::fmin(0.5, 0.9 / (2.0 * err + 0.0001)));
            *h *= r;
            if (std::fabs(*h) < *hmin || nef > 9) {
                *idid = -12;
                return 0;
            }
        } else if (ier != 0) {
            ++nsf;
            *h *= 0.25;
            if (nsf > 2 || std::fabs(*h) < *hmin) {
                *idid = -12;
                return 0;
            }
        } else if (ires == -2) {
            *idid = -12;
            return 0;
        } else {
            // The model's refusals other than -2 and plain non-convergence share this count; the
            // tenth ends the search.
            ++ncf;
            *h *= 0.25;
            if (ncf > 9 || std::fabs(*h) < *hmin) {
                *idid = -12;
                return 0;
            }
        }
    }
}
