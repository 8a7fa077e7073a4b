// Instance states through the test host: a snapshot taken, the instance moved
// on and the snapshot restored gives back the values at the snapshot, and the
// same steps taken again give the same values; a serialised snapshot restored
// into a fresh instance continues the same way. Model exchange and fixed-step
// co-simulation repeat bit for bit, variable-step co-simulation within the
// integration tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fmi_cosim_test_support.h"
#include "fmi_state_test_support.h"
#include "fmi_test_support.h"
#include "fmuhost.h"

namespace {

// ---- model exchange (tests/fixtures/testmodel) --------------------------------

class MEState : public fmitest::UnitTest {
protected:
    // The unit's name is a parameter so that a derived fixture can use these helpers on another
    // build of the model.
    explicit MEState(const char* unitName = "testmodel") : fmitest::UnitTest(unitName) {}

    // Brings a new instance to continuous-time work at time t. An ASSERT that fails in here leaves
    // only this helper, not the calling test, which goes on with its next line.
    void continuous(double t)
    {
        instantiate();
        driveTo(6);
        ASSERT_EQ(unit.fmi2SetTime(c, t), fmi2OK);
    }

    // Everything a host can read of the instance at time t after setting the
    // states and the input: the values that must repeat exactly.
    std::vector<double> look(double t, double x0, double u0)
    {
        EXPECT_EQ(unit.fmi2SetTime(c, t), fmi2OK);
        // The second state follows from the time alone, so a test can work out what a restore must
        // give back: 0.25 * 0.3 after a look at 0.3.
        double x[2] = {x0, 0.25 * t};
        EXPECT_EQ(unit.fmi2SetContinuousStates(c, x, 2), fmi2OK);
        EXPECT_EQ(setReal(fmitest::kU0, u0), fmi2OK);
        // Twelve values in the order they are read: derivatives from 0, event indicators from 2,
        // states from 4 and the six reals from 6. The offsets below depend on this order.
        std::vector<double> v(2 + 2 + 2 + 4 + 2);
        EXPECT_EQ(unit.fmi2GetDerivatives(c, v.data(), 2), fmi2OK);
        EXPECT_EQ(unit.fmi2GetEventIndicators(c, v.data() + 2, 2), fmi2OK);
        EXPECT_EQ(unit.fmi2GetContinuousStates(c, v.data() + 4, 2), fmi2OK);
        const fmi2ValueReference r[] = {fmitest::kY0, fmitest::kY1, fmitest::kY2, fmitest::kY3,
                                        fmitest::kW0, fmitest::kEvaluations};
        EXPECT_EQ(unit.fmi2GetReal(c, r, 6, v.data() + 6), fmi2OK) << rec.dump();
        return v;
    }

    // Four looks at 0.1 to 0.4 after the start, 48 values in one vector. Times, states and input
    // depend only on the start and k, so two walks from the same start make identical calls, and a
    // difference between them comes from what the instance itself kept.
    std::vector<double> walk(double from)
    {
        std::vector<double> all;
        for (int k = 1; k <= 4; ++k) {
            const double t = from + 0.1 * k;
            // From 0.3 with k = 2 this sets t = 0.5, x0 = exp(-0.5), about 0.607, and u0 = 1.0.
            const std::vector<double> v = look(t, std::exp(-t), 0.5 * k);
            all.insert(all.end(), v.begin(), v.end());
        }
        return all;
    }

    // Returns a copy, because the FMI standard lets the unit reuse the memory behind the pointer
    // at a later call. A null pointer reads as an empty text.
    std::string text()
    {
        const fmi2ValueReference r = fmitest::kText;
        fmi2String s = nullptr;
        EXPECT_EQ(unit.fmi2GetString(c, &r, 1, &s), fmi2OK);
        return s ? s : "";
    }

    // Hands the status back unchecked, so that the caller decides whether a failure ends the test.
    fmi2Status setText(const char* s)
    {
        const fmi2ValueReference r = fmitest::kText;
        return unit.fmi2SetString(c, &r, 1, &s);
    }

    // The serialised bytes of a snapshot. They are held by the vector, so they can outlive both
    // the snapshot and the instance.
    std::vector<unsigned char> image(fmi2FMUstate s)
    {
        return statetest::writeImage(unit, c, s, rec);
    }
};

TEST_F(MEState, GetMoveSetGivesTheValuesAtTheGetAndRepeatsBitForBit)
{
    continuous(0.3);
    // Leaves 0.7 and 0.075 in the states, the values looked for after the restore.
    look(0.3, 0.7, 0.1);
    ASSERT_EQ(setText("saved text"), fmi2OK);
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &s), fmi2OK) << rec.dump();
    ASSERT_NE(s, nullptr);

    // The walk ends at t = 0.7 with x0 = exp(-0.7), and the text changes after it, so states and
    // text both differ from the snapshot when it is restored.
    const std::vector<double> first = walk(0.3);
    ASSERT_EQ(setText("moved on"), fmi2OK);

    // Cleared so that the count below covers the restore alone, which is expected to log exactly
    // one message.
    rec.messages.clear();
    ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK) << rec.dump();
    ASSERT_EQ(rec.messages.size(), 1u) << rec.dump();
    EXPECT_EQ(rec.messages[0].text, "fmi2SetFMUstate");
    EXPECT_EQ(rec.messages[0].status, fmi2OK);
    // Text and states are read before the second walk, since the walk sets the states itself and
    // would hide a wrong restore.
    EXPECT_EQ(text(), "saved text");
    double x[2] = {0, 0};
    ASSERT_EQ(unit.fmi2GetContinuousStates(c, x, 2), fmi2OK);
    // Exact comparison holds here: the states were set from the same double expressions and only
    // have to be stored and given back.
    EXPECT_EQ(x[0], 0.7);
    EXPECT_EQ(x[1], 0.25 * 0.3);
    EXPECT_EQ(walk(0.3), first) << "the repeated steps differ";

    // A second get into the same pointer overwrites the same record.
    const fmi2FMUstate before = s;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &s), fmi2OK);
    EXPECT_EQ(s, before);
    rec.messages.clear();
    // Freeing also sets the caller's pointer to null.
    ASSERT_EQ(unit.fmi2FreeFMUstate(c, &s), fmi2OK);
    EXPECT_EQ(s, nullptr);
    EXPECT_TRUE(rec.saw("fmi2FreeFMUstate")) << rec.dump();
}

TEST_F(MEState, SerialisedStateContinuesInAFreshInstance)
{
    continuous(0.2);
    look(0.2, 0.6, 0.3);
    ASSERT_EQ(setText("carried over"), fmi2OK);
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &s), fmi2OK);
    const std::vector<unsigned char> bytes = image(s);
    const std::vector<double> first = walk(0.2);
    ASSERT_EQ(unit.fmi2FreeFMUstate(c, &s), fmi2OK);
    // The snapshot is freed first because that call still needs the instance; from here on only
    // the bytes carry the state.
    unit.fmi2FreeInstance(c);
    c = nullptr;

    // The fresh instance stands at another time and gets another text, so "carried over" can only
    // come from the bytes.
    continuous(5.0);
    ASSERT_EQ(setText("fresh"), fmi2OK);
    fmi2FMUstate t = nullptr;
    ASSERT_EQ(unit.fmi2DeSerializeFMUstate(c, reinterpret_cast<const fmi2Byte*>(bytes.data()),
                                           bytes.size(), &t),
              fmi2OK)
        << rec.dump();
    ASSERT_NE(t, nullptr);
    std::string why;
    // Compared through the helper and not with ==, since addresses inside an image may differ
    // between two instances. The text in why says where the images part.
    EXPECT_TRUE(statetest::sameButAddresses(image(t), bytes, 8, &why)) << why;
    ASSERT_EQ(unit.fmi2SetFMUstate(c, t), fmi2OK) << rec.dump();
    EXPECT_EQ(text(), "carried over");
    EXPECT_EQ(walk(0.2), first);
    ASSERT_EQ(unit.fmi2FreeFMUstate(c, &t), fmi2OK);
}

// The snapshot is taken straight after instantiation, so the restore has to undo the
// initialisation as well as the values, and the same instance can then be initialised again.
TEST_F(MEState, SnapshotBeforeInitialisationRestoresTheInstantiatedInstance)
{
    instantiate();
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &s), fmi2OK) << rec.dump();
    driveTo(6);
    look(0.5, 0.9, 0.2);
    ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK);
    // Back in mode 0: continuous-time calls are refused again, initialisation works.
    EXPECT_EQ(unit.fmi2SetTime(c, 0.1), fmi2OK);
    EXPECT_EQ(unit.fmi2EnterEventMode(c), fmi2Warning);
    EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << rec.dump();
    EXPECT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << rec.dump();
    ASSERT_EQ(unit.fmi2FreeFMUstate(c, &s), fmi2OK);
}

TEST_F(MEState, NullArgumentsAndAFreedNullSnapshot)
{
    instantiate();
    // Cleared so that the check for silence covers just the two frees: freeing nothing is OK and
    // logs nothing.
    rec.messages.clear();
    fmi2FMUstate none = nullptr;
    EXPECT_EQ(unit.fmi2FreeFMUstate(c, &none), fmi2OK);
    EXPECT_EQ(unit.fmi2FreeFMUstate(c, nullptr), fmi2OK);
    EXPECT_TRUE(rec.messages.empty()) << rec.dump();

    size_t n = 0;
    char buffer[8];
    // The calls run while the array is being filled, in the order written, so their messages are
    // already in the recorder when the loop looks for them. Each row passes null for one argument
    // under test.
    const struct {
        fmi2Status status;
        const char* message;
    } cases[] = {
        {unit.fmi2SetFMUstate(c, nullptr), "fmi2SetFMUstate: FMUstate == NULL"},
        {unit.fmi2SerializedFMUstateSize(c, nullptr, &n), "fmi2SerializedFMUstateSize: FMUstate == NULL"},
        {unit.fmi2SerializeFMUstate(c, nullptr, buffer, sizeof buffer), "fmi2SerializeFMUstate: FMUstate == NULL"},
        {unit.fmi2DeSerializeFMUstate(c, nullptr, 8, &none), "fmi2DeSerializeFMUstate: serializedState == NULL"},
        {unit.fmi2DeSerializeFMUstate(c, buffer, 8, nullptr), "fmi2DeSerializeFMUstate: FMUstate == NULL"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(k.status, fmi2Warning) << k.message;
        EXPECT_TRUE(rec.saw(k.message)) << k.message << "\n" << rec.dump();
    }
    // The last two checks need a real snapshot: with a null one the call would be refused for
    // that, as in the rows above, before the other argument mattered.
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &s), fmi2OK);
    EXPECT_EQ(unit.fmi2SerializedFMUstateSize(c, s, nullptr), fmi2Warning);
    EXPECT_TRUE(rec.saw("fmi2SerializedFMUstateSize: size == NULL"));
    EXPECT_EQ(unit.fmi2SerializeFMUstate(c, s, nullptr, 10), fmi2Warning);
    EXPECT_TRUE(rec.saw("fmi2SerializeFMUstate: serializedState == NULL"));
    ASSERT_EQ(unit.fmi2FreeFMUstate(c, &s), fmi2OK);
}

// Sizes are asked for after both snapshots exist, when the instance holds the long text. The size
// of the first must still reflect "x", so it has to come from the snapshot and not from the
// instance.
TEST_F(MEState, TheImageSizeFollowsTheTextsOfEachSnapshot)
{
    continuous(0.1);
    fmi2FMUstate a = nullptr, b = nullptr;
    ASSERT_EQ(setText("x"), fmi2OK);
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &a), fmi2OK);
    ASSERT_EQ(setText("a much longer text than before"), fmi2OK);
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &b), fmi2OK);
    size_t na = 0, nb = 0;
    ASSERT_EQ(unit.fmi2SerializedFMUstateSize(c, a, &na), fmi2OK);
    ASSERT_EQ(unit.fmi2SerializedFMUstateSize(c, b, &nb), fmi2OK);
    // 30 characters against 1, so the images differ by 29 bytes; whatever else they hold takes the
    // same room in both.
    EXPECT_EQ(nb - na, std::strlen("a much longer text than before") - 1);
    // Each fits its own size exactly.
    EXPECT_EQ(image(a).size(), na);
    EXPECT_EQ(image(b).size(), nb);
    unit.fmi2FreeFMUstate(c, &a);
    unit.fmi2FreeFMUstate(c, &b);
}

// The same helpers and checks on the unit testmodelwin.
class MEStateWindows : public MEState {
protected:
    MEStateWindows() : MEState("testmodelwin") {}
};

TEST_F(MEStateWindows, GetMoveSetAndSerialisedRoundTrip)
{
    continuous(0.3);
    look(0.3, 0.7, 0.1);
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &s), fmi2OK) << rec.dump();
    // Serialised before the walk; the snapshot itself is restored first and the copy made from
    // these bytes after it, and both must lead to the same 48 values.
    const std::vector<unsigned char> bytes = image(s);
    const std::vector<double> first = walk(0.3);
    ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK) << rec.dump();
    EXPECT_EQ(walk(0.3), first);

    // This build always makes a new snapshot when deserialising.
    fmi2FMUstate t = s;
    ASSERT_EQ(unit.fmi2DeSerializeFMUstate(c, reinterpret_cast<const fmi2Byte*>(bytes.data()),
                                           bytes.size(), &t),
              fmi2OK)
        << rec.dump();
    EXPECT_NE(t, s);
    std::string why;
    EXPECT_TRUE(statetest::sameButAddresses(image(t), bytes, 8, &why)) << why;
    ASSERT_EQ(unit.fmi2SetFMUstate(c, t), fmi2OK);
    EXPECT_EQ(walk(0.3), first);
    // Two separate records by now, so each needs its own free.
    unit.fmi2FreeFMUstate(c, &s);
    unit.fmi2FreeFMUstate(c, &t);
}

// The snapshot is from 0.5 and the instance is put back to 0.2 before the restore. The call still
// returns fmi2OK; the warning shows only in the logged message.
TEST_F(MEStateWindows, RestoringALaterSnapshotWarnsAndGoesOn)
{
    continuous(0.5);
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &s), fmi2OK);
    ASSERT_EQ(unit.fmi2SetTime(c, 0.2), fmi2OK);
    EXPECT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK);
    EXPECT_TRUE(rec.saw("fmi2SetFMUstate: Time in FMU state later than current. The behaviour for "
                        "this is not well tested."))
        << rec.dump();
    unit.fmi2FreeFMUstate(c, &s);
}

// ---- co-simulation (tests/fixtures/cosimmodel) ------------------------------------

class CSState : public cosimtest::CoSim {
protected:
    explicit CSState(const char* unitName = "cosimmodel") : cosimtest::CoSim(unitName) {}

    // Steps of 0.1 from t, with an input change half-way; the outputs, the
    // states and the auxiliaries after each.
    std::vector<double> run(double t, int steps)
    {
        std::vector<double> all;
        for (int k = 0; k < steps; ++k) {
            // Only step steps / 2 gets 0.75, the others 0.25: with 8 steps that is k = 4, with 3
            // steps k = 1.
            EXPECT_EQ(setReal(cosimtest::kA, k == steps / 2 ? 0.75 : 0.25), fmi2OK);
            EXPECT_EQ(step(t, 0.1), fmi2OK) << rec.dump();
            // The sum is built up the same way in each run, so runs from the same start pass
            // bit-identical times to the unit.
            t += 0.1;
            const fmi2ValueReference r[] = {cosimtest::kY0, cosimtest::kY1, cosimtest::kY2,
                                            cosimtest::kEventCount, cosimtest::kAbove};
            double v[5];
            EXPECT_EQ(unit.fmi2GetReal(c, r, 5, v), fmi2OK);
            all.insert(all.end(), v, v + 5);
            // The time the instance reports is the sixth value of each step, so a step that ends
            // elsewhere shows up in the comparison.
            all.push_back(time());
        }
        return all;
    }

    std::vector<unsigned char> image(fmi2FMUstate s)
    {
        return statetest::writeImage(unit, c, s, rec);
    }

    // The margin is absolute near zero and relative for large values: at tol = 1e-6 a value of 0
    // may be off by 1e-6 and a value of 3 by 4e-6. Sizes are compared first because the loop
    // indexes both vectors by the length of a.
    void expectNear(const std::vector<double>& a, const std::vector<double>& b, double tol)
    {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR(a[i], b[i], tol * (1.0 + std::fabs(b[i]))) << "value " << i;
    }
};

TEST_F(CSState, FixedStepRepeatsBitForBit)
{
    start(10.0, {{cosimtest::kFixedFlag, 1.0}, {cosimtest::kFixedStep, 0.05}});
    run(0.0, 3);
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &s), fmi2OK) << rec.dump();
    // Read from the instance and not written as 0.3, since three additions of 0.1 do not give
    // exactly 0.3 in doubles.
    const double t0 = time();
    const std::vector<double> first = run(t0, 8);
    ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK) << rec.dump();
    EXPECT_EQ(time(), t0);
    EXPECT_EQ(run(t0, 8), first);

    // Serialised, restored into a fresh instance: the same values again.
    const std::vector<unsigned char> bytes = image(s);
    ASSERT_EQ(unit.fmi2FreeFMUstate(c, &s), fmi2OK);
    unit.fmi2FreeInstance(c);
    c = nullptr;
    start(10.0, {{cosimtest::kFixedFlag, 1.0}, {cosimtest::kFixedStep, 0.05}});
    fmi2FMUstate t = nullptr;
    ASSERT_EQ(unit.fmi2DeSerializeFMUstate(c, reinterpret_cast<const fmi2Byte*>(bytes.data()),
                                           bytes.size(), &t),
              fmi2OK)
        << rec.dump();
    ASSERT_EQ(unit.fmi2SetFMUstate(c, t), fmi2OK) << rec.dump();
    EXPECT_EQ(time(), t0);
    EXPECT_EQ(run(t0, 8), first);
    ASSERT_EQ(unit.fmi2FreeFMUstate(c, &t), fmi2OK);
}

TEST_F(CSState, VariableStepRepeatsWithinTheTolerance)
{
    // The relation X[0] > 0.5 changes at t = ln 2, inside the repeated steps.
    start();
    // Five steps reach 0.5. The six repeated ones go on to 1.1, and ln 2, about 0.693, falls in
    // the second of them.
    run(0.0, 5);
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &s), fmi2OK) << rec.dump();
    const double t0 = time();
    const std::vector<double> first = run(t0, 6);
    ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK) << rec.dump();
    EXPECT_EQ(time(), t0);
    // The event count is among these values. Being a whole number, it has to match exactly to stay
    // within so small a margin.
    expectNear(run(t0, 6), first, 1e-6);

    const std::vector<unsigned char> bytes = image(s);
    ASSERT_EQ(unit.fmi2FreeFMUstate(c, &s), fmi2OK);
    unit.fmi2FreeInstance(c);
    c = nullptr;
    start();
    // Unlike the fixed-step test, the fresh instance has already taken steps of its own, so the
    // restore has to replace an integration under way at 0.2 with the state at 0.5.
    run(0.0, 2);
    fmi2FMUstate t = nullptr;
    ASSERT_EQ(unit.fmi2DeSerializeFMUstate(c, reinterpret_cast<const fmi2Byte*>(bytes.data()),
                                           bytes.size(), &t),
              fmi2OK)
        << rec.dump();
    ASSERT_EQ(unit.fmi2SetFMUstate(c, t), fmi2OK) << rec.dump();
    EXPECT_EQ(time(), t0);
    expectNear(run(t0, 6), first, 1e-6);
    ASSERT_EQ(unit.fmi2FreeFMUstate(c, &t), fmi2OK);
}

// The reference run goes straight on from the snapshot while the repeated one starts the
// integrator anew, so they are compared within a tolerance and not bit for bit.
TEST_F(CSState, RestoreAfterTerminateStartsTheIntegratorAgain)
{
    start();
    run(0.0, 2);
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &s), fmi2OK);
    const double t0 = time();
    const std::vector<double> first = run(t0, 3);
    ASSERT_EQ(unit.fmi2Terminate(c), fmi2OK);
    ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK) << rec.dump();
    expectNear(run(t0, 3), first, 1e-6);
    ASSERT_EQ(unit.fmi2FreeFMUstate(c, &s), fmi2OK);
}

// A step the model ended (fmi2Discard) or that failed (fmi2Error, which
// terminates the instance), each made to happen by a parameter set after the
// state was taken: the restore brings the parameter back, and the steps
// repeat those from a plain restore bit for bit, in fixed-step mode and with
// the integrator restarted at the stored state.
TEST_F(CSState, RestoreAfterTheModelEndedAStepOrAStepFailed)
{
    // The parameter's value is a time after the stored one: the model asks
    // for termination at the event evaluation the change itself causes, and
    // fails inside the step.
    const struct {
        const char* what;
        fmi2ValueReference parameter;
        double after;
        fmi2Status status;
    } cases[] = {{"terminated by the model", cosimtest::kTerminateFrom, 0, fmi2Discard},
                 {"failed evaluation", cosimtest::kFailAfter, 0.05, fmi2Error}};
    for (const bool fixed : {true, false}) {
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (fixed ? ", fixed step" : ", variable step"));
            if (fixed)
                start(10.0, {{cosimtest::kFixedFlag, 1.0}, {cosimtest::kFixedStep, 0.05}});
            else
                start();
            run(0.0, 3);
            fmi2FMUstate s = nullptr;
            ASSERT_EQ(unit.fmi2GetFMUstate(c, &s), fmi2OK) << rec.dump();
            const double t0 = time();
            // The reference run also begins with a restore. Going straight on would keep the
            // integrator's history, and in variable-step mode the exact comparison below could
            // then fail.
            ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK);
            const std::vector<double> plain = run(t0, 4);
            ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK);
            // With t0 about 0.3 the first case sets the stored time itself, the second about 0.35,
            // which lies inside the step from 0.3 to 0.4.
            ASSERT_EQ(setReal(k.parameter, t0 + k.after), fmi2OK);
            EXPECT_EQ(step(t0, 0.1), k.status) << rec.dump();
            ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK) << rec.dump();
            // This also shows that the parameter came back: left as set above, it would spoil the
            // steps again.
            EXPECT_EQ(run(t0, 4), plain);
            ASSERT_EQ(unit.fmi2FreeFMUstate(c, &s), fmi2OK);
            // Each pass of the loops starts an instance of its own, so this one is given back
            // here, after its snapshot.
            unit.fmi2FreeInstance(c);
            c = nullptr;
        }
    }
}

// The same co-simulation helpers on the unit cosimmodelwin.
class CSStateWindows : public CSState {
protected:
    CSStateWindows() : CSState("cosimmodelwin") {}
};

// Covers the restore within one instance in fixed-step mode; the state is not serialised here.
TEST_F(CSStateWindows, FixedStepRepeatsBitForBit)
{
    start(10.0, {{cosimtest::kFixedFlag, 1.0}, {cosimtest::kFixedStep, 0.05}});
    run(0.0, 3);
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(unit.fmi2GetFMUstate(c, &s), fmi2OK) << rec.dump();
    const double t0 = time();
    const std::vector<double> first = run(t0, 8);
    ASSERT_EQ(unit.fmi2SetFMUstate(c, s), fmi2OK) << rec.dump();
    EXPECT_EQ(run(t0, 8), first);
    ASSERT_EQ(unit.fmi2FreeFMUstate(c, &s), fmi2OK);
}

}  // namespace
