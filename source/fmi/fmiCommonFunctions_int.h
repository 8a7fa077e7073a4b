/* fmiCommonFunctions_int: the instance record behind every fmi2Component, its
 * modes, and the internal forms of the exports that both interface types
 * share (dispatch of the life cycle, variable access by value reference,
 * logging switch, directional derivatives).
 *
 * Process-wide state owned here: globalComponent (the single instance of a
 * unit without instance data) and globalComponent2 (the instance inside the
 * model during one gate call, read by the message sink). */
#ifndef FMICOMMONFUNCTIONS_INT_H
#define FMICOMMONFUNCTIONS_INT_H

#include <stdint.h>

#include "fmi2.h"
#include "fmiVariableKinds.h"
#include "kxruntime.h"
#include "tpl.h"

#ifdef __cplusplus
extern "C" {
#endif

struct VRXInstanceData;
struct IntegratorData;
struct ResultContext;


/* Modes of an instance. */
enum {
    VRX_MODE_INSTANTIATED = 0,
    VRX_MODE_INITIALIZATION = 1,
    VRX_MODE_STEP_AT_EVENT = 2,   /* internal hybrid step stopped at an event */
    VRX_MODE_EVENT = 3,           /* before or between event iteration passes */
    VRX_MODE_EVENT_AGAIN = 4,     /* the last pass asks for another pass */
    VRX_MODE_EVENT_CONVERGED = 5,
    VRX_MODE_CONTINUOUS = 6,      /* continuous-time mode or co-simulation stepping */
    VRX_MODE_TERMINATED = 7       /* terminated, or failed */
};

/* Length of the text kept while a line is collected piece by piece. */
enum { VRX_INSTANCE_PENDING_SIZE = 256 };

struct ModelInstance;

/* Work arrays of the directional derivative; grown on demand, never shrunk. */
typedef struct DirectionalDerivativeWork {
    int capA, capB, capC, capD;
    double* jacA; /* dF/dX, nx by nx, column-major */
    double* jacB; /* dF/dU, nx by nu */
    double* jacC; /* dY/dX, ny by nx */
    double* jacD; /* dY/dU, ny by nu */
    uint64_t knownCapacity, unknownCapacity;
    double* knownBase;
    double* knownPlus;
    double* knownMinus;
    double* knownSeed; /* the seed of each entry's variable: all its entries' seeds summed */
    double* unknownBase;
    double* unknownPlus;
    double* unknownMinus;
    /* Per value of the instance (numbered by numberValues), 1 + the first
     * entry of the known list that names it, 0 for none; all 0 between calls. */
    uint64_t firstEntryCapacity;
    size_t* firstEntry;
    struct ModelInstance* savedState;
} DirectionalDerivativeWork;

/* One FMU instance; an FMUState is a second record of the same type. Every
 * array has one element more than its count, so a count of 0 still yields a
 * valid array. All memory comes from the host's allocateMemory. */
typedef struct ModelInstance {
    double startTime;
    int stopTimeDefined;
    double stopTime;
    int toleranceDefined;
    double tolerance;
    int fmuType;
    char* instanceName;
    int loggingOn;
    uint64_t nx, nu, ny, nw, np, nsp;
    uint64_t nz; /* event indicators: two per relation */
    uint64_t nDisc1, nDisc2;
    double* X;
    double* DP;
    double* F;
    double* U;
    double* Y;
    double* W;
    double* QZ;
    double* disc1;
    double* disc2;
    double* nominal;
    char** CUSER;        /* nsp + 1 entries, each a 501-byte buffer */
    char** startStrings; /* allocated by the first reset */
    double* previousX;
    const fmi2CallbackFunctions* functions;
    double time;
    int icall; /* cache level: 0 stale, -1 just before the initialisation evaluation */
    char pendingText[VRX_INSTANCE_PENDING_SIZE];
    char* pendingEnd;
    int mode;
    int terminatedByModel;
    int resultStoring;
    struct ResultContext* resultContext;
    double* DUSER;
    int* IUSER;
    double* modelDUSER;
    int* modelIUSER;
    struct IntegratorData* integrator;
    int isState;
    int valuesChanged;
    int newDiscreteStatesNeeded;
    int jacobianStale;
    int forceEvaluation;
    int inputChanged;
    DirectionalDerivativeWork dirDer;
    int firstCallAfterEvent;
    int eventUpdateStarted;
    int QiErr;
    struct VRXInstanceData* did;
    uint64_t fixedStepCount;
    double nextResultSampleTime;
    int clockedStates;
    int* clockValues;
    tpl_buffer* didBlob;
    void* savedDelays;
    /* Termination of the instance's interface type, set with fmuType, so that
     * the shared helpers below the type-specific calls can end an instance. */
    fmi2Status (*terminate)(fmi2Component c);
    /* Depth of evaluations whose failure the caller may still recover from
     * (util_tentative_begin); never saved with instance states. */
    int tentative;
    /* The processor-time clock of the instance's run, which the model reads
     * (MyCPUTime) from its first evaluation after fmi2Instantiate or
     * fmi2Reset; never saved with instance states: a restored state goes on
     * in the run of the instance it is restored into. */
    VrxRunClock runClock;
} ModelInstance;

/* Elements of the run-setting blocks read by the interface. */
enum {
    VRX_DUSER_SIZE = 5,
    VRX_IUSER_SIZE = 13,
    VRX_DUSER_NEXT_TIME_EVENT = 2,
    VRX_IUSER_JACOBIAN = 3,
    VRX_IUSER_FIXED_STEP = 5,
    VRX_IUSER_STEP_EVENT = 6,
    VRX_IUSER_PARAMETER_CHANGES = 8
};

/* String variables: at most 500 characters and a NUL. */
enum { VRX_STRING_BUFFER = 501 };

/* Constants of the model unit the interface reads (generated with the model;
 * the runtime carries defaults for a unit that leaves one out). */
extern const char GUIDString[];
/* Clock count, then the Boolean value reference of each clock (1-based). */
extern const int FMIClockValueReferences_[];
extern const int FMIClockFirstValueReferences_[];
extern const int fmiClockedStates;
/* Non-zero when the model fills analytic Jacobian matrices. */
extern const int QJacobianDefined_;

extern ModelInstance* globalComponent;
extern ModelInstance* globalComponent2;

/* Value references: index in bits 0 to 23, category in 24 to 27, demand
 * level in 28 to 31; all bits set stand for the time. */
#define VRX_VR_TIME 0xFFFFFFFFu
#define VRX_VR_INDEX(vr) ((vr) & 0xFFFFFFu)
#define VRX_VR_CATEGORY(vr) (((vr) >> 24) & 0xFu)
#define VRX_VR_LEVEL(vr) ((vr) >> 28)

int getLargestIdemand(const fmi2ValueReference* vr, size_t nvr);

/* 1 when a function of interface type `type` (its exported name `name`) may
 * be called on the instance. A function of the other type is refused with an
 * error naming the call and the instance's type, and nothing is touched (0).
 * A null instance passes: every function refuses it itself. */
int fmiInterfaceTypeAllows_(fmi2Component c, fmi2Type type, const char* name);

const char* fmiGetTypesPlatform_(void);
const char* fmiGetVersion_(void);
fmi2Status fmiSetDebugLogging_(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[]);
fmi2Component fmiInstantiate_(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String fmuResourceLocation,
                              const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                              fmi2Boolean loggingOn);
void fmiFreeInstance_(fmi2Component c);
fmi2Status fmiSetupExperiment_(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                               fmi2Real startTime, fmi2Boolean stopTimeDefined,
                               fmi2Real stopTime);
fmi2Status fmiEnterInitializationMode_(fmi2Component c);
fmi2Status fmiExitInitializationMode_(fmi2Component c);
fmi2Status fmiTerminate_(fmi2Component c);
fmi2Status fmiReset_(fmi2Component c);

fmi2Status fmiGetReal_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[]);
fmi2Status fmiGetInteger_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Integer value[]);
fmi2Status fmiGetBoolean_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Boolean value[]);
fmi2Status fmiGetString_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         fmi2String value[]);
fmi2Status fmiSetReal_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[]);
fmi2Status fmiSetInteger_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Integer value[]);
fmi2Status fmiSetBoolean_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Boolean value[]);
fmi2Status fmiSetString_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         const fmi2String value[]);

fmi2Status fmiGetDirectionalDerivative_(fmi2Component c, const fmi2ValueReference vUnknown_ref[],
                                        size_t nUnknown, const fmi2ValueReference vKnown_ref[],
                                        size_t nKnown, const fmi2Real dvKnown[],
                                        fmi2Real dvUnknown[]);

/* Instance states (snapshots and their serialised image). */
fmi2Status fmiGetFMUstate_(fmi2Component c, fmi2FMUstate* state);
fmi2Status fmiSetFMUstate_(fmi2Component c, fmi2FMUstate state);
fmi2Status fmiFreeFMUstate_(fmi2Component c, fmi2FMUstate* state);
fmi2Status fmiSerializedFMUstateSize_(fmi2Component c, fmi2FMUstate state, size_t* size);
fmi2Status fmiSerializeFMUstate_(fmi2Component c, fmi2FMUstate state, fmi2Byte serialized[],
                                 size_t size);
fmi2Status fmiDeSerializeFMUstate_(fmi2Component c, const fmi2Byte serialized[], size_t size,
                                   fmi2FMUstate* state);

/* Switches internal result storing on; no export calls it. */
void __enableResultStoring(ModelInstance* instance);

/* Services of the co-simulation integrator and of the internal result file,
 * which live in their own units. */
int integration_setup(ModelInstance* instance, double tolerance);
void integration_teardown(ModelInstance* instance);
void integration_sync_extrapolation_input(ModelInstance* instance, int index);
void result_setup(ModelInstance* instance);
void result_sample(ModelInstance* instance, int force);
void result_flush(ModelInstance* instance);
void result_teardown(ModelInstance* instance);

/* End of a run of the instance data: run state, external objects, delays. */
struct VRXInstanceData;
void delayBuffersCloseNew(struct VRXInstanceData* did);
void delayBuffersClose(void);

#ifdef __cplusplus
}
#endif

#endif /* FMICOMMONFUNCTIONS_INT_H */
