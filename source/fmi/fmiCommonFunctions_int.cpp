/* fmiCommonFunctions_int: the parts of the interface both interface types
 * share: the process-wide instance pointers, the check that a host's call
 * belongs to the instance's interface type, the dispatch of the life cycle
 * on the interface type, variable access by value reference, the logging
 * switch and directional derivatives.
 *
 * What a set may store at which stage follows from the kind of the variable
 * a reference names (fmiVariableKinds), as the model description declares
 * it; the host's references are decoded and checked here once (category,
 * index against the category's count) before any array is touched. */
#include "fmiCommonFunctions_int.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "fmiCoSimFunctions_int.h"
#include "fmiMEFunctions_int.h"
#include "fmiStateFunctions_int.h"
#include "kxblock5.h"
#include "kxruntime_math.h"
#include "util.h"

extern "C" {
ModelInstance* globalComponent = nullptr;
ModelInstance* globalComponent2 = nullptr;
}

/* Entry of the model unit, referenced weakly so that the runtime links
 * without a model. */
extern "C" {
__attribute__((weak)) void GetDimensions(int*, int*, int*, int*, int*, int*, int*, int*, int*);
}

namespace {

ModelInstance* self(fmi2Component c) { return static_cast<ModelInstance*>(c); }

/* Modes as bits, for the tables of what is allowed where. */
constexpr unsigned bit(int mode) { return 1u << mode; }
/* An ended instance takes no values from the host: it holds those of the run
 * it ended, which its reads and directional derivatives answer for. */
constexpr unsigned kLiveModes = 0xFFu & ~bit(VRX_MODE_TERMINATED);

/* Numeric variable categories (bits 24 to 27 of a reference): the array that
 * holds them and its count. Which of them a set may write when follows from
 * each variable's kind (fmiVariableKinds). Strings (8, 13) have no entry
 * here; the Windows build has no read-only copies of inputs and parameters. */
struct Category {
    double* ModelInstance::*array;
    uint64_t ModelInstance::*count;
};

constexpr Category kNone = {nullptr, nullptr};
constexpr Category kCategories[16] = {
    kNone,
    {&ModelInstance::DP, &ModelInstance::np},       /* 1 parameters */
    {&ModelInstance::X, &ModelInstance::nx},        /* 2 states */
    {&ModelInstance::F, &ModelInstance::nx},        /* 3 derivatives */
    {&ModelInstance::Y, &ModelInstance::ny},        /* 4 outputs */
    {&ModelInstance::U, &ModelInstance::nu},        /* 5 inputs */
    {&ModelInstance::W, &ModelInstance::nw},        /* 6 auxiliaries */
    kNone,
    kNone,
    kNone,
#if VRX_WINDOWS_BUILD
    kNone,
#else
    {&ModelInstance::U, &ModelInstance::nu},        /* 10 fixed inputs */
#endif
    {&ModelInstance::disc1, &ModelInstance::nDisc1}, /* 11 discrete */
    {&ModelInstance::disc1, &ModelInstance::nDisc1}, /* 12 discrete */
    kNone,
#if VRX_WINDOWS_BUILD
    kNone,
#else
    {&ModelInstance::DP, &ModelInstance::np},       /* 14 fixed parameters */
#endif
    kNone,
};

enum {
    kCategoryParameter = 1,
    kCategoryState = 2,
    kCategoryInput = 5,
    kCategoryString = 8,
    kCategoryFixedString = 13
};

/* What a set may do with the value a reference names at a stage. */
enum Refusal { kStored, kNeverSettable, kNotNow };

/* Whether a set in `mode` may store the value `vr` names, by the kind of the
 * variable it names: never for a reference that names no variable a host may
 * set at any stage; not now for one whose kind the stage does not take (an
 * ended instance takes none). A directional derivative takes as its known
 * variables only what a host may set at that stage. */
Refusal refusalOf(const ModelInstance* m, int mode, fmi2ValueReference vr)
{
    const unsigned category = VRX_VR_CATEGORY(vr), index = VRX_VR_INDEX(vr);
    const Category& rule = kCategories[category];
    VrxVariableKind kind;
    if (vr == VRX_VR_TIME || !rule.array || index >= m->*rule.count ||
        !vrxVariableKindOf(category, index, &kind))
        return kNeverSettable;
    const unsigned stages = vrxSettableStages(&kind);
    if (stages == 0) return kNeverSettable;
    return (stages & vrxStageOf(m->fmuType, mode)) != 0 ? kStored : kNotNow;
}

/* Logs the refusal of one reference of a set (`name` and the letter of its
 * type in the reference's notation); the set goes on with the next one. */
void logRefusal(ModelInstance* m, const char* name, char letter, fmi2ValueReference vr, Refusal r)
{
    util_logger(m, m->instanceName, fmi2Warning, "",
                r == kNeverSettable
                    ? "%s: cannot set #%c%u#  "
                    : "%s: may not change #%c%u# at this stage, setting of variable ignored",
                name, letter, vr);
}

/* The stored value a reference names, or null when it names none that can be
 * read: an unknown category or an index not below the category's count. */
double* numericSlot(ModelInstance* m, fmi2ValueReference vr)
{
#if !VRX_WINDOWS_BUILD
    if (vr == VRX_VR_TIME) return &m->time;
#endif
    const Category& c = kCategories[VRX_VR_CATEGORY(vr)];
    if (!c.array || VRX_VR_INDEX(vr) >= m->*c.count) return nullptr;
    return &(m->*c.array)[VRX_VR_INDEX(vr)];
}

/* The string buffer a reference names, or null. */
char* stringSlot(ModelInstance* m, fmi2ValueReference vr, bool forWriting)
{
    unsigned category = VRX_VR_CATEGORY(vr);
    bool readable = category == kCategoryString;
#if !VRX_WINDOWS_BUILD
    readable = readable || (!forWriting && category == kCategoryFixedString);
#else
    (void)forWriting;
#endif
    if (!readable || vr == VRX_VR_TIME || VRX_VR_INDEX(vr) >= m->nsp) return nullptr;
    return m->CUSER[VRX_VR_INDEX(vr)];
}

/* The host's int values as the double every variable is kept as, and back.
 * Values are truncated towards zero by the runtime's conversion; outside any
 * evaluation of the model a value without an Integer (its model error has
 * no evaluation to end) is held at the end of the range, NaN at 0. */
int truncateToInt(double v)
{
    if (vrxHasIntegerPart(v)) return vrxIntegerPart(v);
    if (std::isnan(v)) return 0;
    return v > 0.0 ? INT_MAX : INT_MIN;
}

struct RealKind {
    using Value = fmi2Real;
    static constexpr const char* getName = "fmiGetReal";
    static constexpr const char* setName = "fmiSetReal";
    static constexpr char letter = 'r';
    static constexpr bool discardOnRuntimeError = true;
    static Value fromDouble(double v) { return v; }
};

struct IntegerKind {
    using Value = fmi2Integer;
    static constexpr const char* getName = "fmiGetInteger";
    static constexpr const char* setName = "fmiSetInteger";
    static constexpr char letter = 'i';
    static constexpr bool discardOnRuntimeError = false;
    static Value fromDouble(double v) { return truncateToInt(v); }
};

struct BooleanKind {
    using Value = fmi2Boolean;
    static constexpr const char* getName = "fmiGetBoolean";
    static constexpr const char* setName = "fmiSetBoolean";
    static constexpr char letter = 'b';
    static constexpr bool discardOnRuntimeError = false;
    static Value fromDouble(double v) { return truncateToInt(v); }
};

/* Whether a reference among vr needs an evaluation of the model (a demand
 * level above 0); the time is the instance's own. */
bool readsComputed(const fmi2ValueReference vr[], size_t nvr)
{
    for (size_t i = 0; i < nvr; ++i)
        if (vr[i] != VRX_VR_TIME && VRX_VR_LEVEL(vr[i]) > 0) return true;
    return false;
}

template <class Kind>
fmi2Status getValues(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                     typename Kind::Value value[])
{
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (util_refuse_null(m, Kind::getName, vr, nvr, "vr") ||
        util_refuse_null(m, Kind::getName, value, nvr, "value"))
        return fmi2Error;
    int needed = getLargestIdemand(vr, nvr);
    if (m->mode == VRX_MODE_INSTANTIATED) {
        util_logger(m, m->instanceName, fmi2Warning, "", "%s: Not allowed before call of %s",
                    Kind::getName, "fmi2EnterInitializationMode");
        return fmi2Warning;
    }
    /* An ended instance is not evaluated again: it hands out what it holds.
     * When its last evaluation failed part-way (or was one at a trial point
     * of the integrator), what it holds of the computed variables is no
     * evaluation of its own, and may not even be a number. Only a directional
     * derivative evaluates it, at its perturbed points, and puts it back. */
    const bool ended = m->mode == VRX_MODE_TERMINATED && !m->forceEvaluation;
    if (ended && m->icall <= 0 && readsComputed(vr, nvr)) {
        util_logger(m, m->instanceName, fmi2Error, "",
                    "%s: the instance ended in a failed evaluation, its computed values are not "
                    "available",
                    Kind::getName);
        return fmi2Error;
    }
    if (!ended &&
        ((m->icall < needed && m->mode != VRX_MODE_INITIALIZATION) ||
         (m->mode == VRX_MODE_INITIALIZATION && m->valuesChanged) || m->forceEvaluation)) {
        if (m->forceEvaluation && needed <= 0) needed = 3;
        int status = util_refresh_cache(m, needed, nullptr, nullptr);
        if (status != 0) {
            fmi2Status result =
                Kind::discardOnRuntimeError && status == 1 ? fmi2Discard : fmi2Error;
            util_logger(m, m->instanceName, result, "", "%s: kxblock_ failed, QiErr = %d",
                        Kind::getName, status);
            return result == fmi2Error ? util_error(m) : result;
        }
    }
    for (size_t i = 0; i < nvr; ++i) {
        const double* slot = numericSlot(m, vr[i]);
        if (!slot) {
            util_logger(m, m->instanceName, fmi2Warning, "", "%s: cannot get #%c%u#",
                        Kind::getName, Kind::letter, vr[i]);
            return fmi2Warning;
        }
        /* What an ended instance holds of a computed variable can be no
         * number (its last evaluation took inputs that were none): that is
         * no value to hand out as one. */
        if (ended && std::isnan(*slot) && readsComputed(&vr[i], 1)) {
            util_logger(m, m->instanceName, fmi2Error, "",
                        "%s: #%c%u# of the ended instance is not a number", Kind::getName,
                        Kind::letter, vr[i]);
            return fmi2Error;
        }
        value[i] = Kind::fromDouble(*slot);
        util_logger(m, m->instanceName, fmi2OK, "", "%s: #%c%u# = %g", Kind::getName,
                    Kind::letter, vr[i], static_cast<double>(value[i]));
    }
    return fmi2OK;
}

/* Marks the cached evaluation stale after a write that changed a value. */
void invalidate(ModelInstance* m)
{
    m->icall = 0;
    m->valuesChanged = 1;
    m->jacobianStale = 1;
}

/* Writes the values, each as its category allows in `mode`: the instance's
 * own for a host's call; a directional derivative of an ended instance moves
 * its known variables as in the run it ended. Every value the set may store
 * is stored, and each reference it may not is refused on its own: one
 * refused reference loses no value of the others. */
template <class Kind>
fmi2Status setValuesAs(ModelInstance* m, int mode, const fmi2ValueReference vr[], size_t nvr,
                       const typename Kind::Value value[], bool fromHost)
{
    if (util_refuse_null(m, Kind::setName, vr, nvr, "vr") ||
        util_refuse_null(m, Kind::setName, value, nvr, "value"))
        return fmi2Error;
    bool changed = false;
    fmi2Status result = fmi2OK;
    for (size_t i = 0; i < nvr; ++i) {
        const Refusal refusal = refusalOf(m, mode, vr[i]);
        if (refusal != kStored) {
            logRefusal(m, Kind::setName, Kind::letter, vr[i], refusal);
            result = fmi2Warning;
            continue;
        }
        const unsigned category = VRX_VR_CATEGORY(vr[i]), index = VRX_VR_INDEX(vr[i]);
        double* slot = &(m->*kCategories[category].array)[index];
        const double v = static_cast<double>(value[i]);
        if (!(*slot == v)) {
            *slot = v;
            changed = true;
            if (category == kCategoryParameter) ++m->IUSER[VRX_IUSER_PARAMETER_CHANGES];
            /* A host's new input moves the line its derivative extrapolates;
             * a directional derivative's perturbation is no input of the run. */
            if (fromHost && category == kCategoryInput && m->fmuType != fmi2ModelExchange) {
                integration_sync_extrapolation_input(m, static_cast<int>(index));
                m->inputChanged = 1;
            }
        }
        util_logger(m, m->instanceName, fmi2OK, "", "%s: #%c%u# = %g", Kind::setName,
                    Kind::letter, vr[i], v);
    }
    if (changed) invalidate(m);
    return result;
}

template <class Kind>
fmi2Status setValues(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                     const typename Kind::Value value[])
{
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    return setValuesAs<Kind>(m, m->mode, vr, nvr, value, true);
}

}  // namespace

/* ---- exports answered here ---------------------------------------------------- */

extern "C" const char* fmiGetTypesPlatform_(void) { return "default"; }

extern "C" const char* fmiGetVersion_(void) { return "2.0"; }

extern "C" fmi2Status fmiSetDebugLogging_(fmi2Component c, fmi2Boolean loggingOn, size_t,
                                          const fmi2String[])
{
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    m->loggingOn = loggingOn;
    return fmi2OK;
}

extern "C" void __enableResultStoring(ModelInstance* instance)
{
    if (instance) instance->resultStoring = 1;
}

extern "C" int fmiInterfaceTypeAllows_(fmi2Component c, fmi2Type type, const char* name)
{
    ModelInstance* m = self(c);
    if (!m || m->fmuType == type) return 1;
    const auto typeName = [](int t) {
        return t == fmi2CoSimulation ? "fmi2CoSimulation" : "fmi2ModelExchange";
    };
    util_logger(m, m->instanceName, fmi2Error, "",
                "%s: only for fmuType %s, not allowed for an instance of fmuType %s", name,
                typeName(type), typeName(m->fmuType));
    return 0;
}

/* ---- life-cycle dispatch -------------------------------------------------------- */

extern "C" fmi2Component fmiInstantiate_(fmi2String instanceName, fmi2Type fmuType,
                                         fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                         const fmi2CallbackFunctions* functions,
                                         fmi2Boolean visible, fmi2Boolean loggingOn)
{
    ModelInstance* m = nullptr;
    if (fmuType == fmi2CoSimulation)
        m = self(fmiInstantiateSlave_(instanceName, fmuType, fmuGUID, fmuResourceLocation,
                                      functions, visible, loggingOn));
    else if (fmuType == fmi2ModelExchange)
        m = self(fmiInstantiateModel_(instanceName, fmuGUID, fmuResourceLocation, functions,
                                      visible, loggingOn));
    if (m) {
        m->fmuType = fmuType;
        m->terminate = fmuType == fmi2CoSimulation ? fmiTerminateSlave_ : fmiTerminateModel_;
    }
    return m;
}

extern "C" void fmiFreeInstance_(fmi2Component c)
{
    ModelInstance* m = self(c);
    if (m && m->fmuType == fmi2CoSimulation)
        fmiFreeSlaveInstance_(c);
    else
        fmiFreeModelInstance_(c);
}

extern "C" fmi2Status fmiSetupExperiment_(fmi2Component c, fmi2Boolean toleranceDefined,
                                          fmi2Real tolerance, fmi2Real startTime,
                                          fmi2Boolean stopTimeDefined, fmi2Real stopTime)
{
    static const char* const name = "fmi2SetupExperiment";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    /* The experiment is set up before it runs: later, a new start time would
     * move the time back under a running integrator and a new stop time end
     * steps the run was not set up for. */
    if (m->mode != VRX_MODE_INSTANTIATED) {
        util_logger(m, m->instanceName, fmi2Error, "",
                    "%s: may only be called after fmi2Instantiate or fmi2Reset", name);
        return fmi2Error;
    }
    /* Every later time is compared with these: a time that is not a number
     * passes no comparison, and an infinite one no step can start from or
     * reach. Refused before anything changes. */
    if (!std::isfinite(startTime)) {
        util_logger(m, m->instanceName, fmi2Error, "", "%s: startTime = %g is not a finite time",
                    name, startTime);
        return fmi2Error;
    }
    if (stopTimeDefined && !std::isfinite(stopTime)) {
        util_logger(m, m->instanceName, fmi2Error, "", "%s: stopTime = %g is not a finite time",
                    name, stopTime);
        return fmi2Error;
    }
    if (toleranceDefined && !(std::isfinite(tolerance) && tolerance > 0.0)) {
        util_logger(m, m->instanceName, fmi2Error, "",
                    "%s: tolerance = %g is not a finite positive number", name, tolerance);
        return fmi2Error;
    }
    m->startTime = startTime;
    m->stopTimeDefined = stopTimeDefined;
    m->stopTime = stopTime;
    if (m->fmuType == fmi2ModelExchange && toleranceDefined) {
        util_logger(m, m->instanceName, fmi2Warning, "",
                    "%s: tolerance control not supported for fmuType fmi2ModelExchange, setting "
                    "toleranceDefined to fmi2False",
                    name);
        m->toleranceDefined = 0;
        m->tolerance = 0.0;
    } else {
        m->toleranceDefined = toleranceDefined;
        m->tolerance = tolerance;
    }
    m->time = startTime;
    m->icall = 0;
    util_logger(m, m->instanceName, fmi2OK, "", "%s: startTime is set to %g", name, startTime);
    return fmi2OK;
}

extern "C" fmi2Status fmiEnterInitializationMode_(fmi2Component c)
{
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (m->fmuType != fmi2ModelExchange)
        return fmiEnterSlaveInitializationMode_(m, m->stopTimeDefined, m->tolerance,
                                                m->startTime, m->stopTime);
    return fmiEnterModelInitializationMode_(m);
}

extern "C" fmi2Status fmiExitInitializationMode_(fmi2Component c)
{
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (m->fmuType != fmi2ModelExchange) return fmiExitSlaveInitializationMode_(m);
    return fmiExitModelInitializationMode_(m);
}

extern "C" fmi2Status fmiTerminate_(fmi2Component c)
{
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (m->fmuType != fmi2ModelExchange) return fmiTerminateSlave_(m);
    return fmiTerminateModel_(m);
}

extern "C" fmi2Status fmiReset_(fmi2Component c)
{
    if (!c) return fmi2Error;
    return fmiResetSlave_(c);
}

/* ---- variable access -------------------------------------------------------------- */

extern "C" int getLargestIdemand(const fmi2ValueReference* vr, size_t nvr)
{
    int largest = 0;
    for (size_t i = 0; vr && i < nvr; ++i) {
        int level = static_cast<int>(VRX_VR_LEVEL(vr[i]));
        if (level > largest) largest = level;
    }
    return largest;
}

extern "C" fmi2Status fmiGetReal_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                  fmi2Real value[])
{
    return getValues<RealKind>(c, vr, nvr, value);
}

extern "C" fmi2Status fmiGetInteger_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     fmi2Integer value[])
{
    return getValues<IntegerKind>(c, vr, nvr, value);
}

extern "C" fmi2Status fmiGetBoolean_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     fmi2Boolean value[])
{
    return getValues<BooleanKind>(c, vr, nvr, value);
}

extern "C" fmi2Status fmiSetReal_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                  const fmi2Real value[])
{
    return setValues<RealKind>(c, vr, nvr, value);
}

extern "C" fmi2Status fmiSetInteger_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     const fmi2Integer value[])
{
    return setValues<IntegerKind>(c, vr, nvr, value);
}

extern "C" fmi2Status fmiSetBoolean_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     const fmi2Boolean value[])
{
    return setValues<BooleanKind>(c, vr, nvr, value);
}

extern "C" fmi2Status fmiGetString_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                    fmi2String value[])
{
    static const char* const name = "fmi2GetString";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (util_refuse_null(m, name, vr, nvr, "vr") || util_refuse_null(m, name, value, nvr, "value"))
        return fmi2Error;
    int needed = getLargestIdemand(vr, nvr);
    if (m->mode == VRX_MODE_INSTANTIATED) {
        util_logger(m, m->instanceName, fmi2Warning, "", "%s: Not allowed before call of %s", name,
                    "fmi2EnterInitializationMode");
        return fmi2Warning;
    }
    if (m->icall < needed || (m->mode == VRX_MODE_INITIALIZATION && m->valuesChanged)) {
        int status = util_refresh_cache(m, needed, nullptr, nullptr);
        if (status != 0) {
            util_logger(m, m->instanceName, fmi2Error, "", "%s: kxblock_ failed, QiErr = %d", name,
                        status);
            return util_error(m);
        }
    }
    for (size_t i = 0; i < nvr; ++i) {
        const char* text = stringSlot(m, vr[i], false);
        if (!text) {
            util_logger(m, m->instanceName, fmi2Warning, "", "%s: cannot get #s%u#", name, vr[i]);
            return fmi2Warning;
        }
        value[i] = text;
        util_logger(m, m->instanceName, fmi2OK, "", "%s: #s%u# = %s", name, vr[i], text);
    }
    return fmi2OK;
}

extern "C" fmi2Status fmiSetString_(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                    const fmi2String value[])
{
    static const char* const name = "fmi2SetString";
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (util_refuse_null(m, name, vr, nvr, "vr") || util_refuse_null(m, name, value, nvr, "value"))
        return fmi2Error;
    fmi2Status result = fmi2OK;
    for (size_t i = 0; i < nvr; ++i) {
        char* buffer = stringSlot(m, vr[i], true);
        const Refusal refusal =
            !buffer ? kNeverSettable : (kLiveModes & bit(m->mode)) == 0 ? kNotNow : kStored;
        if (refusal != kStored) {
            logRefusal(m, name, 's', vr[i], refusal);
            result = fmi2Warning;
            continue;
        }
        if (!value[i]) {
            util_logger(m, m->instanceName, fmi2Error, "", "%s: argument value[%u] is NULL", name,
                        static_cast<unsigned>(i));
            return fmi2Error;
        }
        std::strncpy(buffer, value[i], VRX_STRING_BUFFER - 1);
        buffer[VRX_STRING_BUFFER - 1] = '\0';
        /* Every string write counts as a parameter change: the model sees the
         * new text at its next evaluation, which then runs as an event. */
        ++m->IUSER[VRX_IUSER_PARAMETER_CHANGES];
        util_logger(m, m->instanceName, fmi2OK, "", "%s: #s%u# = %s", name, vr[i], buffer);
    }
    return result;
}

/* ---- directional derivatives ---------------------------------------------------- */

namespace {

const char* const kDirDerName = "fmi2GetDirectionalDerivative";

/* The mode whose sets move the known variables of a directional derivative:
 * the instance's own; an ended instance is evaluated as in the run it ended,
 * its known variables moving as in continuous-time mode. */
int knownsMoveIn(const ModelInstance* m)
{
    return m->mode == VRX_MODE_TERMINATED ? VRX_MODE_CONTINUOUS : m->mode;
}

enum { kCategoryDerivative = 3, kCategoryOutput = 4 };

/* Makes *array hold at least `needed` doubles (plus one) through the host's
 * allocator; false when it cannot. */
bool growMatrix(ModelInstance* m, double** array, int* capacity, int needed)
{
    if (*array && *capacity >= needed) return true;
    m->functions->freeMemory(*array);
    *array = static_cast<double*>(m->functions->allocateMemory(static_cast<size_t>(needed) + 1,
                                                               sizeof(double)));
    return *array != nullptr;
}

fmi2Status analyticDerivative(ModelInstance* m, const fmi2ValueReference unknown[], size_t nUnknown,
                              const fmi2ValueReference known[], size_t nKnown,
                              const fmi2Real seed[], fmi2Real out[])
{
    DirectionalDerivativeWork& w = m->dirDer;
    int nx = 0, nx2 = 0, nu = 0, ny = 0, nw = 0, np = 0, nrel = 0, ncons = 0, dae = 0;
    if (GetDimensions) GetDimensions(&nx, &nx2, &nu, &ny, &nw, &np, &nrel, &ncons, &dae);
    const int needA = nx * nx, needB = nx * nu, needC = ny * nx, needD = ny * nu;
    fmi2Status result = fmi2OK;
    bool ok = growMatrix(m, &w.jacA, &w.capA, needA);
    ok = growMatrix(m, &w.jacB, &w.capB, needB) && ok;
    ok = growMatrix(m, &w.jacC, &w.capC, needC) && ok;
    ok = growMatrix(m, &w.jacD, &w.capD, needD) && ok;
    if (!ok) {
        util_logger(m, m->instanceName, fmi2Error, "", "%s: memory allocation failed", kDirDerName);
        result = fmi2Error;
    } else {
        w.capA = needA;
        w.capB = needB;
        w.capC = needC;
        w.capD = needD;
        if (m->icall <= 1 || m->jacobianStale) {
            SetCorvaneJacobianPointers(m->did, w.jacA, w.jacB, w.jacC, w.jacD, nx, nu, ny, nullptr,
                                       nullptr, nullptr, 0);
            if (util_refresh_cache(m, 2, kDirDerName, nullptr) != 0)
                result = fmi2Error;
            else
                m->jacobianStale = 0;
        }
    }
    for (size_t i = 0; result == fmi2OK && i < nKnown; ++i) {
        if (seed[i] == 0.0) continue;
        const unsigned kc = VRX_VR_CATEGORY(known[i]), ki = VRX_VR_INDEX(known[i]);
        const bool isState = kc == kCategoryState && ki < static_cast<unsigned>(nx);
        const bool isInput = kc == kCategoryInput && ki < static_cast<unsigned>(nu);
        if (known[i] == VRX_VR_TIME || (!isState && !isInput)) {
            util_logger(m, m->instanceName, fmi2Error, "", "%s: v_ref[%d] refers neither to state nor input",
                        kDirDerName, static_cast<int>(i));
            result = fmi2Error;
            break;
        }
        for (size_t j = 0; j < nUnknown; ++j) {
            const unsigned uc = VRX_VR_CATEGORY(unknown[j]), ui = VRX_VR_INDEX(unknown[j]);
            const bool isDerivative = uc == kCategoryDerivative && ui < static_cast<unsigned>(nx);
            const bool isOutput = uc == kCategoryOutput && ui < static_cast<unsigned>(ny);
            if (unknown[j] == VRX_VR_TIME || (!isDerivative && !isOutput)) {
                util_logger(m, m->instanceName, fmi2Error, "",
                            "%s: z_ref[%d] refers neither to state derivative nor output",
                            kDirDerName, static_cast<int>(j));
                result = fmi2Error;
                break;
            }
            const double* matrix = isDerivative ? (isState ? w.jacA : w.jacB)
                                                : (isState ? w.jacC : w.jacD);
            const size_t rows = static_cast<size_t>(isDerivative ? nx : ny);
            out[j] += matrix[ki * rows + ui] * seed[i];
        }
    }
    SetCorvaneJacobianPointers(m->did, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr,
                               nullptr, nullptr, 0);
    return result == fmi2OK ? fmi2OK : util_error(m);
}

/* Makes the vectors hold exactly `count` elements when their capacity is
 * below it (or any of them does not exist yet); false when any of them is
 * missing afterwards. */
template <class... T>
bool growVectors(ModelInstance* m, uint64_t* capacity, size_t count, T**... vectors)
{
    if (*capacity < count || !(*vectors && ...)) {
        ((m->functions->freeMemory(*vectors),
          *vectors = static_cast<T*>(m->functions->allocateMemory(count, sizeof(T)))),
         ...);
    }
    if (!(*vectors && ...)) return false;
    *capacity = count;
    return true;
}

/* ---- the difference quotient -------------------------------------------------------

   The step rule. A known variable x_i with a seed s_i other than 0 has its own
   perturbation, b_i = 1e-5 (|x_i| + 1); a variable the host lists more than
   once is one known variable whose seed is the sum of its entries' seeds.
   The derivative moves the known variables along the seeds, to x + h s, and
   a step h suits x_i when it moves it by no more than b_i and by at least a
   sixteenth of it:

       hi_i / 16  <=  h  <=  hi_i = b_i / |s_i|.

   A sixteenth of b_i is more than 2^31 units of the last bit of x_i, so that
   rounding the perturbed value changes the step by less than 2^-32 of it.
   The known variables are perturbed in groups with one step each: the first
   group's step is the smallest hi_i, and the group holds every known variable
   that step suits; the next group is chosen in the same way among the known
   variables left, and so on. Known variables whose hi_i lie within a factor of
   16 of each other form one group. A group's step is 1e6 instead when that is
   smaller and suits every known variable of the group. Each group is
   evaluated at x + h s and x - h s (its own known variables moved, the others
   at their values), and its central difference is the sum of its columns
   times their seeds; the derivative is the sum of the groups' differences.

   Known variables so close to the top of the range that a point could leave
   it are grouped apart, by the side they can move to; where the group's point
   away from zero does leave it, the group is measured by the one-sided
   difference towards zero. A seed that is no finite number, or a
   known variable that is none (no step moves it), gives no derivative.

   Steps are kept as t * 2^-e, so that seeds from the smallest subnormal to
   the largest Real neither overflow a step nor lose a perturbation. */

constexpr int kGroupSpan = 4; /* hi_i / 2^4 <= h <= hi_i */
constexpr double kLargestStep = 1e6;

struct Step {
    double t; /* normal, positive */
    int e;    /* the step is t * 2^-e */
};

bool smaller(Step a, Step b) { return std::ldexp(a.t, b.e - a.e) < b.t; }

/* The smallest step that suits a known variable whose largest is `hi`. */
Step lowest(Step hi) { return {hi.t, hi.e + kGroupSpan}; }

enum Side { kBothSides, kDownwardOnly, kUpwardOnly };

/* The largest step for a known variable at x with the seed s, and the sides
 * it can be moved to. */
struct Range {
    Step hi;
    Side side;
};

Range rangeOf(double x, double s)
{
    int e = 0;
    const double m = std::fabs(std::frexp(s, &e)); /* |s| = m * 2^e, 0.5 <= m < 1 */
    const double own = 1e-5 * (std::fabs(x) + 1.0);
    Side side = kBothSides;
    if (!std::isfinite(std::fabs(x) + 2.0 * own))
        side = (x > 0.0) == (s > 0.0) ? kDownwardOnly : kUpwardOnly;
    return {{own / m, e}, side};
}

/* seed * h */
double perturbation(double seed, Step h)
{
    int e = 0;
    const double m = std::frexp(seed, &e);
    return std::ldexp(h.t * m, e - h.e);
}

/* A group of the known variables moved on one side: those left by the groups
 * before it (whose smallest step lies above the step bound `after` of the
 * group before; any, for the first group) whose smallest step the group's
 * `bound` reaches. */
struct Group {
    Side side;
    bool first;
    Step after;
    Step bound;

    bool left(const Range& r) const { return r.side == side && (first || smaller(after, lowest(r.hi))); }
    bool holds(const Range& r) const { return left(r) && !smaller(bound, lowest(r.hi)); }
};

/* Makes *g the next group, with its step *h: the bound is the smallest largest
 * step of the known variables left; false when none is left. */
bool nextGroup(const double* base, const fmi2Real seed[], size_t nKnown, Group* g, Step* h)
{
    bool any = false;
    for (size_t i = 0; i < nKnown; ++i) {
        if (seed[i] == 0.0) continue;
        const Range r = rangeOf(base[i], seed[i]);
        if (!g->left(r)) continue;
        if (!any || smaller(r.hi, g->bound)) g->bound = r.hi;
        any = true;
    }
    if (!any) return false;
    const Step cap = {kLargestStep, 0};
    bool capSuits = smaller(cap, g->bound);
    for (size_t i = 0; capSuits && i < nKnown; ++i) {
        if (seed[i] == 0.0) continue;
        const Range r = rangeOf(base[i], seed[i]);
        capSuits = !g->holds(r) || !smaller(cap, lowest(r.hi));
    }
    *h = capSuits ? cap : g->bound;
    return true;
}

/* Numbers every value the instance holds once: its arrays one after the
 * other, base[c] the number of the first value of category c's array (two
 * categories that share an array share its numbers) and count[c] their
 * count (0 for a category without values), then the time. The number of the
 * time. */
uint64_t numberValues(const ModelInstance* m, uint64_t base[16], uint64_t count[16])
{
    uint64_t total = 0;
    for (unsigned c = 0; c < 16; ++c) {
        base[c] = count[c] = 0;
        if (!kCategories[c].array) continue;
        unsigned first = 0;
        while (kCategories[first].array != kCategories[c].array) ++first;
        count[c] = m->*kCategories[c].count;
        base[c] = first < c ? base[first] : total;
        if (first == c) total += count[c];
    }
    return total;
}

/* The seed each entry of the known list moves its variable along, into
 * sum: a variable listed more than once (by one reference, or by references
 * that name the same value) moves along the sum of its entries' seeds, as
 * the derivative is linear in them, and each of its entries carries that
 * sum, added in the order of the list: all of them fall into one group and
 * are written with one value, so no entry undoes another's perturbation.
 * Each value the list names is marked with its first entry in firstEntry,
 * and unmarked again. The first entry whose sum is no finite number (seeds
 * near the top of the range); nKnown when there is none. */
size_t sumSeeds(ModelInstance* m, const fmi2ValueReference known[], size_t nKnown,
                const fmi2Real seed[], double* sum, size_t* firstEntry)
{
    uint64_t base[16], count[16];
    const uint64_t timeNumber = numberValues(m, base, count);
    /* The mark of the value entry i names; none for an entry that names no
     * value (as numericSlot decides), which is a variable of its own. */
    const auto mark = [&](size_t i) -> size_t* {
        const fmi2ValueReference r = known[i];
        if (r == VRX_VR_TIME) return numericSlot(m, r) ? &firstEntry[timeNumber] : nullptr;
        const unsigned c = VRX_VR_CATEGORY(r), k = VRX_VR_INDEX(r);
        return k < count[c] ? &firstEntry[base[c] + k] : nullptr;
    };
    for (size_t i = 0; i < nKnown; ++i) {
        sum[i] = seed[i];
        size_t* first = mark(i);
        if (!first) continue;
        if (*first == 0)
            *first = i + 1;
        else
            sum[*first - 1] += seed[i];
    }
    /* Backwards, so that a value's first entry, which clears its mark, comes
     * after the others. */
    size_t overflowing = nKnown;
    for (size_t i = nKnown; i-- > 0;) {
        size_t* first = mark(i);
        if (!first) continue;
        sum[i] = sum[*first - 1];
        if (*first - 1 != i) continue;
        *first = 0;
        if (!std::isfinite(sum[i])) overflowing = i;
    }
    return overflowing;
}

/* The first known variable with a seed that no step moves, because the
 * variable is no finite number; nKnown when there is none. */
size_t firstUnmovable(const double* base, const fmi2Real seed[], size_t nKnown)
{
    for (size_t i = 0; i < nKnown; ++i)
        if (seed[i] != 0.0 && !std::isfinite(base[i])) return i;
    return nKnown;
}

/* One perturbed point: the known variables written with `point`, the
 * unknowns read into `reading` by an evaluation from the instance's own
 * state, which is put back afterwards; the model carries values from one
 * evaluation to the next (a density from the water contents of the
 * evaluation before, a remembered derivative, a counter), so a point
 * evaluated after another would take the other's values, and the last one
 * would stay in the instance. A model failure is only a warning while it
 * happens: the caller says what came of it. *read is the status of the read
 * (fmi2Error: the failure ended the instance, nothing is put back); the
 * result is that of the write or of the putting back. */
fmi2Status evaluatePoint(ModelInstance* m, int movesIn, const fmi2ValueReference known[],
                         size_t nKnown, const double* point, const fmi2ValueReference unknown[],
                         size_t nUnknown, double* reading, fmi2Status* read)
{
    DirectionalDerivativeWork& w = m->dirDer;
    if (m->clockedStates != 0) {
        SetCorvaneEnforceWhen(m->did, 1);
        m->icall = 0;
    }
    fmi2Status s = setValuesAs<RealKind>(m, movesIn, known, nKnown, point, false);
    if (s == fmi2OK) {
        m->forceEvaluation = 1;
        util_tentative_begin(m);
        *read = fmiGetReal_(m, unknown, nUnknown, reading);
        util_tentative_end(m);
        m->forceEvaluation = 0;
        if (*read == fmi2Error) return fmi2OK;
    }
    const fmi2Status restored = vrxRestoreEvaluationBase(m, w.savedState, kDirDerName);
    return s != fmi2OK ? s : restored;
}

/* Adds the group's difference quotient with step h to out: central where both
 * points were read, one-sided from the base point where one was. */
void addQuotient(const DirectionalDerivativeWork& w, size_t nUnknown, bool up, bool down, Step h,
                 fmi2Real out[])
{
    for (size_t j = 0; j < nUnknown; ++j) {
        double q;
        if (up && down)
            q = (w.unknownPlus[j] - w.unknownMinus[j]) / (2.0 * h.t);
        else if (up)
            q = (w.unknownPlus[j] - w.unknownBase[j]) / h.t;
        else
            q = (w.unknownBase[j] - w.unknownMinus[j]) / h.t;
        out[j] += std::ldexp(q, h.e);
    }
}

/* The derivative along the seeds by the groups of the step rule, each
 * evaluated at its points from the instance's state as kept in savedState,
 * which is where the instance is left; the known variables are written as in
 * mode movesIn. */
fmi2Status groupDifferences(ModelInstance* m, int movesIn, const fmi2ValueReference unknown[],
                            size_t nUnknown, const fmi2ValueReference known[], size_t nKnown,
                            const fmi2Real seed[], fmi2Real out[])
{
    DirectionalDerivativeWork& w = m->dirDer;
    static const char* const kPointName[2] = {"upward", "downward"};
    double* const points[2] = {w.knownPlus, w.knownMinus};
    double* const readings[2] = {w.unknownPlus, w.unknownMinus};
    for (const Side side : {kBothSides, kDownwardOnly, kUpwardOnly}) {
        Group g = {side, true, {kLargestStep, 0}, {kLargestStep, 0}};
        Step h;
        for (; nextGroup(w.knownBase, seed, nKnown, &g, &h); g.first = false, g.after = g.bound) {
            /* A point that leaves the range of Real is not evaluated. */
            bool reachable[2] = {true, true};
            for (size_t i = 0; i < nKnown; ++i) {
                const bool moved = seed[i] != 0.0 && g.holds(rangeOf(w.knownBase[i], seed[i]));
                const double d = moved ? perturbation(seed[i], h) : 0.0;
                w.knownPlus[i] = w.knownBase[i] + d;
                w.knownMinus[i] = w.knownBase[i] - d;
                reachable[0] = reachable[0] && std::isfinite(w.knownPlus[i]);
                reachable[1] = reachable[1] && std::isfinite(w.knownMinus[i]);
            }
            fmi2Status read[2] = {fmi2Discard, fmi2Discard};
            for (int p = 0; p < 2; ++p) {
                if (!reachable[p]) continue;
                const fmi2Status s = evaluatePoint(m, movesIn, known, nKnown, points[p], unknown,
                                                   nUnknown, readings[p], &read[p]);
                if (read[p] == fmi2Error) {
                    util_logger(m, m->instanceName, fmi2Error, "", "%s: the model failed at the %s point",
                                kDirDerName, kPointName[p]);
                    return fmi2Error;
                }
                if (s != fmi2OK) return s;
            }
            const bool up = read[0] == fmi2OK, down = read[1] == fmi2OK;
            const bool failed[2] = {reachable[0] && !up, reachable[1] && !down};
            if (!up && !down) {
                const fmi2Status s = failed[1] ? read[1] : read[0];
                if (failed[0] && failed[1])
                    util_logger(m, m->instanceName, s, "", "%s: the model failed at both perturbed points",
                                kDirDerName);
                else
                    util_logger(m, m->instanceName, s, "", "%s: the model failed at the %s point",
                                kDirDerName, kPointName[failed[1] ? 1 : 0]);
                return s;
            }
            if (failed[0] || failed[1])
                util_logger(m, m->instanceName, fmi2Warning, "",
                            "%s: the model failed at the %s point, the one-sided difference is used",
                            kDirDerName, kPointName[failed[1] ? 1 : 0]);
            addQuotient(w, nUnknown, up, down, h, out);
        }
    }
    return fmi2OK;
}

fmi2Status differenceDerivative(ModelInstance* m, const fmi2ValueReference unknown[],
                                size_t nUnknown, const fmi2ValueReference known[], size_t nKnown,
                                const fmi2Real seed[], fmi2Real out[])
{
    DirectionalDerivativeWork& w = m->dirDer;
    bool ok = growVectors(m, &w.knownCapacity, nKnown, &w.knownBase, &w.knownPlus, &w.knownMinus,
                          &w.knownSeed);
    ok = growVectors(m, &w.unknownCapacity, nUnknown, &w.unknownBase, &w.unknownPlus,
                     &w.unknownMinus) && ok;
    /* A mark for every value, the time included; unmarked when new. */
    uint64_t base[16], count[16];
    const uint64_t values = numberValues(m, base, count) + 1;
    const bool fresh = w.firstEntryCapacity < values || !w.firstEntry;
    ok = growVectors(m, &w.firstEntryCapacity, values, &w.firstEntry) && ok;
    if (ok && fresh) std::memset(w.firstEntry, 0, values * sizeof(size_t));
    if (!ok) {
        util_logger(m, m->instanceName, fmi2Error, "", "%s: memory allocation failed", kDirDerName);
        return fmi2Error;
    }
    /* Before initialisation there is nothing to evaluate: the read refuses. */
    if (m->mode == VRX_MODE_INSTANTIATED) return fmiGetReal_(m, known, nKnown, w.knownBase);
    const size_t overflowing = sumSeeds(m, known, nKnown, seed, w.knownSeed, w.firstEntry);
    if (overflowing < nKnown) {
        util_logger(m, m->instanceName, fmi2Discard, "",
                    "%s: the seed of #r%u# is %g, no derivative along it can be measured",
                    kDirDerName, known[overflowing], w.knownSeed[overflowing]);
        return fmi2Discard;
    }
    /* The instance is kept before anything is read, so that the base point's
     * evaluation, too, leaves nothing behind: every evaluation of the call is
     * made from this state, and the instance is put back to it. */
    fmi2Status s = vrxKeepEvaluationBase(m, &w.savedState, kDirDerName);
    if (s != fmi2OK) return s;
    /* The base point is evaluated as a Jacobian's point (iuser[3] is set): a
     * nonlinear system of the model starts there from its stored iterate
     * (zero before its first solve) and may fail its first evaluation before
     * it recovers. A failure is only a warning while it happens; the call
     * says what came of it. */
    util_tentative_begin(m);
    s = fmiGetReal_(m, known, nKnown, w.knownBase);
    if (s == fmi2OK) s = fmiGetReal_(m, unknown, nUnknown, w.unknownBase);
    util_tentative_end(m);
    if (s == fmi2Discard || s == fmi2Error)
        util_logger(m, m->instanceName, s, "", "%s: the model failed at the base point", kDirDerName);
    if (s == fmi2Error) return s;
    const size_t unmovable =
        s == fmi2OK ? firstUnmovable(w.knownBase, w.knownSeed, nKnown) : nKnown;
    if (unmovable < nKnown) {
        util_logger(m, m->instanceName, fmi2Discard, "",
                    "%s: #r%u# = %g cannot be perturbed by a step that changes it measurably, no "
                    "derivative by it can be measured",
                    kDirDerName, known[unmovable], w.knownBase[unmovable]);
        s = fmi2Discard;
    }
    const fmi2Status restored = vrxRestoreEvaluationBase(m, w.savedState, kDirDerName);
    if (s != fmi2OK) return s;
    if (restored != fmi2OK) return restored;

    const bool ended = m->mode == VRX_MODE_TERMINATED;
    const int movesIn = knownsMoveIn(m);
    s = groupDifferences(m, movesIn, unknown, nUnknown, known, nKnown, w.knownSeed, out);
    /* A point whose failure ended the instance: the ending stands (its
     * integrator and run are gone), only the known variables go back. */
    if (!ended && m->mode == VRX_MODE_TERMINATED)
        setValuesAs<RealKind>(m, movesIn, known, nKnown, w.knownBase, false);
    if (m->clockedStates != 0) SetCorvaneEnforceWhen(m->did, 0);
    return s;
}

}  // namespace

extern "C" fmi2Status fmiGetDirectionalDerivative_(fmi2Component c,
                                                   const fmi2ValueReference vUnknown_ref[],
                                                   size_t nUnknown,
                                                   const fmi2ValueReference vKnown_ref[],
                                                   size_t nKnown, const fmi2Real dvKnown[],
                                                   fmi2Real dvUnknown[])
{
    ModelInstance* m = self(c);
    if (!m) return fmi2Error;
    if (util_refuse_null(m, kDirDerName, vUnknown_ref, nUnknown, "vUnknown_ref") ||
        util_refuse_null(m, kDirDerName, vKnown_ref, nKnown, "vKnown_ref") ||
        util_refuse_null(m, kDirDerName, dvKnown, nKnown, "dvKnown") ||
        util_refuse_null(m, kDirDerName, dvUnknown, nUnknown, "dvUnknown"))
        return fmi2Error;
    util_logger(m, m->instanceName, fmi2OK, "", "%s", kDirDerName);
    util_logger(m, m->instanceName, fmi2OK, "", "%s", "fmi2GetDirectionalDerivative");
    for (size_t j = 0; j < nUnknown; ++j) dvUnknown[j] = 0.0;
    /* A derivative is linear in its seeds: one that is no finite number has
     * none, whatever the model. */
    for (size_t i = 0; i < nKnown; ++i) {
        if (std::isfinite(dvKnown[i])) continue;
        util_logger(m, m->instanceName, fmi2Discard, "",
                    "%s: the seed of #r%u# is %g, no derivative along it can be measured",
                    kDirDerName, vKnown_ref[i], dvKnown[i]);
        return fmi2Discard;
    }
    /* The known variables are what a host may set at this stage: a
     * derivative by anything else, such as a state the initial equations
     * compute while they run, would be the change of a value they replace, no
     * derivative; and what a host may set at no stage (an output, a
     * derivative, a local, a reference that names nothing) is no known
     * variable at all. The request is the host's to mend, and nothing is
     * done: an error, the instance as it was. Before initialisation there is
     * nothing to evaluate, which the read below refuses. */
    for (size_t i = 0; m->mode != VRX_MODE_INSTANTIATED && i < nKnown; ++i) {
        const Refusal refusal = refusalOf(m, knownsMoveIn(m), vKnown_ref[i]);
        if (refusal == kStored) continue;
        util_logger(m, m->instanceName, fmi2Error, "",
                    refusal == kNeverSettable
                        ? "%s: #r%u# is not a known variable of the unit (an input, a state or a "
                          "parameter), no derivative by it can be measured"
                        : "%s: may not change #r%u# at this stage, no derivative by it can be "
                          "measured",
                    kDirDerName, vKnown_ref[i]);
        return fmi2Error;
    }
    fmi2Status result;
    if (QJacobianDefined_ != 0 && m->clockedStates == 0) {
        result = analyticDerivative(m, vUnknown_ref, nUnknown, vKnown_ref, nKnown, dvKnown,
                                    dvUnknown);
    } else {
        m->IUSER[VRX_IUSER_JACOBIAN] = 1;
        result = differenceDerivative(m, vUnknown_ref, nUnknown, vKnown_ref, nKnown, dvKnown,
                                      dvUnknown);
        m->IUSER[VRX_IUSER_JACOBIAN] = 0;
        if (result == fmi2Error) return util_error(m);
    }
    /* A derivative that is no finite number was not computed: the model's
     * values at the points gave none (infinite or no numbers, unguarded by
     * the model), or it lies beyond the range of Real. As for an evaluation
     * that failed without ending the instance, the call is discarded and the
     * instance stays usable. */
    for (size_t j = 0; result == fmi2OK && j < nUnknown; ++j) {
        if (std::isfinite(dvUnknown[j])) continue;
        util_logger(m, m->instanceName, fmi2Discard, "", "%s: the derivative of #r%u# is %s",
                    kDirDerName, vUnknown_ref[j], std::isnan(dvUnknown[j]) ? "not a number" : "infinite");
        for (size_t i = 0; i < nUnknown; ++i) dvUnknown[i] = 0.0;
        result = fmi2Discard;
    }
    return result;
}
