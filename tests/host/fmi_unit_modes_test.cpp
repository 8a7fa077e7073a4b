// The product units under calls a host may make out of turn: functions of
// the other interface type, a reset before initialisation, states set before
// initialisation (those the initial equations compute among them), and
// directional derivatives whose perturbed point fails. Each sequence runs on
// a small unit (pardo) and one with tables (kalmo, or engine where its
// initialisation shows the failure; every unit with states for the states
// the initial equations compute), against a second instance driven without
// the stray calls.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host_test_support.h"

namespace {

using hosttest::vr;

struct UnitCase {
    const char* name;
    const char* guid;
    unsigned states;
    // Inputs set in initialisation mode: the operating point of the unit's tests.
    std::vector<std::pair<fmi2ValueReference, double>> inputs;
    // States whose initial value the initial equations give (calculated or approx).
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

const UnitCase* const kUnits[] = {&kPardo, &kKalmo};
const UnitCase* const kWithStates[] = {&kKalmo, &kVelm, &kEngine, &kPardo, &kBrisa};

// How each state gets its initial value, as the unit's model description
// says it (its initial attribute: "exact", "approx" or "calculated").
std::vector<std::string> stateInitials(const UnitCase& k)
{
    std::ifstream in(std::string(VRX_UNIT_DIR) + "/../fmu/" + k.name + ".modelDescription.xml");
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    const auto attribute = [](const std::string& tag, const std::string& name) {
        const size_t at = tag.find(" " + name + "=\"");
        if (at == std::string::npos) return std::string();
        const size_t begin = at + name.size() + 3;
        return tag.substr(begin, tag.find('"', begin) - begin);
    };
    std::vector<std::string> initial(k.states);
    for (size_t at = xml.find("<ScalarVariable"); at != std::string::npos;
         at = xml.find("<ScalarVariable", at + 1)) {
        const std::string tag = xml.substr(at, xml.find('>', at) - at);
        const unsigned long r = std::stoul(attribute(tag, "valueReference"));
        if (((r >> 24) & 0xFu) == 2 && (r & 0xFFFFFFu) < k.states)
            initial[r & 0xFFFFFFu] = attribute(tag, "initial");
    }
    return initial;
}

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
// declares it: a "calculated" one is refused in both modes, naming it, by
// every setter, an "approx" one (an iteration variable, its start the first
// guess) is taken only before; the refusals change nothing. Every "exact"
// state keeps what a host sets, before initialisation or during it (every
// state was declared exact, and velm's X[0], set to 5, started at -200 all
// the same). Counted per unit, those the initial equations compute are the
// states whose set value they replaced.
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
                EXPECT_TRUE(kind == "exact" || kind == "approx" || kind == "calculated") << kind;
                computed += kind != "exact";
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
            const auto refuse = [&](unsigned i) {
                const fmi2ValueReference r = vr(2, i);
                recorder.messages.clear();
                EXPECT_EQ(unit.fmi2SetReal(declined, &r, 1, &v[i]), fmi2Warning) << i;
                EXPECT_EQ(lastProblem(),
                          "fmiSetReal: may not change #r" + std::to_string(r) + "#" + refused);
            };
            setUp(declined);
            for (unsigned i = 0; i < k->states; ++i) {
                if (initial[i] != "calculated") continue;
                refuse(i);
                const fmi2ValueReference r = vr(2, i);
                const fmi2Integer integer = 7;
                const fmi2Boolean boolean = fmi2True;
                EXPECT_EQ(unit.fmi2SetInteger(declined, &r, 1, &integer), fmi2Warning) << i;
                EXPECT_EQ(unit.fmi2SetBoolean(declined, &r, 1, &boolean), fmi2Warning) << i;
            }
            enter(declined);
            for (unsigned i = 0; i < k->states; ++i)
                if (initial[i] != "exact") refuse(i);
            exit(declined);
            if (HasFatalFailure()) return;
            EXPECT_EQ(states(declined), start);

            // Kept: the exact ones, half set before initialisation, half in
            // it; the approx ones are taken before it.
            setUp(kept);
            for (unsigned i = 0; i < k->states; ++i) {
                const fmi2ValueReference r = vr(2, i);
                if ((initial[i] == "exact" && i % 2 == 0) || initial[i] == "approx") {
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

}  // namespace
