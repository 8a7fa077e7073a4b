/* rpdcommon: what every integration method of the simulator kernel shares.
 *
 * The driver argument conventions (arguments by address, 1-based element
 * numbers of INFO, RSET, ISET, DUM and IDUM as interface with the kernel), the
 * callback forms, the read-only constant table rpcbma_, the hooks through which
 * the integrators call up into the kernel, the one error exit of a driver and
 * the previous-output record of the instance. Process-wide state owned here:
 * the hook table the kernel installs (no integration state). */
#ifndef RPDCOMMON_H
#define RPDCOMMON_H

#include "kxaux.h"
#include "kxerr.h" /* rpderr_ (callers pass at least three reals and two ints), rperrn_, rperot_ */
#include "rpdrecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- callbacks handed in by the kernel ------------------------------------ */

/* Every callback takes CALLINFO (int[3]) first and RPAR, IPAR last and returns
 * 0 when done, 1 when the model evaluation failed. */
typedef int (*RpdRhs)(int* callinfo, double* t, double* y, double* ydot, double* rpar,
                      int* ipar);
typedef int (*RpdResidual)(int* callinfo, double* t, double* y, double* yprime, double* delta,
                           int* ires, double* rpar, int* ipar);
typedef int (*RpdDaeJacobian)(int* callinfo, double* t, double* y, double* yprime, double* pd,
                              int* ldpd, double* cj, double* rpar, int* ipar);
typedef int (*RpdCrossing)(int* callinfo, double* t, double* y, double* gout, double* rpar,
                           int* ipar);

/* ---- calls up into the kernel -------------------------------------------- */

/* The kernel installs these once; a missing entry is treated as "nothing to
 * do" (step-event check: no event; data initialisation: none; output history:
 * none), except the crossing functions of the fixed-step driver, whose absence
 * fails the call when crossing functions have to be evaluated. */
typedef struct IntegratorKernelHooks {
    int (*checkStepEvent)(int* callinfo);
    void (*initializeData2)(double t);
    void (*initializeData3)(double t);
    RpdCrossing crossing; /* aadsfh_ */
    /* The instance's output history: the number of outputs, the buffer of
     * previous outputs and its time, and the current model outputs. */
    int (*outputHistory)(double** previous, double** previousTime, const double** current);
} IntegratorKernelHooks;

void rpdInstallKernelHooks(const IntegratorKernelHooks* hooks);
const IntegratorKernelHooks* rpdKernelHooks(void);

/* The integrators' records of the current simulator instance. */
IntegratorRecords* rpdRecords(void);

/* ---- constants ---------------------------------------------------------- */

/* {2.0, unit roundoff, a huge number, 0.0}. Every integrator takes its unit
 * roundoff from element 2 so that all methods agree on it; it is deliberately
 * larger than the machine epsilon. */
extern const double rpcbma_[4];

/* libf2c: |a| with the sign of b (positive for a zero b); a to the power b. */
double d_sign(double* a, double* b);
double pow_dd(double* a, double* b);

/* Sets the previous-output time to t and copies the current outputs into the
 * previous-output buffer, for an instance created quiet that has outputs. */
void storePrevOutputFMI(double t);

#ifdef __cplusplus
}

#include <cmath>

/* ---- helpers shared by the drivers (C++ only) ---------------------------- */

/* Reports message n with its values, then ends the call as an input error:
 * rperrn_(name), INFO(1) = -1, function value 1. */
int rpdInputError(const char* name, int* info, int n, double r1 = 0.0, double r2 = 0.0,
                  int i1 = 0, int i2 = 0);
/* A callback failed inside routine name: rperrn_(name), function value 1. */
int rpdCallbackFailed(const char* name);

/* Element k (counted from 1) of the registered integer run-setting block, or
 * fallback when none is registered. */
int rpdBasicI(int k, int fallback = 0);
void rpdSetBasicI(int k, int value);

/* Element of the integer run-setting block that is 1 while a Jacobian's
 * difference quotients evaluate the model. */
constexpr int kRpdEvaluationPurpose = 4;
/* The evaluations that follow are a Jacobian's, until the end, which passes
 * value through so that a return can end them in passing. */
inline void rpdBeginJacobianEvaluation() { rpdSetBasicI(kRpdEvaluationPurpose, 1); }
inline int rpdEndJacobianEvaluation(int value)
{
    rpdSetBasicI(kRpdEvaluationPurpose, 0);
    return value;
}

/* Bits of element 2 of the integer run-setting block. */
constexpr int kRpdBifurcationWarnings = 0x2;
constexpr int kRpdErrorCounts = 0x8000;

/* The instance's method number and quiet flag. */
int rpdMethod(void);
int rpdQuiet(void);

/* pow_dd and d_sign on values. */
inline double rpdPow(double a, double b) { return pow_dd(&a, &b); }
inline double rpdSign(double a, double b) { return d_sign(&a, &b); }

/* storePrevOutputFMI when the instance asks for it. */
void rpdStorePrevOutput(double t);

/* The larger of m and a, where a NaN wins for good: a norm taken over a
 * vector with a NaN in it is NaN, so that the step it measures fails instead
 * of passing with the NaN ignored (std::max and fmax drop it). */
inline double rpdMaxKeepingNaN(double m, double a) { return a > m || std::isnan(a) ? a : m; }

/* Whether all n values are finite. */
inline bool rpdFinite(const double* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

#endif

#endif /* RPDCOMMON_H */
