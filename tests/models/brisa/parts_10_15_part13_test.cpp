// Equation part 13: the outputs of the level-1 section (with part 12 all of
// Y[0]-Y[9] and Y[13]-Y[68]), the derivatives of the level-2 section, the
// end switches and ram-air command by mode, the flight data and a PWM
// controller by their formulas, and failures with their texts.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "parts_6_9_support.h"

using brisatest::LaterParts;

namespace {

class PartThirteen : public LaterParts {
protected:
    // After the initial call: demand level d, call level c, no event.
    void demand(int d, int c)
    {
        idemand = d;
        icall = c;
        did->initial = 0;
        did->event = 0;
    }
    // A part entered with the section flag as an earlier part left it.
    int partWithSection(Part p, int section)
    {
        QiErr = 0;
        did->sectionActive = section;
        VRXPropagateDidToThread(did);
        self = this;
        selfPart = p;
        const int raised = vrxtest::raises([] {
            PartThirteen* t = self;
            selfPart(&t->idemand, &t->icall, &t->time, t->X, nullptr, t->U, t->DP, nullptr,
                        nullptr, t->F, t->Y, t->W, t->QZ, t->duser, t->iuser, nullptr, t->did,
                        &t->QiErr);
        });
        return raised ? 1 : QiErr;
    }
    static inline PartThirteen* self = nullptr;
    static inline Part selfPart = nullptr;
};

void expectNear(double actual, double expected)
{
    EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::fabs(expected)));
}

}  // namespace

TEST_F(PartThirteen, LevelOneCallWritesEveryOutputOfTheTwoParts)
{
    ASSERT_EQ(initialise(), 0) << log();
    demand(1, 0);
    poison();
    ASSERT_EQ(partWithSection(equations_12, 0), 0) << log();
    ASSERT_EQ(icall, 1);
    ASSERT_EQ(partWithSection(equations_13, did->sectionActive), 0) << log();
    std::set<int> outputs;
    for (int i = 0; i <= 68; ++i)
        if (i < 10 || i > 12) outputs.insert(i);
    EXPECT_EQ(written(Y), outputs);
    EXPECT_TRUE(written(F).empty());
    EXPECT_EQ(icall, 1);
}

TEST_F(PartThirteen, LevelTwoSectionWritesItsDerivatives)
{
    ASSERT_EQ(initialise(), 0) << log();
    demand(2, 1);
    poison();
    ASSERT_EQ(partWithSection(equations_13, 0), 0) << log();
    EXPECT_EQ(icall, 2);
    const std::set<int> derivatives = {
        // ambient, commands, flight data, ram inlets
        0, 2, 3, 1, 64, 39, 55, 75, 143, 123, 86,
        // valve drives
        490, 511, 483, 566, 540, 497, 518, 288, 268, 56, 504, 537,
        // the engine bleed path and the pressure controller's valve
        46, 9, 4, 733, 736, 734, 737, 50, 54, 15, 10};
    EXPECT_EQ(written(F), derivatives);
    EXPECT_TRUE(written(Y).empty());
    // the limiter relations run through their own handler at every call
    for (int r : {1, 3}) EXPECT_NE(QZ[2 * r - 2], brisatest::kSentinel) << r;
    // level 2 again with icall 2 and no event: the section stays shut
    poison();
    ASSERT_EQ(partWithSection(equations_13, 0), 0) << log();
    EXPECT_TRUE(written(F).empty());
}

TEST_F(PartThirteen, FlightDataAndControllerFollowTheirFormulas)
{
    ASSERT_EQ(initialise(), 0) << log();
    const struct {
        double mach, altitude;
    } cases[] = {{0, 0}, {0.5, 3000}, {0.8, 11000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mach);
        U[17] = c.mach;
        U[16] = c.altitude;
        demand(2, 1);
        ASSERT_EQ(partWithSection(equations_13, 0), 0) << log();
        const double Tr = c.mach * c.mach * 0.2 + 1, Tx = 288.15 - c.altitude * 0.001256;
        EXPECT_EQ(W[10], Tr);
        EXPECT_EQ(W[3], Tr * X[0]);
        expectNear(W[4], X[2] * std::pow(Tr, 3.5));
        expectNear(W[6], X[2] * std::sqrt(1.4 / (287 * X[0])));
        expectNear(W[5], std::pow(Tx / 288.15, 5.2561) * 101325);
        const double xsat = 0.622 * X[3] / (X[2] - X[3]);
        EXPECT_EQ(W[7], std::min(DP[0], xsat));
        EXPECT_EQ(W[9], 0);
    }
    // ECU_HW.pWMController2 weighs its demand against the potentiometer
    EXPECT_EQ(W[34], DP[64] * U[4] + DP[65] * Y[4]);
    EXPECT_EQ(W[35], DP[63] * W[34]);
    EXPECT_EQ(W[43], W[37] * U[5]);
    // the distribution drive's command from its two inputs
    EXPECT_EQ(W[75], DP[143] * U[12] + DP[144] * (DP[145] * U[13]));
    // the ambient filters: factor 100, and 1 for the saturation pressure
    EXPECT_EQ(F[0], (U[21] - X[0]) * 100);
    EXPECT_EQ(F[3], U[24] - X[3]);
    // the bleed controller's tracking input for the next part
    EXPECT_EQ(W[309], DP[238] * W[100] + DP[239] * W[297]);
    EXPECT_EQ(W[285], DP[810] > 0.5 ? X[2] + 700000 : X[2] + 3000000);
}

TEST_F(PartThirteen, RamAirCommandByFailureMode)
{
    const struct {
        double mode, value, command;
        double closeCommand, state;
        bool relationUsed;
    } cases[] = {
        {0, 0, 1, 1, 0, true},  {0, 0, 0, 0, 1, true},  {1, 0, 1, 0, 1, false},
        {3, 1, 0, 0, 1, false}, {4, 1, 0, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TearDown();
        SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        W[79] = c.mode;
        W[80] = c.value;
        U[15] = c.command;
        demand(1, 1);
        did->event = 1; // decided at an event
        VRX_relationEvaluated(did)[37] = 0;
        ASSERT_EQ(partWithSection(equations_13, 1), 0) << log();
        EXPECT_EQ(Y[33], c.closeCommand);
        EXPECT_EQ(Y[29], c.state);
        EXPECT_EQ(relationUsed(37) != 0, c.relationUsed);
    }
}

TEST_F(PartThirteen, EndSwitchesByAngle)
{
    const struct {
        double angle;
        int mode;
        double open, closed;
    } cases[] = {{85, 0, 0, 0}, {89.5, 0, 1, 0}, {0.5, 0, 0, 1}, {85, 3, 19, 0}, {85, 4, 0, 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        TearDown();
        SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        // ECS.vCabTemp.actuator: open above 89, closed below 1
        X[483] = c.angle;
        W[13] = c.mode;
        DP[17] = 19;
        demand(1, 1);
        did->event = 1;
        ASSERT_EQ(partWithSection(equations_13, 1), 0) << log();
        EXPECT_EQ(Y[8], c.open);
        EXPECT_EQ(Y[7], c.closed);
    }
}

TEST_F(PartThirteen, FailuresNameTheirInstanceAndStack)
{
    struct Case {
        const char* what;
        int section;
        void (*spoil)(double* X, double* DP, double* W);
        std::string message;
        std::string stack;
    };
    const Case cases[] = {
        {"no time constant: the first lag of the level-2 section", 0,
         [](double*, double* DP, double*) { DP[8] = 0; },
         "Model error - division by zero: (ECS.bleed.APU.u-ECS.bleed.APU.put) / (cd.Timp) = (",
         ""},
        {"saturation at the ambient pressure", 0,
         [](double* X, double*, double*) { X[3] = X[2]; },
         "Model error - division by zero: (0.622*fd.Psat) / (fd.Pamb-fd.Psat) = (", ""},
        {"an altitude beyond the standard atmosphere", 0,
         [](double*, double*, double*) {},
         "Model error - power: (fd.Tx/288.15) ^ (5.2561) = (", ""},
        // the Reynolds target divides by the area before the velocity output
        {"a cabin outlet without area", 1,
         [](double*, double*, double* W) { W[2840] = 0; },
         "Model error - division by zero: "
         "(abs(ECS.cabin.CabinAvionicsOutlet.m)*ECS.cabin.CabinAvionicsOutlet.Dh) / "
         "(ECS.cabin.CabinAvionicsOutlet.A) = (",
         "Quorlen.Med.my_h(ECS.cabin.CabinAvionicsOutlet.medium, "
         "ECS.cabin.CabinAvionicsOutlet.h)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        demand(c.section ? 1 : 2, c.section ? 1 : 1);
        c.spoil(X, DP, W);
        if (std::string(c.what).find("altitude") != std::string::npos) U[16] = 300000;
        vrxtest::logged().clear();
        EXPECT_EQ(partWithSection(equations_13, c.section), 1);
        const std::vector<std::string> m = failure();
        ASSERT_FALSE(m.empty()) << log();
        EXPECT_EQ(m[0].find(c.message), m[0].find_first_not_of('\n')) << m[0];
        if (c.stack.empty()) {
            EXPECT_EQ(m.size(), 1u) << log();
        } else {
            ASSERT_EQ(m.size(), 3u) << log();
            EXPECT_EQ(m[1], "The stack of functions is:");
            EXPECT_EQ(m[2], c.stack);
        }
    }
}

// Off the start point the level-2 section gives the derivatives the initial
// equations of parts 4 and 5 give for the same states.
TEST_F(PartThirteen, AgreesWithTheInitialEquationsOffTheStartPoint)
{
    ASSERT_EQ(initialise(), 0) << log();
    for (int i = 0; i < BRISA_NX; ++i) X[i] *= 1 + 1e-3 * std::sin(i + 1.0);
    demand(0, 0);
    for (Part p : {equations_4, equations_5}) ASSERT_EQ(partWithSection(p, 1), 0) << log();
    const std::vector<double> initial(F, F + BRISA_NX);
    demand(2, 1);
    ASSERT_EQ(partWithSection(equations_13, 0), 0) << log();
    // the filters of part 4 and the drives of part 5, the bleed path of part 5
    for (int i : {0, 2, 3, 1, 64, 39, 55, 75, 143, 123, 86, 490, 511, 483, 566, 540, 497, 518,
                  288, 268, 56, 504, 537, 46, 9, 4, 733, 736, 734, 737, 50}) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(F[i], initial[i], 1e-9 * std::max(1.0, std::fabs(initial[i])));
    }
}
