// Subscripted reads and writes with every subscript kind, concatenation and
// filling, with the exact texts of their checks.
#include <vector>

#include "matrixop_test_support.h"

using mxtest::ArrayTest;
using mxtest::intVector;
using mxtest::raises;
using mxtest::realIota;
using mxtest::realVector;
using mxtest::reported;
using mxtest::sizes;
using mxtest::values;

namespace {

using Slicing = ArrayTest;
using Ints = std::vector<int>;
using Reals = std::vector<double>;

// Subscript kind codes as generated code writes them.
constexpr int ALL = 0, RANGE = 1, RANGE3 = 2, VEC = 3, IDX = 4, END = 5;

}  // namespace

TEST_F(Slicing, GetSubSelectsRowsColumnsRangesAndVectors) {
    RealArray a = realIota({3, 4});  // 1..12 row-major

    // The argument list is a run of kind codes, each followed by its own values, and ends with
    // END. A scalar index removes its dimension, and dimensions without a subscript are taken
    // whole, so this yields a vector of 4.
    RealArray row2 = RealGetSub(a, IDX, 2, END);
    EXPECT_EQ(sizes(row2), Ints{4});
    EXPECT_EQ(values(row2), (Reals{5, 6, 7, 8}));

    RealArray col3 = RealGetSub(a, ALL, IDX, 3, END);
    EXPECT_EQ(values(col3), (Reals{3, 7, 11}));

    RealArray rows23 = RealGetSub(a, RANGE, 2, 3, ALL, END);
    EXPECT_EQ(sizes(rows23), (Ints{2, 4}));
    EXPECT_EQ(values(rows23), (Reals{5, 6, 7, 8, 9, 10, 11, 12}));

    // The three range values are start, step and stop. From 1 by 2 up to 4 selects columns 1 and
    // 3; the stop need not be hit.
    RealArray odd = RealGetSub(a, IDX, 1, RANGE3, 1, 2, 4, END);
    EXPECT_EQ(values(odd), (Reals{1, 3}));

    // A vector subscript keeps its own order: row 3, column 2 is 2 * 4 + 2 = 10 and comes before
    // row 1, column 2, which is 2.
    RealArray picked = RealGetSub(a, VEC, intVector({3, 1}), IDX, 2, END);
    EXPECT_EQ(values(picked), (Reals{10, 2}));

    RealArray backwards = RealGetSub(a, RANGE3, 3, -1, 1, IDX, 1, END);
    EXPECT_EQ(values(backwards), (Reals{9, 5, 1}));
}

TEST_F(Slicing, MixedSubscriptsOnThreeDimensionsAgreeWithElementAccess) {
    RealArray a = realIota({3, 4, 5});
    IntegerArray rows = intVector({3, 1});
    // The range runs 4, 2 and stops before passing 1. The third dimension has no subscript and is
    // taken whole, hence the sizes 2, 2, 5.
    RealArray s = RealGetSub(a, VEC, rows, RANGE3, 4, -2, 1, END);
    ASSERT_EQ(sizes(s), (Ints{2, 2, 5}));
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j)
            for (int k = 1; k <= 5; ++k)
                EXPECT_EQ(RealElement(s, i, j, k), RealElement(a, rows.data[i - 1], 4 - 2 * (j - 1), k));

    // The scalar index in the middle drops out, so the result has two dimensions and its second
    // index k stands for k + 1 in the source.
    RealArray t = RealGetSub(a, ALL, IDX, 2, RANGE, 2, 4, END);
    ASSERT_EQ(sizes(t), (Ints{3, 3}));
    for (int i = 1; i <= 3; ++i)
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(RealElement(t, i, k), RealElement(a, i, 2, k + 1));

    // Writing the selection back into a cleared array restores exactly it.
    RealArray z = RealFill(0.0, 3, 3, 4, 5);
    // The source comes first and the target second, followed by the same subscripts that made the
    // selection.
    RealPutSub(s, z, VEC, rows, RANGE3, 4, -2, 1, END);
    int changed = 0;
    // The source holds 1 to 60 and no zero, so a zero in z means the slot was not written. The
    // selection has 2 * 2 * 5 = 20 elements.
    for (int i = 0; i < 60; ++i)
        if (z.data[i] != 0) {
            ++changed;
            EXPECT_EQ(z.data[i], a.data[i]);
        }
    EXPECT_EQ(changed, 20);
}

TEST_F(Slicing, EmptyRangesSelectNothingWithoutABoundsCheck) {
    RealArray a = realIota({4});
    EXPECT_EQ(sizes(RealGetSub(a, RANGE, 3, 2, END)), Ints{0});
    EXPECT_EQ(sizes(RealGetSub(a, RANGE3, 3, 2, 2, END)), Ints{0});
    // Both ends lie outside 1 to 4, yet nothing fails, because a range that selects no element is
    // not checked against the bounds.
    EXPECT_EQ(sizes(RealGetSub(a, RANGE3, 9, 1, -9, END)), Ints{0});
}

TEST_F(Slicing, GetSubChecks) {
    struct Case {
        const char* name;
        RealArray (*call)(RealArray);
        const char* condition;
        const char* message;
    };
    // Each call breaks one rule on a vector of 3. In the first case the steps would visit only 1
    // and 3, but the stop value 4 itself is checked, so the range is still refused.
    const Case cases[] = {
        {"range stop", [](RealArray a) { return RealGetSub(a, RANGE3, 1, 2, 4, END); },
         "(stop >=1)&&(stop <=a.dims[a_dim])", "Range subscripting: end out of range"},
        {"range start", [](RealArray a) { return RealGetSub(a, RANGE, 0, 2, END); },
         "(start>=1)&&(start<=a.dims[a_dim])", "Range subscripting: start out of range"},
        {"vector index", [](RealArray a) { return RealGetSub(a, VEC, intVector({1, 0}), END); },
         "(v.data[i]>=1)&&(v.data[i]<=a.dims[a_dim])", "Array subscripting: vector index out of range"},
        {"vector rank", [](RealArray a) { return RealGetSub(a, VEC, IntegerTemporaryMatrix(1, 1), END); },
         "v.ndims==1", "Array subscripting: only vectors (and scalars) allowed as indicies"},
        {"scalar index", [](RealArray a) { return RealGetSub(a, IDX, 0, END); },
         "(i>=1)&&(i<=a.dims[a_dim])", "Array subscripting: scalar index out of range"},
        {"zero step", [](RealArray a) { return RealGetSub(a, RANGE3, 1, 0, 3, END); }, "step!=0",
         "range requires non-zero stride"},
        {"unknown kind", [](RealArray a) { return RealGetSub(a, 7, 1, END); }, "(kind>=0)&&(kind<=5)",
         "Internal error in subscripting: unknown subscript kind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The report check searches the whole log, so a text left by an earlier case could satisfy
        // it if the log were not emptied.
        mxtest::logged().clear();
        RealArray a = realIota({3});
        EXPECT_TRUE(raises([&] { c.call(a); }));
        EXPECT_TRUE(reported(c.condition, c.message));
    }

    RealArray m = realIota({2, 2});
    mxtest::logged().clear();
    // Three whole-dimension subscripts on a matrix are caught by the count of arguments.
    EXPECT_TRUE(raises([&] { RealGetSub(m, ALL, ALL, ALL, END); }));
    EXPECT_TRUE(reported("nargs<=a.ndims", "Too many subscripts for array"));
    mxtest::logged().clear();
    // Three scalar indices on the same matrix end in a different check with its own text, so the
    // two kinds of surplus are tested apart.
    EXPECT_TRUE(raises([&] { RealGetSub(m, IDX, 1, IDX, 1, IDX, 1, END); }));
    EXPECT_TRUE(reported("ndims>0", "Internal error in subscriptring of array"));
}

TEST_F(Slicing, PutSubWritesTheSelectionInPlace) {
    RealArray a = realIota({3, 4});
    RealPutSub(realVector({-1, -2, -3, -4}), a, IDX, 2, END);
    EXPECT_EQ(values(a), (Reals{1, 2, 3, 4, -1, -2, -3, -4, 9, 10, 11, 12}));

    // Rows 3 and 1 of column 4 are the flat offsets 2 * 4 + 3 = 11 and 3.
    RealPutSub(realVector({0, 0}), a, VEC, intVector({3, 1}), IDX, 4, END);
    EXPECT_EQ(a.data[11], 0);
    EXPECT_EQ(a.data[3], 0);

    // The values 1 2 / 3 4 land in rows 1 and 2 at columns 1 and 3, which are the flat offsets 0,
    // 2, 4 and 6. Columns 2 and 4 keep what the earlier writes left there.
    RealPutSub(realIota({2, 2}), a, RANGE, 1, 2, RANGE3, 1, 2, 3, END);
    EXPECT_EQ(values(a), (Reals{1, 2, 2, 0, 3, -2, 4, -4, 9, 10, 11, 0}));

    // The source is read as it was before the target changed.
    RealArray v = realVector({1, 2, 3});
    // The selection {1, 2} is a separate copy, so the result is 1 1 2. Reading from v while it
    // changes would give 1 1 1.
    RealPutSub(RealGetSub(v, RANGE, 1, 2, END), v, RANGE, 2, 3, END);
    EXPECT_EQ(values(v), (Reals{1, 1, 2}));
    RealArray w = realVector({1, 2, 3});
    // Source and target are the same array here, so the library itself has to read everything
    // before it writes. A direct element-by-element copy would store 1 in slot 3 and later read it
    // back, giving 1 2 1.
    RealPutSub(w, w, RANGE3, 3, -1, 1, END);
    EXPECT_EQ(values(w), (Reals{3, 2, 1}));
}

TEST_F(Slicing, PutSubChecks) {
    struct Case {
        const char* name;
        void (*call)(RealArray);
        const char* condition;
        const char* message;
    };
    // Sources are sized to pass the checks that come before the intended one. The range end case,
    // for example, supplies two rows for rows 3 to 4, so the sizes agree and only the bound 3 is
    // broken.
    const Case cases[] = {
        {"trailing size", [](RealArray a) { RealPutSub(realVector({1, 2, 3}), a, IDX, 2, END); },
         "a.dims[i]==out.dims[(i-a_dim)+out_dim]", "Internal error in subscripting"},
        {"whole dimension", [](RealArray a) { RealPutSub(realVector({1, 2, 3}), a, IDX, 2, ALL, END); },
         "out.dims[out_dim]==a.dims[a_dim]", "Assignment array subscripting: A[:]=B must have identical sizes"},
        {"range size", [](RealArray a) { RealPutSub(realIota({3, 4}), a, RANGE, 1, 2, END); },
         "a.dims[a_dim]==num", "Assignment array subscripting: A[a:b]=B must have identical sizes"},
        {"range end", [](RealArray a) { RealPutSub(realIota({2, 4}), a, RANGE, 3, 4, END); },
         "(stop>=1)&&(stop<=out.dims[out_dim])", "Assignment array subscripting: end of range out of bounds"},
        {"range start", [](RealArray a) { RealPutSub(realIota({2, 4}), a, RANGE, 0, 1, END); },
         "(start>=1)&&(start<=out.dims[out_dim])",
         "Assignment array subscripting: start of range out of bounds"},
        {"vector size", [](RealArray a) { RealPutSub(realIota({1, 4}), a, VEC, intVector({1, 2}), END); },
         "a.dims[a_dim]==v.dims[0]", "Assignment array subscripting: A[vect]=B must have identical sizes"},
        {"vector index", [](RealArray a) { RealPutSub(realIota({1, 4}), a, VEC, intVector({4}), END); },
         "(v.data[i]>=1)&&(v.data[i]<=out.dims[out_dim])",
         "Assignment array subscripting: vector index out of bounds"},
        {"scalar index", [](RealArray a) { RealPutSub(realIota({4}), a, IDX, 4, END); },
         "(i>=1)&&(i<=out.dims[out_dim])", "Assignment array subscripting: scalar index out of bounds"},
        {"too many scalars", [](RealArray a) { RealPutSub(realIota({1}), a, IDX, 1, IDX, 1, IDX, 1, END); },
         "out_dim<out.ndims", "Internal error in scalar subscripting"},
        {"ranks", [](RealArray a) { RealPutSub(realIota({4}), a, END); },
         "a.ndims-a_dim==out.ndims-out_dim", "Assignment array subscripting: unequal number of dimensions"},
        {"zero step", [](RealArray a) { RealPutSub(realIota({4}), a, RANGE3, 1, 0, 2, ALL, END); }, "step!=0",
         "range requires non-zero stride"},
        {"unknown kind", [](RealArray a) { RealPutSub(realIota({4}), a, -1, END); }, "(kind>=0)&&(kind<=5)",
         "Internal error in subscripting: unknown subscript kind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mxtest::logged().clear();
        // The target is rebuilt for each case, so a write made by one call cannot affect the
        // comparison of the next.
        RealArray a = realIota({3, 4});
        EXPECT_TRUE(raises([&] { c.call(a); }));
        EXPECT_TRUE(reported(c.condition, c.message));
        // A refused assignment must leave the target untouched, which means that the checks have
        // to finish before the first element is stored.
        EXPECT_EQ(values(a), values(realIota({3, 4}))) << "target changed before the failure";
    }
}

TEST_F(Slicing, HandleVaListDecodesAtMostNinetyFiveItemsAndTheEnd) {
    // The decoder reads its items from a variable argument list.
    struct Decode {
        static void run(SubscriptSpec* records, ...) {
            va_list ap;
            va_start(ap, records);
            // The decoder takes the started list and fills one record per item, whatever number of
            // values the item carries.
            HandleVaList(ap, records, num_VA_handler);
            va_end(ap);
        }
    };
#define ITEMS10 ALL, ALL, ALL, ALL, ALL, ALL, ALL, ALL, ALL, ALL
#define ITEMS90 ITEMS10, ITEMS10, ITEMS10, ITEMS10, ITEMS10, ITEMS10, ITEMS10, ITEMS10, ITEMS10
    SubscriptSpec records[num_VA_handler];
    // 90 + 4 whole-dimension items fill records 0 to 93. The stepped range takes record 94
    // although it has three values, and the end marker takes record 95.
    EXPECT_FALSE(raises([&] { Decode::run(records, ITEMS90, ALL, ALL, ALL, ALL, RANGE3, 1, 2, 9, END); }));
    EXPECT_EQ(records[94].kind, RANGE3);
    EXPECT_EQ(records[94].step, 2);
    EXPECT_EQ(records[95].kind, END);
    // Here 96 items come before the end marker, one more than the decoder accepts.
    EXPECT_TRUE(raises([&] { Decode::run(records, ITEMS90, ALL, ALL, ALL, ALL, ALL, ALL, END); }));
    EXPECT_TRUE(reported("i+4<num_VA_handler", "Out of memory for va_list"));
#undef ITEMS90
#undef ITEMS10
}

TEST_F(Slicing, CatJoinsAlongOneDimension) {
    RealArray x = realIota({2, 3});
    RealArray y = RealScalarArray(3, 7.0, 8.0, 9.0);
    // Concatenation needs equal numbers of dimensions, so the vector is made a 3 by 1 matrix and
    // then transposed into a single row.
    RealArray y2 = Realmatrix(Realtranspose(Realmatrix(y)));  // 1 x 3
    // The first argument is the dimension to join along and the second is the number of arrays.
    // Along dimension 1 the rows add up, 2 + 1 = 3.
    RealArray c1 = RealCat(1, 2, x, y2);
    EXPECT_EQ(sizes(c1), (Ints{3, 3}));
    EXPECT_EQ(values(c1), (Reals{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    RealArray z = realIota({2, 1});
    // Joining along dimension 2 interleaves the data: each result row is a row of x followed by
    // the matching row of z, so the 1 and 2 of z end up at flat offsets 3 and 7.
    RealArray c2 = RealCat(2, 2, x, z);
    EXPECT_EQ(sizes(c2), (Ints{2, 4}));
    EXPECT_EQ(values(c2), (Reals{1, 2, 3, 1, 4, 5, 6, 2}));

    // Only the joined dimension may differ; here the column counts are 3 and 2.
    EXPECT_TRUE(raises([&] { RealCat(1, 2, x, realIota({2, 2})); }));
    EXPECT_TRUE(reported("first.dims[j]==a.dims[j]", "Sizes must match for cat"));
    mxtest::logged().clear();
    // Six elements match the element count of x, but the number of dimensions is 1 instead of 2,
    // and that is what gets compared.
    EXPECT_TRUE(raises([&] { RealCat(1, 2, x, realIota({6})); }));
    EXPECT_TRUE(reported("a.ndims==first.ndims", "Number of dimensions must match for cat"));
}

TEST_F(Slicing, CatRefusesADimensionOutsideTheArrays) {
    RealArray x = realIota({2, 3});
    // For matrices the valid dimensions are 1 and 2, so 0 and 3 are the nearest values outside on
    // either side.
    for (int k : {0, 3, -1}) {
        mxtest::logged().clear();
        EXPECT_TRUE(raises([&] { RealCat(k, 2, x, x); }));
        EXPECT_TRUE(reported("(k>=1)&&(k<=first.ndims)", "Dimension of cat must be between 1 and ndims of array"));
    }
    mxtest::logged().clear();
    // No array follows the count, so the count must be refused before the first array is fetched
    // from the argument list.
    EXPECT_TRUE(raises([] { RealCat(1, 0); }));
    EXPECT_TRUE(reported("n>=1", "cat requires at least one array"));
}

TEST_F(Slicing, FillBuildsFilledArrays) {
    // The arguments are the value, the number of dimensions and then the sizes, so this is a 2 by
    // 3 array.
    RealArray f = RealFill(0.5, 2, 2, 3);
    EXPECT_EQ(sizes(f), (Ints{2, 3}));
    EXPECT_EQ(values(f), Reals(6, 0.5));

    // The new dimensions go in front of the source's own: one added dimension of 3 turns a vector
    // of 2 into a 3 by 2 array with the vector repeated in each row.
    RealArray r = RealFillArray(realVector({1, 2}), 1, 3);
    EXPECT_EQ(sizes(r), (Ints{3, 2}));
    EXPECT_EQ(values(r), (Reals{1, 2, 1, 2, 1, 2}));

    RealArray a = realIota({2});
    // Assigning a fill writes into the given array and returns that same storage rather than a new
    // block.
    EXPECT_EQ(RealFillAssign(a, -3).data, a.data);
    EXPECT_EQ(values(a), (Reals{-3, -3}));

    // A negative or overflowing count is exhaustion, not sizes written outside the block.
    for (int n : {-1, 2147483647}) {
        mxtest::logged().clear();
        // The source's one dimension is added to n. For -1 the sum is 0, which looks like a
        // harmless request, and for the largest int it overflows, so checking the sum alone would
        // not be enough.
        EXPECT_TRUE(raises([&] { RealFillArray(realVector({1, 2}), n, 3); }));
        EXPECT_TRUE(reported("currentMark.place.Sizebuffer<EndSizebuffer",
                             "Out of memory for array dimensions\nIt could due to too many matrices, infinite "
                             "recursion, or uninitialized variables.\nYou can increase the size of "
                             "'Sizebuffer' in corvane/source/matrixop."));
    }
}
