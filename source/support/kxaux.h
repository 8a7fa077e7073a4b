/* kxaux: the simulator instance block and the holder of the run-setting blocks.
 *
 * Process-wide state owned here: the default simulator block dataNoDll, the
 * current-block pointer dataNoDllPtr, the registry of live run-setting pairs
 * and the reporter of blosid_'s warning. The records a block embeds (input
 * file, variable directory, block utility state, host settings) are declared
 * here with it. In the model units the kernel never installs a block of its
 * own, so everything lands in dataNoDll. */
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
struct AtrajObject;

typedef int (*CorvsimMessageCallback)(int severity, const char* text);

/* Index of a typed work array relative to the block's workBase (1-based). */
typedef long long KxWorkIndex;

/* ---- the input-file record ------------------------------------------------ */

/* One initial variable: its start value and its role in the initial-value
 * calculation. kind: 0 fixed, 1 free, 2 desired, 3 continuing. category: 1
 * parameter, 2 state, 3 derivative, 4 output, 5 input, 6 auxiliary, 8 string
 * parameter, 0 skipped by the writers. baseType: data type (low two bits: 0
 * real, 1 boolean, 2 integer) and flags. */
typedef struct AcorvsimInitialEntry {
    double value;
    double weight;
    double minimum;
    double maximum;
    double nominal;
    unsigned char kind;
    unsigned char category;
    unsigned short baseType;
} AcorvsimInitialEntry;

/* The simulator input file in memory (class "Acorvsim"): experiment, method
 * tuning values, output settings, output time points and the initial
 * variables. */
typedef struct AcorvsimRecord {
    /* experiment */
    double StartTime;
    double StopTime;
    double Increment;
    int nInterval;
    double Tolerance;
    double MaxFixedStep;
    int Algorithm;
    /* method tuning */
    int grid, nt, dense, evgrid, evu, evuord, error, jac, xd0c, f3, f4, f5, debug, pdebug, fmax,
        ordmax;
    double hmax, hmin, h0, teps, eveps;
    int eviter;
    double delaym;
    int fexcep;
    double tscale;
    int shared, memkey;
    /* output settings */
    int lprec, lx, lxd, lu, ly, lz, lw, la, lperf, levent, lres, lshare, lform;
    /* output time points */
    int ntgrid;
    double* tgrid;
    /* dimensions */
    int ndp, nip, nlp, np, nx, nu, ny, nw, ni;
    /* initial variables */
    char** initialName;
    char** initialDescription;
    AcorvsimInitialEntry* initialData;
} AcorvsimRecord;

/* ---- the variable directory ------------------------------------------------ */

/* One declared variable. Aliases (category 7) use refIndex, refKind and sign;
 * every other entry constant, resultMatrix and resultColumn. */
typedef struct VariableEntry {
    unsigned int flags;
    unsigned char category;
    unsigned char ownsName;
    union {
        struct {
            short constant;
            short resultMatrix;
        } v;
        int refIndex;
    } a;
    union {
        int resultColumn;
        struct {
            short refKind;
            short sign;
        } r;
    } b;
    int valueIndex;
    const char* name;
    const char* description;
} VariableEntry;

enum { KX_KINDS = 7 };

typedef struct KxAddInfo {
    int nNonAlias;
    int nAlias;
    int nTimeColumns;
    int* columnValueIndex;
    struct AtrajObject* trajectory;
    VariableEntry* entries;
    int nEntries;
    int nListed;
    int groupStart;
    int groupKind;
    int groupSize;
    int* entryOfKind[KX_KINDS];
    int* listPosOfKind[KX_KINDS];
    int filled[KX_KINDS];
    int count[KX_KINDS];
    int start[KX_KINDS];
    const char** resultNames;
    const char** resultDescriptions;
    int* dataInfo;
    int nParameterElements;
    int nStringParameters;
    int nStringFilled;
    int nInitial;
    const char** initialNames;
    const char** initialDescriptions;
    AcorvsimInitialEntry* initialData;
} KxAddInfo;

/* ---- the block utility interface ------------------------------------------- */

/* Settings the kernel hands to the block and the block's own defaults. */
typedef struct KxBlockSettings {
    double real[5];    /* teps, delaym, stop time, eveps, tolerance */
    int integer[4];    /* result element type, debug flags, eviter, fixed-step flag */
    double experiment[8];
    int experimentInt[6];
    int gxd, kxd, gu, guExtra;
    int incrementRequested;
    double increment;
    int nStates;
    KxWorkIndex xscaleIndex;
    char blockDescription[132], blockVersion[8], blockHelp[255];
    char modelDescription[132], modelVersion[8], modelHelp[255], modelName[255];
    int blockDescriptionSet, blockVersionSet, blockHelpSet;
    int modelDescriptionSet, modelVersionSet, modelHelpSet, modelNameSet;
} KxBlockSettings;

/* Open parameter and signal declarations of the block set-up. */
typedef struct KxDeclarations {
    char blockName[8];
    int parameterVectors;    /* announced */
    int parameterLimit[3];   /* real, integer, logical elements */
    int parametersDeclared;  /* vectors */
    int parameterElements[3];
    int parameterError;
    int parameterMode;
    int signalMode;
    int signalError;
    int signalVectors[KX_KINDS]; /* announced, kinds X U Y Z W D A */
    int signalElements[KX_KINDS];
    int signalVectorsDeclared[KX_KINDS];
    int signalElementsDeclared[KX_KINDS];
} KxDeclarations;

/* What the block announced about itself, for its description print. */
typedef struct KxBlockDescription {
    char blockName[8];
    int instantiation;
    int modelType;
    int stepEvents;
    int analyticJacobian;
    int sig[6];
    int dim[16];
} KxBlockDescription;

/* What a calling program hands to the instance constructor: thirty machine
 * words, of which the kernel reads the level (word 0), the step-event function
 * (word 7) and the close function (word 8). */
typedef struct CorvsimHostSettings {
    int level;
    void* words1to6[6];
    int (*stepEventFunction)(void);
    void (*closeFunction)(void);
    void* words9to29[21];
} CorvsimHostSettings;

/* ---- kernel Jacobians ----------------------------------------------------- */

/* The four linearisation matrices of an instance, column after column with
 * the row count as leading dimension, the sizes they were made for, and the
 * work vectors of the difference quotients (the two perturbed evaluations,
 * the unperturbed point, the steps taken per column, the unperturbed
 * values of a column group, and scratch auxiliary
 * and crossing arrays so that a perturbed evaluation never writes the value
 * block). All owned by the instance (kxjac). */
typedef struct KxJacobianData {
    double *jacA, *jacB, *jacC, *jacD;
    long long jacNx, jacNu, jacNy;
    double *jacFPlus, *jacFMinus, *jacYPlus, *jacYMinus, *jacFBase, *jacYBase;
    double *jacStepPlus, *jacStepMinus, *jacSaved;
    double *jacWScratch, *jacZScratch;
    long long jacScratchW, jacScratchZ;
} KxJacobianData;
/* What the simulation loop keeps between two of its calls besides the
 * block's shared loop fields: the integrator's last return code, the status
 * of the last point evaluation (0 good, 1 the run ended there, 2 failed), the
 * model-controlled grid (grid 4) and the real-time grid (grid 5), and the
 * watch over continuation returns that make no progress. */
typedef struct KxLoopState {
    int IDID;
    int pointStatus;
    double tBase, dTprev;
    int nBase;
    double tShared;
    int sharedState;
    /* continuation returns in a row at the same time, and that time */
    int stalledCalls;
    double stalledAt;
} KxLoopState;

/* ---- the simulator instance block ----------------------------------------- */

/* What the constrained least-squares optimiser (kxopt) keeps between two
 * reverse-communication calls; its arrays live in the caller's work. The
 * scalars of the SQP body keep their published names (alpha, f0, t0,
 * the auxiliaries h1 to h4). */
typedef struct KxOptState {
    /* a run is in progress, with these dimensions: variables, functions,
     * objectives, equality constraints, all constraints */
    int active, n, m, nobj, meq, mc;
    /* the SQP core's own mode, the difference-quotient position, the
     * iteration limit, the resets of the quasi-Newton matrix, the candidate
     * points of the line search, the variables of the last subproblem (n,
     * or n + 1 when augmented) */
    int sqpMode, diffState, iterLimit, resets, lineCount, nv;
    /* the iteration count of the run as rpmmos_ reports it; central
     * differences (chosen at the first call) */
    int iterations, central;
    /* objective handed to the core; objectives of the difference quotients
     * (forward: the base point; central: x - h, x + h); the displaced
     * variable's own value */
    double fObj, fBase, fPlus, xSaved;
    /* SQP body */
    double alpha, f0, t0, h1, h2, h3, h4;
} KxOptState;

/* Everything the simulator kernel keeps between two calls. Reals are 64-bit,
 * integers 32-bit, work-array indices 64-bit and 1-based into the typed work
 * area whose base element is workBase. The groups of later run phases are
 * added by the code that owns them. */
typedef struct ThreadCorvsimSimulator {
    /* registered run-setting blocks */
    BasicDCorvsimStruct* basicD;
    BasicICorvsimStruct* basicI;
    /* log printer */
    FILE* infoStream;
    FILE* errorStream;
    const char* logFileName;
    const char* programName;
    int prefixLines;
    /* errno of the first write the log file refused (0: none) */
    int logWriteError;
    int creationPolling;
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
    struct ErrCountEntry* errorCountBuffer;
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
    /* last failure code of the numerical code (rperot_, rperrs_) and of the
     * optimiser (rperrt_) */
    int errorCode;
    int optimiserErrorCode;

    /* experiment and method: working copies of the input file's items */
    double StartTime, StopTime, Increment, Tolerance, MaxFixedStep, hmax, hmin, h0, teps, eveps,
        delaym, tscale;
    int nInterval, Algorithm, nt, evuord, pdebug, fmax, ordmax, eviter, memkey, grid, dense,
        evgrid, evu, error, jac, xd0c, f3, f4, f5, debug, fexcep, shared;
    /* time grid and start vectors */
    KxWorkIndex tgrid;
    int ntgrid;
    KxWorkIndex x0, xd0, xscale;
    /* output settings */
    int lprec, lx, lxd, lu, ly, lz, lw, la, lperf, levent, lres, lshare, lform;
    /* loop time and timing */
    double T;
    double cpuIntegration;
    double cpuInitialization;
    double cpuClockStart;
    /* dimensions, declared and active */
    int NXMAX, NX, NU, NY, NZMAX, NZ, NW;
    int DIM12to20[9];
    int activeNX, activeNU, activeNY, activeNZ, activeNW;
    int activeDIM12to20[9];
    int NFSUM, NEQH, blockLength, inlineIterationLength;
    /* classification of the current point */
    int timeEvent, stateEvent, stepEvent, inputEvent, outputPoint, eventPoint, resultRows, IPRIOR;
    /* value blocks: the signal vector (time, X, U, Y, Z, W, D) and its saved
     * copy, with the positions of the kinds inside them */
    KxWorkIndex valueBlock, xBlock, uBlock, yBlock, zBlock, wBlock, xdBlock;
    KxWorkIndex savedValueBlock, savedX, savedU, savedY, savedZ, savedW, savedXd;
    int DIM9to11[3];
    KxWorkIndex inlineIterationArea;
    int daeGroupOffset, daeValueOffset;
    /* statistics */
    double hMinUsed, hMaxUsed;
    int nResultPoints, nSteps, nF, nCrossing, nJacobian, nTimeEvents, nInputEvents, nStateEvents,
        nStepEvents, maxOrder, nEventPoints, nFDynamics;
    /* performance indicators of the method: time, order, model evaluations
     * and step size at the last report, and the evaluation count then */
    double perfTime, perfStep;
    int perfOrder, perfFEvals, nFAtLastPerf;
    /* dimensions handed to the extrapolation and inline methods */
    int methodDims[3];
    /* input signals: the trajectory reader in use (none: 0 in noTrajectory) */
    struct AtrajObject* inputTrajectory;
    int noTrajectory;
    /* input derivatives set by a host: the highest order (0 none), the
     * reference time, rows of the inputs at t0 and their derivatives, the
     * inputs they cover, and the last extrapolation with its time */
    int inputDerivativeOrder, inputDerivativeCount;
    double inputDerivativeT0, inputExtrapolationTime;
    double* inputDerivatives;
    double* inputExtrapolation;
    /* properties of the selected method */
    int iintm, iiord, iroot, iimod, iismin, iijac, iires, iifix;
    /* loop state */
    double eps, tInputs, T0, tEnd, tEvent, tEventStop;
    double RCONT[20];
    double tCrossing, TOUTprev, TOUT, hminInitial, tCom, tEndLimit, dT, tInputEvent, tModelEvent;
    /* model block control; blockStarted is 1 from the block's start routine
     * until the block is closed */
    int IBLOCK, ftype, stepEventsDeclared, analyticJac, analyticJacNonZeros;
    int blockStarted;
    KxWorkIndex F, yScaled, ypScaled;
    int declarationFlags[2];
    int ICALL[15];
    int eventState;
    KxWorkIndex IWORK, RWORK;
    int LIW, LRW;
    int INFO[25];
    int ICONT[20];
    /* loop bookkeeping */
    KxWorkIndex JROOT, HCROSS;
    int crossingEvaluated, gridIndex, tgridPos, fmaxNext;
    int warnCount[12];
    int runStatus, inputEventsPending, modelEventPending, eventKind;
    int ACTION, tgridValid;
    KxWorkIndex TolAbs, TolRel;
    /* restart requests from outside the loop (values set between runs) */
    int inputChanged, externalChangePending, restartReason;
    /* method texts, blank-padded */
    char methodDescription[132];
    char blockName[8];
    char methodName[8];
    /* parameter arrays of the model block and its work arrays */
    int ndp, nip, nlp;
    KxWorkIndex dpIndex, ipIndex, lpIndex, rwIndex, iwIndex, cuserIndex;
    /* base element of the typed work area */
    double workBase;
    /* variable directory */
    KxAddInfo addInfo;
    /* final states and files */
    const char* finalStateFile;
    int finalStateBinary;
    const char* resultFileName;
    int initialized;
    int oldFormat;
    /* the instance's input-file record */
    AcorvsimRecord inputFileRecord;
    /* modes: embedded 1 for an instance of a calling program (no log output
     * but through its message callback; the quiet flag of the run) */
    int embedded;
    int consoleEnabled;
    /* input-signal reader */
    int inputSignalFirstCall;
    /* message exchange */
    int outputPointFlag, inTerminal, multiRun, requestPolling;
    /* the largest "set" request identifier seen (0 none), the stop request
     * of the controlling program, output points since the last progress
     * check, a result row written (or no result file), and 1/MaxFixedStep
     * for fixed-step methods (else 0) */
    unsigned int requestId;
    /* requests are served at events while this is above 1 */
    int requestState;
    int stopRequest, outputPointCount, resultRowWritten;
    double inverseFixedStep;
    /* block utility interface */
    KxBlockSettings blockSettings;
    KxDeclarations declarations;
    KxBlockDescription blockDescription;
    /* hooks of the calling program */
    char** stringParValues;
    CorvsimHostSettings hostSettings;
    /* impulses: the count declared (0: off), the window of a start or event
     * call, the probes of the influence measurements, the fraction of a
     * Dirac pulse applied, and the storage the model handed over with the
     * number of impulses it was laid out for */
    int impulseProbe;
    int Corvane_totalImpulses, impulseActive, impulseVerbose, impulseFrozen, impulseHit,
        diracProbe, impulseInitCount, impulseNx, impulseCapacity;
    double fraction;
    double* Impulsev1;
    int* condv;
    /* run control */
    int noRestartEvent, endTimeFree, fixedStepState;
    double fixedStepEnd;
    /* string parameters owned by the instance */
    int stringParCount;
    char** stringParBuffers;
    /* output history */
    int prevOutputCount;
    double* prevOutputs;
    double prevOutputTime;
    /* Jacobians */
    int jacOutOfDate;
    /* lengths of the model vectors */
    long long x0Length, xd0Length, rwLength, iwLength, dpLength, ipLength, lpLength;
    /* integrator data: the integrators' own records (rpdrecords.h) */
    IntegratorRecords integrators;
    /* the constrained least-squares optimiser between two of its calls */
    KxOptState kxopt;
    /* kernel Jacobians (kxjac) */
    KxJacobianData kxjac;
    /* result file (kxresult): the write handle (allocated while the file is
     * open), the trajectory object of the
     * selection, the columns of data_2 with the value-block position of each
     * (entry 0 the time), the row buffers (null while no file is open), and
     * whether the file is open, an append failed (no further rows), and the
     * integration log reported the start */
    struct KxResultFields {
        struct AmatPutFile* resultFile;
        struct AtrajObject* resultTraj;
        int nTimeColumns;
        int* columnValueIndex;
        float* resultRowFloat;
        double* resultRowDouble;
        int resultFileOpen;
        int resultFileFailed;
        int runStarted;
    } result;
    /* the simulation loop and its output and event points (kxloop, kxpoints) */
    KxLoopState loop;
    /* the instance interface (kxinstance): the calling program's snapshot
     * hooks (their results are ignored) and the record the last snapshot
     * load read, owned here until the next load or the end of the instance */
    struct KxInstanceFields {
        int (*saveSnapshotHook)(AcorvsimRecord* record);
        int (*loadSnapshotHook)(AcorvsimRecord* record);
        AcorvsimRecord* loadedRecord;
    } instance;
} ThreadCorvsimSimulator;

extern ThreadCorvsimSimulator dataNoDll;
extern ThreadCorvsimSimulator* dataNoDllPtr;

/* Current simulator block: dataNoDllPtr when set, else dataNoDll; never null. */
ThreadCorvsimSimulator* corvsimGetThreadData(void);
void corvsimSetThreadData(ThreadCorvsimSimulator* block);
void corvsimUnSetThreadData(void* ignored);

/* Clears the current block and gives it its defaults; embedded 1 marks a
 * block created for a calling program (no log output but through its message
 * callback). initializeThreadCorvsimSimulator() is the form with 0. */
void initializeThreadCorvsimSimulator(void);
void initializeThreadCorvsimSimulator2(int embedded);
/* Releases the diagnostics' error counts of the current block. */
void freeThreadCorvsimSimulator(void);

/* Registers an instance's two blocks (the last registration wins). */
void setBasicStruct(BasicDCorvsimStruct* d, BasicICorvsimStruct* i);
/* Takes an instance's blocks out of the registry when the instance is
 * released. When they are the registered pair, the most recently registered
 * pair still alive takes their place, or the pair is cleared. */
void releaseBasicStruct(BasicDCorvsimStruct* d, BasicICorvsimStruct* i);
BasicICorvsimStruct* getBasicICorvsimStruct(void);
BasicDCorvsimStruct* getBasicDCorvsimStruct(void);

/* The nonlinear solver's interrupt poll: the kernel's console installs its
 * own when it installs its signal handlers (only they count interrupts);
 * until then, and in units without the console, it answers 0. */
typedef int (*KxSolverPoll)(int nfev, int n, const double* x, const char* const* names);
void kxSetSolverPoll(KxSolverPoll poll);
int kxSolverPoll(int nfev, int n, const double* x, const char* const* names);

/* Block-utility real setting number *type (1 to 5: teps, delaym, stop time,
 * eveps, tolerance) of the current block; any other TYPE gives 0, *ierr 1
 * and a warning. The default block starts with the reset values 0, 0, 0,
 * 1e-10, 1e-4, which the equation solvers of the model units read. */
void blosid_(const int* type, double* value, int* ierr);
/* How a wrong TYPE of blosid_ is reported (code 1034 and the TYPE); the
 * kernel's numbered messages install it where they are linked in. */
typedef void (*KxBlockUtilityWarning)(int code, int value);
void kxSetBlockUtilityWarning(KxBlockUtilityWarning warning);

#ifdef __cplusplus
}
#endif

#endif /* KXAUX_H */
