// The torn-system solve on a small system of two iteration variables whose
// residual and discrete update the tests script: convergence at once, a
// residual no iterate can reduce, errors caught by the system's own recovery
// point, fixed-point sweeps of the discrete value, the Jacobian mode, the
// homotopy request and the internal-error exit.
#include <cmath>
#include <cstring>
#include <string>

#include "../../../models/common/torn/torn.h"
#include "kxruntime_math.h"
#include "runtime_test_support.h"

extern "C" {
int QNLfunc[1];
int QNLjac[1];
int QNLcalls[1];
extern const int QNLmax = 1;
}

namespace {

constexpr int kN = 2;
const char* const kNames[kN] = {"sys.h", "sys.Re"};
const double kNominal[kN] = {1, 1};
const double kStart[kN] = {20200, 100};
const TornSystem kSystem = {1, "Tag: initialization.nonlinear[1]", kN, 2, 37, 22,
                            kNames, kNominal, kStart, "sys.medium"};

// What the residual and the discrete update of the scripted loop do.
struct Loop {
    double offset[kN] = {0, 0};   // residual = x - target + offset, with offset 0 solvable
    double target[kN] = {20200, 100};
    bool constantResidual = false;  // residual = offset whatever the iterate
    int failFrom = 0, failTo = 0;   // evaluations in this range raise a division by zero
    double discreteResult = 30;     // what the discrete update computes
    bool churn = false;             // a new discrete value at every update
    int evaluations = 0;
    int updates = 0;
    double x[kN] = {0, 0};          // the iteration variables in the "model"
    double discrete = 30;
};

void residual(void* context, double* r)
{
    Loop& loop = *static_cast<Loop*>(context);
    ++loop.evaluations;
    if (loop.evaluations >= loop.failFrom && loop.evaluations <= loop.failTo)
        divGuarded(1.0, "sys.rgh", 0.0, "3.7*sys.Dh");
    for (int i = 0; i < kN; ++i)
        r[i] = loop.constantResidual ? loop.offset[i] : loop.x[i] - loop.target[i] + loop.offset[i];
}

double discreteUpdate(void* context)
{
    Loop& loop = *static_cast<Loop*>(context);
    ++loop.updates;
    return loop.churn ? 30 + loop.updates + 0.5 : loop.discreteResult;
}

class TornSystemTest : public vrxtest::InstanceFixture {
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        did.eventEpsilon = 1e-10;
        did.initial = 1;
        did.initializationCount = 1;
        std::memset(storage, 0, sizeof storage);
        QNLfunc[0] = QNLjac[0] = 0;
    }
    TornSystemStore* store() { return reinterpret_cast<TornSystemStore*>(storage); }

    int solve(Loop& loop, int qnlmax = 1)
    {
        variables[0] = &loop.x[0];
        variables[1] = &loop.x[1];
        const TornSystemCalls calls = {&loop, variables, &loop.discrete, residual, discreteUpdate,
                                       1e-4, QNLfunc, QNLjac, qnlmax};
        return tornSystemSolve(&kSystem, &calls, store(), &did, iuser, &status);
    }
    bool logged(const std::string& text)
    {
        for (const std::string& m : vrxtest::messages())
            if (m.find(text) != std::string::npos) return true;
        return false;
    }

    alignas(16) unsigned char storage[TORN_STORE_BYTES(kN, 37, 22)];
    double* variables[kN] = {};
    int status = 0;
};

TEST_F(TornSystemTest, DryStartConvergesAtOnceOnTheStartValues)
{
    Loop loop;
    EXPECT_EQ(solve(loop), TornSolved);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(loop.x[0], 20200);
    EXPECT_EQ(loop.x[1], 100);
    EXPECT_EQ(store()->sweep, 1);
    EXPECT_EQ(store()->status, 1);
    EXPECT_EQ(store()->seenInitCount, 1);
    EXPECT_GE(QNLfunc[0], 1);
}

TEST_F(TornSystemTest, LaterSolvesStartFromTheCurrentIterate)
{
    Loop loop;
    ASSERT_EQ(solve(loop), TornSolved);
    loop.target[0] = 20300;
    EXPECT_EQ(solve(loop), TornSolved);
    EXPECT_NEAR(loop.x[0], 20300, 1e-3);
    did.initializationCount = 2; // a new initial call: start values again
    loop.target[0] = 20200;
    loop.x[0] = 5;
    EXPECT_EQ(solve(loop), TornSolved);
    EXPECT_EQ(loop.x[0], 20200);
}

TEST_F(TornSystemTest, ResidualNoIterateCanReduceFailsTheSystem)
{
    Loop loop;
    loop.constantResidual = true;
    loop.offset[0] = 0.01;
    EXPECT_EQ(solve(loop), TornFailed);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(store()->nonlinearFailed, 1);
    // The next evaluation retries with a fresh sweep and says so.
    vrxtest::logged().clear();
    loop.constantResidual = false;
    loop.offset[0] = 0;
    status = 0;
    EXPECT_EQ(solve(loop), TornSolved);
    EXPECT_TRUE(logged("Fixed point iterating to handle problem."));
    EXPECT_EQ(store()->nonlinearFailed, 0);
}

TEST_F(TornSystemTest, ErrorInFirstEvaluationIsCaughtHereAndALaterOneReachesTheBlockEntry)
{
    Loop loop;
    loop.failFrom = loop.failTo = 1;
    bool solvedBeforeTheLaterError = false;
    bool jumpBufferRestored = false;
    int outcome = -1;
    VrxThreadData* record = VRX_GetThreadData();
    static jmp_buf before;
    const int raised = vrxtest::raises([&] {
        std::memcpy(before, record->errorJump, sizeof(jmp_buf));
        outcome = solve(loop);
        jumpBufferRestored = std::memcmp(before, record->errorJump, sizeof(jmp_buf)) == 0;
        solvedBeforeTheLaterError = true;
        did.errorCode = 0;
        divGuarded(2.0, "a", 0.0, "b"); // must reach the recovery point armed here
    });
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(solvedBeforeTheLaterError);
    EXPECT_TRUE(jumpBufferRestored);
    EXPECT_TRUE(logged("Model error - division by zero: (sys.rgh) / (3.7*sys.Dh)"));
    EXPECT_TRUE(logged("First evaluation failed for non-linear solver.\n"));
    EXPECT_TRUE(logged("Model error - division by zero: (a) / (b)"));
    // Told that the first evaluation failed, the driver tried again and converged.
    EXPECT_EQ(outcome, TornSolved);
    EXPECT_EQ(loop.x[0], 20200);
    EXPECT_EQ(VRXRecoveryArmed(), 0);
}

TEST_F(TornSystemTest, ErrorDuringTheIterationGoesBackToTheDriver)
{
    Loop loop;
    loop.target[0] = 20210;
    loop.failFrom = loop.failTo = 2; // the first point the driver asks for
    // Without a recovery point of the caller the system still catches its own errors.
    EXPECT_EQ(solve(loop), TornSolved);
    EXPECT_TRUE(logged("Non-linear solver will attempt to handle this problem.\n"));
    EXPECT_FALSE(logged("First evaluation failed"));
    EXPECT_NEAR(loop.x[0], 20210, 1e-3);
    EXPECT_EQ(did.errorCode, 0);
    EXPECT_EQ(VRXRecoveryArmed(), 0);
}

TEST_F(TornSystemTest, QuietFlagSilencesTheReports)
{
    Loop loop;
    loop.failFrom = loop.failTo = 1;
    iuser[1] = 0x400;
    vrxtest::logged().clear();
    solve(loop);
    EXPECT_FALSE(logged("First evaluation failed for non-linear solver."));
}

TEST_F(TornSystemTest, ChangedDiscreteValueForcesExactlyOneMoreSweep)
{
    Loop loop;
    loop.discreteResult = 1.7; // truncated to 1
    iuser[1] = 2 | 4;          // log changes, also during initial calls
    EXPECT_EQ(solve(loop), TornSolved);
    EXPECT_EQ(store()->sweep, 2);
    EXPECT_EQ(loop.updates, 2);
    EXPECT_EQ(loop.discrete, 1);
    EXPECT_TRUE(logged("  Variable sys.medium = 1 at time 1.5"));
}

TEST_F(TornSystemTest, ChangeIsLoggedInInitialCallsOnlyWithFlagFour)
{
    Loop loop;
    loop.discreteResult = 1;
    iuser[1] = 2;
    solve(loop);
    EXPECT_FALSE(logged("Variable sys.medium"));
    did.initial = 0;
    loop.discreteResult = 30;
    solve(loop);
    EXPECT_TRUE(logged("  Variable sys.medium = 30 at time 1.5"));
}

TEST_F(TornSystemTest, DiscreteValueChangingInEverySweepEndsAfterThirteen)
{
    Loop loop;
    loop.churn = true;
    EXPECT_EQ(solve(loop), TornFailed);
    EXPECT_EQ(loop.updates, 13);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(logged("Fix point iteration did not converge at time :"));
}

TEST_F(TornSystemTest, JacobianModeStartsFromTheSavedPointAndKeepsTheDiscreteValue)
{
    Loop loop;
    ASSERT_EQ(solve(loop), TornSolved);
    const double* iterate = tornIterate(store(), &kSystem);
    const double* savedIterate = tornSavedIterate(store(), &kSystem);
    const double* savedResidual = tornSavedResidual(store(), &kSystem);

    iuser[3] = 1;
    loop.discreteResult = 1;
    loop.x[0] = 1; // a perturbed variable: the Jacobian mode writes the iterate back
    solve(loop);
    EXPECT_EQ(store()->saved, 1);
    EXPECT_EQ(savedIterate[0], 20200);
    EXPECT_EQ(savedIterate[1], 100);
    EXPECT_EQ(savedResidual[0], 0);
    EXPECT_EQ(loop.discrete, 30);
    EXPECT_EQ(store()->sweep, 1);

    // A later solve of the same Jacobian starts again from the saved point.
    loop.x[0] = -7;
    solve(loop);
    EXPECT_EQ(iterate[0], 20200);
    EXPECT_EQ(loop.x[0], 20200);

    // Leaving the Jacobian mode restores the point once and clears the mark.
    iuser[3] = 0;
    solve(loop);
    EXPECT_EQ(store()->saved, 0);
    EXPECT_EQ(loop.discrete, 1);
}

TEST_F(TornSystemTest, FailureWithHomotopyInUseRequestsTheGlobalHomotopy)
{
    Loop loop;
    store()->nonlinearFailed = 1;
    did.homotopyUsed = 1;
    EXPECT_EQ(solve(loop), TornHomotopy);
    EXPECT_EQ(did.errorCode, -997);
    EXPECT_EQ(did.homotopyActive, 1);
    EXPECT_EQ(store()->nonlinearFailed, 0);
    EXPECT_TRUE(logged("Solving using global homotopy-method."));
    EXPECT_EQ(loop.evaluations, 0);
}

TEST_F(TornSystemTest, StartValuesAreNotAppliedDuringTheHomotopy)
{
    Loop loop;
    did.homotopyActive = 1;
    loop.x[0] = 20200;
    loop.x[1] = 7;
    loop.target[1] = 7;
    EXPECT_EQ(solve(loop), TornSolved);
    EXPECT_EQ(loop.x[1], 7);
}

TEST_F(TornSystemTest, MissingCounterSlotIsAnErrorNotSuccess)
{
    Loop loop;
    EXPECT_EQ(solve(loop, 0), TornInternalError);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(did.errorCode, 1);
    EXPECT_TRUE(logged("Internal error: The capacity for solving nonlinear systems of equations, "
                       "QNLmax, needs to be increased"));
}

}  // namespace
