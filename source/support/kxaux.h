/* kxaux: the simulator instance block and the holder of the run-setting blocks.
 *
 * Process-wide state owned here: the default simulator block dataNoDll, the
 * current-block pointer dataNoDllPtr, the registry of live run-setting pairs
 * and the block-utility real settings read by blosid_. In the model units the
 * kernel never installs a block of its own, so everything lands in dataNoDll. */
#ifndef KXAUX_H
#define KXAUX_H

#include <stdio.h>

#include "rpdrecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The run-setting blocks: an array of reals (fixed step size, step scale
 * factor, next time event, event-tolerance time scale, result output interval)
 * and an array of 32-bit integers (word 1 is the log-flag word). */
typedef double BasicDCorvsimStruct;
typedef int BasicICorvsimStruct;

/* Log-flag word bits read by the runtime. */
enum {
    VRX_LOG_EVENTS = 0x2,
    VRX_LOG_QUIET = 0x400
};

struct ErrCountEntry;
struct DiagnosticsUtilities;

typedef int (*CorvsimMessageCallback)(int severity, const char* text);

/* The simulator instance block. Field order is fixed. */
typedef struct ThreadCorvsimSimulator {
    /* registered run-setting blocks */
    BasicDCorvsimStruct* basicD;
    BasicICorvsimStruct* basicI;
    /* log printer */
    FILE* logStream;
    FILE* errorLogStream;
    const char* logFileName;
    const char* programName;
    int shared;
    int quiet;
    CorvsimMessageCallback messageCallback;
    /* run settings read by the diagnostics */
    double startTime;
    double stopTime;
    int method;
    double outputInterval;
    double nextInputTimeEvent;
    int nextInputTimeEventPending;
    double nextTimeEvent;
    double nextTimeEvent2;
    int nextTimeEventPending;
    int daeIterationVariables;
    /* diagnostics state */
    struct ErrCountEntry* errCounts;
    int errCountSize;
    int stepLogOpened;
    FILE* stepLog;
    int stepLogFlushTime;
    int eventLogOpened;
    FILE* eventLog;
    int eventIteration;
    int lastTimeEventCount;
    int lastStateEventCount;
    int lastStepEventCount;
    int iterationFailed;
    char** iterationNames;
    double* iterationNominals;
    int iterationNamesCollected;
    int firstIterationIndex;
    int eventLogFlushTime;
    char** nonlinearTags;
    int nonlinearTagCount;
    int nonlinearTagsCollected;
    struct DiagnosticsUtilities* diagnostics;
    /* integrator data: the integrators' own records (rpdrecords.h) */
    IntegratorRecords integrators;
} ThreadCorvsimSimulator;

extern ThreadCorvsimSimulator dataNoDll;
extern ThreadCorvsimSimulator* dataNoDllPtr;

/* Current simulator block: dataNoDllPtr when set, else dataNoDll; never null. */
ThreadCorvsimSimulator* corvsimGetThreadData(void);
void corvsimSetThreadData(ThreadCorvsimSimulator* block);
void corvsimUnSetThreadData(void* ignored);

/* Registers an instance's two blocks (the last registration wins). */
void setBasicStruct(BasicDCorvsimStruct* d, BasicICorvsimStruct* i);
/* Takes an instance's blocks out of the registry when the instance is
 * released. When they are the registered pair, the most recently registered
 * pair still alive takes their place, or the pair is cleared. */
void releaseBasicStruct(BasicDCorvsimStruct* d, BasicICorvsimStruct* i);
BasicICorvsimStruct* getBasicICorvsimStruct(void);
BasicDCorvsimStruct* getBasicDCorvsimStruct(void);

/* Interrupt poll of the nonlinear solver: 0 unless an interrupt signal was
 * counted, which only the kernel's own handler does. */
int kx_res_int_poll_fast(int nfev, int n, const double* x, const char* const* names);

/* Block-utility real setting number *type (1 to 5). */
void blosid_(const int* type, double* value, int* ierr);
/* The five settings blosid_ reports; the kernel stores the experiment's. */
extern double vrxBlockUtilitySettings[5];

#ifdef __cplusplus
}
#endif

#endif /* KXAUX_H */
