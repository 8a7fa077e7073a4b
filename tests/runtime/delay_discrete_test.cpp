// Discrete delays: the change list of a piecewise-constant input, the search
// for the change in force, the crossing functions of the root-finder form and
// the time events of the event form.
#include <cmath>
#include <string>

#include "delay_test_support.h"

using delaytest::InstanceInCall;
using delaytest::lastMessage;
using delaytest::raises;
using delaytest::Table;
using vrxtest::logged;

namespace {

using DiscreteDelay = InstanceInCall;

// A discrete record as the two operators initialise it: one point at
// t0 - |delay| - 1e6 holding u0.
void initialise(DelayStruct* d, int i, double delay, double t0, double u0)
{
    int initialised = 0;
    int event = -1;
    delayDDFunction2(d, &initialised, i, d[i].size, 0, &event, u0, delay, t0);
    EXPECT_EQ(initialised, 1);
    EXPECT_EQ(event, 0);
}

}  // namespace

TEST_F(DiscreteDelay, OnlyChangesAreStored)
{
    Table table(1, 8);
    DelayStruct* d = table.data();
    initialise(d, 0, 1.0, 0.0, 0.0);
    EXPECT_EQ(d->first, 0);
    EXPECT_EQ(d->last, 0);
    EXPECT_EQ(d->read, 0);
    EXPECT_EQ(d->x[0], -1000001.0);

    delayDWrite2(d, 0, 0.0, 0.5);  // same value: nothing
    EXPECT_EQ(d->last, 0);
    delayDWrite2(d, 0, 2.0, 0.5);
    delayDWrite2(d, 0, 2.0, 0.7);
    delayDWrite2(d, 0, 3.0, 0.9);
    EXPECT_EQ(d->last, 2);
    delayDWrite2(d, 0, 5.0, 0.9);  // a repeated evaluation replaces its change
    EXPECT_EQ(d->last, 2);
    EXPECT_EQ(d->y[2], 5.0);
    delayDWrite2(d, 0, 2.0, 0.6);  // the value in force before 0.9 again: that change is dropped
    EXPECT_EQ(d->last, 1);
    delayDWrite2(d, 0, std::nan(""), 0.8);  // an unordered value counts as a change
    EXPECT_EQ(d->last, 2);
}

TEST_F(DiscreteDelay, NextChangeIsFoundForwardAndBackward)
{
    Table table(1, 8);
    DelayStruct* d = table.data();
    initialise(d, 0, 1.0, 0.0, 0.0);
    for (double t : {1.0, 2.0, 3.0}) delayDWrite2(d, 0, t, t);

    struct Case {
        double tr;
        int result;
        double tNext;
        double inForce;
    };
    const Case cases[] = {
        {0.5, 1, 1.0, 0.0}, {1.5, 1, 2.0, 1.0}, {2.0, 1, 3.0, 2.0},
        {3.5, 0, -7.0, 3.0},  // the newest change is in force: tNext untouched
        {1.2, 1, 1.0, 1.0},   // time went back: tNext is the change in force
    };
    for (const Case& c : cases) {
        double tNext = -7.0;
        EXPECT_EQ(delayDnext2(d, 0, c.tr, &tNext), c.result) << c.tr;
        EXPECT_EQ(tNext, c.tNext) << c.tr;
        EXPECT_EQ(d->y[d->read], c.inForce) << c.tr;
    }
}

TEST_F(DiscreteDelay, CrossingFunctionsAnnounceAndFollowTheChange)
{
    Table table(1, 8);
    DelayStruct* d = table.data();
    int initialised = 0;
    int changed = 0;
    double crossing = 0;
    double z[2] = {0, 0};
    const double delay = 1.0;
    auto step = [&](double t, double u) {
        return delayDCFunction2(d, &initialised, 0, 8, 1, &crossing, z, &changed, u, delay, t);
    };

    EXPECT_EQ(step(0.0, 0.0), 0.0);
    EXPECT_EQ(z[1], 1.0);  // read = last: nothing pending
    EXPECT_EQ(z[0], -crossing);

    EXPECT_EQ(step(0.5, 2.0), 0.0);  // a change at 0.5 is stored, output still 0
    EXPECT_EQ(changed, 0);
    EXPECT_NEAR(z[1], 1.0, 1e-15);
    EXPECT_EQ(step(1.4, 2.0), 0.0);
    EXPECT_GT(z[1], 0.0);
    EXPECT_NEAR(z[1], 0.1, 1e-12);
    EXPECT_EQ(changed, 0);

    EXPECT_EQ(step(1.5, 2.0), 2.0);  // t - delay reached the change
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(z[1], 1.0);
    EXPECT_EQ(crossing, 0.0);
    EXPECT_EQ(z[0], 0.0);

    changed = 0;
    EXPECT_EQ(step(1.6, 2.0), 2.0);
    EXPECT_EQ(changed, 0);  // changed is only ever set, here not again
    EXPECT_NEAR(crossing, 0.1, 1e-12);
}

TEST_F(DiscreteDelay, EventFormRegistersTheDelayedChange)
{
    Table table(1, 8);
    DelayStruct* d = table.data();
    int initialised = 0;
    int event = -1;
    const double delay = 1.0;
    EXPECT_EQ(delayDDFunction2(d, &initialised, 0, 8, 1, &event, 0.0, delay, 0.0), 0.0);
    EXPECT_EQ(event, 0);
    EXPECT_EQ(duser[2], 1e100);

    // The input changes at 0.5: the output changes at 1.5, announced as a time event.
    EXPECT_EQ(delayDDFunction2(d, &initialised, 0, 8, 1, &event, 2.0, delay, 0.5), 0.0);
    EXPECT_EQ(event, 0);
    EXPECT_EQ(duser[2], 1.5);

    duser[2] = 1e100;  // the block entry's reset at the event
    EXPECT_EQ(delayDDFunction2(d, &initialised, 0, 8, 1, &event, 2.0, delay, 1.5), 2.0);
    EXPECT_EQ(event, 0);
    EXPECT_EQ(duser[2], 1e100);  // nothing more pending

    // Time went back before the change: the change in force is due now.
    EXPECT_EQ(delayDDFunction2(d, &initialised, 0, 8, 1, &event, 2.0, delay, 1.2), 0.0);
    EXPECT_EQ(event, 1);

    // Without write nothing is stored or announced.
    EXPECT_EQ(delayDDFunction2(d, &initialised, 0, 8, 0, &event, 7.0, delay, 1.3), 0.0);
    EXPECT_EQ(event, 0);
    EXPECT_EQ(d->last, 1);
}

TEST_F(DiscreteDelay, TooManyChangesLoseTheOldestAndReadingThereIsAnError)
{
    Table table(2, 4);
    DelayStruct* d = table.data();
    initialise(d, 1, 1.0, 0.0, 0.0);
    for (double t : {1.0, 2.0, 3.0, 4.0}) delayDWrite2(d, 1, t, t);
    EXPECT_EQ(d[1].first, 1);  // the oldest change was dropped
    EXPECT_EQ(d[1].last, 0);
    EXPECT_EQ(d[1].x[d[1].first], 1.0);

    double tNext = 0;
    EXPECT_EQ(raises([&] { delayDnext2(d, 1, 0.5, &tNext); }), 1);
    EXPECT_EQ(lastMessage(),
              "Extrapolation to past occured in Delay-Block No. 1: \nBuffersize(=4) too small or too "
              "many changes for discrete variable\nfor chosen simulation settings\nYou might "
              "increase the double Buffersize=... in corvane/source/kxblock5.c");
    EXPECT_EQ(logged().back().status, fmi2Error);
    EXPECT_EQ(did->errorCode, 1);

    EXPECT_EQ(delayDnext2(d, 1, 2.5, &tNext), 1);
    EXPECT_EQ(d[1].y[d[1].read], 2.0);
}
