/* kxdriver: the command-line simulator (see kxdriver.h). Every end of a call
 * goes through corvsimClose, which also runs the command given with -c. */
#include "kxdriver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "acorvsim.h"
#include "alin.h"
#include "amat.h"
#include "aprint.h"
#include "crvtable.h"
#include "delay.h"
#include "kxadd.h"
#include "kxcheck.h"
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
    kTwoActions = 7
};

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
        d.resultNumber = std::atoi(d.resultNumberText);
        d.resultNumberGiven = 1;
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
    if (aprintInit(program, logFile) || !logFile || sameFile(logFile, "nolog")) return;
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

/* Old output files go before a run so that a failed run leaves none behind;
 * the input file is never among them. */
void removeOldFiles(int action, const char* input, const char* output)
{
    if (output) {
        if (!sameFile(output, input)) std::remove(output);
    }
    else {
        const char* text = action == kLinearise ? "kxlin.txt" : "kxres.txt";
        const char* binary = action == kLinearise ? "kxlin.mat" : "kxres.mat";
        if (!sameFile(text, input)) std::remove(text);
        if (!sameFile(binary, input)) std::remove(binary);
    }
    std::remove("kxshare.txt");
    std::remove("diagnostics.txt");
    std::remove("diagnostics_summary.txt");
    std::remove("eventlog.txt");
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

FILE* openMultiFile(const char* name, const char* mode, int* byName)
{
    *byName = 0;
    if (!name) return nullptr;
    if (name[0] == '#') return fdopen(std::atoi(name + 1), mode);
    FILE* f = std::fopen(name, mode);
    if (f) *byName = 1;
    return f;
}

void closeByName(FILE** f, int* byName)
{
    if (*f && *byName) std::fclose(*f);
    if (*byName) *f = nullptr;
    *byName = 0;
}

void closeStreams(MultiSimulation* m)
{
    closeByName(&m->input, &m->inputByName);
    closeByName(&m->header, &m->headerByName);
    closeByName(&m->output, &m->outputByName);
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

/* A byte no multi-simulation file may hold: a control character other
 * than the tab and the line ends (a NUL among them). */
bool isControl(int c) { return (c >= 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f; }

int refuseControl(const char* file)
{
    kxPrintf(2, "The multi-simulation file \"%.400s\" holds a control character.\n", file ? file : "");
    return KX_MULTI_REFUSED;
}

int refuseStorage()
{
    kxPrintf(2, "Not enough storage for the multi-simulation columns.\n");
    return KX_MULTI_REFUSED;
}

/* Opens one of the three files; on failure the first name that failed and
 * the reason are kept for the message. */
FILE* openNamed(const char* name, const char* mode, int* byName, const char** failed, int* error)
{
    FILE* f = openMultiFile(name, mode, byName);
    if (!f && !*failed) {
        *failed = name ? name : "";
        *error = errno;
    }
    return f;
}

int headerItem(FILE* stream, char* buffer, int length, int* quoted, int* lineEnds);

/* Reads both headers; 1 done, KX_MULTI_TOO_LONG an item too long, else
 * KX_MULTI_REFUSED (both reported). */
int readHeaders(AcorvsimRecord* record, MultiSimulation* m, const char* inputName,
                const char* headerName)
{
    char item[KX_MULTI_ITEM_SIZE];
    int quoted = 0;
    int r;
    int lineEnds = 0;
    while ((r = headerItem(m->input, item, KX_MULTI_ITEM_SIZE, &quoted, &lineEnds)) > 0) {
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
    if (r == KX_MULTI_CONTROL) return refuseControl(inputName);
    if (r < 0) return KX_MULTI_TOO_LONG;
    m->line = 1 + lineEnds;
    /* without a column every line would be read without reading anything */
    if (m->nInput == 0) {
        kxPrintf(2, "The multi-simulation input file \"%.400s\" names no column.\n",
                 inputName ? inputName : "");
        return KX_MULTI_REFUSED;
    }
    int first = 1;
    while ((r = getNextHeaderItemFrom(m->header, item, KX_MULTI_ITEM_SIZE, &quoted)) > 0) {
        std::fprintf(m->output, quoted ? "%s\"%s\"" : "%s%s", first ? "" : ";", item);
        first = 0;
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
    if (r == KX_MULTI_CONTROL) return refuseControl(headerName);
    if (r < 0) return KX_MULTI_TOO_LONG;
    std::fputs("\n", m->output);
    if (!m->outputByName) std::fflush(m->output);
    return 1;
}

bool isOutputOrAuxiliary(const AcorvsimInitialEntry& e) { return e.category == 4 || e.category == 6; }

/* getNextHeaderItemFrom, adding to *lineEnds (when given) the line feeds
 * that end the header. */
int headerItem(FILE* stream, char* buffer, int length, int* quoted, int* lineEnds)
{
    if (!stream || !buffer || length < 2) return 0;
    buffer[0] = '\0';
    int c = std::fgetc(stream);
    if (c == EOF) return 0;
    if (isControl(c)) return KX_MULTI_CONTROL;
    if (c == '\n' || c == '\r') {
        do {
            if (c == '\n' && lineEnds) ++*lineEnds;
            c = std::fgetc(stream);
        } while (c == '\n' || c == '\r');
        if (c != EOF) std::ungetc(c, stream);
        return 0;
    }
    *quoted = c == '"';
    int n = 0;
    if (*quoted) c = std::fgetc(stream);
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
        c = std::fgetc(stream);
    }
    buffer[n] = '\0';
    if (*quoted && c == '"') c = std::fgetc(stream);
    while (c == '\t' || c == ' ' || c == ';' || c == ',') c = std::fgetc(stream);
    if (isControl(c)) return KX_MULTI_CONTROL;
    if (c != EOF) std::ungetc(c, stream);
    return 1;
}

/* The file's bytes from where it stands to its end hold a control
 * character; the file is left where it stood. A stream that cannot be read
 * ahead (a pipe) is not looked into: its lines are checked as they come. */
bool holdsControlAhead(FILE* f)
{
    fpos_t at;
    if (!f || std::fgetpos(f, &at) != 0) return false;
    bool found = false;
    int c;
    while (!found && (c = std::getc(f)) != EOF) found = isControl(c);
    std::clearerr(f);
    std::fsetpos(f, &at);
    return found;
}

/* A run's "linearize:" value names the file kxlin<n>: its integer part must
 * be an int. */
bool linearizeNumberFits(double x) { return x > -2147483649.0 && x < 2147483648.0; }

enum { kBadLinearize = -10 };

/* Reads the numbers of one run from the input into the record (none when
 * record is null: only checks them), counting the line ends passed in
 * m->line: 1 read; 0 a number is missing or is no number; KX_MULTI_CONTROL
 * a control character where a number is due; kBadLinearize a "linearize:"
 * value that fits no int, in *bad, with m->line its line. After each number
 * the separators up to and including a line end are passed. */
int readRun(MultiSimulation* m, AcorvsimRecord* record, double* bad)
{
    FILE* in = m->input;
    for (int k = 0; k < m->nInput; ++k) {
        int c;
        while ((c = std::fgetc(in)) == ' ' || c == '\t' || c == '\r' || c == '\n')
            if (c == '\n') ++m->line;
        if (c == EOF) return 0;
        std::ungetc(c, in);
        if (isControl(c)) return KX_MULTI_CONTROL;
        double x = 0.0;
        if (fscanfClf(in, &x) != 1) return isControl(std::fgetc(in)) ? KX_MULTI_CONTROL : 0;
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
        do c = std::fgetc(in);
        while (c == '\t' || c == '\r' || c == ' ' || c == ';' || c == ',');
        if (c == '\n')
            ++m->line;
        else if (c != EOF)
            std::ungetc(c, in);
    }
    return 1;
}

int refuseLinearize(const MultiSimulation* m, const char* inputName, double value)
{
    kxPrintf(2,
             "Line %d of the multi-simulation input file \"%.400s\": the \"linearize:\" value %g\n"
             "is not a finite number within the range of an int.\n",
             m->line, inputName ? inputName : "", value);
    return KX_MULTI_REFUSED;
}

/* Reads every run of an input that can be read ahead, before the first one
 * runs, for a "linearize:" value that fits no int; the input is left where
 * it stood. KX_MULTI_REFUSED (reported) or 1. */
int checkRunsAhead(MultiSimulation* m, const char* inputName)
{
    fpos_t at;
    if (!m->linearize || std::fgetpos(m->input, &at) != 0) return 1;
    const int line = m->line;
    double bad = 0.0;
    int r;
    while ((r = readRun(m, nullptr, &bad)) == 1) {}
    if (r == kBadLinearize) return refuseLinearize(m, inputName, bad);
    std::clearerr(m->input);
    std::fsetpos(m->input, &at);
    m->line = line;
    return 1;
}

}  // namespace

extern "C" int getNextHeaderItemFrom(FILE* stream, char* buffer, int length, int* quoted)
{
    return headerItem(stream, buffer, length, quoted, nullptr);
}

extern "C" int startMulti(const char* inputName, const char* headerName, const char* outputName,
                          AcorvsimRecord* record, MultiSimulation* multi)
{
    if (!multi || !record) return 0;
    if (!multi->started) {
        /* a file that is not there is no multi-simulation that ended */
        const char* failed = nullptr;
        int openError = 0;
        multi->input = openNamed(inputName, "r", &multi->inputByName, &failed, &openError);
        multi->header = openNamed(headerName, "r", &multi->headerByName, &failed, &openError);
        multi->output = openNamed(outputName, "w", &multi->outputByName, &failed, &openError);
        if (failed) {
            kxPrintf(2, "The multi-simulation file \"%.400s\" cannot be opened: %s\n", failed,
                     std::strerror(openError));
            closeStreams(multi);
            return KX_MULTI_REFUSED;
        }
        if (!growOutputs(multi, 10) ||
            !grow(&multi->inputCode, &multi->inputCapacity, record->ni > 0 ? record->ni : 1)) {
            closeStreams(multi);
            return refuseStorage();
        }
        kxPrintf(0, "Files opened\n");
        /* a file that no run can use whole is refused before the first run */
        if (holdsControlAhead(multi->input)) return refuseControl(inputName);
        if (holdsControlAhead(multi->header)) return refuseControl(headerName);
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
    const int r = readRun(multi, record, &bad);
    if (r != 1) {
        /* the end of the runs, unless the first line is already short or
         * the line holds what no such file may hold */
        closeStreams(multi);
        if (r == KX_MULTI_CONTROL) return refuseControl(inputName);
        if (r == kBadLinearize) return refuseLinearize(multi, inputName, bad);
        if (multi->lines == 0) {
            kxPrintf(2, "The multi-simulation input file \"%.400s\" holds no line of %d numbers.\n",
                     inputName ? inputName : "", multi->nInput);
            return KX_MULTI_REFUSED;
        }
        return 0;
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
        fprintfC(multi->output, k ? ";%.17g" : "%.17g", value);
    }
    std::fputs("\n", multi->output);
    if (!multi->outputByName) std::fflush(multi->output);
    return 1;
}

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
    /* A run whose terminal section failed or whose final states could not
     * be written has not ended normally, whatever the loop said. */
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
                if (multi && d.repeat) writeMulti(1, &c.multi, 0);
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
        if (!d.repeat) writeMulti(status != 2 && terminal, &c.multi, 1);
        s->runStatus = 0;
        if (s->lres) kx_res_close();
        if (s->basicD) s->basicD[3] = 0.0;
        crvTableClearMini();
        delayBuffersClose();
    }
}

extern "C" int corvsimMain(int argc, char** argv) { return corvsimMainModel(argc, argv); }
