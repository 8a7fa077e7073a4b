/* lsode: integration methods 2 (Adams, functional iteration) and 3 (BDF,
 * chord Newton): the driver rpdob1_ with its tasks, stop time, step events and
 * returns, the step entry rpdob2_ over the shared Nordsieck step, the
 * iteration matrix rpdob7_ and the weighted RMS norm rpdob8_. State between
 * calls: the instance's MultistepState and the caller's DUM and IDUM. */
#include <algorithm>
#include <cmath>
#include <iterator>

#include "crvf.h"
#include "kxruntime.h"
#include "nordsieck.h"

namespace {

using namespace nordsieck_slots;
enum { I_MAXORD = 5 }; /* IDUM element of this method's own */

constexpr int kMaxSteps = 500;
constexpr int kMaxTinyStepWarnings = 10;

constexpr int kFlags[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19};
constexpr NordsieckCopy kIntRecords[] = {{5, I_NQU}, {6, I_NQ},   {7, I_NFE},
                                         {9, I_NJE}, {11, I_NST}, {12, I_IMXER}};
constexpr NordsieckCopy kRealRecords[] = {{4, D_HU}, {5, D_H}, {6, D_TOLSF}, {7, D_TCUR}};

const NordsieckDriverKind kLsode = {
    "RPDOB1", kFlags, static_cast<int>(std::size(kFlags)),
    1.0, 2.0,           /* tolsfLimit, tolsfScale */
    rpdob8_,            /* norm */
    {0, 3, 1, 3, 3, 1}, /* tcurIdid by task */
    true,               /* markBeforeTout */
    false,              /* clearMarkTowardStop */
    false,              /* storesPrevOutput */
    true,               /* warnsWithCallTime */
    kIntRecords, static_cast<int>(std::size(kIntRecords)),
    kRealRecords, static_cast<int>(std::size(kRealRecords)),
    nullptr /* moreOutputs */};

// Casts PJAC back to the type it had before rpdob2_ stored it. In this method CALLINFO, F and JAC
// precede RPAR and IPAR, so the two methods' matrix routines cannot be exchanged. ACOR serves as
// FTEM.
int prepare(const NordsieckStep& s)
{
    return reinterpret_cast<RpdLsodePjac>(s.pjac)(s.neq, s.y, s.yh, s.nyh, s.ewt, s.acor, s.savf,
                                                  s.wm, s.iwm, s.callinfo, s.f, s.jac, s.rpar,
                                                  s.ipar);
}

}  // namespace

extern "C" double rpdob8_(int* n, double* v, double* w)
{
    double sum = 0.0;
    for (int i = 0; i < *n; ++i) sum += (v[i] * w[i]) * (v[i] * w[i]);
    // A NaN leaves here as NaN; the scaled pass below would lose it, since std::max keeps its
    // first argument against a NaN.
    if (std::isfinite(sum) || std::isnan(sum)) return std::sqrt(sum / *n);
    /* Terms far beyond their weights (derivatives of states at 0 under a
     * tight tolerance) square past the largest number where the norm itself
     * is still a finite one: summed again, scaled by the largest term. An
     * infinite term leaves it infinite. */
    double largest = 0.0;
    for (int i = 0; i < *n; ++i) largest = std::max(largest, std::fabs(v[i] * w[i]));
    // Returned at once, because dividing an infinite term by itself would turn the result into
    // NaN.
    if (!std::isfinite(largest)) return largest;
    sum = 0.0;
    for (int i = 0; i < *n; ++i) {
        // Each quotient is at most 1 in size, so the sum cannot exceed N. Terms 3e200 and 4e200
        // give 0.75 and 1, a sum of 1.5625 and a norm of 4e200 * sqrt(0.78125), about 3.54e200.
        const double q = v[i] * w[i] / largest;
        sum += q * q;
    }
    return largest * std::sqrt(sum / *n);
}

extern "C" int rpdob2_(int* neq, double* y, double* yh, int* nyh, double*, double* ewt,
                       double* savf, double* acor, double* wm, int* iwm, int* callinfo, RpdRhs f,
                       RpdOdeJacobian jac, double* rpar, int* ipar, RpdLsodePjac pjac,
                       RpdSlvs slvs)
{
    NordsieckStep s{neq, y, yh, nyh, ewt, savf, acor, wm, iwm, callinfo, f, jac, rpar, ipar,
                    prepare, reinterpret_cast<void (*)(void)>(pjac), slvs, rpdob8_, false};
    return nordsieckStep(s);
}

// Returns through leave(1) when the model fails and through leave(0) otherwise. A zero divisor in
// the diagonal case is no failed call: it is reported in IERPJ.
extern "C" int rpdob7_(int* neq, double* y, double* yh, int* nyh, double* ewt, double* ftem,
                       double* savf, double* wm, int* iwm, int* callinfo, RpdRhs f,
                       RpdOdeJacobian jac, double* rpar, int* ipar)
{
    (void)neq;
    NordsieckMatrix p("RPDOB7", y, yh, ewt, ftem, savf, wm, iwm, callinfo, f, jac, rpar, ipar);
    MultistepState& m = p.m;
    const int n = p.n;
    const int miter = m.MITER;
    double* pd = p.pd;
    const double hl0 = p.hl0;

    if (miter == 3) {
        /* the diagonal of the Jacobian from one difference along the step */
        wm[1] = hl0;
        const double r = m.EL0 * 0.1;
        // Y moves by a tenth of the correction EL0 * (H * F - YH1), where YH1 is the first history
        // column, and one model call then serves all diagonal elements.
        for (int i = 0; i < n; ++i) y[i] += r * (m.H * savf[i] - yh[i + *nyh]);
        if (f(callinfo, &m.TCUR, y, pd, rpar, ipar) != 0) return p.leave(1);
        ++m.NFE;
        for (int i = 0; i < n; ++i) {
            const double r0 = m.H * savf[i] - yh[i + *nyh];
            // The result is the inverse diagonal 1 / (1 - HL0 * J). With H = 0.1, EL0 = 1, J = -10
            // and R0 = 1, Y moves by 0.1 and F by -1, so DI = 0.1 + 0.1 = 0.2 and the element is
            // 0.1 / 0.2 = 0.5.
            const double di = 0.1 * r0 - m.H * (pd[i] - savf[i]);
            pd[i] = 1.0;
            // A component that hardly moved would give a quotient of rounding errors, so it keeps
            // the neutral value 1.
            if (std::fabs(r0) < m.UROUND / ewt[i]) continue;
            if (di == 0.0) {
                m.IERPJ = 1;
                return p.leave(0);
            }
            pd[i] = 0.1 * r0 / di;
        }
        return p.leave(0);
    }

    if (miter == 1 || miter == 4) {
        if (p.analytic() != 0) return p.leave(1);
    } else {
        /* difference quotients around a freshly evaluated derivative */
        if (p.startDifferences(rpdob8_) != 0) return p.leave(1);
        if (miter == 2) {
            for (int j = 0; j < n; ++j) {
                const double yj = y[j];
                double r = std::max(p.srur * std::fabs(yj), p.r0 / ewt[j]);
                /* a failing model is retried with smaller increments of
                 * alternating sign: R, -R/5, R/25, -R/125 */
                for (int failures = 0;;) {
                    y[j] = yj + r;
                    // R becomes the displacement really stored after rounding, sign included; both
                    // the quotient and the next smaller attempt are formed from it.
                    r = y[j] - yj;
                    if (f(callinfo, &m.TCUR, y, ftem, rpar, ipar) == 0) break;
                    y[j] = yj;
                    // Y(j) is already restored here. The first three failures give a message and
                    // another attempt, the fourth ends the matrix evaluation.
                    if (++failures == 4) return p.leave(1);
                    CorvsimMessage("Failed to evaluate model for ODE-Jacobian");
                    r = -r / 5.0;
                }
                const double scale = -hl0 / r;
                double* column = pd + static_cast<long>(j) * n;
                for (int i = 0; i < n; ++i) column[i] = (ftem[i] - savf[i]) * scale;
                y[j] = yj;
            }
            // One evaluation is counted per column; repeated attempts after a failure are not
            // included.
            m.NFE += n;
        } else if (p.bandedDifferences() != 0) {
            return p.leave(1);
        }
    }
    p.factor();
    return p.leave(0);
}

extern "C" int rpdob1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info,
                       double* rtol, double* atol, double* rset, int* iset, int* idid,
                       double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar,
                       RpdOdeJacobian jac)
{
    NordsieckCall c(kLsode, t, y, tout, info, rtol, atol, rset, iset, idid, dum, ldum, idum,
                    lidum);
    MultistepState& m = c.m;
    int* I = c.I;
    int* INFO = c.INFO;
    int* ISET = c.ISET;
    int* iwm = idum;
    if (c.fixedFit) {
        I[I_MAXORD] = INFO[9] == 1 ? ISET[3] : 0;
        I[I_MXSTEP] = 0;
        I[I_MXHNIL] = 0;
    }
    if (c.flagsRefused()) return c.value;

    if (INFO[1] == 0) {
        m.INIT = 0;
        if (c.startRefused(neq)) return c.value;
        const int n = c.n;
        const int meth = INFO[16] == 1 ? 2 : 1;
        const int chord = INFO[5] == 1 ? (INFO[6] == 1 ? 4 : 1) : (INFO[6] == 1 ? 5 : 2);
        // Equal flags select functional iteration without a matrix, different ones the chord
        // Newton iteration. So BDF uses Newton unless INFO(17) is set as well, and Adams uses it
        // only when INFO(17) is set.
        const int miter = INFO[16] == INFO[17] ? 0 : chord;
        m.METH = meth;
        m.MITER = miter;
        const int ml = INFO[6] == 1 ? ISET[1] : 0;
        const int mu = INFO[6] == 1 ? ISET[2] : 0;
        if (c.bandRefused(miter == 4 || miter == 5, ml, mu)) return c.value;
        int maxord = INFO[9] == 1 ? ISET[3] : 0;
        if (maxord < 0) return c.inputError(3, 0.0, 0.0, maxord);
        // 100 stands for no limit and is cut to the method's maximum next: 12 for Adams, 5 for
        // BDF. A request of 3 stays 3.
        if (maxord == 0) maxord = 100;
        maxord = std::min(maxord, meth == 1 ? 12 : 5);
        m.MAXORD = maxord;
        m.MXSTEP = kMaxSteps;
        m.MXHNIL = kMaxTinyStepWarnings;
        double h0 = 0.0;
        if (c.stepBoundsRefused(&h0)) return c.value;

        const long nyh = n;
        long lenwm = 0;
        if (miter == 1 || miter == 2) lenwm = nyh * nyh + 2;
        if (miter == 3) lenwm = nyh + 2;
        if (miter == 4 || miter == 5) lenwm = (2L * ml + mu + 1) * nyh + 2;
        // DUM holds the fixed part, the history, the matrix with two leading elements, then
        // weights, SAVF and ACOR. For N = 2, BDF of order 5 and a full matrix, counted after the
        // fixed part, history takes 1..12, the matrix 13..18 and the three vectors 19..24.
        const long lwm = D_FIXED + 1 + nyh * (maxord + 1);
        const long lenrw = lwm + lenwm + 3 * nyh - 1;
        // N further integers are needed for the pivots when a matrix is factored; functional
        // iteration and the diagonal need none.
        const long leniw = (miter == 0 || miter == 3) ? static_cast<int>(I_FIXED) : I_FIXED + nyh;
        if (c.arraysRefused(lenrw, leniw, lenrw, leniw)) return c.value;
        m.NYH = n;
        m.LYH = D_FIXED + 1;
        m.LWM = static_cast<int>(lwm);
        m.LEWT = static_cast<int>(lwm + lenwm);
        m.LSAVF = m.LEWT + n;
        m.LACOR = m.LSAVF + n;
        m.LIWM = 1;
        I[I_ML] = ml;
        I[I_MU] = mu;
        c.layout(dum);
        if (c.tolerancesRefused()) return c.value;
        m.UROUND = rpcbma_[1];
        I[I_MARK] = 0;
        m.TCUR = *t;
        if (c.firstStopRefused(&h0)) return c.value;
        c.resetCounters();
        // Without a matrix LENWM is 0 and WM starts at the same element as the weights, so writing
        // here unconditionally would destroy the first weight.
        if (miter > 0) c.wm[0] = std::sqrt(m.UROUND);
        if (c.firstStepRefused(f, h0, rpar, ipar)) return c.value;
    } else {
        // MITER comes from the saved state of the starting call, so IDUM is held to the length
        // that this iteration needs.
        if (c.resumeRefused((m.MITER == 0 || m.MITER == 3) ? static_cast<int>(I_FIXED)
                                                            : I_FIXED + m.N))
            return c.value;
        c.layout(dum);
        m.NSLAST = m.NST;
        // This method has no root returns, so no solution at TCUR can be left over from one.
        if (c.resumeTaskDone(false)) return c.value;
    }

    for (bool first = INFO[1] == 0;; first = false) {
        if (c.stepRefused(first)) return c.value;
        if (rpdob2_(&c.n, y, c.yh, &m.NYH, c.yh, c.ewt, c.savf, c.acor, c.wm, iwm, c.callinfo, f,
                    jac, rpar, ipar, rpdob7_, rpdoz5_) != 0)
            return c.failed();
        // Set before the failure test, so a failed step is marked too, whereas INIT becomes 1 only
        // after a step that succeeded.
        I[I_MARK] = 1;
        if (m.KFLAG == -1 || m.KFLAG == -2) return c.returnStepFailure();
        m.INIT = 1;
        if (c.taskDone()) return c.value;
    }
}
