// The component families evaluated on their own: members and derivatives
// against the families' formulas computed here (properties from the
// Quorlen functions), the relation pattern's branches, and the frames a
// family leaves installed.
#include <cmath>
#include <limits>

#include "families_test_support.h"
#include "kxruntime_glue.h"

using namespace brisa;

namespace {

// Accumulates from index 0 upwards. Floating-point addition is not associative and many results
// are compared with EXPECT_EQ, so another order could differ in the last bit. A NaN element makes
// the sum NaN.
double sumOf(const double* v, int n)
{
    double s = 0;
    for (int i = 0; i < n; ++i) s = v[i] + s;
    return s;
}

// Reads the name on top of this thread's function stack. A missing thread record and an empty
// stack both give null, so a test for "frame cleared" compares with nullptr and a test for "frame
// left" compares the text.
const char* currentFrame()
{
    const VrxThreadData* record = VRX_GetThreadData();
    return record && record->functionStack ? record->functionStack->name : nullptr;
}

// The empty subclass gives these tests their suite name. GoogleTest builds a new fixture for each
// test, so what one test writes into X, DP or W does not reach the next.
class Families : public brisatest::Family {};

}  // namespace

// Runs the node twice over: first with a NaN among the flows, where the mix must stay finite, then
// with finite flows, where the pressure's second derivative can be checked too. The lags at the
// end use the mix left by the last pass.
TEST_F(Families, NodeMixesWhatEntersAndAnswersTheNetFlow)
{
    const NodeRecord& n = node("ECS.splitPackIn.nodeTempPressSens");
    const Eval c = call();
    X[n.h] = 30000, X[n.xs] = 0.006, X[n.xw] = 0.0001, X[n.vp] = 3;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double mx[4] = {0.05, -0.02, nan, 0.03};
    const NodeStream in[4] = {{20000, 0.004, 0}, {25000, 0.005, 0.001}, {30000, 0.01, 0},
                              {40000, 0.002, 0.0005}};
    const double mmin = DP[CD_MMIN];
    // The mix must come out the same for both values of mnodex; the choice between mnodex and
    // cd.mnode shows only in the second derivative further down.
    for (double mnodex : {0.01, 0.0}) {
        DP[n.mnodex] = mnodex;
        // The flows go to nodeFlows and the streams to nodeMix, so the products of flow and stream
        // value need both calls, in this order.
        ASSERT_EQ(run([&] {
                      nodeFlows(n, c, mx);
                      nodeMix(n, c, in);
                  }),
                  0);
        // The outflow -0.02 is floored to cd.mmin just like the NaN. Every port therefore keeps a
        // small positive weight and the division by the throughput cannot be by zero.
        const double mxin[4] = {0.05, mmin, mmin, 0.03}; // a NaN flow feeds cd.mmin
        double qin[4], xsin[4], xwin[4];
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(W[nodePortVector(n, 1) + i], mxin[i]);
            qin[i] = mxin[i] * in[i].h, xsin[i] = mxin[i] * in[i].xs, xwin[i] = mxin[i] * in[i].xw;
            EXPECT_EQ(W[nodePortVector(n, 2) + i], qin[i]);
            EXPECT_EQ(W[nodePortVector(n, 3) + i], xsin[i]);
            EXPECT_EQ(W[nodePortVector(n, 4) + i], xwin[i]);
        }
        // The net flow sums the raw port flows, so the NaN survives here although the throughput
        // below, built from the floored flows, is finite.
        EXPECT_TRUE(std::isnan(W[n.mnet]));
        const double mthrgh = sumOf(mxin, 4);
        EXPECT_EQ(W[nodeMthrgh(n)], mthrgh);
        EXPECT_EQ(W[nodeHmix(n)], sumOf(qin, 4) / mthrgh);
        EXPECT_EQ(W[nodeXsmix(n)], sumOf(xsin, 4) / mthrgh);
        EXPECT_EQ(W[nodeXwmix(n)], sumOf(xwin, 4) / mthrgh);
        // The temperature belongs to the node's states in X, not to the mixed values checked just
        // above.
        EXPECT_EQ(W[nodeT(n)], Quorlen_Med_Tx_0hx(30, 30000, 0.006, 0.0001));
        EXPECT_STREQ(currentFrame(), n.TText) << "the temperature call's frame stays installed";
    }
    // a finite net flow: the pressure's second derivative, cd.mnode for mnodex 0
    const double flows[4] = {0.05, -0.02, 0.0, 0.03};
    for (double mnodex : {0.01, 0.0}) {
        DP[n.mnodex] = mnodex;
        // With nodeEnd added, the frame that nodeMix leaves behind is gone at the end of the
        // sequence.
        ASSERT_EQ(run([&] {
                      nodeFlows(n, c, flows);
                      nodeMix(n, c, in);
                      nodeEnd(n, c);
                  }),
                  0);
        // 0.05 - 0.02 + 0 + 0.03 gives 0.06: outflows count with their sign here, unlike in the
        // throughput.
        const double mnet = sumOf(flows, 4);
        EXPECT_EQ(W[n.mnet], mnet);
        // An mnodex of 0 means "not set" and selects the common cd.mnode; 0.01 is used as it
        // stands.
        const double M = mnodex != 0 ? mnodex : DP[CD_MNODE];
        const double dvp = (mnet * DP[CD_P0] / M - DP[CD_DAMP] * 3) / DP[CD_TIMP];
        EXPECT_EQ(W[nodeDvp(n)], dvp);
        EXPECT_EQ(F[n.vp], dvp);
        EXPECT_EQ(currentFrame(), nullptr);
    }
    // The pressure's derivative is the state X[n.vp], which was set to 3.
    nodePressure(n, c);
    // Each lag pulls its state towards the mixed value with ten times cd.Timp. They read the mix
    // from W, so nodeMix has to run before them.
    nodeLagH(n, c), nodeLagXs(n, c), nodeLagXw(n, c);
    EXPECT_EQ(F[n.p], 3);
    EXPECT_EQ(F[n.h], (W[nodeHmix(n)] - 30000) / (DP[CD_TIMP] * 10));
    EXPECT_EQ(F[n.xs], (W[nodeXsmix(n)] - 0.006) / (DP[CD_TIMP] * 10));
    EXPECT_EQ(F[n.xw], (W[nodeXwmix(n)] - 0.0001) / (DP[CD_TIMP] * 10));
}

// Neither port feeds the node: 0 and -0.4 are both floored to cd.mmin. Equal weights turn the
// weighted mix into a plain mean, (20000 + 30000) / 2 = 25000 and (0.01 + 0.02) / 2 = 0.015.
TEST_F(Families, NodeWithoutFlowMixesTheMeanOfItsStreams)
{
    const NodeRecord& n = node("nodeBleed");
    const Eval c = call();
    const double mx[2] = {0, -0.4};
    const NodeStream in[2] = {{20000, 0.01, 0}, {30000, 0.02, 0}};
    DP[n.mediumIndex] = 2.5; // not 1, 2 or 3: the fourth medium
    ASSERT_EQ(run([&] {
                  nodeFlows(n, c, mx);
                  nodeMix(n, c, in);
              }),
              0);
    EXPECT_EQ(W[nodeMthrgh(n)], 2 * DP[CD_MMIN]);
    EXPECT_DOUBLE_EQ(W[nodeHmix(n)], 25000);
    EXPECT_DOUBLE_EQ(W[nodeXsmix(n)], 0.015);
    EXPECT_EQ(W[nodeMedium(n)], DP[4]);
    EXPECT_EQ(W[nodeT(n)], Quorlen_Med_Tx_0hx(static_cast<int>(DP[4]), X[n.h], X[n.xs], X[n.xw]));
    // the start enthalpy is dry air's whatever the node's medium
    DP[n.Tbeg] = 300;
    // With Tbeg 300 the result is 1010 * 27 = 27270. The offset is 273 and not 273.15, so the
    // expected value must use the same one.
    nodeStartEnthalpy(n, c);
    EXPECT_DOUBLE_EQ(W[nodeHbeg(n)], 1010 * (300 - 273.0));
}

namespace {

// One Reynolds number with the turbulence correction switch. The range label is compared as a
// string in the test and selects the formula for the expected value.
struct FrictionCase {
    double Re;
    double turbCorr;
    const char* range;
};

}  // namespace

// Recomputes the friction coefficient for three ranges: laminar up to and including 2000, a power
// law up to and including 8000, turbulent above. The cases sit on and next to the borders.
TEST_F(Families, PipeFrictionFollowsTheReynoldsRange)
{
    const PipeRecord& p = pipe("ECS.bleed.pipe");
    const Eval c = call();
    // The test's formulas show the use of three of these: offset 1 is the diameter Dh, offset 2
    // the length L, offset 3 the roughness inside rrel. Offset 0 selects the medium, here DP[1].
    DP[p.dp] = 1, DP[p.dp + 1] = 0.05, DP[p.dp + 2] = 1, DP[p.dp + 3] = 2e-5, DP[p.dp + 4] = 1;
    const double Dh = 0.05, L = 1, rrel = 2e-5 / (3.7 * Dh);
    const double r = std::pow(Dh / L, 0.6);
    // The turbulent formula at the upper border: 5.74 / 8000^0.9 is the constant 0.0017625 added
    // to rrel. The power law therefore ends where the uncorrected turbulent law begins.
    const double c8 = 0.25 / std::pow(std::log10(rrel + 0.001762507217476159), 2);
    // The negative Re takes the laminar formula unchanged: with r about 0.1657, (64 + 21.2) / -5
    // is about -17. The correction has no effect at 8000, but at 9000 it multiplies the
    // coefficient by 1 + 2.5 * r, about 1.41.
    for (const FrictionCase& k :
         {FrictionCase{100, 0, "laminar"}, FrictionCase{2000, 0, "laminar"},
          FrictionCase{-5, 0, "laminar"}, FrictionCase{2000.5, 0, "transition"},
          FrictionCase{5000, 0, "transition"}, FrictionCase{8000, 1, "transition"},
          FrictionCase{9000, 0, "turbulent"}, FrictionCase{9000, 1, "turbulent"}}) {
        SCOPED_TRACE(std::to_string(k.Re) + " " + k.range);
        X[p.x + PIPE_Re] = k.Re;
        DP[p.dp + 5] = k.turbCorr;
        ASSERT_EQ(run([&] { pipeFriction(p, c, 1.2e5, 1.1e5, false); }), 0);
        const double got = W[pipeW(p, PIPE_c)];
        // Outside the transition range these three stay 0, and the function has to write those
        // zeros: the turbulent cases follow transition cases that left other values in W.
        double c2 = 0, c8got = 0, nexp = 0, expected;
        if (std::string(k.range) == "laminar") {
            expected = (64 + 128 * r) / k.Re;
        } else if (std::string(k.range) == "turbulent") {
            expected = 0.25 / std::pow(std::log10(rrel + 5.74 / std::pow(k.Re, 0.9)), 2);
            if (k.turbCorr == 1) expected *= 1 + 2.5 * r;
        } else {
            c2 = 0.032 + 0.064 * r, c8got = c8;
            // The exponent makes the curve pass through both ends: at Re 2000 the power is 1 and
            // gives c2, at 8000 it is 4^nexp = c8 / c2 and gives c8. c2 equals the laminar value
            // at 2000, so there is no jump there.
            nexp = std::log(c8 / c2) / std::log(4.0);
            expected = c2 * std::pow(k.Re / 2000, nexp);
        }
        EXPECT_NEAR(got, expected, 1e-12);
        EXPECT_NEAR(W[pipeW(p, PIPE_c2)], c2, 1e-15);
        EXPECT_NEAR(W[pipeW(p, PIPE_c8)], c8got, 1e-15);
        EXPECT_NEAR(W[pipeW(p, PIPE_nexp)], nexp, 1e-12);
        EXPECT_DOUBLE_EQ(W[pipeW(p, PIPE_ztot)], 1 + got * L / Dh);
        EXPECT_EQ(W[pipeW(p, PIPE_pmean)], 1.15e5);
        EXPECT_EQ(W[pipeW(p, PIPE_rrel)], 2e-5 / (3.7 * Dh));
        EXPECT_EQ(W[pipeW(p, PIPE_medium)], DP[1]);
    }
    // the published anchors of the two ends of the transition range
    X[p.x + PIPE_Re] = 2000;
    pipeFriction(p, c, 1, 1, false);
    EXPECT_NEAR(W[pipeW(p, PIPE_c)], 0.0426063, 1e-7);
    // The correction switch is still 1 from the last case of the loop; the coefficient at this
    // border does not depend on it.
    X[p.x + PIPE_Re] = 8000;
    pipeFriction(p, c, 1, 1, false);
    EXPECT_NEAR(W[pipeW(p, PIPE_c8)], 0.0335928, 1e-7);
    EXPECT_NEAR(W[pipeW(p, PIPE_c)], W[pipeW(p, PIPE_c8)], 1e-15);
    // a medium index outside 1..3 takes the fourth medium
    DP[p.dp] = 0;
    pipeFriction(p, c, 1, 1, false);
    EXPECT_EQ(W[pipeW(p, PIPE_medium)], DP[4]);
}

// Walks one pipe through forward, reversed and zero pressure difference at events, then through a
// small reversal between events, where the stored relation and not the sign of the difference
// decides the direction.
TEST_F(Families, PipeFlowSwitchesOnlyAtItsEvents)
{
    const PipeRecord& p = pipe("ECS.bleed.pipe");
    const Eval c = call();
    // The area has to be in W before the flow steps below, which divide and multiply by it. The
    // factor in the check is pi / 4.
    pipeArea(p, c);
    EXPECT_EQ(W[pipeW(p, PIPE_A)], DP[p.areaD] * DP[p.areaD] * 0.7853981633974483);
    X[p.x + PIPE_m] = -0.1, X[p.x + PIPE_Re] = 3000, X[p.x + PIPE_h] = 20200;
    X[p.x + PIPE_xs] = 0.005, X[p.x + PIPE_xw] = 0;
    // Only pipeFriction is given the port pressures. The later steps work from what it leaves in
    // W, such as the mean pressure, the medium and ztot, so the order is fixed.
    auto evaluate = [&](double pa, double pb) {
        return run([&] {
            pipeFriction(p, c, pa, pb, false);
            pipeProperties(p, c);
            pipeFlow(p, c, false);
            pipeReLag(p, c);
        });
    };
    eventPass(true);
    ASSERT_EQ(evaluate(1.2e5, 1.1e5), 0);
    const int medium = static_cast<int>(W[pipeW(p, PIPE_medium)]);
    const double rho = Quorlen_Med_rhox_0hpx(medium, 20200, 1.15e5, 0.005, 0);
    EXPECT_EQ(W[pipeW(p, PIPE_rho)], rho);
    const double my = Quorlen_Med_myx_0h(medium, 20200);
    EXPECT_EQ(W[pipeW(p, PIPE_my)], my);
    const double A = W[pipeW(p, PIPE_A)], Dh = DP[p.dp + 1];
    // The mass flow state is -0.1, so the Reynolds number is built from its magnitude and stays
    // positive for reverse flow.
    EXPECT_EQ(W[pipeW(p, PIPE_ReClc)], 0.1 * Dh / A / my);
    const double ztot = W[pipeW(p, PIPE_ztot)];
    EXPECT_EQ(W[pipeW(p, PIPE_q)], 1e4 / ztot);
    EXPECT_EQ(W[pipeW(p, PIPE_dir)], 1);
    // With this large difference the square-root law applies; the linear law used further down
    // takes over near zero.
    EXPECT_EQ(W[pipeW(p, PIPE_mClc)], A * std::sqrt(2.0 * (rho * (1e4 / ztot))));
    EXPECT_EQ(F[p.x + PIPE_m], (W[pipeW(p, PIPE_mClc)] + 0.1) / DP[CD_TIMP]);
    EXPECT_EQ(F[p.x + PIPE_Re], (W[pipeW(p, PIPE_ReClc)] - 3000) / DP[CD_TIMP]);
    EXPECT_EQ(currentFrame(), nullptr) << "cleared right after q";
    // relDp counts from 1 and owns two neighbouring QZ entries: relation 7 would use 12 and 13,
    // with its hysteresis at index 6. The second entry is checked further down.
    EXPECT_EQ(QZ[2 * (p.relDp - 1)], 1e4 - VRX_relationHysteresis(did)[p.relDp - 1]);

    // reversed at an event: q stays positive, the direction turns
    ASSERT_EQ(evaluate(1.1e5, 1.2e5), 0);
    EXPECT_EQ(W[pipeW(p, PIPE_q)], 1e4 / ztot);
    EXPECT_EQ(W[pipeW(p, PIPE_dir)], -1);
    EXPECT_LT(W[pipeW(p, PIPE_mClc)], 0);

    // no difference: the linear law gives no flow
    ASSERT_EQ(evaluate(1.1e5, 1.1e5), 0);
    EXPECT_EQ(W[pipeW(p, PIPE_q)], 0);
    EXPECT_EQ(W[pipeW(p, PIPE_dir)], 1);
    EXPECT_EQ(W[pipeW(p, PIPE_mClc)], 0);
    EXPECT_EQ(relationValue(p.relQ), 1);

    // between events the relation keeps its value, so q may turn negative
    eventPass(false);
    // The relation was last decided at equal pressures and still holds, so the direction stays 1
    // and the difference of -50 goes straight into q.
    ASSERT_EQ(evaluate(1.1e5, 1.1e5 + 50), 0);
    EXPECT_EQ(W[pipeW(p, PIPE_q)], -50 / ztot);
    EXPECT_EQ(W[pipeW(p, PIPE_dir)], 1);
    const double q = -50 / ztot;
    // The linear law keeps the sign of q, so the flow is negative although the direction is 1. The
    // density is read back from W because the mean pressure is now 110025 and the earlier rho no
    // longer applies.
    EXPECT_EQ(W[pipeW(p, PIPE_mClc)], A * std::sqrt(2 * W[pipeW(p, PIPE_rho)] / DP[CD_DPLIN]) * q);
    EXPECT_EQ(QZ[2 * (p.relDp - 1) + 1], -50 - VRX_relationHysteresis(did)[p.relDp - 1]);

    // upwind lags: port a while the relation holds
    pipeUpwind(p, c, PIPE_xs, 0.009, {"A", "xs"}, 0.001, {"B", "xs"});
    // The difference is -50 here, so a choice by sign would have taken port b's 0.001. The held
    // relation still selects port a's 0.009.
    EXPECT_EQ(F[p.x + PIPE_xs], (0.009 - 0.005) / DP[CD_TIMP]);
    eventPass(true);
    // Writing the difference straight into W replaces a full pass. With the event pass on, the
    // relation is decided anew and the lag turns to port b.
    W[pipeW(p, PIPE_Dp)] = -1;
    pipeUpwind(p, c, PIPE_h, 30000, {"A", "h"}, 10000, {"B", "h"});
    EXPECT_EQ(F[p.x + PIPE_h], (10000 - 20200) / DP[CD_TIMP]);
}

// Checks that the command is limited on its way to the target opening, while the flow uses the
// actual opening, a state that follows the target through a damped second-order motion.
TEST_F(Families, ValveClampsItsTargetOpeningOnly)
{
    const ValveRecord& v = valve("ECS.bleed.valve");
    const Eval c = call();
    W[valveW(v, VALVE_pa)] = 2e5, W[valveW(v, VALVE_pb)] = 1.9e5;
    X[v.x + VALVE_AR] = 0.5, X[v.x + VALVE_vAR] = 0.1, X[v.x + VALVE_h] = 20200;
    X[v.x + VALVE_xs] = 0.004, X[v.x + VALVE_xw] = 0;
    const double ARmin = DP[v.dp + 3];
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The target is kept between ARmin and 1, and a NaN command falls to ARmin. The 0.3 must stay
    // last, because the derivative checks after the loop rely on it as the current target.
    const double commands[][2] = {{1.5, 1}, {-0.2, ARmin}, {nan, ARmin}, {0.3, 0.3}};
    for (const auto& k : commands) {
        W[valveW(v, VALVE_u)] = k[0];
        ASSERT_EQ(run([&] { valveOpening(v, c); }), 0);
        EXPECT_EQ(W[valveW(v, VALVE_ARClc)], k[1]) << k[0];
    }
    const double rho = Quorlen_Med_rhox_0hpx(static_cast<int>(W[valveW(v, VALVE_medium)]), 20200,
                                             1.95e5, 0.004, 0);
    EXPECT_EQ(W[valveW(v, VALVE_rho)], rho);
    const double q = 1e4 / DP[v.dp + 2];
    EXPECT_EQ(W[valveW(v, VALVE_q)], q);
    const double DPlin = DP[CD_DPLIN];
    // The factor 0.5 is the opening state, not the target 0.3. For q far above DPlin the quotient
    // approaches sqrt(q); near zero it is proportional to q, which keeps the slope finite and
    // gives 0 at q = 0.
    const double m =
        0.5 * DP[v.dp + 1] * std::sqrt(2 * rho) * q / std::pow(q * q + DPlin * DPlin, 0.25);
    EXPECT_EQ(W[valveW(v, VALVE_mClc)], m);
    // Target minus opening minus damping, over cd.Timp. This valve's damping factor is cd.damp *
    // 0.02; the 0.1 is the opening speed state.
    EXPECT_EQ(F[v.x + VALVE_vAR], (0.3 - 0.5 - DP[CD_DAMP] * 0.02 * 0.1) / DP[CD_TIMP]);
    EXPECT_EQ(F[v.x + VALVE_AR], 0.1);
    EXPECT_EQ(currentFrame(), nullptr);
    valveFlowLag(v, c);
    EXPECT_EQ(F[v.x + VALVE_m], (m - X[v.x + VALVE_m]) / DP[CD_TIMP]);
    // reversed: the same magnitude
    W[valveW(v, VALVE_pa)] = 1.9e5, W[valveW(v, VALVE_pb)] = 2e5;
    valveOpening(v, c);
    EXPECT_DOUBLE_EQ(W[valveW(v, VALVE_mClc)], -m);
    // no difference, no flow
    W[valveW(v, VALVE_pa)] = 2e5, W[valveW(v, VALVE_pb)] = 2e5;
    valveOpening(v, c);
    EXPECT_EQ(W[valveW(v, VALVE_mClc)], 0);
    // the upwind lag at an event: no difference counts as port a
    eventPass(true);
    // Both pressures are 2e5 at this point, so the relation is decided at a difference of exactly
    // 0.
    valveUpwind(v, c, VALVE_xw, 0.002, {"A", "xw"}, 0.003, {"B", "xw"});
    EXPECT_EQ(F[v.x + VALVE_xw], 0.002 / DP[CD_TIMP]);
}

// No command is written in this test: the target follows from the pressure difference alone, fully
// open above cd.DPlin and the valve's lower bound otherwise.
TEST_F(Families, CheckValveOpensAboveTheLinearPressure)
{
    const ValveRecord& v = valve("ECS.bleed.chkValve");
    const Eval c = call();
    X[v.x + VALVE_AR] = 0.2, X[v.x + VALVE_vAR] = 0.05, X[v.x + VALVE_h] = 20200;
    eventPass(true);
    const double DPlin = DP[CD_DPLIN];
    // The first value sits exactly on the threshold and must still close, since the comparison is
    // strict.
    for (double Dp : {DPlin, 2 * DPlin, -DPlin}) {
        W[valveW(v, VALVE_pa)] = 1e5 + Dp, W[valveW(v, VALVE_pb)] = 1e5;
        ASSERT_EQ(run([&] { valveOpening(v, c); }), 0);
        const double target = Dp > DPlin ? 1 : DP[v.dp + 3];
        EXPECT_EQ(W[valveW(v, VALVE_ARClc)], target) << Dp;
        // Here the damping factor is the valve's own parameter at offset 4, where the commanded
        // valve used cd.damp * 0.02.
        EXPECT_EQ(F[v.x + VALVE_vAR], (target - 0.2 - DP[v.dp + 4] * 0.05) / DP[CD_TIMP]);
        EXPECT_EQ(F[v.x + VALVE_AR], 0.05);
    }
}

TEST_F(Families, ActuatorBindsItsConstantsAndDrivesBetweenItsLimits)
{
    const ActuatorRecord& a = actuator("ECS.vCabFlow.actuator");
    const Eval c = call();
    actuatorConstants(a, c);
    actuatorBind(a, c);
    const double k = DP[a.dp + 4];
    const double block[18] = {0, 85, 2.5, k, 2.5, 85, 4, 1, 11, 0, 0, 84, 3.5, 0, 2.5, 85, 85, 85};
    // Entry 0 is left out by the loop's start. The open, closed and measured entries are skipped
    // because the switch and potentiometer functions write them.
    for (int i = 1; i < 18; ++i)
        if (i != ACT_open && i != ACT_closed && i != ACT_measured) {
            EXPECT_EQ(W[a.w + i], block[i]) << i;
        }
    eventPass(true);
    struct Case {
        double y, request;
        double dy;
        int used[4];
    };
    // At a limit, motion further outwards is stopped and motion back is allowed: at 1 a request of
    // -0.3 gives 0 but 0.3 gives k * 0.3. The flags pin the short circuit: the request's sign is
    // tested only once the matching limit is passed, and a stop at the lower limit skips the upper
    // pair.
    for (const Case& k2 : {Case{40, 0.5, k * 0.5, {1, 0, 1, 0}},
                           Case{1, -0.3, 0, {1, 1, 0, 0}},
                           Case{1, 0.3, k * 0.3, {1, 1, 1, 0}},
                           Case{90, 0.3, 0, {1, 0, 1, 1}},
                           Case{90, -0.3, k * -0.3, {1, 0, 1, 1}}}) {
        // Cleared before the call so that the flags checked below can come only from this case.
        for (int r = 0; r < 4; ++r) VRX_relationEvaluated(did)[a.rel + r] = 0;
        X[a.y] = k2.y;
        ASSERT_EQ(run([&] { actuatorDrive(a, c, k2.request); }), 0);
        EXPECT_EQ(W[a.w + ACT_request], k2.request);
        EXPECT_EQ(F[a.y], k2.dy) << k2.y << " " << k2.request;
        for (int r = 0; r < 4; ++r) EXPECT_EQ(relationUsed(a.rel + r), k2.used[r]) << r;
    }
    // fault mode 1: towards the clamped override angle, at most at full speed
    W[a.faultMode] = 1;
    // Columns are override angle, present angle and expected request. A distance of 50 - 49.95 =
    // 0.05 asks for 0.5, while 40 is cut to full speed 1. The 0.7 passed in below has no influence
    // in this mode.
    const double overrides[][3] = {{50, 49.95, 0.5}, {50, 10, 1}, {200, 84, 1}, {-20, 3, -1}};
    for (const auto& f : overrides) {
        DP[a.override_] = f[0];
        X[a.y] = f[1];
        actuatorDrive(a, c, 0.7);
        EXPECT_NEAR(W[a.w + ACT_request], f[2], 1e-12) << f[0] << " " << f[1];
    }
    // the opening command
    X[a.y] = 42.5;
    EXPECT_EQ(actuatorOpening(a, c), 42.5 / 85);
}

TEST_F(Families, PotentiometerAndEndSwitches)
{
    const ActuatorRecord& a = actuator("ECS.vByPass.actuator");
    const Eval c = call();
    actuatorConstants(a, c);
    actuatorBind(a, c);
    X[a.y] = W[a.w + ACT_start];
    actuatorPotentiometer(a, c);
    const double* P = &DP[a.dp];
    // A straight line through two points: the angle P[0] maps to the voltage P[2] and P[1] to
    // P[3]. The start angle is 8.5.
    EXPECT_EQ(Y[a.voltage], P[2] + (P[3] - P[2]) * (8.5 - P[0]) / (P[1] - P[0]));
    EXPECT_NEAR(Y[a.voltage], -2.8618722, 1e-7);
    // In fault mode 2 the override replaces the measured angle only; the true angle in X stays at
    // 8.5.
    W[a.faultMode] = 2;
    DP[a.override_] = 45;
    actuatorPotentiometer(a, c);
    EXPECT_EQ(W[a.w + ACT_measured], 45);
    EXPECT_EQ(X[a.y], 8.5);
    // vDistrB's voltage stays in W
    const ActuatorRecord& b = actuator("ECS.distribution.vDistrB.actuator");
    X[b.y] = 30;
    actuatorPotentiometer(b, c);
    const double* Q = &DP[b.dp];
    EXPECT_EQ(W[2400], Q[2] + (Q[3] - Q[2]) * (30 - Q[0]) / (Q[1] - Q[0]));

    const ActuatorRecord& f = actuator("ECS.vCabFlow.actuator");
    eventPass(true);
    struct Case {
        double y, mode;
        double open, closed, openOut, closedOut;
        int lowerUsed;
    };
    DP[f.override_] = 7;
    // W keeps the true switch state, and the fault modes change only the outputs: mode 3 puts the
    // override 7 on the open output, mode 4 on the closed one. The last column shows that the
    // closed relation is not evaluated while the open switch is on.
    for (const Case& k : {Case{84.5, 0, 1, 0, 1, 0, 0}, Case{3, 0, 0, 1, 0, 1, 1},
                          Case{40, 0, 0, 0, 0, 0, 1}, Case{84.5, 3, 1, 0, 7, 0, 0},
                          Case{3, 4, 0, 1, 0, 7, 1}}) {
        VRX_relationEvaluated(did)[f.relClosed] = 0;
        X[f.y] = k.y;
        W[f.faultMode] = k.mode;
        actuatorOpenSwitch(f, c);
        actuatorClosedSwitch(f, c);
        EXPECT_EQ(W[f.w + ACT_open], k.open) << k.y;
        EXPECT_EQ(W[f.w + ACT_closed], k.closed) << k.y;
        EXPECT_EQ(Y[f.openOut], k.openOut) << k.y;
        EXPECT_EQ(Y[f.closedOut], k.closedOut) << k.y;
        EXPECT_EQ(relationUsed(f.relClosed), k.lowerUsed) << k.y;
    }
}

TEST_F(Families, PwmControllerMapsTheAmplifiedErrorThroughItsTable)
{
    const PwmRecord& p = pwm("ECU_HW.pWMController2");
    const Eval c = call();
    W[p.w + PWM_columns] = 2;
    VRXPropagateDidToThread(did);
    // Builds the lookup table from 8 rows of 2 columns starting at DP[p.dp + 3], with column 2 as
    // the result. This happens outside run, hence the thread propagation just before it.
    W[p.w + PWM_tableID] = Modelica_Blocks_Types_ExternalCombiTable1D_M(
        "NoName", "NoName", RealTemporaryDense(&DP[p.dp + 3], 2, 8, 2),
        IntegerTemporaryDense(&W[p.w + PWM_columns], 1, 1), 1, p.slot, 1);
    // Releases the array temporaries made for the constructor call.
    PopAllMarks();
    // An ID of 0 is a working handle: the cases below get their values through it.
    EXPECT_EQ(W[p.w + PWM_tableID], 0);
    U[p.command] = 5, U[p.factor] = 2;
    // The command is 5. A measured 5 gives 0, and so does 5.1; 5.2 falls between two table points
    // and gives -0.2 + 0.1467 = -0.0533; the far-off -100 ends at 1.
    const double cases[][2] = {
        {4.5, 0.264}, {5, 0}, {5.1, 0}, {5.2, -0.2 + 2.2 / 3 * 0.2}, {-100, 1}};
    for (const auto& k : cases) {
        ASSERT_EQ(run([&] { pwmController(p, c, k[0]); }), 0);
        EXPECT_EQ(W[p.w + PWM_sum], DP[p.dp + 1] * 5 + DP[p.dp + 2] * k[0]);
        EXPECT_EQ(W[p.w + PWM_gain], DP[p.dp] * W[p.w + PWM_sum]);
        EXPECT_NEAR(W[p.w + PWM_value], k[1], 1e-12) << k[0];
        // The factor input scales the table value last, so 0.264 becomes 0.528.
        EXPECT_EQ(W[p.w + PWM_product], W[p.w + PWM_value] * 2);
        EXPECT_EQ(currentFrame(), nullptr);
    }
}

// The steps build on each other: the ambient record leaves its results in W, the ram inlet reads
// them, and the outlet and the APU source then use states set further down.
TEST_F(Families, AmbientRecordAndBoundaries)
{
    const Eval c = call();
    X[0] = 280, X[1] = 290, X[2] = 90000, X[3] = 800;
    U[21] = 288, U[22] = 101325, U[23] = 293, U[24] = 1712, U[17] = 0;
    W[1] = 0;
    ambientFilters(c);
    EXPECT_EQ(F[0], (288 - 280) * 100.0);
    EXPECT_EQ(F[2], (101325 - 90000) * 100.0);
    // This filter has gain 1, where the other three multiply the difference by 100.
    EXPECT_EQ(F[3], 1712 - 800.0);
    EXPECT_EQ(F[1], (293 - 290) * 100.0);
    ambientRecord(c);
    // The factor is 1 + 0.2 * U[17]^2, so an input of 0 gives 1 and leaves temperature and
    // pressure equal to their states.
    EXPECT_EQ(W[10], 1);
    EXPECT_EQ(W[3], 280);
    EXPECT_EQ(W[4], 90000);
    EXPECT_EQ(W[6], 90000 * std::sqrt(1.4 / (287.0 * 280)));
    EXPECT_EQ(W[11], 288.15);
    EXPECT_EQ(W[5], 101325);
    // 0.622 * 800 / 89200 is about 0.00558, which is below the bound DP[0], so W[7] takes it
    // unchanged.
    EXPECT_EQ(W[8], 0.622 * 800 / (90000 - 800));
    EXPECT_EQ(W[7], W[8]);
    EXPECT_EQ(W[9], 0);
    X[3] = 5000; // saturation content above the bound
    ambientRecord(c);
    EXPECT_EQ(W[7], DP[0]);
    U[17] = 0.8;
    ambientRecord(c);
    // 1 + 0.2 * 0.8 * 0.8 = 1.128; the pressure rises with its power 3.5.
    EXPECT_DOUBLE_EQ(W[10], 1.128);
    EXPECT_DOUBLE_EQ(W[4], 90000 * std::pow(1.128, 3.5));

    // ram inlet: ambient air at the total temperature
    const RamInletRecord& in = kRamInlets[0];
    W[in.medium] = 30;
    X[in.h] = 1000;
    ramInlet(in, c);
    // W[3], W[7] and W[9] are those of the last ambientRecord call, with U[17] at 0.8 and the
    // content held at DP[0].
    const double h0 = Quorlen_Med_hx_0Tx(30, W[3], W[7], W[9]);
    EXPECT_EQ(W[in.medium + 1], h0);
    EXPECT_EQ(F[in.h], (h0 - 1000) / DP[CD_TIMP]);
    // ram outlet pressure
    const RamOutletRecord& out = kRamOutlets[0];
    X[out.x + 2] = 95000;
    ramOutletPressure(out, c);
    // The outlet relaxes towards the ambient state 90000 in X[2] and not towards W[4], which is
    // about 137200 after the last record.
    EXPECT_EQ(F[out.x + 2], (90000 - 95000) / DP[CD_TIMP]);
    // the rest of the outlet, its connected element's state handed in
    DP[out.dp] = 1, DP[out.dp + 1] = 0.002, DP[out.dp + 2] = 0;
    X[out.x] = 100, X[out.x + 1] = 200;
    ramOutletState(out, c, 30000, {"ECS.sHEX.ejector", "p3.hn"}, 0.01, 0.0002);
    EXPECT_EQ(F[out.x + 1], (30000 - 200) / DP[CD_TIMP]);
    EXPECT_EQ(W[out.w + 1], 0.01);
    EXPECT_EQ(W[out.w + 2], 0.0002);
    EXPECT_EQ(W[out.w + 3], DP[1]);
    const int outletMedium = static_cast<int>(DP[1]);
    // This enthalpy uses the ambient temperature state and the outlet's own parameter 0.002, while
    // the temperature below uses the contents handed in by the neighbour, 0.01 and 0.0002.
    EXPECT_EQ(W[out.w + 4], Quorlen_Med_hx_0Tx(outletMedium, X[0], 0.002, 0));
    EXPECT_EQ(W[out.w], Quorlen_Med_Tx_0hx(outletMedium, 200, 0.01, 0.0002));
    EXPECT_EQ(F[out.x], (W[out.w + 4] - 100) / DP[CD_TIMP]);
    EXPECT_EQ(currentFrame(), nullptr);
    // the APU source
    W[209] = 3e5, X[39] = 2.5e5, X[56] = 400, X[38] = 50000, X[21] = 0.003, X[20] = 0;
    apuPressure(c);
    EXPECT_EQ(F[39], (3e5 - 2.5e5) / DP[CD_TIMP]);
    apuSource(c);
    const int medium = static_cast<int>(W[204]);
    // The medium index in DP[185] counts from 1 and the list of media starts at DP[1], hence the 1
    // + index - 1.
    EXPECT_EQ(W[204], DP[1 + static_cast<int>(DP[185]) - 1]);
    EXPECT_EQ(W[208], Quorlen_Med_hx_0Tx(medium, 400, DP[186], DP[187]));
    EXPECT_EQ(W[205], Quorlen_Med_Tx_0hx(medium, 50000, 0.003, 0));
    EXPECT_EQ(F[37], (W[208] - X[37]) / DP[CD_TIMP]);
    EXPECT_EQ(currentFrame(), nullptr);
}

// Checks the wiring rather than the physics: the library function is called again with the
// arguments the condenser should pass, and its results must land in the right places in W.
TEST_F(Families, CondenserResultsEqualADirectCallWithItsArguments)
{
    const HexRecord& x = kCondenser;
    const Eval c = call();
    const double ports[16] = {3.9e5, 30000, 0.01, 0, 3.8e5, 25000, 0.01, 0.0005,
                              1.8e5, 5000, 0.004, 0, 1.75e5, 8000, 0.004, 0.0001};
    // Four port records of four values, each starting with its pressure: two on the hot side, two
    // on the cold side. The pressure drops are therefore 1e4 and 5e3.
    for (int i = 0; i < 16; ++i) W[x.port + i] = ports[i];
    W[x.flh] = 30, W[x.flc] = 30;
    X[x.Reh] = 3000, X[x.Rec] = 2500, X[x.mh] = 0.3, X[x.mc] = 0.25;
    X[x.Thut] = 290, X[x.Tcut] = 280, X[x.xwh] = 0, X[x.xsh] = 0.01, X[x.xwc] = 0, X[x.xsc] = 0.004;
    X[x.Tmh] = 300, X[x.Tmc] = 270;
    ASSERT_EQ(run([&] { hexProperties(x, c); }), 0);
    const double* P = &DP[x.dp];
    const HxMxCalc2Result r = Quorlen_SS_HxMxCalc2(
        P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7], P[8], static_cast<int>(P[9]), 30, 30,
        3000, 2500, 0.3, 0.25, 3.9e5, 3.8e5, 1.8e5, 1.75e5, 0, 0, 300, 270, DP[CD_MMIN],
        DP[CD_DPLIN]);
    // The order has to match x.result entry by entry; a swapped pair would compare the wrong
    // quantities.
    const double fields[19] = {r.effh, r.dpdmh, r.dpdmc, r.Cph, r.Cpc, r.hah, r.hac,
                               r.RehClc, r.RecClc, r.fh, r.fc, r.zdph, r.zdpc, r.myh,
                               r.myc, r.ah, r.ac, r.stpr23h, r.stpr23c};
    for (int k = 0; k < 19; ++k) EXPECT_EQ(W[x.result[k]], fields[k]) << k;
    EXPECT_EQ(W[x.dph], 1e4);
    EXPECT_EQ(W[x.dpc], 5e3);
    EXPECT_EQ(W[x.dphRatio], 1e4 / r.dpdmh);
    EXPECT_EQ(W[x.dpcRatio], 5e3 / r.dpdmc);
    EXPECT_EQ(W[x.Th1], Quorlen_Med_Tx_0hx(30, 30000, 0.01, 0));
    EXPECT_EQ(W[x.Tc2], Quorlen_Med_Tx_0hx(30, 8000, 0.004, 0.0001));
    // The outlet enthalpies come from the temperature and content states in X, whereas the
    // temperatures above come from the port records.
    EXPECT_EQ(W[x.hOutHot], Quorlen_Med_hx_0Tx(30, 290, 0.01, 0));
    EXPECT_EQ(W[x.hOutCold], Quorlen_Med_hx_0Tx(30, 280, 0.004, 0));
    // The cold outlet's enthalpy call comes last, and its frame is left installed.
    EXPECT_STREQ(currentFrame(), x.hTexts[1]);
}

// Like the ordinary node, but a separated water stream joins the mix, and condensation then shifts
// content from xs to xw.
TEST_F(Families, SprayNodeMixesInTheSeparatedWaterAndCondenses)
{
    const SprayNodeRecord& n = kSprayNode;
    const Eval c = call();
    // port records: flow counted out of the node, enthalpy, xs, xw
    const double records[8] = {-0.05, 30000, 0.008, 0.0002, 0.02, 25000, 0.006, 0};
    for (int i = 0; i < 8; ++i) W[n.port + i] = records[i];
    W[720] = 0.001, W[721] = 0.001 * 4200; // mspray, hspray
    X[n.p] = 1.2e5, X[n.vp] = 4, X[n.h] = 28000, X[n.xs] = 0.007, X[n.xw] = 0.0001;
    ASSERT_EQ(run([&] { sprayNodeMain(n, c); }), 0);
    EXPECT_EQ(currentFrame(), nullptr);
    const double mmin = DP[CD_MMIN];
    // The records count flow out of the node as positive, so the signs turn: -0.05 is an inflow of
    // 0.05, and 0.02 is an outflow that the mix floors to cd.mmin.
    const double mx[2] = {0.05, -0.02}, mxin[2] = {0.05, mmin};
    EXPECT_EQ(W[730], mx[0]);
    EXPECT_EQ(W[731], mx[1]);
    EXPECT_EQ(W[732], mxin[0]);
    EXPECT_EQ(W[733], mxin[1]);
    EXPECT_EQ(W[734], mxin[0] * 30000);
    EXPECT_EQ(W[737], mxin[1] * 0.006);
    EXPECT_EQ(W[738], mxin[0] * 0.0002);
    EXPECT_EQ(W[722], sumOf(mx, 2)) << "the separated water is not counted";
    const double mthrgh = sumOf(mxin, 2) + 0.001;
    EXPECT_EQ(W[725], mthrgh);
    const double qin[2] = {mxin[0] * 30000, mxin[1] * 25000};
    // The water contributes its flow times its enthalpy, 0.001 * 4.2 = 0.0042.
    EXPECT_EQ(W[726], sumOf(qin, 2) + 0.001 * 4.2);
    EXPECT_EQ(W[727], W[726] / mthrgh);
    const double xsin[2] = {mxin[0] * 0.008, mxin[1] * 0.006};
    // The water adds nothing to this sum but is part of the throughput, so it dilutes xs. In xwmix
    // below its whole 0.001 is added to the numerator.
    EXPECT_EQ(W[728], sumOf(xsin, 2) / mthrgh);
    const double xwin[2] = {mxin[0] * 0.0002, 0};
    EXPECT_EQ(W[729], (sumOf(xwin, 2) + 0.001) / mthrgh);
    EXPECT_EQ(F[n.vp], (sumOf(mx, 2) * DP[CD_P0] / DP[CD_MNODE] - DP[CD_DAMP] * 4) / DP[CD_TIMP]);
    sprayNodePressure(n, c);
    // Needs the mixed contents that sprayNodeMain left in W, and finds the temperature W[723]
    // before the condensate W[724] that depends on it.
    sprayNodeCondensation(n, c);
    EXPECT_EQ(W[723], Quorlen_Med_Tx_0hx(30, 28000, 0.007, 0.0001));
    EXPECT_EQ(W[724], Quorlen_Med_xcndsatx_0pTx(30, 1.2e5, W[723], W[728], W[729]));
    EXPECT_STREQ(currentFrame(), n.xcondText);
    sprayNodeLagXw(n, c), sprayNodeLagXs(n, c), sprayNodeLagH(n, c);
    EXPECT_EQ(F[n.p], 4);
    // The condensate W[724] is added here and subtracted from the xs target below, so the sum of
    // both targets stays xsmix + xwmix.
    EXPECT_EQ(F[n.xw], (W[729] + W[724] - 0.0001) / DP[CD_TIMP]);
    EXPECT_EQ(F[n.xs], (W[728] - W[724] - 0.007) / DP[CD_TIMP]);
    EXPECT_EQ(F[n.h], (W[727] - 28000) / DP[CD_TIMP]) << "cd.Timp, not 10*cd.Timp";
    EXPECT_STREQ(n.xcondText, "Quorlen.Med.xcndsat_pTx(30, ECS.nodeHumSpray.p, ECS.nodeHumSpray.T, "
                              "ECS.nodeHumSpray.xsmix, ECS.nodeHumSpray.xwmix)");

    // without separated water it mixes like a two-port node
    W[720] = 0, W[721] = 0;
    sprayNodeMain(n, c);
    EXPECT_EQ(W[727], sumOf(qin, 2) / sumOf(mxin, 2));
}
