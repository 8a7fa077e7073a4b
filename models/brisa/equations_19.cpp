/* equations_19 (brisa): the derivative section's share of the air-cycle
 * machine and its surroundings: the turbine and shaft, the water separator,
 * the pack's nodes and pipes around them and consumer line B; then the
 * compressor, the secondary exchanger's hot pipe, the pack inlet split's
 * third branch, the temperature-control loop (its two nodes, controller and
 * valve) and the remaining contents lags of the pack.
 *
 * Straight-line calls of the families in the model's order. */
#include "control.h"
#include "families.h"
#include "instances.h"
#include "part_helpers.h"

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const NodeRecord& kPackNode5 = node("ECS.pack.node5");
constexpr const NodeRecord& kPackNode7 = node("ECS.pack.node7");
constexpr const NodeRecord& kPackNode6 = node("ECS.pack.node6");
constexpr const NodeRecord& kPackNode4 = node("ECS.pack.node4");
constexpr const NodeRecord& kNodeC = node("ECS.pack.nodeC");
constexpr const NodeRecord& kNodeC1 = node("ECS.pack.nodeC1");
constexpr const NodeRecord& kPackNode = node("ECS.pack.node");
constexpr const NodeRecord& kPackNode1 = node("ECS.pack.node1");
constexpr const NodeRecord& kSplit1Node = node("ECS.pack.splitTwoOutlets1.node");
constexpr const NodeRecord& kSplit2Node = node("ECS.pack.splitTwoOutlets2.node");
constexpr const NodeRecord& kSensorNode = node("ECS.nodeTempPressSens");
constexpr const NodeRecord& kSensorNode1 = node("ECS.nodeTempPressSens1");
constexpr const NodeRecord& kConsumerA = node("nodeConsumerA");
constexpr const NodeRecord& kConsumerB = node("nodeConsumerB");
constexpr const NodeRecord& kShexNode1 = node("ECS.sHEX.node1");
constexpr const NodeRecord& kShexNode2 = node("ECS.sHEX.node2");
constexpr const NodeRecord& kShexNode6 = node("ECS.sHEX.node6");
constexpr const NodeRecord& kNode = node("ECS.node");
constexpr const NodeRecord& kNode1 = node("ECS.node1");
constexpr const NodeRecord& kNode8 = node("ECS.node8");
constexpr const NodeRecord& kPackInNode = node("ECS.splitPackIn.nodeTempPressSens");
constexpr const NodeRecord& kMassflow = node("ECS.nodeTempMassflowSens");
constexpr const NodeRecord& kFventil = node("ECS.eTC.node_Fventil");
constexpr const NodeRecord& kEtcNode = node("ECS.eTC.nodeTempPressSens1");
constexpr const NodeRecord& kEjectorNode = node("ECS.splitEjector.nodeTempPressSens");
constexpr const NodeRecord& kPhexNode6 = node("ECS.pHEX.node6");
constexpr const PipeRecord& kEjectorB4 = pipe("ECS.splitEjector.pipeB4");
constexpr const ValveRecord& kCabTempValve = valve("ECS.vCabTemp.valve");
constexpr const ValveRecord& kTempValve = valve("ECS.eTC.TempValv");
constexpr const PipeRecord& kConsumerPipeA = pipe("ECS.pipeConsumerA");
constexpr const PipeRecord& kPackSplit2Pipe2 = pipe("ECS.pack.splitTwoOutlets2.pipe2");
constexpr const PipeRecord& kPackSplit2Pipe3 = pipe("ECS.pack.splitTwoOutlets2.pipe3");
constexpr const PipeRecord& kTurbineOut = pipe("ECS.pack.pipeTurbineOut");
constexpr const PipeRecord& kAvgFront = pipe("ECS.cabin.AVGFront");
constexpr const PipeRecord& kAvgRear = pipe("ECS.cabin.AVGRear");
constexpr const PipeRecord& kPackInB2 = pipe("ECS.splitPackIn.pipeB2");
constexpr const PipeRecord& kPackInB3 = pipe("ECS.splitPackIn.pipeB3");
constexpr const PipeRecord& kPackPipeC = pipe("ECS.pack.pipeC");
constexpr const PipeRecord& kConsumerPipeB = pipe("ECS.pipeConsumerB");
constexpr const PipeRecord& kPackPipeH = pipe("ECS.pack.pipeH");
constexpr const PipeRecord& kPackSplit1Pipe2 = pipe("ECS.pack.splitTwoOutlets1.pipe2");
constexpr const PipeRecord& kPackSplit1Pipe3 = pipe("ECS.pack.splitTwoOutlets1.pipe3");
constexpr const PipeRecord& kShexPipeH = pipe("ECS.sHEX.pipeH");
constexpr const PipeRecord& kPackInB4 = pipe("ECS.splitPackIn.pipeB4");
constexpr const PipeRecord& kEjectorB3 = pipe("ECS.splitEjector.pipeB3");
constexpr const HexRecord& kPackHex = hex("ECS.pack.HEX");
constexpr const HexRecord& kCondenserHex = hex("ECS.pack.Condenser");
constexpr const HexRecord& kPriHex = hex("ECS.pHEX.hexPFA2A");
constexpr const HexRecord& kSecHex = hex("ECS.sHEX.hexPFA2A");

constexpr const char* kHex = "ECS.pack.HEX";

/* ---- first block: the turbine and its surroundings ------------------------- */

void turbineSide(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    pipeReLag(kPackPipeC, e);
    nodePressure(kPackNode5, e);
    {
        /* the separator's outflow less the water it took out */
        const double h = separatorDriedEnthalpy(e);
        const double xw = separatorDriedWater(e);
        const double mx[2] = {-W[1478], W[1568]};
        const NodeStream in[2] = {{W[1517], X[353], X[352]}, {h, X[412], xw}};
        nodeBlock(kPackNode5, e, mx, in);
    }
    hexHumidityLag(kCondenserHex, e, HEX_xwh);
    nodeLagXw(kPackNode5, e);
    hexHumidityLag(kCondenserHex, e, HEX_xsh);
    hexReLags(kPackHex, e);
    pipeUpwind(kPackSplit2Pipe3, e, PIPE_xw, W[1414], {"ECS.pack.HEX.c2", "xw"}, X[406],
               {kPackNode7.path, "xw"});
    pipeUpwind(kPackSplit2Pipe3, e, PIPE_xs, W[1413], {"ECS.pack.HEX.c2", "xs"}, X[405],
               {kPackNode7.path, "xs"});
    turbineFlow(e);
    shaftSpeed(e);
    turbineLagTut(e);
    turbineLagXs(e);
    nodeLagXs(kPackNode7, e);
    nodeLagH(kPackNode7, e);
    nodePressure(kPackNode7, e);
    nodePressure(kSensorNode, e);
    pipeFromNodes(kConsumerPipeA, e, PIPE_h, kSensorNode, kConsumerA);
    pipeUpwind(kPackSplit2Pipe2, e, PIPE_xs, W[1413], {"ECS.pack.HEX.c2", "xs"}, X[176],
               {kSensorNode.path, "xs"});
    nodeLagXs(kSplit2Node, e);
    nodeLagH(kSplit2Node, e);
    nodeLagXs(kPackNode6, e);
    pipeUpwind(kPackPipeC, e, PIPE_xw, X[430], {kNodeC1.path, "xw"}, W[1410],
               {"ECS.pack.HEX.c1", "xw"});
    nodeLagXw(kNodeC1, e);
    pipeDp(kPackSplit1Pipe3, e);
    pipeFromNodes(kPackSplit1Pipe3, e, PIPE_xw, kSplit1Node, kNodeC1);
}

void consumerLineB(const Eval& e)
{
    const double* X = e.X;
    const double* U = e.U;
    double* W = e.W;
    pipeComplete(kConsumerPipeB, e, X[179], X[728]);
    nodePressure(kConsumerB, e);
    {
        const double mx[2] = {X[708], -U[37]};
        const NodeStream in[2] = {stateStream(X, 710, 712, 711), {U[38], U[39], U[40]}};
        nodeBlock(kConsumerB, e, mx, in);
    }
    nodeLagH(kConsumerB, e);
    nodeLagXw(kConsumerB, e);
    {
        const double mx[2] = {W[772], -W[3091]};
        const NodeStream in[2] = {stateStream(X, 376, 378, 377), stateStream(X, 710, 712, 711)};
        nodeBlock(kSensorNode1, e, mx, in);
    }
    pipeFromNodes(kPackSplit1Pipe2, e, PIPE_xw, kSplit1Node, kSensorNode1);
    nodeLagXw(kSensorNode1, e);
    pipeFromNodes(kConsumerPipeB, e, PIPE_xw, kSensorNode1, kConsumerB);
    nodeLagXs(kConsumerB, e);
    pipeFromNodes(kConsumerPipeB, e, PIPE_xs, kSensorNode1, kConsumerB);
    nodeLagXs(kSensorNode1, e);
    pipeFromNodes(kPackSplit1Pipe2, e, PIPE_xs, kSplit1Node, kSensorNode1);
    nodeLagXw(kSplit1Node, e);
    separatorFlow(e);
    separatorLag(e, PIPE_xw);
    nodeLagXs(kPackNode5, e);
    nodeLagH(kPackNode5, e);
    separatorLag(e, PIPE_xs);
    nodeLagXs(kSplit1Node, e);
    pipeFromNodes(kPackSplit1Pipe3, e, PIPE_xs, kSplit1Node, kNodeC1);
    nodeLagH(kSplit1Node, e);
    pipeFromNodes(kPackSplit1Pipe3, e, PIPE_h, kSplit1Node, kNodeC1);
    nodeLagH(kNodeC1, e);
    nodeLagXs(kNodeC1, e);
    pipeUpwind(kPackPipeC, e, PIPE_xs, X[429], {kNodeC1.path, "xs"}, W[1409],
               {"ECS.pack.HEX.c1", "xs"});
    nodeLagH(kPackNode6, e);
    /* the pack's hot pipe, complete */
    W[1760] = W[416];
    W[1761] = W[1399];
    pipeDp(kPackPipeH, e);
    pipeUpwind(kPackPipeH, e, PIPE_xw, W[419], {"ECS.sHEX.hexPFA2A.h2", "xw"}, W[1402],
               {"ECS.pack.HEX.h1", "xw"});
    pipeFriction(kPackPipeH, e, W[1760], W[1761], false);
    pipeProperties(kPackPipeH, e);
    pipeFlow(kPackPipeH, e, true);
    pipeReLag(kPackPipeH, e);
}

/* ---- second block: the compressor, the inlet split and the loop ------------ */

void compressorSide(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    hexHumidityLag(kPackHex, e, HEX_xsh);
    nodeLagXs(kNodeC, e);
    nodeLagH(kNodeC, e);
    pipeUpwind(kPackPipeH, e, PIPE_xs, W[418], {"ECS.sHEX.hexPFA2A.h2", "xs"}, W[1401],
               {"ECS.pack.HEX.h1", "xs"});
    nodeLagXs(kShexNode2, e);
    nodeLagH(kShexNode2, e);
    hexHumidityLag(kSecHex, e, HEX_xwh);
    pipeComplete(kShexPipeH, e, W[412], W[621]);
    pipeUpwind(kShexPipeH, e, PIPE_xw, W[415], {"ECS.sHEX.hexPFA2A.h1", "xw"}, X[156],
               {kShexNode6.path, "xw"});
    nodeLagXw(kShexNode1, e);
    nodeLagXs(kShexNode1, e);
    pipeUpwind(kShexPipeH, e, PIPE_xs, W[414], {"ECS.sHEX.hexPFA2A.h1", "xs"}, X[155],
               {kShexNode6.path, "xs"});
    nodeLagXs(kShexNode6, e);
    compressorFlow(e);
    nodeLagH(kShexNode6, e);
    compressorLagXs(e);
    nodeLagXs(kNode, e);
    pipeFromNodes(kPackInB3, e, PIPE_h, kPackInNode, kNode);
    pipeFromNodes(kPackInB2, e, PIPE_h, kPackInNode, kNode1);
    pipeFromNodes(kTurbineOut, e, PIPE_h, kPackNode, kPackNode1);
    pipeUpwind(kPackSplit2Pipe3, e, PIPE_h, W[1412], {"ECS.pack.HEX.c2", "h"}, X[408],
               {kPackNode7.path, "h"});
    pipeUpwind(kPackPipeC, e, PIPE_h, X[432], {kNodeC1.path, "h"}, W[1408],
               {"ECS.pack.HEX.c1", "h"});
    pipeFlow(kPackSplit1Pipe3, e, true);
    nodePressure(kSensorNode1, e);
    nodeLagH(kSensorNode1, e);
    pipeFromNodes(kConsumerPipeB, e, PIPE_h, kSensorNode1, kConsumerB);
    pipeFromNodes(kPackSplit1Pipe2, e, PIPE_h, kSplit1Node, kSensorNode1);
    separatorLag(e, PIPE_h);
    nodeLagH(kPackNode4, e);
    nodeLagXs(kPackNode4, e);
    pipeUpwind(kPackPipeH, e, PIPE_h, W[417], {"ECS.sHEX.hexPFA2A.h2", "h"}, W[1400],
               {"ECS.pack.HEX.h1", "h"});
    hexHumidityLag(kSecHex, e, HEX_xsh);
    pipeUpwind(kShexPipeH, e, PIPE_h, W[413], {"ECS.sHEX.hexPFA2A.h1", "h"}, X[158],
               {kShexNode6.path, "h"});
    pipeFromNodes(kPackInB3, e, PIPE_xs, kPackInNode, kNode);
    nodeLagXs(kPackInNode, e);
}

void inletSplitAndLoop(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    pipeComplete(kPackInB4, e, W[1842], X[184]);
    pipeFromNodes(kPackInB4, e, PIPE_xs, kPackInNode, kNode8);
    nodeLagXs(kNode8, e);
    valveFromNodes(kCabTempValve, e, VALVE_h, kNode8, kMassflow);
    pipeFlow(kAvgFront, e, true);
    pipeFlow(kAvgRear, e, true);
    nodePressure(kMassflow, e);
    nodePressure(kNode8, e);
    pipeFromNodes(kPackInB4, e, PIPE_h, kPackInNode, kNode8);
    pipeFromNodes(kPackInB4, e, PIPE_xw, kPackInNode, kNode8);
    nodeLagXw(kPackInNode, e);
    nodePressure(kFventil, e);
    {
        W[818] = X[195];
        const double mx[2] = {W[nodePortVector(kFventil, 0)], -W[818]};
        const NodeStream in[2] = {stateStream(X, 224, 226, 225), stateStream(X, 196, 198, 197)};
        nodeBlock(kFventil, e, mx, in);
    }
    W[914] = W[212];
    W[915] = X[299];
    pipeDp(kEjectorB3, e);
    pipeFromNodes(kEjectorB3, e, PIPE_xw, kEjectorNode, kPhexNode6);
    nodeLagXw(kEjectorNode, e);
    pipeFromNodes(kEjectorB4, e, PIPE_xw, kEjectorNode, kFventil);
    nodeLagXs(kFventil, e);
    pipeFromNodes(kEjectorB4, e, PIPE_xs, kEjectorNode, kFventil);
    nodeLagXw(kFventil, e);
    {
        /* the temperature-control node; der(vp) follows the controller */
        W[833] = X[189];
        const NodeStream in[3] = {stateStream(X, 209, 211, 210), stateStream(X, 196, 198, 197),
                                  stateStream(X, 507, 509, 508)};
        nodeFlows(kEtcNode, e, &W[nodePortVector(kEtcNode, 0)]);
        nodeMix(kEtcNode, e, in);
        leaveCall();
    }
    pidOutputs(&kPidTemp, 0, DP[344], W[811], e.X, e.DP, e.W, limiterRelations(e), e.did);
    valveOpening(kTempValve, e);
    valveFlowLag(kTempValve, e);
    pidDerivative(kPidTemp, e, DP[344], W[811]);
    nodeRate(kEtcNode, e);
    nodeLagXs(kEtcNode, e);
    hexHumidityLag(kPriHex, e, HEX_xwc);
}

}  // namespace

}  // namespace brisa

extern "C" void equations_19(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        turbineSide(e);
        consumerLineB(e);
        compressorSide(e);
        inletSplitAndLoop(e);
    }
    vrxPartEpilogue(did, QiErr);
}
