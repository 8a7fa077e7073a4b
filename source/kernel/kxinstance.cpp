/* kxinstance: the simulator instances of a calling program. */
#include "kxinstance.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "acorvsim.h"
#include "aprint.h"
#include "atraj.h"
#include "crvtable.h"
#include "kxadd.h"
#include "kxcheck.h"
#include "kxend.h"
#include "kxinit.h"
#include "kxinstance_shared.h"
#include "kxjac.h"
#include "kxlin.h"
#include "kxloop.h"
#include "kxprepare.h"
#include "kxres.h"
#include "kxresult.h"
#include "kxruntime.h"
#include "kxsim1.h"
#include "rsyaux.h"

/* The delay buffers' release (the block layer's header clashes with the
 * diagnostics' on one declaration). */
extern "C" void delayBuffersClose(void);

namespace {

using Block = ThreadCorvsimSimulator;

/* Runs body on the instance made current and clears the selection after it,
 * whatever body returns. Nothing on this frame needs a destructor. */
template <class Body>
auto onInstance(Block* instance, Body body) -> decltype(body(instance))
{
    // The kernel routines find their instance through corvsimGetThreadData, so the selection must
    // come before body. It is cleared afterwards, not restored: a body that calls another entry
    // point using onInstance would go on without a current instance. Bodies therefore call
    // checkInitialized, not CorvsimInitialize.
    corvsimSetThreadData(instance);
    auto result = body(instance);
    corvsimUnSetThreadData(nullptr);
    return result;
}

// For these methods the run functions compare MaxFixedStep with the requested interval and keep a
// history in fixedStepState; other methods skip that part.
bool fixedStepMethod(const Block* s) { return s->Algorithm >= 11 && s->Algorithm <= 14; }

// The format must hold exactly two floating-point conversions, the interval first and the step
// second.
void fixedStepMessage(const char* format, double interval, double step)
{
    char text[200];
    sprintfC(text, format, interval, step);
    CorvsimMessage(text);
}

/* The run limits a request sets, kept to be restored after it. */
struct SavedEnd {
    double tEnd, tEndLimit;
};

// Sets tEnd for one request and returns the old limits, which the caller must put back. With tEnd
// = 10 a request for 12 gives 10, or 12 when endTimeFree is set. tEndLimit is saved here but set
// by the caller, since the tolerances differ.
SavedEnd limitEnd(Block* s, double requested)
{
    const SavedEnd saved{s->tEnd, s->tEndLimit};
    s->tEnd = s->endTimeFree ? requested : std::fmin(s->tEnd, requested);
    return saved;
}

/* A point that ended the run earlier leaves the loop to report that end. */
void resumeAfterEnd(Block* s)
{
    if (s->loop.pointStatus == 1 && s->ACTION > 2) s->ACTION = 5;
}

/* Loop until a status other than an output point: each output point's rows
 * are written; a point at or after tEndLimit ends the request (reached), as
 * does any point when stopAtPoint is set (pointReached). */
int loopTo(Block* s, bool stopAtPoint, bool* reached, bool* pointReached)
{
    // Starting with the output status makes the loop run at least once.
    int status = KX_LOOP_OUTPUT;
    *reached = *pointReached = false;
    while (status == KX_LOOP_OUTPUT) {
        aadsbs_(&status);
        if (status != KX_LOOP_OUTPUT) break;
        // The rows are written before the time is tested, so the last point of a request is on the
        // result file too. A failed write ends the run as failed. At a point that satisfies both
        // end conditions, reached wins and pointReached stays false.
        if (kx_res_write() != 0) status = KX_LOOP_FAILED;
        else if (s->T >= s->tEndLimit) {
            status = KX_LOOP_END;
            *reached = true;
        }
        else if (stopAtPoint) {
            status = KX_LOOP_END;
            *pointReached = true;
        }
    }
    return status;
}

int runResult(int status, bool reached)
{
    if (status == KX_LOOP_TERMINATED) return CORVSIM_RUN_TERMINATED;
    // An end that loopTo did not set itself came from aadsbs_, so the run ended before the
    // requested limit and is reported as ended, not reached.
    if (status == KX_LOOP_END) return reached ? CORVSIM_RUN_REACHED : CORVSIM_RUN_ENDED;
    return CORVSIM_RUN_FAILED;
}

/* The experiment, method, output settings and time grid of settings
 * back into record (they lie together from StartTime up to the dimensions). */
void keepSettings(AcorvsimRecord* record, const AcorvsimRecord& settings)
{
    // The range starts with StartTime and stops just before ndp. It follows the member order of
    // AcorvsimRecord: a member moved into or out of it changes what a snapshot keeps.
    const size_t from = offsetof(AcorvsimRecord, StartTime), to = offsetof(AcorvsimRecord, ndp);
    std::memcpy(reinterpret_cast<char*>(record) + from,
                reinterpret_cast<const char*>(&settings) + from, to - from);
}

// The instance owns loadedRecord: acorvsimDel releases its contents, free the struct itself. The
// new record must not be the one already held, as that is freed first; nullptr just releases the
// old one.
void replaceLoadedRecord(Block* s, AcorvsimRecord* record)
{
    if (s->instance.loadedRecord) {
        acorvsimDel(s->instance.loadedRecord);
        std::free(s->instance.loadedRecord);
    }
    s->instance.loadedRecord = record;
}

/* The block's current start values into a record's entries (the list in
 * the order of the variable directory's initial-value tables). */
void startValuesInto(const Block* s, AcorvsimRecord* record)
{
    // x0 and xd0 need rsyWorkAddress to become usable addresses. Where one is zero, the entries of
    // its category keep their values.
    const double* x0 = s->x0 ? static_cast<const double*>(rsyWorkAddress(s->x0, 3)) : nullptr;
    const double* xd0 = s->xd0 ? static_cast<const double*>(rsyWorkAddress(s->xd0, 3)) : nullptr;
    // One counter per category, so the k-th entry of a category gets the k-th value. Categories 1,
    // 2, 1, 2 receive parameter 0, x0[0], parameter 1 and x0[1]. State and derivative entries
    // beyond NX keep their values.
    int parameter = 0, state = 0, derivative = 0;
    for (int i = 0; record->initialData && i < record->ni; ++i) {
        AcorvsimInitialEntry& e = record->initialData[i];
        if (e.category == 1) e.value = CorvsimGetValue(const_cast<Block*>(s), 1, parameter++);
        else if (e.category == 2) {
            if (x0 && state < s->NX) e.value = x0[state];
            ++state;
        }
        else if (e.category == 3) {
            if (xd0 && derivative < s->NX) e.value = xd0[derivative];
            ++derivative;
        }
    }
}

}  // namespace

extern "C" {

// Prepares the first run on demand: settings to the block, start values, result file, integrator.
// The flag is set at the very end, so after a failure at some step the next call begins the whole
// sequence again. Needs a current instance.
int checkInitialized(void)
{
    Block* s = corvsimGetThreadData();
    if (s->initialized) return 1;
    AcorvsimRecord* record = &s->inputFileRecord;
    // The Set functions change the record, so its contents must reach the block before aadsbc_ and
    // the initial-value calculation work on it.
    acorvsim2com(record);
    int ierr = 0;
    aadsbc_(&ierr);
    if (ierr != 0) return 0;
    corvsimtime2_(0, &s->cpuClockStart);
    const int initial = kxInitial2(record, 0, s->embedded);
    s->cpuInitialization = corvsimtime2_(1, &s->cpuClockStart);
    // Just a positive result is a failure. With -1 the optimisation stopped at its iteration limit
    // but wrote its values back, and the run goes on from them.
    if (initial > 0) return 0;
    if (!s->resultFileName) {
        // With lres at 0 CorvsimResetModel does not try to close a result file that was not
        // created.
        s->lres = 0;
        aprint(0, "results will NOT be written since no file given.\n");
    }
    else if (s->lres != 0)
        kxPrintf(0, "... \"%s\" creating (simulation result file)\n", s->resultFileName);
    else
        kxPrintf(0, "results will NOT be written to file \"%s\", because \"lres=0\".\n",
                 s->resultFileName);
    if (s->resultFileName && kx_res_init(s->resultFileName, 0) != 0) return 0;
    if (initialize_sparse_and_DAE_fixdata(*record) != 0) return 0;
    negate_unbounded_scales(record);
    int status = 0;
    aadsbi_(&status);
    if (status != 0) return 0;
    /* The preparation leaves its count of fixed steps per communication
     * interval in fixedStepState (the loop has taken it over by now); the
     * runs here begin with no fixed-step history, or the first run by an
     * increment would neither warn nor count from T. */
    s->fixedStepState = 0;
    s->fixedStepEnd = s->T;
    const int start = 0;
    // The counterpart of the call in CorvsimTerminateAndFree, which passes 1 or 2 and is made for
    // an initialized instance alone.
    aadsbl_(&start);
    s->initialized = 1;
    return 1;
}

ThreadCorvsimSimulator* CorvsimNew2(const CorvsimHostSettings* host, const char* logFile,
                                    const char* resultFile, const char* programName,
                                    FILE* infoStream, FILE* errorStream,
                                    CorvsimMessageCallback callback, int polling, int embedded)
{
    // Zeroed memory matters: pointers such as loadedRecord and the hooks are tested for null
    // before they have been set.
    Block* s = static_cast<Block*>(std::calloc(1, sizeof(Block)));
    if (!s) return nullptr;
    // The routines below take no instance argument and work on the current one, so the block is
    // selected before the first of them.
    corvsimSetThreadData(s);
    initializeThreadCorvsimSimulator2(embedded);
    if (host) s->hostSettings = *host;
    s->messageCallback = callback;
    // The pointer is kept, not the text, and checkInitialized reads it at the first run; the
    // caller must keep the string alive.
    s->resultFileName = resultFile;
    /* A caller that hands its own streams gets no log file of ours. */
    const bool ownStreams = !programName || embedded;
    aprintInit(programName ? programName : "????", ownStreams ? nullptr : logFile);
    // With a program name and embedded at 0, logFile goes to aprintInit instead and the two stream
    // arguments are not used.
    if (ownStreams) {
        s->logFileName = logFile;
        s->infoStream = infoStream;
        s->errorStream = errorStream;
    }
    if (programName) s->prefixLines = 1;
    s->creationPolling = s->requestPolling = polling;
    s->runStatus = 0;
    s->IBLOCK = 1;
    s->initialized = 0;
    if (programName) kxPrintf(0, "%s started\n", programName);
    kxrasp_();
    int block = 1, code = -1, ierr = 0;
    aadsbb_(&block, &code, "++++", &ierr, 4);
    bool ok = ierr == 0;
    if (ok) {
        // Fills the record from the block, so that the Get and Set functions and a snapshot have
        // values to work on before the first run.
        com2acorvsim(&s->inputFileRecord);
        s->initialized = 0;
    }
    if (ok && embedded) {
        ok = CorvsimAllocateAndSetStringparameters() == 0;
        if (ok && s->NY > 0) {
            // Allocated for an embedded instance with outputs; NY = 0 is no error and leaves the
            // pointer null. CorvsimTerminateAndFree releases it under the same embedded test.
            s->prevOutputs = static_cast<double*>(std::calloc(static_cast<size_t>(s->NY), sizeof(double)));
            ok = s->prevOutputs != nullptr;
        }
        if (ok) s->prevOutputCount = s->NY;
    }
    corvsimUnSetThreadData(nullptr);
    if (ok) return s;
    // Cleans up a partly built instance. It selects the block itself, and since initialized is
    // still 0 the closing aadsbl_ call is skipped.
    CorvsimTerminateAndFree(s, 0, nullptr, 0);
    return nullptr;
}

ThreadCorvsimSimulator* CorvsimNew(const CorvsimHostSettings* host, const char* logFile,
                                   const char* resultFile, const char* programName,
                                   FILE* infoStream, FILE* errorStream,
                                   CorvsimMessageCallback callback, int polling)
{
    return CorvsimNew2(host, logFile, resultFile, programName, infoStream, errorStream, callback,
                       polling, 0);
}

// The three predicates test the category code of an initial-value entry: 1 parameter, 5 input, 4
// output. The first argument is ignored and a null category gives 0.
int CorvsimIsParameter(void*, const int* category) { return category && *category == 1; }
int CorvsimIsInput(void*, const int* category) { return category && *category == 5; }
int CorvsimIsOutput(void*, const int* category) { return category && *category == 4; }

int CorvsimInitialize(ThreadCorvsimSimulator* instance)
{
    if (!instance) return 0;
    return onInstance(instance, [](Block*) { return checkInitialized(); });
}

double CorvsimGetTime(ThreadCorvsimSimulator* instance)
{
    if (!instance) return 0.0;
    // T belongs to the run. Before the first run, and again after a reset or a loaded snapshot,
    // the record's StartTime is the answer.
    return instance->initialized ? instance->T : instance->inputFileRecord.StartTime;
}

int CorvsimRun(ThreadCorvsimSimulator* instance, double dt)
{
    if (!instance) return CORVSIM_RUN_FAILED;
    return onInstance(instance, [dt](Block* s) {
        if (!checkInitialized()) return static_cast<int>(CORVSIM_RUN_FAILED);
        s->jacOutOfDate = 1;
        double requested = s->T + dt;
        // The input polynomial is expanded around the point where this run starts, so its origin
        // moves with each request.
        if (s->inputDerivativeOrder > 0) setT0(s, s->T);
        const double h = s->MaxFixedStep;
        if (fixedStepMethod(s) && dt > 0.0 && h > 0.0) {
            // A step longer than the increment is replaced by the increment, without a message: h
            // = 0.1 and dt = 0.05 run with 0.05.
            if (h > dt) s->RCONT[1] = dt;
            else if (s->fixedStepState != 1) {
                const double r = dt / h;
                // Rounds to the nearest whole number of steps. dt = 0.1 with h = 0.02 gives r = 5
                // and passes; h = 0.03 gives 3.33 against 3 and is reported, but the run still
                // goes on. Later runs of the same series are not tested.
                const double n = std::floor(r + 0.5);
                if (std::fabs(r - n) > 1e-6)
                    fixedStepMessage("Error: Communication step-size %g is not an exact multiple of "
                                     "fixed step-size %g",
                                     dt, h);
            }
            /* Runs by increments add up from where the first one started, so
             * that the grid of fixed steps does not drift. */
            if (s->fixedStepState != 1) {
                s->fixedStepState = 1;
                s->fixedStepEnd = s->T;
            }
            // The next end is counted from the previous target, not from the T actually reached:
            // with a start at 0 and dt = 0.1 the second run aims at 0.2 even if the first stopped
            // slightly off 0.1.
            s->fixedStepEnd += dt;
            requested = s->fixedStepEnd;
        }
        const SavedEnd saved = limitEnd(s, requested);
        // Lies a billionth of dt before the end, so that a point falling short through rounding
        // still counts as reached.
        s->tEndLimit = s->tEnd - 1e-9 * dt;
        resumeAfterEnd(s);
        bool reached = false, point = false;
        const int status = loopTo(s, false, &reached, &point);
        // Put back so that the next request is limited by the stop time of the experiment and not
        // by the end of this request.
        s->tEnd = saved.tEnd;
        s->tEndLimit = saved.tEndLimit;
        return runResult(status, reached);
    });
}

// With flag set the run stops at the first output point before the target, and t then receives the
// time of that point. In the other cases t keeps the requested time.
int CorvsimRunToEvent(ThreadCorvsimSimulator* instance, double* t, int flag)
{
    if (!instance || !t) return CORVSIM_RUN_FAILED;
    return onInstance(instance, [t, flag](Block* s) {
        if (!checkInitialized()) return static_cast<int>(CORVSIM_RUN_FAILED);
        s->jacOutOfDate = 1;
        const double target = *t;
        const SavedEnd saved = limitEnd(s, target);
        /* from the end the run may reach: a request past the stop time ends
         * there instead of asking the integrator past its stop */
        s->tEndLimit = s->tEnd - 10.0 * s->eps * std::fabs(s->tEnd);
        if (s->inputDerivativeOrder > 0) setT0(s, s->T);
        if (fixedStepMethod(s)) {
            const double d = target - s->T, h = s->MaxFixedStep;
            // 0: no history; 1: a series of CorvsimRun increments; 2: the last distance tested was
            // a whole number of steps; 3: the message was given and is not repeated. 3 lasts until
            // CorvsimRun starts a series, the step is not positive, or the instance is initialized
            // again.
            int& state = s->fixedStepState;
            // A target that is not ahead has no distance to test. 2 and 3 survive it, while 1 is
            // dropped, so a later CorvsimRun starts a new series from T.
            if (d <= 0.0) {
                if (state != 2 && state != 3) state = 0;
            }
            else if (h <= 0.0)
                state = 0;
            else if (h > d && state != 2 && state != 3) {
                // Shortens the step just while no distance has been tested. With h = 0.1 and d =
                // 0.04, state 0 gives a step of 0.04; in state 2 the test below finds r = 0.4
                // against 0, reports it and moves to 3.
                s->RCONT[1] = d;
                state = 0;
            }
            else {
                const double r = d / h;
                const double n = std::floor(r + 0.5);
                if (std::fabs(r - n) > 1e-6 && state != 3) {
                    fixedStepMessage("Error: Communication step-size %g is not an exact multiple of "
                                     "fixed step-size %g (not repeating)",
                                     d, h);
                    state = 3;
                }
                else if (std::fabs(r - n) <= 1e-6 && state != 3)
                    state = 2;
            }
        }
        resumeAfterEnd(s);
        bool reached = false, point = false;
        const int status = loopTo(s, flag != 0, &reached, &point);
        if (point) *t = s->T;
        s->tEnd = saved.tEnd;
        s->tEndLimit = saved.tEndLimit;
        if (status == KX_LOOP_TERMINATED) return static_cast<int>(CORVSIM_RUN_TERMINATED);
        // Must come before runResult, which would report this stop as an ended run because reached
        // is false.
        if (point) return static_cast<int>(CORVSIM_RUN_POINT);
        return runResult(status, reached);
    });
}

int CorvsimRunTo(ThreadCorvsimSimulator* instance, double t)
{
    double time = t;
    // With flag 0 the run passes over output points, so CORVSIM_RUN_POINT is not returned and the
    // local copy of t can be dropped.
    return CorvsimRunToEvent(instance, &time, 0);
}

int CorvsimLinearize(ThreadCorvsimSimulator* instance, AlinearRecord* linear)
{
    if (!instance) return 0;
    return onInstance(instance, [linear](Block* s) {
        if (!checkInitialized()) return 0;
        // kxLin reports success as 0; callers of this interface get 1 for it.
        return kxLin(&s->inputFileRecord, linear) == 0 ? 1 : 0;
    });
}

int CorvsimSaveSnapshot(ThreadCorvsimSimulator* instance, const char* file, int binary)
{
    if (!instance) return 0;
    return onInstance(instance, [file, binary](Block* s) {
        AcorvsimRecord* record = &s->inputFileRecord;
        if (s->initialized) finalCom2acorvsim(record);
        else {
            /* Before the first run the record's settings are the caller's
             * (Set calls, a loaded snapshot); only the start values come
             * from the block. */
            const AcorvsimRecord settings = *record;
            // Overwrites the settings in the record as well, hence the copy taken before and
            // written back after it.
            com2acorvsim(record);
            keepSettings(record, settings);
            if (s->xscale) acorvsimXscale(record, static_cast<double*>(rsyWorkAddress(s->xscale, 3)));
        }
        // Called before the file is written, so changes the hook makes to the record are saved
        // with it.
        if (s->instance.saveSnapshotHook) s->instance.saveSnapshotHook(record);
        kxPrintf(0, "... \"%s\" creating (corvsim input file).\n", file ? file : "");
        return acorvsimWrite(file, binary != 0, "Generated by Corvsim", record) == 0 ? 1 : 0;
    });
}

int CorvsimLoadSnapshot(ThreadCorvsimSimulator* instance, const char* file)
{
    if (!instance) return 0;
    return onInstance(instance, [file](Block* s) {
        kxPrintf(0, "... \"%s\" loading (corvsim input file)\n", file ? file : "");
        /* Read into a copy so that a file that cannot be read leaves the
         * instance as it was. */
        AcorvsimRecord* copy = acorvsimCopy(&s->inputFileRecord);
        if (!copy) return 0;
        // Done before the read, so the copy already carries the start values now in the block when
        // acorvsimRead works on it.
        startValuesInto(s, copy);
        // Here 0 means failure, the opposite of acorvsimWrite. The copy is still owned by this
        // function and is released in both parts.
        if (!acorvsimRead(file, copy)) {
            aprint(2, amatError);
            acorvsimDel(copy);
            std::free(copy);
            return 0;
        }
        // The next run goes through checkInitialized again, which creates the result file anew; an
        // open one is therefore closed here.
        s->initialized = 0;
        if (s->result.resultFileOpen) kx_res_close();
        if (s->basicI) s->basicI[10] = 0;
        // From here on the instance owns the copy. The old record may go now, because the copy was
        // taken from inputFileRecord while its arrays were still alive.
        replaceLoadedRecord(s, copy);
        if (s->instance.loadSnapshotHook) s->instance.loadSnapshotHook(copy);
        // Follows the hook, so its changes are taken over. This copies the struct alone:
        // initialData is then shared with loadedRecord, which must stay alive as long as
        // inputFileRecord is used.
        s->inputFileRecord = *copy;
        acorvsim2com(&s->inputFileRecord);
        return 1;
    });
}

void CorvsimSetSaveSnapshotHook(ThreadCorvsimSimulator* instance, CorvsimSnapshotHook hook)
{
    // A null hook switches the call off, as both snapshot functions test the pointer first.
    if (instance) instance->instance.saveSnapshotHook = hook;
}

void CorvsimSetLoadSnapshotHook(ThreadCorvsimSimulator* instance, CorvsimSnapshotHook hook)
{
    if (instance) instance->instance.loadSnapshotHook = hook;
}

CorvsimSnapshotHook CorvsimGetSaveSnapshotHook(ThreadCorvsimSimulator* instance)
{
    return instance ? instance->instance.saveSnapshotHook : nullptr;
}

CorvsimSnapshotHook CorvsimGetLoadSnapshotHook(ThreadCorvsimSimulator* instance)
{
    return instance ? instance->instance.loadSnapshotHook : nullptr;
}

int CorvsimSetInitialized(ThreadCorvsimSimulator* instance, int continueAll, int continueStates)
{
    if (!instance) return 0;
    // Returns 1 with nothing changed once the instance is initialized, since the kinds have their
    // effect in the initial-value calculation. 0 means that they were set, or that there is no
    // instance.
    if (instance->initialized) return 1;
    AcorvsimRecord& r = instance->inputFileRecord;
    const unsigned char fixed = 0, free = 1, continuing = 3;
    for (int i = 0; r.initialData && i < r.ni; ++i) {
        AcorvsimInitialEntry& e = r.initialData[i];
        switch (e.category) {
        // States follow continueStates alone. The default branch needs both flags: continueAll = 1
        // with continueStates = 0 makes the states fixed and the remaining entries free, while
        // categories 1, 5 and 8 are fixed in either case.
        case 2: e.kind = continueStates ? continuing : fixed; break;
        case 1:
        case 5:
        case 8: e.kind = fixed; break;
        default: e.kind = continueAll && continueStates ? continuing : free; break;
        }
    }
    return 0;
}

CorvsimExperiment CorvsimGetExperiment(ThreadCorvsimSimulator* instance)
{
    CorvsimExperiment v{};
    if (!instance) return v;
    const AcorvsimRecord& r = instance->inputFileRecord;
    v.StartTime = r.StartTime, v.StopTime = r.StopTime, v.Increment = r.Increment;
    v.nInterval = r.nInterval, v.Tolerance = r.Tolerance, v.MaxFixedStep = r.MaxFixedStep;
    v.Algorithm = r.Algorithm;
    return v;
}

// Changes the record, not the block. checkInitialized carries the values over, so they must be set
// before the first run or after a reset to act on it.
void CorvsimSetExperiment(ThreadCorvsimSimulator* instance, CorvsimExperiment v)
{
    if (!instance) return;
    AcorvsimRecord& r = instance->inputFileRecord;
    r.StartTime = v.StartTime, r.StopTime = v.StopTime, r.Increment = v.Increment;
    r.nInterval = v.nInterval, r.Tolerance = v.Tolerance, r.MaxFixedStep = v.MaxFixedStep;
    r.Algorithm = v.Algorithm;
}

/* The method items in the record's order, for both directions. */
#define KX_METHOD_ITEMS(X)                                                                     \
    X(grid) X(nt) X(dense) X(evgrid) X(evu) X(evuord) X(error) X(jac) X(xd0c) X(f3) X(f4) X(f5) \
    X(debug) X(pdebug) X(fmax) X(ordmax) X(hmax) X(hmin) X(h0) X(teps) X(eveps) X(eviter)      \
    X(delaym) X(fexcep) X(tscale) X(shared) X(memkey)
#define KX_SETTINGS_ITEMS(X) \
    X(lprec) X(lx) X(lxd) X(lu) X(ly) X(lz) X(lw) X(la) X(lperf) X(levent) X(lres) X(lshare) X(lform)
// Both macros expect locals named v and r where a list is expanded, and an item must have the same
// name in the two structs. A new item added to a list is then copied in both directions.
#define KX_OUT(item) v.item = r.item;
#define KX_IN(item) r.item = v.item;

/* The free end time travels in the bit of value 8 of grid. */
enum { kEndTimeFreeBit = 8 };

CorvsimMethod CorvsimGetMethod(ThreadCorvsimSimulator* instance)
{
    CorvsimMethod v{};
    if (!instance) return v;
    const AcorvsimRecord& r = instance->inputFileRecord;
    KX_METHOD_ITEMS(KX_OUT)
    if (instance->endTimeFree) v.grid |= kEndTimeFreeBit;
    return v;
}

void CorvsimSetMethod(ThreadCorvsimSimulator* instance, CorvsimMethod v)
{
    if (!instance) return;
    AcorvsimRecord& r = instance->inputFileRecord;
    KX_METHOD_ITEMS(KX_IN)
    instance->endTimeFree = (v.grid & kEndTimeFreeBit) != 0;
    // The list has just copied grid with the extra bit; this stores it without. A grid of 13 sets
    // endTimeFree and leaves 5 in the record.
    r.grid = v.grid & ~kEndTimeFreeBit;
}

CorvsimSettings CorvsimGetSettings(ThreadCorvsimSimulator* instance)
{
    CorvsimSettings v{};
    if (!instance) return v;
    const AcorvsimRecord& r = instance->inputFileRecord;
    KX_SETTINGS_ITEMS(KX_OUT)
    return v;
}

void CorvsimSetSettings(ThreadCorvsimSimulator* instance, CorvsimSettings v)
{
    if (!instance) return;
    AcorvsimRecord& r = instance->inputFileRecord;
    KX_SETTINGS_ITEMS(KX_IN)
}

void CorvsimPrint(ThreadCorvsimSimulator* instance, int severity, const char* text)
{
    if (!instance) return;
    // The value of aprint is returned because onInstance stores the result of its body, which
    // therefore cannot be void.
    onInstance(instance, [severity, text](Block*) { return aprint(severity, text ? text : ""); });
}

int CorvsimResetModel(ThreadCorvsimSimulator* instance, int flag)
{
    if (!instance) return 1;
    return onInstance(instance, [flag](Block* s) {
        s->runStatus = 1;
        // evaluateTerminalSection takes a pointer, so it gets a copy of the captured flag.
        int copy = flag;
        evaluateTerminalSection(&copy, 5);
        s->runStatus = 0;
        if (s->lres != 0) kx_res_close();
        if (s->basicD) s->basicD[3] = 0.0;
        crvTableClearMini();
        if (s->hostSettings.level > 1 && s->hostSettings.closeFunction) s->hostSettings.closeFunction();
        delayBuffersClose();
        // Sends the next run through checkInitialized, which starts again from the settings and
        // start values in the record.
        s->initialized = 0;
        return 1;
    });
}

int CorvsimTerminateAndFree(ThreadCorvsimSimulator* instance, int ok, const char* finalFile,
                            int binary)
{
    if (!instance) return 2;
    Block* s = instance;
    // Selected by hand and not through onInstance, because the block itself is freed before the
    // function returns.
    corvsimSetThreadData(s);
    if (s->initialized) {
        const int end = ok ? 1 : 2;
        aadsbl_(&end);
    }
    // corvsimClose is given no file name, so the name and format of the final state are put into
    // the instance before it is called.
    s->finalStateFile = finalFile;
    s->finalStateBinary = binary;
    freeFMIJac(s);
    freeInputExtr(s);
    if (s->embedded) {
        CorvsimFreeLocalStringParameters();
        std::free(s->prevOutputs);
        s->prevOutputs = nullptr;
        s->prevOutputCount = 0;
    }
    corvsimClose(ok, 5, 0, nullptr, s->inputFileRecord);
    errCountDeAllocate();
    atrajDelAll(s->addInfo.trajectory);
    s->addInfo.trajectory = nullptr;
    // Comes after corvsimClose, since the record passed there can share its arrays with
    // loadedRecord after a snapshot was loaded.
    replaceLoadedRecord(s, nullptr);
    // Takes no instance and so needs the selection still in place. The selection is cleared next
    // and the block freed last, so no freed block stays current.
    freeThreadCorvsimSimulator();
    corvsimUnSetThreadData(nullptr);
    std::free(s);
    return ok;
}

}  // extern "C"
