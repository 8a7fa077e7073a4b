// The generated code of kalmo: start values, the dispatcher, the check of
// the structural parameters, the table wrappers, and the derivatives at the
// start point against values worked out by hand from the model's equations.
#include <cmath>
#include <string>

#include "kalmo_fixture.h"
#include "kxruntime_math.h"

namespace {

using kalmotest::Kalmo;

// Matches a substring of any recorded message, so a test can give just the part of the text it
// cares about. Messages logged earlier count as well.
bool loggedContains(const std::string& text)
{
    for (const auto& l : vrxtest::logged())
        if (l.message.find(text) != std::string::npos) return true;
    return false;
}

// Calls the start-value routine with a null parameter array, so the state and input start values
// must come out without reading or writing any parameter.
TEST(KalmoData, StartValuesWithoutParametersFillStatesAndInputs)
{
    double x[KALMO_NX], u[KALMO_NU];
    // Prefilling with -7, which is none of the expected values, makes an entry that the routine
    // leaves unwritten fail the comparison. Without it, stale stack contents could pass for a 0.
    for (double& v : x) v = -7;
    for (double& v : u) v = -7;
    int err = 0;
    declare__0(x, nullptr, u, nullptr, &err, 0, 0, 0, 0, 0, 0, 0, nullptr);
    const struct {
        int i;
        double v;
    } states[] = {{0, 1000}, {2, 300}, {6, 1}, {8, 100}, {10, 0},     {17, 0.1}, {19, 273},
                  {31, 0.1}, {33, 293}, {34, 100000}, {41, 200000}, {48, 0.1}, {55, 100000},
                  {56, 0}};
    for (const auto& s : states) EXPECT_EQ(x[s.i], s.v) << "X[" << s.i << "]";
    for (double v : u) EXPECT_EQ(v, 0);
}

// The counterpart of the test above: only the parameter array is passed, the states and inputs are
// null. Entries outside the list are not compared.
TEST(KalmoData, ParameterStartValues)
{
    double dp[KALMO_NP];
    int err = 0;
    declare__0(nullptr, dp, nullptr, nullptr, &err, 0, 0, 0, 0, 0, 0, 0, nullptr);
    const struct {
        int i;
        double v;
    } cases[] = {{0, 1},       {11, 2},      {14, 14},     {21, 0.001}, {28, 338.15},
                 {30, 101300}, {44, -1},     {48, 2e-5},   {74, 700},   {104, 1.006},
                 {124, -1},    {130, 0.00075}, {131, 0.000698}, {133, 160000}};
    for (const auto& c : cases) EXPECT_EQ(dp[c.i], c.v) << "DP[" << c.i << "]";
}

// Walks the flat table with one pointer: a group count, then for each group its size and its
// 1-based column numbers. The second block starts right where the first ends, so a wrong size or
// count shifts everything read after it.
TEST(KalmoData, ColumnGroupsCoverEveryStateOnce)
{
    int seen[KALMO_NX + KALMO_NU] = {};
    const int* entry = QJacobianCG_;
    ASSERT_EQ(*entry++, KALMO_CG_GROUPS);
    for (int g = 0; g < KALMO_CG_GROUPS; ++g) {
        const int n = *entry++;
        for (int i = 0; i < n; ++i) ++seen[*entry++ - 1];
    }
    // Comparing with exactly 1 catches both a column that no group contains (0) and one that is
    // listed twice (2). Block 1 is checked for states only; block 2 below covers states and
    // inputs.
    for (int c = 0; c < KALMO_NX; ++c) EXPECT_EQ(seen[c], 1) << "column " << c + 1;
    ASSERT_EQ(*entry++, KALMO_CG2_GROUPS);
    int seen2[KALMO_NX + KALMO_NU] = {};
    for (int g = 0; g < KALMO_CG2_GROUPS; ++g) {
        const int n = *entry++;
        for (int i = 0; i < n; ++i) ++seen2[*entry++ - 1];
    }
    for (int c = 0; c < KALMO_NX + KALMO_NU; ++c) EXPECT_EQ(seen2[c], 1) << "column " << c + 1;
    // A 0 closes the table directly after the last group of block 2, which also confirms that the
    // walk consumed exactly the entries present.
    EXPECT_EQ(*entry, 0);
}

// An incoming status of -997 has to pass through the dispatcher unchanged with neither part run.
// The -1 written to W[287] and Y[0] beforehand would be overwritten by an evaluation.
TEST_F(Kalmo, DispatcherSkipsBothPartsOnAHomotopyStatus)
{
    W[287] = -1;
    Y[0] = -1;
    did->sectionActive = 1;
    int demand = 2, level = 0, status = -997;
    // The test calls the generated function itself instead of going through the block entry, so it
    // binds the instance data to the thread first, as the other tests here do before such direct
    // calls.
    VRXPropagateDidToThread(did);
    equations_0(&demand, &level, &time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser,
                iuser, nullptr, did, &status);
    EXPECT_EQ(status, -997);
    EXPECT_EQ(W[287], -1);
    EXPECT_EQ(Y[0], -1);
    // status still holds -997 from the first call. An error code pending in the instance data
    // takes precedence and is what the caller gets back.
    did->errorCode = 5;
    equations_0(&demand, &level, &time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser,
                iuser, nullptr, did, &status);
    EXPECT_EQ(status, 5);
}

TEST_F(Kalmo, InitialisationSetsStartValuesTablesAndRanges)
{
    useOperatingPoint();
    ASSERT_EQ(initialise(), 0);
    EXPECT_EQ(W[220], 1000);
    EXPECT_STREQ(VRXGetAuxStr(did, 0), "NoName");
    EXPECT_STREQ(VRXGetAuxStr(did, 3), "NoName");
    // W[407] and W[530] hold the handles of the two tables as Reals. A handle is the index of a
    // slot in the external object array, hence 0 and 1 and the two slots checked below.
    EXPECT_EQ(W[407], 0);
    EXPECT_EQ(W[530], 1);
    EXPECT_NE(VRX_externalObjects(did)[0].object, nullptr);
    EXPECT_NE(VRX_externalObjects(did)[1].object, nullptr);
    // abscissa ranges of both tables
    for (int at : {403, 526}) {
        // Each range block holds the two minima, then the two maxima, in the order u1, Mach. The
        // table's handle follows directly: 403 + 4 = 407 and 526 + 4 = 530.
        EXPECT_EQ(W[at], 0);
        EXPECT_EQ(W[at + 1], 0.1);
        EXPECT_EQ(W[at + 2], 18);
        EXPECT_EQ(W[at + 3], 1.6);
    }
    // The tables lie row by row with 10 entries per row, the u1 values in column 0 and the Mach
    // numbers in row 0. Row 10, column 9 is therefore the last of the 11 by 10 entries, W[399].
    EXPECT_EQ(W[290 + 10 * 10 + 9], 0);      // RelCool at u1 18, Mach 1.6
    EXPECT_EQ(W[413 + 10 + 1], 0.02);        // MaxMassFlow at u1 0, Mach 0.1
    // the filters start at their start values
    EXPECT_EQ(X[14], 288.15);
    // The operating inputs contain the same 101300 and 288.15, but the filters do not depend on
    // them for their start: the next test, with all inputs 0, gets derivatives of -101300 and
    // -288.15 from the same states.
    EXPECT_EQ(X[12], 101300);
    EXPECT_EQ(X[43], 0.1);
    EXPECT_EQ(X[44], 0.001);
}

// Derivatives at the start point with all inputs 0, worked out by hand from
// the model's equations (filters, eCS path, nodes, sources, pump body).
TEST_F(Kalmo, DerivativesAtTheStartPointAgreeWithHandValues)
{
    // useOperatingPoint() is left out on purpose here: the hand values hold for inputs of 0, where
    // a filter's derivative is just its negated state over its time constant.
    ASSERT_EQ(initialise(), 0);
    ASSERT_EQ(derivatives(), 0);
    // Equals the start value of DP[21], cd.Timp. It divides the node equations below, so a change
    // of that start value invalidates these expectations.
    const double timp = 0.001;
    // h_T of medium 14 at the heat exchanger's hot outlet temperature 300 K
    const double hHotOut = 3060.0 * 27 + 2.125 * 27 * 27;
    // Both enthalpies count from 273 K, so 300 K gives a difference of 27: 1005 * 27 = 27135 for
    // air and 82620 + 1549.125 = 84169.125 for the medium.
    const double hColdOut = 1005.0 * 27;  // air at 300 K
    // The expressions keep the shape of the equations so that each can be checked by hand. The
    // pump body gives (700 - 2000) / 500 = -2.6, the relative cooling filter (0.75 - 0.1) / 10 =
    // 0.065, and the coolinPackAir pressure takes the smaller factor of 99.9 and 1000.
    const struct {
        int i;
        double v;
        const char* what;
    } cases[] = {
        {12, -101300, "Pamb filter"},
        {13, -1, "Nz filter from its start value 1"},
        {14, -288.15, "Tamb filter"},
        {15, -0.1, "Mach filter"},
        {16, -10, "altitude filter"},
        {43, (15 * 0.01 * 5 - 0.1) / 10, "eCS.firstOrder, relative cooling 15 % held below Mach 0.1"},
        {44, (0.02 - 0.001) / 10, "eCS.firstOrder1"},
        {33, (700 - (293 - 273) * 100.0) / 500, "pump body"},
        {41, -std::fmin(0.999 / 0.01, 1 / timp) * 200000, "coolinPackAir pressure"},
        {42, hColdOut / timp, "coolinPackAir enthalpy"},
        {40, 0, "phSrc enthalpy"},
        {45, 0, "nodeAirOutlet pressure"},
        {46, (0.9 * 100000 / 0.01) / timp, "nodeAirOutlet pressure rate"},
        {47, hColdOut / timp, "nodeAirOutlet enthalpy"},
        {38, (0.9 * 100000 / 0.01) / timp, "nodeHEXToPipeA pressure rate"},
        {39, hHotOut / timp, "nodeHEXToPipeA enthalpy"},
        {35, (-0.9 * 100000 / 0.01) / timp, "nodePumpToHEX pressure rate"},
        {36, 0, "nodePumpToHEX enthalpy"},
    };
    // The tolerance is relative, since the values run from 0 to 9e9; the + 1 keeps an absolute
    // 1e-9 for the cases whose expected value is 0.
    for (const auto& c : cases)
        EXPECT_NEAR(F[c.i], c.v, 1e-9 * (std::fabs(c.v) + 1)) << "F[" << c.i << "] " << c.what;
    // The same derivative call also fills the outputs. Y[0] is the negated X[17], whose start
    // value is 0.1.
    const double outputs[KALMO_NY] = {-0.1, 0, 0.1, 0, 273.0};
    for (int i = 0; i < KALMO_NY; ++i) EXPECT_NEAR(Y[i], outputs[i], 1e-12) << "Y[" << i << "]";
}

// Sets up an event call outside initialisation with one stored value altered. The first pass
// notices the difference, logs the variable and requests another event iteration; the second must
// find nothing left to settle, otherwise the event iteration would not end.
TEST_F(Kalmo, ChangedMediumCodeCostsOneEventIterationAndIsLogged)
{
    useOperatingPoint();
    ASSERT_EQ(initialise(), 0);
    iuser[1] = 2;  // log event iterations
    did->relationChanged = 0;
    did->event = 1;
    did->initial = 0;
    did->oneIteration = 0;
    W[119] = 15;  // pipeA.medium as a host would change its parameter
    VRXPropagateDidToThread(did);
    int* iu = iuser;
    initializeDataNew(&time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iu, nullptr,
                      did, 1, 0);
    EXPECT_EQ(did->relationChanged, 1);
    EXPECT_TRUE(loggedContains("  Variable pipeA.medium = 15 at time 0"));
    // Cleared by hand, so that a 1 after the second call could come only from a newly found
    // difference.
    did->relationChanged = 0;
    initializeDataNew(&time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser, iu, nullptr,
                      did, 1, 0);
    EXPECT_EQ(did->relationChanged, 0);
}

TEST_F(Kalmo, HostOverwrittenTableHandleIsARuntimeError)
{
    useOperatingPoint();
    ASSERT_EQ(initialise(), 0);
    // 2 is one past the last of the two slots and -1 lies below the first; 1e300 and NaN have no
    // Integer value at all. Each must end in status 1 and not in an access outside the slots.
    for (double bad : {2.0, -1.0, 1e300, static_cast<double>(NAN)}) {
        W[407] = bad;
        EXPECT_EQ(derivatives(), 1) << bad;
    }
    // With the handle restored the same instance evaluates again, so the earlier errors must not
    // have left a lasting failure behind.
    W[407] = 0;
    EXPECT_EQ(derivatives(), 0);
}

TEST_F(Kalmo, ParameterChangeRecomputesWithoutRebuildingTheTables)
{
    useOperatingPoint();
    ASSERT_EQ(initialise(), 0);
    // The object pointers are taken before the change; finding the same ones afterwards shows that
    // the tables were kept.
    void* relCool = VRX_externalObjects(did)[0].object;
    void* maxMassFlow = VRX_externalObjects(did)[1].object;
    DP[46] = 0.02;  // pipeA.Dh
    DP[21] = 0.002; // cd.Timp
    iuser[8] += 1;  // the host's parameter-change counter
    ASSERT_EQ(derivatives(1.0), 0);
    // A dependent value must follow its parameter: W[101] becomes 0.025 and the stored reciprocal
    // of cd.Timp 500. KALMO_MA_INV_TIMP counts from 1, hence the - 1.
    EXPECT_EQ(W[101], 1.25 * 0.02);
    EXPECT_EQ(VRX_modelArrays(did)[KALMO_MA_INV_TIMP - 1], 1 / 0.002);
    EXPECT_EQ(VRX_externalObjects(did)[0].object, relCool);
    EXPECT_EQ(VRX_externalObjects(did)[1].object, maxMassFlow);
    // The last range entries, the u1 maximum of the first table and the Mach maximum of the
    // second, must survive the recomputation.
    EXPECT_EQ(W[405], 18);
    EXPECT_EQ(W[529], 1.6);
}

TEST_F(Kalmo, DemandLevelSectionsFollowTheRequestAndTheIterationMode)
{
    useOperatingPoint();
    ASSERT_EQ(initialise(), 0);
    VRXPropagateDidToThread(did);
    // Sets request, cache level and a clean status for each call. The clean status matters because
    // a leftover error would itself keep the outputs from being written, as the end of this test
    // shows.
    auto part1 = [&](int demand, int level) {
        idemand = demand;
        icall = level;
        QiErr = 0;
        equations_1(&idemand, &icall, &time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ,
                    duser, iuser, nullptr, did, &QiErr);
    };
    did->initial = 0;
    did->event = 0;
    did->sectionActive = 0;
    // 42 marks the output as untouched. A computed Y[0] is -X[17], so the test sees from this one
    // entry whether the output section ran.
    Y[0] = 42;
    did->oneIteration = -1;
    part1(4, 2);
    EXPECT_EQ(Y[0], 42) << "oneIteration -1 suppresses the output section";
    did->oneIteration = 0;
    part1(2, 2);
    EXPECT_EQ(Y[0], 42) << "outputs already computed at this level";
    part1(4, 2);
    EXPECT_EQ(Y[0], -X[17]) << "event indicators evaluate whatever the cache level";
    EXPECT_EQ(icall, 2);
    Y[0] = 42;
    // Calls directly from here on, since part1 would reset the status to 0. The level is 0 so that
    // the outputs do not count as already computed, which leaves the status as the only thing that
    // decides.
    QiErr = -999;
    idemand = 1, icall = 0;
    equations_1(&idemand, &icall, &time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser,
                iuser, nullptr, did, &QiErr);
    EXPECT_EQ(Y[0], -X[17]) << "a terminate request still evaluates";
    Y[0] = 42;
    QiErr = 1;
    idemand = 1, icall = 0;
    equations_1(&idemand, &icall, &time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ, duser,
                iuser, nullptr, did, &QiErr);
    EXPECT_EQ(Y[0], 42) << "any other status leaves the arrays alone";
}

// An initial call in a later iteration pass (oneIteration 3): the initial
// sections with their start values stay out, the initial equations run, and
// the call still asks for another iteration.
TEST_F(Kalmo, LaterIterationPassRunsOnlyTheInitialEquations)
{
    useOperatingPoint();
    ASSERT_EQ(initialise(), 0);
    // The start-value section would put 1000 back into W[220], so a -1 that survives shows the
    // section was skipped, while X[10] must be overwritten.
    W[220] = -1;   // written by the start-value section
    X[10] = -5;    // written by the initial equations
    did->initial = 1;
    did->extraIteration = 0;
    did->oneIteration = 3;
    did->relationChanged = 0;
    idemand = 0, icall = 0, QiErr = 0;
    VRXPropagateDidToThread(did);
    // raises() gives 0 when the body returns without a model error; the table tests below get 1
    // from it when a wrapper raises one.
    ASSERT_EQ(vrxtest::raises([&] {
                  equations_(&idemand, &icall, &time, X, nullptr, U, DP, nullptr, nullptr, F, Y,
                             W, QZ, duser, iuser, nullptr, did, &QiErr, 0);
              }),
              0);
    EXPECT_EQ(QiErr, 0);
    EXPECT_EQ(W[220], -1);
    EXPECT_EQ(X[10], DP[33]);
    EXPECT_EQ(did->relationChanged, 1);
}

TEST_F(Kalmo, HomotopyStepEndsThePartUntilLambdaReachesOne)
{
    useOperatingPoint();
    ASSERT_EQ(initialise(), 0);
    VRXPropagateDidToThread(did);
    // Initial call with the status cleared each time, so that the QiErr read afterwards stems from
    // this call alone.
    auto part1 = [&] {
        idemand = 1, icall = 0, QiErr = 0;
        return vrxtest::raises([&] {
            equations_1(&idemand, &icall, &time, X, nullptr, U, DP, nullptr, nullptr, F, Y, W, QZ,
                        duser, iuser, nullptr, did, &QiErr);
        });
    };
    did->initial = 1;
    did->extraIteration = 0;
    did->oneIteration = 0;
    did->sectionActive = 0;
    did->homotopyActive = 1;
    // Any lambda short of 1 with the homotopy active ends the part early: -996 is reported both in
    // the status and in the instance data, and the output section is not reached.
    did->lambda = 0.4;
    did->errorCode = 0;
    Y[0] = 42;
    ASSERT_EQ(part1(), 0);
    EXPECT_EQ(QiErr, -996);
    EXPECT_EQ(did->errorCode, -996);
    EXPECT_EQ(Y[0], 42) << "no outputs before the homotopy ends";
    // The first call left -996 here. It is cleared along with moving lambda to 1, after which the
    // part switches the homotopy off itself and goes on to the outputs.
    did->errorCode = 0;
    did->lambda = 1.0;
    ASSERT_EQ(part1(), 0);
    EXPECT_EQ(QiErr, 0);
    EXPECT_EQ(did->homotopyActive, 0);
    EXPECT_EQ(did->lambda, 1.0);
    EXPECT_EQ(Y[0], -X[17]);
}

// ---- table wrappers --------------------------------------------------------

class KalmoTables : public Kalmo {
protected:
    // The relative cooling table as a two-dimensional array of 11 rows and 10 columns, the
    // abscissas included. The tests build it inside the raises() body, next to the wrapper call
    // that takes it.
    RealArray relCool() { return RealTemporaryDense(const_cast<double*>(CrvArrays0), 2, 11, 10); }
};

// The last argument of the wrapper decides: 1 builds a new table object in the slot, 0 keeps the
// one already there. The returned handle is 0 in all three calls, so handles stored in the model
// stay valid.
TEST_F(KalmoTables, ReinitialisingReplacesTheObjectAndReinitZeroKeepsIt)
{
    VRXPropagateDidToThread(did);
    ExternalObjectSlot* slot = &VRX_externalObjects(did)[0];
    void* first = nullptr;
    ASSERT_EQ(vrxtest::raises([&] {
                  EXPECT_EQ(Modelica_Blocks_Types_ExternalCombiTable2D_M("NoName", "NoName", 1, 1,
                                                                       0, 0, relCool(), 1),
                            0);
                  first = slot->object;
                  EXPECT_EQ(Modelica_Blocks_Types_ExternalCombiTable2D_M("NoName", "NoName", 1, 1,
                                                                       0, 0, relCool(), 0),
                            0);
                  EXPECT_EQ(slot->object, first);
                  EXPECT_EQ(Modelica_Blocks_Types_ExternalCombiTable2D_M("NoName", "NoName", 1, 1,
                                                                       0, 0, relCool(), 1),
                            0);
              }),
              0);
    // Only presence is checked, not a difference from first: an allocator may hand out a released
    // address again.
    EXPECT_NE(slot->object, nullptr);
    EXPECT_EQ(slot->destructor, Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M);
    // Wrappers that return normally must leave the thread's function stack as empty as they found
    // it.
    EXPECT_EQ(VRX_GetThreadData()->functionStack, nullptr);
}

TEST_F(KalmoTables, AbscissaRangesOfTheRelativeCoolingTable)
{
    VRXPropagateDidToThread(did);
    double umin[2] = {}, umax[2] = {};
    ASSERT_EQ(vrxtest::raises([&] {
                  const int h = Modelica_Blocks_Types_ExternalCombiTable2D_M(
                      "NoName", "NoName", 1, 1, 0, 0, relCool(), 1);
                  RealArray a = Modelica_Blocks_Tables_Internal_getTable2DAbscissaUmin_M(h);
                  RealArray b = Modelica_Blocks_Tables_Internal_getTable2DAbscissaUmax_M(h);
                  // The values are copied out inside the body, because the arrays a and b exist
                  // only there.
                  umin[0] = a.data[0], umin[1] = a.data[1];
                  umax[0] = b.data[0], umax[1] = b.data[1];
              }),
              0);
    EXPECT_EQ(umin[0], 0);
    EXPECT_EQ(umin[1], 0.1);
    EXPECT_EQ(umax[0], 18);
    EXPECT_EQ(umax[1], 1.6);
}

// initialise() is not called, so both slots are still empty. Handle 1 names a real slot without a
// table, handle 7 lies beyond the two slots, and each has its own message.
TEST_F(KalmoTables, QueryOfAnEmptySlotIsARuntimeError)
{
    VRXPropagateDidToThread(did);
    EXPECT_EQ(vrxtest::raises([] { Modelica_Blocks_Tables_Internal_getTable2DValue_M(1, 0, 0); }),
              1);
    EXPECT_TRUE(loggedContains("Table handle 1 refers to no table"));
    EXPECT_EQ(vrxtest::raises([] { Modelica_Blocks_Tables_Internal_getTable2DValue_M(7, 0, 0); }),
              1);
    EXPECT_TRUE(loggedContains("Table handle 7 is not an external object of the model (2 slots)."));
    // A raised error leaves the wrapper without its normal return, so its entry on the function
    // stack is dropped by hand before later tests use the thread data.
    VRX_GetThreadData()->functionStack = nullptr;
}

// A string of blanks alone counts as empty; blanks around another character do not.
TEST(KalmoStrings, IsEmpty)
{
    const struct {
        const char* s;
        int empty;
    } cases[] = {{"", 1}, {"   ", 1}, {"NoName", 0}, {"  x ", 0}};
    for (const auto& c : cases) EXPECT_EQ(Modelica_Utilities_Strings_isEmpty(c.s), c.empty) << c.s;
    EXPECT_EQ(CrvStruc0_construct(1), 1);
}

// The table handles kalmo keeps in Reals go to the wrappers through the
// runtime's Integer conversion: a whole number is the slot it names (the
// wrappers refuse one that names no table, above), a Real without an Integer
// is the conversion's model error.
TEST(KalmoStrings, TableHandleConversion)
{
    EXPECT_EQ(vrxIntegerPart(0.0), 0);
    EXPECT_EQ(vrxIntegerPart(1.0), 1);
    // 2 is beyond kalmo's two slots and still converts: the conversion checks only that an Integer
    // exists, not that the slot does.
    EXPECT_EQ(vrxIntegerPart(2.0), 2);
    for (const double stored : {double(NAN), -1e300})
        EXPECT_EQ(vrxtest::raises([&] { vrxIntegerPart(stored); }), 1) << stored;
}

}  // namespace

// The unit's table of calculated states, which its interface refuses to take
// from a host before initialisation and its model description declares
// calculated, is what the initial call computes: every state it replaces is
// in the table, and every state in the table is replaced.
TEST_F(Kalmo, TableOfCalculatedStatesIsWhatTheInitialCallReplaces)
{
    useOperatingPoint();
    // The states are moved before the initial call and kept for comparison, so the order matters:
    // afterwards, a state that differs from given is one the call replaced.
    const std::vector<double> given = moveStates();
    ASSERT_EQ(initialise(), 0) << ::testing::PrintToString(vrxtest::messages());
    EXPECT_EQ(replacedStates(given), vrxtest::calculatedStateTable());
}
