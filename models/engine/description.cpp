/* description (engine): what the model description says of engine beyond its
 * dimensions, start values and GUID: the model's names, what each output and
 * derivative depends on, and the states its initial equations compute.
 * Linked into the unit, which takes the kinds of its variables from it
 * (what a host may set at which stage), and into the description generator. */
#include "vrx_describe.h"

extern "C" {

const char vrxModelName[] = "engine";
const char vrxModelIdentifier[] = "engine";

const VrxVariableDescription vrxModelVariables[] = {
    {"X[0]", "fd.Tamb", "ambient temperature [K]", -1, nullptr, nullptr},
    {"X[1]", "fd.Tfrict", "temperature at the start of the compression [K]", -1, nullptr, nullptr},
    {"X[2]", "fd.Pamb", "ambient pressure [Pa]", -1, nullptr, nullptr},
    {"X[3]", "fd.Psat", "saturation pressure of water [Pa]", -1, nullptr, nullptr},
    {"X[4]", "firstOrderEngine.y", nullptr, -1, nullptr, nullptr},
    {"X[5]", "Engine.hin", "enthalpy delivered by the source [J/kg]", -1, nullptr, nullptr},
    {"X[6]", "Engine.hut", "enthalpy flowing back into the source [J/kg]", -1, nullptr, nullptr},
    {"X[7]", "Engine.put", "source pressure [Pa]", -1, nullptr, nullptr},
    {"X[8]", "pipeMass_TLM.m", "pipe mass flow [kg/s]", -1, nullptr, nullptr},
    {"X[9]", "pipeMass_TLM.Re", "pipe Reynolds number", -1, nullptr, nullptr},
    {"X[10]", "pipeMass_TLM.h", "pipe enthalpy [J/kg]", -1, nullptr, nullptr},
    {"X[11]", "firstOrderEngine1.y", "lagged bleed pressure [Pa]", -1, nullptr, nullptr},
    {"F[0]", nullptr, nullptr, -1, nullptr, "U[2] X[0]"},
    {"F[1]", nullptr, nullptr, -1, nullptr, "U[4] X[1]"},
    {"F[2]", nullptr, nullptr, -1, nullptr, "U[3] X[2]"},
    {"F[3]", nullptr, nullptr, -1, nullptr, "U[5] X[3]"},
    {"F[4]", nullptr, nullptr, -1, nullptr, "U[0] X[1] X[2] X[4] X[11]"},
    {"F[5]", nullptr, nullptr, -1, nullptr, "U[0] X[1] X[2] X[5] X[11]"},
    {"F[6]", nullptr, nullptr, -1, nullptr, "X[6] X[10]"},
    {"F[7]", nullptr, nullptr, -1, nullptr, "X[7] X[11]"},
    {"F[8]", nullptr, nullptr, -1, nullptr, "U[6] X[7] X[8] X[9] X[10]"},
    {"F[9]", nullptr, nullptr, -1, nullptr, "X[8] X[9] X[10]"},
    {"F[10]", nullptr, nullptr, -1, nullptr, "U[7] X[5] X[8] X[10]"},
    {"F[11]", nullptr, nullptr, -1, nullptr, "U[0] U[1] X[0] X[2] X[11]"},
    {"U[0]", "Mach", nullptr, -1, nullptr, nullptr},
    {"U[1]", "Altitude", "[m]", -1, nullptr, nullptr},
    {"U[2]", nullptr, "ambient temperature [K]", -1, nullptr, nullptr},
    {"U[3]", nullptr, "ambient pressure [Pa]", -1, nullptr, nullptr},
    {"U[4]", nullptr, "temperature at the start of the compression [K]", -1, nullptr, nullptr},
    {"U[5]", nullptr, "saturation pressure of water [Pa]", -1, nullptr, nullptr},
    {"U[6]", nullptr, "downstream pressure [Pa]", -1, nullptr, nullptr},
    {"U[7]", nullptr, "downstream enthalpy [J/kg]", -1, nullptr, nullptr},
    {"U[8]", nullptr, "downstream vapour content [kg/kg]", -1, nullptr, nullptr},
    {"U[9]", nullptr, "downstream liquid water content [kg/kg]", -1, nullptr, nullptr},
    {"Y[0]", nullptr, "fuel mass flow [kg/s]", 1, nullptr, "U[0] U[1] X[0] X[2]"},
    {"Y[1]", nullptr, "mass flow at the downstream port, positive into the pipe [kg/s]", 1,
     nullptr, "X[8]"},
    {"Y[2]", nullptr, "pipe enthalpy [J/kg]", 1, nullptr, "X[10]"},
    {"Y[3]", nullptr, "vapour content leaving [kg/kg]", 1, nullptr, "U[8] X[8]"},
    {"Y[4]", nullptr, "liquid water content leaving [kg/kg]", 1, nullptr, "U[9] X[8]"},
    {"Y[5]", nullptr, "CPU time of the run [s]", 1, nullptr, nullptr},
    {"Y[6]", nullptr, "number of event evaluations", 1, "discrete", nullptr},
    {"DP[0]", nullptr, "zero-lift drag coefficient", -1, nullptr, nullptr},
    {"DP[1]", "aircraft.AR", "wing aspect ratio", -1, nullptr, nullptr},
    {"DP[2]", "aircraft.e", "span efficiency", -1, nullptr, nullptr},
    {"DP[3]", nullptr, "aircraft mass [kg]", -1, nullptr, nullptr},
    {"DP[4]", "aircraft.Sref", "reference area [m2]", -1, nullptr, nullptr},
    {"DP[5]", nullptr, "gravity [m/s2]", -1, nullptr, nullptr},
    {"DP[7]", "cd.medhot", nullptr, -1, nullptr, nullptr},
    {"DP[14]", "cd.Timp", "lag time constant [s]", -1, nullptr, nullptr},
    {"DP[18]", "cd.DPlin", nullptr, -1, nullptr, nullptr},
    {"DP[19]", "cd.mmin", nullptr, -1, nullptr, nullptr},
    {"DP[21]", "cd.Tfill", nullptr, -1, nullptr, nullptr},
    {"DP[22]", "lessThreshold.threshold", "[s]", -1, nullptr, nullptr},
    {"DP[24]", "firstOrderEngine.k", nullptr, -1, nullptr, nullptr},
    {"DP[25]", "firstOrderEngine.T", nullptr, -1, nullptr, nullptr},
    {"DP[28]", "Engine.xs", nullptr, -1, nullptr, nullptr},
    {"DP[29]", "Engine.xw", nullptr, -1, nullptr, nullptr},
    {"DP[31]", "pipeMass_TLM.Dh", nullptr, -1, nullptr, nullptr},
    {"DP[32]", "pipeMass_TLM.L", nullptr, -1, nullptr, nullptr},
    {"DP[33]", "pipeMass_TLM.rgh", nullptr, -1, nullptr, nullptr},
    {"DP[35]", "pipeMass_TLM.qext", nullptr, -1, nullptr, nullptr},
    {"DP[78]", "enginePressureOut.EngineOutletNossleArea.k", nullptr, -1, nullptr, nullptr},
    {"DP[80]", "engineTemperatureOut.gamma", nullptr, -1, nullptr, nullptr},
    {"DP[81]", "firstOrderEngine1.k", nullptr, -1, nullptr, nullptr},
    {"DP[82]", "firstOrderEngine1.T", nullptr, -1, nullptr, nullptr},
};
const int vrxModelVariableCount = sizeof vrxModelVariables / sizeof vrxModelVariables[0];

/* The initial equations (initialSystem) assign the two lags from their start
 * parameters (firstOrderEngine.y from DP[26], firstOrderEngine1.y from
 * DP[83]) and solve the torn system for pipeMass_TLM.h and pipeMass_TLM.Re,
 * its iteration variables, from the model's own first guesses (20200, 100),
 * whatever the two states held: no guess of a host's would reach it. */
const int vrxCalculatedStates[] = {4, 9, 10, 11};
const int vrxCalculatedStateCount = sizeof vrxCalculatedStates / sizeof vrxCalculatedStates[0];

}
