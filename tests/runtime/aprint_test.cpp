// The log printer: program name, log file with header, callback, quiet and
// shared modes, console echo and the libf2c form.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "amat_test_util.h"
#include "aprint.h"
#include "kxaux.h"

using namespace amattest;

namespace {

// Filled by record() in the order the printer calls it. It is file-wide, so SetUp clears it before
// each test.
std::vector<std::pair<int, std::string>> calls;

// Returns 7, a value the printer has no reason to produce itself, so a test can tell that aprint
// hands on the callback's result.
int record(int severity, const char* text)
{
  calls.emplace_back(severity, text);
  return 7;
}

// Every test leaves the process-wide default block as it found it.
class Aprint : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // A plain struct copy: the stream pointers are saved, not the files behind them.
    saved = *corvsimGetThreadData();
    calls.clear();
  }
  void TearDown() override
  {
    ThreadCorvsimSimulator* block = corvsimGetThreadData();
    // The close must come before the block is restored, because the restore overwrites the only
    // pointer to the log. A stream that was already there before the test is left open.
    if (block->infoStream && block->infoStream != saved.infoStream) fclose(block->infoStream);
    *block = saved;
  }
  ThreadCorvsimSimulator saved;
};

}  // namespace

TEST_F(Aprint, DefaultBlockPrintsNothing)
{
  ThreadCorvsimSimulator* block = corvsimGetThreadData();
  EXPECT_STREQ(aprintGetName(), "?????");
  EXPECT_EQ(aprintGetStream(), nullptr);
  EXPECT_EQ(block->messageCallback, nullptr);
  EXPECT_EQ(aprintLine(2, "nowhere\n"), 0);
  EXPECT_EQ(aprint(1, "nowhere"), 0);
}

TEST_F(Aprint, ProgramNameAndNoLog)
{
  EXPECT_EQ(aprintInit("first/second/prog", "nolog"), 0);
  EXPECT_STREQ(aprintGetName(), "prog");
  EXPECT_EQ(aprintGetStream(), nullptr);
  // A backslash ends a directory part just like a slash, and the extension stays in the name.
  EXPECT_EQ(aprintInit("c:\\tools\\prog.exe", nullptr), 0);
  EXPECT_STREQ(aprintGetName(), "prog.exe");
  EXPECT_STREQ(aprintGetFile("plain"), "plain");
  EXPECT_EQ(aprintInit("prog", path("missing/dir/log.txt").c_str()), 0);  // not an error
  EXPECT_EQ(aprintGetStream(), nullptr);
}

TEST_F(Aprint, LogFileGetsHeaderAndMessages)
{
  std::string log = path("log.txt");
  ASSERT_EQ(aprintInit("bin/prog", log.c_str()), 1);
  FILE* stream = aprintGetStream();
  ASSERT_NE(stream, nullptr);
  // Both streams are one FILE, so messages of all severities land in the same log and one fclose
  // in TearDown is enough.
  EXPECT_EQ(corvsimGetThreadData()->errorStream, stream);
  // Echo of every line goes to the console; keep it out of the test output.
  fflush(stdout);
  // Text still buffered from before the switch would otherwise end up in the echo file.
  fflush(stderr);
  int out = dup(STDOUT_FILENO), err = dup(STDERR_FILENO);
  std::string echo = path("echo.txt");
  FILE* sink = fopen(echo.c_str(), "w");
  // Both descriptors share the sink's file offset, so stdout and stderr text is appended in turn
  // and does not overwrite each other.
  dup2(fileno(sink), STDOUT_FILENO);
  dup2(fileno(sink), STDERR_FILENO);
  aprint(0, "info\n");
  // stdout is buffered when it goes to a file while stderr is not. Without this flush "info" could
  // appear after the warning.
  fflush(stdout);
  aprint(1, "careful");
  aprint(2, "broken");
  // Must happen before the descriptors are restored, or the remaining text would go to the real
  // console.
  fflush(stdout);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  close(out);
  close(err);
  fclose(sink);
  aprintClose(0);
  std::string text = readFile(log);
  // The header shows the program name as passed, "bin/prog", while the messages below use the
  // shortened "prog".
  std::regex header(R"(Log-file of program bin/prog\n\(generated: \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\)\n\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(text, match, header)) << text;
  EXPECT_EQ(match.position(0), 0);
  // Severity 0 is printed as it is. Severities 1 and 2 get a heading with a blank line before it
  // and a closing newline.
  const std::string messages =
      "info\n\n... Warning message from prog\ncareful\n\n... Error message from prog\nbroken\n";
  EXPECT_EQ(text.substr(match.length(0)), messages);
  EXPECT_EQ(readFile(echo), messages);
}

TEST_F(Aprint, SharedModePrefixesEveryLine)
{
  std::string log = path("shared.txt");
  ASSERT_EQ(aprintInit("prog", log.c_str()), 1);
  // The position after the header, used below to skip it.
  long start = ftell(aprintGetStream());
  aprintShare();
  EXPECT_EQ(aprintLine(0, "one\ntwo\n"), 0);
  EXPECT_EQ(aprintLine(0, "three"), 0);
  aprintClose(0);
  // The prefix is written when a new line gets text: "one\ntwo\n" gives two prefixes and none
  // after its last newline. "three" gets no newline added.
  EXPECT_EQ(readFile(log).substr(static_cast<size_t>(start)), "prog | one\nprog | two\nprog | three");
}

TEST_F(Aprint, CallbackTakesEveryLine)
{
  ThreadCorvsimSimulator* block = corvsimGetThreadData();
  aprintInit("prog", "nolog");
  block->messageCallback = record;
  block->embedded = 1;  // the callback goes first
  EXPECT_EQ(aprint(2, "text"), 7);
  // Heading, text and closing newline arrive as separate calls, each with the severity of the
  // message.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], std::make_pair(2, std::string("\n... Error message from prog\n")));
  EXPECT_EQ(calls[1], std::make_pair(2, std::string("text")));
  EXPECT_EQ(calls[2], std::make_pair(2, std::string("\n")));
  calls.clear();
  aprint(0, "plain");
  ASSERT_EQ(calls.size(), 1u);
}

TEST_F(Aprint, QuietFlagSilencesTheStreams)
{
  std::string log = path("quiet.txt");
  ASSERT_EQ(aprintInit("prog", log.c_str()), 1);
  long start = ftell(aprintGetStream());
  // The value 3 silences the streams, whereas the value 1 in the callback test does not stop
  // output.
  corvsimGetThreadData()->embedded = 3;
  corvsimGetThreadData()->prefixLines = 1;  // no console echo either way
#if VRX_WINDOWS_BUILD
  EXPECT_EQ(aprintLine(0, "heard"), 0);  // this build has no quiet flag
  aprintClose(0);
  EXPECT_EQ(readFile(log).substr(static_cast<size_t>(start)), "prog | heard");
#else
  EXPECT_EQ(aprintLine(0, "unheard"), 3);
  aprintClose(0);
  EXPECT_EQ(readFile(log).substr(static_cast<size_t>(start)), "");
#endif
}

TEST_F(Aprint, Fortran77FormCutsAndTerminates)
{
  corvsimGetThreadData()->messageCallback = record;
  std::string longText(5000, 'x');
  int severity = 0;
  aprintf77_(&severity, longText.c_str(), 5000);
  ASSERT_EQ(calls.size(), 1u);
  // The text is cut to 998 characters plus the newline, 999 in all.
  EXPECT_EQ(calls[0].second, std::string(998, 'x') + "\n");
  calls.clear();
  severity = 1;
  // The length argument decides, not the terminator: 2 of the 3 characters are printed. Severity
  // goes in by pointer, as Fortran passes arguments.
  aprintf77_(&severity, "abc", 2);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].second, "ab\n");
  calls.clear();
  aprintf77_(&severity, "abc", -4);  // a negative length prints an empty line
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].second, "\n");
}

TEST_F(Aprint, LongProgramNameIsCutInTheHeader)
{
  corvsimGetThreadData()->messageCallback = record;
  std::string name(2000, 'p');
  aprintInit(name.c_str(), "nolog");
  aprint(1, "w");
  ASSERT_EQ(calls.size(), 3u);
  // The whole heading would need 26 + 2000 + 1 = 2027 characters, so it is cut to 499 and the
  // front part survives.
  EXPECT_EQ(calls[0].second.size(), 499u);
  EXPECT_EQ(calls[0].second.substr(0, 26), "\n... Warning message from ");
}

TEST_F(Aprint, CloseLeavesTheLogOpen)
{
  std::string log = path("close.txt");
  ASSERT_EQ(aprintInit("prog", log.c_str()), 1);
  FILE* stream = aprintGetStream();
  // Closing for severity 2 and then 0 covers both the error and the normal stream.
  aprintClose(2);
  aprintClose(0);
#if VRX_WINDOWS_BUILD
  // The error stream is closed; the normal stream, the same file, is given up too.
  EXPECT_EQ(corvsimGetThreadData()->errorStream, nullptr);
  EXPECT_EQ(aprintGetStream(), nullptr);
  (void)stream;
#else
  EXPECT_EQ(aprintGetStream(), stream);
  EXPECT_EQ(corvsimGetThreadData()->errorStream, stream);
#endif
}
