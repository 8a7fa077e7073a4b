// The interactive console and its signal handlers, driven by raised signals
// and commands from a string stream; the close-down cases in death tests.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "aprint.h"
#include "ending_process.h"
#include "kernel_test_support.h"
#include "kxconsole.h"
#include "mess_test_support.h"
#include "simulator_process.h"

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
        // whatever the suite was started with (SIGINT and SIGQUIT ignored
        // by a background job of sh, SIGHUP by nohup), the program here is
        // one started with every signal at its default
        for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) std::signal(signal, SIG_DFL);
        kxConsoleTakeStartSignals();
        kxConsoleReset();
        now = 100.0;
        kxConsoleSetClock(handlerClock);
        kxConsoleSetHooks(reportHook, closeFilesHook, closeRestHook);
        kxConsoleInstallHandlers();
        block->consoleEnabled = 1;
        block->basicI = iuser;
    }
    void TearDown() override
    {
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

// How the program ends for a terminating signal: a quit by the signal
// itself, with no core though cores are allowed (allowCores in the child),
// every other one with code 2.
std::function<bool(int)> endsFor(int signal)
{
    return [signal](int status) {
        if (signal != SIGQUIT) return WIFEXITED(status) && WEXITSTATUS(status) == 2;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT && !WCOREDUMP(status);
    };
}

void allowCores()
{
    rlimit core;
    if (getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = core.rlim_max;
        setrlimit(RLIMIT_CORE, &core);
    }
}

// A terminating signal that comes while the report before the prompt is
// printed, the input open with nothing typed at it: the prompt does not
// wait for a line, it closes down (SIGHUP as SIGTERM).
TEST_F(ConsoleDeath, ATerminatingSignalBeforeThePromptReadsEndsTheRun)
{
    for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        EXPECT_ENDS(
            {
                printToStderr();
                allowCores();
                commands("", true);
                std::raise(SIGINT);
                std::raise(SIGINT);
                signalDuringReport = signal;
                kx_res_int_poll(-1, 0, nullptr, nullptr);
            },
            endsFor(signal),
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
        EXPECT_ENDS(
            {
                printToStderr();
                int ends[2];
                if (pipe(ends) != 0) _exit(90);
                char byte = 0;
                const std::string text(100, 'x');
                if (c.wait == kConsole) {
                    // the signal while the write waits (or just before it),
                    // from the pipe's only reader, which ends with the program
                    int ready[2];
                    if (pipe(ready) != 0) _exit(90);
                    const pid_t program = getpid();
                    if (fork() == 0) {
                        if (!endsWithParent(program)) _exit(0);
                        close(ends[1]);
                        close(ready[1]);
                        if (read(ready[0], &byte, 1) == 1) kill(program, SIGTERM);
                        for (;;) pause();
                    }
                    close(ends[0]);
                    close(ready[0]);
                    dup2(ends[1], 1);
                    fillUnread(1);
                    if (write(ready[1], &byte, 1) != 1) _exit(91);
                    if (write(1, text.data(), text.size()) != 100) _exit(91);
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
    EXPECT_ENDS(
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
        EXPECT_ENDS(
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
    EXPECT_ENDS(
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
        {"SIGQUIT twice at once", SIGQUIT, 1, 0.0, false, false},
        {"SIGQUIT, again 2 s later", SIGQUIT, 1, 2.0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnDirectory dir;
        writeText("status.", "Simulating: Time= 6\n\n");
        writeText("success.", "Finished\n\n");
        const std::string text = "\n\\S* terminated since signal " + std::to_string(c.signal) + " raised";
        EXPECT_ENDS(
            {
                printToStderr();
                allowCores();
                kxConsoleSetLog(open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644));
                for (int i = 0; i < c.before; ++i) std::raise(c.signal);
                now += c.later;
                if (c.held) kxConsoleHold();
                std::raise(c.signal);
                toStderr(0, "<running>\n");
                if (c.held) kxConsoleRelease();
                kx_res_int_poll(-1, 0, nullptr, nullptr);
            },
            endsFor(c.signal), c.endsAtOnce ? "^" + text : "^<running>\n\n<closed>\n" + text);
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
        EXPECT_ENDS(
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

bool writeAll(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY);
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    return written;
}

// A mount namespace of the process's own, which an ordinary user has in a
// user namespace of its own (as itself there) where the machine allows
// that. Nothing it mounts reaches the namespace it came from.
bool ownMountNamespace()
{
    if (unshare(CLONE_NEWNS) != 0) {
        const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeAll("/proc/self/setgroups", "deny") ||
            !writeAll("/proc/self/uid_map", uid + " " + uid + " 1") ||
            !writeAll("/proc/self/gid_map", gid + " " + gid + " 1"))
            return false;
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Whether what takes a namespace of its own can be done here: tried in a
// child of its own.
bool possibleHere(bool (*inNamespace)())
{
    const pid_t self = getpid();
    const pid_t probe = fork();
    if (probe == 0) _exit(endsWithParent(self) && inNamespace() ? 0 : 1);
    int probed = -1;
    waitpid(probe, &probed, 0);
    return WIFEXITED(probed) && WEXITSTATUS(probed) == 0;
}

// Puts /proc out of sight of the process: an empty file system over it.
bool hideProc() { return ownMountNamespace() && mount("none", "/proc", "tmpfs", 0, nullptr) == 0; }

// Without /proc (a container that has none) a console cannot be opened
// anew not to wait: it is not taken in, and a write on it that finds no
// room is ended by the tick, which cuts it off; nothing waits for it in a
// handler or at the end.
TEST_F(ConsoleDeath, AConsoleThatCannotBeOpenedAnewIsCutOffNotWaitedFor)
{
    if (!possibleHere(hideProc)) GTEST_SKIP() << "/proc cannot be put out of sight here";
    EXPECT_ENDS(
        {
            printToStderr();
            // a bound on the case, should anything wait for ever, which
            // holds none of its outputs and ends with it
            const pid_t self = getpid();
            if (fork() == 0) {
                if (!endsWithParent(self)) _exit(0);
                for (int fd = 0; fd <= 2; ++fd) close(fd);
                sleep(kSimulatorSecondsLimit);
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
    EXPECT_ENDS(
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

// The lines of a process's status that say which signals it blocks and
// which it ignores.
std::string signalLines(const std::string& status)
{
    std::istringstream lines(status);
    std::string said;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) said += line + "\n";
    return said;
}

// This program run as the -c command's shell (put over /bin/sh below):
// writes what it was given to the file the environment names, and ends.
const bool kRecordsItsSignals = [] {
    const char* to = std::getenv("KXTEST_SIGNALS_TO");
    if (!to) return false;
    writeText(to, signalLines(readFile("/proc/self/status")));
    _exit(0);
}();

// This program in the place of /bin/sh, in a mount namespace of its own.
bool recorderAsShell()
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    return ownMountNamespace() && mount(self.c_str(), "/bin/sh", nullptr, MS_BIND, nullptr) == 0;
}

// The -c command's shell gets every signal as the program was started with
// it, whatever the program does with it meanwhile (it ignores SIGPIPE and
// SIGXFSZ, handles SIGINT, SIGTERM, SIGHUP and SIGQUIT, ignores SIGINT and
// SIGQUIT and blocks SIGCHLD while it waits): one that was ignored is
// ignored, one that was blocked blocked, every other at its default.
TEST_F(ConsoleDeath, TheCommandGetsTheSignalsAsTheProgramWasStartedWithThem)
{
    if (!possibleHere(recorderAsShell)) GTEST_SKIP() << "/bin/sh cannot be replaced in a namespace here";
    const struct {
        const char* what;
        std::vector<int> ignored;
        std::vector<int> blocked;
    } cases[] = {
        {"every signal at its default", {}, {}},
        {"SIGPIPE ignored (a service)", {SIGPIPE}, {}},
        {"SIGXFSZ ignored", {SIGXFSZ}, {}},
        {"SIGTERM ignored", {SIGTERM}, {}},
        {"SIGALRM ignored", {SIGALRM}, {}},
        {"SIGINT and SIGQUIT ignored (a background job of sh)", {SIGINT, SIGQUIT}, {}},
        {"SIGHUP ignored (nohup)", {SIGHUP}, {}},
        {"SIGCHLD blocked", {}, {SIGCHLD}},
        {"SIGUSR1 blocked", {}, {SIGUSR1}},
        {"SIGPIPE and SIGUSR2 ignored, SIGTERM and SIGHUP blocked", {SIGPIPE, SIGUSR2}, {SIGTERM, SIGHUP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnDirectory dir;
        EXPECT_ENDS(
            {
                if (!recorderAsShell()) _exit(90);
                kxConsoleReset();  // the signals as the test started the program
                for (int signal : c.ignored) std::signal(signal, SIG_IGN);
                sigset_t blocked;
                sigemptyset(&blocked);
                for (int signal : c.blocked) sigaddset(&blocked, signal);
                sigprocmask(SIG_SETMASK, &blocked, nullptr);
                const std::string given = signalLines(readFile("/proc/self/status"));
                kxConsoleTakeStartSignals();
                kxConsoleInstallHandlers();
                setenv("KXTEST_SIGNALS_TO", "held.txt", 1);
                kxConsoleRunCommand("the command");
                const std::string held = readFile("held.txt");
                if (held == given) _exit(0);
                toStderr(0, ("given:\n" + given + "held:\n" + held).c_str());
                _exit(1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(ConsoleDeath, ASynchronousFaultEndsAtOnce)
{
    EXPECT_ENDS(
        {
            printToStderr();
            kx_res_sig(SIGSEGV);
        },
        ::testing::ExitedWithCode(2), "^\n\\S* terminated since signal 11 raised \\(= SIGSEGV;");
}

// The processes of a session that have not ended (zombies aside), each
// with its parent.
std::vector<std::pair<pid_t, pid_t>> sessionProcesses(pid_t session)
{
    std::vector<std::pair<pid_t, pid_t>> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        // pid (name) state ppid pgrp session ...
        const std::string stat = readFile("/proc/" + id + "/stat");
        const size_t name = stat.rfind(')');
        if (name == std::string::npos) continue;
        std::istringstream fields(stat.substr(name + 1));
        char state = 0;
        pid_t parent = 0, group = 0, sid = 0;
        if (fields >> state >> parent >> group >> sid && sid == session && state != 'Z')
            found.emplace_back(std::stoi(id), parent);
    }
    return found;
}

// The files in /tmp a process holds open.
std::set<std::string> filesInTmp(pid_t pid)
{
    std::set<std::string> files;
    std::error_code ignored;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
        if (target.rfind("/tmp/", 0) == 0) files.insert(target);
    }
    return files;
}

// A run of the console death tests at a terminal, interrupted at a few of
// its moments in a few orders of its processes' deaths (CTRL-C, a process
// killed first): the test program, the child of its case and the child's
// own child all end (the test waits no longer than a simulator run's
// bound), and no file they held in /tmp stays (but those the test was
// started with, which they inherit).
TEST(ConsoleInterrupted, EveryProcessEndsAndNoFileStays)
{
    enum Killed { kNone, kProgram, kGrandchild };
    const struct {
        const char* what;
        const char* shown;  // on the terminal before the interrupt, else null
        size_t processes;   // in the run's session before the interrupt
        Killed killed;      // by SIGKILL, first
        bool interrupt;     // CTRL-C then
    } cases[] = {
        {"CTRL-C as the first case starts", "RUN      ]", 1, kNone, true},
        {"CTRL-C while a case's child waits", nullptr, 2, kNone, true},
        {"CTRL-C while the child's own child waits", nullptr, 3, kNone, true},
        {"the child's own child killed, then CTRL-C", nullptr, 3, kGrandchild, true},
        {"the test program killed, as a timeout kills it", nullptr, 3, kProgram, false},
    };
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::set<std::string> inherited = filesInTmp(getpid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnDirectory dir;
        RunningSimulator r = startSimulator(
            self.c_str(), {"kernel_kxconsole_test", "--gtest_filter=ConsoleDeath.ATerminatingSignalEndsEveryWait"},
            false, true);
        ASSERT_GT(r.pid, 0);
        std::vector<std::pair<pid_t, pid_t>> running;
        EXPECT_TRUE(readConsoleUntil(r, [&] {
            running = sessionProcesses(r.pid);
            return running.size() >= c.processes &&
                   (!c.shown || r.run.console.find(c.shown) != std::string::npos);
        })) << r.run.console;
        std::set<std::string> held;
        for (const auto& [pid, parent] : running) {
            for (const std::string& file : filesInTmp(pid))
                if (!inherited.count(file)) held.insert(file);
            const bool grandchild = pid != r.pid && parent != r.pid;
            if ((c.killed == kProgram && pid == r.pid) || (c.killed == kGrandchild && grandchild))
                kill(pid, SIGKILL);
        }
        if (c.interrupt) {
            EXPECT_EQ(write(r.console, "\x03", 1), 1);
        }
        EXPECT_TRUE(readConsoleUntil(r, [&] { return sessionProcesses(r.pid).empty(); })) << r.run.console;
        for (const auto& [pid, parent] : sessionProcesses(r.pid)) kill(pid, SIGKILL);
        finishSimulator(r);
        for (const std::string& file : held) EXPECT_FALSE(exists(file)) << file;
    }
}

}  // namespace
}  // namespace kxtest
