/* description (tresk): what the model description says of tresk beyond its
 * dimensions, start values and GUID: the model's names, the demand level at
 * which it computes each output, and what each output depends on. Linked
 * into the unit (the kernel's declaration pass names the variables by it,
 * the interface takes the kinds of the variables from it) and into the
 * description generator. */
#include "vrx_describe.h"

extern "C" {

const char vrxModelName[] = "Ostrel.tresk.tresk";
const char vrxModelIdentifier[] = "tresk";

const VrxVariableDescription vrxModelVariables[] = {
    {"U[0]", "Aircraft_State", nullptr, -1, nullptr, nullptr},
    {"U[1]", nullptr, "passed through to Y[0]", -1, nullptr, nullptr},
    {"Y[0]", nullptr, "copy of U[1]", 1, "continuous", "U[1]"},
    {"Y[1]", nullptr, "Aircraft_State rounded to the nearest whole number, halves away from zero",
     1, "discrete", "U[0]"},
};
const int vrxModelVariableCount = sizeof vrxModelVariables / sizeof vrxModelVariables[0];

}
