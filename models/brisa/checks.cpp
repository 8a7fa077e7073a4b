/* checks (brisa): the checks of the structural values (medium selectors and
 * heat-exchanger fluid selectors) against their remembered copies in the
 * instance data. A change is logged, asks the block entry for one more
 * event-iteration pass and is remembered, by the rules of the calling kind.
 * Owns no state. */
#include "kxmodel.h"

#include <cstdlib>
#include <cstring>

#include "kxruntime.h"
#include "../common/sections/sections.h"

extern "C" {

/* In check order: byte order of the names, the last four in the
 * continuation. */
const BrisaWatched brisaWatched[BRISA_REMEMBERED] = {
    {"ECS.bleed.APU.medium", 204, 22},
    {"ECS.bleed.APUpipe.medium", 121, 18},
    {"ECS.bleed.EnginePipe.medium", 232, 14},
    {"ECS.bleed.PIDvalv.medium", 101, 17},
    {"ECS.bleed.chkValve.medium", 278, 21},
    {"ECS.bleed.pipe.medium", 214, 19},
    {"ECS.bleed.valve.medium", 91, 15},
    {"ECS.cabin.AVGFront.medium", 2662, 63},
    {"ECS.cabin.AVGOutlet.medium", 2880, 12},
    {"ECS.cabin.AVGRear.medium", 2680, 34},
    {"ECS.cabin.CabinAvionicsInlet.medium", 2734, 64},
    {"ECS.cabin.CabinAvionicsOutlet.medium", 2841, 11},
    {"ECS.cabin.CabinInlet.medium", 2613, 69},
    {"ECS.cabin.CabinInletOutlet.medium", 2823, 13},
    {"ECS.cabin.CabinOutlet.medium", 2577, 104},
    {"ECS.cabin.pipe.medium", 2497, 99},
    {"ECS.cabin.pipe1.medium", 2595, 70},
    {"ECS.cabin.ramOutlet.medium", 2797, 103},
    {"ECS.cabin.v15HAM.medium", 2541, 100},
    {"ECS.cabin.v16HAM.medium", 2786, 101},
    {"ECS.cabin.v24HAM.medium", 2724, 62},
    {"ECS.distribution.DistrA.medium", 2385, 79},
    {"ECS.distribution.DistrB.medium", 2367, 74},
    {"ECS.distribution.node2.medium", 2434, 78},
    {"ECS.distribution.ramOutlet.medium", 2293, 75},
    {"ECS.distribution.ramOutlet1.medium", 2298, 77},
    {"ECS.distribution.splitTwoOutlets1.pipe2.medium", 2304, 72},
    {"ECS.distribution.splitTwoOutlets1.pipe3.medium", 2323, 73},
    {"ECS.distribution.vDistrB.valve.medium", 2422, 76},
    {"ECS.eTC.TempValv.medium", 835, 92},
    {"ECS.eTC.pipePHEXOut.medium", 899, 26},
    {"ECS.node.medium", 668, 40},
    {"ECS.node1.medium", 692, 81},
    {"ECS.node3.medium", 319, 28},
    {"ECS.node5.medium", 2024, 66},
    {"ECS.node6.medium", 366, 45},
    {"ECS.node8.medium", 788, 35},
    {"ECS.node9.medium", 2048, 67},
    {"ECS.pHEX.ejector.medium", 1134, 47},
    {"ECS.pHEX.hexPFA2A.flc", 1019, 3},
    {"ECS.pHEX.hexPFA2A.flh", 1018, 2},
    {"ECS.pHEX.node1.medium", 1140, 94},
    {"ECS.pHEX.node2.medium", 1072, 25},
    {"ECS.pHEX.node3.medium", 1191, 27},
    {"ECS.pHEX.node4.medium", 1163, 29},
    {"ECS.pHEX.node6.medium", 1232, 93},
    {"ECS.pHEX.pipeH.medium", 1212, 95},
    {"ECS.pHEX.ramOutlet.medium", 1184, 96},
    {"ECS.pack.Condenser.flc", 1504, 7},
    {"ECS.pack.Condenser.flh", 1503, 6},
    {"ECS.pack.HEX.flc", 1416, 9},
    {"ECS.pack.HEX.flh", 1415, 8},
    {"ECS.pack.node.medium", 1353, 83},
    {"ECS.pack.node1.medium", 1376, 60},
    {"ECS.pack.node4.medium", 1469, 37},
    {"ECS.pack.node5.medium", 1559, 86},
    {"ECS.pack.node6.medium", 1582, 53},
    {"ECS.pack.node7.medium", 1737, 84},
    {"ECS.pack.nodeC.medium", 1783, 52},
    {"ECS.pack.nodeC1.medium", 1824, 54},
    {"ECS.pack.pipeC.medium", 1804, 85},
    {"ECS.pack.pipeH.medium", 1763, 89},
    {"ECS.pack.pipeTurbineOut.medium", 1333, 59},
    {"ECS.pack.splitTwoOutlets1.pipe2.medium", 1605, 38},
    {"ECS.pack.splitTwoOutlets1.pipe3.medium", 1624, 39},
    {"ECS.pack.splitTwoOutlets2.pipe2.medium", 1672, 57},
    {"ECS.pack.splitTwoOutlets2.pipe3.medium", 1691, 58},
    {"ECS.pack.waterSep2_1.medium", 1755, 10},
    {"ECS.pipeConsumerA.medium", 2976, 55},
    {"ECS.pipeConsumerB.medium", 2994, 87},
    {"ECS.pipe_SHEXRamInlet.medium", 2958, 49},
    {"ECS.primaryRamIn.pipe.medium", 340, 98},
    {"ECS.primaryRamIn.ramInlet3_1.medium", 355, 0},
    {"ECS.sHEX.ejector.medium", 544, 46},
    {"ECS.sHEX.hexPFA2A.flc", 429, 5},
    {"ECS.sHEX.hexPFA2A.flh", 428, 4},
    {"ECS.sHEX.node1.medium", 550, 42},
    {"ECS.sHEX.node2.medium", 482, 51},
    {"ECS.sHEX.node3.medium", 602, 43},
    {"ECS.sHEX.node4.medium", 573, 44},
    {"ECS.sHEX.node6.medium", 643, 41},
    {"ECS.sHEX.pipeH.medium", 623, 90},
    {"ECS.sHEX.ramOutlet.medium", 594, 30},
    {"ECS.secondaryRamIn.pipe.medium", 392, 50},
    {"ECS.secondaryRamIn.ramInlet3_1.medium", 407, 1},
    {"ECS.splitEjector.pipeB2.medium", 937, 20},
    {"ECS.splitEjector.pipeB3.medium", 918, 97},
    {"ECS.splitEjector.pipeB4.medium", 956, 23},
    {"ECS.splitPackIn.pipeB2.medium", 1865, 24},
    {"ECS.splitPackIn.pipeB3.medium", 1846, 82},
    {"ECS.splitPackIn.pipeB4.medium", 1884, 91},
    {"ECS.splitPackOut.pipeB2.medium", 1953, 31},
    {"ECS.splitPackOut.pipeB3.medium", 1934, 61},
    {"ECS.splitPackOut.pipeB4.medium", 1972, 32},
    {"ECS.vByPass.valve.medium", 2199, 80},
    {"ECS.vCabFlow.valve.medium", 2115, 68},
    {"ECS.vCabTemp.valve.medium", 2087, 36},
    {"ECS.vDistrA.valve.medium", 2143, 71},
    {"ECS.vEjector.valve.medium", 2231, 48},
    {"ECS.vPackPress.valve.medium", 2171, 33},
    {"nodeBleed.medium", 3106, 16},
    {"nodeCockpitPortA.medium", 3014, 65},
    {"nodeCockpitPortB.medium", 3037, 102},
    {"nodeConsumerA.medium", 3060, 56},
    {"nodeConsumerB.medium", 3083, 88},
};

}  // extern "C"

namespace {

/* The checks of initializeDataNew; the continuation takes the rest. */
constexpr int kFirstPart = 101;

// Kind 2 needs oneIteration 0 or 2, so the value 5 cannot open the gate for it; it passes only
// during initialization or an event. Other kinds pass in those two situations or whenever
// oneIteration is 5.
bool gateHolds(const VRXInstanceData* did, int kind)
{
    const int o = did->oneIteration;
    return (did->initial || did->event || o == 5) && (kind != 2 || o == 0 || o == 2);
}

// Compares one selector in W with its copy in the instance. The table's two numbers are separate
// indices, W slot first and copy second: ECS.bleed.APU.medium is W[204] and copy 22. Swapping them
// would compare unrelated values. relationChanged is only ever raised here, so clearing it is up
// to the caller.
void check(const BrisaWatched& v, const double* W, const int* IUSER, VRXInstanceData* did,
           int kind)
{
    // A reference, so the assignments below write through to the instance data.
    double& remembered = brisaRemembered(did)[v.copy];
    const double current = W[v.w];
    const int initial = did->initial, o = did->oneIteration, log = IUSER[1];
    // The first initial pass wipes the copy without comparing, so values left from an earlier run
    // cannot count as known. A selector of 3 is then stored as 0; a later initial pass with
    // oneIteration 3 finds 3 against 0, asks for another pass and stores 3, and the check after
    // that finds them equal. A selector of 0 already matches after the wipe.
    if (initial && (o == 0 || (kind == 0 && o == 2))) {
        remembered = 0;
        did->relationChanged = 1;
        return;
    }
    // Leaving here on equality keeps the flag untouched, which is what lets the event iteration
    // come to an end.
    if (remembered == current) return;
    // For kind 0 outside initialization, a difference seen at oneIteration 5 is left entirely
    // alone: no flag, no message, no new copy. It therefore stays visible to a later check.
    if (!initial && o == 5 && kind == 0) return;
    did->relationChanged = 1;
    // Bit 2 of the log setting enables the message and bit 4 extends it to initialization. A
    // setting of 2 reports changes only after initialization, 6 reports both, and 4 alone reports
    // nothing. The flag above is raised whatever the setting.
    if ((log & 2) && (!initial || (log & 4))) VariableChanged(v.name, current, did->time);
    // Kind 1 outside initialization keeps the old copy at oneIteration 2, 3 and 5. The same
    // difference then raises the flag again at each such check, until a check under other
    // conditions stores the value.
    if (!(kind == 1 && !initial && (o == 2 || o == 3 || o == 5))) remembered = current;
}

// The range is half open: from is checked, to is not. The loop does not stop at the first
// difference, so several selectors changed at once are each handled in the same pass, and messages
// come out in table order.
void checkRange(int from, int to, const double* W, const int* IUSER, VRXInstanceData* did,
                int kind)
{
    for (int i = from; i < to; ++i) check(brisaWatched[i], W, IUSER, did, kind);
}

}  // namespace

extern "C" {

void initializeDataNew(double* time, double* X, double* XD, double* U, double* DP, int* IP,
                       int* LP, double* F, double* Y, double* W, double* QZ, double* DUSER,
                       int* IUSER, char** CUSER, VRXInstanceData* did, int kind, int flag)
{
    // Entries 0 to 100 are handled here, ending with nodeBleed.medium. The continuation is called
    // even when the gate is closed, because it tests the gate for itself. The split is a fixed
    // position, so inserting a table entry moves a different one across it.
    if (gateHolds(did, kind)) checkRange(0, kFirstPart, W, IUSER, did, kind);
    initializeDataNew_1(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, kind,
                        flag);
}

void initializeDataNew_1(double*, double*, double*, double*, double*, int*, int*, double*,
                         double*, double* W, double*, double*, int* IUSER, char**,
                         VRXInstanceData* did, int kind, int)
{
    // The return also suppresses the restart message below, not just the checks.
    if (!gateHolds(did, kind)) return;
    // Starts exactly where the first range stopped, so no entry is skipped or checked twice; it
    // covers nodeCockpitPortA to nodeConsumerB.
    checkRange(kFirstPart, BRISA_REMEMBERED, W, IUSER, did, kind);
    // Depends on the kind, the iteration state and log bit 2, not on whether a difference was
    // found.
    if (kind == 0 && did->oneIteration == 3 && (IUSER[1] & 2))
        CorvsimMessage("Iterating to find consistent restart conditions.");
}

/* The simulator kernel's form of the check, on the template's flags. It
 * works on a private copy of the template, so that the flags it sets do not
 * reach the instances copied from the template later. */
void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                    char** CUSER, int kind, int initial, int event, int flag)
{
    // The checking function is handed over as a pointer, so both entry points apply the same
    // rules; initial and event arrive here as arguments instead of being read from an instance.
    vrxInitializeDataOnTemplateCopy(initializeDataNew, time, X, XD, U, DP, IP, LP, F, Y, W, QZ,
                                    DUSER, IUSER, CUSER, kind, initial, event, flag);
}

}  // extern "C"
