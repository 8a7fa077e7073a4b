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

}  // namespace brisa
