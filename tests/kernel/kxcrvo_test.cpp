// Start and event calls of the kernel on its test block, and the impulses
// they handle.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "evaluation_support.h"
#include "kxblock5.h"
#include "kxblocks.h"
#include "kxcrvo.h"
#include "kximpulse.h"

namespace kxtest {
namespace {

// The block entry as the adapters call it: (idemand, icall) on entry and
// the F the model would start from; scripted statuses answer without the
// model, in order, the rest reach kxblock_.
struct Trace {
    std::vector<std::pair<int, int>> calls;
    std::vector<double> f0;
    std::vector<int> script;
    // the model's relation changed at the event: a restart, status 0
    bool restart = false;
};
Trace trace;

void tracedEntry(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
                 double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                 double* DUSER, int* IUSER, char** CUSER, int* QiErr)
{
    trace.calls.emplace_back(*idemand, *icall);
    trace.f0.push_back(F[0]);
    if (!trace.script.empty()) {
        *QiErr = trace.script.front();
        trace.script.erase(trace.script.begin());
        return;
    }
    const int demand = *idemand;
    kxblock_(idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, QiErr);
    if (trace.restart && demand == 5 && (*QiErr == -995 || *QiErr == -994)) *QiErr = 0;
}

class StartAndEvent : public EvaluationBlock {
protected:
    void SetUp() override
    {
        EvaluationBlock::SetUp();
        trace = Trace{};
        kxSetBlockEntry(tracedEntry);
    }
    void TearDown() override
    {
        kxSetBlockEntry(nullptr);
        EvaluationBlock::TearDown();
    }
    int start()
    {
        int one = 1, status = -7, ignored = 0;
        double t = 0.0;
        aadcbs_(&one, &t, x(), xd(), u(), &next, signs, &ignored, &status);
        return status;
    }
    int event(double t = 0.5)
    {
        int one = 1, status = -7, ignored = 0;
        aadcbv_(&one, icall, nullptr, &t, x(), xd(), u(), nullptr, &ignored, &next, signs,
                nullptr, nullptr, &status);
        return status;
    }
    double next = 0;
    int signs[4] = {0, 0, 0, 0};
    int icall[3] = {3, 0, 0};
};

TEST_F(StartAndEvent, StartCallStatuses)
{
    struct Case {
        int model;
        int continueFlag;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {0, 0, 0, nullptr},
        {-998, 0, 0, nullptr},
        {-992, 0, 0, nullptr},
        {-999, 0, -999, "Error: Terminate command at starting point."},
        {-999, 1, 0, "Ignoring terminate at starting point and continuing simulating."},
        {1, 0, 1, "Error: Integrator failed to start model."},
    };
    for (const Case& c : cases) {
        printed().clear();
        trace = Trace{};
        trace.script = {c.model};
        iuser()[10] = c.continueFlag;
        xd()[0] = 0.25;
        EXPECT_EQ(start(), c.status) << c.model;
        ASSERT_EQ(trace.calls.size(), 1u);
        EXPECT_EQ(trace.calls[0], std::make_pair(0, -1));
        EXPECT_EQ(trace.f0[0], 0.25);
        if (c.message) {
            EXPECT_NE(allPrinted().find(c.message), std::string::npos) << allPrinted();
        }
        EXPECT_EQ(signs[0], 1);
        EXPECT_EQ(signs[1], -1);
        EXPECT_EQ(block->impulseActive, 0);
    }
}

TEST_F(StartAndEvent, StartCallHandsOnTheNextTimeEvent)
{
    start();
    // DUSER[2]: the model's next time event (none: 1e37)
    const double duser2 = rw()[2 + 2 + 1 + 2 + 2];
    EXPECT_EQ(next, duser2);
}

TEST_F(StartAndEvent, EventCallStatuses)
{
    struct Case {
        std::vector<int> script;
        int status;
        int noRestart;
    };
    const Case cases[] = {
        {{0}, 1, 0},          {{-995}, 0, 2},        {{-993}, 0, 1}, {{-992}, 1, 0},
        {{-990}, 1, 0},       {{-999}, 3, 0},        {{1}, 2, 0},    {{-1000}, 2, 0},
        {{-998, 0}, 1, 0},    {{-998, -998}, 1, 0},  {{-998, -999}, 3, 0},
    };
    for (const Case& c : cases) {
        trace = Trace{};
        trace.script = c.script;
        block->grid = 1;
        block->noRestartEvent = 0;
        iuser()[6] = 1;
        icall[0] = 3;
        EXPECT_EQ(event(), c.status) << c.script[0];
        ASSERT_EQ(trace.calls.size(), c.script.size()) << c.script[0];
        EXPECT_EQ(trace.calls[0], std::make_pair(5, 0));
        if (c.script.size() == 2) { EXPECT_EQ(trace.calls[1], std::make_pair(0, -1)); }
        EXPECT_EQ(block->noRestartEvent, c.noRestart) << c.script[0];
        EXPECT_EQ(iuser()[6], 0);
        EXPECT_EQ(block->impulseActive, 0);
    }
    // not on an equidistant grid: the no-restart mark stays
    trace = Trace{};
    trace.script = {-995};
    block->grid = 2;
    block->noRestartEvent = 0;
    EXPECT_EQ(event(), 0);
    EXPECT_EQ(block->noRestartEvent, 0);
}

int updates = 0;
int countUpdate(double*, double*, double*, double*, double* DP)
{
    ++updates;
    return DP[0] == 1.5;
}

TEST_F(StartAndEvent, ParameterUpdatesAtEvents)
{
    updates = 0;
    setUpdateParametersCB(countUpdate);
    iuser()[8] = 0;
    trace.script = {0, 0};
    EXPECT_EQ(event(), 1);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(iuser()[8], 1);
    setUpdateParametersCB(nullptr);
    EXPECT_EQ(event(), 1);
    EXPECT_EQ(updates, 1);
}

TEST_F(StartAndEvent, ABouncingBodyLeavesContactWithItsRestitution)
{
    trace.restart = true;
    model().impulse = 1;
    model().restitution = 0.8;
    model().velocityBefore = -2.0;
    x()[0] = 0.0;
    x()[1] = -2.0;
    EXPECT_EQ(event(), 1);
    EXPECT_NEAR(x()[1], 1.6, 1e-9);
    EXPECT_EQ(x()[0], 0.0);
    EXPECT_EQ(block->Corvane_totalImpulses, 1);
    EXPECT_EQ(block->impulseProbe, -1);
    EXPECT_EQ(block->impulseFrozen, 0);
    // out of contact nothing jumps
    x()[0] = 0.5;
    x()[1] = -2.0;
    EXPECT_EQ(event(), 1);
    EXPECT_EQ(x()[1], -2.0);
}

TEST_F(StartAndEvent, AnImpulseThatWouldSlowTheBodyIsClamped)
{
    trace.restart = true;
    model().impulse = 1;
    model().restitution = 0.8;
    model().velocityBefore = -2.0;
    x()[0] = 0.0;
    x()[1] = 3.0; // already faster than the target
    EXPECT_EQ(event(), 1);
    EXPECT_EQ(x()[1], 3.0);
}

TEST_F(StartAndEvent, AnIllegalImpulseNumberIsARuntimeError)
{
    model().impulse = 1;
    model().impulseNr = 1;
    x()[0] = 0.0;
    printed().clear();
    EXPECT_EQ(event(), 2);
    EXPECT_NE(allPrinted().find("Legal impulseNr"), std::string::npos) << allPrinted();
    // outside a start or event call nothing is recorded or checked
    int icall2[3] = {0, 0, 0};
    double t = 0.5, out[2];
    int one = 1, status = -1;
    aadcbf_(&one, icall2, &t, x(), xd(), u(), out, &status);
    EXPECT_EQ(status, 0);
}

TEST_F(StartAndEvent, TheStartCallHandlesImpulsesToo)
{
    model().impulse = 1;
    model().restitution = 0.5;
    model().velocityBefore = -2.0;
    x()[0] = 0.0;
    x()[1] = -2.0;
    EXPECT_EQ(start(), 0);
    EXPECT_NEAR(x()[1], 1.0, 1e-9);
}

// The values the block saw, each run of equal ones once.
std::vector<double> runs(const double* seen, int count)
{
    std::vector<double> out;
    for (int i = 0; i < count && i < 16; ++i)
        if (out.empty() || out.back() != seen[i]) out.push_back(seen[i]);
    return out;
}

// The block declares its Dirac impulse once, at the start call, and again
// at every evaluation after the edge: the edge moves x2 by the pulse size
// once, the step function blends during the pulse and holds the new value
// after it, and the integral is spent.
TEST_F(StartAndEvent, ADiracPulseMovesTheStateOnceAtItsEdge)
{
    trace.restart = true;
    model().dirac = 1;
    model().diracSize = 5.0;
    x()[0] = 1.0;
    x()[1] = 0.0;
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(x()[1], 0.0);  // the leaving edge has no size

    model().diracOn = 1;
    model().diracEvaluations = 0;
    EXPECT_EQ(event(), 1);
    EXPECT_NEAR(x()[1], 5.0, 1e-12);
    // before the pulse and at half of it (fraction 0.5)
    const int seen = model().diracEvaluations;
    EXPECT_EQ(runs(model().heaviSide, seen), (std::vector<double>{8.0, 6.0})) << seen;
    EXPECT_EQ(runs(model().diracIntegral, seen), (std::vector<double>{4.0, 2.0})) << seen;
    EXPECT_EQ(block->fraction, 0.0);

    model().diracDeclaredAlways = 1;
    model().diracEvaluations = 0;
    int icall2[3] = {0, 0, 0};
    double t = 0.5, out[2];
    int one = 1, status = -1;
    aadcbf_(&one, icall2, &t, x(), xd(), u(), out, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(model().diracEvaluations, 1);
    EXPECT_EQ(model().heaviSide[0], 4.0);
    EXPECT_EQ(model().diracIntegral[0], 0.0);
    EXPECT_EQ(out[1], 0.0);  // u: no pulse outside an event

    // a later event with the condition unchanged is no edge
    EXPECT_EQ(event(), 1);
    EXPECT_NEAR(x()[1], 5.0, 1e-12);
    // the leaving edge, of size 0, moves nothing and is handled
    model().diracOn = 0;
    EXPECT_EQ(event(), 1);
    EXPECT_NEAR(x()[1], 5.0, 1e-12);
    model().diracEvaluations = 0;
    icall2[0] = 0;
    aadcbf_(&one, icall2, &t, x(), xd(), u(), out, &status);
    ASSERT_EQ(model().diracEvaluations, 1);
    EXPECT_EQ(model().heaviSide[0], 8.0);
    EXPECT_EQ(model().diracIntegral[0], 0.0);
}

using ImpulseFunctions = EvaluationBlock;

// A Dirac impulse compares its edge with the kind it was last handled with,
// which outlives the declarations (they clear only the kinds).
TEST_F(ImpulseFunctions, DiracFunctionsCompareWithTheEdgeLastHandled)
{
    double reals[KX_IMPULSE_REALS(2, 2)] = {0};
    int ints[KX_IMPULSE_INTEGERS(2)] = {0};
    int* kind = ints;         // of the two impulses
    int* handled = ints + 2;  // the kinds they were last handled with
    block->impulseActive = 1;
    InitI2(2, 0, reals, ints);
    EXPECT_EQ(block->Corvane_totalImpulses, 2);
    EXPECT_EQ(block->impulseNx, KERNELBLOCK_NX);
    block->impulseActive = 0;

    // outside the window the jump impulses record nothing
    EXPECT_EQ(PositiveImpulse(1, 1.0, 2.0, 0), 0.0);
    EXPECT_EQ(SymmetricImpulse(1, 1.0, 0), 0.0);
    EXPECT_EQ(DiracImpulse(1, 1.0, 2.0, 0), 0.0);
    EXPECT_EQ(kind[0], 0);

    // an edge not handled yet blends old into new, whatever the kind says
    block->fraction = 0.25;
    for (int k : {0, 3, 4}) {
        kind[0] = k;
        EXPECT_DOUBLE_EQ(HeaviSide(1, 4.0, 8.0, 0), 0.25 * 4.0 + 0.75 * 8.0) << k;
        EXPECT_DOUBLE_EQ(HeaviSide(0, 4.0, 8.0, 0), 0.25 * 8.0 + 0.75 * 4.0) << k;
        EXPECT_DOUBLE_EQ(DiracIntegral(1, 4.0, 8.0, 0), 0.75 * 4.0) << k;
    }
    // once handled: the branch's own value and no integral, whatever the kind
    handled[0] = 4;
    for (int k : {0, 3, 4}) {
        kind[0] = k;
        EXPECT_EQ(HeaviSide(1, 4.0, 8.0, 0), 4.0) << k;
        EXPECT_EQ(DiracIntegral(1, 4.0, 8.0, 0), 0.0) << k;
    }
    // the other edge is still ahead
    EXPECT_DOUBLE_EQ(HeaviSide(0, 4.0, 8.0, 0), 0.25 * 8.0 + 0.75 * 4.0);
    EXPECT_DOUBLE_EQ(DiracIntegral(0, 4.0, 8.0, 0), 0.75 * 8.0);
    EXPECT_EQ(kind[0], 4);  // outside the window no kind is set

    block->impulseActive = 1;
    // the handled edge again: no pulse, the kind left as the declaration set it
    kind[0] = 0;
    EXPECT_EQ(DiracImpulse(1, 4.0, 8.0, 0), 0.0);
    EXPECT_EQ(kind[0], 0);
    EXPECT_EQ(HeaviSide(1, 4.0, 8.0, 0), 4.0);
    EXPECT_EQ(kind[0], 0);
    // the other edge is recorded with its size
    EXPECT_EQ(DiracImpulse(0, 4.0, 8.0, 0), 0.0);
    EXPECT_EQ(kind[0], 3);
    EXPECT_EQ(reals[2], 8.0);  // v2 of impulse 0
    // and the pulse probe answers it at every evaluation until it is handled
    block->diracProbe = 1;
    for (int evaluation = 0; evaluation < 2; ++evaluation) {
        block->impulseHit = 0;
        EXPECT_DOUBLE_EQ(DiracImpulse(0, 4.0, 8.0, 0), 0.008);
        EXPECT_EQ(block->impulseHit, 1);
    }
    block->impulseHit = 0;
    EXPECT_EQ(DiracImpulse(1, 4.0, 8.0, 0), 0.0);
    EXPECT_EQ(block->impulseHit, 0);
    EXPECT_EQ(DiracImpulse(0, 4.0, 8.0, 0), 0.008);
    block->diracProbe = 0;

    // the positive impulse: kind from the condition, the probe's answer
    block->impulseProbe = 1;
    EXPECT_DOUBLE_EQ(PositiveImpulse(1, -2.0, 1.0, 1), 0.001);
    EXPECT_EQ(kind[1], 1);
    EXPECT_EQ(PositiveImpulse(0, -2.0, 1.0, 1), 0.0);
    EXPECT_EQ(kind[1], 0);
    block->impulseFrozen = 1;
    kind[1] = 2;
    EXPECT_EQ(PositiveImpulse(0, -2.0, 1.0, 1), 0.001);
    EXPECT_EQ(kind[1], 2);
    block->impulseFrozen = 0;
    block->impulseActive = 0;

    DiracUpdateState();
    EXPECT_EQ(block->fraction, 0.0);
    EXPECT_EQ(handled[0], 3);
    // handled now: no integral, the new branch's value
    EXPECT_EQ(DiracIntegral(0, 4.0, 8.0, 0), 0.0);
    EXPECT_EQ(HeaviSide(0, 4.0, 8.0, 0), 8.0);
}

TEST_F(ImpulseFunctions, PositiveImpulseStrengthFromTheSensitivities)
{
    // v1 = -2, v2 = 1 and N1M = 1: Lambda 3 in the first sweep, none after
    model().impulse = 1;
    model().restitution = 0.5;
    model().velocityBefore = -2.0;
    x()[0] = 0.0;
    x()[1] = -2.0;
    block->impulseActive = 1;
    int icall[3] = {0, 0, 0};
    double t = 0.5, out[2];
    int one = 1, status = -1;
    aadcbf_(&one, icall, &t, x(), xd(), u(), out, &status);
    const BlockPartsView v{rw(), iw()};
    HandleImpulses(&t, x(), xd(), u(), dp(), nullptr, nullptr, v.F(), v.Y(), v.W(), v.QZ(),
                   v.DUSER(), iuser(), nullptr, &status, 0);
    block->impulseActive = 0;
    EXPECT_NEAR(x()[1], 1.0, 1e-9);
}

}  // namespace
}  // namespace kxtest

namespace kxtest {
namespace {

using MendedImpulses = EvaluationBlock;

TEST_F(MendedImpulses, MoreImpulsesThanTheFirstDeclarationLaidOutAreAnError)
{
    model().impulse = 1;
    x()[0] = 0.0;
    int icall[3] = {0, 0, 0};
    double t = 0.5, out[2];
    int one = 1, status = -1;
    aadcbf_(&one, icall, &t, x(), xd(), u(), out, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(block->impulseCapacity, 1);
    model().impulseCount = 2;
    icall[0] = 0;
    printed().clear();
    aadcbf_(&one, icall, &t, x(), xd(), u(), out, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(allPrinted().find("Memory for Impulses"), std::string::npos) << allPrinted();
    EXPECT_EQ(block->Corvane_totalImpulses, 1);
}

TEST_F(MendedImpulses, AnImpulseThatCannotMoveItsQuantityLeavesTheStates)
{
    // the impulse acts on x2 while its quantity is x1: N1M(1,1) = 0
    model().impulse = 1;
    model().impulseOnX1 = 1;
    model().restitution = 0.5;
    model().velocityBefore = -2.0;
    x()[0] = 0.0;
    x()[1] = -2.0;
    block->impulseActive = 1;
    int icall[3] = {0, 0, 0};
    double t = 0.5, out[2];
    int one = 1, status = -1;
    aadcbf_(&one, icall, &t, x(), xd(), u(), out, &status);
    const BlockPartsView v{rw(), iw()};
    printed().clear();
    HandleImpulses(&t, x(), xd(), u(), dp(), nullptr, nullptr, v.F(), v.Y(), v.W(), v.QZ(),
                   v.DUSER(), iuser(), nullptr, &status, 0);
    block->impulseActive = 0;
    EXPECT_EQ(x()[0], 0.0);
    EXPECT_EQ(x()[1], -2.0);
}

}  // namespace
}  // namespace kxtest
