/* kxres: diagnostics of a simulator run — the event log "eventlog.txt" with its
 * bifurcation warnings, the error statistics "diagnostics.txt" and
 * "diagnostics_summary.txt", the names of the DAE iteration variables and the
 * tags of the nonlinear systems.
 *
 * All state lives in the current simulator block (ThreadCorvsimSimulator) and
 * in its DiagnosticsUtilities record; in the model units that is the
 * process-wide default block, so every instance of a unit shares one event
 * log. Files are only ever opened in the current directory under their fixed
 * names, and only while the log-flag word asks for them. */
#ifndef KXRES_H
#define KXRES_H

#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of the log-flag word (word 1 of the integer run-setting block) that the
 * diagnostics read, besides VRX_LOG_EVENTS (2). */
enum {
    VRX_LOG_EVENTS_AT_INIT = 0x4,
    VRX_LOG_ERROR_STATISTICS = 0x8000,
    VRX_LOG_NONLINEAR_TAGS = 0x20000
};

/* Steps in which one integrator variable limited, dominated or took more
 * than a tenth of the step's error. */
typedef struct ErrCountEntry {
    int limitCount;
    int dominateCount;
    int exceedCount;
} ErrCountEntry;

/* Per-run record of the event log and the bifurcation test. Crossing
 * functions come in pairs: relation r (1-based) owns entries 2(r-1) and
 * 2(r-1)+1 of the per-crossing arrays. */
typedef struct DiagnosticsUtilities {
    int skipEmptySummary;
    int rowsLogged;
    int warningFlag;
    char** expressions;
    char** crossings;
    int expressionsCollected;
    int relationCount;
    int setupMode;
    double setupStartTime;
    double setupStopTime;
    double setupOutputInterval;
    double* scales;
    double* lastValues;
    int* warningMarks;
    double* warningValues;
    int* firedMarks;
    double lastTime;
    double timeEventDistance;
    double inputEventDistance;
    double tolerance;
    double timeWindow;
    int scaleSamples;
    /* Bookkeeping kept beside the published fields: the sizes the arrays were
     * allocated with (every later access is bounded by them), and whether a
     * simulator kernel set this run up. */
    int crossingCount;
    int firedCount;
    int iterationNameCapacity;
    int kernelRun;
} DiagnosticsUtilities;

/* ---- error statistics and iteration diagnostics --------------------------- */

void errCountAllocate(int n);
void errCountAllocateGodess(int n);
void errCountDeAllocate(void);
void resetErrCount(void);
void updateErrCount(int order, int rejected, int n, const double* weights,
                    const double* estimates, int relative, double time, double h, double error,
                    double factor);
void writeDiagnosticsSummary(int terminated, double time);
void statisticsErrCount(double time);
void VrxErrCountDAEIterationVariableJump(int n, const double* weights, const double* delta,
                                         int relative, double time, double norm);
#if !VRX_WINDOWS_BUILD
/* Acts only in a run set up by errCountAllocate or errCountAllocateGodess (the
 * simulator kernel); elsewhere it is the empty entry of the runtime. */
void VrxErrCountCollectIterationNamesAndNominals(int first, int capacity, int start, int count,
                                                 const char** names, const double* nominals);
#endif
const char* getXnamei(int i);
const char* getXnameiWithDAEVars(int i);
/* Name of state i in the kernel's variable directory. */
const char* aadcs_getXnamei(int i);
/* "x[i+1]", valid until a few more names have been asked for. */
const char* systematicStateName(int i);
/* Called by the nonlinear-system drivers after each solve. */
void VrxKxResCollectNonlinearEquationTags(int count, int system, const char* tag);

/* ---- event log and bifurcation warnings ----------------------------------- */

void openEventLog(void);
/* kind > 0 starts event iteration `kind`; -1 event row; -2, -3, -4 summary
 * rows (event iteration, initialisation, termination); -5 marks the iteration
 * failed; -6 suppresses the next summary when no row precedes it. Relation
 * handlers call (-1, 0, 4, relation text, result, value). */
void VrxLogEvents(int kind, double time, int type, const char* text, int result, double value);
void remove_newline(char* destination, const char* source);
void remove_substring(char* buffer, const char* pattern);
/* Closes the default block's event log; run when the unit is unloaded. */
void VrxKxResUnload(void);

#if !VRX_WINDOWS_BUILD
void VrxUpdateEventDiagnosticsGodess(int timeEvents, int stateEvents, int stepEvents,
                                     double time);
void VrxCollectCrossingExpressions(int relation, const char* expression, const char* crossing);
DiagnosticsUtilities* GetDiagnosticsUtilities(void);
void DeallocateDiagnosticsUtil(DiagnosticsUtilities* record);
DiagnosticsUtilities* initialize_crossing_scales(void);
void deallocate_crossing_scales(DiagnosticsUtilities* record);
DiagnosticsUtilities* VRXBifurcationSetupSimulation(int flag, double first, double startTime,
                                                    double stopTime, double outputInterval);
/* Crossing values and fired flags are arrays of *n entries. */
int VRXBifurcationInitializeScales(const int* n, const double* g, double t);
void VRXBifurcationUpdateScales(const int* n, const double* g, double t);
void VRXBifurcationJRoot(int i, const int* n);
int VRXBifurcationIsApproachingTime(const double* nextEvent, double t);
int VRXBifurcationIsApproaching(const int* n, const double* gA, const double* gB,
                                const int* jroot, const double* nextEvent, double tA,
                                double tB);
#endif

#ifdef __cplusplus
}
#endif

#endif /* KXRES_H */
