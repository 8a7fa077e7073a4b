// The table library's refusals and its file tables: every malformed matrix,
// code, index or object gives its message through the runtime's error path
// (and, under the sanitizers, strands no memory); tables read from text and
// binary named-matrix files in a scratch directory of this test.
#include <unistd.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ModelicaStandardTables.h"
#include "runtime_test_support.h"

namespace {

using vrxtest::logged;
using vrxtest::raises;

class TableErrors : public vrxtest::InstanceFixture {};

// Looks for a part of the text in each logged message, so a case may give just the stable
// beginning of a long message, and other messages logged by the same call don't disturb it.
bool anyMessageHas(const std::string& part)
{
    for (const vrxtest::Logged& l : logged()) {
        if (l.message.find(part) != std::string::npos) return true;
    }
    return false;
}

// Three rows of abscissa and two value columns: x = 0, 1, 3 with 0, 2, 6 in column 2 and 10, 20, 0
// in column 3.
const double kTable[] = {0, 0, 10, 1, 2, 20, 3, 6, 0};
// Matrix columns counted from 1, with the abscissa as column 1. Output 1 of a table reads column 2
// and output 2 reads column 3.
const int kColumns[] = {2, 3};
// A 2-D matrix of 4 rows and 3 columns: after the corner element the first row holds u2 = 0, 2,
// and the first column holds u1 = 0, 1, 3.
const double kPlane[] = {0, 0, 2, 0, 0, 20, 1, 1, 21, 3, 3, 23};

// Passing NoName for both file and table makes the library use the matrix given here. Smoothness
// and extrapolation default to valid codes, so that a case spoils just the one argument it is
// about.
void* oneD(const double* table, size_t rows, size_t cols, const int* columns, size_t nCols, int smoothness = 1,
           int extrapolation = 1)
{
    return ModelicaStandardTables_CombiTable1D_init2("NoName", "NoName", table, rows, cols, columns, nCols,
                                                     smoothness, extrapolation, 0);
}

// The 2-D counterpart of oneD; it has no column list, because rows and columns of the matrix both
// carry abscissas.
void* twoD(const double* table, size_t rows, size_t cols, int smoothness = 1, int extrapolation = 1)
{
    return ModelicaStandardTables_CombiTable2D_init2("NoName", "NoName", table, rows, cols, smoothness,
                                                     extrapolation, 0);
}

// Creation errors are provoked inside the case itself; lookup errors need an object that exists
// already, so four valid tables are made first and shared by the cases.
TEST_F(TableErrors, EachRefusalHasItsMessage)
{
    // These arrays are static so that lambdas without a capture can name them. Here the first
    // column is 0, 1, 1: two equal values already break the strict order.
    static const double notIncreasing[] = {0, 1, 1, 2, 1, 3};
    // Row 1 gives the u2 values 1, 0 after the corner. The message counts the corner too, so it
    // names the elements (1,2) and (1,3).
    static const double badRow[] = {0, 1, 0, 0, 5, 6, 1, 7, 8};
    // The first column gives the u1 values 5, 4 below the corner, while the first row 1, 2 is in
    // order; the column check alone can fail.
    static const double badColumn[] = {0, 1, 2, 5, 5, 6, 4, 7, 8};
    // The first entry is valid, so the message has to name element 2 of the list and not just the
    // bad index 4.
    static const int tooFar[] = {2, 4};
    static const int zero[] = {0};
    // Objects for the lookup errors, made before the cases and closed after.
    void* line = oneD(kTable, 3, 3, kColumns, 2);
    // Extrapolation 4 turns a lookup outside the range into an error; the other 1-D object holds
    // its end values instead.
    void* lineStrict = oneD(kTable, 3, 3, kColumns, 2, 1, 4);
    // Both 2-D objects refuse extrapolation and differ in smoothness, so the range check is met
    // with smoothness 2 as well as 1.
    void* plane = twoD(kPlane, 4, 3, 2, 4);
    void* planeStrict = twoD(kPlane, 4, 3, 1, 4);
    // The call is a std::function because the lookup cases capture an object pointer by value,
    // which a plain function pointer could not carry.
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* message;
    };
    // Each row has one thing wrong. The one-column case asks for no output columns, so the
    // dimensions alone are at fault. NAN compares false with both range limits, so a test for
    // "below or above" would let it through; it must be reported as outside. A 1-D object handed
    // to a 2-D function must be recognised by its kind before its data are read.
    const Case cases[] = {
        {"1D not increasing", [] { oneD(notIncreasing, 3, 2, kColumns, 1); },
         "The values of the first column of table \"NoName(3,2)\" are\nnot strictly increasing because\n"
         "   NoName(2,1) (=1) >=\n   NoName(3,1) (=1).\n"},
        {"1D one column", [] { oneD(kTable, 3, 1, kColumns, 0); },
         "Table matrix \"NoName(3,1)\" does not have appropriate dimensions for\n1D-interpolation"},
        {"1D no rows", [] { oneD(kTable, 0, 3, kColumns, 2); },
         "Table matrix \"NoName(0,3)\" does not have appropriate dimensions for\n1D-interpolation"},
        {"1D column too far", [] { oneD(kTable, 3, 3, tooFar, 2); },
         "The column index 4 (element 2 of columns) of table \"NoName(3,3)\"\nis out of range: it must "
         "lie between 1 and 3.\n"},
        {"1D column zero", [] { oneD(kTable, 3, 3, zero, 1); }, "The column index 0 (element 1 of columns)"},
        {"1D output index", [=] { ModelicaStandardTables_CombiTable1D_getValue(line, 3, 1.0); },
         "The output index 3 passed to \"ModelicaStandardTables_CombiTable1D_getValue\" is out of "
         "range:\ntable \"NoName\" has 2 output columns.\n"},
        {"1D no extrapolation", [=] { ModelicaStandardTables_CombiTable1D_getValue(lineStrict, 1, 5.0); },
         "Extrapolation error: the abscissa u (=5) of table \"NoName\" lies outside the table range [0, 3].\n"},
        {"1D smoothness", [] { oneD(kTable, 3, 3, kColumns, 2, 7, 1); },
         "Unknown smoothness 7 of table \"NoName\": 1 (linear segments), 2 (continuous derivative) or 3 "
         "(constant segments) is required.\n"},
        {"1D extrapolation", [] { oneD(kTable, 3, 3, kColumns, 2, 1, 0); },
         "Unknown extrapolation 0 of table \"NoName\": 1 (hold last point), 2 (last two points), 3 "
         "(periodic) or 4 (no extrapolation) is required.\n"},
        {"1D no data", [] { oneD(nullptr, 3, 3, kColumns, 2); }, "Table \"NoName(3,3)\" has no data.\n"},
        {"1D null object", [] { ModelicaStandardTables_CombiTable1D_getValue(nullptr, 1, 0.0); },
         "No table object was passed to \"ModelicaStandardTables_CombiTable1D_getValue\"\n(the table was "
         "not created).\n"},
        {"2D one row", [] { twoD(kPlane, 1, 3); },
         "Table matrix \"NoName(1,3)\" does not have appropriate dimensions for\n2D-interpolation"},
        {"2D first row", [] { twoD(badRow, 3, 3); },
         "The values of the first row of table \"NoName(3,3)\" are\nnot strictly increasing because\n"
         "   NoName(1,2) (=1) >=\n   NoName(1,3) (=0).\n"},
        {"2D first column", [] { twoD(badColumn, 3, 3); },
         "The values of the first column of table \"NoName(3,3)\" are\nnot strictly increasing because\n"
         "   NoName(2,1) (=5) >=\n   NoName(3,1) (=4).\n"},
        {"2D no extrapolation", [=] { ModelicaStandardTables_CombiTable2D_getValue(plane, 1.0, 9.0); },
         "Extrapolation error: the abscissa u2 (=9) of table \"NoName\" lies outside the table range [0, 2].\n"},
        {"2D not a number", [=] { ModelicaStandardTables_CombiTable2D_getValue(planeStrict, NAN, 1.0); },
         "Extrapolation error: the abscissa u1 (=nan)"},
        {"2D null object", [] { ModelicaStandardTables_CombiTable2D_getValue(nullptr, 0.0, 0.0); },
         "No table object was passed to \"ModelicaStandardTables_CombiTable2D_getValue\""},
        {"2D given a 1D table", [=] { ModelicaStandardTables_CombiTable2D_getValue(line, 0.0, 0.0); },
         "The object passed to \"ModelicaStandardTables_CombiTable2D_getValue\" is not a 2D-table.\n"},
        {"2D minimum of null", [] { double u[2]; ModelicaStandardTables_CombiTable2D_minimumAbscissa(nullptr, u); },
         "No table object was passed to \"ModelicaStandardTables_CombiTable2D_minimumAbscissa\""},
        {"file without table name", [] { ModelicaStandardTables_CombiTable2D_init2("x.txt", "NoName", kPlane, 4, 3, 1, 1, 0); },
         "The file name for a table (= \"x.txt\") is given,\nbut not the corresponding table name (tableName).\n"},
        {"unknown user table", [] { ModelicaStandardTables_CombiTable2D_init2("NoName", "NoSuchTable", nullptr, 0, 0, 1, 1, 0); },
         "The table matrix \"NoSuchTable\" was not found in the user"},
    };
    for (const Case& c : cases) {
        // Without this a message left by an earlier case could make a later one pass.
        logged().clear();
        EXPECT_EQ(raises(c.call), 1) << c.what;
        EXPECT_TRUE(anyMessageHas(c.message)) << c.what << ": expected\n" << c.message;
    }
    // A failed lookup leaves its object usable, so the shared objects are still open here and must
    // be closed. The failed creations hand back no object, so there is nothing of theirs to close.
    ModelicaStandardTables_CombiTable1D_close(line);
    ModelicaStandardTables_CombiTable1D_close(lineStrict);
    ModelicaStandardTables_CombiTable2D_close(plane);
    ModelicaStandardTables_CombiTable2D_close(planeStrict);
}

// Closing null must return normally, so 0 is expected from raises where the refusals give 1.
TEST_F(TableErrors, ClosingNullIsHarmless)
{
    EXPECT_EQ(raises([] {
                  ModelicaStandardTables_CombiTable1D_close(nullptr);
                  ModelicaStandardTables_CombiTable2D_close(nullptr);
              }),
              0);
}

// ------------------------------------------------------------ file tables

std::string workDir()
{
    // Made at the first call and kept for the process; the process id in the name keeps test
    // programs running side by side out of each other's files.
    static std::string dir;
    if (dir.empty()) {
        dir = std::string(VRX_TEST_WORK) + "/h20_tables_" + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
    }
    return dir;
}

// Binary mode writes the bytes unchanged, which the matrix files need; the text tables share the
// helper. A file of the same name is overwritten.
std::string writeFile(const char* name, const std::string& content)
{
    const std::string path = workDir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    return path;
}

// A level-4 binary matrix, numbers stored column by column.
template <class T> void appendBinary(std::string& out, const char* name, int rows, int cols, const std::vector<T>& data)
{
    // Type, rows, columns, imaginary flag and name length with its terminator. Type 10 announces
    // 4-byte and 0 announces 8-byte reals, both as little-endian, so the raw bytes appended here
    // suit a little-endian machine. A float matrix "single" of 3 by 2 gets 10, 3, 2, 0, 7.
    const int32_t header[5] = {sizeof(T) == 4 ? 10 : 0, rows, cols, 0, static_cast<int32_t>(std::strlen(name) + 1)};
    out.append(reinterpret_cast<const char*>(header), sizeof header);
    // The terminator is written as well, to match the length in the header; if they differed, a
    // reader would take the data from the wrong offset.
    out.append(name, std::strlen(name) + 1);
    // Data follow the name without padding, and the text is appended to out, so several matrices
    // can be put one after another in a file. The caller must supply rows times cols numbers.
    out.append(reinterpret_cast<const char*>(data.data()), data.size() * sizeof(T));
}

// The wanted matrices are neither first nor alone: "other" has to be skipped to reach tab1. In
// "bad" the first column runs 0, 2, 1, and "text" is a matrix of characters, not numbers.
const char kText[] =
    "#1\n"
    "double other(2,2)\n"
    "  1 2\n"
    "  3 4\n"
    "\n"
    "double tab1(3,2)\n"
    "  0 0\n"
    "  1 1\n"
    "  2 4\n"
    "\n"
    "double tab2(3,3)\n"
    "  0 1 2\n"
    "  0 1 2\n"
    "  1 3 4\n"
    "\n"
    "double bad(3,2)\n"
    "  0 0\n"
    "  2 1\n"
    "  1 4\n"
    "\n"
    "char text(1,3)\n"
    "abc\n";

// Creates tables by name from one text file, then goes through the ways in which reading can fail.
TEST_F(TableErrors, TablesFromTextFiles)
{
    const std::string file = writeFile("tables.txt", kText);
    const int column[] = {2};
    void* t1 = nullptr;
    void* t2 = nullptr;
    // Two creations share this call. The first succeeds and assigns t1 before the second raises,
    // so the expected 1 comes from the name with the blank, and t1 remains valid and has to be
    // closed below.
    ASSERT_EQ(raises([&] {
                  t1 = ModelicaStandardTables_CombiTable1D_init2(file.c_str(), "tab1", nullptr, 0, 0, column, 1, 1,
                                                                 2, 1);
                  // The older creation function takes the table name first and the file second,
                  // the reverse of init2.
                  t2 = ModelicaStandardTables_CombiTable2D_init(" tab2", file.c_str(), nullptr, 0, 0, 1);
              }),
              1)
        << "a table name with a blank is another name";
    EXPECT_TRUE(anyMessageHas("Table matrix \" tab2\" not found on file \"" + file + "\".\n"));
    // The loading message appears because the last argument of the first creation is 1; the other
    // calls pass 0.
    EXPECT_TRUE(anyMessageHas("... loading \"tab1\" from \"" + file + "\""));
    ASSERT_NE(t1, nullptr);
    // Between (1, 1) and (2, 4) the value at 1.5 is 2.5. At 3.0 the last segment with slope 3 is
    // continued: 4 + 3 = 7.
    EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t1, 1, 1.5), 2.5);
    EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t1, 1, 3.0), 7.0);
    ModelicaStandardTables_CombiTable1D_close(t1);

    t2 = ModelicaStandardTables_CombiTable2D_init("tab2", file.c_str(), nullptr, 0, 0, 1);
    // In the middle of the single cell, so the result is the mean of 1, 2, 3 and 4.
    EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable2D_getValue(t2, 0.5, 1.5), 2.5);
    double hi[2];
    ModelicaStandardTables_CombiTable2D_maximumAbscissa(t2, hi);
    // Element 0 is the largest u1, from the first column, and element 1 the largest u2, from the
    // first row.
    EXPECT_EQ(hi[0], 1.0);
    EXPECT_EQ(hi[1], 2.0);
    ModelicaStandardTables_CombiTable2D_close(t2);

    struct Case {
        const char* file;
        const char* table;
        std::string message;
    };
    // Kept in a variable because the cases store the bare c_str pointer; file and missing must
    // both outlive the array.
    const std::string missing = workDir() + "/missing.txt";
    // Four different stages fail: the matrix is read but not increasing, it is found but isn't
    // numeric, its name is not in the file, and the file itself is not there.
    const Case cases[] = {
        {file.c_str(), "bad", "The values of the first column of table \"bad(3,2)\" are"},
        {file.c_str(), "text", "Table \"text\" cannot be read from file \"" + file + "\":\n"},
        {file.c_str(), "none", "Table matrix \"none\" not found on file \"" + file + "\".\n"},
        {missing.c_str(), "tab1", "Table \"tab1\" cannot be read:\n"},
    };
    for (const Case& c : cases) {
        logged().clear();
        EXPECT_EQ(raises([&] {
                      ModelicaStandardTables_CombiTable1D_init2(c.file, c.table, nullptr, 0, 0, column, 1, 1, 2, 0);
                  }),
                  1)
            << c.table;
        EXPECT_TRUE(anyMessageHas(c.message)) << c.table << ": expected\n" << c.message;
    }
}

TEST_F(TableErrors, TablesFromBinaryFiles)
{
    std::string content;
    // Never asked for: the reader has to get past its 16 bytes of data, a size that follows from
    // the header, to find the next matrix.
    appendBinary<double>(content, "skip", 1, 2, {1.0, 2.0});
    // As rows this is (0, 0.5), (1, 1.5), (2, 4.5). The values are exact in single precision, so
    // widening them to double loses nothing and 1.5 gives 3.0.
    appendBinary<float>(content, "single", 3, 2, {0.0f, 1.0f, 2.0f, 0.5f, 1.5f, 4.5f});  // by columns
    // The same matrix as tab2 of the text file, turned to column order. Both must give 2.5 at
    // (0.5, 1.5), which a reader that mixed up rows and columns would miss.
    appendBinary<double>(content, "grid", 3, 3, {0, 0, 1, 1, 1, 3, 2, 2, 4});
    const std::string file = writeFile("tables.mat", content);
    const int column[] = {2};
    void* t1 = ModelicaStandardTables_CombiTable1D_init2(file.c_str(), "single", nullptr, 0, 0, column, 1, 1, 1, 0);
    EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t1, 1, 1.5), 3.0);
    EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_maximumAbscissa(t1), 2.0);
    ModelicaStandardTables_CombiTable1D_close(t1);
    void* t2 = ModelicaStandardTables_CombiTable2D_init2(file.c_str(), "grid", nullptr, 0, 0, 1, 1, 0);
    EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable2D_getValue(t2, 0.5, 1.5), 2.5);
    ModelicaStandardTables_CombiTable2D_close(t2);
}

}  // namespace
