/* torn: the solve of a torn nonlinear system of generated model code, shared
 * by the units whose initial equations hold one (engine, pardo). A few
 * iteration variables are guessed, the loop's residual copy is evaluated from
 * them and the mismatch goes to the runtime's driver crvnon8_ by reverse
 * communication; a discrete (integer-coded) variable computed inside the loop
 * is settled by fixed-point sweeps around the solve.
 *
 * The system has its own recovery point: a runtime error raised while the
 * residuals are evaluated comes back here, is reported and handed to the
 * driver as a failed evaluation; the thread's jump buffer of the block entry
 * is saved whole before and put back after every evaluation, so a later error
 * still reaches the block entry.
 *
 * Owns no process-wide state: a system's iterate, work arrays and flags live
 * in its store, which the unit keeps in the generated storage of its instance
 * data (a record copied by bytes: the store holds no addresses). */
#ifndef MODELS_COMMON_TORN_H
#define MODELS_COMMON_TORN_H

#include <stddef.h>

#include "kxblock5.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The constants of one system, fixed by the generated code. */
typedef struct TornSystem {
    int number;                 /* system number, 1-based, compared with QNLmax */
    const char* tag;            /* "Tag: initialization.nonlinear[1]" */
    int n;                      /* iteration variables and residuals */
    int mode;                   /* driver mode (2: Jacobian by differences) */
    int lwork;                  /* real work of the driver, at least n(n+15)/2 + 20 */
    int liwork;                 /* integer work of the driver, at least 20 + n */
    const char* const* names;   /* iteration-variable names, n */
    const double* nominal;      /* nominal values, n */
    const double* start;        /* start values written at the first solve after an initial call */
    const char* discreteName;   /* text of the discrete variable in change reports */
} TornSystem;

/* The persistent record of one system. Its arrays follow the record directly,
 * in this order: jacobian (n*n), work (lwork), residual, iterate,
 * savedIterate, savedResidual (n each), then intWork (liwork ints). The unit
 * reserves TORN_STORE_BYTES(n, lwork, liwork) bytes for it; a zero-filled
 * store is a valid fresh store. */
typedef struct TornSystemStore {
    int saved;            /* 1 while savedIterate/savedResidual hold a point */
    int seenInitCount;    /* initializationCount at the last solve */
    int nonlinearFailed;  /* a failed solve, kept for the next evaluation */
    /* The state of a running solve. It is read again after a runtime error
     * jumped back into the solve, so it lives here and not in the frame,
     * where the jump could leave it indeterminate. */
    int info;             /* the driver's reverse-communication word */
    int sweep;            /* fixed-point sweep counter */
    int again;            /* another sweep is wanted */
    int firstSolve;       /* this solve is the first after an initial call */
    int status;           /* the driver's status word, 1 after convergence */
} TornSystemStore;

#define TORN_STORE_HEADER_BYTES ((sizeof(TornSystemStore) + 15u) & ~(size_t)15u)
#define TORN_STORE_BYTES(n, lwork, liwork)                                                 \
    (TORN_STORE_HEADER_BYTES +                                                             \
     sizeof(double) * ((size_t)(n) * (size_t)(n) + (size_t)(lwork) + 4u * (size_t)(n)) + \
     sizeof(int) * (size_t)(liwork))

/* The arrays of a store laid out for sys. */
double* tornJacobian(TornSystemStore* store, const TornSystem* sys);
double* tornWork(TornSystemStore* store, const TornSystem* sys);
double* tornResidual(TornSystemStore* store, const TornSystem* sys);
double* tornIterate(TornSystemStore* store, const TornSystem* sys);
double* tornSavedIterate(TornSystemStore* store, const TornSystem* sys);
double* tornSavedResidual(TornSystemStore* store, const TornSystem* sys);
int* tornIntWork(TornSystemStore* store, const TornSystem* sys);

/* What one evaluation of equations_ gives the system: where its iteration
 * variables and discrete variable are, and the two copies of the loop. */
typedef struct TornSystemCalls {
    void* context;              /* handed to both callbacks */
    double* const* variables;   /* the n iteration variables in the model arrays */
    double* discrete;           /* the discrete variable's slot */
    /* Evaluates the residual copy of the loop from the iteration variables:
     * sets the copy's discrete value from its parameter, writes the copy's
     * results into the model arrays and the n residuals. May raise a runtime
     * error (longjmp); it must then hold no object with a destructor. */
    void (*residual)(void* context, double* residual);
    /* Evaluates the discrete-update copy of the loop from the current
     * iteration variables and returns its discrete result (not yet truncated).
     * Runs outside the system's recovery point. */
    double (*discreteUpdate)(void* context);
    double tolerance;           /* the unit's nonlinear tolerance (1e-4 after an initial call) */
    int* QNLfunc;               /* per-system counters of the unit, QNLmax entries */
    int* QNLjac;
    int QNLmax;
} TornSystemCalls;

/* How a solve ended; the caller leaves equations_ on anything but solved. */
enum TornOutcome {
    TornSolved = 0,         /* converged; the iteration variables hold the solution */
    TornFailed = 1,         /* nonlinearFailed set and copied into *QiErr */
    TornHomotopy = 2,       /* errorCode -997: the block entry runs the global homotopy */
    TornInternalError = 3   /* the system could not be run; errorCode and *QiErr are 1 */
};

/* Runs the fixed-point sweeps of one system. iuser: word 1 the log flags
 * (2 log changes, 4 also during initial calls, 0x400 quiet), word 3 the
 * Jacobian-evaluation flag. QiErr: the evaluation's status word, which the
 * driver sets on failure. */
int tornSystemSolve(const TornSystem* sys, const TornSystemCalls* calls, TornSystemStore* store,
                    VRXInstanceData* did, const int* iuser, int* QiErr);

#ifdef __cplusplus
}
#endif

#endif /* MODELS_COMMON_TORN_H */
