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

constexpr const NodeRecord& kTempSensor = node("ECS.eTC.nodeTempPressSens1");
constexpr const PipeRecord& kAvgFront = pipe("ECS.cabin.AVGFront");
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
    ejectorSplitLags(e, false);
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
