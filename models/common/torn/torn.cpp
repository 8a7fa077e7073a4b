/* torn: fixed-point sweeps around the reverse-communication solve of a torn
 * nonlinear system, with the system's own recovery point for runtime errors
 * raised by its residual evaluations (see torn.h).
 *
 * A runtime error leaves the residual callback by longjmp into this frame:
 * nothing here holds an object with a destructor, and everything read after
 * such a jump is either unchanged since the setjmp or kept in the store. */
#include "torn.h"

#include <math.h>
#include <setjmp.h>
#include <string.h>

#include "crvf.h"
#include "kxruntime.h"
#include "kxruntime_glue.h"
#include "kxruntime_math.h"

namespace {

constexpr int kLogChanges = 2;      /* iuser[1]: log discrete changes and sweeps */
constexpr int kLogInitial = 4;      /* iuser[1]: ... also during initial calls */
constexpr int kQuiet = 0x400;       /* iuser[1]: no failure reports */
constexpr int kMaxSweeps = 13;
constexpr int kFirstCall = -10;     /* the driver's first-call word */

double* arrays(TornSystemStore* store)
{
    return reinterpret_cast<double*>(reinterpret_cast<char*>(store) + TORN_STORE_HEADER_BYTES);
}

void copy(double* to, const double* from, int n)
{
    for (int i = 0; i < n; ++i) to[i] = from[i];
}

/* Evaluates the residual copy under the system's own recovery point. The
 * block entry's jump buffer is copied aside whole (its size is the
 * platform's, not a fixed count of bytes) and put back afterwards; the armed
 * flag is raised for the evaluation so that an error comes back here even
 * when no block entry is running. */
void evaluateResidual(const TornSystem* sys, const TornSystemCalls* calls, TornSystemStore* store,
                      VRXInstanceData* did, VrxThreadData* record, int* QiErr, bool quiet)
{
    jmp_buf outerJump;
    memcpy(outerJump, record->errorJump, sizeof(jmp_buf));
    const int outerArmed = VRXSetRecoveryArmed(1);
    if (setjmp(record->errorJump) == 0) {
        calls->residual(calls->context, tornResidual(store, sys));
    } else {
        PopAllMarks();
        did->errorCode = 0;
        if (store->info > 0) {
            store->info += 100;
            if (!quiet) CorvsimMessage("Non-linear solver will attempt to handle this problem.\n");
        } else {
            if (!quiet) CorvsimMessage("First evaluation failed for non-linear solver.\n");
            if (!(store->info == 0 && (*QiErr != 0 || store->nonlinearFailed != 0)))
                store->info = -1;
        }
    }
    VRXSetRecoveryArmed(outerArmed);
    memcpy(record->errorJump, outerJump, sizeof(jmp_buf));
}

}  // namespace

extern "C" {

double* tornJacobian(TornSystemStore* store, const TornSystem*) { return arrays(store); }
double* tornWork(TornSystemStore* store, const TornSystem* sys)
{
    return arrays(store) + sys->n * sys->n;
}
double* tornResidual(TornSystemStore* store, const TornSystem* sys)
{
    return tornWork(store, sys) + sys->lwork;
}
double* tornIterate(TornSystemStore* store, const TornSystem* sys)
{
    return tornResidual(store, sys) + sys->n;
}
double* tornSavedIterate(TornSystemStore* store, const TornSystem* sys)
{
    return tornIterate(store, sys) + sys->n;
}
double* tornSavedResidual(TornSystemStore* store, const TornSystem* sys)
{
    return tornSavedIterate(store, sys) + sys->n;
}
int* tornIntWork(TornSystemStore* store, const TornSystem* sys)
{
    return reinterpret_cast<int*>(tornSavedResidual(store, sys) + sys->n);
}

int tornSystemSolve(const TornSystem* sys, const TornSystemCalls* calls, TornSystemStore* store,
                    VRXInstanceData* did, const int* iuser, int* QiErr)
{
    const int flags = iuser[1];
    const int jacobianMode = iuser[3];
    const bool quiet = (flags & kQuiet) != 0;
    const int n = sys->n;
    double* const residual = tornResidual(store, sys);
    double* const iterate = tornIterate(store, sys);
    double* const savedIterate = tornSavedIterate(store, sys);
    double* const savedResidual = tornSavedResidual(store, sys);

    VrxThreadData* const record = VRX_GetThreadData();
    if (!record || calls->QNLmax < sys->number) {
        /* Without a thread record there is no jump buffer to catch errors in;
         * without a counter slot the driver cannot run. Either way the system
         * stays unsolved, which must not pass for success. */
        if (record)
            CorvsimMessage("Internal error: The capacity for solving nonlinear systems of "
                           "equations, QNLmax, needs to be increased");
        did->errorCode = 1;
        *QiErr = 1;
        return TornInternalError;
    }

    store->sweep = 0;
    store->again = 1;
    while (store->again) {
        if (++store->sweep > kMaxSweeps) {
            store->nonlinearFailed = 1;
            if (!quiet || (flags & kLogChanges))
                CorvsimMessageDouble("Fix point iteration did not converge at time :", did->time);
            break;
        }
        if (store->nonlinearFailed && did->homotopyUsed && !did->homotopyActive) {
            if (!quiet) CorvsimMessage("Solving using global homotopy-method.");
            store->nonlinearFailed = 0;
            did->homotopyActive = 1;
            did->errorCode = -997;
            return TornHomotopy;
        }
        if (store->nonlinearFailed && !quiet)
            CorvsimMessage("Fixed point iterating to handle problem.");
        store->again = 0;
        store->nonlinearFailed = 0;

        store->firstSolve = did->initializationCount != store->seenInitCount;
        if (store->firstSolve) {
            store->saved = 0;
            for (int i = 0; i < n; ++i) iterate[i] = residual[i] = 0;
            memset(tornIntWork(store, sys), 0, sizeof(int) * static_cast<size_t>(sys->liwork));
            memset(tornWork(store, sys), 0, sizeof(double) * static_cast<size_t>(sys->lwork));
        }

        /* One solve. */
        store->seenInitCount = did->initializationCount;
        store->info = kFirstCall;
        if (jacobianMode && !store->saved) {
            /* A finite-difference Jacobian perturbs around the point found at
             * its start: keep that point and its residual. */
            copy(savedIterate, iterate, n);
            copy(savedResidual, residual, n);
            store->saved = 1;
        } else if (store->saved) {
            copy(iterate, savedIterate, n);
            store->saved = jacobianMode;
        }
        if (store->firstSolve && !did->homotopyActive)
            for (int i = 0; i < n; ++i) *calls->variables[i] = sys->start[i];
        for (int i = 0; i < n; ++i) {
            if (!jacobianMode)
                iterate[i] = *calls->variables[i];
            else
                *calls->variables[i] = iterate[i];
        }
        for (;;) {
            evaluateResidual(sys, calls, store, did, record, QiErr, quiet);
            if (store->info == 0) break;
            if (jacobianMode && store->saved)
                for (int i = 0; i < n; ++i) residual[i] -= savedResidual[i];
            crvnon8_(&store->info, sys->mode, n, iterate, residual, tornJacobian(store, sys),
                     calls->tolerance, fmin(0.01 * calls->tolerance, 0.5 * did->eventEpsilon),
                     &store->status, tornWork(store, sys), sys->lwork, tornIntWork(store, sys),
                     flags, jacobianMode, sys->number, did->time, calls->QNLfunc, calls->QNLjac,
                     calls->QNLmax, sys->names, sys->nominal, QiErr, sys->tag);
            if (*QiErr != 0) {
                store->nonlinearFailed = *QiErr;
                *QiErr = 0;
                store->info = 0;
            }
            for (int i = 0; i < n; ++i) *calls->variables[i] = iterate[i];
        }

        /* Discrete update: a changed code asks for one more sweep, except
         * while a Jacobian is formed, which must not move the discrete state. */
        const double code = vrxIntegerPart(calls->discreteUpdate(calls->context));
        if (!jacobianMode && code != *calls->discrete) {
            store->again = 1;
            *calls->discrete = code;
            if ((flags & kLogChanges) && (!did->initial || (flags & kLogInitial)))
                VariableChanged(sys->discreteName, code, did->time);
        }
    }
    if (store->nonlinearFailed) {
        *QiErr = store->nonlinearFailed;
        return TornFailed;
    }
    return TornSolved;
}

}  // extern "C"
