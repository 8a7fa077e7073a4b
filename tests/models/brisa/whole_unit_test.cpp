// The whole brisa model at its start point through the block entry: a
// derivative call writes every derivative, and the derivative section agrees
// with the initialisation section on every derivative both compute.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame_test_support.h"

using brisatest::Brisa;

namespace {

class WholeUnit : public Brisa {
protected:
    void poisonDerivatives()
    {
        for (double& f : F) f = NAN;
    }
};

}  // namespace

TEST_F(WholeUnit, DerivativeCallWritesEveryDerivative)
{
    ASSERT_EQ(initialise(), 0) << log();
    poisonDerivatives();
    ASSERT_EQ(call(2), 0) << log();
    std::vector<int> missing;
    for (int i = 0; i < BRISA_NX; ++i)
        if (!std::isfinite(F[i])) missing.push_back(i);
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

TEST_F(WholeUnit, SectionsAgreeOnEveryDerivativeBothWrite)
{
    // An initial pass whose one-iteration request keeps the level sections
    // shut: only the initialisation section writes derivatives.
    initialPass();
    did->oneIteration = -1;
    poisonDerivatives();
    ASSERT_EQ(equations(0), 0) << log();
    ASSERT_EQ(icall, 0) << "a level section ran";
    const std::vector<double> initial(F, F + BRISA_NX);
    // A derivative call on the same states: the level sections recompute them.
    did->oneIteration = 0;
    did->initial = 0;
    did->event = 0;
    did->parametersChanged = 0;
    icall = 0;
    poisonDerivatives();
    ASSERT_EQ(equations(2), 0) << log();
    ASSERT_EQ(icall, 2);
    // Both sections write every derivative. The floor is the size of a lag's
    // terms, x/cd.Timp, where a derivative near rest is a small difference.
    const double timp = DP[8];
    for (int i = 0; i < BRISA_NX; ++i) {
        SCOPED_TRACE("F[" + std::to_string(i) + "]");
        ASSERT_FALSE(std::isnan(initial[i]));
        ASSERT_FALSE(std::isnan(F[i]));
        const double scale =
            std::max({std::fabs(initial[i]), std::fabs(F[i]), std::fabs(X[i]) / timp});
        EXPECT_NEAR(F[i], initial[i], 1e-12 * scale);
    }
}

// The unit's table of calculated states, which its interface refuses to take
// from a host before initialisation and its model description declares
// calculated, is what the initial call computes: every state it replaces is
// in the table, and every state in the table is replaced.
TEST_F(WholeUnit, TableOfCalculatedStatesIsWhatTheInitialCallReplaces)
{
    const std::vector<double> given = moveStates();
    ASSERT_EQ(initialise(), 0) << ::testing::PrintToString(vrxtest::messages());
    EXPECT_EQ(replacedStates(given), vrxtest::calculatedStateTable());
}
