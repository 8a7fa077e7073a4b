/* The table of computed states of a unit whose initial equations compute no
 * state: none. A file of its own, so that the runtime archive member holding
 * it is linked only into a unit that defines no table of its own (a DLL has
 * no usable weak symbols). */
#include "fmiVariableKinds.h"

extern "C" {
extern const int vrxCalculatedStates[] = {0};
extern const int vrxCalculatedStateCount = 0;
}
