/* kxblock5: the model block interface. The block entry kxblock_tid through
 * which every evaluation of the generated equations passes, the instance data
 * VRXInstanceData with its template and accessors, time events and sampling,
 * crossing prediction, the model's dimension and declaration entries,
 * auxiliary strings, and the relation and rounding event handlers.
 *
 * Layout of the instance data. The runtime is compiled once per build flavour,
 * while the sizes of several parts of the record (relations, delays, model
 * arrays, sample clocks, timers, external objects, auxiliary strings, the
 * generated code's own storage) are constants of each model unit. A record is
 * therefore one contiguous block of memory:
 *
 *   [ VRXInstanceData: every fixed-size field ][ model-sized areas ... ]
 *
 * The areas follow the fixed part and are found through byte offsets from the
 * start of the record. The offsets live in one process-wide constant record,
 * vrxInstanceLayout (an lvalue; vrxLayout() gives its address), which the
 * model unit defines from its counts with
 * VRX_DEFINE_INSTANCE_LAYOUT (below; computed at compile time, so it is valid
 * before any code runs). Because offsets are relative to the record, a byte
 * copy of a record (instantiation from the template, instance states,
 * serialised images) finds its own areas without any re-binding; and because
 * the offsets are not stored inside the record, a restored image cannot move
 * them. Generated code reaches an area through the accessor named after the
 * field: VRX_relationState(did)[i], VRX_relationValue(did)[i - 1],
 * VRX_modelArrays(did)[k], VRX_delays(did), VRX_sampleCounter(did)[k], ...
 * Fixed fields are plain members: did->initial, did->event, did->sectionActive.
 *
 * The template: the record size is vrxLayout()->recordSize (also in
 * vrx_allowMultipleInstances and vrxInstanceDataSize()). The runtime builds
 * the template tempData once, on first use, from the layout: zero everywhere
 * except lambda 1, lambdaStep 0.1, lastEventTime and nextTimeEventCandidate
 * 1e30, maxEventIterations 25 and timeZeroLength; then the model's optional hook
 * vrxInitializeTemplateAreas gives its own areas their values. tempData is an
 * lvalue of type VRXInstanceData (&tempData is the template record); it must
 * never be copied by struct assignment, only as recordSize bytes
 * (VRXInitializeDid). The same holds for every record: a VRXInstanceData
 * object alone (for instance on the stack) has only the fixed fields; areas
 * exist only in a record of recordSize bytes.
 *
 * Model symbols the runtime calls (equations_, UpdateInitVars, GetDimensions2,
 * Buffersize, QNLmax and the counters, the layout, the template hook) are
 * referenced weakly, so that the runtime links without a model: a missing
 * equations_ makes a block call a no-op, a missing layout means a model
 * without relations, delays or other areas.
 *
 * Process-wide state owned here: the copies of the model dimensions (nx_ ...),
 * the crossing-prediction statics, the template, the resource-folder and
 * own-path buffers. Per thread: the recovery-point flag of the block entry. */
#ifndef KXBLOCK5_H
#define KXBLOCK5_H

#include <stddef.h>
#include <stdint.h>

#include "crvf.h"
#include "kxaux.h"
#include "kxres.h"
#include "kxruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- records ----------------------------------------------------------- */

/* One delay buffer: x and y are the two halves of one block of 2*size doubles
 * (abscissae, values); size 0 while the record holds no block. */
typedef struct DelayStruct {
    double* x;
    double* y;
    double delayTime;
    int32_t size;
    int32_t first;
    int32_t read;
    int32_t last;
} DelayStruct;

/* An external object of the instance; an empty object pointer marks a free slot. */
typedef void (*VRXExternalObjectDestructor)(void* object);
typedef struct ExternalObjectSlot {
    void* object;
    VRXExternalObjectDestructor destructor;
} ExternalObjectSlot;

enum {
    CorvaneTimeZeroLength = 100000,
    VRX_AUX_STRING_LENGTH = 500,     /* bytes of one auxiliary string slot */
    VRX_RESOURCES_PATH_LENGTH = 1024
};

/* Values that the generated parameter-change check and the derivative memory
 * keep across calls. The single values (time stamps and their saved copies)
 * read -1e33 after every initial call; the three flags 0. The value arrays
 * (parameterValues, parameterValuesSaved: one per remembered structural
 * parameter; derivativeCurrent, derivativePrevious, derivativeSaved: the
 * group of remembered derivatives) are areas of the record. When an event
 * evaluation changes nothing, the block entry writes tAsaved, tBsaved and
 * derivativeSaved back over tA, tB and derivativeCurrent while `saved` is set. */
typedef struct VRXParameterMemory {
    double tA;
    double tAprev;
    double tB;
    double tBprev;
    double tAsaved;
    double tBsaved;
    int copyRequestA;
    int copyRequestB;
    int saved;
} VRXParameterMemory;

/* The fixed part of an instance's record. Field order follows the record's
 * documented order; the model-sized fields are areas (see the opening comment
 * and the VRX_<field> accessors). */
typedef struct VRXInstanceData {
    BasicDCorvsimStruct* basicD;   /* the instance's real run-setting block */
    BasicICorvsimStruct* basicI;   /* the instance's integer run-setting block */
    int oneIteration;              /* 0 iterate, 2 first pass, 3 further pass, 4 finish, 5 single, -1 */
    int haveEventIterated;
    int eventOptional;
    int inBlockCall;               /* re-entry guard of the block entry */
    /* area: delays, modelArrays */
    double time;
    double initialTime;
    double lastEventTime;          /* crossing prediction */
    double stepLength;
    double scaledStepLength;
    int event;
    int extraIteration;
    int eventIteration;
    int maxEventIterations;
    double eventEpsilon;
    int initialized;
    int initialPending;
    int initializationCount;
    int homotopyStepReduced;
    int errorCode;                 /* GlobalErrorPointer */
    int restartRequest;
    double lambda;
    double lambdaLastGood;
    double lambdaStep;
    int homotopyUsed;
    int homotopyActive;
    double nextTimeEventCandidate;
    VRXParameterMemory parameterMemory;
    /* area: timers */
    int timerCount;
    int timeZeroLength;
    double timeZero[CorvaneTimeZeroLength];
    /* area: generated, relationEvaluated */
    int homotopyInitCount;
    /* areas: sampleCounter, sampleNext, sampleStarted, sampleActive,
     * relationState, relationValue, relationSpare, relationEpsilon,
     * relationHysteresis, relationScale, previousCrossings, crossingNow,
     * crossingPrev1, crossingPrev2, crossingPrev3 */
    int initial;
    int relationChanged;
    int relationChangedInEvent;
    int relationChangedS;
    int parametersChanged;
    /* area: externalObjects */
    int parameterChangeCount;      /* copy of iuser[8] */
    int enforceWhen;
    /* caller-owned Jacobian buffers (SetCorvaneJacobianPointers2) */
    double* jacobianA;
    double* jacobianB;
    double* jacobianC;
    double* jacobianD;
    int jacobianNx;
    int jacobianNu;
    int jacobianNy;
    double* jacobianPatternValues;
    int* jacobianPatternIndexA;
    int* jacobianPatternIndexB;
    int jacobianPatternCount;
    int jacobianDone;
    /* area: auxStrings, auxStringTable */
    int sectionActive;             /* active word of the generated code's current section */
    char resourcesPath[VRX_RESOURCES_PATH_LENGTH];
} VRXInstanceData;

/* Counts of the model-sized areas; model constants. */
typedef struct VRXModelSizes {
    int nrel;              /* relations: per-relation arrays hold nrel + 1 entries */
    int nDelays;           /* delay records */
    int nModelArrays;      /* doubles of modelArrays */
    int nTimers;           /* profiling timer entries */
    int nExternalObjects;  /* external-object slots */
    int nAuxStrings;       /* auxiliary string slots of VRX_AUX_STRING_LENGTH bytes */
    int nSampleClocks;     /* sample clocks: the sample arrays hold at least one entry */
    int nParameterValues;  /* remembered structural-parameter values */
    int nDerivativeGroup;  /* remembered derivatives */
    size_t generatedBytes; /* the generated code's own storage */
} VRXModelSizes;

/* Byte offsets of the areas from the start of a record, and the record size. */
typedef struct VRXInstanceLayout {
    VRXModelSizes sizes;
    size_t recordSize;
    size_t delays;
    size_t modelArrays;
    size_t timers;
    size_t generated;
    size_t parameterValues;
    size_t parameterValuesSaved;
    size_t derivativeCurrent;
    size_t derivativePrevious;
    size_t derivativeSaved;
    size_t relationEvaluated;
    size_t sampleCounter;
    size_t sampleNext;
    size_t sampleStarted;
    size_t sampleActive;
    size_t relationState;
    size_t relationValue;
    size_t relationSpare;
    size_t relationEpsilon;
    size_t relationHysteresis;
    size_t relationScale;
    size_t previousCrossings;
    size_t crossingNow;
    size_t crossingPrev1;
    size_t crossingPrev2;
    size_t crossingPrev3;
    size_t externalObjects;
    size_t auxStrings;
    size_t auxStringTable;
} VRXInstanceLayout;

/* The model unit's layout, vrxModelInstanceLayout (VRX_DEFINE_INSTANCE_LAYOUT).
 * Referenced weakly: a unit without one (the runtime's own tests) runs with
 * the default layout of a model without relations, one delay record and one
 * timer. vrxLayout() and vrxInstanceLayout give the layout in force. */
#ifdef _WIN32
/* A DLL has no usable weak symbols: every Windows unit defines its layout. */
extern const VRXInstanceLayout vrxModelInstanceLayout;
extern const VRXInstanceLayout vrxDefaultInstanceLayout;
static inline const VRXInstanceLayout* vrxLayout(void) { return &vrxModelInstanceLayout; }
#else
extern const VRXInstanceLayout vrxModelInstanceLayout __attribute__((weak));
extern const VRXInstanceLayout vrxDefaultInstanceLayout;
static inline const VRXInstanceLayout* vrxLayout(void)
{
    return &vrxModelInstanceLayout ? &vrxModelInstanceLayout : &vrxDefaultInstanceLayout;
}
#endif
#define vrxInstanceLayout (*vrxLayout())

/* Record size: a size, not a flag (0 would mean single-instance operation). */
extern size_t vrx_allowMultipleInstances;

/* ---- area accessors ---------------------------------------------------- */

#define VRX_AREA_(did, field, type) \
    ((type*)((char*)(did) + vrxLayout()->field))

static inline DelayStruct* VRX_delays(VRXInstanceData* did) { return VRX_AREA_(did, delays, DelayStruct); }
static inline double* VRX_modelArrays(VRXInstanceData* did) { return VRX_AREA_(did, modelArrays, double); }
static inline ProfilingTimer* VRX_timers(VRXInstanceData* did) { return VRX_AREA_(did, timers, ProfilingTimer); }
static inline void* VRX_generated(VRXInstanceData* did) { return VRX_AREA_(did, generated, void); }
static inline double* VRX_parameterValues(VRXInstanceData* did) { return VRX_AREA_(did, parameterValues, double); }
static inline double* VRX_parameterValuesSaved(VRXInstanceData* did) { return VRX_AREA_(did, parameterValuesSaved, double); }
static inline double* VRX_derivativeCurrent(VRXInstanceData* did) { return VRX_AREA_(did, derivativeCurrent, double); }
static inline double* VRX_derivativePrevious(VRXInstanceData* did) { return VRX_AREA_(did, derivativePrevious, double); }
static inline double* VRX_derivativeSaved(VRXInstanceData* did) { return VRX_AREA_(did, derivativeSaved, double); }
/* int[nrel + 1], 1-based */
static inline int* VRX_relationEvaluated(VRXInstanceData* did) { return VRX_AREA_(did, relationEvaluated, int); }
static inline double* VRX_sampleCounter(VRXInstanceData* did) { return VRX_AREA_(did, sampleCounter, double); }
static inline double* VRX_sampleNext(VRXInstanceData* did) { return VRX_AREA_(did, sampleNext, double); }
static inline int* VRX_sampleStarted(VRXInstanceData* did) { return VRX_AREA_(did, sampleStarted, int); }
static inline int* VRX_sampleActive(VRXInstanceData* did) { return VRX_AREA_(did, sampleActive, int); }
/* int[nrel + 1], 1-based */
static inline int* VRX_relationState(VRXInstanceData* did) { return VRX_AREA_(did, relationState, int); }
/* double[nrel + 1], relation i at entry i - 1 */
static inline double* VRX_relationValue(VRXInstanceData* did) { return VRX_AREA_(did, relationValue, double); }
static inline double* VRX_relationSpare(VRXInstanceData* did) { return VRX_AREA_(did, relationSpare, double); }
static inline double* VRX_relationEpsilon(VRXInstanceData* did) { return VRX_AREA_(did, relationEpsilon, double); }
static inline double* VRX_relationHysteresis(VRXInstanceData* did) { return VRX_AREA_(did, relationHysteresis, double); }
static inline double* VRX_relationScale(VRXInstanceData* did) { return VRX_AREA_(did, relationScale, double); }
/* double[2 nrel + 1] */
static inline double* VRX_previousCrossings(VRXInstanceData* did) { return VRX_AREA_(did, previousCrossings, double); }
static inline double* VRX_crossingNow(VRXInstanceData* did) { return VRX_AREA_(did, crossingNow, double); }
static inline double* VRX_crossingPrev1(VRXInstanceData* did) { return VRX_AREA_(did, crossingPrev1, double); }
static inline double* VRX_crossingPrev2(VRXInstanceData* did) { return VRX_AREA_(did, crossingPrev2, double); }
static inline double* VRX_crossingPrev3(VRXInstanceData* did) { return VRX_AREA_(did, crossingPrev3, double); }
static inline ExternalObjectSlot* VRX_externalObjects(VRXInstanceData* did) { return VRX_AREA_(did, externalObjects, ExternalObjectSlot); }
/* char[nAuxStrings][VRX_AUX_STRING_LENGTH] */
static inline char* VRX_auxStrings(VRXInstanceData* did) { return VRX_AREA_(did, auxStrings, char); }
static inline char** VRX_auxStringTable(VRXInstanceData* did) { return VRX_AREA_(did, auxStringTable, char*); }

/* ---- template and record life ------------------------------------------ */

/* The template record, built on first use. */
VRXInstanceData* VRXTemplateData(void);
#define tempData (*VRXTemplateData())
/* Frees the template; runs by itself when the unit is unloaded. Records
 * copied from it keep their values; a later use builds a new template. */
void VRXReleaseTemplateData(void);

/* Optional hook of the model: gives the model's own areas of the template
 * their initial values (called once, on the zero-filled template). */
void vrxInitializeTemplateAreas(VRXInstanceData* did);

void VRXInitializeDid(VRXInstanceData* did);
int vrxInstanceDataSize(void);
void fetchTempDataAndSizes(VRXInstanceData** templateRecord, uint64_t* size);
/* Clears the run state of a record at the end of a run: the generated
 * storage, the remembered values, model arrays, crossing histories, relation
 * and sampling words; sets the single remembered values to -1e33 and their
 * flags to 0; destroys the external objects from the last slot down; clears
 * the first word of every timer in use. Delay buffers are left alone. */
void VRXResetRunState(VRXInstanceData* did);
/* Copies a record's state into another record (instance states): every byte
 * except what holds addresses of the target's own memory, which the target
 * keeps: its run-setting blocks, Jacobian buffers, external objects, delay
 * records (their contents are copied with the delay functions) and its
 * re-entry guard. Both records belong to the same unit. */
void VRXCopyInstanceData(VRXInstanceData* target, const VRXInstanceData* source);

/* External objects of instance states. A record that holds a state keeps
 * copies of the instance's objects in its own slots, so that a restore can
 * give them back to an instance that closed its own (at termination, or when
 * a failure terminated it); the objects are the table library's, the only
 * kind the models build. A state made from an image carries no objects: its
 * record only remembers which slots held one where the image was written.
 * VRXSnapshotExternalObjects: the slots of `copy` become copies of those of
 * `from` (an empty slot of `from` empties that of `copy`); 0, or 1 when an
 * object could not be copied (its slot stays empty).
 * VRXImageExternalObjects: `did` drops its objects and notes the slots that
 * hold an object in `image`, the record bytes of an image.
 * VRXRefillExternalObjects: each empty slot of `did` takes a copy of the
 * object `from` holds there; a slot that holds an object keeps it. 0 or 1.
 * VRXLacksExternalObjects: whether a slot that held an object in the state
 * `from` is empty in `did` and `from` has no copy for it.
 * VRXReleaseExternalObjects: closes every object of the record, last slot
 * first. */
int VRXSnapshotExternalObjects(VRXInstanceData* copy, VRXInstanceData* from);
void VRXImageExternalObjects(VRXInstanceData* did, const void* image);
int VRXRefillExternalObjects(VRXInstanceData* did, VRXInstanceData* from);
int VRXLacksExternalObjects(VRXInstanceData* did, VRXInstanceData* from);
void VRXReleaseExternalObjects(VRXInstanceData* did);

/* ---- queries of the calling thread's current record ----------------------- */

double CorvsimGetTime2(void);
int isModelicaEvent(void);
double initialTime(void);
ExternalObjectSlot* CorvsimGetExternalObject(void);
/* The current instance's external-object slot a handle names. Handles travel
 * through Reals a host can overwrite and through restored states, so one
 * outside the unit's slots is a runtime error, never an address. */
ExternalObjectSlot* VRXCheckedObjectSlot(int handle);
/* The checked slot a constructor fills: with replace set, an object the slot
 * holds is closed by its destructor; an object without a destructor is of no
 * known kind and is dropped, not closed. The slot then carries `destructor`;
 * the caller builds the object when the slot's object is empty. */
ExternalObjectSlot* VRXClaimObjectSlot(int handle, VRXExternalObjectDestructor destructor,
                                       int replace);
int* GlobalErrorPointer(void);

/* ---- accessors with an explicit record (the template when null) ----------- */

int GetCorvaneOneIteration(VRXInstanceData* did);
void SetCorvaneOneIteration(VRXInstanceData* did, int value);
void SetCorvaneEventOptional(VRXInstanceData* did, int value);
int GetCorvaneHaveEventIterated(VRXInstanceData* did);
void SetCorvaneEnforceWhen(VRXInstanceData* did, int value);
void SetCorvaneJacobianPointers2(VRXInstanceData* did, double* A, double* B, double* C, double* D,
                                 int nx, int nu, int ny, double* patternValues,
                                 int* patternIndexA, int* patternIndexB, int patternCount,
                                 int* done);
void SetCorvaneJacobianPointers(VRXInstanceData* did, double* A, double* B, double* C, double* D,
                                int nx, int nu, int ny, double* patternValues, int* patternIndexA,
                                int* patternIndexB, int patternCount);
ProfilingTimer* GetCorvaneTimers(VRXInstanceData* did, int* count);
void copyDStatesToDid(VRXInstanceData* did, double* discreteA, double* discreteB);
void copyDStatesFromDid(VRXInstanceData* did, double* discreteA, double* discreteB);
double* getBasicDCorvsimStructNew(VRXInstanceData* did);
void InitializeCorvsimStruct(BasicDCorvsimStruct* duser, BasicICorvsimStruct* iuser);
double VRXhomotopy(VRXInstanceData* did, double actual, double simplified);
int VRXIncrementFExternal(void);

/* ---- resource folder and own path -------------------------------------- */

const char* corvsimFMIPath(void);
const char* corvsimResources2(VRXInstanceData* did);
const char* corvsimResources(void);
void corvsimSetResources2(VRXInstanceData* did, const char* text);
void corvsimSetResources(const char* text);

/* ---- block entry ------------------------------------------------------- */

void kxblock_tid(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
                 double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                 double* DUSER, int* IUSER, char** CUSER, VRXInstanceData* did, int* QiErr,
                 int flag);
void kxblock_(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
              double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
              double* DUSER, int* IUSER, char** CUSER, int* QiErr);
void CorvaneOnInterrupt(void);
int CorvaneNoInterrupt(void);

/* Process-wide copies of the model dimensions, filled at every initial call. */
extern int nx_, nx2_, nu_, ny_, nw_, np_, nsp_, nrel2_, nrel_, ncons_, dae_;

/* ---- model entries (generated code of the unit) ------------------------------- */

void equations_(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
                double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                double* DUSER, int* IUSER, char** CUSER, VRXInstanceData* did, int* QiErr,
                int flag);
void UpdateInitVars(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                    char** CUSER, VRXInstanceData* did, int flag);
void GetDimensions(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nrel, int* ncons,
                   int* dae);
void GetDimensions2(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2,
                    int* nrel, int* ncons, int* dae);
void GetDimensions3(int* a1, int* a2, int* a3, int* a4, int* a5, int* a6, int* a7, int* a8,
                    int* a9, int* a10);
void GetDimensions4(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2,
                    int* nrel, int* ncons, int* dae, int* nd1, int* nd2);
void declare__0(double* x, double* dp, double* u, char** CUSER, int* QiErr, int phase, int c1,
                int c2, int c3, int c4, int c5, int c6, void* extra);
/* Model constants of the unit. */
extern const int Buffersize;
extern const int QNLmax;
extern int QNLfunc[];
extern int QNLjac[];
extern int QNLcalls[];

/* ---- declaration and kernel query block -------------------------------- */

void declare_(double* x, double* dp, double* u, char** CUSER, int* QiErr);
void declareNew_(double* x, double* dp, double* u, char** CUSER, int* QiErr, int phase,
                 void* extra);
void kxblockb_(int* request, int* spare1, int* dimA, int* dimB, int* spare2, double* X,
               double* spare3, double* DP, int* IP, int* LP, double* workD, int* workI,
               char** CUSER, int* QiErr);
void GetNonlinearSolverStatistics(int* nmax, int** func, int** jac, int** calls, int* extra);

/* ---- auxiliary strings -------------------------------------------------- */

int VRXStrInit(VRXInstanceData* did);
void VRXSetAuxString(VRXInstanceData* did, const char* text, int i);
const char* VRXGetAuxStr(VRXInstanceData* did, int i);
/* Element i of the string array goes to slot start + i; an array that does
 * not fit the slots is reported and nothing is stored. */
struct StringArray;
void VRXSetAuxStringArray(VRXInstanceData* did, int start, struct StringArray array);

/* ---- time events and sampling ------------------------------------------ */

/* The time of the next time event (duser[2]) when none is pending. A time
 * itself can never reach it: an integration to it would find the marker due
 * as an event at every pass. */
#define VRX_NO_TIME_EVENT 1e100

void registerTimeEventNew(double t, VRXInstanceData* did);
/* A time event of generated code at eventTime: registered while time is before
 * it, reported once when time reaches it. */
int VRXTimeEvent2(double eventTime, double time, double magnitude, VRXInstanceData* did,
                  int* anyEvent, int* newEvent, int print, int allowAnyEvent, int* timeEventFlag,
                  int unused);
void registerTimeEvent(double t);
int sampleFunction(VRXInstanceData* did, double t, double start, double interval, int k, int init,
                   int enable);
int sampleFunctionM(VRXInstanceData* did, double t, double start, double interval, int k,
                    int init, int enable);
int sampleFunctionM3(VRXInstanceData* did, double t, double start, double interval, int shift,
                     int factor, int k, int init, int enable);
double VRXTimeFloorEvent(VRXInstanceData* did, double t, double a, int divide, int k,
                         int* eventFlag, int* secondFlag, int log);
void ClearNextSample(VRXInstanceData* did);
void InitI(void* pointer, int a, int b);

/* ---- crossing prediction ------------------------------------------------ */

void CheckForEvents(VRXInstanceData* did, double t, int initial, int event, double* QZ, int nrel2,
                    double* F, int n, double* DUSER, int* IUSER);

/* ---- relation and crossing events --------------------------------------- */

typedef double (*VRXRoundingFunction)(double);

void handleevent5(const char* name, const char* text, int* state, double* hyst, double* epsOut,
                  double eps, double v, int init, double big, int flags, int* changed,
                  int* changed2, int neg, int invert, int relative, int allowIncrease, int index);
void handleevent4(const char* name, const char* text, int* state, double* hyst, double* epsOut,
                  double eps, double v, int init, double big, int flags, int* changed, int neg,
                  int invert, int relative, int allowIncrease, int index);
void handleevent4func(VRXInstanceData* did, const char* name, const char* text, int i, int flags,
                      int neg, int invert);
void handleevent4funcMinor(VRXInstanceData* did, const char* name, const char* text, int i,
                           int flags, int neg, int invert);
int handleevent5S(const char* name, const char* text, int* state, double* hyst, double* epsOut,
                  double eps, double v, double* pair, double big, double time, int init,
                  int atEvent, int check, int flags, int* changed, int neg, int invert,
                  int* evaluated, int allowIncrease, int firstIteration, int index);
int handleevent4S(const char* name, const char* text, int* state, double* hyst, double* epsOut,
                  double eps, double v, double* pair, double big, double time, int init,
                  int atEvent, int check, int flags, int* changed, int neg, int invert,
                  int* evaluated, int allowIncrease);
int handleevent4Sfunc(VRXInstanceData* did, const char* name, const char* text, double* pairs,
                      int i, int check, double unused, int flags, int neg, int invert);
void handleevent2(const char* name, const char* text, int* state, double* hyst, double* epsOut,
                  double eps, double v, int init, int flags, int* changed, int neg, int invert,
                  int relative);
void handleevent3(const char* name, int* state, double* upper, double* lower, double z, int init,
                  int flags, double eps, double unused, double big, int* changed, int relative,
                  int allowIncrease);
int handleevent_(const char* name, int* state, double* upper, double* lower, double* z,
                 int* init, int* flags, double* eps, double* unused, int* changed,
                 long nameLength);
/* Rounding relation: r = fn(x), crossingOut = c, a change of r against last is
 * reported through changed (and changed2). The trailing arguments are those of
 * the generated call form and are not used. */
double roundEvent5(const char* name, VRXRoundingFunction fn, double x, double* last,
                   double* crossingOut, double c, int init, int flags, int* changed,
                   int* changed2, int index, int flag1, int flag2, double eps, double shift,
                   int evaluated, int allowIncrease);
double roundEvent4(const char* name, VRXRoundingFunction fn, double x, double* last,
                   double* crossingOut, double c, int init, int flags, int* changed, int index,
                   int flag1, int flag2, double eps, double shift, int evaluated,
                   int allowIncrease);
/* The rounding relation of generated code: the arguments of roundEvent4,
 * whose single event-flag address is replaced by two optional flags
 * (changed, changedInEvent), each set to 1 on an event. */
double roundEvent4E(const char* name, VRXRoundingFunction fn, double* last, double* offset,
                    int flag1, int flag2, double x, double eps, double hysteresis, double shift,
                    int init, int logFlags, int* changed, int* changedInEvent, int evaluated,
                    int allowIncrease, int index);
int booleanchanged_(const char* name, int* old, int* newValue, int* flags, int* changed,
                    long nameLength);


/* ---- sparse solver stubs ------------------------------------------------ */

int superlu_enabled(void);

#ifdef __cplusplus
}  /* extern "C" */

/* Layout of a model's record from its counts; every area is aligned to 16
 * bytes, arrays of relations and sample clocks keep at least one entry. */
constexpr size_t vrxAlignArea(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

constexpr VRXInstanceLayout vrxMakeInstanceLayout(VRXModelSizes s)
{
    VRXInstanceLayout l{};
    l.sizes = s;
    const size_t rel = static_cast<size_t>(s.nrel > 0 ? s.nrel : 0) + 1;
    const size_t cross = 2 * static_cast<size_t>(s.nrel > 0 ? s.nrel : 0) + 1;
    const size_t samples = static_cast<size_t>(s.nSampleClocks > 1 ? s.nSampleClocks : 1);
    auto count = [](int n) { return static_cast<size_t>(n > 0 ? n : 0); };
    size_t at = vrxAlignArea(sizeof(VRXInstanceData));
    auto take = [&at](size_t bytes) {
        const size_t here = at;
        at = vrxAlignArea(at + bytes);
        return here;
    };
    l.delays = take(count(s.nDelays) * sizeof(DelayStruct));
    l.modelArrays = take(count(s.nModelArrays) * sizeof(double));
    l.timers = take(count(s.nTimers) * sizeof(ProfilingTimer));
    l.generated = take(s.generatedBytes);
    l.parameterValues = take(count(s.nParameterValues) * sizeof(double));
    l.parameterValuesSaved = take(count(s.nParameterValues) * sizeof(double));
    l.derivativeCurrent = take(count(s.nDerivativeGroup) * sizeof(double));
    l.derivativePrevious = take(count(s.nDerivativeGroup) * sizeof(double));
    l.derivativeSaved = take(count(s.nDerivativeGroup) * sizeof(double));
    l.relationEvaluated = take(rel * sizeof(int));
    l.sampleCounter = take(samples * sizeof(double));
    l.sampleNext = take(samples * sizeof(double));
    l.sampleStarted = take(samples * sizeof(int));
    l.sampleActive = take(samples * sizeof(int));
    l.relationState = take(rel * sizeof(int));
    l.relationValue = take(rel * sizeof(double));
    l.relationSpare = take(rel * sizeof(double));
    l.relationEpsilon = take(rel * sizeof(double));
    l.relationHysteresis = take(rel * sizeof(double));
    l.relationScale = take(rel * sizeof(double));
    l.previousCrossings = take(cross * sizeof(double));
    l.crossingNow = take(cross * sizeof(double));
    l.crossingPrev1 = take(cross * sizeof(double));
    l.crossingPrev2 = take(cross * sizeof(double));
    l.crossingPrev3 = take(cross * sizeof(double));
    l.externalObjects = take(count(s.nExternalObjects) * sizeof(ExternalObjectSlot));
    l.auxStrings = take(count(s.nAuxStrings) * VRX_AUX_STRING_LENGTH);
    l.auxStringTable = take(count(s.nAuxStrings) * sizeof(char*));
    l.recordSize = at;
    return l;
}

/* Defines the unit's layout; use once in the model's generated data, e.g.
 *   VRX_DEFINE_INSTANCE_LAYOUT(3, 1, 0, 1, 0, 1, 0, 0, 0, sizeof(TreskArea)) */
#define VRX_DEFINE_INSTANCE_LAYOUT(nrel, nDelays, nModelArrays, nTimers, nExternalObjects,      \
                                   nAuxStrings, nSampleClocks, nParameterValues,               \
                                   nDerivativeGroup, generatedBytes)                           \
    extern "C" const VRXInstanceLayout vrxModelInstanceLayout = vrxMakeInstanceLayout(VRXModelSizes{ \
        nrel, nDelays, nModelArrays, nTimers, nExternalObjects, nAuxStrings, nSampleClocks,   \
        nParameterValues, nDerivativeGroup, static_cast<size_t>(generatedBytes)})

/* Defines the model data every unit carries: its GUID, the ring size of its
 * delays, its number of torn nonlinear systems with their counters, and no
 * sample clocks; use inside an extern "C" block. */
#define VRX_DEFINE_MODEL_DATA(GUID, NONLINEAR_SYSTEMS)                                          \
    extern const char GUIDString[] = GUID;                                                      \
    extern const int Buffersize = 20000;                                                        \
    extern const int QNLmax = (NONLINEAR_SYSTEMS);                                              \
    int QNLfunc[(NONLINEAR_SYSTEMS) > 0 ? (NONLINEAR_SYSTEMS) : 1];                             \
    int QNLjac[(NONLINEAR_SYSTEMS) > 0 ? (NONLINEAR_SYSTEMS) : 1];                              \
    int QNLcalls[(NONLINEAR_SYSTEMS) > 0 ? (NONLINEAR_SYSTEMS) : 1];                            \
    extern const int FMIClockValueReferences_[] = {0};                                          \
    extern const int FMIClockFirstValueReferences_[] = {0};                                     \
    extern const int fmiClockedStates = 0

/* Defines the unit's dimension queries GetDimensions, GetDimensions2 and
 * GetDimensions4 from its counts (no constraints, no DAE form, no discrete
 * state groups); GetDimensions3 stays with the unit. */
#define VRX_DEFINE_DIMENSIONS(NX, NX2, NU, NY, NW, NP, NSP, NREL)                              \
    extern "C" void GetDimensions(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np,       \
                                  int* nrel, int* ncons, int* dae)                              \
    {                                                                                           \
        *nx = (NX), *nx2 = (NX2), *nu = (NU), *ny = (NY), *nw = (NW), *np = (NP);               \
        *nrel = (NREL), *ncons = 0, *dae = 0;                                                   \
    }                                                                                           \
    extern "C" void GetDimensions2(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np,      \
                                   int* nsp, int* nrel2, int* nrel, int* ncons, int* dae)       \
    {                                                                                           \
        GetDimensions(nx, nx2, nu, ny, nw, np, nrel, ncons, dae);                               \
        *nsp = (NSP), *nrel2 = (NREL);                                                          \
    }                                                                                           \
    extern "C" void GetDimensions4(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np,      \
                                   int* nsp, int* nrel2, int* nrel, int* ncons, int* dae,       \
                                   int* nd1, int* nd2)                                          \
    {                                                                                           \
        GetDimensions2(nx, nx2, nu, ny, nw, np, nsp, nrel2, nrel, ncons, dae);                  \
        *nd1 = 0, *nd2 = 0;                                                                     \
    }
#endif

#endif /* KXBLOCK5_H */
