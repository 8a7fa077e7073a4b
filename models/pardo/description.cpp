/* description (pardo): what the model description says of pardo beyond its
 * dimensions, start values and GUID: the names of its states, inputs,
 * outputs and named parameters, what each output and derivative depends on,
 * and the states its initial equations compute. Linked into the unit, which
 * takes the kinds of its variables from it (what a host may set at which
 * stage), and into the description generator. */
#include "vrx_describe.h"

extern "C" {

const char vrxModelName[] = "Ostrel.pardo.pardo";
const char vrxModelIdentifier[] = "pardo";

const VrxVariableDescription vrxModelVariables[] = {
    {"X[0]", "pipe3.m", "mass flow from the inlet into the consumer [kg/s]", -1, nullptr, nullptr},
    {"X[1]", "pipe3.Re", "Reynolds number of the pipe", -1, nullptr, nullptr},
    {"X[2]", "pipe3.h", "specific enthalpy in the pipe [J/kg]", -1, nullptr, nullptr},
    {"X[3]", "pTxSrcExt1.hin", "enthalpy delivered by the source [J/kg]", -1, nullptr, nullptr},
    {"X[4]", "pTxSrcExt1.hut", "enthalpy flowing back into the source [J/kg]", -1, nullptr, nullptr},
    {"X[5]", "pTxSrcExt1.put", "source pressure [Pa]", -1, nullptr, nullptr},
    {"X[6]", "PID.I.y", "integrator of the controller", -1, nullptr, nullptr},
    {"X[7]", "PID.D.x", "derivative filter state of the controller", -1, nullptr, nullptr},
    {"F[0]", "der(pipe3.m)", nullptr, -1, nullptr, "X[0] X[1] X[2] X[5] U[0]"},
    {"F[1]", "der(pipe3.Re)", nullptr, -1, nullptr, "X[0] X[1] X[2]"},
    {"F[2]", "der(pipe3.h)", nullptr, -1, nullptr, "X[0] X[2] X[3] U[1]"},
    {"F[3]", "der(pTxSrcExt1.hin)", nullptr, -1, nullptr, "X[3]"},
    {"F[4]", "der(pTxSrcExt1.hut)", nullptr, -1, nullptr, "X[2] X[4]"},
    {"F[5]", "der(pTxSrcExt1.put)", nullptr, -1, nullptr, "X[0] X[5] X[6] X[7]"},
    {"F[6]", "der(PID.I.y)", nullptr, -1, nullptr, "X[0] X[6] X[7]"},
    {"F[7]", "der(PID.D.x)", nullptr, -1, nullptr, "X[0] X[7]"},
    {"U[0]", nullptr, "inlet pressure [Pa]", -1, nullptr, nullptr},
    {"U[1]", nullptr, "inlet specific enthalpy [J/kg]", -1, nullptr, nullptr},
    {"U[2]", nullptr, "inlet vapour content [kg/kg]", -1, nullptr, nullptr},
    {"U[3]", nullptr, "inlet liquid-water content [kg/kg]", -1, nullptr, nullptr},
    {"Y[0]", nullptr, "mass flow into the consumer [kg/s]", -1, nullptr, "X[0]"},
    {"Y[1]", nullptr, "specific enthalpy in the pipe [J/kg]", -1, nullptr, "X[2]"},
    {"Y[2]", nullptr, "vapour content in the pipe [kg/kg]", -1, nullptr, "X[0] U[2]"},
    {"Y[3]", nullptr, "liquid-water content in the pipe [kg/kg]", -1, nullptr, "X[0] U[3]"},
    {"Y[4]", nullptr, "processor time used by the model [s]", -1, nullptr, nullptr},
    {"Y[5]", nullptr, "number of event evaluations", -1, "discrete", nullptr},
    {"DP[0]", "cd.medhot", nullptr, -1, nullptr, nullptr},
    {"DP[7]", "cd.Timp", "lag time constant [s]", -1, nullptr, nullptr},
    {"DP[11]", "cd.DPlin", nullptr, -1, nullptr, nullptr},
    {"DP[12]", "cd.mmin", nullptr, -1, nullptr, nullptr},
    {"DP[14]", "cd.Tfill", nullptr, -1, nullptr, nullptr},
    {"DP[16]", "pipe3.Dh", nullptr, -1, nullptr, nullptr},
    {"DP[17]", "pipe3.L", nullptr, -1, nullptr, nullptr},
    {"DP[18]", "pipe3.rgh", nullptr, -1, nullptr, nullptr},
    {"DP[20]", "pipe3.qext", nullptr, -1, nullptr, nullptr},
    {"DP[23]", "pTxSrcExt1.Tin", nullptr, -1, nullptr, nullptr},
    {"DP[24]", "pTxSrcExt1.xs", nullptr, -1, nullptr, nullptr},
    {"DP[25]", "pTxSrcExt1.xw", nullptr, -1, nullptr, nullptr},
    {"DP[26]", nullptr, "demand amplitude [kg/s]", -1, nullptr, nullptr},
    {"DP[27]", nullptr, "demand frequency [Hz]", -1, nullptr, nullptr},
    {"DP[28]", nullptr, "demand phase [rad]", -1, nullptr, nullptr},
    {"DP[29]", nullptr, "demand offset [kg/s]", -1, nullptr, nullptr},
    {"DP[30]", nullptr, "demand start time [s]", -1, nullptr, nullptr},
    {"DP[31]", "PID.k", nullptr, -1, nullptr, nullptr},
    {"DP[32]", "PID.Ti", nullptr, -1, nullptr, nullptr},
    {"DP[33]", "PID.Td", nullptr, -1, nullptr, nullptr},
    {"DP[38]", "PID.Ni", nullptr, -1, nullptr, nullptr},
    {"DP[39]", "PID.Nd", nullptr, -1, nullptr, nullptr},
    {"W[42]", nullptr, "demand signal [kg/s]", -1, nullptr, nullptr},
};
const int vrxModelVariableCount = sizeof vrxModelVariables / sizeof vrxModelVariables[0];

/* The initial equations solve the torn system for pipe3.m and pipe3.h, two
 * of its iteration variables, from the model's own first guesses (0.04,
 * 20200), whatever the two states held: no guess of a host's would reach it;
 * they assign pTxSrcExt1.put from the third (W[5]) and the controller's
 * PID.I.y and PID.D.x from their start parameters. */
const int vrxCalculatedStates[] = {0, 2, 5, 6, 7};
const int vrxCalculatedStateCount = sizeof vrxCalculatedStates / sizeof vrxCalculatedStates[0];

}
