// kalmo's command-line simulator at tolerances its integration method cannot
// compute with, as a user runs it: LSODAR at 1e-310 evaluated the model at
// time NaN, DASSL at 1e-308 raised its tolerances to infinity and went on
// into divisions by them. Such a tolerance is refused before the run, with
// its method named; tight tolerances the methods raise for themselves still
// run, with the raised tolerance a number, and so does any positive one for
// a fixed-step method, which takes none.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "mess_test_support.h"
#include "simulator_process.h"

using namespace kxtest;

#ifndef VRX_CORVSIM_KALMO
TEST(CorvsimTolerance, Cases) { GTEST_SKIP() << "corvsim_kalmo is not built"; }
#else

namespace {

// The example over a thousandth of a second with the method, the tolerance
// and a fixed step small enough for kalmo.
std::string input(const std::string& method, const std::string& tolerance)
{
    std::string text = readFile(VRX_CORVSIM_EXAMPLE);
    text = setting(text, "# Time at which integration stops", "0.001");
    text = setting(text, "# Integration algorithm", method);
    text = setting(text, "# Relative precision of signals", tolerance);
    return setting(text, "# Maximum step size of fixed step size", "1e-4");
}

// A value printed as no number: "nan", "-nan", "inf" or "-inf" in any case.
bool saysNoNumber(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"nan", "inf"})
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            const bool before = at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]));
            const bool after = at + 3 >= text.size() ||
                               !std::isalpha(static_cast<unsigned char>(text[at + 3]));
            if (before && after) return true;
        }
    return false;
}

}  // namespace

TEST(CorvsimTolerance, RefusedBeforeTheRunOrRunWithNumbersOnly)
{
    struct Case {
        const char* method;
        const char* tolerance;
        const char* refusal;  // nullptr: the run ends normally
    };
    const Case cases[] = {
        {"4", "1e-310",
         "Relative tolerance TolRel (=1.000000e-310) must be in the range\n"
         "1.000000e-150 ... 1.000000e+150 for integration method LSODAR\n"},
        {"8", "1e-308",
         "Relative tolerance TolRel (=1.000000e-308) must be in the range\n"
         "1.000000e-150 ... 1.000000e+150 for integration method DASSL\n"},
        {"9", "1e151", "(=1.000000e+151) must be in the range\n"},
        {"4", "1e-14", nullptr},
        {"4", "1e-150", nullptr},
        {"12", "1e-310", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        SCOPED_TRACE(c.tolerance);
        OwnDirectory dir;
        writeText("kxin.txt", input(c.method, c.tolerance));
        const SimulatorRun o = runSimulator(VRX_CORVSIM_KALMO, {"corvsim_kalmo"}, false);
        const std::string log = readFile("kxlog.txt");
        EXPECT_TRUE(o.bounded);
        EXPECT_EQ(o.exitCode, c.refusal ? 2 : 0) << log.substr(0, 4000);
        EXPECT_EQ(exists("failure."), c.refusal != nullptr);
        EXPECT_EQ(exists("success."), c.refusal == nullptr);
        EXPECT_FALSE(saysNoNumber(o.console)) << o.console.substr(0, 4000);
        EXPECT_FALSE(saysNoNumber(log)) << log.substr(0, 4000);
        if (c.refusal) {
            EXPECT_NE(log.find(c.refusal), std::string::npos) << log.substr(0, 4000);
            EXPECT_NE(o.console.find(c.refusal), std::string::npos);
            EXPECT_EQ(log.find("Integration started"), std::string::npos);
            EXPECT_FALSE(exists("kxres.mat"));
        }
        else {
            EXPECT_NE(log.find("Integration terminated successfully at T = 0.001"), std::string::npos)
                << log.substr(0, 4000);
        }
    }
}

#endif
