/* crvf: the runtime's dense linear algebra. Small LINPACK routines and BLAS
 * kernels tuned for unit stride, and the solvers of dense square linear
 * systems: LU with a condition estimate, falling back to a rank-revealing QR
 * whose minimum-norm solution lies nearest a start value, with a residual
 * check and factorisation reuse through a caller-held state word. And the
 * nonlinear solver (crvf_nonlinear*.cpp): Powell's hybrid method by reverse
 * communication, its kernels, its entries, drivers and reports.
 * Nothing here keeps state between calls: every factorisation, pivot list and
 * estimator state lives in the caller's arrays (crvnon_'s integer work array
 * is the one exception). All arguments go by address
 * (Fortran convention), except the element count of dnrm2_Fast1. */
#ifndef CRVF_H
#define CRVF_H

#include <stdint.h>

#include "matrixop.h"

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

/* ---- nonlinear systems ---------------------------------------------------- */

/* Powell's hybrid method by reverse communication. Scalars by value, arrays
 * and outputs by address; realState is the head (20 entries) of the real work
 * array, intState the 20-entry integer work array. On return *iflag holds the
 * next request (0 when finished, *info then tells the outcome). */
void crvnl1_Fast(int* iflag, int mode, int n, double* x, double* fvec, double* fjac, double xtol,
                 double xtol2, double factor, int ldfjac, int maxfev, int ml, int mu,
                 const double* nominal, double* diag, double* rscale, int* info, int* nfev,
                 int* njev, double* r, int lr, double* qtf, double* wa1, double* wa2, double* wa3,
                 double* wa4, int firstJacobian, double* realState, int* intState,
                 const char* const* names, int* pivot, int logFlags, int gaussNewton);

/* Kernels of the nonlinear solver (1-based index conventions, R packed by rows). */
void crvnl2_Fast(int m, int n, double* a, int lda, const double* v, const double* w);
void crvnl3_Fast(int m, int n, double* s, int ls, const double* u, double* v, double* w,
                 int* sing, const int* ipvt);
void crvnl4_Fast(double delta, int n, const double* r, int lr, const double* diag,
                 const double* qtb, double* x, double* wa1, double* wa2, const int* ipvt,
                 int gaussNewton);
/* *state: 0 start, then 1 after a good and 2 after a failed evaluation; on
 * return 1 evaluate the residual at x, 0 Jacobian complete, 2 impossible.
 * rs: saved x(j), step, relative step; is: column, sub-step. */
void crvnl5_Fast(int* state, int n, int m, double* x, double* fvec, double* fjac, int ldfjac,
                 int ml, int mu, const double* nominal, double* wa1, double* wa2, double* rs,
                 int* is, int slow, int log, const char* const* names, int check);
void crvnl6_Fast(int m, int n, double* q, int ldq, double* wa);
void crvnl7_Fast(int m, int n, double* a, int lda, int pivot, int* ipvt, int lipvt, double* rdiag,
                 double* acnorm, double* wa, const char* const* names, const double* x,
                 int logFlags);

/* Entries: real work of at least (n+15)n/2 + 20, integer work of 20 (plus n
 * for a pivot array). Jacobian mode 1 supplied, 2 by differences, 3 by
 * differences but the first supplied. */
#if VRX_WINDOWS_BUILD
void crvnl_WithNominal2(int* iflag, int mode, int n, double* x, double* fvec, double* fjac,
                        double tol, double tol2, int* info, double* work, int lwork, int* iwork,
                        const double* nominal, const char* const* names, int* pivot, int logFlags,
                        int gaussNewton);
#else
void crvnl_WithNominal2(int* iflag, int mode, int n, double* x, double* fvec, double* fjac,
                        double tol, double tol2, int* info, double* work, int lwork, int* iwork,
                        const double* nominal, const char* const* names, int* pivot, int logFlags,
                        int gaussNewton, int tight);
#endif
void crvnl_WithNominal(int* iflag, int mode, int n, double* x, double* fvec, double* fjac,
                       double tol, double tol2, int* info, double* work, int lwork, int* iwork,
                       const double* nominal);
int crvnl_(int* iflag, const int* mode, const int* n, double* x, double* fvec, double* fjac,
           const double* tol, const double* tol2, int* info, double* work, const int* lwork,
           int* iwork);

/* Drivers that generated code loops around. QNLfunc and QNLjac are the
 * model's per-system counters (system numbers 1 ... QNLmax). */
void crvnon_(int* iflag, const int* mode, const int* n, double* x, double* fvec, double* fjac,
             const double* tol, int* info, double* work, const int* lwork, const int* logFlags,
             const int* sys, const double* time, int* QNLfunc, int* QNLjac, const int* QNLmax,
             int* errorFlag);
void crvnon2_(int* iflag, const int* mode, const int* n, double* x, double* fvec, double* fjac,
              const double* tol, int* info, double* work, const int* lwork, int* iwork,
              const int* logFlags, const int* sys, const double* time, int* QNLfunc, int* QNLjac,
              const int* QNLmax, int* errorFlag);
void crvnon3_(int* iflag, const int* mode, const int* n, double* x, double* fvec, double* fjac,
              const double* tol, const double* tol2, int* info, double* work, const int* lwork,
              int* iwork, const int* logFlags, const int* sys, const double* time, int* QNLfunc,
              int* QNLjac, const int* QNLmax, int* errorFlag);
void crvnon4_(int* iflag, const int* mode, const int* n, double* x, double* fvec, double* fjac,
              const double* tol, const double* tol2, int* info, double* work, const int* lwork,
              int* iwork, const int* logFlags, const int* sys, const double* time, int* QNLfunc,
              int* QNLjac, const int* QNLmax, const char* const* names, int* errorFlag);
/* The newest drivers: integer work of 20 + n (the pivot array follows). */
void crvnon5_(int* iflag, int mode, int n, double* x, double* fvec, double* fjac, double tol,
              double tol2, int* info, double* work, int lwork, int* iwork, int logFlags, int sys,
              double time, int* QNLfunc, int* QNLjac, int QNLmax, const char* const* names,
              const double* nominal, int* errorFlag);
void crvnon6_(int* iflag, int mode, int n, double* x, double* fvec, double* fjac, double tol,
              double tol2, int* info, double* work, int lwork, int* iwork, int logFlags,
              int gaussNewton, int sys, double time, int* QNLfunc, int* QNLjac, int QNLmax,
              const char* const* names, const double* nominal, int* errorFlag);
/* phase 0 initialisation, otherwise simulation (wording of the failure
 * report); firstError, when given, shortens every report after the first.
 * The Windows build ignores phase, firstError and tight. */
void crvnon7_(int* iflag, int mode, int n, double* x, double* fvec, double* fjac, double tol,
              double tol2, int* info, double* work, int lwork, int* iwork, int logFlags,
              int gaussNewton, int sys, double time, int* QNLfunc, int* QNLjac, int QNLmax,
              const char* const* names, const double* nominal, int* errorFlag, const char* tag,
              int phase, int* firstError, int tight);
/* The driver of the torn systems of generated code: crvnon7_ without phase,
 * first-error flag and tight-tolerance switch. */
void crvnon8_(int* iflag, int mode, int n, double* x, double* fvec, double* fjac, double tol,
              double tol2, int* info, double* work, int lwork, int* iwork, int logFlags,
              int gaussNewton, int sys, double time, int* QNLfunc, int* QNLjac, int QNLmax,
              const char* const* names, const double* nominal, int* errorFlag, const char* tag);

/* Reports. */
void crvnlinf1_(const int* sys, const int* n, const double* x, const double* fvec, int* QNLfunc,
                int* QNLjac, const int* QNLmax, const char* const* names);
#if VRX_WINDOWS_BUILD
void crvnlinf2_(int n, const double* values, const char* const* names);
/* diagonal: n values whose range stands for the Jacobian's, or null. */
void crvnlerr_(const double* time, const int* sys, const int* info, const int* n, const int* mode,
               const double* tol, const double* x, const double* fvec, int* QNLfunc, int* QNLjac,
               const int* QNLmax, const char* const* names, const double* diagonal,
               const char* tag);
#else
void crvnlinf2_(int n, const double* values, const char* const* names, int indent);
/* r: the packed factor of the last Jacobian, or null. */
void crvnlerr_(const double* time, const int* sys, const int* info, const int* n, const int* mode,
               const double* tol, const double* x, const double* fvec, int* QNLfunc, int* QNLjac,
               const int* QNLmax, const char* const* names, const double* r, const char* tag,
               int phase, int logFlags, int* firstError);
#endif

/* The array library's matrix inverse, row by row over crvli2_; a singular
 * matrix raises "Inverse failed" (a 1x1 zero gives 0). */
RealArray RealInverse(RealArray A);

#ifdef __cplusplus
}
#endif

#endif /* CRVF_H */
