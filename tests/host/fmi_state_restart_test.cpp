// Restarting from a stored state, as a co-simulation master does after a
// failure: every unit stores a state while stepping, is interrupted (it
// terminates, a step fails and terminates it, it is reset) and is restored;
// from there it steps exactly as after a restore with nothing in between
// (bit for bit: both restart the integrator at the stored state), and within
// the integration tolerance of the run that was never interrupted. The
// interruptions close the instance's table objects and release its
// integrator; the restore brings both back.
//
// A deserialised state carries no table objects: restored into an instance
// that has none (never initialised, or terminated) it is refused, and the
// instance stays as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fmi_state_test_support.h"
#include "fmuhost.h"
#include "host_test_support.h"

namespace {

using hosttest::vr;
using statetest::Bytes;

constexpr unsigned kOutput = 4, kInput = 5;

struct UnitCase {
    const char* name;
    const char* guid;
    unsigned outputs;
    unsigned inputs;
    int cpuTimeOutput;  // the processor time the model reports: no two runs agree on it
    bool tables;        // the model builds table objects at initialisation
    bool stateless;     // a co-simulation gains a dummy state at initialisation,
                        // so its images fit initialised instances only
    std::vector<std::pair<fmi2ValueReference, double>> initial;  // set in initialisation mode
    double step;
    int before;  // steps before the state is stored
    int after;   // steps compared after it
};

// kalmo at the operating point of its tests (Mach 0.4 at sea level, loop
// ports at 1 bar, lowest supply temperature of the cooling air 263.15 K);
// the others at their declared start values. brisa, whose start transient
// makes every run costly, restarts in the retry test below.
const UnitCase kUnits[] = {
    {"tresk", "{f0b9ad6a-61ef-4411-a683-3051577cc540}", 2, 2, -1, false, true, {}, 0.1, 2, 3},
    {"kalmo", "{6aaa598d-7dd8-48e5-a617-a5da771ad64f}", 5, 15, -1, true, false,
     {{vr(kInput, 1), 0.4}, {vr(kInput, 2), 288.15}, {vr(kInput, 3), 101300},
      {vr(kInput, 4), 100000}, {vr(kInput, 9), 100000}, {vr(kInput, 14), 263.15}},
     0.5, 2, 3},
    {"velm", "{5d0c3b7e-9a41-4f2e-b8d6-1c7a20e4f953}", 18, 36, 16, true, false, {}, 0.5, 2, 3},
    {"engine", "{5d0c6e2a-93b4-4f1e-8a7d-2c61b0e4f953}", 7, 10, 5, true, false, {}, 0.5, 2, 3},
    {"pardo", "{3c9e5a27-8d41-4f6b-9a0e-2b7d61c4f5a8}", 6, 4, 4, false, false, {}, 0.5, 2, 3},
};

enum class Interruption { Terminate, FailedStep, Reset };

struct InterruptionCase {
    const char* what;
    Interruption kind;
};

const InterruptionCase kInterruptions[] = {
    {"terminated", Interruption::Terminate},
    {"a step failed", Interruption::FailedStep},
    {"reset", Interruption::Reset},
};

class Restart : public ::testing::TestWithParam<UnitCase> {
protected:
    void SetUp() override { hosttest::loadShared(GetParam().name, &unit); }
    void TearDown() override
    {
        for (auto& s : states) unit.fmi2FreeFMUstate(s.first, &s.second);
        for (fmi2Component c : instances) unit.fmi2FreeInstance(c);
        EXPECT_EQ(recorder.liveBlocks, 0) << "memory not given back to the host";
    }

    fmi2Component instantiate()
    {
        fmi2Component c = unit.fmi2Instantiate(GetParam().name, fmi2CoSimulation, GetParam().guid,
                                               "", &recorder.functions, fmi2False, fmi2False);
        EXPECT_NE(c, nullptr) << recorder.dump();
        if (c) instances.push_back(c);
        return c;
    }
    bool initialise(fmi2Component c)
    {
        EXPECT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
        EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << recorder.dump();
        for (const auto& v : GetParam().initial)
            EXPECT_EQ(unit.fmi2SetReal(c, &v.first, 1, &v.second), fmi2OK);
        const fmi2Status s = unit.fmi2ExitInitializationMode(c);
        EXPECT_EQ(s, fmi2OK) << recorder.dump();
        return s == fmi2OK;
    }
    fmi2FMUstate store(fmi2Component c)
    {
        states.emplace_back(c, nullptr);
        EXPECT_EQ(unit.fmi2GetFMUstate(c, &states.back().second), fmi2OK) << recorder.dump();
        return states.back().second;
    }
    Bytes image(fmi2Component c, fmi2FMUstate s)
    {
        size_t n = 0;
        EXPECT_EQ(unit.fmi2SerializedFMUstateSize(c, s, &n), fmi2OK) << recorder.dump();
        Bytes b(n);
        EXPECT_EQ(unit.fmi2SerializeFMUstate(c, s, reinterpret_cast<fmi2Byte*>(b.data()), n),
                  fmi2OK);
        return b;
    }
    fmi2FMUstate fromImage(fmi2Component c, const Bytes& b)
    {
        states.emplace_back(c, nullptr);
        EXPECT_EQ(unit.fmi2DeSerializeFMUstate(c, reinterpret_cast<const fmi2Byte*>(b.data()),
                                               b.size(), &states.back().second),
                  fmi2OK)
            << recorder.dump();
        return states.back().second;
    }

    // The outputs after each of n steps from t; empty when a step fails.
    std::vector<double> run(fmi2Component c, double t, int n)
    {
        const UnitCase& u = GetParam();
        std::vector<fmi2ValueReference> refs;
        for (unsigned i = 0; i < u.outputs; ++i) refs.push_back(vr(kOutput, i, 1));
        std::vector<double> all;
        for (int k = 0; k < n; ++k, t += u.step) {
            const fmi2Status s = unit.fmi2DoStep(c, t, u.step, fmi2True);
            EXPECT_EQ(s, fmi2OK) << "step from " << t << "\n" << recorder.dump();
            if (s != fmi2OK) return {};
            std::vector<double> y(u.outputs, NAN);
            EXPECT_EQ(unit.fmi2GetReal(c, refs.data(), refs.size(), y.data()), fmi2OK);
            all.insert(all.end(), y.begin(), y.end());
        }
        return all;
    }

    // The same run, bit for bit, but for the processor time.
    void expectSame(const std::vector<double>& got, const std::vector<double>& want)
    {
        ASSERT_EQ(got.size(), want.size());
        const unsigned n = GetParam().outputs;
        for (size_t i = 0; i < got.size(); ++i)
            if (static_cast<int>(i % n) != GetParam().cpuTimeOutput)
                EXPECT_EQ(got[i], want[i]) << "output " << i % n << " after step " << i / n + 1;
    }

    // A step with every input unusable fails in the integration, which
    // terminates the instance.
    fmi2Status failStep(fmi2Component c, double t)
    {
        for (unsigned i = 0; i < GetParam().inputs; ++i) {
            const fmi2ValueReference r = vr(kInput, i);
            const double nan = NAN;
            EXPECT_EQ(unit.fmi2SetReal(c, &r, 1, &nan), fmi2OK);
        }
        return unit.fmi2DoStep(c, t, GetParam().step, fmi2True);
    }

    fmuhost::Unit unit;
    fmuhost::Recorder recorder;
    std::vector<fmi2Component> instances;
    std::vector<std::pair<fmi2Component, fmi2FMUstate>> states;
};

TEST_P(Restart, AfterTerminationFailureOrResetGoesOnAsFromTheStoredState)
{
    const UnitCase& u = GetParam();
    fmi2Component c = instantiate();
    ASSERT_TRUE(c && initialise(c));
    ASSERT_EQ(run(c, 0, u.before).size(), u.before * u.outputs);
    const double t0 = u.before * u.step;
    fmi2FMUstate s = store(c);
    const std::vector<double> uninterrupted = run(c, t0, u.after);
    ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK) << recorder.dump();
    const std::vector<double> restored = run(c, t0, u.after);
    ASSERT_EQ(restored.size(), uninterrupted.size());
    for (size_t i = 0; i < restored.size(); ++i)
        if (static_cast<int>(i % u.outputs) != u.cpuTimeOutput)
            EXPECT_NEAR(restored[i], uninterrupted[i], 1e-4 * (1 + std::fabs(uninterrupted[i])))
                << "output " << i % u.outputs;

    for (const InterruptionCase& k : kInterruptions) {
        SCOPED_TRACE(std::string("restored after the instance was ") + k.what);
        ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK) << recorder.dump();
        ASSERT_EQ(run(c, t0, 1).size(), u.outputs);
        switch (k.kind) {
        case Interruption::Terminate:
            ASSERT_EQ(unit.fmi2Terminate(c), fmi2OK);
            break;
        case Interruption::FailedStep:
            ASSERT_EQ(failStep(c, t0 + u.step), fmi2Error) << recorder.dump();
            break;
        case Interruption::Reset:
            ASSERT_EQ(unit.fmi2Reset(c), fmi2OK);
            break;
        }
        ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK) << recorder.dump();
        expectSame(run(c, t0, u.after), restored);
    }
}

TEST_P(Restart, DeserialisedStateNeedsAnInstanceWithTables)
{
    const UnitCase& u = GetParam();
    fmi2Component c = instantiate();
    ASSERT_TRUE(c && initialise(c));
    ASSERT_EQ(run(c, 0, u.before).size(), u.before * u.outputs);
    const double t0 = u.before * u.step;
    const Bytes b = image(c, store(c));
    ASSERT_FALSE(b.empty());

    // Into an initialised instance, which keeps its own tables.
    fmi2Component other = instantiate();
    ASSERT_TRUE(other && initialise(other));
    ASSERT_EQ(unit.fmi2SetFMUstate(other, fromImage(other, b)), fmi2OK) << recorder.dump();
    const std::vector<double> expected = run(other, t0, u.after);
    ASSERT_EQ(expected.size(), u.after * u.outputs);

    // Into one that has none: refused with nothing changed where the model
    // needs tables; the instance is still fit to be initialised.
    for (const bool terminated : {false, true}) {
        if (u.stateless && !terminated) continue;
        SCOPED_TRACE(terminated ? "into a terminated instance" : "into a fresh instance");
        fmi2Component bare = instantiate();
        ASSERT_NE(bare, nullptr);
        if (terminated) {
            ASSERT_TRUE(initialise(bare));
            ASSERT_EQ(unit.fmi2Terminate(bare), fmi2OK);
        }
        fmi2FMUstate t = fromImage(bare, b);
        recorder.messages.clear();
        if (!u.tables) {
            ASSERT_EQ(unit.fmi2SetFMUstate(bare, t), fmi2OK) << recorder.dump();
            expectSame(run(bare, t0, u.after), expected);
            continue;
        }
        EXPECT_EQ(unit.fmi2SetFMUstate(bare, t), fmi2Error);
        EXPECT_TRUE(recorder.saw("fmi2SetFMUstate: the FMUstate needs the model's table objects"))
            << recorder.dump();
        if (terminated) {
            EXPECT_EQ(unit.fmi2DoStep(bare, t0, u.step, fmi2True), fmi2Warning)
                << "still terminated";
        } else {
            EXPECT_TRUE(initialise(bare)) << "still in its instantiated mode";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Units, Restart, ::testing::ValuesIn(kUnits),
                         [](const ::testing::TestParamInfo<UnitCase>& i) {
                             return std::string(i.param.name);
                         });

// brisa as a master runs it at tolerance 1e-4 with 0.5 s communication steps:
// before each step it stores the state, and when the step fails it restores
// it and takes the same interval in steps of 0.1 s. The unit's own
// integration fails the first 0.5 s step in the stiff start at this
// tolerance; so that the retry is tested however robust that integration
// becomes, the first attempt is given an input that is not a number (the
// Mach number U[1]), which fails it in the integration within seconds. Its
// retry, with the input the master meant, goes through the stiff start; the
// run then reaches 10 s, with the APU command's lag held at its built-in
// 200 kPa until the switch at 5 s and moving toward U[18] = 250 kPa after it.
// At the end the state is restored after a termination once more: the step
// from there repeats the step from a plain restore bit for bit.
class BrisaRetry : public ::testing::Test {
protected:
    void SetUp() override { hosttest::loadShared("brisa", &unit); }
    void TearDown() override
    {
        if (stored) unit.fmi2FreeFMUstate(c, &stored);
        if (c) unit.fmi2FreeInstance(c);
        EXPECT_EQ(recorder.liveBlocks, 0) << "memory not given back to the host";
    }

    // One communication interval as the master takes it; the number of
    // attempts that failed and were restored.
    int advance(double t, double h, bool sabotage = false)
    {
        EXPECT_EQ(unit.fmi2GetFMUstate(c, &stored), fmi2OK) << recorder.dump();
        if (sabotage) setReal(kMach, NAN);
        const fmi2Status first = unit.fmi2DoStep(c, t, h, fmi2True);
        if (first == fmi2OK) return 0;
        EXPECT_GE(first, fmi2Discard) << "at " << t;
        EXPECT_EQ(unit.fmi2SetFMUstate(c, stored), fmi2OK) << recorder.dump();
        const int n = static_cast<int>(std::lround(h / kRetryStep));
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(unit.fmi2DoStep(c, t + k * kRetryStep, kRetryStep, fmi2True), fmi2OK)
                << "retry from " << t + k * kRetryStep << "\n" << recorder.dump();
        return 1;
    }
    void setReal(fmi2ValueReference r, double v)
    {
        EXPECT_EQ(unit.fmi2SetReal(c, &r, 1, &v), fmi2OK);
    }
    double getReal(fmi2ValueReference r)
    {
        double v = NAN;
        EXPECT_EQ(unit.fmi2GetReal(c, &r, 1, &v), fmi2OK);
        return v;
    }
    std::vector<double> outputs()
    {
        std::vector<fmi2ValueReference> refs;
        for (unsigned i = 0; i < kOutputs; ++i) refs.push_back(vr(kOutput, i, 1));
        std::vector<double> y(kOutputs, NAN);
        EXPECT_EQ(unit.fmi2GetReal(c, refs.data(), refs.size(), y.data()), fmi2OK);
        y[kCpuTime] = 0;
        return y;
    }

    static constexpr const char* kGuid = "{e3a71c52-4b0d-4f86-9c2e-7d15b8a0f364}";
    static constexpr fmi2ValueReference kMach = vr(kInput, 1), kApuCommand = vr(kInput, 18),
                                        kApuPressureLag = vr(2, 64);
    static constexpr unsigned kOutputs = 71, kCpuTime = 69;
    static constexpr double kStep = 0.5, kRetryStep = 0.1;

    fmuhost::Unit unit;
    fmuhost::Recorder recorder;
    fmi2Component c = nullptr;
    fmi2FMUstate stored = nullptr;
};

TEST_F(BrisaRetry, FailedStepIsTakenAgainInSmallerStepsFromTheStoredState)
{
    c = unit.fmi2Instantiate("brisa", fmi2CoSimulation, kGuid, "", &recorder.functions, fmi2False,
                             fmi2False);
    ASSERT_NE(c, nullptr) << recorder.dump();
    ASSERT_EQ(unit.fmi2SetupExperiment(c, fmi2True, 1e-4, 0, fmi2False, 0), fmi2OK);
    ASSERT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK);
    setReal(kApuCommand, 250);
    ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << recorder.dump();
    const double mach = getReal(kMach);

    ASSERT_EQ(advance(0, kStep, true), 1);
    EXPECT_EQ(getReal(kMach), mach) << "the restore brings back the inputs of the stored state";
    double t = kStep;
    for (; t < 10 - 1e-9; t += kStep) {
        advance(t, kStep);
        ASSERT_FALSE(HasFailure()) << "at " << t;
        const double lag = getReal(kApuPressureLag);
        if (t + kStep <= 5 + 1e-9)
            EXPECT_NEAR(lag, 200, 1e-9) << t + kStep;
        else
            EXPECT_GT(lag, 200) << t + kStep;
    }
    EXPECT_GT(getReal(kApuPressureLag), 240);
    EXPECT_LT(getReal(kApuPressureLag), 250);

    // Restored after a termination, the instance steps as from a plain restore.
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &stored), fmi2OK);
    ASSERT_EQ(unit.fmi2DoStep(c, t, kStep, fmi2True), fmi2OK);
    ASSERT_EQ(unit.fmi2SetFMUstate(c, stored), fmi2OK);
    ASSERT_EQ(unit.fmi2DoStep(c, t, kStep, fmi2True), fmi2OK);
    const std::vector<double> restored = outputs();
    ASSERT_EQ(unit.fmi2Terminate(c), fmi2OK);
    ASSERT_EQ(unit.fmi2SetFMUstate(c, stored), fmi2OK) << recorder.dump();
    ASSERT_EQ(unit.fmi2DoStep(c, t, kStep, fmi2True), fmi2OK) << recorder.dump();
    EXPECT_EQ(outputs(), restored);
}

}  // namespace
