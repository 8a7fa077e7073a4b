/* fmiCoSimFunctions_int: what a co-simulation instance adds to the common
 * instantiation, its release, and the reset that both interface types use.
 *
 * The communication step, the co-simulation initialisation and termination,
 * input and output derivatives and the status getters answer fmi2Error for
 * now; so do instance states, which live in a unit of their own. */
#include "fmiCoSimFunctions_int.h"

#include <cstdlib>
#include <cstring>

#include "fmiMEFunctions_int.h"
#include "kxblock5.h"
#include "util.h"

namespace {

ModelInstance* self(fmi2Component c) { return static_cast<ModelInstance*>(c); }

fmi2Status notSupportedYet(fmi2Component c, const char* name)
{
    ModelInstance* m = self(c);
    if (m) util_logger(m, m->instanceName, fmi2Error, "", "%s: not supported yet", name);
    return fmi2Error;
}

/* What a reset does first, by mode: 0 has nothing to do; the running modes
 * terminate first; 7 goes straight on; 2 (a step stopped at an event, not
 * reachable through the exports) is left as it is. */
enum ResetStart { kAlreadyReset, kTerminateFirst, kGoOn, kLeave };
constexpr ResetStart kResetStart[8] = {kAlreadyReset, kTerminateFirst, kLeave, kTerminateFirst,
                                       kTerminateFirst, kTerminateFirst, kTerminateFirst, kGoOn};

}  // namespace

extern "C" fmi2Component fmiInstantiateSlave_(fmi2String instanceName, fmi2Type,
                                              fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                              const fmi2CallbackFunctions* functions,
                                              fmi2Boolean visible, fmi2Boolean loggingOn)
{
    static const char* const name = "fmi2Instantiate";
    ModelInstance* m = self(fmiInstantiateModel_(instanceName, fmuGUID, fmuResourceLocation,
                                                  functions, visible, loggingOn));
    if (!m) return nullptr;
    if (functions->stepFinished)
        util_logger(m, m->instanceName, fmi2Warning, "",
                    "%s: Callback function stepFinished != NULL but asynchronous fmiDoStep is not "
                    "supported",
                    name);
    util_logger(m, m->instanceName, fmi2OK, "", "%s", name);
    return m;
}

extern "C" void fmiFreeSlaveInstance_(fmi2Component c) { fmiFreeModelInstance_(c); }

extern "C" fmi2Status fmiResetSlave_(fmi2Component c)
{
    static const char* const name = "fmi2Reset";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    util_logger(m, m->instanceName, fmi2OK, "", "%s...", name);
    fmi2Status result = fmi2OK;
    switch (m->mode >= 0 && m->mode <= 7 ? kResetStart[m->mode] : kGoOn) {
    case kAlreadyReset:
        util_logger(m, m->instanceName, fmi2OK, "", "%s: already reset, ignoring call", name);
        return fmi2OK;
    case kLeave:
        util_logger(m, m->instanceName, fmi2OK, "", "%s completed", name);
        return fmi2OK;
    case kTerminateFirst:
        result = m->fmuType == fmi2CoSimulation ? fmiTerminateSlave_(m) : fmiTerminateModel_(m);
        if (result != fmi2OK && result != fmi2Warning) return result;
        break;
    case kGoOn:
        break;
    }
    if (!m->startStrings && m->nsp > 0) {
        m->startStrings = static_cast<char**>(
            m->functions->allocateMemory(static_cast<size_t>(m->nsp), sizeof(char*)));
        if (!m->startStrings) {
            /* The instance stays the host's to free; it is left terminated. */
            util_logger(m, m->instanceName, fmi2Fatal, "", "%s failed: out of Memory", name);
            m->mode = VRX_MODE_TERMINATED;
            return fmi2Fatal;
        }
    }
    int status = 0;
    declare_(m->X, m->DP, m->U, m->startStrings, &status);
    if (status != 0) {
        util_logger(m, m->instanceName, fmi2Error, "", "%s: declare_ failed, QiErr = %d", name,
                    status);
        return util_error(m);
    }
    for (uint64_t i = 0; i < m->nsp; ++i) {
        std::strncpy(m->CUSER[i], m->startStrings[i] ? m->startStrings[i] : "",
                     VRX_STRING_BUFFER - 1);
        m->CUSER[i][VRX_STRING_BUFFER - 1] = '\0';
    }
    for (uint64_t i = 0; i < m->nw; ++i) m->W[i] = 0.0;
    for (uint64_t i = 0; i < m->ny; ++i) m->Y[i] = 0.0;
    m->mode = VRX_MODE_INSTANTIATED;
    m->jacobianStale = 1;
    util_logger(m, m->instanceName, result, "", "%s completed", name);
    return result;
}

/* ---- not supported yet ------------------------------------------------------------ */

extern "C" fmi2Status fmiEnterSlaveInitializationMode_(fmi2Component c, fmi2Boolean, fmi2Real,
                                                       fmi2Real, fmi2Real)
{
    return notSupportedYet(c, "fmi2EnterInitializationMode");
}

extern "C" fmi2Status fmiExitSlaveInitializationMode_(fmi2Component c)
{
    return notSupportedYet(c, "fmiExitInitializationMode");
}

extern "C" fmi2Status fmiTerminateSlave_(fmi2Component c)
{
    fmi2Status s = notSupportedYet(c, "fmi2Terminate");
    if (c) self(c)->mode = VRX_MODE_TERMINATED;
    return s;
}

extern "C" fmi2Status fmiSetRealInputDerivatives_(fmi2Component c, const fmi2ValueReference[],
                                                  size_t, const fmi2Integer[], const fmi2Real[])
{
    return notSupportedYet(c, "fmi2SetRealInputDerivatives");
}

extern "C" fmi2Status fmiGetRealOutputDerivatives_(fmi2Component c, const fmi2ValueReference[],
                                                   size_t, const fmi2Integer[], fmi2Real[])
{
    return notSupportedYet(c, "fmi2GetRealOutputDerivatives");
}

extern "C" fmi2Status fmiDoStep_(fmi2Component c, fmi2Real, fmi2Real, fmi2Boolean)
{
    return notSupportedYet(c, "fmi2DoStep");
}

extern "C" fmi2Status fmiCancelStep_(fmi2Component c) { return notSupportedYet(c, "fmi2CancelStep"); }

extern "C" fmi2Status fmiGetStatus_(fmi2Component c, const fmi2StatusKind, fmi2Status*)
{
    return notSupportedYet(c, "fmi2GetStatus");
}

extern "C" fmi2Status fmiGetRealStatus_(fmi2Component c, const fmi2StatusKind, fmi2Real*)
{
    return notSupportedYet(c, "fmi2GetRealStatus");
}

extern "C" fmi2Status fmiGetIntegerStatus_(fmi2Component c, const fmi2StatusKind, fmi2Integer*)
{
    return notSupportedYet(c, "fmi2GetIntegerStatus");
}

extern "C" fmi2Status fmiGetBooleanStatus_(fmi2Component c, const fmi2StatusKind, fmi2Boolean*)
{
    return notSupportedYet(c, "fmi2GetBooleanStatus");
}

extern "C" fmi2Status fmiGetStringStatus_(fmi2Component c, const fmi2StatusKind, fmi2String*)
{
    return notSupportedYet(c, "fmi2GetStringStatus");
}

/* ---- stand-ins until the units of instance states, the integrator and the
 *      internal result file land; they are weak so that those units replace
 *      them. ---------------------------------------------------------------------- */

extern "C" __attribute__((weak)) fmi2Status fmiGetFMUstate_(fmi2Component c, fmi2FMUstate*)
{
    return notSupportedYet(c, "fmi2GetFMUstate");
}

extern "C" __attribute__((weak)) fmi2Status fmiSetFMUstate_(fmi2Component c, fmi2FMUstate)
{
    return notSupportedYet(c, "fmi2SetFMUstate");
}

extern "C" __attribute__((weak)) fmi2Status fmiFreeFMUstate_(fmi2Component c, fmi2FMUstate*)
{
    return notSupportedYet(c, "fmi2FreeFMUstate");
}

extern "C" __attribute__((weak)) fmi2Status fmiSerializedFMUstateSize_(fmi2Component c,
                                                                       fmi2FMUstate, size_t*)
{
    return notSupportedYet(c, "fmi2SerializedFMUstateSize");
}

extern "C" __attribute__((weak)) fmi2Status fmiSerializeFMUstate_(fmi2Component c, fmi2FMUstate,
                                                                  fmi2Byte[], size_t)
{
    return notSupportedYet(c, "fmi2SerializeFMUstate");
}

extern "C" __attribute__((weak)) fmi2Status fmiDeSerializeFMUstate_(fmi2Component c,
                                                                    const fmi2Byte[], size_t,
                                                                    fmi2FMUstate*)
{
    return notSupportedYet(c, "fmi2DeSerializeFMUstate");
}

/* The integrator does not exist yet: set-up fails, so no instance gets one. */
extern "C" __attribute__((weak)) int integration_setup(ModelInstance*, double) { return 1; }
extern "C" __attribute__((weak)) void integration_teardown(ModelInstance*) {}
extern "C" __attribute__((weak)) void integration_sync_extrapolation_input(ModelInstance*, int) {}
/* Result storing cannot be switched on through the exports. */
extern "C" __attribute__((weak)) void result_setup(ModelInstance*) {}
extern "C" __attribute__((weak)) void result_sample(ModelInstance*, int) {}
extern "C" __attribute__((weak)) void result_flush(ModelInstance*) {}
extern "C" __attribute__((weak)) void result_teardown(ModelInstance*) {}

/* Stand-in until the delay buffers land: the end of a run resets the run
 * state and releases the blocks the block entry gave the delay records. */
extern "C" __attribute__((weak)) void delayBuffersCloseNew(VRXInstanceData* did)
{
    if (!did) did = &tempData;
    VRXResetRunState(did);
    DelayStruct* delays = VRX_delays(did);
    for (int i = vrxInstanceLayout.sizes.nDelays; i-- > 0;) {
        std::free(delays[i].x);
        delays[i].x = nullptr;
        delays[i].y = nullptr;
        delays[i].size = 0;
    }
}

extern "C" __attribute__((weak)) void delayBuffersClose(void) { delayBuffersCloseNew(&tempData); }

/* Defaults of the model constants, for a unit that does not define them. */
extern "C" {
__attribute__((weak)) extern const char GUIDString[] = "";
__attribute__((weak)) extern const int FMIClockValueReferences_[] = {0};
__attribute__((weak)) extern const int FMIClockFirstValueReferences_[] = {0};
__attribute__((weak)) extern const int fmiClockedStates = 0;
__attribute__((weak)) extern const int QJacobianDefined_ = 0;
}
