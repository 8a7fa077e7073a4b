/* equations_8 (brisa): the initial-equation share of the consumer branch
 * with its input port, the pack's second water-separator split and turbine
 * outlet, the pack outlet split's branches, the cabin ventilation valve with
 * its controller's derivatives, the cabin nodes with the cockpit input port
 * and the cabin ducts' carried contents, and the cabin flow valve.
 *
 * Straight-line calls of the families in the model's order, in two
 * stretches that follow each other without a break. */
#include "control.h"
#include "families.h"
#include "instances.h"
#include "part_helpers.h"
#include "stretches.h"
#include "stretches.h"

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const NodeRecord& kConsumerSensor = node("ECS.nodeTempPressSens");
constexpr const NodeRecord& kPackNode1 = node("ECS.pack.node1");
constexpr const NodeRecord& kPackOutlet = node("ECS.splitPackOut.nodeTempPressSens");
constexpr const NodeRecord& kCabin2 = node("ECS.cabin.nodeTempPressSens2");
constexpr const NodeRecord& kNode9 = node("ECS.node9");
constexpr const NodeRecord& kMassflowSensor = node("ECS.nodeTempMassflowSens");
constexpr const PipeRecord& kSplit2Pipe2 = pipe("ECS.pack.splitTwoOutlets2.pipe2");
constexpr const PipeRecord& kSplit2Pipe3 = pipe("ECS.pack.splitTwoOutlets2.pipe3");
constexpr const PipeRecord& kTurbineOut = pipe("ECS.pack.pipeTurbineOut");
constexpr const PipeRecord& kPackOutB3 = pipe("ECS.splitPackOut.pipeB3");
constexpr const PipeRecord& kPackOutB4 = pipe("ECS.splitPackOut.pipeB4");
constexpr const PipeRecord& kCabinInlet = pipe("ECS.cabin.CabinInlet");
constexpr const ValveRecord& kVentilation = valve("ECS.cabin.v24HAM");
constexpr const ValveRecord& kCabFlow = valve("ECS.vCabFlow.valve");
constexpr const ActuatorRecord& kCabFlowDrive = actuator("ECS.vCabFlow.actuator");

constexpr const char* kHexColdOutlet = "ECS.pack.HEX";
constexpr const char* kCondenserPath = "ECS.pack.Condenser";

/* A sensor node whose dvp an earlier part computed: der(p), der(vp). */
void nodeFromDvp(const NodeRecord& n, const Eval& e)
{
    nodePressure(n, e);
    e.F[n.vp] = e.W[nodeDvp(n)];
}

/* ---- the consumer branch to the cabin inlet ducts ---------------------------- */

void consumerBranch(const Eval& e)
{
    const double* X = e.X;
    nodeStreamFlow(kConsumerSensor, e, NODE_xwin, 1, X[706]);
    nodeMixture(kConsumerSensor, e);
    nodeEnd(kConsumerSensor, e);
    consumerLineA(e);
}

void packBranches(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    /* the second split's node is read through the pack exchanger's port */
    pipeEnds(kSplit2Pipe2, e, W[1411], X[174]);
    pipeUpwind(kSplit2Pipe2, e, PIPE_xw, W[1414], {kHexColdOutlet, "c2.xw"}, X[177],
               {kConsumerSensor.path, "xw"});
    pipeFriction(kSplit2Pipe2, e, W[1411], X[174], false);
    pipeProperties(kSplit2Pipe2, e);
    pipeFlow(kSplit2Pipe2, e, true);
    pipeReLag(kSplit2Pipe2, e);
    pipeComplete(kSplit2Pipe3, e, W[1411], X[404]);
    pipeResistance(kTurbineOut, e, X[317], W[1331]);
    nodePressure(kPackNode1, e);
    {
        const double mx[3] = {X[312], -X[349], X[513]};
        nodeFlows(kPackNode1, e, mx);
        W[701] = -X[513]; /* the bypass valve's flow as its inlet node sees it */
        const NodeStream in[3] = {stateStream(X, 314, 316, 315), {W[1518], X[355], X[354]},
                                  stateStream(X, 514, 516, 515)};
        nodeMix(kPackNode1, e, in);
        nodeEnd(kPackNode1, e);
    }
    pipeComplete(kPackOutB3, e, W[1499], X[473]);
    nodeFromDvp(kPackOutlet, e);
    pipeDp(kPackOutB4, e);
    pipeUpwind(kPackOutB4, e, PIPE_xw, W[1502], {kCondenserPath, "c2.xw"}, X[533],
               {kMassflowSensor.path, "xw"});
    nodeLagXw(kPackOutlet, e);
}

void cabinVentilation(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    W[valveW(kVentilation, VALVE_pa)] = X[530];
    W[valveW(kVentilation, VALVE_pb)] = W[2659];
    valveOpening(kVentilation, e);
    valveFlowLag(kVentilation, e);
}

/* ---- the cabin flow valve ---------------------------------------------------- */


void cabinFlowValve(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    {
        const double mx[2] = {W[2056], W[2057]};
        const NodeStream in[2] = {stateStream(X, 493, 495, 494), stateStream(X, 621, 623, 622)};
        nodeBlock(kNode9, e, mx, in);
    }
    nodeLagXw(kNode9, e);
    W[valveW(kCabFlow, VALVE_pa)] = X[530];
    W[valveW(kCabFlow, VALVE_pb)] = X[478];
    valveCore(kCabFlow, kCabFlowDrive, e);
    valveUpwind(kCabFlow, e, VALVE_xw, X[533], {kMassflowSensor.path, "xw"}, X[480],
                {kNode9.path, "xw"});
    nodeLagH(kMassflowSensor, e);
    valveUpwind(kCabFlow, e, VALVE_xs, X[532], {kMassflowSensor.path, "xs"}, X[479],
                {kNode9.path, "xs"});
    pipeEnds(kCabinInlet, e, X[478], W[pipeW(kCabinInlet, PIPE_pb)]);
    pipeFromNodes(kCabinInlet, e, PIPE_xw, kNode9, kCabin2);
    nodeLagXw(kCabin2, e);
    nodeLagXs(kCabin2, e);
}

}  // namespace

}  // namespace brisa

extern "C" void equations_8(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        consumerBranch(e);
        packBranches(e);
        cabinVentilation(e);
        cabinDuctsAndCockpit(e);
        cabinMixingNodes(e);
        cabinFlowValve(e);
    }
    vrxPartEpilogue(did, QiErr);
}
