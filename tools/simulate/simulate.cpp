// simulate: runs a unit from its unpacked FMU folder with inputs from a table
// and writes the outputs as CSV, the way a user's host would: co-simulation
// at fixed communication points (the default), or model exchange on a fixed
// grid with explicit Euler and event handling at the grid points.
//
//   simulate <fmu folder> [--input table.csv] [--output result.csv]
//            [--start t0] [--stop t1] [--step h] [--tolerance tol]
//            [--record name,...] [--interface cs|me] [--log]
//
// The input table is CSV with a header "time,<input name>,..."; between rows
// the inputs are interpolated linearly, a repeated time makes a step, and
// outside the table the first and last rows hold. Inputs not in the table
// keep their start values. The result has a row per communication point:
// "time", every output of the model description in its order, then the
// variables named with --record (states, say) in the order given. Without
// --tolerance the unit's own default tolerance applies (co-simulation only).
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fmuhost.h"

namespace {

struct Variable {
    std::string name;
    fmi2ValueReference vr = 0;
    std::string causality;
};

struct Description {
    std::string identifier;
    std::string guid;
    size_t eventIndicators = 0;
    size_t states = 0;
    std::vector<Variable> variables;
};

// The value of attribute `name` of a tag, "" when it has none. A plain
// search: descriptions of large units have tens of thousands of tags.
std::string attribute(const std::string& tag, const std::string& name)
{
    const std::string key = name + "=\"";
    for (size_t at = tag.find(key); at != std::string::npos; at = tag.find(key, at + 1)) {
        if (at == 0 || !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
        const size_t from = at + key.size(), to = tag.find('"', from);
        return to == std::string::npos ? std::string() : tag.substr(from, to - from);
    }
    return std::string();
}

std::string unescape(std::string s)
{
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& e : entities)
        for (size_t at; (at = s.find(e.first)) != std::string::npos;)
            s.replace(at, std::strlen(e.first), e.second);
    return s;
}

bool readDescription(const std::string& folder, Description* d, std::string* error)
{
    std::ifstream in(folder + "/modelDescription.xml");
    if (!in) {
        *error = "cannot read " + folder + "/modelDescription.xml";
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string xml = buffer.str();
    const std::regex tagRe("<(fmiModelDescription|CoSimulation|ModelExchange|ScalarVariable|Real)\\b[^>]*>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tagRe); it != std::sregex_iterator(); ++it) {
        const std::string tag = it->str();
        const std::string kind = (*it)[1].str();
        if (kind == "fmiModelDescription") {
            d->guid = unescape(attribute(tag, "guid"));
            d->eventIndicators = std::strtoul(attribute(tag, "numberOfEventIndicators").c_str(), nullptr, 10);
        } else if (kind == "CoSimulation" || kind == "ModelExchange") {
            if (d->identifier.empty()) d->identifier = unescape(attribute(tag, "modelIdentifier"));
        } else if (kind == "ScalarVariable") {
            Variable v;
            v.name = unescape(attribute(tag, "name"));
            v.vr = static_cast<fmi2ValueReference>(std::strtoul(attribute(tag, "valueReference").c_str(), nullptr, 10));
            v.causality = attribute(tag, "causality");
            d->variables.push_back(v);
        } else if (!attribute(tag, "derivative").empty()) {
            ++d->states;
        }
    }
    if (d->identifier.empty() || d->guid.empty()) {
        *error = "the model description names no model identifier or GUID";
        return false;
    }
    return true;
}

struct Table {
    std::vector<std::string> names;           // input columns
    std::vector<double> times;
    std::vector<std::vector<double>> values;  // per row, per column

    // Linear between rows; at a repeated time the later row holds.
    double at(size_t column, double t) const
    {
        if (times.empty()) return 0.0;
        if (t < times.front()) return values.front()[column];
        size_t k = 0;
        while (k + 1 < times.size() && times[k + 1] <= t) ++k;
        if (k + 1 == times.size() || times[k + 1] == times[k]) return values[k][column];
        const double w = (t - times[k]) / (times[k + 1] - times[k]);
        return values[k][column] + w * (values[k + 1][column] - values[k][column]);
    }
};

std::vector<std::string> splitCsv(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) {
        while (!cell.empty() && (cell.back() == '\r' || cell.back() == ' ')) cell.pop_back();
        while (!cell.empty() && cell.front() == ' ') cell.erase(cell.begin());
        if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') cell = cell.substr(1, cell.size() - 2);
        cells.push_back(cell);
    }
    return cells;
}

bool readTable(const std::string& path, Table* table, std::string* error)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        *error = "cannot read the input table " + path;
        return false;
    }
    std::vector<std::string> header = splitCsv(line);
    if (header.empty() || header[0] != "time") {
        *error = path + ": the first column must be \"time\"";
        return false;
    }
    table->names.assign(header.begin() + 1, header.end());
    for (int row = 2; std::getline(in, line); ++row) {
        if (line.find_first_not_of(" \r") == std::string::npos) continue;
        const std::vector<std::string> cells = splitCsv(line);
        if (cells.size() != header.size()) {
            *error = path + ":" + std::to_string(row) + ": expected " + std::to_string(header.size()) + " values";
            return false;
        }
        std::vector<double> values;
        for (size_t c = 0; c < cells.size(); ++c) {
            char* end = nullptr;
            const double v = std::strtod(cells[c].c_str(), &end);
            if (cells[c].empty() || *end != '\0' || !std::isfinite(v)) {
                *error = path + ":" + std::to_string(row) + ": not a number: \"" + cells[c] + "\"";
                return false;
            }
            values.push_back(v);
        }
        if (!table->times.empty() && values[0] < table->times.back()) {
            *error = path + ":" + std::to_string(row) + ": time goes backwards";
            return false;
        }
        table->times.push_back(values[0]);
        table->values.emplace_back(values.begin() + 1, values.end());
    }
    return true;
}

struct Options {
    std::string folder, input, output;
    std::vector<std::string> record;  // further variables of the result, by name
    double start = 0.0, stop = 1.0, step = 0.01;
    double tolerance = 0.0;           // 0: not defined
    bool modelExchange = false;
    bool log = false;
};

int usage()
{
    std::cerr << "usage: simulate <fmu folder> [--input table.csv] [--output result.csv]\n"
                 "                [--start t0] [--stop t1] [--step h] [--tolerance tol]\n"
                 "                [--record name,...] [--interface cs|me] [--log]\n";
    return 2;
}

class Run {
public:
    Run(const fmuhost::Unit& unit, const Description& d, const Table& table, const Options& o,
        fmuhost::Recorder& recorder, std::ostream& out)
        : unit_(unit), d_(d), table_(table), o_(o), recorder_(recorder), out_(out)
    {
        for (size_t c = 0; c < table.names.size(); ++c) {
            const Variable* v = find(table.names[c]);
            if (!v || v->causality != "input") throw std::runtime_error("not an input of the model: " + table.names[c]);
            inputs_.push_back(v->vr);
        }
        out_ << "time";
        for (const Variable& v : d.variables)
            if (v.causality == "output") {
                outputs_.push_back(v.vr);
                out_ << "," << v.name;
            }
        for (const std::string& name : o.record) {
            const Variable* v = find(name);
            if (!v) throw std::runtime_error("not a variable of the model: " + name);
            outputs_.push_back(v->vr);
            out_ << "," << v->name;
        }
        out_ << "\n";
    }

    int coSimulation()
    {
        c_ = instantiate(fmi2CoSimulation);
        if (!c_) return 1;
        double t = o_.start;
        if (!initialise()) return finish(1);
        const long n = static_cast<long>(std::ceil((o_.stop - o_.start) / o_.step - 1e-9));
        for (long i = 1; i <= n; ++i) {
            if (!setInputs(t) || !row(t)) return finish(1);
            const double next = i == n ? o_.stop : o_.start + i * o_.step;  // counted, not summed
            if (!check(unit_.fmi2DoStep(c_, t, next - t, fmi2True), "fmi2DoStep")) return finish(1);
            t = next;
        }
        return finish(setInputs(t) && row(t) ? 0 : 1);
    }

    int modelExchange()
    {
        c_ = instantiate(fmi2ModelExchange);
        if (!c_) return 1;
        if (!initialise() || !eventUpdate()) return finish(1);
        std::vector<double> x(d_.states), dx(d_.states), z(d_.eventIndicators), zPrev(d_.eventIndicators);
        if (!x.empty() && !check(unit_.fmi2GetContinuousStates(c_, x.data(), x.size()), "fmi2GetContinuousStates"))
            return finish(1);
        if (!z.empty() && !check(unit_.fmi2GetEventIndicators(c_, zPrev.data(), z.size()), "fmi2GetEventIndicators"))
            return finish(1);
        double t = o_.start;
        if (!row(t)) return finish(1);
        const long n = static_cast<long>(std::ceil((o_.stop - o_.start) / o_.step - 1e-9));
        for (long i = 1; i <= n; ++i) {
            const double next = i == n ? o_.stop : o_.start + i * o_.step;
            if (!x.empty() && !check(unit_.fmi2GetDerivatives(c_, dx.data(), dx.size()), "fmi2GetDerivatives"))
                return finish(1);
            for (size_t k = 0; k < x.size(); ++k) x[k] += (next - t) * dx[k];
            t = next;
            if (!check(unit_.fmi2SetTime(c_, t), "fmi2SetTime") || !setInputs(t)) return finish(1);
            if (!x.empty() && !check(unit_.fmi2SetContinuousStates(c_, x.data(), x.size()), "fmi2SetContinuousStates"))
                return finish(1);
            bool event = false;
            if (!z.empty()) {
                if (!check(unit_.fmi2GetEventIndicators(c_, z.data(), z.size()), "fmi2GetEventIndicators"))
                    return finish(1);
                for (size_t k = 0; k < z.size(); ++k) event = event || ((z[k] > 0) != (zPrev[k] > 0));
            }
            fmi2Boolean enter = fmi2False, terminate = fmi2False;
            if (!check(unit_.fmi2CompletedIntegratorStep(c_, fmi2True, &enter, &terminate),
                       "fmi2CompletedIntegratorStep"))
                return finish(1);
            if (terminate) break;
            if (event || enter || (info_.nextEventTimeDefined && t >= info_.nextEventTime)) {
                if (!check(unit_.fmi2EnterEventMode(c_), "fmi2EnterEventMode") || !eventUpdate()) return finish(1);
                if (!x.empty() && !check(unit_.fmi2GetContinuousStates(c_, x.data(), x.size()), "fmi2GetContinuousStates"))
                    return finish(1);
            }
            if (!z.empty() && !check(unit_.fmi2GetEventIndicators(c_, zPrev.data(), z.size()), "fmi2GetEventIndicators"))
                return finish(1);
            if (!row(t)) return finish(1);
        }
        return finish(0);
    }

private:
    const Variable* find(const std::string& name) const
    {
        for (const Variable& v : d_.variables)
            if (v.name == name) return &v;
        return nullptr;
    }

    fmi2Component instantiate(fmi2Type type)
    {
        const std::string resources = fmuhost::fileUri(o_.folder + "/resources");
        fmi2Component c = unit_.fmi2Instantiate(d_.identifier.c_str(), type, d_.guid.c_str(), resources.c_str(),
                                                &recorder_.functions, fmi2False, o_.log ? fmi2True : fmi2False);
        if (!c) std::cerr << "simulate: fmi2Instantiate failed\n";
        return c;
    }

    bool check(fmi2Status s, const char* call)
    {
        if (s >= fmi2Error || s == fmi2Discard) {
            std::cerr << "simulate: " << call << " returned " << fmuhost::statusName(s) << "\n";
            return false;
        }
        return true;
    }

    bool initialise()
    {
        // Model exchange leaves the error control to this host's fixed grid.
        const fmi2Boolean toleranceDefined =
            o_.tolerance > 0 && !o_.modelExchange ? fmi2True : fmi2False;
        return check(unit_.fmi2SetupExperiment(c_, toleranceDefined, o_.tolerance, o_.start,
                                               fmi2True, o_.stop),
                     "fmi2SetupExperiment") &&
               check(unit_.fmi2EnterInitializationMode(c_), "fmi2EnterInitializationMode") &&
               setInputs(o_.start) &&
               check(unit_.fmi2ExitInitializationMode(c_), "fmi2ExitInitializationMode");
    }

    bool eventUpdate()
    {
        info_.newDiscreteStatesNeeded = fmi2True;
        for (int k = 0; k < 100 && info_.newDiscreteStatesNeeded; ++k) {
            if (!check(unit_.fmi2NewDiscreteStates(c_, &info_), "fmi2NewDiscreteStates")) return false;
            if (info_.terminateSimulation) return false;
        }
        return check(unit_.fmi2EnterContinuousTimeMode(c_), "fmi2EnterContinuousTimeMode");
    }

    bool setInputs(double t)
    {
        if (inputs_.empty()) return true;
        std::vector<double> v(inputs_.size());
        for (size_t c = 0; c < v.size(); ++c) v[c] = table_.at(c, t);
        return check(unit_.fmi2SetReal(c_, inputs_.data(), inputs_.size(), v.data()), "fmi2SetReal");
    }

    bool row(double t)
    {
        std::vector<double> v(outputs_.size());
        if (!v.empty() && !check(unit_.fmi2GetReal(c_, outputs_.data(), v.size(), v.data()), "fmi2GetReal"))
            return false;
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", t);
        out_ << text;
        for (double y : v) {
            std::snprintf(text, sizeof text, "%.17g", y);
            out_ << "," << text;
        }
        out_ << "\n";
        return true;
    }

    int finish(int code)
    {
        if (c_) {
            unit_.fmi2Terminate(c_);
            unit_.fmi2FreeInstance(c_);
            c_ = nullptr;
        }
        return code;
    }

    const fmuhost::Unit& unit_;
    const Description& d_;
    const Table& table_;
    const Options& o_;
    fmuhost::Recorder& recorder_;
    std::ostream& out_;
    std::vector<fmi2ValueReference> inputs_, outputs_;
    fmi2Component c_ = nullptr;
    fmi2EventInfo info_{};
};

bool number(const char* text, double* out)
{
    char* end = nullptr;
    *out = std::strtod(text, &end);
    return *text && *end == '\0' && std::isfinite(*out);
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--input" && hasValue) o.input = argv[++i];
        else if (a == "--output" && hasValue) o.output = argv[++i];
        else if (a == "--start" && hasValue) { if (!number(argv[++i], &o.start)) return usage(); }
        else if (a == "--stop" && hasValue) { if (!number(argv[++i], &o.stop)) return usage(); }
        else if (a == "--step" && hasValue) { if (!number(argv[++i], &o.step)) return usage(); }
        else if (a == "--tolerance" && hasValue) {
            if (!number(argv[++i], &o.tolerance) || !(o.tolerance > 0)) return usage();
        } else if (a == "--record" && hasValue) {
            for (const std::string& name : splitCsv(argv[++i]))
                if (!name.empty()) o.record.push_back(name);
        } else if (a == "--interface" && hasValue) {
            const std::string kind = argv[++i];
            if (kind != "cs" && kind != "me") return usage();
            o.modelExchange = kind == "me";
        } else if (a == "--log") o.log = true;
        else if (!a.empty() && a[0] != '-' && o.folder.empty()) o.folder = a;
        else return usage();
    }
    if (o.folder.empty() || !(o.step > 0) || !(o.stop >= o.start)) return usage();

    std::string error;
    Description d;
    Table table;
    if (!readDescription(o.folder, &d, &error) || (!o.input.empty() && !readTable(o.input, &table, &error))) {
        std::cerr << "simulate: " << error << "\n";
        return 1;
    }
    fmuhost::Unit unit;
#ifdef _WIN32
    const std::string binary = o.folder + "/binaries/win64/" + d.identifier + ".dll";
#else
    const std::string binary = o.folder + "/binaries/linux64/" + d.identifier + ".so";
#endif
    if (!fmuhost::load(binary, &unit, &error)) {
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
            return 1;
        }
    }
    int code = 1;
    try {
        Run run(unit, d, table, o, recorder, o.output.empty() ? std::cout : file);
        code = o.modelExchange ? run.modelExchange() : run.coSimulation();
    } catch (const std::exception& e) {
        std::cerr << "simulate: " << e.what() << "\n";
    }
    fmuhost::unload(&unit);
    return code;
}
