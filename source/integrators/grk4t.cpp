/* grk4t: integration method 7, a linearly implicit Rosenbrock-type method of
 * order 4(3): four stages, three evaluations of F, one Jacobian (analytic or
 * by forward differences) and one LU factorisation per step, and an explicit
 * correction for the time dependence of F. A step that would end just short
 * of TOUT is taken as a short final step whose starting state is saved and
 * restored on the next call, so the step sequence goes on undisturbed. All
 * state is in DUM and IDUM; nothing is process-wide. */
#include "grk4t.h"

#include <algorithm>
#include <cmath>

#include "crvf.h"

namespace {

constexpr char kDriver[] = "RPDOR1";
constexpr char kCore[] = "RPDOR2";

constexpr int kStepsPerCall = 500;
/* the single-precision 1e-9 of the difference increments */
constexpr double kSmallIncrement = 9.99999977648258e-10;

/* The method's coefficients. */
constexpr double kGamma = 0.231;
// The k vectors are increments of Y, already scaled by the step. With a zero Jacobian and no time
// dependence, solving with 1/(kGamma*hh) on the diagonal turns f0/kGamma into hh*f0. That is why
// the stage sums and the final update carry no factor hh, while the kC couplings on the right-hand
// sides are divided by it.
constexpr double kA21 = 0.462;
constexpr double kC2 = 0.462;
constexpr double kC3 = 0.8802083333333334;
constexpr double kFt2 = -0.17155700325732898;
constexpr double kFt3 = 2.3843244137615325;
constexpr double kFt4 = -0.23961465182046704;
constexpr double kC21 = -5.071675338776316;
constexpr double kA31 = 1.0452075959031895, kA32 = 0.9617751501660563;
constexpr double kC31 = 6.020152728650809, kC32 = 0.15975068467270248;
constexpr double kC41 = -1.8563436186860984, kC42 = -8.505380858179802,
                 kC43 = -2.084075136023188;
constexpr double kB1 = 0.9141833654740184, kB2 = 1.0683501417119239,
                 kB3 = 0.14263724795512756, kB4 = 0.2962835903571477;
// Weights of the difference between the propagated and the embedded solution. kE4 equals kB4, so
// the embedded solution does not use the fourth stage.
constexpr double kE1 = -0.5317978980775235, kE2 = -0.7100095661256977,
                 kE3 = 0.20172786521684036, kE4 = 0.2962835903571477;

/* IDUM elements (from 1). */
enum { kSteps = 1, kEvals, kJacs, kFactorisations, kRejected, kCut, kLastRejected, kSaved,
       // kAvailable grades what still holds at the current T and Y: 0 nothing, 1 F in f0, 2 also
       // the Jacobian in pd, 3 also the time derivative of F in ft, per unit of T. Each stage of
       // the work is skipped if the grade already covers it, so the grade must drop whenever T or
       // Y moves for good.
       kAvailable, kInitialised, kCallinfo, kPivots = 14 };

}  // namespace

extern "C" {

int rpdor3_(void) { return 0; }

// Each pass of the outer loop brings f0 and pd up to date, picks a step and repeats the inner loop
// until the error test passes. T and Y change only after that, so a rejected attempt needs no
// restoring.
int rpdor2_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
            double* atol, double* rset, int* iset, int* idid, double* dum, int* idum,
            double* rpar, int* ipar, RpdOdeJacobian jac)
{
    int* INFO = info - 1;
    double* RSET = rset - 1;
    int* ISET = iset - 1;
    int* I = idum - 1;
    const int n = *neq;
    const long nn = static_cast<long>(n) * n;
    double& tsave = dum[0];
    double& hnext = dum[1];
    double& dir = dum[2];
    double* pd = dum + 3;
    double* am = pd + nn;
    // The saved state shares storage with the matrix. This works because it is written only when
    // the factors are no longer needed, and is copied back at the start of the next call before a
    // new matrix is built.
    double* ysave = am;
    double* f0 = am + nn;
    double* ft = f0 + n;
    double* k1 = ft + n;
    double* k2 = k1 + n;
    double* k3 = k2 + n;
    double* k4 = k3 + n;
    int* callinfo = idum + kCallinfo - 1;
    int* ipvt = idum + kPivots - 1;
    const bool vectorTol = INFO[2] == 1;
    auto callbackFailed = [&]() { return rpdCallbackFailed(kCore); };
    // Counts the extra evaluations for the difference Jacobian and the time derivative. The other
    // calls go to f directly, and those of an attempt are added together further down.
    auto rhs = [&](double tt, double* yy, double* out) {
        ++I[kEvals];
        return f(callinfo, &tt, yy, out, rpar, ipar);
    };

    if (INFO[1] == 0) {
        *idid = 0;
        dir = *tout - *t >= 0.0 ? 1.0 : -1.0;
        hnext = 0.0;
        for (int k = kSteps; k <= kAvailable; ++k) I[k] = 0;
    }
    const double tolt = 100.0 * rpcbma_[1] * std::max(std::fabs(*t), std::fabs(*tout));
    const double tolmin = std::sqrt(1e-7) * 1e-7;
    // The last call ended on a short step or an extrapolation to TOUT. T and Y go back to where
    // that step began, which is also where the kept f0 and pd were evaluated.
    if (I[kSaved] == 1) {
        *t = tsave;
        for (int i = 0; i < n; ++i) y[i] = ysave[i];
        I[kSaved] = 0;
        callinfo[1] = callinfo[2] = 0;
    }

    int stepsThisCall = 0;
    double h = 0.0;
    bool firstStep = true;
    for (;;) {
        if (I[kAvailable] < 1) {
            callinfo[1] = callinfo[2] = 0;
            double t0 = *t;
            if (f(callinfo, &t0, y, f0, rpar, ipar)) return callbackFailed();
            I[kAvailable] = 1;
        }
        // This also catches TOUT equal to T, so the starting step below never divides by two zero
        // times.
        if (std::fabs(*tout - *t) <= tolt) {
            /* TOUT too close for a step: extrapolate, keep the state */
            tsave = *t;
            for (int i = 0; i < n; ++i) {
                ysave[i] = y[i];
                y[i] += (*tout - *t) * f0[i];
            }
            *t = *tout;
            I[kSaved] = 1;
            RSET[4] = 0.0;
            RSET[5] = hnext;
            RSET[7] = *tout;
            *idid = 3;
            if (INFO[18] == 1) {
                callinfo[2] = 1;
                if (f(callinfo, t, y, k1, rpar, ipar)) return callbackFailed();
                if (callinfo[2] == 1) *idid = 5;
            }
            return 0;
        }
        if (I[kAvailable] < 2) {
            if (INFO[5] == 1) {
                // Cleared first, so entries the callback leaves unset count as zero. It receives
                // copies of T and Y, with k4 as scratch, and cannot disturb the state.
                for (long i = 0; i < nn; ++i) pd[i] = 0.0;
                double tj = *t;
                for (int i = 0; i < n; ++i) k4[i] = y[i];
                if (jac(callinfo, &tj, k4, pd, neq, rpar, ipar)) return callbackFailed();
            } else {
                for (int j = 0; j < n; ++j) {
                    const double yj = y[j];
                    // The increment takes the sign of the component, so it moves away from zero:
                    // -2 is shifted by -2e-7, and 0 by about 1e-9.
                    const double delta =
                        std::copysign(std::max(std::fabs(1e-7 * yj), kSmallIncrement), yj);
                    y[j] = yj + delta;
                    const int failed = rhs(*t, y, k1);
                    /* the state goes back before anything else, also on failure */
                    y[j] = yj;
                    if (failed) return callbackFailed();
                    double* col = pd + static_cast<long>(j) * n;
                    for (int i = 0; i < n; ++i) col[i] = (k1[i] - f0[i]) / delta;
                }
            }
            I[kAvailable] = 2;
            ++I[kJacs];
        }
        if (firstStep) {
            firstStep = false;
            // A step size carried over from an accepted step takes precedence. RSET(3) and the
            // estimate below serve only until a first step has been accepted.
            if (hnext != 0.0) {
                h = hnext;
            } else if (INFO[8] == 1) {
                h = dir * std::fabs(RSET[3]);
            } else {
                double colMax = 0.0, rowMax = 0.0;
                for (int j = 0; j < n; ++j) {
                    double s = 0.0;
                    for (int i = 0; i < n; ++i) s += std::fabs(pd[static_cast<long>(j) * n + i]);
                    colMax = std::max(colMax, s);
                }
                for (int i = 0; i < n; ++i) {
                    double s = 0.0;
                    for (int j = 0; j < n; ++j) s += std::fabs(pd[static_cast<long>(j) * n + i]);
                    rowMax = std::max(rowMax, s);
                }
                // The root of the product of the column-sum and row-sum norms bounds the spectral
                // norm of the Jacobian. The second term limits the step to a hundredth of the
                // larger time: from 0 to 10 with a zero Jacobian, rn is 10 and h is 0.1.
                const double rn = std::max(std::sqrt(colMax * rowMax),
                                           100.0 / std::max(std::fabs(*t), std::fabs(*tout)));
                h = dir * (rn * 10.0 * tolt < 1.0 ? 1.0 / rn : 10.0 * tolt);
            }
        } else {
            h = hnext;
        }

        /* attempts of one step */
        double hh, fac, err;
        bool last;
        for (;;) {
            if (stepsThisCall > kStepsPerCall) {
                *idid = -1;
                return 0;
            }
            // Ends the repeated reductions of h. Passes with a singular matrix and rejections
            // before the first accepted step are not counted against kStepsPerCall, so this test
            // is what stops them.
            if (*t + 0.1 * h == *t) {
                *idid = -6;
                return 0;
            }
            if (INFO[7] == 1 && std::fabs(h) > std::fabs(RSET[2])) h = dir * std::fabs(RSET[2]);
            if (INFO[4] == 1) {
                const double tstop = RSET[1];
                // Overshooting RSET(1) cuts the step to end there. If two steps would overshoot,
                // half the rest is taken, which avoids a sliver: with 1.5 left and h = 1, h
                // becomes 0.75.
                if (dir * (*t + h - tstop) > 0.0)
                    h = tstop - *t;
                else if (dir * (*t + 2.0 * h - tstop) > 0.0)
                    h = 0.5 * (tstop - *t);
            }
            // hh is the step attempted, h the one the controller wanted. They differ only when
            // TOUT cuts the step, and h is kept to judge how severe the cut was.
            hh = h;
            last = std::fabs(*tout - *t) < std::fabs(h);
            if (last) hh = *tout - *t;

            const double d = 1.0 / (kGamma * hh);
            // Builds I/(kGamma*hh) - J, stored by columns. The factorisation overwrites am, so pd
            // stays untouched for a retry with another hh.
            for (long i = 0; i < nn; ++i) am[i] = -pd[i];
            for (int i = 0; i < n; ++i) am[static_cast<long>(i) * n + i] += d;
            int singular = 0;
            dgefa_(am, neq, neq, ipvt, &singular);
            ++I[kFactorisations];
            if (singular != 0) {
                // A shorter step enlarges the diagonal term and so moves the matrix away from the
                // singular case.
                h = 0.75 * hh;
                continue;
            }
            if (I[kAvailable] < 3) {
                // Dividing by delta alone leaves ft as hh times the time derivative, the form the
                // stages need. The shift in T is delta*hh: for hh = 0.01, delta is about 1e-7 and
                // the shift about 1e-9.
                const double delta = dir * std::max(std::fabs(kSmallIncrement / hh), 1e-7);
                if (rhs(*t + delta * hh, y, ft)) return callbackFailed();
                for (int i = 0; i < n; ++i) ft[i] = (ft[i] - f0[i]) / delta;
            } else {
                // ft was kept per unit of T and is scaled to the present step. The grade drops to
                // 2 because ft no longer has the stored form.
                for (int i = 0; i < n; ++i) ft[i] *= hh;
                I[kAvailable] = 2;
            }

            const int job = 0;
            for (int i = 0; i < n; ++i) k1[i] = ft[i] + f0[i] / kGamma;
            dgesl_(am, neq, neq, ipvt, k1, &job);
            for (int i = 0; i < n; ++i) k4[i] = y[i] + kA21 * k1[i];
            {
                double tt = *t + kC2 * hh;
                if (f(callinfo, &tt, k4, k2, rpar, ipar)) return callbackFailed();
            }
            for (int i = 0; i < n; ++i) k2[i] = kFt2 * ft[i] + k2[i] / kGamma + kC21 * k1[i] / hh;
            dgesl_(am, neq, neq, ipvt, k2, &job);
            for (int i = 0; i < n; ++i) k4[i] = y[i] + kA32 * k2[i] + kA31 * k1[i];
            {
                double tt = *t + kC3 * hh;
                if (f(callinfo, &tt, k4, k3, rpar, ipar)) return callbackFailed();
            }
            for (int i = 0; i < n; ++i) {
                const double g3 = k3[i] / kGamma;
                // The fourth stage reuses the third evaluation of F. k4 has served as the stage
                // state until here and now holds that part of its own right-hand side.
                k4[i] = g3;
                k3[i] = kFt3 * ft[i] + g3 + (kC32 * k2[i] + kC31 * k1[i]) / hh;
            }
            dgesl_(am, neq, neq, ipvt, k3, &job);
            for (int i = 0; i < n; ++i)
                k4[i] = kFt4 * ft[i] + k4[i] + (kC43 * k3[i] + kC41 * k1[i] + kC42 * k2[i]) / hh;
            dgesl_(am, neq, neq, ipvt, k4, &job);
            /* the evaluations at the step start and at the two stages */
            I[kEvals] += 3;

            double wmax = 0.0, emax = 0.0, sum = 0.0;
            int worst = 1;
            bool nanError = false;
            for (int i = 0; i < n; ++i) {
                const int j = vectorTol ? i : 0;
                const double wi = std::fabs(y[i]) * rtol[j] + atol[j];
                // ISET(12) names the component without a positive weight, counted from 1.
                // Otherwise it names the one with the largest error.
                if (wi <= 0.0) {
                    ISET[12] = i + 1;
                    I[kAvailable] = 0;
                    *idid = -3;
                    return 0;
                }
                wmax = rpdMaxKeepingNaN(wmax, wi);
                const double ei =
                    std::fabs(kE4 * k4[i] + kE1 * k1[i] + kE2 * k2[i] + kE3 * k3[i]) / wi;
                nanError = nanError || std::isnan(ei);
                /* sum of squares scaled by the running maximum: no overflow */
                if (ei > emax) {
                    // Rescales the sum to the new maximum. Errors 3 and 4 give 1, then 9/16 + 1 =
                    // 1.5625, and err = 4*sqrt(1.5625/2) = 3.54, the root mean square.
                    if (emax > 0.0) sum *= (emax / ei) * (emax / ei);
                    sum += 1.0;
                    emax = ei;
                    worst = i + 1;
                } else if (emax > 0.0) {
                    sum += (ei / emax) * (ei / emax);
                }
            }
            ISET[12] = worst;
            err = emax * std::sqrt(sum / n);
            /* the scaled sum passes NaNs over: an error that is not a number
             * fails the step */
            if (nanError) err = NAN;
            // Even the largest weight is too small. The tolerances are raised in place so that it
            // would reach tolmin, and RSET(6) reports the factor; T and Y are unchanged.
            if (wmax < tolmin) {
                const double s = tolmin / wmax;
                for (int i = 0; i < (vectorTol ? n : 1); ++i) {
                    rtol[i] *= s;
                    atol[i] *= s;
                }
                RSET[6] = s;
                *idid = -2;
                return 0;
            }
            // fac divides the step, so values below 1 mean growth. An err of 16 gives 2/0.9 = 2.22
            // and a step of 0.45 hh; an err of 1e-4 gives 0.11, limited to 0.4, which is growth by
            // 2.5.
            fac = std::pow(err, 0.25) / 0.9;
            if (!(last && err <= 1.0)) {
                fac = std::min(2.5, std::max(0.4, fac));
                // No growth straight after a rejection.
                if (I[kLastRejected] == 1) fac = std::max(fac, 1.0);
            }
            // Without this line the limits above would turn a NaN into 0.4 and enlarge the failed
            // step.
            if (std::isnan(err)) fac = 2.5; /* the largest reduction */
            // hnext is 0 until a step has been accepted, so failed attempts while searching for
            // the starting step do not enter the statistics.
            if (err <= 1.0 || hnext != 0.0) {
                ++stepsThisCall;
                ++I[kSteps];
            }
            if (err <= 1.0) break;
            if (hnext != 0.0) ++I[kRejected];
            I[kLastRejected] = 1;
            // T and Y have not moved, so f0, pd and ft stay valid for the retry; ft goes back to
            // its form per unit of T.
            for (int i = 0; i < n; ++i) ft[i] /= hh;
            I[kAvailable] = 3;
            h = hh / fac;
        }

        RSET[4] = hh;
        RSET[7] = *t + hh;
        // Only a step cut by TOUT can get here, as hh equals h otherwise. The saving must precede
        // the update of Y, and grade 3 lets the next call start without new derivatives.
        if (std::fabs(hh) <= 0.2 * std::fabs(h)) {
            tsave = *t;
            for (int i = 0; i < n; ++i) {
                ysave[i] = y[i];
                ft[i] /= hh;
            }
            I[kSaved] = 1;
            I[kAvailable] = 3;
            *idid = 3;
        } else {
            I[kLastRejected] = 0;
            *idid = 2;
        }
        if (last) {
            *t = *tout;
            hnext = h;
            // Keeps the wanted step unless the error of the cut step argues for less, and then
            // reduces it by at most 2.5. With h = 1, hh = 0.5 and fac = 0.8 the next step is
            // 0.625. A fac of 0 fails the test, so it never divides.
            if (std::fabs(hh) < std::fabs(h) * fac)
                hnext = dir * std::max(std::fabs(hh) / fac, std::fabs(h) / 2.5);
            if (std::fabs(hh) < 0.8 * std::fabs(h)) ++I[kCut];
        } else {
            *t += hh;
            hnext = hh / fac;
        }
        RSET[5] = hnext;
        for (int i = 0; i < n; ++i) y[i] += kB1 * k1[i] + kB2 * k2[i] + kB3 * k3[i] + kB4 * k4[i];
        // Y has moved and will not be restored, so f0, pd and ft are all stale.
        if (I[kSaved] == 0) I[kAvailable] = 0;
        if (INFO[18] == 1) {
            callinfo[2] = 1;
            if (f(callinfo, t, y, k1, rpar, ipar)) return callbackFailed();
            if (callinfo[2] == 1) {
                *idid = 5;
                return 0;
            }
        }
        // Nearly every step was cut well short by TOUT: 11 cuts among 12 counted attempts give 11
        // > 10.8 and end the call.
        if (I[kCut] > 0.9 * I[kSteps] && I[kCut] > 10) {
            *idid = -5;
            return 0;
        }
        // Tested before the one-step return, so reaching TOUT is reported as 2 or 3 and not as 1.
        if (dir * (*t - *tout) + 1e-14 > 0.0) return 0;
        if (INFO[3] == 1) {
            *idid = 1;
            return 0;
        }
    }
}

// Checks the input before anything is written to the work arrays, runs the core, then copies its
// counters to ISET and turns the sign of IDID into INFO(1).
int rpdor1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
            double* atol, double* rset, int* iset, int* idid, double* dum, int* ldum, int* idum,
            int* lidum, double* rpar, int* ipar, RpdOdeJacobian jac)
{
    int* INFO = info - 1;
    double* RSET = rset - 1;
    auto inputError = [&](int msg, double r1 = 0.0, double r2 = 0.0, int i1 = 0, int i2 = 0) {
        return rpdInputError(kDriver, info, msg, r1, r2, i1, i2);
    };
    if (INFO[1] == -1) return inputError(21);
    for (int e : {1, 2, 3, 4, 5, 7, 8, 18})
        if (INFO[e] != 0 && INFO[e] != 1) return inputError(1);
    const int n = *neq;
    if (n <= 0) return inputError(2, 0.0, 0.0, n);
    // Three scalars, two n by n matrices and six vectors; the integers are 13 fixed elements and
    // the n pivots. For n = 10 that is 263 and 23. The 64-bit sums keep a large n from
    // overflowing.
    const long long needReal = 2LL * n * n + 6LL * n + 3;
    const long long needInt = static_cast<long long>(n) + 13;
    auto clip = [](long long v) { return v > 0x7fffffff ? 0x7fffffff : static_cast<int>(v); };
    if (*ldum < needReal) return inputError(4, 0.0, 0.0, clip(needReal), *ldum);
    if (*lidum < needInt) return inputError(5, 0.0, 0.0, clip(needInt), *lidum);
    for (int i = 0; i < (INFO[2] == 1 ? n : 1); ++i) {
        if (rtol[i] < 0.0) return inputError(6);
        if (atol[i] < 0.0) return inputError(7);
        if (rtol[i] == 0.0 && atol[i] == 0.0) return inputError(13);
    }
    const bool first = INFO[1] == 0;
    if (!first && idum[kInitialised - 1] != 1) return inputError(28);
    const double tstop = RSET[1];
    // Refuses a TOUT beyond RSET(1) in either direction: from 0 to 2 with a limit of 1 the product
    // is -2.
    if (INFO[4] == 1 && (*tout - *t) * (tstop - *tout) < 0.0) return inputError(9, tstop, *tout);
    if (INFO[7] == 1 && RSET[2] <= 0.0) return inputError(10, RSET[2]);
    if (first && INFO[8] == 1 && RSET[3] == 0.0) return inputError(12);
    // A continuation keeps the direction stored by the first call, so a TOUT that lies back from T
    // is refused below.
    const double dir = first ? (*tout - *t >= 0.0 ? 1.0 : -1.0) : dum[2];
    if (INFO[4] == 1 && dir * (tstop - *t) < 0.0) return inputError(15, tstop, *t);
    if (!first && dir * (*tout - *t) < 0.0) return inputError(27, *tout);
    if (first) {
        rpdor3_();
        idum[kInitialised - 1] = 1;
    }
    if (rpdor2_(f, neq, t, y, tout, info, rtol, atol, rset, iset, idid, dum, idum, rpar, ipar,
                jac) != 0) {
        rperrn_(kDriver, 6);
        return 1;
    }
    int* I = idum - 1;
    int* ISET = iset - 1;
    ISET[7] = I[kEvals];
    ISET[9] = I[kJacs];
    ISET[10] = I[kFactorisations];
    // kSteps counts attempts, so the difference is the number of accepted steps.
    ISET[11] = I[kSteps] - I[kRejected];
    ISET[13] = I[kRejected];
    // After a negative IDID the next call is refused with message 21 unless the caller changes
    // INFO(1) first.
    INFO[1] = *idid > 0 ? 1 : -1;
    return 0;
}

}  // extern "C"
