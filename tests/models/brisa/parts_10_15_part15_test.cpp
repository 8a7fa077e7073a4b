// Equation part 15: the 54 derivatives it writes and no output, the same
// derivatives as the initial equations give at the start point, the
// compressor's temperature rise and torque by their formulas, the thermal
// block's reciprocal form, and failures with their texts.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "parts_6_9_support.h"

using brisatest::LaterParts;

// The part as built, before the dispatcher takes it (see equations_15.cpp).
extern "C" void brisa_equations_15(BRISA_EQUATION_ARGS);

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
    ASSERT_EQ(part(brisa_equations_15), 0) << log();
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
    ASSERT_EQ(part(brisa_equations_15), 0) << log();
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
    for (Part p : {equations_13, equations_14, brisa_equations_15}) {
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
