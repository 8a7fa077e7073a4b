/* The write a signal handler may make to an output it does not own: one
 * text to a descriptor without waiting and without opening anything, so
 * that a pipe or a terminal nobody reads, one another user owns, or a
 * process without a free descriptor never holds the handler. The
 * simulate tool's line on what stays and the simulator kernel's
 * termination text both go through it. */
#ifndef KXRUNTIME_NOWAIT_H
#define KXRUNTIME_NOWAIT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The most one call writes: a pipe takes that much whole or not at all. */
#define KX_NOWAIT_MAX 4096

/* Writes the first KX_NOWAIT_MAX bytes of text to fd, only if fd has room
 * now: a socket is asked not to wait, anything else is polled for room with
 * no timeout and then written once (a pipe with room takes the whole text).
 * Without room the text is dropped. Async-signal-safe; errno is kept.
 * Returns the number of bytes written. */
size_t kxWriteNoWait(int fd, const char* text, size_t n);

#ifdef __cplusplus
}
#endif

#endif
