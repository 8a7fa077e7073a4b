// Storage-order conversion, leading sub-arrays, vector when-conditions and the
// column-wise filling of pointer matrices.
#include <vector>

#include "matrixop_test_support.h"

using mxtest::ArrayTest;
using mxtest::intVector;
using mxtest::raises;
using mxtest::realIota;
using mxtest::realMatrix;
using mxtest::reported;
using mxtest::sizes;
using mxtest::values;

namespace {

using Order = ArrayTest;
using Ints = std::vector<int>;
using Reals = std::vector<double>;

}  // namespace

TEST_F(Order, SwitchMajorReversesTheAxes) {
    RealArray m = realMatrix(2, 3, {1, 2, 3, 4, 5, 6});
    // Row-major data 1 2 3 / 4 5 6 becomes the rows 1 4 / 2 5 / 3 6, so the flat result is the
    // source read column by column.
    RealArray t = RealSwitchMajor(m);
    EXPECT_EQ(sizes(t), (Ints{3, 2}));
    EXPECT_EQ(values(t), (Reals{1, 4, 2, 5, 3, 6}));

    RealArray a = realIota({2, 3, 4});
    RealArray r = RealSwitchMajor(a);
    EXPECT_EQ(sizes(r), (Ints{4, 3, 2}));
    // With three axes the whole index order is reversed, not just the last two: element (i,j,k) of
    // the result is element (k,j,i) of the source.
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 3; ++j)
            for (int k = 1; k <= 2; ++k) EXPECT_EQ(RealElement(r, i, j, k), RealElement(a, k, j, i));

    // A vector has no axes to swap, so the result shares both data and dims with its argument.
    // Writing through one changes the other.
    RealArray v = realIota({5});
    RealArray same = RealSwitchMajor(v);
    EXPECT_EQ(same.data, v.data);
    EXPECT_EQ(same.dims, v.dims);

    // Column-major data read into a destination of the same sizes.
    RealArray d = RealTemporaryMatrix(2, 3);
    // The destination keeps its 2 by 3 shape. The source's flat values 1 4 2 5 3 6 are taken as
    // columns (1,4), (2,5), (3,6), which gives 1 to 6 in row-major order.
    RealSwitchMajorAssign(d, realMatrix(2, 3, {1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(values(d), (Reals{1, 2, 3, 4, 5, 6}));

    IntegerArray im = IntegerSwitchMajor(mxtest::intMatrix(2, 2, {1, 2, 3, 4}));
    EXPECT_EQ(values(im), (Ints{1, 3, 2, 4}));
    StringArray sm = StringSwitchMajor(StringArrayArray(2, StringScalarArray(2, "a", "b"), StringScalarArray(2, "c", "d")));
    EXPECT_STREQ(sm.data[1], "c");
}

TEST_F(Order, LeadingGivesAViewOfASubArray) {
    RealArray m = realIota({3, 4});
    // The arguments are the number of leading dimensions to fix and the zero-based position among
    // the resulting sub-arrays. Position 1 with rows of 4 elements starts at offset 1 * 4 = 4.
    RealArray row2 = RealLeading(1, 1, m);
    EXPECT_EQ(sizes(row2), Ints{4});
    EXPECT_EQ(row2.data, m.data + 4);

    RealArray whole = RealLeading(0, 0, m);
    EXPECT_EQ(sizes(whole), (Ints{3, 4}));
    EXPECT_EQ(whole.data, m.data);

    // With both dimensions fixed the position counts single elements, so 5 is row 2, column 2, and
    // the view has no dimensions left.
    RealArray element = RealLeading(2, 5, m);
    EXPECT_EQ(element.ndims, 0);
    EXPECT_EQ(element.data, m.data + 5);

    IntegerArray iv = IntegerLeading(1, 2, mxtest::intMatrix(3, 2, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(values(iv), (Ints{5, 6}));
}

TEST_F(Order, VectorWhenFiresArmedElementsOnce) {
    // Element 1 is false and gets re-armed, element 2 is true with eval set, so it fires and is
    // disarmed, and element 3 is true but has eval 0, so it keeps its armed value.
    IntegerArray cond = intVector({0, 1, 1});
    IntegerArray eval = intVector({1, 1, 0});
    IntegerArray armed = intVector({0, 1, 1});
    int fired = 0;
    EXPECT_EQ(VectorWhenHandle(cond, eval, armed, 1, &fired), 1);
    EXPECT_EQ(values(armed), (Ints{1, 0, 1}));
    EXPECT_EQ(fired, 1);

    // Disabled: nothing fires, false elements are still re-armed.
    IntegerArray armed2 = intVector({0, 0, 1});
    fired = 0;
    EXPECT_EQ(VectorWhenHandle(intVector({0, 1, 1}), intVector({1, 1, 1}), armed2, 0, &fired), 0);
    EXPECT_EQ(values(armed2), (Ints{1, 0, 1}));
    EXPECT_EQ(fired, 0);

    // With eval and armed the same array, an element fires once per rise.
    IntegerArray c = intVector({1});
    IntegerArray arm = intVector({1});
    EXPECT_EQ(VectorWhenHandle(c, arm, arm, 1, &fired), 1);
    EXPECT_EQ(VectorWhenHandle(c, arm, arm, 1, &fired), 0);
    c.data[0] = 0;
    EXPECT_EQ(VectorWhenHandle(c, arm, arm, 1, &fired), 0);
    c.data[0] = 1;
    EXPECT_EQ(VectorWhenHandle(c, arm, arm, 1, &fired), 1);

    // The condition has two elements and eval only one, so the size check must stop the call.
    EXPECT_TRUE(raises([&] { VectorWhenHandle(intVector({1, 1}), intVector({1}), armed, 1, &fired); }));
    EXPECT_TRUE(reported("IntegerMatchingSizes(cond,eval)", "Internal error in array when."));
}

TEST_F(Order, AppendVectorFillsColumnsUpToTheLeadingDimension) {
    int x = 1, y = 2, z = 3;
    void* matrix[3 * 2] = {};
    void* column1[] = {&x, &y, &z};
    void* column2[] = {&z};
    int k = 0;
    // The arguments after the matrix are the leading dimension 2 and the row count 3. Column k
    // goes to slots k-1, k+1 and k+3, so the first column fills 0, 2 and 4 and the second starts
    // at slot 1. The short second column leaves slots 3 and 5 null.
    appendVector(matrix, 2, 3, &k, column1, 3);
    appendVector(matrix, 2, 3, &k, column2, 1);
    EXPECT_EQ(k, 2);
    const std::vector<void*> expected = {&x, &z, &y, nullptr, &z, nullptr};
    EXPECT_EQ(std::vector<void*>(matrix, matrix + 6), expected);

    // A third column would overwrite the next row.
    EXPECT_TRUE(raises([&] { appendVector(matrix, 2, 3, &k, column1, 3); }));
    EXPECT_TRUE(reported("(k>=1)&&(k<=ld)", "appendVector: more columns than the leading dimension"));
    // The check sees column number 3, yet the caller's counter must stay at 2, the number of
    // columns really stored.
    EXPECT_EQ(k, 2);
    EXPECT_EQ(std::vector<void*>(matrix, matrix + 6), expected);
}
