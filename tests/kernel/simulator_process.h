// A command-line simulator run as a user runs it: a child process in the
// current directory, its console read through a pipe, under a file-size limit
// and a time bound, so that a run that never ends or fills the disk fails the
// test instead of hanging it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kxtest {

struct SimulatorRun {
    int exitCode = -1;  // 1000 + signal when a signal ended it
    std::string console;
    bool bounded = true;  // ended in time with a console of bounded size
};

// Far above what any run of the tests writes or takes, also under the
// sanitizers.
constexpr rlim_t kSimulatorFileSizeLimit = 8 << 20;
constexpr int kSimulatorSecondsLimit = 120;
constexpr size_t kSimulatorConsoleLimit = 1 << 20;

// Runs program with args (args[0] is the name it is called by) in the current
// directory, which is removed first when removeDirectory is set so that
// nothing can be written there.
inline SimulatorRun runSimulator(const char* program, const std::vector<std::string>& args,
                                 bool removeDirectory = false)
{
    SimulatorRun o;
    int out[2];
    if (pipe(out) != 0) return o;
    const std::string here = std::filesystem::current_path().string();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], 1);
        dup2(out[1], 2);
        const rlimit fileSize = {kSimulatorFileSizeLimit, kSimulatorFileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        if (removeDirectory && rmdir(here.c_str()) != 0) _exit(99);
        std::vector<std::string> own(args);
        std::vector<char*> argv;
        for (std::string& a : own) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(98);
    }
    close(out[1]);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kSimulatorSecondsLimit);
    char chunk[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || o.console.size() > kSimulatorConsoleLimit) {
            o.bounded = false;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p = {out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0) break;
        o.console.append(chunk, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return o;
}

}  // namespace kxtest
