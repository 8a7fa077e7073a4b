/* Equation parts 6 to 21 until their equations exist. Each keeps what the
 * rest of the model relies on: the guard and the epilogue; part 12 ends the
 * initialisation and opens the level-1 section, part 13 opens the level-2
 * section, part 21 the level-3 section and closes the call with the kind-1
 * check of the structural values. The parts of the initialisation problem
 * and the level sections have no equations yet, so a step only updates the
 * bookkeeping outputs and the derivatives stay as initialisation left them. */
#include "kxmodel.h"

#include "kxruntime_glue.h"
#include "../common/sections/sections.h"

namespace {

/* A part that holds one section: the guard includes the section word. */
void singleSectionPart(const int* IUSER, VRXInstanceData* did, int* QiErr)
{
    if (vrxPartMayRun(IUSER, *QiErr) && did->sectionActive) {
    }
    vrxPartEpilogue(did, QiErr);
}

}  // namespace

extern "C" {

#define BRISA_SINGLE_SECTION_PART(n)                                                           \
    void equations_##n(BRISA_EQUATION_ARGS)                                                    \
    {                                                                                          \
        BRISA_EQUATION_ARGS_USED;                                                              \
        singleSectionPart(IUSER, did, QiErr);                                                  \
    }

BRISA_SINGLE_SECTION_PART(15)
BRISA_SINGLE_SECTION_PART(16)
BRISA_SINGLE_SECTION_PART(17)
BRISA_SINGLE_SECTION_PART(18)
BRISA_SINGLE_SECTION_PART(19)
BRISA_SINGLE_SECTION_PART(20)

#undef BRISA_SINGLE_SECTION_PART

/* The level-2 section continues; the level-3 section opens; every call whose
 * guard held ends with the kind-1 check and the release of the temporaries. */
void equations_21(BRISA_EQUATION_ARGS)
{
    if (vrxPartMayRun(IUSER, *QiErr)) {
        if (vrxSectionLevel(did, 3, *idemand, *icall)) *icall = 3;
        vrxEndOfCall(idemand, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did,
                     initializeDataNew);
    }
    vrxPartEpilogue(did, QiErr);
}

}  // extern "C"
