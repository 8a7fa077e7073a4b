/* stretches: the runs of calls that two equation parts share (see
 * stretches.h). */
#include "stretches.h"

#include "control.h"
#include "instances.h"
#include "part_helpers.h"

namespace brisa {

namespace {

// Runs fixed sequences of node, pipe, valve, exchanger and ejector calls that turn the states X
// into flows and mixtures in W and derivatives in F. The methods share one Eval, so results pass
// from one to the next through W slots, and a call made too early reads an old value. A pipe needs
// its end pressures, resistance and Dp before its upwind lags and flow; a node needs its port
// flows and mixture before its lags. Port flows count positive into a node, so a pipe's flow gets
// a minus at the node where the pipe starts.
constexpr const NodeRecord& kCabin = node("ECS.cabin.nodeTempPressSens");
constexpr const NodeRecord& kCabin1 = node("ECS.cabin.nodeTempPressSens1");
constexpr const NodeRecord& kCabin2 = node("ECS.cabin.nodeTempPressSens2");
constexpr const NodeRecord& kCabin3 = node("ECS.cabin.nodeTempPressSens3");
constexpr const NodeRecord& kCabin4 = node("ECS.cabin.nodeTempPressSens4");
constexpr const NodeRecord& kNode5 = node("ECS.node5");
constexpr const NodeRecord& kMassflow = node("ECS.nodeTempMassflowSens");
constexpr const PipeRecord& kPackOutB3 = pipe("ECS.splitPackOut.pipeB3");
constexpr const PipeRecord& kAvgFront = pipe("ECS.cabin.AVGFront");
constexpr const PipeRecord& kAvgRear = pipe("ECS.cabin.AVGRear");
constexpr const PipeRecord& kAvgOutlet = pipe("ECS.cabin.AVGOutlet");
constexpr const PipeRecord& kAvionicsInlet = pipe("ECS.cabin.CabinAvionicsInlet");
constexpr const PipeRecord& kAvionicsOutlet = pipe("ECS.cabin.CabinAvionicsOutlet");
constexpr const PipeRecord& kInletOutlet = pipe("ECS.cabin.CabinInletOutlet");
constexpr const ValveRecord& kV24 = valve("ECS.cabin.v24HAM");

constexpr const NodeRecord& kNode = node("ECS.node");
constexpr const NodeRecord& kPackNode4 = node("ECS.pack.node4");
constexpr const NodeRecord& kSecNode1 = node("ECS.sHEX.node1");
constexpr const NodeRecord& kSecNode3 = node("ECS.sHEX.node3");
constexpr const NodeRecord& kSecNode4 = node("ECS.sHEX.node4");
constexpr const NodeRecord& kSecNode6 = node("ECS.sHEX.node6");
constexpr const PipeRecord& kSecPipeH = pipe("ECS.sHEX.pipeH");
constexpr const HexRecord& kPackHex = hex("ECS.pack.HEX");
constexpr const HexRecord& kSecHex = hex("ECS.sHEX.hexPFA2A");

constexpr const NodeRecord& kNode1 = node("ECS.node1");
constexpr const NodeRecord& kNode8 = node("ECS.node8");
constexpr const NodeRecord& kInletSensor = node("ECS.splitPackIn.nodeTempPressSens");
constexpr const NodeRecord& kPackNode = node("ECS.pack.node");
constexpr const NodeRecord& kPackNode1 = node("ECS.pack.node1");
constexpr const NodeRecord& kPackNode5 = node("ECS.pack.node5");
constexpr const NodeRecord& kPackNode6 = node("ECS.pack.node6");
constexpr const NodeRecord& kPackNode7 = node("ECS.pack.node7");
constexpr const NodeRecord& kNodeC = node("ECS.pack.nodeC");
constexpr const NodeRecord& kNodeC1 = node("ECS.pack.nodeC1");
constexpr const NodeRecord& kSplit1Node = node("ECS.pack.splitTwoOutlets1.node");
constexpr const NodeRecord& kSplit2Node = node("ECS.pack.splitTwoOutlets2.node");
constexpr const NodeRecord& kSensor = node("ECS.nodeTempPressSens");
constexpr const NodeRecord& kSensor1 = node("ECS.nodeTempPressSens1");
constexpr const NodeRecord& kConsumerA = node("nodeConsumerA");
constexpr const NodeRecord& kConsumerB = node("nodeConsumerB");
constexpr const NodeRecord& kSecNode2 = node("ECS.sHEX.node2");
constexpr const PipeRecord& kInB2 = pipe("ECS.splitPackIn.pipeB2");
constexpr const PipeRecord& kInB3 = pipe("ECS.splitPackIn.pipeB3");
constexpr const PipeRecord& kInB4 = pipe("ECS.splitPackIn.pipeB4");
constexpr const PipeRecord& kTurbineOut = pipe("ECS.pack.pipeTurbineOut");
constexpr const PipeRecord& kPipeC = pipe("ECS.pack.pipeC");
constexpr const PipeRecord& kPipeH = pipe("ECS.pack.pipeH");
constexpr const PipeRecord& kSplit1Pipe2 = pipe("ECS.pack.splitTwoOutlets1.pipe2");
constexpr const PipeRecord& kSplit1Pipe3 = pipe("ECS.pack.splitTwoOutlets1.pipe3");
constexpr const PipeRecord& kSplit2Pipe2 = pipe("ECS.pack.splitTwoOutlets2.pipe2");
constexpr const PipeRecord& kSplit2Pipe3 = pipe("ECS.pack.splitTwoOutlets2.pipe3");
constexpr const PipeRecord& kConsumerPipeA = pipe("ECS.pipeConsumerA");
constexpr const PipeRecord& kConsumerPipeB = pipe("ECS.pipeConsumerB");
constexpr const ValveRecord& kCabTemp = valve("ECS.vCabTemp.valve");
constexpr const ValveRecord& kByPass = valve("ECS.vByPass.valve");

constexpr const NodeRecord& kNode3 = node("ECS.node3");
constexpr const NodeRecord& kNode6 = node("ECS.node6");
constexpr const NodeRecord& kEjectorNode = node("ECS.splitEjector.nodeTempPressSens");
constexpr const NodeRecord& kFventil = node("ECS.eTC.node_Fventil");
constexpr const NodeRecord& kEtcNode = node("ECS.eTC.nodeTempPressSens1");
constexpr const NodeRecord& kPhexNode2 = node("ECS.pHEX.node2");
constexpr const NodeRecord& kPhexNode6 = node("ECS.pHEX.node6");
constexpr const NodeRecord& kBleedSensor = node("ECS.bleed.nodeTempPressSens");
constexpr const NodeRecord& kApuNode = node("ECS.bleed.APUnode");
constexpr const NodeRecord& kEngine1 = node("ECS.bleed.EnginNode1");
constexpr const NodeRecord& kEngine2 = node("ECS.bleed.EnginNode2");
constexpr const NodeRecord& kBleedNode = node("nodeBleed");
constexpr const PipeRecord& kEjectorB2 = pipe("ECS.splitEjector.pipeB2");
constexpr const PipeRecord& kEjectorB3 = pipe("ECS.splitEjector.pipeB3");
constexpr const PipeRecord& kEjectorB4 = pipe("ECS.splitEjector.pipeB4");
constexpr const PipeRecord& kPhexOutlet = pipe("ECS.eTC.pipePHEXOut");
constexpr const PipeRecord& kBleedPipe = pipe("ECS.bleed.pipe");
constexpr const PipeRecord& kApuPipe = pipe("ECS.bleed.APUpipe");
constexpr const PipeRecord& kEnginePipe = pipe("ECS.bleed.EnginePipe");
// The APU's values are plain X and DP entries here, and this path serves to name them in the calls
// to lag.
constexpr const char* kApuPath = "ECS.bleed.APU";
constexpr const ValveRecord& kEjectorValve = valve("ECS.vEjector.valve");
constexpr const ValveRecord& kTempValve = valve("ECS.eTC.TempValv");
constexpr const ValveRecord& kCheckValve = valve("ECS.bleed.chkValve");
constexpr const ValveRecord& kPidValve = valve("ECS.bleed.PIDvalv");
constexpr const ValveRecord& kBleedValve = valve("ECS.bleed.valve");
constexpr const HexRecord& kPriHex = hex("ECS.pHEX.hexPFA2A");
constexpr const NodeRecord& kPhexNode4 = node("ECS.pHEX.node4");
constexpr const NodeRecord& kPhexNode3 = node("ECS.pHEX.node3");
constexpr const NodeRecord& kPhexNode1 = node("ECS.pHEX.node1");
constexpr const PipeRecord& kPhexPipeH = pipe("ECS.pHEX.pipeH");
constexpr const PipeRecord& kPriRamPipe = pipe("ECS.primaryRamIn.pipe");
constexpr const ValveRecord& kPackPressValve = valve("ECS.vPackPress.valve");
constexpr const EjectorRecord& kSecEjector = ejector("ECS.sHEX.ejector");
constexpr const EjectorRecord& kPriEjector = ejector("ECS.pHEX.ejector");
// The ram outlets are taken by position, not looked up by path, so a reordered table would
// silently swap them; the assertion below turns that into a build error.
constexpr const RamOutletRecord& kPriRamOutlet = kRamOutlets[1];
static_assert(samePath(kPriRamOutlet.path, "ECS.pHEX.ramOutlet"), "the primary ram outlet");

constexpr const NodeRecord& kNode9 = node("ECS.node9");
constexpr const NodeRecord& kCockpitA = node("nodeCockpitPortA");
constexpr const NodeRecord& kPackOutNode = node("ECS.splitPackOut.nodeTempPressSens");
constexpr const PipeRecord& kCabinInlet = pipe("ECS.cabin.CabinInlet");
constexpr const PipeRecord& kCabinPipe1 = pipe("ECS.cabin.pipe1");
constexpr const PipeRecord& kPackOutB4 = pipe("ECS.splitPackOut.pipeB4");
constexpr const ValveRecord& kCabFlowValve = valve("ECS.vCabFlow.valve");
constexpr const ValveRecord& kDistrAValve = valve("ECS.vDistrA.valve");

constexpr const NodeRecord& kMassflow1 = node("ECS.nodeTempMassflowSens1");
constexpr const NodeRecord& kDistSplit = node("ECS.distribution.splitTwoOutlets1.node");
constexpr const NodeRecord& kDistNode2 = node("ECS.distribution.node2");
constexpr const NodeRecord& kDistNode4 = node("ECS.distribution.node4");
constexpr const NodeRecord& kDistNode5 = node("ECS.distribution.node5");
constexpr const PipeRecord& kDistPipe2 = pipe("ECS.distribution.splitTwoOutlets1.pipe2");
constexpr const PipeRecord& kDistPipe3 = pipe("ECS.distribution.splitTwoOutlets1.pipe3");
constexpr const PipeRecord& kDistrA = pipe("ECS.distribution.DistrA");
constexpr const PipeRecord& kDistrB = pipe("ECS.distribution.DistrB");
constexpr const PipeRecord& kPackOutB2 = pipe("ECS.splitPackOut.pipeB2");
constexpr const ValveRecord& kDistrBValve = valve("ECS.distribution.vDistrB.valve");
// Position 2 belongs to the line kDistrA and position 3 to kDistrB. Both are also used by number
// in actuatorDrives, which relies on the same order.
constexpr const RamOutletRecord& kOutletA = kRamOutlets[2];
constexpr const RamOutletRecord& kOutletB = kRamOutlets[3];
static_assert(samePath(kOutletA.path, "ECS.distribution.ramOutlet") &&
                  samePath(kOutletB.path, "ECS.distribution.ramOutlet1"),
              "the distribution's ram outlets");

/* The condenser's cold outlet c2 as the pack outlet split's branches see it. */
constexpr Ref kCondenserC2h{"ECS.pack.Condenser.c2", "h"};
// The condenser's outlet is not a node, so pipes that start there take its contents from W[1500]
// to W[1502] (h, xs, xw) and need these names for pipeUpwind.
constexpr Ref kCondenserC2xs{"ECS.pack.Condenser.c2", "xs"};
constexpr Ref kCondenserC2xw{"ECS.pack.Condenser.c2", "xw"};

constexpr const NodeRecord& kCabinNode = node("ECS.cabin.node");
constexpr const NodeRecord& kCabinNode1 = node("ECS.cabin.node1");
constexpr const NodeRecord& kCockpitB = node("nodeCockpitPortB");
constexpr const PipeRecord& kCabinPipe = pipe("ECS.cabin.pipe");
constexpr const PipeRecord& kCabinOutlet = pipe("ECS.cabin.CabinOutlet");
constexpr const ValveRecord& kV15 = valve("ECS.cabin.v15HAM");
constexpr const ValveRecord& kV16 = valve("ECS.cabin.v16HAM");
constexpr const RamOutletRecord& kCabinRamOutlet = kRamOutlets[4];
static_assert(samePath(kCabinRamOutlet.path, "ECS.cabin.ramOutlet"), "the cabin ram outlet");

constexpr const ActuatorRecord& kByPassDrive = actuator("ECS.vByPass.actuator");
constexpr const ActuatorRecord& kCabFlowDrive = actuator("ECS.vCabFlow.actuator");
constexpr const ActuatorRecord& kDistrADrive = actuator("ECS.vDistrA.actuator");
constexpr const ActuatorRecord& kCabTempDrive = actuator("ECS.vCabTemp.actuator");
constexpr const ActuatorRecord& kPackPressDrive = actuator("ECS.vPackPress.actuator");
constexpr const ActuatorRecord& kEjectorDrive = actuator("ECS.vEjector.actuator");
constexpr const ActuatorRecord& kDistrBDrive = actuator("ECS.distribution.vDistrB.actuator");
// The controller numbers do not follow the order of the drives. actuatorDrives makes the pairs,
// for example pWMController3 with the vByPass drive.
constexpr const PwmRecord& kCabFlowPwm = pwm("ECU_HW.pWMController2");
constexpr const PwmRecord& kByPassPwm = pwm("ECU_HW.pWMController3");
constexpr const PwmRecord& kCabTempPwm = pwm("ECU_HW.pWMController");
constexpr const PwmRecord& kDistrAPwm = pwm("ECU_HW.pWMController1");
constexpr const PwmRecord& kEjectorPwm = pwm("ECU_HW.pWMController4");
constexpr const PwmRecord& kPackPressPwm = pwm("ECU_HW.pWMController5");

/* A PWM controller weighing its command against the drive's potentiometer
 * voltage, then the drive it commands. */
void drive(const PwmRecord& c, const ActuatorRecord& a, const Eval& e)
{
    // The voltage is read back from the outputs, so Y[a.voltage] must hold the drive's value
    // before this call.
    pwmController(c, e, e.Y[a.voltage]);
    // The controller leaves its result in the product slot, and the drive takes it from there; the
    // other order would drive with the previous product.
    actuatorDrive(a, e, e.W[c.w + PWM_product]);
}

/* xs and xw of the three cabin nodes, then p, h, xs, xw of the five
 * boundary nodes. */
constexpr int kStateOutputs[][2] = {
    {43, 683}, {44, 684}, {45, 693}, {46, 694}, {47, 668}, {48, 669},
    {49, 713}, {50, 717}, {51, 714}, {52, 715}, {53, 718}, {54, 722}, {55, 719}, {56, 720},
    {57, 723}, {58, 727}, {59, 724}, {60, 725}, {61, 728}, {62, 732}, {63, 729}, {64, 730},
    {65, 733}, {66, 737}, {67, 734}, {68, 735}};

/* The ram-air valve's closed indication, overridden in fault modes 1 and 3. */
void ramAirClosed(const Eval& e)
{
    // The mode is compared for exact equality, so any value other than 1 or 3 leads to the
    // relation on the command. With mode 1 and value 0.7 the output is 0, with mode 3 it is 0.7
    // itself, and with mode 0 and U[15] = 0.2 it is 1.
    const double mode = e.W[79], value = e.W[80];
    if (mode == 1)
        e.Y[29] = value < 0.5 ? 1 : 0;
    else if (mode == 3)
        e.Y[29] = value;
    else
        e.Y[29] = relation(e, 37, e.U[15], 0.5, "RAMAIR_V_CMD_CLOSE < 0.5",
                           "(RAMAIR_V_CMD_CLOSE)-(0.5)", 1, 0)
                      ? 1
                      : 0;
}

}  // namespace

// Mixes kNode5 and kCabin1 and lags the contents of the cabin nodes and of the pipes between them.
// kCabin3, kCabin4 and kCabin get no mixture here, so theirs must be in W already. The Dp of
// kAvionicsOutlet and kInletOutlet must be there too: cabinDuctsAndCockpit stores both through
// pipeFlow with dpDone false.
void cabinMixingNodes(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    nodePressure(kCabin3, e);
    nodeRate(kCabin3, e);
    pipeFromNodes(kAvionicsOutlet, e, PIPE_xw, kCabin3, kCabin);
    nodeLagXw(kCabin3, e);
    {
        // The triples are h, xs, xw, while a pipe's states run h, xw, xs, hence the order 455,
        // 457, 456. The first stream is kPackOutB3, whose states start at 453, the second
        // kAvionicsInlet, which starts at 650. No flows are passed, so the node's port flows must
        // already stand in W.
        const NodeStream in[2] = {stateStream(X, 455, 457, 456), stateStream(X, 652, 654, 653)};
        nodeBlockAsLeft(kNode5, e, in);
    }
    // One end is the condenser's outlet and not a node, so pipeFromNodes cannot serve and both
    // candidates are passed by hand.
    pipeUpwind(kPackOutB3, e, PIPE_xw, W[1502], {"ECS.pack.Condenser.c2", "xw"}, X[475],
               {kNode5.path, "xw"});
    nodeLagXw(kNode5, e);
    // Needs both end pressures in W, which cabinDuctsAndCockpit puts there with pipeResistance;
    // that call leaves Dp alone, and the upwind choice on the next line reads it.
    pipeDp(kAvionicsInlet, e);
    pipeFromNodes(kAvionicsInlet, e, PIPE_xw, kNode5, kCabin3);
    pipeFromNodes(kAvionicsOutlet, e, PIPE_xs, kCabin3, kCabin);
    nodeLagH(kNode5, e);
    nodeLagH(kCabin3, e);
    nodeLagXs(kCabin3, e);
    nodeLagXs(kNode5, e);
    pipeFromNodes(kAvionicsInlet, e, PIPE_xs, kNode5, kCabin3);
    pipeFromNodes(kAvionicsInlet, e, PIPE_h, kNode5, kCabin3);
    pipeFromNodes(kAvionicsOutlet, e, PIPE_h, kCabin3, kCabin);
    nodeLagH(kCabin, e);
    nodePressure(kCabin4, e);
    nodeRate(kCabin4, e);
    pipeDp(kAvgOutlet, e);
    pipeFromNodes(kAvgOutlet, e, PIPE_xw, kCabin4, kCabin);
    nodePressure(kCabin1, e);
    {
        // Both pipes start at this node, so their flows leave it: X[629] = 0.2 gives mx[1] = -0.2.
        // W[2272] has its sign turned as well, because it must hold the v24 flow as counted at the
        // valve's other end.
        const double mx[3] = {-W[2272], -X[629], -X[634]};
        const NodeStream in[3] = {stateStream(X, 646, 648, 647), stateStream(X, 631, 633, 632),
                                  stateStream(X, 636, 638, 637)};
        nodeBlock(kCabin1, e, mx, in);
    }
    nodeLagXw(kCabin4, e);
    // The Dp stored here serves the three upwind lags of this pipe below and also pipeFlow in
    // ejectorSplitLags, which is told that Dp is done.
    pipeDp(kAvgRear, e);
    pipeFromNodes(kAvgRear, e, PIPE_xw, kCabin1, kCabin4);
    nodeLagXw(kMassflow, e);
    valveFromNodes(kV24, e, VALVE_xw, kMassflow, kCabin1);
    nodeLagXw(kCabin1, e);
    pipeDp(kAvgFront, e);
    pipeFromNodes(kAvgFront, e, PIPE_xw, kCabin1, kCabin4);
    pipeFromNodes(kAvgOutlet, e, PIPE_xs, kCabin4, kCabin);
    nodeLagXs(kCabin4, e);
    pipeFromNodes(kAvgRear, e, PIPE_xs, kCabin1, kCabin4);
    pipeFromNodes(kAvgFront, e, PIPE_xs, kCabin1, kCabin4);
    nodeLagXs(kCabin1, e);
    pipeFromNodes(kAvgRear, e, PIPE_h, kCabin1, kCabin4);
    nodeLagH(kCabin1, e);
    nodeLagH(kCabin4, e);
    pipeFromNodes(kAvgOutlet, e, PIPE_h, kCabin4, kCabin);
    nodeLagXw(kCabin, e);
    pipeFromNodes(kInletOutlet, e, PIPE_xw, kCabin2, kCabin);
}

// Takes kPackNode4 step by step instead of through nodeBlock, because the enthalpy of its first
// stream is known only after hexProperties, which in turn needs the port copies made here. It lags
// xw alone; packCycle lags h and xs from the mixture stored here. Either value of clearFrames
// leads to a single leaveCall, before or after the first stream is entered.
void packExchangerNode(const Eval& e, bool clearFrames)
{
    const double* X = e.X;
    double* W = e.W;
    nodePressure(kPackNode4, e);
    {
        /* the condenser's hot flow leaves through the second port */
        const double mx[2] = {X[kPackHex.x], -X[kCondenser.x]};
        nodeFlows(kPackNode4, e, mx);
    }
    // Each port of the exchanger is a block of p, h, xs, xw in W: h1 at 1399 to 1402, c1 at 1407
    // to 1410, c2 at 1411 to 1414. The node states they come from are ordered differently, p, xs,
    // xw, one other, h, so h1 reads X[418], X[422], X[419], X[420]. packCycle uses these copies as
    // pipe ends.
    W[1400] = X[422], W[1401] = X[419], W[1402] = X[420];
    W[1408] = X[373], W[1409] = X[370], W[1410] = X[371];
    W[1412] = X[400], W[1413] = X[401], W[1414] = X[402];
    W[1399] = X[418], W[1407] = X[369], W[1411] = X[399];
    hexProperties(kPackHex, e);
    if (!clearFrames) leaveCall();
    // W[1429] is the hot stream's enthalpy for this node and for kNodeC in packSplitNodes, so it
    // must not be read before hexProperties has run.
    nodeStreamFlow(kPackNode4, e, NODE_qin, 0, W[1429]);
    if (clearFrames) leaveCall();
    nodeStreamFlow(kPackNode4, e, NODE_qin, 1, W[1517]);
    nodeStreamFlow(kPackNode4, e, NODE_xsin, 0, X[332]);
    nodeStreamFlow(kPackNode4, e, NODE_xsin, 1, X[353]);
    nodeStreamFlow(kPackNode4, e, NODE_xwin, 0, X[331]);
    nodeStreamFlow(kPackNode4, e, NODE_xwin, 1, X[352]);
    nodeMixture(kPackNode4, e);
    nodeEnd(kPackNode4, e);
    nodeLagXw(kPackNode4, e);
}

// Works through kNode, the compressor and kSecNode6 in flow order, since the enthalpies W[662] and
// W[596] are read only after the compressor calls. It also writes the first port flow of
// kSecNode1, so it has to run before secondaryExchangerNodes.
void compressorNodes(const Eval& e, bool clearFrames)
{
    const double* X = e.X;
    double* W = e.W;
    const int mxNode = nodePortVector(kNode, NODE_mx);
    {
        // The first flow must already be in the port vector, while the second is the compressor's
        // flow X[304] leaving the node.
        const double mx[2] = {W[mxNode], -X[304]};
        nodeFlows(kNode, e, mx);
    }
    nodeStreamFlow(kNode, e, NODE_qin, 0, X[435]);
    compressorMain(e, clearFrames);
    if (clearFrames) leaveCall();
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
        // kSecPipeH starts at kSecNode1 and ends at kSecNode6. Storing the flow with a minus suits
        // node1; the second minus below restores the sign for node6. A flow of 0.5 is thus -0.5 at
        // node1 and 0.5 at node6.
        W[mxNode1] = -X[kSecPipeH.x + PIPE_m];
        const double mx[2] = {-W[mxNode + 1], -W[mxNode1]};
        nodeFlows(kSecNode6, e, mx);
    }
    compressorOutletEnthalpy(e);
    if (clearFrames) leaveCall();
    // The first stream pairs the fresh outlet enthalpy W[596] with the compressor's own xs and xw,
    // so compressorOutletEnthalpy has to come before this line.
    const NodeStream in[2] = {{W[596], X[306], X[305]}, stateStream(X, 151, 153, 152)};
    nodeMix(kSecNode6, e, in);
    nodeEnd(kSecNode6, e);
}

// Mixes the hot inlet node and the cold inlet node around one call of hexProperties, which
// supplies both with enthalpies, W[442] and W[443]. As in packExchangerNode, clearFrames moves the
// single leaveCall to before or after the first use of the hot value.
void secondaryExchangerNodes(const Eval& e, bool clearFrames)
{
    const double* X = e.X;
    double* W = e.W;
    nodePressure(kSecNode1, e);
    {
        const int mx = nodePortVector(kSecNode1, NODE_mx);
        // The first flow is the one compressorNodes stored with a minus. The exchanger's hot flow,
        // at kSecHex.x, leaves the node as well, so at steady state one of the two is negative.
        const double flows[2] = {W[mx], -X[kSecHex.x]};
        nodeFlows(kSecNode1, e, flows);
    }
    nodeStreamFlow(kSecNode1, e, NODE_qin, 0, X[151]);
    // The blocks again run p, h, xs, xw: h1 at W[412], h2 at W[416], c1 at W[420], c2 at W[424],
    // with the pressures filled in further down. All sixteen values have to be in place before
    // hexProperties. packCycle later takes the ends of kSecPipeH and kPipeH from the h1 and h2
    // blocks.
    W[413] = X[135], W[414] = X[132], W[415] = X[133];
    W[417] = X[107], W[418] = X[104], W[419] = X[105];
    W[421] = X[148], W[422] = X[145], W[423] = X[146];
    W[425] = X[140], W[426] = X[137], W[427] = X[138];
    W[412] = X[131], W[416] = X[103];
    W[2955] = X[144]; /* the ram pipe starts at the exchanger's cold inlet */
    W[420] = W[2955];
    W[424] = X[136];
    hexProperties(kSecHex, e);
    if (!clearFrames) leaveCall();
    nodeStreamFlow(kSecNode1, e, NODE_qin, 1, W[442]);
    if (clearFrames) leaveCall();
    nodeStreamFlow(kSecNode1, e, NODE_xsin, 0, X[153]);
    nodeStreamFlow(kSecNode1, e, NODE_xsin, 1, X[92]);
    nodeStreamFlow(kSecNode1, e, NODE_xwin, 0, X[152]);
    nodeStreamFlow(kSecNode1, e, NODE_xwin, 1, X[91]);
    nodeMixture(kSecNode1, e);
    nodeEnd(kSecNode1, e);
    nodePressure(kSecNode3, e);
    {
        /* the ram-air pipe's values pass through the node's own aliases, each
         * copy made where it is used */
        W[716] = -X[698];
        // Both flows are counted as leaving, so air drawn in through the ram pipe shows as a
        // negative X[698]: -0.3 there and 0.3 through the exchanger give port flows of 0.3 and
        // -0.3, which balance.
        const double mx[2] = {W[716], -X[kSecHex.x + 1]};
        nodeFlows(kSecNode3, e, mx);
        W[717] = X[700];
        nodeStreamFlow(kSecNode3, e, NODE_qin, 0, W[717]);
        // W[443] comes from the hexProperties call made for the hot side above; the exchanger is
        // not evaluated a second time.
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
}

// Collects the lags and flows of the pack loop, from the condenser through turbine, consumer line
// B, separator and hot pipes to the compressor and the inlet split. It relies on the port copies
// in W[412] to W[419] and W[1399] to W[1414], on the mixtures of packExchangerNode and
// packSplitNodes, and on Dp of the pipes for which it calls neither pipeDp, pipeEnds nor
// pipeComplete.
void packCycle(const Eval& e)
{
    const double* X = e.X;
    const double* U = e.U;
    double* W = e.W;
    hexHumidityLag(kCondenser, e, HEX_xwh);
    nodeLagXw(kPackNode5, e);
    hexHumidityLag(kCondenser, e, HEX_xsh);
    hexReLags(kPackHex, e);
    // The pipe runs from the exchanger's cold outlet to kPackNode7, so the port copy counts while
    // Dp is not negative and the node's state otherwise.
    pipeUpwind(kSplit2Pipe3, e, PIPE_xw, W[1414], at(kPackHex, "c2.xw"), X[kPackNode7.xw],
               at(kPackNode7, "xw"));
    pipeUpwind(kSplit2Pipe3, e, PIPE_xs, W[1413], at(kPackHex, "c2.xs"), X[kPackNode7.xs],
               at(kPackNode7, "xs"));
    /* the turbine and the shaft */
    turbineFlow(e);
    shaftSpeed(e);
    turbineLagTut(e);
    turbineLagXs(e);
    nodeLagXs(kPackNode7, e);
    nodeLagH(kPackNode7, e);
    nodePressure(kPackNode7, e);
    nodePressure(kSensor, e);
    // The Dp used here is the one consumerLineA stores with pipeComplete. That method lags xw and
    // xs of this pipe and leaves h to this line.
    pipeFromNodes(kConsumerPipeA, e, PIPE_h, kSensor, kConsumerA);
    pipeUpwind(kSplit2Pipe2, e, PIPE_xs, W[1413], at(kPackHex, "c2.xs"), X[kSensor.xs],
               at(kSensor, "xs"));
    nodeLagXs(kSplit2Node, e);
    nodeLagH(kSplit2Node, e);
    nodeLagXs(kPackNode6, e);
    // Here the node is the starting end and the exchanger port the far end, the reverse of
    // kSplit2Pipe3.
    pipeUpwind(kPipeC, e, PIPE_xw, X[kNodeC1.xw], at(kNodeC1, "xw"), W[1410],
               at(kPackHex, "c1.xw"));
    nodeLagXw(kNodeC1, e);
    // This Dp serves the three upwind lags of the pipe and its pipeFlow near the end, which also
    // needs ztot, A and rho in W.
    pipeDp(kSplit1Pipe3, e);
    pipeFromNodes(kSplit1Pipe3, e, PIPE_xw, kSplit1Node, kNodeC1);
    /* consumer line B */
    pipeComplete(kConsumerPipeB, e, X[kSensor1.p], X[kConsumerB.p]);
    nodePressure(kConsumerB, e);
    {
        /* the consumer's draw and the air it returns are inputs */
        const double mx[2] = {X[708], -U[37]};
        // U[37] counts positive when air is taken out, hence the minus above. U[38] to U[40] are
        // h, xs and xw of the second stream and matter when that flow is reversed.
        const NodeStream in[2] = {stateStream(X, 710, 712, 711), {U[38], U[39], U[40]}};
        nodeBlock(kConsumerB, e, mx, in);
    }
    nodeLagH(kConsumerB, e);
    nodeLagXw(kConsumerB, e);
    {
        /* mx[1], the split pipe's flow, was copied by an earlier part */
        const int mx0 = nodePortVector(kSensor1, NODE_mx);
        // The second flow turns the sign of what the consumer node's block counted in, so the
        // block for kConsumerB has to come first. The first one must already be in the vector; it
        // belongs to kSplit1Pipe2, whose contents are X[376] to X[378].
        const double mx[2] = {W[mx0], -W[nodePortVector(kConsumerB, NODE_mx)]};
        const NodeStream in[2] = {stateStream(X, 376, 378, 377), stateStream(X, 710, 712, 711)};
        nodeBlock(kSensor1, e, mx, in);
    }
    pipeFromNodes(kSplit1Pipe2, e, PIPE_xw, kSplit1Node, kSensor1);
    nodeLagXw(kSensor1, e);
    pipeFromNodes(kConsumerPipeB, e, PIPE_xw, kSensor1, kConsumerB);
    nodeLagXs(kConsumerB, e);
    pipeFromNodes(kConsumerPipeB, e, PIPE_xs, kSensor1, kConsumerB);
    nodeLagXs(kSensor1, e);
    pipeFromNodes(kSplit1Pipe2, e, PIPE_xs, kSplit1Node, kSensor1);
    nodeLagXw(kSplit1Node, e);
    // Must come before the separatorLag calls, which choose their side from the Dp this call
    // writes to W.
    separatorFlow(e);
    separatorLag(e, PIPE_xw);
    nodeLagXs(kPackNode5, e);
    nodeLagH(kPackNode5, e);
    separatorLag(e, PIPE_xs);
    nodeLagXs(kSplit1Node, e);
    pipeFromNodes(kSplit1Pipe3, e, PIPE_xs, kSplit1Node, kNodeC1);
    nodeLagH(kSplit1Node, e);
    pipeFromNodes(kSplit1Pipe3, e, PIPE_h, kSplit1Node, kNodeC1);
    nodeLagH(kNodeC1, e);
    nodeLagXs(kNodeC1, e);
    pipeUpwind(kPipeC, e, PIPE_xs, X[kNodeC1.xs], at(kNodeC1, "xs"), W[1409],
               at(kPackHex, "c1.xs"));
    nodeLagH(kPackNode6, e);
    /* the hot pipes between the exchangers */
    pipeEnds(kPipeH, e, W[416], W[1399]);
    // pipeEnds has just stored Dp for this choice. The pipe starts at the second exchanger's h2
    // port and ends at the pack exchanger's h1 port.
    pipeUpwind(kPipeH, e, PIPE_xw, W[419], at(kSecHex, "h2.xw"), W[1402], at(kPackHex, "h1.xw"));
    // Passes false because Dp is already in place; the same pressures are stored again without
    // effect.
    pipeFriction(kPipeH, e, W[416], W[1399], false);
    pipeProperties(kPipeH, e);
    // This call also ends the frame that pipeProperties entered, through the leaveCall in
    // pipeFlowQ, so the two belong together.
    pipeFlow(kPipeH, e, true);
    pipeReLag(kPipeH, e);
    hexHumidityLag(kPackHex, e, HEX_xsh);
    nodeLagXs(kNodeC, e);
    nodeLagH(kNodeC, e);
    pipeUpwind(kPipeH, e, PIPE_xs, W[418], at(kSecHex, "h2.xs"), W[1401], at(kPackHex, "h1.xs"));
    nodeLagXs(kSecNode2, e);
    nodeLagH(kSecNode2, e);
    hexHumidityLag(kSecHex, e, HEX_xwh);
    /* the outlet pressure is the node's, copied by an earlier part */
    pipeComplete(kSecPipeH, e, W[412], W[pipeW(kSecPipeH, PIPE_pb)]);
    // The Dp for this choice comes from the pipeComplete call above, and the lags of xs and h
    // further down use it again.
    pipeUpwind(kSecPipeH, e, PIPE_xw, W[415], at(kSecHex, "h1.xw"), X[kSecNode6.xw],
               at(kSecNode6, "xw"));
    nodeLagXw(kSecNode1, e);
    nodeLagXs(kSecNode1, e);
    pipeUpwind(kSecPipeH, e, PIPE_xs, W[414], at(kSecHex, "h1.xs"), X[kSecNode6.xs],
               at(kSecNode6, "xs"));
    nodeLagXs(kSecNode6, e);
    /* the compressor, then the enthalpy lags */
    compressorFlow(e);
    nodeLagH(kSecNode6, e);
    compressorLagXs(e);
    nodeLagXs(kNode, e);
    pipeFromNodes(kInB3, e, PIPE_h, kInletSensor, kNode);
    pipeFromNodes(kInB2, e, PIPE_h, kInletSensor, kNode1);
    pipeFromNodes(kTurbineOut, e, PIPE_h, kPackNode, kPackNode1);
    pipeUpwind(kSplit2Pipe3, e, PIPE_h, W[1412], at(kPackHex, "c2.h"), X[kPackNode7.h],
               at(kPackNode7, "h"));
    pipeUpwind(kPipeC, e, PIPE_h, X[kNodeC1.h], at(kNodeC1, "h"), W[1408], at(kPackHex, "c1.h"));
    // Only the flow is evaluated here: Dp is from the pipeDp call above, and the friction and
    // density are taken as they stand in W.
    pipeFlow(kSplit1Pipe3, e, true);
    nodePressure(kSensor1, e);
    nodeLagH(kSensor1, e);
    pipeFromNodes(kConsumerPipeB, e, PIPE_h, kSensor1, kConsumerB);
    pipeFromNodes(kSplit1Pipe2, e, PIPE_h, kSplit1Node, kSensor1);
    // Third use of the Dp from separatorFlow; the inlet side is the condenser's enthalpy, the
    // other side the split node's state.
    separatorLag(e, PIPE_h);
    // Completes kPackNode4, of which packExchangerNode lagged only xw.
    nodeLagH(kPackNode4, e);
    nodeLagXs(kPackNode4, e);
    pipeUpwind(kPipeH, e, PIPE_h, W[417], at(kSecHex, "h2.h"), W[1400], at(kPackHex, "h1.h"));
    hexHumidityLag(kSecHex, e, HEX_xsh);
    pipeUpwind(kSecPipeH, e, PIPE_h, W[413], at(kSecHex, "h1.h"), X[kSecNode6.h],
               at(kSecNode6, "h"));
    pipeFromNodes(kInB3, e, PIPE_xs, kInletSensor, kNode);
    nodeLagXs(kInletSensor, e);
    /* the inlet pressure is the split node's, held by the neighbouring pipe */
    pipeComplete(kInB4, e, W[pipeW(kInB3, PIPE_pa)], X[kNode8.p]);
    // pipeComplete has just set the pipe's Dp. ejectorSplitLags lags h and xw of the same pipe
    // without computing Dp again.
    pipeFromNodes(kInB4, e, PIPE_xs, kInletSensor, kNode8);
    nodeLagXs(kNode8, e);
    valveFromNodes(kCabTemp, e, VALVE_h, kNode8, kMassflow);
}

// Mixes the nodes along the pack's hot and cold path with one nodeBlock each. The outlet
// enthalpies W[442], W[1429] and W[1430] must be current, so hexProperties has to have run for
// both exchangers. Nodes that are only mixed here, such as kSplit1Node and kNodeC1, get their lags
// in packCycle.
void packSplitNodes(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    nodePressure(kSecNode2, e);
    {
        // The hot flow X[87] enters with the same contents that kSecNode1 sees leaving, and
        // kPipeH, whose states start at 413, carries it away.
        const double mx[2] = {X[87], -X[413]};
        const NodeStream in[2] = {{W[442], X[92], X[91]}, stateStream(X, 415, 417, 416)};
        nodeBlock(kSecNode2, e, mx, in);
    }
    nodeLagXw(kSecNode2, e);
    nodePressure(kNodeC, e);
    {
        // The first stream is the contents of kPipeH, which ends at this node. W[491] must hold
        // that pipe's flow as its starting node counts it, so the minus makes it an inflow.
        const double mx[2] = {-W[491], -X[327]};
        const NodeStream in[2] = {stateStream(X, 415, 417, 416), {W[1429], X[332], X[331]}};
        nodeBlock(kNodeC, e, mx, in);
    }
    nodeLagXw(kNodeC, e);
    nodePressure(kPackNode6, e);
    {
        // kPipeC ends here, so X[423] enters with a plus, and the exchanger's cold flow X[328]
        // leaves.
        const double mx[2] = {X[423], -X[328]};
        const NodeStream in[2] = {stateStream(X, 425, 427, 426), {W[1430], X[334], X[333]}};
        nodeBlock(kPackNode6, e, mx, in);
    }
    nodeLagXw(kPackNode6, e);
    nodePressure(kSplit1Node, e);
    {
        /* the separator's outflow carries what the spray did not take */
        W[1568] = -X[409];
        W[772] = X[374];
        W[1832] = X[379];
        // The separator's flow was stored with a minus and turns positive again, as it enters. The
        // two pipes start here and leave: flows of 0.5, 0.2 and 0.3 give 0.5, -0.2, -0.3, which
        // sum to 0.
        const double mx[3] = {-W[1568], -W[772], -W[1832]};
        // The same difference as in separatorDriedEnthalpy, kept in a slot of its own for this
        // node. W[721] and W[1758] must be current first.
        W[1639] = X[410] - W[721];
        // With X[411] = 0.012 and W[1758] = 0.004 the stream enters the node with 0.008; xs passes
        // through unchanged.
        W[1640] = X[411] - W[1758];
        const NodeStream in[3] = {{W[1639], X[412], W[1640]}, stateStream(X, 376, 378, 377),
                                  stateStream(X, 381, 383, 382)};
        nodeBlock(kSplit1Node, e, mx, in);
    }
    nodePressure(kNodeC1, e);
    {
        // Uses the copy of the pipe's flow made for kSplit1Node just above, so the two blocks
        // cannot be swapped.
        const double mx[2] = {W[1832], -W[1590]};
        const NodeStream in[2] = {stateStream(X, 381, 383, 382), stateStream(X, 425, 427, 426)};
        nodeBlock(kNodeC1, e, mx, in);
    }
    nodePressure(kSplit2Node, e);
    {
        W[751] = X[389];
        W[1745] = X[394];
        // The exchanger's cold flow, which left kPackNode6, enters here and divides into the two
        // pipes, both of which start at this node.
        const double mx[3] = {X[328], -W[751], -W[1745]};
        const NodeStream in[3] = {{W[1430], X[334], X[333]}, stateStream(X, 391, 393, 392),
                                  stateStream(X, 396, 398, 397)};
        nodeBlock(kSplit2Node, e, mx, in);
    }
    nodeLagXw(kSplit2Node, e);
}

// Treats the outlet side of the cabin from the ram outlet back to the cockpit port: node mixtures,
// valve and pipe contents, and the flows of kCabinOutlet and kCabinPipe. For kCabinPipe the
// resistance and density must be in W beforehand, since only Dp and the flow are computed here.
void cabinOutletNodes(const Eval& e)
{
    const double* X = e.X;
    const double* U = e.U;
    const double* DP = e.DP;
    double* W = e.W;
    nodePressure(kCabinNode1, e);
    const int mxCabin = nodePortVector(kCabinNode, NODE_mx);
    const int mxCockpit = nodePortVector(kCockpitB, NODE_mx);
    {
        /* the valves' flows as the cabin node counts them, then as node1 */
        W[mxCabin + 1] = -X[kV15.x + VALVE_m];
        // Both valves run from kCabinNode to kCabinNode1, so their flows are stored negative for
        // the first node and turned positive for the second. The block of kCabinNode reads these
        // slots directly, which is why this one has to come first.
        const double v15 = -W[mxCabin + 1];
        W[mxCabin + 2] = -X[kV16.x + VALVE_m];
        const double mx[3] = {v15, -W[mxCabin + 2], -X[kCabinOutlet.x + PIPE_m]};
        const NodeStream in[3] = {stateStream(X, 600, 602, 601), stateStream(X, 659, 661, 660),
                                  stateStream(X, 611, 613, 612)};
        nodeBlock(kCabinNode1, e, mx, in);
    }
    // The inlet pressure is taken from the valve that ends at the same node, so the valve's outlet
    // pressure must be set before. The far end is the ram outlet's pressure state.
    pipeEnds(kCabinOutlet, e, W[valveW(kV15, VALVE_pb)], X[kCabinRamOutlet.x + 2]);
    // If the flow turns back, the pipe fills with the fixed xw in DP[761]; the lag of xs does the
    // same with DP[760], and that of h with the ram outlet's state.
    pipeUpwind(kCabinOutlet, e, PIPE_xw, X[kCabinNode1.xw], at(kCabinNode1, "xw"), DP[761],
               {kCabinRamOutlet.path, "xw"});
    nodePressure(kCabinNode, e);
    {
        W[mxCockpit] = -X[kCabinPipe.x + PIPE_m];
        // The pipe from the cockpit port ends here, so its flow, stored negative for the port, is
        // turned back, while the valve flows are used as stored.
        const double mx[3] = {-W[mxCockpit], W[mxCabin + 1], W[mxCabin + 2]};
        const NodeStream in[3] = {stateStream(X, 590, 592, 591), stateStream(X, 600, 602, 601),
                                  stateStream(X, 659, 661, 660)};
        nodeBlock(kCabinNode, e, mx, in);
    }
    nodeLagXw(kCabinNode1, e);
    valveFromNodes(kV16, e, VALVE_xw, kCabinNode, kCabinNode1);
    nodePressure(kCockpitB, e);
    {
        /* the port's outflow and the air it returns are inputs */
        const double mx[2] = {W[mxCockpit], -U[29]};
        // U[29] is an outflow and gets its minus above; U[30] to U[32] give h, xs, xw of the air
        // that enters when it is negative.
        const NodeStream in[2] = {stateStream(X, 590, 592, 591), {U[30], U[31], U[32]}};
        nodeBlock(kCockpitB, e, mx, in);
    }
    nodeLagXw(kCockpitB, e);
    pipeDp(kCabinPipe, e);
    pipeFromNodes(kCabinPipe, e, PIPE_xw, kCockpitB, kCabinNode);
    nodeLagXw(kCabinNode, e);
    valveFromNodes(kV15, e, VALVE_xw, kCabinNode, kCabinNode1);
    nodeLagXs(kCabinNode1, e);
    pipeUpwind(kCabinOutlet, e, PIPE_xs, X[kCabinNode1.xs], at(kCabinNode1, "xs"), DP[760],
               {kCabinRamOutlet.path, "xs"});
    ramOutletState(kCabinRamOutlet, e, X[kCabinOutlet.x + PIPE_h], {kCabinOutlet.path, "h"},
                   X[kCabinOutlet.x + PIPE_xs], X[kCabinOutlet.x + PIPE_xw]);
    pipeUpwind(kCabinOutlet, e, PIPE_h, X[kCabinNode1.h], at(kCabinNode1, "h"),
               X[kCabinRamOutlet.x], {kCabinRamOutlet.path, "hin"});
    // The pressures are the ones pipeEnds stored, read back from W. The call leaves Dp untouched,
    // so pipeFlow below may be told that it is done.
    pipeResistance(kCabinOutlet, e, W[pipeW(kCabinOutlet, PIPE_pa)],
                   W[pipeW(kCabinOutlet, PIPE_pb)]);
    pipeFlow(kCabinOutlet, e, true);
    nodeLagH(kCabinNode1, e);
    valveFromNodes(kV15, e, VALVE_xs, kCabinNode, kCabinNode1);
    nodeLagH(kCabinNode, e);
    valveFromNodes(kV16, e, VALVE_xs, kCabinNode, kCabinNode1);
    valveFromNodes(kV16, e, VALVE_h, kCabinNode, kCabinNode1);
    valveFromNodes(kV15, e, VALVE_h, kCabinNode, kCabinNode1);
    nodeLagXs(kCabinNode, e);
    nodeLagXs(kCockpitB, e);
    pipeFromNodes(kCabinPipe, e, PIPE_xs, kCockpitB, kCabinNode);
    nodeLagH(kCockpitB, e);
    pipeFromNodes(kCabinPipe, e, PIPE_h, kCockpitB, kCabinNode);
    pipeFlow(kCabinPipe, e, true);
}

void stateOutputs(const Eval& e)
{
    // Each pair is output index, then state index. The boundary nodes show why a table is needed:
    // Y[49] to Y[52] are p, h, xs, xw and come from X[713], X[717], X[714], X[715], and each
    // further node lies five states higher.
    for (const auto& o : kStateOutputs) e.Y[o[0]] = e.X[o[1]];
}

// Writes the end switches of the seven drives and the ram-air indication. Y[29] is written once
// either way; commandOutput decides whether that happens between the switches or after Y[33],
// which is left untouched when the flag is false.
void endSwitches(const Eval& e, bool commandOutput)
{
    actuatorOpenSwitch(kByPassDrive, e);      /* Y[0] */
    actuatorClosedSwitch(kCabFlowDrive, e);   /* Y[2] */
    actuatorOpenSwitch(kCabFlowDrive, e);     /* Y[3] */
    actuatorClosedSwitch(kDistrADrive, e);    /* Y[5] */
    actuatorOpenSwitch(kDistrADrive, e);      /* Y[6] */
    actuatorClosedSwitch(kCabTempDrive, e);   /* Y[7] */
    actuatorOpenSwitch(kCabTempDrive, e);     /* Y[8] */
    actuatorOpenSwitch(kPackPressDrive, e);   /* Y[15] */
    actuatorClosedSwitch(kEjectorDrive, e);   /* Y[17] */
    actuatorOpenSwitch(kEjectorDrive, e);     /* Y[18] */
    actuatorClosedSwitch(kByPassDrive, e);    /* Y[20] */
    if (!commandOutput) ramAirClosed(e);      /* Y[29] */
    actuatorClosedSwitch(kDistrBDrive, e);    /* Y[30] */
    actuatorOpenSwitch(kDistrBDrive, e);      /* Y[31] */
    actuatorClosedSwitch(kPackPressDrive, e); /* Y[32] */
    if (commandOutput) {
        /* the ram-air valve: mode 1 replaces command and state, 3 the state
         * only, 4 the command only */
        const double mode = e.W[79], value = e.W[80], command = e.U[15];
        // The value replaces the command in modes 1 and 4. With mode 4, value 0.3 and U[15] = 1,
        // Y[33] becomes 0.3, while ramAirClosed still judges the real command and gives 0.
        e.Y[33] = mode == 1 ? value : mode == 3 ? command : mode == 4 ? value : command;
        ramAirClosed(e);
    }
}

// Evaluates consumer line A completely except for the pipe's enthalpy lag, which packCycle makes
// with the Dp stored here. The closing lags of kSensor need that node's mixture to be in W
// already.
void consumerLineA(const Eval& e)
{
    const double* X = e.X;
    const double* U = e.U;
    const double* W = e.W;
    pipeComplete(kConsumerPipeA, e, X[kSensor.p], X[kConsumerA.p]);
    nodePressure(kConsumerA, e);
    {
        /* the consumer's extracted flow and the air it returns are inputs */
        const double mx[2] = {W[3068], -U[33]};
        // The first stream is the pipe's contents, with states from 703, and W[3068] must hold its
        // flow as an inflow. The second carries h, xs and xw from U[34] to U[36] and counts when
        // U[33] is negative.
        const NodeStream in[2] = {stateStream(X, 705, 707, 706), {U[34], U[35], U[36]}};
        nodeBlock(kConsumerA, e, mx, in);
    }
    nodeLagXs(kConsumerA, e);
    nodeLagH(kConsumerA, e);
    nodeLagXw(kConsumerA, e);
    pipeFromNodes(kConsumerPipeA, e, PIPE_xw, kSensor, kConsumerA);
    pipeFromNodes(kConsumerPipeA, e, PIPE_xs, kSensor, kConsumerA);
    nodeLagXs(kSensor, e);
    nodeLagH(kSensor, e);
    nodeLagXw(kSensor, e);
}

// Computes the turbine's outlet enthalpy once and mixes it into the nodes on both sides of the
// turbine. It also finishes kNode1, which packInletSplit has already given flows and a mixture.
// keepFrame is just handed on to turbineOutletEnthalpy.
void turbineOutletNodes(const Eval& e, bool keepFrame)
{
    const double* X = e.X;
    const double* W = e.W;
    nodeLagH(kInletSensor, e);
    nodeLagH(kNode1, e);
    // packInletSplit mixes kNode1 without nodeEnd, so the derivative of vp is taken over from W
    // here; without this line F would keep an old value for it.
    e.F[kNode1.vp] = W[nodeDvp(kNode1)];
    nodePressure(kNode1, e);
    valveFromNodes(kByPass, e, VALVE_h, kNode1, kPackNode1);
    nodeLagH(kPackNode1, e);
    nodePressure(kPackNode, e);
    {
        const double mx[2] = {X[307], -X[312]};
        nodeFlows(kPackNode, e, mx);
        turbineOutletEnthalpy(e, keepFrame);
        // W[1316] is valid only after turbineOutletEnthalpy, which is why the node is split into
        // nodeFlows and nodeMix around that call.
        const NodeStream in[2] = {{W[1316], X[310], X[309]}, stateStream(X, 314, 316, 315)};
        nodeMix(kPackNode, e, in);
        nodeEnd(kPackNode, e);
    }
    nodeLagXw(kPackNode, e);
    nodeLagH(kPackNode, e);
    pipeFromNodes(kTurbineOut, e, PIPE_xs, kPackNode, kPackNode1);
    nodeLagXs(kPackNode, e);
    {
        /* mx[1] is the inlet pipe's flow as an earlier part copied it */
        const double mx[2] = {W[nodePortVector(kPackNode7, NODE_mx)], -X[307]};
        // The turbine's stream is the same as at kPackNode, but its flow has a minus, since it
        // leaves this node. The first stream is kSplit2Pipe3, whose states start at 394.
        const NodeStream in[2] = {stateStream(X, 396, 398, 397), {W[1316], X[310], X[309]}};
        nodeBlock(kPackNode7, e, mx, in);
    }
    nodeLagXw(kPackNode7, e);
}

// Lags the states on the way from the bleed inlet through the split ejector to the pack and
// advances flows whose pressure drops are known. It mixes no node, so the mixtures of all nodes
// lagged here must be in W, as must the Dp of the pipes except kEnginePipe.
void ejectorPathAndBleedLags(const Eval& e)
{
    const double* X = e.X;
    const double* W = e.W;
    valveFromNodes(kEjectorValve, e, VALVE_h, kNode3, kNode6);
    nodeLagH(kNode3, e);
    pipeFromNodes(kEjectorB2, e, PIPE_h, kEjectorNode, kNode3);
    nodeLagH(kEjectorNode, e);
    nodeLagH(kFventil, e);
    valveFromNodes(kTempValve, e, VALVE_h, kFventil, kEtcNode);
    nodeLagH(kEtcNode, e);
    nodeLagH(kPhexNode2, e);
    // The pipe starts at the exchanger's h2 port. Its Dp comes from pipeComplete in
    // primaryOutletAndPackValve.
    pipeUpwind(kPhexOutlet, e, PIPE_xs, W[1008], at(kPriHex, "h2.xs"), X[kEtcNode.xs],
               at(kEtcNode, "xs"));
    nodeLagXs(kPhexNode2, e);
    pipeUpwind(kPhexOutlet, e, PIPE_h, W[1007], at(kPriHex, "h2.h"), X[kEtcNode.h],
               at(kEtcNode, "h"));
    pipeFlow(kInB2, e, true);
    nodePressure(kEtcNode, e);
    pipeFromNodes(kEjectorB4, e, PIPE_h, kEjectorNode, kFventil);
    hexLagMh(kPriHex, e);
    // The resistance and density are those of pipeResistance in packFlowsAndEjectors, and Dp is
    // from pipeEnds in ejectorSplitLags.
    pipeFlow(kEjectorB3, e, true);
    pipeFromNodes(kEjectorB3, e, PIPE_h, kEjectorNode, kPhexNode6);
    pipeFlow(kEjectorB2, e, true);
    /* the bleed system */
    pipeFromNodes(kBleedPipe, e, PIPE_h, kBleedSensor, kEjectorNode);
    valveFromNodes(kCheckValve, e, VALVE_h, kApuNode, kBleedSensor);
    // Uses the Dp that apuBranchLags stores with pipeDp.
    pipeFlow(kApuPipe, e, true);
    nodeLagXs(kBleedSensor, e);
    nodeLagXs(kEngine2, e);
    valveFromNodes(kPidValve, e, VALVE_xw, kEngine2, kBleedSensor);
    valveFromNodes(kPidValve, e, VALVE_xs, kEngine2, kBleedSensor);
    valveFlowLag(kPidValve, e);
    valveFromNodes(kPidValve, e, VALVE_h, kEngine2, kBleedSensor);
    nodeLagH(kEngine2, e);
    nodeLagH(kEngine1, e);
    valveFromNodes(kBleedValve, e, VALVE_xs, kEngine1, kEngine2);
    nodeLagXw(kEngine1, e);
    nodeLagXw(kBleedNode, e);
    // Needed before the two lags below, which choose their side by this pipe's Dp.
    pipeDp(kEnginePipe, e);
    pipeFromNodes(kEnginePipe, e, PIPE_xw, kBleedNode, kEngine1);
    pipeFromNodes(kEnginePipe, e, PIPE_xs, kBleedNode, kEngine1);
    nodeLagXs(kEngine1, e);
    valveFlowLag(kBleedValve, e);
    valveFromNodes(kBleedValve, e, VALVE_h, kEngine1, kEngine2);
}

// Handles the line from kNode9 into the cabin and on to the cockpit port, then finishes lags and
// flows that cabinMixingNodes left open, such as h of kAvgFront and the flow of kAvgOutlet. It
// ends with the core of the vDistrA valve.
void cabinInletLags(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    nodeLagXs(kNode9, e);
    nodeLagH(kNode9, e);
    nodeLagH(kCabin2, e);
    pipeFromNodes(kCabinInlet, e, PIPE_xs, kNode9, kCabin2);
    // The end pressures are read back from the pipe's own slots, so they must be set beforehand.
    // Because of the false argument Dp must be there as well, and the upwind lag just above has
    // already used it.
    pipeFriction(kCabinInlet, e, W[pipeW(kCabinInlet, PIPE_pa)], W[pipeW(kCabinInlet, PIPE_pb)],
                 false);
    pipeProperties(kCabinInlet, e);
    pipeReLag(kCabinInlet, e);
    pipeFlow(kCabinInlet, e, true);
    nodePressure(kNode9, e);
    valveFromNodes(kCabFlowValve, e, VALVE_h, kMassflow, kNode9);
    pipeFromNodes(kCabinInlet, e, PIPE_h, kNode9, kCabin2);
    pipeFromNodes(kInletOutlet, e, PIPE_xs, kCabin2, kCabin);
    nodeLagXs(kCabin, e);
    pipeFromNodes(kCabinPipe1, e, PIPE_xs, kCabin, kCockpitA);
    // cabinDuctsAndCockpit supplies the outlet pressure and Dp of this pipe.
    pipeFriction(kCabinPipe1, e, W[pipeW(kCabinPipe1, PIPE_pa)], W[pipeW(kCabinPipe1, PIPE_pb)],
                 false);
    pipeProperties(kCabinPipe1, e);
    pipeFlow(kCabinPipe1, e, true);
    pipeReLag(kCabinPipe1, e);
    pipeFromNodes(kCabinPipe1, e, PIPE_h, kCabin, kCockpitA);
    pipeFromNodes(kInletOutlet, e, PIPE_h, kCabin2, kCabin);
    nodePressure(kNode5, e);
    // The Dp is the one cabinMixingNodes computed, and the resistance comes from
    // cabinDuctsAndCockpit, so both have to run before this line.
    pipeFlow(kAvionicsInlet, e, true);
    pipeFlow(kAvgOutlet, e, true);
    pipeFromNodes(kAvgFront, e, PIPE_h, kCabin1, kCabin4);
    valveFromNodes(kV24, e, VALVE_h, kMassflow, kCabin1);
    valveFromNodes(kV24, e, VALVE_xs, kMassflow, kCabin1);
    nodeLagXs(kMassflow, e);
    pipeUpwind(kPackOutB4, e, PIPE_xs, W[1501], {"ECS.pack.Condenser.c2", "xs"},
               X[kMassflow.xs], at(kMassflow, "xs"));
    nodeLagXs(kPackOutNode, e);
    // valveCore takes no pressures as arguments, so both ends have to be written to the valve's
    // slots first. X[525] is also the pressure at which kPackOutB2 ends.
    W[valveW(kDistrAValve, VALVE_pa)] = X[525];
    W[valveW(kDistrAValve, VALVE_pb)] = X[551];
    valveCore(kDistrAValve, kDistrADrive, e);
}

// Works up the B branch from its ram outlet to the split and kMassflow1. The Dp values stored for
// kDistrB and kDistPipe3 are used again by condenserBranchLags, which therefore has to follow.
void distributionBLags(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    pipeDp(kDistrB, e);
    // If the flow turns back, the pipe takes the outlet's fixed values: xs from the outlet's dp +
    // 1 and xw from dp + 2, while its enthalpy comes from a state.
    pipeUpwind(kDistrB, e, PIPE_xw, X[kDistNode2.xw], at(kDistNode2, "xw"), DP[kOutletB.dp + 2],
               {kOutletB.path, "xw"});
    nodeLagXs(kDistNode2, e);
    pipeUpwind(kDistrB, e, PIPE_xs, X[kDistNode2.xs], at(kDistNode2, "xs"), DP[kOutletB.dp + 1],
               {kOutletB.path, "xs"});
    nodeLagH(kDistNode2, e);
    pipeUpwind(kDistrB, e, PIPE_h, X[kDistNode2.h], at(kDistNode2, "h"), X[kOutletB.x],
               {kOutletB.path, "hin"});
    nodeLagXw(kDistNode2, e);
    valveFromNodes(kDistrBValve, e, VALVE_xw, kDistNode4, kDistNode2);
    nodeLagXw(kDistNode4, e);
    // Gives the Dp for the lags of xw and xs here, and for the lag of h and the flow in
    // condenserBranchLags.
    pipeDp(kDistPipe3, e);
    pipeFromNodes(kDistPipe3, e, PIPE_xw, kDistSplit, kDistNode4);
    nodeLagH(kDistNode4, e);
    valveFromNodes(kDistrBValve, e, VALVE_xs, kDistNode4, kDistNode2);
    valveFromNodes(kDistrBValve, e, VALVE_h, kDistNode4, kDistNode2);
    nodeLagXs(kDistNode4, e);
    pipeFromNodes(kDistPipe3, e, PIPE_xs, kDistSplit, kDistNode4);
    nodeLagXw(kDistSplit, e);
    // Just the xw of this valve is lagged here; xs and h follow in condenserBranchLags.
    valveFromNodes(kDistrAValve, e, VALVE_xw, kMassflow1, kDistSplit);
    nodeLagXw(kMassflow1, e);
}

// Lags the branches that start at the condenser's cold outlet and the A side of the distribution,
// then advances the flows of both sides. kDistrA and kDistPipe2 get no pipeDp here, so their Dp
// must be in W at the start.
void condenserBranchLags(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    const double* W = e.W;
    // Takes the end pressures that pipeResistance stored in primaryOutletAndPackValve. The Dp is
    // used below and by pipeFlow in packFlowsAndEjectors, so the three methods have to run in that
    // order.
    pipeDp(kPackOutB2, e);
    pipeUpwind(kPackOutB2, e, PIPE_xw, W[1502], kCondenserC2xw, X[kMassflow1.xw],
               at(kMassflow1, "xw"));
    pipeUpwind(kPackOutB2, e, PIPE_xs, W[1501], kCondenserC2xs, X[kMassflow1.xs],
               at(kMassflow1, "xs"));
    nodeLagXs(kMassflow1, e);
    valveFromNodes(kDistrAValve, e, VALVE_xs, kMassflow1, kDistSplit);
    nodeLagXs(kDistSplit, e);
    pipeFromNodes(kDistPipe2, e, PIPE_xs, kDistSplit, kDistNode5);
    nodeLagXs(kDistNode5, e);
    pipeUpwind(kDistrA, e, PIPE_xs, X[kDistNode5.xs], at(kDistNode5, "xs"), DP[kOutletA.dp + 1],
               {kOutletA.path, "xs"});
    // Recomputes the resistance with the stored end pressures and leaves Dp as it is, so the flow
    // three lines below and the lags of xs and h share one value.
    pipeFriction(kDistrA, e, W[pipeW(kDistrA, PIPE_pa)], W[pipeW(kDistrA, PIPE_pb)], false);
    pipeProperties(kDistrA, e);
    pipeReLag(kDistrA, e);
    pipeFlow(kDistrA, e, true);
    pipeUpwind(kDistrA, e, PIPE_h, X[kDistNode5.h], at(kDistNode5, "h"), X[kOutletA.x],
               {kOutletA.path, "hin"});
    nodeLagH(kDistNode5, e);
    pipeFromNodes(kDistPipe2, e, PIPE_h, kDistSplit, kDistNode5);
    nodeLagH(kDistSplit, e);
    pipeFromNodes(kDistPipe3, e, PIPE_h, kDistSplit, kDistNode4);
    // For this pipe and kDistPipe3 the pressure drops come from distributionBLags; friction and
    // density are read from W as they stand.
    pipeFlow(kDistrB, e, true);
    nodePressure(kDistNode4, e);
    pipeFlow(kDistPipe3, e, true);
    pipeFlow(kDistPipe2, e, true);
    valveFromNodes(kDistrAValve, e, VALVE_h, kMassflow1, kDistSplit);
    nodeLagH(kMassflow1, e);
    pipeUpwind(kPackOutB2, e, PIPE_h, W[1500], kCondenserC2h, X[kMassflow1.h],
               at(kMassflow1, "h"));
    nodeLagH(kPackOutNode, e);
    pipeUpwind(kPackOutB4, e, PIPE_h, W[1500], kCondenserC2h, X[kMassflow.h], at(kMassflow, "h"));
    // Together with the xw lag in cabinMixingNodes, this line and the next cover all contents of
    // the branch to kNode5.
    pipeUpwind(kPackOutB3, e, PIPE_h, W[1500], kCondenserC2h, X[kNode5.h], at(kNode5, "h"));
    pipeUpwind(kPackOutB3, e, PIPE_xs, W[1501], kCondenserC2xs, X[kNode5.xs], at(kNode5, "xs"));
    hexLagXsc(kCondenser, e);
    nodeLagXs(kPackNode1, e);
}

// Evaluates the bypass valve and the two inlet pipes that lead to kNode1 and kNode. kNode1 is left
// unfinished on purpose: turbineOutletNodes lags its h and writes the derivative of vp.
void packInletSplit(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    W[valveW(kByPass, VALVE_pa)] = X[164];
    // Valve and turbine outlet pipe end at the same node, so the pipe's outlet pressure is reused.
    // Both ends must be in place when valveCore runs.
    W[valveW(kByPass, VALVE_pb)] = W[pipeW(kTurbineOut, PIPE_pb)];
    valveCore(kByPass, kByPassDrive, e);
    pipeDp(kTurbineOut, e);
    pipeFromNodes(kTurbineOut, e, PIPE_xw, kPackNode, kPackNode1);
    nodeLagXw(kPackNode1, e);
    pipeDp(kInB2, e);
    pipeFromNodes(kInB2, e, PIPE_xw, kInletSensor, kNode1);
    {
        /* the node's port flows come from the part before; der(vp) follows later */
        const NodeStream in[2] = {stateStream(X, 440, 442, 441), stateStream(X, 514, 516, 515)};
        // The node's own port vector is passed as the source, so both flows must be in it already.
        // The streams are kInB2, with states from 438, and the bypass valve.
        nodeFlows(kNode1, e, &W[nodePortVector(kNode1, NODE_mx)]);
        nodeMix(kNode1, e, in);
        leaveCall();
    }
    nodeLagXw(kNode1, e);
    valveFromNodes(kByPass, e, VALVE_xw, kNode1, kPackNode1);
    valveFromNodes(kByPass, e, VALVE_xs, kNode1, kPackNode1);
    nodeLagXs(kNode1, e);
    pipeFromNodes(kInB2, e, PIPE_xs, kInletSensor, kNode1);
    nodeLagH(kNode, e);
    nodeLagXw(kSecNode6, e);
    nodeLagXw(kNode, e);
    // Sets only the outlet pressure; the inlet pressure must be there already, and packCycle reads
    // it from this pipe as the inlet of kInB4.
    W[pipeW(kInB3, PIPE_pb)] = X[kNode.p];
    pipeDp(kInB3, e);
    pipeFromNodes(kInB3, e, PIPE_xw, kInletSensor, kNode);
    // Dp was stored two lines above, hence false here and true in pipeFlow. The Reynolds number is
    // not lagged in this method.
    pipeFriction(kInB3, e, W[pipeW(kInB3, PIPE_pa)], W[pipeW(kInB3, PIPE_pb)], false);
    pipeProperties(kInB3, e);
    pipeFlow(kInB3, e, true);
}

// Finishes the pack flows, then takes both ejectors through their lags, with form passed unchanged
// to ejectorFlowTarget. In each ejector a port's target is computed directly before its flow is
// lagged, and port 1 comes last. The ports' values in W, filled by ejectorPorts in
// primaryOutletAndPackValve, have to be current.
void packFlowsAndEjectors(const Eval& e, EjectorForm form)
{
    const double* X = e.X;
    const double* W = e.W;
    pipeUpwind(kPhexOutlet, e, PIPE_xw, W[1009], at(kPriHex, "h2.xw"), X[kEtcNode.xw],
               at(kEtcNode, "xw"));
    valveFromNodes(kTempValve, e, VALVE_xw, kFventil, kEtcNode);
    valveFromNodes(kTempValve, e, VALVE_xs, kFventil, kEtcNode);
    nodeLagXw(kEtcNode, e);
    valveFromNodes(kPackPressValve, e, VALVE_xw, kEtcNode, kInletSensor);
    valveFromNodes(kPackPressValve, e, VALVE_xs, kEtcNode, kInletSensor);
    valveFromNodes(kPackPressValve, e, VALVE_h, kEtcNode, kInletSensor);
    // These three calls say that Dp is done. For kPackOutB2 it comes from condenserBranchLags, for
    // kTurbineOut from packInletSplit.
    pipeFlow(kPackOutB4, e, true);
    pipeFlow(kPackOutB2, e, true);
    pipeFlow(kTurbineOut, e, true);
    turbineLagM(e);
    pipeUpwind(kSplit2Pipe2, e, PIPE_h, W[1412], at(kPackHex, "c2.h"), X[kSensor.h],
               at(kSensor, "h"));
    hexLagMc(kPackHex, e);
    hexLagMh(kPackHex, e);
    hexLagMh(kSecHex, e);
    nodeLagH(kSecNode1, e);
    nodeLagH(kSecNode3, e);
    hexLagMc(kSecHex, e);
    /* the secondary ejector, then the primary one with its ram outlet */
    ejectorPortLag(kSecEjector, e, 3, EJC_h, X[141], {"ECS.sHEX.ramOutlet", "hin"});
    ejectorLagHmix(kSecEjector, e);
    ejectorPortLag(kSecEjector, e, 1, EJC_h, X[kNode6.h], at(kNode6, "h"));
    // Writes the target that ejectorFlowLag reads on the next line, so the pair must stay in this
    // order, here and for the other ports.
    ejectorFlowTarget(kSecEjector, e, 3, form);
    ejectorFlowLag(kSecEjector, e, 3);
    ejectorDensityLag(kSecEjector, e, 2);
    ejectorFlowTarget(kSecEjector, e, 2, form);
    ejectorFlowLag(kSecEjector, e, 2);
    nodeLagXs(kNode6, e);
    ejectorPortLag(kPriEjector, e, 1, EJC_xs, W[kPriEjector.w + EJW_xsin1],
                   {kPriEjector.path, "xsin1"});
    // The ram outlet gets its contents from the ejector's third port. In the next line the
    // ejector's port takes the outlet's enthalpy state as its neighbour.
    ramOutletState(kPriRamOutlet, e, W[kPriEjector.w + EJP_h3], {kPriEjector.path, "p3.hn"},
                   W[kPriEjector.w + EJP_xs3], W[kPriEjector.w + EJP_xw3]);
    ejectorPortLag(kPriEjector, e, 3, EJC_h, X[kPriRamOutlet.x], {kPriRamOutlet.path, "hin"});
    nodeLagXs(kPhexNode4, e);
    // The exchanger's cold outlet is the neighbour of port 2, with its pressure in W[1014] and its
    // enthalpy in W[1015].
    ejectorPressureLag(kPriEjector, e, 2, W[1014], at(kPriHex, "c2.p"));
    hexHumidityLag(kPriHex, e, HEX_xsc);
    ejectorPortLag(kPriEjector, e, 2, EJC_h, W[1015], at(kPriHex, "c2.h"));
    ejectorDensityLag(kPriEjector, e, 2);
    ejectorDensityLag(kPriEjector, e, 1);
    ejectorFlowTarget(kPriEjector, e, 3, form);
    ejectorFlowLag(kPriEjector, e, 3);
    ejectorFlowTarget(kPriEjector, e, 2, form);
    ejectorFlowLag(kPriEjector, e, 2);
    ejectorPortLag(kPriEjector, e, 1, EJC_h, X[kNode6.h], at(kNode6, "h"));
    nodeLagH(kNode6, e);
    /* the split ejector's contents, the primary ram inlet's pipe, the
     * ejectors' port-1 flows and pressures */
    valveFromNodes(kEjectorValve, e, VALVE_xs, kNode3, kNode6);
    pipeFromNodes(kEjectorB2, e, PIPE_xs, kEjectorNode, kNode3);
    nodeLagXs(kEjectorNode, e);
    pipeFromNodes(kEjectorB3, e, PIPE_xs, kEjectorNode, kPhexNode6);
    // Stores resistance and density for this pipe but no flow; pipeFlow follows in
    // ejectorPathAndBleedLags.
    pipeResistance(kEjectorB3, e, W[pipeW(kEjectorB3, PIPE_pa)], W[pipeW(kEjectorB3, PIPE_pb)]);
    nodeLagH(kPhexNode6, e);
    pipeUpwind(kPhexPipeH, e, PIPE_h, W[1003], at(kPriHex, "h1.h"), X[kPhexNode6.h],
               at(kPhexNode6, "h"));
    nodeLagH(kPhexNode3, e);
    nodeLagXs(kPhexNode3, e);
    // While Dp is not negative the pipe is filled from the ram inlet, where xs is W[7]; otherwise
    // it takes the contents of the exchanger's cold inlet.
    pipeUpwind(kPriRamPipe, e, PIPE_xs, W[7], {"fd", "xs"}, W[1012], at(kPriHex, "c1.xs"));
    pipeFriction(kPriRamPipe, e, W[pipeW(kPriRamPipe, PIPE_pa)], W[pipeW(kPriRamPipe, PIPE_pb)],
                 false);
    pipeProperties(kPriRamPipe, e);
    pipeFlow(kPriRamPipe, e, true);
    pipeReLag(kPriRamPipe, e);
    pipeUpwind(kPriRamPipe, e, PIPE_h, X[75], {"ECS.primaryRamIn.ramInlet3_1", "h"}, W[1011],
               at(kPriHex, "c1.h"));
    hexLagMc(kPriHex, e);
    // Port 1 waits until the exchanger's cold flow is lagged and is followed by the ejector's
    // pressure.
    ejectorFlowTarget(kPriEjector, e, 1, form);
    ejectorFlowLag(kPriEjector, e, 1);
    ejectorPressure(kPriEjector, e);
    // Both ejectors draw on kNode6 at port 1, so they use the same pressure as neighbour.
    ejectorPressureLag(kPriEjector, e, 1, X[kNode6.p], at(kNode6, "p"));
    nodePressure(kNode6, e);
    ejectorPressureLag(kSecEjector, e, 1, X[kNode6.p], at(kNode6, "p"));
    ejectorPressure(kSecEjector, e);
    ejectorDensityLag(kSecEjector, e, 1);
    ejectorFlowTarget(kSecEjector, e, 1, form);
    ejectorFlowLag(kSecEjector, e, 1);
}

// Mixes the two nodes on the primary exchanger's hot inlet side and evaluates the pipe between
// them completely except for its enthalpy, which packFlowsAndEjectors lags. The outlet pressure of
// kEjectorB3 must be in W, which ejectorSplitLags stores through pipeEnds.
void primaryHotNodes(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    nodeLagH(kPhexNode4, e);
    nodePressure(kPhexNode6, e);
    {
        /* the hot pipe's flow as node1 counts it */
        const int mx1 = nodePortVector(kPhexNode1, NODE_mx);
        // The pipe starts at node1 and ends at kPhexNode6, so the stored value is negative and is
        // turned back for kPhexNode6. The block for node1 below reads the slot as it stands, so
        // this assignment must come first.
        W[mx1] = -X[kPhexPipeH.x + PIPE_m];
        const double mx[2] = {X[kEjectorB3.x + PIPE_m], -W[mx1]};
        const NodeStream in[2] = {stateStream(X, 214, 216, 215), stateStream(X, 296, 298, 297)};
        nodeBlock(kPhexNode6, e, mx, in);
    }
    nodeLagXw(kPhexNode6, e);
    nodeLagXs(kPhexNode6, e);
    nodePressure(kPhexNode1, e);
    {
        /* the exchanger's hot flow leaves through the second port */
        const double mx[2] = {W[nodePortVector(kPhexNode1, NODE_mx)], -X[kPriHex.x]};
        // W[1032] is the hot outlet enthalpy, so hexProperties of the primary exchanger must have
        // run. It goes with xs X[237] and xw X[236].
        const NodeStream in[2] = {stateStream(X, 296, 298, 297), {W[1032], X[237], X[236]}};
        nodeBlock(kPhexNode1, e, mx, in);
    }
    nodeLagXw(kPhexNode1, e);
    hexHumidityLag(kPriHex, e, HEX_xwh);
    hexHumidityLag(kPriHex, e, HEX_xsh);
    /* the outlet is the node's pressure as the split ejector's pipe holds it */
    pipeEnds(kPhexPipeH, e, W[1002], W[pipeW(kEjectorB3, PIPE_pb)]);
    // pipeEnds has stored Dp for this choice, before the friction is known, because the choice
    // needs nothing else.
    pipeUpwind(kPhexPipeH, e, PIPE_xw, W[1005], at(kPriHex, "h1.xw"), X[kPhexNode6.xw],
               at(kPhexNode6, "xw"));
    pipeFriction(kPhexPipeH, e, W[1002], W[pipeW(kEjectorB3, PIPE_pb)], false);
    pipeProperties(kPhexPipeH, e);
    pipeFlow(kPhexPipeH, e, true);
    pipeReLag(kPhexPipeH, e);
    pipeUpwind(kPhexPipeH, e, PIPE_xs, W[1004], at(kPriHex, "h1.xs"), X[kPhexNode6.xs],
               at(kPhexNode6, "xs"));
    nodeLagH(kPhexNode1, e);
    nodeLagXs(kPhexNode1, e);
}

// Gives the cabin's pipes their resistance and Dp, mixes kCabin with its four ports and treats the
// first cockpit port. cabinMixingNodes and cabinInletLags build on the pressures and pressure
// drops stored here.
void cabinDuctsAndCockpit(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    pidDerivative(kPidAvg, e, W[2921], W[2659]);
    // The inlet pressure W[2659] is the same value the PID line above receives. Dp is not set by
    // this call; cabinMixingNodes adds it with pipeDp.
    pipeResistance(kAvgFront, e, W[2659], W[2660]);
    pipeReLag(kAvgOutlet, e);
    // Has to precede the call below, which reads this slot and W's outlet pressure back as its
    // arguments.
    W[pipeW(kAvionicsInlet, PIPE_pa)] = X[kNode5.p];
    pipeResistance(kAvionicsInlet, e, W[pipeW(kAvionicsInlet, PIPE_pa)],
                   W[pipeW(kAvionicsInlet, PIPE_pb)]);
    // The argument false makes pipeFlow compute Dp from the stored ends. The upwind lags in
    // cabinMixingNodes depend on that, since they make no pipeDp call for this pipe.
    pipeFlow(kAvionicsOutlet, e, false);
    pipeReLag(kAvionicsOutlet, e);
    pipeFlow(kInletOutlet, e, false);
    pipeReLag(kInletOutlet, e);
    nodePressure(kCabin2, e);
    nodeRate(kCabin2, e);
    nodePressure(kCabin, e);
    {
        /* the cockpit port's first flow, which the cabin node counts out */
        const int cockpit = nodePortVector(kCockpitA, NODE_mx);
        W[cockpit] = X[kCabinPipe1.x + PIPE_m];
        const int mx0 = nodePortVector(kCabin, NODE_mx);
        // The first three flows must already be in the node's port vector. They match the streams
        // in order: kInletOutlet (from 671), kAvgOutlet (from 686), kAvionicsOutlet (from 676);
        // the cockpit pipe starts here and gets a minus.
        const double mx[4] = {W[mx0], W[mx0 + 1], W[mx0 + 2], -W[cockpit]};
        const NodeStream in[4] = {stateStream(X, 673, 675, 674), stateStream(X, 688, 690, 689),
                                  stateStream(X, 678, 680, 679), stateStream(X, 616, 618, 617)};
        nodeBlock(kCabin, e, mx, in);
    }
    nodePressure(kCockpitA, e);
    {
        /* the cockpit port: what leaves the model, and the air that enters */
        const double mx[2] = {X[kCabinPipe1.x + PIPE_m], -e.U[25]};
        // U[25] counts positive out of the model, and U[26] to U[28] are h, xs, xw of the air that
        // enters when it is negative.
        const NodeStream in[2] = {stateStream(X, 616, 618, 617), {e.U[26], e.U[27], e.U[28]}};
        nodeBlock(kCockpitA, e, mx, in);
    }
    nodeLagXs(kCockpitA, e);
    nodeLagH(kCockpitA, e);
    nodeLagXw(kCockpitA, e);
    // Completes the pressures so that pipeDp can run. The resulting Dp decides the lags of xw here
    // and of xs and h in cabinInletLags.
    W[pipeW(kCabinPipe1, PIPE_pb)] = X[kCockpitA.p];
    pipeDp(kCabinPipe1, e);
    pipeFromNodes(kCabinPipe1, e, PIPE_xw, kCabin, kCockpitA);
}

// Evaluates the check valve, the APU node and the pipe between APU and node, then lags what the
// bleed pipe carries. The outlet pressures of kApuPipe and of the PID valve must be in W first, as
// must the Dp of kBleedPipe.
void apuBranchLags(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    // The valve starts where the APU pipe ends and ends where the PID valve ends, so both
    // pressures are borrowed from those neighbours. They have to be stored before valveOpening.
    W[valveW(kCheckValve, VALVE_pa)] = W[pipeW(kApuPipe, PIPE_pb)];
    W[valveW(kCheckValve, VALVE_pb)] = W[valveW(kPidValve, VALVE_pb)];
    valveOpening(kCheckValve, e);
    valveFlowLag(kCheckValve, e);
    nodeLagH(kBleedSensor, e);
    nodePressure(kApuNode, e);
    {
        // The pipe's flow enters. The check valve's flow is taken from the bleed sensor's vector,
        // where it counts as an inflow, so it leaves here with a minus.
        const double mx[2] = {X[kApuPipe.x + PIPE_m],
                              -W[nodePortVector(kBleedSensor, NODE_mx) + 1]};
        const NodeStream in[2] = {stateStream(X, 19, 21, 20), stateStream(X, 59, 61, 60)};
        nodeBlock(kApuNode, e, mx, in);
    }
    nodeLagXw(kApuNode, e);
    // The three upwind lags of this pipe below read this Dp, and so does its pipeFlow in
    // ejectorPathAndBleedLags.
    pipeDp(kApuPipe, e);
    pipeUpwind(kApuPipe, e, PIPE_xw, DP[187], {kApuPath, "xw"}, X[kApuNode.xw], at(kApuNode, "xw"));
    // This state follows the enthalpy in the pipe, while the pipe itself takes X[37] from the APU
    // when it flows forward.
    e.F[38] = lag(e, X[kApuPipe.x + PIPE_h], {kApuPipe.path, "h"}, X[38], {kApuPath, "hut"});
    pipeUpwind(kApuPipe, e, PIPE_h, X[37], {kApuPath, "hin"}, X[kApuNode.h], at(kApuNode, "h"));
    apuSource(e);
    pipeUpwind(kApuPipe, e, PIPE_xs, DP[186], {kApuPath, "xs"}, X[kApuNode.xs], at(kApuNode, "xs"));
    nodeLagXs(kApuNode, e);
    nodeLagH(kApuNode, e);
    valveFromNodes(kCheckValve, e, VALVE_xs, kApuNode, kBleedSensor);
    valveFromNodes(kCheckValve, e, VALVE_xw, kApuNode, kBleedSensor);
    nodeLagXw(kBleedSensor, e);
    pipeFromNodes(kBleedPipe, e, PIPE_xw, kBleedSensor, kEjectorNode);
    pipeFromNodes(kBleedPipe, e, PIPE_xs, kBleedSensor, kEjectorNode);
}

// Runs the seven valve drives, six through a PWM controller, and in between updates three ram
// outlet pressures and the first-order element. W[273] must hold its threshold result before the
// call.
void actuatorDrives(const Eval& e)
{
    const double* X = e.X;
    const double* DP = e.DP;
    double* W = e.W;
    drive(kCabFlowPwm, kCabFlowDrive, e);
    drive(kByPassPwm, kByPassDrive, e);
    drive(kCabTempPwm, kCabTempDrive, e);
    /* the seventh drive takes a weighted sum of two inputs */
    W[74] = gain(DP[145], e.U[13]);
    // W[74] is needed first. If DP[145] = 2 and U[13] = 3 it is 6, and with DP[143] = 1, U[12] = 4
    // and DP[144] = 0.5 the drive receives 4 + 3 = 7.
    W[75] = sum2(DP[143], e.U[12], DP[144], W[74]);
    actuatorDrive(kDistrBDrive, e, W[75]);
    // Position 3 is the outlet of the B branch, asserted above as ramOutlet1.
    ramOutletPressure(kRamOutlets[3], e);
    drive(kDistrAPwm, kDistrADrive, e);
    drive(kEjectorPwm, kEjectorDrive, e);
    ramOutletPressure(kPriRamOutlet, e);
    ejectorPressureLag(kPriEjector, e, 3, X[kPriRamOutlet.x + 2], {kPriRamOutlet.path, "put"});
    /* W[273] as the threshold left it: relation 41 is not decided again */
    W[275] = switchValue(W[273], DP[208], e.U[19]);
    firstOrderDerivative(kFirstOrderApu, e, W[275]);
    drive(kPackPressPwm, kPackPressDrive, e);
    ramOutletPressure(kRamOutlets[2], e);
}

// Takes the primary exchanger's outlet pipe, the nodes around the exchanger and both ejectors'
// ports, and prepares the pack outlet pipes and the pack pressure valve. It has to precede
// condenserBranchLags and packFlowsAndEjectors, which use the pressures, resistances and port
// values stored here.
void primaryOutletAndPackValve(const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    // Leaves Dp in W for the three upwind lags of this pipe, which are made in
    // ejectorPathAndBleedLags and packFlowsAndEjectors. X[189] is also the inlet pressure of the
    // pack pressure valve below.
    pipeComplete(kPhexOutlet, e, W[896], X[189]);
    nodePressure(kPhexNode3, e);
    {
        // The ram pipe ends here and enters with a plus; the exchanger's cold flow leaves with
        // enthalpy W[1033].
        const double mx[2] = {X[kPriRamPipe.x + PIPE_m], -X[kPriHex.x + 1]};
        const NodeStream in[2] = {stateStream(X, 72, 74, 73), {W[1033], X[239], X[238]}};
        nodeBlock(kPhexNode3, e, mx, in);
    }
    ramInletRecovery(kRamInlets[0], kPriRamPipe, e, W[338]);
    pipeUpwind(kPriRamPipe, e, PIPE_xw, W[9], {"fd", "xw"}, W[1013],
               {kPriHex.path, "c1.xw"});
    nodeLagXw(kPhexNode3, e);
    nodePressure(kNode3, e);
    {
        /* mx[1], the split ejector's pipe flow, was set with the ejector's node */
        const double mx[2] = {W[nodePortVector(kNode3, NODE_mx)], -X[520]};
        // The first stream is kEjectorB2, with states from 217, the second the ejector valve,
        // whose flow X[520] leaves the node.
        const NodeStream in[2] = {stateStream(X, 219, 221, 220), stateStream(X, 521, 523, 522)};
        nodeBlock(kNode3, e, mx, in);
    }
    pipeDp(kEjectorB2, e);
    pipeFromNodes(kEjectorB2, e, PIPE_xw, kEjectorNode, kNode3);
    nodeLagXw(kNode3, e);
    nodeLagXs(kNode3, e);
    nodePressure(kPhexNode4, e);
    W[nodePortVector(kPhexNode4, NODE_mx)] = X[kPriHex.x + 1];
    // Must run before the block below, which reads the ejector's port 2 from W.
    ejectorPorts(kPriEjector, e);
    {
        const int p2 = kPriEjector.w + EJP_m2;
        // The exchanger's cold flow enters and the ejector draws it off. Port 2 is a block of m,
        // h, xs, xw, so p2 + 1 to p2 + 3 are already in the order a stream needs.
        const double mx[2] = {X[kPriHex.x + 1], -W[p2]};
        const NodeStream in[2] = {{W[1033], X[239], X[238]}, {W[p2 + 1], W[p2 + 2], W[p2 + 3]}};
        nodeBlock(kPhexNode4, e, mx, in);
    }
    nodeLagXw(kPhexNode4, e);
    /* the secondary ejector's ports and ram outlet, the pack outlet */
    ejectorPorts(kSecEjector, e);
    // Needs h, xs and xw of the ejector's third port, which the ejectorPorts call above has just
    // written.
    ramOutletState(kRamOutlets[0], e, W[kSecEjector.w + EJP_h3], {kSecEjector.path, "p3.hn"},
                   W[kSecEjector.w + EJP_xs3], W[kSecEjector.w + EJP_xw3]);
    /* the pack outlet split's branches start at the copy of its node's
     * pressure that part 3 makes */
    pipeResistance(kPackOutB2, e, W[1499], X[525]);
    // As with the branch above, this stores the end pressures, resistance and density but no Dp,
    // which a later flow call needs separately.
    pipeResistance(kPackOutB4, e, W[1499], X[530]);
    W[valveW(kPackPressValve, VALVE_pa)] = X[189];
    // The outlet pressure is a copy held in W[1842] and must be current; valveCore reads both ends
    // from the valve's slots.
    W[valveW(kPackPressValve, VALVE_pb)] = W[1842];
    valveCore(kPackPressValve, kPackPressDrive, e);
}

// Finishes the split ejector's branches and the inlet pipe kInB4. With copyValveFlow false, W[818]
// must already hold the flow of the TempValv valve, because the mixture of kFventil uses that slot
// in either case.
void ejectorSplitLags(const Eval& e, bool copyValveFlow)
{
    const double* X = e.X;
    double* W = e.W;
    // Uses the Dp from cabinMixingNodes, so that method has to run before this one.
    pipeFlow(kAvgRear, e, true);
    nodePressure(kMassflow, e);
    nodePressure(kNode8, e);
    // Upwind choice with the Dp that pipeComplete stored in packCycle, where xs of this pipe is
    // lagged.
    pipeFromNodes(kInB4, e, PIPE_h, kInletSensor, kNode8);
    pipeFromNodes(kInB4, e, PIPE_xw, kInletSensor, kNode8);
    nodeLagXw(kInletSensor, e);
    nodePressure(kFventil, e);
    {
        /* mx[1], the split ejector's pipe flow, was copied by an earlier part;
         * the valve's flow leaves the node */
        if (copyValveFlow) W[818] = X[kTempValve.x + VALVE_m];
        // The first flow must be in the node's vector; it belongs to kEjectorB4, which ends here.
        // The valve starts here, so its flow gets the minus.
        const double mx[2] = {W[nodePortVector(kFventil, NODE_mx)], -W[818]};
        const NodeStream in[2] = {stateStream(X, 224, 226, 225), stateStream(X, 196, 198, 197)};
        nodeBlock(kFventil, e, mx, in);
    }
    // Stores the ends and Dp that the lag below needs. primaryHotNodes takes the outlet pressure
    // from here, and pipeFlow in ejectorPathAndBleedLags takes Dp.
    pipeEnds(kEjectorB3, e, W[212], X[kPhexNode6.p]);
    pipeFromNodes(kEjectorB3, e, PIPE_xw, kEjectorNode, kPhexNode6);
    nodeLagXw(kEjectorNode, e);
    pipeFromNodes(kEjectorB4, e, PIPE_xw, kEjectorNode, kFventil);
    nodeLagXs(kFventil, e);
    pipeFromNodes(kEjectorB4, e, PIPE_xs, kEjectorNode, kFventil);
    nodeLagXw(kFventil, e);
}

}  // namespace brisa
