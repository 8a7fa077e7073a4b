/* mexx: extrapolation of half-explicit midpoint steps for constrained
 * systems, integration method 10. The system has N1 differential variables
 * x' = f(t, x, lambda), N2 index-2 constraints g(t, x) = 0 with as many
 * multipliers lambda, and N3 invariants h(t, x) = 0 that only a projection
 * after each step enforces (NDIM = (N1, N2, N3); a plain ODE is (n, 0, 0)).
 *
 * rpdae1_ is the driver, rpdae2_ the control (order and step size from the
 * work per unit step, the column sequence with its convergence monitor, the
 * projection check, step events), rpdae3_ the Jacobian blocks with the
 * projection, rpdae4_ one extrapolation column, rpdae5_ one substep, rpdae6_
 * the weighted norm and rpdae7_ the difference-quotient Jacobian. The
 * control's state lives in the instance's MEXX record. */
#ifndef MEXX_H
#define MEXX_H

#include "rpdcommon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* F(CALLINFO, REQ, T, Y, FOUT): REQ(1) != 0 asks for f in FOUT(1..N1) (2
 * after the multipliers changed), REQ(2) for g in FOUT(N1+1..N1+N2), REQ(3)
 * for h in FOUT(N1+N2+1..); 0 done, 1 failed. */
typedef int (*RpdMexxRhs)(int* callinfo, int* req, double* t, double* y, double* fout,
                          double* rpar, int* ipar);
/* JAC(CODE, T, Y, PD, LDPD): the blocks df/dlambda and d(g, h)/dx of PD. */
typedef int (*RpdMexxJacobian)(int* code, double* t, double* y, double* pd, int* ldpd,
                               double* rpar, int* ipar);

int rpdae1_(RpdMexxRhs f, int* ndim, double* t, double* y, double* yprime, double* tout,
            int* info, double* rtol, double* atol, double* rset, int* iset, int* idid,
            double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar,
            RpdMexxJacobian jac);

int rpdae2_(int* n1, int* n2, int* n3, double* t, double* y, double* yprime, double* tout,
            int* info, double* rtol, double* atol, double* rset, int* iset, int* idid,
            int* kcol, double* tab, double* jm, double* b, double* gm, double* sc, double* v6,
            double* v7, double* v8, double* v9, int* ipvt, double* rpar, int* ipar,
            RpdMexxRhs f, RpdMexxJacobian jac);

/* 0 done, 1 projection did not converge, 2 a matrix is singular, 3 a
 * callback failed. */
int rpdae3_(RpdMexxRhs f, int* ntot, int* n1, int* n2, int* n3, int* nv, double* t, double* h,
            double* x, double* v7, double* v8, double* v9, double* yprime, double* gm,
            int* ipvt, double* rtol, double* atol, int* vtol, double* sc, double* v6,
            double* rpar, int* ipar, double* jm, double* b, int* ajac, RpdMexxJacobian jac);
/* Column j of the extrapolation tableau; 0 done (the restart flag may be
 * set), 1 a callback failed. */
int rpdae4_(int* j, RpdMexxRhs f, int* npv, int* n1, int* n2, int* nv, double* t, double* h,
            double* y, double* v7, double* v8, double* v9, double* yprime, double* gm,
            int* ipvt, const int* nj, int* kcol, double* tab, double* rtol, double* atol,
            int* vtol, double* sc, double* err, double* hopt, double* cost, double* work,
            double* v6, double* rpar, int* ipar);
/* One half-explicit substep; 0 converged, 1 the multiplier iteration failed,
 * 2 a callback failed. */
int rpdae5_(RpdMexxRhs f, int* npv, int* n1, int* n2, int* nv, double* ta, double* tb,
            double* ya, double* yb, double* yc, double* yprime, double* fv, double* rpar,
            int* ipar, double* hs, double* gm, int* ipvt, double* contr, double* rtol,
            double* atol, int* vtol, double* sc);
double rpdae6_(int* n, double* v, double* rtol, double* atol, int* vtol, double* sc);
int rpdae7_(RpdMexxRhs f, double* t, double* y, double* v0, double* v1, double* jm, int* ntot,
            int* n1, int* n2, double* rpar, int* ipar);

#ifdef __cplusplus
}
#endif

#endif /* MEXX_H */
