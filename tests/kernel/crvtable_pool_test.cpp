// The table pool: creation kinds, the checks with their texts, the limit of
// the pool, time-table creation, the file cache and the listing.
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "crvtable_test_support.h"
#include "mess_test_support.h"

using kxtest::TableTest;

namespace {

// Rows (x, y) stored by rows.
double gLine[] = {0, 0, 1, 1, 2, 4};
// Read as four rows of two, the abscissae are 0, 1, 1, 2, so rows 2 and 3 are equal. A time table
// accepts this and a 1-D table refuses it.
double gEqual[] = {0, 0, 1, 0, 1, 1, 2, 1};
double gFalling[] = {0, 0, 2, 0, 1, 0};
double gOne[] = {5, 7};
// 2-D: (1,1) unused, abscissae 1, 2 down and 10, 20 across.
double g2DBadRow[] = {0, 10, 10, 1, 1, 2, 2, 3, 4};
// Read as 3 by 3, the row abscissae below the corner 9 are 2 and 2, which is refused. Read as 2 by
// 2 from the same start, the rows are (9, 10) and (20, 2), with one abscissa each way, so nothing
// can be out of order.
double g2DBadColumn[] = {9, 10, 20, 2, 1, 2, 2, 3, 4};

// One creation that has to be refused. The tables are file-level arrays, so the lambdas capture
// nothing and can run after the list is built.
struct CreationCase {
    const char* what;
    std::function<double()> create;
    // Compared as a whole, line breaks and number format included.
    const char* message;
};

// The stream is a temporary, so the file is flushed and closed before the name is returned. Binary
// mode keeps the line ends as they are written here.
std::string writeFile(const std::string& name, const std::string& content)
{
    std::ofstream(name, std::ios::binary) << content;
    return name;
}

// "tab" holds the same numbers as gLine, "map" is a 2-D table with 1, 2 down and 10, 20 across,
// and "counts" is an integer matrix, there to be refused for its type.
const char kTableFile[] =
    "#1\n"
    "double tab(3,2)\n0 0\n1 1\n2 4\n\n"
    "double map(3,3)\n0 10 20\n1 1 2\n2 3 4\n\n"
    "int counts(1,2)\n1 2\n";

}  // namespace

TEST_F(TableTest, CreationChecksTellWhatIsWrong)
{
    // Apart from the fault under test the arguments are acceptable, so the text shows which check
    // answered. Names that are null leave only the dimensions in the text, as in "(0,2)".
    const std::vector<CreationCase> cases = {
        {"nipo", [] { return crvTableInit(3, 0, nullptr, nullptr, gLine, 3, 2, 0); },
         "Argument 1 (nipo=3) of function \"crvTableInit\"\nhas to be 0 (time-interpolation), "
         "1 (1D-interpolation)\nor 2 (2D-interpolation).\n"},
        {"nipoType", [] { return crvTableInit(1, 2, nullptr, nullptr, gLine, 3, 2, 0); },
         "Argument 1 (nipoType=2) of function \"crvTableInit\"\nhas to be 0 (linear), or 1 "
         "(spline)\n"},
        {"file name alone", [] { return crvTableInit(1, 0, "NoName", "f.txt", gLine, 3, 2, 0); },
         "The file name for a table (= \"f.txt\") is defined,\nbut not the corresponding table "
         "name (tableName).\n"},
        {"time dimensions", [] { return crvTableInit(0, 0, "NoName", nullptr, gLine, 3, 1, 0); },
         "Table matrix \"NoName(3,1)\" does not have appropriate\ndimensions for time "
         "interpolation.\n"},
        {"1-D dimensions", [] { return crvTableInit(1, 0, nullptr, nullptr, gLine, 0, 2, 0); },
         "Table matrix \"(0,2)\" does not have appropriate\ndimensions for 1D interpolation.\n"},
        {"2-D dimensions", [] { return crvTableInit(2, 0, nullptr, nullptr, gOne, 1, 2, 0); },
         "Table matrix \"(1,2)\" does not have appropriate\ndimensions for 2D interpolation.\n"},
        {"falling times", [] { return crvTableInit(0, 0, "NoName", "  ", gFalling, 3, 2, 0); },
         "The values of the first column of table \"NoName(3,2)\" are\nNOT monotonically increasing "
         "because\n   NoName(2,1) (=  2.000000000000000e+00) >\n   NoName(3,1) (=  1.000000000000000e+00)."
         "\n"},
        {"1-D equal abscissae", [] { return crvTableInit(1, 0, "NoName", nullptr, gEqual, 4, 2, 0); },
         "The values of the first column of table \"NoName(4,2)\" are\nNOT STRICT monotonically "
         "increasing because\n   NoName(2,1) (=  1.000000000000000e+00) >=\n   NoName(3,1) (=  "
         "1.000000000000000e+00).\n"},
        {"2-D first row", [] { return crvTableInit(2, 1, "NoName", nullptr, g2DBadRow, 3, 3, 0); },
         "The values of the first row of table \"NoName(3,3)\" are\nNOT STRICT monotonically "
         "increasing because\n   NoName(1,2) (=  1.000000000000000e+01) >=\n   NoName(1,3) (=  "
         "1.000000000000000e+01).\n"},
        {"2-D first column", [] { return crvTableInit(2, 0, "NoName", nullptr, g2DBadColumn, 3, 3, 0); },
         "The values of the first column of table \"NoName(3,3)\" are\nNOT STRICT monotonically "
         "increasing because\n   NoName(2,1) (=  2.000000000000000e+00) >=\n   NoName(3,1) (=  "
         "2.000000000000000e+00).\n"},
        {"extrapolation",
         [] { return crvTableTimeIni2(0, 0, 0, 3, "NoName", nullptr, gLine, 3, 2, 0); },
         "Extrapolation argument for table \"NoName(3,2)\"\nis 3, which is wrong (should be 0, 1 or "
         "2).\n"},
        {"unknown user table", [] { return crvTableInit(1, 0, "Nope", nullptr, nullptr, 0, 0, 0); },
         "The table matrix \"Nope\" was not found in the user\nsupplied function \"usertab\" on "
         "file \"usertab\".\n"},
    };
    for (const CreationCase& c : cases) {
        double id = 0;
        // The id is assigned inside the lambda because errorOf returns the text alone; a refused
        // creation leaves it at 0 and it is not looked at.
        EXPECT_EQ(errorOf([&] { id = c.create(); }), c.message) << c.what;
        // The pool is not cleared between the cases, so an entry left by one of them would also
        // fail those after it.
        EXPECT_EQ(crvTableLastID(), -1) << c.what << ": nothing enters the pool";
    }
    // Equal times mark a jump in a time table; the unused corner of a 2-D
    // table is not checked.
    EXPECT_EQ(crvTableInit(0, 0, "NoName", nullptr, gEqual, 4, 2, 0), 0);
    // The id is 1 because the accepted time table above took 0; none of the refused creations used
    // up a number.
    EXPECT_EQ(crvTableInit(2, 0, "NoName", nullptr, g2DBadColumn + 0, 2, 2, 0), 1);
}

TEST_F(TableTest, CreationKindsFollowTheNames)
{
    // Null, "NoName" and blanks count as no name and give 0; one other character is enough for 1,
    // even after a blank.
    EXPECT_EQ(crvTableCheckName(nullptr), 0);
    EXPECT_EQ(crvTableCheckName("NoName"), 0);
    EXPECT_EQ(crvTableCheckName("   "), 0);
    EXPECT_EQ(crvTableCheckName(" a"), 1);
    // The kind follows from which names are given: 1 without a table name (the caller's matrix), 2
    // with a table name alone (a user table), 3 with both (a file).
    EXPECT_EQ(crvTableType(nullptr, "NoName"), 1);
    EXPECT_EQ(crvTableType("t", " "), 2);
    EXPECT_EQ(crvTableType("t", "f"), 3);

    // The caller's matrix by columns (colWise rounds 0.6 to 1).
    double byColumns[] = {0, 1, 2, 0, 1, 4};
    // The columns are 0, 1, 2 and 0, 1, 4, the points of gLine. Taken by rows the abscissae would
    // be 0, 2, 1 and the creation would be refused.
    EXPECT_EQ(crvTableInit(1, 0, "   ", nullptr, byColumns, 3, 2, 0.6), 0);
    // Halfway between (1, 1) and (2, 4): 1 + 0.5 * 3 = 2.5.
    EXPECT_EQ(crvTableIpo1(0, 2, 1.5), 2.5);
    // A built-in user table, stored by rows.
    EXPECT_EQ(crvTableInit(1, 0, "TestTable_2", "NoName", nullptr, 0, 0, 0), 1);
    // The caller passed 0 by 0, so the dimensions checked here come from the user table itself.
    const CrvTableEntry* user = crvTableEntry(1);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->tableDims[0], 4);
    EXPECT_EQ(user->tableDims[1], 3);
    EXPECT_EQ(user->colWise, 0);
    EXPECT_EQ(user->last[0], 1);
    EXPECT_EQ(user->extrapolation, 1);
    // nipo 1.5 rounds away from zero to 2.
    EXPECT_EQ(crvTableInit(1.5, 0.4, "TestTable_3", nullptr, nullptr, 0, 0, 0), 2);
    EXPECT_EQ(crvTableEntry(2)->nipo, 2);
    EXPECT_EQ(crvTableEntry(2)->last[1], 2);
}

TEST_F(TableTest, ThePoolHoldsEightHundredTables)
{
    // Ids are handed out in order from 0. ASSERT stops at the first mismatch instead of reporting
    // hundreds of them.
    for (int k = 0; k < CRV_TABLE_MAX; ++k)
        ASSERT_EQ(crvTableInit(1, 0, nullptr, nullptr, gLine, 3, 2, 0), k);
    EXPECT_EQ(errorOf([] { crvTableInit(1, 0, nullptr, nullptr, gLine, 3, 2, 0); }),
              "The maximum number of tables (= 800) is reached.\nNo more table memory is "
              "available\n");
    EXPECT_EQ(crvTableLastID(), 799);
    // Emptying the pool also restarts the numbering, so the next table gets id 0 again.
    crvTableClearMini();
    EXPECT_EQ(crvTableInit(1, 0, nullptr, nullptr, gLine, 3, 2, 0), 0);
}

TEST_F(TableTest, IdsOutsideThePoolAreErrors)
{
    // An empty pool has no valid id, yet the text gives the range as 0 .. 0.
    const std::string none = "ID (= 0) of a table is not in the range 0 .. 0\n";
    EXPECT_EQ(errorOf([] { crvTableIpo1(0, 2, 0); }), none);
    ASSERT_EQ(crvTableInit(0, 0, nullptr, nullptr, gLine, 3, 2, 0), 0);
    ASSERT_EQ(crvTableInit(1, 0, nullptr, nullptr, gLine, 3, 2, 0), 1);
    // With two tables the last id is 1. The id 1.5 is rounded to 2 and so falls outside; cut off
    // to 1 it would have reached the second table.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[] { crvTableIpo1(-1, 2, 0); }, "ID (= -1) of a table is not in the range 0 .. 1\n"},
        {[] { crvTableIpo1Der(2, 2, 0, 1); }, "ID (= 2) of a table is not in the range 0 .. 1\n"},
        {[] { crvTableTimeIpo2(7, 2, 0); }, "ID (= 7) of a table is not in the range 0 .. 1\n"},
        {[] { crvTableIpo2(1.5, 0, 0); }, "ID (= 2) of a table is not in the range 0 .. 1\n"},
        {[] { crvTableTimeTmin(-1); }, "ID (= -1) of a table is not in the range 0 .. 1\n"},
        {[] { crvTableTimeTmax(2); }, "ID (= 2) of a table is not in the range 0 .. 1\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.first), c.second);
    // An id inside the range still works after the errors: the first and last abscissa of gLine
    // are 0 and 2.
    EXPECT_EQ(crvTableTimeTmin(0), 0.0);
    EXPECT_EQ(crvTableTimeTmax(0), 2.0);
}

TEST_F(TableTest, TextsCompareWithoutCaseToTheEndOfBoth)
{
    EXPECT_EQ(strcaselesscmp("abc", "ABC"), 0);
    // A text that is the beginning of the other is the smaller one. The results are exactly -1, 0
    // and 1, not merely of that sign.
    EXPECT_EQ(strcaselesscmp("ab", "abc"), -1);
    EXPECT_EQ(strcaselesscmp("abc", "ab"), 1);
    EXPECT_EQ(strcaselesscmp("abd", "ABC"), 1);
    EXPECT_EQ(strcaselesscmp("", ""), 0);
}

TEST_F(TableTest, TimeTablesStartAtTheirTime)
{
    // crvTableTimeIni: interval of time 1.5 is the second, event at 2.
    double rows[] = {0, 0, 1, 1, 2, 4, 3, 9};
    // Time 1.5 lies between the abscissae 1 and 2. Intervals count from 1, so last[0] is 2, and
    // the event is the interval's end.
    ASSERT_EQ(crvTableTimeIni(1.5, 0, nullptr, nullptr, rows, 4, 2, 0), 0);
    EXPECT_EQ(crvTableEntry(0)->last[0], 2);
    EXPECT_EQ(nextEvent(), 2.0);
    // Without this the event at 2 would still be registered and hide that the next table sets
    // none.
    clearEvent();
    // In the last interval no event follows.
    ASSERT_EQ(crvTableTimeIni(2.5, 0, nullptr, nullptr, rows, 4, 2, 0), 1);
    EXPECT_EQ(crvTableEntry(1)->last[0], 3);
    EXPECT_EQ(nextEvent(), 1e100);

    // crvTableTimeIni2 before its start time waits for it.
    did.initialTime = 5;
    // The run begins at 5 and the table at 10, so its state is the waiting one, 1, and the event
    // is the start time itself.
    ASSERT_EQ(crvTableTimeIni2(0, 10, 0, 0, "NoName", nullptr, rows, 4, 2, 0), 2);
    EXPECT_EQ(crvTableEntry(2)->timeState, 1);
    EXPECT_EQ(nextEvent(), 10.0);
    clearEvent();
    // Periodic, three periods after the start: offset start + 3 periods.
    double period[] = {0, 0, 1, 1, 2, 0};
    did.initialTime = 7.5;
    // The period is 2 and the start 1. At 7.5 the time since the start is 6.5, three whole periods
    // and 0.5, so the offset is 1 + 3 * 2 = 7. The remaining 0.5 lies in the first interval, which
    // ends at 7 + 1 = 8.
    ASSERT_EQ(crvTableTimeIni2(0, 1, 0, 2, "NoName", nullptr, period, 3, 2, 0), 3);
    const CrvTableEntry* p = crvTableEntry(3);
    EXPECT_EQ(p->timeOffset, 7.0);
    EXPECT_EQ(p->last[0], 1);
    EXPECT_EQ(nextEvent(), 8.0);
    // A periodic table without extent holds instead of dividing by zero.
    double flat[] = {1, 3, 1, 4};
    did.initialTime = 2;
    clearEvent();
    // Both abscissae are 1, so the period is 0 and a count of elapsed periods would divide by it.
    ASSERT_EQ(crvTableTimeIni2(0, 0, 0, 2, "NoName", nullptr, flat, 2, 2, 0), 4);
    EXPECT_EQ(crvTableEntry(4)->timeOffset, 0.0);
    EXPECT_EQ(crvTableEntry(4)->timeState, 3);
}

TEST_F(TableTest, FilesAreReadOnceAndCached)
{
    const kxtest::OwnDirectory directory;
    const std::string name = writeFile("crvtable_cache.txt", kTableFile);
    ASSERT_EQ(crvTableInit(1, 0, "tab", name.c_str(), nullptr, 0, 0, 0), 0) << kxtest::allPrinted();
    // With the file gone, the second table can come only from the cache.
    std::remove(name.c_str());
    ASSERT_EQ(crvTableInit(2, 0, "map", name.c_str(), nullptr, 0, 0, 0), 1) << kxtest::allPrinted();
    EXPECT_EQ(crvTableIpo1(0, 2, 1.5), 2.5);
    // The point is the middle of the cell with the corners 1, 2, 3, 4, whose mean is 2.5.
    EXPECT_EQ(crvTableIpo2(1, 1.5, 15), 2.5);
    EXPECT_EQ(crvTableEntry(1)->colWise, 1);
    // Counted before the first errorOf below, which clears the recorded messages.
    int loads = 0;
    for (const kxtest::Printed& p : kxtest::printed())
        if (p.text == "... \"crvtable_cache.txt\" loading (tables for interpolation)") ++loads;
    EXPECT_EQ(loads, 1);
    // Names are compared exactly: another spelling is another file.
    EXPECT_NE(errorOf([] { crvTableInit(1, 0, "tab", "CRVTABLE_CACHE.txt", nullptr, 0, 0, 0); })
                  .find("Not possible to open file \"CRVTABLE_CACHE.txt\""),
              std::string::npos);
    EXPECT_EQ(errorOf([&] { crvTableInit(1, 0, "nope", name.c_str(), nullptr, 0, 0, 0); }),
              "Matrix \"nope\" not found on file \"crvtable_cache.txt\".\n");
    EXPECT_EQ(errorOf([&] { crvTableInit(1, 0, "counts", name.c_str(), nullptr, 0, 0, 0); }),
              "Table matrix \"counts\" has not the required datatype\n");
    EXPECT_EQ(errorOf([&] { crvTableInit(1, 0, "Tab", name.c_str(), nullptr, 0, 0, 0); }),
              "Matrix \"Tab\" not found on file \"crvtable_cache.txt\".\n");
    // Preset to a value other than 0, so that the 0 checked below must have been written by the
    // call.
    int error = 5;
    EXPECT_EQ(crvTableLocateFile(name.c_str(), nullptr), nullptr);
    EXPECT_NE(crvTableLocateFile(name.c_str(), &error), nullptr);
    EXPECT_EQ(error, 0);
    // Clearing the pool keeps the cache; clearing all forgets it.
    crvTableClearMini();
    // The file is still missing, so success here shows that the cache survived. After
    // crvTableClear the same call has to open the file and fails.
    EXPECT_EQ(crvTableInit(1, 0, "tab", name.c_str(), nullptr, 0, 0, 0), 0);
    crvTableClear();
    EXPECT_NE(errorOf([&] { crvTableInit(1, 0, "tab", name.c_str(), nullptr, 0, 0, 0); }), "");
}

TEST_F(TableTest, FileNamesInMessagesAreCut)
{
    const kxtest::OwnDirectory directory;
    const std::string longName(900, 'n');
    const std::string file = writeFile("crvtable_long.txt", kTableFile);
    const std::string text =
        errorOf([&] { crvTableInit(1, 0, longName.c_str(), file.c_str(), nullptr, 0, 0, 0); });
    // Of the 900 characters the message keeps the first 400; the short file name after it stays
    // whole.
    EXPECT_EQ(text, "Matrix \"" + longName.substr(0, 400) +
                        "\" not found on file \"crvtable_long.txt\".\n");
    std::remove(file.c_str());
}

TEST_F(TableTest, TheListingAlignsItsColumns)
{
    const kxtest::OwnDirectory directory;
    const std::string file = writeFile("data.txt", kTableFile);
    ASSERT_EQ(crvTableInit(1, 0, "tab", "data.txt", nullptr, 0, 0, 0), 0);
    ASSERT_EQ(crvTableInit(1, 0, "TestTable_1", "NoName", nullptr, 0, 0, 0), 1);
    ASSERT_EQ(crvTableInit(1, 0, nullptr, nullptr, gLine, 3, 2, 0), 2);
    // Drops what the creations printed, so that the lines collected below are the listing alone.
    kxtest::printed().clear();
    crvTablePrint();
    std::vector<std::string> lines;
    for (const kxtest::Printed& p : kxtest::printed()) lines.push_back(p.text);
    // The table column is as wide as its longest name, "TestTable_1" with 11 characters, which
    // leaves no gap before (6,2). The caller's matrix has neither name: 1 leading blank, 11 for
    // the file column and 11 for the table column make its 23 blanks.
    const std::vector<std::string> expected = {
        " file name  table",
        " " + std::string(16, '_') + "\n",
        " data.txt   tab        (3,2)",
        " NoName     TestTable_1(6,2)",
        std::string(23, ' ') + "(3,2)",
        " ",
    };
    EXPECT_EQ(lines, expected);
    std::remove(file.c_str());
}
