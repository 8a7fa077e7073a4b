// The internal hybrid step: it stops at the first event and leaves the event
// to the event functions of model exchange, then integrates on.
#include "fmiCoSimFunctions_int.h"
#include "integration_test_model.h"

#if !VRX_WINDOWS_BUILD

namespace {

TEST(HybridStep, StopsAtTheRootAndGoesOnAfterTheHostHandledIt)
{
    ModelInstance* m = itm::newSlave("hybrid");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->mode, VRX_MODE_CONTINUOUS);
    int stopped = -1;
    double at = -1.0;
    ASSERT_EQ(fmiHybridDoStep_(m, 0.0, 1.0, fmi2True, &stopped, &at), fmi2OK);
    EXPECT_EQ(stopped, 1);
    EXPECT_NEAR(at, std::log(2.0), 1e-6);
    EXPECT_EQ(m->time, at);
    EXPECT_EQ(m->mode, VRX_MODE_STEP_AT_EVENT);

    // Until the event is handled, every call stops at it again.
    stopped = 0;
    ASSERT_EQ(fmiHybridDoStep_(m, at, 1.0 - at, fmi2True, &stopped, &at), fmi2OK);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(m->time, at);

    fmi2EventInfo info{};
    info.newDiscreteStatesNeeded = fmi2True;
    for (int k = 0; k < 10 && info.newDiscreteStatesNeeded; ++k)
        ASSERT_EQ(fmiNewDiscreteStates_(m, &info), fmi2OK);
    ASSERT_EQ(m->mode, VRX_MODE_EVENT_CONVERGED);
    EXPECT_EQ(m->W[0], 1.0);  // the model reset X[0]

    // A point off the instance's time is refused with fmi2Discard.
    EXPECT_EQ(fmiHybridDoStep_(m, at + 0.1, 0.1, fmi2True, &stopped, &at), fmi2Discard);

    ASSERT_EQ(fmiHybridDoStep_(m, at, 1.0 - at, fmi2True, &stopped, &at), fmi2OK);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(m->time, 1.0);
    EXPECT_EQ(m->mode, VRX_MODE_CONTINUOUS);
    EXPECT_NEAR(m->X[0], std::exp(-(1.0 - std::log(2.0))), 1e-5);

    double next = 0.0;
    EXPECT_EQ(fmiGetNextEventTime_(m, &next), fmi2OK);
    EXPECT_GE(next, 1e30);
    itm::freeSlave(m);
}


// A step below the resolution of the time over which a state decaying at 1e8
// per second changes by more than its tolerance: refused with fmi2Discard,
// nothing moved and no event reported; the instance steps on.
TEST(HybridStep, StepTheTimeCannotResolveIsDiscardedWithNothingMoved)
{
    ModelInstance* m = itm::newSlave("hybridunresolved", 1e-9, false, -1.0, [](ModelInstance* s) {
        s->DP[itm::kRootsOn] = 0.0;
        s->DP[itm::kK] = 1e8;
    });
    ASSERT_NE(m, nullptr);
    const double x0 = m->X[0];
    int stopped = -1;
    double at = -1.0;
    EXPECT_EQ(fmiHybridDoStep_(m, 0.0, 4.4e-16, fmi2True, &stopped, &at), fmi2Discard);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(m->time, 0.0);
    EXPECT_EQ(m->X[0], x0);
    EXPECT_EQ(m->mode, VRX_MODE_CONTINUOUS);
    ASSERT_EQ(fmiHybridDoStep_(m, 0.0, 1e-8, fmi2True, &stopped, &at), fmi2OK);
    EXPECT_EQ(m->time, 1e-8);
    EXPECT_NEAR(m->X[0], std::exp(-1.0), 1e-8);
    itm::freeSlave(m);
}

}  // namespace

#endif
