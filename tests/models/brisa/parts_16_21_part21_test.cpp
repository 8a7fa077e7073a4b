// Equation part 21: the derivatives and indicators of its first block, the
// level-3 section's condition and figures, and the closing (skipped after a
// runtime error; a clear section flag skips only the first block).
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "../../../models/common/sections/sections.h"
#include "parts_16_21_test_support.h"

using brisatest::LateParts;

namespace {

std::set<int> part21Derivatives()
{
    std::set<int> s = {588, 655, 656, 663, 664};
    for (int i = 590; i <= 613; ++i) s.insert(i);
    for (int i = 657; i <= 662; ++i) s.insert(i);
    for (int i = 718; i <= 722; ++i) s.insert(i);
    s.erase(589);
    return s;
}

// The level-3 outputs this part writes.
const int kLevelThree[] = {110, 286, 431, 434, 435, 450, 863, 1021, 1024, 1025, 1040, 1418,
                           1421, 1422, 1437, 1506, 1509, 1510, 1525, 1757, 2414, 2400, 2750,
                           2922};

}  // namespace

class PartTwentyOne : public LateParts {
protected:
    // One call of part 21 at the given demand, cache level and words.
    int run(int demand, int cache, int event, int request, bool section)
    {
        idemand = demand;
        icall = cache;
        did->event = event;
        did->oneIteration = request;
        const int status = part(equations_21, 0, section);
        did->event = 0;
        did->oneIteration = 0;
        return status;
    }
    void poisonLevelThree()
    {
        for (int w : kLevelThree) W[w] = brisatest::kPoison;
    }
    bool levelThreeWritten() const
    {
        for (int w : kLevelThree)
            if (W[w] == brisatest::kPoison) return false;
        return true;
    }
};

TEST_F(PartTwentyOne, WritesItsDerivativesAndIndicators)
{
    ASSERT_EQ(initialise(), 0) << log();
    const std::set<int> derivatives = part21Derivatives();
    ASSERT_EQ(derivatives.size(), 40u);
    poison();
    ASSERT_EQ(run(2, 2, 0, 0, true), 0) << log();
    EXPECT_EQ(written(F), derivatives);
    EXPECT_TRUE(written(Y).empty());
    std::set<int> z = written(QZ);
    for (int i : indicators({14, 15})) z.erase(i);  // the limiter's handler keeps them
    EXPECT_EQ(z, indicators({265, 267, 269, 270, 272, 273}));
}

// (idemand, icall, event word, one-iteration request) -> the level-3 section.
TEST_F(PartTwentyOne, LevelThreeSectionTable)
{
    ASSERT_EQ(initialise(), 0) << log();
    struct Case {
        int demand, cache, event, request;
        bool runs;
    } const cases[] = {
        {3, 2, 0, 0, true},  {3, 3, 0, 0, false}, {2, 0, 0, 0, false}, {2, 2, 1, 0, true},
        {4, 3, 0, 0, true},  {4, 3, 0, -1, false}, {3, 2, 0, -1, false}, {3, 2, 1, -1, false},
        {5, 2, 0, 0, true},  {1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        poisonLevelThree();
        ASSERT_EQ(run(c.demand, c.cache, c.event, c.request, false), 0) << log();
        EXPECT_EQ(levelThreeWritten(), c.runs)
            << c.demand << " " << c.cache << " " << c.event << " " << c.request;
        EXPECT_EQ(icall, c.runs ? 3 : c.cache);
        EXPECT_EQ(did->sectionActive, 1) << "the closing sets the flag";
    }
}

// (event-optional word, iuser[4], idemand) -> the last argument of the check.
TEST_F(PartTwentyOne, LastArgumentTable)
{
    ASSERT_EQ(initialise(), 0) << log();
    struct Case {
        int optional, flag, demand, last;
    } const cases[] = {{1, 1, 4, 1}, {0, 1, 4, 0}, {1, 0, 4, 0}, {1, 1, 3, 0}, {1, 1, 5, 0}};
    const int saved = iuser[4];
    for (const Case& c : cases) {
        did->eventOptional = c.optional;
        iuser[4] = c.flag;
        EXPECT_EQ(vrxOptionalEventFlag(did, c.demand, iuser), c.last);
    }
    iuser[4] = saved;
    did->eventOptional = 0;
}

TEST_F(PartTwentyOne, LevelThreeFiguresByHand)
{
    ASSERT_EQ(initialise(), 0) << log();
    for (double mode : {0.0, 2.0}) {
        W[86] = mode;
        ASSERT_EQ(run(3, 2, 0, 0, true), 0) << log();
        EXPECT_EQ(W[110], X[16] / W[117]);
        EXPECT_EQ(W[286], W[285] - W[108]);
        // block E of each exchanger: effectiveness, hot, cold and mean heat flow
        struct Figures {
            int eff, hot, cold, mean, Thin, Tcin, qhh, Thut;
        } const figures[] = {{431, 434, 435, 450, 469, 470, 473, 89},
                             {1021, 1024, 1025, 1040, 1059, 1060, 1063, 234},
                             {1418, 1421, 1422, 1437, 1456, 1457, 1460, 329},
                             {1506, 1509, 1510, 1525, 1544, 1545, 1548, 350}};
        for (const Figures& f : figures) {
            const double Thin = W[f.Thin];
            EXPECT_EQ(W[f.eff], (Thin - X[f.Thut]) / (0.1 + Thin - W[f.Tcin])) << f.eff;
            EXPECT_EQ(W[f.hot], W[f.qhh] + W[f.qhh + 1]) << f.eff;
            EXPECT_EQ(W[f.cold], -(W[f.qhh + 2] + W[f.qhh + 3])) << f.eff;
            EXPECT_EQ(W[f.mean], (W[f.hot] + W[f.cold]) * 0.5) << f.eff;
        }
        EXPECT_EQ(W[863], DP[344] - W[811]);
        EXPECT_EQ(W[1757], Quorlen_Med_Tx_0hx(static_cast<int>(W[1755]), X[410], X[412], X[411]));
        // the potentiometer reports the fixed position in fault mode 2
        EXPECT_EQ(W[2414], mode == 2 ? DP[16] : X[566]);
        EXPECT_EQ(W[2400],
                  DP[664] + (DP[665] - DP[664]) * (W[2414] - DP[662]) / (DP[663] - DP[662]));
        EXPECT_EQ(W[2750], W[2495] - W[2749]);
        EXPECT_EQ(W[2922], W[2921] - W[2659]);
    }
}

// A clear section flag skips only the first block; a runtime error in the
// level-3 section ends the part there (the flag keeps the level-3 condition).
TEST_F(PartTwentyOne, ClosingAndItsSkips)
{
    ASSERT_EQ(initialise(), 0) << log();
    poison();
    ASSERT_EQ(run(3, 2, 0, 0, false), 0) << log();
    EXPECT_TRUE(written(F).empty());
    EXPECT_EQ(did->sectionActive, 1);
    EXPECT_EQ(VRX_GetThreadData()->functionStack, nullptr);
    W[117] = 0;  // a_end
    W[286] = brisatest::kPoison;
    vrxtest::logged().clear();
    EXPECT_EQ(run(3, 2, 0, 0, false), 1);
    EXPECT_TRUE(logged("Model error - division by zero: (ECS.bleed.transferFunction.x_scaled[1]) / "
                       "(ECS.bleed.transferFunction.a_end) = ("))
        << log();
    EXPECT_EQ(W[286], brisatest::kPoison) << "nothing after the failing guard";
    EXPECT_EQ(icall, 3) << "raised before the failing guard; the block entry makes it stale";
    // the guard closed: nothing but the status
    did->errorCode = 0;
    poison();
    did->sectionActive = 0;
    EXPECT_EQ(part(equations_21, 1, false), 1);
    EXPECT_EQ(did->sectionActive, 0);
    EXPECT_TRUE(written(F).empty());
}

TEST_F(PartTwentyOne, FirstFailureWithoutTimeConstant)
{
    ASSERT_EQ(initialise(), 0) << log();
    DP[8] = 0;
    poison();
    vrxtest::logged().clear();
    EXPECT_EQ(run(2, 2, 0, 0, true), 1);
    EXPECT_TRUE(logged("Model error - division by zero: (ECS.cabin.v15HAM.ARClc-ECS.cabin.v15HAM.AR"
                       "-0.02*(cd.damp*ECS.cabin.v15HAM.vAR)) / (cd.Timp) = ("))
        << log();
    EXPECT_TRUE(written(F).empty());
}
