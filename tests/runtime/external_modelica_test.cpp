// The project's own Modelica external functions for files, directories, the
// environment and string scanning, called directly and through the wrappers
// of generated code: small fixture files, a missing file, an over-long line,
// binary content and text that is not a number.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ModelicaInternal.h"
#include "ModelicaStrings.h"
#include "kxruntime_glue.h"
#include "runtime_test_support.h"

namespace {

using vrxtest::logged;
using vrxtest::raises;

bool anyMessageHas(const std::string& part)
{
    for (const vrxtest::Logged& l : logged()) {
        if (l.message.find(part) != std::string::npos) return true;
    }
    return false;
}

const std::string kData = std::string(VRX_TEST_DATA) + "/external/";

// A directory of this test's own below the scratch directory.
std::string workDir(const char* name)
{
    std::string dir = std::string(VRX_TEST_WORK) + "/h6_external_" + std::to_string(getpid()) + "_" + name;
    mkdir(dir.c_str(), 0755);
    return dir;
}

void writeFile(const std::string& path, const std::string& content)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

class External : public vrxtest::InstanceFixture {
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        PopAllMarks();
    }
};

}  // namespace

TEST_F(External, ReadLineByNumber)
{
    const std::string file = kData + "lines.txt";
    const char* expected[] = {"first line", "", "  third line\t", "last without line end"};
    for (int i = 0; i < 4; ++i) {
        int eof = -1;
        EXPECT_STREQ(ModelicaInternal_readLine(file.c_str(), i + 1, &eof), expected[i]) << i;
        EXPECT_EQ(eof, 0) << i;
    }
    ModelicaInternal_readLine_M_Result past = ModelicaInternal_readLine_M(file.c_str(), 5);
    EXPECT_STREQ(past.string, "");
    EXPECT_EQ(past.endOfFile, 1);

    int eof = -1;
    EXPECT_STREQ(ModelicaInternal_readLine((kData + "empty.txt").c_str(), 1, &eof), "");
    EXPECT_EQ(eof, 1);
    EXPECT_STREQ(ModelicaInternal_readLine((kData + "crlf.txt").c_str(), 2, &eof), "two\r");
    EXPECT_EQ(eof, 0);
}

TEST_F(External, CountAndReadWholeFiles)
{
    EXPECT_EQ(ModelicaInternal_countLines((kData + "lines.txt").c_str()), 4);
    EXPECT_EQ(ModelicaInternal_countLines((kData + "empty.txt").c_str()), 0);
    EXPECT_EQ(ModelicaInternal_countLines((kData + "crlf.txt").c_str()), 2);

    StringArray lines = ModelicaInternal_readFile_M((kData + "lines.txt").c_str());
    ASSERT_EQ(lines.ndims, 1);
    ASSERT_EQ(lines.dims[0], 4);
    EXPECT_STREQ(lines.data[0], "first line");
    EXPECT_STREQ(lines.data[1], "");
    EXPECT_STREQ(lines.data[3], "last without line end");

    // Asking for more lines than the file holds leaves the rest empty.
    const char* three[3] = {nullptr, nullptr, nullptr};
    ModelicaInternal_readFile((kData + "crlf.txt").c_str(), three, 3);
    EXPECT_STREQ(three[0], "one\r");
    EXPECT_STREQ(three[2], "");
}

TEST_F(External, BinaryContentIsReadWithoutHarm)
{
    int eof = -1;
    const char* first = ModelicaInternal_readLine((kData + "binary.txt").c_str(), 1, &eof);
    EXPECT_EQ(std::string(first, 3), std::string("a\0b", 3));
    EXPECT_STREQ(ModelicaInternal_readLine((kData + "binary.txt").c_str(), 2, &eof), "second");
}

TEST_F(External, MissingFileIsAnError)
{
    const std::string missing = kData + "no_such_file.txt";
    static std::string name;
    name = missing;
    EXPECT_EQ(raises([] {
                  int eof;
                  ModelicaInternal_readLine(name.c_str(), 1, &eof);
              }),
              1);
    EXPECT_TRUE(anyMessageHas("Not possible to open file \"" + missing + "\" for reading:"));
    EXPECT_EQ(did.errorCode, 1);

    logged().clear();
    EXPECT_EQ(raises([] { ModelicaInternal_countLines(name.c_str()); }), 1);
    EXPECT_TRUE(anyMessageHas("Not possible to open file"));
    EXPECT_EQ(raises([] { ModelicaInternal_readFile_M(name.c_str()); }), 1);
}

TEST_F(External, OverLongLineIsAClearError)
{
    static std::string file;
    file = workDir("longline") + "/long.txt";
    writeFile(file, "short\n" + std::string(12000, 'x') + "\nafter\n");
    char* mark = GetStringMark();
    EXPECT_EQ(raises([] {
                  int eof;
                  ModelicaInternal_readLine(file.c_str(), 2, &eof);
              }),
              1);
    EXPECT_TRUE(anyMessageHas("Line 2 of file \"" + file + "\" (12000 characters) does not fit into the string buffer"));
    EXPECT_EQ(GetStringMark(), mark);

    int eof = -1;
    EXPECT_STREQ(ModelicaInternal_readLine(file.c_str(), 3, &eof), "after");
    EXPECT_EQ(ModelicaInternal_countLines(file.c_str()), 3);
    EXPECT_EQ(raises([] { ModelicaInternal_readFile_M(file.c_str()); }), 1);
}

TEST_F(External, LineNumberMustBePositive)
{
    // Objects with destructors must not live in a frame the error jumps over.
    static std::string file;
    file = kData + "lines.txt";
    EXPECT_EQ(raises([] {
                  int eof;
                  ModelicaInternal_readLine(file.c_str(), 0, &eof);
              }),
              1);
    EXPECT_TRUE(anyMessageHas("Line number 0 of file"));
}

TEST_F(External, Environment)
{
    setenv("H6_TEST_PATH", "C:\\dir\\file", 1);
    unsetenv("H6_TEST_UNSET");
    ModelicaInternal_getenv_M_Result r = ModelicaInternal_getenv_M("H6_TEST_PATH", 1);
    EXPECT_STREQ(r.content, "C:/dir/file");
    EXPECT_EQ(r.exist, 1);
    r = ModelicaInternal_getenv_M("H6_TEST_PATH", 0);
    EXPECT_STREQ(r.content, "C:\\dir\\file");
    r = ModelicaInternal_getenv_M("H6_TEST_UNSET", 1);
    EXPECT_STREQ(r.content, "");
    EXPECT_EQ(r.exist, 0);
    // The wrapper leaves the function stack as it found it.
    EXPECT_EQ(VRX_GetThreadData()->functionStack, nullptr);
}

TEST_F(External, DirectoryListing)
{
    static std::string dir;
    dir = workDir("listing");
    for (const char* name : {"b.txt", "a.txt", "c"}) writeFile(dir + "/" + name, "x");
    EXPECT_EQ(ModelicaInternal_getNumberOfFiles(dir.c_str()), 3);
    EXPECT_EQ(ModelicaInternal_stat(dir.c_str()), 3);
    EXPECT_EQ(ModelicaInternal_stat((dir + "/c").c_str()), 2);
    EXPECT_EQ(ModelicaInternal_stat((dir + "/none").c_str()), 1);

    MemoryMark before = VRX_GetThreadData()->currentMark;
    StringArray files = ModelicaInternal_readDirectory_M(dir.c_str(), 3);
    ASSERT_EQ(files.dims[0], 3);
    EXPECT_STREQ(files.data[0], "a.txt");
    EXPECT_STREQ(files.data[1], "b.txt");
    EXPECT_STREQ(files.data[2], "c");
    // Only the result stays allocated.
    EXPECT_EQ(VRX_GetThreadData()->currentMark.pushed.Stringbuffer, before.pushed.Stringbuffer);
    EXPECT_EQ(VRX_GetThreadData()->currentMark.place.Stringbuffer, files.data + 3);

    EXPECT_EQ(raises([] { ModelicaInternal_readDirectory_M(dir.c_str(), 2); }), 1);
    EXPECT_TRUE(anyMessageHas("more entries than the 2 expected"));
    EXPECT_EQ(raises([] { ModelicaInternal_readDirectory_M(dir.c_str(), 4); }), 1);
    EXPECT_TRUE(anyMessageHas("it holds 3 entries, 4 expected"));
    EXPECT_EQ(raises([] { ModelicaInternal_readDirectory_M(dir.c_str(), -1); }), 1);
    static std::string none;
    none = dir + "/none";
    EXPECT_EQ(raises([] { ModelicaInternal_getNumberOfFiles(none.c_str()); }), 1);
    EXPECT_TRUE(anyMessageHas("Not possible to open directory"));
}

namespace {

struct RealScan {
    const char* text;
    int start;
    int unsignedNumber;
    int next;
    double value;
};

const RealScan kRealScans[] = {
    {"  1.5e3x", 1, 0, 8, 1500.0},
    {"-2", 1, 0, 3, -2.0},
    {"-2", 1, 1, 1, 0.0},
    {"+.5", 1, 0, 1, 0.0},
    {".5", 1, 0, 1, 0.0},
    {"3.", 1, 0, 3, 3.0},
    {"7e+2", 1, 0, 5, 700.0},
    {"1e", 1, 0, 1, 0.0},
    {"1e+", 1, 0, 1, 0.0},
    {"0x10", 1, 0, 2, 0.0},
    {"inf", 1, 0, 1, 0.0},
    {"nan", 1, 0, 1, 0.0},
    {"1e999", 1, 0, 1, 0.0},
    {"1e-400", 1, 0, 7, 0.0},
    {"abc", 1, 0, 1, 0.0},
    {"", 1, 0, 1, 0.0},
    {"   ", 1, 0, 1, 0.0},
    {"x 42.25 y", 2, 0, 8, 42.25},
    {"x 42.25 y", 8, 0, 8, 0.0},
};

struct IntegerScan {
    const char* text;
    int start;
    int unsignedNumber;
    int next;
    int value;
};

const IntegerScan kIntegerScans[] = {
    {"  42 ", 1, 0, 5, 42},
    {"-7", 1, 0, 3, -7},
    {"+3", 1, 1, 1, 0},
    {"12ab", 1, 0, 3, 12},
    {"1.5", 1, 0, 1, 0},
    {"3e2", 1, 0, 1, 0},
    {"2147483647", 1, 0, 11, 2147483647},
    {"2147483648", 1, 0, 1, 0},
    {"-2147483648", 1, 0, 12, -2147483647 - 1},
    {"99999999999999999999", 1, 0, 1, 0},
    {"-", 1, 0, 1, 0},
    {"", 1, 0, 1, 0},
};

}  // namespace

TEST_F(External, ScanNumbers)
{
    for (const RealScan& s : kRealScans) {
        ModelicaStrings_scanReal_M_Result r = ModelicaStrings_scanReal_M(s.text, s.start, s.unsignedNumber);
        EXPECT_EQ(r.nextIndex, s.next) << '"' << s.text << '"';
        EXPECT_EQ(r.number, s.value) << '"' << s.text << '"';
    }
    for (const IntegerScan& s : kIntegerScans) {
        ModelicaStrings_scanInteger_M_Result r = ModelicaStrings_scanInteger_M(s.text, s.start, s.unsignedNumber);
        EXPECT_EQ(r.nextIndex, s.next) << '"' << s.text << '"';
        EXPECT_EQ(r.number, s.value) << '"' << s.text << '"';
    }
    // A long digit string is still a number.
    const std::string longNumber = "0." + std::string(300, '0') + "1";
    ModelicaStrings_scanReal_M_Result r = ModelicaStrings_scanReal_M(longNumber.c_str(), 1, 1);
    EXPECT_EQ(r.nextIndex, static_cast<int>(longNumber.size()) + 1);
    EXPECT_GT(r.number, 0.0);
}

TEST_F(External, ScanStringsAndIdentifiers)
{
    ModelicaStrings_scanString_M_Result s = ModelicaStrings_scanString_M("  \"a\\\"b\" rest", 1);
    EXPECT_STREQ(s.string, "a\\\"b");
    EXPECT_EQ(s.nextIndex, 9);
    s = ModelicaStrings_scanString_M("\"unterminated\\\"", 1);
    EXPECT_STREQ(s.string, "");
    EXPECT_EQ(s.nextIndex, 1);
    s = ModelicaStrings_scanString_M("\"\"", 1);
    EXPECT_STREQ(s.string, "");
    EXPECT_EQ(s.nextIndex, 3);

    ModelicaStrings_scanIdentifier_M_Result id = ModelicaStrings_scanIdentifier_M(" _x1+y", 1);
    EXPECT_STREQ(id.identifier, "_x1");
    EXPECT_EQ(id.nextIndex, 5);
    id = ModelicaStrings_scanIdentifier_M(" _x1+y", 5);
    EXPECT_STREQ(id.identifier, "");
    EXPECT_EQ(id.nextIndex, 5);
    id = ModelicaStrings_scanIdentifier_M(" _x1+y", 6);
    EXPECT_STREQ(id.identifier, "y");
    EXPECT_EQ(id.nextIndex, 7);
}

TEST_F(External, StartIndexOutsideTheStringIsAnError)
{
    EXPECT_EQ(raises([] { ModelicaStrings_scanReal_M("abc", 5, 0); }), 1);
    EXPECT_TRUE(anyMessageHas("start index 5 is not in 1 .. 4"));
    EXPECT_EQ(raises([] { ModelicaStrings_scanInteger_M("abc", 0, 0); }), 1);
    EXPECT_EQ(raises([] { ModelicaStrings_scanString_M("abc", -3); }), 1);
    EXPECT_EQ(raises([] { ModelicaStrings_scanIdentifier_M("", 2); }), 1);
    EXPECT_EQ(raises([] { ModelicaStrings_skipWhiteSpace("ab", 4); }), 1);
}

TEST_F(External, CompareLengthSubstringAndSkip)
{
    EXPECT_EQ(ModelicaStrings_compare("abc", "abd", 1), 1);
    EXPECT_EQ(ModelicaStrings_compare("abc", "abc", 1), 2);
    EXPECT_EQ(ModelicaStrings_compare("b", "abc", 1), 3);
    EXPECT_EQ(ModelicaStrings_compare("ABC", "abc", 1), 1);
    EXPECT_EQ(ModelicaStrings_compare("ABC", "abc", 0), 2);
    EXPECT_EQ(ModelicaStrings_compare("ab", "abc", 0), 1);

    EXPECT_EQ(ModelicaStrings_length("hello"), 5);
    EXPECT_STREQ(ModelicaStrings_substring("hello", 2, 4), "ell");
    EXPECT_STREQ(ModelicaStrings_substring("hello", 3, 2), "");
    EXPECT_EQ(raises([] { ModelicaStrings_substring("hello", 0, 2); }), 1);
    EXPECT_EQ(raises([] { ModelicaStrings_substring("hello", 2, 6); }), 1);

    EXPECT_EQ(ModelicaStrings_skipWhiteSpace("  \t x", 1), 5);
    EXPECT_EQ(ModelicaStrings_skipWhiteSpace("ab  ", 3), 5);
    EXPECT_EQ(ModelicaStrings_skipWhiteSpace("", 1), 1);

    EXPECT_EQ(ModelicaStrings_hashString(""), static_cast<int>(0xAAAAAAAAu));
    EXPECT_EQ(ModelicaStrings_hashString("abc"), ModelicaStrings_hashString("abc"));
    EXPECT_NE(ModelicaStrings_hashString("abc"), ModelicaStrings_hashString("acb"));
}

TEST_F(External, ScannersStayInsideArbitraryText)
{
    // Deterministic pseudo-random texts over the characters that matter to the
    // scanners and any byte besides; every start index of every text.
    const char alphabet[] = "0123456789+-.eE\"\\ _azZ\t\n\x01\x7f\x80\xff";
    unsigned state = 12345u;
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    for (int t = 0; t < 300; ++t) {
        PopAllMarks();
        char text[24];
        const int len = static_cast<int>(next() >> 16) % 23;
        for (int i = 0; i < len; ++i) text[i] = alphabet[(next() >> 16) % (sizeof alphabet - 1)];
        text[len] = '\0';
        for (int start = 1; start <= len + 1; ++start) {
            ModelicaStrings_scanReal_M_Result r = ModelicaStrings_scanReal_M(text, start, 0);
            EXPECT_GE(r.nextIndex, start);
            EXPECT_LE(r.nextIndex, len + 1);
            ModelicaStrings_scanInteger_M_Result i = ModelicaStrings_scanInteger_M(text, start, 0);
            EXPECT_LE(i.nextIndex, len + 1);
            ModelicaStrings_scanString_M_Result s = ModelicaStrings_scanString_M(text, start);
            EXPECT_LE(s.nextIndex, len + 1);
            ModelicaStrings_scanIdentifier_M_Result id = ModelicaStrings_scanIdentifier_M(text, start);
            EXPECT_LE(id.nextIndex, len + 1);
            EXPECT_LE(ModelicaStrings_skipWhiteSpace(text, start), len + 1);
        }
    }
}

TEST_F(External, ArbitraryFileContentIsReadWhole)
{
    std::string content;
    unsigned state = 777u;
    for (int i = 0; i < 5000; ++i) {
        state = state * 1103515245u + 12345u;
        const unsigned byte = (state >> 16) & 0xff;
        content.push_back(static_cast<char>(byte % 7 == 0 ? '\n' : byte));
    }
    const std::string file = workDir("binary") + "/random.bin";
    writeFile(file, content);

    const int lines = ModelicaInternal_countLines(file.c_str());
    EXPECT_GT(lines, 500);
    for (int n = 1; n <= lines + 1; ++n) {
        PopAllMarks();
        int eof = -1;
        ModelicaInternal_readLine(file.c_str(), n, &eof);
        EXPECT_EQ(eof, n > lines ? 1 : 0) << n;
    }
    PopAllMarks();
    StringArray all = ModelicaInternal_readFile_M(file.c_str());
    EXPECT_EQ(all.dims[0], lines);
}
