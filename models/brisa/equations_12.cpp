/* equations_12 (brisa): the end of the initial equations (the engine bleed
 * pipe's flow, the ejectors' last lags, the cabin's pipe, valves, nodes and
 * outlet), the end of initialisation, and the start of the level-1 section:
 * the potentiometer voltages, the pack pressure, three sensor temperatures,
 * the condenser's properties and the pack-outlet node's first port values.
 *
 * Straight-line calls of the families in the model's order. */
#include "control.h"
#include "families.h"
#include "instances.h"
#include "part_helpers.h"
#include "stretches.h"

#include "kxruntime.h"
#include "kxruntime_glue.h"
#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const NodeRecord& kCabinNode1 = node("ECS.cabin.node1");
constexpr const NodeRecord& kCockpitB = node("nodeCockpitPortB");
constexpr const NodeRecord& kBleedNode = node("nodeBleed");
constexpr const NodeRecord& kEngine1 = node("ECS.bleed.EnginNode1");
constexpr const NodeRecord& kInletSensor = node("ECS.splitPackIn.nodeTempPressSens");
constexpr const NodeRecord& kDistributionNode = node("ECS.distribution.splitTwoOutlets1.node");
constexpr const NodeRecord& kMassflowSensor = node("ECS.nodeTempMassflowSens");
constexpr const NodeRecord& kPackOutlet = node("ECS.splitPackOut.nodeTempPressSens");
constexpr const PipeRecord& kEnginePipe = pipe("ECS.bleed.EnginePipe");
constexpr const PipeRecord& kCabinPipe = pipe("ECS.cabin.pipe");
constexpr const ValveRecord& kV15 = valve("ECS.cabin.v15HAM");
constexpr const ValveRecord& kV16 = valve("ECS.cabin.v16HAM");
constexpr const EjectorRecord& kSecEjector = ejector("ECS.sHEX.ejector");
constexpr const EjectorRecord& kPriEjector = ejector("ECS.pHEX.ejector");
constexpr const RamOutletRecord& kCabinRamOutlet = kRamOutlets[4];

static_assert(samePath(kCabinRamOutlet.path, "ECS.cabin.ramOutlet"), "the cabin ram outlet");
static_assert(samePath(kEjectors[0].path, "ECS.sHEX.ejector") &&
                  samePath(kEjectors[1].path, "ECS.pHEX.ejector"),
              "the port-3 density texts follow the ejector table");

constexpr const ActuatorRecord* kPotentiometers[] = {
    &actuator("ECS.vByPass.actuator"), &actuator("ECS.vCabFlow.actuator"),
    &actuator("ECS.vCabTemp.actuator"), &actuator("ECS.vDistrA.actuator"),
    &actuator("ECS.vPackPress.actuator"), &actuator("ECS.vEjector.actuator")};

/* ---- initial equations: bleed pipe, ejector lags, cabin flow paths ------ */

void cabinFlowPaths(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    pipeFlowSign(kEnginePipe, e);
    pipeMassLag(kEnginePipe, e);
    pipeFromNodes(kEnginePipe, e, PIPE_h, kBleedNode, kEngine1);
    ejectorThirdDensity(kSecEjector, e, kEjectorThirdDensityTexts[0]);
    ejectorDensityLag(kSecEjector, e, 3);
    ejectorMixLag(kSecEjector, e, true);
    ejectorMixLag(kSecEjector, e, false);
    ejectorThirdDensity(kPriEjector, e, kEjectorThirdDensityTexts[1]);
    ejectorDensityLag(kPriEjector, e, 3);
    ejectorMixLag(kPriEjector, e, true);
    ejectorMixLag(kPriEjector, e, false);
    ramOutletPressure(kCabinRamOutlet, e);
    /* the outlet is the cabin node's pressure as an earlier part copied it */
    const double cabin = W[pipeW(kCabinPipe, PIPE_pb)];
    pipeResistance(kCabinPipe, e, X[kCockpitB.p], cabin);
    W[valveW(kV15, VALVE_pa)] = cabin;
    W[valveW(kV15, VALVE_pb)] = X[kCabinNode1.p];
    valveOpening(kV15, e);
    valveFlowLag(kV15, e);
    /* both valves open on the cabin controller's one command */
    W[valveW(kV16, VALVE_pa)] = cabin;
    W[valveW(kV16, VALVE_pb)] = W[valveW(kV15, VALVE_pb)];
    W[valveW(kV16, VALVE_u)] = W[valveW(kV15, VALVE_u)];
    valveOpening(kV16, e);
    valveFlowLag(kV16, e);
    pidDerivative(kPidCabin, e, cabin, W[2749]);
}


/* ---- level-1 section: potentiometers, sensor temperatures, condenser ---- */

void outputs(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    double* Y = e.Y;
    /* the first three drives, the pack pressure, then the other three */
    for (int i = 0; i < 3; ++i) actuatorPotentiometer(*kPotentiometers[i], e);
    W[1499] = X[kPackOutlet.p];
    Y[13] = (W[1499] - X[2]) * 0.001;
    for (int i = 3; i < 6; ++i) actuatorPotentiometer(*kPotentiometers[i], e);
    {
        /* each flow as its neighbour counts it first */
        W[819] = -X[506];
        W[700] = X[438];
        W[676] = X[433];
        W[796] = X[443];
        const double mx[4] = {-W[819], -W[700], -W[676], -W[796]};
        const NodeStream in[4] = {stateStream(X, 507, 509, 508), stateStream(X, 440, 442, 441),
                                  stateStream(X, 435, 437, 436), stateStream(X, 445, 447, 446)};
        sensorTemperature(kInletSensor, e, mx, in, 21);
    }
    {
        W[2250] = -X[499];
        W[2484] = X[541];
        W[2463] = X[546];
        const double mx[3] = {-W[2250], -W[2484], -W[2463]};
        const NodeStream in[3] = {stateStream(X, 500, 502, 501), stateStream(X, 543, 545, 544),
                                  stateStream(X, 548, 550, 549)};
        sensorTemperature(kDistributionNode, e, mx, in, 22);
    }
    {
        W[797] = -X[485];
        W[2056] = X[492];
        const double mx[4] = {X[463], -W[797], -X[645], -W[2056]};
        const NodeStream in[4] = {stateStream(X, 465, 467, 466), stateStream(X, 486, 488, 487),
                                  stateStream(X, 646, 648, 647), stateStream(X, 493, 495, 494)};
        sensorTemperature(kMassflowSensor, e, mx, in, 23);
        Y[24] = W[nodeT(kDistributionNode)];
    }
    {
        W[1385] = -X[kCondenser.mc];
        W[2249] = X[458];
        W[2032] = X[453];
        const double mx[4] = {-W[1385], -W[2249], -W[2032],
                              -W[nodePortVector(kMassflowSensor, NODE_mx)]};
        nodeFlows(kPackOutlet, e, mx);
    }
    /* the condenser's ports: the pack exchanger's hot outlet first */
    W[1404] = X[347];
    W[1488] = W[1404];
    W[1405] = X[344];
    W[1489] = W[1405];
    W[1406] = X[345];
    W[1490] = W[1406];
    W[1492] = X[368];
    W[1493] = X[365];
    W[1494] = X[366];
    W[1496] = X[326];
    W[1497] = X[323];
    W[1498] = X[324];
    W[1500] = X[469];
    W[1501] = X[470];
    W[1502] = X[471];
    W[1403] = X[343];
    W[1487] = W[1403];
    W[1491] = X[364];
    W[1331] = X[322];
    W[1495] = W[1331];
    hexProperties(kCondenser, e);
    nodeStreamFlow(kPackOutlet, e, NODE_qin, 0, W[1518]);
    leaveCall();
    nodeStreamFlow(kPackOutlet, e, NODE_qin, 1, X[460]);
    nodeStreamFlow(kPackOutlet, e, NODE_qin, 2, X[455]);
    nodeStreamFlow(kPackOutlet, e, NODE_qin, 3, X[465]);
    nodeStreamFlow(kPackOutlet, e, NODE_xsin, 0, X[355]);
    nodeStreamFlow(kPackOutlet, e, NODE_xsin, 1, X[462]);
    nodeStreamFlow(kPackOutlet, e, NODE_xsin, 2, X[457]);
    nodeStreamFlow(kPackOutlet, e, NODE_xsin, 3, X[467]);
}

}  // namespace

}  // namespace brisa

/* The initial equations end; the end of initialisation; the level-1
 * section opens. */
extern "C" void equations_12(BRISA_EQUATION_ARGS)
{
    if (vrxPartMayRun(IUSER, *QiErr)) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        if (did->sectionActive) {
            cabinFlowPaths(e);
            cabinOutletNodes(e);
        }
        if (vrxSectionEndOfInitialisation(did) &&
            vrxEndOfInitialisation(idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ,
                                   DUSER, IUSER, CUSER, did, initializeDataNew)) {
            vrxPartEpilogue(did, QiErr);
            return;
        }
        if (vrxSectionLevel(did, 1, *idemand, *icall)) {
            *icall = 1;
            outputs(e);
        }
    }
    vrxPartEpilogue(did, QiErr);
}
