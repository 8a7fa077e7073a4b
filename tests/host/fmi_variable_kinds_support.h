// What a host's set answers and stores, by the kind of the variable (its
// causality, variability and initial attribute as the unit's model description
// declares them) and the stage of the instance, as FMI 2.0's tables have it
// with what the units add; directional derivatives by each kind at each stage;
// and the processor time a unit reports, counted per run. Checked the same way
// on the Linux libraries (tests/host) and on the Windows DLLs under wine
// (tests/windows), from the descriptions the units are delivered with: a kind
// a description gains is covered by itself.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fmuhost.h"

namespace kindtest {

constexpr fmi2ValueReference vr(unsigned category, unsigned index, unsigned level = 0)
{
    return (level << 28) | (category << 24) | index;
}
constexpr fmi2ValueReference kTime = 0xFFFFFFFFu;

struct UnitCase {
    const char* name;
    const char* guid;
    // Inputs set in initialisation mode: the operating point of the unit's tests.
    std::vector<std::pair<fmi2ValueReference, double>> inputs;
    double step;  // of co-simulation; brisa's start transient makes longer ones costly
};

inline const UnitCase kUnits[] = {
    {"tresk", "{f0b9ad6a-61ef-4411-a683-3051577cc540}", {{vr(5, 0), 2.5}, {vr(5, 1), 7}}, 0.01},
    {"kalmo", "{6aaa598d-7dd8-48e5-a617-a5da771ad64f}",
     {{vr(5, 1), 0.4}, {vr(5, 2), 288.15}, {vr(5, 3), 101300}, {vr(5, 4), 100000},
      {vr(5, 9), 100000}, {vr(5, 14), 263.15}},
     0.01},
    {"velm", "{5d0c3b7e-9a41-4f2e-b8d6-1c7a20e4f953}", {}, 0.01},
    {"engine", "{5d0c6e2a-93b4-4f1e-8a7d-2c61b0e4f953}", {}, 0.01},
    {"pardo", "{3c9e5a27-8d41-4f6b-9a0e-2b7d61c4f5a8}", {}, 0.01},
    {"brisa", "{e3a71c52-4b0d-4f86-9c2e-7d15b8a0f364}", {}, 1e-5},
};

inline const UnitCase& unitCase(const std::string& name)
{
    for (const UnitCase& u : kUnits)
        if (name == u.name) return u;
    ADD_FAILURE() << "no case for " << name;
    return kUnits[0];
}

// A variable as the model description declares it.
struct Variable {
    fmi2ValueReference ref = 0;
    std::string causality, variability, initial;  // initial: "" where it is left out
    bool state = false;                           // a derivative names it
    double start = NAN;                           // NaN where none is given
    bool clock = false;  // the processor time of the run: no two runs agree on it
};

// Its kind: what decides where a set may store it.
struct Kind {
    std::string causality, variability, initial;
    bool state;
    bool operator<(const Kind& o) const
    {
        return std::tie(causality, variability, initial, state) <
               std::tie(o.causality, o.variability, o.initial, o.state);
    }
};
inline Kind kindOf(const Variable& v) { return {v.causality, v.variability, v.initial, v.state}; }
inline std::ostream& operator<<(std::ostream& os, const Kind& k)
{
    return os << k.causality << " " << k.variability << " " << (k.initial.empty() ? "-" : k.initial)
              << (k.state ? " state" : "");
}

// The value of attribute `name` of an element's tag; "" where it is left
// out, which `given` tells where it is asked.
inline std::string attribute(const std::string& tag, const std::string& name, bool* given = nullptr)
{
    const size_t at = tag.find(" " + name + "=\"");
    if (given) *given = at != std::string::npos;
    if (at == std::string::npos) return "";
    const size_t begin = at + name.size() + 3;
    return tag.substr(begin, tag.find('"', begin) - begin);
}

// The model variables of the description at `path`, in index order.
inline std::vector<Variable> readDescription(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    std::vector<Variable> vars;
    std::vector<size_t> derivativeOf;
    for (size_t at = xml.find("<ScalarVariable"); at != std::string::npos;
         at = xml.find("<ScalarVariable", at + 1)) {
        const std::string tag = xml.substr(at, xml.find('>', at) - at);
        const size_t real = xml.find("<Real", at);
        const std::string element = xml.substr(real, xml.find('>', real) - real);
        Variable v;
        v.ref = static_cast<fmi2ValueReference>(std::stoul(attribute(tag, "valueReference")));
        v.causality = attribute(tag, "causality");
        v.variability = attribute(tag, "variability");
        v.initial = attribute(tag, "initial");
        const std::string description = attribute(tag, "description");
        v.clock = description.rfind("CPU time", 0) == 0 || description.rfind("processor time", 0) == 0;
        if (!attribute(element, "start").empty()) v.start = std::stod(attribute(element, "start"));
        const std::string derivative = attribute(element, "derivative");
        if (!derivative.empty()) derivativeOf.push_back(std::stoul(derivative));
        vars.push_back(v);
    }
    for (size_t index : derivativeOf) vars.at(index - 1).state = true;
    EXPECT_FALSE(vars.empty()) << path;
    return vars;
}

// The stages of an instance at which a host sets values.
enum class Stage { Instantiated, Initialisation, Event, ContinuousTime, Step, Terminated };

inline const char* stageName(Stage s)
{
    static const char* const names[] = {"instantiated", "initialisation", "event mode",
                                        "continuous-time mode", "between steps", "terminated"};
    return names[static_cast<int>(s)];
}

// FMI 2.0's tables of what fmi2SetReal, fmi2SetInteger and fmi2SetBoolean may
// set at each stage, with what the units add beyond them: an input's start
// value before initialisation, every state after it, and tunable parameters
// in continuous-time mode too. Nothing after fmi2Terminate.
inline bool stores(const Kind& k, Stage s)
{
    const bool input = k.causality == "input";
    const bool tunable = k.causality == "parameter" && k.variability == "tunable";
    const bool variable = k.variability != "constant";
    switch (s) {
    case Stage::Instantiated: return input || (variable && (k.initial == "exact" || k.initial == "approx"));
    case Stage::Initialisation: return input || (variable && k.initial == "exact");
    case Stage::Event:
    case Stage::Step: return input || tunable || k.state;
    case Stage::ContinuousTime: return (input && k.variability == "continuous") || tunable || k.state;
    case Stage::Terminated: return false;
    }
    return false;
}

inline bool storedAtSomeStage(const Kind& k)
{
    for (Stage s : {Stage::Instantiated, Stage::Initialisation, Stage::Event,
                    Stage::ContinuousTime, Stage::Step})
        if (stores(k, s)) return true;
    return false;
}

// The stages a run of the interface type passes, in order.
inline std::vector<Stage> stagesOf(fmi2Type type)
{
    if (type == fmi2CoSimulation)
        return {Stage::Instantiated, Stage::Initialisation, Stage::Step, Stage::Terminated};
    return {Stage::Instantiated, Stage::Initialisation, Stage::Event, Stage::ContinuousTime,
            Stage::Terminated};
}

// References that name no variable of the unit: the time, an unknown
// category, an index past the end of the outputs and of the inputs.
inline std::vector<fmi2ValueReference> namingNothing(const std::vector<Variable>& vars)
{
    unsigned outputs = 0, inputs = 0;
    for (const Variable& v : vars) {
        outputs += ((v.ref >> 24) & 0xFu) == 4;
        inputs += ((v.ref >> 24) & 0xFu) == 5;
    }
    return {kTime, vr(7, 0), vr(4, outputs), vr(5, inputs)};
}

// A run of one unit as a host makes it, stopping at each stage for a
// caller's calls: co-simulation initialises and takes two steps (the stop
// between them), model exchange initialises, iterates the event and takes two
// explicit steps in continuous-time mode; both end with fmi2Terminate. What a
// run ends with is every variable but the processor time, read before and
// after the termination.
class Run {
public:
    Run(const fmuhost::Unit& unit, const UnitCase& u, fmi2Type type, const std::vector<Variable>& vars,
        fmuhost::Recorder& rec)
        : unit_(unit), u_(u), type_(type), rec_(rec)
    {
        for (const Variable& v : vars)
            if (!v.clock) observed_.push_back(v.ref);
        c = unit.fmi2Instantiate(u.name, type, u.guid, "", &rec.functions, fmi2False, fmi2False);
        EXPECT_NE(c, nullptr) << rec.dump();
    }
    ~Run()
    {
        if (c) unit_.fmi2FreeInstance(c);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Runs to the end, calling `at(stage)` at each stage; false when a call
    // of the run failed (the test has failed then).
    template <class At>
    bool run(At at)
    {
        if (!c) return false;
        const double h = type_ == fmi2CoSimulation ? u_.step : 1e-5;
        if (!ok(unit_.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), "setup")) return false;
        at(Stage::Instantiated);
        if (!ok(unit_.fmi2EnterInitializationMode(c), "enter")) return false;
        for (const auto& in : u_.inputs)
            if (!ok(unit_.fmi2SetReal(c, &in.first, 1, &in.second), "inputs")) return false;
        at(Stage::Initialisation);
        if (!ok(unit_.fmi2ExitInitializationMode(c), "exit")) return false;
        if (type_ == fmi2CoSimulation) {
            if (!ok(unit_.fmi2DoStep(c, 0, h, fmi2True), "step")) return false;
            at(Stage::Step);
            if (!ok(unit_.fmi2DoStep(c, h, h, fmi2True), "step")) return false;
        } else {
            at(Stage::Event);
            if (!iterateEvent() || !ok(unit_.fmi2EnterContinuousTimeMode(c), "continuous")) return false;
            at(Stage::ContinuousTime);
            size_t n = 0;
            for (fmi2ValueReference r : observed_) n += ((r >> 24) & 0xFu) == 2;
            std::vector<double> x(n), dx(n);
            for (int k = 1; k <= 2; ++k) {
                if (!ok(unit_.fmi2GetContinuousStates(c, x.data(), n), "states") ||
                    !ok(unit_.fmi2GetDerivatives(c, dx.data(), n), "derivatives"))
                    return false;
                for (size_t i = 0; i < n; ++i) x[i] += h * dx[i];
                fmi2Boolean enter = fmi2False, terminate = fmi2False;
                if (!ok(unit_.fmi2SetTime(c, k * h), "time") ||
                    !ok(unit_.fmi2SetContinuousStates(c, x.data(), n), "states") ||
                    !ok(unit_.fmi2CompletedIntegratorStep(c, fmi2True, &enter, &terminate), "completed"))
                    return false;
                if (enter && (!ok(unit_.fmi2EnterEventMode(c), "event") || !iterateEvent() ||
                              !ok(unit_.fmi2EnterContinuousTimeMode(c), "continuous")))
                    return false;
            }
        }
        ended = read();
        if (!ok(unit_.fmi2Terminate(c), "terminate")) return false;
        at(Stage::Terminated);
        terminated = read();
        return true;
    }

    fmi2Component c = nullptr;
    std::vector<double> ended, terminated;

private:
    bool ok(fmi2Status s, const char* what)
    {
        EXPECT_EQ(s, fmi2OK) << what << ": " << rec_.dump();
        return s == fmi2OK;
    }
    bool iterateEvent()
    {
        fmi2EventInfo info{};
        info.newDiscreteStatesNeeded = fmi2True;
        for (int i = 0; i < 100 && info.newDiscreteStatesNeeded; ++i)
            if (!ok(unit_.fmi2NewDiscreteStates(c, &info), "event iteration")) return false;
        return true;
    }
    std::vector<double> read()
    {
        std::vector<double> v(observed_.size(), NAN);
        EXPECT_EQ(unit_.fmi2GetReal(c, observed_.data(), observed_.size(), v.data()), fmi2OK) << rec_.dump();
        return v;
    }

    const fmuhost::Unit& unit_;
    const UnitCase& u_;
    fmi2Type type_;
    fmuhost::Recorder& rec_;
    std::vector<fmi2ValueReference> observed_;
};

// The warnings and errors recorded since the last clear.
inline std::vector<std::string> problems(const fmuhost::Recorder& rec)
{
    std::vector<std::string> texts;
    for (const fmuhost::Message& m : rec.messages)
        if (m.status >= fmi2Warning) texts.push_back(m.text);
    return texts;
}

// A directional derivative by `known` that is not refused for the kind of
// the reference: answered, or discarded where the model gives no number at
// a perturbed point (the model's own failure, which a refusal is not).
inline void expectAnswered(const fmuhost::Unit& unit, fmi2Component c, fmuhost::Recorder& rec,
                           fmi2ValueReference unknown, fmi2ValueReference known)
{
    const double seed = 1;
    double dz = NAN;
    rec.messages.clear();
    const fmi2Status s = unit.fmi2GetDirectionalDerivative(c, &unknown, 1, &known, 1, &seed, &dz);
    EXPECT_TRUE(s == fmi2OK || s == fmi2Discard) << "d/d#r" << known << "#: " << rec.dump();
    if (s == fmi2OK) { EXPECT_TRUE(std::isfinite(dz)) << "d/d#r" << known << "#"; }
    for (const std::string& text : problems(rec)) {
        EXPECT_EQ(text.find("may not change"), std::string::npos) << text;
        EXPECT_EQ(text.find("is not a known variable"), std::string::npos) << text;
    }
}

// Whether two readings are the same bits (NaNs included).
inline bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The error a directional derivative by `r` answers: by what is a known
// variable at no stage (`never`), or by one the stage does not take.
inline std::string derivativeRefusal(fmi2ValueReference r, bool never)
{
    const std::string ref = "#r" + std::to_string(r) + "#";
    return never ? "fmi2GetDirectionalDerivative: " + ref +
                       " is not a known variable of the unit (an input, a state or a parameter), no derivative "
                       "by it can be measured"
                 : "fmi2GetDirectionalDerivative: may not change " + ref +
                       " at this stage, no derivative by it can be measured";
}

inline std::string refusal(const char* setter, char letter, fmi2ValueReference r, bool never)
{
    return std::string(setter) + (never ? ": cannot set #" : ": may not change #") + letter +
           std::to_string(r) + (never ? "#  " : "# at this stage, setting of variable ignored");
}

// The sets and directional derivatives of one unit and interface type, at
// every stage of its run, by every kind its description declares:
// - every variable of each kind a stage does not take, in one call of each
//   setter, is refused, each with the warning its kind earns ("cannot set"
//   for a kind no stage takes, "may not change ... at this stage" for the
//   others), and the run goes on bit for bit as one that never made the
//   call; so do references that name nothing;
// - the first and the last variable of each kind a stage takes are stored,
//   with fmi2OK and no warning;
// - a directional derivative by each of them, and by the references that
//   name nothing, is answered where the stage takes the kind (after
//   fmi2Terminate as in the run it ended), and otherwise refused with an
//   error saying why, nothing moved.
inline void expectSetsAsTheKindsAllow(const fmuhost::Unit& unit, const UnitCase& u, fmi2Type type,
                                      const std::vector<Variable>& vars)
{
    std::map<Kind, std::vector<const Variable*>> byKind;
    for (const Variable& v : vars) byKind[kindOf(v)].push_back(&v);
    const std::vector<fmi2ValueReference> nothing = namingNothing(vars);
    // An unknown for the derivatives: the first derivative, else the first output.
    fmi2ValueReference unknown = 0;
    for (const Variable& v : vars)
        if (((v.ref >> 24) & 0xFu) == 3 || (unknown == 0 && v.causality == "output")) {
            unknown = v.ref;
            if (((v.ref >> 24) & 0xFu) == 3) break;
        }

    fmuhost::Recorder rec;
    std::vector<double> ended, terminated;
    {
        Run plain(unit, u, type, vars, rec);
        ASSERT_TRUE(plain.run([](Stage) {}));
        ended = plain.ended;
        terminated = plain.terminated;
    }
    for (const Stage stage : stagesOf(type)) {
        SCOPED_TRACE(stageName(stage));
        // The derivative's known variables after the end are those of the
        // run it ended.
        const Stage knownsOf =
            stage != Stage::Terminated ? stage : type == fmi2CoSimulation ? Stage::Step : Stage::ContinuousTime;

        // Refused: every variable of a kind the stage does not take.
        {
            Run refused(unit, u, type, vars, rec);
            const bool done = refused.run([&](Stage at) {
                if (at != stage) return;
                std::vector<fmi2ValueReference> refs;
                std::vector<bool> never;
                for (const auto& k : byKind) {
                    if (stores(k.first, stage)) continue;
                    for (const Variable* v : k.second) {
                        refs.push_back(v->ref);
                        never.push_back(!storedAtSomeStage(k.first));
                    }
                }
                for (fmi2ValueReference r : nothing) {
                    refs.push_back(r);
                    never.push_back(true);
                }
                const std::vector<double> reals(refs.size(), 12345.678);
                const std::vector<fmi2Integer> integers(refs.size(), 12345);
                const std::vector<fmi2Boolean> booleans(refs.size(), fmi2True);
                const struct {
                    const char* setter;
                    char letter;
                } setters[] = {{"fmiSetReal", 'r'}, {"fmiSetInteger", 'i'}, {"fmiSetBoolean", 'b'}};
                for (const auto& s : setters) {
                    SCOPED_TRACE(s.setter);
                    rec.messages.clear();
                    const fmi2Status status =
                        s.letter == 'r'   ? unit.fmi2SetReal(refused.c, refs.data(), refs.size(), reals.data())
                        : s.letter == 'i' ? unit.fmi2SetInteger(refused.c, refs.data(), refs.size(), integers.data())
                                          : unit.fmi2SetBoolean(refused.c, refs.data(), refs.size(), booleans.data());
                    EXPECT_EQ(status, fmi2Warning);
                    std::vector<std::string> expected;
                    for (size_t i = 0; i < refs.size(); ++i)
                        expected.push_back(refusal(s.setter, s.letter, refs[i], never[i]));
                    const std::vector<std::string> got = problems(rec);
                    EXPECT_EQ(got.size(), expected.size());
                    for (size_t i = 0; i < got.size() && i < expected.size(); ++i)
                        if (got[i] != expected[i]) {
                            ADD_FAILURE() << got[i] << "\n  expected " << expected[i];
                            break;
                        }
                }
                // Derivatives by what is no known variable here: refused,
                // nothing moved.
                if (stage == Stage::Instantiated) return;
                for (const auto& k : byKind) {
                    if (stores(k.first, knownsOf)) continue;
                    const bool none = !storedAtSomeStage(k.first);
                    for (const Variable* v : {k.second.front(), k.second.back()}) {
                        SCOPED_TRACE(testing::Message() << "d/d#r" << v->ref << "# (" << k.first << ")");
                        const double seed = 1;
                        double dz = NAN;
                        rec.messages.clear();
                        EXPECT_EQ(unit.fmi2GetDirectionalDerivative(refused.c, &unknown, 1, &v->ref, 1, &seed, &dz),
                                  fmi2Error);
                        EXPECT_EQ(dz, 0.0);
                        EXPECT_EQ(problems(rec), std::vector<std::string>{derivativeRefusal(v->ref, none)});
                    }
                }
                // After the end, a derivative by what the ended run took is
                // answered, and leaves the ended run's values as they were.
                for (const auto& k : byKind) {
                    if (stage != Stage::Terminated || !stores(k.first, knownsOf)) continue;
                    for (const Variable* v : {k.second.front(), k.second.back()})
                        expectAnswered(unit, refused.c, rec, unknown, v->ref);
                }
                for (const fmi2ValueReference r : nothing) {
                    const double seed = 1;
                    double dz = NAN;
                    rec.messages.clear();
                    EXPECT_EQ(unit.fmi2GetDirectionalDerivative(refused.c, &unknown, 1, &r, 1, &seed, &dz),
                              fmi2Error);
                    EXPECT_EQ(problems(rec), std::vector<std::string>{derivativeRefusal(r, true)});
                }
            });
            ASSERT_TRUE(done);
            EXPECT_TRUE(sameBits(refused.ended, ended)) << "the run after the refused sets";
            EXPECT_TRUE(sameBits(refused.terminated, terminated)) << "the ended run after them";
        }

        // Stored: the first and the last of each kind the stage takes, each
        // given a value of its own, and read back where the stage lets a host
        // read (what is set before initialisation in initialisation mode,
        // but the inputs the run sets there). Derivatives by them are
        // answered.
        if (stage == Stage::Terminated) continue;
        std::vector<fmi2ValueReference> refs;
        for (const auto& k : byKind) {
            if (!stores(k.first, stage)) continue;
            refs.push_back(k.second.front()->ref);
            if (k.second.size() > 1) refs.push_back(k.second.back()->ref);
        }
        if (refs.empty()) continue;
        std::vector<double> values(refs.size());
        Run taken(unit, u, type, vars, rec);
        const auto readBack = [&]() {
            std::vector<double> back(refs.size(), NAN);
            EXPECT_EQ(unit.fmi2GetReal(taken.c, refs.data(), refs.size(), back.data()), fmi2OK) << rec.dump();
            for (size_t i = 0; i < refs.size(); ++i) {
                const bool overwritten = stage == Stage::Instantiated && [&] {
                    for (const auto& in : u.inputs)
                        if (in.first == refs[i]) return true;
                    return false;
                }();
                if (!overwritten) { EXPECT_EQ(back[i], values[i]) << "#r" << refs[i] << "#"; }
            }
        };
        taken.run([&](Stage at) {
            if (at == Stage::Initialisation && stage == Stage::Instantiated) readBack();
            if (at != stage) return;
            for (size_t i = 0; i < refs.size(); ++i) {
                double v = NAN;
                if (stage == Stage::Instantiated) {
                    for (const Variable& d : vars)
                        if (d.ref == refs[i]) v = d.start;
                } else {
                    EXPECT_EQ(unit.fmi2GetReal(taken.c, &refs[i], 1, &v), fmi2OK) << rec.dump();
                }
                values[i] = v + (std::fabs(v) + 1) * 0x1p-40;
            }
            rec.messages.clear();
            EXPECT_EQ(unit.fmi2SetReal(taken.c, refs.data(), refs.size(), values.data()), fmi2OK);
            EXPECT_EQ(problems(rec), std::vector<std::string>{});
            if (stage == Stage::Instantiated) return;
            readBack();
            for (const fmi2ValueReference r : refs) expectAnswered(unit, taken.c, rec, unknown, r);
        });
    }
}

// The same in both interface types of the unit named `name`.
inline void expectSetsAsTheKindsAllow(const fmuhost::Unit& unit, const std::string& name,
                                      const std::vector<Variable>& vars)
{
    for (const fmi2Type type : {fmi2CoSimulation, fmi2ModelExchange}) {
        SCOPED_TRACE(type == fmi2CoSimulation ? "CS" : "ME");
        expectSetsAsTheKindsAllow(unit, unitCase(name), type, vars);
    }
}

// Three runs of a unit in one process, each reading a processor time of its
// own, as a parameter sweep in one host process makes them: an instance, a
// second one made after the first has run a while and beside it, and the
// second again after fmi2Reset. Each reads 0 in initialisation mode, however
// long the runs before it took, and the first run's time goes on from where
// it was when the others start (the time read was the process's, from the
// first instance's start).
inline void expectEachRunCountsItsOwnProcessorTime(const fmuhost::Unit& unit, const UnitCase& u,
                                                   const std::vector<Variable>& vars)
{
    fmi2ValueReference clock = 0;
    for (const Variable& v : vars)
        if (v.clock) clock = v.ref;
    ASSERT_NE(clock, 0u) << u.name << " reports no processor time";
    fmuhost::Recorder rec;
    const double h = u.step;
    const auto read = [&](fmi2Component c) {
        double t = NAN;
        EXPECT_EQ(unit.fmi2GetReal(c, &clock, 1, &t), fmi2OK) << rec.dump();
        return t;
    };
    // Instantiated (or reset) to initialisation mode; what the clock reads there.
    const auto initialise = [&](fmi2Component c) {
        EXPECT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
        EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << rec.dump();
        const double t = read(c);
        EXPECT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << rec.dump();
        return t;
    };
    fmi2Component first = unit.fmi2Instantiate("first", fmi2CoSimulation, u.guid, "", &rec.functions,
                                               fmi2False, fmi2False);
    ASSERT_NE(first, nullptr) << rec.dump();
    EXPECT_EQ(initialise(first), 0.0);
    // until its clock has measurably moved
    double t = 0, ran = 0;
    for (int k = 0; k < 1000 && ran == 0; ++k, t += h) {
        ASSERT_EQ(unit.fmi2DoStep(first, t, h, fmi2True), fmi2OK) << rec.dump();
        ran = read(first);
    }
    ASSERT_GT(ran, 0.0);
    fmi2Component second = unit.fmi2Instantiate("second", fmi2CoSimulation, u.guid, "", &rec.functions,
                                                fmi2False, fmi2False);
    ASSERT_NE(second, nullptr) << rec.dump();
    EXPECT_EQ(initialise(second), 0.0);
    EXPECT_EQ(unit.fmi2DoStep(second, 0, h, fmi2True), fmi2OK) << rec.dump();
    EXPECT_GE(read(second), 0.0);
    EXPECT_EQ(unit.fmi2DoStep(first, t, h, fmi2True), fmi2OK) << rec.dump();
    EXPECT_GE(read(first), ran);
    EXPECT_EQ(unit.fmi2Reset(second), fmi2OK) << rec.dump();
    EXPECT_EQ(initialise(second), 0.0);
    unit.fmi2FreeInstance(first);
    unit.fmi2FreeInstance(second);
    EXPECT_EQ(rec.liveBlocks, 0);
}

}  // namespace kindtest
