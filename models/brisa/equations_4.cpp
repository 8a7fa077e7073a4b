/* equations_4 (brisa): the initial-equation share of the air paths between
 * the pack and the cabin: the mixing nodes of the pack inlet split, the
 * distribution split and the temperature/mass-flow sensor, the pack
 * condenser with the pack outlet split, the three cabin outlet branches, the
 * state outputs, the end switches of the valve actuators with the ram-air
 * valve indication, the input filters and the start logic of the APU.
 *
 * Straight-line calls of the families in the model's order; the nodes'
 * der(vp) stay in W for the later parts. */
#include "control.h"
#include "families.h"
#include "instances.h"
#include "part_helpers.h"
#include "stretches.h"

#include "../common/sections/sections.h"

namespace brisa {

namespace {

constexpr const NodeRecord& kPackInlet = node("ECS.splitPackIn.nodeTempPressSens");
constexpr const NodeRecord& kDistribution = node("ECS.distribution.splitTwoOutlets1.node");
constexpr const NodeRecord& kMassflowSensor = node("ECS.nodeTempMassflowSens");
constexpr const NodeRecord& kPackOutlet = node("ECS.splitPackOut.nodeTempPressSens");
constexpr const NodeRecord& kCabinNode3 = node("ECS.cabin.nodeTempPressSens3");
constexpr const NodeRecord& kCabinNode4 = node("ECS.cabin.nodeTempPressSens4");
constexpr const NodeRecord& kCabinNode2 = node("ECS.cabin.nodeTempPressSens2");
constexpr const PipeRecord& kAvionicsOutlet = pipe("ECS.cabin.CabinAvionicsOutlet");
constexpr const PipeRecord& kAvgOutlet = pipe("ECS.cabin.AVGOutlet");
constexpr const PipeRecord& kInletOutlet = pipe("ECS.cabin.CabinInletOutlet");

/* A cabin outlet pipe, groups 1 and 2, ending in its velocity output
 * instead of der(Re); pb is the cabin node's pressure as part 3 copied it. */
void cabinOutletPipe(const PipeRecord& p, const Eval& e, int node, int paCopy, int output)
{
    pipeFriction(p, e, e.X[node], e.W[2592], false);
    e.W[paCopy] = e.W[pipeW(p, PIPE_pa)];
    pipeProperties(p, e);
    e.Y[output] = pipeVelocity(p, e);
    leaveCall();
}

void packInlet(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    W[700] = X[438], W[676] = X[433], W[796] = X[443];
    const double mx[4] = {-W[819], -X[438], -X[433], -X[443]};
    const NodeStream in[4] = {stateStream(X, 507, 509, 508), stateStream(X, 440, 442, 441),
                              stateStream(X, 435, 437, 436), stateStream(X, 445, 447, 446)};
    sensorTemperature(kPackInlet, e, mx, in, 21);
}

void distributionSplit(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    W[2250] = -X[499], W[2484] = X[541], W[2463] = X[546];
    const double mx[3] = {X[499], -X[541], -X[546]};
    const NodeStream in[3] = {stateStream(X, 500, 502, 501), stateStream(X, 543, 545, 544),
                              stateStream(X, 548, 550, 549)};
    sensorTemperature(kDistribution, e, mx, in, 22);
}

void massflowSensor(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    W[797] = -X[485], W[2056] = X[492];
    const double mx[4] = {X[463], X[485], -X[645], -X[492]};
    const NodeStream in[4] = {stateStream(X, 465, 467, 466), stateStream(X, 486, 488, 487),
                              stateStream(X, 646, 648, 647), stateStream(X, 493, 495, 494)};
    sensorMixture(kMassflowSensor, e, mx, in, 23);
    e.Y[24] = W[nodeT(kDistribution)];
    leaveCall();
}

/* The pack outlet node's port 1 is the condenser's cold outlet, whose
 * enthalpy the condenser computes between the node's flows and its mixing. */
void packOutletAndCondenser(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    W[1385] = -X[349], W[2249] = X[458], W[2032] = X[453];
    const double mx[4] = {X[349], -X[458], -X[453], -W[2270]};
    nodeFlows(kPackOutlet, e, mx);
    W[1487] = X[343], W[1488] = X[347], W[1489] = X[344], W[1490] = X[345];
    W[1491] = X[364], W[1492] = X[368], W[1493] = X[365], W[1494] = X[366];
    W[1495] = X[322], W[1496] = X[326], W[1497] = X[323], W[1498] = X[324];
    W[1500] = X[469], W[1501] = X[470], W[1502] = X[471];
    W[1403] = X[343], W[1404] = X[347], W[1405] = X[344], W[1406] = X[345];
    W[1331] = X[322];
    hexProperties(kCondenser, e);
    leaveCall();
    const NodeStream in[4] = {{W[1518], X[355], X[354]}, stateStream(X, 460, 462, 461),
                              stateStream(X, 455, 457, 456), stateStream(X, 465, 467, 466)};
    nodeMix(kPackOutlet, e, in);
    e.Y[25] = W[nodeT(kPackOutlet)];
    leaveCall();
}

void directOutputs(const Eval& e)
{
    const double* W = e.W;
    double* Y = e.Y;
    Y[26] = W[2056];
    Y[27] = 0.001 * W[2495];
    Y[28] = -W[2250];
    /* the ram-air valve command, overridden in fault modes 1 and 4 */
    const double mode = W[79];
    Y[33] = mode == 1 ? W[80] : mode == 3 ? e.U[15] : mode == 4 ? W[80] : e.U[15];
}

void cabinBranches(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    {
        W[2033] = -X[650], W[2641] = X[676];
        const double mx[2] = {X[650], -X[676]};
        const NodeStream in[2] = {stateStream(X, 652, 654, 653), stateStream(X, 678, 680, 679)};
        sensorTemperature(kCabinNode3, e, mx, in, 34);
        e.Y[35] = W[2641];
        cabinOutletPipe(kAvionicsOutlet, e, 681, 2732, 36);
    }
    {
        W[2640] = X[686];
        const double mx[3] = {X[629], X[634], -X[686]};
        const NodeStream in[3] = {stateStream(X, 631, 633, 632), stateStream(X, 636, 638, 637),
                                  stateStream(X, 688, 690, 689)};
        sensorTemperature(kCabinNode4, e, mx, in, 37);
        e.Y[38] = W[2640];
        cabinOutletPipe(kAvgOutlet, e, 691, 2660, 39);
    }
    {
        W[2057] = -X[619], W[2639] = X[671];
        const double mx[2] = {X[619], -X[671]};
        const NodeStream in[2] = {stateStream(X, 621, 623, 622), stateStream(X, 673, 675, 674)};
        sensorTemperature(kCabinNode2, e, mx, in, 40);
        e.Y[41] = W[2639];
        cabinOutletPipe(kInletOutlet, e, 666, 2611, 42);
    }
}

/* The APU is started by time: its pressure command switches from the input
 * to a parameter once the threshold is passed. */
void apuStart(const Eval& e)
{
    double* W = e.W;
    W[272] = e.did->time;
    W[273] = lessThreshold(kLessThreshold, e, W[272], e.DP[207]);
    W[312] = switchValue(W[273], e.DP[243], e.U[18]);
    firstOrderDerivative(kFirstOrderApu1, e, W[312]);
    W[209] = e.DP[206] * e.X[64];
}

}  // namespace

}  // namespace brisa

extern "C" void equations_4(BRISA_EQUATION_ARGS)
{
    (void)XD, (void)IP, (void)LP, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
        using namespace brisa;
        const Eval e = BRISA_CALL;
        packInlet(e);
        distributionSplit(e);
        massflowSensor(e);
        packOutletAndCondenser(e);
        directOutputs(e);
        cabinBranches(e);
        stateOutputs(e);
        endSwitches(e, false);
        ambientFilters(e);
        apuStart(e);
    }
    vrxPartEpilogue(did, QiErr);
}
