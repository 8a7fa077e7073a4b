/* equations_17 (brisa): the derivative section's share of the cabin air
 * distribution: the air-distribution controller and the valve it drives,
 * the cabin ducts and mixing nodes, the cockpit connection fed by the
 * unit's inputs, the cabin-flow and distribution valves with their
 * actuators' opening ratios, the distribution ducts and ram outlet, and the
 * port terms of the distribution's fifth node.
 *
 * Straight-line calls of the families in the model's order. */
#include "control.h"
#include "families.h"
#include "instances.h"
#include "part_helpers.h"
#include "stretches.h"

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const ValveRecord& kV24 = valve("ECS.cabin.v24HAM");
constexpr const ValveRecord& kCabFlowValve = valve("ECS.vCabFlow.valve");
constexpr const ActuatorRecord& kCabFlowActuator = actuator("ECS.vCabFlow.actuator");
constexpr const NodeRecord& kCabinNode2 = node("ECS.cabin.nodeTempPressSens2");
constexpr const NodeRecord& kNode9 = node("ECS.node9");
constexpr const NodeRecord& kMassflow = node("ECS.nodeTempMassflowSens");
constexpr const NodeRecord& kMassflow1 = node("ECS.nodeTempMassflowSens1");
constexpr const NodeRecord& kDistrSplitNode = node("ECS.distribution.splitTwoOutlets1.node");
constexpr const NodeRecord& kDistrNode5 = node("ECS.distribution.node5");
constexpr const RamOutletRecord& kDistrRamOutlet = kRamOutlets[2];
constexpr const PipeRecord& kCabinInlet = pipe("ECS.cabin.CabinInlet");
constexpr const PipeRecord& kDistrSplitPipe2 = pipe("ECS.distribution.splitTwoOutlets1.pipe2");
constexpr const PipeRecord& kDistrSplitPipe3 = pipe("ECS.distribution.splitTwoOutlets1.pipe3");
constexpr const PipeRecord& kDistrB = pipe("ECS.distribution.DistrB");

/* ---- the controller, its valve and the cabin ducts ------------------------ */

void controllerAndDucts(const Eval& e)
{
    const double* W = e.W;
    pidOutputs(&kPidAvg, 0, W[2921], W[2659], e.X, e.DP, e.W, limiterRelations(e), e.did);
    valveOpening(kV24, e);
    valveFlowLag(kV24, e);
}


/* ---- the cabin-flow valve and the cabin inlet ----------------------------- */

void cabinInlet(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    {
        const NodeStream in[2] = {stateStream(X, 493, 495, 494), stateStream(X, 621, 623, 622)};
        nodeBlockAsLeft(kNode9, e, in);
    }
    nodeLagXw(kNode9, e);
    W[2112] = X[530];
    W[2113] = X[478];
    W[2114] = actuatorOpening(kCabFlowActuator, e);
    valveOpening(kCabFlowValve, e);
    valveFlowLag(kCabFlowValve, e);
    valveFromNodes(kCabFlowValve, e, VALVE_xw, kMassflow, kNode9);
    nodeLagH(kMassflow, e);
    valveFromNodes(kCabFlowValve, e, VALVE_xs, kMassflow, kNode9);
    W[2610] = X[478];
    pipeDp(kCabinInlet, e);
    pipeFromNodes(kCabinInlet, e, PIPE_xw, kNode9, kCabinNode2);
    nodeLagXw(kCabinNode2, e);
    nodeLagXs(kCabinNode2, e);
}

/* ---- the distribution ----------------------------------------------------- */

void distribution(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    W[2300] = W[2141];
    W[2382] = X[583];
    W[2301] = W[2382];
    pipeResistance(kDistrSplitPipe2, e, W[2300], W[2301]);
    W[2319] = W[2141];
    W[2320] = X[578];
    pipeResistance(kDistrSplitPipe3, e, W[2319], W[2320]);
    W[2364] = X[573];
    W[2365] = X[540];
    pipeResistance(kDistrB, e, W[2364], W[2365]);
    ramOutletState(kDistrRamOutlet, e, X[563], {"ECS.distribution.DistrA", "h"}, X[565], X[564]);
    nodePressure(kMassflow1, e);
    {
        const NodeStream in[2] = {stateStream(X, 460, 462, 461), stateStream(X, 500, 502, 501)};
        nodeBlockAsLeft(kMassflow1, e, in);
    }
    nodePressure(kDistrSplitNode, e);
    nodeRate(kDistrSplitNode, e);
    nodePressure(kDistrNode5, e);
    /* the fifth node's second port and the first contents of both ports;
     * the rest of the node is evaluated with the distribution's outlet */
    const int mx = nodePortVector(kDistrNode5, 0), mxin = nodePortVector(kDistrNode5, 1),
              qin = nodePortVector(kDistrNode5, 2);
    W[mx + 1] = -X[561];
    W[mxin] = maxOf(W[mx], DP[CD_MMIN]);
    W[mxin + 1] = maxOf(W[mx + 1], DP[CD_MMIN]);
    W[qin] = W[mxin] * X[543];
    W[qin + 1] = W[mxin + 1] * X[563];
}

}  // namespace

}  // namespace brisa

extern "C" void equations_17(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        controllerAndDucts(e);
        cabinDuctsAndCockpit(e);
        cabinMixingNodes(e);
        cabinInlet(e);
        cabinInletLags(e);
        distribution(e);
    }
    vrxPartEpilogue(did, QiErr);
}
