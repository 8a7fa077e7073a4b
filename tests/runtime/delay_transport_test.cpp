// The transport delay: the initial profile and its positions, inflow at
// either end with the spacing rule, outflow by clamped interpolation, flow
// reversal, a full ring, and records without a block.
#include <cmath>
#include <vector>

#include "delay_test_support.h"

using delaytest::InstanceInCall;
using delaytest::lastMessage;
using delaytest::pointsAlongRing;
using delaytest::raises;
using delaytest::Table;

namespace {

using Transport = InstanceInCall;

}  // namespace

TEST_F(Transport, InitialProfileHasTheContractedPositions)
{
    struct Case {
        int n;
        double a;
    };
    const Case cases[] = {{20000, 0.0}, {100, 2.5}, {9, -1.0}, {0, 0.25}, {10, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Table table(2, 20000);
        DelayStruct* d = table.data();
        EXPECT_EQ(transportIni2(d, 1, c.n, c.a, 3.0), 1);
        const int m = c.n / 10;
        std::vector<double> expected{c.a, c.a + 1e-9};
        for (int i = 0; i < m; ++i) expected.push_back((i + 0.5) / m + c.a);
        expected.push_back(1 + c.a - 1e-9);
        expected.push_back(1 + c.a);
        EXPECT_EQ(pointsAlongRing(d[1]), expected);
        EXPECT_EQ(d[1].first, 0);
        EXPECT_EQ(d[1].read, 1);
        EXPECT_EQ(d[1].last, m + 3);
        EXPECT_EQ(d[1].delayTime, 1.0);
        for (int k = 0; k <= m + 3; ++k) {
            EXPECT_EQ(d[1].y[k], 3.0);
            EXPECT_EQ(getXTransport2(d, 1, k), expected[static_cast<size_t>(k)]);
        }
    }
    // The n = 20000 profile of the unit pipe.
    Table table(1, 20000);
    transportIni2(table.data(), 0, 20000, 0.0, 3.0);
    EXPECT_EQ(table[0].last, 2003);
    EXPECT_EQ(getXTransport2(table.data(), 0, 2), 0.00025);
    EXPECT_EQ(getXTransport2(table.data(), 0, 3), 0.00075);
    EXPECT_EQ(getXTransport2(table.data(), 0, 2001), 0.99975);
}

TEST_F(Transport, AProfileLargerThanTheBlockIsAnError)
{
    Table table(1, 50);
    DelayStruct* d = table.data();
    EXPECT_EQ(transportIni2(d, 0, 460, 0.0, 1.0), 1);  // 46 + 4 points fit exactly
    EXPECT_EQ(raises([&] { transportIni2(d, 0, 470, 0.0, 1.0); }), 1);
    EXPECT_EQ(lastMessage(), "Delay-Block No. 0: Buffersize(=50) too small for 51 points\n");
}

TEST_F(Transport, LeftInflowOverwritesCloseToTheEndAndTakesASlotFurtherOut)
{
    Table table(1, 20000);
    DelayStruct* d = table.data();
    transportIni2(d, 0, 20000, 0.0, 3.0);
    transportPut2(d, 1, 0, 4.0, -1.0, -0.00005);  // 0.00005 from the second point: overwrite
    EXPECT_EQ(d->first, 0);
    EXPECT_EQ(d->x[0], -0.00005);
    EXPECT_EQ(d->y[0], 4.0);
    transportPut2(d, 1, 0, 5.0, -1.0, -0.0001);  // 0.0001 away: a new slot
    EXPECT_EQ(d->first, 19999);
    EXPECT_EQ(d->x[19999], -0.0001);
    EXPECT_EQ(d->y[19999], 5.0);
    EXPECT_EQ(d->last, 2003);
}

TEST_F(Transport, RightInflowMirrorsTheLeft)
{
    Table table(1, 20000);
    DelayStruct* d = table.data();
    transportIni2(d, 0, 20000, 0.0, 3.0);
    transportPut2(d, 0, 0, -1.0, 4.0, 0.00005);
    EXPECT_EQ(d->last, 2003);
    EXPECT_EQ(d->x[2003], 0.00005 + 1.0);
    EXPECT_EQ(d->y[2003], 4.0);
    transportPut2(d, 0, 0, -1.0, 5.0, 0.0001);
    EXPECT_EQ(d->last, 2004);
    EXPECT_EQ(d->x[2004], 0.0001 + 1.0);
    EXPECT_EQ(d->first, 0);
}

TEST_F(Transport, OutflowIsTheProfileAtTheFarEndClamped)
{
    Table table(1, 100);
    DelayStruct* d = table.data();
    transportIni2(d, 0, 40, 0.0, 0.0);  // points 0, 1e-9, 0.125, 0.375, 0.625, 0.875, 1 - 1e-9, 1
    for (int k = 0; k <= d->last; ++k) d->y[k] = 10 * d->x[k];  // a profile that shows position

    struct Case {
        int positive;
        double X, out0, out1;
    };
    const Case cases[] = {
        {1, -0.5, 7.0, 5.0},    {1, -0.25, 7.0, 7.5},  {1, -0.9, 7.0, 1.0},
        {1, 0.5, 7.0, 10.0},    // right end beyond the profile: the end value
        {0, 0.3, 3.0, 8.0},     {0, 0.5, 5.0, 8.0},    {0, 0.125, 1.25, 8.0},
        {0, -0.5, 0.0, 8.0},    // left end before the profile: the end value
        {1, -0.375, 7.0, 6.25}, // after searching back and forth
    };
    for (const Case& c : cases) {
        double out0 = -1, out1 = -1;
        transportGet2(d, c.positive, 0, &out0, &out1, 7.0, 8.0, c.X);
        EXPECT_NEAR(out0, c.out0, 1e-12) << c.positive << " " << c.X;
        EXPECT_NEAR(out1, c.out1, 1e-12) << c.positive << " " << c.X;
        EXPECT_GE(d->read, 0);
        EXPECT_LE(d->read, d->last);
    }
}

TEST_F(Transport, AReversalDropsPointsBehindTheNewEndButNotTheLastButOne)
{
    Table table(1, 20000);
    DelayStruct* d = table.data();
    transportIni2(d, 0, 20000, 0.0, 3.0);
    transportPut2(d, 1, 0, 6.0, -1.0, 0.5);  // positive flow, but the left end moved right
    EXPECT_EQ(d->first, 1001);
    EXPECT_EQ(d->x[1001], 0.5);
    EXPECT_EQ(d->x[1002], 0.50025);
    EXPECT_EQ(d->y[1001], 6.0);
    EXPECT_EQ(d->last, 2003);
    EXPECT_EQ(d->read, 1001);  // the read index followed the dropped points

    transportPut2(d, 1, 0, 6.0, -1.0, 2.0);  // past the right end
    EXPECT_EQ(d->first, 2001);
    EXPECT_EQ(d->x[2002], 2.0 + 1e-8);  // moved just inside the new left end
    EXPECT_EQ(d->last, 2003);

    Table mirror(1, 20000);
    DelayStruct* m = mirror.data();
    transportIni2(m, 0, 20000, 0.0, 3.0);
    transportPut2(m, 0, 0, -1.0, 6.0, -2.0);  // negative flow, right end moved far left
    EXPECT_EQ(m->last, 2);
    EXPECT_EQ(m->x[1], -2.0 + 0.999999999);
    EXPECT_EQ(m->x[2], -1.0);
    EXPECT_EQ(m->first, 0);
}

TEST_F(Transport, ConstantFlowDeliversTheInflowOnePipeLengthLater)
{
    // The value that enters at a position equals that position (negated for
    // the left end), so the outflow at the far end must show the position
    // that entered one pipe length earlier. The small ring fills and wraps.
    for (int positive : {1, 0}) {
        SCOPED_TRACE(positive);
        Table table(1, 60);
        DelayStruct* d = table.data();
        transportIni2(d, 0, 60, 0.0, 0.0);
        const double h = 0.05;
        for (int k = 1; k <= 200; ++k) {
            const double X = positive ? -k * h : k * h;
            double out0 = 0, out1 = 0;
            transportFunction3(d, positive, 0, &out0, &out1, 1, -X, X + 1, X);
            ASSERT_GE(d->first, 0);
            ASSERT_LT(d->last, 60);
            if (positive) {
                ASSERT_EQ(out0, -X);
                if (X < -1.0) {
                    ASSERT_NEAR(out1, -(X + 1), 1e-9) << X;
                }
            } else {
                ASSERT_EQ(out1, X + 1);
                if (X > 1.0) {
                    ASSERT_NEAR(out0, X, 1e-9) << X;
                }
            }
        }
    }
}

TEST_F(Transport, ARecordWithoutABlockPassesTheInflowThrough)
{
    DelayStruct empty{};
    double out0 = 0, out1 = 0;
    transportFunction3(&empty, 1, 0, &out0, &out1, 1, 2.0, 3.0, 0.5);
    EXPECT_EQ(out0, 2.0);
    EXPECT_EQ(out1, 3.0);
    EXPECT_EQ(empty.size, 0);
    EXPECT_EQ(empty.x, nullptr);
    EXPECT_EQ(getXTransport2(nullptr, 0, 0), 1e100);
    EXPECT_EQ(getXTransport2(&empty, 0, 0), 1e100);

    Table table(1, 8);
    transportIni2(table.data(), 0, 8, 0.0, 1.0);
    EXPECT_EQ(getXTransport2(table.data(), 0, 8), 1e100);  // outside the block
    table[0].read = 8;  // a damaged ring is refused, not read
    EXPECT_EQ(raises([&] { transportGet2(table.data(), 1, 0, &out0, &out1, 1.0, 1.0, 0.0); }), 1);
    EXPECT_EQ(lastMessage(), "Delay-Block No. 0 has no valid buffer (size 8, first 0, read 8, last 3)\n");
}

TEST_F(Transport, InitialPointsAreAppendedAtTheLeftEnd)
{
    // How spatialDistribution starts a pipe at x from the initial points
    // {0, 1} with the values {5, 6}: the profile at x + 1 holds 6, then the
    // points x + 1e-13 and x are appended with 5.
    const double x = 0.25;
    Table table(1, 200);
    DelayStruct* d = table.data();
    EXPECT_EQ(transportIni2(d, 0, 200, x + 1, 6.0), 1);
    double out0 = 0, out1 = 0;
    transportFunction3(d, 1, 0, &out0, &out1, 1, 5.0, 5.0, x + 1e-13);
    transportFunction3(d, 1, 0, &out0, &out1, 1, 5.0, 5.0, x);
    EXPECT_EQ(d->first, 198);
    EXPECT_EQ(d->x[198], x);
    EXPECT_EQ(d->x[199], x + 1e-13);
    EXPECT_EQ(d->y[198], 5.0);
    EXPECT_EQ(d->y[199], 5.0);
    EXPECT_EQ(d->x[0], x + 1);

    // A step reads both ends: the inflow at 0 and the profile at 1.
    struct Case {
        double X, out1;
    };
    const Case cases[] = {{x, 6.0}, {x - 0.5, 5.5}, {x - 2, 5.0}, {x + 5, 6.0}, {x - 0.75, 5.25}};
    for (const Case& c : cases) {
        transportGet2(d, 1, 0, &out0, &out1, 7.0, 0.0, c.X);
        EXPECT_EQ(out0, 7.0);
        EXPECT_NEAR(out1, c.out1, 1e-12) << c.X;
    }
}
