/* equations_9 (brisa): the initial-equation share of the cabin ducts'
 * remaining carried contents and flow laws with the distribution valve, the
 * air distribution behind the pack outlet with its ducts to the ram outlets,
 * the condenser's derivatives and the closing lags of the pack branches, the
 * bypass valve and the nodes around the compressor.
 *
 * Straight-line calls of the families in the model's order, in two
 * stretches that follow each other without a break. */
#include "families.h"
#include "instances.h"
#include "part_helpers.h"
#include "stretches.h"

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const NodeRecord& kNode5 = node("ECS.node5");
constexpr const NodeRecord& kNode1 = node("ECS.node1");
constexpr const NodeRecord& kNode = node("ECS.node");
constexpr const NodeRecord& kSecNode6 = node("ECS.sHEX.node6");
constexpr const NodeRecord& kPackNode1 = node("ECS.pack.node1");
constexpr const NodeRecord& kPackNode = node("ECS.pack.node");
constexpr const NodeRecord& kMassflowSensor = node("ECS.nodeTempMassflowSens");
constexpr const NodeRecord& kMassflowSensor1 = node("ECS.nodeTempMassflowSens1");
constexpr const NodeRecord& kPackOutlet = node("ECS.splitPackOut.nodeTempPressSens");
constexpr const NodeRecord& kPackInlet = node("ECS.splitPackIn.nodeTempPressSens");
constexpr const NodeRecord& kDistSplit = node("ECS.distribution.splitTwoOutlets1.node");
constexpr const NodeRecord& kDistNode2 = node("ECS.distribution.node2");
constexpr const NodeRecord& kDistNode4 = node("ECS.distribution.node4");
constexpr const NodeRecord& kDistNode5 = node("ECS.distribution.node5");
constexpr const PipeRecord& kPackOutB2 = pipe("ECS.splitPackOut.pipeB2");
constexpr const PipeRecord& kPackOutB3 = pipe("ECS.splitPackOut.pipeB3");
constexpr const PipeRecord& kPackOutB4 = pipe("ECS.splitPackOut.pipeB4");
constexpr const PipeRecord& kPackInB2 = pipe("ECS.splitPackIn.pipeB2");
constexpr const PipeRecord& kPackInB3 = pipe("ECS.splitPackIn.pipeB3");
constexpr const PipeRecord& kTurbineOut = pipe("ECS.pack.pipeTurbineOut");
constexpr const PipeRecord& kDistPipe2 = pipe("ECS.distribution.splitTwoOutlets1.pipe2");
constexpr const PipeRecord& kDistPipe3 = pipe("ECS.distribution.splitTwoOutlets1.pipe3");
constexpr const PipeRecord& kDistrA = pipe("ECS.distribution.DistrA");
constexpr const PipeRecord& kDistrB = pipe("ECS.distribution.DistrB");
constexpr const ValveRecord& kDistrAValve = valve("ECS.vDistrA.valve");
constexpr const ValveRecord& kDistrBValve = valve("ECS.distribution.vDistrB.valve");
constexpr const ValveRecord& kByPass = valve("ECS.vByPass.valve");
constexpr const ActuatorRecord& kDistrBDrive = actuator("ECS.distribution.vDistrB.actuator");
constexpr const ActuatorRecord& kByPassDrive = actuator("ECS.vByPass.actuator");
constexpr const RamOutletRecord& kOutletA = kRamOutlets[2];
constexpr const RamOutletRecord& kOutletB = kRamOutlets[3];

/* The condenser's cold outlet as the pack outlet split's branches see it. */
constexpr const char* kCondenserPath = "ECS.pack.Condenser";

const char* const kPipeMember[] = {"m", "Re", "h", "xw", "xs"};

/* An upwind lag of a pipe from the condenser's cold port to a node. */
void packOutletLag(const PipeRecord& p, const Eval& e, PipeState s, int port, int outlet,
                   const NodeRecord& out)
{
    static const char* const kPort[] = {nullptr, nullptr, "c2.h", "c2.xw", "c2.xs"};
    pipeUpwind(p, e, s, e.W[port], {kCondenserPath, kPort[s]}, e.X[outlet],
               {out.path, kPipeMember[s]});
}

/* A distribution duct's lag towards its ram outlet (a parameter for the
 * contents, the offered enthalpy hin for h). */
void outletLag(const PipeRecord& p, const Eval& e, PipeState s, int inlet, const NodeRecord& in,
               double outlet, const RamOutletRecord& out, const char* outletMember)
{
    pipeUpwind(p, e, s, e.X[inlet], {in.path, kPipeMember[s]}, outlet, {out.path, outletMember});
}

/* ---- the distribution ducts and the pack branches ----------------------------- */

void distribution(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    /* the split's node is reached through the distribution valve's outlet */
    W[pipeW(kDistPipe2, PIPE_pa)] = W[2141];
    W[pipeW(kDistrA, PIPE_pa)] = X[583];
    pipeResistance(kDistPipe2, e, W[2141], X[583]);
    pipeResistance(kDistPipe3, e, W[2141], X[578]);
    pipeResistance(kDistrB, e, X[573], X[540]);
    ramOutletState(kOutletA, e, X[563], {kDistrA.path, "h"}, W[kOutletA.w + 1],
                   W[kOutletA.w + 2]);
    nodePressure(kMassflowSensor1, e);
    {
        const double mx[2] = {W[2249], W[2250]};
        const NodeStream in[2] = {stateStream(X, 460, 462, 461), stateStream(X, 500, 502, 501)};
        nodeBlock(kMassflowSensor1, e, mx, in);
    }
    nodePressure(kDistSplit, e);
    e.F[kDistSplit.vp] = W[nodeDvp(kDistSplit)];
    nodePressure(kDistNode5, e);
    {
        W[2485] = -X[561];
        const double mx[2] = {W[2484], W[2485]};
        const NodeStream in[2] = {stateStream(X, 543, 545, 544),
                                  {X[563], W[kOutletA.w + 1], W[kOutletA.w + 2]}};
        nodeBlock(kDistNode5, e, mx, in);
    }
    pipeEnds(kDistrA, e, W[pipeW(kDistrA, PIPE_pa)], X[537]);
    outletLag(kDistrA, e, PIPE_xw, 586, kDistNode5, DP[kOutletA.dp + 2], kOutletA, "xw");
    nodeLagXw(kDistNode5, e);
    pipeDp(kDistPipe2, e);
    pipeFromNodes(kDistPipe2, e, PIPE_xw, kDistSplit, kDistNode5);
    W[valveW(kDistrBValve, VALVE_pa)] = X[578];
    W[valveW(kDistrBValve, VALVE_pb)] = W[pipeW(kDistrB, PIPE_pa)];
    valveCore(kDistrBValve, kDistrBDrive, e);
    {
        W[2464] = -X[568];
        W[2442] = X[568];
        const double mx[2] = {W[2463], W[2464]};
        const NodeStream in[2] = {stateStream(X, 548, 550, 549), stateStream(X, 569, 571, 570)};
        nodeBlock(kDistNode4, e, mx, in);
    }
    ramOutletState(kOutletB, e, X[558], {kDistrB.path, "h"}, W[kOutletB.w + 1],
                   W[kOutletB.w + 2]);
    nodePressure(kDistNode2, e);
    {
        W[2443] = -X[556];
        const double mx[2] = {W[2442], W[2443]};
        const NodeStream in[2] = {stateStream(X, 569, 571, 570),
                                  {X[558], W[kOutletB.w + 1], W[kOutletB.w + 2]}};
        nodeBlock(kDistNode2, e, mx, in);
    }
}

void distributionLags(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    pipeDp(kDistrB, e);
    outletLag(kDistrB, e, PIPE_xw, 575, kDistNode2, DP[kOutletB.dp + 2], kOutletB, "xw");
    nodeLagXs(kDistNode2, e);
    outletLag(kDistrB, e, PIPE_xs, 574, kDistNode2, DP[kOutletB.dp + 1], kOutletB, "xs");
    nodeLagH(kDistNode2, e);
    outletLag(kDistrB, e, PIPE_h, 577, kDistNode2, X[kOutletB.x], kOutletB, "hin");
    nodeLagXw(kDistNode2, e);
    valveFromNodes(kDistrBValve, e, VALVE_xw, kDistNode4, kDistNode2);
    nodeLagXw(kDistNode4, e);
    pipeDp(kDistPipe3, e);
    pipeFromNodes(kDistPipe3, e, PIPE_xw, kDistSplit, kDistNode4);
    nodeLagH(kDistNode4, e);
    valveFromNodes(kDistrBValve, e, VALVE_xs, kDistNode4, kDistNode2);
    valveFromNodes(kDistrBValve, e, VALVE_h, kDistNode4, kDistNode2);
    nodeLagXs(kDistNode4, e);
    pipeFromNodes(kDistPipe3, e, PIPE_xs, kDistSplit, kDistNode4);
    nodeLagXw(kDistSplit, e);
    valveFromNodes(kDistrAValve, e, VALVE_xw, kMassflowSensor1, kDistSplit);
    nodeLagXw(kMassflowSensor1, e);
}

void condenserAndBranches(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    hexDerivatives(kCondenser, e, true);
    pipeDp(kPackOutB2, e);
    packOutletLag(kPackOutB2, e, PIPE_xw, 1502, 528, kMassflowSensor1);
    packOutletLag(kPackOutB2, e, PIPE_xs, 1501, 527, kMassflowSensor1);
    nodeLagXs(kMassflowSensor1, e);
    valveFromNodes(kDistrAValve, e, VALVE_xs, kMassflowSensor1, kDistSplit);
    nodeLagXs(kDistSplit, e);
    pipeFromNodes(kDistPipe2, e, PIPE_xs, kDistSplit, kDistNode5);
    nodeLagXs(kDistNode5, e);
    outletLag(kDistrA, e, PIPE_xs, 585, kDistNode5, DP[kOutletA.dp + 1], kOutletA, "xs");
    pipeFriction(kDistrA, e, e.W[pipeW(kDistrA, PIPE_pa)], e.W[pipeW(kDistrA, PIPE_pb)], false);
    pipeProperties(kDistrA, e);
    pipeReLag(kDistrA, e);
    pipeFlow(kDistrA, e, true);
    outletLag(kDistrA, e, PIPE_h, 584, kDistNode5, X[kOutletA.x], kOutletA, "hin");
    nodeLagH(kDistNode5, e);
    pipeFromNodes(kDistPipe2, e, PIPE_h, kDistSplit, kDistNode5);
    nodeLagH(kDistSplit, e);
    pipeFromNodes(kDistPipe3, e, PIPE_h, kDistSplit, kDistNode4);
    pipeFlow(kDistrB, e, true);
    nodePressure(kDistNode4, e);
    pipeFlow(kDistPipe3, e, true);
    pipeFlow(kDistPipe2, e, true);
    valveFromNodes(kDistrAValve, e, VALVE_h, kMassflowSensor1, kDistSplit);
    nodeLagH(kMassflowSensor1, e);
    packOutletLag(kPackOutB2, e, PIPE_h, 1500, 526, kMassflowSensor1);
    nodeLagH(kPackOutlet, e);
    packOutletLag(kPackOutB4, e, PIPE_h, 1500, 531, kMassflowSensor);
    packOutletLag(kPackOutB3, e, PIPE_h, 1500, 477, kNode5);
    packOutletLag(kPackOutB3, e, PIPE_xs, 1501, 474, kNode5);
    hexLagXsc(kCondenser, e);
    nodeLagXs(kPackNode1, e);
}

void bypassAndPackInlet(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    W[valveW(kByPass, VALVE_pa)] = X[164];
    W[valveW(kByPass, VALVE_pb)] = W[pipeW(kTurbineOut, PIPE_pb)];
    valveCore(kByPass, kByPassDrive, e);
    pipeDp(kTurbineOut, e);
    pipeFromNodes(kTurbineOut, e, PIPE_xw, kPackNode, kPackNode1);
    nodeLagXw(kPackNode1, e);
    pipeDp(kPackInB2, e);
    pipeFromNodes(kPackInB2, e, PIPE_xw, kPackInlet, kNode1);
    {
        /* its der(vp) is copied from dvp by a later part */
        const double mx[2] = {W[700], W[701]};
        const NodeStream in[2] = {stateStream(X, 440, 442, 441), stateStream(X, 514, 516, 515)};
        nodeFlows(kNode1, e, mx);
        nodeMix(kNode1, e, in);
        leaveCall();
    }
    nodeLagXw(kNode1, e);
    valveFromNodes(kByPass, e, VALVE_xw, kNode1, kPackNode1);
    valveFromNodes(kByPass, e, VALVE_xs, kNode1, kPackNode1);
    nodeLagXs(kNode1, e);
    pipeFromNodes(kPackInB2, e, PIPE_xs, kPackInlet, kNode1);
    nodeLagH(kNode, e);
    nodeLagXw(kSecNode6, e);
    nodeLagXw(kNode, e);
    pipeEnds(kPackInB3, e, W[pipeW(kPackInB3, PIPE_pa)], X[159]);
    pipeFromNodes(kPackInB3, e, PIPE_xw, kPackInlet, kNode);
    pipeFriction(kPackInB3, e, W[pipeW(kPackInB3, PIPE_pa)], X[159], false);
    pipeProperties(kPackInB3, e);
    pipeFlow(kPackInB3, e, true);
}

}  // namespace

}  // namespace brisa

extern "C" void equations_9(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        cabinInletLags(e);
        distribution(e);
        distributionLags(e);
        condenserAndBranches(e);
        bypassAndPackInlet(e);
    }
    vrxPartEpilogue(did, QiErr);
}
