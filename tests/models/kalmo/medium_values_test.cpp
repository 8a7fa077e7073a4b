// kalmo's model library: every medium correlation at one point against values
// transcribed independently from the correlations, the selector edges, the
// inverse pair T_h/h_T, the guarded failures with their texts and the
// function frames, and the heat-exchanger characteristics in its branches.
#include "../../../models/kalmo/medium.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "runtime_test_support.h"

namespace {

using vrxtest::InstanceFixture;
using vrxtest::raises;

// The order here fixes the columns of kExpected, so adding or moving a code means changing every
// row the same way. Codes 1 and 30 lead because they share their values for Cp, T_h, h_T, la and
// both viscosities and part only in the density functions.
constexpr int kMedia[12] = {1, 30, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
constexpr double kT = 313.15;
constexpr double kH = 50000;
constexpr double kP = 150000;

// One correlation with its expected results. The name is also the key by which evaluate picks the
// function, so it must match a string there exactly.
struct FunctionRow {
    const char* name;
    double values[12];  // per medium of kMedia
};

// Independent transcription of the correlations at T = 313.15 K, h = 50000 J/kg,
// p = 150000 Pa.
const FunctionRow kExpected[] = {
    {"Cp", {1005, 1005, 4178.267044050599, 3246.8912290875001, 2000, 4200, 3230.6374999999998,
            2258.5549999999998, 2055.0003999999999, 2150, 3478.2660000000001, 3266.9781149999999}},
    {"T_h", {322.75124378109456, 322.75124378109456, 284.90476190476193, 289.46249999999998, 298,
             284.90476190476193, 289.17374999999998, 296.69668246445497, 298.68561999999997,
             296.25581395348837, 288.00281625000002, 288.94771310764736}},
    {"h_T", {40350.749999999978, 40350.749999999978, 167757.52615308558, 125313.46603249991,
             80299.999999999956, 168629.99999999991, 126284.54781249992, 84716.499999999956,
             79497.008029999954, 86322.499999999956, 136073.68994999991, 127869.28065862492}},
    {"la", {0.027235010264333104, 0.027235010264333104, 0.63620977499999998, 0.37663501353375001,
            0.15078800000000001, 0.62, 0.35658105705500004, 0.16853109401249999,
            0.13064853536249998, 0.43834150000000005, 0.34713536109350002, 0.39197145499999997}},
    {"my_T", {1.908026424048652e-05, 1.908026424048652e-05, 0.00064209881308955035,
              0.0024438492291675318, 0.00064227781195156449, 0.00080000000000000004,
              0.002477678065660328, 0.003424736640621321, 0.0035524023323669006,
              0.024262232056528513, 0.0044182751414307761, 0.0035953449520407972}},
    {"my_h", {1.9493116536991291e-05, 1.9493116536991291e-05, 0.0012604127146641387,
              0.0051087251491841353, 0.00079526655866746872, 0.00080000000000000004,
              0.0057614599172610354, 0.0054333691919915845, 0.0047811306583065167,
              0.0482829633236255, 0.014595831904105256, 0.0078405800312871463}},
    {"rho_T", {1.1126682284819702, 0, 992.31485711470293, 1067.823973, 739.08450000000005, 1000,
               1071.48650959325, 779.08450000000005, 891.38375000000008, 956.69050000000004,
               1005.2339526617889, 1081.7958375000001}},
    {"rho_h", {0, 0, 999.34003000000007, 0, 999.34003000000007, 1000, 1083.8988578332344,
               791.75355450236964, 902.59364449999998, 0, 1047.5000733064155,
               1096.6028519687661}},
    {"rho_hp", {1.6191900707637876, 0, 999.34003000000007, 1082.3191833124999, 752.75, 1000,
                1083.8988578332344, 791.75355450236964, 902.59364449999998, 969.02325581395348,
                1047.5000733064155, 1096.6028519687661}},
    {"rho_Tp", {1.6690023427229552, 1.6690023427229552, 992.32615417224793, 1067.823973,
                739.08450000000005, 1000, 1071.48650959325, 779.08450000000005,
                891.38375000000008, 956.69050000000004, 1005.2339526617889,
                1081.7958375000001}},
};

// Calls the correlation a row names at the fixed point kT, kH, kP, passing just the arguments that
// function takes. The medium code goes through unchecked, which lets the unhandled-selector test
// use the same dispatch.
double evaluate(const std::string& name, int m)
{
    if (name == "Cp") return Quorlen_Med_Cpx_0T(m, kT);
    if (name == "T_h") return Quorlen_Med_Tx_0h(m, kH);
    if (name == "h_T") return Quorlen_Med_hx_0T(m, kT);
    if (name == "la") return Quorlen_Med_lax_0T(m, kT);
    if (name == "my_T") return Quorlen_Med_myx_0T(m, kT);
    if (name == "my_h") return Quorlen_Med_myx_0h(m, kH);
    if (name == "rho_T") return Quorlen_Med_rhox_0T(m, kT);
    if (name == "rho_h") return Quorlen_Med_rhox_0h(m, kH);
    if (name == "rho_hp") return Quorlen_Med_rhox_0hp(m, kH, kP);
    // Whatever matched no name above lands here, so a new row without its own branch would be
    // compared with the density from T and p.
    return Quorlen_Med_rhox_0Tp(m, kT, kP);
}

class KalmoMedium : public InstanceFixture {};

TEST_F(KalmoMedium, EveryCorrelationMatchesAnIndependentTranscription)
{
    for (const FunctionRow& row : kExpected) {
        for (int i = 0; i < 12; ++i) {
            const double expected = row.values[i];
            const double got = evaluate(row.name, kMedia[i]);
            // The tolerance is relative, so an expected 0 allows no deviation at all: rho_h of
            // medium 1, for instance, must come back as exactly zero. Those zeros mark media the
            // function has no branch for.
            EXPECT_NEAR(got, expected, 1e-12 * std::fabs(expected))
                << row.name << " medium " << kMedia[i];
        }
    }
}

TEST_F(KalmoMedium, UnhandledSelectorsGiveZero)
{
    // The codes lie beside the handled ones: 0 and 2 around 1, 9 and 20 around the run 10 to 19,
    // and 31 above 30. Each must yield a plain 0.0 from all ten functions, without raising an
    // error.
    for (int m : {0, 2, 9, 20, 31, -1}) {
        for (const FunctionRow& row : kExpected) EXPECT_EQ(evaluate(row.name, m), 0.0) << row.name << " " << m;
    }
}

// The density functions do not accept the same media. Code 30 has a density only when both T and p
// are given, here 1e5 / 86100 = 1.1614, and code 1 has none from h alone, as a gas density needs a
// pressure.
TEST_F(KalmoMedium, SelectorEdgesBetweenTheDensityFunctions)
{
    EXPECT_EQ(Quorlen_Med_rhox_0T(30, 300), 0.0);
    EXPECT_EQ(Quorlen_Med_rhox_0hp(30, 1000, 1e5), 0.0);
    EXPECT_EQ(Quorlen_Med_rhox_0h(1, 1000), 0.0);
    EXPECT_DOUBLE_EQ(Quorlen_Med_rhox_0Tp(30, 300, 1e5), 1e5 / (287 * 300.0));
}

TEST_F(KalmoMedium, WaterHeatCapacityAndEnthalpyKeepTheirOwnCoefficients)
{
    // 283 K is 10 degrees on the correlations' scale, whose offset is 273 and not 273.15. Enthalpy
    // over 10 is 4193.883676 against a heat capacity of 4193.883666, and that gap of 1e-5 is ten
    // times the tolerance here, so swapping the coefficients would fail.
    EXPECT_NEAR(Quorlen_Med_Cpx_0T(10, 283), 4193.883666, 1e-6);
    EXPECT_NEAR(Quorlen_Med_hx_0T(10, 283), 41938.83676, 1e-5);
    // h/Tc would equal Cp at the same point but for 0.034036 against 0.034026.
    EXPECT_NE(Quorlen_Med_hx_0T(10, 283) / 10, Quorlen_Med_Cpx_0T(10, 283));
}

TEST_F(KalmoMedium, EnthalpyAndTemperatureOfMedium19AreInverse)
{
    for (double T : {223.15, 263.0, 273.0, 293.15, 333.15, 373.15, 413.0}) {
        // T_h takes a square root to undo h_T, so changing a coefficient in one function without
        // the other breaks the round trip. The bound is an absolute 1e-9 K over the whole list.
        const double back = Quorlen_Med_Tx_0h(19, Quorlen_Med_hx_0T(19, T));
        EXPECT_NEAR(back, T, 1e-9) << T;
    }
}

TEST_F(KalmoMedium, ViscosityOfMedium11IsClampedOutside223To413K)
{
    // Exact equality is possible because a clamped temperature runs through the same arithmetic as
    // the limit itself. Two points below 223 show that the curve is flat there, and the last check
    // rules out a function that is constant everywhere.
    EXPECT_EQ(Quorlen_Med_myx_0T(11, 200), Quorlen_Med_myx_0T(11, 223));
    EXPECT_EQ(Quorlen_Med_myx_0T(11, 150), Quorlen_Med_myx_0T(11, 223));
    EXPECT_EQ(Quorlen_Med_myx_0T(11, 450), Quorlen_Med_myx_0T(11, 413));
    EXPECT_NE(Quorlen_Med_myx_0T(11, 300), Quorlen_Med_myx_0T(11, 223));
}

TEST_F(KalmoMedium, FramesAreBalancedOnReturn)
{
    VrxThreadData* td = VRX_GetThreadData();
    FunctionNameFrame outer{"outer", nullptr};
    // A marker frame and a count of 7 stand in for a caller's state. Starting from null and zero
    // would not tell a function that restores what it found from one that merely clears it.
    td->functionStack = &outer;
    td->externalObjectCount = 7;
    Quorlen_Med_myx_0h(14, 1000);  // nests my_T, T_h, rho_T
    const double v[3] = {1, 2, 3};
    RealArray x{1, nullptr, const_cast<double*>(v)};
    int dims[1] = {3};
    x.dims = dims;
    // 1*1 + 2*2 + 3*3 = 14; the call also passes the size check on both arguments, so this is the
    // normal return path of scprod.
    EXPECT_EQ(Quorlen_Ma_scprod(x, x), 14.0);
    EXPECT_EQ(td->functionStack, &outer);
    EXPECT_EQ(td->externalObjectCount, 7);
    // The marker lives on this test's stack, so the thread data must let go of it before the test
    // returns, or later code would follow a dangling pointer.
    td->functionStack = nullptr;
    td->externalObjectCount = 0;
}

// One call that must raise an error, with what the log has to hold afterwards. The call is a plain
// function pointer, so the lambdas in the table cannot capture anything.
struct Failure {
    const char* what;
    void (*call)();
    const char* text;   // the message naming the operands
    const char* frame;  // the function that failed, listed on the stack
};

// Receives the results of the failing calls; it sits at namespace scope because a lambda without
// captures cannot write to a local.
double sink;
// Builds an array descriptor claiming 3 elements for n = 3 and 2 for any other n. Sizes and data
// are static, so the returned pointers stay valid after the call, and all the vectors share the
// same data.
RealArray vector(int n)
{
    static double data[3] = {1, 2, 3};
    static int sizes[2][1] = {{3}, {2}};
    return RealArray{1, n == 3 ? sizes[0] : sizes[1], data};
}

// Each input hits its guard exactly: -274400 + 274400 = 0, 145 - 145 = 0, and 178 K is -95
// degrees, so 95 + x = 0. For medium 19, h = -2e6 makes the radicand about 574294.5 - 977015.7,
// which is negative. The scprod rows spoil one argument at a time, so each size check is reached
// by itself.
const Failure kFailures[] = {
    {"rho_T of air at 0 K", [] { sink = Quorlen_Med_rhox_0T(1, 0); },
     "division by zero: (100000.0) / (287*T)", "Quorlen.Med.rho_T"},
    {"rho_Tp of air at 0 K", [] { sink = Quorlen_Med_rhox_0Tp(1, 0, 1e5); },
     "division by zero: (p) / (287*T)", "Quorlen.Med.rho_Tp"},
    {"rho_hp of air at h = -274400", [] { sink = Quorlen_Med_rhox_0hp(1, -274400, 1e5); },
     "division by zero: (p) / (0.28557*(h+274400.0))", "Quorlen.Med.rho_hp"},
    {"T_h of medium 19 below its root", [] { sink = Quorlen_Med_Tx_0h(19, -2e6); },
     "574294.5353019114+h/2.04705", "Quorlen.Med.T_h"},
    {"my_T of medium 17 at 145 K", [] { sink = Quorlen_Med_myx_0T(17, 145); },
     "division by zero: (1036) / (T-145)", "Quorlen.Med.my_T"},
    {"my_T of medium 10 at -95 C", [] { sink = Quorlen_Med_myx_0T(10, 178); },
     "division by zero: (345) / (95+x)", "Quorlen.Med.my_T"},
    {"scprod of a 2-vector first", [] { sink = Quorlen_Ma_scprod(vector(2), vector(3)); },
     "size(x, 1) == 3", "Quorlen.Ma.scprod"},
    {"scprod of a 2-vector second", [] { sink = Quorlen_Ma_scprod(vector(3), vector(2)); },
     "size(y, 1) == 3", "Quorlen.Ma.scprod"},
};

TEST_F(KalmoMedium, GuardedFailuresNameTheirOperandsAndTheFunction)
{
    for (const Failure& f : kFailures) {
        // Without clearing, messages from the previous row could satisfy this one, since several
        // rows share a function name.
        vrxtest::logged().clear();
        EXPECT_EQ(raises(f.call), 1) << f.what;
        bool text = false, stack = false, frame = false, dimension = false;
        for (const std::string& m : vrxtest::messages()) {
            text = text || m.find(f.text) != std::string::npos;
            stack = stack || m.find("The stack of functions is:") != std::string::npos;
            // The function name must be a whole message by itself, unlike the other texts, which
            // may be part of a longer one.
            frame = frame || m == f.frame;
            dimension = dimension || m.find("Dimension check of input to function failed") != std::string::npos;
        }
        EXPECT_TRUE(text) << f.what;
        EXPECT_TRUE(stack && frame) << f.what;
        if (std::string(f.frame) == "Quorlen.Ma.scprod") {
            EXPECT_TRUE(dimension) << f.what;
        }
        // The stack pointer and the error code are put back by hand so that nothing the failed
        // call left behind carries over into the next row.
        VRX_GetThreadData()->functionStack = nullptr;
        did.errorCode = 0;
    }
}

// ---- heat-exchanger characteristics ----------------------------------------------

struct HxCase {
    const char* what;
    // Read by position in calc, so the order must follow the parameters of the calculation. The
    // entries at index 9, 10 and 11 are integers held as doubles.
    double in[26];
    double out[19];
};

// in: Kst, Kexp, fgst, h, b, l, hotrat, Dhh, Dhc, typ, flh, flc, Reh, Rec, mh, mc,
//     h1.p, h2.p, c1.p, c2.p, Dpgh, Dpgc, Th, Tc, mmin, DPlin.
const HxCase kHxCases[] = {
    {"model start point: cold side is the minimum side",
     {0.015, 0.3, 4, 0.1, 0.1, 0.1, 0.4, 0.003, 0.003, 2, 14, 1, 1000, 1000, 1, 1, 100000, 100000,
      200000, 100000, 1000, 1000, 300, 300, 0.001, 100},
     {0.16025060051253692, 1854.2509882281622, 63777.777777777774, 3174.75, 1005,
      1178.3781887616824, 2535.2838296673935, 389.40630813330932, 27088.333333333332,
      0.059999999999999998, 0.059999999999999998, 16, 8, 0.0038520177220305579,
      1.8458130806620318e-05, 0.0020000000000000005, 0.0060000000000000001,
      0.014999999999999999, 0.014999999999999999}},
    {"small hot flow: hot side minimum, hot drop below DPlin taken linear",
     {0.015, 0.3, 4, 0.1, 0.1, 0.1, 0.4, 0.003, 0.003, 2, 14, 1, 5000, 1000, 0.01, 1, 100050,
      100000, 200000, 100000, 0, 1000, 320, 300, 0.001, 100},
     {0.29509412230695586, 340.00731595036223, 63777.777777777774, 3259.75, 1005,
      11.516596209545742, 2535.2838296673935, 7.4914003877135853, 27088.333333333332,
      0.037022031763200576, 0.059999999999999998, 9.8725418035201535, 8,
      0.0020022958624132592, 1.8458130806620318e-05, 0.0020000000000000005,
      0.0060000000000000001, 0.009255507940800144, 0.014999999999999999}},
    {"equal capacity rates: hot side minimum; |dp| exactly DPlin: linear slope",
     {0.015, 0.3, 4, 0.1, 0.1, 0.1, 0.4, 0.003, 0.003, 2, 1, 1, 1000, 1000, 1, -1, 100100, 100000,
      200000, 100000, 0, 1000, 300, 300, 0.001, 100},
     {0.55689899548188482, 13007.757111709589, 63777.777777777774, 1005, 1005,
      5070.5676593347871, 2535.2838296673935, 81264.999999999985, 27088.333333333332,
      0.059999999999999998, 0.059999999999999998, 16, 8, 1.8458130806620318e-05,
      1.8458130806620318e-05, 0.0020000000000000005, 0.0060000000000000001,
      0.014999999999999999, 0.014999999999999999}},
};

// Spreads one table row over the 26 parameters, turning the type and the two medium codes back
// into integers.
Quorlen_SS_HxMxCalcx_0CF_Result calc(const double* a)
{
    return Quorlen_SS_HxMxCalcx_0CF(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
                                    static_cast<int>(a[9]), static_cast<int>(a[10]),
                                    static_cast<int>(a[11]), a[12], a[13], a[14], a[15], a[16],
                                    a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[25]);
}

// The minimum side is the one with the smaller flow times heat capacity. The first case has
// 3174.75 hot against 1005 cold, the second 0.01 * 3259.75 = 32.6 against 1005, and the third a
// tie at 1005, where the negative cold flow counts by its size and the hot side is chosen.
TEST_F(KalmoMedium, HeatExchangerCharacteristicsInEachBranch)
{
    for (const HxCase& c : kHxCases) {
        const Quorlen_SS_HxMxCalcx_0CF_Result r = calc(c.in);
        // The result is read as 19 doubles in a row starting at eps, in the order of the expected
        // values. A field added to or moved in the result needs the same change in every case.
        const double* got = &r.eps;
        for (int i = 0; i < 19; ++i)
            EXPECT_NEAR(got[i], c.out[i], 1e-12 * std::fabs(c.out[i])) << c.what << ", field " << i + 1;
    }
}

TEST_F(KalmoMedium, HeatExchangerLinearSlopeAtExactlyDPlin)
{
    // The third case's hot side has |dp| = DPlin: the slope is DPlin/sqrt(m0^2 + mmin^2),
    // not the quadratic one zdp/(2 rho) (m/a)^2/m.
    const HxCase& c = kHxCases[2];
    const Quorlen_SS_HxMxCalcx_0CF_Result r = calc(c.in);
    // The gas density uses the mean of the hot pressures, (100100 + 100000) / 2 = 100050, at the
    // hot temperature of 300 K.
    const double rho = 100050 / (287 * 300.0);
    const double quadratic = r.zdph / (2 * rho) * std::pow(1 / r.ah, 2) / 1;
    EXPECT_GT(std::fabs(r.dpdmh - quadratic), 1.0);
    // m0 is the flow at which the quadratic law gives a drop of exactly 100, found by solving
    // zdp/(2 rho) (m/a)^2 = 100 for m. The 1e-6 below is mmin squared, 0.001^2, which keeps the
    // divisor at 0.001 or more even for a vanishing m0.
    const double m0 = std::sqrt(std::fabs(2 * rho * 100 / r.zdph)) * r.ah;
    EXPECT_NEAR(r.dpdmh, 100 / std::sqrt(m0 * m0 + 1e-6), 1e-9 * r.dpdmh);
}

// An unhandled code raises nothing in the correlations themselves: they return 0 for heat
// capacity, viscosity and conductivity. The error first appears where the conductivity becomes a
// divisor.
TEST_F(KalmoMedium, HeatExchangerWithUnhandledMediumFailsAtThePrandtlNumber)
{
    double in[26];
    std::copy(std::begin(kHxCases[0].in), std::end(kHxCases[0].in), in);
    in[10] = 2;  // hot medium code no correlation handles
    // Static storage lets the lambda reach the inputs without a capture, which keeps it
    // convertible to the plain function pointer used for such calls elsewhere in these tests.
    static const double* args;
    args = in;
    EXPECT_EQ(raises([] { calc(args); }), 1);
    bool text = false;
    for (const std::string& m : vrxtest::messages())
        text = text || m.find("division by zero: (cp*my) / (la)") != std::string::npos;
    EXPECT_TRUE(text);
    VRX_GetThreadData()->functionStack = nullptr;
}

}  // namespace
