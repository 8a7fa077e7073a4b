// A small FMI 2.0 host for the tests: loads a unit (dlopen, or LoadLibraryA on
// Windows), resolves the 44 exports, supplies callbacks that record every
// message and count live memory blocks, and drives the usual co-simulation
// and model-exchange sequences. Tests reach a unit only through this, exactly as a host does.
#pragma once

#define VRX_FMI2_NO_DECLARATIONS
#include "fmi2.h"

#include <functional>
#include <string>
#include <vector>

namespace fmuhost {

struct Unit {
    void* library = nullptr;
    std::string path;
#define FMUHOST_MEMBER(name) name##TYPE* name = nullptr;
    VRX_FMI2_FOR_EACH(FMUHOST_MEMBER)
#undef FMUHOST_MEMBER
};

// Loads the unit at `path` (RTLD_NOW | RTLD_LOCAL; on Windows LoadLibraryA) and resolves all 44
// functions. On failure returns false and says why in `error`; nothing stays
// loaded.
bool load(const std::string& path, Unit* unit, std::string* error);
void unload(Unit* unit);

// The names of the 44 exports in the standard's order.
const std::vector<std::string>& exportNames();

struct Message {
    std::string instance;
    fmi2Status status;
    std::string category;
    std::string text;
};

// Callbacks handed to fmi2Instantiate. The record must outlive every instance
// created with it; componentEnvironment points back at this object.
struct Recorder {
    Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    fmi2CallbackFunctions functions;
    std::vector<Message> messages;
    long liveBlocks = 0;      // allocateMemory minus freeMemory (non-null)
    long allocations = 0;     // allocateMemory calls
    std::vector<fmi2Status> stepsFinished;  // statuses passed to stepFinished
    bool echo = false;        // also print messages to stderr

    bool saw(const std::string& fragment) const;  // any message containing fragment
    std::string dump() const;                     // all messages, one a line
};

const char* statusName(fmi2Status s);

struct CoSimOptions {
    double startTime = 0.0;
    double stopTime = 1.0;
    double stepSize = 0.01;
    bool toleranceDefined = false;
    double tolerance = 1e-6;
    std::string resourceLocation;
    bool loggingOn = false;
};

// Called after every step with the step's end time; return false to stop.
using StepHook = std::function<bool(fmi2Component, double time)>;

struct RunResult {
    fmi2Status status = fmi2OK;  // worst status met
    std::string failedCall;      // first call that returned Error or Fatal
    double endTime = 0.0;
    std::vector<double> times;
    std::vector<std::vector<double>> rows;  // values of `outputs` at each time
};

// Instantiate, set up, initialise, step to the stop time, terminate, free.
RunResult runCoSimulation(const Unit& unit, Recorder& recorder, const std::string& guid,
                          const CoSimOptions& options,
                          const std::vector<fmi2ValueReference>& outputs,
                          const StepHook& hook = nullptr);

struct ModelExchangeOptions {
    double startTime = 0.0;
    double stopTime = 1.0;
    double stepSize = 1e-3;  // explicit Euler; events are found at step ends
    size_t numberOfStates = 0;            // from the model description
    size_t numberOfEventIndicators = 0;
    std::string resourceLocation;
    bool loggingOn = false;
};

RunResult runModelExchange(const Unit& unit, Recorder& recorder, const std::string& guid,
                           const ModelExchangeOptions& options,
                           const std::vector<fmi2ValueReference>& outputs);

// The file URI of a directory, as hosts pass it to fmi2Instantiate: "file://"
// and its absolute path, each byte but letters, digits, "-._~/:" as %XX.
std::string fileUri(const std::string& directory);

}  // namespace fmuhost
