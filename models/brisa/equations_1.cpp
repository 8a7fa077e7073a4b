/* equations_1 (brisa): the rest of the initial section and the first half
 * of the parameter section: the bleed limiter's check, the transfer
 * function, then every binding in increasing W order (pipe areas, node
 * start enthalpies, three PID controllers, the actuators, copies of the
 * start temperature). The runs that later parts repeat live here too. */
#include "initial.h"
#include "instances.h"

#include <initializer_list>

#include "../common/sections/sections.h"

namespace brisa {

// Runs between the transfer function's bindings and those of the bleed controller.
void bindBleedPipeAreas(const BrisaCall& e)
{
    BRISA_BIND_AREA("ECS.bleed.APUpipe");
    BRISA_BIND_AREA("ECS.bleed.pipe");
    BRISA_BIND_AREA("ECS.bleed.EnginePipe");
}

// The area of pipeH stands between the starts of node3 and node6, so areas and enthalpies cannot
// be gathered into two groups without changing the sequence.
void bindSecondaryNodeStarts(const BrisaCall& e)
{
    BRISA_BIND_HBEG("ECS.sHEX.node2");
    BRISA_BIND_HBEG("ECS.sHEX.node1");
    BRISA_BIND_HBEG("ECS.sHEX.node4");
    BRISA_BIND_HBEG("ECS.sHEX.node3");
    BRISA_BIND_AREA("ECS.sHEX.pipeH");
    BRISA_BIND_HBEG("ECS.sHEX.node6");
}

// Besides areas and start enthalpies, this run binds two values lowered from DP[414], each placed
// just before the split that follows it.
void bindPackAndSplits(const BrisaCall& e)
{
    double* W = e.W;
    BRISA_BIND_AREA("ECS.eTC.pipePHEXOut");
    BRISA_BIND_AREA("ECS.splitEjector.pipeB3");
    BRISA_BIND_AREA("ECS.splitEjector.pipeB2");
    BRISA_BIND_AREA("ECS.splitEjector.pipeB4");
    BRISA_BIND_HBEG("ECS.pHEX.node2");
    BRISA_BIND_HBEG("ECS.pHEX.node1");
    BRISA_BIND_HBEG("ECS.pHEX.node4");
    BRISA_BIND_HBEG("ECS.pHEX.node3");
    BRISA_BIND_AREA("ECS.pHEX.pipeH");
    BRISA_BIND_HBEG("ECS.pHEX.node6");
    BRISA_BIND_AREA("ECS.pack.pipeTurbineOut");
    BRISA_BIND_HBEG("ECS.pack.node");
    BRISA_BIND_HBEG("ECS.pack.node1");
    BRISA_BIND_HBEG("ECS.pack.node4");
    BRISA_BIND_HBEG("ECS.pack.node5");
    BRISA_BIND_HBEG("ECS.pack.node6");
    // With DP[414] = 300000 this gives 280000, and W[1667] further down gives 250000.
    W[1600] = e.DP[414] - 20000;
    BRISA_BIND_AREA("ECS.pack.splitTwoOutlets1.pipe2");
    BRISA_BIND_AREA("ECS.pack.splitTwoOutlets1.pipe3");
    W[1667] = e.DP[414] - 50000;
    BRISA_BIND_AREA("ECS.pack.splitTwoOutlets2.pipe2");
    BRISA_BIND_AREA("ECS.pack.splitTwoOutlets2.pipe3");
    BRISA_BIND_HBEG("ECS.pack.node7");
    BRISA_BIND_AREA("ECS.pack.pipeH");
    BRISA_BIND_HBEG("ECS.pack.nodeC");
    BRISA_BIND_AREA("ECS.pack.pipeC");
    BRISA_BIND_HBEG("ECS.pack.nodeC1");
    BRISA_BIND_AREA("ECS.splitPackIn.pipeB3");
    BRISA_BIND_AREA("ECS.splitPackIn.pipeB2");
    BRISA_BIND_AREA("ECS.splitPackIn.pipeB4");
    BRISA_BIND_AREA("ECS.splitPackOut.pipeB3");
    BRISA_BIND_AREA("ECS.splitPackOut.pipeB2");
    BRISA_BIND_AREA("ECS.splitPackOut.pipeB4");
}

// Binds the first six actuators by their position in kActuators, then the vDistrB actuator by its
// path after the distribution areas. Reordering the records would change which ones the loop
// reaches.
void bindActuatorsAndDistribution(const BrisaCall& e)
{
    for (int i = 0; i < 6; ++i) actuatorBind(kActuators[i], e);
    BRISA_BIND_AREA("ECS.distribution.splitTwoOutlets1.pipe2");
    BRISA_BIND_AREA("ECS.distribution.splitTwoOutlets1.pipe3");
    BRISA_BIND_AREA("ECS.distribution.DistrB");
    BRISA_BIND_AREA("ECS.distribution.DistrA");
    actuatorBind(actuator("ECS.distribution.vDistrB.actuator"), e);
}

// Kept apart from bindCabinOutletAreas because parameterSection binds the cabin controller between
// the two.
void bindCabinInlets(const BrisaCall& e)
{
    BRISA_BIND_HBEG("ECS.distribution.node2");
    BRISA_BIND_AREA("ECS.cabin.pipe");
    BRISA_BIND_AREA("ECS.cabin.CabinOutlet");
    BRISA_BIND_AREA("ECS.cabin.pipe1");
    BRISA_BIND_AREA("ECS.cabin.CabinInlet");
    BRISA_BIND_AREA("ECS.cabin.AVGFront");
    BRISA_BIND_AREA("ECS.cabin.AVGRear");
    BRISA_BIND_AREA("ECS.cabin.CabinAvionicsInlet");
}

// Continues the cabin's pipe areas once the steps of kPidCabin are done.
void bindCabinOutletAreas(const BrisaCall& e)
{
    BRISA_BIND_AREA("ECS.cabin.CabinInletOutlet");
    BRISA_BIND_AREA("ECS.cabin.CabinAvionicsOutlet");
    BRISA_BIND_AREA("ECS.cabin.AVGOutlet");
}

// Not called by parameterSection, which ends with the kPidAvg steps; a caller has to place this
// run itself.
void bindConsumerAreas(const BrisaCall& e)
{
    BRISA_BIND_AREA("ECS.pipe_SHEXRamInlet");
    BRISA_BIND_AREA("ECS.pipeConsumerA");
    BRISA_BIND_AREA("ECS.pipeConsumerB");
}

// Like bindConsumerAreas, this stands outside parameterSection's sequence. It binds only start
// enthalpies.
void bindConsumerNodeStarts(const BrisaCall& e)
{
    BRISA_BIND_HBEG("nodeCockpitPortA");
    BRISA_BIND_HBEG("nodeCockpitPortB");
    BRISA_BIND_HBEG("nodeConsumerA");
    BRISA_BIND_HBEG("nodeConsumerB");
    BRISA_BIND_HBEG("nodeBleed");
}

}  // namespace brisa

namespace {

using namespace brisa;

/* Constants of the initial section: the PID settings that are no
 * parameters, the tables' smoothness and extrapolation words, the
 * actuators' fixed words. */
void initialConstants(const BrisaCall& e)
{
    double* W = e.W;
    // Pairs of W index and value; they depend on no parameter, so the order of the entries does
    // not matter.
    static constexpr struct {
        int w;
        double value;
    } kConstants[] = {{890, 3},  {2752, 3}, {2753, 1}, {2754, 0}, {2765, 0}, {2766, 1},
                      {2772, 3}, {2777, 3}, {2924, 3}, {2925, 1}, {2926, 0}, {2937, 0},
                      {2938, 1}, {2944, 3}, {2949, 3}};
    for (const auto& c : kConstants) W[c.w] = c.value;
    // Six passes, with base = 18, 28, 38, 48, 58 and 68: the first sets W[18] = 0 and W[20] = 1,
    // the last W[68] = 0 and W[70] = 1. The word between them, W[base + 1], is left untouched.
    for (int base = 18; base <= 68; base += 10) {
        W[base] = 0;
        W[base + 2] = 1;
    }
    // Covers every actuator record, unlike the loop over six in bindActuatorsAndDistribution.
    for (const ActuatorRecord& a : kActuators) actuatorConstants(a, e);
}

/* Copies of the start temperature ECS.T_start. */
void startTemperatureCopies(const BrisaCall& e, std::initializer_list<int> positions)
{
    // These are copies by value: after a change of DP[160] they stay old until the bindings run
    // again.
    for (int w : positions) e.W[w] = e.DP[160];
}

// Runs the limiter check before any binding, then interleaves the shared runs with controller
// steps and temperature copies. Keep the sequence when adding a binding.
void parameterSection(const BrisaCall& e)
{
    // The scratch belongs to the instance data, so the norm and the controllers' intermediate
    // values outlive this call.
    double* scratch = brisaScratch(e.did);
    bleedLimiterCheck(e);
    transferFunctionBind(e, &scratch[SCRATCH_TF_NORM]);
    bindBleedPipeAreas(e);
    // No scratch is passed, as this controller has no derivative action whose values would need
    // keeping.
    pidBindSteps(kPidBleed, e, 0, PID_BIND_WP, PID_BIND_TRACKING);
    startTemperatureCopies(e, {316});
    BRISA_BIND_AREA("ECS.primaryRamIn.pipe");
    startTemperatureCopies(e, {363});
    BRISA_BIND_AREA("ECS.secondaryRamIn.pipe");
    bindSecondaryNodeStarts(e);
    startTemperatureCopies(e, {665, 689, 785});
    pidBindSteps(kPidTemp, e, 0, PID_BIND_WP, PID_BIND_TRACKING, &scratch[SCRATCH_PID_TEMP]);
    bindPackAndSplits(e);
    startTemperatureCopies(e, {2021, 2045});
    bindActuatorsAndDistribution(e);
    bindCabinInlets(e);
    pidBindSteps(kPidCabin, e, 0, PID_BIND_WP, PID_BIND_TRACKING, &scratch[SCRATCH_PID_CABIN]);
    bindCabinOutletAreas(e);
    // Stops at PID_BIND_UMAX, while the other three controllers run through PID_BIND_TRACKING.
    // Code that continues this section must go on from the step after it.
    pidBindSteps(kPidAvg, e, 0, PID_BIND_WP, PID_BIND_UMAX);
}

}  // namespace

// Sets the initial constants when the section is active and the bindings when the parameter
// section is due; the two tests are independent, so one call may do both, constants first.
extern "C" void equations_1(BRISA_EQUATION_ARGS)
{
    const BrisaCall e = BRISA_CALL;
    if (vrxPartMayRun(IUSER, *QiErr)) {
        if (did->sectionActive) {
            initialConstants(e);
            // The initial variables are updated only with homotopyActive at 0, and after the
            // constants have been written.
            if (did->homotopyActive == 0)
                UpdateInitVars(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did,
                               1);
        }
        if (vrxSectionParameter(did)) parameterSection(e);
    }
    // Stands outside the test, so the epilogue is also reached when the part may not run.
    vrxPartEpilogue(did, QiErr);
}
