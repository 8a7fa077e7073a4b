/* idassl: the step of the inline-integrated BDF method with its two
 * correctors (the model's own through RESI, or a Newton iteration on the
 * model's residual), the iteration matrix in the reciprocal-coefficient form,
 * and the reverse-communication Newton solver for the model's inline
 * corrector. The step hands over through InlineStepData and the solver keeps
 * its iteration in InlineNewtonState, both records of the instance. */
#include <algorithm>
#include <cmath>

#include "crvf.h"
#include "dassl.h"
#include "idassl.h"
#include "bdf_step.h"
#include "kxres.h"
#include "kxruntime.h"

namespace {

// Bounds the corrections of one corrector pass, both in the step's own Newton loop and, through
// MAXIT, in the solver behind the model's inline corrector.
constexpr int kMaxIterations = 4;

}  // namespace

// Like the other plain forwarders here, this passes its arguments straight through to the DASSL
// routine, so a change to rpdaz2_ changes both integrators.
extern "C" int d_rpdaz2__(int* neq, int* iwt, double* rtol, double* atol, double* y, double* wt,
                          double* rpar, int* ipar)
{
    return rpdaz2_(neq, iwt, rtol, atol, y, wt, rpar, ipar);
}

extern "C" double d_rpdaz6__(int* neq, double* v, double* wt, double* rpar, int* ipar)
{
    return rpdaz6_(neq, v, wt, rpar, ipar);
}

extern "C" int d_rpdaz4__(double* tn, double* tout, double* yout, double* ypout, int* neq,
                          int* kold, double* phi, double* psi)
{
    return rpdaz4_(tn, tout, yout, ypout, neq, kold, phi, psi);
}

// Builds and factors the iteration matrix in WM. CJ multiplies y' here, y = history + CJ*y', so a
// differential column is dG/dY + (1/CJ)*dG/dY' and an algebraic column is dG/dY divided by CJ.
// DELTA must hold the residual at the unperturbed point. A nonzero return means a callback failed;
// a matrix that cannot be used is reported through IER, and a refused residual through a negative
// IRES.
extern "C" int d_rpdaz8__(int* neq, int* ndiff, double* tn, double* y, double* yprime,
                          double* delta, double* cj, double* h, int* ier, double* wt, double* e,
                          double* wm, int* idum, int* callinfo, RpdResidual res, int* ires,
                          double* uround, RpdDaeJacobian jac, double* rpar, int* ipar, int*)
{
    static const char kName[] = "RPDAZ8";
    const int n = *neq;
    const int nd = *ndiff;
    // The pivots start at IDUM(21), the element after the first twenty.
    int* ipvt = idum + 20;
    const int mtype = idum[3];
    *ier = 0;
    if (mtype == 3) return 0;
    // From here on every return goes through rpdEndJacobianEvaluation, which takes the return
    // code, so the begin and end calls stay paired on the failure paths too.
    rpdBeginJacobianEvaluation();
    if (mtype == 4 || mtype == 5) {
        /* No banded form of the reciprocal matrix: the driver refuses it. */
        *ier = 1;
        return rpdEndJacobianEvaluation(0);
    }
    if (mtype == 2) {
        const bool dae = rpdRecords()->form.ftype == RPD_FTYPE_DAE;
        const double squr = std::sqrt(*uround);
        *ires = 0;
        const int evaluated = bdf::differenceColumns(
            n, squr, *h, tn, y, yprime, wt, e, ires, callinfo, res, rpar, ipar,
            [&](int j, double yp, double d) {
                // Y' has to move with Y, because the BDF relation gives dY' = dY/CJ; the quotient
                // then picks up both partial derivatives at once.
                if (dae) yprime[j] = yp + d / *cj;
            },
            [](int flag) { return flag >= 0; },
            [&](int j, double del) {
                // Dividing by CJ*del as well scales the algebraic columns so that the solve yields
                // the change of Y itself, while a differential column yields the change of Y'.
                // With CJ = 0.1 and del = 0.001 the factors are 1000 for a differential and 10000
                // for an algebraic column.
                const double delinv = j < nd ? 1.0 / del : 1.0 / (*cj * del);
                double* pj = wm + static_cast<long>(j) * n;
                for (int i = 0; i < n; ++i) pj[i] = (e[i] - delta[i]) * delinv;
                // Outside the DAE form Y' was not perturbed, so its contribution to the matrix,
                // -1/CJ on the diagonal, is added analytically.
                if (!dae) pj[j] -= 1.0 / *cj;
            });
        if (evaluated == 1) return rpdEndJacobianEvaluation(rpdCallbackFailed(kName));
        // IER stays 0 here; the caller recognises this outcome by the negative IRES.
        if (evaluated == 2) return rpdEndJacobianEvaluation(0);
    } else {
        /* The model's matrix is dG/dY + c*dG/dY' with the DASSL coefficient
         * c = 1/CJ; the algebraic columns then take the scaling of the
         * difference quotients. */
        for (long i = 0; i < static_cast<long>(n) * n; ++i) wm[i] = 0.0;
        double c = 1.0 / *cj;
        if (jac(callinfo, tn, y, yprime, wm, neq, &c, rpar, ipar) != 0)
            return rpdEndJacobianEvaluation(rpdCallbackFailed(kName));
        for (int j = nd; j < n; ++j) {
            double* pj = wm + static_cast<long>(j) * n;
            for (int i = 0; i < n; ++i) pj[i] /= *cj;
        }
    }
    // DGEFA overwrites WM with its factors and leaves the index of a zero pivot in IER, or 0 when
    // the factors can be used for a solve.
    dgefa_(wm, neq, neq, ipvt, ier);
    return rpdEndJacobianEvaluation(0);
}

extern "C" int d_rpdaz7__(int* neq, double* delta, double* wm, int* idum)
{
    /* the factors sit where DASSL's do; only the matrix differs */
    return rpdaz7_(neq, delta, wm, idum);
}

// Takes one BDF step, repeating the attempt with a smaller step or a changed order until the error
// test passes or a limit is reached. IDID is 1 on success and negative on giving up; a nonzero
// return is reserved for a failed callback. JCALC steers the matrix: -1 asks for a new one, 0
// means it was built in this pass, 1 means it is left over from earlier.
extern "C" int d_rpdaz5__(double* tn, double* y, double* yprime, int* neq, int* ndiff,
                          int* inlineFlag, double* vinl, int* lvinl, int* callinfo,
                          RpdResidual res, RpdInlineResidual resi, RpdDaeJacobian jac, double* h,
                          double* hu, double* wt, int* jstart, int* idid, double* rpar, int* ipar,
                          double* phi, double* delta, double* e, double* wm, int* idum,
                          double* alpha, double* beta, double* gamma, double* psi, double* sigma,
                          double* cj, double* cjold, double* hold, double* s, double* hmin,
                          double* uround, int* iphase, int* jcalc, int* k, int* kold, int* ns,
                          int* nonneg, int* ntemp)
{
    static const char kName[] = "RPDAZ5";
    const int n = *neq;
    const int nd = *ndiff;
    // Shifted by one so that the counters carry their 1-based IDUM positions: 11 accepted steps,
    // 12 residuals, 13 matrices, 14 error test failures, 15 corrector failures.
    int* I = idum - 1;
    const int maxord = I[3];
    InlineStepData& data = rpdRecords()->inlineStep;

    *idid = 1;
    // NEF and NCF count failures within this call only. The count of singular matrices lives in
    // the shared record instead, where the inline solver can clear it after a good factorisation.
    int nef = 0, ncf = 0;
    data.NSF = 0;
    const bdf::Coefficients co{alpha, beta, gamma, psi, sigma};
    if (*jstart == 0) {
        I[14] = 0;
        I[15] = 0;
        bdf::startSequence(co, *h, k, kold, hold, jstart, jcalc, iphase, ns);
        *cjold = *h;
        *cj = *cjold;
        *s = 100.0;
    }

    const bdf::Norm norm{neq, wt, rpar, ipar};
    for (;;) { /* one attempt with the current order and step */
        const double xold = *tn;
        bdf::coefficients(co, *k, *h, *hold, *kold, ns);
        double alphas = 0.0, ck = 0.0;
        bdf::formula(co, *k, &alphas, &ck);
        // Kept to detect a change of CJ: the convergence estimate S was measured with the old
        // value, so it goes back to the pessimistic 100 when CJ moves.
        const double cjlast = *cj;
        *cj = -*h / alphas;
        // The matrix is reused while CJOLD/CJ stays between 0.6 and 1.667. With CJOLD = 0.1, a CJ
        // of 0.15 gives 0.667 and keeps it; a CJ of 0.2 gives 0.5 and forces a new one.
        if (*cjold / *cj < 0.6 || *cjold / *cj > 1.0 / 0.6) *jcalc = -1;
        if (*cj != cjlast) *s = 100.0;
        bdf::scaleHistory(co, n, *k, *ns, phi);
        *tn += *h;
        if (*inlineFlag == 1) {
            data.UROUND = *uround;
            data.NEQ = n;
            data.NDIFF = nd;
            data.MAXIT = kMaxIterations;
            data.NTEMP = *ntemp;
            data.LHIST = 1;
            // VINL holds, in this order, ND history terms, CJ, N weights, N corrections, the
            // weights of the unknowns and the saved residual. For NEQ = 3 and NDIFF = 2 the
            // 1-based starts are 1, 3, 4, 7, 10 and 13.
            data.LCJ = nd + 1;
            data.LWTI = data.LCJ + 1;
            data.LCOR = data.LWTI + n;
            data.LWTU = data.LCOR + n;
            data.LRSAV = data.LWTU + n;
        }

        bool convgd = true;
        int ier = 0, ires = 0;
        for (;;) { /* predictor and corrector; a stale matrix comes back here */
            // The prediction is redone on every pass, since a corrector that did not converge has
            // already altered Y and Y'.
            bdf::predict(co, n, *k, phi, y, yprime);
            convgd = true;
            bool converged = false; /* else: not converged, retry or fail */
            bool failure = false;   /* convergence failure of the step */
            bool handedNewMatrix = false;
            if (*inlineFlag != 1) {
                const double ynorm = rpdaz6_(neq, y, wt, rpar, ipar);
                int m = 0;
                ++I[12];
                ires = 0;
                if (res(callinfo, tn, y, yprime, delta, &ires, rpar, ipar) != 0)
                    return rpdCallbackFailed(kName);
                if (ires < 0) failure = true;
                // The matrix is built after the residual because the difference quotients need
                // DELTA at the predicted point.
                if (!failure && *jcalc == -1) {
                    ++I[13];
                    *jcalc = 0;
                    if (d_rpdaz8__(neq, ndiff, tn, y, yprime, delta, cj, h, &ier, wt, e, wm,
                                   idum, callinfo, res, &ires, uround, jac, rpar, ipar,
                                   ntemp) != 0)
                        return rpdCallbackFailed(kName);
                    *cjold = *cj;
                    *s = 100.0;
                    if (ires < 0 || ier != 0)
                        failure = true;
                    else
                        data.NSF = 0;
                }
                if (!failure) {
                    // E collects the sum of the corrections, so at convergence it equals Y minus
                    // its predicted value, which the error test works on.
                    for (int i = 0; i < n; ++i) e[i] = 0.0;
                    double oldnrm = 0.0;
                    for (;;) {
                        // Compensates for a matrix built with another CJ. With CJOLD = CJ the
                        // factor is 1; with CJOLD = 0.1 and CJ = 0.15 it is 2/(0.667 + 1) = 1.2.
                        const double temp1 = 2.0 / (*cjold / *cj + 1.0);
                        for (int i = 0; i < n; ++i) delta[i] *= temp1 / *cj;
                        d_rpdaz7__(neq, delta, wm, idum);
                        for (int i = 0; i < n; ++i) {
                            // For a differential component the solution is the correction of Y';
                            // multiplying by CJ turns it into the correction of Y. An algebraic
                            // component gets its Y correction directly from the column scaling.
                            if (i < nd) {
                                yprime[i] -= delta[i];
                                delta[i] *= *cj;
                            }
                            y[i] -= delta[i];
                            e[i] -= delta[i];
                        }
                        const double delnrm = rpdaz6_(neq, delta, wt, rpar, ipar);
                        // A correction at rounding level relative to the predicted Y counts as
                        // converged whatever the rate says.
                        if (delnrm <= 100.0 * *uround * ynorm) {
                            converged = true;
                            break;
                        }
                        if (m > 0) {
                            // The rate is the mean reduction per iteration since the first
                            // correction. If that was 1 and the one at m = 2 is 0.04, the rate is
                            // 0.2 and S becomes 0.25. Leaving above 0.9 also keeps 1 - rate away
                            // from zero.
                            const double rate = std::pow(delnrm / oldnrm, 1.0 / m);
                            if (rate > 0.9) break;
                            *s = rate / (1.0 - rate);
                        } else {
                            oldnrm = delnrm;
                        }
                        // S times the last correction estimates the remaining error. While S is
                        // still 100, a first correction passes only at or below 0.0033.
                        if (*s * delnrm <= 0.33) {
                            converged = true;
                            break;
                        }
                        if (++m >= kMaxIterations) break;
                        ++I[12];
                        ires = 0;
                        if (res(callinfo, tn, y, yprime, delta, &ires, rpar, ipar) != 0)
                            return rpdCallbackFailed(kName);
                        if (ires < 0) {
                            failure = true;
                            break;
                        }
                    }
                }
            } else {
                data.CJOLD = *cjold;
                data.S = *s;
                data.H = *h;
                data.ALPHAS = alphas;
                data.JCALC = *jcalc;
                // The preset counts as success below, so a model that solves its equations without
                // the iterative solver need not set ICONV.
                data.ICONV = -1;
                double* V = vinl - 1;
                // Stores the part of Y that does not depend on Y', so the model can form y =
                // history + CJ*y' for whichever of the two it solves for.
                for (int i = 1; i <= nd; ++i) V[data.LHIST - 1 + i] = y[i - 1] - yprime[i - 1] * *cj;
                V[data.LCJ] = *cj;
                for (int i = 1; i <= n; ++i) {
                    V[data.LWTI - 1 + i] = wt[i - 1];
                    e[i - 1] = y[i - 1];
                    V[data.LCOR - 1 + i] = 0.0;
                }
                ires = 0;
                // Has to be noted before the call, because the solver resets JCALC to 0 in the
                // shared record and the value is copied back afterwards.
                handedNewMatrix = *jcalc == -1;
                if (resi(callinfo, tn, y, yprime, vinl, lvinl, &ires, rpar, ipar) != 0)
                    return rpdCallbackFailed(kName);
                if (ires < 0) {
                    failure = true;
                } else {
                    *cjold = data.CJOLD;
                    *s = data.S;
                    *jcalc = data.JCALC;
                    for (int i = 1; i <= n; ++i) {
                        const double cor = V[data.LCOR - 1 + i];
                        // A component with a recorded Newton correction uses it; any other takes
                        // the new Y minus the prediction saved in E. Either way E ends with the
                        // same meaning as in the RESI-free branch.
                        e[i - 1] = cor != 0.0 ? cor : y[i - 1] - e[i - 1];
                    }
                    ier = 0;
                    if (data.ICONV <= 0) {
                        converged = true;
                    } else if (data.ICONV == 2) {
                        // A nonzero IER sends the failure to the branch that counts singular
                        // matrices rather than corrector failures.
                        ier = 1;
                        failure = true;
                    } else if (data.ICONV != 1) {
                        failure = true;
                    }
                }
            }
            if (!converged && !failure) {
                /* A corrector that was asked for a new matrix had a current
                 * one, whatever it reports back. */
                if (*jcalc == 0 || handedNewMatrix) {
                    failure = true;
                } else {
                    updateErrCount(*k, 2, n, wt, e, 1, xold, *h, 0.0, 0.0);
                    *jcalc = -1;
                    continue;
                }
            }
            if (converged && *nonneg != 0) {
                // DELTA receives only the negative part of Y, and the step fails if its weighted
                // norm exceeds 0.33. Smaller negative values remain in Y as they are.
                for (int i = 0; i < n; ++i) delta[i] = std::fmin(y[i], 0.0);
                if (rpdaz6_(neq, delta, wt, rpar, ipar) > 0.33) failure = true;
            }
            if (failure) {
                // JCALC can go to 1 even after a failure: if H is quartered and ALPHAS stays the
                // same, CJOLD/CJ grows fourfold, and the ratio test then asks for a new matrix.
                convgd = false;
                *jcalc = 1;
                updateErrCount(*k, 2, n, wt, e, 1, xold, *h, 0.0, 0.0);
            } else {
                *jcalc = 1;
                /* y' of an algebraic component follows its value through the
                 * BDF relation y' - y'pred = (y - ypred)/CJ. */
                for (int i = nd; i < n; ++i) yprime[i] += e[i] / *cj;
            }
            break;
        }

        bdf::Estimate est{*k, 0.0, 0.0, 0.0, 0.0};
        double err = 0.0;
        if (convgd) est = bdf::testError(co, norm, *k, ck, xold, *h, phi, e, delta, &err);

        if (convgd && err <= 1.0) {
            *idid = 1;
            ++I[11];
            *hu = *h;
            // K and H are passed by address for the next step, so HU has to be taken before this
            // call.
            bdf::acceptStep(norm, est, maxord, *ns, iphase, k, kold, h, hold, phi, e, delta);
            return 0;
        }

        *iphase = 1;
        *tn = xold;
        // Takes the scaling back out of PHI, using the order and step of the failed attempt, so it
        // must come before K or H is changed below.
        bdf::restore(co, n, *k, *ns, *h, phi);
        bool retry = false;
        if (convgd) {
            ++nef;
            ++I[14];
            // Only an error test failure may change the order as well as the step; the corrector
            // failures below just quarter H.
            bdf::afterErrorTest(nef, est.knew, est.est, k, h);
            retry = std::fabs(*h) >= *hmin;
            if (!retry) *idid = -6;
        } else if (ier == 0) {
            ++I[15];
            // An IRES below -1 ends the step at once, while -1 is treated as a convergence failure
            // and retried with a smaller H.
            if (ires < -1) {
                *idid = -11;
            } else {
                ++ncf;
                *h /= 4.0;
                // The tenth corrector failure, or a step below HMIN, ends the attempts. The later
                // assignments win: -7 becomes -10 if the residual refused the point, and -9 if
                // there were also three error test failures.
                retry = ncf < 10 && std::fabs(*h) >= *hmin;
                if (!retry) {
                    *idid = -7;
                    if (ires < 0) *idid = -10;
                    if (nef >= 3) *idid = -9;
                }
            }
        } else {
            ++I[15];
            ++data.NSF;
            *h /= 4.0;
            // Two singular matrices are tolerated and the third gives up, counted since the last
            // successful factorisation or the start of this call.
            retry = data.NSF <= 2 && std::fabs(*h) >= *hmin;
            if (!retry) *idid = -8;
        }
        if (retry) continue;
        // TN is back at the last accepted time, so interpolating there replaces the failed
        // attempt's Y and Y' with the solution at that point.
        rpdaz4_(tn, tn, y, yprime, neq, k, phi, psi);
        return 0;
    }
}

// Solves the model's N implicit equations without calling the model. It starts with a negative
// IDO; each return with IDO nonzero asks for the residual at X in DELTA and another call, and IDO
// = 0 ends the solve. X, DELTA, PD, IPVT and VINL must be kept between calls. IV maps unknowns to
// components: +j means Y(j) is solved for, -j means Y'(j).
extern "C" int rpdazi_(int* ido, void*, int* np, int* iv, double* x, double* delta, double* pd,
                       int* ipvt, double* vinl, int* istat)
{
    // Job 0 makes DGESL solve with the matrix itself rather than its transpose; it is a variable
    // because the routine takes its address.
    static const int job = 0;
    InlineStepData& data = rpdRecords()->inlineStep;
    InlineNewtonState& st = rpdRecords()->inlineNewton;
    const int n = *np;
    double* V = vinl - 1;
    auto finish = [&]() {
        *ido = 0;
        istat[1] = st.residuals;
        istat[2] = st.matrices;
        return 0;
    };
    // ISTAT(1) tells the model how the solve ended, -1 here, 1 on convergence and 0 while it is
    // running; ICONV carries the outcome to the step.
    auto failed = [&](int iconv) {
        data.ICONV = iconv;
        istat[0] = -1;
        return finish();
    };
    auto request = [&](int code, int next) {
        istat[0] = 0;
        *ido = code;
        st.state = next;
        return 0;
    };
    /* weighted norm over the unknowns with their components' weights */
    auto norm = [&](double* v) {
        int count = n;
        return rpdaz6_(&count, v, V + st.wtuOffset + 1, &st.normRpar, &st.normIpar);
    };

    if (*ido < 0) {
        /* The map must name components of this step, derivatives only of
         * differential ones, and the solver's scratch must fit VINL. */
        bool valid = n >= 1 && n <= data.NEQ && data.LRSAV - 1 + n <= 5 * data.NEQ + 1;
        for (int i = 0; valid && i < n; ++i) {
            const int j = std::abs(iv[i]);
            valid = iv[i] != 0 && j <= data.NEQ && (iv[i] > 0 || j <= data.NDIFF);
        }
        st.residuals = 0;
        st.matrices = 0;
        if (!valid) return failed(1);
        st.state = 1;
        st.cj = V[data.LCJ];
        st.iteration = 0;
        // The offsets are one less than the start positions, so a 1-based component number can be
        // added directly.
        st.corOffset = data.LCOR - 1;
        st.wtiOffset = data.LWTI - 1;
        st.wtuOffset = data.LWTU - 1;
        st.rsavOffset = data.LRSAV - 1;
        for (int i = 0; i < n; ++i) {
            const int j = std::abs(iv[i]);
            // DELTA serves as scratch here: an unknown derivative is converted to its Y value, so
            // that the norm and the weights refer to Y throughout.
            delta[i] = iv[i] < 0 ? V[j] + st.cj * x[i] : x[i];
            V[st.wtuOffset + 1 + i] = V[st.wtiOffset + j];
        }
        st.ynorm = norm(delta);
        return request(1, 2);
    }

    /* computes column st.index (1-based) */
    auto column = [&]() {
        const int j = st.index;
        const int q = std::abs(iv[j - 1]);
        st.component = q;
        double v, d;
        if (iv[j - 1] < 0) {
            v = V[q] + st.cj * x[j - 1];
            d = x[j - 1] * data.H;
        } else {
            v = x[j - 1];
            d = data.ALPHAS * (V[q] - x[j - 1]);
        }
        st.value = v;
        st.hderivative = d;
        double del = bdf::increment(st.squr, v, d, V[st.wtuOffset + j]);
        // Replaces the increment by the difference V really makes after rounding, so the quotient
        // is divided by the distance moved.
        del = (v + del) - v;
        st.del = del;
        st.saved = x[j - 1];
        if (iv[j - 1] < 0) {
            // Moving Y by del means moving its derivative by del/CJ. Both scales then give the
            // derivative with respect to X divided by CJ, matching the 1/CJ applied to the
            // residual before the solve.
            x[j - 1] += del / st.cj;
            st.scale = 1.0 / del;
        } else {
            x[j - 1] += del;
            st.scale = 1.0 / (st.cj * del);
        }
        return request(3, 4);
    };
    /* Newton iterations from the residual in DELTA */
    auto iterate = [&]() {
        // The same compensation for an older matrix as in the step's own corrector, with CJOLD
        // taken from the shared record.
        st.temp1 = 2.0 / (data.CJOLD / st.cj + 1.0);
        for (int i = 0; i < n; ++i) delta[i] = st.temp1 * delta[i] / st.cj;
        dgesl_(pd, np, np, ipvt, delta, &job);
        for (int i = 0; i < n; ++i) {
            const int j = std::abs(iv[i]);
            x[i] -= delta[i];
            // X is corrected in its own units first; the change is then converted to Y units for
            // the correction and the norm. With CJ = 0.1, a derivative change of 2 counts as 0.2.
            if (iv[i] < 0) delta[i] *= st.cj;
            V[st.corOffset + j] -= delta[i];
        }
        st.delnrm = norm(delta);
        bool converged = st.delnrm <= 100.0 * data.UROUND * st.ynorm;
        if (!converged) {
            if (st.iteration > 0) {
                st.rate = std::pow(st.delnrm / st.oldnrm, 1.0 / st.iteration);
                if (st.rate > 0.9) return failed(1);
                // S is kept in the shared record, and the step copies it back, so the rate found
                // here can let the next solve finish after one iteration.
                data.S = st.rate / (1.0 - st.rate);
            } else {
                st.oldnrm = st.delnrm;
            }
            converged = data.S * st.delnrm <= 0.33;
        }
        if (!converged) {
            if (++st.iteration >= data.MAXIT) return failed(1);
            ++st.residuals;
            return request(4, 3);
        }
        data.ICONV = 0;
        istat[0] = 1;
        return finish();
    };
    auto startIterations = [&]() {
        for (int i = 0; i < n; ++i) V[st.corOffset + std::abs(iv[i])] = 0.0;
        return iterate();
    };

    switch (st.state) {
    case 2:
        ++st.residuals;
        if (data.JCALC == -1) {
            data.JCALC = 0;
            // The base residual is saved because each perturbed residual arrives in the same
            // DELTA.
            for (int i = 0; i < n; ++i) V[st.rsavOffset + 1 + i] = delta[i];
            st.columnStart = 0;
            st.squr = std::sqrt(data.UROUND);
            st.index = 1;
            return column();
        }
        return startIterations();
    case 4: {
        for (int i = 0; i < n; ++i)
            pd[st.columnStart + i] = st.scale * (delta[i] - V[st.rsavOffset + 1 + i]);
        st.columnStart += n;
        // The saved value is put back rather than the increment subtracted, so X returns to the
        // exact point before the next column.
        x[st.index - 1] = st.saved;
        if (++st.index <= n) return column();
        dgefa_(pd, np, np, ipvt, &st.factorFlag);
        ++st.matrices;
        // Records which CJ the new factors belong to; the step uses it to decide later whether
        // they can be reused.
        data.CJOLD = st.cj;
        data.S = 100.0;
        if (st.factorFlag != 0) return failed(3);
        data.NSF = 0;
        // X is back at the base point, so its saved residual starts the iteration without another
        // evaluation.
        for (int i = 0; i < n; ++i) delta[i] = V[st.rsavOffset + 1 + i];
        return startIterations();
    }
    case 3:
        return iterate();
    default:
        istat[0] = 0;
        istat[1] = st.residuals;
        istat[2] = st.matrices;
        return 0;
    }
}

extern "C" int d_rpdaz3__(double* x, double* y, double* yprime, int* neq, int* callinfo,
                          RpdResidual res, RpdDaeJacobian jac, double* h, double* wt, int* idid,
                          double* rpar, int* ipar, double* phi, double* delta, double* e,
                          double* wm, int* idum, double* hmin, double* uround, int* nonneg,
                          int* ntemp)
{
    // The leading true is the one argument this entry adds; the rest is shared with the other
    // users of the routine.
    return rpdInitialDerivative(true, x, y, yprime, neq, callinfo, res, jac, h, wt, idid, rpar,
                                ipar, phi, delta, e, wm, idum, hmin, uround, nonneg, ntemp);
}
