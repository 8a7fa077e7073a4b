/* equations_2 (brisa): the rest of the parameter section, the six PWM
 * tables, the constant start values, the state guesses before a homotopy,
 * the kind-0 check of the structural values and the opening of the
 * initial-equation section. */
#include "kxmodel.h"

#include "../common/sections/sections.h"

extern "C" void equations_2(BRISA_EQUATION_ARGS)
{
    if (vrxPartMayRun(IUSER, *QiErr)) {
        for (int table = 0; table < BRISA_TABLE_SLOTS; ++table) {
            if (vrxSectionInitialAtHomotopyStart(did)) *icall = 0;
            vrxSectionParameter(did);
        }
        if (vrxSectionInitial(did)) *icall = 0;
        if (vrxSectionInitial(did)) *icall = 0;
        if (vrxSectionInitialBeforeHomotopy(did)) *icall = 0;
        if (vrxSectionInitialEquationBeforeHomotopy(did, IUSER)) *icall = 0;
        if (vrxSectionInitial(did)) *icall = 0;
        vrxSectionAlways(did);
        initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 0, 0);
        if (vrxSectionInitial(did)) *icall = 0;
        if (vrxSectionInitialEquation(did, IUSER)) *icall = 0;
    }
    vrxPartEpilogue(did, QiErr);
}
