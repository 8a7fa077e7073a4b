// The command-line simulator on the kernel test model: each call runs in a
// child process (the program owns the default block, its signal handlers and
// its files) inside a directory of the test's own.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "acorvsim.h"
#include "kernelblock.h"
#include "kxdriver.h"
#include "mess_test_support.h"
#include "simulator_process.h"

using namespace kxtest;

namespace {

// Exit code of corvsimMain(args) run in a child in the current directory,
// which ends with the test; its console output goes to console.txt. setup,
// when given, sets the test block's controls in the child.
int runDriver(const std::vector<std::string>& args, void (*setup)() = nullptr)
{
    std::fflush(nullptr);
    const pid_t test = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!endsWithParent(test)) _exit(96);
        // a call that never ends or would fill the disk fails the test, at
        // the bounds of the simulator runs: SIGALRM ends it, and past the
        // file-size limit its writes fail
        const rlimit fileSize = {kSimulatorFileSizeLimit, kSimulatorFileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        alarm(kSimulatorSecondsLimit);
        const int out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // the block declares its indicators as the kernel's set-up expects
        kernelblockResetControl();
        kernelblockControl()->kernelDeclaresIndicators = 1;
        if (setup) setup();
        std::vector<std::string> own(args);
        std::vector<char*> argv;
        for (std::string& a : own) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const int result = corvsimMain(static_cast<int>(own.size()), argv.data());
        std::fflush(nullptr);
        _exit(result);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// The log without its two header lines and blank line.
std::string logBody()
{
    const std::string log = readFile("kxlog.txt");
    const size_t start = log.find("\n\n");
    return start == std::string::npos ? log : log.substr(start + 2);
}

size_t count(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

std::string usage()
{
    char text[8192];
    std::snprintf(text, sizeof text, kxDriverUsage, "corvsim");
    return text;
}

AcorvsimRecord* readRecord(const char* file) { return acorvsimRead(file, nullptr); }

void freeRecord(AcorvsimRecord* record)
{
    if (!record) return;
    acorvsimDel(record);
    std::free(record);
}

// An input file of the test model: generated, then with the given stop time
// (and number of intervals).
void makeInput(double stopTime, int intervals = 10)
{
    ASSERT_EQ(runDriver({"corvsim", "-i"}), 0) << logBody();
    AcorvsimRecord* record = readRecord("kxin.txt");
    ASSERT_NE(record, nullptr);
    ASSERT_GT(record->ni, 0);
    record->StopTime = stopTime;
    record->nInterval = intervals;
    record->Increment = 0.0;
    ASSERT_EQ(acorvsimWrite("kxin.txt", 0, "test input", record), 0);
    freeRecord(record);
    std::remove("kxlog.txt");
}

int indexOf(const AcorvsimRecord& r, const char* name)
{
    for (int i = 0; i < r.ni; ++i)
        if (std::string(r.initialName[i]) == name) return i;
    return -1;
}

struct OptionCase {
    std::vector<std::string> args;
    int exitCode;
    const char* message;  // first line after "corvsim started", or null
    bool summary;         // else the examples
};

}  // namespace

// An option error prints its message, then the text of the last action
// given: -e and -h exit 0 even after an error, any other action 2. Each call
// leaves exactly one of "success." and "failure.".
TEST(Driver, OptionErrorsPrintTheirMessageAndTheTextOfTheLastAction)
{
    const OptionCase cases[] = {
        {{"corvsim", "-z"}, 2, "corvsim: illegal option \"z\".", true},
        {{"corvsim", "-sz"}, 2, "corvsim: illegal option \"z\".", true},
        {{"corvsim", "-w"}, 2, "corvsim: argument for option -w is missing.", true},
        {{"corvsim", "-c"}, 2, "corvsim: argument for option -c is missing.", true},
        {{"corvsim", "-u"}, 2, "corvsim: argument for option -u is missing.", true},
        {{"corvsim", "-d"}, 2, "corvsim: argument for option -d is missing.", true},
        {{"corvsim", "-N"}, 2, "corvsim: argument for option -N is missing.", true},
        {{"corvsim", "-1"}, 2, "corvsim: argument for option -1 is missing.", true},
        {{"corvsim", "-2"}, 2, "corvsim: argument for option -2 is missing.", true},
        {{"corvsim", "-3"}, 2, "corvsim: argument for option -3 is missing.", true},
        {{"corvsim", "-f"}, 2, nullptr, true},
        {{"corvsim", "-e", "-h"}, 0, "only ONE of the action options \"ehilst\" is allowed.", true},
        {{"corvsim", "-h", "-e"}, 0, "only ONE of the action options \"ehilst\" is allowed.", false},
        {{"corvsim", "-z", "-e"}, 0, "corvsim: illegal option \"z\".", false},
        {{"corvsim", "-h", "-u"}, 0, "corvsim: argument for option -u is missing.", true},
        {{"corvsim", "-s", "-t"}, 2, "only ONE of the action options \"ehilst\" is allowed.", true},
        {{"corvsim", "-z", "-st"}, 2, "only ONE of the action options \"ehilst\" is allowed.", true},
        {{"corvsim", "-h"}, 0, nullptr, true},
        {{"corvsim", "-e"}, 0, nullptr, false},
    };
    for (const OptionCase& c : cases) {
        OwnDirectory dir;
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        // left by an earlier call
        writeText("success.", "Finished\n\n");
        writeText("failure.", "Failed\n\n");
        EXPECT_EQ(runDriver(c.args), c.exitCode);
        const std::string body = logBody();
        EXPECT_EQ(body.rfind("corvsim started\n", 0), 0u) << body;
        if (c.message)
            EXPECT_NE(body.find(std::string("corvsim\n") + c.message + "\n"), std::string::npos)
                << body;
        else
            EXPECT_EQ(body.find("Error message"), std::string::npos) << body;
        EXPECT_EQ(body.find("  Usage: corvsim [-ehilst]") != std::string::npos, c.summary) << body;
        EXPECT_EQ(body.find(kxDriverExamples) != std::string::npos, !c.summary) << body;
        EXPECT_EQ(exists("failure."), c.exitCode != 0);
        EXPECT_EQ(exists("success."), c.exitCode == 0);
    }
}

TEST(Driver, UsageAndExamplesTexts)
{
    expectGolden("corvsim_usage.txt", usage());
    expectGolden("corvsim_examples.txt", kxDriverExamples);
    OwnDirectory dir;
    EXPECT_EQ(runDriver({"corvsim", "-h"}), 0);
    EXPECT_NE(logBody().find(usage()), std::string::npos);
    EXPECT_EQ(runDriver({"corvsim", "-e"}), 0);
    EXPECT_NE(logBody().find(kxDriverExamples), std::string::npos);
    // no program name: the texts name "corvsim"
    EXPECT_EQ(runDriver({}), 2);  // no kxin.txt
    EXPECT_EQ(logBody().rfind("corvsim started\n", 0), 0u);
}

TEST(Driver, MoreThanTwoFileNamesOpenTheLogOnce)
{
    OwnDirectory dir;
    EXPECT_EQ(runDriver({"corvsim", "-s", "a", "b", "c"}), 2);
    const std::string body = logBody();
    EXPECT_EQ(count(readFile("kxlog.txt"), "Log-file of program"), 1u);
    EXPECT_EQ(count(body, "corvsim started"), 1u);
    EXPECT_NE(body.find("corvsim: more than two file names given\n\n"), std::string::npos) << body;
    EXPECT_NE(body.find("  Usage: corvsim"), std::string::npos);
}

TEST(Driver, GeneratedInputFileReadsBackInBothForms)
{
    OwnDirectory dir;
    ASSERT_EQ(runDriver({"corvsim", "-i"}), 0);
    EXPECT_NE(logBody().find("... \"kxin.txt\" creating (corvsim input file).\n"), std::string::npos);
    ASSERT_EQ(runDriver({"corvsim", "-ib", "kxin.mat"}), 0);
    AcorvsimRecord* textRecord = readRecord("kxin.txt");
    AcorvsimRecord* binaryRecord = readRecord("kxin.mat");
    ASSERT_NE(textRecord, nullptr);
    ASSERT_NE(binaryRecord, nullptr);
    const AcorvsimRecord& text = *textRecord;
    const AcorvsimRecord& binary = *binaryRecord;
    EXPECT_EQ(readFile("kxin.mat").substr(0, 4) == "#1\nc", false);  // binary, not text
    ASSERT_EQ(text.ni, binary.ni);
    ASSERT_GT(text.ni, 0);
    for (const char* name : {"k", "x1", "x2", "u", "y1", "w"}) EXPECT_GE(indexOf(text, name), 0) << name;
    EXPECT_EQ(text.initialData[indexOf(text, "k")].value, 1.5);
    EXPECT_EQ(text.initialData[indexOf(text, "x1")].value, 1.0);
    for (int i = 0; i < text.ni; ++i) {
        EXPECT_STREQ(text.initialName[i], binary.initialName[i]);
        EXPECT_EQ(text.initialData[i].value, binary.initialData[i].value) << text.initialName[i];
        EXPECT_EQ(text.initialData[i].category, binary.initialData[i].category);
    }
    EXPECT_EQ(text.Algorithm, binary.Algorithm);
    EXPECT_EQ(text.StopTime, binary.StopTime);
    freeRecord(textRecord);
    freeRecord(binaryRecord);
    // the old format announces itself
    ASSERT_EQ(runDriver({"corvsim", "-io", "old.txt"}), 0);
    EXPECT_NE(logBody().find("... \"old.txt\" creating (corvsim input file of corvsim version 4.1).\n"),
              std::string::npos);
}

TEST(Driver, SimulateTrimAndLineariseWriteTheirFiles)
{
    OwnDirectory dir;
    makeInput(0.5);
    EXPECT_EQ(runDriver({"corvsim"}), 0) << logBody();
    const std::string body = logBody();
    EXPECT_EQ(body.rfind("corvsim started\n... \"kxin.txt\" loading (corvsim input file)\n", 0), 0u)
        << body;
    EXPECT_TRUE(exists("kxfinal.txt"));
    EXPECT_TRUE(exists("kxres.mat") || exists("kxres.txt"));
    EXPECT_TRUE(exists("success."));
    AcorvsimRecord* final = readRecord("kxfinal.txt");
    ASSERT_NE(final, nullptr);
    ASSERT_GE(indexOf(*final, "x1"), 0);
    // x1' = -1.5 x1 from 1 (no event before 0.5)
    EXPECT_NEAR(final->initialData[indexOf(*final, "x1")].value, std::exp(-0.75), 1e-3);
    freeRecord(final);

    EXPECT_EQ(runDriver({"corvsim", "-t", "kxin.txt", "trim.txt"}), 0) << logBody();
    EXPECT_NE(logBody().find("... \"trim.txt\" creating (initial value result file)\n"), std::string::npos);
    AcorvsimRecord* trim = readRecord("trim.txt");
    EXPECT_NE(trim, nullptr);
    freeRecord(trim);

    EXPECT_EQ(runDriver({"corvsim", "-l", "kxin.txt", "lin.txt"}), 0) << logBody();
    EXPECT_NE(logBody().find("... \"lin.txt\" creating (result of linearization)\n"), std::string::npos);
    EXPECT_FALSE(readFile("lin.txt").empty());
    // the input file given as output is not removed before the run
    EXPECT_EQ(runDriver({"corvsim", "-t", "kxin.txt", "kxin.txt"}), 0);
    EXPECT_TRUE(exists("kxin.txt"));
}

// The same two runs, whatever separates their values: blanks and tabs, or
// one comma or semicolon among them, separators at a line's end, blank
// lines between the runs, carriage returns, no line end at the end.
TEST(Driver, MultiSimulationWritesOneLinePerRun)
{
    const char* const inputs[] = {"k;x1\n1;1\n2;0.8\n", "k,x1\r\n 1 , 1 ;\r\n\r\n\t\n2\t0.8,,\r\n",
                                  "k x1\n1 1\n2   0.8"};
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        OwnDirectory dir;
        makeInput(0.5);
        writeText("multIn.csv", input);
        writeText("multOutHeader.csv", "time;\"terminal\";x1;y1;nosuch\n");
        EXPECT_EQ(runDriver({"corvsim", "-m"}), 0) << logBody();
        const std::string out = readFile("multOut.csv");
        std::vector<std::string> lines;
        size_t at = 0;
        for (size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(out.substr(at, nl - at));
        ASSERT_EQ(lines.size(), 3u) << out;
        EXPECT_EQ(lines[0], "time;\"terminal\";x1;y1;nosuch");
        const double k[2] = {1.0, 2.0}, x10[2] = {1.0, 0.8};
        for (int run = 0; run < 2; ++run) {
            double t = 0, terminal = 0, x1 = 0, y1 = 0, unknown = 1;
            ASSERT_EQ(std::sscanf(lines[run + 1].c_str(), "%lg;%lg;%lg;%lg;%lg", &t, &terminal, &x1, &y1,
                                  &unknown),
                      5)
                << lines[run + 1];
            EXPECT_EQ(t, 0.5);
            EXPECT_EQ(terminal, 1.0);
            EXPECT_NEAR(x1, x10[run] * std::exp(-k[run] * 0.5), 1e-3);
            EXPECT_NEAR(y1, 2 * x1, 1e-9);
            EXPECT_EQ(unknown, 0.0);
        }
        const std::string body = logBody();
        EXPECT_EQ(count(body, "Completed one simulation.\n"), 2u);
        EXPECT_EQ(count(body, "Files opened\n"), 1u);
        EXPECT_NE(body.find("Ignoring unknown output for multi-simulation\n"), std::string::npos);
        // without -N no result files
        EXPECT_FALSE(exists("kxres1.mat") || exists("kxres1.txt"));
    }
}

TEST(Driver, MultiSimulationHeaderItemLengths)
{
    const struct {
        size_t length;
        bool inInput;
        int exitCode;
    } cases[] = {{898, false, 0}, {899, false, 1}, {898, true, 0}, {899, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.inInput ? " input" : " output"));
        OwnDirectory dir;
        makeInput(0.1, 1);
        const std::string name(c.length, 'v');
        // more input columns than a record has entries grow the column array
        std::string header = "k";
        std::string data = "1";
        for (int i = 0; i < 40; ++i) {
            header += ";extra";
            data += ";0";
        }
        writeText("multIn.csv", (c.inInput ? name + ";" : std::string()) + header + "\n" +
                                    (c.inInput ? "0;" : "") + data + "\n");
        writeText("multOutHeader.csv", "time;" + (c.inInput ? std::string("x1") : name) + "\n");
        EXPECT_EQ(runDriver({"corvsim", "-m"}), c.exitCode) << logBody();
        const std::string body = logBody();
        EXPECT_EQ(body.find("Too long variable name for multi-simulation\n") != std::string::npos,
                  c.exitCode == 1);
        if (c.exitCode == 0) { EXPECT_EQ(count(body, "Completed one simulation.\n"), 1u) << body; }
        EXPECT_TRUE(exists(c.exitCode ? "failure." : "success."));
    }
}

TEST(Driver, BadInputFilesFailBeforeAnyResult)
{
    OwnDirectory dir;
    makeInput(0.5);
    const std::string good = readFile("kxin.txt");
    std::string wrongClass = good;
    wrongClass.replace(wrongClass.find("Acorvsim"), 8, "Bcorvsim");
    std::string version = good;
    version.replace(version.find("1.4"), 3, "1.5");
    std::string fiveColumns = good;
    {
        const size_t at = fiveColumns.find("double initialValue(");
        const size_t comma = fiveColumns.find(',', at);
        fiveColumns.replace(comma, 3, ",5)");
    }
    const struct {
        const char* name;
        std::string text;  // empty: no file
    } cases[] = {
        {"missing", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"truncated binary", "\x01"},
        {"wrong class", wrongClass},
        {"5-column initialValue", fiveColumns},
        {"version 1.5", version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnDirectory inner;
        if (!c.text.empty()) writeText("kxin.txt", c.text);
        writeText("success.", "Finished\n\n");  // of an earlier run
        EXPECT_EQ(runDriver({"corvsim"}), 2);
        const std::string body = logBody();
        const size_t loading = body.find("... \"kxin.txt\" loading (corvsim input file)\n");
        ASSERT_NE(loading, std::string::npos) << body;
        // the reader's own text, at error severity
        EXPECT_NE(body.find("Error message from corvsim\n", loading), std::string::npos) << body;
        EXPECT_FALSE(exists("kxres.mat") || exists("kxres.txt") || exists("kxfinal.txt"));
        EXPECT_TRUE(exists("failure."));
        EXPECT_FALSE(exists("success."));
    }
}

TEST(Driver, CommandAfterTheEndRunsAtEveryEnd)
{
    const std::vector<std::vector<std::string>> calls = {
        {"corvsim", "-c", "echo done > ran.txt", "-h"},
        {"corvsim", "-c", "echo done > ran.txt", "-z"},
        {"corvsim", "-c", "echo done > ran.txt"},  // no kxin.txt
    };
    for (const auto& args : calls) {
        OwnDirectory dir;
        runDriver(args);
        EXPECT_EQ(readFile("ran.txt"), "done\n") << args.back();
    }
}

TEST(Driver, FileOptions)
{
    OwnDirectory dir;
    makeInput(0.2, 2);
    // -d reads defaults before the input file, -v writes the whole input,
    // -f names the final-state file, -w the log
    ASSERT_EQ(runDriver({"corvsim", "-vd", "kxin.txt", "-f", "end.txt", "-w", "log.txt"}), 0)
        << readFile("log.txt");
    const std::string log = readFile("log.txt");
    EXPECT_NE(log.find("... \"kxin.txt\" loading (corvsim default input file)\n"), std::string::npos);
    EXPECT_NE(log.find("... \"kxinver.txt\" creating (corvsim verify input file)\n"), std::string::npos);
    EXPECT_FALSE(exists("kxlog.txt"));
    EXPECT_FALSE(exists("kxfinal.txt"));
    EXPECT_TRUE(exists("end.txt"));
    AcorvsimRecord* verify = readRecord("kxinver.txt");
    EXPECT_NE(verify, nullptr);
    freeRecord(verify);
    // "nolog": neither log nor final states
    std::remove("end.txt");
    ASSERT_EQ(runDriver({"corvsim", "-w", "nolog", "-f", "nolog"}), 0);
    EXPECT_FALSE(exists("kxlog.txt") || exists("nolog") || exists("kxfinal.txt"));
    // a missing defaults file is the reader's error
    EXPECT_EQ(runDriver({"corvsim", "-d", "none.txt"}), 2);
    EXPECT_NE(logBody().find("none.txt"), std::string::npos);
}

TEST(Driver, MultiSimulationRepeatedLinesNumberedResultsAndDescriptors)
{
    OwnDirectory dir;
    makeInput(0.5, 5);
    writeText("multIn.csv", "k\n1\n2\n");
    writeText("multOutHeader.csv", "time\n");
    // -R: a line at every output point (grid 1, no event points)
    ASSERT_EQ(runDriver({"corvsim", "-m", "-R"}), 0) << logBody();
    const std::string repeated = readFile("multOut.csv");
    EXPECT_EQ(repeated.rfind("time\n0\n0.10000000000000001\n", 0), 0u) << repeated;
    EXPECT_EQ(count(repeated, "\n"), 1u + 2u * 6u) << repeated;  // 0, 0.1, .., 0.5
    // -N 3: result files numbered from 4
    ASSERT_EQ(runDriver({"corvsim", "-m", "-N", "3"}), 0) << logBody();
    EXPECT_TRUE(exists("kxres4.mat") || exists("kxres4.txt"));
    EXPECT_TRUE(exists("kxres5.mat") || exists("kxres5.txt"));
    EXPECT_FALSE(exists("kxres6.mat") || exists("kxres6.txt"));
    // the three files given by name and by descriptor
    writeText("in.csv", "k\n1\n");
    ASSERT_EQ(runDriver({"corvsim", "-M", "-1", "in.csv", "-2", "multOutHeader.csv", "-3", "out.csv"}), 0);
    EXPECT_EQ(readFile("out.csv"), "time\n0.5\n");
    {
        const DescriptorAt in(7, open("in.csv", O_RDONLY));
        ASSERT_TRUE(in.placed);
        ASSERT_EQ(runDriver({"corvsim", "-m", "-1", "#7", "-3", "byfd.csv"}), 0) << logBody();
    }
    EXPECT_EQ(readFile("byfd.csv"), "time\n0.5\n");
}

TEST(Driver, MultiSimulationCountsAFailedStartAsAFailedRun)
{
    OwnDirectory dir;
    makeInput(0.5);
    writeText("multIn.csv", "k\n1\n2\n");
    // every model evaluation fails, so the initial values do
    const auto failing = [] { kernelblockControl()->status = 1; };
    // with "terminal" each run only counts as failed: zeros, and the next line
    writeText("multOutHeader.csv", "time;terminal;x1\n");
    EXPECT_EQ(runDriver({"corvsim", "-m"}, failing), 0) << logBody();
    EXPECT_EQ(readFile("multOut.csv"), "time;terminal;x1\n0;0;0\n0;0;0\n");
    EXPECT_EQ(count(logBody(), "Completed one simulation.\n"), 2u) << logBody();
    EXPECT_TRUE(exists("success."));
    // without it the first failure ends the call
    std::remove("success.");
    writeText("multOutHeader.csv", "time;x1\n");
    EXPECT_EQ(runDriver({"corvsim", "-m"}, failing), 2) << logBody();
    EXPECT_EQ(readFile("multOut.csv"), "time;x1\n");
    EXPECT_TRUE(exists("failure."));
    EXPECT_FALSE(exists("success."));
}

// The final states are part of what a run delivers: when they cannot be
// written the run fails as for any output file (exit 2), and the file is
// named.
TEST(Driver, FinalStatesThatCannotBeWrittenEndTheCallWithExitTwo)
{
    OwnDirectory dir;
    makeInput(0.5);
    writeText("success.", "Finished\n\n");
    EXPECT_EQ(runDriver({"corvsim", "-f", "nodir/end.txt"}), 2);
    const std::string body = logBody();
    const size_t end = body.find("Integration terminated successfully at T = 0.5\n");
    ASSERT_NE(end, std::string::npos) << body;
    const size_t error = body.find("Error message from corvsim\n", end);
    ASSERT_NE(error, std::string::npos) << body;
    EXPECT_NE(body.find("nodir/end.txt", error), std::string::npos) << body;
    EXPECT_TRUE(exists("failure."));
    EXPECT_FALSE(exists("success."));
}

// An output file in a directory that is not there is named with the reason.
TEST(Driver, OutputFilesThatCannotBeWrittenAreNamed)
{
    const std::vector<std::vector<std::string>> calls = {
        {"corvsim", "-l", "kxin.txt", "nodir/lin.txt"},
        {"corvsim", "-t", "kxin.txt", "nodir/trim.txt"},
    };
    for (const auto& args : calls) {
        SCOPED_TRACE(args[1]);
        OwnDirectory dir;
        makeInput(0.5);
        EXPECT_EQ(runDriver(args), 2);
        const std::string body = logBody();
        const size_t error = body.find("Error message from corvsim\n");
        ASSERT_NE(error, std::string::npos) << body;
        EXPECT_NE(body.find(args[3] + "\": No such file or directory", error), std::string::npos)
            << body;
        EXPECT_TRUE(exists("failure."));
    }
}

// A log file that cannot be opened is said once on standard error; the
// messages then go to the console.
TEST(Driver, ALogFileThatCannotBeOpenedLeavesTheMessagesOnTheConsole)
{
    OwnDirectory dir;
    makeInput(0.5);
    EXPECT_EQ(runDriver({"corvsim", "-w", "nodir/log.txt"}), 0);
    const std::string console = readFile("console.txt");
    EXPECT_EQ(count(console, "corvsim: the log file \"nodir/log.txt\" cannot be opened: No such file "
                             "or directory\n"),
              1u)
        << console;
    EXPECT_NE(console.find("Integration terminated successfully at T = 0.5\n"), std::string::npos)
        << console;
    EXPECT_TRUE(exists("success."));
}

// A start value that is no finite number ends every action before a result.
TEST(Driver, StartValuesThatAreNotFiniteLeaveNoResult)
{
    const struct {
        std::vector<std::string> args;
        const char* result;
    } cases[] = {
        {{"corvsim"}, "kxfinal.txt"},
        {{"corvsim", "-l", "kxin.txt", "lin.txt"}, "lin.txt"},
        {{"corvsim", "-t", "kxin.txt", "trim.txt"}, "trim.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        OwnDirectory dir;
        makeInput(0.5);
        AcorvsimRecord* record = readRecord("kxin.txt");
        ASSERT_NE(record, nullptr);
        record->initialData[indexOf(*record, "x1")].value = std::nan("");
        ASSERT_EQ(acorvsimWrite("kxin.txt", 0, "test input", record), 0);
        freeRecord(record);
        EXPECT_EQ(runDriver(c.args), 2);
        EXPECT_NE(logBody().find("Initial value x1 = nan is not a finite number.\n"), std::string::npos)
            << logBody();
        EXPECT_FALSE(exists(c.result));
        EXPECT_TRUE(exists("failure."));
    }
}

// Multi-simulation files that cannot drive a run are refused with exit 2
// and a message; the reader always advances, so a control byte (a NUL
// among them) ends the call instead of a loop. A line that is not numbers
// after a run still ends the runs as the input's end.
TEST(Driver, MultiSimulationFilesThatAreRefused)
{
    const struct {
        const char* what;
        std::string input;  // "-": no file
        std::string header;
        int exitCode;
        const char* message;
        size_t runs;
        bool piped = false;  // the input through a pipe, which cannot be read ahead
        const char* written = nullptr;  // a file the runs write (without its extension)
        const char* name = nullptr;     // of the input, when not multIn.csv nor #8
        const char* notWritten = nullptr;  // a file no run may write (without its extension)
        bool shortLines = false;  // lines of at most 8 characters
        bool terminal = false;    // the input through a terminal whose other side has closed
    } cases[] = {
        {"no column", "", "time\n", 2, "The multi-simulation input file \"multIn.csv\" names no column.\n", 0},
        {"no data line", "k\n", "time\n", 2,
         "The multi-simulation input file \"multIn.csv\" holds no line of 1 numbers.\n", 0},
        {"text as the first line", "k\nabc\n", "time\n", 2,
         "Line 2 of the multi-simulation input file \"multIn.csv\" does not hold 1 numbers,\n"
         "one for each name of its first line.\n",
         0},
        {"NUL in the input header", bytes("k\0\n1\n"), "time\n", 2,
         "The multi-simulation file \"multIn.csv\" holds a control character.\n", 0},
        {"NUL after an input name", bytes("k;\0\n1\n"), "time\n", 2,
         "\"multIn.csv\" holds a control character", 0},
        {"control byte in a quoted output name", "k\n1\n", "\"ti\x01me\"\n", 2,
         "The multi-simulation file \"multOutHeader.csv\" holds a control character.\n", 0},
        {"NUL after an output name", "k\n1\n", bytes("time\0\n"), 2,
         "\"multOutHeader.csv\" holds a control character", 0},
        // a file is looked at whole before the first run, a pipe line by line
        {"NUL in a later data line", bytes("k\n1\n\0\n"), "time\n", 2,
         "\"multIn.csv\" holds a control character", 0},
        {"NUL after a value", bytes("k\n1\0\n"), "time\n", 2,
         "\"multIn.csv\" holds a control character", 0},
        {"NUL in a later line of the output header", "k\n1\n", bytes("time\n\0\n"), 2,
         "\"multOutHeader.csv\" holds a control character", 0},
        {"NUL in a later data line of a pipe", bytes("k\n1\n\0\n"), "time\n", 2,
         "\"#8\" holds a control character", 1, true},
        {"linearisation number beyond int", "linearize:;k\n1;1\n\n1e300;2\n", "time\n", 2,
         "Line 4 of the multi-simulation input file \"multIn.csv\": the \"linearize:\" value "
         "1e+300\nis not a finite number within the range of an int.\n",
         0},
        {"linearisation number -inf", "k linearize:\n1 -inf\n", "time\n", 2,
         "Line 2 of the multi-simulation input file \"multIn.csv\": the \"linearize:\" value -inf\n",
         0},
        {"linearisation number NaN in a pipe", "k;linearize:\n1;1\n\n2;nan\n", "time\n", 2,
         "Line 4 of the multi-simulation input file \"#8\": the \"linearize:\" value nan\n", 1,
         true, "kxlin1"},
        {"linearisation number with a fraction", "linearize:\n-2.7\n", "time\n", 0, nullptr, 1,
         false, "kxlin-2"},
        {"no input file", "-", "time\n", 2,
         "The multi-simulation file \"multIn.csv\" cannot be opened: No such file or directory\n", 0},
        // a run's values are the numbers of one line, one for each column
        {"text after a run", "k\n1\nabc\n", "time\n", 2, "Line 3 of the multi-simulation input file", 1},
        {"a value missing", "k;x1\n1;1\n2;\n3;0.5\n4;0.5\n", "time\n", 2,
         "Line 3 of the multi-simulation input file \"multIn.csv\" does not hold 2 numbers,", 1},
        {"a value missing at the end", "k;x1\n1;1\n2", "time\n", 2, "Line 3 of the", 1},
        {"a value missing in a pipe", "k;x1\n1;1\n2\n0.5;3\n", "time\n", 2, "Line 3 of the", 1, true},
        {"an empty value between two", "k;x1;k\n1;1;1\n2,,0.5\n", "time\n", 2, "Line 3 of the", 1},
        {"a value too many", "k;x1\n1;1\n2;0.5;3\n", "time\n", 2, "Line 3 of the", 1},
        {"text after a value", "k;x1\n1;1x\n", "time\n", 2, "Line 2 of the", 0},
        // lines end with a line feed, a carriage return or both
        {"linearisation number NaN after carriage returns", "linearize:\r1\r2\rnan\r", "time\n", 2,
         "Line 4 of the multi-simulation input file \"multIn.csv\": the \"linearize:\" value nan\n", 0},
        {"linearisation number NaN after both", "linearize:\r\n1\r\n\r\n2\r\nnan\r\n", "time\n", 2,
         "Line 5 of the multi-simulation input file \"multIn.csv\"", 0},
        {"linearisation number NaN after carriage returns in a pipe", "linearize:\r1\r2\rnan\r", "time\n", 2,
         "Line 4 of the multi-simulation input file \"#8\"", 2, true, "kxlin2"},
        // a line of a pipe is looked at whole before anything of it runs
        {"control byte after a value in a pipe", "linearize:\n1\n2\x01\n3\n", "time\n", 2,
         "\"#8\" holds a control character", 1, true, "kxlin1", nullptr, "kxlin2"},
        {"control byte after a value of a line of two runs in a pipe", "k;linearize:\n1;1 2;2\x01\n", "time\n",
         2, "\"#8\" holds a control character", 0, true, nullptr, nullptr, "kxlin1"},
        // "#" and nothing but a number
        {"descriptor of letters", "-", "time\n", 2,
         "The multi-simulation file \"#abc\" names no descriptor: \"#\" is to be followed by its "
         "number, as in \"#5\".\n",
         0, false, nullptr, "#abc"},
        {"descriptor without a number", "-", "time\n", 2, "\"#\" names no descriptor", 0, false, nullptr, "#"},
        {"descriptor with a letter after it", "-", "time\n", 2, "\"#3x\" names no descriptor", 0, false,
         nullptr, "#3x"},
        {"descriptor after a blank", "-", "time\n", 2, "\"# 3\" names no descriptor", 0, false, nullptr, "# 3"},
        {"descriptor with a sign", "-", "time\n", 2, "\"#+3\" names no descriptor", 0, false, nullptr, "#+3"},
        {"descriptor beyond int", "-", "time\n", 2, "\"#4294967304\" names no descriptor", 0, false, nullptr,
         "#4294967304"},
        {"descriptor that is not open", "-", "time\n", 2,
         "The multi-simulation file \"#99\" cannot be opened: Bad file descriptor\n", 0, false, nullptr, "#99"},
        {"a folder", "-", "time\n", 2,
         "Line 1 of the multi-simulation file \"/\" cannot be read: Is a directory\n", 0, false, nullptr, "/"},
        // lines are bounded: one longer is refused, naming it (a file before the first run)
        {"a line as long as a line may be", "k\n12345678\n", "time\n", 0, nullptr, 1, false, nullptr, nullptr,
         nullptr, true},
        {"a line longer", "k\n1\n123456789\n", "time\n", 2,
         "Line 3 of the multi-simulation file \"multIn.csv\" is longer than 8 characters.\n", 0, false, nullptr,
         nullptr, nullptr, true},
        {"a line longer in a pipe", "k\n1\n123456789\n", "time\n", 2,
         "Line 3 of the multi-simulation file \"#8\" is longer than 8 characters.\n", 1, true, nullptr, nullptr,
         nullptr, true},
        {"an output header line longer", "k\n1\n", "time;time2\n", 2,
         "Line 1 of the multi-simulation file \"multOutHeader.csv\" is longer than 8 characters.\n", 0, false,
         nullptr, nullptr, nullptr, true},
        // a read that fails is no end of the input: it fails the runs
        {"a read error", "k\n1\n", "time\n", 2,
         "Line 3 of the multi-simulation file \"#8\" cannot be read: Input/output error\n", 1, false, nullptr,
         "#8", nullptr, false, true},
    };
    // "#99" names a descriptor that is not open, whatever the suite was started with
    const DescriptorAt notOpen(99);
    ASSERT_TRUE(notOpen.placed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnDirectory dir;
        makeInput(0.1, 1);
        if (c.input != "-" && !c.piped) writeText("multIn.csv", c.input);
        writeText("multOutHeader.csv", c.header);
        std::optional<DescriptorAt> at8;
        if (c.piped || c.terminal) {
            int ends[2];
            if (c.terminal) {
                // read from the master side, which fails once the other side has closed
                ASSERT_EQ(openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr), 0);
                termios raw;
                ASSERT_EQ(tcgetattr(ends[1], &raw), 0);
                cfmakeraw(&raw);
                ASSERT_EQ(tcsetattr(ends[1], TCSANOW, &raw), 0);
            }
            else
                ASSERT_EQ(pipe(ends), 0);
            ASSERT_EQ(write(ends[1], c.input.data(), c.input.size()),
                      static_cast<ssize_t>(c.input.size()));
            close(ends[1]);
            at8.emplace(8, ends[0]);
            ASSERT_TRUE(at8->placed);
        }
        const auto shortLines = [] { kxMultiSetLongestLine(8); };
        EXPECT_EQ(runDriver({"corvsim", "-m", "-1", c.name ? c.name : c.piped ? "#8" : "multIn.csv"},
                            c.shortLines ? +shortLines : nullptr),
                  c.exitCode);
        at8.reset();
        const std::string body = logBody();
        if (c.message) {
            EXPECT_NE(body.find(c.message), std::string::npos) << body;
        }
        EXPECT_EQ(count(body, "Completed one simulation.\n"), c.runs) << body;
        if (c.written) {
            EXPECT_TRUE(exists(std::string(c.written) + ".mat") ||
                        exists(std::string(c.written) + ".txt"))
                << c.written;
        }
        if (c.notWritten) {
            EXPECT_FALSE(exists(std::string(c.notWritten) + ".mat") ||
                         exists(std::string(c.notWritten) + ".txt"))
                << c.notWritten;
        }
        EXPECT_EQ(exists("failure."), c.exitCode != 0);
        EXPECT_EQ(exists("success."), c.exitCode == 0);
    }
}

// -N: a whole number whose result files can all be numbered as an int;
// any other is refused before a run, naming it. Numbering that would pass
// the largest int later refuses that run.
TEST(Driver, ResultFileNumbers)
{
    const struct {
        const char* number;
        int exitCode;
        const char* first;  // the first result file (without extension), else none
        const char* message;
    } cases[] = {
        {"3", 0, "kxres4", nullptr},
        {"-3", 0, "kxres-2", nullptr},
        {"-2147483648", 0, "kxres-2147483647", nullptr},
        {"2147483646", 2, "kxres2147483647",
         "The result file of run 2 cannot be numbered: its number would pass 2147483647.\n"},
        {"2147483647", 2, nullptr,
         "corvsim: the argument \"2147483647\" of option -N is not a whole number from -2147483648 to "
         "2147483646.\n"},
        {"-2147483649", 2, nullptr, "the argument \"-2147483649\" of option -N"},
        {"99999999999", 2, nullptr, "the argument \"99999999999\" of option -N"},
        {"abc", 2, nullptr, "the argument \"abc\" of option -N"},
        {"3x", 2, nullptr, "the argument \"3x\" of option -N"},
        {" 3", 2, nullptr, "the argument \" 3\" of option -N"},
        {"", 2, nullptr, "the argument \"\" of option -N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        OwnDirectory dir;
        makeInput(0.1, 1);
        writeText("multIn.csv", "k\n1\n2\n");
        writeText("multOutHeader.csv", "time\n");
        EXPECT_EQ(runDriver({"corvsim", "-m", "-N", c.number}), c.exitCode);
        const std::string body = logBody();
        if (c.message) {
            EXPECT_NE(body.find(c.message), std::string::npos) << body;
        }
        EXPECT_EQ(count(body, "Completed one simulation.\n"), c.exitCode ? (c.first ? 1u : 0u) : 2u) << body;
        if (c.first) {
            EXPECT_TRUE(exists(std::string(c.first) + ".mat") || exists(std::string(c.first) + ".txt"));
        }
        else {
            EXPECT_FALSE(exists("multOut.csv"));
        }
        EXPECT_EQ(exists("failure."), c.exitCode != 0);
    }
}

// Every output file of a call is written whole or fails it: a file on a
// full disk (a link to /dev/full, or a descriptor of it) ends the call with
// exit 2, "failure." and a message naming the file, where the message can
// still be read (the log, else the console).
TEST(Driver, OutputFilesOnAFullDiskFailTheCall)
{
    const struct {
        const char* what;
        std::vector<std::string> args;  // after the program name
        const char* full;               // linked to /dev/full, or null
        const char* message;            // in the log or on the console
    } cases[] = {
        {"multi-simulation output", {"-m"}, "multOut.csv",
         "The multi-simulation output file \"multOut.csv\" cannot be written: No space left on device\n"},
        {"multi-simulation output descriptor", {"-m", "-3", "#7"}, nullptr,
         "The multi-simulation output file \"#7\" cannot be written: No space left on device\n"},
        {"final states", {"-f", "/dev/full"}, nullptr, "\"/dev/full\":\nNo space left on device"},
        {"log", {"-w", "/dev/full"}, nullptr,
         "The log file \"/dev/full\" could not be written: No space left on device\n"},
        {"log of lines led by the program name", {"-p", "-w", "/dev/full"}, nullptr,
         "corvsim | The log file \"/dev/full\" could not be written: No space left on device\n"},
        {"status file", {}, "status.", "The status file \"status.\" could not be written: No space left on device\n"},
        {"linearisation of a multi-simulation run", {"-m", "-1", "lin.csv"}, "kxlin1.mat",
         "Error when writing file \"kxlin1.mat\":\nNo space left on device"},
        {"verify file", {"-v"}, "kxinver.txt", "\"kxinver.txt\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnDirectory dir;
        makeInput(0.1, 1);
        writeText("multIn.csv", "k\n1\n");
        writeText("lin.csv", "k;linearize:\n1;1\n");
        writeText("multOutHeader.csv", "time\n");
        if (c.full) {
            std::remove(c.full);  // as the generation of the input left it
            ASSERT_EQ(symlink("/dev/full", c.full), 0);
        }
        const DescriptorAt full(7, open("/dev/full", O_WRONLY));
        ASSERT_TRUE(full.placed);
        std::vector<std::string> args = {"corvsim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(runDriver(args), 2);
        const std::string said = logBody() + readFile("console.txt");
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        EXPECT_TRUE(exists("failure."));
        EXPECT_FALSE(exists("success."));
    }
}

// An old output goes before a call only when it is a file (or a link): an
// output named after a folder (or a device, which as root would go with it)
// is left as it is and the call fails writing to it.
TEST(Driver, AnOldOutputThatIsNoFileIsLeftAsItIs)
{
    const struct {
        const char* what;
        std::vector<std::string> args;  // after the program name
        const char* folder;             // made where the output goes
    } cases[] = {
        {"result file", {"-s", "kxin.txt", "out.mat"}, "out.mat"},
        {"linearisation file", {"-l", "kxin.txt", "lin.mat"}, "lin.mat"},
        {"default result file", {}, "kxres.mat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnDirectory dir;
        makeInput(0.1, 1);
        std::remove(c.folder);
        ASSERT_EQ(mkdir(c.folder, 0755), 0);
        std::vector<std::string> args = {"corvsim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_NE(runDriver(args), 0);
        struct stat st;
        ASSERT_EQ(stat(c.folder, &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
}
