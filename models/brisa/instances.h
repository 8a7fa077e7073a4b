/* instances: the constexpr tables of the component instances of the model,
 * one row per instance (see families.h for the records). Every text of a
 * row is assembled from its path at compile time; the equation parts find a
 * row by its path, also at compile time. */
#ifndef BRISA_INSTANCES_H
#define BRISA_INSTANCES_H

#include <cstddef>

#include "families.h"

namespace brisa {

/* ---- nodes --------------------------------------------------------------- */

#define BRISA_NODE_SUMS(P, N)                                                                  \
    {"Quorlen.Ma.sumvec(" #N ", " P ".mx)", "Quorlen.Ma.sumvec(" #N ", " P ".mxin)",           \
     "Quorlen.Ma.sumvec(" #N ", " P ".qin)", "Quorlen.Ma.sumvec(" #N ", " P ".xsin)",           \
     "Quorlen.Ma.sumvec(" #N ", " P ".xwin)"}
// P has to be a string literal, because the frame texts arise from joining adjacent literals, and
// N a plain number, because BRISA_NODE_SUMS turns it into text with #N: 3 gives
// "Quorlen.Ma.sumvec(3, ECS.eTC.nodeTempPressSens1.mx)". A Fixed node has no medium parameter and
// no start temperature, so both indices are -1, the temperature text carries the literal 30 as its
// medium, and the start enthalpy text is nullptr. Check the kind before using any of these.
#define BRISA_NODE_FIXED(P, N, p, h, xs, xw, vp, mnet, mnodex)                                 \
    NodeRecord{P, N, NodeKind::Fixed, p, h, xs, xw, vp, mnet, mnodex, -1, -1,                  \
               BRISA_NODE_SUMS(P, N), "Quorlen.Med.T_hx(30, " P ".h, " P ".xs, " P ".xw)",      \
               nullptr}
// A Medium node reads its medium from a parameter, so its temperature text names P.medium instead
// of a number, while the Tbeg index stays -1 and the start text nullptr. In the rows of kNodes the
// five states are consecutive but ordered p, xs, xw, vp, h, where the Fixed rows run p, h, xs, xw,
// vp: ECS.node has p 159 and h 163, not 160. A row moved from one macro to the other needs its
// columns rearranged.
#define BRISA_NODE_MEDIUM(P, N, p, h, xs, xw, vp, mnet, mnodex, mediumIndex)                   \
    NodeRecord{P, N, NodeKind::Medium, p, h, xs, xw, vp, mnet, mnodex, mediumIndex, -1,        \
               BRISA_NODE_SUMS(P, N),                                                          \
               "Quorlen.Med.T_hx(" P ".medium, " P ".h, " P ".xs, " P ".xw)", nullptr}
// Adds Tbeg and the text of the start enthalpy call, which names medium 1 with zero for the last
// two arguments, even though the temperature text uses P.medium. In the rows Tbeg lies between the
// other two parameters: nodeBleed has mnodex 842, Tbeg 843 and mediumIndex 844, yet the macro
// takes mediumIndex first. The W range of bindConsumerNodeStarts, 3012 to 3104, begins and ends
// three below the mnet of nodeCockpitPortA (3015) and of nodeBleed (3107).
#define BRISA_NODE_START(P, N, p, h, xs, xw, vp, mnet, mnodex, mediumIndex, Tbeg)              \
    NodeRecord{P, N, NodeKind::MediumStart, p, h, xs, xw, vp, mnet, mnodex, mediumIndex, Tbeg, \
               BRISA_NODE_SUMS(P, N),                                                          \
               "Quorlen.Med.T_hx(" P ".medium, " P ".h, " P ".xs, " P ".xw)",                  \
               "Quorlen.Med.h_Tx(1, " P ".Tbeg, 0, 0)"}

/* The volume nodes; the humidity-spray node is a family of its own. */
inline constexpr NodeRecord kNodes[] = {
    BRISA_NODE_FIXED("ECS.eTC.nodeTempPressSens1", 3, 189, 190, 191, 192, 193, 809, 314),
    BRISA_NODE_FIXED("ECS.cabin.nodeTempPressSens2", 2, 666, 667, 668, 669, 670, 2802, 762),
    BRISA_NODE_FIXED("ECS.cabin.nodeTempPressSens3", 2, 681, 682, 683, 684, 685, 2859, 775),
    BRISA_NODE_FIXED("ECS.cabin.nodeTempPressSens4", 3, 691, 692, 693, 694, 695, 2898, 782),
    BRISA_NODE_FIXED("ECS.distribution.splitTwoOutlets1.node", 3, 551, 552, 553, 554, 555, 2341,
                     649),
    BRISA_NODE_FIXED("ECS.nodeTempMassflowSens", 4, 530, 531, 532, 533, 534, 2262, 629),
    BRISA_NODE_FIXED("ECS.splitPackIn.nodeTempPressSens", 4, 448, 449, 450, 451, 452, 1902, 543),
    BRISA_NODE_FIXED("ECS.splitPackOut.nodeTempPressSens", 4, 468, 469, 470, 471, 472, 1990, 563),
    BRISA_NODE_FIXED("ECS.bleed.APUnode", 2, 32, 33, 34, 35, 36, 186, 184),
    BRISA_NODE_FIXED("ECS.bleed.EnginNode1", 2, 50, 51, 52, 53, 54, 250, 200),
    BRISA_NODE_FIXED("ECS.bleed.EnginNode2", 2, 27, 28, 29, 30, 31, 165, 183),
    BRISA_NODE_FIXED("ECS.bleed.nodeTempPressSens", 3, 22, 23, 24, 25, 26, 139, 182),
    BRISA_NODE_FIXED("ECS.splitEjector.nodeTempPressSens", 4, 227, 228, 229, 230, 231, 974, 370),
    BRISA_NODE_START("nodeBleed", 2, 733, 737, 734, 735, 736, 3107, 842, 844, 843),
    BRISA_NODE_MEDIUM("ECS.node", 2, 159, 163, 160, 161, 162, 669, 305, 306),
    BRISA_NODE_MEDIUM("ECS.node3", 2, 65, 69, 66, 67, 68, 320, 244, 245),
    BRISA_NODE_MEDIUM("ECS.node8", 2, 184, 188, 185, 186, 187, 789, 311, 312),
    BRISA_NODE_START("ECS.pHEX.node2", 2, 248, 252, 249, 250, 251, 1073, 385, 387, 386),
    BRISA_NODE_START("ECS.pHEX.node3", 2, 289, 293, 290, 291, 292, 1192, 402, 404, 403),
    BRISA_NODE_START("ECS.pHEX.node4", 2, 281, 285, 282, 283, 284, 1164, 396, 398, 397),
    BRISA_NODE_START("ECS.pack.node4", 2, 343, 347, 344, 345, 346, 1470, 452, 454, 453),
    BRISA_NODE_START("ECS.sHEX.node1", 2, 131, 135, 132, 133, 134, 551, 284, 286, 285),
    BRISA_NODE_START("ECS.sHEX.node3", 2, 144, 148, 145, 146, 147, 603, 293, 295, 294),
    BRISA_NODE_START("ECS.sHEX.node6", 2, 154, 158, 155, 156, 157, 644, 302, 304, 303),
    BRISA_NODE_MEDIUM("ECS.node6", 3, 76, 80, 77, 78, 79, 367, 253, 254),
    BRISA_NODE_START("ECS.pack.node6", 2, 369, 373, 370, 371, 372, 1583, 471, 473, 472),
    BRISA_NODE_START("ECS.pack.nodeC", 2, 418, 422, 419, 420, 421, 1784, 512, 514, 513),
    BRISA_NODE_START("ECS.pack.nodeC1", 2, 428, 432, 429, 430, 431, 1825, 521, 523, 522),
    BRISA_NODE_FIXED("ECS.pack.splitTwoOutlets1.node", 3, 384, 385, 386, 387, 388, 1644, 486),
    BRISA_NODE_FIXED("ECS.pack.splitTwoOutlets2.node", 3, 399, 400, 401, 402, 403, 1709, 499),
    BRISA_NODE_START("ECS.sHEX.node2", 2, 103, 107, 104, 105, 106, 483, 276, 278, 277),
    BRISA_NODE_START("ECS.sHEX.node4", 2, 136, 140, 137, 138, 139, 574, 287, 289, 288),
    BRISA_NODE_FIXED("ECS.cabin.nodeTempPressSens", 4, 624, 625, 626, 627, 628, 2631, 707),
    BRISA_NODE_FIXED("ECS.cabin.nodeTempPressSens1", 3, 639, 640, 641, 642, 643, 2698, 720),
    BRISA_NODE_MEDIUM("ECS.node5", 2, 473, 477, 474, 475, 476, 2025, 564, 565),
    BRISA_NODE_MEDIUM("ECS.node9", 2, 478, 482, 479, 480, 481, 2049, 566, 567),
    BRISA_NODE_FIXED("ECS.nodeTempPressSens", 2, 174, 175, 176, 177, 178, 743, 309),
    BRISA_NODE_START("ECS.pack.node1", 3, 322, 326, 323, 324, 325, 1377, 436, 438, 437),
    BRISA_NODE_START("nodeCockpitPortA", 2, 713, 717, 714, 715, 716, 3015, 830, 832, 831),
    BRISA_NODE_START("nodeConsumerA", 2, 723, 727, 724, 725, 726, 3061, 836, 838, 837),
    BRISA_NODE_START("ECS.distribution.node2", 2, 573, 577, 574, 575, 576, 2435, 672, 674, 673),
    BRISA_NODE_FIXED("ECS.distribution.node4", 2, 578, 579, 580, 581, 582, 2455, 675),
    BRISA_NODE_FIXED("ECS.distribution.node5", 2, 583, 584, 585, 586, 587, 2476, 676),
    BRISA_NODE_MEDIUM("ECS.node1", 2, 164, 168, 165, 166, 167, 693, 307, 308),
    BRISA_NODE_FIXED("ECS.nodeTempMassflowSens1", 2, 525, 526, 527, 528, 529, 2241, 628),
    BRISA_NODE_FIXED("ECS.nodeTempPressSens1", 2, 179, 180, 181, 182, 183, 764, 310),
    BRISA_NODE_START("ECS.pack.node", 2, 317, 321, 318, 319, 320, 1354, 433, 435, 434),
    BRISA_NODE_START("ECS.pack.node5", 2, 364, 368, 365, 366, 367, 1560, 468, 470, 469),
    BRISA_NODE_START("ECS.pack.node7", 2, 404, 408, 405, 406, 407, 1738, 500, 502, 501),
    BRISA_NODE_START("nodeConsumerB", 2, 728, 732, 729, 730, 731, 3084, 839, 841, 840),
    BRISA_NODE_FIXED("ECS.eTC.node_Fventil", 2, 200, 201, 202, 203, 204, 845, 319),
    BRISA_NODE_START("ECS.pHEX.node1", 2, 276, 280, 277, 278, 279, 1141, 393, 395, 394),
    BRISA_NODE_START("ECS.pHEX.node6", 2, 299, 303, 300, 301, 302, 1233, 411, 413, 412),
    BRISA_NODE_FIXED("ECS.cabin.node", 3, 593, 594, 595, 596, 597, 2515, 683),
    BRISA_NODE_FIXED("ECS.cabin.node1", 3, 604, 605, 606, 607, 608, 2551, 688),
    BRISA_NODE_START("nodeCockpitPortB", 2, 718, 722, 719, 720, 721, 3038, 833, 835, 834),
};

// The port count is fixed at 2 in the sum texts, so it is no argument here. The element texts end
// in a literal "[i]"; no index is filled in. The argument order is p, vp, h, xs, xw, which differs
// from that of the node macros above, so columns can't be copied across from a NodeRecord row.
#define BRISA_SPRAY_NODE(P, p, vp, h, xs, xw, port, mspray)                                    \
    SprayNodeRecord{P, p, vp, h, xs, xw, port, mspray, BRISA_NODE_SUMS(P, 2), P ".mx[i]",       \
                    P ".mxin[i]", "Quorlen.Med.T_hx(30, " P ".h, " P ".xs, " P ".xw)",         \
                    "Quorlen.Med.xcndsat_pTx(30, " P ".p, " P ".T, " P ".xsmix, " P ".xwmix)"}
// A single record and not a table, so node("ECS.nodeHumSpray") finds nothing and does not compile;
// code refers to this constant by name. Its states 169 to 173 follow the macro's order, so 170 is
// vp and 171 is h.
inline constexpr SprayNodeRecord kSprayNode =
    BRISA_SPRAY_NODE("ECS.nodeHumSpray", 169, 170, 171, 172, 173, 712, 720);

/* ---- pipes --------------------------------------------------------------- */

/* x and dp are -1, the relations 0, where no equation part places them yet. */
#define BRISA_PIPE(P, w, boundDh, areaD, ramArea, x, dp, relDp, relQ)                          \
    PipeRecord{P, w, boundDh, areaD, ramArea, x, dp, relDp, relQ,                              \
               "Quorlen.Med.rho_hpx(" P ".medium, " P ".h, " P ".pmean, " P ".xs, " P ".xw)",   \
               "Quorlen.Med.my_h(" P ".medium, " P ".h)", P ".Dp >= 0", "(" P ".Dp)-(0)",       \
               P ".q < cd.DPlin", "(" P ".q)-(cd.DPlin)"}

// Rows may share an areaD index: CabinInlet and CabinInletOutlet both give 702, so a change to
// that entry reaches both pipes. The areas that bindBleedPipeAreas binds, W[120], W[213] and
// W[231], lie two above the w of the three ECS.bleed rows, 118, 211 and 229. With boundDh true the
// distance can be three: the last binding of bindPackAndSplits, W[1971], belongs to a w of 1968.
// The two flags therefore have to match the layout of W and are not free options.
inline constexpr PipeRecord kPipes[] = {
    BRISA_PIPE("ECS.bleed.APUpipe", 118, false, 177, false, 17, 176, 84, 259),
    BRISA_PIPE("ECS.bleed.pipe", 211, false, 189, false, 40, 188, 78, 79),
    BRISA_PIPE("ECS.bleed.EnginePipe", 229, false, 195, false, 45, 194, 261, 262),
    BRISA_PIPE("ECS.sHEX.pipeH", 620, false, 297, false, 149, 296, 229, 230),
    BRISA_PIPE("ECS.eTC.pipePHEXOut", 896, false, 346, false, 207, 345, 92, 93),
    BRISA_PIPE("ECS.pHEX.pipeH", 1209, false, 406, false, 294, 405, 245, 247),
    BRISA_PIPE("ECS.pack.pipeTurbineOut", 1330, false, 428, false, 312, 427, 201, 252),
    BRISA_PIPE("ECS.pack.pipeH", 1760, false, 516, false, 413, 506, 225, 227),
    BRISA_PIPE("ECS.pack.pipeC", 1801, false, 516, false, 423, 515, 213, 214),
    BRISA_PIPE("ECS.splitPackOut.pipeB4", 1968, true, 546, false, 463, 558, 154, 250),
    BRISA_PIPE("ECS.distribution.DistrB", 2364, false, 651, false, 556, 650, 189, 198),
    BRISA_PIPE("ECS.distribution.DistrA", 2382, false, 657, false, 561, 656, 185, 197),
    BRISA_PIPE("ECS.cabin.pipe", 2494, false, 678, false, 588, 677, 269, 273),
    BRISA_PIPE("ECS.cabin.CabinOutlet", 2574, false, 690, false, 609, 689, 265, 272),
    BRISA_PIPE("ECS.cabin.pipe1", 2592, false, 696, false, 614, 695, 163, 177),
    BRISA_PIPE("ECS.cabin.CabinInlet", 2610, false, 702, false, 619, 701, 173, 175),
    BRISA_PIPE("ECS.cabin.AVGFront", 2659, false, 709, false, 629, 708, 170, 237),
    BRISA_PIPE("ECS.cabin.AVGRear", 2677, false, 715, false, 634, 714, 168, 238),
    BRISA_PIPE("ECS.cabin.CabinAvionicsInlet", 2731, false, 726, false, 650, 725, 165, 178),
    BRISA_PIPE("ECS.cabin.CabinInletOutlet", 2820, false, 702, false, 671, 763, 159, 160),
    BRISA_PIPE("ECS.cabin.CabinAvionicsOutlet", 2838, false, 726, false, 676, 769, 157, 158),
    BRISA_PIPE("ECS.cabin.AVGOutlet", 2877, false, 709, false, 686, 776, 166, 179),
    BRISA_PIPE("ECS.splitEjector.pipeB3", 914, true, 352, false, 212, 355, 240, 257),
    BRISA_PIPE("ECS.splitEjector.pipeB2", 933, true, 351, false, 217, 360, 99, 258),
    BRISA_PIPE("ECS.splitEjector.pipeB4", 952, true, 353, false, 222, 365, 87, 88),
    BRISA_PIPE("ECS.pack.splitTwoOutlets1.pipe2", 1601, true, 474, false, 374, 476, 108, 109),
    BRISA_PIPE("ECS.pack.splitTwoOutlets1.pipe3", 1620, true, 475, false, 379, 481, 218, 233),
    BRISA_PIPE("ECS.pack.splitTwoOutlets2.pipe2", 1668, true, 487, false, 389, 489, 143, 145),
    BRISA_PIPE("ECS.pack.splitTwoOutlets2.pipe3", 1687, true, 488, false, 394, 494, 147, 148),
    BRISA_PIPE("ECS.splitPackIn.pipeB3", 1842, true, 525, false, 433, 528, 205, 207),
    BRISA_PIPE("ECS.splitPackIn.pipeB2", 1861, true, 524, false, 438, 533, 202, 256),
    BRISA_PIPE("ECS.splitPackIn.pipeB4", 1880, true, 526, false, 443, 538, 235, 236),
    BRISA_PIPE("ECS.splitPackOut.pipeB3", 1930, true, 545, false, 453, 548, 152, 153),
    BRISA_PIPE("ECS.splitPackOut.pipeB2", 1949, true, 544, false, 458, 553, 195, 251),
    BRISA_PIPE("ECS.distribution.splitTwoOutlets1.pipe2", 2300, true, 636, false, 541, 639, 186,
               200),
    BRISA_PIPE("ECS.distribution.splitTwoOutlets1.pipe3", 2319, true, 637, false, 546, 644, 191,
               199),
    BRISA_PIPE("ECS.primaryRamIn.pipe", 337, false, 247, true, 70, 246, 97, 255),
    BRISA_PIPE("ECS.secondaryRamIn.pipe", 389, false, 256, true, 81, 255, 129, 131),
    BRISA_PIPE("ECS.pipe_SHEXRamInlet", 2955, false, 812, false, 698, 811, 127, 128),
    BRISA_PIPE("ECS.pipeConsumerA", 2973, false, 819, false, 703, 818, 140, 141),
    BRISA_PIPE("ECS.pipeConsumerB", 2991, false, 825, false, 708, 824, 220, 221),
};

/* ---- valves, controllers, actuators ----------------------------------------- */

#define BRISA_VALVE(P, x, w, dp, rel)                                                          \
    ValveRecord{P, x, w, dp, false, rel, 0,                                                    \
                "Quorlen.Med.rho_hpx(" P ".medium, " P ".h, " P ".pmean, " P ".xs, " P ".xw)",  \
                P ".Dp >= 0", "(" P ".Dp)-(0)", nullptr, nullptr}
// A check valve carries a second relation, "Dp > cd.DPlin", beside "Dp >= 0". A plain valve stores
// 0 and nullptr in those places, so the bool is what tells the two apart; the stored 0 must not be
// read as a relation number. Each relation has two texts, the condition and its left side minus
// its right side, and they have to be changed together.
#define BRISA_CHECK_VALVE(P, x, w, dp, rel, relOpen)                                           \
    ValveRecord{P, x, w, dp, true, rel, relOpen,                                               \
                "Quorlen.Med.rho_hpx(" P ".medium, " P ".h, " P ".pmean, " P ".xs, " P ".xw)",  \
                P ".Dp >= 0", "(" P ".Dp)-(0)", P ".Dp > cd.DPlin", "(" P ".Dp)-(cd.DPlin)"}

// The columns run x, w, dp, unlike kPipes, where w comes first and x after the flags. A valve
// driven by an actuator sits at fixed distances from its row in kActuators: x is one above the
// actuator's y, w is 18 above and dp 6 above. For ECS.vCabTemp that is 483 to 484, 2066 to 2084
// and 568 to 574, a quick check when indices are regenerated.
inline constexpr ValveRecord kValves[] = {
    BRISA_VALVE("ECS.bleed.valve", 4, 88, 162, 74),
    BRISA_VALVE("ECS.bleed.PIDvalv", 10, 98, 166, 260),
    BRISA_VALVE("ECS.eTC.TempValv", 194, 832, 315, 248),
    BRISA_VALVE("ECS.vCabTemp.valve", 484, 2084, 574, 105),
    BRISA_VALVE("ECS.vCabFlow.valve", 491, 2112, 584, 172),
    BRISA_VALVE("ECS.vDistrA.valve", 498, 2140, 594, 192),
    BRISA_VALVE("ECS.vPackPress.valve", 505, 2168, 604, 249),
    BRISA_VALVE("ECS.vByPass.valve", 512, 2196, 614, 204),
    BRISA_VALVE("ECS.vEjector.valve", 519, 2228, 624, 124),
    BRISA_VALVE("ECS.cabin.v15HAM", 598, 2538, 684, 270),
    BRISA_VALVE("ECS.cabin.v24HAM", 644, 2721, 721, 169),
    BRISA_VALVE("ECS.cabin.v16HAM", 657, 2783, 755, 267),
    BRISA_VALVE("ECS.distribution.vDistrB.valve", 567, 2419, 668, 190),
    BRISA_CHECK_VALVE("ECS.bleed.chkValve", 57, 276, 212, 85, 82),
};

// The slot is written once and used twice, as a number in the record and through #slot inside the
// constructor text, so the two can't drift apart; it must be a plain digit, since an expression
// would appear unevaluated in the text. The \n characters in the getTableValue text are part of
// the string, so joining the lines changes what is reported.
#define BRISA_PWM(P, command, factor, w, dp, slot)                                             \
    PwmRecord{P, command, factor, w, dp, slot,                                                 \
              "Modelica.Blocks.Tables.CombiTable1D.getTableValue(\n" P                         \
              ".combiTable1D.tableID, \n1, \n" P ".gain.y, \n" P                                \
              ".combiTable1D.tableOnFileRead)",                                                \
              "Modelica.Blocks.Types.ExternalCombiTable1D(\"NoName\", \"NoName\", " P          \
              ".combiTable1D.table, " P ".combiTable1D.columns, "                               \
              "Modelica.Blocks.Types.Smoothness.LinearSegments, " #slot ", 1)"}

// Row i, counted from 0, has command 2i, factor 2i + 1, w 14 + 10i and dp 23 + 20i; row 3 gives 6,
// 7, 44 and 83. The slots don't follow the rows: they run 2, 3, 0, 1, 4, 5, a permutation of 0 to
// 5. A slot number such as the one given to pwmTableBuild is therefore no index into this table:
// slot 0 is row 2, and slot 2 is row 0.
inline constexpr PwmRecord kPwm[] = {
    BRISA_PWM("ECU_HW.pWMController", 0, 1, 14, 23, 2),
    BRISA_PWM("ECU_HW.pWMController1", 2, 3, 24, 43, 3),
    BRISA_PWM("ECU_HW.pWMController2", 4, 5, 34, 63, 0),
    BRISA_PWM("ECU_HW.pWMController3", 6, 7, 44, 83, 1),
    BRISA_PWM("ECU_HW.pWMController4", 8, 9, 54, 103, 4),
    BRISA_PWM("ECU_HW.pWMController5", 10, 11, 64, 123, 5),
};

#define BRISA_ACTUATOR_RELATION(P, left, op, right)                                            \
    P "." left " " op " " right
// One number, rel, stands for four limit relations, whose texts are listed in this order: below
// the lower limit, request negative, above the upper limit, request positive. The difference texts
// follow the same order and must keep it. relOpen and relClosed are separate numbers. The two
// thresholds are stored as values and also turned into text with #, so they must be written as
// they should read in the condition: 3.5 gives "limIntegrator.y < 3.5", and a named constant would
// put its name there.
#define BRISA_ACTUATOR(P, pwm, y, w, dp, faultMode, faultModePar, override_, angleMin,         \
                       angleMax, voltage, voltageInW, rel, relOpen, relClosed, openOut,        \
                       closedOut, openThreshold, closedThreshold)                              \
    ActuatorRecord{P, y, w, dp, faultMode, faultModePar, override_, angleMin, angleMax,        \
                   voltage, voltageInW, pwm, rel, relOpen, relClosed, openOut, closedOut,      \
                   openThreshold, closedThreshold,                                             \
                   {P ".limIntegrator.y < " P ".limIntegrator.lower_limit",                     \
                    P ".fault_Actuator.changeRequest < 0",                                     \
                    P ".limIntegrator.y > " P ".limIntegrator.upper_limit",                    \
                    P ".fault_Actuator.changeRequest > 0"},                                    \
                   {"(" P ".limIntegrator.y)-(" P ".limIntegrator.lower_limit)",                \
                    "(" P ".fault_Actuator.changeRequest)-(0)",                                \
                    "(" P ".limIntegrator.y)-(" P ".limIntegrator.upper_limit)",               \
                    "(" P ".fault_Actuator.changeRequest)-(0)"},                               \
                   P ".limIntegrator.y > " #openThreshold,                                     \
                   "(" P ".limIntegrator.y)-(" #openThreshold ")",                             \
                   P ".limIntegrator.y < " #closedThreshold,                                   \
                   "(" P ".limIntegrator.y)-(" #closedThreshold ")"}

// The rel values are 42, 46, 50, 54, 58, 62 and 66, in another order: four apart, which leaves
// each actuator room for its four limit relations. The thresholds are typed by hand and lie one
// inside the angle range, so 0 to 90 gives 89 and 1, and 2.5 to 85 gives 84 and 3.5; a changed
// limit doesn't move them. The vDistrB row has no PWM (-1) and sets voltageInW, with its voltage
// at 2400, one below its w; a reader must test that flag before using the voltage index.
inline constexpr ActuatorRecord kActuators[] = {
    BRISA_ACTUATOR("ECS.vCabTemp.actuator", 0, 483, 2066, 568, 13, 152, 17,
                   0, 90, 9, false, 50, 31, 32, 8, 7, 89, 1),
    BRISA_ACTUATOR("ECS.vCabFlow.actuator", 2, 490, 2094, 578, 82, 154, 19,
                   2.5, 85, 4, false, 42, 27, 28, 3, 2, 84, 3.5),
    BRISA_ACTUATOR("ECS.vDistrA.actuator", 1, 497, 2122, 588, 81, 155, 20,
                   2.5, 85, 14, false, 58, 29, 30, 6, 5, 84, 3.5),
    BRISA_ACTUATOR("ECS.vPackPress.actuator", 5, 504, 2150, 598, 85, 156, 21,
                   0, 90, 16, false, 66, 33, 40, 15, 32, 89, 1),
    BRISA_ACTUATOR("ECS.vByPass.actuator", 3, 511, 2178, 608, 83, 153, 18,
                   0, 85, 1, false, 46, 26, 36, 0, 20, 84, 1),
    BRISA_ACTUATOR("ECS.vEjector.actuator", 4, 518, 2210, 618, 84, 157, 22,
                   0, 90, 19, false, 62, 34, 35, 18, 17, 89, 1),
    BRISA_ACTUATOR("ECS.distribution.vDistrB.actuator", -1, 566, 2401, 662, 86, 151, 16,
                   0, 90, 2400, true, 54, 38, 39, 31, 30, 89, 1),
};

/* ---- boundary components ------------------------------------------------- */

#define BRISA_RAM_INLET(P, h, medium)                                                          \
    RamInletRecord{P, h, medium, "Quorlen.Med.h_Tx(" P ".medium, fd.T0amb, fd.xs, fd.xw)"}
// The texts of both inlets differ in P.medium alone, since the temperature and the two remaining
// arguments come from the shared fd record. There is no short finder for this table or for
// kRamOutlets, so a search by path calls row() with the table itself.
inline constexpr RamInletRecord kRamInlets[] = {
    BRISA_RAM_INLET("ECS.primaryRamIn.ramInlet3_1", 75, 355),
    BRISA_RAM_INLET("ECS.secondaryRamIn.ramInlet3_1", 86, 407),
};

// Holds two texts for the two directions, h_Tx from temperature to enthalpy and T_hx back. Unlike
// the inlet text, the first takes fd.Tamb and not fd.T0amb, and reads xs and xw from the component
// itself.
#define BRISA_RAM_OUTLET(P, dp, x, w)                                                          \
    RamOutletRecord{P, dp, x, w,                                                               \
                    "Quorlen.Med.h_Tx(" P ".medium, fd.Tamb, " P ".xs, " P ".xw)",              \
                    "Quorlen.Med.T_hx(" P ".medium, " P ".hut, " P ".xsut, " P ".xwut)"}
// The columns are dp, x, w, an order that neither the pipe nor the valve rows use. As the three
// are plain integers, swapped columns would still compile.
inline constexpr RamOutletRecord kRamOutlets[] = {
    BRISA_RAM_OUTLET("ECS.sHEX.ramOutlet", 290, 141, 591),
    BRISA_RAM_OUTLET("ECS.pHEX.ramOutlet", 399, 286, 1181),
    BRISA_RAM_OUTLET("ECS.distribution.ramOutlet", 630, 535, 2290),
    BRISA_RAM_OUTLET("ECS.distribution.ramOutlet1", 633, 538, 2295),
    BRISA_RAM_OUTLET("ECS.cabin.ramOutlet", 759, 663, 2794),
};

/* ---- heat exchangers ------------------------------------------------------ */

/* A frame text is stored with at most 390 characters: a longer one keeps its
 * first 387 and ends in "...". */
constexpr std::size_t kFrameTextLimit = 390;
// N is deduced from the literal and counts its terminating zero, so a text of 390 characters has N
// = 391. Each length gives a type of its own, which is why the constants below leave the argument
// to deduction.
template <std::size_t N>
struct FrameText {
    // Sized to the stored text plus its terminator: 390 characters need 391 elements, and a source
    // of 400 characters (N = 401) also gets 391.
    char text[(N - 1 > kFrameTextLimit ? kFrameTextLimit : N - 1) + 1];
    // The text{} initializer is needed for constant evaluation: before C++20 a constexpr
    // constructor must initialize every member, even one that its body fills afterwards.
    constexpr FrameText(const char (&source)[N]) : text{}
    {
        // sizeof looks at the type of the member and never reads it, so the length can be a
        // constant while the object is still under construction.
        constexpr std::size_t length = sizeof text - 1;
        const bool cut = N - 1 > kFrameTextLimit;
        // With a source of 400 characters, length is 390: indices 0 to 386 are copied and 387 to
        // 389 become dots. An uncut text is copied whole. Testing cut first also matters for texts
        // shorter than three characters, where length - 3 would wrap around in unsigned
        // arithmetic; a cut text has length 390, so the subtraction is then valid.
        for (std::size_t i = 0; i < length; ++i)
            text[i] = cut && i >= length - 3 ? '.' : source[i];
        // The loop stops before this element, which the extra 1 in the array size reserves.
        text[length] = '\0';
    }
};

// The path occurs 22 times, so the text grows quickly with it: even the 12 characters of
// "ECS.pack.HEX" make 446, above kFrameTextLimit. The texts of all four exchangers are therefore
// stored cut, and the arguments at the end, such as cd.DPlin, don't appear in them.
#define BRISA_HEX_TEXT(P)                                                                      \
    "Quorlen.SS.HxMxCalc2(" P ".Kst, " P ".Kexp, " P ".fgst, " P ".h, " P ".b, " P ".l, " P    \
    ".hotrat, " P ".Dhh, " P ".Dhc, " P ".typ, " P ".flh, " P ".flc, " P ".Reh, " P ".Rec, " P  \
    ".mh, " P ".mc, " P ".h1.p, " P ".h2.p, " P ".c1.p, " P ".c2.p, 0.0, 0.0, " P ".Tmh, " P   \
    ".Tmc, cd.mmin, cd.DPlin)"
// The side is passed apart from the port because two ports share one medium: h1 and h2 go with
// flh, c1 and c2 with flc. Nothing checks the pairing, so a wrong side would still compile and
// name the wrong medium in the text.
#define BRISA_HEX_T(P, port, side)                                                             \
    "Quorlen.Med.T_hx(" P "." side ", " P "." port ".h, " P "." port ".xs, " P "." port ".xw)"

/* A heat exchanger from its bases: DP d (11 parameters), X x (16 states), W
 * w (65 members), relations k ("dpc >= 0") and k+1 ("dph >= 0"). */
#define BRISA_HEX(P, d, x, w, k, call)                                                         \
    HexRecord{P, x, w, k, w + 0, w + 16, w + 17, d,                                            \
              x + 10, x + 11, x + 0, x + 1, x + 2, x + 3, x + 4, x + 5, x + 6, x + 7, x + 14,   \
              x + 15, w + 24, w + 25, w + 20, w + 26, w + 21, w + 27,                          \
              {w + 18, w + 53, w + 54, w + 51, w + 52, w + 47, w + 48, w + 34, w + 35, w + 39, \
               w + 40, w + 41, w + 42, w + 45, w + 46, w + 32, w + 33, w + 43, w + 44},        \
              w + 36, w + 37, w + 30, w + 31,                                                  \
              {BRISA_HEX_T(P, "h1", "flh"), BRISA_HEX_T(P, "h2", "flh"),                        \
               BRISA_HEX_T(P, "c1", "flc"), BRISA_HEX_T(P, "c2", "flc")},                       \
              call.text,                                                                       \
              {"Quorlen.Med.h_Tx(" P ".flh, " P ".Thut, " P ".xsh, " P ".xwh)",                \
               "Quorlen.Med.h_Tx(" P ".flc, " P ".Tcut, " P ".xsc, " P ".xwc)"},                \
              {P ".dpc >= 0", P ".dph >= 0"},                                                  \
              {"(" P ".dpc)-(0)", "(" P ".dph)-(0)"}}

// The shortened text needs an object of its own with static storage: its address is then a
// constant that the constexpr table can use, and it stays valid for the whole run. These constants
// must come before kHexes, which reads their text member.
inline constexpr FrameText kCondenserCall{BRISA_HEX_TEXT("ECS.pack.Condenser")};
inline constexpr FrameText kPrimaryHexCall{BRISA_HEX_TEXT("ECS.pHEX.hexPFA2A")};
inline constexpr FrameText kSecondaryHexCall{BRISA_HEX_TEXT("ECS.sHEX.hexPFA2A")};
inline constexpr FrameText kPackHexCall{BRISA_HEX_TEXT("ECS.pack.HEX")};

// Four bases fix a row, and BRISA_HEX adds the offsets. For the Condenser, DP runs from 457 to
// 467, the states from 348 to 363, W from 1487 to 1551, and the relations are 193 for dpc and 194
// for dph. The next component starts right behind: ECS.pack.node5 has p 364 and mnodex 468. A
// wrong base thus shifts the whole exchanger into a neighbour's entries. The call constant is a
// separate argument and has to belong to the same path.
inline constexpr HexRecord kHexes[] = {
    BRISA_HEX("ECS.pack.Condenser", 457, 348, 1487, 193, kCondenserCall),
    BRISA_HEX("ECS.pHEX.hexPFA2A", 374, 232, 1002, 241, kPrimaryHexCall),
    BRISA_HEX("ECS.sHEX.hexPFA2A", 265, 87, 412, 118, kSecondaryHexCall),
    BRISA_HEX("ECS.pack.HEX", 441, 327, 1399, 210, kPackHexCall),
};

// Bound by position and not by path, so the Condenser must stay the first row of kHexes. A row
// inserted before it would change what this name refers to without any compile error, while hex()
// would still find the right one.
inline constexpr const HexRecord& kCondenser = kHexes[0];

/* ---- ejectors -------------------------------------------------------------- */

#define BRISA_EJECTOR(P, x, w, dp, rel1, rel2, rel3)                                           \
    EjectorRecord{P, x, w, dp, {rel1, rel2, rel3},                                              \
                  {P ".Dp1 >= 0", P ".Dp2 >= 0", P ".Dp3 >= 0"},                                \
                  {"(" P ".Dp1)-(0)", "(" P ".Dp2)-(0)", "(" P ".Dp3)-(0)"},                    \
                  "Quorlen.Med.rho_hpx(" P ".medium, " P ".p1.h, " P ".pmean, " P ".xsin1, " P  \
                  ".xwin1)",                                                                   \
                  "Quorlen.Med.rho_hpx(" P ".medium, " P ".h2, " P ".pmean, " P ".xsin2, " P    \
                  ".xwin2)"}
// The three relation numbers belong to Dp1, Dp2 and Dp3 in that order. They are written out
// because they follow no common step: 125, 120, 117 in one row and 123, 122, 121 in the other,
// unlike the exchangers, whose second number is the first plus one. The two density texts also
// differ in form, as the first takes its enthalpy from the port (p1.h) and the second from h2.
inline constexpr EjectorRecord kEjectors[] = {
    BRISA_EJECTOR("ECS.sHEX.ejector", 108, 514, 279, 125, 120, 117),
    BRISA_EJECTOR("ECS.pHEX.ejector", 253, 1104, 388, 123, 122, 121),
};

// placed by parts 10 to 15
/* The call text of each ejector's port-3 density, in the order of kEjectors. */
#define BRISA_EJECTOR_THIRD(P)                                                                 \
    "Quorlen.Med.rho_hpx(" P ".medium, " P ".h3, " P ".pmean, " P ".xs3, " P ".xw3)"
// Linked to kEjectors by index alone, and no check compares the two sizes or orders. A new or
// moved ejector row needs the same change here, or a density call would be reported under the
// other ejector's path.
inline constexpr const char* kEjectorThirdDensityTexts[] = {
    BRISA_EJECTOR_THIRD("ECS.sHEX.ejector"),
    BRISA_EJECTOR_THIRD("ECS.pHEX.ejector"),
};

/* ---- finding a row by its path ------------------------------------------- */

constexpr bool samePath(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    // The loop ends at the first difference or at the end of a, so the texts are equal only if
    // both have reached their terminator here. A prefix is thus no match: "ECS.node" against
    // "ECS.node3" stops with the terminator against '3' and gives false, which matters because
    // both are rows of kNodes.
    return *a == *b;
}

/* The row of path; a path without a row does not compile. */
template <typename Record, std::size_t N>
constexpr const Record& row(const Record (&table)[N], const char* path)
{
    // Returns the first match, so a second row with the same path would never be found and nothing
    // would report it. Since the search goes by path, the order of a table has no effect on it.
    for (std::size_t i = 0; i < N; ++i)
        if (samePath(table[i].path, path)) return table[i];
    // A throw can't be part of a constant expression, so reaching it during compile-time
    // evaluation is an error; this is how a misspelt path is caught. That holds where the result
    // must be constant, as in BRISA_ROW with its static constexpr pointer. An ordinary call with a
    // path known only at run time would compile and throw this text.
    throw "no instance of that path";
}

// Returns a reference into the table and not a copy, so BRISA_ROW can take its address and keep it
// as a constant. The finder is handed to that macro by name, as in BRISA_BIND_HBEG, where the path
// must be a literal or another constant.
constexpr const NodeRecord& node(const char* path) { return row(kNodes, path); }
constexpr const PipeRecord& pipe(const char* path) { return row(kPipes, path); }
constexpr const ValveRecord& valve(const char* path) { return row(kValves, path); }
// Takes the full path with its last part: "ECS.vCabTemp.actuator" is a row here and
// "ECS.vCabTemp.valve" one of kValves, while "ECS.vCabTemp" alone is found in neither.
constexpr const ActuatorRecord& actuator(const char* path) { return row(kActuators, path); }
constexpr const PwmRecord& pwm(const char* path) { return row(kPwm, path); }
constexpr const HexRecord& hex(const char* path) { return row(kHexes, path); }
// Gives the EjectorRecord alone; the text of the port-3 density is not in it and has to be taken
// from kEjectorThirdDensityTexts at the same index.
constexpr const EjectorRecord& ejector(const char* path) { return row(kEjectors, path); }

}  // namespace brisa

#endif /* BRISA_INSTANCES_H */
