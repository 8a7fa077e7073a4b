/* kxjac: the kernel's linearisation matrices of an instance (A = df/dx,
 * B = df/du, C = dy/dx, D = dy/du), computed on demand from the model's
 * analytic Jacobian or by central differences (column by column or in the
 * model's column groups), and the host services answered from them:
 * directional derivatives, input derivatives for the extrapolation of
 * inputs, first output derivatives and string parameters by index.
 * Everything it keeps lives in the instance (KxJacobianData and the input-
 * derivative fields); process-wide only the test seam of the block entry. */
#ifndef KXJAC_H
#define KXJAC_H

#include <stddef.h>

#include "kxaux.h"
#include "kxcrvo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Value references: bits 0-23 the 0-based index, bits 24-27 the category. */
enum { KX_VR_INDEX_MASK = 0xFFFFFF, KX_VR_CATEGORY_SHIFT = 24 };

/* The matrices and, with numerical Jacobians, the work vectors for these
 * sizes; 0, or -1 when storage is short. */
int ensureJacAllocation(ThreadCorvsimSimulator* instance, long long nx, long long nu, long long ny);
/* Releases the matrices and work vectors and clears the sizes. */
void freeFMIJac(ThreadCorvsimSimulator* instance);
/* Brings the matrices up to date: 0, -1 storage, -2 analytic Jacobian failed
 * or both sides of a column failed, -3 no instance, -4 both sides of a column
 * group failed. The value block and the model's run-setting blocks are as
 * before (the evaluation kind 0) on every return. */
int updateJacobians(ThreadCorvsimSimulator* instance);

/* 0, 1 a reference of the wrong category or out of range, 2 no matrices. */
int CorvsimGetDirectionalDerivatives(ThreadCorvsimSimulator* instance,
                                     const unsigned int* unknownRefs, size_t nUnknown,
                                     const unsigned int* knownRefs, size_t nKnown,
                                     const double* seeds, double* results);

/* Input derivatives: orders 1 to 12 of the inputs, extrapolated from t0. */
int setIntputDer(ThreadCorvsimSimulator* instance, int order, long long index, double value);
int CorvsimSetRealInputDerivatives(ThreadCorvsimSimulator* instance, const unsigned int* refs,
                                   size_t count, const int* orders, const double* values);
void setT0(ThreadCorvsimSimulator* instance, double t0);
void freeInputExtr(ThreadCorvsimSimulator* instance);

/* First derivatives of outputs against the last accepted step; always 1. */
int CorvsimGetRealOutputDerivatives(ThreadCorvsimSimulator* instance, const unsigned int* refs,
                                    size_t count, const int* orders, double* results);

/* String parameters by category 8 and index: the instance's buffer or null;
 * set copies at most 500 characters, 1 set, 0 refused. */
const char* CorvsimGetString(ThreadCorvsimSimulator* instance, int category, int index);
int CorvsimSetString(ThreadCorvsimSimulator* instance, int category, int index, const char* text);

/* One matrix of an instance-state copy: the slot's storage reused when the
 * shape is unchanged; no source releases the slot. 0, or 1 storage short. */
int cpyFmiJac(double** slot, const double* source, long long rows0, long long cols0,
              long long rows, long long cols);

/* The evaluation kind the model reads in the fourth integer of its integer
 * run-setting block: 0 simulation, 1 Jacobian, 2 linearisation. */
void kxSetEvaluationKind(ThreadCorvsimSimulator* instance, int kind);

/* The block entry the difference quotients call: kxblock_ unless another one
 * is installed (null restores it); for tests of failing evaluations. */
void kxjacSetBlockEntry(KxBlockEntry entry);

#ifdef __cplusplus
}
#endif

#endif /* KXJAC_H */
