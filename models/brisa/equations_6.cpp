/* equations_6 (brisa): the initial-equation share of the primary heat
 * exchanger's cold channel with its ram inlet and ejector ports, the pack
 * inlet valve and cabin-temperature valve, the pack heat exchanger, the
 * compressor between its two nodes and the secondary heat exchanger's
 * property group with the nodes at its ports.
 *
 * Straight-line calls of the families in the model's order, in two
 * stretches that follow each other without a break. */
#include "families.h"
#include "instances.h"
#include "part_helpers.h"

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const HexRecord& kPrimaryHex = hex("ECS.pHEX.hexPFA2A");
constexpr const HexRecord& kPackHex = hex("ECS.pack.HEX");
constexpr const HexRecord& kSecondaryHex = hex("ECS.sHEX.hexPFA2A");
constexpr const NodeRecord& kHexNode2 = node("ECS.pHEX.node2");
constexpr const NodeRecord& kHexNode3 = node("ECS.pHEX.node3");
constexpr const NodeRecord& kHexNode4 = node("ECS.pHEX.node4");
constexpr const NodeRecord& kNode3 = node("ECS.node3");
constexpr const NodeRecord& kNode8 = node("ECS.node8");
constexpr const NodeRecord& kNode = node("ECS.node");
constexpr const NodeRecord& kPackNode4 = node("ECS.pack.node4");
constexpr const NodeRecord& kSecNode1 = node("ECS.sHEX.node1");
constexpr const NodeRecord& kSecNode3 = node("ECS.sHEX.node3");
constexpr const NodeRecord& kSecNode4 = node("ECS.sHEX.node4");
constexpr const NodeRecord& kSecNode6 = node("ECS.sHEX.node6");
constexpr const NodeRecord& kPackInlet = node("ECS.splitPackIn.nodeTempPressSens");
constexpr const PipeRecord& kHexOutlet = pipe("ECS.eTC.pipePHEXOut");
constexpr const PipeRecord& kPrimaryRamPipe = pipe("ECS.primaryRamIn.pipe");
constexpr const PipeRecord& kEjectorB2 = pipe("ECS.splitEjector.pipeB2");
constexpr const PipeRecord& kPackOutB2 = pipe("ECS.splitPackOut.pipeB2");
constexpr const PipeRecord& kPackOutB4 = pipe("ECS.splitPackOut.pipeB4");
constexpr const PipeRecord& kAvgRear = pipe("ECS.cabin.AVGRear");
constexpr const PipeRecord& kWaterSplit2 = pipe("ECS.pack.splitTwoOutlets1.pipe2");
constexpr const PipeRecord& kWaterSplit3 = pipe("ECS.pack.splitTwoOutlets1.pipe3");
constexpr const ValveRecord& kPackPress = valve("ECS.vPackPress.valve");
constexpr const ValveRecord& kCabTemp = valve("ECS.vCabTemp.valve");
constexpr const ActuatorRecord& kPackPressDrive = actuator("ECS.vPackPress.actuator");
constexpr const ActuatorRecord& kCabTempDrive = actuator("ECS.vCabTemp.actuator");
constexpr const EjectorRecord& kPrimaryEjector = ejector("ECS.pHEX.ejector");
constexpr const EjectorRecord& kSecondaryEjector = ejector("ECS.sHEX.ejector");
constexpr const RamInletRecord& kPrimaryRamIn = kRamInlets[0];
constexpr const RamOutletRecord& kSecondaryRamOut = kRamOutlets[0];

/* ---- the primary heat exchanger to node 8 ----------------------------------- */

void primaryExchanger(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    W[1006] = W[896], W[1010] = X[289], W[1014] = X[281];
    W[338] = X[289]; /* the primary ram pipe ends at the exchanger's cold inlet */
    hexProperties(kPrimaryHex, e);
    leaveCall();
    /* node 2: its flows come from part 5 */
    const NodeStream in2[2] = {{W[1032], X[237], X[236]}, stateStream(X, 209, 211, 210)};
    nodeMix(kHexNode2, e, in2);
    nodeEnd(kHexNode2, e);
    nodeLagXw(kHexNode2, e);
    W[897] = X[189];
    pipeComplete(kHexOutlet, e, W[896], W[897]);
    nodePressure(kHexNode3, e);
    {
        W[1199] = X[70], W[1200] = -X[233];
        const double mx[2] = {W[1199], W[1200]};
        const NodeStream in[2] = {stateStream(X, 72, 74, 73), {W[1033], X[239], X[238]}};
        nodeBlock(kHexNode3, e, mx, in);
    }
    ramInletRecovery(kPrimaryRamIn, kPrimaryRamPipe, e, W[pipeW(kPrimaryRamPipe, PIPE_pb)]);
    pipeUpwind(kPrimaryRamPipe, e, PIPE_xw, W[9], {"fd", "xw"}, W[1013],
               {kPrimaryHex.path, "c1.xw"});
    nodeLagXw(kHexNode3, e);
}

void ejectorBranch(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    nodePressure(kNode3, e);
    {
        W[328] = -X[520];
        const double mx[2] = {W[327], W[328]};
        const NodeStream in[2] = {stateStream(X, 219, 221, 220), stateStream(X, 521, 523, 522)};
        nodeBlock(kNode3, e, mx, in);
    }
    pipeDp(kEjectorB2, e);
    pipeUpwind(kEjectorB2, e, PIPE_xw, X[230], {"ECS.splitEjector.nodeTempPressSens", "xw"},
               X[67], {kNode3.path, "xw"});
    nodeLagXw(kNode3, e);
    nodeLagXs(kNode3, e);
    nodePressure(kHexNode4, e);
    W[1171] = X[233];
    ejectorPorts(kPrimaryEjector, e);
    {
        W[1172] = -X[262];
        const double mx[2] = {W[1171], W[1172]};
        const NodeStream in[2] = {{W[1033], X[239], X[238]}, {W[1100], W[1101], W[1102]}};
        nodeBlock(kHexNode4, e, mx, in);
    }
    nodeLagXw(kHexNode4, e);
    ejectorPorts(kSecondaryEjector, e);
    ramOutletState(kSecondaryRamOut, e, W[506], {kSecondaryEjector.path, "p3.hn"}, W[507],
                   W[508]);
}

void packOutletToNode8(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    /* the pack outlet split's branches start at the copy of its node's
     * pressure that part 3 makes */
    pipeResistance(kPackOutB2, e, W[1499], X[525]);
    pipeResistance(kPackOutB4, e, W[1499], X[530]);
    W[valveW(kPackPress, VALVE_pa)] = X[189];
    W[valveW(kPackPress, VALVE_pb)] = W[1842];
    valveCore(kPackPress, kPackPressDrive, e);
    /* the rear duct runs parallel to the front one, between its pressures */
    pipeResistance(kAvgRear, e, W[2659], W[2660]);
    e.F[534] = W[2263]; /* the mass-flow sensor's dvp from part 4 */
    const double mx[2] = {W[796], W[797]};
    nodeFlows(kNode8, e, mx);
    const NodeStream in[2] = {stateStream(X, 445, 447, 446), stateStream(X, 486, 488, 487)};
    nodeMix(kNode8, e, in);
    nodeEnd(kNode8, e);
}

/* ---- the pack and the secondary heat exchanger ------------------------------ */

void cabinTemperatureValve(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    constexpr const char* kSensor = "ECS.nodeTempMassflowSens";
    W[valveW(kCabTemp, VALVE_pa)] = X[184];
    W[valveW(kCabTemp, VALVE_pb)] = X[530];
    valveCore(kCabTemp, kCabTempDrive, e);
    valveUpwind(kCabTemp, e, VALVE_xw, X[186], {kNode8.path, "xw"}, X[533], {kSensor, "xw"});
    nodeLagXw(kNode8, e);
    nodeLagH(kNode8, e);
    valveUpwind(kCabTemp, e, VALVE_xs, X[185], {kNode8.path, "xs"}, X[532], {kSensor, "xs"});
}

void packExchanger(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    nodePressure(kPackNode4, e);
    const double mx[2] = {X[327], -X[348]};
    nodeFlows(kPackNode4, e, mx);
    W[1400] = X[422], W[1401] = X[419], W[1402] = X[420];
    W[1408] = X[373], W[1409] = X[370], W[1410] = X[371];
    W[1412] = X[400], W[1413] = X[401], W[1414] = X[402];
    W[1399] = X[418], W[1407] = X[369], W[1411] = X[399];
    hexProperties(kPackHex, e);
    leaveCall();
    const NodeStream in[2] = {{W[1429], X[332], X[331]}, {W[1517], X[353], X[352]}};
    nodeMix(kPackNode4, e, in);
    nodeEnd(kPackNode4, e);
    nodeLagXw(kPackNode4, e);
    pipeComplete(kWaterSplit2, e, X[384], X[179]);
    W[pipeW(kWaterSplit3, PIPE_pa)] = W[pipeW(kWaterSplit2, PIPE_pa)];
    W[1801] = X[428];
    pipeResistance(kWaterSplit3, e, W[pipeW(kWaterSplit2, PIPE_pa)], W[1801]);
    nodePressure(kPackInlet, e);
    /* the sensor node's dvp as the slot holds it: part 4 computed it in
     * this pass */
    e.F[kPackInlet.vp] = W[nodeDvp(kPackInlet)];
}

void compressorNodes(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    {
        const double mx[2] = {W[676], -X[304]};
        nodeFlows(kNode, e, mx);
        nodeStreamFlow(kNode, e, NODE_qin, 0, X[435]);
        compressorMain(e);
        nodeStreamFlow(kNode, e, NODE_qin, 1, W[662]);
        nodeStreamFlow(kNode, e, NODE_xsin, 0, X[437]);
        nodeStreamFlow(kNode, e, NODE_xsin, 1, X[306]);
        nodeStreamFlow(kNode, e, NODE_xwin, 0, X[436]);
        nodeStreamFlow(kNode, e, NODE_xwin, 1, X[305]);
        nodeMixture(kNode, e);
        nodeEnd(kNode, e);
        nodePressure(kNode, e);
    }
    nodePressure(kSecNode6, e);
    {
        W[558] = -X[149];
        const double mx[2] = {-W[677], -W[558]};
        nodeFlows(kSecNode6, e, mx);
        compressorOutletEnthalpy(e);
        const NodeStream in[2] = {{W[596], X[306], X[305]}, stateStream(X, 151, 153, 152)};
        nodeMix(kSecNode6, e, in);
        nodeEnd(kSecNode6, e);
    }
}

void secondaryExchanger(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    nodePressure(kSecNode1, e);
    const double mx1[2] = {W[558], -X[87]};
    nodeFlows(kSecNode1, e, mx1);
    nodeStreamFlow(kSecNode1, e, NODE_qin, 0, X[151]);
    W[413] = X[135], W[414] = X[132], W[415] = X[133];
    W[417] = X[107], W[418] = X[104], W[419] = X[105];
    W[421] = X[148], W[422] = X[145], W[423] = X[146];
    W[425] = X[140], W[426] = X[137], W[427] = X[138];
    W[412] = X[131], W[416] = X[103];
    W[2955] = X[144]; /* the ram pipe starts at the exchanger's cold inlet */
    W[420] = W[2955];
    W[424] = X[136];
    hexProperties(kSecondaryHex, e);
    leaveCall();
    nodeStreamFlow(kSecNode1, e, NODE_qin, 1, W[442]);
    nodeStreamFlow(kSecNode1, e, NODE_xsin, 0, X[153]);
    nodeStreamFlow(kSecNode1, e, NODE_xsin, 1, X[92]);
    nodeStreamFlow(kSecNode1, e, NODE_xwin, 0, X[152]);
    nodeStreamFlow(kSecNode1, e, NODE_xwin, 1, X[91]);
    nodeMixture(kSecNode1, e);
    nodeEnd(kSecNode1, e);
    nodePressure(kSecNode3, e);
    W[716] = -X[698];
    const double mx3[2] = {W[716], -X[88]};
    nodeFlows(kSecNode3, e, mx3);
    /* the ram pipe's stream, each copy made where it is used */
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
    nodeLagXw(kSecNode3, e);
    nodePressure(kSecNode4, e);
}

}  // namespace

}  // namespace brisa

extern "C" void equations_6(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        primaryExchanger(e);
        ejectorBranch(e);
        packOutletToNode8(e);
        cabinTemperatureValve(e);
        packExchanger(e);
        compressorNodes(e);
        secondaryExchanger(e);
    }
    vrxPartEpilogue(did, QiErr);
}
