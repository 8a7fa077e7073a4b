/* nordsieck: what LSODE and LSODAR share: interpolation of the Nordsieck
 * history, the Adams and BDF coefficient tables, the solve with the prepared
 * iteration matrix, the error weights, and the one step routine (prediction,
 * corrector, error test, order and step-size choice; with LSODAR also the
 * stability bounds of the Adams formulas and the switching between Adams and
 * BDF). The step is written as the labelled control flow of the published
 * scheme so that each transition can be checked against it. Owns nothing: the
 * state is the instance's records, the vectors the caller's work arrays. */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "crvf.h"
#include "kxres.h"
#include "kxruntime.h"
#include "nordsieck.h"

namespace {

/* Stability bounds of the Adams formulas, orders 1 to 12: the largest H times
 * the Jacobian norm for which the functional iteration stays stable. */
constexpr double kSM1[12] = {0.5,  0.575, 0.55, 0.45, 0.35,  0.25,
                             0.2,  0.15,  0.1,  0.075, 0.05, 0.025};

// Both tables are column-major and counted from 1, so ELCO has 13 entries per order and TESCO 3.
// For example elco(m, 2, 3) is ELCO[27] and tesco(m, 2, 3) is TESCO[7].
inline double& elco(MultistepState& m, int i, int q) { return m.ELCO[(q - 1) * 13 + i - 1]; }
inline double& tesco(MultistepState& m, int i, int q) { return m.TESCO[(q - 1) * 3 + i - 1]; }

/* Coefficients of the current order into EL and the quantities derived from them. */
void loadCoefficients(MultistepState& m)
{
    // L must already be NQ + 1 here, since it sets how many coefficients are copied.
    for (int i = 1; i <= m.L; ++i) m.EL[i - 1] = elco(m, i, m.NQ);
    m.NQNYH = m.NQ * m.NYH;
    // RC is the ratio of the current H*EL0 to the one the iteration matrix was prepared with. It
    // has to be rescaled while EL0 still holds the previous order's value, so the next line must
    // stay after it.
    m.RC = m.RC * m.EL[0] / m.EL0;
    m.EL0 = m.EL[0];
    m.CONIT = 0.5 / (m.NQ + 2);
}

}  // namespace

extern "C" int rpdoz3_(double* t, int* k, double* yh, int* nyh, double* dky)
{
    static const char kName[] = "RPDOZ3";
    MultistepState& m = rpdMultistep();
    const int K = *k;
    if (K < 0 || K > m.NQ) {
        int number = 48;
        double reals[3] = {0.0, 0.0, 0.0};
        int ints[2] = {K, 0};
        rpderr_(&number, reals, ints);
        rperrn_(kName, 6);
        return 1;
    }
    const double delta = 100.0 * m.UROUND * (std::fabs(m.TCUR) + std::fabs(m.HU));
    const double low = m.TCUR - m.HU - delta;
    if ((*t - (m.TCUR + delta)) * (*t - low) > 0.0) {
        int number = 49;
        double reals[3] = {*t, low, m.TCUR};
        int ints[2] = {0, 0};
        rpderr_(&number, reals, ints);
        rperrn_(kName, 6);
        return 1;
    }
    const int n = m.N;
    const int ld = *nyh;
    // The columns of YH carry powers of the current H, not of HU, so the position is measured in
    // units of H.
    const double s = (*t - m.TCUR) / m.H;
    auto column = [&](int j) { return yh + static_cast<long>(j - 1) * ld; };
    double c = 1.0;
    // Horner's scheme from the highest column down, each term carrying the factor j!/(j-K)! that K
    // differentiations leave. With NQ = 3 and K = 1 the factors are 3, 2, 1, giving (3*y4*s +
    // 2*y3)*s + y2 in terms of the columns. For K = 0 the products are empty and c stays 1.
    for (int jj = m.L - K; jj <= m.NQ; ++jj) c *= jj;
    const double* last = column(m.L);
    for (int i = 0; i < n; ++i) dky[i] = c * last[i];
    for (int j = m.NQ - 1; j >= K; --j) {
        c = 1.0;
        for (int jj = j + 1 - K; jj <= j; ++jj) c *= jj;
        const double* col = column(j + 1);
        for (int i = 0; i < n; ++i) dky[i] = c * col[i] + s * dky[i];
    }
    if (K > 0) {
        // Differentiating by s instead of t leaves a factor H^K, which is divided out here.
        const double r = std::pow(m.H, -K);
        for (int i = 0; i < n; ++i) dky[i] *= r;
    }
    return 0;
}

extern "C" void rpdoz4_(int* meth, double* elcoOut, double* tescoOut)
{
    auto E = [&](int i, int q) -> double& { return elcoOut[(q - 1) * 13 + i - 1]; };
    auto T = [&](int i, int q) -> double& { return tescoOut[(q - 1) * 3 + i - 1]; };
    // Entries that no formula sets must read as zero: those beyond row q + 1 of a column and, for
    // BDF, the orders 6 to 12.
    std::memset(elcoOut, 0, sizeof(double) * 13 * 12);
    std::memset(tescoOut, 0, sizeof(double) * 3 * 12);
    double pc[13] = {};
    if (*meth != 2) {
        E(1, 1) = 1.0;
        E(2, 1) = 1.0;
        T(1, 1) = 0.0;
        T(2, 1) = 2.0;
        T(1, 2) = 1.0;
        T(3, 12) = 0.0;
        pc[0] = 1.0;
        double rqfac = 1.0;
        for (int nq = 2; nq <= 12; ++nq) {
            /* pc: coefficients of (x+1)...(x+nq-1), integrated over [-1, 0] */
            const double rq1fac = rqfac;
            rqfac /= nq;
            const int nqm1 = nq - 1;
            pc[nq - 1] = 0.0;
            // Runs downward so that pc[i - 2] is still the previous order's coefficient when it is
            // used. The constant term follows last for the same reason.
            for (int i = nq; i >= 2; --i) pc[i - 1] = pc[i - 2] + nqm1 * pc[i - 1];
            pc[0] = nqm1 * pc[0];
            double pint = pc[0];
            double xpin = pc[0] / 2.0;
            double tsign = 1.0;
            for (int i = 2; i <= nq; ++i) {
                tsign = -tsign;
                pint += tsign * pc[i - 1] / i;
                xpin += tsign * pc[i - 1] / (i + 1);
            }
            // For nq = 2, pc is {1, 1}, pint is 1 - 1/2 = 0.5 and xpin is 1/2 - 1/3 = 1/6. That
            // gives a first coefficient of 0.5, a third of 0.5 and, with rqfac = 0.5, a test
            // constant ragq of 12.
            E(1, nq) = pint * rq1fac;
            E(2, nq) = 1.0;
            for (int i = 2; i <= nq; ++i) E(i + 1, nq) = rq1fac * pc[i - 1] / i;
            const double ragq = 1.0 / (rqfac * xpin);
            T(2, nq) = ragq;
            // The constant for lowering the order belongs to the next column, and order 12 has
            // none. Without the condition the last pass would write past the 36 elements of the
            // table.
            if (nq < 12) T(1, nq + 1) = ragq * rqfac / (nq + 1);
            T(3, nqm1) = ragq;
        }
        return;
    }
    pc[0] = 1.0;
    double rq1fac = 1.0;
    for (int nq = 1; nq <= 5; ++nq) {
        /* pc: coefficients of x(x+1)...(x+nq) */
        pc[nq] = 0.0;
        for (int i = nq + 1; i >= 2; --i) pc[i - 1] = pc[i - 2] + nq * pc[i - 1];
        pc[0] = nq * pc[0];
        // Dividing by pc[1] normalises the second coefficient to 1. For nq = 2, pc is {2, 3, 1},
        // so the column becomes 2/3, 1, 1/3, and the test constants below are 3/(2/3) = 4.5 and
        // 4/(2/3) = 6.
        for (int i = 1; i <= nq + 1; ++i) E(i, nq) = pc[i - 1] / pc[1];
        E(2, nq) = 1.0;
        // rq1fac is 1/(nq-1)! at this point, because it is divided by nq only at the end of each
        // pass.
        T(1, nq) = rq1fac;
        T(2, nq) = (nq + 1) / E(1, nq);
        T(3, nq) = (nq + 2) / E(1, nq);
        rq1fac /= nq;
    }
}

extern "C" void rpdoz5_(double* wm, int* iwm, double* x, double*)
{
    MultistepState& m = rpdMultistep();
    int n = m.N;
    m.IERSL = 0;
    int job = 0;
    switch (m.MITER) {
    case 3: {
        // WM(2) remembers the H*EL0 with which the stored inverse diagonal was formed, so it is
        // read before being overwritten.
        const double previous = wm[1];
        const double hl0 = m.H * m.EL0;
        wm[1] = hl0;
        if (hl0 != previous) {
            const double r = hl0 / previous;
            for (int i = 0; i < n; ++i) {
                // Updates the diagonal to the new H*EL0 without evaluating the Jacobian again: 1 -
                // 1/wm recovers the old H*EL0*J, and r rescales it. With a stored 0.5 and H*EL0
                // doubled, d = 1 - 2*(1 - 2) = 3 and the new inverse is 1/3. A zero d means a
                // singular matrix, reported through IERSL.
                const double d = 1.0 - r * (1.0 - 1.0 / wm[i + 2]);
                if (d == 0.0) {
                    m.IERSL = 1;
                    return;
                }
                wm[i + 2] = 1.0 / d;
            }
        }
        for (int i = 0; i < n; ++i) x[i] *= wm[i + 2];
        return;
    }
    case 4:
    case 5: {
        int ml = iwm[0];
        int mu = iwm[1];
        // The leading dimension includes ML extra rows for the fill-in of pivoting and must match
        // the one NordsieckMatrix factored with.
        int meband = 2 * ml + mu + 1;
        dgbsl_(wm + 2, &meband, &n, &ml, &mu, iwm + 20, x, &job);
        return;
    }
    default:
        /* no sparse solver is ever attached in this system: dense factors */
        dgesl_(wm + 2, &n, &n, iwm + 20, x, &job);
        return;
    }
}

extern "C" void rpdoz6_(int* n, int* itol, double* rtol, double* atol, double* ycur, double* ewt)
{
    const bool vectorRtol = *itol == 3 || *itol == 4;
    const bool vectorAtol = *itol == 2 || *itol == 4;
    for (int i = 0; i < *n; ++i)
        ewt[i] = rtol[vectorRtol ? i : 0] * std::fabs(ycur[i]) + atol[vectorAtol ? i : 0];
}

/* The step-event query of the kernel: 1 when an event is pending, -1 when the
 * query failed, else 0. CALLINFO(2) and (3) are 0 afterwards. */
int nordsieckStepEvent(int* callinfo)
{
    const IntegratorKernelHooks* hooks = rpdKernelHooks();
    int pending = 0;
    // The flag is raised beforehand, so an event counts as pending unless the hook changes it.
    // Without a hook it is cleared at once and the answer is 0.
    callinfo[2] = 1;
    if (!hooks->checkStepEvent)
        callinfo[2] = 0;
    else if (hooks->checkStepEvent(callinfo) != 0)
        pending = -1;
    if (pending == 0 && callinfo[2] == 1) pending = 1;
    callinfo[1] = 0;
    callinfo[2] = 0;
    return pending;
}

/* The i (from 1) with the largest |EWT(i)*ACOR(i)|; the first of equals. */
int nordsieckLargestError(int n, const double* ewt, const double* acor)
{
    int best = 0;
    double big = 0.0;
    for (int i = 0; i < n; ++i) {
        const double e = std::fabs(ewt[i] * acor[i]);
        // The strict comparison keeps the first of equal errors and passes over NaN. If no product
        // exceeds zero, the result is 0, which is no valid component number.
        if (e > big) {
            big = e;
            best = i + 1;
        }
    }
    return best;
}

int nordsieckWeights(int n, int itol, double* rtol, double* atol, double* ycur, double* ewt)
{
    rpdoz6_(&n, &itol, rtol, atol, ycur, ewt);
    for (int i = 0; i < n; ++i) {
        // The test comes before the division, so a zero weight stops the loop instead of becoming
        // an infinite reciprocal.
        if (ewt[i] <= 0.0) return i + 1;
        ewt[i] = 1.0 / ewt[i];
    }
    return 0;
}

bool nordsieckFirstStep(int n, double t, double tout, int itol, const double* rtol,
                        const double* atol, const double* y, double* f0, double* ewt,
                        double uround, double (*norm)(int*, double*, double*), double* h0)
{
    const double tdist = std::fabs(tout - t);
    const double w0 = std::max(std::fabs(t), std::fabs(tout));
    if (tdist < 2.0 * uround * w0) return false;
    double tol = rtol[0];
    if (itol > 2)
        for (int i = 1; i < n; ++i) tol = std::max(tol, rtol[i]);
    // With purely absolute tolerances an equivalent relative one is derived from ATOL/|y|. Zero
    // components are skipped because they would divide by zero, and the bounds below still apply
    // when all of them are zero.
    if (tol <= 0.0)
        for (int i = 0; i < n; ++i) {
            const double atoli = (itol == 2 || itol == 4) ? atol[i] : atol[0];
            if (y[i] != 0.0) tol = std::max(tol, atoli / std::fabs(y[i]));
        }
    tol = std::max(tol, 100.0 * uround);
    tol = std::min(tol, 0.001);
    /* Derivatives far beyond their weights (states at 0 under a tight
     * tolerance) square past the largest number in the sum: the step is then
     * that of the derivative term alone, which is all the sum holds, instead
     * of a step of zero. */
    const double s = norm(&n, f0, ewt);
    const double sum = 1.0 / (tol * w0 * w0) + tol * s * s;
    const double root = std::isfinite(sum) ? std::sqrt(sum) : std::sqrt(tol) * s;
    // h solves 1/h^2 = 1/(tol*w0^2) + tol*s^2, capped by the distance to TOUT. With tol = 1e-4, w0
    // = 1 and s = 10 the sum is 10000.01, so h is about 0.01.
    const double h = std::min(1.0 / root, tdist);
    *h0 = tout - t >= 0.0 ? h : -h;
    return true;
}

int nordsieckStep(const NordsieckStep& s)
{
    MultistepState& m = rpdMultistep();
    MethodSwitchState& w = rpdRecords()->methodSwitch;
    int n = m.N;
    const long ld = *s.nyh;
    double* yh = s.yh;
    double* y = s.y;
    double* savf = s.savf;
    double* acor = s.acor;
    double* ewt = s.ewt;
    auto col = [&](int j) { return yh + (j - 1) * ld; };
    auto norm = [&](double* v) { return s.norm(&n, v, ewt); };
    /* column j += column j+1 (sign 1), or the inverse, over the Pascal sweeps */
    auto predict = [&](double sign) {
        // Multiplies the history in place by the Pascal triangle matrix using additions alone. For
        // NQ = 2 the columns a, b, c become a+b+c, b+2c, c. The same sweeps with sign -1 bring
        // back a, b, c up to rounding, which is how a failed step is undone.
        for (int k = m.NQ; k >= 1; --k)
            for (int j = k; j <= m.NQ; ++j) {
                double* a = col(j);
                const double* b = col(j + 1);
                for (int i = 0; i < n; ++i) a[i] += sign * b[i];
            }
    };
    double told, del = 0.0, delp = 0.0, dcon, est = 0.0, rh = 0.0, rhup = 0.0, rhsm, rhdn;
    double pnorm = 0.0, rate = 0.0, pdh = 0.0, rm, rh1, rh2, rh1it, exsm, exm1, dm1, dm2, rha;
    int ncf = 0, iter = 0, iredo = 0, iret = 0, newq = 0, nqm1, nqm2, lm1, lm2;

    m.KFLAG = 0;
    told = m.TCUR;
    m.IERPJ = m.IERSL = m.JCUR = m.ICF = 0;
    // JSTART selects the entry: positive continues, 0 starts afresh, -1 follows changed settings,
    // and any other value means a change of H alone.
    if (m.JSTART > 0) goto prediction;
    if (m.JSTART == 0) {
        m.LMAX = m.MAXORD + 1;
        m.NQ = 1;
        m.L = 2;
        m.IALTH = 2;
        // The first step size is a rough estimate, so very large growth is allowed until the first
        // rescaling after an accepted step sets RMAX to 10, or a failure sets it to 2.
        m.RMAX = 10000.0;
        m.RC = 0.0;
        m.EL0 = 1.0;
        m.CRATE = 0.7;
        m.HOLD = m.H;
        m.NSLP = 0;
        m.IPUP = m.MITER;
        if (s.switching) {
            w.ICOUNT = 20;
            w.IRFLAG = 0;
            w.PDEST = 0.0;
            w.PDLAST = 0.0;
            w.RATIO = 5.0;
            // The BDF table is built first, just to extract CM2. The Adams table then overwrites
            // it and stays loaded, matching MEO = 1, so the two calls cannot be swapped.
            int meth = 2;
            rpdoz4_(&meth, m.ELCO, m.TESCO);
            for (int q = 1; q <= 5; ++q) w.CM2[q - 1] = tesco(m, 2, q) * elco(m, q + 1, q);
            meth = 1;
            rpdoz4_(&meth, m.ELCO, m.TESCO);
            for (int q = 1; q <= 12; ++q) w.CM1[q - 1] = tesco(m, 2, q) * elco(m, q + 1, q);
            m.MEO = 1;
        } else {
            m.MEO = m.METH;
            rpdoz4_(&m.METH, m.ELCO, m.TESCO);
        }
        iret = 3;
        goto load;
    }
    if (m.JSTART == -1) {
        m.IPUP = m.MITER;
        m.LMAX = m.MAXORD + 1;
        // At 1 the next accepted step would choose an order using the correction saved in column
        // LMAX. LMAX may just have changed, so the choice is put off by one step.
        if (m.IALTH == 1) m.IALTH = 2;
        if (s.switching) {
            if (m.METH != w.MUSED) {
                rpdoz4_(&m.METH, m.ELCO, m.TESCO);
                m.MEO = m.METH;
                m.IALTH = m.L;
                iret = 1;
                goto load;
            }
            goto htest;
        }
        if (m.METH != m.MEO) {
            rpdoz4_(&m.METH, m.ELCO, m.TESCO);
            m.MEO = m.METH;
            if (m.NQ <= m.MAXORD) {
                m.IALTH = m.L;
                iret = 1;
                goto load;
            }
        } else if (m.NQ <= m.MAXORD) {
            goto htest;
        }
        /* the order in use exceeds the new maximum */
        m.NQ = m.MAXORD;
        m.L = m.LMAX;
        loadCoefficients(m);
        rhdn = 1.0 / (1.3 * std::pow(norm(savf) / tesco(m, 1, m.L), 1.0 / m.L) + 1.3e-6);
        rh = std::min(rhdn, 1.0);
        iredo = 3;
        if (m.H != m.HOLD) {
            rh = std::min(rh, std::fabs(m.H / m.HOLD));
            m.H = m.HOLD;
        }
        goto rescale;
    }
    goto htest; /* JSTART = -2: only H changed */

load:
    loadCoefficients(m);
    // iret tells where to go on after the coefficients are loaded: 1 checks for a changed H, 2
    // rescales with the rh already chosen, 3 predicts directly.
    if (iret == 1) goto htest;
    if (iret == 2) goto lowerBound;
    goto prediction;

htest:
    // The history is still scaled for HOLD. H is therefore put back and the change expressed as a
    // ratio, so that rescale applies it to H and the columns together. HOLD = 0.1 and H = 0.05
    // give rh = 0.5.
    if (m.H == m.HOLD) goto prediction;
    rh = m.H / m.HOLD;
    m.H = m.HOLD;
    iredo = 3;
    goto rescale;

lowerBound:
    rh = std::max(rh, m.HMIN / std::fabs(m.H));

rescale:
    rh = std::min(rh, m.RMAX);
    // HMXI is the reciprocal of the largest step, with 0 meaning no limit. For |H| = 0.1, rh = 4
    // and HMXI = 5 the divisor is 2, so the new step is 0.2, exactly 1/HMXI.
    rh = rh / std::max(1.0, std::fabs(m.H) * m.HMXI * rh);
    if (s.switching && m.METH == 1) {
        // IRFLAG records that stability, not accuracy, limited the Adams step. The switching test
        // relies on it when the error estimate is lost in roundoff. The floor on pdh keeps the
        // division below defined when no Lipschitz estimate exists yet.
        w.IRFLAG = 0;
        pdh = std::max(std::fabs(m.H) * w.PDLAST, 1.0e-6);
        if (rh * pdh * 1.00001 >= kSM1[m.NQ - 1]) {
            rh = kSM1[m.NQ - 1] / pdh;
            w.IRFLAG = 1;
        }
    }
    {
        double r = 1.0;
        // Column j holds a term in H^(j-1), so it is multiplied by rh^(j-1); the solution in
        // column 1 is untouched.
        for (int j = 2; j <= m.L; ++j) {
            r *= rh;
            double* c = col(j);
            for (int i = 0; i < n; ++i) c[i] *= r;
        }
    }
    m.H *= rh;
    m.RC *= rh;
    m.IALTH = m.L;
    // iredo = 0 means the step was already accepted and the rescaling prepares the next one. Any
    // other value falls through to predict again with the new H.
    if (iredo == 0) {
        m.RMAX = 10.0;
        goto finish;
    }

prediction:
    // A new matrix is requested when H*EL0 has drifted too far from the prepared value or after
    // MSBP steps. For functional iteration MITER is 0, so IPUP stays 0 and nothing is prepared.
    if (std::fabs(m.RC - 1.0) > m.CCMAX) m.IPUP = m.MITER;
    if (m.NST >= m.NSLP + m.MSBP) m.IPUP = m.MITER;
    m.TCUR += m.H;
    // The history is overwritten by its prediction. Each path that retries with a smaller step
    // must first run predict(-1.0) and restore TCUR.
    predict(1.0);
    if (s.switching) pnorm = norm(col(1));

corrector:
    iter = 0;
    rate = 0.0;
    del = 0.0;
    // Restarting from column 1 allows a second attempt with a fresh matrix without undoing the
    // prediction.
    std::memcpy(y, col(1), sizeof(double) * n);
    if (s.f(s.callinfo, &m.TCUR, y, savf, s.rpar, s.ipar) != 0) return 1;
    ++m.NFE;
    if (m.IPUP > 0) {
        if (s.prepare(s) != 0) return 1;
        m.IPUP = 0;
        m.RC = 1.0;
        m.NSLP = m.NST;
        m.CRATE = 0.7;
        if (m.IERPJ != 0) goto correctorFailure;
    }
    for (int i = 0; i < n; ++i) acor[i] = 0.0;

iteration:
    if (m.MITER == 0) {
        const double* yh2 = col(2);
        for (int i = 0; i < n; ++i) {
            // savf becomes the new accumulated correction, while y briefly holds its difference
            // from the previous one so that the norm measures the change between iterations.
            savf[i] = m.H * savf[i] - yh2[i];
            y[i] = savf[i] - acor[i];
        }
        del = norm(y);
        const double* yh1 = col(1);
        for (int i = 0; i < n; ++i) {
            y[i] = yh1[i] + m.EL[0] * savf[i];
            acor[i] = savf[i];
        }
    } else {
        const double* yh2 = col(2);
        // Forms the Newton residual, which slvs replaces with the correction. acor accumulates
        // these corrections and y is rebuilt from the prediction each time, not updated in place.
        for (int i = 0; i < n; ++i) y[i] = m.H * savf[i] - (yh2[i] + acor[i]);
        s.slvs(s.wm, s.iwm, y, savf);
        if (m.IERSL > 0) goto notConverged;
        del = norm(y);
        const double* yh1 = col(1);
        for (int i = 0; i < n; ++i) {
            acor[i] += y[i];
            y[i] = yh1[i] + m.EL[0] * acor[i];
        }
    }
    if (s.switching) {
        // A correction at roundoff level counts as converged. Otherwise the Adams method makes a
        // second iteration, because the convergence rate needed for the Lipschitz estimate takes
        // two corrections.
        if (del <= 100.0 * pnorm * m.UROUND) goto errorTest;
        if (iter == 0 && m.METH == 1) goto anotherIteration;
        if (iter > 0) {
            // The ratio is capped at 1024, which also avoids dividing by a tiny or zero delp.
            rm = del <= 1024.0 * delp ? del / delp : 1024.0;
            rate = std::max(rate, rm);
            m.CRATE = std::max(0.2 * m.CRATE, rm);
        }
        dcon = del * std::min(1.0, 1.5 * m.CRATE) / (tesco(m, 2, m.NQ) * m.CONIT);
        if (!(dcon <= 1.0)) goto anotherIteration; /* NaN corrections never converge */
        // For functional iteration the rate is about |H*EL0| times the Lipschitz constant, so
        // dividing recovers that constant. PDLAST keeps the last nonzero estimate for the
        // stability limits.
        w.PDEST = std::max(w.PDEST, rate / std::fabs(m.H * m.EL[0]));
        if (w.PDEST != 0.0) w.PDLAST = w.PDEST;
        goto errorTest;
    }
    if (iter > 0) m.CRATE = std::max(0.2 * m.CRATE, del / delp);
    // The test anticipates the next reduction, but gives credit only for fast convergence. With
    // the starting CRATE of 0.7, 1.5*0.7 exceeds 1 and the full del counts.
    dcon = del * std::min(1.0, 1.5 * m.CRATE) / (tesco(m, 2, m.NQ) * m.CONIT);
    if (dcon <= 1.0) goto errorTest;

anotherIteration:
    ++iter;
    // Divergence is judged from the second correction on, since delp is still 0 after the first.
    if (iter == m.MAXCOR || (iter >= 2 && del > 2.0 * delp)) goto notConverged;
    delp = del;
    // Unlike a failure at the predicted point, which ends the call with 1, a failure here is
    // treated as non-convergence and can be retried with a new matrix or a smaller step.
    if (s.f(s.callinfo, &m.TCUR, y, savf, s.rpar, s.ipar) != 0) {
        CorvsimMessage("Solver will attempt to handle this problem.\n");
        goto notConverged;
    }
    ++m.NFE;
    goto iteration;

notConverged:
    if (s.switching) updateErrCount(m.NQ, 2, n, ewt, acor, 0, told, m.H, 0.0, 0.0);
    // With a matrix made in this very step, or with none at all, a new one cannot help and the
    // step must shrink. Otherwise the same step is tried once more with a fresh matrix.
    if (m.MITER == 0 || m.JCUR == 1) goto correctorFailure;
    m.ICF = 1;
    m.IPUP = m.MITER;
    goto corrector;

correctorFailure:
    m.ICF = 2;
    ++ncf;
    m.RMAX = 2.0;
    m.TCUR = told;
    predict(-1.0);
    /* also when the smaller step could no longer move TCUR: approaching a
     * point where F is not a number, accepted steps of T + H = T and failed
     * ones would alternate for ever */
    if (std::fabs(m.H) <= m.HMIN * 1.00001 || ncf == m.MXNCF ||
        m.TCUR + std::copysign(std::max(0.25 * std::fabs(m.H), m.HMIN), m.H) == m.TCUR) {
        m.KFLAG = -2;
        goto leave;
    }
    rh = 0.25;
    m.IPUP = m.MITER;
    iredo = 1;
    goto lowerBound;

errorTest:
    // After a single iteration acor equals that correction, so del already is its norm.
    est = (iter == 0 ? del : norm(acor)) / tesco(m, 2, m.NQ);
    /* a correction that is not a number fails like a diverging one, also at
     * HMIN, where the error test would let any step pass */
    if (std::isnan(est)) goto notConverged;
    // Cleared only after the NaN test above, because notConverged uses JCUR to decide whether a
    // new matrix is worth trying.
    m.JCUR = 0;
    if (s.switching)
        updateErrCount(m.NQ, est > 1.0 ? 1 : 0, n, ewt, acor, 0, told, m.H, est,
                       1.0 / tesco(m, 2, m.NQ));
    if (est > 1.0 && std::fabs(m.H) > m.HMIN * 1.00001) goto errorFailure;

    /* the step is accepted */
    m.KFLAG = 0;
    iredo = 0;
    ++m.NST;
    m.HU = m.H;
    m.NQU = m.NQ;
    if (s.switching) w.MUSED = m.METH;
    // The correction enters every column with its own coefficient, turning the predicted history
    // into that of the accepted step.
    for (int j = 1; j <= m.L; ++j) {
        double* c = col(j);
        const double e = m.EL[j - 1];
        for (int i = 0; i < n; ++i) c[i] += e * acor[i];
    }
    if (!s.switching) goto noSwitch;
    // With ICOUNT = 20 the first 20 accepted steps pass by and the 21st considers a switch. If
    // none is made, the count stays negative and each later step considers it again.
    if (--w.ICOUNT >= 0) goto noSwitch;
    if (m.METH == 1) {
        // BDF constants exist for orders 1 to 5 only.
        if (m.NQ > 5) goto noSwitch;
        if (est <= 100.0 * pnorm * m.UROUND || w.PDEST == 0.0) {
            /* error and Lipschitz estimates polluted by roundoff */
            if (w.IRFLAG == 0) goto noSwitch;
            rh2 = 2.0;
            nqm2 = std::min(m.NQ, w.MXORDS);
        } else {
            exsm = 1.0 / m.L;
            rh1 = 1.0 / (1.2 * std::pow(est, exsm) + 1.2e-6);
            rh1it = 2.0 * rh1;
            pdh = w.PDLAST * std::fabs(m.H);
            if (pdh * rh1 > 1.0e-5) rh1it = kSM1[m.NQ - 1] / pdh;
            rh1 = std::min(rh1, rh1it);
            if (m.NQ > w.MXORDS) {
                nqm2 = w.MXORDS;
                lm2 = w.MXORDS + 1;
                dm2 = norm(col(lm2 + 1)) / w.CM2[w.MXORDS - 1];
                rh2 = 1.0 / (1.2 * std::pow(dm2, 1.0 / lm2) + 1.2e-6);
            } else {
                // est times CM1 is the norm of the correction scaled by the last Adams
                // coefficient. Dividing by CM2 turns it into the BDF error test value at the same
                // order.
                dm2 = est * w.CM1[m.NQ - 1] / w.CM2[m.NQ - 1];
                rh2 = 1.0 / (1.2 * std::pow(dm2, exsm) + 1.2e-6);
                nqm2 = m.NQ;
            }
            // BDF must allow a step RATIO times larger to be chosen: with RATIO 5 and rh1 = 0.3,
            // rh2 has to reach 1.5.
            if (rh2 < w.RATIO * rh1) goto noSwitch;
        }
        rh = rh2;
        w.ICOUNT = 20;
        // MUSED already holds the method of the finished step. The difference from METH makes the
        // JSTART = -1 entry load the other family's coefficients; they are not loaded here.
        m.METH = 2;
        m.MITER = w.JTYP;
        w.PDLAST = 0.0;
        m.NQ = nqm2;
        m.L = m.NQ + 1;
        goto lowerBound;
    }
    exsm = 1.0 / m.L;
    if (w.MXORDN < m.NQ) {
        nqm1 = w.MXORDN;
        lm1 = w.MXORDN + 1;
        exm1 = 1.0 / lm1;
        dm1 = norm(col(lm1 + 1)) / w.CM1[w.MXORDN - 1];
        rh1 = 1.0 / (1.2 * std::pow(dm1, exm1) + 1.2e-6);
    } else {
        dm1 = est * w.CM2[m.NQ - 1] / w.CM1[m.NQ - 1];
        rh1 = 1.0 / (1.2 * std::pow(dm1, exsm) + 1.2e-6);
        nqm1 = m.NQ;
        exm1 = exsm;
    }
    rh1it = 2.0 * rh1;
    pdh = w.PDNORM * std::fabs(m.H);
    if (pdh * rh1 > 1.0e-5) rh1it = kSM1[nqm1 - 1] / pdh;
    rh1 = std::min(rh1, rh1it);
    rh2 = 1.0 / (1.2 * std::pow(est, exsm) + 1.2e-6);
    // With RATIO 5 the return to Adams needs only a step as large as that of BDF, since its
    // iterations need no matrix.
    if (rh1 * w.RATIO < 5.0 * rh2) goto noSwitch;
    rha = std::max(0.001, rh1);
    // Projects the Adams error to the new step size; if it would sink into roundoff, later
    // estimates would be meaningless and BDF is kept.
    dm1 = std::pow(rha, exm1) * dm1;
    if (dm1 <= 1000.0 * m.UROUND * pnorm) goto noSwitch;
    rh = rh1;
    w.ICOUNT = 20;
    m.METH = 1;
    m.MITER = 0;
    w.PDLAST = 0.0;
    m.NQ = nqm1;
    m.L = m.NQ + 1;
    goto lowerBound;

noSwitch:
    if (--m.IALTH == 0) goto selectOrder;
    // One step before an order choice the correction is parked in the unused column LMAX.
    // selectOrder subtracts it from the next one to estimate the error at order NQ + 1. At the
    // maximum order no spare column exists.
    if (m.IALTH == 1 && m.L != m.LMAX) std::memcpy(col(m.LMAX), acor, sizeof(double) * n);
    goto finish;

errorFailure:
    --m.KFLAG;
    m.TCUR = told;
    predict(-1.0);
    m.RMAX = 2.0;
    if (m.KFLAG <= -3) goto repeatedErrorFailures;
    iredo = 2;
    rhup = 0.0;
    goto selectSameOrLower;

selectOrder:
    rhup = 0.0;
    if (m.L != m.LMAX) {
        const double* saved = col(m.LMAX);
        for (int i = 0; i < n; ++i) savf[i] = acor[i] - saved[i];
        const double dup = norm(savf) / tesco(m, 3, m.NQ);
        rhup = 1.0 / (1.4 * std::pow(dup, 1.0 / (m.L + 1)) + 1.4e-6);
    }

selectSameOrLower:
    // The safety factors 1.2, 1.3 and 1.4 favour keeping the order, then lowering it. With est =
    // 0.5 and L = 3, rhsm is about 1.05, which is below the 1.1 needed to change anything.
    rhsm = 1.0 / (1.2 * std::pow(est, 1.0 / m.L) + 1.2e-6);
    rhdn = 0.0;
    if (m.NQ != 1) {
        const double ddn = norm(col(m.L)) / tesco(m, 1, m.NQ);
        rhdn = 1.0 / (1.3 * std::pow(ddn, 1.0 / m.NQ) + 1.3e-6);
    }
    if (s.switching && m.METH == 1) {
        pdh = std::max(std::fabs(m.H) * w.PDLAST, 1.0e-6);
        // Each candidate is held to the stability bound of its own order, so the index into kSM1
        // shifts by one up or down.
        if (m.L < m.LMAX) rhup = std::min(rhup, kSM1[m.L - 1] / pdh);
        rhsm = std::min(rhsm, kSM1[m.NQ - 1] / pdh);
        if (m.NQ > 1) rhdn = std::min(rhdn, kSM1[m.NQ - 2] / pdh);
        w.PDEST = 0.0;
    }
    if (rhsm >= rhup && rhsm >= rhdn) {
        newq = m.NQ;
        rh = rhsm;
    } else if (rhup > rhsm && rhup > rhdn) {
        newq = m.L;
        rh = rhup;
        if (rh < 1.1) {
            m.IALTH = 3;
            goto finish;
        }
        double* c = col(newq + 1);
        // Raising the order needs a column the history does not have yet; it is built from the
        // latest correction and the last coefficient.
        const double f = m.EL[m.L - 1] / m.L;
        for (int i = 0; i < n; ++i) c[i] = acor[i] * f;
        goto orderChange;
    } else {
        newq = m.NQ - 1;
        rh = rhdn;
        if (m.KFLAG < 0 && rh > 1.0) rh = 1.0;
    }
    // Gains under 10 percent are not worth a rescaling, and the choice is put off for 3 steps. A
    // step pressing against the Adams stability bound is changed regardless.
    if (!(s.switching && m.METH == 1 && rh * pdh * 1.00001 >= kSM1[newq - 1]) &&
        m.KFLAG == 0 && rh < 1.1) {
        m.IALTH = 3;
        goto finish;
    }
    if (m.KFLAG <= -2) rh = std::min(rh, 0.2);
    if (newq == m.NQ) goto lowerBound;

orderChange:
    m.NQ = newq;
    m.L = m.NQ + 1;
    iret = 2;
    goto load;

repeatedErrorFailures:
    if (m.KFLAG == -10) {
        m.KFLAG = -1;
        goto leave;
    }
    // After three failed error tests the higher columns are distrusted: the step is cut to a
    // tenth, bounded by HMIN, and the history is rebuilt at order 1 from a new derivative.
    rh = std::max(m.HMIN / std::fabs(m.H), 0.1);
    m.H *= rh;
    std::memcpy(y, col(1), sizeof(double) * n);
    if (s.f(s.callinfo, &m.TCUR, y, savf, s.rpar, s.ipar) != 0) return 1;
    ++m.NFE;
    {
        double* yh2 = col(2);
        for (int i = 0; i < n; ++i) yh2[i] = m.H * savf[i];
    }
    m.IPUP = m.MITER;
    m.IALTH = 5;
    if (m.NQ == 1) goto prediction;
    m.NQ = 1;
    m.L = 2;
    iret = 3;
    goto load;

finish:
    {
        // Turns the correction into the local error estimate. NQU is used because NQ may already
        // be the order of the next step.
        const double r = 1.0 / tesco(m, 2, m.NQU);
        for (int i = 0; i < n; ++i) acor[i] *= r;
    }

leave:
    m.HOLD = m.H;
    m.JSTART = 1;
    return 0;
}

NordsieckMatrix::NordsieckMatrix(const char* name_, double* y_, double* yh_, double* ewt_,
                                 double* ftem_, double* savf_, double* wm_, int* iwm_,
                                 int* callinfo_, RpdRhs f_, RpdOdeJacobian jac_, double* rpar_,
                                 int* ipar_)
    : name(name_), m(rpdMultistep()), n(m.N), y(y_), yh(yh_), ewt(ewt_), ftem(ftem_),
      savf(savf_), wm(wm_), iwm(iwm_), callinfo(callinfo_), f(f_), jac(jac_), rpar(rpar_),
      ipar(ipar_), hl0(0.0), pd(wm_ + 2), ml(iwm_[0]), mu(iwm_[1]), mband(ml + mu + 1),
      meband(mband + ml), banded(m.MITER == 4 || m.MITER == 5), r0(0.0), srur(0.0)
{
    ++m.NJE;
    m.IERPJ = 0;
    m.JCUR = 1;
    hl0 = m.H * m.EL0;
}

int NordsieckMatrix::leave(int failed)
{
    /* the evaluations end before a failure is reported */
    rpdEndJacobianEvaluation(0);
    return failed == 0 ? 0 : rpdCallbackFailed(name);
}

int NordsieckMatrix::analytic()
{
    const long count = size();
    for (long i = 0; i < count; ++i) pd[i] = 0.0;
    int ldpd = banded ? meband : n;
    // In banded form the callback gets the address past the ML fill-in rows, while the leading
    // dimension still counts them. Elements it does not set keep the zero from above.
    if (jac(callinfo, &m.TCUR, y, banded ? wm + ml + 2 : pd, &ldpd, rpar, ipar) != 0) return 1;
    for (long i = 0; i < count; ++i) pd[i] *= -hl0;
    return 0;
}

int NordsieckMatrix::startDifferences(double (*norm)(int*, double*, double*))
{
    const double fac = norm(&n, savf, ewt);
    // r0 is the increment floor for components near zero. If the derivative norm vanishes it
    // becomes 1, as a zero increment would divide by zero later.
    r0 = 1000.0 * std::fabs(m.H) * m.UROUND * n * fac;
    if (r0 == 0.0) r0 = 1.0;
    srur = wm[0];
    if (f(callinfo, &m.TCUR, y, savf, rpar, ipar) != 0) return 1;
    rpdBeginJacobianEvaluation();
    return 0;
}

int NordsieckMatrix::bandedDifferences()
{
    auto increment = [&](int j) { return std::max(srur * std::fabs(y[j]), r0 / ewt[j]); };
    const int mba = std::min(mband, n);
    const int meb1 = meband - 1;
    const long count = size();
    for (long i = 0; i < count; ++i) pd[i] = 0.0;
    // Columns MBAND apart share no row, so one evaluation serves them all. With ML = MU = 1 and n
    // = 7, columns 1, 4 and 7 are perturbed together and three evaluations suffice.
    for (int j = 1; j <= mba; ++j) {
        for (int k = j; k <= n; k += mband) y[k - 1] += increment(k - 1);
        const int failed = f(callinfo, &m.TCUR, y, ftem, rpar, ipar);
        for (int k = j; k <= n; k += mband) {
            // y is restored by copying the predicted column, free of rounding, so y must equal
            // column 1 on entry. It comes before the increment is recomputed, which then yields
            // the same value as above, and also happens after a failed evaluation.
            y[k - 1] = yh[k - 1];
            if (failed) continue;
            const double scale = -hl0 / increment(k - 1);
            const int i1 = std::max(k - mu, 1);
            const int i2 = std::min(k + ml, n);
            // Maps row i of column k into band storage. With ML = MU = 1, MEBAND is 4 and ii is 4
            // for k = 1, so the first diagonal element lands in wm[4], where factor adds the
            // identity.
            const long ii = static_cast<long>(k) * meb1 - ml + 2;
            for (int i = i1; i <= i2; ++i) wm[ii + i - 1] = (ftem[i - 1] - savf[i - 1]) * scale;
        }
        if (failed) return 1;
    }
    m.NFE += mba;
    return 0;
}

void NordsieckMatrix::factor()
{
    int info = 0;
    if (banded) {
        for (long j = 0; j < n; ++j) wm[mband + 1 + j * meband] += 1.0;
        dgbfa_(pd, &meband, &n, &ml, &mu, iwm + 20, &info);
    } else {
        for (long i = 0; i < n; ++i) pd[i * (n + 1)] += 1.0;
        dgefa_(pd, &n, &n, iwm + 20, &info);
    }
    if (info != 0) m.IERPJ = 1;
}
