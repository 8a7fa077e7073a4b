/* kxdriver: the command-line simulator (see kxdriver.h). Every end of a call
 * goes through corvsimClose, which also runs the command given with -c. */
#include "kxdriver.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "acorvsim.h"
#include "alin.h"
#include "amat.h"
#include "aprint.h"
#include "crvtable.h"
#include "delay.h"
#include "kxadd.h"
#include "kxcheck.h"
#include "kxconsole.h"
#include "kxend.h"
#include "kxinit.h"
#include "kxinstance_shared.h"
#include "kxlin.h"
#include "kxloop.h"
#include "kxprepare.h"
#include "kxresult.h"
#include "kxruntime_text.h"
#include "kxsim1.h"
#include "mess.h"
#include "rsyaux.h"
#include "ukxshare.h"
#include "ukxtimer.h"

extern "C" const char kxDriverUsage[] =
    "  Usage: %s [-ehilst] [-bdfoprvc] [file_in [file_out]]\n"
    "         simulate, trim, linearize a model with corvsim\n"
    "  Use at most ONE of the ACTION options (default: -s)\n"
    "    -e       list command examples\n"
    "    -h       list this command summary\n"
    "    -i       generate Corvsim input file\n"
    "    -l       linearize at initial value\n"
    "    -s       simulate\n"
    "    -t       trim (= implicit for -l,-s; initial value calculation)\n"
    "    -m       multi-simulation\n"
    "    -M       multi-simulation and stdout redirected to nul\n"
    "    -N num   multi-simulation result files start as kxres<num>.mat  Use any of the additional options\n"
    "    -1 file  set default input file for multi-simulation (default multIn.csv) #5 means file-descriptor 5\n"
    "    -2 file  set default output header file for multi-simulation (default multOutHeader.csv)\n"
    "    -3 file  set default output file for multi-simulation (default multOut.csv)\n"
    "    -R       multi-simulation writes an output line at every output point (sets grid=1, evgrid=0)\n"
    "    -b       generate file in binary format (only for -i, -t)\n"
    "    -c cmd   execute command cmd after simulation end\n"
    "    -d file  use input defaults from \"file\"\n"
    "    -f file  store final states on \"file\" (default: \"kxfinal.txt\"; no log for file=\"nolog\" only for -s)\n"
    "    -n       if -t successful, use default weights in output file (only for -t)\n"
    "    -o       generate input file in old format (only for -i)\n"
    "    -p       precede output lines by program name (useful for multi-processes)\n"
    "    -r       generate Corvsim input file using timer defaults (only for -i)\n"
    "    -u file  read input signals from \"file\" (default: \"kxu.txt\")\n"
    "    -v       verify input (store complete input in \"kxinver.txt\")\n"
    "    -w file  write log output (default: \"kxlog.txt\"; no log for file=\"nolog\")";

extern "C" const char kxDriverExamples[] =
    "  Examples for using corvsim:\n"
    "\n"
    "    corvsim -i                     -- generate corvsim input file kxin.txt\n"
    "    corvsim -ib kxin.mat           -- generate corvsim input file kxin.mat\n"
    "                                   -- in Matlab binary format\n"
    "    corvsim -s                     -- simulate (read from kxin.txt and\n"
    "                                   -- write on kxres.mat or kxres.txt)\n"
    "    corvsim -tn kxin.txt kxin2.txt -- perform initial value calculation\n"
    "                                   -- (read from kxin.txt, write to kxin2.txt)\n"
    "    corvsim -s  kxin2.txt res.mat  -- perform simulation\n"
    "                                   -- (read from kxin2.txt, write to res.mat)\n"
    "    corvsim -s -u u.mat            -- perform simulation using input signals\n"
    "                                   -- from u.mat\n";

namespace {

enum Action { kExamples = 0, kSummary = 1, kGenerate = 2, kLinearise = 3, kTrim = 4, kSimulate = 5 };

/* Option errors; kMissing names the option in missingOption. */
enum OptionError {
    kNoError = 0,
    kMissing = 1,
    kMissingC = 2,
    kMissingU = 3,
    kMissingW = 4,
    kIllegal = 5,
    kMissingF = 6,
    kTwoActions = 7,
    kBadNumber = 8
};

/* The numbers -N may give: the first result file is numbered one higher. */
constexpr long long kLeastResultNumber = INT_MIN;
constexpr long long kMostResultNumber = static_cast<long long>(INT_MAX) - 1;

struct DriverSettings {
    int action = kSimulate;
    int error = kNoError;
    char missingOption = 'd';
    char illegalOption = 0;
    int binary = 0, defaultWeights = 0, prefix = 0, timerDefaults = 0, verify = 0;
    int multi = 0, quiet = 0, repeat = 0;
    int resultNumber = -1, resultNumberGiven = 0;
    const char* command = nullptr;
    const char* resultNumberText = nullptr;
    const char* defaults = nullptr;
    const char* signals = nullptr;
    const char* logFile = "kxlog.txt";
    const char* finalFile = "kxfinal.txt";
    const char* multIn = "multIn.csv";
    const char* multHeader = "multOutHeader.csv";
    const char* multOut = "multOut.csv";
    int firstFile = 0;
};

/* text is a whole number (digits, a sign before them allowed) from least to
 * most, in *value. */
bool wholeNumber(const char* text, long long least, long long most, long long* value)
{
    if (!text) return false;
    const char* digits = text + (text[0] == '+' || text[0] == '-');
    if (!*digits) return false;
    for (const char* p = digits; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno == ERANGE || *end || v < least || v > most) return false;
    *value = v;
    return true;
}

/* Later errors replace earlier ones, except that two actions stay the
 * reported error. */
void setError(DriverSettings& d, int error)
{
    if (d.error != kTwoActions) d.error = error;
}

void parseOptions(int argc, char** argv, DriverSettings& d)
{
    int actions = 0;
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || arg[0] != '-') break;
        bool groupEnded = false;
        for (const char* p = arg + 1; *p && !groupEnded; ++p) {
            /* options with an argument take the next element and end the group */
            const char** target = nullptr;
            int missing = kNoError;
            switch (*p) {
            case 'e': d.action = kExamples; ++actions; break;
            case 'h': d.action = kSummary; ++actions; break;
            case 'i': d.action = kGenerate; ++actions; break;
            case 'l': d.action = kLinearise; ++actions; break;
            case 's': d.action = kSimulate; ++actions; break;
            case 't': d.action = kTrim; ++actions; break;
            case 'm': d.multi = 1; d.action = kSimulate; break;
            case 'M': d.multi = 1; d.quiet = 1; d.action = kSimulate; break;
            case 'R': d.repeat = 1; break;
            case 'b': d.binary = 1; break;
            case 'n': d.defaultWeights = 1; break;
            case 'o': corvsimGetThreadData()->oldFormat = 1; break;
            case 'p': d.prefix = 1; break;
            case 'r': d.timerDefaults = 1; break;
            case 'v': d.verify = 1; break;
            case 'c': target = &d.command; missing = kMissingC; break;
            case 'd': target = &d.defaults; missing = kMissing; break;
            case 'f': target = &d.finalFile; missing = kMissingF; break;
            case 'u': target = &d.signals; missing = kMissingU; break;
            case 'w': target = &d.logFile; missing = kMissingW; break;
            case '1': target = &d.multIn; missing = kMissing; break;
            case '2': target = &d.multHeader; missing = kMissing; break;
            case '3': target = &d.multOut; missing = kMissing; break;
            case 'N': target = &d.resultNumberText; missing = kMissing; break;
            default:
                setError(d, kIllegal);
                d.illegalOption = *p;
                break;
            }
            if (!target) continue;
            groupEnded = true;
            if (i + 1 < argc) {
                *target = argv[++i];
            }
            else {
                setError(d, missing);
                if (missing == kMissing) d.missingOption = *p;
            }
        }
    }
    if (actions > 1) d.error = kTwoActions;
    if (d.resultNumberText) {
        long long number = 0;
        if (wholeNumber(d.resultNumberText, kLeastResultNumber, kMostResultNumber, &number)) {
            d.resultNumber = static_cast<int>(number);
            d.resultNumberGiven = 1;
        }
        else
            setError(d, kBadNumber);
    }
    d.firstFile = i;
}

const char* shortName()
{
    const char* name = aprintGetFile(corvsimGetThreadData()->programName);
    return name ? name : "corvsim";
}

void printOptionError(const DriverSettings& d)
{
    const char* name = shortName();
    switch (d.error) {
    case kMissing:
        kxPrintf(2, "%s: argument for option -%c is missing.\n", name, d.missingOption);
        break;
    case kMissingC: kxPrintf(2, "%s: argument for option -c is missing.\n", name); break;
    case kMissingU: kxPrintf(2, "%s: argument for option -u is missing.\n", name); break;
    case kMissingW: kxPrintf(2, "%s: argument for option -w is missing.\n", name); break;
    case kIllegal:
        kxPrintf(2, "%s: illegal option \"%c\".\n", name, d.illegalOption);
        break;
    case kTwoActions: kxPrintf(2, "only ONE of the action options \"ehilst\" is allowed.\n"); break;
    case kBadNumber:
        kxPrintf(2, "%s: the argument \"%.400s\" of option -N is not a whole number from %lld to %lld.\n",
                 name, d.resultNumberText, kLeastResultNumber, kMostResultNumber);
        break;
    default: break;
    }
}

void printHelp(int action)
{
    if (action == kExamples)
        aprint(0, kxDriverExamples);
    else
        kxPrintf(0, kxDriverUsage, shortName());
}

bool sameFile(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

/* The log file; one that cannot be opened is said once, and the messages
 * go to the console instead of nowhere. */
void openLog(const char* program, const char* logFile)
{
    kxConsoleSetLog(-1);
    if (aprintInit(program, logFile)) {
#if !defined(_WIN32)
        /* Line by line: a program ended from a signal handler, which can
         * flush no stream, still leaves every line it logged. */
        ThreadCorvsimSimulator* s = corvsimGetThreadData();
        FILE* log = s->errorStream;
        errno = 0;
        if (std::fflush(log) != 0) s->logWriteError = errno ? errno : EIO;
        std::setvbuf(log, nullptr, _IOLBF, BUFSIZ);
        kxConsoleSetLog(fileno(log));
#endif
        return;
    }
    if (!logFile || sameFile(logFile, "nolog")) return;
    const int openError = errno;
    std::fprintf(stderr, "%s: the log file \"%.400s\" cannot be opened: %s\n", shortName(), logFile,
                 std::strerror(openError));
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    s->infoStream = stdout;
    s->errorStream = stderr;
}

double* workReals(KxWorkIndex index)
{
    return index ? static_cast<double*>(rsyWorkAddress(index, 3)) : nullptr;
}

/* An old output file goes unless the name leads to something that is not a
 * file: an output named /dev/null, a FIFO a reader waits on or a folder is
 * written to (or refused) as it is, never removed, which as root would
 * remove a device node. A link goes, whatever it leads to. */
void removeOldFile(const char* name)
{
#if !defined(_WIN32)
    struct stat st;
    if (lstat(name, &st) != 0) return;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return;
#endif
    std::remove(name);
}

/* Old output files go before a run so that a failed run leaves none behind;
 * the input file is never among them. */
void removeOldFiles(int action, const char* input, const char* output)
{
    if (output) {
        if (!sameFile(output, input)) removeOldFile(output);
    }
    else {
        const char* text = action == kLinearise ? "kxlin.txt" : "kxres.txt";
        const char* binary = action == kLinearise ? "kxlin.mat" : "kxres.mat";
        if (!sameFile(text, input)) removeOldFile(text);
        if (!sameFile(binary, input)) removeOldFile(binary);
    }
    removeOldFile("kxshare.txt");
    removeOldFile("diagnostics.txt");
    removeOldFile("diagnostics_summary.txt");
    removeOldFile("eventlog.txt");
}

/* Category of each output kind of getVariableAllIndex. */
const int kCategoryOfKind[7] = {2, 5, 4, 0, 6, 3, 1};

template <typename T>
bool grow(T** array, int* capacity, int needed)
{
    if (needed <= *capacity) return true;
    int capacity2 = 2 * *capacity + 1;
    if (capacity2 < needed) capacity2 = needed;
    T* bigger = static_cast<T*>(std::realloc(*array, static_cast<size_t>(capacity2) * sizeof(T)));
    if (!bigger) return false;
    *array = bigger;
    *capacity = capacity2;
    return true;
}

/* The descriptor a name "#<number>" gives, or -1 (errno EINVAL) when the
 * rest of the name is not a plain number. */
int descriptorOf(const char* name)
{
    long long fd = -1;
    if (name[1] == '+' || name[1] == '-' || !wholeNumber(name + 1, 0, INT_MAX, &fd)) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(fd);
}

/* The output file: a descriptor "#<n>", or a file by name, whose opening
 * does not wait for the reader of a FIFO (a FIFO nobody reads cannot be
 * opened); what is written to it waits for its reader. */
FILE* openOutput(const char* name, int* byName)
{
    *byName = 0;
    if (!name) return nullptr;
    if (name[0] == '#') {
        const int fd = descriptorOf(name);
        return fd < 0 ? nullptr : fdopen(fd, "w");
    }
#if defined(_WIN32)
    FILE* f = std::fopen(name, "w");
#else
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "w");
    if (!f) close(fd);
#endif
    if (f) *byName = 1;
    return f;
}

}  // namespace

/* A multi-simulation file that is read (the input and the output header),
 * line by line from its descriptor: a line is taken whole and looked at
 * before anything of it is used, so that a line that cannot be used whole
 * runs nothing. A line ends with a line feed, a carriage return or both, and
 * is numbered from 1 for the messages. Input that can not be read ahead (a
 * pipe, a terminal) is waited for with the console served, so that a signal
 * ends the wait as it ends a run. */
struct KxMultiInput {
    /* Why the current line cannot be used: a control character, more
     * characters than any line may have, or a read that failed in it. */
    enum Fault { kNone, kControl, kTooLong, kUnreadable };
    int fd = -1;
    bool byName = false;       /* opened and closed here; a given descriptor stays open */
    bool seekable = false;     /* a file: read ahead, and gone back in */
    bool ended = false;        /* its end was read, or reading failed */
    int readError = 0;         /* the errno of a read that failed */
    bool afterReturn = false;  /* the last line ended with a carriage return */
    char raw[4096];
    size_t rawUsed = 0, rawAt = 0;
    std::string line;          /* the current line, with its line end */
    size_t at = 0;             /* the next character of it */
    Fault fault = kNone;       /* of the current line */
    int number = 0;            /* its number */
};

namespace {

/* What get gives for every character of a line that cannot be used. */
constexpr int kFaultyLine = -2;

/* The most characters a line may have before its line end: far more than
 * any line of values or names (a line of all of kalmo's 911 start values
 * has some 23000), and little enough memory whatever a pipe sends. */
size_t longestLine = 16u << 20;

/* A byte no multi-simulation file may hold: a control character other
 * than the tab and the line ends (a NUL among them); and what get gives
 * for a line that cannot be used. */
bool isControl(int c)
{
    return c == kFaultyLine || (c >= 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f;
}

void closeDescriptor(int fd)
{
#if defined(_WIN32)
    _close(fd);
#else
    close(fd);
#endif
}

long long seekInput(int fd, long long offset, int whence)
{
#if defined(_WIN32)
    return _lseeki64(fd, offset, whence);
#else
    return static_cast<long long>(lseek(fd, static_cast<off_t>(offset), whence));
#endif
}

/* name opened for reading ("#<n>": descriptor n, left open at the end);
 * null with errno set when it cannot be. */
KxMultiInput* openInput(const char* name)
{
    if (!name) {
        errno = EINVAL;
        return nullptr;
    }
    const bool byName = name[0] != '#';
    int fd;
    if (byName) {
#if defined(_WIN32)
        fd = _open(name, _O_RDONLY | _O_BINARY);
#else
        fd = open(name, O_RDONLY | O_CLOEXEC);
#endif
    }
    else {
        fd = descriptorOf(name);
#if !defined(_WIN32)
        if (fd >= 0 && fcntl(fd, F_GETFL) < 0) fd = -1;
#endif
    }
    if (fd < 0) return nullptr;
    KxMultiInput* in = new (std::nothrow) KxMultiInput;
    if (!in) {
        if (byName) closeDescriptor(fd);
        errno = ENOMEM;
        return nullptr;
    }
    in->fd = fd;
    in->byName = byName;
    in->seekable = seekInput(fd, 0, SEEK_CUR) >= 0;
    return in;
}

void closeInput(KxMultiInput** in)
{
    if (!*in) return;
    if ((*in)->byName) closeDescriptor((*in)->fd);
    delete *in;
    *in = nullptr;
}

/* The output file is one of the run's files: a line it cannot take, or a
 * close it refuses, fails the run, said once naming the file. */
bool outputFailed(MultiSimulation* m, int error)
{
    if (!m->outputFailed)
        kxPrintf(2, "The multi-simulation output file \"%.400s\" cannot be written: %s\n",
                 m->outputName ? m->outputName : "", std::strerror(error ? error : EIO));
    m->outputFailed = 1;
    return false;
}

/* One line (or the header) to the output file, written through: a line of
 * a completed run is with the system before the next run starts, whatever
 * ends the program. False when the file refused it. */
bool putOutput(MultiSimulation* m, const std::string& text)
{
    if (m->outputFailed) return false;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), m->output) != text.size() || std::fflush(m->output) != 0 ||
        std::ferror(m->output))
        return outputFailed(m, errno);
    return true;
}

/* Ends the output file: closed when opened by name, flushed when given as a
 * descriptor, which stays open. False when it refused what it held. */
bool closeOutput(MultiSimulation* m)
{
    if (!m->output) return !m->outputFailed;
    errno = 0;
    bool failed = std::ferror(m->output) != 0 || std::fflush(m->output) != 0;
    int error = errno;
    kxConsoleSetMultiOutput(-1);
    if (m->outputByName) {
        errno = 0;
        if (std::fclose(m->output) != 0 && !failed) {
            failed = true;
            error = errno;
        }
        m->output = nullptr;
        m->outputByName = 0;
    }
    return failed ? outputFailed(m, error) : !m->outputFailed;
}

void closeInputs(MultiSimulation* m)
{
    closeInput(&m->input);
    closeInput(&m->header);
}

void closeStreams(MultiSimulation* m)
{
    closeInputs(m);
    closeOutput(m);
}

/* The next byte of the input, EOF at its end or when reading fails. */
int rawByte(KxMultiInput& in)
{
    while (in.rawAt >= in.rawUsed) {
        if (in.ended) return EOF;
        if (!in.seekable) kxConsoleWaitInput(in.fd);
#if defined(_WIN32)
        const long n = _read(in.fd, in.raw, sizeof in.raw);
#else
        const long n = static_cast<long>(read(in.fd, in.raw, sizeof in.raw));
#endif
        if (n > 0) {
            in.rawUsed = static_cast<size_t>(n);
            in.rawAt = 0;
        }
        else if (n == 0)
            in.ended = true;
        else if (errno != EINTR) {
            /* an error is no end of the runs: it fails them (also EAGAIN,
             * which a descriptor left non-blocking by its giver says) */
            in.readError = errno;
            in.ended = true;
        }
        /* an end that stands for a signal (a terminal that hung up) is no
         * end of the runs: it closes them down */
        if (in.ended && !in.seekable) kxConsoleInputEnded(in.fd);
    }
    return static_cast<unsigned char>(in.raw[in.rawAt++]);
}

/* Reads the next line whole, or up to what shows it cannot be used (its
 * fault); false at the end of the input. A line longer than longestLine is
 * not read further: nothing of it can be used. */
bool nextLine(KxMultiInput& in)
{
    in.line.clear();
    in.at = 0;
    in.fault = KxMultiInput::kNone;
    int c;
    while ((c = rawByte(in)) != EOF) {
        const bool lineFeedOfReturn = in.afterReturn && c == '\n';
        in.afterReturn = false;
        if (lineFeedOfReturn) continue;
        const bool lineEnd = c == '\n' || c == '\r';
        if (!lineEnd && in.line.size() >= longestLine) {
            in.fault = KxMultiInput::kTooLong;
            break;
        }
        in.line.push_back(static_cast<char>(c));
        if (isControl(c) && in.fault == KxMultiInput::kNone) in.fault = KxMultiInput::kControl;
        if (c == '\n') break;
        if (c == '\r') {
            in.afterReturn = true;
            break;
        }
    }
    if (c == EOF && in.readError) in.fault = KxMultiInput::kUnreadable;
    if (in.line.empty() && in.fault == KxMultiInput::kNone) return false;
    ++in.number;
    return true;
}

/* The next character, EOF at the end of the input, kFaultyLine throughout
 * a line that cannot be used. */
int get(KxMultiInput& in)
{
    while (in.at >= in.line.size() && in.fault == KxMultiInput::kNone)
        if (!nextLine(in)) return EOF;
    if (in.fault != KxMultiInput::kNone) return kFaultyLine;
    return static_cast<unsigned char>(in.line[in.at++]);
}

/* Gives back the character get gave last (not EOF nor kControlLine). */
void unget(KxMultiInput& in)
{
    if (in.at > 0) --in.at;
}

/* Reads a number where the input stands ("%lg" under "C"); false when
 * there is none. */
bool getNumber(KxMultiInput& in, double* x)
{
    if (in.at >= in.line.size() || in.fault != KxMultiInput::kNone) return false;
    const char* from = in.line.c_str() + in.at;
    char* end = nullptr;
    const double value = strtodC(from, &end);
    if (!end || end == from) return false;
    in.at += static_cast<size_t>(end - from);
    *x = value;
    return true;
}

/* Where an input that can be read ahead stands, to go back to. */
struct InputMark {
    KxMultiInput state;
    long long offset = -1;
};

bool markInput(const KxMultiInput* in, InputMark* mark)
{
    if (!in || !in->seekable) return false;
    mark->offset = seekInput(in->fd, 0, SEEK_CUR);
    if (mark->offset < 0) return false;
    mark->state = *in;
    return true;
}

void backToMark(KxMultiInput* in, const InputMark& mark)
{
    *in = mark.state;
    seekInput(in->fd, mark.offset, SEEK_SET);
}

/* The three output column arrays share one capacity: 10 at first, then
 * 2 * capacity + 1 whenever they are full. */
bool growOutputs(MultiSimulation* m, int needed)
{
    if (needed <= m->outputCapacity) return true;
    int capacity = m->outputCapacity ? 2 * m->outputCapacity + 1 : 10;
    if (capacity < needed) capacity = needed;
    int** arrays[3] = {&m->outputKind, &m->outputIndex, &m->outputSign};
    for (int** array : arrays) {
        int* bigger = static_cast<int*>(std::realloc(*array, static_cast<size_t>(capacity) * sizeof(int)));
        if (!bigger) return false;
        *array = bigger;
    }
    m->outputCapacity = capacity;
    return true;
}

bool addOutput(MultiSimulation* m, int kind, int index, int sign)
{
    if (!growOutputs(m, m->nOutput + 1)) return false;
    m->outputKind[m->nOutput] = kind;
    m->outputIndex[m->nOutput] = index;
    m->outputSign[m->nOutput] = sign;
    ++m->nOutput;
    return true;
}

/* A line of in that cannot be used refuses the runs, with why. */
int refuseLine(const KxMultiInput* in, const char* file)
{
    const char* name = file ? file : "";
    switch (in ? in->fault : KxMultiInput::kControl) {
    case KxMultiInput::kTooLong:
        kxPrintf(2, "Line %d of the multi-simulation file \"%.400s\" is longer than %llu characters.\n",
                 in->number, name, static_cast<unsigned long long>(longestLine));
        break;
    case KxMultiInput::kUnreadable:
        kxPrintf(2, "Line %d of the multi-simulation file \"%.400s\" cannot be read: %s\n", in->number, name,
                 std::strerror(in->readError));
        break;
    default:
        kxPrintf(2, "The multi-simulation file \"%.400s\" holds a control character.\n", name);
        break;
    }
    return KX_MULTI_REFUSED;
}

int refuseStorage()
{
    kxPrintf(2, "Not enough storage for the multi-simulation columns.\n");
    return KX_MULTI_REFUSED;
}

/* On failure to open one of the three files: the first name that failed
 * and the reason, for the message. */
void noteFailure(const void* opened, const char* name, const char** failed, int* error)
{
    if (opened || *failed) return;
    *failed = name ? name : "";
    *error = errno;
}

int refuseOpening(const char* name, int error)
{
    if (name[0] == '#' && error == EINVAL)
        kxPrintf(2, "The multi-simulation file \"%.400s\" names no descriptor: \"#\" is to be followed by "
                    "its number, as in \"#5\".\n",
                 name);
    else
        kxPrintf(2, "The multi-simulation file \"%.400s\" cannot be opened: %s\n", name, std::strerror(error));
    return KX_MULTI_REFUSED;
}

int headerItem(KxMultiInput* input, char* buffer, int length, int* quoted);

/* Reads both headers; 1 done, KX_MULTI_TOO_LONG an item too long, else
 * KX_MULTI_REFUSED (both reported). */
int readHeaders(AcorvsimRecord* record, MultiSimulation* m, const char* inputName,
                const char* headerName)
{
    char item[KX_MULTI_ITEM_SIZE];
    int quoted = 0;
    int r;
    while ((r = headerItem(m->input, item, KX_MULTI_ITEM_SIZE, &quoted)) > 0) {
        int code = -1;
        if (std::strcmp(item, "linearize:") == 0) {
            m->linearize = 1;
            code = -2;
        }
        else {
            for (int i = 0; i < record->ni && record->initialName; ++i)
                if (record->initialName[i] && std::strcmp(record->initialName[i], item) == 0) {
                    code = i;
                    break;
                }
            if (code == -1) kxPrintf(0, "Ignoring unknown parameter for multi-simulation\n");
        }
        /* a header may list more columns than the record has entries */
        if (!grow(&m->inputCode, &m->inputCapacity, m->nInput + 1)) return refuseStorage();
        m->inputCode[m->nInput++] = code;
    }
    if (r == KX_MULTI_CONTROL) return refuseLine(m->input, inputName);
    if (r < 0) return KX_MULTI_TOO_LONG;
    /* without a column every line would be read without reading anything */
    if (m->nInput == 0) {
        kxPrintf(2, "The multi-simulation input file \"%.400s\" names no column.\n",
                 inputName ? inputName : "");
        return KX_MULTI_REFUSED;
    }
    std::string line;
    bool first = true;
    while ((r = getNextHeaderItemFrom(m->header, item, KX_MULTI_ITEM_SIZE, &quoted)) > 0) {
        if (!first) line += ';';
        first = false;
        line += quoted ? "\"" + std::string(item) + "\"" : std::string(item);
        int kind = -1, index = -1, sign = 1;
        if (std::strcmp(item, "terminal") == 0) {
            m->terminal = 1;
            kind = -2;
        }
        else if (std::strcmp(item, "time") == 0)
            kind = -3;
        else {
            getVariableAllIndex(item, &kind, &index, &sign);
            if (kind < 0) {
                kind = -1;
                kxPrintf(0, "Ignoring unknown output for multi-simulation\n");
            }
        }
        if (!addOutput(m, kind, index, sign)) return refuseStorage();
    }
    if (r == KX_MULTI_CONTROL) return refuseLine(m->header, headerName);
    if (r < 0) return KX_MULTI_TOO_LONG;
    return putOutput(m, line + "\n") ? 1 : KX_MULTI_REFUSED;
}

bool isOutputOrAuxiliary(const AcorvsimInitialEntry& e) { return e.category == 4 || e.category == 6; }

int headerItem(KxMultiInput* input, char* buffer, int length, int* quoted)
{
    if (!input || !buffer || length < 2) return 0;
    KxMultiInput& in = *input;
    buffer[0] = '\0';
    int c = get(in);
    if (c == EOF) return 0;
    if (isControl(c)) return KX_MULTI_CONTROL;
    if (c == '\n' || c == '\r') {
        do c = get(in);
        while (c == '\n' || c == '\r');
        if (isControl(c)) return KX_MULTI_CONTROL;
        if (c != EOF) unget(in);
        return 0;
    }
    *quoted = c == '"';
    int n = 0;
    if (*quoted) c = get(in);
    while (c != EOF && (*quoted ? c != '"' : std::strchr("\t\r\n ;,", c) == nullptr)) {
        if (isControl(c)) {
            buffer[0] = '\0';
            return KX_MULTI_CONTROL;
        }
        if (n >= length - 2) {
            buffer[0] = '\0';
            kxPrintf(2, "Too long variable name for multi-simulation\n");
            return KX_MULTI_TOO_LONG;
        }
        buffer[n++] = static_cast<char>(c);
        c = get(in);
    }
    buffer[n] = '\0';
    if (*quoted && c == '"') c = get(in);
    while (c == '\t' || c == ' ' || c == ';' || c == ',') c = get(in);
    if (isControl(c)) return KX_MULTI_CONTROL;
    if (c != EOF) unget(in);
    return 1;
}

/* Refuses the input (reported, as refuseLine) when from where it stands to
 * its end it holds a line that cannot be used, said as it is found; else
 * leaves the input where it stood and gives 1. Input that cannot be read
 * ahead (a pipe) is not looked into: its lines are checked as they come. */
int refuseFaultAhead(KxMultiInput* in, const char* file)
{
    InputMark mark;
    if (!markInput(in, &mark)) return 1;
    bool found = in->fault != KxMultiInput::kNone;
    while (!found && nextLine(*in)) found = in->fault != KxMultiInput::kNone;
    if (found) return refuseLine(in, file);
    backToMark(in, mark);
    return 1;
}

/* A run's "linearize:" value names the file kxlin<n>: its integer part must
 * be an int. */
bool linearizeNumberFits(double x) { return x > -2147483649.0 && x < 2147483648.0; }

enum { kBadLinearize = -10, kBadLine = -11 };

bool isBlank(int c) { return c == ' ' || c == '\t'; }
bool isSeparator(int c) { return c == ',' || c == ';'; }
bool isLineEnd(int c) { return c == '\n' || c == '\r'; }

/* Reads the numbers of one run, the next line of the input that holds more
 * than blanks, into the record (none when record is null: only checks
 * them): 1 read; 0 the end of the input; KX_MULTI_CONTROL a line that
 * cannot be used (a control character, too long, unreadable); kBadLinearize
 * a "linearize:" value that fits no int, in *bad; kBadLine a line that does
 * not hold one number for each column (one missing, one too many, an empty
 * value between two separators, a value that is no number). *badLine is the
 * line of either. Numbers are separated by blanks or tabs, or by one comma
 * or semicolon among them; separators may end the line. Nothing is read
 * past the line's end, which a pipe may not have brought yet. */
int readRun(MultiSimulation* m, AcorvsimRecord* record, double* bad, int* badLine)
{
    KxMultiInput& in = *m->input;
    int c;
    while (isBlank(c = get(in)) || isLineEnd(c)) {}
    if (c == EOF) return 0;
    if (isControl(c)) return KX_MULTI_CONTROL;
    unget(in);
    *badLine = in.number;
    const std::string& line = in.line;
    const auto skip = [&in, &line](bool (*what)(int)) {
        const size_t from = in.at;
        while (in.at < line.size() && what(static_cast<unsigned char>(line[in.at]))) ++in.at;
        return in.at > from;
    };
    const auto badLineHere = [&in, &line] {
        in.at = line.size();
        return kBadLine;
    };
    for (int k = 0; k < m->nInput; ++k) {
        if (k > 0) {
            bool separated = skip(isBlank);
            if (in.at < line.size() && isSeparator(line[in.at])) {
                ++in.at;
                skip(isBlank);
                separated = true;
            }
            if (!separated) return badLineHere();
        }
        double x = 0.0;
        if (!getNumber(in, &x)) return badLineHere();
        const int code = m->inputCode[k];
        if (code == -2 && !linearizeNumberFits(x)) {
            *bad = x;
            return kBadLinearize;
        }
        if (record) {
            if (code == -2)
                m->linearizeNumber = static_cast<int>(x);
            else if (code >= 0 && code < record->ni && record->initialData)
                record->initialData[code].value = x;
        }
    }
    skip([](int ch) { return isBlank(ch) || isSeparator(ch); });
    if (in.at < line.size() && !isLineEnd(line[in.at])) return badLineHere();
    in.at = line.size();
    return 1;
}

int refuseRunLine(int line, const char* inputName, int columns)
{
    kxPrintf(2,
             "Line %d of the multi-simulation input file \"%.400s\" does not hold %d numbers,\n"
             "one for each name of its first line.\n",
             line, inputName ? inputName : "", columns);
    return KX_MULTI_REFUSED;
}

int refuseLinearize(int line, const char* inputName, double value)
{
    kxPrintf(2,
             "Line %d of the multi-simulation input file \"%.400s\": the \"linearize:\" value %g\n"
             "is not a finite number within the range of an int.\n",
             line, inputName ? inputName : "", value);
    return KX_MULTI_REFUSED;
}

/* Reads every run of an input that can be read ahead, before the first one
 * runs, for a "linearize:" value that fits no int; the input is left where
 * it stood. KX_MULTI_REFUSED (reported) or 1. */
int checkRunsAhead(MultiSimulation* m, const char* inputName)
{
    InputMark mark;
    if (!m->linearize || !markInput(m->input, &mark)) return 1;
    double bad = 0.0;
    int badLine = 0;
    int r;
    while ((r = readRun(m, nullptr, &bad, &badLine)) == 1) {}
    if (r == kBadLinearize) return refuseLinearize(badLine, inputName, bad);
    backToMark(m->input, mark);
    return 1;
}

}  // namespace

extern "C" int getNextHeaderItemFrom(KxMultiInput* input, char* buffer, int length, int* quoted)
{
    return headerItem(input, buffer, length, quoted);
}

extern "C" int startMulti(const char* inputName, const char* headerName, const char* outputName,
                          AcorvsimRecord* record, MultiSimulation* multi)
{
    if (!multi || !record) return 0;
    if (!multi->started) {
        /* a file that is not there is no multi-simulation that ended */
        const char* failed = nullptr;
        int openError = 0;
        multi->input = openInput(inputName);
        noteFailure(multi->input, inputName, &failed, &openError);
        multi->header = openInput(headerName);
        noteFailure(multi->header, headerName, &failed, &openError);
        multi->output = openOutput(outputName, &multi->outputByName);
#if !defined(_WIN32)
        if (multi->output) kxConsoleSetMultiOutput(fileno(multi->output));
#endif
        multi->outputName = outputName;
        noteFailure(multi->output, outputName, &failed, &openError);
        if (failed) {
            closeStreams(multi);
            return refuseOpening(failed, openError);
        }
        if (!growOutputs(multi, 10) ||
            !grow(&multi->inputCode, &multi->inputCapacity, record->ni > 0 ? record->ni : 1)) {
            closeStreams(multi);
            return refuseStorage();
        }
        kxPrintf(0, "Files opened\n");
        /* a file that no run can use whole is refused before the first run */
        if (refuseFaultAhead(multi->input, inputName) != 1) return KX_MULTI_REFUSED;
        if (refuseFaultAhead(multi->header, headerName) != 1) return KX_MULTI_REFUSED;
        const int headers = readHeaders(record, multi, inputName, headerName);
        if (headers <= 0) return headers;
        if (checkRunsAhead(multi, inputName) != 1) return KX_MULTI_REFUSED;
        multi->started = 1;
        multi->nSaved = record->ni > 0 ? record->ni : 0;
        multi->savedStart =
            static_cast<double*>(std::calloc(static_cast<size_t>(multi->nSaved + 1), sizeof(double)));
        if (!multi->savedStart) {
            closeStreams(multi);
            return refuseStorage();
        }
        for (int i = 0; i < multi->nSaved && record->initialData; ++i)
            multi->savedStart[i] = record->initialData[i].value;
    }
    else {
        for (int i = 0; i < multi->nSaved && i < record->ni && record->initialData; ++i)
            if (isOutputOrAuxiliary(record->initialData[i]))
                record->initialData[i].value = multi->savedStart[i];
    }
    double bad = 0.0;
    int badLine = 0;
    const int r = readRun(multi, record, &bad, &badLine);
    if (r != 1) {
        /* the end of the runs, unless the first line is already short or
         * the line is one that cannot be used; the output file is left to
         * the end of the call, which answers for it */
        int end = 0;
        if (r == KX_MULTI_CONTROL)
            end = refuseLine(multi->input, inputName);
        else if (r == kBadLinearize)
            end = refuseLinearize(badLine, inputName, bad);
        else if (r == kBadLine)
            end = refuseRunLine(badLine, inputName, multi->nInput);
        else if (multi->lines == 0) {
            kxPrintf(2, "The multi-simulation input file \"%.400s\" holds no line of %d numbers.\n",
                     inputName ? inputName : "", multi->nInput);
            end = KX_MULTI_REFUSED;
        }
        closeInputs(multi);
        return end;
    }
    ++multi->lines;
    return 1;
}

extern "C" int writeMulti(int ok, MultiSimulation* multi, int completed)
{
    if (!multi) return 0;
    if (completed) kxPrintf(0, "Completed one simulation.\n");
    if (!multi->output) return 1;
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    std::string line;
    for (int k = 0; k < multi->nOutput; ++k) {
        const int kind = multi->outputKind[k];
        double value = 0.0;
        if (kind == -3)
            value = s->T;
        else if (kind == -2)
            value = ok;
        else if (kind >= 0 && kind <= 6 && kind != 3 && ok)
            value = CorvsimGetValue(s, kCategoryOfKind[kind], multi->outputIndex[k]) *
                    multi->outputSign[k];
        char text[40];
        sprintfC(text, k ? ";%.17g" : "%.17g", value);
        line += text;
    }
    return putOutput(multi, line + "\n") ? 1 : KX_MULTI_REFUSED;
}

extern "C" void kxMultiSetLongestLine(size_t characters) { longestLine = characters; }

extern "C" void kxMultiClose(MultiSimulation* multi)
{
    if (!multi) return;
    closeStreams(multi);
    std::free(multi->outputKind);
    std::free(multi->outputIndex);
    std::free(multi->outputSign);
    std::free(multi->inputCode);
    std::free(multi->savedStart);
    std::memset(multi, 0, sizeof *multi);
}

namespace {

/* Everything one call holds; released at every end. */
struct DriverCall {
    DriverSettings d;
    MultiSimulation multi;
    UkxShareRecord share;
};

int finish(DriverCall& c, int ok, int result)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    /* the multi-simulation's output is one of the run's files: it is on
     * file whole before the final status tells of the run */
    if (!closeOutput(&c.multi)) {
        ok = 0;
        result = 2;
    }
    const int closed = corvsimClose(ok, c.d.action, c.d.command != nullptr, c.d.command,
                                    s->inputFileRecord);
    /* the close releases the run's arrays only after a simulation */
    if (c.d.action != kSimulate) {
        aads19_();
        aadsbr_();
    }
    std::free(c.share.param_names);
    c.share.param_names = nullptr;
    kxMultiClose(&c.multi);
    /* An output file that could not be written fails the call; a run whose
     * terminal section failed has not ended normally, whatever the loop
     * said. */
    if (closed < 0) return 2;
    if (result == 0 && !closed) return 1;
    return result;
}

int fail(DriverCall& c) { return finish(c, 0, 2); }

/* The file a simulation's result goes to: the given one, else by lform. */
const char* resultFile(const char* given, const AcorvsimRecord& r)
{
    return given ? given : (r.lform ? "kxres.mat" : "kxres.txt");
}

/* One run (one line of a multi-simulation); the run's status 1 normal end,
 * 2 failure, else the loop's status; -1 the call ends with failure now. */
int runOnce(DriverCall& c, const char* output, char* resultName, size_t resultNameSize)
{
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    AcorvsimRecord& rec = s->inputFileRecord;
    const DriverSettings& d = c.d;
    const bool multi = d.multi != 0;
    acorvsim2com(&rec);
    int indexAbscissa = 0;
    if (readInputSignals(d.signals, &rec, 1, &indexAbscissa) > 0) return -1;
    int ierr = 0;
    aadsbc_(&ierr);
    if (ierr) return -1;
    if (d.verify) {
        kxPrintf(0, "... \"%s\" creating (corvsim verify input file)\n", "kxinver.txt");
        const int failed = s->oldFormat ? acorvsimWriteOld("kxinver.txt", 0, "Generated by Corvsim", &rec)
                                        : acorvsimWrite("kxinver.txt", 0, "Generated by Corvsim", &rec);
        if (failed) {
            aprint(2, amatError);
            return -1;
        }
    }
    double mark = 0.0;
    corvsimtime2_(0, &mark);
    const int initial = kxInitial(&rec, d.defaultWeights);
    s->cpuInitialization = corvsimtime2_(1, &mark);
    if (initial > 0) {
        if (multi && c.multi.terminal) return 2;
        if (s->basicI && (s->basicI[1] & 0x10000))
            write_initial_values_to_result_file(resultFile(output, rec), indexAbscissa);
        return -1;
    }
    int status = 1;
    if (d.action == kTrim) {
        const char* name = output ? output : (d.binary ? "kxres.mat" : "kxres.txt");
        kxPrintf(0, "... \"%s\" creating (initial value result file)\n", name);
        if (acorvsimWrite(name, d.binary, "Generated by initial value calculation of Corvsim", &rec)) {
            aprint(2, amatError);
            return -1;
        }
        status = initial == -1 ? 2 : 1;
    }
    if (d.action == kLinearise || (multi && c.multi.linearize)) {
        char numbered[64];
        const char* name;
        if (multi) {
            std::snprintf(numbered, sizeof numbered, "kxlin%d%s", c.multi.linearizeNumber,
                          rec.lform ? ".mat" : ".txt");
            name = numbered;
        }
        else
            name = output ? output : (rec.lform ? "kxlin.mat" : "kxlin.txt");
        AlinearRecord linear;
        aLinInit(&linear);
        if (kxLin(&rec, &linear)) return -1;
        kxPrintf(0, "... \"%s\" creating (result of linearization)\n", name);
        const int failed = aLinWrite(name, rec.lform ? 1 : 0, "Generated by Corvsim", &linear);
        aLinDelete(&linear);
        if (failed) {
            aprint(2, amatError);
            return -1;
        }
        status = 1;
        s->runStatus = 1;
        /* the run's working copy: the next line of a multi-simulation
         * starts again from the record */
        s->lres = 0;
    }
    if (d.action != kSimulate) return status;

    const char* name = resultFile(output, rec);
    if (s->lres) {
        if (multi) {
            /* -N is checked so that the first number fits; later runs may
             * still count past the largest int */
            if (c.d.resultNumber == INT_MAX) {
                kxPrintf(2, "The result file of run %d cannot be numbered: its number would pass %d.\n",
                         c.multi.lines, INT_MAX);
                return -1;
            }
            ++c.d.resultNumber;
            std::snprintf(resultName, resultNameSize, "kxres%d%s", c.d.resultNumber,
                          rec.lform ? ".mat" : ".txt");
            name = resultName;
        }
        kxPrintf(0, "... \"%s\" creating (simulation result file)\n", name);
    }
    else
        kxPrintf(0, "results will NOT be written to file \"%s\", because \"lres=0\".\n", name);
    if (kx_res_init(name, indexAbscissa)) return -1;

    ukxShareInit(&c.share);
    if (rec.lshare == 1 || s->grid == 5) {
        std::free(c.share.param_names);
        c.share.ndp = s->ndp;
        c.share.nip = s->nip;
        c.share.nlp = s->nlp;
        c.share.memkey = s->memkey;
        c.share.param_names = const_cast<char**>(aadcp_getPname());
        c.share.res_names = const_cast<char**>(aadcs_getRname(&c.share.nres));
        c.share.param = workReals(s->dpIndex);
        if (rec.lshare == 1) {
            kxPrintf(0, "... \"%s\" creating (shared memory info-file)\n", "kxshare.txt");
            if (ukxShareWrite("kxshare.txt", "Generated by Corvsim", &c.share)) return -1;
        }
        if (s->grid == 5) {
            const int pdebug = (s->debug & 1) ? s->pdebug : 0;
            if (ukxTimerInit(s->shared, pdebug, s->StartTime, s->StopTime,
                             s->ndp > 0 ? c.share.param : nullptr, s->tscale, s->Increment,
                             &c.share))
                return -1;
        }
    }

    if (initialize_sparse_and_DAE_fixdata(rec)) return -1;
    negate_unbounded_scales(&rec);
    int prepared = 0;
    aadsbi_(&prepared);
    if (prepared) {
        status = 2;
    }
    else {
        if (!multi) {
            int start = 0;
            aadsbl_(&start);
        }
        else {
            kxStartRun();
        }
        s->initialized = 1;
        for (;;) {
            int loop = 0;
            aadsbs_(&loop);
            if (loop == 0) {
                if (multi && d.repeat && writeMulti(1, &c.multi, 0) < 0) return -1;
                if (kx_res_write()) {
                    status = 2;
                    break;
                }
                continue;
            }
            status = loop == 3 ? 1 : loop;
            break;
        }
    }
    if (!multi) {
        if (!prepared && s->evgrid == 1) ++s->nResultPoints;
        aadsbl_(&status);
    }
    return status;
}

}  // namespace

extern "C" int corvsimMainModel(int argc, char** argv)
{
    DriverCall c;
    std::memset(&c.multi, 0, sizeof c.multi);
    std::memset(&c.share, 0, sizeof c.share);
    initializeThreadCorvsimSimulator();
    ThreadCorvsimSimulator* s = corvsimGetThreadData();
    s->runStatus = 0;
    s->IBLOCK = 1;
    s->initialized = 0;
    const char* program = argc > 0 && argv && argv[0] ? argv[0] : "corvsim";
    kxConsoleEnable();
    s->oldFormat = 0;
    parseOptions(argc, argv, c.d);
    DriverSettings& d = c.d;
    s->finalStateFile = sameFile(d.finalFile, "nolog") ? nullptr : d.finalFile;

    /* each call leaves exactly one of them */
    clearFinalStatus();
    openLog(program, d.logFile);
    kxPrintf(0, "%s started\n", shortName());
    if (d.error != kNoError || d.action == kExamples || d.action == kSummary) {
        /* the action asked for decides, also after an option error */
        printOptionError(d);
        printHelp(d.action == kExamples ? kExamples : kSummary);
        const int ok = d.action == kExamples || d.action == kSummary;
        return finish(c, ok, ok ? 0 : 2);
    }
    if (d.prefix) aprintShare();
    const int nFiles = argc - d.firstFile;
    if (nFiles > 2) {
        /* the log is open already: only the message and the summary */
        kxPrintf(2, "%s: more than two file names given\n\n", shortName());
        printHelp(kSummary);
        return fail(c);
    }
    const char* input = nFiles > 0 ? argv[d.firstFile] : "kxin.txt";
    const char* output = nFiles > 1 ? argv[d.firstFile + 1] : nullptr;
    removeOldFiles(d.action, input, output);

    kxrasp_();
    int one = 1, passthrough = -1, ierr = 0;
    aadsbb_(&one, &passthrough, "++++", &ierr, 4);
    if (ierr) {
        s->finalStateFile = nullptr;
        return fail(c);
    }
    if (d.timerDefaults) {
        s->Increment = 0.1;
        s->nInterval = 0;
        s->Algorithm = 11;
        s->grid = 5;
        s->shared = 1;
        s->lshare = 1;
    }
    AcorvsimRecord& rec = s->inputFileRecord;
    com2acorvsim(&rec);
    if (d.defaults) {
        kxPrintf(0, "... \"%s\" loading (corvsim default input file)\n", d.defaults);
        if (!acorvsimRead(d.defaults, &rec)) {
            aprint(2, amatError);
            return fail(c);
        }
    }
    if (d.action == kGenerate) {
        acorvsimXscale(&rec, workReals(s->xscale));
        int indexAbscissa = 0;
        readInputSignals(d.signals, &rec, 0, &indexAbscissa);
        int failed;
        if (s->oldFormat) {
            kxPrintf(0, "... \"%s\" creating (corvsim input file of corvsim version 4.1).\n", input);
            failed = acorvsimWriteOld(input, d.binary, "Generated by Corvsim", &rec);
        }
        else {
            kxPrintf(0, "... \"%s\" creating (corvsim input file).\n", input);
            failed = acorvsimWrite(input, d.binary, "Generated by Corvsim", &rec);
        }
        if (failed) {
            aprint(2, amatError);
            return fail(c);
        }
        kxInitialNameClose();
        return finish(c, 1, 0);
    }

    kxConsoleEnable();
    kxPrintf(0, "... \"%s\" loading (corvsim input file)\n", input);
    if (!acorvsimRead(input, &rec)) {
        aprint(2, amatError);
        return fail(c);
    }
    if (d.multi) {
        s->multiRun = 1;
        if (!d.resultNumberGiven) {
            d.resultNumber = 0;
            rec.lres = 0;
        }
        if (d.repeat) {
            rec.grid = 1;
            rec.evgrid = 0;
        }
        if (d.quiet && !sameFile(d.logFile, "nolog")) s->infoStream = nullptr;
    }
    char resultName[64];
    for (;;) {
        if (d.multi) {
            const int line = startMulti(d.multIn, d.multHeader, d.multOut, &rec, &c.multi);
            if (line == KX_MULTI_TOO_LONG) return finish(c, 0, 1);
            if (line < 0) return fail(c);
            if (line == 0) {
                s->initialized = 0;
                return finish(c, 1, 0);
            }
        }
        const int status = runOnce(c, output, resultName, sizeof resultName);
        if (status < 0) return fail(c);
        if (status == 2 && !(d.multi && c.multi.terminal)) return fail(c);
        if (!d.multi) return finish(c, 1, status == 1 ? 0 : 1);
        s->runStatus = 1;
        int terminal = 1;
        evaluateTerminalSection(&terminal, d.action);
        if (!d.repeat && writeMulti(status != 2 && terminal, &c.multi, 1) < 0) return fail(c);
        s->runStatus = 0;
        if (s->lres && kx_res_close()) return fail(c);
        /* the run has ended: a close-down before the next one reports no
         * end of it */
        s->result.runStarted = 0;
        if (s->basicD) s->basicD[3] = 0.0;
        crvTableClearMini();
        delayBuffersClose();
    }
}

extern "C" int corvsimMain(int argc, char** argv) { return corvsimMainModel(argc, argv); }
