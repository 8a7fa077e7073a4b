/* dassl: backward differentiation formulas for equations in residual form,
 * integration method 8, with and without crossing functions.
 *
 * rpdaa1_ and rpdab1_ are the drivers the kernel calls; the rest are the
 * shared core (weights, norm, interpolation, step, initial derivative), the
 * iteration matrix with its solve, and the root search of the crossing
 * functions, which the other residual-form methods reuse. All state between
 * calls lives in the caller's DUM and IDUM and in the instance's records. */
#ifndef DASSL_H
#define DASSL_H

#include "rpdcommon.h"

#ifdef __cplusplus
extern "C" {
#endif

int rpdaa1_(RpdResidual res, int* neq, double* t, double* y, double* yprime, double* tout,
            int* info, double* rtol, double* atol, double* rset, int* iset, int* idid,
            double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar,
            RpdDaeJacobian jac);
int rpdab1_(RpdResidual res, int* neq, double* t, double* y, double* yprime, double* tout,
            int* info, double* rtol, double* atol, double* rset, int* iset, int* idid,
            double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar,
            RpdDaeJacobian jac, RpdCrossing g, int* ng, int* jcross, int* jroot);

/* WT(i) = RTOL(i)*|Y(i)| + ATOL(i) (element 1 of both for all i when iwt = 0). */
int rpdaz2_(int* neq, int* iwt, double* rtol, double* atol, double* y, double* wt,
            double* rpar, int* ipar);
/* Weighted root-mean-square norm, scaled against overflow. */
double rpdaz6_(int* neq, double* v, double* wt, double* rpar, int* ipar);
/* Solution and derivative at tout from the differences PHI of order kold. */
int rpdaz4_(double* tn, double* tout, double* yout, double* ypout, int* neq, int* kold,
            double* phi, double* psi);
/* One step. */
int rpdaz5_(double* x, double* y, double* yprime, int* neq, int* callinfo, RpdResidual res,
            RpdDaeJacobian jac, double* h, double* hused, double* wt, int* jstart, int* idid,
            double* rpar, int* ipar, double* phi, double* delta, double* e, double* wm,
            int* idum, double* alpha, double* beta, double* gamma, double* psi, double* sigma,
            double* cj, double* cjold, double* hold, double* s, double* hmin, double* uround,
            int* iphase, int* jcalc, int* k, int* kold, int* ns, int* nonneg, int* ntemp);
/* Consistent initial derivative by backward Euler steps. */
int rpdaz3_(double* x, double* y, double* yprime, int* neq, int* callinfo, RpdResidual res,
            RpdDaeJacobian jac, double* h, double* wt, int* idid, double* rpar, int* ipar,
            double* phi, double* delta, double* e, double* wm, int* idum, double* hmin,
            double* uround, int* nonneg, int* ntemp);
/* Iteration matrix PD = dG/dY + CJ*dG/dYPRIME, factored. */
int rpdaz8_(int* neq, double* x, double* y, double* yprime, double* delta, double* cj,
            double* h, int* ier, double* wt, double* e, double* wm, int* idum, int* callinfo,
            RpdResidual res, int* ires, double* uround, RpdDaeJacobian jac, double* rpar,
            int* ipar, int* ntemp);
/* Solves with the factored iteration matrix, in place. */
int rpdaz7_(int* neq, double* delta, double* wm, int* idum);

/* Root search over the last step (job 1 start, 2 continuation, 3 after a step). */
int rpdab2_(int* job, int* callinfo, RpdCrossing g, int* ng, int* neq, double* tn,
            double* tout, double* y, double* yp, double* phi, double* psi, int* kold,
            double* g0, double* g1, double* gx, int* jcross, int* jroot, int* irt,
            double* uround, int* info3, double* dum, int* idum, double* rpar, int* ipar);
/* Illinois secant search in reverse communication on jflag. */
int rpdab3_(int* ng, double* hres, int* jflag, double* x0, double* x1, double* g0, double* g1,
            double* gx, double* x, int* jcross, int* jroot, int* imax, int* last,
            double* illwt, double* x2, double* tolsnap, double* tsnap, int* fail);

#ifdef __cplusplus
}

/* The words of the root search in the driver's IDUM (1-based): the count of
 * crossing-function evaluations, the flag of a return at a root, and the
 * search's own two. rpdab2_ uses those of the DASSL layout (16, 18, 19, 20). */
/* The consistent initial derivative of rpdaz3_; with reciprocalMatrix the
 * iteration matrix and solve are IDASSL's (d_rpdaz8__, d_rpdaz7__) and the
 * order-1 record of the DASSL step is left alone. */
int rpdInitialDerivative(bool reciprocalMatrix, double* x, double* y, double* yprime, int* neq,
                         int* callinfo, RpdResidual res, RpdDaeJacobian jac, double* h,
                         double* wt, int* idid, double* rpar, int* ipar, double* phi,
                         double* delta, double* e, double* wm, int* idum, double* hmin,
                         double* uround, int* nonneg, int* ntemp);

/* The run statistics of the residual-form drivers into ISET and RSET from
 * their IDUM and DUM (all four seen 1-based). */
void rpdDaeStatistics(const int* I, const double* D, bool roots, double h, double tn, int* ISET,
                      double* RSET);

struct RootSearchSlots {
    int nge, irfnd, last, imax;
};
int rpdRootSearch(const RootSearchSlots& slots, int* job, int* callinfo, RpdCrossing g, int* ng,
                  int* neq, double* tn, double* tout, double* y, double* yp, double* phi,
                  double* psi, int* kold, double* g0, double* g1, double* gx, int* jcross,
                  int* jroot, int* irt, double* uround, int* info3, double* dum, int* idum,
                  double* rpar, int* ipar);
#endif

#endif /* DASSL_H */
