/* kxruntime: runtime support that every piece of generated code and the rest of
 * the runtime lean on: the per-thread runtime record (function-name stack,
 * temporary buffers, jump buffer of the block entry, current instance data),
 * the message, error and assertion functions, the profiling timers and the
 * CPU-time source of generated code.
 *
 * Process-wide state owned here: the timer hook CorvaneTimerCounterCallback,
 * the run whose processor time MyCPUTime counts and the start reading of the
 * process's own run. Everything else is per thread. */
#ifndef KXRUNTIME_H
#define KXRUNTIME_H

#include <setjmp.h>
#include <stddef.h>
#include <stdarg.h>

#include "kxruntime_text.h"

#ifndef VRX_WINDOWS_BUILD
#define VRX_WINDOWS_BUILD 0
#endif

/* Appended to an fopen mode: the file is not handed on to the programs the
 * process starts (close-on-exec, as every descriptor the runtime opens is);
 * Windows' C runtime has no such letter. */
#if defined(_WIN32)
#define VRX_FOPEN_OWN ""
#else
#define VRX_FOPEN_OWN "e"
#endif

#if defined(__GNUC__)
#define VRX_NORETURN __attribute__((noreturn))
#define VRX_PRINTF(f, a) VRX_PRINTF_LIKE(f, a)
#else
#define VRX_NORETURN
#define VRX_PRINTF(f, a)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Instance data of one model instance; defined by the block interface. */
typedef struct VRXInstanceData VRXInstanceData;

/* One entry of the per-thread stack of active model functions. The frames live
 * in the stack frames of the generated functions that pushed them. */
typedef struct FunctionNameFrame {
    const char* name;
    struct FunctionNameFrame* next;
} FunctionNameFrame;

/* Positions in the four per-thread (or process-wide) array buffers. */
typedef struct MemoryMarkPositions {
    double* Realbuffer;
    int* Integerbuffer;
    int* Sizebuffer;
    const char** Stringbuffer;
} MemoryMarkPositions;

/* A saved state of the array buffers: the next free element of each buffer
 * (place) and the positions at the most recent PushMark (pushed). */
typedef struct MemoryMark {
    MemoryMarkPositions place;
    MemoryMarkPositions pushed;
} MemoryMark;

/* Capacities of the per-thread buffers, in elements. */
enum {
    VRX_REAL_BUFFER_SIZE = 500000,
    VRX_INTEGER_BUFFER_SIZE = 50000,
    VRX_SIZE_BUFFER_SIZE = 50000,
    VRX_STRING_BUFFER_SIZE = 10000,
    VRX_SIMPLE_STRING_SIZE = 10000
};

/* The per-thread runtime record. The field order is fixed: generated code and
 * the platform layer address the record by these fields. */
typedef struct VrxThreadData {
    FunctionNameFrame* functionStack;   /* head of the active-function stack */
    int externalObjectCount;            /* external objects created in active functions */
    FunctionNameFrame equationFrame;    /* frame used by equation code around a call */
    MemoryMark startMark;               /* buffer bases */
    MemoryMark currentMark;             /* live positions */
    char* stringmark;                   /* next free char of the simple-string buffer */
    char* simplestring;                 /* base of the simple-string buffer */
    char* Endsimplestring;
    double* EndRealbuffer;              /* null while the buffers are not allocated */
    int* EndIntegerbuffer;
    int* EndSizebuffer;
    const char** EndStringbuffer;
    jmp_buf errorJump;                  /* armed by the block entry */
    VRXInstanceData* did;               /* instance data current on this thread */
} VrxThreadData;

/* ---- per-thread record ---------------------------------------------------- */

/* The calling thread's record. Never null in the Linux build; in the Windows
 * build null when no record could be allocated for the thread.
 *
 * Generated code and the runtime ask for it several times in every model
 * function, so outside the Windows DLLs C++ callers read it inline: the
 * record itself (Linux build) or a thread-local pointer to it, set whenever
 * the thread's slot is (Windows build), with the slot behind it for a thread's
 * first call. The units are compiled with descriptor-based thread-local
 * access, so in a library loaded with dlopen such a read costs no call into
 * the loader's general lookup. C callers, and the DLLs, call the function. */
#if defined(__cplusplus) && !defined(_WIN32)
#if !VRX_WINDOWS_BUILD
extern __attribute__((visibility("hidden"))) __thread VrxThreadData vrx_threadData;
inline VrxThreadData* VRX_GetThreadData(void) { return &vrx_threadData; }
#else
extern __attribute__((visibility("hidden"))) __thread VrxThreadData* vrx_slotRecord;
VrxThreadData* vrxRecordFromSlot(void);
inline VrxThreadData* VRX_GetThreadData(void)
{
    VrxThreadData* record = vrx_slotRecord;
    return __builtin_expect(record != NULL, 1) ? record : vrxRecordFromSlot();
}
#endif
#else
VrxThreadData* VRX_GetThreadData(void);
#endif
void VRXPropagateDidToThread(VRXInstanceData* did);
/* Non-zero while a block entry on the calling thread holds an armed recovery
 * point (runtime errors may jump there); 0 otherwise. */
int VRXRecoveryArmed(void);
/* Sets the calling thread's recovery-point flag and returns its old value; for
 * code that arms the thread's jump buffer itself, as test harnesses do. */
int VRXSetRecoveryArmed(int armed);
/* Equation code around a call of a model-library, table or density function:
 * the call's text heads the thread's list of active functions while it runs,
 * with the external-object count cleared on both sides. The text must outlive
 * the call. Nothing happens on a thread without a record. */
void VRXEnterEquationCall(const char* text);
void VRXLeaveEquationCall(void);
/* Allocates the thread's buffers when absent. Null when the thread has no
 * record; otherwise non-null. Raises the exhaustion error of the buffer kind
 * that could not be allocated (the record is then left without buffers). */
void* EnsureMarkInitializedFunction(void);
void EnsureMarkFree(VrxThreadData* record);
void EnsureMarkFree2(void);

/* Test and platform hooks (not used by generated code). The allocator hook
 * replaces calloc for the per-thread buffers; null restores calloc. */
typedef void* (*VrxBufferAllocator)(size_t count, size_t size);
void VrxSetThreadBufferAllocator(VrxBufferAllocator allocator);
#if VRX_WINDOWS_BUILD
/* Releases the calling thread's record, as a thread detach does. */
void VrxReleaseThreadData(void);
/* Makes the next record allocations fail (non-zero) or succeed again (0). */
void VrxSetThreadDataAllocationFails(int fails);
#endif

/* ---- messages -------------------------------------------------------------- */

/* Where the runtime's messages go: the text, whether it ends a line, and its
 * severity. The FMI layer installs its sink; without one, or while it has no
 * host, messages that end a line go to the simulator's log and pieces of a
 * line are dropped. */
typedef void (*VRXMessageSink)(const char* text, int immediate, int severity);
void VRXSetMessageSink(VRXMessageSink sink);
/* Whether the installed sink has a host to hand a message to now (an FMI
 * instance inside a model call); without it messages go to the simulator's
 * log: the current block's callback, else its log printer. */
typedef int (*VRXMessageSinkListening)(void);
void VRXSetMessageSinkListening(VRXMessageSinkListening listening);
void CorvsimMessage(const char* text);
void CorvsimMessageCorvsimSev(int severity, const char* text);
/* CorvsimMessageCorvsimSev at severity 0. */
void CorvsimMessageCorvsim(const char* text);
void CorvsimMessageNoNL(const char* text);
void CorvsimMessageDoubleSev(int severity, const char* text, double value);
void CorvsimMessageDouble(const char* text, double value);
int CorvsimLog(const char* text, double value);
void CorvsimMessageInt(const char* text, int value);
void CorvsimMessageMatrixElement(const char* name, int row, int column, double value);
void CorvsimMessageDoubleVector(const char* text, const double* values, int n);
void CorvsimMessageDoubleMatrix(const char* name, const double* data, int rows, int columns,
                                int ld);

/* The ModelicaUtilities message and error functions. */
void ModelicaMessage(const char* string);
void ModelicaFormatMessage(const char* string, ...) VRX_PRINTF(1, 2);
void ModelicaVFormatMessage(const char* string, va_list args);
void ModelicaWarning(const char* string);
void ModelicaFormatWarning(const char* string, ...) VRX_PRINTF(1, 2);
void ModelicaVFormatWarning(const char* string, va_list args);
void ModelicaError(const char* string) VRX_NORETURN;
void ModelicaFormatError(const char* string, ...) VRX_NORETURN VRX_PRINTF(1, 2);
void ModelicaVFormatError(const char* string, va_list args) VRX_NORETURN;

/* ---- errors and assertions ------------------------------------------------ */

/* Level 1 reports and returns; any other level raises a runtime error. */
void CorvsimErrorLev(const char* text, int level);
void CorvsimError(const char* text) VRX_NORETURN;
void AssertModelicaF(int condition, const char* conditionText, const char* message);
void AssertModelicaF4(int condition, const char* conditionText, const char* message, int level,
                      int* onceFlag);

/* ---- event and model messages of generated code ------------------------ */

double LogRelation(const char* op, const char* leftText, const char* rightText, double left,
                   double right, int result, double time);
double VariableChanged(const char* name, double value, double time);
void terminate(const char* text);
void resetState(void);
void SolveScalarError(const char* name, const char* numeratorText, const char* denominatorText,
                      double numerator, double denominator, int flags);
void SolveScalarWarning(const char* name, double value);

/* ---- clocks and profiling timers ------------------------------------------ */

/* One entry of an instance's profiling timer table. */
typedef struct ProfilingTimer {
    int calls;
    double maxTime;
    double minTime;
    double totalTime;
    int reportCalls;
    double reportMaxTime;
    double reportMinTime;
    double reportTotalTime;
    const char* blockName;
} ProfilingTimer;

typedef double (*CorvaneTimerCounterFunction)(double* start, int flag);
/* When set, replaces CorvaneTimerCounterSince entirely. */
extern CorvaneTimerCounterFunction CorvaneTimerCounterCallback;

double myclock(void);
double CorvaneTimerCounterSince(double* start, int flag);
/* The processor time of the current run in seconds, from its first call,
 * which reads 0. */
double MyCPUTime(void);
/* The clock of one run: the start reading and whether it was taken; zero
 * before the run's first call of MyCPUTime. */
typedef struct VrxRunClock {
    double start;
    int started;
} VrxRunClock;
/* Makes `clock` the run MyCPUTime counts for (null: the process's own, from
 * its first call), and returns the one it counted for before. */
VrxRunClock* VrxSetRunClock(VrxRunClock* clock);
void corvaneEndTimer(int flag, ProfilingTimer* entry, double* start, const char* name,
                     double unusedValue, void* unusedPointer, int unusedInt);

#if VRX_WINDOWS_BUILD
/* Replaces the C library's clock() as the millisecond source; null restores it. */
typedef long (*VrxMillisecondClock)(void);
void VrxSetMillisecondClock(VrxMillisecondClock source);
#endif

/* Entries of generated code that only the simulator kernel gives a meaning. */
void VrxErrCountCollectIterationNamesAndNominals(int first, int capacity, int start, int count,
                                                 const char** names, const double* nominals);
void WriteHomotopyItem(double value, void* data);

#ifdef __cplusplus
}
#endif

#endif /* KXRUNTIME_H */
