// The interactive console and its signal handlers, driven by raised signals
// and commands from a string stream; the close-down cases in death tests.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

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

// A terminating signal that comes while the report is printed, when set.
int signalDuringReport = 0;
void reportHook()
{
    aprint(0, "<report>\n");
    if (signalDuringReport) std::raise(signalDuringReport);
}

// The handlers' clock, moved by hand.
double now = 0.0;
double handlerClock() { return now; }
void closeFilesHook() { aprint(0, "<closed>\n"); }
void closeRestHook() { aprint(0, "<rest>\n"); }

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
        now = 100.0;
        kxConsoleSetClock(handlerClock);
        kxConsoleSetHooks(reportHook, closeFilesHook, closeRestHook);
        kxConsoleInstallHandlers();
        block->consoleEnabled = 1;
        block->basicI = iuser;
        // tests started with interrupts ignored (a background job of sh)
        // keep them ignored: there are no presses to count
        struct sigaction interrupt;
        if (sigaction(SIGINT, nullptr, &interrupt) != 0 || interrupt.sa_handler != kx_res_int)
            GTEST_SKIP() << "started with SIGINT ignored";
    }
    void TearDown() override
    {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
        signalDuringReport = 0;
        kxConsoleSetInput(-1);
        if (input >= 0) close(input);
        if (writer >= 0) close(writer);
        kxConsoleReset();
        kxConsoleSetClock(nullptr);
        kxConsoleSetHooks(nullptr, nullptr, nullptr);
        block->basicI = nullptr;
        KernelBlockTest::TearDown();
    }
    // The prompt reads text, then the end of its input; with open, an input
    // that stays open after it, as a terminal nobody types at.
    void commands(const std::string& text, bool open = false)
    {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        if (open)
            writer = ends[1];
        else
            close(ends[1]);
        input = ends[0];
        kxConsoleSetInput(input);
    }
    // In a death test's child: everything printed goes to stderr.
    void printToStderr() { block->messageCallback = toStderr; }
    int input = -1;
    int writer = -1;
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

// Hangups are handled unless the tests were started with them ignored (as
// nohup starts a program), which the console keeps.
bool hangupsHandled()
{
    struct sigaction current;
    return sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler == kx_res_sig;
}

// A terminating signal that comes while the report before the prompt is
// printed, the input open with nothing typed at it: the prompt does not
// wait for a line, it closes down (SIGHUP as SIGTERM).
TEST_F(ConsoleDeath, ATerminatingSignalBeforeThePromptReadsEndsTheRun)
{
    for (const int signal : {SIGTERM, SIGHUP}) {
        if (signal == SIGHUP && !hangupsHandled()) continue;
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                printToStderr();
                commands("", true);
                std::raise(SIGINT);
                std::raise(SIGINT);
                signalDuringReport = signal;
                kx_res_int_poll(-1, 0, nullptr, nullptr);
            },
            ::testing::ExitedWithCode(2),
            "<report>\n(.|\n)*<closed>\n\n\\S* terminated since signal " + std::to_string(signal) + " raised");
    }
}

// A pipe whose reader takes nothing: filled up from a descriptor of its own
// (so that fd stays blocking), its next write waits for ever.
void fillUnread(int fd)
{
    const int filler = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK);
    if (filler < 0) _exit(94);
    char byte = 0;
    while (write(filler, &byte, 1) == 1) {}
    close(filler);
}

// A terminating signal that finds the program waiting where nothing serves
// it. On standard output nobody reads, the write goes on (the console was
// taken in) and so does the close. Anywhere else the tick a second later
// ends the wait: a read of a pipe nobody writes to fails with EINTR, and so
// does a write to a pipe nobody reads (not the console). An output of the
// program's own is cut off then, its next write failing at once; one a unit
// opened stays the unit's, its next write ended by the next tick. The
// program goes on to its poll.
TEST_F(ConsoleDeath, ATerminatingSignalEndsEveryWait)
{
    enum Wait { kConsole, kInput, kOutput, kUnitOutput };
    const struct {
        const char* what;
        Wait wait;
    } cases[] = {{"standard output nobody reads", kConsole},
                 {"a pipe nobody writes to", kInput},
                 {"an output pipe nobody reads", kOutput},
                 {"a unit's pipe nobody reads", kUnitOutput}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                printToStderr();
                int ends[2];
                if (pipe(ends) != 0) _exit(90);
                char byte = 0;
                const std::string text(100, 'x');
                if (c.wait == kConsole) {
                    fillUnread(ends[1]);
                    dup2(ends[1], 1);
                    // the signal while the write waits (or just before it)
                    const pid_t signaller = fork();
                    if (signaller == 0) {
                        usleep(200000);
                        kill(getppid(), SIGTERM);
                        _exit(0);
                    }
                    if (write(1, text.data(), text.size()) != 100) _exit(91);
                    waitpid(signaller, nullptr, 0);
                    toStderr(0, "<went on>\n");
                }
                else {
                    std::raise(SIGTERM);
                    if (c.wait == kInput && (read(ends[0], &byte, 1) != -1 || errno != EINTR)) _exit(92);
                    if (c.wait == kOutput || c.wait == kUnitOutput) {
                        if (c.wait == kOutput) kxConsoleSetMultiOutput(ends[1]);
                        fillUnread(ends[1]);
                        struct stat before;
                        struct stat after;
                        fstat(ends[1], &before);
                        if (write(ends[1], text.data(), text.size()) != -1 || errno != EINTR) _exit(93);
                        if (write(ends[1], text.data(), text.size()) != -1 ||
                            errno != (c.wait == kOutput ? EPIPE : EINTR))
                            _exit(94);
                        fstat(ends[1], &after);
                        if ((after.st_ino == before.st_ino) != (c.wait == kUnitOutput)) _exit(96);
                    }
                    toStderr(0, "<interrupted>\n");
                }
                kx_res_int_poll(-1, 0, nullptr, nullptr);
                _exit(95);
            },
            ::testing::ExitedWithCode(2),
            std::string(c.wait == kConsole ? "^<went on>" : "^<interrupted>") +
                "\n\n<closed>\n\n\\S* terminated since signal 15 raised");
    }
}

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
        "\\(= SIGINT; <CTRL> C\\).\n<rest>\n$");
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
            ::testing::ExitedWithCode(2), "<closed>\n(.|\n)*\\(= SIGINT; <CTRL> C\\).\n<rest>\n$")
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
        "<process-ID>\\).\n<rest>\n$");
}

// A further terminating signal ends the program from its handler only when
// the one before has waited 2 seconds for a poll (a program stuck outside
// the polls) and no file is half written; sooner (a supervisor signalling a
// process and its group, a user pressing on) the poll closes down in order.
// From the handler the final status goes to its files (a success reported
// before removed) and the text to the log as well.
TEST_F(ConsoleDeath, AFurtherTerminatingSignalEndsOnlyAStuckProgram)
{
    const struct {
        const char* what;
        int signal;
        int before;      // raised before the further one
        double later;    // seconds before the further one
        bool held;       // a file half written meanwhile
        bool endsAtOnce;
    } cases[] = {
        {"SIGTERM twice at once", SIGTERM, 1, 0.0, false, false},
        {"SIGTERM, again 1.9 s later", SIGTERM, 1, 1.9, false, false},
        {"SIGTERM, again 2 s later", SIGTERM, 1, 2.0, false, true},
        {"SIGTERM, again 2 s later during a row", SIGTERM, 1, 2.0, true, false},
        {"five presses, a sixth at once", SIGINT, 5, 0.0, false, false},
        {"five presses, a sixth 2 s later", SIGINT, 5, 2.0, false, true},
        {"SIGHUP twice at once", SIGHUP, 1, 0.0, false, false},
        {"SIGHUP, again 2 s later", SIGHUP, 1, 2.0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.signal == SIGHUP && !hangupsHandled()) continue;
        OwnDirectory dir;
        writeText("status.", "Simulating: Time= 6\n\n");
        writeText("success.", "Finished\n\n");
        const std::string text = "\n\\S* terminated since signal " + std::to_string(c.signal) + " raised";
        EXPECT_EXIT(
            {
                printToStderr();
                kxConsoleSetLog(open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644));
                for (int i = 0; i < c.before; ++i) std::raise(c.signal);
                now += c.later;
                if (c.held) kxConsoleHold();
                std::raise(c.signal);
                toStderr(0, "<running>\n");
                if (c.held) kxConsoleRelease();
                kx_res_int_poll(-1, 0, nullptr, nullptr);
            },
            ::testing::ExitedWithCode(2), c.endsAtOnce ? "^" + text : "^<running>\n\n<closed>\n" + text);
        if (c.endsAtOnce) {
            EXPECT_EQ(readFile("failure."), "Failed\n\n");
            EXPECT_EQ(readFile("status."), "Failed\n\n");
            EXPECT_FALSE(exists("success."));
            EXPECT_NE(readFile("log.txt").find(" terminated since signal " + std::to_string(c.signal) + " raised"),
                      std::string::npos);
        }
        else {
            EXPECT_EQ(readFile("log.txt"), "");
        }
    }
}

// Once a close has begun, terminating signals leave it to end as it would
// while it goes on (its steps and the polls of its model calls): one that
// came before is not served by the polls of the close. A close that makes
// no progress for 2 seconds is ended by a further signal as a stuck run is.
TEST_F(ConsoleDeath, SignalsDuringACloseLeaveItToTheCloseWhileItGoesOn)
{
    const struct {
        const char* what;
        bool goesOn;  // a step of the close between the signals
    } cases[] = {{"a close that goes on", true}, {"a close that makes no progress", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                printToStderr();
                std::raise(SIGTERM);
                kxConsoleClosing();
                kx_res_int_poll(-1, 0, nullptr, nullptr);
                std::raise(SIGTERM);
                now += 10.0;
                if (c.goesOn) kxConsoleProgress();
                std::raise(SIGTERM);
                kx_res_int_poll(-1, 0, nullptr, nullptr);
                toStderr(0, "<closed as it would>\n");
                _exit(0);
            },
            ::testing::ExitedWithCode(c.goesOn ? 0 : 2),
            c.goesOn ? "^<closed as it would>\n$" : "^\n\\S* terminated since signal 15 raised \\(= SIGTERM;");
    }
}

// Puts /proc out of sight of the process: an empty file system over it in
// a mount namespace of its own, which an ordinary user has in a user
// namespace of its own where the machine allows that. Nothing it mounts
// reaches the namespace it came from.
bool hideProc()
{
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// Without /proc (a container that has none) a console cannot be opened
// anew not to wait: it is not taken in, and a write on it that finds no
// room is ended by the tick, which cuts it off; nothing waits for it in a
// handler or at the end.
TEST_F(ConsoleDeath, AConsoleThatCannotBeOpenedAnewIsCutOffNotWaitedFor)
{
    const pid_t probe = fork();
    if (probe == 0) _exit(hideProc() ? 0 : 1);
    int probed = -1;
    waitpid(probe, &probed, 0);
    if (!WIFEXITED(probed) || WEXITSTATUS(probed) != 0) GTEST_SKIP() << "/proc cannot be put out of sight here";
    EXPECT_EXIT(
        {
            printToStderr();
            // a bound on the case, should anything wait for ever, which
            // holds none of its outputs and ends with it
            const pid_t self = getpid();
            if (fork() == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (int fd = 0; fd <= 2; ++fd) close(fd);
                sleep(20);
                kill(self, SIGKILL);
                _exit(0);
            }
            int ends[2];
            if (pipe(ends) != 0) _exit(90);
            fillUnread(ends[1]);
            dup2(ends[1], 1);
            if (!hideProc()) _exit(91);
            std::raise(SIGTERM);
            const std::string text(100, 'x');
            if (write(1, text.data(), text.size()) != -1 || errno != EINTR) _exit(92);
            if (write(1, text.data(), text.size()) != -1 || errno != EPIPE) _exit(93);
            toStderr(0, "<interrupted>\n");
            kx_res_int_poll(-1, 0, nullptr, nullptr);
            _exit(95);
        },
        ::testing::ExitedWithCode(2), "^<interrupted>\n\n<closed>\n\n\\S* terminated since signal 15 raised");
}

// A console taken in at a terminating signal that the close is left to
// (as during the -c command) is its reader's again once delivered: the
// same pipe, written to as before, waiting for its reader (a later write
// that found no room would otherwise lose its text).
TEST_F(ConsoleDeath, ADeliveredConsoleWaitsForItsReaderAgain)
{
    EXPECT_EXIT(
        {
            int ends[2];
            if (pipe(ends) != 0 || dup2(ends[1], 1) != 1) _exit(90);
            close(ends[1]);
            struct stat pipeEnd;
            struct stat console;
            fstat(ends[0], &pipeEnd);
            kxConsoleClosing();
            std::raise(SIGTERM);
            fstat(1, &console);
            if (console.st_ino == pipeEnd.st_ino || write(1, "x", 1) != 1) _exit(91);
            kxConsoleDeliver();
            fstat(1, &console);
            char got = 0;
            if (console.st_ino != pipeEnd.st_ino || read(ends[0], &got, 1) != 1 || got != 'x') _exit(92);
            if (fcntl(1, F_GETFL) & O_NONBLOCK) _exit(93);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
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
