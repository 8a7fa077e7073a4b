/* fixed_step: integration methods 11 to 14 (EULER, RKFIX2, RKFIX3, RKFIX4),
 * explicit one-step rules on a fixed grid. */
#ifndef FIXED_STEP_H
#define FIXED_STEP_H

#include "rpdcommon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GCUR receives the crossing values at the end of the last step, GOLD holds
 * those of the call's start (the driver writes the first non-zero value of a
 * function that starts at zero into it); NGEVAL counts crossing evaluations;
 * IDID -6 when a derivative or the state is not finite; the grid is
 * TGRID + k*HFIX with k = INFO(21). The crossing functions are evaluated
 * through the kernel's crossing hook. */
int rpdof1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rset,
            int* iset, int* idid, double* dum, int* ldum, double* rpar, int* ipar, double* gcur,
            double* gold, int* ng, int* ngeval, double* tgrid);

#ifdef __cplusplus
}
#endif

#endif /* FIXED_STEP_H */
