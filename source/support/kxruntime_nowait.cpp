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

extern "C" size_t kxWriteNoWait(int fd, const char* text, size_t n)
{
    if (fd < 0 || text == nullptr) return 0;
    if (n > KX_NOWAIT_MAX) n = KX_NOWAIT_MAX;
    const int savedErrno = errno;
    long written = -1;
#if defined(_WIN32)
    /* a console or a file: Windows' C runtime has no poll */
    written = _write(fd, text, static_cast<unsigned>(n));
#else
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) {
        do written = send(fd, text, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        while (written < 0 && errno == EINTR);
    } else {
        pollfd p = {fd, POLLOUT, 0};
        int ready;
        do ready = poll(&p, 1, 0);
        while (ready < 0 && errno == EINTR);
        if (ready == 1 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            do written = write(fd, text, n);
            while (written < 0 && errno == EINTR);
        }
    }
#endif
    errno = savedErrno;
    return written > 0 ? static_cast<size_t>(written) : 0;
}
