/* equations_14 (brisa): the level-2 share of the bleed system (the bleed
 * controller's integrator, the pressure filter, the bleed nodes, the APU
 * branch with its check valve), the split ejector's node, the pack inlet
 * pipes, the primary exchanger's properties with its nodes, the ram-air
 * inlet's pressure recovery, the secondary ram outlet, the pack outlet
 * pipes, the pack pressure valve and the rear cabin duct's resistance.
 *
 * Straight-line calls of the families in the model's order. The rear
 * duct's viscosity call keeps its frame into the next part. */
#include "control.h"
#include "families.h"
#include "instances.h"
#include "part_helpers.h"
#include "stretches.h"

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const NodeRecord& kEngine1 = node("ECS.bleed.EnginNode1");
constexpr const NodeRecord& kEngine2 = node("ECS.bleed.EnginNode2");
constexpr const NodeRecord& kBleedSensor = node("ECS.bleed.nodeTempPressSens");
constexpr const NodeRecord& kApuNode = node("ECS.bleed.APUnode");
constexpr const NodeRecord& kEjectorSensor = node("ECS.splitEjector.nodeTempPressSens");
constexpr const NodeRecord& kNode3 = node("ECS.node3");
constexpr const NodeRecord& kPriNode2 = node("ECS.pHEX.node2");
constexpr const PipeRecord& kApuPipe = pipe("ECS.bleed.APUpipe");
constexpr const PipeRecord& kBleedPipe = pipe("ECS.bleed.pipe");
constexpr const PipeRecord& kEjB2 = pipe("ECS.splitEjector.pipeB2");
constexpr const PipeRecord& kEjB4 = pipe("ECS.splitEjector.pipeB4");
constexpr const PipeRecord& kInB2 = pipe("ECS.splitPackIn.pipeB2");
constexpr const PipeRecord& kPhexOut = pipe("ECS.eTC.pipePHEXOut");
constexpr const PipeRecord& kAvgRear = pipe("ECS.cabin.AVGRear");
constexpr const ValveRecord& kBleedValve = valve("ECS.bleed.valve");
constexpr const HexRecord& kPriHex = hex("ECS.pHEX.hexPFA2A");

constexpr const ValveRecord& kPidValve = valve("ECS.bleed.PIDvalv");
constexpr const NodeRecord& kFventil = node("ECS.eTC.node_Fventil");

/* ---- bleed controller, filter and bleed nodes --------------------------- */

void bleedNodes(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    pidDerivative(kPidBleed, e, W[285], W[108]);
    transferFunctionDerivative(e, W[valveW(kPidValve, VALVE_pb)]);
    nodePressure(kEngine2, e);
    {
        const double mx[2] = {X[5], -X[11]};
        const NodeStream in[2] = {stateStream(X, 6, 8, 7), stateStream(X, 12, 14, 13)};
        nodeBlock(kEngine2, e, mx, in);
    }
    valveFromNodes(kBleedValve, e, VALVE_xw, kEngine1, kEngine2);
    nodeLagXw(kEngine2, e);
    pipeResistance(kApuPipe, e, X[39], X[kApuNode.p]);
    nodePressure(kBleedSensor, e);
    {
        const double mx[3] = {X[11], X[58], -X[kBleedPipe.x + PIPE_m]};
        const NodeStream in[3] = {stateStream(X, 12, 14, 13), stateStream(X, 59, 61, 60),
                                  stateStream(X, 42, 44, 43)};
        nodeBlock(kBleedSensor, e, mx, in);
    }
    /* the inlet is the sensor node's pressure as the controlled valve holds it */
    pipeComplete(kBleedPipe, e, W[valveW(kPidValve, VALVE_pb)],
                 X[kEjectorSensor.p]);
}

/* ---- split ejector node, check valve, APU branch ------------------------ */

void apuBranch(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    pipeResistance(kEjB2, e, W[pipeW(kBleedPipe, PIPE_pb)], X[kNode3.p]);
    nodePressure(kEjectorSensor, e);
    {
        /* two flows as the far nodes of their pipes count them */
        const int node3 = nodePortVector(kNode3, NODE_mx);
        const int fventil = nodePortVector(kFventil, NODE_mx);
        const double bleed = -W[nodePortVector(kBleedSensor, NODE_mx) + 2];
        W[node3] = X[kEjB2.x + PIPE_m];
        const double mx1 = -W[node3];
        W[fventil] = X[kEjB4.x + PIPE_m];
        const double mx[4] = {bleed, mx1, -X[212], -W[fventil]};
        const NodeStream in[4] = {stateStream(X, 42, 44, 43), stateStream(X, 219, 221, 220),
                                  stateStream(X, 214, 216, 215), stateStream(X, 224, 226, 225)};
        nodeBlock(kEjectorSensor, e, mx, in);
    }
    apuBranchLags(e);
}

/* ---- pack inlet pipes and the primary exchanger ------------------------- */

void primaryExchanger(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    W[832] = X[200];
    pipeComplete(kEjB4, e, W[pipeW(kBleedPipe, PIPE_pb)], W[832]);
    W[1842] = X[448];
    pipeResistance(kInB2, e, W[1842], X[164]);
    nodePressure(kPriNode2, e);
    {
        W[817] = X[kPhexOut.x + PIPE_m];
        const double mx[2] = {X[kPriHex.x], -W[817]};
        nodeFlows(kPriNode2, e, mx);
    }
    /* the exchanger's ports: contents first, then the pressures */
    static const int kCopies[][2] = {{1003, 280}, {1004, 277}, {1005, 278}, {1007, 252},
                                     {1008, 249}, {1009, 250}, {1011, 293}, {1012, 290},
                                     {1013, 291}, {1015, 285}, {1016, 282}, {1017, 283},
                                     {1002, 276}, {896, 248}};
    for (const auto& c : kCopies) W[c[0]] = X[c[1]];
    W[1006] = W[896];
    W[338] = X[289];
    W[1010] = W[338];
    W[1014] = X[281];
    hexProperties(kPriHex, e);
    nodeStreamFlow(kPriNode2, e, NODE_qin, 0, W[1032]);
    leaveCall();
    nodeStreamFlow(kPriNode2, e, NODE_qin, 1, X[209]);
    nodeStreamFlow(kPriNode2, e, NODE_xsin, 0, X[237]);
    nodeStreamFlow(kPriNode2, e, NODE_xsin, 1, X[211]);
    nodeStreamFlow(kPriNode2, e, NODE_xwin, 0, X[236]);
    nodeStreamFlow(kPriNode2, e, NODE_xwin, 1, X[210]);
    nodeMixture(kPriNode2, e);
    nodeEnd(kPriNode2, e);
    nodeLagXw(kPriNode2, e);
}


/* ---- the rear cabin duct's resistance ---------------------------------- */

void packOutlet(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    W[2659] = X[639];
    /* the viscosity call's frame stays set into the next part */
    pipeFriction(kAvgRear, e, W[2659], W[2660], false);
    pipeProperties(kAvgRear, e);
}

}  // namespace

}  // namespace brisa

extern "C" void equations_14(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        bleedNodes(e);
        apuBranch(e);
        primaryExchanger(e);
        primaryOutletAndPackValve(e);
        packOutlet(e);
    }
    vrxPartEpilogue(did, QiErr);
}
