/* equations_15 (brisa): the level-2 share of the cabin temperature valve
 * with its node, the pack exchanger's properties inside its hot outlet
 * node, the pack outlet split's pipes, the compressor between its two
 * nodes, the secondary exchanger's properties and thermal block with its
 * nodes, the two ejectors' mixing and port contents and the ejector valve.
 *
 * Straight-line calls of the families in the model's order. The first
 * statement clears the frame the previous part left set. */
#include "families.h"
#include "instances.h"
#include "part_helpers.h"
#include "stretches.h"

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const NodeRecord& kNode6 = node("ECS.node6");
constexpr const NodeRecord& kNode8 = node("ECS.node8");
constexpr const NodeRecord& kMassflowSensor = node("ECS.nodeTempMassflowSens");
constexpr const NodeRecord& kInletSensor = node("ECS.splitPackIn.nodeTempPressSens");
constexpr const NodeRecord& kSecNode4 = node("ECS.sHEX.node4");
constexpr const PipeRecord& kAvgRear = pipe("ECS.cabin.AVGRear");
constexpr const PipeRecord& kSplit1Pipe2 = pipe("ECS.pack.splitTwoOutlets1.pipe2");
constexpr const PipeRecord& kSplit1Pipe3 = pipe("ECS.pack.splitTwoOutlets1.pipe3");
constexpr const ValveRecord& kCabTemp = valve("ECS.vCabTemp.valve");
constexpr const ValveRecord& kEjectorValve = valve("ECS.vEjector.valve");
constexpr const ActuatorRecord& kCabTempDrive = actuator("ECS.vCabTemp.actuator");
constexpr const ActuatorRecord& kEjectorDrive = actuator("ECS.vEjector.actuator");
constexpr const HexRecord& kSecHex = hex("ECS.sHEX.hexPFA2A");
constexpr const EjectorRecord& kSecEjector = ejector("ECS.sHEX.ejector");
constexpr const EjectorRecord& kPriEjector = ejector("ECS.pHEX.ejector");

constexpr const NodeRecord& kNode3 = node("ECS.node3");

/* ---- node 8 and the cabin temperature valve ----------------------------- */

void cabinTemperatureValve(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    pipeReLag(kAvgRear, e);
    leaveCall();
    e.F[kMassflowSensor.vp] = W[nodeDvp(kMassflowSensor)];
    {
        /* the port flows were set in the level-1 section */
        const int mx = nodePortVector(kNode8, NODE_mx);
        const double flows[2] = {W[mx], W[mx + 1]};
        const NodeStream in[2] = {stateStream(X, 445, 447, 446), stateStream(X, 486, 488, 487)};
        nodeBlock(kNode8, e, flows, in);
    }
    W[valveW(kCabTemp, VALVE_pa)] = X[kNode8.p];
    W[valveW(kCabTemp, VALVE_pb)] = X[kMassflowSensor.p];
    W[valveW(kCabTemp, VALVE_u)] = actuatorOpening(kCabTempDrive, e);
    valveOpening(kCabTemp, e);
    valveFlowLag(kCabTemp, e);
    valveFromNodes(kCabTemp, e, VALVE_xw, kNode8, kMassflowSensor);
    nodeLagXw(kNode8, e);
    nodeLagH(kNode8, e);
    valveFromNodes(kCabTemp, e, VALVE_xs, kNode8, kMassflowSensor);
}

/* ---- the pack exchanger inside node4 ------------------------------------ */

/* ---- the pack outlet split's pipes -------------------------------------- */

void packOutletSplit(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    pipeComplete(kSplit1Pipe2, e, X[384], X[179]);
    W[1801] = X[428];
    pipeResistance(kSplit1Pipe3, e, W[pipeW(kSplit1Pipe2, PIPE_pa)], W[1801]);
}

/* ---- the compressor between its two nodes ------------------------------- */

void compressor(const Eval& e)
{
    const double* W = e.W;
    nodePressure(kInletSensor, e);
    e.F[kInletSensor.vp] = W[nodeDvp(kInletSensor)];
    compressorNodes(e, true);
}

/* ---- the secondary exchanger and its nodes ------------------------------ */

void secondaryExchanger(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    secondaryExchangerNodes(e, true);
    {
        const int p2 = kSecEjector.w + EJP_m2;
        const double mx[2] = {X[kSecHex.x + 1], -W[p2]};
        const NodeStream in[2] = {{W[443], X[94], X[93]}, {W[p2 + 1], W[p2 + 2], W[p2 + 3]}};
        nodeBlock(kSecNode4, e, mx, in);
    }
    nodeLagXw(kSecNode4, e);
}

/* ---- the secondary ejector, node 6 and the exchanger's thermal block ---- */

void secondaryEjector(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    const double* W = e.W;
    ejectorMixing(kSecEjector, e);
    {
        /* the ejector valve's flow as node3 counts it, and the two ejectors'
         * port-1 flows */
        const int p1 = kPriEjector.w + EJP_m1, s1 = kSecEjector.w + EJP_m1;
        const double mx[3] = {-W[nodePortVector(kNode3, NODE_mx) + 1], -W[p1],
                              -W[s1]};
        const NodeStream in[3] = {stateStream(X, 521, 523, 522),
                                  {W[kPriEjector.w + EJP_h1], W[kPriEjector.w + EJP_xs1],
                                   W[kPriEjector.w + EJP_xw1]},
                                  {W[kSecEjector.w + EJP_h1], W[kSecEjector.w + EJP_xs1],
                                   W[kSecEjector.w + EJP_xw1]}};
        nodeBlock(kNode6, e, mx, in);
    }
    ejectorInlets(kSecEjector, e, stateStream(X, kNode6.h, kNode6.xs, kNode6.xw), W[426], W[427],
                  true);
    ejectorDp(kSecEjector, e, 3);
    ejectorPortLag(kSecEjector, e, 3, EJC_xw, DP[292], {"ECS.sHEX.ramOutlet", "xw"});
    hexHumidityLag(kSecHex, e, HEX_xwc);
    hexThermal(kSecHex, e, HexForm::Reciprocal);
    hexReLags(kSecHex, e);
    ejectorDp(kSecEjector, e, 2);
    ejectorPortLag(kSecEjector, e, 2, EJC_xw, W[kSecEjector.w + EJW_xwin2],
                   {kSecEjector.path, "xwin2"});
}

/* ---- the primary ejector and the ejector valve -------------------------- */

void primaryEjector(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    const EjectorRecord& j = kPriEjector;
    ejectorMixing(j, e);
    ejectorLagHmix(j, e);
    ejectorInlets(j, e, stateStream(X, kNode6.h, kNode6.xs, kNode6.xw), W[1016], W[1017], true);
    ejectorDp(j, e, 3);
    const char* const outlet = "ECS.pHEX.ramOutlet";
    ejectorPortLag(j, e, 3, EJC_xw, DP[401], {outlet, "xw"});
    ejectorDp(j, e, 2);
    ejectorPortLag(j, e, 2, EJC_xw, W[j.w + EJW_xwin2], {j.path, "xwin2"});
    ejectorPortLag(j, e, 1, EJC_xw, W[j.w + EJW_xwin1], {j.path, "xwin1"});
    ejectorPortLag(j, e, 3, EJC_xs, DP[400], {outlet, "xs"});
    ejectorPortLag(j, e, 2, EJC_xs, W[j.w + EJW_xsin2], {j.path, "xsin2"});
    W[valveW(kEjectorValve, VALVE_pa)] = X[65];
    W[valveW(kEjectorValve, VALVE_pb)] = X[kNode6.p];
    W[valveW(kEjectorValve, VALVE_u)] = actuatorOpening(kEjectorDrive, e);
    valveOpening(kEjectorValve, e);
}

}  // namespace

}  // namespace brisa

extern "C" void equations_15(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        cabinTemperatureValve(e);
        packExchangerNode(e, true);
        packOutletSplit(e);
        compressor(e);
        secondaryExchanger(e);
        secondaryEjector(e);
        primaryEjector(e);
    }
    vrxPartEpilogue(did, QiErr);
}
