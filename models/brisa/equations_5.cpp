/* equations_5 (brisa): the initial-equation share of the bleed-air side and
 * the valve drives: the ambient record and the ram-air boundaries, the six
 * PWM controllers with their drives and the seventh drive, the APU's
 * commands, the engine pipe, the bleed valve and the bleed nodes, the
 * pressure-controlled valve with its controller's integrator input, the
 * check valve and the APU branch, the bleed pipe, the first branch pipes of
 * the ejector and pack-inlet splits and the start of the primary heat
 * exchanger's outlet node.
 *
 * Straight-line calls of the families in the model's order, in three
 * stretches that follow each other without a break. */
#include "control.h"
#include "families.h"
#include "instances.h"
#include "part_helpers.h"
#include "stretches.h"

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const PipeRecord& kEnginePipe = pipe("ECS.bleed.EnginePipe");
constexpr const PipeRecord& kApuPipe = pipe("ECS.bleed.APUpipe");
constexpr const PipeRecord& kBleedPipe = pipe("ECS.bleed.pipe");
constexpr const PipeRecord& kEjectorB2 = pipe("ECS.splitEjector.pipeB2");
constexpr const PipeRecord& kEjectorB4 = pipe("ECS.splitEjector.pipeB4");
constexpr const PipeRecord& kPackInletB2 = pipe("ECS.splitPackIn.pipeB2");
constexpr const ValveRecord& kBleedValve = valve("ECS.bleed.valve");
constexpr const ValveRecord& kPidValve = valve("ECS.bleed.PIDvalv");
constexpr const NodeRecord& kNodeBleed = node("nodeBleed");
constexpr const NodeRecord& kEngineNode1 = node("ECS.bleed.EnginNode1");
constexpr const NodeRecord& kEngineNode2 = node("ECS.bleed.EnginNode2");
constexpr const NodeRecord& kBleedSensor = node("ECS.bleed.nodeTempPressSens");
constexpr const NodeRecord& kEjectorNode = node("ECS.splitEjector.nodeTempPressSens");
constexpr const NodeRecord& kHexNode2 = node("ECS.pHEX.node2");


/* An ejector's inlet pressure follows its ram outlet's. */
void ejectorInlet(const RamOutletRecord& outlet, const char* ejector, int pin3, const Eval& e)
{
    e.F[pin3] = lag(e, e.X[outlet.x + 2], {outlet.path, "put"}, e.X[pin3], {ejector, "pin3"});
}

/* ---- section 1 ---------------------------------------------------------- */

void ambientAndDrives(const Eval& e)
{
    double* W = e.W;
    apuPressure(e);
    firstOrderDerivative(kFirstOrder, e, W[269]);
    ambientRecord(e);
    ramInlet(kRamInlets[0], e);
    ramOutletPressure(kRamOutlets[0], e);
    ejectorInlet(kRamOutlets[0], "ECS.sHEX.ejector", 123, e);
    ramInlet(kRamInlets[1], e);
    actuatorDrives(e);
}

void engineSide(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    W[88] = X[50]; /* the bleed valve's port a is the engine pipe's port b */
    pipeResistance(kEnginePipe, e, X[733], X[50]);
    W[89] = X[27];
    W[90] = X[55];
    valveOpening(kBleedValve, e);
    nodePressure(kNodeBleed, e);
    const double mx[2] = {-X[45], -e.U[41]};
    const NodeStream in[2] = {stateStream(X, 47, 49, 48), {e.U[42], e.U[43], e.U[44]}};
    nodeBlock(kNodeBleed, e, mx, in);
    nodeLagXs(kNodeBleed, e);
    nodeLagH(kNodeBleed, e);
    nodePressure(kEngineNode1, e);
}

/* ---- section 2 ---------------------------------------------------------- */

void bleedMiddle(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    {
        const double mx[2] = {-W[3114], -X[5]};
        const NodeStream in[2] = {stateStream(X, 47, 49, 48), stateStream(X, 6, 8, 7)};
        nodeBlock(kEngineNode1, e, mx, in);
    }
    W[98] = W[89];
    valveOpening(kPidValve, e);
    pidDerivative(kPidBleed, e, W[285], W[108]);
    transferFunctionDerivative(e, W[99]);
    nodePressure(kEngineNode2, e);
    {
        const double mx[2] = {X[5], -X[11]};
        const NodeStream in[2] = {stateStream(X, 6, 8, 7), stateStream(X, 12, 14, 13)};
        nodeBlock(kEngineNode2, e, mx, in);
    }
    valveUpwind(kBleedValve, e, VALVE_xw, X[53], {"ECS.bleed.EnginNode1", "xw"}, X[30],
                {"ECS.bleed.EnginNode2", "xw"});
    nodeLagXw(kEngineNode2, e);
    pipeResistance(kApuPipe, e, X[39], X[32]);
    nodePressure(kBleedSensor, e);
    {
        const double mx[3] = {X[11], X[58], -X[40]};
        const NodeStream in[3] = {stateStream(X, 12, 14, 13), stateStream(X, 59, 61, 60),
                                  stateStream(X, 42, 44, 43)};
        nodeBlock(kBleedSensor, e, mx, in);
    }
    /* the bleed pipe, complete: its pressure difference before its medium */
    pipeFriction(kBleedPipe, e, W[99], X[227], true);
    pipeProperties(kBleedPipe, e);
    pipeFlow(kBleedPipe, e, true);
    pipeReLag(kBleedPipe, e);
    pipeResistance(kEjectorB2, e, W[212], X[65]);
    nodePressure(kEjectorNode, e);
    {
        W[327] = X[217];
        W[853] = X[222];
        const double mx[4] = {-W[149], -W[327], -X[212], -W[853]};
        const NodeStream in[4] = {stateStream(X, 42, 44, 43), stateStream(X, 219, 221, 220),
                                  stateStream(X, 214, 216, 215), stateStream(X, 224, 226, 225)};
        nodeBlock(kEjectorNode, e, mx, in);
    }
}

/* ---- section 3 ---------------------------------------------------------- */

void splitsAndExchanger(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    /* the ejector split's third branch, complete in one run */
    W[832] = X[200];
    pipeFriction(kEjectorB4, e, W[212], W[832], true);
    pipeProperties(kEjectorB4, e);
    pipeFlow(kEjectorB4, e, true);
    pipeReLag(kEjectorB4, e);
    W[1842] = X[448];
    pipeResistance(kPackInletB2, e, W[1842], X[164]);
    nodePressure(kHexNode2, e);
    const double mx[2] = {X[232], -W[817]};
    nodeFlows(kHexNode2, e, mx);
    /* port records of the primary heat exchanger from its nodes */
    W[1003] = X[280], W[1004] = X[277], W[1005] = X[278];
    W[1007] = X[252], W[1008] = X[249], W[1009] = X[250];
    W[1011] = X[293], W[1012] = X[290], W[1013] = X[291];
    W[1015] = X[285], W[1016] = X[282], W[1017] = X[283];
    W[1002] = X[276];
    W[896] = X[248];
}

}  // namespace

}  // namespace brisa

extern "C" void equations_5(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        ambientAndDrives(e);
        engineSide(e);
        bleedMiddle(e);
        apuBranchLags(e);
        splitsAndExchanger(e);
    }
    vrxPartEpilogue(did, QiErr);
}
