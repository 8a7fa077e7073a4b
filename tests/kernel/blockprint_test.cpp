// The block description print: a golden print with its wrapped line, and the
// listing headings that depend on the counts.
#include <gtest/gtest.h>

#include <string>

#include "kernel_test_support.h"
#include "kxuse1.h"

using kxtest::allPrinted;
using kxtest::printed;

namespace {

// Declares a block from a set of signal sizes, has aadcli_ print its description, and checks the
// captured text. The tests share one capture, printed(), which the helper empties just before
// printing and leaves filled, so a test can still inspect the single lines afterwards.
class BlockPrint : public kxtest::KernelBlockTest {
protected:
    std::string print(int instantiation, int modelType, const int* sig)
    {
        int status = -1;
        aadcc1_(&status);
        int dim[16];
        // The first six entries repeat sig; the rest get i * 3, from 18 at index 6 to 45 at index
        // 15.
        for (int i = 0; i < 16; ++i) dim[i] = i < 6 ? sig[i] : i * 3;
        const int stepEvents = 1;
        const int jacobian = 0;
        aadclb_("KBLOCK  ", &instantiation, &modelType, &stepEvents, &jacobian, sig, dim, 8);
        printed().clear();
        const int unit = 1;
        // Reset to -1 so that a call that never sets the status fails the check below.
        status = -1;
        aadcli_(&unit, nullptr, &status);
        EXPECT_EQ(status, 0);
        return allPrinted();
    }
};

}  // namespace

TEST_F(BlockPrint, GoldenWithTheWrappedInstantiationLine)
{
    const int sig[6] = {2, 1, 2, 1, 1, 1};
    const std::string text = print(1, 0, sig);
    kxtest::expectGolden("blockprint.txt", text);
    // The 29 blanks equal the width of the label up to and including its colon and space, so the
    // wrapped words line up under the value.
    EXPECT_NE(text.find("   Instantiation type      : Several models of KXblock can be present at the\n" +
                        std::string(29, ' ') + "same time\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nSignal definitions:\n"), std::string::npos);
    EXPECT_NE(text.find("\nModel parameters:\n"), std::string::npos);
    for (const kxtest::Printed& p : printed()) EXPECT_EQ(p.severity, 0);
}

TEST_F(BlockPrint, UnknownModelTypeAndNoListings)
{
    const int sig[6] = {0, 0, 0, 0, 0, 0};
    const std::string text = print(0, 3, sig);
    EXPECT_NE(text.find("   Model type              : ? ? ? ? ?\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   Instantiation type      : Only one model of KXblock possible\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Signal definitions:"), std::string::npos);
    EXPECT_EQ(text.find("Model parameters:"), std::string::npos);
    EXPECT_NE(text.find("   Parameter               : 0\n"), std::string::npos);
    const int other = 2;
    int status = -1;
    // The first print's lines are still captured and would fail the emptiness check.
    printed().clear();
    aadcli_(&other, nullptr, &status);
    EXPECT_TRUE(printed().empty());
}
