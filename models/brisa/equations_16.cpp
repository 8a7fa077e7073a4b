/* equations_16 (brisa): the derivative section's share of the secondary
 * heat exchanger's ram-air entry and the pack's middle: the ejector valve's
 * flow, the secondary ejector's branch contents, the humidity-spray node
 * with the ram inlet's pipe and the pipe into the exchanger's cold side, the
 * nodes behind the exchangers and the water separator; then the second
 * split of the pack with the first consumer line, the turbine outlet's
 * resistance, the pack's first node, the pack-outlet split's third branch,
 * the second cabin valve's port pressures and the proportional branch of the
 * cabin air-distribution controller.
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

constexpr const ValveRecord& kEjectorValve = valve("ECS.vEjector.valve");
constexpr const NodeRecord& kNode6 = node("ECS.node6");
constexpr const NodeRecord& kShexNode3 = node("ECS.sHEX.node3");
constexpr const NodeRecord& kShexNode4 = node("ECS.sHEX.node4");
constexpr const NodeRecord& kSensorNode = node("ECS.nodeTempPressSens");
constexpr const NodeRecord& kPackNode1 = node("ECS.pack.node1");
constexpr const NodeRecord& kPackOutNode = node("ECS.splitPackOut.nodeTempPressSens");
constexpr const PipeRecord& kRamPipe2 = pipe("ECS.secondaryRamIn.pipe");
constexpr const PipeRecord& kShexInlet = pipe("ECS.pipe_SHEXRamInlet");
constexpr const PipeRecord& kPackSplit2Pipe2 = pipe("ECS.pack.splitTwoOutlets2.pipe2");
constexpr const PipeRecord& kPackSplit2Pipe3 = pipe("ECS.pack.splitTwoOutlets2.pipe3");
constexpr const PipeRecord& kTurbineOut = pipe("ECS.pack.pipeTurbineOut");
constexpr const PipeRecord& kPackOutB3 = pipe("ECS.splitPackOut.pipeB3");
constexpr const PipeRecord& kPackOutB4 = pipe("ECS.splitPackOut.pipeB4");
constexpr const EjectorRecord& kShexEjector = ejector("ECS.sHEX.ejector");
constexpr const HexRecord& kSecHex = hex("ECS.sHEX.hexPFA2A");

constexpr const char* kEjector = "ECS.sHEX.ejector";
constexpr const char* kSpray = "ECS.nodeHumSpray";

/* ---- first block -------------------------------------------------------- */

void ejectorSide(const Eval& e)
{
    const double* X = e.X;
    const double* W = e.W;
    double* F = e.F;
    valveFlowLag(kEjectorValve, e);
    valveUpwind(kEjectorValve, e, VALVE_xw, X[67], {"ECS.node3", "xw"}, X[78], {"ECS.node6", "xw"});
    nodeLagXw(kNode6, e);
    ejectorPortLag(kShexEjector, e, 1, EJC_xw, W[528], {kEjector, "xwin1"});
    ejectorPortLag(kShexEjector, e, 3, EJC_xs, e.DP[291], {"ECS.sHEX.ramOutlet", "xs"});
    ejectorPortLag(kShexEjector, e, 2, EJC_xs, W[527], {kEjector, "xsin2"});
    ejectorPortLag(kShexEjector, e, 1, EJC_xs, W[526], {kEjector, "xsin1"});
    nodeLagH(kShexNode4, e);
    ejectorPortLag(kShexEjector, e, 2, EJC_h, W[425], {"ECS.sHEX.hexPFA2A.c2", "h"});
    nodeLagXs(kShexNode4, e);
    F[122] = lag(e, W[424], {"ECS.sHEX.hexPFA2A.c2", "p"}, X[122], {kEjector, "pin2"});
    hexHumidityLag(kSecHex, e, HEX_xsc);
}

void ramAirEntry(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    /* port 1 of the spray node is the ram-inlet pipe; the water the separator
     * removes is sprayed in */
    W[712] = -X[81], W[713] = X[83], W[714] = X[85], W[715] = X[84];
    W[1758] = e.DP[504] * X[411];
    W[720] = W[1758] * X[409];
    W[721] = W[1758] * 4200;
    sprayNodeMain(kSprayNode, e);
    W[2956] = X[169];
    pipeComplete(kShexInlet, e, W[2955], W[2956]);
    sprayNodePressure(kSprayNode, e);
    pipeUpwind(kShexInlet, e, PIPE_xw, W[423], {"ECS.sHEX.hexPFA2A.c1", "xw"}, X[173],
               {kSpray, "xw"});
    sprayNodeCondensation(kSprayNode, e);
    leaveCall();
    sprayNodeLagXw(kSprayNode, e);
    /* the ram inlet: its pipe runs from the recovered total pressure */
    ramInletRecovery(kRamInlets[1], kRamPipe2, e, X[169]);
    pipeUpwind(kRamPipe2, e, PIPE_xw, W[9], {"fd", "xw"}, X[173], {kSpray, "xw"});
    sprayNodeLagXs(kSprayNode, e);
    pipeUpwind(kRamPipe2, e, PIPE_xs, W[7], {"fd", "xs"}, X[172], {kSpray, "xs"});
    pipeFriction(kRamPipe2, e, W[389], W[390], false);
    pipeProperties(kRamPipe2, e);
    pipeReLag(kRamPipe2, e);
    leaveCall();
    pipeFlow(kRamPipe2, e, true);
    pipeUpwind(kRamPipe2, e, PIPE_h, X[86], {"ECS.secondaryRamIn.ramInlet3_1", "h"}, X[171],
               {kSpray, "h"});
    sprayNodeLagH(kSprayNode, e);
    pipeUpwind(kShexInlet, e, PIPE_h, W[421], {"ECS.sHEX.hexPFA2A.c1", "h"}, X[171],
               {kSpray, "h"});
    pipeUpwind(kShexInlet, e, PIPE_xs, W[422], {"ECS.sHEX.hexPFA2A.c1", "xs"}, X[172],
               {kSpray, "xs"});
    nodeLagXs(kShexNode3, e);
}


/* ---- second block ------------------------------------------------------- */

void consumerLine(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    {
        W[3068] = X[703];
        const double mx[2] = {W[751], -W[3068]};
        const NodeStream in[2] = {stateStream(X, 391, 393, 392), stateStream(X, 705, 707, 706)};
        nodeBlock(kSensorNode, e, mx, in);
    }
    consumerLineA(e);
}

void packOutlet(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    W[1668] = W[1411];
    W[1669] = X[174];
    W[1675] = W[1668] - W[1669];
    pipeUpwind(kPackSplit2Pipe2, e, PIPE_xw, W[1414], {"ECS.pack.HEX.c2", "xw"}, X[177],
               {kSensorNode.path, "xw"});
    pipeFriction(kPackSplit2Pipe2, e, W[1668], W[1669], false);
    pipeProperties(kPackSplit2Pipe2, e);
    pipeFlow(kPackSplit2Pipe2, e, true);
    pipeReLag(kPackSplit2Pipe2, e);
    pipeComplete(kPackSplit2Pipe3, e, W[1411], X[404]);
    /* the turbine outlet: resistance and Reynolds lag only */
    pipeFriction(kTurbineOut, e, X[317], W[1331], false);
    pipeProperties(kTurbineOut, e);
    pipeReLag(kTurbineOut, e);
    leaveCall();
    nodePressure(kPackNode1, e);
    {
        W[701] = -X[513];
        const double mx[3] = {X[312], W[1385], -W[701]};
        const NodeStream in[3] = {stateStream(X, 314, 316, 315), {W[1518], X[355], X[354]},
                                  stateStream(X, 514, 516, 515)};
        nodeBlock(kPackNode1, e, mx, in);
    }
    pipeComplete(kPackOutB3, e, W[1499], X[473]);
    nodePressure(kPackOutNode, e);
    e.F[472] = W[1991];
    W[1975] = W[1968] - W[1969];
    pipeUpwind(kPackOutB4, e, PIPE_xw, W[1502], {"ECS.pack.Condenser.c2", "xw"}, X[533],
               {"ECS.nodeTempMassflowSens", "xw"});
    nodeLagXw(kPackOutNode, e);
    /* the second cabin valve's ports; the controller's proportional branch */
    W[2721] = X[530];
    W[2722] = W[2659];
    W[2921] = sum2(DP[807], DP[809], DP[808], W[2592]);
    W[2928] = sum2(W[2929], W[2921], DP[795], W[2659]);
    W[2930] = gain(DP[796], W[2928]);
}

}  // namespace

}  // namespace brisa

extern "C" void equations_16(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        ejectorSide(e);
        ramAirEntry(e);
        packSplitNodes(e);
        consumerLine(e);
        packOutlet(e);
    }
    vrxPartEpilogue(did, QiErr);
}
