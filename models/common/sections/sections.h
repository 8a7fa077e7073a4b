/* sections: the section scheme of generated equation code, shared by the
 * units velm and brisa, and the frame pieces of the units: the call record,
 * the close of the call, the template-copy check and the empty Jacobian
 * data (the last two also for pardo and engine). Every run of equations
 * belongs to a section; at the section's start its condition is written
 * into the instance's sectionActive word and the section's statements run
 * only while that word is set. Equation functions are cut into
 * continuations that begin inside the section the previous one left open
 * and read the word as they find it.
 *
 * Each vrxSection* function computes one kind of condition, stores it in
 * did->sectionActive and returns it. The tests of an initial pass have the
 * side effect that the block entry relies on: finding the call initial
 * requests one more event-iteration pass (relationChanged), whether or not
 * the rest of the condition holds, so that an initial call always iterates.
 *
 * Owns no state. The section word lives in the instance data rather than in
 * a process-wide variable, so that calls on different instances of one unit
 * do not disturb each other's sections. */
#ifndef VRX_SECTIONS_H
#define VRX_SECTIONS_H

#include "kxblock5.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Words of the integer run-setting block the generated code reads. */
enum {
    VRX_SECTION_IUSER_LOG = 1,          /* log flags handed to the relation services */
    VRX_SECTION_IUSER_OPTIONAL = 4,     /* optional events allowed */
    VRX_SECTION_IUSER_NO_INITIAL = 10,  /* initial equations are not solved by the model */
    /* Skip the equations of this pass. The Linux block entry clears this word
     * before every call; the Windows block has no such word (its integer
     * block ends at word 10), so there a pass is never skipped. */
    VRX_SECTION_IUSER_SKIP = 12
};

/* Initial section: an initial pass (or an extra initialisation pass) that is
 * not a further pass of a one-iteration request. */
int vrxSectionInitial(VRXInstanceData* did);
/* Initial section while no homotopy is under way or at its first point. */
int vrxSectionInitialAtHomotopyStart(VRXInstanceData* did);
/* Initial section while no homotopy is under way or before its first step. */
int vrxSectionInitialBeforeHomotopy(VRXInstanceData* did);
/* Parameter section: the parameters changed since the previous call; during
 * a homotopy only at its first point. */
int vrxSectionParameter(VRXInstanceData* did);
/* Initial-equation section: the model solves its initial equations in this
 * pass (in an extra initialisation pass only in the second one). */
int vrxSectionInitialEquation(VRXInstanceData* did, const int* IUSER);
/* Initial-equation section before a homotopy step and outside further
 * passes of a one-iteration request. */
int vrxSectionInitialEquationBeforeHomotopy(VRXInstanceData* did, const int* IUSER);
/* End-of-initialisation section: as the initial-equation section, but also
 * when the model does not solve the initial equations itself. */
int vrxSectionEndOfInitialisation(VRXInstanceData* did);
/* Level-n section, n = 1 (outputs), 2 (derivatives), 3 (event-only
 * quantities): the caller asks for level n or more and it is not computed
 * yet, or this is an event pass, or the call asks for event indicators
 * (level 4); never while a one-iteration request suppresses the levels. */
int vrxSectionLevel(VRXInstanceData* did, int n, int idemand, int icall);
/* Always-section: sets the word. */
int vrxSectionAlways(VRXInstanceData* did);

/* Guard of an equation function: its equations run only while the pass is
 * not skipped and the status is 0 or a terminate request (-999). */
int vrxPartMayRun(const int* IUSER, int QiErr);
/* Epilogue of every equation function: a recorded error becomes the status. */
void vrxPartEpilogue(const VRXInstanceData* did, int* QiErr);

/* The flag that the end of initialisation and the end of every call hand to
 * the parameter-change hook: an optional event pass asked for event
 * indicators. */
int vrxOptionalEventFlag(const VRXInstanceData* did, int idemand, const int* IUSER);

/* The arrays and words one call of an equation part works on, handed to the
 * part's helpers instead of the 18 arguments. */
typedef struct VrxCall {
    int* idemand;
    int* icall;
    double* time;
    double* X;
    double* U;
    double* DP;
    double* F;
    double* Y;
    double* W;
    double* QZ;
    int* IUSER;
    VRXInstanceData* did;
} VrxCall;

/* Jacobian data of a unit without column groups: finite-difference
 * Jacobians go column by column. Placed inside the unit's extern "C" block. */
#define VRX_DEFINE_NO_JACOBIAN_GROUPS()                                                        \
    extern const int QJacobianDefined_ = 0;                                                    \
    extern const int QJacobianCG_[] = {0, 0, 0};                                               \
    extern const int QJacobianGC_[] = {0};                                                     \
    double QJacobianCD_[1]

/* The model's parameter-change hook, as the end of initialisation calls it. */
typedef void (*VrxInitializeDataNewFunction)(double* time, double* X, double* XD, double* U,
                                             double* DP, int* IP, int* LP, double* F, double* Y,
                                             double* W, double* QZ, double* DUSER, int* IUSER,
                                             char** CUSER, VRXInstanceData* did, int kind,
                                             int flag);

/* Body of the end-of-initialisation section (the caller has opened it):
 * icall = 0, the hook with kind 2 outside the initial flag, and the end of a
 * homotopy. Returns 1 when the equation function must end at once because a
 * homotopy step below lambda 1 was accepted (errorCode -996 unless an error
 * is already recorded); 0 otherwise. */
int vrxEndOfInitialisation(int* idemand, int* icall, double* time, double* X, double* XD,
                           double* U, double* DP, int* IP, int* LP, double* F, double* Y,
                           double* W, double* QZ, double* DUSER, int* IUSER, char** CUSER,
                           VRXInstanceData* did, VrxInitializeDataNewFunction hook);

/* Close of every call whose guard held: the always-section, the hook with
 * kind 1 and the optional-event flag, and the release of the call's
 * temporaries. */
void vrxEndOfCall(int* idemand, double* time, double* X, double* XD, double* U, double* DP,
                  int* IP, int* LP, double* F, double* Y, double* W, double* QZ, double* DUSER,
                  int* IUSER, char** CUSER, VRXInstanceData* did,
                  VrxInitializeDataNewFunction hook);

/* The simulator kernel's form of the discrete-value check (initializeData):
 * the hook runs on a private copy of the template with the given flags, so
 * that the flags and remembered values it sets do not reach the instances
 * copied from the template later. Nothing runs when the copy cannot be had. */
void vrxInitializeDataOnTemplateCopy(VrxInitializeDataNewFunction hook, double* time, double* X,
                                     double* XD, double* U, double* DP, int* IP, int* LP,
                                     double* F, double* Y, double* W, double* QZ, double* DUSER,
                                     int* IUSER, char** CUSER, int kind, int initial, int event,
                                     int flag);

/* ---- relations of generated code ----
 * Relation i (numbered from 1 over the model) owns the indicators QZ[2i-2]
 * and QZ[2i-1] and its slots in the instance data: the crossing value
 * (left minus right operand), its scale max(|left|, 1), the hysteresis
 * offset, the value word and the used mark. sense 1 makes the relation true
 * for a negative crossing value ("<"), 0 for a positive one (">"); invert 1
 * negates the result (">=" is 1, 1 and "<=" is 0, 1). */

/* A relation whose value changes only in event passes: the handler decides
 * it there; between events the value word keeps the last decision. Returns
 * the value word. */
int vrxRelationStored(VRXInstanceData* did, double* QZ, const int* IUSER, int i, double left,
                      double right, const char* text, const char* crossingText, int sense,
                      int invert);
/* A relation decided by the handler at every call (limiters); the handler
 * writes the indicators. Returns the relation's value. */
int vrxRelationDecided(VRXInstanceData* did, double* QZ, const int* IUSER, int idemand,
                       double time, int i, double left, double right, const char* text,
                       const char* crossingText, int sense, int invert);

#ifdef __cplusplus
}
#endif

#endif /* VRX_SECTIONS_H */
