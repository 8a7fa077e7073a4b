// Co-simulation benchmark: co-simulates one unit over a long horizon through
// the test host and prints the wall time and, per simulated second, the model
// evaluations, internal integrator steps and Jacobian evaluations, read from
// the integrator statistics the unit logs at termination.
//
//   cosim_bench <unit.so> <guid> [stop time = 1000] [communication step = 0.01]
//               [input index=value ...]
//
// Inputs given as index=value (the input's index in the unit's input array)
// are set in initialisation mode and held over the whole run, so that a model
// whose inputs must not start at 0 runs at an operating point.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fmuhost.h"

namespace {

// The number after `label` in the integrator statistics the unit logged (not
// in its block of rejected counts, which repeats some labels), or -1.
double statistic(const fmuhost::Recorder& rec, const char* label)
{
    for (auto it = rec.messages.rbegin(); it != rec.messages.rend(); ++it) {
        if (it->text.find("Sundials CVode Statistics") == std::string::npos) continue;
        const size_t at = it->text.find(label);
        if (at == std::string::npos) continue;
        const size_t colon = it->text.find(':', at);
        if (colon == std::string::npos) continue;
        return std::strtod(it->text.c_str() + colon + 1, nullptr);
    }
    return -1.0;
}

struct Run {
    fmi2Status status = fmi2OK;
    std::string failedCall;
    double endTime = 0.0;
    long steps = 0;
};

// Instantiate, set up, initialise with the held inputs, step to the stop
// time, terminate (the unit logs its statistics there), free.
Run cosimulate(const fmuhost::Unit& u, fmuhost::Recorder& rec, const char* guid, double stop,
               double h, const std::vector<std::pair<unsigned, double>>& inputs)
{
    Run run;
    auto ok = [&run](fmi2Status s, const char* call) {
        if (s > run.status) run.status = s;
        if (s >= fmi2Error && run.failedCall.empty()) run.failedCall = call;
        return s <= fmi2Warning;
    };
    fmi2Component c = u.fmi2Instantiate("bench", fmi2CoSimulation, guid, "", &rec.functions,
                                        fmi2False, fmi2True);
    if (!c) {
        ok(fmi2Error, "fmi2Instantiate");
        return run;
    }
    bool go = ok(u.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, stop),
                 "fmi2SetupExperiment") &&
              ok(u.fmi2EnterInitializationMode(c), "fmi2EnterInitializationMode");
    for (const auto& in : inputs) {
        if (!go) break;
        const fmi2ValueReference vr = (5u << 24) | in.first;
        go = ok(u.fmi2SetReal(c, &vr, 1, &in.second), "fmi2SetReal");
    }
    go = go && ok(u.fmi2ExitInitializationMode(c), "fmi2ExitInitializationMode");
    double t = 0.0;
    // steps are counted, not accumulated, so the last one lands on the stop time
    const long n = static_cast<long>(stop / h + 0.5);
    for (long i = 1; go && i <= n; ++i) {
        const double next = i == n ? stop : i * h;
        const fmi2Status s = u.fmi2DoStep(c, t, next - t, fmi2True);
        if (!ok(s, "fmi2DoStep") || s == fmi2Discard) break;
        t = next;
        ++run.steps;
    }
    run.endTime = t;
    ok(u.fmi2Terminate(c), "fmi2Terminate");
    u.fmi2FreeInstance(c);
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s <unit.so> <guid> [stop time] [communication step] [index=value ...]\n",
                     argv[0]);
        return 2;
    }
    fmuhost::Unit unit;
    std::string error;
    if (!fmuhost::load(argv[1], &unit, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double stop = argc > 3 ? std::atof(argv[3]) : 1000.0;
    const double h = argc > 4 ? std::atof(argv[4]) : 0.01;
    std::vector<std::pair<unsigned, double>> inputs;
    for (int i = 5; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        char* end = nullptr;
        const long index = std::strtol(argv[i], &end, 10);
        if (!eq || end != eq || index < 0 || index > 0xFFFFFF) {
            std::fprintf(stderr, "input %s: expected index=value\n", argv[i]);
            return 2;
        }
        inputs.emplace_back(static_cast<unsigned>(index), std::atof(eq + 1));
    }
    if (!(stop > 0.0) || !(h > 0.0)) {
        std::fprintf(stderr, "stop time and communication step must be positive\n");
        return 2;
    }
    fmuhost::Recorder rec;
    const auto begin = std::chrono::steady_clock::now();
    const Run run = cosimulate(unit, rec, argv[2], stop, h, inputs);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double simulated = run.endTime;
    const double rhs = statistic(rec, "Number of f function evaluations");
    const double steps = statistic(rec, "Number of internal steps");
    const double jacobians = statistic(rec, "Number of Jacobian-evaluations (direct)");
    std::printf("unit                          %s\n", argv[1]);
    std::printf("status                        %s%s%s\n", fmuhost::statusName(run.status),
                run.failedCall.empty() ? "" : " in ", run.failedCall.c_str());
    std::printf("simulated time [s]            %.6g\n", simulated);
    std::printf("communication steps           %ld\n", run.steps);
    std::printf("wall time [s]                 %.6f\n", wall);
    if (simulated > 0.0) {
        std::printf("wall time per simulated s     %.6e\n", wall / simulated);
        std::printf("f evaluations per s           %.6g\n", rhs / simulated);
        std::printf("internal steps per s          %.6g\n", steps / simulated);
        std::printf("Jacobian evaluations per s    %.6g\n", jacobians / simulated);
    }
    fmuhost::unload(&unit);
    return run.status <= fmi2Warning ? 0 : 1;
}
