/* kxruntime: the per-thread runtime record, messages, runtime errors and
 * assertions, and the clocks and profiling timers of generated code.
 *
 * Process-wide state kept here: the timer hook, the run MyCPUTime counts for
 * and the start reading of the process's own,
 * the allocator hook of the per-thread buffers and, in the Windows build, the
 * clock offset and the thread-local slot that stands in for the platform
 * layer's. Runtime errors leave through longjmp, so no function on the error
 * path keeps an object with a destructor alive. */
#include "kxruntime.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifndef _WIN32
#include <pthread.h>
#endif
#include <sys/time.h>

#include "kxaux.h"
#include "kxblock5.h"
#include "aprint.h"

/* ======================================================================= */
/* Per-thread record                                                        */
/* ======================================================================= */

#if defined(_WIN32)

/* The Windows units keep the record in the platform layer's thread slot
 * (vrxwin_api.cpp). */

#elif !VRX_WINDOWS_BUILD

/* Zero-filled when the thread starts: every field null or 0 before first use. */
extern "C" {
__thread VrxThreadData vrx_threadData;
}

/* The out-of-line copy of the header's inline getter, for C callers. */
extern "C" __attribute__((used)) VrxThreadData* VRX_GetThreadData(void);

#else

/* The Windows build keeps the record in a thread-local slot that the library
 * entry reserves at load time; a record is allocated on the first call of each
 * thread and released with its buffers when the thread ends. The pthread key
 * plays the slot here; its destructor plays the thread detach. A thread-local
 * pointer mirrors the slot, so that finding the record is one read: it is set
 * whenever the slot is, and cleared before the slot's record is freed. */
extern "C" {
__thread VrxThreadData* vrx_slotRecord = nullptr;
}

namespace {
pthread_key_t threadSlot;
pthread_once_t threadSlotOnce = PTHREAD_ONCE_INIT;
int threadDataAllocationFails = 0;

void releaseThreadRecord(void* p)
{
    vrx_slotRecord = nullptr;
    VrxThreadData* record = static_cast<VrxThreadData*>(p);
    EnsureMarkFree(record);
    std::free(record);
}

bool threadSlotReserved = false;

void reserveThreadSlot()
{
    threadSlotReserved = pthread_key_create(&threadSlot, releaseThreadRecord) == 0;
}

}  // namespace

/* The thread's first call, and its first after a release. */
extern "C" VrxThreadData* vrxRecordFromSlot(void)
{
    pthread_once(&threadSlotOnce, reserveThreadSlot);
    if (!threadSlotReserved) return nullptr;
    VrxThreadData* record = static_cast<VrxThreadData*>(pthread_getspecific(threadSlot));
    if (!record) {
        if (threadDataAllocationFails) return nullptr;
        record = static_cast<VrxThreadData*>(std::calloc(1, sizeof(VrxThreadData)));
        if (!record) return nullptr;
        if (pthread_setspecific(threadSlot, record) != 0) {
            std::free(record);
            return nullptr;
        }
    }
    vrx_slotRecord = record;
    return record;
}

/* The out-of-line copy of the header's inline getter, for C callers. */
extern "C" __attribute__((used)) VrxThreadData* VRX_GetThreadData(void);

extern "C" void VrxReleaseThreadData(void)
{
    pthread_once(&threadSlotOnce, reserveThreadSlot);
    if (!threadSlotReserved) return;
    void* record = pthread_getspecific(threadSlot);
    if (!record) return;
    pthread_setspecific(threadSlot, nullptr);
    releaseThreadRecord(record);
}

extern "C" void VrxSetThreadDataAllocationFails(int fails) { threadDataAllocationFails = fails; }

/* Unloading the library releases the unloading thread's record and the slot;
 * records of threads still running are not reachable any more, as on Windows. */
__attribute__((destructor)) static void releaseThreadSlot()
{
    if (!threadSlotReserved) return;
    VrxReleaseThreadData();
    pthread_key_delete(threadSlot);
    threadSlotReserved = false;
}

#endif

/* Armed only while a block entry on this thread holds its recovery point. */
static thread_local int recoveryArmed = 0;

extern "C" int VRXRecoveryArmed(void) { return recoveryArmed; }

extern "C" int VRXSetRecoveryArmed(int armed)
{
    const int old = recoveryArmed;
    recoveryArmed = armed;
    return old;
}

extern "C" void VRXEnterEquationCall(const char* text)
{
    VrxThreadData* record = VRX_GetThreadData();
    if (!record) return;
    record->equationFrame.name = text;
    record->equationFrame.next = nullptr;
    record->functionStack = &record->equationFrame;
    record->externalObjectCount = 0;
}

extern "C" void VRXLeaveEquationCall(void)
{
    VrxThreadData* record = VRX_GetThreadData();
    if (!record) return;
    record->functionStack = nullptr;
    record->externalObjectCount = 0;
}

extern "C" void VRXPropagateDidToThread(VRXInstanceData* did)
{
    VrxThreadData* record = VRX_GetThreadData();
    if (record) record->did = did;
}

namespace {

VrxBufferAllocator bufferAllocator = nullptr;

void* allocateBuffer(size_t count, size_t size)
{
    return bufferAllocator ? bufferAllocator(count, size) : std::calloc(count, size);
}

/* What a failed allocation of each per-thread buffer reports: the same texts
 * as an exhausted buffer of that kind. */
struct ExhaustionReport {
    const char* condition;
    const char* message;
};
enum BufferKind { kReals, kIntegers, kSizes, kStrings, kSimpleStrings };
constexpr ExhaustionReport kExhaustion[] = {
    {"currentMark.place.Realbuffer<EndRealbuffer",
     "Out of memory for reals\nIt could due to too large matrices, infinite recursion, or "
     "uninitialized variables.\nYou can change the memory size by setting the variable "
     "Advanced.RealBufferSize."},
    {"currentMark.place.Integerbuffer<EndIntegerbuffer",
     "Out of memory for integers\nIt could due to too large matrices, infinite recursion, or "
     "uninitialized variables.\nYou can increase the size of 'Integerbuffer' in "
     "corvane/source/matrixop."},
    {"currentMark.place.Sizebuffer<EndSizebuffer",
     "Out of memory for array dimensions\nIt could due to too many matrices, infinite "
     "recursion, or uninitialized variables.\nYou can increase the size of 'Sizebuffer' in "
     "corvane/source/matrixop."},
    {"currentMark.place.Stringbuffer<EndStringbuffer",
     "Out of memory for strings\nIt could due to too large matrices, infinite recursion, or "
     "uninitialized variables.\nYou can increase the size of 'Stringbuffer' in "
     "corvane/source/matrixop."},
    {"stringmark+len+1<Endsimplestring", "Room to allocate string"},
};

}  // namespace

extern "C" void VrxSetThreadBufferAllocator(VrxBufferAllocator allocator)
{
    bufferAllocator = allocator;
}

extern "C" void* EnsureMarkInitializedFunction(void)
{
    VrxThreadData* record = VRX_GetThreadData();
    if (!record) return nullptr;
    if (record->EndRealbuffer) return record->EndRealbuffer;

    /* All five buffers or none: a thread must never be left with a partial set,
     * since EndRealbuffer alone tells whether the buffers exist. */
    double* reals = static_cast<double*>(allocateBuffer(VRX_REAL_BUFFER_SIZE, sizeof(double)));
    int* integers = nullptr;
    int* sizes = nullptr;
    const char** strings = nullptr;
    char* simple = nullptr;
    int failed = -1;
    if (!reals) {
        failed = kReals;
    } else if (!(integers = static_cast<int*>(
                     allocateBuffer(VRX_INTEGER_BUFFER_SIZE, sizeof(int))))) {
        failed = kIntegers;
    } else if (!(sizes = static_cast<int*>(allocateBuffer(VRX_SIZE_BUFFER_SIZE, sizeof(int))))) {
        failed = kSizes;
    } else if (!(strings = static_cast<const char**>(
                     allocateBuffer(VRX_STRING_BUFFER_SIZE, sizeof(const char*))))) {
        failed = kStrings;
    } else if (!(simple = static_cast<char*>(allocateBuffer(VRX_SIMPLE_STRING_SIZE, 1)))) {
        failed = kSimpleStrings;
    }
    if (failed >= 0) {
        std::free(reals);
        std::free(integers);
        std::free(sizes);
        std::free(strings);
        AssertModelicaF(0, kExhaustion[failed].condition, kExhaustion[failed].message);
        return nullptr; /* not reached */
    }

    MemoryMark& current = record->currentMark;
    current.place.Realbuffer = reals;
    current.place.Integerbuffer = integers;
    current.place.Sizebuffer = sizes;
    current.place.Stringbuffer = strings;
    record->EndRealbuffer = reals + VRX_REAL_BUFFER_SIZE;
    record->EndIntegerbuffer = integers + VRX_INTEGER_BUFFER_SIZE;
    record->EndSizebuffer = sizes + VRX_SIZE_BUFFER_SIZE;
    record->EndStringbuffer = strings + VRX_STRING_BUFFER_SIZE;
    current.pushed = current.place;
    record->startMark = current;
    record->simplestring = simple;
    record->stringmark = simple;
    record->Endsimplestring = simple + VRX_SIMPLE_STRING_SIZE;
    return record;
}

extern "C" void EnsureMarkFree(VrxThreadData* record)
{
    if (!record || !record->EndRealbuffer) return;
    std::free(record->startMark.place.Realbuffer);
    std::free(record->startMark.place.Integerbuffer);
    std::free(record->startMark.place.Sizebuffer);
    std::free(record->startMark.place.Stringbuffer);
    std::free(record->simplestring);
    record->startMark = MemoryMark{};
    record->currentMark = MemoryMark{};
    record->stringmark = nullptr;
    record->simplestring = nullptr;
    record->Endsimplestring = nullptr;
    record->EndRealbuffer = nullptr;
    record->EndIntegerbuffer = nullptr;
    record->EndSizebuffer = nullptr;
    record->EndStringbuffer = nullptr;
}

extern "C" void EnsureMarkFree2(void) { EnsureMarkFree(VRX_GetThreadData()); }

/* ======================================================================= */
/* Messages                                                                 */
/* ======================================================================= */

namespace {

/* Composes a message in a fixed buffer; text that does not fit is cut. */
struct LineBuffer {
    char* text;
    int size;
    int length;
};

void lineAppend(LineBuffer& line, const char* format, ...) VRX_PRINTF(2, 3);
void lineAppend(LineBuffer& line, const char* format, ...)
{
    int room = line.size - line.length;
    if (room <= 1) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line.text + line.length, static_cast<size_t>(room), format, args);
    va_end(args);
    if (n < 0) {
        line.text[line.length] = '\0';
        return;
    }
    line.length += n < room ? n : room - 1;
}

void lineClear(LineBuffer& line)
{
    line.length = 0;
    line.text[0] = '\0';
}

/* Formatting limit of the ModelicaUtilities functions, terminator included. */
constexpr int kFormatBufferSize = 4000;

}  // namespace

/* The FMI layer installs its sink, and the test of whether the sink has a
 * host to hand a message to, when it is linked in. */
static VRXMessageSink messageSink = nullptr;
static VRXMessageSinkListening sinkListening = nullptr;

extern "C" void VRXSetMessageSink(VRXMessageSink sink) { messageSink = sink; }

extern "C" void VRXSetMessageSinkListening(VRXMessageSinkListening listening)
{
    sinkListening = listening;
}

static void deliver(const char* text, int immediate, int severity)
{
    if (messageSink) messageSink(text, immediate, severity);
}

extern "C" void CorvsimMessageCorvsimSev(int severity, const char* text)
{
    if (messageSink && sinkListening && sinkListening()) {
        deliver(text, 1, severity);
        return;
    }
    /* Outside a model call the message belongs to the simulator's log: the
     * calling program's callback, else the log printer (a plain line cut to
     * the printer's 998 characters, or header, text and line break). A block
     * without either (the units' default block) prints nothing. */
    if (!text) text = "";
    ThreadCorvsimSimulator* block = corvsimGetThreadData();
    if (block->messageCallback) {
        block->messageCallback(severity, text);
        return;
    }
    if (severity == 0) {
        const size_t length = std::strlen(text);
        const int plain = 0;
        aprintf77_(&plain, text, length > 998 ? 998 : static_cast<int>(length));
    } else {
        aprint(severity, text);
    }
}

extern "C" void CorvsimMessage(const char* text) { CorvsimMessageCorvsimSev(0, text); }

extern "C" void CorvsimMessageCorvsim(const char* text) { CorvsimMessageCorvsimSev(0, text); }

extern "C" void CorvsimMessageNoNL(const char* text) { deliver(text, 0, 0); }

extern "C" void CorvsimMessageDoubleSev(int severity, const char* text, double value)
{
    char buffer[208];
    std::snprintf(buffer, sizeof buffer, "%.160s %.16G", text, value);
    CorvsimMessageCorvsimSev(severity, buffer);
}

extern "C" void CorvsimMessageDouble(const char* text, double value)
{
    CorvsimMessageDoubleSev(0, text, value);
}

extern "C" int CorvsimLog(const char* text, double value)
{
    CorvsimMessageDouble(text, value);
    return 0;
}

extern "C" void CorvsimMessageInt(const char* text, int value)
{
    char buffer[208];
    std::snprintf(buffer, sizeof buffer, "%.160s %i", text, value);
    CorvsimMessage(buffer);
}

extern "C" void CorvsimMessageMatrixElement(const char* name, int row, int column, double value)
{
    char buffer[208];
    std::snprintf(buffer, sizeof buffer, "  %.160s[%i, %i] = %G", name, row, column, value);
    CorvsimMessage(buffer);
}

extern "C" void CorvsimMessageDoubleVector(const char* text, const double* values, int n)
{
    /* A vector too long for the line is cut at the buffer's end. */
    char buffer[2000];
    LineBuffer line{buffer, static_cast<int>(sizeof buffer), 0};
    lineClear(line);
    lineAppend(line, "%s = {", text);
    for (int i = 0; i < n; ++i) lineAppend(line, i == 0 ? "%G" : ", %G", values[i]);
    lineAppend(line, "}");
    CorvsimMessage(buffer);
}

extern "C" void CorvsimMessageDoubleMatrix(const char* name, const double* data, int rows,
                                           int columns, int ld)
{
    char buffer[304];
    LineBuffer line{buffer, static_cast<int>(sizeof buffer), 0};
    lineClear(line);
    lineAppend(line, "%s = {", name);
    CorvsimMessage(buffer);
    CorvsimMessage("");
    for (int i = 1; i <= rows; ++i) {
        lineClear(line);
        lineAppend(line, "{");
        for (int j = 1; j <= columns; ++j) {
            if (j > 1) lineAppend(line, ", ");
            /* Long rows are broken so that every piece fits the line. */
            if (line.length > 200) {
                CorvsimMessage(buffer);
                lineClear(line);
            }
            lineAppend(line, "%G", data[static_cast<long>(j - 1) * ld + (i - 1)]);
        }
        lineAppend(line, "}");
        if (i < rows) lineAppend(line, ", ");
        CorvsimMessage(buffer);
    }
    CorvsimMessage("");
    CorvsimMessage("};");
}

/* ---- ModelicaUtilities ---------------------------------------------------- */

extern "C" void ModelicaMessage(const char* string) { CorvsimMessageNoNL(string); }

extern "C" void ModelicaFormatMessage(const char* string, ...)
{
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, string);
    std::vsnprintf(buffer, sizeof buffer, string, args);
    va_end(args);
    CorvsimMessageNoNL(buffer);
}

extern "C" void ModelicaVFormatMessage(const char* string, va_list args)
{
    char buffer[kFormatBufferSize];
    std::vsnprintf(buffer, sizeof buffer, string, args);
    ModelicaFormatMessage("%s", buffer);
}

extern "C" void ModelicaWarning(const char* string) { ModelicaFormatWarning("%s", string); }

extern "C" void ModelicaFormatWarning(const char* string, ...)
{
    va_list args;
    va_start(args, string);
    ModelicaVFormatWarning(string, args);
    va_end(args);
}

extern "C" void ModelicaVFormatWarning(const char* string, va_list args)
{
    /* A warning of external code is pending text with status OK: it ends its
     * line itself and travels in front of the next immediate message. */
    char buffer[kFormatBufferSize];
    std::vsnprintf(buffer, sizeof buffer, string, args);
    ModelicaFormatMessage("Warning: %s\n", buffer);
}

extern "C" void ModelicaError(const char* string) { CorvsimError(string); }

extern "C" void ModelicaFormatError(const char* string, ...)
{
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, string);
    std::vsnprintf(buffer, sizeof buffer, string, args);
    va_end(args);
    CorvsimError(buffer);
}

extern "C" void ModelicaVFormatError(const char* string, va_list args)
{
    char buffer[kFormatBufferSize];
    std::vsnprintf(buffer, sizeof buffer, string, args);
    ModelicaFormatError("%s", buffer);
}

/* ======================================================================= */
/* Errors and assertions                                                    */
/* ======================================================================= */

namespace {

/* Quiet runs (bit 0x400 of the log-flag word) report nothing. Before any
 * instance registered its blocks there are no flags, which is not quiet. */
bool quietRun()
{
    const BasicICorvsimStruct* flags = getBasicICorvsimStruct();
    return flags && (flags[1] & VRX_LOG_QUIET) != 0;
}

#if VRX_WINDOWS_BUILD
constexpr const char* kWarningHeading = "The following was detected at time:";
constexpr const char* kErrorHeading = "The following error was detected at time:";
#else
constexpr const char* kWarningHeading = "Warning: The following was detected at time:";
constexpr const char* kErrorHeading = "Error: The following error was detected at time:";
#endif

constexpr int kAssertionBufferSize = 1008;

}  // namespace

extern "C" void CorvsimErrorLev(const char* text, int level)
{
    VrxThreadData* record = VRX_GetThreadData();
    if (!quietRun()) {
        CorvsimMessageDoubleSev(level, level == 1 ? kWarningHeading : kErrorHeading,
                                CorvsimGetTime2());
        CorvsimMessageCorvsimSev(level, text);
        if (record && record->functionStack) {
            CorvsimMessageCorvsimSev(level, "The stack of functions is:");
            /* Each printed frame is unlinked: the stack is empty afterwards. */
            while (FunctionNameFrame* frame = record->functionStack) {
                CorvsimMessageCorvsimSev(level, frame->name);
                record->functionStack = frame->next;
            }
        }
    }
    if (level == 1) return;
    *GlobalErrorPointer() = 1;
    /* Only a block entry running on this thread holds a valid recovery point;
     * outside model calls the error is reported and the caller continues. */
    if (!record || !VRXRecoveryArmed()) return;
    longjmp(record->errorJump, 1);
}

extern "C" void CorvsimError(const char* text)
{
    CorvsimErrorLev(text, 2);
    std::abort(); /* not reached: level 2 always jumps */
}

extern "C" void AssertModelicaF(int condition, const char* conditionText, const char* message)
{
    if (condition) return;
#if VRX_WINDOWS_BUILD
    CorvsimMessageCorvsimSev(2, conditionText);
    CorvsimError(message);
#else
    char buffer[kAssertionBufferSize];
    std::snprintf(buffer, sizeof buffer, "  %.400s\n  Failed condition: %.400s\n", message,
                  conditionText);
    CorvsimError(buffer);
#endif
}

extern "C" void AssertModelicaF4(int condition, const char* conditionText, const char* message,
                                 int level, int* onceFlag)
{
    if (condition) return;
    if (level != 1) {
        AssertModelicaF(0, conditionText, message);
        return; /* not reached */
    }
    if (onceFlag && *onceFlag == 1) return;
    if (onceFlag) *onceFlag = 1;
#if VRX_WINDOWS_BUILD
    CorvsimMessageCorvsimSev(1, conditionText);
    CorvsimErrorLev(message, 1);
#else
    char buffer[kAssertionBufferSize];
    std::snprintf(buffer, sizeof buffer, "  %.400s\n  Failed condition: %.400s\n", message,
                  conditionText);
    CorvsimErrorLev(buffer, 1);
#endif
}

/* ---- event and model messages --------------------------------------------- */

extern "C" double LogRelation(const char* op, const char* leftText, const char* rightText,
                              double left, double right, int result, double time)
{
    char buffer[kAssertionBufferSize];
    LineBuffer line{buffer, static_cast<int>(sizeof buffer), 0};
    lineClear(line);
    lineAppend(line, "  Relation %.400s %.400s %.400s (%g %.400s %g) became %s at time = %g",
               leftText, op, rightText, left, op, right, result ? "true" : "false", time);
    CorvsimMessage(buffer);
    return 1.0;
}

extern "C" double VariableChanged(const char* name, double value, double time)
{
    char buffer[kAssertionBufferSize];
    std::snprintf(buffer, sizeof buffer, "  Variable %.400s = %g at time %g", name, value, time);
    CorvsimMessage(buffer);
    return 1.0;
}

extern "C" void terminate(const char* text)
{
    int* errorCode = GlobalErrorPointer();
    if (*errorCode == -999) return;
    CorvsimMessage("Simulation successfully terminated");
    CorvsimMessage(text);
    *errorCode = -999;
}

extern "C" void resetState(void) { *GlobalErrorPointer() = -998; }

extern "C" void SolveScalarError(const char* name, const char* numeratorText,
                                 const char* denominatorText, double numerator,
                                 double denominator, int flags)
{
#if VRX_WINDOWS_BUILD
    const char* alwaysSingular = "Scalar system is always singular";
#else
    const char* alwaysSingular =
        "Scalar system is always singular, it may be possible to evaluate parameters to avoid "
        "this,";
#endif
    char buffer[kAssertionBufferSize];
    std::snprintf(buffer, sizeof buffer, "Error: %s for %.400s = (%.200s)/(%.200s) = %g/%g",
                  (flags & 1) ? alwaysSingular : "Singular inconsistent scalar system", name,
                  numeratorText, denominatorText, numerator, denominator);
    if (flags & 2) CorvsimError(buffer);
    CorvsimMessage(buffer);
}

extern "C" void SolveScalarWarning(const char* name, double value)
{
    char buffer[kAssertionBufferSize];
    std::snprintf(buffer, sizeof buffer,
                  "Singular scalar system. Using minimum norm solution for %.400s = %g\n", name,
                  value);
    CorvsimMessage(buffer);
}

/* ======================================================================= */
/* Clocks and profiling timers                                              */
/* ======================================================================= */

extern "C" {
CorvaneTimerCounterFunction CorvaneTimerCounterCallback = nullptr;
}

#if VRX_WINDOWS_BUILD

namespace {
/* The C library's clock counts milliseconds in 32 bits there; the offset keeps
 * the runtime clock growing across its wrap-around. */
VrxMillisecondClock millisecondSource = nullptr;
int32_t lastClockReading = 0;
double clockOffset = 0.0;

long libraryMilliseconds()
{
    std::clock_t c = std::clock();
    if (c == static_cast<std::clock_t>(-1)) return -1;
    return static_cast<long>(static_cast<double>(c) * 1000.0 / CLOCKS_PER_SEC);
}
}  // namespace

extern "C" void VrxSetMillisecondClock(VrxMillisecondClock source) { millisecondSource = source; }

extern "C" double myclock(void)
{
    long raw = millisecondSource ? millisecondSource() : libraryMilliseconds();
    int32_t reading = static_cast<int32_t>(static_cast<uint32_t>(raw));
    if (reading < lastClockReading) {
        if (reading == -1) return 0.0;
        clockOffset += 4294967296.0;
    }
    lastClockReading = reading;
    return reading + clockOffset;
}

namespace {
constexpr double kSecondsPerClockUnit = 0.001;
}

#else

extern "C" double myclock(void)
{
    struct timeval now;
    if (gettimeofday(&now, nullptr) != 0) return 0.0;
    return 1e6 * (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) * 1e-6);
}

namespace {
constexpr double kSecondsPerClockUnit = 1e-6;
}

#endif

extern "C" double CorvaneTimerCounterSince(double* start, int flag)
{
    if (CorvaneTimerCounterCallback) return CorvaneTimerCounterCallback(start, flag);
    if (flag) return (myclock() - *start) * kSecondsPerClockUnit;
    double reading = myclock();
    if (start) *start = reading;
    return reading;
}

namespace {
/* The process's own run, for a model called outside any instance's run (the
 * simulator kernel's), and the run of the instance inside the model. */
VrxRunClock processRun = {0.0, 0};
VrxRunClock* currentRun = nullptr;
}  // namespace

extern "C" VrxRunClock* VrxSetRunClock(VrxRunClock* clock)
{
    VrxRunClock* before = currentRun;
    currentRun = clock;
    return before;
}

extern "C" double MyCPUTime(void)
{
    /* The first call of a run only takes the start reading: generated code
     * stores the result as the run's time in seconds, so it must start from
     * 0, not from the clock's absolute reading, nor from an earlier run's. */
    VrxRunClock* run = currentRun ? currentRun : &processRun;
    if (!run->started) {
        CorvaneTimerCounterSince(&run->start, 0);
        run->started = 1;
        return 0.0;
    }
    return CorvaneTimerCounterSince(&run->start, 1);
}

extern "C" void corvaneEndTimer(int flag, ProfilingTimer* entry, double* start, const char* name,
                                double, void*, int)
{
    double e = CorvaneTimerCounterSince(start, 1);
    if (flag == 0) CorvaneOnInterrupt();
    if (!entry) return;
    /* A measurement below half the smallest one within the first ten restarts
     * both series: the early ones were dominated by start-up costs. */
    if (entry->calls <= 10 && entry->minTime > 2 * e && e > 0) {
        entry->calls = 0;
        entry->reportCalls = 0;
        entry->totalTime = 0;
        entry->reportTotalTime = 0;
    }
    if (entry->calls != 0) {
        /* An outlier (a pre-emption, a page fault) would swamp the statistics. */
        if (e > 2000 * entry->maxTime && entry->maxTime > 0) return;
        if (e > entry->maxTime) entry->maxTime = e;
        if (e < entry->minTime) entry->minTime = e;
    } else {
        entry->minTime = e;
        entry->maxTime = e;
        entry->blockName = name;
    }
    entry->totalTime += e;
    entry->calls += 1;
    if (entry->reportCalls == 0) {
        entry->reportMaxTime = e;
        entry->reportMinTime = e;
    } else {
        if (e > entry->reportMaxTime) entry->reportMaxTime = e;
        if (e < entry->reportMinTime) entry->reportMinTime = e;
    }
    entry->reportTotalTime += e;
    entry->reportCalls += 1;
}

/* The simulator kernel records iteration-variable names and homotopy steps
 * through these; a model unit without the kernel has nothing to record. Weak,
 * so that the kernel's working forms take their place where they are linked. */
extern "C" __attribute__((weak)) void VrxErrCountCollectIterationNamesAndNominals(
    int, int, int, int, const char**, const double*)
{
}

extern "C" __attribute__((weak)) void WriteHomotopyItem(double, void*) {}
