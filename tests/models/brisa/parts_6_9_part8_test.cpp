// Equation part 8: the F and QZ slots it writes, the consumer and cockpit
// input ports, the cabin ventilation valve without actuator and its
// controller's derivatives by the formulas, and failures with their texts.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../../models/common/quorlen/quorlen.h"
#include "parts_6_9_support.h"

using brisatest::kSentinel;
using brisatest::LaterParts;

namespace {

class PartEight : public LaterParts {};

}  // namespace

TEST_F(PartEight, WritesItsDerivativesAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    poison();
    ASSERT_EQ(part(equations_8), 0) << log();
    const std::set<int> derivatives = {
        // the consumer branch to the cabin inlet ducts
        178, 703, 704, 723, 726, 724, 727, 725, 706, 707, 176, 175, 177, 392, 389, 390, 394,
        395, 313, 322, 325, 453, 454, 468, 472, 466, 471, 649, 644, 645, 696, 697, 630, 687,
        651, 676, 677, 671, 672, 666, 670,
        // the cabin nodes, the cockpit port and the cabin flow valve
        624, 628, 713, 716, 714, 717, 715, 617, 681, 685, 679, 684, 476, 456, 475, 653, 680,
        477, 682, 683, 474, 654, 652, 678, 625, 691, 695, 689, 639, 643, 694, 637, 533, 647,
        642, 632, 690, 693, 638, 633, 641, 636, 640, 692, 688, 627, 674, 481, 480, 496, 491,
        492, 494, 531, 495, 622, 669, 668};
    EXPECT_EQ(written(F), derivatives);
    EXPECT_TRUE(written(Y).empty());
    EXPECT_EQ(written(QZ), indicators({140, 141, 143, 145, 147, 148, 152, 153, 154, 157, 158, 159,
                                       160, 163, 165, 166, 168, 169, 170, 172, 173}));
}

TEST_F(PartEight, StartPointFollowsTheFamiliesFormulas)
{
    ASSERT_EQ(initialise(), 0) << log();
    const double Timp = DP[8], mmin = DP[13], DPlin = DP[12];
    // the consumer node takes the unit's inputs at its second port
    EXPECT_EQ(W[3069], -U[33]);
    const double in1 = std::max(W[3068], mmin), in2 = std::max(-U[33], mmin);
    EXPECT_EQ(W[3073], in2 * U[34]);
    EXPECT_EQ(W[3065], (in1 * X[705] + in2 * U[34]) / std::max(in1 + in2, mmin));
    EXPECT_EQ(W[3059], Quorlen_Med_Tx_0hx(static_cast<int>(W[3060]), X[727], X[724], X[725]));
    EXPECT_EQ(F[723], X[726]);
    EXPECT_EQ(F[726], (W[3061] * DP[11] / DP[14] - DP[10] * X[726]) / Timp);
    EXPECT_EQ(F[725], (W[3067] - X[725]) / (10 * Timp));
    // a fixed-medium node: the consumer sensor with its second water inflow
    EXPECT_EQ(W[760], W[754] * X[706]);
    EXPECT_EQ(W[745], Quorlen_Med_Tx_0hx(30, X[175], X[176], X[177]));
    EXPECT_EQ(F[178], (W[743] * DP[11] / DP[14] - DP[10] * X[178]) / Timp);
    // the consumer duct, complete
    EXPECT_EQ(W[2979], X[174] - X[723]);
    EXPECT_EQ(F[706], ((relationValue(140) ? X[177] : X[725]) - X[706]) / Timp);
    // the second split's branch reads its node through the exchanger's port
    EXPECT_EQ(W[1668], W[1411]);
    EXPECT_EQ(W[1675], W[1411] - X[174]);
    EXPECT_EQ(F[392], ((relationValue(143) ? W[1414] : X[177]) - X[392]) / Timp);
    // the ventilation valve without actuator, commanded by its controller
    EXPECT_EQ(W[2721], X[530]);
    EXPECT_EQ(W[2722], W[2659]);
    EXPECT_EQ(W[2730], std::min(std::max(W[2723], DP[724]), 1.0));
    const double rho = Quorlen_Med_rhox_0hpx(static_cast<int>(W[2724]), X[646], W[2728], X[648],
                                             X[647]);
    const double q = (X[530] - W[2659]) / DP[723];
    const double m = X[644] * DP[722] * std::sqrt(2 * rho) * q /
                     std::pow(q * q + DPlin * DPlin, 0.25);
    EXPECT_EQ(W[2729], m);
    EXPECT_EQ(F[649], (W[2730] - X[644] - DP[10] * 0.02 * X[649]) / Timp);
    EXPECT_EQ(F[645], (m - X[645]) / Timp);
    // the controller's derivative steps
    EXPECT_EQ(W[2953], DP[805] * W[2723] + DP[806] * W[2933]);
    EXPECT_EQ(W[2952], W[2954] * W[2953]);
    EXPECT_EQ(W[2946], DP[802] * W[2921] + DP[803] * W[2659] + DP[804] * W[2952]);
    EXPECT_EQ(F[696], W[2943] * W[2946]);
    EXPECT_EQ(F[697], W[2951] != 0 ? 0 : (W[2941] - X[697]) / W[2948]);
    // the pack node behind the turbine, three ports; the bypass valve's flow
    EXPECT_EQ(W[1384], X[312]);
    EXPECT_EQ(W[1386], X[513]);
    EXPECT_EQ(W[701], -X[513]);
    EXPECT_EQ(F[325], (W[1377] * DP[11] / DP[14] - DP[10] * X[325]) / Timp);
    // sensor nodes whose dvp an earlier part computed
    EXPECT_EQ(F[472], W[1991]);
    EXPECT_EQ(F[670], W[2803]);
    EXPECT_EQ(F[685], W[2860]);
    EXPECT_EQ(F[695], W[2899]);
    // the cabin flow valve's core
    EXPECT_EQ(W[2112], X[530]);
    EXPECT_EQ(W[2113], X[478]);
    EXPECT_EQ(W[2114], X[490] / W[2110]);
    EXPECT_EQ(F[492], (W[2120] - X[492]) / Timp);
    // the cabin inlet duct starts at node 9
    EXPECT_EQ(W[2610], X[478]);
    EXPECT_EQ(W[2616], X[478] - W[2611]);
}

// The cockpit port: a negative U[25] feeds the node with the inputs' air.
TEST_F(PartEight, CockpitPortTakesItsInputs)
{
    ASSERT_EQ(initialise(), 0) << log();
    const double mmin = DP[13];
    U[26] = 30000, U[27] = 0.004, U[28] = 0.001;
    for (double flow : {0.2, -0.3}) {
        SCOPED_TRACE(flow);
        U[25] = flow;
        ASSERT_EQ(part(equations_8), 0) << log();
        EXPECT_EQ(W[3023], -flow);
        const double in2 = std::max(-flow, mmin);
        EXPECT_EQ(W[3025], in2);
        EXPECT_EQ(W[3027], in2 * 30000);
        EXPECT_EQ(W[3029], in2 * 0.004);
        EXPECT_EQ(W[3031], in2 * 0.001);
        const double in1 = std::max(X[614], mmin);
        EXPECT_EQ(W[3019], (in1 * X[616] + in2 * 30000) / std::max(in1 + in2, mmin));
        EXPECT_EQ(F[717], (W[3019] - X[717]) / (10 * DP[8]));
    }
}

// Relation 157 is evaluated three times in one pass and stores the same
// crossing value each time; outside events the stored value decides.
TEST_F(PartEight, RepeatedRelationsKeepTheirStoredValue)
{
    ASSERT_EQ(initialise(), 0) << log();
    const int before = relationValue(157);
    W[2838] = W[2839] + (before ? -1000 : 1000); // the sign flips between events
    did->event = 0;
    ASSERT_EQ(part(equations_8), 0) << log();
    EXPECT_EQ(relationValue(157), before);
    EXPECT_EQ(QZ[312], W[2844] - VRX_relationHysteresis(did)[156]);
    EXPECT_EQ(F[679], ((before ? X[684] : X[627]) - X[679]) / DP[8]);
    ASSERT_EQ(eventPart(equations_8), 0) << log();
    EXPECT_EQ(relationValue(157), before ? 0 : 1);
}

TEST_F(PartEight, FailuresNameTheirInstanceAndStack)
{
    struct Case {
        const char* what;
        void (*spoil)(double* X, double* DP, double* W);
        std::string message;
        std::string stack;
    };
    const Case cases[] = {
        {"the consumer duct without diameter",
         [](double*, double* DP, double*) { DP[819] = 0; },
         "Model error - division by zero: (ECS.pipeConsumerA.rgh) / "
         "(3.7*ECS.pipeConsumerA.Dh) = (",
         ""},
        {"the ventilation valve without loss coefficient",
         [](double*, double* DP, double*) { DP[723] = 0; },
         "Model error - division by zero: (ECS.cabin.v24HAM.Dp) / (ECS.cabin.v24HAM.z) = (",
         "Quorlen.Med.rho_hpx(ECS.cabin.v24HAM.medium, ECS.cabin.v24HAM.h, "
         "ECS.cabin.v24HAM.pmean, ECS.cabin.v24HAM.xs, ECS.cabin.v24HAM.xw)"},
        {"the controller's derivative without time constant",
         [](double*, double*, double* W) { W[2948] = 0, W[2951] = 0; },
         "Model error - division by zero: "
         "(ECS.cabin.aVGControl.PID.addD.y-ECS.cabin.aVGControl.PID.D.x) / "
         "(ECS.cabin.aVGControl.PID.D.T) = (",
         ""},
        {"the cabin flow drive without its maximum opening",
         [](double*, double*, double* W) { W[2110] = 0; },
         "Model error - division by zero: (ECS.vCabFlow.actuator.limIntegrator.y) / "
         "(ECS.vCabFlow.actuator.degToOpenRatio.ValveMaxOpening.k) = (",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown(); // a fresh instance for each failure
        SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        c.spoil(X, DP, W);
        vrxtest::logged().clear();
        EXPECT_EQ(part(equations_8), 1);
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
