// The String family: every member moves text pointers only, with the Real
// members' checks and the String condition texts.
#include <string>
#include <vector>

#include "matrixop_test_support.h"

using mxtest::ArrayTest;
using mxtest::raises;
using mxtest::reported;
using mxtest::sizes;
using mxtest::values;

namespace {

using Strings = ArrayTest;
using Ints = std::vector<int>;
using Texts = std::vector<String>;

// The arrays hold pointers, so comparing their values compares addresses. A library call that
// duplicated a text would fail these tests even with equal characters.
const char* const p = "p";
const char* const q = "q";
const char* const r = "r";
const char* const s = "s";

}  // namespace

TEST_F(Strings, MembersShareTheTextsOfTheirSources) {
    StringArray a = StringScalarArray(3, p, q, r);
    EXPECT_EQ(values(a), (Texts{p, q, r}));

    StringArray b = StringTemporaryVector(3);
    StringAssign(b, a);
    EXPECT_EQ(values(b), values(a));

    StringArray f = StringFill(s, 2, 2, 3);
    EXPECT_EQ(sizes(f), (Ints{2, 3}));
    EXPECT_EQ(values(f), Texts(6, s));

    // The numbers are raw subscript codes: 1 is a range with start 1 and stop 2, and 5 ends the
    // list. The result has its own pointer block, though the texts are shared.
    StringArray head = StringGetSub(a, 1, 1, 2, 5);
    EXPECT_EQ(sizes(head), Ints{2});
    EXPECT_EQ(values(head), (Texts{p, q}));
    EXPECT_NE(head.data, a.data);

    StringArray m = StringArrayArray(2, StringScalarArray(2, p, q), StringScalarArray(2, r, s));
    // The upper triangle is mirrored down, so q replaces r below the diagonal.
    EXPECT_EQ(values(Stringsymmetric(m)), (Texts{p, q, q, s}));
    EXPECT_EQ(values(Stringtranspose(m)), (Texts{p, r, q, s}));
    EXPECT_EQ(values(StringCat(1, 2, m, StringFill(s, 2, 1, 2))), (Texts{p, q, r, s, s, s}));
    EXPECT_EQ(values(StringFillArray(StringScalarArray(1, q), 1, 2)), (Texts{q, q}));

    // Code 4 is a scalar index, used twice here, so no dimension remains and the source must be an
    // array without dimensions. That is what promoting with 0 provides.
    StringPutSub(StringPromoteScalar(s, 0), m, 4, 1, 4, 1, 5);
    EXPECT_EQ(StringElement(m, 1, 1), s);
    // The value comes first, then the array and its indices. Together with the write above, m
    // changes from p q r s to s q r r.
    SetStringElement(r, m, 2, 2);
    EXPECT_EQ(values(m), (Texts{s, q, r, r}));
    // Promoting to two dimensions makes a 1 by 1 array, from which the single element is read
    // back.
    EXPECT_EQ(Stringscalar(StringPromoteScalar(q, 2)), q);
    EXPECT_EQ(values(StringCopy(m)), values(m));
    EXPECT_EQ(StringSize(m, 1), 2);
    EXPECT_EQ(values(StringSizes(m)), (Ints{2, 2}));
}

TEST_F(Strings, ChecksUseTheStringConditionTexts) {
    // Each shape fails for one reason. The assignment pairs 2 by 3 with 3 by 2, equal in count but
    // not in sizes, and the matrix case has 2 * 3 * 2 = 12 elements where a 2 by 3 result holds 6.
    const mxtest::ErrorCase cases[] = {
        {"assign", [] { StringAssign(StringTemporaryMatrix(2, 3), StringTemporaryMatrix(3, 2)); },
         "StringMatchingSizes(a,b)", "Array dimensions did not match"},
        {"array of arrays", [] { StringArrayArray(2, StringTemporaryVector(1), StringTemporaryVector(2)); },
         "StringMatchingSizes(first,next)", "Arrays in array must be of equal sizes"},
        {"scalar", [] { Stringscalar(StringTemporaryVector(0)); }, "StringNrElements(a)==1",
         "scalar requires exactly one element"},
        {"matrix", [] { Stringmatrix(StringTemporary(3, 2, 3, 2)); }, "StringNrElements(a)==StringNrElements(res)",
         "matrix requires size(x,i)=1 for i>2"},
        {"symmetric", [] { Stringsymmetric(StringTemporaryMatrix(2, 3)); }, "a.dims[0]==a.dims[1]",
         "symmetric requires square matrix"},
        {"vector", [] { Stringvector(StringTemporaryMatrix(2, 3)); }, "!found_non_one",
         "vector requires exactly one vector non-unit dimension"},
    };
    mxtest::expectEachRefused(cases);
}

TEST_F(Strings, WritePrintsEachTextAsItsOwnMessage) {
    StringWrite(StringScalarArray(2, "first", "second"));
    // The whole log is compared, so any extra message fails the test. The number of dimensions and
    // each size come ahead of the texts.
    EXPECT_EQ(mxtest::logged(), (std::vector<std::string>{"Dims:  1", "  2", "first", "second"}));
}

TEST_F(Strings, PointerBufferExhaustion) {
    // Only the movement of the mark matters here, so the result is dropped. One slot is left
    // before the end, and since the mark may not reach the end pointer, even a single further
    // element is refused.
    StringTemporaryVector(VRX_STRING_BUFFER_SIZE - 1);
    EXPECT_TRUE(raises([] { StringFill(p, 1, 1); }));
    EXPECT_TRUE(reported("currentMark.place.Stringbuffer<EndStringbuffer",
                         "Out of memory for strings\nIt could due to too large matrices, infinite recursion, or "
                         "uninitialized variables.\nYou can increase the size of 'Stringbuffer' in "
                         "corvane/source/matrixop."));
}
