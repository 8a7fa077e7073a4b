/* grk4t: integration method 7 (GRK4T), a Rosenbrock-type method of order 4
 * with an embedded order-3 solution, one Jacobian and one LU factorisation
 * per step. */
#ifndef GRK4T_H
#define GRK4T_H

#include "rpdcommon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The ODE Jacobian callback: PD(LDPD, NEQ) = dYDOT/dY. */
typedef int (*RpdOdeJacobian)(int* callinfo, double* t, double* y, double* pd, int* ldpd,
                              double* rpar, int* ipar);

/* The kernel's entry: the common driver list without YPRIME; DUM of at least
 * 2*NEQ^2 + 6*NEQ + 3, IDUM of at least NEQ + 13. */
int rpdor1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
            double* atol, double* rset, int* iset, int* idid, double* dum, int* ldum, int* idum,
            int* lidum, double* rpar, int* ipar, RpdOdeJacobian jac);

/* The core: integrate up to TOUT with the work areas as the driver cuts
 * them; the initialisation entry does nothing. */
int rpdor2_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
            double* atol, double* rset, int* iset, int* idid, double* dum, int* idum,
            double* rpar, int* ipar, RpdOdeJacobian jac);
int rpdor3_(void);

#ifdef __cplusplus
}
#endif

#endif /* GRK4T_H */
