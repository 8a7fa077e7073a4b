// Real array arithmetic, reductions, products and the matrix functions:
// worked examples and the exact texts of their checks.
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "crvf.h"
#include "matrixop_test_support.h"

using mxtest::ArrayTest;
using mxtest::intVector;
using mxtest::raises;
using mxtest::realIota;
using mxtest::realMatrix;
using mxtest::realVector;
using mxtest::reported;
using mxtest::sizes;
using mxtest::values;

namespace {

using Arithmetic = ArrayTest;
using Ints = std::vector<int>;
using Reals = std::vector<double>;

}  // namespace

TEST_F(Arithmetic, ElementWiseOperations) {
    RealArray a = realVector({1, -2, 0});
    RealArray b = realVector({0.5, 4, 2});
    EXPECT_EQ(values(RealAdd(a, b)), (Reals{1.5, 2, 2}));
    EXPECT_EQ(values(RealSubtract(a, b)), (Reals{0.5, -6, -2}));
    EXPECT_EQ(values(RealScale(a, 3)), (Reals{3, -6, 0}));
    // Negating 0 has to give -0.0, which compares equal to 0, so the sign bit is tested. Computing
    // 0 - x instead would give +0.0.
    RealArray m = RealMinus(realVector({0}));
    EXPECT_TRUE(std::signbit(m.data[0]));

    RealArray third = RealScaleDiv(realVector({3}), 3);
    EXPECT_EQ(third.data[0], 3 * (1.0 / 3));

    RealArray res = realVector({0, 0, 0});
    EXPECT_EQ(RealSubtractAssign(res, a, a).data, res.data);
    EXPECT_EQ(values(res), (Reals{0, 0, 0}));
}

TEST_F(Arithmetic, ElementWiseChecks) {
    // In the add result and subtract result rows the two operands agree, so the mismatch lies in
    // the destination alone. The first row uses 2 x 3 and 3 x 2: both hold six elements, so a
    // comparison of element counts would let it pass.
    const mxtest::ErrorCase cases[] = {
        {"add", [] { RealAdd(realIota({2, 3}), realIota({3, 2})); }, "RealMatchingSizes(a,b)",
         "Add of arrays require arguments of matching size"},
        {"add result", [] { RealAddAssign(realIota({2}), realIota({3}), realIota({3})); },
         "RealMatchingSizes(res,a)", "Add of arrays require result of matching size"},
        {"subtract", [] { RealSubtract(realIota({2}), realIota({3})); }, "RealMatchingSizes(a,b)",
         "Subtract of arrays require arguments of matching size"},
        {"subtract result", [] { RealSubtractAssign(realIota({2}), realIota({3}), realIota({3})); },
         "RealMatchingSizes(res,a)", "Subtract of arrays require result of matching size"},
        {"scale", [] { RealScaleAssign(realIota({2}), realIota({3}), 2); }, "RealMatchingSizes(res,a)",
         "Array times scalar require result of matching size"},
        {"minus", [] { RealMinusAssign(realIota({2}), realIota({3})); }, "RealMatchingSizes(res,a)",
         "Negating a matrix require result of matching size"},
        {"scale div", [] { RealScaleDiv(realIota({2}), 0); }, "t!=0", "Division by zero in function RealScaleDiv"},
        {"abssumdiff", [] { RealAbssumDiff(realIota({2}), realIota({3})); }, "max_elem==RealNrElements(b)", "Diff"},
    };
    mxtest::expectEachRefused(cases);
}

TEST_F(Arithmetic, Reductions) {
    // Over no elements a sum is 0 and a product 1, while max and min give the finite limits of
    // double, not infinities.
    RealArray empty = RealTemporaryVector(0);
    EXPECT_EQ(Realsum(empty), 0);
    EXPECT_EQ(Realproduct(empty), 1);
    EXPECT_EQ(Realmax(empty), -1.7976931348623157e308);
    EXPECT_EQ(Realmin(empty), 1.7976931348623157e308);

    // Comparisons with NaN are false, so a scan that starts from the finite limit passes over it.
    // Starting from the first element would leave NaN as the maximum.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Realmax(realVector({nan, 2, 1})), 2);
    EXPECT_EQ(Realmin(realVector({3, nan, 1})), 1);
    EXPECT_EQ(Realsum(realIota({2, 3})), 21);
    EXPECT_EQ(Realproduct(realIota({4})), 24);
    EXPECT_EQ(RealAbssum(realVector({1, -3, 0.5})), 4.5);
    // The operands differ by 1 and 4, so the expected 1.5 is not the plain sum of absolute
    // differences.
    EXPECT_EQ(RealAbssumDiff(realVector({1, -3}), realVector({0, 1})), 1.5);
}

TEST_F(Arithmetic, Products) {
    RealArray a = realIota({2, 3});
    RealArray b = realIota({3, 2});
    RealArray p = RealMultiplyMM(a, b);
    EXPECT_EQ(sizes(p), (Ints{2, 2}));
    EXPECT_EQ(values(p), (Reals{22, 28, 49, 64}));
    // The vector acts as a column: 1 - 3 = -2 and 4 - 6 = -2. In the next line it acts as a row
    // and subtracts row 2 from row 1, giving -3 in each column.
    EXPECT_EQ(values(RealMultiplyMV(a, realVector({1, 0, -1}))), (Reals{-2, -2}));
    EXPECT_EQ(values(RealMultiplyVM(realVector({1, -1}), a)), (Reals{-3, -3, -3}));
    EXPECT_EQ(RealMultiplyVV(realVector({1, 2}), realVector({3, 4})), 11);
    EXPECT_EQ(RealMultiplyVV(RealTemporaryVector(0), RealTemporaryVector(0)), 0);
}

TEST_F(Arithmetic, ProductChecks) {
    // Operands of the wrong rank have to be refused before inner dimensions are compared, because
    // a vector has no dims[1] to read. A 3 x 1 matrix is not taken as a vector although it holds
    // three elements.
    const mxtest::ErrorCase cases[] = {
        {"mm inner", [] { RealMultiplyMM(realIota({2, 3}), realIota({2, 3})); }, "a.dims[1]==b.dims[0]",
         "Matrix multiply requires that inner dimensions of operands match"},
        {"mm result", [] { RealMultiplyMMAssign(realIota({2}), realIota({2, 2}), realIota({2, 2})); },
         "res.ndims==2", "Matrix multiply gives a matrix as result"},
        {"mm first rank", [] { RealMultiplyMM(realIota({3}), realIota({3, 2})); }, "a.ndims==2",
         "Matrix multiply requires that first operand is a matrix"},
        {"mm second rank", [] { RealMultiplyMM(realIota({2, 3}), realIota({3})); }, "b.ndims==2",
         "Matrix multiply requires that second operand is a matrix"},
        {"mm result rows", [] { RealMultiplyMMAssign(realIota({3, 2}), realIota({2, 2}), realIota({2, 2})); },
         "res.dims[0]==a.dims[0]", "Matrix multiply requires that first dimension of result and first argument match"},
        {"mv vector", [] { RealMultiplyMV(realIota({2, 3}), realIota({3, 1})); }, "b.ndims==1",
         "Matrix times vector requires a vector as second operand"},
        {"mv sizes", [] { RealMultiplyMV(realIota({2, 3}), realIota({2})); }, "a.dims[1]==b.dims[0]",
         "Matrix times vector: requires size(M,2)==size(v,1)"},
        {"vm sizes", [] { RealMultiplyVM(realIota({3}), realIota({2, 3})); }, "a.dims[0]==b.dims[0]",
         "Vector times matrix: requires size(v,1)=size(M,1)"},
        {"vm matrix", [] { RealMultiplyVM(realIota({3}), realIota({3})); }, "b.ndims==2",
         "Vector times matrix requires a matrix as second operand"},
        {"vv sizes", [] { RealMultiplyVV(realIota({3}), realIota({2})); }, "a.dims[0]==b.dims[0]",
         "Scalar product requires vectors of matching size"},
    };
    mxtest::expectEachRefused(cases);
}

TEST_F(Arithmetic, MatrixConstructors) {
    // The first two sizes change places and the third stays: element (3, 1, 2) of t, at offset 9,
    // is element (1, 3, 2) of a, at offset 5, with the value 6.
    RealArray t = Realtranspose(realIota({2, 3, 2}));
    EXPECT_EQ(sizes(t), (Ints{3, 2, 2}));
    RealArray a = realIota({2, 3, 2});
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j)
            for (int k = 1; k <= 2; ++k) EXPECT_EQ(RealElement(t, i, j, k), RealElement(a, j, i, k));

    // The upper triangle is mirrored: the 2 replaces the 3 below the diagonal, whose value is
    // dropped.
    EXPECT_EQ(values(Realsymmetric(realMatrix(2, 2, {1, 2, 3, 4}))), (Reals{1, 2, 2, 4}));
    EXPECT_EQ(values(Realouterproduct(realVector({1, 2}), realVector({3, 4, 5}))), (Reals{3, 4, 5, 6, 8, 10}));
    EXPECT_EQ(values(Realdiagonal(realVector({1, 2}))), (Reals{1, 0, 0, 2}));
    EXPECT_EQ(values(Realcross(realVector({1, 0, 0}), realVector({0, 1, 0}))), (Reals{0, 0, 1}));
    // The matrix S with S * y equal to cross(x, y). For y = {1, 0, 0} that is the first column,
    // {0, 3, -2}.
    EXPECT_EQ(values(Realskew(realVector({1, 2, 3}))), (Reals{0, -3, 2, 3, 0, -1, -2, 1, 0}));
    EXPECT_EQ(values(RealIdentity(2)), (Reals{1, 0, 0, 1}));

    // The symmetric rank row passes a vector, which has no dims[1], so rank is tested before
    // squareness. The outer and diagonal rows pass a 1 x 1 matrix, refused although it has a
    // single element.
    const mxtest::ErrorCase cases[] = {
        {"transpose", [] { Realtranspose(realIota({3})); }, "a.ndims>=2", "transpose requires ndims>=2"},
        {"symmetric rank", [] { Realsymmetric(realIota({3})); }, "a.ndims==2", "symmetric requires ndims==2"},
        {"symmetric square", [] { Realsymmetric(realIota({2, 3})); }, "a.dims[0]==a.dims[1]",
         "symmetric requires square matrix"},
        {"outer", [] { Realouterproduct(realIota({1, 1}), realIota({2})); }, "a.ndims==1",
         "Outerproduct require a vector as first argument"},
        {"diagonal", [] { Realdiagonal(realIota({1, 1})); }, "a.ndims==1", "diagonal requires vector input"},
        {"cross", [] { Realcross(realIota({2}), realIota({3})); }, "x.dims[0]==3",
         "cross requires 3-vector input for first argument"},
        {"cross rank", [] { Realcross(realIota({3, 1}), realIota({3})); }, "(x.ndims==1)&&(y.ndims==1)",
         "cross requires vector input"},
        {"skew", [] { Realskew(realIota({4})); }, "x.dims[0]==3", "skew requires 3-vector input"},
    };
    mxtest::expectEachRefused(cases);
}

TEST_F(Arithmetic, MatrixPower) {
    // The entries are small integers, so the products are exact in double and the order of
    // multiplications cannot change the result. That is what allows an exact comparison with the
    // repeated product below.
    RealArray a = realMatrix(3, 3, {1, 2, 0, 0, 1, 0, 1, 0, 2});
    EXPECT_EQ(values(RealPow(a, 0)), values(RealIdentity(3)));
    // The first power is the operand itself, with the same element and size storage; writing
    // through same would change a.
    RealArray same = RealPow(a, 1);
    EXPECT_EQ(same.data, a.data);
    EXPECT_EQ(same.dims, a.dims);
    RealArray a5 = RealPow(a, 5);
    RealArray direct = a;
    for (int i = 1; i < 5; ++i) direct = RealMultiplyMM(direct, a);
    EXPECT_EQ(values(a5), values(direct));

    EXPECT_TRUE(raises([&] { RealPow(a, -1); }));
    EXPECT_TRUE(reported("n>=0", "Matrices can only be raised to positive integer"));
    mxtest::logged().clear();
    EXPECT_TRUE(raises([] { RealPow(realIota({2, 3}), 2); }));
    EXPECT_TRUE(reported("a.dims[0]==a.dims[1]",
                         "Matrix raised to a positive integer requires a square matrix as first operand"));
}

TEST_F(Arithmetic, Inverse) {
    RealArray inv = RealInverse(realMatrix(2, 2, {2, 0, 0, 4}));
    EXPECT_EQ(values(inv), (Reals{0.5, 0, 0, 0.25}));

    RealArray g = realMatrix(3, 3, {4, 1, 2, 0, 3, 1, 1, 0, 5});
    RealArray gi = RealInverse(g);
    RealArray unit = RealMultiplyMM(g, gi);
    // The determinant of g is 55, so the inverse cannot be held exactly and the product is
    // compared with a tolerance. Row-major indices 0, 4 and 8, the multiples of 4, are the
    // diagonal.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(unit.data[i], i % 4 == 0 ? 1 : 0, 1e-14);

    // A 1 x 1 matrix the solver rejects inverts to 0.
    EXPECT_EQ(values(RealInverse(realMatrix(1, 1, {0}))), Reals{0});

    // The work space is released again.
    VrxThreadData* td = VRX_GetThreadData();
    // The result has to start at the position noted here, with the next free position directly
    // behind its nine elements. Work space left behind would push that position further.
    const double* place = td->currentMark.place.Realbuffer;
    RealArray r = RealInverse(g);
    EXPECT_EQ(td->currentMark.place.Realbuffer, r.data + 9);
    EXPECT_EQ(r.data, place);

    EXPECT_TRUE(raises([] { RealInverse(realIota({2, 3})); }));
    EXPECT_TRUE(reported("A.dims[0]==A.dims[1]", "Can only invert square matrices"));
    mxtest::logged().clear();
    EXPECT_TRUE(raises([] { RealInverse(realIota({4})); }));
    EXPECT_TRUE(reported("A.ndims==2", "Can only invert matrices"));
}

TEST_F(Arithmetic, RealRange) {
    // 0.3 / 0.1 is 2.9999999999999996 in double, and cutting that off would give three elements.
    // The count has to allow for the rounding, and the fourth element then lies slightly beyond
    // the stop value.
    RealArray r = RealRange(0, 0.3, 0.1);
    ASSERT_EQ(sizes(r), Ints{4});
    EXPECT_EQ(r.data[3], 0.30000000000000004);
    EXPECT_EQ(sizes(RealRange(1, 0, 1)), Ints{0});
    EXPECT_EQ(values(RealRange(5, 1, -2)), (Reals{5, 3, 1}));
    EXPECT_EQ(values(RealRange(0, 1, 0.25)), (Reals{0, 0.25, 0.5, 0.75, 1}));

    EXPECT_TRUE(raises([] { RealRange(0, 1, 0); }));
    EXPECT_TRUE(reported("stride!=0", "range requires non-zero stride"));
    // More elements than the 32-bit range holds: exhaustion, not a wrapped count.
    mxtest::logged().clear();
    EXPECT_TRUE(raises([] { RealRange(0, 1e12, 1); }));
    EXPECT_TRUE(reported("currentMark.place.Realbuffer<EndRealbuffer",
                         "Out of memory for reals\nIt could due to too large matrices, infinite recursion, "
                         "or uninitialized variables.\nYou can change the memory size by setting the "
                         "variable Advanced.RealBufferSize."));
    // A NaN count must not reach a conversion to int, which is undefined for it in C++; the range
    // is empty instead.
    EXPECT_EQ(sizes(RealRange(std::nan(""), 1, 1)), Ints{0});
}

TEST_F(Arithmetic, Linspace) {
    EXPECT_EQ(values(linspace(0, 1, 5)), (Reals{0, 0.25, 0.5, 0.75, 1}));
    // The last point is the end value itself: 1 + (0.1 - 1) would give 0.09999999999999998 and
    // fail the exact comparison.
    EXPECT_EQ(values(linspace(1, 0.1, 2)), (Reals{1, 0.1}));
    // Refused before anything is allocated.
    VrxThreadData* td = VRX_GetThreadData();
    const MemoryMark before = td->currentMark;
    // One point would make the spacing (stop - start) / (n - 1) a division by zero, so 2 is the
    // smallest count.
    for (int n : {1, 0, -3}) {
        mxtest::logged().clear();
        EXPECT_TRUE(raises([&] { linspace(0, 1, n); }));
        EXPECT_TRUE(reported("n>=2", "Linspace number of point>=2"));
        EXPECT_EQ(td->currentMark.place.Realbuffer, before.place.Realbuffer);
        EXPECT_EQ(td->currentMark.place.Sizebuffer, before.place.Sizebuffer);
    }
}

TEST_F(Arithmetic, ConversionsShareTheSizes) {
    IntegerArray i = intVector({1, -2, 2147483647});
    RealArray r = RealConvertInteger(i);
    // The result has new elements but points to the same sizes. The largest int is below 2^53 and
    // so converts exactly.
    EXPECT_EQ(r.dims, i.dims);
    EXPECT_EQ(values(r), (Reals{1, -2, 2147483647.0}));
    // Conversion rounds down, not toward zero as a C++ cast would: -1.1 becomes -2, while 1.9
    // becomes 1.
    IntegerArray back = IntegerConvertReal(realVector({1.9, -1.1, -0.0}));
    EXPECT_EQ(values(back), (Ints{1, -2, 0}));
}
