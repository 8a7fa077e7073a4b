/* kxselect: which variables of the directory a result file stores and where.
 * No state of its own; the marks live in the directory. */
#ifndef KXSELECT_H
#define KXSELECT_H

#include "atraj.h"
#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when entry index is hidden from the result file. */
int isSeenAsProtected(const VariableEntry* entries, int index, int lperf, int selectionActive);
/* Selects the stored variables, fills the directory's trajectory object and
 * returns it (null without one, or when the constant matrix has no
 * storage); nTime out: columns of the time-dependent matrix; source out: the
 * signal-vector index of each of them. */
AtrajObject* aadcs_setTraj(int* nTime, int** source, int indexFirst);
/* Detaches the directory's arrays from the trajectory object. */
void aadcs_TrajRemoveStatic(void);
/* A value for a single-precision file, limited to the float range. */
float kx_convertToReal(double value);

#ifdef __cplusplus
}
#endif

#endif /* KXSELECT_H */
