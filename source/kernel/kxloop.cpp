/* kxloop: the simulation loop. */
#include "kxloop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "kxaux.h"
#include "kxblocks.h"
#include "kxerr.h"
#include "kxinput.h"
#include "kxpoints.h"
#include "kxres.h"
#include "kxresult.h"
#include "kxsim1.h"
#include "kxuse1.h"
#include "rsyaux.h"

namespace {

enum { INTEGERS = 1, DOUBLES = 3 };

KxLoopDriver replacementDriver = nullptr;

double* reals(KxWorkIndex index)
{
    return index ? static_cast<double*>(rsyWorkAddress(index, DOUBLES)) : nullptr;
}

void setupMessage(int number, int severity, const double* r, const int* i, const char* text = " ",
                  int textlen = 1)
{
    kxerrs_(&severity, &number, r, i, text, textlen);
}

/* What the loop does with a negative IDID k = 1 .. 12: the set-up message,
 * whether the run continues, and the values the message takes. */
enum Values { Time, TimeAndStep, Interval, IntervalAndMethod, TimeAndMethod, Tolerance };
struct FailureCode {
    int message;
    bool continues;
    Values values;
};
const FailureCode failureCodes[12] = {
    {48, true, Interval},          /* -1 much work */
    {49, true, Tolerance},         /* -2 tolerances raised */
    {50, false, Time},             /* -3 error weight not positive */
    {51, true, IntervalAndMethod}, /* -4 stiff */
    {52, true, TimeAndMethod},     /* -5 output interval too small */
    {59, false, TimeAndStep},      /* -6 repeated error-test failures */
    {53, false, TimeAndStep},      /* -7 corrector failed */
    {54, false, TimeAndStep},      /* -8 singular iteration matrix */
    {55, false, Time},             /* -9 convergence after error-test failures */
    {56, false, TimeAndStep},      /* -10 IRES -1 */
    {57, false, TimeAndStep},      /* -11 IRES -2 */
    {58, false, TimeAndStep},      /* -12 initial derivative */
};

/* The tolerance vectors are allocated twice as long (kxsim1): behind each
 * stands its copy as it was before the integrator's last call. */
void keepTolerances(ThreadCorvsimSimulator* s)
{
    for (KxWorkIndex index : {s->TolRel, s->TolAbs}) {
        double* tol = reals(index);
        std::copy(tol, tol + s->NXMAX, tol + s->NXMAX);
    }
}

/* The first tolerance that the integrator's last call (or the loop after
 * it) raised, relative ones first, as message 49 names it; false when none
 * was raised. */
bool raisedTolerance(const ThreadCorvsimSimulator* s, const char** name, int* index,
                     double* value)
{
    *name = "TOLABS/TOLREL NOT MODIFIED";
    *index = 0;
    *value = 0.0;
    const char* names[2] = {"TolRel", "TolAbs"};
    const KxWorkIndex vectors[2] = {s->TolRel, s->TolAbs};
    for (int k = 0; k < 2; ++k) {
        const double* tol = reals(vectors[k]);
        const double* before = tol + s->NXMAX;
        for (int i = 0; i < s->NXMAX; ++i)
            if (tol[i] > before[i]) {
                *name = names[k], *index = i + 1, *value = tol[i];
                return true;
            }
    }
    return false;
}

/* The row of a negative IDID: codes beyond the table count and are reported
 * as much work. */
const FailureCode& failureCode(int idid, int* row)
{
    const int k = -idid;
    *row = k >= 1 && k <= 12 ? k : 1;
    return failureCodes[*row - 1];
}

void reportFailureCode(ThreadCorvsimSimulator* s, const FailureCode& code, int severity)
{
    const double t = s->T;
    switch (code.values) {
    case Time: {
        const double r[1] = {t};
        setupMessage(code.message, severity, r, nullptr);
        break;
    }
    case TimeAndStep: {
        const double r[2] = {t, s->RCONT[4]};
        setupMessage(code.message, severity, r, nullptr);
        break;
    }
    case Interval:
    case IntervalAndMethod: {
        const double r[3] = {t, s->TOUTprev, s->TOUT};
        setupMessage(code.message, severity, r, nullptr, s->methodName,
                     code.values == Interval ? 1 : 8);
        break;
    }
    case TimeAndMethod: {
        const double r[1] = {t};
        setupMessage(code.message, severity, r, nullptr, s->methodName, 8);
        break;
    }
    case Tolerance: {
        const char* name = nullptr;
        int index = 0;
        double value = 0.0;
        raisedTolerance(s, &name, &index, &value);
        const double r[2] = {t, value};
        const int ints[1] = {index};
        setupMessage(code.message, severity, r, ints, name, static_cast<int>(std::strlen(name)));
        break;
    }
    }
}

/* Methods whose driver answers IDID -2 with the factor the tolerances need
 * (RCONT(6)) and leaves them as they were: the loop raises them itself. */
bool loopRaisesTolerances(int method) { return method >= 2 && method <= 4; }

/* A tolerance raised beyond the numbers: the tolerances go back to what
 * they were before the integrator's last call, so that none of them is ever
 * infinite. */
bool raisedBeyondNumbers(ThreadCorvsimSimulator* s)
{
    bool beyond = false;
    for (KxWorkIndex index : {s->TolRel, s->TolAbs}) {
        const double* tol = reals(index);
        for (int i = 0; i < s->NXMAX; ++i) beyond = beyond || !std::isfinite(tol[i]);
    }
    if (!beyond) return false;
    for (KxWorkIndex index : {s->TolRel, s->TolAbs}) {
        double* tol = reals(index);
        std::copy(tol + s->NXMAX, tol + 2 * s->NXMAX, tol);
    }
    return true;
}

/* After IDID -2: the tolerances raised where the method left them alone,
 * and a method that has not completed a step since its start (LSODE refuses
 * to continue such a start) started again. False, with the message, when
 * the run cannot go on: a factor or a raised tolerance that is not finite
 * means a solution that is not either, or one too large against its
 * tolerance for any number (message 50), and a return that raised no
 * tolerance (a method that did not, or tolerances that cannot grow any
 * more) would only come again. */
bool raiseTolerances(ThreadCorvsimSimulator* s, bool* startAgain)
{
    *startAgain = false;
    const double r[1] = {s->T};
    if (loopRaisesTolerances(s->Algorithm)) {
        const double factor = s->RCONT[5];
        if (!(factor > 1.0) || !std::isfinite(factor)) {
            setupMessage(50, 2, r, nullptr);
            return false;
        }
        double* rtol = reals(s->TolRel);
        double* atol = reals(s->TolAbs);
        for (int i = 0; i < s->NX; ++i) {
            rtol[i] *= factor;
            atol[i] *= factor;
        }
        *startAgain = s->ICONT[10] == 0;
    }
    if (raisedBeyondNumbers(s)) {
        setupMessage(50, 2, r, nullptr);
        return false;
    }
    const char* name = nullptr;
    int index = 0;
    double value = 0.0;
    if (!raisedTolerance(s, &name, &index, &value)) {
        kx_error_valn(2, "aadsbs",
                      "At current time T = %e integration method %s found\n"
                      "the error tolerances too stringent, but none of them was increased.\n"
                      "Integration is terminated.\n",
                      r, 1, nullptr, 0, s->methodName, 8, 8);
        return false;
    }
    return true;
}

/* Calls of the integrator in a row that leave T where it was, whatever they
 * return, before the run fails: a method that reports success or a warning
 * without moving would otherwise be called for ever. True when the call that
 * just returned is one too many. */
bool stalled(ThreadCorvsimSimulator* s)
{
    KxLoopState& loop = s->loop;
    if (std::fabs(s->T - loop.stalledAt) > s->eps * std::fabs(loop.stalledAt)) {
        loop.stalledAt = s->T;
        loop.stalledCalls = 0;
        return false;
    }
    return ++loop.stalledCalls > KX_LOOP_STALLED_CALLS;
}

void reportStalled(ThreadCorvsimSimulator* s)
{
    const double r[1] = {s->T};
    const int ints[2] = {s->loop.stalledCalls, s->loop.IDID};
    kx_error_valn(2, "aadsbs",
                  "Integration method %s made no progress at T = %e:\n"
                  "%d calls in a row returned without advancing the time\n"
                  "(last IDID = %d). Integration is terminated.\n",
                  r, 1, ints, 2, s->methodName, 8, 8);
}

/* x from the scaled states, and xd for a method on the DAE form. */
void unscale(ThreadCorvsimSimulator* s)
{
    double* x = reals(s->xBlock);
    double* xd = reals(s->xdBlock);
    const double* y = reals(s->yScaled);
    const double* yp = reals(s->ypScaled);
    const double* scale = reals(s->xscale);
    for (int i = 0; i < s->NX; ++i) {
        x[i] = scale[i] * y[i];
        if (s->iintm == 1) xd[i] = scale[i] * yp[i];
    }
}

/* A pending time event reached at T: which of its sources fire. */
void timeEventFlags(ThreadCorvsimSimulator* s)
{
    s->timeEvent = s->modelEventPending == 1 && s->eventKind != 1;
    s->inputEvent = s->inputEventsPending == 1 && s->eventKind != 3;
}

void timeEventTest(ThreadCorvsimSimulator* s)
{
    if (s->eventState != 0 && std::fabs(s->T - s->tEvent) <= s->teps * std::fabs(s->T)) {
        s->tEvent = s->T;
        timeEventFlags(s);
    }
    else {
        s->timeEvent = s->inputEvent = 0;
    }
}

/* The flags of a point reached without an event of the integrator, by the
 * pending time event. */
void pointByEventState(ThreadCorvsimSimulator* s, int outputOnTheWay)
{
    s->stateEvent = s->stepEvent = 0;
    if (s->eventState == 2) {
        s->eventPoint = 1;
        s->outputPoint = outputOnTheWay;
        timeEventFlags(s);
    }
    else if (s->eventState == 3) {
        s->outputPoint = 1;
        s->eventPoint = 1;
        timeEventFlags(s);
    }
    else {
        s->outputPoint = 1;
        s->eventPoint = 0;
        s->timeEvent = s->inputEvent = 0;
    }
}

bool fixedStep(const ThreadCorvsimSimulator* s) { return s->iifix != 0; }

/* The counters of the last integrator calls move into the run's totals
 * before a restart clears them. */
void restartIntegrator(ThreadCorvsimSimulator* s)
{
    s->ICALL[0] = s->ICALL[1] = s->ICALL[2] = 0;
    s->nCrossing += s->ICONT[7];
    s->nJacobian += s->ICONT[8];
    s->nSteps += s->ICONT[10];
    s->ICONT[6] = s->ICONT[7] = s->ICONT[8] = s->ICONT[10] = 0;
    aads15_();
}

/* Start derivatives in the residual form; false when the model failed. */
bool startDerivatives(ThreadCorvsimSimulator* s, bool withStartDerivatives)
{
    double* F = reals(s->F);
    double* yp = reals(s->ypScaled);
    const double* scale = reals(s->xscale);
    int status = 0;
    if (s->ftype == 0) {
        aadcbf_(&s->IBLOCK, s->ICALL, &s->T, reals(s->x0), reals(s->savedXd), reals(s->uBlock), F,
                &status);
        if (status != 0) return false;
        for (int i = 0; i < s->NX; ++i) yp[i] = F[i] / scale[i];
    }
    else if (s->ftype == 2) {
        s->ICALL[10] = 1;
        double* xd = withStartDerivatives ? reals(s->xd0) : reals(s->savedXd);
        aadcbf_(&s->IBLOCK, s->ICALL, &s->T, reals(s->x0), xd, reals(s->uBlock), F, &status);
        if (status != 0) return false;
        const int n1 = s->activeDIM12to20[0];
        for (int i = 0; i < s->NXMAX; ++i) yp[i] = i < n1 ? F[i] / scale[i] : 0.0;
    }
    return true;
}

/* Steps of one call of the loop. */
enum Step { IntervalHead, Target, Integrate, Classify, ContinueCode, PointHandling, LimitTest };

}  // namespace

extern "C" {

void kxSetLoopDriver(KxLoopDriver driver) { replacementDriver = driver; }

int aadsbs_(int* status)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    KxLoopState& loop = s->loop;
    s->inTerminal = 0;
    double RPAR[1] = {0.0};
    int IPAR[1] = {0};
    auto endNormally = [&]() {
        *status = KX_LOOP_END;
        s->runStatus = 1;
        return 0;
    };
    auto endWithFailure = [&]() {
        *status = KX_LOOP_FAILED;
        s->runStatus = 2;
        return 0;
    };

    Step step;
    switch (s->ACTION) {
    case 1: {
        bool computed = false;
        if (s->xd0c == 0 && s->iires == 1 && s->NX >= 1 && (s->ftype == 0 || s->ftype == 2)) {
            if (!startDerivatives(s, true)) {
                aads19_();
                return endWithFailure();
            }
            computed = true;
        }
        s->ICALL[2] = 0;
        if (!computed && s->NX >= 1 && s->lxd == 1 && (s->ftype == 0 || s->ftype == 2)) {
            if (!startDerivatives(s, false)) {
                aads19_();
                return endWithFailure();
            }
        }
        const int before = loop.pointStatus;
        const int start = 1;
        aadsbv_(&start, status, &loop.pointStatus);
        s->ACTION = before == 1 ? 5 : 2;
        if (*status == KX_LOOP_FAILED) s->runStatus = 2;
        return 0;
    }
    case 2:
        if (loop.pointStatus != 0) {
            *status = loop.pointStatus;
            s->runStatus = loop.pointStatus == 1 ? 1 : 2;
            return 0;
        }
        if (s->grid == 5) {
            const int begin = 0;
            if (kxshared_(&begin, &loop.tShared, &loop.sharedState) != 0) {
                aads19_();
                return endWithFailure();
            }
            if (s->T0 >= loop.tShared) return endNormally();
        }
        loop.sharedState = 0;
        if (s->grid <= 3 && s->T0 >= s->tEnd) return endNormally();
        loop.tBase = s->T0;
        loop.nBase = s->gridIndex;
        step = IntervalHead;
        break;
    case 3:
        if (loop.pointStatus == 1) return endNormally();
        if (loop.pointStatus == 2) return endWithFailure();
        if (s->T >= s->tEndLimit && s->grid < 4) return endNormally();
        step = LimitTest;
        break;
    case 4:
        if (loop.pointStatus == 1) return endNormally();
        if (loop.pointStatus != 0) return endWithFailure();
        step = LimitTest;
        break;
    case 5:
        loop.IDID = 0;
        step = PointHandling;
        break;
    default: {
        const int ints[1] = {s->ACTION};
        setupMessage(46, 2, nullptr, ints);
        *status = KX_LOOP_INTERNAL;
        return 0;
    }
    }

    for (;;) {
        switch (step) {
        case IntervalHead: {
            s->TOUTprev = s->TOUT;
            s->gridIndex += 1;
            if (s->dense == 1 || loop.sharedState == 1) restartIntegrator(s);
            switch (s->grid) {
            case 2: {
                /* the grid vector is outside input: past its end the stop
                 * time is the last point */
                s->tgridPos += 1;
                const double* tgrid = reals(s->tgrid);
                s->tCom = tgrid && s->tgridPos < s->ntgrid ? tgrid[s->tgridPos] : s->tEnd;
                break;
            }
            case 3:
                s->tCom = s->tEnd;
                break;
            case 4: {
                loop.dTprev = s->dT;
                int set = 0;
                double next = s->dT;
                blosit_(&set, &next);
                if (set) s->dT = next;
                if (s->dT <= 0) {
                    s->gridIndex -= 1;
                    return endNormally();
                }
                if (s->dT == loop.dTprev) {
                    loop.nBase += 1;
                }
                else {
                    loop.tBase = s->T;
                    loop.nBase = 1;
                }
                double n = loop.nBase, h = s->dT;
                if (fixedStep(s) && s->MaxFixedStep > 0) {
                    /* the model's step may span more fixed steps than an int counts */
                    n = std::floor(s->dT / s->MaxFixedStep + 0.5) * n;
                    h = s->MaxFixedStep;
                }
                s->tCom = loop.tBase + n * h;
                break;
            }
            case 5:
                s->tCom = loop.tShared;
                break;
            default: {
                /* equidistant; |T| so that points at negative times are
                 * recognised as reached too */
                const double tol = 2.0 * s->teps * std::fabs(s->T);
                double h = s->dT;
                int k = 1;
                int perInterval = 0;
                if (fixedStep(s) && s->INFO[19] >= 1 && s->MaxFixedStep > 0) {
                    if (s->tCom > s->T + tol + 0.5 * s->MaxFixedStep) s->gridIndex -= 1;
                    perInterval = s->INFO[19];
                    h = s->MaxFixedStep;
                    k = perInterval;
                }
                double n = perInterval ? static_cast<double>(s->gridIndex) * perInterval
                                       : static_cast<double>(s->gridIndex);
                s->tCom = s->T0 + n * h;
                if (std::fabs(s->T - s->tCom) < tol) {
                    s->gridIndex += 1;
                    n += k;
                    s->tCom = s->T0 + n * h;
                }
                if (s->tCom >= s->tEndLimit) s->tCom = s->tEnd;
                break;
            }
            }
            step = Target;
            break;
        }

        case Target: {
            double tstop = s->dense <= 2 ? s->tCom : s->tEnd;
            const bool restarts = s->noRestartEvent == 0;
            if (s->eventState == 0) {
                s->TOUT = s->tCom;
            }
            else {
                const double d = s->tCom - s->tEvent;
                const double m = std::min(s->tCom, s->tEvent);
                if (std::fabs(d) <= 2.0 * s->teps * std::fabs(m) ||
                    (fixedStep(s) && s->evgrid != 0 && s->tCom > s->tEvent)) {
                    s->eventState = 3;
                    s->TOUT = std::max(s->tCom, s->tEvent);
                    if (s->tEventStop > s->tEvent && s->tCom > s->tEventStop)
                        s->tEventStop = s->tCom;
                    s->tEvent = s->TOUT;
                    if (s->dense > 2 && restarts && s->TOUT <= s->tEventStop)
                        tstop = std::min(s->tEventStop, tstop);
                    if (fixedStep(s) && s->evgrid == 0) s->eventState = 2;
                }
                else if (s->tCom > s->tEvent) {
                    s->eventState = 2;
                    s->TOUT = s->tEvent;
                    if (restarts) tstop = std::min(s->tEventStop, tstop);
                }
                else {
                    s->eventState = 1;
                    s->TOUT = s->tCom;
                    if (s->dense > 2 && restarts) tstop = std::min(s->tEventStop, tstop);
                }
            }
            s->RCONT[0] = tstop + 100.0 * s->eps * std::fabs(tstop);
            step = Integrate;
            break;
        }

        case Integrate: {
            if (s->NX == 0) {
                loop.IDID = 3;
                s->T = s->TOUT;
                step = Classify;
                break;
            }
            bool failedCallback = false;
            if (fixedStep(s)) {
                /* the fixed-step driver leaves the crossing values of its last
                 * step in z and compares its steps with those of the call's
                 * start; after a restart they are evaluated afresh */
                double* z = reals(s->zBlock);
                if (s->INFO[0] == 0) {
                    failedCallback = aadsfh_(&s->NX, &s->T, reals(s->yScaled), z, RPAR, IPAR) != 0;
                    if (!failedCallback) s->nCrossing += 1;
                }
                if (!failedCallback) std::copy(z, z + s->NZ, reals(s->savedZ));
            }
            if (!failedCallback) {
                keepTolerances(s);
                if (replacementDriver)
                    failedCallback =
                        replacementDriver(aadsff_, &s->NX, &s->T, reals(s->yScaled), &s->TOUT, s->INFO,
                                          reals(s->TolRel), reals(s->TolAbs), s->RCONT, s->ICONT,
                                          &loop.IDID, reals(s->RWORK), &s->LRW,
                                          s->IWORK ? static_cast<int*>(rsyWorkAddress(s->IWORK, INTEGERS))
                                                   : IPAR,
                                          &s->LIW, RPAR, IPAR) == 1;
                else
                    failedCallback = kxCallIntegrator(RPAR, IPAR) == 1;
            }
            if (failedCallback) {
                /* the callback and the block have reported it */
                unscale(s);
                const int mode = 1;
                char routine[8];
                rperrq_(&mode, &IPAR[0], routine, 8);
                if (IPAR[0] == 12345 || IPAR[0] == -99)
                    rperrb_(&IPAR[0]);
                else
                    rperrp_(&IPAR[0]);
                return endWithFailure();
            }
            {
                /* a failure code ends the run with its own message */
                int row = 0;
                const bool ends = loop.IDID < 0 && !failureCode(loop.IDID, &row).continues;
                if (!ends && stalled(s)) {
                    unscale(s);
                    reportStalled(s);
                    return endWithFailure();
                }
            }
            if (loop.IDID < 0) {
                step = ContinueCode;
                break;
            }
            const int m = s->Algorithm;
            if (m != 5 && m != 6) s->maxOrder = std::max(s->maxOrder, s->ICONT[4]);
            if (m == 8 || m == 15) {
                s->hMinUsed = std::min(s->RCONT[8], s->hMinUsed);
                s->hMaxUsed = std::max(s->hMaxUsed, s->RCONT[9]);
            }
            else if (s->hMinUsed > s->RCONT[3]) {
                s->hMinUsed = s->RCONT[3];
            }
            else if (s->RCONT[3] > s->hMaxUsed) {
                s->hMaxUsed = s->RCONT[3];
            }
            unscale(s);
            /* the model's last evaluation need not be at these states (the
             * last stage of a Runge-Kutta step lies at T with other states):
             * the point evaluates it afresh */
            s->ICALL[0] = 0;
            step = Classify;
            break;
        }

        case ContinueCode: {
            unscale(s);
            int row = 0;
            const FailureCode& code = failureCode(loop.IDID, &row);
            s->warnCount[row - 1] += 1;
            if (!code.continues) {
                reportFailureCode(s, code, 2);
                return endWithFailure();
            }
            bool startAgain = false;
            if (row == 2 && !raiseTolerances(s, &startAgain)) return endWithFailure();
            if (s->error != 0 || s->warnCount[row - 1] == 1) {
                if (row == 1) statisticsErrCount(s->T);
                reportFailureCode(s, code, s->error <= 1 ? 1 : 2);
            }
            if (startAgain)
                restartIntegrator(s);
            else
                s->INFO[0] = 1;
            if (std::fabs(s->TOUT - s->T) > s->teps * std::fabs(s->T)) {
                step = Integrate;
                break;
            }
            /* TOUT counts as reached */
            pointByEventState(s, 0);
            step = PointHandling;
            break;
        }

        case Classify: {
            s->eventPoint = 0;
            const bool reached =
                s->tCom - s->T < 0 || std::fabs(s->tCom - s->T) < 2.0 * s->teps * std::fabs(s->T);
            switch (loop.IDID) {
            case 1:
                s->outputPoint = 1;
                s->timeEvent = s->stateEvent = s->stepEvent = s->inputEvent = 0;
                break;
            case 4:
            case 14:
                s->stateEvent = 1;
                s->eventPoint = 1;
                s->outputPoint = reached;
                timeEventTest(s);
                s->stepEvent = 0;
                if (s->stepEventsDeclared == 1) {
                    s->ICALL[2] = 1;
                    if (aadsff_(s->ICALL, &s->T, reals(s->yScaled), reals(s->ypScaled), RPAR, IPAR) != 0)
                        return endWithFailure();
                    if (s->ICALL[2] == 1) s->stepEvent = 1;
                }
                break;
            case 5:
                s->stepEvent = 1;
                s->eventPoint = 1;
                s->stateEvent = 0;
                if (std::fabs(s->T - s->tCom) <= s->teps * std::fabs(s->T)) {
                    s->outputPoint = 1;
                    s->tCom = s->T;
                }
                else {
                    s->outputPoint = 0;
                }
                timeEventTest(s);
                break;
            default:
                pointByEventState(s, reached);
                break;
            }
            step = PointHandling;
            break;
        }

        case PointHandling: {
            if (s->T != s->tInputs) {
                s->ICALL[0] = 0;
                s->crossingEvaluated = 0;
                s->tInputs = s->T;
                aarsa4_(nullptr, &s->T, reals(s->uBlock));
            }
            if (s->eventPoint == 1) {
#if !VRX_WINDOWS_BUILD
                const BasicICorvsimStruct* basic = getBasicICorvsimStruct();
                if (basic && (basic[1] & VRX_LOG_EVENTS) && s->NZMAX == 0)
                    VRXBifurcationIsApproachingTime(nullptr, s->T);
#endif
                int eventStatus = KX_POINT_NOTHING;
                const int force = loop.IDID == 14;
                aadss2_(&eventStatus, &loop.pointStatus, &force, &s->embedded);
                int mask = 0;
                if (s->timeEvent) s->nTimeEvents += 1, mask |= 1;
                if (s->inputEvent) s->nInputEvents += 1, mask |= 2;
                if (s->stateEvent) s->nStateEvents += 1, mask |= 4;
                if (s->stepEvent) s->nStepEvents += 1, mask |= 8;
                if (s->levent == 1) s->nEventPoints += 1;
                VrxLogEvents(-2, s->T, mask, nullptr, 0, 0.0);
                if (eventStatus != KX_POINT_NOTHING) {
                    s->ACTION = 4;
                    *status = eventStatus;
                    if (eventStatus == KX_POINT_END) s->runStatus = 1;
                    if (eventStatus == KX_POINT_FAILED) s->runStatus = 2;
                    return 0;
                }
                step = LimitTest;
                break;
            }
            const bool last = s->T >= s->tEndLimit && s->grid < 4;
            if (s->grid != 3 || s->nt <= 0 || s->gridIndex % s->nt == 0 || last) {
                const int output = 2;
                int pointStatus = KX_POINT_WRITE;
                aadsbv_(&output, &pointStatus, &loop.pointStatus);
                if (pointStatus != KX_POINT_END) {
                    if (fixedStep(s) && s->noRestartEvent != 0 && s->T >= s->tEndLimit) {
                        s->outputPoint = 0;
                        s->resultRows = 0;
                        s->nResultPoints -= 1;
                    }
                    s->ACTION = 3;
                    *status = pointStatus;
                    if (pointStatus == KX_POINT_FAILED) s->runStatus = 2;
                    return 0;
                }
                if (last) return endNormally();
            }
            step = LimitTest;
            break;
        }

        case LimitTest:
            if (s->fmaxNext > 0 && s->nF >= s->fmaxNext) {
                const double r[1] = {s->T};
                const int ints[3] = {s->fmaxNext, s->nF, s->fmax};
                setupMessage(47, 2, r, ints);
                s->fmaxNext += s->fmax;
                return endWithFailure();
            }
            if (s->outputPoint == 1) {
                if (s->grid == 5) {
                    const int advance = 1;
                    if (kxshared_(&advance, &loop.tShared, &loop.sharedState) != 0 ||
                        loop.sharedState >= 2)
                        return endWithFailure();
                }
                step = IntervalHead;
            }
            else if (s->eventPoint || s->timeEvent || s->inputEvent) {
                step = Target;
            }
            else {
                step = Integrate;
            }
            break;
        }
    }
}

}  // extern "C"
