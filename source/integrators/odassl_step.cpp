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

namespace {

constexpr int kEvaluationPurpose = 4; /* element of the integer run-setting block */
constexpr int kMaxIterations = 4;

inline double* column(double* a, int rows, int j) { return a + static_cast<long>(j - 1) * rows; }
inline double signOf(double magnitude, double sign)
{
    return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

/* IDUM element numbers of the step's counters (1-based), in the order of the
 * instance's element table from NST on. */
enum { E_NST = 2, E_NRE, E_NJE, E_NETF, E_NCFN, E_MAXORD };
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
    int ncf = 0, nef = 0;
    if (*jstart == 0) {
        netf = 0;
        ncfn = 0;
        *k = 1;
        *kold = 0;
        *hold = 0.0;
        *jstart = 1;
        psi[0] = *h;
        *cj = 1.0 / *h;
        *cjold = *cj;
        *jcalc = -1;
        *iphase = 0;
        *ns = 0;
    }

    for (;;) { /* one attempt */
        const int kp1 = *k + 1;
        const int kp2 = *k + 2;
        const int km1 = *k - 1;
        const double xold = *tn;
        if (*h != *hold || *k != *kold) *ns = 0;
        *ns = std::min(*ns + 1, *kold + 2);
        const int nsp1 = *ns + 1;
        if (kp1 >= *ns) {
            beta[0] = alpha[0] = sigma[0] = 1.0;
            gamma[0] = 0.0;
            double t = *h;
            for (int j = 2; j <= kp1; ++j) {
                const double sv = psi[j - 2];
                psi[j - 2] = t;
                beta[j - 1] = beta[j - 2] * psi[j - 2] / sv;
                t = sv + *h;
                alpha[j - 1] = *h / t;
                sigma[j - 1] = (j - 1) * sigma[j - 2] * alpha[j - 1];
                gamma[j - 1] = gamma[j - 2] + alpha[j - 2] / *h;
            }
            psi[kp1 - 1] = t;
        }
        double alphas = 0.0, alpha0 = 0.0;
        for (int j = 1; j <= *k; ++j) {
            alphas -= 1.0 / j;
            alpha0 -= alpha[j - 1];
        }
        const double cjlast = *cj;
        *cj = -alphas / *h;
        const double ck = std::fmax(std::fabs(alpha[kp1 - 1] + alphas - alpha0), alpha[kp1 - 1]);
        const double r = *cj / *cjold;
        if (r < 0.6 || r > 1.0 / 0.6) *jcalc = -1;
        if (*cj != cjlast) *s = 100.0;
        for (int j = nsp1; j <= kp1; ++j) {
            double* pj = column(phi, n, j);
            for (int i = 0; i < n; ++i) pj[i] *= beta[j - 1];
        }
        *tn += *h;
        for (int i = 0; i < n; ++i) {
            y[i] = phi[i];
            yprime[i] = 0.0;
        }
        for (int j = 2; j <= kp1; ++j) {
            const double* pj = column(phi, n, j);
            for (int i = 0; i < n; ++i) {
                y[i] += pj[i];
                yprime[i] += gamma[j - 1] * pj[i];
            }
        }
        int ier = 0, ires = 0;
        if (rpdac3_(neq, ny, &nc, &ldc, tn, y, yprime, rpar, ipar, jcalc, h, cj, cjold, uround,
                    &nre, &nje, &maxit, callinfo, res, wt, &mtype, &irowsc, &I[1], &I[2], e,
                    delta, wm, iwm + 22, &ier, &ires, jac) != 0)
            return rpdCallbackFailed(kName);
        const bool convgd = ier == 0 && ires == 0;

        int knew = *k;
        double est = 0.0, erkm1 = 0.0, terk = 0.0, terkm1 = 0.0, err = 0.0;
        if (convgd) {
            const double enorm = rpdaz6_(ny, e, wt, rpar, ipar);
            err = ck * enorm;
            updateErrCount(*k, err > 1.0 ? 1 : 0, n, wt, e, 1, xold, *h, err,
                           ck * std::sqrt(1.0 / n));
            const double erk = sigma[kp1 - 1] * enorm;
            terk = (*k + 1) * erk;
            est = erk;
            if (*k > 1) {
                const double* pkp1 = column(phi, n, kp1);
                for (int i = 0; i < n; ++i) delta[i] = pkp1[i] + e[i];
                erkm1 = sigma[*k - 1] * rpdaz6_(ny, delta, wt, rpar, ipar);
                terkm1 = *k * erkm1;
                bool lower;
                if (*k > 2) {
                    const double* pk = column(phi, n, *k);
                    for (int i = 0; i < n; ++i) delta[i] += pk[i];
                    const double erkm2 = sigma[km1 - 1] * rpdaz6_(ny, delta, wt, rpar, ipar);
                    const double terkm2 = (*k - 1) * erkm2;
                    lower = std::fmax(terkm1, terkm2) <= terk;
                } else {
                    lower = terkm1 <= 0.5 * terk;
                }
                if (lower) {
                    knew = km1;
                    est = erkm1;
                }
            }
        } else {
            updateErrCount(*k, 2, n, wt, e, 1, xold, *h, 0.0, 0.0);
        }

        if (convgd && err <= 1.0) {
            *idid = 1;
            ++nst;
            const int kdiff = *k - *kold;
            *kold = *k;
            *hold = *h;
            if (knew == km1 || *k == maxord) *iphase = 1;
            double hnew = *h;
            if (*iphase == 0) {
                *k = kp1;
                hnew = 2.0 * *h;
            } else {
                if (knew == km1) {
                    *k = km1;
                    est = erkm1;
                } else if (*k != maxord && kp1 < *ns && kdiff != 1) {
                    const double* pkp2 = column(phi, n, kp2);
                    for (int i = 0; i < n; ++i) delta[i] = e[i] - pkp2[i];
                    const double erkp1 = rpdaz6_(ny, delta, wt, rpar, ipar) / (*k + 2);
                    const double terkp1 = (*k + 2) * erkp1;
                    if (*k > 1) {
                        if (terkm1 <= std::fmin(terk, terkp1)) {
                            *k = km1;
                            est = erkm1;
                        } else if (terkp1 < terk && *k != maxord) {
                            *k = kp1;
                            est = erkp1;
                        }
                    } else if (terkp1 < 0.5 * terk) {
                        *k = kp1;
                        est = erkp1;
                    }
                }
                const double rr = std::pow(2.0 * est + 0.0001, -1.0 / (*k + 1));
                if (rr >= 2.0)
                    hnew = 2.0 * *h;
                else if (rr <= 1.0)
                    hnew = *h * std::fmax(0.5, std::fmin(0.9, rr));
            }
            *h = hnew;
            if (*kold != maxord) {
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
            return 0;
        }

        *iphase = 1;
        *tn = xold;
        for (int j = nsp1; j <= kp1; ++j) {
            double* pj = column(phi, n, j);
            for (int i = 0; i < n; ++i) pj[i] /= beta[j - 1];
        }
        for (int j = 2; j <= kp1; ++j) psi[j - 2] = psi[j - 1] - *h;

        if (convgd) {
            ++nef;
            ++netf;
            if (nef == 1) {
                *k = knew;
                double rr = 0.9 * std::pow(2.0 * est + 0.0001, -1.0 / (*k + 1));
                rr = std::fmax(0.25, std::fmin(0.9, rr));
                *h *= rr;
            } else if (nef == 2) {
                *k = knew;
                *h *= 0.25;
            } else {
                *k = 1;
                *h *= 0.25;
            }
            if (std::fabs(*h) < *hmin) *idid = -6;
        } else {
            ++ncfn;
            if (ier >= 2) {
                *h *= 0.25;
                if (ier == 3 || std::fabs(*h) < *hmin) *idid = -8;
            } else if (ires <= -2) {
                *idid = -11;
            } else {
                ++ncf;
                *h *= 0.25;
                if (ncf > 9 || std::fabs(*h) < *hmin) {
                    *idid = -7;
                    if (ires < 0) *idid = -10;
                    if (nef > 2) *idid = -9;
                }
            }
        }
        if (*idid < 0) {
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
                ++singular;
                *ier = singular <= 2 ? 2 : 3;
                return 0;
            }
            singular = 0;
            if (*ires != 0) return 0;
        }
        if (*cj != *cjold) {
            const double f = 2.0 / (1.0 + *cj / *cjold);
            for (int i = 0; i < *neq; ++i) delta[i] *= f;
        }
        if (*irowsc == 1)
            for (int i = *ir1; i <= *ir2; ++i) delta[i - 1] /= rn[i - 1];
        for (int i = 0; i < n; ++i) wv[i] = delta[i];
        if (m > 0) {
            dgesl_(a11, ny, ny, ipvt, wv, &job);
            double* r2 = delta + n;
            for (int i = 0; i < m; ++i) {
                double sum = 0.0;
                for (int k = 0; k < n; ++k) sum += a21[i + static_cast<long>(k) * *ldc] * wv[k];
                r2[i] -= sum;
            }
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
        bool converged = delnrm <= 100.0 * *uround * ynorm;
        bool failed = false;
        if (!converged) {
            if (iteration == 0) {
                oldnrm = delnrm;
            } else {
                const double rate = std::pow(delnrm / oldnrm, 1.0 / iteration);
                if (rate > 0.9)
                    failed = true;
                else
                    s = rate / (1.0 - rate);
            }
            if (!failed) {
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
        if (*jcalc == 0) {
            *ier = 1;
            return 0;
        }
        /* an old matrix: once more from the prediction with a fresh one */
        *jcalc = -1;
        for (int i = 0; i < n; ++i) {
            y[i] -= e[i];
            yprime[i] -= *cj * e[i];
            e[i] = 0.0;
        }
        iteration = 0;
        s = 100.0;
    }
}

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
    rpdSetBasicI(kEvaluationPurpose, 1);
    auto finish = [](int value) {
        rpdSetBasicI(kEvaluationPurpose, 0);
        return value;
    };
    *ier = 0;
    *ires = 0;
    const double squr = std::sqrt(*uround);
    for (int i = 0; i < n; ++i) {
        double del = signOf(squr * std::fmax(std::fmax(std::fabs(y[i]), std::fabs(*h * yprime[i])),
                                             std::fabs(wt[i])),
                            *h * yprime[i]);
        const double ysave = y[i];
        const double ypsave = yprime[i];
        for (int attempt = 1;; ++attempt) {
            y[i] = ysave + del;
            del = y[i] - ysave;
            /* Every form is perturbed through y' as well: rows without y' (the
             * constraints of the higher-index form) then get no CJ term. */
            yprime[i] = ypsave + *cj * del;
            *ires = 0;
            const int failed = res(callinfo, tn, y, yprime, wv, ires, rpar, ipar);
            if (failed != 0) {
                y[i] = ysave;
                yprime[i] = ypsave;
                return finish(rpdCallbackFailed(kName));
            }
            if (*ires == 0) break;
            y[i] = ysave;
            yprime[i] = ypsave;
            if (attempt == 4) return finish(0);
            CorvsimMessage("Failed to evaluate model for ODE-Jacobian");
            del = -del / 5.0;
        }
        for (int k = 0; k < n; ++k) a11[k + static_cast<long>(i) * n] = (wv[k] - delta[k]) / del;
        for (int k = 0; k < m; ++k) {
            const double d = (wv[n + k] - delta[n + k]) / del;
            a21[k + static_cast<long>(i) * lda] = d;
            xt[i + static_cast<long>(k) * n] = d;
        }
        y[i] = ysave;
        yprime[i] = ypsave;
    }
    if (*irowsc == 1) {
        if (*ir1 <= n) {
            for (int i = *ir1; i <= std::min(*ir2, n); ++i) {
                double sum = 0.0;
                for (int j = 0; j < n; ++j) sum += a11[i - 1 + static_cast<long>(j) * n] * a11[i - 1 + static_cast<long>(j) * n];
                rn[i - 1] = std::sqrt(sum);
                if (rn[i - 1] < *uround) {
                    *ier = 1;
                    return finish(0);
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
                    return finish(0);
                }
                for (int j = 0; j < n; ++j) {
                    a21[c - 1 + j * lda] /= norm;
                    xt[j + static_cast<long>(c - 1) * n] = a21[c - 1 + j * lda];
                }
            }
        }
    }
    dgefa_(a11, ny, ny, ipvt1, ier);
    if (*ier != 0) return finish(0);
    if (m > 0) {
        for (int c = 0; c < m; ++c) dgesl_(a11, ny, ny, ipvt1, xt + static_cast<long>(c) * n, &job);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) {
                double sum = 0.0;
                for (int k = 0; k < n; ++k)
                    sum += a21[i + k * lda] * xt[k + static_cast<long>(j) * n];
                sc[i + j * lda] = sum;
            }
        dgefa_(sc, ldc, nc, ipvt2, ier);
    }
    return finish(0);
}
