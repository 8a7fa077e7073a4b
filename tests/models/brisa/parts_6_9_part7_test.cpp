// Equation part 7: the F and QZ slots it writes, the secondary exchanger's
// derivative group, the ejectors, the spray node and the water separator's
// spray by the families' formulas, and failures with their exact texts.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../../models/common/quorlen/quorlen.h"
#include "kxruntime_math.h"
#include "parts_6_9_support.h"

using brisatest::kSentinel;
using brisatest::LaterParts;

namespace {

class PartSeven : public LaterParts {
protected:
    // The secondary exchanger's derivative group by its formulas, from the
    // states and members as the part leaves them (w 412, x 87, relations
    // 118 dpc, 119 dph).
    void expectExchangerDerivatives()
    {
        const double Timp = DP[8];
        const int w = 412, x = 87;
        const bool cold = relationValue(118), hot = relationValue(119);
        auto Wm = [&](int k) { return W[w + k]; };
        auto Xs = [&](int k) { return X[x + k]; };
        const double mh = Xs(0), mc = Xs(1), Thut = Xs(2), Tcut = Xs(3), Twh = Xs(8),
                     Twc = Xs(9), hah = Xs(12), hac = Xs(13), Tmh = Xs(14), Tmc = Xs(15);
        const double Cph = Wm(51), Cpc = Wm(52), MCph = Wm(55);
        EXPECT_EQ(F[93], ((cold ? Wm(11) : Wm(15)) - Xs(6)) / Timp);
        EXPECT_EQ(F[99], (Wm(47) - hah) / Timp);
        const double ntuc = hac / (2.0 * (std::fabs(mc) * Cpc));
        EXPECT_EQ(Wm(50), ntuc);
        const double TcutClc = cold ? Twh + (Tmc - Twh) * std::exp(-ntuc)
                                    : Twc + (Tmc - Twc) * std::exp(-ntuc);
        EXPECT_EQ(Wm(29), TcutClc);
        EXPECT_EQ(F[90], (TcutClc - Tcut) / Timp);
        EXPECT_EQ(F[100], (Wm(48) - hac) / Timp);
        const double Tcin = cold ? Wm(21) : Wm(27);
        EXPECT_EQ(Wm(58), Tcin);
        const double TmcClc = cold ? Twc + (Tcin - Twc) * std::exp(-ntuc)
                                   : Twh + (Tcin - Twh) * std::exp(-ntuc);
        EXPECT_EQ(F[102], (TmcClc - Tmc) / Timp);
        const double Thin = hot ? Wm(20) : Wm(26);
        EXPECT_EQ(Wm(57), Thin);
        const double qhc = hot ? mh * Cph * (Tmh - Thut) : -mh * Cph * (Thin - Tmh);
        const double qcc = cold ? mc * Cpc * (Tcin - Tmc) : -mc * Cpc * (Tmc - Tcut);
        EXPECT_EQ(F[96], (qhc + qcc) / MCph);
        const double ntuh = hah / (2.0 * (std::fabs(mh) * Cph));
        const double ThutClc = hot ? Twc + (Tmh - Twc) * std::exp(-ntuh)
                                   : Twh + (Tmh - Twh) * std::exp(-ntuh);
        EXPECT_EQ(F[89], (ThutClc - Thut) / Timp);
        const double qhh = hot ? mh * Cph * (Thin - Tmh) : -mh * Cph * (Tmh - Thut);
        const double qch = cold ? mc * Cpc * (Tmc - Tcut) : -mc * Cpc * (Tcin - Tmc);
        EXPECT_EQ(F[95], (qhh + qch) / MCph);
        const double TmhClc = hot ? Twh + (Thin - Twh) * std::exp(-ntuh)
                                  : Twc + (Thin - Twc) * std::exp(-ntuh);
        EXPECT_EQ(F[101], (TmhClc - Tmh) / Timp);
        EXPECT_EQ(F[98], (Wm(35) - Xs(11)) / Timp);
        EXPECT_EQ(F[97], (Wm(34) - Xs(10)) / Timp);
        EXPECT_EQ(F[94], ((cold ? Wm(10) : Wm(14)) - Xs(7)) / Timp);
    }
};

}  // namespace

TEST_F(PartSeven, WritesItsDerivativesAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    poison();
    ASSERT_EQ(part(equations_7), 0) << log();
    const std::set<int> derivatives = {
        // the secondary exchanger and its ejector
        139, 138, 130, 79, 129, 93, 99, 90, 100, 102, 96, 89, 95, 101, 98, 97, 128,
        // the primary ejector to the pack nodes
        275, 257, 274, 273, 272, 271, 270, 524, 519, 520, 522, 78, 127, 126, 125, 124, 140,
        110, 137, 122, 94, 170, 698, 699, 169, 701, 173, 84, 172, 85, 82, 81, 83, 171, 700,
        702, 145, 103, 106, 105, 418, 421, 420, 369, 372, 371, 384, 388, 428, 431, 399, 403,
        402};
    EXPECT_EQ(written(F), derivatives);
    EXPECT_TRUE(written(Y).empty());
    EXPECT_EQ(written(QZ), indicators({95, 117, 118, 119, 120, 121, 122, 123, 124, 125, 127,
                                       128, 129, 131}));
}

TEST_F(PartSeven, StartPointFollowsTheFamiliesFormulas)
{
    ASSERT_EQ(initialise(), 0) << log();
    const double Timp = DP[8], mmin = DP[13];
    expectExchangerDerivatives();
    // the secondary ejector (w 514, x 108, d 279): mixing and volume
    const double g1 = std::max(X[116], mmin), g2 = std::max(X[117], mmin),
                 g3 = std::max(-X[118], mmin);
    EXPECT_EQ(W[525], X[108] * W[514] + X[117] * X[117] / (X[114] * W[514]));
    EXPECT_EQ(W[540], X[116] + X[117] - X[118]);
    EXPECT_EQ(W[541], g1 + g2 + g3);
    EXPECT_EQ(W[517], (X[109] * g1 + X[110] * g2 + X[111] * g3) / std::max(g1 + g2 + g3, mmin));
    EXPECT_EQ(F[130], (W[540] * DP[11] / DP[14] - DP[10] * X[130]) / Timp);
    // its inlets and momentum balance
    EXPECT_EQ(W[501], X[80]);
    EXPECT_EQ(W[534], X[121] - X[108]);
    EXPECT_EQ(W[516], (X[122] + X[108]) * 0.5);
    const int medium = static_cast<int>(W[544]);
    EXPECT_EQ(W[518], Quorlen_Med_rhox_0hpx(medium, X[80], W[516], X[77], X[78]));
    EXPECT_EQ(W[519], Quorlen_Med_rhox_0hpx(medium, X[110], W[516], W[426], W[427]));
    EXPECT_EQ(W[524], X[108] * DP[280] + X[116] * X[116] / (X[113] * DP[280]));
    EXPECT_EQ(W[515], (W[524] + W[525]) / DP[281]);
    EXPECT_EQ(W[536], W[515] - X[123]);
    EXPECT_EQ(F[129], ((relationValue(117) ? DP[292] : X[120]) - X[129]) / Timp);
    EXPECT_EQ(W[535], X[122] - X[108]);
    EXPECT_EQ(F[128], ((relationValue(120) ? W[529] : X[120]) - X[128]) / Timp);
    EXPECT_EQ(F[124], ((relationValue(125) ? W[526] : X[119]) - X[124]) / Timp);
    EXPECT_EQ(F[122], (W[424] - X[122]) / Timp);
    // the primary ejector's outlet contents follow the ram outlet's parameters
    EXPECT_EQ(F[274], ((relationValue(121) ? DP[401] : X[265]) - X[274]) / Timp);
    EXPECT_EQ(F[271], ((relationValue(121) ? DP[400] : X[264]) - X[271]) / Timp);
    EXPECT_EQ(F[257], (W[1107] - X[257]) / Timp);
    // node 6 sums three ports
    EXPECT_GE(W[369], 3 * mmin);
    EXPECT_EQ(W[374], -W[328]);
    // the spray node and the separator's water
    EXPECT_EQ(W[1758], DP[504] * X[411]);
    EXPECT_EQ(W[720], W[1758] * X[409]);
    EXPECT_EQ(W[721], W[1758] * 4200);
    EXPECT_EQ(W[712], -X[81]);
    const double through = std::max(W[730], mmin) + std::max(W[731], mmin) + W[720];
    EXPECT_EQ(W[725], through);
    const double T = Quorlen_Med_Tx_0hx(30, X[171], X[172], X[173]);
    EXPECT_EQ(W[723], T);
    EXPECT_EQ(W[724], Quorlen_Med_xcndsatx_0pTx(30, X[169], T, W[728], W[729]));
    EXPECT_EQ(F[173], (W[729] + W[724] - X[173]) / Timp);
    EXPECT_EQ(F[172], (W[728] - W[724] - X[172]) / Timp);
    EXPECT_EQ(F[169], X[170]);
    // the secondary ram inlet at the declared Mach 0.3 and its pipe
    EXPECT_EQ(W[409], 0.99);
    EXPECT_EQ(W[389], 0.99 * W[4]);
    EXPECT_EQ(W[390], X[169]);
    EXPECT_EQ(W[395], W[389] - W[390]);
    EXPECT_EQ(F[84], ((relationValue(129) ? W[9] : X[173]) - X[84]) / Timp);
    EXPECT_EQ(F[83], ((relationValue(129) ? X[86] : X[171]) - X[83]) / Timp);
    // the ram pipe into the exchanger's cold inlet
    EXPECT_EQ(W[2956], X[169]);
    EXPECT_EQ(F[701], ((relationValue(127) ? W[423] : X[173]) - X[701]) / Timp);
    // the ejector valve's core
    EXPECT_EQ(W[2228], X[65]);
    EXPECT_EQ(W[2230], X[518] / W[2226]);
    EXPECT_EQ(F[520], (W[2236] - X[520]) / Timp);
    EXPECT_EQ(F[522], ((relationValue(124) ? X[67] : X[78]) - X[522]) / Timp);
    // the first water-separator split: the separator's stream without its water
    EXPECT_EQ(W[1639], X[410] - W[721]);
    EXPECT_EQ(W[1640], X[411] - W[1758]);
    EXPECT_EQ(W[1652], X[409]);
    EXPECT_EQ(W[1653], -X[374]);
    EXPECT_EQ(W[1654], -X[379]);
    // the consumer sensor's flows and first contents
    EXPECT_EQ(W[3068], X[703]);
    EXPECT_EQ(W[752], -X[703]);
    EXPECT_EQ(W[759], W[753] * X[392]);
}

// The separator's share of water: none, and all of it.
TEST_F(PartSeven, WaterSeparatorSpraysItsShare)
{
    ASSERT_EQ(initialise(), 0) << log();
    X[411] = 0.002;
    X[409] = 0.3;
    for (double share : {0.0, 1.0}) {
        SCOPED_TRACE(share);
        DP[504] = share;
        ASSERT_EQ(part(equations_7), 0) << log();
        EXPECT_EQ(W[720], share * 0.002 * 0.3);
        EXPECT_EQ(W[721], share * 0.002 * 4200);
        EXPECT_EQ(W[1640], share == 0 ? X[411] : 0);
        EXPECT_EQ(W[1639], share == 0 ? X[410] : X[410] - 0.002 * 4200);
        const double through = std::max(W[730], DP[13]) + std::max(W[731], DP[13]) + W[720];
        EXPECT_EQ(W[725], through);
    }
}

// Both exchanger streams reversed in an event pass: the cold inlet is c2,
// the hot inlet h2, and the cells swap.
TEST_F(PartSeven, ReversedStreamsSwapTheCells)
{
    ASSERT_EQ(initialise(), 0) << log();
    W[412] = W[416] - 500;  // h1.p below h2.p
    W[420] = W[424] - 500;  // c1.p below c2.p
    W[437] = W[420] - W[424];
    W[436] = W[412] - W[416];
    // part 7 reads dph and dpc as part 6 left them
    ASSERT_EQ(eventPart(equations_7), 0) << log();
    EXPECT_EQ(relationValue(118), 0);
    EXPECT_EQ(relationValue(119), 0);
    EXPECT_EQ(W[470], W[439]) << "Tcin = Tc2";
    EXPECT_EQ(W[469], W[438]) << "Thin = Th2";
    expectExchangerDerivatives();
}

// With Dp2 of the secondary ejector at 0 the relation holds and xw2 follows
// xwin2; below, it follows the lagged mixture.
TEST_F(PartSeven, EjectorPortTwoFollowsItsNeighbourAtEquality)
{
    ASSERT_EQ(initialise(), 0) << log();
    for (double dp : {100.0, 0.0, -100.0}) {
        SCOPED_TRACE(dp);
        X[122] = X[108] + dp;
        ASSERT_EQ(eventPart(equations_7), 0) << log();
        EXPECT_EQ(W[535], dp);
        EXPECT_EQ(relationValue(120), dp >= 0);
        EXPECT_EQ(F[128], ((dp >= 0 ? W[529] : X[120]) - X[128]) / DP[8]);
    }
}

TEST_F(PartSeven, FailuresNameTheirInstanceAndStack)
{
    struct Case {
        const char* what;
        void (*spoil)(double* X, double* DP, double* W);
        std::string message;
        std::string stack;
    };
    const Case cases[] = {
        {"the ram pipe without diameter",
         [](double*, double* DP, double*) { DP[812] = 0; },
         "Model error - division by zero: (ECS.pipe_SHEXRamInlet.rgh) / "
         "(3.7*ECS.pipe_SHEXRamInlet.Dh) = (",
         ""},
        {"an exchanger without cold flow",
         [](double* X, double*, double*) { X[88] = 0; },
         "Model error - division by zero: (ECS.sHEX.hexPFA2A.hac) / "
         "(2.0*(abs(ECS.sHEX.hexPFA2A.mc)*ECS.sHEX.hexPFA2A.Cpc)) = (",
         ""},
        {"an exchanger without matrix capacity",
         [](double*, double*, double* W) { W[467] = 0; },
         "Model error - division by zero: (ECS.sHEX.hexPFA2A.qhc+ECS.sHEX.hexPFA2A.qcc) / "
         "(ECS.sHEX.hexPFA2A.MCph) = (",
         ""},
        {"an ejector without its secondary area",
         [](double*, double*, double* W) { W[514] = 0; },
         "Model error - division by zero: (ECS.sHEX.ejector.m2*ECS.sHEX.ejector.m2) / "
         "(ECS.sHEX.ejector.rho2*ECS.sHEX.ejector.A2) = (",
         ""},
        {"an ejector without mixing-chamber area",
         [](double*, double* DP, double*) { DP[281] = 0; },
         "Model error - division by zero: (ECS.sHEX.ejector.F1+ECS.sHEX.ejector.F2) / "
         "(ECS.sHEX.ejector.A3) = (",
         "Quorlen.Med.rho_hpx(ECS.sHEX.ejector.medium, ECS.sHEX.ejector.h2, "
         "ECS.sHEX.ejector.pmean, ECS.sHEX.ejector.xsin2, ECS.sHEX.ejector.xwin2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown(); // a fresh instance for each failure
        SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        c.spoil(X, DP, W);
        vrxtest::logged().clear();
        EXPECT_EQ(part(equations_7), 1);
        const std::vector<std::string> m = failure();
        ASSERT_FALSE(m.empty()) << log();
        EXPECT_EQ(m[0].find(c.message), m[0].find_first_not_of('\n')) << m[0];
        if (c.stack.empty()) {
            EXPECT_EQ(m.size(), 1u) << log();
        } else {
            ASSERT_EQ(m.size(), 3u) << log();
            EXPECT_EQ(m[1], "The stack of functions is:");
            EXPECT_EQ(m[2], c.stack);
        }
    }
}

// Port 3 takes the ram outlet's contents while Dp3 >= 0 holds (the flow
// leaves the ejector) and the lagged mixture otherwise.
TEST_F(PartSeven, PortThreeTakesTheOutletWhileItsFlowLeaves)
{
    ASSERT_EQ(initialise(), 0) << log();
    DP[292] = 0.003;
    DP[291] = 0.002;
    for (double pin3 : {-1e7, 1e7}) {
        SCOPED_TRACE(pin3);
        X[123] = pin3;
        ASSERT_EQ(eventPart(equations_7), 0) << log();
        const bool leaves = W[536] >= 0;
        EXPECT_EQ(leaves, pin3 < 0);
        EXPECT_EQ(relationValue(117), leaves);
        EXPECT_EQ(F[129], ((leaves ? 0.003 : X[120]) - X[129]) / DP[8]);
        EXPECT_EQ(F[126], ((leaves ? 0.002 : X[119]) - X[126]) / DP[8]);
    }
}
