/* stretches: runs of calls that two equation parts make alike for the same
 * instances (an initial-equation part and the derivative or level part that
 * repeats it), each written once. A stretch keeps the order of its calls,
 * its relations and its frame clears exactly as both parts need them. */
#ifndef BRISA_STRETCHES_H
#define BRISA_STRETCHES_H

#include "families.h"

namespace brisa {

/* The cabin's avionics node 3 with node 5, then node 4 and node 1 with the
 * averaging ducts between them: pressures, the nodes' main blocks and every
 * carried content of the ducts, up to the inlet-outlet duct's xw lag. */
void cabinMixingNodes(const Eval& e);

/* The initial equations and the level section of the pack run three
 * stretches alike; they differ only in where a library call's frame is
 * cleared, which clearFrames (the level section) chooses. */

/* The pack exchanger's property group inside the pack's node4, from the
 * node's pressure to its xw lag. The property call's frame is cleared after
 * the node takes the exchanger's outlet enthalpy with clearFrames, before it
 * without. */
void packExchangerNode(const Eval& e, bool clearFrames);
/* The compressor between its inlet node and the secondary exchanger's
 * node6, from the inlet node's flows to node6's end. With clearFrames the
 * compressor's temperature calls clear their frames and the frames of the
 * two port enthalpies are cleared after them. */
void compressorNodes(const Eval& e, bool clearFrames);
/* The secondary exchanger's property group inside its node1, then node3
 * with the ram pipe's stream, to node4's pressure. The property call's frame
 * is cleared after node1 takes the exchanger's outlet enthalpy with
 * clearFrames, before it without. */
void secondaryExchangerNodes(const Eval& e, bool clearFrames);

/* The pack's air cycle after the condenser's outlet node (its lags first),
 * the same in the level section and in the derivative section: the
 * turbine and shaft, the pack outlet split's lags, consumer line B with the
 * water separator, the hot pipes between the exchangers, the compressor and
 * the enthalpy lags back to the pack inlet split, ending with the cabin
 * temperature valve's enthalpy lag. */
void packCycle(const Eval& e);

/* The pack's nodes between the exchangers and its water-separator splits,
 * alike in the initial equations and the derivative section: the secondary
 * exchanger's node2, nodeC, node6, the first split's node, nodeC1 and the
 * second split's node, each with its pressure and main block, and the xw
 * lags of all but the first split's node and nodeC1. */
void packSplitNodes(const Eval& e);

/* The cabin's node1 behind the two cabin valves, the cabin node and the
 * cockpit port B with the cabin outlet, its ram outlet and the cabin pipe,
 * alike in the initial equations and the derivative section: from node1's
 * pressure to the cabin pipe's flow. */
void cabinOutletNodes(const Eval& e);

/* The outputs that copy states: xs and xw of the three cabin nodes, then
 * p, h, xs, xw of the five boundary nodes. */
void stateOutputs(const Eval& e);
/* The actuators' end switches in the order of their outputs, with the
 * ram-air valve's closed indication Y[29]. The initial equations place that
 * indication in its output order; with commandOutput (the level-1 section)
 * it follows the last switch, after the valve's command output Y[33]. */
void endSwitches(const Eval& e, bool commandOutput);

/* Consumer line A from its pipe's flow block: the consumer node with the
 * unit's inputs and the contents lags of the node, the pipe and the sensor
 * node it starts at. */
void consumerLineA(const Eval& e);

/* The pack inlet sensor's enthalpy lag, node1 behind it with the bypass
 * valve's enthalpy lag, then the turbine's outlet node and node7 with their
 * lags. keepFrame keeps the outlet-enthalpy call's frame installed into the
 * outlet node's mixture (the derivative section). */
void turbineOutletNodes(const Eval& e, bool keepFrame);

/* The enthalpy lags of the ejector path (the ejector valve, the split
 * ejector's node and pipes, the temperature-control loop, the primary
 * exchanger's node2 and outlet pipe) with the flows of the split pipes,
 * then the bleed system's contents lags up to the bleed valve's enthalpy
 * lag: the same in the level section and in the derivative section. */
void ejectorPathAndBleedLags(const Eval& e);

/* From the cabin inlet's node9 lags: the cabin inlet pipe and cabin pipe 1
 * with their flows and carried contents, the contents lags of the cabin
 * nodes and the ventilation valve, the pack outlet split's fourth branch,
 * then the distribution valve A with its drive: the same in the initial
 * equations and in the derivative section. */
void cabinInletLags(const Eval& e);

/* The distribution's branch B (its duct to the second ram outlet, node2,
 * the valve B and node4) and the split's lags, up to the first mass-flow
 * sensor's xw lag. */
void distributionBLags(const Eval& e);
/* After the condenser's derivative group: the pack outlet split's branches
 * from the condenser's cold outlet, the distribution's branch A and the
 * split's pipes with their flows, up to the pack's node1 xs lag. */
void condenserBranchLags(const Eval& e);
/* The bypass valve, the turbine outlet pipe's and the pack inlet split's
 * xw and xs lags with node1's mixture, up to the flow of the split's third
 * branch. */
void packInletSplit(const Eval& e);

/* The temperature-control branch's contents, the pack's flows and mass
 * lags, the two ejectors' port contents, flows and densities, then the
 * split ejector's contents, the primary ram inlet's pipe and the ejectors'
 * port-1 flows and pressures: the same in the level section and the
 * derivative section but for the form of the ejectors' flow targets. */
void packFlowsAndEjectors(const Eval& e, EjectorForm form);

/* After the primary exchanger's thermal block and Reynolds lags: node4's
 * enthalpy lag, node6 and node1 on the exchanger's hot side with their
 * lags, the hot humidity lags and the hot pipe, complete. */
void primaryHotNodes(const Eval& e);

/* From the averaging controller's derivative: the cabin ducts' resistances
 * and flows, the cabin node with the cockpit port A and cabin pipe 1's xw
 * lag, the same in the initial equations and the derivative section. */
void cabinDuctsAndCockpit(const Eval& e);

/* The APU branch from the check valve's port pressures: the check valve,
 * the APU node, the APU pipe's contents with the APU source, and the bleed
 * pipe's contents lags, the same in the initial equations and the level
 * section. */
void apuBranchLags(const Eval& e);

/* The valve drives with their PWM controllers (the seventh on a weighted sum
 * of two inputs), three ram outlets' pressures, the primary ejector's inlet
 * pressure and the APU's first-order command, the same in the initial
 * equations and the level section. */
void actuatorDrives(const Eval& e);

/* The primary exchanger's outlet pipe, its node3 with the ram inlet's
 * recovery, the split ejector's node3, node4 with the primary ejector's
 * ports, the secondary ejector's ports with its ram outlet, the pack outlet
 * split's branches and the pack pressure valve: the same in the initial
 * equations and the level section. */
void primaryOutletAndPackValve(const Eval& e);

/* The rear averaging duct's flow, the pack inlet split's fourth branch to
 * node8, the temperature valve's node and the split ejector's pipes with
 * their lags. With copyValveFlow (the derivative section) the node's copy
 * of the temperature valve's flow is made here; the level section finds it
 * made by an earlier part. */
void ejectorSplitLags(const Eval& e, bool copyValveFlow);

}  // namespace brisa

#endif /* BRISA_STRETCHES_H */
