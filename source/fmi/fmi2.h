/*
 * FMI 2.0 types, status values, callback record and the types of the 44
 * functions a unit exports. Written for this project from the published
 * FMI 2.0 standard; the units and the test host both include it.
 */
#ifndef VRX_FMI2_H
#define VRX_FMI2_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Describes the C boundary between a simulation host and a model unit. The host hands a callback
   record to the instantiate call, gets back an opaque component pointer and passes that pointer to
   each later call on the instance. Variable values cross as parallel arrays, matched by index with
   value references. The function types near the end are tied to the exports by one name list,
   which a macro expands into declarations, so a signature is written once and checked wherever an
   export is defined. */
typedef void* fmi2Component;
typedef void* fmi2ComponentEnvironment;
/* An opaque handle to a saved state. Calls that create or release one take a pointer to the
   handle, so that they can change the host's copy; calls that only use one take it by value. */
typedef void* fmi2FMUstate;
/* A packed number and not an array position: the derivative calls split it into a category and an
   index with VRX_VR_CATEGORY and VRX_VR_INDEX. */
typedef unsigned int fmi2ValueReference;
typedef double fmi2Real;
typedef int fmi2Integer;
/* An int, so arrays of it have int-sized elements; a C++ bool array cannot stand in for one. */
typedef int fmi2Boolean;
typedef char fmi2Char;
typedef const fmi2Char* fmi2String;
typedef char fmi2Byte;

#define fmi2True 1
#define fmi2False 0

/* This name goes with the typedefs above. Changing one, say fmi2Real to float, would break the
   binary interface while a host comparing the string still saw a match. */
#define fmi2TypesPlatform "default"
#define fmi2Version "2.0"

/* The numbers 0 to 5 cross the binary interface, so the order is fixed. Up to fmi2Fatal they rise
   with severity, but fmi2Pending (5) is no failure, so the largest of several statuses is not
   simply the worst. */
typedef enum {
    fmi2OK,
    fmi2Warning,
    fmi2Discard,
    fmi2Error,
    fmi2Fatal,
    fmi2Pending
} fmi2Status;

/* Chosen once, at instantiation. Model exchange leaves the integration to the host; co-simulation
   brings its own solver and is advanced by fmi2DoStep. */
typedef enum {
    fmi2ModelExchange,
    fmi2CoSimulation
} fmi2Type;

/* Selects what a status getter is asked for. In the co-simulation code, fmi2LastSuccessfulTime is
   answered by the real getter and fmi2Terminated by the boolean one; other pairings get
   fmi2Discard. */
typedef enum {
    fmi2DoStepStatus,
    fmi2PendingStatus,
    fmi2LastSuccessfulTime,
    fmi2Terminated
} fmi2StatusKind;

/* The message is a printf-style format and the arguments follow it. Text that may hold a percent
   sign has to go through "%s". */
typedef void (*fmi2CallbackLogger)(fmi2ComponentEnvironment, fmi2String instanceName,
                                   fmi2Status status, fmi2String category,
                                   fmi2String message, ...);
/* Takes a count and an element size like calloc: 3 pointers of 8 bytes are requested as (3, 8), 24
   bytes in all. A null result means out of memory, which the reset reports as fmi2Fatal. */
typedef void* (*fmi2CallbackAllocateMemory)(size_t nobj, size_t size);
typedef void (*fmi2CallbackFreeMemory)(void* obj);
/* Meant for steps that finish asynchronously. The steps here are synchronous, so a non-null
   pointer only draws a warning at instantiation. */
typedef void (*fmi2StepFinished)(fmi2ComponentEnvironment, fmi2Status);

/* The field order is binary layout shared with separately built hosts, so fields can be neither
   moved nor inserted. */
typedef struct {
    fmi2CallbackLogger logger;
    fmi2CallbackAllocateMemory allocateMemory;
    fmi2CallbackFreeMemory freeMemory;
    fmi2StepFinished stepFinished;
    /* The host's own pointer, given back as the first argument of the logger; a unit does not look
       inside it. */
    fmi2ComponentEnvironment componentEnvironment;
} fmi2CallbackFunctions;

/* Filled by fmi2NewDiscreteStates to tell a model exchange host how to go on after an event. */
typedef struct {
    /* While true, the host repeats the discrete update before it returns to continuous time. */
    fmi2Boolean newDiscreteStatesNeeded;
    fmi2Boolean terminateSimulation;
    fmi2Boolean nominalsOfContinuousStatesChanged;
    /* When true, the host must read the states again, because its solver still holds those from
       before the event. */
    fmi2Boolean valuesOfContinuousStatesChanged;
    fmi2Boolean nextEventTimeDefined;
    /* Has a meaning only when nextEventTimeDefined is true. */
    fmi2Real nextEventTime;
} fmi2EventInfo;

/* Function types, one per export. */
typedef const char* fmi2GetTypesPlatformTYPE(void);
typedef const char* fmi2GetVersionTYPE(void);
typedef fmi2Status fmi2SetDebugLoggingTYPE(fmi2Component, fmi2Boolean loggingOn,
                                           size_t nCategories, const fmi2String categories[]);
/* Returns the instance itself and no status, so failure can only show as a null pointer. */
typedef fmi2Component fmi2InstantiateTYPE(fmi2String instanceName, fmi2Type fmuType,
                                          fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                          const fmi2CallbackFunctions* functions,
                                          fmi2Boolean visible, fmi2Boolean loggingOn);
typedef void fmi2FreeInstanceTYPE(fmi2Component);
/* Each optional number has its own flag, because no value of a double is reserved for "not given". */
typedef fmi2Status fmi2SetupExperimentTYPE(fmi2Component, fmi2Boolean toleranceDefined,
                                           fmi2Real tolerance, fmi2Real startTime,
                                           fmi2Boolean stopTimeDefined, fmi2Real stopTime);
typedef fmi2Status fmi2EnterInitializationModeTYPE(fmi2Component);
typedef fmi2Status fmi2ExitInitializationModeTYPE(fmi2Component);
typedef fmi2Status fmi2TerminateTYPE(fmi2Component);
typedef fmi2Status fmi2ResetTYPE(fmi2Component);

/* Entry i of value belongs to vr[i], and nvr counts both arrays. The other typed getters and
   setters follow the same pairing. */
typedef fmi2Status fmi2GetRealTYPE(fmi2Component, const fmi2ValueReference vr[], size_t nvr,
                                   fmi2Real value[]);
typedef fmi2Status fmi2GetIntegerTYPE(fmi2Component, const fmi2ValueReference vr[], size_t nvr,
                                      fmi2Integer value[]);
typedef fmi2Status fmi2GetBooleanTYPE(fmi2Component, const fmi2ValueReference vr[], size_t nvr,
                                      fmi2Boolean value[]);
typedef fmi2Status fmi2GetStringTYPE(fmi2Component, const fmi2ValueReference vr[], size_t nvr,
                                     fmi2String value[]);
typedef fmi2Status fmi2SetRealTYPE(fmi2Component, const fmi2ValueReference vr[], size_t nvr,
                                   const fmi2Real value[]);
typedef fmi2Status fmi2SetIntegerTYPE(fmi2Component, const fmi2ValueReference vr[], size_t nvr,
                                      const fmi2Integer value[]);
typedef fmi2Status fmi2SetBooleanTYPE(fmi2Component, const fmi2ValueReference vr[], size_t nvr,
                                      const fmi2Boolean value[]);
typedef fmi2Status fmi2SetStringTYPE(fmi2Component, const fmi2ValueReference vr[], size_t nvr,
                                     const fmi2String value[]);

typedef fmi2Status fmi2GetFMUstateTYPE(fmi2Component, fmi2FMUstate*);
typedef fmi2Status fmi2SetFMUstateTYPE(fmi2Component, fmi2FMUstate);
typedef fmi2Status fmi2FreeFMUstateTYPE(fmi2Component, fmi2FMUstate*);
/* Serialising takes two calls: this one gives the byte count, then the host supplies a buffer of
   that size to the next. */
typedef fmi2Status fmi2SerializedFMUstateSizeTYPE(fmi2Component, fmi2FMUstate, size_t*);
typedef fmi2Status fmi2SerializeFMUstateTYPE(fmi2Component, fmi2FMUstate, fmi2Byte[], size_t);
typedef fmi2Status fmi2DeSerializeFMUstateTYPE(fmi2Component, const fmi2Byte serializedState[],
                                               size_t size, fmi2FMUstate*);

/* Multiplies the matrix of partial derivatives by the seed dvKnown without handing out the matrix.
   With 2 unknowns and 3 knowns, the seed (0, 1, 0) yields the 2 entries of its second column. */
typedef fmi2Status fmi2GetDirectionalDerivativeTYPE(fmi2Component,
                                                    const fmi2ValueReference vUnknown_ref[],
                                                    size_t nUnknown,
                                                    const fmi2ValueReference vKnown_ref[],
                                                    size_t nKnown, const fmi2Real dvKnown[],
                                                    fmi2Real dvUnknown[]);

/* Model exchange */
typedef fmi2Status fmi2EnterEventModeTYPE(fmi2Component);
typedef fmi2Status fmi2NewDiscreteStatesTYPE(fmi2Component, fmi2EventInfo*);
typedef fmi2Status fmi2EnterContinuousTimeModeTYPE(fmi2Component);
typedef fmi2Status fmi2CompletedIntegratorStepTYPE(fmi2Component,
                                                   fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                                   fmi2Boolean* enterEventMode,
                                                   fmi2Boolean* terminateSimulation);
typedef fmi2Status fmi2SetTimeTYPE(fmi2Component, fmi2Real);
typedef fmi2Status fmi2SetContinuousStatesTYPE(fmi2Component, const fmi2Real x[], size_t nx);
typedef fmi2Status fmi2GetDerivativesTYPE(fmi2Component, fmi2Real derivatives[], size_t nx);
/* The host's solver watches these values for a change of sign, which marks a state event. */
typedef fmi2Status fmi2GetEventIndicatorsTYPE(fmi2Component, fmi2Real eventIndicators[],
                                              size_t ni);
typedef fmi2Status fmi2GetContinuousStatesTYPE(fmi2Component, fmi2Real x[], size_t nx);
typedef fmi2Status fmi2GetNominalsOfContinuousStatesTYPE(fmi2Component, fmi2Real x_nominal[],
                                                         size_t nx);

/* Co-simulation */
typedef fmi2Status fmi2SetRealInputDerivativesTYPE(fmi2Component, const fmi2ValueReference vr[],
                                                   size_t nvr, const fmi2Integer order[],
                                                   const fmi2Real value[]);
typedef fmi2Status fmi2GetRealOutputDerivativesTYPE(fmi2Component, const fmi2ValueReference vr[],
                                                    size_t nvr, const fmi2Integer order[],
                                                    fmi2Real value[]);
/* The step runs from the communication point over the given size: 2.0 with 0.5 asks for 2.5. */
typedef fmi2Status fmi2DoStepTYPE(fmi2Component, fmi2Real currentCommunicationPoint,
                                  fmi2Real communicationStepSize,
                                  fmi2Boolean noSetFMUStatePriorToCurrentPoint);
typedef fmi2Status fmi2CancelStepTYPE(fmi2Component);
typedef fmi2Status fmi2GetStatusTYPE(fmi2Component, const fmi2StatusKind s, fmi2Status* value);
typedef fmi2Status fmi2GetRealStatusTYPE(fmi2Component, const fmi2StatusKind s, fmi2Real* value);
typedef fmi2Status fmi2GetIntegerStatusTYPE(fmi2Component, const fmi2StatusKind s,
                                            fmi2Integer* value);
typedef fmi2Status fmi2GetBooleanStatusTYPE(fmi2Component, const fmi2StatusKind s,
                                            fmi2Boolean* value);
typedef fmi2Status fmi2GetStringStatusTYPE(fmi2Component, const fmi2StatusKind s,
                                           fmi2String* value);

/* The exports themselves, declared from the types so that a definition with a
   wrong argument list does not compile. */
#define VRX_FMI2_EXPORT __attribute__((visibility("default")))
/* Pastes TYPE to the name, so fmi2Reset becomes a declaration of type fmi2ResetTYPE. The semicolon
   is part of the macro because the list below has no separators. */
#define VRX_FMI2_DECLARE(name) VRX_FMI2_EXPORT name##TYPE name;
/* Applies X to each export name. A new export needs its function type above and its entry here; X
   can be any macro that takes one name. */
#define VRX_FMI2_FOR_EACH(X)                                                          \
    X(fmi2GetTypesPlatform) X(fmi2GetVersion) X(fmi2SetDebugLogging) X(fmi2Instantiate) \
    X(fmi2FreeInstance) X(fmi2SetupExperiment) X(fmi2EnterInitializationMode)          \
    X(fmi2ExitInitializationMode) X(fmi2Terminate) X(fmi2Reset) X(fmi2GetReal)         \
    X(fmi2GetInteger) X(fmi2GetBoolean) X(fmi2GetString) X(fmi2SetReal)                \
    X(fmi2SetInteger) X(fmi2SetBoolean) X(fmi2SetString) X(fmi2GetFMUstate)            \
    X(fmi2SetFMUstate) X(fmi2FreeFMUstate) X(fmi2SerializedFMUstateSize)               \
    X(fmi2SerializeFMUstate) X(fmi2DeSerializeFMUstate) X(fmi2GetDirectionalDerivative) \
    X(fmi2EnterEventMode) X(fmi2NewDiscreteStates) X(fmi2EnterContinuousTimeMode)      \
    X(fmi2CompletedIntegratorStep) X(fmi2SetTime) X(fmi2SetContinuousStates)           \
    X(fmi2GetDerivatives) X(fmi2GetEventIndicators) X(fmi2GetContinuousStates)         \
    X(fmi2GetNominalsOfContinuousStates) X(fmi2SetRealInputDerivatives)                \
    X(fmi2GetRealOutputDerivatives) X(fmi2DoStep) X(fmi2CancelStep) X(fmi2GetStatus)   \
    X(fmi2GetRealStatus) X(fmi2GetIntegerStatus) X(fmi2GetBooleanStatus)               \
    X(fmi2GetStringStatus)

#ifndef VRX_FMI2_NO_DECLARATIONS
/* The definitions do not repeat the visibility attribute; they take it from these declarations, so
   a unit built with hidden symbols still exports them. C linkage rules out overloads, which turns
   a differing argument list into an error. */
VRX_FMI2_FOR_EACH(VRX_FMI2_DECLARE)
#endif

#ifdef __cplusplus
}
#endif

#endif
