// The interactive console and its signal handlers, driven by raised signals
// and commands from a string stream; the close-down cases in death tests.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "aprint.h"
#include "kernel_test_support.h"
#include "kxconsole.h"
#include "mess_test_support.h"

namespace kxtest {
namespace {

int toStderr(int, const char* text)
{
    if (text) {
        const ssize_t ignored = write(2, text, std::strlen(text));
        (void)ignored;
    }
    return 0;
}

void reportHook() { aprint(0, "<report>\n"); }
void closeDownHook() { aprint(0, "<closed>\n"); }

const char* const kPrompt =
    "Enter command: continue(c), quit(q),\n"
    " log event(le), log norm(ln), log singular(ls)=log & allow singular systems\n"
    " log iterationsnonlinear(li), log debugnonlinear(ld), log resultnonlinear(lr)\n"
    "Logging command syntax: log event true, log norm false, and log norm reset\n";

class Console : public KernelBlockTest {
protected:
    void SetUp() override
    {
        KernelBlockTest::SetUp();
        kxConsoleReset();
        kxConsoleSetHooks(reportHook, closeDownHook);
        kxConsoleInstallHandlers();
        block->consoleEnabled = 1;
        block->basicI = iuser;
    }
    void TearDown() override
    {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        kxConsoleSetInput(nullptr);
        if (input) std::fclose(input);
        kxConsoleReset();
        kxConsoleSetHooks(nullptr, nullptr);
        block->basicI = nullptr;
        KernelBlockTest::TearDown();
    }
    void commands(const std::string& text)
    {
        script = text;
        input = fmemopen(&script[0], script.size(), "r");
        kxConsoleSetInput(input);
    }
    // In a death test's child: everything printed goes to stderr.
    void printToStderr() { block->messageCallback = toStderr; }
    std::string script;
    FILE* input = nullptr;
    int iuser[16] = {0};
};

TEST_F(Console, NothingToServeOrNoConsole)
{
    EXPECT_EQ(kx_res_int_poll(-1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(kx_res_int_poll_fast(3, 0, nullptr, nullptr), 0);
    block->consoleEnabled = 0;
    std::raise(SIGINT);
    EXPECT_EQ(kx_res_int_poll(-1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(allPrinted(), "");
}

TEST_F(Console, OnePressReportsAndGoesOn)
{
    std::raise(SIGINT);
    EXPECT_EQ(kx_res_int_poll(-1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(allPrinted(), "\n\n<report>\nPress CTRL-C twice to interrupt corvsim.exe\n\n");
    printed().clear();
    EXPECT_EQ(kx_res_int_poll(-1, 0, nullptr, nullptr), 0);  // served
    EXPECT_EQ(allPrinted(), "");
}

TEST_F(Console, TheSolverPollShowsItsIterate)
{
    std::raise(SIGINT);
    const double x[2] = {1.5, -2};
    const char* names[2] = {"a", "b"};
    EXPECT_EQ(kx_res_int_poll_fast(7, 2, x, names), 0);
    const std::string text = allPrinted();
    EXPECT_EQ(text.rfind("\n\nIn non-linear solver after 7 function evaluations:\n", 0), 0u) << text;
    EXPECT_NE(text.find("<report>\nPress CTRL-C twice"), std::string::npos) << text;
}

TEST_F(Console, DoublePressPromptsAndLogCommandsSwitchFlags)
{
    // the rest of an overlong line is no command of its own
    commands("log event true\nlx" + std::string(98, 'y') + "q\nlog norm reset\nlog event reset\n"
             "ls 1\nlo d t\nlr=1\nli true\nli false\nc\n");
    std::raise(SIGINT);
    std::raise(SIGINT);
    EXPECT_EQ(kx_res_int_poll(-1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(iuser[1], 0x2 | 0x100 | 0x40);
    EXPECT_EQ(iuser[2], 0x1);
    const std::string help =
        "Logging command: log event(le), log norm(ln), log singular(ls)=log and continue for "
        "singular systems\n log iterationsnonlinear(li), log debugnonlinear(ld), log "
        "resultnonlinear(lr)\nHow to use: log event true, log norm false, and log norm reset\n";
    const std::string p = kPrompt;
    EXPECT_EQ(allPrinted(), "\n\n<report>\n" + p + "Write event status =  true\n" + p + help + p +
                                "Write dominating component in norm was reset\n" + p +
                                "Write event status was reset\n" + p +
                                "Allow inconsistent singular systems =  true\n" + p +
                                "Write debug information for nonlinear =  true\n" + p +
                                "Write results of solving nonlinear systems =  true\n" + p +
                                "Write non linear iterations =  true\n" + p +
                                "Write non linear iterations = false\n" + p);
}

TEST_F(Console, LogCommandsNeedTheRunSettings)
{
    block->basicI = nullptr;
    commands("le true\nlx\nc\n");
    std::raise(SIGINT);
    std::raise(SIGINT);
    EXPECT_EQ(kx_res_int_poll(-1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(allPrinted(), "\n\n<report>\n" + std::string(kPrompt) + kPrompt + kPrompt);
}

TEST_F(Console, StopTheNonlinearSolver)
{
    commands("s\n");
    std::raise(SIGINT);
    std::raise(SIGINT);
    // the solver polls through the entry the console installed with its handlers
    EXPECT_EQ(kxSolverPoll(0, 0, nullptr, nullptr), 1);
    EXPECT_NE(allPrinted().find("stop non-linear with diagnostics(s),\n"), std::string::npos);
}

TEST(LogPrompt, Values)
{
    struct Case {
        const char* text;
        int before;
        int after;
        int result;
    } cases[] = {
        {"vent true", 0, 2, 0}, {"vent = 1", 0, 2, 0}, {"vent false", 3, 1, 0},
        {"vent 0", 2, 0, 0},    {"vent reset", 2, 2, 1}, {"vent x", 2, 2, 0},
        {"", 0, 0, 0},          {"VENT  ==t", 0, 2, 0},
    };
    for (const Case& c : cases) {
        int word = c.before;
        EXPECT_EQ(logPrompt(c.text, &word, 0x2, "L"), c.result) << c.text;
        EXPECT_EQ(word, c.after) << c.text;
    }
}

TEST(SignalText, EachSignalAndABoundedName)
{
    char buf[1500];
    kxConsoleSignalText(buf, sizeof buf, SIGINT, "corvsim_kalmo");
    EXPECT_STREQ(buf, "\ncorvsim_kalmo terminated since signal 2 raised (= SIGINT; <CTRL> C).\n");
    kxConsoleSignalText(buf, sizeof buf, SIGTERM, nullptr);
    EXPECT_STREQ(buf, "\ncorvsim terminated since signal 15 raised (= SIGTERM; kill <process-ID>).\n");
    kxConsoleSignalText(buf, sizeof buf, SIGHUP, "p");
    EXPECT_STREQ(buf, "\np terminated since signal 1 raised.\n");
    kxConsoleSignalText(buf, sizeof buf, SIGSEGV, "p");
    EXPECT_STREQ(buf, "\np terminated since signal 11 raised (= SIGSEGV; illegal storage access).\n"
                      "If you want to figure out the statement which raised this exception,\n"
                      "set integrator parameter \"fexcep=0\" in the corvsim input file\n"
                      "(default name = \"kxin.txt\"). When corvsim is run again, it crashes\n"
                      "and you can inquire a traceback (e.g. on Unix by command \"dbx p\").\n");
    kxConsoleSignalText(buf, sizeof buf, SIGFPE, "p");
    EXPECT_NE(std::string(buf).find("raised\n(= SIGFPE; floating point exception, e.g. division by "
                                    "zero).\nIf you want"),
              std::string::npos);
    kxConsoleSignalText(buf, sizeof buf, SIGILL, "p");
    EXPECT_NE(std::string(buf).find("raised (= SIGILL; illegal machine code).\nIf"), std::string::npos);
    const std::string name(2000, 'n');
    const size_t n = kxConsoleSignalText(buf, sizeof buf, SIGFPE, name.c_str());
    EXPECT_EQ(std::strlen(buf), n);
    EXPECT_EQ(std::string(buf).find(std::string(401, 'n')), std::string::npos);
    EXPECT_NE(std::string(buf).find("\"dbx " + std::string(400, 'n') + "\").\n"), std::string::npos);
    char small[8];
    EXPECT_EQ(kxConsoleSignalText(small, sizeof small, SIGINT, "p"), 7u);
    EXPECT_STREQ(small, "\np term");
}

using ConsoleDeath = Console;

TEST_F(ConsoleDeath, ContinueThenOnePressEndsTheRun)
{
    EXPECT_EXIT(
        {
            printToStderr();
            commands("log event true\nc\n");
            std::raise(SIGINT);
            std::raise(SIGINT);
            kx_res_int_poll(-1, 0, nullptr, nullptr);
            std::raise(SIGINT);  // the prompt left SIGINT terminating
            kx_res_int_poll(-1, 0, nullptr, nullptr);
        },
        ::testing::ExitedWithCode(2),
        "Write event status =  true\n(.|\n)*\n<closed>\n\n\\S* terminated since signal 2 raised "
        "\\(= SIGINT; <CTRL> C\\).\n$");
}

TEST_F(ConsoleDeath, QuitAndEndOfInputEndTheRun)
{
    const char* scripts[] = {"q\n", "", "s\n"};
    for (const char* script : scripts) {
        EXPECT_EXIT(
            {
                printToStderr();
                commands(script);
                std::raise(SIGINT);
                std::raise(SIGINT);
                kx_res_int_poll(-1, 0, nullptr, nullptr);  // no solver: "s" quits too
            },
            ::testing::ExitedWithCode(2), "<closed>\n(.|\n)*\\(= SIGINT; <CTRL> C\\).\n$")
            << script;
    }
}

TEST_F(ConsoleDeath, TerminationRunsAtTheNextPoll)
{
    EXPECT_EXIT(
        {
            printToStderr();
            std::raise(SIGTERM);
            toStderr(0, "<still running>\n");
            kx_res_int_poll_fast(-1, 0, nullptr, nullptr);
        },
        ::testing::ExitedWithCode(2),
        "^<still running>\n\n<closed>\n\n\\S* terminated since signal 15 raised \\(= SIGTERM; kill "
        "<process-ID>\\).\n$");
}

TEST_F(ConsoleDeath, FivePressesWithoutAPollThenOneMoreEndAtOnce)
{
    OwnDirectory dir;
    writeText("status.", "Simulating: Time= 6\n\n");
    EXPECT_EXIT(
        {
            printToStderr();
            for (int i = 0; i < 5; ++i) std::raise(SIGINT);
            toStderr(0, "<pending>\n");
            std::raise(SIGINT);  // a program stuck outside the polls still ends
            toStderr(0, "<not reached>\n");
        },
        ::testing::ExitedWithCode(2),
        "^<pending>\n\n\\S* terminated since signal 2 raised \\(= SIGINT; <CTRL> C\\).\n$");
    // the final status, written from the handler as well
    EXPECT_EQ(readFile("failure."), "Failed\n\n");
    EXPECT_EQ(readFile("status."), "Failed\n\n");
    EXPECT_FALSE(exists("success."));
}

TEST_F(ConsoleDeath, ASynchronousFaultEndsAtOnce)
{
    EXPECT_EXIT(
        {
            printToStderr();
            kx_res_sig(SIGSEGV);
        },
        ::testing::ExitedWithCode(2), "^\n\\S* terminated since signal 11 raised \\(= SIGSEGV;");
}

}  // namespace
}  // namespace kxtest
