/* crvf: the runtime's dense linear algebra. Small LINPACK routines and BLAS
 * kernels tuned for unit stride, and the solvers of dense square linear
 * systems: LU with a condition estimate, falling back to a rank-revealing QR
 * whose minimum-norm solution lies nearest a start value, with a residual
 * check and factorisation reuse through a caller-held state word.
 * Nothing here keeps state between calls: every factorisation, pivot list and
 * estimator state lives in the caller's arrays. All arguments go by address
 * (Fortran convention), except the element count of dnrm2_Fast1. */
#ifndef CRVF_H
#define CRVF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- BLAS kernels and LINPACK ------------------------------------------- */

void daxpy1_(const int* n, const double* a, const double* x, double* y);
double ddot1_(const int* n, const double* x, const double* y);
/* Euclidean norm; a NaN element (Windows build: any non-finite one) gives the
 * largest double unless n is 1. */
double dnrm2_Fast1(int n, const double* x);

/* The saved variables of the 1-norm estimator, owned by the caller for the
 * whole estimate. */
typedef struct DlaconState {
    int32_t i;
    int32_t j;
    int32_t iter;
    double temp;
    int32_t jump;
    int32_t jlast;
    double altsgn;
    double estold;
} DlaconState;

void dlacon_clean(const int* n, double* v, double* x, int* isgn, double* est, int* kase,
                  DlaconState* state);

void dgefa_(double* a, const int* lda, const int* n, int* ipvt, int* info);
void dgesl_(const double* a, const int* lda, const int* n, const int* ipvt, double* b,
            const int* job);
void dgeco_(double* a, const int* lda, const int* n, int* ipvt, double* rcond, double* z);
void dgbfa_(double* abd, const int* lda, const int* n, const int* ml, const int* mu, int* ipvt,
            int* info);
void dgbsl_(const double* abd, const int* lda, const int* n, const int* ml, const int* mu,
            const int* ipvt, double* b, const int* job);

/* ---- linear systems ------------------------------------------------------- */

/* Tolerances of the rank decision. */
#define CRV_RANK_TOL 2.220446049250313e-9   /* 1e7 * 2^-52 */
#define CRV_STRICT_TOL 2.220446049250313e-5 /* 1e11 * 2^-52 */

int crvres_(double* a, const int* lda, const int* n, double* b, int* ierr);
int crvsol_(double* a, const int* lda, const int* n, double* b, double* z, int* ipvt, int* ierr);
int crvlin_(int* invRev, const int* n, double* x, const double* res, double* a, const int* lda,
            double* s, int* iw, const double* time, const int* printFlag, const int* logFlags,
            const int* sys, int* ierr);
int crvli1_(const int* sys, const int* options, double* a, const int* lda, const int* n, double* b,
            const double* time, const int* printFlag, const int* logFlags, double* rwork,
            int* iwork, int* ierr);

/* Real work N*N + 6N, integer work 2N + 1; the state word is 0 whenever A has
 * changed and keeps the factorisation for later right-hand sides otherwise. */
#if VRX_WINDOWS_BUILD
int crvli5_(const int* sys, const int* options, const double* a, const int* lda, const int* n,
            double* b, const double* x0, const double* time, const int* printFlag,
            const int* logFlags, double* rwork, int* iwork, int* state,
            const char* const* names, int* ierr, const int* strict);
#else
int crvli5_(const int* sys, const int* options, const double* a, const int* lda, const int* n,
            double* b, const double* x0, const double* time, const int* printFlag,
            const int* logFlags, double* rwork, int* iwork, int* state,
            const char* const* names, int* ierr, const int* strict, const double* residualScale);
#endif
int crvli4_(const int* sys, const int* options, const double* a, const int* lda, const int* n,
            double* b, const double* time, const int* printFlag, const int* logFlags,
            double* rwork, int* iwork, int* state, const char* const* names, int* ierr,
            const int* strict);
int crvli3_(const int* sys, const int* options, const double* a, const int* lda, const int* n,
            double* b, const double* time, const int* printFlag, const int* logFlags,
            double* rwork, int* iwork, int* state, const char* const* names, int* ierr);
int crvli2_(const int* sys, const int* options, const double* a, const int* lda, const int* n,
            double* b, const double* time, const int* printFlag, const int* logFlags,
            double* rwork, int* iwork, int* state, int* ierr);
int crvmdp_(void);

/* Outcome of the QR-backed solvers. */
enum { CRV_REGULAR = 0, CRV_MINIMUM_NORM = 1, CRV_REFUSED = 2 };

int crvlqr_(const int* options, double* a, const int* lda, const int* n, double* b,
            const double* tol, int* flags, double* rwork, int* pivots, int* result);
#if VRX_WINDOWS_BUILD
int crvlqr5_(const int* options, const double* a, const int* lda, const int* n, double* b,
             const double* x0, const double* tol, int* iwork, double* rwork, int* flags,
             int* state, int* result, const int* sys, const char* const* names,
             const int* strict);
#else
int crvlqr5_(const int* options, const double* a, const int* lda, const int* n, double* b,
             const double* x0, const double* tol, int* iwork, double* rwork, int* flags,
             int* state, int* result, const int* sys, const char* const* names,
             const int* strict, const double* residualScale);
#endif

/* Solver state of crvli3MI_: A is solved once by crvli3_; later calls in
 * which only the leading c x m block of A changed are answered by a low-rank
 * (Sherman-Morrison-Woodbury) update of that factorisation. */
typedef struct Crvli3MIState {
    const double* time;
    const int* printFlag;
    const int* logFlags;
    double* rwork;        /* N*N + 6N, factors of A0 */
    int* iwork;           /* 2N + 1 */
    int* state;           /* factorisation state word of A0 */
    const char* const* names;
    int* ierr;
    double* a0;           /* c x m: the changing block of A0, column-major, leading dim c */
    double* work;         /* 2N */
    double* mMat;         /* m x m */
    double* mRwork;       /* m*m + 6m */
    int* mIwork;          /* 2m + 1 */
    int c;
    int m;
} Crvli3MIState;

int crvli3MI_(const int* sys, const int* options, const double* a, const int* lda, const int* n,
              double* b, Crvli3MIState* st);

#ifdef __cplusplus
}
#endif

#endif /* CRVF_H */
