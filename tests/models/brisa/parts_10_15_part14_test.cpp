// Equation part 14: the F and QZ slots it writes, the ram inlet's pressure
// recovery by Mach number (and a Mach number that turns negative between
// events), the bleed controller's integrator by its formula, and failures
// with their texts.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "parts_6_9_support.h"

using brisatest::LaterParts;

namespace {

class PartFourteen : public LaterParts {};

const std::set<int> kDerivatives = {
    // bleed controller, filter, bleed nodes
    63, 16, 27, 31, 7, 30, 18, 22, 26, 40, 41,
    // split ejector node, check valve, APU branch
    218, 227, 231, 62, 57, 58, 23, 32, 36, 35, 20, 38, 19, 37, 21, 34, 33, 61, 60, 25, 43,
    44,
    // pack inlet pipes and the primary exchanger's hot outlet node
    222, 223, 439, 248, 251, 250,
    // the exchanger's outlet pipe, nodes and ram-air inlet
    207, 208, 289, 292, 73, 291, 65, 68, 220, 67, 66, 281, 284, 283,
    // secondary ram outlet, pack outlet pipes, pack pressure valve
    142, 141, 459, 464, 510, 505, 506};

}  // namespace

TEST_F(PartFourteen, WritesItsDerivativesAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    poison();
    ASSERT_EQ(part(equations_14), 0) << log();
    const std::set<int>& derivatives = kDerivatives;
    EXPECT_EQ(written(F), derivatives);
    EXPECT_TRUE(written(Y).empty());
    std::set<int> relations = indicators({74, 78, 79, 82, 84, 85, 87, 88, 92, 93, 95, 97, 99});
    if (!relationValue(95)) relations.merge(indicators({96}));
    EXPECT_EQ(written(QZ), relations);
    // the integrator of the bleed controller
    EXPECT_EQ(W[308], W[310] * W[309]);
    EXPECT_EQ(W[307], DP[235] * W[285] + DP[236] * W[108] + DP[237] * W[308]);
    EXPECT_EQ(F[63], W[304] * W[307]);
    // the rear duct's viscosity call stays on the stack into the next part
    EXPECT_EQ(W[2659], X[639]);
}

TEST_F(PartFourteen, RamInletRecoveryByMachNumber)
{
    const struct {
        double mach, recovery;
        bool upperUsed;
    } cases[] = {{0.5, 0.99, false},
                 {0.7, 0.9917 - std::pow(0.7, 5.4) * 0.0118, true},
                 {1.5, 0.9917 - std::pow(1.5, 5.4) * 0.0118, true},
                 {2, 1.61 - 2 * 0.483, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mach);
        TearDown();
        SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        W[2] = c.mach;
        // decided afresh, not within the hysteresis of the start point's decision
        VRX_relationEvaluated(did)[95] = 0;
        VRX_relationEvaluated(did)[96] = 0;
        ASSERT_EQ(eventPart(equations_14), 0) << log();
        EXPECT_NEAR(W[357], c.recovery, 1e-15);
        EXPECT_EQ(W[337], W[357] * W[4]);
        EXPECT_EQ(W[343], W[337] - W[338]);
        EXPECT_EQ(relationUsed(96) != 0, c.upperUsed);
    }
    EXPECT_NEAR(0.9917 - std::pow(0.7, 5.4) * 0.0118, 0.990, 5e-4);
}

// Between events the relations keep the Mach range of the last event: a
// Mach number that turns negative without an event reaches the power.
TEST_F(PartFourteen, MachNumberBelowZeroBetweenEventsFailsThePower)
{
    ASSERT_EQ(initialise(), 0) << log();
    W[2] = 0.8;
    ASSERT_EQ(eventPart(equations_14), 0) << log();
    ASSERT_FALSE(relationValue(95));
    ASSERT_TRUE(relationValue(96));
    W[2] = -0.1;
    vrxtest::logged().clear();
    EXPECT_EQ(part(equations_14), 1);
    const std::vector<std::string> m = failure();
    ASSERT_FALSE(m.empty()) << log();
    EXPECT_NE(m[0].find("Model error - power: (fd.Ma) ^ (5.4) = (-0.1) ^ (5.4)"),
              std::string::npos)
        << m[0];
    // decided at an event, the same input takes the subsonic branch
    did->errorCode = 0;
    ASSERT_EQ(eventPart(equations_14), 0) << log();
    EXPECT_EQ(W[357], 0.99);
}

TEST_F(PartFourteen, FailuresNameTheirInstanceAndStack)
{
    struct Case {
        const char* what;
        void (*spoil)(double* X, double* DP, double* W);
        std::string message;
        std::string stack;
    };
    const Case cases[] = {
        {"the pack pressure drive without maximum opening",
         [](double*, double*, double* W) { W[2166] = 0; },
         "Model error - division by zero: (ECS.vPackPress.actuator.limIntegrator.y) / "
         "(ECS.vPackPress.actuator.degToOpenRatio.ValveMaxOpening.k) = (",
         ""},
        {"the bleed pressure filter without a[1]",
         [](double*, double* DP, double*) { DP[172] = 0; },
         "Model error - division by zero: (ECS.bleed.transferFunction.a_end*ECS.bleed.PIDvalv."
         "put.p-ECS.bleed.transferFunction.a[2]*ECS.bleed.transferFunction.x_scaled[1]) / "
         "(ECS.bleed.transferFunction.a[1]) = (",
         ""},
        {"the check valve without loss coefficient",
         [](double*, double* DP, double*) { DP[214] = 0; },
         "Model error - division by zero: (ECS.bleed.chkValve.Dp) / (ECS.bleed.chkValve.z) = (",
         "Quorlen.Med.rho_hpx(ECS.bleed.chkValve.medium, ECS.bleed.chkValve.h, "
         "ECS.bleed.chkValve.pmean, ECS.bleed.chkValve.xs, ECS.bleed.chkValve.xw)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        c.spoil(X, DP, W);
        vrxtest::logged().clear();
        EXPECT_EQ(part(equations_14), 1);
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

// Off the start point the level-2 section gives the derivatives the initial
// equations of parts 4 to 6 give for the same states.
TEST_F(PartFourteen, AgreesWithTheInitialEquationsOffTheStartPoint)
{
    ASSERT_EQ(initialise(), 0) << log();
    for (int i = 0; i < BRISA_NX; ++i) X[i] *= 1 + 1e-3 * std::sin(i + 1.0);
    idemand = 0;
    icall = 0;
    did->initial = 0;
    did->event = 0;
    for (Part p : {equations_4, equations_5, equations_6}) ASSERT_EQ(part(p), 0) << log();
    const std::vector<double> initial(F, F + BRISA_NX);
    idemand = 2;
    for (Part p : {equations_12, equations_13, equations_14}) ASSERT_EQ(part(p), 0) << log();
    ASSERT_EQ(icall, 2);
    // four read copies the initial equations make in part 3, before the
    // states were moved: the filter's and the bleed pipe's W[99], the
    // integrator's tracking input and node2's W[817]
    const std::set<int> copiedEarlier = {16, 40, 63, 251};
    for (int i : kDerivatives) {
        if (copiedEarlier.count(i)) continue;
        SCOPED_TRACE(i);
        EXPECT_NEAR(F[i], initial[i], 1e-9 * std::max(1.0, std::fabs(initial[i])));
    }
}
