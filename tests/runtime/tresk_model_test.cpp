// The generated code of tresk driven through the block entry, as the FMI
// layer's gate drives it: rounding at events, the crossing functions between
// events, the demand-level sections, and the model's constants.
#include "../../models/tresk/kxmodel.cpp"
#include "../../models/tresk/description.cpp"
#include "../../models/common/declare/declare.cpp"

#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "../models/model_test_support.h"

namespace {

// Makes single block calls on one model instance and checks the outputs Y, the crossing functions
// QZ and the relation states they leave. SetUp opens the instance and allocates its record before
// declare_ fills U; a test then initialises at a chosen U[0] and calls again at chosen demand
// levels. Those calls share U, Y, QZ, did and icall, so a result depends on the calls before it.
// In particular, icall carries the level already evaluated into the next call unless a test sets
// it.
class Tresk : public vrxtest::ModelInstance {
protected:
    void SetUp() override
    {
        openInstance("tresk", /*loggingOn=*/0);
        // Skipping returns from SetUp at this point, so the record is not allocated and the test
        // body does not run; TearDown still does.
        if (static_cast<size_t>(vrxInstanceDataSize()) != vrxInstanceLayout.recordSize)
            GTEST_SKIP() << "the runtime sizes the instance data from a layout other than the "
                            "model's";
        allocateRecord(vrxInstanceDataSize());
        declare_(nullptr, nullptr, U, nullptr, &QiErr);
    }
    void TearDown() override { closeInstance({/*resetRunState=*/false, /*delayBuffer=*/true}); }

    // One block call at the given demand level, as the gate makes it; returns QiErr.
    int call(int demand, double t = 0.0)
    {
        // icall stays as the last call left it, so whoever changes U and wants new outputs sets it
        // to 0 first. QiErr is cleared so that the code returned belongs to this call.
        idemand = demand;
        time = t;
        QiErr = 0;
        kxblock_tid(&idemand, &icall, &time, nullptr, nullptr, U, nullptr, nullptr, nullptr,
                    nullptr, Y, nullptr, QZ, duser, iuser, nullptr, did, &QiErr, 0);
        return QiErr;
    }
    // Initialisation at Aircraft_State = u.
    void initialiseAt(double u)
    {
        U[0] = u;
        icall = 0;
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(call(0), 0);
    }
    // A new input value between events: the cache is stale, no event.
    int outputsAt(double u, double t)
    {
        U[0] = u;
        icall = 0;
        return call(1, t);
    }

    double U[TRESK_NU] = {};
    double Y[TRESK_NY] = {};
    double QZ[TRESK_NZ] = {};
};

TEST_F(Tresk, RoundsHalvesAwayFromZeroAtInitialisation)
{
    struct Case {
        double u;
        double rounded;
    };
    const Case cases[] = {{2.5, 3},   {-2.5, -3}, {0.49, 0}, {-0.49, 0}, {0, 0},
                          {1.5, 2},   {-1.5, -2}, {3.7, 4},  {-3.2, -3}, {0.5, 1},
                          {-0.5, -1}, {2.4999, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        initialiseAt(c.u);
        EXPECT_EQ(Y[1], c.rounded);
        // -0.0 compares equal to 0, so the check above cannot see the sign. At -0.49 the ceiling
        // form gives ceil(-0.99), which is -0 in floating point and must come out as +0.
        EXPECT_FALSE(std::signbit(Y[1]) && Y[1] == 0) << "a rounded zero is +0";
        // The live relation's crossing functions enclose the argument.
        const int live = VRX_relationState(did)[1] ? 2 : 3;
        // Relation 2 owns QZ[2] and QZ[3], relation 3 owns QZ[4] and QZ[5]. The lower function may
        // be exactly 0, the upper may not.
        EXPECT_LE(QZ[2 * live - 2], 0);
        EXPECT_GT(QZ[2 * live - 1], 0);
        EXPECT_EQ(*treskRoundingOffset(did, live), 1e-4);
    }
}

TEST_F(Tresk, FirstRelationDecidesTheRoundingForm)
{
    initialiseAt(0.0);  // 0 > 0 is false: ceil(0 - 0.5)
    EXPECT_EQ(VRX_relationState(did)[1], 0);
    EXPECT_EQ(*treskRoundingArgument(did, 3), -0.5);
    EXPECT_EQ(Y[1], 0);
    initialiseAt(0.25);  // floor(0.5 + 0.25)
    EXPECT_EQ(VRX_relationState(did)[1], 1);
    EXPECT_EQ(*treskRoundingArgument(did, 2), 0.75);
    // The first relation has the single threshold 0, so both entries of its pair carry the same
    // value.
    EXPECT_EQ(QZ[0], QZ[1]);
}

TEST_F(Tresk, OutputPassesTheSecondInputThroughWithoutEvents)
{
    initialiseAt(1.0);
    const double rounded = Y[1];
    for (double u1 : {0.0, -7.25, 1e6, 3.5}) {
        U[1] = u1;
        icall = 0;
        ASSERT_EQ(call(1, 0.5), 0);
        EXPECT_EQ(Y[0], u1);
        EXPECT_EQ(Y[1], rounded);
        EXPECT_EQ(did->event, 0);
    }
}

TEST_F(Tresk, ChangeWithinTheRoundingIntervalChangesNothing)
{
    initialiseAt(2.1);
    ASSERT_EQ(Y[1], 2);
    std::vector<double> signs;
    for (double z : QZ) signs.push_back(z > 0);
    // These inputs all stay between 1.5 and 2.5: floor(1.51 + 0.5) and floor(2.45 + 0.5) are both
    // 2, so no crossing function may change sign.
    for (double u : {2.2, 1.6, 2.45, 1.51}) {
        SCOPED_TRACE(u);
        ASSERT_EQ(outputsAt(u, 0.5), 0);
        EXPECT_EQ(Y[1], 2);
        for (int k = 0; k < TRESK_NZ; ++k) EXPECT_EQ(QZ[k] > 0, signs[k]) << "QZ[" << k << "]";
    }
}

TEST_F(Tresk, CrossingTwoAndAHalfUpwardsLeadsToAnEvent)
{
    initialiseAt(2.0);
    ASSERT_EQ(Y[1], 2);
    ASSERT_GT(QZ[3], 0);
    // Between events the output holds while the upper crossing function turns.
    ASSERT_EQ(outputsAt(2.6, 1.0), 0);
    EXPECT_EQ(Y[1], 2);
    // The argument is now 3.1 while the held value is still 2, so it has passed the upper bound 3.
    EXPECT_LT(QZ[3], 0);
    // The event update: the rounded value changed, so no informational status.
    EXPECT_EQ(call(5, 1.0), 0);
    EXPECT_EQ(Y[1], 3);
    // The event moved the interval up with the rounded value: 3.1 lies between 3 and 4, so both
    // functions have their usual signs again.
    EXPECT_GT(QZ[3], 0);
    EXPECT_LT(QZ[2], 0);
}

TEST_F(Tresk, CrossingZeroDownwardsSwitchesToTheCeilingForm)
{
    initialiseAt(0.3);
    ASSERT_EQ(Y[1], 0);
    ASSERT_GT(QZ[0], 0);
    ASSERT_EQ(outputsAt(-0.7, 1.0), 0);
    EXPECT_LT(QZ[0], 0);
    // Evaluated afresh, floor(-0.7 + 0.5) would be -1; the 0 shows that the rounded value is held
    // until the event.
    EXPECT_EQ(Y[1], 0);
    EXPECT_EQ(call(5, 1.0), 0);
    EXPECT_EQ(VRX_relationState(did)[1], 0);
    // The relation is now false, so the value comes from ceil(-0.7 - 0.5) = ceil(-1.2) = -1, and
    // the pair of relation 3 encloses the argument.
    EXPECT_EQ(Y[1], -1);
    EXPECT_LT(QZ[4], 0);
    EXPECT_GT(QZ[5], 0);
}

TEST_F(Tresk, EventWithoutChangeIsReportedAsSuch)
{
    initialiseAt(1.2);
    EXPECT_EQ(outputsAt(1.3, 1.0), 0);
#if VRX_WINDOWS_BUILD
    EXPECT_EQ(call(5, 1.0), 0);  // this build reports no informational codes
#else
    // 1.2 and 1.3 both round to 1, so the event update has nothing to change and returns the
    // informational code.
    EXPECT_EQ(call(5, 1.0), -995);
#endif
    EXPECT_EQ(Y[1], 1);
}

TEST_F(Tresk, OutputCallAfterAnEventEvaluationRunsNoOutputSection)
{
    initialiseAt(1.0);
    U[1] = 4.0;
    ASSERT_EQ(call(3, 1.0), 0);
    ASSERT_EQ(icall, 3);
    EXPECT_EQ(Y[0], 4.0);
    U[1] = 9.0;
    // icall is still 3, so level 1 counts as evaluated: Y[0] keeps 4 although U[1] is 9, and icall
    // drops to the level demanded.
    EXPECT_EQ(call(1, 1.0), 0);
    EXPECT_EQ(Y[0], 4.0);
    EXPECT_EQ(icall, 1);
}

TEST_F(Tresk, EventIndicatorCallsEvaluateTheCrossingsOnly)
{
    initialiseAt(1.0);
    // Setting the level by hand marks the outputs as current, so the new U[0] reaches the crossing
    // functions but not Y[1].
    icall = 3;
    U[0] = 1.7;  // beyond 1.5: floor(2.2) would be 2
    ASSERT_EQ(call(4, 1.0), 0);
    EXPECT_EQ(Y[1], 1);
    EXPECT_LT(QZ[3], 0);
}

TEST_F(Tresk, ConstantsAndDimensions)
{
    int d[13];
    GetDimensions4(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9], &d[10],
                   &d[11], &d[12]);
    const std::vector<int> dims4(d, d + 13);
    EXPECT_EQ(dims4, (std::vector<int>{0, 0, 2, 2, 0, 0, 0, 3, 3, 0, 0, 0, 0}));
    GetDimensions(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8]);
    EXPECT_EQ(std::vector<int>(d, d + 9), (std::vector<int>{0, 0, 2, 2, 0, 0, 3, 0, 0}));
    GetDimensions3(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9]);
    EXPECT_EQ(std::vector<int>(d, d + 10), (std::vector<int>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_STREQ(GUIDString, "{f0b9ad6a-61ef-4411-a683-3051577cc540}");

    int request = 2, dimA[8] = {}, dimB[16] = {};
    kxblockb_(&request, nullptr, dimA, dimB, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, nullptr, nullptr, &QiErr);
    EXPECT_EQ(std::vector<int>(dimA, dimA + 8), (std::vector<int>{1, 2, 2, 1, 0, 0, 2, 2}));
    EXPECT_EQ(std::vector<int>(dimB, dimB + 9), (std::vector<int>{1, 2, 2, 6, 0, 0, 3, 0, 14}));

    // Starting from 5 shows that declare_ itself writes the zeros.
    double u[2] = {5, 5};
    declare_(nullptr, nullptr, u, nullptr, &QiErr);
    EXPECT_EQ(u[0], 0);
    EXPECT_EQ(u[1], 0);
}

TEST_F(Tresk, AcceptedHomotopyStepSkipsTheRestOfTheEvaluation)
{
    initialiseAt(1.0);
    did->homotopyActive = 1;
    did->lambda = 0.5;
    did->initial = 1;
    int demand = 1, level = 0, status = 0;
    double t = 0;
    U[1] = 8.0;
    // Calling equations_ directly, with its own level variable, shows how far the evaluation got.
    // With lambda at 0.5, short of 1, it stops after the initial equations.
    equations_(&demand, &level, &t, nullptr, nullptr, U, nullptr, nullptr, nullptr, nullptr, Y,
               nullptr, QZ, duser, iuser, nullptr, did, &status, 0);
    EXPECT_EQ(status, -996);
    EXPECT_EQ(did->errorCode, -996);
    EXPECT_EQ(Y[0], 8.0);  // the initial equations ran
    EXPECT_EQ(level, 0);   // no demand-level section did

    // The stopped call left -996 in the record, so it is cleared before the evaluation is
    // repeated. At lambda 1 the homotopy ends and the evaluation runs through.
    did->errorCode = 0;
    did->lambda = 1;
    status = 0;
    equations_(&demand, &level, &t, nullptr, nullptr, U, nullptr, nullptr, nullptr, nullptr, Y,
               nullptr, QZ, duser, iuser, nullptr, did, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(did->homotopyActive, 0);
    EXPECT_EQ(level, 3);
}

}  // namespace
