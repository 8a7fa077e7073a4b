// Short call sequences at the edges of the interface, on every unit the edge
// concerns, each sequence under a watchdog: a step whose end reaches the time
// that stands for no pending time event, a restore into an instance that was
// only instantiated, a step shorter than the resolution of the time, the
// values an instance ended by a failed step hands out, experiment settings
// that are not finite, a directional derivative whose nonlinear system
// fails its first evaluation and recovers, an ended instance (derivatives,
// sets), Integer conversions out of range, derivatives that are no numbers,
// and steps at a large time that the time cannot resolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host_test_support.h"

namespace {

using hosttest::vr;
using hosttest::Watchdog;

struct UnitCase {
    const char* name;
    const char* guid;
    // values set in initialisation mode
    std::vector<std::pair<fmi2ValueReference, double>> settings;
};

// tresk rounds U[0] into Y[1] and passes U[1] to Y[0].
const UnitCase kTresk{"tresk", "{f0b9ad6a-61ef-4411-a683-3051577cc540}", {{vr(5, 0), 2.5}, {vr(5, 1), 7}}};
const UnitCase kKalmo{"kalmo", "{6aaa598d-7dd8-48e5-a617-a5da771ad64f}", {}};
const UnitCase kVelm{"velm", "{5d0c3b7e-9a41-4f2e-b8d6-1c7a20e4f953}", {}};
const UnitCase kEngine{"engine", "{5d0c6e2a-93b4-4f1e-8a7d-2c61b0e4f953}", {}};
const UnitCase kPardo{"pardo", "{3c9e5a27-8d41-4f6b-9a0e-2b7d61c4f5a8}", {}};
const UnitCase kBrisa{"brisa", "{e3a71c52-4b0d-4f86-9c2e-7d15b8a0f364}", {}};

const UnitCase* const kAll[] = {&kTresk, &kKalmo, &kVelm, &kEngine, &kPardo, &kBrisa};

// The outputs every sequence reads: the first two of every unit.
const fmi2ValueReference kOutputs[] = {vr(4, 0, 1), vr(4, 1, 1)};
constexpr size_t kOutputCount = 2;

enum class Op {
    Start,    // set up at time 0 (no tolerance, no stop time), enter, the settings, exit
    Step,     // fmi2DoStep(t, h)
    Time,     // fmi2LastSuccessfulTime is t
    Keep,     // the outputs are read (fmi2OK, numbers) and kept with the time
    Same,     // the outputs read fmi2OK and equal the kept ones
    Held,     // fmi2OK with numbers, the kept ones when the time is the kept time; or fmi2Error
    Save,     // fmi2GetFMUstate into the sequence's snapshot
    Restore,  // fmi2SetFMUstate from it
    Reset,    // fmi2Reset
    Agree,    // the outputs of the two instances are equal
    Poison,   // the first two inputs are set to NaN
};

struct Call {
    Op op;
    int who;  // instance 0 (A) or 1 (B, only instantiated at the start)
    double t = 0.0, h = 0.0;
    fmi2Status status = fmi2OK;  // of the call (Step, Save, Restore, Reset)
    const char* says = nullptr;  // the last message of a warning or worse
};

Call start(int who) { return {Op::Start, who}; }
Call step(int who, double t, double h, fmi2Status s = fmi2OK, const char* says = nullptr)
{
    return {Op::Step, who, t, h, s, says};
}
Call at(int who, double t) { return {Op::Time, who, t}; }
Call on(Op op, int who, fmi2Status s = fmi2OK) { return {op, who, 0.0, 0.0, s}; }

class EdgeSequences : public ::testing::Test {
protected:
    void TearDown() override { release(); }

    void release()
    {
        if (state) unit.fmi2FreeFMUstate(instances[0], &state);
        for (fmi2Component c : instances)
            if (c) unit.fmi2FreeInstance(c);
        instances.clear();
        EXPECT_EQ(recorder.liveBlocks, 0) << "memory not given back to the host";
    }

    void use(const UnitCase& k)
    {
        release();
        hosttest::loadShared(k.name, &unit);
        current = &k;
        for (int i = 0; i < 2; ++i)
            instances.push_back(unit.fmi2Instantiate(i ? "B" : "A", fmi2CoSimulation, k.guid, "",
                                                     &recorder.functions, fmi2False, fmi2False));
    }

    std::string lastProblem() const
    {
        for (auto it = recorder.messages.rbegin(); it != recorder.messages.rend(); ++it)
            if (it->status >= fmi2Warning) return it->text;
        return "";
    }

    double lastTime(fmi2Component c)
    {
        double t = NAN;
        EXPECT_EQ(unit.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &t), fmi2OK);
        return t;
    }

    fmi2Status outputs(fmi2Component c, double* y)
    {
        for (size_t i = 0; i < kOutputCount; ++i) y[i] = NAN;
        return unit.fmi2GetReal(c, kOutputs, kOutputCount, y);
    }

    // Runs the sequence on unit k; every call's status and values as the table says.
    void run(const UnitCase& k, const std::vector<Call>& calls)
    {
        SCOPED_TRACE(k.name);
        use(k);
        ASSERT_TRUE(instances[0] && instances[1]) << recorder.dump();
        Watchdog watchdog(k.name, 300);
        double kept[kOutputCount] = {};
        double keptTime = NAN;
        int n = 0;
        for (const Call& call : calls) {
            SCOPED_TRACE(testing::Message() << "call " << n++);
            fmi2Component c = instances[call.who];
            double y[kOutputCount], other[kOutputCount];
            switch (call.op) {
            case Op::Start:
                ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
                ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << recorder.dump();
                for (const auto& [r, v] : k.settings) ASSERT_EQ(unit.fmi2SetReal(c, &r, 1, &v), fmi2OK);
                ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
                break;
            case Op::Step:
                recorder.messages.clear();
                EXPECT_EQ(unit.fmi2DoStep(c, call.t, call.h, fmi2True), call.status) << recorder.dump();
                if (call.says) { EXPECT_EQ(lastProblem(), call.says); }
                break;
            case Op::Time:
                EXPECT_EQ(lastTime(c), call.t);
                break;
            case Op::Keep:
                ASSERT_EQ(outputs(c, kept), fmi2OK) << recorder.dump();
                for (double v : kept) EXPECT_TRUE(std::isfinite(v)) << v;
                keptTime = lastTime(c);
                break;
            case Op::Same:
                ASSERT_EQ(outputs(c, y), fmi2OK) << recorder.dump();
                for (size_t i = 0; i < kOutputCount; ++i) EXPECT_EQ(y[i], kept[i]) << i;
                break;
            case Op::Held: {
                const fmi2Status s = outputs(c, y);
                EXPECT_TRUE(s == fmi2OK || s == fmi2Error) << s;
                if (s != fmi2OK) break;
                const bool sameTime = lastTime(c) == keptTime;
                for (size_t i = 0; i < kOutputCount; ++i) {
                    EXPECT_TRUE(std::isfinite(y[i])) << i << ": " << y[i];
                    if (sameTime) { EXPECT_EQ(y[i], kept[i]) << i; }
                }
                break;
            }
            case Op::Save:
                EXPECT_EQ(unit.fmi2GetFMUstate(c, &state), call.status) << recorder.dump();
                break;
            case Op::Restore:
                EXPECT_EQ(unit.fmi2SetFMUstate(c, state), call.status) << recorder.dump();
                break;
            case Op::Reset:
                EXPECT_EQ(unit.fmi2Reset(c), call.status) << recorder.dump();
                break;
            case Op::Poison:
                for (unsigned i = 0; i < 2; ++i) {
                    const fmi2ValueReference r = vr(5, i);
                    const double nan = NAN;
                    EXPECT_EQ(unit.fmi2SetReal(c, &r, 1, &nan), fmi2OK);
                }
                break;
            case Op::Agree:
                ASSERT_EQ(outputs(instances[0], y), fmi2OK) << recorder.dump();
                ASSERT_EQ(outputs(instances[1], other), fmi2OK) << recorder.dump();
                for (size_t i = 0; i < kOutputCount; ++i) EXPECT_EQ(other[i], y[i]) << i;
                break;
            }
            if (HasFatalFailure()) return;
        }
    }

    fmuhost::Unit unit;
    fmuhost::Recorder recorder;
    std::vector<fmi2Component> instances;
    fmi2FMUstate state = nullptr;
    const UnitCase* current = nullptr;
};

// The block entry consumes a pending time event by setting the next one to
// 1e100, the time that stands for none: a step that reaches it would find
// that time due at every pass (tresk, without states, used to loop there for
// ever). Every unit refuses such a step before anything moves, and steps on.
TEST_F(EdgeSequences, StepReachingTheNoEventTimeIsRefused)
{
    const char* const refused =
        "fmi2DoStep: cannot step to t = 2.0000000000000000e+100, times from 1e+100 on stand for "
        "no pending time event";
    for (const UnitCase* k : kAll)
        run(*k, {start(0),
                 step(0, 0, 2e100, fmi2Error, refused),
                 step(0, 0, 1e100, fmi2Error),
                 at(0, 0),
                 step(0, 0, 1e-3),
                 at(0, 1e-3)});
}

// A snapshot taken after initialisation restores into an instance that was
// only instantiated, which then steps as the original does, also after a
// reset and a second restore (tresk, whose integrator carries a dummy state
// from its set-up on, used to answer the restore with fmi2OK and every later
// step with fmi2Error).
TEST_F(EdgeSequences, RestoreIntoAnInstantiatedInstanceSteps)
{
    for (const UnitCase* k : {&kTresk, &kKalmo, &kVelm, &kEngine, &kPardo})
        run(*k, {start(0),
                 on(Op::Save, 0),
                 on(Op::Restore, 1),
                 step(1, 0, 0.1),
                 step(0, 0, 0.1),
                 on(Op::Agree, 0),
                 step(1, 0.1, 0.1),
                 on(Op::Reset, 1),
                 on(Op::Restore, 1),
                 step(1, 0, 0.1),
                 at(1, 0.1),
                 on(Op::Agree, 0)});
}

// A step shorter than the resolution of the time is a no-op at time 0 as it
// is at 0.5, where the end rounds to the start: the instance holds its values
// and steps on. A step the integrator fails at (a step of 1e99 s) ends the
// instance, which then hands out the values it held, or fmi2Error, never the
// solver's last trial point.
TEST_F(EdgeSequences, TinyStepChangesNothingAndAFailedStepLeavesTheHeldValues)
{
    for (const UnitCase* k : {&kKalmo, &kVelm, &kEngine, &kPardo})
        run(*k, {start(0),
                 on(Op::Keep, 0),
                 step(0, 0, 1e-300),
                 at(0, 1e-300),
                 on(Op::Same, 0),
                 step(0, 1e-300, 0.5),
                 step(0, 0.5, 1e-300),
                 at(0, 0.5),
                 on(Op::Keep, 0),
                 step(0, 0.5, 1e99, fmi2Error, "fmi2DoStep: integration_step failed"),
                 on(Op::Held, 0),
                 step(0, 0.5, 0.1, fmi2Warning, "fmi2DoStep: model is terminated")});
}

// A step whose inputs are no numbers ends the instance; what it then holds
// of its outputs may have been computed from them, and is handed out only
// where it is a number (engine's first output used to read NaN with fmi2OK).
TEST_F(EdgeSequences, AStepFromInputsThatAreNoNumbersLeavesNoNumberToRead)
{
    for (const UnitCase* k : {&kKalmo, &kEngine, &kPardo})
        run(*k, {start(0),
                 step(0, 0, 0.1),
                 on(Op::Keep, 0),
                 on(Op::Poison, 0),
                 step(0, 0.1, 0.1, fmi2Error),
                 on(Op::Held, 0)});
}

// A start time, a defined stop time or a defined tolerance that no run can
// use is refused with fmi2Error before anything changes; the instance then
// takes a valid set-up (and a time that is no number never reaches the
// communication-point check).
TEST_F(EdgeSequences, ExperimentSettingsThatAreNotFiniteAreRefused)
{
    const struct {
        fmi2Boolean toleranceDefined;
        double tolerance, start;
        fmi2Boolean stopDefined;
        double stop;
        fmi2Status status;
        const char* says;
    } cases[] = {
        {fmi2False, 0, NAN, fmi2False, 0, fmi2Error, "fmi2SetupExperiment: startTime = nan is not a finite time"},
        {fmi2False, 0, -INFINITY, fmi2False, 0, fmi2Error, "fmi2SetupExperiment: startTime = -inf is not a finite time"},
        {fmi2False, 0, INFINITY, fmi2False, 0, fmi2Error, "fmi2SetupExperiment: startTime = inf is not a finite time"},
        {fmi2False, 0, 0, fmi2True, NAN, fmi2Error, "fmi2SetupExperiment: stopTime = nan is not a finite time"},
        {fmi2False, 0, 0, fmi2True, INFINITY, fmi2Error, "fmi2SetupExperiment: stopTime = inf is not a finite time"},
        {fmi2True, NAN, 0, fmi2False, 0, fmi2Error, "fmi2SetupExperiment: tolerance = nan is not a finite positive number"},
        {fmi2True, INFINITY, 0, fmi2False, 0, fmi2Error, "fmi2SetupExperiment: tolerance = inf is not a finite positive number"},
        {fmi2True, 0, 0, fmi2False, 0, fmi2Error, "fmi2SetupExperiment: tolerance = 0 is not a finite positive number"},
        {fmi2True, -1e-6, 0, fmi2False, 0, fmi2Error, "fmi2SetupExperiment: tolerance = -1e-06 is not a finite positive number"},
        // Settings the host did not define are not read.
        {fmi2False, NAN, 0.25, fmi2False, NAN, fmi2OK, nullptr},
    };
    for (const UnitCase* k : kAll) {
        SCOPED_TRACE(k->name);
        use(*k);
        fmi2Component c = instances[0];
        ASSERT_NE(c, nullptr) << recorder.dump();
        Watchdog watchdog(k->name, 60);
        for (const auto& s : cases) {
            SCOPED_TRACE(testing::Message() << s.tolerance << " " << s.start << " " << s.stop);
            recorder.messages.clear();
            EXPECT_EQ(unit.fmi2SetupExperiment(c, s.toleranceDefined, s.tolerance, s.start,
                                               s.stopDefined, s.stop),
                      s.status);
            if (s.says) { EXPECT_EQ(lastProblem(), s.says); }
        }
        // The refusals changed nothing: the valid set-up's start time holds.
        double t = NAN;
        EXPECT_EQ(unit.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &t), fmi2OK);
        EXPECT_EQ(t, 0.25);
    }
    // A host that goes on after the refusal initialises at the start time
    // the instance had, and steps from there.
    for (const UnitCase* k : {&kTresk, &kKalmo, &kPardo}) {
        SCOPED_TRACE(k->name);
        use(*k);
        fmi2Component c = instances[0];
        Watchdog watchdog(k->name, 60);
        EXPECT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, NAN, fmi2False, 0), fmi2Error);
        ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << recorder.dump();
        ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
        double t = NAN;
        EXPECT_EQ(unit.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &t), fmi2OK);
        EXPECT_EQ(t, 0.0);
        EXPECT_EQ(unit.fmi2DoStep(c, 5, 0.1, fmi2True), fmi2Warning) << "not the instance's time";
        EXPECT_EQ(unit.fmi2DoStep(c, 0, 0.1, fmi2True), fmi2OK) << recorder.dump();
    }
}

// engine's torn system starts a Jacobian's point from its stored iterate,
// zero before its first solve, where the pipe's Reynolds number is 0: the
// first evaluation at the directional derivative's base point divides by it,
// and the solver recovers. Nothing reaches the host as an error, and the call
// answers fmi2OK.
TEST_F(EdgeSequences, RecoveredFailureAtTheBasePointIsAWarning)
{
    use(kEngine);
    fmi2Component c = instances[0];
    ASSERT_NE(c, nullptr) << recorder.dump();
    Watchdog watchdog("engine", 60);
    ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << recorder.dump();
    const fmi2ValueReference parameter = vr(1, 0);
    const double zero = 0.0, seed = 1.0;
    ASSERT_EQ(unit.fmi2SetReal(c, &parameter, 1, &zero), fmi2OK);
    recorder.messages.clear();
    double dz[kOutputCount] = {NAN, NAN};
    EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, kOutputs, kOutputCount, &parameter, 1, &seed, dz),
              fmi2OK);
    bool recovered = false;
    for (const fmuhost::Message& m : recorder.messages) {
        EXPECT_LE(m.status, fmi2Warning) << m.text;
        recovered = recovered || m.text.find("pipeMass_TLM.Re") != std::string::npos;
    }
    EXPECT_TRUE(recovered) << recorder.dump();
    for (double v : dz) EXPECT_TRUE(std::isfinite(v)) << v;
}

// ---- an ended instance, Integer conversions, derivatives that are no numbers ----

const UnitCase* const kWithStates[] = {&kKalmo, &kVelm, &kEngine, &kPardo, &kBrisa};
const fmi2Type kTypes[] = {fmi2CoSimulation, fmi2ModelExchange};

const char* typeName(fmi2Type t) { return t == fmi2CoSimulation ? "co-simulation" : "model exchange"; }

// One instance of a unit, of either interface type, brought to where a host
// runs it: co-simulation one step of 0.1 s on, model exchange in
// continuous-time mode after the initial event iteration.
class EndedInstance : public EdgeSequences {
protected:
    // A fresh instance of k with its experiment set up, the only one loaded.
    fmi2Component experiment(const UnitCase& k, fmi2Type type = fmi2CoSimulation)
    {
        release();
        hosttest::loadShared(k.name, &unit);
        current = &k;
        fmi2Component c = unit.fmi2Instantiate("A", type, k.guid, "", &recorder.functions,
                                               fmi2False, fmi2False);
        if (!c) return nullptr;
        instances.push_back(c);
        return unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0) == fmi2OK ? c : nullptr;
    }

    fmi2Component running(const UnitCase& k, fmi2Type type,
                          const std::vector<std::pair<fmi2ValueReference, double>>& extra = {})
    {
        fmi2Component c = experiment(k, type);
        if (!c || unit.fmi2EnterInitializationMode(c) != fmi2OK) return nullptr;
        for (const auto& list : {k.settings, extra})
            for (const auto& [r, v] : list)
                if (unit.fmi2SetReal(c, &r, 1, &v) != fmi2OK) return nullptr;
        if (unit.fmi2ExitInitializationMode(c) != fmi2OK) return nullptr;
        if (type == fmi2CoSimulation) return unit.fmi2DoStep(c, 0, 0.1, fmi2True) == fmi2OK ? c : nullptr;
        fmi2EventInfo info{};
        info.newDiscreteStatesNeeded = fmi2True;
        for (int pass = 0; info.newDiscreteStatesNeeded && pass < 100; ++pass)
            if (unit.fmi2NewDiscreteStates(c, &info) != fmi2OK) return nullptr;
        return unit.fmi2EnterContinuousTimeMode(c) == fmi2OK ? c : nullptr;
    }

    fmi2Status derivative(fmi2Component c, fmi2ValueReference by, double* dz)
    {
        const double seed = 1.0;
        for (size_t i = 0; i < kOutputCount; ++i) dz[i] = NAN;
        return unit.fmi2GetDirectionalDerivative(c, kOutputs, kOutputCount, &by, 1, &seed, dz);
    }
};

// A host that linearises at the end of a run asks for directional
// derivatives after fmi2Terminate. The ended instance answers them as the
// running one did, bit for bit, by every input and the first states, and its
// values read as before, after the calls as before them (the instance used to
// fail the call and then every read of its outputs). engine's der(m) of its
// pipe by the water contents at port b, and pardo's alike, used to differ:
// the pipe's density lags its water contents by one evaluation, and the
// running instance's downward point took them from its upward point.
// Before it, the derivative along all the known variables of the unit at
// once, seed 1 each, is the sum of their columns to the accuracy of a
// difference quotient, whose steps differ between the two (a known variable
// moves by its own step alone, by between a sixteenth and the whole of it
// together with others).
struct EndedRow {
    const UnitCase* unit;
    unsigned states, inputs;
};

TEST_F(EndedInstance, DerivativeAfterTerminateAnswersAsBeforeAndKeepsTheValues)
{
    const EndedRow rows[] = {{&kTresk, 0, 2},     {&kKalmo, 57, 15}, {&kVelm, 8, 36},
                             {&kEngine, 12, 10}, {&kPardo, 8, 4},   {&kBrisa, 738, 45}};
    for (const EndedRow& row : rows)
        for (fmi2Type type : kTypes) {
            SCOPED_TRACE(testing::Message() << row.unit->name << ", " << typeName(type));
            fmi2Component c = running(*row.unit, type);
            ASSERT_NE(c, nullptr) << recorder.dump();
            Watchdog watchdog(row.unit->name, 300);
            // every derivative and the first two outputs, by every input and the first 12 states
            std::vector<fmi2ValueReference> unknowns(kOutputs, kOutputs + kOutputCount), knowns;
            for (unsigned i = 0; i < row.states; ++i) unknowns.push_back(vr(3, i, 2));
            for (unsigned i = 0; i < row.inputs; ++i) knowns.push_back(vr(5, i));
            for (unsigned i = 0; i < row.states && i < 12; ++i) knowns.push_back(vr(2, i));
            const size_t n = unknowns.size();
            auto column = [&](fmi2ValueReference by, std::vector<double>* dz) {
                const double seed = 1.0;
                dz->assign(n, NAN);
                return unit.fmi2GetDirectionalDerivative(c, unknowns.data(), n, &by, 1, &seed, dz->data());
            };
            double y[kOutputCount], again[kOutputCount];
            ASSERT_EQ(outputs(c, y), fmi2OK) << recorder.dump();
            std::vector<std::vector<double>> before(knowns.size());
            for (size_t k = 0; k < knowns.size(); ++k)
                ASSERT_EQ(column(knowns[k], &before[k]), fmi2OK) << recorder.dump();
            std::vector<fmi2ValueReference> every = knowns;
            for (unsigned i = 12; i < row.states; ++i) every.push_back(vr(2, i));
            std::vector<double> all(n, NAN), more, sum(n, 0.0), scale(n, 0.0);
            for (size_t k = 0; k < every.size(); ++k) {
                if (k >= knowns.size()) {
                    ASSERT_EQ(column(every[k], &more), fmi2OK) << recorder.dump();
                }
                const std::vector<double>& by = k < knowns.size() ? before[k] : more;
                for (size_t j = 0; j < n; ++j) {
                    sum[j] += by[j];
                    scale[j] += std::fabs(by[j]);
                }
            }
            const std::vector<double> seeds(every.size(), 1.0);
            ASSERT_EQ(unit.fmi2GetDirectionalDerivative(c, unknowns.data(), n, every.data(), every.size(),
                                                        seeds.data(), all.data()),
                      fmi2OK)
                << recorder.dump();
            for (size_t j = 0; j < n; ++j)
                EXPECT_NEAR(all[j], sum[j], 0.05 * scale[j]) << "all at once, #r" << unknowns[j] << "#";
            ASSERT_EQ(unit.fmi2Terminate(c), fmi2OK) << recorder.dump();
            recorder.messages.clear();
            ASSERT_EQ(outputs(c, again), fmi2OK) << recorder.dump();
            for (size_t i = 0; i < kOutputCount; ++i) EXPECT_EQ(again[i], y[i]) << i;
            std::vector<double> ended, repeated;
            for (size_t k = 0; k < knowns.size(); ++k) {
                SCOPED_TRACE(testing::Message() << "by #r" << knowns[k] << "#");
                EXPECT_EQ(column(knowns[k], &ended), fmi2OK) << recorder.dump();
                for (size_t j = 0; j < n; ++j) EXPECT_EQ(ended[j], before[k][j]) << "#r" << unknowns[j] << "#";
                EXPECT_EQ(column(knowns[k], &repeated), fmi2OK) << recorder.dump();
                EXPECT_EQ(repeated, ended);
            }
            ASSERT_EQ(outputs(c, again), fmi2OK) << recorder.dump();
            for (size_t i = 0; i < kOutputCount; ++i) EXPECT_EQ(again[i], y[i]) << i;
            EXPECT_EQ(lastProblem(), "");
        }
}

// A host that linearises at the end of every run of a sweep: initialise,
// step, terminate, one derivative, reset, initialise again. Nothing of the
// derivative stays in the instance, and what a run set up is freed or reused
// by the reset: every run starts as the first one did, every block of the
// host's allocator comes back when the instance is freed, and the sanitizer
// build's leak check finds nothing (the derivative's restore used to set up
// an integrator on the ended instance, and the next initialisation another
// one over it). brisa's runs are not stepped: one step of it takes seconds,
// and what the cycle leaves does not depend on it.
TEST_F(EndedInstance, DerivativeResetAndRerunLeaveNothingBehind)
{
    for (const UnitCase* k : kAll)
        for (fmi2Type type : kTypes) {
            SCOPED_TRACE(testing::Message() << k->name << ", " << typeName(type));
            fmi2Component c = experiment(*k, type);
            ASSERT_NE(c, nullptr) << recorder.dump();
            Watchdog watchdog(k->name, 300);
            const bool stepped = type == fmi2CoSimulation && k != &kBrisa;
            double first[kOutputCount], d[kOutputCount], y[kOutputCount];
            for (int run = 0; run < 3; ++run) {
                SCOPED_TRACE(testing::Message() << "run " << run);
                if (run > 0) {
                    ASSERT_EQ(unit.fmi2Terminate(c), fmi2OK) << recorder.dump();
                    ASSERT_EQ(derivative(c, vr(5, 0), d), fmi2OK) << recorder.dump();
                    // A host's own state of the ended instance, restored into it.
                    ASSERT_EQ(unit.fmi2GetFMUstate(c, &state), fmi2OK) << recorder.dump();
                    ASSERT_EQ(unit.fmi2SetFMUstate(c, state), fmi2OK) << recorder.dump();
                    ASSERT_EQ(unit.fmi2Reset(c), fmi2OK) << recorder.dump();
                    ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
                }
                ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << recorder.dump();
                for (const auto& [r, v] : k->settings) ASSERT_EQ(unit.fmi2SetReal(c, &r, 1, &v), fmi2OK);
                ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
                ASSERT_EQ(outputs(c, y), fmi2OK) << recorder.dump();
                for (size_t i = 0; run > 0 && i < kOutputCount; ++i) EXPECT_EQ(y[i], first[i]) << i;
                if (run == 0) std::copy(y, y + kOutputCount, first);
                if (stepped) { ASSERT_EQ(unit.fmi2DoStep(c, 0, 0.1, fmi2True), fmi2OK) << recorder.dump(); }
            }
            release();
        }
}

// An instance ended by a failed step keeps what its reads answer across a
// directional derivative, whatever the derivative answers.
TEST_F(EndedInstance, DerivativeAfterAFailedStepLeavesTheFailedInstanceAsItWas)
{
    for (const UnitCase* k : {&kKalmo, &kEngine, &kPardo}) {
        SCOPED_TRACE(k->name);
        fmi2Component c = running(*k, fmi2CoSimulation);
        ASSERT_NE(c, nullptr) << recorder.dump();
        Watchdog watchdog(k->name, 120);
        for (unsigned i = 0; i < 2; ++i) {
            const fmi2ValueReference r = vr(5, i);
            const double nan = NAN;
            ASSERT_EQ(unit.fmi2SetReal(c, &r, 1, &nan), fmi2OK);
        }
        ASSERT_EQ(unit.fmi2DoStep(c, 0.1, 0.1, fmi2True), fmi2Error);
        double y[kOutputCount], d[kOutputCount], after[kOutputCount];
        const fmi2Status before = outputs(c, y);
        derivative(c, vr(2, 0), d);
        EXPECT_EQ(outputs(c, after), before);
        for (size_t i = 0; before == fmi2OK && i < kOutputCount; ++i) EXPECT_EQ(after[i], y[i]) << i;
    }
}

// FMI 2.0 forbids the set functions after fmi2Terminate: an ended instance
// refuses them as a call in a mode that does not allow it (fmi2Warning, the
// value left as it was), in every unit and both interface types; its reads
// answer as before (a set used to be taken, and the reads then failed).
TEST_F(EndedInstance, SetAfterTerminateIsRefused)
{
    const fmi2ValueReference input = vr(5, 0), text = vr(8, 0);
    const std::string refused = " at this stage, setting of variable ignored";
    for (const UnitCase* k : kAll)
        for (fmi2Type type : kTypes) {
            SCOPED_TRACE(testing::Message() << k->name << ", " << typeName(type));
            fmi2Component c = running(*k, type);
            ASSERT_NE(c, nullptr) << recorder.dump();
            Watchdog watchdog(k->name, 120);
            double u = NAN, y[kOutputCount], after[kOutputCount];
            ASSERT_EQ(unit.fmi2GetReal(c, &input, 1, &u), fmi2OK);
            ASSERT_EQ(outputs(c, y), fmi2OK) << recorder.dump();
            fmi2String start = nullptr;
            const bool hasText = unit.fmi2GetString(c, &text, 1, &start) == fmi2OK;
            const std::string startText = hasText ? start : "";
            ASSERT_EQ(unit.fmi2Terminate(c), fmi2OK) << recorder.dump();

            const double real = u + 1;
            const fmi2Integer integer = 7;
            const fmi2Boolean boolean = fmi2True;
            const fmi2String other = "another text";
            recorder.messages.clear();
            EXPECT_EQ(unit.fmi2SetReal(c, &input, 1, &real), fmi2Warning);
            EXPECT_EQ(lastProblem(), "fmiSetReal: may not change #r83886080#" + refused);
            EXPECT_EQ(unit.fmi2SetInteger(c, &input, 1, &integer), fmi2Warning);
            EXPECT_EQ(lastProblem(), "fmiSetInteger: may not change #i83886080#" + refused);
            EXPECT_EQ(unit.fmi2SetBoolean(c, &input, 1, &boolean), fmi2Warning);
            EXPECT_EQ(lastProblem(), "fmiSetBoolean: may not change #b83886080#" + refused);
            if (hasText) {
                EXPECT_EQ(unit.fmi2SetString(c, &text, 1, &other), fmi2Warning);
                EXPECT_EQ(lastProblem(), "fmi2SetString: may not change #s134217728#" + refused);
                fmi2String now = nullptr;
                ASSERT_EQ(unit.fmi2GetString(c, &text, 1, &now), fmi2OK);
                EXPECT_EQ(std::string(now), startText);
            }
            double v = NAN;
            EXPECT_EQ(unit.fmi2GetReal(c, &input, 1, &v), fmi2OK);
            EXPECT_EQ(v, u);
            ASSERT_EQ(outputs(c, after), fmi2OK) << recorder.dump();
            for (size_t i = 0; i < kOutputCount; ++i) EXPECT_EQ(after[i], y[i]) << i;
        }
}

// A Real converted to an Integer for the model has a result only inside the
// Integer range: outside it (tresk's rounded Aircraft_State, brisa's fault
// modes) the conversion is a model error that names it, and the evaluation
// fails as other model errors do (tresk's Y[1] used to read -2147483648 with
// fmi2OK for an Aircraft_State of 3e9).
TEST_F(EndedInstance, IntegerConversionOutsideTheRangeFailsTheEvaluation)
{
    const char* const outside = "is outside the range of Integer";
    const struct {
        double state;
        fmi2Status status;
        double rounded;  // Y[1] where the step succeeds
        const char* says;
    } cases[] = {
        {2.5, fmi2OK, 3, nullptr},
        {2147483646.5, fmi2OK, 2147483647, nullptr},
        {-2147483647.5, fmi2OK, -2147483648.0, nullptr},
        {2147483647.5, fmi2Error, 0, "integer(2.14748e+09)"},
        {3e9, fmi2Error, 0, "integer(3e+09)"},
        {1e300, fmi2Error, 0, "integer(1e+300)"},
        {-3e9, fmi2Error, 0, "integer(-3e+09)"},
    };
    const fmi2ValueReference state = vr(5, 0), rounded = vr(4, 1, 1);
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "Aircraft_State " << k.state);
        fmi2Component c = running(kTresk, fmi2CoSimulation);
        ASSERT_NE(c, nullptr) << recorder.dump();
        ASSERT_EQ(unit.fmi2SetReal(c, &state, 1, &k.state), fmi2OK);
        recorder.messages.clear();
        EXPECT_EQ(unit.fmi2DoStep(c, 0.1, 0.1, fmi2True), k.status) << recorder.dump();
        if (k.says) {
            EXPECT_TRUE(recorder.saw(std::string(k.says) + " " + outside)) << recorder.dump();
            continue;
        }
        double y = NAN;
        EXPECT_EQ(unit.fmi2GetReal(c, &rounded, 1, &y), fmi2OK);
        EXPECT_EQ(y, k.rounded);
    }
    // brisa rounds its fault-mode parameters (here the ram-air valve's mode
    // DP[158]) when it initialises.
    for (const double mode : {2.0, 3e9}) {
        SCOPED_TRACE(testing::Message() << "brisa, mode " << mode);
        fmi2Component c = experiment(kBrisa);
        ASSERT_NE(c, nullptr) << recorder.dump();
        const fmi2ValueReference parameter = vr(1, 158);
        ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << recorder.dump();
        ASSERT_EQ(unit.fmi2SetReal(c, &parameter, 1, &mode), fmi2OK);
        recorder.messages.clear();
        const bool inRange = mode < 2147483647.0;
        EXPECT_EQ(unit.fmi2ExitInitializationMode(c), inRange ? fmi2OK : fmi2Error) << recorder.dump();
        EXPECT_EQ(recorder.saw(std::string("integer(3e+09) ") + outside), !inRange) << recorder.dump();
    }
    // kalmo takes the integer part of its medium codes (DP[14], a tunable
    // Real) and of its heat exchanger's pass count (DP[11], an Integer
    // setting given as a Real) through the same conversion: a Real without an
    // Integer is its model error, naming the value (DP[11] used to reach the
    // correlation as -2147483648, answered fmi2OK with finite outputs).
    const double kNoInteger[] = {3e9, -3e9, 1e300, -1e300, INFINITY, -INFINITY, double(NAN)};
    for (const unsigned index : {14u, 11u})
        for (const double value : kNoInteger) {
            SCOPED_TRACE(testing::Message() << "kalmo, DP[" << index << "] = " << value);
            fmi2Component c = experiment(kKalmo);
            ASSERT_NE(c, nullptr) << recorder.dump();
            const fmi2ValueReference setting = vr(1, index);
            ASSERT_EQ(unit.fmi2SetReal(c, &setting, 1, &value), fmi2OK);
            recorder.messages.clear();
            EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2Error) << recorder.dump();
            char says[96];
            std::snprintf(says, sizeof says, "integer(%g) %s", value, outside);
            EXPECT_TRUE(recorder.saw(says)) << recorder.dump();
        }
    // A Real with an Integer part runs as that Integer does: 2.75 as the
    // default 2.
    const fmi2ValueReference passCount = vr(1, 11), output = vr(4, 1, 1);
    double asDefault = NAN;
    fmi2Component c = running(kKalmo, fmi2CoSimulation);
    ASSERT_NE(c, nullptr) << recorder.dump();
    ASSERT_EQ(unit.fmi2GetReal(c, &output, 1, &asDefault), fmi2OK);
    c = running(kKalmo, fmi2CoSimulation, {{passCount, 2.75}});
    ASSERT_NE(c, nullptr) << recorder.dump();
    double y = NAN;
    EXPECT_EQ(unit.fmi2GetReal(c, &output, 1, &y), fmi2OK);
    EXPECT_EQ(y, asDefault);
}

// A directional derivative that is not a number is no answer. With the first
// input at 1e300 (finite), engine's first output overflows to infinity at
// both perturbed points, whose difference is not a number (it used to be
// answered with fmi2OK); pardo's model meets the not-a-number inside, in a
// guarded square root, already at the base point. Both discard the call with
// a message, as an evaluation that failed without ending the instance, and
// answer again at a usable input.
TEST_F(EndedInstance, DerivativeThatIsNotANumberIsDiscarded)
{
    const fmi2ValueReference input = vr(5, 0);
    const struct {
        const UnitCase* unit;
        const char* says;
    } cases[] = {
        {&kEngine, "fmi2GetDirectionalDerivative: the derivative of #r335544320# is not a number"},
        {&kPardo, "fmi2GetDirectionalDerivative: the model failed at the base point"},
    };
    for (const auto& k : cases)
        for (fmi2Type type : kTypes) {
            SCOPED_TRACE(testing::Message() << k.unit->name << ", " << typeName(type));
            fmi2Component c = running(*k.unit, type);
            ASSERT_NE(c, nullptr) << recorder.dump();
            Watchdog watchdog(k.unit->name, 120);
            double u = NAN, d[kOutputCount];
            ASSERT_EQ(unit.fmi2GetReal(c, &input, 1, &u), fmi2OK);
            const double huge = 1e300;
            ASSERT_EQ(unit.fmi2SetReal(c, &input, 1, &huge), fmi2OK);
            recorder.messages.clear();
            EXPECT_EQ(derivative(c, input, d), fmi2Discard) << recorder.dump();
            EXPECT_EQ(lastProblem(), k.says);
            for (double v : d) EXPECT_EQ(v, 0.0);
            ASSERT_EQ(unit.fmi2SetReal(c, &input, 1, &u), fmi2OK);
            EXPECT_EQ(derivative(c, input, d), fmi2OK) << recorder.dump();
            for (double v : d) EXPECT_TRUE(std::isfinite(v)) << v;
        }
}

// The first n states and, when asked, their derivatives at the instance's point.
void readStates(const fmuhost::Unit& unit, fmi2Component c, unsigned n, std::vector<double>* x,
                std::vector<double>* dx = nullptr)
{
    x->assign(n, NAN);
    if (dx) dx->assign(n, NAN);
    for (unsigned i = 0; i < n; ++i) {
        const fmi2ValueReference state = vr(2, i), derivative = vr(3, i, 2);
        EXPECT_EQ(unit.fmi2GetReal(c, &state, 1, &(*x)[i]), fmi2OK);
        if (dx) {
            EXPECT_EQ(unit.fmi2GetReal(c, &derivative, 1, &(*dx)[i]), fmi2OK);
        }
    }
}

// A perturbation must move its known variable to measure anything, and a
// directional derivative is J·s whatever the sizes of the known variables and
// their seeds. tresk's Y[0] is U[1]: its derivative by U[1] is the seed at any
// finite U[1], from 0 to the largest Real, where a step towards the top of
// the range leaves it (the upward point is not evaluated; a difference
// towards zero measures it) and for any finite seed, from the smallest
// subnormal to 1e300; the model is never evaluated at a known variable that
// is not finite.
TEST_F(EndedInstance, KnownsOfAnySizeAndSeedAreMeasuredOrNamed)
{
    const fmi2ValueReference passed = vr(5, 1), passedOn = vr(4, 0, 1);
    const double largest = std::numeric_limits<double>::max();
    const double seeds[] = {1.0, -1.0, 1e20, 1e300, 5e-324, -5e-324};
    for (fmi2Type type : kTypes)
        for (const double u : {0.0, 1.0, 1e11, 1e20, 1e22, 1e300, -3e250, 1.79768e308, largest, -largest}) {
            SCOPED_TRACE(testing::Message() << "tresk, " << typeName(type) << ", U[1] = " << u);
            fmi2Component c = running(kTresk, type);
            ASSERT_NE(c, nullptr) << recorder.dump();
            ASSERT_EQ(unit.fmi2SetReal(c, &passed, 1, &u), fmi2OK);
            ASSERT_EQ(unit.fmi2SetDebugLogging(c, fmi2True, 0, nullptr), fmi2OK);
            for (const double seed : seeds) {
                SCOPED_TRACE(testing::Message() << "seed " << seed);
                recorder.messages.clear();
                double d = NAN;
                EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, &passedOn, 1, &passed, 1, &seed, &d), fmi2OK)
                    << recorder.dump();
                EXPECT_NEAR(d / seed, 1.0, 1e-9) << d;
                for (const char* notFinite : {"= inf", "= -inf", "(inf)", "(-inf)"})
                    EXPECT_FALSE(recorder.saw(notFinite)) << recorder.dump();
            }
        }

    // Lists of known variables, answered with the sum of their columns times
    // their seeds, each column as asked alone, where no one step measures all
    // (pardo's pipe3.m of 0.047 with its input of 315000, kalmo's
    // AirToL_HEX.Dpgh of 1e-41 with Pamb, tresk's U[1] at 1e22, a seed 1e-30
    // of another's beside the first input's of every unit), or discarded with
    // a message naming the known variable that no step moves (an infinite
    // one), the seed that is no finite number or the derivative that leaves
    // the range of Real, nothing evaluated or moved. A known variable listed
    // twice counts with both its seeds (only the last entry's counted: its
    // point overwrote the other's, and where the seeds put the two entries in
    // groups of their own, beside a known variable of another size in a
    // third, the base value of each undid the other's step); seeds whose sum
    // leaves the range name it. An unknown listed twice is answered twice.
    enum Answer { kSum, kNamedKnown, kNamedSeed, kInfinite };
    struct Row {
        const UnitCase* unit;
        std::vector<std::pair<fmi2ValueReference, double>> settings;  // also in initialisation mode
        // 0 for the second: the largest of the unit's first states
        std::vector<fmi2ValueReference> knowns;
        double value;  // of the second, NaN: as the instance holds it
        std::vector<double> seeds;
        Answer answer;
        std::vector<fmi2ValueReference> unknowns = {};  // none: the first two outputs
    };
    const fmi2ValueReference u0 = vr(5, 0), u1 = vr(5, 1), x0 = vr(2, 0), y0 = kOutputs[0];
    std::vector<Row> rows = {
        {&kTresk, {}, {u0, u1}, INFINITY, {0.0, 1.0}, kNamedKnown},
        {&kTresk, {}, {u0, u1}, -INFINITY, {1.0, 1.0}, kNamedKnown},
        {&kTresk, {}, {u0, u1}, 1e22, {1.0, 1.0}, kSum},
        {&kTresk, {}, {u0, u1}, 1.5, {1.0, 1e-30}, kSum},
        {&kTresk, {}, {u0, u1}, 1.5, {1.0, NAN}, kNamedSeed},
        {&kTresk, {}, {u0, u1}, 1.5, {-INFINITY, 1.0}, kNamedSeed},
        {&kTresk, {}, {u1, u1}, 1.5, {1.0, 1.0}, kSum},
        {&kTresk, {}, {u1, u1}, 1.5, {1.0, 1e-9}, kSum},
        {&kTresk, {}, {u1, u1}, 1.5, {2.0, -1.0}, kSum},
        {&kTresk, {}, {u1, u1}, 1.5, {1.0, -1.0}, kSum},
        {&kTresk, {}, {u1, u0, u1}, 1e22, {1.0, 1.0, 1e-30}, kSum},
        {&kTresk, {}, {u1, u1}, 1.5, {1e308, 1e308}, kNamedSeed},
        {&kTresk, {}, {u0, u1}, 1.5, {1.0, 1.0}, kSum, {y0, y0, kOutputs[1], y0}},
        {&kPardo, {}, {x0, u0}, NAN, {1.0, 1.0}, kSum},
        {&kPardo, {}, {x0, u0, x0}, NAN, {1.0, 1.0, 1e-9}, kSum},
        {&kPardo, {}, {x0, u0, x0}, NAN, {2.0, 1.0, -1.0}, kSum},
        {&kKalmo, {{vr(5, 3), 101300}}, {x0, vr(5, 3)}, NAN, {1.0, 1.0}, kSum},
        {&kPardo, {}, {x0, u0}, NAN, {1e307, 0.0}, kInfinite, {vr(3, 0, 2)}},
    };
    for (const UnitCase* k : kWithStates) rows.push_back({k, {}, {u0, 0}, NAN, {1.0, 1e-30}, kSum});
    const char* const kNamed = "fmi2GetDirectionalDerivative: #r%u# = %g cannot be perturbed by a "
                               "step that changes it measurably, no derivative by it can be "
                               "measured";
    const char* const kSeed = "fmi2GetDirectionalDerivative: the seed of #r%u# is %g, no derivative "
                              "along it can be measured";
    for (const Row& row : rows)
        for (fmi2Type type : kTypes) {
            testing::Message what;
            what << row.unit->name << ", " << typeName(type) << ", second known = " << row.value;
            for (size_t i = 0; i < row.knowns.size(); ++i)
                what << ", #r" << row.knowns[i] << "# seed " << row.seeds[i];
            SCOPED_TRACE(what);
            fmi2Component c = running(*row.unit, type, row.settings);
            ASSERT_NE(c, nullptr) << recorder.dump();
            Watchdog watchdog(row.unit->name, 120);
            std::vector<fmi2ValueReference> knowns = row.knowns;
            const size_t m = knowns.size();
            if (!std::isnan(row.value)) {
                ASSERT_EQ(unit.fmi2SetReal(c, &knowns[1], 1, &row.value), fmi2OK);
            }
            if (knowns[1] == 0) {
                // the largest of the first eight states
                std::vector<double> x;
                readStates(unit, c, 8, &x);
                unsigned largest = 0;
                for (unsigned i = 1; i < 8; ++i)
                    if (std::fabs(x[i]) > std::fabs(x[largest])) largest = i;
                knowns[1] = vr(2, largest);
            }
            std::vector<fmi2ValueReference> unknowns(kOutputs, kOutputs + kOutputCount);
            if (!row.unknowns.empty()) unknowns = row.unknowns;
            const size_t n = unknowns.size();
            double y[kOutputCount], after[kOutputCount];
            std::vector<double> u(m), dz(n, 7.0), sum(n, 0.0), scale(n, 0.0), column(n);
            ASSERT_EQ(unit.fmi2GetReal(c, knowns.data(), m, u.data()), fmi2OK) << recorder.dump();
            ASSERT_EQ(outputs(c, y), fmi2OK) << recorder.dump();
            for (size_t i = 0; row.answer == kSum && i < m; ++i) {
                const double one = 1.0;
                ASSERT_EQ(unit.fmi2GetDirectionalDerivative(c, unknowns.data(), n, &knowns[i], 1, &one,
                                                            column.data()),
                          fmi2OK)
                    << recorder.dump();
                for (size_t j = 0; j < n; ++j) {
                    sum[j] += row.seeds[i] * column[j];
                    scale[j] += std::fabs(row.seeds[i] * column[j]);
                }
            }
            recorder.messages.clear();
            const fmi2Status s = unit.fmi2GetDirectionalDerivative(c, unknowns.data(), n, knowns.data(), m,
                                                                   row.seeds.data(), dz.data());
            char says[256] = "";
            if (row.answer == kNamedKnown) std::snprintf(says, sizeof says, kNamed, knowns[1], u[1]);
            if (row.answer == kNamedSeed) {
                // the first seed that is no finite number, else the first sum
                // of a known variable's seeds that is none
                auto sumOf = [&](size_t i) {
                    double sum = 0.0;
                    for (size_t k = 0; k < m; ++k)
                        if (knowns[k] == knowns[i]) sum += row.seeds[k];
                    return sum;
                };
                size_t i = m;
                double seed = 0.0;
                for (bool summed : {false, true}) {
                    for (i = 0; i < m; ++i) {
                        seed = summed ? sumOf(i) : row.seeds[i];
                        if (!std::isfinite(seed)) break;
                    }
                    if (i < m) break;
                }
                ASSERT_LT(i, m);
                std::snprintf(says, sizeof says, kSeed, knowns[i], seed);
            }
            if (row.answer == kInfinite)
                std::snprintf(says, sizeof says,
                              "fmi2GetDirectionalDerivative: the derivative of #r%u# is infinite", unknowns[0]);
            if (row.answer == kSum) {
                EXPECT_EQ(s, fmi2OK) << recorder.dump();
                for (size_t j = 0; j < n; ++j)
                    EXPECT_NEAR(dz[j], sum[j], 1e-9 * scale[j]) << "#r" << unknowns[j] << "#";
                // Asked again, the same answer: nothing of the first call's
                // grouping of the entries stays behind.
                std::vector<double> again(n, 7.0);
                EXPECT_EQ(unit.fmi2GetDirectionalDerivative(c, unknowns.data(), n, knowns.data(), m,
                                                            row.seeds.data(), again.data()),
                          fmi2OK);
                EXPECT_EQ(again, dz);
            } else {
                EXPECT_EQ(s, fmi2Discard) << recorder.dump();
                EXPECT_EQ(lastProblem(), says);
                for (double v : dz) EXPECT_EQ(v, 0.0);
            }
            std::vector<double> v(m);
            ASSERT_EQ(unit.fmi2GetReal(c, knowns.data(), m, v.data()), fmi2OK) << recorder.dump();
            EXPECT_EQ(v, u);
            ASSERT_EQ(outputs(c, after), fmi2OK) << recorder.dump();
            for (size_t i = 0; i < kOutputCount; ++i) EXPECT_EQ(after[i], y[i]) << i;
        }
}

// Steps at a large time, where the time resolves no less than a few of its
// last bits (at 1e15 an eighth of a second): a step there that the solver
// cannot take is one explicit step when the states change over it within
// their tolerance, and refused with fmi2Discard otherwise, the instance left
// where the step began and usable. Never is the time moved on with the
// states left behind (80 steps of 0.375 s at 1e15 used to answer fmi2OK each
// with pardo's states where they started).
struct LargeTimeRow {
    const UnitCase* unit;
    unsigned states;
    double start, warmUp, h;
    bool refused;
};

TEST_F(EdgeSequences, StepsTheTimeCannotResolveMoveTheStatesOrAreRefused)
{
    const LargeTimeRow rows[] = {
        {&kPardo, 8, 1e15, 0, 0.375, true},
        {&kKalmo, 57, 1e15, 0, 0.375, true},
        {&kVelm, 8, 1e15, 0, 0.375, true},
        {&kPardo, 8, 1e12, 0, 1e-4, true},
        // The end of the step rounds to its start: no time to take a second in.
        {&kPardo, 8, 1e16, 0, 1, true},
        {&kVelm, 8, 1e16, 0, 1, true},
        // Once the start transient is over the states change slowly enough
        // for steps below the resolution of 1e6 s.
        {&kPardo, 8, 1e6, 30, 1.2e-10, false},
        {&kKalmo, 57, 1e6, 10, 1.2e-10, false},
        {&kVelm, 8, 1e6, 100, 1.2e-10, false},
    };
    for (const LargeTimeRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.unit->name << " from " << row.start << " by " << row.h);
        use(*row.unit);
        fmi2Component c = instances[0];
        ASSERT_NE(c, nullptr) << recorder.dump();
        Watchdog watchdog(row.unit->name, 300);
        ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, row.start, fmi2False, 0), fmi2OK);
        ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << recorder.dump();
        ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
        if (row.warmUp > 0) {
            ASSERT_EQ(unit.fmi2DoStep(c, row.start, row.warmUp, fmi2True), fmi2OK) << recorder.dump();
        }
        // A refused step is refused again: the instance stays usable.
        const int steps = row.refused ? 2 : 80;
        for (int n = 0; n < steps; ++n) {
            SCOPED_TRACE(testing::Message() << "step " << n);
            const double t = lastTime(c);
            std::vector<double> x, dx, after;
            double kept[kOutputCount], y[kOutputCount];
            readStates(unit, c, row.states, &x, &dx);
            ASSERT_EQ(outputs(c, kept), fmi2OK) << recorder.dump();
            recorder.messages.clear();
            const fmi2Status status = unit.fmi2DoStep(c, t, row.h, fmi2True);
            readStates(unit, c, row.states, &after);
            if (row.refused) {
                ASSERT_EQ(status, fmi2Discard) << recorder.dump();
                // The length as the time has it; the host's where its end rounds to its start.
                const double length = (t + row.h) - t > 0 ? (t + row.h) - t : row.h;
                char says[256];
                std::snprintf(says, sizeof says,
                              "fmi2DoStep: cannot step %g s from t = %.16e: below the resolution of "
                              "the time there, and the states change over it by more than their "
                              "tolerance",
                              length, t);
                EXPECT_EQ(lastProblem(), says);
                EXPECT_EQ(lastTime(c), t);
                for (unsigned i = 0; i < row.states; ++i) {
                    EXPECT_EQ(after[i], x[i]) << "X[" << i << "]";
                }
                ASSERT_EQ(outputs(c, y), fmi2OK) << recorder.dump();
                for (size_t i = 0; i < kOutputCount; ++i) EXPECT_EQ(y[i], kept[i]) << i;
                continue;
            }
            ASSERT_EQ(status, fmi2OK) << recorder.dump();
            ASSERT_EQ(lastTime(c), t + row.h);
            const double dt = lastTime(c) - t;
            ASSERT_GT(dt, 0.0);
            // Moved by the step's length: the change is the derivative's.
            for (unsigned i = 0; i < row.states; ++i) {
                EXPECT_NEAR(after[i] - x[i], dt * dx[i],
                            1e-6 * std::fabs(dt * dx[i]) + 4 * std::ldexp(std::fabs(x[i]), -52))
                    << "X[" << i << "]";
            }
        }
    }
}

// An explicit rest, a step below the resolution of a large time that moves
// the states by their derivatives, is followed by ordinary steps that go on
// from the time and the states it left: an instance restored to that point,
// which never rested, steps to the very same bits (the solver used to go on
// from its own history, from before the rest, as if it had not happened).
TEST_F(EdgeSequences, OrdinaryStepsAfterAnExplicitRestGoOnFromWhereItEnded)
{
    const LargeTimeRow rows[] = {
        {&kPardo, 8, 1e6, 30, 1.2e-10, false},
        {&kKalmo, 57, 1e6, 10, 1.2e-10, false},
        {&kVelm, 8, 1e6, 100, 1.2e-10, false},
    };
    for (const LargeTimeRow& row : rows) {
        SCOPED_TRACE(row.unit->name);
        use(*row.unit);
        fmi2Component rested = instances[0], fresh = instances[1];
        ASSERT_NE(rested, nullptr) << recorder.dump();
        ASSERT_NE(fresh, nullptr) << recorder.dump();
        Watchdog watchdog(row.unit->name, 300);
        ASSERT_EQ(unit.fmi2SetupExperiment(rested, fmi2False, 0, row.start, fmi2False, 0), fmi2OK);
        ASSERT_EQ(unit.fmi2EnterInitializationMode(rested), fmi2OK) << recorder.dump();
        ASSERT_EQ(unit.fmi2ExitInitializationMode(rested), fmi2OK) << recorder.dump();
        ASSERT_EQ(unit.fmi2DoStep(rested, row.start, row.warmUp, fmi2True), fmi2OK) << recorder.dump();
        const double t = lastTime(rested);
        std::vector<double> x, after, other;
        readStates(unit, rested, row.states, &x);
        ASSERT_EQ(unit.fmi2DoStep(rested, t, row.h, fmi2True), fmi2OK) << recorder.dump();
        ASSERT_EQ(lastTime(rested), t + row.h);
        readStates(unit, rested, row.states, &after);
        ASSERT_NE(after, x) << "the rest moves the states";
        ASSERT_EQ(unit.fmi2GetFMUstate(rested, &state), fmi2OK) << recorder.dump();
        ASSERT_EQ(unit.fmi2SetFMUstate(fresh, state), fmi2OK) << recorder.dump();
        double tNow = t + row.h;
        for (int n = 0; n < 4; ++n) {
            SCOPED_TRACE(testing::Message() << "step " << n);
            for (fmi2Component c : {rested, fresh})
                ASSERT_EQ(unit.fmi2DoStep(c, tNow, 0.25, fmi2True), fmi2OK) << recorder.dump();
            tNow += 0.25;
            readStates(unit, rested, row.states, &after);
            readStates(unit, fresh, row.states, &other);
            for (unsigned i = 0; i < row.states; ++i) EXPECT_EQ(after[i], other[i]) << "X[" << i << "]";
            double y[kOutputCount], z[kOutputCount];
            ASSERT_EQ(outputs(rested, y), fmi2OK) << recorder.dump();
            ASSERT_EQ(outputs(fresh, z), fmi2OK) << recorder.dump();
            for (size_t i = 0; i < kOutputCount; ++i) EXPECT_EQ(y[i], z[i]) << "Y[" << i << "]";
        }
    }
}

}  // namespace
