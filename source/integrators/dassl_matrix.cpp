/* dassl_matrix: the iteration matrix dG/dY + CJ*dG/dYPRIME of the residual-form
 * BDF step, from the model's Jacobian or by difference quotients (column
 * groups of the model first, then column by column with retries), dense or
 * banded, factored by LINPACK; and the solve with it. While it evaluates the
 * model it marks the run as Jacobian evaluation, so the kernel leaves those
 * evaluations out of its count. No sparse solver is attached in this system,
 * so only the dense and banded paths exist. */
#include <algorithm>
#include <cmath>

#include "crvf.h"
#include "dassl.h"
#include "kxruntime.h"

extern "C" {
/* The model's column groups and the scratch its grouped differences use (at
 * least one element per state). A model without groups carries only the
 * runtime's defaults. */
extern const int QJacobianCG_[];
extern const int QJacobianGC_[];
extern double QJacobianCD_[];
}

namespace {

/* The evaluation purpose is Jacobian evaluation exactly while an object of
 * this kind is alive; every return path restores simulation. */
struct JacobianEvaluation {
    JacobianEvaluation() { rpdBeginJacobianEvaluation(); }
    ~JacobianEvaluation() { rpdEndJacobianEvaluation(0); }
    JacobianEvaluation(const JacobianEvaluation&) = delete;
    JacobianEvaluation& operator=(const JacobianEvaluation&) = delete;
};

/* First increment of column j: relative to the largest of the value, the step
 * of the derivative and the weight, signed like the derivative step. */
inline double increment(double squr, double y, double hyp, double wt)
{
    return rpdSign(squr * std::fmax(std::fmax(std::fabs(y), std::fabs(hyp)), std::fabs(wt)), hyp);
}

/* Columns of the model's grouping that a group names must be columns of this
 * system; a table that names others is not used. */
bool groupsUsable(const int* cg, int offset, int groups, int neq)
{
    int pos = offset + 1;
    for (int g = 0; g < groups; ++g) {
        const int count = cg[pos];
        if (count < 0 || count > neq) return false;
        for (int c = 1; c <= count; ++c)
            if (cg[pos + c] < 1 || cg[pos + c] > neq) return false;
        pos += count + 1;
    }
    return true;
}

/* Grouped difference quotients into the dense matrix; false when a residual
 * evaluation failed (the column path then redoes the whole matrix). */
int groupedColumns(int neq, double* x, double* y, double* yprime, const double* delta,
                   double cj, double h, const double* wt, double* e, double* pd,
                   int* callinfo, RpdResidual res, int* ires, double squr, double* rpar,
                   int* ipar, bool* done)
{
    const IntegratorModelForm& form = rpdRecords()->form;
    const bool dae = form.ftype == RPD_FTYPE_DAE;
    const int cgOffset = dae ? form.daeGroupOffset : 0;
    const int gcOffset = dae ? form.daeColumnOffset : 0;
    *done = false;
    const int groups = QJacobianCG_[cgOffset];
    if (!(groups > 0 && groups < neq) || !groupsUsable(QJacobianCG_, cgOffset, groups, neq))
        return 0;
    *ires = 0;
    for (long i = 0; i < static_cast<long>(neq) * neq; ++i) pd[i] = 0.0;
    double* saved = QJacobianCD_;
    for (int j = 0; j < neq; ++j) saved[j] = y[j];
    int pos = cgOffset + 1;
    for (int g = 1; g <= groups; ++g) {
        const int count = QJacobianCG_[pos];
        const int* cols = QJacobianCG_ + pos + 1;
        for (int c = 0; c < count; ++c) {
            const int j = cols[c] - 1;
            y[j] += increment(squr, y[j], h * yprime[j], wt[j]);
        }
        *ires = 0;
        if (res(callinfo, x, y, yprime, e, ires, rpar, ipar) != 0) {
            for (int c = 0; c < count; ++c) y[cols[c] - 1] = saved[cols[c] - 1];
            return 1;
        }
        if (*ires >= 0) {
            const int* rowColumn = QJacobianGC_ + gcOffset + static_cast<long>(g - 1) * neq;
            for (int i = 0; i < neq; ++i) {
                const int j = rowColumn[i];
                if (j <= 0 || j > neq) continue;
                pd[i + static_cast<long>(j - 1) * neq] =
                    (e[i] - delta[i]) / (y[j - 1] - saved[j - 1]);
            }
        }
        for (int c = 0; c < count; ++c) y[cols[c] - 1] = saved[cols[c] - 1];
        if (*ires < 0) return 0;
        pos += count + 1;
    }
    const int diagonal = dae ? std::min(form.daeStateEquations, neq) : neq;
    for (int i = 0; i < diagonal; ++i) pd[i + static_cast<long>(i) * neq] -= cj;
    *done = true;
    return 0;
}

}  // namespace

extern "C" int rpdaz8_(int* neq, double* x, double* y, double* yprime, double* delta,
                       double* cj, double* h, int* ier, double* wt, double* e, double* wm,
                       int* idum, int* callinfo, RpdResidual res, int* ires, double* uround,
                       RpdDaeJacobian jac, double* rpar, int* ipar, int* ntemp)
{
    static const char kName[] = "RPDAZ8";
    JacobianEvaluation purpose;
    const int n = *neq;
    const int ml = idum[0];
    const int mu = idum[1];
    int* ipvt = idum + 20;
    const bool dae = rpdRecords()->form.ftype == RPD_FTYPE_DAE;
    const double squr = std::sqrt(*uround);
    *ier = 0;
    int mtype = idum[3];
    if (mtype < 2 || mtype > 5) mtype = 1;

    switch (mtype) {
    case 1:
        for (long i = 0; i < static_cast<long>(n) * n; ++i) wm[i] = 0.0;
        if (jac(callinfo, x, y, yprime, wm, neq, cj, rpar, ipar) != 0)
            return rpdCallbackFailed(kName);
        break;
    case 2: {
        bool done = false;
        if (groupedColumns(n, x, y, yprime, delta, *cj, *h, wt, e, wm, callinfo, res, ires,
                           squr, rpar, ipar, &done) != 0)
            return rpdCallbackFailed(kName);
        if (done) break;
        *ires = 0;
        for (int j = 0; j < n; ++j) {
            double del = increment(squr, y[j], *h * yprime[j], wt[j]);
            const double largest = std::fmax(std::fabs(y[j]), std::fabs(*h * yprime[j]));
            bool weightDominated = largest > 0.0 && largest < std::fabs(wt[j]);
            const double ysave = y[j];
            const double ypsave = yprime[j];
            for (int attempt = 1;; ++attempt) {
                y[j] = ysave + del;
                del = y[j] - ysave;
                if (dae) yprime[j] = ypsave + *cj * del;
                *ires = 0;
                const int failed = res(callinfo, x, y, yprime, e, ires, rpar, ipar);
                y[j] = ysave;
                yprime[j] = ypsave;
                if (failed != 0) return rpdCallbackFailed(kName);
                if (*ires >= 0) break;
                CorvsimMessage("Failed to evaluate model for ODE-Jacobian");
                if (attempt == 4) return 0;
                if (weightDominated) {
                    del = squr * std::fmax(std::fmax(std::fabs(y[j]), std::fabs(*h * yprime[j])),
                                           1e-100);
                    weightDominated = false;
                } else {
                    del = -del / 5.0;
                }
            }
            double* pj = wm + static_cast<long>(j) * n;
            for (int i = 0; i < n; ++i) pj[i] = (e[i] - delta[i]) / del;
            if (!dae) pj[j] -= *cj;
        }
        break;
    }
    case 3:
        return 0;
    case 4: {
        const int meband = 2 * ml + mu + 1;
        for (long i = 0; i < static_cast<long>(n) * meband; ++i) wm[i] = 0.0;
        if (jac(callinfo, x, y, yprime, wm, neq, cj, rpar, ipar) != 0)
            return rpdCallbackFailed(kName);
        dgbfa_(wm, &meband, neq, &ml, &mu, ipvt, ier);
        return 0;
    }
    case 5: {
        const int mband = ml + mu + 1;
        const int mba = std::min(mband, n);
        const int meband = mband + ml;
        const int meb1 = meband - 1;
        const int msave = n / mband + 1;
        double* ysave = wm + (*ntemp - 1);   /* WM(NTEMP-1+k), k from 1 */
        double* ypsave = ysave + msave;
        *ires = 0;
        for (int j = 1; j <= mba; ++j) {
            for (int col = j; col <= n; col += mband) {
                const int k = (col - j) / mband + 1;
                ysave[k - 1] = y[col - 1];
                ypsave[k - 1] = yprime[col - 1];
                double del = increment(squr, y[col - 1], *h * yprime[col - 1], wt[col - 1]);
                del = (y[col - 1] + del) - y[col - 1];
                y[col - 1] += del;
                yprime[col - 1] += *cj * del;
            }
            const int failed = res(callinfo, x, y, yprime, e, ires, rpar, ipar);
            for (int col = j; col <= n; col += mband) {
                const int k = (col - j) / mband + 1;
                y[col - 1] = ysave[k - 1];
                yprime[col - 1] = ypsave[k - 1];
            }
            if (failed != 0) return rpdCallbackFailed(kName);
            if (*ires < 0) return 0;
            for (int col = j; col <= n; col += mband) {
                double del = increment(squr, y[col - 1], *h * yprime[col - 1], wt[col - 1]);
                del = (y[col - 1] + del) - y[col - 1];
                const double delinv = 1.0 / del;
                const int i1 = std::max(1, col - mu);
                const int i2 = std::min(n, col + ml);
                const long ii = static_cast<long>(col) * meb1 - ml;
                for (int i = i1; i <= i2; ++i) wm[ii + i - 1] = (e[i - 1] - delta[i - 1]) * delinv;
            }
        }
        dgbfa_(wm, &meband, neq, &ml, &mu, ipvt, ier);
        return 0;
    }
    }
    dgefa_(wm, neq, neq, ipvt, ier);
    return 0;
}

extern "C" int rpdaz7_(int* neq, double* delta, double* wm, int* idum)
{
    static const int job = 0;
    const int mtype = idum[3];
    if (mtype == 4 || mtype == 5) {
        const int meband = 2 * idum[0] + idum[1] + 1;
        dgbsl_(wm, &meband, neq, &idum[0], &idum[1], idum + 20, delta, &job);
    } else if (mtype != 3) {
        dgesl_(wm, neq, neq, idum + 20, delta, &job);
    }
    return 0;
}
