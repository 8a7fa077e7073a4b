/* integration: CVODE under a co-simulation instance. The record of an
 * instance lives from initialisation to termination; CVODE works on the
 * instance's own state array, and the right-hand side, root function and
 * Jacobian swap the instance's state pointer rather than copy states. */
#include "integration.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <cvode/cvode.h>
#include <cvode/cvode_ls.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "fmiMEFunctions_int.h"
#include "jac.h"
#include "result.h"
#include "util.h"

extern "C" {
int nGroups = 0;
const int global_sparse_enabled = 0;
}

namespace {

constexpr double kDefaultTolerance = 1e-5;
constexpr double kNonlinConvCoef = 0.1;
constexpr long kMaxSteps = 100000;
constexpr int kMaxNonlinIters = 3;
constexpr int kMaxErrTestFails = 15;
constexpr double kTwoPowMinus50 = 8.881784197001252e-16;
constexpr double kTwoPowMinus51 = 4.440892098500626e-16;
/* Roots that follow a restart of the solver closer than this (relative to
 * the time, and absolute near 0) lie within the resolution of the root
 * search; a run of kStalledEvents of them is an integration that no longer
 * advances. */
constexpr double kStallTolerance = 9.094947017729282e-13; /* 2^-40 */
constexpr int kStalledEvents = 100;
/* Restarts after a failed evaluation of the event indicators, in a row
 * without getting past the point of the failure, before the segment fails;
 * each restart begins with a tenth of the step that led to the failure. */
constexpr int kIndicatorRestarts = 5;
constexpr double kRestartStepFactor = 0.1;

void* allocate(const ModelInstance* m, size_t count, size_t size)
{
    return m->functions->allocateMemory(count, size);
}

void release(const ModelInstance* m, void* p)
{
    if (p) m->functions->freeMemory(p);
}

int failed(int flag, const char* name, ModelInstance* m) { return util_check_flag(&flag, name, 1, m); }
int missing(void* p, const char* name, ModelInstance* m) { return util_check_flag(p, name, 0, m); }

N_Vector newZeroVector(sunindextype n, SUNContext ctx, const char* name, ModelInstance* m)
{
    N_Vector v = N_VNew_Serial(n, ctx);
    if (missing(v, name, m)) return nullptr;
    N_VConst(0.0, v);
    return v;
}

void destroyVector(N_Vector* v)
{
    if (*v) N_VDestroy_Serial(*v);
    *v = nullptr;
}

/* Adds a CVODE counter to a statistics field; a failing query adds -1. */
template <class Field, class Getter>
void addCounter(Field* field, Getter getter, void* mem, const char* name, ModelInstance* m)
{
    long value = 0;
    int flag = getter(mem, &value);
    if (failed(flag, name, m))
        *field += -1;
    else
        *field += static_cast<Field>(value);
}

/* The event indicators could not be evaluated at a point of the solution
 * (the end of an accepted step, or a point of the root search inside it):
 * CVODE has no recovery of its own for that, so the solver is restarted at
 * the last point where they could, and its first step there is a tenth of
 * the one that led to the failure. Restarts count in a row until the
 * solution gets past the point of the previous failure. */
bool restartAfterIndicatorFailure(ModelInstance* m, int* restarts, double* failedAt)
{
    IntegratorData* d = m->integrator;
    if (!d->lastGood || !(d->lastGoodTime >= d->restartTime)) return false;  /* none since */
    if (d->failedEvaluations > VRX_MAX_FAILED_EVALUATIONS) return false;
    /* CVODE leaves the return time alone at this failure; its own time is
     * the end of the step whose check failed. */
    double tn = 0.0;
    if (failed(CVodeGetCurrentTime(d->solver, &tn), "CVodeGetCurrentTime", m)) return false;
    if (d->lastGoodTime > *failedAt) *restarts = 0;
    *failedAt = tn;
    if (++*restarts > kIndicatorRestarts) return false;
    double hlast = 0.0;
    CVodeGetLastStep(d->solver, &hlast);
    util_logger(m, m->instanceName, fmi2Warning, "",
                "The event indicators cannot be evaluated at t = %.16g: the integration restarts "
                "at t = %.16g",
                tn, d->lastGoodTime);
    N_VScale(1.0, d->lastGood, d->states);
    fmiSetTime_(m, d->lastGoodTime);
    if (integration_reinit(m, 1) != 0) return false;
    const double h0 = kRestartStepFactor * fabs(hlast);
    if (h0 > 0.0 && failed(CVodeSetInitStep(d->solver, h0), "CVodeSetInitStep", m)) return false;
    d->initStepSet = h0 > 0.0;
    return true;
}

enum SegmentKind { kHandleEvents, kReturnAtEvent };

/* Below this distance two times are one for the solver: it cannot start over
 * a shorter interval (CV_TOO_CLOSE), and near time 0, where its resolution
 * relative to the time vanishes, it tries steps no state can follow. Absolute
 * near 0, as the tolerance of the communication points is. */
bool belowResolution(double t, double tout)
{
    return fabs(tout - t) < kTwoPowMinus51 * (1.0 + fmax(fabs(t), fabs(tout)));
}

/* After a failed call of the solver: the instance is put back where the pass
 * began, its states with it (the solver leaves its own last point in them),
 * and evaluated there, so that what the instance holds afterwards are its own
 * values and not those of the solver's last trial point. */
void backToPassStart(ModelInstance* m)
{
    IntegratorData* d = m->integrator;
    if (!d->segmentStart) return;
    N_VScale(1.0, d->segmentStart, d->states);
    m->icall = 0;
    util_refresh_cache(m, 2, "integration_step", nullptr);
}

/* The rest of a segment below the resolution of the time: the solver cannot
 * start over it, so it is one explicit step with the derivatives at its
 * start, taken only while the states change over it within their tolerance
 * (a tail left by an event, or a host step just above the last bits of a
 * large time, over which the states hardly change). Over a rest where they
 * change by more the time cannot resolve the step: it is refused before
 * anything moves, and the instance stays where the rest began. */
IntegrationStepResult finishWithoutSolver(ModelInstance* m, double tout, double* eventTime)
{
    IntegratorData* d = m->integrator;
    const double t = m->time;
    const double rest = tout - t;
    if (eventTime) *eventTime = t;
    if (!d->segmentStart) return VRX_STEP_FAILED;
    const int within = integration_change_within_tolerance(m, rest);
    if (within < 0) return VRX_STEP_FAILED;
    if (within == 0) return VRX_STEP_UNRESOLVED;
    N_VScale(1.0, d->states, d->segmentStart);
    for (uint64_t i = 0; i < m->nx; ++i) m->X[i] += rest * m->F[i];
    fmiSetTime_(m, tout);
    integration_extrapolate_inputs(m, tout);
    if (util_refresh_cache(m, 2, "integration_step", nullptr) != 0) {
        fmiSetTime_(m, t);
        integration_extrapolate_inputs(m, t);
        backToPassStart(m);
        return VRX_STEP_FAILED;
    }
    /* The solver still holds its own history from before the rest; the next
     * segment must start from where the explicit step ended, not continue
     * that history and drop the step's change. */
    if (integration_reinit(m, 1) != 0) return VRX_STEP_FAILED;
    if (eventTime) *eventTime = tout;
    d->statistics.externalSteps += 1;
    return VRX_STEP_REACHED;
}

/* One segment towards tout; see integration_step and
 * integration_step_return_at_event for the results. */
IntegrationStepResult segment(ModelInstance* m, double tout, SegmentKind kind, double* eventTime)
{
    IntegratorData* d = m->integrator;
    if (!d || !d->solver) return VRX_STEP_FAILED;
    double tret = m->time;
    int stalled = 0;
    int restarts = 0;
    d->failedEvaluations = 0;
    double failedAt = -HUGE_VAL;
    for (;;) {
        if (util_refresh_cache(m, 1, "fetching current output", nullptr) == 0) {
            for (uint64_t i = 0; i < m->ny; ++i) d->cachedOutputs[i] = m->Y[i];
            d->cachedOutputTime = m->time;
        }
        if (belowResolution(m->time, tout)) return finishWithoutSolver(m, tout, eventTime);
        if (d->segmentStart) N_VScale(1.0, d->states, d->segmentStart);
        int flag = integration_cvode(d, tout, d->states, &tret, CV_NORMAL);
        if (d->initStepSet) {
            /* The restart's first step is taken; later restarts estimate
             * their own again. */
            CVodeSetInitStep(d->solver, 0.0);
            d->initStepSet = 0;
        }
        if (flag == CV_SUCCESS) break;
        if (flag == CV_ROOT_RETURN) {
            /* The inputs keep their present values for the rest of the
             * communication step. */
            d->inputExtrapolation = 0;
            fmiSetTime_(m, tret);
            if (kind == kReturnAtEvent) {
                *eventTime = tret;
                if (m->resultStoring == 1) result_sample(m, 1);
                return VRX_STEP_AT_ROOT;
            }
            stalled = tret - d->restartTime <= kStallTolerance * (1.0 + fabs(tret)) ? stalled + 1 : 0;
            if (stalled >= kStalledEvents) {
                util_logger(m, m->instanceName, fmi2Error, "",
                            "The integration does not advance: %d events in a row at t = %.16g",
                            stalled, tret);
                return VRX_STEP_FAILED;
            }
            if (m->resultStoring == 1) result_sample(m, 1);
            int terminate = 0;
            if (util_event_update(m, &terminate) != fmi2OK) return VRX_STEP_FAILED;
            if (m->resultStoring == 1) result_sample(m, 1);
            if (terminate) return VRX_STEP_TERMINATED;
            if (integration_reinit(m, 1) != 0) return VRX_STEP_FAILED;
            continue;
        }
        if (flag == CV_TOO_CLOSE) {
            double h0 = 0.0;
            int f = CVodeGetCurrentStep(d->solver, &h0);
            if (failed(f, "CVodeGetCurrentStep", m)) {
                backToPassStart(m);
                if (eventTime) *eventTime = tret;
                return VRX_STEP_FAILED;
            }
            if (h0 == 0.0) h0 = kTwoPowMinus51 * (1.0 + fmax(fabs(tout), fabs(m->time)));
            util_logger(m, m->instanceName, fmi2OK, "",
                        "Internal step too small at t = %f, setting initial step size explicitly to %.16e",
                        m->time, h0);
            f = CVodeSetInitStep(d->solver, h0);
            if (failed(f, "CVodeSetInitStep", m)) {
                backToPassStart(m);
                if (eventTime) *eventTime = tret;
                return VRX_STEP_FAILED;
            }
            continue;
        }
        if (flag == CV_RTFUNC_FAIL && restartAfterIndicatorFailure(m, &restarts, &failedAt))
            continue;
        failed(flag, "CVode", m);
        backToPassStart(m);
        if (eventTime) *eventTime = tret;
        return VRX_STEP_FAILED;
    }
    if (eventTime) *eventTime = tret;
    if (fabs(tret - tout) > kTwoPowMinus50 * (fabs(m->time) + 1.0)) {
        util_logger(m, m->instanceName, fmi2Error, "",
                    "Internal step error: tret = %.16e  !=  tout = %.16e", tret, tout);
        backToPassStart(m);
        return VRX_STEP_FAILED;
    }
    d->statistics.externalSteps += 1;
    return VRX_STEP_REACHED;
}

}  // namespace

/* ---- the step-event test around CVODE ------------------------------------ */

extern "C" int CVodeStepRootInit(void* cvode_mem, CVStepEventFn hook)
{
    if (!cvode_mem) return CV_MEM_NULL;
    void* user = nullptr;
    CVodeGetUserData(cvode_mem, &user);
    ModelInstance* m = static_cast<ModelInstance*>(user);
    if (!m || !m->integrator) return CV_ILL_INPUT;
    m->integrator->stepEvent = hook;
    return CV_SUCCESS;
}

extern "C" int CVodeReInitSuperLUMT(void* cvode_mem)
{
    return cvode_mem ? CV_SUCCESS : CV_MEM_NULL;
}

namespace {

/* Back to the solver's own step limit after a step event limited a call
 * (jac.cpp); whether one had. */
bool liftStepLimit(IntegratorData* d)
{
    if (!d->stepLimited) return false;
    CVodeSetMaxNumSteps(d->solver, kMaxSteps);
    d->stepLimited = 0;
    return true;
}

}  // namespace

/* CVODE runs to tout as usual; the step-event hook is asked after every
 * evaluation at its points (jac_evaluate_at), and once it answers yes the
 * call is limited to end after the step in progress: CVODE then answers
 * CV_TOO_MUCH_WORK with the solution at the step's end, which is where the
 * step event belongs. In normal mode the roots are searched only up to tout,
 * as without the test. */
extern "C" int integration_cvode(IntegratorData* d, double tout, N_Vector yout, double* tret,
                                 int itask)
{
    void* mem = d->solver;
    void* user = nullptr;
    CVodeGetUserData(mem, &user);
    for (;;) {
        /* A limit left by an evaluation made between calls goes. */
        liftStepLimit(d);
        /* No step below the resolution of the time up to tout: a step the
         * time cannot take is a failure of the solver, not one more attempt. */
        double tn = 0.0;
        CVodeGetCurrentTime(mem, &tn);
        CVodeSetMinStep(mem, kTwoPowMinus51 * fmax(fabs(tn), fabs(tout)));
        long before = 0, after = 0;
        CVodeGetNumSteps(mem, &before);
        d->callStartSteps = before;
        int flag = CVode(mem, tout, yout, tret, itask);
        const bool limited = liftStepLimit(d);
        CVodeGetNumSteps(mem, &after);
        const bool stepped = after > before;
        if (limited && flag == CV_TOO_MUCH_WORK && stepped) {
            if (d->stepEvent && d->stepEvent(user)) return CV_ROOT_RETURN;
            continue;
        }
        /* A step that reached or passed tout: CVODE has already interpolated
         * the solution at tout. In one-step mode the solution is tn's. */
        if (flag == CV_SUCCESS && stepped && d->stepEvent && d->stepEvent(user))
            return CV_ROOT_RETURN;
        return flag;
    }
}

/* ---- callbacks ------------------------------------------------------------ */

extern "C" int check_step_event(void* user_data)
{
    ModelInstance* m = static_cast<ModelInstance*>(user_data);
    return m->IUSER[VRX_IUSER_STEP_EVENT] != 0 ? 1 : 0;
}

extern "C" void err_msg_handler(int error_code, const char* module, const char* function,
                                char* msg, void* user_data)
{
    ModelInstance* m = static_cast<ModelInstance*>(user_data);
    if (!m) return;
    /* The limit that ends the driver's call at a step event is not an error. */
    if (error_code == CV_TOO_MUCH_WORK && m->integrator && m->integrator->stepLimited) return;
    char* name = CVodeGetReturnFlagName(error_code);
    util_logger(m, m->instanceName, fmi2Warning, "", "%s: %s failed with %s:\n %s",
                module ? module : "", function ? function : "", name ? name : "",
                msg ? msg : "");
    free(name);
}

extern "C" int cvEwtSetVV(N_Vector y, N_Vector w, void* user_data)
{
    ModelInstance* m = static_cast<ModelInstance*>(user_data);
    IntegratorData* d = m ? m->integrator : nullptr;
    if (!d || !d->absTol || !d->relTol) return -1;
    const sunindextype n = N_VGetLength(y);
    if (N_VGetLength(w) != n || N_VGetLength(d->absTol) != n || N_VGetLength(d->relTol) != n)
        return -1;
    N_VAbs(y, w);
    N_VProd(w, d->relTol, w);
    N_VLinearSum(1.0, w, 1.0, d->absTol, w);
    if (N_VMin(w) <= 0.0) return -1;
    N_VInv(w, w);
    return 0;
}

extern "C" int g(double t, N_Vector y, double* gout, void* user_data)
{
    ModelInstance* m = static_cast<ModelInstance*>(user_data);
    fmi2Status status = jac_evaluate_at(m, t, y, 1, gout, static_cast<size_t>(m->nz));
    if (status > fmi2Warning) return -1;
    /* The end of an accepted step where the model could be evaluated: the
     * point to restart from should a later evaluation of the indicators
     * fail. */
    IntegratorData* d = m->integrator;
    double tn = 0.0;
    if (d && d->lastGood && d->solver && CVodeGetCurrentTime(d->solver, &tn) == CV_SUCCESS &&
        t == tn) {
        N_VScale(1.0, y, d->lastGood);
        d->lastGoodTime = t;
    }
    return 0;
}

/* ---- sparse solver (switched off) ---------------------------------------- */

extern "C" int EnableSparse(int nx)
{
    if (!global_sparse_enabled || QJacobianCG_[0] < 1) return 0;
    const int groups = QJacobianCG_[0];
    int nonzeros = 0;
    for (long i = 0; i < static_cast<long>(groups) * nx; ++i)
        if (QJacobianGC_[i] > 0) ++nonzeros;
    return nonzeros;
}

extern "C" int PrepareSparse(ModelInstance* m, int** columnStarts, int** positions, int nx,
                             int nonzeros)
{
    (void)nonzeros;
    const int groups = QJacobianCG_[0];
    int* starts = static_cast<int*>(allocate(m, static_cast<size_t>(nx) + 1, sizeof(int)));
    int* pos = static_cast<int*>(allocate(m, static_cast<size_t>(nx) * groups + 1, sizeof(int)));
    if (!starts || !pos) {
        release(m, starts);
        release(m, pos);
        return -1;
    }
    /* Column counts, then starts, then each (group, row) nonzero's place in
     * compressed-column order. */
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < nx; ++k) {
            const int c = QJacobianGC_[g * nx + k];
            if (c > 0 && c <= nx) starts[c] += 1;
        }
    for (int c = 1; c <= nx; ++c) starts[c] += starts[c - 1];
    int bandwidth = 0;
    int* fill = static_cast<int*>(calloc(static_cast<size_t>(nx) + 1, sizeof(int)));
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < nx; ++k) {
            const int c = QJacobianGC_[g * nx + k];
            if (c > 0 && c <= nx && fill) {
                pos[g * nx + k] = starts[c - 1] + fill[c - 1]++;
                const int b = abs(k - (c - 1));
                if (b > bandwidth) bandwidth = b;
            } else {
                pos[g * nx + k] = -1;
            }
        }
    free(fill);
    *columnStarts = starts;
    *positions = pos;
    return bandwidth;
}

extern "C" int getNumProcsCvode(int nx, int nonzeros, int bandwidth)
{
    (void)nx, (void)nonzeros, (void)bandwidth;
    int procs = 1;
    return procs < 1 ? 4 : procs;
}

/* ---- set-up, re-initialisation, statistics, teardown --------------------- */

extern "C" int integration_setup(ModelInstance* m, double tolerance)
{
    if (m->nx == 0) {
        /* A model without states integrates one dummy state so that events
         * and outputs still advance through the solver. */
        m->nx = 1;
        m->X[0] = 0.0;
        m->nominal[0] = 1.0;
    }
    /* The Windows build hands on the tolerance even when the host did not
     * define it: any value that is no tolerance gets the default. */
    if (!(tolerance > 0.0 && isfinite(tolerance))) tolerance = kDefaultTolerance;
    /* A set-up replaces a record the instance may still hold; it never loses it. */
    free_data(m, m);
    IntegratorData* d = static_cast<IntegratorData*>(allocate(m, 1, sizeof(IntegratorData)));
    if (!d) return 1;
    m->integrator = d;
    const sunindextype nx = static_cast<sunindextype>(m->nx);
    void* mem = nullptr;

    if (failed(SUNContext_Create(nullptr, &d->context), "SUNContext_Create", m)) goto fail;
    d->states = N_VMake_Serial(nx, m->X, d->context);
    if (missing(d->states, "N_VMake_Serial", m)) goto fail;
    mem = CVodeCreate(CV_BDF, d->context);
    if (missing(mem, "CVodeCreate", m)) goto fail;
    /* Before anything else can report: CVODE's own handler writes to the
     * standard error stream. */
    if (failed(CVodeSetErrHandlerFn(mem, err_msg_handler, m), "CVodeSetErrHandlerFn", m)) goto fail;
    if (failed(CVodeInit(mem, jac_f, m->time, d->states), "CVodeInit", m)) goto fail;
    if (failed(CVodeSetUserData(mem, m), "CVodeSetUserData", m)) goto fail;

    d->absTol = N_VNew_Serial(nx, d->context);
    if (missing(d->absTol, "N_VNew_Serial", m)) goto fail;
    d->relTol = N_VNew_Serial(nx, d->context);
    if (missing(d->relTol, "N_VNew_Serial", m)) goto fail;
    for (sunindextype i = 0; i < nx; ++i) {
        const double v = m->nominal[i];
        /* A negative nominal asks for a purely absolute tolerance. */
        NV_Ith_S(d->absTol, i) = v >= 0.0 ? tolerance * v : tolerance * -v;
        NV_Ith_S(d->relTol, i) = v >= 0.0 ? tolerance : 0.0;
    }
    if (failed(CVodeWFtolerances(mem, cvEwtSetVV), "CVodeWFtolerances", m)) goto fail;

    if (failed(CVodeSetNonlinConvCoef(mem, kNonlinConvCoef), "CVodeSetNonlinConvCoef", m))
        goto fail;
    if (failed(CVodeRootInit(mem, static_cast<int>(m->nz), g), "CVodeRootInit", m)) goto fail;
    if (failed(CVodeStepRootInit(mem, check_step_event), "CVodeStepRootInit", m)) goto fail;

    nGroups = QJacobianCG_[0];
    jac_setup(QJacobianCG_[0]);

    d->nonzeros = EnableSparse(static_cast<int>(nx));
    if (d->nonzeros != 0) {
        /* No sparse solver is linked into these units; the entries refuse. */
        goto fail;
    }
    d->matrix = SUNDenseMatrix(nx, nx, d->context);
    if (missing(d->matrix, "SUNDenseMatrix", m)) goto fail;
    d->linearSolver = SUNLinSol_Dense(d->states, d->matrix, d->context);
    if (missing(d->linearSolver, "SUNLinSol_Dense", m)) goto fail;
    if (failed(CVodeSetLinearSolver(mem, d->linearSolver, d->matrix), "CVodeSetLinearSolver", m))
        goto fail;
    if (failed(CVodeSetJacFn(mem, jac_Jacobian), "CVodeSetJacFn", m)) goto fail;

    if (failed(CVodeSetMaxNumSteps(mem, kMaxSteps), "CVodeSetMaxNumSteps", m)) goto fail;
    if (failed(CVodeSetMaxNonlinIters(mem, kMaxNonlinIters), "CVodeSetMaxNonlinIters", m))
        goto fail;
    if (failed(CVodeSetMaxErrTestFails(mem, kMaxErrTestFails), "CVodeSetMaxErrTestFails", m))
        goto fail;

    d->perturbedDerivatives = newZeroVector(nx, d->context, "N_VNew_Serial", m);
    if (!d->perturbedDerivatives) goto fail;
    d->savedStates = newZeroVector(nx, d->context, "N_VNew_Serial", m);
    if (!d->savedStates) goto fail;
    d->errorWeights = newZeroVector(nx, d->context, "N_VNew_Serial", m);
    if (!d->errorWeights) goto fail;
    d->lastGood = newZeroVector(nx, d->context, "N_VNew_Serial", m);
    if (!d->lastGood) goto fail;
    d->segmentStart = newZeroVector(nx, d->context, "N_VNew_Serial", m);
    if (!d->segmentStart) goto fail;
    d->lastGoodTime = -HUGE_VAL;
    d->solver = mem;
    mem = nullptr;

    m->IUSER[4] = 0;
    d->inputSlopes = static_cast<double*>(allocate(m, m->nu + 1, sizeof(double)));
    d->inputReferenceValues = static_cast<double*>(allocate(m, m->nu + 1, sizeof(double)));
    d->cachedOutputs = static_cast<double*>(allocate(m, m->ny + 1, sizeof(double)));
    if (!d->inputSlopes || !d->inputReferenceValues || !d->cachedOutputs) goto fail;
    d->inputExtrapolation = 0;
    d->restartTime = m->time;

    d->statistics.rhsEvaluations = 0;
    d->statistics.cpuTime = static_cast<float>(clock());
    d->statistics.rejectedExternalSteps = 0;
    d->statistics.rejectedInternalSteps = 0;
    d->statistics.rejectedRhsEvaluations = 0;
    d->statistics.rejectedJacobianEvaluations = 0;
    return 0;

fail:
    if (mem) CVodeFree(&mem);
    integration_teardown(m);
    return 1;
}

extern "C" void updateIntegrationStatistics(ModelInstance* m, IntegratorStatistics* s)
{
    IntegratorData* d = m->integrator;
    if (!d || !d->solver) return;
    void* mem = d->solver;
#if VRX_WINDOWS_BUILD
    /* Evaluations are counted as they happen; the solver's own counters are
     * read once, at teardown. */
    addCounter(&s->nonlinearIterations, CVodeGetNumNonlinSolvIters, mem,
               "CVodeGetNumNonlinSolvIters", m);
    addCounter(&s->nonlinearConvergenceFailures, CVodeGetNumNonlinSolvConvFails, mem,
               "CVodeGetNumNonlinSolvConvFails", m);
    addCounter(&s->jacobianEvaluations, CVodeGetNumJacEvals, mem, "CVodeGetNumJacEvals", m);
    addCounter(&s->internalSteps, CVodeGetNumSteps, mem, "CVodeGetNumSteps", m);
    return;
#endif
    addCounter(&s->rhsEvaluations, CVodeGetNumRhsEvals, mem, "CVodeGetNumRhsEvals", m);
    addCounter(&s->nonlinearIterations, CVodeGetNumNonlinSolvIters, mem,
               "CVodeGetNumNonlinSolvIters", m);
    addCounter(&s->nonlinearConvergenceFailures, CVodeGetNumNonlinSolvConvFails, mem,
               "CVodeGetNumNonlinSolvConvFails", m);
    addCounter(&s->rootEvaluations, CVodeGetNumGEvals, mem, "CVodeGetNumGEvals", m);
    addCounter(&s->jacobianEvaluations, CVodeGetNumJacEvals, mem, "CVodeGetNumJacEvals", m);
    addCounter(&s->internalSteps, CVodeGetNumSteps, mem, "CVodeGetNumSteps", m);
}

extern "C" int integration_reinit(ModelInstance* m, int accumulate)
{
    IntegratorData* d = m->integrator;
    if (!d || !d->solver) return 1;
#if VRX_WINDOWS_BUILD
    if (accumulate)
        addCounter(&d->statistics.internalSteps, CVodeGetNumSteps, d->solver, "CVodeGetNumSteps", m);
#else
    if (accumulate) updateIntegrationStatistics(m, &d->statistics);
#endif
    if (failed(CVodeReInit(d->solver, m->time, d->states), "CVodeReInit", m)) return 1;
    /* A restart point from before (a restored state may lie earlier) is no
     * point of the new solution; the first root check takes the new one. */
    d->restartTime = m->time;
    d->lastGoodTime = -HUGE_VAL;
    if (d->nonzeros > 0) CVodeReInitSuperLUMT(d->solver);
    return 0;
}

extern "C" void integration_teardown(ModelInstance* m)
{
    if (!m || !m->integrator) return;
    IntegratorData* d = m->integrator;
    if (d->solver) {
        IntegratorStatistics* s = &d->statistics;
        s->cpuTime = static_cast<float>((static_cast<double>(clock()) - s->cpuTime) / 1e6);
        updateIntegrationStatistics(m, s);
        double tolsf = -1.0;
        if (CVodeGetTolScaleFactor(d->solver, &tolsf) < 0) tolsf = -1.0;
        /* Each counter goes out in the width its conversion names. */
#if VRX_WINDOWS_BUILD
        util_logger(m, m->instanceName, fmi2OK, "",
                    "Sundials CVode Statistics\n"
                    "    Stop time                                : %.2f s\n"
                    "    Simulation time                          : %.2f s\n"
                    "    Number of external steps                 : %d\n"
                    "    Number of internal steps                 : %d\n"
                    "    Number of non-linear iterations          : %ld\n"
                    "    Number of non-linear convergence failures: %ld\n"
                    "    Number of f function evaluations         : %d (%.2f s)\n"
                    "    Number of g function evaluations         : %ld (%.2f s)\n"
                    "    Number of Jacobian-evaluations (direct)  : %ld\n"
                    "    Number of Jac function evaluations       : %d\n"
                    "    Suggested tolerance scale factor         : %.1f\n"
                    "    Grouping used                            : %s",
                    m->time, static_cast<double>(s->cpuTime), static_cast<int>(s->externalSteps),
                    static_cast<int>(s->internalSteps), static_cast<long>(s->nonlinearIterations),
                    static_cast<long>(s->nonlinearConvergenceFailures),
                    static_cast<int>(s->rhsEvaluations), s->rhsTime,
                    static_cast<long>(s->rootEvaluations), s->rootTime,
                    static_cast<long>(s->jacobianEvaluations), static_cast<int>(s->jacobianCalls),
                    tolsf, QJacobianCG_[0] > 0 ? "yes" : "no");
        const double rejectedTime = s->rejectedRhsTime;
#else
        /* No time is kept for rejected evaluations in this build. */
        const double rejectedTime = 0.0;
        util_logger(m, m->instanceName, fmi2OK, "",
                    "Sundials CVode Statistics\n"
                    "    Stop time                                : %.2f s\n"
                    "    Simulation time                          : %.2f s\n"
                    "    Number of external steps                 : %d\n"
                    "    Number of internal steps                 : %d\n"
                    "    Number of non-linear iterations          : %ld\n"
                    "    Number of non-linear convergence failures: %ld\n"
                    "    Number of f function evaluations         : %ld\n"
                    "    Number of g function evaluations         : %ld\n"
                    "    Number of Jacobian-evaluations (direct)  : %ld\n"
                    "    Suggested tolerance scale factor         : %.1f\n"
                    "    Grouping used                            : %s\n",
                    m->time, static_cast<double>(s->cpuTime), static_cast<int>(s->externalSteps),
                    static_cast<int>(s->internalSteps), static_cast<long>(s->nonlinearIterations),
                    static_cast<long>(s->nonlinearConvergenceFailures),
                    static_cast<long>(s->rhsEvaluations), static_cast<long>(s->rootEvaluations),
                    static_cast<long>(s->jacobianEvaluations), tolsf,
                    QJacobianCG_[0] > 0 ? "yes" : "no");
#endif
        util_logger(m, m->instanceName, fmi2OK, "",
                    "Rejected count\n"
                    "    Number of external steps                 : %d\n"
                    "    Number of internal steps                 : %d\n"
                    "    Number of f function evaluations         : %d (%.2f s)\n"
                    "    Number of Jac function evaluations       : %d\n",
                    static_cast<int>(s->rejectedExternalSteps),
                    static_cast<int>(s->rejectedInternalSteps),
                    static_cast<int>(s->rejectedRhsEvaluations), rejectedTime,
                    static_cast<int>(s->rejectedJacobianEvaluations));
    }
    free_data(m, m);
}

extern "C" void integration_sync_extrapolation_input(ModelInstance* m, int index)
{
    IntegratorData* d = m->integrator;
    if (!d || !d->inputReferenceValues) return;
    if (index < 0 || static_cast<uint64_t>(index) >= m->nu) return;
    d->inputReferenceValues[index] = m->U[index];
}

/* ---- integrator part of instance states ---------------------------------- */

extern "C" void free_data(ModelInstance* owner, ModelInstance* holder)
{
    if (!holder || !holder->integrator) return;
    IntegratorData* d = holder->integrator;
    if (d->solver) CVodeFree(&d->solver);
    if (d->linearSolver) SUNLinSolFree(d->linearSolver);
    if (d->matrix) SUNMatDestroy(d->matrix);
    destroyVector(&d->states);
    destroyVector(&d->absTol);
    destroyVector(&d->relTol);
    destroyVector(&d->errorWeights);
    destroyVector(&d->perturbedDerivatives);
    destroyVector(&d->savedStates);
    destroyVector(&d->lastGood);
    destroyVector(&d->segmentStart);
    if (d->nonzeros > 0) {
        release(owner, d->sparseColumnStarts);
        release(owner, d->sparsePositions);
        d->nonzeros = 0;
        d->groups = 0;
    }
    release(owner, d->cachedOutputs);
    release(owner, d->inputSlopes);
    release(owner, d->inputReferenceValues);
    if (d->context) SUNContext_Free(&d->context);
    release(owner, d);
    holder->integrator = nullptr;
}

extern "C" int clone_data(ModelInstance* target, ModelInstance* source)
{
    IntegratorData* s = source->integrator;
    if (!s) return 0;
    IntegratorData* t = target->integrator;
    bool fresh = false;
    double* newSlopes = nullptr;
    double* newReferences = nullptr;
    double* newOutputs = nullptr;
    if (!t) {
        t = static_cast<IntegratorData*>(allocate(source, 1, sizeof(IntegratorData)));
        if (!t) goto fail;
        fresh = true;
        target->integrator = t;
        t->states = N_VClone(s->states);
        t->absTol = N_VClone(s->absTol);
        t->relTol = N_VClone(s->relTol);
        t->errorWeights = N_VClone(s->errorWeights);
        t->perturbedDerivatives = N_VClone(s->perturbedDerivatives);
        t->savedStates = N_VClone(s->savedStates);
        if (!t->states || !t->absTol || !t->relTol || !t->errorWeights ||
            !t->perturbedDerivatives || !t->savedStates)
            goto fail;
    }
    {
        const N_Vector from[5] = {s->absTol, s->relTol, s->errorWeights, s->perturbedDerivatives,
                                  s->savedStates};
        const N_Vector to[5] = {t->absTol, t->relTol, t->errorWeights, t->perturbedDerivatives,
                                t->savedStates};
        for (int i = 0; i < 5; ++i) {
            if (!from[i] || !to[i] || N_VGetLength(from[i]) != N_VGetLength(to[i])) goto fail;
            N_VScale(1.0, from[i], to[i]);
        }
    }
    /* The sparse pattern exists only with the sparse solver, which is off. */
    t->nonzeros = 0;
    t->groups = s->groups;
    t->inputExtrapolation = s->inputExtrapolation;
    if (s->inputExtrapolation && s->inputSlopes && s->inputReferenceValues) {
        if (!t->inputSlopes) {
            newSlopes = static_cast<double*>(allocate(source, source->nu + 1, sizeof(double)));
            if (!newSlopes) goto fail;
            t->inputSlopes = newSlopes;
        }
        if (!t->inputReferenceValues) {
            newReferences = static_cast<double*>(allocate(source, source->nu + 1, sizeof(double)));
            if (!newReferences) goto fail;
            t->inputReferenceValues = newReferences;
        }
        memcpy(t->inputSlopes, s->inputSlopes, source->nu * sizeof(double));
        memcpy(t->inputReferenceValues, s->inputReferenceValues, source->nu * sizeof(double));
        t->inputReferenceTime = s->inputReferenceTime;
    }
    if (s->cachedOutputs) {
        if (!t->cachedOutputs) {
            newOutputs = static_cast<double*>(allocate(source, source->ny + 1, sizeof(double)));
            if (!newOutputs) goto fail;
            t->cachedOutputs = newOutputs;
        }
        memcpy(t->cachedOutputs, s->cachedOutputs, source->ny * sizeof(double));
    }
    t->cachedOutputTime = s->cachedOutputTime;
    return 0;

fail:
    util_logger(source, source->instanceName, fmi2Error, "", "memory allocation failed");
    if (fresh) {
        free_data(source, target);
    } else if (t) {
        if (newSlopes) release(source, newSlopes), t->inputSlopes = nullptr;
        if (newReferences) release(source, newReferences), t->inputReferenceValues = nullptr;
        if (newOutputs) release(source, newOutputs), t->cachedOutputs = nullptr;
    }
    return 1;
}

extern "C" fmi2Status integration_get_state(ModelInstance* m, ModelInstance* snapshot)
{
    if (m->nx == 0) return fmi2OK;
    if (m->integrator) {
        IntegratorStatistics kept = m->integrator->statistics;
        if (clone_data(snapshot, m) != 0) {
            util_logger(m, m->instanceName, fmi2Error, "", "memory allocation failed");
            free_data(m, snapshot);
            return util_error(m);
        }
        /* The snapshot's counters include the segment in progress; the
         * instance's own stay as they were. */
#if !VRX_WINDOWS_BUILD
        updateIntegrationStatistics(m, &kept);
#endif
        snapshot->integrator->statistics = kept;
    } else if (snapshot->integrator) {
        free_data(m, snapshot);
    }
    return fmi2OK;
}

extern "C" fmi2Status integration_set_state(ModelInstance* snapshot, ModelInstance* m)
{
    /* A state without a run in it (instantiated, or ended; the mode is
     * restored with the variables, before this part) has nothing to
     * integrate: the instance's own integrator goes, and none is set up, so
     * that the next initialisation finds none to set up another over. */
    if (m->mode == VRX_MODE_INSTANTIATED || m->mode == VRX_MODE_TERMINATED) {
        free_data(m, m);
        return fmi2OK;
    }
    /* A model without states counts its dummy state from the integrator's
     * set-up on: an instance never initialised has none yet, and gets it with
     * the integrator a snapshot with integrator data needs. */
    if (m->nx == 0 && !snapshot->integrator) return fmi2OK;
    if (snapshot->integrator) {
        if (!m->integrator) {
            /* An instance whose integrator was released (terminated) gets a
             * complete one again before the snapshot's data go into it. */
            if (integration_setup(m, snapshot->tolerance) != 0) return util_error(m);
        }
        IntegratorStatistics* own = &m->integrator->statistics;
        if (clone_data(m, snapshot) != 0) {
            util_logger(m, m->instanceName, fmi2Error, "", "memory allocation failed");
            return util_error(m);
        }
        IntegratorStatistics* saved = &snapshot->integrator->statistics;
        saved->rejectedExternalSteps +=
            static_cast<int32_t>(own->externalSteps - saved->externalSteps);
        saved->rejectedInternalSteps +=
            static_cast<int32_t>(own->internalSteps - saved->internalSteps);
        saved->rejectedRhsEvaluations += own->rhsEvaluations - saved->rhsEvaluations;
#if VRX_WINDOWS_BUILD
        saved->rejectedJacobianEvaluations += own->jacobianCalls - saved->jacobianCalls;
        saved->rejectedRhsTime += own->rhsTime - saved->rhsTime;
#endif
        /* The clock reading of the set-up stays the instance's own. */
        const float cpu = own->cpuTime;
        *own = *saved;
        own->cpuTime = cpu;
    } else if (!m->integrator) {
        if (integration_setup(m, snapshot->tolerance) != 0) {
            util_logger(m, m->instanceName, fmi2Error, "", "memory allocation failed");
            return util_error(m);
        }
    }
    if (m->integrator && integration_reinit(m, 0) != 0) return util_error(m);
    return fmi2OK;
}

extern "C" void integration_free_state(ModelInstance* m, ModelInstance* snapshot)
{
    if (m->nx > 0) free_data(m, snapshot);
}

extern "C" int integration_change_within_tolerance(ModelInstance* m, double length)
{
    IntegratorData* d = m->integrator;
    if (!d || !d->absTol || !d->relTol) return -1;
    if (m->icall < 2 && util_refresh_cache(m, 2, "integration_step", nullptr) != 0) return -1;
    const double* atol = N_VGetArrayPointer(d->absTol);
    const double* rtol = N_VGetArrayPointer(d->relTol);
    /* Each state against its own tolerance, as the error weights have it. A
     * derivative that is no number changes its state by no tolerance. */
    for (uint64_t i = 0; i < m->nx; ++i)
        if (!(fabs(length * m->F[i]) <= rtol[i] * fabs(m->X[i]) + atol[i])) return 0;
    return 1;
}

/* ---- one segment ------------------------------------------------------------ */

extern "C" IntegrationStepResult integration_step(ModelInstance* m, double tout)
{
    return segment(m, tout, kHandleEvents, nullptr);
}

extern "C" IntegrationStepResult integration_step_return_at_event(ModelInstance* m,
                                                                  double* eventTime, double tout)
{
    double t = m->time;
    const IntegrationStepResult result = segment(m, tout, kReturnAtEvent, &t);
    if (eventTime) *eventTime = t;
    return result;
}
