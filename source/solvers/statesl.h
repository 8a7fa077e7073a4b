/* statesl: dynamic state selection for generated code (Linux build only).
 * Chooses which candidates of a set of constrained variables serve as states,
 * by LU factorisations whose pivot search prefers the current choice (weight
 * 0.9 on rows and columns outside it), tests whether a choice is still good,
 * and builds the square systems that follow from a choice. All selection
 * state lives in the caller's arrays; the only shared state read is the
 * integer run-setting block (words 3 and 6). Column-major, 1-based indices;
 * dimensions and counts by value, LAPACK-style routines by address. */
#ifndef STATESL_H
#define STATESL_H

#ifdef __cplusplus
extern "C" {
#endif

#if !VRX_WINDOWS_BUILD

/* Pivot weight of rows and columns outside the current selection. */
#define STATESL_PIVOT_WEIGHT 0.9

/* Selection-flag bits of redundant systems (row words, then column words). */
enum {
    STATESL_SELECTED = 1,
    STATESL_SELECTED_BEFORE = 2,
    STATESL_COMPUTED = 4,
    STATESL_CHANGED = 8,
    STATESL_COUNT_CHANGED = 16
};

void dgetf2Dummy_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* marks,
                  int* info);
void dgetrfDummy_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* marks,
                  int* info);
void dgeff2Dummy_(const int* m, const int* n, const int* r, const int* t, const int* k, double* a,
                  const int* lda, int* ipiv, int* jpiv, int* rowMarks, int* colMarks, int* info);

void ComputeP(const double* J, double* work, int n, int a, int m, int* iw, double* Pm);
void ComputeP2(const double* J, double* work, int n, int a, int m, int* iw, double* Pm,
               const double* nominal);
int CheckP(const double* J, double* work, int n, int m, int* iw, const double* Pm);
int CheckP2(const double* J, double* work, int n, int m, int* iw, const double* Pm,
            const double* nominal);

void DummyLinearVar1(int recompute, double* A, double* unused1, double* unused2, int a, int e,
                     int m, int* iw);
void DummyLinearVar1a(int recompute, double* A, double* unused1, double* v, int a, int e, int m,
                      int* iw, double* unused2, double* ch);
void DummyLinearVar2a(double* A, double* work, double* y, int a, int unused, int m, int* iw,
                      double* Pm, const double* x, double* z);
void DummyLinearVar2b(double* A, double* work, double* y, int unused, int a, int m, int* iw,
                      double* Pm, const double* z);
void DummyLinearVar2c(double* A, double* work, double* y, int a, int e, int m, int* iw,
                      double* Pm, const double* x, double* z, double* ch);

void ComputePfull(const double* J, double* work, int ldJ, int m, int n, int t, int k0, int* P,
                  int* F, double* Pmat, const double* x, double* y);
void ComputePfull3(const double* J, double* work, int ldJ, int m, int n, int t, int k0, int R,
                   int* P, int* F, double* Pmat, const double* x, double* y);
int CheckPfull(const double* J, double* work, int ldJ, int m, int n, int t, int k0, int* P,
               const int* F);
int CheckPfull3(const double* J, double* work, int ldJ, int m, int n, int t, int k0, int R, int* P,
                const int* F);

void CreateJacFull(const double* J, double* out, int ldJ, int m, int n, const int* F);
void CreateJacFull1(const double* J, int ldJ, double* out, int ldOut, int m, int n, const int* F);
void CreateJacFullLin(double* A, double* b, const double* s, int ldA, int m, int n, const int* F);
void NonLinearRoutine(int m, int n, double* out, const int* F, const double* res,
                      const double* Pmat, const double* y, const double* s);

#endif /* !VRX_WINDOWS_BUILD */

#ifdef __cplusplus
}
#endif

#endif /* STATESL_H */
