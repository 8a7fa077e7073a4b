// A test body that ends its process (a terminating signal's close-down, a
// fault), run in a child of the test as GoogleTest's death tests run one,
// with how it ended and what it wrote to its standard error stream checked.
// The stream is a file there as in those (a pipe or a terminal the program
// would take in), but one of memory alone: GoogleTest's capture lies in
// /tmp under a name of its own, left there when the test is interrupted.
// The child does not outlive the test: it ends with it, and so does
// whatever it starts that asks to (endsWithParent).
#pragma once

#include <fcntl.h>
#include <regex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace kxtest {

// Ends the calling process with its parent (SIGKILL); false when the parent
// has already gone, in which case it should end at once.
inline bool endsWithParent(pid_t parent)
{
    return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent;
}

// How a process ended, in words.
inline std::string endedBy(int status)
{
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + (WCOREDUMP(status) ? " (core dumped)" : "");
    return "status " + std::to_string(status);
}

// Runs body in a child process, which the body is to end; then ended(status)
// must hold and pattern (a POSIX extended expression, as GoogleTest's) be
// found in the child's standard error stream. What failed, else nothing; a
// body that returns fails.
inline std::string howItEnded(const std::function<void()>& body, const std::function<bool(int)>& ended,
                              const std::string& pattern)
{
    regex_t expression;
    if (regcomp(&expression, pattern.empty() ? "()" : pattern.c_str(), REG_EXTENDED) != 0)
        return "not a regular expression: " + pattern;
    const int err = memfd_create("stderr", MFD_CLOEXEC);
    int lived[2];  // written to by a body that returned
    if (err < 0 || pipe2(lived, O_CLOEXEC) != 0) {
        regfree(&expression);
        if (err >= 0) close(err);
        return std::string("no file or pipe: ") + std::strerror(errno);
    }
    std::fflush(nullptr);
    const pid_t test = getpid();
    const pid_t child = fork();
    if (child == 0) {
        if (!endsWithParent(test)) _exit(1);
        close(lived[0]);
        dup2(err, 2);
        body();
        const ssize_t ignored = write(lived[1], "r", 1);
        (void)ignored;
        _exit(1);
    }
    const int forkError = errno;
    close(lived[1]);
    // While it waits the test ends as any program does at a terminating
    // signal, whatever handlers its fixture put in place: an interrupt ends
    // it, and the child with it.
    const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction before[4];
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (int i = 0; i < 4; ++i) sigaction(ending[i], &byDefault, &before[i]);
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    for (int i = 0; i < 4; ++i) sigaction(ending[i], &before[i], nullptr);
    char returned = 0;
    const bool bodyReturned = read(lived[0], &returned, 1) == 1;
    close(lived[0]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = pread(err, chunk, sizeof chunk, static_cast<off_t>(text.size()))) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    close(err);
    std::string failure;
    if (child < 0)
        failure = std::string("no child process: ") + std::strerror(forkError);
    else if (bodyReturned)
        failure = "the body returned instead of ending its process; it wrote:\n" + text;
    else if (!ended(status))
        failure = "the process ended by " + endedBy(status) + "; it wrote:\n" + text;
    else if (regexec(&expression, text.c_str(), 0, nullptr, 0) != 0)
        failure = "what the process wrote does not match \"" + pattern + "\":\n" + text;
    regfree(&expression);
    return failure;
}

}  // namespace kxtest

// EXPECT_EXIT's form, EXPECT_ENDS({ statements }, predicate, pattern), a
// message streamed to it as to EXPECT_EXIT.
#define EXPECT_ENDS(statement, predicate, pattern)                                                        \
    switch (0)                                                                                             \
    case 0:                                                                                                \
    default:                                                                                               \
        if (const std::string kxEndsFailure = ::kxtest::howItEnded([&] { statement; }, predicate, pattern); \
            kxEndsFailure.empty())                                                                         \
            ;                                                                                              \
        else                                                                                               \
            ADD_FAILURE() << kxEndsFailure
