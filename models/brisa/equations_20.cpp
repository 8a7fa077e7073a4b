/* equations_20 (brisa): the derivative section's share of the primary heat
 * exchanger group (its wall cells, nodes, hot pipe, ejector and ram outlet),
 * the secondary ejector, the flow laws of the pack's and splits' pipes, the
 * temperature-control branch's contents, the bleed system's contents and
 * flows, the primary ram inlet's pipe, the cabin pipe's resistance and the
 * cabin pressure reference.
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

constexpr const NodeRecord& kEnginNode1 = node("ECS.bleed.EnginNode1");
constexpr const NodeRecord& kNodeBleed = node("nodeBleed");
constexpr const RamOutletRecord& kCabinRamOutlet = kRamOutlets[4];
constexpr const PipeRecord& kEnginePipe = pipe("ECS.bleed.EnginePipe");
constexpr const PipeRecord& kCabinPipe = pipe("ECS.cabin.pipe");
constexpr const HexRecord& kPriHex = hex("ECS.pHEX.hexPFA2A");
constexpr const EjectorRecord& kShexEjector = ejector("ECS.sHEX.ejector");
constexpr const EjectorRecord& kPhexEjector = ejector("ECS.pHEX.ejector");

constexpr const char* kPj = "ECS.pHEX.ejector";
constexpr const char* kSj = "ECS.sHEX.ejector";

/* der(state) towards target with cd.Timp, both members of one path or two. */
void lagTo(const Eval& e, int state, Ref stateName, double target, Ref targetName)
{
    e.F[state] = lag(e, target, targetName, e.X[state], stateName);
}

/* ---- the primary exchanger's cells, nodes and hot pipe --------------------- */

void primaryExchanger(const Eval& e)
{
    hexThermal(kPriHex, e, HexForm::Reciprocal);
    hexReLags(kPriHex, e);
    primaryHotNodes(e);
}



/* ---- the engine pipe, the outlet densities, the cabin ---------------------- */

void bleedAndCabin(const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    pipeFlow(kEnginePipe, e, true);
    pipeFromNodes(kEnginePipe, e, PIPE_h, kNodeBleed, kEnginNode1);
    /* the ejectors' outlet densities and mixture contents */
    ejectorThirdDensity(kShexEjector, e, kEjectorThirdDensityTexts[0]);
    lagTo(e, 115, {kSj, "rho3"}, W[520], {kSj, "rho_third"});
    lagTo(e, 119, {kSj, "xsmx"}, W[530], {kSj, "xsClc"});
    lagTo(e, 120, {kSj, "xwmx"}, W[531], {kSj, "xwClc"});
    ejectorThirdDensity(kPhexEjector, e, kEjectorThirdDensityTexts[1]);
    lagTo(e, 260, {kPj, "rho3"}, W[1110], {kPj, "rho_third"});
    lagTo(e, 264, {kPj, "xsmx"}, W[1120], {kPj, "xsClc"});
    lagTo(e, 265, {kPj, "xwmx"}, W[1121], {kPj, "xwClc"});
    /* the cabin: outlet pressure, the pipe's resistance, the reference */
    ramOutletPressure(kCabinRamOutlet, e);
    W[2494] = X[718];
    pipeResistance(kCabinPipe, e, W[2494], W[2495]);
    W[2538] = W[2495];
    W[2539] = X[604];
    cabinPressureReference(e);
    W[2756] = sum2(W[2757], W[2495], e.DP[743], W[2749]);
    W[2758] = gain(e.DP[744], W[2756]);
}

}  // namespace

}  // namespace brisa

extern "C" void equations_20(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        primaryExchanger(e);
        packFlowsAndEjectors(e, EjectorForm::Reciprocal);
        ejectorPathAndBleedLags(e);
        bleedAndCabin(e);
    }
    vrxPartEpilogue(did, QiErr);
}
