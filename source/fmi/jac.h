/* jac: the right-hand side and the difference Jacobian that CVODE asks of a
 * co-simulation instance.
 *
 * jac_f evaluates the state derivatives at any time and state vector, working
 * in place on CVODE's vectors. jac_Jacobian builds the dense Jacobian by
 * forward differences with CVODE's increment rule, perturbing whole column
 * groups at once when the model supplies them and falling back to columns
 * one by one, with retries, otherwise. Process-wide state: the group count
 * nGroups of this unit (a model constant). */
#ifndef JAC_H
#define JAC_H

#include <nvector/nvector_serial.h>
#include <sundials/sundials_matrix.h>

#include "fmiCommonFunctions_int.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Generated column groups of the model:
 * QJacobianCG_: group count G, then per group its size and its 1-based columns;
 * QJacobianGC_: G blocks of nx entries, entry g*nx+k the 1-based column of
 * group g on which row k depends, or <= 0 for none.
 * A unit that carries none gets the runtime's empty tables. */
extern const int QJacobianCG_[];
extern const int QJacobianGC_[];

void jac_setup(int groups);
/* One evaluation at CVODE's point (t, y): the instance's time, states and
 * inputs are moved there for the call and put back afterwards, and the cache
 * is left stale. The derivatives, or with indicators the event indicators,
 * go to the n values of out; the result is the getter's. */
fmi2Status jac_evaluate_at(ModelInstance* instance, double t, N_Vector y, int indicators,
                           fmi2Real out[], size_t n);
int jac_f(double t, N_Vector y, N_Vector ydot, void* user_data);
int jac_Jacobian(double t, N_Vector y, N_Vector fy, SUNMatrix J, void* user_data, N_Vector tmp1,
                 N_Vector tmp2, N_Vector tmp3);
int compute_Jconf(N_Vector y, N_Vector fy, double* srur, double* minInc,
                  ModelInstance* instance);
int compute_Jdata(N_Vector y, N_Vector fy, SUNMatrix J, N_Vector ewt, double t, double srur,
                  double minInc, N_Vector increments, ModelInstance* instance);
int jac_JacobianSparse(double t, N_Vector y, N_Vector fy, SUNMatrix J, void* user_data,
                       N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);

/* Increment of one column: the value to store and the increment it makes. */
double jac_increment(double yj, double wj, double srur, double minInc);

#ifdef __cplusplus
}
#endif

#endif /* JAC_H */
