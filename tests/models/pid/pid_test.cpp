// The PID controller with limiter on its own, with the consumer's slots and
// parameters and a recording relation pattern standing in for the unit's.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../models/common/pid/pid.h"
#include "runtime_test_support.h"

// Three relations, so that the controller's relations 2 and 3 have their slots.
VRX_DEFINE_INSTANCE_LAYOUT(3, 1, 0, 1, 0, 0, 0, 0, 0, 0);

namespace {

// The 6 and 7 after the name are positions in X and F: the integrator and the derivative filter.
// The run from 31 to 54 indexes DP and skips 42 and 49, the run from 41 to 75 indexes W, and the
// closing 2 and 3 are relation numbers. The same number in both runs is no clash, since DP and W
// are separate arrays. The highest index of each kind sets the array sizes in the fixture.
constexpr PidController kPid = {
    "PID", 6, 7,
    31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 43, 44, 45, 46, 47, 48, 50, 51, 52, 53, 54,
    41, 43, 49, 50, 51, 52, 53, 54, 55, 56, 57, 62, 63, 64, 66, 67, 68, 69, 71, 72, 73, 74, 75,
    2, 3, 0, nullptr};

// Entry k lands in DP[31 + k], so position decides meaning: k = 1000000, Ti = 1, Td = 0, uMax =
// 10000000, uMin = 10000, and later Ni = 0.9 in DP[38] and Nd = 10 in DP[39]. The entries for
// DP[42] and DP[49] have no index in kPid but keep the rest aligned.
constexpr double kParameters[] = {1000000, 1, 0, 10000000, 10000, 1, 0, 0.9, 10, 0, 0, 0.01,
                                  -1, 1, 1, 1, 1, -1, 0, 1, -1, 1, 1, -1};

// Holds the names of the operands, not their values, as copies that stay valid after the call.
struct RelationCall {
    int i;
    std::string text, lhs, rhs;
    int a, b;
};

// Relations answer from the plain comparison and are recorded.
struct Recorder {
    std::vector<RelationCall> calls;
    // A plain function pointer is needed, so the recorder comes back through context. A nonzero a
    // selects less-than and zero selects greater-than; b is recorded but does not affect the
    // answer.
    static int evaluate(void* context, int i, const char* text, const char* lhsText,
                        const char* rhsText, double lhs, double rhs, int a, int b)
    {
        static_cast<Recorder*>(context)->calls.push_back(RelationCall{i, text, lhsText, rhsText, a, b});
        return a ? lhs < rhs : lhs > rhs;
    }
};

class Pid : public vrxtest::InstanceFixture {
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        for (int k = 0; k < 24; ++k) DP[31 + k] = kParameters[k];
        // Binding reads DP, so the parameters have to be in place first. A test that changes a
        // parameter afterwards binds again where it needs the derived values in W.
        pidBindParameters(&kPid, DP, W, scratch);
        pidInitialStates(&kPid, DP, X, W);
    }
    // One pass of steps 1 to 13 with u_s = us, u_m = um.
    void pass(double us, double um, int initial = 0)
    {
        // The outputs come first because the derivatives use what this call leaves in W.
        pidOutputs(&kPid, initial, us, um, X, DP, W, PidRelation{Recorder::evaluate, &recorder, nullptr},
                   &did);
        pidDerivatives(&kPid, initial, us, um, X, DP, W, F);
    }

    Recorder recorder;
    double X[8] = {};
    double F[8] = {};
    double DP[55] = {};
    double W[76] = {};
    double scratch[2] = {};
};

TEST_F(Pid, BindsItsParameters)
{
    EXPECT_EQ(W[64], 1.0);              // 1/Ti
    EXPECT_EQ(W[69], 1e-14);            // Td = 0: the filter time constant's floor
    EXPECT_EQ(W[72], 1);                // zero-gain flag
    // 1/(k*Ni) with k = 1000000 and Ni = 0.9.
    EXPECT_DOUBLE_EQ(W[75], 1 / 900000.0);
    EXPECT_EQ(scratch[0], 0.1);
    EXPECT_EQ(W[56], 10000000);
    EXPECT_EQ(W[57], 10000);
    DP[33] = 2; // Td
    pidBindParameters(&kPid, DP, W, scratch);
    // Td/Nd = 2/10, now above the floor.
    EXPECT_DOUBLE_EQ(W[69], 0.2);
    EXPECT_EQ(W[72], 0);
}

TEST_F(Pid, WithoutDerivativeTimeItIsAPIController)
{
    for (double us : {0.0, 0.03, -5.0}) {
        // A nonzero filter state shows that neither the output nor the derivative depends on it
        // while the zero-gain flag is set.
        X[7] = 3;
        pass(us, 0.02);
        EXPECT_EQ(W[55], 0);
        EXPECT_EQ(F[7], 0);
    }
    // with a derivative time the filter acts
    DP[33] = 2;
    pidBindParameters(&kPid, DP, W, scratch);
    DP[37] = 1; // derivative-path weight
    W[63] = 1;
    X[7] = 0.004;
    pass(0.03, 0.02);
    EXPECT_DOUBLE_EQ(W[62], 0.03 - 0.02);
    // Td times the filter's rate: 2 * (0.01 - 0.004) / 0.2 = 0.06, while the state itself moves at
    // 0.03.
    EXPECT_DOUBLE_EQ(W[55], 2 * (W[62] - 0.004) / 0.2);
    EXPECT_DOUBLE_EQ(F[7], (W[62] - 0.004) / 0.2);
}

TEST_F(Pid, TrackingCorrectsTheIntegratorOnlyAtABound)
{
    // between the bounds: gainPID.y = 1e6 * (0.0301 - 0.03) + 1e6 * I.y
    X[6] = 0.05;
    // The gain's output is about 50100, between 10000 and 10000000, so both relations are
    // evaluated and both are false.
    pass(0.0301, 0.03);
    const double gy = 1e6 * ((0.0301 - 0.03) + 0.05);
    EXPECT_NEAR(W[54], gy, 1e-6);
    EXPECT_EQ(W[41], W[54]);
    EXPECT_EQ(W[74], 0);
    EXPECT_DOUBLE_EQ(F[6], 0.0301 - 0.03);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0].i, 2);
    EXPECT_EQ(recorder.calls[0].text, "PID.gainPID.y > PID.limiter.uMax");
    EXPECT_EQ(recorder.calls[0].lhs, "PID.gainPID.y");
    EXPECT_EQ(recorder.calls[0].rhs, "PID.limiter.uMax");
    EXPECT_EQ(recorder.calls[0].a, 0);
    EXPECT_EQ(recorder.calls[1].i, 3);
    EXPECT_EQ(recorder.calls[1].text, "PID.gainPID.y < PID.limiter.uMin");
    EXPECT_EQ(recorder.calls[1].a, 1);

    // above the upper bound: the output is held and the integrator corrected;
    // the lower relation is not evaluated
    recorder.calls.clear();
    X[6] = 20;
    pass(0.03, 0.02);
    // The gain gives 20010000, which is 10010000 over the bound. Divided by k*Ni = 900000 this
    // takes about 11.12 off the integrator's rate and drives the state back down.
    const double high = 1e6 * (0.01 + 20);
    EXPECT_EQ(W[41], 10000000);
    EXPECT_DOUBLE_EQ(W[74], 10000000 - high);
    EXPECT_DOUBLE_EQ(F[6], 0.01 + (10000000 - high) / (1e6 * 0.9));
    EXPECT_EQ(recorder.calls.size(), 1u);

    // below the lower bound
    X[6] = 0;
    pass(0.02, 0.03);
    EXPECT_EQ(W[41], 10000);
    // The gain gives -10000, so the correction is 20000/900000, about 0.022, and outweighs the
    // error of -0.01.
    EXPECT_DOUBLE_EQ(F[6], -0.01 + (10000 - 1e6 * -0.01) / (1e6 * 0.9));

    pidControlError(&kPid, 0.025, 0.02, W);
    EXPECT_DOUBLE_EQ(W[43], 0.005);
}

TEST_F(Pid, InitialisationUsesHomotopyOnTheOutput)
{
    X[6] = 20; // far above the upper bound
    // The output is lambda times the limited value plus (1 - lambda) times the unlimited one. With
    // 20010000 before the limiter, lambda = 0.5 gives 15005000.
    did.lambda = 0;
    pass(0.03, 0.02, 1);
    EXPECT_EQ(W[41], W[54]) << "lambda 0: unlimited";
    EXPECT_EQ(did.homotopyUsed, 1);
    did.lambda = 1;
    pass(0.03, 0.02, 1);
    EXPECT_EQ(W[41], 10000000);
    did.lambda = 0.5;
    pass(0.03, 0.02, 1);
    EXPECT_DOUBLE_EQ(W[41], 0.5 * 10000000 + 0.5 * W[54]);
}

TEST_F(Pid, InconsistentLimitsEndTheInitialisation)
{
    DP[34] = 1;
    DP[35] = 2;
    EXPECT_EQ(vrxtest::raises([&] { pass(0.03, 0.02, 1); }), 1);
    EXPECT_TRUE(vrxtest::reported("PID.limiter.uMax >= PID.limiter.uMin",
                                  "Limiter: Limits must be consistent. However, uMax (=1) < uMin (=2)"));
    // The error ends the pass before the limiter's relations are reached.
    EXPECT_TRUE(recorder.calls.empty());
    // outside the initialisation the limits are not checked
    vrxtest::logged().clear();
    EXPECT_EQ(vrxtest::raises([&] { pass(0.03, 0.02, 0); }), 0);
}

TEST_F(Pid, ZeroDivisorsNameTheirTexts)
{
    struct Case {
        int parameter;
        const char* text;
    };
    for (const Case& c : {Case{32, "(1) / (PID.Ti)"}, Case{39, "(1.0) / (PID.Nd)"},
                          Case{38, "(1) / (PID.k*PID.Ni)"}}) {
        // Restores the parameter that the previous case set to zero, so that each case has a
        // single zero divisor.
        SetUp();
        DP[c.parameter] = 0;
        vrxtest::logged().clear();
        EXPECT_EQ(vrxtest::raises([&] { pidBindParameters(&kPid, DP, W, scratch); }), 1);
        EXPECT_TRUE(vrxtest::reported(c.text, c.text)) << c.text;
    }
    SetUp();
    // Nd becomes zero after a successful binding, so the division that fails is the one in the
    // initial pass. Td is 0 here, and 0/0 is reported as well.
    DP[39] = 0;
    EXPECT_EQ(vrxtest::raises([&] { pass(0.03, 0.02, 1); }), 1);
    EXPECT_TRUE(vrxtest::reported("(PID.Td) / (PID.Nd)", "(PID.Td) / (PID.Nd)"));
}

TEST(PidFrameRelation, KeepsTheCrossingBookkeepingAndCallsTheHandlerOnlyAtEvents)
{
    // The record's size depends on the instance layout, so it is allocated by recordSize and not
    // by the size of the struct.
    VRXInstanceData* did = static_cast<VRXInstanceData*>(std::calloc(1, vrxLayout()->recordSize));
    ASSERT_NE(did, nullptr);
    VRXInitializeDid(did);
    did->eventEpsilon = 1e-10;
    double QZ[6] = {};
    PidFrameRelationContext context{did, QZ, 0};
    // between events the stored truth value is used
    VRX_relationState(did)[2] = 1;
    // 5 > 10 is false, yet the answer is 1, because the stored value wins between events.
    EXPECT_EQ(pidFrameRelation(&context, 2, "PID.gainPID.y > PID.limiter.uMax", "PID.gainPID.y",
                               "PID.limiter.uMax", 5, 10, 0, 0),
              1);
    // Relation 2 owns the pair QZ[2] and QZ[3], and both receive 5 - 10. Its scale is at index 1,
    // while its state and evaluated flag are at index 2.
    EXPECT_EQ(QZ[2], -5);
    EXPECT_EQ(QZ[3], -5);
    EXPECT_EQ(VRX_relationScale(did)[1], 5);
    EXPECT_EQ(VRX_relationEvaluated(did)[2], 1);
    // at an event the handler decides
    did->event = 1;
    EXPECT_EQ(pidFrameRelation(&context, 2, "PID.gainPID.y > PID.limiter.uMax", "PID.gainPID.y",
                               "PID.limiter.uMax", 0.5, 10, 0, 0),
              0);
    // The left side of 0.5 does not pull the scale below 1.
    EXPECT_EQ(VRX_relationScale(did)[1], 1);
    std::free(did);
}

}  // namespace
