// Messages of the numerical code: fixed-length texts, the 200-character line,
// vector messages and the routing by severity.
#include <cstring>
#include <string>
#include <vector>

#include "crvf2c.h"
#include "runtime_test_support.h"

using vrxtest::InstanceFixture;
using vrxtest::messages;

namespace {
using Texts = std::vector<std::string>;
using NumericalMessages = InstanceFixture;
}  // namespace

TEST(CopyStringTest, Cases)
{
    struct Case {
        std::string source;
        int length;
        int size;
        std::string expected;
    };
    // At most size - 2 characters are copied: 300 into 200 keeps 198, 6 into 4 keeps 2. Trailing
    // blanks go, but a text of blanks keeps one, and a NUL ends the text early.
    const Case cases[] = {
        {"ab   ", 5, 200, "ab"},
        {" ", 1, 200, " "},
        {"    ", 4, 200, " "},
        {std::string(300, 'x'), 300, 200, std::string(198, 'x')},
        {std::string("ab\0cd", 5), 5, 200, "ab"},
        {"abcdef", 3, 200, "abc"},
        {"abcdef", 6, 4, "ab"},
        {"abc", 0, 200, ""},
        {"abc", -5, 200, ""},
        {"abc", 3, 1, ""},
    };
    for (const Case& c : cases) {
        char dst[256];
        // The fill makes a missing terminator visible as stray # characters.
        std::memset(dst, '#', sizeof dst);
        int n = CopyString(c.source.data(), c.length, dst, c.size);
        EXPECT_EQ(std::string(dst), c.expected) << c.source.substr(0, 10) << " " << c.length;
        EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    }
    char untouched = '#';
    // With size 0 not even a terminator may be written.
    EXPECT_EQ(CopyString("abc", 3, &untouched, 0), 0);
    EXPECT_EQ(untouched, '#');
}

TEST_F(NumericalMessages, TextAndValueMessages)
{
    const double v = 2.5;
    const int k = -17;
    // Fortran calling form: values come by address and text lengths follow after the other
    // arguments, counting trailing blanks.
    corvsimmessage_("hello   ", 8);
    corvsimmessagedouble_("x  ", &v, 3);
    corvsimmessagedouble2_("a ", &v, " units  ", 2, 8);
    CorvsimMessageInt_("count ", &k, 6);
    std::string longText(300, 't');
    corvsimmessagedouble_(longText.c_str(), &v, 300);
    CorvsimMessageInt_(longText.c_str(), &k, 300);
    // The text is cut before the value is appended, so the value survives: 178 characters stay
    // before a double, 183 before an integer.
    EXPECT_EQ(messages(), (Texts{"hello", "x 2.5", "a 2.5 units", "count -17",
                                 std::string(178, 't') + " 2.5", std::string(183, 't') + " -17"}));
    for (const auto& l : vrxtest::logged()) EXPECT_EQ(l.status, fmi2OK);
}

TEST_F(NumericalMessages, OtherSeveritiesGoToTheLogPrinterNotTheSink)
{
    const int two = 2;
    const int one = 1;
    const double v = 1;
    // No messageCallback is installed here, so these severities leave no trace in the sink;
    // severity 0 below does.
    CorvsimMessageIntSev_(&two, "failed", &two, 6);
    corvsimmessageSev_(&one, "warned", 6);
    corvsimmessagedoubleSev_(&two, "x", &v, 1);
    CorvsimMessageSeverity(1, "direct");
    EXPECT_TRUE(vrxtest::logged().empty());
    CorvsimMessageSeverity(0, "info");
    EXPECT_EQ(messages(), Texts{"info"});
}

namespace {
std::vector<std::pair<int, std::string>> printed;
// The callback is a plain function pointer, so it collects into a file-level vector.
int recordLine(int severity, const char* text)
{
    printed.emplace_back(severity, text);
    return 0;
}
}  // namespace

TEST_F(NumericalMessages, LogPrinterReceivesTheLineAndALineBreak)
{
    printed.clear();
    dataNoDll.messageCallback = recordLine;
    const int two = 2;
    const int value = 42;
    CorvsimMessageIntSev_(&two, "count  ", &value, 7);
    // Removed before the checks: dataNoDll is shared, and a failing ASSERT would otherwise leave
    // the recorder installed for later tests.
    dataNoDll.messageCallback = nullptr;
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], std::make_pair(2, std::string("count 42")));
    // The line break arrives as a call of its own with the same severity.
    EXPECT_EQ(printed[1], std::make_pair(2, std::string("\n")));
    EXPECT_TRUE(vrxtest::logged().empty());
}

TEST_F(NumericalMessages, VectorMessagesFiveValuesALine)
{
    const double values[] = {1, 2, 3, 4, 5, 6, 7};
    int five = 5, six = 6, seven = 7, none = 0;
    corvsimmessagedoubles_("x ", values, &five, 2);
    corvsimmessagedoubles_("x", values, &six, 1);
    corvsimmessagedoubles_("x", values, &seven, 1);
    // With a count of 0 no value is printed, and the braces still close.
    corvsimmessagedoubles_("e", values, &none, 1);
    EXPECT_EQ(messages(), (Texts{"x{ 1, 2, 3, 4, 5 }", "x{ 1, 2, 3, 4, 5,", "  6 }",
                                 "x{ 1, 2, 3, 4, 5,", "  6, 7 }", "e{ }"}));
}

TEST_F(NumericalMessages, VectorMessageIndentAndLongText)
{
    const double values[] = {1, 2, 3, 4, 5, 6};
    int six = 6;
    const int zero = 0;
    corvsimmessagedoublesSevIndent_(&zero, "v", values, &six, 1, 3);
    // An indent of -1 gives 100 blanks; continuation lines add two, as 3 becomes 5 above.
    corvsimmessagedoublesSevIndent_(&zero, "w", values, &six, 1, -1);
    Texts got = messages();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "   v{ 1, 2, 3, 4, 5,");
    EXPECT_EQ(got[1], "     6 }");
    EXPECT_EQ(got[2], std::string(100, ' ') + "w{ 1, 2, 3, 4, 5,");
    EXPECT_EQ(got[3], std::string(102, ' ') + "6 }");

    // A line that reaches 180 characters takes no more values.
    vrxtest::logged().clear();
    // 185 characters already pass the limit, so the braces stay empty although six values are
    // given.
    std::string text(185, 'n');
    corvsimmessagedoubles_(text.c_str(), values, &six, 185);
    ASSERT_EQ(vrxtest::logged().size(), 1u);
    EXPECT_EQ(vrxtest::logged()[0].message, text + "{ }");
}
