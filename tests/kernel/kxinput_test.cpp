// The model inputs of a kernel run: host derivatives, a trajectory file with
// a discontinuity, a file indexed instead of timed, a missing file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kxinput.h"
#include "test_block_support.h"

namespace kxtest {
namespace {

using Inputs = DeclaredTestBlock;

// With one input and order 2 the rows hold the value and two derivatives. aarsa4_() expands them
// about inputDerivativeT0, so the result depends on the distance from that time and not on t
// itself.
TEST_F(Inputs, TaylorPolynomialOfTheHostsDerivatives)
{
    double rows[3] = {0.5, 1.0, 2.0}; // u(t0), u', u''
    block->inputDerivativeOrder = 2;
    block->inputDerivativeCount = 1;
    block->inputDerivativeT0 = 1.0;
    block->inputDerivatives = rows;
    block->inputExtrapolationTime = -1.0;
    block->NU = 1;
    // A start value unlike any expected result shows whether aarsa4_() wrote the input or left it
    // alone.
    double u[1] = {9.0};
    double t = 2.0;
    aarsa4_(nullptr, &t, u);
    // The distance is 2.0 - 1.0 = 1, so the terms are 0.5, 1.0 * 1 and 2.0 * 1 / 2, together 2.5.
    EXPECT_DOUBLE_EQ(u[0], 0.5 + 1.0 + 2.0 / 2);
    // not before the reference time
    u[0] = 9.0;
    t = 0.5;
    aarsa4_(nullptr, &t, u);
    EXPECT_EQ(u[0], 9.0);
    // real-time mode: zero inputs
    block->grid = 5;
    // This time lies after the reference, where the polynomial would give 0.5 + 2 + 4 = 6.5.
    // Getting 0 shows that the mode takes precedence over the derivatives.
    t = 3.0;
    aarsa4_(nullptr, &t, u);
    EXPECT_EQ(u[0], 0.0);
    // The test never sets this buffer itself. It is released and the pointer cleared so that the
    // block keeps no dangling address.
    std::free(block->inputExtrapolation);
    block->inputExtrapolation = nullptr;
    // rows is on this test's stack, so the block must not keep its address beyond the test.
    block->inputDerivatives = nullptr;
}

TEST_F(Inputs, WithoutASourceTheInputsKeepTheirValues)
{
    double u[1] = {0.75};
    double t = 1.0;
    aarsa4_(nullptr, &t, u);
    EXPECT_EQ(u[0], 0.75);
}

TEST_F(Inputs, AMissingFileLeavesTheStartValues)
{
    std::remove("kxin_missing_inputs.txt");
    // Neither output is expected to be -7, so the checks below also prove that the call wrote
    // both.
    int status = -7, index = -7, print = 1;
    double start = 0;
    printed().clear();
    // A file that cannot be opened is no failure of the call: it returns 0 and reports the case
    // through status as -1.
    EXPECT_EQ(aarsa1_("kxin_missing_inputs.txt", nullptr, &start, nullptr, &status, &print, &index), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(index, 0);
    const std::string text = allPrinted();
    EXPECT_NE(text.find("\"kxin_missing_inputs.txt\" loading (input signals u)"), std::string::npos);
    EXPECT_NE(text.find("could not be opened"), std::string::npos) << text;
    EXPECT_NE(text.find("   u\n"), std::string::npos) << text;
    // Here the status pointer is null, and the call answers 1 instead of 0.
    EXPECT_EQ(aarsa1_("x", nullptr, &start, nullptr, nullptr, &print, &index), 1);
    double u[1] = {0.25};
    double t = 1.0;
    aarsa4_(nullptr, &t, u);
    EXPECT_EQ(u[0], 0.25);
    aarsa_close();
}

// The input u of the test block on a trajectory file: 0 to 1 over the first
// second, then a jump to 5 rising to 6 at 2 s. firstName is the first
// signal's name.
std::string trajectory(const char* firstName)
{
    // firstName must fit the five characters declared by name(2,5), as "time" and "Index" do. The
    // two rows at abscissa 1 make the jump: the first gives the value on its left, the second the
    // one on its right.
    return std::string("#1\nchar Aclass(3,11)\nAtrajectory\n1.1\ninputs\n\nchar name(2,5)\n") +
           firstName + "\nu\n\nchar description(0,0)\n\nint dataInfo(2,4)\n 0 1 0 -1\n 1 2 0 0\n\n"
           "double data_1(4,2)\n 0 0\n 1 1\n 1 5\n 2 6\n";
}

TEST_F(Inputs, ATrajectoryWithADiscontinuity)
{
    const char* file = "kxin_jump_inputs.txt";
    std::ofstream(file) << trajectory("time");
    int status = -7, index = -7, print = 1;
    double start = 0;
    printed().clear();
    ASSERT_EQ(aarsa1_(file, nullptr, &start, nullptr, &status, &print, &index), 0);
    EXPECT_EQ(status, 0) << allPrinted();
    EXPECT_EQ(index, 0);
    EXPECT_EQ(block->noTrajectory, 0);
    double next = -1;
    int jump = 0;
    // Asks for the end of the present smooth piece. The repeated abscissa at 1 makes that end a
    // discontinuity, so jump becomes 1.
    aarsa2_(nullptr, &next, &jump);
    EXPECT_EQ(next, 1.0);
    EXPECT_EQ(jump, 1);
    double u[1] = {-1}, t = 0.5;
    aarsa4_(nullptr, &t, u);
    EXPECT_EQ(u[0], 0.5);
    t = 1.0;
    aarsa4_(nullptr, &t, u);
    EXPECT_EQ(u[0], 1.0) << "before the jump is passed";
    // past the discontinuity
    aarsa3_(nullptr);
    aarsa2_(nullptr, &next, &jump);
    // The second piece ends with the table at 2 s. No row repeats that time, hence no jump.
    EXPECT_EQ(next, 2.0);
    EXPECT_EQ(jump, 0);
    // t is still 1.0. The same time gave 1.0 before aarsa3_() and gives 5.0 after it, so the
    // caller decides which side of the jump it reads.
    aarsa4_(nullptr, &t, u);
    EXPECT_EQ(u[0], 5.0);
    t = 1.5;
    aarsa4_(nullptr, &t, u);
    // Halfway from 5 at 1 s to 6 at 2 s.
    EXPECT_EQ(u[0], 5.5);
    // real time: zero inputs, no discontinuities asked for
    block->NU = 1;
    block->grid = 5;
    // Both values must come back unchanged, since in this mode aarsa2_() writes neither.
    next = -1, jump = 7;
    aarsa2_(nullptr, &next, &jump);
    EXPECT_EQ(next, -1);
    EXPECT_EQ(jump, 7);
    aarsa4_(nullptr, &t, u);
    EXPECT_EQ(u[0], 0.0);
    block->grid = 0;
    aarsa_close();
    EXPECT_EQ(block->inputTrajectory, nullptr);
    std::remove(file);
}

// Without a name the file is "kxu.txt"; a first signal named "Index" marks an
// index abscissa.
TEST_F(Inputs, TheDefaultFileIndexedInsteadOfTimed)
{
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // mkdtemp() replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "kxinputXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The default name has no directory part, so the test moves into a folder of its own to keep
    // other files out of play.
    ASSERT_EQ(chdir(folder), 0);
    std::ofstream("kxu.txt") << trajectory("Index");
    int status = -7, index = -7, print = 1;
    double start = 0;
    printed().clear();
    EXPECT_EQ(aarsa1_("", nullptr, &start, nullptr, &status, &print, &index), 0);
    EXPECT_EQ(status, 0) << allPrinted();
    EXPECT_EQ(index, 1);
    EXPECT_NE(allPrinted().find("... \"kxu.txt\" loading (input signals u)"), std::string::npos)
        << allPrinted();
    aarsa_close();
    std::remove("kxu.txt");
    // folder is a relative name and rmdir() needs an empty directory, so the file is removed and
    // the old directory restored first.
    EXPECT_EQ(chdir(here), 0);
    rmdir(folder);
}

// A block with many inputs whose file is missing: the text lists the inputs
// for as long as it stays within 1499 characters with its terminator.
class ManyInputs : public KernelBlockTest {
protected:
    // The names take 21 or 22 characters and each line adds four more, so 60 of them need 10 * 25
    // + 50 * 26 = 1550 characters, over the limit even without the heading.
    enum { N = 60 };
    void SetUp() override
    {
        KernelBlockTest::SetUp();
        int status = -1;
        aadcc1_(&status);
        const int mode = -1;
        const int sig[7] = {0, N, 0, 0, 0, 0, 0};
        aadcsb_(sig, sig, &mode, &status);
        ASSERT_EQ(status, 0) << allPrinted();
        for (int i = 0; i < N; ++i) {
            // The strings are members of the fixture, so the pointers handed to blo3su_() stay
            // valid until the fixture is destroyed.
            names[i] = "input_signal_number_" + std::to_string(i);
            blo3su_(names[i].c_str(), "", static_cast<int>(names[i].size()), 0);
        }
    }
    void TearDown() override
    {
        // aadcsc_() takes no block argument, so the block is selected first. The base class is
        // torn down last.
        corvsimSetThreadData(block.get());
        aadcsc_();
        KernelBlockTest::TearDown();
    }
    std::string names[N];
};

TEST_F(ManyInputs, TheMissingFileTextStaysWithin1499Characters)
{
    const char* file = "kxin_missing_many.txt";
    std::remove(file);
    int status = -7, index = -7, print = 1;
    double start = 0;
    printed().clear();
    ASSERT_EQ(aarsa1_(file, nullptr, &start, nullptr, &status, &print, &index), 0);
    EXPECT_EQ(status, -1);
    std::string text;
    for (const Printed& p : printed())
        if (p.text.find("could not be opened") != std::string::npos) text = p.text;
    const std::string head = std::string("The following model input signals are assumed to be at "
                                         "their start-value during\nsimulation, since file \"") +
                             file + "\" could not be opened\n(No such file or directory):\n";
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    size_t expected = head.size();
    int listed = 0;
    // Each line takes three blanks, the name and a newline, and the last + 1 is the terminator.
    // The heading has 176 characters; ten names add 25 each and 41 more add 26 each, which ends at
    // 1492 with 51 names listed. Another 26 would pass the limit.
    while (listed < N && expected + 3 + names[listed].size() + 1 + 1 <= 1499)
        expected += 3 + names[listed++].size() + 1;
    ASSERT_GT(listed, 0);
    ASSERT_LT(listed, N) << "the names must not all fit";
    EXPECT_EQ(text.size(), expected);
    // The last name that fits stands there as a whole line and the next one is absent, so the list
    // ends between names.
    EXPECT_NE(text.find("   " + names[listed - 1] + "\n"), std::string::npos);
    EXPECT_EQ(text.find("   " + names[listed] + "\n"), std::string::npos);
}

}  // namespace
}  // namespace kxtest
