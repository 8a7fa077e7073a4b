// Variable access by value reference through the exports: categories,
// indices, conversions, the cache level and the model-status rules.
#include <cmath>
#include <string>

#include "fmi_test_support.h"

using namespace fmitest;

namespace {

class Access : public UnitTest {};

TEST_F(Access, IntegerAndBooleanTruncateTowardsZero)
{
    ASSERT_NE(instantiate(), nullptr);
    ASSERT_EQ(setReal(kU0, -2.7), fmi2OK);
    driveTo(1);
    fmi2Integer i = 0;
    fmi2Boolean b = 1;
    EXPECT_EQ(unit.fmi2GetInteger(c, &kU0, 1, &i), fmi2OK);
    EXPECT_EQ(i, -2);
    EXPECT_TRUE(rec.saw("fmiGetInteger: #i83886080# = -2"));
    ASSERT_EQ(setReal(kU0, 0.5), fmi2OK);
    EXPECT_EQ(unit.fmi2GetBoolean(c, &kU0, 1, &b), fmi2OK);
    EXPECT_EQ(b, 0);
    ASSERT_EQ(setReal(kU0, 1e300), fmi2OK);  // beyond int: held at the end of the range
    EXPECT_EQ(unit.fmi2GetInteger(c, &kU0, 1, &i), fmi2OK);
    EXPECT_EQ(i, 2147483647);
    const fmi2Integer three = 3;
    EXPECT_EQ(unit.fmi2SetInteger(c, &kU0, 1, &three), fmi2OK);
    EXPECT_EQ(getReal(kU0), 3.0);
}

TEST_F(Access, UnknownCategoriesAndIndicesAreRefused)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(1);
    struct Case {
        fmi2ValueReference ref;
        const char* getText;
        const char* setText;
    };
    const Case cases[] = {
        {vr(7, 0), "fmiGetReal: cannot get #r117440512#", "fmiSetReal: cannot set #r117440512#  "},
        {vr(4, 4), "fmiGetReal: cannot get #r67108868#", "fmiSetReal: cannot set #r67108868#  "},
        {vr(5, 0xFFFFFF), "fmiGetReal: cannot get #r100663295#",
         "fmiSetReal: cannot set #r100663295#  "},
        {vr(14, 2), "fmiGetReal: cannot get #r234881026#", "fmiSetReal: cannot set #r234881026#  "},
        {vr(10, 0), nullptr, "fmiSetReal: cannot set #r167772160#  "},
        {kTime, nullptr, "fmiSetReal: cannot set #r4294967295#  "},
    };
    for (const Case& k : cases) {
        double v[2] = {42.0, 42.0};
        const fmi2ValueReference refs[2] = {kX0, k.ref};
        if (k.getText) {
            EXPECT_EQ(unit.fmi2GetReal(c, refs, 2, v), fmi2Warning);
            EXPECT_EQ(lastProblem(), k.getText);
            EXPECT_EQ(v[0], 1.0);  // the references before it are delivered
            EXPECT_EQ(v[1], 42.0);
        }
        EXPECT_EQ(unit.fmi2SetReal(c, &k.ref, 1, v), fmi2Warning);
        EXPECT_EQ(lastProblem(), k.setText);
    }
    // Fixed copies of inputs and parameters can be read.
    double v = 0;
    const fmi2ValueReference fixedInput = vr(10, 1);
    EXPECT_EQ(unit.fmi2GetReal(c, &fixedInput, 1, &v), fmi2OK);
    fmi2Integer i = 0;
    const fmi2ValueReference bad = vr(2, 2);
    EXPECT_EQ(unit.fmi2GetInteger(c, &bad, 1, &i), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmiGetInteger: cannot get #i33554434#");
    fmi2String s = nullptr;
    EXPECT_EQ(unit.fmi2GetString(c, &kX0, 1, &s), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2GetString: cannot get #s33554432#");
    const fmi2ValueReference noString = vr(8, 1);
    const fmi2String text[] = {"t"};
    EXPECT_EQ(unit.fmi2SetString(c, &noString, 1, text), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2SetString: cannot set #s134217729#  ");
}

// Every value a set may store is stored, and each reference it may not is
// refused with a warning of its own: a refused reference in the middle of a
// call loses no value after it, by any setter, whatever the refusal (a
// reference that names nothing, a calculated variable no set writes, an
// ended instance). The call used to stop at the first refusal.
TEST_F(Access, EveryRefusalOfASetLosesNoOtherValue)
{
    struct Case {
        int mode;
        fmi2ValueReference refused;
        const char* why;  // the text after the reference
    };
    const char* const never = "#  ";
    const Case cases[] = {
        {1, vr(7, 0), never},        {1, vr(4, 4), never}, {1, vr(5, 0xFFFFFF), never},
        {1, vr(14, 2), never},       {1, vr(10, 0), never}, {1, kTime, never},
        {1, vr(4, 0), never},        {1, kF0, never},       {6, kW0, never},
        {6, vr(3, 1), never},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << ", #r" << k.refused << "#");
        ASSERT_NE(instantiate(), nullptr);
        driveTo(k.mode);
        const fmi2ValueReference refs[3] = {k.refused, kU0, k.refused};
        const std::string stem = k.why == never ? ": cannot set #" : ": may not change #";
        for (const char* setter : {"fmiSetReal", "fmiSetInteger", "fmiSetBoolean"}) {
            SCOPED_TRACE(setter);
            rec.messages.clear();
            const double before = getReal(kU0);
            const int given = before == 1.0 ? 0 : 1;
            fmi2Status s;
            char letter;
            if (std::string(setter) == "fmiSetReal") {
                const fmi2Real values[3] = {5, given + 0.5, 5};
                s = unit.fmi2SetReal(c, refs, 3, values);
                letter = 'r';
            } else if (std::string(setter) == "fmiSetInteger") {
                const fmi2Integer values[3] = {5, given, 5};
                s = unit.fmi2SetInteger(c, refs, 3, values);
                letter = 'i';
            } else {
                const fmi2Boolean values[3] = {fmi2True, given, fmi2True};
                s = unit.fmi2SetBoolean(c, refs, 3, values);
                letter = 'b';
            }
            EXPECT_EQ(s, fmi2Warning);
            const std::string refusal = setter + stem + letter + std::to_string(k.refused) + k.why;
            int refusals = 0;
            for (const fmuhost::Message& m : rec.messages)
                if (m.status >= fmi2Warning) {
                    EXPECT_EQ(m.text, refusal);
                    ++refusals;
                }
            EXPECT_EQ(refusals, 2);
            EXPECT_EQ(getReal(kU0), std::string(setter) == "fmiSetReal" ? given + 0.5 : given);
        }
        unit.fmi2FreeInstance(c);
        c = nullptr;
    }

    // A string set the same way; an ended instance takes none of the values
    // and refuses each.
    ASSERT_NE(instantiate(), nullptr);
    driveTo(1);
    const fmi2ValueReference strings[2] = {vr(8, 1), kText};
    const fmi2String texts[2] = {"x", "after the refused one"};
    EXPECT_EQ(unit.fmi2SetString(c, strings, 2, texts), fmi2Warning);
    EXPECT_EQ(lastProblem(), "fmi2SetString: cannot set #s134217729#  ");
    fmi2String text = nullptr;
    ASSERT_EQ(unit.fmi2GetString(c, &kText, 1, &text), fmi2OK);
    EXPECT_EQ(std::string(text), "after the refused one");
    unit.fmi2FreeInstance(c);
    ASSERT_NE(instantiate(), nullptr);
    driveTo(7);
    const fmi2ValueReference both[2] = {kU0, kK};
    const double values[2] = {0.25, 3};
    const double before[2] = {getReal(kU0), getReal(kK)};
    rec.messages.clear();
    EXPECT_EQ(unit.fmi2SetReal(c, both, 2, values), fmi2Warning);
    int refusals = 0;
    for (const fmuhost::Message& m : rec.messages) refusals += m.status >= fmi2Warning;
    EXPECT_EQ(refusals, 2) << rec.dump();
    EXPECT_EQ(getReal(kU0), before[0]);
    EXPECT_EQ(getReal(kK), before[1]);
}

TEST_F(Access, NullArraysAreRefusedUnlessEmpty)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(1);
    double v = 0;
    EXPECT_EQ(unit.fmi2GetReal(c, nullptr, 1, &v), fmi2Error);
    EXPECT_EQ(unit.fmi2GetReal(c, &kX0, 1, nullptr), fmi2Error);
    EXPECT_EQ(unit.fmi2SetInteger(c, &kX0, 1, nullptr), fmi2Error);
    EXPECT_EQ(unit.fmi2GetReal(c, nullptr, 0, nullptr), fmi2OK);
    EXPECT_EQ(unit.fmi2SetString(c, nullptr, 0, nullptr), fmi2OK);
    const fmi2String none[] = {nullptr};
    EXPECT_EQ(unit.fmi2SetString(c, &kText, 1, none), fmi2Error);
    EXPECT_EQ(unit.fmi2GetDerivatives(c, nullptr, 2), fmi2Error);
    EXPECT_EQ(unit.fmi2NewDiscreteStates(c, nullptr), fmi2Error);
    EXPECT_EQ(unit.fmi2CompletedIntegratorStep(c, fmi2True, nullptr, nullptr), fmi2Error);
    EXPECT_EQ(getReal(kX0), 1.0);  // the instance is still usable
}

TEST_F(Access, StringsAreCutAt500AndMayCarryDirectives)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(1);
    fmi2String s = nullptr;
    ASSERT_EQ(unit.fmi2GetString(c, &kText, 1, &s), fmi2OK);
    EXPECT_EQ(std::string(s), std::string(500, 'a'));  // start text of 600 characters
    const std::string longText(600, 'b');
    const fmi2String values[] = {longText.c_str()};
    ASSERT_EQ(unit.fmi2SetString(c, &kText, 1, values), fmi2OK);
    ASSERT_EQ(unit.fmi2GetString(c, &kText, 1, &s), fmi2OK);
    EXPECT_EQ(std::string(s), std::string(500, 'b'));
    const fmi2String directives[] = {"100%s%n%d"};
    ASSERT_EQ(unit.fmi2SetString(c, &kText, 1, directives), fmi2OK);
    EXPECT_TRUE(rec.saw("fmi2SetString: #s134217728# = 100%s%n%d")) << rec.dump();
}

TEST_F(Access, CacheServesGetsUntilAValueChanges)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(6);
    const double before = getReal(kEvaluations);
    getReal(kTime);  // all bits set: level 15, one evaluation
    const double once = getReal(kEvaluations);
    EXPECT_GT(once, before);
    getReal(kTime);
    getReal(kY0);
    EXPECT_EQ(getReal(kEvaluations), once);
    // A set that does not change the value leaves the cache alone.
    ASSERT_EQ(setReal(kK, 1.0), fmi2OK);
    getReal(kY0);
    EXPECT_EQ(getReal(kEvaluations), once);
    ASSERT_EQ(setReal(kU0, 0.5), fmi2OK);
    EXPECT_EQ(getReal(kY0), 2.0 * 1.0 + 0.5);
    EXPECT_GT(getReal(kEvaluations), once);
}

TEST_F(Access, EventModeEvaluatesAtLevelFiveFirstPassFirst)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(3);  // event mode, straight after initialisation
    getReal(kY0);  // asks for level 1
    EXPECT_EQ(getReal(kLastLevel), 5.0);
    EXPECT_EQ(getReal(kLastRequest), 2.0);  // the first pass of the event
    ASSERT_EQ(setReal(kU0, 0.5), fmi2OK);
    getReal(kY0);
    EXPECT_EQ(getReal(kLastLevel), 5.0);
    EXPECT_EQ(getReal(kLastRequest), 5.0);  // single evaluations afterwards
    // In continuous-time mode the level asked for is the level used.
    driveTo(0);
    fmi2EventInfo info{};
    ASSERT_EQ(unit.fmi2NewDiscreteStates(c, &info), fmi2OK);
    ASSERT_EQ(unit.fmi2EnterContinuousTimeMode(c), fmi2OK);
    ASSERT_EQ(setReal(kU0, 0.25), fmi2OK);
    getReal(kY0);
    EXPECT_EQ(getReal(kLastLevel), 1.0);
    EXPECT_EQ(getReal(kLastRequest), 0.0);
}

// Outputs, derivatives and auxiliary variables are what the model
// calculates: a set takes none of them at any stage, before initialisation
// and during it included (they used to be taken there, and an auxiliary
// variable set during initialisation could stay), by any setter, and the
// value stays the model's.
TEST_F(Access, CalculatedVariablesAreWritableAtNoStage)
{
    const fmi2ValueReference calculated[] = {kW0, vr(4, 0), kF0, kEvaluations};
    for (const int mode : {0, 1, 3, 6}) {
        ASSERT_NE(instantiate(), nullptr);
        driveTo(mode);
        for (const fmi2ValueReference r : calculated) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", #r" << r << "#");
            const double before = mode > 0 ? getReal(r) : 0.0;
            EXPECT_EQ(setReal(r, 12345.0), fmi2Warning);
            EXPECT_EQ(lastProblem(), "fmiSetReal: cannot set #r" + std::to_string(r) + "#  ");
            const fmi2Boolean t = fmi2True;
            EXPECT_EQ(unit.fmi2SetBoolean(c, &r, 1, &t), fmi2Warning);
            EXPECT_EQ(lastProblem(), "fmiSetBoolean: cannot set #b" + std::to_string(r) + "#  ");
            if (mode > 0) { EXPECT_EQ(getReal(r), before); }
        }
        // Nothing of the sets reaches the run: the evaluations are counted
        // from 0 after initialisation as well.
        if (mode == 0) driveTo(3);
        if (mode == 1) { ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << rec.dump(); }
        EXPECT_LT(getReal(kEvaluations), 100.0);
        unit.fmi2FreeInstance(c);
        c = nullptr;
    }
}

TEST_F(Access, RuntimeErrorIsDiscardForRealsAndErrorForIntegers)
{
    ASSERT_NE(instantiate(), nullptr);
    driveTo(6);
    ASSERT_EQ(setReal(kCommand, 1.0), fmi2OK);  // the model raises a runtime error
    double v = 0;
    EXPECT_EQ(unit.fmi2GetReal(c, &kY0, 1, &v), fmi2Discard);
    EXPECT_EQ(lastProblem(), "fmiGetReal: kxblock_ failed, QiErr = 1");
    EXPECT_TRUE(rec.saw("test model: runtime error on request")) << rec.dump();
    ASSERT_EQ(setReal(kCommand, 0.0), fmi2OK);
    EXPECT_EQ(getReal(kY0), 2.0);  // still usable
    ASSERT_EQ(setReal(kCommand, 1.0), fmi2OK);
    fmi2Integer i = 0;
    EXPECT_EQ(unit.fmi2GetInteger(c, &kY0, 1, &i), fmi2Error);
    EXPECT_EQ(lastProblem(), "fmiGetInteger: kxblock_ failed, QiErr = 1");
    EXPECT_EQ(unit.fmi2Terminate(c), fmi2Warning);  // terminated by the error
    const double before = getReal(kK);
    EXPECT_EQ(setReal(kK, before + 1), fmi2Warning);  // an ended instance takes no values
    EXPECT_EQ(getReal(kK), before);
}

}  // namespace
