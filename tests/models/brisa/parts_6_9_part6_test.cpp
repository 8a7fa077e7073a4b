// Equation part 6: the start point an initial call leaves by the families'
// formulas, the F and QZ slots the part writes, the ram inlet's recovery by
// Mach number with the relation it skips, and failures inside the part with
// their exact texts and stacks.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../../models/common/quorlen/quorlen.h"
#include "parts_6_9_support.h"

using brisatest::LaterParts;
using brisatest::kSentinel;

namespace {

class PartSix : public LaterParts {};

}  // namespace

TEST_F(PartSix, WritesItsDerivativesAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    poison();
    ASSERT_EQ(part(equations_6), 0) << log();
    const std::set<int> derivatives = {
        // the primary exchanger's cold channel to node 8
        251, 250, 207, 208, 289, 292, 73, 291, 65, 68, 220, 67, 66, 281, 284, 283, 142, 141,
        459, 464, 510, 505, 506, 635, 534, 187,
        // the pack and the secondary exchanger
        489, 484, 485, 487, 186, 188, 488, 343, 346, 345, 374, 375, 380, 448, 452, 162, 159,
        154, 157, 131, 134, 144, 147, 146, 136};
    EXPECT_EQ(written(F), derivatives);
    EXPECT_TRUE(written(Y).empty());
    // at the declared Mach 0.3 the recovery never reaches relation 96
    EXPECT_EQ(written(QZ), indicators({92, 93, 95, 97, 99, 105, 108, 109}));
}

TEST_F(PartSix, StartPointFollowsTheFamiliesFormulas)
{
    ASSERT_EQ(initialise(), 0) << log();
    const double Timp = DP[8], DPlin = DP[12], mmin = DP[13];
    // the primary ram inlet's recovery at the declared Mach 0.3
    EXPECT_EQ(W[2], 0.3);
    EXPECT_EQ(W[357], 0.99);
    EXPECT_EQ(W[337], 0.99 * W[4]);
    EXPECT_EQ(W[338], X[289]);
    EXPECT_EQ(W[343], W[337] - W[338]);
    EXPECT_EQ(F[73], ((relationValue(97) ? W[9] : W[1013]) - X[73]) / Timp);
    // the primary exchanger's calculation against a direct call
    EXPECT_EQ(W[1006], W[896]);
    EXPECT_EQ(W[1010], X[289]);
    EXPECT_EQ(W[1014], X[281]);
    const int flh = static_cast<int>(W[1018]), flc = static_cast<int>(W[1019]);
    EXPECT_EQ(W[1022], Quorlen_Med_Tx_0hx(flh, W[1003], W[1004], W[1005]));
    EXPECT_EQ(W[1029], Quorlen_Med_Tx_0hx(flc, W[1015], W[1016], W[1017]));
    const HxMxCalc2Result r = Quorlen_SS_HxMxCalc2(
        DP[374], DP[375], DP[376], DP[377], DP[378], DP[379], DP[380], DP[381], DP[382],
        static_cast<int>(DP[383]), flh, flc, X[242], X[243], X[232], X[233], W[1002], W[1006],
        W[1010], W[1014], 0.0, 0.0, X[246], X[247], mmin, DPlin);
    EXPECT_EQ(W[1020], r.effh);
    EXPECT_EQ(W[1055], r.dpdmh);
    EXPECT_EQ(W[1049], r.hah);
    EXPECT_EQ(W[1038], (W[1002] - W[1006]) / r.dpdmh);
    EXPECT_EQ(W[1039], (W[1010] - W[1014]) / r.dpdmc);
    EXPECT_EQ(W[1032], Quorlen_Med_hx_0Tx(flh, X[234], X[237], X[236]));
    EXPECT_EQ(W[1033], Quorlen_Med_hx_0Tx(flc, X[235], X[239], X[238]));
    // a node of the selected medium: ECS.pHEX.node3 between ram pipe and exchanger
    EXPECT_EQ(W[1199], X[70]);
    EXPECT_EQ(W[1200], -X[233]);
    const double in1 = std::max(W[1199], mmin), in2 = std::max(W[1200], mmin);
    EXPECT_EQ(W[1196], (in1 * X[72] + in2 * W[1033]) / std::max(in1 + in2, mmin));
    EXPECT_EQ(W[1190], Quorlen_Med_Tx_0hx(static_cast<int>(W[1191]), X[293], X[290], X[291]));
    const double M = DP[402] != 0 ? DP[402] : DP[14];
    EXPECT_EQ(F[292], (W[1192] * DP[11] / M - DP[10] * X[292]) / Timp);
    EXPECT_EQ(F[289], X[292]);
    EXPECT_EQ(F[291], (W[1198] - X[291]) / (10 * Timp));
    // the exchanger's outlet pipe, complete
    const double Dh = DP[346];
    EXPECT_EQ(W[902], W[896] - X[189]);
    const double rho = Quorlen_Med_rhox_0hpx(static_cast<int>(W[899]), X[209],
                                             (W[896] + X[189]) * 0.5, X[211], X[210]);
    EXPECT_EQ(W[903], rho);
    const double my = Quorlen_Med_myx_0h(static_cast<int>(W[899]), X[209]);
    EXPECT_EQ(F[208], (std::fabs(X[207]) * Dh / W[898] / my - X[208]) / Timp);
    const double q = (relationValue(92) ? 1 : -1) * W[902] / W[900];
    EXPECT_EQ(W[901], q);
    const double sign = relationValue(92) ? 1 : -1;
    const double mClc = relationValue(93)
                            ? sign * W[898] * std::sqrt(2 * rho / DPlin) * q
                            : sign * W[898] * std::sqrt(2.0 * (rho * std::fabs(q)));
    EXPECT_EQ(F[207], (mClc - X[207]) / Timp);
    // a bound-diameter branch: the pack outlet split's second pipe
    EXPECT_EQ(W[1949], W[1499]);
    EXPECT_EQ(W[1950], X[525]);
    const double myB2 = Quorlen_Med_myx_0h(static_cast<int>(W[1953]), X[460]);
    EXPECT_EQ(W[1962], std::fabs(X[458]) * W[1951] / W[1952] / myB2);
    EXPECT_EQ(F[459], (W[1962] - X[459]) / Timp);
    // the pack inlet valve's core, opening from its drive's position
    EXPECT_EQ(W[2170], X[504] / W[2166]);
    EXPECT_EQ(W[2177], std::min(std::max(W[2170], DP[607]), 1.0));
    const double rhoV = Quorlen_Med_rhox_0hpx(static_cast<int>(W[2171]), X[507],
                                              (X[189] + W[1842]) * 0.5, X[509], X[508]);
    const double qV = (X[189] - W[1842]) / DP[606];
    const double mV = X[505] * DP[605] * std::sqrt(2 * rhoV) * qV /
                      std::pow(qV * qV + DPlin * DPlin, 0.25);
    EXPECT_EQ(W[2176], mV);
    EXPECT_EQ(F[510], (W[2177] - X[505] - DP[10] * 0.02 * X[510]) / Timp);
    EXPECT_EQ(F[505], X[510]);
    EXPECT_EQ(F[506], (mV - X[506]) / Timp);
    // the ejectors' port values
    EXPECT_EQ((std::vector<double>{W[1090], W[1099], W[1095], W[1092], W[1100], W[1096],
                                   W[1093], W[1101], W[1097], W[1094], W[1102], W[1098]}),
              (std::vector<double>{X[261], X[262], -X[263], X[254], X[255], X[256], X[269],
                                   X[270], X[271], X[272], X[273], X[274]}));
    EXPECT_EQ(W[500], X[116]);
    EXPECT_EQ(W[505], -X[118]);
    EXPECT_EQ(W[506], X[111]);
    // the secondary ram outlet behind its ejector
    EXPECT_EQ(F[142], (W[506] - X[142]) / Timp);
    const int outMedium = static_cast<int>(W[594]);
    EXPECT_EQ(W[595], Quorlen_Med_hx_0Tx(outMedium, X[0], DP[291], DP[292]));
    EXPECT_EQ(W[591], Quorlen_Med_Tx_0hx(outMedium, X[142], W[507], W[508]));
    EXPECT_EQ(F[141], (W[595] - X[141]) / Timp);
    // the pack inlet sensor's rate is the dvp part 4 computed in this pass
    EXPECT_EQ(F[452], W[1903]);
    EXPECT_EQ(F[448], X[452]);
}

// The compressor's velocity triangle and port temperatures, and the node
// in front of it, which takes the compressor's inlet-port enthalpy.
TEST_F(PartSix, CompressorFollowsItsFormulas)
{
    ASSERT_EQ(initialise(), 0) << log();
    for (double m : {0.1, 0.0, -0.3}) {
        SCOPED_TRACE(m);
        X[304] = m;
        ASSERT_EQ(part(equations_6), 0) << log();
        const double mmin = DP[13];
        const double om = X[311];
        const double T2 = Quorlen_Med_Tx_0hx(30, X[158], X[155], X[156]);
        const double T1 = Quorlen_Med_Tx_0hx(30, X[163], X[160], X[161]);
        EXPECT_EQ(W[1270], om);
        EXPECT_EQ(W[1280], T2);
        EXPECT_EQ(W[1279], T1);
        EXPECT_EQ(W[621], X[154]);
        EXPECT_EQ(W[1274], X[154]);
        const double u2 = om * W[1253];
        EXPECT_EQ(W[1291], om * W[1255]);
        EXPECT_EQ(W[1289], std::sqrt(401.79999999999995 * T2));
        EXPECT_EQ(W[1290], u2 / W[1289]);
        const double rho2 = X[154] / (287.0 * T2);
        EXPECT_EQ(W[1269], rho2);
        const double cm2 = m / (W[1257] * rho2);
        const double cu2 = u2 - cm2 * std::tan(DP[419]);
        const double r2cu2 = W[1253] * cu2;
        EXPECT_EQ(W[1297], r2cu2);
        EXPECT_EQ(W[1272], m * r2cu2);
        EXPECT_EQ(W[1299], -(m * r2cu2));
        EXPECT_EQ(W[1271], om * (m * r2cu2));
        const double dT = om * 0.0009900990099009901 * r2cu2;
        EXPECT_EQ(W[1265], dT);
        const double weight = 0.5 + 0.5 * m / std::sqrt(m * m + mmin * mmin);
        EXPECT_DOUBLE_EQ(W[1282], (1 - weight) * T1 + weight * (T2 - dT));
        EXPECT_DOUBLE_EQ(W[1283], weight * (T1 + dT) + (1 - weight) * T2);
        // the slot keeps the smooth sign, not the weight
        const double sign = m / std::sqrt(m * m + 10 * (mmin * mmin));
        EXPECT_DOUBLE_EQ(W[1281], sign);
        EXPECT_DOUBLE_EQ(W[1285], ((sign + 1) * T1 + (1 - sign) * T2) * 0.5);
        EXPECT_EQ(W[662], Quorlen_Med_hx_0Tx(30, W[1282], X[306], X[305]));
        EXPECT_EQ(W[596], Quorlen_Med_hx_0Tx(30, W[1283], X[306], X[305]));
        // ECS.node: its second port is the compressor's inlet
        EXPECT_EQ(W[677], -m);
        EXPECT_EQ(W[680], W[678] * X[435]);
        EXPECT_EQ(W[681], W[679] * W[662]);
        // ECS.sHEX.node6: the compressor's outlet, and the secondary pipe
        EXPECT_EQ(W[651], m);
        EXPECT_EQ(W[558], -X[149]);
        EXPECT_EQ(W[652], X[149]);
        EXPECT_EQ(W[655], W[653] * W[596]);
        if (m == 0) {
            EXPECT_EQ(W[1281], 0);
            EXPECT_DOUBLE_EQ(W[1282], (T1 + T2 - dT) / 2);
            EXPECT_DOUBLE_EQ(W[1285], (T1 + T2) / 2);
        }
    }
}

// The recovery by Mach number in event passes; relation 96 is evaluated
// only while relation 95 does not hold and otherwise keeps its slots.
TEST_F(PartSix, RecoveryFollowsMachNumber)
{
    ASSERT_EQ(initialise(), 0) << log();
    struct Case {
        double Ma, recov;
        bool second;
    };
    const Case cases[] = {
        {0.3, 0.99, false},
        {1.0, 0.9917 - 0.0118 * std::pow(1.0, 5.4), true},
        {0.7, 0.9899804634029551, true},
        {0.3, 0.99, false},
        {1.5, 0.8863159690878984, true},
        {1.6, 1.61 - 0.483 * 1.6, true},
    };
    double last = 0; // relation 96's crossing value at its last evaluation
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ma);
        W[2] = c.Ma;
        VRX_relationEvaluated(did)[96] = 0;
        QZ[190] = QZ[191] = kSentinel;
        ASSERT_EQ(eventPart(equations_6), 0) << log();
        EXPECT_NEAR(W[357], c.recov, 1e-15);
        EXPECT_EQ(W[337], W[357] * W[4]);
        EXPECT_EQ(relationValue(95), c.Ma < 0.7);
        if (c.second) {
            EXPECT_EQ(relationUsed(96), 1);
            EXPECT_EQ(QZ[190], 1.5 - c.Ma - VRX_relationHysteresis(did)[95]);
            EXPECT_EQ(VRX_relationScale(did)[95], 1.5);
            last = VRX_relationValue(did)[95];
        } else {
            EXPECT_EQ(relationUsed(96), 0);
            EXPECT_EQ(QZ[190], kSentinel);
            EXPECT_EQ(VRX_relationValue(did)[95], last) << "the last value with Mach >= 0.7";
        }
    }
    EXPECT_EQ(relationValue(96), 0) << "above Mach 1.5";
}

// A negative pressure difference over the primary ram pipe makes its water
// content follow the exchanger's cold inlet.
TEST_F(PartSix, RamPipeFollowsTheColdInletWhenReversed)
{
    ASSERT_EQ(initialise(), 0) << log();
    X[289] = 2 * W[4];
    W[1013] = 0.004;
    ASSERT_EQ(eventPart(equations_6), 0) << log();
    EXPECT_EQ(relationValue(97), 0);
    EXPECT_EQ(F[73], (0.004 - X[73]) / DP[8]);
}

TEST_F(PartSix, FailuresNameTheirInstanceAndStack)
{
    struct Case {
        const char* what;
        void (*spoil)(double* X, double* DP, double* W);
        std::string message;
        std::string stack;
    };
    const Case cases[] = {
        {"a node without its mass constant",
         [](double*, double* DP, double*) { DP[14] = 0; },
         "Model error - division by zero: (ECS.pHEX.node2.mnet*cd.P0) / (cd.mnode) = (",
         "Quorlen.Med.T_hx(ECS.pHEX.node2.medium, ECS.pHEX.node2.h, ECS.pHEX.node2.xs, "
         "ECS.pHEX.node2.xw)"},
        {"a pipe without diameter",
         [](double*, double* DP, double*) { DP[346] = 0; },
         "Model error - division by zero: (ECS.eTC.pipePHEXOut.rgh) / "
         "(3.7*ECS.eTC.pipePHEXOut.Dh) = (",
         ""},
        {"a branch pipe without its bound diameter",
         [](double*, double*, double* W) { W[1951] = 0; },
         "Model error - division by zero: (ECS.splitPackOut.pipeB2.rgh) / "
         "(3.7*ECS.splitPackOut.pipeB2.Dh) = (",
         ""},
        {"a drive without its maximum opening",
         [](double*, double*, double* W) { W[2166] = 0; },
         "Model error - division by zero: (ECS.vPackPress.actuator.limIntegrator.y) / "
         "(ECS.vPackPress.actuator.degToOpenRatio.ValveMaxOpening.k) = (",
         ""},
        {"a compressor outlet below absolute zero",
         [](double* X, double*, double*) { X[158] = -1e6; },
         "Model error - sqrt (401.79999999999995*ECS.pack.comp.T2) = sqrt (",
         "Quorlen.Med.T_hx(30, ECS.node.h, ECS.node.xs, ECS.node.xw)"},
        {"a compressor without outlet area",
         [](double*, double*, double* W) { W[1257] = 0; },
         "Model error - division by zero: (ECS.pack.comp.m) / "
         "(ECS.pack.comp.A2*ECS.pack.comp.rho2) = (",
         "Quorlen.Med.T_hx(30, ECS.node.h, ECS.node.xs, ECS.node.xw)"},
        {"two bad divisors: the first in order",
         [](double*, double* DP, double* W) {
             W[1257] = 0;
             DP[14] = 0;
         },
         "Model error - division by zero: (ECS.pHEX.node2.mnet*cd.P0) / (cd.mnode) = (",
         "Quorlen.Med.T_hx(ECS.pHEX.node2.medium, ECS.pHEX.node2.h, ECS.pHEX.node2.xs, "
         "ECS.pHEX.node2.xw)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown(); // a fresh instance for each failure
        SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        c.spoil(X, DP, W);
        vrxtest::logged().clear();
        EXPECT_EQ(part(equations_6), 1);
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

// Outside events the stored value of relation 95 decides: above Mach 0.7
// without an event the recovery stays 0.99 and relation 96 is not touched.
TEST_F(PartSix, StoredRelationDecidesTheRecoveryBetweenEvents)
{
    ASSERT_EQ(initialise(), 0) << log();
    ASSERT_EQ(relationValue(95), 1);
    did->event = 0;
    VRX_relationEvaluated(did)[96] = 0;
    W[2] = 1.2;
    QZ[190] = kSentinel;
    ASSERT_EQ(part(equations_6), 0) << log();
    EXPECT_EQ(W[357], 0.99);
    EXPECT_EQ(QZ[188], 1.2 - 0.7 - VRX_relationHysteresis(did)[94]);
    EXPECT_EQ(relationUsed(96), 0);
    EXPECT_EQ(QZ[190], kSentinel);
}
