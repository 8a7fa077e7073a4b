// Equation parts 4 and 5 as straight-line calls of the families: the start
// point an initial call leaves, the F, Y and Z slots each part writes into
// poisoned arrays, nothing written when the guard fails, and a failure of a
// family inside a part reported with its instance's texts.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parts_support.h"

namespace {

using brisatest::kSentinel;
using PartsFourFive = brisatest::BrisaParts;

}  // namespace

TEST_F(PartsFourFive, InitialCallLeavesTheStartPoint)
{
    ASSERT_EQ(initialise(), 0) << log();
    EXPECT_EQ(F[0], 300);
    EXPECT_EQ(F[1], 800);
    EXPECT_EQ(F[2], 2500);
    EXPECT_EQ(F[3], 1712);
    EXPECT_NEAR(F[55], 0.8, 1e-12);
    EXPECT_NEAR(F[56], -16.03, 1e-12);
    EXPECT_NEAR(Y[1], -2.8618722, 1e-7);
    // the sensor temperatures are their nodes' temperatures
    EXPECT_EQ(Y[21], W[1904]);
    EXPECT_EQ(Y[24], W[2343]);
    EXPECT_EQ(Y[34], W[2861]);
    // the bleed node's pressure follows its rate; its rate its dvp
    EXPECT_EQ(F[733], X[736]);
    EXPECT_EQ(F[736], W[3108]);
}

// The start point by the families' formulas, from the states and members the
// initial call leaves (properties from the Quorlen functions).
TEST_F(PartsFourFive, StartPointFollowsTheFamiliesFormulas)
{
    ASSERT_EQ(initialise(), 0) << log();
    const double Timp = DP[8], DPlin = DP[12];
    // the engine pipe's Reynolds lag
    const double my = Quorlen_Med_myx_0h(static_cast<int>(W[232]), X[47]);
    EXPECT_EQ(W[237], my);
    EXPECT_EQ(F[46], (std::fabs(X[45]) * DP[195] / W[231] / my - X[46]) / Timp);
    // the bleed valve
    const double rho = Quorlen_Med_rhox_0hpx(static_cast<int>(W[91]), X[6], (X[50] + X[27]) * 0.5,
                                             X[8], X[7]);
    const double q = (X[50] - X[27]) / DP[164];
    EXPECT_EQ(W[96],
              X[4] * DP[163] * std::sqrt(2 * rho) * q / std::pow(q * q + DPlin * DPlin, 0.25));
    const double target = std::min(std::max(X[55], DP[165]), 1.0);
    EXPECT_EQ(F[9], (target - X[4] - DP[10] * 0.02 * X[9]) / Timp);
    EXPECT_EQ(F[4], X[9]);
    // the check valve, shut below the linear pressure
    const double dpCheck = W[119] - W[99];
    EXPECT_EQ(W[280], dpCheck);
    EXPECT_EQ(W[282], dpCheck > DPlin ? 1 : DP[215]);
    EXPECT_EQ(F[62], (W[282] - X[57] - DP[216] * X[62]) / Timp);
    // the drive of the cabin-flow valve between its limits
    EXPECT_EQ(W[34], DP[64] * U[4] + DP[65] * Y[4]);
    EXPECT_EQ(W[35], DP[63] * W[34]);
    EXPECT_EQ(W[43], W[37] * U[5]);
    EXPECT_EQ(W[2094], W[82] == 1 ? W[2094] : W[43]);
    EXPECT_EQ(F[490], W[2097] * W[2094]);
    // the primary ram inlet and the APU source
    const double h0 = Quorlen_Med_hx_0Tx(static_cast<int>(W[355]), W[3], W[7], W[9]);
    EXPECT_EQ(F[75], (h0 - X[75]) / Timp);
    const double hinClc = Quorlen_Med_hx_0Tx(static_cast<int>(W[204]), X[56], DP[186], DP[187]);
    EXPECT_EQ(F[37], (hinClc - X[37]) / Timp);
    // the ambient record
    EXPECT_EQ(W[2], U[17]);
    EXPECT_EQ(W[10], U[17] * U[17] * 0.2 + 1);
    EXPECT_EQ(W[3], W[10] * X[0]);
    EXPECT_EQ(W[4], X[2] * std::pow(W[10], 3.5));
    EXPECT_EQ(W[8], 0.622 * X[3] / (X[2] - X[3]));
    EXPECT_EQ(W[7], std::min(W[8], DP[0]));
    // the bleed node's mixture and pressure equation
    EXPECT_EQ(W[3111], W[3110] / std::max(W[3109], DP[13]));
    EXPECT_EQ(W[3105], Quorlen_Med_Tx_0hx(static_cast<int>(W[3106]), X[737], X[734], X[735]));
    const double M = DP[842] != 0 ? DP[842] : DP[14];
    EXPECT_EQ(F[736], (W[3107] * DP[11] / M - DP[10] * X[736]) / Timp);
    // the condenser's 19 results against a direct call with its 26 arguments
    const HxMxCalc2Result r = Quorlen_SS_HxMxCalc2(
        DP[457], DP[458], DP[459], DP[460], DP[461], DP[462], DP[463], DP[464], DP[465],
        static_cast<int>(DP[466]), static_cast<int>(W[1503]), static_cast<int>(W[1504]), X[358],
        X[359], X[348], X[349], W[1487], W[1491], W[1495], W[1499], 0.0, 0.0, X[362], X[363],
        DP[13], DPlin);
    const double fields[19] = {r.effh, r.dpdmh, r.dpdmc, r.Cph, r.Cpc, r.hah, r.hac,
                               r.RehClc, r.RecClc, r.fh, r.fc, r.zdph, r.zdpc, r.myh,
                               r.myc, r.ah, r.ac, r.stpr23h, r.stpr23c};
    const int slots[19] = {1505, 1540, 1541, 1538, 1539, 1534, 1535, 1521, 1522, 1526,
                           1527, 1528, 1529, 1532, 1533, 1519, 1520, 1530, 1531};
    for (int k = 0; k < 19; ++k) EXPECT_EQ(W[slots[k]], fields[k]) << slots[k];
    EXPECT_EQ(W[1523], (W[1487] - W[1491]) / r.dpdmh);
}

TEST_F(PartsFourFive, Part4WritesItsOutputsFiltersAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    poison();
    ASSERT_EQ(part(equations_4), 0) << log();
    EXPECT_EQ(written(F), (std::set<int>{0, 1, 2, 3, 64}));
    std::set<int> outputs = range(21, 28, range(33, 68));
    for (int y : {0, 2, 3, 5, 6, 7, 8, 15, 17, 18, 20, 29, 30, 31, 32}) outputs.insert(y);
    EXPECT_EQ(written(Y), outputs);
    // at the start angles no drive is at its open end, so every closed
    // switch evaluates its lower relation too
    EXPECT_EQ(written(QZ), range(50, 81));
}

TEST_F(PartsFourFive, Part5WritesItsDerivativesAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    poison();
    ASSERT_EQ(part(equations_5), 0) << log();
    const std::set<int> derivatives = {
        39,  55,  75,  143, 123, 86,  490, 511, 483, 566, 540, 497, 518, 288, 268, 56,
        504, 537, 46,  9,   4,   733, 736, 734, 737, 50,  54,  15,  10,  63,  16,  27,
        31,  7,   30,  18,  22,  26,  40,  41,  218, 227, 231, 62,  57,  58,  23,  32,
        36,  35,  20,  38,  19,  37,  21,  34,  33,  61,  60,  25,  43,  44,  222, 223,
        439, 248};
    EXPECT_EQ(written(F), derivatives);
    EXPECT_TRUE(written(Y).empty());
    // between their limits the drives skip the request relations n+1, n+3
    EXPECT_EQ(written(QZ), indicators({42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64, 66, 68, 74,
                                       78, 79, 82, 84, 85, 87, 88}));
}

TEST_F(PartsFourFive, AFailedGuardWritesNothingButTheStatus)
{
    ASSERT_EQ(initialise(), 0) << log();
    for (Part p : {Part(equations_4), Part(equations_5)}) {
        poison();
        std::vector<double> before(W, W + BRISA_NW);
        did->errorCode = 0;
        EXPECT_EQ(part(p, 1), 1);
        EXPECT_EQ(part(p, -998), -998) << "a status other than 0 and -999";
        did->sectionActive = 0;
        QiErr = 0;
        VRXPropagateDidToThread(did);
        p(&idemand, &icall, &time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser,
          iuser, nullptr, did, &QiErr);
        EXPECT_EQ(QiErr, 0);
        did->errorCode = 5;
        QiErr = 0;
        did->sectionActive = 0;
        p(&idemand, &icall, &time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser,
          iuser, nullptr, did, &QiErr);
        EXPECT_EQ(QiErr, 5) << "the recorded error becomes the status";
        did->errorCode = 0;
        EXPECT_TRUE(written(F).empty());
        EXPECT_TRUE(written(Y).empty());
        EXPECT_TRUE(written(QZ).empty());
        EXPECT_EQ(std::vector<double>(W, W + BRISA_NW), before);
    }
}

TEST_F(PartsFourFive, ATerminateRequestStillRunsTheParts)
{
    ASSERT_EQ(initialise(), 0) << log();
    for (Part p : {Part(equations_4), Part(equations_5)}) {
        poison();
        EXPECT_EQ(part(p, -999), -999);
        EXPECT_FALSE(written(F).empty());
    }
}

TEST_F(PartsFourFive, FailuresInsideAPartNameTheirInstance)
{
    ASSERT_EQ(initialise(), 0) << log();
    X[223] = 0; // ECS.splitEjector.pipeB4.Re
    vrxtest::logged().clear();
    EXPECT_EQ(part(equations_5), 1);
    EXPECT_TRUE(logged("Model error - division by zero: "
                       "(64+128*(ECS.splitEjector.pipeB4.Dh/ECS.splitEjector.pipeB4.L)^0.6) / "
                       "(ECS.splitEjector.pipeB4.Re) = ("))
        << log();
    // a zero time constant fails at part 4's first lag with a frame: the
    // pressure equation of the pack inlet node, under its temperature call
    X[223] = 100;
    DP[8] = 0;
    vrxtest::logged().clear();
    EXPECT_EQ(part(equations_4), 1);
    const std::vector<std::string> m = vrxtest::messages();
    ASSERT_GE(m.size(), 4u) << log();
    EXPECT_NE(m[1].find("(ECS.splitPackIn.nodeTempPressSens.mnet*cd.P0/"), std::string::npos)
        << log();
    EXPECT_NE(m[1].find(") / (cd.Timp) = ("), std::string::npos);
    EXPECT_EQ(m[2], "The stack of functions is:");
    EXPECT_EQ(m[3], "Quorlen.Med.T_hx(30, ECS.splitPackIn.nodeTempPressSens.h, "
                    "ECS.splitPackIn.nodeTempPressSens.xs, ECS.splitPackIn.nodeTempPressSens.xw)");
}
