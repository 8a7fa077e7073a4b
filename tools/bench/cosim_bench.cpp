// Co-simulation benchmark: co-simulates one unit through the test host at a
// given relative tolerance and prints the wall time, the solver's work and
// where the time went.
//
//   cosim_bench <unit.so> <guid> [stop time = 1000] [communication step = 0.01]
//               [tolerance = 1e-5] [input index=value ...]
//               [--record=<file.csv> --outputs=<value reference>,...]
//
// Inputs given as index=value (the input's index in the unit's input array)
// are set in initialisation mode and held over the whole run, so that a model
// whose inputs must not start at 0 runs at an operating point. The tolerance
// goes to the unit through fmi2SetupExperiment with toleranceDefined. With
// --record, the values of the references given with --outputs are written to
// a CSV file (time, then one column per reference, named by its number) after
// initialisation and after every communication step, for a comparison of
// accuracy; reading them is part of the run, as it is for any host.
//
// The unit stays as it is; this program measures around it by exporting
// SUNDIALS entries of its own, which the dynamic loader binds in place of the
// library's (the unit reaches CVODE through its PLT, and CVODE's dense solver
// fills its operation table from GOT entries):
// - CVodeInit, CVodeSetJacFn and CVodeRootInit hand CVODE timing trampolines
//   around the unit's right-hand side, Jacobian and event-indicator callbacks;
// - CVodeReInit and CVodeFree read CVODE's counters before it restarts or
//   drops them;
// - SUNLinSolSetup_Dense and SUNLinSolSolve_Dense time the LU factorisations
//   and back-substitutions;
// each forwards to the library through dlsym(RTLD_NEXT). SUNLinSol_Dense is
// wrapped as well: should a library bind its operation table internally, the
// constructor's table is patched to the timers instead. A figure that could
// not be taken prints "not measured".
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <cvode/cvode.h>
#include <cvode/cvode_ls.h>
#include <sundials/sundials_linearsolver.h>
#include <sunlinsol/sunlinsol_dense.h>

#include "fmuhost.h"

namespace {

using Clock = std::chrono::steady_clock;

// Calls and seconds of one kind of work.
struct Tally {
    long calls = 0;
    double seconds = 0.0;
    void add(Clock::time_point begin)
    {
        ++calls;
        seconds += std::chrono::duration<double>(Clock::now() - begin).count();
    }
};

enum Work { kRhs, kJacobian, kRoots, kSetup, kSolve, kWorkCount };
Tally tallies[kWorkCount];

// The library's own entry behind one of ours.
template <class F>
F nextEntry(const char* name)
{
    void* p = dlsym(RTLD_NEXT, name);
    if (!p) {
        std::fprintf(stderr, "cosim_bench: %s not found behind the benchmark: %s\n", name,
                     dlerror());
        std::abort();
    }
    return reinterpret_cast<F>(p);
}

using SetupFn = int (*)(SUNLinearSolver, SUNMatrix);
using SolveFn = int (*)(SUNLinearSolver, SUNMatrix, N_Vector, N_Vector, sunrealtype);

SetupFn realSetup = nullptr;
SolveFn realSolve = nullptr;

// The unit's callbacks; one unit per process registers the same functions
// for every instance.
CVRhsFn unitRhs = nullptr;
CVLsJacFn unitJacobian = nullptr;
CVRootFn unitRoots = nullptr;

// CVODE's own counters, summed over every (re-)initialisation: CVODE
// restarts them at each CVodeReInit, so they are read before that and before
// the solver is freed.
enum Counter { kSteps, kRhsEvals, kRootEvals, kJacEvals, kNewtonIters, kLinSetups, kCounterCount };
using CounterGetter = int (*)(void*, long*);
const CounterGetter counterGetters[kCounterCount] = {
    CVodeGetNumSteps,   CVodeGetNumRhsEvals,        CVodeGetNumGEvals,
    CVodeGetNumJacEvals, CVodeGetNumNonlinSolvIters, CVodeGetNumLinSolvSetups};
long counters[kCounterCount];
bool countersRead[kCounterCount];

void collectCounters(void* mem)
{
    if (!mem) return;
    for (int k = 0; k < kCounterCount; ++k) {
        long value = 0;
        if (counterGetters[k](mem, &value) != CV_SUCCESS) continue;
        counters[k] += value;
        countersRead[k] = true;
    }
}

int timedRhs(sunrealtype t, N_Vector y, N_Vector ydot, void* user)
{
    const auto begin = Clock::now();
    const int r = unitRhs(t, y, ydot, user);
    tallies[kRhs].add(begin);
    return r;
}

int timedJacobian(sunrealtype t, N_Vector y, N_Vector fy, SUNMatrix J, void* user, N_Vector t1,
                  N_Vector t2, N_Vector t3)
{
    const auto begin = Clock::now();
    const int r = unitJacobian(t, y, fy, J, user, t1, t2, t3);
    tallies[kJacobian].add(begin);
    return r;
}

int timedRoots(sunrealtype t, N_Vector y, sunrealtype* gout, void* user)
{
    const auto begin = Clock::now();
    const int r = unitRoots(t, y, gout, user);
    tallies[kRoots].add(begin);
    return r;
}

}  // namespace

#define VRX_BENCH_EXPORT extern "C" __attribute__((visibility("default")))

VRX_BENCH_EXPORT int SUNLinSolSetup_Dense(SUNLinearSolver S, SUNMatrix A)
{
    if (!realSetup) realSetup = nextEntry<SetupFn>("SUNLinSolSetup_Dense");
    const auto begin = Clock::now();
    const int r = realSetup(S, A);
    tallies[kSetup].add(begin);
    return r;
}

VRX_BENCH_EXPORT int SUNLinSolSolve_Dense(SUNLinearSolver S, SUNMatrix A, N_Vector x, N_Vector b,
                                          sunrealtype tol)
{
    if (!realSolve) realSolve = nextEntry<SolveFn>("SUNLinSolSolve_Dense");
    const auto begin = Clock::now();
    const int r = realSolve(S, A, x, b, tol);
    tallies[kSolve].add(begin);
    return r;
}

VRX_BENCH_EXPORT SUNLinearSolver SUNLinSol_Dense(N_Vector y, SUNMatrix A, SUNContext ctx)
{
    using Fn = SUNLinearSolver (*)(N_Vector, SUNMatrix, SUNContext);
    static const Fn real = nextEntry<Fn>("SUNLinSol_Dense");
    SUNLinearSolver S = real(y, A, ctx);
    if (S && S->ops) {
        if (S->ops->setup && S->ops->setup != &SUNLinSolSetup_Dense) {
            realSetup = S->ops->setup;
            S->ops->setup = &SUNLinSolSetup_Dense;
        }
        if (S->ops->solve && S->ops->solve != &SUNLinSolSolve_Dense) {
            realSolve = S->ops->solve;
            S->ops->solve = &SUNLinSolSolve_Dense;
        }
    }
    return S;
}

VRX_BENCH_EXPORT int CVodeInit(void* mem, CVRhsFn f, sunrealtype t0, N_Vector y0)
{
    using Fn = int (*)(void*, CVRhsFn, sunrealtype, N_Vector);
    static const Fn real = nextEntry<Fn>("CVodeInit");
    unitRhs = f;
    return real(mem, f ? timedRhs : nullptr, t0, y0);
}

VRX_BENCH_EXPORT int CVodeSetJacFn(void* mem, CVLsJacFn jac)
{
    using Fn = int (*)(void*, CVLsJacFn);
    static const Fn real = nextEntry<Fn>("CVodeSetJacFn");
    unitJacobian = jac;
    return real(mem, jac ? timedJacobian : nullptr);
}

VRX_BENCH_EXPORT int CVodeRootInit(void* mem, int nrtfn, CVRootFn g)
{
    using Fn = int (*)(void*, int, CVRootFn);
    static const Fn real = nextEntry<Fn>("CVodeRootInit");
    unitRoots = g;
    return real(mem, nrtfn, g ? timedRoots : nullptr);
}

VRX_BENCH_EXPORT int CVodeReInit(void* mem, sunrealtype t0, N_Vector y0)
{
    using Fn = int (*)(void*, sunrealtype, N_Vector);
    static const Fn real = nextEntry<Fn>("CVodeReInit");
    collectCounters(mem);
    return real(mem, t0, y0);
}

VRX_BENCH_EXPORT void CVodeFree(void** mem)
{
    using Fn = void (*)(void**);
    static const Fn real = nextEntry<Fn>("CVodeFree");
    if (mem) collectCounters(*mem);
    real(mem);
}

namespace {

// One figure of the integrator statistics the unit logged at termination
// (not its block of rejected counts, which repeats some labels): the number
// after `label`, and the seconds in parentheses behind it where the unit
// times that work (its Windows flavour does so for f and g).
struct Statistic {
    bool found = false;
    double value = 0.0;
    bool timed = false;
    double seconds = 0.0;
};

Statistic statistic(const fmuhost::Recorder& rec, const char* label)
{
    Statistic s;
    for (auto it = rec.messages.rbegin(); it != rec.messages.rend(); ++it) {
        const std::string& text = it->text;
        if (text.find("Sundials CVode Statistics") == std::string::npos) continue;
        const size_t at = text.find(label);
        if (at == std::string::npos) continue;
        const size_t colon = text.find(':', at);
        if (colon == std::string::npos) continue;
        char* end = nullptr;
        s.value = std::strtod(text.c_str() + colon + 1, &end);
        s.found = end != text.c_str() + colon + 1;
        const size_t eol = text.find('\n', colon);
        const size_t open = text.find('(', colon);
        if (s.found && open != std::string::npos && (eol == std::string::npos || open < eol)) {
            char* after = nullptr;
            s.seconds = std::strtod(text.c_str() + open + 1, &after);
            s.timed = after != text.c_str() + open + 1;
        }
        return s;
    }
    return s;
}

struct Run {
    fmi2Status status = fmi2OK;
    std::string failedCall;
    double endTime = 0.0;
    long steps = 0;
    double initialised = -1.0; /* seconds from instantiation to the end of initialisation */
};

// Values read after initialisation and after every communication step.
struct Record {
    std::vector<fmi2ValueReference> references;
    std::vector<double> times;
    std::vector<double> values;  // row after row

    bool take(const fmuhost::Unit& u, fmi2Component c, double t)
    {
        if (references.empty()) return true;
        const size_t at = values.size();
        values.resize(at + references.size());
        if (u.fmi2GetReal(c, references.data(), references.size(), values.data() + at) >
            fmi2Warning) {
            values.resize(at);
            return false;
        }
        times.push_back(t);
        return true;
    }

    bool write(const char* path) const
    {
        FILE* f = std::fopen(path, "w");
        if (!f) return false;
        std::fprintf(f, "time");
        for (fmi2ValueReference r : references) std::fprintf(f, ",%u", r);
        std::fprintf(f, "\n");
        for (size_t row = 0; row < times.size(); ++row) {
            std::fprintf(f, "%.17g", times[row]);
            for (size_t k = 0; k < references.size(); ++k)
                std::fprintf(f, ",%.17g", values[row * references.size() + k]);
            std::fprintf(f, "\n");
        }
        return std::fclose(f) == 0;
    }
};

// Instantiate, set up with the tolerance, initialise with the held inputs,
// step to the stop time, terminate (the unit logs its statistics there), free.
Run cosimulate(const fmuhost::Unit& u, fmuhost::Recorder& rec, const char* guid, double stop,
               double h, double tolerance, const std::vector<std::pair<unsigned, double>>& inputs,
               Record* record)
{
    Run run;
    const auto begin = Clock::now();
    auto ok = [&run](fmi2Status s, const char* call) {
        if (s > run.status) run.status = s;
        if (s >= fmi2Error && run.failedCall.empty()) run.failedCall = call;
        return s <= fmi2Warning;
    };
    // Logging stays off while the unit works, as in FMPy's runs; it goes on
    // for the termination, whose messages carry the unit's statistics.
    fmi2Component c = u.fmi2Instantiate("bench", fmi2CoSimulation, guid, "", &rec.functions,
                                        fmi2False, fmi2False);
    if (!c) {
        ok(fmi2Error, "fmi2Instantiate");
        return run;
    }
    bool go = ok(u.fmi2SetupExperiment(c, fmi2True, tolerance, 0.0, fmi2True, stop),
                 "fmi2SetupExperiment") &&
              ok(u.fmi2EnterInitializationMode(c), "fmi2EnterInitializationMode");
    for (const auto& in : inputs) {
        if (!go) break;
        const fmi2ValueReference vr = (5u << 24) | in.first;
        go = ok(u.fmi2SetReal(c, &vr, 1, &in.second), "fmi2SetReal");
    }
    go = go && ok(u.fmi2ExitInitializationMode(c), "fmi2ExitInitializationMode");
    if (go) run.initialised = std::chrono::duration<double>(Clock::now() - begin).count();
    double t = 0.0;
    go = go && (record->take(u, c, t) || ok(fmi2Error, "fmi2GetReal"));
    // steps are counted, not accumulated, so the last one lands on the stop
    // time; a horizon shorter than the step is one step
    const long n = std::max(1L, static_cast<long>(stop / h + 0.5));
    for (long i = 1; go && i <= n; ++i) {
        const double next = i == n ? stop : i * h;
        const fmi2Status s = u.fmi2DoStep(c, t, next - t, fmi2True);
        if (!ok(s, "fmi2DoStep") || s == fmi2Discard) break;
        t = next;
        ++run.steps;
        if (!record->take(u, c, t)) {
            ok(fmi2Error, "fmi2GetReal");
            break;
        }
    }
    run.endTime = t;
    ok(u.fmi2SetDebugLogging(c, fmi2True, 0, nullptr), "fmi2SetDebugLogging");
    ok(u.fmi2Terminate(c), "fmi2Terminate");
    u.fmi2FreeInstance(c);
    return run;
}

const char kNotMeasured[] = "not measured";

// One line of counts: CVODE's own (summed over its re-initialisations) and
// the unit's statistics, with what each counts.
void printCount(const char* label, Counter counter, const Statistic& s, const char* unitNote)
{
    char own[48], unit[64];
    if (countersRead[counter])
        std::snprintf(own, sizeof own, "%ld", counters[counter]);
    else
        std::snprintf(own, sizeof own, "%s", kNotMeasured);
    if (s.found)
        std::snprintf(unit, sizeof unit, "%.0f%s", s.value, unitNote);
    else
        std::snprintf(unit, sizeof unit, "%s", kNotMeasured);
    std::printf("%-34s %14s   %s\n", label, own, unit);
}

// One row of the time table; a negative count is one that was not taken.
void printRow(const char* label, long count, double seconds, double wall)
{
    char countText[32], meanText[32];
    if (count >= 0) {
        std::snprintf(countText, sizeof countText, "%ld", count);
        if (count > 0)
            std::snprintf(meanText, sizeof meanText, "%.3e", seconds / count);
        else
            std::snprintf(meanText, sizeof meanText, "-");
    } else {
        std::snprintf(countText, sizeof countText, "%s", kNotMeasured);
        std::snprintf(meanText, sizeof meanText, "%s", kNotMeasured);
    }
    std::printf("  %-32s %12s %10.4f %7.1f%% %14s\n", label, countText, seconds,
                wall > 0.0 ? 100.0 * seconds / wall : 0.0, meanText);
}

void printUnmeasuredRow(const char* label)
{
    std::printf("  %-32s %12s %10s %8s %14s\n", label, kNotMeasured, kNotMeasured, "-",
                kNotMeasured);
}

bool parseNumber(const char* text, double* value)
{
    char* end = nullptr;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv)
{
    const char* usage =
        "usage: %s <unit.so> <guid> [stop time] [communication step] [tolerance] "
        "[index=value ...] [--record=<file.csv> --outputs=<value reference>,...]\n";
    // The options may stand anywhere; what remains is positional.
    Record record;
    const char* recordPath = nullptr;
    {
        int kept = 1;
        for (int i = 1; i < argc; ++i) {
            const char* a = argv[i];
            if (std::strncmp(a, "--record=", 9) == 0) {
                recordPath = a + 9;
            } else if (std::strncmp(a, "--outputs=", 10) == 0) {
                for (const char* p = a + 10; *p;) {
                    char* end = nullptr;
                    const unsigned long r = std::strtoul(p, &end, 10);
                    if (end == p || (*end != ',' && *end != '\0') || r > 0xFFFFFFFFul) {
                        std::fprintf(stderr, "%s: expected value references separated by commas\n", a);
                        return 2;
                    }
                    record.references.push_back(static_cast<fmi2ValueReference>(r));
                    p = *end ? end + 1 : end;
                }
            } else {
                argv[kept++] = argv[i];
            }
        }
        argc = kept;
    }
    if (!recordPath != record.references.empty()) {
        std::fprintf(stderr, "--record and --outputs go together\n");
        return 2;
    }
    if (argc < 3) {
        std::fprintf(stderr, usage, argv[0]);
        return 2;
    }
    // Up to three numbers, then the inputs.
    double numbers[3] = {1000.0, 0.01, 1e-5};
    int arg = 3;
    for (int k = 0; k < 3 && arg < argc && !std::strchr(argv[arg], '='); ++k, ++arg) {
        if (!parseNumber(argv[arg], &numbers[k])) {
            std::fprintf(stderr, "%s: not a number\n", argv[arg]);
            std::fprintf(stderr, usage, argv[0]);
            return 2;
        }
    }
    const double stop = numbers[0], h = numbers[1], tolerance = numbers[2];
    std::vector<std::pair<unsigned, double>> inputs;
    for (; arg < argc; ++arg) {
        const char* eq = std::strchr(argv[arg], '=');
        char* end = nullptr;
        const long index = std::strtol(argv[arg], &end, 10);
        double value = 0.0;
        if (!eq || end != eq || end == argv[arg] || index < 0 || index > 0xFFFFFF ||
            !parseNumber(eq + 1, &value)) {
            std::fprintf(stderr, "input %s: expected index=value\n", argv[arg]);
            return 2;
        }
        inputs.emplace_back(static_cast<unsigned>(index), value);
    }
    if (!(stop > 0.0) || !(h > 0.0) || !(tolerance > 0.0)) {
        std::fprintf(stderr, "stop time, communication step and tolerance must be positive\n");
        return 2;
    }
    fmuhost::Unit unit;
    std::string error;
    if (!fmuhost::load(argv[1], &unit, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    fmuhost::Recorder rec;
    const auto begin = Clock::now();
    const Run run = cosimulate(unit, rec, argv[2], stop, h, tolerance, inputs, &record);
    const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    if (recordPath && !record.write(recordPath)) {
        std::fprintf(stderr, "%s: cannot write\n", recordPath);
        return 1;
    }
    const double simulated = run.endTime;

    const Statistic steps = statistic(rec, "Number of internal steps");
    const Statistic rhs = statistic(rec, "Number of f function evaluations");
    const Statistic roots = statistic(rec, "Number of g function evaluations");
    const Statistic jacobians = statistic(rec, "Number of Jacobian-evaluations (direct)");
    const Statistic newton = statistic(rec, "Number of non-linear iterations");

    std::printf("unit                               %s\n", argv[1]);
    std::printf("status                             %s%s%s\n", fmuhost::statusName(run.status),
                run.failedCall.empty() ? "" : " in ", run.failedCall.c_str());
    std::printf("relative tolerance                 %g (toleranceDefined)\n", tolerance);
    std::printf("simulated time [s]                 %.6g\n", simulated);
    std::printf("communication step [s]             %.6g\n", h);
    std::printf("communication steps                %ld\n", run.steps);
    std::printf("wall time [s]                      %.4f\n", wall);
    if (simulated > 0.0) std::printf("wall time per simulated s          %.4e\n", wall / simulated);
    if (run.initialised >= 0.0) std::printf("of which initialisation [s]        %.4f\n", run.initialised);
    // The unit's Windows flavour counts f and g itself (f with its Jacobians'
    // evaluations) and reads CVODE's other counters only for the segment
    // since the last re-initialisation; the Linux flavour sums CVODE's.
    const Statistic none;
    const char* segment = rhs.timed ? " (last segment)" : "";
    std::printf("\n%-34s %14s   %s\n", "counts", "CVODE", "the unit's statistics");
    printCount("internal steps", kSteps, steps, "");
    printCount("f evaluations", kRhsEvals, rhs, rhs.timed ? " (with Jacobians')" : "");
    printCount("g evaluations", kRootEvals, roots, "");
    printCount("Jacobian evaluations", kJacEvals, jacobians, segment);
    printCount("nonlinear iterations", kNewtonIters, newton, segment);
    printCount("LU setups", kLinSetups, none, "");

    // The Jacobian's own evaluations are the unit's count less CVODE's, which
    // only a unit that counts its evaluations itself can give.
    const Tally& jac = tallies[kJacobian];
    const long jacobianEvaluations =
        rhs.timed ? static_cast<long>(rhs.value) - tallies[kRhs].calls : -1;
    // No factorisation seen counts only where CVODE confirms it made none.
    const bool linearSolverSeen = tallies[kSetup].calls > 0 ||
                                  (countersRead[kLinSetups] && counters[kLinSetups] == 0);
    std::printf("\nwhere the time goes                       count    seconds    share  mean per call [s]\n");
    double accounted = 0.0;
    if (unitRhs) {
        printRow("f, steps and Newton iterations", tallies[kRhs].calls, tallies[kRhs].seconds,
                 wall);
        printRow("f, difference Jacobians", jacobianEvaluations, jac.seconds, wall);
        printRow("g, event indicators", tallies[kRoots].calls, tallies[kRoots].seconds, wall);
        accounted += tallies[kRhs].seconds + jac.seconds + tallies[kRoots].seconds;
    } else {
        // The unit never handed CVODE its callbacks through the wrapped entry.
        printUnmeasuredRow("f, steps and Newton iterations");
        printUnmeasuredRow("f, difference Jacobians");
        printUnmeasuredRow("g, event indicators");
    }
    if (linearSolverSeen) {
        printRow("LU factorisations", tallies[kSetup].calls, tallies[kSetup].seconds, wall);
        printRow("back-substitutions", tallies[kSolve].calls, tallies[kSolve].seconds, wall);
        accounted += tallies[kSetup].seconds + tallies[kSolve].seconds;
    } else {
        // The solver bypassed the timed entries: its time stays in the rest.
        printUnmeasuredRow("LU factorisations");
        printUnmeasuredRow("back-substitutions");
    }
    std::printf("  %-32s %12s %10.4f %7.1f%% %14s\n", "rest", "-", wall - accounted,
                wall > 0.0 ? 100.0 * (wall - accounted) / wall : 0.0, "-");
    std::printf("  %-32s %12s %10.4f %7.1f%%\n", "wall", "-", wall, wall > 0.0 ? 100.0 : 0.0);
    std::printf("difference Jacobians: %ld callbacks; their seconds include forming the columns\n",
                jac.calls);
    if (rhs.timed && roots.timed)
        std::printf("the unit's own CPU timing: f %.2f s (with Jacobians'), g %.2f s\n", rhs.seconds,
                    roots.seconds);
    else
        std::printf("the unit's own CPU timing: %s (only its Windows flavour times f and g)\n",
                    kNotMeasured);
    fmuhost::unload(&unit);
    return run.status <= fmi2Warning ? 0 : 1;
}
