/* lsodar: integration method 4, Adams and BDF formulas with automatic
 * switching and roots of the crossing functions. rpdoc1_ is the driver (tasks,
 * stop time, step events, roots, returns); rpdoc2_ the step over the shared
 * Nordsieck step with switching; rpdoc3_ the weighted max norm; rpdoc4_ and
 * rpdoc5_ the root search on the interpolating polynomial; rpdoc6_ the
 * iteration matrix (analytic, model column groups, columns, banded) with its
 * norm rpdoc7_/rpdoc8_. State between calls: the instance's MultistepState,
 * MethodSwitchState and RootSearchState, and the caller's DUM and IDUM. */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "crvf.h"
#include "dassl.h"
#include "kxres.h"
#include "nordsieck.h"

extern "C" {
/* The model's column groups and the scratch of its grouped differences. */
extern const int QJacobianCG_[];
extern const int QJacobianGC_[];
extern double QJacobianCD_[];
}

namespace {

/* Elements of DUM (1-based). */
enum { D_TSTOP = 1, D_H0 = 5, D_HMAX = 6, D_HMIN = 7, D_HU = 11, D_H = 12, D_TCUR = 13,
       D_TOLSF = 14, D_TSW = 15, D_FIXED = 20 };
/* Elements of IDUM (1-based). */
enum { I_ML = 1, I_MU = 2, I_MARK = 3, I_UNUSED = 5, I_MXSTEP = 6, I_MXHNIL = 7, I_MXORDN = 8,
       I_MXORDS = 9, I_NGE = 10, I_NST = 11, I_NFE, I_NJE, I_NQU, I_NQ, I_IMXER, I_LENRW,
       I_LENIW, I_MUSED, I_METH, I_FIXED = 20 };

constexpr int kEvaluationPurpose = 4; /* element of the integer run-setting block */
constexpr int kMaxSteps = 500;
constexpr int kTinyStepWarnings = 5;
constexpr double kStopTimeFactor = 1.0000000000000222; /* 1 + 100 * 2^-52 */

int prepare(const NordsieckStep& s)
{
    return reinterpret_cast<RpdLsodarPjac>(s.pjac)(s.neq, s.y, s.yh, s.nyh, s.ewt, s.acor,
                                                   s.savf, s.wm, s.iwm, s.rpar, s.ipar,
                                                   s.callinfo, s.f, s.jac);
}

inline double signOf(double h) { return h >= 0.0 ? 1.0 : -1.0; }

/* The columns of group g (from 1) in QJacobianCG_, or null when the table
 * names a column outside 1..n. */
const int* groupColumns(int g, int n, int* count)
{
    int pos = 1;
    for (int k = 1; k < g; ++k) pos += QJacobianCG_[pos] + 1;
    *count = QJacobianCG_[pos];
    if (*count < 0 || *count > n) return nullptr;
    for (int c = 1; c <= *count; ++c)
        if (QJacobianCG_[pos + c] < 1 || QJacobianCG_[pos + c] > n) return nullptr;
    return QJacobianCG_ + pos + 1;
}

/* The model's column groups are usable: 0 < NGRP < n, every column valid. */
bool groupsUsable(int n)
{
    const int groups = QJacobianCG_[0];
    if (!(groups > 0 && groups < n)) return false;
    int count = 0;
    for (int g = 1; g <= groups; ++g)
        if (!groupColumns(g, n, &count)) return false;
    return true;
}

}  // namespace

extern "C" double rpdoc3_(int* n, double* v, double* w)
{
    double vm = 0.0;
    for (int i = 0; i < *n; ++i) vm = std::max(vm, std::fabs(v[i]) * w[i]);
    return vm;
}

extern "C" double rpdoc7_(int* n, double* a, double* w)
{
    double an = 0.0;
    const int nn = *n;
    for (int i = 0; i < nn; ++i) {
        double sum = 0.0;
        for (int j = 0; j < nn; ++j) sum += std::fabs(a[i + static_cast<long>(j) * nn]) / w[j];
        an = std::max(an, sum * w[i]);
    }
    return an;
}

extern "C" double rpdoc8_(int* n, double* a, int* nra, int* ml, int* mu, double* w)
{
    double an = 0.0;
    const int nn = *n;
    for (int i = 1; i <= nn; ++i) {
        double sum = 0.0;
        const int j1 = std::max(i - *ml, 1);
        const int j2 = std::min(i + *mu, nn);
        for (int j = j1; j <= j2; ++j)
            sum += std::fabs(a[(i - j + *mu) + static_cast<long>(j - 1) * *nra]) / w[j - 1];
        an = std::max(an, sum * w[i - 1]);
    }
    return an;
}

extern "C" int rpdoc2_(int* neq, double* y, double* yh, int* nyh, double*, double* ewt,
                       double* savf, double* acor, double* wm, int* iwm, double* rpar, int* ipar,
                       int* callinfo, RpdRhs f, RpdOdeJacobian jac, RpdLsodarPjac pjac,
                       RpdSlvs slvs)
{
    NordsieckStep s{neq, y, yh, nyh, ewt, savf, acor, wm, iwm, callinfo, f, jac, rpar, ipar,
                    prepare, reinterpret_cast<void (*)(void)>(pjac), slvs, rpdoc3_, true};
    return nordsieckStep(s);
}

extern "C" int rpdoc6_(int* neq, double* y, double* yh, int* nyh, double* ewt, double* ftem,
                       double* savf, double* wm, int* iwm, double* rpar, int* ipar,
                       int* callinfo, RpdRhs f, RpdOdeJacobian jac)
{
    static const char kName[] = "RPDOC6";
    (void)neq;
    (void)nyh;
    MultistepState& m = rpdMultistep();
    MethodSwitchState& w = rpdRecords()->methodSwitch;
    int n = m.N;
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
    int ml = iwm[0];
    int mu = iwm[1];
    const int mband = ml + mu + 1;
    int meband = mband + ml;
    const bool banded = m.MITER == 4 || m.MITER == 5;
    const long size = banded ? static_cast<long>(meband) * n : static_cast<long>(n) * n;

    if (m.MITER == 1 || m.MITER == 4) {
        for (long i = 0; i < size; ++i) pd[i] = 0.0;
        int ldpd = banded ? meband : n;
        if (jac(callinfo, &m.TCUR, y, banded ? wm + ml + 2 : pd, &ldpd, rpar, ipar) != 0)
            return leave(1);
        for (long i = 0; i < size; ++i) pd[i] *= -hl0;
    } else {
        const double fac = rpdoc3_(&n, savf, ewt);
        double r0 = 1000.0 * std::fabs(m.H) * m.UROUND * n * fac;
        if (r0 == 0.0) r0 = 1.0;
        const double srur = wm[0];
        if (f(callinfo, &m.TCUR, y, savf, rpar, ipar) != 0) return leave(1);
        rpdSetBasicI(kEvaluationPurpose, 1);
        auto increment = [&](int j) { return std::max(srur * std::fabs(y[j]), r0 / ewt[j]); };
        if (banded) {
            const int mba = std::min(mband, n);
            const int meb1 = meband - 1;
            for (long i = 0; i < size; ++i) pd[i] = 0.0;
            for (int j = 1; j <= mba; ++j) {
                for (int k = j; k <= n; k += mband) y[k - 1] += increment(k - 1);
                const int failed = f(callinfo, &m.TCUR, y, ftem, rpar, ipar);
                for (int k = j; k <= n; k += mband) {
                    y[k - 1] = yh[k - 1];
                    if (failed) continue;
                    const double scale = -hl0 / increment(k - 1);
                    const int i1 = std::max(k - mu, 1);
                    const int i2 = std::min(k + ml, n);
                    const long ii = static_cast<long>(k) * meb1 - ml + 2;
                    for (int i = i1; i <= i2; ++i)
                        wm[ii + i - 1] = (ftem[i - 1] - savf[i - 1]) * scale;
                }
                if (failed) return leave(1);
            }
            m.NFE += mba;
        } else if (groupsUsable(n)) {
            const int groups = QJacobianCG_[0];
            for (long i = 0; i < size; ++i) pd[i] = 0.0;
            double* saved = QJacobianCD_;
            for (int j = 0; j < n; ++j) saved[j] = y[j];
            for (int g = 1; g <= groups; ++g) {
                int count = 0;
                const int* cols = groupColumns(g, n, &count);
                for (int c = 0; c < count; ++c) y[cols[c] - 1] += increment(cols[c] - 1);
                const int failed = f(callinfo, &m.TCUR, y, ftem, rpar, ipar);
                if (!failed) {
                    const int* rowColumn = QJacobianGC_ + static_cast<long>(g - 1) * n;
                    for (int i = 0; i < n; ++i) {
                        const int j = rowColumn[i];
                        if (j < 1 || j > n) continue;
                        const double d = y[j - 1] - saved[j - 1];
                        pd[i + static_cast<long>(j - 1) * n] = (ftem[i] - savf[i]) * (-hl0 / d);
                    }
                }
                for (int c = 0; c < count; ++c) y[cols[c] - 1] = saved[cols[c] - 1];
                if (failed) return leave(1);
                ++m.NFE;
            }
            rpdSetBasicI(kEvaluationPurpose, 0);
        } else {
            for (int j = 0; j < n; ++j) {
                const double yj = y[j];
                y[j] = yj + increment(j);
                const double d = y[j] - yj;
                const int failed = f(callinfo, &m.TCUR, y, ftem, rpar, ipar);
                y[j] = yj;
                if (failed) return leave(1);
                double* column = pd + static_cast<long>(j) * n;
                const double scale = -hl0 / d;
                for (int i = 0; i < n; ++i) column[i] = (ftem[i] - savf[i]) * scale;
            }
            m.NFE += n;
        }
    }

    if (banded) {
        w.PDNORM = rpdoc8_(&n, wm + ml + 2, &meband, &ml, &mu, ewt) / std::fabs(hl0);
        for (long j = 0; j < n; ++j) wm[mband + 1 + j * meband] += 1.0;
        dgbfa_(pd, &meband, &n, &ml, &mu, iwm + 20, &info);
    } else {
        w.PDNORM = rpdoc7_(&n, pd, ewt) / std::fabs(hl0);
        for (long i = 0; i < n; ++i) pd[i * (n + 1)] += 1.0;
        dgefa_(pd, &n, &n, iwm + 20, &info);
    }
    if (info != 0) m.IERPJ = 1;
    return leave(0);
}

extern "C" int rpdoc5_(int* ng, double* hmin, int* jflag, double* x0, double* x1, double* g0,
                       double* g1, double* gx, double* x, int* jcross, int* jroot, double* tol3,
                       double* toutc, int* ifail)
{
    /* the Illinois search of the residual-form methods, on this method's state */
    RootSearchState& r = rpdRecords()->rootSearch;
    return rpdab3_(ng, hmin, jflag, x0, x1, g0, g1, gx, x, jcross, jroot, &r.IMAX, &r.LAST,
                   &r.ILLWT, &r.X2, tol3, toutc, ifail);
}

extern "C" int rpdoc4_(int* job, int* callinfo, RpdCrossing g, int* neq, double* y, double* yh,
                       int* nyh, double* g0, double* g1, double* gx, int* jcross, int* jroot,
                       int* irt, double* rpar, int* ipar)
{
    static const char kName[] = "RPDOC4";
    (void)neq;
    MultistepState& m = rpdMultistep();
    RootSearchState& r = rpdRecords()->rootSearch;
    const int n = m.N;
    int ngc = r.NGC;
    *irt = 0;
    for (int i = 0; i < ngc; ++i) jroot[i] = 0;
    double hming = 100.0 * m.UROUND * (std::fabs(m.TCUR) + std::fabs(m.H));
    double tol3 = 3.0 * m.UROUND * std::max(std::fabs(m.TCUR), std::fabs(r.TOUTC));
    int ifail = 0;
    int zero = 0;
    auto fail = [&]() { return rpdCallbackFailed(kName); };
    auto interpolate = [&](double t) {
        int k = 0;
        return rpdoz3_(&t, &k, yh, nyh, y);
    };
    auto anyZero = [&](const double* v) {
        for (int i = 0; i < ngc; ++i)
            if (v[i] == 0.0) return true;
        return false;
    };
    /* y moved by HMING along the first history column */
    auto nudge = [&]() {
        const double temp = hming * signOf(m.H) / m.H;
        for (int i = 0; i < n; ++i) y[i] += temp * yh[i + *nyh];
    };

    if (*job == 1) {
        r.T0 = m.TCUR;
        if (g(callinfo, &r.T0, y, g0, rpar, ipar) != 0) return fail();
        r.NGE = 1;
        if (!anyZero(g0)) return 0;
        r.T0 += hming * signOf(m.H);
        nudge();
        if (g(callinfo, &r.T0, y, g0, rpar, ipar) != 0) return fail();
        ++r.NGE;
        if (anyZero(g0)) *irt = -1;
        return 0;
    }
    if (*job == 2) {
        if (r.IRFND == 1) {
            if (interpolate(r.T0) != 0) return fail();
            if (g(callinfo, &r.T0, y, g0, rpar, ipar) != 0) return fail();
            ++r.NGE;
            if (anyZero(g0)) {
                r.T0 += hming * signOf(m.H);
                if ((r.T0 - m.TCUR) * m.H < 0.0) {
                    if (interpolate(r.T0) != 0) return fail();
                } else {
                    nudge();
                }
                if (g(callinfo, &r.T0, y, g0, rpar, ipar) != 0) return fail();
                ++r.NGE;
                for (int i = 0; i < ngc; ++i)
                    if (g0[i] == 0.0) {
                        jroot[i] = 1;
                        zero = 1;
                    }
                if (zero) {
                    *irt = 1;
                    return 0;
                }
            }
        }
        if (m.TCUR == r.TLAST) return 0;
    }

    /* the last step, or its part up to TOUT */
    const bool bifurcation = (rpdBasicI(2) & kRpdBifurcationWarnings) != 0;
#if !VRX_WINDOWS_BUILD
    if (bifurcation) VRXBifurcationInitializeScales(&ngc, g0, r.T0);
#endif
    double t1;
    if (r.ITASKC == 2 || r.ITASKC == 3 || r.ITASKC == 5 || (r.TOUTC - m.TCUR) * m.H >= 0.0) {
        t1 = m.TCUR;
        std::memcpy(y, yh, sizeof(double) * n);
    } else {
        t1 = r.TOUTC;
        if ((t1 - r.T0) * m.H <= 0.0) return 0;
        if (interpolate(t1) != 0) return fail();
    }
    if (g(callinfo, &t1, y, g1, rpar, ipar) != 0)
        ifail = 1;
    else if (ifail != 0)
        ifail = 2;
    ++r.NGE;
    int jflag = 0;
    double x = t1;
    for (;;) {
        rpdoc5_(&ngc, &hming, &jflag, &r.T0, &t1, g0, g1, gx, &x, jcross, jroot, &tol3, &r.TOUTC,
                &ifail);
        if (jflag != 1) break;
        if (interpolate(x) != 0) return fail();
        if (g(callinfo, &x, y, gx, rpar, ipar) != 0)
            ifail = 1;
        else if (ifail != 0)
            ifail = 2;
        ++r.NGE;
    }
#if !VRX_WINDOWS_BUILD
    if (bifurcation) {
        const IntegratorModelForm& form = rpdRecords()->form;
        const double reach = t1 * kStopTimeFactor;
        const bool atStop = (form.outputStopMode == 2 || form.outputStopMode == 3) &&
                            (reach >= form.outputStopTime[0] || reach >= form.outputStopTime[1]);
        if (jflag == 2 || jflag == 3 || atStop)
            VRXBifurcationIsApproaching(&ngc, g0, g1, jroot, nullptr, r.T0, t1);
        VRXBifurcationUpdateScales(&ngc, g0, r.T0);
    }
#else
    (void)bifurcation;
    (void)kStopTimeFactor;
#endif
    r.T0 = x;
    std::memcpy(g0, gx, sizeof(double) * ngc);
    if (jflag == 4) return 0;
    if (interpolate(x) != 0) return fail();
    *irt = ifail == 2 ? 14 : 1;
    return 0;
}

extern "C" int rpdoc1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info,
                       double* rtol, double* atol, double* rset, int* iset, int* idid,
                       double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar,
                       RpdOdeJacobian jac, RpdCrossing g, int* ng, int* jcross, int* jroot)
{
    static const char kName[] = "RPDOC1";
    MultistepState& m = rpdMultistep();
    MethodSwitchState& w = rpdRecords()->methodSwitch;
    RootSearchState& r = rpdRecords()->rootSearch;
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

    /* The settings of this call; the fixed elements of the work arrays hold
     * them only when the arrays are that long (a first call with shorter ones
     * fails its length check). */
    const bool fixedFit = *ldum >= D_FIXED && *lidum >= I_FIXED;
    if (fixedFit) {
        D[D_TSTOP] = INFO[4] == 1 ? RSET[1] : 0.0;
        D[D_H0] = INFO[8] == 1 ? RSET[3] : 0.0;
        D[D_HMAX] = INFO[7] == 1 ? RSET[2] : 0.0;
        D[D_HMIN] = INFO[19] == 1 ? RSET[15] : 0.0;
        I[I_MXORDN] = INFO[9] == 1 ? ISET[3] : 0;
        I[I_MXORDS] = INFO[9] == 1 ? ISET[4] : 0;
        if (INFO[1] == 0) {
            I[I_UNUSED] = 0;
            I[I_MXSTEP] = 0;
            I[I_MXHNIL] = kTinyStepWarnings;
            D[D_TOLSF] = 0.0;
        }
    }

    if (INFO[1] == -1) return inputError(21);
    for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 18, 19})
        if (INFO[k] != 0 && INFO[k] != 1) return inputError(1);
    const int itask = 1 + INFO[3] + 3 * INFO[4];
    int itol = INFO[2] == 0 ? 1 : 4;
    const int jt = INFO[5] == 1 ? (INFO[6] == 1 ? 4 : 1) : (INFO[6] == 1 ? 5 : 2);
    r.ITASKC = itask;
    double tstop = 0.0;
    bool hit = false;
    bool irfp = false;
    int n = 0;
    int irt = 0;
    double *yh = nullptr, *ewt = nullptr, *savf = nullptr, *acor = nullptr, *wm = nullptr;
    double *g0 = nullptr, *g1 = nullptr, *gx = nullptr;
    int* iwm = idum;

    auto layout = [&]() {
        yh = dum + m.LYH - 1;
        wm = dum + m.LWM - 1;
        ewt = dum + m.LEWT - 1;
        savf = dum + m.LSAVF - 1;
        acor = dum + m.LACOR - 1;
        g0 = dum + r.LG0 - 1;
        g1 = dum + r.LG1 - 1;
        gx = dum + r.LGX - 1;
    };
    auto statistics = [&]() {
        D[D_HU] = m.HU;
        D[D_H] = m.H;
        D[D_TCUR] = m.TCUR;
        D[D_TSW] = w.TSW;
        I[I_NGE] = r.NGE;
        I[I_NST] = m.NST;
        I[I_NFE] = m.NFE;
        I[I_NJE] = m.NJE;
        I[I_NQU] = m.NQU;
        I[I_NQ] = m.NQ;
        I[I_MUSED] = w.MUSED;
        I[I_METH] = m.METH;
    };
    auto records = [&]() {
        RSET[4] = D[D_HU];
        RSET[5] = D[D_H];
        RSET[6] = D[D_TOLSF];
        RSET[7] = D[D_TCUR];
        RSET[8] = D[D_TSW];
        ISET[5] = I[I_NQU];
        ISET[6] = I[I_NQ];
        ISET[7] = I[I_NFE];
        ISET[8] = I[I_NGE];
        ISET[9] = I[I_NJE];
        ISET[11] = I[I_NST];
        ISET[12] = I[I_IMXER];
        ISET[15] = I[I_MUSED];
        ISET[16] = I[I_METH];
    };
    /* The common return C; a root return leaves the step-event mark to the
     * kernel, which tests step events itself after a root. */
    auto common = [&](int code, bool carryMark) {
        m.ILLIN = 0;
        statistics();
        r.TLAST = *t;
        if (code != 4 && code != 14 && I[I_MARK] == 1) {
            I[I_MARK] = 0;
            if (INFO[18] == 1) {
                const int pending = nordsieckStepEvent(callinfo);
                if (pending < 0) return failed();
                if (pending == 1) {
                    *idid = 5;
                    records();
                    return 0;
                }
            }
        }
        if (carryMark) I[I_MARK] = 1;
        *idid = code;
        info[0] = 1;
        records();
        return 0;
    };
    auto r1 = [&]() {
        std::memcpy(y, yh, sizeof(double) * n);
        *t = hit ? tstop : m.TCUR;
        return common(hit ? 2 : 1, false);
    };
    auto r2 = [&]() {
        int k = 0;
        if (rpdoz3_(tout, &k, yh, &m.NYH, y) != 0) return failed();
        *t = *tout;
        bool carry = false;
        if (itask == 1) {
            carry = m.TCUR != *tout;
            I[I_MARK] = carry ? 0 : 1;
        }
        return common(3, carry);
    };
    auto r3 = [&]() {
        r.IRFND = 1;
        *t = r.T0;
        return common(irt == 14 ? 14 : 4, false);
    };
    auto r4 = [&]() {
        std::memcpy(y, yh, sizeof(double) * n);
        *t = m.TCUR;
        *idid = 5;
        m.ILLIN = 0;
        statistics();
        r.TLAST = *t;
        info[0] = 1;
        records();
        return 0;
    };
    auto r5 = [&](int code) {
        std::memcpy(y, yh, sizeof(double) * n);
        *t = m.TCUR;
        m.ILLIN = 0;
        statistics();
        r.TLAST = *t;
        *idid = code;
        info[0] = -1;
        records();
        return 0;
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
    /* 1 when a step event is pending, -1 when the query failed */
    auto stepEvent = [&]() { return INFO[18] == 1 ? nordsieckStepEvent(callinfo) : 0; };

    if (INFO[1] == 1) {
        if (m.INIT == 0) return inputError(28);
        n = m.N;
        const long lenrw = static_cast<long>(m.LACOR) + n - 1;
        if (*ldum < lenrw) return inputError(4, 0.0, 0.0, static_cast<int>(lenrw), *ldum);
        if (*lidum < I_FIXED + n) return inputError(5, 0.0, 0.0, I_FIXED + n, *lidum);
        layout();
        m.NSLAST = m.NST;
        irfp = r.IRFND == 1;
        if (r.NGC > 0) {
            if (itask == 1 || itask == 4) r.TOUTC = *tout;
            int job = 2;
            if (rpdoc4_(&job, callinfo, g, &n, y, yh, &m.NYH, g0, g1, gx, jcross, jroot, &irt,
                        rpar, ipar) != 0)
                return failed();
            if (irt == 1 || irt == 14) return r3();
        }
        r.IRFND = 0;
        if (irfp && r.TLAST != m.TCUR && itask == 2) return r1();
        switch (itask) {
        case 1:
            /* a mark left by a step that passed TOUT is tested before stepping on */
            if ((m.TCUR - *tout) * m.H >= 0.0) return r2();
            break;
        case 2:
            break;
        default:
            tstop = D[D_TSTOP];
            if ((m.TCUR - tstop) * m.H > 0.0) return inputError(15, tstop, m.TCUR);
            if (itask == 4) {
                if ((tstop - *tout) * m.H < 0.0) return inputError(9, tstop, *tout);
                if ((m.TCUR - *tout) * m.H >= 0.0) return r2();
            }
            hit = stopHit();
            if (hit || (irfp && r.TLAST != m.TCUR && itask == 5)) return r1();
            approachStop();
            I[I_MARK] = 0;
            break;
        }
    } else {
        r.ITASKC = itask;
        m.INIT = 0;
        if (*tout == *t) {
            if (++m.NTREP <= 4) {
                *idid = 3;
                return 0;
            }
            return inputError(24, *t);
        }
        m.NTREP = 0;
        if (*neq <= 0) return inputError(2, 0.0, 0.0, *neq);
        n = *neq;
        m.N = n;
        w.JTYP = jt;
        const int ml = INFO[6] == 1 ? ISET[1] : 0;
        const int mu = INFO[6] == 1 ? ISET[2] : 0;
        if (jt == 4 || jt == 5) {
            if (ml < 0 || ml >= n) return inputError(16, 0.0, 0.0, ml);
            if (mu < 0 || mu >= n) return inputError(17, 0.0, 0.0, mu);
        }
        if (*ng < 0) return inputError(19, 0.0, 0.0, *ng);
        for (int i = 0; i < *ng; ++i)
            if (jcross[i] < -1 || jcross[i] > 1)
                return inputError(23, static_cast<double>(jcross[i]), 0.0, i + 1);
        r.NGC = *ng;
        m.MXSTEP = kMaxSteps;
        m.MXHNIL = kTinyStepWarnings;
        double h0 = INFO[8] == 1 ? RSET[3] : 0.0;
        int mxordn = INFO[9] == 1 ? ISET[3] : 0;
        if (mxordn < 0) return inputError(3, 0.0, 0.0, mxordn);
        mxordn = mxordn == 0 ? 12 : std::min(mxordn, 12);
        int mxords = INFO[9] == 1 ? ISET[4] : 0;
        if (mxords < 0) return inputError(3, 0.0, 0.0, mxords);
        mxords = mxords == 0 ? 5 : std::min(mxords, 5);
        w.MXORDN = mxordn;
        w.MXORDS = mxords;
        if ((*tout - *t) * h0 < 0.0) return inputError(11, *tout, *t);
        const double hmax = INFO[7] == 1 ? RSET[2] : 0.0;
        if (hmax < 0.0) return inputError(10, hmax);
        m.HMXI = hmax > 0.0 ? 1.0 / hmax : 0.0;
        m.HMIN = INFO[19] == 1 ? RSET[15] : 0.0;
        if (m.HMIN < 0.0) return inputError(42, m.HMIN);

        m.METH = 1;
        const long nyh = n;
        const long lyh = D_FIXED + 1 + 3L * r.NGC;
        const long len1n = lyh - 1 + (mxordn + 1) * nyh;
        long len1s = lyh - 1 + (mxords + 1) * nyh;
        const long lwm = len1s + 1;
        const long lenwm = (jt == 4 || jt == 5) ? (2L * ml + mu + 1) * nyh + 2 : nyh * nyh + 2;
        len1s += lenwm;
        const long lenrw = std::max(len1n, len1s) + 3 * nyh;
        const long leniw = I_FIXED + nyh;
        const int lenrwOut = static_cast<int>(std::min<long>(lenrw, INT_MAX));
        if (fixedFit) {
            I[I_LENRW] = lenrwOut;
            I[I_LENIW] = static_cast<int>(leniw);
        }
        if (*ldum < len1n + 3 * nyh) return inputError(4, 0.0, 0.0, lenrwOut, *ldum);
        if (*lidum < I_FIXED) return inputError(5, 0.0, 0.0, static_cast<int>(leniw), *lidum);
        if (*ldum < lenrw) return inputError(4, 0.0, 0.0, lenrwOut, *ldum);
        if (*lidum < leniw) return inputError(5, 0.0, 0.0, static_cast<int>(leniw), *lidum);
        m.NYH = n;
        r.LG0 = D_FIXED + 1;
        r.LG1 = r.LG0 + r.NGC;
        r.LGX = r.LG1 + r.NGC;
        m.LYH = static_cast<int>(lyh);
        m.LWM = static_cast<int>(lwm);
        m.LEWT = static_cast<int>(std::max(len1n, len1s) + 1);
        m.LSAVF = m.LEWT + n;
        m.LACOR = m.LSAVF + n;
        m.LIWM = 1;
        rpdRecords()->lsodarLF0 = m.LYH + n;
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
        w.TSW = *t;
        m.MAXORD = mxordn;
        if (itask == 4 || itask == 5) {
            tstop = D[D_TSTOP];
            if ((tstop - *tout) * (*tout - *t) < 0.0) return inputError(9, tstop, *tout);
            if (h0 != 0.0 && (*t + h0 - tstop) * h0 > 0.0) h0 = tstop - *t;
        }
        m.JSTART = 0;
        m.NHNIL = m.NST = m.NJE = m.NSLAST = 0;
        m.HU = 0.0;
        m.NQU = 0;
        w.MUSED = 0;
        m.MITER = 0;
        m.CCMAX = 0.3;
        m.MAXCOR = 3;
        m.MSBP = 20;
        m.MXNCF = 10;
        r.NGE = 0;
        double* f0 = dum + rpdRecords()->lsodarLF0 - 1;
        if (f(callinfo, t, y, f0, rpar, ipar) != 0) return failed();
        m.NFE = 1;
        std::memcpy(yh, y, sizeof(double) * n);
        m.NQ = 1;
        m.H = 1.0;
        if (const int bad = nordsieckWeights(n, itol, rtol, atol, yh, ewt))
            return inputError(43, ewt[bad - 1], 0.0, bad);
        if (h0 == 0.0 &&
            !nordsieckFirstStep(n, *t, *tout, itol, rtol, atol, y, f0, ewt, m.UROUND, rpdoc3_, &h0))
            return inputError(14, *tout, *t);
        const double rh = std::fabs(h0) * m.HMXI;
        if (rh > 1.0) h0 /= rh;
        m.H = h0;
        for (int i = 0; i < n; ++i) f0[i] *= h0;
        r.IRFND = 0;
        r.TOUTC = *tout;
        if (r.NGC > 0) {
            int job = 1;
            if (rpdoc4_(&job, callinfo, g, &n, y, yh, &m.NYH, g0, g1, gx, jcross, jroot, &irt,
                        rpar, ipar) != 0)
                return failed();
            if (irt != 0) return inputError(20);
        }
        goto accuracyCheck;
    }

    for (;;) {
        if (I[I_MARK] == 1) {
            I[I_MARK] = 0;
            const int pending = stepEvent();
            if (pending < 0) return failed();
            if (pending == 1) return r4();
        }
        rpdStorePrevOutput(m.TCUR);
        if (m.NST - m.NSLAST >= m.MXSTEP) return r5(-1);
        if (const int bad = nordsieckWeights(n, itol, rtol, atol, yh, ewt))
            return rpdInputError(kName, info, 34, m.TCUR, ewt[bad - 1], bad);
    accuracyCheck:
        {
            const double tolsf = m.UROUND * rpdoc3_(&n, yh, ewt);
            if (tolsf > 0.01) {
                D[D_TOLSF] = 200.0 * tolsf;
                return r5(-2);
            }
        }
        if (m.TCUR + m.H == m.TCUR) {
            ++m.NHNIL;
            if (m.NHNIL <= m.MXHNIL) {
                double reals[3] = {m.TCUR, m.H, 0.0};
                int ints[2] = {m.MXHNIL, 0};
                int number = 36;
                rpderr_(&number, reals, ints);
                if (m.NHNIL == m.MXHNIL) {
                    number = 50;
                    rpderr_(&number, reals, ints);
                }
            }
        }
        if (rpdoc2_(&n, y, yh, &m.NYH, yh, ewt, savf, acor, wm, iwm, rpar, ipar, callinfo, f,
                    jac, rpdoc6_, rpdoz5_) != 0)
            return failed();
        if (m.KFLAG == -1 || m.KFLAG == -2) {
            I[I_IMXER] = nordsieckLargestError(n, ewt, acor);
            return r5(m.KFLAG == -1 ? -6 : -7);
        }
        I[I_MARK] = 1;
        m.INIT = 1;
        if (m.METH != w.MUSED) {
            /* the step decided a switch: the next one starts the other method */
            w.TSW = m.TCUR;
            m.MAXORD = m.METH == 2 ? w.MXORDS : w.MXORDN;
            if (m.METH == 2) wm[0] = std::sqrt(m.UROUND);
            m.JSTART = -1;
        }
        if (r.NGC > 0) {
            int job = 3;
            if (rpdoc4_(&job, callinfo, g, &n, y, yh, &m.NYH, g0, g1, gx, jcross, jroot, &irt,
                        rpar, ipar) != 0)
                return failed();
            if (irt == 1 || irt == 14) return r3();
        }
        switch (itask) {
        case 1:
            if ((m.TCUR - *tout) * m.H < 0.0) continue;
            return r2();
        case 2:
            return r1();
        case 4: {
            if ((m.TCUR - *tout) * m.H >= 0.0) return r2();
            hit = stopHit();
            if (hit) return r1();
            I[I_MARK] = 0;
            const int pending = stepEvent();
            if (pending < 0) return failed();
            if (pending == 1) return r4();
            approachStop();
            continue;
        }
        default:
            hit = stopHit();
            return r1();
        }
    }
}
