// Quorlen heat-exchanger calculation: two cores worked out by hand from the
// correlations (air/air with both pressure drops in the quadratic law; air
// against water with the water side in the linear law and the minimum
// capacity rate), the switch between the laws, the capacity-rate cases, flow
// reversal and the error reports.

#include "../../../models/common/quorlen/quorlen.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime_test_support.h"

namespace {

struct Core {
    double Kst, Kexp, fgst, h, b, l, hotrat, Dhh, Dhc;
    int typ, flh, flc;
    double Reh, Rec, mh, mc, ph1, ph2, pc1, pc2, dph0, dpc0, Tmh, Tmc, mmin, DPlin;
};

HxMxCalc2Result calc(const Core& c)
{
    return Quorlen_SS_HxMxCalc2(c.Kst, c.Kexp, c.fgst, c.h, c.b, c.l, c.hotrat, c.Dhh, c.Dhc,
                                c.typ, c.flh, c.flc, c.Reh, c.Rec, c.mh, c.mc, c.ph1, c.ph2,
                                c.pc1, c.pc2, c.dph0, c.dpc0, c.Tmh, c.Tmc, c.mmin, c.DPlin);
}

const Core kAirAir{0.01,  0.4,  3.0,    0.3,    0.25,   0.4,    0.5, 0.003, 0.004,
                   2,     1,    1,      1500,   2500,   0.5,    0.8, 300000, 290000,
                   110000, 105000, 0.0, 0.0, 450, 300, 0.001, 100};
const Core kAirWater{0.012, 0.35, 2.5,    0.2,    0.3,    0.5,     0.6, 0.002, 0.005,
                     1,     1,    10,     800,    3000,   -0.3,    0.05, 250000, 240000,
                     200050, 200000, 0.0, 0.0, 400, 320, 0.001, 100};

using Fields = double[19];

void expectFields(const HxMxCalc2Result& r, const Fields& expected, const char* what)
{
    const double got[19] = {r.effh, r.dpdmh, r.dpdmc, r.Cph,  r.Cpc,   r.hah,    r.hac,
                            r.RehClc, r.RecClc, r.fh, r.fc, r.zdph, r.zdpc, r.myh,
                            r.myc,  r.ah,   r.ac,   r.stpr23h, r.stpr23c};
    for (int i = 0; i < 19; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-11 * std::fabs(expected[i])) << what << " field " << i + 1;
}

TEST(QuorlenHx, AirAgainstAirQuadraticPressureDrops)
{
    const Fields expected = {0.7345506124832104,    2068.061195929955,     1894.948387583067,
                             1010.0,                1010.0,                3711.075820814499,
                             2816.3188281776693,    2007.722222222222,     4623.075555555555,
                             0.025508490012515816,  0.02079434529465439,   17.005660008343877,
                             8.317738117861756,     2.4903843493179117e-05, 1.845813080662032e-05,
                             0.03,                  0.0375,                0.008502830004171938,
                             0.006931448431551464};
    expectFields(calc(kAirAir), expected, "air/air");
}

// Water on the cold side: its pressure drop below DPlin takes the linear law,
// and its capacity rate is the minimum, so the hot effectiveness is eps*R.
TEST(QuorlenHx, AirAgainstWaterLinearPressureDropColdMinimum)
{
    const Fields expected = {0.38975042409448213,  379.9754794332054,     26.769886608247504,
                             1010.0,               4180.1677975906,       3028.4652160049895,
                             285.4274599083247,    436.6,                 18.34875814666797,
                             0.03243693117112729,  0.020423436319453515,  19.462158702676373,
                             8.169374527781406,    2.2904260192395786e-05, 0.0005677041783101966,
                             0.06,                 0.024,                 0.012974772468450914,
                             0.008169374527781405};
    expectFields(calc(kAirWater), expected, "air/water");
}

TEST(QuorlenHx, PressureDropAtDPlinTakesTheLinearLaw)
{
    // The offset moves the pressure difference onto DPlin and just above it,
    // leaving the mean pressure (and so the density) alone.
    Core at = kAirAir;
    at.dph0 = at.DPlin - (at.ph1 - at.ph2);
    Core above = at;
    above.dph0 = std::nextafter(at.dph0, 0.0);
    const HxMxCalc2Result linear = calc(at);
    const HxMxCalc2Result quadratic = calc(above);
    // The quadratic law at this core gives 2068 (see above); the linear 643.
    EXPECT_NEAR(linear.dpdmh, 643.1136232308477, 1e-6);
    EXPECT_NEAR(quadratic.dpdmh, 2068.061195929955, 1e-6);
}

TEST(QuorlenHx, EqualCapacityRatesMakeTheHotSideTheMinimum)
{
    Core equal = kAirAir;
    equal.mc = equal.mh;
    const HxMxCalc2Result r = calc(equal);
    // R = 1: the effectiveness is eps itself, from G = ua/Cmin.
    const double ua = 1 / (1 / r.hah + 1 / r.hac);
    const double G = ua / (0.5 * 1010);
    const double e1 = 1 - std::exp(-(1 - std::exp(-G)));
    const double e2 = 1 - std::exp(-(1 - std::exp(-G)));
    EXPECT_NEAR(r.effh, (e1 + e2) / 2, 1e-14);
}

TEST(QuorlenHx, ReversedFlowsGiveTheSameResult)
{
    Core reversed = kAirWater;
    reversed.mh = -reversed.mh;
    reversed.mc = -reversed.mc;
    const HxMxCalc2Result a = calc(kAirWater);
    const HxMxCalc2Result b = calc(reversed);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// The caller's frame head, external-object count and array-stack positions
// are found again after a call.
TEST(QuorlenHx, RestoresFrameHeadCountAndMark)
{
    VrxThreadData* record = VRX_GetThreadData();
    ASSERT_NE(record, nullptr);
    const MemoryMark outerMark = PushMark();
    RealTemp(3);  // something on the stack that the call must not release
    const MemoryMark before = record->currentMark;
    FunctionNameFrame outer{"caller", nullptr};
    record->functionStack = &outer;
    record->externalObjectCount = 3;
    calc(kAirWater);
    EXPECT_EQ(record->functionStack, &outer);
    EXPECT_EQ(record->externalObjectCount, 3);
    EXPECT_EQ(std::memcmp(&record->currentMark, &before, sizeof before), 0);
    record->functionStack = nullptr;
    record->externalObjectCount = 0;
    PopMark(outerMark);
}

// A stopped stream keeps finite conductances (mmin), but as the minimum side
// its capacity rate is 0.
class QuorlenHxErrors : public vrxtest::InstanceFixture {};

using Call = void (*)();

struct ErrorCase {
    const char* what;
    Call call;
    const char* text;
};

const ErrorCase kErrors[] = {
    {"no hot flow", [] {
         Core c = kAirAir;
         c.mh = 0;
         calc(c);
     },
     "\nModel error - division by zero: (ua) / (Cmin) = (%g) / (0)\n"},
    {"typ 0", [] {
         Core c = kAirAir;
         c.typ = 0;
         calc(c);
     },
     "\nModel error - division by zero: (l) / (typ) = (0.4) / (0)\n"},
    {"hydraulic diameter 0", [] {
         Core c = kAirAir;
         c.Dhc = 0;
         calc(c);
     },
     "\nModel error - division by zero: (4*v) / (Dh) = (0.06) / (0)\n"},
    {"no conductivity of an unknown medium", [] {
         Core c = kAirAir;
         c.flh = 99;
         calc(c);
     },
     "\nModel error - division by zero: (cp*my) / (la) = (0) / (0)\n"},
    {"Reynolds number 0", [] {
         Core c = kAirAir;
         c.Rec = 0;
         calc(c);
     },
     "\nModel error - power: (abs(re/1000)) ^ ( -Kexp) = (0) ^ (-0.4)\n"},
    {"Reynolds number 0 with Kexp 0", [] {
         Core c = kAirAir;
         c.Kexp = 0;
         c.Reh = 0;
         calc(c);
     },
     "\nModel error - power: (abs(re/1000)) ^ ( -Kexp) = (0) ^ (-0)\n"},
};

TEST_F(QuorlenHxErrors, ReportTextsAndFunctionStack)
{
    for (const ErrorCase& c : kErrors) {
        vrxtest::logged().clear();
        ASSERT_EQ(vrxtest::raises(c.call), 1) << c.what;
        const std::vector<std::string> got = vrxtest::messages();
        std::string text = c.text;
        const size_t g = text.find("%g");
        bool found = false;
        size_t at = 0;
        for (; at < got.size() && !found; ++at) {
            if (g == std::string::npos) {
                found = got[at] == text;
            } else {
                found = got[at].compare(0, g, text, 0, g) == 0 &&
                        got[at].size() > text.size() - g &&
                        got[at].compare(got[at].size() - (text.size() - g - 2),
                                        std::string::npos, text, g + 2) == 0;
            }
        }
        if (!found) {
            ADD_FAILURE() << c.what << ": " << text;
            continue;
        }
        // The stack follows: the heat exchanger's frame, or a medium
        // function's frame above it.
        ASSERT_LT(at + 1, got.size()) << c.what;
        EXPECT_EQ(got[at], "The stack of functions is:") << c.what;
        EXPECT_EQ(got.back(), "Quorlen.SS.HxMxCalc2") << c.what;
    }
}

}  // namespace
