// simulate: runs a unit from its FMU archive or the folder it unpacks to,
// with inputs from a table, and writes the outputs as CSV, the way a user's
// host would: co-simulation at fixed communication points (the default), or
// model exchange integrated by this tool with CVODE (model_exchange.cpp).
//
//   simulate <fmu archive or folder> [--input table.csv] [--output result.csv]
//            [--start t0] [--stop t1] [--step h] [--tolerance tol]
//            [--record name,...] [--interface cs|me] [--log]
//   simulate --help
//
// The input table is CSV with a header "time,<input name>,..." and at least
// one row; between rows the inputs are interpolated linearly, a repeated
// time makes a step, and outside the table the first and last rows hold.
// Inputs not in the table keep their start values. The result has a row per
// communication point: "time", every output of the model description in its
// order, then the variables named with --record (states, say) in the order
// given; without --output it goes to the standard output. Without
// --tolerance, co-simulation leaves the tolerance to the unit, and model
// exchange takes the default experiment's tolerance of the model
// description, or the units' own default of 1e-5 when it gives none. A run
// that fails ends with a line that says what failed; after a call that
// answered fmi2Error or fmi2Fatal the instance is only released.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#ifndef _WIN32
#include <pthread.h>
#include <stdio_ext.h>
#endif

#include "simulate.h"

namespace simulate {

bool Result::write(const std::string& text)
{
    if (failed_) return false;
    out_ << text;
    return written();
}

bool Result::flush()
{
    if (failed_) return false;
    out_.flush();
    return written();
}

bool Result::written()
{
    if (!out_) {
        failed_ = true;
        std::cerr << "simulate: cannot write " << name_ << "\n";
    }
    return !failed_;
}

bool Run::check(fmi2Status s, const char* call, double t)
{
    if (s >= fmi2Error) usable_ = false;
    if (s >= fmi2Error || s == fmi2Discard) {
        std::string what = std::string(call) + " returned " + fmuhost::statusName(s);
        if (!std::isnan(t)) what += " at t = " + number(t);
        return fail(what);
    }
    return true;
}

bool Run::fail(const std::string& what)
{
    if (failure_.empty()) failure_ = what;
    return false;
}

fmi2Component Run::instantiate(fmi2Type type)
{
    const std::string resources = fmuhost::fileUri(o.folder + "/resources");
    c = unit.fmi2Instantiate(d.identifier.c_str(), type, d.guid.c_str(), resources.c_str(),
                             &recorder_.functions, fmi2False, o.log ? fmi2True : fmi2False);
    if (!c) fail("fmi2Instantiate failed");
    return c;
}

bool Run::initialise(bool toleranceDefined, double tolerance)
{
    return check(unit.fmi2SetupExperiment(c, toleranceDefined ? fmi2True : fmi2False, tolerance, o.start,
                                          fmi2True, o.stop),
                 "fmi2SetupExperiment") &&
           check(unit.fmi2EnterInitializationMode(c), "fmi2EnterInitializationMode") && setInputs(o.start) &&
           check(unit.fmi2ExitInitializationMode(c), "fmi2ExitInitializationMode");
}

bool Run::setInputs(double t, bool before)
{
    if (inputs_.empty()) return true;
    inputValues_.resize(inputs_.size());
    for (size_t k = 0; k < inputValues_.size(); ++k) inputValues_[k] = table.at(k, t, before);
    return check(unit.fmi2SetReal(c, inputs_.data(), inputs_.size(), inputValues_.data()), "fmi2SetReal", t);
}

bool Run::row(double t)
{
    outputValues_.resize(outputs_.size());
    if (!outputValues_.empty() &&
        !check(unit.fmi2GetReal(c, outputs_.data(), outputValues_.size(), outputValues_.data()), "fmi2GetReal", t))
        return false;
    line_ = number(t);
    for (size_t k = 0; k < outputValues_.size(); ++k) {
        const double y = outputValues_[k];
        // Readers of the result would take "inf" or "nan" for a number:
        // the run ends before the row instead.
        if (!std::isfinite(y))
            return fail(outputNames_[k] + " is not a finite number at t = " + number(t) + " (" + number(y) + ")");
        line_ += ",";
        line_ += number(y);
    }
    line_ += "\n";
    return result_.write(line_);
}

int Run::finish(int code)
{
    if (c) {
        if (usable_ && !check(unit.fmi2Terminate(c), "fmi2Terminate") && code == 0) code = 1;
        unit.fmi2FreeInstance(c);
        c = nullptr;
    }
    if (!failure_.empty()) std::cerr << "simulate: " << failure_ << "\n";
    return code;
}

int Run::coSimulation()
{
    if (!instantiate(fmi2CoSimulation)) return finish(1);
    if (!initialise(o.tolerance > 0, o.tolerance)) return finish(1);
    double t = grid.start;
    for (int64_t i = 1; i <= grid.count; ++i) {
        if (!setInputs(t) || !row(t)) return finish(1);
        const double next = grid.point(i);
        if (!check(unit.fmi2DoStep(c, t, next - t, fmi2True), "fmi2DoStep", t)) return finish(1);
        t = next;
    }
    return finish(setInputs(t) && row(t) ? 0 : 1);
}

namespace {

#ifdef VRX_SIMULATE_ARCHIVES
#define SIMULATE_UNIT "<fmu archive or folder>"
#define SIMULATE_FMU "FMU"
#else
#define SIMULATE_UNIT "<fmu folder>"
#define SIMULATE_FMU "FMU folder"
#endif
const char kUsage[] =
    "usage: simulate " SIMULATE_UNIT " [--input table.csv] [--output result.csv]\n"
    "                [--start t0] [--stop t1] [--step h] [--tolerance tol]\n"
    "                [--record name,...] [--interface cs|me] [--log]\n"
    "       simulate --help\n";

// A wrong command line: what is wrong, then the usage.
int usage(const std::string& problem)
{
    std::cerr << "simulate: " << problem << "\n" << kUsage;
    return 2;
}

// Counts up to this are exact as doubles, so every point start + i·step is
// computed from an exact i.
constexpr double kMaxSteps = 9007199254740992.0;  // 2^53

// The grid of the run, or what keeps the tool from stepping it: a step count
// it cannot count, or a step below the resolution of the times, at which
// consecutive points would not differ.
std::string makeGrid(const Options& o, const std::string& startText, const std::string& stopText,
                     const std::string& stepText, Grid* g)
{
    g->start = o.start;
    g->stop = o.stop;
    g->step = o.step;
    g->count = 0;
    if (o.stop == o.start) return "";
    const std::string run = "the run from --start " + startText + " to --stop " + stopText;
    const double ratio = (o.stop - o.start) / o.step;  // the difference may overflow: +inf
    if (!(ratio < kMaxSteps))
        return "--step " + stepText + ": " + run + " takes more steps than the tool can count (at most 2^53)";
    // Each computed point is within 3·2^-53 of the largest time of its exact
    // value: points a step apart stay apart when the step exceeds twice that.
    const double largest = std::max(std::fabs(o.start), std::fabs(o.stop));
    if (!(o.step > std::ldexp(largest, -50)))
        return "--step " + stepText + ": too small for the times of " + run + ", which would not advance";
    // A last step shorter than a billionth of the step joins the one before.
    int64_t n = static_cast<int64_t>(std::ceil(ratio - 1e-9));
    if (n < 1) n = 1;
    g->count = n;
    while (g->count > 1 && !(g->point(g->count - 1) < o.stop)) --g->count;
    return "";
}

}  // namespace

}  // namespace simulate

using namespace simulate;

int main(int argc, char** argv)
{
#ifdef SIGPIPE
    // A reader that goes (`simulate ... | head`) fails the next write of the
    // result like any write that fails: the run ends as a failure naming
    // the output, the way every failed run ends, temporary folder and all.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifndef _WIN32
    // The standard output is buffered by the C library, and a child the
    // unit forks starts with a copy of the buffer, rows the run has made,
    // which it would write again as it ends by exit(): the child's copy is
    // emptied at the fork, touching nothing but the buffer's pointers. Where
    // that cannot be arranged, each row goes out as it is made.
    if (pthread_atfork(nullptr, nullptr, [] { __fpurge(stdout); }) != 0) std::cout << std::unitbuf;
#endif
    Options o;
    std::string startText = "0", stopText = "1", stepText = "0.01";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::cout << kUsage << std::flush;
            if (std::cout) return 0;
            std::cerr << "simulate: cannot write the standard output\n";
            return 1;
        }
        if (a == "--log") {
            o.log = true;
            continue;
        }
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            static const char* const valued[] = {"--input", "--output", "--start", "--stop", "--step",
                                                 "--tolerance", "--record", "--interface"};
            if (std::find(std::begin(valued), std::end(valued), a) == std::end(valued))
                return usage("unknown option " + a);
            if (i + 1 == argc) return usage(a + " needs a value");
            const std::string v = argv[++i];
            if ((a == "--input" || a == "--output") && v.empty()) return usage(a + ": an empty value names no file");
            if (a == "--input") o.input = v;
            else if (a == "--output") o.output = v;
            else if (a == "--start" || a == "--stop" || a == "--step" || a == "--tolerance") {
                double x = 0.0;
                if (!finiteNumber(v, &x)) return usage(a + " " + v + ": expected a finite number");
                if (a == "--start") o.start = x, startText = v;
                else if (a == "--stop") o.stop = x, stopText = v;
                else if (a == "--step") o.step = x, stepText = v;
                else o.tolerance = x;
                if ((a == "--step" || a == "--tolerance") && !(x > 0))
                    return usage(a + " " + v + ": expected a positive number");
            } else if (a == "--record") {
                size_t from = 0;
                for (;;) {
                    const size_t to = std::min(v.find(',', from), v.size());
                    const std::string name = v.substr(from, to - from);
                    if (!name.empty()) o.record.push_back(name);
                    if (to == v.size()) break;
                    from = to + 1;
                }
            } else {
                if (v != "cs" && v != "me") return usage("--interface " + v + ": expected cs or me");
                o.modelExchange = v == "me";
            }
            continue;
        }
        if (a.empty()) return usage("an empty argument names no " SIMULATE_FMU);
        if (a[0] == '-') return usage("unknown option " + a);
        if (!o.folder.empty()) return usage("a second " SIMULATE_FMU " " + a + " (the first is " + o.folder + ")");
        o.folder = a;
    }
    if (o.folder.empty()) return usage("no " SIMULATE_FMU " given");
    if (!(o.stop >= o.start))
        return usage("--stop " + stopText + ": expected a time not before the start time " + startText);
    Grid grid;
    const std::string gridProblem = makeGrid(o, startText, stopText, stepText, &grid);
    if (!gridProblem.empty()) return usage(gridProblem);

    std::string error;
    // An archive is run from a temporary folder it is unpacked into, which
    // outlives the unit's library (released below, before it goes).
    const std::string shown = o.folder;
    struct stat info;
    const bool archive = stat(o.folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
#ifdef VRX_SIMULATE_ARCHIVES
    Unpacked unpacked;
    if (archive) {
        if (!unpacked.unpack(o.folder, &error)) {
            std::cerr << "simulate: " << error << "\n";
            return 1;
        }
        o.folder = unpacked.folder();
    }
#else
    if (archive) {
        std::cerr << "simulate: " << o.folder << " is not a folder: give the folder its FMU archive unpacks to\n";
        return 1;
    }
#endif
    Description d;
    Table table;
    if (!readDescription(o.folder, shown, o.modelExchange, &d, &error) ||
        (!o.input.empty() && !readTable(o.input, &table, &error))) {
        std::cerr << "simulate: " << error << "\n";
        return 1;
    }
    // Every name is resolved before the result file is made, so that a
    // refused run leaves none behind.
    std::vector<fmi2ValueReference> inputs, outputs;
    std::vector<std::string> outputNames;
    std::string header = "time";
    for (const std::string& name : table.names) {
        const Variable* v = d.find(name);
        if (!v || v->causality != "input") {
            std::cerr << "simulate: not an input of the model: " << name << "\n";
            return 1;
        }
        inputs.push_back(v->vr);
    }
    for (const Variable& v : d.variables)
        if (v.causality == "output") {
            outputs.push_back(v.vr);
            outputNames.push_back(v.name);
            header += "," + v.name;
        }
    for (const std::string& name : o.record) {
        const Variable* v = d.find(name);
        if (!v) {
            std::cerr << "simulate: not a variable of the model: " << name << "\n";
            return 1;
        }
        outputs.push_back(v->vr);
        outputNames.push_back(v->name);
        header += "," + v->name;
    }
    header += "\n";

    fmuhost::Unit unit;
#ifdef _WIN32
    const std::string library = "/binaries/win64/" + d.identifier + ".dll";
#else
    const std::string library = "/binaries/linux64/" + d.identifier + ".so";
#endif
    if (!fmuhost::load(o.folder + library, &unit, &error)) {
        // Named as the user gave it: an archive's temporary folder is gone
        // by the time the message is read.
        const std::string from = o.folder + "/", to = shown + "/";
        for (size_t at = 0; (at = error.find(from, at)) != std::string::npos; at += to.size())
            error.replace(at, from.size(), to);
        if (error.find(shown + library) == std::string::npos) error = shown + library + ": " + error;
        std::cerr << "simulate: " << error << "\n";
        return 1;
    }
    fmuhost::Recorder recorder;
    recorder.echo = true;  // the unit's messages go to the standard error stream
    recorder.functions.stepFinished = nullptr;  // steps are synchronous

    std::ofstream file;
    if (!o.output.empty()) {
        file.open(o.output);
        if (!file) {
            std::cerr << "simulate: cannot write " << o.output << "\n";
            fmuhost::unload(&unit);
            return 1;
        }
    }
    Result result(o.output.empty() ? std::cout : file, o.output.empty() ? "the standard output" : o.output);
    int code = 1;
    try {
        Run run(unit, d, table, o, grid, inputs, outputs, outputNames, recorder, result);
        if (result.write(header)) code = o.modelExchange ? run.modelExchange() : run.coSimulation();
    } catch (const std::exception& e) {
        std::cerr << "simulate: " << e.what() << "\n";
    }
    fmuhost::unload(&unit);
    // What the stream still buffers is written now: a result that cannot be
    // written in full is a failed run.
    if (!result.flush()) code = 1;
    if (file.is_open()) {
        file.close();
        if (!file && code == 0) {
            std::cerr << "simulate: cannot write " << o.output << "\n";
            code = 1;
        }
    }
    return code;
}
