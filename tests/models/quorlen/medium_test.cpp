// Quorlen medium properties and vector sum: values per selector against the
// correlations worked out independently, the enthalpy/temperature pairs, the
// limits, unhandled selectors, the error reports with their exact texts and
// the function-name frames they list, and the frame bookkeeping on return.

#include "../../../models/common/quorlen/quorlen.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime_test_support.h"

namespace {

using Value = double (*)();

// The call is a lambda without captures, so it converts to the plain function pointer and its
// arguments are fixed in the table. The label is used for failure messages and also picks the
// tolerance in ValuesPerSelector.
struct ValueCase {
    const char* call;
    Value value;
    double expected;
};

// At T = 320 K (Tc = 47), h as given; expected values computed from the
// correlations outside the library.
const ValueCase kValues[] = {
    {"Cp_T(1)", [] { return Quorlen_Med_Cpx_0T(1, 320); }, 1010},
    {"Cp_T(30)", [] { return Quorlen_Med_Cpx_0T(30, 320); }, 1010},
    {"Cp_T(10)", [] { return Quorlen_Med_Cpx_0T(10, 320); }, 4180.1677975906},
    {"Cp_T(11)", [] { return Quorlen_Med_Cpx_0T(11, 320); }, 3281.5182},
    {"Cp_T(12)", [] { return Quorlen_Med_Cpx_0T(12, 320); }, 2000},
    {"Cp_T(13)", [] { return Quorlen_Med_Cpx_0T(13, 320); }, 4200},
    {"Cp_T(14)", [] { return Quorlen_Med_Cpx_0T(14, 320); }, 3259.75},
    {"Cp_T(15)", [] { return Quorlen_Med_Cpx_0T(15, 320); }, 2110},
    {"Cp_T(16)", [] { return Quorlen_Med_Cpx_0T(16, 320); }, 2080.592},
    {"Cp_T(17)", [] { return Quorlen_Med_Cpx_0T(17, 320); }, 2150},
    {"T_h(1)", [] { return Quorlen_Med_Tx_0h(1, 20100); }, 293},
    {"T_h(30)", [] { return Quorlen_Med_Tx_0h(30, 20100); }, 293},
    {"T_h(10)", [] { return Quorlen_Med_Tx_0h(10, 84000); }, 293},
    {"T_h(11)", [] { return Quorlen_Med_Tx_0h(11, 150000); }, 320.8675},
    {"T_h(12)", [] { return Quorlen_Med_Tx_0h(12, 40000); }, 293},
    {"T_h(13)", [] { return Quorlen_Med_Tx_0h(13, 84000); }, 293},
    {"T_h(14)", [] { return Quorlen_Med_Tx_0h(14, 150000); }, 320.56125},
    {"T_h(15)", [] { return Quorlen_Med_Tx_0h(15, 42200); }, 293},
    {"T_h(16)", [] { return Quorlen_Med_Tx_0h(16, 150000); }, 346.58402},
    {"T_h(17)", [] { return Quorlen_Med_Tx_0h(17, 43000); }, 293},
    {"la_T(1)", [] { return Quorlen_Med_lax_0T(1, 320); }, 0.02775272323596753},
    {"la_T(1) at 293 K", [] { return Quorlen_Med_lax_0T(1, 293); }, 0.0256951},
    {"la_T(10)", [] { return Quorlen_Med_lax_0T(10, 320); }, 0.64531},
    {"la_T(11)", [] { return Quorlen_Med_lax_0T(11, 320); }, 0.37461283},
    {"la_T(12)", [] { return Quorlen_Med_lax_0T(12, 320); }, 0.15024},
    {"la_T(13)", [] { return Quorlen_Med_lax_0T(13, 320); }, 0.62},
    {"la_T(14)", [] { return Quorlen_Med_lax_0T(14, 320); }, 0.3607925774},
    {"la_T(15)", [] { return Quorlen_Med_lax_0T(15, 320); }, 0.16681740725},
    {"la_T(16)", [] { return Quorlen_Med_lax_0T(16, 320); }, 0.130029095},
    {"la_T(17)", [] { return Quorlen_Med_lax_0T(17, 320); }, 0.43567},
    {"my_T(1)", [] { return Quorlen_Med_myx_0T(1, 320); }, 1.939958290896746e-05},
    {"my_T(1) at 293 K", [] { return Quorlen_Med_myx_0T(1, 293); }, 1.81220e-05},
    {"my_T(10)", [] { return Quorlen_Med_myx_0T(10, 320); }, 0.0005677041783101966},
    {"my_T(11)", [] { return Quorlen_Med_myx_0T(11, 320); }, 0.0020174917478394685},
    {"my_T(12)", [] { return Quorlen_Med_myx_0T(12, 320); }, 0.0005960918914766308},
    {"my_T(13)", [] { return Quorlen_Med_myx_0T(13, 320); }, 0.0008},
    {"my_T(14)", [] { return Quorlen_Med_myx_0T(14, 320); }, 0.002002295862413259},
    {"my_T(15)", [] { return Quorlen_Med_myx_0T(15, 320); }, 0.002922908764172515},
    {"my_T(16)", [] { return Quorlen_Med_myx_0T(16, 320); }, 0.0031504581579209294},
    {"my_T(17)", [] { return Quorlen_Med_myx_0T(17, 320); }, 0.01906311429161162},
    {"my_h(1)", [] { return Quorlen_Med_myx_0h(1, 80000); }, 2.0824533719774464e-05},
    {"my_h(10)", [] { return Quorlen_Med_myx_0h(10, 80000); }, 0.001029753979145768},
    {"my_h(11)", [] { return Quorlen_Med_myx_0h(11, 80000); }, 0.003705513580129893},
    {"my_h(12)", [] { return Quorlen_Med_myx_0h(12, 80000); }, 0.0006582604864662892},
    {"my_h(13)", [] { return Quorlen_Med_myx_0h(13, 80000); }, 0.0008},
    {"my_h(15)", [] { return Quorlen_Med_myx_0h(15, 80000); }, 0.0036205522635555736},
    {"rho_T(1)", [] { return Quorlen_Med_rhox_0T(1, 320); }, 1.088850174216028},
    {"rho_T(10)", [] { return Quorlen_Med_rhox_0T(10, 320); }, 989.5705227843631},
    {"rho_T(11)", [] { return Quorlen_Med_rhox_0T(11, 320); }, 1063.3812},
    {"rho_T(12)", [] { return Quorlen_Med_rhox_0T(12, 320); }, 733.81},
    {"rho_T(13)", [] { return Quorlen_Med_rhox_0T(13, 320); }, 1000},
    {"rho_T(14)", [] { return Quorlen_Med_rhox_0T(14, 320); }, 1067.474354},
    {"rho_T(15)", [] { return Quorlen_Med_rhox_0T(15, 320); }, 773.81},
    {"rho_T(16)", [] { return Quorlen_Med_rhox_0T(16, 320); }, 886.075},
    {"rho_T(17)", [] { return Quorlen_Med_rhox_0T(17, 320); }, 951.69},
    {"rho_Tp(1)", [] { return Quorlen_Med_rhox_0Tp(1, 320, 2e5); }, 2.177700348432056},
    {"rho_Tp(11)", [] { return Quorlen_Med_rhox_0Tp(11, 320, 2e5); }, 1063.3812},
    {"rho_Tp(12)", [] { return Quorlen_Med_rhox_0Tp(12, 320, 2e5); }, 733.81},
    {"rho_Tp(13)", [] { return Quorlen_Med_rhox_0Tp(13, 320, 2e5); }, 1000},
    {"rho_Tp(14) linear", [] { return Quorlen_Med_rhox_0Tp(14, 320, 2e5); }, 1060.09513},
    {"rho_Tp(15)", [] { return Quorlen_Med_rhox_0Tp(15, 320, 2e5); }, 773.81},
    {"rho_Tp(16)", [] { return Quorlen_Med_rhox_0Tp(16, 320, 2e5); }, 886.075},
    {"rho_Tp(17)", [] { return Quorlen_Med_rhox_0Tp(17, 320, 2e5); }, 951.69},
    {"rho_hpx(1)", [] { return Quorlen_Med_rhox_0hpx(1, 20200, 1e5, 0, 0); }, 1.1872870861887463},
    {"rho_hpx(30)", [] { return Quorlen_Med_rhox_0hpx(30, 45000, 1e5, 0.01, 0.002); },
     1.171179283879388},
    {"rho_hpx(50)", [] { return Quorlen_Med_rhox_0hpx(50, 60000, 1e5, 0.1, 0.05); },
     708.4693528856151},
    {"xcndsat_pTx above saturation", [] { return Quorlen_Med_xcndsatx_0pTx(1, 101325, 293, 0.02, 0); },
     0.0053364952813809464},
};

// Both tolerances are relative. For an expected 1010 the first pass allows about 0.01 and the
// second about 1e-8. An entry with an expected value of 0 would have to match exactly, so zero
// results are tested separately below.
TEST(QuorlenMedium, ValuesPerSelector)
{
    for (const ValueCase& c : kValues)
        EXPECT_NEAR(c.value(), c.expected, 1e-5 * std::fabs(c.expected)) << c.call;
    // The tight comparison on the values that were not rounded for the table.
    for (const ValueCase& c : kValues) {
        // The label decides here: entries that contain "293 K" carry about six digits and would
        // fail at 1e-11. A new rounded entry needs the same words in its label, and an exact one
        // must not have them.
        if (std::string(c.call).find("293 K") != std::string::npos) continue;
        EXPECT_NEAR(c.value(), c.expected, 1e-11 * std::fabs(c.expected)) << c.call;
    }
}

// The enthalpy-based viscosity takes the temperature-based one for 14, 16, 17.
TEST(QuorlenMedium, ViscosityOfEnthalpyDelegates)
{
    // Exact equality holds because both sides run the same two steps, enthalpy to temperature and
    // then temperature to viscosity.
    for (int medium : {14, 16, 17})
        EXPECT_EQ(Quorlen_Med_myx_0h(medium, 90000),
                  Quorlen_Med_myx_0T(medium, Quorlen_Med_Tx_0h(medium, 90000)))
            << medium;
}

TEST(QuorlenMedium, MoistAirEnthalpyAndTemperatureAreInverse)
{
    // Each row is T, xs and xw. The enthalpy is 1010*Tc + 2500000*xs + 4200*xw*Tc with Tc = T -
    // 273, so the row at 273 K leaves just the xs term, 12500, and the row at 250 K gives a
    // negative enthalpy.
    const double cases[][3] = {{293, 0.01, 0}, {250, 0, 0.003}, {400, 0.02, 0.01}, {273, 0.005, 0}};
    for (const auto& c : cases) {
        const double h = Quorlen_Med_hx_0Tx(30, c[0], c[1], c[2]);
        EXPECT_NEAR(Quorlen_Med_Tx_0hx(30, h, c[1], c[2]), c[0], 1e-10) << c[0];
    }
    // Tc = 20 gives 1010*20 = 20200, and xs = 0.01 adds 25000.
    EXPECT_DOUBLE_EQ(Quorlen_Med_hx_0Tx(30, 293, 0.01, 0), 45200);
}

// Air and the liquid with gas take different heat capacities in the two
// directions, so each is checked against its own relation.
TEST(QuorlenMedium, AirAndLiquidWithGasFollowTheirOwnRelations)
{
    // The fractions passed for air, 0.3 and 0.2, must leave its result unchanged. For selector 50
    // the xs of 0.2 counts and the xw of 0.7 does not: at 293 K the enthalpy is 4020 + 32000 =
    // 36020.
    for (double T : {250.0, 293.0, 450.0}) {
        const double Tc = T - 273;
        EXPECT_DOUBLE_EQ(Quorlen_Med_hx_0Tx(1, T, 0.3, 0.2), 1010 * Tc);
        EXPECT_DOUBLE_EQ(Quorlen_Med_hx_0Tx(50, T, 0.2, 0.7), 1005 * 0.2 * Tc + 0.8 * 2000 * Tc);
    }
    // On the way back air divides by 1005 instead of 1010, and selector 50 weights its gas share
    // with 1010 instead of 1005. The negative enthalpy covers temperatures below 273 K.
    for (double h : {-20000.0, 20200.0, 150000.0}) {
        EXPECT_DOUBLE_EQ(Quorlen_Med_Tx_0hx(1, h, 0.3, 0.2), h / 1005 + 273);
        EXPECT_DOUBLE_EQ(Quorlen_Med_Tx_0hx(50, h, 0.2, 0.7), h / (0.8 * 2000 + 0.2 * 1010) + 273);
    }
    // The round trip does not close: 1010*20 = 20200, and 20200/1005 is about 20.0995. The
    // tolerance is far smaller than the offset of 0.0995, so using one heat capacity for both
    // directions would fail here.
    EXPECT_NEAR(Quorlen_Med_Tx_0hx(1, Quorlen_Med_hx_0Tx(1, 293, 0, 0), 0, 0), 293.0995, 1e-4);
}

// Water density from temperature and pressure is about 1000 kg/m3 and close
// to the temperature-only law; the law in kelvin gave about 1700.
TEST(QuorlenMedium, WaterDensityOfTemperatureAndPressure)
{
    EXPECT_NEAR(Quorlen_Med_rhox_0Tp(10, 293, 1e5), 998.1122971372799, 1e-9);
    // Doubling the pressure has little effect: the temperature-only law gives about 989.5705 at
    // 320 K, some 0.008 more.
    EXPECT_NEAR(Quorlen_Med_rhox_0Tp(10, 320, 2e5), 989.5625099292077, 1e-9);
    // The two laws are different fits, so they are held together by an absolute 2 kg/m3 and not by
    // a relative tolerance.
    for (double T : {280.0, 293.0, 320.0, 350.0})
        EXPECT_NEAR(Quorlen_Med_rhox_0Tp(10, T, 1e5), Quorlen_Med_rhox_0T(10, T), 2.0) << T;
}

TEST(QuorlenMedium, MoistAirDensity)
{
    // The temperature-only density has no branch for moist air and returns 0, the same as for an
    // unknown selector. With a pressure, the next line expects the ideal gas law, about 1.205
    // kg/m3.
    EXPECT_EQ(Quorlen_Med_rhox_0T(30, 293), 0);
    EXPECT_DOUBLE_EQ(Quorlen_Med_rhox_0Tp(30, 293, 101325), 101325 / (287 * 293.0));
}

TEST(QuorlenMedium, LimitedRanges)
{
    // Liquid 11: Tc held to -50..140 for the viscosity.
    EXPECT_EQ(Quorlen_Med_myx_0T(11, 413), Quorlen_Med_myx_0T(11, 500));
    // 223 K is -50 degrees and 150 K is -123, which is held to -50, so the two agree exactly. At
    // the other end 413 K is 140 degrees.
    EXPECT_EQ(Quorlen_Med_myx_0T(11, 223), Quorlen_Med_myx_0T(11, 150));
    // 400 K is 127 degrees, inside the range, so the value must still change there. Without this a
    // limit set too low, or a constant, would pass the two checks above.
    EXPECT_NE(Quorlen_Med_myx_0T(11, 400), Quorlen_Med_myx_0T(11, 413));
    // Liquid 15: the logarithm sees 450 K, the density factor keeps falling.
    const double ratio = Quorlen_Med_myx_0T(15, 500) / Quorlen_Med_myx_0T(15, 460);
    // Both temperatures lie above 450 K, so the logarithmic parts cancel in the ratio and the
    // density factors remain: 635.21 / 666.01, about 0.954.
    EXPECT_NEAR(ratio, (810 - 0.77 * 227) / (810 - 0.77 * 187), 1e-12);
    // Liquid 11 density held to -50..140.
    EXPECT_EQ(Quorlen_Med_rhox_0T(11, 413), Quorlen_Med_rhox_0T(11, 600));
    // 100 K is held to 223 K, and the pressure argument has no effect for this liquid.
    EXPECT_EQ(Quorlen_Med_rhox_0Tp(11, 100, 1e5), Quorlen_Med_rhox_0T(11, 223));
}

// The result is the vapour fraction minus the saturation fraction, but not less than minus the
// last argument. The capped case has psat = 0.9 p, so xsat = 0.622 * 0.9 / 0.1 = 5.598 and the
// result is 4.402. Without the cap, p - psat would pass through zero as the temperature rises.
TEST(QuorlenMedium, CondensationBelowSaturation)
{
    // Saturation at 293 K is about 0.0147, so 0.005 lies below it. The shortfall is cut to 0
    // because the last argument is 0.
    EXPECT_EQ(Quorlen_Med_xcndsatx_0pTx(0, 101325, 293, 0.005, 0), 0);
    // The shortfall is about -0.0137, but no more than the 0.002 in the last argument can be taken
    // back.
    EXPECT_EQ(Quorlen_Med_xcndsatx_0pTx(0, 101325, 293, 0.001, 0.002), -0.002);
    // Saturation pressure held to 0.9 p: a hot stream keeps a finite xsat.
    EXPECT_NEAR(Quorlen_Med_xcndsatx_0pTx(0, 1e5, 500, 10, 0), 10 - 0.622 * 9, 1e-12);
}

TEST(QuorlenMedium, AirDensityAtZeroPressureIsZero)
{
    // The enthalpy keeps the divisor 0.2857*(h + 274500) at about 84196, so the zero comes from
    // the pressure and not from a failed division.
    EXPECT_EQ(Quorlen_Med_rhox_0hpx(1, 20200, 0, 0, 0), 0);
}

// Selector 99 is unknown to each of the ten functions. The last two entries use 10, which other
// functions handle but T_hx and rho_hpx do not. A missing branch gives 0 without an error, so a
// caller notices it only when it divides by the result.
TEST(QuorlenMedium, UnhandledSelectorGivesZero)
{
    const Value calls[] = {
        [] { return Quorlen_Med_Cpx_0T(99, 300); },
        [] { return Quorlen_Med_Tx_0h(99, 1000); },
        [] { return Quorlen_Med_Tx_0hx(99, 1000, 0.1, 0.1); },
        [] { return Quorlen_Med_hx_0Tx(99, 300, 0.1, 0.1); },
        [] { return Quorlen_Med_lax_0T(99, 300); },
        [] { return Quorlen_Med_myx_0T(99, 300); },
        [] { return Quorlen_Med_myx_0h(99, 1000); },
        [] { return Quorlen_Med_rhox_0T(99, 300); },
        [] { return Quorlen_Med_rhox_0Tp(99, 300, 1e5); },
        [] { return Quorlen_Med_rhox_0hpx(99, 1000, 1e5, 0.1, 0.1); },
        [] { return Quorlen_Med_Tx_0hx(10, 1000, 0.1, 0.1); },
        [] { return Quorlen_Med_rhox_0hpx(10, 1000, 1e5, 0.1, 0.1); },
    };
    for (Value call : calls) EXPECT_EQ(call(), 0);
}

// The array borrows data and dims without copying, so both must outlive its use. The length is
// written into the caller's dims, and a second call with the same dims changes the length seen
// through the first array.
RealArray vector(double* data, int* dims, int n)
{
    dims[0] = n;
    return RealArray{1, dims, data};
}

TEST(QuorlenMedium, VectorSum)
{
    double data[3] = {1.5, -4, 10};
    int dims[1];
    // 1.5, -4 and 10 are exact in binary, so the sum can be compared with EXPECT_EQ.
    EXPECT_EQ(Quorlen_Ma_sumvec(3, vector(data, dims, 3)), 7.5);
    // n has to match the vector's length even when it is zero, which is why the vector is rebuilt
    // with length 0.
    EXPECT_EQ(Quorlen_Ma_sumvec(0, vector(data, dims, 0)), 0);
}

// Frame discipline on a normal return: the caller's frame head and external
// object count are found again, whatever the function did in between.
TEST(QuorlenMedium, FunctionsRestoreFrameHeadAndCount)
{
    VrxThreadData* record = VRX_GetThreadData();
    ASSERT_NE(record, nullptr);
    FunctionNameFrame outer{"caller", nullptr};
    record->functionStack = &outer;
    // Any nonzero count would do: a function that reset the count to 0 instead of restoring it
    // would show up.
    record->externalObjectCount = 7;
    double data[2] = {1, 2};
    int dims[1];
    EXPECT_EQ(Quorlen_Ma_sumvec(2, vector(data, dims, 2)), 3);
    // Selector 16 goes through the temperature-based viscosity, so inner frames are pushed and
    // removed before the outer function returns.
    EXPECT_GT(Quorlen_Med_myx_0h(16, 90000), 0);  // nested calls
    // Moist air takes its temperature from T_hx, another nested call.
    EXPECT_GT(Quorlen_Med_rhox_0hpx(30, 45000, 1e5, 0.01, 0), 0);
    EXPECT_EQ(record->functionStack, &outer);
    EXPECT_EQ(record->externalObjectCount, 7);
    // outer is a local variable, so the thread's record must not keep pointing at it for later
    // tests.
    record->functionStack = nullptr;
    record->externalObjectCount = 0;
}

// ---- errors ---------------------------------------------------------------

using Call = void (*)();

// The call returns nothing, since it is expected to end in an error and not to deliver a value.
struct ErrorCase {
    const char* what;
    Call call;
    std::vector<std::string> texts;  // the report and the function frames, in order
};

// Makes 1010 + 4200*xw vanish. The product has to come out as exactly -1010, because an error is
// raised for a divisor of zero and not for a merely small one.
const double kMinusXw = -1010.0 / 4200.0;

// Each argument puts one divisor on zero: 178 K is -95 degrees for 95 + x, h = -284400 over 2000
// is -142.2 for 142.2 + x, and xs = 2000/990 cancels 2000 - 990*xs. Where functions are nested the
// inner name comes first, as with T_hx before rho_hpx.
const ErrorCase kErrors[] = {
    {"T_hx(30) with 1010+4200*xw = 0", [] { Quorlen_Med_Tx_0hx(30, 1000, 0, kMinusXw); },
     {"\nModel error - division by zero: (h-2500000.0*xs) / (1010+4200*xw) = (1000) / (0)\n",
      "The stack of functions is:", "Quorlen.Med.T_hx"}},
    {"rho_hpx(30) through T_hx", [] { Quorlen_Med_rhox_0hpx(30, 1000, 1e5, 0, kMinusXw); },
     {"\nModel error - division by zero: (h-2500000.0*xs) / (1010+4200*xw) = (1000) / (0)\n",
      "The stack of functions is:", "Quorlen.Med.T_hx", "Quorlen.Med.rho_hpx"}},
    {"T_hx(50) with no heat capacity", [] { Quorlen_Med_Tx_0hx(50, 500, 2000.0 / 990.0, 0); },
     {"\nModel error - division by zero: (h) / ((1-xs)*2000+xs*1010) = (500) / (0)\n",
      "The stack of functions is:", "Quorlen.Med.T_hx"}},
    {"xcndsat at 80 K", [] { Quorlen_Med_xcndsatx_0pTx(1, 1e5, 80, 0.01, 0); },
     {"\nModel error - division by zero: (2866.19) / (T-80) = (2866.19) / (0)\n",
      "The stack of functions is:", "Quorlen.Med.xcndsat_pTx"}},
    {"rho_T(1) at 0 K", [] { Quorlen_Med_rhox_0T(1, 0); },
     {"\nModel error - division by zero: (100000.0) / (287*T) = (100000) / (0)\n",
      "The stack of functions is:", "Quorlen.Med.rho_T"}},
    {"rho_Tp(30) at 0 K", [] { Quorlen_Med_rhox_0Tp(30, 0, 1e5); },
     {"\nModel error - division by zero: (p) / (287*T) = (100000) / (0)\n",
      "The stack of functions is:", "Quorlen.Med.rho_Tp"}},
    {"my_T(10) at -95 degrees", [] { Quorlen_Med_myx_0T(10, 178); },
     {"\nModel error - division by zero: (345) / (95+x) = (345) / (0)\n",
      "The stack of functions is:", "Quorlen.Med.my_T"}},
    {"my_T(17) at 145 K", [] { Quorlen_Med_myx_0T(17, 145); },
     {"\nModel error - division by zero: (1036) / (T-145) = (1036) / (0)\n",
      "The stack of functions is:", "Quorlen.Med.my_T"}},
    {"my_h(12)", [] { Quorlen_Med_myx_0h(12, -284400); },
     {"\nModel error - division by zero: (384) / (142.2+x) = (384) / (0)\n",
      "The stack of functions is:", "Quorlen.Med.my_h"}},
    {"rho_hpx(1) at h = -274500", [] { Quorlen_Med_rhox_0hpx(1, -274500, 1e5, 0, 0); },
     {"\nModel error - division by zero: (p) / (0.2857*(h+274500.0)) = (100000) / (0)\n",
      "The stack of functions is:", "Quorlen.Med.rho_hpx"}},
    {"sumvec with a vector of three", [] {
         // Static storage keeps the arrays valid however the error leaves the lambda. Their length
         // of 3 against n = 2 fails the dimension check before anything is summed.
         static double data[3] = {1, 2, 3};
         static int dims[1] = {3};
         Quorlen_Ma_sumvec(2, RealArray{1, dims, data});
     },
     {"size(x, 1) == n", "Dimension check of input to function failed",
      "The stack of functions is:", "Quorlen.Ma.sumvec"}},
};

// Supplies the instance record on which the raised errors set their code. The tests above expect
// no error and do without it.
class QuorlenMediumErrors : public vrxtest::InstanceFixture {};

TEST_F(QuorlenMediumErrors, ReportTextsAndFunctionStack)
{
    for (const ErrorCase& c : kErrors) {
        // Messages of an earlier case could satisfy this one: the first two cases expect the same
        // report text.
        vrxtest::logged().clear();
        // Reset so that the 1 expected below is set by this case and not left over from the one
        // before.
        did.errorCode = 0;
        // A case that raises nothing ends the whole test, since the checks below would have no
        // report to look at.
        ASSERT_EQ(vrxtest::raises(c.call), 1) << c.what;
        EXPECT_EQ(did.errorCode, 1) << c.what;
        const std::vector<std::string> got = vrxtest::messages();
        // The texts appear in order, each frame once, the innermost first.
        size_t at = 0;
        // The position carries over from text to text, which enforces the order, and messages in
        // between are skipped.
        for (const std::string& text : c.texts) {
            while (at < got.size() && got[at] != text) ++at;
            // After a text that is not found, the position stays past the end, so the remaining
            // texts of the case fail too, without reading outside the vector.
            EXPECT_LT(at, got.size()) << c.what << ": missing or out of order: " << text;
            ++at;
        }
        // Reporting took every frame off the stack.
        EXPECT_EQ(VRX_GetThreadData()->functionStack, nullptr) << c.what;
    }
}

}  // namespace
