// Failures of the array readers and writers as runtime errors with their
// condition texts, sizes from a file checked against its data, and the
// single-matrix writer with append.
#include <cstdio>
#include <string>
#include <vector>

#include "matrixio_test_support.h"

using miotest::FileMatrix;
using miotest::listing;
using miotest::workPath;
using mxtest::raises;
using mxtest::reported;
using mxtest::sizes;
using mxtest::values;

namespace {

using MatrixIOErrors = mxtest::ArrayTest;
using MatrixIOWrite = mxtest::ArrayTest;
using Doubles = std::vector<double>;
using Texts = std::vector<std::string>;

// A file with one matrix of every kind the cases need; bad size matrices for
// the three-dimensional reader in front of their data matrices.
void writeFixture(const std::string& file)
{
    // Each bad size matrix fails for one reason. W.size multiplies to 2*3*5 = 30 against 24
    // elements. N.size gives (-1)*(-2)*3 = 6, which equals the element count, so only a check of
    // the signs can refuse it. R.size has the right product, 24, but the wrong type. Z.size has no
    // columns and so no sizes. "after" stands behind the empty matrices to show that a search gets
    // past them.
    miotest::writeMatrices(file, 1,
                           {{"D", doubleMatrix, 2, 3, {1, 2, 3, 4, 5, 6}, {}},
                            {"F", realMatrix, 1, 1, {2}, {}},
                            {"C", charMatrix, 2, 0, {}, {"ab", "c"}},
                            {"W.size", integerMatrix, 3, 1, {2, 3, 5}, {}},
                            {"W", doubleMatrix, 24, 1, std::vector<double>(24, 1.0), {}},
                            {"N.size", integerMatrix, 3, 1, {-1, -2, 3}, {}},
                            {"N", doubleMatrix, 6, 1, std::vector<double>(6, 1.0), {}},
                            {"R.size", doubleMatrix, 3, 1, {2, 3, 4}, {}},
                            {"R", doubleMatrix, 24, 1, std::vector<double>(24, 1.0), {}},
                            {"Z.size", integerMatrix, 3, 0, {}, {}},
                            {"Z", doubleMatrix, 0, 2, {}, {}},
                            {"after", doubleMatrix, 1, 1, {1}, {}}});
}

// Global because the calls in the table are lambdas without captures and cannot reach the locals
// of the test. It points into a string of the running test and is valid only while that string
// lives.
const char* gFile;  // the fixture file of the running case
// A path in a directory that does not exist, so opening it fails for reading and for writing.
const char* gMissing;

// One failing call with the report it must produce. The table is data only; the loop in the test
// runs the calls.
struct Case {
    // Shown in the trace of a failed check, so that the row can be found.
    const char* what;
    // A plain function pointer, to which only a lambda without captures converts.
    void (*call)();
    // The text of the failed condition as it is reported, compared literally: its spacing and
    // parentheses matter.
    const char* condition;
    const char* message;  // null: amatError of the failure
    int build;            // -1 both builds, else only that VRX_WINDOWS_BUILD
};

// Where the builds report the same mistake differently, the call has two rows. A missing file, for
// instance, makes RealReadArray fail with "found" in build 0 and with "ret==0" in build 1. The
// rows reading three dimensions are for build 0 only, since the other build refuses that many
// dimensions before sizes matter.
const Case kCases[] = {
    {"readMatrix, no file", [] { readMatrix(gMissing, "D", 2, 3); }, "ret==0", nullptr, -1},
    {"readMatrix, no matrix", [] { readMatrix(gFile, "X", 1, 1); }, "ret<=1", nullptr, -1},
    {"readMatrix, transposed sizes", [] { readMatrix(gFile, "D", 3, 2); },
     "rows==amatrix.nrow && cols==amatrix.ncol", "Matrix dimension incorrect", -1},
    {"readMatrix, text", [] { readMatrix(gFile, "C", 2, 2); },
     "amatrix.type==doubleMatrix || amatrix.type==realMatrix || amatrix.type==integerMatrix",
     "No string matrices allowed", -1},
    {"readMatrixSize, no matrix", [] { readMatrixSize(gFile, "X"); }, "ret<=1", nullptr, -1},
    {"readMATmatrices_M, no file", [] { readMATmatrices_M(gMissing); }, "ret==0", nullptr, -1},
    {"RealReadArray, no file", [] { RealReadArray(gMissing, "D", 2); }, "found", "Read of matrix failed", 0},
    {"RealReadArray, no file", [] { RealReadArray(gMissing, "D", 2); }, "ret==0", nullptr, 1},
    {"RealReadArray, no matrix", [] { RealReadArray(gFile, "X", 2); }, "ret<=1", nullptr, -1},
    {"RealReadArray, text", [] { RealReadArray(gFile, "C", 1); },
     "amatrix.type==doubleMatrix || amatrix.type==realMatrix || amatrix.type==integerMatrix",
     "No string matrices allowed", -1},
    {"RealReadArray, no dimensions", [] { RealReadArray(gFile, "D", 0); }, "(ndims >= 1)",
     "Current version can only read scalars, vectors, and matrices", 0},
    {"RealReadArray, no dimensions", [] { RealReadArray(gFile, "D", 0); }, "(ndims<=2)&&(ndims>=1)",
     "Current version can only read scalars, vectors, and matrices", 1},
    {"RealReadArray, sizes for other data", [] { RealReadArray(gFile, "W", 3); },
     "nelements==amatrix.nrow*amatrix.ncol", "Sizes in the size matrix do not match the number of elements", 0},
    {"RealReadArray, negative sizes", [] { RealReadArray(gFile, "N", 3); },
     "nelements==amatrix.nrow*amatrix.ncol", "Sizes in the size matrix do not match the number of elements", 0},
    {"RealReadArray, empty size matrix", [] { RealReadArray(gFile, "Z", 3); }, "amatrix.ncol>=1",
     "Size matrix without sizes", 0},
    {"RealReadArray, Real size matrix", [] { RealReadArray(gFile, "R", 3); }, "amatrix.type == integerMatrix",
     "Integer matrix required", 0},
    {"IntegerReadArray, no file", [] { IntegerReadArray(gMissing, "D", 1); }, "found", "Read of matrix failed", -1},
    {"IntegerReadArray, no matrix", [] { IntegerReadArray(gFile, "X", 1); }, "found", "Read of matrix failed", -1},
    {"IntegerReadArray, Real data", [] { IntegerReadArray(gFile, "F", 2); }, "amatrix.type==integerMatrix",
     "Integer matrix required", -1},
    {"StringReadArray, no file", [] { StringReadArray(gMissing, "C", 1); }, "found", "Read of matrix failed", -1},
    {"StringReadArray, no matrix", [] { StringReadArray(gFile, "X", 1); }, "ret<=1", nullptr, -1},
    {"StringReadArray, numbers", [] { StringReadArray(gFile, "D", 1); }, "amatrix.type == charMatrix",
     "Only string matrices allowed", -1},
    {"StringReadArray, no dimensions", [] { StringReadArray(gFile, "C", 0); }, "(ndims >= 1)",
     "Current version can only read scalars, vectors, and matrices", -1},
    {"writeArrays, no directory", [] { writeArrays(gMissing, 1, "x", VRX_WRITE_REAL, 0, 1.0); }, "false",
     "failed to open output file", -1},
    {"writeMatrix, vector", [] { writeMatrix(gMissing, "v", 0, RealTemporaryVector(2)); }, "mat.ndims==2",
     "Only writing of matrices", -1},
};

}  // namespace

TEST_F(MatrixIOErrors, FailuresAreRuntimeErrorsWithTheirTexts)
{
    const std::string file = workPath("fixture.mat");
    // workPath creates the directory of the test but not "no" inside it, so this path cannot be
    // opened.
    const std::string missing = workPath("no/such.mat");
    writeFixture(file);
    // Both pointers must be set before the loop, and the two strings must not change while the
    // cases run.
    gFile = file.c_str();
    gMissing = missing.c_str();
    for (const Case& c : kCases) {
        if (c.build >= 0 && c.build != VRX_WINDOWS_BUILD) continue;
        SCOPED_TRACE(c.what);
        // Log and reason are cleared before each case, so that a report of an earlier case cannot
        // satisfy the checks of this one.
        mxtest::logged().clear();
        amatError[0] = '\0';
        // Without an error there is no report to compare, so the test stops here.
        ASSERT_TRUE(raises(c.call));
        // These rows take the expected message from amatError itself. It has to be non-empty
        // first, or the comparison below would have no reason to look for.
        if (!c.message) {
            EXPECT_NE(amatError[0], '\0') << "no reason";
        }
        EXPECT_TRUE(reported(c.condition, c.message ? c.message : amatError));
    }
    // The reasons of the matrix library.
    mxtest::logged().clear();
    // The table only checks that the reason is passed on; this repeats one of its cases to pin
    // part of the wording. A matrix that is not there is noticed when the search reaches the end
    // of the file.
    ASSERT_TRUE(raises([&] { readMatrix(file.c_str(), "X", 1, 1); }));
    EXPECT_TRUE(reported("ret<=1", amatError));
    EXPECT_NE(std::string(amatError).find("\nEnd-Of-File reached.\n"), std::string::npos) << amatError;
    // Empty matrices are found like any other, and so are those behind them.
    EXPECT_EQ(sizes(readMatrix(file.c_str(), "Z", 0, 2)), (std::vector<int>{0, 2}));
    // Reading "after" means passing Z.size with 3x0 and Z with 0x2, which have no data between
    // their headers and the next matrix.
    EXPECT_EQ(values(RealReadArray(file.c_str(), "after", 2)), Doubles{1});
}

TEST_F(MatrixIOErrors, FailedWritesAreRuntimeErrors)
{
    const std::string file = workPath("w.mat");
    // The 2 after "y" is not one of the kinds, so the second matrix fails after the first has been
    // written.
    EXPECT_TRUE(raises([&] { writeArrays(file.c_str(), 2, "x", VRX_WRITE_REAL, 0, 1.0, "y", 2, 0, 1.0); }));
    EXPECT_TRUE(reported("ret==0", "Write of matrix must succeed"));
    // What was written before the failure is complete and readable.
    EXPECT_EQ(RealReadScalar(file.c_str(), "x"), 1.0);
#if !VRX_WINDOWS_BUILD
    // A negative number of dimensions is refused with the same report as an unknown kind.
    EXPECT_TRUE(raises([&] { writeArrays(file.c_str(), 1, "x", VRX_WRITE_REAL, -1, 1.0); }));
    EXPECT_TRUE(reported("ret==0", "Write of matrix must succeed"));
#endif
}

TEST_F(MatrixIOErrors, ThreeDimensionsWithoutSizeMatrixKeepTheElementCount)
{
#if !VRX_WINDOWS_BUILD
    const std::string file = workPath("nosize.mat");
    // A has no size matrix at all, and B has one with two sizes where the reader below asks for
    // three.
    miotest::writeMatrices(file, 1,
                           {{"A", doubleMatrix, 2, 3, {1, 2, 3, 4, 5, 6}, {}},
                            {"B.size", integerMatrix, 2, 1, {3, 2}, {}},  // not for three dimensions
                            {"B", doubleMatrix, 6, 1, {1, 2, 3, 4, 5, 6}, {}}});
    RealArray a = RealReadArray(file.c_str(), "A", 3);
    // The 2x3 shape of the data matrix is kept and the third size is filled with 1, so the element
    // count stays 2*3*1 = 6.
    EXPECT_EQ(sizes(a), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(values(a), (Doubles{1, 2, 3, 4, 5, 6}));
    // Read by its own name, "B.size" is plain data: its 2x1 shape is extended by a 1 and its
    // contents are not used as sizes.
    EXPECT_EQ(sizes(IntegerReadArray(file.c_str(), "B.size", 3)), (std::vector<int>{2, 1, 1}));
    // The sizes 3 and 2 would multiply to the right count of 6, but two entries do not describe
    // three dimensions. The shape of B itself, 6x1, is used instead.
    EXPECT_EQ(sizes(RealReadArray(file.c_str(), "B", 3)), (std::vector<int>{6, 1, 1}));
#endif
}

TEST_F(MatrixIOWrite, WriteMatrixStoresTheMatrixAsItIs)
{
    const std::string file = workPath("m.mat");
    RealArray m = mxtest::realMatrix(2, 3, {1, 2, 3, 4, 5, 6});
    // The third argument selects append, here off. The result is 1 on success and 0 on failure.
    EXPECT_EQ(writeMatrix(file.c_str(), "M", 0, m), 1);
    EXPECT_EQ(listing(file), (Texts{"M:Real:2x3"}));
    // The writer and readMatrix agree on the order: the elements return row by row as they were
    // given.
    EXPECT_EQ(values(readMatrix(file.c_str(), "M", 2, 3)), (Doubles{1, 2, 3, 4, 5, 6}));
    // Without append the file holds the new matrix alone.
    EXPECT_EQ(writeMatrix(file.c_str(), "K", 0, m), 1);
    EXPECT_EQ(listing(file), (Texts{"K:Real:2x3"}));
    // A write failure is the result only.
    EXPECT_EQ(writeMatrix(workPath("no/m.mat").c_str(), "M", 0, m), 0);
    EXPECT_EQ(writeMatrix(workPath("no/m.mat").c_str(), "M", 1, m), 0);
    // Since the result only says that the write failed, the reason has to be looked up in
    // amatError.
    EXPECT_NE(std::string(amatError).find("Error opening file"), std::string::npos) << amatError;
}

TEST_F(MatrixIOWrite, AppendKeepsTheOtherMatricesInTheirOrder)
{
    const std::string file = workPath("append.mat");
    // The directory may be left over from an earlier run; without the removal the next write might
    // not have to create the file.
    std::remove(file.c_str());
    // Appending to a file that does not exist creates it.
    EXPECT_EQ(writeMatrix(file.c_str(), "A", 1, mxtest::realMatrix(1, 1, {1})), 1);
    // This replaces the file just created, including its Real A, with two matrices of other kinds.
    miotest::writeMatrices(file, 0,  // text encoding; rewritten in the binary one
                           {{"A", integerMatrix, 1, 2, {1, 2}, {}}, {"B", charMatrix, 1, 0, {}, {"text"}}});
    // The file is rewritten as a whole, and the matrices already in it keep their kind and shape:
    // A stays Integer and B stays text.
    EXPECT_EQ(writeMatrix(file.c_str(), "C", 1, mxtest::realMatrix(1, 2, {3, 4})), 1);
    EXPECT_EQ(listing(file), (Texts{"A:Integer:1x2", "B:Unknown:1x4", "C:Real:1x2"}));
    // A name that already exists is replaced, not doubled. The old B is dropped and the new one
    // goes to the end, giving A, C, B, even though kind and shape differ.
    EXPECT_EQ(writeMatrix(file.c_str(), "B", 1, mxtest::realMatrix(2, 1, {5, 6})), 1);
    EXPECT_EQ(listing(file), (Texts{"A:Integer:1x2", "C:Real:1x2", "B:Real:2x1"}));
    EXPECT_EQ(values(readMatrix(file.c_str(), "B", 2, 1)), (Doubles{5, 6}));
    EXPECT_EQ(values(readMatrix(file.c_str(), "A", 1, 2)), (Doubles{1, 2}));
    // The text encoding starts with "#1", so its absence shows that appending has changed the
    // encoding.
    EXPECT_NE(miotest::readBytes(file).substr(0, 2), "#1");
}

TEST_F(MatrixIOWrite, AppendLosesNoMatrix)
{
    // More matrices than a fixed table of 19 would hold.
    const std::string file = workPath("many.mat");
    std::remove(file.c_str());
    for (int k = 0; k < 25; ++k) {
        // Each name is new, so no append replaces an earlier matrix and the count must grow to 25.
        const std::string name = "m" + std::to_string(k);
        ASSERT_EQ(writeMatrix(file.c_str(), name.c_str(), 1, mxtest::realMatrix(1, 1, {double(k)})), 1) << amatError;
    }
    StringArray l = readMATmatrices_M(file.c_str());
    // Stops the test if rows are missing, because the next check would then read past the end of
    // the list.
    ASSERT_EQ(l.dims[0], 25);
    // Each row holds a name and a kind, so the name in row 24, the last one, is at index 48.
    EXPECT_STREQ(l.data[2 * 24], "m24");
    // The first matrix has been copied by 24 later appends and must still hold its value.
    EXPECT_EQ(RealReadScalar(file.c_str(), "m0"), 0.0);

    // A file that cannot be read to its end is left as it is.
    std::string bytes = miotest::readBytes(file);
    // Three bytes are less than one element, so only the data of the last matrix is incomplete.
    // The failure shows up after the 24 matrices before it have been read.
    bytes.resize(bytes.size() - 3);  // the last matrix cut short
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; }
    EXPECT_EQ(writeMatrix(file.c_str(), "x", 1, mxtest::realMatrix(1, 1, {1})), 0);
    EXPECT_NE(amatError[0], '\0');
    // The old content may be replaced only once it has been read completely; otherwise this failed
    // append would have cost the matrices that were still readable.
    EXPECT_EQ(miotest::readBytes(file), bytes);
}
