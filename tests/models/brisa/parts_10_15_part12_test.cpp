// Equation part 12: the F and QZ slots of its initial equations, the
// outputs of its level-1 section, the end of initialisation within a
// homotopy, the potentiometer voltages by angle, and failures with texts.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../../models/common/quorlen/quorlen.h"
#include "parts_6_9_support.h"

using brisatest::LaterParts;

namespace {

// These tests step through the part by demand level: level 0 reaches the derivatives, level 1 also
// the outputs in Y, and icall records that the outputs have been computed. Every test initialises
// the whole model first and then calls demand(), because the initial call leaves its own flags
// behind.
class PartTwelve : public LaterParts {
protected:
    // After the initial call: no initial pass, demand level d, icall 0.
    void demand(int d)
    {
        idemand = d;
        // The level-1 section raises icall to 1 and is skipped while it stays there, so a repeated
        // call needs this reset.
        icall = 0;
        did->initial = 0;
        did->event = 0;
    }
};

}  // namespace

TEST_F(PartTwelve, InitialEquationsWriteTheirDerivatives)
{
    ASSERT_EQ(initialise(), 0) << log();
    demand(0);
    poison();
    ASSERT_EQ(part(equations_12), 0) << log();
    const std::set<int> derivatives = {
        // engine bleed pipe, ejector lags, cabin flow paths
        45, 47, 115, 119, 120, 260, 264, 265, 665, 589, 603, 598, 599, 662, 657, 658, 655, 656,
        604,
        // cabin nodes, cabin outlet, ram outlet
        608, 612, 593, 597, 607, 660, 718, 721, 720, 591, 596, 601, 606, 613, 664, 663, 611,
        610, 609, 605, 602, 594, 661, 659, 600, 595, 719, 592, 722, 590, 588};
    EXPECT_EQ(written(F), derivatives);
    EXPECT_TRUE(written(Y).empty());
    EXPECT_EQ(written(QZ), indicators({261, 262, 265, 267, 269, 270, 272, 273}));
    // Level 0 stops short of the output section, so icall is not raised.
    EXPECT_EQ(icall, 0);
}

TEST_F(PartTwelve, LevelOneSectionWritesItsOutputs)
{
    ASSERT_EQ(initialise(), 0) << log();
    demand(1);
    poison();
    ASSERT_EQ(part(equations_12), 0) << log();
    EXPECT_EQ(written(Y), std::set<int>({1, 4, 9, 13, 14, 16, 19, 21, 22, 23, 24}));
    EXPECT_EQ(icall, 1);
    EXPECT_EQ(Y[13], (X[468] - X[2]) * 0.001);
    EXPECT_EQ(Y[24], Y[22]);
    EXPECT_EQ(Y[21], Quorlen_Med_Tx_0hx(30, X[449], X[450], X[451]));
    EXPECT_EQ(Y[23], Quorlen_Med_Tx_0hx(30, X[531], X[532], X[533]));
    // the pack outlet node's first port takes the condenser's cold outlet
    EXPECT_EQ(W[2006], W[2002] * W[1518]);
    EXPECT_EQ(W[1998], X[349]);
    // called again at level 1 with icall 1 and no event: nothing changes
    poison();
    // icall is still 1 from the call before, which marks the outputs as done.
    ASSERT_EQ(part(equations_12), 0) << log();
    EXPECT_TRUE(written(Y).empty());
}

TEST_F(PartTwelve, PotentiometerVoltageByAngle)
{
    ASSERT_EQ(initialise(), 0) << log();
    // The voltage is linear in the angle: from -3.334 at 0 to 1.665 at 90 is 4.999, and half of
    // that added at 45 gives -0.8345.
    const struct {
        double angle, voltage;
    } cases[] = {{0, -3.334}, {45, -0.8345}, {90, 1.665}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        // Needed in each pass: with icall left at 1 the section would not run and Y[1] would keep
        // the previous angle's voltage.
        demand(1);
        X[511] = c.angle;
        W[83] = 0;
        ASSERT_EQ(part(equations_12), 0) << log();
        EXPECT_NEAR(Y[1], c.voltage, 1e-12);
        EXPECT_EQ(W[2191], c.angle);
    }
    // the potentiometer failure mode reads the failure value instead
    demand(1);
    W[83] = 2;
    ASSERT_EQ(part(equations_12), 0) << log();
    EXPECT_EQ(W[2191], DP[18]);
}

TEST_F(PartTwelve, HomotopyStepEndsThePartOrLetsTheOutputsFollow)
{
    // At lambda 0.5 the homotopy is unfinished: the part returns -996 before any output and the
    // homotopy stays active. At 1.0 it is complete, so the part switches it off and goes on to the
    // outputs in the same call.
    const struct {
        double lambda;
        int status, active;
        bool outputs;
    } cases[] = {{0.5, -996, 1, false}, {1.0, 0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lambda);
        TearDown();
        SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        demand(1);
        // Set after demand(), which clears the initial flag.
        did->initial = 1;
        did->homotopyActive = 1;
        did->lambda = c.lambda;
        poison();
        EXPECT_EQ(part(equations_12), c.status);
        EXPECT_EQ(did->homotopyActive, c.active);
        // The part leaves lambda and the initial flag alone in both cases; only homotopyActive
        // changes.
        EXPECT_EQ(did->lambda, c.lambda);
        EXPECT_EQ(did->initial, 1);
        EXPECT_EQ(!written(Y).empty(), c.outputs);
        // Cleared so that no error state is carried into closing the instance.
        did->errorCode = 0;
    }
}

TEST_F(PartTwelve, FailuresNameTheirInstanceAndStack)
{
    struct Case {
        const char* what;
        // The demand level that makes the part reach the failing division; the potentiometer
        // belongs to the output section and so needs 1.
        int level;
        void (*spoil)(double* X, double* DP, double* W);
        std::string message;
        std::string stack;
    };
    const Case cases[] = {
        {"the cabin controller's derivative without time constant", 0,
         [](double*, double*, double* W) { W[2776] = 0, W[2779] = 0; },
         "Model error - division by zero: (ECS.cabin.PID1.addD.y-ECS.cabin.PID1.D.x) / "
         "(ECS.cabin.PID1.D.T) = (",
         ""},
        {"a cabin pipe medium without viscosity", 0,
         [](double*, double* DP, double*) { DP[677] = 4, DP[4] = 99; },
         "Model error - division by zero: "
         "(abs(ECS.cabin.pipe.m)*ECS.cabin.pipe.Dh/ECS.cabin.pipe.A) / (ECS.cabin.pipe.my) = (",
         "Quorlen.Med.my_h(ECS.cabin.pipe.medium, ECS.cabin.pipe.h)"},
        {"a potentiometer with posHigh = posLow", 1,
         [](double*, double* DP, double*) { DP[609] = DP[608]; },
         "Model error - division by zero: "
         "((ECS.vByPass.actuator.potentiometer.UHigh-ECS.vByPass.actuator.potentiometer.ULow)*",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_EQ(initialise(), 0) << log();
        // The level is set after the initial call, which runs with its own flags, and the spoiled
        // values go in last so that nothing computes over them.
        demand(c.level);
        c.spoil(X, DP, W);
        vrxtest::logged().clear();
        EXPECT_EQ(part(equations_12), 1);
        const std::vector<std::string> m = failure();
        ASSERT_FALSE(m.empty()) << log();
        EXPECT_EQ(m[0].find(c.message), m[0].find_first_not_of('\n')) << m[0];
        if (c.stack.empty()) {
            EXPECT_EQ(m.size(), 1u) << log();
        } else {
            // A failure inside the equations of a called function's result also names that call,
            // here the viscosity lookup that returned the zero divisor.
            ASSERT_EQ(m.size(), 3u) << log();
            EXPECT_EQ(m[1], "The stack of functions is:");
            EXPECT_EQ(m[2], c.stack);
        }
    }
}
