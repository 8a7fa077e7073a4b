/* deabm: integration method 1 (DEABM), the variable-order Adams-Bashforth-
 * Moulton method in modified divided differences, orders 1 to 12. */
#ifndef DEABM_H
#define DEABM_H

#include "rpdcommon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kernel's entry: the common driver list without YPRIME and JAC; DUM of
 * at least 21*NEQ + 130, IDUM of at least 50. */
int rpdoa1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
            double* atol, double* rset, int* iset, int* idid, double* dum, int* ldum, int* idum,
            int* lidum, double* rpar, int* ipar);

/* Solution YO and derivative YPO at TOUT inside the last step (TPREV, TCUR],
 * consistent with the corrector of that step. */
int rpdoa3_(double* tcur, double* ycur, double* tout, double* yo, double* ypo, int* neq,
            int* klast, double* phi, int* niv, int* ivl, int* nth, double* theta,
            double* alpha, double* g, double* mu, double* tprev, double* yaux);

/* Starting step size from A towards B for a method of order ORD; QS, QP, QW,
 * QF are scratch vectors. */
int rpdoa5_(int* callinfo, RpdRhs f, int* neq, double* a, double* b, double* y, double* ypa,
            double* tolv, int* ord, int* neval, double* prec, double* cap, double* qs,
            double* qp, double* qw, double* qf, double* rpar, int* ipar, double* h);

/* The largest |V(i)|, 0 for N <= 0. */
double rpdoa6_(double* v, int* n);

#ifdef __cplusplus
}
#endif

#endif /* DEABM_H */
