// Selection of the result variables of the test block's directory.
#include <string>
#include <vector>

#include "kxselect.h"
#include "test_block_support.h"

namespace kxtest {
namespace {

// Selection runs without a result file here: select() calls it and copies the directory into rows,
// so names and numbers outlive the trajectory object. The object itself is released through
// aadcs_TrajRemoveStatic, which TearDown calls and which a test calls before selecting again.
class ResultSelection : public DeclaredTestBlock {
protected:
    void SetUp() override
    {
        DeclaredTestBlock::SetUp();
        block->StartTime = 0, block->StopTime = 1;
        block->lprec = block->lx = block->lxd = block->lu = block->ly = block->lw = block->la = 1;
        block->lz = block->lperf = 0;
    }
    void TearDown() override
    {
        corvsimSetThreadData(block.get());
        aadcs_TrajRemoveStatic();
        DeclaredTestBlock::TearDown();
    }
    // info[0] is the data matrix (0 for the abscissa, 1 for constants, 2 for stored points) and
    // info[1] the column counted from 1, negative where the values are negated.
    struct Row {
        std::string name;
        int info[4];
    };
    std::vector<Row> select(int indexFirst = 0)
    {
        int nTime = -1;
        int* source = nullptr;
        traj = aadcs_setTraj(&nTime, &source, indexFirst);
        std::vector<Row> rows;
        if (!traj) return rows;
        time = nTime;
        const int n = traj->name.nrow;
        const char** names = static_cast<const char**>(traj->name.data);
        // The matrix is stored column by column: with n = 12 rows, info[1] of row 2 lies at 2 + 12
        // = 14.
        const int* info = static_cast<const int*>(traj->info.data);
        for (int r = 0; r < n; ++r)
            rows.push_back(Row{names[r], {info[r], info[r + n], info[r + 2 * n], info[r + 3 * n]}});
        return rows;
    }
    // The result points into rows, so it must not be used after that vector is assigned again.
    const Row* find(const std::vector<Row>& rows, const std::string& name)
    {
        for (const Row& r : rows)
            if (r.name == name) return &r;
        return nullptr;
    }
    AtrajObject* traj = nullptr;
    int time = 0;
};

TEST_F(ResultSelection, EverythingWithAliasesSharingColumns)
{
    const std::vector<Row> rows = select();
    ASSERT_FALSE(rows.empty()) << allPrinted();
    EXPECT_EQ(rows[0].name, "Time");
    EXPECT_EQ(std::vector<int>(rows[0].info, rows[0].info + 4), (std::vector<int>{0, 1, 0, -1}));
    const Row* x1 = find(rows, "x1");
    const Row* minus = find(rows, "minus_x1");
    const Row* y1 = find(rows, "y1");
    const Row* copy = find(rows, "y1copy");
    ASSERT_TRUE(x1 && minus && y1 && copy);
    EXPECT_EQ(x1->info[0], 2);
    EXPECT_EQ(minus->info[0], 2);
    EXPECT_EQ(minus->info[1], -x1->info[1]);
    EXPECT_EQ(minus->info[3], -1);
    EXPECT_EQ(copy->info[1], y1->info[1]);
    EXPECT_EQ(find(rows, "z"), nullptr);
    // a constant parameter in the constant matrix, two rows over 0 .. 1
    const Row* k = find(rows, "k");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->info[0], 1);
    EXPECT_EQ(k->info[3], 0);
    EXPECT_EQ(traj->data[0].nrow, 2);
    EXPECT_EQ(static_cast<const double*>(traj->data[0].data)[1], 1.0);
    EXPECT_EQ(traj->data[0].type, doubleMatrix);
    // The columns are the abscissa plus the names after it, less the two aliases and the
    // constants: with 12 names and one constant, 1 + 11 - 2 - 1 = 9.
    EXPECT_EQ(time, 1 + static_cast<int>(rows.size()) - 1 - 2 - (traj->data[0].ncol - 1));
}

TEST_F(ResultSelection, SettingsLeaveKindsOut)
{
    block->la = 0;
    std::vector<Row> rows = select();
    EXPECT_EQ(find(rows, "minus_x1"), nullptr);
    EXPECT_EQ(find(rows, "y1copy"), nullptr);
    EXPECT_NE(find(rows, "x1"), nullptr);
    aadcs_TrajRemoveStatic();
    block->la = 1;
    // Leaving out x1 takes its alias along, while y1copy stays because y1 is still selected.
    block->lx = 0;
    rows = select();
    EXPECT_EQ(find(rows, "x1"), nullptr);
    EXPECT_EQ(find(rows, "minus_x1"), nullptr);
    EXPECT_NE(find(rows, "y1copy"), nullptr);
}

TEST_F(ResultSelection, OneRowAtAPointAndIndexFirst)
{
    // Start and stop time are now equal, so the constant matrix has one row instead of two; lprec
    // 0 makes both matrices single precision.
    block->StopTime = 0;
    block->lprec = 0;
    const std::vector<Row> rows = select(1);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].name, "Index");
    EXPECT_EQ(traj->data[0].nrow, 1);
    EXPECT_EQ(traj->data[0].type, realMatrix);
    EXPECT_EQ(traj->data[1].type, realMatrix);
}

TEST_F(ResultSelection, ProtectionAndMarkedSelection)
{
    const int C = block->addInfo.nNonAlias + block->addInfo.nAlias;
    VariableEntry* e = block->addInfo.entries;
    int x1 = -1, w = -1;
    for (int i = 0; i < C; ++i) {
        if (std::string(e[i].name ? e[i].name : "") == "x1") x1 = i;
        if (std::string(e[i].name ? e[i].name : "") == "w") w = i;
    }
    ASSERT_GE(x1, 0);
    ASSERT_GE(w, 0);
    EXPECT_EQ(isSeenAsProtected(e, x1, 0, 0), 0);
    // Bit 0x400 hides the entry while the third argument is 0; with 0x200 in its place the entry
    // is hidden even when that argument is 1.
    e[x1].flags |= 0x400;
    EXPECT_EQ(isSeenAsProtected(e, x1, 0, 0), 1);
    EXPECT_EQ(isSeenAsProtected(e, x1, 1, 0), 0);
    e[x1].flags = (e[x1].flags & ~0x600u) | 0x200;
    EXPECT_EQ(isSeenAsProtected(e, x1, 1, 0), 1);
    // the hidden x1 appears under the name of its alias, in a column of its own
    std::vector<Row> rows = select();
    EXPECT_EQ(find(rows, "x1"), nullptr);
    const Row* minus = find(rows, "minus_x1");
    ASSERT_TRUE(minus);
    EXPECT_EQ(minus->info[0], 2);
    EXPECT_LT(minus->info[1], 0);
    // Both bits go, so that x1 is visible again and does not disturb the marked selection below.
    e[x1].flags &= ~0x600u;
    aadcs_TrajRemoveStatic();
    // a marked auxiliary variable selects: unmarked derivatives and aliases go
    e[w].flags |= 0x800;
    rows = select();
    EXPECT_NE(find(rows, "w"), nullptr);
    EXPECT_EQ(find(rows, "der(x1)"), nullptr);
    EXPECT_EQ(find(rows, "minus_x1"), nullptr);
    EXPECT_NE(find(rows, "x1"), nullptr);
    aadcs_TrajRemoveStatic();
    // The mark on w is still set; lz brings the unmarked derivatives back beside it.
    block->lz = 1;
    rows = select();
    EXPECT_NE(find(rows, "der(x1)"), nullptr);
}

TEST(SinglePrecision, ValuesLimitedToTheFloatRange)
{
    // The literal is the largest float; 1.5 is exact in both types and passes unchanged.
    EXPECT_EQ(kx_convertToReal(1e300), 3.4028234663852886e38f);
    EXPECT_EQ(kx_convertToReal(-1e300), -3.4028234663852886e38f);
    EXPECT_EQ(kx_convertToReal(1.5), 1.5f);
}

}  // namespace
}  // namespace kxtest
