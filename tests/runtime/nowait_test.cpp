// The no-wait write: every kind of output with and without room, each
// answered at once, a full one dropping the text instead of waiting.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kxruntime_nowait.h"

namespace {

// An output to write to, and the end that reads what reached it.
struct Output {
    int fd = -1;
    int reader = -1;
};

void fill(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string chunk(4096, 'x');
    while (write(fd, chunk.data(), chunk.size()) > 0) {}
    fcntl(fd, F_SETFL, flags);  // blocking again, as a stream handed to a program is
}

Output pipeOutput(bool full, bool readerGone)
{
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    if (full) fill(ends[1]);
    if (readerGone) {
        close(ends[0]);
        ends[0] = -1;
    }
    return {ends[1], ends[0]};
}

Output socketOutput(bool full)
{
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    if (full) fill(ends[0]);
    return {ends[0], ends[1]};
}

Output fileOutput()
{
    char name[] = "/tmp/nowait_XXXXXX";
    const int fd = mkstemp(name);
    const int reader = open(name, O_RDONLY);
    unlink(name);
    return {fd, reader};
}

Output terminalOutput()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    const int slave = open(ptsname(master), O_WRONLY | O_NOCTTY);
    return {slave, master};
}

std::string readAll(int fd)
{
    std::string got;
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char buf[8192];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    return got;
}

TEST(NoWaitWrite, WritesWhereThereIsRoomAndDropsWhereThereIsNone)
{
    // a reader that has gone must not end the process by SIGPIPE
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &ignore, &old);
    const std::string line = "simulate: cannot remove the temporary folder /tmp/x: Directory not empty\n";
    const std::string longLine(KX_NOWAIT_MAX + 100, 'y');
    struct Case {
        const char* what;
        std::function<Output()> make;
        const std::string& text;
        size_t expected;  // bytes written and read back
        bool readable;
    } cases[] = {
        {"an empty pipe", [] { return pipeOutput(false, false); }, line, line.size(), true},
        {"a full pipe", [] { return pipeOutput(true, false); }, line, 0, false},
        {"a pipe whose reader has gone", [] { return pipeOutput(false, true); }, line, 0, false},
        {"a line longer than a pipe takes whole", [] { return pipeOutput(false, false); }, longLine,
         KX_NOWAIT_MAX, true},
        {"a socket with room", [] { return socketOutput(false); }, line, line.size(), true},
        {"a full socket", [] { return socketOutput(true); }, line, 0, false},
        {"a file", fileOutput, line, line.size(), true},
        {"a terminal", terminalOutput, line, line.size(), true},
        {"no descriptor", [] { return Output{}; }, line, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Output out = c.make();
        errno = EINTR;
        EXPECT_EQ(kxWriteNoWait(out.fd, c.text.data(), c.text.size()), c.expected);
        EXPECT_EQ(errno, EINTR);
        if (c.readable) {
            std::string got = readAll(out.reader);
            if (c.what == std::string("a terminal")) {
                // the terminal's line discipline turns "\n" into "\r\n"
                const size_t at = got.find("\r\n");
                if (at != std::string::npos) got.erase(at, 1);
            }
            EXPECT_EQ(got, c.text.substr(0, c.expected));
        }
        if (out.fd >= 0) close(out.fd);
        if (out.reader >= 0) close(out.reader);
    }
    sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
