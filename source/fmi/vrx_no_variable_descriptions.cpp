/* The description table of a unit that has none (the test fixtures): every
 * variable takes its category's kind. A file of its own, so that the runtime
 * archive member holding it is linked only into a unit that defines no table
 * of its own (a DLL has no usable weak symbols). */
#include "fmiVariableKinds.h"

extern "C" {
extern const VrxVariableDescription vrxModelVariables[] = {{nullptr, nullptr, nullptr, -1, nullptr, nullptr}};
extern const int vrxModelVariableCount = 0;
}
