// Restarting a co-simulation from a stored state, as a master does after a
// failure, checked the same way on the Linux libraries (tests/host) and on
// the Windows DLLs under wine (tests/windows): a unit stores a state while
// stepping, is interrupted (it terminates, a step fails and terminates it, it
// is reset) and is restored; from there it steps exactly as after a restore
// with nothing in between (bit for bit: both restart the integrator at the
// stored state), and within the integration tolerance of the run that was
// never interrupted. The interruptions close the instance's table objects
// and release its integrator; the restore brings both back.
//
// A deserialised state carries no table objects: restored into an instance
// that has none (never initialised, or terminated) it is refused, and the
// instance stays as it was.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fmi_state_test_support.h"
#include "fmuhost.h"

namespace restarttest {

constexpr fmi2ValueReference vr(unsigned category, unsigned index, unsigned level = 0)
{
    return (level << 28) | (category << 24) | index;
}

constexpr unsigned kOutput = 4, kInput = 5;

using statetest::Bytes;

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
// makes every run costly, restarts in a test of its own.
inline const UnitCase kUnits[] = {
    {"tresk", "{f0b9ad6a-61ef-4411-a683-3051577cc540}", 2, 2, -1, false, true, {}, 0.1, 2, 3},
    {"kalmo", "{6aaa598d-7dd8-48e5-a617-a5da771ad64f}", 5, 15, -1, true, false,
     {{vr(kInput, 1), 0.4}, {vr(kInput, 2), 288.15}, {vr(kInput, 3), 101300},
      {vr(kInput, 4), 100000}, {vr(kInput, 9), 100000}, {vr(kInput, 14), 263.15}},
     0.5, 2, 3},
    {"velm", "{5d0c3b7e-9a41-4f2e-b8d6-1c7a20e4f953}", 18, 36, 16, true, false, {}, 0.5, 2, 3},
    {"engine", "{5d0c6e2a-93b4-4f1e-8a7d-2c61b0e4f953}", 7, 10, 5, true, false, {}, 0.5, 2, 3},
    {"pardo", "{3c9e5a27-8d41-4f6b-9a0e-2b7d61c4f5a8}", 6, 4, 4, false, false, {}, 0.5, 2, 3},
};

// The unit's name stands for its case in test names.
inline void PrintTo(const UnitCase& u, std::ostream* os) { *os << u.name; }

inline const UnitCase& unitCase(const std::string& name)
{
    for (const UnitCase& u : kUnits)
        if (name == u.name) return u;
    ADD_FAILURE() << "no case for " << name;
    return kUnits[0];
}

enum class Interruption { Terminate, FailedStep, Reset };

struct InterruptionCase {
    const char* what;
    Interruption kind;
};

inline const InterruptionCase kInterruptions[] = {
    {"terminated", Interruption::Terminate},
    {"a step failed", Interruption::FailedStep},
    {"reset", Interruption::Reset},
};

// Co-simulation instances of one unit and the states taken of them, all
// released at the end; then no block of the host's allocator may be live.
class Session {
public:
    Session(const fmuhost::Unit& unit, const UnitCase& u) : unit_(unit), u_(u) {}
    ~Session()
    {
        for (auto& s : states_) unit_.fmi2FreeFMUstate(s.first, &s.second);
        for (fmi2Component c : instances_) unit_.fmi2FreeInstance(c);
        EXPECT_EQ(recorder.liveBlocks, 0) << "memory not given back to the host";
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    fmi2Component instantiate()
    {
        fmi2Component c = unit_.fmi2Instantiate(u_.name, fmi2CoSimulation, u_.guid, "",
                                                &recorder.functions, fmi2False, fmi2False);
        EXPECT_NE(c, nullptr) << recorder.dump();
        if (c) instances_.push_back(c);
        return c;
    }
    bool initialise(fmi2Component c)
    {
        EXPECT_EQ(unit_.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
        EXPECT_EQ(unit_.fmi2EnterInitializationMode(c), fmi2OK) << recorder.dump();
        for (const auto& v : u_.initial)
            EXPECT_EQ(unit_.fmi2SetReal(c, &v.first, 1, &v.second), fmi2OK);
        const fmi2Status s = unit_.fmi2ExitInitializationMode(c);
        EXPECT_EQ(s, fmi2OK) << recorder.dump();
        return s == fmi2OK;
    }
    // An initialised instance that took the steps before the stored state.
    fmi2Component started()
    {
        fmi2Component c = instantiate();
        if (!c || !initialise(c)) return nullptr;
        return run(c, 0, u_.before).size() == u_.before * u_.outputs ? c : nullptr;
    }
    double storedTime() const { return u_.before * u_.step; }

    fmi2FMUstate store(fmi2Component c)
    {
        states_.emplace_back(c, nullptr);
        EXPECT_EQ(unit_.fmi2GetFMUstate(c, &states_.back().second), fmi2OK) << recorder.dump();
        return states_.back().second;
    }
    Bytes image(fmi2Component c, fmi2FMUstate s) { return statetest::writeImage(unit_, c, s, recorder); }
    fmi2FMUstate fromImage(fmi2Component c, const Bytes& b)
    {
        states_.emplace_back(c, nullptr);
        EXPECT_EQ(unit_.fmi2DeSerializeFMUstate(c, reinterpret_cast<const fmi2Byte*>(b.data()),
                                                b.size(), &states_.back().second),
                  fmi2OK)
            << recorder.dump();
        return states_.back().second;
    }

    // The outputs after each of n steps from t; empty when a step fails.
    std::vector<double> run(fmi2Component c, double t, int n)
    {
        std::vector<fmi2ValueReference> refs;
        for (unsigned i = 0; i < u_.outputs; ++i) refs.push_back(vr(kOutput, i, 1));
        std::vector<double> all;
        for (int k = 0; k < n; ++k, t += u_.step) {
            const fmi2Status s = unit_.fmi2DoStep(c, t, u_.step, fmi2True);
            EXPECT_EQ(s, fmi2OK) << "step from " << t << "\n" << recorder.dump();
            if (s != fmi2OK) return {};
            std::vector<double> y(u_.outputs, NAN);
            EXPECT_EQ(unit_.fmi2GetReal(c, refs.data(), refs.size(), y.data()), fmi2OK);
            all.insert(all.end(), y.begin(), y.end());
        }
        return all;
    }

    // The same run, bit for bit (or within `tolerance` of each value's size),
    // but for the processor time.
    void expectSame(const std::vector<double>& got, const std::vector<double>& want,
                    double tolerance = 0)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (static_cast<int>(i % u_.outputs) == u_.cpuTimeOutput) continue;
            if (tolerance == 0)
                EXPECT_EQ(got[i], want[i]) << "output " << i % u_.outputs << ", step " << i / u_.outputs + 1;
            else
                EXPECT_NEAR(got[i], want[i], tolerance * (1 + std::fabs(want[i])))
                    << "output " << i % u_.outputs << ", step " << i / u_.outputs + 1;
        }
    }

    // A step with every input unusable fails in the integration, which
    // terminates the instance.
    fmi2Status failStep(fmi2Component c, double t)
    {
        for (unsigned i = 0; i < u_.inputs; ++i) {
            const fmi2ValueReference r = vr(kInput, i);
            const double nan = NAN;
            EXPECT_EQ(unit_.fmi2SetReal(c, &r, 1, &nan), fmi2OK);
        }
        return unit_.fmi2DoStep(c, t, u_.step, fmi2True);
    }

    fmuhost::Recorder recorder;

private:
    const fmuhost::Unit& unit_;
    const UnitCase& u_;
    std::vector<fmi2Component> instances_;
    std::vector<std::pair<fmi2Component, fmi2FMUstate>> states_;
};

// Restored after each interruption, the instance steps as from a plain
// restore; that restore within the tolerance of the uninterrupted run.
inline void expectRestarts(const fmuhost::Unit& unit, const UnitCase& u)
{
    Session session(unit, u);
    fmi2Component c = session.started();
    ASSERT_NE(c, nullptr);
    const double t0 = session.storedTime();
    fmi2FMUstate s = session.store(c);
    const std::vector<double> uninterrupted = session.run(c, t0, u.after);
    ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK) << session.recorder.dump();
    const std::vector<double> restored = session.run(c, t0, u.after);
    session.expectSame(restored, uninterrupted, 1e-4);

    for (const InterruptionCase& k : kInterruptions) {
        SCOPED_TRACE(std::string("restored after the instance was ") + k.what);
        ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK) << session.recorder.dump();
        ASSERT_EQ(session.run(c, t0, 1).size(), u.outputs);
        switch (k.kind) {
        case Interruption::Terminate:
            ASSERT_EQ(unit.fmi2Terminate(c), fmi2OK);
            break;
        case Interruption::FailedStep:
            ASSERT_EQ(session.failStep(c, t0 + u.step), fmi2Error) << session.recorder.dump();
            break;
        case Interruption::Reset:
            ASSERT_EQ(unit.fmi2Reset(c), fmi2OK);
            break;
        }
        ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK) << session.recorder.dump();
        session.expectSame(session.run(c, t0, u.after), restored);
    }
}

// A deserialised state restored into an initialised instance steps as the
// instance it came from, also when that instance has since terminated (it
// keeps its tables until it is reset or freed); into one without tables it is
// refused where the model needs them, and the instance is left as it was.
inline void expectDeserialisedRestarts(const fmuhost::Unit& unit, const UnitCase& u)
{
    Session session(unit, u);
    fmi2Component c = session.started();
    ASSERT_NE(c, nullptr);
    const double t0 = session.storedTime();
    const Bytes b = session.image(c, session.store(c));
    ASSERT_FALSE(b.empty());

    fmi2Component other = session.instantiate();
    ASSERT_TRUE(other && session.initialise(other));
    ASSERT_EQ(unit.fmi2SetFMUstate(other, session.fromImage(other, b)), fmi2OK)
        << session.recorder.dump();
    const std::vector<double> expected = session.run(other, t0, u.after);
    ASSERT_EQ(expected.size(), u.after * u.outputs);

    for (const bool terminated : {false, true}) {
        if (u.stateless && !terminated) continue;
        SCOPED_TRACE(terminated ? "into a terminated instance" : "into a fresh instance");
        fmi2Component bare = session.instantiate();
        ASSERT_NE(bare, nullptr);
        if (terminated) {
            ASSERT_TRUE(session.initialise(bare));
            ASSERT_EQ(unit.fmi2Terminate(bare), fmi2OK);
        }
        fmi2FMUstate t = session.fromImage(bare, b);
        session.recorder.messages.clear();
        if (!u.tables || terminated) {
            ASSERT_EQ(unit.fmi2SetFMUstate(bare, t), fmi2OK) << session.recorder.dump();
            session.expectSame(session.run(bare, t0, u.after), expected);
            continue;
        }
        EXPECT_EQ(unit.fmi2SetFMUstate(bare, t), fmi2Error);
        EXPECT_TRUE(
            session.recorder.saw("fmi2SetFMUstate: the FMUstate needs the model's table objects"))
            << session.recorder.dump();
        EXPECT_TRUE(session.initialise(bare)) << "still in its instantiated mode";
    }
}

}  // namespace restarttest
