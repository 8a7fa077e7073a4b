/* idassl: the residual-form BDF method of inline-integrated models,
 * integration method 15. The model's own code solves the discretised
 * equations: the step hands it the prediction, the reciprocal iteration
 * coefficient CJ (a step-size-like value), the weights and the history through
 * the inline residual RESI, the exchange vector VINL and the instance's
 * InlineStepData, and takes back the corrected values. Components 1..NDIFF
 * are differential, the rest algebraic.
 *
 * d_rpdaa1__ is the driver (the DASSL driver's IDASSL variant); the weights,
 * norm, interpolation and initial derivative are DASSL's; d_rpdaz5__ is the
 * step, d_rpdaz8__/d_rpdaz7__ the iteration matrix of the step's own Newton
 * corrector; rpdazi_ is the reverse-communication Newton solver that model
 * code can solve its corrector with. */
#ifndef IDASSL_H
#define IDASSL_H

#include "rpdcommon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The inline residual: corrects Y (and optionally VINL's corrections) at T
 * and reports the outcome in InlineStepData.ICONV; IRES < 0 on failure. */
typedef int (*RpdInlineResidual)(int* callinfo, double* t, double* y, double* yprime,
                                 double* vinl, int* lvinl, int* ires, double* rpar, int* ipar);

int d_rpdaa1__(RpdResidual res, RpdInlineResidual resi, int* neq, double* t, double* y,
               double* yprime, double* tout, int* info, double* rtol, double* atol,
               double* rset, int* iset, int* idid, double* dum, int* ldum, int* idum,
               int* lidum, double* rpar, int* ipar, RpdDaeJacobian jac);

int d_rpdaz2__(int* neq, int* iwt, double* rtol, double* atol, double* y, double* wt,
               double* rpar, int* ipar);
double d_rpdaz6__(int* neq, double* v, double* wt, double* rpar, int* ipar);
int d_rpdaz4__(double* tn, double* tout, double* yout, double* ypout, int* neq, int* kold,
               double* phi, double* psi);
int d_rpdaz3__(double* x, double* y, double* yprime, int* neq, int* callinfo, RpdResidual res,
               RpdDaeJacobian jac, double* h, double* wt, int* idid, double* rpar, int* ipar,
               double* phi, double* delta, double* e, double* wm, int* idum, double* hmin,
               double* uround, int* nonneg, int* ntemp);
int d_rpdaz5__(double* tn, double* y, double* yprime, int* neq, int* ndiff, int* inlineFlag,
               double* vinl, int* lvinl, int* callinfo, RpdResidual res, RpdInlineResidual resi,
               RpdDaeJacobian jac, double* h, double* hu, double* wt, int* jstart, int* idid,
               double* rpar, int* ipar, double* phi, double* delta, double* e, double* wm,
               int* idum, double* alpha, double* beta, double* gamma, double* psi,
               double* sigma, double* cj, double* cjold, double* hold, double* s, double* hmin,
               double* uround, int* iphase, int* jcalc, int* k, int* kold, int* ns,
               int* nonneg, int* ntemp);
/* Iteration matrix with the reciprocal CJ: differential columns by 1/DEL,
 * algebraic ones by 1/(CJ*DEL); factored. */
int d_rpdaz8__(int* neq, int* ndiff, double* tn, double* y, double* yprime, double* delta,
               double* cj, double* h, int* ier, double* wt, double* e, double* wm, int* idum,
               int* callinfo, RpdResidual res, int* ires, double* uround, RpdDaeJacobian jac,
               double* rpar, int* ipar, int* ntemp);
int d_rpdaz7__(int* neq, double* delta, double* wm, int* idum);

/* Reverse-communication Newton solver for the inline corrector. IDO < 0
 * starts; on return 1, 3 or 4 the caller evaluates the residual at X into
 * DELTA and calls again; 0 ends. ISTAT: outcome, residual and matrix counts. */
int rpdazi_(int* ido, void* unused, int* n, int* iv, double* x, double* delta, double* pd,
            int* ipvt, double* vinl, int* istat);

#ifdef __cplusplus
}
#endif

#endif /* IDASSL_H */
