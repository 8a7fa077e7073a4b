/* kxconsole: the interactive console of a standalone run and its signal
 * handlers. The handlers only record what arrived; the model evaluations and
 * the nonlinear solver poll (kx_res_int_poll, kx_res_int_poll_fast, the
 * latter reaching the solver through kxSetSolverPoll), and the poll prints
 * the status report, prompts for commands or closes the run down. It also
 * runs the -c command, whose shell gets a terminating signal the program
 * gets.
 * Process-wide state owned here: the signals as the program was started
 * with them (every disposition and the mask), the press counters, the
 * signal state of the table below, the command input, the command while it runs, the
 * console taken in after a terminating signal and the three hooks of the
 * kernel (report and the two halves of the close-down), which keep this
 * unit free of the kernel's run so that every unit carrying the solver can
 * link it. */
#ifndef KXCONSOLE_H
#define KXCONSOLE_H

#include <stddef.h>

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

/* What each signal does in each state the handlers keep. "Pending" is a
 * terminating signal the program has not served yet; the program was "seen
 * going on" when a poll or a step of a close came after it; "held" is a
 * file half written (a result row with the count that names it, the
 * opening or closing of the result file).
 *
 *   state                   SIGINT               SIGTERM, SIGHUP, SIGQUIT
 *   ---------------------   ------------------   ------------------------------
 *   running, none pending   counts a press; the  pending: the next poll closes
 *                           fifth unserved one   down
 *                           acts as SIGTERM
 *   at the prompt, and      as SIGTERM           pending: the prompt closes
 *   after "c" at it                              down at once
 *   closing, none pending   counts a press (not  pending, left to the close,
 *                           while the -c         which starts no -c command;
 *                           command runs: then   the shell of one under way
 *                           ignored)             gets the signal
 *   pending, seen going on  counts a press       nothing more
 *   less than 2 s ago
 *   pending, not seen       counts a press       ends the program from the
 *   going on for 2 s                             handler
 *   held                    counts a press       never an end from the handler
 *
 * From the first terminating signal on the program waits for nothing but a
 * console reader:
 * - standard output and error that are a pipe, a terminal or a socket are
 *   taken in (a pipe or a terminal when /proc can open it anew, not to
 *   wait): what is written to them waits in a pipe of the program's own
 *   and goes to their reader when the program ends (kxConsoleDeliver), for
 *   as long as the reader takes something every 2 seconds;
 * - a tick every second (SIGALRM, never restarting what it interrupts) ends
 *   any other wait: an open, a read or a write still waiting fails with
 *   EINTR, every other output that is a pipe, a terminal or a socket and
 *   has no room is cut off (its writes fail from then on), and the wait for
 *   the -c command kills the command's shell. Only the program's own
 *   outputs are cut off: its console where it was not taken in, the log
 *   and the multi-simulation output (the status files are never waited
 *   for, the result file is a file); what a unit opened is the unit's.
 *
 * An end from the handler writes the termination text to the log, "Failed"
 * to "failure." and "status." and removes "success." (unless the current
 * instance is embedded), kills the -c command's shell, delivers the
 * console and ends with code 2. A synchronous fault (SIGFPE, SIGILL, SIGSEGV, SIGBUS)
 * ends the program from the handler at once. SIGPIPE and SIGXFSZ are
 * ignored: a write to a pipe whose reader has gone or past the file-size
 * limit fails as any failed write. Every end for a SIGQUIT, a close-down's
 * or a handler's, is by SIGQUIT itself (no core: nothing faulted), so
 * that what drives the program sees the quit; every other one is code 2.
 *
 * An end of input that stands for a signal is that signal's: one that came
 * with it, or, from a terminal that has hung up, the hangup, whether or
 * not its SIGHUP has come. */

/* SIGINT handler: counts presses; two within 2 seconds, or two before a poll
 * served them, make the next poll prompt. */
void kx_res_int(int signal);
/* Terminating handler: SIGTERM, SIGHUP, and SIGINT at and after a prompt. */
void kx_res_sig(int signal);

/* The close-down of a terminating signal, from the main flow: the kernel's
 * hook for the files that matter (the result file, the end of the
 * integration log), the termination text for the signal at severity 0,
 * then the hook for the rest (the final status "Failed", the timer, the
 * model block), flush, exit code 2. */
#ifdef __cplusplus
[[noreturn]]
#endif
void kxConsoleTerminate(int signal);

/* The termination text for signal in buf (at most size bytes, always
 * terminated): "\n<program> terminated since signal <n> raised" and the
 * signal's own text; the program name cut at 400 characters. Safe to call
 * from a signal handler. Returns the length. */
size_t kxConsoleSignalText(char* buf, size_t size, int signal, const char* program);

/* What the kernel adds: the status report of a probe, and the two halves of
 * the close-down (closeFiles before the termination text, closeRest after
 * it). Null hooks do nothing. */
typedef void (*KxConsoleHook)(void);
void kxConsoleSetHooks(KxConsoleHook report, KxConsoleHook closeFiles, KxConsoleHook closeRest);

/* Installs kx_res_int for SIGINT and kx_res_sig for SIGTERM, SIGHUP and
 * SIGQUIT and ignores SIGPIPE and SIGXFSZ: a new run, no close begun. A
 * signal the program was started with ignored (SIGINT and SIGQUIT for an
 * asynchronous command of sh, SIGHUP under nohup) gets no handler. */
void kxConsoleInstallHandlers(void);
/* The run's close has begun: terminating signals are left to it while it
 * goes on. */
void kxConsoleClosing(void);
/* A step of a close is done: the close goes on. */
void kxConsoleProgress(void);
/* Runs command through /bin/sh as system() does (in the program's process
 * group, SIGINT and SIGQUIT ignored and SIGCHLD blocked while it runs) and
 * waits for it. The shell gets every signal's disposition and the mask as
 * the program was started with them. A terminating signal sent to the
 * program is passed on to the shell, which is killed a second later; what
 * the shell does with children of its own is its matter. A shell that
 * SIGINT or SIGQUIT ended, while nothing was sent to the program, ends the
 * program by the same signal. Not started once a terminating signal has
 * come; one that cannot be started is reported (severity 2). Returns the
 * wait status, or -1 when it did not run. */
int kxConsoleRunCommand(const char* command);
/* What the program wrote to a console taken in after a terminating signal
 * goes to its reader, as long as the reader takes something every 2
 * seconds; the console is then the program's own again. Nothing to do
 * when none was taken. */
void kxConsoleDeliver(void);
/* Around a file write that must not be cut off: no end from a handler in
 * between. Pairs nest. */
void kxConsoleHold(void);
void kxConsoleRelease(void);
/* The descriptor of the log file (-1: none), which an end from a handler
 * writes the termination text to. */
void kxConsoleSetLog(int fd);
/* The descriptor of the multi-simulation output (-1: none). */
void kxConsoleSetMultiOutput(int fd);
/* After the end of input from fd that is not a file (its end, or a read
 * that failed): an end that stands for a terminating signal closes the run
 * down as that signal does (it does not return); the console is served as
 * a poll serves it. */
void kxConsoleInputEnded(int fd);
/* Waits until fd has input, its end or an error, serving the console
 * meanwhile as a poll of the model evaluations does: the report or the
 * prompt after CTRL-C, the close-down after a terminating signal (which
 * does not return). */
void kxConsoleWaitInput(int fd);
/* Test hook: the clock, in seconds, that the handlers read (null restores
 * the monotonic clock). */
typedef double (*KxConsoleClock)(void);
void kxConsoleSetClock(KxConsoleClock source);
/* Test hook: the signals as they stand now are taken for those the program
 * was started with (done once as the program starts). */
void kxConsoleTakeStartSignals(void);
/* The descriptor commands are read from (-1: standard input). */
void kxConsoleSetInput(int fd);
/* Forgets every press, pending signal and tick, delivers a console taken
 * in and gives every signal back as the program was started with it (a
 * new process state). */
void kxConsoleReset(void);

#ifdef __cplusplus
}
#endif

#endif /* KXCONSOLE_H */
