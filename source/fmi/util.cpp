/* util: the interface's messages (util_logger, util_buflogger, the runtime's
 * sink fmu_logger), the name copy, the check of integrator results, the
 * profiling table, and the gate util_refresh_cache with the error transition
 * and the initialisation and event-update helpers built on it.
 *
 * Messages are composed in fixed buffers on the stack and the pending text
 * lives in the instance: nothing is allocated on the message path. The host's
 * logger takes the message as a printf format, so every '%' is doubled before
 * it is handed over and no model or variable text can act as a directive.
 * Process-wide state: the test seam's message target. */
#include "util.h"

#include <cvode/cvode.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kxaux.h"
#include "kxblock5.h"

namespace {

VrxMessageTarget* messageTarget = nullptr;

/* Status of each severity; any other severity is an error. */
constexpr fmi2Status kStatusOfSeverity[] = {fmi2OK, fmi2Warning, fmi2Error};

/* Characters of the composed message, the last one reserved. */
#if VRX_WINDOWS_BUILD
constexpr int kMessageAreaSize = 4095;
#else
constexpr int kMessageAreaSize = 1023;
#endif

constexpr int kNameLimit = 1024;
constexpr int kSinkBufferSize = 4096;

/* What the message functions need of an instance, or of the test seam's
 * stand-in for one. */
struct Sink {
    fmi2CallbackLogger logger;
    fmi2ComponentEnvironment environment;
    const char* name;
    int loggingOn;
    char* pendingText;
    char** pendingEnd;
    bool tentative; /* inside an evaluation whose failure may be recovered from */
};

Sink sinkOf(ModelInstance* m, const char* name)
{
    const fmi2CallbackFunctions* f = m->functions;
    return Sink{f ? f->logger : nullptr, f ? f->componentEnvironment : nullptr, name,
                m->loggingOn, m->pendingText, &m->pendingEnd, m->tentative > 0};
}

Sink sinkOf(VrxMessageTarget* t, const char* name)
{
    return Sink{t->logger, t->componentEnvironment, name, t->loggingOn, t->pendingText,
                &t->pendingEnd, false};
}

/* The status a message reaches the host with: a failure met inside a
 * tentative evaluation is not yet the caller's failure. */
fmi2Status statusFor(const Sink& s, fmi2Status status)
{
    return s.tentative && (status == fmi2Discard || status == fmi2Error) ? fmi2Warning : status;
}

int pendingLength(const Sink& s)
{
    return *s.pendingEnd ? static_cast<int>(*s.pendingEnd - s.pendingText) : 0;
}

void clearPending(const Sink& s)
{
    s.pendingText[0] = '\0';
    *s.pendingEnd = s.pendingText;
}

/* Hands a composed message to the host with every '%' doubled, so that the
 * logger's formatting gives back exactly the composed text. */
void deliver(const Sink& s, fmi2Status status, const char* category, const char* composed)
{
    if (!s.logger) return;
    char escaped[2 * kMessageAreaSize + 1];
    int out = 0;
    for (const char* p = composed; *p; ++p) {
        escaped[out++] = *p;
        if (*p == '%') escaped[out++] = '%';
    }
    escaped[out] = '\0';
    s.logger(s.environment, s.name, statusFor(s, status), category ? category : "", escaped);
}

void vlog(const Sink& s, fmi2Status status, const char* category, const char* format,
          va_list args)
{
    if (!s.loggingOn && status == fmi2OK) return;
    char area[kMessageAreaSize + 1];
    int length = pendingLength(s);
    std::memcpy(area, s.pendingText, static_cast<size_t>(length));
    area[length] = '\0';
    std::vsnprintf(area + length, static_cast<size_t>(kMessageAreaSize - length), format, args);
    deliver(s, status, category, area);
    clearPending(s);
}

/* Appends to the pending text; a piece that does not fit discards it all. */
void vcollect(const Sink& s, fmi2Status status, const char* format, va_list args)
{
    if (!s.loggingOn && status == fmi2OK) return;
    int length = pendingLength(s);
    int room = VRX_PENDING_TEXT_SIZE - 1 - length;
    if (room <= 0) {
        clearPending(s);
        return;
    }
    int n = std::vsnprintf(s.pendingText + length, static_cast<size_t>(room), format, args);
    if (n >= room || n <= 0) {
        clearPending(s);
        return;
    }
    *s.pendingEnd = s.pendingText + length + n;
}

void logTo(const Sink& s, fmi2Status status, bool immediate, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (immediate)
        vlog(s, status, "", format, args);
    else
        vcollect(s, status, format, args);
    va_end(args);
}

}  // namespace

/* ---- messages -------------------------------------------------------------- */

extern "C" void util_logger(ModelInstance* instance, fmi2String instanceName, fmi2Status status,
                            fmi2String category, fmi2String message, ...)
{
    if (!instance) return;
    va_list args;
    va_start(args, message);
    vlog(sinkOf(instance, instanceName), status, category, message, args);
    va_end(args);
}

extern "C" void util_buflogger(ModelInstance* instance, fmi2String instanceName,
                               fmi2Status status, fmi2String, fmi2String message, ...)
{
    if (!instance) return;
    va_list args;
    va_start(args, message);
    vcollect(sinkOf(instance, instanceName), status, message, args);
    va_end(args);
}

extern "C" int util_refuse_null(ModelInstance* m, const char* name, const void* p, size_t count,
                                const char* what)
{
    if (p || count == 0) return 0;
    util_logger(m, m->instanceName, fmi2Error, "", "%s: argument %s is NULL", name, what);
    return 1;
}

extern "C" void fmu_logger(const char* text, int immediate, int severity)
{
    fmi2Status status = severity >= 0 && severity <= 2 ? kStatusOfSeverity[severity] : fmi2Error;
    ModelInstance* target = globalComponent ? globalComponent : globalComponent2;
    if (!target && !messageTarget) return;
    /* The host's logger reads '#' as the start of a value reference; a doubled
     * '#' reaches the user as one. */
    char buffer[kSinkBufferSize];
    int out = 0;
    for (const char* s = text; s && *s && out < kSinkBufferSize - 1; ++s) {
        buffer[out++] = *s;
        if (*s == '#' && out < kSinkBufferSize - 1) buffer[out++] = '#';
    }
    buffer[out] = '\0';
    Sink sink = target ? sinkOf(target, target->instanceName)
                       : sinkOf(messageTarget, messageTarget->instanceName);
    logTo(sink, status, immediate != 0, "%s", buffer);
}

namespace {
/* Whether fmu_logger has a host to send to: outside model calls the runtime's
 * messages go to the simulator's log instead. */
int hostListening()
{
    return globalComponent || globalComponent2 || messageTarget ? 1 : 0;
}

/* The runtime's messages reach the host through fmu_logger wherever the FMI
 * layer is linked in. */
[[maybe_unused]] const bool sinkInstalled =
    (VRXSetMessageSink(fmu_logger), VRXSetMessageSinkListening(hostListening), true);
}  // namespace

extern "C" char* util_strdup(const fmi2CallbackFunctions* functions, const char* text)
{
    if (!functions || !functions->allocateMemory) return nullptr;
    if (!text) text = "<NULL>";
    size_t length = 0;
    while (length < static_cast<size_t>(kNameLimit) && text[length]) ++length;
    char* copy = static_cast<char*>(functions->allocateMemory(length + 1, 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

extern "C" int util_check_flag(void* result, const char* functionName, int kind,
                               ModelInstance* instance)
{
    if (kind == 0) {
        if (result) return 0;
        util_logger(instance, instance ? instance->instanceName : "", fmi2Error, "",
                    "SUNDIALS_ERROR: %s() failed - returned NULL pointer", functionName);
        return 1;
    }
    if (kind == 1 && result) {
        int flag = *static_cast<int*>(result);
        if (flag >= 0) return 0;
        char* name = CVodeGetReturnFlagName(flag);
        util_logger(instance, instance ? instance->instanceName : "", fmi2Error, "",
                    "SUNDIALS_ERROR: %s() failed with flag = %s", functionName,
                    name ? name : "");
        std::free(name);
        return 1;
    }
    return 0;
}

extern "C" void util_print_corvane_timers(ModelInstance* instance)
{
    if (!instance) return;
    int count = 0;
    ProfilingTimer* timers = GetCorvaneTimers(instance->did, &count);
    if (!timers || count <= 0) return;
    double overhead = 0.0;
    bool first = true;
    long totalCalls = 0;
    int width = 14;
    for (int i = 0; i < count; ++i) {
        const ProfilingTimer& t = timers[i];
        if (t.calls <= 0) continue;
        if (first || t.minTime < overhead) overhead = t.minTime;
        first = false;
        totalCalls += t.calls;
        int length = t.blockName ? static_cast<int>(std::strlen(t.blockName)) : 0;
        if (length > width) width = length;
    }
    if (totalCalls <= 0) return;
    if (width > 100) width = 100;
#if VRX_WINDOWS_BUILD
    util_logger(instance, instance->instanceName, fmi2OK, "",
                "\nProfiling information for the blocks.\nEstimated overhead per call %11.2f[us] "
                "total %12.3f[s]\nthe estimated overhead has been subtracted below.\n"
                "Name of block   , Block, Total CPU[s], Mean[us]    ( Min[us]    to Max[us]    ),"
                "   Called",
                overhead * 1e6, static_cast<double>(totalCalls) * overhead);
#else
    util_logger(instance, instance->instanceName, fmi2OK, "",
                "\nProfiling information for the blocks.\nEstimated overhead per call %11.2f[us] "
                "total %12.3f[s]\nthe estimated overhead has been subtracted below.\n"
                "Name of block%*s, Block, Total CPU[s], Mean[us]    ( Min[us]    to Max[us]    ),"
                "   Called\n",
                overhead * 1e6, static_cast<double>(totalCalls) * overhead, width - 13, "");
#endif
    for (int i = 0; i < count; ++i) {
        const ProfilingTimer& t = timers[i];
        if (t.calls <= 0) continue;
        double total = t.totalTime - t.calls * overhead;
        const char* name = t.blockName ? t.blockName : "";
#if VRX_WINDOWS_BUILD
        util_logger(instance, "", fmi2OK, "", "%-16.16s: %5d, %12.3f, %11.2f (%11.2f to %11.2f), %8d\n",
                    name, i, total, total / t.calls * 1e6, (t.minTime - overhead) * 1e6,
                    (t.maxTime - overhead) * 1e6, t.calls);
#else
        util_logger(instance, "", fmi2OK, "", "%-*.*s: %5d, %12.3f, %11.2f (%11.2f to %11.2f), %8d\n",
                    width, width, name, i, total, total / t.calls * 1e6,
                    (t.minTime - overhead) * 1e6, (t.maxTime - overhead) * 1e6, t.calls);
#endif
    }
}

extern "C" void util_tentative_begin(ModelInstance* instance)
{
    if (instance) ++instance->tentative;
}

extern "C" void util_tentative_end(ModelInstance* instance)
{
    if (instance && instance->tentative > 0) --instance->tentative;
}

extern "C" void VrxSetMessageTarget(VrxMessageTarget* target) { messageTarget = target; }

extern "C" VrxMessageTarget* VrxGetMessageTarget(void) { return messageTarget; }

/* ---- the gate into the model ------------------------------------------------ */

namespace {

/* One-iteration requests of the instance data (see the block entry). */
enum OneIteration { kIterate = 0, kFirstPass = 2, kFurtherPass = 3, kFinish = 4, kSingle = 5 };

bool informational(int status) { return status >= -995 && status <= -990; }

/* One model call at `level`: the discrete states go into the instance data
 * and back, the instance is the one inside the model for the call, and its
 * run is the one whose processor time the model reads. */
void callModel(ModelInstance* m, int level)
{
    VRXInstanceData* did = m->did;
    copyDStatesToDid(did, m->disc1, discreteB(m));
    VrxRunClock* outerRun = VrxSetRunClock(&m->runClock);
    if (did) {
        ModelInstance* outer = globalComponent2;
        globalComponent2 = m;
        kxblock_tid(&level, &m->icall, &m->time, m->X, nullptr, m->U, m->DP, nullptr, nullptr,
                    m->F, m->Y, m->W, m->QZ, m->modelDUSER, m->modelIUSER, m->CUSER, did,
                    &m->QiErr, 0);
        globalComponent2 = outer;
    } else {
        kxblock_(&level, &m->icall, &m->time, m->X, nullptr, m->U, m->DP, nullptr, nullptr, m->F,
                 m->Y, m->W, m->QZ, m->modelDUSER, m->modelIUSER, m->CUSER, &m->QiErr);
    }
    VrxSetRunClock(outerRun);
    copyDStatesFromDid(did, m->disc1, discreteB(m));
}

}  // namespace

extern "C" int util_terminal_section(ModelInstance* m)
{
    m->QiErr = 0;
    callModel(m, 7);
    if (informational(m->QiErr)) m->QiErr = 0;
    return m->QiErr;
}

extern "C" int util_refresh_cache(ModelInstance* m, int idemand, const char* name, int* converged)
{
    VRXInstanceData* did = m->did;
    int level = idemand;
    switch (m->mode) {
    case VRX_MODE_INSTANTIATED:
    case VRX_MODE_INITIALIZATION:
        if (GetCorvaneOneIteration(did) == kIterate) SetCorvaneOneIteration(did, kSingle);
#if VRX_WINDOWS_BUILD
        /* Every evaluation during initialisation mode is an initialisation
         * evaluation in this build. */
        if (m->mode == VRX_MODE_INITIALIZATION) level = 0;
#endif
        break;
    case VRX_MODE_EVENT:
    case VRX_MODE_EVENT_AGAIN:
    case VRX_MODE_EVENT_CONVERGED:
        if (m->firstCallAfterEvent) {
            SetCorvaneOneIteration(did, kFirstPass);
            m->firstCallAfterEvent = 0;
        } else if (GetCorvaneOneIteration(did) == kIterate) {
            SetCorvaneOneIteration(did, kSingle);
        }
        level = 5;
        break;
    default:
        break;
    }
    m->QiErr = 0;
    callModel(m, level);
    if (converged) *converged = GetCorvaneOneIteration(did) == kIterate ? 1 : 0;
    SetCorvaneOneIteration(did, kIterate);
    m->valuesChanged = 0;
    if (informational(m->QiErr)) m->QiErr = 0;
    if (m->QiErr == 0) return 0;
    if (name)
        util_logger(m, m->instanceName, fmi2Error, "", "%s: kxblock_ failed, QiErr = %d", name,
                    m->QiErr);
    return m->QiErr;
}

extern "C" fmi2Status util_error(ModelInstance* m)
{
    if (m->mode == VRX_MODE_INSTANTIATED) {
        m->mode = VRX_MODE_TERMINATED;
    } else if (m->mode != VRX_MODE_TERMINATED) {
        if (m->terminate) m->terminate(m);
        /* Whatever the termination said, the instance is out of use now. */
        m->mode = VRX_MODE_TERMINATED;
    }
    return fmi2Error;
}

extern "C" fmi2Status util_initialize_model(ModelInstance* m)
{
    /* Refused before anything is touched: a running instance keeps its
     * termination request. */
    if (m->mode != VRX_MODE_INSTANTIATED) {
        util_logger(m, m->instanceName, fmi2Warning, "",
                    "model cannot be initialized in current state(%d)", m->mode);
        return fmi2Warning;
    }
    m->terminatedByModel = 0;
    InitializeCorvsimStruct(m->DUSER, m->IUSER);
    SetCorvaneEventOptional(m->did, 0);
    m->icall = -1;
    SetCorvaneOneIteration(m->did, kFirstPass);
    int status = util_refresh_cache(m, 0, nullptr, nullptr);
    if (status != 0) {
        util_logger(m, m->instanceName, fmi2Error, "", "fmiInitialize: kxblock_ failed, QiErr = %d",
                    status);
        util_logger(m, m->instanceName, fmi2Error, "", "%s",
                    "Unless otherwise indicated by error messages, possible errors are "
                    "(non-exhaustive):\nThe model references external data that is not present "
                    "on the target machine, at least not with the same location.\n");
        return util_error(m);
    }
    if (m->resultStoring == 1) result_setup(m);
    return fmi2OK;
}

extern "C" fmi2Status util_exit_model_initialization_mode(ModelInstance* m, const char* name,
                                                          int newMode)
{
    if (m->mode != VRX_MODE_INITIALIZATION) {
        util_logger(m, m->instanceName, fmi2Warning, "", "%s: may only called in initialization mode",
                    name);
        return fmi2Warning;
    }
    SetCorvaneOneIteration(m->did, kFinish);
    if (util_refresh_cache(m, 0, nullptr, nullptr) != 0) return util_error(m);
    SetCorvaneOneIteration(m->did, kIterate);
    /* The initialisation has taken the inputs set before it ended: they are
     * no pending change for the first step. */
    m->inputChanged = 0;
#if !VRX_WINDOWS_BUILD
    if (m->resultStoring == 1) result_sample(m, 1);
#endif
    m->mode = newMode;
    return fmi2OK;
}

extern "C" fmi2Status util_event_update(ModelInstance* m, int* terminate)
{
    int converged = 0;
#if VRX_WINDOWS_BUILD
    const bool fixedStep = false; /* this build always runs the first pass */
#else
    const bool fixedStep = m->IUSER[VRX_IUSER_FIXED_STEP] != 0;
#endif
    for (int pass = fixedStep ? 1 : 0; pass < 2; ++pass) {
        int level = 3;
        if (pass == 1) {
            SetCorvaneOneIteration(m->did, kIterate);
            m->icall = 0;
            level = 5;
        }
        int status = util_refresh_cache(m, level, nullptr, &converged);
        if (terminate) *terminate = 0;
        if (informational(status)) status = 0;
        if (status == -999) {
            util_logger(m, m->instanceName, fmi2OK, "", "event updating: simulation terminated by model");
            if (terminate) *terminate = 1;
            return fmi2OK;
        }
        if (status != 0) {
            util_logger(m, m->instanceName, fmi2Error, "", "event updating: kxblock_ failed, QiErr = %d",
                        status);
            return util_error(m);
        }
    }
    m->newDiscreteStatesNeeded = converged ? 0 : 1;
    m->jacobianStale = 1;
    return fmi2OK;
}
