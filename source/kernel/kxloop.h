/* kxloop: the simulation loop. aadsbs_ integrates the current instance from
 * one output point to the next by reverse communication: every call returns
 * a status, and status 0 asks the caller to write the rows of the point that
 * the value block now holds and to call again. The continuation state ACTION
 * and everything else that must survive between calls live in the instance
 * block. Process-wide state: the test seam of the integrator call (none
 * unless installed). */
#ifndef KXLOOP_H
#define KXLOOP_H

#include "rpdcommon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses of aadsbs_. */
enum {
    KX_LOOP_OUTPUT = 0,     /* an output point: write its rows, call again */
    KX_LOOP_END = 1,        /* the run ended normally */
    KX_LOOP_FAILED = 2,     /* the run failed */
    KX_LOOP_TERMINATED = 3, /* the model asked to terminate at an event */
    KX_LOOP_INTERNAL = 4    /* ACTION out of range */
};

/* Calls of the integrator in a row that return without moving T (whatever
 * IDID they return, warnings as well as success) before the run fails with a
 * message naming the method, T and the last IDID. */
enum { KX_LOOP_STALLED_CALLS = 100 };

/* One step of the loop; *status as above. */
int aadsbs_(int* status);

/* The loop's part of the run preparation: the start of the continuation
 * state, the point flags, the failure counters and the step statistics.
 * Called at the end of aadsbi_, after the first event merge. */
void kxLoopPrepare(void);

/* An integrator driver with the common argument list of the ODE methods
 * (right-hand side, NX, T, yScaled, TOUT, INFO, TolRel, TolAbs, RCONT, ICONT,
 * IDID, RWORK, LRW, IWORK, LIW, RPAR, IPAR); installed, the loop calls it in
 * place of the instance's method (null restores the methods). For tests. */
typedef int (*KxLoopDriver)(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info,
                            double* rtol, double* atol, double* rset, int* iset, int* idid,
                            double* dum, int* ldum, int* idum, int* lidum, double* rpar,
                            int* ipar);
void kxSetLoopDriver(KxLoopDriver driver);

#ifdef __cplusplus
}
#endif

#endif /* KXLOOP_H */
