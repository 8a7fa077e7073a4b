/* description (brisa): what the model description says of brisa beyond its
 * dimensions, start values and GUID: the model's names, the bookkeeping
 * outputs, the parameters that cannot change after initialisation and the
 * states its initial equations compute. Linked into the unit, which reads
 * the computed states, and into the description generator. */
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
constexpr int kCalculated = VRX_STATE_CALCULATED;
const VrxComputedState vrxComputedStates[] = {
    /* the enthalpies of the bleed system, the eTC and the splits, from the
     * start enthalpy at ECS.T_start */
    {6, kCalculated}, {12, kCalculated}, {19, kCalculated}, {23, kCalculated},
    {28, kCalculated}, {33, kCalculated}, {37, kCalculated}, {38, kCalculated},
    {42, kCalculated}, {47, kCalculated}, {51, kCalculated}, {59, kCalculated},
    {175, kCalculated}, {180, kCalculated}, {190, kCalculated}, {196, kCalculated},
    {201, kCalculated}, {209, kCalculated}, {214, kCalculated}, {219, kCalculated},
    {224, kCalculated}, {228, kCalculated}, {435, kCalculated}, {440, kCalculated},
    {445, kCalculated}, {449, kCalculated}, {455, kCalculated}, {460, kCalculated},
    {465, kCalculated}, {469, kCalculated}, {526, kCalculated}, {531, kCalculated},
    /* node pressures from their base pressures */
    {22, kCalculated}, {27, kCalculated}, {50, kCalculated}, {131, kCalculated},
    {154, kCalculated}, {189, kCalculated}, {200, kCalculated}, {248, kCalculated},
    {276, kCalculated}, {299, kCalculated}, {317, kCalculated}, {322, kCalculated},
    {343, kCalculated}, {364, kCalculated}, {369, kCalculated}, {404, kCalculated},
    {418, kCalculated}, {428, kCalculated},
    /* lags from their start parameters */
    {55, kCalculated}, {56, kCalculated}, {64, kCalculated}, {227, kCalculated},
    {448, kCalculated}, {468, kCalculated}, {551, kCalculated},
    /* node enthalpies from their start enthalpies, the controllers'
     * integrators and derivative states, the actuator angles */
    {63, kCalculated}, {69, kCalculated}, {80, kCalculated}, {107, kCalculated},
    {135, kCalculated}, {140, kCalculated}, {148, kCalculated}, {158, kCalculated},
    {163, kCalculated}, {168, kCalculated}, {188, kCalculated}, {205, kCalculated},
    {206, kCalculated}, {252, kCalculated}, {280, kCalculated}, {285, kCalculated},
    {293, kCalculated}, {303, kCalculated}, {321, kCalculated}, {326, kCalculated},
    {347, kCalculated}, {368, kCalculated}, {373, kCalculated}, {408, kCalculated},
    {422, kCalculated}, {432, kCalculated}, {477, kCalculated}, {482, kCalculated},
    {483, kCalculated}, {490, kCalculated}, {497, kCalculated}, {504, kCalculated},
    {511, kCalculated}, {518, kCalculated}, {566, kCalculated}, {577, kCalculated},
    {655, kCalculated}, {656, kCalculated}, {696, kCalculated}, {697, kCalculated},
    {717, kCalculated}, {722, kCalculated}, {727, kCalculated}, {732, kCalculated},
    {737, kCalculated},
    /* the bleed transfer function's state, and four water contents from the
     * constants of the initial section */
    {16, kCalculated}, {559, kCalculated}, {560, kCalculated}, {564, kCalculated},
    {565, kCalculated},
};
const int vrxComputedStateCount = sizeof vrxComputedStates / sizeof vrxComputedStates[0];

}  // extern "C"
