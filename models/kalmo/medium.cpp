/* medium (kalmo): the model library Quorlen as kalmo carries it: ten medium
 * correlations, the scalar product and the cross-flow heat-exchanger
 * calculation. Temperatures are offset by 273 (not 273.15), air has
 * cp 1005; both are part of the model's calibration and kept.
 *
 * Every function tests its selector against each handled value in turn and
 * returns 0 for a selector it does not handle; the callers' later divisions
 * by density or heat capacity then fail with their own texts. Polynomials
 * are summed term by term in the order the correlations are written, since
 * the model's results are compared to the last bits. No state. */
#include "medium.h"

#include <math.h>

#include "kxruntime.h"
#include "kxruntime_math.h"

namespace {

/* The function frame of a model-library function: its Modelica path on the
 * thread's function-name stack, and the external-object counter saved. A
 * runtime error leaves it on the stack so that the report lists it. */
struct Frame {
    // Node of the linked list that enter pushes. It lies inside the caller's local Frame, so the
    // Frame has to stay alive until leave has unlinked it.
    FunctionNameFrame frame;
    int savedCount;
};

// Saves the counter and the old stack head in f before making f the new head. Every function that
// calls this must finish through leave, with nested calls unwinding in reverse order, because
// leave restores the head from f->frame.next without checking who is on top.
void enter(Frame* f, const char* name)
{
    VrxThreadData* td = VRX_GetThreadData();
    f->frame.name = name;
    f->frame.next = td->functionStack;
    f->savedCount = td->externalObjectCount;
    td->functionStack = &f->frame;
}

// Hands result through unchanged, so that a function can end in a single return statement that
// also unlinks its frame.
double leave(const Frame* f, double result)
{
    VrxThreadData* td = VRX_GetThreadData();
    td->functionStack = f->frame.next;
    td->externalObjectCount = f->savedCount;
    return result;
}

// The powers go through the runtime's powUnguarded instead of products such as x * x, as a
// different way of rounding could change the last bits of every correlation below.
double p2(double x) { return powUnguarded(x, 2); }
double p3(double x) { return powUnguarded(x, 3); }
double p4(double x) { return powUnguarded(x, 4); }

bool air(int m) { return m == 1 || m == 30; }

/* Water density over h/10000 (media 10 and 12 by enthalpy, 10 by T and p). */
double waterDensity(double x)
{
    // The argument is h/10000, not a temperature. For h = 420000 J/kg, x = 42 and the sum is
    // 999.87 + 2.258 - 58.023 + 13.952 = 958.06 kg/m3.
    return 999.87 + 0.053763 * x - 0.032893 * p2(x) + 0.00018832 * p3(x);
}

/* Medium 11 liquid density over the clamped Celsius temperature. */
double density11(double t)
{
    // Callers clamp t to -50..140 first. At t = 100 this gives 1091.6 - 54.4 - 12 = 1025.2.
    return 1091.6 - 0.544 * t - 0.0012 * p2(t);
}

/* Celsius temperature of medium 11 from enthalpy. */
double celsius11(double h)
{
    // The fit works in units of 100000 J/kg. For h = 100000, y = 1 and the result is 100 * 0.3244,
    // less the effect of rounding in the fit: 100 * (0.001 - 0.0132 + 0.3372 - 0.0008) = 32.42. It
    // is a separate fit and not the exact inverse of medium 11 in h_T, which returns about 100725
    // for 32.42.
    const double y = h / 100000;
    return 100 * (0.001 * p3(y) - 0.0132 * p2(y) + 0.3372 * y - 0.0008);
}

/* Upper bound applied first ("min first"). */
double clampMinFirst(double x, double lo, double hi) { return RealBmax(RealBmin(x, hi), lo); }
/* Lower bound applied first ("max first"). */
double clampMaxFirst(double x, double lo, double hi) { return RealBmin(RealBmax(x, lo), hi); }

// Texts of operands handed to the guarded operations for their error reports. Each polynomial thus
// exists twice, as code and as text, and a change to one has to be made in the other.
const char kTenText[] = "10";
const char kMy11Text[] = "0.7*x^4-2*x^3+2*x^2-2.05*x-2";
const char kNu15Text[] = "((2.431*x-0.6821)*x+1.025)*x+0.043";

double viscosity11(double tc)
{
    // The clamp keeps x within -0.5..1.4, so the fourth-degree exponent is not evaluated outside
    // that range. At tc = 100, x = 1 and the exponent is 0.7 - 2 + 2 - 2.05 - 2 = -3.35, a
    // viscosity of about 0.00045.
    const double x = clampMaxFirst(tc, -50, 140) / 100;
    return powGuarded(10, kTenText, 0.7 * p4(x) - 2 * p3(x) + 2 * p2(x) - 2.05 * x - 2, kMy11Text);
}

// Result in mm2/s, so callers multiply by 1e-06 and the density. For x = 0.205 the exponent is
// about 0.2454 and the result about 1.76.
double kinematic15(double x)
{
    return powGuarded(10, kTenText, ((2.431 * x - 0.6821) * x + 1.025) * x + 0.043, kNu15Text);
}

}  // namespace

extern "C" {

// The tests exclude one another, so at most one assignment replaces the initial 0. For medium 10
// at T = 293, x = 2 and cp comes to about 4182.
double Quorlen_Med_Cpx_0T(int medium, double T)
{
    Frame f;
    enter(&f, "Quorlen.Med.Cp_T");
    const double Tc = T - 273;
    double cp = 0;
    if (air(medium)) cp = 1005;
    if (medium == 10) {
        const double x = Tc / 10;
        cp = 4217.2 - 30.498 * x + 7.9819 * p2(x) - 0.83426 * p3(x) + 0.034026 * p4(x);
    }
    if (medium == 11) {
        const double x = Tc / 10;
        cp = 2991.5 + 76.652 * x - 3.65 * p2(x) + 0.1 * p3(x);
    }
    if (medium == 12) cp = 2000;
    if (medium == 13) cp = 4200;
    // This is the derivative of the medium 14 enthalpy in h_T: 2 * 2.125 = 4.25. Media 16, 18 and
    // 19 pair up in the same way (2 * 1.868, 2 * 2.22, 2 * 2.04705), so their coefficients belong
    // together across both functions.
    if (medium == 14) cp = 3060 + 4.25 * Tc;
    if (medium == 15) cp = 2110 + 3.7 * Tc;
    if (medium == 16) cp = 1905 + 3.736 * Tc;
    if (medium == 17) cp = 2150;
    if (medium == 18) cp = 3300 + 4.44 * Tc;
    if (medium == 19) cp = 3102.6 + 4.0941 * Tc;
    return leave(&f, cp);
}

double Quorlen_Med_Tx_0h(int medium, double h)
{
    Frame f;
    enter(&f, "Quorlen.Med.T_h");
    double T = 0;
    if (air(medium)) T = h / 1005 + 273;
    // Water is inverted with a constant 4200, while h_T uses a polynomial. At 373 K h_T gives
    // about 421651 J/kg, which comes back from here as about 373.39 K.
    if (medium == 10 || medium == 13) T = h / 4200 + 273;
    if (medium == 11) T = celsius11(h) + 273;
    if (medium == 12) T = h / 2000 + 273;
    if (medium == 14) {
        const double y = h / 1000;
        T = 3e-08 * p3(y) - 7e-05 * p2(y) + 0.3269 * y + 273;
    }
    if (medium == 15) T = h / 2110 + 273;
    // This cubic takes h in J/kg directly, unlike media 14 and 18, which scale to kJ/kg first;
    // hence the very small coefficients.
    if (medium == 16) T = 1.712e-16 * p3(h) - 2.709e-10 * p2(h) + 0.0005276 * h - 0.03853 + 273;
    if (medium == 17) T = h / 2150 + 273;
    if (medium == 18) {
        const double y = h / 1000;
        T = 2.213e-08 * p3(y) - 6.198e-05 * p2(y) + 0.3031 * y + 273;
    }
    /* Inverse of h = (3102.6 + 2.04705 Tc) Tc: 757.82... = 3102.6/(2*2.04705)
     * and 574294.53... is its square. */
    if (medium == 19)
        T = sqrtGuarded(574294.5353019114 + h / 2.04705, "574294.5353019114+h/2.04705") -
            757.8222319923792 + 273;
    return leave(&f, T);
}

double Quorlen_Med_hx_0T(int medium, double T)
{
    Frame f;
    enter(&f, "Quorlen.Med.h_T");
    const double Tc = T - 273;
    double h = 0;
    if (air(medium)) h = 1005 * Tc;
    /* 0.034036 against 0.034026 in Cp_T: the model's own coefficients. */
    if (medium == 10) {
        const double x = Tc / 10;
        // The polynomial is multiplied by Tc and not integrated, so it acts as a mean heat
        // capacity between 273 K and T.
        h = Tc * (4217.2 - 30.498 * x + 7.9819 * p2(x) - 0.83426 * p3(x) + 0.034036 * p4(x));
    }
    if (medium == 11) {
        const double x = Tc / 100;
        // The constant term makes the enthalpy 1190 J/kg at 273 K, where the other media give 0.
        h = 100000 * (2.9808 * x + 0.2757 * p2(x) + 0.0119);
    }
    if (medium == 12) h = 2000 * Tc;
    if (medium == 13) h = 4200 * Tc;
    if (medium == 14) h = 3060 * Tc + 2.125 * p2(Tc);
    if (medium == 15) h = 2110 * Tc;
    if (medium == 16) h = (1905 + 1.868 * Tc) * Tc;
    if (medium == 17) h = 2150 * Tc;
    if (medium == 18) h = 3300 * Tc + 2.22 * p2(Tc);
    if (medium == 19) h = (3102.6 + 2.04705 * Tc) * Tc;
    return leave(&f, h);
}

double Quorlen_Med_lax_0T(int medium, double T)
{
    Frame f;
    enter(&f, "Quorlen.Med.la_T");
    const double Tc = T - 273;
    double la = 0;
    // Numerator and denominator both take the absolute T. At 293 K this is 0.00586 / 0.22806,
    // about 0.0257 W/(m K).
    if (air(medium)) la = divGuarded(2e-05 * T, "2E-05*T", 0.2004 + 9.44e-05 * T, "0.2004+9.44E-05*T");
    // A parabola in absolute T with its maximum of 0.685 at 383 K; at 283 K the bracket is -5 and
    // la is 0.585.
    if (medium == 10) la = 0.685 - 0.004 * p2((T - 383) / 20);
    if (medium == 11) {
        const double x = Tc / 100;
        la = 0.01 * p3(x) - 0.006 * p2(x) - 0.03 * x + 0.389;
    }
    if (medium == 12) la = 0.154 - 8e-05 * Tc;
    if (medium == 13) la = 0.62;
    if (medium == 14) la = 0.3391 + 0.0005495 * Tc - 2.842e-06 * p2(Tc);
    if (medium == 15) la = 0.004187 * (42.65 - 0.05975 * Tc);
    if (medium == 16) la = 0.1341 - 8.215e-05 * Tc - 9.5e-08 * p2(Tc);
    if (medium == 17) la = 0.454 - 0.00039 * Tc;
    if (medium == 18) la = 0.3255 + 0.000614 * Tc - 1.8714e-06 * p2(Tc);
    if (medium == 19) la = 0.3964 - 3e-05 * Tc - 2e-06 * p2(Tc);
    return leave(&f, la);
}

double Quorlen_Med_myx_0T(int medium, double T)
{
    Frame f;
    enter(&f, "Quorlen.Med.my_T");
    const double Tc = T - 273;
    double my = 0;
    if (air(medium))
        my = divGuarded(2e-09 * T, "2E-09*T", 0.02524 + 2.422e-05 * T, "0.02524+2.422E-05*T");
    // At Tc = 20 the quotient is 345 / 115 = 3, so my = 5e-05 * exp(3), about 0.0010 Pa s. The
    // divisor reaches zero at Tc = -95, hence the guard.
    if (medium == 10) my = 5e-05 * Corvane_exp(divGuarded(345, "345", 95 + Tc, "95+x"));
    if (medium == 11) my = viscosity11(Tc);
    if (medium == 12) my = 8e-05 * Corvane_exp(divGuarded(384, "384", 144.2 + Tc, "144.2+x"));
    if (medium == 13) my = 0.0008;
    /* Media 14, 18, 19: kinematic viscosity in m2/s times density; 15 and 16
     * give it in mm2/s. */
    if (medium == 14)
        my = Quorlen_Med_rhox_0T(14, T) *
             powGuarded(10, kTenText, -4e-07 * p3(Tc) + 0.0001 * p2(Tc) - 0.0197 * Tc - 4.9803,
                        "( -4E-07*Tc^3)+0.0001*Tc^2-0.0197*Tc-4.9803");
    if (medium == 15) {
        // The clamp keeps the logarithm's argument positive and the fit within 200..450 K. It
        // applies to the viscosity exponent alone: the density below still takes the unclamped T.
        const double Tm = clampMaxFirst(T, 200, 450);
        /* 5.9215... = ln 373, 2.3025... = ln 10 */
        const double x =
            (5.921578419643816 - logGuarded(Tm, "Tm")) * 3.597 / 2.302585092994046 + 0.205;
        const double nu = kinematic15(x);
        // At T = 373 the logarithms cancel and x = 0.205, so nu is about 1.76 mm2/s; with a
        // density of 733 my is about 0.00129.
        my = 1e-06 * Quorlen_Med_rhox_0T(15, T) * nu;
    }
    if (medium == 16)
        my = Quorlen_Med_rhox_0T(16, T) * 1e-06 *
             powGuarded(10, kTenText, -6.838e-07 * p3(Tc) + 0.0001386 * p2(Tc) - 0.01541 * Tc + 1.04,
                        "( -6.838E-07*Tc^3)+0.0001386*Tc^2-0.01541*Tc+1.04");
    // At T = 293 the quotient is 1036 / 148 = 7, giving exp(-2.88), about 0.056.
    if (medium == 17) my = Corvane_exp(divGuarded(1036, "1036", T - 145, "T-145") - 9.88);
    if (medium == 18)
        my = Quorlen_Med_rhox_0T(18, T) *
             powGuarded(10, kTenText, -4.25e-07 * p3(Tc) + 0.000167 * p2(Tc) - 0.0281 * Tc - 4.4705,
                        "( -4.25E-07*Tc^3)+0.000167*Tc^2-0.0281*Tc-4.4705");
    if (medium == 19)
        my = Quorlen_Med_rhox_0T(19, T) *
             powGuarded(10, kTenText,
                        1e-08 * p4(Tc) - 2e-06 * p3(Tc) + 0.0002 * p2(Tc) - 0.021 * Tc - 4.8542,
                        "1E-08*Tc^4-2E-06*Tc^3+0.0002*Tc^2-0.021*Tc-4.8542");
    return leave(&f, my);
}

double Quorlen_Med_myx_0h(int medium, double h)
{
    Frame f;
    enter(&f, "Quorlen.Med.my_h");
    double my = 0;
    /* 1020 here, not 1005: the model's own air viscosity by enthalpy. */
    if (air(medium)) {
        const double x = h / 1020 + 273;
        my = divGuarded(2e-09 * x, "2E-09*x", 0.02524 + 2.422e-05 * x, "0.02524+2.422E-05*x");
    }
    if (medium == 10) {
        const double x = h / 4200;
        my = 5e-05 * Corvane_exp(divGuarded(345, "345", 95 + x, "95+x"));
    }
    // Same correlation as by temperature, with the enthalpy turned into Celsius first; viscosity11
    // does the clamping.
    if (medium == 11) my = viscosity11(celsius11(h));
    if (medium == 12) {
        const double x = h / 2000;
        // The offset is 142.2 here and 144.2 in my_T, so the two routes give slightly different
        // values for medium 12.
        my = 8e-05 * Corvane_exp(divGuarded(384, "384", 142.2 + x, "142.2+x"));
    }
    if (medium == 13) my = 0.0008;
    if (medium == 15) {
        // The Celsius temperature is clamped here, before both density and viscosity, whereas my_T
        // clamps the absolute temperature to 200..450 K for the viscosity exponent alone. Outside
        // the limits the two functions therefore differ.
        const double Tc = clampMaxFirst(h / 2110, -50, 140);
        const double T = 273 + Tc;
        const double x = 3.597 * log10Guarded(divGuarded(373, "373", T, "T"), "373/T") + 0.205;
        const double nu = kinematic15(x);
        my = 1e-06 * (810 - 0.77 * Tc) * nu;
    }
    // These media go through T_h and then my_T. Both calls push their own frames above this one,
    // so a failure inside is reported with the whole chain of names.
    if (medium == 14 || medium == 16 || medium == 17 || medium == 18 || medium == 19)
        my = Quorlen_Med_myx_0T(medium, Quorlen_Med_Tx_0h(medium, h));
    return leave(&f, my);
}

double Quorlen_Med_rhox_0T(int medium, double T)
{
    Frame f;
    enter(&f, "Quorlen.Med.rho_T");
    const double Tc = T - 273;
    double rho = 0;
    /* Medium 30 is not handled here (rho_Tp handles it). */
    if (medium == 1) rho = divGuarded(100000, "100000.0", 287 * T, "287*T");
    // The density peaks at 1000 at Tc = 5. The absolute value keeps the base from going negative,
    // which a fractional exponent does not allow. At Tc = 25 the base is 2 and rho is about 997.1.
    if (medium == 10)
        rho = 1000 - 0.89 * powGuarded(fabs(Tc - 5) / 10, "abs(Tc-5)/10", 1.715, "1.715");
    if (medium == 11) rho = density11(clampMinFirst(Tc, -50, 140));
    if (medium == 12) rho = 770 - 0.77 * Tc;
    if (medium == 13) rho = 1000;
    if (medium == 14) rho = 1000 * (1.0909 - 0.0004 * Tc - 2e-06 * p2(Tc) - 2e-09 * p3(Tc));
    if (medium == 15) rho = 810 - 0.77 * Tc;
    if (medium == 16) rho = 1000 * (0.9225 - 0.000775 * Tc);
    if (medium == 17) rho = 986 - 0.73 * Tc;
    if (medium == 18)
        rho = 1000 * (1.0592 - 0.0004453 * Tc - 2.2247e-05 * p2(Tc) - 3.47e-09 * p3(Tc));
    if (medium == 19) rho = 1107 - 0.6679 * Tc + 0.001 * p2(Tc);
    return leave(&f, rho);
}

double Quorlen_Med_rhox_0h(int medium, double h)
{
    Frame f;
    enter(&f, "Quorlen.Med.rho_h");
    double rho = 0;
    /* Medium 12 takes the water polynomial here. Air, 11 and 17 give 0. */
    if (medium == 10 || medium == 12) rho = waterDensity(h / 10000);
    if (medium == 13) rho = 1000;
    if (medium == 14 || medium == 15 || medium == 16 || medium == 18 || medium == 19)
        rho = Quorlen_Med_rhox_0T(medium, Quorlen_Med_Tx_0h(medium, h));
    return leave(&f, rho);
}

double Quorlen_Med_rhox_0hp(int medium, double h, double p)
{
    Frame f;
    enter(&f, "Quorlen.Med.rho_hp");
    double rho = 0;
    // Ideal gas law written over enthalpy: 0.28557 * 1005 is about 287 and 274400 / 1005 about
    // 273, so the divisor is close to 287 * T. Selector 30 is not handled here and gives 0.
    if (medium == 1) rho = divGuarded(p, "p", 0.28557 * (h + 274400), "0.28557*(h+274400.0)");
    if (medium == 10) rho = waterDensity(h / 10000);
    if (medium == 11) rho = density11(clampMinFirst(celsius11(h), -50, 140));
    // The constant is 772 here against 770 in rho_T and rho_Tp.
    if (medium == 12) rho = 772 - 0.77 * (h / 2000);
    if (medium == 13) rho = 1000;
    if (medium == 15) rho = 810 - 0.77 * (h / 2110);
    if (medium == 14 || medium == 16 || medium == 17 || medium == 18 || medium == 19)
        rho = Quorlen_Med_rhox_0T(medium, Quorlen_Med_Tx_0h(medium, h));
    return leave(&f, rho);
}

// The pressure enters for air alone; the liquids ignore it. Medium 10 uses the enthalpy polynomial
// here and not the power law of rho_T: at 373 K the results are about 958.1 and 957.7.
double Quorlen_Med_rhox_0Tp(int medium, double T, double p)
{
    Frame f;
    enter(&f, "Quorlen.Med.rho_Tp");
    const double Tc = T - 273;
    double rho = 0;
    if (air(medium)) rho = divGuarded(p, "p", 287 * T, "287*T");
    /* 0.42 Tc equals h/10000 for h = 4200 Tc. */
    if (medium == 10) rho = waterDensity(0.42 * Tc);
    if (medium == 11) rho = density11(clampMinFirst(Tc, -50, 140));
    if (medium == 12) rho = 770 - 0.77 * Tc;
    if (medium == 13) rho = 1000;
    if (medium == 14) rho = 1000 * (1.0909 - 0.0004 * Tc - 2e-06 * p2(Tc) - 2e-09 * p3(Tc));
    if (medium == 15) rho = 810 - 0.77 * Tc;
    if (medium == 18)
        rho = 1000 * (1.0592 - 0.0004453 * Tc - 2.2247e-05 * p2(Tc) - 3.47e-09 * p3(Tc));
    if (medium == 16 || medium == 17 || medium == 19) rho = Quorlen_Med_rhox_0T(medium, T);
    return leave(&f, rho);
}

double Quorlen_Ma_scprod(RealArray x, RealArray y)
{
    Frame f;
    enter(&f, "Quorlen.Ma.scprod");
    // The rank is tested first, so dims[0] is not read from an array without dimensions.
    AssertModelicaF(x.ndims >= 1 && x.dims[0] == 3, "size(x, 1) == 3",
                    "Dimension check of input to function failed");
    AssertModelicaF(y.ndims >= 1 && y.dims[0] == 3, "size(y, 1) == 3",
                    "Dimension check of input to function failed");
    MemoryMark mark = PushMark();
    double s = 0;
    for (int i = 0; i < 3; ++i) s += y.data[i] * x.data[i];
    PopMark(mark);
    return leave(&f, s);
}

}  // extern "C"

namespace {

/* What one side of the heat exchanger contributes to the record. */
struct Side {
    double cp, ha, re, f, zdp, my, a, stpr23, dpdm;
};

struct SideInput {
    // Both callers fill this struct by position. Swapping two of the double fields would still
    // compile and silently exchange quantities; note that L comes before w.
    int fl;
    double p1, p2, Dpg, T, re0, ms, Dh;
    double hs, L;  /* frontal height share and flow length */
    double w;      /* passage width */
};

// Computes one side in a fixed chain: fluid properties, geometry, Stanton number from the given
// Reynolds number, heat transfer, friction, pressure-drop slope. The Reynolds number returned in
// s.re follows from the actual flow and is not fed back into the Stanton number; there is no
// iteration here.
Side sideCharacteristics(const SideInput& in, double Kst, double Kexp, double fgst, double mmin,
                         double DPlin)
{
    Side s;
    // The flow direction is dropped and the magnitude held at mmin or above. A positive mmin keeps
    // m from being zero where the slope below divides by it.
    const double m = RealBmax(fabs(in.ms), mmin);
    const double pm = (in.p1 + in.p2) / 2;
    const double dp = (in.p1 - in.p2) + in.Dpg;
    s.cp = Quorlen_Med_Cpx_0T(in.fl, in.T);
    s.my = Quorlen_Med_myx_0T(in.fl, in.T);
    const double la = Quorlen_Med_lax_0T(in.fl, in.T);
    // A selector that no correlation handles gives la = 0, and this is the first division to meet
    // it.
    const double pr = fabs(divGuarded(s.cp * s.my, "cp*my", la, "la"));
    const double ro = Quorlen_Med_rhox_0Tp(in.fl, in.T, pm);
    const double pr23 = powGuarded(fabs(pr), "abs(pr)", 0.67, "0.67");
    // With hs = 0.1, w = 0.2, L = 0.05 and Dh = 0.004, a is 0.02, v is 0.001 and aht = 4 * 0.001 /
    // 0.004 = 1 m2, by the definition of the hydraulic diameter.
    s.a = in.hs * in.w;
    const double v = s.a * in.L;
    const double aht = divGuarded(4 * v, "4*v", in.Dh, "Dh");
    // At re0 = 1000 the power is 1 and the result equals Kst. With a positive Kexp, re0 must not
    // be zero, as zero has no finite negative power.
    s.stpr23 = Kst * powGuarded(fabs(in.re0 / 1000), "abs(re/1000)", -Kexp, " -Kexp");
    s.ha = divGuarded(divGuarded(s.stpr23 * m, "stpr23*m", s.a, "a") * s.cp, "stpr23*m/a*cp", pr23,
                      "pr23") *
           aht;
    // Friction is taken as proportional to the Stanton number, so Kst and Kexp shape the pressure
    // drop as well as the heat transfer.
    s.f = fgst * s.stpr23;
    s.zdp = fabs(divGuarded(s.f * aht, "f*aht", s.a, "a"));
    /* The flow at which the quadratic drop equals DPlin: below it the drop is
     * taken as linear. */
    const double m0 =
        sqrtGuarded(fabs(divGuarded(2 * ro * DPlin, "2*ro*DPlin", s.zdp, "zdp")),
                    "abs(2*ro*DPlin/zdp)") *
        s.a;
    // With zdp = 10, ro = 1.25, DPlin = 100 and a = 0.02, m0 is sqrt(25) * 0.02 = 0.1 and the
    // slope about 1000 for a small mmin. The quadratic branch gives the same 1000 at that flow.
    // The mmin term keeps the root above zero when m0 vanishes.
    const double dpdmLin = divGuarded(DPlin, "DPlin", sqrtGuarded(m0 * m0 + mmin * mmin, "m0^2+mmin^2"),
                                      "sqrt(m0^2+mmin^2)");
    // The branch is chosen by the given pressure difference, including Dpg, and not by comparing m
    // with m0.
    if (DPlin < fabs(dp)) {
        const double loss = divGuarded(s.zdp, "zdp", 2 * ro, "2*ro");
        // The slope is the drop divided by the flow, that is the chord from the origin and not the
        // tangent, which would be twice as steep for a quadratic law.
        s.dpdm = divGuarded(loss * sqr(divGuarded(m, "m", s.a, "a")), "zdp/(2*ro)*(m/a)^2", m, "m");
    } else {
        s.dpdm = dpdmLin;
    }
    s.re = fabs(divGuarded(divGuarded(m, "m", s.a, "a") * in.Dh, "m/a*Dh", s.my, "my"));
    return s;
}

}  // namespace

extern "C" Quorlen_SS_HxMxCalcx_0CF_Result Quorlen_SS_HxMxCalcx_0CF(
    double Kst, double Kexp, double fgst, double h, double b, double l, double hotrat, double Dhh,
    double Dhc, int typ, int flh, int flc, double Reh, double Rec, double mh, double mc,
    double h1p, double h2p, double c1p, double c2p, double Dpgh, double Dpgc, double Th,
    double Tc, double mmin, double DPlin)
{
    Frame f;
    enter(&f, "Quorlen.SS.HxMxCalc_CF");
    MemoryMark mark = PushMark();

    // The two trailing zeros stand for L and w, which are set on the next lines because w needs a
    // guarded division by typ.
    SideInput hot{flh, h1p, h2p, Dpgh, Th, Reh, mh, Dhh, hotrat * h, 0, 0};
    hot.w = divGuarded(l, "l", typ, "typ");
    // Dividing the width by typ and multiplying the length by it leaves the volume at hs * l * b.
    // With l = 0.3, b = 0.1 and typ = 2 the width is 0.15 and the length 0.2.
    hot.L = typ * b;
    const Side sh = sideCharacteristics(hot, Kst, Kexp, fgst, mmin, DPlin);
    // The cold stream crosses the hot one: its flow length is l and its width b, and it gets the
    // share of the height that hotrat leaves.
    const SideInput cold{flc, c1p, c2p, Dpgc, Tc, Rec, mc, Dhc, (1 - hotrat) * h, l, b};
    const Side sc = sideCharacteristics(cold, Kst, Kexp, fgst, mmin, DPlin);

    /* Operands one after another: which guard fails first is part of the result. */
    const double hotResistance = divinvGuarded(sh.ha, "hah");
    // Two resistances in series: for 200 and 300 W/K, 1 / (1/200 + 1/300) = 120 W/K.
    const double ua = divinvGuarded(hotResistance + divinvGuarded(sc.ha, "hac"), "1/hah+1/hac");
    // The capacity flows use the actual mass flows without the mmin floor, so a standing stream
    // gives Cmin = 0 and the division for G meets it.
    const double Ch = fabs(mh) * sh.cp;
    const double Cc = fabs(mc) * sc.cp;
    /* A tie makes the hot side the minimum side. */
    const bool hotIsMin = Cc >= Ch;
    const double Cmin = hotIsMin ? Ch : Cc;
    const double Cmax = hotIsMin ? Cc : Ch;
    const double G = divGuarded(ua, "ua", Cmin, "Cmin");
    const double R = divGuarded(Cmin, "Cmin", Cmax, "Cmax");
    /* Mean of the two cross-flow effectivenesses with one stream mixed. */
    const double eps1 = 1 - Corvane_exp(-divGuarded(1 - Corvane_exp(-G * R), "G", R, "R"));
    const double eps2 = divGuarded(1 - Corvane_exp(-R * (1 - Corvane_exp(-G))), "1-exp( -G*R)", R, "R");
    // With G = 1 and R = 0.5 the two values are about 0.5448 and 0.5420, and their mean 0.5434.
    const double eps = (eps1 + eps2) / 2;

    Quorlen_SS_HxMxCalcx_0CF_Result r;
    // eps refers to the stream with the smaller capacity flow. When that is the cold one,
    // multiplying by Cmin/Cmax refers it to the hot side: for Ch = 200 and Cc = 100, 0.5434
    // becomes 0.2717.
    r.eps = hotIsMin ? eps : eps * R;
    r.dpdmh = sh.dpdm;
    r.dpdmc = sc.dpdm;
    r.cph = sh.cp;
    r.cpc = sc.cp;
    r.hah = sh.ha;
    r.hac = sc.ha;
    r.reh = sh.re;
    r.rec = sc.re;
    r.fh = sh.f;
    r.fc = sc.f;
    r.zdph = sh.zdp;
    r.zdpc = sc.zdp;
    r.myh = sh.my;
    r.myc = sc.my;
    r.ah = sh.a;
    r.ac = sc.a;
    r.stpr23h = sh.stpr23;
    r.stpr23c = sc.stpr23;
    PopMark(mark);
    // The record cannot pass through leave, which returns a double, so the call serves to unlink
    // the frame and its result is dropped.
    leave(&f, 0);
    return r;
}
