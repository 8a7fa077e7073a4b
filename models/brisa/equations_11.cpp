/* equations_11 (brisa): the initial-equation share of the cabin outlet
 * ducts, the temperature control with its valve and controller, the primary
 * exchanger's thermal block with its hot-side nodes and pipe, the flows of
 * the pack outlet split, the two ejectors with the primary ram outlet and
 * ram inlet, the split ejector and the bleed system.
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

constexpr const NodeRecord& kMassflowSensor = node("ECS.nodeTempMassflowSens");
constexpr const NodeRecord& kNode8 = node("ECS.node8");
constexpr const NodeRecord& kInletSensor = node("ECS.splitPackIn.nodeTempPressSens");
constexpr const NodeRecord& kFventil = node("ECS.eTC.node_Fventil");
constexpr const NodeRecord& kTempSensor = node("ECS.eTC.nodeTempPressSens1");
constexpr const NodeRecord& kEjectorSensor = node("ECS.splitEjector.nodeTempPressSens");
constexpr const NodeRecord& kPriNode6 = node("ECS.pHEX.node6");
constexpr const PipeRecord& kAvgFront = pipe("ECS.cabin.AVGFront");
constexpr const PipeRecord& kAvgRear = pipe("ECS.cabin.AVGRear");
constexpr const PipeRecord& kInB4 = pipe("ECS.splitPackIn.pipeB4");
constexpr const PipeRecord& kEjB3 = pipe("ECS.splitEjector.pipeB3");
constexpr const PipeRecord& kEjB4 = pipe("ECS.splitEjector.pipeB4");
constexpr const PipeRecord& kEnginePipe = pipe("ECS.bleed.EnginePipe");
constexpr const ValveRecord& kTempValve = valve("ECS.eTC.TempValv");
constexpr const HexRecord& kPriHex = hex("ECS.pHEX.hexPFA2A");

static_assert(samePath(kRamOutlets[1].path, "ECS.pHEX.ramOutlet"), "the primary ram outlet");


/* ---- cabin outlets, pack inlet, temperature control --------------------- */

void temperatureControl(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    pipeMassLag(kAvgFront, e);
    pipeFlow(kAvgRear, e, true);
    nodePressure(kMassflowSensor, e);
    nodePressure(kNode8, e);
    pipeFromNodes(kInB4, e, PIPE_h, kInletSensor, kNode8);
    pipeFromNodes(kInB4, e, PIPE_xw, kInletSensor, kNode8);
    nodeLagXw(kInletSensor, e);
    nodePressure(kFventil, e);
    {
        /* mx[1], the split ejector's pipe flow, was copied by an earlier part;
         * the valve's flow leaves the node */
        const double mx[2] = {W[nodePortVector(kFventil, NODE_mx)], -W[818]};
        const NodeStream in[2] = {stateStream(X, 224, 226, 225), stateStream(X, 196, 198, 197)};
        nodeFlows(kFventil, e, mx);
        nodeMix(kFventil, e, in);
        nodeEnd(kFventil, e);
    }
    pipeEnds(kEjB3, e, W[212], X[kPriNode6.p]);
    pipeFromNodes(kEjB3, e, PIPE_xw, kEjectorSensor, kPriNode6);
    nodeLagXw(kEjectorSensor, e);
    pipeFromNodes(kEjB4, e, PIPE_xw, kEjectorSensor, kFventil);
    nodeLagXs(kFventil, e);
    pipeFromNodes(kEjB4, e, PIPE_xs, kEjectorSensor, kFventil);
    nodeLagXw(kFventil, e);
    W[valveW(kTempValve, VALVE_pb)] = X[kTempSensor.p];
    valveOpening(kTempValve, e);
    valveFlowLag(kTempValve, e);
    pidDerivative(kPidTemp, e, e.DP[344], W[811]);
    e.F[kTempSensor.vp] = W[nodeDvp(kTempSensor)];
    nodeLagXs(kTempSensor, e);
}

/* ---- primary exchanger, its hot-side nodes and pipe --------------------- */

void primaryExchanger(const Eval& e)
{
    hexHumidityLag(kPriHex, e, HEX_xwc);
    hexThermal(kPriHex, e, HexForm::Quotient);
    hexReLags(kPriHex, e);
    primaryHotNodes(e);
}




}  // namespace

}  // namespace brisa

extern "C" void equations_11(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        temperatureControl(e);
        primaryExchanger(e);
        packFlowsAndEjectors(e, EjectorForm::Quotient);
        ejectorPathAndBleedLags(e);
        pipeFlowQ(kEnginePipe, e);
    }
    vrxPartEpilogue(did, QiErr);
}
