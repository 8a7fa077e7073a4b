// The liquid loop's pump and accumulator and the boundary sources of kalmo:
// hydraulics and derivatives at an operating point against values worked out
// separately, the inlet-pressure factor's limits, the flow-direction
// relations (crossing values, indicators, branch), the mixing edges of the
// accumulator and the rate limit of the air source.
#include "../../../models/kalmo/components.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "../../../models/kalmo/medium.h"
#include "../model_test_support.h"

namespace {

using vrxtest::anyMessageHolds;
using vrxtest::raises;

// Value-initialising this struct zeroes all its buffers, so assigning Arrays{} wipes whatever an
// earlier test left. The tests address the slots by bare index, so a slot moved in the component
// code has to be moved here too.
struct Arrays {
    double X[57] = {};
    double U[15] = {};
    double DP[134] = {};
    double W[643] = {};
    double F[57] = {};
    double QZ[10] = {};
    int iuser[13] = {};
};

// One static object shared by the tests. The lambdas in the failure table and the one given to
// raises capture nothing, so they reach the buffers through this function. Values survive from
// test to test until freshArrays clears them.
Arrays& arrays()
{
    static Arrays a;
    return a;
}

// An instance record of the unit's layout, made from the template as the
// interface makes one; the pump and accumulator keep their relations there.
class KalmoLoopTest : public vrxtest::InstanceFixture {
protected:
    // The base fixture is set up first, then a private copy of the template record is made.
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up to
    // the next 64: 1000 bytes would become (1000 + 63) / 64 * 64 = 1024. The copy itself still
    // takes just recordSize bytes.
    void SetUp() override
    {
        InstanceFixture::SetUp();
        const size_t size = vrxInstanceLayout.recordSize;
        record = static_cast<VRXInstanceData*>(std::aligned_alloc(64, (size + 63) / 64 * 64));
        std::memcpy(record, VRXTemplateData(), size);
        // The byte copy also carried over the template's own pointers, so these two are replaced
        // before the record is handed to the thread.
        record->basicD = duser;
        record->basicI = iuser;
        VRXPropagateDidToThread(record);
        freshArrays();
    }
    // The model's parameters as it starts, nothing else set.
    static void freshArrays()
    {
        Arrays& a = arrays();
        // Clear first, then set: a parameter not listed below is zero, and a component that
        // divides by such a slot reports a failure.
        a = Arrays{};
        // The four medium codes. The pump and accumulator tests expect code 14, the first of them,
        // to be the one selected.
        a.DP[14] = 14, a.DP[15] = 1, a.DP[16] = 1, a.DP[17] = 1;
        a.DP[21] = 0.001, a.DP[26] = 0.001, a.DP[27] = 0.01;
        a.DP[72] = 1, a.DP[73] = 0.5, a.DP[74] = 700, a.DP[75] = 100, a.DP[76] = 1;
        a.DP[126] = 1, a.DP[130] = 0.00075, a.DP[131] = 0.000698, a.DP[132] = 60000,
        a.DP[133] = 160000;
        a.W[71] = Quorlen_Med_rhox_0T(14, 338.15);
        a.W[74] = 9.81;
    }
    void TearDown() override
    {
        // The record is freed last, because SetUp passed it to the thread and it should stay valid
        // until the base teardown is done.
        InstanceFixture::TearDown();
        std::free(record);
    }
    // Five relations are needed because the accumulator uses numbers 1, 2, 4 and 5 and the pump
    // number 3. Relation n keeps its state at index n, its crossing value, scale and hysteresis at
    // n - 1, and its indicator pair from QZ[2(n - 1)].
    bool relationsAvailable() const { return vrxInstanceLayout.sizes.nrel >= 5; }

    VRXInstanceData* record = nullptr;
};

// ---- pump ----------------------------------------------------------------------

void pumpPoint(Arrays& a, double inlet)
{
    // Mass flow, enthalpy and body temperature of the pump. The inlet pressure is left to the
    // caller, while the outlet stays at 150000.
    a.X[31] = 0.1, a.X[32] = 0, a.X[33] = 293;
    a.W[214] = inlet, a.W[215] = 150000;
    a.W[226] = 0.5;  // outlet 0.5 m above the inlet
}

// The expected numbers hang together: the mean pressure is (40000 + 150000) / 2 = 95000, and the
// static head is 1090.9 * 9.81 * 0.5 = 5350.8645.
TEST_F(KalmoLoopTest, PumpHydraulicsMatchTheHandComputedValues)
{
    Arrays& a = arrays();
    pumpPoint(a, 40000);
    kalmoPumpHydraulics(a.X, a.DP, a.W, a.F);
    EXPECT_EQ(a.W[237], 14);
    EXPECT_EQ(a.W[235], 95000);
    EXPECT_NEAR(a.W[233], 1090.9, 1e-10);
    EXPECT_NEAR(a.W[232], 5350.8645000000006, 1e-9);
    EXPECT_NEAR(a.W[236], 0.011415237240020379, 1e-15);
    EXPECT_EQ(a.W[217], 0.7544);
    EXPECT_EQ(a.W[218], 0.0149);
    EXPECT_EQ(a.W[219], -0.038);
    // This is 10000 * m / rho, so 1000 / 1090.9 = 0.91667. The same quotient is the one that fails
    // in the table below when the density is zero.
    EXPECT_NEAR(a.W[234], 0.91667430561921337, 1e-14);
    EXPECT_EQ(a.W[231], 1.5);
    EXPECT_NEAR(a.W[230], 493875.36063128529, 1e-8);
    EXPECT_NEAR(a.W[229], 110000 - 5350.8645000000006, 1e-9);
    // The flow accelerates with the surplus of W[230] over W[229]: (493875.36 - 104649.14) / 4e6 =
    // 0.0973.
    EXPECT_NEAR(a.F[31], 0.09730655628282131, 1e-14);
}

// Between 20000 and 60000 the factor falls linearly, 2 - (p - 20000) / 40000, so 40000 gives 1.5.
// Outside that span it is held at 2 or 1, and both corner pressures are among the cases.
TEST_F(KalmoLoopTest, InletPressureFactorRunsFromTwoToOne)
{
    const double cases[][2] = {{0, 2}, {20000, 2}, {40000, 1.5}, {60000, 1}, {80000, 1}, {200000, 1}};
    for (const auto& c : cases) {
        Arrays& a = arrays();
        pumpPoint(a, c[0]);
        kalmoPumpHydraulics(a.X, a.DP, a.W, a.F);
        EXPECT_EQ(a.W[231], c[1]) << c[0];
    }
}

TEST_F(KalmoLoopTest, PumpFlowDirectionPicksTheUpstreamEnthalpy)
{
    if (!relationsAvailable()) GTEST_SKIP() << "the model's layout has no five relations";
    Arrays& a = arrays();
    a.iuser[1] = 0;
    // The hydraulics do not run in this test, so the medium code they would leave in W[237] is set
    // by hand, together with two different enthalpies that tell forward from reverse flow.
    a.W[237] = 14, a.W[198] = 5000, a.W[1] = -3000;
    a.X[32] = 0, a.X[33] = 293;
    // With both flags set the relation is evaluated anew on each call, so the three flows can
    // follow one another without the previous direction sticking.
    record->initial = 1;
    record->event = 1;
    // m = 0 satisfies m >= 0: forward, from the accumulator (pipeB.hinut).
    const double cases[][3] = {{0, 1, 5000}, {-0.1, 0, -3000}, {0.0005, 1, 5000}};
    for (const auto& c : cases) {
        a.X[31] = c[0];
        kalmoPumpEnergy(record, a.X, a.DP, a.W, a.F, a.QZ, a.iuser);
        EXPECT_EQ(VRX_relationState(record)[3], static_cast<int>(c[1])) << c[0];
        EXPECT_EQ(VRX_relationEvaluated(record)[3], 1);
        EXPECT_EQ(VRX_relationValue(record)[2], c[0]);
        EXPECT_EQ(VRX_relationScale(record)[2], 1.0);
        // The indicator is the crossing value less the hysteresis, and both slots of relation 3's
        // pair get the same number.
        EXPECT_EQ(a.QZ[4], c[0] - VRX_relationHysteresis(record)[2]);
        EXPECT_EQ(a.QZ[5], a.QZ[4]);
        // qpfl = (293 - 273)*100; below cd.mmin the heat is spread over cd.mmin.
        EXPECT_EQ(a.W[227], 273);
        EXPECT_EQ(a.W[238], 2000);
        // The floor on the flow keeps the quotient finite at standstill: m = 0 and m = 0.0005 both
        // give 2000 / 0.001 = 2e6, while m = -0.1 gives 20000. The 0 subtracted in the next line
        // is the pump's own enthalpy, X[32].
        const double heat = 2000 / std::max(std::fabs(c[0]), 0.001);
        EXPECT_DOUBLE_EQ(a.F[32], (c[2] - 0 + heat) / 0.001) << c[0];
    }
    // Outside events the relation keeps its state: a sign change alone does not switch.
    record->initial = 0;
    record->event = 0;
    a.X[31] = -0.2;
    kalmoPumpEnergy(record, a.X, a.DP, a.W, a.F, a.QZ, a.iuser);
    EXPECT_EQ(VRX_relationState(record)[3], 1);
    EXPECT_EQ(VRX_relationScale(record)[2], 1.0);
    // The loop ended on a forward flow, so the upstream enthalpy is still 5000 although m is now
    // -0.2: (5000 + 10000) / 0.001 = 1.5e7. Reordering the cases above would change this
    // expectation.
    EXPECT_DOUBLE_EQ(a.F[32], (5000 + 2000 / 0.2) / 0.001);
}

TEST_F(KalmoLoopTest, PumpBodyTemperatureFollowsProducedAndDeliveredHeat)
{
    Arrays& a = arrays();
    // In a full evaluation this heat comes from kalmoPumpEnergy, so that call has to precede the
    // body derivative. Here 700 produced less 2000 delivered, over 1000 * 0.5, gives -2.6.
    a.W[238] = 2000;
    kalmoPumpBodyDerivative(a.DP, a.W, a.F);
    EXPECT_DOUBLE_EQ(a.F[33], (700 - 2000) / (1000 * 0.5));
}

// ---- accumulator ---------------------------------------------------------------

void accumulatorPoint(Arrays& a, double m1, double m2)
{
    // Three volume changes that the accumulator adds up; different values make a missing or
    // doubled term show in the sum of 6e-5.
    a.W[34] = 1e-5, a.W[131] = 2e-5, a.W[189] = 3e-5;
    a.U[3] = 101300;
    a.X[55] = 200000, a.X[56] = 5000;
    // A negative port flow enters the accumulator and a positive one leaves it. The port
    // enthalpies differ, so the mixed value reveals which port was counted.
    a.W[630] = m1, a.W[637] = m2, a.W[632] = 12000, a.W[639] = 8000;
}

TEST_F(KalmoLoopTest, AccumulatorMatchesTheHandComputedValues)
{
    if (!relationsAvailable()) GTEST_SKIP() << "the model's layout has no five relations";
    Arrays& a = arrays();
    record->initial = 1;
    record->event = 1;
    accumulatorPoint(a, -0.2, 0.3);
    // The 1 is the number of the first relation to use, so this call works with relations 1 and 2.
    // The null pointer selects the form that divides by cd.Timp itself instead of using a ready
    // reciprocal.
    kalmoAccumulator(record, a.X, a.U, a.DP, a.W, a.F, a.QZ, a.iuser, 1, nullptr);
    EXPECT_NEAR(a.W[616], 6e-5, 1e-20);
    EXPECT_EQ(a.W[615], 101300);
    EXPECT_EQ(a.W[622], 14);
    EXPECT_DOUBLE_EQ(a.W[618], 0.2 - 0.3);
    EXPECT_EQ(VRX_relationState(record)[1], 1);  // port 1 receives
    EXPECT_EQ(VRX_relationState(record)[2], 0);  // port 2 delivers
    EXPECT_DOUBLE_EQ(a.W[624], 12000 * 0.2);
    EXPECT_DOUBLE_EQ(a.W[623], 0.2);
    EXPECT_DOUBLE_EQ(a.W[625], 12000);
    EXPECT_NEAR(a.W[626], 1090.2415580249169, 1e-10);
    EXPECT_NEAR(a.W[627], -2.2051698093042187e-05, 1e-17);
    // Initial liquid volume plus the summed changes: 0.000698 + 0.00006 = 0.000758.
    EXPECT_NEAR(a.W[619], 0.0007580000000000001, 1e-18);
    EXPECT_EQ(a.W[621], a.W[619]);
    // Empty pressure, share of the filling and ambient pressure: 60000 + 100000 * 0.000758 /
    // 0.00075 + 101300 = 262366.67.
    EXPECT_NEAR(a.W[628], 262366.66666666669, 1e-8);
    EXPECT_EQ(a.W[620], a.W[628]);
    // The pressure state lags its target: (262366.67 - 200000) / 0.001 = 6.24e7. The enthalpy in
    // the next line follows the mixed value in the same way.
    EXPECT_NEAR(a.F[55], 62366666.666666687, 1e-5);
    EXPECT_DOUBLE_EQ(a.F[56], (12000 - 5000) / 0.001);
    // Relations 1 and 2 wrote their indicators; those of 4 and 5 are untouched.
    EXPECT_EQ(a.QZ[0], -0.2 - VRX_relationHysteresis(record)[0]);
    EXPECT_EQ(a.QZ[2], 0.3 - VRX_relationHysteresis(record)[1]);
    EXPECT_EQ(a.QZ[6], 0.0);
    EXPECT_EQ(a.QZ[8], 0.0);
}

TEST_F(KalmoLoopTest, AccumulatorMixingEdges)
{
    if (!relationsAvailable()) GTEST_SKIP() << "the model's layout has no five relations";
    Arrays& a = arrays();
    record->initial = 1;
    record->event = 1;
    // This is 1 / cd.Timp for the 0.001 in DP[21]. Passing its address selects the derivative
    // form, which multiplies by it.
    const double recipTimp = 1000;
    // Both ports deliver: nothing enters, hmix = 0/cd.mmin.
    accumulatorPoint(a, 0.2, 0.3);
    kalmoAccumulator(record, a.X, a.U, a.DP, a.W, a.F, a.QZ, a.iuser, 4, &recipTimp);
    EXPECT_EQ(a.W[625], 0);
    EXPECT_EQ(a.W[623], 0);
    // With no inflow the target is 0 rather than the stored enthalpy, so the state is drawn down
    // from 5000 at a rate of -5e6.
    EXPECT_DOUBLE_EQ(a.F[56], (0 - 5000) * 1000.0);
    EXPECT_NE(a.QZ[6], 0.0);  // relations 4 and 5 in the derivative section
    // A port at exactly zero flow counts as entering with weight cd.mmin.
    accumulatorPoint(a, 0, 0.3);
    kalmoAccumulator(record, a.X, a.U, a.DP, a.W, a.F, a.QZ, a.iuser, 4, &recipTimp);
    EXPECT_EQ(VRX_relationState(record)[4], 1);
    EXPECT_EQ(a.W[623], 0.001);
    // The floor weight cancels out: 0.001 * 12000 / 0.001 = 12000, so a standing port still passes
    // on its full enthalpy.
    EXPECT_DOUBLE_EQ(a.W[625], 12000);
}

TEST_F(KalmoLoopTest, AccumulatorPressureTargetIsLinearInItsLiquidVolume)
{
    if (!relationsAvailable()) GTEST_SKIP() << "the model's layout has no five relations";
    Arrays& a = arrays();
    accumulatorPoint(a, -0.2, 0.3);
    // The two ends of the line: no liquid gives the empty pressure, and liquid equal to the volume
    // in DP[130] gives the full one, both with ambient pressure added.
    const double cases[][2] = {{0, 60000 + 101300}, {0.00075, 160000 + 101300}};
    for (const auto& c : cases) {
        a.DP[131] = c[0];
        // The volume changes are zeroed so that the liquid volume is exactly DP[131].
        a.W[34] = a.W[131] = a.W[189] = 0;
        kalmoAccumulator(record, a.X, a.U, a.DP, a.W, a.F, a.QZ, a.iuser, 1, nullptr);
        EXPECT_DOUBLE_EQ(a.W[628], c[1]) << c[0];
    }
}

// ---- sources ---------------------------------------------------------------

TEST_F(KalmoLoopTest, AirSourcePressureRateFollowsTheNetFlowUpToItsLimit)
{
    Arrays& a = arrays();
    a.X[41] = 200000;
    // mnet, relative rate: |mnet|/cd.mnode limited to 1/cd.Timp, with the sign of mnet
    const double cases[][2] = {{0, 0}, {0.03, 3}, {-0.03, -3}, {100, 1000}, {-100, -1000}};
    for (const auto& c : cases) {
        // The net flow is X[44] - X[7], so the 0.02 is added to one side and cancels out.
        a.X[44] = c[0] + 0.02, a.X[7] = 0.02;
        kalmoCoolinPackAirPressure(a.X, a.DP, a.W, a.F, nullptr, nullptr, nullptr);
        EXPECT_DOUBLE_EQ(a.W[284], c[0]) << c[0];
        EXPECT_NEAR(a.F[41], c[1] * 200000, 1e-9 * std::fabs(c[1] * 200000)) << c[0];
        // Reciprocals of the 0.01 and 0.001 set by freshArrays. The second call must agree with
        // the dividing form, whose result is saved before F[41] is overwritten.
        const double recipMnode = 100, recipTimp = 1000;
        double cache[2] = {};
        double initial = a.F[41];
        kalmoCoolinPackAirPressure(a.X, a.DP, a.W, a.F, &recipMnode, &recipTimp, cache);
        EXPECT_NEAR(a.F[41], initial, 1e-9 * std::fabs(initial)) << c[0];
        EXPECT_EQ(cache[0], std::fabs(a.W[284]));
        // The cache receives the limited rate before the sign of the net flow is applied, so it is
        // 1000 for both 100 and -100.
        EXPECT_EQ(cache[1], std::min(cache[0] * 100, 1000.0));
    }
}

TEST_F(KalmoLoopTest, SourceEnthalpiesLagTheirUpstreamValues)
{
    Arrays& a = arrays();
    a.W[33] = 27135, a.X[42] = 135, a.W[546] = 5000, a.X[40] = 1000;
    kalmoCoolinPackAirEnthalpyLag(a.X, a.DP, a.W, a.F, nullptr);
    kalmoPhSrcEnthalpyLag(a.X, a.DP, a.W, a.F, nullptr);
    EXPECT_DOUBLE_EQ(a.F[42], 27000 / 0.001);
    EXPECT_DOUBLE_EQ(a.F[40], 4000 / 0.001);
    a.W[285] = 1, a.W[286] = 283;
    kalmoCoolinPackAirEnthalpy(a.W);
    // For medium code 1 the enthalpy counts from 273: 1005 * (283 - 273) = 10050.
    EXPECT_DOUBLE_EQ(a.W[6], 10050);
}

struct LoopFailure {
    const char* what;
    void (*run)(VRXInstanceData*);
    const char* text;
};

// Rows set one divisor to zero, directly or through a medium code that yields no density. The two
// source rows pass null reciprocals, because the division they provoke belongs to that form.
const LoopFailure kFailures[] = {
    {"pump medium without density",
     [](VRXInstanceData*) {
         Arrays& a = arrays();
         a.DP[14] = 2;
         pumpPoint(a, 40000);
         kalmoPumpHydraulics(a.X, a.DP, a.W, a.F);
     },
     "division by zero: (10000*pumpSK01955_1.m) / (pumpSK01955_1.rho)"},
    {"accumulator without gas volume",
     [](VRXInstanceData* did) {
         Arrays& a = arrays();
         a.DP[130] = 0;
         accumulatorPoint(a, -0.2, 0.3);
         kalmoAccumulator(did, a.X, a.U, a.DP, a.W, a.F, a.QZ, a.iuser, 1, nullptr);
     },
     "division by zero: ((acc2_1.pfull-acc2_1.pempty)*acc2_1.VaccLiquid) / (acc2_1.Vacc)"},
    {"air source with no node mass",
     [](VRXInstanceData*) {
         Arrays& a = arrays();
         a.DP[27] = 0;
         kalmoCoolinPackAirPressure(a.X, a.DP, a.W, a.F, nullptr, nullptr, nullptr);
     },
     "division by zero: (abs(coolinPackAir.mnet)) / (cd.mnode)"},
    {"enthalpy lag with no time constant",
     [](VRXInstanceData*) {
         Arrays& a = arrays();
         a.DP[21] = 0;
         kalmoPhSrcEnthalpyLag(a.X, a.DP, a.W, a.F, nullptr);
     },
     "division by zero: (nodeAirOutlet.pn[2].hn-phSrc.hut) / (cd.Timp)"},
};

TEST_F(KalmoLoopTest, FailuresNameTheirTexts)
{
    // The lambda given to raises captures nothing, so the record and the current row reach it
    // through these statics.
    static VRXInstanceData* current;
    static const LoopFailure* failure;
    current = record;
    for (const LoopFailure& f : kFailures) {
        // The row is recognised by its description, so a new row that needs relations must have
        // the word accumulator in its text to be skipped as well.
        if (!relationsAvailable() && std::string(f.what).find("accumulator") != std::string::npos)
            continue;
        freshArrays();
        record->errorCode = 0;
        failure = &f;
        vrxtest::logged().clear();
        EXPECT_EQ(raises([] { failure->run(current); }), 1) << f.what;
        EXPECT_TRUE(anyMessageHolds(f.text)) << f.what;
        // The call was abandoned midway, so its frames may still be linked. Clearing the stack
        // keeps them out of the next row.
        VRX_GetThreadData()->functionStack = nullptr;
    }
}

}  // namespace
