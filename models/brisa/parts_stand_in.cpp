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

BRISA_SINGLE_SECTION_PART(6)
BRISA_SINGLE_SECTION_PART(7)
BRISA_SINGLE_SECTION_PART(8)
BRISA_SINGLE_SECTION_PART(9)
BRISA_SINGLE_SECTION_PART(10)
BRISA_SINGLE_SECTION_PART(11)
BRISA_SINGLE_SECTION_PART(14)
BRISA_SINGLE_SECTION_PART(15)
BRISA_SINGLE_SECTION_PART(19)
BRISA_SINGLE_SECTION_PART(20)

#undef BRISA_SINGLE_SECTION_PART

/* The initial-equation section continues; the end of initialisation; the
 * level-1 section opens. */
void equations_12(BRISA_EQUATION_ARGS)
{
    if (vrxPartMayRun(IUSER, *QiErr)) {
        if (vrxSectionEndOfInitialisation(did) &&
            vrxEndOfInitialisation(idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ,
                                   DUSER, IUSER, CUSER, did, initializeDataNew)) {
            vrxPartEpilogue(did, QiErr);
            return;
        }
        if (vrxSectionLevel(did, 1, *idemand, *icall)) *icall = 1;
    }
    vrxPartEpilogue(did, QiErr);
}

/* The level-1 section continues; the level-2 section opens. */
void equations_13(BRISA_EQUATION_ARGS)
{
    BRISA_EQUATION_ARGS_USED;
    if (vrxPartMayRun(IUSER, *QiErr)) {
        if (vrxSectionLevel(did, 2, *idemand, *icall)) *icall = 2;
    }
    vrxPartEpilogue(did, QiErr);
}

}  // extern "C"
