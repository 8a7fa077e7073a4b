/* integration: the co-simulation integrator of a variable-step instance.
 *
 * Ties an instance to its CVODE solver (BDF, Newton, dense linear solver fed
 * by the difference Jacobian of the jac unit, user error weights, roots on the
 * event indicators), integrates one segment at a time for fmi2DoStep, handles
 * roots and the model's step events inside a segment, re-initialises the
 * solver after events, extrapolates inputs from input derivatives, counts
 * statistics and copies the integrator part of instance states.
 *
 * The step-event test (after every internal step the model may ask for an
 * event at the end of that step) is applied by the segment driver here around
 * an unchanged CVODE: every evaluation at the solver's points asks the hook,
 * and once it answers yes the solver is told to end its call after the step in
 * progress. Process-wide state: the column group count nGroups (a model
 * constant). */
#ifndef INTEGRATION_H
#define INTEGRATION_H

#include <stdint.h>

#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>

#include "fmi2.h"
#include "fmiCommonFunctions_int.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Counters of one integrator. CVODE restarts its own at every
 * re-initialisation; these accumulate them segment by segment. */
typedef struct IntegratorStatistics {
    int64_t externalSteps; /* completed segments */
    int64_t internalSteps;
    int32_t rhsEvaluations;
    int32_t nonlinearIterations;
    int32_t nonlinearConvergenceFailures;
    int32_t rootEvaluations;
    int32_t jacobianEvaluations;
    float cpuTime; /* clock ticks at set-up, elapsed seconds after teardown */
    int32_t rejectedExternalSteps;
    int32_t rejectedInternalSteps;
    int32_t rejectedRhsEvaluations;
    int32_t rejectedJacobianEvaluations;
#if VRX_WINDOWS_BUILD
    /* This build counts the evaluations itself and times them. */
    double rhsTime;
    double rootTime;
    int32_t jacobianCalls;
    double rejectedRhsTime;
#endif
} IntegratorStatistics;

/* Step-event hook: non-zero when the model wants an event at the end of the
 * internal step just taken. */
typedef int (*CVStepEventFn)(void* user_data);

typedef struct IntegratorData {
    N_Vector states;       /* over the instance's own state array */
    void* solver;          /* CVODE memory */
    N_Vector absTol;
    N_Vector relTol;
    N_Vector errorWeights; /* filled from CVODE before each Jacobian */
    N_Vector perturbedDerivatives;
    N_Vector savedStates;
    int* sparseColumnStarts;
    int* sparsePositions;
    int nonzeros; /* 0: dense */
    int groups;   /* sparse only */
    double inputReferenceTime;
    double* inputSlopes;
    double* inputReferenceValues;
    int inputExtrapolation;
    double* cachedOutputs;
    double cachedOutputTime;
    IntegratorStatistics statistics;
    /* Owned along with the solver; none in a snapshot's copy. */
    SUNContext context;
    SUNMatrix matrix;
    SUNLinearSolver linearSolver;
    CVStepEventFn stepEvent;
    double restartTime;  /* where the solver was last (re)initialised */
    N_Vector lastGood;   /* the last step end where the event indicators could be evaluated */
    double lastGoodTime;
    int initStepSet;     /* a restart's first step was set; estimated again afterwards */
    int failedEvaluations; /* of the model at the solver's points, in the current segment */
    long callStartSteps; /* the solver's step count when the driver's call began */
    N_Vector segmentStart; /* the states where the current pass of a segment began */
    int stepLimited;     /* that call ends after the step in progress (a step event) */
} IntegratorData;

/* Failed evaluations of the model at the solver's points that one segment
 * recovers from: each is a smaller step or a restart, and a segment that
 * meets more is retrying, not integrating (runs that succeed meet none or a
 * few); the next failure ends it. */
enum { VRX_MAX_FAILED_EVALUATIONS = 100 };

/* Column groups of the Jacobian: the first element of QJacobianCG_. */
extern int nGroups;

int integration_setup(ModelInstance* instance, double tolerance);
void integration_teardown(ModelInstance* instance);
/* What one segment of a step came to. The numbers are those the stepping
 * code has always compared against; each segment form returns a subset. */
typedef enum IntegrationStepResult {
    VRX_STEP_REACHED = 0,    /* the segment reached tout */
    VRX_STEP_FAILED = 1,     /* the solver or an event update failed */
    VRX_STEP_TERMINATED = 2, /* the model requested termination at an event */
    VRX_STEP_AT_ROOT = 3,    /* stopped at a root or a step event (time in *eventTime) */
    /* A rest below the resolution of the time, with states that change over
     * it by more than their tolerance: nothing moved, the instance is where
     * the rest began. */
    VRX_STEP_UNRESOLVED = 4
} IntegrationStepResult;

/* VRX_STEP_REACHED, _FAILED, _TERMINATED or _UNRESOLVED. */
IntegrationStepResult integration_step(ModelInstance* instance, double tout);
/* VRX_STEP_REACHED, _FAILED, _AT_ROOT (its time in *eventTime) or
 * _UNRESOLVED (the time where the rest began in *eventTime). */
IntegrationStepResult integration_step_return_at_event(ModelInstance* instance, double* eventTime,
                                                       double tout);
int integration_reinit(ModelInstance* instance, int accumulate);
/* Whether the states, moving with their derivatives at the instance's time,
 * stay within their tolerance over an interval of the given length: 1 yes,
 * 0 no, -1 the model could not be evaluated there. */
int integration_change_within_tolerance(ModelInstance* instance, double length);
void updateIntegrationStatistics(ModelInstance* instance, IntegratorStatistics* statistics);
void integration_extrapolate_inputs(ModelInstance* instance, double t);
void integration_sync_extrapolation_input(ModelInstance* instance, int index);

/* Integrator part of instance states. */
fmi2Status integration_get_state(ModelInstance* instance, ModelInstance* snapshot);
fmi2Status integration_set_state(ModelInstance* snapshot, ModelInstance* instance);
void integration_free_state(ModelInstance* instance, ModelInstance* snapshot);
int clone_data(ModelInstance* target, ModelInstance* source);
void free_data(ModelInstance* owner, ModelInstance* holder);

/* Callbacks handed to CVODE. */
int g(double t, N_Vector y, double* gout, void* user_data);
int check_step_event(void* user_data);
void err_msg_handler(int error_code, const char* module, const char* function, char* msg,
                     void* user_data);
int cvEwtSetVV(N_Vector y, N_Vector w, void* user_data);

/* Sparse linear solver: switched off in these units. */
extern const int global_sparse_enabled;
int EnableSparse(int nx);
int PrepareSparse(ModelInstance* instance, int** columnStarts, int** positions, int nx,
                  int nonzeros);
int getNumProcsCvode(int nx, int nonzeros, int bandwidth);

/* What the units add to CVODE: the step-event hook of a solver memory and the
 * sparse re-initialisation. CV_SUCCESS, or CV_MEM_NULL without memory. */
int CVodeStepRootInit(void* cvode_mem, CVStepEventFn hook);
int CVodeReInitSuperLUMT(void* cvode_mem);

/* The segment driver: CVode with the step-event test after every internal
 * step. A fired test ends the call as CV_ROOT_RETURN at the step's end, or at
 * tout (interpolated) when the step passed tout. */
int integration_cvode(IntegratorData* data, double tout, N_Vector yout, double* tret, int itask);

#ifdef __cplusplus
}
#endif

#endif /* INTEGRATION_H */
