// The Integer family: 32-bit wrapping arithmetic, its own reductions, identity,
// power and range, its condition texts and its printing.
#include <climits>
#include <string>
#include <vector>

#include "matrixop_test_support.h"

using mxtest::ArrayTest;
using mxtest::intMatrix;
using mxtest::intVector;
using mxtest::raises;
using mxtest::reported;
using mxtest::sizes;
using mxtest::values;

namespace {

using Integers = ArrayTest;
using Ints = std::vector<int>;

}  // namespace

TEST_F(Integers, ArithmeticWrapsModuloTwoToThe32) {
    // INT_MAX + 1 becomes INT_MIN. Overflow of a signed int is undefined in C++, so the library
    // must not leave these results to a plain signed addition.
    EXPECT_EQ(values(IntegerAdd(intVector({INT_MAX, -1}), intVector({1, INT_MIN}))), (Ints{INT_MIN, INT_MAX}));
    EXPECT_EQ(values(IntegerSubtract(intVector({INT_MIN}), intVector({1}))), Ints{INT_MAX});
    // INT_MIN has no positive counterpart in 32 bits; its negation wraps back to itself.
    EXPECT_EQ(values(IntegerMinus(intVector({INT_MIN, 5}))), (Ints{INT_MIN, -5}));
    // 65536 * 65536 is 2^32, which leaves 0.
    EXPECT_EQ(values(IntegerScale(intVector({65536, 3}), 65536)), (Ints{0, 196608}));
    EXPECT_EQ(Integersum(intVector({INT_MAX, INT_MAX})), -2);
    EXPECT_EQ(Integerproduct(intVector({65536, 65537})), 65536);
    // The absolute value of INT_MIN wraps to INT_MIN, and 1 is then added.
    EXPECT_EQ(IntegerAbssum(intVector({INT_MIN, 1})), INT_MIN + 1);
    // 2 * INT_MAX + 2 is exactly 2^32.
    EXPECT_EQ(IntegerMultiplyVV(intVector({INT_MAX, 2}), intVector({2, 1})), 0);
    EXPECT_EQ(values(Integerouterproduct(intVector({65536}), intVector({65536, 2}))), (Ints{0, 131072}));
    EXPECT_EQ(values(Integercross(intVector({INT_MAX, 0, 0}), intVector({0, 2, 0}))), (Ints{0, 0, -2}));
    IntegerArray big = intMatrix(1, 1, {65536});
    EXPECT_EQ(values(IntegerPow(big, 2)), Ints{0});
    // The wrap happens in the sum here: both products fit, INT_MAX + 1 does not.
    EXPECT_EQ(values(IntegerMultiplyMM(intMatrix(1, 2, {INT_MAX, 1}), intMatrix(2, 1, {1, 1}))), Ints{INT_MIN});
}

TEST_F(Integers, ReductionsOfEmptyArrays) {
    IntegerArray e = IntegerTemporaryVector(0);
    EXPECT_EQ(Integersum(e), 0);
    EXPECT_EQ(Integerproduct(e), 1);
    // No element can be below INT_MIN or above INT_MAX, so these starting values never hide one.
    EXPECT_EQ(Integermax(e), INT_MIN);
    EXPECT_EQ(Integermin(e), INT_MAX);
    EXPECT_EQ(IntegerAbssum(e), 0);
    EXPECT_EQ(IntegerMultiplyVV(e, IntegerTemporaryVector(0)), 0);
    EXPECT_EQ(Integermax(intVector({-3, 7, 2})), 7);
    EXPECT_EQ(Integermin(intVector({-3, 7, 2})), -3);
}

TEST_F(Integers, Range) {
    // One range call and its elements; an empty list stands for a range without elements.
    struct Case {
        int start, stop, step;
        Ints expected;
    };
    // A range ends at the last value that does not pass the stop: from 1 to 9 by 3, (9 - 1) / 3 is
    // 2 in integers, giving 3 elements. In the last case another step from INT_MAX would overflow,
    // so the end cannot be found by stepping past it.
    const Case cases[] = {
        {1, 10, 3, {1, 4, 7, 10}}, {1, 9, 3, {1, 4, 7}}, {5, 1, -2, {5, 3, 1}}, {3, 3, 7, {3}}, {5, 1, 1, {}},
        {-3, 3, 4, {-3, 1}},       {INT_MAX - 1, INT_MAX, 1, {INT_MAX - 1, INT_MAX}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        IntegerArray r = IntegerRange(c.start, c.stop, c.step);
        // Braces build a vector with the count as its one element; parentheses would build that
        // many zeros.
        EXPECT_EQ(sizes(r), Ints{static_cast<int>(c.expected.size())});
        EXPECT_EQ(values(r), c.expected);
    }
    EXPECT_TRUE(raises([] { IntegerRange(1, 5, 0); }));
    EXPECT_TRUE(reported("stride!=0", "range requires non-zero stride"));
    // A count beyond the 32-bit range is exhaustion, not a wrapped count.
    mxtest::logged().clear();
    // INT_MIN to INT_MAX has 2^32 elements. Kept in 32 bits that count would be 0 and the call
    // would return an empty range.
    EXPECT_TRUE(raises([] { IntegerRange(INT_MIN, INT_MAX, 1); }));
    EXPECT_TRUE(reported("currentMark.place.Integerbuffer<EndIntegerbuffer",
                         "Out of memory for integers\nIt could due to too large matrices, infinite recursion, or "
                         "uninitialized variables.\nYou can increase the size of 'Integerbuffer' in "
                         "corvane/source/matrixop."));
}

TEST_F(Integers, IdentityAndPower) {
    // Both sizes are kept, so the result is a 0 x 0 matrix and not an empty vector.
    IntegerArray i0 = IntegerIdentity(0);
    EXPECT_EQ(sizes(i0), (Ints{0, 0}));
    EXPECT_EQ(values(identity(2)), (Ints{1, 0, 0, 1}));
    IntegerArray a = intMatrix(2, 2, {1, 1, 1, 0});
    EXPECT_EQ(values(IntegerPow(a, 0)), (Ints{1, 0, 0, 1}));
    EXPECT_EQ(IntegerPow(a, 1).data, a.data);
    // Powers of this matrix hold Fibonacci numbers: F(11) = 89, F(10) = 55 and F(9) = 34.
    EXPECT_EQ(values(IntegerPow(a, 10)), (Ints{89, 55, 55, 34}));
}

TEST_F(Integers, ConditionTextsNameTheIntegerSizeFunctions) {
    // The Integer functions have to report their own size functions in these texts, not those of
    // the Real family. Index and rank conditions carry no family name and read the same in both.
    const mxtest::ErrorCase cases[] = {
        {"assign", [] { IntegerAssign(intVector({1, 2}), intVector({1})); }, "IntegerMatchingSizes(a,b)",
         "Array dimensions did not match"},
        {"add", [] { IntegerAdd(intVector({1, 2}), intVector({1})); }, "IntegerMatchingSizes(a,b)",
         "Add of arrays require arguments of matching size"},
        {"scale", [] { IntegerScaleAssign(intVector({1}), intVector({1, 2}), 2); }, "IntegerMatchingSizes(res,a)",
         "Array times scalar require result of matching size"},
        {"array of arrays", [] { IntegerArrayArray(2, intVector({1}), intVector({1, 2})); },
         "IntegerMatchingSizes(first,next)", "Arrays in array must be of equal sizes"},
        {"scalar", [] { Integerscalar(intVector({1, 2})); }, "IntegerNrElements(a)==1",
         "scalar requires exactly one element"},
        {"matrix", [] { Integermatrix(IntegerTemporary(3, 1, 2, 2)); }, "IntegerNrElements(a)==IntegerNrElements(res)",
         "matrix requires size(x,i)=1 for i>2"},
        {"element", [] { IntegerElement(intVector({1, 2}), 3); }, "(j>=1)&&(j<=dim)", "Index out of bounds"},
        {"power", [] { IntegerPow(intVector({1}), 2); }, "a.ndims==2",
         "Matrix raised to a positive integer requires a matrix as first operand"},
        {"sub", [] { IntegerGetSub(intVector({1, 2}), 4, 3, 5); }, "(i>=1)&&(i<=a.dims[a_dim])",
         "Array subscripting: scalar index out of range"},
    };
    mxtest::expectEachRefused(cases);
}

TEST_F(Integers, FamilyMembersMirrorTheRealOnes) {
    IntegerArray m = intMatrix(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(values(Integertranspose(m)), (Ints{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(values(IntegerGetSub(m, 0, 1, 3, 3, 5)), (Ints{3, 6}));
    // Overwrites elements 2 and 3 of the first row. The products below work on this changed m and
    // depend on this line: the first row is now 1 9 8, so the matrix times {1, 0, 1} starts with 1
    // + 8 = 9.
    IntegerPutSub(intVector({9, 8}), m, 4, 1, 1, 2, 3, 5);
    EXPECT_EQ(values(m), (Ints{1, 9, 8, 4, 5, 6}));
    IntegerArray c = IntegerCat(1, 2, intMatrix(1, 2, {1, 2}), intMatrix(1, 2, {3, 4}));
    EXPECT_EQ(values(c), (Ints{1, 2, 3, 4}));
    EXPECT_EQ(values(IntegerFill(7, 1, 3)), (Ints{7, 7, 7}));
    EXPECT_EQ(values(IntegerFillArray(intVector({1, 2}), 1, 2)), (Ints{1, 2, 1, 2}));
    EXPECT_EQ(values(IntegerScalarArray(3, 4, 5, 6)), (Ints{4, 5, 6}));
    EXPECT_EQ(values(Integersymmetric(intMatrix(2, 2, {1, 2, 3, 4}))), (Ints{1, 2, 2, 4}));
    EXPECT_EQ(values(Integerskew(intVector({1, 2, 3}))), (Ints{0, -3, 2, 3, 0, -1, -2, 1, 0}));
    EXPECT_EQ(values(Integerdiagonal(intVector({4, 5}))), (Ints{4, 0, 0, 5}));
    EXPECT_EQ(values(IntegerMultiplyMV(m, intVector({1, 0, 1}))), (Ints{9, 10}));
    EXPECT_EQ(values(IntegerMultiplyVM(intVector({1, 1}), m)), (Ints{5, 14, 14}));
    EXPECT_EQ(IntegerSize(m, 2), 3);
    EXPECT_EQ(values(IntegerSizes(m)), (Ints{2, 3}));
    SetIntegerElement(-4, m, 2, 2);
    EXPECT_EQ(IntegerElement(m, 2, 2), -4);
    EXPECT_EQ(values(IntegerPromoteScalar(3, 2)), Ints{3});
    EXPECT_EQ(sizes(IntegerPromote(intVector({1, 2}), 2)), (Ints{2, 1}));
    EXPECT_EQ(sizes(Integervector(intMatrix(1, 2, {1, 2}))), Ints{2});
}

TEST_F(Integers, WritePrintsElementsThroughTheRealFormat) {
    // Six significant digits are printed, so 1234567 is rounded and shown in exponent form, as a
    // real value would be.
    IntegerWrite(intVector({1234567, -3}));
    EXPECT_EQ(mxtest::logged(),
              (std::vector<std::string>{"Dims:  1", "  2", "  [0, 1] = 1.23457E+06", "  [1, 1] = -3"}));
}
