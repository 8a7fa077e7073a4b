// Locale-independent conversion, scanning and printing: "C" conventions under
// a decimal-comma host, the host's locale untouched (also as seen from other
// threads while a wrapper runs), bounded text scans and the printing edge
// cases.

#include "kxruntime_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdarg>
#include <cstring>
#include <locale.h>
#include <string>
#include <thread>

namespace {

// setlocale with a null pointer only queries the process-wide locale. The answer points into
// storage that a later setlocale call may overwrite, so it is copied into a string; a null answer
// becomes the empty string.
std::string hostLocaleName()
{
    const char* name = std::setlocale(LC_ALL, nullptr);
    return name ? name : "";
}

// Unlike setlocale, localeconv follows the calling thread's own locale when uselocale has set one.
// A switch made for one thread therefore shows here while hostLocaleName() still reports the
// host's name.
std::string hostDecimalPoint() { return std::localeconv()->decimal_point; }

// Puts the process into a decimal-comma locale for one test.
class CommaHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A locale that is not installed makes setlocale return null and change nothing, so the
        // test is skipped rather than run under the wrong locale.
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
            GTEST_SKIP() << "locale de_DE.UTF-8 not installed";
        hostName = hostLocaleName();
        // Without a comma in force, the checks for a decimal point would pass and prove nothing.
        ASSERT_EQ(hostDecimalPoint(), ",");
    }
    // setlocale acts on the whole process, so a locale left in place would leak into the tests
    // that run afterwards.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
    // Both halves are needed: the name catches a changed global locale, the decimal point a thread
    // locale that was left switched on in the calling thread.
    void expectHostUntouched()
    {
        EXPECT_EQ(hostLocaleName(), hostName);
        EXPECT_EQ(hostDecimalPoint(), ",");
    }
    std::string hostName;
};

// vsnprintfC takes a va_list, so this turns plain arguments into one. The result is passed on
// unchanged because the tests check the reported length as well as the text.
int vsnprintfVia(char* buffer, size_t n, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int r = vsnprintfC(buffer, n, format, args);
    va_end(args);
    return r;
}

TEST_F(CommaHost, ConversionsAndPrintingUseDecimalPoint)
{
    // A conversion that followed the host would stop at the dot, which is no decimal separator
    // there, and return 1.
    EXPECT_EQ(atofC("1.5"), 1.5);
    char buf[64];
    EXPECT_EQ(sprintfC(buf, "%g", 1.5), 3);
    EXPECT_STREQ(buf, "1.5");
    // The returned length leaves out the terminator: four characters, the bar and four more make
    // 9.
    EXPECT_EQ(vsnprintfVia(buf, sizeof buf, "%.2f|%g", 2.25, -0.5), 9);
    EXPECT_STREQ(buf, "2.25|-0.5");
    double x = 0;
    EXPECT_EQ(sscanfClg(" 3.75", &x), 1);
    EXPECT_EQ(x, 3.75);
    float f = 0;
    EXPECT_EQ(sscanfCg_comma(" 0.5,", &f), 1);
    EXPECT_EQ(f, 0.5f);

    char mem[64] = {};
    FILE* file = fmemopen(mem, sizeof mem, "w+");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fprintfC(file, "%g %g %g", 1.25, 2.5, 1e-3), 14);
    // The stream was opened for update, and a switch from writing to reading needs a repositioning
    // call between the two. It also brings the reader back to the first number.
    std::rewind(file);
    double a = 0, b = 0, c = 0;
    EXPECT_EQ(fscanfClf3(file, &a, &b, &c), 3);
    std::fclose(file);
    EXPECT_EQ(std::string(mem, 14), "1.25 2.5 0.001");
    EXPECT_EQ(a, 1.25);
    EXPECT_EQ(b, 2.5);
    EXPECT_EQ(c, 1e-3);
    expectHostUntouched();
}

TEST_F(CommaHost, ClassificationIsAscii)
{
    // 0xE4 is a letter in Latin-1 locales but not in "C".
    EXPECT_NE(isdigitC('7'), 0);
    EXPECT_EQ(isdigitC('a'), 0);
    EXPECT_NE(isalphaC('a'), 0);
    EXPECT_EQ(isalphaC(0xE4), 0);
    EXPECT_NE(isspaceC('\t'), 0);
    EXPECT_EQ(toupperC('q'), 'Q');
    EXPECT_EQ(tolowerC('Q'), 'q');
    EXPECT_NE(isupperC('Q'), 0);
    EXPECT_NE(islowerC('q'), 0);
    EXPECT_NE(isalnumC('0'), 0);
    expectHostUntouched();
}

// A stream whose write callback runs while fprintfC is inside its library
// call: it records what the writing thread and a second thread see then.
struct Observation {
    std::string text;
    std::string writerPoint;
    std::string otherPoint;
    std::string otherName;
};

// The cookie is the Observation handed to fopencookie. Text is appended because a stream may
// deliver it in pieces, while the locale fields keep what the latest call saw. Returning the full
// size tells the stream that everything was written.
ssize_t observeWrite(void* cookie, const char* data, size_t size)
{
    auto* obs = static_cast<Observation*>(cookie);
    obs->text.append(data, size);
    obs->writerPoint = hostDecimalPoint();
    // A new thread starts in the global locale, so it shows what the rest of the host sees. It is
    // joined before the callback returns, which places its observation inside the running fprintfC
    // call.
    std::thread other([obs] {
        obs->otherPoint = hostDecimalPoint();
        obs->otherName = hostLocaleName();
    });
    other.join();
    return static_cast<ssize_t>(size);
}

TEST_F(CommaHost, OtherThreadsNeverSeeTheSwitch)
{
    Observation obs;
    cookie_io_functions_t io = {nullptr, observeWrite, nullptr, nullptr};
    FILE* file = fopencookie(&obs, "w", io);
    ASSERT_NE(file, nullptr);
    // Without buffering the callback runs during fprintfC. A buffered stream could hold the text
    // until fclose, when the wrapper has already returned and the switch can no longer be
    // observed.
    std::setvbuf(file, nullptr, _IONBF, 0);
    EXPECT_GT(fprintfC(file, "%g", 0.5), 0);
    std::fclose(file);
    EXPECT_EQ(obs.text, "0.5");
    // The two threads must differ at the same moment: the writer has the point, the other thread
    // still the comma and the host's locale name.
    EXPECT_EQ(obs.writerPoint, ".");
    EXPECT_EQ(obs.otherPoint, ",");
    EXPECT_EQ(obs.otherName, hostName);
    expectHostUntouched();

    // And a thread of the host after the wrappers ran on this one.
    std::string afterPoint;
    // The thread is joined within the same statement, so capturing the local string by reference
    // is valid and its value is ready for the check below.
    std::thread([&] {
        afterPoint = hostDecimalPoint();
        EXPECT_EQ(atofC("2.5"), 2.5);
    }).join();
    EXPECT_EQ(afterPoint, ",");
}

TEST(TextLocale, ThreadWithOwnLocaleKeepsIt)
{
    locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (comma == nullptr)
        GTEST_SKIP() << "locale de_DE.UTF-8 not installed";
    std::thread([comma] {
        // This sets the locale of this thread alone; the process keeps its global one. The
        // wrappers must put back exactly this handle, not the global locale.
        uselocale(comma);
        char buf[16];
        EXPECT_EQ(atofC("1.5"), 1.5);
        sprintfC(buf, "%g", 1.5);
        EXPECT_STREQ(buf, "1.5");
        // A null argument queries the thread's locale without changing it.
        EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), comma);
        EXPECT_EQ(hostDecimalPoint(), ",");
        // The thread lets go of the handle before it ends, since freelocale must not be called on
        // a locale that is still in use.
        uselocale(LC_GLOBAL_LOCALE);
    }).join();
    freelocale(comma);
}

TEST(TextLocale, CachedLocaleIsRecreatedAfterFree)
{
    // The first conversion makes sure that there is a cached locale for the release to free.
    EXPECT_EQ(atofC("0.25"), 0.25);
    freeSavedLocale();
    freeSavedLocale();  // a second release finds nothing to free
    EXPECT_EQ(atofC("0.75"), 0.75);
    EXPECT_NE(isdigitC('3'), 0);
}

TEST(TextLocale, IntegerConversions)
{
    struct Case {
        const char* text;
        // For example, 4294967297 is 2 to the power 32 plus 1, so its low 32 bits are 1. The
        // twenty nines saturate to the largest 64-bit long, whose low 32 bits are all ones, which
        // is -1.
        int value;
    };
    // Out of range: strtol saturates, then the value is cut to 32 bits.
    constexpr Case cases[] = {
        {"42", 42}, {"  -17xyz", -17}, {"abc", 0}, {"4294967297", 1},
        {"2147483648", -2147483647 - 1}, {"99999999999999999999", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(atoiC(c.text), c.value) << c.text;
        // atolC is held to the same 32-bit values, so it does not keep the range of a 64-bit long.
        EXPECT_EQ(atolC(c.text), c.value) << c.text;
    }
}

TEST(TextScan, FixedFormats)
{
    int i[5] = {};
    EXPECT_EQ(sscanfCi_comma4("1,2,3,4,", &i[0], &i[1], &i[2], &i[3]), 4);
    // One sum checks all four values and their order: 1 + 20 + 300 + 4000.
    EXPECT_EQ(i[0] + 10 * i[1] + 100 * i[2] + 1000 * i[3], 4321);
    EXPECT_EQ(sscanfCd5(" 5 4 3 2 1", &i[0], &i[1], &i[2], &i[3], &i[4]), 5);
    EXPECT_EQ(i[4], 1);
    // The integer format detects the base from the prefix, so 0x1f is read as hexadecimal 31.
    EXPECT_EQ(sscanfCi("0x1f", &i[0]), 1);
    EXPECT_EQ(i[0], 31);
    EXPECT_EQ(sscanfCi3_slash("2024/12/31", &i[0], &i[1], &i[2]), 3);
    EXPECT_EQ(i[2], 31);
    EXPECT_EQ(sscanfCi2_slashlash("7//9", &i[0], &i[1]), 2);
    EXPECT_EQ(i[1], 9);
    // After the first slash the second one cannot start a number, so only the 7 is stored and the
    // count is 1.
    EXPECT_EQ(sscanfCi2_slash("7//9", &i[0], &i[1]), 1);
    // Input that ends before the first conversion gives EOF, not 0.
    EXPECT_EQ(sscanfCd("", &i[0]), EOF);

    char word[VRX_SCAN_TEXT_SIZE];
    EXPECT_EQ(sscanfCversion("( version = \"3.2\" )", word), 1);
    EXPECT_STREQ(word, "3.2");
    EXPECT_EQ(sscanfCincludename("#include \"a b.h\"", word), 1);
    EXPECT_STREQ(word, "a b.h");
    int consumed = 0;
    EXPECT_EQ(sscanfC255s_n("  alpha beta", word, &consumed), 1);
    EXPECT_STREQ(word, "alpha");
    // Two blanks and five letters were consumed. The position is stored without being counted in
    // the result, which stays 1.
    EXPECT_EQ(consumed, 7);

    double x = 0;
    char c = 0;
    EXPECT_EQ(sscanfClfc("2.5 s", &x, &c), 2);
    EXPECT_EQ(c, 's');
    char small[50];
    EXPECT_EQ(sscanfClg_49s("1e3 unit", &x, small), 2);
    EXPECT_EQ(x, 1000.0);
    EXPECT_STREQ(small, "unit");

    char op[VRX_SCAN_OP_SIZE];
    EXPECT_EQ(sscanfCcomp_s_par(" >= word)", op, word), 2);
    EXPECT_STREQ(op, ">=");
    EXPECT_STREQ(word, "word)");  // %s takes the parenthesis: the literal after it never matches

    char s1[32], s2[32];
    int d1 = 0, d2 = 0;
    // A width of 31 leaves room for the terminator in the 32-byte buffers. The second field stops
    // at the parenthesis, which the format then matches itself.
    EXPECT_EQ(sscanfCtext_ssdd("double A(2,3)", "%31s %31[^(](%d,%d)", s1, s2, &d1, &d2), 4);
    EXPECT_STREQ(s2, "A");
    EXPECT_EQ(d1 * 10 + d2, 23);
}

TEST(TextScan, FileFormats)
{
    char mem[] = "class text [next\n >= \"1.0\" word) 1 2 3 4.5";
    // The size leaves out the terminator, so the stream ends right after 4.5. The reads below
    // share one position, and each must stop where the next one starts.
    FILE* file = fmemopen(mem, std::strlen(mem), "r");
    ASSERT_NE(file, nullptr);
    char text[VRX_SCAN_TEXT_SIZE], next[VRX_SCAN_CHAR_SIZE];
    EXPECT_EQ(fscanfC_Bracket_255s(file, text, next), 1);
    EXPECT_STREQ(text, "class text ");
    EXPECT_STREQ(next, "[");
    char rest[VRX_SCAN_TEXT_SIZE];
    EXPECT_EQ(fscanfC255s(file, rest), 1);
    EXPECT_STREQ(rest, "next");
    char op[VRX_SCAN_OP_SIZE], version[VRX_SCAN_TEXT_SIZE], word[VRX_SCAN_TEXT_SIZE];
    EXPECT_EQ(fscanfCcond_version_s(file, op, version, word), 3);
    EXPECT_STREQ(op, ">=");
    EXPECT_STREQ(version, "1.0");
    unsigned u[3] = {};
    EXPECT_EQ(fscanfCu3(file, &u[0], &u[1], &u[2]), 3);
    EXPECT_EQ(u[2], 3u);
    float g = 0;
    EXPECT_EQ(fscanfCg(file, &g), 1);
    EXPECT_EQ(g, 4.5f);
    int d = 0;
    EXPECT_EQ(fscanfCd(file, &d), EOF);
    std::fclose(file);
}

// Long input must stop at the width that fits the documented buffer size.
TEST(TextScan, TextFieldsAreBounded)
{
    const std::string longText(1000, 'x');
    // The guard directly follows the buffer, as char arrays need no padding, so a write past the
    // end changes it. The fill also means that a length of 255 proves a terminator was written.
    struct Guarded {
        char buf[VRX_SCAN_TEXT_SIZE];
        char guard[8];
    };
    auto fresh = [] {
        Guarded g;
        std::memset(&g, '#', sizeof g);
        return g;
    };
    auto intact = [](const Guarded& g) { return std::string(g.guard, 8) == "########"; };

    Guarded a = fresh();
    EXPECT_EQ(sscanfCversion(("( version = \"" + longText + "\" )").c_str(), a.buf), 1);
    EXPECT_EQ(std::strlen(a.buf), 255u);
    EXPECT_TRUE(intact(a));

    a = fresh();
    EXPECT_EQ(sscanfCincludename(("#include \"" + longText + "\"").c_str(), a.buf), 1);
    EXPECT_EQ(std::strlen(a.buf), 255u);
    EXPECT_TRUE(intact(a));

    Guarded w = fresh();
    char op[VRX_SCAN_OP_SIZE + 4];
    std::memset(op, '#', sizeof op);
    // The operator field takes two characters, so the second < opens the word, which ends up as
    // that sign and 254 times x.
    EXPECT_EQ(sscanfCcomp_s_par((" <=<" + longText).c_str(), op, w.buf), 2);
    EXPECT_STREQ(op, "<=");
    EXPECT_EQ(op[3], '#');
    EXPECT_EQ(std::strlen(w.buf), 255u);
    EXPECT_TRUE(intact(w));

    std::string fileText = longText + "[" + " <== \"" + longText + "\" " + longText;
    FILE* file = fmemopen(&fileText[0], fileText.size(), "r");
    ASSERT_NE(file, nullptr);
    char next[VRX_SCAN_CHAR_SIZE + 4];
    std::memset(next, '#', sizeof next);
    a = fresh();
    // The first 255 characters fill the text; the scan of one more
    // character then takes the next 'x'.
    EXPECT_EQ(fscanfC_Bracket_255s(file, a.buf, next), 1);
    EXPECT_EQ(std::strlen(a.buf), 255u);
    EXPECT_TRUE(intact(a));
    EXPECT_STREQ(next, "x");
    EXPECT_EQ(next[2], '#');
    std::fclose(file);

    file = fmemopen(&fileText[0], fileText.size(), "r");
    ASSERT_NE(file, nullptr);
    a = fresh();
    EXPECT_EQ(fscanfC255s(file, a.buf), 1);
    EXPECT_EQ(std::strlen(a.buf), 255u);
    EXPECT_TRUE(intact(a));
    std::fclose(file);

    const std::string cond = " <= \"" + longText + "\" " + longText + ")";
    file = fmemopen(const_cast<char*>(cond.data()), cond.size(), "r");
    ASSERT_NE(file, nullptr);
    a = fresh();
    w = fresh();
    // The version stops after 255 characters and the closing quote then meets another x, so the
    // scan ends with two fields. The word stays unwritten, which is why only its guard is checked.
    EXPECT_EQ(fscanfCcond_version_s(file, op, a.buf, w.buf), 2);
    EXPECT_EQ(std::strlen(a.buf), 255u);
    EXPECT_TRUE(intact(a));
    EXPECT_TRUE(intact(w));
    std::fclose(file);
}

TEST(TextPrint, SnprintfTerminatesShort)
{
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    // The result is the length of the whole text, 6. With size 4 just two characters are kept, one
    // fewer than the standard vsnprintf would keep.
    EXPECT_EQ(vsnprintfVia(buf, 4, "%s", "abcdef"), 6);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(buf[4], '#');

    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(vsnprintfVia(buf, 1, "%s", "abc"), 3);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], '#');

    // Size 0 leaves no room for anything: nothing is written, not even
    // before the buffer.
    std::memset(buf, '#', sizeof buf);
    // Starting in the middle of the buffer makes a write before the given address visible too.
    EXPECT_EQ(vsnprintfVia(buf + 4, 0, "%s", "abc"), 3);
    EXPECT_EQ(std::string(buf, 8), "########");
    // A null buffer with size 0 serves to measure: 12345 needs five characters.
    EXPECT_EQ(vsnprintfVia(nullptr, 0, "%d", 12345), 5);
}

}  // namespace
