/* kxresult: the kernel's result file (an "Atrajectory" 1.1 trajectory file of
 * the selected variables, one row of time and values per output point), the
 * real-time hook of the simulation loop and the two summaries printed when a
 * run ends or the console is asked for a report. Its state lives in the
 * current instance block (field result) and is cleared by the block's
 * initialisation. */
#ifndef KXRESULT_H
#define KXRESULT_H

#include "kxaux.h"
#include "kxruntime.h"
#include "kxruntime_text.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A kernel message composed under "C" (at most 2047 characters) and printed
 * with aprint at severity. */
void kxPrintf(int severity, const char* format, ...) VRX_PRINTF_LIKE(2, 3);

/* Opens the result file of the current instance for the selected variables;
 * indexAbscissa non-zero names the first column "Index". 0 on success or when
 * lres is 0 (no file, resultRowWritten set), 1 on failure (reported; a name
 * that leads to a FIFO or a socket is refused). */
int kx_res_init(const char* fileName, int indexAbscissa);
/* Marks the integration as started (runStarted). */
void kx_res_start(void);
/* Writes the rows resultRows asks for (2: the saved block's row first, then
 * the value block's). 0 on success or when nothing is written, 1 on a write
 * error (reported once; after it no further row is written). */
int kx_res_write(void);
/* Releases the row buffers and, when results are stored, closes the file;
 * with patch non-zero a binary file's stop time in data_1 becomes t. 0, or
 * 1 when the file could not be completed (reported). */
int kx_res_close2(int patch, double t);
/* kx_res_close2(0, 0.0). */
int kx_res_close(void);
/* The simulation loop's real-time hook (grid 5): *flag 0 starts the timer,
 * else advances it into *sharedState. 0, or 2 when the timer does not start
 * or there is no row buffer to hand it (no result file). A null sharedState
 * gives 0. */
int kxshared_(const int* flag, double* tShared, int* sharedState);

/* The nonlinear-solver summary (systems by tag with their accumulated counts)
 * and the block profiling table; each prints nothing when there is nothing to
 * show. */
void VrxPrintNonlinearSolverSummary(void);
void VrxPrintCorvaneTimers(void);
/* The two summaries of given counts: n systems with their tags (null: not
 * listed) and counters; timersGenerated 0 adds the hint on block timers. */
void kxPrintNonlinearSummaryOf(int n, const char* const* tags, const int* func, const int* jac,
                               const int* calls, int timersGenerated);
void kxPrintTimersOf(const ProfilingTimer* timers, int count);

#ifdef __cplusplus
}
#endif

#endif /* KXRESULT_H */
