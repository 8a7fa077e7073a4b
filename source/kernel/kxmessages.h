/* kxmessages: the simulator kernel's message printers for f2c-style callers.
 * disstr_ prints a fixed-length text as one plain line of the log.
 *
 * Owns no state: everything goes through the log printer aprint. */
#ifndef KXMESSAGES_H
#define KXMESSAGES_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints the first textlen characters of text (at most 998) and a line
 * break, as plain output (severity 0). Returns 0. */
int disstr_(const char* text, long textlen);

#ifdef __cplusplus
}
#endif

#endif /* KXMESSAGES_H */
