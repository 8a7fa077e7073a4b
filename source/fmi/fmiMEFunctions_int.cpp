/* fmiMEFunctions_int: construction and destruction of instances (both
 * interface types), the model-exchange variants of initialisation and
 * termination, and the model-exchange calls.
 *
 * The host owns nothing inside an instance: every block comes from its
 * allocateMemory and goes back through its freeMemory, and a partly built
 * instance is released the same way as a complete one. */
#include "fmiMEFunctions_int.h"

#include <cmath>
#include <cstring>

#include "kxaux.h"
#include "kxblock5.h"
#include "kxruntime.h"
#include "kxruntime_text.h"
#include "util.h"

/* Entries of the model unit, referenced weakly so that the runtime links
 * without a model. */
extern "C" {
__attribute__((weak)) void GetDimensions4(int*, int*, int*, int*, int*, int*, int*, int*, int*,
                                          int*, int*, int*, int*);
}

namespace {

ModelInstance* self(fmi2Component c) { return static_cast<ModelInstance*>(c); }

/* Size of the instance data; 0 for a unit that runs on the template alone. */
size_t recordSize() { return static_cast<size_t>(vrxInstanceDataSize()); }

constexpr unsigned bit(int mode) { return 1u << mode; }

/* Which model-exchange call an instance accepts in which mode. A refused
 * call changes nothing; it answers fmi2Warning, but for the states, which a
 * host may set only while it integrates: anywhere else they would be taken
 * for the states of the run (before initialisation they would survive it). */
enum MECall {
    kSetTime,
    kSetContinuousStates,
    kEnterEventMode,
    kNewDiscreteStates,
    kEnterContinuousTimeMode,
    kGetDerivatives,
    kGetEventIndicators,
    kGetContinuousStates,
    kMECallCount
};
constexpr unsigned kAllowedIn[kMECallCount] = {
    bit(0) | bit(6),                  /* SetTime; also 5 for a model without states */
    bit(6),                           /* SetContinuousStates (refused with fmi2Error) */
    bit(6),                           /* EnterEventMode */
    bit(3) | bit(4) | bit(5),         /* NewDiscreteStates; 2 and, without states, 6 first become 3 */
    bit(5),                           /* EnterContinuousTimeMode */
    0xFFu & ~bit(0),                  /* GetDerivatives */
    0xFFu & ~(bit(0) | bit(1)),       /* GetEventIndicators */
    0xFFu & ~bit(0),                  /* GetContinuousStates */
};

bool allowed(MECall call, const ModelInstance* m) { return (kAllowedIn[call] & bit(m->mode)) != 0; }

/* A call the instance's mode forbids: reported with the call's own text
 * (which may name the operation once or twice), nothing done. */
bool refusedInMode(MECall call, ModelInstance* m, const char* name, const char* text,
                   fmi2Status status = fmi2Warning)
{
    if (allowed(call, m)) return false;
    util_logger(m, m->instanceName, status, "", text, name, name);
    return true;
}

#if VRX_WINDOWS_BUILD
constexpr size_t kRealBlockSize = 4, kIntegerBlockSize = 11;
#else
constexpr size_t kRealBlockSize = VRX_DUSER_SIZE, kIntegerBlockSize = VRX_IUSER_SIZE;
#endif

void* allocate(const ModelInstance* m, size_t count, size_t size)
{
    return m->functions->allocateMemory(count, size);
}

void release(const ModelInstance* m, void* p)
{
    if (p) m->functions->freeMemory(p);
}

template <class T>
bool allocateArray(const ModelInstance* m, T** array, uint64_t count)
{
    *array = static_cast<T*>(allocate(m, static_cast<size_t>(count) + 1, sizeof(T)));
    return *array != nullptr;
}

/* Copies a start text into a string buffer: at most 500 characters. */
void copyString(char* buffer, const char* text)
{
    std::strncpy(buffer, text ? text : "", VRX_STRING_BUFFER - 1);
    buffer[VRX_STRING_BUFFER - 1] = '\0';
}

/* The array functions take the smaller of the host's count and the model's,
 * and answer a wrong count with fmi2Warning after doing the work. */
size_t checkCount(ModelInstance* m, const char* name, const char* what, size_t given,
                  uint64_t expected, bool* wrong)
{
    *wrong = given != expected;
    if (*wrong)
        util_logger(m, m->instanceName, fmi2Warning, "", "%s: argument %s = %u is incorrect, should be %u",
                    name, what, static_cast<unsigned>(given), static_cast<unsigned>(expected));
    return given < expected ? given : static_cast<size_t>(expected);
}

/* Logs through a record that exists only for the message: the host's logger
 * before an instance can carry one. */
void logWithoutInstance(const fmi2CallbackFunctions* functions, const char* name,
                        fmi2Status status, const char* text)
{
    if (!functions || !functions->logger) return;
    ModelInstance scratch{};
    scratch.functions = functions;
    scratch.loggingOn = 1;
    scratch.pendingEnd = scratch.pendingText;
    util_logger(&scratch, name, status, "", "%s", text);
}

#if !VRX_WINDOWS_BUILD
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Whether text begins with the lower-case word, its letters in either case. */
bool beginsWith(const char* text, const char* word)
{
    for (; *word != '\0'; ++text, ++word)
        if (tolowerC(static_cast<unsigned char>(*text)) != *word) return false;
    return true;
}

/* The encoded path of a resource location that names a folder of this
 * machine: a file URI with an absolute path and no authority, an empty one or
 * "localhost" ("file:/p", "file:///p", "file://localhost/p"), scheme and host
 * in any case ("FILE:///p", "file://LOCALHOST/p"), as URIs name them; null
 * for any other location (another scheme, another host, no absolute path). */
const char* localFilePath(const char* location)
{
    if (!beginsWith(location, "file:")) return nullptr;
    const char* p = location + 5;
    if (std::strncmp(p, "//", 2) == 0) {
        p += 2;
        if (beginsWith(p, "localhost")) p += 9;
    }
    return *p == '/' ? p : nullptr;
}

/* The folder path of an encoded one, every %XX (two hex digits) decoded to
 * its byte. False for a path that does not say it whole: a '%' without two
 * hex digits after it, an encoded NUL, or a path longer than the resources
 * folder keeps (VRX_RESOURCES_PATH_LENGTH less the separator it gets and the
 * NUL). */
bool resourcePath(const char* encoded, char (&path)[VRX_RESOURCES_PATH_LENGTH])
{
    size_t n = 0;
    for (const char* p = encoded; *p != '\0'; ++p) {
        char c = *p;
        if (c == '%') {
            const int high = hexDigit(p[1]), low = high < 0 ? -1 : hexDigit(p[2]);
            if (low < 0 || (high == 0 && low == 0)) return false;
            c = static_cast<char>(high * 16 + low);
            p += 2;
        }
        if (n == VRX_RESOURCES_PATH_LENGTH - 2) return false;
        path[n++] = c;
    }
    path[n] = '\0';
    return true;
}
#endif

/* Builds the instance behind `m` (allocated, functions stored); false on a
 * failure, which the caller reports. */
bool buildInstance(ModelInstance* m, fmi2String instanceName, fmi2String fmuGUID,
                   fmi2String fmuResourceLocation, fmi2Boolean loggingOn)
{
    if (recordSize() != 0) {
        m->did = static_cast<VRXInstanceData*>(allocate(m, 1, recordSize()));
        if (!m->did) return false;
        VRXInitializeDid(m->did);
    }
    m->fmuType = fmi2ModelExchange;
    m->terminate = fmiTerminateModel_;
    m->time = 0.0;
    m->pendingText[0] = '\0';
    m->pendingEnd = m->pendingText;

    m->instanceName = util_strdup(m->functions, instanceName);
    if (!m->instanceName) return false;
    m->loggingOn = loggingOn;

#if !VRX_WINDOWS_BUILD
    /* A file URI of a folder of this machine names the instance's resources
     * folder; a location the unit cannot take, or cannot read whole, is not
     * used, and the folder stays the unit's default. A host may give none
     * (null or an empty text): the default, without a word. */
    if (fmuResourceLocation && *fmuResourceLocation != '\0') {
        const char* encoded = localFilePath(fmuResourceLocation);
        char path[VRX_RESOURCES_PATH_LENGTH];
        if (!encoded)
            util_logger(m, m->instanceName, fmi2Warning, "",
                        "fmi2Instantiate: the resource location %s is not used: it is not a file URI of an "
                        "absolute path on this machine",
                        fmuResourceLocation);
        else if (resourcePath(encoded, path))
            corvsimSetResources2(m->did, path);
        else
            util_logger(m, m->instanceName, fmi2Warning, "",
                        "fmi2Instantiate: the resource location %s is not used: it does not decode to a path of "
                        "at most %d bytes",
                        fmuResourceLocation, VRX_RESOURCES_PATH_LENGTH - 2);
    }
#else
    (void)fmuResourceLocation;
#endif

    if (!fmuGUID) {
        util_logger(m, m->instanceName, fmi2Error, "", "%s: argument %s is NULL", "fmi2Instantiate",
                    "fmuGUID");
        return false;
    }
    if (std::strcmp(fmuGUID, GUIDString) != 0) {
        util_logger(m, m->instanceName, fmi2Error, "", "Invalid GUID: %s, expected %s", fmuGUID,
                    GUIDString);
        return false;
    }

    m->DUSER = static_cast<double*>(allocate(m, 1, sizeof(double) * kRealBlockSize));
    m->IUSER = static_cast<int*>(allocate(m, 1, sizeof(int) * kIntegerBlockSize));
    if (!m->DUSER || !m->IUSER) return false;
    m->modelDUSER = m->DUSER;
    m->modelIUSER = m->IUSER;
    if (m->did) {
        m->did->basicD = m->DUSER;
        m->did->basicI = m->IUSER;
    }
    setBasicStruct(m->DUSER, m->IUSER);

    int nx = 0, nx2 = 0, nu = 0, ny = 0, nw = 0, np = 0, nsp = 0, nrel2 = 0, nrel = 0, ncons = 0,
        dae = 0, nd1 = 0, nd2 = 0;
    if (!GetDimensions4) return false;
    GetDimensions4(&nx, &nx2, &nu, &ny, &nw, &np, &nsp, &nrel2, &nrel, &ncons, &dae, &nd1, &nd2);
    m->nx = static_cast<uint64_t>(nx);
    m->nu = static_cast<uint64_t>(nu);
    m->ny = static_cast<uint64_t>(ny);
    m->nw = static_cast<uint64_t>(nw);
    m->np = static_cast<uint64_t>(np);
    m->nsp = static_cast<uint64_t>(nsp);
    m->nz = 2 * static_cast<uint64_t>(nrel);
    m->nDisc1 = static_cast<uint64_t>(nd1);
    m->nDisc2 = static_cast<uint64_t>(nd2);

    /* Every array is needed later (previousX by the event iteration, the
     * discrete states and clock values by the gate), so each one missing is
     * a failed instantiation. */
    bool ok = allocateArray(m, &m->X, m->nx) && allocateArray(m, &m->F, m->nx) &&
              allocateArray(m, &m->DP, m->np) && allocateArray(m, &m->U, m->nu) &&
              allocateArray(m, &m->Y, m->ny) && allocateArray(m, &m->W, m->nw) &&
              allocateArray(m, &m->QZ, m->nz) && allocateArray(m, &m->nominal, m->nx) &&
              allocateArray(m, &m->CUSER, m->nsp) && allocateArray(m, &m->previousX, m->nx) &&
              allocateArray(m, &m->disc1, m->nDisc1) && allocateArray(m, &m->disc2, m->nDisc2) &&
              allocateArray(m, &m->clockValues, static_cast<uint64_t>(FMIClockValueReferences_[0]));
    if (!ok) return false;

    m->startStrings = nullptr;
    for (uint64_t i = 0; i < m->nx; ++i) m->nominal[i] = 1.0;
    m->mode = VRX_MODE_INSTANTIATED;
    m->resultStoring = 0;
    m->forceEvaluation = 0;
    m->integrator = nullptr;
    m->jacobianStale = 1;

    int status = 0;
    declare_(m->X, m->DP, m->U, m->CUSER, &status);
    /* declare_ leaves the model's start texts in CUSER; the instance keeps
     * buffers of its own instead. Nothing is read from the texts of a
     * declaration that failed. */
    for (uint64_t i = 0; i < m->nsp; ++i) {
        const char* start = m->CUSER[i];
        m->CUSER[i] = nullptr;
        if (status != 0) continue;
        m->CUSER[i] = static_cast<char*>(allocate(m, VRX_STRING_BUFFER, 1));
        if (!m->CUSER[i]) return false;
        copyString(m->CUSER[i], start);
    }
    if (status != 0) {
        util_logger(m, m->instanceName, fmi2Error, "", "%s: declare_ failed, QiErr = %d",
                    "fmi2Instantiate", status);
        return false;
    }

    m->startTime = 0.0;
    m->stopTimeDefined = 0;
    m->stopTime = 0.0;
    m->toleranceDefined = 0;
    m->tolerance = 0.0;
    m->valuesChanged = 0;
    m->newDiscreteStatesNeeded = 0;
    m->inputChanged = 0;
#if VRX_WINDOWS_BUILD
    m->clockedStates = 0;
#else
    m->clockedStates = fmiClockedStates;
#endif
    m->nextResultSampleTime = VRX_NO_TIME_EVENT;
    if (recordSize() == 0) globalComponent = m;

    m->didBlob = static_cast<tpl_buffer*>(allocate(m, 1, sizeof(tpl_buffer)));
    return m->didBlob != nullptr;
}

/* Brings the values up to `level` before they are read. False when that
 * failed; *result then holds what the caller returns. */
bool refreshed(ModelInstance* m, int level, const char* name, fmi2Status* result)
{
    int status = util_refresh_cache(m, level, name, nullptr);
    if (status == 0) return true;
    *result = status == 1 ? fmi2Discard : util_error(m);
    return false;
}

/* Hands out the first n values and reports the call; a count that did not
 * match was already reported and turns the result into a warning. */
fmi2Status handOut(ModelInstance* m, const char* name, fmi2Real out[], const double* values, size_t n,
                   bool wrong)
{
    for (size_t i = 0; i < n; ++i) out[i] = values[i];
    util_logger(m, m->instanceName, fmi2OK, "", "%s", name);
    return wrong ? fmi2Warning : fmi2OK;
}

/* A getter of one of the instance's Real arrays. */
struct RealArrayGetter {
    const char* name;
    const char* arrayName;
    const char* countName;
    uint64_t ModelInstance::*count;
    double* ModelInstance::*values;
    MECall call;         /* the modes it is accepted in; kMECallCount: every mode */
    const char* refusal; /* the text of a refusal by mode */
    int level;           /* the values are brought up to this level first; 0: read as they stand */
    bool keptAfterModelEnd; /* no evaluation once the model has ended the run */
};

/* The array is checked against null, the call against the mode, the count
 * against the model's, in that order; then the values are brought up to date
 * and handed out. */
fmi2Status getRealArray(ModelInstance* m, const RealArrayGetter& g, fmi2Real out[], size_t given)
{
    if (!m) return fmi2Error;
    if (util_refuse_null(m, g.name, out, given, g.arrayName)) return fmi2Error;
    if (g.call != kMECallCount && refusedInMode(g.call, m, g.name, g.refusal)) return fmi2Warning;
    bool wrong = false;
    size_t n = checkCount(m, g.name, g.countName, given, m->*g.count, &wrong);
    fmi2Status result;
    if (g.level > 0 && m->icall < g.level && !(g.keptAfterModelEnd && m->terminatedByModel) &&
        !refreshed(m, g.level, g.name, &result))
        return result;
    return handOut(m, g.name, out, m->*g.values, n, wrong);
}

/* Walks the host's clock indices: an index the unit has no clock for is
 * skipped with a warning, every other one goes to apply (position k, clock
 * i), whose failure is reported with the call's verb. The last clock's
 * status is the call's. */
template <class Apply>
fmi2Status eachClock(ModelInstance* m, const char* name, const char* verb, const int clockIndex[],
                     size_t nClocks, Apply apply)
{
    util_logger(m, m->instanceName, fmi2OK, "", "%s Started...", name);
    const int clocks = FMIClockValueReferences_[0];
    fmi2Status last = fmi2OK;
    for (size_t k = 0; k < nClocks; ++k) {
        const int i = clockIndex[k];
        if (i < 1 || i > clocks) {
            util_logger(m, m->instanceName, fmi2Warning, "",
                        "%s FMU does not contain any clock with index %d, skiping clock", name, i);
            continue;
        }
        last = apply(k, i);
        if (last != fmi2OK)
            util_logger(m, m->instanceName, fmi2Warning, "", "%s: %s clock %d failed", name, verb, i);
    }
    util_logger(m, m->instanceName, fmi2OK, "", "%s Compleated", name);
    return last;
}

}  // namespace

/* ---- construction and destruction ---------------------------------------------- */

extern "C" fmi2Component fmiInstantiateModel_(fmi2String instanceName, fmi2String fmuGUID,
                                              fmi2String fmuResourceLocation,
                                              const fmi2CallbackFunctions* functions,
                                              fmi2Boolean, fmi2Boolean loggingOn)
{
    static const char* const name = "fmi2Instantiate";
    if (!functions) return nullptr;
    if (!functions->logger || !functions->allocateMemory || !functions->freeMemory) {
        logWithoutInstance(functions, instanceName ? instanceName : "", fmi2Error,
                           "fmi2Instantiate: the callback functions logger, allocateMemory and "
                           "freeMemory must not be NULL");
        return nullptr;
    }
    if (recordSize() == 0 && globalComponent) {
        util_logger(globalComponent, instanceName ? instanceName : globalComponent->instanceName,
                    fmi2Fatal, "", "%s: multiple instances within same process not supported",
                    name);
        return nullptr;
    }
    ModelInstance* m = static_cast<ModelInstance*>(functions->allocateMemory(1, sizeof(ModelInstance)));
    if (!m) return nullptr;
    std::memset(m, 0, sizeof *m);
    m->functions = functions;
    m->pendingEnd = m->pendingText;
    if (!buildInstance(m, instanceName, fmuGUID, fmuResourceLocation, loggingOn)) {
        util_logger(m, instanceName ? instanceName : "", fmi2Fatal, "", "Instantiation failed");
        fmiFreeModelInstance_(m);
        return nullptr;
    }
    util_logger(m, m->instanceName, fmi2OK, "", "%s completed", name);
    return m;
}

extern "C" void fmiFreeModelInstance_(fmi2Component c)
{
    ModelInstance* m = self(c);
    if (!m) return;
    util_logger(m, m->instanceName, fmi2OK, "", "fmiFreeModelInstance");
    /* A host may free an instance it never terminated: the result file goes
     * with it (a co-simulation instance's integrator went before). */
    if (m->resultStoring == 1 && m->resultContext) result_teardown(m);
    if (m->did)
        delayBuffersCloseNew(m->did);
    else if (recordSize() == 0)
        delayBuffersClose();
    if (m->dirDer.savedState) fmiFreeFMUstate_(m, reinterpret_cast<fmi2FMUstate*>(&m->dirDer.savedState));

    /* The registration must not go on naming blocks that are released now. */
    if (m->DUSER && m->IUSER) releaseBasicStruct(m->DUSER, m->IUSER);
    release(m, m->instanceName);
    m->instanceName = nullptr;
    release(m, m->DUSER);
    release(m, m->IUSER);
    release(m, m->X);
    release(m, m->F);
    release(m, m->DP);
    release(m, m->U);
    release(m, m->Y);
    release(m, m->W);
    release(m, m->QZ);
    if (m->CUSER)
        for (uint64_t i = m->nsp; i-- > 0;) release(m, m->CUSER[i]);
    release(m, m->CUSER);
    release(m, m->nominal);
    release(m, m->previousX);
    release(m, m->disc1);
    release(m, m->disc2);
    release(m, m->clockValues);
    release(m, m->startStrings);
    DirectionalDerivativeWork& w = m->dirDer;
    double* work[] = {w.jacA, w.jacB, w.jacC, w.jacD, w.knownBase, w.knownPlus,
                      w.knownMinus, w.knownSeed, w.unknownBase, w.unknownPlus, w.unknownMinus};
    for (double* p : work) release(m, p);
    release(m, w.firstEntry);
    if (m->did) {
        EnsureMarkFree3();
        VrxThreadData* record = VRX_GetThreadData();
        if (record && record->did == m->did) VRXPropagateDidToThread(nullptr);
        release(m, m->did);
    }
    release(m, m->didBlob);
    if (globalComponent == m) globalComponent = nullptr;
    if (globalComponent2 == m) globalComponent2 = nullptr;
    m->functions->freeMemory(m);
}

/* ---- model-exchange life cycle -------------------------------------------------- */

extern "C" fmi2Status fmiEnterModelInitializationMode_(fmi2Component c)
{
    static const char* const name = "fmi2EnterInitializationMode";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    util_logger(m, m->instanceName, fmi2OK, "", "%s...", name);
    fmi2Status status = util_initialize_model(m);
    if (status != fmi2OK) return status;
    m->mode = VRX_MODE_INITIALIZATION;
    util_logger(m, m->instanceName, fmi2OK, "", "%s completed", name);
    return fmi2OK;
}

extern "C" fmi2Status fmiExitModelInitializationMode_(fmi2Component c)
{
    static const char* const name = "fmi2ExitInitializationMode";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    util_logger(m, m->instanceName, fmi2OK, "", "%s...", name);
    /* A refused call (outside initialisation mode) leaves the event
     * iteration of the instance as it is. */
    const bool initializing = m->mode == VRX_MODE_INITIALIZATION;
    fmi2Status status = util_exit_model_initialization_mode(m, name, VRX_MODE_EVENT);
    if (initializing) m->firstCallAfterEvent = 1;
    if (status != fmi2OK) return status;
    util_logger(m, m->instanceName, fmi2OK, "", "%s completed", name);
    return fmi2OK;
}

extern "C" fmi2Status fmiTerminateModel_(fmi2Component c)
{
    static const char* const name = "fmi2Terminate";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (m->mode == VRX_MODE_TERMINATED) {
        util_logger(m, m->instanceName, fmi2Warning, "", "%s: already terminated, ignoring call", name);
        return fmi2Warning;
    }
    fmi2Status result = fmi2OK;
    if (m->fmuType == fmi2ModelExchange) {
        util_logger(m, m->instanceName, fmi2OK, "", "%s", name);
        if (m->QiErr == 0 && !m->terminatedByModel) {
            int status = util_terminal_section(m);
            if (status != 0 && status != -999) {
                result = fmi2Error;
                util_logger(m, m->instanceName, fmi2Error, "",
                            "%s: calling terminal section of kxblock_ failed, QiErr = %d", name,
                            status);
            }
        }
    }
    util_print_corvane_timers(m);
    if (m->resultStoring == 1) result_teardown(m);
    m->mode = VRX_MODE_TERMINATED;
    return result;
}

/* ---- model-exchange calls --------------------------------------------------------- */

extern "C" fmi2Status fmiSetTime_(fmi2Component c, fmi2Real time)
{
    static const char* const name = "fmi2SetTime";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (m->mode == VRX_MODE_EVENT_CONVERGED) {
        if (m->nx > 0) {
            util_logger(m, m->instanceName, fmi2Warning, "",
                        "%s: only allowed for discrete models when not in continuous time mode",
                        name);
            return fmi2Warning;
        }
        m->mode = VRX_MODE_CONTINUOUS;
    } else if (!allowed(kSetTime, m)) {
        util_logger(m, m->instanceName, fmi2Warning, "", "%s: not allowed in this state", name);
        return fmi2Warning;
    }
    m->time = time;
    m->icall = 0;
    m->jacobianStale = 1;
    util_logger(m, m->instanceName, fmi2OK, "", "%s to %g", name, time);
    return fmi2OK;
}

extern "C" fmi2Status fmiSetContinuousStates_(fmi2Component c, const fmi2Real x[], size_t nx)
{
    static const char* const name = "fmi2SetContinuousStates";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (util_refuse_null(m, name, x, nx, "x")) return fmi2Error;
    if (refusedInMode(kSetContinuousStates, m, name,
                      "%s: may only be called in continuous time mode", fmi2Error))
        return fmi2Error;
    bool wrong = false;
    size_t n = checkCount(m, name, "nx", nx, m->nx, &wrong);
    util_logger(m, m->instanceName, fmi2OK, "", "%s", name);
    for (size_t i = 0; i < n; ++i) m->X[i] = x[i];
    m->valuesChanged = 1;
    m->icall = 0;
    m->jacobianStale = 1;
    return wrong ? fmi2Warning : fmi2OK;
}

extern "C" fmi2Status fmiEnterEventMode_(fmi2Component c)
{
    static const char* const name = "fmi2EnterEventMode";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    util_logger(m, m->instanceName, fmi2OK, "", "%s...", name);
    if (refusedInMode(kEnterEventMode, m, name,
                      "%s: may only be called in continuous time mode"))
        return fmi2Warning;
    m->mode = VRX_MODE_EVENT;
    m->firstCallAfterEvent = 1;
    util_logger(m, m->instanceName, fmi2OK, "", "%s done", name);
    return fmi2OK;
}

extern "C" fmi2Status fmiNewDiscreteStates_(fmi2Component c, fmi2EventInfo* eventInfo)
{
    static const char* const name = "fmi2NewDiscreteStates";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (!eventInfo) {
        util_logger(m, m->instanceName, fmi2Error, "", "%s: argument %s is NULL", name, "eventInfo");
        return fmi2Error;
    }
    util_logger(m, m->instanceName, fmi2OK, "", "%s...", name);
    if (m->fmuType == fmi2ModelExchange && m->resultStoring == 1) result_sample(m, 1);
    for (uint64_t i = 0; i < m->nx; ++i) m->previousX[i] = m->X[i];
    if ((m->mode == VRX_MODE_CONTINUOUS && (m->nx == 0 || m->fmuType != fmi2ModelExchange)) ||
        m->mode == VRX_MODE_STEP_AT_EVENT)
        m->mode = VRX_MODE_EVENT;
    if (refusedInMode(kNewDiscreteStates, m, name,
                      "%s: may only be called in event mode"))
        return fmi2Warning;
    if (m->mode == VRX_MODE_EVENT_CONVERGED) m->mode = VRX_MODE_EVENT;

    int converged = 0;
    int status = 0;
    if (m->valuesChanged && !m->firstCallAfterEvent) {
        SetCorvaneOneIteration(m->did, 5);
        status = util_refresh_cache(m, 5, nullptr, &converged);
    }
    if (status == 0) {
        SetCorvaneOneIteration(m->did, 3);
        m->icall = 0;
        status = util_refresh_cache(m, 5, nullptr, &converged);
    }
    int changed = 0;
    for (uint64_t i = 0; i < m->nx && !changed; ++i)
        if (!(m->X[i] == m->previousX[i])) changed = 1;
    eventInfo->valuesOfContinuousStatesChanged = changed;

    if (status == -999) {
        util_logger(m, m->instanceName, fmi2OK, "", "%s: simulation terminated by model", name);
        eventInfo->terminateSimulation = fmi2True;
        eventInfo->newDiscreteStatesNeeded = fmi2False;
        eventInfo->nominalsOfContinuousStatesChanged = fmi2False;
        eventInfo->nextEventTimeDefined = fmi2False;
        eventInfo->nextEventTime = 1e37;
        m->mode = VRX_MODE_EVENT_CONVERGED;
        m->terminatedByModel = 1;
        return fmi2OK;
    }
    if (status != 0) {
        util_logger(m, m->instanceName, fmi2Error, "", "%s: kxblock_ failed, QiErr = %d", name, status);
        return util_error(m);
    }
    const int clocks = FMIClockValueReferences_[0];
    for (int k = 0; k < clocks; ++k) {
        fmi2ValueReference vr = static_cast<fmi2ValueReference>(FMIClockValueReferences_[k + 1]);
        fmi2Boolean value = m->clockValues[k];
        fmiSetBoolean_(m, &vr, 1, &value);
    }
    const int again = converged ? 0 : 1;
    eventInfo->newDiscreteStatesNeeded = again;
    m->mode = again ? VRX_MODE_EVENT_AGAIN : VRX_MODE_EVENT_CONVERGED;
    m->newDiscreteStatesNeeded = again;
    eventInfo->terminateSimulation = fmi2False;
    eventInfo->nominalsOfContinuousStatesChanged = fmi2False;
    const double next = m->DUSER[VRX_DUSER_NEXT_TIME_EVENT];
    eventInfo->nextEventTimeDefined = next < 1e37 ? fmi2True : fmi2False;
    if (next < 1e37) eventInfo->nextEventTime = next;
    m->inputChanged = 0;
    m->jacobianStale = 1;
    util_logger(m, m->instanceName, fmi2OK, "", "%s completed", name);
    return fmi2OK;
}

extern "C" fmi2Status fmiEnterContinuousTimeMode_(fmi2Component c)
{
    static const char* const name = "fmi2EnterContinuousTimeMode";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    util_logger(m, m->instanceName, fmi2OK, "", "%s...", name);
    if (refusedInMode(kEnterContinuousTimeMode, m, name,
                      "%s: may only be called when exited event mode"))
        return fmi2Warning;
    if (m->resultStoring == 1) result_sample(m, 1);
    m->mode = VRX_MODE_CONTINUOUS;
    util_logger(m, m->instanceName, fmi2OK, "", "%s done", name);
    return fmi2OK;
}

extern "C" fmi2Status fmiCompletedIntegratorStep_(fmi2Component c,
                                                  fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                                  fmi2Boolean* enterEventMode,
                                                  fmi2Boolean* terminateSimulation)
{
    static const char* const name = "fmi2CompletedIntegratorStep";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (!enterEventMode || !terminateSimulation) {
        util_logger(m, m->instanceName, fmi2Error, "", "%s: argument %s is NULL", name,
                    enterEventMode ? "terminateSimulation" : "enterEventMode");
        return fmi2Error;
    }
    if (m->resultStoring == 1) {
        result_sample(m, 0);
        if (noSetFMUStatePriorToCurrentPoint) result_flush(m);
    }
    *terminateSimulation = m->terminatedByModel;
    *enterEventMode = m->IUSER[VRX_IUSER_STEP_EVENT] != 0 ? fmi2True : fmi2False;
    util_logger(m, m->instanceName, fmi2OK, "", "%s", name);
    return fmi2OK;
}

extern "C" fmi2Status fmiGetDerivatives_(fmi2Component c, fmi2Real derivatives[], size_t nx)
{
    static constexpr RealArrayGetter kGetter = {
        "fmi2GetDerivatives", "derivatives", "nx", &ModelInstance::nx, &ModelInstance::F,
        kGetDerivatives, "%s: fmi2EnterInitializationMode must be called before calling %s", 2, false};
    return getRealArray(self(c), kGetter, derivatives, nx);
}

extern "C" fmi2Status fmiGetEventIndicators_(fmi2Component c, fmi2Real eventIndicators[], size_t ni)
{
    static constexpr RealArrayGetter kGetter = {
        "fmi2GetEventIndicators", "eventIndicators", "ni", &ModelInstance::nz, &ModelInstance::QZ,
        kGetEventIndicators, "%s: fmi2ExitInitializationMode must be called before calling %s", 4, true};
    return getRealArray(self(c), kGetter, eventIndicators, ni);
}

extern "C" fmi2Status fmiGetContinuousStates_(fmi2Component c, fmi2Real x[], size_t nx)
{
    static constexpr RealArrayGetter kGetter = {
        "fmi2GetContinuousStates", "x", "nx", &ModelInstance::nx, &ModelInstance::X,
        kGetContinuousStates, "%s: fmiEnterInitializationMode must be called before calling %s", 0, false};
    return getRealArray(self(c), kGetter, x, nx);
}

extern "C" fmi2Status fmiGetNominalsOfContinuousStates_(fmi2Component c, fmi2Real x_nominal[],
                                                        size_t nx)
{
    static constexpr RealArrayGetter kGetter = {"fmi2GetNominalsOfContinuousStates", "x_nominal", "nx",
                                                &ModelInstance::nx, &ModelInstance::nominal,
                                                kMECallCount, nullptr, 0, false};
    return getRealArray(self(c), kGetter, x_nominal, nx);
}

/* ---- clocks ------------------------------------------------------------------------- */

extern "C" fmi2Status fmiSetClock_(fmi2Component c, const int clockIndex[], size_t nClocks,
                                   const fmi2Boolean values[], const fmi2Boolean firstValues[])
{
    static const char* const name = "fmi2SetClock";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (util_refuse_null(m, name, clockIndex, nClocks, "clockIndex") ||
        util_refuse_null(m, name, values, nClocks, "values") ||
        util_refuse_null(m, name, firstValues, nClocks, "firstValues"))
        return fmi2Error;
    return eachClock(m, name, "setting", clockIndex, nClocks, [&](size_t k, int i) {
        fmi2ValueReference vr = static_cast<fmi2ValueReference>(FMIClockValueReferences_[i]);
        fmi2Status status = fmiSetBoolean_(m, &vr, 1, &values[k]);
        if (status == fmi2OK && firstValues[k]) {
            fmi2ValueReference first = static_cast<fmi2ValueReference>(FMIClockFirstValueReferences_[i]);
            status = fmiSetBoolean_(m, &first, 1, &firstValues[k]);
        }
        return status;
    });
}

extern "C" fmi2Status fmiGetClock_(fmi2Component c, const int clockIndex[], size_t nClocks,
                                   fmi2Boolean values[])
{
    static const char* const name = "fmi2GetClock";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (util_refuse_null(m, name, clockIndex, nClocks, "clockIndex") ||
        util_refuse_null(m, name, values, nClocks, "values"))
        return fmi2Error;
    return eachClock(m, name, "getting", clockIndex, nClocks, [&](size_t k, int i) {
        fmi2ValueReference vr = static_cast<fmi2ValueReference>(FMIClockValueReferences_[i]);
        return fmiGetBoolean_(m, &vr, 1, &values[k]);
    });
}

extern "C" fmi2Status fmiSetInterval_(fmi2Component c, const int[], size_t, const fmi2Real[])
{
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    util_logger(m, m->instanceName, fmi2Warning, "", "%s is currently not suported call is ignored",
                "fmi2SetInterval");
    return fmi2Warning;
}

extern "C" fmi2Status fmiGetInterval_(fmi2Component c, const int[], size_t, fmi2Real[])
{
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    util_logger(m, m->instanceName, fmi2Warning, "", "%s is currently not suported call is ignored",
                "fmi2GetInterval");
    return fmi2Warning;
}
