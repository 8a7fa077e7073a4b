// The kernel's f2c-style services: wrapped lines, name lookups, integer and
// length texts, line output, and the typed work arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "rsyaux.h"

using kxtest::allPrinted;
using kxtest::printed;

namespace {

// Tests that use the block or the recorded output run on this fixture; the KernelTextServices
// tests below need neither and are plain TESTs.
class KernelServices : public kxtest::KernelBlockTest {};

// Splits the recorded output at its newlines and drops the newlines themselves. Text after the
// last newline is not returned, so a line counts only once it has been ended.
std::vector<std::string> lines()
{
    std::vector<std::string> out;
    std::string current;
    for (char c : allPrinted()) {
        if (c == '\n') {
            out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return out;
}

}  // namespace

// The text has no separators, so lines must be cut hard at column 80. With 200 characters and
// indent 5 the pieces are 80, 76 and 44 characters; with indent 30 they are 80, 51, 51 and 18.
TEST_F(KernelServices, WrappedLinesOfAnyLength)
{
    const int unit = 1;
    const int blank = 0;
    int status = -1;
    for (int length : {200, 400}) {
        std::string text;
        for (int i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        for (int indent : {5, 30}) {
            printed().clear();
            const std::string before = text;
            // Texts are passed the f2c way: a pointer, with the length as an extra argument by
            // value at the end of the list. No terminating NUL is relied on here.
            aautlj_(&unit, &blank, text.data(), &indent, nullptr, nullptr, &status,
                    static_cast<int>(text.size()));
            // The routine gets a writable pointer but must leave the caller's text as it was.
            EXPECT_EQ(text, before);
            const std::vector<std::string> got = lines();
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got[0], text.substr(0, 80));
            std::string joined = got[0];
            for (size_t i = 1; i < got.size(); ++i) {
                // The indent is the 1-based column at which continuation text starts, so indent -
                // 1 blanks stand before it. Cutting them off and joining the rest must give back
                // the whole text, with nothing lost or doubled at a break.
                EXPECT_EQ(got[i].substr(0, indent - 1), std::string(indent - 1, ' '));
                EXPECT_LE(got[i].size(), 80u);
                if (i + 1 < got.size()) { EXPECT_EQ(got[i].size(), 80u); }
                joined += got[i].substr(indent - 1);
            }
            EXPECT_EQ(joined, text) << length << " " << indent;
            if (got.size() > 1) {
                // A continuation line has room for 81 - indent characters: for indent 5, four
                // blanks and 76 characters fill the 80 columns.
                EXPECT_EQ(got[1], std::string(indent - 1, ' ') + text.substr(80, 81 - indent));
            }
        }
    }
    // Outside 1..80 the text is printed as it is; a separator is a break.
    for (int indent : {0, 81}) {
        printed().clear();
        const std::string text(120, 'x');
        aautlj_(&unit, &blank, text.data(), &indent, nullptr, nullptr, &status, 120);
        EXPECT_EQ(allPrinted(), text + "\n");
    }
    printed().clear();
    // The text is 70 + 10 + 20 = 100 characters long. The blank at the break is printed on neither
    // line, so the first has 79 characters and the second starts with "v" in column 4.
    const std::string words = std::string(70, 'w') + " tail-end " + std::string(20, 'v');
    const int indent = 4;
    aautlj_(&unit, &blank, words.data(), &indent, nullptr, nullptr, &status,
            static_cast<int>(words.size()));
    // Position 80 is a blank: the first line ends there.
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[0], std::string(70, 'w') + " tail-end");
    EXPECT_EQ(lines()[1], "   " + std::string(20, 'v'));
    EXPECT_EQ(status, 0);
}

TEST_F(KernelServices, LineOutputUnitsAndEmptyLines)
{
    // The second argument is the number of empty lines printed before the text.
    const int blank = 2;
    int status = 7;
    // For unit 2 nothing is printed and status keeps the 7 set beforehand; unit 1 prints and sets
    // it to 0. Trailing blanks of the text are cut.
    const int unit2 = 2;
    rsyolj_(&unit2, &blank, "text", nullptr, nullptr, &status, 4);
    EXPECT_EQ(status, 7);
    EXPECT_TRUE(printed().empty());
    const int unit1 = 1;
    rsyolj_(&unit1, &blank, "text  ", nullptr, nullptr, &status, 6);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(allPrinted(), "\n\ntext\n");
    printed().clear();
    // These two calls together give what rsyolj_ does in one: the empty lines first, then the
    // text.
    rsyocv_(&blank, nullptr, nullptr, &status);
    rsyovd_("only", nullptr, nullptr, nullptr, nullptr, &status, 4);
    EXPECT_EQ(allPrinted(), "\n\nonly\n");
    // This local variable hides the helper lines() for the rest of the test.
    int lines = 0;
    int columns = 0;
    rsyocl_(&unit1, &lines, &columns);
    EXPECT_EQ(lines, 25);
    EXPECT_EQ(columns, 80);
    printed().clear();
    // The number of inputs selects the message. The output is not cleared between the two calls,
    // so one comparison covers both texts and their order.
    block->NU = 0;
    aadcul_(nullptr, nullptr, nullptr, &status);
    block->NU = 2;
    aadcul_(nullptr, nullptr, nullptr, &status);
    EXPECT_EQ(allPrinted(), "... No signal U defined\n... All U signals are zero.\n");
}

TEST(KernelTextServices, NameLookupAndSelection)
{
    // The table is one string of three names of 8 characters each, blank-padded and without
    // separators; positions count from 1.
    const char table[] = "ALPHA   BETA    ALPHABET";
    const int count = 3;
    const struct {
        const char* name;
        int result;
        // The results are 4 for an exact match, 3 for an abbreviation of one entry, 2 for an
        // ambiguous one and 1 for no match; the last two give position 0. "ALPHA" is exact
        // although "ALPHABET" begins with it too, while "AL" fits both and is refused.
        int position;
    } cases[] = {{"ALPHA   ", 4, 1}, {"B       ", 3, 2}, {"AL      ", 2, 0}, {"X       ", 1, 0}};
    for (const auto& c : cases) {
        int result = -1;
        int position = -1;
        aautcc_(c.name, table, &count, &result, &position, 8, 8);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(position, c.position) << c.name;
    }
    int result = -1;
    int position = -1;
    // A name longer than the entries must not match by its first 8 characters, which here spell
    // "ALPHABET".
    aautcc_("ALPHABETA", table, &count, &result, &position, 9, 8);
    EXPECT_EQ(result, 1);

    // The name is replaced in place. "ALPHAB" is no entry: with -1 it becomes "ALPHA", entry 1,
    // and not "ALPHABET", which it abbreviates. With 1, "BE" becomes "BETA".
    char name[9] = "ALPHAB  ";
    const int back = -1;
    int status = -1;
    aautts_(name, &back, table, &count, &position, &status, 8, 8);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(std::string(name, 8), "ALPHA   ");
    const int forward = 1;
    char beta[9] = "BE      ";
    aautts_(beta, &forward, table, &count, &position, &status, 8, 8);
    EXPECT_EQ(std::string(beta, 8), "BETA    ");
    // With 0 an unknown name is left as it is and status 2 reports it.
    const int stay = 0;
    char unknown[9] = "ZZ      ";
    aautts_(unknown, &stay, table, &count, &position, &status, 8, 8);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(std::string(unknown, 8), "ZZ      ");
}

TEST(KernelTextServices, IntegersAndLengthsInFields)
{
    // Numbers are left-aligned and padded with blanks. One that does not fit, its sign included,
    // fills the field with stars: -1234 needs 5 places and has 4. INT32_MIN is tested because its
    // negation does not fit an int.
    const struct {
        int value;
        int width;
        std::string text;
        int length;
    } cases[] = {
        {-42, 5, "-42  ", 3},          {123456, 5, "*****", 5},      {-1234, 4, "****", 4},
        {12345, 5, "12345", 5},        {0, 3, "0  ", 1},             {7, 0, "", 0},
        {INT32_MIN, 11, "-2147483648", 11}, {INT32_MIN, 10, "**********", 10},
    };
    for (const auto& c : cases) {
        // The filler shows a write beyond the given width, a terminating NUL included: the
        // character behind the field must still be '#'.
        char field[16] = "###############";
        int length = -1;
        rpchic_(&c.value, field, &length, c.width);
        EXPECT_EQ(std::string(field, static_cast<size_t>(c.width)), c.text) << c.value;
        EXPECT_EQ(length, c.length) << c.value;
        EXPECT_EQ(field[c.width], '#');
    }
    // An all-blank text has length 1, and only an empty one has length 0.
    int length = -1;
    rpchlc_("      ", &length, 6);
    EXPECT_EQ(length, 1);
    rpchlc_("ab  ", &length, 4);
    EXPECT_EQ(length, 2);
    rpchlc_("", &length, 0);
    EXPECT_EQ(length, 0);
    char mark[6];
    const int on = 1;
    const int off = 0;
    rsycka_(&on, mark, &length, 6);
    EXPECT_EQ(std::string(mark, 6), "++++  ");
    EXPECT_EQ(length, 4);
    rsycka_(&on, mark, &length, 2);
    EXPECT_EQ(length, 2);
    rsycka_(&off, mark, &length, 6);
    EXPECT_EQ(std::string(mark, 6), "      ");
    EXPECT_EQ(length, 1);
    // First and last non-blank positions count from 1, and 0 means there is none. A tab counts as
    // non-blank.
    EXPECT_EQ(irsfch_("  a b ", 6), 3);
    EXPECT_EQ(irslch_("  a b ", 6), 5);
    EXPECT_EQ(irsfch_("   ", 3), 0);
    EXPECT_EQ(irslch_("", 0), 0);
    EXPECT_EQ(irsfch_("\t ", 2), 1);
    EXPECT_EQ(irsluf_(), 15);
}

TEST_F(KernelServices, ErrorAdaptersRaiseTheCodedMessages)
{
    // Level 1 is recorded as severity 2, and level 0 further down as severity 1. The blanks
    // padding the block name do not appear in the message.
    const int level = 1;
    const int code = 1011;
    rsyers_(&code, "msg", &level, nullptr, nullptr, nullptr, "BLOCK   ", nullptr, nullptr,
            nullptr, nullptr, "r", 3, 8);
    EXPECT_EQ(printed().front().severity, 2);
    EXPECT_NE(allPrinted().find("KXblock BLOCK is not defined.\n"), std::string::npos);
    printed().clear();
    const int level0 = 0;
    const int setup = 26;
    rsyerd_(&setup, "m", &level0, 1);
    EXPECT_EQ(printed().front().severity, 1);
    EXPECT_NE(allPrinted().find("Parameter PriDebug = 0, must be > 0.\n"), std::string::npos);
    printed().clear();
    // rsyerw_ is called with two different texts to reach different messages. The output of all
    // three calls is searched as one, so their order is not checked.
    rsyerm_("NOT ENOUGH", nullptr, nullptr, nullptr, 10);
    rsyerw_("***** ILLEGAL LOCATION", nullptr, 22);
    rsyerw_("other", nullptr, 5);
    const std::string all = allPrinted();
    EXPECT_NE(all.find("Not enough character work space\n"), std::string::npos);
    EXPECT_NE(all.find("illegal memory location"), std::string::npos);
    EXPECT_NE(all.find("Storage exceeded"), std::string::npos);
    printed().clear();
    const int ints[2] = {5, 0};
    error_(ints, "RSYSPG  ", 8);
    EXPECT_NE(allPrinted().find("Error in storage management (5 in RSYSPG).\n"),
              std::string::npos);
}

TEST_F(KernelServices, WorkArraysOfEveryType)
{
    for (int type = 1; type <= 6; ++type) {
        const int size = rsyElementSize(type);
        for (int length : {1, 2, 7}) {
            KxWorkIndex index = 0;
            int ierr = -1;
            const int n = 1;
            rsyspg_(&index, &length, &n, &type, &ierr);
            ASSERT_EQ(ierr, 0);
            unsigned char* first = static_cast<unsigned char*>(rsyWorkAddress(index, type));
            const uintptr_t base = reinterpret_cast<uintptr_t>(&block->workBase);
            // A work index counts elements from workBase, so the array must lie a whole number of
            // elements away from it. An address below the base wraps around, which leaves the
            // remainder right for sizes that are powers of two.
            EXPECT_EQ((reinterpret_cast<uintptr_t>(first) - base) % size, 0u);
            // The byte just before the array holds a value from 1 to the element size, so at least
            // one byte in front of it belongs to the allocation.
            const int d = first[-1];
            EXPECT_GE(d, 1);
            EXPECT_LE(d, size);
            // New storage must be zeroed. Filling it with 0xff afterwards also helps later rounds:
            // memory handed out again without clearing would show up here.
            for (int b = 0; b < length * size; ++b) EXPECT_EQ(first[b], 0) << type;
            for (int b = 0; b < length * size; ++b) first[b] = 0xff;  // ASan sees overruns
            rsyspf_(&index, &length, &n, &type);
        }
    }
}

TEST_F(KernelServices, WorkArrayRefusals)
{
    KxWorkIndex index[2] = {0, 0};
    int ierr = -1;
    // The first array is valid and the second has length 0. The call fails with 1, yet the first
    // array stays allocated and usable up to its last element, so the caller has to free it.
    const int lens[2] = {3, 0};
    const int two = 2;
    const int doubles = 3;
    // These refusals are written to stderr and not to the recorded output, hence the capture.
    testing::internal::CaptureStderr();
    rsyspg_(index, lens, &two, &doubles, &ierr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(err, "Storage to be allocated is zero or negativ (len=0).\n");
    ASSERT_NE(index[0], 0);
    double* values = static_cast<double*>(rsyWorkAddress(index[0], doubles));
    values[2] = 4.5;
    // Only the first index is freed, as the second array was never allocated.
    const int one = 1;
    rsyspf_(index, lens, &one, &doubles);
    for (int type : {0, 7}) {
        testing::internal::CaptureStderr();
        rsyspg_(index, lens, &one, &type, &ierr);
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ierr, 2);
        EXPECT_EQ(err, "Storage type (= " + std::to_string(type) +
                           ") to be allocated must be 1, 2, 3, 4.\n");
        rsyspf_(index, lens, &one, &type);  // frees nothing
    }
    EXPECT_EQ(rsycvg_(nullptr, nullptr, nullptr, nullptr, &ierr), 0);
    EXPECT_EQ(irszhl_("abc", 3), 0);
}
