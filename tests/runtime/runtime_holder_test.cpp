// The run-setting holder and the simulator block: last registration wins,
// release never leaves released blocks registered, the current-block pointer,
// and the kernel services a model unit carries.
#include "runtime_test_support.h"

namespace {

struct Blocks {
    double d[5] = {};
    int i[13] = {};
};

}  // namespace

TEST(Holder, LastRegistrationWinsAndReleaseFallsBackToALiveInstance)
{
    EXPECT_EQ(getBasicICorvsimStruct(), nullptr);
    EXPECT_EQ(getBasicDCorvsimStruct(), nullptr);

    Blocks a, b, c;
    setBasicStruct(a.d, a.i);
    setBasicStruct(b.d, b.i);
    EXPECT_EQ(getBasicDCorvsimStruct(), b.d);
    EXPECT_EQ(getBasicICorvsimStruct(), b.i);

    // The registered instance keeps the holder also while another one runs.
    VRXInstanceData didA{};
    didA.basicD = a.d;
    VRXPropagateDidToThread(&didA);
    EXPECT_EQ(getBasicICorvsimStruct(), b.i);
    VRXPropagateDidToThread(nullptr);

    setBasicStruct(c.d, c.i);
    // Releasing an instance that is not the registered one changes nothing.
    releaseBasicStruct(a.d, a.i);
    EXPECT_EQ(getBasicDCorvsimStruct(), c.d);
    // Releasing the registered one hands the holder to the newest live one.
    releaseBasicStruct(c.d, c.i);
    EXPECT_EQ(getBasicDCorvsimStruct(), b.d);
    EXPECT_EQ(getBasicICorvsimStruct(), b.i);
    releaseBasicStruct(b.d, b.i);
    EXPECT_EQ(getBasicDCorvsimStruct(), nullptr);
    EXPECT_EQ(getBasicICorvsimStruct(), nullptr);
    releaseBasicStruct(b.d, b.i);  // a second release is harmless
    EXPECT_EQ(getBasicDCorvsimStruct(), nullptr);
}

TEST(Holder, ReRegistrationMovesAnInstanceToTheFront)
{
    Blocks a, b;
    setBasicStruct(a.d, a.i);
    setBasicStruct(b.d, b.i);
    setBasicStruct(a.d, a.i);
    releaseBasicStruct(a.d, a.i);
    EXPECT_EQ(getBasicDCorvsimStruct(), b.d);
    releaseBasicStruct(b.d, b.i);
    EXPECT_EQ(getBasicDCorvsimStruct(), nullptr);
}

TEST(SimulatorBlock, CurrentBlockAndDefaultBlock)
{
    EXPECT_EQ(corvsimGetThreadData(), &dataNoDll);
    EXPECT_STREQ(dataNoDll.logFileName, "?????");
    EXPECT_STREQ(dataNoDll.programName, "?????");
    EXPECT_EQ(dataNoDll.infoStream, nullptr);
    EXPECT_EQ(dataNoDll.messageCallback, nullptr);
    EXPECT_EQ(dataNoDll.embedded, 0);
    EXPECT_EQ(dataNoDll.diagnostics, nullptr);

    Blocks a, k;
    setBasicStruct(a.d, a.i);
    ThreadCorvsimSimulator kernelBlock{};
    corvsimSetThreadData(&kernelBlock);
    EXPECT_EQ(corvsimGetThreadData(), &kernelBlock);
    EXPECT_EQ(getBasicDCorvsimStruct(), nullptr);
    setBasicStruct(k.d, k.i);
    EXPECT_EQ(kernelBlock.basicD, k.d);
    EXPECT_EQ(dataNoDll.basicD, a.d);
    corvsimUnSetThreadData(&kernelBlock);
    EXPECT_EQ(corvsimGetThreadData(), &dataNoDll);
    EXPECT_EQ(getBasicDCorvsimStruct(), a.d);

    // Release reaches the default block even while another block is current.
    corvsimSetThreadData(&kernelBlock);
    releaseBasicStruct(a.d, a.i);
    releaseBasicStruct(k.d, k.i);
    EXPECT_EQ(kernelBlock.basicD, nullptr);
    corvsimUnSetThreadData(nullptr);
    EXPECT_EQ(getBasicDCorvsimStruct(), nullptr);
}

TEST(SimulatorBlock, BlockUtilitySettingsAndInterruptPoll)
{
    const double expected[] = {0, 0, 0, 1e-10, 1e-4};
    for (int type = 1; type <= 5; ++type) {
        double value = -1;
        int ierr = -1;
        blosid_(&type, &value, &ierr);
        EXPECT_EQ(value, expected[type - 1]);
        EXPECT_EQ(ierr, 0);
    }
    for (int type : {0, 6, -3}) {
        double value = -1;
        int ierr = -1;
        blosid_(&type, &value, &ierr);
        EXPECT_EQ(value, 0.0);
        EXPECT_EQ(ierr, 1);
    }
    double x[2] = {1, 2};
    // no console installed its poll: the solver is never interrupted
    EXPECT_EQ(kxSolverPoll(3, 2, x, nullptr), 0);
    EXPECT_EQ(kxSolverPoll(-1, 0, nullptr, nullptr), 0);
}

TEST(BlockServices, InstanceBlocksAndTimersFallBackToTemplateOrHolder)
{
    Blocks registered, own;
    setBasicStruct(registered.d, registered.i);
    VRXInstanceData did{};
    EXPECT_EQ(getBasicDCorvsimStructNew(nullptr), registered.d);
    EXPECT_EQ(getBasicDCorvsimStructNew(&did), registered.d);
    did.basicD = own.d;
    EXPECT_EQ(getBasicDCorvsimStructNew(&did), own.d);
    releaseBasicStruct(registered.d, registered.i);

    int count = -1;
    did.timerCount = 0;
    EXPECT_EQ(GetCorvaneTimers(&did, &count), VRX_timers(&did));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(GetCorvaneTimers(nullptr, nullptr), VRX_timers(&tempData));
    CorvaneOnInterrupt();
}

TEST(BlockServices, QueriesReadTheCurrentInstanceOrTheTemplate)
{
    VRXInstanceData did{};
    did.time = 2;
    did.initialTime = 1;
    did.event = 1;
    tempData.time = 5;
    VRXPropagateDidToThread(&did);
    EXPECT_EQ(CorvsimGetTime2(), 2.0);
    EXPECT_EQ(initialTime(), 1.0);
    EXPECT_EQ(isModelicaEvent(), 1);
    EXPECT_EQ(GlobalErrorPointer(), &did.errorCode);
    VRXPropagateDidToThread(nullptr);
    EXPECT_EQ(CorvsimGetTime2(), 5.0);
    EXPECT_EQ(isModelicaEvent(), 0);
    EXPECT_EQ(GlobalErrorPointer(), &tempData.errorCode);
    tempData.time = 0;
}

TEST(BlockServices, TimeEventsKeepTheEarliestAndMergeNeighbours)
{
    Blocks b;
    b.d[2] = 1e100;
    VRXInstanceData did{};
    did.basicD = b.d;
    did.nextTimeEventCandidate = 1e30;
    registerTimeEventNew(2.0, &did);
    EXPECT_EQ(b.d[2], 2.0);
    registerTimeEventNew(3.0, &did);  // later: not recorded
    EXPECT_EQ(b.d[2], 2.0);
    registerTimeEventNew(1.0, &did);
    EXPECT_EQ(b.d[2], 1.0);
    const double near = 1.0 + 2e-16;  // within the merge tolerance: the later one is kept
    registerTimeEventNew(near, &did);
    EXPECT_EQ(b.d[2], near);
}
