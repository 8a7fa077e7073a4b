// The heat exchanger AirToL_HEX: its ten derivatives at the model's start
// states against values worked out separately from the component's
// equations, the inlet choice by the sign of each side's pressure
// difference, the signed heat flow, and the failures the component names.
#include "../../../models/kalmo/components.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "../../../models/kalmo/medium.h"
#include "../model_test_support.h"

namespace {

using vrxtest::anyMessageHolds;
using vrxtest::raises;

struct Arrays {
    double X[57] = {};
    double DP[134] = {};
    double W[643] = {};
    double F[57] = {};
};

void startPoint(Arrays& a)
{
    const double states[10] = {1000, 1000, 300, 300, 1000, 1000, 1, 1, 100, 100};
    for (int i = 0; i < 10; ++i) a.X[i] = states[i];
    a.X[41] = 200000, a.X[45] = 100000, a.X[47] = 0;
    const double hex[14] = {1, 2, 0.015, 0.3, 4, 0.1, 0.1, 0.1, 0.4, 0.003, 0.003, 2, 1, 0.001};
    for (int i = 0; i < 14; ++i) a.DP[i] = hex[i];
    a.DP[14] = 14, a.DP[15] = 1, a.DP[16] = 1, a.DP[17] = 1;
    a.DP[21] = 0.001, a.DP[25] = 100, a.DP[26] = 0.001;
    a.DP[84] = 1;    // hot outlet 1 m above the hot inlet
    a.DP[111] = 0.5; // cold outlet 0.5 m above the cold inlet
    a.W[0] = 100000, a.W[1] = 10000, a.W[2] = 100000, a.W[4] = 0, a.W[6] = 10050;
    a.W[71] = Quorlen_Med_rhox_0T(14, 338.15);
    a.W[74] = 9.81;
}

void initialEvaluation(Arrays& a);

// The order of equations_1's derivative section and equations_2, after an
// initial evaluation has set the medium codes and port positions.
void derivativeSection(Arrays& a, double* cache)
{
    initialEvaluation(a);
    for (double& f : a.F) f = 0;
    kalmoHexProperties(a.X, a.DP, a.W, 0);
    for (int s : {9, 1, 5, 4, 8}) kalmoHexLag(s, a.X, a.DP, a.W, a.F, &cache[0]);
    kalmoHexEffectiveness(a.X, a.W);
    kalmoHexTemperatureDerivatives(a.X, a.DP, a.W, a.F, &cache[1], 1);
    for (int s : {7, 0, 6}) kalmoHexLag(s, a.X, a.DP, a.W, a.F, &cache[0]);
}

// The initial evaluation's order and forms.
void initialEvaluation(Arrays& a)
{
    a.W[7] = a.X[45], a.W[9] = a.X[47];
    kalmoHexProperties(a.X, a.DP, a.W, 1);
    for (int s : {9, 1, 5, 4, 8}) kalmoHexLag(s, a.X, a.DP, a.W, a.F, nullptr);
    kalmoHexEffectiveness(a.X, a.W);
    kalmoHexTemperatureDerivatives(a.X, a.DP, a.W, a.F, nullptr, 0);
    for (int s : {7, 0, 6}) kalmoHexLag(s, a.X, a.DP, a.W, a.F, nullptr);
}

const double kStartDerivatives[10] = {
    9637794.9771388788, -994137.01806706865, -1.1393396093802861, -0.99784931942045885,
    -750091.76430726016, 26701655.231560886, -457.80861482472568, 629.80139970475932,
    762349.22298148717, 2430465.8978248388};

class KalmoHexTest : public vrxtest::InstanceFixture {};

TEST_F(KalmoHexTest, DerivativesAtTheStartStatesMatchTheHandComputedValues)
{
    Arrays a, b;
    startPoint(a);
    startPoint(b);
    initialEvaluation(a);
    double cache[2] = {1 / 0.001, 0};
    derivativeSection(b, cache);
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(a.F[i], kStartDerivatives[i], 1e-11 * std::fabs(kStartDerivatives[i])) << i;
        EXPECT_NEAR(b.F[i], kStartDerivatives[i], 1e-11 * std::fabs(kStartDerivatives[i])) << i;
    }
    EXPECT_EQ(a.W[37], 14);  // flh from DP[0] = 1
    EXPECT_EQ(a.W[38], 1);   // flc from DP[1] = 2
    EXPECT_EQ(a.W[67], 1000);
    EXPECT_EQ(cache[1], 1 / 1000.0);
    EXPECT_NEAR(a.W[34], -2.6360504255390825e-05, 1e-12 * 2.6e-5);
    EXPECT_DOUBLE_EQ(a.W[32], 84169.125);
    EXPECT_DOUBLE_EQ(a.W[33], 27135);
    EXPECT_NEAR(a.W[52], -74164.701415593139, 1e-9);
    EXPECT_NEAR(a.W[51], 3.5230150920826233, 1e-13);
    EXPECT_NEAR(a.W[50], -2.5230150920826233, 1e-13);
    EXPECT_EQ(a.W[55], 50);  // ua from the lagged coefficients 100 and 100
}

TEST_F(KalmoHexTest, InletTemperatureFollowsTheSignOfThePressureDifference)
{
    // hot side: h1.p - h2.p + Dpgh; cold side: c1.p - c2.p + Dpgc
    const double cases[][2] = {{1000, 1}, {0, 1}, {-1000, 0}};
    for (const auto& c : cases) {
        Arrays a;
        startPoint(a);
        a.X[0] = c[0];
        a.X[1] = c[0] - 100000;  // cold side: 200000 - 100000 + Dpgc
        a.X[47] = 5025;          // cold outlet at 278 K, apart from the hot outlet's 273 K
        double cache[2] = {1000, 0};
        derivativeSection(a, cache);
        const bool port1 = c[1] != 0;
        EXPECT_EQ(a.W[68], port1 ? a.W[26] : a.W[27]) << c[0];
        EXPECT_EQ(a.W[69], port1 ? a.W[28] : a.W[29]) << c[0];
    }
}

TEST_F(KalmoHexTest, HeatFlowIsSignedWhileTheCapacityRatioIsNot)
{
    Arrays a, b;
    startPoint(a);
    startPoint(b);
    b.X[6] = -1, b.X[7] = -1;
    double cache[2] = {1000, 0};
    derivativeSection(a, cache);
    derivativeSection(b, cache);
    EXPECT_EQ(b.W[52], -a.W[52]);
    EXPECT_EQ(b.W[56], a.W[56]);
}

struct HexFailure {
    const char* what;
    void (*prepare)(Arrays&);
    const char* text;
};

const HexFailure kFailures[] = {
    {"equal inlet temperatures",
     [](Arrays& a) { a.DP[14] = 1, a.W[1] = a.W[6] = 10050; },
     "division by zero: (AirToL_HEX.Thin-AirToL_HEX.Thut) / (AirToL_HEX.Thin-AirToL_HEX.Tcin)"},
    // With no cold flow the characteristics fail first, at their own G = ua/Cmin.
    {"no cold flow", [](Arrays& a) { a.X[7] = 0; }, "division by zero: (ua) / (Cmin)"},
    {"zero lagged coefficient", [](Arrays& a) { a.X[8] = 0; },
     "division by zero: (1.0) / (AirToL_HEX.hah)"},
    {"unhandled hot medium", [](Arrays& a) { a.DP[14] = 2; },
     "division by zero: (cd.rhofill) / (AirToL_HEX.rhoh)"},
};

TEST_F(KalmoHexTest, FailuresNameTheComponentsTexts)
{
    static Arrays a;
    for (const HexFailure& f : kFailures) {
        vrxtest::logged().clear();
        a = Arrays{};
        startPoint(a);
        f.prepare(a);
        EXPECT_EQ(raises([] { initialEvaluation(a); }), 1) << f.what;
        EXPECT_TRUE(anyMessageHolds(f.text)) << f.what;
        VRX_GetThreadData()->functionStack = nullptr;
        did.errorCode = 0;
    }
}

TEST_F(KalmoHexTest, CapacityRatioNamesBothSidesWhenTheColdFlowStops)
{
    static Arrays a;
    a = Arrays{};
    startPoint(a);
    initialEvaluation(a);
    a.X[7] = 0;
    EXPECT_EQ(raises([] { kalmoHexEffectiveness(a.X, a.W); }), 1);
    EXPECT_TRUE(anyMessageHolds("division by zero: (abs(AirToL_HEX.mh)*AirToL_HEX.Cph) / "
                                "(abs(AirToL_HEX.mc)*AirToL_HEX.Cpc)"));
}

TEST_F(KalmoHexTest, CharacteristicsCallIsNamedByItsCutModelicaText)
{
    // An unhandled cold medium passes the density of air's ideal gas (the
    // cold density is not divided by) and fails inside the characteristics:
    // the report lists the library function under the equation frame's text.
    static Arrays a;
    a = Arrays{};
    startPoint(a);
    a.DP[15] = 3;  // flc: DP[1] = 2 selects DP[15]; 3 is no medium
    EXPECT_EQ(raises([] { initialEvaluation(a); }), 1);
    const std::string full =
        "Quorlen.SS.HxMxCalc_CF(AirToL_HEX.Kst, AirToL_HEX.Kexp, AirToL_HEX.fgst, AirToL_HEX.h, "
        "AirToL_HEX.b, AirToL_HEX.l, AirToL_HEX.hotrat, AirToL_HEX.Dhh, AirToL_HEX.Dhc, "
        "AirToL_HEX.typ, AirToL_HEX.flh, AirToL_HEX.flc, AirToL_HEX.Reh, AirToL_HEX.Rec, "
        "AirToL_HEX.mh, AirToL_HEX.mc, AirToL_HEX.h1.p, AirToL_HEX.h2.p, AirToL_HEX.c1.p, "
        "AirToL_HEX.c2.p, AirToL_HEX.Dpgh, AirToL_HEX.Dpgc, AirToL_HEX.Tmh, AirToL_HEX.Tmc, "
        "cd.mmin, cd.DPlin)";
    const std::string cut = full.substr(0, 397) + "...";
    bool frame = false;
    for (const std::string& m : vrxtest::messages()) frame = frame || m == cut;
    EXPECT_TRUE(frame);
    EXPECT_TRUE(anyMessageHolds("division by zero: (cp*my) / (la)"));
    VRX_GetThreadData()->functionStack = nullptr;
}

}  // namespace
