/* description (kalmo): what the model description says of kalmo beyond its
 * dimensions, start values and GUID: the model's names of the inputs,
 * outputs and states, what each output depends on, and the states its
 * initial equations compute. Linked into the unit (the kernel's declaration
 * pass names the variables by it, the interface takes the kinds of the
 * variables from it) and into the description generator. */
#include "vrx_describe.h"

extern "C" {

const char vrxModelName[] = "Ostrel.kalmo.ECS_Detailed";
const char vrxModelIdentifier[] = "kalmo";

const VrxVariableDescription vrxModelVariables[] = {
    {"U[0]", "Alt", "flight altitude", -1, nullptr, nullptr},
    {"U[1]", "Mach", "Mach number", -1, nullptr, nullptr},
    {"U[2]", "Tamb", "ambient temperature", -1, nullptr, nullptr},
    {"U[3]", "Pamb", "ambient pressure", -1, nullptr, nullptr},
    {"U[4]", nullptr, "pressure at the outlet port of pipeA", -1, nullptr, nullptr},
    {"U[5]", nullptr, "enthalpy arriving at the outlet port of pipeA", -1, nullptr, nullptr},
    {"U[6]", nullptr, "position of the outlet port of pipeA, x", -1, nullptr, nullptr},
    {"U[7]", nullptr, "position of the outlet port of pipeA, y", -1, nullptr, nullptr},
    {"U[8]", nullptr, "position of the outlet port of pipeA, z", -1, nullptr, nullptr},
    {"U[9]", nullptr, "pressure at the inlet port of pipeB", -1, nullptr, nullptr},
    {"U[10]", nullptr, "enthalpy arriving at the inlet port of pipeB", -1, nullptr, nullptr},
    {"U[11]", nullptr, "position of the inlet port of pipeB, x", -1, nullptr, nullptr},
    {"U[12]", nullptr, "position of the inlet port of pipeB, y", -1, nullptr, nullptr},
    {"U[13]", nullptr, "position of the inlet port of pipeB, z", -1, nullptr, nullptr},
    {"U[14]", nullptr, "lowest supply temperature of coolinPackAir", -1, nullptr, nullptr},
    {"Y[0]", nullptr, "mass flow leaving through pipeA's outlet port", 1, nullptr, "X[17]"},
    {"Y[1]", nullptr, "enthalpy of pipeA", 1, nullptr, "X[21]"},
    {"Y[2]", nullptr, "mass flow of pipeB", 1, nullptr, "X[24]"},
    {"Y[3]", nullptr, "enthalpy of pipeB", 1, nullptr, "X[28]"},
    {"Y[4]", nullptr, "temperature of nodeHEXToPipeA", 1, nullptr, "X[39]"},
    {"X[0]", "AirToL_HEX.Dpgh", nullptr, -1, nullptr, nullptr},
    {"X[1]", "AirToL_HEX.Dpgc", nullptr, -1, nullptr, nullptr},
    {"X[2]", "AirToL_HEX.Thut", nullptr, -1, nullptr, nullptr},
    {"X[3]", "AirToL_HEX.Tcut", nullptr, -1, nullptr, nullptr},
    {"X[4]", "AirToL_HEX.Reh", nullptr, -1, nullptr, nullptr},
    {"X[5]", "AirToL_HEX.Rec", nullptr, -1, nullptr, nullptr},
    {"X[6]", "AirToL_HEX.mh", nullptr, -1, nullptr, nullptr},
    {"X[7]", "AirToL_HEX.mc", nullptr, -1, nullptr, nullptr},
    {"X[8]", "AirToL_HEX.hah", nullptr, -1, nullptr, nullptr},
    {"X[9]", "AirToL_HEX.hac", nullptr, -1, nullptr, nullptr},
    {"X[10]", "fd.Nx_filt.y", nullptr, -1, nullptr, nullptr},
    {"X[11]", "fd.Ny_filt.y", nullptr, -1, nullptr, nullptr},
    {"X[12]", "fd.Pamb_filt.y", nullptr, -1, nullptr, nullptr},
    {"X[13]", "fd.Nz_filt.y", nullptr, -1, nullptr, nullptr},
    {"X[14]", "fd.Tamb_filt.y", nullptr, -1, nullptr, nullptr},
    {"X[15]", "fd.Ma_filt.y", nullptr, -1, nullptr, nullptr},
    {"X[16]", "fd.Alt_filt.y", nullptr, -1, nullptr, nullptr},
    {"X[17]", "pipeA.m", nullptr, -1, nullptr, nullptr},
    {"X[18]", "pipeA.Re", nullptr, -1, nullptr, nullptr},
    {"X[19]", "pipeA.Tw", nullptr, -1, nullptr, nullptr},
    {"X[20]", "pipeA.Dpg", nullptr, -1, nullptr, nullptr},
    {"X[21]", "pipeA.h", nullptr, -1, nullptr, nullptr},
    {"X[22]", "pipeA.delayTime", nullptr, -1, nullptr, nullptr},
    {"X[23]", "pipeA.Text_fd", nullptr, -1, nullptr, nullptr},
    {"X[24]", "pipeB.m", nullptr, -1, nullptr, nullptr},
    {"X[25]", "pipeB.Re", nullptr, -1, nullptr, nullptr},
    {"X[26]", "pipeB.Tw", nullptr, -1, nullptr, nullptr},
    {"X[27]", "pipeB.Dpg", nullptr, -1, nullptr, nullptr},
    {"X[28]", "pipeB.h", nullptr, -1, nullptr, nullptr},
    {"X[29]", "pipeB.delayTime", nullptr, -1, nullptr, nullptr},
    {"X[30]", "pipeB.Text_fd", nullptr, -1, nullptr, nullptr},
    {"X[31]", "pumpSK01955_1.m", nullptr, -1, nullptr, nullptr},
    {"X[32]", "pumpSK01955_1.h", nullptr, -1, nullptr, nullptr},
    {"X[33]", nullptr, "body temperature of pumpSK01955_1", -1, nullptr, nullptr},
    {"X[34]", nullptr, "pressure of nodePumpToHEX", -1, nullptr, nullptr},
    {"X[35]", "nodePumpToHEX.vp", nullptr, -1, nullptr, nullptr},
    {"X[36]", "nodePumpToHEX.h", nullptr, -1, nullptr, nullptr},
    {"X[37]", nullptr, "pressure of nodeHEXToPipeA", -1, nullptr, nullptr},
    {"X[38]", "nodeHEXToPipeA.vp", nullptr, -1, nullptr, nullptr},
    {"X[39]", "nodeHEXToPipeA.h", nullptr, -1, nullptr, nullptr},
    {"X[40]", "phSrc.hut", nullptr, -1, nullptr, nullptr},
    {"X[41]", nullptr, "pressure of coolinPackAir", -1, nullptr, nullptr},
    {"X[42]", "coolinPackAir.hut", nullptr, -1, nullptr, nullptr},
    {"X[43]", "eCS.firstOrder.y", nullptr, -1, nullptr, nullptr},
    {"X[44]", "eCS.firstOrder1.y", nullptr, -1, nullptr, nullptr},
    {"X[45]", nullptr, "pressure of nodeAirOutlet", -1, nullptr, nullptr},
    {"X[46]", "nodeAirOutlet.vp", nullptr, -1, nullptr, nullptr},
    {"X[47]", "nodeAirOutlet.h", nullptr, -1, nullptr, nullptr},
    {"X[48]", "pipeC.m", nullptr, -1, nullptr, nullptr},
    {"X[49]", "pipeC.Re", nullptr, -1, nullptr, nullptr},
    {"X[50]", "pipeC.Tw", nullptr, -1, nullptr, nullptr},
    {"X[51]", "pipeC.Dpg", nullptr, -1, nullptr, nullptr},
    {"X[52]", "pipeC.h", nullptr, -1, nullptr, nullptr},
    {"X[53]", "pipeC.delayTime", nullptr, -1, nullptr, nullptr},
    {"X[54]", "pipeC.Text_fd", nullptr, -1, nullptr, nullptr},
    {"X[55]", "acc2_1.p", nullptr, -1, nullptr, nullptr},
    {"X[56]", "acc2_1.h", nullptr, -1, nullptr, nullptr},
};
const int vrxModelVariableCount = sizeof vrxModelVariables / sizeof vrxModelVariables[0];

/* The initial equations (equations_, the sections of earlyInitialStates and
 * initialEquations) assign these states, whatever they held: the flight-data
 * filters from their start parameters (fd.Nx_filt.y to fd.Alt_filt.y from
 * DP[29] to DP[35]), the two lags of eCS from theirs (DP[99], DP[103]), and
 * of each pipe the delay time from its density, volume and mass flow and the
 * lagged outside temperature from the flight total temperature. They solve
 * no system of equations for a state. */
const int vrxCalculatedStates[] = {
    10, 11, 12, 13, 14, 15, 16,  /* the flight-data filters */
    43, 44,                      /* the lags of eCS */
    22, 23, 29, 30, 53, 54,      /* delay time and outside temperature of each pipe */
};
const int vrxCalculatedStateCount = sizeof vrxCalculatedStates / sizeof vrxCalculatedStates[0];

}
