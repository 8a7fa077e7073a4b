/* lsode: integration methods 2 (Adams, functional iteration) and 3 (BDF,
 * chord Newton): the driver rpdob1_ with its tasks, stop time, step events and
 * returns, the step entry rpdob2_ over the shared Nordsieck step, the
 * iteration matrix rpdob7_ and the weighted RMS norm rpdob8_. State between
 * calls: the instance's MultistepState and the caller's DUM and IDUM. */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "crvf.h"
#include "kxruntime.h"
#include "nordsieck.h"

namespace {

/* Elements of DUM (1-based). */
enum { D_TSTOP = 1, D_H0 = 5, D_HMAX = 6, D_HMIN = 7, D_HU = 11, D_H = 12, D_TCUR = 13,
       D_TOLSF = 14, D_FIXED = 20 };
/* Elements of IDUM (1-based). */
enum { I_ML = 1, I_MU = 2, I_MARK = 3, I_MAXORD = 5, I_MXSTEP = 6, I_MXHNIL = 7, I_NST = 11,
       I_NFE, I_NJE, I_NQU, I_NQ, I_IMXER, I_LENRW, I_LENIW, I_FIXED = 20 };

constexpr int kEvaluationPurpose = 4; /* element of the integer run-setting block */
constexpr int kMaxSteps = 500;
constexpr int kMaxTinyStepWarnings = 10;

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
    return std::sqrt(sum / *n);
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

extern "C" int rpdob7_(int* neq, double* y, double* yh, int* nyh, double* ewt, double* ftem,
                       double* savf, double* wm, int* iwm, int* callinfo, RpdRhs f,
                       RpdOdeJacobian jac, double* rpar, int* ipar)
{
    static const char kName[] = "RPDOB7";
    MultistepState& m = rpdMultistep();
    int n = m.N;
    (void)neq;
    auto leave = [](int value) {
        rpdSetBasicI(kEvaluationPurpose, 0);
        return value == 0 ? 0 : rpdCallbackFailed(kName);
    };
    ++m.NJE;
    m.IERPJ = 0;
    m.JCUR = 1;
    const double hl0 = m.H * m.EL0;
    double* pd = wm + 2;
    int info = 0;
    const int miter = m.MITER;
    int ml = iwm[0];
    int mu = iwm[1];
    const int mband = ml + mu + 1;
    int meband = mband + ml;

    if (miter == 3) {
        wm[1] = hl0;
        const double r = m.EL0 * 0.1;
        for (int i = 0; i < n; ++i) y[i] += r * (m.H * savf[i] - yh[i + *nyh]);
        if (f(callinfo, &m.TCUR, y, pd, rpar, ipar) != 0) return leave(1);
        ++m.NFE;
        for (int i = 0; i < n; ++i) {
            const double r0 = m.H * savf[i] - yh[i + *nyh];
            const double di = 0.1 * r0 - m.H * (pd[i] - savf[i]);
            pd[i] = 1.0;
            if (std::fabs(r0) < m.UROUND / ewt[i]) continue;
            if (di == 0.0) {
                m.IERPJ = 1;
                return leave(0);
            }
            pd[i] = 0.1 * r0 / di;
        }
        return leave(0);
    }

    const bool banded = miter == 4 || miter == 5;
    if (miter == 1 || miter == 4) {
        const long size = banded ? static_cast<long>(meband) * n : static_cast<long>(n) * n;
        for (long i = 0; i < size; ++i) pd[i] = 0.0;
        int ldpd = banded ? meband : n;
        if (jac(callinfo, &m.TCUR, y, banded ? wm + ml + 2 : pd, &ldpd, rpar, ipar) != 0)
            return leave(1);
        for (long i = 0; i < size; ++i) pd[i] *= -hl0;
    } else {
        /* difference quotients around a freshly evaluated derivative */
        const double fac = rpdob8_(&n, savf, ewt);
        double r0 = 1000.0 * std::fabs(m.H) * m.UROUND * n * fac;
        if (r0 == 0.0) r0 = 1.0;
        const double srur = wm[0];
        if (f(callinfo, &m.TCUR, y, savf, rpar, ipar) != 0) return leave(1);
        rpdSetBasicI(kEvaluationPurpose, 1);
        if (miter == 2) {
            for (int j = 0; j < n; ++j) {
                const double yj = y[j];
                double r = std::max(srur * std::fabs(yj), r0 / ewt[j]);
                /* a failing model is retried with smaller increments of
                 * alternating sign: R, -R/5, R/25, -R/125 */
                for (int failures = 0;;) {
                    y[j] = yj + r;
                    r = y[j] - yj;
                    if (f(callinfo, &m.TCUR, y, ftem, rpar, ipar) == 0) break;
                    y[j] = yj;
                    if (++failures == 4) return leave(1);
                    CorvsimMessage("Failed to evaluate model for ODE-Jacobian");
                    r = -r / 5.0;
                }
                const double scale = -hl0 / r;
                double* column = pd + static_cast<long>(j) * n;
                for (int i = 0; i < n; ++i) column[i] = (ftem[i] - savf[i]) * scale;
                y[j] = yj;
            }
            m.NFE += n;
        } else {
            const int mba = std::min(mband, n);
            const int meb1 = meband - 1;
            for (long i = 0; i < static_cast<long>(meband) * n; ++i) pd[i] = 0.0;
            for (int j = 1; j <= mba; ++j) {
                for (int i = j; i <= n; i += mband)
                    y[i - 1] += std::max(srur * std::fabs(y[i - 1]), r0 / ewt[i - 1]);
                const int failed = f(callinfo, &m.TCUR, y, ftem, rpar, ipar);
                for (int jj = j; jj <= n; jj += mband) {
                    y[jj - 1] = yh[jj - 1];
                    if (failed) continue;
                    const double r = std::max(srur * std::fabs(y[jj - 1]), r0 / ewt[jj - 1]);
                    const double scale = -hl0 / r;
                    const int i1 = std::max(jj - mu, 1);
                    const int i2 = std::min(jj + ml, n);
                    const long ii = static_cast<long>(jj) * meb1 - ml + 2;
                    for (int i = i1; i <= i2; ++i)
                        wm[ii + i - 1] = (ftem[i - 1] - savf[i - 1]) * scale;
                }
                if (failed) return leave(1);
            }
            m.NFE += mba;
        }
    }

    if (banded) {
        for (long j = 0; j < n; ++j) wm[mband + 1 + j * meband] += 1.0;
        dgbfa_(pd, &meband, &n, &ml, &mu, iwm + 20, &info);
    } else {
        for (long i = 0; i < n; ++i) pd[i * (n + 1)] += 1.0;
        dgefa_(pd, &n, &n, iwm + 20, &info);
    }
    if (info != 0) m.IERPJ = 1;
    return leave(0);
}

extern "C" int rpdob1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info,
                       double* rtol, double* atol, double* rset, int* iset, int* idid,
                       double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar,
                       RpdOdeJacobian jac)
{
    static const char kName[] = "RPDOB1";
    MultistepState& m = rpdMultistep();
    double* D = dum - 1;
    int* I = idum - 1;
    int* INFO = info - 1;
    double* RSET = rset - 1;
    int* ISET = iset - 1;
    int callinfo[3] = {0, 0, 0};

    auto inputError = [&](int number, double r1 = 0.0, double r2 = 0.0, int i1 = 0,
                          int i2 = 0) {
        if (++m.ILLIN > 4) return rpdInputError(kName, info, 22);
        return rpdInputError(kName, info, number, r1, r2, i1, i2);
    };
    auto failed = [&]() {
        info[0] = -1;
        return rpdCallbackFailed(kName);
    };

    /* The settings of this call. The fixed elements of the work arrays hold
     * them only when the arrays are at least that long; a first call with
     * shorter arrays fails its length check. */
    const bool fixedFit = *ldum >= D_FIXED && *lidum >= I_FIXED;
    if (fixedFit) {
        D[D_TSTOP] = INFO[4] == 1 ? RSET[1] : 0.0;
        D[D_H0] = INFO[8] == 1 ? RSET[3] : 0.0;
        D[D_HMAX] = INFO[7] == 1 ? RSET[2] : 0.0;
        D[D_HMIN] = INFO[19] == 1 ? RSET[15] : 0.0;
        I[I_MAXORD] = INFO[9] == 1 ? ISET[3] : 0;
        I[I_MXSTEP] = 0;
        I[I_MXHNIL] = 0;
    }

    if (INFO[1] == -1) return inputError(21);
    for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19})
        if (INFO[k] != 0 && INFO[k] != 1) return inputError(1);
    const int itask = 1 + INFO[3] + 3 * INFO[4];
    int itol = INFO[2] == 0 ? 1 : 4;
    double tstop = 0.0;
    bool hit = false;
    int n;
    double* yh;
    double* ewt;
    double* savf;
    double* acor;
    double* wm;
    int* iwm = idum;

    auto layout = [&]() {
        yh = dum + m.LYH - 1;
        wm = dum + m.LWM - 1;
        ewt = dum + m.LEWT - 1;
        savf = dum + m.LSAVF - 1;
        acor = dum + m.LACOR - 1;
    };
    auto outputs = [&]() {
        D[D_HU] = m.HU;
        D[D_H] = m.H;
        D[D_TCUR] = m.TCUR;
        I[I_NST] = m.NST;
        I[I_NFE] = m.NFE;
        I[I_NJE] = m.NJE;
        I[I_NQU] = m.NQU;
        I[I_NQ] = m.NQ;
    };
    auto statistics = [&]() {
        ISET[5] = I[I_NQU];
        ISET[6] = I[I_NQ];
        ISET[7] = I[I_NFE];
        ISET[9] = I[I_NJE];
        ISET[11] = I[I_NST];
        ISET[12] = I[I_IMXER];
        RSET[4] = D[D_HU];
        RSET[5] = D[D_H];
        RSET[6] = D[D_TOLSF];
        RSET[7] = D[D_TCUR];
    };
    auto failure = [&](int code) {
        std::memcpy(y, yh, sizeof(double) * n);
        *t = m.TCUR;
        m.ILLIN = 0;
        outputs();
        *idid = code;
        info[0] = -1;
        statistics();
        return 0;
    };
    /* The success tail: the pending step-event query, then IDID by task. */
    auto success = [&](bool carryMark) {
        m.ILLIN = 0;
        outputs();
        if (I[I_MARK] == 1) {
            I[I_MARK] = 0;
            if (INFO[18] == 1) {
                const int pending = nordsieckStepEvent(callinfo);
                if (pending < 0) return failed();
                if (pending == 1) {
                    *idid = 5;
                    statistics();
                    return 0;
                }
            }
        }
        if (carryMark) I[I_MARK] = 1;
        *idid = hit ? 2 : (itask == 2 || itask == 5) ? 1 : 3;
        info[0] = 1;
        statistics();
        return 0;
    };
    auto atTcur = [&]() {
        std::memcpy(y, yh, sizeof(double) * n);
        *t = hit ? tstop : m.TCUR;
        return success(false);
    };
    auto atTout = [&](bool carryMark) {
        int k = 0;
        if (rpdoz3_(tout, &k, yh, &m.NYH, y) != 0) return failed();
        *t = *tout;
        return success(carryMark);
    };
    /* A step event found between two steps. */
    auto eventAtTcur = [&]() {
        std::memcpy(y, yh, sizeof(double) * n);
        *t = m.TCUR;
        m.ILLIN = 0;
        outputs();
        *idid = 5;
        info[0] = 1;
        statistics();
        return 0;
    };
    /* Task 1 return: a step that passed TOUT is queried at the next call. */
    auto task1Return = [&]() {
        const bool passed = m.TCUR != *tout;
        I[I_MARK] = passed ? 0 : 1;
        return atTout(passed);
    };
    auto stopHit = [&]() {
        const double hmx = std::fabs(m.TCUR) + std::fabs(m.H);
        return std::fabs(m.TCUR - tstop) <= 100.0 * m.UROUND * hmx;
    };
    auto approachStop = [&]() {
        const double tnext = m.TCUR + m.H * (1.0 + 4.0 * m.UROUND);
        if ((tnext - tstop) * m.H > 0.0) {
            m.H = (tstop - m.TCUR) * (1.0 - 4.0 * m.UROUND);
            m.JSTART = -2;
        }
    };

    if (INFO[1] == 0) {
        m.INIT = 0;
        if (*tout == *t) {
            if (++m.NTREP < 5) {
                *idid = 3;
                return 0;
            }
            return inputError(24, *t);
        }
        m.NTREP = 0;
        if (*neq <= 0) return inputError(2, 0.0, 0.0, *neq);
        n = *neq;
        m.N = n;
        const int meth = INFO[16] == 1 ? 2 : 1;
        const int chord = INFO[5] == 1 ? (INFO[6] == 1 ? 4 : 1) : (INFO[6] == 1 ? 5 : 2);
        const int miter = INFO[16] == INFO[17] ? 0 : chord;
        m.METH = meth;
        m.MITER = miter;
        const int ml = INFO[6] == 1 ? ISET[1] : 0;
        const int mu = INFO[6] == 1 ? ISET[2] : 0;
        if (miter == 4 || miter == 5) {
            if (ml < 0 || ml >= n) return inputError(16, 0.0, 0.0, ml);
            if (mu < 0 || mu >= n) return inputError(17, 0.0, 0.0, mu);
        }
        int maxord = INFO[9] == 1 ? ISET[3] : 0;
        if (maxord < 0) return inputError(3, 0.0, 0.0, maxord);
        if (maxord == 0) maxord = 100;
        maxord = std::min(maxord, meth == 1 ? 12 : 5);
        m.MAXORD = maxord;
        m.MXSTEP = kMaxSteps;
        m.MXHNIL = kMaxTinyStepWarnings;
        double h0 = INFO[8] == 1 ? RSET[3] : 0.0;
        if ((*tout - *t) * h0 < 0.0) return inputError(11, *tout, *t);
        const double hmax = INFO[7] == 1 ? RSET[2] : 0.0;
        if (hmax < 0.0) return inputError(10, hmax);
        m.HMXI = hmax > 0.0 ? 1.0 / hmax : 0.0;
        m.HMIN = INFO[19] == 1 ? RSET[15] : 0.0;
        if (m.HMIN < 0.0) return inputError(42, m.HMIN);

        const long nyh = n;
        long lenwm = 0;
        if (miter == 1 || miter == 2) lenwm = nyh * nyh + 2;
        if (miter == 3) lenwm = nyh + 2;
        if (miter == 4 || miter == 5) lenwm = (2L * ml + mu + 1) * nyh + 2;
        const long lwm = D_FIXED + 1 + nyh * (maxord + 1);
        const long lenrw = lwm + lenwm + 3 * nyh - 1;
        const long leniw = (miter == 0 || miter == 3) ? static_cast<int>(I_FIXED) : I_FIXED + nyh;
        const int lenrwOut = static_cast<int>(std::min<long>(lenrw, INT_MAX));
        if (fixedFit) {
            I[I_LENRW] = lenrwOut;
            I[I_LENIW] = static_cast<int>(leniw);
        }
        if (*ldum < lenrw) return inputError(4, 0.0, 0.0, lenrwOut, *ldum);
        if (*lidum < leniw) return inputError(5, 0.0, 0.0, static_cast<int>(leniw), *lidum);
        m.NYH = n;
        m.LYH = D_FIXED + 1;
        m.LWM = static_cast<int>(lwm);
        m.LEWT = static_cast<int>(lwm + lenwm);
        m.LSAVF = m.LEWT + n;
        m.LACOR = m.LSAVF + n;
        m.LIWM = 1;
        I[I_ML] = ml;
        I[I_MU] = mu;
        layout();

        const int count = itol == 1 ? 1 : n;
        for (int i = 0; i < count; ++i) {
            if (rtol[i] < 0.0) return inputError(6);
            if (atol[i] < 0.0) return inputError(7);
        }
        m.UROUND = rpcbma_[1];
        I[I_MARK] = 0;
        m.TCUR = *t;
        if (itask == 4 || itask == 5) {
            tstop = D[D_TSTOP];
            if ((tstop - *tout) * (*tout - *t) < 0.0) return inputError(9, tstop, *tout);
            if (h0 != 0.0 && (*t + h0 - tstop) * h0 > 0.0) h0 = tstop - *t;
        }
        m.JSTART = 0;
        if (miter > 0) wm[0] = std::sqrt(m.UROUND);
        m.NHNIL = m.NST = m.NJE = m.NSLAST = 0;
        m.HU = 0.0;
        m.NQU = 0;
        m.CCMAX = 0.3;
        m.MAXCOR = 3;
        m.MSBP = 20;
        m.MXNCF = 10;
        double* f0 = yh + n;
        if (f(callinfo, t, y, f0, rpar, ipar) != 0) return failed();
        m.NFE = 1;
        std::memcpy(yh, y, sizeof(double) * n);
        m.NQ = 1;
        m.H = 1.0;
        if (const int bad = nordsieckWeights(n, itol, rtol, atol, yh, ewt))
            return inputError(43, ewt[bad - 1], 0.0, bad);
        if (h0 == 0.0 &&
            !nordsieckFirstStep(n, *t, *tout, itol, rtol, atol, y, f0, ewt, m.UROUND, rpdob8_, &h0))
            return inputError(14, *tout, *t);
        const double rh = std::fabs(h0) * m.HMXI;
        if (rh > 1.0) h0 /= rh;
        m.H = h0;
        for (int i = 0; i < n; ++i) f0[i] *= h0;
        goto accuracyCheck;
    }

    /* continuation call */
    if (m.INIT == 0) return inputError(28);
    n = m.N;
    {
        /* the arrays must still hold the layout of the first call */
        const long lenrw = static_cast<long>(m.LACOR) + n - 1;
        const int leniw = (m.MITER == 0 || m.MITER == 3) ? static_cast<int>(I_FIXED) : I_FIXED + n;
        if (*ldum < lenrw) return inputError(4, 0.0, 0.0, static_cast<int>(lenrw), *ldum);
        if (*lidum < leniw) return inputError(5, 0.0, 0.0, leniw, *lidum);
    }
    layout();
    m.NSLAST = m.NST;
    switch (itask) {
    case 1:
        if ((m.TCUR - *tout) * m.H >= 0.0) return task1Return();
        break;
    case 2:
        break;
    default:
        tstop = D[D_TSTOP];
        if ((m.TCUR - tstop) * m.H > 0.0) return inputError(15, tstop, m.TCUR);
        if (itask == 4) {
            if ((tstop - *tout) * m.H < 0.0) return inputError(9, tstop, *tout);
            if ((m.TCUR - *tout) * m.H >= 0.0) return atTout(false);
        }
        if (stopHit()) {
            hit = true;
            return atTcur();
        }
        approachStop();
        break;
    }

    for (;;) {
        if (I[I_MARK] == 1) {
            I[I_MARK] = 0;
            if (INFO[18] == 1) {
                const int pending = nordsieckStepEvent(callinfo);
                if (pending < 0) return failed();
                if (pending == 1) return eventAtTcur();
            }
        }
        if (m.NST - m.NSLAST >= m.MXSTEP) return failure(-1);
        if (const int bad = nordsieckWeights(n, itol, rtol, atol, yh, ewt))
            return rpdInputError(kName, info, 34, m.TCUR, ewt[bad - 1], bad);
    accuracyCheck:
        {
            const double tolsf = m.UROUND * rpdob8_(&n, yh, ewt);
            if (tolsf > 1.0) {
                D[D_TOLSF] = 2.0 * tolsf;
                return failure(-2);
            }
        }
        if (m.TCUR + m.H == m.TCUR) {
            ++m.NHNIL;
            if (m.NHNIL <= m.MXHNIL) {
                double reals[3] = {*t, m.H, 0.0};
                int ints[2] = {m.MXHNIL, 0};
                int number = 36;
                rpderr_(&number, reals, ints);
                if (m.NHNIL == m.MXHNIL) {
                    number = 50;
                    rpderr_(&number, reals, ints);
                }
            }
        }
        if (rpdob2_(&n, y, yh, &m.NYH, yh, ewt, savf, acor, wm, iwm, callinfo, f, jac, rpar,
                    ipar, rpdob7_, rpdoz5_) != 0)
            return failed();
        I[I_MARK] = 1;
        if (m.KFLAG == -1 || m.KFLAG == -2) {
            I[I_IMXER] = nordsieckLargestError(n, ewt, acor);
            return failure(m.KFLAG == -1 ? -6 : -7);
        }
        m.INIT = 1;
        switch (itask) {
        case 1:
            if ((m.TCUR - *tout) * m.H < 0.0) continue;
            return task1Return();
        case 2:
            return atTcur();
        case 4:
            if ((m.TCUR - *tout) * m.H >= 0.0) return atTout(false);
            if (stopHit()) {
                hit = true;
                return atTcur();
            }
            I[I_MARK] = 0;
            if (INFO[18] == 1) {
                const int pending = nordsieckStepEvent(callinfo);
                if (pending < 0) return failed();
                if (pending == 1) return eventAtTcur();
            }
            approachStop();
            continue;
        default:
            hit = stopHit();
            return atTcur();
        }
    }
}
