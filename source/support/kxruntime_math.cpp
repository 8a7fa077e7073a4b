// Guarded mathematics and event functions of generated code.
//
// Errors leave through CorvsimError / AssertModelicaF, which jump back to the
// block entry; every frame here therefore holds only plain arrays and constant
// texts. Messages are formatted under the "C" locale so that numbers always
// carry a decimal point. No state of its own.

#include "kxruntime_math.h"

#include "kxruntime.h"
#include "kxruntime_text.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Size of the message buffers; the formats bound their texts ("%.400s") so
// that the fixed parts always fit.
constexpr int kMessageSize = 1008;

__attribute__((format(printf, 1, 2), noreturn)) void raiseModelError(const char* format, ...)
{
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    vsnprintfC(text, sizeof text, format, args);
    va_end(args);
    CorvsimError(text);
}

// The failed assertion of an inverse function: its fixed message followed by
// the text of the equation.
void failInverse(const char* conditionText, const char* message, const char* text)
{
    char joined[kMessageSize];
    int n = 0;
    for (const char* p = message; *p != '\0' && n < kMessageSize - 1; ++p)
        joined[n++] = *p;
    for (const char* p = text != nullptr ? text : ""; *p != '\0' && n < kMessageSize - 1; ++p)
        joined[n++] = *p;
    joined[n] = '\0';
    AssertModelicaF(0, conditionText, joined);
}

bool isOdd(int e) { return e % 2 != 0; }

}  // namespace

extern "C" {

// ---- guarded functions -----------------------------------------------------

double diverr(const char* numeratorText, double numerator, const char* denominatorText,
              double denominator)
{
    raiseModelError("\nModel error - division by zero: (%.400s) / (%.400s) = (%g) / (%g)\n",
                    numeratorText, denominatorText, numerator, denominator);
}

double divinverr(const char* text, double value)
{
    diverr("1.0", 1.0, text, value);
}

double divGuarded(double numerator, const char* numeratorText, double denominator,
                  const char* denominatorText)
{
    if (denominator == 0.0)
        diverr(numeratorText, numerator, denominatorText, denominator);
    return numerator / denominator;
}

double divinvGuarded(double value, const char* text)
{
    if (value == 0.0)
        divinverr(text, value);
    return 1.0 / value;
}

double GuardedError(const char* text, double value, const char* functionName)
{
    // Function names are the runtime's own short constants; bounding them
    // anyway keeps the message inside its buffer.
    raiseModelError("\nModel error - %.100s (%.400s) = %.100s (%g)\n", functionName, text,
                    functionName, value);
}

double logGuarded(double value, const char* text)
{
    if (value <= 0.0)
        GuardedError(text, value, "Modelica.Math.log");
    return std::log(value);
}

double log10Guarded(double value, const char* text)
{
    if (value <= 0.0)
        GuardedError(text, value, "Modelica.Math.log10");
    return std::log10(value);
}

double sqrtGuarded(double value, const char* text)
{
    if (!(value >= 0.0))
        GuardedError(text, value, "sqrt");
    return std::sqrt(value);
}

double powerr(const char* baseText, double base, const char* exponentText, double exponent)
{
    raiseModelError("\nModel error - power: (%.400s) ^ (%.400s) = (%g) ^ (%g)\n", baseText,
                    exponentText, base, exponent);
}

double powGuarded(double base, const char* baseText, double exponent, const char* exponentText)
{
    if (base == 0.0 && exponent <= 0.0)
        powerr(baseText, base, exponentText, exponent);
    // A NaN exponent is not a whole number.
    if (base < 0.0 && !(std::floor(exponent) == exponent))
        powerr(baseText, base, exponentText, exponent);
    return std::pow(base, exponent);
}

double powGuarded2(double base, const char* baseText, int exponent, const char* exponentText)
{
    if (base == 0.0 && exponent < 0)
        powerr(baseText, base, exponentText, exponent);
    return std::pow(base, exponent);
}

double powUnguarded(double base, int exponent)
{
    return std::pow(base, exponent);
}

// ---- functions without a guard --------------------------------------------

namespace {

// A rounded value without an Integer counterpart (NaN included) has no
// conversion: it would be undefined in C++, and any Integer given for it a
// wrong result handed on as a right one.
bool isInteger(double whole) { return whole >= -2147483648.0 && whole <= 2147483647.0; }

int integerOf(double whole, double x)
{
    if (!isInteger(whole))
        raiseModelError("\nModel error - integer conversion: integer(%g) is outside the range of "
                        "Integer\n",
                        x);
    return static_cast<int>(whole);
}

}  // namespace

int real2integer(double x) { return integerOf(std::floor(x), x); }

int vrxIntegerPart(double x) { return integerOf(std::trunc(x), x); }

int vrxHasIntegerPart(double x) { return isInteger(std::trunc(x)) ? 1 : 0; }

double sqr(double x) { return x * x; }

double sqrt__(double x) { return x > 0.0 ? std::sqrt(x) : 0.0; }

double sqrtder(double x) { return x > 0.0 ? 0.5 / std::sqrt(x) : 0.0; }

// The cap keeps the result finite (exp(709.78) overflows); NaN takes the cap
// as well.
double Corvane_exp(double x) { return x < 690.8 ? std::exp(x) : std::exp(690.8); }

double tanh__(double x)
{
    if (std::fabs(x) < 100.0)
        return std::tanh(x);
    if (x > 0.0)
        return 1.0;
    if (x < 0.0)
        return -1.0;
    return 0.0;
}

double RealBmin(double a, double b) { return a < b ? a : b; }
double RealBmax(double a, double b) { return a > b ? a : b; }

double round0(double x) { return x > 0.0 ? std::floor(x) : std::ceil(x); }

double divideCorvane(double a, double b) { return round0(a / b); }
double remainderCorvane(double a, double b) { return a - divideCorvane(a, b) * b; }
double modulusCorvane(double a, double b) { return a - std::floor(a / b) * b; }
double invmodCorvane(double a, double b) { return std::floor(a / b); }

double semiLinear(double x, double kPlus, double kMinus)
{
    return x > 0.0 ? x * kPlus : x * kMinus;
}

double RandomNormal(void)
{
    // Scaled by the generator's own maximum: with a 15-bit generator a fixed
    // 2^31 - 1 would make the sum vanish and the result sit at -6.
    double sum = 0.0;
    for (int i = 0; i < 12; ++i)
        sum += static_cast<double>(std::rand()) / RAND_MAX;
    return sum - 6.0;
}

double log_variable(const char* name, double argument, double value)
{
    char text[kMessageSize];
    sprintfC(text, "%.400s(%g) = %.16g", name, argument, value);
    CorvsimMessage(text);
    return value;
}

// ---- inverse functions -----------------------------------------------------

double abs_inverse(double y, double hint, const char* text)
{
    if (!(y >= 0.0))
        failInverse("x>=0", "The inverse of the function abs is not defined for negative values.\nFor: ",
                    text);
    return hint >= 0.0 ? y : -y;
}

double powIntExp_inverse(double y, int exponent, double hint, const char* text)
{
    if (exponent == 0) {
        failInverse("exponent!=0", "The inverse of the function y^e is not unique for e = 0.\nFor: ",
                    text);
        return y;
    }
    const double r = 1.0 / exponent;
    const double a = std::fabs(y);
    if (isOdd(exponent)) {
        const double v = powGuarded(a, "xabs", r, "invExp");
        return y < 0.0 ? -v : v;
    }
    if (!(y >= 0.0))
        failInverse("x >=0",
                    "The inverse of the function y^e is undefined for negative values if e is "
                    "even.\nFor: ",
                    text);
    return abs_inverse(powGuarded(a, "xabs", r, "invExp"), hint, text);
}

double sin_inverse(double x, double hint, const char* text)
{
    if (!(x >= -1.0 && x <= 1.0))
        failInverse("x >=-1 && x <=1",
                    "The inverse of the function sin is not defined for values greater than one.\nFor: ",
                    text);
    const double n = std::floor((hint + kPi / 2) / (2 * kPi));
    if (hint - 2 * kPi * n > kPi / 2)
        return kPi - std::asin(x) + 2 * kPi * n;
    return std::asin(x) + 2 * kPi * n;
}

double cos_inverse(double x, double hint, const char* text)
{
    if (!(x >= -1.0 && x <= 1.0))
        failInverse("x >=-1 && x <=1",
                    "The inverse of the function cos is not defined for values greater than one.\nFor: ",
                    text);
    const double n = std::floor(hint / (2 * kPi));
    if (hint - 2 * kPi * n > kPi)
        return 2 * kPi - std::acos(x) + 2 * kPi * n;
    return std::acos(x) + 2 * kPi * n;
}

double tan_inverse(double x, double hint, const char* text)
{
    (void)text;
    const double n = std::floor((hint + kPi / 2) / kPi);
    return std::atan(x) + n * kPi;
}

// ---- event functions ---------------------------------------------------------

double findCounter(double time, double start, double interval)
{
    // A zero interval would give an infinite or undefined counter that the
    // sample bookkeeping then converts to an Integer.
    if (interval == 0.0 || std::isnan(interval))
        raiseModelError("\nModel error - sample interval must not be zero: sample(%g, %g)\n", start,
                        interval);
    return 1.0 + std::ceil((time - start) / interval);
}

double getMemory(const double* memory, int size1, int size2)
{
    if (size1 == 1 && size2 == 1)
        CorvsimError("Memory argument to getMemory must be a vector.");
    return memory[0];
}

int putMemoryCond(int condition, double* memory, int size1, int size2, double value)
{
    if (size1 == 1 && size2 == 1)
        CorvsimError("Memory argument to putMemory must be a vector.");
    if (condition != 0)
        memory[0] = value;
    return 0;
}

double CheckContinuousIfCode(int active, const char* text, double* stored, double newValue,
                             double a, double b)
{
    const double old = *stored;
    // a != b also holds when either is NaN.
    if (active != 0 && std::fabs(old - newValue) > (std::fabs(old) + 1.0 + std::fabs(newValue)) * 0.001 &&
        a != b) {
        // The expression text is cut so that the values always fit the message.
        raiseModelError(
            "\nModel error - differentiated if-then-else was not continuous:\n %.900s\n Value "
            "jumped from %g to %g.\n",
            text, old, newValue);
    }
    *stored = newValue;
    return newValue;
}

double ScaledCross(double a, double b, double c, double* scale)
{
    *scale = a > c ? a : (-a > c ? -a : c);
    return a - b;
}

double spliceFunction2(double x, double deltax)
{
    if (deltax < 0.0) {
        x = -x;
        deltax = -deltax;
    }
    if (x <= -deltax)
        return 0.0;
    if (x >= deltax)
        return 1.0;
    return (1.0 + tanh__(std::tan(x / deltax * (kPi / 2)))) / 2.0;
}

double spliceFunction2der(double x, double deltax, double xder, double deltaxder)
{
    if (deltax < 0.0) {
        x = -x;
        deltax = -deltax;
        xder = -xder;
        deltaxder = -deltaxder;
    }
    if (x <= -deltax || x >= deltax)
        return 0.0;
    const double q = x / deltax;
    const double alpha = q * (kPi / 2);
    const double w = std::cos(alpha) * std::cosh(std::tan(alpha));
    return ((xder - q * deltaxder) * (kPi / 2) / (2.0 * deltax)) / (w * w);
}

double spliceFunctionF_der(double pos, double neg, double x, double deltax, double posder,
                           double negder, double xder, double deltaxder)
{
    const double s = spliceFunction2(x, deltax);
    // A branch whose weight is 0 is left out, so that an unbounded derivative
    // of the inactive branch does not enter.
    double result = (s > 0.0 ? posder : 0.0) * s + (1.0 - s) * (s < 1.0 ? negder : 0.0);
    if (s > 0.0 && s < 1.0)
        result += spliceFunction2der(x, deltax, xder, deltaxder) * (pos - neg);
    return result;
}

}  // extern "C"
