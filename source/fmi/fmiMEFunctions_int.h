/* fmiMEFunctions_int: construction and destruction of instances for both
 * interface types, the model-exchange variants of initialisation and
 * termination, and the model-exchange calls (time, states, derivatives,
 * event indicators, event iteration, clocks). */
#ifndef FMIMEFUNCTIONS_INT_H
#define FMIMEFUNCTIONS_INT_H

#include "fmiCommonFunctions_int.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the model-exchange side of the FMI 2 interface with C linkage, so C and C++ units link
   to the same names. The instantiate call yields the opaque component that the other functions
   take as first argument. Apart from the free call they report through fmi2Status, so results come
   back through pointer or array arguments, with array lengths counted in elements, not bytes. */
fmi2Component fmiInstantiateModel_(fmi2String instanceName, fmi2String fmuGUID,
                                   fmi2String fmuResourceLocation,
                                   const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                                   fmi2Boolean loggingOn);
/* A snapshot shares the instance's callbacks pointer and is released through it, so the callbacks
   must outlive a snapshot freed after its instance. */
void fmiFreeModelInstance_(fmi2Component c);
fmi2Status fmiEnterModelInitializationMode_(fmi2Component c);
fmi2Status fmiExitModelInitializationMode_(fmi2Component c);
/* Termination closes the instance's table objects; a snapshot from fmiGetFMUstate_ carries copies
   that can bring them back, a deserialised one does not. */
fmi2Status fmiTerminateModel_(fmi2Component c);

fmi2Status fmiSetTime_(fmi2Component c, fmi2Real time);
fmi2Status fmiSetContinuousStates_(fmi2Component c, const fmi2Real x[], size_t nx);
fmi2Status fmiEnterEventMode_(fmi2Component c);
/* The caller repeats this while eventInfo reports newDiscreteStatesNeeded, before it returns to
   continuous time. */
fmi2Status fmiNewDiscreteStates_(fmi2Component c, fmi2EventInfo* eventInfo);
fmi2Status fmiEnterContinuousTimeMode_(fmi2Component c);
/* Both flags are separate from the status: fmi2OK can still come with a request to enter event
   mode or to stop. */
fmi2Status fmiCompletedIntegratorStep_(fmi2Component c,
                                       fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                       fmi2Boolean* enterEventMode,
                                       fmi2Boolean* terminateSimulation);
fmi2Status fmiGetDerivatives_(fmi2Component c, fmi2Real derivatives[], size_t nx);
fmi2Status fmiGetEventIndicators_(fmi2Component c, fmi2Real eventIndicators[], size_t ni);
fmi2Status fmiGetContinuousStates_(fmi2Component c, fmi2Real x[], size_t nx);
fmi2Status fmiGetNominalsOfContinuousStates_(fmi2Component c, fmi2Real x_nominal[], size_t nx);

/* Clock access of the interface; no export reaches these. */
fmi2Status fmiSetClock_(fmi2Component c, const int clockIndex[], size_t nClocks,
                        const fmi2Boolean values[], const fmi2Boolean firstValues[]);
fmi2Status fmiGetClock_(fmi2Component c, const int clockIndex[], size_t nClocks,
                        fmi2Boolean values[]);
fmi2Status fmiSetInterval_(fmi2Component c, const int clockIndex[], size_t nClocks,
                           const fmi2Real values[]);
fmi2Status fmiGetInterval_(fmi2Component c, const int clockIndex[], size_t nClocks,
                           fmi2Real values[]);

#ifdef __cplusplus
}
#endif

#endif /* FMIMEFUNCTIONS_INT_H */
