/* kxend: ending a kernel run and reporting it: the integration log (start,
 * probe, end with statistics and event warnings), the terminal evaluation,
 * corvsimClose with the final-state file, the input signals at the start of
 * a run, and the small services of the kernel's f2c code. No state of its
 * own; everything lives in the current instance block. */
#ifndef KXEND_H
#define KXEND_H

#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Integration log: *status 0 start, 3 probe, 1 normal end, 2 (any other)
 * failure. Returns 0. */
int aadsbl_(const int* status);
/* Brings the outputs up to date and, for action 5, calls the model's terminal
 * section (when flag is given and non-zero; *flag becomes its result) and
 * writes the final result point. */
void evaluateTerminalSection(int* flag, int action);
/* Ends a run: terminal section and final-state file, result file, model
 * block, tables, summaries, input signals, the final status to a controlling
 * program, the user's command when doCommand is set (kxConsoleRunCommand:
 * none once a terminating signal has come), and the console taken in after
 * one (kxConsoleDeliver). ok 1 for a run that ended normally; record is the
 * run's input-file record (copied: the final states are written from the
 * copy). Returns ok as it stands at the end (0 after a failed terminal
 * call), or -1 when an output file (final states, result file, log, status
 * files) could not be written whole, said naming the file; the final status
 * is then "Failed". */
int corvsimClose(int ok, int action, int doCommand, const char* command, AcorvsimRecord record);
/* Reads the input signals at the start of a run into u and the record's input
 * entries. 0 success, 1 failure, else the reader's status. */
int readInputSignals(const char* file, AcorvsimRecord* record, int printFlag, int* indexAbscissa);
/* Turns record into the final-state record of the current point. */
void finalCom2acorvsim(AcorvsimRecord* record);

/* The integer left-aligned and blank-padded into text[0..length); a number
 * wider than the field fills it with '*'. */
int aads_i2c__(const int* value, char* text, int length);
/* The real in exponent form with *digits digits after the point, left-aligned
 * and blank-padded; too wide for the field: '*'. */
int aads_d2c__(const double* value, const void* ignored, const int* digits, char* text,
               int length);
/* The model's request for its next communication increment (grid 4). */
double increment(double x);
/* The first length characters of a blank-padded text without its trailing
 * blanks, NUL-terminated (destination holds length + 1). */
void corvsimStrCopy(char* destination, const char* source, int length);
/* What a standalone program does before a run: enables the console, gives it
 * the kernel's hooks and installs the signal handlers. */
void kxConsoleEnable(void);
/* The start of the integration: its processor clock, and the run marked
 * started (kx_res_start). */
void kxStartRun(void);
/* Clock mark: flag 0 stores the clock (microseconds) in *mark and returns 0;
 * otherwise the seconds since *mark; 0 for a null mark. */
double corvsimtime2_(int flag, double* mark);

#ifdef __cplusplus
}
#endif

#endif /* KXEND_H */
