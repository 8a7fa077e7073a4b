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
constexpr const NodeRecord& kNode8 = node("ECS.node8");
constexpr const NodeRecord& kPackInlet = node("ECS.splitPackIn.nodeTempPressSens");
constexpr const PipeRecord& kAvgRear = pipe("ECS.cabin.AVGRear");
constexpr const PipeRecord& kWaterSplit2 = pipe("ECS.pack.splitTwoOutlets1.pipe2");
constexpr const PipeRecord& kWaterSplit3 = pipe("ECS.pack.splitTwoOutlets1.pipe3");
constexpr const ValveRecord& kCabTemp = valve("ECS.vCabTemp.valve");
constexpr const ActuatorRecord& kCabTempDrive = actuator("ECS.vCabTemp.actuator");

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
}


void packOutletToNode8(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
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
        primaryOutletAndPackValve(e);
        packOutletToNode8(e);
        cabinTemperatureValve(e);
        packExchanger(e);
        compressorNodes(e, false);
        secondaryExchangerNodes(e, false);
    }
    vrxPartEpilogue(did, QiErr);
}
