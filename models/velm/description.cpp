/* description (velm): what the model description says of velm beyond its
 * dimensions, start values and GUID: the model's names, the variables with a
 * name of their own, what each output and derivative depends on, and the
 * states its initial equations compute. Linked into the unit, which takes
 * the kinds of its variables from it (what a host may set at which stage),
 * and into the description generator. */
#include "vrx_describe.h"

extern "C" {

const char vrxModelName[] = "Ostrel.velm.velm";
const char vrxModelIdentifier[] = "velm";

#define VELM_TABLE_ENTRY(i) {"DP[" #i "]", nullptr, "valve_ctrl.ejector_Ctrl.combiTable2D.table", -1, "fixed", nullptr}

const VrxVariableDescription vrxModelVariables[] = {
    {"U[13]", nullptr, "measurement of valve_ctrl.PID_PACK_PRESS", -1, nullptr, nullptr},
    {"U[23]", nullptr, "measurement of valve_ctrl.PID_CAB_TEMP", -1, nullptr, nullptr},
    {"U[25]", "Meas_PACK_TEMP", nullptr, -1, nullptr, nullptr},
    {"U[26]", nullptr, "measurement of valve_ctrl.PID_CAB_FLOW", -1, nullptr, nullptr},
    {"U[28]", "Meas_DisrtA_FLOW", nullptr, -1, nullptr, nullptr},
    {"U[34]", nullptr, "first abscissa of the ejector table before its gain", -1, nullptr, nullptr},
    {"U[35]", "Mach", nullptr, -1, nullptr, nullptr},
    {"X[0]", nullptr, "valve_ctrl.PID_CAB_TEMP.I.y", -1, nullptr, nullptr},
    {"X[1]", nullptr, "valve_ctrl.PID_PACK_TEMP.I.y", -1, nullptr, nullptr},
    {"X[2]", nullptr, "valve_ctrl.PID_PACK_PRESS.I.y", -1, nullptr, nullptr},
    {"X[3]", nullptr, "valve_ctrl.PID_AVIO_FLOW.I.y", -1, nullptr, nullptr},
    {"X[4]", nullptr, "valve_ctrl.PID_CAB_FLOW.I.y", -1, nullptr, nullptr},
    {"X[5]", nullptr, "valve_ctrl.cabFlow_ctrl.LP.y", -1, nullptr, nullptr},
    {"X[6]", nullptr, "valve_ctrl.ejector_Ctrl.LP.y", -1, nullptr, nullptr},
    {"X[7]", nullptr, "req_AvioFlowCalc.LP.y", -1, nullptr, nullptr},
    {"F[0]", nullptr, nullptr, -1, nullptr, "X[0] U[23]"},
    {"F[1]", nullptr, nullptr, -1, nullptr, "X[1] U[25]"},
    {"F[2]", nullptr, nullptr, -1, nullptr, "X[2] U[13]"},
    {"F[3]", nullptr, nullptr, -1, nullptr, "X[3] X[7] U[28]"},
    {"F[4]", nullptr, nullptr, -1, nullptr, "X[4] X[5] U[26]"},
    {"F[5]", nullptr, nullptr, -1, nullptr, "X[5] X[7] U[28]"},
    {"F[6]", nullptr, nullptr, -1, nullptr, "X[6] U[34] U[35]"},
    {"F[7]", nullptr, nullptr, -1, nullptr, "X[7] U[25]"},
    {"Y[0]", nullptr, "command of valve_ctrl.PID_CAB_TEMP", 1, nullptr, "X[0] U[23]"},
    {"Y[1]", nullptr, nullptr, 1, "discrete", nullptr},
    {"Y[2]", nullptr, "command of valve_ctrl.PID_AVIO_FLOW", 1, nullptr, "X[3] X[7] U[28]"},
    {"Y[3]", nullptr, nullptr, 1, "discrete", nullptr},
    {"Y[4]", nullptr, "command of valve_ctrl.PID_CAB_FLOW", 1, nullptr, "X[4] X[5] U[26]"},
    {"Y[5]", nullptr, nullptr, 1, "discrete", nullptr},
    {"Y[6]", nullptr, "command of valve_ctrl.PID_PACK_TEMP", 1, nullptr, "X[1] U[25]"},
    {"Y[7]", nullptr, nullptr, 1, "discrete", nullptr},
    {"Y[8]", nullptr, "ejector command", 1, nullptr, "X[6]"},
    {"Y[9]", nullptr, nullptr, 1, "discrete", nullptr},
    {"Y[10]", nullptr, "command of valve_ctrl.PID_PACK_PRESS", 1, nullptr, "X[2] U[13]"},
    {"Y[11]", nullptr, nullptr, 1, "discrete", nullptr},
    {"Y[12]", nullptr, nullptr, 1, "discrete", nullptr},
    {"Y[13]", nullptr, nullptr, 1, "discrete", nullptr},
    {"Y[14]", nullptr, nullptr, 1, "discrete", nullptr},
    {"Y[15]", nullptr, nullptr, 1, "discrete", nullptr},
    {"Y[16]", nullptr, "CPU time", 1, nullptr, nullptr},
    {"Y[17]", nullptr, "number of event evaluations", 1, "discrete", nullptr},
    {"DP[20]", nullptr, "valve_ctrl.lessThreshold.threshold", -1, nullptr, nullptr},
    {"DP[104]", nullptr, "valve_ctrl.ejector_Ctrl.lessThreshold.threshold", -1, nullptr, nullptr},
    /* The table object keeps its own copy of the matrix: a later change
     * would not reach it. */
    VELM_TABLE_ENTRY(105), VELM_TABLE_ENTRY(106), VELM_TABLE_ENTRY(107), VELM_TABLE_ENTRY(108),
    VELM_TABLE_ENTRY(109), VELM_TABLE_ENTRY(110), VELM_TABLE_ENTRY(111), VELM_TABLE_ENTRY(112),
    VELM_TABLE_ENTRY(113), VELM_TABLE_ENTRY(114), VELM_TABLE_ENTRY(115), VELM_TABLE_ENTRY(116),
    VELM_TABLE_ENTRY(117), VELM_TABLE_ENTRY(118), VELM_TABLE_ENTRY(119), VELM_TABLE_ENTRY(120),
    VELM_TABLE_ENTRY(121), VELM_TABLE_ENTRY(122), VELM_TABLE_ENTRY(123), VELM_TABLE_ENTRY(124),
    VELM_TABLE_ENTRY(125), VELM_TABLE_ENTRY(126), VELM_TABLE_ENTRY(127), VELM_TABLE_ENTRY(128),
    VELM_TABLE_ENTRY(129), VELM_TABLE_ENTRY(130), VELM_TABLE_ENTRY(131), VELM_TABLE_ENTRY(132),
    VELM_TABLE_ENTRY(133), VELM_TABLE_ENTRY(134), VELM_TABLE_ENTRY(135), VELM_TABLE_ENTRY(136),
    VELM_TABLE_ENTRY(137), VELM_TABLE_ENTRY(138), VELM_TABLE_ENTRY(139), VELM_TABLE_ENTRY(140),
    VELM_TABLE_ENTRY(141), VELM_TABLE_ENTRY(142), VELM_TABLE_ENTRY(143), VELM_TABLE_ENTRY(144),
    VELM_TABLE_ENTRY(145), VELM_TABLE_ENTRY(146), VELM_TABLE_ENTRY(147), VELM_TABLE_ENTRY(148),
    VELM_TABLE_ENTRY(149), VELM_TABLE_ENTRY(150), VELM_TABLE_ENTRY(151), VELM_TABLE_ENTRY(152),
    VELM_TABLE_ENTRY(153),
};
const int vrxModelVariableCount = sizeof vrxModelVariables / sizeof vrxModelVariables[0];

#undef VELM_TABLE_ENTRY

/* The initial equations (initialProblem) assign every state: the
 * integrators of the five PID controllers from the linear equation that
 * gives each its start-up output of -2, the three lags from their start
 * parameters (X[5] from DP[103], X[6] from DP[158], X[7] from DP[165]). */
const int vrxCalculatedStates[] = {0, 1, 2, 3, 4, 5, 6, 7};
const int vrxCalculatedStateCount = sizeof vrxCalculatedStates / sizeof vrxCalculatedStates[0];

}
