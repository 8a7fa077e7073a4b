// Equation part 16: the derivatives and indicators it writes, values by the
// families' formulas at the start point, the spray terms, the ram inlet's
// recovery schedule, and a failed or closed guard writing nothing.
#include <cmath>
#include <set>
#include <vector>

#include "parts_16_21_test_support.h"

using brisatest::LateParts;

namespace {

const std::set<int> kPart16Derivatives = {
    // first block
    520, 522, 78, 127, 126, 125, 124, 140, 110, 137, 122, 94, 170, 698, 699, 169, 701, 173, 84,
    172, 85, 82, 81, 83, 171, 700, 702, 145, 103, 106, 105, 418, 421, 420, 369, 372, 371, 384,
    388, 428, 431,
    // second block
    399, 403, 402, 178, 703, 704, 723, 726, 724, 727, 725, 706, 707, 176, 175, 177, 392, 389,
    390, 394, 395, 313, 322, 325, 453, 454, 468, 472, 466, 471};

}  // namespace

TEST_F(LateParts, Part16WritesItsDerivativesAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    ASSERT_EQ(kPart16Derivatives.size(), 71u);
    poison();
    ASSERT_EQ(part(equations_16), 0) << log();
    EXPECT_EQ(written(F), kPart16Derivatives);
    EXPECT_TRUE(written(Y).empty());
    std::set<int> z = indicators({124, 125, 117, 120, 118, 127, 128, 95, 129, 131, 140, 141, 143,
                                  145, 147, 148, 152, 153, 154});
    // the middle range of the recovery is decided only below Mach 0.7
    if (!truth(95)) z.merge(indicators({96}));
    EXPECT_EQ(written(QZ), z);
}

TEST_F(LateParts, Part16FollowsTheFormsAtTheStartPoint)
{
    ASSERT_EQ(initialise(), 0) << log();
    ASSERT_EQ(part(equations_16), 0) << log();
    const double Timp = DP[8];
    // the secondary ejector's inlet pressure follows the exchanger's port
    EXPECT_EQ(F[122], (W[424] - X[122]) / Timp);
    // the spray: separated water, its flow and its enthalpy term
    EXPECT_EQ(W[1758], DP[504] * X[411]);
    EXPECT_EQ(W[720], W[1758] * X[409]);
    EXPECT_EQ(W[721], W[1758] * 4200);
    EXPECT_EQ(W[730], X[81]);
    EXPECT_EQ(W[725], std::max(W[730], DP[13]) + std::max(W[731], DP[13]) + W[720]);
    EXPECT_EQ(F[173], (W[729] + W[724] - X[173]) / Timp);
    EXPECT_EQ(F[172], (W[728] - W[724] - X[172]) / Timp);
    EXPECT_EQ(F[171], (W[727] - X[171]) / Timp);
    EXPECT_EQ(F[170], (W[722] * DP[11] / DP[14] - DP[10] * X[170]) / Timp);
    EXPECT_EQ(F[169], X[170]);
    // the ram inlet's pipe runs from the recovered total pressure
    EXPECT_EQ(W[389], W[409] * W[4]);
    EXPECT_EQ(W[390], X[169]);
    EXPECT_EQ(W[395], W[389] - W[390]);
    EXPECT_EQ(W[399], (W[389] + W[390]) * 0.5);
    // the separator's outflow into the first split's node, less the spray
    EXPECT_EQ(W[1652], X[409]);
    EXPECT_EQ(W[1639], X[410] - W[721]);
    EXPECT_EQ(W[1640], X[411] - W[1758]);
    EXPECT_EQ(W[1833], -W[1590]);
    EXPECT_EQ(W[1590], X[423]);
    // the second block's copies and the controller's proportional branch
    EXPECT_EQ(F[472], W[1991]);
    EXPECT_EQ(F[468], X[472]);
    EXPECT_EQ(W[1975], W[1968] - W[1969]);
    EXPECT_EQ(W[2721], X[530]);
    EXPECT_EQ(W[2722], W[2659]);
    EXPECT_EQ(W[2921], DP[807] * DP[809] + DP[808] * W[2592]);
    EXPECT_EQ(W[2928], W[2929] * W[2921] + DP[795] * W[2659]);
    EXPECT_EQ(W[2930], DP[796] * W[2928]);
    // the consumer node's second port is the inputs
    EXPECT_EQ(W[3069], -U[33]);
    EXPECT_EQ(W[3072 + 1], std::max(-U[33], DP[13]) * U[34]);
    // the pipe into the exchanger's cold side, whole
    const double Dp = W[2955] - X[169];
    EXPECT_EQ(W[2961], Dp);
    EXPECT_EQ(W[2960], (Dp >= 0 ? 1 : -1) * Dp / W[2959]);
    EXPECT_EQ(F[698], (W[2966] - X[698]) / Timp);
    EXPECT_EQ(F[699], (W[2967] - X[699]) / Timp);
}

TEST_F(LateParts, Part16SprayFactorZeroMixesThePortsAlone)
{
    ASSERT_EQ(initialise(), 0) << log();
    DP[504] = 0;
    ASSERT_EQ(part(equations_16), 0) << log();
    EXPECT_EQ(W[720], 0);
    EXPECT_EQ(W[721], 0);
    EXPECT_EQ(W[1639], X[410]);
    EXPECT_EQ(W[1640], X[411]);
}

// The recovery factor by Mach number, decided at an event pass.
TEST_F(LateParts, Part16RamRecoverySchedule)
{
    ASSERT_EQ(initialise(), 0) << log();
    struct Case {
        double Ma, factor;
        bool middleEvaluated;
    } const cases[] = {
        {0.5, 0.99, false},
        {0.8, 0.9917 - std::pow(0.8, 5.4) * 0.0118, true},
        {1.0, 0.9917 - 0.0118, true},
        {1.5, 0.9917 - std::pow(1.5, 5.4) * 0.0118, true},
        {2.0, 1.61 - 2.0 * 0.483, true},
    };
    for (const Case& c : cases) {
        W[2] = c.Ma;
        did->event = 1;
        ASSERT_EQ(part(equations_16), 0) << log();
        did->event = 0;
        QZ[190] = QZ[191] = brisatest::kPoison;
        ASSERT_EQ(part(equations_16), 0) << log();
        EXPECT_EQ(W[409], c.factor) << c.Ma;
        EXPECT_EQ(QZ[190] != brisatest::kPoison, c.middleEvaluated) << c.Ma;
        if (c.middleEvaluated) {
            EXPECT_EQ(VRX_relationScale(did)[95], 1.5);
        }
    }
}

TEST_F(LateParts, Part16ClosedGuardWritesNothing)
{
    ASSERT_EQ(initialise(), 0) << log();
    for (int status : {1, -998}) {
        poison();
        std::vector<double> before(W, W + BRISA_NW);
        EXPECT_EQ(part(equations_16, status), status);
        EXPECT_TRUE(written(F).empty());
        EXPECT_TRUE(written(QZ).empty());
        EXPECT_EQ(std::vector<double>(W, W + BRISA_NW), before);
    }
    poison();
    EXPECT_EQ(part(equations_16, 0, /*section=*/false), 0);
    EXPECT_TRUE(written(F).empty());
    did->errorCode = 5;
    EXPECT_EQ(part(equations_16, 0, false), 5) << "the recorded error becomes the status";
    did->errorCode = 0;
    // a terminate request still runs it
    EXPECT_EQ(part(equations_16, -999), -999);
    EXPECT_EQ(written(F), kPart16Derivatives);
}

// The first failure names the instance: a zero time constant stops at the
// ejector valve's flow lag, the first statement.
TEST_F(LateParts, Part16FirstFailureWithoutTimeConstant)
{
    ASSERT_EQ(initialise(), 0) << log();
    DP[8] = 0;
    poison();
    vrxtest::logged().clear();
    EXPECT_EQ(part(equations_16), 1);
    EXPECT_TRUE(logged("Model error - division by zero: "
                       "(ECS.vEjector.valve.mClc-ECS.vEjector.valve.m) / (cd.Timp) = ("))
        << log();
    EXPECT_TRUE(written(F).empty());
}
