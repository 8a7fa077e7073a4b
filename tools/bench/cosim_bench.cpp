// Co-simulation benchmark: co-simulates one unit over a long horizon through
// the test host and prints the wall time and, per simulated second, the model
// evaluations, internal integrator steps and Jacobian evaluations, read from
// the integrator statistics the unit logs at termination.
//
//   cosim_bench <unit.so> <guid> [stop time = 1000] [communication step = 0.01]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <unit.so> <guid> [stop time] [communication step]\n", argv[0]);
        return 2;
    }
    fmuhost::Unit unit;
    std::string error;
    if (!fmuhost::load(argv[1], &unit, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    fmuhost::CoSimOptions options;
    options.stopTime = argc > 3 ? std::atof(argv[3]) : 1000.0;
    options.stepSize = argc > 4 ? std::atof(argv[4]) : 0.01;
    options.loggingOn = true;  // the statistics are OK messages
    fmuhost::Recorder rec;
    const auto begin = std::chrono::steady_clock::now();
    const fmuhost::RunResult run = fmuhost::runCoSimulation(unit, rec, argv[2], options, {});
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double simulated = run.endTime - options.startTime;
    const double rhs = statistic(rec, "Number of f function evaluations");
    const double steps = statistic(rec, "Number of internal steps");
    const double jacobians = statistic(rec, "Number of Jacobian-evaluations (direct)");
    std::printf("unit                          %s\n", argv[1]);
    std::printf("status                        %s%s%s\n", fmuhost::statusName(run.status),
                run.failedCall.empty() ? "" : " in ", run.failedCall.c_str());
    std::printf("simulated time [s]            %.6g\n", simulated);
    std::printf("communication steps           %zu\n", run.times.size() > 0 ? run.times.size() - 1 : 0);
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
