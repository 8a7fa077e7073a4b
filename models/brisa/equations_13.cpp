/* equations_13 (brisa): the end of the level-1 section (the pack outlet
 * node's temperature, the cabin branches' sensor temperatures, flows and
 * velocities, the state outputs, the valve end switches and the ram-air
 * valve command) and the start of the level-2 section (the ambient filters,
 * the APU and PRSOV commands, the flight data, the ram inlets, the valve
 * drives with their PWM controllers, the engine bleed path and the bleed
 * pressure controller with its valve).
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

constexpr const NodeRecord& kPackOutlet = node("ECS.splitPackOut.nodeTempPressSens");
constexpr const NodeRecord& kCabinNode2 = node("ECS.cabin.nodeTempPressSens2");
constexpr const NodeRecord& kCabinNode3 = node("ECS.cabin.nodeTempPressSens3");
constexpr const NodeRecord& kCabinNode4 = node("ECS.cabin.nodeTempPressSens4");
constexpr const NodeRecord& kBleedNode = node("nodeBleed");
constexpr const NodeRecord& kEngine1 = node("ECS.bleed.EnginNode1");
constexpr const PipeRecord& kAvionicsOutlet = pipe("ECS.cabin.CabinAvionicsOutlet");
constexpr const PipeRecord& kAvgOutlet = pipe("ECS.cabin.AVGOutlet");
constexpr const PipeRecord& kInletOutlet = pipe("ECS.cabin.CabinInletOutlet");
constexpr const PipeRecord& kEnginePipe = pipe("ECS.bleed.EnginePipe");
constexpr const ValveRecord& kBleedValve = valve("ECS.bleed.valve");
constexpr const ValveRecord& kPidValve = valve("ECS.bleed.PIDvalv");
constexpr const EjectorRecord& kSecEjector = ejector("ECS.sHEX.ejector");


/* ---- level-1 section: pack outlet node and cabin branches --------------- */

/* A cabin outlet pipe's resistance up to its Reynolds target, then its
 * velocity output; its ends are set by the caller. */
void outletVelocity(const PipeRecord& p, const Eval& e, int output)
{
    pipeFriction(p, e, e.W[pipeW(p, PIPE_pa)], e.W[pipeW(p, PIPE_pb)], false);
    pipeProperties(p, e);
    e.Y[output] = pipeVelocity(p, e);
    leaveCall();
}

void cabinOutputs(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    double* Y = e.Y;
    nodeStreamFlow(kPackOutlet, e, NODE_xwin, 0, X[354]);
    nodeStreamFlow(kPackOutlet, e, NODE_xwin, 1, X[461]);
    nodeStreamFlow(kPackOutlet, e, NODE_xwin, 2, X[456]);
    nodeStreamFlow(kPackOutlet, e, NODE_xwin, 3, X[466]);
    nodeMixture(kPackOutlet, e);
    Y[25] = W[nodeT(kPackOutlet)];
    leaveCall();
    Y[26] = W[2056];
    W[2495] = X[593];
    Y[27] = W[2495] * 0.001;
    Y[28] = -W[2250];
    {
        W[2033] = -X[650];
        W[2641] = X[676];
        const double mx[2] = {-W[2033], -W[2641]};
        const NodeStream in[2] = {stateStream(X, 652, 654, 653), stateStream(X, 678, 680, 679)};
        sensorTemperature(kCabinNode3, e, mx, in, 34);
        Y[35] = W[2641];
    }
    W[2732] = X[kCabinNode3.p];
    W[pipeW(kAvionicsOutlet, PIPE_pa)] = W[2732];
    /* the cabin pressure, copied once for the three outlets */
    W[2592] = X[624];
    W[pipeW(kAvionicsOutlet, PIPE_pb)] = W[2592];
    outletVelocity(kAvionicsOutlet, e, 36);
    {
        W[2640] = X[686];
        const double mx[3] = {X[629], X[634], -W[2640]};
        const NodeStream in[3] = {stateStream(X, 631, 633, 632), stateStream(X, 636, 638, 637),
                                  stateStream(X, 688, 690, 689)};
        sensorTemperature(kCabinNode4, e, mx, in, 37);
        Y[38] = W[2640];
    }
    W[2660] = X[kCabinNode4.p];
    W[pipeW(kAvgOutlet, PIPE_pa)] = W[2660];
    W[pipeW(kAvgOutlet, PIPE_pb)] = W[2592];
    outletVelocity(kAvgOutlet, e, 39);
    {
        W[2057] = -X[619];
        W[2639] = X[671];
        const double mx[2] = {-W[2057], -W[2639]};
        const NodeStream in[2] = {stateStream(X, 621, 623, 622), stateStream(X, 673, 675, 674)};
        sensorTemperature(kCabinNode2, e, mx, in, 40);
        Y[41] = W[2639];
    }
    W[2611] = X[kCabinNode2.p];
    W[pipeW(kInletOutlet, PIPE_pa)] = W[2611];
    W[pipeW(kInletOutlet, PIPE_pb)] = W[2592];
    outletVelocity(kInletOutlet, e, 42);
    stateOutputs(e);
}

/* ---- level-2 section: ambient, commands, flight data, ram inlets -------- */

void ambientAndCommands(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    ambientFilters(e);
    W[272] = e.did->time;
    W[273] = lessThreshold(kLessThreshold, e, W[272], DP[207]);
    W[312] = switchValue(W[273], DP[243], e.U[18]);
    firstOrderDerivative(kFirstOrderApu1, e, W[312]);
    W[209] = DP[206] * X[64];
    apuPressure(e);
    W[76] = W[77] == 1.0 ? DP[149] : e.U[14];
    bleedLimiterOutputUnblended(e);
    firstOrderDerivative(kFirstOrder, e, W[269]);
    /* the altitude is read with the Mach number */
    W[1] = e.U[16];
    ambientRecord(e);
    ramInlet(kRamInlets[0], e);
    ramOutletPressure(kRamOutlets[0], e);
    ejectorPressureLag(kSecEjector, e, 3, X[kRamOutlets[0].x + 2],
                       {kRamOutlets[0].path, "put"});
    ramInlet(kRamInlets[1], e);
}

/* ---- level-2 section: engine bleed path and pressure controller --------- */

void bleedPath(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    W[pipeW(kEnginePipe, PIPE_pa)] = X[kBleedNode.p];
    W[valveW(kBleedValve, VALVE_pa)] = X[kEngine1.p];
    /* the pipe reads the node's pressure through the valve's copy */
    W[pipeW(kEnginePipe, PIPE_pb)] = W[valveW(kBleedValve, VALVE_pa)];
    pipeResistance(kEnginePipe, e, W[pipeW(kEnginePipe, PIPE_pa)],
                   W[pipeW(kEnginePipe, PIPE_pb)]);
    W[valveW(kBleedValve, VALVE_pb)] = X[27];
    W[valveW(kBleedValve, VALVE_u)] = X[55];
    valveOpening(kBleedValve, e);
    nodePressure(kBleedNode, e);
    {
        /* the supply's draw and the air it returns are inputs */
        const double mx[2] = {-X[kEnginePipe.x + PIPE_m], -e.U[41]};
        const NodeStream in[2] = {stateStream(X, 47, 49, 48), {e.U[42], e.U[43], e.U[44]}};
        nodeFlows(kBleedNode, e, mx);
        nodeMix(kBleedNode, e, in);
        nodeEnd(kBleedNode, e);
    }
    nodeLagXs(kBleedNode, e);
    nodeLagH(kBleedNode, e);
    nodePressure(kEngine1, e);
    {
        const double mx[2] = {-W[nodePortVector(kBleedNode, NODE_mx)],
                              -X[kBleedValve.x + VALVE_m]};
        const NodeStream in[2] = {stateStream(X, 47, 49, 48), stateStream(X, 6, 8, 7)};
        nodeFlows(kEngine1, e, mx);
        nodeMix(kEngine1, e, in);
        nodeEnd(kEngine1, e);
    }
    W[valveW(kPidValve, VALVE_pa)] = W[valveW(kBleedValve, VALVE_pb)];
    W[valveW(kPidValve, VALVE_pb)] = X[22];
    W[285] = DP[810] > 0.5 ? X[2] + 700000 : X[2] + 3000000;
    W[108] = transferFunctionOutput(e, W[valveW(kPidValve, VALVE_pb)]);
    pidOutputUnblended(kPidBleed, e, W[285], W[108]);
    valveOpening(kPidValve, e);
    /* the integrator's tracking input, read by the next part */
    W[309] = sum2(DP[238], W[100], DP[239], W[297]);
}

}  // namespace

}  // namespace brisa

/* The level-1 section ends; the level-2 section opens. */
extern "C" void equations_13(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr)) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        if (did->sectionActive) {
            cabinOutputs(e);
            endSwitches(e, true);
        }
        if (vrxSectionLevel(did, 2, *idemand, *icall)) {
            *icall = 2;
            ambientAndCommands(e);
            actuatorDrives(e);
            bleedPath(e);
        }
    }
    vrxPartEpilogue(did, QiErr);
}
