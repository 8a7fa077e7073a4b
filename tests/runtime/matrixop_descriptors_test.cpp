// Array descriptors: construction, element access, sizes, assignment,
// printing and reinterpretation as scalar, vector or matrix.
#include <string>
#include <vector>

#include "matrixop_test_support.h"

using mxtest::ArrayTest;
using mxtest::raises;
using mxtest::realIota;
using mxtest::realMatrix;
using mxtest::realVector;
using mxtest::reported;
using mxtest::sizes;
using mxtest::values;

namespace {

using Descriptors = ArrayTest;
using Ints = std::vector<int>;
using Reals = std::vector<double>;

}  // namespace

TEST_F(Descriptors, ConstructorsOfScalarsAndArrays) {
    // A count of zero gives a vector of size 0, not a scalar without dimensions.
    RealArray empty = RealScalarArray(0);
    EXPECT_EQ(sizes(empty), Ints{0});

    RealArray v = RealScalarArray(3, 1.0, 2.5, -4.0);
    EXPECT_EQ(values(v), (Reals{1, 2.5, -4}));

    RealArray rows = RealArrayArray(2, realVector({1, 2, 3}), realVector({4, 5, 6}));
    EXPECT_EQ(sizes(rows), (Ints{2, 3}));
    EXPECT_EQ(values(rows), (Reals{1, 2, 3, 4, 5, 6}));

    // Both arrays hold six elements, so the refusal has to come from their shapes.
    EXPECT_TRUE(raises([] { RealArrayArray(2, realIota({2, 3}), realIota({3, 2})); }));
    EXPECT_TRUE(reported("RealMatchingSizes(first,next)", "Arrays in array must be of equal sizes"));

    // The second argument is the number of dimensions, each of size 1; the element count stays 1.
    RealArray p = RealPromoteScalar(7.5, 3);
    EXPECT_EQ(sizes(p), (Ints{1, 1, 1}));
    EXPECT_EQ(values(p), Reals{7.5});

    RealArray a = realIota({2, 2});
    RealArray c = RealCopy(a);
    // The copy has its own elements and its own sizes, so this write must not show in c.
    a.data[0] = 99;
    EXPECT_EQ(values(c), (Reals{1, 2, 3, 4}));
    EXPECT_NE(c.dims, a.dims);
}

TEST_F(Descriptors, ArrayOfNoArraysIsRefusedRatherThanReadPastTheArguments) {
    // With no array there is nothing to take the element sizes from, so a count below 1 is
    // refused.
    EXPECT_TRUE(raises([] { RealArrayArray(0); }));
    EXPECT_TRUE(reported("n>=1", "Array constructor requires at least one array"));
}

TEST_F(Descriptors, ElementsAreReadAndStoredByOneBasedIndices) {
    RealArray a = realIota({2, 3});
    // Offsets are row-major from one-based indices: (2 - 1) * 3 + (3 - 1) = 5, and that element
    // holds 6.
    EXPECT_EQ(RealElement(a, 2, 3), 6);
    SetRealElement(-1.0, a, 1, 2);
    EXPECT_EQ(a.data[1], -1);
    EXPECT_TRUE(raises([&] { RealElement(a, 3, 1); }));
    EXPECT_TRUE(reported("(j>=1)&&(j<=dim)", "Index out of bounds"));
}

TEST_F(Descriptors, SizesAndTheirChecks) {
    RealArray a = realIota({2, 3, 4});
    EXPECT_EQ(RealSize(a, 1), 2);
    EXPECT_EQ(RealSize(a, 3), 4);
    for (int bad : {0, 4}) {
        mxtest::logged().clear();
        EXPECT_TRUE(raises([&] { RealSize(a, bad); }));
        EXPECT_TRUE(reported("(i>=1)&&(i<=a.ndims)", "Size must be between 1 and ndims of array"));
    }
    EXPECT_EQ(values(RealSizes(a)), (Ints{2, 3, 4}));

    // A scalar with zero dimensions still has one element; its list of sizes is an empty vector.
    RealArray scalar = RealPromoteScalar(1.0, 0);
    IntegerArray none = RealSizes(scalar);
    EXPECT_EQ(sizes(none), Ints{0});
}

TEST_F(Descriptors, AssignCopiesElementsOfTheSameShapeOnly) {
    RealArray a = realIota({2, 3});
    RealArray b = RealScale(realIota({2, 3}), 10);
    RealAssign(a, b);
    EXPECT_EQ(values(a), (Reals{10, 20, 30, 40, 50, 60}));
    RealArray t = realIota({3, 2});
    // t holds six elements like a, but as 3 x 2, so a comparison of counts would accept it.
    EXPECT_TRUE(raises([&] { RealAssign(a, t); }));
    EXPECT_TRUE(reported("RealMatchingSizes(a,b)", "Array dimensions did not match"));
}

TEST_F(Descriptors, WritePrintsDimensionsThenOneLinePerElement) {
    RealWrite(realVector({1.5, 2}));
    // The rank comes first, then a line for the size, then the elements. Printed indices count
    // from 0, unlike those of RealElement.
    EXPECT_EQ(mxtest::logged(), (std::vector<std::string>{"Dims:  1", "  2", "  [0, 1] = 1.5",
                                                          "  [1, 1] = 2"}));
}

TEST_F(Descriptors, ScalarVectorAndMatrixShareTheElements) {
    EXPECT_EQ(Realscalar(realMatrix(1, 1, {4.25})), 4.25);
    EXPECT_TRUE(raises([] { Realscalar(RealTemporaryVector(0)); }));
    EXPECT_TRUE(reported("RealNrElements(a)==1", "scalar requires exactly one element"));

    RealArray a = realIota({1, 4, 1});
    RealArray v = Realvector(a);
    // Unit sizes are dropped and the elements are shared, not copied.
    EXPECT_EQ(sizes(v), Ints{4});
    EXPECT_EQ(v.data, a.data);
    // Neither 0 nor 5 is a unit size, yet an array without elements gives an empty vector and is
    // not refused, unlike the 2 x 2 array below.
    EXPECT_EQ(sizes(Realvector(realIota({0, 5}))), Ints{0});
    mxtest::logged().clear();
    EXPECT_TRUE(raises([] { Realvector(realIota({2, 2})); }));
    EXPECT_TRUE(reported("!found_non_one", "vector requires exactly one vector non-unit dimension"));

    // A vector becomes a column: its size is followed by a 1.
    RealArray m = Realmatrix(realVector({1, 2, 3, 4}));
    EXPECT_EQ(sizes(m), (Ints{4, 1}));
    RealArray m3 = realIota({2, 3, 1});
    EXPECT_EQ(sizes(Realmatrix(m3)), (Ints{2, 3}));
    EXPECT_EQ(Realmatrix(m3).data, m3.data);
    mxtest::logged().clear();
    // The result would be 2 x 3 with 6 elements against 12 in the argument, and the condition
    // compares those counts.
    EXPECT_TRUE(raises([] { Realmatrix(realIota({2, 3, 2})); }));
    EXPECT_TRUE(reported("RealNrElements(a)==RealNrElements(res)", "matrix requires size(x,i)=1 for i>2"));

    // A scalar held without dimensions has no size to read: it is 1 x 1.
    RealArray s = RealPromoteScalar(3.0, 0);
    RealArray sm = Realmatrix(s);
    EXPECT_EQ(sizes(sm), (Ints{1, 1}));
    EXPECT_EQ(sm.data[0], 3.0);
}

TEST_F(Descriptors, PromoteAppendsUnitSizes) {
    RealArray v = realVector({1, 2, 3});
    RealArray p = RealPromote(v, 3);
    EXPECT_EQ(sizes(p), (Ints{3, 1, 1}));
    EXPECT_EQ(p.data, v.data);
    // v has one dimension, so 0 would remove it.
    EXPECT_TRUE(raises([&] { RealPromote(v, 0); }));
    EXPECT_TRUE(reported("n>=a.ndims", "Promote cannot decrease number of dimensions"));
}

TEST_F(Descriptors, NonTemporaryConstructorsUseTheProcessWideBuffers) {
    const MemoryMark before = currentMarkNon;
    RealArray r = RealNonTemporary(2, 2, 3);
    IntegerArray i = IntegerNonTemporary(1, 4);
    StringArray s = StringNonTemporary(1, 2);
    EXPECT_EQ(r.dims, before.place.Sizebuffer);
    EXPECT_EQ(r.data, before.place.Realbuffer);
    EXPECT_EQ(i.data, before.place.Integerbuffer);
    EXPECT_EQ(s.data, before.place.Stringbuffer);
    // Four sizes are in use: two for r and one each for i and s.
    EXPECT_EQ(currentMarkNon.place.Sizebuffer, before.place.Sizebuffer + 4);
    EXPECT_EQ(currentMarkNon.place.Realbuffer, before.place.Realbuffer + 6);
    // A release of every temporary leaves them where they are.
    VRX_GetThreadData()->currentMark = VRX_GetThreadData()->startMark;
    // Had i come from the temporary buffer, the vector allocated next would start at its base and
    // could overlap it.
    i.data[3] = 42;
    IntegerTemporaryVector(4);
    EXPECT_EQ(i.data[3], 42);
}
