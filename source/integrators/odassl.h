/* odassl: backward differentiation formulas for overdetermined residual
 * systems, integration method 9. NY unknowns, NEQ >= NY equations: the first
 * NY form the square block, the rest are constraints that every corrector
 * iteration satisfies in their linearised form while the square rows absorb a
 * multiplier term. Error control runs over the NY unknowns only.
 *
 * rpdac1_ (without) and rpdad1_ (with crossing functions) are the drivers;
 * rpdac2_/rpdad2_ the step (one implementation), rpdac3_ the corrector with
 * the constrained solve and rpdac4_ the iteration matrix. Weights, norm,
 * interpolation and root search are those of the DASSL family. */
#ifndef ODASSL_H
#define ODASSL_H

#include "rpdcommon.h"

#ifdef __cplusplus
extern "C" {
#endif

int rpdac1_(RpdResidual res, int* neq, int* ny, double* t, double* y, double* yprime,
            double* tout, int* info, double* rtol, double* atol, double* rset, int* iset,
            int* idid, double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar,
            RpdDaeJacobian jac);
int rpdad1_(RpdResidual res, int* neq, int* ny, double* t, double* y, double* yprime,
            double* tout, int* info, double* rtol, double* atol, double* rset, int* iset,
            int* idid, double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar,
            RpdDaeJacobian jac, RpdCrossing g, int* ng, int* jcross, int* jroot);

/* One accepted step (or a failure code in IDID). rpdac2_ reaches the counters
 * of IWM through the element table of the instance and takes the row-scaling
 * flag from there; rpdad2_ takes it as its last argument. */
int rpdac2_(double* tn, double* y, double* yprime, int* neq, int* ny, int* callinfo,
            RpdResidual res, RpdDaeJacobian jac, double* h, double* wt, int* jstart, int* idid,
            double* rpar, int* ipar, double* phi, double* delta, double* e, double* wm,
            int* iwm, double* alpha, double* beta, double* gamma, double* psi, double* sigma,
            double* cj, double* cjold, double* hold, double* s, double* hmin, double* uround,
            int* iphase, int* jcalc, int* k, int* kold, int* ns);
int rpdad2_(double* tn, double* y, double* yprime, int* neq, int* ny, int* callinfo,
            RpdResidual res, RpdDaeJacobian jac, double* h, double* wt, int* jstart, int* idid,
            double* rpar, int* ipar, double* phi, double* delta, double* e, double* wm,
            int* iwm, double* alpha, double* beta, double* gamma, double* psi, double* sigma,
            double* cj, double* cjold, double* hold, double* s, double* hmin, double* uround,
            int* iphase, int* jcalc, int* k, int* kold, int* ns, void* unused, int* rowScaling);

/* Simplified Newton iteration with the constraint-preserving solve. IER: 0
 * converged, 1 no convergence with a fresh matrix, 2 singular matrix, 3
 * singular for the third time in a row. */
int rpdac3_(int* neq, int* ny, int* nc, int* ldc, double* tn, double* y, double* yprime,
            double* rpar, int* ipar, int* jcalc, double* h, double* cj, double* cjold,
            double* uround, int* nre, int* nje, int* maxit, int* callinfo, RpdResidual res,
            double* wt, int* mtype, int* irowsc, int* ir1, int* ir2, double* e, double* delta,
            double* wm, int* ipvt, int* ier, int* ires, RpdDaeJacobian jac);
/* Difference-quotient matrix dr/dy + CJ*dr/dy', row equilibration, LU of the
 * square block and of the Schur complement of the constraint rows. */
int rpdac4_(int* neq, int* ny, int* nc, int* ldc, double* tn, double* y, double* yprime,
            double* rpar, int* ipar, int* callinfo, RpdResidual res, double* delta,
            double* uround, double* cj, double* h, double* wt, double* wv, double* a11,
            double* a21, double* xt, double* sc, double* rn, int* mtype, int* irowsc, int* ir1,
            int* ir2, int* ipvt1, int* ipvt2, int* ires, int* ier);

#ifdef __cplusplus
}
#endif

#endif /* ODASSL_H */
