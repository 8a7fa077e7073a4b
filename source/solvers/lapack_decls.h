/* Fortran-ABI declarations of the reference LAPACK and BLAS routines that the
 * runtime's linear solvers, LINPACK kernels and state selection call.
 * Scalars go by address; every CHARACTER argument carries a hidden length,
 * passed by value as size_t after all other arguments (gfortran convention).
 * The deprecated QR helpers dgeqpf, dtzrqf and dlatzm are still exported by
 * the distribution's reference LAPACK. */
#ifndef LAPACK_DECLS_H
#define LAPACK_DECLS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* BLAS level 1 */
int idamax_(const int* n, const double* x, const int* incx);
double dasum_(const int* n, const double* x, const int* incx);
/* Scaling by the pivot's reciprocal turns the entries below it into elimination multipliers. The
   weighted factorisations do this only after finding the pivot non-zero, since the reciprocal is
   taken first. */
void dscal_(const int* n, const double* a, double* x, const int* incx);
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y,
            const int* incy);
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
/* An increment equal to the leading dimension walks along a row of a column-major matrix: with lda
   3, row 2 lies at offsets 1, 4 and 7. Pivoting swaps rows this way and columns with increment 1. */
void dswap_(const int* n, double* x, const int* incx, double* y, const int* incy);

/* BLAS level 2 and 3 */
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* x, const int* incx, const double* beta, double* y,
            const int* incy, size_t trans_len);
void dger_(const int* m, const int* n, const double* alpha, const double* x, const int* incx,
           const double* y, const int* incy, double* a, const int* lda);
/* The four hidden lengths follow ldb in the order of their CHARACTER arguments. The solution
   overwrites b, so dgetrfDummy_ must call this before dgemm_ uses that block row. */
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b,
            const int* ldb, size_t side_len, size_t uplo_len, size_t transa_len, size_t diag_len);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, size_t transa_len, size_t transb_len);

/* LAPACK */
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
/* Expects the factors and 1-based pivots left by dgetrf_, and overwrites b with the solution. */
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, size_t trans_len);
/* anorm is the norm of the matrix before factorisation, so it has to be taken before dgetrf_
   overwrites a. */
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm,
             double* rcond, double* work, int* iwork, int* info, size_t norm_len);
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda,
               double* work, size_t norm_len);
void dgeequ_(const int* m, const int* n, const double* a, const int* lda, double* r, double* c,
             double* rowcnd, double* colcnd, double* amax, int* info);
/* equed reports which scalings were applied; a solve must scale its right-hand side and solution
   to match. */
void dlaqge_(const int* m, const int* n, double* a, const int* lda, const double* r,
             const double* c, const double* rowcnd, const double* colcnd, const double* amax,
             char* equed, size_t equed_len);
/* jpvt is also input: a non-zero entry moves that column to the front, so clear it to leave all
   columns free. */
void dgeqpf_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau,
             double* work, int* info);
void dorm2r_(const char* side, const char* trans, const int* m, const int* n, const int* k,
             const double* a, const int* lda, const double* tau, double* c, const int* ldc,
             double* work, int* info, size_t side_len, size_t trans_len);
void dlaic1_(const int* job, const int* j, const double* x, const double* sest, const double* w,
             const double* gamma, double* sestpr, double* s, double* c);
void dtzrqf_(const int* m, const int* n, double* a, const int* lda, double* tau, int* info);
void dlatzm_(const char* side, const int* m, const int* n, const double* v, const int* incv,
             const double* tau, double* c1, double* c2, const int* ldc, double* work,
             size_t side_len);
/* Pivots count from the first row of a, hence dgetrfDummy_ adds j-1 to the panel's own: with j =
   33, local pivot 2 becomes 34. */
void dlaswp_(const int* n, double* a, const int* lda, const int* k1, const int* k2,
             const int* ipiv, const int* incx);
/* With ispec 1 the result is a block size; at 1 or below, or at least min(M, N), dgetrfDummy_
   takes the unblocked path. */
int ilaenv_(const int* ispec, const char* name, const char* opts, const int* n1, const int* n2,
            const int* n3, const int* n4, size_t name_len, size_t opts_len);
/* info is the positive position of the bad argument, whereas a routine's own INFO returns it
   negated. */
void xerbla_(const char* srname, const int* info, size_t srname_len);

#ifdef __cplusplus
}
#endif

#endif
