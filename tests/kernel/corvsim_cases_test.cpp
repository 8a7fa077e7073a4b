// kalmo's command-line simulator run as a user runs it, on bad input files
// and directories: one child process per case in a directory of its own.
// Each case: the exit code, the message, and no result presented as
// success (a run that never ends, or fills the disk, ends the case by the
// bound and fails it).
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "mess_test_support.h"
#include "simulator_process.h"

using namespace kxtest;

#ifndef VRX_CORVSIM_KALMO
TEST(Corvsim, Cases) { GTEST_SKIP() << "corvsim_kalmo is not built"; }
#else

namespace {

using Outcome = SimulatorRun;

Outcome run(const std::vector<std::string>& args, bool removeDirectory)
{
    return runSimulator(VRX_CORVSIM_KALMO, args, removeDirectory);
}

std::string example()
{
    static const std::string text = readFile(VRX_CORVSIM_EXAMPLE);
    return text;
}

// text with the start value (second column) of variable name replaced.
std::string startValue(std::string text, const std::string& name, const std::string& value)
{
    const size_t at = text.find("   # " + name + "\n");
    const size_t line = text.rfind('\n', at) + 1;
    const size_t first = text.find(' ', text.find_first_not_of(' ', line));
    const size_t start = text.find_first_not_of(' ', first);
    const size_t end = text.find(' ', start);
    return text.replace(start, end - start, value);
}

const char kStop[] = "# Time at which integration stops";
const char kFixedStep[] = "# Maximum step size of fixed step size";
const char kAlgorithm[] = "# Integration algorithm as integer";

// The example over a thousandth of a second, with changes.
std::string input(const std::function<std::string(std::string)>& change = nullptr)
{
    const std::string text = setting(example(), kStop, "0.001");
    return change ? change(text) : text;
}

// An input-signal file for Mach with the given value at time 1.
std::string signals(const std::string& value)
{
    return "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\ninputs\n\nchar name(2,4)\ntime\nMach\n\n"
           "char description(0,0)\n\nint dataInfo(2,4)\n 0 1 0 -1\n 1 2 0 0\n\n"
           "double data_1(2,2)\n0 0.3\n1 " +
           value + "\n";
}

// An input-signal file for Mach over the times 0, t, 8: a time that is not
// a finite number, between two that are.
std::string signalsOverTime(const std::string& t)
{
    return "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\ninputs\n\nchar name(2,4)\ntime\nMach\n\n"
           "char description(0,0)\n\nint dataInfo(2,4)\n 0 1 0 -1\n 1 2 0 0\n\n"
           "double data_1(3,2)\n0 0.3\n" +
           t + " 0.3\n8 0.3\n";
}

struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, text
    std::vector<std::string> args;                           // after the program
    int exitCode;
    const char* message;   // on the console
    const char* noResult;  // a file that must not be there afterwards
    int outputLines = -1;  // lines multOut.csv holds afterwards (-1: not looked at)
    const char* full = nullptr;  // a file linked to /dev/full, a disk that is full
    const char* fifo = nullptr;  // a file that is a FIFO nobody reads
    rlim_t fileSize = kSimulatorFileSizeLimit;  // the most bytes a file may hold
    bool consoleGone = false;    // the console a pipe whose reader has gone
};

}  // namespace

TEST(Corvsim, BadFilesAndDirectories)
{
    const std::string good = input();
    const auto withStart = [](const char* value) {
        return input([value](std::string t) { return startValue(t, "Mach", value); });
    };
    const auto with = [](const char* comment, const char* value) {
        return input([comment, value](std::string t) { return setting(t, comment, value); });
    };
    const std::string nanMach = withStart("nan");
    // EULER by a fixed step over 1 s
    const std::string eulerByATenthOfANanosecond = input([](std::string t) {
        t = setting(t, kStop, "1");
        t = setting(t, kFixedStep, "1e-10");
        return setting(t, kAlgorithm, "11");
    });
    const std::string multiHeader = "time;terminal;Mach\n";
    const Case cases[] = {
        {"stop time NaN", {{"kxin.txt", with(kStop, "nan")}}, {}, 2,
         "Final simulation time tEnd (=nan)", "kxres.mat"},
        {"tolerance inf", {{"kxin.txt", with("# Relative precision of signals", "inf")}}, {}, 2,
         "Relative tolerance TolRel (=inf)", "kxres.mat"},
        {"interval count 3e9", {{"kxin.txt", with("# Number of communication intervals", "3e9")}}, {},
         2, "Number of communication intervals nCom (=2147483647) is too large", "kxres.mat"},
        {"interval count inf", {{"kxin.txt", with("# Number of communication intervals", "inf")}}, {},
         2, "Number of communication intervals nCom (=2147483647) is too large", "kxres.mat"},
        {"hmax NaN", {{"kxin.txt", with("# Maximum absolute stepsize", "nan")}}, {}, 2,
         "Parameter hMax (= nan)", "kxres.mat"},
        {"start value NaN", {{"kxin.txt", nanMach}}, {}, 2,
         "Initial value Mach = nan is not a finite number.", "kxres.mat"},
        {"linearisation at NaN", {{"kxin.txt", nanMach}}, {"-l"}, 2,
         "Initial value Mach = nan is not a finite number.", "kxlin.mat"},
        {"trim at NaN", {{"kxin.txt", nanMach}}, {"-t", "kxin.txt", "trim.txt"}, 2,
         "Initial value Mach = nan is not a finite number.", "trim.txt"},
        {"linearisation into a missing directory", {{"kxin.txt", good}},
         {"-l", "kxin.txt", "nodir/lin.mat"}, 2, "\"nodir/lin.mat\": No such file or directory",
         nullptr},
        {"trim into a missing directory", {{"kxin.txt", good}}, {"-t", "kxin.txt", "nodir/trim.txt"},
         2, "\"nodir/trim.txt\": No such file or directory", nullptr},
        {"log in a missing directory", {{"kxin.txt", good}}, {"-w", "nodir/log.txt"}, 0,
         "the log file \"nodir/log.txt\" cannot be opened: No such file or directory\n", nullptr,},
        {"log on a full disk, its lines led by the program name", {{"kxin.txt", good}}, {"-p"}, 2,
         "corvsim_kalmo | The log file \"kxlog.txt\" could not be written: No space left on device\n", nullptr,
         -1, "kxlog.txt"},
        {"fixed step of more steps than can be counted", {{"kxin.txt", eulerByATenthOfANanosecond}}, {}, 2,
         "Maximum fixed step size MaxFixedStep (=1.000000e-10) is too small\n", "kxres.mat"},
        {"no input file", {}, {}, 2, "Not possible to open file \"kxin.txt\"", "kxres.mat"},
        {"input signals with NaN", {{"kxin.txt", good}, {"u.txt", signals("nan")}}, {"-u", "u.txt"},
         2, "Input signals on file \"u.txt\": matrix \"data_1\" holds a value that is not\n",
         "kxres.mat"},
        {"input signals that cannot be read", {{"kxin.txt", good}, {"u.txt", "garbage\n"}},
         {"-u", "u.txt"}, 0, "since file \"u.txt\" could not be read", nullptr},
        {"empty multi-simulation input", {{"kxin.txt", good}, {"multIn.csv", ""}, {"multOutHeader.csv", multiHeader}},
         {"-m"}, 2, "The multi-simulation input file \"multIn.csv\" names no column.", nullptr},
        {"multi-simulation input without a line",
         {{"kxin.txt", good}, {"multIn.csv", "Mach\n"}, {"multOutHeader.csv", multiHeader}}, {"-m"}, 2,
         "holds no line of 1 numbers.", nullptr},
        {"NUL in the multi-simulation input",
         {{"kxin.txt", good}, {"multIn.csv", bytes("Alt\0\n1\n")}, {"multOutHeader.csv", multiHeader}},
         {"-m"}, 2, "The multi-simulation file \"multIn.csv\" holds a control character.", nullptr,},
        {"control byte in the output header",
         {{"kxin.txt", good}, {"multIn.csv", "Mach\n0.3\n"}, {"multOutHeader.csv", "time\x01\n"}},
         {"-m"}, 2, "The multi-simulation file \"multOutHeader.csv\" holds a control character.",
         nullptr},
        {"no multi-simulation input", {{"kxin.txt", good}, {"multOutHeader.csv", multiHeader}}, {"-m"},
         2, "The multi-simulation file \"multIn.csv\" cannot be opened: No such file or directory",
         nullptr},
        {"a folder as the multi-simulation input", {{"kxin.txt", good}, {"multOutHeader.csv", multiHeader}},
         {"-m", "-1", "."}, 2, "Line 1 of the multi-simulation file \".\" cannot be read: Is a directory\n",
         nullptr},
        // refused before the first run
        {"NUL after the first value",
         {{"kxin.txt", good}, {"multIn.csv", bytes("Mach\n0.3\0\n")}, {"multOutHeader.csv", multiHeader}},
         {"-m"}, 2, "The multi-simulation file \"multIn.csv\" holds a control character.", nullptr, 0},
        {"linearisation number NaN",
         {{"kxin.txt", good}, {"multIn.csv", "Mach;linearize:\n0.3;nan\n"},
          {"multOutHeader.csv", multiHeader}},
         {"-m"}, 2,
         "Line 2 of the multi-simulation input file \"multIn.csv\": the \"linearize:\" value nan\n"
         "is not a finite number within the range of an int.",
         "kxlin-2147483648.mat", 1},
        {"multi-simulation output on a full disk",
         {{"kxin.txt", good}, {"multIn.csv", "Mach\n0.3\n"}, {"multOutHeader.csv", multiHeader}}, {"-m"}, 2,
         "The multi-simulation output file \"multOut.csv\" cannot be written: No space left on device", nullptr,
         -1, "multOut.csv"},
        {"input signals at an infinite time", {{"kxin.txt", good}, {"u.txt", signalsOverTime("inf")}},
         {"-u", "u.txt"}, 2,
         "Input signals on file \"u.txt\": matrix \"data_1\" holds a value that is not\n"
         "a finite number (row 2, column 1)",
         "kxres.mat"},
        // outputs that would wait for ever or go past the file-size limit:
        // failed writes like any other, each naming its file (a success
        // that cannot be reported whole is none); a console whose reader
        // has gone fails no run
        {"status file a FIFO nobody reads", {{"kxin.txt", good}}, {}, 2,
         "The status file \"status.\" could not be written: No such device or address", nullptr, -1, nullptr,
         "status."},
        {"result file a FIFO", {{"kxin.txt", good}}, {}, 2,
         "The result file \"kxres.mat\" is not a regular file: a result file is written in place.", nullptr, -1,
         nullptr, "kxres.mat"},
        {"multi-simulation output a FIFO nobody reads",
         {{"kxin.txt", good}, {"multIn.csv", "Mach\n0.3\n"}, {"multOutHeader.csv", multiHeader}}, {"-m"}, 2,
         "The multi-simulation file \"multOut.csv\" cannot be opened: No such device or address", nullptr, -1,
         nullptr, "multOut.csv"},
        {"result file past the file-size limit", {{"kxin.txt", good}}, {}, 2, "\"kxres.mat\":\nFile too large",
         nullptr, -1, nullptr, nullptr, 16384},
        {"console whose reader has gone", {{"kxin.txt", good}}, {}, 0, "Integration terminated successfully",
         nullptr, -1, nullptr, nullptr, kSimulatorFileSizeLimit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnDirectory dir;
        for (const auto& f : c.files) writeText(f.first, f.second);
        if (c.full) {
            ASSERT_EQ(symlink("/dev/full", c.full), 0);
        }
        if (c.fifo) {
            ASSERT_EQ(mkfifo(c.fifo, 0644), 0);
        }
        writeText("success.", "Finished\n\n");  // of an earlier run
        std::vector<std::string> args = {"corvsim_kalmo"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int console[2] = {-1, -1};
        if (c.consoleGone) {
            ASSERT_EQ(pipe2(console, O_CLOEXEC), 0);
            close(console[0]);
        }
        RunningSimulator r =
            startSimulator(VRX_CORVSIM_KALMO, args, false, false, -1, 0, console[1], -1, c.fileSize);
        if (c.consoleGone) close(console[1]);
        const Outcome o = finishSimulator(r);
        // the messages are on the console, and in the log when it is a file
        // (not the device a row writes it to)
        struct stat log;
        const bool logFile = lstat("kxlog.txt", &log) == 0 && S_ISREG(log.st_mode);
        const std::string said = o.console + (logFile ? readFile("kxlog.txt") : std::string());
        EXPECT_TRUE(o.bounded);
        EXPECT_EQ(o.exitCode, c.exitCode) << said.substr(0, 4000);
        EXPECT_NE(said.find(c.message), std::string::npos) << said.substr(0, 4000);
        EXPECT_EQ(exists("success."), c.exitCode == 0);
        EXPECT_EQ(exists("failure."), c.exitCode != 0);
        if (c.noResult) {
            EXPECT_FALSE(exists(c.noResult)) << c.noResult;
        }
        if (c.outputLines >= 0) {
            const std::string out = readFile("multOut.csv");
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.outputLines) << out;
        }
    }
}

// A fixed step that is not positive is none, as the input file's comment
// says: the run is the one without it, result for result.
TEST(Corvsim, AFixedStepThatIsNotPositiveIsNone)
{
    std::string results[2];
    const char* steps[2] = {"0", "-0.5"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(steps[k]);
        OwnDirectory dir;
        writeText("kxin.txt", input([&](std::string t) {
                      t = setting(t, kFixedStep, steps[k]);
                      return setting(t, kAlgorithm, "11");
                  }));
        const Outcome o = run({"corvsim_kalmo"}, false);
        EXPECT_EQ(o.exitCode, 0) << o.console.substr(0, 4000);
        EXPECT_EQ(o.console.find("NOTE:"), std::string::npos) << o.console.substr(0, 4000);
        results[k] = readFile("kxres.mat");
    }
    EXPECT_FALSE(results[0].empty());
    EXPECT_TRUE(results[0] == results[1]);
}

// A working directory that cannot be written: the run fails, and says so
// on the console (the log, the result file and the status files).
TEST(Corvsim, AWorkingDirectoryThatCannotBeWritten)
{
    OwnDirectory outer;
    writeText("kxin.txt", input());
    const std::string kxin = outer.path + "/kxin.txt";
    ASSERT_EQ(mkdir("work", 0755), 0);
    ASSERT_EQ(chdir("work"), 0);
    const Outcome o = run({"corvsim_kalmo", kxin}, true);
    ASSERT_EQ(chdir(outer.path.c_str()), 0);
    EXPECT_TRUE(o.bounded);
    EXPECT_EQ(o.exitCode, 2) << o.console;
    for (const char* said : {"the log file \"kxlog.txt\" cannot be opened: No such file or directory\n",
                             "\"kxres.mat\"", "The status file \"status.\" could not be written"})
        EXPECT_NE(o.console.find(said), std::string::npos) << said << "\n" << o.console;
}

// Two lines of a multi-simulation: two runs, each its own line of outputs
// (the copy of each line into the model touched no state scale with the
// index of a parameter).
TEST(Corvsim, MultiSimulationOfTwoLines)
{
    OwnDirectory dir;
    writeText("kxin.txt", input());
    writeText("multIn.csv", "Mach;Alt\n0.3;0\n0.45;1000\n");
    writeText("multOutHeader.csv", "time;terminal;Mach;Alt\n");
    const Outcome o = run({"corvsim_kalmo", "-m"}, false);
    EXPECT_TRUE(o.bounded);
    ASSERT_EQ(o.exitCode, 0) << o.console.substr(0, 4000);
    const std::string out = readFile("multOut.csv");
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 3u) << out;
    EXPECT_EQ(lines[0], "time;terminal;Mach;Alt");
    const double mach[2] = {0.3, 0.45}, alt[2] = {0, 1000};
    for (int run = 0; run < 2; ++run) {
        double t = 0, terminal = 0, m = 0, a = -1;
        ASSERT_EQ(std::sscanf(lines[run + 1].c_str(), "%lg;%lg;%lg;%lg", &t, &terminal, &m, &a), 4)
            << lines[run + 1];
        EXPECT_EQ(t, 0.001);
        EXPECT_EQ(terminal, 1.0);
        EXPECT_EQ(m, mach[run]);
        EXPECT_EQ(a, alt[run]);
    }
    EXPECT_TRUE(exists("success."));
}

// A run that lasts far longer than any test waits for it: 10000 s in
// steps of 1 ms, no result file.
std::string longRun()
{
    return input([](std::string t) {
        t = setting(t, kStop, "10000");
        t = setting(t, "# Number of communication intervals", "10000000");
        return setting(t, "# 0/1 do not/store results on result file", "0");
    });
}

// Reads the console of a running simulator until its progress line is in
// "status.": its loop is under way, with the console's handlers installed.
bool runningLoop(RunningSimulator& r)
{
    return readConsoleUntil(r, [] {
        return exists("status.") && readFile("status.").rfind("Simulating: Time=", 0) == 0;
    });
}

// An interrupted run has failed: exit code 2, and the final status in
// "failure." and "status." (which held a progress line) for a controlling
// program that waits for them.
void expectInterrupted(const SimulatorRun& o, const std::string& log, const char* signalText)
{
    EXPECT_TRUE(o.bounded);
    EXPECT_EQ(o.exitCode, 2) << o.console.substr(0, 4000);
    EXPECT_EQ(readFile("failure."), "Failed\n\n");
    EXPECT_EQ(readFile("status."), "Failed\n\n");
    EXPECT_FALSE(exists("success."));
    for (const char* said : {"Integration terminated before reaching \"StopTime\"", signalText})
        EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log.substr(0, 4000);
}

TEST(Corvsim, TerminatedRunReportsItsFailure)
{
    OwnDirectory dir;
    writeText("kxin.txt", longRun());
    RunningSimulator r = startSimulator(VRX_CORVSIM_KALMO, {"corvsim_kalmo"});
    ASSERT_TRUE(runningLoop(r)) << r.run.console.substr(0, 4000);
    kill(r.pid, SIGTERM);
    const SimulatorRun o = finishSimulator(r);
    expectInterrupted(o, readFile("kxlog.txt"),
                      "corvsim_kalmo terminated since signal 15 raised (= SIGTERM; kill <process-ID>).");
}

// At a terminal: CTRL-C, and again within two seconds once the status
// report is shown (and again, should the report come anew), until the
// prompt comes, which takes at most four presses.
::testing::AssertionResult pressUntilPrompted(RunningSimulator& r)
{
    const auto prompted = [&r] {
        return r.run.console.find("Enter command: continue(c)") != std::string::npos;
    };
    const auto reports = [&r] {
        int n = 0;
        for (size_t at = r.run.console.find("Press CTRL-C twice to interrupt"); at != std::string::npos;
             at = r.run.console.find("Press CTRL-C twice", at + 1))
            ++n;
        return n;
    };
    for (int press = 1; !prompted(); ++press) {
        if (press > 4 || write(r.console, "\x03", 1) != 1 ||
            !readConsoleUntil(r, [&] { return prompted() || reports() >= press; }))
            return ::testing::AssertionFailure() << "no prompt after " << press << " presses\n"
                                                 << r.run.console.substr(0, 4000);
    }
    return ::testing::AssertionSuccess();
}

// At a terminal: CTRL-C, and again within two seconds once the status
// report is shown (and again, should the report come anew); then at the
// prompt "q", or "c" and CTRL-C once more, or CTRL-C, which ends the run
// also when it comes before the prompt has begun to read.
TEST(Corvsim, RunInterruptedAtTheTerminalReportsItsFailure)
{
    const struct {
        const char* what;
        const char* keys;  // typed at the prompt
    } cases[] = {{"quit", "q\n"},
                 {"continue, then CTRL-C", "c\n"},
                 {"CTRL-C at the prompt", "\x03"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnDirectory dir;
        writeText("kxin.txt", longRun());
        RunningSimulator r = startSimulator(VRX_CORVSIM_KALMO, {"corvsim_kalmo"}, false, true);
        ASSERT_TRUE(runningLoop(r)) << r.run.console.substr(0, 4000);
        ASSERT_TRUE(pressUntilPrompted(r));
        ASSERT_EQ(write(r.console, c.keys, std::strlen(c.keys)), static_cast<ssize_t>(std::strlen(c.keys)));
        if (c.keys[0] == 'c') {
            // the run goes on until the next CTRL-C
            readConsole(r, 200);
            ASSERT_EQ(write(r.console, "\x03", 1), 1);
        }
        const SimulatorRun o = finishSimulator(r);
        expectInterrupted(o, o.console,
                          "corvsim_kalmo terminated since signal 2 raised (= SIGINT; <CTRL> C).");
    }
}

// The points of the last matrix of a level-4 MAT file (its columns: the
// result file stores a point per column) when the file holds its matrices
// whole and nothing after them, else -1.
long pointsOfWholeMatFile(const std::string& path)
{
    static const size_t kElementSize[6] = {8, 4, 4, 2, 2, 1};
    const std::string data = readFile(path);
    size_t at = 0;
    long points = -1;
    while (at < data.size()) {
        int32_t head[5];
        if (data.size() - at < sizeof head) return -1;
        std::memcpy(head, data.data() + at, sizeof head);
        const int precision = head[0] / 10 % 10;
        if (precision > 5 || head[1] < 0 || head[2] < 0 || head[4] < 0) return -1;
        const uint64_t bytes = sizeof head + static_cast<uint64_t>(head[4]) +
                               static_cast<uint64_t>(head[1]) * static_cast<uint64_t>(head[2]) *
                                   kElementSize[precision] * (head[3] ? 2 : 1);
        if (bytes > data.size() - at) return -1;
        at += bytes;
        points = head[2];
    }
    return points;
}

size_t occurrences(const std::string& text, const char* piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

bool logHolds(const char* text) { return readFile("kxlog.txt").find(text) != std::string::npos; }

// Two SIGTERM in quick succession, as a supervisor that signals a process
// and its group sends them, at a few moments of a run: the second never
// cuts the close short. Before the run has ended they end it as one SIGTERM
// does (exit 2); once its close has begun they leave it to end as it would.
// Either way the log is whole, the result file holds its rows with the
// count that names them, and one status file agrees with the exit code.
TEST(Corvsim, TwoTerminatingSignalsInQuickSuccession)
{
    // 10000 s of 1000 intervals, far longer than a test waits
    const std::string resultRun = input([](std::string t) {
        t = setting(t, kStop, "10000");
        return setting(t, "# Number of communication intervals", "1000");
    });
    const struct {
        const char* moment;  // in the log
        bool whole;          // the example's whole run, else the long one
        int exitCode;
    } cases[] = {
        {"... \"kxin.txt\" loading (corvsim input file)", false, 2},
        {"... \"kxres.mat\" creating (simulation result file)", false, 2},
        {"Integration started at T = 0", false, 2},
        {"Integration terminated successfully", true, 0},
        {"... \"kxfinal.txt\" creating (final states)", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        OwnDirectory dir;
        writeText("kxin.txt", c.whole ? example() : resultRun);
        RunningSimulator r = startSimulator(VRX_CORVSIM_KALMO, {"corvsim_kalmo"});
        ASSERT_TRUE(readConsoleUntil(r, [&c] { return logHolds(c.moment); }))
            << r.run.console.substr(0, 4000);
        kill(r.pid, SIGTERM);
        kill(r.pid, SIGTERM);
        const SimulatorRun o = finishSimulator(r);
        EXPECT_TRUE(o.bounded);
        EXPECT_EQ(o.exitCode, c.exitCode) << o.console.substr(0, 4000);
        const std::string log = readFile("kxlog.txt");
        EXPECT_EQ(log.rfind("Log-file of program", 0), 0u) << log.substr(0, 200);
        const char* text = "corvsim_kalmo terminated since signal 15 raised (= SIGTERM; kill <process-ID>).\n";
        const size_t end = log.find(text);
        if (c.exitCode == 2) {
            ASSERT_NE(end, std::string::npos) << log.substr(0, 4000);
            EXPECT_EQ(end + std::strlen(text), log.size());
        }
        else {
            EXPECT_EQ(end, std::string::npos);
            EXPECT_NE(log.find("Integration terminated successfully"), std::string::npos);
        }
        EXPECT_EQ(exists("success."), c.exitCode == 0);
        EXPECT_EQ(exists("failure."), c.exitCode != 0);
        EXPECT_EQ(readFile("status."), c.exitCode ? "Failed\n\n" : "Finished\n\n");
        if (exists("kxres.mat")) {
            EXPECT_GE(pointsOfWholeMatFile("kxres.mat"), c.whole ? 101 : 0);
        }
        else {
            EXPECT_EQ(c.moment, cases[0].moment);
        }
    }
}

// A multi-simulation waiting for its next line on a pipe that stays open:
// SIGTERM ends the wait as it ends a run (exit 2, "failure."), on standard
// input and on another descriptor; CTRL-C brings the console as during a
// run, its prompt reaching a console that is a pipe, and "q" at it ends.
// The line of a completed run is on file before the next run starts: the
// next line given, SIGKILL once that run has begun leaves it. An output
// on the console (-3 #1) whose reader goes away after the first run fails
// the next run's line as any failed write: exit 2, "failure.", the file
// named; what the console cannot take any more ends nothing.
TEST(Corvsim, MultiSimulationWaitingForItsInput)
{
    enum End { kTerminate, kInterrupt, kKill, kReaderGone };
    const struct {
        int descriptor;
        End end;
    } cases[] = {{0, kTerminate}, {5, kTerminate}, {0, kInterrupt}, {0, kKill}, {0, kReaderGone}};
    for (const auto& c : cases) {
        const std::string name = "#" + std::to_string(c.descriptor);
        const char* ends[] = {" SIGTERM", " CTRL-C", " SIGKILL", " the console's reader gone"};
        SCOPED_TRACE(name + ends[c.end]);
        OwnDirectory dir;
        writeText("kxin.txt", input());
        writeText("multOutHeader.csv", "time;terminal\n");
        int data[2];
        ASSERT_EQ(pipe2(data, O_CLOEXEC), 0);
        ASSERT_EQ(write(data[1], "Alt\n0\n", 6), 6);
        std::vector<std::string> args = {"corvsim_kalmo", "-m", "-1", name};
        int console[2] = {-1, -1};
        if (c.end == kReaderGone) {
            args.insert(args.end(), {"-3", "#1"});
            ASSERT_EQ(pipe2(console, O_CLOEXEC), 0);
        }
        RunningSimulator r =
            startSimulator(VRX_CORVSIM_KALMO, args, false, false, data[0], c.descriptor, console[1]);
        close(data[0]);
        if (console[1] >= 0) close(console[1]);
        ASSERT_TRUE(readConsoleUntil(r, [] { return logHolds("Completed one simulation.\n"); }))
            << r.run.console.substr(0, 4000);
        if (c.end == kInterrupt) {
            const char* prompt = "Enter command: continue(c), quit(q),\n";
            for (size_t press = 1; occurrences(r.run.console, prompt) == 0; ++press) {
                ASSERT_LE(press, 4u) << r.run.console.substr(0, 4000);
                kill(r.pid, SIGINT);
                ASSERT_TRUE(readConsoleUntil(r, [&] {
                    return occurrences(r.run.console, prompt) > 0 ||
                           occurrences(r.run.console, "Press CTRL-C twice to interrupt") >= press;
                })) << r.run.console.substr(0, 4000);
            }
            ASSERT_EQ(write(data[1], "q\n", 2), 2);
        }
        else if (c.end == kReaderGone) {
            close(console[0]);
            ASSERT_EQ(write(data[1], "0\n", 2), 2);
            close(data[1]);
            data[1] = -1;
        }
        else if (c.end == kKill) {
            ASSERT_EQ(write(data[1], "0\n", 2), 2);
            ASSERT_TRUE(readConsoleUntil(r, [] {
                return occurrences(readFile("kxlog.txt"), "\"kxu.txt\" loading (input signals u)") >= 2;
            })) << r.run.console.substr(0, 4000);
            kill(r.pid, SIGKILL);
        }
        else
            kill(r.pid, SIGTERM);
        const SimulatorRun o = finishSimulator(r);
        if (data[1] >= 0) close(data[1]);
        EXPECT_TRUE(o.bounded);
        if (c.end == kReaderGone) {
            EXPECT_EQ(o.exitCode, 2);
            EXPECT_NE(readFile("kxlog.txt").find(
                          "The multi-simulation output file \"#1\" cannot be written: Broken pipe"),
                      std::string::npos);
            EXPECT_TRUE(exists("failure."));
            EXPECT_FALSE(exists("success."));
            continue;
        }
        if (c.end == kKill) {
            EXPECT_EQ(o.exitCode, 1000 + SIGKILL);
            EXPECT_EQ(readFile("multOut.csv").rfind("time;terminal\n0.001;1\n", 0), 0u) << readFile("multOut.csv");
            continue;
        }
        EXPECT_EQ(o.exitCode, 2) << o.console.substr(0, 4000);
        EXPECT_NE(o.console.find(c.end == kInterrupt ? "(= SIGINT; <CTRL> C)." : "(= SIGTERM; kill <process-ID>)."),
                  std::string::npos)
            << o.console.substr(0, 4000);
        EXPECT_TRUE(exists("failure."));
        EXPECT_FALSE(exists("success."));
        EXPECT_EQ(readFile("multOut.csv"), "time;terminal\n0.001;1\n");
    }
}

// A multi-simulation whose log is slow (a FIFO its reader takes a line at a
// time from, with pauses), SIGTERM after some runs: every run the log says
// completed has its line in multOut.csv, whatever the log still got.
TEST(Corvsim, AMultiSimulationUnderASlowLogKeepsEveryCompletedLine)
{
    OwnDirectory dir;
    writeText("kxin.txt", input());
    std::string lines = "Mach\n";
    for (int i = 0; i < 400; ++i) lines += "0.3\n";
    writeText("multIn.csv", lines);
    writeText("multOutHeader.csv", "time;terminal\n");
    ASSERT_EQ(mkfifo("kxlog.txt", 0644), 0);
    // open before the simulator opens it, so that its opening finds a reader
    const int log = open("kxlog.txt", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(log, 0);
    fcntl(log, F_SETPIPE_SZ, 4096);
    RunningSimulator r = startSimulator(VRX_CORVSIM_KALMO, {"corvsim_kalmo", "-m"});
    std::string logged;
    bool terminated = false, consoleOpen = true;
    for (;;) {
        if (consoleOpen) consoleOpen = readConsole(r, 5);
        if (!r.run.bounded) break;
        pollfd p = {log, POLLIN, 0};
        poll(&p, 1, 20);
        char line[80];
        const ssize_t n = read(log, line, sizeof line);
        if (n > 0) {
            logged.append(line, static_cast<size_t>(n));
            usleep(10000);
        }
        else if (n == 0 && !consoleOpen)
            break;  // the simulator has ended, its log read to the end
        if (!terminated && occurrences(logged, "Completed one simulation.") >= 3) {
            kill(r.pid, SIGTERM);
            terminated = true;
        }
    }
    close(log);
    const SimulatorRun o = finishSimulator(r);
    EXPECT_TRUE(o.bounded);
    EXPECT_EQ(o.exitCode, 2) << o.console.substr(0, 4000);
    EXPECT_TRUE(exists("failure."));
    const std::string out = readFile("multOut.csv");
    const size_t completed = occurrences(logged, "Completed one simulation.");
    EXPECT_GE(completed, 3u);
    EXPECT_EQ(out.rfind("time;terminal\n", 0), 0u) << out;
    EXPECT_GE(occurrences(out, "0.001;1\n"), completed) << out;
    EXPECT_EQ(occurrences(out, "\n"), occurrences(out, "0.001;1\n") + 1) << out;
}

// With the console a pipe (a program that drives the simulator), what CTRL-C
// asks for reaches it before the simulator waits: the status report, the
// prompt, the answer to a log command and the prompt after it.
TEST(Corvsim, ThePromptReachesAConsoleThatIsAPipe)
{
    OwnDirectory dir;
    writeText("kxin.txt", longRun());
    int keys[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    RunningSimulator r = startSimulator(VRX_CORVSIM_KALMO, {"corvsim_kalmo"}, false, false, keys[0], 0);
    close(keys[0]);
    ASSERT_TRUE(runningLoop(r)) << r.run.console.substr(0, 4000);
    const auto count = [&r](const char* text) { return occurrences(r.run.console, text); };
    const char* prompt = "Enter command: continue(c), quit(q),\n";
    for (size_t press = 1; count(prompt) == 0; ++press) {
        ASSERT_LE(press, 4u) << r.run.console.substr(0, 4000);
        kill(r.pid, SIGINT);
        ASSERT_TRUE(readConsoleUntil(r, [&] {
            return count(prompt) > 0 || count("Press CTRL-C twice to interrupt") >= press;
        })) << r.run.console.substr(0, 4000);
    }
    ASSERT_TRUE(readConsoleUntil(r, [&] { return count("Logging command syntax") > 0; }));
    ASSERT_EQ(write(keys[1], "log event true\n", 15), 15);
    ASSERT_TRUE(readConsoleUntil(r, [&] {
        return count("Write event status =  true\n") > 0 && count("Logging command syntax") > 1;
    })) << r.run.console.substr(0, 4000);
    ASSERT_EQ(write(keys[1], "q\n", 2), 2);
    const SimulatorRun o = finishSimulator(r);
    close(keys[1]);
    expectInterrupted(o, o.console, "corvsim_kalmo terminated since signal 2 raised (= SIGINT; <CTRL> C).");
}

// The end a terminating signal leaves, whatever the run was doing: exit 2,
// "Failed" in "failure." and "status." (never "success."), the log whole
// and ending with the termination line, the result file readable.
void expectEndedBy(const SimulatorRun& o, int signal, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_TRUE(o.bounded);
    ASSERT_EQ(o.exitCode, 2) << o.console.substr(0, 4000);
    EXPECT_EQ(readFile("failure."), "Failed\n\n");
    EXPECT_EQ(readFile("status."), "Failed\n\n");
    EXPECT_FALSE(exists("success."));
    const std::string log = readFile("kxlog.txt");
    EXPECT_EQ(log.rfind("Log-file of program", 0), 0u) << log.substr(0, 200);
    const std::string text = " terminated since signal " + std::to_string(signal) + " raised";
    const size_t end = log.rfind(text);
    ASSERT_NE(end, std::string::npos) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    EXPECT_EQ(log.find('\n', end), log.size() - 1);
    if (exists("kxres.mat")) {
        EXPECT_GE(pointsOfWholeMatFile("kxres.mat"), 0);
    }
}

// A pipe of the least capacity that nobody reads, filled up from the
// parent's own opening of it (so that the child's stays blocking): the
// next write of the child waits for ever.
struct UnreadPipe {
    int ends[2] = {-1, -1};
    UnreadPipe()
    {
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        fcntl(ends[1], F_SETPIPE_SZ, 4096);
    }
    void fill()
    {
        const int filler = open(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(filler, 0);
        const std::string chunk(512, '.');
        while (write(filler, chunk.data(), chunk.size()) > 0) {}
        close(filler);
    }
    ~UnreadPipe()
    {
        for (int fd : ends) close(fd);
    }
};

// Reads what a pipe gives, slowly, until it ends: after a pause of a second,
// a line every 40 ms. A reader that is slow, not gone: it takes two seconds
// to free the page a full pipe's writer waits for.
std::string readSlowly(int fd)
{
    usleep(1000000);
    std::string got;
    char line[80];
    ssize_t n;
    while ((n = read(fd, line, sizeof line)) > 0) {
        got.append(line, static_cast<size_t>(n));
        usleep(40000);
    }
    return got;
}

// One SIGTERM ends a run within the time bound whatever it waits for: a
// prompt that nobody answers (the SIGTERM coming as the report before it is
// printed), a console nobody reads (standard output and error in one pipe,
// or standard output alone) or that is read slowly, which gets every line
// and the termination line last. The close goes on past a console that
// takes nothing (what it did not take is given up). A final-state file
// nobody reads (a FIFO) is not waited for: the close of the run, which had
// ended by itself, goes on as it would, the final states failed.
TEST(Corvsim, ATerminatingSignalEndsTheRunWhateverItWaitsFor)
{
    enum Wait { kPrompt, kConsole, kStandardOutput, kSlowConsole, kFinalStates };
    const struct {
        const char* what;
        Wait wait;
    } cases[] = {
        {"SIGTERM during the report before the prompt", kPrompt},
        {"a console nobody reads", kConsole},
        {"standard output nobody reads", kStandardOutput},
        {"a console read slowly", kSlowConsole},
        {"a final-state file nobody reads", kFinalStates},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnDirectory dir;
        UnreadPipe console;
        int keys[2] = {-1, -1};
        RunningSimulator r;
        std::string read;
        switch (c.wait) {
        case kPrompt: {
            writeText("kxin.txt", longRun());
            ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);  // stays open, nothing typed
            r = startSimulator(VRX_CORVSIM_KALMO, {"corvsim_kalmo"}, false, false, keys[0], 0);
            ASSERT_TRUE(runningLoop(r)) << r.run.console.substr(0, 4000);
            kill(r.pid, SIGINT);
            readConsole(r, 200);
            kill(r.pid, SIGINT);
            kill(r.pid, SIGTERM);
            break;
        }
        case kConsole:
        case kStandardOutput:
        case kSlowConsole: {
            writeText("kxin.txt", longRun());
            const int err = c.wait == kStandardOutput ? open("stderr.txt", O_WRONLY | O_CREAT, 0644) : console.ends[1];
            r = startSimulator(VRX_CORVSIM_KALMO, {"corvsim_kalmo"}, false, false, -1, 0, console.ends[1], err);
            if (c.wait == kStandardOutput) close(err);
            ASSERT_TRUE(readConsoleUntil(r, [] { return exists("status."); }));
            console.fill();
            kill(r.pid, SIGTERM);
            if (c.wait == kSlowConsole) {
                close(console.ends[1]);
                console.ends[1] = -1;
                read = readSlowly(console.ends[0]);
            }
            break;
        }
        case kFinalStates:
            writeText("kxin.txt", example());
            ASSERT_EQ(mkfifo("kxfinal.txt", 0644), 0);
            r = startSimulator(VRX_CORVSIM_KALMO, {"corvsim_kalmo"});
            ASSERT_TRUE(readConsoleUntil(r, [] { return logHolds("creating (final states)"); }))
                << r.run.console.substr(0, 4000);
            kill(r.pid, SIGTERM);
            break;
        }
        const SimulatorRun o = finishSimulator(r);
        for (int fd : keys)
            if (fd >= 0) close(fd);
        if (c.wait == kFinalStates) {
            EXPECT_TRUE(o.bounded);
            EXPECT_EQ(o.exitCode, 2) << o.console.substr(0, 4000);
            EXPECT_EQ(readFile("failure."), "Failed\n\n");
            EXPECT_EQ(readFile("status."), "Failed\n\n");
            EXPECT_FALSE(exists("success."));
            EXPECT_NE(readFile("kxlog.txt").find("Error opening file \"kxfinal.txt\": Interrupted system call"),
                      std::string::npos);
            continue;
        }
        expectEndedBy(o, SIGTERM, c.what);
        if (c.wait == kConsole || c.wait == kStandardOutput || c.wait == kSlowConsole) {
            // the close went on: the end of the integration is in the log
            EXPECT_NE(readFile("kxlog.txt").find("Integration terminated before reaching \"StopTime\""),
                      std::string::npos);
        }
        if (c.wait == kSlowConsole) {
            const std::string text = "corvsim_kalmo terminated since signal 15 raised (= SIGTERM; kill <process-ID>).\n";
            ASSERT_GE(read.size(), text.size());
            EXPECT_EQ(read.substr(read.size() - text.size()), text);
            EXPECT_NE(read.find("Integration terminated before reaching \"StopTime\""), std::string::npos);
        }
    }
}

// Whether process pid has not ended (one that has ended waits, as a
// zombie, for its parent to take its status), looked at for a while: false
// once it has ended within that time.
bool stillRunning(pid_t pid, int milliseconds = kSimulatorSecondsLimit * 1000)
{
    for (int waited = 0;; waited += 50) {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t name = stat.rfind(')');
        if (name == std::string::npos || stat.compare(name + 1, 3, " Z ") == 0) return false;
        if (waited >= milliseconds) return true;
        usleep(50000);
    }
}

// The number a file holds, once it holds a whole line (0 when it never
// does while the console is read).
pid_t numberIn(RunningSimulator& r, const char* file)
{
    if (!readConsoleUntil(r, [file] { return readFile(file).find('\n') != std::string::npos; })) return 0;
    return std::stoi(readFile(file));
}

// SIGTERM sent to the program alone while the -c command runs, after the
// run has reported its success: the command's shell gets the signal, and is
// killed a second later when it goes on (one that ignores SIGTERM); the
// program ends as the run did, its exit code agreeing with the status
// files, also when the shell answers the signal by ending itself with
// another (SIGINT). What the shell started itself is the shell's: here a
// job in the background, which sh starts with SIGINT ignored, reading until
// the test closes the other end of its pipe (at the case's end, or as the
// test ends however it ends), so that it never outlives the test.
TEST(Corvsim, ATerminatingSignalDuringTheCommandIsPassedOnToItsShell)
{
    const char* command = "echo $$ > cmd.pid; cat <&9 >/dev/null 2>&1 & echo $! > job.pid; wait; "
                          "echo done > cmd.out";
    const struct {
        const char* what;
        std::vector<std::string> args;  // before -c
        std::string command;
    } cases[] = {
        {"a simulation", {}, command},
        {"a multi-simulation", {"-m"}, command},
        {"a command that ignores SIGTERM", {}, std::string("trap '' TERM; ") + command},
        {"a command that ends itself by SIGINT at SIGTERM", {},
         std::string("trap 'trap - INT; kill -INT $$' TERM; ") + command},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnDirectory dir;
        writeText("kxin.txt", input());
        writeText("multIn.csv", "Mach\n0.3\n");
        writeText("multOutHeader.csv", "time;terminal\n");
        std::vector<std::string> args = {"corvsim_kalmo"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-c", c.command});
        int held[2];  // the background job reads held[0] as 9; held[1] is the test's alone
        ASSERT_EQ(pipe2(held, O_CLOEXEC), 0);
        RunningSimulator r = startSimulator(VRX_CORVSIM_KALMO, args, false, false, held[0], 9);
        close(held[0]);
        const pid_t shell = numberIn(r, "cmd.pid");
        const pid_t job = numberIn(r, "job.pid");
        if (shell <= 0 || job <= 0) close(held[1]);
        ASSERT_GT(shell, 0) << r.run.console.substr(0, 4000);
        ASSERT_GT(job, 0);
        kill(r.pid, SIGTERM);
        const SimulatorRun o = finishSimulator(r);
        close(held[1]);
        EXPECT_TRUE(o.bounded);
        EXPECT_EQ(o.exitCode, 0) << o.console.substr(0, 4000);
        EXPECT_EQ(readFile("success."), "Finished\n\n");
        EXPECT_EQ(readFile("status."), "Finished\n\n");
        EXPECT_FALSE(exists("failure."));
        EXPECT_FALSE(stillRunning(shell));
        EXPECT_FALSE(exists("cmd.out"));
    }
}

// The -c command holds the descriptors the program was started with (one
// its caller opened for it among them) and none the program opened itself:
// neither the log nor, in a multi-simulation, the files it reads and
// writes. Its shell lists its own as the program's caller listed its.
TEST(Corvsim, TheCommandHoldsOnlyTheDescriptorsTheProgramWasGiven)
{
    for (const char* action : {"-s", "-m"}) {
        SCOPED_TRACE(action);
        OwnDirectory dir;
        writeText("kxin.txt", input());
        writeText("multIn.csv", "Mach\n0.3\n");
        writeText("multOutHeader.csv", "time;terminal\n");
        const std::string caller = "exec 7</dev/null; ls /proc/$$/fd > given.txt; exec " +
                                   std::string(VRX_CORVSIM_KALMO) + " " + action +
                                   " -c 'ls /proc/$$/fd > held.txt'";
        const SimulatorRun o = runSimulator("/bin/sh", {"sh", "-c", caller});
        EXPECT_EQ(o.exitCode, 0) << o.console.substr(0, 4000);
        const std::string given = readFile("given.txt");
        EXPECT_NE(given.find("\n7\n"), std::string::npos) << given;
        EXPECT_EQ(readFile("held.txt"), given);
    }
}

// From here on no process can be made (as at a limit of processes, which
// root is not held to): a fork fails with EAGAIN, a clone3 is not there
// (its callers fall back to clone); threads can still be made.
void refuseProcesses()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VM, 2, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(96);
}

// A -c command that cannot be started is said, with why, on the console
// and in the log; the program ends as the run did.
TEST(Corvsim, ACommandThatCannotBeStartedIsSaid)
{
    OwnDirectory dir;
    writeText("kxin.txt", input());
    RunningSimulator r = startSimulator(VRX_CORVSIM_KALMO, {"corvsim_kalmo", "-c", "echo done > cmd.out"}, false,
                                        false, -1, 0, -1, -1, kSimulatorFileSizeLimit, refuseProcesses);
    const SimulatorRun o = finishSimulator(r);
    EXPECT_EQ(o.exitCode, 0) << o.console.substr(0, 4000);
    const std::string said =
        "The command \"echo done > cmd.out\" could not be started: Resource temporarily unavailable\n";
    EXPECT_NE(o.console.find(said), std::string::npos) << o.console.substr(0, 4000);
    EXPECT_NE(readFile("kxlog.txt").find(said), std::string::npos);
    EXPECT_EQ(readFile("success."), "Finished\n\n");
    EXPECT_EQ(readFile("status."), "Finished\n\n");
    EXPECT_FALSE(exists("cmd.out"));
}

// The processes pid started that are still its children.
std::vector<pid_t> childrenOf(pid_t pid)
{
    const std::string id = std::to_string(pid);
    std::istringstream listed(readFile("/proc/" + id + "/task/" + id + "/children"));
    std::vector<pid_t> children;
    for (pid_t child; listed >> child;) children.push_back(child);
    return children;
}

// Whether the command's shell, whose number is the last line of file (of
// lines lines, when given), has started its sleep (the shell or a child of
// it sleeps in sleep): a key typed from then on reaches the running
// command, not the shell starting it.
bool commandSleeps(const char* file, long lines = -1)
{
    const std::string numbers = readFile(file);
    const long complete = std::count(numbers.begin(), numbers.end(), '\n');
    if (complete == 0 || (lines >= 0 && complete != lines)) return false;
    const pid_t shell = std::stoi(numbers.substr(numbers.rfind('\n', numbers.size() - 2) + 1));
    std::vector<pid_t> candidates = childrenOf(shell);
    candidates.push_back(shell);
    for (pid_t p : candidates)
        if (readFile("/proc/" + std::to_string(p) + "/stat").find(" (sleep) S ") != std::string::npos) return true;
    return false;
}

// An interactive shell on a pseudo-terminal, with job control, as a user
// has it, in the current directory, its history kept there; it speaks the C
// locale's English ("Stopped", "Quit"), whatever the language of the suite.
struct InteractiveShell {
    RunningSimulator r = startSimulator(
        "/usr/bin/env",
        {"env", "LC_ALL=C", "HISTFILE=" + std::filesystem::current_path().string() + "/.bash_history", "/bin/bash",
         "--norc", "--noprofile", "-i"},
        false, true);
    size_t seen = 0;
    void type(const std::string& keys)
    {
        ASSERT_EQ(write(r.console, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Reads the terminal until done() holds, within the shell's bound.
    bool until(const std::function<bool()>& done) { return readConsoleUntil(r, done); }
    // The terminal shows text after what was shown before.
    bool shows(const std::string& text)
    {
        const bool shown = until([this, &text] { return r.run.console.find(text, seen) != std::string::npos; });
        if (shown) seen = r.run.console.find(text, seen) + text.size();
        return shown;
    }
    // The exit status of the last command, as the shell says it.
    bool lastStatusIs(int status)
    {
        type("echo ST\"ATUS:$?\"\n");
        return shows("STATUS:" + std::to_string(status) + "\r\n");
    }
    ~InteractiveShell()
    {
        if (r.console >= 0) type("\x03kill -9 %1 2>/dev/null; exit\n");
    }
};

// CTRL-C once the command runs, typed at a shell where line drives the
// program three times, each run adding its shell's number to cmd.pid and a
// line to runs.txt after it: the driver stops, as it does when its child
// dies of SIGINT, the first command ended.
void interruptStopsTheDriver(InteractiveShell& sh, const std::string& line)
{
    sh.type(line + "\n");
    ASSERT_TRUE(sh.until([] { return commandSleeps("cmd.pid"); })) << sh.r.run.console;
    sh.type("\x03");
    EXPECT_TRUE(sh.lastStatusIs(128 + SIGINT)) << sh.r.run.console;
    EXPECT_FALSE(exists("runs.txt"));
    const std::string shells = readFile("cmd.pid");
    EXPECT_EQ(std::count(shells.begin(), shells.end(), '\n'), 1) << shells;
    EXPECT_FALSE(stillRunning(std::stoi(shells)));
    // the run had ended well before its command
    EXPECT_EQ(readFile("success."), "Finished\n\n");
    EXPECT_EQ(readFile("status."), "Finished\n\n");
}

// Cores allowed at the shell, then what a key did: no core, neither said
// by the shell nor left in the run's folder.
void allowCores(InteractiveShell& sh) { sh.type("ulimit -c unlimited\n"); }
void expectNoCore(const InteractiveShell& sh)
{
    EXPECT_EQ(sh.r.run.console.find("core dumped"), std::string::npos) << sh.r.run.console;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u) << entry.path();
}

// CTRL-\ once the command runs, typed at a shell where line drives the
// program three times (as for CTRL-C): the program ends by SIGQUIT after
// its command's shell, the run's status files as they were. A driver that
// goes on after a child's quit (bash, which says how its child ended:
// without a core) starts the next run (which a CTRL-C then stops); one
// that the quit ends itself (sh) stops. What the command's processes and
// the driver dump is theirs.
void quitDuringTheCommand(InteractiveShell& sh, const std::string& line, bool goesOn)
{
    allowCores(sh);
    sh.type(line + "\n");
    ASSERT_TRUE(sh.until([] { return commandSleeps("cmd.pid", 1); })) << sh.r.run.console;
    sh.type("\x1c");
    if (goesOn) {
        ASSERT_TRUE(sh.until([] { return commandSleeps("cmd.pid", 2); })) << sh.r.run.console;
        sh.type("\x03");
    }
    EXPECT_TRUE(sh.lastStatusIs(128 + (goesOn ? SIGINT : SIGQUIT))) << sh.r.run.console;
    EXPECT_EQ(readFile("runs.txt"), goesOn ? "run\n" : "");
    if (goesOn) {
        EXPECT_NE(sh.r.run.console.find("Quit"), std::string::npos) << sh.r.run.console;
        EXPECT_EQ(sh.r.run.console.find("core dumped"), std::string::npos) << sh.r.run.console;
    }
    EXPECT_EQ(readFile("success."), "Finished\n\n");
    EXPECT_EQ(readFile("status."), "Finished\n\n");
}

// Whether the shell reports its job stopped, asked with jobs until it does
// (a job stops once its command reads the terminal from the background).
bool jobStopped(InteractiveShell& sh)
{
    while (std::chrono::steady_clock::now() < sh.r.deadline) {
        const size_t from = sh.r.run.console.size();
        sh.type("jobs; echo JOBS\"LISTED\"\n");
        if (!sh.shows("JOBSLISTED\r\n")) return false;
        if (sh.r.run.console.find("Stopped", from) != std::string::npos) return true;
    }
    return false;
}

// CTRL-Z during a job whose command ends by writing "done" to cmd.out: the
// whole job stops, and fg finishes it.
void stopThenContinue(InteractiveShell& sh)
{
    sh.type("\x1a");
    ASSERT_TRUE(sh.shows("Stopped")) << sh.r.run.console;
    sh.type("fg\n");
    ASSERT_TRUE(sh.until([] { return readFile("cmd.out") == "done\n"; })) << sh.r.run.console;
    EXPECT_TRUE(sh.lastStatusIs(0)) << sh.r.run.console;
}

// The -c command belongs to the user's job, as a command a program runs
// with system(): at an interactive shell CTRL-Z stops the whole job and fg
// finishes it, also a CTRL-Z that comes as the program starts the command;
// a command that reads the terminal reads it once the job is in the
// foreground, whether the job was put there with fg or the command reads
// /dev/tty with everything redirected; CTRL-C during the command stops
// whatever drives the program (a Python or bash script, a loop typed at
// the prompt), and spares the command of a job sh runs in the background
// (which sh starts with SIGINT ignored); CTRL-\ during the command ends the
// program by SIGQUIT, which stops an sh script and not a bash one, and
// CTRL-\ during the run closes it as a failure first; a signal to the
// job's process group (a supervisor, timeout) ends the command with the
// program. Keys are typed once the command is seen running (or the run),
// or, at its very start, as soon as the program has started the command's
// shell; fg once the job is reported stopped.
TEST(Corvsim, TheCommandBelongsToTheUsersJob)
{
    const std::string program = VRX_CORVSIM_KALMO;
    const std::string drive = program + " -c 'echo $$ >> cmd.pid; sleep 30' >/dev/null 2>&1";
    const struct {
        const char* what;
        std::function<void(InteractiveShell&)> steps;
    } cases[] = {
        {"CTRL-Z during the command, then fg",
         [&program](InteractiveShell& sh) {
             sh.type(program + " -c 'echo $$ > cmd.pid; sleep 3; echo done > cmd.out'\n");
             ASSERT_TRUE(sh.until([] { return commandSleeps("cmd.pid"); })) << sh.r.run.console;
             stopThenContinue(sh);
         }},
        {"CTRL-Z at the very start of the command, then fg",
         [&program](InteractiveShell& sh) {
             // nothing shown, so that nothing waits for the terminal to be read
             sh.type(program + " -c 'sleep 2; echo done > cmd.out' >/dev/null 2>&1\n");
             bool started = false;
             while (!started && std::chrono::steady_clock::now() < sh.r.deadline)
                 for (pid_t simulator : childrenOf(sh.r.pid)) started = started || !childrenOf(simulator).empty();
             ASSERT_TRUE(started);
             stopThenContinue(sh);
         }},
        {"a command in the background reading the terminal, then fg",
         [&program](InteractiveShell& sh) {
             sh.type(program + " -c 'read x; echo \"$x\" > cmd.out' >/dev/null 2>&1 &\n");
             ASSERT_TRUE(jobStopped(sh)) << sh.r.run.console;
             sh.seen = sh.r.run.console.size();
             sh.type("fg\n");
             ASSERT_TRUE(sh.shows("cmd.out") && sh.shows("\r\n")) << sh.r.run.console;
             sh.type("hello\n");
             ASSERT_TRUE(sh.until([] { return readFile("cmd.out") == "hello\n"; })) << sh.r.run.console;
             EXPECT_TRUE(sh.lastStatusIs(0)) << sh.r.run.console;
         }},
        {"a redirected command reading /dev/tty",
         [&program](InteractiveShell& sh) {
             sh.type(program + " -c 'read x < /dev/tty; echo \"$x\" > cmd.out' </dev/null >/dev/null 2>&1\n");
             ASSERT_TRUE(sh.until([] { return exists("success."); })) << sh.r.run.console;
             sh.type("hello\n");
             ASSERT_TRUE(sh.until([] { return readFile("cmd.out") == "hello\n"; })) << sh.r.run.console;
             EXPECT_TRUE(sh.lastStatusIs(0)) << sh.r.run.console;
         }},
        {"CTRL-C during the command under a Python script",
         [&program](InteractiveShell& sh) {
             writeText("drive.py", "import subprocess\n"
                                   "for run in range(3):\n"
                                   "    subprocess.call(['" + program + "', '-c', 'echo $$ >> cmd.pid; sleep 30'])\n"
                                   "    open('runs.txt', 'a').write('run\\n')\n");
             interruptStopsTheDriver(sh, std::string(VRX_PYTHON) + " drive.py >/dev/null 2>&1");
         }},
        {"CTRL-C during the command under a bash script",
         [&drive](InteractiveShell& sh) {
             writeText("drive.sh", "for run in 0 1 2; do\n    " + drive + "\n    echo run >> runs.txt\ndone\n");
             interruptStopsTheDriver(sh, "bash drive.sh");
         }},
        {"CTRL-C during the command of a loop typed at the prompt",
         [&drive](InteractiveShell& sh) {
             interruptStopsTheDriver(sh, "for run in 0 1 2; do " + drive + "; echo run >> runs.txt; done");
         }},
        {"CTRL-\\ during the command under a bash script",
         [&drive](InteractiveShell& sh) {
             writeText("drive.sh", "for run in 0 1 2; do\n    " + drive + "\n    echo run >> runs.txt\ndone\n");
             quitDuringTheCommand(sh, "bash drive.sh", true);
         }},
        {"CTRL-\\ during the command under an sh script",
         [&drive](InteractiveShell& sh) {
             writeText("drive.sh", "for run in 0 1 2; do\n    " + drive + "\n    echo run >> runs.txt\ndone\n");
             quitDuringTheCommand(sh, "sh drive.sh", false);
         }},
        {"CTRL-\\ during the run",
         [&program](InteractiveShell& sh) {
             writeText("kxin.txt", longRun());
             allowCores(sh);
             sh.type(program + " >/dev/null 2>&1\n");
             ASSERT_TRUE(sh.until([] {
                 return exists("status.") && readFile("status.").rfind("Simulating: Time=", 0) == 0;
             })) << sh.r.run.console;
             sh.type("\x1c");
             EXPECT_TRUE(sh.lastStatusIs(128 + SIGQUIT)) << sh.r.run.console;
             expectNoCore(sh);
             EXPECT_EQ(readFile("failure."), "Failed\n\n");
             EXPECT_EQ(readFile("status."), "Failed\n\n");
             const std::string log = readFile("kxlog.txt");
             const std::string text = " terminated since signal 3 raised.\n";
             ASSERT_GE(log.size(), text.size());
             EXPECT_EQ(log.substr(log.size() - text.size()), text);
             EXPECT_NE(log.find("Integration terminated before reaching \"StopTime\""), std::string::npos);
         }},
        {"CTRL-C during the command of an sh script's background job",
         [&program](InteractiveShell& sh) {
             writeText("drive.sh", program + " -c 'echo $$ > cmd.pid; sleep 2; echo done > cmd.out' "
                                             ">/dev/null 2>&1 &\nwait\n");
             sh.type("sh drive.sh\n");
             ASSERT_TRUE(sh.until([] { return commandSleeps("cmd.pid"); })) << sh.r.run.console;
             sh.type("\x03");
             EXPECT_TRUE(sh.lastStatusIs(128 + SIGINT)) << sh.r.run.console;
             EXPECT_TRUE(sh.until([] { return readFile("cmd.out") == "done\n"; })) << sh.r.run.console;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnDirectory dir;
        writeText("kxin.txt", input());
        InteractiveShell sh;
        c.steps(sh);
    }
    // timeout signals the job's process group
    OwnDirectory dir;
    writeText("kxin.txt", input());
    // timeout puts the job in a process group of its own, which the
    // terminal's keys do not reach: should the test end first, timeout gets
    // SIGTERM, which it passes on to the job, rather than SIGKILL
    RunningSimulator r = startSimulator("/usr/bin/timeout",
                                        {"timeout", "-s", "KILL", "2", program, "-c",
                                         "echo $$ > cmd.pid; sleep 30; echo done > cmd.out"},
                                        false, false, -1, 0, -1, -1, kSimulatorFileSizeLimit,
                                        [] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    const pid_t shell = numberIn(r, "cmd.pid");
    ASSERT_GT(shell, 0) << r.run.console.substr(0, 4000);
    const SimulatorRun o = finishSimulator(r);
    EXPECT_EQ(o.exitCode, 1000 + SIGKILL);
    EXPECT_FALSE(stillRunning(shell));
    EXPECT_FALSE(exists("cmd.out"));
}

// SIGHUP (a terminal that closes, a session that is lost) at moments spread
// over a run of about two seconds: the run closes as for SIGTERM, or, when
// the close had begun, ends as it would; either way one status file agrees
// with the exit code, and the result file is whole.
TEST(Corvsim, AHangupAtAnyMomentClosesTheRunAsSigtermDoes)
{
#ifndef VRX_CORVSIM_TRESK
    GTEST_SKIP() << "corvsim_tresk is not built";
#else
    OwnDirectory made;
    ASSERT_EQ(runSimulator(VRX_CORVSIM_TRESK, {"corvsim_tresk", "-i"}).exitCode, 0);
    std::string text = setting(readFile("kxin.txt"), kStop, "100000");
    text = setting(text, "# Number of communication intervals", "100000");
    for (int moment = 0; moment < 8; ++moment) {
        SCOPED_TRACE("moment " + std::to_string(moment));
        OwnDirectory dir;
        writeText("kxin.txt", text);
        RunningSimulator r = startSimulator(VRX_CORVSIM_TRESK, {"corvsim_tresk"});
        // the handlers are in place once the log is
        ASSERT_TRUE(readConsoleUntil(r, [] { return exists("kxlog.txt"); }));
        readConsole(r, 300 * moment);
        kill(r.pid, SIGHUP);
        const SimulatorRun o = finishSimulator(r);
        if (o.exitCode == 0) {
            EXPECT_EQ(readFile("status."), "Finished\n\n");
            EXPECT_FALSE(exists("failure."));
            EXPECT_GE(pointsOfWholeMatFile("kxres.mat"), 100001);
        }
        else
            expectEndedBy(o, SIGHUP, "SIGHUP");
    }
#endif
}

// A terminal that closes ends the input of the program that reads it: the
// run closes as for the hangup, at the prompt and in a multi-simulation
// that reads its lines from the terminal (whose end is no end of the runs
// that reports success), whether the SIGHUP comes with the end, comes late
// (held back) or not at all (ignored, as nohup starts a program).
TEST(Corvsim, ATerminalThatClosesUnderItsReaderClosesTheRunAsAHangup)
{
    enum Hangup { kWithIt, kHeldBack, kIgnored };
    const struct {
        const char* what;
        Hangup hangup;
    } hangups[] = {{"its SIGHUP with the end", kWithIt},
                   {"its SIGHUP held back", kHeldBack},
                   {"its SIGHUP ignored", kIgnored}};
    for (const bool atThePrompt : {true, false}) {
        for (const auto& h : hangups) {
            SCOPED_TRACE(std::string(atThePrompt ? "at the prompt, " : "a multi-simulation reading the terminal, ") +
                         h.what);
            OwnDirectory dir;
            std::vector<std::string> args = {"corvsim_kalmo"};
            if (!atThePrompt) args.insert(args.end(), {"-m", "-1", "#0"});
            const char* program = VRX_CORVSIM_KALMO;
            if (h.hangup == kIgnored) {
                args.insert(args.begin(), {"sh", "-c", "trap '' HUP; exec \"$0\" \"$@\"", VRX_CORVSIM_KALMO});
                args.erase(args.begin() + 4);
                program = "/bin/sh";
            }
            // the child holds back what the test holds back as it starts it
            sigset_t hangup, before;
            sigemptyset(&hangup);
            sigaddset(&hangup, SIGHUP);
            sigprocmask(h.hangup == kHeldBack ? SIG_BLOCK : SIG_UNBLOCK, &hangup, &before);
            writeText("kxin.txt", atThePrompt ? longRun() : input());
            writeText("multOutHeader.csv", "time;terminal\n");
            RunningSimulator r = startSimulator(program, args, false, true);
            sigprocmask(SIG_SETMASK, &before, nullptr);
            if (atThePrompt) {
                ASSERT_TRUE(runningLoop(r)) << r.run.console.substr(0, 4000);
                ASSERT_TRUE(pressUntilPrompted(r));
            }
            else {
                ASSERT_EQ(write(r.console, "Alt\n0\n", 6), 6);
                ASSERT_TRUE(readConsoleUntil(r, [&r] {
                    return r.run.console.find("Completed one simulation.") != std::string::npos;
                })) << r.run.console.substr(0, 4000);
            }
            close(r.console);
            r.console = -1;
            const SimulatorRun o = finishSimulator(r);
            expectEndedBy(o, SIGHUP, "the terminal closed");
            if (!atThePrompt) {
                EXPECT_EQ(readFile("multOut.csv"), "time;terminal\n0.001;1\n");
            }
        }
    }
}

// A multi-simulation input that sends a line without end (a pipe that
// streams digits) is refused once the line passes its bound, naming the
// line: exit 2, "failure.", and memory that never grows with the line.
TEST(Corvsim, ALineWithoutEndIsRefused)
{
    OwnDirectory dir;
    writeText("kxin.txt", input());
    writeText("multOutHeader.csv", "time;terminal\n");
    int data[2];
    ASSERT_EQ(pipe2(data, O_CLOEXEC), 0);
    RunningSimulator r = startSimulator(VRX_CORVSIM_KALMO, {"corvsim_kalmo", "-m", "-1", "#0"}, false, false,
                                        data[0], 0);
    close(data[0]);
    // a writer of its own: the line's end is never sent, and the writer
    // ends when the simulator stops reading (or with the test)
    const pid_t test = getpid();
    const pid_t writer = fork();
    if (writer == 0) {
        if (!endsWithParent(test)) _exit(0);
        signal(SIGPIPE, SIG_DFL);
        const std::string digits(1 << 16, '7');
        if (write(data[1], "Alt\n0\n", 6) != 6) _exit(1);
        for (int i = 0; i < 1024; ++i)
            if (write(data[1], digits.data(), digits.size()) < 0) _exit(0);
        _exit(0);
    }
    close(data[1]);
    const SimulatorRun o = finishSimulator(r);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_TRUE(o.bounded);
    EXPECT_EQ(o.exitCode, 2) << o.console.substr(0, 4000);
    EXPECT_NE(o.console.find("Line 3 of the multi-simulation file \"#0\" is longer than 16777216 characters."),
              std::string::npos)
        << o.console.substr(0, 4000);
    EXPECT_TRUE(exists("failure."));
    EXPECT_FALSE(exists("success."));
    EXPECT_EQ(readFile("multOut.csv"), "time;terminal\n0.001;1\n");
}

#endif
