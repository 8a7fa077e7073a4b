// The continuous delay ring: initial history, writes, interpolating reads in
// both search directions, thinning of a full ring, wrap-around, and the
// runtime errors of the delay operator as the host receives them.
#include <cmath>
#include <cstdlib>
#include <string>

#include "delay_test_support.h"

using delaytest::InstanceInCall;
using delaytest::lastMessage;
using delaytest::pointsAlongRing;
using delaytest::raises;
using delaytest::Table;
using vrxtest::logged;

namespace {

using DelayRing = InstanceInCall;

bool strictlyIncreasing(const std::vector<double>& v)
{
    for (size_t k = 1; k < v.size(); ++k)
        if (!(v[k - 1] < v[k])) return false;
    return true;
}

}  // namespace

TEST_F(DelayRing, InitialHistoryHoldsTheStartValueBeforeT0)
{
    Table table(1, 16);
    DelayStruct* d = table.data();
    EXPECT_EQ(delayIni2(d, 0, 16, 2.0, 0.0, 5.0), 1);
    EXPECT_EQ(d->delayTime, 2.0);
    EXPECT_EQ(d->x[0], -1000002.0);
    EXPECT_EQ(d->x[1], 0.0);
    EXPECT_EQ(d->first, 0);
    EXPECT_EQ(d->read, 1);
    EXPECT_EQ(d->last, 1);

    EXPECT_EQ(delayWrite2(d, 0, 0.0, 5.0), 5.0);
    struct Case {
        double t, delay, expected;
    };
    const Case reads[] = {{0.0, 2.0, 5.0}, {1.0, 2.0, 5.0}, {1.999, 2.0, 5.0}, {2.0, 2.0, 5.0},
                          {0.5, 0.5, 5.0}};
    for (const Case& c : reads) EXPECT_EQ(delayRead2(d, 0, c.delay, c.t), c.expected) << c.t;

    delayWrite2(d, 0, 1.0, 7.0);
    EXPECT_EQ(delayRead2(d, 0, 1.0, 1.5), 6.0);
    EXPECT_EQ(delayRead2(d, 0, 1.0, 2.0), 7.0);
    EXPECT_EQ(d->delayTime, 1.0);  // the delay time of the most recent read
    EXPECT_TRUE(logged().empty());
}

TEST_F(DelayRing, RepeatedAndEarlierWritesReplaceLaterPoints)
{
    Table table(1, 16);
    DelayStruct* d = table.data();
    delayIni2(d, 0, 16, 1.0, 0.0, 0.0);
    for (double t : {0.0, 1.0, 2.0, 3.0}) delayWrite2(d, 0, t, 10 * t);
    EXPECT_EQ(d->last, 4);
    delayWrite2(d, 0, 3.0, 99.0);  // same time: the point is replaced
    EXPECT_EQ(d->last, 4);
    EXPECT_EQ(d->y[4], 99.0);
    delayWrite2(d, 0, 1.5, 15.0);  // earlier time: 2 and 3 are dropped first
    EXPECT_EQ(d->last, 3);
    EXPECT_EQ(pointsAlongRing(*d), (std::vector<double>{-1000001.0, 0.0, 1.0, 1.5}));
}

TEST_F(DelayRing, ReadsInterpolateSearchingForwardAndBackward)
{
    Table table(1, 64);
    DelayStruct* d = table.data();
    delayIni2(d, 0, 64, 3.0, 0.0, 1.0);
    // A linear input is reproduced exactly by linear interpolation.
    for (int k = 0; k <= 40; ++k) delayWrite2(d, 0, 0.1 * k, 2 * (0.1 * k) + 1);
    const double t = 4.0;
    for (double delay : {0.05, 0.35, 2.95, 1.0, 0.0, 2.0, 0.25, 3.0, 0.001}) {
        EXPECT_NEAR(delayRead2(d, 0, delay, t), 2 * (t - delay) + 1, 1e-12) << delay;
        const int p = (d->read + d->size - 1) % d->size;
        EXPECT_LT(d->x[p], t - delay);  // x[read - 1] < tr <= x[read]
        EXPECT_GE(d->x[d->read], t - delay);
    }
    // A negative delay time extrapolates from the two newest points.
    EXPECT_NEAR(delayRead2(d, 0, -0.5, t), 2 * 4.5 + 1, 1e-12);
    EXPECT_EQ(d->read, d->last);
}

TEST_F(DelayRing, DelayOperatorChecksWritesAndReads)
{
    Table table(1, 16);
    DelayStruct* d = table.data();
    delayIni2(d, 0, 16, 2.0, 0.0, 4.0);
    EXPECT_EQ(delayFunction2(d, 0, "y", 0.0, 2.0, 0.0, 4.0), 4.0);
    EXPECT_EQ(delayFunction2(d, 0, "y", 0.0, 2.0, 1.0, 6.0), 6.0);  // delay 0 returns the input
    EXPECT_EQ(delayFunction2(d, 0, "y", 2.0 * 1.00001, 2.0, 2.0, 8.0), 4.0);  // at the limit
    const int last = d->last;

    struct Case {
        double delay;
        const char* name;
        const char* text;
    };
    const Case over[] = {
        {2.0 * 1.0000101, "a.b", "Delay time 2.00002 exceeded maximum delay time 2 in \"a.b\"\n"},
        {3.0, nullptr, "Delay time 3 exceeded maximum delay time 2 in \"\"\n"},
    };
    for (const Case& c : over) {
        logged().clear();
        did->errorCode = 0;
        EXPECT_EQ(raises([&] { delayFunction2(d, 0, c.name, c.delay, 2.0, 3.0, 9.0); }), 1);
        EXPECT_EQ(lastMessage(), c.text);
        EXPECT_EQ(logged().back().status, fmi2Error);
        EXPECT_EQ(did->errorCode, 1);
        EXPECT_EQ(d->last, last);  // nothing was stored
    }
    // A name longer than 400 characters is cut.
    static const std::string longName(500, 'n');
    EXPECT_EQ(raises([&] { delayFunction2(d, 0, longName.c_str(), 5.0, 2.0, 3.0, 9.0); }), 1);
    EXPECT_EQ(lastMessage(), "Delay time 5 exceeded maximum delay time 2 in \"" +
                                 std::string(400, 'n') + "\"\n");
}

TEST_F(DelayRing, ReadingBeforeTheOldestPointIsAnErrorAfterTheWrite)
{
    Table table(2, 16);
    DelayStruct* d = table.data();
    delayIni2(d, 1, 16, 1.0, 0.0, 0.0);
    delayWrite2(d, 1, 0.0, 0.0);
    EXPECT_EQ(raises([&] { delayFunction2(d, 1, "y", 1e6 + 2.0, 2e6, 0.5, 3.0); }), 1);
    EXPECT_EQ(lastMessage(),
              "Extrapolation to past occured in Delay-Block No. 1: \nBuffersize(=16) too small or "
              "DelayTime(=1e+06 sec) too big\nfor chosen simulation settings\nYou might increase "
              "the double Buffersize=... in corvane/source/kxblock5.c");
    EXPECT_EQ(d[1].x[d[1].last], 0.5);  // the write stays stored
    EXPECT_EQ(d[1].y[d[1].last], 3.0);
}

TEST_F(DelayRing, AFullRingIsThinnedKeepingTheOldestAndTheNewest)
{
    const int size = 20000;
    Table table(1, size);
    DelayStruct* d = table.data();
    delayIni2(d, 0, size, 1e5, 0.0, 0.0);
    for (int k = 0; k < size - 1; ++k) delayWrite2(d, 0, k, 3.0 * k);
    ASSERT_EQ(d->last, size - 1);
    ASSERT_EQ(d->first, 0);
    const std::vector<double> before(d->x, d->x + size);
    const std::vector<double> valuesBefore(d->y, d->y + size);

    delayWrite2(d, 0, size - 1, 3.0 * (size - 1));  // would reach first: thinning

    EXPECT_EQ(d->last, 0);
    EXPECT_EQ(d->x[0], size - 1);
    EXPECT_EQ(d->x[d->first], before[0]);  // the oldest point survives as first
    EXPECT_EQ(d->first, 3500);             // a sixth of the ring became free
    for (int k = 14000; k < size; ++k) {   // the newest 30 % are untouched
        ASSERT_EQ(d->x[k], before[k]) << k;
        ASSERT_EQ(d->y[k], valuesBefore[k]) << k;
    }
    // Walking back from 14000 (j = 0), the points with j mod 4 == 2 are gone.
    EXPECT_EQ(d->x[13999], before[13999]);
    EXPECT_EQ(d->x[13998], before[13997]);
    EXPECT_EQ(d->x[13997], before[13996]);
    EXPECT_EQ(d->x[13996], before[13995]);
    EXPECT_EQ(d->x[13995], before[13993]);
    const std::vector<double> t = pointsAlongRing(*d);
    EXPECT_EQ(t.size(), static_cast<size_t>(size - 3500 + 1));
    EXPECT_TRUE(strictlyIncreasing(t));

    // The linear input is still read exactly, across the wrap at index 0 too.
    for (double tr : {0.5, 1000.25, 13990.5, 19997.5, 19998.25})
        EXPECT_NEAR(delayRead2(d, 0, (size - 1) - tr, size - 1), 3.0 * tr, 1e-9) << tr;
}

TEST_F(DelayRing, WrapsAroundRepeatedlyWithoutLosingOrder)
{
    const int size = 40;
    Table table(1, size);
    DelayStruct* d = table.data();
    delayIni2(d, 0, size, 2.0, 0.0, 0.0);
    double t = 0;
    for (int k = 0; k < 400; ++k, t += 0.01) {
        const double y = delayFunction2(d, 0, "y", 0.1, 2.0, t, 5 * t);
        if (t >= 0.1) {
            ASSERT_NEAR(y, 5 * (t - 0.1), 1e-9) << t;
        }
        ASSERT_TRUE(strictlyIncreasing(pointsAlongRing(*d))) << t;
    }
}

TEST_F(DelayRing, LinearisationNeedsTheEnvironmentSwitch)
{
    Table table(1, 16);
    DelayStruct* d = table.data();
    delayIni2(d, 0, 16, 1.0, 0.0, 2.0);
    unsetenv("VRX_ENABLE_DELAY_LIN");
    iuser[3] = 2;
    EXPECT_EQ(raises([&] { delayRead2(d, 0, 0.5, 1.0); }), 1);
    EXPECT_EQ(lastMessage(),
              "A model using delay is linearized; the results would not be correct.\nIf you really "
              "want to get some results you can set the environment variable, "
              "VRX_ENABLE_DELAY_LIN, please contact support for more information.");
    EXPECT_EQ(iuser[3], 2);

    setenv("VRX_ENABLE_DELAY_LIN", "1", 1);
    EXPECT_EQ(delayRead2(d, 0, 0.5, 1.0), 2.0);
    EXPECT_EQ(iuser[3], 1);
    unsetenv("VRX_ENABLE_DELAY_LIN");
}

TEST_F(DelayRing, RingIndicesFromOutsideAreChecked)
{
    Table table(1, 8);
    DelayStruct* d = table.data();
    delayIni2(d, 0, 8, 1.0, 0.0, 0.0);

    struct Case {
        int first, read, last;
        const char* text;
    };
    const Case bad[] = {
        {8, 1, 1, "Delay-Block No. 0 has no valid buffer (size 8, first 8, read 1, last 1)\n"},
        {0, -1, 1, "Delay-Block No. 0 has no valid buffer (size 8, first 0, read -1, last 1)\n"},
        {0, 1, 9, "Delay-Block No. 0 has no valid buffer (size 8, first 0, read 1, last 9)\n"},
    };
    for (const Case& c : bad) {
        d->first = c.first;
        d->read = c.read;
        d->last = c.last;
        EXPECT_EQ(raises([&] { delayRead2(d, 0, 0.5, 1.0); }), 1);
        EXPECT_EQ(lastMessage(), c.text);
        EXPECT_EQ(raises([&] { delayWrite2(d, 0, 1.0, 1.0); }), 1);
        EXPECT_EQ(lastMessage(), c.text);
    }
    EXPECT_EQ(raises([&] { delayRead2(d, -1, 0.5, 1.0); }), 1);
    EXPECT_EQ(lastMessage(), "Delay-Block No. -1 does not exist\n");

    // A record without a block.
    DelayStruct empty{};
    EXPECT_EQ(raises([&] { delayIni2(&empty, 0, 8, 1.0, 0.0, 0.0); }), 1);
    EXPECT_EQ(lastMessage(), "Delay-Block No. 0 has no valid buffer (size 0, first 0, read 0, last 0)\n");
}

TEST_F(DelayRing, AWriteBeforeTheWholeHistoryStopsAtTheOldestPoint)
{
    Table table(1, 8);
    DelayStruct* d = table.data();
    delayIni2(d, 0, 8, 1.0, 0.0, 0.0);
    EXPECT_EQ(raises([&] { delayWrite2(d, 0, -2e6, 1.0); }), 1);
    EXPECT_EQ(lastMessage(),
              "Extrapolation to past occured in Delay-Block No. 0: \nBuffersize(=8) too small or "
              "DelayTime(=1 sec) too big\nfor chosen simulation settings\nYou might increase the "
              "double Buffersize=... in corvane/source/kxblock5.c");
    EXPECT_EQ(pointsAlongRing(*d), (std::vector<double>{-1000001.0, 0.0}));  // the ring is intact
}

TEST_F(DelayRing, ARingTooSmallToThinKeepsItsHistory)
{
    Table table(1, 3);
    DelayStruct* d = table.data();
    delayIni2(d, 0, 3, 1.0, 0.0, 0.0);
    delayWrite2(d, 0, 1.0, 1.0);
    EXPECT_EQ(raises([&] { delayWrite2(d, 0, 2.0, 2.0); }), 1);
    EXPECT_NE(lastMessage().find("Buffersize(=3) too small"), std::string::npos);
    EXPECT_EQ(pointsAlongRing(*d), (std::vector<double>{-1000001.0, 0.0, 1.0}));
}
