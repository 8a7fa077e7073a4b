// Quorlen medium properties and vector sum: temperature, enthalpy, density,
// viscosity, heat capacity and conductivity of the model's media by selector,
// the vapour content above saturation of moist air, and the sum of a vector.
//
// Each exported function pushes its frame and computes its value in a body of
// its own; the bodies mirror the correlations selector by selector. All
// temperatures relative to 273 K (not 273.15): the enthalpy zero of the model.
// Divisions by a variable, square roots, logarithms and real powers are the
// runtime's guarded forms with the model texts of their operands, which a
// failing case names in its error report.
#include "quorlen.h"

#include <cmath>

#include "kxruntime.h"
#include "kxruntime_math.h"
#include "quorlen_frame.h"

using quorlen::FunctionFrame;
using quorlen::enterFunction;
using quorlen::leaveFunction;

namespace {

// Media of the model.
enum Medium : int {
    // These numbers are the selector values that callers pass as plain ints, so renumbering one
    // changes which correlation a caller gets. A selector that a function below does not list
    // falls to its default branch and yields 0.0 without an error; LiquidWithGas, for example, has
    // no entry in cpOfT.
    Air = 1,
    MoistAir = 30,
    LiquidWithGas = 50,
    Water = 10,
    Liquid11 = 11,
    Liquid12 = 12,
    WaterConstant = 13,
    Liquid14 = 14,
    Liquid15 = 15,
    Liquid16 = 16,
    Liquid17 = 17
};

// Latent heat of the vapour and heat capacities of the moist-air parts.
constexpr double kLatentHeat = 2500000.0;
constexpr double kCpAir = 1010.0;
constexpr double kCpAirOfEnthalpy = 1005.0;  // the temperature-from-enthalpy relations of air
constexpr double kCpLiquidWater = 4200.0;
constexpr double kCpLiquid50 = 2000.0;
constexpr double kGasConstantAir = 287.0;
constexpr double kZeroOfEnthalpy = 273.0;

double cube(double x, const char* text) { return powGuarded2(x, text, 3, "3"); }
double fourth(double x, const char* text) { return powGuarded2(x, text, 4, "4"); }

// The polynomials of water and liquid 11 run in tens of degrees (x), those of liquids 14 and 16 in
// whole degrees (Tc). Water at T = 293 has x = 2 and gives 4217.2 - 60.996 + 31.928 - 6.674 +
// 0.544, about 4182.0.
double cpOfT(int medium, double T)
{
    const double Tc = T - kZeroOfEnthalpy;
    const double x = Tc / 10.0;
    switch (medium) {
    case Air:
    case MoistAir: return kCpAir;
    case Water:
        return 4217.2 - 30.498 * x + 7.9819 * (x * x) - 0.83426 * cube(x, "x") +
               0.034026 * fourth(x, "x");
    case Liquid11: return 0.1 * cube(x, "x") - 3.65 * (x * x) + 76.652 * x + 2991.5;
    case Liquid12: return 2000.0;
    case Liquid15: return 2110.0;
    case WaterConstant: return 4200.0;
    case Liquid14: return 4.25 * Tc + 3060.0;
    case Liquid16: return 3.736 * Tc + 1905.0;
    case Liquid17: return 2150.0;
    default: return 0.0;
    }
}

// Moist air is treated as dry here because no vapour content is passed in; tOfHx accounts for the
// latent heat. Water uses a constant 4200 although cpOfT varies with temperature, so h = 84000
// gives exactly 293.
double tOfH(int medium, double h)
{
    switch (medium) {
    case Air:
    case MoistAir: return h / kCpAirOfEnthalpy + kZeroOfEnthalpy;
    case Water: return h / 4200.0 + kZeroOfEnthalpy;
    case Liquid11: {
        // The cubic works on h/100000 and yields hundreds of degrees. For h = 300000, x = 3 and
        // the bracket is 0.919, so the result is 91.9 + 273 = 364.9. The constant -0.0008 puts h =
        // 0 at 272.92, not at 273.
        const double x = h / 100000.0;
        return (0.001 * cube(x, "x") - 0.0132 * (x * x) + 0.3372 * x - 0.0008) * 100.0 +
               kZeroOfEnthalpy;
    }
    case Liquid12: return h / 2000.0 + kZeroOfEnthalpy;
    case Liquid15: return h / 2110.0 + kZeroOfEnthalpy;
    case WaterConstant: return h / 4200.0 + kZeroOfEnthalpy;
    case Liquid14: {
        const double x = h / 1000.0;
        return 3e-08 * cube(x, "x") - 7e-05 * (x * x) + 0.3269 * x + kZeroOfEnthalpy;
    }
    case Liquid16:
        return 1.712e-16 * cube(h, "h") - 2.709e-10 * (h * h) + 0.0005276 * h - 0.03853 +
               kZeroOfEnthalpy;
    case Liquid17: return h / 2150.0 + kZeroOfEnthalpy;
    default: return 0.0;
    }
}

// For moist air xs is the vapour and xw the liquid water, and this branch exactly undoes hOfTx: 20
// degrees with xs = 0.01 and xw = 0 has h = 20200 + 25000 = 45200, and (45200 - 25000) / 1010 is
// 20 again. For LiquidWithGas xs is the gas share that weights the two heat capacities, and xw is
// not read.
double tOfHx(int medium, double h, double xs, double xw)
{
    switch (medium) {
    case Air: return h / kCpAirOfEnthalpy + kZeroOfEnthalpy;
    case MoistAir:
        return divGuarded(h - kLatentHeat * xs, "h-2500000.0*xs", kCpAir + kCpLiquidWater * xw,
                          "1010+4200*xw") +
               kZeroOfEnthalpy;
    case LiquidWithGas:
        return divGuarded(h, "h", (1.0 - xs) * kCpLiquid50 + xs * kCpAir,
                          "(1-xs)*2000+xs*1010") +
               kZeroOfEnthalpy;
    default: return 0.0;
    }
}

// Not the exact inverse of tOfHx: air takes 1010 here and 1005 there, and the
// gas part of the liquid the other way round.
double hOfTx(int medium, double T, double xs, double xw)
{
    const double Tc = T - kZeroOfEnthalpy;
    switch (medium) {
    // With this 1010, 20 degrees becomes h = 20200, which tOfHx reads back as 20200 / 1005, about
    // 20.1 degrees. A round trip through both functions therefore drifts by half a percent of Tc.
    case Air: return kCpAir * Tc;
    case MoistAir: return kCpAir * Tc + kLatentHeat * xs + kCpLiquidWater * xw * Tc;
    case LiquidWithGas: return kCpAirOfEnthalpy * xs * Tc + (1.0 - xs) * kCpLiquid50 * Tc;
    default: return 0.0;
    }
}

// The gas law and the water law take the absolute T, the others the degrees in Tc. Water peaks at
// 0.685 for 383 K and falls off equally to both sides: at 293 K, x = -4.5 and the value is 0.685 -
// 0.081 = 0.604.
double laOfT(int medium, double T)
{
    const double Tc = T - kZeroOfEnthalpy;
    switch (medium) {
    case Air:
    case MoistAir:
        return divGuarded(2e-05 * T, "2E-05*T", 0.2004 + 9.44e-05 * T, "0.2004+9.44E-05*T");
    case Water: {
        const double x = (T - 383.0) / 20.0;
        return 0.685 - 0.004 * (x * x);
    }
    case Liquid11: {
        const double x = Tc / 100.0;
        return 0.01 * cube(x, "x") - 0.006 * (x * x) - 0.03 * x + 0.389;
    }
    case Liquid12: return 0.154 - 8e-05 * Tc;
    case Liquid15: return (42.65 - 0.05975 * Tc) * 0.004187;
    case WaterConstant: return 0.62;
    case Liquid14: return -1.8714e-06 * (Tc * Tc) + 0.0005495 * Tc + 0.3391;
    case Liquid16: return -9.5e-08 * (Tc * Tc) - 8.215e-05 * Tc + 0.1341;
    case Liquid17: return 0.454 - 0.00039 * Tc;
    default: return 0.0;
    }
}

// Viscosity of liquid 11 at Tc, held at its values for -50 and 140 degrees.
double viscosity11(double Tc)
{
    // The quartic in the exponent must not be followed beyond its range. At 300 degrees the
    // exponent would be 12.55, whereas the held value at 140 degrees gives about -3.75.
    Tc = RealBmin(RealBmax(Tc, -50.0), 140.0);
    const double x = Tc / 100.0;
    return powGuarded(10.0, "10",
                      0.7 * fourth(x, "x") - 2.0 * cube(x, "x") + 2.0 * (x * x) - 2.05 * x - 2.0,
                      "0.7*x^4-2*x^3+2*x^2-2.05*x-2");
}

// Kinematic-viscosity law of liquid 15 in x = 3.597*log10(373/T) + 0.205.
double kinematic15(double x)
{
    // Nested form of a cubic exponent. At T = 373 the logarithm is zero, x is 0.205 and the
    // exponent about 0.245, so the function returns about 1.76; the callers multiply by 1e-06 and
    // the density.
    return powGuarded(10.0, "10", ((2.431 * x - 0.6821) * x + 1.025) * x + 0.043,
                      "((2.431*x-0.6821)*x+1.025)*x+0.043");
}

double myOfT(int medium, double T)
{
    const double Tc = T - kZeroOfEnthalpy;
    switch (medium) {
    case Air:
    case MoistAir:
        return divGuarded(2e-09 * T, "2E-09*T", 0.02524 + 2.422e-05 * T, "0.02524+2.422E-05*T");
    // At 20 degrees the quotient is 345 / 115 = 3, so the result is 5e-05 * exp(3), about 0.001.
    // The divisor reaches zero at -95 degrees, which is why the division is guarded.
    case Water: return 5e-05 * Corvane_exp(divGuarded(345.0, "345", 95.0 + Tc, "95+x"));
    case Liquid11: return viscosity11(Tc);
    case Liquid12: return 8e-05 * Corvane_exp(divGuarded(384.0, "384", 144.2 + Tc, "144.2+x"));
    case Liquid15: {
        // The logarithm sees T held to 200..450 K, the density factor the true Tc.
        const double Tm = RealBmin(RealBmax(T, 200.0), 450.0);
        if (Tm <= 0.0) GuardedError("Tm", Tm, "Modelica.Math.log");
        // The constants are the natural logarithms of 373 and of 10, so this is 3.597 * log10(373
        // / Tm) + 0.205, the same x that myOfH forms directly with log10.
        const double x = (5.921578419643816 - std::log(Tm)) * 3.597 / 2.302585092994046 + 0.205;
        return 1e-06 * (810.0 - 0.77 * Tc) * kinematic15(x);
    }
    case WaterConstant: return 0.0008;
    case Liquid14: {
        // The power of ten is a kinematic viscosity and needs the density to become a dynamic one.
        // Its constant -4.9803 already contains the 1e-06 that liquid 16 applies as a separate
        // factor: at 0 degrees the two kinematic values are about 1.05e-05 and 1.10e-05.
        const double rho = Quorlen_Med_rhox_0T(Liquid14, T);
        return rho * powGuarded(10.0, "10",
                                -4e-07 * cube(Tc, "Tc") + 0.0001 * (Tc * Tc) - 0.0197 * Tc -
                                    4.9803,
                                "( -4E-07*Tc^3)+0.0001*Tc^2-0.0197*Tc-4.9803");
    }
    case Liquid16: {
        const double rho = Quorlen_Med_rhox_0T(Liquid16, T);
        return rho * (powGuarded(10.0, "10",
                                 -6.838e-07 * cube(Tc, "Tc") + 0.0001386 * (Tc * Tc) -
                                     0.01541 * Tc + 1.04,
                                 "( -6.838E-07*Tc^3)+0.0001386*Tc^2-0.01541*Tc+1.04") *
                      1e-06);
    }
    // Uses the absolute temperature. At 293 K the quotient is 1036 / 148 = 7, and exp(7 - 9.88) is
    // about 0.056.
    case Liquid17: return Corvane_exp(divGuarded(1036.0, "1036", T - 145.0, "T-145") - 9.88);
    default: return 0.0;
    }
}

// Differs from myOfT on purpose for air (1020 here), liquid 12 (142.2) and
// liquid 15 (Tc held to -50..140 degrees for both factors).
double myOfH(int medium, double h)
{
    switch (medium) {
    case Air:
    case MoistAir: {
        const double x = h / 1020.0 + kZeroOfEnthalpy;
        return divGuarded(2e-09 * x, "2E-09*x", 0.02524 + 2.422e-05 * x, "0.02524+2.422E-05*x");
    }
    case Water: {
        const double x = h / 4200.0;
        return 5e-05 * Corvane_exp(divGuarded(345.0, "345", 95.0 + x, "95+x"));
    }
    case Liquid11: {
        const double x = h / 100000.0;
        // The same cubic as in tOfH, but without adding 273, because viscosity11 expects degrees
        // and does its own holding at the range ends.
        return viscosity11((0.001 * cube(x, "x") - 0.0132 * (x * x) + 0.3372 * x - 0.0008) *
                           100.0);
    }
    case Liquid12: {
        const double x = h / 2000.0;
        return 8e-05 * Corvane_exp(divGuarded(384.0, "384", 142.2 + x, "142.2+x"));
    }
    case Liquid15: {
        // Holding Tc before the ratio is formed keeps T within 223..413 K and 373/T between about
        // 0.90 and 1.67, so the logarithm gets a positive argument however extreme h is.
        const double Tc = RealBmin(RealBmax(h / 2110.0, -50.0), 140.0);
        const double T = Tc + kZeroOfEnthalpy;
        const double r = divGuarded(373.0, "373", T, "T");
        if (r <= 0.0) GuardedError("373/T", r, "Modelica.Math.log10");
        const double x = 3.597 * std::log10(r) + 0.205;
        return 1e-06 * (810.0 - 0.77 * Tc) * kinematic15(x);
    }
    case WaterConstant: return 0.0008;
    case Liquid14:
    case Liquid16:
    // These three go through the temperature, so the result is what myOfT gives at tOfH(h). Liquid
    // 17 at h = 43000 becomes 293 K and again yields about 0.056.
    case Liquid17: return Quorlen_Med_myx_0T(medium, Quorlen_Med_Tx_0h(medium, h));
    default: return 0.0;
    }
}

// Density of liquid 11, held at its values for -50 and 140 degrees.
double density11(double Tc)
{
    // The held ends are 1115.8 at -50 degrees and 991.92 at 140 degrees; rhoOfT and rhoOfTp share
    // this law.
    Tc = RealBmax(RealBmin(Tc, 140.0), -50.0);
    return -0.0012 * (Tc * Tc) - 0.544 * Tc + 1091.6;
}

// Moist air is not handled here (0); callers take rhoOfTp or rhoOfHpx for it.
double rhoOfT(int medium, double T)
{
    const double Tc = T - kZeroOfEnthalpy;
    switch (medium) {
    case Air: return divGuarded(100000.0, "100000.0", kGasConstantAir * T, "287*T");
    case Water:
        // The absolute value is needed because a negative base has no real power 1.715. It makes
        // the law symmetric about its maximum of 1000 at 5 degrees; at 25 degrees the loss is 0.89
        // * 2^1.715, giving about 997.1.
        return 1000.0 - 0.89 * powGuarded(std::fabs(Tc - 5.0) / 10.0, "abs(Tc-5)/10", 1.715,
                                          "1.715");
    case Liquid11: return density11(Tc);
    case Liquid12: return 770.0 - 0.77 * Tc;
    case Liquid15: return 810.0 - 0.77 * Tc;
    case WaterConstant: return 1000.0;
    case Liquid14:
        return (-2e-09 * cube(Tc, "Tc") - 2e-06 * (Tc * Tc) - 0.0004 * Tc + 1.0909) * 1000.0;
    case Liquid16: return (-0.000775 * Tc + 0.9225) * 1000.0;
    case Liquid17: return 986.0 - 0.73 * Tc;
    default: return 0.0;
    }
}

// Pressure enters for the two gases alone; the liquids are taken as incompressible. Water at 20
// degrees has x = 8.4 and gives about 998.1, close to but not equal to the 998.2 of rhoOfT.
double rhoOfTp(int medium, double T, double p)
{
    const double Tc = T - kZeroOfEnthalpy;
    switch (medium) {
    case Air:
    case MoistAir: return divGuarded(p, "p", kGasConstantAir * T, "287*T");
    case Water: {
        // The water law is written in degrees above 273 K like every other
        // water correlation of the library; in kelvin it would give about
        // 1700 kg/m3.
        const double x = 0.42 * Tc;
        return 999.87 + 0.053763 * x - 0.032893 * (x * x) + 0.00018832 * cube(x, "x");
    }
    case Liquid11: return density11(Tc);
    case Liquid12: return 770.0 - 0.77 * Tc;
    case Liquid15: return 810.0 - 0.77 * Tc;
    case WaterConstant: return 1000.0;
    // A straight line, unlike the cubic in rhoOfT: at 0 degrees it gives 1087.6 against 1090.9.
    // The viscosity of liquid 14 uses the cubic one.
    case Liquid14: return -0.58521 * Tc + 1087.6;
    case Liquid16:
    case Liquid17: return Quorlen_Med_rhox_0T(medium, T);
    default: return 0.0;
    }
}

double rhoOfHpx(int medium, double h, double p, double xs, double xw)
{
    double rho;
    switch (medium) {
    // An ideal-gas law written directly in h, with rounded constants. At h = 0 the divisor is
    // about 78425, against 287 * 273 = 78351.
    case Air: rho = divGuarded(p, "p", 0.2857 * (h + 274500.0), "0.2857*(h+274500.0)"); break;
    case MoistAir: {
        const double T = Quorlen_Med_Tx_0hx(MoistAir, h, xs, xw);
        // Each 0.01 of vapour lowers the density by 1.6 percent at the same temperature.
        rho = divGuarded(p * (1.0 - 1.6 * xs), "p*(1-1.6*xs)", kGasConstantAir * T, "287*T");
        break;
    }
    case LiquidWithGas: {
        const double T = Quorlen_Med_Tx_0hx(LiquidWithGas, h, xs, 0.0);
        const double Tc = T - kZeroOfEnthalpy;
        // Here xw weights the two densities, while xs weighted the heat capacities in the
        // temperature above. The liquid part follows the density law of liquid 12.
        rho = (1.0 - xw) * (770.0 - 0.77 * Tc) +
              divGuarded(xw * p, "xw*p", kGasConstantAir * T, "287*T");
        break;
    }
    default: return 0.0;
    }
    // Smoothed so that the density never goes negative and stays
    // differentiable through zero.
    const double rho2 = rho * rho;
    // The added 0.001 keeps the divisor at 0.0316 or more, so rho = 0 gives 0 rather than 0/0. At
    // ordinary densities the effect is small: 1.2 becomes about 1.1996.
    return divGuarded(rho2, "rho^2", sqrtGuarded(rho2 + 0.001, "rho^2+0.001"),
                      "sqrt(rho^2+0.001)");
}

// A positive result is vapour above saturation, a negative one the amount that can still
// evaporate. At 293 K and p = 100000, psat is about 2334 and xsat about 0.0149: xs = 0.02 returns
// 0.0051, while xs = 0.01 with xw = 0.002 returns -0.002, not -0.0049.
double xcndsat(double p, double T, double xs, double xw)
{
    double psat = Corvane_exp(21.2115 - divGuarded(2866.19, "2866.19", T - 80.0, "T-80"));
    // Near boiling psat would reach p and the divisor p - psat would vanish. The cap leaves at
    // least 0.1 * p there and limits xsat to 0.622 * 9, about 5.6.
    psat = RealBmin(psat, 0.9 * p);
    const double xsat = divGuarded(0.622 * psat, "0.622*psat", p - psat, "p-psat");
    // Below saturation at most the liquid water present evaporates.
    return RealBmax(xs - xsat, -xw);
}

}  // namespace

extern "C" double Quorlen_Ma_sumvec(int n, RealArray x)
{
    FunctionFrame f;
    enterFunction(f, "Quorlen.Ma.sumvec");
    const MemoryMark mark = PushMark();
    // Must precede the loop, which reads n elements on trust. With n = 0 the sum is 0.
    AssertModelicaF(x.ndims >= 1 && x.dims[0] == n, "size(x, 1) == n",
                    "Dimension check of input to function failed");
    double y = 0.0;
    for (int i = 0; i < n; ++i) y = x.data[i] + y;
    PopMark(mark);
    leaveFunction(f);
    return y;
}

extern "C" double Quorlen_Med_Cpx_0T(int medium, double T)
{
    FunctionFrame f;
    enterFunction(f, "Quorlen.Med.Cp_T");
    const double y = cpOfT(medium, T);
    leaveFunction(f);
    return y;
}

extern "C" double Quorlen_Med_Tx_0h(int medium, double h)
{
    FunctionFrame f;
    enterFunction(f, "Quorlen.Med.T_h");
    const double y = tOfH(medium, h);
    leaveFunction(f);
    return y;
}

extern "C" double Quorlen_Med_Tx_0hx(int medium, double h, double xs, double xw)
{
    FunctionFrame f;
    enterFunction(f, "Quorlen.Med.T_hx");
    const double y = tOfHx(medium, h, xs, xw);
    leaveFunction(f);
    return y;
}

extern "C" double Quorlen_Med_hx_0Tx(int medium, double T, double xs, double xw)
{
    FunctionFrame f;
    enterFunction(f, "Quorlen.Med.h_Tx");
    const double y = hOfTx(medium, T, xs, xw);
    leaveFunction(f);
    return y;
}

extern "C" double Quorlen_Med_lax_0T(int medium, double T)
{
    FunctionFrame f;
    enterFunction(f, "Quorlen.Med.la_T");
    const double y = laOfT(medium, T);
    leaveFunction(f);
    return y;
}

extern "C" double Quorlen_Med_myx_0T(int medium, double T)
{
    FunctionFrame f;
    enterFunction(f, "Quorlen.Med.my_T");
    const double y = myOfT(medium, T);
    leaveFunction(f);
    return y;
}

extern "C" double Quorlen_Med_myx_0h(int medium, double h)
{
    FunctionFrame f;
    enterFunction(f, "Quorlen.Med.my_h");
    const double y = myOfH(medium, h);
    leaveFunction(f);
    return y;
}

// Also entered from within the viscosity of liquids 14 and 16 and from rhoOfTp, so its frame can
// be nested inside another one of this library.
extern "C" double Quorlen_Med_rhox_0T(int medium, double T)
{
    FunctionFrame f;
    enterFunction(f, "Quorlen.Med.rho_T");
    const double y = rhoOfT(medium, T);
    leaveFunction(f);
    return y;
}

extern "C" double Quorlen_Med_rhox_0Tp(int medium, double T, double p)
{
    FunctionFrame f;
    enterFunction(f, "Quorlen.Med.rho_Tp");
    const double y = rhoOfTp(medium, T, p);
    leaveFunction(f);
    return y;
}

extern "C" double Quorlen_Med_rhox_0hpx(int medium, double h, double p, double xs, double xw)
{
    FunctionFrame f;
    enterFunction(f, "Quorlen.Med.rho_hpx");
    const double y = rhoOfHpx(medium, h, p, xs, xw);
    leaveFunction(f);
    return y;
}

// The selector is accepted but ignored; the moist-air relation applies to whatever is passed.
extern "C" double Quorlen_Med_xcndsatx_0pTx(int /*medium*/, double p, double T, double xs,
                                            double xw)
{
    FunctionFrame f;
    enterFunction(f, "Quorlen.Med.xcndsat_pTx");
    const double y = xcndsat(p, T, xs, xw);
    leaveFunction(f);
    return y;
}
