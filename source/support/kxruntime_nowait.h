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
/* The most a terminal is sure to take without waiting once it polls
 * writable: n_tty reports room once fewer than 256 characters wait in its
 * driver's buffer, or, on a pseudo-terminal, once its buffer takes one more
 * block of 256 bytes or more; a longer write may then wait for the reader,
 * and so may a line end (CR LF on the way out) written after text that took
 * the last of the room. */
#define KX_NOWAIT_PIECE 256

/* Writes the first KX_NOWAIT_MAX bytes of text to fd, as far as fd has room
 * now: a socket is asked not to wait; a pipe or a file is polled for room
 * with no timeout and then written once (a pipe with room takes the whole
 * text); anything else (a terminal) in pieces, each after a poll that finds
 * room: a control character alone, the text between up to KX_NOWAIT_PIECE
 * bytes. Without room the text, or its rest, is dropped. Async-signal-safe;
 * errno is kept. Returns the number of bytes written. */
size_t kxWriteNoWait(int fd, const char* text, size_t n);

#ifdef __cplusplus
}
#endif

#endif
