// The generated code of pardo driven through the block entry, as the FMI
// layer's gate drives it: the initial torn system at a consistent and at the
// declared inlet pressure, the demand signal around its start-time event,
// the event counter, and the hooks on their own.
#include "../../../models/pardo/kxmodel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "../model_test_support.h"

namespace {

// The inlet pressure at which the torn system holds at its start values:
// density 1.2 at the start enthalpy and the mean of it and 100000 Pa.
constexpr double kConsistentInlet = 101888.41509216989;

class Pardo
    : public vrxtest::BlockModel<PARDO_NX, PARDO_NU, PARDO_NP, PARDO_NY, PARDO_NW, PARDO_NZ> {
protected:
    void SetUp() override
    {
        openInstance("pardo");
        if (static_cast<size_t>(vrxInstanceDataSize()) != vrxInstanceLayout.recordSize)
            GTEST_SKIP() << "the runtime sizes the instance data from another layout";
        allocateRecord(vrxInstanceDataSize());
        declare__0(X, DP, U, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr);
    }
    void TearDown() override { closeInstance({/*resetRunState=*/false, /*delayBuffer=*/true}); }

    int initialise(double inlet)
    {
        U[0] = inlet;
        icall = 0;
        return call(0, 0);
    }
};

TEST_F(Pardo, InitialCallAtAConsistentInletKeepsTheStartValues)
{
    ASSERT_EQ(initialise(kConsistentInlet), 0);
    EXPECT_NEAR(X[0], 0.04, 1e-12);
    EXPECT_NEAR(X[2], 20200, 1e-8);
    EXPECT_NEAR(W[5], 100000, 1e-6);
    EXPECT_EQ(X[5], W[5]) << "the source pressure starts at the solved outlet pressure";
    EXPECT_EQ(X[6], DP[40]);
    EXPECT_EQ(X[7], DP[41]);
    EXPECT_EQ(Y[0], X[0]);
    EXPECT_EQ(Y[1], X[2]);
    EXPECT_EQ(W[42], 0.02) << "no demand sine before its start time";
    EXPECT_EQ(did->homotopyUsed, 1) << "the limiter's homotopy operator ran";
    // the derivatives were evaluated at the solved point
    EXPECT_TRUE(std::isfinite(F[0]) && std::isfinite(F[5]));
    EXPECT_EQ(duser[2], 3) << "the demand's start time is the next time event";
}

// With dry inputs the torn system's first two residuals vanish for every
// iterate and the third ties only pipe3.h and pipe3.put.p together: where
// the solver stops depends on its path. At the declared inlet pressure it
// ends far from the start values, at a negative outlet pressure.
TEST_F(Pardo, InitialCallAtTheDeclaredInletEndsOnTheDensityResidual)
{
    ASSERT_EQ(initialise(315000), 0);
    EXPECT_NEAR(X[0], 0.04, 1e-12) << "the mass flow enters no residual";
    EXPECT_NEAR(W[5], -9428.48, 1);
    EXPECT_NEAR(X[2], 172179.7, 1);
    EXPECT_EQ(X[5], W[5]);
    // the residual copy's density equals the start density
    EXPECT_NEAR(*tlmCopyMember(&pardoPipe, pardoArea(did)->alg2, TLM_rho), 1.2, 1e-4);
}

// A runtime error in the first residual evaluation is caught by the torn
// system; the discrete update that follows runs outside that recovery point,
// so the same error then ends the call at the block entry.
TEST_F(Pardo, ZeroDiameterEndsTheInitialCall)
{
    DP[16] = 0; // pipe3.Dh
    EXPECT_EQ(initialise(kConsistentInlet), 1);
    EXPECT_TRUE(logged("(pipe3.rgh) / (3.7*pipe3.Dh)"));
    EXPECT_TRUE(logged("First evaluation failed for non-linear solver."));
}

TEST_F(Pardo, DemandSignalSwitchesOnAtItsStartTime)
{
    ASSERT_EQ(initialise(kConsistentInlet), 0);
    struct Case {
        double t;
        int demand;       // 2: between events, 5: event update
        double expected;  // demand signal W[42]
    };
    const double below = 3 - 3 * 2e-14;  // within (|t| + duser[3])*4e-14 of 3
    const Case cases[] = {
        {2.9, 2, 0.02},
        {2.9, 5, 0.02},
        {3 - 1e-9, 5, 0.02},   // still ahead of the event
        {below, 2, 0.02},      // no event: the flag stays
        {below, 5, 0.02 + 0.01 * std::sin(0.2 * M_PI * (below - 3))},
        {5.5, 2, 0.03},
        {5.5, 5, 0.03},
    };
    for (const Case& c : cases) {
        duser[2] = 1e100;
        icall = 0;
        ASSERT_EQ(call(c.demand, c.t), 0) << c.t;
        EXPECT_NEAR(W[42], c.expected, 1e-15) << c.t << " " << c.demand;
        const bool reached = pardoArea(did)->startTimeReached != 0;
        EXPECT_EQ(reached, c.expected != 0.02 || (c.t == below && c.demand == 5)) << c.t;
        if (c.demand == 5) {
            // a time event is registered only while the start lies ahead
            EXPECT_EQ(duser[2], c.t < below ? 3 : 1e100) << c.t;
        }
    }
    EXPECT_EQ(pardoArea(did)->timeEventFired, 1);
}

TEST_F(Pardo, EventCounterCountsEveryEventEntry)
{
    ASSERT_EQ(initialise(kConsistentInlet), 0);
    const double afterInit = Y[5];
    EXPECT_GE(afterInit, 2) << "an initial call iterates its event at least once more";
    icall = 0;
    ASSERT_EQ(call(2, 1), 0);
    EXPECT_EQ(Y[5], afterInit);
    ASSERT_EQ(call(5, 1), 0);
    EXPECT_EQ(Y[5], afterInit + 1);
    EXPECT_GE(Y[4], 0);
}

TEST_F(Pardo, DiscreteCheckReportsTheSourceMediumOnce)
{
    // the sequence of an initial call: kind 0 with the call initial, kind 2
    // with it cleared; log changes (2) also during initial calls (4)
    double* a = pardoArea(did)->alg1;
    double* b = pardoArea(did)->alg2;
    W[36] = 30, W[10] = 30;
    *tlmCopyMember(&pardoPipe, a, TLM_medium) = 30;
    *tlmCopyMember(&pardoPipe, b, TLM_medium) = 30;
    iuser[1] = 2 | 4;
    did->initial = 1, did->event = 1, did->oneIteration = 0, did->time = 0;
    VRXPropagateDidToThread(did);
    initializeDataNew(&time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iuser,
                      nullptr, did, 0, 0);
    EXPECT_EQ(pardoArea(did)->remembered[0], 1);
    EXPECT_EQ(did->relationChanged, 1);
    EXPECT_TRUE(vrxtest::logged().empty());
    did->initial = 0, did->relationChanged = 0;
    initializeDataNew(&time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iuser,
                      nullptr, did, 2, 0);
    EXPECT_EQ(did->relationChanged, 1);
    ASSERT_EQ(vrxtest::messages().size(), 1u);
    EXPECT_NE(vrxtest::messages()[0].find("  Variable pTxSrcExt1.medium = 30 at time 0"),
              std::string::npos);
    EXPECT_EQ(pardoArea(did)->remembered[0], 30);
    // a NaN counts as a change; kind 1 in a further pass keeps the remembered value
    W[10] = NAN;
    did->oneIteration = 3;
    initializeDataNew(&time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iuser,
                      nullptr, did, 1, 0);
    EXPECT_EQ(pardoArea(did)->remembered[1], 30);
    EXPECT_EQ(vrxtest::messages().size(), 2u);
    VRXPropagateDidToThread(nullptr);
}

TEST_F(Pardo, HooksDeclareAndCheckpoint)
{
    double x[PARDO_NX] = {}, dp[PARDO_NP] = {}, u[PARDO_NU] = {};
    declare__0(nullptr, dp, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(dp[30], 3);
    EXPECT_EQ(dp[54], -1);
    EXPECT_EQ(dp[31], 1000000);
    declare__0(x, nullptr, u, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(x[5], 100000);
    EXPECT_EQ(u[0], 315000);

    // checkpoint, move, restore after a rejected homotopy step
    X[0] = 1, X[2] = 2, W[5] = 3;
    did->homotopyStepReduced = 0;
    UpdateInitVars(&time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iuser, nullptr,
                   did, 0);
    X[0] = 7, X[2] = 8, W[5] = 9;
    did->homotopyStepReduced = 1;
    UpdateInitVars(&time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iuser, nullptr,
                   did, 0);
    EXPECT_EQ(X[0], 1);
    EXPECT_EQ(X[2], 2);
    EXPECT_EQ(W[5], 3);
    UpdateInitVars(&time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iuser, nullptr,
                   did, 1);
    EXPECT_EQ(pardoArea(did)->initVarsStart[2], 3);
}

TEST_F(Pardo, InconsistentLimitsStopTheInitialCall)
{
    DP[34] = 1;
    DP[35] = 2;
    EXPECT_EQ(initialise(kConsistentInlet), 1);
    EXPECT_TRUE(vrxtest::reported("PID.limiter.uMax >= PID.limiter.uMin",
                                  "Limiter: Limits must be consistent. However, uMax (=1) < uMin (=2)"));
}

}  // namespace

// The unit's table of calculated states, which its interface refuses to take
// from a host before initialisation and its model description declares
// calculated, is what the initial call computes: every state it replaces is
// in the table, and every state in the table is replaced.
TEST_F(Pardo, TableOfCalculatedStatesIsWhatTheInitialCallReplaces)
{
    const std::vector<double> given = moveStates();
    ASSERT_EQ(initialise(kConsistentInlet), 0) << ::testing::PrintToString(vrxtest::messages());
    EXPECT_EQ(replacedStates(given), vrxtest::calculatedStateTable());
}
