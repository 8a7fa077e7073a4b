/* fixed_step: integration methods 11 to 14, explicit Euler and the explicit
 * Runge-Kutta rules of orders 2, 3 and 4 on a fixed time grid anchored at the
 * start of the simulation, without error control. After every step the
 * crossing functions are compared in sign with their values at the start of
 * the call (one that starts on zero with its first non-zero value); time
 * events and step events end the call at the step end that reaches them. A
 * derivative or state that is not finite ends the call with IDID -6. The
 * grid counter is INFO(21), the order ISET(5). */
#include <algorithm>
#include <cmath>

#include "fixed_step.h"
#include "kxres.h"

namespace {

constexpr char kName[] = "RPDOF1";
constexpr double kStopTimeFactor = 1.0000000000000222;
constexpr double kNoEvent = 1e300;

/* Elements of the integer run-setting block. */
constexpr int kCrossingPredictionMode = 1;
constexpr int kDiagnostics = 2;
constexpr int kFixedStepFlag = 6;

/* y_out = y + c*s over n elements. */
void axpy(int n, const double* y, double c, const double* s, double* out)
{
    for (int i = 0; i < n; ++i) out[i] = y[i] + c * s[i];
}

}  // namespace

extern "C" int rpdof1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info,
                       double* rset, int* iset, int* idid, double* dum, int* ldum, double* rpar,
                       int* ipar, double* gcur, double* gold, int* ng, int* ngeval,
                       double* tgrid)
{
    int* INFO = info - 1;
    double* RSET = rset - 1;
    int* ISET = iset - 1;
    auto inputError = [&](int n, int i1 = 0, int i2 = 0) {
        return rpdInputError(kName, info, n, 0.0, 0.0, i1, i2);
    };
    const int n = *neq;
    int p;
    if (INFO[1] == 0) {
        if ((INFO[7] != 0 && INFO[7] != 1) || (INFO[9] != 0 && INFO[9] != 1) ||
            (INFO[18] != 0 && INFO[18] != 1))
            return inputError(1);
        if (n < 1) return inputError(2, n);
        p = 4;
        if (INFO[9] == 1) {
            if (ISET[3] < 1) return inputError(3, ISET[3]);
            p = std::min(ISET[3], 4);
        }
        if (*ldum < n * (2 * p - 1)) return inputError(4, n * (2 * p - 1), *ldum);
        RSET[4] = 0.0;
        ISET[5] = p;
        ISET[7] = 0;
        ISET[11] = 0;
        if (*tout == *t) {
            /* nothing to integrate; IDID must not keep a stale event code */
            INFO[1] = 1;
            *idid = 2;
            return 0;
        }
    } else if (INFO[1] == -1) {
        return inputError(21);
    } else if (INFO[1] != 1) {
        return inputError(1);
    } else {
        p = ISET[5];
        if (p < 1 || p > 4) return inputError(3, p);
        /* the order may have been changed between calls: the stages must fit */
        if (n < 1) return inputError(2, n);
        if (*ldum < n * (2 * p - 1)) return inputError(4, n * (2 * p - 1), *ldum);
    }

    ThreadCorvsimSimulator* block = corvsimGetThreadData();
    IntegratorRecords* records = rpdRecords();
    const IntegratorKernelHooks* hooks = rpdKernelHooks();
    const double hfix = (INFO[7] == 1 && RSET[2] > 0.0) ? RSET[2] : 0.0;
    const double eps = 1e5 * rpcbma_[1] * std::fmax(std::fabs(*tout - *t), std::fabs(*tout));
    const double span = *tout - *t;
    const bool bifurcation = (rpdBasicI(kDiagnostics) & kRpdBifurcationWarnings) != 0;
    const int ngv = *ng;

    double* s[7];
    for (int k = 0; k < 2 * p - 1; ++k) s[k] = dum + static_cast<long>(k) * n;

    double t0 = *t;
    for (;;) {
        int callinfo[3] = {0, 0, 0};
        const double te = block->basicD ? block->basicD[2] : kNoEvent;
        double t1;
        bool last = false;
        if (hfix > 0.0) {
            ++INFO[21];
            t1 = *tgrid + INFO[21] * hfix;
            if (te > t1 && te < t1 + eps && te < *tout) t1 = te;
            if (t1 >= *tout) {
                last = true;
            } else if (t1 + eps >= *tout) {
                t1 = *tout;
                last = true;
            }
        } else {
            t1 = t0 + span;
            if (t1 + eps >= *tout) {
                t1 = *tout;
                last = true;
            }
        }
        double h = t1 - t0;

        if (last) {
            double ts = t0;
            if (records->fixedStepEventCall == 0 && t0 != 0.0) {
                if (p == 1) ts = t0 - h;
                if (p == 2) ts = t0 - h / 2.0;
            }
            rpdStorePrevOutput(ts);
            records->fixedStepEventCall = 0;
        }

        /* stages; y changes only once all of them succeeded */
        auto rhs = [&](double tt, double* yy, double* out) {
            return f(callinfo, &tt, yy, out, rpar, ipar);
        };
        int failed = 0;
        bool finite = true; /* the derivatives the step adds up */
        const double half = t0 + h / 2.0;
        switch (p) {
        case 1: {
            failed = rhs(t0, y, s[0]);
            if (failed) break;
            if (!(finite = rpdFinite(s[0], n))) break;
            double he = h;
            const double scale = block->basicD ? block->basicD[1] : 0.0;
            if (rpdBasicI(kCrossingPredictionMode) == 2 && scale != 0.0) he = h * scale;
            axpy(n, y, he, s[0], y);
            break;
        }
        case 2:
            failed = rhs(t0, y, s[0]);
            if (failed) break;
            axpy(n, y, h / 2.0, s[0], s[1]);
            failed = rhs(half, s[1], s[2]);
            if (failed) break;
            if (!(finite = rpdFinite(s[2], n))) break;
            axpy(n, y, h, s[2], y);
            break;
        case 3:
            failed = rhs(t0, y, s[0]);
            if (failed) break;
            axpy(n, y, h / 2.0, s[0], s[1]);
            failed = rhs(half, s[1], s[2]);
            if (failed) break;
            for (int i = 0; i < n; ++i) s[3][i] = y[i] + h * (2.0 * s[2][i] - s[0][i]);
            failed = rhs(t1, s[3], s[4]);
            if (failed) break;
            if (!(finite = rpdFinite(s[0], n) && rpdFinite(s[2], n) && rpdFinite(s[4], n)))
                break;
            for (int i = 0; i < n; ++i)
                y[i] += (h / 6.0) * (s[0][i] + 4.0 * s[2][i] + s[4][i]);
            break;
        default:
            failed = rhs(t0, y, s[0]);
            if (failed) break;
            axpy(n, y, h / 2.0, s[0], s[1]);
            failed = rhs(half, s[1], s[2]);
            if (failed) break;
            axpy(n, y, h / 2.0, s[2], s[3]);
            failed = rhs(half, s[3], s[4]);
            if (failed) break;
            axpy(n, y, h, s[4], s[5]);
            failed = rhs(t1, s[5], s[6]);
            if (failed) break;
            if (!(finite = rpdFinite(s[0], n) && rpdFinite(s[2], n) && rpdFinite(s[4], n) &&
                           rpdFinite(s[6], n)))
                break;
            for (int i = 0; i < n; ++i)
                y[i] += (h / 6.0) * (s[0][i] + 2.0 * s[2][i] + 2.0 * s[4][i] + s[6][i]);
            break;
        }
        if (failed) {
            /* Y still holds the state at t0: report that time with it */
            *t = t0;
            info[0] = -1;
            return rpdCallbackFailed(kName);
        }
        /* Without error control nothing else would stop a model that left
         * its domain: a derivative that is not a number (Y still at t0), or
         * a state that overflowed on the step (Y at t1), fails the call like
         * an error test that cannot be passed. */
        if (!finite || !rpdFinite(y, n)) {
            *t = finite ? t1 : t0;
            RSET[4] = h;
            RSET[5] = h;
            *idid = -6;
            INFO[1] = -1;
            return 0;
        }
        ISET[7] += p;
        ISET[11] += 1;
        *idid = 2;

        if (INFO[18] == 1) {
            callinfo[2] = 1;
            records->fixedStepEventCall = 1;
            if (rhs(t1, y, s[0]) != 0) {
                *t = t1;
                info[0] = -1;
                return rpdCallbackFailed(kName);
            }
            if (callinfo[2] == 1) {
                *idid = 5;
                last = true;
            }
        }
        const bool timeEvent = te <= t1;
        if (timeEvent) last = true;

        if ((!timeEvent || bifurcation) && (ngv > 0 || rpdBasicI(kFixedStepFlag) != 0)) {
            callinfo[0] = 0;
            double tt = t1;
            if (hooks->crossing) {
                if (hooks->crossing(callinfo, &tt, y, gcur, rpar, ipar) != 0) {
                    *t = t1;
                    info[0] = -1;
                    return rpdCallbackFailed(kName);
                }
                ++*ngeval;
            } else if (ngv > 0) {
                *t = t1;
                info[0] = -1;
                return rpdCallbackFailed(kName);
            }
#if !VRX_WINDOWS_BUILD
            if (bifurcation) {
                VRXBifurcationInitializeScales(ng, gold, t0);
                VRXBifurcationJRoot(-1, ng);
            }
#endif
            bool crossed = false;
            for (int i = 0; i < ngv; ++i) {
                /* A function that starts the call on zero has not crossed by
                 * leaving it: its first non-zero value becomes the sign to
                 * compare with (kept in GOLD, which the kernel refills before
                 * every call), so a later change of sign is still seen. */
                if (gold[i] == 0.0) {
                    if (gcur[i] != 0.0) gold[i] = gcur[i];
                    continue;
                }
                if (gcur[i] * gold[i] > 0.0) continue;
                crossed = true;
                *idid = 4;
                last = true;
                if (!bifurcation) break;
#if !VRX_WINDOWS_BUILD
                VRXBifurcationJRoot(i, ng);
#endif
            }
#if !VRX_WINDOWS_BUILD
            if (bifurcation) {
                const IntegratorModelForm& form = records->form;
                const double reach = t1 * kStopTimeFactor;
                const bool atStop =
                    (form.outputStopMode == 2 || form.outputStopMode == 3) &&
                    (reach >= form.outputStopTime[0] || reach >= form.outputStopTime[1]);
                if (crossed || atStop)
                    VRXBifurcationIsApproaching(ng, gold, gcur, nullptr, nullptr, t0, t1);
                VRXBifurcationUpdateScales(ng, gold, t0);
            }
#else
            (void)crossed;
#endif
        }
        if (last) {
            *t = t1;
            INFO[1] = 1;
            RSET[4] = h;
            return 0;
        }
        t0 = t1;
    }
}
