// Clocks and profiling timers, driven through the timer hook or an injected
// clock; nothing here waits for real time to pass.
#include <ctime>

#include "runtime_test_support.h"

namespace {

// A clock that advances only when the test says so, in clock units.
double fakeNow = 0;
int hookCalls = 0;

double fakeTimer(double* start, int flag)
{
    ++hookCalls;
#if VRX_WINDOWS_BUILD
    const double perSecond = 1e3;
#else
    const double perSecond = 1e6;
#endif
    if (flag) return (fakeNow - *start) / perSecond;
    if (start) *start = fakeNow;
    return fakeNow;
}

struct HookGuard {
    explicit HookGuard(CorvaneTimerCounterFunction f) { CorvaneTimerCounterCallback = f; }
    ~HookGuard() { CorvaneTimerCounterCallback = nullptr; }
};

}  // namespace

TEST(Timers, MyCPUTimeStartsAtZero)
{
    HookGuard hook(fakeTimer);
#if VRX_WINDOWS_BUILD
    fakeNow = 1.7e9;
    const double second = 1e3;
#else
    fakeNow = 1.7e15;  // an absolute wall-clock reading in microseconds
    const double second = 1e6;
#endif
    EXPECT_EQ(MyCPUTime(), 0.0);
    fakeNow += 2.5 * second;
    EXPECT_DOUBLE_EQ(MyCPUTime(), 2.5);
    fakeNow += 0.5 * second;
    EXPECT_DOUBLE_EQ(MyCPUTime(), 3.0);
}

// Each run counts from its own first call: runs one after another (a sweep
// in one process) and side by side (two instances of a unit) each start at
// 0 and read the time since then, whatever the process's own run reads.
TEST(Timers, EachRunCountsFromItsOwnFirstCall)
{
    HookGuard hook(fakeTimer);
#if VRX_WINDOWS_BUILD
    const double second = 1e3;
    fakeNow = 3.1e9;
#else
    const double second = 1e6;
    fakeNow = 1.8e15;
#endif
    VrxRunClock run1 = {}, run2 = {}, run3 = {};
    struct Reading {
        VrxRunClock* run;
        double advance;  // seconds before the call
        double expected;
    };
    const Reading readings[] = {
        {&run1, 0, 0.0}, {&run1, 2, 2.0}, {&run1, 4, 6.0},
        {&run2, 1, 0.0}, {&run2, 3, 3.0}, {&run1, 0, 10.0},
        {&run3, 5, 0.0}, {&run2, 0, 8.0}, {&run3, 0.5, 0.5},
    };
    for (const Reading& r : readings) {
        fakeNow += r.advance * second;
        EXPECT_EQ(VrxSetRunClock(r.run), nullptr);
        EXPECT_DOUBLE_EQ(MyCPUTime(), r.expected);
        EXPECT_EQ(VrxSetRunClock(nullptr), r.run);
    }
    // A run started again (an instance reset) counts from 0 once more.
    run1 = VrxRunClock{};
    VrxSetRunClock(&run1);
    EXPECT_EQ(MyCPUTime(), 0.0);
    VrxSetRunClock(nullptr);
}

TEST(Timers, HookReplacesTheWholeTimer)
{
    HookGuard hook([](double*, int flag) { return flag ? 42.0 : 7.0; });
    double start = -1;
    EXPECT_EQ(CorvaneTimerCounterSince(&start, 0), 7.0);
    EXPECT_EQ(start, -1);  // neither reads the clock nor stores a reading
    EXPECT_EQ(CorvaneTimerCounterSince(&start, 1), 42.0);
    EXPECT_EQ(CorvaneTimerCounterSince(nullptr, 0), 7.0);
}

TEST(Timers, CounterStoresReadingAndMeasuresSeconds)
{
    double start = 0;
    double r = CorvaneTimerCounterSince(&start, 0);
    EXPECT_EQ(start, r);
    EXPECT_GT(r, 0.0);
    EXPECT_GE(CorvaneTimerCounterSince(&start, 1), 0.0);
    EXPECT_GT(CorvaneTimerCounterSince(nullptr, 0), 0.0);
#if !VRX_WINDOWS_BUILD
    // Microseconds of wall-clock time since the epoch.
    double seconds = static_cast<double>(std::time(nullptr));
    EXPECT_NEAR(myclock() * 1e-6, seconds, 5.0);
    // A start reading one second back measures about one second.
    start = myclock() - 1e6;
    EXPECT_NEAR(CorvaneTimerCounterSince(&start, 1), 1.0, 0.5);
#endif
}

#if VRX_WINDOWS_BUILD
namespace {
long injectedMs = 0;
}

TEST(Timers, MillisecondClockKeepsGrowingAcrossTheWrap)
{
    VrxSetMillisecondClock([] { return injectedMs; });
    injectedMs = 100;
    EXPECT_EQ(myclock(), 100.0);
    injectedMs = 2147483647;
    EXPECT_EQ(myclock(), 2147483647.0);
    injectedMs = -1;  // below the previous reading: no clock, 0, nothing changes
    EXPECT_EQ(myclock(), 0.0);
    injectedMs = -2147483647 - 1;  // the 32-bit reading wrapped
    EXPECT_EQ(myclock(), 2147483648.0);
    injectedMs = 10;  // still the same offset
    EXPECT_EQ(myclock(), 4294967296.0 + 10.0);
    injectedMs = 5;  // a lower reading wraps again
    EXPECT_EQ(myclock(), 2 * 4294967296.0 + 5.0);

    double start = 0;
    injectedMs = 20;
    CorvaneTimerCounterSince(&start, 0);
    injectedMs = 1020;
    EXPECT_DOUBLE_EQ(CorvaneTimerCounterSince(&start, 1), 1.0);
    VrxSetMillisecondClock(nullptr);
}
#endif

namespace {

// Ends a measurement of e seconds on the entry.
void measure(ProfilingTimer* entry, double e, const char* name = "block")
{
#if VRX_WINDOWS_BUILD
    const double unit = 1e3;
#else
    const double unit = 1e6;
#endif
    double start = fakeNow;
    fakeNow += e * unit;
    corvaneEndTimer(1, entry, &start, name, 0.0, nullptr, 0);
}

}  // namespace

TEST(Timers, EndTimerStatistics)
{
    HookGuard hook(fakeTimer);
    fakeNow = 1000;

    ProfilingTimer t{};
    measure(&t, 0.004, "first");
    EXPECT_EQ(t.calls, 1);
    EXPECT_EQ(t.reportCalls, 1);
    EXPECT_DOUBLE_EQ(t.minTime, 0.004);
    EXPECT_DOUBLE_EQ(t.maxTime, 0.004);
    EXPECT_DOUBLE_EQ(t.totalTime, 0.004);
    EXPECT_DOUBLE_EQ(t.reportMinTime, 0.004);
    EXPECT_DOUBLE_EQ(t.reportMaxTime, 0.004);
    EXPECT_DOUBLE_EQ(t.reportTotalTime, 0.004);
    EXPECT_STREQ(t.blockName, "first");

    measure(&t, 0.006, "second");
    EXPECT_EQ(t.calls, 2);
    EXPECT_DOUBLE_EQ(t.maxTime, 0.006);
    EXPECT_DOUBLE_EQ(t.totalTime, 0.010);
    EXPECT_STREQ(t.blockName, "first");

    // An outlier above 2000 times the largest changes nothing.
    ProfilingTimer before = t;
    measure(&t, 0.006 * 2000 * 1.01);
    EXPECT_EQ(t.calls, before.calls);
    EXPECT_EQ(t.reportCalls, before.reportCalls);
    EXPECT_EQ(t.totalTime, before.totalTime);
    EXPECT_EQ(t.maxTime, before.maxTime);

    // Below half the smallest within the first ten: both series restart.
    measure(&t, 0.001, "restart");
    EXPECT_EQ(t.calls, 1);
    EXPECT_EQ(t.reportCalls, 1);
    EXPECT_DOUBLE_EQ(t.minTime, 0.001);
    EXPECT_DOUBLE_EQ(t.maxTime, 0.001);
    EXPECT_DOUBLE_EQ(t.totalTime, 0.001);
    EXPECT_DOUBLE_EQ(t.reportTotalTime, 0.001);
    EXPECT_DOUBLE_EQ(t.reportMinTime, 0.001);
    EXPECT_DOUBLE_EQ(t.reportMaxTime, 0.001);
    EXPECT_STREQ(t.blockName, "restart");

    // A null entry only measures.
    hookCalls = 0;
    double start = fakeNow;
    corvaneEndTimer(0, nullptr, &start, "none", 0.0, nullptr, 0);
    EXPECT_EQ(hookCalls, 1);
}

TEST(Timers, NoRestartAfterTenMeasurements)
{
    HookGuard hook(fakeTimer);
    fakeNow = 0;
    ProfilingTimer t{};
    for (int k = 0; k < 11; ++k) measure(&t, 0.01);
    measure(&t, 0.001);
    EXPECT_EQ(t.calls, 12);
    EXPECT_DOUBLE_EQ(t.minTime, 0.001);
    EXPECT_DOUBLE_EQ(t.reportMinTime, 0.001);
}

TEST(Timers, KernelOnlyEntriesDoNothing)
{
    const char* names[] = {"a"};
    const double nominals[] = {1.0};
    VrxErrCountCollectIterationNamesAndNominals(0, 1, 0, 1, names, nominals);
    WriteHomotopyItem(0.5, nullptr);
    SUCCEED();
}
