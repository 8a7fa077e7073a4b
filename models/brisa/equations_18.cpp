/* equations_18 (brisa): the derivative section's share of the air
 * distribution downstream of the pack (its nodes, ducts, the second
 * distribution valve and ram outlet), the pack outlet and inlet splits, the
 * thermal models of the condenser and the pack heat exchanger, the by-pass
 * valve, the pack's turbine-side nodes and its cold pipe's flow.
 *
 * Straight-line calls of the families in the model's order. */
#include "families.h"
#include "instances.h"
#include "part_helpers.h"
#include "stretches.h"

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const ValveRecord& kDistrBValve = valve("ECS.distribution.vDistrB.valve");
constexpr const ValveRecord& kDistrAValve = valve("ECS.vDistrA.valve");
constexpr const ValveRecord& kByPassValve = valve("ECS.vByPass.valve");
constexpr const ActuatorRecord& kDistrBActuator = actuator("ECS.distribution.vDistrB.actuator");
constexpr const ActuatorRecord& kByPassActuator = actuator("ECS.vByPass.actuator");
constexpr const NodeRecord& kDistrNode5 = node("ECS.distribution.node5");
constexpr const NodeRecord& kDistrNode4 = node("ECS.distribution.node4");
constexpr const NodeRecord& kDistrNode2 = node("ECS.distribution.node2");
constexpr const NodeRecord& kDistrSplitNode = node("ECS.distribution.splitTwoOutlets1.node");
constexpr const NodeRecord& kMassflow = node("ECS.nodeTempMassflowSens");
constexpr const NodeRecord& kMassflow1 = node("ECS.nodeTempMassflowSens1");
constexpr const NodeRecord& kPackOutNode = node("ECS.splitPackOut.nodeTempPressSens");
constexpr const NodeRecord& kPackInNode = node("ECS.splitPackIn.nodeTempPressSens");
constexpr const NodeRecord& kPackNode1 = node("ECS.pack.node1");
constexpr const NodeRecord& kPackNode = node("ECS.pack.node");
constexpr const NodeRecord& kNode1 = node("ECS.node1");
constexpr const NodeRecord& kNode = node("ECS.node");
constexpr const NodeRecord& kNode5 = node("ECS.node5");
constexpr const NodeRecord& kShexNode6 = node("ECS.sHEX.node6");
constexpr const RamOutletRecord& kDistrRamOutlet1 = kRamOutlets[3];
constexpr const PipeRecord& kTurbineOut = pipe("ECS.pack.pipeTurbineOut");
constexpr const PipeRecord& kPackOutB3 = pipe("ECS.splitPackOut.pipeB3");
constexpr const PipeRecord& kPackOutB4 = pipe("ECS.splitPackOut.pipeB4");
constexpr const PipeRecord& kDistrSplitPipe2 = pipe("ECS.distribution.splitTwoOutlets1.pipe2");
constexpr const PipeRecord& kDistrSplitPipe3 = pipe("ECS.distribution.splitTwoOutlets1.pipe3");
constexpr const PipeRecord& kDistrB = pipe("ECS.distribution.DistrB");
constexpr const PipeRecord& kDistrA = pipe("ECS.distribution.DistrA");
constexpr const PipeRecord& kPackOutB2 = pipe("ECS.splitPackOut.pipeB2");
constexpr const PipeRecord& kPackInB2 = pipe("ECS.splitPackIn.pipeB2");
constexpr const PipeRecord& kPackInB3 = pipe("ECS.splitPackIn.pipeB3");
constexpr const PipeRecord& kPackPipeC = pipe("ECS.pack.pipeC");
constexpr const HexRecord& kPackHex = hex("ECS.pack.HEX");

constexpr const char* kRamOutlet = "ECS.distribution.ramOutlet";
constexpr const char* kRamOutlet1 = "ECS.distribution.ramOutlet1";
constexpr const char* kCondenserC2 = "ECS.pack.Condenser.c2";

/* A valve driven by its actuator's opening ratio between two pressures. */
void drivenValve(const ValveRecord& v, const ActuatorRecord& a, const Eval& e, double pa,
                 double pb)
{
    e.W[valveW(v, VALVE_pa)] = pa;
    e.W[valveW(v, VALVE_pb)] = pb;
    e.W[valveW(v, VALVE_u)] = actuatorOpening(a, e);
    valveOpening(v, e);
    valveFlowLag(v, e);
}

/* ---- the distribution ------------------------------------------------------ */

void distribution(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    {
        /* its port flows and first contents come from the part before */
        const NodeStream in[2] = {stateStream(X, 543, 545, 544), {X[563], W[2291], W[2292]}};
        nodeMix(kDistrNode5, e, in);
        nodeEnd(kDistrNode5, e);
    }
    W[2383] = X[537];
    pipeDp(kDistrA, e);
    pipeUpwind(kDistrA, e, PIPE_xw, X[586], {kDistrNode5.path, "xw"}, DP[632], {kRamOutlet, "xw"});
    nodeLagXw(kDistrNode5, e);
    pipeDp(kDistrSplitPipe2, e);
    pipeFromNodes(kDistrSplitPipe2, e, PIPE_xw, kDistrSplitNode, kDistrNode5);
    drivenValve(kDistrBValve, kDistrBActuator, e, X[578], W[2364]);
    {
        W[2442] = X[568];
        const double mx[2] = {W[nodePortVector(kDistrNode4, 0)], -W[2442]};
        const NodeStream in[2] = {stateStream(X, 548, 550, 549), stateStream(X, 569, 571, 570)};
        nodeBlock(kDistrNode4, e, mx, in);
    }
    ramOutletState(kDistrRamOutlet1, e, X[558], {kDistrB.path, "h"}, X[560], X[559]);
    nodePressure(kDistrNode2, e);
    {
        const double mx[2] = {W[2442], -X[556]};
        const NodeStream in[2] = {stateStream(X, 569, 571, 570), {X[558], W[2296], W[2297]}};
        nodeBlock(kDistrNode2, e, mx, in);
    }
    pipeDp(kDistrB, e);
    pipeUpwind(kDistrB, e, PIPE_xw, X[575], {kDistrNode2.path, "xw"}, DP[635], {kRamOutlet1, "xw"});
    nodeLagXs(kDistrNode2, e);
    pipeUpwind(kDistrB, e, PIPE_xs, X[574], {kDistrNode2.path, "xs"}, DP[634], {kRamOutlet1, "xs"});
    nodeLagH(kDistrNode2, e);
    pipeUpwind(kDistrB, e, PIPE_h, X[577], {kDistrNode2.path, "h"}, X[538], {kRamOutlet1, "hin"});
    nodeLagXw(kDistrNode2, e);
    valveFromNodes(kDistrBValve, e, VALVE_xw, kDistrNode4, kDistrNode2);
    nodeLagXw(kDistrNode4, e);
    pipeDp(kDistrSplitPipe3, e);
    pipeFromNodes(kDistrSplitPipe3, e, PIPE_xw, kDistrSplitNode, kDistrNode4);
    nodeLagH(kDistrNode4, e);
    valveFromNodes(kDistrBValve, e, VALVE_xs, kDistrNode4, kDistrNode2);
    valveFromNodes(kDistrBValve, e, VALVE_h, kDistrNode4, kDistrNode2);
    nodeLagXs(kDistrNode4, e);
    pipeFromNodes(kDistrSplitPipe3, e, PIPE_xs, kDistrSplitNode, kDistrNode4);
    nodeLagXw(kDistrSplitNode, e);
    valveFromNodes(kDistrAValve, e, VALVE_xw, kMassflow1, kDistrSplitNode);
    nodeLagXw(kMassflow1, e);
}

/* ---- the condenser and the distribution's flows ---------------------------- */

void condenserAndFlows(const Eval& e)
{
    const HexRecord& c = hex("ECS.pack.Condenser");
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    hexHumidityLag(c, e, HEX_xwc);
    hexThermal(c, e, HexForm::Reciprocal);
    hexLagMc(c, e);
    hexLagMh(c, e);
    hexReLags(c, e);
    pipeDp(kPackOutB2, e);
    pipeUpwind(kPackOutB2, e, PIPE_xw, W[1502], {kCondenserC2, "xw"}, X[528],
               {kMassflow1.path, "xw"});
    pipeUpwind(kPackOutB2, e, PIPE_xs, W[1501], {kCondenserC2, "xs"}, X[527],
               {kMassflow1.path, "xs"});
    nodeLagXs(kMassflow1, e);
    valveFromNodes(kDistrAValve, e, VALVE_xs, kMassflow1, kDistrSplitNode);
    nodeLagXs(kDistrSplitNode, e);
    pipeFromNodes(kDistrSplitPipe2, e, PIPE_xs, kDistrSplitNode, kDistrNode5);
    nodeLagXs(kDistrNode5, e);
    pipeUpwind(kDistrA, e, PIPE_xs, X[585], {kDistrNode5.path, "xs"}, DP[631], {kRamOutlet, "xs"});
    pipeFriction(kDistrA, e, W[2382], W[2383], false);
    pipeProperties(kDistrA, e);
    pipeReLag(kDistrA, e);
    pipeFlow(kDistrA, e, true);
    pipeUpwind(kDistrA, e, PIPE_h, X[584], {kDistrNode5.path, "h"}, X[535], {kRamOutlet, "hin"});
    nodeLagH(kDistrNode5, e);
    pipeFromNodes(kDistrSplitPipe2, e, PIPE_h, kDistrSplitNode, kDistrNode5);
    nodeLagH(kDistrSplitNode, e);
    pipeFromNodes(kDistrSplitPipe3, e, PIPE_h, kDistrSplitNode, kDistrNode4);
    pipeFlow(kDistrB, e, true);
    nodePressure(kDistrNode4, e);
    pipeFlow(kDistrSplitPipe3, e, true);
    pipeFlow(kDistrSplitPipe2, e, true);
    valveFromNodes(kDistrAValve, e, VALVE_h, kMassflow1, kDistrSplitNode);
    nodeLagH(kMassflow1, e);
    pipeUpwind(kPackOutB2, e, PIPE_h, W[1500], {kCondenserC2, "h"}, X[526],
               {kMassflow1.path, "h"});
    nodeLagH(kPackOutNode, e);
    pipeUpwind(kPackOutB4, e, PIPE_h, W[1500], {kCondenserC2, "h"}, X[531], {kMassflow.path, "h"});
    pipeUpwind(kPackOutB3, e, PIPE_h, W[1500], {kCondenserC2, "h"}, X[477], {kNode5.path, "h"});
    pipeUpwind(kPackOutB3, e, PIPE_xs, W[1501], {kCondenserC2, "xs"}, X[474], {kNode5.path, "xs"});
    hexHumidityLag(c, e, HEX_xsc);
    nodeLagXs(kPackNode1, e);
}

/* ---- the by-pass, the pack inlet split and the turbine side ---------------- */

void packSide(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    drivenValve(kByPassValve, kByPassActuator, e, X[164], W[1331]);
    pipeDp(kTurbineOut, e);
    pipeFromNodes(kTurbineOut, e, PIPE_xw, kPackNode, kPackNode1);
    nodeLagXw(kPackNode1, e);
    pipeDp(kPackInB2, e);
    pipeFromNodes(kPackInB2, e, PIPE_xw, kPackInNode, kNode1);
    {
        /* the node's port flows come from the part before; der(vp) follows later */
        const NodeStream in[2] = {stateStream(X, 440, 442, 441), stateStream(X, 514, 516, 515)};
        nodeFlows(kNode1, e, &W[nodePortVector(kNode1, 0)]);
        nodeMix(kNode1, e, in);
        leaveCall();
    }
    nodeLagXw(kNode1, e);
    valveFromNodes(kByPassValve, e, VALVE_xw, kNode1, kPackNode1);
    valveFromNodes(kByPassValve, e, VALVE_xs, kNode1, kPackNode1);
    nodeLagXs(kNode1, e);
    pipeFromNodes(kPackInB2, e, PIPE_xs, kPackInNode, kNode1);
    nodeLagH(kNode, e);
    nodeLagXw(kShexNode6, e);
    nodeLagXw(kNode, e);
    W[1843] = X[159];
    pipeDp(kPackInB3, e);
    pipeFromNodes(kPackInB3, e, PIPE_xw, kPackInNode, kNode);
    pipeFriction(kPackInB3, e, W[1842], W[1843], false);
    pipeProperties(kPackInB3, e);
    pipeFlow(kPackInB3, e, true);
    pipeReLag(kPackInB3, e);
    turbineOutletNodes(e, true);
}

void packExchanger(const Eval& e)
{
    const HexRecord& x = kPackHex;
    double* W = e.W;
    hexHumidityLag(x, e, HEX_xwc);
    hexHumidityLag(x, e, HEX_xsc);
    hexHumidityLag(x, e, HEX_xwh);
    hexThermal(x, e, HexForm::Reciprocal);
    /* the cold pipe: its Reynolds lag is the next part's */
    W[1802] = W[1407];
    pipeFriction(kPackPipeC, e, W[1801], W[1802], true);
    pipeProperties(kPackPipeC, e);
    pipeFlow(kPackPipeC, e, true);
}

}  // namespace

}  // namespace brisa

extern "C" void equations_18(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        distribution(e);
        condenserAndFlows(e);
        packSide(e);
        packExchanger(e);
    }
    vrxPartEpilogue(did, QiErr);
}
