// The kernel's numbered messages: table choice, severities, the expansion of
// values and texts, and the error-code services.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "amat.h"
#include "kernel_test_support.h"
#include "kxerr.h"

using kxtest::allPrinted;
using kxtest::printed;

namespace {

// Checks how a message number becomes printed text, at two levels. The tests on this fixture call
// the reporting entry points, such as rpderr_ and kxerru_, and compare the captured text and
// severities or the codes kept in the block. The expansion tests need no block and reach
// kxErrorExpand through expand(). Captured output adds up over calls, so printed() is cleared
// before a call whose text is compared on its own. The golden test at the end joins the two levels
// by expanding the formats that kxMessageFormat returns.
class KernelMessages : public kxtest::KernelBlockTest {};

// Expands into a buffer of the kernel's own message size, so a result has at most KX_MESSAGE_SIZE
// - 1 characters.
std::string expand(const char* format, const double* reals, int nreals, const int* ints,
                   int nints, const char* text, int textlen, int step)
{
    char message[KX_MESSAGE_SIZE];
    kxErrorExpand(message, sizeof message, format, reals, nreals, ints, nints, text, textlen,
                  step);
    return message;
}

// The raw format with its %d still unfilled, as kxMessageFormat returns it for a number it has no
// entry for.
const char* const kEntryZero = "No error text available (wrong error number %d).\n";

}  // namespace

TEST_F(KernelMessages, NumbersOutsideATableShowEntryZeroWithTheNumber)
{
    // The heading and the empty line at the end frame a message of severity 2; 51 is the first
    // number past this table, whose last is 50.
    const std::string error = "\n... Error message from ?????\n";
    const struct {
        int number;
        int result;
        std::string text;
    } cases[] = {
        {0, 1, error + "No error text available (wrong error number 0).\n\n"},
        {51, 1, error + "No error text available (wrong error number 51).\n\n"},
        {-7, 1, error + "No error text available (wrong error number -7).\n\n"},
    };
    // Values that must not show up: for number 51 the text says 51, not the caller's first integer
    // 5.
    const int ints[2] = {5, 6};
    const double reals[2] = {1, 2};
    for (const auto& c : cases) {
        printed().clear();
        EXPECT_EQ(rpderr_(&c.number, reals, ints), c.result);
        EXPECT_EQ(allPrinted(), c.text) << c.number;
        EXPECT_EQ(printed().back().severity, 2);
    }
    // This table is numbered from 1000 to 1053. Its first code, the one past its end and one far
    // below it all give entry 0, which shows the full code: 1054, not 54.
    for (int code : {1000, 1054, 0}) {
        printed().clear();
        const int severity = 1;
        EXPECT_EQ(kxerru_(&severity, &code, reals, ints, " ", 1), 0);
        EXPECT_EQ(allPrinted(), "\n... Warning message from ?????\nNo error text available (wrong "
                                "error number " + std::to_string(code) + ").\n\n");
    }
    // The table's own text of an unassigned code, not entry 0.
    printed().clear();
    const int severity = 0;
    // Entry 0 would print 1012 here, so the 12 proves that the table's own text was used. Severity
    // 0 adds neither a heading nor an empty line.
    const int code = 1012;
    kxerru_(&severity, &code, reals, ints, " ", 1);
    EXPECT_EQ(allPrinted(), "No error text available (wrong error number 12).\n");
    // Both 8 in table 3 and 80 in table 1 are one past the last entry; 7, checked below, is still
    // valid.
    for (int number : {0, 8, 80}) {
        EXPECT_STREQ(kxMessageFormat(number == 80 ? 1 : 3, number), kEntryZero) << number;
    }
    EXPECT_STRNE(kxMessageFormat(3, 7), kEntryZero);
}

TEST_F(KernelMessages, IntegratorWarningsAndErrors)
{
    const double reals[3] = {0.5, 1e-20, 3};
    const int ints[2] = {4, 0};
    for (int number = 1; number <= 50; ++number) {
        printed().clear();
        rpderr_(&number, reals, ints);
        // These three numbers are warnings and the rest are errors; the caller passes no severity
        // to rpderr_.
        const int expected = number == 34 || number == 36 || number == 50 ? 1 : 2;
        ASSERT_FALSE(printed().empty());
        EXPECT_EQ(printed().front().severity, expected) << number;
    }
    // 36 has no line break of its own: the one after the warning follows it.
    printed().clear();
    const int n36 = 36;
    rpderr_(&n36, reals, ints);
    EXPECT_EQ(allPrinted(), "\n... Warning message from ?????\nAt time T (=5.000000e-01) next step "
                            "size H (=1.000000e-20) too small\n(T + H = T on the next step). "
                            "Solver will continue.\n");
}

TEST_F(KernelMessages, SetupMessagesTakeTheCallersSeverityAndOneTextPiece)
{
    // kxerrs_ takes the severity as an argument. The name comes as a blank-padded field of 8
    // characters, and its padding is cut: "DOPRI5  " prints as "DOPRI5 cannot".
    const int severity = 1;
    const int number = 45;
    const int ints[1] = {3};
    kxerrs_(&severity, &number, nullptr, ints, "DOPRI5  ", 8);
    EXPECT_EQ(printed().front().severity, 1);
    EXPECT_NE(allPrinted().find("NZ = 3 is not zero and the choosen\nintegration method DOPRI5 "
                                "cannot"),
              std::string::npos)
        << allPrinted();
    // Line output: an empty line and a text with its line break.
    printed().clear();
    // With severity 0 the text appears without a heading. The two calls are compared together:
    // number 6 gives the empty line and number 7 the text, its three trailing blanks removed.
    const int plain = 0;
    const int six = 6;
    const int seven = 7;
    kxerrr_(&plain, &six, nullptr, nullptr, " ", 1);
    kxerrr_(&plain, &seven, nullptr, nullptr, "Hello   ", 8);
    EXPECT_EQ(allPrinted(), "\nHello\n");
}

TEST_F(KernelMessages, UndefinedMethodListsTheOverview)
{
    const int severity = 2;
    const int number = 10;
    const int ints[1] = {16};
    kxerrs_(&severity, &number, nullptr, ints, " ", 1);
    const std::string text = allPrinted();
    // The 16 is filled in from ints. Checking the first rows, one from the middle and the last
    // with its closing rule shows that this long message is not cut.
    EXPECT_NE(text.find("Integration method 16 is not defined.\nAllowed integration methods are:"
                        "\n\n        |         | model |       |        | dense | state |\nmethod  "
                        "| imethod | typ   | stiff | order  | output| event |\n--------+-------"
                        "--+-------+-------+--------+-------+-------+\ndeabm   |    1    |  ode  "
                        "|  no   |  1-12  |  yes  |  no   |\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("lsodar  |    4    |  ode  | both  |1-12,1-5|  yes  |  yes  |\n"),
              std::string::npos);
    EXPECT_NE(text.find("rkfix4  |   14    |  ode  |  no   |   4    |  no   |  yes  |\n--------+"
                        "---------+-------+-------+--------+-------+-------+\n\n"),
              std::string::npos);
}

TEST(KernelMessageExpansion, TextPiecesValuesAndOtherConversions)
{
    const double reals[2] = {1.5, -2e-7};
    const int ints[2] = {42, -1};
    const char names[] = "DASSL   ODASSL  ";
    // Pieces separated by a NUL instead of a fixed width. The length 13 used below counts 5 + 1 +
    // 6 characters and the final NUL.
    const char sequence[] = "first\0second";
    const struct {
        const char* format;
        const char* text;
        // Limits all pieces together; -1 gives no length, and the pieces then end at their NULs.
        int textlen;
        // Width of one %s field; 0 means that each piece ends at its NUL. With names, length 12
        // and step 8, the first piece is "DASSL" and the second has 4 characters left, "ODAS".
        int step;
        std::string expected;
    } cases[] = {
        {"method %s then %s.", names, 16, 8, "method DASSL then ODASSL."},
        {"[%s]", "        ", 8, 8, "[ ]"},
        {"[%s]", "ab\t \n  ", 7, 7, "[ab]"},
        {"[%s]", "ab\0  ", 5, 5, "[ab]"},
        {"%s|%s", sequence, 13, 0, "first|second"},
        {"%s|%s", sequence, -1, 0, "first|second"},
        {"%e %d %e %d", nullptr, 0, 0, "1.500000e+00 42 -2.000000e-07 -1"},
        {"100%% %x and %q", nullptr, 0, 0, "100%% %x and %q"},
        {"lone %", nullptr, 0, 0, "lone %"},
        // Bounded by the text length: a second piece has nothing left.
        {"%s/%s", names, 8, 8, "DASSL/"},
        {"%s/%s", names, 12, 8, "DASSL/ODAS"},
        {"%s/%s", sequence, 5, 0, "first/"},
    };
    // Reals and integers are counted separately, so the second %d takes ints[1]. An all-blank
    // field keeps one blank, and %%, %x, %q and a lone % are copied unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(expand(c.format, reals, 2, ints, 2, c.text, c.textlen, c.step), c.expected)
            << c.format;
    }
}

TEST(KernelMessageExpansion, MissingValuesPrintZeroAndLongMessagesAreCut)
{
    const double reals[1] = {2.0};
    const int ints[1] = {7};
    // The second %e and the second %d find no value left and print zero; a null text gives an
    // empty piece.
    EXPECT_EQ(expand("%e %e %d %d [%s]", reals, 1, ints, 1, nullptr, 0, 0),
              "2.000000e+00 0.000000e+00 7 0 []");
    // A count of -1 with a null pointer is treated as no values.
    EXPECT_EQ(expand("%e %d %s", nullptr, -1, nullptr, -1, nullptr, -1, 0),
              "0.000000e+00 0 ");
    const std::string longText(5000, 'x');
    // The opening "<" and as many x as fit are kept; the closing ">" is lost.
    const std::string message = expand("<%s>", nullptr, 0, nullptr, 0, longText.c_str(), -1, 0);
    EXPECT_EQ(message.size(), KX_MESSAGE_SIZE - 1u);
    EXPECT_EQ(message.substr(0, 3), "<xx");
    char small[6];
    // The result is the length stored, without the NUL. For "abcdefgh" in 6 bytes it is 5, unlike
    // snprintf, which would return 8.
    EXPECT_EQ(kxErrorExpand(small, sizeof small, "%d%d", nullptr, 0, ints, 1, nullptr, 0, 0), 2);
    EXPECT_STREQ(small, "70");
    EXPECT_EQ(kxErrorExpand(small, sizeof small, "abcdefgh", nullptr, 0, nullptr, 0, nullptr, 0, 0),
              5);
    EXPECT_STREQ(small, "abcde");
}

TEST_F(KernelMessages, ErrorCodesOfTheNumericalCode)
{
    const int code = 12345;
    EXPECT_EQ(rperot_(&code, "RPDAA1", 6), 1);
    EXPECT_EQ(block->errorCode, 12345);
    int out = -1;
    // A Fortran-style field without a NUL, hence the explicit length 6 below. The query fills it
    // with blanks, not with the name given to rperot_.
    char routine[6] = {'R', 'P', 'D', 'A', 'A', '1'};
    const int one = 1;
    const int two = 2;
    EXPECT_EQ(rperrq_(&one, &out, routine, 6), 0);
    EXPECT_EQ(out, 12345);
    EXPECT_EQ(std::string(routine, 6), "      ");
    EXPECT_EQ(rperrq_(&two, &out, routine, 6), 0);
    EXPECT_EQ(out, 0);
    const int minus = -99;
    EXPECT_EQ(rperrs_(&minus), 1);
    EXPECT_EQ(block->errorCode, -99);
    EXPECT_EQ(rperrn_("RPDAA1", 6), 0);
    EXPECT_EQ(rperrb_(&one), 0);
    EXPECT_EQ(rperrp_(&one), 0);
    const int seven = 7;
    // Only the first 10 characters are taken, "MORE THAN ", and here the trailing blank stays. The
    // text goes to amatError and the number to its own field, apart from errorCode; nothing is
    // printed.
    EXPECT_EQ(rperrt_(&seven, "MORE THAN 3*N ITERATIONS", 10), 0);
    EXPECT_STREQ(amatError, "\nRPERRT ERROR 7: MORE THAN \n");
    EXPECT_EQ(block->optimiserErrorCode, 7);
    EXPECT_TRUE(printed().empty());
}

// Every entry of the four tables, expanded with the same values; the golden
// file was read once against the tables.
TEST_F(KernelMessages, EveryEntryExpanded)
{
    const double reals[4] = {1.25, -2.5e-3, 3e10, 4};
    const int ints[5] = {11, 12, 13, 14, 15};
    // Two names of 8 characters, matching the length 16 and step 8 passed to expand().
    const char text[] = "NAME1   NAME2   ";
    const struct {
        const char* title;
        int table;
        int first;
        int last;
    } tables[] = {
        {"rpderr_", 0, 0, 50}, {"kxerrs_", 1, 0, 79}, {"kxerru_", 2, 1000, 1053},
        {"kxerrr_", 3, 0, 7}};
    std::string all;
    for (const auto& t : tables) {
        for (int n = t.first; n <= t.last; ++n) {
            // A title before each entry lets a difference from the golden file be traced to its
            // table and number.
            all += "==== " + std::string(t.title) + " " + std::to_string(n) + "\n";
            all += expand(kxMessageFormat(t.table, n), reals, 4, ints, 5, text, 16, 8);
            // Some messages, such as 36 of rpderr_, have no line break of their own; this one
            // keeps the next title on a new line.
            all += "\n";
        }
    }
    kxtest::expectGolden("messages.txt", all);
}
