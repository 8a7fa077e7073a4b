// The no-wait write: every kind of output with and without room, each
// answered at once, a full one dropping the text instead of waiting, a
// terminal with less room than the text taking what it has room for.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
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

// A pseudo-terminal, in its default modes (a line end written goes out as
// CR LF); with `drained`, filled and then read by that many bytes, after
// which its buffers may take some of what is written, or none.
Output terminalOutput(long drained = -1)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    const int slave = open(ptsname(master), O_WRONLY | O_NOCTTY);
    if (drained < 0) return {slave, master};
    // Filled through a descriptor of its own that does not wait, the one
    // written to left waiting as a terminal handed to a program is.
    const int filler = open(ptsname(master), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(filler, 0);
    for (size_t size = 4096; size > 0; size /= 2) {
        const std::string chunk(size, 'x');
        while (write(filler, chunk.data(), size) > 0) {}
    }
    close(filler);
    char buf[4096];
    for (long left = drained; left > 0;) {
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) break;
        const ssize_t n = read(master, buf, static_cast<size_t>(std::min<long>(left, sizeof buf)));
        if (n <= 0) break;
        left -= n;
    }
    // What was read makes room as the terminal moves what waits in its
    // buffers on, without waking a poll: once it has, the text meets a
    // terminal that says it has room, and less than the text.
    pollfd p = {slave, POLLOUT, 0};
    for (int k = 0; drained > 0 && k < 100 && poll(&p, 1, 0) == 0; ++k) usleep(10000);
    return {slave, master};
}

// A terminal filled, then read to its end: room for the whole text.
Output drainedTerminalOutput()
{
    Output out = terminalOutput(0);
    char buf[4096];
    for (pollfd p = {out.reader, POLLIN, 0}; poll(&p, 1, 200) == 1 && read(out.reader, buf, sizeof buf) > 0;) {}
    return out;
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
    std::string lines;  // of 80 bytes, to the most one call writes
    while (lines.size() < KX_NOWAIT_MAX) lines += std::string(79, 'y') + "\n";
    lines.resize(KX_NOWAIT_MAX);
    // What a terminal with some room takes: the start of the text, as far as
    // its room goes.
    constexpr size_t kStart = static_cast<size_t>(-1);
    struct Case {
        const char* what;
        std::function<Output()> make;
        const std::string& text;
        size_t expected;  // bytes written and read back, or kStart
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
        {"a terminal", [] { return terminalOutput(); }, line, line.size(), true},
        {"a full terminal", [] { return terminalOutput(0); }, lines, kStart, true},
        {"a full terminal read by 100 bytes", [] { return terminalOutput(100); }, lines, kStart, true},
        {"a full terminal read by 1,500 bytes", [] { return terminalOutput(1500); }, lines, kStart, true},
        {"a full terminal read by 2,500 bytes", [] { return terminalOutput(2500); }, lines, kStart, true},
        {"a full terminal read to its end", drainedTerminalOutput, lines, lines.size(), true},
        {"no descriptor", [] { return Output{}; }, line, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Output out = c.make();
        // Made where a call that waits for the reader can be seen to wait
        // (it is then let go by reading the output).
        auto call = std::async(std::launch::async, [&] {
            errno = EINTR;
            const size_t written = kxWriteNoWait(out.fd, c.text.data(), c.text.size());
            EXPECT_EQ(errno, EINTR);
            return written;
        });
        std::string got;
        if (call.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the call waited for the reader";
            while (call.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                got += readAll(out.reader);
        }
        const size_t written = call.get();
        if (c.expected != kStart) {
            EXPECT_EQ(written, c.expected);
        }
        if (c.readable) {
            got += readAll(out.reader);
            // what filled a terminal comes first, and its line discipline
            // turns "\n" into "\r\n"
            got.erase(0, std::min(got.find_first_not_of('x'), got.size()));
            for (size_t at = 0; (at = got.find("\r\n", at)) != std::string::npos;) got.erase(at, 1);
            EXPECT_EQ(got, c.text.substr(0, written));
        }
        if (out.fd >= 0) close(out.fd);
        if (out.reader >= 0) close(out.reader);
    }
    sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
