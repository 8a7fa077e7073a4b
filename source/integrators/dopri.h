/* dopri: integration methods 5 (DOPRI5) and 6 (DOPRI8), the embedded explicit
 * Runge-Kutta pairs of orders 5(4) and 8(7). Both share one driver and one
 * step-size controller; they differ in their stage routine and in the
 * constants of the method table in dopri_core.cpp. */
#ifndef DOPRI_H
#define DOPRI_H

#include "rpdcommon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kernel's entries: the common driver list without YPRIME and JAC. Work
 * arrays: DUM of 6*NEQ + 4 (DOPRI5) or 8*NEQ + 4 (DOPRI8), IDUM of 6. */
int rpdol1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
            double* atol, double* rset, int* iset, int* idid, double* dum, int* ldum, int* idum,
            int* lidum, double* rpar, int* ipar);
int rpdom1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
            double* atol, double* rset, int* iset, int* idid, double* dum, int* ldum, int* idum,
            int* lidum, double* rpar, int* ipar);

/* The controllers: task code in and out, work-array slices as the drivers cut
 * them (YP, then H and HLAST, then the stage vectors one after the other, the
 * two saved tolerances, IDUM(1..5)). */
int rpdol2_(RpdRhs f, int* neq, double* y, double* t, double* tout, int* info, double* rtol,
            double* atol, int* task, int* idid, int* iset, double* yp, double* h,
            double* stages, double* saved, int* idum, double* rpar, int* ipar);
int rpdom2_(RpdRhs f, int* neq, double* y, double* t, double* tout, int* info, double* rtol,
            double* atol, int* task, int* idid, int* iset, double* yp, double* h,
            double* stages, double* saved, int* idum, double* rpar, int* ipar);

/* One attempted step from (T, Y) with YP = F(T, Y) and step H. The stage
 * vectors lie one after the other, NEQ each. DOPRI5 (five vectors) leaves
 * the fifth-order solution in vector 5, the error (without the factor H) in
 * vector 4 and F at the new point in vector 2: six evaluations. DOPRI8 (seven
 * vectors) leaves the eighth-order solution in vector 4, the seventh-order
 * one in vector 5 and the error (without H) in vector 7: twelve evaluations.
 * Return 1 as soon as F fails. */
int rpdol3_(int* callinfo, RpdRhs f, int* neq, double* y, double* t, double* h, double* yp,
            double* stages, double* rpar, int* ipar);
int rpdom3_(int* callinfo, RpdRhs f, int* neq, double* y, double* t, double* h, double* yp,
            double* stages, double* rpar, int* ipar);
/* Reset entries, called once per instance on its first start; no state. */
int rpdol4_(void);
int rpdom4_(void);

/* A Butcher tableau of an explicit pair, stage-major; b propagates, bhat is
 * the embedded solution. */
typedef struct RungeKuttaPair {
    int stages;
    const double* c;    /* [stages] */
    const double* a;    /* [stages * stages], a[i * stages + j] */
    const double* b;    /* [stages] */
    const double* bhat; /* [stages] */
} RungeKuttaPair;

extern const RungeKuttaPair rpdDormandPrince54;
extern const RungeKuttaPair rpdDormandPrince87;

#ifdef __cplusplus
}
#endif

#endif /* DOPRI_H */
