// The product units under calls a host may make out of turn: functions of
// the other interface type, a reset before initialisation, states set before
// initialisation (those the initial equations compute among them, alone and
// in one call with every other value of an operating point), directional
// derivatives by them while the initial equations run and whose perturbed
// point fails, and the dependency lists of the model descriptions against
// the units' directional derivatives. Each sequence runs on a small unit
// (pardo) and one with tables (kalmo, or engine where its initialisation
// shows the failure; every unit with states for the states the initial
// equations compute, every unit for the dependency lists), against a second
// instance driven without the stray calls. Every unit also takes sets and
// derivatives by every kind of variable its description declares at every
// stage (fmi_variable_kinds_support.h), and reports a processor time of each
// run's own.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fmi_variable_kinds_support.h"
#include "host_test_support.h"

namespace {

using hosttest::vr;

struct UnitCase {
    const char* name;
    const char* guid;
    unsigned states;
    // Inputs set in initialisation mode: the operating point of the unit's tests.
    std::vector<std::pair<fmi2ValueReference, double>> inputs;
    // States whose initial value the initial equations compute (calculated).
    unsigned computed = 0;
};

const UnitCase kPardo = {"pardo", "{3c9e5a27-8d41-4f6b-9a0e-2b7d61c4f5a8}", 8,
                         {{vr(5, 0), 101888.41509216989}}, 5};
const UnitCase kKalmo = {"kalmo", "{6aaa598d-7dd8-48e5-a617-a5da771ad64f}", 57,
                         {{vr(5, 0), 0},      {vr(5, 1), 0.4},     {vr(5, 2), 288.15},
                          {vr(5, 3), 101300}, {vr(5, 4), 100000},  {vr(5, 5), 0},
                          {vr(5, 6), 0},      {vr(5, 7), 0},       {vr(5, 8), 0},
                          {vr(5, 9), 100000}, {vr(5, 10), 0},      {vr(5, 11), 0},
                          {vr(5, 12), 0},     {vr(5, 13), 0},      {vr(5, 14), 263.15}},
                         15};
const UnitCase kEngine = {"engine", "{5d0c6e2a-93b4-4f1e-8a7d-2c61b0e4f953}", 12, {}, 4};
const UnitCase kVelm = {"velm", "{5d0c3b7e-9a41-4f2e-b8d6-1c7a20e4f953}", 8, {}, 8};
const UnitCase kBrisa = {"brisa", "{e3a71c52-4b0d-4f86-9c2e-7d15b8a0f364}", 738, {}, 107};
const UnitCase kTresk = {"tresk", "{f0b9ad6a-61ef-4411-a683-3051577cc540}", 0,
                         {{vr(5, 0), 2.5}, {vr(5, 1), 7}}, 0};

const UnitCase* const kUnits[] = {&kPardo, &kKalmo};
const UnitCase* const kWithStates[] = {&kKalmo, &kVelm, &kEngine, &kPardo, &kBrisa};
const UnitCase* const kAll[] = {&kTresk, &kKalmo, &kVelm, &kEngine, &kPardo, &kBrisa};

// What a unit's model description says: the value reference of each
// variable (by its 1-based index), how each state gets its initial value
// (its initial attribute), and the unknowns of each list of the model
// structure with their dependencies, where given.
struct Description {
    struct Unknown {
        size_t index;
        bool listed;  // whether a dependencies attribute is given
        std::vector<size_t> dependencies;
    };
    std::vector<fmi2ValueReference> refs;  // refs[index - 1]
    std::vector<std::string> stateInitial;
    std::map<std::string, std::vector<Unknown>> structure;  // "Outputs", "Derivatives", ...
};

Description describe(const UnitCase& k)
{
    std::ifstream in(std::string(VRX_UNIT_DIR) + "/../fmu/" + k.name + ".modelDescription.xml");
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    using kindtest::attribute;
    Description d;
    d.stateInitial.resize(k.states);
    for (size_t at = xml.find("<ScalarVariable"); at != std::string::npos;
         at = xml.find("<ScalarVariable", at + 1)) {
        const std::string tag = xml.substr(at, xml.find('>', at) - at);
        const fmi2ValueReference r =
            static_cast<fmi2ValueReference>(std::stoul(attribute(tag, "valueReference", nullptr)));
        d.refs.push_back(r);
        if (((r >> 24) & 0xFu) == 2 && (r & 0xFFFFFFu) < k.states)
            d.stateInitial[r & 0xFFFFFFu] = attribute(tag, "initial", nullptr);
    }
    for (const char* list : {"Outputs", "Derivatives", "InitialUnknowns"}) {
        const size_t begin = xml.find(std::string("<") + list + ">");
        const size_t end = xml.find(std::string("</") + list + ">");
        for (size_t at = xml.find("<Unknown ", begin); begin != std::string::npos && at < end;
             at = xml.find("<Unknown ", at + 1)) {
            const std::string tag = xml.substr(at, xml.find('>', at) - at);
            Description::Unknown u{std::stoul(attribute(tag, "index", nullptr)), false, {}};
            std::istringstream indices(attribute(tag, "dependencies", &u.listed));
            for (size_t i; indices >> i;) u.dependencies.push_back(i);
            d.structure[list].push_back(u);
        }
    }
    return d;
}

std::vector<std::string> stateInitials(const UnitCase& k) { return describe(k).stateInitial; }

class UnitModes : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (fmi2Component c : instances) unit.fmi2FreeInstance(c);
        EXPECT_EQ(recorder.liveBlocks, 0) << "memory not given back to the host";
    }

    // Loads the unit of `k` (freeing the instances of the one before).
    void use(const UnitCase& k)
    {
        for (fmi2Component c : instances) unit.fmi2FreeInstance(c);
        instances.clear();
        hosttest::loadShared(k.name, &unit);
        current = &k;
    }
    fmi2Component instantiate(fmi2Type type)
    {
        fmi2Component c = unit.fmi2Instantiate(current->name, type, current->guid, "",
                                               &recorder.functions, fmi2False, fmi2False);
        EXPECT_NE(c, nullptr) << recorder.dump();
        if (c) instances.push_back(c);
        return c;
    }
    void setUp(fmi2Component c)
    {
        ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2True, 10), fmi2OK);
    }
    void enter(fmi2Component c)
    {
        ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << recorder.dump();
    }
    void exit(fmi2Component c)
    {
        for (const auto& in : current->inputs)
            ASSERT_EQ(unit.fmi2SetReal(c, &in.first, 1, &in.second), fmi2OK) << recorder.dump();
        ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
    }
    void initialise(fmi2Component c)
    {
        setUp(c);
        enter(c);
        exit(c);
    }
    // The states read by value reference, as a co-simulation host reads them.
    std::vector<double> states(fmi2Component c)
    {
        std::vector<fmi2ValueReference> refs;
        for (unsigned i = 0; i < current->states; ++i) refs.push_back(vr(2, i));
        std::vector<double> x(current->states, NAN);
        EXPECT_EQ(unit.fmi2GetReal(c, refs.data(), refs.size(), x.data()), fmi2OK) << recorder.dump();
        return x;
    }
    double get(fmi2Component c, fmi2ValueReference r)
    {
        double v = NAN;
        EXPECT_EQ(unit.fmi2GetReal(c, &r, 1, &v), fmi2OK) << recorder.dump();
        return v;
    }
    std::string lastProblem() const
    {
        for (auto it = recorder.messages.rbegin(); it != recorder.messages.rend(); ++it)
            if (it->status >= fmi2Warning) return it->text;
        return "";
    }
    // Fails the test for every message above a warning since the last clear.
    void expectNoFailureReported() const
    {
        for (const fmuhost::Message& m : recorder.messages)
            EXPECT_LE(m.status, fmi2Warning) << m.text;
    }

    fmuhost::Unit unit;
    fmuhost::Recorder recorder;
    std::vector<fmi2Component> instances;
    const UnitCase* current = nullptr;
};

// Model-exchange calls on a co-simulation instance used to enter event mode
// (and the next step never returned); now each is refused and the step that
// follows is the step of an instance that was never called so.
TEST_F(UnitModes, FunctionsOfTheOtherInterfaceTypeChangeNothing)
{
    for (const UnitCase* k : kUnits) {
        SCOPED_TRACE(k->name);
        use(*k);
        fmi2Component plain = instantiate(fmi2CoSimulation);
        fmi2Component stray = instantiate(fmi2CoSimulation);
        ASSERT_TRUE(plain && stray);
        initialise(plain);
        initialise(stray);
        if (HasFatalFailure()) return;
        const std::vector<double> x(k->states, NAN);
        fmi2EventInfo info{};
        recorder.messages.clear();
        EXPECT_EQ(unit.fmi2EnterEventMode(stray), fmi2Error);
        EXPECT_EQ(lastProblem(), "fmi2EnterEventMode: only for fmuType fmi2ModelExchange, not "
                                 "allowed for an instance of fmuType fmi2CoSimulation");
        EXPECT_EQ(unit.fmi2NewDiscreteStates(stray, &info), fmi2Error);
        EXPECT_EQ(unit.fmi2SetTime(stray, 0.05), fmi2Error);
        EXPECT_EQ(unit.fmi2SetContinuousStates(stray, x.data(), x.size()), fmi2Error);
        ASSERT_EQ(unit.fmi2DoStep(plain, 0, 0.1, fmi2True), fmi2OK) << recorder.dump();
        ASSERT_EQ(unit.fmi2DoStep(stray, 0, 0.1, fmi2True), fmi2OK) << recorder.dump();
        EXPECT_EQ(states(stray), states(plain));

        // And the other way round: a model-exchange instance does not step.
        fmi2Component me = instantiate(fmi2ModelExchange);
        ASSERT_NE(me, nullptr);
        initialise(me);
        if (HasFatalFailure()) return;
        const std::vector<double> before = states(me);
        EXPECT_EQ(unit.fmi2DoStep(me, 0, 0.1, fmi2True), fmi2Error);
        EXPECT_EQ(lastProblem(), "fmi2DoStep: only for fmuType fmi2CoSimulation, not allowed "
                                 "for an instance of fmuType fmi2ModelExchange");
        EXPECT_EQ(states(me), before);
    }
}

// A parameter and states set right after instantiation are start values
// again after a reset: the second run starts where a new instance starts
// (NaN states used to survive into it).
TEST_F(UnitModes, ResetBeforeInitialisationRestoresStartValues)
{
    const fmi2ValueReference parameter = vr(1, 0);
    for (const UnitCase* k : kUnits) {
        SCOPED_TRACE(k->name);
        use(*k);
        fmi2Component plain = instantiate(fmi2CoSimulation);
        ASSERT_NE(plain, nullptr);
        setUp(plain);
        enter(plain);
        if (HasFatalFailure()) return;
        const double start = get(plain, parameter);
        const std::vector<double> initial = states(plain);
        exit(plain);
        if (HasFatalFailure()) return;
        ASSERT_EQ(unit.fmi2DoStep(plain, 0, 0.1, fmi2True), fmi2OK) << recorder.dump();

        fmi2Component reset = instantiate(fmi2CoSimulation);
        ASSERT_NE(reset, nullptr);
        const double five = 5;
        ASSERT_EQ(unit.fmi2SetReal(reset, &parameter, 1, &five), fmi2OK);
        const std::vector<std::string> kinds = stateInitials(*k);
        for (unsigned i = 0; i < k->states; ++i) {
            if (kinds[i] == "calculated") continue;  // not the host's to set
            const fmi2ValueReference r = vr(2, i);
            const double nan = NAN;
            ASSERT_EQ(unit.fmi2SetReal(reset, &r, 1, &nan), fmi2OK);
        }
        EXPECT_EQ(unit.fmi2Reset(reset), fmi2OK) << recorder.dump();
        setUp(reset);
        enter(reset);
        if (HasFatalFailure()) return;
        EXPECT_EQ(get(reset, parameter), start);
        EXPECT_EQ(states(reset), initial);
        exit(reset);
        if (HasFatalFailure()) return;
        ASSERT_EQ(unit.fmi2DoStep(reset, 0, 0.1, fmi2True), fmi2OK) << recorder.dump();
        EXPECT_EQ(states(reset), states(plain));
    }
}

// States may be set only while the host integrates: set before
// initialisation they are refused and the initialisation starts from the
// start values.
TEST_F(UnitModes, StatesBeforeInitialisationAreRefused)
{
    for (const UnitCase* k : kUnits) {
        SCOPED_TRACE(k->name);
        use(*k);
        fmi2Component plain = instantiate(fmi2ModelExchange);
        ASSERT_NE(plain, nullptr);
        initialise(plain);
        if (HasFatalFailure()) return;

        fmi2Component early = instantiate(fmi2ModelExchange);
        ASSERT_NE(early, nullptr);
        const std::vector<double> nan(k->states, NAN);
        recorder.messages.clear();
        EXPECT_EQ(unit.fmi2SetContinuousStates(early, nan.data(), nan.size()), fmi2Error);
        EXPECT_EQ(lastProblem(),
                  "fmi2SetContinuousStates: may only be called in continuous time mode");
        initialise(early);
        if (HasFatalFailure()) return;
        std::vector<double> x(k->states, NAN), expected(k->states, NAN);
        ASSERT_EQ(unit.fmi2GetContinuousStates(early, x.data(), x.size()), fmi2OK);
        ASSERT_EQ(unit.fmi2GetContinuousStates(plain, expected.data(), expected.size()), fmi2OK);
        EXPECT_EQ(x, expected);
    }
}

// A state the initial equations compute takes no value from a host before
// or during initialisation, as FMI 2.0 says for what the description
// declares it: "calculated", refused in both modes, naming it, by every
// setter, whatever the value (guesses of the torn systems' iteration
// variables included: pardo's pipe3.m and pipe3.h, engine's pipeMass_TLM.Re
// and .h took NaN and 1e300 with fmi2OK and ended with the same bits); the
// refusals change nothing. Every "exact" state keeps what a host sets,
// before initialisation or during it (every state was declared exact, and
// velm's X[0], set to 5, started at -200 all the same). Counted per unit,
// the calculated states are the states whose set value the initial
// equations replaced.
TEST_F(UnitModes, StatesTheInitialEquationsComputeAreNotTheHostsToSet)
{
    const std::string refused = " at this stage, setting of variable ignored";
    for (const UnitCase* k : kWithStates)
        for (const fmi2Type type : {fmi2CoSimulation, fmi2ModelExchange}) {
            SCOPED_TRACE(testing::Message() << k->name << (type == fmi2CoSimulation ? ", CS" : ", ME"));
            use(*k);
            const std::vector<std::string> initial = stateInitials(*k);
            unsigned computed = 0;
            for (const std::string& kind : initial) {
                EXPECT_TRUE(kind == "exact" || kind == "calculated") << kind;
                computed += kind == "calculated";
            }
            EXPECT_EQ(computed, k->computed);

            fmi2Component plain = instantiate(type);
            fmi2Component declined = instantiate(type);
            fmi2Component kept = instantiate(type);
            ASSERT_TRUE(plain && declined && kept);
            initialise(plain);
            if (HasFatalFailure()) return;
            const std::vector<double> start = states(plain);
            // a value of its own for every state
            std::vector<double> v(k->states);
            for (unsigned i = 0; i < k->states; ++i) v[i] = start[i] * (1 + 0x1p-20) + 0x1p-20;

            // Refused: nothing of them reaches the initialisation.
            const auto refuse = [&](unsigned i, double value) {
                const fmi2ValueReference r = vr(2, i);
                recorder.messages.clear();
                EXPECT_EQ(unit.fmi2SetReal(declined, &r, 1, &value), fmi2Warning) << i;
                EXPECT_EQ(lastProblem(),
                          "fmiSetReal: may not change #r" + std::to_string(r) + "#" + refused);
            };
            setUp(declined);
            for (unsigned i = 0; i < k->states; ++i) {
                if (initial[i] != "calculated") continue;
                for (const double guess : {v[i], double(NAN), 1e300, -1e300}) refuse(i, guess);
                const fmi2ValueReference r = vr(2, i);
                const fmi2Integer integer = 7;
                const fmi2Boolean boolean = fmi2True;
                EXPECT_EQ(unit.fmi2SetInteger(declined, &r, 1, &integer), fmi2Warning) << i;
                EXPECT_EQ(unit.fmi2SetBoolean(declined, &r, 1, &boolean), fmi2Warning) << i;
            }
            enter(declined);
            for (unsigned i = 0; i < k->states; ++i)
                if (initial[i] == "calculated") refuse(i, v[i]);
            exit(declined);
            if (HasFatalFailure()) return;
            EXPECT_EQ(states(declined), start);

            // Kept: the exact ones, half set before initialisation, half in it.
            setUp(kept);
            for (unsigned i = 0; i < k->states; i += 2) {
                const fmi2ValueReference r = vr(2, i);
                if (initial[i] == "exact") {
                    EXPECT_EQ(unit.fmi2SetReal(kept, &r, 1, &v[i]), fmi2OK) << recorder.dump();
                }
            }
            enter(kept);
            for (unsigned i = 1; i < k->states; i += 2) {
                const fmi2ValueReference r = vr(2, i);
                if (initial[i] == "exact") {
                    EXPECT_EQ(unit.fmi2SetReal(kept, &r, 1, &v[i]), fmi2OK) << recorder.dump();
                }
            }
            exit(kept);
            if (HasFatalFailure()) return;
            const std::vector<double> x = states(kept);
            for (unsigned i = 0; i < k->states; ++i)
                if (initial[i] == "exact") { EXPECT_EQ(x[i], v[i]) << "X[" << i << "]"; }
        }
}

// A host that writes an operating point, every state in index order and the
// inputs after them, in one call before or during initialisation: the
// calculated states are refused, each with a warning of its own, and every
// other value of the call is stored (the call used to stop at the first
// refused state and drop all after it: kalmo kept 10 of its 42 exact states,
// brisa 6 of 631).
TEST_F(UnitModes, OneSetStoresEveryValueItMayAndRefusesEachItMayNot)
{
    for (const UnitCase* k : kWithStates)
        for (const fmi2Type type : {fmi2CoSimulation, fmi2ModelExchange})
            for (const bool during : {false, true}) {
                SCOPED_TRACE(testing::Message() << k->name << (type == fmi2CoSimulation ? ", CS" : ", ME")
                                                << (during ? ", in initialisation" : ", before it"));
                use(*k);
                const std::vector<std::string> initial = stateInitials(*k);
                fmi2Component plain = instantiate(type);
                fmi2Component c = instantiate(type);
                ASSERT_TRUE(plain && c);
                initialise(plain);
                if (HasFatalFailure()) return;
                std::vector<fmi2ValueReference> refs;
                std::vector<double> values;
                for (unsigned i = 0; i < k->states; ++i) {
                    refs.push_back(vr(2, i));
                    const double start = get(plain, refs.back());
                    values.push_back(start * (1 + 0x1p-20) + 0x1p-20);
                }
                for (const auto& in : k->inputs) {
                    refs.push_back(in.first);
                    values.push_back(in.second);
                }
                setUp(c);
                if (during) enter(c);
                recorder.messages.clear();
                EXPECT_EQ(unit.fmi2SetReal(c, refs.data(), refs.size(), values.data()), fmi2Warning);
                std::vector<std::string> warnings, expected;
                for (const fmuhost::Message& m : recorder.messages)
                    if (m.status >= fmi2Warning) warnings.push_back(m.text);
                for (unsigned i = 0; i < k->states; ++i)
                    if (initial[i] == "calculated")
                        expected.push_back("fmiSetReal: may not change #r" + std::to_string(vr(2, i)) +
                                           "# at this stage, setting of variable ignored");
                EXPECT_EQ(warnings, expected);
                if (!during) enter(c);
                ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
                std::vector<double> after(refs.size(), NAN);
                ASSERT_EQ(unit.fmi2GetReal(c, refs.data(), refs.size(), after.data()), fmi2OK);
                for (size_t j = 0; j < refs.size(); ++j)
                    if (j >= k->states || initial[j] == "exact") {
                        EXPECT_EQ(after[j], values[j]) << "#r" << refs[j] << "#";
                    }
            }
}

// A calculated state and an input in one call, by each setter, before and
// during initialisation: the input takes its value (velm's U[0] stayed 0).
TEST_F(UnitModes, RefusedStateBeforeAnInputLosesNotTheInput)
{
    for (const UnitCase* k : kWithStates) {
        SCOPED_TRACE(k->name);
        use(*k);
        const std::vector<std::string> initial = stateInitials(*k);
        const unsigned first =
            static_cast<unsigned>(std::find(initial.begin(), initial.end(), "calculated") - initial.begin());
        ASSERT_LT(first, k->states);
        fmi2Component plain = instantiate(fmi2CoSimulation);
        ASSERT_NE(plain, nullptr);
        setUp(plain);
        enter(plain);
        if (HasFatalFailure()) return;
        const fmi2ValueReference input = vr(5, 0);
        const double u = get(plain, input);
        const fmi2ValueReference refs[2] = {vr(2, first), input};
        for (const bool during : {false, true})
            for (const char* setter : {"Real", "Integer", "Boolean"}) {
                SCOPED_TRACE(testing::Message() << setter << (during ? ", in initialisation" : ", before it"));
                fmi2Component c = instantiate(fmi2CoSimulation);
                ASSERT_NE(c, nullptr);
                setUp(c);
                if (during) enter(c);
                // a value the input does not hold, of the setter's type
                const double given = std::trunc(u) == 1 ? 0 : std::trunc(u) + 1;
                fmi2Status s;
                if (std::string(setter) == "Real") {
                    const double values[2] = {1, u * (1 + 0x1p-20) + 0x1p-20};
                    s = unit.fmi2SetReal(c, refs, 2, values);
                } else if (std::string(setter) == "Integer") {
                    const fmi2Integer values[2] = {1, static_cast<fmi2Integer>(given)};
                    s = unit.fmi2SetInteger(c, refs, 2, values);
                } else {
                    const fmi2Boolean values[2] = {1, given != 0};
                    s = unit.fmi2SetBoolean(c, refs, 2, values);
                }
                EXPECT_EQ(s, fmi2Warning);
                if (!during) enter(c);
                if (HasFatalFailure()) return;
                const double expected = std::string(setter) == "Real"    ? u * (1 + 0x1p-20) + 0x1p-20
                                        : std::string(setter) == "Integer" ? given
                                                                           : double(given != 0);
                EXPECT_EQ(get(c, input), expected);
            }
    }
}

// Where the model description lists what an output or a derivative depends
// on, the list names every known variable (state or input) by which its
// single-column directional derivative is not zero, at two operating points,
// in ascending order; where the model gives no list there is none (kalmo's
// and brisa's derivatives and brisa's outputs said "none" while depending on
// their states). The initial unknowns carry no lists: the tunable parameters
// are known variables of initialisation mode, and the lists name none.
TEST_F(UnitModes, DependencyListsNameEveryKnownTheUnknownMovesWith)
{
    for (const UnitCase* k : kAll) {
        SCOPED_TRACE(k->name);
        use(*k);
        const Description d = describe(*k);
        ASSERT_FALSE(d.structure.count("Outputs") == 0 && d.structure.count("Derivatives") == 0);
        for (const Description::Unknown& u : d.structure.at("InitialUnknowns"))
            EXPECT_FALSE(u.listed) << "index " << u.index;
        // The unknowns with a list, and the known variables.
        std::vector<fmi2ValueReference> unknowns, knowns;
        std::vector<std::vector<fmi2ValueReference>> lists;
        for (const char* section : {"Outputs", "Derivatives"}) {
            if (!d.structure.count(section)) continue;
            for (const Description::Unknown& u : d.structure.at(section)) {
                if (!u.listed) continue;
                EXPECT_TRUE(std::is_sorted(u.dependencies.begin(), u.dependencies.end()) &&
                            std::adjacent_find(u.dependencies.begin(), u.dependencies.end()) ==
                                u.dependencies.end())
                    << section << " index " << u.index;
                unknowns.push_back(d.refs.at(u.index - 1));
                lists.emplace_back();
                for (size_t i : u.dependencies) lists.back().push_back(d.refs.at(i - 1));
            }
        }
        for (fmi2ValueReference r : d.refs) {
            const unsigned category = (r >> 24) & 0xFu;
            if (category == 2 || category == 5) knowns.push_back(r);
        }
        for (const auto& list : lists)
            for (fmi2ValueReference r : list)
                EXPECT_NE(std::find(knowns.begin(), knowns.end(), r), knowns.end()) << r;
        if (unknowns.empty()) continue;

        fmi2Component c = instantiate(fmi2CoSimulation);
        ASSERT_NE(c, nullptr);
        initialise(c);
        if (HasFatalFailure()) return;
        size_t moving = 0;  // columns that are not zero: the points test something
        for (const double stepTo : {0.0, 1.0}) {
            SCOPED_TRACE(testing::Message() << "at " << stepTo << " s");
            if (stepTo > 0) {
                ASSERT_EQ(unit.fmi2DoStep(c, 0, stepTo, fmi2True), fmi2OK) << recorder.dump();
            }
            for (fmi2ValueReference by : knowns) {
                const double seed = 1;
                std::vector<double> dz(unknowns.size(), NAN);
                ASSERT_EQ(unit.fmi2GetDirectionalDerivative(c, unknowns.data(), unknowns.size(), &by,
                                                            1, &seed, dz.data()),
                          fmi2OK)
                    << recorder.dump();
                for (size_t j = 0; j < unknowns.size(); ++j)
                    if (dz[j] != 0) {
                        ++moving;
                        EXPECT_NE(std::find(lists[j].begin(), lists[j].end(), by), lists[j].end())
                            << "#r" << unknowns[j] << "# moves with #r" << by << "#: " << dz[j];
                    }
            }
        }
        EXPECT_GT(moving, 0u);
    }
}

// A calculated state is no known variable while the initial equations run,
// which replace it: a directional derivative by it there is refused with an
// error naming it (engine's d der(firstOrderEngine.y)/d firstOrderEngine.y
// was 0 with fmi2OK, and -1 after initialisation), nothing evaluated, the
// instance as it was; after initialisation the same call answers.
TEST_F(UnitModes, DerivativeByACalculatedStateIsRefusedWhileTheInitialEquationsRun)
{
    for (const UnitCase* k : kWithStates) {
        SCOPED_TRACE(k->name);
        use(*k);
        const std::vector<std::string> initial = stateInitials(*k);
        fmi2Component c = instantiate(fmi2ModelExchange);
        ASSERT_NE(c, nullptr);
        setUp(c);
        enter(c);
        if (HasFatalFailure()) return;
        std::vector<fmi2ValueReference> derivatives;
        for (unsigned i = 0; i < k->states; ++i) derivatives.push_back(vr(3, i, 2));
        const double seed = 1;
        std::vector<double> dz(k->states, NAN);
        unsigned exact = 0;
        for (unsigned i = 0; i < k->states; ++i) {
            const fmi2ValueReference by = vr(2, i);
            if (initial[i] != "calculated") {
                exact = i;
                continue;
            }
            recorder.messages.clear();
            EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, derivatives.data(), k->states, &by, 1, &seed,
                                                        dz.data()),
                      fmi2Error);
            EXPECT_EQ(lastProblem(), "fmi2GetDirectionalDerivative: may not change #r" +
                                         std::to_string(by) +
                                         "# at this stage, no derivative by it can be measured");
            EXPECT_EQ(dz, std::vector<double>(k->states, 0.0));
            // also behind a known variable that is one (an exact state)
            const fmi2ValueReference both[2] = {vr(2, exact), by};
            const double seeds[2] = {1, 1};
            EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, derivatives.data(), k->states, both, 2,
                                                        seeds, dz.data()),
                      fmi2Error);
        }
        if (initial[exact] == "exact") {
            const fmi2ValueReference by = vr(2, exact);
            EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, derivatives.data(), k->states, &by, 1, &seed,
                                                        dz.data()),
                      fmi2OK)
                << recorder.dump();
            EXPECT_TRUE(std::isfinite(dz[0]));
        }
        exit(c);
        if (HasFatalFailure()) return;
        for (unsigned i = 0; i < k->states; ++i) {
            if (initial[i] != "calculated") continue;
            const fmi2ValueReference by = vr(2, i);
            EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, derivatives.data(), k->states, &by, 1, &seed,
                                                        dz.data()),
                      fmi2OK)
                << recorder.dump();
        }
    }
}

// A perturbed point of a directional derivative at which the model fails,
// and from which the call recovers, is not reported as an error: pardo's
// pipe fails at the downward point of its state 1 at 1e-7, engine's
// initialisation evaluations meet a division by zero on their way.
TEST_F(UnitModes, RecoveredPerturbationIsNoError)
{
    use(kPardo);
    fmi2Component c = instantiate(fmi2ModelExchange);
    ASSERT_NE(c, nullptr);
    initialise(c);
    fmi2EventInfo info{};
    info.newDiscreteStatesNeeded = fmi2True;
    for (int i = 0; i < 10 && info.newDiscreteStatesNeeded; ++i)
        ASSERT_EQ(unit.fmi2NewDiscreteStates(c, &info), fmi2OK) << recorder.dump();
    ASSERT_EQ(unit.fmi2EnterContinuousTimeMode(c), fmi2OK);
    const unsigned n = kPardo.states;
    std::vector<double> x(n), base(n), up(n);
    ASSERT_EQ(unit.fmi2GetContinuousStates(c, x.data(), n), fmi2OK);
    x[1] = 1e-7;
    ASSERT_EQ(unit.fmi2SetContinuousStates(c, x.data(), n), fmi2OK);
    ASSERT_EQ(unit.fmi2GetDerivatives(c, base.data(), n), fmi2OK) << recorder.dump();

    std::vector<fmi2ValueReference> derivatives;
    for (unsigned i = 0; i < n; ++i) derivatives.push_back(vr(3, i, 2));
    const fmi2ValueReference known = vr(2, 1);
    const double seed = 1;
    std::vector<double> dz(n, NAN);
    recorder.messages.clear();
    ASSERT_EQ(unit.fmi2GetDirectionalDerivative(c, derivatives.data(), n, &known, 1, &seed,
                                                dz.data()),
              fmi2OK);
    expectNoFailureReported();
    EXPECT_TRUE(recorder.saw("Model error - Modelica.Math.log10 (pipe3.cl)")) << recorder.dump();
    EXPECT_EQ(lastProblem(), "fmi2GetDirectionalDerivative: the model failed at the downward "
                             "point, the one-sided difference is used");
    // The upward quotient, with the step the call takes: 1e-5 of the state
    // plus 1e-5.
    const double h = 1e-5 * (1e-7 + 1);
    std::vector<double> xUp = x;
    xUp[1] += h;
    ASSERT_EQ(unit.fmi2SetContinuousStates(c, xUp.data(), n), fmi2OK);
    ASSERT_EQ(unit.fmi2GetDerivatives(c, up.data(), n), fmi2OK);
    for (unsigned i = 0; i < n; ++i)
        EXPECT_NEAR(dz[i], (up[i] - base[i]) / h, 1e-9 * (1 + std::fabs(dz[i]))) << i;

    use(kEngine);
    c = instantiate(fmi2ModelExchange);
    ASSERT_NE(c, nullptr);
    setUp(c);
    enter(c);
    if (HasFatalFailure()) return;
    derivatives.clear();
    for (unsigned i = 0; i < kEngine.states; ++i) derivatives.push_back(vr(3, i, 2));
    const fmi2ValueReference temperature = vr(2, 0);
    dz.assign(kEngine.states, NAN);
    recorder.messages.clear();
    ASSERT_EQ(unit.fmi2GetDirectionalDerivative(c, derivatives.data(), derivatives.size(),
                                                &temperature, 1, &seed, dz.data()),
              fmi2OK);
    expectNoFailureReported();
    EXPECT_TRUE(recorder.saw("Model error - division by zero")) << recorder.dump();
    for (double d : dz) EXPECT_TRUE(std::isfinite(d));
}

// The units' variables by kind, as each unit's model description declares
// them, against FMI 2.0's table of what a set may store at each stage, in
// both interface types. Fixed parameters were taken after initialisation
// (velm's table matrix, brisa's PWM tables: the tables kept the old values,
// the run went on from values that no longer agreed), outputs, derivatives
// and locals before it, locals during it (velm's W[0] set to 12345 there
// read 12345 afterwards).
class UnitKinds : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { hosttest::loadShared(GetParam(), &unit); }
    std::vector<kindtest::Variable> variables() const
    {
        return kindtest::readDescription(std::string(VRX_UNIT_DIR) + "/../fmu/" + GetParam() +
                                         ".modelDescription.xml");
    }
    fmuhost::Unit unit;
};

TEST_P(UnitKinds, SetsStoreWhatTheKindAllowsAtTheStage)
{
    kindtest::expectSetsAsTheKindsAllow(unit, GetParam(), variables());
}

INSTANTIATE_TEST_SUITE_P(Units, UnitKinds,
                         ::testing::Values("tresk", "kalmo", "velm", "engine", "pardo", "brisa"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// The units that report the processor time of the run: three runs in one
// process each read their own (the second and third used to read the time
// since the first started: 0.29 and 0.57 s for engine).
class UnitClocks : public UnitKinds {};

TEST_P(UnitClocks, EachRunCountsItsOwnProcessorTime)
{
    kindtest::expectEachRunCountsItsOwnProcessorTime(unit, kindtest::unitCase(GetParam()), variables());
}

INSTANTIATE_TEST_SUITE_P(Units, UnitClocks, ::testing::Values("velm", "engine", "pardo", "brisa"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
