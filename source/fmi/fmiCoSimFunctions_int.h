/* fmiCoSimFunctions_int: what a co-simulation instance adds to the common
 * life cycle (instantiation, initialisation, termination), the communication
 * step, input and output derivatives, the status getters, and the reset that
 * both interface types use. */
#ifndef FMICOSIMFUNCTIONS_INT_H
#define FMICOSIMFUNCTIONS_INT_H

#include "fmiCommonFunctions_int.h"

#ifdef __cplusplus
extern "C" {
#endif

fmi2Status util_initialize_slave(ModelInstance* instance, double tolerance, double startTime,
                                 int stopTimeDefined, double stopTime);
fmi2Component fmiInstantiateSlave_(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                                   fmi2String fmuResourceLocation,
                                   const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                                   fmi2Boolean loggingOn);
void fmiFreeSlaveInstance_(fmi2Component c);
fmi2Status fmiEnterSlaveInitializationMode_(fmi2Component c, fmi2Boolean stopTimeDefined,
                                            fmi2Real tolerance, fmi2Real startTime,
                                            fmi2Real stopTime);
fmi2Status fmiExitSlaveInitializationMode_(fmi2Component c);
fmi2Status fmiTerminateSlave_(fmi2Component c);
fmi2Status fmiResetSlave_(fmi2Component c);

fmi2Status fmiSetRealInputDerivatives_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                       const fmi2Integer order[], const fmi2Real value[]);
fmi2Status fmiGetRealOutputDerivatives_(fmi2Component c, const fmi2ValueReference vr[],
                                        size_t nvr, const fmi2Integer order[], fmi2Real value[]);
fmi2Status fmiDoStep_(fmi2Component c, fmi2Real currentCommunicationPoint,
                      fmi2Real communicationStepSize, fmi2Boolean noSetFMUStatePriorToCurrentPoint);
fmi2Status fmiCancelStep_(fmi2Component c);
fmi2Status fmiGetStatus_(fmi2Component c, const fmi2StatusKind s, fmi2Status* value);
fmi2Status fmiGetRealStatus_(fmi2Component c, const fmi2StatusKind s, fmi2Real* value);
fmi2Status fmiGetIntegerStatus_(fmi2Component c, const fmi2StatusKind s, fmi2Integer* value);
fmi2Status fmiGetBooleanStatus_(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value);
fmi2Status fmiGetStringStatus_(fmi2Component c, const fmi2StatusKind s, fmi2String* value);

/* The event update between integration segments (levels 3 then 5), then the
 * integrator's restart in variable-step mode. */
fmi2Status handleEvent(ModelInstance* instance);

#if !VRX_WINDOWS_BUILD
/* A step that stops at the first event and leaves the event to the host;
 * no export reaches it. */
fmi2Status fmiHybridDoStep_(fmi2Component c, fmi2Real currentCommunicationPoint,
                            fmi2Real communicationStepSize,
                            fmi2Boolean noSetFMUStatePriorToCurrentPoint, int* stoppedAtEvent,
                            double* eventTime);
/* The time of the next time event (VRX_NO_TIME_EVENT when none). */
fmi2Status fmiGetNextEventTime_(fmi2Component c, double* nextEventTime);
#endif

/* Tolerance of the integrator when the host gives none (a model constant). */
extern const double cvodeTolerance;

#ifdef __cplusplus
}
#endif

#endif /* FMICOSIMFUNCTIONS_INT_H */
