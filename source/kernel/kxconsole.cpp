/* kxconsole: the interactive console and its signal handlers. A handler
 * records what arrived and nothing else (it may interrupt the kernel anywhere,
 * in the middle of a file write or an allocation); the report, the prompt and
 * the close-down run from the polls of the model evaluations and the
 * nonlinear solver. Process-wide: the press counters, the pending signal, the
 * state of the close, the command input and the kernel's two hooks. */
#include "kxconsole.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include "amat.h"
#include "aprint.h"
#include "crvf.h"
#include "kxres.h"
#include "kxruntime_text.h"
#include "mess.h"

namespace {

volatile sig_atomic_t called = 0;            /* 1 after the first CTRL-C */
volatile sig_atomic_t calledSinceLast = 0;   /* presses no poll has served yet */
volatile sig_atomic_t stopit = 0;            /* the next poll prompts */
volatile sig_atomic_t pendingSignal = 0;     /* a terminating signal to serve */
volatile sig_atomic_t promptInput = -1;      /* the descriptor the prompt reads, while it is up */
volatile sig_atomic_t closing = 0;           /* the run's close has begun: it ends the program */
volatile sig_atomic_t held = 0;              /* a file is half written: no end from a handler now */
volatile sig_atomic_t logDescriptor = -1;    /* the log file, for the text of an end from a handler */
double lasttime = 0.0;                       /* handler only: time of the last press */
double pendingSince = 0.0;                   /* handler only: when the pending signal came */
KxConsoleClock clockSource = nullptr;

FILE* commandInput = nullptr;
KxConsoleHook reportHook = nullptr;
KxConsoleHook closeDownHook = nullptr;

/* A press further than this from the previous one starts counting anew. */
constexpr double kDoublePressSeconds = 2.0;
/* Presses a stuck program takes before its close-down is requested. */
constexpr int kPressesBeforeEnd = 4;
/* A requested close-down that no poll has begun for this long means a
 * program stuck outside the polls: a further terminating signal then ends it
 * from the handler. Quicker repeats (a supervisor signalling a process and
 * its group, a user pressing on) leave the close to the poll. */
constexpr double kStuckSeconds = 2.0;
/* A command line is at most this long; the rest of a longer one is dropped. */
constexpr int kCommandLength = 99;
constexpr size_t kProgramNameLength = 400;

double secondsNow()
{
    if (clockSource) return clockSource();
#if defined(_WIN32)
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#else
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
#endif
}

/* restart: whether reads interrupted by the signal go on (not at the prompt,
 * where a signal must end the read). */
void install(int signal, void (*handler)(int), bool restart)
{
#if defined(_WIN32)
    (void)restart;
    std::signal(signal, handler);
#else
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    /* neither handler interrupts the other: they share the counters */
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = restart ? SA_RESTART : 0;
    sigaction(signal, &action, nullptr);
#endif
}

/* Bounded appending that a signal handler may use (no stdio, no heap). */
struct Text {
    char* buf;
    size_t size;
    size_t used;
    void add(const char* s, size_t most = static_cast<size_t>(-1))
    {
        for (size_t i = 0; s[i] && i < most && used + 1 < size; ++i) buf[used++] = s[i];
        buf[used] = '\0';
    }
    void addInt(int value)
    {
        char digits[16];
        int n = 0;
        unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        do digits[n++] = static_cast<char>('0' + v % 10); while ((v /= 10) != 0);
        if (value < 0) digits[n++] = '-';
        char out[16];
        for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
        out[n] = '\0';
        add(out);
    }
};

struct SignalText {
    int signal;
    const char* text;
    bool advice;
};
const SignalText kSignalTexts[] = {
    {SIGINT, " (= SIGINT; <CTRL> C).\n", false},
    {SIGTERM, " (= SIGTERM; kill <process-ID>).\n", false},
    {SIGFPE, "\n(= SIGFPE; floating point exception, e.g. division by zero).\n", true},
    {SIGILL, " (= SIGILL; illegal machine code).\n", true},
    {SIGSEGV, " (= SIGSEGV; illegal storage access).\n", true},
};

bool synchronousFault(int signal)
{
#if defined(SIGBUS)
    if (signal == SIGBUS) return true;
#endif
    return signal == SIGFPE || signal == SIGILL || signal == SIGSEGV;
}

void writeAll(int fd, const char* text, size_t n)
{
    while (n > 0) {
#if defined(_WIN32)
        const int written = _write(fd, text, static_cast<unsigned>(n));
#else
        const ssize_t written = write(fd, text, n);
#endif
        if (written <= 0) return;
        text += written;
        n -= static_cast<size_t>(written);
    }
}

/* Last resort from a handler: the final status and the text through write,
 * and an immediate end. The log's lines are on disk already (it is written
 * line by line) and the result file is whole after every row, so only what
 * a handler can write is left to write. */
[[noreturn]] void endFromHandler(int signal)
{
    terminatingFromHandler();
    char buf[1500];
    const size_t n = kxConsoleSignalText(buf, sizeof buf, signal, aprintGetName());
    if (logDescriptor >= 0) writeAll(logDescriptor, buf, n);
    writeAll(2, buf, n);
    _exit(2);
}

/* What is shown before the program waits must not stay in a buffer (the
 * console may be a pipe to a program that waits for it in turn). */
void flushShown() { std::fflush(nullptr); }

void printPrompt(int nfev)
{
    aprint(0, nfev >= 0 ? "Enter command: continue(c), quit(q), stop non-linear with diagnostics(s),\n"
                        : "Enter command: continue(c), quit(q),\n");
    aprint(0, " log event(le), log norm(ln), log singular(ls)=log & allow singular systems\n");
    aprint(0, " log iterationsnonlinear(li), log debugnonlinear(ld), log resultnonlinear(lr)\n");
    aprint(0, "Logging command syntax: log event true, log norm false, and log norm reset\n");
}

/* The flags a log command can switch: selector letter, word of the integer
 * run-setting block, bit, label. */
struct LogFlag {
    char selector;
    int word;
    int mask;
    const char* label;
};
const LogFlag kLogFlags[] = {
    {'e', 1, 0x2, "Write event status"},
    {'n', 1, 0x8000, "Write dominating component in norm"},
    {'s', 2, 0x1, "Allow inconsistent singular systems"},
    {'i', 1, 0x80, "Write non linear iterations"},
    {'d', 1, 0x100, "Write debug information for nonlinear"},
    {'r', 1, 0x40, "Write results of solving nonlinear systems"},
};

void logCommand(const char* line)
{
    BasicICorvsimStruct* iuser = corvsimGetThreadData()->basicI;
    if (!iuser) return;
    const char* p = line + 1;
    if (*p == 'o') ++p;
    if (*p == 'g') ++p;
    while (*p == ' ' || *p == '\t') ++p;
    for (const LogFlag& f : kLogFlags) {
        if (*p != f.selector) continue;
        const int reset = logPrompt(p + 1, &iuser[f.word], f.mask, f.label);
        /* resetting the norm log starts its error counts anew */
        if (reset && f.selector == 'n') resetErrCount();
        return;
    }
    aprint(0, "Logging command: log event(le), log norm(ln), log singular(ls)=log and continue for "
              "singular systems\n");
    aprint(0, " log iterationsnonlinear(li), log debugnonlinear(ld), log resultnonlinear(lr)\n");
    aprint(0, "How to use: log event true, log norm false, and log norm reset\n");
}

/* Reads one command line into line (at most kCommandLength characters, the
 * rest of a longer line dropped); false at end of input or when a signal
 * ended the read. */
bool readCommand(char* line)
{
    FILE* in = commandInput ? commandInput : stdin;
    if (!std::fgets(line, kCommandLength + 1, in)) return false;
    const size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
    else {
        int c;
        while ((c = std::fgetc(in)) != EOF && c != '\n') {}
    }
    return true;
}

/* The prompt after a double CTRL-C: 0 continue, 1 stop the nonlinear
 * solver; quitting does not return. */
int prompt(int nfev)
{
    /* a CTRL-C (or a kill) at the prompt ends the process */
#if !defined(_WIN32)
    promptInput = fileno(commandInput ? commandInput : stdin);
#endif
    install(SIGINT, kx_res_sig, false);
    install(SIGTERM, kx_res_sig, false);
    int result = -1;
    while (result < 0) {
        printPrompt(nfev);
        flushShown();
        char line[kCommandLength + 2];
        if (!readCommand(line)) kxConsoleTerminate(pendingSignal ? pendingSignal : SIGINT);
        if (pendingSignal) kxConsoleTerminate(pendingSignal);
        switch (line[0]) {
        case 'c': result = 0; break;
        case 'q': kxConsoleTerminate(SIGINT); break;
        case 's':
            if (nfev < 0) kxConsoleTerminate(SIGINT);
            result = 1;
            break;
        case 'l': logCommand(line); break;
        default: break;
        }
    }
    promptInput = -1;
    install(SIGTERM, kx_res_sig, true);
    return result;
}

}  // namespace

extern "C" {

size_t kxConsoleSignalText(char* buf, size_t size, int signal, const char* program)
{
    if (!buf || size == 0) return 0;
    Text t{buf, size, 0};
    buf[0] = '\0';
    const char* name = program ? program : "corvsim";
    t.add("\n");
    t.add(name, kProgramNameLength);
    t.add(" terminated since signal ");
    t.addInt(signal);
    t.add(" raised");
    for (const SignalText& s : kSignalTexts) {
        if (s.signal != signal) continue;
        t.add(s.text);
        if (s.advice) {
            t.add("If you want to figure out the statement which raised this exception,\nset "
                  "integrator parameter \"fexcep=0\" in the corvsim input file\n(default name = "
                  "\"kxin.txt\"). When corvsim is run again, it crashes\nand you can inquire a "
                  "traceback (e.g. on Unix by command \"dbx ");
            t.add(name, kProgramNameLength);
            t.add("\").\n");
        }
        return t.used;
    }
    t.add(".\n");
    return t.used;
}

int logPrompt(const char* text, int* word, int mask, const char* label)
{
    const char* p = text ? text : "";
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) ++p;
    while (*p == ' ' || *p == '\t' || *p == '=') ++p;
    switch (*p) {
    case '0':
    case 'f': *word &= ~mask; break;
    case '1':
    case 't': *word |= mask; break;
    case 'r':
        aprint(0, label);
        aprint(0, " was reset\n");
        return 1;
    default: break;
    }
    aprint(0, label);
    aprint(0, " = ");
    aprint(0, (*word & mask) ? " true\n" : "false\n");
    return 0;
}

void kx_res_int(int signal)
{
    const int savedErrno = errno;
    const double t = secondsNow();
    if (called) stopit = t < lasttime + kDoublePressSeconds ? 1 : 0;
    else called = 1;
    lasttime = t;
    calledSinceLast = calledSinceLast + 1;
    if (calledSinceLast > kPressesBeforeEnd) kx_res_sig(signal);
#if defined(_WIN32)
    std::signal(SIGINT, kx_res_int);
#endif
    errno = savedErrno;
}

void kx_res_sig(int signal)
{
    /* a fault cannot be returned to: the faulting instruction runs again */
    if (synchronousFault(signal)) endFromHandler(signal);
    /* the close under way ends the program itself, as its status says */
    if (closing) return;
    const double now = secondsNow();
    if (pendingSignal) {
        if (!held && now - pendingSince >= kStuckSeconds) endFromHandler(pendingSignal);
        return;
    }
    pendingSince = now;
    pendingSignal = signal;
#if !defined(_WIN32)
    /* At the prompt the signal ends the process once the read returns; a
     * signal that comes before the read has begun would leave it waiting for
     * a line that may never come (a terminal drops what was typed on
     * CTRL-C). Its input turns into an empty one, so the read ends at once
     * whenever it runs. */
    if (promptInput >= 0) {
        const int empty = open("/dev/null", O_RDONLY);
        if (empty >= 0) {
            dup2(empty, promptInput);
            close(empty);
        }
        promptInput = -1;
    }
#endif
}

void kxConsoleTerminate(int signal)
{
    closing = 1;
    aprint(0, "\n");
    if (closeDownHook) closeDownHook();
    kxConsoleSignalText(amatError, AMAT_ERROR_SIZE, signal, aprintGetName());
    aprint(0, amatError);
    aprintClose(2);
    /* The run is abandoned where it stood: once the files are closed and the
     * streams flushed there is nothing left worth tearing down. */
    std::fflush(nullptr);
    _exit(2);
}

int kx_res_int_poll(int nfev, int n, const double* x, const char* const* names)
{
    /* a close under way (the model's terminal call polls too) runs to its end */
    if (pendingSignal && !closing) kxConsoleTerminate(pendingSignal);
    if (!corvsimGetThreadData()->consoleEnabled) return 0;
    if (calledSinceLast > 0) {
        stopit = stopit || calledSinceLast > 1;
        calledSinceLast = 0;
        aprint(0, "\n\n");
        if (nfev >= 0) {
            char text[100];
            sprintfC(text, "In non-linear solver after %d function evaluations:\n", nfev);
            aprint(0, text);
#if VRX_WINDOWS_BUILD
            if (n > 0) crvnlinf2_(n, x, names);
#else
            if (n > 0) crvnlinf2_(n, x, names, 0);
#endif
        }
        if (reportHook) reportHook();
        if (stopit) return prompt(nfev);
        aprint(0, "Press CTRL-C twice to interrupt corvsim.exe\n\n");
        flushShown();
        /* only here can the handler have changed; a system call per model
         * evaluation would cost more than the evaluation of a small model */
        install(SIGINT, kx_res_int, true);
    }
    return 0;
}

int kx_res_int_poll_fast(int nfev, int n, const double* x, const char* const* names)
{
    if (calledSinceLast <= 0 && !pendingSignal) return 0;
    return kx_res_int_poll(nfev, n, x, names);
}

void kxConsoleSetHooks(KxConsoleHook report, KxConsoleHook closeDown)
{
    reportHook = report;
    closeDownHook = closeDown;
}

void kxConsoleInstallHandlers(void)
{
    closing = 0;
    kxSetSolverPoll(kx_res_int_poll_fast);
    install(SIGINT, kx_res_int, true);
    install(SIGTERM, kx_res_sig, true);
}

void kxConsoleSetInput(FILE* input) { commandInput = input; }

void kxConsoleReset(void)
{
    called = calledSinceLast = stopit = pendingSignal = closing = held = 0;
    logDescriptor = -1;
    lasttime = pendingSince = 0.0;
}

void kxConsoleClosing(void) { closing = 1; }

void kxConsoleHold(void) { held = held + 1; }

void kxConsoleRelease(void)
{
    if (held > 0) held = held - 1;
}

void kxConsoleSetLog(int fd) { logDescriptor = fd; }

void kxConsoleSetClock(KxConsoleClock source) { clockSource = source; }

void kxConsoleWaitInput(int fd)
{
#if !defined(_WIN32)
    sigset_t both, before;
    sigemptyset(&both);
    sigaddset(&both, SIGINT);
    sigaddset(&both, SIGTERM);
    for (;;) {
        /* The flags are looked at with both signals held back, and ppoll
         * lets them in only while it waits: a signal between the look and
         * the wait cannot leave the wait without its poll. */
        sigprocmask(SIG_BLOCK, &both, &before);
        const bool serve = (pendingSignal && !closing) ||
                           (calledSinceLast > 0 && corvsimGetThreadData()->consoleEnabled);
        int ready = 0;
        if (!serve) {
            pollfd p = {fd, POLLIN, 0};
            ready = ppoll(&p, 1, nullptr, &before);
            if (ready < 0 && errno != EINTR) ready = 1;  /* the read says what is wrong */
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (serve) kx_res_int_poll(-1, 0, nullptr, nullptr);
        else if (ready > 0) return;
    }
#else
    (void)fd;
#endif
}

}  // extern "C"
