/* kxinstance_shared: what an instance of a calling program and the standalone
 * simulator both need around a run: the copies between the current block and
 * an input-file record, the sparse and DAE set-up, the sign of unbounded
 * scales, a result file holding the start point only, the process clock mark
 * and an embedded instance's own copies of its string parameters. Everything
 * acts on the current block (corvsimGetThreadData). Process-wide state: the
 * clock mark of corvsimtime_. The final-state record (finalCom2acorvsim) and
 * the clock of a mark (corvsimtime2_) live with the end of a run (kxend.h). */
#ifndef KXINSTANCE_SHARED_H
#define KXINSTANCE_SHARED_H

#include "kxaux.h"
#include "kxend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest string-parameter value an instance keeps (its buffers hold one
 * more for the terminating NUL). */
enum { KX_STRING_PARAMETER_LENGTH = 500 };

/* The block's working settings and start values into record (the name and
 * description lists point into the variable directory's initial-value
 * tables); every state scale becomes 1. */
void com2acorvsim(AcorvsimRecord* record);
/* Points the record's initial-value lists (names, descriptions, entries) at
 * the instance's tables with their counts; returns the entries (null when the
 * instance has none). */
AcorvsimInitialEntry* attachInitialValues(AcorvsimRecord* record);
/* record into the block's working settings and start values; T becomes its
 * StartTime. Entries beyond what the block declares are skipped. */
void acorvsim2com(AcorvsimRecord* record);

/* The DAE offsets into the generated column-group tables and the sparse
 * solver: 0 success, 1 failure (printed). */
int initialize_sparse_and_DAE_fixdata(AcorvsimRecord record);
/* Offsets of the third Jacobian block in the generated tables groups
 * (column groups) and values (row columns) for a states, b variables, c
 * outputs; nothing for null pointers. */
void UpdateOffset(int* position, int* offset, const int* groups, const int* values, int a, int b,
                  int c, int flag);
/* Every state whose nominal value in record is negative gets its scale
 * negated. */
void negate_unbounded_scales(const AcorvsimRecord* record);
/* A result file holding only the start point: 1 for a null name, else the
 * result writer's status (0 success). */
int write_initial_values_to_result_file(const char* file, int nuFlag);

/* corvsimtime2_ on the process-wide mark. */
double corvsimtime_(int flag);

/* An embedded instance's own copies of its string parameters, each at most
 * KX_STRING_PARAMETER_LENGTH characters, which the model's slots point to:
 * 0 made, -1 already there, -2 out of storage (nothing kept). */
int CorvsimAllocateAndSetStringparameters(void);
void CorvsimFreeLocalStringParameters(void);

#ifdef __cplusplus
}
#endif

#endif /* KXINSTANCE_SHARED_H */
