// Equation part 19: the derivatives and indicators it writes, the turbine,
// shaft, compressor and water separator by hand at the start point, and the
// exact first failures (no time constant, a shaft at rest, no outlet
// pressure).
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "parts_16_21_test_support.h"

using brisatest::LateParts;

namespace {

// Must stay free of the slots listed for parts 18 and 20. The test below also checks the count of
// 122, so both change together.
const std::set<int> kPart19Derivatives = {
    // first block
    424, 338, 337, 308, 708, 709, 409, 413, 414, 366, 365, 368, 405, 408, 401, 400, 370, 373,
    430, 432, 429, 732, 730, 729, 182, 181, 387, 386, 385, 352, 353, 397, 398, 309, 310, 705,
    393, 426, 382, 377, 711, 712, 378, 411, 412, 383, 381, 427, 416, 364, 404, 174, 728, 367,
    731, 183, 311,
    // second block
    91, 92, 104, 107, 132, 133, 149, 150, 151, 152, 153, 155, 158, 160, 179, 180, 184, 185, 191,
    193, 194, 195, 199, 200, 202, 203, 204, 205, 206, 215, 225, 226, 230, 238, 304, 305, 306,
    314, 332, 344, 347, 376, 379, 396, 410, 415, 417, 419, 422, 425, 435, 437, 440, 443, 444,
    445, 446, 447, 450, 451, 486, 530, 629, 634, 710};

// What parts 10 to 15 leave for this part, as their copies and bindings
// give it at the start point.
#define earlierParts() leaveEarlierParts(X, W, DP)
// Call it after initialise() and before a test spoils any W slot, since it overwrites three of
// them. The macro passes the fixture's members, which a free function cannot see, so it works only
// inside a test body.
void leaveEarlierParts(double* X, double* W, const double* DP)
{
    (void)DP;
    W[1270] = X[311];           // the shaft speed copy
    W[1330] = X[317];           // the pressure of ECS.pack.node
    // Reads the speed copied two lines above, so the order counts.
    W[1291] = W[1270] * W[1255]; // the compressor's inlet blade speed
}

}  // namespace

TEST_F(LateParts, Part19WritesItsDerivativesAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    earlierParts();
    ASSERT_EQ(kPart19Derivatives.size(), 122u);
    poison();
    ASSERT_EQ(part(equations_19), 0) << log();
    EXPECT_EQ(written(F), kPart19Derivatives);
    EXPECT_TRUE(written(Y).empty());
    std::set<int> z = written(QZ);
    // Erasing an absent slot does nothing, so the comparison holds whether or not these relations
    // wrote theirs.
    for (int i : indicators({8, 9})) z.erase(i);  // the limiter's handler keeps them
    EXPECT_EQ(z, indicators({108, 140, 143, 147, 194, 213, 216, 217, 218, 220, 221, 224, 225, 227,
                             87, 105, 119, 168, 170, 201, 202, 205, 211, 229, 230, 231, 232, 233,
                             235, 236, 237, 238, 240, 241}));
}

// The turbine and shaft by hand from what the part reads.
TEST_F(LateParts, Part19TurbineAndShaftByHand)
{
    ASSERT_EQ(initialise(), 0) << log();
    earlierParts();
    ASSERT_EQ(part(equations_19), 0) << log();
    const bool forward = truth(216) != 0;
    const double dP = X[404] - W[1330];
    EXPECT_EQ(W[1312], dP);
    // P1 is the upstream pressure whichever way the flow runs, so P1/P2 swaps over with relation
    // 216.
    const double P1 = forward ? X[404] : W[1330], P2 = forward ? W[1330] : X[404];
    // A smooth sign of the pressure difference that blends the two port temperatures without a
    // jump. At dP = 1000 it is 0.707, so Tin takes 85% of T7 and 15% of T.
    const double weight = 1.0 / std::sqrt(1000000.0 + dP * dP) * dP;
    const double T7 = Quorlen_Med_Tx_0hx(30, X[408], X[405], X[406]);
    const double T = Quorlen_Med_Tx_0hx(30, X[321], X[318], X[319]);
    const double Tin = ((weight + 1) * T7 + (1 - weight) * T) * 0.5;
    EXPECT_DOUBLE_EQ(W[1311], Tin);
    const double sgn = forward ? 1 : -1;
    const double u = std::fabs(W[1270]) * 0.5 * DP[423];
    // The root is at least 0.01, so pr stays at or above 1.01 even with equal pressures. That
    // keeps dTis above zero, which the division for fv needs.
    const double pr = 1 + std::sqrt((P1 / P2 - 1) * (P1 / P2 - 1) + 0.0001);
    EXPECT_DOUBLE_EQ(W[1322], pr);
    EXPECT_GE(W[1322], 1.01);
    // With pr = 2 and Tin = 300 the power is about 0.82 and the drop about 54.
    const double dTis = Tin * (1 - 1 / std::pow(pr, 0.2857));
    const double fv = u / std::sqrt(2020.0 * dTis);
    double z = DP[425] * std::sin(1.57 * std::pow(fv / 0.7, 1.5));
    // Rounds the curve off so that z cannot fall below 0.1. Before this step the sine peaks near
    // fv = 0.7, where z is about DP[425].
    z = std::sqrt(z * z + 0.010000000000000002);
    const double drop = sgn * z * dTis;
    // Part of the pressure ratio left to the nozzle: at fv = 0 all of it, at fv = 0.2 half of the
    // excess, so pr = 2 gives 1.5.
    const double prnoz = 1 + (pr - 1) / (fv / 0.2 + 1);
    EXPECT_DOUBLE_EQ(W[1323], prnoz);
    // The two laws meet: at prnoz = 1.65531 the line gives 0.676 and the root about the same, so
    // the flow hardly jumps when relation 217 changes.
    const double Xn = truth(217) ? (prnoz - 1.65531) * 0.03661 + 0.676
                                 : std::sqrt(7 * (std::pow(prnoz, 0.2857) - 1) /
                                             std::pow(prnoz, 1.7143));
    EXPECT_DOUBLE_EQ(W[1324], Xn);
    EXPECT_DOUBLE_EQ(W[1305], sgn * P1 * DP[424] * Xn / std::sqrt(287.0 * Tin));
    // Power over shaft speed, which is why a shaft at rest fails in the test further down.
    const double torque = std::fabs(X[307]) * 1010 * drop / W[1270];
    EXPECT_DOUBLE_EQ(W[1308], torque);
    // W[1299] is the compressor's torque, which part 6 stores with a minus sign, so adding it
    // loads the shaft.
    EXPECT_DOUBLE_EQ(F[311], (torque + W[1299]) / DP[426]);
    EXPECT_DOUBLE_EQ(F[308], (Tin - drop - X[308]) / DP[8]);
}

// The compressor and the water separator by hand.
TEST_F(LateParts, Part19CompressorAndSeparatorByHand)
{
    ASSERT_EQ(initialise(), 0) << log();
    earlierParts();
    // One value on each side of 1, where relation 232 switches the efficiency formulas.
    for (double dT : {0.5, 20.0}) {
        W[1265] = dT;
        W[1271] = 5000;  // the compressor's power, as its earlier part leaves it
        did->event = 1;
        ASSERT_EQ(part(equations_19), 0) << log();
        did->event = 0;
        ASSERT_EQ(part(equations_19), 0) << log();
        // Relative distance from 0.9: at 0.9 the efficiency is DP[422] itself, at 1.8 off is 1 and
        // a tenth is lost.
        const double off = (W[1290] - 0.9) * 1.1111111111111112;
        const double eff = DP[422] * (1 - off * off * 0.1);
        const double Tc = W[1285], P1 = X[159], P2 = W[1274], m = X[304];
        // Works back from the outlet pressure to the inlet pressure this temperature rise would
        // need. With Tc = 300 and eff*dT = 15, Po is about 0.84 of P2; the flow is then driven by
        // P1 - Po.
        const double Po = P2 * std::pow(Tc / (Tc + eff * dT), 3.5);
        const double rho1 = 0.5 * (P1 + Po) / (Tc * 287);
        const double c1 = m / (rho1 * W[1256]);
        const double bet1fl = std::atan(W[1291] / c1);
        const double Zin = DP[420] + DP[421] * std::pow(std::fabs(bet1fl - DP[418]), 1.6);
        const double qdyn = (P1 - Po) / Zin;
        // For large qdyn this follows a square root and near zero it turns linear, so the flow
        // passes through zero with a finite slope.
        EXPECT_DOUBLE_EQ(W[1266], W[1256] * std::sqrt(2 * rho1) * qdyn /
                                      std::pow(qdyn * qdyn + 4000000, 0.25));
        const double PR = P2 / P1;
        // The floor of 0.1 keeps the base of the power positive if the ratio drops to zero or
        // below.
        const double dTis = W[1279] * std::pow(std::max(PR, 0.1), 0.2857) - W[1279];
        EXPECT_DOUBLE_EQ(W[1287], dTis);
        EXPECT_EQ(truth(232) != 0, dT < 1);
        if (dT < 1) {
            // Below 1 the part reports the computed efficiency unchanged, since the quotients of
            // the other branch would divide by a vanishing rise.
            EXPECT_EQ(W[1263], eff);
            EXPECT_EQ(W[1264], eff);
        } else {
            EXPECT_DOUBLE_EQ(W[1263], dTis / dT);
            EXPECT_DOUBLE_EQ(W[1264], 2.0 * (m * (P2 - P1)) / (rho1 + W[1269]) / W[1271]);
        }
        EXPECT_DOUBLE_EQ(F[304], (W[1266] - m) / (DP[8] * 20));
        EXPECT_EQ(W[1294], truth(231) ? 1 : 0);
    }
    // the separator's linear flow law
    EXPECT_EQ(W[1756], W[1491] - W[1601]);
    EXPECT_EQ(W[1759], W[1756] / DP[505]);
    EXPECT_EQ(F[409], (W[1759] - X[409]) / DP[8]);
    // with m = -0.0 the contents follow ECS.node; the flow then stops the
    // compressor at its velocity ratio, just after that lag
    X[304] = -0.0;
    // Minus zero is not below zero, so X[161] is still the source; the -1 further down switches it
    // to X[156].
    vrxtest::logged().clear();
    EXPECT_EQ(part(equations_19), 1);
    EXPECT_TRUE(
        logged("Model error - division by zero: (ECS.pack.comp.u1) / (ECS.pack.comp.c1) = ("))
        << log();
    EXPECT_EQ(F[305], (X[161] - X[305]) / DP[8]);
    X[304] = -1;
    vrxtest::logged().clear();
    // Clears the error left by the failed call before the part runs again.
    did->errorCode = 0;
    ASSERT_EQ(part(equations_19), 0) << log();
    EXPECT_EQ(F[305], (X[156] - X[305]) / DP[8]);
}

TEST_F(LateParts, Part19FirstFailures)
{
    struct Case {
        const char* what;
        int slot;  // W index set to 0, or -1 for cd.Timp
        std::string message;
    } const cases[] = {
        {"no time constant", -1,
         "Model error - division by zero: (ECS.pack.pipeC.ReClc-ECS.pack.pipeC.Re) / "
         "(cd.Timp) = ("},
        {"shaft at rest", 1270,
         "Model error - division by zero: (ECS.pack.turb.E) / (ECS.pack.turb.om) = ("},
        {"no outlet pressure", 1330,
         "Model error - division by zero: (ECS.pack.turb.P1) / (ECS.pack.turb.P2) = ("},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(initialise(), 0) << log();
    // Has to precede the zeroing, because it sets W[1270] and W[1330], the slots two of the cases
    // spoil.
    earlierParts();
        if (c.slot < 0)
            DP[8] = 0;
        else
            W[c.slot] = 0;
        poison();
        vrxtest::logged().clear();
        EXPECT_EQ(part(equations_19), 1) << c.what;
        EXPECT_TRUE(logged(c.message)) << c.what << log();
        if (c.slot < 0) {
            EXPECT_TRUE(written(F).empty());
        }
        if (c.slot == 1270) {
            // The torque divides by the speed before the shaft's derivative is formed, so that
            // slot stays untouched.
            EXPECT_EQ(F[311], brisatest::kPoison);
        }
        // The next case calls initialise() again, which should start from a nonzero time constant.
        DP[8] = 1;
    }
}

TEST_F(LateParts, Part19ClosedGuardWritesNothing)
{
    ASSERT_EQ(initialise(), 0) << log();
    earlierParts();
    poison();
    std::vector<double> before(W, W + BRISA_NW);
    // The second argument closes the guard and comes back as the status; the call below has an
    // open guard and a clear section flag, and returns 0.
    EXPECT_EQ(part(equations_19, 1), 1);
    EXPECT_EQ(part(equations_19, 0, /*section=*/false), 0);
    EXPECT_TRUE(written(F).empty());
    EXPECT_TRUE(written(QZ).empty());
    EXPECT_EQ(std::vector<double>(W, W + BRISA_NW), before);
}
