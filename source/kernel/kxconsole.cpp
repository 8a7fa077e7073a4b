/* kxconsole: the interactive console, its signal handlers and the -c
 * command. A handler records what arrived and nothing else (it may interrupt
 * the kernel anywhere, in the middle of a file write or an allocation); the
 * report, the prompt and the close-down run from the polls of the model
 * evaluations and the nonlinear solver. Only a program that does not go on
 * (see the table in kxconsole.h) is ended from a handler. Process-wide: the
 * signals as the program was started with them, the press counters, the
 * signal state, the command input, the running command, the console taken
 * in and the kernel's three hooks. */
#include "kxconsole.h"

#include <algorithm>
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
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "amat.h"
#include "aprint.h"
#include "crvf.h"
#include "kxres.h"
#include "kxresult.h"
#include "kxruntime_nowait.h"
#include "kxruntime_text.h"
#include "mess.h"

namespace {

volatile sig_atomic_t called = 0;            /* 1 after the first CTRL-C */
volatile sig_atomic_t calledSinceLast = 0;   /* presses no poll has served yet */
volatile sig_atomic_t stopit = 0;            /* the next poll prompts */
volatile sig_atomic_t pendingSignal = 0;     /* a terminating signal to serve */
volatile sig_atomic_t closing = 0;           /* the run's close has begun */
volatile sig_atomic_t progress = 0;          /* polls and steps of a close: the program goes on */
volatile sig_atomic_t held = 0;              /* a file is half written: no end from a handler now */
volatile sig_atomic_t logDescriptor = -1;    /* the log file, for the text of an end from a handler */
volatile sig_atomic_t multiDescriptor = -1;  /* the multi-simulation output */
volatile sig_atomic_t commandInput = -1;     /* the descriptor commands are read from; -1 standard input */
volatile sig_atomic_t commandShell = 0;      /* the -c command's shell while it runs */
/* Standard output (1) and error (2) once taken in: the descriptor their
 * reader reads from (-1 not taken; for 2, -2 when it shares the one of
 * standard output), and the pipe what was written to them waits in. */
volatile sig_atomic_t consoleReader[3] = {-1, -1, -1};
volatile sig_atomic_t consoleWaiting[3] = {-1, -1, -1};
double lasttime = 0.0;                       /* handler only: time of the last press */
double pendingSince = 0.0;                   /* handler only: when the program was last seen going on */
sig_atomic_t progressSeen = 0;               /* handler only: progress then */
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
/* After a terminating signal: the tick that ends every wait but the
 * console's, and how long a console reader may take nothing before the
 * rest of what the program wrote is given up. */
constexpr unsigned kTickSeconds = 1;
constexpr double kConsoleReaderSeconds = 2.0;
/* How often a console reader without room for the next write is looked at
 * for what it took meanwhile. */
constexpr double kConsoleLookSeconds = 0.1;
/* Room of the pipe a console's output waits in after a terminating signal,
 * far above what a close-down writes (a few KB, with the list of a large
 * model's states some tens of KB); beyond it the output is lost. */
constexpr int kConsoleWaitingRoom = 1 << 20;
/* A command line is at most this long; the rest of a longer one is dropped. */
constexpr int kCommandLength = 99;
constexpr size_t kProgramNameLength = 400;

#if !defined(_WIN32)
/* The monotonic clock in seconds, for the waits of the program itself
 * (the handlers' clock is a test's to set). */
double monotonicSeconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}
#endif

double secondsNow()
{
    if (clockSource) return clockSource();
#if defined(_WIN32)
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#else
    return monotonicSeconds();
#endif
}

#if !defined(_WIN32)
/* The signals the handlers share their state over. */
void handlerSignals(sigset_t* set)
{
    sigemptyset(set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM}) sigaddset(set, signal);
}

/* Every signal's disposition and the mask as the program was started with
 * them, taken before anything of its own changes them (a static of this
 * unit's). The -c command gets them back exactly: what was ignored stays
 * ignored, what was blocked stays blocked. A signal ignored at the start
 * gets no handler of the program's either, as a shell keeps it: sh starts
 * an asynchronous command with SIGINT and SIGQUIT ignored, nohup one with
 * SIGHUP ignored. (Signals that cannot be looked at or set are passed by.) */
struct StartSignals {
    struct sigaction action[NSIG] = {};
    sigset_t mask;
    StartSignals() { take(); }
    void take()
    {
        for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, nullptr, &action[signal]);
        sigprocmask(SIG_BLOCK, nullptr, &mask);
    }
    /* the mask last: no handler of the program's runs once it lets them in */
    void restore() const
    {
        for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &action[signal], nullptr);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
    }
} startSignals;
#endif

bool ignoredAtStart(int signal)
{
#if !defined(_WIN32)
    return startSignals.action[signal].sa_handler == SIG_IGN;
#else
    (void)signal;
    return false;
#endif
}

/* With restart, a call the signal interrupts goes on (the console's waits
 * let the signals in themselves, ppoll); without, it fails with EINTR. */
void setHandler(int signal, void (*handler)(int), bool restart)
{
#if defined(_WIN32)
    (void)restart;
    std::signal(signal, handler);
#else
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    /* no handler interrupts another: they share the state */
    handlerSignals(&action.sa_mask);
    action.sa_flags = restart ? SA_RESTART : 0;
    sigaction(signal, &action, nullptr);
#endif
}

/* A handler for a signal from outside, unless the program was started with
 * it ignored. */
void install(int signal, void (*handler)(int))
{
    if (!ignoredAtStart(signal)) setHandler(signal, handler, true);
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

#if !defined(_WIN32)
bool isTerminal(int fd)
{
    struct termios t;
    return tcgetattr(fd, &t) == 0;
}

/* A descriptor whose writes wait for a reader: a pipe, a terminal or a
 * socket (a file or a device such as /dev/null never waits). */
bool waitsForReader(int fd, struct stat* st)
{
    if (fd < 0 || fstat(fd, st) != 0) return false;
    return S_ISFIFO(st->st_mode) || S_ISSOCK(st->st_mode) || (S_ISCHR(st->st_mode) && isTerminal(fd));
}

/* "/proc/self/fd/<fd>" in path (32 characters). */
void descriptorPath(char* path, int fd)
{
    Text t{path, 32, 0};
    t.add("/proc/self/fd/");
    t.addInt(fd);
}

/* Takes standard output (1) or error (2) in, when it waits for a reader:
 * from here on it writes into a pipe of the program's own that never
 * waits, and its reader is kept for the delivery. A write waiting on it
 * when a handler takes it in is restarted on the new pipe. Safe in a
 * handler. */
void takeConsole(int fd)
{
    if (consoleReader[fd] != -1) return;
    struct stat st;
    if (!waitsForReader(fd, &st)) return;
    if (fd == 2 && consoleReader[1] >= 0) {
        /* both one pipe or terminal: one pipe of the program's own keeps
         * their order */
        struct stat out;
        if (fstat(consoleReader[1], &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
            dup2(1, 2);
            consoleReader[2] = -2;
            return;
        }
    }
    /* the reader's end opened anew, not to wait (the description fd shares
     * with the program's parent keeps its mode); a socket's, which is never
     * written to but asked not to wait, a copy of fd. A pipe or terminal
     * that cannot be opened anew (no /proc) stays as it is: a copy would
     * wait, and the tick cuts it off when it has no room. */
    char path[32];
    descriptorPath(path, fd);
    int reader = S_ISSOCK(st.st_mode) ? fcntl(fd, F_DUPFD_CLOEXEC, 3)
                                      : open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (reader < 0) return;
    int waiting[2];
    if (pipe2(waiting, O_NONBLOCK | O_CLOEXEC) != 0) {
        close(reader);
        return;
    }
    fcntl(waiting[1], F_SETPIPE_SZ, kConsoleWaitingRoom);
    dup2(waiting[1], fd);
    close(waiting[1]);
    consoleReader[fd] = reader;
    consoleWaiting[fd] = waiting[0];
}

/* What the reader of fd has not taken yet of what was written to it (a
 * pipe's unread bytes, a socket's or a terminal's unsent ones; a
 * pseudo-terminal always says 0, its reader is seen only by the room it
 * makes); -1 when that cannot be known. */
long untaken(int fd, bool pipe)
{
    int n = 0;
    if (ioctl(fd, pipe ? FIONREAD : TIOCOUTQ, &n) != 0) return -1;
    return n;
}

/* What waits for the reader of fd goes to it, as long as the reader takes
 * something every kConsoleReaderSeconds; then fd is the reader's own again
 * (and standard error with it when it shared the pipe). The reader takes
 * something when what it has not taken shrinks: a full pipe has room for a
 * write only once its reader has taken a whole page, which a slow reader
 * takes far longer than the limit to do. Safe in a handler. */
void deliverConsole(int fd)
{
    const int reader = consoleReader[fd];
    const int waiting = consoleWaiting[fd];
    if (reader < 0) return;
    struct stat st;
    const bool known = fstat(reader, &st) == 0;
    const bool socket = known && S_ISSOCK(st.st_mode);
    const bool pipe = known && S_ISFIFO(st.st_mode);
    char chunk[4096];
    ssize_t have = 0;
    ssize_t at = 0;
    double lastTaken = monotonicSeconds();
    long queued = untaken(reader, pipe);
    for (;;) {
        if (at == have) {
            have = read(waiting, chunk, sizeof chunk);
            at = 0;
            if (have <= 0) break;
        }
        const size_t n = static_cast<size_t>(have - at);
        const ssize_t written = socket ? send(reader, chunk + at, n, MSG_DONTWAIT | MSG_NOSIGNAL)
                                       : write(reader, chunk + at, n);
        if (written > 0) {
            at += written;
            lastTaken = monotonicSeconds();
            queued = untaken(reader, pipe);
            continue;
        }
        /* a reader that is gone, a terminal hung up */
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        const long queuedNow = untaken(reader, pipe);
        if (queuedNow >= 0 && queuedNow < queued) lastTaken = monotonicSeconds();
        queued = queuedNow;
        const double wait = kConsoleReaderSeconds - (monotonicSeconds() - lastTaken);
        if (wait <= 0.0) break;
        pollfd p = {reader, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(std::min(wait, kConsoleLookSeconds) * 1000.0) + 1);
    }
    /* the console waits for its reader again, as it did before it was
     * taken in (the copy of a socket is its own description, untouched) */
    if (!socket) {
        const int flags = fcntl(reader, F_GETFL);
        if (flags >= 0) fcntl(reader, F_SETFL, flags & ~O_NONBLOCK);
    }
    dup2(reader, fd);
    if (fd == 1 && consoleReader[2] == -2) {
        dup2(reader, 2);
        consoleReader[2] = -1;
    }
    close(reader);
    close(waiting);
    consoleReader[fd] = -1;
    consoleWaiting[fd] = -1;
}

void deliverConsoles()
{
    deliverConsole(1);
    deliverConsole(2);
}

/* An output that is a pipe, a terminal or a socket and has no room now. */
bool outputWithoutRoom(int fd)
{
    struct stat st;
    if (!waitsForReader(fd, &st)) return false;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return false;
    pollfd p = {fd, POLLOUT, 0};
    return poll(&p, 1, 0) == 0;
}

/* fd's writes fail from here on (EPIPE: a pipe without reader). */
void cutOff(int fd)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    close(ends[0]);
    dup2(ends[1], fd);
    close(ends[1]);
}

/* The tick after a terminating signal. Its interruption has ended whatever
 * call waited; an output of the program's own (its console where it was
 * not taken in, the log, the multi-simulation output) that still has no
 * room is cut off, so that the program does not wait on it again. What a
 * unit opened is the unit's: only its wait is ended. */
void tick(int)
{
    const int savedErrno = errno;
    for (int fd : {1, 2, static_cast<int>(logDescriptor), static_cast<int>(multiDescriptor)})
        if (outputWithoutRoom(fd)) cutOff(fd);
    alarm(kTickSeconds);
    errno = savedErrno;
}
#endif

/* The program's end for signal: by the signal itself where what drives
 * the program is to see it (a quit, and what bySignal says: an interrupt
 * the command died of), else code 2. Nothing in the program faulted: it
 * leaves no core. Safe in a handler. */
[[noreturn]] void endFor(int signal, bool bySignal = false)
{
#if !defined(_WIN32)
    if (bySignal || signal == SIGQUIT) {
        prctl(PR_SET_DUMPABLE, 0);
        setHandler(signal, SIG_DFL, true);
        sigset_t raised;
        sigemptyset(&raised);
        sigaddset(&raised, signal);
        sigprocmask(SIG_UNBLOCK, &raised, nullptr);
        std::raise(signal);
    }
#endif
    (void)signal;
    (void)bySignal;
    _exit(2);
}

/* Last resort from a handler: the termination text to the log, the command
 * killed, the final status, the text to the console, each without waiting,
 * the console delivered and an immediate end. The log's lines are on disk
 * already (it is written line by line), the result file is whole after
 * every row and the lines of a multi-simulation are written through, so
 * only what a handler can write is left to write. */
[[noreturn]] void endFromHandler(int signal)
{
    char buf[1500];
    const size_t n = kxConsoleSignalText(buf, sizeof buf, signal, aprintGetName());
    if (logDescriptor >= 0) kxWriteNoWait(logDescriptor, buf, n);
#if !defined(_WIN32)
    if (commandShell > 0) kill(commandShell, SIGKILL);
#endif
    terminatingFromHandler();
    kxWriteNoWait(2, buf, n);
#if !defined(_WIN32)
    deliverConsoles();
#endif
    endFor(signal);
}

/* What a terminating signal changes at once, from its handler or from the
 * close-down: the console is taken in and the tick starts. Safe in a
 * handler; from the main flow, with the handlers' signals held back. */
void whenTerminating()
{
#if !defined(_WIN32)
    takeConsole(1);
    takeConsole(2);
    setHandler(SIGALRM, tick, false);
    alarm(kTickSeconds);
#endif
}

#if !defined(_WIN32)
/* The handlers' signals held back while the main flow changes what they
 * share. */
struct HandlersHeld {
    sigset_t before;
    HandlersHeld()
    {
        sigset_t signals;
        handlerSignals(&signals);
        sigprocmask(SIG_BLOCK, &signals, &before);
    }
    ~HandlersHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};
#endif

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
    descriptorPath(path, fd);
    const int reader = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return reader >= 0 ? reader : fd;
}
#endif

/* The signal an end of input from fd (its end, a read that failed) stands
 * for: one that came with it; else, from a terminal that has hung up (its
 * session ended, the other side of a pseudo-terminal closed), the hangup,
 * also before its SIGHUP comes or when none comes (held back, ignored, not
 * the terminal's session): it polls a hangup. 0 for an end of its own: a
 * pipe whose writer has gone, or the controlling side of a pseudo-terminal
 * whose other side closed, polls a hangup too. */
int endOfInputSignal(int fd)
{
    if (pendingSignal) return pendingSignal;
#if !defined(_WIN32)
    struct stat st;
    pollfd p = {fd, POLLIN, 0};
    unsigned number = 0;
    if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) &&
        ioctl(fd, TIOCGPTN, &number) != 0)
        return SIGHUP;
#else
    (void)fd;
#endif
    return 0;
}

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
        /* the end of the input quits, as the signal it stands for (a
         * terminal that closes) when it stands for one */
        if (!readCommand(line)) {
            const int signal = endOfInputSignal(commandInput >= 0 ? commandInput : 0);
            kxConsoleTerminate(signal ? signal : SIGINT);
        }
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
#if !defined(_WIN32)
    /* the command's shell gets what the program got */
    if (commandShell > 0) kill(commandShell, signal);
#endif
    whenTerminating();
    errno = savedErrno;
}

void kxConsoleTerminate(int signal)
{
    closing = 1;
    {
#if !defined(_WIN32)
        HandlersHeld heldBack;
#endif
        whenTerminating();
    }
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
    kxConsoleDeliver();
    endFor(signal);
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
    kxSetSolverPoll(kx_res_int_poll_fast);
    install(SIGINT, kx_res_int);
    install(SIGTERM, kx_res_sig);
#if !defined(_WIN32)
    install(SIGHUP, kx_res_sig);
    install(SIGQUIT, kx_res_sig);
    /* a pipe whose reader has gone and the file-size limit fail the write
     * that meets them, which says so; they end no program */
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void kxConsoleSetInput(int fd) { commandInput = fd; }

void kxConsoleTakeStartSignals(void)
{
#if !defined(_WIN32)
    startSignals.take();
#endif
}

void kxConsoleReset(void)
{
#if !defined(_WIN32)
    alarm(0);
    startSignals.restore();
    deliverConsoles();
#endif
    called = calledSinceLast = stopit = pendingSignal = closing = held = 0;
    progress = progressSeen = commandShell = 0;
    logDescriptor = multiDescriptor = -1;
    lasttime = pendingSince = 0.0;
}

void kxConsoleClosing(void)
{
    closing = 1;
    progress = progress + 1;
}

void kxConsoleProgress(void) { progress = progress + 1; }

void kxConsoleHold(void) { held = held + 1; }

void kxConsoleRelease(void)
{
    if (held > 0) held = held - 1;
}

void kxConsoleSetLog(int fd) { logDescriptor = fd; }

void kxConsoleSetMultiOutput(int fd) { multiDescriptor = fd; }

void kxConsoleSetClock(KxConsoleClock source) { clockSource = source; }

void kxConsoleDeliver(void)
{
#if !defined(_WIN32)
    if (consoleReader[1] == -1 && consoleReader[2] == -1) return;
    std::fflush(nullptr);
    /* no handler takes the console anew while it is delivered */
    HandlersHeld heldBack;
    deliverConsoles();
#endif
}

int kxConsoleRunCommand(const char* command)
{
    if (!command) return -1;
#if defined(_WIN32)
    return std::system(command);
#else
    std::fflush(nullptr);
    /* As system() runs a command: the shell in the program's own process
     * group, the terminal left where it is (CTRL-C, CTRL-Z and a signal to
     * the group reach the command with the rest of the job), SIGINT and
     * SIGQUIT ignored and SIGCHLD held back while the program waits. The
     * shell is forked: the program goes on at once to a wait that a CTRL-Z
     * stops together with the shell, also with a shell not yet started.
     * The handlers are held back until the shell is known to them. */
    sigset_t heldBack, before;
    handlerSignals(&heldBack);
    sigaddset(&heldBack, SIGCHLD);
    sigprocmask(SIG_BLOCK, &heldBack, &before);
    if (pendingSignal) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return -1;
    }
    struct sigaction ignore, interruptBefore, quitBefore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &interruptBefore);
    sigaction(SIGQUIT, &ignore, &quitBefore);
    const pid_t pid = fork();
    const int forkError = errno;
    if (pid == 0) {
        /* the shell gets the signals as the program found them */
        startSignals.restore();
        char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command),
                              nullptr};
        execve("/bin/sh", argv, environ);
        _exit(127);
    }
    int status = -1;
    bool sent = false;
    if (pid > 0) {
        commandShell = pid;
        sigset_t waiting = before;
        sigaddset(&waiting, SIGCHLD);
        sigprocmask(SIG_SETMASK, &waiting, nullptr);
        /* a terminating signal is passed on to the shell; the tick after it
         * ends the wait, and the shell is killed (the shell is not reaped
         * before it is forgotten here: its number names no other process) */
        siginfo_t info;
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR)
            if (pendingSignal) kill(pid, SIGKILL);
        sigprocmask(SIG_BLOCK, &heldBack, nullptr);
        commandShell = 0;
        waitpid(pid, &status, 0);
        sent = pendingSignal != 0;
    }
    sigaction(SIGINT, &interruptBefore, nullptr);
    sigaction(SIGQUIT, &quitBefore, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    /* the status stays the run's, as for any end of the command */
    if (pid < 0)
        kxPrintf(2, "The command \"%.400s\" could not be started: %s\n", command, std::strerror(forkError));
    /* A shell that SIGINT or SIGQUIT ended (CTRL-C or CTRL-\ during the
     * command) while nothing was sent to the program: the program, which
     * ignored it while it waited, ends by it as a caller of system() does,
     * so that whatever drives the program sees the interrupt. A terminating
     * signal the program got decides its end itself, whatever the shell
     * then did with the one passed on to it. The run's files were all
     * written before the command started. */
    if (pid > 0 && !sent && WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if ((signal == SIGINT || signal == SIGQUIT) && !ignoredAtStart(signal)) {
            kxConsoleDeliver();
            std::fflush(nullptr);
            endFor(signal, true);
        }
    }
    return status;
#endif
}

void kxConsoleInputEnded(int fd)
{
    const int signal = endOfInputSignal(fd);
    if (signal && !closing) kxConsoleTerminate(signal);
    kx_res_int_poll(-1, 0, nullptr, nullptr);
}

void kxConsoleWaitInput(int fd)
{
    /* a wait that a signal or presses end serves them, then waits again;
     * the close-down after a terminating signal does not return */
    while (!waitForInput(fd, false)) kx_res_int_poll(-1, 0, nullptr, nullptr);
}

}  // extern "C"
