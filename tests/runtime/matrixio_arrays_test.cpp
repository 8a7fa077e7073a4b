// Arrays written by writeArrays and read back by the array readers, in both
// encodings; the size matrix of arrays of more than two dimensions; scalars,
// the listing of a file and the golden image of a written file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "matrixio_test_support.h"

using miotest::FileMatrix;
using miotest::listing;
using miotest::takeTexts;
using miotest::workPath;
using mxtest::raises;
using mxtest::realIota;
using mxtest::reported;
using mxtest::sizes;
using mxtest::values;

namespace {

using MatrixIO = mxtest::ArrayTest;
using Ints = std::vector<int>;
using Doubles = std::vector<double>;
using Texts = std::vector<std::string>;

// Builds the Real array first and converts it, so an Integer array has the same shape and the same
// running elements as its Real counterpart; intIota({2, 1, 3}) has 6 elements.
IntegerArray intIota(std::initializer_list<int> dims)
{
    return IntegerConvertReal(realIota(dims));
}

}  // namespace

TEST_F(MatrixIO, RealAndIntegerArraysOfOneAndTwoDimensionsReadBackUnchanged)
{
    const std::string file = workPath("arrays.mat");
    // {4} and {1} are vectors, {2, 3} and {3, 1} matrices. The one-element vector and the
    // one-column matrix are the edge cases, where only the number of dimensions passed along tells
    // a vector from a matrix.
    const std::initializer_list<int> shapes[] = {{4}, {1}, {2, 3}, {3, 1}};
    for (const std::initializer_list<int>& shape : shapes) {
        SCOPED_TRACE(::testing::PrintToString(Ints(shape)));
        // Halving is exact in binary floating point, so the values can be compared without a
        // tolerance after the round trip.
        RealArray r = RealScale(realIota(shape), 0.5);
        IntegerArray i = intIota(shape);
        const int nd = static_cast<int>(shape.size());
        // After the count come four arguments per matrix: name, kind, number of dimensions and the
        // data. The count must equal the number of such groups. Each round of the loop replaces
        // the file of the round before.
        writeArrays(file.c_str(), 2, "r", VRX_WRITE_REAL, nd, r, "i", VRX_WRITE_INTEGER, nd, i);

        RealArray rr = RealReadArray(file.c_str(), "r", nd);
        EXPECT_EQ(sizes(rr), sizes(r));
        EXPECT_EQ(values(rr), values(r));
        IntegerArray ii = IntegerReadArray(file.c_str(), "i", nd);
        EXPECT_EQ(sizes(ii), sizes(i));
        EXPECT_EQ(values(ii), values(i));
        // The Real reader also takes Integer data.
        EXPECT_EQ(values(RealReadArray(file.c_str(), "i", nd)), values(RealConvertInteger(i)));
    }
}

TEST_F(MatrixIO, ArraysOfThreeDimensionsTravelWithTheirSizeMatrix)
{
    const std::string file = workPath("cube.mat");
    RealArray r = realIota({2, 3, 4});
#if VRX_WINDOWS_BUILD
    // This build refuses three dimensions on both sides, and the writer and the reader report
    // different condition texts, so each one is checked on its own.
    EXPECT_TRUE(raises([&] { writeArrays(file.c_str(), 1, "r", VRX_WRITE_REAL, 3, r); }));
    EXPECT_TRUE(reported("ndims>=0 && ndims<=2", "Current version can only write scalars, vectors and matrices"));
    EXPECT_TRUE(raises([&] { RealReadArray(file.c_str(), "r", 3); }));
    EXPECT_TRUE(reported("(ndims<=2)&&(ndims>=1)", "Current version can only read scalars, vectors, and matrices"));
#else
    IntegerArray i = intIota({2, 1, 3});
    // Each array becomes two matrices: first its sizes under the name with ".size" added, then its
    // elements as a single column. For r that is a 3x1 size matrix and 2*3*4 = 24 rows; for i it
    // is 2*1*3 = 6 rows.
    writeArrays(file.c_str(), 2, "r", VRX_WRITE_REAL, 3, r, "i", VRX_WRITE_INTEGER, 3, i);
    EXPECT_EQ(listing(file), (Texts{"r.size:Integer:3x1", "r:Real:24x1", "i.size:Integer:3x1", "i:Integer:6x1"}));
    // The size matrix is an ordinary Integer matrix and can be read by its own name.
    EXPECT_EQ(values(IntegerReadArray(file.c_str(), "r.size", 1)), (Ints{2, 3, 4}));

    RealArray rr = RealReadArray(file.c_str(), "r", 3);
    EXPECT_EQ(sizes(rr), (Ints{2, 3, 4}));
    EXPECT_EQ(values(rr), values(r));
    IntegerArray ii = IntegerReadArray(file.c_str(), "i", 3);
    EXPECT_EQ(sizes(ii), (Ints{2, 1, 3}));
    EXPECT_EQ(values(ii), values(i));
    // Asked for more dimensions than the size matrix has: no fitting size
    // matrix, so the data matrix's own shape with further sizes of 1.
    EXPECT_EQ(sizes(RealReadArray(file.c_str(), "r", 4)), (Ints{24, 1, 1, 1}));
#endif
}

TEST_F(MatrixIO, StringArraysReadBackWithTheirTrailingBlanks)
{
    const std::string file = workPath("texts.mat");
    // The longest text sets the width of the char matrix. With lengths 5, 0 and 4 the file holds 3
    // rows of 5 characters, so the empty text comes back as five blanks and "be  " gains one.
    StringArray s = StringScalarArray(3, "alpha", "", "be  ");
    writeArrays(file.c_str(), 1, "s", VRX_WRITE_STRING, 1, s);
    EXPECT_EQ(listing(file), (Texts{"s:Unknown:3x5"}));
    StringArray back = StringReadArray(file.c_str(), "s", 1);
    EXPECT_EQ(sizes(back), Ints{3});
    EXPECT_EQ(takeTexts(back), (Texts{"alpha", "     ", "be   "}));  // rows padded with blanks on writing

    // A matrix of texts with the rows a b and c d. A char matrix needs its columns for the
    // characters, so the four texts are stored as four rows of one character.
    StringArray m = StringArrayArray(2, StringScalarArray(2, "a", "b"), StringScalarArray(2, "c", "d"));
    writeArrays(file.c_str(), 1, "m", VRX_WRITE_STRING, 2, m);
#if VRX_WINDOWS_BUILD
    // Column by column, every text kept.
    EXPECT_EQ(listing(file), (Texts{"m:Unknown:4x1"}));
    // The rows of the file run down the columns of the array: a, c, then b, d. No size matrix is
    // written here.
    EXPECT_EQ(takeTexts(StringReadArray(file.c_str(), "m", 1)), (Texts{"a", "c", "b", "d"}));
#else
    // Here the texts stay in row order, and the lost shape is kept in a size matrix with two
    // entries, hence 2x1.
    EXPECT_EQ(listing(file), (Texts{"m.size:Integer:2x1", "m:Unknown:4x1"}));
    EXPECT_EQ(takeTexts(StringReadArray(file.c_str(), "m", 1)), (Texts{"a", "b", "c", "d"}));
#endif
    // The String reader takes one dimension only, even though the writer has just accepted two.
    EXPECT_TRUE(raises([&] { StringReadArray(file.c_str(), "m", 2); }));
    EXPECT_TRUE(reported("(ndims<=1)&&(ndims>=1)", "Current version can only read scalars and vectors"));
}

TEST_F(MatrixIO, TextFilesReadLikeBinaryFiles)
{
    // A 2 x 3 matrix stored column by column, as another program writes it.
    const FileMatrix a{"A", doubleMatrix, 2, 3, {1, 4, 2, 5, 3, 6}, {}};
    const FileMatrix n{"N", integerMatrix, 3, 1, {7, 8, 9}, {}};
    // The column count is given as 0, yet readers see 2x5: the width comes from the longest text,
    // "three".
    const FileMatrix c{"C", charMatrix, 2, 0, {}, {"one", "three"}};
    // The reader finds the sizes through the name, "C3" plus ".size". Their product 1*2*2 = 4 must
    // equal the element count of C3.
    const FileMatrix csize{"C3.size", integerMatrix, 3, 1, {1, 2, 2}, {}};
    // Stored in single precision; the halves are exact there too, so they compare equal as
    // doubles.
    const FileMatrix c3{"C3", realMatrix, 4, 1, {0.5, 1.5, 2.5, 3.5}, {}};
    for (int format : {0, 1}) {
        SCOPED_TRACE(format);
        const std::string file = workPath(format ? "b.mat" : "t.txt");
        miotest::writeMatrices(file, format, {a, n, c, csize, c3});
        // readMatrix reorders from columns to rows: 1, 4, 2, 5, 3, 6 in the file becomes 1 to 6.
        EXPECT_EQ(values(readMatrix(file.c_str(), "A", 2, 3)), (Doubles{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(values(readMatrixSize(file.c_str(), "C")), (Ints{2, 5}));
        RealArray ra = RealReadArray(file.c_str(), "A", 2);
        EXPECT_EQ(sizes(ra), (Ints{2, 3}));
#if VRX_WINDOWS_BUILD
        EXPECT_EQ(values(ra), (Doubles{1, 2, 3, 4, 5, 6}));  // converted into place
#else
        // In this build the array reader does not reorder, unlike readMatrix above. Data from
        // another program therefore arrives in column order, which a round trip through
        // writeArrays would not show.
        EXPECT_EQ(values(ra), (Doubles{1, 4, 2, 5, 3, 6}));  // file order
        RealArray r3 = RealReadArray(file.c_str(), "C3", 3);
        EXPECT_EQ(sizes(r3), (Ints{1, 2, 2}));
        EXPECT_EQ(values(r3), (Doubles{0.5, 1.5, 2.5, 3.5}));
#endif
        EXPECT_EQ(values(IntegerReadArray(file.c_str(), "N", 1)), (Ints{7, 8, 9}));
        // Binary char matrices pad their rows with blanks; the reader keeps them.
        EXPECT_EQ(takeTexts(StringReadArray(file.c_str(), "C", 1)),
                  format ? (Texts{"one  ", "three"}) : (Texts{"one", "three"}));
        EXPECT_EQ(listing(file), (Texts{"A:Real:2x3", "N:Integer:3x1", "C:Unknown:2x5", "C3.size:Integer:3x1",
                                        "C3:Real:4x1"}));
    }
}

TEST_F(MatrixIO, AVectorTakesItsSizeFromTheRowCount)
{
    const std::string file = workPath("v.mat");
    miotest::writeMatrices(file, 1, {{"col", doubleMatrix, 5, 1, {1, 2, 3, 4, 5}, {}},
                                     {"row", doubleMatrix, 1, 5, {1, 2, 3, 4, 5}, {}}});
    // With one dimension the size is the number of rows, so the 5x1 matrix gives five elements,
    // while the 1x5 matrix gives only its first.
    EXPECT_EQ(values(RealReadArray(file.c_str(), "col", 1)), (Doubles{1, 2, 3, 4, 5}));
    EXPECT_EQ(values(RealReadArray(file.c_str(), "row", 1)), Doubles{1});
}

TEST_F(MatrixIO, ScalarsAreOneByOneMatrices)
{
    const std::string file = workPath("scalars.mat");
    // With 0 dimensions the value itself is passed instead of an array. Its C type must fit the
    // kind, so a Real needs a double literal and an Integer an int.
    writeArrays(file.c_str(), 3, "x", VRX_WRITE_REAL, 0, 2.75, "k", VRX_WRITE_INTEGER, 0, -12, "t",
                VRX_WRITE_STRING, 0, "text ");
    // The size reader trims trailing blanks of char rows; the String reader keeps them.
    EXPECT_EQ(listing(file), (Texts{"x:Real:1x1", "k:Integer:1x1", "t:Unknown:1x4"}));
    EXPECT_EQ(RealReadScalar(file.c_str(), "x"), 2.75);
    // The Real scalar reader converts Integer data, as the Real array reader does.
    EXPECT_EQ(RealReadScalar(file.c_str(), "k"), -12.0);
    EXPECT_EQ(IntegerReadScalar(file.c_str(), "k"), -12);
    const char* t = StringReadScalar(file.c_str(), "t");
    EXPECT_STREQ(t, "text ");
    // The text belongs to the caller; the cast only removes the const that free does not accept.
    free(const_cast<char*>(t));

    // This replaces the scalars with a vector of two elements, which the scalar reader must refuse
    // instead of taking the first.
    writeArrays(file.c_str(), 1, "v", VRX_WRITE_REAL, 1, mxtest::realVector({1, 2}));
    EXPECT_TRUE(raises([&] { RealReadScalar(file.c_str(), "v"); }));
    EXPECT_TRUE(reported("RealNrElements(a)==1", "scalar requires exactly one element"));
}

TEST_F(MatrixIO, WrittenFileMatchesItsGoldenImage)
{
    // The same bytes in both builds: scalars and vectors need no reordering.
    const std::string file = workPath("golden.mat");
    writeArrays(file.c_str(), 3, "x", VRX_WRITE_REAL, 0, 0.5, "n", VRX_WRITE_INTEGER, 1, mxtest::intVector({1, -2, 3}),
                "s", VRX_WRITE_STRING, 1, StringScalarArray(2, "ab", "c"));
    EXPECT_EQ(miotest::readBytes(file), miotest::readBytes(std::string(VRX_TEST_DATA) + "/matrixio/arrays.mat"));
#if !VRX_WINDOWS_BUILD
    // Limited to the build that can write three dimensions. The path is reused because the write
    // replaces the earlier content.
    writeArrays(file.c_str(), 1, "c", VRX_WRITE_INTEGER, 3, intIota({1, 2, 2}));
    EXPECT_EQ(miotest::readBytes(file), miotest::readBytes(std::string(VRX_TEST_DATA) + "/matrixio/cube.mat"));
#endif
}

TEST_F(MatrixIO, ListingNamesEveryMatrixWithItsKind)
{
    const std::string file = workPath("list.mat");
    const FileMatrix i{"I", integerMatrix, 1, 1, {1}, {}};
    const FileMatrix f{"F", realMatrix, 1, 2, {1, 2}, {}};
    const FileMatrix d{"D", doubleMatrix, 2, 1, {1, 2}, {}};
    const FileMatrix c{"C", charMatrix, 1, 0, {}, {"xyz"}};
    miotest::writeMatrices(file, 1, {i, f, d, c});
    // Single and double precision are both listed as Real, and char matrices as Unknown.
    EXPECT_EQ(listing(file), (Texts{"I:Integer:1x1", "F:Real:1x2", "D:Real:2x1", "C:Unknown:1x3"}));

    // A class matrix is listed like any other matrix.
    AmatPutFile out;
    // No matrix is put between open and close: the "Aclass" matrix comes from opening with a class
    // name.
    ASSERT_EQ(amatPutOpen(file.c_str(), 1, binNormal, "Aitems", "1", "with class", &out), 0);
    amatPutClose(&out);
    StringArray l = readMATmatrices_M(file.c_str());
    // One row per matrix, with the name in the first column and the kind in the second.
    EXPECT_EQ(sizes(l), (Ints{1, 2}));
    EXPECT_STREQ(l.data[0], "Aclass");
    EXPECT_STREQ(l.data[1], "Unknown");
}

// Files for a third-party level-4 MAT reader (tests/python/test_matrixio_scipy.py
// runs this test with VRX_MATRIXIO_SCIPY_DIR set to a directory of its own).
TEST_F(MatrixIO, ScipyFiles)
{
    const char* dir = getenv("VRX_MATRIXIO_SCIPY_DIR");
    // Without the variable, or with an empty one, the files go to the test's own directory, so the
    // test also runs alone.
    const std::string base = dir && *dir ? std::string(dir) + "/" : workPath("");
    const std::string arrays = base + "arrays.mat";
    writeArrays(arrays.c_str(), 4, "r", VRX_WRITE_REAL, 2, mxtest::realMatrix(2, 3, {1, 2, 3, 4, 5, 6}), "i",
                VRX_WRITE_INTEGER, 1, mxtest::intVector({4, 5, 6}), "s", VRX_WRITE_STRING, 1,
                StringScalarArray(2, "ab", "cde"), "x", VRX_WRITE_REAL, 0, 0.25);
    const std::string matrix = base + "matrix.mat";
    // The writes below append, so matrices left by an earlier run would otherwise stay in the
    // file.
    std::remove(matrix.c_str());
    EXPECT_EQ(writeMatrix(matrix.c_str(), "A", 1, mxtest::realMatrix(2, 3, {1, 2, 3, 4, 5, 6})), 1);
    EXPECT_EQ(writeMatrix(matrix.c_str(), "B", 1, mxtest::realMatrix(1, 2, {7, 8})), 1);
#if !VRX_WINDOWS_BUILD
    const std::string cube = base + "cube.mat";
    writeArrays(cube.c_str(), 1, "c", VRX_WRITE_REAL, 3, realIota({2, 3, 4}));
#endif
    EXPECT_EQ(values(RealReadArray(arrays.c_str(), "r", 2)), (Doubles{1, 2, 3, 4, 5, 6}));
}
