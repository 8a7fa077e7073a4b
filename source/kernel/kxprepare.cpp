/* kxprepare: run preparation, block start and the initial-condition listing. */
#include "kxprepare.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "kxaux.h"
#include "kxblocks.h"
#include "kxcheck.h"
#include "kxerr.h"
#include "kxevent.h"
#include "kxloop.h"
#include "kxruntime.h"
#include "kxruntime_text.h"
#include "kxsim1.h"
#include "kxuse1.h"
#include "rsyaux.h"

namespace {

enum { INTEGERS = 1, DOUBLES = 3 };

double* reals(KxWorkIndex index)
{
    return index ? static_cast<double*>(rsyWorkAddress(index, DOUBLES)) : nullptr;
}

int* integers(KxWorkIndex index)
{
    return index ? static_cast<int*>(rsyWorkAddress(index, INTEGERS)) : nullptr;
}

KxBlockStartSeam startSeam = nullptr;

void gridNote(const char* text)
{
    int blank = 0, status = 0;
    rsyoli_(&blank, text, nullptr, nullptr, &status, static_cast<int>(std::strlen(text)));
}

/* The line printer's answer that ends a listing. */
const int kStopListing = 3;

/* One line of a listing after blank empty lines; false when the printer
 * ends the listing. */
bool listed(int blank, const char* text)
{
    int answer = 0;
    rsyoli_(&blank, text, nullptr, nullptr, &answer, static_cast<int>(std::strlen(text)));
    return answer != kStopListing;
}

int setupMessage(int number, int severity, const double* r, const int* i, const char* text = " ",
                 int textlen = 1)
{
    kxerrs_(&severity, &number, r, i, text, textlen);
    return 1;
}

/* A failed preparation leaves no integrator set-up behind. */
int fail(int* status)
{
    aads19_();
    *status = 1;
    return 0;
}

/* The communication step; false when neither a step nor a count is given. */
bool communicationStep(ThreadCorvsimSimulator* s)
{
    const double span = s->StopTime - s->StartTime;
    if (s->embedded && s->basicD && s->basicD[4] != 0) {
        s->dT = s->basicD[4];
        return true;
    }
    if (s->nInterval > 0 && s->Increment > 0) {
        const double q = span / s->nInterval;
        if (q > s->Increment) {
            /* counts beyond the integer range are clamped, never converted */
            const double count = std::round(span / s->Increment);
            const int n = count >= static_cast<double>(INT_MAX) ? INT_MAX
                                                                : std::max(1, static_cast<int>(count));
            if (n != s->nInterval) {
                s->nInterval = n;
                char line[100];
                sprintfC(line, "... number of communication intervals NCOM changed to %-11d", n);
                gridNote(line);
            }
        }
        else if (q < s->Increment) {
            const double old = s->Increment;
            s->Increment = q;
            if (std::fabs(q - old) > 100.0 * s->eps) {
                char line[100];
                sprintfC(line, "... communication stepsize DT changed to %-*.*e", 11, 5, q);
                gridNote(line);
            }
        }
        s->dT = s->Increment;
        return true;
    }
    if (s->nInterval > 0) {
        s->dT = span / s->nInterval;
        return true;
    }
    if (s->Increment > 0) {
        s->dT = s->Increment;
        return true;
    }
    return false;
}

/* The fixed step against the model's sampling rate and the communication
 * step: the fixed steps per communication interval in *m; false (said) when
 * the run from T0 to tEnd, or off a time grid a communication step longer
 * than it, spans more fixed steps than can be counted (on a grid the points
 * are the grid's: the communication step is not stepped through). A
 * MaxFixedStep that is not positive is none: the communication step is the
 * fixed step. */
bool fixedSteps(ThreadCorvsimSimulator* s, bool onGrid, int* m)
{
    if (s->basicI && s->basicI[5] == 2 && s->basicD && s->basicD[0] > 0) {
        const double r = s->basicD[0];
        if (s->iifix != 0) {
            const double h = s->MaxFixedStep > 0 ? s->MaxFixedStep : s->dT;
            if (h > r) {
                if (r < 0.999 * h) {
                    char line[160];
                    sprintfC(line, "NOTE: Decreasing fixed step-size\n from %g to sampling rate %g.",
                             h, r);
                    CorvsimMessage(line);
                }
                s->MaxFixedStep = r;
            }
        }
        else {
            s->h0 = r;
        }
    }
    *m = 1;
    if (s->iifix == 0 || !(s->MaxFixedStep > 0)) return true;
    const double span = s->tEnd - s->T0;
    if (!kxFixedStepsFit(s->MaxFixedStep, onGrid ? span : std::max(span, s->dT))) return false;
    if (s->dT != s->MaxFixedStep) {
        char line[200];
        if (s->MaxFixedStep > s->dT) {
            sprintfC(line, "NOTE: Increasing communication step-size\n from %g to fixed step-size %g.",
                     s->dT, s->MaxFixedStep);
            CorvsimMessage(line);
            s->dT = s->MaxFixedStep;
        }
        else {
            /* beyond an int only on a grid, which counts no steps per interval */
            const double ratio = std::min(s->dT / s->MaxFixedStep, static_cast<double>(INT_MAX - 1));
            *m = static_cast<int>(ratio + 0.5);
            if (std::fabs(ratio - *m) > 1e-6) {
                sprintfC(line,
                         "NOTE: Adjusting communication step-size\n from %g to %g which is closest "
                         "multiple of fixed step-size",
                         s->dT, *m * s->MaxFixedStep);
                CorvsimMessage(line);
            }
            s->dT = *m * s->MaxFixedStep;
        }
    }
    return true;
}

void scaledStates(ThreadCorvsimSimulator* s, bool fromStates)
{
    double* y = reals(s->yScaled);
    double* yp = reals(s->ypScaled);
    const double* x0 = reals(s->x0);
    const double* xd0 = reals(s->xd0);
    const double* scale = reals(s->xscale);
    double* x = reals(s->xBlock);
    double* xd = reals(s->xdBlock);
    for (int i = 0; i < s->NXMAX; ++i) {
        if (fromStates) {
            y[i] = x0[i] / scale[i];
            yp[i] = xd0[i] / scale[i];
        }
        else {
            y[i] = yp[i] = 0.0;
        }
        x[i] = x0[i];
        xd[i] = xd0[i];
    }
}

}  // namespace

extern "C" {

int aadsbi_(int* status)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    *status = 0;
    /* the integrators reach the model's step events, data initialisation
     * and crossing functions through these */
    kxInstallIntegratorHooks();
    /* the loop starts from its first state; the run's status is the loop's
     * to set when it ends */
    s->ACTION = 1;
    int ierr = 0, mode = 0;
    aads18_(&s->Algorithm, s->methodName, &mode, &ierr, 8);
    if (ierr != 0) return fail(status);
    if (!communicationStep(s)) {
        setupMessage(40, 2, nullptr, nullptr);
        return fail(status);
    }
    const double* tgrid = s->grid == 2 && s->ntgrid > 0 ? reals(s->tgrid) : nullptr;
    s->T0 = tgrid ? tgrid[0] : s->StartTime;
    s->tEnd = tgrid ? tgrid[s->ntgrid - 1] : s->StopTime;
    int m = 1;
    if (!fixedSteps(s, tgrid != nullptr, &m)) return fail(status);
    scaledStates(s, false);
    aads19_();
    aads13_(&ierr);
    if (ierr == 0) aads14_(&ierr);
    if (ierr != 0) return fail(status);
    if (s->iifix != 0) {
        s->fixedStepState = m;
        s->fixedStepEnd = 0.0;
    }
    s->T = s->T0;
    reals(s->valueBlock)[0] = s->T;
    reals(s->savedValueBlock)[0] = s->T;

    double* rtol = reals(s->TolRel);
    double* atol = reals(s->TolAbs);
    double* scale = reals(s->xscale);
    for (int i = 0; i < s->NXMAX; ++i) {
        rtol[i] = s->Tolerance;
        if (scale[i] >= 0) {
            atol[i] = s->Tolerance;
        }
        else {
            atol[i] = 0.0;
            scale[i] = -scale[i];
        }
    }
    if (s->ftype == 2 && s->f3 == 0 && s->f4 == 1 && s->Algorithm != 10) {
        const int first = s->DIM12to20[0] + s->DIM12to20[1];
        for (int i = first; i < first + s->DIM12to20[3] && i < s->NXMAX; ++i)
            rtol[i] = 1e8 * s->Tolerance;
    }

    s->nSteps = s->nF = s->nCrossing = s->nJacobian = s->nTimeEvents = s->nInputEvents = 0;
    s->nStateEvents = s->nStepEvents = s->nEventPoints = s->nFDynamics = s->nResultPoints = 0;
    s->tCrossing = s->T0 - 1.0;
    s->timeEvent = s->stateEvent = s->stepEvent = s->inputEvent = 0;

    if (s->NZ > 0 && s->iroot == 0) {
        const int ints[1] = {s->NZ};
        setupMessage(45, 2, nullptr, ints, s->methodName, 8);
        return fail(status);
    }
    s->modelEventPending = s->nextTimeEvent > s->T;
    s->outputPoint = 2;
    double tModel[2] = {s->nextTimeEvent, s->nextTimeEvent2};
    double tEvent[2] = {s->tEvent, s->tEventStop};
    aadss3_(&s->inputEventsPending, &s->modelEventPending, &s->tInputEvent, tModel, &s->eventKind,
            &s->eventState, tEvent);
    s->nextTimeEvent2 = tModel[1];
    s->tEvent = tEvent[0], s->tEventStop = tEvent[1];
    scaledStates(s, true);

    if (s->grid == 4) {
        int set = 0;
        double step = 0.0;
        blosit_(&set, &step);
        if (!set) {
            setupMessage(72, 1, nullptr, nullptr);
            s->grid = 1;
        }
        else {
            s->dT = step;
        }
    }
    s->maxOrder = s->iiord > 0 ? s->iiord : 0;
    s->hMinUsed = s->hMaxUsed = 0.0;
    s->fmaxNext = s->fmax;
    s->TOUT = s->TOUTprev = s->tCom = s->T0;
    s->tgridPos = 0;
    s->tEndLimit = s->tEnd - std::fabs(s->tEnd) * 10.0 * s->eps;
    s->inputChanged = s->externalChangePending = s->restartReason = 0;
    kxLoopPrepare();
    return 0;
}

int aadsbj_(int* status)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    *status = 0;
    const int resultType = s->lprec ? 3 : 2;
    int debug = s->debug & ~1;
    if (s->debug & 1) {
        if (s->pdebug > 4) debug |= 0x6;
        if (s->pdebug > 9) debug |= 0x40;
        if (s->pdebug > 10) debug |= 0x80;
        if (s->pdebug >= 80) debug |= 0x1000;
    }
    const int fixed = s->iifix != 0 ? 1 : 0;
    if (s->basicI) {
        s->basicI[0] = s->iifix != 0 && s->iiord <= 1 ? 2 : 0;
        if (s->basicI[5] == 1 && s->basicI[0] == 0) {
            setupMessage(79, 2, nullptr, nullptr);
            *status = 1;
            return 0;
        }
    }
    s->inverseFixedStep = s->iifix != 0 && s->MaxFixedStep > 0 ? 1.0 / s->MaxFixedStep : 0.0;
    aadccv_(&s->teps, &s->delaym, &s->StopTime, &s->eveps, &s->Tolerance, &resultType, &debug,
            &s->eviter, &fixed);
    int* hcross = integers(s->HCROSS);
    for (int i = 0; i < s->NZMAX; ++i) hcross[i] = 0;
    double* x = reals(s->xBlock);
    double* d = reals(s->xdBlock);
    const double* xd0 = reals(s->xd0);
    for (int i = 0; i < s->NXMAX; ++i) d[i] = xd0[i];
    if (s->ftype == 3) {
        double* behind = d + s->NXMAX;
        for (int i = 0; i < s->NXMAX; ++i) behind[i] = x[i];
        behind[s->NXMAX] = 0.0;
    }
    s->nextTimeEvent = s->T;
    s->tModelEvent = s->T;
    int counts = 0, qiErr = 0;
    s->blockStarted = 1;
    aadcbs_(&s->IBLOCK, &s->T, reals(s->x0), d, reals(s->uBlock), &s->nextTimeEvent, hcross, &counts,
            &qiErr);
    if (qiErr != 0) {
        *status = 1;
        return 0;
    }
    double* xd = reals(s->xd0);
    for (int i = 0; i < s->NXMAX; ++i) xd[i] = d[i];
    /* The block may lower its counts; the adapter onto the units' block
     * entry keeps the declared ones. A refused count is not taken over, so
     * the integrator never works past the allocated vectors. */
    int nx = s->NXMAX, nz = s->NZMAX;
    if (startSeam) startSeam(&nx, &nz, hcross);
    if (nx < 0 || nx > s->NXMAX) {
        const int ints[2] = {nx, s->NXMAX};
        *status = setupMessage(42, 2, nullptr, ints);
    }
    else {
        s->NX = nx;
    }
    if (nz < 0 || nz > s->NZMAX) {
        const int ints[2] = {nz, s->NZMAX};
        *status = setupMessage(43, 2, nullptr, ints);
    }
    else {
        s->NZ = nz;
    }
    for (int i = 0; i < s->NZ; ++i) {
        if (hcross[i] >= -1 && hcross[i] <= 1) continue;
        const int ints[2] = {i + 1, hcross[i]};
        *status = setupMessage(44, 2, nullptr, ints);
    }
    return 0;
}

void kxSetBlockStartSeam(KxBlockStartSeam seam) { startSeam = seam; }

int aadsla_(void)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    /* the block's own heading: its signal listing, which prints nothing with
     * the declarations in the variable directory */
    aadcsl_(nullptr, nullptr, nullptr);
    const bool states = s->NXMAX > 0;
    const struct {
        bool listed;
        const char* heading;
        KxWorkIndex vector;
    } vectors[] = {{states, "Initial conditions x0:", s->x0},
                   {states && s->ftype == 1, "Initial conditions xd0:", s->xd0},
                   {states, "x-scale vector xScale:", s->xscale}};
    const int level = 1;
    for (const auto& v : vectors) {
        if (!v.listed) continue;
        if (!listed(0, v.heading)) return 0;
        aadcxl_(&level, reals(v.vector), nullptr, nullptr);
    }
    if (s->NU > 0) {
        if (!listed(0, "Input vector U:")) return 0;
        int answer = 0;
        aadcul_(nullptr, nullptr, nullptr, &answer);
        if (answer == kStopListing) return 0;
    }
    if (s->tgrid != 0 && s->ntgrid > 0 && !listed(1, "Communication time grid vector TCOM:"))
        return 0;
    int blank = 1, answer = 0;
    rsyocv_(&blank, nullptr, nullptr, &answer);
    return 0;
}

}  // extern "C"
