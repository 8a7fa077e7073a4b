/* lsodar: integration method 4, Adams and BDF formulas with automatic
 * switching and roots of the crossing functions. rpdoc1_ is the driver (tasks,
 * stop time, step events, roots, returns); rpdoc2_ the step over the shared
 * Nordsieck step with switching; rpdoc3_ the weighted max norm; rpdoc4_ and
 * rpdoc5_ the root search on the interpolating polynomial; rpdoc6_ the
 * iteration matrix (analytic, model column groups, columns, banded) with its
 * norm rpdoc7_/rpdoc8_. State between calls: the instance's MultistepState,
 * MethodSwitchState and RootSearchState, and the caller's DUM and IDUM. */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "crvf.h"
#include "dassl.h"
#include "kxres.h"
#include "nordsieck.h"

extern "C" {
/* The model's column groups and the scratch of its grouped differences. */
extern const int QJacobianCG_[];
// For group g, entry (g - 1) * N + i, with i from 0, is the 1-based column that row i is
// differenced against in that group; a value outside 1..N says the row has none.
extern const int QJacobianGC_[];
// Receives a copy of Y while whole groups of columns are displaced, so it must hold at least N
// elements.
extern double QJacobianCD_[];
}

namespace {

using namespace nordsieck_slots;
/* Elements of DUM and IDUM (1-based) of this method's own. */
enum { D_TSW = 15 };
enum { I_UNUSED = 5, I_MXORDN = 8, I_MXORDS = 9, I_NGE = 10, I_MUSED = 19, I_METH = 20 };

constexpr int kMaxSteps = 500;
constexpr int kTinyStepWarnings = 5;
// Lets a positive T1 that rounding left just short of an output stop time still count as having
// reached it.
constexpr double kStopTimeFactor = 1.0000000000000222; /* 1 + 100 * 2^-52 */

constexpr int kFlags[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 18, 19};
constexpr NordsieckCopy kIntRecords[] = {{5, I_NQU},   {6, I_NQ},   {7, I_NFE},
                                         {8, I_NGE},   {9, I_NJE},  {11, I_NST},
                                         {12, I_IMXER}, {15, I_MUSED}, {16, I_METH}};
constexpr NordsieckCopy kRealRecords[] = {{4, D_HU},    {5, D_H},   {6, D_TOLSF},
                                          {7, D_TCUR}, {8, D_TSW}};

/* The switching and root search's elements of a return; the root search
 * remembers the time returned. */
void lsodarOutputs(NordsieckCall& c)
{
    IntegratorRecords* rec = rpdRecords();
    c.D[D_TSW] = rec->methodSwitch.TSW;
    c.I[I_NGE] = rec->rootSearch.NGE;
    c.I[I_MUSED] = rec->methodSwitch.MUSED;
    c.I[I_METH] = c.m.METH;
    rec->rootSearch.TLAST = *c.t;
}

// The norm named here is also the one that rpdoc2_ gives the step and rpdoc6_ gives its
// differences, and rpdoc7_ and rpdoc8_ are the matrix norms belonging to it. A change of norm has
// to be made in all of these places.
const NordsieckDriverKind kLsodar = {
    "RPDOC1", kFlags, static_cast<int>(std::size(kFlags)),
    0.01, 200.0,        /* tolsfLimit, tolsfScale */
    rpdoc3_,            /* norm */
    {0, 1, 1, 1, 1, 1}, /* tcurIdid by task */
    false,              /* markBeforeTout */
    true,               /* clearMarkTowardStop */
    true,               /* storesPrevOutput */
    false,              /* warnsWithCallTime */
    kIntRecords, static_cast<int>(std::size(kIntRecords)),
    kRealRecords, static_cast<int>(std::size(kRealRecords)),
    lsodarOutputs /* moreOutputs */};

// rpdoc2_ stores PJAC as a plain function pointer so that the shared step need not know its
// signature; it has to be cast back to exactly its own type before the call. RPAR and IPAR precede
// CALLINFO here, and ACOR is lent as the matrix routine's FTEM scratch.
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
    // Element 0 is the number of groups; from element 1 on, each group is its column count
    // followed by its 1-based columns. In {2, 2,1,3, 1,2} group 2 is found at 1 + 2 + 1 = 4: count
    // 1, column 2.
    int pos = 1;
    // The walk steps over the counts of the earlier groups without checking them. groupsUsable
    // therefore has to test the groups in ascending order and stop at the first bad one before a
    // later group is looked up.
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
    // Grouping costs one call of the model per group and plain differences cost N calls, so with N
    // groups or more nothing is gained and rpdoc6_ goes column by column.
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
    // A NaN has to survive into the result: std::max(vm, NaN) would return VM and hide the bad
    // component. W multiplies, so V = {2, -3} with W = {10, 1} gives 20. With N = 0 the norm is 0.
    for (int i = 0; i < *n; ++i) vm = rpdMaxKeepingNaN(vm, std::fabs(v[i]) * w[i]);
    return vm;
}

// The matrix norm induced by rpdoc3_: each row sum of |A(i,j)| / W(j) is multiplied by W(i), and
// the largest is taken. A is stored by columns. For rows (1 2) and (0 3) with W = {1, 2} the rows
// give (1 + 1) * 1 = 2 and 1.5 * 2 = 3, so the norm is 3.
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
        // The columns of row i that lie inside the band, clipped to the matrix: with N = 5, ML = 1
        // and MU = 2, row 4 covers columns 3 to 5.
        const int j1 = std::max(i - *ml, 1);
        const int j2 = std::min(i + *mu, nn);
        // Band storage keeps A(i,j) in column j at offset i - j + MU, so the diagonal lies at
        // offset MU. The array passed in must start at the topmost superdiagonal, which is why
        // rpdoc6_ skips ML further elements.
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
    // The closing true turns on the method switching of the shared step; lsode passes false there.
    NordsieckStep s{neq, y, yh, nyh, ewt, savf, acor, wm, iwm, callinfo, f, jac, rpar, ipar,
                    prepare, reinterpret_cast<void (*)(void)>(pjac), slvs, rpdoc3_, true};
    return nordsieckStep(s);
}

extern "C" int rpdoc6_(int* neq, double* y, double* yh, int* nyh, double* ewt, double* ftem,
                       double* savf, double* wm, int* iwm, double* rpar, int* ipar,
                       int* callinfo, RpdRhs f, RpdOdeJacobian jac)
{
    (void)neq;
    (void)nyh;
    NordsieckMatrix p("RPDOC6", y, yh, ewt, ftem, savf, wm, iwm, callinfo, f, jac, rpar, ipar);
    MultistepState& m = p.m;
    MethodSwitchState& w = rpdRecords()->methodSwitch;
    int n = p.n;
    double* pd = p.pd;
    const double hl0 = p.hl0;

    if (m.MITER == 1 || m.MITER == 4) {
        if (p.analytic() != 0) return p.leave(1);
    } else {
        if (p.startDifferences(rpdoc3_) != 0) return p.leave(1);
        // The weight term takes over where Y(j) is near 0 and a relative increment would vanish.
        // With SRUR = 1e-8, R0 = 1e-6 and a weight of 100, Y = 5 gives 5e-8 and Y = 0 gives 1e-8.
        auto increment = [&](int j) {
            return std::max(p.srur * std::fabs(y[j]), p.r0 / ewt[j]);
        };
        if (p.banded) {
            if (p.bandedDifferences() != 0) return p.leave(1);
        } else if (groupsUsable(n)) {
            const int groups = QJacobianCG_[0];
            const long size = p.size();
            // The grouped differences store only the entries named by the row map, so all others
            // must be 0 beforehand; otherwise values of an earlier matrix would remain.
            for (long i = 0; i < size; ++i) pd[i] = 0.0;
            double* saved = QJacobianCD_;
            for (int j = 0; j < n; ++j) saved[j] = y[j];
            for (int g = 1; g <= groups; ++g) {
                int count = 0;
                const int* cols = groupColumns(g, n, &count);
                // All columns of the group are displaced for a single model call. That yields
                // correct quotients only if no row depends on two columns of the same group.
                for (int c = 0; c < count; ++c) y[cols[c] - 1] += increment(cols[c] - 1);
                const int failed = f(callinfo, &m.TCUR, y, ftem, rpar, ipar);
                if (!failed) {
                    const int* rowColumn = QJacobianGC_ + static_cast<long>(g - 1) * n;
                    for (int i = 0; i < n; ++i) {
                        const int j = rowColumn[i];
                        if (j < 1 || j > n) continue;
                        // The divisor is the displacement Y really took, which rounding can make
                        // differ from the increment asked for. The quotient is stored already
                        // multiplied by -HL0.
                        const double d = y[j - 1] - saved[j - 1];
                        pd[i + static_cast<long>(j - 1) * n] = (ftem[i] - savf[i]) * (-hl0 / d);
                    }
                }
                // Y is put back from the copy before a failure is reported, so the caller does not
                // see displaced values.
                for (int c = 0; c < count; ++c) y[cols[c] - 1] = saved[cols[c] - 1];
                if (failed) return p.leave(1);
                ++m.NFE;
            }
            rpdEndJacobianEvaluation(0);
        } else {
            for (int j = 0; j < n; ++j) {
                const double yj = y[j];
                y[j] = yj + increment(j);
                const double d = y[j] - yj;
                const int failed = f(callinfo, &m.TCUR, y, ftem, rpar, ipar);
                y[j] = yj;
                if (failed) return p.leave(1);
                double* column = pd + static_cast<long>(j) * n;
                const double scale = -hl0 / d;
                for (int i = 0; i < n; ++i) column[i] = (ftem[i] - savf[i]) * scale;
            }
            // Counted once all columns have succeeded; a failure midway leaves NFE without these
            // calls, whereas the grouped branch counts group by group.
            m.NFE += n;
        }
    }

    /* the norm of the Jacobian for the switching, before the identity is added */
    if (p.banded)
        w.PDNORM = rpdoc8_(&n, wm + p.ml + 2, &p.meband, &p.ml, &p.mu, ewt) / std::fabs(hl0);
    else
        w.PDNORM = rpdoc7_(&n, pd, ewt) / std::fabs(hl0);
    p.factor();
    return p.leave(0);
}

extern "C" int rpdoc5_(int* ng, double* hmin, int* jflag, double* x0, double* x1, double* g0,
                       double* g1, double* gx, double* x, int* jcross, int* jroot, double* tol3,
                       double* toutc, int* ifail)
{
    /* the Illinois search of the residual-form methods, on this method's state */
    RootSearchState& r = rpdRecords()->rootSearch;
    // The search returns in the middle of its work to have G evaluated. IMAX, LAST, ILLWT and X2
    // must persist from one call to the next, so they live in the instance's state.
    return rpdab3_(ng, hmin, jflag, x0, x1, g0, g1, gx, x, jcross, jroot, &r.IMAX, &r.LAST,
                   &r.ILLWT, &r.X2, tol3, toutc, ifail);
}

// JOB 1 checks the start, JOB 2 resumes after a return, JOB 3 follows a step. T0 and G0 are the
// left end of the stretch still to be searched. IRT becomes 1 for a root, 14 for a root found
// after a failure of G, -1 for a zero that persists at the start, else 0. On a root, T0 and Y
// belong to it.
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
    // The distance used to step off a zero, also handed to the search as its HMIN. With TCUR = 10,
    // H = 0.1 and UROUND = 2.2e-16 it is about 2.2e-13.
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
        // The first history column holds H * Y', so dividing by H leaves a move of HMING * Y' in
        // the direction of integration. H must be nonzero here.
        const double temp = hming * signOf(m.H) / m.H;
        for (int i = 0; i < n; ++i) y[i] += temp * yh[i + *nyh];
    };

    if (*job == 1) {
        r.T0 = m.TCUR;
        if (g(callinfo, &r.T0, y, g0, rpar, ipar) != 0) return fail();
        r.NGE = 1;
        if (!anyZero(g0)) return 0;
        // A function that is 0 at the initial time is tested again a little further on, so that
        // the start itself is not taken for a root. If it is still 0 there, IRT = -1 makes the
        // driver refuse the problem.
        r.T0 += hming * signOf(m.H);
        nudge();
        if (g(callinfo, &r.T0, y, g0, rpar, ipar) != 0) return fail();
        ++r.NGE;
        if (anyZero(g0)) *irt = -1;
        return 0;
    }
    if (*job == 2) {
        // The last return was at a root, where G is at or near 0. Searching again from the same T0
        // would find that root once more, so a zero there moves T0 on by HMING first.
        if (r.IRFND == 1) {
            if (interpolate(r.T0) != 0) return fail();
            if (g(callinfo, &r.T0, y, g0, rpar, ipar) != 0) return fail();
            ++r.NGE;
            if (anyZero(g0)) {
                r.T0 += hming * signOf(m.H);
                // While the moved T0 is still short of TCUR, the step's polynomial gives Y. Beyond
                // the end of the step, for example when the root was at TCUR itself, Y is moved
                // along the derivative.
                if ((r.T0 - m.TCUR) * m.H < 0.0) {
                    if (interpolate(r.T0) != 0) return fail();
                } else {
                    nudge();
                }
                if (g(callinfo, &r.T0, y, g0, rpar, ipar) != 0) return fail();
                ++r.NGE;
                // Functions still 0 after the move are reported as roots at the new T0 without any
                // search.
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
        // The caller was already given the solution at TCUR, so nothing of the last step is left.
        // Otherwise the stretch from T0 onwards is searched before a new step is taken.
        if (m.TCUR == r.TLAST) return 0;
    }

    /* the last step, or its part up to TOUT */
    const bool bifurcation = (rpdBasicI(2) & kRpdBifurcationWarnings) != 0;
#if !VRX_WINDOWS_BUILD
    if (bifurcation) VRXBifurcationInitializeScales(&ngc, g0, r.T0);
#endif
    double t1;
    // A root beyond TOUT must not be returned ahead of TOUT. With H = 0.3, TCUR = 1.2 and TOUTC =
    // 1.0, tasks 1 and 4 search only to 1.0; the rest up to 1.2 is left to JOB 2 of the next call.
    if (r.ITASKC == 2 || r.ITASKC == 3 || r.ITASKC == 5 || (r.TOUTC - m.TCUR) * m.H >= 0.0) {
        t1 = m.TCUR;
        std::memcpy(y, yh, sizeof(double) * n);
    } else {
        t1 = r.TOUTC;
        // T1 does not lie beyond T0, so this stretch has been searched already.
        if ((t1 - r.T0) * m.H <= 0.0) return 0;
        if (interpolate(t1) != 0) return fail();
    }
    // A failure of G is passed to the search through IFAIL instead of ending the integration: 1
    // when this evaluation failed, 2 when it succeeded with IFAIL still nonzero from before.
    if (g(callinfo, &t1, y, g1, rpar, ipar) != 0)
        ifail = 1;
    else if (ifail != 0)
        ifail = 2;
    ++r.NGE;
    int jflag = 0;
    double x = t1;
    for (;;) {
        // JFLAG = 0 starts the search; as long as it comes back as 1, G is wanted at X in GX. A
        // failed interpolation ends the integration, a failed G does not.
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
        // Runs while T0 and G0 still describe the left end of the searched stretch; both are
        // overwritten just below.
        VRXBifurcationUpdateScales(&ngc, g0, r.T0);
    }
#else
    (void)bifurcation;
    (void)kStopTimeFactor;
#endif
    // The next search starts where this one ended, with or without a root, so GX must hold G at X
    // whenever the loop is left.
    r.T0 = x;
    std::memcpy(g0, gx, sizeof(double) * ngc);
    if (jflag == 4) return 0;
    // Y still belongs to the last point tried and is evaluated again at the root for the return.
    if (interpolate(x) != 0) return fail();
    *irt = ifail == 2 ? 14 : 1;
    return 0;
}

extern "C" int rpdoc1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info,
                       double* rtol, double* atol, double* rset, int* iset, int* idid,
                       double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar,
                       RpdOdeJacobian jac, RpdCrossing g, int* ng, int* jcross, int* jroot)
{
    NordsieckCall c(kLsodar, t, y, tout, info, rtol, atol, rset, iset, idid, dum, ldum, idum,
                    lidum);
    MultistepState& m = c.m;
    MethodSwitchState& w = rpdRecords()->methodSwitch;
    RootSearchState& r = rpdRecords()->rootSearch;
    double* D = c.D;
    int* I = c.I;
    int* INFO = c.INFO;
    int* ISET = c.ISET;
    if (c.fixedFit) {
        I[I_MXORDN] = INFO[9] == 1 ? ISET[3] : 0;
        I[I_MXORDS] = INFO[9] == 1 ? ISET[4] : 0;
        if (INFO[1] == 0) {
            I[I_UNUSED] = 0;
            I[I_MXSTEP] = 0;
            I[I_MXHNIL] = kTinyStepWarnings;
            D[D_TOLSF] = 0.0;
        }
    }

    if (c.flagsRefused()) return c.value;
    const int itask = c.itask;
    // Type of the Jacobian: 1 analytic full, 2 differenced full, 4 analytic banded, 5 differenced
    // banded. It is kept in JTYP because the start runs without a matrix.
    const int jt = INFO[5] == 1 ? (INFO[6] == 1 ? 4 : 1) : (INFO[6] == 1 ? 5 : 2);
    r.ITASKC = itask;
    bool irfp = false;
    int irt = 0;
    double *g0 = nullptr, *g1 = nullptr, *gx = nullptr;
    int* iwm = idum;

    // Pointers are rebuilt from the stored 1-based offsets on every call, as DUM belongs to the
    // caller.
    auto layout = [&]() {
        c.layout(dum);
        g0 = dum + r.LG0 - 1;
        g1 = dum + r.LG1 - 1;
        gx = dum + r.LGX - 1;
    };
    /* The root return; the search left the root's time in T0. */
    auto atRoot = [&]() {
        r.IRFND = 1;
        *t = r.T0;
        return c.finish(irt == 14 ? 14 : 4, false);
    };
    auto roots = [&](int job) {
        return rpdoc4_(&job, c.callinfo, g, &c.n, y, c.yh, &m.NYH, g0, g1, gx, jcross, jroot,
                       &irt, rpar, ipar);
    };

    if (INFO[1] == 1) {
        if (c.resumeRefused(I_FIXED + m.N)) return c.value;
        layout();
        m.NSLAST = m.NST;
        // Read before the search and the reset of IRFND below, because resumeTaskDone needs to
        // know whether the previous return was at a root.
        irfp = r.IRFND == 1;
        if (r.NGC > 0) {
            if (itask == 1 || itask == 4) r.TOUTC = *tout;
            if (roots(2) != 0) return c.failed();
            if (irt == 1 || irt == 14) return atRoot();
        }
        r.IRFND = 0;
        // The argument is true when that return was at a root short of the end of the step, so
        // that the solution at TCUR has not been given out yet.
        if (c.resumeTaskDone(irfp && r.TLAST != m.TCUR)) return c.value;
    } else {
        r.ITASKC = itask;
        m.INIT = 0;
        if (c.startRefused(neq)) return c.value;
        const int n = c.n;
        w.JTYP = jt;
        const int ml = INFO[6] == 1 ? ISET[1] : 0;
        const int mu = INFO[6] == 1 ? ISET[2] : 0;
        if (c.bandRefused(jt == 4 || jt == 5, ml, mu)) return c.value;
        if (*ng < 0) return c.inputError(19, 0.0, 0.0, *ng);
        for (int i = 0; i < *ng; ++i)
            if (jcross[i] < -1 || jcross[i] > 1)
                return c.inputError(23, static_cast<double>(jcross[i]), 0.0, i + 1);
        r.NGC = *ng;
        m.MXSTEP = kMaxSteps;
        m.MXHNIL = kTinyStepWarnings;
        int mxordn = INFO[9] == 1 ? ISET[3] : 0;
        if (mxordn < 0) return c.inputError(3, 0.0, 0.0, mxordn);
        // 0 means no limit was given. A request of 7 stays 7, one of 20 becomes 12; BDF is capped
        // at 5 in the same way below.
        mxordn = mxordn == 0 ? 12 : std::min(mxordn, 12);
        int mxords = INFO[9] == 1 ? ISET[4] : 0;
        if (mxords < 0) return c.inputError(3, 0.0, 0.0, mxords);
        mxords = mxords == 0 ? 5 : std::min(mxords, 5);
        w.MXORDN = mxordn;
        w.MXORDS = mxords;
        double h0 = 0.0;
        if (c.stepBoundsRefused(&h0)) return c.value;

        m.METH = 1;
        const long nyh = n;
        const long lyh = D_FIXED + 1 + 3L * r.NGC;
        const long len1n = lyh - 1 + (mxordn + 1) * nyh;
        long len1s = lyh - 1 + (mxords + 1) * nyh;
        // The matrix follows the shorter BDF history and shares its place with the higher Adams
        // columns. For N = 2, no crossing functions, orders 12 and 5 and a full matrix, counted
        // after the fixed part, Adams history takes 1..26, BDF history 1..12 and the matrix
        // 13..18.
        const long lwm = len1s + 1;
        const long lenwm = (jt == 4 || jt == 5) ? (2L * ml + mu + 1) * nyh + 2 : nyh * nyh + 2;
        len1s += lenwm;
        const long lenrw = std::max(len1n, len1s) + 3 * nyh;
        /* the non-stiff layout first, then room for the switch to BDF */
        if (c.arraysRefused(lenrw, I_FIXED + nyh, len1n + 3 * nyh, I_FIXED)) return c.value;
        m.NYH = n;
        r.LG0 = D_FIXED + 1;
        r.LG1 = r.LG0 + r.NGC;
        r.LGX = r.LG1 + r.NGC;
        m.LYH = static_cast<int>(lyh);
        m.LWM = static_cast<int>(lwm);
        // Placed behind the longer of the two layouts, so the weights, SAVF and ACOR stay where
        // they are when the method switches.
        m.LEWT = static_cast<int>(std::max(len1n, len1s) + 1);
        m.LSAVF = m.LEWT + n;
        m.LACOR = m.LSAVF + n;
        m.LIWM = 1;
        rpdRecords()->lsodarLF0 = m.LYH + n;
        I[I_ML] = ml;
        I[I_MU] = mu;
        layout();
        if (c.tolerancesRefused()) return c.value;

        m.UROUND = rpcbma_[1];
        I[I_MARK] = 0;
        m.TCUR = *t;
        w.TSW = *t;
        m.MAXORD = mxordn;
        if (c.firstStopRefused(&h0)) return c.value;
        c.resetCounters();
        w.MUSED = 0;
        m.MITER = 0;
        r.NGE = 0;
        if (c.firstStepRefused(f, h0, rpar, ipar)) return c.value;
        r.IRFND = 0;
        r.TOUTC = *tout;
        // Has to follow firstStepRefused: the check of the start uses H and the derivative column
        // of the history.
        if (r.NGC > 0) {
            if (roots(1) != 0) return c.failed();
            if (irt != 0) return c.inputError(20);
        }
    }

    for (bool first = INFO[1] != 1;; first = false) {
        if (c.stepRefused(first)) return c.value;
        if (rpdoc2_(&c.n, y, c.yh, &m.NYH, c.yh, c.ewt, c.savf, c.acor, c.wm, iwm, rpar, ipar,
                    c.callinfo, f, jac, rpdoc6_, rpdoz5_) != 0)
            return c.failed();
        if (m.KFLAG == -1 || m.KFLAG == -2) return c.returnStepFailure();
        I[I_MARK] = 1;
        m.INIT = 1;
        if (m.METH != w.MUSED) {
            /* the step decided a switch: the next one starts the other method */
            w.TSW = m.TCUR;
            m.MAXORD = m.METH == 2 ? w.MXORDS : w.MXORDN;
            // This element can lie within the Adams history, so it may be written only once the
            // switch to BDF is decided.
            if (m.METH == 2) c.wm[0] = std::sqrt(m.UROUND);
            // Makes the next step take up the changed METH and MAXORD instead of simply
            // continuing.
            m.JSTART = -1;
        }
        // Roots are looked for before the task is tested, so a root ahead of TOUT is returned
        // first.
        if (r.NGC > 0) {
            if (roots(3) != 0) return c.failed();
            if (irt == 1 || irt == 14) return atRoot();
        }
        if (c.taskDone()) return c.value;
    }
}
