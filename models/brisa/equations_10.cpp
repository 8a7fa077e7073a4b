/* equations_10 (brisa): the initial-equation share of the air-cycle pack:
 * the turbine's nodes, the pack exchanger's thermal block, the cold-side
 * pipe and the condenser's outlet node, the turbine with the shaft, the
 * consumer branch B with its sensor node, the water separator, the hot-side
 * pipes of the secondary exchanger, the compressor's flow block and the pack
 * inlet split, with the carried-property lags between them.
 *
 * Straight-line calls of the families in the model's order; a stretch ends
 * where the model puts a component's statements apart. */
#include "families.h"
#include "instances.h"
#include "part_helpers.h"

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const NodeRecord& kInletSensor = node("ECS.splitPackIn.nodeTempPressSens");
constexpr const NodeRecord& kNode = node("ECS.node");
constexpr const NodeRecord& kNode1 = node("ECS.node1");
constexpr const NodeRecord& kNode8 = node("ECS.node8");
constexpr const NodeRecord& kPackNode = node("ECS.pack.node");
constexpr const NodeRecord& kPackNode1 = node("ECS.pack.node1");
constexpr const NodeRecord& kPackNode4 = node("ECS.pack.node4");
constexpr const NodeRecord& kPackNode5 = node("ECS.pack.node5");
constexpr const NodeRecord& kPackNode6 = node("ECS.pack.node6");
constexpr const NodeRecord& kPackNode7 = node("ECS.pack.node7");
constexpr const NodeRecord& kNodeC = node("ECS.pack.nodeC");
constexpr const NodeRecord& kNodeC1 = node("ECS.pack.nodeC1");
constexpr const NodeRecord& kSplit1Node = node("ECS.pack.splitTwoOutlets1.node");
constexpr const NodeRecord& kSplit2Node = node("ECS.pack.splitTwoOutlets2.node");
constexpr const NodeRecord& kSensor = node("ECS.nodeTempPressSens");
constexpr const NodeRecord& kSensor1 = node("ECS.nodeTempPressSens1");
constexpr const NodeRecord& kConsumerB = node("nodeConsumerB");
constexpr const NodeRecord& kSecNode1 = node("ECS.sHEX.node1");
constexpr const NodeRecord& kSecNode2 = node("ECS.sHEX.node2");
constexpr const NodeRecord& kSecNode6 = node("ECS.sHEX.node6");
constexpr const PipeRecord& kInB2 = pipe("ECS.splitPackIn.pipeB2");
constexpr const PipeRecord& kInB3 = pipe("ECS.splitPackIn.pipeB3");
constexpr const PipeRecord& kInB4 = pipe("ECS.splitPackIn.pipeB4");
constexpr const PipeRecord& kTurbineOut = pipe("ECS.pack.pipeTurbineOut");
constexpr const PipeRecord& kPipeC = pipe("ECS.pack.pipeC");
constexpr const PipeRecord& kPipeH = pipe("ECS.pack.pipeH");
constexpr const PipeRecord& kSecPipeH = pipe("ECS.sHEX.pipeH");
constexpr const PipeRecord& kSplit1Pipe2 = pipe("ECS.pack.splitTwoOutlets1.pipe2");
constexpr const PipeRecord& kSplit1Pipe3 = pipe("ECS.pack.splitTwoOutlets1.pipe3");
constexpr const PipeRecord& kSplit2Pipe2 = pipe("ECS.pack.splitTwoOutlets2.pipe2");
constexpr const PipeRecord& kSplit2Pipe3 = pipe("ECS.pack.splitTwoOutlets2.pipe3");
constexpr const PipeRecord& kConsumerPipeA = pipe("ECS.pipeConsumerA");
constexpr const PipeRecord& kConsumerPipeB = pipe("ECS.pipeConsumerB");
constexpr const PipeRecord& kAvgFront = pipe("ECS.cabin.AVGFront");
constexpr const ValveRecord& kByPass = valve("ECS.vByPass.valve");
constexpr const ValveRecord& kCabTemp = valve("ECS.vCabTemp.valve");
constexpr const HexRecord& kPackHex = hex("ECS.pack.HEX");
constexpr const HexRecord& kCondenser_ = hex("ECS.pack.Condenser");
constexpr const HexRecord& kSecHex = hex("ECS.sHEX.hexPFA2A");
constexpr const NodeRecord& kConsumerA = node("nodeConsumerA");

/* ---- the turbine's nodes ------------------------------------------------ */

void turbineNodes(const Eval& e)
{
    const double* X = e.X;
    const double* W = e.W;
    pipeReLag(kInB3, e);
    nodeLagH(kInletSensor, e);
    nodeLagH(kNode1, e);
    e.F[kNode1.vp] = W[nodeDvp(kNode1)];
    nodePressure(kNode1, e);
    valveUpwind(kByPass, e, VALVE_h, X[kNode1.h], at(kNode1, "h"), X[kPackNode1.h],
                at(kPackNode1, "h"));
    nodeLagH(kPackNode1, e);
    nodePressure(kPackNode, e);
    {
        const double mx[2] = {X[307], -X[312]};
        nodeFlows(kPackNode, e, mx);
        turbineOutletEnthalpy(e);
        const NodeStream in[2] = {{W[1316], X[310], X[309]}, stateStream(X, 314, 316, 315)};
        nodeMix(kPackNode, e, in);
        nodeEnd(kPackNode, e);
    }
    nodeLagXw(kPackNode, e);
    nodeLagH(kPackNode, e);
    pipeFromNodes(kTurbineOut, e, PIPE_xs, kPackNode, kPackNode1);
    nodeLagXs(kPackNode, e);
    {
        /* mx[1] is the inlet pipe's flow as an earlier part copied it */
        const double mx[2] = {W[nodePortVector(kPackNode7, NODE_mx)], -X[307]};
        nodeFlows(kPackNode7, e, mx);
        const NodeStream in[2] = {stateStream(X, 396, 398, 397), {W[1316], X[310], X[309]}};
        nodeMix(kPackNode7, e, in);
        nodeEnd(kPackNode7, e);
    }
    nodeLagXw(kPackNode7, e);
}

/* ---- pack exchanger, cold-side pipe, condenser outlet node -------------- */

void packExchanger(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    hexHumidityLag(kPackHex, e, HEX_xwc);
    hexHumidityLag(kPackHex, e, HEX_xsc);
    hexHumidityLag(kPackHex, e, HEX_xwh);
    hexThermal(kPackHex, e, HexForm::Quotient);
    pipeComplete(kPipeC, e, W[pipeW(kPipeC, PIPE_pa)], W[1407]);
    nodePressure(kPackNode5, e);
    {
        /* the condenser's hot flow as its outlet node counts it; the
         * separator's flow was copied by an earlier part */
        const double mx[2] = {-W[1478], W[nodePortVector(kPackNode5, NODE_mx) + 1]};
        nodeFlows(kPackNode5, e, mx);
        nodeStreamFlow(kPackNode5, e, NODE_qin, 0, W[1517]);
        nodeStreamFlow(kPackNode5, e, NODE_qin, 1, separatorDriedEnthalpy(e));
        nodeStreamFlow(kPackNode5, e, NODE_xsin, 0, X[353]);
        nodeStreamFlow(kPackNode5, e, NODE_xsin, 1, X[412]);
        nodeStreamFlow(kPackNode5, e, NODE_xwin, 0, X[352]);
        nodeStreamFlow(kPackNode5, e, NODE_xwin, 1, separatorDriedWater(e));
        nodeMixture(kPackNode5, e);
        nodeEnd(kPackNode5, e);
    }
    hexHumidityLag(kCondenser_, e, HEX_xwh);
    nodeLagXw(kPackNode5, e);
    hexHumidityLag(kCondenser_, e, HEX_xsh);
    hexReLags(kPackHex, e);
    pipeUpwind(kSplit2Pipe3, e, PIPE_xw, W[1414], at(kPackHex, "c2.xw"), X[kPackNode7.xw],
               at(kPackNode7, "xw"));
    pipeUpwind(kSplit2Pipe3, e, PIPE_xs, W[1413], at(kPackHex, "c2.xs"), X[kPackNode7.xs],
               at(kPackNode7, "xs"));
}

/* ---- turbine and shaft -------------------------------------------------- */

void turbine(const Eval& e)
{
    turbineFlow(e);
    shaftSpeed(e);
    turbineLagTut(e);
    turbineLagXs(e);
    nodeLagXs(kPackNode7, e);
    nodeLagH(kPackNode7, e);
    nodePressure(kPackNode7, e);
    nodePressure(kSensor, e);
}

/* ---- pack outlet lags and consumer pipe B ------------------------------- */

void packOutletLags(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    pipeFromNodes(kConsumerPipeA, e, PIPE_h, kSensor, kConsumerA);
    pipeUpwind(kSplit2Pipe2, e, PIPE_xs, W[1413], at(kPackHex, "c2.xs"), X[kSensor.xs],
               at(kSensor, "xs"));
    nodeLagXs(kSplit2Node, e);
    nodeLagH(kSplit2Node, e);
    nodeLagXs(kPackNode6, e);
    pipeUpwind(kPipeC, e, PIPE_xw, X[kNodeC1.xw], at(kNodeC1, "xw"), W[1410],
               at(kPackHex, "c1.xw"));
    nodeLagXw(kNodeC1, e);
    pipeDp(kSplit1Pipe3, e);
    pipeFromNodes(kSplit1Pipe3, e, PIPE_xw, kSplit1Node, kNodeC1);
    pipeComplete(kConsumerPipeB, e, X[kSensor1.p], X[kConsumerB.p]);
}

/* ---- consumer node B, sensor node 1, water separator -------------------- */

void consumerNodes(const Eval& e)
{
    const double* X = e.X;
    const double* U = e.U;
    const double* W = e.W;
    nodePressure(kConsumerB, e);
    {
        /* the consumer's draw and the air it returns are inputs */
        const double mx[2] = {X[708], -U[37]};
        const NodeStream in[2] = {stateStream(X, 710, 712, 711), {U[38], U[39], U[40]}};
        nodeFlows(kConsumerB, e, mx);
        nodeMix(kConsumerB, e, in);
        nodeEnd(kConsumerB, e);
    }
    nodeLagH(kConsumerB, e);
    nodeLagXw(kConsumerB, e);
    {
        /* mx[1], the split pipe's flow, was copied by an earlier part */
        const int mx0 = nodePortVector(kSensor1, NODE_mx);
        const double mx[2] = {W[mx0], -W[nodePortVector(kConsumerB, NODE_mx)]};
        const NodeStream in[2] = {stateStream(X, 376, 378, 377), stateStream(X, 710, 712, 711)};
        nodeFlows(kSensor1, e, mx);
        nodeMix(kSensor1, e, in);
        nodeEnd(kSensor1, e);
    }
    pipeFromNodes(kSplit1Pipe2, e, PIPE_xw, kSplit1Node, kSensor1);
    nodeLagXw(kSensor1, e);
    pipeFromNodes(kConsumerPipeB, e, PIPE_xw, kSensor1, kConsumerB);
    nodeLagXs(kConsumerB, e);
    pipeFromNodes(kConsumerPipeB, e, PIPE_xs, kSensor1, kConsumerB);
    nodeLagXs(kSensor1, e);
    pipeFromNodes(kSplit1Pipe2, e, PIPE_xs, kSplit1Node, kSensor1);
    nodeLagXw(kSplit1Node, e);
    separatorFlow(e);
    separatorLag(e, PIPE_xw);
    nodeLagXs(kPackNode5, e);
    nodeLagH(kPackNode5, e);
    separatorLag(e, PIPE_xs);
    nodeLagXs(kSplit1Node, e);
}

/* ---- hot-side pipes of the secondary exchanger -------------------------- */

void hotSidePipes(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    pipeFromNodes(kSplit1Pipe3, e, PIPE_xs, kSplit1Node, kNodeC1);
    nodeLagH(kSplit1Node, e);
    pipeFromNodes(kSplit1Pipe3, e, PIPE_h, kSplit1Node, kNodeC1);
    nodeLagH(kNodeC1, e);
    nodeLagXs(kNodeC1, e);
    pipeUpwind(kPipeC, e, PIPE_xs, X[kNodeC1.xs], at(kNodeC1, "xs"), W[1409],
               at(kPackHex, "c1.xs"));
    nodeLagH(kPackNode6, e);
    pipeEnds(kPipeH, e, W[416], W[1399]);
    pipeUpwind(kPipeH, e, PIPE_xw, W[419], at(kSecHex, "h2.xw"), W[1402], at(kPackHex, "h1.xw"));
    pipeFriction(kPipeH, e, W[416], W[1399], false);
    pipeProperties(kPipeH, e);
    pipeFlow(kPipeH, e, true);
    pipeReLag(kPipeH, e);
    hexHumidityLag(kPackHex, e, HEX_xsh);
    nodeLagXs(kNodeC, e);
    nodeLagH(kNodeC, e);
    pipeUpwind(kPipeH, e, PIPE_xs, W[418], at(kSecHex, "h2.xs"), W[1401], at(kPackHex, "h1.xs"));
    nodeLagXs(kSecNode2, e);
    nodeLagH(kSecNode2, e);
    hexHumidityLag(kSecHex, e, HEX_xwh);
    /* the outlet pressure is the node's, copied by an earlier part */
    pipeComplete(kSecPipeH, e, W[412], W[pipeW(kSecPipeH, PIPE_pb)]);
    pipeUpwind(kSecPipeH, e, PIPE_xw, W[415], at(kSecHex, "h1.xw"), X[kSecNode6.xw],
               at(kSecNode6, "xw"));
    nodeLagXw(kSecNode1, e);
    nodeLagXs(kSecNode1, e);
    pipeUpwind(kSecPipeH, e, PIPE_xs, W[414], at(kSecHex, "h1.xs"), X[kSecNode6.xs],
               at(kSecNode6, "xs"));
    nodeLagXs(kSecNode6, e);
}

/* ---- compressor flow block ---------------------------------------------- */

void compressor(const Eval& e)
{
    compressorFlow(e);
    nodeLagH(kSecNode6, e);
    compressorLagXs(e);
    nodeLagXs(kNode, e);
}

/* ---- pack inlet split and the enthalpy lags ----------------------------- */

void packInlet(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    pipeFromNodes(kInB3, e, PIPE_h, kInletSensor, kNode);
    pipeFromNodes(kInB2, e, PIPE_h, kInletSensor, kNode1);
    pipeFromNodes(kTurbineOut, e, PIPE_h, kPackNode, kPackNode1);
    pipeUpwind(kSplit2Pipe3, e, PIPE_h, W[1412], at(kPackHex, "c2.h"), X[kPackNode7.h],
               at(kPackNode7, "h"));
    pipeUpwind(kPipeC, e, PIPE_h, X[kNodeC1.h], at(kNodeC1, "h"), W[1408], at(kPackHex, "c1.h"));
    pipeFlowTarget(kSplit1Pipe3, e);
    pipeMassLag(kSplit1Pipe3, e);
    nodePressure(kSensor1, e);
    nodeLagH(kSensor1, e);
    pipeFromNodes(kConsumerPipeB, e, PIPE_h, kSensor1, kConsumerB);
    pipeFromNodes(kSplit1Pipe2, e, PIPE_h, kSplit1Node, kSensor1);
    separatorLag(e, PIPE_h);
    nodeLagH(kPackNode4, e);
    nodeLagXs(kPackNode4, e);
    pipeUpwind(kPipeH, e, PIPE_h, W[417], at(kSecHex, "h2.h"), W[1400], at(kPackHex, "h1.h"));
    hexHumidityLag(kSecHex, e, HEX_xsh);
    pipeUpwind(kSecPipeH, e, PIPE_h, W[413], at(kSecHex, "h1.h"), X[kSecNode6.h],
               at(kSecNode6, "h"));
    pipeFromNodes(kInB3, e, PIPE_xs, kInletSensor, kNode);
    nodeLagXs(kInletSensor, e);
    /* the inlet pressure is the split node's, held by the neighbouring pipe */
    pipeComplete(kInB4, e, W[pipeW(kInB3, PIPE_pa)], X[kNode8.p]);
    pipeFromNodes(kInB4, e, PIPE_xs, kInletSensor, kNode8);
    nodeLagXs(kNode8, e);
    valveUpwind(kCabTemp, e, VALVE_h, X[kNode8.h], at(kNode8, "h"), X[531],
                {"ECS.nodeTempMassflowSens", "h"});
    pipeFlowTarget(kAvgFront, e);
}

}  // namespace

}  // namespace brisa

extern "C" void equations_10(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        turbineNodes(e);
        packExchanger(e);
        turbine(e);
        packOutletLags(e);
        consumerNodes(e);
        hotSidePipes(e);
        compressor(e);
        packInlet(e);
    }
    vrxPartEpilogue(did, QiErr);
}
