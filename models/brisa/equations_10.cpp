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

constexpr const NodeRecord& kPackNode5 = node("ECS.pack.node5");
constexpr const PipeRecord& kInB3 = pipe("ECS.splitPackIn.pipeB3");
constexpr const PipeRecord& kPipeC = pipe("ECS.pack.pipeC");
constexpr const PipeRecord& kAvgFront = pipe("ECS.cabin.AVGFront");
constexpr const HexRecord& kPackHex = hex("ECS.pack.HEX");

/* ---- the turbine's nodes ------------------------------------------------ */

void turbineNodes(const Eval& e)
{
    pipeReLag(kInB3, e);
    turbineOutletNodes(e, false);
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
