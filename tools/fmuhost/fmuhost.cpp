// Test host: loading, callbacks and the two standard call sequences.
#include "fmuhost.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>

namespace fmuhost {

// Loads a unit's shared library, resolves its FMI functions into a table of pointers and drives
// the unit through a whole co-simulation or model-exchange run. load fills a Unit and a Recorder
// supplies the callbacks; a run function takes both and reaches the unit through the table alone.
// The statuses of a run pass through Runner, which keeps the worst one and says whether to go on.
// Log messages land in the recorder passed as the environment, memory counts in the recorder
// constructed last. Unload a unit only after its runs have returned, since the pointers lead into
// the library.
const std::vector<std::string>& exportNames() {
    static const std::vector<std::string> names = {
#define FMUHOST_NAME(name) #name,
        VRX_FMI2_FOR_EACH(FMUHOST_NAME)
#undef FMUHOST_NAME
    };
    return names;
}

namespace {

// The platform's loader: dlopen (RTLD_NOW | RTLD_LOCAL) on Linux,
// LoadLibraryA on Windows.
#ifdef _WIN32
void* openLibrary(const std::string& path, std::string* error) {
    HMODULE lib = LoadLibraryA(path.c_str());
    if (!lib && error) *error = "LoadLibraryA failed for " + path + ", error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(lib);
}
void* findSymbol(void* lib, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}
void closeLibrary(void* lib) { FreeLibrary(static_cast<HMODULE>(lib)); }
#else
void* openLibrary(const std::string& path, std::string* error) {
    // RTLD_NOW makes a library with unresolved symbols fail here rather than at a later call.
    // RTLD_LOCAL keeps its names out of the lookup of libraries loaded afterwards, which matters
    // because units export the same fmi2 names.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib && error) *error = dlerror();
    return lib;
}
void* findSymbol(void* lib, const char* name) { return dlsym(lib, name); }
void closeLibrary(void* lib) { dlclose(lib); }
#endif

}  // namespace

// Unload a Unit before loading into it again: its old handle is overwritten, not closed. Missing
// functions are gathered over the whole list, so one error names them together, as in "unresolved:
// fmi2DoStep, fmi2Reset".
bool load(const std::string& path, Unit* unit, std::string* error) {
    *unit = Unit();
    void* lib = openLibrary(path, error);
    if (!lib) return false;
    unit->library = lib;
    unit->path = path;
    std::string missing;
#define FMUHOST_RESOLVE(name)                                                     \
    unit->name = reinterpret_cast<name##TYPE*>(findSymbol(lib, #name));           \
    if (!unit->name) missing += std::string(missing.empty() ? "" : ", ") + #name;
    VRX_FMI2_FOR_EACH(FMUHOST_RESOLVE)
#undef FMUHOST_RESOLVE
    if (!missing.empty()) {
        if (error) *error = "unresolved: " + missing;
        // The resolved pointers lead into the library, so the Unit is cleared along with closing
        // it.
        closeLibrary(lib);
        *unit = Unit();
        return false;
    }
    return true;
}

// Clearing the handle makes a second call, or one on a Unit that never loaded, do nothing.
void unload(Unit* unit) {
    if (unit->library) closeLibrary(unit->library);
    *unit = Unit();
}

const char* statusName(fmi2Status s) {
    // Indexed by the status value, so the order must stay that of fmi2Status, from fmi2OK = 0 to
    // fmi2Pending = 5.
    static const char* const names[] = {"OK", "Warning", "Discard", "Error", "Fatal", "Pending"};
    return (s >= fmi2OK && s <= fmi2Pending) ? names[s] : "?";
}

namespace {

// Allocation bookkeeping is global to the process because allocateMemory has
// no environment argument; each recorder takes the counts it sees while it is
// the current one.
std::mutex gMutex;
// Set by the Recorder constructor. A block allocated under one recorder and freed after another is
// constructed lowers the newer one's liveBlocks, so finish with one recorder's instances before
// making the next.
Recorder* gCurrent = nullptr;

void logger(fmi2ComponentEnvironment env, fmi2String instanceName, fmi2Status status,
            fmi2String category, fmi2String message, ...) {
    auto* rec = static_cast<Recorder*>(env);
    char buffer[16384];
    buffer[0] = '\0';
    if (message) {
        va_list args;
        va_start(args, message);
        // Cuts a longer message to 16383 characters and a terminator.
        vsnprintf(buffer, sizeof buffer, message, args);
        va_end(args);
    }
    Message m{instanceName ? instanceName : "<null>", status, category ? category : "<null>",
              buffer};
    if (rec) {
        // Echo comes before the push, which moves the strings out of m.
        if (rec->echo)
            fprintf(stderr, "[%s] %s %s: %s\n", statusName(status), m.instance.c_str(),
                    m.category.c_str(), m.text.c_str());
        rec->messages.push_back(std::move(m));
    }
}

void* allocateMemory(size_t nobj, size_t size) {
    // calloc may return null for a zero size, which a unit would take for memory running out, so
    // zeros become ones. FMI also expects the memory zeroed.
    void* p = calloc(nobj == 0 ? 1 : nobj, size == 0 ? 1 : size);
    std::lock_guard<std::mutex> lock(gMutex);
    if (gCurrent && p) {
        ++gCurrent->liveBlocks;
        ++gCurrent->allocations;
    }
    return p;
}

void freeMemory(void* obj) {
    if (obj) {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gCurrent) --gCurrent->liveBlocks;
    }
    free(obj);
}

void stepFinished(fmi2ComponentEnvironment env, fmi2Status status) {
    if (env) static_cast<Recorder*>(env)->stepsFinished.push_back(status);
}

}  // namespace

Recorder::Recorder() {
    functions.logger = logger;
    functions.allocateMemory = allocateMemory;
    functions.freeMemory = freeMemory;
    functions.stepFinished = fmuhost::stepFinished;
    // The callbacks find their recorder through this address, which is why a Recorder cannot be
    // copied.
    functions.componentEnvironment = this;
    std::lock_guard<std::mutex> lock(gMutex);
    gCurrent = this;
}

bool Recorder::saw(const std::string& fragment) const {
    for (const Message& m : messages)
        if (m.text.find(fragment) != std::string::npos) return true;
    return false;
}

std::string Recorder::dump() const {
    std::ostringstream out;
    for (const Message& m : messages)
        out << "[" << statusName(m.status) << "] " << m.instance << " {" << m.category << "} "
            << m.text << "\n";
    return out.str();
}

std::string fileUri(const std::string& directory) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(directory, ec);
    std::string path = (ec ? std::filesystem::path(directory) : absolute).generic_string();
    if (path.empty() || path[0] != '/') path.insert(0, 1, '/');  // C:/x: file:///C:/x
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : path) {
        // Where char is signed, a byte such as 0xC3 would be negative and index outside hex;
        // unsigned, it gives %C3.
        const unsigned char c = static_cast<unsigned char>(ch);
        // strchr also finds the terminating NUL, so a zero byte has to be excluded first.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr("-._~/:", ch)))
            uri += ch;
        else
            uri += {'%', hex[c >> 4], hex[c & 15]};
    }
    return uri;
}

namespace {

struct Runner {
    RunResult result;
    // Relies on the statuses rising in severity. Warning and Discard are recorded but let the run
    // go on; Error, Fatal and Pending stop it.
    bool ok(fmi2Status s, const char* call) {
        if (s > result.status) result.status = s;
        if (s >= fmi2Error && result.failedCall.empty()) result.failedCall = call;
        return s < fmi2Error;
    }
    void sample(const Unit& unit, fmi2Component c, double t,
                const std::vector<fmi2ValueReference>& outputs) {
        // The row is added even when fmi2GetReal fails, so times and rows keep equal lengths; the
        // failure shows only in the result's status.
        std::vector<double> row(outputs.size(), 0.0);
        if (!outputs.empty()) ok(unit.fmi2GetReal(c, outputs.data(), outputs.size(), row.data()),
                                 "fmi2GetReal");
        result.times.push_back(t);
        result.rows.push_back(std::move(row));
    }
};

}  // namespace

RunResult runCoSimulation(const Unit& unit, Recorder& recorder, const std::string& guid,
                          const CoSimOptions& o, const std::vector<fmi2ValueReference>& outputs,
                          const StepHook& hook) {
    Runner r;
    fmi2Component c = unit.fmi2Instantiate("instance", fmi2CoSimulation, guid.c_str(),
                                           o.resourceLocation.c_str(), &recorder.functions,
                                           fmi2False, o.loggingOn ? fmi2True : fmi2False);
    if (!c) {
        r.ok(fmi2Error, "fmi2Instantiate");
        return r.result;
    }
    double t = o.startTime;
    bool go = r.ok(unit.fmi2SetupExperiment(c, o.toleranceDefined, o.tolerance, o.startTime,
                                            fmi2True, o.stopTime),
                   "fmi2SetupExperiment") &&
              r.ok(unit.fmi2EnterInitializationMode(c), "fmi2EnterInitializationMode") &&
              r.ok(unit.fmi2ExitInitializationMode(c), "fmi2ExitInitializationMode");
    if (go) r.sample(unit, c, t, outputs);
    // Steps are counted, not accumulated, so the last one lands on the stop time.
    long n = (long)std::ceil((o.stopTime - o.startTime) / o.stepSize - 1e-9);
    for (long i = 1; go && i <= n; ++i) {
        double next = (i == n) ? o.stopTime : o.startTime + i * o.stepSize;
        fmi2Status s = unit.fmi2DoStep(c, t, next - t, fmi2True);
        // ok lets Discard pass, so it is tested separately. Leaving before t advances makes
        // endTime the end of the last completed step.
        if (!r.ok(s, "fmi2DoStep") || s == fmi2Discard) break;
        t = next;
        r.sample(unit, c, t, outputs);
        // The hook runs after sampling, so the step it stops at still has its row.
        if (hook && !hook(c, t)) break;
    }
    r.result.endTime = t;
    r.ok(unit.fmi2Terminate(c), "fmi2Terminate");
    unit.fmi2FreeInstance(c);
    return r.result;
}

RunResult runModelExchange(const Unit& unit, Recorder& recorder, const std::string& guid,
                           const ModelExchangeOptions& o,
                           const std::vector<fmi2ValueReference>& outputs) {
    Runner r;
    fmi2Component c = unit.fmi2Instantiate("instance", fmi2ModelExchange, guid.c_str(),
                                           o.resourceLocation.c_str(), &recorder.functions,
                                           fmi2False, o.loggingOn ? fmi2True : fmi2False);
    if (!c) {
        r.ok(fmi2Error, "fmi2Instantiate");
        return r.result;
    }
    double t = o.startTime;
    fmi2EventInfo info{};
    bool go = r.ok(unit.fmi2SetupExperiment(c, fmi2False, 0.0, o.startTime, fmi2True, o.stopTime),
                   "fmi2SetupExperiment") &&
              r.ok(unit.fmi2EnterInitializationMode(c), "fmi2EnterInitializationMode") &&
              r.ok(unit.fmi2ExitInitializationMode(c), "fmi2ExitInitializationMode");
    // Repeats fmi2NewDiscreteStates until the unit needs no more, at least once and at most 100
    // times, then returns to continuous time. A unit asking to terminate clears go without
    // counting as a failure. The loop below reads the next event time from the info left here.
    auto eventIteration = [&]() {
        info.newDiscreteStatesNeeded = fmi2True;
        for (int k = 0; go && info.newDiscreteStatesNeeded && k < 100; ++k)
            go = r.ok(unit.fmi2NewDiscreteStates(c, &info), "fmi2NewDiscreteStates") &&
                 !info.terminateSimulation;
        if (go) go = r.ok(unit.fmi2EnterContinuousTimeMode(c), "fmi2EnterContinuousTimeMode");
    };
    if (go) eventIteration();
    if (go) r.sample(unit, c, t, outputs);

    // A host knows the sizes from the model description; the caller passes them.
    const size_t nx = o.numberOfStates, nz = o.numberOfEventIndicators;
    std::vector<double> x(nx), dx(nx), z(nz), zPrev(nz);
    if (go && nx) go = r.ok(unit.fmi2GetContinuousStates(c, x.data(), nx), "fmi2GetContinuousStates");
    // The baseline against which the first step's sign changes are judged.
    if (go && nz) go = r.ok(unit.fmi2GetEventIndicators(c, zPrev.data(), nz), "fmi2GetEventIndicators");

    long tick = 0;  // grid points are counted, not accumulated
    while (go && t < o.stopTime) {
        double grid = o.startTime + (tick + 1) * o.stepSize;
        // Clips the last step to the stop time, and also stretches it there when less than 1e-12
        // of a step would remain, so no sliver of a step follows.
        if (grid > o.stopTime || o.stopTime - grid < 1e-12 * o.stepSize) grid = o.stopTime;
        double next = grid;
        // An event at or before t is passed over, since stepping to it would not advance time.
        // With t = 0.2, a grid point at 0.3 and an event at 0.25, the step ends at 0.25.
        if (info.nextEventTimeDefined && info.nextEventTime > t && info.nextEventTime < next)
            next = info.nextEventTime;
        // A step cut short by an event leaves tick alone, so the next one aims at the same grid
        // point.
        if (next >= grid) ++tick;
        const double h = next - t;
        // Derivatives must be read before time and states move on: the Euler step uses the slope
        // at its start. With x = 1, dx = -2 and h = 0.1, x becomes 0.8.
        if (nx) go = r.ok(unit.fmi2GetDerivatives(c, dx.data(), nx), "fmi2GetDerivatives");
        for (size_t k = 0; go && k < nx; ++k) x[k] += h * dx[k];
        t = next;
        if (go) go = r.ok(unit.fmi2SetTime(c, t), "fmi2SetTime");
        if (go && nx) go = r.ok(unit.fmi2SetContinuousStates(c, x.data(), nx), "fmi2SetContinuousStates");
        bool stateEvent = false;
        if (go && nz) {
            go = r.ok(unit.fmi2GetEventIndicators(c, z.data(), nz), "fmi2GetEventIndicators");
            // Zero counts as not positive: going from 0.5 to 0 is an event, from 0 to -0.1 is not.
            for (size_t k = 0; k < nz; ++k)
                if ((zPrev[k] > 0) != (z[k] > 0)) stateEvent = true;
            zPrev = z;
        }
        fmi2Boolean enterEvent = fmi2False, terminate = fmi2False;
        if (go) go = r.ok(unit.fmi2CompletedIntegratorStep(c, fmi2True, &enterEvent, &terminate),
                          "fmi2CompletedIntegratorStep");
        // Stopping here skips the sample, so endTime can lie one step past the last recorded time.
        if (!go || terminate) break;
        const bool timeEvent = info.nextEventTimeDefined && t >= info.nextEventTime;
        if (enterEvent || stateEvent || timeEvent) {
            go = r.ok(unit.fmi2EnterEventMode(c), "fmi2EnterEventMode");
            eventIteration();
            if (go && nx && info.valuesOfContinuousStatesChanged)
                go = r.ok(unit.fmi2GetContinuousStates(c, x.data(), nx), "fmi2GetContinuousStates");
            // An event may change the indicators, so the baseline is read again; otherwise the
            // next step would take that change for a new crossing.
            if (go && nz)
                go = r.ok(unit.fmi2GetEventIndicators(c, zPrev.data(), nz), "fmi2GetEventIndicators");
        }
        // Sampled after event handling, so a row at an event holds the values from after it.
        if (go) r.sample(unit, c, t, outputs);
    }
    r.result.endTime = t;
    r.ok(unit.fmi2Terminate(c), "fmi2Terminate");
    unit.fmi2FreeInstance(c);
    return r.result;
}

}  // namespace fmuhost
