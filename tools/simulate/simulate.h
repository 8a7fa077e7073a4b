// What the parts of simulate share: the model description as far as the tool
// reads it, the input table, the options, the grid of communication points,
// the result file, and one run of an instance of the unit. The co-simulation
// loop is in simulate.cpp, the model-exchange loop over CVODE in
// model_exchange.cpp.
#pragma once

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fmuhost.h"

namespace simulate {

// The whole text is one finite number (strtod's form).
bool finiteNumber(const std::string& text, double* value);
// A time or value as the messages and the result write it: every digit.
std::string number(double x);
// A text of outside input as a message shows it: control bytes as '?', and
// a long one cut short.
std::string printable(const std::string& text);

struct Variable {
    std::string name;
    fmi2ValueReference vr = 0;
    std::string causality;
};

struct Description {
    std::string identifier;  // of the interface type run
    std::string guid;
    size_t eventIndicators = 0;
    size_t states = 0;
    double defaultTolerance = 0.0;  // of the default experiment; 0: none given
    std::vector<Variable> variables;

    const Variable* find(const std::string& name) const;
};

// An FMU archive (a zip file) unpacked into a temporary folder of its own,
// which goes when the object goes, or when a signal or an exit ends the
// process first.
class Unpacked {
public:
    Unpacked() = default;
    Unpacked(const Unpacked&) = delete;
    Unpacked& operator=(const Unpacked&) = delete;
    ~Unpacked();

    bool unpack(const std::string& archive, std::string* error);
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};

// `shown` names the folder in messages: the archive it came from, say. The
// file is read in the encoding its first bytes say (a byte order mark, or
// UTF-16's zero bytes), else in the one it declares where the parser knows
// it, else as UTF-8; one that is not well-formed XML is refused with the
// parser's line and column. The model identifier is that of the interface
// type run (Model Exchange or co-simulation), and names its library inside
// the folder: a C identifier, nothing else.
bool readDescription(const std::string& folder, const std::string& shown, bool modelExchange, Description* d,
                     std::string* error);

// Inputs over time, linear between rows. Rows with the same time make a
// jump: just before it the first of them holds, from it on the last.
// Outside the table the first and the last row hold. A table has at least
// one row: one of a header alone is refused.
struct Table {
    std::vector<std::string> names;           // input columns
    std::vector<double> times;
    std::vector<std::vector<double>> values;  // per row, per column

    // The value of a column at t; with `before`, the value just before t,
    // which differs from it only at a jump.
    double at(size_t column, double t, bool before = false) const;
    // The first time of a row after t; +infinity when there is none.
    double nextTime(double t) const;
    bool jumpsAt(double t) const;
};

// The table is UTF-8, after a byte order mark where it has one; a table in
// UTF-16 is refused, naming its encoding.
bool readTable(const std::string& path, Table* table, std::string* error);

struct Options {
    std::string folder, input, output;
    std::vector<std::string> record;  // further variables of the result, by name
    double start = 0.0, stop = 1.0, step = 0.01;
    double tolerance = 0.0;           // 0: not given
    bool modelExchange = false;
    bool log = false;
};

// The communication points: start + i·step for i = 0 .. count-1, then the
// stop time itself, so that the last step ends there whatever the step size.
struct Grid {
    double start = 0.0, stop = 0.0, step = 1.0;
    int64_t count = 0;  // steps

    double point(int64_t i) const { return i >= count ? stop : start + static_cast<double>(i) * step; }
};

// The result, written row by row to a file or the standard output; a write
// that fails is reported once, naming where it went.
class Result {
public:
    Result(std::ostream& out, std::string name) : out_(out), name_(std::move(name)) {}
    bool write(const std::string& text);
    // Flushes what is buffered; false (reported) when it could not be written.
    bool flush();

private:
    bool written();  // whether the stream took what it was given

    std::ostream& out_;
    std::string name_;
    bool failed_ = false;
};

// One instance of the unit from instantiation to its release: the input and
// output references resolved from the description, the calls both
// interface types share, and the rows of the result.
class Run {
public:
    Run(const fmuhost::Unit& unit, const Description& d, const Table& table, const Options& o,
        const Grid& grid, const std::vector<fmi2ValueReference>& inputs,
        const std::vector<fmi2ValueReference>& outputs, const std::vector<std::string>& outputNames,
        fmuhost::Recorder& recorder, Result& result)
        : unit(unit), d(d), table(table), o(o), grid(grid), inputs_(inputs), outputs_(outputs),
          outputNames_(outputNames), recorder_(recorder), result_(result)
    {
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    int coSimulation();
    int modelExchange();  // model_exchange.cpp

    // A status the run cannot go on with is its failure, naming the call
    // and, where one is given, the time.
    bool check(fmi2Status s, const char* call, double t = NAN);
    // What made the run fail (the first thing only, the cause); said after
    // the instance is released, so that it is the run's last line. False.
    bool fail(const std::string& what);
    fmi2Component instantiate(fmi2Type type);
    bool initialise(bool toleranceDefined, double tolerance);
    bool setInputs(double t, bool before = false);
    // The row of the result at t; a value that is not a finite number fails
    // the run, naming the variable.
    bool row(double t);
    int finish(int code);

    const fmuhost::Unit& unit;
    const Description& d;
    const Table& table;
    const Options& o;
    const Grid& grid;
    fmi2Component c = nullptr;

private:
    const std::vector<fmi2ValueReference>& inputs_;
    const std::vector<fmi2ValueReference>& outputs_;
    const std::vector<std::string>& outputNames_;
    fmuhost::Recorder& recorder_;
    Result& result_;
    std::vector<double> inputValues_, outputValues_;
    std::string line_;
    std::string failure_;
    // Cleared by fmi2Error or fmi2Fatal, after which the standard leaves the
    // instance nothing but its release.
    bool usable_ = true;
};

}  // namespace simulate
