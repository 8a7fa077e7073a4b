// Strings of generated code: room of the simple-string buffer, its marks, the
// copy into the non-temporary area and the number-to-text conversions, with
// the exact texts of the runtime errors they raise.
#include <cstring>
#include <string>

#include "kxruntime_strings.h"
#include "runtime_test_support.h"

namespace {

using vrxtest::logged;
using vrxtest::raises;
using vrxtest::reported;

// Every test starts from an empty simple-string buffer, so the expected counts of used characters
// are absolute numbers and don't depend on the test that ran before.
class SimpleStrings : public vrxtest::InstanceFixture {
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        // Moves stringmark back to simplestring; without it used() would start from whatever was
        // allocated before.
        PopMarkMarks();
        record = VRX_GetThreadData();
    }
    // Counts terminators as well as text: each allocation of n characters adds n + 1, so
    // StringAllocate(0) makes this 1.
    long used() const { return static_cast<long>(record->stringmark - record->simplestring); }
    VrxThreadData* record = nullptr;
};

}  // namespace

// Walks up to the limit stringmark + len + 1 < Endsimplestring with its strict "less than": 9999
// of the 10000 characters can be used, and the last one stays free.
TEST_F(SimpleStrings, AllocationLeavesTheLastCharacterUnused)
{
    ASSERT_EQ(record->Endsimplestring - record->simplestring, 10000);
    char* s = StringAllocate(0);
    EXPECT_EQ(s, record->simplestring);
    EXPECT_EQ(used(), 1);

    StringAllocate(9996);  // 9998 in use: one more character still fits
    EXPECT_EQ(used(), 9998);
    // 9998 + 1 + 1 = 10000 is not below 10000, so this is refused; the empty string on the next
    // line needs 9998 + 0 + 1 = 9999 and still fits.
    EXPECT_EQ(ModelicaAllocateStringWithErrorReturn(1), nullptr);
    char* last = ModelicaAllocateStringWithErrorReturn(0);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last[0], '\0');
    EXPECT_EQ(used(), 9999);

    EXPECT_EQ(raises([] { StringAllocate(0); }), 1);
    EXPECT_TRUE(reported("stringmark+len+1<Endsimplestring", "Room to allocate string"));
    EXPECT_EQ(did.errorCode, 1);
    // The refused call must leave the mark where it was, or later strings would start at a wrong
    // place.
    EXPECT_EQ(used(), 9999);
}

// The variant that returns null and the one that raises must agree on the same boundary. With 5001
// characters in use left is 4999: a length of 4998 would end at 10000 and is refused, 4997 ends at
// 9999 and fits.
TEST_F(SimpleStrings, ErrorReturnIsNullExactlyWhereTheAllocatorFails)
{
    StringAllocate(5000);
    const size_t left = static_cast<size_t>(record->Endsimplestring - record->stringmark);
    char* mark = GetStringMark();
    EXPECT_EQ(ModelicaAllocateStringWithErrorReturn(left - 1), nullptr);
    // A null return takes no room, so the caller may carry on with the mark unchanged.
    EXPECT_EQ(GetStringMark(), mark);
    EXPECT_EQ(raises([left] { ModelicaAllocateString(left - 1); }), 1);

    logged().clear();
    char* s = ModelicaAllocateString(left - 2);
    EXPECT_EQ(s, mark);
    EXPECT_EQ(s[0], '\0');
    EXPECT_TRUE(logged().empty());
}

TEST_F(SimpleStrings, NegativeAndHugeRequestsAreRefused)
{
    // A negative length would satisfy the room comparison by itself and move the mark backwards
    // over living strings, so it needs a refusal of its own.
    char* mark = GetStringMark();
    EXPECT_EQ(raises([] { StringAllocate(-5); }), 1);
    EXPECT_TRUE(reported("stringmark+len+1<Endsimplestring", "Room to allocate string"));
    EXPECT_EQ(GetStringMark(), mark);
    // The largest size_t wraps to 0 when one is added for the terminator, so a plain sum would
    // seem to fit.
    EXPECT_EQ(ModelicaAllocateStringWithErrorReturn(static_cast<size_t>(-1)), nullptr);
    // The low 32 bits of 2^40 are all zero: cut down to a 32-bit int the request would look like
    // an empty string.
    EXPECT_EQ(raises([] { ModelicaAllocateString(static_cast<size_t>(1) << 40); }), 1);
    EXPECT_EQ(GetStringMark(), mark);
}

TEST_F(SimpleStrings, MarksAndPop)
{
    char* start = GetStringMark();
    StringAllocate(10);
    // Null is not a position: the mark stays after the 10 characters and their terminator, at
    // start + 11.
    SetStringMark(nullptr);
    EXPECT_EQ(GetStringMark(), start + 11);
    SetStringMark(start + 3);
    EXPECT_EQ(GetStringMark(), start + 3);

    // Both halves of the current mark are displaced, so the checks below can tell that
    // PopMarkMarks restores place and pushed from startMark and doesn't reset the strings alone.
    record->currentMark.place.Realbuffer += 7;
    record->currentMark.pushed.Realbuffer += 7;
    PopMarkMarks();
    EXPECT_EQ(GetStringMark(), record->simplestring);
    EXPECT_EQ(record->currentMark.place.Realbuffer, record->startMark.place.Realbuffer);
    EXPECT_EQ(record->currentMark.pushed.Realbuffer, record->startMark.pushed.Realbuffer);
}

TEST_F(SimpleStrings, StringAddAndPointerConversion)
{
    const char* s = StringAdd("ab", "cd");
    EXPECT_STREQ(s, "abcd");
    EXPECT_GE(s, record->simplestring);
    EXPECT_LT(s, record->Endsimplestring);
    EXPECT_EQ(used(), 5);
    // A null operand counts as an empty string.
    EXPECT_STREQ(StringAdd(nullptr, "x"), "x");
    EXPECT_STREQ(ConvertPointerToString(nullptr), "");
    const char* lit = "lit";
    // Comparing the pointers, not the text, shows that a non-null string is passed through without
    // a copy.
    EXPECT_EQ(ConvertPointerToString(lit), lit);
}

// The parts are built above d and the result is then moved down over them. "abcd" takes d to d + 4
// and "abcdef" starts at d + 5, so source and target overlap by two characters and the copy must
// cope with that. Afterwards only the 7 characters of the result are in use.
TEST_F(SimpleStrings, SqueezeKeepsOnlyTheResult)
{
    StringAllocate(3);
    char* d = GetStringMark();
    const char* part = StringAdd("ab", "cd");
    const char* result = StringAdd(part, "ef");
    EXPECT_EQ(SqueezeString(result, d), d);
    EXPECT_STREQ(d, "abcdef");
    EXPECT_EQ(GetStringMark(), d + 7);

    // A string that does not lie above the saved position only resets it.
    StringAllocate(20);
    const char* lit = "literal";
    EXPECT_EQ(SqueezeString(lit, d), lit);
    EXPECT_EQ(GetStringMark(), d);
}

namespace {

// The lambdas capture nothing, so they convert to plain function pointers.
struct Conversion {
    const char* what;
    const char* (*convert)();
    const char* expected;
};

// The rows pin down the argument order, which differs between the functions: Real2String takes
// width, precision, value, while Real2String3 takes the left flag first. Precision means
// significant digits for Reals (12.25 with 2 gives 12) and the least number of digits for Integers
// (7 with 2 gives 07).
const Conversion kConversions[] = {
    {"Real2String3 left", [] { return Real2String3(1, 8, 3, 3.14159); }, "3.14    "},
    {"Real2String3 right", [] { return Real2String3(0, 8, 3, 3.14159); }, "    3.14"},
    {"Real2String2 six digits", [] { return Real2String2(0, 0, 1.0 / 3); }, "0.333333"},
    {"Real2String2 integral", [] { return Real2String2(1, 0, 2.0); }, "2"},
    {"Real2String", [] { return Real2String(6, 2, 12.25); }, "    12"},
    {"Integer2String", [] { return Integer2String(7, 3, 2); }, " 07"},
    {"Integer2String2 left", [] { return Integer2String2(-5, 1, 4); }, "-5  "},
    {"Integer2String2 right", [] { return Integer2String2(-5, 0, 4); }, "  -5"},
    {"Boolean2String2 true", [] { return Boolean2String2(1, 0, 6); }, "  true"},
    {"Boolean2String2 false", [] { return Boolean2String2(0, 1, 6); }, "false "},
    {"format .2f", [] { return Real2StringFormat(".2f", 2.5); }, "2.50"},
    {"format flags", [] { return Real2StringFormat("+08.3e", -1234.25); }, "-1.234e+03"},
    {"format width", [] { return Real2StringFormat("-6g", 0.5); }, "0.5   "},
    {"format long g precision", [] { return Real2StringFormat(".200g", 0.5); }, "0.5"},
};

}  // namespace

TEST_F(SimpleStrings, Conversions)
{
    for (const Conversion& c : kConversions) {
        EXPECT_STREQ(c.convert(), c.expected) << c.what;
    }
}

namespace {

struct Refusal {
    const char* what;
    void (*call)();
    const char* condition;
    const char* message;
};

const char* const kNotAFormat = "is not a single Real conversion";

// Widths and precisions are refused from 40 on. A format result may have 99 characters: 100f fills
// buf[99], where the terminator must be, and .120f gives 122 characters. Format strings come
// without the percent sign and hold one Real conversion; a star, %s or %n would make the formatter
// use arguments that are not passed.
const Refusal kRefusals[] = {
    {"precision 40", [] { Real2String(0, 40, 1.0); }, "precision<40 && minwidth<40", ""},
    {"width 40", [] { Real2String3(0, 40, 3, 1.0); }, "precision<40 && minwidth<40", ""},
    {"integer precision", [] { Integer2String(1, 2, 45); }, "precision<40 && minwidth<40", ""},
    {"integer width", [] { Integer2String2(1, 0, 40); }, "minwidth<40", ""},
    {"boolean width", [] { Boolean2String2(1, 1, 99); }, "minwidth<40", ""},
    {"result of 100 characters", [] { Real2StringFormat("100f", 1.0); }, "buf[99]=='\\0'", ""},
    {"long fraction", [] { Real2StringFormat(".120f", 1.0); }, "buf[99]=='\\0'", ""},
    {"integer conversion", [] { Real2StringFormat("d", 1.0); }, "format", kNotAFormat},
    {"string conversion", [] { Real2StringFormat("s", 1.0); }, "format", kNotAFormat},
    {"second conversion", [] { Real2StringFormat(".2f%s", 1.0); }, "format", kNotAFormat},
    {"write-back conversion", [] { Real2StringFormat("f%n", 1.0); }, "format", kNotAFormat},
    {"length modifier", [] { Real2StringFormat("Lf", 1.0); }, "format", kNotAFormat},
    {"text around", [] { Real2StringFormat("f m", 1.0); }, "format", kNotAFormat},
    {"leading percent", [] { Real2StringFormat("%f", 1.0); }, "format", kNotAFormat},
    {"star width", [] { Real2StringFormat("*f", 1.0); }, "format", kNotAFormat},
    {"empty", [] { Real2StringFormat("", 1.0); }, "format", kNotAFormat},
    {"null", [] { Real2StringFormat(nullptr, 1.0); }, "format", kNotAFormat},
    {"huge width", [] { Real2StringFormat("999999999f", 1.0); }, "format", kNotAFormat},
    {"many flags", [] { Real2StringFormat("------f", 1.0); }, "format", kNotAFormat},
};

}  // namespace

TEST_F(SimpleStrings, RefusedConversions)
{
    for (const Refusal& r : kRefusals) {
        // Emptied for each row, so that a message of an earlier refusal cannot satisfy this one.
        logged().clear();
        char* mark = GetStringMark();
        EXPECT_EQ(raises(r.call), 1) << r.what;
        EXPECT_TRUE(reported(r.condition, r.message)) << r.what;
        // A refused conversion must not leave a half-made string in the buffer.
        EXPECT_EQ(GetStringMark(), mark) << r.what;
    }
}
