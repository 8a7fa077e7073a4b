/* kxres: diagnostics of a simulator run.
 *
 * The event log "eventlog.txt" records every event iteration (time events,
 * relation changes, state selection), a summary row per iteration and, under
 * each summary, which relations triggered it and which crossing functions came
 * close to a zero that no root reported (bifurcation warnings). The error
 * statistics count, per integrator variable, how often it dominated the local
 * error ("diagnostics.txt", "diagnostics_summary.txt"). Beside them: the
 * names of the DAE iteration variables and the tags of the nonlinear systems.
 *
 * All state is in the current simulator block and its DiagnosticsUtilities
 * record; in the model units that is the default block dataNoDll, shared by
 * every instance of the unit. Nothing here raises a runtime error: a file that
 * cannot be opened is reported once, a failed allocation stores nothing.
 *
 * Two ways of keeping the event log: a run set up by the simulator kernel
 * (errCountAllocate) flushes it at most once a second after summary rows and
 * reopens it for each run; a model unit, which never runs the kernel and
 * writes only event rows, flushes after every row and keeps the file open,
 * never truncating it again, until the unit is unloaded. */
#include "kxres.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "aprint.h"
#include "kxruntime.h"
#include "kxruntime_text.h"

#if !VRX_WINDOWS_BUILD
/* The model's dimensions from the block interface; the ninth is the number of
 * relations. Referenced weakly: a program without the block interface (a test
 * of the runtime alone) has no relations to name. */
extern "C" void GetDimensions2(int*, int*, int*, int*, int*, int*, int*, int*, int*, int*, int*)
    __attribute__((weak));
#endif

namespace {

constexpr const char* kEventLogName = "eventlog.txt";
constexpr const char* kStepLogName = "diagnostics.txt";
constexpr const char* kSummaryName = "diagnostics_summary.txt";

/* The log-flag word of the registered integer block; 0 when none is
 * registered, so that every diagnostic stays off. */
int logFlags()
{
    const int* basicI = corvsimGetThreadData()->basicI;
    return basicI ? basicI[1] : 0;
}

bool flagSet(int bit) { return (logFlags() & bit) != 0; }

/* Formats under "C" into a bounded buffer. */
void formatC(char* buffer, size_t size, const char* format, ...) VRX_PRINTF_LIKE(3, 4);
void formatC(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintfC(buffer, size, format, args);
    va_end(args);
}

/* The one report of a diagnostics file that cannot be opened; errno must
 * still hold the failure of the open. */
void reportOpenFailure(const char* name)
{
    // Read first, since the formatting and printing below could change errno.
    const char* reason = std::strerror(errno);
    char text[1000];
    formatC(text, sizeof text, "Could not write to file \"%.400s\": %.400s.\n", name, reason);
    aprint(0, text);
}

/* Closes a diagnostics file; one that could not be written whole (a full
 * disk) is reported as one that cannot be opened, since neither ends the
 * run. */
void closeDiagnosticsFile(FILE* file, const char* name)
{
    // A file that was not opened is accepted, so callers need no check of their own.
    if (!file) return;
    // The error mark must be read before the close, after which the stream no longer exists. The
    // close can fail too, as it writes what is still buffered.
    const bool refused = std::ferror(file) != 0;
    errno = 0;
    if (std::fclose(file) != 0 || refused) {
        if (!errno) errno = EIO;  // an earlier write failed; its reason is gone
        reportOpenFailure(name);
    }
}

int calendarSecond() { return static_cast<int>(std::time(nullptr)); }

/* Copies a caller's text without its line ends; null when it cannot be
 * allocated. */
char* copyWithoutNewlines(const char* text)
{
    // Removing line ends can only shorten the text, so its full length is enough. The caller frees
    // the copy.
    char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    if (copy) remove_newline(copy, text);
    return copy;
}

#if VRX_WINDOWS_BUILD
// In this build every run is treated as a unit, so each written row is flushed, and no table of
// iteration names is consulted.
bool kernelRun() { return false; }
int iterationNameCapacity() { return 0; }
#else
bool kernelRun()
{
    // Reads the record directly instead of through GetDiagnosticsUtilities, so that asking does
    // not create one.
    const DiagnosticsUtilities* d = corvsimGetThreadData()->diagnostics;
    return d && d->kernelRun;
}

int iterationNameCapacity()
{
    const DiagnosticsUtilities* d = corvsimGetThreadData()->diagnostics;
    return d ? d->iterationNameCapacity : 0;
}

void markKernelRun(DiagnosticsUtilities* d)
{
    // The record is null if it could not be allocated. The run then counts as a unit and flushes
    // after every written row.
    if (d) d->kernelRun = 1;
}
#endif

/* ---- event log texts ---- */

#if VRX_WINDOWS_BUILD
constexpr const char* kEventLogHeader =
    "Event iteration details;;;;Time;Type(s) logged in kxlog\n"
    "Iteration;Event type;Expression;Result\n\n";
#else
// Rows find their columns by counting semicolons against this header: four put a summary's time
// under "Time", seven put a cause under the second "Expression", and nine put a warning under the
// third.
constexpr const char* kEventLogHeader =
    "Event iteration details;;;;Event summary;;;Triggering expression;;Bifurcation warning\n"
    "Iteration;Event type;Expression;Result;Time;Type(s) logged in kxlog;Iteration failed;"
    "Expression;Crossing;Expression;Crossing;Residual\n\n";
#endif

/* Event types: the "Event type" column and the bits of a summary's mask. */
enum EventType { TimeEvent = 1, InputTimeEvent = 2, StateEvent = 4, StepEvent = 8 };

/* Result texts of a state-event row for the result codes 3, 4 and 5 (a
 * three-valued relation); 2 prints the value, 0 "false", others "true". */
constexpr const char* kSignTexts[] = {" == 0", " > 0", " < 0"};

// The buffer is used for result 2 alone; the other results return literals. It must therefore
// outlive the use of the returned pointer.
const char* stateResultText(int result, double value, char* buffer, size_t size)
{
    if (result == 2) {
        formatC(buffer, size, "%.16g", value);
        return buffer;
    }
    if (result >= 3 && result <= 5) return kSignTexts[result - 3];
    return result == 0 ? "false" : "true";
}

/* One event row; true when something was written. */
bool writeEventRow(FILE* log, int iteration, int type, const char* text, int result,
                   double value)
{
    char* copy = text ? copyWithoutNewlines(text) : nullptr;
    // If the copy cannot be allocated, the original text is printed, line ends included, rather
    // than losing the row.
    const char* t = copy ? copy : text;
    bool wrote = true;
    switch (type) {
    case TimeEvent:
        // For a time event, result 1 prints the given text, while 0 and -1 build the condition
        // from the value. With the value 2.5 they give "time >= 2.5" and "time < 2.5".
        if (result == 1) {
            if (t) fprintfC(log, "%d;%d;%.400s;\n", iteration, 1, t);
            else wrote = false;
#if !VRX_WINDOWS_BUILD
        } else if (result == 0) {
            fprintfC(log, "%d;%d;time >= %.16g;\n", iteration, 1, value);
        } else if (result == -1) {
            fprintfC(log, "%d;%d;time < %.16g;\n", iteration, 1, value);
#endif
        } else {
            fprintfC(log, "%d;%d;Time event;\n", iteration, 1);
        }
        break;
    case InputTimeEvent:
#if VRX_WINDOWS_BUILD
        fprintfC(log, "%d;%d;U time event;\n", iteration, 2);
#else
        fprintfC(log, "%d;%d;Input time event;\n", iteration, 2);
#endif
        break;
    case StateEvent:
        if (t) {
            char number[40];
            fprintfC(log, "%d;%d;%s;%s\n", iteration, 4, t,
                     stateResultText(result, value, number, sizeof number));
        } else {
            wrote = false;
        }
        break;
    case StepEvent:
        // A step event leaves the iteration column empty.
        if (t) fprintfC(log, ";%d;State select;%s\n", 8, t);
        else wrote = false;
        break;
    default:
        wrote = false;
        break;
    }
    std::free(copy);
    return wrote;
}

void writeSummaryRow(FILE* log, int kind, double time, int mask, int result, int failed)
{
#if VRX_WINDOWS_BUILD
    (void)failed;
    // In this build the blank line that ends an iteration is part of the summary row, as no detail
    // lines follow it.
    if (kind == -3)
        fprintfC(log, result ? ";;;;%.16g;Initialization\n\n" : ";;;;%.16g;Initialization (off)\n\n",
                 time);
    else if (kind == -4)
        fprintfC(log, ";;;;%.16g;Termination\n\n", time);
    else
        fprintfC(log, ";;;;%.16g;%d\n\n", time, mask);
#else
    // Kinds -3 and -4 are named in words; otherwise the sum of the event types is printed, such as
    // 5 for a time event together with a state event. One line end suffices, because the detail
    // lines and the closing blank line come from VrxLogEvents.
    if (kind == -3)
        fprintfC(log, result ? ";;;;%.16g;Initialization;%d\n" : ";;;;%.16g;Initialization (off);%d\n",
                 time, failed);
    else if (kind == -4)
        fprintfC(log, ";;;;%.16g;Termination;%d\n", time, failed);
    else
        fprintfC(log, ";;;;%.16g;%d;%d\n", time, mask, failed);
#endif
}

#if !VRX_WINDOWS_BUILD

/* Warning mark of crossing function k; a missing array, or an entry past the
 * crossing functions it was made for, holds no mark. */
int markAt(const DiagnosticsUtilities* d, int k)
{
    if (!d->warningMarks || k < 0 || k >= d->crossingCount) return 0;
    return d->warningMarks[k];
}

bool relationFired(const DiagnosticsUtilities* d, int r)
{
    // Relation r owns the crossing functions 2r and 2r + 1, and a mark of -1 on either means that
    // it fired.
    return markAt(d, 2 * r) == -1 || markAt(d, 2 * r + 1) == -1;
}

bool relationApproaching(const DiagnosticsUtilities* d, int r)
{
    // A relation that fired is excluded even if its other crossing function carries a warning, so
    // it cannot appear as cause and warning under one summary.
    return !relationFired(d, r) && (markAt(d, 2 * r) == 1 || markAt(d, 2 * r + 1) == 1);
}

const char* relationText(char* const* texts, int r)
{
    return texts && texts[r] ? texts[r] : "Not available";
}

/* Mean of the recorded crossing values of relation r that carry a warning;
 * empty without recorded values. */
void relationResidual(const DiagnosticsUtilities* d, int r, char* buffer, size_t size)
{
    // With values 0.25 and 0.75 both marked, the text is 0.5; with one marked, it is that value.
    // Because markAt returns 0 outside the arrays, it also guards the index into the values.
    buffer[0] = '\0';
    if (!d->warningValues) return;
    double sum = 0.0;
    int count = 0;
    for (int k = 2 * r; k <= 2 * r + 1; ++k) {
        if (markAt(d, k) == 1) {
            sum += d->warningValues[k];
            ++count;
        }
    }
    if (count > 0) formatC(buffer, size, "%.16g", sum / count);
}

/* The lines under a summary row: causes in columns 8 and 9 (step event, time
 * event, input time event, then each relation that fired) paired line by line
 * with warnings from column 10 on (time event near, input time event near,
 * then each relation that approached zero without firing). */
void writeDetailLines(FILE* log, DiagnosticsUtilities* d, int mask)
{
    // The count is negative until the model's dimensions have been read, which here means no
    // relations.
    const int n = d->relationCount > 0 ? d->relationCount : 0;
    /* Phases of each column: 0 step event, 1 time event, 2 input time event,
     * 3 relations. */
    int triggerPhase = 0;
    // Warnings start at phase 1, as there is no warning for a step event.
    int warningPhase = 1;
    int triggerCursor = 0;
    int warningCursor = 0;
    bool notSupportedDone = false;

    // Runs until both columns are exhausted. Every pass moves a phase or a cursor of an unfinished
    // column forward, so the loop ends.
    while (triggerCursor < n || warningCursor < n || triggerPhase < 3 || warningPhase < 3) {
        bool lineWritten = false;
        bool triggerWritten = false;

        if (triggerPhase == 0) {
            triggerPhase = 1;
            if (mask & StepEvent) {
                fprintfC(log, ";;;;;;;Step event;");
                triggerWritten = true;
            }
        }
        // A phase that writes nothing falls through to the next in the same pass, so an absent
        // cause costs no line.
        if (!triggerWritten && triggerPhase == 1) {
            triggerPhase = 2;
            if (mask & TimeEvent) {
                fprintfC(log, ";;;;;;;Time event;");
                triggerWritten = true;
            }
        }
        if (!triggerWritten && triggerPhase == 2) {
            triggerPhase = 3;
            if (mask & InputTimeEvent) {
                fprintfC(log, ";;;;;;;Input time event;");
                triggerWritten = true;
            }
        }
        if (!triggerWritten && triggerPhase == 3 && triggerCursor < n) {
            int r = triggerCursor;
            while (r < n && !relationFired(d, r)) ++r;
            if (r < n) {
                fprintfC(log, ";;;;;;;%.400s;%.400s", relationText(d->expressions, r),
                         relationText(d->crossings, r));
                triggerWritten = true;
                triggerCursor = r + 1;
            } else {
                // No further relation fired. Moving the cursor to the end finishes this column
                // while the warnings may still continue.
                triggerCursor = n;
            }
        }
        lineWritten = triggerWritten;

        // A written cause has already reached column 9, so one semicolon leads to column 10; an
        // empty one needs all nine.
        const char* prefix = triggerWritten ? ";" : ";;;;;;;;;";
        bool warningWritten = false;
        // Applies if the step event is the sole cause. The remark is written once, then the
        // warning column is closed so that the loop can end.
        if (mask == StepEvent) {
            if (!notSupportedDone) {
                fprintfC(log, "%sNot supported;;", prefix);
                notSupportedDone = true;
                warningWritten = true;
            }
            warningPhase = 3;
            warningCursor = n;
        } else if (d->warningFlag == 0) {
            warningPhase = 3;
            warningCursor = n;
        } else {
            if (warningPhase == 1) {
                warningPhase = 2;
                // A negative distance means that no event is near. One that actually occurred in
                // this iteration is a cause and is not repeated as a warning.
                if (d->timeEventDistance >= 0 && !(mask & TimeEvent)) {
                    fprintfC(log, "%sTime event;;%.16g", prefix, d->timeEventDistance);
                    warningWritten = true;
                }
            }
            if (!warningWritten && warningPhase == 2) {
                warningPhase = 3;
                if (d->inputEventDistance >= 0 && !(mask & InputTimeEvent)) {
                    fprintfC(log, "%sInput time event;;%.16g", prefix, d->inputEventDistance);
                    warningWritten = true;
                }
            }
            if (!warningWritten && warningPhase == 3 && warningCursor < n) {
                int r = warningCursor;
                while (r < n && !relationApproaching(d, r)) ++r;
                // The cursor remembers where the search stopped, so the next line continues with
                // the relation after this one.
                if (r < n) {
                    char residual[40];
                    relationResidual(d, r, residual, sizeof residual);
                    fprintfC(log, "%s%.400s;%.400s;%s", prefix, relationText(d->expressions, r),
                             relationText(d->crossings, r), residual);
                    warningWritten = true;
                    warningCursor = r + 1;
                } else {
                    warningCursor = n;
                }
            }
        }
        lineWritten = lineWritten || warningWritten;
        // The last pass may find nothing in either column and must not leave an empty line.
        if (lineWritten) fprintfC(log, "\n");
    }

    if (d->warningMarks) {
        // Bounded by both sizes: three relations but four crossing functions clear four marks.
        // Without this the same causes would appear again under the next summary.
        int clear = 2 * n < d->crossingCount ? 2 * n : d->crossingCount;
        for (int k = 0; k < clear; ++k) d->warningMarks[k] = 0;
    }
    d->timeEventDistance = -1.0;
    d->inputEventDistance = -1.0;
}

#endif /* !VRX_WINDOWS_BUILD */

/* ---- error statistics ---- */

/* Fields of a run that errCountAllocate starts afresh, beside the table. */
void resetStepLogFields(ThreadCorvsimSimulator* b)
{
    // Pointers here and in resetEventLogFields are dropped, not closed or freed. What an earlier
    // run still holds must be released by errCountDeAllocate first.
    b->stepLogOpened = 0;
    b->stepLog = nullptr;
    b->stepLogFlushTime = 0;
}

void resetEventLogFields(ThreadCorvsimSimulator* b)
{
    b->eventLogOpened = 0;
    b->eventLog = nullptr;
    b->eventLogFlushTime = 0;
    b->eventIteration = 0;
    b->lastTimeEventCount = 0;
    b->lastStateEventCount = 0;
    b->lastStepEventCount = 0;
    b->iterationNamesCollected = 0;
    // A negative index means that no iteration variables are known, so getXnameiWithDAEVars names
    // every index as a state.
    b->firstIterationIndex = -1;
    b->iterationNames = nullptr;
    b->nonlinearTags = nullptr;
    b->nonlinearTagCount = -1;
    b->nonlinearTagsCollected = 0;
    b->diagnostics = nullptr;
}

void allocateCountTable(ThreadCorvsimSimulator* b, int n)
{
    std::free(b->errorCountBuffer);
    // A model without variables gets a table of one entry, so that the pointer is null only after
    // a failed allocation or for a negative count.
    int size = n == 0 ? 1 : n;
    b->errCountSize = size;
    b->errorCountBuffer = size > 0 ? static_cast<ErrCountEntry*>(
                                  std::calloc(static_cast<size_t>(size), sizeof(ErrCountEntry)))
                            : nullptr;
}

bool hasCounts(const ErrCountEntry& e)
{
    return e.limitCount != 0 || e.dominateCount != 0 || e.exceedCount != 0;
}

// Gives the column width for the statistics: 0 and 9 need one place, 10 needs two. Counts are not
// negative, so no sign is allowed for.
int decimalDigits(int value)
{
    int digits = 1;
    while (value > 9) {
        value /= 10;
        ++digits;
    }
    return digits;
}

#if VRX_WINDOWS_BUILD
// Used as the format string itself, hence the doubled percent sign.
constexpr const char* kSummaryHeader =
    "Component;Number;Limit stepsize;Dominate error;Exceeds 10%% of error\n";
#else
constexpr const char* kSummaryHeader =
    "Component;Number;Limit stepsize;Dominate error;Exceeds 10%% of error;Simulation time;"
    "Simulation terminated\n";
#endif

/* The summary file, opened at the first entry with counts. */
struct SummaryFile {
    FILE* file = nullptr;
    // Kept apart from the file pointer so that a failed open is not tried again for every row.
    // With no row at all the file is not opened, and an older summary is left as it was.
    bool started = false;

    void row(int terminated, int index, const ErrCountEntry& e)
    {
        if (!started) {
            started = true;
            file = std::fopen(kSummaryName, "w" VRX_FOPEN_OWN);
            if (file) fprintfC(file, kSummaryHeader);
            else if (terminated) reportOpenFailure(kSummaryName);
        }
        if (!file) return;
        char line[300];
        // The limit on the name keeps the row well inside the buffer. Numbers are shown from 1.
        formatC(line, sizeof line, "\"%.100s\";%d;%d;%d;%d\n", getXnameiWithDAEVars(index),
                index + 1, e.limitCount, e.dominateCount, e.exceedCount);
        std::fputs(line, file);
    }

    void close()
    {
        closeDiagnosticsFile(file, kSummaryName);
        file = nullptr;
    }
};

/* The process-wide event log of a unit is closed when the unit is unloaded. */
struct UnloadHook {
    // Runs when the unit is unloaded or the process exits normally, and the close writes out
    // whatever is still buffered.
    ~UnloadHook() { VrxKxResUnload(); }
} unloadHook;

}  // namespace

/* ========================================================================== */
/* Event log                                                                   */
/* ========================================================================== */

extern "C" void remove_substring(char* buffer, const char* pattern)
{
    size_t length = std::strlen(pattern);
    // An empty pattern matches at every position without shortening the text, so the loop below
    // would not end.
    if (length == 0) return;
    char* p = buffer;
    // The search resumes where the tail was moved to, so adjacent matches are found: two line ends
    // in a row both go. A match that starts before that point because of the removal is not looked
    // for.
    while ((p = std::strstr(p, pattern)) != nullptr)
        std::memmove(p, p + length, std::strlen(p + length) + 1);
}

extern "C" void remove_newline(char* destination, const char* source)
{
    // An overlapping move, so that source and destination may be the same buffer. The destination
    // needs room for the whole source, because the line ends are removed after the copy.
    std::memmove(destination, source, std::strlen(source) + 1);
    remove_substring(destination, "\n");
}

extern "C" void openEventLog(void)
{
    ThreadCorvsimSimulator* b = corvsimGetThreadData();
    if (!b->basicI) return;
    if (!flagSet(VRX_LOG_EVENTS) && !flagSet(VRX_LOG_EVENTS_AT_INIT)) return;
    if (b->eventLogOpened == 1) return;
    // A file that is already held is kept, since opening it again would truncate it.
    if (!b->eventLog) {
        errno = 0;
        b->eventLog = std::fopen(kEventLogName, "w" VRX_FOPEN_OWN);
    }
    // Set whether or not the open succeeded, so that a failure is tried and reported once.
    b->eventLogOpened = 1;
    if (b->eventLog) {
        fprintfC(b->eventLog, "%s", kEventLogHeader);
        if (!kernelRun()) std::fflush(b->eventLog);
    } else {
        reportOpenFailure(kEventLogName);
    }
}

extern "C" void VrxLogEvents(int kind, double time, int type, const char* text, int result,
                             double value)
{
    ThreadCorvsimSimulator* b = corvsimGetThreadData();
    if (!b->basicI || !flagSet(VRX_LOG_EVENTS)) return;
    // A positive kind writes nothing; it is the iteration number that later event rows will show.
    // Of the others, -1 is an event row, -2 to -4 are summaries, -5 marks the iteration as failed
    // and -6 asks to drop an empty summary.
    if (kind > 0) {
        b->eventIteration = kind;
        return;
    }
    // The file is opened by the first call that may write. The failure mark is cleared with it, so
    // nothing from before the log began reaches the first summary.
    if (b->eventLogOpened == 0) {
        openEventLog();
        b->iterationFailed = 0;
    }
    FILE* log = b->eventLog;
    bool wrote = false;
    const bool summary = kind >= -4 && kind <= -2;

#if VRX_WINDOWS_BUILD
    if (summary) {
        if (log) {
            writeSummaryRow(log, kind, time, type, result, 0);
            wrote = true;
        }
        b->eventIteration = 0;
    } else if (kind == -1 && log) {
        wrote = writeEventRow(log, b->eventIteration, type, text, result, value);
    }
#else
    DiagnosticsUtilities* d = GetDiagnosticsUtilities();
    // A summary is dropped if kind -6 was the last request and no event row has come since the
    // previous summary. Without a diagnostics record every summary is written.
    const bool summaries = !(d && d->skipEmptySummary && d->rowsLogged == 0);
    if (kind == -6) {
        if (d) d->skipEmptySummary = 1;
    } else if (kind == -5) {
        b->iterationFailed = 1;
    } else if (summary) {
        if (log && summaries) writeSummaryRow(log, kind, time, type, result, b->iterationFailed);
    } else if (kind == -1) {
        if (log) wrote = writeEventRow(log, b->eventIteration, type, text, result, value);
        // Counts the requested rows even if the file is missing or nothing could be printed.
        if (d) d->rowsLogged += 1;
    }
    // The request to skip lasts until the next call that gets here. A positive kind has returned
    // earlier, so setting the iteration number does not cancel it.
    if (kind != -6 && d) d->skipEmptySummary = 0;

    if (summary) {
        if (log && summaries) {
            // For a summary, type carries the sum of the event types, which selects the causes
            // listed below it.
            if (d) writeDetailLines(log, d, type);
            fprintfC(log, "\n");
            wrote = true;
        }
        // Done even if the summary was dropped or there is no file, so that the next iteration
        // starts afresh.
        b->eventIteration = 0;
        b->iterationFailed = 0;
        if (d) {
            d->rowsLogged = 0;
            d->warningFlag = 0;
        }
        if (log) {
            int now = calendarSecond();
            if (now >= b->eventLogFlushTime + 1) {
                std::fflush(log);
                b->eventLogFlushTime = now;
            }
        }
    }
#endif
    /* A unit writes rows rarely and may never end its process cleanly: each
     * row goes to the file at once. */
    if (wrote && log && !kernelRun()) std::fflush(log);
}

extern "C" void VrxKxResUnload(void)
{
    // Touches the default block alone; the log of another block is closed by errCountDeAllocate.
    // The pointer is cleared so that a second call does nothing, and eventLogOpened is left set so
    // that a later row does not reopen and truncate the file.
    if (dataNoDll.eventLog) {
        std::fclose(dataNoDll.eventLog);
        dataNoDll.eventLog = nullptr;
    }
}

#if !VRX_WINDOWS_BUILD

// The three counts are running totals. Each is compared with the last one seen, and a rise adds
// its type to the mask: totals going from 3, 5, 0 to 4, 6, 0 give 1 + 4 = 5. A rise by several
// counts as one, and a summary is requested even for an empty mask.
extern "C" void VrxUpdateEventDiagnosticsGodess(int timeEvents, int stateEvents, int stepEvents,
                                                double time)
{
    ThreadCorvsimSimulator* b = corvsimGetThreadData();
    if (!b->basicI || !flagSet(VRX_LOG_EVENTS)) return;
    int mask = 0;
    if (timeEvents > b->lastTimeEventCount) {
        mask += TimeEvent;
        b->lastTimeEventCount = timeEvents;
    }
    if (stateEvents > b->lastStateEventCount) {
        mask += StateEvent;
        b->lastStateEventCount = stateEvents;
    }
    if (stepEvents > b->lastStepEventCount) {
        mask += StepEvent;
        b->lastStepEventCount = stepEvents;
    }
    VrxLogEvents(-2, time, mask, nullptr, 0, 0.0);
}

// Stores the texts of one relation, numbered from 1, for the detail lines. It may be called again
// and again: the first texts stay, and once enough have been collected the call returns early.
extern "C" void VrxCollectCrossingExpressions(int relation, const char* expression,
                                              const char* crossing)
{
    if (!flagSet(VRX_LOG_EVENTS) || relation < 1 || !expression || !crossing) return;
    DiagnosticsUtilities* d = GetDiagnosticsUtilities();
    if (!d) return;
    if (d->relationCount < 0) {
        int dims[11] = {};
        // The weak reference is null in a program without the block interface. The zeroed
        // dimensions then give no relations, and the call ends at the next test.
        if (GetDimensions2)
            GetDimensions2(&dims[0], &dims[1], &dims[2], &dims[3], &dims[4], &dims[5], &dims[6],
                           &dims[7], &dims[8], &dims[9], &dims[10]);
        d->relationCount = dims[8] > 0 ? dims[8] : 0;
    }
    if (d->expressionsCollected >= d->relationCount || relation > d->relationCount) return;
    const size_t count = static_cast<size_t>(d->relationCount);
    if (!d->expressions) d->expressions = static_cast<char**>(std::calloc(count, sizeof(char*)));
    if (!d->crossings) d->crossings = static_cast<char**>(std::calloc(count, sizeof(char*)));
    if (!d->expressions || !d->crossings) {
        // Claiming that everything is collected stops later calls from retrying the allocation.
        d->expressionsCollected = d->relationCount;
        return;
    }
    const int r = relation - 1;
    bool stored = false;
    if (!d->expressions[r]) {
        // Line ends are removed because each text becomes part of one row of the event log. A
        // failed copy leaves the place empty, and the row then says "Not available".
        d->expressions[r] = copyWithoutNewlines(expression);
        stored = d->expressions[r] != nullptr;
    }
    if (!d->crossings[r]) {
        d->crossings[r] = copyWithoutNewlines(crossing);
        stored = stored || d->crossings[r] != nullptr;
    }
    if (stored) d->expressionsCollected += 1;
}

// Creates the record on first use; null means that there was no memory. The count -1 tells
// relations not yet asked for from a model that has none. scaleSamples starts at 0, so
// VRXBifurcationInitializeScales refuses to work until initialize_crossing_scales has prepared the
// record.
extern "C" DiagnosticsUtilities* GetDiagnosticsUtilities(void)
{
    ThreadCorvsimSimulator* b = corvsimGetThreadData();
    if (!b->diagnostics) {
        auto* d = static_cast<DiagnosticsUtilities*>(std::calloc(1, sizeof(DiagnosticsUtilities)));
        if (!d) return nullptr;
        d->relationCount = -1;
        b->diagnostics = d;
    }
    return b->diagnostics;
}

// Releases the arrays but keeps the record. The pointers and counts are cleared together, because
// readers such as markAt rely on the count to bound the index.
extern "C" void deallocate_crossing_scales(DiagnosticsUtilities* d)
{
    if (!d) return;
    std::free(d->scales);
    std::free(d->lastValues);
    std::free(d->warningMarks);
    std::free(d->warningValues);
    std::free(d->firedMarks);
    d->scales = nullptr;
    d->lastValues = nullptr;
    d->warningMarks = nullptr;
    d->warningValues = nullptr;
    d->firedMarks = nullptr;
    d->crossingCount = 0;
    d->firedCount = 0;
}

extern "C" void DeallocateDiagnosticsUtil(DiagnosticsUtilities* d)
{
    if (!d) return;
    // A count of -1 makes the loop empty, which fits, as the tables are made only once the count
    // is positive. The entries must go before the tables that hold them.
    for (int r = 0; r < d->relationCount; ++r) {
        if (d->expressions) std::free(d->expressions[r]);
        if (d->crossings) std::free(d->crossings[r]);
    }
    std::free(d->expressions);
    std::free(d->crossings);
    deallocate_crossing_scales(d);
    std::free(d);
}

extern "C" DiagnosticsUtilities* initialize_crossing_scales(void)
{
    DiagnosticsUtilities* d = GetDiagnosticsUtilities();
    if (!d) return nullptr;
    /* The record owns these arrays; a restart must not leak them. */
    std::free(d->scales);
    std::free(d->lastValues);
    std::free(d->warningMarks);
    std::free(d->warningValues);
    d->scales = nullptr;
    d->lastValues = nullptr;
    d->warningMarks = nullptr;
    d->warningValues = nullptr;
    d->crossingCount = 0;
    // The value -1 says that no scales exist yet, and VRXBifurcationInitializeScales accepts no
    // other.
    d->scaleSamples = -1;
    d->tolerance = 1e-10;
    // A negative window makes VRXBifurcationIsApproachingTime compute it anew, so that a restart
    // with other times does not keep the old one.
    d->timeWindow = -1.0;
    d->timeEventDistance = -1.0;
    d->inputEventDistance = -1.0;
    return d;
}

// Puts the caller's time span in place of the simulator block's. The checks below test setupMode
// for nonzero alone; it also makes them take the next event time from their argument.
extern "C" DiagnosticsUtilities* VRXBifurcationSetupSimulation(int flag, double, double startTime,
                                                               double stopTime,
                                                               double outputInterval)
{
    DiagnosticsUtilities* d = GetDiagnosticsUtilities();
    if (!d) return nullptr;
    d->setupMode = flag ? 2 : 1;
    d->setupStartTime = startTime;
    d->setupStopTime = stopTime;
    d->setupOutputInterval = outputInterval;
    return d;
}

// Takes the first sample of the n crossing functions at time t. Returns 1 if scales and last
// values are ready, and 0 if the record is absent, not prepared or already has its arrays, or if
// an allocation failed.
extern "C" int VRXBifurcationInitializeScales(const int* n, const double* g, double t)
{
    DiagnosticsUtilities* d = corvsimGetThreadData()->diagnostics;
    if (!d || d->scaleSamples != -1 || !n || !g || d->scales || d->warningMarks) return 0;
    if (*n < 0) return 0;
    const size_t count = static_cast<size_t>(*n);
    d->scales = static_cast<double*>(std::calloc(count, sizeof(double)));
    d->lastValues = static_cast<double*>(std::calloc(count, sizeof(double)));
    d->warningValues = static_cast<double*>(std::calloc(count, sizeof(double)));
    d->warningMarks = static_cast<int*>(std::calloc(count, sizeof(int)));
    // Arrays that were obtained stay in the record and are freed with it or by the next
    // initialize_crossing_scales.
    if (!d->scales || !d->lastValues) return 0;
    /* The marks and recorded values are read for as many crossing functions
     * as they were made for, never more. */
    d->crossingCount = d->warningMarks && d->warningValues ? *n : 0;
    // Marks without their values are of no use. With the marks gone, VRXBifurcationIsApproaching
    // returns at once.
    if (!d->warningValues) {
        std::free(d->warningMarks);
        d->warningMarks = nullptr;
    }
    int type = 4;
    int error = 0;
    blosid_(&type, &d->tolerance, &error);
    for (int i = 0; i < *n; ++i) {
        double a = std::fabs(g[i]);
        // The floor keeps the scale above zero for a function that starts at zero: 0 gives 1e-9,
        // while -3 gives 3.
        d->scales[i] = a > 1e-9 ? a : 1e-9;
        d->lastValues[i] = g[i];
    }
    d->lastTime = t;
    // One sample is now in the mean. Leaving -1 also blocks a second initialisation.
    d->scaleSamples = 1;
    return 1;
}

extern "C" void VRXBifurcationUpdateScales(const int* n, const double* g, double t)
{
    DiagnosticsUtilities* d = corvsimGetThreadData()->diagnostics;
    if (!d || d->scaleSamples == -1 || !d->scales || !d->lastValues || !n || !g) return;
    const double k = d->scaleSamples;
    const int count = *n < d->crossingCount ? *n : d->crossingCount;
    for (int i = 0; i < count; ++i) {
        // Running mean of the magnitudes: a scale of 2 after one sample and a new value of 4 give
        // (4 + 2) / 2 = 3, and a following 6 gives (6 + 2 * 3) / 3 = 4.
        d->scales[i] = (std::fabs(g[i]) + k * d->scales[i]) / (k + 1.0);
        d->lastValues[i] = g[i];
    }
    d->lastTime = t;
    d->scaleSamples += 1;
}

// Marks crossing function i, counted from 0, as fired; an i outside 0 to n - 1 clears all marks
// instead. The first call fixes the size of the array, so a larger n later does not extend it and
// higher indices are ignored.
extern "C" void VRXBifurcationJRoot(int i, const int* n)
{
    DiagnosticsUtilities* d = GetDiagnosticsUtilities();
    if (!d || !n) return;
    if (!d->firedMarks) {
        if (*n < 1) return;
        d->firedMarks = static_cast<int*>(std::calloc(static_cast<size_t>(*n), sizeof(int)));
        if (!d->firedMarks) return;
        d->firedCount = *n;
    }
    if (i < 0 || i >= *n) {
        for (int k = 0; k < d->firedCount; ++k) d->firedMarks[k] = 0;
    } else if (i < d->firedCount) {
        d->firedMarks[i] = 1;
    }
}

extern "C" int VRXBifurcationIsApproachingTime(const double* nextEvent, double t)
{
    DiagnosticsUtilities* d = corvsimGetThreadData()->diagnostics;
    if (!d) return 0;
    const ThreadCorvsimSimulator* sim = corvsimGetThreadData();
    const bool setup = d->setupMode != 0;
    // The window is 2.5 percent of the run, or of 500 output intervals if the run is at least that
    // long. A span of 10 with interval 0.01 gives 0.025 * 5 = 0.125; a span of 1 gives 0.025. It
    // is kept for the later calls.
    if (d->timeWindow < 0) {
        double h = setup ? d->setupOutputInterval : sim->outputInterval;
        double start = setup ? d->setupStartTime : sim->startTime;
        double stop = setup ? d->setupStopTime : sim->stopTime;
        double span = stop - start;
        double window = (h > 0 && span >= 500.0 * h) ? 500.0 * h : span;
        d->timeWindow = 0.025 * window;
    }
    // Old distances are cleared on each call, but warningFlag is not: it stays raised until the
    // next summary in VrxLogEvents.
    d->timeEventDistance = -1.0;
    d->inputEventDistance = -1.0;

    double e1;
    double e2;
    if (setup) {
        if (!nextEvent) return 0;
        e1 = e2 = *nextEvent;
    } else {
        e1 = sim->nextTimeEvent;
        e2 = sim->nextTimeEvent2;
    }
    /* Signed distances: an event time already passed counts as near too. */
    double distance = ((e2 - t) + (e1 - t)) / 2.0;
    if ((setup || sim->nextTimeEventPending) && distance < d->timeWindow) {
        // Stored without its sign, because a negative value stands for no event near.
        d->timeEventDistance = std::fabs(distance);
        d->warningFlag = 1;
    }
    if (!setup) {
        distance = sim->nextInputTimeEvent - t;
        if (sim->nextInputTimeEventPending && distance < d->timeWindow) {
            d->inputEventDistance = std::fabs(distance);
            d->warningFlag = 1;
        }
    }
    // May be 1 because of an earlier call, as the flag collects everything since the last summary.
    return d->warningFlag;
}

extern "C" int VRXBifurcationIsApproaching(const int* n, const double* gA, const double* gB,
                                           const int* jroot, const double* nextEvent, double tA,
                                           double tB)
{
    DiagnosticsUtilities* d = corvsimGetThreadData()->diagnostics;
    if (!d || !n || !gA || !gB || !d->scales || !d->lastValues || !d->warningMarks) return 0;
    // Without an array from the caller, the marks recorded by VRXBifurcationJRoot are used. If
    // there are none either, a function that fired could not be told from one that came near, so
    // nothing is checked.
    const int* fired = jroot ? jroot : d->firedMarks;
    if (!fired) return 0;
    const ThreadCorvsimSimulator* sim = corvsimGetThreadData();
    const bool setup = d->setupMode != 0;
    const bool fixedStep = !setup && sim->method >= 11 && sim->method <= 14;

    // Must come before the loop, since it also computes the time window that the loop compares
    // with, even if it finds no event time.
    if (VRXBifurcationIsApproachingTime(nextEvent, tB)) d->warningFlag = 1;

    // The arrays were made at different times and may differ in size, so the smallest count holds.
    // A caller's jroot must cover as many entries.
    int count = *n < d->crossingCount ? *n : d->crossingCount;
    if (!jroot && count > d->firedCount) count = d->firedCount;
    const double tol = d->tolerance;
    for (int i = 0; i < count; ++i) {
        int mark = 0;
        if (fired[i] != 0) {
            // A function that fired is a cause and is not examined as a near miss.
            d->warningMarks[i] = -1;
            continue;
        }
        const double s = d->scales[i];
        // The least movement that counts, relative to the usual size of the function, so that
        // rounding noise near zero gives no warning.
        const double band = 10.0 * s * tol;
        // Two points give the trend. The older is the stored sample, or (tA, gA) if fixedStep
        // holds. The newer is (tB, gB) in setup mode or if fixedStep holds, otherwise (tA, gA).
        const double vo = fixedStep ? gA[i] : d->lastValues[i];
        const double to = fixedStep ? tA : d->lastTime;
        const double vn = (setup || fixedStep) ? gB[i] : gA[i];
        const double tn = (setup || fixedStep) ? tB : tA;
        bool approaching;
        // A positive function must not rise from gA to gB, must have fallen by more than the band,
        // and must end within a tenth of its scale above zero or below it. A negative one is
        // treated as the mirror image.
        if (gA[i] >= 0)
            approaching = gB[i] - tol <= gA[i] && vn < vo - band && gB[i] - 0.1 * s <= 0;
        else
            approaching = gA[i] <= gB[i] + tol && vo + band < vn && gB[i] + 0.1 * s >= 0;
        if (approaching) {
            /* When the straight line through the two points reaches zero. */
            double z = tn - (tn - to) * vn / (vn - vo);
            // From 0.4 at time 0 to 0.2 at time 1 the line reaches zero at 2. With tB = 1.1 and a
            // window of 1, that is before 2.1 and counts as approaching. As long as the band is
            // not negative, the strict tests above keep vn and vo apart, so the division is
            // defined.
            approaching = z < d->timeWindow + tB;
        }
        if (approaching) {
            d->warningValues[i] = gB[i];
            mark = 1;
            d->warningFlag = 1;
        }
        // Overwritten on each check, also with 0, so the marks show the latest check while
        // warningFlag remembers earlier ones.
        d->warningMarks[i] = mark;
    }
    return d->warningFlag;
}

#endif /* !VRX_WINDOWS_BUILD */

/* ========================================================================== */
/* Error statistics                                                            */
/* ========================================================================== */

extern "C" void errCountAllocate(int n)
{
    ThreadCorvsimSimulator* b = corvsimGetThreadData();
    allocateCountTable(b, n);
    resetStepLogFields(b);
    // Must come before the next step, which fills the diagnostics pointer again; in the other
    // order the new record would be lost.
    resetEventLogFields(b);
#if !VRX_WINDOWS_BUILD
    markKernelRun(initialize_crossing_scales());
#endif
}

extern "C" void errCountAllocateGodess(int n)
{
    ThreadCorvsimSimulator* b = corvsimGetThreadData();
    // Setting up is split into two calls. A negative n prepares the event log and a new
    // diagnostics record, any other n the count table and the step log.
    if (n < 0) {
        resetEventLogFields(b);
#if !VRX_WINDOWS_BUILD
        markKernelRun(initialize_crossing_scales());
#endif
        return;
    }
    allocateCountTable(b, n);
    resetStepLogFields(b);
#if !VRX_WINDOWS_BUILD
    // Takes the existing record, if there is one, so that what the call with negative n prepared
    // is kept.
    markKernelRun(GetDiagnosticsUtilities());
#endif
}

extern "C" void errCountDeAllocate(void)
{
    ThreadCorvsimSimulator* b = corvsimGetThreadData();
    closeDiagnosticsFile(b->stepLog, kStepLogName);
    b->stepLog = nullptr;
    b->stepLogFlushTime = 0;
    b->stepLogOpened = 0;
    closeDiagnosticsFile(b->eventLog, kEventLogName);
    b->eventLog = nullptr;
    b->eventLogFlushTime = 0;
    b->eventLogOpened = 0;
    b->eventIteration = 0;
    b->lastTimeEventCount = 0;
    b->lastStateEventCount = 0;
    b->lastStepEventCount = 0;

    /* The names are released as far as their table was made, whatever the
     * block now counts as iteration variables. */
    b->iterationNamesCollected = 0;
    b->firstIterationIndex = -1;
    if (b->iterationNames) {
        // The size of the name table is kept in the diagnostics record, so the names must be
        // released before that record is.
        const int capacity = iterationNameCapacity();
        for (int k = 0; k < capacity; ++k) std::free(b->iterationNames[k]);
        std::free(b->iterationNames);
        b->iterationNames = nullptr;
    }
    std::free(b->iterationNominals);
    b->iterationNominals = nullptr;

    if (b->nonlinearTags) {
        for (int k = 0; k < b->nonlinearTagCount; ++k) std::free(b->nonlinearTags[k]);
        std::free(b->nonlinearTags);
        b->nonlinearTags = nullptr;
    }
    b->nonlinearTagCount = -1;
    b->nonlinearTagsCollected = 0;

#if !VRX_WINDOWS_BUILD
    DeallocateDiagnosticsUtil(b->diagnostics);
#endif
    b->diagnostics = nullptr;
    std::free(b->errorCountBuffer);
    // errCountSize keeps its value, so the functions that use the table test this pointer as well.
    b->errorCountBuffer = nullptr;
}

extern "C" void resetErrCount(void)
{
    ThreadCorvsimSimulator* b = corvsimGetThreadData();
    if (b->errCountSize <= 0 || !b->errorCountBuffer) return;
    for (int i = 0; i < b->errCountSize; ++i) b->errorCountBuffer[i] = ErrCountEntry{0, 0, 0};
}

// Counts which variables carried the local error of one step and writes the step to the log.
// weights and estimates hold n entries; relative says whether the weights divide or multiply.
extern "C" void updateErrCount(int order, int rejected, int n, const double* weights,
                               const double* estimates, int relative, double time, double h,
                               double error, double factor)
{
    ThreadCorvsimSimulator* b = corvsimGetThreadData();
    if (!b->basicI || !flagSet(VRX_LOG_ERROR_STATISTICS) || n < 1) return;
    if (b->stepLogOpened == 0) {
        if (!b->stepLog) {
            errno = 0;
            b->stepLog = std::fopen(kStepLogName, "w" VRX_FOPEN_OWN);
        }
        // Set even if the open failed, which limits the report to one; the counting below goes on
        // without a file.
        b->stepLogOpened = 1;
        if (b->stepLog)
            fprintfC(b->stepLog,
                     "Time;Step size;Order;Rejected;Error;Component;Number;%% of error;"
                     "Limits stepsize\n\n");
        else
            reportOpenFailure(kStepLogName);
    }
    // A table made for fewer variables would be overrun, so such a call counts and logs nothing.
    if (b->errCountSize < n || !b->errorCountBuffer) return;
    FILE* log = b->stepLog;

    // From 2 on, the row shows the step alone and nothing is counted.
    if (rejected >= 2) {
        if (log) fprintfC(log, "%.16g;%.16g;%d;%d\n\n", time, h, order, rejected);
    } else {
        int* selected = static_cast<int*>(std::malloc(static_cast<size_t>(n) * sizeof(int)));
        double* contribution =
            static_cast<double*>(std::malloc(static_cast<size_t>(n) * sizeof(double)));
        int m = 0;
        if (selected && contribution) {
            for (int i = 0; i < n; ++i) {
                double c = relative ? std::fabs(estimates[i] / weights[i] * factor)
                                    : std::fabs(weights[i] * estimates[i] * factor);
                contribution[i] = c;
                // A variable counts if it makes up more than a tenth of the error or exceeds 1 by
                // itself. The negated test also drops a NaN. With error 2, a contribution of 0.3
                // counts as exceeding, and 1.5 as exceeding and limiting.
                if (!(c > 0.1 * error || c > 1.0)) continue;
                /* Decreasing order; equal contributions keep index order. */
                int pos = 0;
                while (pos < m && !(contribution[selected[pos]] < c)) ++pos;
                // Shifts the smaller entries one place to make room. At most i entries are in use
                // here, so the shift stays within the n allocated.
                std::memmove(selected + pos + 1, selected + pos,
                             static_cast<size_t>(m - pos) * sizeof(int));
                selected[pos] = i;
                ++m;
                if (c > 1.0) b->errorCountBuffer[i].limitCount += 1;
                if (c > 0.1 * error) b->errorCountBuffer[i].exceedCount += 1;
            }
            // The first entry is the largest contribution, so a step adds to one variable's
            // dominate count at most.
            if (m > 0) b->errorCountBuffer[selected[0]].dominateCount += 1;
        }
        if (log) {
            // Also the path after a failed allocation, when m is still 0. A zero error must not
            // reach the percentages below, which divide by it.
            if (m == 0 || error <= 0) {
                fprintfC(log, "%.16g;%.16g;%d;%d;%.16g\n\n", time, h, order, rejected, error);
            } else {
                int i = selected[0];
                double c = contribution[i];
                fprintfC(log, "%.16g;%.16g;%d;%d;%.16g;\"%.400s\";%d;%.16g;%d\n", time, h, order,
                         rejected, error, getXnameiWithDAEVars(i), i + 1, 100.0 * c / error,
                         c > 1.0 ? 1 : 0);
                // The other contributors follow on rows of their own, with five empty columns that
                // put the name under "Component".
                for (int k = 1; k < m; ++k) {
                    i = selected[k];
                    c = contribution[i];
                    fprintfC(log, ";;;;;\"%.400s\";%d;%g;%d\n", getXnameiWithDAEVars(i), i + 1,
                             100.0 * c / error, c > 1.0 ? 1 : 0);
                }
                fprintfC(log, "\n");
            }
        }
        std::free(selected);
        std::free(contribution);
    }

    if (log) {
        int now = calendarSecond();
        // Limits the flush and the rewriting of the whole summary file to once per clock second,
        // since steps can be far more frequent.
        if (now >= b->stepLogFlushTime + 1) {
            std::fflush(log);
            writeDiagnosticsSummary(0, time);
            b->stepLogFlushTime = now;
        }
    }
}

extern "C" void writeDiagnosticsSummary(int terminated, double time)
{
    ThreadCorvsimSimulator* b = corvsimGetThreadData();
    if (!flagSet(VRX_LOG_ERROR_STATISTICS) || !b->errorCountBuffer) return;
    SummaryFile summary;
    // Variables without counts are left out. The file is rewritten from the start on every call,
    // so it shows the totals so far.
    for (int i = 0; i < b->errCountSize; ++i)
        if (hasCounts(b->errorCountBuffer[i])) summary.row(terminated, i, b->errorCountBuffer[i]);
#if VRX_WINDOWS_BUILD
    (void)time;
#else
    // The closing row skips five columns to put the time under "Simulation time". terminated is 0
    // for an interim summary and 1 for the final one.
    if (summary.started && summary.file)
        fprintfC(summary.file, ";;;;;%.16g;%d\n", time, terminated);
#endif
    summary.close();
}

extern "C" void statisticsErrCount(double time)
{
    ThreadCorvsimSimulator* b = corvsimGetThreadData();
    if (!flagSet(VRX_LOG_ERROR_STATISTICS) || !b->errorCountBuffer) return;
    // A first pass finds the largest counts, so that the columns can be aligned before a line is
    // printed.
    int most[3] = {0, 0, 0};
    for (int i = 0; i < b->errCountSize; ++i) {
        const ErrCountEntry& e = b->errorCountBuffer[i];
        if (e.limitCount > most[0]) most[0] = e.limitCount;
        if (e.dominateCount > most[1]) most[1] = e.dominateCount;
        if (e.exceedCount > most[2]) most[2] = e.exceedCount;
    }
    const int w0 = decimalDigits(most[0]);
    const int w1 = decimalDigits(most[1]);
    const int w2 = decimalDigits(most[2]);
#if VRX_WINDOWS_BUILD
    /* This build writes the summary file in the same pass as the log lines. */
    SummaryFile summary;
#endif
    bool first = true;
    for (int i = 0; i < b->errCountSize; ++i) {
        const ErrCountEntry& e = b->errorCountBuffer[i];
        if (!hasCounts(e)) continue;
        // The heading waits for the first variable with counts, so a run without any prints
        // nothing.
        if (first) {
            aprint(0, "  Limit stepsize, Dominate error, Exceeds 10% of error, Component (#number)\n");
            first = false;
        }
        char line[300];
        formatC(line, sizeof line, "  %*d %*d %*d %.100s (#%3d) ", w0, e.limitCount, w1,
                e.dominateCount, w2, e.exceedCount, getXnameiWithDAEVars(i), i + 1);
        CorvsimMessage(line);
#if VRX_WINDOWS_BUILD
        summary.row(1, i, e);
#endif
    }
#if VRX_WINDOWS_BUILD
    (void)time;
    summary.close();
#else
    // The final summary, which also reports a file that cannot be opened.
    writeDiagnosticsSummary(1, time);
#endif
}

// Explains a failed corrector by naming iteration variables that moved far more than the states.
// It prints only if a group stands out clearly, and otherwise stays silent.
extern "C" void VrxErrCountDAEIterationVariableJump(int n, const double* weights,
                                                    const double* delta, int relative,
                                                    double time, double norm)
{
    ThreadCorvsimSimulator* b = corvsimGetThreadData();
    const int f = b->firstIterationIndex;
    // Needs both kinds of variables: f is where the iteration variables begin, so 0 leaves no
    // states to compare with and n leaves no iteration variables.
    if (f <= 0 || f == n || !weights || !delta) return;
    auto change = [&](int i) {
        return relative ? std::fabs(delta[i] / weights[i]) : std::fabs(weights[i] * delta[i]);
    };
    double statesMax = 0.0;
    for (int i = 0; i < f && i < n; ++i)
        if (change(i) > statesMax) statesMax = change(i);
    double largest = 0.0;
    for (int i = f; i < n; ++i) {
        double v = change(i);
        // With a largest state change of 0.001, an iteration variable must change by more than 10
        // to be considered.
        if (v > 10000.0 * statesMax && v > largest) largest = v;
    }
    if (largest == 0.0) return;
    /* Report only a clearly separated group: no change between a
     * ten-thousandth and a hundredth of the largest. */
    for (int i = f; i < n; ++i) {
        double v = change(i);
        // If the largest change is 100, a change of 0.5 lies between 0.01 and 1, so the group is
        // not clearly separated and nothing is said.
        if (largest < 10000.0 * v && 100.0 * v < largest) return;
    }
    bool reported = false;
    for (int i = f; i < n; ++i) {
        double v = change(i);
        // A member must exceed the error norm by a quarter and lie within a factor of 100 of the
        // largest change. The introduction is printed with the first one.
        if (!(v > 1.25 * norm && 100.0 * v > largest)) continue;
        if (!reported) {
            char text[300];
            formatC(text, sizeof text,
                    "\nDAE solver error message: Corrector could not converge at time = %g. "
                    "There is a group\nof iteration variables that changed substantially during "
                    "the corrector iteration:",
                    time);
            CorvsimMessage(text);
            reported = true;
        }
        CorvsimMessage(getXnameiWithDAEVars(i));
    }
    if (reported)
        CorvsimMessage(
            "The convergence problems may be caused by discontinuities in these iteration "
            "variables.\n");
}

/* ========================================================================== */
/* Iteration-variable names and nonlinear-system tags                          */
/* ========================================================================== */

#if !VRX_WINDOWS_BUILD
extern "C" void VrxErrCountCollectIterationNamesAndNominals(int first, int capacity, int start,
                                                            int count, const char** names,
                                                            const double* nominals)
{
    ThreadCorvsimSimulator* b = corvsimGetThreadData();
    DiagnosticsUtilities* d = b->diagnostics;
    // Limited to kernel runs, which also guarantees the record in which the size of the table is
    // kept for its release.
    if (!d || !d->kernelRun || !names || capacity < 1) return;
    if (b->iterationNamesCollected >= capacity) return;
    if (!b->iterationNames) {
        b->firstIterationIndex = first;
        b->iterationNames =
            static_cast<char**>(std::calloc(static_cast<size_t>(capacity), sizeof(char*)));
        if (!b->iterationNames) return;
        // The first call fixes the size. Later calls use this value, even if they pass another
        // capacity.
        d->iterationNameCapacity = capacity;
    }
    const int size = d->iterationNameCapacity;
    if (!b->iterationNominals) {
        b->firstIterationIndex = first;
        b->iterationNominals =
            static_cast<double*>(std::malloc(static_cast<size_t>(size) * sizeof(double)));
        if (!b->iterationNominals) return;
        // Variables for which no nominal value is handed over keep 1.
        for (int k = 0; k < size; ++k) b->iterationNominals[k] = 1.0;
    }
    int collected = b->iterationNamesCollected;
    for (int j = 0; j < count && collected < size; ++j) {
        /* The table ends where it was made to end, whatever index the caller
         * computes. */
        long long k = static_cast<long long>(j) + start - b->firstIterationIndex;
        if (k < 0 || k >= size || b->iterationNames[k] || !names[j]) continue;
        size_t length = std::strlen(names[j]) + 1;
        char* copy = static_cast<char*>(std::malloc(length));
        if (!copy) continue;
        std::memcpy(copy, names[j], length);
        b->iterationNames[k] = copy;
        // The nominal value is stored only along with a new name, so a repeated call changes
        // neither.
        if (nominals) b->iterationNominals[k] = nominals[j];
        ++collected;
    }
    b->iterationNamesCollected = collected;
}
#endif

extern "C" const char* systematicStateName(int i)
{
    // Eight buffers per thread are used in turn, so one message can hold several names. A name
    // stays valid until the eighth later call on the same thread and must not be freed.
    constexpr int kSlots = 8;
    static thread_local char names[kSlots][24];
    static thread_local int next = 0;
    char* name = names[next];
    next = (next + 1) % kSlots;
    std::snprintf(name, sizeof names[0], "x[%d]", i + 1);
    return name;
}

/* The kernel's variable directory, where it is linked in, names the states
 * instead. */
extern "C" __attribute__((weak)) const char* aadcs_getXnamei(int i)
{
    return systematicStateName(i);
}

extern "C" const char* getXnamei(int i) { return aadcs_getXnamei(i); }

// i counts from 0 across the states and then the iteration variables. The result belongs to the
// name table or to a shared buffer, so the caller must neither free nor keep it.
extern "C" const char* getXnameiWithDAEVars(int i)
{
    const ThreadCorvsimSimulator* b = corvsimGetThreadData();
    const int f = b->firstIterationIndex;
    if (f < 0 || i < f) return getXnamei(i);
    const int k = i - f;
    // Covers a table that was not made, an index past its end and a name that was not handed over.
    if (!b->iterationNames || k >= iterationNameCapacity() || !b->iterationNames[k])
        return "Iteration variable";
    return b->iterationNames[k];
}

extern "C" void VrxKxResCollectNonlinearEquationTags(int count, int system, const char* tag)
{
    ThreadCorvsimSimulator* b = corvsimGetThreadData();
    // Systems are numbered from 1. Once count tags are stored, further calls return here.
    if (!flagSet(VRX_LOG_NONLINEAR_TAGS) || b->nonlinearTagsCollected >= count || system < 1 ||
        system > count || !tag)
        return;
    if (!b->nonlinearTags) {
        b->nonlinearTagCount = count;
        b->nonlinearTags = static_cast<char**>(std::calloc(static_cast<size_t>(count), sizeof(char*)));
        if (!b->nonlinearTags) return;
    }
    // The table keeps the size from the first call, so a different count is refused, and the first
    // tag of a system stays.
    if (b->nonlinearTagCount != count || b->nonlinearTags[system - 1]) return;
    /* Generated code passes "Tag: <name>"; the name alone is kept. */
    size_t length = std::strlen(tag);
    // The prefix has five characters and is cut off without being compared. "Tag: abc" has length
    // 8, so 4 bytes are copied: the name and its terminator. Exactly five characters give an empty
    // name.
    if (length < 5) return;
    char* name = static_cast<char*>(std::malloc(length - 4));
    if (!name) return;
    std::memcpy(name, tag + 5, length - 4);
    b->nonlinearTags[system - 1] = name;
    b->nonlinearTagsCollected += 1;
}
