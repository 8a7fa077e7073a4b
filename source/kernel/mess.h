/* mess: message exchange with a controlling program through small files in
 * the working directory. The kernel writes its progress ("status.") and its
 * final status ("success.", "failure.", "status."), and takes a stop message
 * ("stop.") and request lines ("request.": "Stop", or "set" requests for an
 * installable handler). A file is taken by moving it to its backup name
 * first, so each message is consumed once while the other program may write
 * the next one.
 *
 * Process-wide state owned here: the installed request handler, the
 * processor-clock mark of the last progress line and the clock source. */
#ifndef MESS_H
#define MESS_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A request handler: the request text, then the current time (null when the
 * caller has no vectors), the states, the parameters and the auxiliary
 * variables of the block. */
typedef void (*KxRequestHandler)(const char* text, double* time, double* states,
                                 double* parameters, double* auxiliaries);
typedef void (*KxRequestLineHandler)(const char* line);

/* Writes text and a line break into fileName (replacing it), trying up to
 * 100 times to open it. 1 written, 0 not. No message file is waited for: a
 * FIFO nobody reads cannot be written, and one nobody writes to reads as
 * empty. */
int DeliverMessage(const char* fileName, const char* text);
/* Takes the message fileName: its first line (at most 99 characters) into
 * line, which holds 100 characters. 1 when a message was taken, else 0. */
int ReceiveMessage(const char* fileName, char* line);
/* Takes fileName and hands every line (at most 1999 characters) to handler
 * (with a, b, c, d) and to lineHandler, either of which may be null. 1 when
 * a file was taken, else 0. */
int ReceiveMessageAndHandleRequest(const char* fileName, double* a, double* b, double* c,
                                   double* d, KxRequestHandler handler,
                                   KxRequestLineHandler lineHandler);
/* Takes "request." with the installed handler and the stop test; returns the
 * current instance's stop request. */
int ReceiveAndHandleRequest(double* a, double* b, double* c, double* d);
/* "Stop" (with or without a line break) sets the stop request. */
void HandleRequestStop(const char* line);
/* Installs the request handler (null removes it). */
void setHandleRequest(KxRequestHandler handler);
/* The handler of "set" requests: "set <id>l <name> <value>", several
 * separated by ";"; "tscale_=" and "realtime_=" are accepted and ignored. */
void MyHandleRequest(const char* text, double* time, double* states, double* parameters,
                     double* auxiliaries);
/* The output-point hook: reports progress and services requests; 1 when the
 * run is to stop. */
int atoutputpoint_(const double* time);
/* The end-of-run report: status 1 "Finished", else "Failed", to "success."
 * or "failure." and to "status."; the result of the last delivery. */
int terminating_(const int* status);
/* A status file that could not be written, with the reason (an errno). */
typedef void (*KxStatusFileFailed)(const char* file, int error);
/* The end-of-run report of a program that answers for it: as terminating_,
 * each file that cannot be written handed to failed, and a success that
 * cannot be reported whole reported as a failure ("success." removed).
 * 1 when the status asked for is reported whole (or none is to be), else 0. */
int kxReportFinalStatus(int ok, KxStatusFileFailed failed);
/* The report of a failed run through calls a signal handler may make (no
 * stdio, no heap, no wait for a file nobody reads), for a run ended from
 * its handler: "Failed" to "failure." and "status.", and "success."
 * removed. */
void terminatingFromHandler(void);
/* Removes "success." and "failure." as an earlier call left them. */
void clearFinalStatus(void);

/* Test hook: the processor clock the output-point hook reads (null restores
 * clock()), and a reset of its clock mark. */
typedef clock_t (*KxProcessorClock)(void);
void kxSetProcessorClock(KxProcessorClock source);
void kxResetProgressClock(void);

#ifdef __cplusplus
}
#endif

#endif /* MESS_H */
