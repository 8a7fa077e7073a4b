// Equation part 15: the 54 derivatives it writes and no output, the same
// derivatives as the initial equations give at the start point, the
// compressor's temperature rise and torque by their formulas, the thermal
// block's reciprocal form, and failures with their texts.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../../models/common/quorlen/quorlen.h"
#include "parts_6_9_support.h"

using brisatest::LaterParts;

// The part on its own, as the dispatcher calls it.

namespace {

class PartFifteen : public LaterParts {};

void expectNear(double actual, double expected)
{
    EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::fabs(expected)));
}

const std::set<int> kDerivatives = {
    // node 8 and the cabin temperature valve
    635, 534, 187, 489, 484, 485, 487, 186, 188, 488,
    // node4 round the pack exchanger
    343, 346, 345,
    // the pack outlet split's pipes
    374, 375, 380,
    // the compressor's nodes
    448, 452, 162, 159, 154, 157,
    // the secondary exchanger's nodes
    131, 134, 144, 147, 146, 136, 139, 138,
    // the secondary ejector, node 6 and the thermal block
    130, 79, 129, 93, 99, 90, 100, 102, 96, 89, 95, 101, 98, 97, 128,
    // the primary ejector and the ejector valve
    275, 257, 274, 273, 272, 271, 270, 524, 519};

}  // namespace

TEST_F(PartFifteen, WritesExactlyItsDerivativesAndNoOutput)
{
    ASSERT_EQ(initialise(), 0) << log();
    ASSERT_EQ(kDerivatives.size(), 54u);
    poison();
    ASSERT_EQ(part(equations_15), 0) << log();
    EXPECT_EQ(written(F), kDerivatives);
    EXPECT_TRUE(written(Y).empty());
    EXPECT_EQ(written(QZ), indicators({105, 108, 109, 117, 118, 119, 120, 121, 122, 123}));
}

// At the start point the derivative section gives what the initial
// equations gave for the same states.
TEST_F(PartFifteen, AgreesWithTheInitialEquationsAtTheStartPoint)
{
    ASSERT_EQ(initialise(), 0) << log();
    const std::vector<double> initial(F, F + BRISA_NX);
    ASSERT_EQ(part(equations_15), 0) << log();
    for (int i : kDerivatives) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(F[i], initial[i], 1e-9 * std::max(1.0, std::fabs(initial[i])));
    }
}

// Off the start point too: the initial equations of parts 4 to 7 and the
// level-1 and level-2 sections of parts 12 to 15 give the same derivatives
// for the states of this part.
TEST_F(PartFifteen, AgreesWithTheInitialEquationsOffTheStartPoint)
{
    ASSERT_EQ(initialise(), 0) << log();
    for (int i = 0; i < BRISA_NX; ++i) X[i] *= 1 + 1e-3 * std::sin(i + 1.0);
    idemand = 0;
    icall = 0;
    did->initial = 0;
    did->event = 0;
    for (Part p : {equations_4, equations_5, equations_6, equations_7})
        ASSERT_EQ(part(p), 0) << log();
    const std::vector<double> initial(F, F + BRISA_NX);
    idemand = 2;
    icall = 0;
    ASSERT_EQ(part(equations_12), 0) << log();
    for (Part p : {equations_13, equations_14, equations_15}) {
        const int section = did->sectionActive;
        QiErr = 0;
        ASSERT_EQ(part(p), 0) << log();
        (void)section;
    }
    for (int i : kDerivatives) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(F[i], initial[i], 1e-9 * std::max(1.0, std::fabs(initial[i])));
    }
}

TEST_F(PartFifteen, CompressorFollowsItsFormulas)
{
    ASSERT_EQ(initialise(), 0) << log();
    ASSERT_EQ(part(equations_15), 0) << log();
    const double om = X[311], m = X[304], mmin = DP[13];
    const double T2 = Quorlen_Med_Tx_0hx(30, X[158], X[155], X[156]);
    const double T1 = Quorlen_Med_Tx_0hx(30, X[163], X[160], X[161]);
    const double r2 = W[1253], u2 = om * r2;
    const double rho2 = X[154] / (T2 * 287);
    const double cu2 = u2 - m / (W[1257] * rho2) * std::tan(DP[419]);
    expectNear(W[1290], u2 / std::sqrt(T2 * 401.79999999999995));
    expectNear(W[1265], om * 0.0009900990099009901 * (r2 * cu2));
    expectNear(W[1299], -(m * (r2 * cu2)));
    const double dT = W[1265];
    const double w1 = 0.5 + m * 0.5 / std::sqrt(m * m + mmin * mmin);
    expectNear(W[1282], (1 - w1) * T1 + w1 * (T2 - dT));
    expectNear(W[1283], w1 * (T1 + dT) + (1 - w1) * T2);
    const double w2 = m / std::sqrt(m * m + mmin * mmin * 10);
    expectNear(W[1281], w2);
    expectNear(W[1285], ((w2 + 1) * T1 + (1 - w2) * T2) * 0.5);
    EXPECT_EQ(W[662], Quorlen_Med_hx_0Tx(30, W[1282], X[306], X[305]));
    EXPECT_EQ(W[596], Quorlen_Med_hx_0Tx(30, W[1283], X[306], X[305]));
}

TEST_F(PartFifteen, FailuresNameTheirInstanceAndStack)
{
    struct Case {
        const char* what;
        bool afterPart14;
        void (*spoil)(double* X, double* DP, double* W);
        std::string message;
        std::string stack;
    };
    const Case cases[] = {
        {"no time constant: the rear duct's frame from the part before", true,
         [](double*, double* DP, double*) { DP[8] = 0; },
         "Model error - division by zero: (ECS.cabin.AVGRear.ReClc-ECS.cabin.AVGRear.Re) / "
         "(cd.Timp) = (",
         "Quorlen.Med.my_h(ECS.cabin.AVGRear.medium, ECS.cabin.AVGRear.h)"},
        {"node 8 without a node mass", false,
         [](double*, double* DP, double*) { DP[311] = 0, DP[14] = 0; },
         "Model error - division by zero: (ECS.node8.mnet*cd.P0) / (cd.mnode) = (",
         "Quorlen.Med.T_hx(ECS.node8.medium, ECS.node8.h, ECS.node8.xs, ECS.node8.xw)"},
        {"the ejector drive without maximum opening", false,
         [](double*, double*, double* W) { W[2226] = 0; },
         "Model error - division by zero: (ECS.vEjector.actuator.limIntegrator.y) / "
         "(ECS.vEjector.actuator.degToOpenRatio.ValveMaxOpening.k) = (",
         ""},
        {"the cabin temperature drive without maximum opening", false,
         [](double*, double*, double* W) { W[2082] = 0; },
         "Model error - division by zero: (ECS.vCabTemp.actuator.limIntegrator.y) / "
         "(ECS.vCabTemp.actuator.degToOpenRatio.ValveMaxOpening.k) = (",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        if (c.afterPart14) {
            ASSERT_EQ(part(equations_14), 0) << log();
        }
        c.spoil(X, DP, W);
        vrxtest::logged().clear();
        EXPECT_EQ(part(equations_15), 1);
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
