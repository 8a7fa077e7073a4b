/* equations_1 (brisa): the rest of the initial section and the first half
 * of the parameter section. */
#include "kxmodel.h"

#include "../common/sections/sections.h"

extern "C" void equations_1(BRISA_EQUATION_ARGS)
{
    if (vrxPartMayRun(IUSER, *QiErr)) {
        if (did->sectionActive && did->homotopyActive == 0)
            UpdateInitVars(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 1);
        if (vrxSectionParameter(did)) {
        }
    }
    vrxPartEpilogue(did, QiErr);
}
