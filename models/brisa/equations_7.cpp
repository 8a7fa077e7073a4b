/* equations_7 (brisa): the initial-equation share of the two ejectors and
 * the nodes that feed them, the secondary heat exchanger's derivatives, the
 * ram-air channel of the secondary exchanger with the humidity-spray node
 * and its ram inlet, and the pack's water-separator split with the nodes
 * around the pack exchanger.
 *
 * Straight-line calls of the families in the model's order, in two
 * stretches that follow each other without a break. */
#include "families.h"
#include "instances.h"
#include "part_helpers.h"
#include "stretches.h"

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const HexRecord& kSecondaryHex = hex("ECS.sHEX.hexPFA2A");
constexpr const EjectorRecord& kPrimaryEjector = ejector("ECS.pHEX.ejector");
constexpr const EjectorRecord& kSecondaryEjector = ejector("ECS.sHEX.ejector");
constexpr const NodeRecord& kSecNode3 = node("ECS.sHEX.node3");
constexpr const NodeRecord& kSecNode4 = node("ECS.sHEX.node4");
constexpr const NodeRecord& kNode6 = node("ECS.node6");
constexpr const NodeRecord& kConsumerSensor = node("ECS.nodeTempPressSens");
constexpr const PipeRecord& kRamInletPipe = pipe("ECS.pipe_SHEXRamInlet");
constexpr const PipeRecord& kSecondaryRamPipe = pipe("ECS.secondaryRamIn.pipe");
constexpr const ValveRecord& kEjectorValve = valve("ECS.vEjector.valve");
constexpr const ActuatorRecord& kEjectorDrive = actuator("ECS.vEjector.actuator");
constexpr const RamInletRecord& kSecondaryRamIn = kRamInlets[1];
constexpr const SprayNodeRecord& kSpray = kSprayNode;

constexpr const char* kSecondaryRamOutlet = "ECS.sHEX.ramOutlet";
constexpr const char* kPrimaryRamOutlet = "ECS.pHEX.ramOutlet";

/* ---- the secondary exchanger and its ejector --------------------------------- */

void secondaryExchangerAndEjector(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    const EjectorRecord& j = kSecondaryEjector;
    {
        const double mx[2] = {X[88], -W[509]};
        const NodeStream in[2] = {{W[443], X[94], X[93]}, {W[510], W[511], W[512]}};
        nodeBlock(kSecNode4, e, mx, in);
        nodeLagXw(kSecNode4, e);
    }
    ejectorMixing(j, e);
    {
        const double mx[3] = {-W[328], -W[1090], -W[500]};
        const NodeStream in[3] = {stateStream(X, 521, 523, 522), {W[1092], W[1093], W[1094]},
                                  {W[502], W[503], W[504]}};
        nodeBlock(kNode6, e, mx, in);
    }
    ejectorInlets(j, e, stateStream(X, 80, 77, 78), W[426], W[427]);
    ejectorDp(j, e, 3);
    ejectorLag(j, e, 3, EJ_xw3, e.DP[292], {kSecondaryRamOutlet, "xw"}, EJ_xwmx);
    hexDerivatives(kSecondaryHex, e, false);
    ejectorDp(j, e, 2);
    ejectorLag(j, e, 2, EJ_xw2, W[j.w + EJW_xwin2], {j.path, "xwin2"}, EJ_xwmx);
}

/* ---- the primary ejector to the pack nodes ------------------------------------ */

void primaryEjector(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    const double* DP = e.DP;
    const EjectorRecord& j = kPrimaryEjector;
    ejectorMixing(j, e);
    ejectorLagHmix(j, e);
    ejectorInlets(j, e, stateStream(X, 80, 77, 78), W[1016], W[1017]);
    ejectorDp(j, e, 3);
    ejectorLag(j, e, 3, EJ_xw3, DP[401], {kPrimaryRamOutlet, "xw"}, EJ_xwmx);
    ejectorDp(j, e, 2);
    ejectorLag(j, e, 2, EJ_xw2, W[j.w + EJW_xwin2], {j.path, "xwin2"}, EJ_xwmx);
    ejectorLag(j, e, 1, EJ_xw1, W[j.w + EJW_xwin1], {j.path, "xwin1"}, EJ_xwmx);
    ejectorLag(j, e, 3, EJ_xs3, DP[400], {kPrimaryRamOutlet, "xs"}, EJ_xsmx);
    ejectorLag(j, e, 2, EJ_xs2, W[j.w + EJW_xsin2], {j.path, "xsin2"}, EJ_xsmx);
    /* the ejector valve between node 3 and node 6 */
    W[valveW(kEjectorValve, VALVE_pa)] = X[65];
    W[valveW(kEjectorValve, VALVE_pb)] = X[76];
    valveCore(kEjectorValve, kEjectorDrive, e);
    valveUpwind(kEjectorValve, e, VALVE_xw, X[67], {"ECS.node3", "xw"}, X[78],
                {kNode6.path, "xw"});
}

/* Single lags whose blocks stand elsewhere. */
void scatteredLags(const Eval& e)
{
    const double* W = e.W;
    const double* DP = e.DP;
    const EjectorRecord& j = kSecondaryEjector;
    nodeLagXw(kNode6, e);
    ejectorLag(j, e, 1, EJ_xw1, W[j.w + EJW_xwin1], {j.path, "xwin1"}, EJ_xwmx);
    ejectorLag(j, e, 3, EJ_xs3, DP[291], {kSecondaryRamOutlet, "xs"}, EJ_xsmx);
    ejectorLag(j, e, 2, EJ_xs2, W[j.w + EJW_xsin2], {j.path, "xsin2"}, EJ_xsmx);
    ejectorLag(j, e, 1, EJ_xs1, W[j.w + EJW_xsin1], {j.path, "xsin1"}, EJ_xsmx);
    nodeLagH(kSecNode4, e);
    ejectorLag(j, e, 2, EJ_h2, W[425], {kSecondaryHex.path, "c2.h"}, EJ_hmix);
    nodeLagXs(kSecNode4, e);
    e.F[j.x + EJ_pin2] = lag(e, W[424], {kSecondaryHex.path, "c2.p"}, e.X[j.x + EJ_pin2],
                             {j.path, "pin2"});
    hexLagXsc(kSecondaryHex, e);
}

/* The secondary exchanger's ram-air channel: ram inlet, spray node and the
 * pipe to the exchanger's cold inlet. */
void ramAirChannel(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    constexpr const char* kSprayPath = "ECS.nodeHumSpray";
    constexpr const char* kRamPath = "ECS.secondaryRamIn.ramInlet3_1";
    W[712] = -X[81], W[713] = X[83], W[714] = X[85], W[715] = X[84];
    /* the water separator's water is sprayed into the ram air */
    W[1758] = DP[504] * X[411];
    W[720] = W[1758] * X[409];
    W[721] = W[1758] * 4200;
    sprayNodeMain(kSpray, e);
    pipeComplete(kRamInletPipe, e, W[2955], X[169]);
    sprayNodePressure(kSpray, e);
    pipeUpwind(kRamInletPipe, e, PIPE_xw, W[423], {kSecondaryHex.path, "c1.xw"}, X[173],
               {kSprayPath, "xw"});
    sprayNodeCondensation(kSpray, e);
    sprayNodeLagXw(kSpray, e);
    ramInletRecovery(kSecondaryRamIn, kSecondaryRamPipe, e, X[169]);
    pipeUpwind(kSecondaryRamPipe, e, PIPE_xw, W[9], {"fd", "xw"}, X[173], {kSprayPath, "xw"});
    sprayNodeLagXs(kSpray, e);
    pipeUpwind(kSecondaryRamPipe, e, PIPE_xs, W[7], {"fd", "xs"}, X[172], {kSprayPath, "xs"});
    pipeFriction(kSecondaryRamPipe, e, W[389], W[390], false);
    pipeProperties(kSecondaryRamPipe, e);
    pipeReLag(kSecondaryRamPipe, e);
    pipeFlow(kSecondaryRamPipe, e, true);
    pipeUpwind(kSecondaryRamPipe, e, PIPE_h, X[86], {kRamPath, "h"}, X[171], {kSprayPath, "h"});
    sprayNodeLagH(kSpray, e);
    pipeUpwind(kRamInletPipe, e, PIPE_h, W[421], {kSecondaryHex.path, "c1.h"}, X[171],
               {kSprayPath, "h"});
    pipeUpwind(kRamInletPipe, e, PIPE_xs, W[422], {kSecondaryHex.path, "c1.xs"}, X[172],
               {kSprayPath, "xs"});
    nodeLagXs(kSecNode3, e);
}

void packNodes(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    packSplitNodes(e);
    /* the consumer sensor node's flows and the contents part 8 does not take */
    W[3068] = X[703];
    const double mx[2] = {W[751], -W[3068]};
    nodeFlows(kConsumerSensor, e, mx);
    nodeStreamFlow(kConsumerSensor, e, NODE_qin, 0, X[391]);
    nodeStreamFlow(kConsumerSensor, e, NODE_qin, 1, X[705]);
    nodeStreamFlow(kConsumerSensor, e, NODE_xsin, 0, X[393]);
    nodeStreamFlow(kConsumerSensor, e, NODE_xsin, 1, X[707]);
    nodeStreamFlow(kConsumerSensor, e, NODE_xwin, 0, X[392]);
}

}  // namespace

}  // namespace brisa

extern "C" void equations_7(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        secondaryExchangerAndEjector(e);
        primaryEjector(e);
        scatteredLags(e);
        ramAirChannel(e);
        packNodes(e);
    }
    vrxPartEpilogue(did, QiErr);
}
