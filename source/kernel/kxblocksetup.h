/* kxblocksetup: setting the model block up for an instance: its sizes and
 * options, the state and work arrays, the declarations of its parameters
 * and signals, its default experiment and its initial values. No state of
 * its own beyond an optional test seam. */
#ifndef KXBLOCKSETUP_H
#define KXBLOCKSETUP_H

#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

/* INFO(3), DIM(20) out; rpar(8), ipar(6) the default experiment; status 0
 * or non-zero. */
int aadcei_(int* IDBLO, int* mode, int* INFO, int* DIM, double* startTime, KxWorkIndex* x,
            KxWorkIndex* xd, KxWorkIndex* xscale, double* rpar, int* ipar, int* gxd, int* kxd,
            int* status);
/* Clears the model-array indices, resets the block settings and asks routine
 * B for the instantiation type (INFO(1)). */
int aadccp_(int* IDBLO, int* INFO, int* status);

/* The routine names of block number (a column of table, one per block, with
 * routines rows of tablewidth characters) into names (count entries of
 * namewidth characters); status 1 with message 1009 or 1010. */
int aadca3_(const int* number, char* names, const int* count, const int* blocks,
            const char* table, const int* routines, int* status, int namewidth, int tablewidth);

/* The default experiment's communication grid from the start time t0, the
 * stop time rpar[0], the increment rpar[1] and the interval count ipar[5]. */
void kxDefaultGrid(double t0, double* rpar, int* ipar);

/* 1 while the set-up runs routine B's declaration pass (option 3), in which
 * the block declares its parameters and signals by name; else 0. */
int kxBlockDeclarationPass(void);

/* Called with routine B's answers INFO(3), SIG(8), DIM(20) of the sizes pass
 * before they are checked, when installed (null removes it). */
typedef void (*KxBlockAnswerSeam)(int* INFO, int* SIG, int* DIM);
void kxSetBlockAnswerSeam(KxBlockAnswerSeam seam);

#ifdef __cplusplus
}
#endif

#endif /* KXBLOCKSETUP_H */
