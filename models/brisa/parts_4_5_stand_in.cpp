/* Stand-ins of equation parts 4 and 5 until their equations exist: the guard
 * and the epilogue every part has. */
#include "kxmodel.h"

#include "../common/sections/sections.h"

extern "C" {

void equations_4(BRISA_EQUATION_ARGS)
{
    (void)idemand, (void)icall, (void)time, (void)X, (void)XD, (void)U, (void)DP, (void)IP;
    (void)LP, (void)F, (void)Y, (void)W, (void)QZ, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
    }
    vrxPartEpilogue(did, QiErr);
}

void equations_5(BRISA_EQUATION_ARGS)
{
    (void)idemand, (void)icall, (void)time, (void)X, (void)XD, (void)U, (void)DP, (void)IP;
    (void)LP, (void)F, (void)Y, (void)W, (void)QZ, (void)DUSER, (void)CUSER;
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
    }
    vrxPartEpilogue(did, QiErr);
}

}  // extern "C"
