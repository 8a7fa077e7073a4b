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
constexpr const ActuatorRecord& kDistrBActuator = actuator("ECS.distribution.vDistrB.actuator");
constexpr const NodeRecord& kDistrNode5 = node("ECS.distribution.node5");
constexpr const NodeRecord& kDistrNode4 = node("ECS.distribution.node4");
constexpr const NodeRecord& kDistrNode2 = node("ECS.distribution.node2");
constexpr const NodeRecord& kDistrSplitNode = node("ECS.distribution.splitTwoOutlets1.node");
constexpr const RamOutletRecord& kDistrRamOutlet1 = kRamOutlets[3];
constexpr const PipeRecord& kDistrSplitPipe2 = pipe("ECS.distribution.splitTwoOutlets1.pipe2");
constexpr const PipeRecord& kDistrB = pipe("ECS.distribution.DistrB");
constexpr const PipeRecord& kDistrA = pipe("ECS.distribution.DistrA");
constexpr const PipeRecord& kPackInB3 = pipe("ECS.splitPackIn.pipeB3");
constexpr const PipeRecord& kPackPipeC = pipe("ECS.pack.pipeC");
constexpr const HexRecord& kPackHex = hex("ECS.pack.HEX");

constexpr const char* kRamOutlet = "ECS.distribution.ramOutlet";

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
}

/* ---- the condenser and the distribution's flows ---------------------------- */

void condenserAndFlows(const Eval& e)
{
    const HexRecord& c = hex("ECS.pack.Condenser");
    hexHumidityLag(c, e, HEX_xwc);
    hexThermal(c, e, HexForm::Reciprocal);
    hexLagMc(c, e);
    hexLagMh(c, e);
    hexReLags(c, e);
}

/* ---- the by-pass, the pack inlet split and the turbine side ---------------- */

void packSide(const Eval& e)
{
    packInletSplit(e);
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
        distributionBLags(e);
        condenserAndFlows(e);
        condenserBranchLags(e);
        packSide(e);
        packExchanger(e);
    }
    vrxPartEpilogue(did, QiErr);
}
