// The block entry over the hand-written test model: initial calls, event
// iteration and its limit, optional events, homotopy continuation, the
// recovery point and re-entry.
#include <cmath>

#include "block_test_model.h"

using testmodel::Args;
using testmodel::Instance;

namespace {

int count(const std::vector<std::string>& texts, const std::string& text)
{
    int n = 0;
    for (const std::string& t : texts) n += t == text;
    return n;
}

// An event evaluation without any relation change.
#if VRX_WINDOWS_BUILD
constexpr int kNoChange = 0;
#else
constexpr int kNoChange = -995;
#endif

}  // namespace

TEST_F(Instance, RecordsStartFromTheTemplate)
{
    ASSERT_EQ(static_cast<size_t>(vrxInstanceDataSize()), vrxLayout()->recordSize);
    EXPECT_EQ(vrx_allowMultipleInstances, vrxLayout()->recordSize);
    EXPECT_EQ(did->lambda, 1.0);
    EXPECT_EQ(did->lambdaStep, 0.1);
    EXPECT_EQ(did->lastEventTime, 1e30);
    EXPECT_EQ(did->nextTimeEventCandidate, 1e30);
    EXPECT_EQ(did->timeZeroLength, CorvaneTimeZeroLength);
    ASSERT_EQ(call(0, 0.0), 0);
    // A second instance equals the template however far the first has run.
    VRXInstanceData* second = newRecord();
    second->basicD = nullptr;
    second->basicI = nullptr;
    EXPECT_EQ(std::memcmp(second, &tempData, vrxLayout()->recordSize), 0);
    VRXInstanceData* t = nullptr;
    uint64_t size = 0;
    fetchTempDataAndSizes(&t, &size);
    EXPECT_EQ(t, &tempData);
    EXPECT_EQ(size, vrxLayout()->recordSize);
}

TEST_F(Instance, ReleasedTemplateIsBuiltAfreshOnTheNextUse)
{
    std::vector<unsigned char> before(vrxLayout()->recordSize);
    std::memcpy(before.data(), &tempData, before.size());
    VRXReleaseTemplateData();
    VRXReleaseTemplateData();  // a second release finds nothing to free
    EXPECT_EQ(std::memcmp(before.data(), &tempData, before.size()), 0);
    EXPECT_EQ(VRXTemplateData(), VRXTemplateData());
    // Records made before the release keep their own copy.
    EXPECT_EQ(did->lambda, 1.0);
    EXPECT_EQ(call(0, 0.0), 0);
}

TEST_F(Instance, InitialCallIteratesOnceMoreAndRestoresInitial)
{
    U[0] = 2.0;
    EXPECT_EQ(call(0, 0.0), 0);
    EXPECT_EQ(testmodel::evaluations(), 2);  // with initial set, then as an event
    EXPECT_EQ(did->initial, 1);
    EXPECT_EQ(did->initialized, 1);
    EXPECT_EQ(did->maxEventIterations, 25);
    EXPECT_EQ(did->eventEpsilon, 1e-10);
    EXPECT_EQ(did->initializationCount, 1);
    EXPECT_EQ(icall, 0);
    EXPECT_EQ(iuser[8], 1);  // an initial call counts as a parameter change
#if !VRX_WINDOWS_BUILD
    EXPECT_EQ(VRX_delays(did)[0].size, Buffersize);
    EXPECT_NE(VRX_delays(did)[0].x, nullptr);
#else
    EXPECT_EQ(VRX_delays(did)[0].x, nullptr);  // the Windows build keeps its delays elsewhere
#endif
    EXPECT_EQ(nrel_, 2);
    EXPECT_EQ(VRX_relationState(did)[1], 1);
    EXPECT_EQ(VRX_relationState(did)[2], 0);  // x0 = 1 is not >= 1.5
    EXPECT_EQ(F[0], 1.0);
    EXPECT_EQ(duser[2], 1e100);

    // An output call afterwards is no longer initial and no event.
    testmodel::evaluations() = 0;
    EXPECT_EQ(call(1, 0.5), 0);
    EXPECT_EQ(testmodel::evaluations(), 1);
    EXPECT_EQ(did->initial, 0);
    EXPECT_EQ(did->event, 0);
    EXPECT_EQ(icall, 1);
}

TEST_F(Instance, ModelWithoutRelationsConvergesAfterOneEvaluation)
{
    testmodel::relations() = 0;
    EXPECT_EQ(call(0, 0.0), 0);
    EXPECT_EQ(testmodel::evaluations(), 1);
}

TEST_F(Instance, EventWithoutRelationChangeIsInformational)
{
    U[0] = 2.0;
    ASSERT_EQ(call(0, 0.0), 0);
    EXPECT_EQ(call(5, 1.0), kNoChange);
    EXPECT_EQ(icall, 5);
    // The input crosses zero: relation 1 changes and one more pass follows.
    testmodel::evaluations() = 0;
    U[0] = -1.0;
    EXPECT_EQ(call(5, 2.0), 0);
    EXPECT_EQ(testmodel::evaluations(), 2);
    EXPECT_EQ(VRX_relationState(did)[1], 0);
    EXPECT_EQ(F[0], -1.0);
    EXPECT_EQ(did->haveEventIterated, 1);
}

// The model asks to stop during an event that changes no relation.
void stopsAtEvents(const Args& a)
{
    testmodel::standardBody(a);
    if (*a.idemand == 5 || *a.idemand == 7) terminate("stop");
}

TEST_F(Instance, TerminateRequestOutranksTheInformationalCode)
{
    U[0] = 2.0;
    ASSERT_EQ(call(0, 0.0), 0);
    testmodel::body() = stopsAtEvents;
    for (const bool copied : {true, false}) {
        testmodel::copyErrorCode() = copied;
        for (const int level : {5, 7}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " copied " << copied);
            EXPECT_EQ(call(level, 1.0), -999);
            EXPECT_EQ(did->errorCode, -999);
        }
    }
    // Without the request the same event is informational again.
    testmodel::body() = nullptr;
    EXPECT_EQ(call(5, 2.0), kNoChange);
}

TEST_F(Instance, TerminalCallBeforeInitialisationConverges)
{
    EXPECT_EQ(did->maxEventIterations, 25);
    vrxtest::logged().clear();
    // u = 1 turns relation 1 on: one more pass, then converged.
    EXPECT_EQ(call(7, 0.0), 0);
    EXPECT_EQ(VRX_relationState(did)[1], 1);
    EXPECT_EQ(did->errorCode, 0);
    EXPECT_EQ(count(messages(), "ERROR: Finding consistent restart conditions failed at time:  0"),
              0);
}

TEST_F(Instance, ParameterChangeMakesTheNextCallAnEvent)
{
    ASSERT_EQ(call(0, 0.0), 0);
    icall = 2;
    ++iuser[8];
    EXPECT_EQ(call(1, 1.0), 0);
    EXPECT_EQ(did->event, 1);
    EXPECT_EQ(iuser[9], 1);
    EXPECT_EQ(did->parameterChangeCount, iuser[8]);
}

// A relation that changes at every evaluation.
void restless(const Args& a)
{
    a.did->relationChanged = 1;
}

TEST_F(Instance, EventIterationStopsAfterTheLimitWithItsMessages)
{
    ASSERT_EQ(call(0, 0.0), 0);
    testmodel::body() = restless;
    testmodel::evaluations() = 0;
    vrxtest::logged().clear();
    EXPECT_EQ(call(5, 1.5), 1);
    EXPECT_EQ(testmodel::evaluations(), 26);
    EXPECT_EQ(did->errorCode, 1);
    const std::vector<std::string> m = messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(count(m, "On the final iteration for restart conditions we get:"), 1);
    EXPECT_EQ(count(m, "ERROR: Finding consistent restart conditions failed at time:  1.5"), 1);
    EXPECT_EQ(m.back(), "");
    // The last pass is logged from the final iteration on.
    EXPECT_NE(iuser[1] & 2, 0);

    // An initial call needs one evaluation more: its first does not count.
    testmodel::evaluations() = 0;
    EXPECT_EQ(call(0, 0.0), 1);
    EXPECT_EQ(testmodel::evaluations(), 27);
}

TEST_F(Instance, QuietFlagSilencesTheFinalIterationMessage)
{
    ASSERT_EQ(call(0, 0.0), 0);
    testmodel::body() = restless;
    iuser[1] = 0x400;
    vrxtest::logged().clear();
    EXPECT_EQ(call(5, 1.0), 1);
    EXPECT_EQ(count(messages(), "On the final iteration for restart conditions we get:"), 0);
}

TEST_F(Instance, CallerDrivenIterationStopsAfterOnePass)
{
    ASSERT_EQ(call(0, 0.0), 0);
    testmodel::body() = restless;
    for (int request : {2, 5}) {
        SCOPED_TRACE(request);
        did->oneIteration = request;
        testmodel::evaluations() = 0;
        icall = 5;
        EXPECT_EQ(call(5, 1.0), 0);
        EXPECT_EQ(testmodel::evaluations(), 1);
        EXPECT_EQ(did->oneIteration, 3);
        EXPECT_EQ(icall, 0);
    }
    // A further pass continues the count of event iterations.
    did->oneIteration = 2;
    call(5, 1.0);
    const int before = did->eventIteration;
    call(5, 1.0);
    EXPECT_EQ(did->eventIteration, before + 1);
}

TEST_F(Instance, OptionalEventIsFirstTriedAsIndicatorEvaluation)
{
    U[0] = 2.0;
    ASSERT_EQ(call(0, 0.0), 0);
    did->eventOptional = 1;
    ASSERT_EQ(call(5, 0.5), kNoChange);  // fills previousCrossings
    duser[2] = 10.0;
    testmodel::evaluations() = 0;
    EXPECT_EQ(call(5, 1.0), 0);
    EXPECT_EQ(idemand, 4);
    EXPECT_EQ(icall, 4);
    EXPECT_EQ(testmodel::evaluations(), 1);
    // A sign change against the last event's crossings makes it a full event.
    U[0] = -1.0;
    duser[2] = 10.0;
    testmodel::evaluations() = 0;
    EXPECT_EQ(call(5, 2.0), 0);
    EXPECT_EQ(idemand, 5);
    EXPECT_GE(testmodel::evaluations(), 2);
    EXPECT_EQ(VRX_relationState(did)[1], 0);
}

// A model that cannot be solved at lambda 1 directly, as generated code
// reports homotopy steps.
std::vector<double>& lambdas()
{
    static std::vector<double> l;
    return l;
}

void homotopyModel(const Args& a)
{
    VRXInstanceData* did = a.did;
    const double y = VRXhomotopy(did, 5.0, 3.0);
    if (*a.idemand == 0 || did->initial) lambdas().push_back(did->lambda);
    if (!did->homotopyActive) {
        if (did->lambda == 1 && did->initial && lambdas().size() == 1) {
            *a.QiErr = 1;  // the actual problem fails
            return;
        }
    } else if (did->lambda < 1) {
        if (did->errorCode == 0) did->errorCode = -996;
        return;
    } else {
        did->homotopyActive = 0;
        did->lambda = 1;
    }
    a.F[0] = y;
    a.F[1] = -a.X[1];
}

TEST_F(Instance, HomotopyRunsLambdaFromZeroToOneThenEvaluatesNormally)
{
    testmodel::relations() = 0;
    testmodel::body() = homotopyModel;
    lambdas().clear();
    EXPECT_EQ(call(0, 0.0), 0);
    const std::vector<double>& l = lambdas();
    ASSERT_EQ(l.size(), 12u);  // the failed direct try, then 0, 0.1, ..., 0.9, 1
    EXPECT_EQ(l[0], 1.0);
    for (int k = 0; k <= 9; ++k) EXPECT_NEAR(l[1 + k], 0.1 * k, 1e-12) << k;
    EXPECT_EQ(l[11], 1.0);  // the sum above 0.999999999 is clamped to exactly 1
    EXPECT_EQ(did->lambdaStep, 0.1);
    EXPECT_EQ(did->homotopyActive, 0);
    EXPECT_EQ(did->homotopyInitCount, did->initializationCount);
    EXPECT_EQ(testmodel::updateInitVarsCalls(), 11);
    EXPECT_EQ(count(messages(), "Trying to solve non-linear system using global homotopy-method."), 1);
    EXPECT_EQ(F[0], 5.0);

    // An ordinary derivative evaluation afterwards: no code left over.
    F[0] = F[1] = 0;
    icall = 1;
    EXPECT_EQ(call(2, 0.25), 0);
    EXPECT_EQ(did->errorCode, 0);
    EXPECT_EQ(F[0], 5.0);
    EXPECT_EQ(F[1], -2.0);
}

// Fails at every lambda above 0.35: the step halves until it is too small.
void stuckModel(const Args& a)
{
    VRXInstanceData* did = a.did;
    VRXhomotopy(did, 1.0, 0.0);
    if (!did->homotopyActive) {
        if (did->initial) *a.QiErr = 2;
        return;
    }
    if (did->lambda > 0.35) {
        *a.QiErr = 2;
        return;
    }
    if (did->errorCode == 0) did->errorCode = -996;
}

TEST_F(Instance, HomotopyHalvesTheStepUntilItGivesUp)
{
    testmodel::relations() = 0;
    testmodel::body() = stuckModel;
    EXPECT_EQ(call(0, 0.0), 2);
    const std::vector<std::string> m = messages();
    EXPECT_GE(count(m, "Error: reducing step size for homotopy."), 5);
    EXPECT_EQ(count(m, "Error: adaptive homotopy method got stuck after starting. Can set scripting "
                       "flag Advanced.DebugHomotopy=true; simulate again, and open "
                       "continuation.csv to investigate"),
              1);
    EXPECT_LE(did->lambdaStep, 1e-4);
    EXPECT_EQ(did->homotopyActive, 1);  // left as it was for the caller to see
}

// A runtime error in the actual problem starts homotopy from the recovery.
void raisingModel(const Args& a)
{
    VRXInstanceData* did = a.did;
    VRXhomotopy(did, 1.0, 0.0);
    if (!did->homotopyActive) {
        if (did->initial && did->initializationCount == 1 && did->homotopyInitCount == 0)
            CorvsimError("actual problem fails");
        return;
    }
    if (did->lambda == 0) CorvsimError("simplified problem fails too");
}

#if !VRX_WINDOWS_BUILD
TEST_F(Instance, RuntimeErrorStartsHomotopyAndReportsASimplifiedFailure)
{
    testmodel::relations() = 0;
    testmodel::body() = raisingModel;
    EXPECT_EQ(call(0, 0.0), 1);
    const std::vector<std::string> m = messages();
    EXPECT_EQ(count(m, "Trying to solve non-linear system using global homotopy-method."), 1);
    EXPECT_EQ(count(m, "Error: could not solve simplified initialization for homotopy method."), 1);
    EXPECT_EQ(did->errorCode, 1);
    EXPECT_EQ(did->inBlockCall, 0);
    EXPECT_EQ(VRXRecoveryArmed(), 0);
}
#else
TEST_F(Instance, RuntimeErrorEndsTheCallWithoutHomotopy)
{
    testmodel::relations() = 0;
    testmodel::body() = raisingModel;
    EXPECT_EQ(call(0, 0.0), 1);
    EXPECT_EQ(count(messages(), "Trying to solve non-linear system using global homotopy-method."), 0);
    EXPECT_EQ(did->errorCode, 1);
    EXPECT_EQ(VRXRecoveryArmed(), 0);
}
#endif

void raiseAlways(const Args&) { CorvsimError("always"); }

TEST_F(Instance, RuntimeErrorAfterTheInitialTimeReturnsOneWithoutHomotopy)
{
    testmodel::relations() = 0;
    ASSERT_EQ(call(0, 0.0), 0);
    did->homotopyUsed = 1;
    testmodel::body() = raiseAlways;
    vrxtest::logged().clear();
    EXPECT_EQ(call(1, 1.0), 1);
    EXPECT_EQ(count(messages(), "Trying to solve non-linear system using global homotopy-method."), 0);
    EXPECT_EQ(did->errorCode, 1);
    EXPECT_EQ(did->inBlockCall, 0);
}

// A model whose level-2 section raises the cache level before a guard fails.
void raiseAfterTheLevelRose(const Args& a)
{
    if (*a.idemand >= 2) *a.icall = 2;
    a.F[0] = 42.0;
    if (*a.time > 0.5) CorvsimError("late guard");
}

// A failed evaluation leaves the cache stale, whatever level the model had
// raised it to; a terminate request and a clean return leave it raised.
TEST_F(Instance, FailedEvaluationLeavesTheCacheStale)
{
    testmodel::relations() = 0;
    ASSERT_EQ(call(0, 0.0), 0);
    testmodel::body() = raiseAfterTheLevelRose;
    EXPECT_EQ(call(2, 0.25), 0);
    EXPECT_EQ(icall, 2);
    EXPECT_EQ(call(2, 1.0), 1);
    EXPECT_EQ(icall, 0);
    EXPECT_EQ(did->inBlockCall, 0);
}

void terminateAfterTheLevelRose(const Args& a)
{
    *a.icall = 2;
    *a.QiErr = -999;
}

void failWithoutRaising(const Args& a)
{
    *a.icall = 2;
    *a.QiErr = 3;
}

TEST_F(Instance, OnlyAFailureMarksTheCacheStale)
{
    testmodel::relations() = 0;
    ASSERT_EQ(call(0, 0.0), 0);
    testmodel::body() = terminateAfterTheLevelRose;
    EXPECT_EQ(call(2, 0.25), -999);
    EXPECT_EQ(icall, 2);
    testmodel::body() = failWithoutRaising;
    EXPECT_EQ(call(2, 0.5), 3);
    EXPECT_EQ(icall, 0);
}

// ---- recovery point and re-entry -------------------------------------------

TEST_F(Instance, RuntimeErrorOutsideAnyBlockCallReportsAndReturns)
{
    VRXPropagateDidToThread(did);
    EXPECT_EQ(VRXRecoveryArmed(), 0);
    CorvsimErrorLev("outside", 2);  // must return: nothing is armed
    EXPECT_EQ(did->errorCode, 1);
    did->errorCode = 0;
    // Nor after a block call has returned: its jump buffer is stale then.
    ASSERT_EQ(call(0, 0.0), 0);
    EXPECT_EQ(VRXRecoveryArmed(), 0);
    CorvsimErrorLev("after a call", 2);
    EXPECT_EQ(did->errorCode, 1);
    EXPECT_EQ(count(messages(), "after a call"), 1);
}

struct Nested {
    Instance* fixture;
    VRXInstanceData* inner;
    int demand;
    int innerQiErr;
    int outerGuardAfter;
    int armedAfter;
    VRXInstanceData* currentAfter;
    bool raiseAfter;
};
Nested* nested = nullptr;

void nestingModel(const Args& a)
{
    Nested& n = *nested;
    int demand = n.demand, icall = 0, QiErr = 0;
    double t = *a.time, X[2] = {1, 2}, U[1] = {1}, F[2], Y[1], W[1], QZ[4];
    testmodel::body() = nullptr;  // the inner call evaluates the standard model
    kxblock_tid(&demand, &icall, &t, X, nullptr, U, nullptr, nullptr, nullptr, F, Y, W, QZ, a.duser,
                a.iuser, nullptr, n.inner, &QiErr, 0);
    testmodel::body() = nestingModel;
    n.innerQiErr = QiErr;
    n.outerGuardAfter = a.did->inBlockCall;
    n.armedAfter = VRXRecoveryArmed();
    n.currentAfter = VRX_GetThreadData()->did;
    if (n.raiseAfter) CorvsimError("after the nested call");
}

TEST_F(Instance, NestedCallAtLevelZeroKeepsTheOuterRecoveryPoint)
{
    testmodel::relations() = 0;
    for (bool sameInstance : {false, true}) {
        SCOPED_TRACE(sameInstance);
        VRXInstanceData* inner = sameInstance ? did : newRecord();
        Nested n{this, inner, 0, -1, -1, -1, nullptr, true};
        nested = &n;
        testmodel::body() = nestingModel;
        EXPECT_EQ(call(1, 1.0), 1);  // the error after the nested call is caught
        EXPECT_EQ(n.innerQiErr, 0);
        EXPECT_EQ(n.outerGuardAfter, 1);
        EXPECT_EQ(n.armedAfter, 1);
        EXPECT_EQ(n.currentAfter, did);
        EXPECT_EQ(did->inBlockCall, 0);
        EXPECT_EQ(VRXRecoveryArmed(), 0);
        EXPECT_EQ(count(messages(), "after the nested call"), 1);
        vrxtest::logged().clear();
        nested = nullptr;
    }
}

#if !VRX_WINDOWS_BUILD
TEST_F(Instance, NestedCallAtOtherLevelsIsRefused)
{
    testmodel::relations() = 0;
    ASSERT_EQ(call(0, 0.0), 0);
    for (int level : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(level);
        Nested n{this, did, level, -1, -1, -1, nullptr, false};
        nested = &n;
        testmodel::body() = nestingModel;
        testmodel::evaluations() = 0;
        EXPECT_EQ(call(1, 1.0), 0);
        EXPECT_EQ(n.innerQiErr, 1);
        EXPECT_EQ(testmodel::evaluations(), 1);  // the inner call evaluated nothing
        EXPECT_EQ(n.outerGuardAfter, 1);
        EXPECT_EQ(did->inBlockCall, 0);
        nested = nullptr;
    }
}
#endif

TEST_F(Instance, KernelFormRunsOnTheTemplate)
{
    std::vector<unsigned char> saved(vrxLayout()->recordSize);
    std::memcpy(saved.data(), &tempData, saved.size());
    testmodel::relations() = 0;
    int demand = 0, icallLocal = 0, err = 0;
    double t = 3.0;
    tempData.basicD = duser;
    tempData.basicI = iuser;
    kxblock_(&demand, &icallLocal, &t, X, nullptr, U, nullptr, nullptr, nullptr, F, Y, W, QZ, duser,
             iuser, nullptr, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(tempData.time, 3.0);
    EXPECT_EQ(tempData.inBlockCall, 0);
    std::free(VRX_delays(&tempData)[0].x);
    std::memcpy(static_cast<void*>(&tempData), saved.data(), saved.size());
}

TEST_F(Instance, StateCopyKeepsTheTargetsOwnAddresses)
{
    U[0] = 2.0;
    ASSERT_EQ(call(0, 0.0), 0);
    int object = 0;
    VRX_externalObjects(did)[1].object = &object;
    VRX_sampleCounter(did)[0] = 7;
    VRXInstanceData* target = newRecord();
    double ownD[5] = {};
    int ownI[13] = {};
    target->basicD = ownD;
    target->basicI = ownI;
    VRXCopyInstanceData(target, did);
    EXPECT_EQ(target->basicD, ownD);
    EXPECT_EQ(target->basicI, ownI);
    EXPECT_EQ(VRX_delays(target)[0].x, nullptr);  // the delay functions copy the rings
    EXPECT_EQ(VRX_externalObjects(target)[1].object, nullptr);
    EXPECT_EQ(target->initializationCount, did->initializationCount);
    EXPECT_EQ(VRX_relationState(target)[1], VRX_relationState(did)[1]);
    EXPECT_EQ(VRX_sampleCounter(target)[0], 7.0);
    EXPECT_EQ(static_cast<testmodel::Area*>(VRX_generated(target))->lastU, 2.0);
    VRX_externalObjects(did)[1].object = nullptr;
}

namespace {
std::vector<int>& destroyed()
{
    static std::vector<int> d;
    return d;
}
void destroy(void* object) { destroyed().push_back(*static_cast<int*>(object)); }
}  // namespace

TEST_F(Instance, RunStateResetDestroysObjectsFromTheLastSlot)
{
    U[0] = 2.0;
    ASSERT_EQ(call(0, 0.0), 0);
    VRXPropagateDidToThread(did);
    int first = 0, second = 1;
    ExternalObjectSlot* slots = CorvsimGetExternalObject();
    ASSERT_EQ(slots, VRX_externalObjects(did));
    slots[0] = ExternalObjectSlot{&first, destroy};
    slots[1] = ExternalObjectSlot{&second, destroy};
    destroyed().clear();
    VRX_modelArrays(did)[3] = 4.0;
    VRXResetRunState(did);
    EXPECT_EQ(destroyed(), (std::vector<int>{1, 0}));
    EXPECT_EQ(slots[0].object, nullptr);
    EXPECT_EQ(slots[1].destructor, nullptr);
    EXPECT_EQ(VRX_modelArrays(did)[3], 0.0);
    EXPECT_EQ(VRX_relationState(did)[1], 0);
    EXPECT_EQ(did->parameterMemory.tA, -1e33);
    EXPECT_EQ(did->parameterMemory.tBsaved, -1e33);
#if !VRX_WINDOWS_BUILD
    EXPECT_NE(VRX_delays(did)[0].x, nullptr);  // freed by the delay functions
#endif
}

// A sample clock of period 0.5 driving a discrete update.
int& ticks()
{
    static int n = 0;
    return n;
}

void sampledModel(const Args& a)
{
    testmodel::standardBody(a);
    if (a.did->event && sampleFunction(a.did, *a.time, 0.0, 0.5, 0, a.did->initial, 1)) ++ticks();
}

TEST_F(Instance, SampleClockReregistersAtEveryEvent)
{
    testmodel::body() = sampledModel;
    ticks() = 0;
    ASSERT_EQ(call(0, 0.0), 0);
    EXPECT_EQ(ticks(), 1);  // the tick at the start time
    EXPECT_EQ(duser[2], 0.5);
    EXPECT_EQ(call(1, 0.25), 0);  // no event: the time event stays
    EXPECT_EQ(duser[2], 0.5);
    EXPECT_EQ(call(5, 0.5), kNoChange);
    EXPECT_EQ(ticks(), 2);
    EXPECT_EQ(duser[2], 1.0);  // consumed at the event and registered again
}

// The rounding output of a small adaption model: round(u) for u > 0 as
// floor(0.5 + u), kept between events, with its two crossing functions.
void roundingModel(const Args& a)
{
    VRXInstanceData* did = a.did;
    testmodel::standardBody(a);
    if (VRX_relationState(did)[1]) {
        double* r = &VRX_modelArrays(did)[0];
        double* d = &VRX_modelArrays(did)[1];
        const double v = 0.5 + a.U[0];
        if (did->event)
            roundEvent4E("floor(0.5+u)", [](double x) { return std::floor(x); }, r, d, 0, 1, v,
                         did->eventEpsilon, 1e-4, 0, did->initial, a.iuser[1],
                         &did->relationChanged, &did->relationChangedInEvent,
                         VRX_relationEvaluated(did)[2], did->eventIteration > 5, 2);
        a.QZ[2] = -(v - *r + *d + 0);
        a.QZ[3] = -(v - *r - *d - 1);
        VRX_relationEvaluated(did)[2] = 1;
        a.Y[0] = real2integer(*r);
    }
}

TEST_F(Instance, RoundedOutputChangesOnlyAtEvents)
{
    testmodel::body() = roundingModel;
    U[0] = 2.5;
    ASSERT_EQ(call(0, 0.0), 0);
    EXPECT_EQ(Y[0], 3.0);
    EXPECT_EQ(VRX_modelArrays(did)[1], 1e-4);
    // Within the rounding interval between events: nothing changes sign.
    U[0] = 2.6;
    EXPECT_EQ(call(1, 0.5), 0);
    EXPECT_EQ(Y[0], 3.0);
    EXPECT_LT(QZ[2], 0);
    EXPECT_GT(QZ[3], 0);
    // Leaving it: the upper crossing function changes sign, the output waits
    // for the event.
    U[0] = 3.6;
    icall = 0;
    EXPECT_EQ(call(1, 1.0), 0);
    EXPECT_EQ(Y[0], 3.0);
    EXPECT_LT(QZ[3], 0);
    EXPECT_EQ(call(5, 1.0), 0);  // the rounded value changed: no informational code
    EXPECT_EQ(Y[0], 4.0);
    EXPECT_GT(QZ[3], 0);
}
