/* fmi2Functions: the 44 functions a model unit exports. Each one hands its
 * arguments unchanged to the internal form of the same name without the 2 and
 * with a trailing underscore, so that the interface's own code never depends
 * on how the exports are made visible. The functions of one interface type
 * first refuse an instance of the other: the internal forms also serve the
 * other type's own calls (a co-simulation step sets the time), so the host's
 * call is told apart here, where it enters. */
#include "fmi2.h"
#include "fmiCoSimFunctions_int.h"
#include "fmiCommonFunctions_int.h"
#include "fmiMEFunctions_int.h"

namespace {

// Forms the outer edge of a unit, where the host's calls arrive under their C names. Calls common
// to both interface types go straight to their internal form; the others pass one of two small
// guards first, and a zero from the guard ends the call with fmi2Error before the internal form
// runs. The internal form's status goes back to the host as it is. Nothing is stored here, so
// order and mode rules are left to the code behind.
int modelExchange(fmi2Component c, const char* name)
{
    return fmiInterfaceTypeAllows_(c, fmi2ModelExchange, name);
}

// The counterpart for calls that only a co-simulation instance may receive. The name is that of
// the exported function, so the check knows which call the host made.
int coSimulation(fmi2Component c, const char* name)
{
    return fmiInterfaceTypeAllows_(c, fmi2CoSimulation, name);
}

}  // namespace

extern "C" {

// Needs no instance, so a host can ask for it before it instantiates anything.
const char* fmi2GetTypesPlatform(void) { return fmiGetTypesPlatform_(); }
const char* fmi2GetVersion(void) { return fmiGetVersion_(); }

fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[])
{
    return fmiSetDebugLogging_(c, loggingOn, nCategories, categories);
}

// No type guard is possible here, since the instance does not exist yet: fmuType is what the later
// guards test against. The co-simulation form returns null when the model instance cannot be made.
fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String fmuResourceLocation,
                              const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                              fmi2Boolean loggingOn)
{
    return fmiInstantiate_(instanceName, fmuType, fmuGUID, fmuResourceLocation, functions,
                           visible, loggingOn);
}

// The pointer is dead after this call. Termination need not come first for co-simulation:
// fmiFreeSlaveInstance_ releases an integrator that is still present.
void fmi2FreeInstance(fmi2Component c) { fmiFreeInstance_(c); }

// Has to precede initialisation, which is where the co-simulation code puts the tolerance, start
// time and stop time to use.
fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                               fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime)
{
    return fmiSetupExperiment_(c, toleranceDefined, tolerance, startTime, stopTimeDefined,
                               stopTime);
}

// For a variable-step co-simulation instance the integrator is set up in this phase. Values may
// still be set before the exit call, which restarts the integrator from the states computed
// meanwhile.
fmi2Status fmi2EnterInitializationMode(fmi2Component c) { return fmiEnterInitializationMode_(c); }
fmi2Status fmi2ExitInitializationMode(fmi2Component c) { return fmiExitInitializationMode_(c); }
fmi2Status fmi2Terminate(fmi2Component c) { return fmiTerminate_(c); }
// Open to both types, because fmiResetSlave_ serves both and picks the matching termination by the
// instance's type. It puts the start values back and returns the instance to the instantiated
// mode.
fmi2Status fmi2Reset(fmi2Component c) { return fmiReset_(c); }

// Not necessarily a passive read: a get can evaluate the model when values were set before it.
fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[])
{
    return fmiGetReal_(c, vr, nvr, value);
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Integer value[])
{
    return fmiGetInteger_(c, vr, nvr, value);
}

fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Boolean value[])
{
    return fmiGetBoolean_(c, vr, nvr, value);
}

// Fills the host's array with pointers to text, not with the characters themselves.
fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         fmi2String value[])
{
    return fmiGetString_(c, vr, nvr, value);
}

// A changed input stays pending beyond the call: the next variable step handles it as an event
// before it integrates.
fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[])
{
    return fmiSetReal_(c, vr, nvr, value);
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Integer value[])
{
    return fmiSetInteger_(c, vr, nvr, value);
}

fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Boolean value[])
{
    return fmiSetBoolean_(c, vr, nvr, value);
}

fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         const fmi2String value[])
{
    return fmiSetString_(c, vr, nvr, value);
}

// Saving and restoring states is open to both interface types, so neither this call nor the five
// after it has a guard.
fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* state)
{
    return fmiGetFMUstate_(c, state);
}

fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate state)
{
    return fmiSetFMUstate_(c, state);
}

fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* state)
{
    return fmiFreeFMUstate_(c, state);
}

fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate state, size_t* size)
{
    return fmiSerializedFMUstateSize_(c, state, size);
}

// The size is that of the host's buffer, normally the number got from fmi2SerializedFMUstateSize
// for the same state.
fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate state, fmi2Byte serialized[],
                                 size_t size)
{
    return fmiSerializeFMUstate_(c, state, serialized, size);
}

fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serialized[], size_t size,
                                   fmi2FMUstate* state)
{
    return fmiDeSerializeFMUstate_(c, serialized, size, state);
}

// Still answered by a terminated co-simulation instance, which is why its termination keeps the
// run state until a reset or the release.
fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference vUnknown_ref[],
                                        size_t nUnknown, const fmi2ValueReference vKnown_ref[],
                                        size_t nKnown, const fmi2Real dvKnown[],
                                        fmi2Real dvUnknown[])
{
    return fmiGetDirectionalDerivative_(c, vUnknown_ref, nUnknown, vKnown_ref, nKnown, dvKnown,
                                        dvUnknown);
}

fmi2Status fmi2EnterEventMode(fmi2Component c)
{
    if (!modelExchange(c, "fmi2EnterEventMode")) return fmi2Error;
    return fmiEnterEventMode_(c);
}

// A co-simulation instance makes its event updates inside the step, through handleEvent, so only a
// model exchange host runs this iteration itself.
fmi2Status fmi2NewDiscreteStates(fmi2Component c, fmi2EventInfo* eventInfo)
{
    if (!modelExchange(c, "fmi2NewDiscreteStates")) return fmi2Error;
    return fmiNewDiscreteStates_(c, eventInfo);
}

fmi2Status fmi2EnterContinuousTimeMode(fmi2Component c)
{
    if (!modelExchange(c, "fmi2EnterContinuousTimeMode")) return fmi2Error;
    return fmiEnterContinuousTimeMode_(c);
}

// Called by the host's own solver after each accepted step; the two output flags tell it whether
// to enter event mode or to stop.
fmi2Status fmi2CompletedIntegratorStep(fmi2Component c,
                                       fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                       fmi2Boolean* enterEventMode,
                                       fmi2Boolean* terminateSimulation)
{
    if (!modelExchange(c, "fmi2CompletedIntegratorStep")) return fmi2Error;
    return fmiCompletedIntegratorStep_(c, noSetFMUStatePriorToCurrentPoint, enterEventMode,
                                       terminateSimulation);
}

// The guard must stay here and not move into fmiSetTime_. The step loops call that form on
// co-simulation instances: with a fixed step of 0.5, the third tick sets the time to 1.5, and a
// check inside would refuse it.
fmi2Status fmi2SetTime(fmi2Component c, fmi2Real time)
{
    if (!modelExchange(c, "fmi2SetTime")) return fmi2Error;
    return fmiSetTime_(c, time);
}

// The states belong to the host's solver only in model exchange. In co-simulation the integrator
// keeps its own history, which a write from outside would contradict.
fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real x[], size_t nx)
{
    if (!modelExchange(c, "fmi2SetContinuousStates")) return fmi2Error;
    return fmiSetContinuousStates_(c, x, nx);
}

fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real derivatives[], size_t nx)
{
    if (!modelExchange(c, "fmi2GetDerivatives")) return fmi2Error;
    return fmiGetDerivatives_(c, derivatives, nx);
}

// For the host's root search; a co-simulation instance finds its crossings within its own
// integration.
fmi2Status fmi2GetEventIndicators(fmi2Component c, fmi2Real eventIndicators[], size_t ni)
{
    if (!modelExchange(c, "fmi2GetEventIndicators")) return fmi2Error;
    return fmiGetEventIndicators_(c, eventIndicators, ni);
}

fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real x[], size_t nx)
{
    if (!modelExchange(c, "fmi2GetContinuousStates")) return fmi2Error;
    return fmiGetContinuousStates_(c, x, nx);
}

fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component c, fmi2Real x_nominal[], size_t nx)
{
    if (!modelExchange(c, "fmi2GetNominalsOfContinuousStates")) return fmi2Error;
    return fmiGetNominalsOfContinuousStates_(c, x_nominal, nx);
}

// Accepts order 1 only. The slopes hold for one communication step, so a host that wants
// extrapolation sets them again before each step.
fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                       const fmi2Integer order[], const fmi2Real value[])
{
    if (!coSimulation(c, "fmi2SetRealInputDerivatives")) return fmi2Error;
    return fmiSetRealInputDerivatives_(c, vr, nvr, order, value);
}

// Order 1 is a backward difference over the last integration segment: an output going from 4.0 to
// 5.0 in 0.25 s gives 4.0. Higher orders give 0, and so does an interval that is not positive,
// with a logged warning.
fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference vr[],
                                        size_t nvr, const fmi2Integer order[], fmi2Real value[])
{
    if (!coSimulation(c, "fmi2GetRealOutputDerivatives")) return fmi2Error;
    return fmiGetRealOutputDerivatives_(c, vr, nvr, order, value);
}

// Anything but fmi2OK means the step was not completed. A wrong communication point or a
// terminated model gives fmi2Warning, a model that ends itself during the step fmi2Discard. A size
// of 0 makes an event update without integrating.
fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                      fmi2Real communicationStepSize, fmi2Boolean noSetFMUStatePriorToCurrentPoint)
{
    if (!coSimulation(c, "fmi2DoStep")) return fmi2Error;
    return fmiDoStep_(c, currentCommunicationPoint, communicationStepSize,
                      noSetFMUStatePriorToCurrentPoint);
}

// Answers fmi2Discard for a co-simulation instance, as a step has already finished when fmi2DoStep
// returns.
fmi2Status fmi2CancelStep(fmi2Component c)
{
    if (!coSimulation(c, "fmi2CancelStep")) return fmi2Error;
    return fmiCancelStep_(c);
}

// Past the guard the answer is fmi2Discard for each kind, and value is not written.
fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s, fmi2Status* value)
{
    if (!coSimulation(c, "fmi2GetStatus")) return fmi2Error;
    return fmiGetStatus_(c, s, value);
}

// Answers fmi2LastSuccessfulTime with the instance's current time. If the model ends a step from
// 1.0 to 2.0 at 1.4, the host reads 1.4 here.
fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value)
{
    if (!coSimulation(c, "fmi2GetRealStatus")) return fmi2Error;
    return fmiGetRealStatus_(c, s, value);
}

// No kind has an integer answer, so each is reported as unknown with fmi2Discard.
fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s, fmi2Integer* value)
{
    if (!coSimulation(c, "fmi2GetIntegerStatus")) return fmi2Error;
    return fmiGetIntegerStatus_(c, s, value);
}

// Answers fmi2Terminated, so that after a discarded step the host can tell a model that ended
// itself from a step that was refused.
fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value)
{
    if (!coSimulation(c, "fmi2GetBooleanStatus")) return fmi2Error;
    return fmiGetBooleanStatus_(c, s, value);
}

// Like fmi2GetStatus, discarded for each kind, since there is no pending step to describe.
fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s, fmi2String* value)
{
    if (!coSimulation(c, "fmi2GetStringStatus")) return fmi2Error;
    return fmiGetStringStatus_(c, s, value);
}

}  // extern "C"
