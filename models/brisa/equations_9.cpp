/* equations_9 (brisa): the initial-equation share of the cabin ducts'
 * remaining carried contents and flow laws with the distribution valve, the
 * air distribution behind the pack outlet with its ducts to the ram outlets,
 * the condenser's derivatives and the closing lags of the pack branches, the
 * bypass valve and the nodes around the compressor.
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

constexpr const NodeRecord& kMassflowSensor1 = node("ECS.nodeTempMassflowSens1");
constexpr const NodeRecord& kDistSplit = node("ECS.distribution.splitTwoOutlets1.node");
constexpr const NodeRecord& kDistNode2 = node("ECS.distribution.node2");
constexpr const NodeRecord& kDistNode4 = node("ECS.distribution.node4");
constexpr const NodeRecord& kDistNode5 = node("ECS.distribution.node5");
constexpr const PipeRecord& kDistPipe2 = pipe("ECS.distribution.splitTwoOutlets1.pipe2");
constexpr const PipeRecord& kDistPipe3 = pipe("ECS.distribution.splitTwoOutlets1.pipe3");
constexpr const PipeRecord& kDistrA = pipe("ECS.distribution.DistrA");
constexpr const PipeRecord& kDistrB = pipe("ECS.distribution.DistrB");
constexpr const ValveRecord& kDistrBValve = valve("ECS.distribution.vDistrB.valve");
constexpr const ActuatorRecord& kDistrBDrive = actuator("ECS.distribution.vDistrB.actuator");
constexpr const RamOutletRecord& kOutletA = kRamOutlets[2];
constexpr const RamOutletRecord& kOutletB = kRamOutlets[3];

/* The condenser's cold outlet as the pack outlet split's branches see it. */
constexpr const char* kCondenserPath = "ECS.pack.Condenser";

const char* const kPipeMember[] = {"m", "Re", "h", "xw", "xs"};

/* A distribution duct's lag towards its ram outlet (a parameter for the
 * contents, the offered enthalpy hin for h). */
void outletLag(const PipeRecord& p, const Eval& e, PipeState s, int inlet, const NodeRecord& in,
               double outlet, const RamOutletRecord& out, const char* outletMember)
{
    pipeUpwind(p, e, s, e.X[inlet], {in.path, kPipeMember[s]}, outlet, {out.path, outletMember});
}

/* ---- the distribution ducts and the pack branches ----------------------------- */

void distribution(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    /* the split's node is reached through the distribution valve's outlet */
    W[pipeW(kDistPipe2, PIPE_pa)] = W[2141];
    W[pipeW(kDistrA, PIPE_pa)] = X[583];
    pipeResistance(kDistPipe2, e, W[2141], X[583]);
    pipeResistance(kDistPipe3, e, W[2141], X[578]);
    pipeResistance(kDistrB, e, X[573], X[540]);
    ramOutletState(kOutletA, e, X[563], {kDistrA.path, "h"}, W[kOutletA.w + 1],
                   W[kOutletA.w + 2]);
    nodePressure(kMassflowSensor1, e);
    {
        const double mx[2] = {W[2249], W[2250]};
        const NodeStream in[2] = {stateStream(X, 460, 462, 461), stateStream(X, 500, 502, 501)};
        nodeBlock(kMassflowSensor1, e, mx, in);
    }
    nodePressure(kDistSplit, e);
    e.F[kDistSplit.vp] = W[nodeDvp(kDistSplit)];
    nodePressure(kDistNode5, e);
    {
        W[2485] = -X[561];
        const double mx[2] = {W[2484], W[2485]};
        const NodeStream in[2] = {stateStream(X, 543, 545, 544),
                                  {X[563], W[kOutletA.w + 1], W[kOutletA.w + 2]}};
        nodeBlock(kDistNode5, e, mx, in);
    }
    pipeEnds(kDistrA, e, W[pipeW(kDistrA, PIPE_pa)], X[537]);
    outletLag(kDistrA, e, PIPE_xw, 586, kDistNode5, DP[kOutletA.dp + 2], kOutletA, "xw");
    nodeLagXw(kDistNode5, e);
    pipeDp(kDistPipe2, e);
    pipeFromNodes(kDistPipe2, e, PIPE_xw, kDistSplit, kDistNode5);
    W[valveW(kDistrBValve, VALVE_pa)] = X[578];
    W[valveW(kDistrBValve, VALVE_pb)] = W[pipeW(kDistrB, PIPE_pa)];
    valveCore(kDistrBValve, kDistrBDrive, e);
    {
        W[2464] = -X[568];
        W[2442] = X[568];
        const double mx[2] = {W[2463], W[2464]};
        const NodeStream in[2] = {stateStream(X, 548, 550, 549), stateStream(X, 569, 571, 570)};
        nodeBlock(kDistNode4, e, mx, in);
    }
    ramOutletState(kOutletB, e, X[558], {kDistrB.path, "h"}, W[kOutletB.w + 1],
                   W[kOutletB.w + 2]);
    nodePressure(kDistNode2, e);
    {
        W[2443] = -X[556];
        const double mx[2] = {W[2442], W[2443]};
        const NodeStream in[2] = {stateStream(X, 569, 571, 570),
                                  {X[558], W[kOutletB.w + 1], W[kOutletB.w + 2]}};
        nodeBlock(kDistNode2, e, mx, in);
    }
}




}  // namespace

}  // namespace brisa

extern "C" void equations_9(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        cabinInletLags(e);
        distribution(e);
        distributionBLags(e);
        hexDerivatives(kCondenser, e, true);
        condenserBranchLags(e);
        packInletSplit(e);
    }
    vrxPartEpilogue(did, QiErr);
}
