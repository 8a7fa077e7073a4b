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
#include "stretches.h"

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const NodeRecord& kPackNode5 = node("ECS.pack.node5");
constexpr const NodeRecord& kEtcNode = node("ECS.eTC.nodeTempPressSens1");
constexpr const ValveRecord& kTempValve = valve("ECS.eTC.TempValv");
constexpr const PipeRecord& kAvgFront = pipe("ECS.cabin.AVGFront");
constexpr const PipeRecord& kPackPipeC = pipe("ECS.pack.pipeC");
constexpr const HexRecord& kPriHex = hex("ECS.pHEX.hexPFA2A");


/* ---- first block: the condenser's outlet node, then the pack's cycle ---------- */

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
}

/* ---- second block: the inlet split and the loop ------------------------------ */

void inletSplitAndLoop(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    pipeFlow(kAvgFront, e, true);
    ejectorSplitLags(e, true);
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
        packCycle(e);
        inletSplitAndLoop(e);
    }
    vrxPartEpilogue(did, QiErr);
}
