/* kxconsole: the interactive console of a standalone run and its signal
 * handlers. The handlers only record what arrived; the model evaluations and
 * the nonlinear solver poll (kx_res_int_poll, kx_res_int_poll_fast, the
 * latter reaching the solver through kxSetSolverPoll), and the poll prints the status report, prompts for commands or
 * closes the run down. Process-wide state owned here: the press counters, the
 * pending terminating signal, the command input stream and the two hooks of
 * the kernel (report and close-down), which keep this unit free of the
 * kernel's run so that every unit carrying the solver can link it. */
#ifndef KXCONSOLE_H
#define KXCONSOLE_H

#include <stddef.h>
#include <stdio.h>

#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The console's poll of the model evaluations (mode -1, no iterate); 0
 * while no console is enabled. */
int kx_res_int_poll(int nfev, int n, const double* x, const char* const* names);
/* Interrupt poll of the nonlinear solver: 0 unless an interrupt signal was
 * counted, which only the kernel's own handler does. */
int kx_res_int_poll_fast(int nfev, int n, const double* x, const char* const* names);

/* Applies one console log command (the text after the selector letter) to
 * the bits mask of *word and prints the label with the new state; returns 1
 * for "reset" (nothing changed, label and " was reset" printed), else 0. */
int logPrompt(const char* text, int* word, int mask, const char* label);

/* SIGINT handler: counts presses; two within 2 seconds, or two before a poll
 * served them, make the next poll prompt. The fifth unserved press requests
 * the close-down. */
void kx_res_int(int signal);
/* Terminating handler (SIGTERM, and SIGINT at and after a prompt): requests
 * the close-down at the next poll; once a close has begun (the close-down,
 * or the end of a run that ended by itself) it does nothing, the close ending
 * the program. Last resort: a further terminating signal when the request
 * has waited 2 seconds for a poll (a program stuck outside the polls), and
 * no file is half written, or a synchronous fault (SIGFPE, SIGILL, SIGSEGV,
 * SIGBUS), writes the final status "Failed" to "failure." and "status."
 * (unless the current instance is embedded) and the termination text (to
 * standard error and the log file), and ends the process with code 2 at
 * once. */
void kx_res_sig(int signal);

/* The close-down of a terminating signal, from the main flow: the kernel's
 * close-down hook (timer, model block, result file, integration log, the
 * final status "Failed"), then
 * the termination text for the signal at severity 0, flush, exit code 2. */
#ifdef __cplusplus
[[noreturn]]
#endif
void kxConsoleTerminate(int signal);

/* The termination text for signal in buf (at most size bytes, always
 * terminated): "\n<program> terminated since signal <n> raised" and the
 * signal's own text; the program name cut at 400 characters. Safe to call
 * from a signal handler. Returns the length. */
size_t kxConsoleSignalText(char* buf, size_t size, int signal, const char* program);

/* What the kernel adds: the status report of a probe and the close-down of a
 * run. Null hooks do nothing. */
typedef void (*KxConsoleHook)(void);
void kxConsoleSetHooks(KxConsoleHook report, KxConsoleHook closeDown);

/* Installs kx_res_int for SIGINT and kx_res_sig for SIGTERM (a new run:
 * no close has begun). */
void kxConsoleInstallHandlers(void);
/* The run's close has begun: terminating signals no longer end the
 * program, which the close ends with the status it reports. */
void kxConsoleClosing(void);
/* Around a file write that must not be cut off (a result row with the
 * count that names it, the opening and closing of the result file): no end
 * from a handler in between. Pairs nest. */
void kxConsoleHold(void);
void kxConsoleRelease(void);
/* The descriptor of the log file (-1: none), which an end from a handler
 * writes the termination text to. */
void kxConsoleSetLog(int fd);
/* Waits until fd has input, its end or an error, serving the console
 * meanwhile as a poll of the model evaluations does: the report or the
 * prompt after CTRL-C, the close-down after a terminating signal (which
 * does not return). */
void kxConsoleWaitInput(int fd);
/* Test hook: the clock, in seconds, that the handlers read (null restores
 * the monotonic clock). */
typedef double (*KxConsoleClock)(void);
void kxConsoleSetClock(KxConsoleClock source);
/* The stream commands are read from (null: standard input). */
void kxConsoleSetInput(FILE* input);
/* Forgets every press and pending signal (a new process state). */
void kxConsoleReset(void);

#ifdef __cplusplus
}
#endif

#endif /* KXCONSOLE_H */
