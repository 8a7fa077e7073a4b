// The frame of brisa: its model data, the start values of the initial pass,
// and which parts and sections run on which call.
#include <map>
#include <set>

#include "frame_test_support.h"

namespace {

using brisatest::Brisa;

// The start values of the initial pass: a node port record (medium,
// 100000, enthalpy) at each listed position, then the single values.
std::map<int, double> expectedStartValues()
{
    std::map<int, double> v;
    const struct {
        double medium, enthalpy;
        std::vector<int> at;
    } ports[] = {
        {2, 1000, {162, 183, 247, 740, 761, 842, 2238, 2452, 2473, 2799, 2856}},
        {2, 1005, {313,  477,  545,  568,  597,  638,  686,  782,  1067, 1135, 1158, 1186, 1227, 1348,
                   1464, 1577, 1732, 1778, 1819, 2018, 2042, 2429, 3009, 3032, 3055, 3078, 3101}},
        {3, 1000, {136, 806, 1641, 1706, 2338, 2512, 2548, 2695, 2895}},
        {3, 1005, {360, 1371}},
        {4, 1000, {971, 1899, 1987, 2259, 2628}},
    };
    for (const auto& p : ports)
        for (int at : p.at) {
            v[at] = p.medium;
            v[at + 1] = 100000;
            v[at + 2] = p.enthalpy;
        }
    for (int i = 0; i < 6; ++i) {
        v[16 + 10 * i] = 1;
        v[19 + 10 * i] = 2;
    }
    const std::pair<int, double> singles[] = {
        {0, 287},      {109, 3},      {111, 2},      {112, 2},      {113, 1},     {268, 3},
        {270, 0},      {271, 1},      {274, 4},      {287, 2},      {288, 3},     {289, 1},
        {290, 0},      {291, 1},      {300, 0},      {301, 1},      {302, 1},     {303, 0},
        {305, 3},      {311, 4},      {358, 0.7},    {359, 1.4},    {410, 0.7},   {411, 1.4},
        {513, 1},      {661, 2},      {663, 100000}, {664, 1005},   {710, 30},    {711, 2},
        {864, 4},      {865, 3},      {866, 1},      {867, 0},      {868, 1},     {878, 0},
        {879, 1},      {880, 1},      {881, 1},      {885, 3},      {1103, 1},    {1250, 1010},
        {1251, 287},   {1252, 30},    {1262, 30},    {1300, 1010},  {1301, 287},  {1302, 30},
        {1326, 2},     {1552, 2},     {1555, 100000}, {1556, 1005}, {2206, 0.09207},
        {2207, 0.001}, {2208, 0.09207}, {2209, 0.001}, {2751, 4},   {2755, 1},    {2767, 1},
        {2768, 1},     {2923, 4},     {2927, 1},     {2939, 1},     {2940, 1}};
    for (const auto& s : singles) v[s.first] = s.second;
    return v;
}

}  // namespace

TEST(BrisaModelData, DimensionsAndLayout)
{
    int d[13] = {};
    GetDimensions(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8]);
    EXPECT_EQ(std::vector<int>(d, d + 9), (std::vector<int>{738, 0, 45, 71, 3124, 845, 273, 0, 0}));
    GetDimensions4(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9], &d[10],
                   &d[11], &d[12]);
    EXPECT_EQ(std::vector<int>(d, d + 13),
              (std::vector<int>{738, 0, 45, 71, 3124, 845, 0, 273, 273, 0, 0, 0, 0}));
    GetDimensions3(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9]);
    EXPECT_EQ(std::vector<int>(d, d + 10), (std::vector<int>{273, 0, 0, 0, 0, 49, 0, 0, 105, 0}));
    const VRXModelSizes& s = vrxInstanceLayout.sizes;
    EXPECT_EQ(s.nrel, 273);
    EXPECT_EQ(s.nExternalObjects, 6);
    EXPECT_EQ(s.nAuxStrings, 12);
    EXPECT_EQ(s.nParameterValues, 105);
    EXPECT_EQ(s.generatedBytes, 49 * sizeof(double));
    EXPECT_EQ(QNLmax, 0);
    EXPECT_EQ(std::string(GUIDString).size(), 38u);
    EXPECT_EQ(GUIDString[0], '{');
    EXPECT_EQ(CrvStruc0_construct(5), 5);
}

// The initial section of the entry runs even when the status stops every
// part, so it is seen alone: exactly the 238 start values and twelve strings.
TEST_F(Brisa, InitialSectionWritesTheStartValuesAndStrings)
{
    const double sentinel = -777.0;
    for (double& w : W) w = sentinel;
    initialPass();
    const double events = Y[70];
    EXPECT_EQ(equations(0, /*status=*/1), 1);
    const std::map<int, double> expected = expectedStartValues();
    ASSERT_EQ(expected.size(), 238u);
    for (int i = 0; i < BRISA_NW; ++i) {
        const auto it = expected.find(i);
        if (it == expected.end())
            EXPECT_EQ(W[i], sentinel) << "W[" << i << "]";
        else
            EXPECT_EQ(W[i], it->second) << "W[" << i << "]";
    }
    for (int i = 0; i < 12; ++i) EXPECT_STREQ(VRXGetAuxStr(did, i), "NoName") << i;
    EXPECT_EQ(Y[70], events + 1);
    EXPECT_EQ(icall, 0);
    EXPECT_EQ(did->relationChanged, 1);
}

TEST_F(Brisa, InitialCallRunsEveryPartAndLeavesIcallAtThree)
{
    initialPass();
    ASSERT_EQ(equations(0), 0) << log();
    EXPECT_EQ(icall, 3);
    ASSERT_EQ(initialise(), 0) << log();
    // Values parts 1 to 3 leave: table handles, the start enthalpy copies,
    // the fill density of the hot medium (moist air has none), the
    // potentiometer of the bypass valve at its start angle 0 + 0.1*85.
    const std::pair<int, double> handles[] = {{41, 0}, {51, 1}, {21, 2}, {31, 3}, {61, 4}, {71, 5}};
    for (const auto& h : handles) EXPECT_EQ(W[h.first], h.second) << h.first;
    EXPECT_EQ(W[12], 0.0);
    EXPECT_NEAR(Y[1], -2.8618722, 1e-7);
    for (int x : {6, 12, 19, 23, 28, 33, 37, 38, 42, 47, 51, 59, 175, 180, 190, 196, 201, 209, 214,
                  219, 224, 228, 435, 440, 445, 449, 455, 460, 465, 469, 526, 531})
        EXPECT_EQ(X[x], 20200) << "X[" << x << "]";
    for (int x : {107, 135, 140, 148, 158, 252, 280, 285, 293, 303, 321, 326, 347, 368, 373, 408,
                  422, 432, 577, 717, 722, 727, 732, 737})
        EXPECT_EQ(X[x], 20200) << "X[" << x << "]";
}

namespace {

class BrisaDispatch : public Brisa {
protected:
    void SetUp() override
    {
        Brisa::SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        did->initial = 0;
        did->event = 0;
        did->parametersChanged = 0;
    }
};

}  // namespace

// Outside initialisation a call updates the bookkeeping outputs, runs the
// levels that the demand asks for and leaves the derivatives alone.
TEST_F(BrisaDispatch, StepUpdatesBookkeepingOnly)
{
    const std::vector<double> before(F, F + BRISA_NX);
    const std::vector<double> w(W, W + BRISA_NW);
    icall = 0;
    EXPECT_EQ(equations(3), 0);
    EXPECT_EQ(icall, 3);
    EXPECT_TRUE(brisatest::changed(before, F).empty());
    EXPECT_TRUE(brisatest::changed(w, W).empty());
    did->event = 1;
    const double events = Y[70];
    EXPECT_EQ(equations(3), 0);
    EXPECT_EQ(Y[70], events + 1);
}

TEST_F(BrisaDispatch, LevelsFollowDemandAndOneIterationRequest)
{
    const struct {
        int idemand, icall, oneIteration, event;
        int icallAfter;
    } cases[] = {
        {1, 0, 0, 0, 1}, {2, 1, 0, 0, 2}, {3, 0, 0, 0, 3}, {2, 2, 0, 0, 2},
        {4, 3, 0, 0, 3}, {3, 0, -1, 0, 0}, {1, 3, 0, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idemand * 100 + c.icall * 10 + c.oneIteration);
        icall = c.icall;
        did->oneIteration = c.oneIteration;
        did->event = c.event;
        EXPECT_EQ(equations(c.idemand), 0);
        EXPECT_EQ(icall, c.icallAfter);
    }
}

// A recorded error stops every later part; the terminate request does not.
TEST_F(Brisa, StatusDecidesWhetherPartsRun)
{
    initialPass();
    X[6] = -1;
    EXPECT_EQ(equations(0, 1), 1);
    EXPECT_EQ(X[6], -1);  // no part ran
    EXPECT_EQ(icall, 0);
    initialPass();
    EXPECT_EQ(equations(0, -999), -999) << log();
    EXPECT_EQ(X[6], 20200);
    EXPECT_EQ(icall, 3);
}

// The skipping call takes the bound values of an earlier initialisation
// (the derivative parts divide by some of them).
TEST_F(Brisa, SkippedInitialEquationsKeepTheStartStates)
{
    ASSERT_EQ(initialise(), 0) << log();
    iuser[10] = 1;
    initialPass();
    X[6] = X[107] = -1;
    EXPECT_EQ(equations(0), 0) << log();
    EXPECT_EQ(X[6], -1);
    EXPECT_EQ(X[107], -1);
    EXPECT_EQ(W[41], 0);  // the tables are still built
    EXPECT_EQ(W[71], 5);
}

// A homotopy step below lambda 1 ends the initialisation with -996 and
// builds nothing at its start.
TEST_F(Brisa, HomotopyStepEndsWithAcceptance)
{
    ASSERT_EQ(initialise(), 0) << log();
    initialPass();
    did->homotopyActive = 1;
    did->lambda = 0.5;
    W[41] = 3;  // another table: a build at the homotopy's start would write 0
    EXPECT_EQ(equations(0), -996) << log();
    EXPECT_EQ(W[41], 3);
    EXPECT_EQ(icall, 0);
}

TEST_F(Brisa, ExtraInitialisationPasses)
{
    did->extraIteration = 1;
    X[6] = X[107] = -1;
    EXPECT_EQ(equations(0), 0);
    EXPECT_EQ(X[6], -1);    // no initial-equation section in the first extra pass
    EXPECT_EQ(W[0], 287);   // but the initial sections
    did->extraIteration = 2;
    EXPECT_EQ(equations(0), 0) << log();
    EXPECT_EQ(X[107], W[480]);
}

// The start enthalpy W[87] is computed in part 2's initial-equation
// section, after the guesses that read it: 0 on an instance's first pass,
// and part 3 sets the same states from the new value in the same pass.
TEST_F(Brisa, StartEnthalpyOfTheFirstPass)
{
    initialPass();
    EXPECT_EQ(equations(0, 1), 1);  // the entry's initial section alone
    EXPECT_EQ(equations(0, 0, equations_1), 0);
    EXPECT_EQ(equations(0, 0, equations_2), 0);
    EXPECT_EQ(W[1500], 0);
    EXPECT_EQ(X[6], 0);
    EXPECT_EQ(W[87], 20200);
    EXPECT_EQ(equations(0, 0, equations_3), 0) << log();
    EXPECT_EQ(X[6], 20200);
    EXPECT_EQ(X[531], 20200);
}
