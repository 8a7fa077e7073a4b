/* dopri_core: the driver and the step-size controller shared by the explicit
 * Runge-Kutta pairs (methods 5 and 6). The driver maps the kernel's INFO onto
 * a task code and the task code back onto IDID; the controller checks its
 * input, estimates the starting step, takes error-controlled steps that end
 * exactly on TOUT (no dense output) and asks the model for step events. What
 * outlives a call sits in DUM, IDUM and the instance's RungeKuttaPairState;
 * nothing is process-wide. */
#include <algorithm>
#include <cmath>

#include "dopri.h"

namespace {

/* What tells the two pairs apart. */
struct PairMethod {
    const char* driverName;
    const char* coreName;
    int vectors;         /* stage vectors in DUM */
    int (*stage)(int*, RpdRhs, int*, double*, double*, double*, double*, double*, double*,
                 int*);
    int (*reset)(void);
    int evalsPerAttempt;
    bool evalAtAccepted; /* F at the new point is an extra evaluation */
    int solution;        /* stage vector with the propagated solution */
    int error;           /* stage vector with the error (without H) */
    int derivative;      /* stage vector with F at the new point, or -1 */
    double exponent;     /* 1 / order */
    double rejectLimit;  /* error measure from which a rejection cuts to 0.1 */
    double errorFloor;   /* smallest error measure the growth rule uses */
    double firstGrowth;  /* growth after a first step at or below the floor */
    RungeKuttaPairState IntegratorRecords::*state;
};

const PairMethod kDopri5 = {"RPDOL1", "RPDOL2", 5, rpdol3_, rpdol4_, 6, false, 4, 3, 1,
                            0.2, 59049.0, 1.889568e-4, 1000.0, &IntegratorRecords::dopri5};
const PairMethod kDopri8 = {"RPDOM1", "RPDOM2", 7, rpdom3_, rpdom4_, 12, true, 3, 6, -1,
                            0.125, 43046721.0, 4.3046721e-9, 10.0, &IntegratorRecords::dopri8};

constexpr int kStepsPerCall = 500;
constexpr int kShortIntervalCalls = 100;
constexpr double kSafety = 0.9;
constexpr double kLargestReduction = 0.1;
constexpr double kLargestGrowth = 10.0;
/* A tolerance factor that stays positive also for RTOL(1) >= 1, where the
 * logarithm would make the growth rule 0 or undefined. */
constexpr double kSmallestToleranceFactor = 0.01;

/* Task codes between driver and controller. */
enum { kStart = 1, kGoOn = 2, kRaisedTol = 3, kTooMuchWork = 4, kZeroWeight = 5, kTooSmall = 6,
       kShortIntervals = 7 };

int pairCore(const PairMethod& m, RpdRhs f, int* neq, double* y, double* t, double* tout,
             int* info, double* rtol, double* atol, int* task, int* idid, int* iset, double* yp,
             double* hh, double* stages, double* saved, int* idum, double* rpar, int* ipar)
{
    /* IDUM(1) evaluations, (2) short-interval calls, (3) started, (4) saved
     * task, (5) stop reason; hh = {H, HLAST}; saved = {RTOL(1), ATOL(1)} */
    int* ISET = iset - 1;
    int* IDUM = idum - 1;
    int callinfo[3] = {0, 0, 0};
    *idid = 0;
    const int n = *neq;
    const double eps = rpcbma_[1];
    const double rtolMin = 2.0 * eps + 1e-14;
    const double relsp = 26.0 * eps;
    auto inputError = [&](int msg, double r1 = 0.0, int i1 = 0) {
        return rpdInputError(m.coreName, info, msg, r1, 0.0, i1);
    };
    auto callbackFailed = [&]() {
        info[0] = -1;
        return rpdCallbackFailed(m.coreName);
    };

    if (n <= 0) return inputError(2, 0.0, n);
    if (*rtol < 0.0) return inputError(6);
    if (*atol < 0.0) return inputError(7);

    int base = ISET[11];
    int c = std::abs(*task);
    bool resume = false;
    if (c != kStart) {
        if (*t == *tout && IDUM[5] != kRaisedTol) return inputError(25, *t);
        if (c == kGoOn) {
            if (IDUM[5] == kRaisedTol || IDUM[3] == 0) {
                resume = true;
            } else if (IDUM[5] == kTooMuchWork) {
                IDUM[1] = 0;
                base = ISET[11];
            } else if ((IDUM[5] == kZeroWeight && *atol == 0.0) ||
                       (IDUM[5] == kTooSmall && *rtol <= saved[0] && *atol <= saved[1])) {
                /* nothing changed of what made the last call fail */
                return inputError(21, *t);
            }
        } else if (c == kRaisedTol || (c == kZeroWeight && *atol > 0.0)) {
            resume = true;
        } else if (c == kTooMuchWork) {
            IDUM[1] = 0;
            base = ISET[11];
            resume = true;
        } else {
            return inputError(21, *t);
        }
    }
    if (resume) {
        *task = IDUM[4];
        if (IDUM[5] == kRaisedTol) c = std::abs(*task);
    }
    IDUM[4] = *task;
    IDUM[5] = 0;
    saved[0] = *rtol;
    saved[1] = *atol;

    if (*rtol < rtolMin) {
        *rtol = rtolMin;
        *task = kRaisedTol;
        IDUM[5] = kRaisedTol;
        return 0;
    }
    const double safe = std::max(-0.1 * std::log10(*rtol), kSmallestToleranceFactor);
    double dt = *tout - *t;
    RungeKuttaPairState& state = rpdRecords()->*(m.state);

    if (c == kStart) {
        if (!state.resetDone) {
            if (m.reset() != 0) return callbackFailed();
            state.resetDone = 1;
        }
        IDUM[3] = 0;
        IDUM[2] = 0;
        state.firstStep = 1;
        double t0 = *t;
        if (f(callinfo, &t0, y, yp, rpar, ipar)) return callbackFailed();
        IDUM[1] = 1;
        base = ISET[11];
        if (*t == *tout) {
            *task = kGoOn;
            return 0;
        }
    }
    double& h = hh[0];
    double& hlast = hh[1];
    if (c == kStart || IDUM[3] == 0) {
        /* starting step: the largest one whose first-order error term
         * stays within each component's tolerance */
        IDUM[3] = 1;
        h = std::fabs(dt);
        bool anyTolerance = false;
        for (int k = 0; k < n; ++k) {
            const double tol = *rtol * std::fabs(y[k]) + *atol;
            if (tol <= 0.0) continue;
            anyTolerance = true;
            if (std::fabs(yp[k]) * std::pow(h, 1.0 / m.exponent) > tol)
                h = std::pow(tol / std::fabs(yp[k]), m.exponent);
        }
        if (!anyTolerance) h = 0.0;
        h = std::max(h, relsp * std::max(std::fabs(*t), std::fabs(dt)));
        IDUM[4] = *task < 0 ? -kGoOn : kGoOn;
    }

    h = std::copysign(std::fabs(h), dt);
    if (std::fabs(h) >= 2.0 * std::fabs(dt)) {
        ++IDUM[2];
        if (IDUM[2] == kShortIntervalCalls) {
            *task = kShortIntervals;
            return 0;
        }
    }
    if (std::fabs(dt) <= relsp * std::fabs(*t)) {
        /* TOUT too close to take a step: one Euler step gets there */
        for (int k = 0; k < n; ++k) y[k] += dt * yp[k];
        double t1 = *tout;
        if (f(callinfo, &t1, y, yp, rpar, ipar)) return callbackFailed();
        ++IDUM[1];
        *t = *tout;
        return 0;
    }

    const double rs = 2.0 / *rtol;
    const double as = rs * *atol;
    double* ynew = stages + static_cast<long>(m.solution) * n;
    const double* err = stages + static_cast<long>(m.error) * n;
    bool onTout = false;
    for (;;) {
        bool rejected = false;
        const double hmin = relsp * std::fabs(*t);
        dt = *tout - *t;
        if (std::fabs(dt) < 2.0 * std::fabs(h)) {
            /* never leave a sliver before TOUT: stretch the step up to 1/0.9
             * to land on it, or take half of what is left */
            if (std::fabs(dt) > std::fabs(h) / kSafety) {
                h = 0.5 * dt;
            } else {
                h = dt;
                onTout = true;
            }
        }
        double e;
        for (;;) {
            if (ISET[11] - base > kStepsPerCall) {
                *task = kTooMuchWork;
                IDUM[5] = kTooMuchWork;
                return 0;
            }
            if (m.stage(callinfo, f, neq, y, t, &h, yp, stages, rpar, ipar))
                return callbackFailed();
            IDUM[1] += m.evalsPerAttempt;
            double emax = 0.0;
            for (int k = 0; k < n; ++k) {
                const double wk = std::fabs(y[k]) + std::fabs(ynew[k]) + as;
                if (wk <= 0.0) {
                    *task = kZeroWeight;
                    IDUM[5] = kZeroWeight;
                    return 0;
                }
                emax = rpdMaxKeepingNaN(emax, std::fabs(err[k]) / wk);
            }
            e = std::fabs(h) * emax * rs;
            /* a NaN error (the model left its domain inside the step) fails
             * the step like a huge one */
            if (e <= 1.0) {
                if (!m.evalAtAccepted) break; /* F at the new point is in the error */
                /* F at the new point into a spent stage vector: a step that
                 * ends where the model has no finite derivative fails too */
                double tnew = *t + h;
                if (f(callinfo, &tnew, ynew, stages, rpar, ipar))
                    return callbackFailed();
                ++IDUM[1];
                if (rpdFinite(stages, n)) break;
                e = NAN;
            }
            rejected = true;
            onTout = false;
            const double s =
                e < m.rejectLimit ? kSafety / std::pow(e, m.exponent) : kLargestReduction;
            h *= s;
            if (std::fabs(h) <= hmin) {
                *task = kTooSmall;
                IDUM[5] = kTooSmall;
                return 0;
            }
        }

        *t += h;
        for (int k = 0; k < n; ++k) y[k] = ynew[k];
        {
            const double* fnew =
                m.evalAtAccepted ? stages : stages + static_cast<long>(m.derivative) * n;
            for (int k = 0; k < n; ++k) yp[k] = fnew[k];
        }
        double s;
        if (state.firstStep) {
            state.firstStep = 0;
            s = e <= m.errorFloor ? m.firstGrowth : kSafety / std::pow(e, m.exponent);
            /* A first step without any error (a solution linear in T) would
             * make the next growth factor 0: at T = 0 the step would stay 0
             * for good. */
            if (e == 0.0) e = m.errorFloor;
        } else {
            e = std::max(e, m.errorFloor);
            s = std::min(kLargestGrowth,
                         std::pow(safe * state.errorOld / (e * e), m.exponent) * h / hlast);
        }
        state.errorOld = e;
        if (rejected) s = std::min(s, 1.0);
        hlast = h;
        h = std::copysign(std::max(s * std::fabs(h), hmin), h);
        ++ISET[11];

        if (info[17] == 1) {
            callinfo[2] = 1;
            if (f(callinfo, t, y, yp, rpar, ipar)) return callbackFailed();
            if (callinfo[2] == 1) {
                *idid = 5;
                if (*task > 0) {
                    *task = kGoOn;
                    if (onTout) *t = *tout;
                } else {
                    *task = -kGoOn;
                }
                return 0;
            }
        }
        callinfo[1] = callinfo[2] = 0;
        if (onTout) {
            *t = *tout;
            *task = kGoOn;
            return 0;
        }
        if (*task < 0) {
            *task = -kGoOn;
            return 0;
        }
    }
}

/* The kernel's entry of either pair. */
int pairDriver(const PairMethod& m, RpdRhs f, int* neq, double* t, double* y, double* tout,
               int* info, double* rtol, double* atol, double* rset, int* iset, int* idid,
               double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar)
{
    int* INFO = info - 1;
    auto flagOk = [](int v) { return v == 0 || v == 1; };
    if (INFO[1] == -1) return rpdInputError(m.driverName, info, 21, *t);
    if (!flagOk(INFO[1]) || !flagOk(INFO[3]) || !flagOk(INFO[18]))
        return rpdInputError(m.driverName, info, 1);
    const int n = *neq;
    if (n > 0) {
        /* the work arrays come from outside: never reach past their ends */
        const long long needed = static_cast<long long>(m.vectors + 1) * n + 4;
        if (*ldum < needed)
            return rpdInputError(m.driverName, info, 4, 0.0, 0.0,
                                 needed > 0x7fffffff ? 0x7fffffff : static_cast<int>(needed),
                                 *ldum);
        if (*lidum < 6) return rpdInputError(m.driverName, info, 5, 0.0, 0.0, 6, *lidum);
    }
    int task;
    if (INFO[1] == 0) {
        iset[10] = 0;
        task = INFO[3] == 1 ? -kStart : kStart;
    } else {
        const int last = idum[5];
        const bool restartable = last == kTooSmall || last == kShortIntervals;
        if (INFO[3] == 1)
            task = (last == kGoOn || restartable) ? -kGoOn : last;
        else
            task = restartable ? kGoOn : last;
    }
    double* stages = dum + n + 2;
    double* saved = stages + static_cast<long>(m.vectors) * n;
    if (pairCore(m, f, neq, y, t, tout, info, rtol, atol, &task, idid, iset, dum, dum + n,
                 stages, saved, idum, rpar, ipar) != 0) {
        rperrn_(m.driverName, 6);
        info[0] = -1;
        return 1;
    }
    iset[6] = idum[0];
    rset[3] = dum[n + 1];
    rset[4] = dum[n];
    idum[5] = task;
    if (idum[2] == 1) info[0] = 1;
    /* A step event keeps IDID 5 in one-step mode too: the query has taken
     * the model's pending flag, so any other code would lose the event. */
    if (*idid != 5) {
        switch (task) {
        case kGoOn: *idid = 2; break;
        case -kGoOn: *idid = 1; break;
        case kRaisedTol: *idid = -2; break;
        case kTooMuchWork: *idid = -1; break;
        case kZeroWeight: *idid = -3; break;
        case kTooSmall: *idid = -6; break;
        case kShortIntervals: *idid = -5; break;
        default: break;
        }
    }
    if (*idid < 0) info[0] = -1;
    return 0;
}

}  // namespace

extern "C" {

int rpdol1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
            double* atol, double* rset, int* iset, int* idid, double* dum, int* ldum, int* idum,
            int* lidum, double* rpar, int* ipar)
{
    return pairDriver(kDopri5, f, neq, t, y, tout, info, rtol, atol, rset, iset, idid, dum,
                      ldum, idum, lidum, rpar, ipar);
}

int rpdom1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
            double* atol, double* rset, int* iset, int* idid, double* dum, int* ldum, int* idum,
            int* lidum, double* rpar, int* ipar)
{
    return pairDriver(kDopri8, f, neq, t, y, tout, info, rtol, atol, rset, iset, idid, dum,
                      ldum, idum, lidum, rpar, ipar);
}

int rpdol2_(RpdRhs f, int* neq, double* y, double* t, double* tout, int* info, double* rtol,
            double* atol, int* task, int* idid, int* iset, double* yp, double* h,
            double* stages, double* saved, int* idum, double* rpar, int* ipar)
{
    return pairCore(kDopri5, f, neq, y, t, tout, info, rtol, atol, task, idid, iset, yp, h,
                    stages, saved, idum, rpar, ipar);
}

int rpdom2_(RpdRhs f, int* neq, double* y, double* t, double* tout, int* info, double* rtol,
            double* atol, int* task, int* idid, int* iset, double* yp, double* h,
            double* stages, double* saved, int* idum, double* rpar, int* ipar)
{
    return pairCore(kDopri8, f, neq, y, t, tout, info, rtol, atol, task, idid, iset, yp, h,
                    stages, saved, idum, rpar, ipar);
}

}  // extern "C"
