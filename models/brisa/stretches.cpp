/* stretches: the runs of calls that two equation parts share (see
 * stretches.h). */
#include "stretches.h"

#include "instances.h"
#include "part_helpers.h"

namespace brisa {

namespace {

constexpr const NodeRecord& kCabin = node("ECS.cabin.nodeTempPressSens");
constexpr const NodeRecord& kCabin1 = node("ECS.cabin.nodeTempPressSens1");
constexpr const NodeRecord& kCabin2 = node("ECS.cabin.nodeTempPressSens2");
constexpr const NodeRecord& kCabin3 = node("ECS.cabin.nodeTempPressSens3");
constexpr const NodeRecord& kCabin4 = node("ECS.cabin.nodeTempPressSens4");
constexpr const NodeRecord& kNode5 = node("ECS.node5");
constexpr const NodeRecord& kMassflow = node("ECS.nodeTempMassflowSens");
constexpr const PipeRecord& kPackOutB3 = pipe("ECS.splitPackOut.pipeB3");
constexpr const PipeRecord& kAvgFront = pipe("ECS.cabin.AVGFront");
constexpr const PipeRecord& kAvgRear = pipe("ECS.cabin.AVGRear");
constexpr const PipeRecord& kAvgOutlet = pipe("ECS.cabin.AVGOutlet");
constexpr const PipeRecord& kAvionicsInlet = pipe("ECS.cabin.CabinAvionicsInlet");
constexpr const PipeRecord& kAvionicsOutlet = pipe("ECS.cabin.CabinAvionicsOutlet");
constexpr const PipeRecord& kInletOutlet = pipe("ECS.cabin.CabinInletOutlet");
constexpr const ValveRecord& kV24 = valve("ECS.cabin.v24HAM");

constexpr const NodeRecord& kNode = node("ECS.node");
constexpr const NodeRecord& kPackNode4 = node("ECS.pack.node4");
constexpr const NodeRecord& kSecNode1 = node("ECS.sHEX.node1");
constexpr const NodeRecord& kSecNode3 = node("ECS.sHEX.node3");
constexpr const NodeRecord& kSecNode4 = node("ECS.sHEX.node4");
constexpr const NodeRecord& kSecNode6 = node("ECS.sHEX.node6");
constexpr const PipeRecord& kSecPipeH = pipe("ECS.sHEX.pipeH");
constexpr const HexRecord& kPackHex = hex("ECS.pack.HEX");
constexpr const HexRecord& kSecHex = hex("ECS.sHEX.hexPFA2A");

}  // namespace

void cabinMixingNodes(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    nodePressure(kCabin3, e);
    nodeRate(kCabin3, e);
    pipeFromNodes(kAvionicsOutlet, e, PIPE_xw, kCabin3, kCabin);
    nodeLagXw(kCabin3, e);
    {
        const NodeStream in[2] = {stateStream(X, 455, 457, 456), stateStream(X, 652, 654, 653)};
        nodeBlockAsLeft(kNode5, e, in);
    }
    pipeUpwind(kPackOutB3, e, PIPE_xw, W[1502], {"ECS.pack.Condenser.c2", "xw"}, X[475],
               {kNode5.path, "xw"});
    nodeLagXw(kNode5, e);
    pipeDp(kAvionicsInlet, e);
    pipeFromNodes(kAvionicsInlet, e, PIPE_xw, kNode5, kCabin3);
    pipeFromNodes(kAvionicsOutlet, e, PIPE_xs, kCabin3, kCabin);
    nodeLagH(kNode5, e);
    nodeLagH(kCabin3, e);
    nodeLagXs(kCabin3, e);
    nodeLagXs(kNode5, e);
    pipeFromNodes(kAvionicsInlet, e, PIPE_xs, kNode5, kCabin3);
    pipeFromNodes(kAvionicsInlet, e, PIPE_h, kNode5, kCabin3);
    pipeFromNodes(kAvionicsOutlet, e, PIPE_h, kCabin3, kCabin);
    nodeLagH(kCabin, e);
    nodePressure(kCabin4, e);
    nodeRate(kCabin4, e);
    pipeDp(kAvgOutlet, e);
    pipeFromNodes(kAvgOutlet, e, PIPE_xw, kCabin4, kCabin);
    nodePressure(kCabin1, e);
    {
        const double mx[3] = {-W[2272], -X[629], -X[634]};
        const NodeStream in[3] = {stateStream(X, 646, 648, 647), stateStream(X, 631, 633, 632),
                                  stateStream(X, 636, 638, 637)};
        nodeBlock(kCabin1, e, mx, in);
    }
    nodeLagXw(kCabin4, e);
    pipeDp(kAvgRear, e);
    pipeFromNodes(kAvgRear, e, PIPE_xw, kCabin1, kCabin4);
    nodeLagXw(kMassflow, e);
    valveFromNodes(kV24, e, VALVE_xw, kMassflow, kCabin1);
    nodeLagXw(kCabin1, e);
    pipeDp(kAvgFront, e);
    pipeFromNodes(kAvgFront, e, PIPE_xw, kCabin1, kCabin4);
    pipeFromNodes(kAvgOutlet, e, PIPE_xs, kCabin4, kCabin);
    nodeLagXs(kCabin4, e);
    pipeFromNodes(kAvgRear, e, PIPE_xs, kCabin1, kCabin4);
    pipeFromNodes(kAvgFront, e, PIPE_xs, kCabin1, kCabin4);
    nodeLagXs(kCabin1, e);
    pipeFromNodes(kAvgRear, e, PIPE_h, kCabin1, kCabin4);
    nodeLagH(kCabin1, e);
    nodeLagH(kCabin4, e);
    pipeFromNodes(kAvgOutlet, e, PIPE_h, kCabin4, kCabin);
    nodeLagXw(kCabin, e);
    pipeFromNodes(kInletOutlet, e, PIPE_xw, kCabin2, kCabin);
}

void packExchangerNode(const Eval& e, bool clearFrames)
{
    const double* X = e.X;
    double* W = e.W;
    nodePressure(kPackNode4, e);
    {
        /* the condenser's hot flow leaves through the second port */
        const double mx[2] = {X[kPackHex.x], -X[kCondenser.x]};
        nodeFlows(kPackNode4, e, mx);
    }
    W[1400] = X[422], W[1401] = X[419], W[1402] = X[420];
    W[1408] = X[373], W[1409] = X[370], W[1410] = X[371];
    W[1412] = X[400], W[1413] = X[401], W[1414] = X[402];
    W[1399] = X[418], W[1407] = X[369], W[1411] = X[399];
    hexProperties(kPackHex, e);
    if (!clearFrames) leaveCall();
    nodeStreamFlow(kPackNode4, e, NODE_qin, 0, W[1429]);
    if (clearFrames) leaveCall();
    nodeStreamFlow(kPackNode4, e, NODE_qin, 1, W[1517]);
    nodeStreamFlow(kPackNode4, e, NODE_xsin, 0, X[332]);
    nodeStreamFlow(kPackNode4, e, NODE_xsin, 1, X[353]);
    nodeStreamFlow(kPackNode4, e, NODE_xwin, 0, X[331]);
    nodeStreamFlow(kPackNode4, e, NODE_xwin, 1, X[352]);
    nodeMixture(kPackNode4, e);
    nodeEnd(kPackNode4, e);
    nodeLagXw(kPackNode4, e);
}

void compressorNodes(const Eval& e, bool clearFrames)
{
    const double* X = e.X;
    double* W = e.W;
    const int mxNode = nodePortVector(kNode, NODE_mx);
    {
        const double mx[2] = {W[mxNode], -X[304]};
        nodeFlows(kNode, e, mx);
    }
    nodeStreamFlow(kNode, e, NODE_qin, 0, X[435]);
    compressorMain(e, clearFrames);
    if (clearFrames) leaveCall();
    nodeStreamFlow(kNode, e, NODE_qin, 1, W[662]);
    nodeStreamFlow(kNode, e, NODE_xsin, 0, X[437]);
    nodeStreamFlow(kNode, e, NODE_xsin, 1, X[306]);
    nodeStreamFlow(kNode, e, NODE_xwin, 0, X[436]);
    nodeStreamFlow(kNode, e, NODE_xwin, 1, X[305]);
    nodeMixture(kNode, e);
    nodeEnd(kNode, e);
    nodePressure(kNode, e);
    nodePressure(kSecNode6, e);
    {
        /* the secondary hot pipe's flow as node1 of that exchanger counts it */
        const int mxNode1 = nodePortVector(kSecNode1, NODE_mx);
        W[mxNode1] = -X[kSecPipeH.x + PIPE_m];
        const double mx[2] = {-W[mxNode + 1], -W[mxNode1]};
        nodeFlows(kSecNode6, e, mx);
    }
    compressorOutletEnthalpy(e);
    if (clearFrames) leaveCall();
    const NodeStream in[2] = {{W[596], X[306], X[305]}, stateStream(X, 151, 153, 152)};
    nodeMix(kSecNode6, e, in);
    nodeEnd(kSecNode6, e);
}

void secondaryExchangerNodes(const Eval& e, bool clearFrames)
{
    const double* X = e.X;
    double* W = e.W;
    nodePressure(kSecNode1, e);
    {
        const int mx = nodePortVector(kSecNode1, NODE_mx);
        const double flows[2] = {W[mx], -X[kSecHex.x]};
        nodeFlows(kSecNode1, e, flows);
    }
    nodeStreamFlow(kSecNode1, e, NODE_qin, 0, X[151]);
    W[413] = X[135], W[414] = X[132], W[415] = X[133];
    W[417] = X[107], W[418] = X[104], W[419] = X[105];
    W[421] = X[148], W[422] = X[145], W[423] = X[146];
    W[425] = X[140], W[426] = X[137], W[427] = X[138];
    W[412] = X[131], W[416] = X[103];
    W[2955] = X[144]; /* the ram pipe starts at the exchanger's cold inlet */
    W[420] = W[2955];
    W[424] = X[136];
    hexProperties(kSecHex, e);
    if (!clearFrames) leaveCall();
    nodeStreamFlow(kSecNode1, e, NODE_qin, 1, W[442]);
    if (clearFrames) leaveCall();
    nodeStreamFlow(kSecNode1, e, NODE_xsin, 0, X[153]);
    nodeStreamFlow(kSecNode1, e, NODE_xsin, 1, X[92]);
    nodeStreamFlow(kSecNode1, e, NODE_xwin, 0, X[152]);
    nodeStreamFlow(kSecNode1, e, NODE_xwin, 1, X[91]);
    nodeMixture(kSecNode1, e);
    nodeEnd(kSecNode1, e);
    nodePressure(kSecNode3, e);
    {
        /* the ram-air pipe's values pass through the node's own aliases, each
         * copy made where it is used */
        W[716] = -X[698];
        const double mx[2] = {W[716], -X[kSecHex.x + 1]};
        nodeFlows(kSecNode3, e, mx);
        W[717] = X[700];
        nodeStreamFlow(kSecNode3, e, NODE_qin, 0, W[717]);
        nodeStreamFlow(kSecNode3, e, NODE_qin, 1, W[443]);
        W[718] = X[702];
        nodeStreamFlow(kSecNode3, e, NODE_xsin, 0, W[718]);
        nodeStreamFlow(kSecNode3, e, NODE_xsin, 1, X[94]);
        W[719] = X[701];
        nodeStreamFlow(kSecNode3, e, NODE_xwin, 0, W[719]);
        nodeStreamFlow(kSecNode3, e, NODE_xwin, 1, X[93]);
        nodeMixture(kSecNode3, e);
        nodeEnd(kSecNode3, e);
    }
    nodeLagXw(kSecNode3, e);
    nodePressure(kSecNode4, e);
}

}  // namespace brisa
