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
#include "stretches.h"

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const NodeRecord& kInletSensor = node("ECS.splitPackIn.nodeTempPressSens");
constexpr const NodeRecord& kNode1 = node("ECS.node1");
constexpr const NodeRecord& kPackNode = node("ECS.pack.node");
constexpr const NodeRecord& kPackNode1 = node("ECS.pack.node1");
constexpr const NodeRecord& kPackNode5 = node("ECS.pack.node5");
constexpr const NodeRecord& kPackNode7 = node("ECS.pack.node7");
constexpr const PipeRecord& kInB3 = pipe("ECS.splitPackIn.pipeB3");
constexpr const PipeRecord& kTurbineOut = pipe("ECS.pack.pipeTurbineOut");
constexpr const PipeRecord& kPipeC = pipe("ECS.pack.pipeC");
constexpr const PipeRecord& kAvgFront = pipe("ECS.cabin.AVGFront");
constexpr const ValveRecord& kByPass = valve("ECS.vByPass.valve");
constexpr const HexRecord& kPackHex = hex("ECS.pack.HEX");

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
        packCycle(e);
        pipeFlowTarget(kAvgFront, e);
    }
    vrxPartEpilogue(did, QiErr);
}
