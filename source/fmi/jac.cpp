/* jac: right-hand side and difference Jacobian of a co-simulation instance
 * for CVODE. The evaluations swap the instance's state pointer to CVODE's
 * vector instead of copying states; iuser[3] tells the model that a Jacobian
 * is being built. */
#include "jac.h"

#include <math.h>
#include <time.h>

#include <cvode/cvode.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "fmiMEFunctions_int.h"
#include "integration.h"
#include "util.h"

namespace {

/* Group count of this unit (nGroups of the Jacobian), set at every
 * integrator set-up. */
int groupCount = 0;

/* CVODE's increment rule: the square root of the unit round-off, and a
 * minimum increment that grows with the size of the step being taken and the
 * size of f. */
constexpr double kSrur = 1.4901161193847656e-08; /* 2^-26 */
constexpr double kUround = 2.220446049250313e-16; /* 2^-52 */
constexpr double kMinIncFactor = 1000.0;
constexpr int kColumnAttempts = 5;

ModelInstance* instanceOf(void* user_data) { return static_cast<ModelInstance*>(user_data); }

}  // namespace

extern "C" void jac_setup(int groups) { groupCount = groups; }

/* Inputs at time t, extrapolated from the slopes the host gave with its last
 * input values; used around every evaluation at an integrator's point. */
extern "C" void integration_extrapolate_inputs(ModelInstance* m, double t)
{
    IntegratorData* d = m->integrator;
    if (!d || !d->inputExtrapolation || !d->inputSlopes || !d->inputReferenceValues) return;
    for (uint64_t i = 0; i < m->nu; ++i)
        m->U[i] = d->inputSlopes[i] * (t - d->inputReferenceTime) + d->inputReferenceValues[i];
}

namespace {

/* After an evaluation at a point of the solver: once the model asks for a
 * step event, the driver's call to the solver (integration_cvode) is to end
 * after the step in progress, which is where the event belongs. The solver
 * counts the steps of a call and stops at the top of its loop when the count
 * reaches its limit; a limit of the steps completed so far in this call (at
 * least one) ends it once the step being taken, or just taken, is complete. */
void stopAfterThisStep(ModelInstance* m)
{
    IntegratorData* d = m->integrator;
    if (!d || !d->solver || d->stepLimited || !d->stepEvent || !d->stepEvent(m)) return;
    long taken = 0;
    if (CVodeGetNumSteps(d->solver, &taken) != CV_SUCCESS) return;
    const long limit = taken - d->callStartSteps;
    if (CVodeSetMaxNumSteps(d->solver, limit > 1 ? limit : 1) == CV_SUCCESS) d->stepLimited = 1;
}

}  // namespace

/* Positive whatever the sign of the state, as in CVODE's own difference
 * quotients: an increment that followed the sign would take the quantities
 * that hover just below 0 (contents, flows at rest) further into the range
 * where the model clamps them, and read a flat side the solution never
 * takes. */
extern "C" double jac_increment(double yj, double wj, double srur, double minInc)
{
    return fmax(srur * fabs(yj), minInc / wj);
}

extern "C" fmi2Status jac_evaluate_at(ModelInstance* m, double t, N_Vector y, int indicators,
                                      fmi2Real out[], size_t n)
{
    const double savedTime = m->time;
    double* savedX = m->X;
#if VRX_WINDOWS_BUILD
    const clock_t start = clock();
#endif
    integration_extrapolate_inputs(m, t);
    m->X = N_VGetArrayPointer(y);
    m->time = t;
    m->icall = 0;
    /* The solver answers a failure at its point with a smaller step. */
    util_tentative_begin(m);
    fmi2Status status =
        indicators ? fmiGetEventIndicators_(m, out, n) : fmiGetDerivatives_(m, out, n);
    util_tentative_end(m);
    if (status > fmi2Warning && m->integrator) ++m->integrator->failedEvaluations;
#if VRX_WINDOWS_BUILD
    if (m->integrator) {
        IntegratorStatistics& s = m->integrator->statistics;
        const double seconds = static_cast<double>(clock() - start) / CLOCKS_PER_SEC;
        (indicators ? s.rootEvaluations : s.rhsEvaluations) += 1;
        (indicators ? s.rootTime : s.rhsTime) += seconds;
    }
#endif
    integration_extrapolate_inputs(m, savedTime);
    m->X = savedX;
    m->time = savedTime;
    /* The cache now holds the evaluation at CVODE's point, not the instance's. */
    m->icall = 0;
    stopAfterThisStep(m);
    return status;
}

extern "C" int jac_f(double t, N_Vector y, N_Vector ydot, void* user_data)
{
    ModelInstance* m = instanceOf(user_data);
    fmi2Status status = jac_evaluate_at(m, t, y, 0, N_VGetArrayPointer(ydot),
                                        static_cast<size_t>(N_VGetLength(ydot)));
    if (status == fmi2OK) return 0;
    /* Recoverable (a smaller step) until the segment has met too many. */
    const IntegratorData* d = m->integrator;
    if (!d || d->failedEvaluations <= VRX_MAX_FAILED_EVALUATIONS) return 1;
    if (d->failedEvaluations == VRX_MAX_FAILED_EVALUATIONS + 1)
        util_logger(m, m->instanceName, fmi2Error, "",
                    "The model could not be evaluated at %d points of the integrator near t = %.16g",
                    d->failedEvaluations, t);
    return -1;
}

extern "C" int compute_Jconf(N_Vector y, N_Vector fy, double* srur, double* minInc,
                             ModelInstance* m)
{
    (void)y;
    IntegratorData* d = m->integrator;
    int flag = CVodeGetErrWeights(d->solver, d->errorWeights);
    if (flag < 0) return 1;
    *srur = kSrur;
    const double fnorm = N_VWrmsNorm(fy, d->errorWeights);
    /* The size of the step being taken: CVodeGetCurrentStep would give the
     * size the step began with before the solver adjusted it (the previous
     * step's, or the one before a failed attempt), up to ten times off. The
     * step's own gamma = h / l1 gives it exactly; before any step (no l1
     * yet) the next step's size stands in. */
    double tcur = 0.0, gamma = 0.0, rl1 = 0.0;
    N_Vector ypred = nullptr, yn = nullptr, fn = nullptr, zn1 = nullptr;
    void* user = nullptr;
    flag = CVodeGetNonlinearSystemData(d->solver, &tcur, &ypred, &yn, &fn, &gamma, &rl1, &zn1,
                                       &user);
    if (util_check_flag(&flag, "CVodeGetNonlinearSystemData", 1, m)) return 1;
    double h = 0.0;
    if (rl1 != 0.0) {
        h = gamma / rl1;
    } else {
        flag = CVodeGetCurrentStep(d->solver, &h);
        if (util_check_flag(&flag, "CVodeGetCurrentStep", 1, m)) return 1;
    }
    const double n = static_cast<double>(m->nx);
    *minInc = fnorm != 0.0 ? kMinIncFactor * fabs(h) * kUround * n * fnorm : 1.0;
    return 0;
}

extern "C" int compute_Jdata(N_Vector y, N_Vector fy, SUNMatrix J, N_Vector ewt, double t,
                             double srur, double minInc, N_Vector increments, ModelInstance* m)
{
    IntegratorData* d = m->integrator;
    const int nx = static_cast<int>(m->nx);
    double* yd = N_VGetArrayPointer(y);
    double* fd = N_VGetArrayPointer(fy);
    double* wd = N_VGetArrayPointer(ewt);
    double* inc = N_VGetArrayPointer(increments);
    double* saved = N_VGetArrayPointer(d->savedStates);
    double* perturbed = N_VGetArrayPointer(d->perturbedDerivatives);
    const int groups = QJacobianCG_[0];
    SUNMatZero(J);
    const int* entry = QJacobianCG_ + 1;
    for (int g = 0; g < groups; ++g) {
        const int size = *entry++;
        const int* columns = entry;
        entry += size;
        for (int i = 0; i < size; ++i) {
            const int c = columns[i] - 1;
            if (c < 0 || c >= nx) continue;
            saved[c] = yd[c];
            const double step = jac_increment(yd[c], wd[c], srur, minInc);
            yd[c] = saved[c] + step;
            inc[c] = yd[c] - saved[c];
        }
        const int failed = jac_f(t, y, d->perturbedDerivatives, m);
        for (int i = 0; i < size; ++i) {
            const int c = columns[i] - 1;
            if (c >= 0 && c < nx) yd[c] = saved[c];
        }
        if (failed) return 1;
        const int* rows = QJacobianGC_ + static_cast<size_t>(g) * static_cast<size_t>(nx);
        for (int k = 0; k < nx; ++k) {
            const int c = rows[k];
            if (c <= 0 || c > nx) continue;
            SM_ELEMENT_D(J, k, c - 1) = (perturbed[k] - fd[k]) / inc[c - 1];
        }
    }
    return 0;
}

extern "C" int jac_Jacobian(double t, N_Vector y, N_Vector fy, SUNMatrix J, void* user_data,
                            N_Vector tmp1, N_Vector tmp2, N_Vector tmp3)
{
    ModelInstance* m = instanceOf(user_data);
    IntegratorData* d = m->integrator;
    double* tmp2Data = N_VGetArrayPointer(tmp2);
    int result = 1;
#if VRX_WINDOWS_BUILD
    d->statistics.jacobianCalls += 1;
#endif
    double srur = 0.0, minInc = 0.0;
    if (compute_Jconf(y, fy, &srur, &minInc, m) == 0) {
        /* Tells the model that its evaluations are made for a Jacobian. */
        m->IUSER[VRX_IUSER_JACOBIAN] = 1;
        if (groupCount > 0 && compute_Jdata(y, fy, J, d->errorWeights, t, srur, minInc, tmp3, m) == 0) {
            result = 0;
        } else {
            double* yd = N_VGetArrayPointer(y);
            const double* wd = N_VGetArrayPointer(d->errorWeights);
            const sunindextype n = SUNDenseMatrix_Columns(J);
            result = 0;
            for (sunindextype j = 0; j < n && result == 0; ++j) {
                N_VSetArrayPointer(SUNDenseMatrix_Column(J, j), tmp2);
                const double yj0 = yd[j];
                double inc = jac_increment(yj0, wd[j], srur, minInc);
                bool evaluated = false;
                for (int attempt = 0; attempt < kColumnAttempts; ++attempt) {
                    yd[j] = yj0 + inc;
                    inc = yd[j] - yj0;
                    if (jac_f(t, y, tmp1, m) == 0) {
                        evaluated = true;
                        break;
                    }
                    inc = -inc / 5.0;
                }
                yd[j] = yj0;
                if (!evaluated) {
                    result = 1;
                    break;
                }
                N_VLinearSum(1.0 / inc, tmp1, -1.0 / inc, fy, tmp2);
            }
        }
    }
    m->IUSER[VRX_IUSER_JACOBIAN] = 0;
    N_VSetArrayPointer(tmp2Data, tmp2);
    return result;
}

/* Reached only with the sparse solver, which these units keep switched off;
 * without groups there is no fallback. */
extern "C" int jac_JacobianSparse(double t, N_Vector y, N_Vector fy, SUNMatrix J, void* user_data,
                                  N_Vector tmp1, N_Vector tmp2, N_Vector tmp3)
{
    (void)t, (void)y, (void)fy, (void)J, (void)tmp1, (void)tmp2, (void)tmp3;
    (void)instanceOf(user_data);
    return 1;
}
