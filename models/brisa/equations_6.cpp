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
#include "stretches.h"

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const HexRecord& kPrimaryHex = hex("ECS.pHEX.hexPFA2A");
constexpr const NodeRecord& kHexNode2 = node("ECS.pHEX.node2");
constexpr const NodeRecord& kHexNode3 = node("ECS.pHEX.node3");
constexpr const NodeRecord& kHexNode4 = node("ECS.pHEX.node4");
constexpr const NodeRecord& kNode3 = node("ECS.node3");
constexpr const NodeRecord& kNode8 = node("ECS.node8");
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
    packExchangerNode(e, false);
    pipeComplete(kWaterSplit2, e, X[384], X[179]);
    W[pipeW(kWaterSplit3, PIPE_pa)] = W[pipeW(kWaterSplit2, PIPE_pa)];
    W[1801] = X[428];
    pipeResistance(kWaterSplit3, e, W[pipeW(kWaterSplit2, PIPE_pa)], W[1801]);
    nodePressure(kPackInlet, e);
    /* the sensor node's dvp as the slot holds it: part 4 computed it in
     * this pass */
    e.F[kPackInlet.vp] = W[nodeDvp(kPackInlet)];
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
        compressorNodes(e, false);
        secondaryExchangerNodes(e, false);
    }
    vrxPartEpilogue(did, QiErr);
}
