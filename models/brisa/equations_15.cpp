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

#include <initializer_list>
#include <utility>

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const NodeRecord& kNode = node("ECS.node");
constexpr const NodeRecord& kNode6 = node("ECS.node6");
constexpr const NodeRecord& kNode8 = node("ECS.node8");
constexpr const NodeRecord& kMassflowSensor = node("ECS.nodeTempMassflowSens");
constexpr const NodeRecord& kInletSensor = node("ECS.splitPackIn.nodeTempPressSens");
constexpr const NodeRecord& kPackNode4 = node("ECS.pack.node4");
constexpr const NodeRecord& kSecNode1 = node("ECS.sHEX.node1");
constexpr const NodeRecord& kSecNode3 = node("ECS.sHEX.node3");
constexpr const NodeRecord& kSecNode4 = node("ECS.sHEX.node4");
constexpr const NodeRecord& kSecNode6 = node("ECS.sHEX.node6");
constexpr const PipeRecord& kAvgRear = pipe("ECS.cabin.AVGRear");
constexpr const PipeRecord& kSplit1Pipe2 = pipe("ECS.pack.splitTwoOutlets1.pipe2");
constexpr const PipeRecord& kSplit1Pipe3 = pipe("ECS.pack.splitTwoOutlets1.pipe3");
constexpr const PipeRecord& kSecPipeH = pipe("ECS.sHEX.pipeH");
constexpr const ValveRecord& kCabTemp = valve("ECS.vCabTemp.valve");
constexpr const ValveRecord& kEjectorValve = valve("ECS.vEjector.valve");
constexpr const ActuatorRecord& kCabTempDrive = actuator("ECS.vCabTemp.actuator");
constexpr const ActuatorRecord& kEjectorDrive = actuator("ECS.vEjector.actuator");
constexpr const HexRecord& kPackHex = hex("ECS.pack.HEX");
constexpr const HexRecord& kSecHex = hex("ECS.sHEX.hexPFA2A");
constexpr const EjectorRecord& kSecEjector = ejector("ECS.sHEX.ejector");
constexpr const EjectorRecord& kPriEjector = ejector("ECS.pHEX.ejector");

constexpr const NodeRecord& kNode3 = node("ECS.node3");

/* The port values of an exchanger from its neighbours' states, in order. */
void copyPorts(const Eval& e, std::initializer_list<std::pair<int, int>> copies)
{
    for (const auto& c : copies) e.W[c.first] = e.X[c.second];
}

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

void packExchanger(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    nodePressure(kPackNode4, e);
    {
        /* the condenser's hot flow leaves through the second port */
        const double mx[2] = {X[kPackHex.x], -X[kCondenser.x]};
        nodeFlows(kPackNode4, e, mx);
    }
    /* h2 keeps the level-1 section's copies */
    copyPorts(e, {{1400, 422}, {1401, 419}, {1402, 420}, {1408, 373}, {1409, 370}, {1410, 371},
                  {1412, 400}, {1413, 401}, {1414, 402}, {1399, 418}, {1407, 369}, {1411, 399}});
    hexProperties(kPackHex, e);
    nodeStreamFlow(kPackNode4, e, NODE_qin, 0, W[1429]);
    leaveCall();
    nodeStreamFlow(kPackNode4, e, NODE_qin, 1, W[1517]);
    nodeStreamFlow(kPackNode4, e, NODE_xsin, 0, X[332]);
    nodeStreamFlow(kPackNode4, e, NODE_xsin, 1, X[353]);
    nodeStreamFlow(kPackNode4, e, NODE_xwin, 0, X[331]);
    nodeStreamFlow(kPackNode4, e, NODE_xwin, 1, X[352]);
    nodeMixture(kPackNode4, e);
    nodeEnd(kPackNode4, e);
    nodeLagXw(kPackNode4, e);
}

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
    const double* X = e.X;
    double* W = e.W;
    nodePressure(kInletSensor, e);
    e.F[kInletSensor.vp] = W[nodeDvp(kInletSensor)];
    const int mxNode = nodePortVector(kNode, NODE_mx);
    {
        const double mx[2] = {W[mxNode], -X[304]};
        nodeFlows(kNode, e, mx);
    }
    nodeStreamFlow(kNode, e, NODE_qin, 0, X[435]);
    compressorMain(e, true);
    leaveCall();
    nodeStreamFlow(kNode, e, NODE_qin, 1, W[662]);
    nodeStreamFlow(kNode, e, NODE_xsin, 0, X[437]);
    nodeStreamFlow(kNode, e, NODE_xsin, 1, X[306]);
    nodeStreamFlow(kNode, e, NODE_xwin, 0, X[436]);
    nodeStreamFlow(kNode, e, NODE_xwin, 1, X[305]);
    nodeMixture(kNode, e);
    nodeEnd(kNode, e);
    nodePressure(kNode, e);
    nodePressure(kSecNode6, e);
    {
        /* the secondary hot pipe's flow as node1 of that exchanger counts it */
        const int mxNode1 = nodePortVector(kSecNode1, NODE_mx);
        W[mxNode1] = -X[kSecPipeH.x + PIPE_m];
        const double mx[2] = {-W[mxNode + 1], -W[mxNode1]};
        nodeFlows(kSecNode6, e, mx);
    }
    compressorOutletEnthalpy(e);
    leaveCall();
    const NodeStream in[2] = {{W[596], X[306], X[305]}, stateStream(X, 151, 153, 152)};
    nodeMix(kSecNode6, e, in);
    nodeEnd(kSecNode6, e);
}

/* ---- the secondary exchanger and its nodes ------------------------------ */

void secondaryExchanger(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    nodePressure(kSecNode1, e);
    {
        const int mx = nodePortVector(kSecNode1, NODE_mx);
        const double flows[2] = {W[mx], -X[kSecHex.x]};
        nodeFlows(kSecNode1, e, flows);
    }
    nodeStreamFlow(kSecNode1, e, NODE_qin, 0, X[151]);
    copyPorts(e, {{413, 135}, {414, 132}, {415, 133}, {417, 107}, {418, 104}, {419, 105},
                  {421, 148}, {422, 145}, {423, 146}, {425, 140}, {426, 137}, {427, 138},
                  {412, 131}, {416, 103}, {2955, 144}});
    W[420] = W[2955];
    W[424] = X[136];
    hexProperties(kSecHex, e);
    nodeStreamFlow(kSecNode1, e, NODE_qin, 1, W[442]);
    leaveCall();
    nodeStreamFlow(kSecNode1, e, NODE_xsin, 0, X[153]);
    nodeStreamFlow(kSecNode1, e, NODE_xsin, 1, X[92]);
    nodeStreamFlow(kSecNode1, e, NODE_xwin, 0, X[152]);
    nodeStreamFlow(kSecNode1, e, NODE_xwin, 1, X[91]);
    nodeMixture(kSecNode1, e);
    nodeEnd(kSecNode1, e);
    nodePressure(kSecNode3, e);
    {
        /* the ram-air pipe's values pass through the node's own aliases */
        W[716] = -X[698];
        const double mx[2] = {W[716], -X[kSecHex.x + 1]};
        nodeFlows(kSecNode3, e, mx);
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
    }
    nodeLagXw(kSecNode3, e);
    nodePressure(kSecNode4, e);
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
        packExchanger(e);
        packOutletSplit(e);
        compressor(e);
        secondaryExchanger(e);
        secondaryEjector(e);
        primaryEjector(e);
    }
    vrxPartEpilogue(did, QiErr);
}
