// disstr_: a fixed-length text printed as one plain line of the log.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kxaux.h"
#include "kxerr.h"

namespace {

std::vector<std::pair<int, std::string>> lines;

// A plain function, because the callback gets only severity and text; the file-level list is how a
// test sees what was printed.
int record(int severity, const char* text)
{
    lines.emplace_back(severity, text);
    return 1;
}

class Disstr : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copies the whole thread block by value, so TearDown puts back the previous callback and
        // every other field together.
        saved = *corvsimGetThreadData();
        corvsimGetThreadData()->messageCallback = record;
        lines.clear();
    }
    void TearDown() override { *corvsimGetThreadData() = saved; }
    ThreadCorvsimSimulator saved;
};

}  // namespace

TEST_F(Disstr, PrintsTheGivenLengthAsOnePlainLine)
{
    // The text is not terminated where the length ends: only the length counts.
    EXPECT_EQ(disstr_("name    rest", 8), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 0);
    // Eight of the twelve characters are "name" and four blanks: trailing blanks are kept and the
    // newline is added.
    EXPECT_EQ(lines[0].second, "name    \n");
}

TEST_F(Disstr, CutsLongTextsAndTreatsBadLengthsAsEmpty)
{
    const std::string text(5000, 'x');
    const struct {
        long length;
        std::string printed;
    } cases[] = {
        {998, std::string(998, 'x') + "\n"},
        {999, std::string(998, 'x') + "\n"},
        {5000000000L, std::string(998, 'x') + "\n"},
        {0, "\n"},
        {-1, "\n"},
        {-5000000000L, "\n"},
    };
    for (const auto& c : cases) {
        // Without this, the second case would find two messages.
        lines.clear();
        EXPECT_EQ(disstr_(text.c_str(), c.length), 0);
        ASSERT_EQ(lines.size(), 1u) << c.length;
        EXPECT_EQ(lines[0].second, c.printed) << c.length;
    }
}
