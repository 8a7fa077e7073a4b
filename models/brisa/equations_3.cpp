/* equations_3 (brisa): the state starts of the initialisation problem, the
 * six PWM tables again with the fault-mode conversions, the initialisation
 * of the control layer and the potentiometer outputs. */
#include "kxmodel.h"

#include "../common/sections/sections.h"

extern "C" void equations_3(BRISA_EQUATION_ARGS)
{
    if (vrxPartMayRun(IUSER, *QiErr)) {
        for (int table = 0; table < BRISA_TABLE_SLOTS; ++table) {
            if (vrxSectionInitialAtHomotopyStart(did)) *icall = 0;
            if (vrxSectionInitialEquation(did, IUSER)) *icall = 0;
        }
        if (vrxSectionInitialEquation(did, IUSER)) *icall = 0;
    }
    vrxPartEpilogue(did, QiErr);
}
