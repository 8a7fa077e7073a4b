// The generated code of engine driven through the block entry, as the FMI
// layer drives it: the initial call with its torn system (dry start,
// inconsistent water contents, a zero pipe diameter, a changed medium), the
// fuel table on and between its grid points and with a bad handle, the bleed
// blocks at Mach 0, the threshold switch at 5 s, the demand-level cache, the
// event counter and the hooks on their own.
#include "../../../models/engine/kxmodel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "../model_test_support.h"
#include "kxruntime_glue.h"

namespace {

class Engine : public vrxtest::BlockModel<ENGINE_NX, ENGINE_NU, ENGINE_NP, ENGINE_NY, ENGINE_NW,
                                           ENGINE_NZ> {
protected:
    void SetUp() override
    {
        openInstance("engine");
        allocateRecord();
        declare__0(X, DP, U, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr);
    }
    // The reset closes the table object.
    void TearDown() override { closeInstance({/*resetRunState=*/true, /*delayBuffer=*/false}); }

    int initialise()
    {
        icall = 0;
        return call(0, 0);
    }
    double relationScale() const { return VRX_relationScale(did)[1]; }
};

TEST_F(Engine, DryStartKeepsTheStartValuesOfTheTornSystem)
{
    ASSERT_EQ(initialise(), 0) << ::testing::PrintToString(vrxtest::messages());
    EXPECT_EQ(X[10], 20200);
    EXPECT_EQ(X[9], 100);
    EXPECT_EQ(X[4], 373.15);
    EXPECT_EQ(X[11], 250000);
    EXPECT_EQ(engineTornStore(did)->sweep, 1) << "the medium code did not change";
    EXPECT_EQ(W[32], 30);
    EXPECT_EQ(W[68], 0) << "table handle: external-object slot 0";
    EXPECT_EQ(W[69], 1);
    EXPECT_EQ(std::string(VRXGetAuxStr(did, 0)), "NoName");
    EXPECT_EQ(std::string(VRXGetAuxStr(did, 1)), "NoName");
    // relation 1 is never evaluated: its crossing functions keep the initial 1
    EXPECT_EQ(QZ[0], 1);
    EXPECT_EQ(QZ[1], 1);
    // defaults: Mach 0.3 at sea level, fd.Tamb 285 K, fd.Pamb 101300 Pa
    EXPECT_NEAR(W[70], 0.405, 1e-12) << "TSFC between the grid points";
    EXPECT_NEAR(W[59], 331.3 * std::sqrt(1 + 0.0036609921288669233 * 285), 1e-9);
    EXPECT_NEAR(Y[0], 0.0762836, 1e-7);
    EXPECT_EQ(W[58], W[64]);
    EXPECT_EQ(Y[1], -X[8]);
    EXPECT_EQ(Y[2], X[10]);
    for (double f : F) EXPECT_TRUE(std::isfinite(f));
}

TEST_F(Engine, InconsistentWaterContentFailsTheInitialCall)
{
    DP[28] = 0.01; // Engine.xs: the pipe carries vapour the source never reports back
    EXPECT_EQ(initialise(), 1);
    EXPECT_EQ(engineTornStore(did)->nonlinearFailed, 1);
    // the rest of the initial equations did not run
    EXPECT_EQ(Y[0], 0);
    EXPECT_EQ(F[0], 0);
    EXPECT_EQ(W[22], 0);
}

// The first residual evaluation divides by the diameter: the torn system's
// own recovery point catches it; the discrete update that follows runs
// outside that point, and the same error then reaches the block entry.
TEST_F(Engine, ZeroDiameterIsCaughtInTheSystemAndAgainAtTheBlockEntry)
{
    DP[31] = 0; // pipeMass_TLM.Dh
    EXPECT_EQ(initialise(), 1);
    EXPECT_TRUE(logged("Model error - division by zero: (pipeMass_TLM.rgh) / "
                       "(3.7*pipeMass_TLM.Dh)"));
    EXPECT_TRUE(logged("First evaluation failed for non-linear solver.\n"));
    EXPECT_EQ(VRXRecoveryArmed(), 0);
    // the instance is usable again: a sound diameter initialises
    DP[31] = 0.05;
    vrxtest::logged().clear();
    EXPECT_EQ(initialise(), 0);
}

TEST_F(Engine, ChangedPipeMediumTakesOneMoreSweep)
{
    DP[30] = 3; // picks DP[9] = 1 where the start value of the code is 30
    ASSERT_EQ(initialise(), 0);
    EXPECT_EQ(engineTornStore(did)->sweep, 2);
    EXPECT_EQ(W[32], 1);
}

TEST_F(Engine, FuelTableOnAndBetweenGridPoints)
{
    ASSERT_EQ(initialise(), 0);
    struct Case {
        double altitude, mach, tsfc;
    };
    const Case cases[] = {
        {10000, 0.6, 0.579},
        {36000, 0.8, 0.832},
        {0, 0, 0.28},
        {17500, 0.5, (0.439 + 0.579 + 0.502 + 0.635) / 4},
        {0, 0.3, 0.405},
    };
    for (const Case& c : cases) {
        U[1] = c.altitude;
        U[0] = c.mach;
        icall = 0;
        ASSERT_EQ(call(1, 1), 0);
        EXPECT_NEAR(W[70], c.tsfc, 1e-12) << c.altitude << " " << c.mach;
        EXPECT_NEAR(Y[0], DP[76] * W[70] * DP[77] * W[73], 1e-15);
    }
}

// A handle of no slot is refused by the slot check, a Real without an
// Integer already by the runtime's conversion, which names it.
TEST_F(Engine, TableHandleIsCheckedBeforeUse)
{
    ASSERT_EQ(initialise(), 0);
    const struct {
        double handle;
        const char* says;
    } cases[] = {{1, "is not an external object of the model"},
                 {-1, "is not an external object of the model"},
                 {NAN, "integer(nan) is outside the range of Integer"},
                 {1e12, "integer(1e+12) is outside the range of Integer"}};
    for (const auto& c : cases) {
        W[68] = c.handle;
        icall = 0;
        vrxtest::logged().clear();
        EXPECT_EQ(call(1, 1), 1) << c.handle;
        EXPECT_TRUE(logged(c.says)) << c.handle;
    }
}

TEST_F(Engine, ErrorInsideTheDensityFunctionListsTheActiveCalls)
{
    ASSERT_EQ(initialise(), 0);
    X[0] = 0; // fd.Tamb
    icall = 0;
    EXPECT_EQ(call(1, 1), 1);
    const auto m = vrxtest::messages();
    auto at = [&](const std::string& text) {
        for (size_t i = 0; i < m.size(); ++i)
            if (m[i].find(text) != std::string::npos) return static_cast<long>(i);
        return -1L;
    };
    const long error = at("Model error - division by zero: (Pamb) / (Rspec*Tamb)");
    const long stack = at("The stack of functions is:");
    const long own = at("Vestra.PhysicalSystem.SubModels.BleedPackage.FuelConsumption.Functions.rho_T");
    const long caller = at("Functions.rho_T(Altitude, fd.Tamb, fd.Pamb)");
    ASSERT_GE(error, 0);
    EXPECT_LT(error, stack);
    EXPECT_LT(stack, own);
    EXPECT_LT(own, caller) << "the function's own frame first, then the call's text";
}

// Slot 0 as the table constructor finds it: an object and how to destroy it.
int destroyed = 0;
void* destroyedObject = nullptr;
void recordingDestructor(void* object)
{
    ++destroyed;
    destroyedObject = object;
}

TEST_F(Engine, TableConstructionReplacesTheObjectOfItsSlot)
{
    VRXPropagateDidToThread(did);
    ExternalObjectSlot* slot = VRX_externalObjects(did);
    int marker = 0;
    slot->object = &marker;
    slot->destructor = recordingDestructor;
    destroyed = 0;
    const int handle = Modelica_Blocks_Types_ExternalCombiTable2D_M(
        "NoName", "NoName", RealTemporaryDense(&DP[39], 2, 6, 6), 1, 0, 1);
    PopAllMarks();
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(destroyedObject, &marker);
    ASSERT_NE(slot->object, nullptr);
    EXPECT_NE(slot->object, &marker);
    EXPECT_EQ(slot->destructor, &Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M);
    EXPECT_NEAR(Modelica_Blocks_Tables_CombiTable2D_getTableValue_M(0, 10000, 0.6, 1), 0.579,
                1e-15);
    // without reinitialisation the object is kept
    void* kept = slot->object;
    Modelica_Blocks_Types_ExternalCombiTable2D_M("NoName", "NoName",
                                                 RealTemporaryDense(&DP[39], 2, 6, 6), 1, 0, 0);
    PopAllMarks();
    EXPECT_EQ(slot->object, kept);
}

TEST_F(Engine, MachZeroHoldsDragAtZeroAndBleedAtItsMinimum)
{
    U[0] = 0;
    ASSERT_EQ(initialise(), 0);
    EXPECT_EQ(engineArea(did)->boundedSquare, 0.01);
    EXPECT_EQ(W[65], 15000 * 9.82);
    EXPECT_NEAR(W[63], 200 * W[65], 1e-6);
    EXPECT_EQ(W[73], 0);
    EXPECT_EQ(Y[0], 0);
    EXPECT_EQ(W[10], 1) << "fd.Tr";
    EXPECT_EQ(W[4], X[2]) << "fd.P0amb = fd.Pamb";
    EXPECT_EQ(W[76], X[2] + 50000) << "bleed pressure held at fd.Pamb + 50000";
    EXPECT_LE(W[7], 0.022);
    // with the lagged bleed pressure at fd.P0amb the bleed temperature is fd.Tfrict
    X[11] = W[4];
    icall = 0;
    ASSERT_EQ(call(2, 0), 0);
    EXPECT_NEAR(W[22], X[1], 1e-12);
}

TEST_F(Engine, ThresholdSwitchesAtFiveSeconds)
{
    ASSERT_EQ(initialise(), 0);
    EXPECT_EQ(W[14], 1);
    EXPECT_EQ(W[15], 373.15);
    EXPECT_EQ(relationScale(), 1) << "scale 1 while |time| <= 1";
    struct Case {
        double t;
        double below;  // W[14]
        double scale;
    };
    const Case cases[] = {{0.5, 1, 1}, {4.9, 1, 4.9}, {5.1, 0, 5.1}, {7, 0, 7}};
    for (const Case& c : cases) {
        icall = 0;
        ASSERT_EQ(call(5, c.t), 0) << c.t;
        EXPECT_EQ(W[14], c.below) << c.t;
        EXPECT_EQ(W[15], c.below ? 373.15 : W[22]) << c.t;
        EXPECT_EQ(relationScale(), c.scale) << c.t;
        EXPECT_EQ(QZ[2], QZ[3]);
        EXPECT_NEAR(QZ[2], c.t - 5 - VRX_relationHysteresis(did)[1], 1e-12);
    }
    EXPECT_EQ(F[4], (W[22] - X[4]) / 1);
}

TEST_F(Engine, DemandLevelsReuseWhatTheCallHasCovered)
{
    ASSERT_EQ(initialise(), 0);
    icall = 0;
    ASSERT_EQ(call(2, 1), 0);
    ASSERT_EQ(icall, 2);
    W[59] = -1, F[0] = -1, QZ[2] = 99;
    ASSERT_EQ(call(1, 1), 0);
    EXPECT_EQ(W[59], -1) << "level 1 was covered";
    EXPECT_EQ(F[0], -1);
    icall = 3;
    ASSERT_EQ(call(4, 1), 0);
    EXPECT_NE(W[59], -1) << "crossing functions re-evaluate all levels";
    EXPECT_NE(QZ[2], 99);
}

TEST_F(Engine, EveryEventEvaluationCountsOnce)
{
    ASSERT_EQ(initialise(), 0);
    const double afterInit = Y[6];
    EXPECT_GE(afterInit, 2) << "an initial call iterates its event at least once more";
    icall = 0;
    ASSERT_EQ(call(2, 1), 0);
    EXPECT_EQ(Y[6], afterInit);
    ASSERT_EQ(call(5, 1), 0);
    EXPECT_EQ(Y[6], afterInit + 1);
    EXPECT_GE(Y[5], 0);
}

TEST_F(Engine, DeclarationFillsOnlyTheArraysGiven)
{
    double dp[ENGINE_NP] = {};
    declare__0(nullptr, dp, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(dp[0], 0.019);
    EXPECT_EQ(dp[44], 0.8) << "last Mach grid point";
    EXPECT_EQ(dp[69], 36000) << "last altitude grid point";
    EXPECT_EQ(dp[74], 0.832);
    EXPECT_EQ(dp[76], 0.00012599788055555556);
    EXPECT_EQ(dp[83], 250000);
    EXPECT_EQ(X[4], 0) << "declared start of firstOrderEngine.y";
    EXPECT_EQ(X[11], 0);
}

TEST_F(Engine, UpdateInitVarsCheckpointsAndRestoresTheIterationVariables)
{
    X[9] = 100, X[10] = 20200;
    UpdateInitVars(&time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iuser, nullptr,
                   did, 0);
    X[9] = 5, X[10] = 6;
    did->homotopyStepReduced = 1;
    UpdateInitVars(&time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iuser, nullptr,
                   did, 0);
    EXPECT_EQ(X[9], 100);
    EXPECT_EQ(X[10], 20200);
    X[9] = 7;
    UpdateInitVars(&time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iuser, nullptr,
                   did, 1);
    EXPECT_EQ(engineArea(did)->initVarsStart[1], 7);
    EXPECT_EQ(engineArea(did)->homotopyCheckpoint[1], 100);
}

TEST_F(Engine, DiscreteCheckResetsAtInitialCallsAndReportsChanges)
{
    EngineArea* a = engineArea(did);
    VRXPropagateDidToThread(did);
    auto check = [&](int kind) {
        initializeDataNew(&time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iuser,
                          nullptr, did, kind, 0);
    };
    W[17] = 30, W[32] = 1;
    did->initial = 1, did->event = 1, did->oneIteration = 0;
    check(0);
    EXPECT_EQ(a->remembered[ENGINE_SOURCE_MEDIUM], 0);
    EXPECT_EQ(a->remembered[ENGINE_PIPE_MEDIUM], 30);
    EXPECT_EQ(a->remembered[ENGINE_DISCRETE_MEDIUM], 30);
    EXPECT_EQ(a->remembered[ENGINE_RESIDUAL_MEDIUM], 30);
    EXPECT_EQ(did->relationChanged, 1);

    // after the initial call a changed code is reported under log flag 2
    did->initial = 0, did->relationChanged = 0, did->time = 2.5;
    a->remembered[ENGINE_SOURCE_MEDIUM] = 30;
    *tlmCopyMember(&enginePipe, a->discreteCopy, TLM_medium) = 30;
    *tlmCopyMember(&enginePipe, a->residualCopy, TLM_medium) = 30;
    iuser[1] = 2;
    check(1);
    EXPECT_EQ(did->relationChanged, 1);
    EXPECT_TRUE(logged("  Variable pipeMass_TLM.medium = 1 at time 2.5"));
    EXPECT_EQ(a->remembered[ENGINE_PIPE_MEDIUM], 1);

    vrxtest::logged().clear();
    did->oneIteration = 3;
    check(0);
    EXPECT_TRUE(logged("Iterating to find consistent restart conditions."));
}

}  // namespace

// The kernel's form of the check reads the template's flags but must leave the
// template as it was: later instances are copied from it.
TEST_F(Engine, KernelCheckLeavesTheTemplateUntouched)
{
    const size_t size = vrxInstanceLayout.recordSize;
    unsigned char* before = static_cast<unsigned char*>(std::malloc(size));
    std::memcpy(before, &tempData, size);
    W[17] = 30, W[32] = 1;
    initializeData(&time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iuser, nullptr,
                   0, 1, 1, 0);
    EXPECT_EQ(std::memcmp(before, &tempData, size), 0);
    std::free(before);
}

// The unit's table of calculated states, which its interface refuses to take
// from a host before initialisation and its model description declares
// calculated, is what the initial call computes: every state it replaces is
// in the table, and every state in the table is replaced.
TEST_F(Engine, TableOfCalculatedStatesIsWhatTheInitialCallReplaces)
{
    const std::vector<double> given = moveStates();
    ASSERT_EQ(initialise(), 0) << ::testing::PrintToString(vrxtest::messages());
    EXPECT_EQ(replacedStates(given), vrxtest::calculatedStateTable());
}
