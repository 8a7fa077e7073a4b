// The table library's lookups: 1-D and 2-D tables for each smoothness and
// extrapolation code on small matrices, grid points, the abscissa range, the
// copy made at creation and the interval cache under jumping inputs.
#include <cmath>
#include <vector>

#include "ModelicaStandardTables.h"
#include "runtime_test_support.h"

namespace {

using vrxtest::raises;

class Tables : public vrxtest::InstanceFixture {};

// x | a b:  a is piecewise linear, b has a kink at x = 1.
const double kTable1D[] = {
    0, 0, 10,  //
    1, 2, 20,  //
    3, 6, 0,   //
};
// Matrix columns counted from 1; the icol of a lookup counts within this list, so icol 1 reads
// column 2 and icol 2 reads column 3.
const int kColumns[] = {2, 3};

// The column count is fixed at 3, so a table passed here needs an abscissa and two value columns;
// just the number of rows may vary.
void* make1D(int smoothness, int extrapolation, const double* table = kTable1D, size_t rows = 3)
{
    return ModelicaStandardTables_CombiTable1D_init2("NoName", "NoName", table, rows, 3, kColumns, 2,
                                                     smoothness, extrapolation, 0);
}

// A new object for each case, so no interval remembered from one lookup can help or spoil the
// next.
TEST_F(Tables, OneDimensionalValuesForEachCode)
{
    struct Case {
        int smoothness, extrapolation, icol;
        double u, expected;
    };
    // Worked numbers: column b falls from 20 to 0 between 1 and 3, slope -10, so two-point
    // extrapolation gives -10 at u = 4. Periodic lookup has the period 3 - 0, so 3.5 is read at
    // 0.5 and -1 at 2. Constant segments hold 20 up to just before 3 and give 0 at 3 itself;
    // outside the range with extrapolation 2 they still follow the line through the two end
    // points.
    const Case cases[] = {
        // linear segments: grid points, between them, each extrapolation
        {1, 1, 1, 0.0, 0.0},   {1, 1, 1, 1.0, 2.0},  {1, 1, 1, 3.0, 6.0},   {1, 1, 2, 3.0, 0.0},
        {1, 1, 1, 0.25, 0.5},  {1, 1, 2, 2.0, 10.0}, {1, 1, 2, -5.0, 10.0}, {1, 1, 2, 7.0, 0.0},
        {1, 2, 2, -1.0, 0.0},  {1, 2, 2, 4.0, -10.0}, {1, 2, 1, 5.0, 10.0},
        {1, 3, 1, 3.5, 1.0},   {1, 3, 2, -1.0, 10.0}, {1, 3, 1, 7.0, 2.0},
        {1, 4, 1, 2.0, 4.0},
        // constant segments: the left point's value, the last point exactly
        {3, 1, 1, 0.5, 0.0},   {3, 1, 1, 1.0, 2.0},   {3, 1, 2, 2.9, 20.0},  {3, 1, 2, 3.0, 0.0},
        {3, 1, 2, 9.0, 0.0},   {3, 2, 2, 4.0, -10.0}, {3, 2, 1, -1.0, -2.0},
        // continuous derivative: grid points exact, a straight column stays straight
        {2, 1, 1, 1.0, 2.0},   {2, 1, 2, 1.0, 20.0},  {2, 1, 1, 2.0, 4.0},   {2, 2, 1, 4.0, 8.0},
        {2, 1, 1, 4.0, 6.0},
    };
    for (const Case& c : cases) {
        void* t = nullptr;
        double value = NAN;
        // Creation and lookup both run inside raises, so an unexpected runtime error is shown as a
        // failed case with a result other than 0.
        ASSERT_EQ(raises([&] {
                      t = make1D(c.smoothness, c.extrapolation);
                      value = ModelicaStandardTables_CombiTable1D_getValue(t, c.icol, c.u);
                  }),
                  0);
        EXPECT_NEAR(value, c.expected, 1e-12)
            << "smoothness " << c.smoothness << " extrapolation " << c.extrapolation << " column "
            << c.icol << " u " << c.u;
        ModelicaStandardTables_CombiTable1D_close(t);
    }
}

// Compares with EXPECT_EQ on purpose: at a grid point the stored value must come back bit for bit,
// not an interpolated sum with a rounding error. Extrapolation 4 also shows that the first and
// last abscissa still count as inside the range.
TEST_F(Tables, GridPointsAreExactForEverySmoothness)
{
    // Decimals such as 0.1 and 0.7 have no exact binary form, so an interpolation formula
    // evaluated at a grid point could easily miss the last bit.
    const double table[] = {0.1, 0.7, 0.3, 0.9, 0.6, 0.3, 1.1, 1e-3};
    const int column[] = {2};
    for (int smoothness = 1; smoothness <= 3; ++smoothness) {
        void* t = ModelicaStandardTables_CombiTable1D_init2("NoName", "NoName", table, 4, 2, column, 1,
                                                            smoothness, 4, 0);
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(ModelicaStandardTables_CombiTable1D_getValue(t, 1, table[2 * r]), table[2 * r + 1])
                << "smoothness " << smoothness << " row " << r;
        }
        ModelicaStandardTables_CombiTable1D_close(t);
    }
}

// Checks the slope from both sides of each inner knot, and that the derivative function agrees
// with the values. The points are unevenly spaced, with a step of 2 between 3 and 5, so a formula
// that assumes equal steps would show.
TEST_F(Tables, AkimaSplineHasAContinuousSlope)
{
    const double table[] = {0, 0, 1, 1, 2, 0, 3, 4, 5, 4, 6, 1};
    const int column[] = {2};
    void* t = ModelicaStandardTables_CombiTable1D_init2("NoName", "NoName", table, 6, 2, column, 1, 2, 2, 0);
    const double e = 1e-7;
    for (double knot : {1.0, 2.0, 3.0, 5.0}) {
        // The last argument is the rate of u; with 1.0 the result is the plain slope.
        const double left = ModelicaStandardTables_CombiTable1D_getDerValue(t, 1, knot - e, 1.0);
        const double right = ModelicaStandardTables_CombiTable1D_getDerValue(t, 1, knot + e, 1.0);
        EXPECT_NEAR(left, right, 1e-5) << "knot " << knot;
        // A central difference across the knot: the derivative function could be continuous and
        // still not belong to the curve that getValue returns.
        const double diff = (ModelicaStandardTables_CombiTable1D_getValue(t, 1, knot + e) -
                             ModelicaStandardTables_CombiTable1D_getValue(t, 1, knot - e)) / (2 * e);
        EXPECT_NEAR(diff, right, 1e-5) << "knot " << knot;
    }
    // Linear extrapolation continues with the end slope.
    const double slope = ModelicaStandardTables_CombiTable1D_getDerValue(t, 1, 6.0, 1.0);
    // The last point is (6, 1) and 8 lies 2 beyond it, hence 1 plus twice the end slope.
    EXPECT_NEAR(ModelicaStandardTables_CombiTable1D_getValue(t, 1, 8.0), 1.0 + 2.0 * slope, 1e-12);
    ModelicaStandardTables_CombiTable1D_close(t);
}

// The result is the slope of the segment times der_u, the rate at which the input changes.
TEST_F(Tables, DerivativesFollowTheSegments)
{
    struct Case {
        int smoothness, extrapolation, icol;
        double u, der_u, expected;
    };
    // On column 1 the slope is 2, so der_u = 3 gives 6. Held ends have slope 0. Constant segments
    // have slope 0 inside the range, but with extrapolation 2 they get the slope of the end points
    // outside it: 2 times der_u = 2 is 4.
    const Case cases[] = {
        {1, 1, 1, 0.5, 1.0, 2.0},   {1, 1, 1, 2.0, 3.0, 6.0},    {1, 1, 2, 2.0, 1.0, -10.0},
        {1, 1, 1, 5.0, 1.0, 0.0},   {1, 2, 1, 5.0, 1.0, 2.0},    {3, 1, 1, 0.5, 1.0, 0.0},
        {3, 2, 1, -1.0, 2.0, 4.0},  {2, 1, 1, -1.0, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        void* t = make1D(c.smoothness, c.extrapolation);
        EXPECT_NEAR(ModelicaStandardTables_CombiTable1D_getDerValue(t, c.icol, c.u, c.der_u), c.expected, 1e-12)
            << "smoothness " << c.smoothness << " u " << c.u;
        ModelicaStandardTables_CombiTable1D_close(t);
    }
}

TEST_F(Tables, OneDimensionalRangeAndSingleRow)
{
    void* t = make1D(1, 1);
    EXPECT_EQ(ModelicaStandardTables_CombiTable1D_minimumAbscissa(t), 0.0);
    EXPECT_EQ(ModelicaStandardTables_CombiTable1D_maximumAbscissa(t), 3.0);
    ModelicaStandardTables_CombiTable1D_close(t);

    // One grid point has no neighbour to take a slope from, so the value is constant everywhere
    // and its derivative 0, even with the spline and two-point extrapolation asked for.
    const double row[] = {2, 7, 8};
    void* one = make1D(2, 2, row, 1);
    EXPECT_EQ(ModelicaStandardTables_CombiTable1D_getValue(one, 1, -100.0), 7.0);
    EXPECT_EQ(ModelicaStandardTables_CombiTable1D_getValue(one, 2, 100.0), 8.0);
    EXPECT_EQ(ModelicaStandardTables_CombiTable1D_getDerValue(one, 2, 100.0, 1.0), 0.0);
    ModelicaStandardTables_CombiTable1D_close(one);
}

// The classic functions have no extrapolation argument. At u = 4 the result -10 tells linear
// continuation from holding the last value, which would give 0; in the 2-D table holding would
// give 3 instead of 4.
TEST_F(Tables, ClassicCreationExtrapolatesLinearly)
{
    void* t = ModelicaStandardTables_CombiTable1D_init("NoName", "NoName", kTable1D, 3, 3, kColumns, 2, 1);
    EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t, 2, 4.0), -10.0);
    ModelicaStandardTables_CombiTable1D_close(t);
    const double table[] = {0, 0, 1, 0, 0, 2, 1, 1, 3};  // u1 + 2 u2
    void* t2 = ModelicaStandardTables_CombiTable2D_init("NoName", "NoName", table, 3, 3, 1);
    EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable2D_getValue(t2, 2.0, 1.0), 2.0 + 2.0);
    ModelicaStandardTables_CombiTable2D_close(t2);
}

// The caller may change or free its arrays after creation, so a table must not keep pointers into
// them.
TEST_F(Tables, DataAreCopiedAtCreation)
{
    std::vector<double> table(kTable1D, kTable1D + 9);
    std::vector<int> columns(kColumns, kColumns + 2);
    void* t = ModelicaStandardTables_CombiTable1D_init2("NoName", "NoName", table.data(), 3, 3,
                                                        columns.data(), 2, 1, 1, 0);
    std::vector<double> table2{0, 0, 1, 0, 1, 2, 1, 3, 4};
    void* t2 = ModelicaStandardTables_CombiTable2D_init2("NoName", "NoName", table2.data(), 3, 3, 1, 1, 0);
    // Both matrices are overwritten while the tables are alive; a table that still read them would
    // return -99 or fail.
    for (double& v : table) v = -99;
    for (double& v : table2) v = -99;
    // Makes both entries 3. If the column list were still read, output 1 would take column 3 and
    // give 15 at 0.5 instead of 1.
    columns.assign(2, 3);
    EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t, 1, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable2D_getValue(t2, 1.0, 1.0), 4.0);
    ModelicaStandardTables_CombiTable1D_close(t);
    ModelicaStandardTables_CombiTable2D_close(t2);
}

// The cached interval must never change a result: a jumping input sequence
// gives the same values as fresh tables.
TEST_F(Tables, IntervalCacheDoesNotChangeResults)
{
    std::vector<double> table;
    for (int k = 0; k < 50; ++k) {
        // Abscissas grow quadratically from 0 to 24.01, so the intervals have very different
        // widths and an index can't be guessed from equal steps.
        table.push_back(k * k * 0.01);
        table.push_back(std::sin(0.3 * k));
    }
    const int column[] = {2};
    for (int smoothness = 1; smoothness <= 3; ++smoothness) {
        void* cached = ModelicaStandardTables_CombiTable1D_init2("NoName", "NoName", table.data(), 50, 2,
                                                                 column, 1, smoothness, 2, 0);
        // A fixed start value makes the sequence the same in each run; the unsigned arithmetic
        // below wraps around, which is well defined.
        unsigned seed = 7;
        for (int q = 0; q < 400; ++q) {
            seed = seed * 1103515245u + 12345u;
            // Every third input is spread from -0.5 to about 25.5 and so passes both ends of the
            // table. The others hit a grid point exactly or, for odd q, 1e-9 above it, where a
            // cached interval that is off by one would be noticed.
            const double u = (q % 3 == 0) ? (seed % 10000) * 0.0026 - 0.5 : table[(seed % 50) * 2] + 1e-9 * (q % 2);
            void* fresh = ModelicaStandardTables_CombiTable1D_init2("NoName", "NoName", table.data(), 50, 2,
                                                                    column, 1, smoothness, 2, 0);
            // The fresh table has no earlier lookup behind it. Exact equality is required, because
            // even a last-bit difference would make results depend on the order of the calls.
            EXPECT_EQ(ModelicaStandardTables_CombiTable1D_getValue(cached, 1, u),
                      ModelicaStandardTables_CombiTable1D_getValue(fresh, 1, u))
                << "u " << u;
            ModelicaStandardTables_CombiTable1D_close(fresh);
        }
        ModelicaStandardTables_CombiTable1D_close(cached);
    }
}

// Relative cooling over scaled altitude (rows) and Mach number (columns).
const double kRelCool[] = {
    0,  0.1, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.4, 1.6,  //
    0,  15,  50,  95,  98,  97,  100, 100, 30,  0,    //
    2,  15,  50,  100, 98,  99,  100, 97,  40,  9,    //
    4,  15,  50,  95,  95,  100, 100, 100, 70,  40,   //
    6,  15,  45,  85,  100, 100, 100, 100, 100, 85,   //
    8,  15,  45,  83,  98,  97,  100, 100, 100, 80,   //
    10, 5,   40,  80,  90,  91,  96,  96,  100, 65,   //
    12, 0,   30,  65,  80,  85,  88,  92,  96,  45,   //
    14, 0,   10,  50,  70,  79,  85,  87,  75,  20,   //
    16, 0,   0,   38,  60,  72,  81,  82,  71,  20,   //
    18, 0,   0,   22,  45,  59,  69,  71,  65,  0,    //
};

// The matrix has 11 rows and 10 columns including the abscissas, so the range is 0 to 18 for u1
// and 0.1 to 1.6 for u2.
TEST_F(Tables, TwoDimensionalRangeAndHold)
{
    void* t = ModelicaStandardTables_CombiTable2D_init2("NoName", "NoName", kRelCool, 11, 10, 1, 1, 0);
    // Preset to a value that is no limit of this table, so an element left unwritten is noticed.
    double lo[2] = {-1, -1};
    double hi[2] = {-1, -1};
    ModelicaStandardTables_CombiTable2D_minimumAbscissa(t, lo);
    ModelicaStandardTables_CombiTable2D_maximumAbscissa(t, hi);
    EXPECT_EQ(lo[0], 0.0);
    EXPECT_EQ(lo[1], 0.1);
    EXPECT_EQ(hi[0], 18.0);
    EXPECT_EQ(hi[1], 1.6);
    struct Case {
        double u1, u2, expected;
    };
    // At (3, 0.3) the point is the centre of the cell with corners 50, 100, 50 and 95: 295 / 4 =
    // 73.75. Each coordinate is held on its own: (30, 0.4) reads the last row at 0.4, which is 22,
    // and (5, -3) reads u2 = 0.1 between the rows 4 and 6.
    const Case cases[] = {
        // grid points, then between them (bilinear), then held outside
        {0, 0.1, 15},   {10, 0.6, 90},  {18, 1.6, 0},   {4, 1.4, 70},   {18, 0.4, 22},
        {1, 0.1, 15},   {3, 0.3, 73.75}, {13, 1.5, 59}, {16, 0.5, 49},
        {-5, 0.1, 15},  {30, 1.6, 0},   {30, 0.4, 22},  {-1, 2.0, 0},   {5, -3.0, 15},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ModelicaStandardTables_CombiTable2D_getValue(t, c.u1, c.u2), c.expected, 1e-12)
            << c.u1 << ", " << c.u2;
    }
    ModelicaStandardTables_CombiTable2D_close(t);
}

// Runs the smoothness and extrapolation codes on a plane, where each expected value can be worked
// out by hand.
TEST_F(Tables, TwoDimensionalValuesForEachCode)
{
    // z = u1 + 10 u2 on the grid u1 = {0, 1, 3}, u2 = {0, 2}: bilinear
    // interpolation and linear extrapolation reproduce the plane.
    const double plane[] = {0, 0, 2, 0, 0, 20, 1, 1, 21, 3, 3, 23};
    struct Case {
        int smoothness, extrapolation;
        double u1, u2, expected;
    };
    // Periodic lookup wraps each input with its own period, 3 for u1 and 2 for u2: (4, 2.5) is
    // read at (1, 0.5) and gives 1 + 5 = 6. Constant segments take the lower corner of the cell,
    // so (2, 1.9) gives the value 1 at (1, 0). With extrapolation 2 at (5, 0.5) u1 is continued
    // linearly to 5, while u2, still inside, stays constant at 0.
    const Case cases[] = {
        {1, 1, 0.5, 1.0, 10.5}, {1, 1, 3.0, 2.0, 23.0},  {1, 2, 5.0, 3.0, 35.0},  {1, 2, -1.0, -1.0, -11.0},
        {1, 1, 5.0, 3.0, 23.0}, {1, 3, 4.0, 2.5, 6.0},   {1, 3, -0.5, 0.0, 2.5},  {1, 4, 2.0, 0.5, 7.0},
        {3, 1, 0.5, 1.0, 0.0},  {3, 1, 3.0, 2.0, 23.0},  {3, 1, 2.0, 1.9, 1.0},   {3, 2, 5.0, 0.5, 5.0},
        {2, 1, 0.5, 1.0, 10.5}, {2, 2, 5.0, 3.0, 35.0},  {2, 1, 2.0, 0.5, 7.0},   {2, 1, 5.0, -1.0, 3.0},
    };
    for (const Case& c : cases) {
        void* t = ModelicaStandardTables_CombiTable2D_init2("NoName", "NoName", plane, 4, 3, c.smoothness,
                                                            c.extrapolation, 0);
        EXPECT_NEAR(ModelicaStandardTables_CombiTable2D_getValue(t, c.u1, c.u2), c.expected, 1e-12)
            << "smoothness " << c.smoothness << " extrapolation " << c.extrapolation << " at " << c.u1
            << ", " << c.u2;
        ModelicaStandardTables_CombiTable2D_close(t);
    }
    void* t = ModelicaStandardTables_CombiTable2D_init2("NoName", "NoName", plane, 4, 3, 2, 2, 0);
    // The total derivative: slope 1 in u1 times 2.0 plus slope 10 in u2 times 0.5, together 7.
    EXPECT_NEAR(ModelicaStandardTables_CombiTable2D_getDerValue(t, 0.7, 1.3, 2.0, 0.5), 2.0 + 10.0 * 0.5, 1e-12);
    ModelicaStandardTables_CombiTable2D_close(t);
}

TEST_F(Tables, TwoDimensionalSplineIsExactOnTheGridAndSmooth)
{
    const double table[] = {0, 0, 1, 2, 3,  //
                            0, 1, 4, 2, 0,  //
                            1, 3, 0, 5, 1,  //
                            2, 2, 2, 8, 6,  //
                            4, 0, 1, 3, 2};
    void* t = ModelicaStandardTables_CombiTable2D_init2("NoName", "NoName", table, 5, 5, 2, 2, 0);
    // Both loops start at 1, because row 0 and column 0 hold the abscissas: table[r * 5] is the u1
    // of a row and table[c] the u2 of a column.
    for (int r = 1; r < 5; ++r) {
        for (int c = 1; c < 5; ++c) {
            EXPECT_EQ(ModelicaStandardTables_CombiTable2D_getValue(t, table[r * 5], table[c]), table[r * 5 + c]);
        }
    }
    const double e = 1e-7;
    // One position on a grid column and two between columns, since the slope across the line u1 =
    // 2 must be continuous along all of it.
    for (double u2 : {0.3, 1.0, 2.6}) {
        // The rates 1.0 and 0.0 single out the slope in the u1 direction.
        const double left = ModelicaStandardTables_CombiTable2D_getDerValue(t, 2.0 - e, u2, 1.0, 0.0);
        const double right = ModelicaStandardTables_CombiTable2D_getDerValue(t, 2.0 + e, u2, 1.0, 0.0);
        EXPECT_NEAR(left, right, 1e-5) << "u2 " << u2;
    }
    ModelicaStandardTables_CombiTable2D_close(t);
}

// Short grids: one grid line in a 2-D table, two and three points for the
// spline (its end-slope estimate needs at least three).
TEST_F(Tables, ShortGrids)
{
    // With a single u1 there is no slope in that direction, so u1 has no effect: (-3, 0.5) gives
    // 15 as any u1 would. In u2 the slope is 10, so 2.0 continues to 30, and the derivative with
    // both rates 1 is 0 + 10.
    const double line[] = {0, 0, 1, 5, 10, 20};  // u1 = {5}, u2 = {0, 1}
    for (int smoothness = 1; smoothness <= 2; ++smoothness) {
        void* t = ModelicaStandardTables_CombiTable2D_init2("NoName", "NoName", line, 2, 3, smoothness, 2, 0);
        EXPECT_NEAR(ModelicaStandardTables_CombiTable2D_getValue(t, -3.0, 0.5), 15.0, 1e-12) << smoothness;
        EXPECT_NEAR(ModelicaStandardTables_CombiTable2D_getValue(t, 9.0, 2.0), 30.0, 1e-12) << smoothness;
        EXPECT_NEAR(ModelicaStandardTables_CombiTable2D_getDerValue(t, 5.0, 0.5, 1.0, 1.0), 10.0, 1e-12);
        ModelicaStandardTables_CombiTable2D_close(t);
    }
    const double two[] = {1, 3, 2, 5};
    // With all points on a line the spline must reproduce the line itself, inside the range and
    // beyond it, whatever the number of points.
    const double three[] = {1, 3, 2, 5, 4, 9};  // on the line 2 u + 1
    const int column[] = {2};
    for (const double* table : {two, three}) {
        // The loop variable is a bare pointer without a length, so the row count is found by
        // comparing addresses.
        const size_t rows = table == two ? 2 : 3;
        void* t = ModelicaStandardTables_CombiTable1D_init2("NoName", "NoName", table, rows, 2, column, 1, 2, 2, 0);
        EXPECT_NEAR(ModelicaStandardTables_CombiTable1D_getValue(t, 1, 1.5), 4.0, 1e-12) << rows;
        EXPECT_NEAR(ModelicaStandardTables_CombiTable1D_getValue(t, 1, 0.0), 1.0, 1e-12) << rows;
        EXPECT_NEAR(ModelicaStandardTables_CombiTable1D_getDerValue(t, 1, 1.7, 1.0), 2.0, 1e-12) << rows;
        ModelicaStandardTables_CombiTable1D_close(t);
    }
}

// With no matrix, no file and a table name of its own, the data come from the user's table
// function, which supplies the sizes too; 0 rows and 0 columns are passed here.
TEST_F(Tables, UserTableFunctionSuppliesTheMatrix)
{
    // TestTable_1: x = 0..5, y = x^2; TestTable_3: u1 = 0, 1, 2 and u2 = 0, 2, 4.
    const int column[] = {2};
    void* t = ModelicaStandardTables_CombiTable1D_init2("NoName", "TestTable_1", nullptr, 0, 0, column, 1, 1, 2, 0);
    // Linear between (2, 4) and (3, 9), so 6.5 and not the 6.25 of the square itself.
    EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable1D_getValue(t, 1, 2.5), 6.5);
    ModelicaStandardTables_CombiTable1D_close(t);
    void* t2 = ModelicaStandardTables_CombiTable2D_init("TestTable_3", "", nullptr, 0, 0, 1);
    EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable2D_getValue(t2, 0.0, 2.0), 5.0);
    // The centre of the cell u1 = 1 to 2, u2 = 2 to 4, so the mean of its four corner values.
    EXPECT_DOUBLE_EQ(ModelicaStandardTables_CombiTable2D_getValue(t2, 1.5, 3.0), (10 + 20 + 15 + 25) / 4.0);
    ModelicaStandardTables_CombiTable2D_close(t2);
}

}  // namespace
