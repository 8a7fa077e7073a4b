/* description (brisa): what the model description says of brisa beyond its
 * dimensions, start values and GUID: the model's names, the bookkeeping
 * outputs, the parameters that cannot change after initialisation and the
 * states its initial equations compute. Linked into the unit, which takes
 * the kinds of its variables from it (what a host may set at which stage),
 * and into the description generator. */
#include "vrx_describe.h"

extern "C" {

const char vrxModelName[] = "Ostrel.brisa.brisa";
const char vrxModelIdentifier[] = "brisa";

/* The six PWM tables: each table object keeps its own copy of its matrix, so
 * a later change of these parameters would not reach it. */
#define BRISA_TABLE_ENTRY(i, n)                                                                 \
    {"DP[" #i "]", nullptr, "matrix of PWM table " #n, -1, "fixed", nullptr}

const VrxVariableDescription vrxModelVariables[] = {
    {"Y[69]", nullptr, "CPU time", 1, nullptr, nullptr},
    {"Y[70]", nullptr, "number of event evaluations", 1, "discrete", nullptr},
    BRISA_TABLE_ENTRY(26, 1), BRISA_TABLE_ENTRY(27, 1), BRISA_TABLE_ENTRY(28, 1),
    BRISA_TABLE_ENTRY(29, 1), BRISA_TABLE_ENTRY(30, 1), BRISA_TABLE_ENTRY(31, 1),
    BRISA_TABLE_ENTRY(32, 1), BRISA_TABLE_ENTRY(33, 1), BRISA_TABLE_ENTRY(34, 1),
    BRISA_TABLE_ENTRY(35, 1), BRISA_TABLE_ENTRY(36, 1), BRISA_TABLE_ENTRY(37, 1),
    BRISA_TABLE_ENTRY(38, 1), BRISA_TABLE_ENTRY(39, 1), BRISA_TABLE_ENTRY(40, 1),
    BRISA_TABLE_ENTRY(41, 1),
    BRISA_TABLE_ENTRY(46, 2), BRISA_TABLE_ENTRY(47, 2), BRISA_TABLE_ENTRY(48, 2),
    BRISA_TABLE_ENTRY(49, 2), BRISA_TABLE_ENTRY(50, 2), BRISA_TABLE_ENTRY(51, 2),
    BRISA_TABLE_ENTRY(52, 2), BRISA_TABLE_ENTRY(53, 2), BRISA_TABLE_ENTRY(54, 2),
    BRISA_TABLE_ENTRY(55, 2), BRISA_TABLE_ENTRY(56, 2), BRISA_TABLE_ENTRY(57, 2),
    BRISA_TABLE_ENTRY(58, 2), BRISA_TABLE_ENTRY(59, 2), BRISA_TABLE_ENTRY(60, 2),
    BRISA_TABLE_ENTRY(61, 2),
    BRISA_TABLE_ENTRY(66, 3), BRISA_TABLE_ENTRY(67, 3), BRISA_TABLE_ENTRY(68, 3),
    BRISA_TABLE_ENTRY(69, 3), BRISA_TABLE_ENTRY(70, 3), BRISA_TABLE_ENTRY(71, 3),
    BRISA_TABLE_ENTRY(72, 3), BRISA_TABLE_ENTRY(73, 3), BRISA_TABLE_ENTRY(74, 3),
    BRISA_TABLE_ENTRY(75, 3), BRISA_TABLE_ENTRY(76, 3), BRISA_TABLE_ENTRY(77, 3),
    BRISA_TABLE_ENTRY(78, 3), BRISA_TABLE_ENTRY(79, 3), BRISA_TABLE_ENTRY(80, 3),
    BRISA_TABLE_ENTRY(81, 3),
    BRISA_TABLE_ENTRY(86, 4), BRISA_TABLE_ENTRY(87, 4), BRISA_TABLE_ENTRY(88, 4),
    BRISA_TABLE_ENTRY(89, 4), BRISA_TABLE_ENTRY(90, 4), BRISA_TABLE_ENTRY(91, 4),
    BRISA_TABLE_ENTRY(92, 4), BRISA_TABLE_ENTRY(93, 4), BRISA_TABLE_ENTRY(94, 4),
    BRISA_TABLE_ENTRY(95, 4), BRISA_TABLE_ENTRY(96, 4), BRISA_TABLE_ENTRY(97, 4),
    BRISA_TABLE_ENTRY(98, 4), BRISA_TABLE_ENTRY(99, 4), BRISA_TABLE_ENTRY(100, 4),
    BRISA_TABLE_ENTRY(101, 4),
    BRISA_TABLE_ENTRY(106, 5), BRISA_TABLE_ENTRY(107, 5), BRISA_TABLE_ENTRY(108, 5),
    BRISA_TABLE_ENTRY(109, 5), BRISA_TABLE_ENTRY(110, 5), BRISA_TABLE_ENTRY(111, 5),
    BRISA_TABLE_ENTRY(112, 5), BRISA_TABLE_ENTRY(113, 5), BRISA_TABLE_ENTRY(114, 5),
    BRISA_TABLE_ENTRY(115, 5), BRISA_TABLE_ENTRY(116, 5), BRISA_TABLE_ENTRY(117, 5),
    BRISA_TABLE_ENTRY(118, 5), BRISA_TABLE_ENTRY(119, 5), BRISA_TABLE_ENTRY(120, 5),
    BRISA_TABLE_ENTRY(121, 5),
    BRISA_TABLE_ENTRY(126, 6), BRISA_TABLE_ENTRY(127, 6), BRISA_TABLE_ENTRY(128, 6),
    BRISA_TABLE_ENTRY(129, 6), BRISA_TABLE_ENTRY(130, 6), BRISA_TABLE_ENTRY(131, 6),
    BRISA_TABLE_ENTRY(132, 6), BRISA_TABLE_ENTRY(133, 6), BRISA_TABLE_ENTRY(134, 6),
    BRISA_TABLE_ENTRY(135, 6), BRISA_TABLE_ENTRY(136, 6), BRISA_TABLE_ENTRY(137, 6),
    BRISA_TABLE_ENTRY(138, 6), BRISA_TABLE_ENTRY(139, 6), BRISA_TABLE_ENTRY(140, 6),
    BRISA_TABLE_ENTRY(141, 6),
};
const int vrxModelVariableCount = sizeof vrxModelVariables / sizeof vrxModelVariables[0];

#undef BRISA_TABLE_ENTRY

/* The initial equations (initialEquationContinued, after the guesses of
 * stateGuesses) assign these states and solve no system of equations for a
 * state. */
const int vrxCalculatedStates[] = {
    /* the enthalpies of the bleed system, the eTC and the splits, from the
     * start enthalpy at ECS.T_start */
    6, 12, 19, 23, 28, 33, 37, 38, 42, 47, 51, 59, 175, 180, 190, 196, 201, 209, 214, 219, 224, 228,
    435, 440, 445, 449, 455, 460, 465, 469, 526, 531,
    /* node pressures from their base pressures */
    22, 27, 50, 131, 154, 189, 200, 248, 276, 299, 317, 322, 343, 364, 369, 404, 418, 428,
    /* lags from their start parameters */
    55, 56, 64, 227, 448, 468, 551,
    /* node enthalpies from their start enthalpies, the controllers'
     * integrators and derivative states, the actuator angles */
    63, 69, 80, 107, 135, 140, 148, 158, 163, 168, 188, 205, 206, 252, 280, 285, 293, 303, 321, 326,
    347, 368, 373, 408, 422, 432, 477, 482, 483, 490, 497, 504, 511, 518, 566, 577, 655, 656, 696,
    697, 717, 722, 727, 732, 737,
    /* the bleed transfer function's state, and four water contents from the
     * constants of the initial section */
    16, 559, 560, 564, 565,
};
const int vrxCalculatedStateCount = sizeof vrxCalculatedStates / sizeof vrxCalculatedStates[0];

}  // extern "C"
