/* nordsieck_driver: the calls of the drivers rpdob1_ (LSODE) and rpdoc1_
 * (LSODAR) as far as they go alike: input checks, the first call's set-up,
 * the stop time, the checks before each step and the returns with their
 * statistics. Where the two differ the driver kind says how, as data. Owns
 * nothing: the state is the instance's MultistepState and the caller's DUM and
 * IDUM. */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "nordsieck.h"

using namespace nordsieck_slots;

// D, I, INFO, RSET and ISET point one element before their arrays, so that the 1-based slot
// numbers index them directly. The work pointers stay null until layout() has run, and n stays 0
// until startRefused() or resumeRefused() sets it.
NordsieckCall::NordsieckCall(const NordsieckDriverKind& kind_, double* t_, double* y_,
                             double* tout_, int* info_, double* rtol_, double* atol_,
                             double* rset, int* iset, int* idid_, double* dum_, int* ldum_,
                             int* idum, int* lidum_)
    : kind(kind_), m(rpdMultistep()), t(t_), y(y_), tout(tout_), info(info_), rtol(rtol_),
      atol(atol_), idid(idid_), dum(dum_), ldum(ldum_), lidum(lidum_), D(dum_ - 1),
      INFO(info_ - 1), RSET(rset - 1), ISET(iset - 1), I(idum - 1),
      fixedFit(*ldum_ >= D_FIXED && *lidum_ >= I_FIXED), callinfo{0, 0, 0}, itask(0), itol(0),
      n(0), tstop(0.0), hit(false), yh(nullptr), ewt(nullptr), savf(nullptr), acor(nullptr),
      wm(nullptr), value(0)
{
    /* A first call with arrays shorter than the fixed elements fails its
     * length check later. */
    if (fixedFit) {
        // Written at each construction, so a caller may move the stop time or change a bound
        // between calls.
        D[D_TSTOP] = INFO[4] == 1 ? RSET[1] : 0.0;
        D[D_H0] = INFO[8] == 1 ? RSET[3] : 0.0;
        D[D_HMAX] = INFO[7] == 1 ? RSET[2] : 0.0;
        D[D_HMIN] = INFO[19] == 1 ? RSET[15] : 0.0;
    }
}

int NordsieckCall::inputError(int number, double r1, double r2, int i1, int i2)
{
    // ILLIN goes back to 0 on a return with results. The fifth refusal without such a return in
    // between is reported as 22 instead of its own number.
    if (++m.ILLIN > 4) return rpdInputError(kind.name, info, 22);
    return rpdInputError(kind.name, info, number, r1, r2, i1, i2);
}

int NordsieckCall::failed()
{
    // The next call finds -1 in INFO(1) and is refused with 21 by flagsRefused() until the caller
    // sets it anew.
    info[0] = -1;
    return rpdCallbackFailed(kind.name);
}

// As with the other bool methods here, true means that the call is over and that end() already
// holds its return value.
bool NordsieckCall::flagsRefused()
{
    if (INFO[1] == -1) return end(inputError(21));
    for (int i = 0; i < kind.flagCount; ++i) {
        const int k = kind.flags[i];
        if (INFO[k] != 0 && INFO[k] != 1) return end(inputError(1));
    }
    // With both flags 0 or 1 the task is 1, 2, 4 or 5, never 3. INFO(3) = 1 and INFO(4) = 1 give 1
    // + 1 + 3 = 5, a single step that respects TSTOP.
    itask = 1 + INFO[3] + 3 * INFO[4];
    itol = INFO[2] == 0 ? 1 : 4;
    return false;
}

bool NordsieckCall::startRefused(int* neq)
{
    // This return leaves INFO(1) alone, so the next call is still a first call. Any first call
    // with TOUT different from T sets the count back to 0.
    if (*tout == *t) {
        /* a few calls without progress pass, the fifth is an error */
        if (++m.NTREP < 5) {
            *idid = 3;
            return end(0);
        }
        return end(inputError(24, *t));
    }
    m.NTREP = 0;
    if (*neq <= 0) return end(inputError(2, 0.0, 0.0, *neq));
    n = *neq;
    m.N = n;
    return false;
}

bool NordsieckCall::bandRefused(bool banded, int ml, int mu)
{
    if (!banded) return false;
    // The bandwidths are measured against n, so startRefused() has to come first. A full band, n -
    // 1, is still allowed.
    if (ml < 0 || ml >= n) return end(inputError(16, 0.0, 0.0, ml));
    if (mu < 0 || mu >= n) return end(inputError(17, 0.0, 0.0, mu));
    return false;
}

bool NordsieckCall::stepBoundsRefused(double* h0)
{
    *h0 = INFO[8] == 1 ? RSET[3] : 0.0;
    // H0 has to point from T towards TOUT: T = 0, TOUT = 1 and H0 = -0.1 give -0.1 and are
    // refused. Zero passes and leaves the choice to firstStepRefused().
    if ((*tout - *t) * *h0 < 0.0) return end(inputError(11, *tout, *t));
    const double hmax = INFO[7] == 1 ? RSET[2] : 0.0;
    if (hmax < 0.0) return end(inputError(10, hmax));
    // The bound is kept as its inverse, so that 0 can stand for no bound: |H| * HMXI then never
    // exceeds 1.
    m.HMXI = hmax > 0.0 ? 1.0 / hmax : 0.0;
    m.HMIN = INFO[19] == 1 ? RSET[15] : 0.0;
    if (m.HMIN < 0.0) return end(inputError(42, m.HMIN));
    return false;
}

bool NordsieckCall::arraysRefused(long lenrw, long leniw, long minrw, long miniw)
{
    const int lenrwOut = static_cast<int>(std::min<long>(lenrw, INT_MAX));
    // The needed lengths are stored before they are tested, so a caller whose arrays are too short
    // for the problem can still read them.
    if (fixedFit) {
        I[I_LENRW] = lenrwOut;
        I[I_LENIW] = static_cast<int>(leniw);
    }
    if (*ldum < minrw) return end(inputError(4, 0.0, 0.0, lenrwOut, *ldum));
    if (*lidum < miniw) return end(inputError(5, 0.0, 0.0, static_cast<int>(leniw), *lidum));
    if (*ldum < lenrw) return end(inputError(4, 0.0, 0.0, lenrwOut, *ldum));
    if (*lidum < leniw) return end(inputError(5, 0.0, 0.0, static_cast<int>(leniw), *lidum));
    return false;
}

bool NordsieckCall::tolerancesRefused()
{
    // With itol 1 just the first element of each tolerance array is read, so the caller may pass
    // single numbers.
    const int count = itol == 1 ? 1 : n;
    for (int i = 0; i < count; ++i) {
        if (rtol[i] < 0.0) return end(inputError(6));
        if (atol[i] < 0.0) return end(inputError(7));
    }
    return false;
}

bool NordsieckCall::firstStopRefused(double* h0)
{
    if (itask != 4 && itask != 5) return false;
    tstop = D[D_TSTOP];
    // TOUT has to lie between T and TSTOP: T = 0, TOUT = 1 and TSTOP = 0.5 give -0.5 * 1 and are
    // refused.
    if ((tstop - *tout) * (*tout - *t) < 0.0) return end(inputError(9, tstop, *tout));
    // A given H0 that would pass TSTOP is cut to end there: T = 0, H0 = 2 and TSTOP = 1.5 give 0.5
    // * 2 > 0, so H0 becomes 1.5.
    if (*h0 != 0.0 && (*t + *h0 - tstop) * *h0 > 0.0) *h0 = tstop - *t;
    return false;
}

void NordsieckCall::resetCounters()
{
    // JSTART 0 tells the step routine that no history exists yet. NFE is not reset here because
    // firstStepRefused() sets it to 1 after its own call of f.
    m.JSTART = 0;
    m.NHNIL = m.NST = m.NJE = m.NSLAST = 0;
    m.HU = 0.0;
    m.NQU = 0;
    m.CCMAX = 0.3;
    m.MAXCOR = 3;
    m.MSBP = 20;
    m.MXNCF = 10;
}

bool NordsieckCall::firstStepRefused(RpdRhs f, double h0, double* rpar, int* ipar)
{
    /* the derivatives become the second history column */
    double* f0 = yh + n;
    if (f(callinfo, t, y, f0, rpar, ipar) != 0) return end(failed());
    m.NFE = 1;
    std::memcpy(yh, y, sizeof(double) * n);
    // The second history column holds H times the derivative. While H is 1 that is f0 as it came
    // from f; the loop at the end scales it once h0 is known.
    m.NQ = 1;
    m.H = 1.0;
    // The weights are formed from yh, which must therefore be filled first. The result is the
    // 1-based number of the first unusable component, or 0.
    if (const int bad = nordsieckWeights(n, itol, rtol, atol, yh, ewt))
        return end(inputError(43, ewt[bad - 1], 0.0, bad));
    if (h0 == 0.0 &&
        !nordsieckFirstStep(n, *t, *tout, itol, rtol, atol, y, f0, ewt, m.UROUND, kind.norm, &h0))
        return end(inputError(14, *tout, *t));
    // A step above HMAX is cut to HMAX and keeps its sign: HMAX = 0.5 gives HMXI = 2, so h0 = -2
    // has rh = 4 and becomes -0.5.
    const double rh = std::fabs(h0) * m.HMXI;
    if (rh > 1.0) h0 /= rh;
    m.H = h0;
    for (int i = 0; i < n; ++i) f0[i] *= h0;
    return false;
}

bool NordsieckCall::resumeRefused(int leniw)
{
    if (m.INIT == 0) return end(inputError(28));
    n = m.N;
    /* the arrays must still hold the layout of the first call */
    const long lenrw = static_cast<long>(m.LACOR) + n - 1;
    // LACOR is the 1-based start of the last vector, which has n elements, so LACOR + n - 1 is the
    // last element in use.
    if (*ldum < lenrw) return end(inputError(4, 0.0, 0.0, static_cast<int>(lenrw), *ldum));
    if (*lidum < leniw) return end(inputError(5, 0.0, 0.0, leniw, *lidum));
    return false;
}

void NordsieckCall::layout(double* dum)
{
    yh = dum + m.LYH - 1;
    wm = dum + m.LWM - 1;
    ewt = dum + m.LEWT - 1;
    savf = dum + m.LSAVF - 1;
    acor = dum + m.LACOR - 1;
}

bool NordsieckCall::resumeTaskDone(bool rootLeft)
{
    // rootLeft stands for a root return whose step end has not been handed out yet. With task 2
    // that step end is the next output, so no new step is taken.
    if (rootLeft && itask == 2) return end(returnAtTcur());
    switch (itask) {
    case 1:
        /* a mark left by a step that passed TOUT is tested before stepping on */
        if ((m.TCUR - *tout) * m.H >= 0.0) return end(returnAtTout());
        return false;
    case 2:
        return false;
    default:
        // This has to run first, since it reloads tstop, which stopHit() and approachStop() read.
        if (stopRefused()) return true;
        if (itask == 4 && (m.TCUR - *tout) * m.H >= 0.0) return end(returnAtTout());
        hit = stopHit();
        if (hit || (rootLeft && itask == 5)) return end(returnAtTcur());
        approachStop();
        if (kind.clearMarkTowardStop) I[I_MARK] = 0;
        return false;
    }
}

bool NordsieckCall::stepRefused(bool first)
{
    // On a first call no earlier step can have an event pending, and firstStepRefused() has just
    // set the weights. Later calls and passes renew the weights here, before accuracyRefused()
    // uses them in the norm.
    if (!first) {
        const int pending = markedStepEvent();
        if (pending < 0) return end(failed());
        if (pending == 1) return end(returnEvent());
        if (kind.storesPrevOutput) rpdStorePrevOutput(m.TCUR);
        if (m.NST - m.NSLAST >= m.MXSTEP) return end(returnFailure(-1));
        if (weightsRefused()) return true;
    }
    if (accuracyRefused()) return end(returnFailure(-2));
    tinyStepWarning(kind.warnsWithCallTime ? *t : m.TCUR);
    return false;
}

bool NordsieckCall::taskDone()
{
    switch (itask) {
    case 1:
        // The factor H makes the test hold in both directions. Going down with H = -0.1, TCUR =
        // 1.2 and TOUT = 1, the product is -0.02, so TOUT is still ahead.
        if ((m.TCUR - *tout) * m.H < 0.0) return false;
        return end(returnAtTout());
    case 2:
        return end(returnAtTcur());
    case 4: {
        if ((m.TCUR - *tout) * m.H >= 0.0) return end(returnAtTout());
        hit = stopHit();
        if (hit) return end(returnAtTcur());
        // The event is asked for right here, before H may be shortened. Clearing the mark keeps
        // stepRefused() from asking again about the same step.
        I[I_MARK] = 0;
        const int pending = stepEvent();
        if (pending < 0) return end(failed());
        if (pending == 1) return end(returnEvent());
        approachStop();
        return false;
    }
    default:
        hit = stopHit();
        return end(returnAtTcur());
    }
}

bool NordsieckCall::stopRefused()
{
    tstop = D[D_TSTOP];
    // This happens when the caller moves TSTOP to a point the integration has already passed.
    if ((m.TCUR - tstop) * m.H > 0.0) return end(inputError(15, tstop, m.TCUR));
    if (itask == 4 && (tstop - *tout) * m.H < 0.0) return end(inputError(9, tstop, *tout));
    return false;
}

bool NordsieckCall::stopHit() const
{
    // The tolerance grows with the time and the step: TCUR = 1, H = 0.1 and a UROUND of 1e-16
    // allow a distance of 1.1e-14.
    const double hmx = std::fabs(m.TCUR) + std::fabs(m.H);
    return std::fabs(m.TCUR - tstop) <= 100.0 * m.UROUND * hmx;
}

void NordsieckCall::approachStop()
{
    // The margin of 4 UROUND keeps rounding from carrying the step past TSTOP. TCUR = 0.9, H = 0.2
    // and TSTOP = 1 give tnext = 1.1, so H becomes just under 0.1. JSTART -2 tells the step
    // routine that H has changed, as the history is still scaled with the old one.
    const double tnext = m.TCUR + m.H * (1.0 + 4.0 * m.UROUND);
    if ((tnext - tstop) * m.H > 0.0) {
        m.H = (tstop - m.TCUR) * (1.0 - 4.0 * m.UROUND);
        m.JSTART = -2;
    }
}

int NordsieckCall::stepEvent() { return INFO[18] == 1 ? nordsieckStepEvent(callinfo) : 0; }

int NordsieckCall::markedStepEvent()
{
    if (I[I_MARK] != 1) return 0;
    I[I_MARK] = 0;
    return stepEvent();
}

bool NordsieckCall::weightsRefused()
{
    // Reported without inputError(), so it neither counts in ILLIN nor can turn into number 22.
    if (const int bad = nordsieckWeights(n, itol, rtol, atol, yh, ewt))
        return end(rpdInputError(kind.name, info, 34, m.TCUR, ewt[bad - 1], bad));
    return false;
}

bool NordsieckCall::accuracyRefused()
{
    const double tolsf = m.UROUND * kind.norm(&n, yh, ewt);
    if (!(tolsf > kind.tolsfLimit)) return false; /* a NaN norm passes on to the step */
    D[D_TOLSF] = kind.tolsfScale * tolsf;
    return true;
}

void NordsieckCall::tinyStepWarning(double time)
{
    // True when H is lost in rounding, as with TCUR = 1 and H = 1e-17. The run goes on; with
    // MXHNIL = 10 the first ten such steps are reported, the tenth with message 50 as well, and
    // later ones are just counted.
    if (m.TCUR + m.H != m.TCUR) return;
    ++m.NHNIL;
    if (m.NHNIL > m.MXHNIL) return;
    double reals[3] = {time, m.H, 0.0};
    int ints[2] = {m.MXHNIL, 0};
    int number = 36;
    rpderr_(&number, reals, ints);
    if (m.NHNIL == m.MXHNIL) {
        number = 50;
        rpderr_(&number, reals, ints);
    }
}

void NordsieckCall::outputs()
{
    D[D_HU] = m.HU;
    D[D_H] = m.H;
    D[D_TCUR] = m.TCUR;
    I[I_NST] = m.NST;
    I[I_NFE] = m.NFE;
    I[I_NJE] = m.NJE;
    I[I_NQU] = m.NQU;
    I[I_NQ] = m.NQ;
    if (kind.moreOutputs) kind.moreOutputs(*this);
}

void NordsieckCall::records()
{
    // Copies out of DUM and IDUM, so outputs() has to run before it.
    for (int i = 0; i < kind.intCount; ++i) ISET[kind.ints[i].to] = I[kind.ints[i].from];
    for (int i = 0; i < kind.realCount; ++i) RSET[kind.reals[i].to] = D[kind.reals[i].from];
}

/* A root return leaves the step-event mark to the kernel, which tests step
 * events itself after a root. */
int NordsieckCall::finish(int code, bool carryMark)
{
    m.ILLIN = 0;
    outputs();
    if (code != 4 && code != 14) {
        const int pending = markedStepEvent();
        if (pending < 0) return failed();
        if (pending == 1) {
            *idid = 5;
            records();
            return 0;
        }
    }
    // With carryMark the mark was 0 when markedStepEvent() looked, so nothing was asked. Set now,
    // it makes the next call ask about the step that passed TOUT.
    if (carryMark) I[I_MARK] = 1;
    *idid = code;
    info[0] = 1;
    records();
    return 0;
}

int NordsieckCall::returnAtTcur()
{
    std::memcpy(y, yh, sizeof(double) * n);
    *t = hit ? tstop : m.TCUR;
    return finish(hit ? 2 : kind.tcurIdid[itask], false);
}

/* With task 1 a step that passed TOUT is queried for step events at the next
 * call. */
int NordsieckCall::returnAtTout()
{
    const bool task1 = itask == 1;
    const bool passed = task1 && m.TCUR != *tout;
    // A step that ended exactly on TOUT is marked 1, and finish() asks for its event at once. The
    // kinds set the mark before or after the interpolation, which shows in IDUM when rpdoz3_
    // fails.
    if (task1 && kind.markBeforeTout) I[I_MARK] = passed ? 0 : 1;
    int k = 0;
    if (rpdoz3_(tout, &k, yh, &m.NYH, y) != 0) return failed();
    *t = *tout;
    if (task1 && !kind.markBeforeTout) I[I_MARK] = passed ? 0 : 1;
    return finish(3, passed);
}

// Does not go through finish(), because the event has already been asked for. The solution is
// handed out at the end of the step, not at TOUT.
int NordsieckCall::returnEvent()
{
    std::memcpy(y, yh, sizeof(double) * n);
    *t = m.TCUR;
    m.ILLIN = 0;
    outputs();
    *idid = 5;
    info[0] = 1;
    records();
    return 0;
}

int NordsieckCall::returnFailure(int code)
{
    std::memcpy(y, yh, sizeof(double) * n);
    *t = m.TCUR;
    m.ILLIN = 0;
    outputs();
    *idid = code;
    // The return value stays 0 and IDID alone carries the failure. The state belongs to the last
    // accepted step, but INFO(1) has to be reset before a further call.
    info[0] = -1;
    records();
    return 0;
}

int NordsieckCall::returnStepFailure()
{
    // Has to be stored before returnFailure(), whose records() copies IDUM elements out to the
    // caller.
    I[I_IMXER] = nordsieckLargestError(n, ewt, acor);
    return returnFailure(m.KFLAG == -1 ? -6 : -7);
}
