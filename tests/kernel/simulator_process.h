// A command-line simulator run as a user runs it: a child process in the
// current directory, its console read through a pipe (or a pseudo-terminal,
// as a user at a terminal types at it), under a file-size limit and a time
// bound, so that a run that never ends or would fill the disk fails the test
// instead of hanging it (past the limit its writes fail).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ending_process.h"

namespace kxtest {

struct SimulatorRun {
    int exitCode = -1;  // 1000 + signal when a signal ended it
    std::string console;
    bool bounded = true;  // ended in time with a console of bounded size
};

// Far above what any run of the tests writes or takes, also under the
// sanitizers on a slow loaded machine: on two cores kept busy the longest
// case of these tests took 7 s there, the longest test (five cases) 37 s
// while both builds' kernel tests ran on them. The time bound is that of
// every wait of these tests: it ends a hang, it does not judge the speed
// of a run.
constexpr rlim_t kSimulatorFileSizeLimit = 8 << 20;
constexpr int kSimulatorSecondsLimit = 120;
constexpr size_t kSimulatorConsoleLimit = 1 << 20;

// A simulator started and still to be finished: its process, the parent's
// end of its console and what the console showed so far.
struct RunningSimulator {
    pid_t pid = -1;
    int console = -1;
    SimulatorRun run;
    std::chrono::steady_clock::time_point deadline;
    bool finished = false;
    RunningSimulator() = default;
    RunningSimulator(const RunningSimulator&) = delete;
    RunningSimulator(RunningSimulator&& o) noexcept
        : pid(o.pid), console(o.console), run(o.run), deadline(o.deadline), finished(o.finished)
    {
        o.pid = -1;
        o.console = -1;
    }
    RunningSimulator& operator=(RunningSimulator&& o) noexcept
    {
        std::swap(pid, o.pid);
        std::swap(console, o.console);
        std::swap(run, o.run);
        std::swap(deadline, o.deadline);
        std::swap(finished, o.finished);
        return *this;
    }
    // A test that gave up on it leaves no child behind.
    ~RunningSimulator()
    {
        if (console >= 0) close(console);
        if (pid > 0 && !finished) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A descriptor put at the number a call is given (as "#7") for as long as
// the object lives, without assuming which numbers are free: whatever holds
// that number (a descriptor the suite was started with, say) is moved aside
// meanwhile and put back after, as it was. Without a descriptor the number
// is only made free. fd, when given, is the object's from then on.
class DescriptorAt {
public:
    DescriptorAt(int number, int fd) : number_(number)
    {
        if (fd < 0) return;  // a failed open, say: nothing to put there
        if (fd != number) {
            if (!moveAside() || dup2(fd, number) != number) return;
            close(fd);
        }
        placed = held_ = true;
    }
    explicit DescriptorAt(int number) : number_(number)
    {
        placed = moveAside() && (aside_ < 0 || close(number) == 0);
    }
    DescriptorAt(const DescriptorAt&) = delete;
    DescriptorAt& operator=(const DescriptorAt&) = delete;
    ~DescriptorAt()
    {
        if (held_) close(number_);
        if (aside_ >= 0) {
            dup2(aside_, number_);
            fcntl(number_, F_SETFD, flags_);
            close(aside_);
        }
    }
    bool placed = false;  // the number holds fd (or nothing) now

private:
    // A copy of what holds the number, if anything, under a number of its
    // own that no program started meanwhile inherits.
    bool moveAside()
    {
        flags_ = fcntl(number_, F_GETFD);
        return flags_ < 0 || (aside_ = fcntl(number_, F_DUPFD_CLOEXEC, 0)) >= 0;
    }
    int number_;
    bool held_ = false;  // the number holds the object's fd
    int flags_ = -1;     // those of the descriptor moved aside
    int aside_ = -1;
};

// An input file's text with the leading number of the line that carries
// comment replaced.
inline std::string setting(std::string text, const std::string& comment, const std::string& value)
{
    const size_t at = text.find(comment);
    const size_t line = text.rfind('\n', at) + 1;
    const size_t first = text.find_first_not_of(' ', line);
    const size_t end = text.find(' ', first);
    return text.replace(first, end - first, value);
}

// Starts program with args (args[0] is the name it is called by) in the
// current directory, which is removed first when removeDirectory is set so
// that nothing can be written there. With terminal the child's console is a
// pseudo-terminal that is its controlling terminal: CTRL-C written to it
// interrupts the child as the terminal's own key would. With input, the
// child reads that descriptor as its descriptor inputAs (0: standard input).
// With out (and err), its standard output (and error) are those descriptors
// and the test reads no console. A hangup, an interrupt and a quit end it
// as in a terminal session, whatever the test was started with, and it
// ends with the test. fileSize
// is the most bytes a file of the child may hold; inChild, when given,
// runs in the child just before the program starts.
inline RunningSimulator startSimulator(const char* program, const std::vector<std::string>& args,
                                       bool removeDirectory = false, bool terminal = false,
                                       int input = -1, int inputAs = 0, int out = -1, int err = -1,
                                       rlim_t fileSize = kSimulatorFileSizeLimit,
                                       const std::function<void()>& inChild = nullptr)
{
    RunningSimulator r;
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSimulatorSecondsLimit);
    const std::string here = std::filesystem::current_path().string();
    const bool ownConsole = out < 0;
    int console[2] = {-1, -1};
    if (!terminal && ownConsole && pipe(console) != 0) return r;
    std::fflush(nullptr);
    int master = -1;
    const pid_t test = getpid();
    const pid_t pid = terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
    if (pid == 0) {
        if (!endsWithParent(test)) _exit(96);
        if (!terminal && ownConsole) {
            close(console[0]);
            dup2(console[1], 1);
            dup2(console[1], 2);
            // the console is 1 and 2 alone: what the child starts holds
            // no other end of it
            if (console[1] > 2) close(console[1]);
        }
        else if (!terminal) {
            dup2(out, 1);
            dup2(err >= 0 ? err : out, 2);
        }
        for (int ended : {SIGHUP, SIGINT, SIGQUIT}) signal(ended, SIG_DFL);
        if (input >= 0 && (input == inputAs ? fcntl(input, F_SETFD, 0) : dup2(input, inputAs)) < 0)
            _exit(97);
        const rlimit fileSizeLimit = {fileSize, fileSize};
        setrlimit(RLIMIT_FSIZE, &fileSizeLimit);
        if (removeDirectory && rmdir(here.c_str()) != 0) _exit(99);
        std::vector<std::string> own(args);
        std::vector<char*> argv;
        for (std::string& a : own) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        if (inChild) inChild();
        execv(program, argv.data());
        _exit(98);
    }
    if (!terminal && ownConsole) close(console[1]);
    r.pid = pid;
    r.console = terminal ? master : console[0];
    if (pid < 0) {
        if (r.console >= 0) close(r.console);
        r.console = -1;
    }
    return r;
}

// Reads what the console shows within at most milliseconds; false when the
// console ended (the child closed it) or the bounds are exceeded, which
// kills the child. Without a console to read it only lets some time pass.
inline bool readConsole(RunningSimulator& r, int milliseconds)
{
    if (r.console < 0 && r.pid > 0 && !r.finished) {
        // no console to read: only the time passes
        if (std::chrono::steady_clock::now() > r.deadline) {
            r.run.bounded = false;
            kill(r.pid, SIGKILL);
            return false;
        }
        usleep(static_cast<useconds_t>(std::min(milliseconds, 20)) * 1000);
        return true;
    }
    if (r.console < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        r.deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || r.run.console.size() > kSimulatorConsoleLimit) {
        r.run.bounded = false;
        kill(r.pid, SIGKILL);
        return false;
    }
    pollfd p = {r.console, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), milliseconds))) <= 0)
        return true;
    char chunk[65536];
    const ssize_t n = read(r.console, chunk, sizeof chunk);
    if (n <= 0) return false;  // a pseudo-terminal reads EIO once the child closed it
    r.run.console.append(chunk, static_cast<size_t>(n));
    return true;
}

// Reads the console until done() holds (true), or until the console ends or
// the bounds are exceeded (false).
inline bool readConsoleUntil(RunningSimulator& r, const std::function<bool()>& done)
{
    while (!done())
        if (!readConsole(r, 50)) return done();
    return true;
}

// Reads the console to its end and waits for the child (without a console
// to read, within the time bound).
inline SimulatorRun finishSimulator(RunningSimulator& r)
{
    if (r.pid < 0) return r.run;
    while (r.console >= 0 && readConsole(r, 1000)) {}
    if (r.console >= 0) close(r.console);
    r.console = -1;
    int status = 0;
    while (waitpid(r.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > r.deadline) {
            r.run.bounded = false;
            kill(r.pid, SIGKILL);
            waitpid(r.pid, &status, 0);
            break;
        }
        usleep(20000);
    }
    r.finished = true;
    r.run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return r.run;
}

inline SimulatorRun runSimulator(const char* program, const std::vector<std::string>& args,
                                 bool removeDirectory = false)
{
    RunningSimulator r = startSimulator(program, args, removeDirectory);
    return finishSimulator(r);
}

}  // namespace kxtest
