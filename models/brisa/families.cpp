/* families: the steps every component family of the model shares (see
 * families.h): guarded operations over path templates, the medium choice,
 * the first-order lags, the relation pattern and the call frame. */
#include "families.h"

#include <cmath>
#include <cstdio>

#include "../common/family/family.h"
#include "../common/sections/sections.h"
#include "kxruntime.h"
#include "kxruntime_math.h"

namespace brisa {

double guardedDiv(const char* path, double a, const char* aText, double b, const char* bText)
{
    return vrxPathDivide(path, a, aText, b, bText);
}

double guardedSqrt(const char* path, double x, const char* text)
{
    return vrxPathSqrt(path, x, text);
}

namespace {

// Zero is rejected along with negative values. The message text is expanded only on that path, so
// a valid argument costs one comparison.
double guardedLogarithm(const char* path, double x, const char* text, const char* function)
{
    if (x <= 0) {
        char t[VRX_PATH_TEXT_SIZE];
        vrxExpandPath(t, sizeof t, text, path, nullptr, nullptr);
        GuardedError(t, x, function);
    }
    return x;
}

/* The lag's denominator is computed as cd.Timp*factor. */
double lagBy(const Eval& e, double target, Ref targetName, double state, Ref stateName,
             double factor, const char* denominatorText)
{
    // A lag time of 0.02 with factor 10 gives T = 0.2, so a target of 5 and a state of 3 yield a
    // derivative of 10.
    const double T = factor == 1 ? e.DP[CD_TIMP] : e.DP[CD_TIMP] * factor;
    // The numerator's name is put together only when the divisor is exactly zero, sparing ordinary
    // evaluations the formatting.
    if (T == 0) {
        char n[VRX_PATH_TEXT_SIZE];
        std::snprintf(n, sizeof n, "%s.%s-%s.%s", targetName.path, targetName.member,
                      stateName.path, stateName.member);
        diverr(n, target - state, denominatorText, T);
    }
    return (target - state) / T;
}

}  // namespace

double guardedLog10(const char* path, double x, const char* text)
{
    return std::log10(guardedLogarithm(path, x, text, "Modelica.Math.log10"));
}

double guardedLog(const char* path, double x, const char* text)
{
    return std::log(guardedLogarithm(path, x, text, "Modelica.Math.log"));
}

double guardedPow(const char* path, double base, const char* baseText, double exponent,
                  const char* exponentText)
{
    // Two cases are reported: a zero base with a zero or negative exponent, which includes 0 to
    // the power 0, and a negative base with a fractional exponent. The floor test lets whole
    // exponents through, so -2 to the power 3 passes and gives -8, while -8 to the power 0.5 is
    // reported.
    if ((base == 0 && exponent <= 0) || (base < 0 && !(std::floor(exponent) == exponent))) {
        char b[VRX_PATH_TEXT_SIZE], x[VRX_PATH_TEXT_SIZE];
        vrxExpandPath(b, sizeof b, baseText, path, nullptr, nullptr);
        vrxExpandPath(x, sizeof x, exponentText, path, nullptr, nullptr);
        powerr(b, base, x, exponent);
    }
    return std::pow(base, exponent);
}

// The candidates are four consecutive DP entries starting at MEDIUM_TABLE; mediumIndex picks among
// them.
double mediumEntry(const double* DP, int mediumIndex)
{
    static const int kMedia[4] = {MEDIUM_TABLE, MEDIUM_TABLE + 1, MEDIUM_TABLE + 2,
                                  MEDIUM_TABLE + 3};
    return vrxSelectMedium(DP, mediumIndex, kMedia);
}

double lag(const Eval& e, double target, Ref targetName, double state, Ref stateName)
{
    return lagBy(e, target, targetName, state, stateName, 1, "cd.Timp");
}

// The denominator text has to name the same factor as the number beside it, since lagBy does not
// derive one from the other.
double lag10(const Eval& e, double target, Ref targetName, double state, Ref stateName)
{
    return lagBy(e, target, targetName, state, stateName, 10, "10*cd.Timp");
}

// The index i selects the stored relation, so calls about the same condition must share it. The
// comparison with 0 reduces the result to 0 or 1.
int relation(const Eval& e, int i, double left, double right, const char* text,
             const char* crossingText, int sense, int invert)
{
    return vrxRelationStored(e.did, e.QZ, e.IUSER, i, left, right, text, crossingText, sense,
                             invert) != 0;
}

// Opens the frame that leaveCall closes; leaveCall takes no argument, so the two belong in matched
// pairs.
void enterCall(const char* text) { VRXEnterEquationCall(text); }

void leaveCall() { VRXLeaveEquationCall(); }

}  // namespace brisa

namespace brisa {

// Twenty times the base lag time makes the state approach its target at a twentieth of the rate
// lag gives for the same distance.
double lag20(const Eval& e, double target, Ref targetName, double state, Ref stateName)
{
    return lagBy(e, target, targetName, state, stateName, 20, "20*cd.Timp");
}

}  // namespace brisa
