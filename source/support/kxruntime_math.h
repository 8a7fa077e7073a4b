/* Guarded mathematics and event functions of generated code.
 *
 * The guarded functions take, next to each operand, the model text that
 * produced it; a domain violation becomes a model error naming that text and
 * never returns (it jumps back to the block entry). The unguarded forms are
 * the runtime's versions of Modelica built-ins, the inverses that symbolic
 * manipulation inserts, and the helpers of sampling, time events, rounding
 * relations, crossing functions and smooth transitions. No state of its own
 * (RandomNormal shares the C library generator's process-wide state).
 */
#ifndef KXRUNTIME_MATH_H
#define KXRUNTIME_MATH_H

#if defined(__GNUC__)
#define VRX_MATH_NORETURN __attribute__((noreturn))
#else
#define VRX_MATH_NORETURN
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VRXInstanceData VRXInstanceData;

/* The rounding function of a rounding relation (floor, ceil, ...). */
typedef double (*VrxRoundingFunction)(double);

/* ---- guarded functions ---------------------------------------------------- */

double divGuarded(double numerator, const char* numeratorText, double denominator,
                  const char* denominatorText);
double divinvGuarded(double value, const char* text);
double diverr(const char* numeratorText, double numerator, const char* denominatorText,
              double denominator) VRX_MATH_NORETURN;
double divinverr(const char* text, double value) VRX_MATH_NORETURN;
double logGuarded(double value, const char* text);
double log10Guarded(double value, const char* text);
double sqrtGuarded(double value, const char* text);
double GuardedError(const char* text, double value, const char* functionName) VRX_MATH_NORETURN;
double powGuarded(double base, const char* baseText, double exponent, const char* exponentText);
double powGuarded2(double base, const char* baseText, int exponent, const char* exponentText);
double powUnguarded(double base, int exponent);
double powerr(const char* baseText, double base, const char* exponentText,
              double exponent) VRX_MATH_NORETURN;

/* ---- functions without a guard -------------------------------------------- */

/* Real to Integer: the one conversion of a Real to a 32-bit Integer for
 * generated code, the model units and the runtime. A Real whose rounded value
 * is no Integer (NaN, infinite, beyond 32 bits) has no conversion: it is a
 * model error that names the value ("integer(3e+09) is outside the range of
 * Integer"), raised like every guarded function's, never a made-up Integer
 * that a caller would have to recognise. */
int real2integer(double x);   /* floor(x): Modelica's integer() */
int vrxIntegerPart(double x); /* x truncated towards zero: an Integer assignment, and
                                 the integer part of a medium code, a setting or a
                                 table handle kept in a Real */
/* Whether vrxIntegerPart(x) has a result; for code outside a model
 * evaluation, where no model error can be raised. */
int vrxHasIntegerPart(double x);
double sqr(double x);
double sqrt__(double x);
double sqrtder(double x);
double Corvane_exp(double x);
double tanh__(double x);
double RealBmin(double a, double b);
double RealBmax(double a, double b);
double round0(double x);
double divideCorvane(double a, double b);
double remainderCorvane(double a, double b);
double modulusCorvane(double a, double b);
double invmodCorvane(double a, double b);
double semiLinear(double x, double kPlus, double kMinus);
double RandomNormal(void);
double log_variable(const char* name, double argument, double value);

/* ---- inverse functions ---------------------------------------------------- */

double abs_inverse(double y, double hint, const char* text);
double powIntExp_inverse(double y, int exponent, double hint, const char* text);
double sin_inverse(double x, double hint, const char* text);
double cos_inverse(double x, double hint, const char* text);
double tan_inverse(double x, double hint, const char* text);

/* ---- event functions ------------------------------------------------------ */

double findCounter(double time, double start, double interval);
double getMemory(const double* memory, int size1, int size2);
int putMemoryCond(int condition, double* memory, int size1, int size2, double value);

double CheckContinuousIfCode(int active, const char* text, double* stored, double newValue,
                             double a, double b);
double ScaledCross(double a, double b, double c, double* scale);

double spliceFunction2(double x, double deltax);
double spliceFunction2der(double x, double deltax, double xder, double deltaxder);
double spliceFunctionF_der(double pos, double neg, double x, double deltax, double posder,
                           double negder, double xder, double deltaxder);

#ifdef __cplusplus
}
#endif

#endif /* KXRUNTIME_MATH_H */
