// Relation and rounding handlers, time events and sample clocks, the floor
// event, crossing prediction, auxiliary strings, the resource folder and the
// small accessors of the instance data.
#include <cmath>
#include <string>

#include "block_test_model.h"
#include "matrixop.h"

using testmodel::Instance;

namespace {

constexpr double kEps = 1e-10;

// One call of the relation handler with event epsilon.
struct RelationCase {
    const char* what;
    int neg, invert;
    double v, scale, hystIn;
    int stateIn, relative, init, iteration;
    int state;
    double hyst;
    int changed;
};

const RelationCase kRelationCases[] = {
    // first decision of a > b far from zero: level at 1e-6 eps on the far side
    {"a>b v=5", 0, 0, 5, 5, 0, 0, 0, 1, 1, 1, 1e-6 * -(5 * kEps), 0},
    // close to zero (|v| < 100 eps): level at eps
    {"a>b v=1e-9", 0, 0, 1e-9, 1, 0, 0, 0, 1, 1, 1, -kEps, 0},
    // next iteration, decided against the level: stays true
    {"relative stays", 0, 0, -5e-11, 1, -kEps, 1, 1, 0, 2, 1, -kEps, 0},
    // crosses the level: false, level moves to the other side
    {"relative switches", 0, 0, -2e-10, 1, -kEps, 1, 1, 0, 2, 0, kEps, 1},
    // after five iterations a switch grows the level tenfold
    {"epsilon grows", 0, 0, -2e-10, 1, -kEps, 1, 1, 0, 6, 0, 10 * kEps, 1},
    // a <= b at exactly 0 is true, a < b at exactly 0 is false
    {"a<=b v=0", 0, 1, 0, 1, 0, 0, 0, 1, 1, 1, kEps, 0},
    {"a<b v=0", 1, 0, 0, 1, 0, 1, 0, 1, 1, 0, -kEps, 0},
    // a change outside the initial call sets the change flags
    {"change", 0, 0, 3, 1, 0, 0, 0, 0, 1, 1, 1e-6 * -kEps, 1},
};

TEST(RelationHandler, HysteresisTable)
{
    for (const RelationCase& c : kRelationCases) {
        SCOPED_TRACE(c.what);
        int state = c.stateIn, changed = 0, changed2 = 0;
        double hyst = c.hystIn, epsOut = 0;
        handleevent5("r", "t", &state, &hyst, &epsOut, c.scale * kEps, c.v, c.init, c.scale * 1e-4,
                     0, &changed, &changed2, c.neg, c.invert, c.relative, c.iteration > 5, 1);
        EXPECT_EQ(state, c.state);
        EXPECT_DOUBLE_EQ(hyst, c.hyst);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(changed2, c.changed);
    }
}

}  // namespace

TEST_F(Instance, RelationWrapperKeepsTheProtocolOfGeneratedCode)
{
    U[0] = 5.0;
    ASSERT_EQ(call(0, 0.0), 0);
    // Relation 1 (u > 0) was decided at the initial call: value true, level
    // 1e-6 eps below zero, both crossing functions v - h.
    EXPECT_EQ(VRX_relationState(did)[1], 1);
    EXPECT_DOUBLE_EQ(VRX_relationScale(did)[0], 5.0);
    EXPECT_DOUBLE_EQ(VRX_relationHysteresis(did)[0], -5e-16);
    EXPECT_DOUBLE_EQ(VRX_relationEpsilon(did)[0], -5e-10);
    EXPECT_EQ(QZ[0], 5.0 + 5e-16);
    EXPECT_EQ(QZ[1], QZ[0]);
    // The initial call set no change flag; logged only with flag 4 as well.
    EXPECT_EQ(did->relationChangedInEvent, 0);
}

TEST_F(Instance, ChangesAreLoggedWhenTheLogFlagsAskForIt)
{
    U[0] = 5.0;
    ASSERT_EQ(call(0, 0.0), 0);
    iuser[1] = 2;
    vrxtest::logged().clear();
    U[0] = -1.0;
    EXPECT_EQ(call(5, 1.0), 0);
    const std::vector<std::string> m = messages();
    bool found = false;
    for (const std::string& t : m) found |= t == "Expression u > 0 became false ( (u)-(0) = -1 )";
    EXPECT_TRUE(found);
    EXPECT_EQ(did->relationChangedInEvent, 1);
}

TEST(LatchingRelation, IndicatorsFollowTheLatch)
{
    // Not latched: both indicators are the constant 0.1.
    int state = 1, changed = 0, evaluated = 0;
    double hyst = 0, epsOut = 0, pair[2] = {};
    EXPECT_EQ(handleevent5S("lim", "t", &state, &hyst, &epsOut, kEps, 0.05, pair, 1e-4, 0, 0, 0, 1,
                            0, &changed, 0, 0, &evaluated, 0, 0, 1),
              1);
    EXPECT_EQ(pair[0], 0.1);
    EXPECT_EQ(pair[1], 0.1);
    EXPECT_EQ(evaluated, 1);
    // Confirmed while |v| > 0.1: latched, the indicators give the distance to
    // the level at which it switches back.
    state = 1;
    evaluated = 0;
    EXPECT_EQ(handleevent5S("lim", "t", &state, &hyst, &epsOut, kEps, 0.5, pair, 1e-4, 0, 0, 0, 1,
                            0, &changed, 0, 0, &evaluated, 0, 0, 1),
              1);
    EXPECT_EQ(state & 2, 2);
    EXPECT_DOUBLE_EQ(hyst, -kEps);
    EXPECT_DOUBLE_EQ(pair[0], 0.5 + kEps);
    EXPECT_EQ(pair[1], pair[0]);
    EXPECT_EQ(changed, 0);
}

TEST_F(Instance, LatchingWrapperSetsBothChangeFlags)
{
    ASSERT_EQ(call(0, 0.0), 0);
    did->event = 1;
    did->initial = 0;
    did->eventIteration = 2;
    did->relationChanged = did->relationChangedS = 0;
    VRX_relationValue(did)[0] = -0.5;
    VRX_relationState(did)[1] = 1 | 2;
    VRX_relationEvaluated(did)[1] = 1;
    double pairs[4] = {};
    EXPECT_EQ(handleevent4Sfunc(did, "lim", "t", pairs, 1, 0, 0.0, 0, 0, 0), 0);
    EXPECT_EQ(did->relationChanged, 1);
    EXPECT_EQ(did->relationChangedS, 1);
}

TEST(RoundingRelation, UnorderedResultReportsAChangeAtEveryCall)
{
    double last = 0, offset = 0;
    int changed = 0, changed2 = 0;
    auto nan = [](double) { return std::nan(""); };
    for (int k = 0; k < 3; ++k) {
        changed = changed2 = 0;
        roundEvent5("r", nan, 1.0, &last, &offset, 1e-4, 0, 0, &changed, &changed2, 1, 0, 0, 0, 0,
                    0, 0);
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(changed2, 1);
    }
    EXPECT_EQ(offset, 1e-4);
    // A steady value reports nothing; the initial call never does.
    auto fl = [](double x) { return std::floor(x); };
    last = 2;
    changed = 0;
    EXPECT_EQ(roundEvent4("r", fl, 2.5, &last, &offset, 1e-4, 0, 0, &changed, 1, 0, 0, 0, 0, 0, 0), 2);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(roundEvent4("r", fl, 3.5, &last, &offset, 1e-4, 1, 0, &changed, 1, 0, 0, 0, 0, 0, 0), 3);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(last, 3);
    // roundEvent4E of generated code sets both flags of the caller.
    int a = 0, b = 0;
    EXPECT_EQ(roundEvent4E("r", fl, &last, &offset, 0, 1, 4.5, 1e-10, 1e-4, 0, 0, 0, &a, &b, 1, 0, 2), 4);
    EXPECT_EQ(a + b, 2);
}

TEST_F(Instance, BooleanChangeAndThreeValuedRelation)
{
    VRXPropagateDidToThread(did);
    int old = 1, now = 1, flags = 2, changed = 0;
    booleanchanged_("flag      ", &old, &now, &flags, &changed, 10);
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(messages().empty());
    now = 0;
    booleanchanged_("flag      ", &old, &now, &flags, &changed, 10);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(old, 1);  // the caller updates it
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Variable flag changed to false.");

    int state = 0;
    double upper = 0, lower = 0;
    changed = 0;
    handleevent3("z", &state, &upper, &lower, 1.0, 1, 0, kEps, 0, 1e-4, &changed, 0, 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(upper, kEps);
    EXPECT_EQ(lower, -kEps);
    EXPECT_EQ(changed, 0);
    handleevent3("z", &state, &upper, &lower, -1.0, 0, 0, kEps, 0, 1e-4, &changed, 0, 0);
    EXPECT_EQ(state, -1);
    EXPECT_EQ(changed, 1);
}

// ---- time events and sample clocks ------------------------------------------

TEST_F(Instance, TimeEventsMergeWithinTheTolerance)
{
    duser[2] = 1e100;
    duser[3] = 0;
    registerTimeEventNew(2.0, did);
    EXPECT_EQ(duser[2], 2.0);
    registerTimeEventNew(2.0 + 1e-15, did);
    EXPECT_EQ(duser[2], 2.0 + 1e-15);  // merged to the later time
    registerTimeEventNew(3.0, did);
    EXPECT_EQ(duser[2], 2.0 + 1e-15);
    registerTimeEventNew(1.0, did);
    EXPECT_EQ(duser[2], 1.0);
}

TEST_F(Instance, SampleClockCountsTicksAndFiresInTheFirstIterationOnly)
{
    did->eventIteration = 1;
    EXPECT_EQ(sampleFunction(did, 0.3, 0.0, 0.1, 0, 1, 1), 1);
    EXPECT_EQ(VRX_sampleCounter(did)[0], 5);
    EXPECT_EQ(VRX_sampleNext(did)[0], 5);
    EXPECT_EQ(VRX_sampleActive(did)[0], 1);
    EXPECT_DOUBLE_EQ(duser[2], 0.4);
    did->eventIteration = 2;
    duser[2] = 1e100;
    EXPECT_EQ(sampleFunction(did, 0.3, 0.0, 0.1, 0, 1, 1), 0);
    EXPECT_DOUBLE_EQ(duser[2], 0.4);  // registered all the same
    ClearNextSample(did);
    EXPECT_EQ(VRX_sampleActive(did)[0], 0);
}

TEST_F(Instance, SubSampledClockFiresEveryFactorTick)
{
    did->eventIteration = 1;
    std::vector<int> fired;
    for (int t = 0; t <= 9; ++t) {
        duser[2] = 1e100;
        if (sampleFunctionM3(did, t, 0.0, 1.0, 0, 3, 0, t == 0, 1)) fired.push_back(t);
        const double next = t < 2 ? 2 : t < 5 ? 5 : t < 8 ? 8 : 11;
        EXPECT_EQ(duser[2], next) << t;
    }
    EXPECT_EQ(fired, (std::vector<int>{2, 5, 8}));
}

namespace {
VRXInstanceData* sampled = nullptr;
}

TEST_F(Instance, NonPositiveSampleIntervalIsARuntimeError)
{
    sampled = did;
    EXPECT_EQ(vrxtest::runInBlock(did, [] { sampleFunctionM(sampled, 0, 0, 0.0, 0, 1, 1); }), 1);
    EXPECT_EQ(vrxtest::runInBlock(did, [] { sampleFunctionM3(sampled, 0, 0, 1.0, 0, 0, 0, 1, 1); }),
              1);
    bool found = false;
    for (const std::string& t : messages()) found |= t == "Sample did not have positive sample interval";
    EXPECT_TRUE(found);
}

TEST_F(Instance, FloorEventFiresOnlyWhenTheFloorChanges)
{
    int flag = 0, second = 0;
    duser[2] = 1e100;
    EXPECT_EQ(VRXTimeFloorEvent(did, 1.2, 0.5, 1, 0, &flag, &second, 0), 2.0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(duser[2], 1.5);
    EXPECT_EQ(VRX_sampleCounter(did)[0], 3.0);  // the floor plus 1, where the next call reads it
    for (double t : {1.3, 1.4, 1.49}) {
        flag = second = 0;
        EXPECT_EQ(VRXTimeFloorEvent(did, t, 0.5, 1, 0, &flag, &second, 0), 2.0);
        EXPECT_EQ(flag, 0) << t;
    }
    flag = 0;
    EXPECT_EQ(VRXTimeFloorEvent(did, 1.5, 0.5, 1, 0, &flag, nullptr, 0), 3.0);
    EXPECT_EQ(flag, 1);
    // Without an event flag nothing happens.
    EXPECT_EQ(VRXTimeFloorEvent(did, 9.0, 0.5, 1, 0, nullptr, nullptr, 0), 0.0);
}

TEST_F(Instance, FloorEventPushesABoundaryThatRoundsBelow)
{
    int flag = 0;
    duser[2] = 1e100;
    // floor(49 t): 1/49 times 49 rounds below 1, so the time is pushed past it.
    EXPECT_EQ(VRXTimeFloorEvent(did, 0.01, 49, 0, 0, &flag, nullptr, 0), 0.0);
    EXPECT_EQ(duser[2], (1.0 / 49) * 1.0000000000000002 + 1e-20 * 49);
    EXPECT_GE(std::floor(duser[2] * 49), 1.0);
}

// ---- crossing prediction ----------------------------------------------------

struct PredictionCase {
    const char* what;
    double first, second;  // crossing value at the event and one step later
    double timeEvent;      // in steps after the second call
    double scale;          // expected duser[1]
};

const PredictionCase kPredictionCases[] = {
    {"slope -0.6: estimate 1.87, no scaling", 1.6, 1.0, 1e100, 1.0},
    {"slope -1.25: estimate 1.0, no scaling", 2.25, 1.0, 1e100, 1.0},
    {"slope -2: estimate 0.7", 3.0, 1.0, 1e100, 0.7},
    {"time event half a step ahead", 1.0, 1.0, 0.5, 0.5},
};

TEST_F(Instance, CrossingPredictionScalesTheNextTwoSteps)
{
    const double h = 0.1;
    for (const PredictionCase& c : kPredictionCases) {
        SCOPED_TRACE(c.what);
        VRX_relationEvaluated(did)[1] = 1;
        double qz[2] = {c.first, c.first};
        double f[2] = {1.0, 2.0};
        duser[1] = 1;
        duser[2] = 1e100;
        CheckForEvents(did, 0.0, 1, 1, qz, 1, f, 2, duser, iuser);
        EXPECT_EQ(duser[1], 1.0);  // no step learned yet
        qz[0] = qz[1] = c.second;
        duser[2] = c.timeEvent < 1e30 ? h + c.timeEvent * h : 1e100;
        CheckForEvents(did, h, 0, 0, qz, 1, f, 2, duser, iuser);
        EXPECT_EQ(did->stepLength, h);
        EXPECT_NEAR(duser[1], c.scale, 1e-12);
        EXPECT_NEAR(f[0], c.scale, 1e-12);
        EXPECT_NEAR(f[1], 2 * c.scale, 1e-12);
        if (c.scale != 1.0) {
            // The step after it makes up for the shortened one.
            f[0] = 1.0;
            CheckForEvents(did, 2 * h, 0, 0, qz, 1, f, 1, duser, iuser);
            EXPECT_NEAR(duser[1], 2 - c.scale, 1e-12);
            EXPECT_NEAR(f[0], 2 - c.scale, 1e-12);
        }
    }
}

TEST_F(Instance, CrossingsOfUnevaluatedOrSplitRelationsAreIgnored)
{
    const double h = 0.1;
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        VRX_relationEvaluated(did)[1] = variant == 0 ? 0 : 1;
        double qz[2] = {3.0, variant == 0 ? 3.0 : -3.0};
        double f[1] = {1.0};
        duser[2] = 1e100;
        CheckForEvents(did, 0.0, 1, 1, qz, 1, f, 1, duser, iuser);
        qz[0] = 1.0;
        qz[1] = variant == 0 ? 1.0 : -1.0;
        CheckForEvents(did, h, 0, 0, qz, 1, f, 1, duser, iuser);
        EXPECT_EQ(duser[1], 1.0);
        if (variant == 0) {
            EXPECT_EQ(VRX_crossingNow(did)[0], 0.0);
        }
    }
}

// ---- auxiliary strings, resources, accessors -------------------------------

TEST_F(Instance, AuxiliaryStringsAreBoundedAndChecked)
{
    VRXPropagateDidToThread(did);
    EXPECT_STREQ(VRXGetAuxStr(did, 0), "");
    EXPECT_STREQ(VRXGetAuxStr(did, 2), "");
    EXPECT_TRUE(messages().empty());
    const std::string exact(499, 'a');
    VRXSetAuxString(did, exact.c_str(), 1);
    EXPECT_EQ(VRXGetAuxStr(did, 1), exact);
    EXPECT_TRUE(messages().empty());
    const std::string longer(500, 'b');
    VRXSetAuxString(did, longer.c_str(), 0);
    EXPECT_EQ(VRXGetAuxStr(did, 0), std::string(499, 'b'));
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0], "Truncated string variable to");
    VRXSetAuxString(did, "x", 2);
    EXPECT_EQ(messages().back(), "Internal error in String handling.");
    // String arrays fill consecutive slots, or nothing when they do not fit.
    int dims[1] = {2};
    String texts[2] = {"p", "q"};
    const StringArray pair{1, dims, texts};
    vrxtest::logged().clear();
    VRXSetAuxStringArray(did, 1, pair);
    EXPECT_EQ(messages(), std::vector<std::string>{"Internal error in String array handling."});
    EXPECT_EQ(VRXGetAuxStr(did, 1), exact);
    VRXSetAuxStringArray(did, 0, pair);
    EXPECT_STREQ(VRXGetAuxStr(did, 0), "p");
    EXPECT_STREQ(VRXGetAuxStr(did, 1), "q");
    VRXSetAuxString(did, exact.c_str(), 1);
    // A byte copy of the record reads its own slots.
    VRXInstanceData* copy = newRecord();
    std::memcpy(static_cast<void*>(copy), did, vrxLayout()->recordSize);
    VRXSetAuxString(copy, "mine", 1);
    EXPECT_STREQ(VRXGetAuxStr(copy, 1), "mine");
    EXPECT_EQ(VRXGetAuxStr(did, 1), exact);
    std::memset(VRX_delays(copy), 0, sizeof(DelayStruct));
}

TEST_F(Instance, ResourceFolders)
{
    VRXPropagateDidToThread(did);
    // Derived from the unit's own file: resources two levels above its folder.
    std::string own = corvsimFMIPath();
    ASSERT_FALSE(own.empty());
    std::string expected = own.substr(0, own.rfind('/'));
    expected = expected.substr(0, expected.rfind('/'));
    expected = expected.substr(0, expected.rfind('/') + 1) + "resources/";
    EXPECT_EQ(corvsimResources(), expected);
    EXPECT_EQ(corvsimResources2(did), expected);  // the record has none of its own

    corvsimSetResources("/p");
    EXPECT_STREQ(corvsimResources(), "/p/");
    corvsimSetResources(nullptr);
    EXPECT_STREQ(corvsimResources(), "CorvsimResources/");  // derived once only

#if !VRX_WINDOWS_BUILD
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {{"/a/b", "/a/b/"},
                          {"/a/b/", "/a/b/"},
                          {"c:\\x\\", "c:\\x\\"},
                          {std::string(2000, 'q'), std::string(1022, 'q') + "/"}};
    for (const Case& c : cases) {
        corvsimSetResources2(did, c.in.c_str());
        EXPECT_EQ(corvsimResources2(did), c.out);
    }
    corvsimSetResources2(did, "");
    EXPECT_STREQ(corvsimResources2(did), "CorvsimResources/");
#endif
}

TEST_F(Instance, HomotopyOperatorAndSmallAccessors)
{
    did->lambda = 1;
    EXPECT_EQ(VRXhomotopy(did, 5, 3), 5.0);
    did->lambda = 0;
    EXPECT_EQ(VRXhomotopy(did, 5, 3), 3.0);
    EXPECT_EQ(did->homotopyUsed, 1);

    int count = -1;
    EXPECT_EQ(GetCorvaneTimers(did, &count), VRX_timers(did));
    EXPECT_EQ(count, 0);
    SetCorvaneOneIteration(did, 4);
    EXPECT_EQ(GetCorvaneOneIteration(did), 4);
    SetCorvaneEventOptional(did, 1);
    EXPECT_EQ(did->eventOptional, 1);
    double A[1];
    int done = 7;
    SetCorvaneJacobianPointers2(did, A, nullptr, nullptr, nullptr, 1, 0, 0, nullptr, nullptr,
                                nullptr, 0, &done);
    EXPECT_EQ(did->jacobianA, A);
    EXPECT_EQ(did->jacobianDone, 1);
    EXPECT_EQ(done, 0);

    double D[5] = {9, 9, 9, 9, 9};
    int I[13];
    std::fill(I, I + 13, 9);
    InitializeCorvsimStruct(D, I);
    EXPECT_EQ(D[0], 0.0);
    EXPECT_EQ(D[1], 1.0);
    EXPECT_EQ(D[2], 9.0);
    EXPECT_EQ(D[3], 0.0);
    EXPECT_EQ(I[5], 0);
    EXPECT_EQ(I[4], 9);
}

TEST_F(Instance, KernelQueryBlockDescribesTheModel)
{
    int request = 2, dimA[8] = {}, dimB[16] = {}, err = 0;
    VRXPropagateDidToThread(did);
    kxblockb_(&request, nullptr, dimA, dimB, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, nullptr, nullptr, &err);
    const int a[8] = {2, 1, 1, 1, 0, 0, 1, 1};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(dimA[k], a[k]) << k;
    EXPECT_EQ(dimB[3], 4);
    EXPECT_EQ(dimB[7], 3);
    EXPECT_EQ(dimB[8], 2 + 1 + 4 + 0 + 5);
    EXPECT_EQ(dimB[13], 4);
    EXPECT_EQ(err, 0);

    request = 3;
    double work[16] = {};
    int workI[20] = {};
    double x[2] = {};
    kxblockb_(&request, nullptr, nullptr, nullptr, nullptr, x, nullptr, nullptr, nullptr, nullptr,
              work, workI, nullptr, &err);
    EXPECT_EQ(workI[0], 2);
    EXPECT_EQ(workI[3], 4);
    EXPECT_EQ(work[2 + 1 + 0 + 4 + 1], 1.0);  // the step scale of the reset real block
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[1], 2.0);
}

TEST_F(Instance, InitialDecisionsAreLoggedOnlyWithTheInitialisationFlag)
{
    VRXPropagateDidToThread(did);
    for (int flags : {2, 2 | 4}) {
        SCOPED_TRACE(flags);
        vrxtest::logged().clear();
        int state = 0, changed = 0, changed2 = 0;
        double hyst = 0, epsOut = 0;
        handleevent5("r", "t", &state, &hyst, &epsOut, kEps, 1.0, 1, 1e-4, flags, &changed,
                     &changed2, 0, 0, 0, 0, 1);
        EXPECT_EQ(changed + changed2, 0);
        EXPECT_EQ(messages().size(), flags & 4 ? 1u : 0u);
    }
    // A growing event epsilon is announced when it exceeds eps.
    vrxtest::logged().clear();
    int state = 1, changed = 0;
    double hyst = -kEps, epsOut = 0;
    handleevent5("r", "t", &state, &hyst, &epsOut, kEps, -2e-10, 0, 1e-4, 2, &changed, nullptr, 0,
                 0, 1, 1, 1);
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0], "Warning: Event epsilon of r increased to 1e-09.\n");
    EXPECT_EQ(messages()[1], "Expression r became false ( t = -2e-10 )");
}
