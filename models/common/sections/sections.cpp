/* sections: conditions of the section kinds of generated equation code and
 * the guard, epilogue and end-of-initialisation steps every unit repeats.
 * Owns no state (see sections.h). */
#include "sections.h"

#include <cstdlib>
#include <cstring>

#include "kxruntime_glue.h"

namespace {

// Any nonzero condition is stored as exactly 1. The return value is the stored word itself, so a
// caller may test either one.
int store(VRXInstanceData* did, int condition)
{
    did->sectionActive = condition != 0;
    return did->sectionActive;
}

/* An initial pass or an extra initialisation pass. Finding the call initial
 * requests another pass. */
int initialPass(VRXInstanceData* did)
{
    // An extra initialisation pass is recognised first and leaves relationChanged alone; the
    // request for another pass comes solely from the initial flag.
    if (did->extraIteration != 0) return 1;
    if (did->initial != 1) return 0;
    did->relationChanged = 1;
    return 1;
}

int initialCondition(VRXInstanceData* did)
{
    // initialPass has to stay the left operand: with the operands swapped, oneIteration of 3 or
    // more would short-circuit the test and the request for another pass would be lost.
    return initialPass(did) && did->oneIteration < 3;
}

int initialEquationCondition(VRXInstanceData* did, const int* IUSER)
{
    // An extra pass ignores the NO_INITIAL word. In a normal pass that word is tested before
    // relationChanged is set, so a nonzero value also leaves the request unmade.
    if (did->extraIteration != 0) return did->extraIteration == 2;
    if (did->initial != 1 || IUSER[VRX_SECTION_IUSER_NO_INITIAL] != 0) return 0;
    did->relationChanged = 1;
    return 1;
}

/* Exact comparisons: a NaN lambda is neither 0 nor at most 0. */
int homotopyAtStart(const VRXInstanceData* did)
{
    return did->homotopyActive == 0 || did->lambda == 0.0;
}

// Differs from homotopyAtStart for a negative lambda: -0.1 counts as not started but not as at the
// start.
int homotopyNotStarted(const VRXInstanceData* did)
{
    return did->homotopyActive == 0 || did->lambda <= 0.0;
}

}  // namespace

extern "C" {

int vrxSectionInitial(VRXInstanceData* did) { return store(did, initialCondition(did)); }

int vrxSectionInitialAtHomotopyStart(VRXInstanceData* did)
{
    return store(did, initialCondition(did) && homotopyAtStart(did));
}

int vrxSectionInitialBeforeHomotopy(VRXInstanceData* did)
{
    return store(did, initialCondition(did) && homotopyNotStarted(did));
}

int vrxSectionParameter(VRXInstanceData* did)
{
    return store(did, did->parametersChanged != 0 && homotopyAtStart(did));
}

int vrxSectionInitialEquation(VRXInstanceData* did, const int* IUSER)
{
    return store(did, initialEquationCondition(did, IUSER));
}

int vrxSectionInitialEquationBeforeHomotopy(VRXInstanceData* did, const int* IUSER)
{
    return store(did, initialEquationCondition(did, IUSER) && homotopyNotStarted(did) &&
                          did->oneIteration < 3);
}

int vrxSectionEndOfInitialisation(VRXInstanceData* did)
{
    if (did->extraIteration != 0) return store(did, did->extraIteration == 2);
    if (did->initial != 1) return store(did, 0);
    did->relationChanged = 1;
    return store(did, 1);
}

int vrxSectionLevel(VRXInstanceData* did, int n, int idemand, int icall)
{
    // With n = 2, idemand = 2 and icall = 1 the section opens; once icall is 2 it stays shut
    // unless an event pass or level 4 forces it. A oneIteration of -1 overrides all of these.
    return store(did, ((idemand >= n && icall < n) || did->event != 0 || idemand == 4) &&
                          did->oneIteration != -1);
}

int vrxSectionAlways(VRXInstanceData* did) { return store(did, 1); }

int vrxPartMayRun(const int* IUSER, int QiErr)
{
#if VRX_WINDOWS_BUILD
    (void)IUSER;
    const int skip = 0;
#else
    const int skip = IUSER[VRX_SECTION_IUSER_SKIP];
#endif
    return skip == 0 && (QiErr == 0 || QiErr == -999);
}

void vrxPartEpilogue(const VRXInstanceData* did, int* QiErr)
{
    // With no recorded error the status is left as it is, so a terminate request of -999 survives
    // the epilogue.
    if (did->errorCode != 0) *QiErr = did->errorCode;
}

int vrxOptionalEventFlag(const VRXInstanceData* did, int idemand, const int* IUSER)
{
    return did->eventOptional != 0 && IUSER[VRX_SECTION_IUSER_OPTIONAL] != 0 && idemand == 4;
}

int vrxEndOfInitialisation(int* idemand, int* icall, double* time, double* X, double* XD,
                           double* U, double* DP, int* IP, int* LP, double* F, double* Y,
                           double* W, double* QZ, double* DUSER, int* IUSER, char** CUSER,
                           VRXInstanceData* did, VrxInitializeDataNewFunction hook)
{
    *icall = 0;
    // The hook must see initial as 0. Afterwards the flag is set to 1 outright, not restored from
    // a saved value.
    did->initial = 0;
    hook(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 2,
         vrxOptionalEventFlag(did, *idemand, IUSER));
    did->initial = 1;
    if (did->homotopyActive == 0) return 0;
    if (did->lambda < 1.0) {
        /* An accepted homotopy step: the block entry moves lambda on. */
        if (did->errorCode == 0) did->errorCode = -996;
        return 1;
    }
    // Reached with lambda at its end. A lambda of 0.4 has already returned 1 above, while 1.02
    // ends the homotopy here and is set back to exactly 1.
    did->homotopyActive = 0;
    did->lambda = 1.0;
    return 0;
}

// The larger of |a| and 1: -250 gives 250 and 0.3 gives 1. A NaN fails both comparisons and gives
// 1.
static double relationScale(double a) { return a > 1 ? a : (-a > 1 ? -a : 1.0); }

int vrxRelationStored(VRXInstanceData* did, double* QZ, const int* IUSER, int i, double left,
                      double right, const char* text, const char* crossingText, int sense,
                      int invert)
{
    // The slots differ in their base: for i = 3 the value, scale and hysteresis are at index 2,
    // the indicators at QZ[4] and QZ[5], but the state and the evaluated mark at index 3.
    VRX_relationValue(did)[i - 1] = left - right;
    VRX_relationScale(did)[i - 1] = relationScale(left);
    if (did->event != 0)
        handleevent4func(did, text, crossingText, i, IUSER[VRX_SECTION_IUSER_LOG], sense, invert);
    // Formed after the handler call, so the hysteresis is the one in force once an event has been
    // handled. Both indicators get the same number.
    QZ[2 * i - 2] = QZ[2 * i - 1] =
        VRX_relationValue(did)[i - 1] - VRX_relationHysteresis(did)[i - 1];
    VRX_relationEvaluated(did)[i] = 1;
    return VRX_relationState(did)[i];
}

int vrxRelationDecided(VRXInstanceData* did, double* QZ, const int* IUSER, int idemand,
                       double time, int i, double left, double right, const char* text,
                       const char* crossingText, int sense, int invert)
{
    VRX_relationValue(did)[i - 1] = left - right;
    VRX_relationScale(did)[i - 1] = relationScale(left);
    return handleevent4Sfunc(did, text, crossingText, QZ, i, idemand == 4 ? 1 : 0, time,
                             IUSER[VRX_SECTION_IUSER_LOG], sense, invert);
}

void vrxEndOfCall(int* idemand, double* time, double* X, double* XD, double* U, double* DP,
                  int* IP, int* LP, double* F, double* Y, double* W, double* QZ, double* DUSER,
                  int* IUSER, char** CUSER, VRXInstanceData* did,
                  VrxInitializeDataNewFunction hook)
{
    vrxSectionAlways(did);
    hook(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 1,
         vrxOptionalEventFlag(did, *idemand, IUSER));
    // Comes last because it drops every mark, so temporaries must not be used after it.
    PopAllMarks();
}

void vrxInitializeDataOnTemplateCopy(VrxInitializeDataNewFunction hook, double* time, double* X,
                                     double* XD, double* U, double* DP, int* IP, int* LP,
                                     double* F, double* Y, double* W, double* QZ, double* DUSER,
                                     int* IUSER, char** CUSER, int kind, int initial, int event,
                                     int flag)
{
    // The record size is taken from the layout at run time, so the complete record is copied.
    const size_t size = vrxLayout()->recordSize;
    VRXInstanceData* copy = static_cast<VRXInstanceData*>(std::malloc(size));
    if (!copy) return;
    std::memcpy(copy, &tempData, size);
    // The flags are set between the copy and the hook, so the hook sees them while tempData keeps
    // its own. The copy is bytewise: whatever the record points to remains shared with the
    // template, and the free below releases the record alone.
    copy->initial = initial;
    copy->event = event;
    hook(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, copy, kind, flag);
    std::free(copy);
}

}  // extern "C"
