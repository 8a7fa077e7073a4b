// The compiled-in user tables: lookups by name and the two runtime errors as
// the host receives them.
#include <cstring>
#include <string>

#include "runtime_test_support.h"
#include "usertab.h"

using vrxtest::InstanceFixture;
using vrxtest::logged;

namespace {

// Asks usertab for tables by name and dimension and checks either the data handed out or the error
// raised. Requests expected to succeed call it directly; those expected to fail go through
// callArmed, because the error leaves usertab by a jump instead of a return. Errors are then read
// from the instance's error code and the shared log, which must be emptied between failing
// requests.
struct Request {
    const char* name;
    int dimension;
    int rows;
    int columns;
    // The fourth row, as rows count from 0. A two-column table leaves the last value unused.
    double row3[3];
};

constexpr Request kFound[] = {
    {"TestTable_1", 1, 6, 2, {3, 9, 0}},
    {"TestTable_2", 1, 4, 3, {3, 6, 1.5}},
    {"TestTable_3", 2, 4, 4, {2, 6, 15}},
};

struct Failure {
    const char* name;
    int dimension;
    const char* text;
};

// The first three names exist but are asked for with the wrong dimension. The last two differ from
// a real name only in case or by a missing last character, and must not be found.
constexpr Failure kFailures[] = {
    {"TestTable_3", 1, "1D-interpolation required for 2D-table \"TestTable_3\"\n"},
    {"TestTable_1", 0, "0D-interpolation required for 1D-table \"TestTable_1\"\n"},
    {"TestTable_2", 2, "2D-interpolation required for 1D-table \"TestTable_2\"\n"},
    {"testtable_1", 1,
     "The table matrix \"testtable_1\" was not found in the user\nsupplied function "
     "\"usertab\" on file \"usertab\".\n"},
    {"TestTable_", 1,
     "The table matrix \"TestTable_\" was not found in the user\nsupplied function "
     "\"usertab\" on file \"usertab\".\n"},
};

// Calls usertab with the block entry's recovery armed. Returns 1 when it
// raised a runtime error.
int callArmed(const char* name, int dimension, int* sizes, int* colWise, double** data)
{
    VrxThreadData* record = VRX_GetThreadData();
    // The previous setting is put back on both ways out, so an armed state never outlives this
    // call with a jump target whose frame is gone.
    const int outer = VRXSetRecoveryArmed(1);
    // setjmp returns 0 when first called and non-zero when the error jumps back here. outer is not
    // changed in between, so its value is still defined after the jump.
    if (setjmp(record->errorJump) == 0) {
        usertab(const_cast<char*>(name), dimension, sizes, colWise, data);
        VRXSetRecoveryArmed(outer);
        return 0;
    }
    VRXSetRecoveryArmed(outer);
    return 1;
}

using UserTables = InstanceFixture;

}  // namespace

TEST_F(UserTables, BuiltInTablesAreHandedOutByRows)
{
    for (const Request& r : kFound) {
        SCOPED_TRACE(r.name);
        int sizes[2] = {-1, -1};
        int colWise = -1;
        double* data = nullptr;
        ASSERT_EQ(usertab(const_cast<char*>(r.name), r.dimension, sizes, &colWise, &data), 0);
        EXPECT_EQ(sizes[0], r.rows);
        EXPECT_EQ(sizes[1], r.columns);
        EXPECT_EQ(colWise, 0);
        ASSERT_NE(data, nullptr);
        // Data lies row by row, so row 3 of the two-column TestTable_1 starts at index 6 and holds
        // 3, 9.
        for (int c = 0; c < r.columns && c < 3; ++c) EXPECT_EQ(data[3 * r.columns + c], r.row3[c]);
    }
    EXPECT_TRUE(logged().empty());
}

TEST_F(UserTables, TheTablesHoldTheirFormulas)
{
    int sizes[2];
    int colWise;
    double* t1 = nullptr;
    double* t2 = nullptr;
    usertab(const_cast<char*>("TestTable_1"), 1, sizes, &colWise, &t1);
    for (int r = 0; r < 6; ++r) EXPECT_EQ(t1[2 * r + 1], t1[2 * r] * t1[2 * r]);
    usertab(const_cast<char*>("TestTable_2"), 1, sizes, &colWise, &t2);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(t2[3 * r + 1], 2 * t2[3 * r]);
        EXPECT_EQ(t2[3 * r + 2], t2[3 * r] / 2);
    }
    // The same request yields the same static data, not a copy.
    double* again = nullptr;
    usertab(const_cast<char*>("TestTable_1"), 1, sizes, &colWise, &again);
    EXPECT_EQ(again, t1);
}

TEST_F(UserTables, WrongDimensionAndUnknownNameAreRuntimeErrors)
{
    for (const Failure& f : kFailures) {
        SCOPED_TRACE(f.name);
        // Log and error code keep what the previous failure left, so without this the count of 2
        // and the code 1 below would not speak for this request.
        logged().clear();
        did.errorCode = 0;
        int sizes[2] = {-1, -1};
        int colWise = -1;
        double* data = nullptr;
        EXPECT_EQ(callArmed(f.name, f.dimension, sizes, &colWise, &data), 1);
        EXPECT_EQ(did.errorCode, 1);
        ASSERT_EQ(logged().size(), 2u);
        EXPECT_EQ(logged()[1].message, f.text);
        EXPECT_EQ(logged()[1].status, fmi2Error);
        // The values set before the call survive, so the error comes before any result is stored.
        EXPECT_EQ(sizes[0], -1);  // nothing is handed out
        EXPECT_EQ(data, nullptr);
    }
}

TEST_F(UserTables, FindNameIsExactAndTakesTheFirstMatch)
{
    const double d = 0;
    // The third entry repeats the name "a", so index 0 shows that the search stops at the first
    // match, and index 1 that "a" does not match "ab" as a prefix.
    const UserTable list[] = {{"a", &d, 1, 1, 1}, {"ab", &d, 1, 1, 1}, {"a", &d, 2, 1, 1}};
    EXPECT_EQ(userTabFindName(list, 3, "a"), 0);
    EXPECT_EQ(userTabFindName(list, 3, "ab"), 1);
}

TEST_F(UserTables, AnOverlongNameIsCutAndTheMessageKeepsItsEnd)
{
    static std::string name(2000, 'n');
    int sizes[2];
    int colWise;
    double* data;
    EXPECT_EQ(callArmed(name.c_str(), 1, sizes, &colWise, &data), 1);
    ASSERT_EQ(logged().size(), 2u);
    const std::string& text = logged()[1].message;
    // The name alone has 2000 characters, so it must be shortened for both the opening words and
    // the closing ones to fit into 511.
    EXPECT_EQ(text.size(), 511u);
    EXPECT_EQ(text.rfind("The table matrix \"nnn", 0), 0u);
    const std::string tail = "\" on file \"usertab\".\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}
