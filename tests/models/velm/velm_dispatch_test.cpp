// Which sections of velm run on which call: the status and skip words, the
// demand levels, the one-iteration request and a homotopy step.
#include "velm_test_support.h"

namespace {

constexpr double kUnset = 12345.0;

int closed = 0;
void countingDestructor(void* object)
{
    ++closed;
    Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M(object);
}

class VelmDispatch : public velmtest::Velm {
protected:
    void SetUp() override
    {
        Velm::SetUp();
        ASSERT_EQ(initialise(), 0);
        // After initialisation, with a pass that is neither initial nor an event.
        did->initial = 0;
        did->event = 0;
        did->parametersChanged = 0;
        mark();
    }
    // Sentinels in one output of each level: Y[0] (level 1), F[7] (level 2),
    // W[2] (level 3).
    void mark() { Y[0] = F[7] = W[2] = kUnset; }
    bool level1() const { return Y[0] != kUnset; }
    bool level2() const { return F[7] != kUnset; }
    bool level3() const { return W[2] != kUnset; }
};

}  // namespace

TEST_F(VelmDispatch, DemandLevels)
{
    const struct {
        int idemand, icall;
        bool l1, l2, l3;
        int icallAfter;
    } cases[] = {
        {1, 0, true, false, false, 1}, {2, 1, false, true, false, 2},
        {3, 0, true, true, true, 3},   {4, 3, true, true, true, 3},
        {2, 2, false, false, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idemand * 10 + c.icall);
        mark();
        icall = c.icall;
        EXPECT_EQ(equations(c.idemand), 0);
        EXPECT_EQ(level1(), c.l1);
        EXPECT_EQ(level2(), c.l2);
        EXPECT_EQ(level3(), c.l3);
        EXPECT_EQ(icall, c.icallAfter);
    }
}

TEST_F(VelmDispatch, EventPassRunsAllLevelsAndCountsIt)
{
    did->event = 1;
    icall = 3;
    const double count = Y[17];
    EXPECT_EQ(equations(3), 0);
    EXPECT_TRUE(level1() && level2() && level3());
    EXPECT_EQ(Y[17], count + 1);
}

TEST_F(VelmDispatch, OneIterationRequestSuppressesTheLevels)
{
    did->oneIteration = -1;
    icall = 0;
    EXPECT_EQ(equations(4), 0);
    EXPECT_FALSE(level1() || level2() || level3());
    EXPECT_EQ(icall, 0);
}

TEST_F(VelmDispatch, TerminateRequestStillRunsTheEquations)
{
    icall = 0;
    EXPECT_EQ(equations(3, -999), -999);
    EXPECT_TRUE(level1() && level2() && level3());
}

TEST_F(VelmDispatch, EarlierErrorRunsOnlyTheEntry)
{
    icall = 0;
    did->event = 1;
    const double count = Y[17];
    EXPECT_EQ(equations(3, 1), 1);
    EXPECT_FALSE(level1() || level2() || level3());
    EXPECT_EQ(Y[17], count + 1);
    // A recorded error reaches the status.
    did->errorCode = 5;
    EXPECT_EQ(equations(3, 1), 5);
#if !VRX_WINDOWS_BUILD
    // A skipped pass (Linux block only) runs the entry alone too.
    did->errorCode = 0;
    iuser[12] = 1;
    EXPECT_EQ(equations(3), 0);
    EXPECT_FALSE(level1() || level2() || level3());
    iuser[12] = 0;
#endif
}

TEST_F(VelmDispatch, HomotopyStepEndsAfterTheEndOfInitialisation)
{
    // The initial pass writes the outputs of levels 1 and 2 too; the limiter
    // indicators and the control errors belong to the level sections alone.
    QZ[6] = kUnset;
    did->initial = 1;
    did->event = 1;
    did->homotopyActive = 1;
    did->lambda = 0.5;
    icall = 0;
    closed = 0;
    VRX_externalObjects(did)[0].destructor = countingDestructor;
    EXPECT_EQ(equations(0), -996);
    EXPECT_EQ(QZ[6], kUnset);
    EXPECT_FALSE(level3());
    EXPECT_EQ(closed, 0) << "no table construction during a homotopy step";
    // The limiters lie half way between the limited and the unlimited start.
    EXPECT_EQ(W[1], -2.0);
    EXPECT_EQ(did->homotopyUsed, 1);
    // Lambda 0: the unlimited start whatever the limits; lambda 1 ends the homotopy.
    did->lambda = 0.0;
    did->errorCode = 0;
    EXPECT_EQ(equations(0), -996);
    did->lambda = 1.0;
    did->errorCode = 0;
    EXPECT_EQ(equations(0), 0);
    EXPECT_EQ(did->homotopyActive, 0);
    EXPECT_NE(QZ[6], kUnset);
    EXPECT_TRUE(level3());
}
