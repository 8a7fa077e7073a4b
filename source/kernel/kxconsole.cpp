/* kxconsole: the interactive console and its signal handlers. A handler
 * records what arrived and nothing else (it may interrupt the kernel anywhere,
 * in the middle of a file write or an allocation); the report, the prompt and
 * the close-down run from the polls of the model evaluations and the
 * nonlinear solver. Only a program that does not go on (see the table in
 * kxconsole.h) is ended from a handler. Process-wide: the press counters, the
 * signal state, the command input and the kernel's three hooks. */
#include "kxconsole.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
volatile sig_atomic_t endingSignal = 0;      /* the signal an end from a handler names */
volatile sig_atomic_t closing = 0;           /* the run's close has begun */
volatile sig_atomic_t progress = 0;          /* polls and steps of a close: the program goes on */
volatile sig_atomic_t held = 0;              /* a file is half written: no end from a handler now */
volatile sig_atomic_t statusReported = 0;    /* the final status is written: a handler writes none */
volatile sig_atomic_t logDescriptor = -1;    /* the log file, for the text of an end from a handler */
volatile sig_atomic_t watchdogArmed = 0;
volatile sig_atomic_t commandInput = -1;     /* the descriptor commands are read from; -1 standard input */
double lasttime = 0.0;                       /* handler only: time of the last press */
double pendingSince = 0.0;                   /* handler only: when the program was last seen going on */
sig_atomic_t progressSeen = 0;               /* handler only: progress then */
double cpuAtTick = 0.0;                      /* handler only: processor time at the last watchdog tick */
KxConsoleClock clockSource = nullptr;

KxConsoleHook reportHook = nullptr;
KxConsoleHook closeFilesHook = nullptr;
KxConsoleHook closeRestHook = nullptr;

/* A press further than this from the previous one starts counting anew. */
constexpr double kDoublePressSeconds = 2.0;
/* Presses a stuck program takes before its close-down is requested. */
constexpr int kPressesBeforeEnd = 4;
/* A terminating signal that has not seen the program go on (a poll, a step
 * of a close) for this long means a program stuck where nothing serves it:
 * a further terminating signal then ends it from the handler. Quicker
 * repeats (a supervisor signalling a process and its group, a user pressing
 * on) leave the close to the program. */
constexpr double kStuckSeconds = 2.0;
/* The watchdog's interval, and the processor time below which a program has
 * done nothing in it but wait: for a reader of a pipe, of a FIFO, of a
 * terminal, for a command. A program that computes, however slowly on a
 * loaded machine, uses far more. */
constexpr unsigned kWatchdogSeconds = 1;
constexpr double kBlockedCpuSeconds = 0.01;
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

#if !defined(_WIN32)
double cpuSeconds()
{
    struct timespec used;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return 0.0;
    return static_cast<double>(used.tv_sec) + 1e-9 * static_cast<double>(used.tv_nsec);
}

/* The signals the handlers share their state over. */
void handlerSignals(sigset_t* set)
{
    sigemptyset(set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) sigaddset(set, signal);
}
#endif

void install(int signal, void (*handler)(int))
{
#if defined(_WIN32)
    std::signal(signal, handler);
#else
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    /* no handler interrupts another: they share the state */
    handlerSignals(&action.sa_mask);
    /* the console's waits let the signals in themselves (ppoll); any other
     * call a signal interrupts goes on, and the watchdog ends a program
     * that cannot */
    action.sa_flags = SA_RESTART;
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

/* Writes what fd takes without waiting (safe in a handler): a file takes
 * it all, a socket is asked not to wait, and a pipe or a terminal is
 * written to only when it has room for a short text. */
void writeNoWait(int fd, const char* text, size_t n)
{
#if defined(_WIN32)
    while (n > 0) {
        const int written = _write(fd, text, static_cast<unsigned>(n));
        if (written <= 0) return;
        text += written;
        n -= static_cast<size_t>(written);
    }
#else
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return;
    const bool socket = S_ISSOCK(st.st_mode);
    const int flags = fcntl(fd, F_GETFL);
    if (!socket && !S_ISREG(st.st_mode) && flags >= 0 && !(flags & O_NONBLOCK)) {
        pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT)) return;
    }
    while (n > 0) {
        const ssize_t written = socket ? send(fd, text, n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(fd, text, n);
        if (written <= 0) return;
        text += written;
        n -= static_cast<size_t>(written);
    }
#endif
}

/* Last resort from a handler: the termination text to the log, the final
 * status, the text to the console, each without waiting, and an immediate
 * end. The log's lines are on disk already (it is written line by line)
 * and the result file is whole after every row, so only what a handler can
 * write is left to write. */
[[noreturn]] void endFromHandler(int signal)
{
    char buf[1500];
    const size_t n = kxConsoleSignalText(buf, sizeof buf, signal, aprintGetName());
    if (logDescriptor >= 0) writeNoWait(logDescriptor, buf, n);
    if (!statusReported) terminatingFromHandler();
    writeNoWait(2, buf, n);
    _exit(2);
}

#if !defined(_WIN32)
/* A descriptor that takes no output now: a pipe, a terminal or a socket
 * whose reader does not drain it. */
bool stalled(int fd)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISSOCK(st.st_mode)) return false;
    pollfd p = {fd, POLLOUT, 0};
    return poll(&p, 1, 0) == 0;
}

/* Output to fd is dropped from here on; a write blocked on it returns
 * once the tick's handler does (it is restarted on the new descriptor). */
void dropOutput(int fd)
{
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0) return;
    dup2(nowhere, fd);
    close(nowhere);
}

/* The watchdog's tick: a program that used no processor time since the
 * last one is blocked. A console nobody reads is dropped, which lets the
 * close go on; blocked anywhere else (and no file half written), the
 * program is ended here. */
void watchdog(int)
{
    const int savedErrno = errno;
    const double cpu = cpuSeconds();
    if (!held && cpu - cpuAtTick < kBlockedCpuSeconds) {
        bool dropped = false;
        for (int fd : {1, 2, static_cast<int>(logDescriptor)})
            if (stalled(fd)) {
                dropOutput(fd);
                dropped = true;
            }
        if (!dropped) endFromHandler(endingSignal);
    }
    cpuAtTick = cpuSeconds();
    alarm(kWatchdogSeconds);
    errno = savedErrno;
}
#endif

/* What a terminating signal changes at once, from its handler or from the
 * close-down: a reader that left the console ends no program, and the
 * watchdog starts. Safe in a handler. */
void whenTerminating()
{
#if !defined(_WIN32)
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    if (!watchdogArmed) {
        watchdogArmed = 1;
        cpuAtTick = cpuSeconds();
        install(SIGALRM, watchdog);
        alarm(kWatchdogSeconds);
    }
#endif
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

/* Waits until fd has input, its end or an error (true), or until there is
 * something to serve (false): at the prompt a pending terminating signal,
 * elsewhere one that no close has been left (a close is never waiting for
 * input) or presses. The state is looked at with the handlers' signals
 * held back, and ppoll lets them in only while it waits: a signal between
 * the look and the wait cannot leave the wait waiting. */
bool waitForInput(int fd, bool atPrompt)
{
#if !defined(_WIN32)
    sigset_t held, before;
    handlerSignals(&held);
    for (;;) {
        sigprocmask(SIG_BLOCK, &held, &before);
        const bool serve = atPrompt ? pendingSignal != 0
                                    : (pendingSignal && !closing) ||
                                          (calledSinceLast > 0 && corvsimGetThreadData()->consoleEnabled);
        int ready = 0;
        if (!serve) {
            pollfd p = {fd, POLLIN, 0};
            ready = ppoll(&p, 1, nullptr, &before);
            if (ready < 0 && errno != EINTR) ready = 1;  /* the read says what is wrong */
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (serve) return false;
        if (ready > 0) return true;
    }
#else
    (void)fd;
    return !(atPrompt ? pendingSignal : pendingSignal && !closing);
#endif
}

#if !defined(_WIN32)
/* A descriptor of fd's input that never blocks a read: a pipe or a
 * terminal opened anew, non-blocking (the opening fd shares with the
 * program's parent keeps its mode); fd itself for a file or a socket (read
 * as one that does not wait), or when it cannot be opened anew. */
int readerWithoutWait(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return fd;
    char path[32];
    Text t{path, sizeof path, 0};
    t.add("/proc/self/fd/");
    t.addInt(fd);
    const int reader = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return reader >= 0 ? reader : fd;
}
#endif

/* One byte of input into *c: 1 read, 0 the end of the input or an error,
 * -1 none there now. */
int readByte(int fd, char* c)
{
#if defined(_WIN32)
    return _read(fd, c, 1) == 1 ? 1 : 0;
#else
    struct stat st;
    const bool socket = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
    const ssize_t got = socket ? recv(fd, c, 1, MSG_DONTWAIT) : read(fd, c, 1);
    if (got == 1) return 1;
    return got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : 0;
#endif
}

/* Reads one command line into line (at most kCommandLength characters, the
 * rest of a longer line dropped), a byte at a time so that nothing after
 * the line is taken from an input others read too; false at the end of the
 * input. The read never waits: the wait is ppoll's, which lets signals in,
 * so a terminating signal that comes before or during the read (a CTRL-C
 * at a terminal also throws away what was typed) ends the program. */
bool readCommand(char* line)
{
    const int fd = commandInput >= 0 ? commandInput : 0;
#if !defined(_WIN32)
    const int reader = readerWithoutWait(fd);
#else
    const int reader = fd;
#endif
    size_t n = 0;
    int got;
    for (;;) {
        if (!waitForInput(fd, true)) kxConsoleTerminate(pendingSignal);
        char c;
        got = readByte(reader, &c);
        if (got < 0) continue;
        if (got == 0 || c == '\n') break;
        if (n < static_cast<size_t>(kCommandLength)) line[n++] = c;
    }
#if !defined(_WIN32)
    if (reader != fd) close(reader);
#endif
    line[n] = '\0';
    /* a last line without its line end is a command all the same */
    return got > 0 || n > 0;
}

/* The prompt after a double CTRL-C: 0 continue, 1 stop the nonlinear
 * solver; quitting does not return. */
int prompt(int nfev)
{
    /* a CTRL-C at the prompt, and after it, ends the process */
    install(SIGINT, kx_res_sig);
    for (;;) {
        printPrompt(nfev);
        flushShown();
        char line[kCommandLength + 1];
        /* the end of the input quits, as the signal that came with it (a
         * terminal that closes) when one did */
        if (!readCommand(line)) kxConsoleTerminate(pendingSignal ? pendingSignal : SIGINT);
        switch (line[0]) {
        case 'c': return 0;
        case 'q': kxConsoleTerminate(SIGINT);
        case 's':
            if (nfev < 0) kxConsoleTerminate(SIGINT);
            return 1;
        case 'l': logCommand(line); break;
        default: break;
        }
    }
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
    const int savedErrno = errno;
    const double now = secondsNow();
    if (pendingSignal) {
        if (progress != progressSeen) {
            progressSeen = progress;
            pendingSince = now;
        }
        else if (!held && now - pendingSince >= kStuckSeconds)
            endFromHandler(pendingSignal);
        errno = savedErrno;
        return;
    }
    pendingSince = now;
    progressSeen = progress;
    pendingSignal = signal;
    if (!endingSignal) endingSignal = signal;
    whenTerminating();
    errno = savedErrno;
}

void kxConsoleTerminate(int signal)
{
    closing = 1;
    if (!endingSignal) endingSignal = signal;
    whenTerminating();
    progress = progress + 1;
    aprint(0, "\n");
    if (closeFilesHook) closeFilesHook();
    progress = progress + 1;
    /* what the streams hold (the lines of a multi-simulation's completed
     * runs among them) is on file before the final status says it ended */
    std::fflush(nullptr);
    kxConsoleSignalText(amatError, AMAT_ERROR_SIZE, signal, aprintGetName());
    aprint(0, amatError);
    aprintClose(2);
    progress = progress + 1;
    if (closeRestHook) closeRestHook();
    /* The run is abandoned where it stood: once the files are closed and the
     * streams flushed there is nothing left worth tearing down. */
    std::fflush(nullptr);
    _exit(2);
}

int kx_res_int_poll(int nfev, int n, const double* x, const char* const* names)
{
    progress = progress + 1;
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
        install(SIGINT, kx_res_int);
    }
    return 0;
}

int kx_res_int_poll_fast(int nfev, int n, const double* x, const char* const* names)
{
    if (calledSinceLast <= 0 && (!pendingSignal || closing)) return 0;
    return kx_res_int_poll(nfev, n, x, names);
}

void kxConsoleSetHooks(KxConsoleHook report, KxConsoleHook closeFiles, KxConsoleHook closeRest)
{
    reportHook = report;
    closeFilesHook = closeFiles;
    closeRestHook = closeRest;
}

void kxConsoleInstallHandlers(void)
{
    closing = 0;
    statusReported = 0;
    kxSetSolverPoll(kx_res_int_poll_fast);
    install(SIGINT, kx_res_int);
    install(SIGTERM, kx_res_sig);
#if !defined(_WIN32)
    /* A program started with hangups ignored (nohup) is to outlive its
     * terminal; whether it was is known only before the first install. */
    static int hangupIgnored = -1;
    if (hangupIgnored < 0) {
        struct sigaction current;
        hangupIgnored = sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
    }
    if (!hangupIgnored) install(SIGHUP, kx_res_sig);
#endif
}

void kxConsoleSetInput(int fd) { commandInput = fd; }

void kxConsoleReset(void)
{
#if !defined(_WIN32)
    alarm(0);
    if (watchdogArmed) std::signal(SIGALRM, SIG_DFL);
#endif
    called = calledSinceLast = stopit = pendingSignal = endingSignal = closing = held = 0;
    progress = progressSeen = statusReported = watchdogArmed = 0;
    logDescriptor = -1;
    lasttime = pendingSince = cpuAtTick = 0.0;
}

void kxConsoleClosing(void)
{
    closing = 1;
    progress = progress + 1;
}

void kxConsoleProgress(void) { progress = progress + 1; }

void kxConsoleStatusReported(void) { statusReported = 1; }

void kxConsoleHold(void) { held = held + 1; }

void kxConsoleRelease(void)
{
    if (held > 0) held = held - 1;
}

void kxConsoleSetLog(int fd) { logDescriptor = fd; }

void kxConsoleSetClock(KxConsoleClock source) { clockSource = source; }

void kxConsoleWaitInput(int fd)
{
    /* a wait that a signal or presses end serves them, then waits again;
     * the close-down after a terminating signal does not return */
    while (!waitForInput(fd, false)) kx_res_int_poll(-1, 0, nullptr, nullptr);
}

}  // extern "C"
