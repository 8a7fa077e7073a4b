// The instance tables of the component families against an independent
// transcription of their positions: every row where the model places it,
// rows laid out as their family says, no two rows sharing a slot, every
// relation number owned once, every medium slot the watched one of its name,
// and every state owned by exactly one table row or block.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../models/brisa/control.h"
#include "../../../models/brisa/instances.h"

using namespace brisa;

namespace {

// One expected row of kNodes, compared field by field at the same index. The numbers index
// separate vectors: mnodex, mediumIndex and Tbeg are DP indexes, x holds state indexes in X, and
// mnet is a W slot. An index of -1 means the node has no such parameter: kind A has neither
// mediumIndex nor Tbeg, kind M lacks only Tbeg.
struct NodeRow {
    const char* path;
    int ports;
    char kind;  // A fixed medium, M medium, T medium with start temperature
    int mnodex, mediumIndex, Tbeg;
    int x[5];   // p, h, xs, xw, vp
    // The other W slots of a node lie at fixed distances from this one, and the distances depend
    // on the kind. With a selected medium, T sits two below: nodeBleed has mnet 3107 and T 3105.
    // With the fixed medium, T sits two above: ECS.bleed.EnginNode1 has mnet 250 and T 252.
    int mnet;
};

// The order must be that of kNodes, because the first test pairs the two tables by index. Two
// layouts appear in x. Kind A numbers its states in the order p, h, xs, xw, vp, as in 189 to 193.
// Kinds M and T put h last, so nodeBleed has p 733, then xs, xw and vp at 734 to 736, and h at
// 737. In the DP columns a T row has Tbeg between the other two: 842, 843, 844.
const NodeRow kNodeRows[] = {
    {"ECS.eTC.nodeTempPressSens1", 3, 'A', 314, -1, -1, {189, 190, 191, 192, 193}, 809},
    {"ECS.cabin.nodeTempPressSens2", 2, 'A', 762, -1, -1, {666, 667, 668, 669, 670}, 2802},
    {"ECS.cabin.nodeTempPressSens3", 2, 'A', 775, -1, -1, {681, 682, 683, 684, 685}, 2859},
    {"ECS.cabin.nodeTempPressSens4", 3, 'A', 782, -1, -1, {691, 692, 693, 694, 695}, 2898},
    {"ECS.distribution.splitTwoOutlets1.node", 3, 'A', 649, -1, -1, {551, 552, 553, 554, 555},
     2341},
    {"ECS.nodeTempMassflowSens", 4, 'A', 629, -1, -1, {530, 531, 532, 533, 534}, 2262},
    {"ECS.splitPackIn.nodeTempPressSens", 4, 'A', 543, -1, -1, {448, 449, 450, 451, 452}, 1902},
    {"ECS.splitPackOut.nodeTempPressSens", 4, 'A', 563, -1, -1, {468, 469, 470, 471, 472}, 1990},
    {"ECS.bleed.APUnode", 2, 'A', 184, -1, -1, {32, 33, 34, 35, 36}, 186},
    {"ECS.bleed.EnginNode1", 2, 'A', 200, -1, -1, {50, 51, 52, 53, 54}, 250},
    {"ECS.bleed.EnginNode2", 2, 'A', 183, -1, -1, {27, 28, 29, 30, 31}, 165},
    {"ECS.bleed.nodeTempPressSens", 3, 'A', 182, -1, -1, {22, 23, 24, 25, 26}, 139},
    {"ECS.splitEjector.nodeTempPressSens", 4, 'A', 370, -1, -1, {227, 228, 229, 230, 231}, 974},
    {"nodeBleed", 2, 'T', 842, 844, 843, {733, 737, 734, 735, 736}, 3107},
    {"ECS.node", 2, 'M', 305, 306, -1, {159, 163, 160, 161, 162}, 669},
    {"ECS.node3", 2, 'M', 244, 245, -1, {65, 69, 66, 67, 68}, 320},
    {"ECS.node8", 2, 'M', 311, 312, -1, {184, 188, 185, 186, 187}, 789},
    {"ECS.pHEX.node2", 2, 'T', 385, 387, 386, {248, 252, 249, 250, 251}, 1073},
    {"ECS.pHEX.node3", 2, 'T', 402, 404, 403, {289, 293, 290, 291, 292}, 1192},
    {"ECS.pHEX.node4", 2, 'T', 396, 398, 397, {281, 285, 282, 283, 284}, 1164},
    {"ECS.pack.node4", 2, 'T', 452, 454, 453, {343, 347, 344, 345, 346}, 1470},
    {"ECS.sHEX.node1", 2, 'T', 284, 286, 285, {131, 135, 132, 133, 134}, 551},
    {"ECS.sHEX.node3", 2, 'T', 293, 295, 294, {144, 148, 145, 146, 147}, 603},
    {"ECS.sHEX.node6", 2, 'T', 302, 304, 303, {154, 158, 155, 156, 157}, 644},
    {"ECS.node6", 3, 'M', 253, 254, -1, {76, 80, 77, 78, 79}, 367},
    {"ECS.pack.node6", 2, 'T', 471, 473, 472, {369, 373, 370, 371, 372}, 1583},
    {"ECS.pack.nodeC", 2, 'T', 512, 514, 513, {418, 422, 419, 420, 421}, 1784},
    {"ECS.pack.nodeC1", 2, 'T', 521, 523, 522, {428, 432, 429, 430, 431}, 1825},
    {"ECS.pack.splitTwoOutlets1.node", 3, 'A', 486, -1, -1, {384, 385, 386, 387, 388}, 1644},
    {"ECS.pack.splitTwoOutlets2.node", 3, 'A', 499, -1, -1, {399, 400, 401, 402, 403}, 1709},
    {"ECS.sHEX.node2", 2, 'T', 276, 278, 277, {103, 107, 104, 105, 106}, 483},
    {"ECS.sHEX.node4", 2, 'T', 287, 289, 288, {136, 140, 137, 138, 139}, 574},
    {"ECS.cabin.nodeTempPressSens", 4, 'A', 707, -1, -1, {624, 625, 626, 627, 628}, 2631},
    {"ECS.cabin.nodeTempPressSens1", 3, 'A', 720, -1, -1, {639, 640, 641, 642, 643}, 2698},
    {"ECS.node5", 2, 'M', 564, 565, -1, {473, 477, 474, 475, 476}, 2025},
    {"ECS.node9", 2, 'M', 566, 567, -1, {478, 482, 479, 480, 481}, 2049},
    {"ECS.nodeTempPressSens", 2, 'A', 309, -1, -1, {174, 175, 176, 177, 178}, 743},
    {"ECS.pack.node1", 3, 'T', 436, 438, 437, {322, 326, 323, 324, 325}, 1377},
    {"nodeCockpitPortA", 2, 'T', 830, 832, 831, {713, 717, 714, 715, 716}, 3015},
    {"nodeConsumerA", 2, 'T', 836, 838, 837, {723, 727, 724, 725, 726}, 3061},
    {"ECS.distribution.node2", 2, 'T', 672, 674, 673, {573, 577, 574, 575, 576}, 2435},
    {"ECS.distribution.node4", 2, 'A', 675, -1, -1, {578, 579, 580, 581, 582}, 2455},
    {"ECS.distribution.node5", 2, 'A', 676, -1, -1, {583, 584, 585, 586, 587}, 2476},
    {"ECS.node1", 2, 'M', 307, 308, -1, {164, 168, 165, 166, 167}, 693},
    {"ECS.nodeTempMassflowSens1", 2, 'A', 628, -1, -1, {525, 526, 527, 528, 529}, 2241},
    {"ECS.nodeTempPressSens1", 2, 'A', 310, -1, -1, {179, 180, 181, 182, 183}, 764},
    {"ECS.pack.node", 2, 'T', 433, 435, 434, {317, 321, 318, 319, 320}, 1354},
    {"ECS.pack.node5", 2, 'T', 468, 470, 469, {364, 368, 365, 366, 367}, 1560},
    {"ECS.pack.node7", 2, 'T', 500, 502, 501, {404, 408, 405, 406, 407}, 1738},
    {"nodeConsumerB", 2, 'T', 839, 841, 840, {728, 732, 729, 730, 731}, 3084},
    {"ECS.eTC.node_Fventil", 2, 'A', 319, -1, -1, {200, 201, 202, 203, 204}, 845},
    {"ECS.pHEX.node1", 2, 'T', 393, 395, 394, {276, 280, 277, 278, 279}, 1141},
    {"ECS.pHEX.node6", 2, 'T', 411, 413, 412, {299, 303, 300, 301, 302}, 1233},
    {"ECS.cabin.node", 3, 'A', 683, -1, -1, {593, 594, 595, 596, 597}, 2515},
    {"ECS.cabin.node1", 3, 'A', 688, -1, -1, {604, 605, 606, 607, 608}, 2551},
    {"nodeCockpitPortB", 2, 'T', 833, 835, 834, {718, 722, 719, 720, 721}, 3038},
};

// One expected row of kPipes, paired by index. The slot of A alone pins the position of the whole
// W block, because the other members lie at fixed distances from it. Dh is -1 where the pipe has
// no bound diameter of its own in W; where it has one, that slot lies directly below A, as 1970
// does below 1971.
struct PipeRow {
    const char* path;
    int area;   // W of A
    // For most pipes without a bound diameter this is the second parameter of their own DP block,
    // as 177 is for the block starting at 176. Four of them take the diameter of another pipe
    // instead: ECS.cabin.CabinInletOutlet has its block at 763 but uses DP 702, which belongs to
    // ECS.cabin.CabinInlet. A value repeated in this column is therefore correct, and D is not
    // claimed as owned by the overlap check.
    int D;      // DP the area is bound from
    int Dh;     // W of the bound diameter, -1 for none
};

// The order must match kPipes. The rows with a value in the last column are the branches of the
// splits, and their D lies at the head of the DP block of the split, ahead of the parameters of
// the branches: 351 to 353 for ECS.splitEjector, whose first branch block starts at 355.
const PipeRow kPipeRows[] = {
    {"ECS.bleed.APUpipe", 120, 177, -1}, {"ECS.bleed.pipe", 213, 189, -1},
    {"ECS.bleed.EnginePipe", 231, 195, -1}, {"ECS.sHEX.pipeH", 622, 297, -1},
    {"ECS.eTC.pipePHEXOut", 898, 346, -1}, {"ECS.pHEX.pipeH", 1211, 406, -1},
    {"ECS.pack.pipeTurbineOut", 1332, 428, -1}, {"ECS.pack.pipeH", 1762, 516, -1},
    {"ECS.pack.pipeC", 1803, 516, -1}, {"ECS.splitPackOut.pipeB4", 1971, 546, 1970},
    {"ECS.distribution.DistrB", 2366, 651, -1}, {"ECS.distribution.DistrA", 2384, 657, -1},
    {"ECS.cabin.pipe", 2496, 678, -1}, {"ECS.cabin.CabinOutlet", 2576, 690, -1},
    {"ECS.cabin.pipe1", 2594, 696, -1}, {"ECS.cabin.CabinInlet", 2612, 702, -1},
    {"ECS.cabin.AVGFront", 2661, 709, -1}, {"ECS.cabin.AVGRear", 2679, 715, -1},
    {"ECS.cabin.CabinAvionicsInlet", 2733, 726, -1},
    {"ECS.cabin.CabinInletOutlet", 2822, 702, -1},
    {"ECS.cabin.CabinAvionicsOutlet", 2840, 726, -1}, {"ECS.cabin.AVGOutlet", 2879, 709, -1},
    {"ECS.splitEjector.pipeB3", 917, 352, 916}, {"ECS.splitEjector.pipeB2", 936, 351, 935},
    {"ECS.splitEjector.pipeB4", 955, 353, 954},
    {"ECS.pack.splitTwoOutlets1.pipe2", 1604, 474, 1603},
    {"ECS.pack.splitTwoOutlets1.pipe3", 1623, 475, 1622},
    {"ECS.pack.splitTwoOutlets2.pipe2", 1671, 487, 1670},
    {"ECS.pack.splitTwoOutlets2.pipe3", 1690, 488, 1689},
    {"ECS.splitPackIn.pipeB3", 1845, 525, 1844}, {"ECS.splitPackIn.pipeB2", 1864, 524, 1863},
    {"ECS.splitPackIn.pipeB4", 1883, 526, 1882}, {"ECS.splitPackOut.pipeB3", 1933, 545, 1932},
    {"ECS.splitPackOut.pipeB2", 1952, 544, 1951},
    {"ECS.distribution.splitTwoOutlets1.pipe2", 2303, 636, 2302},
    {"ECS.distribution.splitTwoOutlets1.pipe3", 2322, 637, 2321},
    {"ECS.primaryRamIn.pipe", 339, 247, -1}, {"ECS.secondaryRamIn.pipe", 391, 256, -1},
    {"ECS.pipe_SHEXRamInlet", 2957, 812, -1}, {"ECS.pipeConsumerA", 2975, 819, -1},
    {"ECS.pipeConsumerB", 2993, 825, -1},
};

// Pipes whose states, parameters and relations the first equation parts place.
struct PipePlace {
    const char* path;
    // m is the first of five consecutive states in X and dp the first parameter in DP. relDp and
    // relQ are the numbers of the two relations the pipe owns, one on its pressure drop and one on
    // its flow.
    int m, dp, relDp, relQ;
};
// These rows are looked up by path, so their order is free and they can stay grouped by equation
// part. They name each of the 41 pipes of kPipeRows once. A pipe added there needs a row here too,
// since no size check ties the two tables together.
const PipePlace kPipePlaces[] = {
    {"ECS.bleed.APUpipe", 17, 176, 84, 259},  {"ECS.bleed.pipe", 40, 188, 78, 79},
    {"ECS.bleed.EnginePipe", 45, 194, 261, 262},  {"ECS.splitEjector.pipeB2", 217, 360, 99, 258},
    {"ECS.splitEjector.pipeB4", 222, 365, 87, 88}, {"ECS.splitPackIn.pipeB2", 438, 533, 202, 256},
    {"ECS.cabin.CabinAvionicsOutlet", 676, 769, 157, 158},
    {"ECS.cabin.AVGOutlet", 686, 776, 166, 179}, {"ECS.cabin.CabinInletOutlet", 671, 763, 159, 160},
    // equation part 6
    {"ECS.eTC.pipePHEXOut", 207, 345, 92, 93}, {"ECS.primaryRamIn.pipe", 70, 246, 97, 255},
    {"ECS.splitPackOut.pipeB2", 458, 553, 195, 251}, {"ECS.splitPackOut.pipeB4", 463, 558, 154, 250},
    {"ECS.cabin.AVGRear", 634, 714, 168, 238},
    {"ECS.pack.splitTwoOutlets1.pipe2", 374, 476, 108, 109},
    {"ECS.pack.splitTwoOutlets1.pipe3", 379, 481, 218, 233},
    // equation part 7
    {"ECS.pipe_SHEXRamInlet", 698, 811, 127, 128}, {"ECS.secondaryRamIn.pipe", 81, 255, 129, 131},
    // equation part 8; the two relations of a pipe are not always adjacent
    {"ECS.pipeConsumerA", 703, 818, 140, 141},
    {"ECS.pack.splitTwoOutlets2.pipe2", 389, 489, 143, 145},
    {"ECS.pack.splitTwoOutlets2.pipe3", 394, 494, 147, 148},
    {"ECS.pack.pipeTurbineOut", 312, 427, 201, 252}, {"ECS.splitPackOut.pipeB3", 453, 548, 152, 153},
    {"ECS.cabin.pipe1", 614, 695, 163, 177}, {"ECS.cabin.CabinAvionicsInlet", 650, 725, 165, 178},
    {"ECS.cabin.AVGFront", 629, 708, 170, 237}, {"ECS.cabin.CabinInlet", 619, 701, 173, 175},
    // equation part 9
    {"ECS.distribution.splitTwoOutlets1.pipe2", 541, 639, 186, 200},
    {"ECS.distribution.splitTwoOutlets1.pipe3", 546, 644, 191, 199},
    {"ECS.distribution.DistrB", 556, 650, 189, 198},
    {"ECS.distribution.DistrA", 561, 656, 185, 197},
    {"ECS.splitPackIn.pipeB3", 433, 528, 205, 207},
    // equation part 10
    {"ECS.pack.pipeC", 423, 515, 213, 214}, {"ECS.pipeConsumerB", 708, 824, 220, 221},
    {"ECS.pack.pipeH", 413, 506, 225, 227}, {"ECS.sHEX.pipeH", 149, 296, 229, 230},
    {"ECS.splitPackIn.pipeB4", 443, 538, 235, 236},
    // equation part 11
    {"ECS.splitEjector.pipeB3", 212, 355, 240, 257}, {"ECS.pHEX.pipeH", 294, 405, 245, 247},
    // equation part 12
    {"ECS.cabin.pipe", 588, 677, 269, 273}, {"ECS.cabin.CabinOutlet", 609, 689, 265, 272},
};

// The heat exchangers: DP d, X x, W w, relations k and k+1.
struct HexRow {
    const char* path;
    // Three bases and one relation number are enough, because the exchangers share one internal
    // layout. Relation k belongs to the cold pressure drop dpc and k+1 to the hot one dph, so a
    // row with k 193 owns 193 and 194.
    int d, x, w, k;
};
// Paired with kHexes by index. The condenser comes first, and its own numbers serve as the
// reference from which the expected slots of the others are shifted.
const HexRow kHexRows[] = {
    {"ECS.pack.Condenser", 457, 348, 1487, 193}, {"ECS.pHEX.hexPFA2A", 374, 232, 1002, 241},
    {"ECS.sHEX.hexPFA2A", 265, 87, 412, 118},    {"ECS.pack.HEX", 441, 327, 1399, 210},
};

struct ValveRow {
    const char* path;
    // x is the first of the six states of the valve, w the W slot of its inlet pressure pa and dp
    // its first parameter. rel is the relation that valves of either sort own.
    int x, w, dp, rel;
};
// Paired with kValves by index. The check valve at the end is the odd one out: it has no opening
// u, so its W block is one slot shorter, and it owns a second relation that this table does not
// list.
const ValveRow kValveRows[] = {
    {"ECS.bleed.valve", 4, 88, 162, 74},        {"ECS.bleed.PIDvalv", 10, 98, 166, 260},
    {"ECS.eTC.TempValv", 194, 832, 315, 248},   {"ECS.vCabTemp.valve", 484, 2084, 574, 105},
    {"ECS.vCabFlow.valve", 491, 2112, 584, 172}, {"ECS.vDistrA.valve", 498, 2140, 594, 192},
    {"ECS.vPackPress.valve", 505, 2168, 604, 249}, {"ECS.vByPass.valve", 512, 2196, 614, 204},
    {"ECS.vEjector.valve", 519, 2228, 624, 124}, {"ECS.cabin.v15HAM", 598, 2538, 684, 270},
    {"ECS.cabin.v24HAM", 644, 2721, 721, 169},  {"ECS.cabin.v16HAM", 657, 2783, 755, 267},
    {"ECS.distribution.vDistrB.valve", 567, 2419, 668, 190},
    {"ECS.bleed.chkValve", 57, 276, 212, 85},
};

// One expected row of kActuators. y is a state, w and faultMode are W slots, and dp, faultModePar
// and override_ are DP indexes. openOut and closedOut are outputs in Y. rel is the first of four
// consecutive relations, while relOpen and relClosed are numbered apart from them.
struct ActuatorRow {
    const char* path;
    // The path of the PWM controller that drives the actuator, or nullptr for none. It also
    // decides which vector voltage indexes: Y when a controller exists, W when there is none.
    const char* controller;
    int y, w, dp, faultMode, faultModePar, override_;
    double angleMin, angleMax;
    int voltage;
    int rel, relOpen, relClosed, openOut, closedOut;
    // Both lie one degree inside the range of the drive. A range of 2.5 to 85 gives 3.5 and 84,
    // and 0 to 90 gives 1 and 89. All these values are exact in binary, which is why the test can
    // compare doubles with EXPECT_EQ.
    double openThreshold, closedThreshold;
};
// Paired with kActuators by index. The seven rel values lie four apart, from 42 to 66, so that
// together the actuators fill relations 42 to 69 without a gap. The last row has no controller,
// and its voltage is W[2400], the slot directly before its own block at 2401.
const ActuatorRow kActuatorRows[] = {
    {"ECS.vCabTemp.actuator", "ECU_HW.pWMController", 483, 2066, 568, 13, 152, 17, 0, 90, 9,
     50, 31, 32, 8, 7, 89, 1},
    {"ECS.vCabFlow.actuator", "ECU_HW.pWMController2", 490, 2094, 578, 82, 154, 19, 2.5, 85, 4,
     42, 27, 28, 3, 2, 84, 3.5},
    {"ECS.vDistrA.actuator", "ECU_HW.pWMController1", 497, 2122, 588, 81, 155, 20, 2.5, 85, 14,
     58, 29, 30, 6, 5, 84, 3.5},
    {"ECS.vPackPress.actuator", "ECU_HW.pWMController5", 504, 2150, 598, 85, 156, 21, 0, 90, 16,
     66, 33, 40, 15, 32, 89, 1},
    {"ECS.vByPass.actuator", "ECU_HW.pWMController3", 511, 2178, 608, 83, 153, 18, 0, 85, 1, 46,
     26, 36, 0, 20, 84, 1},
    {"ECS.vEjector.actuator", "ECU_HW.pWMController4", 518, 2210, 618, 84, 157, 22, 0, 90, 19,
     62, 34, 35, 18, 17, 89, 1},
    {"ECS.distribution.vDistrB.actuator", nullptr, 566, 2401, 662, 86, 151, 16, 0, 90, 2400, 54,
     38, 39, 31, 30, 89, 1},
};

struct PwmRow {
    const char* path;
    // command and factor are inputs in U, dp is the first parameter in DP, and sum, value,
    // columns, tableID, onFileRead and product are W slots. The W members are listed as absolute
    // slots, so that each one checks its PWM_ offset as well as the base of the record.
    int command, sum, dp, value, columns, tableID, onFileRead, factor, product, slot;
};
// Paired with kPwm by index, and the actuators refer to their controllers by that same index. From
// row to row the inputs advance by 2, the W slots by 10 and the parameters by 20. Only slot breaks
// the pattern: it takes each value from 0 to 5 once, but not in row order.
const PwmRow kPwmRows[] = {
    {"ECU_HW.pWMController", 0, 14, 23, 17, 19, 21, 22, 1, 23, 2},
    {"ECU_HW.pWMController1", 2, 24, 43, 27, 29, 31, 32, 3, 33, 3},
    {"ECU_HW.pWMController2", 4, 34, 63, 37, 39, 41, 42, 5, 43, 0},
    {"ECU_HW.pWMController3", 6, 44, 83, 47, 49, 51, 52, 7, 53, 1},
    {"ECU_HW.pWMController4", 8, 54, 103, 57, 59, 61, 62, 9, 63, 4},
    {"ECU_HW.pWMController5", 10, 64, 123, 67, 69, 71, 72, 11, 73, 5},
};

// Finds the W slot registered in brisaWatched for an exact, full member name, such as
// "nodeBleed.medium". The tests compare it with the slot computed from a table row, so a shifted
// base and a misspelt path both show up.
int watchedSlot(const std::string& name)
{
    for (const BrisaWatched& w : brisaWatched)
        if (name == w.name) return w.w;
    // No valid slot is negative, so a name that is not registered makes the comparison in the
    // caller fail rather than pass by accident.
    return -1;
}

}  // namespace

// Compares each node with its row, then spells out single slots for one node of each layout.
// nodeBleed stands for the nodes with a selected medium and ECS.bleed.EnginNode1 for those with
// the fixed one, so a wrong distance inside a block is caught even where mnet itself is right.
TEST(FamilyTables, NodesSitWhereTheModelPlacesThem)
{
    // This has to be an ASSERT: it ends the test when the sizes differ, before the loop below can
    // index past the end of the shorter table.
    ASSERT_EQ(std::size(kNodes), std::size(kNodeRows));
    for (std::size_t i = 0; i < std::size(kNodes); ++i) {
        const NodeRecord& n = kNodes[i];
        const NodeRow& r = kNodeRows[i];
        // The tests go through dozens of rows in one loop, so this adds the path to the message of
        // each failure in the row.
        SCOPED_TRACE(r.path);
        EXPECT_STREQ(n.path, r.path);
        EXPECT_EQ(n.ports, r.ports);
        // Only A and M are tested for, so any other letter counts as a medium with a start
        // temperature.
        const NodeKind kind = r.kind == 'A' ? NodeKind::Fixed
                              : r.kind == 'M' ? NodeKind::Medium : NodeKind::MediumStart;
        EXPECT_EQ(n.kind, kind);
        EXPECT_EQ(n.mnodex, r.mnodex);
        EXPECT_EQ(n.mediumIndex, r.mediumIndex);
        EXPECT_EQ(n.Tbeg, r.Tbeg);
        EXPECT_EQ((std::vector<int>{n.p, n.h, n.xs, n.xw, n.vp}),
                  (std::vector<int>(r.x, r.x + 5)));
        EXPECT_EQ(n.mnet, r.mnet);
        // A node of the fixed kind passes the number 30 as its medium in the call text and has no
        // medium slot that could be looked up.
        if (kind != NodeKind::Fixed) {
            EXPECT_EQ(nodeMedium(n), watchedSlot(std::string(r.path) + ".medium"));
        }
        // The port count is written into the text as a number, so a row with the wrong count fails
        // here as well as on ports.
        EXPECT_EQ(std::string(n.sumText[0]),
                  "Quorlen.Ma.sumvec(" + std::to_string(r.ports) + ", " + r.path + ".mx)");
    }
    // the node whose main block part 5 computes last
    const NodeRecord& bleed = node("nodeBleed");
    EXPECT_EQ(nodeT(bleed), 3105);
    EXPECT_EQ(nodeMedium(bleed), 3106);
    EXPECT_EQ(nodeDvp(bleed), 3108);
    EXPECT_EQ(nodeMthrgh(bleed), 3109);
    EXPECT_EQ(nodeXwmix(bleed), 3113);
    // A node keeps five vectors of one entry per port, one behind the other. With two ports,
    // vector 0 at 3114 puts vector 4 at 3114 + 4 * 2 = 3122.
    EXPECT_EQ(nodePortVector(bleed, 0), 3114);
    EXPECT_EQ(nodePortVector(bleed, 4), 3122);
    EXPECT_EQ(nodeHbeg(bleed), 3104);
    const NodeRecord& engine = node("ECS.bleed.EnginNode1");
    EXPECT_EQ(nodeT(engine), 252);
    EXPECT_EQ(nodeHmix(engine), 255);
    EXPECT_EQ(nodePortVector(engine, 1), 260);
    EXPECT_EQ(nodePortVector(engine, 4), 266);
    // The two T texts show the difference between the kinds: the first argument is the medium
    // member where the medium is selected, and the literal 30 where it is fixed.
    EXPECT_STREQ(node("nodeBleed").TText,
                 "Quorlen.Med.T_hx(nodeBleed.medium, nodeBleed.h, nodeBleed.xs, nodeBleed.xw)");
    EXPECT_STREQ(node("ECS.bleed.APUnode").TText,
                 "Quorlen.Med.T_hx(30, ECS.bleed.APUnode.h, ECS.bleed.APUnode.xs, "
                 "ECS.bleed.APUnode.xw)");
    EXPECT_STREQ(node("nodeBleed").hbegText, "Quorlen.Med.h_Tx(1, nodeBleed.Tbeg, 0, 0)");
    // the humidity-spray node: X p, h, xs, xw, vp 169, 171, 172, 173, 170; mnet W[722]
    EXPECT_EQ((std::vector<int>{kSprayNode.p, kSprayNode.h, kSprayNode.xs, kSprayNode.xw,
                                kSprayNode.vp}),
              (std::vector<int>{169, 171, 172, 173, 170}));
    // The W block of the spray node starts at its port slot 712 and ends at the second xwin entry,
    // 739. These are the 28 slots that the overlap check claims for it.
    EXPECT_EQ(kSprayNode.port, 712);
    EXPECT_EQ(kSprayNode.mspray + SPRAY_mnet, 722);
    EXPECT_EQ(kSprayNode.mspray + SPRAY_T, 723);
    EXPECT_EQ(kSprayNode.mspray + SPRAY_xwmix, 729);
    EXPECT_EQ(kSprayNode.mspray + SPRAY_mx, 730);
    EXPECT_EQ(kSprayNode.mspray + SPRAY_xwin + 1, 739);
}

// Works in three passes: the table rows by index, the placements by path, and then every slot of
// two sample pipes, one without a bound diameter and one with it. The last pass catches members
// that changed places inside a block of the right size.
TEST(FamilyTables, PipesSitWhereTheModelPlacesThem)
{
    ASSERT_EQ(std::size(kPipes), std::size(kPipeRows));
    for (std::size_t i = 0; i < std::size(kPipes); ++i) {
        const PipeRecord& p = kPipes[i];
        const PipeRow& r = kPipeRows[i];
        SCOPED_TRACE(r.path);
        EXPECT_STREQ(p.path, r.path);
        EXPECT_EQ(pipeW(p, PIPE_A), r.area);
        EXPECT_EQ(p.areaD, r.D);
        EXPECT_EQ(pipeDhSlot(p), r.Dh);
        EXPECT_EQ(pipeW(p, PIPE_medium), watchedSlot(std::string(r.path) + ".medium"));
        // nexp is the last member and pa the first, so this fixes the length of the block: 18
        // slots, or 19 when the bound diameter takes one in between.
        EXPECT_EQ(pipeW(p, PIPE_nexp) - pipeW(p, PIPE_pa), r.Dh < 0 ? 17 : 18);
    }
    for (const PipePlace& r : kPipePlaces) {
        SCOPED_TRACE(r.path);
        const PipeRecord& p = pipe(r.path);
        EXPECT_EQ(p.x, r.m);
        EXPECT_EQ(p.dp, r.dp);
        EXPECT_EQ(p.relDp, r.relDp);
        EXPECT_EQ(p.relQ, r.relQ);
    }
    // the slots a cabin outlet pipe and a split pipe lay out from pa
    const PipeRecord& outlet = pipe("ECS.cabin.CabinAvionicsOutlet");
    const int outletSlots[PIPE_SLOTS] = {2838, 2839, 2840, 2841, 2842, 2843, 2844, 2845, 2846,
                                         2847, 2848, 2849, 2850, 2851, 2852, 2853, 2854, 2855};
    const PipeRecord& split = pipe("ECS.splitEjector.pipeB4");
    // The same members as in the list above, but the run jumps from 953 to 955, because 954 holds
    // the bound diameter. pipeW has to shift every member from A onward by one for such a pipe.
    const int splitSlots[PIPE_SLOTS] = {952, 953, 955, 956, 957, 958, 959, 960, 961,
                                        962, 963, 964, 965, 966, 967, 968, 969, 970};
    for (int s = 0; s < PIPE_SLOTS; ++s) {
        EXPECT_EQ(pipeW(outlet, PipeSlot(s)), outletSlots[s]);
        EXPECT_EQ(pipeW(split, PipeSlot(s)), splitSlots[s]);
    }
    EXPECT_STREQ(pipe("ECS.bleed.pipe").relDpText, "ECS.bleed.pipe.Dp >= 0");
    EXPECT_STREQ(pipe("ECS.bleed.pipe").crossQText, "(ECS.bleed.pipe.q)-(cd.DPlin)");
    EXPECT_STREQ(pipe("ECS.bleed.pipe").rhoText,
                 "Quorlen.Med.rho_hpx(ECS.bleed.pipe.medium, ECS.bleed.pipe.h, "
                 "ECS.bleed.pipe.pmean, ECS.bleed.pipe.xs, ECS.bleed.pipe.xw)");
}

// Covers the three families of a controlled valve in turn. The actuator part follows the index in
// pwm back to the path of the controller, so reordering kPwm without adjusting the actuators fails
// here.
TEST(FamilyTables, ValvesActuatorsAndControllersSitWhereTheModelPlacesThem)
{
    ASSERT_EQ(std::size(kValves), std::size(kValveRows));
    for (std::size_t i = 0; i < std::size(kValves); ++i) {
        const ValveRecord& v = kValves[i];
        const ValveRow& r = kValveRows[i];
        SCOPED_TRACE(r.path);
        EXPECT_STREQ(v.path, r.path);
        EXPECT_EQ(v.x, r.x);
        EXPECT_EQ(v.w, r.w);
        EXPECT_EQ(v.dp, r.dp);
        EXPECT_EQ(v.rel, r.rel);
        EXPECT_EQ(valveW(v, VALVE_medium), watchedSlot(std::string(r.path) + ".medium"));
    }
    const ValveRecord& check = valve("ECS.bleed.chkValve");
    EXPECT_TRUE(check.check);
    EXPECT_EQ(check.relOpen, 82);
    // The check valve has no opening, and valveW must answer -1 for it and not the slot of a
    // neighbouring member.
    EXPECT_EQ(valveW(check, VALVE_u), -1);
    // Nine slots, 276 to 284, for ten member numbers. Behind the missing u the members move up by
    // one, and the last three do not follow the order of the enumeration: ARClc takes 282, and the
    // two members before it take 283 and 284.
    const int checkSlots[] = {276, 277, -1, 278, 279, 280, 281, 283, 284, 282};
    for (int s = 0; s <= VALVE_ARClc; ++s) EXPECT_EQ(valveW(check, ValveSlot(s)), checkSlots[s]);
    EXPECT_STREQ(check.relOpenText, "ECS.bleed.chkValve.Dp > cd.DPlin");

    ASSERT_EQ(std::size(kActuators), std::size(kActuatorRows));
    for (std::size_t i = 0; i < std::size(kActuators); ++i) {
        const ActuatorRecord& a = kActuators[i];
        const ActuatorRow& r = kActuatorRows[i];
        SCOPED_TRACE(r.path);
        EXPECT_STREQ(a.path, r.path);
        if (r.controller) {
            // An ASSERT, because the next line uses the value as an index into kPwm and -1 would
            // read in front of the table.
            ASSERT_GE(a.pwm, 0);
            EXPECT_STREQ(kPwm[a.pwm].path, r.controller);
        } else {
            EXPECT_EQ(a.pwm, -1);
        }
        EXPECT_EQ(a.y, r.y);
        EXPECT_EQ(a.w, r.w);
        EXPECT_EQ(a.dp, r.dp);
        EXPECT_EQ(a.faultMode, r.faultMode);
        EXPECT_EQ(a.faultModePar, r.faultModePar);
        EXPECT_EQ(a.override_, r.override_);
        EXPECT_EQ(a.angleMin, r.angleMin);
        EXPECT_EQ(a.angleMax, r.angleMax);
        EXPECT_EQ(a.voltage, r.voltage);
        // The flag must agree with the absence of a controller, since it tells the user of the
        // record whether voltage counts in W or in Y.
        EXPECT_EQ(a.voltageInW, r.controller == nullptr);
        EXPECT_EQ(a.rel, r.rel);
        EXPECT_EQ(a.relOpen, r.relOpen);
        EXPECT_EQ(a.relClosed, r.relClosed);
        EXPECT_EQ(a.openOut, r.openOut);
        EXPECT_EQ(a.closedOut, r.closedOut);
        EXPECT_EQ(a.openThreshold, r.openThreshold);
        EXPECT_EQ(a.closedThreshold, r.closedThreshold);
        // the thresholds are the drive's range narrowed by one degree
        EXPECT_EQ(a.openThreshold, r.angleMax - 1);
        EXPECT_EQ(a.closedThreshold, r.angleMin + 1);
    }
    const ActuatorRecord& flow = actuator("ECS.vCabFlow.actuator");
    EXPECT_STREQ(flow.openText, "ECS.vCabFlow.actuator.limIntegrator.y > 84");
    EXPECT_STREQ(flow.closedCross, "(ECS.vCabFlow.actuator.limIntegrator.y)-(3.5)");
    EXPECT_STREQ(actuator("ECS.distribution.vDistrB.actuator").relTexts[0],
                 "ECS.distribution.vDistrB.actuator.limIntegrator.y < "
                 "ECS.distribution.vDistrB.actuator.limIntegrator.lower_limit");
    EXPECT_STREQ(actuator("ECS.distribution.vDistrB.actuator").crossTexts[1],
                 "(ECS.distribution.vDistrB.actuator.fault_Actuator.changeRequest)-(0)");

    ASSERT_EQ(std::size(kPwm), std::size(kPwmRows));
    for (std::size_t i = 0; i < std::size(kPwm); ++i) {
        const PwmRecord& c = kPwm[i];
        const PwmRow& r = kPwmRows[i];
        SCOPED_TRACE(r.path);
        EXPECT_STREQ(c.path, r.path);
        EXPECT_EQ(c.command, r.command);
        EXPECT_EQ(c.factor, r.factor);
        EXPECT_EQ(c.dp, r.dp);
        EXPECT_EQ(c.slot, r.slot);
        EXPECT_EQ(c.w + PWM_sum, r.sum);
        EXPECT_EQ(c.w + PWM_value, r.value);
        EXPECT_EQ(c.w + PWM_columns, r.columns);
        EXPECT_EQ(c.w + PWM_tableID, r.tableID);
        EXPECT_EQ(c.w + PWM_onFileRead, r.onFileRead);
        EXPECT_EQ(c.w + PWM_product, r.product);
    }
    // The stored text contains line breaks and blanks before them, and EXPECT_STREQ compares those
    // too. Reformatting the text in the table breaks the match even if it reads the same.
    EXPECT_STREQ(pwm("ECU_HW.pWMController2").lookupText,
                 "Modelica.Blocks.Tables.CombiTable1D.getTableValue(\n"
                 "ECU_HW.pWMController2.combiTable1D.tableID, \n1, \n"
                 "ECU_HW.pWMController2.gain.y, \n"
                 "ECU_HW.pWMController2.combiTable1D.tableOnFileRead)");
    EXPECT_STREQ(pwm("ECU_HW.pWMController2").constructText,
                 "Modelica.Blocks.Types.ExternalCombiTable1D(\"NoName\", \"NoName\", "
                 "ECU_HW.pWMController2.combiTable1D.table, "
                 "ECU_HW.pWMController2.combiTable1D.columns, "
                 "Modelica.Blocks.Types.Smoothness.LinearSegments, 0, 1)");
}

// Covers the ram air inlets and outlets, the four heat exchangers and the two ejectors. It also
// checks FrameText, the type that cuts long call texts, because the exchangers have the calls that
// exceed its limit.
TEST(FamilyTables, BoundaryComponentsAndTheCondenserSitWhereTheModelPlacesThem)
{
    // Each pair is the state h and the W slot of the medium. The recovery value checked further
    // down lies two slots above the medium: 357 for the first inlet and 409 for the second.
    const int inlets[][2] = {{75, 355}, {86, 407}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(kRamInlets[i].h, inlets[i][0]);
        EXPECT_EQ(kRamInlets[i].medium, inlets[i][1]);
        EXPECT_EQ(kRamInlets[i].medium, watchedSlot(std::string(kRamInlets[i].path) + ".medium"));
    }
    // Each triple is the first parameter, the first state and the first W slot. The third and
    // fourth outlets are direct neighbours, and the steps between them give the block sizes: 3
    // parameters from 630 to 633, 3 states from 535 to 538 and 5 W slots from 2290 to 2295.
    const int outlets[][3] = {{290, 141, 591}, {399, 286, 1181}, {630, 535, 2290},
                              {633, 538, 2295}, {759, 663, 2794}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(kRamOutlets[i].dp, outlets[i][0]);
        EXPECT_EQ(kRamOutlets[i].x, outlets[i][1]);
        EXPECT_EQ(kRamOutlets[i].w, outlets[i][2]);
        EXPECT_EQ(kRamOutlets[i].w + 3,
                  watchedSlot(std::string(kRamOutlets[i].path) + ".medium"));
    }
    // the exchangers' members from their three bases, as the condenser lists them
    ASSERT_EQ(std::size(kHexes), std::size(kHexRows));
    for (std::size_t i = 0; i < std::size(kHexes); ++i) {
        const HexRecord& x = kHexes[i];
        const HexRow& r = kHexRows[i];
        SCOPED_TRACE(r.path);
        EXPECT_STREQ(x.path, r.path);
        EXPECT_EQ((std::vector<int>{x.dp, x.x, x.w, x.rel}),
                  (std::vector<int>{r.d, r.x, r.w, r.k}));
        EXPECT_EQ(x.flh, watchedSlot(std::string(r.path) + ".flh"));
        EXPECT_EQ(x.flc, watchedSlot(std::string(r.path) + ".flc"));
        // The expected lists below hold the absolute numbers of the condenser, and d and dx move
        // them to the exchanger in hand. For ECS.pHEX.hexPFA2A, d is 1002 - 1487 = -485, so the
        // hot outlet enthalpy 1517 becomes 1032. For the condenser itself both are 0.
        const int d = x.w - kCondenser.w, dx = x.x - kCondenser.x;
        EXPECT_EQ((std::vector<int>{x.port, x.dph, x.dpc, x.Th1, x.Th2, x.Tc1, x.Tc2, x.dphRatio,
                                    x.dpcRatio, x.hOutHot, x.hOutCold}),
                  (std::vector<int>{1487 + d, 1511 + d, 1512 + d, 1507 + d, 1513 + d, 1508 + d,
                                    1514 + d, 1523 + d, 1524 + d, 1517 + d, 1518 + d}));
        EXPECT_EQ((std::vector<int>{x.Reh, x.Rec, x.mh, x.mc, x.Thut, x.Tcut, x.xwh, x.xsh,
                                    x.xwc, x.xsc, x.Tmh, x.Tmc}),
                  (std::vector<int>{358 + dx, 359 + dx, 348 + dx, 349 + dx, 350 + dx, 351 + dx,
                                    352 + dx, 353 + dx, 354 + dx, 355 + dx, 362 + dx, 363 + dx}));
        // The 19 results of the exchanger call, in the order in which result stores them. That
        // order is not ascending, so it must be kept: sorting the list would assign values to the
        // wrong members while the block as a whole still looked right.
        const int results[19] = {1505, 1540, 1541, 1538, 1539, 1534, 1535, 1521, 1522, 1526,
                                 1527, 1528, 1529, 1532, 1533, 1519, 1520, 1530, 1531};
        // The index is added to the message because the row path alone would not tell which of the
        // 19 results is off.
        for (int k = 0; k < 19; ++k) EXPECT_EQ(x.result[k], results[k] + d) << k;
    }
    // the slots part 6 names: the primary exchanger's hot outlet enthalpy, the
    // pack exchanger's, the secondary exchanger's cold outlet enthalpy
    EXPECT_EQ(hex("ECS.pHEX.hexPFA2A").hOutHot, 1032);
    EXPECT_EQ(hex("ECS.pack.HEX").hOutHot, 1429);
    EXPECT_EQ(hex("ECS.sHEX.hexPFA2A").hOutCold, 443);
    EXPECT_STREQ(hex("ECS.pHEX.hexPFA2A").TTexts[0],
                 "Quorlen.Med.T_hx(ECS.pHEX.hexPFA2A.flh, ECS.pHEX.hexPFA2A.h1.h, "
                 "ECS.pHEX.hexPFA2A.h1.xs, ECS.pHEX.hexPFA2A.h1.xw)");
    EXPECT_STREQ(hex("ECS.pHEX.hexPFA2A").hTexts[0],
                 "Quorlen.Med.h_Tx(ECS.pHEX.hexPFA2A.flh, ECS.pHEX.hexPFA2A.Thut, "
                 "ECS.pHEX.hexPFA2A.xsh, ECS.pHEX.hexPFA2A.xwh)");
    // the stored call texts of the other exchangers, cut alike
    const std::string primary = hex("ECS.pHEX.hexPFA2A").callText;
    // 387 characters of the call and three dots make 390. All exchanger texts are cut at the same
    // length, so the place of the cut depends on the length of the path: here it falls inside the
    // argument after mc, while the shorter ECS.pack.HEX gets as far as an argument 0.0.
    EXPECT_EQ(primary.size(), 390u);
    EXPECT_EQ(primary.substr(primary.size() - 26), "ECS.pHEX.hexPFA2A.mc, E...");
    EXPECT_EQ(primary.substr(0, 70),
              "Quorlen.SS.HxMxCalc2(ECS.pHEX.hexPFA2A.Kst, ECS.pHEX.hexPFA2A.Kexp, EC");
    const std::string pack = hex("ECS.pack.HEX").callText;
    EXPECT_EQ(pack.size(), 390u);
    EXPECT_EQ(pack.substr(pack.size() - 27), "ECS.pack.HEX.c2.p, 0.0, ...");
    const std::string secondary = hex("ECS.sHEX.hexPFA2A").callText;
    EXPECT_EQ(secondary.substr(secondary.size() - 26), "ECS.sHEX.hexPFA2A.mc, E...");
    // the ejectors: X x, W w (A2), DP d; the port values from w-14
    const int ejectors[][3] = {{108, 514, 279}, {253, 1104, 388}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(kEjectors[i].x, ejectors[i][0]);
        EXPECT_EQ(kEjectors[i].w, ejectors[i][1]);
        EXPECT_EQ(kEjectors[i].dp, ejectors[i][2]);
        EXPECT_EQ(kEjectors[i].w + 30, watchedSlot(std::string(kEjectors[i].path) +
                                                                  ".medium"));
    }
    // The three relations are held in descending number, not in the order of their numbers, and
    // relTexts and crossTexts follow the same index: entry 1 belongs to Dp2 and entry 2 to Dp3.
    EXPECT_EQ((std::vector<int>(std::begin(ejector("ECS.sHEX.ejector").rel),
                                std::end(ejector("ECS.sHEX.ejector").rel))),
              (std::vector<int>{125, 120, 117}));
    EXPECT_EQ((std::vector<int>(std::begin(ejector("ECS.pHEX.ejector").rel),
                                std::end(ejector("ECS.pHEX.ejector").rel))),
              (std::vector<int>{123, 122, 121}));
    EXPECT_STREQ(ejector("ECS.pHEX.ejector").relTexts[2], "ECS.pHEX.ejector.Dp3 >= 0");
    EXPECT_STREQ(ejector("ECS.sHEX.ejector").crossTexts[1], "(ECS.sHEX.ejector.Dp2)-(0)");
    EXPECT_STREQ(hex("ECS.sHEX.hexPFA2A").relTexts[0], "ECS.sHEX.hexPFA2A.dpc >= 0");
    EXPECT_STREQ(hex("ECS.sHEX.hexPFA2A").crossTexts[1], "(ECS.sHEX.hexPFA2A.dph)-(0)");
    // The offsets of the port values are negative, because w lies behind them: m1 is w - 14, h3 is
    // w - 8 and xw2 is w - 2.
    EXPECT_EQ(ejector("ECS.sHEX.ejector").w + EJP_m1, 500);
    EXPECT_EQ(ejector("ECS.sHEX.ejector").w + EJP_h3, 506);
    EXPECT_EQ(ejector("ECS.pHEX.ejector").w + EJP_xw2, 1102);
    EXPECT_EQ(ramInletRecov(kRamInlets[0]), 357);
    EXPECT_EQ(ramInletRecov(kRamInlets[1]), 409);
    EXPECT_EQ(kCondenser.flh, watchedSlot("ECS.pack.Condenser.flh"));
    EXPECT_EQ(kCondenser.flc, watchedSlot("ECS.pack.Condenser.flc"));
    // The stored call text keeps its first 387 characters.
    const std::string call = kCondenser.callText;
    EXPECT_EQ(call.size(), 390u);
    EXPECT_EQ(call.substr(call.size() - 11), "ECS.pack...");
    EXPECT_EQ(call,
              "Quorlen.SS.HxMxCalc2(ECS.pack.Condenser.Kst, ECS.pack.Condenser.Kexp, "
              "ECS.pack.Condenser.fgst, ECS.pack.Condenser.h, ECS.pack.Condenser.b, "
              "ECS.pack.Condenser.l, ECS.pack.Condenser.hotrat, ECS.pack.Condenser.Dhh, "
              "ECS.pack.Condenser.Dhc, ECS.pack.Condenser.typ, ECS.pack.Condenser.flh, "
              "ECS.pack.Condenser.flc, ECS.pack.Condenser.Reh, ECS.pack.Condenser.Rec, "
              "ECS.pack.Condenser.mh, ECS.pack...");
    // a text that fits is kept whole, up to 390 characters
    constexpr FrameText kShort{"Quorlen.Med.T_hx(30, a.h, a.xs, a.xw)"};
    EXPECT_STREQ(kShort.text, "Quorlen.Med.T_hx(30, a.h, a.xs, a.xw)");
#define TEN "abcdefghij"
#define HUNDRED TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN
    // Three hundreds and nine tens give exactly 390 characters, the longest text that is stored
    // unchanged.
    constexpr FrameText kFits{HUNDRED HUNDRED HUNDRED TEN TEN TEN TEN TEN TEN TEN TEN TEN};
    EXPECT_EQ(std::string(kFits.text), HUNDRED HUNDRED HUNDRED TEN TEN TEN TEN TEN TEN TEN TEN TEN);
    // One character more, 391, is the shortest text that is cut. Of these, 387 stay and three dots
    // follow: eight tens and "abcdefg" remain behind the three hundreds, and the result is again
    // 390 long.
    constexpr FrameText kCut{HUNDRED HUNDRED HUNDRED TEN TEN TEN TEN TEN TEN TEN TEN TEN "k"};
    EXPECT_EQ(std::string(kCut.text),
              HUNDRED HUNDRED HUNDRED TEN TEN TEN TEN TEN TEN TEN TEN "abcdefg...");
#undef HUNDRED
#undef TEN
}

namespace {

// Every slot a row claims, by vector, for the overlap check.
struct Claims {
    // Vector name, then slot, then the path of the row that claimed the slot first. Keeping the
    // vectors apart matters because the same number in X, W and DP means three different slots.
    std::map<std::string, std::map<int, std::string>> owner;
    // Clashes are collected rather than reported at once, so that one run lists all of them. A
    // shifted base usually hits a whole row of slots, and the full list shows which two rows meet.
    std::vector<std::string> clashes;
    // Claims the slots first to first + count - 1 for who.
    void claim(const char* vector, int first, int count, const std::string& who)
    {
        // A negative index stands for a member the row does not have, such as Tbeg on a node
        // without a start temperature. Skipping it lets callers pass optional members without a
        // test, and keeps the many -1 entries from clashing with each other.
        if (first < 0) return;
        for (int k = first; k < first + count; ++k) {
            // emplace leaves an existing entry alone, so the first owner stays in the map and each
            // later claimant is reported against it.
            auto [it, fresh] = owner[vector].emplace(k, who);
            if (!fresh) clashes.push_back(std::string(vector) + "[" + std::to_string(k) + "] " +
                                          it->second + " / " + who);
        }
    }
};

}  // namespace

namespace {

// The nodes as the later equation parts count them: kind A (selected medium)
// from its temperature slot b, kind B (medium 30) from its start-value slot
// b (one below mnet), with the first state s (the pressure).
struct NodeBase {
    const char* path;
    char kind;
    // s is a state in X and b a W slot. What b refers to depends on the kind: for A it is mnet - 2
    // and for B it is mnet - 1.
    int ports, b, s;
};
// Sorted by path and looked up by path, so the order need not match kNodes. The letters differ
// from those of kNodeRows: A here covers both M and T there, and B here is A there.
const NodeBase kNodeBases[] = {
    {"ECS.bleed.APUnode", 'B', 2, 185, 32}, {"ECS.bleed.EnginNode1", 'B', 2, 249, 50},
    {"ECS.bleed.EnginNode2", 'B', 2, 164, 27}, {"ECS.bleed.nodeTempPressSens", 'B', 3, 138, 22},
    {"ECS.cabin.node", 'B', 3, 2514, 593}, {"ECS.cabin.node1", 'B', 3, 2550, 604},
    {"ECS.cabin.nodeTempPressSens", 'B', 4, 2630, 624},
    {"ECS.cabin.nodeTempPressSens1", 'B', 3, 2697, 639},
    {"ECS.cabin.nodeTempPressSens2", 'B', 2, 2801, 666},
    {"ECS.cabin.nodeTempPressSens3", 'B', 2, 2858, 681},
    {"ECS.cabin.nodeTempPressSens4", 'B', 3, 2897, 691},
    {"ECS.distribution.node2", 'A', 2, 2433, 573}, {"ECS.distribution.node4", 'B', 2, 2454, 578},
    {"ECS.distribution.node5", 'B', 2, 2475, 583},
    {"ECS.distribution.splitTwoOutlets1.node", 'B', 3, 2340, 551},
    {"ECS.eTC.nodeTempPressSens1", 'B', 3, 808, 189}, {"ECS.eTC.node_Fventil", 'B', 2, 844, 200},
    {"ECS.node", 'A', 2, 667, 159}, {"ECS.node1", 'A', 2, 691, 164},
    {"ECS.node3", 'A', 2, 318, 65}, {"ECS.node5", 'A', 2, 2023, 473},
    {"ECS.node6", 'A', 3, 365, 76}, {"ECS.node8", 'A', 2, 787, 184},
    {"ECS.node9", 'A', 2, 2047, 478}, {"ECS.nodeTempMassflowSens", 'B', 4, 2261, 530},
    {"ECS.nodeTempMassflowSens1", 'B', 2, 2240, 525}, {"ECS.nodeTempPressSens", 'B', 2, 742, 174},
    {"ECS.nodeTempPressSens1", 'B', 2, 763, 179}, {"ECS.pHEX.node1", 'A', 2, 1139, 276},
    {"ECS.pHEX.node2", 'A', 2, 1071, 248}, {"ECS.pHEX.node3", 'A', 2, 1190, 289},
    {"ECS.pHEX.node4", 'A', 2, 1162, 281}, {"ECS.pHEX.node6", 'A', 2, 1231, 299},
    {"ECS.pack.node", 'A', 2, 1352, 317}, {"ECS.pack.node1", 'A', 3, 1375, 322},
    {"ECS.pack.node4", 'A', 2, 1468, 343}, {"ECS.pack.node5", 'A', 2, 1558, 364},
    {"ECS.pack.node6", 'A', 2, 1581, 369}, {"ECS.pack.node7", 'A', 2, 1736, 404},
    {"ECS.pack.nodeC", 'A', 2, 1782, 418}, {"ECS.pack.nodeC1", 'A', 2, 1823, 428},
    {"ECS.pack.splitTwoOutlets1.node", 'B', 3, 1643, 384},
    {"ECS.pack.splitTwoOutlets2.node", 'B', 3, 1708, 399}, {"ECS.sHEX.node1", 'A', 2, 549, 131},
    {"ECS.sHEX.node2", 'A', 2, 481, 103}, {"ECS.sHEX.node3", 'A', 2, 601, 144},
    {"ECS.sHEX.node4", 'A', 2, 572, 136}, {"ECS.sHEX.node6", 'A', 2, 642, 154},
    {"ECS.splitEjector.nodeTempPressSens", 'B', 4, 973, 227},
    {"ECS.splitPackIn.nodeTempPressSens", 'B', 4, 1901, 448},
    {"ECS.splitPackOut.nodeTempPressSens", 'B', 4, 1989, 468}, {"nodeBleed", 'A', 2, 3105, 733},
    {"nodeCockpitPortA", 'A', 2, 3013, 713}, {"nodeCockpitPortB", 'A', 2, 3036, 718},
    {"nodeConsumerA", 'A', 2, 3059, 723}, {"nodeConsumerB", 'A', 2, 3082, 728}
};

// The valves with an actuator by the slot of their maximum-opening divisor.
struct ValveBase {
    const char* valve;
    const char* actuator;
    // w is the W slot of the maximum opening, inside the block of the actuator. x is the state of
    // the actuator, d the first parameter of the valve and rel the relation of the valve.
    int w, x, d, rel;
};
// The valves that have an actuator. ECS.bleed.valve, ECS.bleed.PIDvalv, ECS.eTC.TempValv, the
// three HAM valves of the cabin and the check valve have no entry.
const ValveBase kValveBases[] = {
    {"ECS.vCabTemp.valve", "ECS.vCabTemp.actuator", 2082, 483, 574, 105},
    {"ECS.vCabFlow.valve", "ECS.vCabFlow.actuator", 2110, 490, 584, 172},
    {"ECS.vDistrA.valve", "ECS.vDistrA.actuator", 2138, 497, 594, 192},
    {"ECS.vPackPress.valve", "ECS.vPackPress.actuator", 2166, 504, 604, 249},
    {"ECS.vByPass.valve", "ECS.vByPass.actuator", 2194, 511, 614, 204},
    {"ECS.vEjector.valve", "ECS.vEjector.actuator", 2226, 518, 624, 124},
    {"ECS.distribution.vDistrB.valve", "ECS.distribution.vDistrB.actuator", 2417, 566, 668, 190},
};

}  // namespace

// Checks the same records a second time from other reference points. Since b and w in these tables
// are not the bases used by the rows above, a copying mistake in one transcription does not repeat
// itself in the other.
TEST(FamilyTables, OneBasePerRecordMeetsEveryCount)
{
    ASSERT_EQ(std::size(kNodeBases), std::size(kNodes));
    for (const NodeBase& r : kNodeBases) {
        SCOPED_TRACE(r.path);
        const NodeRecord& n = node(r.path);
        EXPECT_EQ(n.ports, r.ports);
        EXPECT_EQ(n.kind == NodeKind::Fixed, r.kind == 'B');
        EXPECT_EQ(n.p, r.s);
        if (r.kind == 'A') {
            EXPECT_EQ(nodeT(n), r.b);
            // With a selected medium h is the last of the five states. The branch below expects it
            // directly behind p instead.
            EXPECT_EQ((std::vector<int>{n.xs, n.xw, n.vp, n.h}),
                      (std::vector<int>{r.s + 1, r.s + 2, r.s + 3, r.s + 4}));
        } else {
            EXPECT_EQ(n.mnet, r.b + 1);
            EXPECT_EQ((std::vector<int>{n.h, n.xs, n.xw, n.vp}),
                      (std::vector<int>{r.s + 1, r.s + 2, r.s + 3, r.s + 4}));
        }
        // The last slot of the node, reached from both sides. For nodeBleed with two ports, vector
        // 4 starts at 3122 and ends at 3123, and 3105 + 8 + 5 * 2 gives 3123 too. The same formula
        // fits both kinds because b differs between them.
        EXPECT_EQ(nodePortVector(n, 4) + n.ports - 1, r.b + 8 + 5 * r.ports);
    }
    for (const ValveBase& r : kValveBases) {
        SCOPED_TRACE(r.valve);
        const ValveRecord& v = valve(r.valve);
        const ActuatorRecord& a = actuator(r.actuator);
        EXPECT_EQ(a.w + ACT_maxOpening, r.w);
        // Actuator and valve are neighbours in W. With w 2082, slot 2083 is the last one of the
        // actuator, the valve starts at 2084 and its ten slots end at 2093, which is w + 11.
        EXPECT_EQ(valveW(v, VALVE_pa), r.w + 2);
        EXPECT_EQ(valveW(v, VALVE_u), r.w + 4);
        EXPECT_EQ(valveW(v, VALVE_ARClc), r.w + 11);
        EXPECT_EQ(a.y, r.x);
        // In X the single state of the actuator comes directly before the six of the valve: 483,
        // then 484 to 489.
        EXPECT_EQ(v.x, r.x + 1);
        EXPECT_EQ(v.dp, r.d);
        EXPECT_EQ(v.rel, r.rel);
    }
    // the valve without actuator: ten slots from its inlet pressure
    const ValveRecord& v24 = valve("ECS.cabin.v24HAM");
    EXPECT_EQ((std::vector<int>{valveW(v24, VALVE_pa), valveW(v24, VALVE_u),
                                valveW(v24, VALVE_ARClc), v24.x, v24.dp, v24.rel}),
              (std::vector<int>{2721, 2723, 2730, 644, 721, 169}));
    // the split DP blocks: the branch pipes' parameters after the diameters
    // (and the node's start pressure in a branch split)
    EXPECT_EQ(pipe("ECS.pack.splitTwoOutlets2.pipe2").dp, 487 + 2);
    EXPECT_EQ(pipe("ECS.pack.splitTwoOutlets2.pipe3").dp, 487 + 7);
    EXPECT_EQ(pipe("ECS.distribution.splitTwoOutlets1.pipe2").dp, 636 + 3);
    // Here the first branch starts four after the first diameter, and the others follow in steps
    // of five. pipeB3 comes before pipeB2, so the order of the blocks is not that of the names.
    EXPECT_EQ(pipe("ECS.splitPackOut.pipeB3").dp, 544 + 4);
    EXPECT_EQ(pipe("ECS.splitPackOut.pipeB2").dp, 544 + 9);
    EXPECT_EQ(pipe("ECS.splitPackOut.pipeB4").dp, 544 + 14);
    EXPECT_EQ(pipe("ECS.splitPackIn.pipeB3").dp, 524 + 4);
    EXPECT_EQ(pipe("ECS.splitEjector.pipeB2").dp, 351 + 9);
}

// Lets each row claim its full extent in X, W, DP, U and Y, and fails if two claims meet. Blocks
// often touch without a gap, so a count that is one too large here usually produces a clash. After
// that the relation numbers and the paths are tested for repeats.
TEST(FamilyTables, NoTwoRowsShareASlotOrARelation)
{
    Claims c;
    for (const NodeRecord& n : kNodes) {
        c.claim("X", n.p, 1, n.path), c.claim("X", n.h, 1, n.path), c.claim("X", n.xs, 1, n.path);
        c.claim("X", n.xw, 1, n.path), c.claim("X", n.vp, 1, n.path);
        // The lowest slot claimed depends on the kind. A selected medium puts T and the medium
        // below mnet, and a start temperature adds one more slot for its enthalpy. nodeBleed with
        // mnet 3107 therefore starts at 3104.
        const int first = n.kind == NodeKind::Fixed ? n.mnet
                          : n.kind == NodeKind::Medium ? n.mnet - 2 : n.mnet - 3;
        // The count runs from first to the end of the fifth port vector. For nodeBleed that is
        // 3122 + 2 - 3104 = 20 slots, 3104 to 3123.
        c.claim("W", first, nodePortVector(n, 4) + n.ports - first, n.path);
        c.claim("DP", n.mnodex, 1, n.path), c.claim("DP", n.mediumIndex, 1, n.path);
        c.claim("DP", n.Tbeg, 1, n.path);
    }
    // The states of this node are numbered in the order p, vp, h, xs, xw, but they are
    // consecutive, so a single claim of five from p covers them.
    c.claim("X", kSprayNode.p, 5, kSprayNode.path);
    c.claim("W", kSprayNode.port, 28, kSprayNode.path);
    for (const PipeRecord& p : kPipes) {
        c.claim("W", p.w, p.boundDh ? 19 : 18, p.path);
        c.claim("X", p.x, 5, p.path);
        // A pipe with a bound diameter has one parameter fewer, because its diameter lies at the
        // head of the split and not in its own block.
        c.claim("DP", p.dp, p.boundDh ? 5 : 6, p.path);
    }
    for (const ValveRecord& v : kValves) {
        // The check valve needs one W slot less, as it has no opening, but one parameter more.
        c.claim("W", v.w, v.check ? 9 : 10, v.path);
        c.claim("X", v.x, 6, v.path);
        c.claim("DP", v.dp, v.check ? 5 : 4, v.path);
    }
    for (const ActuatorRecord& a : kActuators) {
        // The 18 slots end directly before the valve that belongs to the actuator. The fault mode
        // and its parameters lie far from this block and are claimed one by one.
        c.claim("W", a.w, 18, a.path), c.claim("X", a.y, 1, a.path);
        c.claim("DP", a.dp, 5, a.path), c.claim("W", a.faultMode, 1, a.path);
        c.claim("DP", a.faultModePar, 1, a.path), c.claim("DP", a.override_, 1, a.path);
        // The same number may be in use in both vectors, so the claim has to go to the one that
        // the flag names.
        c.claim(a.voltageInW ? "W" : "Y", a.voltage, 1, a.path);
        c.claim("Y", a.openOut, 1, a.path), c.claim("Y", a.closedOut, 1, a.path);
    }
    for (const PwmRecord& p : kPwm) {
        c.claim("W", p.w, 10, p.path), c.claim("DP", p.dp, 19, p.path);
        c.claim("U", p.command, 1, p.path), c.claim("U", p.factor, 1, p.path);
    }
    for (const RamInletRecord& r : kRamInlets)
        c.claim("X", r.h, 1, r.path), c.claim("W", r.medium, 3, r.path);
    for (const HexRecord& x : kHexes) {
        // The 65 W slots and 16 states start at the bases of the record. For the condenser the
        // states are 348 to 363, and 363 is the highest one the exchanger test names.
        c.claim("W", x.w, 65, x.path), c.claim("X", x.x, 16, x.path);
        c.claim("DP", x.dp, 11, x.path);
    }
    for (const EjectorRecord& j : kEjectors) {
        // The claim starts 14 slots below w to take in the port values and ends with the medium at
        // w + 30, which makes 45 slots.
        c.claim("W", j.w - 14, 14 + 31, j.path), c.claim("X", j.x, 23, j.path);
        c.claim("DP", j.dp, 5, j.path);
    }
    for (const RamOutletRecord& r : kRamOutlets) {
        c.claim("DP", r.dp, 3, r.path), c.claim("X", r.x, 3, r.path);
        c.claim("W", r.w, 5, r.path);
    }
    // PrintToString lists every clash in the message, each with the vector, the slot and both
    // paths.
    EXPECT_TRUE(c.clashes.empty()) << ::testing::PrintToString(c.clashes);

    std::map<int, std::string> relations;
    std::vector<std::string> twice;
    // Records who as the owner of relation i. Repeats are collected and reported together, while a
    // number outside the valid range fails at once.
    auto own = [&](int i, const std::string& who) {
        // Relation numbers start at 1, and 0 marks a relation the record does not have, so it may
        // occur any number of times.
        if (i == 0) return;
        EXPECT_TRUE(i >= 1 && i <= BRISA_NREL) << who << " " << i;
        if (!relations.emplace(i, who).second) twice.push_back(std::to_string(i) + " " + who);
    };
    for (const PipeRecord& p : kPipes) own(p.relDp, p.path), own(p.relQ, p.path);
    for (const ValveRecord& v : kValves) own(v.rel, v.path), own(v.relOpen, v.path);
    for (const ActuatorRecord& a : kActuators) {
        // Only the first of the four consecutive relations is stored in the record. With rel 50
        // the actuator owns 50 to 53.
        for (int k = 0; k < 4; ++k) own(a.rel + k, a.path);
        own(a.relOpen, a.path), own(a.relClosed, a.path);
    }
    for (const HexRecord& x : kHexes) own(x.rel, x.path), own(x.rel + 1, x.path);
    for (const EjectorRecord& j : kEjectors)
        for (int i : j.rel) own(i, j.path);
    // These two belong to no family row. They are claimed by hand so that a row taking 95 or 96 by
    // mistake is reported.
    own(95, "fd.Ma < 0.7"), own(96, "1.5 >= fd.Ma");
    EXPECT_TRUE(twice.empty()) << ::testing::PrintToString(twice);

    // a path names one row, so that the parts find their rows by path
    std::set<std::string> paths;
    std::vector<std::string> repeated;
    // Collects a path that occurs twice, also across families. The functions that look up a row by
    // its path depend on each path being unique.
    auto name = [&](const char* path) {
        if (!paths.insert(path).second) repeated.push_back(path);
    };
    for (const NodeRecord& n : kNodes) name(n.path);
    name(kSprayNode.path);
    for (const PipeRecord& p : kPipes) name(p.path);
    for (const ValveRecord& v : kValves) name(v.path);
    for (const ActuatorRecord& a : kActuators) name(a.path);
    for (const PwmRecord& c : kPwm) name(c.path);
    for (const RamInletRecord& r : kRamInlets) name(r.path);
    for (const RamOutletRecord& r : kRamOutlets) name(r.path);
    for (const HexRecord& x : kHexes) name(x.path);
    for (const EjectorRecord& j : kEjectors) name(j.path);
    EXPECT_TRUE(repeated.empty()) << ::testing::PrintToString(repeated);
    // The terms are the sizes of the tables in the order of the loops above, with the spray node
    // as the single 1, and add up to 138. A row added to a table needs its term adjusted here. The
    // u keeps the comparison unsigned on both sides.
    EXPECT_EQ(paths.size(), 56u + 1 + 41 + 14 + 7 + 6 + 2 + 5 + 4 + 2);
}

namespace {

// The states of the single-instance blocks, which no family table lists:
// first, count, owner.
struct OwnState {
    // first is an index in X. owner only names the block in messages, and no lookup depends on it.
    int first, count;
    const char* owner;
};
// Twenty states in all. A block that gains a state must be extended here, otherwise the index is
// reported as having no owner.
const OwnState kOwnStates[] = {
    {0, 4, "input filters (fd.Tamb, X[1], fd.Pamb, fd.Psat)"},
    {16, 1, "ECS.bleed.transferFunction.x_scaled[1]"},
    {37, 3, "ECS.bleed.APU (hin, hut, put)"},
    {304, 3, "ECS.pack.comp (m, xw, xs)"},
    {307, 4, "ECS.pack.turb (m, Tut, xw, xs)"},
    {311, 1, "ECS.pack.shaft.om"},
    {409, 4, "ECS.pack.waterSep2_1 (m, h, xw, xs)"},
};

}  // namespace

// Every state belongs to exactly one owner: a row of the family tables, a
// controller or lag record, or one of the single-instance blocks above.
TEST(FamilyTables, OwnersCoverEveryStateOnce)
{
    // A fresh set of claims, filled for X alone. Unlike the overlap check it also includes the
    // controllers, the lags and the single blocks, because a gap can only be recognised once all
    // owners are counted.
    Claims c;
    for (const NodeRecord& n : kNodes)
        for (int x : {n.p, n.h, n.xs, n.xw, n.vp}) c.claim("X", x, 1, n.path);
    c.claim("X", kSprayNode.p, 5, kSprayNode.path);
    for (const PipeRecord& p : kPipes) c.claim("X", p.x, 5, p.path);
    for (const ValveRecord& v : kValves) c.claim("X", v.x, 6, v.path);
    for (const ActuatorRecord& a : kActuators) c.claim("X", a.y, 1, a.path);
    for (const RamInletRecord& r : kRamInlets) c.claim("X", r.h, 1, r.path);
    for (const RamOutletRecord& r : kRamOutlets) c.claim("X", r.x, 3, r.path);
    for (const HexRecord& x : kHexes) c.claim("X", x.x, 16, x.path);
    for (const EjectorRecord& j : kEjectors) c.claim("X", j.x, 23, j.path);
    // The table rows and kOwnStates together account for 728 of the 738 states. The remaining ten,
    // among them 55, 56, 63 and 64, have to come from these controllers and from the lag records
    // below.
    for (const PidController* p : {&kPidBleed, &kPidTemp, &kPidCabin, &kPidAvg})
        c.claim("X", p->Iy, 1, p->path), c.claim("X", p->Dx, 1, p->path);
    for (const FirstOrderRecord* f : {&kFirstOrder, &kFirstOrderApu, &kFirstOrderApu1})
        c.claim("X", f->y, 1, f->path);
    for (const OwnState& s : kOwnStates) c.claim("X", s.first, s.count, s.owner);
    EXPECT_TRUE(c.clashes.empty()) << ::testing::PrintToString(c.clashes);

    std::vector<int> unowned;
    // Walks through all valid indexes and collects those without an owner, so that a failure shows
    // the complete gap and not only its first index.
    for (int i = 0; i < BRISA_NX; ++i)
        if (!c.owner["X"].count(i)) unowned.push_back(i);
    EXPECT_TRUE(unowned.empty()) << ::testing::PrintToString(unowned);
    // Has to stop the test, because begin and rbegin of an empty map must not be dereferenced in
    // the lines that follow.
    ASSERT_FALSE(c.owner["X"].empty());
    EXPECT_EQ(c.owner["X"].begin()->first, 0);
    // The loop above looks only at indexes below BRISA_NX. This line catches a claim that reaches
    // past the end, such as a last block counted too long.
    EXPECT_EQ(c.owner["X"].rbegin()->first, BRISA_NX - 1);
    // The number is written out on purpose beside BRISA_NX: a change of the constant together with
    // the tables would pass the checks above, but not this one.
    EXPECT_EQ(c.owner["X"].size(), 738u);
}
