/* The no-wait write of kxruntime_nowait.h: plain system calls only, so that
 * a signal handler can make it. */
#include "kxruntime_nowait.h"

#include <errno.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if !defined(_WIN32)
/* The piece of a terminal's text that starts at `text`, of the `n` bytes
 * left: a control character alone, which the terminal's output processing
 * may turn into more (a line end into CR LF, a tab into spaces), each
 * taken only where the room it needs is there; else a run of characters
 * without one, which the terminal takes in one go. */
static size_t terminalPiece(const char* text, size_t n)
{
    const auto control = [](char ch) { return static_cast<unsigned char>(ch) < 0x20; };
    if (control(text[0])) return 1;
    size_t k = 1;
    while (k < n && k < KX_NOWAIT_PIECE && !control(text[k])) ++k;
    return k;
}
#endif

extern "C" size_t kxWriteNoWait(int fd, const char* text, size_t n)
{
    if (fd < 0 || text == nullptr) return 0;
    if (n > KX_NOWAIT_MAX) n = KX_NOWAIT_MAX;
    const int savedErrno = errno;
    size_t done = 0;
#if defined(_WIN32)
    /* a console or a file: Windows' C runtime has no poll */
    const int written = _write(fd, text, static_cast<unsigned>(n));
    if (written > 0) done = static_cast<size_t>(written);
#else
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (known && S_ISSOCK(st.st_mode)) {
        long written;
        do written = send(fd, text, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        while (written < 0 && errno == EINTR);
        if (written > 0) done = static_cast<size_t>(written);
    } else {
        /* A pipe that polls writable takes KX_NOWAIT_MAX bytes whole, and a
         * file whatever it is given; anything else, a terminal, only a piece
         * for each poll that finds room. */
        const bool whole = known && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode));
        while (done < n) {
            pollfd p = {fd, POLLOUT, 0};
            int ready;
            do ready = poll(&p, 1, 0);
            while (ready < 0 && errno == EINTR);
            if (ready != 1 || !(p.revents & POLLOUT) || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
            const size_t size = whole ? n - done : terminalPiece(text + done, n - done);
            long written;
            do written = write(fd, text + done, size);
            while (written < 0 && errno == EINTR);
            if (written <= 0) break;
            done += static_cast<size_t>(written);
        }
    }
#endif
    errno = savedErrno;
    return done;
}
