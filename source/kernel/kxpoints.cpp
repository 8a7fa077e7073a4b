/* kxpoints: output points, event points and the terminal call of a run. */
#include "kxpoints.h"

#include <algorithm>
#include <cmath>

#include "kxaux.h"
#include "kxblocks.h"
#include "kxerr.h"
#include "kxevent.h"
#include "kxinput.h"
#include "kxres.h"
#include "kxresult.h"
#include "kxsim1.h"
#include "rsyaux.h"

namespace {

// Evaluates the model at the current time T, decides how many result rows that time gives, and
// carries the run across an event. The event handler aadss2_ calls aadsbv_ for the left limit,
// lets the inputs and the event block change states and dimensions, prepares a restart if one is
// needed, then calls aadsbv_ again for the right limit. Both work on the thread's simulator
// record, whose arrays are reached through work indices. The row count in resultRows and the
// running total nResultPoints are first set by aadsbv_ and then corrected by aadss2_, so the order
// of those calls matters. The terminal call is separate and only reports whether the model's
// closing evaluation succeeded.
enum { INTEGERS = 1, DOUBLES = 3 };

/* Bits of the log-flag word (element 1 of the integer run-setting block). */
constexpr int kQuiet = 0x400;

/* What the event block answers. */
enum EventAnswer { NoRestart = 0, Restart = 1, ModelError = 2, Terminate = 3 };

/* The block's status words that are not failures: the informational ones. */
bool informational(int status) { return status >= -995 && status <= -990; }

// Index 0 stands for an array that does not exist and gives a null pointer without asking for an
// address.
double* reals(KxWorkIndex index)
{
    return index ? static_cast<double*>(rsyWorkAddress(index, DOUBLES)) : nullptr;
}

int* integers(KxWorkIndex index)
{
    return index ? static_cast<int*>(rsyWorkAddress(index, INTEGERS)) : nullptr;
}

void copy(double* to, const double* from, int n)
{
    for (int i = 0; i < n; ++i) to[i] = from[i];
}

// The comparison is exact, without a tolerance, so even a change in the last bit counts as a jump.
bool differ(const double* a, const double* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return true;
    return false;
}

// Severity 1 goes with messages after which the event handling carries on with a corrected value,
// severity 2 with those that lead to the failure exit.
void setupMessage(int number, int severity, const double* r, const int* i, const char* text = " ",
                  int textlen = 1)
{
    kxerrs_(&severity, &number, r, i, text, textlen);
}

/* The scaled states (and, for a method on the DAE form, derivatives) that
 * the integrator continues from. */
void rescale(ThreadCorvsimSimulator* s)
{
    double* y = reals(s->yScaled);
    double* yp = reals(s->ypScaled);
    const double* x = reals(s->xBlock);
    const double* xd = reals(s->xdBlock);
    const double* scale = reals(s->xscale);
    for (int i = 0; i < s->NX; ++i) {
        // The integrator works on states divided by their scale: a state of 50 with scale 100 is
        // continued as 0.5. aadsbv_ multiplies by the same scale on the way back.
        y[i] = x[i] / scale[i];
        if (s->iintm == 1) yp[i] = xd[i] / scale[i];
    }
}

/* Consistent derivatives after a restart; false when the model failed. */
bool restartDerivatives(ThreadCorvsimSimulator* s)
{
    // Without a need for derivatives, or without states, there is nothing to make consistent and
    // the old contents stay.
    if (!((s->lxd == 1 || s->iires == 1) && s->NX >= 1)) return true;
    double* x = reals(s->xBlock);
    double* xd = reals(s->xdBlock);
    double* yp = reals(s->ypScaled);
    const double* scale = reals(s->xscale);
    int status = 0;
    if (s->ftype == 0) {
        aadcbf_(&s->IBLOCK, s->ICALL, &s->T, x, reals(s->savedXd), reals(s->uBlock), xd, &status);
        if (status != 0) return false;
        for (int i = 0; i < s->NX; ++i) yp[i] = xd[i] / scale[i];
    }
    else if (s->ftype == 2) {
        s->ICALL[10] = 1;
        double* F = reals(s->F);
        aadcbf_(&s->IBLOCK, s->ICALL, &s->T, x, reals(s->savedXd), reals(s->uBlock), F, &status);
        if (status != 0) return false;
        // Only the first n1 entries of F are taken as derivatives; the rest are cleared up to
        // NXMAX. With n1 = 3 and NXMAX = 5, entries 4 and 5 become 0, so no value from before the
        // restart survives there.
        const int n1 = s->activeDIM12to20[0];
        for (int i = 0; i < s->NXMAX; ++i) {
            xd[i] = i < n1 ? F[i] : 0.0;
            yp[i] = i < n1 ? F[i] / scale[i] : 0.0;
        }
    }
    return true;
}

/* Which parts of the left limit an event point saved, so that a failed
 * handling puts back exactly those. */
struct SavedParts {
    bool x, xd, y, w, u;
};

void restoreSaved(ThreadCorvsimSimulator* s, const SavedParts& saved)
{
    if (saved.x) copy(reals(s->xBlock), reals(s->savedX), s->NX);
    if (saved.xd) copy(reals(s->xdBlock), reals(s->savedXd), s->NX);
    if (saved.y) copy(reals(s->yBlock), reals(s->savedY), s->NY);
    if (saved.w) copy(reals(s->wBlock), reals(s->savedW), s->NW);
    if (saved.u) copy(reals(s->uBlock), reals(s->savedU), s->NU);
}

}  // namespace

extern "C" {

// Mode 2 first refreshes the derivatives from the integrator if something needs them; any other
// mode uses xd as it stands, which suits the right limit after an event. *status tells the caller
// what to do with the point, *pointStatus is 0 to go on, 1 for a requested stop and 2 for a
// failure.
int aadsbv_(const int* mode, int* status, int* pointStatus)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    *status = KX_POINT_WRITE;
    *pointStatus = 0;
    double* value = reals(s->valueBlock);
    value[0] = s->T;
    double* x = reals(s->xBlock);
    double* xd = reals(s->xdBlock);
    double* u = reals(s->uBlock);
    const int outputsNeedDerivatives = s->declarationFlags[0];
    const int derivativesAtOutput = s->declarationFlags[1];
    int failed = 0;
    if (*mode == 2 && ((s->lxd == 1 && s->NXMAX >= 1) || derivativesAtOutput == 1 ||
                       (s->ly == 1 && s->NY >= 1 && outputsNeedDerivatives == 1))) {
        KxWorkIndex index = 0;
        aads16_(&index, &failed);
        /* An informational status comes with a complete evaluation: its
         * derivatives are current and the outputs are evaluated from them. */
        if (informational(failed)) failed = 0;
        // aads16_ hands back the work index of scaled derivatives, so they are multiplied by the
        // scale here to give xd in model units.
        if (failed == 0) {
            const double* d = reals(index);
            const double* scale = reals(s->xscale);
            for (int i = 0; i < s->NX; ++i) xd[i] = scale[i] * d[i];
        }
    }
    if (failed == 0 && s->ly == 1 && s->NY >= 1)
        aadcbg_(&s->IBLOCK, s->ICALL, &s->T, x, xd, u, reals(s->yBlock), &failed);
    // Covers both the derivative and the output evaluation. With basic[4] set the point is dropped
    // and *pointStatus stays 0, so the run can continue; otherwise the failure is reported.
    if (failed != 0 && !informational(failed)) {
        const BasicICorvsimStruct* basic = getBasicICorvsimStruct();
        if (basic && basic[4] != 0) {
            if ((basic[1] & kQuiet) == 0)
                kxPrint(0, "Skipping output point due to failure to evaluate model.\n");
            *status = KX_POINT_END;
            return 0;
        }
        *status = KX_POINT_FAILED;
        *pointStatus = 2;
        return 0;
    }
    s->ICALL[1] = s->lw != 0;
    int auxiliary = 0;
    aadcbk_(&s->IBLOCK, s->ICALL, &s->T, x, xd, u, reals(s->wBlock), &auxiliary);
    if (s->Algorithm == 8) {
        IntegratorRecords& records = s->integrators;
        // The flag is good for one use: if the root data were already initialised at exactly this
        // T, it is cleared and the work is not repeated. At any other time the data are
        // initialised now.
        if (records.rootInitialised && records.rootInitialisedTime == s->T) {
            records.rootInitialised = 0;
        }
        else {
            BasicICorvsimStruct* basic = getBasicICorvsimStruct();
            // Element 12 is raised only for the duration of the initialisation and must be lowered
            // again afterwards.
            if (basic) basic[12] = 1;
            if (s->ftype == 1)
                initializeData3(s->T);
            else
                initializeData2(s->T);
            if (basic) basic[12] = 0;
        }
    }
    if (s->lperf == 1) aads17_();
    s->resultRows = 1;
    // Every completed call counts one point. An event that calls this twice has therefore counted
    // two, which aadss2_ takes back where fewer rows are wanted.
    s->nResultPoints += 1;
    /* A stop of the controlling program (or the model's terminate) at an
     * output point ends the run there, with this point written. */
    if (auxiliary == -999)
        *pointStatus = 1;
    else if (auxiliary != 0 && !informational(auxiliary))
        *pointStatus = 2;
    return 0;
}

// Handles one event at T in a fixed order: left limit, end-of-run test, saving of the left limit,
// new inputs, event block, next event time, restart, right limit. Failures after the saving go to
// the label failure, which puts the saved values back; earlier ones go straight to end.
int aadss2_(int* status, int* pointStatus, const int* forceRestart, const int* embedded)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    *status = KX_POINT_NOTHING;
    *pointStatus = 0;
    s->IPRIOR = 1;
    s->resultRows = 1;
    double* x = reals(s->xBlock);
    double* xd = reals(s->xdBlock);
    double* u = reals(s->uBlock);
    double* z = reals(s->zBlock);
    SavedParts saved = {false, false, false, false, false};

    /* left limit */
    int mode = 0;
    // Mode 2 is an event that coincides with an output point, mode 1 an event whose own rows are
    // wanted, mode 0 an event without rows. The output point takes precedence.
    if (s->outputPoint == 1)
        mode = 2;
    else if (s->evgrid != 0)
        mode = 1;
    else
        s->resultRows = 0;
    if (mode > 0) {
        const int output = 2;
        aadsbv_(&output, status, pointStatus);
        if (*status == KX_POINT_END && *pointStatus == 0) {
            /* a skipped left limit skips only its row: the event is still
             * handled and the run goes on */
            mode = 0;
            s->resultRows = 0;
            *status = KX_POINT_NOTHING;
        }
        else if (*status != KX_POINT_WRITE) {
            goto end;
        }
        else if (*pointStatus != 0) {
            // The left limit is complete and its row stands, but a stop or failure was reported
            // with it, so the event is not handled.
            return 0;
        }
    }

    // At the end of the run the event can no longer influence anything, so only the left limit is
    // kept. An embedded call does not stop here.
    if (*embedded == 0 && s->T >= s->tEnd && s->grid <= 3) {
        if (*status == KX_POINT_NOTHING) *status = KX_POINT_END;
        *pointStatus = 1;
        return 0;
    }

    // The crossing functions in z belong to the time tCrossing; if that is not T they are
    // evaluated anew before the event block sees them.
    if (s->stateEvent == 1 && s->tCrossing != s->T) {
        s->ICALL[2] = 0;
        int failed = 0;
        aadcbh_(&s->IBLOCK, s->ICALL, &s->T, x, reals(s->savedXd), u, z, &failed);
        if (failed != 0) goto end;
    }

    if (mode > 0) {
        saved.x = s->lx == 1, saved.xd = s->lxd == 1, saved.y = s->ly == 1, saved.w = s->lw == 1;
        if (saved.x) copy(reals(s->savedX), x, s->NX);
        if (saved.xd) copy(reals(s->savedXd), xd, s->NX);
        if (saved.y) copy(reals(s->savedY), reals(s->yBlock), s->NY);
        if (saved.w) copy(reals(s->savedW), reals(s->wBlock), s->NW);
    }

    {
        int sameValues = 1, restart = 0, inputJumped = 0;
        double* uSaved = reals(s->savedU);
        // The old inputs are needed for the jump test below even when no rows are wanted, hence
        // the wider condition than for the other arrays.
        if (s->inputEvent == 1 || mode > 0) {
            copy(uSaved, u, s->NU);
            saved.u = true;
        }

        bool callBlock = true;
        if (s->inputEvent == 1) {
            VrxLogEvents(-1, 0.0, 2, nullptr, 0, 0.0);
            aarsa3_(nullptr);
            aarsa2_(nullptr, &s->tInputEvent, &s->inputEventsPending);
            // After the advance the next input event must lie strictly later than T. With T = 5
            // and a next event still at 5 the run would stay at the same time, so this is a
            // failure.
            if (s->inputEventsPending && s->T >= s->tInputEvent) {
                const double r[2] = {s->tInputEvent, s->T};
                setupMessage(61, 2, r, nullptr);
                goto failure;
            }
            aarsa4_(nullptr, &s->T, u);
            if (differ(u, uSaved, s->NU)) {
                // A jump in the inputs forces a restart further down, even if the event block asks
                // for none.
                inputJumped = 1;
                if (s->evgrid > 0 && s->lu == 1) sameValues = 0;
            }
            s->tInputs = s->T;
            s->IPRIOR = 100;
            // An input event that changed no value and coincides with no other event has nothing
            // for the event block to do.
            if (!s->timeEvent && !s->stateEvent && !s->stepEvent && !inputJumped) callBlock = false;
        }

        if (callBlock) {
            // Both times start at T; the block schedules a further time event by raising the first
            // above T.
            double tEvent[2] = {s->T, s->T};
            int dims[2] = {s->NX, s->NZ};
            int flags[4] = {s->timeEvent, s->stateEvent, s->stepEvent, s->inputEvent};
            int none = 0;
            s->IPRIOR = 50;
            int answer = 0;
            aadcbv_(&s->IBLOCK, s->ICALL, flags, &s->T, x, xd, u, z,
                    s->JROOT ? integers(s->JROOT) : &none, tEvent,
                    s->HCROSS ? integers(s->HCROSS) : &none, dims, &s->IPRIOR, &answer);
            // A forced restart replaces only the answer for no restart; an error or termination
            // keeps its meaning.
            if (answer == NoRestart && *forceRestart) answer = Restart;
            if (answer == ModelError) goto failure;
            if (answer == Terminate) {
                *status = KX_POINT_TERMINATED;
                rescale(s);
                if (s->evgrid == 1) kx_res_write();
                goto end;
            }
            if (answer < 0 || answer > 3) {
                const double r[1] = {s->T};
                const int i[1] = {answer};
                setupMessage(62, 2, r, i);
                goto failure;
            }
            const double r[1] = {s->T};
            // The dimensions are checked before they are stored, since the arrays hold at most
            // NXMAX and NZMAX elements.
            if (dims[0] < 0 || dims[0] > s->NXMAX) {
                const int i[2] = {dims[0], s->NXMAX};
                setupMessage(63, 2, r, i);
                goto failure;
            }
            // The integrator cannot continue with another number of states, so a change from 4 to
            // 3, say, turns the answer into a restart with a warning.
            if (answer == NoRestart && dims[0] != s->NX) {
                const int i[2] = {s->NX, dims[0]};
                setupMessage(64, 1, r, i);
                answer = Restart;
            }
            if (dims[1] < 0 || dims[1] > s->NZMAX) {
                const int i[2] = {dims[1], s->NZMAX};
                setupMessage(65, 2, r, i);
                goto failure;
            }
            if (answer == NoRestart && dims[1] != s->NZ) {
                const int i[2] = {s->NZ, dims[1]};
                setupMessage(66, 1, r, i);
                answer = Restart;
            }
            if (s->IPRIOR < 1 || s->IPRIOR > 100) {
                const int i[1] = {s->IPRIOR};
                setupMessage(68, 1, r, i);
                s->IPRIOR = 50;
            }
            // Without a new time, a time event has used up its schedule and the pending flag is
            // cleared. Other kinds of event leave an earlier schedule in force.
            if (tEvent[0] > s->T) {
                s->modelEventPending = 1;
                s->nextTimeEvent = tEvent[0];
                s->nextTimeEvent2 = tEvent[1];
            }
            else if (s->timeEvent == 1) {
                s->modelEventPending = 0;
            }
            // The later comparison runs over the new NX only and could miss a dropped state, so a
            // changed count is marked as a difference here.
            if (dims[0] != s->NX && s->lx == 1) sameValues = 0;
            s->NX = dims[0];
            s->NZ = dims[1];
            rescale(s);
            restart = answer;
        }

        // At this point both values are 0 or 1, so the maximum is 1 if either the block or an
        // input jump wants a restart.
        restart = std::max(restart, inputJumped);
        double tModel[2] = {s->nextTimeEvent, s->nextTimeEvent2};
        double tEvent[2] = {s->tEvent, s->tEventStop};
        aadss3_(&s->inputEventsPending, &s->modelEventPending, &s->tInputEvent, tModel,
                &s->eventKind, &s->eventState, tEvent);
        s->nextTimeEvent2 = tModel[1];
        s->tEvent = tEvent[0], s->tEventStop = tEvent[1];

        if (restart == 1) {
            s->ICALL[0] = s->ICALL[1] = s->ICALL[2] = 0;
            // Moves the crossing time away from T so that the crossing functions are not taken as
            // current.
            s->tCrossing = s->T - 1.0;
            // The integrator's counters are added to the run totals before they are cleared: 120
            // steps so far and 30 in ICONT[10] give 150, and counting resumes from 0. Clearing
            // first would lose them.
            s->nCrossing += s->ICONT[7];
            s->nJacobian += s->ICONT[8];
            s->nSteps += s->ICONT[10];
            s->ICONT[6] = s->ICONT[7] = s->ICONT[8] = s->ICONT[10] = 0;
            aads15_();
            if (!restartDerivatives(s)) goto failure;
        }

        // An output point whose event needed no restart gives no pair of rows: mode 3 applies
        // before tCom, mode 4 from tCom on.
        if (mode == 2 && restart == 0 && s->noRestartEvent == 1) mode = s->T < s->tCom ? 3 : 4;

        if (mode == 0) {
            s->resultRows = 0;
            *pointStatus = 0;
            *status = s->levent == 1 ? KX_POINT_WRITE : KX_POINT_NOTHING;
            return 0;
        }
        const int right = 1;
        aadsbv_(&right, status, pointStatus);
        if (*status != KX_POINT_WRITE) goto failure;
        // Compares the right limit with the saved left one, but only in the arrays that are
        // stored; a single difference is enough for two rows.
        if (sameValues == 1 && s->evgrid == 1) {
            if ((s->lx == 1 && differ(x, reals(s->savedX), s->NX)) ||
                (s->lxd == 1 && differ(xd, reals(s->savedXd), s->NX)) ||
                (s->ly == 1 && differ(reals(s->yBlock), reals(s->savedY), s->NY)) ||
                (s->lw == 1 && differ(reals(s->wBlock), reals(s->savedW), s->NW)))
                sameValues = 0;
        }
        if (mode == 3) {
            // Takes back both counts, that of the left and that of the right limit, so the event
            // leaves the total unchanged.
            s->nResultPoints -= 2;
            s->resultRows = 1;
            s->outputPoint = 0;
            *status = KX_POINT_NOTHING;
            *pointStatus = 0;
        }
        else if (sameValues == 0 && s->evgrid != 0 && mode != 4) {
            // Values jumped, so left and right limit both become rows and both counts stay.
            s->resultRows = 2;
        }
        else {
            s->resultRows = 1;
            // Both limits were counted but one row is written, so one count is taken back.
            s->nResultPoints -= 1;
        }
        return 0;
    }

failure:
    /* Only what this point saved goes back; without a saved left limit there
     * is no consistent row to write once more. */
    *status = KX_POINT_WRITE;
    *pointStatus = 2;
    restoreSaved(s, saved);
    // Saved inputs alone do not count as a left limit, so they are left out of this test.
    if (!(saved.x || saved.xd || saved.y || saved.w)) s->resultRows = 0;
end:
    // A status set earlier, such as the termination by the event block, is kept; only one that
    // still says nothing becomes a failure.
    if (*status == KX_POINT_NOTHING) *status = KX_POINT_FAILED;
    *pointStatus = 2;
    return 0;
}

int aadsbt_(double* Y)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    // Set before the model is called, so that code reached from the terminal call can tell where
    // it is.
    s->inTerminal = 1;
    int status = 0;
    aadcbt_(&s->IBLOCK, &s->runStatus, &s->T, reals(s->xBlock), reals(s->xdBlock),
            reals(s->uBlock), Y, &status);
    if (s->runStatus != 0) aads19_();
    // Returns 1 for success, which includes a requested stop (-999) and the informational range:
    // -992 gives 1, -1 gives 0.
    return status == 0 || status == -999 || informational(status) ? 1 : 0;
}

}  // extern "C"
