/* fmiCoSimFunctions_int: what a co-simulation instance adds to the common
 * life cycle (instantiation, initialisation, termination), the communication
 * step fmi2DoStep with its variable-step loop over the integrator and its
 * fixed-step loop of event updates, the event update between segments, input
 * and output derivatives, the refused asynchronous entries and the status
 * getters, and the reset that both interface types use.
 *
 * The unit keeps no state of its own: everything lives in the instance. */
#include "fmiCoSimFunctions_int.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fmiMEFunctions_int.h"
#include "integration.h"
#include "kxblock5.h"
#include "util.h"

namespace {

ModelInstance* self(fmi2Component c) { return static_cast<ModelInstance*>(c); }

constexpr unsigned bit(int mode) { return 1u << mode; }

/* The modes a reset terminates first. An instance that was never initialised
 * (0) or has ended (7) has no run to undo, but its values go back to their
 * start values all the same: a host may have set any of them since. */
constexpr unsigned kResetTerminatesIn = bit(1) | bit(2) | bit(3) | bit(4) | bit(5) | bit(6);

}  // namespace

extern "C" fmi2Status util_initialize_slave(ModelInstance* m, double tolerance, double startTime,
                                            int stopTimeDefined, double stopTime)
{
    /* Outside mode 0 the initialisation refuses; the time of a running
     * instance must not move first. */
    if (m->mode != VRX_MODE_INSTANTIATED) return util_initialize_model(m);
    fmiSetTime_(m, startTime);
    fmi2Status status = util_initialize_model(m);
    if (status != fmi2OK) return status;
    m->stopTimeDefined = stopTimeDefined;
    m->stopTime = stopTime;
    m->valuesChanged = 0;
    if (m->IUSER[VRX_IUSER_FIXED_STEP] == 0 && integration_setup(m, tolerance) != 0)
        return fmi2Fatal;
    return fmi2OK;
}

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

extern "C" void fmiFreeSlaveInstance_(fmi2Component c)
{
    /* A host may free an instance it never terminated: the integrator goes
     * with it. */
    ModelInstance* m = self(c);
    if (m && m->integrator) integration_teardown(m);
    fmiFreeModelInstance_(c);
}

extern "C" fmi2Status fmiResetSlave_(fmi2Component c)
{
    static const char* const name = "fmi2Reset";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    util_logger(m, m->instanceName, fmi2OK, "", "%s...", name);
    fmi2Status result = fmi2OK;
    if (m->mode >= 0 && m->mode <= 7 && (kResetTerminatesIn & bit(m->mode)) != 0) {
        result = m->fmuType == fmi2CoSimulation ? fmiTerminateSlave_(m) : fmiTerminateModel_(m);
        if (result != fmi2OK && result != fmi2Warning) return result;
    }
    /* A co-simulation run's state outlives its termination (see there); it
     * ends here, before the start values return, with anything of the run
     * still set up (an integrator a restored state brought back). */
    if (m->fmuType == fmi2CoSimulation && m->mode == VRX_MODE_TERMINATED) {
        if (m->did)
            delayBuffersCloseNew(m->did);
        else
            delayBuffersClose();
        free_data(m, m);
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
    /* The variables without start values hold what a new instance holds. */
    for (uint64_t i = 0; i < m->nw; ++i) m->W[i] = 0.0;
    for (uint64_t i = 0; i < m->ny; ++i) m->Y[i] = 0.0;
    for (uint64_t i = 0; i < m->nx; ++i) m->F[i] = 0.0;
    for (uint64_t i = 0; i < m->nDisc1; ++i) m->disc1[i] = 0.0;
    for (uint64_t i = 0; i < m->nDisc2; ++i) m->disc2[i] = 0.0;
    m->mode = VRX_MODE_INSTANTIATED;
    m->jacobianStale = 1;
    m->runClock = VrxRunClock{0.0, 0};  /* the next run counts its own processor time */
    util_logger(m, m->instanceName, result, "", "%s completed", name);
    return result;
}

/* ---- initialisation ------------------------------------------------------------- */

namespace {

/* A host argument that no step can use; every value met here came from the
 * host, so it is refused before anything is touched. */
/* A step that does not end at a finite time (a step size or an end that is
 * not finite) is refused like a negative step size. */
bool validStepArguments(double t, double h)
{
    return std::isfinite(t) && std::isfinite(h) && h >= 0.0 && std::isfinite(t + h);
}

/* A fixed step that never advances the tick time (zero, negative, not a
 * number, infinite) would make the tick loop run for ever. */
bool validFixedStep(double H) { return std::isfinite(H) && H > 0.0; }

bool fixedStepMode(const ModelInstance* m) { return m->IUSER[VRX_IUSER_FIXED_STEP] != 0; }

/* Tolerance of the communication-point check: 2^-50 relative to the time. */
constexpr double kPointTolerance = 8.881784197001252e-16;
/* Tolerance of the end of a step beyond the stop time: 2^-49. */
constexpr double kStopTolerance = 1.7763568394002505e-15;

void sampleForced(ModelInstance* m, fmi2Boolean flush)
{
    if (m->resultStoring != 1) return;
    result_sample(m, 1);
    if (flush == fmi2True) result_flush(m);
}

}  // namespace

extern "C" fmi2Status fmiEnterSlaveInitializationMode_(fmi2Component c, fmi2Boolean stopTimeDefined,
                                                       fmi2Real tolerance, fmi2Real startTime,
                                                       fmi2Real stopTime)
{
    static const char* const name = "fmi2EnterInitializationMode";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
#if VRX_WINDOWS_BUILD
    util_logger(m, m->instanceName, fmi2OK, "", "%s...", name);
    const double used = tolerance;
#else
    const double used = m->toleranceDefined ? tolerance : cvodeTolerance;
#endif
    fmi2Status status = util_initialize_slave(m, used, startTime, stopTimeDefined, stopTime);
    if (status != fmi2OK) return status;
    m->mode = VRX_MODE_INITIALIZATION;
    m->fixedStepCount = 0;
#if VRX_WINDOWS_BUILD
    util_logger(m, m->instanceName, fmi2OK, "", "%s completed", name);
#else
    util_logger(m, m->instanceName, fmi2OK, "", "%s", name);
#endif
    return fmi2OK;
}

extern "C" fmi2Status fmiExitSlaveInitializationMode_(fmi2Component c)
{
    static const char* const name = "fmiExitInitializationMode";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    util_logger(m, m->instanceName, fmi2OK, "", "%s...", name);
    fmi2Status status = util_exit_model_initialization_mode(m, name, VRX_MODE_CONTINUOUS);
    if (status != fmi2OK) return status;
    /* The integrator was set up on entering initialisation; states the model
     * computed since then (from inputs or parameters set in between) are the
     * ones to integrate from. */
    if (!fixedStepMode(m) && integration_reinit(m, 0) != 0) return util_error(m);
    m->mode = VRX_MODE_CONTINUOUS;
    util_logger(m, m->instanceName, fmi2OK, "", "%s completed", name);
    return fmi2OK;
}

/* ---- the communication step ----------------------------------------------------------- */

extern "C" fmi2Status handleEvent(ModelInstance* m)
{
    int terminate = 0;
    fmi2Status status = util_event_update(m, &terminate);
    if (status != fmi2OK) return status;
    m->inputChanged = 0;
    if (terminate) {
        util_logger(m, m->instanceName, fmi2Discard, "", "fmiDoStep: simulation terminated by model");
        m->terminatedByModel = 1;
        return fmi2Discard;
    }
    if (fixedStepMode(m)) return fmi2OK;
    if (integration_reinit(m, 1) != 0) return util_error(m);
    return fmi2OK;
}

namespace {

/* Ticks are whole multiples of the fixed step counted from time 0, so that
 * every instance of a model ticks at the same times whatever its start time;
 * each tick is a complete event update. */
fmi2Status fixedStepLoop(ModelInstance* m, double tEnd, fmi2Boolean noSetFMUStatePriorToCurrentPoint)
{
    const double H = m->DUSER[0];
    bool ticked = false;
    for (;;) {
        ++m->fixedStepCount;
        const double t = static_cast<double>(m->fixedStepCount) * H;
        if (!(t < tEnd + 0.1 * H)) break;
        fmi2Status status = fmiSetTime_(m, t);
        if (status != fmi2OK) return status;
        status = handleEvent(m);
        if (status != fmi2OK) return status;
        ticked = true;
    }
    --m->fixedStepCount;
    if (ticked) sampleForced(m, noSetFMUStatePriorToCurrentPoint);
    return fmi2OK;
}

void stopInputExtrapolation(ModelInstance* m)
{
    if (m->integrator) m->integrator->inputExtrapolation = 0;
}

/* A rest of the step that the time cannot resolve (integration): refused
 * with the instance left usable where the rest began, its time the last
 * successful one. Input derivatives end with the step as after any other. */
fmi2Status refuseUnresolvedRest(ModelInstance* m, const char* name, double length)
{
    util_logger(m, m->instanceName, fmi2Discard, "",
                "%s: cannot step %g s from t = %.16e: below the resolution of the time there, and "
                "the states change over it by more than their tolerance",
                name, length, m->time);
    stopInputExtrapolation(m);
    return fmi2Discard;
}

/* What a step answers when a segment ended without reaching its end t2 (a
 * root of the step that returns at events is the caller's). */
fmi2Status stepNotReached(ModelInstance* m, const char* name, IntegrationStepResult result, double t2)
{
    switch (result) {
    case VRX_STEP_TERMINATED:
        util_logger(m, m->instanceName, fmi2Discard, "", "%s: simulation terminated by model", name);
        m->terminatedByModel = 1;
        return fmi2Discard;
    case VRX_STEP_UNRESOLVED:
        return refuseUnresolvedRest(m, name, t2 - m->time);
    default:
        util_logger(m, m->instanceName, fmi2Error, "", "%s: integration_step failed", name);
        return util_error(m);
    }
}

/* A step whose end rounds to its start leaves the time where it is: it is
 * answered as done only when the states would not change measurably over
 * its length either (a step of 1e-300 s); one the time cannot take at all
 * (a second at 1e16) is refused like any rest the time cannot resolve. */
fmi2Status resolvableStep(ModelInstance* m, const char* name, double t, double h)
{
    if (t + h != t) return fmi2OK;
    const int within = integration_change_within_tolerance(m, h);
    if (within < 0) return util_error(m);
    return within ? fmi2OK : refuseUnresolvedRest(m, name, h);
}

/* Integrates piecewise to the nearest of the next time event, the next result
 * sample and the end of the step. Times are compared exactly: the segment
 * ends are the very numbers the comparisons are made against. */
fmi2Status variableStepLoop(ModelInstance* m, const char* name, double tEnd,
                            fmi2Boolean noSetFMUStatePriorToCurrentPoint)
{
#if VRX_WINDOWS_BUILD
    (void)noSetFMUStatePriorToCurrentPoint; /* sampled once at the end of the step */
#endif
    double* D = m->DUSER;
    bool endEvent = false;
    while (tEnd > m->time || (D[VRX_DUSER_NEXT_TIME_EVENT] == tEnd && !endEvent)) {
        bool event;
        const double nextEvent = D[VRX_DUSER_NEXT_TIME_EVENT];
        if (nextEvent > m->time) {
#if VRX_WINDOWS_BUILD
            const double t1 = nextEvent;
#else
            const double t1 = m->nextResultSampleTime < nextEvent ? m->nextResultSampleTime : nextEvent;
#endif
            const double t2 = t1 >= tEnd ? tEnd : t1;
            const IntegrationStepResult result = integration_step(m, t2);
            if (result != VRX_STEP_REACHED) return stepNotReached(m, name, result, t2);
            fmiSetTime_(m, t2);
            integration_extrapolate_inputs(m, t2);
            event = m->IUSER[VRX_IUSER_STEP_EVENT] != 0;
#if !VRX_WINDOWS_BUILD
            if (m->resultStoring == 1 && m->nextResultSampleTime == t2 && !event &&
                D[VRX_DUSER_NEXT_TIME_EVENT] != t2) {
                result_sample(m, 0);
                if (noSetFMUStatePriorToCurrentPoint == fmi2True) result_flush(m);
            }
#endif
        } else {
            /* The event is due, possibly overdue: time goes back to it, the
             * event is handled there and the integration goes on from it. */
            fmiSetTime_(m, nextEvent);
            if (m->time == tEnd) endEvent = true;
            event = true;
        }
        if (event) {
#if !VRX_WINDOWS_BUILD
            sampleForced(m, noSetFMUStatePriorToCurrentPoint);
#endif
            fmi2Status status = handleEvent(m);
            if (status != fmi2OK) return status;
#if !VRX_WINDOWS_BUILD
            sampleForced(m, noSetFMUStatePriorToCurrentPoint);
#endif
        }
    }
    return fmi2OK;
}

/* Checks of a step common to both step forms; fmi2OK lets the step go on. */
fmi2Status checkCommunicationPoint(ModelInstance* m, const char* name, double t, fmi2Status refusal,
                                   bool fixedStep)
{
    const double T = m->time;
    const double d = std::fabs(T - t);
    const bool far = fixedStep ? d > 1.5 * m->DUSER[0] : d > 0.0;
    if (far && d >= kPointTolerance * (std::fabs(T) + 1.0)) {
        util_logger(m, m->instanceName, refusal, "",
                    "%s: currentCommunicationPoint = %.16f, expected %.16f", name, t, T);
        return refusal;
    }
    return fmi2OK;
}

/* The end of the step, held at the stop time when it passes it by rounding
 * only; fmi2Warning when it passes it by more. */
fmi2Status stepEnd(ModelInstance* m, const char* name, double t, double h, double* tEnd)
{
    *tEnd = t + h;
    if (!m->stopTimeDefined) return fmi2OK;
    const double excess = *tEnd - m->stopTime;
    if (!(excess > 0.0)) return fmi2OK;
    if (excess > kStopTolerance * (std::fabs(m->stopTime) + 1.0)) {
        util_logger(m, m->instanceName, fmi2Warning, "",
                    "%s: trying to compute past tStop = %f, to %.16f,  at t = %f", name,
                    m->stopTime, *tEnd, m->time);
        return fmi2Warning;
    }
    util_logger(m, m->instanceName, fmi2OK, "",
                "t = %f: Reducing communicationStepSize %.16e s to avoid passing tStop.\n", m->time,
                excess);
    *tEnd = m->stopTime;
    return fmi2OK;
}

/* A step that would end at or beyond the time standing for "no time event
 * pending": there the marker is due, and an event, at every pass of the
 * loop. Refused before anything moves, in every unit alike. */
fmi2Status reachableEnd(ModelInstance* m, const char* name, double tEnd)
{
    if (tEnd < VRX_NO_TIME_EVENT) return fmi2OK;
    util_logger(m, m->instanceName, fmi2Error, "",
                "%s: cannot step to t = %.16e, times from %g on stand for no pending time event",
                name, tEnd, VRX_NO_TIME_EVENT);
    return fmi2Error;
}

/* The step's first evaluation: pending set values are an event; otherwise the
 * derivatives must be current before the integrator starts. A changed input
 * stays pending after a get has evaluated the model with it (which clears
 * valuesChanged): its event is made here all the same, or the solver would
 * step on from its history before the change and place the change's
 * crossings wherever its first step happens to end. */
fmi2Status prepareVariableStep(ModelInstance* m, const char* name)
{
    if (m->valuesChanged || m->inputChanged) {
        fmi2Status status = handleEvent(m);
        m->valuesChanged = 0;
        return status;
    }
    if (m->icall <= 1) {
        const int status = util_refresh_cache(m, 2, name, nullptr);
        if (status == 1) return fmi2Discard;
        if (status != 0) return util_error(m);
    }
    return fmi2OK;
}

}  // namespace

extern "C" fmi2Status fmiDoStep_(fmi2Component c, fmi2Real currentCommunicationPoint,
                                 fmi2Real communicationStepSize,
                                 fmi2Boolean noSetFMUStatePriorToCurrentPoint)
{
    static const char* const name = "fmi2DoStep";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    const double t = currentCommunicationPoint;
    const double h = communicationStepSize;
    if (m->mode == VRX_MODE_INSTANTIATED || m->mode == VRX_MODE_INITIALIZATION) {
        util_logger(m, m->instanceName, fmi2Warning, "",
                    "%s: Initialization must be finished before calling fmiDoStep", name);
        return fmi2Warning;
    }
    if (m->mode == VRX_MODE_TERMINATED || m->terminatedByModel == 1) {
        util_logger(m, m->instanceName, fmi2Warning, "", "%s: model is terminated", name);
        return fmi2Warning;
    }
    if (!validStepArguments(t, h)) {
        util_logger(m, m->instanceName, fmi2Error, "",
                    "%s: cannot step from %.16e by communicationStepSize %.16e", name, t, h);
        return fmi2Error;
    }
    const bool fixedStep = fixedStepMode(m);
    if (fixedStep && !validFixedStep(m->DUSER[0])) {
        util_logger(m, m->instanceName, fmi2Error, "", "%s: fixed step size %g is not positive",
                    name, m->DUSER[0]);
        return fmi2Error;
    }
    fmi2Status status = checkCommunicationPoint(m, name, t, fmi2Warning, fixedStep);
    if (status != fmi2OK) return status;
    if (h == 0.0) return handleEvent(m);
    double tEnd = 0.0;
    status = stepEnd(m, name, t, h, &tEnd);
    if (status != fmi2OK) return status;
    status = reachableEnd(m, name, tEnd);
    if (status != fmi2OK) return status;

    if (fixedStep) {
        status = fixedStepLoop(m, tEnd, noSetFMUStatePriorToCurrentPoint);
        if (status != fmi2OK) return status;
    } else {
        status = prepareVariableStep(m, name);
        if (status != fmi2OK) return status;
        status = resolvableStep(m, name, t, h);
        if (status != fmi2OK) return status;
        status = variableStepLoop(m, name, tEnd, noSetFMUStatePriorToCurrentPoint);
        if (status != fmi2OK) return status;
        m->time = tEnd;
        /* Input derivatives hold for one communication step only. */
        stopInputExtrapolation(m);
#if VRX_WINDOWS_BUILD
        sampleForced(m, noSetFMUStatePriorToCurrentPoint);
#endif
    }
    util_logger(m, m->instanceName, fmi2OK, "", "%s", name);
    return fmi2OK;
}

#if !VRX_WINDOWS_BUILD

namespace {

fmi2Status stopAtEvent(ModelInstance* m, int* stoppedAtEvent, double* eventTime, double at)
{
    *stoppedAtEvent = 1;
    *eventTime = at;
    m->mode = VRX_MODE_STEP_AT_EVENT;
    m->firstCallAfterEvent = 1;
    return fmi2OK;
}

}  // namespace

extern "C" fmi2Status fmiHybridDoStep_(fmi2Component c, fmi2Real currentCommunicationPoint,
                                       fmi2Real communicationStepSize,
                                       fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                       int* stoppedAtEvent, double* eventTime)
{
    static const char* const name = "fmi2HybridDoStep";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (util_refuse_null(m, name, stoppedAtEvent, 1, "stoppedAtEvent") ||
        util_refuse_null(m, name, eventTime, 1, "eventTime"))
        return fmi2Error;
    double t = currentCommunicationPoint;
    double h = communicationStepSize;
    if (m->mode == VRX_MODE_TERMINATED || m->terminatedByModel == 1) {
        util_logger(m, m->instanceName, fmi2Warning, "", "%s: model is terminated", name);
        return fmi2Warning;
    }
    if (!validStepArguments(t, h)) {
        util_logger(m, m->instanceName, fmi2Error, "",
                    "%s: cannot step from %.16e by communicationStepSize %.16e", name, t, h);
        return fmi2Error;
    }
    *stoppedAtEvent = 0;
    *eventTime = m->time;
    if (m->newDiscreteStatesNeeded || m->valuesChanged || m->inputChanged ||
        m->mode == VRX_MODE_STEP_AT_EVENT) {
        m->mode = VRX_MODE_STEP_AT_EVENT;
        m->newDiscreteStatesNeeded = 1;
        *stoppedAtEvent = 1;
        *eventTime = m->time;
        return fmi2OK;
    }
    if (m->mode == VRX_MODE_EVENT_CONVERGED) {
        if (integration_reinit(m, 1) != 0) return util_error(m);
        m->mode = VRX_MODE_CONTINUOUS;
    } else if (m->mode != VRX_MODE_CONTINUOUS) {
        util_logger(m, m->instanceName, fmi2Warning, "",
                    "%s: more eventIteration needed before calling hybridDoStep", name);
        return fmi2Warning;
    }
    const double T = m->time;
    const double d = std::fabs(T - t);
    if (d > 0.0) {
        if (d >= kPointTolerance * (std::fabs(T) + 1.0)) {
            util_logger(m, m->instanceName, fmi2Discard, "",
                        "%s: currentCommunicationPoint = %.16f, expected %.16f", name, t, T);
            return fmi2Discard;
        }
        if (h != 0.0) h += t - T;
    }
    if (h == 0.0) return handleEvent(m);
    double tEnd = 0.0;
    fmi2Status status = stepEnd(m, name, t, h, &tEnd);
    if (status != fmi2OK) return status;
    status = reachableEnd(m, name, tEnd);
    if (status != fmi2OK) return status;
    if (!m->stopTimeDefined && m->icall <= 1) {
        const int s = util_refresh_cache(m, 2, name, nullptr);
        if (s == 1) return fmi2Discard;
        if (s != 0) return util_error(m);
    }
    double* D = m->DUSER;
    for (;;) {
        if (!(tEnd > m->time) && D[VRX_DUSER_NEXT_TIME_EVENT] != tEnd) {
            *stoppedAtEvent = 0;
            m->time = tEnd;
            m->mode = VRX_MODE_CONTINUOUS;
            m->firstCallAfterEvent = 1;
            sampleForced(m, noSetFMUStatePriorToCurrentPoint);
            stopInputExtrapolation(m);
            return fmi2OK;
        }
        const double nextEvent = D[VRX_DUSER_NEXT_TIME_EVENT];
        if (!(nextEvent > m->time)) {
            fmiSetTime_(m, nextEvent);
            return stopAtEvent(m, stoppedAtEvent, eventTime, nextEvent);
        }
        const double t2 = nextEvent < tEnd ? nextEvent : tEnd;
        double at = m->time;
        const IntegrationStepResult result = integration_step_return_at_event(m, &at, t2);
        if (result == VRX_STEP_AT_ROOT) return stopAtEvent(m, stoppedAtEvent, eventTime, at);
        if (result != VRX_STEP_REACHED) return stepNotReached(m, name, result, t2);
        fmiSetTime_(m, t2);
        integration_extrapolate_inputs(m, t2);
        if (m->IUSER[VRX_IUSER_STEP_EVENT] != 0) {
            m->newDiscreteStatesNeeded = 1;
            return stopAtEvent(m, stoppedAtEvent, eventTime, t2);
        }
    }
}

extern "C" fmi2Status fmiGetNextEventTime_(fmi2Component c, double* nextEventTime)
{
    ModelInstance* m = self(c);
    if (!m || !nextEventTime) return fmi2Error;
    *nextEventTime = m->DUSER[VRX_DUSER_NEXT_TIME_EVENT];
    return fmi2OK;
}

#endif /* !VRX_WINDOWS_BUILD */

/* ---- input and output derivatives --------------------------------------------------- */

namespace {

enum { kCategoryOutput = 4, kCategoryInput = 5 };

/* The checks both derivative calls make first; fmi2OK lets the call go on. */
fmi2Status derivativeCallAllowed(ModelInstance* m, const char* name, size_t nvr, uint64_t limit,
                                 const char* nvrFormat)
{
    if (fixedStepMode(m)) {
        util_logger(m, m->instanceName, fmi2Warning, "", "%s is not suported with inline integration",
                    name);
        return fmi2Warning;
    }
    if (m->mode == VRX_MODE_INSTANTIATED) {
        util_logger(m, m->instanceName, fmi2Warning, "",
                    "%s: fmi2EnterInitializationMode must be called before calling %s", name, name);
        return fmi2Warning;
    }
    if (nvr == 0 || nvr > limit) {
        util_logger(m, m->instanceName, fmi2Warning, "", nvrFormat, name, static_cast<int>(nvr),
                    static_cast<int>(limit));
        return fmi2Warning;
    }
    /* The slopes and the cached outputs live with the integrator, which a
     * terminated (or failed) instance no longer has. */
    if (!m->integrator || !m->integrator->inputSlopes || !m->integrator->inputReferenceValues ||
        !m->integrator->cachedOutputs) {
        util_logger(m, m->instanceName, fmi2Warning, "", "%s: model is terminated", name);
        return fmi2Warning;
    }
    return fmi2OK;
}

}  // namespace

extern "C" fmi2Status fmiSetRealInputDerivatives_(fmi2Component c, const fmi2ValueReference vr[],
                                                  size_t nvr, const fmi2Integer order[],
                                                  const fmi2Real value[])
{
    static const char* const name = "fmi2SetRealInputDerivatives";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    fmi2Status status = derivativeCallAllowed(
        m, name, nvr, m->nu, "%s: invalid nvr = %d (number of inputs = %d), ignoring call");
    if (status != fmi2OK) return status;
    if (util_refuse_null(m, name, vr, nvr, "vr") ||
        util_refuse_null(m, name, order, nvr, "order") ||
        util_refuse_null(m, name, value, nvr, "value"))
        return fmi2Error;
    IntegratorData* d = m->integrator;
    for (size_t i = 0; i < nvr; ++i) {
        if (order[i] != 1) {
            util_logger(m, m->instanceName, fmi2Warning, "", "%s: derivative order %d is not supported",
                        name, order[i]);
            return fmi2Warning;
        }
        /* The slope table has one entry per input: an index beyond it names
         * no input either. */
        if (VRX_VR_CATEGORY(vr[i]) != kCategoryInput || VRX_VR_INDEX(vr[i]) >= m->nu) {
            util_logger(m, m->instanceName, fmi2Warning, "", "%s: variable is not input", name);
            return fmi2Warning;
        }
        d->inputSlopes[VRX_VR_INDEX(vr[i])] = value[i];
    }
    for (uint64_t i = 0; i < m->nu; ++i) d->inputReferenceValues[i] = m->U[i];
    d->inputReferenceTime = m->time;
    d->inputExtrapolation = 1;
    util_logger(m, m->instanceName, fmi2OK, "", "%s", name);
    return fmi2OK;
}

extern "C" fmi2Status fmiGetRealOutputDerivatives_(fmi2Component c, const fmi2ValueReference vr[],
                                                   size_t nvr, const fmi2Integer order[],
                                                   fmi2Real value[])
{
    static const char* const name = "fmi2GetRealOutputDerivatives";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    fmi2Status status =
        derivativeCallAllowed(m, name, nvr, m->ny, "%s: invalid nvr = %d (number of outputs = %d)");
    if (status != fmi2OK) return status;
    if (util_refuse_null(m, name, vr, nvr, "vr") ||
        util_refuse_null(m, name, order, nvr, "order") ||
        util_refuse_null(m, name, value, nvr, "value"))
        return fmi2Error;
    if (util_refresh_cache(m, 1, name, nullptr) != 0) return util_error(m);
    const IntegratorData* d = m->integrator;
    const double interval = m->time - d->cachedOutputTime;
    for (size_t i = 0; i < nvr; ++i) {
        if (order[i] <= 0) {
            util_logger(m, m->instanceName, fmi2Warning, "", "%s: derivative order 0 is not allowed",
                        name);
            return fmi2Warning;
        }
        if (order[i] >= 2) {
            value[i] = 0.0;
            continue;
        }
        if (VRX_VR_CATEGORY(vr[i]) != kCategoryOutput || VRX_VR_INDEX(vr[i]) >= m->ny) {
            util_logger(m, m->instanceName, fmi2Warning, "", "%s: variable is not output", name);
            return fmi2Warning;
        }
        if (interval <= 0.0) {
            util_logger(m, m->instanceName, fmi2Warning, "",
                        "%s: time interval for estimate is %f, returning 0", name, interval);
            value[i] = 0.0;
            continue;
        }
        const unsigned k = VRX_VR_INDEX(vr[i]);
        /* A backward difference over the last integration segment. */
        value[i] = (m->Y[k] - d->cachedOutputs[k]) / interval;
    }
    util_logger(m, m->instanceName, fmi2OK, "", "%s", name);
    return fmi2OK;
}

/* ---- asynchronous stepping and status ----------------------------------------------- */

extern "C" fmi2Status fmiCancelStep_(fmi2Component c)
{
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    util_logger(m, m->instanceName, fmi2Discard, "",
                "%s: asynchronous execution of fmiDoStep is not supported", "fmi2CancelStep");
    return fmi2Discard;
}

namespace {

fmi2Status notAsynchronous(fmi2Component c, const char* name)
{
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    util_logger(m, m->instanceName, fmi2Discard, "",
                "%s: not supported since asynchronous execution of fmiDoStep is not supported", name);
    return fmi2Discard;
}

fmi2Status unknownKind(ModelInstance* m, const char* name, fmi2StatusKind s)
{
    util_logger(m, m->instanceName, fmi2Discard, "", "%s: fmiStatusKind %d unknown", name,
                static_cast<int>(s));
    return fmi2Discard;
}

}  // namespace

extern "C" fmi2Status fmiGetStatus_(fmi2Component c, const fmi2StatusKind, fmi2Status*)
{
    return notAsynchronous(c, "fmi2GetStatus");
}

extern "C" fmi2Status fmiGetStringStatus_(fmi2Component c, const fmi2StatusKind, fmi2String*)
{
    return notAsynchronous(c, "fmi2GetStringStatus");
}

extern "C" fmi2Status fmiGetRealStatus_(fmi2Component c, const fmi2StatusKind s, fmi2Real* value)
{
    static const char* const name = "fmi2GetRealStatus";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (s != fmi2LastSuccessfulTime) return unknownKind(m, name, s);
    if (util_refuse_null(m, name, value, 1, "value")) return fmi2Error;
    *value = m->time;
    return fmi2OK;
}

extern "C" fmi2Status fmiGetIntegerStatus_(fmi2Component c, const fmi2StatusKind s, fmi2Integer*)
{
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    return unknownKind(m, "fmi2GetIntegerStatus", s);
}

extern "C" fmi2Status fmiGetBooleanStatus_(fmi2Component c, const fmi2StatusKind s,
                                           fmi2Boolean* value)
{
    static const char* const name = "fmi2GetBooleanStatus";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (s != fmi2Terminated) return unknownKind(m, name, s);
    if (util_refuse_null(m, name, value, 1, "value")) return fmi2Error;
    *value = m->terminatedByModel;
    return fmi2OK;
}

/* ---- termination ----------------------------------------------------------------- */

extern "C" fmi2Status fmiTerminateSlave_(fmi2Component c)
{
    static const char* const name = "fmi2Terminate";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    util_logger(m, m->instanceName, fmi2OK, "", "%s...", name);
    if (m->mode == VRX_MODE_TERMINATED) {
        util_logger(m, m->instanceName, fmi2Warning, "", "%s: already terminated, ignoring call", name);
        return fmi2Warning;
    }
    fmi2Status result = fmi2OK;
    if (m->QiErr == 0 && m->terminatedByModel == 0) {
        const int status = util_terminal_section(m);
        if (status != 0 && status != -999) {
            result = fmi2Error;
            util_logger(m, m->instanceName, fmi2Error, "",
                        "%s: calling terminal section of kxblock_ failed, QiErr = %d", name, status);
        }
    }
    /* The statistics go to the log as the integrator is released. */
    if (m->integrator) integration_teardown(m);
    util_print_corvane_timers(m);
    if (m->resultStoring == 1) result_teardown(m);
    /* The run state (tables, delay rings) stays until a reset or the
     * release: the ended instance still answers directional derivatives. */
    m->mode = VRX_MODE_TERMINATED;
    util_logger(m, m->instanceName, fmi2OK, "", "%s completed", name);
    return result;
}

/* Defaults of the model constants, for a unit that does not define them. */
extern "C" {
__attribute__((weak)) extern const char GUIDString[] = "";
__attribute__((weak)) extern const int FMIClockValueReferences_[] = {0};
__attribute__((weak)) extern const int FMIClockFirstValueReferences_[] = {0};
__attribute__((weak)) extern const int fmiClockedStates = 0;
__attribute__((weak)) extern const int QJacobianDefined_ = 0;
__attribute__((weak)) extern const double cvodeTolerance = 1e-5;
}
