// Equation part 10: the F and QZ slots it writes, the turbine with the
// shaft, the compressor's flow block, the water separator and the pack
// exchanger's thermal block by their formulas, and failures with their texts.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../../models/common/quorlen/quorlen.h"
#include "parts_6_9_support.h"

using brisatest::LaterParts;

namespace {

// The tests run the part twice over: the full initial call first gives X, DP and W consistent
// start values, then equations_10 is called on its own, and its results in F, QZ and W are checked
// against formulas written out here by hand or against known limits. Tests that alter an input do
// so between the two calls, since the initial call would otherwise compute over it.
class PartTen : public LaterParts {
protected:
    // The part once more at the start point, so that W holds what it computed.
    void startPoint()
    {
        // The part reads W slots it does not compute first, such as W[1270], so the whole model
        // has to run before it. An ASSERT failing in this helper returns from the helper only; the
        // calling test goes on.
        ASSERT_EQ(initialise(), 0) << log();
        ASSERT_EQ(part(equations_10), 0) << log();
    }
};

// The tolerance is relative above 1 and absolute below: an expected 250000 allows 2.5e-7, an
// expected 0.001 allows 1e-12. It leaves room for rounding where the formula here groups its
// operations differently from the part; plain copies and identical calls are compared with
// EXPECT_EQ instead.
void expectNear(double actual, double expected)
{
    EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::fabs(expected)));
}

}  // namespace

TEST_F(PartTen, WritesItsDerivativesAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    // This has to stand between the two calls, or slots filled by the initial call would count as
    // written by the part.
    poison();
    ASSERT_EQ(part(equations_10), 0) << log();
    const std::set<int> derivatives = {
        // the turbine's nodes
        434, 449, 168, 167, 164, 514, 326, 317, 320, 319, 321, 316, 318, 407, 406,
        // the pack exchanger, its cold-side pipe and the condenser's outlet node
        333, 334, 331, 339, 330, 340, 342, 336, 329, 335, 341, 423, 424, 364, 367, 352, 366,
        353, 338, 337, 397, 398,
        // turbine and shaft
        309, 311, 308, 310, 405, 408, 404, 174,
        // pack outlet lags and consumer pipe B
        705, 393, 401, 400, 370, 426, 430, 382, 708, 709,
        // consumer node B, sensor node 1, the water separator
        728, 731, 732, 730, 183, 377, 182, 711, 729, 712, 181, 378, 387, 409, 411, 365, 368,
        412, 386,
        // the hot-side pipes
        383, 385, 381, 432, 429, 427, 373, 416, 413, 414, 332, 419, 422, 417, 104, 107, 91,
        149, 150, 152, 133, 132, 153, 155,
        // the compressor's flow block
        305, 304, 158, 306, 160,
        // the pack inlet split and the enthalpy lags
        435, 440, 314, 396, 425, 379, 179, 180, 710, 376, 410, 347, 344, 415, 92, 151, 437,
        450, 443, 444, 447, 185, 486};
    // Comparing whole sets catches both a slot the part stops writing and one it starts to write;
    // the order in the list above has no effect.
    EXPECT_EQ(written(F), derivatives);
    EXPECT_TRUE(written(Y).empty());
    // Among these numbers are the relations that the formula tests read through relationValue(),
    // such as 210, 216 and 232.
    EXPECT_EQ(written(QZ), indicators({105, 108, 119, 140, 143, 147, 170, 194, 201, 202, 204,
                                       205, 210, 211, 213, 214, 216, 217, 218, 220, 221, 224,
                                       225, 227, 229, 230, 231, 232, 233, 235, 236, 237}));
}

TEST_F(PartTen, TurbineAndShaftFollowTheirFormulas)
{
    startPoint();
    const double dP = X[404] - W[1330];
    EXPECT_EQ(W[1312], dP);
    // The direction is read back from the relation, not from the sign of dP, so that the check
    // follows the branch the part took. P1 is the upstream pressure in both directions.
    const bool fwd = relationValue(216);
    const double P1 = fwd ? X[404] : W[1330], P2 = fwd ? W[1330] : X[404];
    // A smooth step between -1 and 1: 0 at dP = 0 and about 0.707 at dP = 1000. It blends the two
    // node temperatures in Tin, giving Tn7 alone near 1, Tn alone near -1 and their mean at 0.
    const double dir = dP / std::sqrt(dP * dP + 1000000);
    const double Tn7 = Quorlen_Med_Tx_0hx(30, X[408], X[405], X[406]);
    const double Tn = Quorlen_Med_Tx_0hx(30, X[321], X[318], X[319]);
    const double Tin = ((dir + 1) * Tn7 + (1 - dir) * Tn) * 0.5;
    const double sgn = fwd ? 1 : -1;
    const double om = W[1270];
    const double u = std::fabs(om) * 0.5 * DP[423];
    const double r = P1 / P2 - 1;
    // The root keeps pr at 1.01 or more even when r is 0, so dTis stays positive and the division
    // for fv below has a nonzero divisor.
    const double pr = std::sqrt(r * r + 0.0001) + 1;
    const double dTis = Tin * (1 - 1 / std::pow(pr, 0.2857));
    const double fv = u / std::sqrt(dTis * 2020);
    double z = DP[425] * std::sin(std::pow(fv / 0.7, 1.5) * 1.57);
    // The added term holds z at 0.1 or above, also where the sine passes through zero.
    z = std::sqrt(z * z + 0.010000000000000002);
    const double drop = sgn * z * dTis;
    // Only a share of the pressure ratio's excess over 1 remains here: all of it at fv = 0, half
    // at fv = 0.2, so pr = 2 then gives 1.5.
    const double prnoz = 1 + (pr - 1) / (fv / 0.2 + 1);
    // The two branches meet at prnoz = 1.65531, where the line gives 0.676 and the root about the
    // same, so the flow has no visible jump when relation 217 switches.
    const double flow = relationValue(217)
                            ? (prnoz - 1.65531) * 0.03661 + 0.676
                            : std::sqrt(7 * (std::pow(prnoz, 0.2857) - 1) / std::pow(prnoz, 1.7143));
    expectNear(W[1311], Tin);
    expectNear(W[1322], pr);
    expectNear(W[1303], z);
    expectNear(W[1323], prnoz);
    expectNear(W[1305], sgn * P1 * DP[424] * flow / std::sqrt(287 * Tin));
    const double E = std::fabs(X[307]) * 1010 * drop;
    expectNear(W[1307], E);
    expectNear(F[311], (E / om + W[1299]) / DP[426]);
    expectNear(F[308], (Tin - drop - X[308]) / DP[8]);
    EXPECT_EQ(W[1316], Quorlen_Med_hx_0Tx(30, X[308], X[310], X[309]));
}

TEST_F(PartTen, CompressorFlowBlockFollowsItsFormulas)
{
    startPoint();
    const double m = X[304], Tc = W[1285], P1 = X[159], P2 = W[1274], dT = W[1265];
    const double mach = (W[1290] - 0.9) * 1.1111111111111112;
    const double eff = DP[422] * (1 - 0.1 * mach * mach);
    // With dT = 0 the temperature ratio is 1 and Po equals P2; a positive eff * dT lowers it.
    const double Po = P2 * std::pow(Tc / (Tc + eff * dT), 3.5);
    const double rho1 = (P1 + Po) * 0.5 / (Tc * 287.0);
    const double c1 = m / (rho1 * W[1256]);
    const double beta1 = std::atan(W[1291] / c1);
    const double Zin = DP[420] + DP[421] * std::pow(std::fabs(beta1 - DP[418]), 1.6);
    const double qdyn = (P1 - Po) / Zin;
    // Far from zero this behaves like the signed square root of qdyn, near zero like a straight
    // line, because 4000000 is 2000 squared. For qdyn = 20000 the quotient is about 141.1 against
    // a plain root of 141.4, and at 0 it is 0 with a finite slope.
    const double mClc =
        W[1256] * std::sqrt(rho1 * 2.0) * qdyn / std::pow(qdyn * qdyn + 4000000.0, 0.25);
    expectNear(W[1261], eff);
    expectNear(W[1268], rho1);
    expectNear(W[1266], mClc);
    expectNear(F[304], (mClc - m) / (20 * DP[8]));
    // The pressure ratio is floored at 0.1 before the power is taken.
    const double dTis = W[1279] * std::pow(std::max(P2 / P1, 0.1), 0.2857) - W[1279];
    expectNear(W[1287], dTis);
    // A small dT would make the quotient dTis / dT useless, so with relation 232 set the design
    // efficiency stands in for it.
    if (relationValue(232)) {
        EXPECT_EQ(W[1263], W[1261]);
    } else {
        expectNear(W[1263], dTis / dT);
        expectNear(W[1264], m * 2.0 * (P2 - P1) / (rho1 + W[1269]) / W[1271]);
    }
    EXPECT_EQ(W[1294], relationValue(231) ? 1.0 : 0.0);
}

TEST_F(PartTen, SeparatorAndExchangerFollowTheirFormulas)
{
    startPoint();
    // the water separator between the condenser and the split node
    const double Dp = W[1491] - W[1601];
    EXPECT_EQ(W[1756], Dp);
    // A first-order lag: the state moves toward Dp / DP[505] with time constant DP[8]. Many
    // derivatives in this part have this target-minus-state form.
    expectNear(F[409], (Dp / DP[505] - X[409]) / DP[8]);
    EXPECT_EQ(W[1553], X[410] - W[721]);
    EXPECT_EQ(W[1554], X[411] - W[1758]);
    EXPECT_EQ(F[411], ((relationValue(224) ? W[1494] : X[387]) - X[411]) / DP[8]);
    // the pack exchanger's thermal block, transfer units as one quotient
    const int S = 327, A = 1399;
    const double ntuc = X[S + 13] / (std::fabs(X[S + 1]) * 2.0 * W[A + 52]);
    const double ntuh = X[S + 12] / (std::fabs(X[S + 0]) * 2.0 * W[A + 51]);
    expectNear(W[A + 50], ntuc);
    expectNear(W[A + 49], ntuh);
    const bool cold = relationValue(210), hot = relationValue(211);
    const double Tcin = cold ? W[A + 21] : W[A + 27], Thin = hot ? W[A + 20] : W[A + 26];
    const double mh = X[S], mc = X[S + 1], Cph = W[A + 51], Cpc = W[A + 52];
    const double Tmh = X[S + 14], Tmc = X[S + 15], Thut = X[S + 2], Tcut = X[S + 3];
    // Flows carry a sign, which is why the transfer units above use the absolute value; the minus
    // in the second branch makes a negative flow count as positive.
    const double qhc = hot ? mh * Cph * (Tmh - Thut) : -mh * Cph * (Thin - Tmh);
    const double qcc = cold ? mc * Cpc * (Tcin - Tmc) : -mc * Cpc * (Tmc - Tcut);
    expectNear(F[S + 9], (qhc + qcc) / W[A + 55]);
    const double Twh = X[S + 8], Twc = X[S + 9];
    // The outlet target runs from Thin at ntuh = 0 toward the wall temperature as ntuh grows. The
    // wall node used changes with relation 211.
    const double TmhClc = hot ? Twh + (Thin - Twh) * std::exp(-ntuh)
                              : Twc + (Thin - Twc) * std::exp(-ntuh);
    expectNear(F[S + 14], (TmhClc - Tmh) / DP[8]);
    EXPECT_EQ(F[S + 10], (W[A + 34] - X[S + 10]) / DP[8]);
}

TEST_F(PartTen, FailuresNameTheirInstanceAndStack)
{
    struct Case {
        const char* what;
        void (*spoil)(double* X, double* DP, double* W);
        // The text stops at the opening bracket of the printed operand values, so a case does not
        // depend on the numbers.
        std::string message;
        std::string stack;
    };
    const Case cases[] = {
        {"a standing shaft", [](double*, double*, double* W) { W[1270] = 0; },
         "Model error - division by zero: (ECS.pack.turb.E) / (ECS.pack.turb.om) = (", ""},
        {"a standing compressor flow", [](double* X, double*, double*) { X[304] = 0; },
         "Model error - division by zero: (ECS.pack.comp.u1) / (ECS.pack.comp.c1) = (", ""},
        {"a separator without resistance", [](double*, double* DP, double*) { DP[505] = 0; },
         "Model error - division by zero: (ECS.pack.waterSep2_1.Dp) / "
         "(ECS.pack.waterSep2_1.dpdm) = (",
         ""},
        {"a shaft without inertia", [](double*, double* DP, double*) { DP[426] = 0; },
         "Model error - division by zero: (ECS.pack.shaft.sumtau) / (ECS.pack.shaft.J) = (", ""},
        {"the pack exchanger without cold flow",
         [](double* X, double*, double*) { X[328] = 0; },
         "Model error - division by zero: (ECS.pack.HEX.hac) / "
         "(2.0*(abs(ECS.pack.HEX.mc)*ECS.pack.HEX.Cpc)) = (",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // a fresh instance per case; the fixture closes the last
        TearDown();
        SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        // The spoiling comes after the initial call and just before the part, so that the bad
        // value meets the part and not the rest of the model.
        c.spoil(X, DP, W);
        vrxtest::logged().clear();
        EXPECT_EQ(part(equations_10), 1);
        const std::vector<std::string> m = failure();
        ASSERT_FALSE(m.empty()) << log();
        EXPECT_EQ(m[0].find(c.message), m[0].find_first_not_of('\n')) << m[0];
        // Without an expected stack the message must be the only line; with one, a heading and the
        // failing call follow it.
        if (c.stack.empty()) {
            EXPECT_EQ(m.size(), 1u) << log();
        } else {
            ASSERT_EQ(m.size(), 3u) << log();
            EXPECT_EQ(m[1], "The stack of functions is:");
            EXPECT_EQ(m[2], c.stack);
        }
    }
}

TEST_F(PartTen, PipeViscosityFailureKeepsItsCallOnTheStack)
{
    ASSERT_EQ(initialise(), 0) << log();
    // an unknown medium has no viscosity: the Reynolds target divides by 0
    DP[506] = 4;
    DP[4] = 99;
    vrxtest::logged().clear();
    EXPECT_EQ(part(equations_10), 1);
    const std::vector<std::string> m = failure();
    // Guards the access to m[2] below.
    ASSERT_EQ(m.size(), 3u) << log();
    EXPECT_NE(m[0].find("(abs(ECS.pack.pipeH.m)*ECS.pack.pipeH.Dh/ECS.pack.pipeH.A) / "
                        "(ECS.pack.pipeH.my)"),
              std::string::npos)
        << m[0];
    EXPECT_EQ(m[2], "Quorlen.Med.my_h(ECS.pack.pipeH.medium, ECS.pack.pipeH.h)");
}

TEST_F(PartTen, SkippedOrSilentPartWritesNothing)
{
    ASSERT_EQ(initialise(), 0) << log();
    poison();
    did->sectionActive = 0;
    // The changed flag needs passing on by hand here, as Brisa::equations() does before its own
    // calls.
    VRXPropagateDidToThread(did);
    equations_10(&idemand, &icall, &time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ,
                 duser, iuser, nullptr, did, &QiErr);
    EXPECT_TRUE(written(F).empty());
    // An error status already present on entry comes back unchanged.
    EXPECT_EQ(part(equations_10, -996), -996);
    EXPECT_TRUE(written(F).empty());
}

TEST_F(PartTen, CompressorEfficiencyByTipMachAndTemperatureRise)
{
    // The factor is a parabola with its top at 0.9. A mach of 0 gives (0 - 0.9) * 1.1111 = -1 and
    // 1.8 gives 1, so both lose the same tenth: 1 - 0.1 = 0.9.
    const struct {
        double mach, factor;
    } machs[] = {{0.9, 1.0}, {0.0, 0.9}, {1.8, 0.9}};
    for (const auto& c : machs) {
        SCOPED_TRACE(c.mach);
        ASSERT_EQ(initialise(), 0) << log();
        W[1290] = c.mach;
        ASSERT_EQ(part(equations_10), 0) << log();
        EXPECT_NEAR(W[1261], c.factor * DP[422], 1e-15 * std::fabs(DP[422]));
    }
    // |dT| below 1 decided at an event: both efficiencies are the design one
    const struct {
        double dT;
        bool design;
    } rises[] = {{0.5, true}, {-0.5, true}, {1.0, false}, {-1.0, false}};
    for (const auto& c : rises) {
        SCOPED_TRACE(c.dT);
        TearDown();
        SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        W[1265] = c.dT;
        // The relation still holds the decision made with the start value of dT; clearing its mark
        // lets the event pass decide again from the new W[1265].
        VRX_relationEvaluated(did)[232] = 0;
        ASSERT_EQ(eventPart(equations_10), 0) << log();
        EXPECT_EQ(relationValue(232) != 0, c.design);
        if (c.design) {
            EXPECT_EQ(W[1263], W[1261]);
            EXPECT_EQ(W[1264], W[1261]);
        } else {
            expectNear(W[1263], W[1287] / c.dT);
        }
    }
}

TEST_F(PartTen, TurbineAtZeroPressureDifference)
{
    ASSERT_EQ(initialise(), 0) << log();
    X[404] = W[1330];
    VRX_relationEvaluated(did)[216] = 0;
    ASSERT_EQ(eventPart(equations_10), 0) << log();
    EXPECT_EQ(W[1312], 0);
    // Equal pressures count as forward flow.
    EXPECT_TRUE(relationValue(216));
    EXPECT_EQ(W[1306], 1);
    EXPECT_EQ(W[1313], X[404]);
    EXPECT_EQ(W[1325], 0);
    // The blend factor is 0 here, so both node temperatures weigh the same.
    EXPECT_EQ(W[1311], (W[1309] + W[1310]) * 0.5);
    // With r = 0 the smoothing alone remains: sqrt(0.0001) + 1 = 1.01.
    EXPECT_EQ(W[1322], 1.01);
}
