// The checks of brisa's 105 structural values: their list, the gate, and
// what each kind does with a change in each kind of pass.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "frame_test_support.h"

namespace {

using brisatest::Brisa;

// Checks the table the other tests index by: its names form two separately sorted runs, and no
// remembered slot or W position is used twice.
TEST(BrisaWatched, NamesInByteOrderWithEveryCopyOnce)
{
    // The order restarts at entry 101, so one sort check over the whole table would fail:
    // "nodeCockpitPortA.medium" follows "nodeBleed.medium" in byte order, but the last four
    // entries form their own run.
    std::vector<std::string> first, last;
    std::set<int> copies, positions;
    for (int i = 0; i < BRISA_REMEMBERED; ++i) {
        (i < 101 ? first : last).push_back(brisaWatched[i].name);
        copies.insert(brisaWatched[i].copy);
        positions.insert(brisaWatched[i].w);
    }
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    EXPECT_TRUE(std::is_sorted(last.begin(), last.end()));
    EXPECT_EQ(first.front(), "ECS.bleed.APU.medium");
    EXPECT_EQ(first.back(), "nodeBleed.medium");
    EXPECT_EQ(last, (std::vector<std::string>{"nodeCockpitPortA.medium", "nodeCockpitPortB.medium",
                                              "nodeConsumerA.medium", "nodeConsumerB.medium"}));
    // 105 distinct integers with minimum 0 and maximum 104 can only be 0 to 104, so each slot of
    // the remembered array belongs to exactly one entry.
    EXPECT_EQ(copies.size(), 105u);
    EXPECT_EQ(*copies.begin(), 0);
    EXPECT_EQ(*copies.rbegin(), 104);
    EXPECT_EQ(positions.size(), 105u);
    // Two spot rows.
    EXPECT_EQ(brisaWatched[39].w, 1019);
    EXPECT_STREQ(brisaWatched[39].name, "ECS.pHEX.hexPFA2A.flc");
    // The slot is not the table index: entry 39 keeps its remembered value in slot 3, so
    // comparisons must go through copy.
    EXPECT_EQ(brisaWatched[39].copy, 3);
}

// Fixture that gives each watched position a known value, presets the remembered values and runs
// the checks alone, without the equation parts.
class BrisaChecks : public Brisa {
protected:
    void SetUp() override
    {
        Brisa::SetUp();
        // Entry i holds i + 1, so the current values are 1 to 105. None equals the -1 or the 0
        // that remembered values take in these tests, and a report's value tells which entry it
        // came from.
        for (int i = 0; i < BRISA_REMEMBERED; ++i) W[brisaWatched[i].w] = i + 1;
        did->time = 2.5;
    }
    double* remembered() { return brisaRemembered(did); }
    void rememberAll(double v)
    {
        for (int i = 0; i < BRISA_REMEMBERED; ++i) remembered()[i] = v;
    }
    // How many remembered values equal their current value.
    int recorded()
    {
        int n = 0;
        // Compares through the slot, not the index. A NaN would not be counted, since it is
        // unequal even to itself.
        for (int i = 0; i < BRISA_REMEMBERED; ++i)
            n += remembered()[brisaWatched[i].copy] == W[brisaWatched[i].w];
        return n;
    }
    int variableLines()
    {
        int n = 0;
        // Only a match at position 0 counts, which leaves out other messages such as the restart
        // line.
        for (const std::string& m : vrxtest::messages()) n += m.find("  Variable ") == 0;
        return n;
    }
    void check(int kind)
    {
        VRXPropagateDidToThread(did);
        initializeDataNew(&time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iuser,
                          nullptr, did, kind, 0);
    }
};

}  // namespace

// Each row: the pass, the kind and the log flags; what the checks did with
// remembered values that all differ from the current ones.
TEST_F(BrisaChecks, KindsAndPasses)
{
    // In the event rows kind 0 records what it reports, while kind 1 reports and asks for another
    // iteration but leaves the remembered values alone. In the initial pass log value 2 stays
    // silent and 6 gives the 105 lines.
    const struct {
        const char* what;
        int initial, event, oneIteration, kind, log;
        int iterate;       // iterateAgain afterwards
        int recorded;      // remembered values equal to the current ones
        bool reset;        // all remembered values 0
        int lines;         // change reports
    } cases[] = {
        {"no pass of its own", 0, 0, 0, 0, 2, 0, 0, false, 0},
        {"no pass, kind 1", 0, 0, 0, 1, 2, 0, 0, false, 0},
        {"kind 2 outside 0 and 2", 1, 1, 3, 2, 2, 0, 0, false, 0},
        {"initial pass resets", 1, 1, 0, 0, 2, 1, 0, true, 0},
        {"initial pass resets kind 1", 1, 1, 0, 1, 2, 1, 0, true, 0},
        {"initial pass, first pass, kind 0", 1, 1, 2, 0, 2, 1, 0, true, 0},
        {"initial pass, first pass, kind 1, quiet", 1, 1, 2, 1, 2, 1, 105, false, 0},
        {"initial pass, first pass, kind 1, loud", 1, 1, 2, 1, 6, 1, 105, false, 105},
        {"end of initialisation", 0, 1, 0, 2, 2, 1, 105, false, 105},
        {"event, kind 0", 0, 1, 0, 0, 2, 1, 105, false, 105},
        {"event, kind 0, log off", 0, 1, 0, 0, 0, 1, 105, false, 0},
        {"event, kind 1, first pass", 0, 1, 2, 1, 2, 1, 0, false, 105},
        {"event, kind 1, further pass", 0, 1, 3, 1, 2, 1, 0, false, 105},
        {"single pass, kind 0", 0, 0, 5, 0, 2, 0, 0, false, 0},
        {"single pass, kind 1", 0, 0, 5, 1, 2, 1, 0, false, 105},
        {"single pass, kind 2", 0, 0, 5, 2, 2, 0, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vrxtest::logged().clear();
        // Every row shares one instance, so the log, the remembered values and the iteration
        // request are set back before each check.
        rememberAll(-1);
        did->relationChanged = 0;
        did->initial = c.initial;
        did->event = c.event;
        did->oneIteration = c.oneIteration;
        iuser[1] = c.log;
        check(c.kind);
        EXPECT_EQ(did->relationChanged, c.iterate);
        EXPECT_EQ(recorded(), c.recorded);
        // Tells a reset from no action: recorded() is 0 for both, because neither 0 nor the
        // untouched -1 equals a current value.
        bool allZero = true;
        for (int i = 0; i < BRISA_REMEMBERED; ++i) allZero = allZero && remembered()[i] == 0;
        EXPECT_EQ(allZero, c.reset);
        EXPECT_EQ(variableLines(), c.lines);
    }
}

TEST_F(BrisaChecks, ReportLinesInCheckOrderAndTheRestartLine)
{
    rememberAll(-1);
    did->event = 1;
    did->oneIteration = 3;
    iuser[1] = 2;
    check(0);
    const std::vector<std::string>& m = vrxtest::messages();
    // 105 change reports and then one restart line, at index 105. Index 101 is the first entry of
    // the second name run, hence its value 102.
    ASSERT_EQ(m.size(), 106u);
    EXPECT_EQ(m[0], "  Variable ECS.bleed.APU.medium = 1 at time 2.5");
    EXPECT_EQ(m[101], "  Variable nodeCockpitPortA.medium = 102 at time 2.5");
    EXPECT_EQ(m[105], "Iterating to find consistent restart conditions.");
}

// Only real changes count once the values are recorded; NaN never equals.
TEST_F(BrisaChecks, RecordedValuesStayQuietUntilTheyChange)
{
    did->event = 1;
    iuser[1] = 2;
    // Records the current values, so the kind 1 check below finds no difference. The request this
    // pass raises must be cleared first, or it would hide the result.
    check(0);
    vrxtest::logged().clear();
    did->relationChanged = 0;
    check(1);
    EXPECT_EQ(did->relationChanged, 0);
    EXPECT_EQ(variableLines(), 0);
    W[2115] = 3;  // ECS.vCabFlow.valve.medium
    W[204] = NAN;
    check(0);
    EXPECT_EQ(did->relationChanged, 1);
    EXPECT_EQ(variableLines(), 2);
    EXPECT_TRUE(logged("  Variable ECS.vCabFlow.valve.medium = 3 at time 2.5"));
    vrxtest::logged().clear();
    // The previous check recorded the 3, so that entry is quiet now, whereas a stored NaN still
    // differs from the current one.
    check(0);
    EXPECT_EQ(variableLines(), 1);  // the NaN again
}

// The kernel's form on the template changes no instance copied later.
TEST_F(BrisaChecks, TemplateFormLeavesTheTemplateAlone)
{
    iuser[1] = 2;
    initializeData(&time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iuser,
                   nullptr, 0, 0, 1, 0);
    // The 105 reports prove that the comparison ran, so the zeros below mean its results were not
    // kept in the template, rather than that nothing happened.
    EXPECT_EQ(variableLines(), 105);
    EXPECT_EQ(VRX_parameterValues(&tempData)[0], 0);
    EXPECT_EQ(tempData.relationChanged, 0);
}
