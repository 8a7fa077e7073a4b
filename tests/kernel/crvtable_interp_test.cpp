// Evaluation of the kernel's tables: 1-D linear and spline with derivatives,
// both kinds of time table, 2-D bilinear and bicubic, and the evaluation
// errors with their texts.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "crvtable_test_support.h"

using kxtest::TableTest;

namespace {

// Three rows of two columns, stored by rows: (0, 0), (1, 1), (2, 4). Linear interpolation has
// slope 1 up to abscissa 1 and slope 3 after it, so an expected value tells which interval was
// used.
double gSquare[] = {0, 0, 1, 1, 2, 4};
// The same rows in an array of its own, because one test overwrites an abscissa here while other
// tests go on using gSquare.
double gSpoiled[] = {0, 0, 1, 1, 2, 4};
// Seven unevenly spaced rows whose ordinates rise and fall, so that neighbouring spline intervals
// get clearly different cubics.
double gRough[] = {0, 0, 1, 2, 2, 1, 3.5, 3, 4, -1, 5.5, 0.5, 7, 2};

// Central differences of f at u (step h).
double slope(const std::function<double(double)>& f, double u, double h = 1e-5)
{
    // The truncation error falls with h squared: for u^3 and h = 1e-5 it is 1e-10, well below the
    // tolerances of 1e-6 and 1e-5 used with it.
    return (f(u + h) - f(u - h)) / (2 * h);
}

}  // namespace

// Expected values are exact, since the slopes and the chosen points are representable in binary.
// Table ids are handed out from 0 in order of creation, and the later calls rely on that.
TEST_F(TableTest, LinearTablesContinueTheirEndIntervals)
{
    ASSERT_EQ(crvTableInit(1, 0, nullptr, nullptr, gSquare, 3, 2, 0), 0);
    // Past the last row the interval from 1 to 2 goes on: 4 + 3 * (3 - 2) = 7. Before the first
    // row the slope 1 gives -1.
    EXPECT_EQ(crvTableIpo1(0, 2, 3), 7.0);
    EXPECT_EQ(crvTableIpo1(0, 2, -1), -1.0);
    EXPECT_EQ(crvTableIpo1(0, 2, 1.5), 2.5);
    // At an inner abscissa the interval the search comes from decides.
    crvTableIpo1(0, 2, 0.5);
    // The evaluation at 0.5 left the search in the first interval, which also contains 1, so the
    // slope is 1. Coming from 1.5 the same abscissa gives 3, so the order of these calls matters.
    EXPECT_EQ(crvTableIpo1Der(0, 2, 1, 1), 1.0);
    crvTableIpo1(0, 2, 1.5);
    EXPECT_EQ(crvTableIpo1Der(0, 2, 1, 1), 3.0);
    // The arguments after the abscissa are its own derivatives, so the slope 3 is multiplied by 2.
    EXPECT_EQ(crvTableIpo1Der(0, 2, 1.5, 2), 6.0);
    // Within a linear interval the second derivative of the table is zero, which leaves slope
    // times second derivative of u: 3 * 0.5 = 1.5. The next check likewise leaves 3 * 2 = 6.
    EXPECT_EQ(crvTableIpo1DerDer(0, 2, 1.5, 2, 0.5), 1.5);
    EXPECT_EQ(crvTableIpo1DerDerDer(0, 2, 1.5, 2, 0.5, 2), 6.0);
    // One row: constant.
    double one[] = {3, 8};
    ASSERT_EQ(crvTableInit(1, 1, nullptr, nullptr, one, 1, 2, 0), 1);
    EXPECT_EQ(crvTableIpo1(1, 2, -4), 8.0);
    EXPECT_EQ(crvTableIpo1Der(1, 2, -4, 1), 0.0);
    EXPECT_EQ(crvTableIpo1DerDerDer(1, 2, -4, 1, 1, 1), 0.0);
}

// Two points are the fewest that give a slope; five unevenly spaced ones exercise the general
// case. The points -3 and 9 lie outside both tables, so the end cubics must continue as the line
// too.
TEST_F(TableTest, SplinesThroughLinesAreLines)
{
    double two[] = {1, 3, 3, 7};               // y = 2x + 1
    double collinear[] = {0, 1, 1, 3, 3, 7, 4, 9, 6, 13};
    ASSERT_EQ(crvTableInit(1, 1, nullptr, nullptr, two, 2, 2, 0), 0);
    ASSERT_EQ(crvTableInit(1, 1, nullptr, nullptr, collinear, 5, 2, 0), 1);
    for (int id = 0; id < 2; ++id) {
        for (double u : {-3.0, 0.0, 0.5, 1.0, 2.2, 3.0, 5.9, 9.0}) {
            EXPECT_NEAR(crvTableIpo1(id, 2, u), 2 * u + 1, 1e-12) << id << " at " << u;
            EXPECT_NEAR(crvTableIpo1Der(id, 2, u, 1), 2, 1e-12);
            EXPECT_NEAR(crvTableIpo1DerDer(id, 2, u, 1, 0), 0, 1e-12);
        }
    }
}

TEST_F(TableTest, SplineDerivativesAgreeWithDifferences)
{
    ASSERT_EQ(crvTableInit(1, 1, nullptr, nullptr, gRough, 7, 2, 0), 0);
    // With first derivative 1 and higher derivatives 0 for u, the chain rule leaves the table's
    // own derivatives, which are what the differences approximate.
    auto f = [](double u) { return crvTableIpo1(0, 2, u); };
    auto f1 = [](double u) { return crvTableIpo1Der(0, 2, u, 1); };
    auto f2 = [](double u) { return crvTableIpo1DerDer(0, 2, u, 1, 0); };
    // No point is an abscissa of the table, so both ends of each difference fall in the same
    // cubic. The first and last points test the continuation beyond the ends.
    for (double u : {-1.3, 0.4, 1.7, 2.9, 3.8, 5.0, 6.6, 8.1}) {
        EXPECT_NEAR(f1(u), slope(f, u), 1e-6) << u;
        EXPECT_NEAR(f2(u), slope(f1, u), 1e-6) << u;
        EXPECT_NEAR(crvTableIpo1DerDerDer(0, 2, u, 1, 0, 0), slope(f2, u), 1e-5) << u;
        // Chain rule with the derivatives of u.
        EXPECT_NEAR(crvTableIpo1DerDer(0, 2, u, 2, 3), f2(u) * 4 + f1(u) * 3, 1e-12);
    }
    // The spline passes through the points and is continuous in value and
    // slope across them (also at the table's ends).
    for (int k = 0; k < 7; ++k) {
        const double x = gRough[2 * k];
        EXPECT_NEAR(f(x), gRough[2 * k + 1], 1e-12);
        // The two sides are 2e-9 apart, so a continuous curve may differ by about that times its
        // slope; a real jump would exceed the tolerance.
        EXPECT_NEAR(f(x - 1e-9), f(x + 1e-9), 1e-8);
        EXPECT_NEAR(f1(x - 1e-9), f1(x + 1e-9), 1e-6);
    }
}

TEST_F(TableTest, TimeTablesOfTheFirstKindFollowEvents)
{
    // The rows are (0, 0), (1, 2), (3, 2) and (4, 6): slope 2, then constant, then slope 4.
    // Creation already schedules the end of the first interval as an event.
    double rows[] = {0, 0, 1, 2, 3, 2, 4, 6};
    ASSERT_EQ(crvTableTimeIni(0, 0, nullptr, nullptr, rows, 4, 2, 0), 0);
    EXPECT_EQ(nextEvent(), 1.0);
    clearEvent();
    // Without the event flag the interval stays (the first one continues).
    EXPECT_EQ(crvTableTimeIpol(0, 0, 2, 2), 4.0);
    EXPECT_EQ(nextEvent(), 1e100);
    // With the event flag set the search moves to the interval from 1 to 3, where both values are
    // 2, and its end becomes the next event.
    EXPECT_EQ(crvTableTimeIpol(1, 0, 2, 2), 2.0);
    EXPECT_EQ(crvTableEntry(0)->last[0], 2);
    EXPECT_EQ(nextEvent(), 3.0);
    clearEvent();
    // In the last interval 2 + 4 * (3.5 - 3) = 4. At time 5 the same line goes on to 2 + 4 * 2 =
    // 10, and no event remains.
    EXPECT_EQ(crvTableTimeIpol(1, 0, 2, 3.5), 4.0);
    EXPECT_EQ(nextEvent(), 4.0);  // the end of the table
    clearEvent();
    EXPECT_EQ(crvTableTimeIpol(1, 0, 2, 5), 10.0);
    EXPECT_EQ(nextEvent(), 1e100);
    // Equal times cannot be interpolated by this kind.
    double jump[] = {0, 0, 1, 0, 1, 1, 2, 1};
    ASSERT_EQ(crvTableTimeIni(1, 0, nullptr, nullptr, jump, 4, 2, 0), 1);
    // Interval 2 runs from row 2 to row 3, both at time 1. Without the event flag the evaluation
    // stays in the stored interval, so setting it by hand makes the call meet the zero length.
    crvTableEntry(1)->last[0] = 2;
    EXPECT_EQ(errorOf([] { crvTableTimeIpol(0, 1, 2, 1); }),
              "The values of the first column of table \"(4,2)\" are\nNOT STRICT monotonically "
              "increasing because\n   (2,1) (=  1.000000000000000e+00) >=\n   (3,1) (=  "
              "1.000000000000000e+00).\n");
}

// Here two rows with the same time are a jump, not an error. The value before it holds until an
// evaluation during an event moves on to the later row.
TEST_F(TableTest, HeldTimeTablesJumpAtEqualTimes)
{
    double jump[] = {0, 0, 1, 0, 1, 1, 2, 1};
    did.initialTime = 0;
    ASSERT_EQ(crvTableTimeIni2(0, 0, 0, 0, "NoName", nullptr, jump, 4, 2, 0), 0);
    EXPECT_EQ(nextEvent(), 1.0);
    EXPECT_EQ(crvTableTimeIpo2(0, 2, 0.5), 0.0);
    did.event = 1;
    clearEvent();
    // Rows 2 and 3 both have time 1, with values 0 and 1; during the event the later one counts,
    // and the end of the table at 2 is scheduled.
    EXPECT_EQ(crvTableTimeIpo2(0, 2, 1), 1.0);
    EXPECT_EQ(nextEvent(), 2.0);
    did.event = 0;
    EXPECT_EQ(crvTableTimeIpo2(0, 2, 1.5), 1.0);
    did.event = 1;
    EXPECT_EQ(crvTableTimeIpo2(0, 2, 2), 1.0);
    EXPECT_EQ(crvTableEntry(0)->timeState, 3);
    EXPECT_EQ(crvTableTimeIpo2(0, 2, 7), 1.0);
}

// The second and fourth arguments of the creation call differ between the cases: the start time,
// and what happens past the last row (0 holds, 1 continues, 2 repeats).
TEST_F(TableTest, TimeTablesOfTheSecondKind)
{
    double ramp[] = {0, 0, 1, 1, 2, 0};
    // Periodic: at time 5 during an event the offset is 4 and the value that at 1.
    did.initialTime = 0;
    ASSERT_EQ(crvTableTimeIni2(0, 0, 0, 2, "NoName", nullptr, ramp, 3, 2, 0), 0);
    did.event = 1;
    EXPECT_EQ(crvTableTimeIpo2(0, 2, 5), 1.0);
    EXPECT_EQ(crvTableEntry(0)->timeOffset, 4.0);
    // The offset 4 still applies: 5.5 - 4 = 1.5, halfway down the falling interval.
    EXPECT_EQ(crvTableTimeIpo2(0, 2, 5.5), 0.5);
    // A far time needs no loop over the periods.
    EXPECT_NEAR(crvTableTimeIpo2(0, 2, 2e12 + 0.25), 0.25, 1e-3);
    // Start 10 evaluated at 5: 0 and an event at the start.
    did.event = 0;
    // The simulation begins at 5, before the table's start time 10, so the table yields 0 and asks
    // for an event at 10.
    did.initialTime = 5;
    ASSERT_EQ(crvTableTimeIni2(0, 10, 0, 0, "NoName", nullptr, ramp, 3, 2, 0), 1);
    did.event = 1;
    clearEvent();
    EXPECT_EQ(crvTableTimeIpo2(1, 2, 5), 0.0);
    EXPECT_EQ(nextEvent(), 10.0);
    did.event = 0;
    EXPECT_EQ(crvTableTimeIpo2(1, 2, 6), 0.0);
    // Continued: past the end the last interval goes on; the start time shifts.
    did.initialTime = 0;
    ASSERT_EQ(crvTableTimeIni2(0, 1, 0, 1, "NoName", nullptr, ramp, 3, 2, 0), 2);
    did.event = 1;
    // Start time 1 turns 4 into table time 3. The last interval falls with slope -1, so 1 - (3 -
    // 1) = -1.
    EXPECT_EQ(crvTableTimeIpo2(2, 2, 4), -1.0);
    // A table of crvTableInit: start time 0, continued.
    ASSERT_EQ(crvTableInit(0, 0, nullptr, nullptr, ramp, 3, 2, 0), 3);
    EXPECT_EQ(crvTableTimeIpo2(3, 2, 1.5), 0.5);
    EXPECT_EQ(crvTableTimeIpo2(3, 2, 3), -1.0);
    // Spline time tables use the interval cubic.
    ASSERT_EQ(crvTableTimeIni2(0, 0, 1, 1, "NoName", nullptr, gSquare, 3, 2, 0), 4);
    double c[4];
    // crvTableSpline fills c with the coefficients, constant term first, and its result is the
    // abscissa from which the cubic's distance is measured.
    const double d = 0.5 - crvTableSpline(c, gSquare, 2, 2, 0, 3, 2);
    EXPECT_EQ(crvTableTimeIpo2(4, 2, 0.5), ((c[3] * d + c[2]) * d + c[1]) * d + c[0]);
    // Linear interpolation would give exactly 0.5, so this excludes a silent fall back to it.
    EXPECT_NE(crvTableTimeIpo2(4, 2, 0.5), 0.5);
}

// The first row holds the abscissae of u2 and the first column those of u1. The two square tables
// are u1 + u2 and u1 * u2, so derivatives can be worked out by hand.
TEST_F(TableTest, BilinearTables)
{
    double unit[] = {0, 0, 1, 0, 0, 1, 1, 1, 2};   // corners 0, 1, 1, 2
    double corner[] = {0, 0, 1, 0, 0, 0, 1, 0, 1}; // corners 0, 0, 0, 1
    ASSERT_EQ(crvTableInit(2, 0, nullptr, nullptr, unit, 3, 3, 0), 0);
    ASSERT_EQ(crvTableInit(2, 0, nullptr, nullptr, corner, 3, 3, 0), 1);
    EXPECT_EQ(crvTableIpo2(0, 0.5, 0.5), 1.0);
    EXPECT_EQ(crvTableIpo2(0, 1, 1), 2.0);
    EXPECT_EQ(crvTableIpo2(0, 2, 0), 2.0);   // the edge cell continues
    // Both partial derivatives are 1, so 1 * 1 + 1 * 2 = 3.
    EXPECT_EQ(crvTableIpo2Der(0, 0.5, 0.5, 1, 2), 3.0);
    EXPECT_EQ(crvTableIpo2DerDer(0, 0.5, 0.5, 1, 1, 0, 0), 0.0);
    // For u1 * u2 only the mixed term remains: 2 * du1 * du2 = 2. A second derivative of 2 for u1
    // adds u2 * 2 = 1, which makes the 3 below.
    EXPECT_EQ(crvTableIpo2DerDer(1, 0.5, 0.5, 1, 1, 0, 0), 2.0);
    EXPECT_EQ(crvTableIpo2DerDer(1, 0.5, 0.5, 1, 1, 2, 0), 3.0);
    // 2 x 2: one value.
    double single[] = {0, 5, 7, 9};
    ASSERT_EQ(crvTableInit(2, 1, nullptr, nullptr, single, 2, 2, 0), 2);
    EXPECT_EQ(crvTableIpo2(2, -3, 40), 9.0);
    EXPECT_EQ(crvTableIpo2Der(2, -3, 40, 1, 1), 0.0);
    EXPECT_EQ(crvTableIpo2DerDer(2, -3, 40, 1, 1, 1, 1), 0.0);
    // One data row or column: interpolation along the abscissa with data.
    double row[] = {0, 0, 1, 2, 3, 5, 10, 20, 0, 30};       // 2 x 5
    double column[] = {0, 5, 0, 10, 1, 20, 2, 0, 3, 30};     // 5 x 2
    ASSERT_EQ(crvTableInit(2, 0, nullptr, nullptr, row, 2, 5, 0), 3);
    ASSERT_EQ(crvTableInit(2, 0, nullptr, nullptr, column, 5, 2, 0), 4);
    for (int id : {3, 4}) {
        // Both tables hold 10, 20, 0, 30 at 0, 1, 2, 3. The coordinate without data gets a far
        // value, 99 or -7, which must not matter; at 1.5 the value is 10 and the slope -20.
        const double u1 = id == 3 ? 99 : 1.5;
        const double u2 = id == 3 ? 1.5 : -7;
        EXPECT_EQ(crvTableIpo2(id, u1, u2), 10.0) << id;
        EXPECT_EQ(crvTableIpo2Der(id, u1, u2, id == 3 ? 0 : 1, id == 3 ? 1 : 0), -20.0) << id;
        EXPECT_EQ(crvTableIpo2DerDer(id, u1, u2, 1, 1, 0, 0), 0.0) << id;
    }
    // A linear table whose caller spoiled an abscissa after creation.
    double spoiled[] = {0, 0, 1, 1, 1, 2, 2, 3, 4};
    ASSERT_EQ(crvTableInit(2, 0, nullptr, nullptr, spoiled, 3, 3, 0), 5);
    // The table reads the caller's array at evaluation, so the change shows after a valid
    // creation: entry (1,3) now equals entry (1,2).
    spoiled[2] = 0;
    EXPECT_EQ(errorOf([] { crvTableIpo2(5, 0.5, 0.5); }),
              "The values of the first row of table \"(3,3)\" are\nNOT STRICT monotonically "
              "increasing because\n   (1,2) (=0.000000e+00) >=\n   (1,3) (=0.000000e+00).\n");
}

TEST_F(TableTest, EvaluationErrorsNameTheTable)
{
    ASSERT_EQ(crvTableInit(0, 0, "NoName", nullptr, gSquare, 3, 2, 0), 0);
    ASSERT_EQ(crvTableInit(1, 0, "NoName", nullptr, gSquare, 3, 2, 0), 1);
    double grid[] = {0, 10, 20, 1, 1, 2};  // 2 x 3: one data row
    ASSERT_EQ(crvTableInit(2, 1, "NoName", nullptr, grid, 2, 3, 0), 2);
    double tall[] = {0, 10, 1, 1, 2, 2};   // 3 x 2: one data column
    ASSERT_EQ(crvTableInit(2, 1, "NoName", nullptr, tall, 3, 2, 0), 3);
    // The calls use fixed ids, so the four tables above must be created in this order. Column 1
    // holds the abscissae, which leaves 2 as the only valid column of a 3 x 2 table. The spline
    // tables with a single data row or column fail here, while linear ones of that shape can be
    // evaluated.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[] { crvTableIpo1(0, 2, 0); },
         "Table \"NoName(3,2)\" is not defined for 1D-interpolation\n(table defined for "
         "0D-interpolation).\n"},
        {[] { crvTableTimeIpol(0, 1, 2, 0); },
         "Table \"NoName(3,2)\" is not defined for time-interpolation\n(table defined for "
         "1D-interpolation).\n"},
        {[] { crvTableIpo2Der(1, 0, 0, 1, 1); },
         "Table \"NoName(3,2)\" is not defined for 2D-interpolation\n(table defined for "
         "1D-interpolation).\n"},
        {[] { crvTableIpo1Der(1, 3, 0, 1); },
         "Table \"NoName(3,2)\" is used for 1D-interpolation\nin column 3, which is out of "
         "range.\n"},
        {[] { crvTableIpo1DerDer(1, 1, 0, 1, 1); },
         "DerDer: Table \"NoName(3,2)\" is used for 1D-interpolation\nin column 1, which is out "
         "of range.\n"},
        {[] { crvTableIpo1DerDerDer(1, 0, 0, 1, 1, 1); },
         "DerDerDer: Table \"NoName(3,2)\" is used for 1D-interpolation\nin column 0, which is "
         "out of range.\n"},
        {[] { crvTableTimeIpo2(0, 3, 0); },
         "Table \"NoName(3,2)\" is used for time-interpolation\nin column 3, which is out of "
         "range.\n"},
        {[] { crvTableIpo2(2, 0, 0); }, "Number of x values <= 1"},
        {[] { crvTableIpo2(3, 0, 0); }, "Number of y values <= 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.first), c.second);
    // A linear table whose caller spoiled its abscissae after creation.
    ASSERT_EQ(crvTableInit(1, 0, "NoName", nullptr, gSpoiled, 3, 2, 0), 4);
    gSpoiled[2] = 0;
    EXPECT_EQ(errorOf([] { crvTableIpo1(4, 2, -1); }),
              "The values of the first column of table \"NoName(3,2)\" are\nNOT STRICT "
              "monotonically increasing because\n   NoName(1,1) (=0.000000e+00) >=\n   "
              "NoName(2,1) (=0.000000e+00).\n");
    // The array outlives the test, so it is restored; a repeated run in the same process would
    // otherwise start from equal abscissae.
    gSpoiled[2] = 1;
    // A start value that shows whether the failing call writes to its result: it must return 1 and
    // leave 42 in place.
    double result = 42;
    EXPECT_EQ(itplbv_(2, 2, grid, 2, 3, 0, 0, 0, 0, 0, &result, 0), 1);
    EXPECT_EQ(result, 42.0);
}

TEST_F(TableTest, TheBicubicPatchReproducesBilinearFunctions)
{
    // z = 1 + 2 u1 - u2 + 0.5 u1 u2 on an uneven 5 x 4 grid, by columns.
    const double x1[] = {0, 1, 1.5, 3, 4.5};
    const double x2[] = {-1, 0, 2, 2.5};
    auto z = [](double a, double b) { return 1 + 2 * a - b + 0.5 * a * b; };
    const int nrow = 6, ncol = 5;
    std::vector<double> t(nrow * ncol, 0.0);
    // Row and column count from 1 and the storage is by columns, as the last argument 1 of
    // crvTableInit says: at(3, 2) is element 1 * 6 + 2 = 8.
    auto at = [&](int r, int c) -> double& { return t[(c - 1) * nrow + (r - 1)]; };
    for (int r = 2; r <= nrow; ++r) at(r, 1) = x1[r - 2];
    for (int c = 2; c <= ncol; ++c) at(1, c) = x2[c - 2];
    for (int r = 2; r <= nrow; ++r)
        for (int c = 2; c <= ncol; ++c) at(r, c) = z(x1[r - 2], x2[c - 2]);
    ASSERT_EQ(crvTableInit(2, 1, nullptr, nullptr, t.data(), nrow, ncol, 1), 0);
    // Inside, on the grid and outside it (the patch continues linear data).
    for (double a : {-1.0, 0.0, 0.3, 1.0, 1.2, 2.0, 4.5, 6.0}) {
        for (double b : {-2.0, -1.0, -0.4, 0.0, 1.1, 2.5, 3.7}) {
            EXPECT_NEAR(crvTableIpo2(0, a, b), z(a, b), 1e-12) << a << ", " << b;
            EXPECT_NEAR(crvTableIpo2Der(0, a, b, 1, 0), 2 + 0.5 * b, 1e-12) << a << ", " << b;
            EXPECT_NEAR(crvTableIpo2Der(0, a, b, 0, 1), -1 + 0.5 * a, 1e-12) << a << ", " << b;
            // The pure second derivatives are zero and the mixed one is 0.5, so 2 * 0.5 * 1 * 1 =
            // 1.
            EXPECT_NEAR(crvTableIpo2DerDer(0, a, b, 1, 1, 0, 0), 1.0, 1e-11) << a << ", " << b;
        }
    }
}

// This function is no bicubic polynomial, so the patch equals it only at the grid points.
// Elsewhere the patch is compared with itself: across cell edges and against differences of its
// own values.
TEST_F(TableTest, TheBicubicPatchIsSmooth)
{
    const double x1[] = {0, 1, 1.5, 3, 4.5, 5};
    const double x2[] = {-1, 0, 2, 2.5, 4};
    auto z = [](double a, double b) { return std::sin(a) * std::cos(0.7 * b) + 0.1 * a * a; };
    const int nrow = 7, ncol = 6;
    std::vector<double> t(nrow * ncol, 0.0);
    // Stored by rows this time, matching the last argument 0: at(3, 2) is element 2 * 6 + 1 = 13.
    auto at = [&](int r, int c) -> double& { return t[(r - 1) * ncol + (c - 1)]; };
    for (int r = 2; r <= nrow; ++r) at(r, 1) = x1[r - 2];
    for (int c = 2; c <= ncol; ++c) at(1, c) = x2[c - 2];
    for (int r = 2; r <= nrow; ++r)
        for (int c = 2; c <= ncol; ++c) at(r, c) = z(x1[r - 2], x2[c - 2]);
    ASSERT_EQ(crvTableInit(2, 1, nullptr, nullptr, t.data(), nrow, ncol, 0), 0);
    for (double a : x1)
        for (double b : x2) EXPECT_NEAR(crvTableIpo2(0, a, b), z(a, b), 1e-13) << a << ", " << b;
    const double e = 1e-9;
    auto f = [](double a, double b) { return crvTableIpo2(0, a, b); };
    auto fa = [](double a, double b) { return crvTableIpo2Der(0, a, b, 1, 0); };
    auto fb = [](double a, double b) { return crvTableIpo2Der(0, a, b, 0, 1); };
    // Across the cell edges along both abscissae, also at the grid's border.
    for (double a : x1) {
        // None of these values is a grid abscissa, so each step crosses one edge only; the first
        // and last lie outside the grid.
        for (double b : {-1.5, -0.3, 1.0, 2.2, 3.1, 4.6}) {
            EXPECT_NEAR(f(a - e, b), f(a + e, b), 1e-7);
            EXPECT_NEAR(fa(a - e, b), fa(a + e, b), 1e-6) << a << ", " << b;
            EXPECT_NEAR(fb(a - e, b), fb(a + e, b), 1e-6) << a << ", " << b;
        }
    }
    for (double b : x2) {
        for (double a : {-0.5, 0.4, 1.2, 2.0, 4.0, 4.8, 6.0}) {
            EXPECT_NEAR(f(a, b - e), f(a, b + e), 1e-7);
            EXPECT_NEAR(fa(a, b - e), fa(a, b + e), 1e-6) << a << ", " << b;
            EXPECT_NEAR(fb(a, b - e), fb(a, b + e), 1e-6) << a << ", " << b;
        }
    }
    // The derivatives agree with differences of the values, inside and out.
    for (double a : {-0.7, 0.5, 2.3, 4.7, 5.6}) {
        for (double b : {-1.8, 0.7, 2.2, 3.3, 4.9}) {
            const double h = 1e-5;
            EXPECT_NEAR(fa(a, b), (f(a + h, b) - f(a - h, b)) / (2 * h), 1e-6);
            EXPECT_NEAR(fb(a, b), (f(a, b + h) - f(a, b - h)) / (2 * h), 1e-6);
            // With du = (1, 2) this is the second derivative along that direction, f11 + 4 f12 + 4
            // f22, which one second difference along the same line can check.
            const double second = crvTableIpo2DerDer(0, a, b, 1, 2, 0, 0);
            // A larger step than h, because the second difference divides rounding errors by the
            // square of the step: by 1e-8 here instead of 1e-10.
            const double g = 1e-4;
            auto along = [&](double s) { return f(a + s, b + 2 * s); };
            EXPECT_NEAR(second, (along(g) - 2 * along(0) + along(-g)) / (g * g), 1e-4);
        }
    }
}
