/* deabm: integration method 1, the variable-order variable-step Adams-
 * Bashforth-Moulton method in modified divided differences (PECE with local
 * extrapolation, orders 1 to 12). Output inside the last step comes by
 * interpolation, so the step size follows accuracy alone; a problem that keeps
 * the order low is reported as stiff. Everything that outlives a call is in
 * DUM and IDUM, except the repeated-call counter of the instance; nothing is
 * process-wide. */
#include "deabm.h"

#include <algorithm>
#include <cmath>

extern "C" {
double d_lg10(double* x);
double pow_dd(double* a, double* b);
}

namespace {

constexpr char kDriver[] = "RPDOA1";
constexpr char kControl[] = "RPDOA2";
constexpr char kStep[] = "RPDOA4";
constexpr char kStart[] = "RPDOA5";

// Rejected attempts count too. The limit is tested between steps, so the attempts within one step
// may carry the count beyond it.
constexpr int kAttemptsPerCall = 500;
// Fifty accepted steps in a row at order 4 or lower mark the problem as stiff; a single step of
// higher order restarts the count.
constexpr int kStiffSteps = 50;
constexpr int kStiffOrder = 4;
constexpr int kRepeatedCalls = 5;
constexpr int kMaxOrder = 12;

/* Error-estimate factors per order, in exactly these rounded values. */
constexpr double kGfac[14] = {0.0,     0.5,     0.0833,  0.0417,  0.0264,
                              0.0188,  0.0143,  0.0114,  0.00936, 0.00789,
                              0.00679, 0.00592, 0.00524, 0.00468};

/* The partition of DUM and IDUM. Coefficient arrays and IDUM are addressed
 * from 1 as the method counts them; vectors hold NEQ elements from 0. */
struct AdamsWork {
    // The members point into the caller's DUM and IDUM, so writing through them updates the state
    // that the next call reads.
    int n;
    double *tstop, *h, *eb, *tcur, *ypt, *tstart, *yp, *ycur, *wt, *yaux, *phiBase;
    double *alpha, *beta, *psi, *lambda, *mu, *sigma, *g, *theta;
    double *tprev, *hlast, *tlast, *dirsgn, *eps2, *eps4;
    int* I; /* IDUM from 1 */
    // Columns count from 1. The first k hold the differences, k + 1 and k + 2 the newest
    // corrections, and 15 and 16 the rounding carries of compensated summation.
    double* phi(int j) const { return phiBase + static_cast<long>(j - 1) * n; }
    int& neval() const { return I[1]; }
    int& qpend() const { return I[3]; }
    int& nsame() const { return I[26]; }
    int& k() const { return I[27]; }
    int& klast() const { return I[28]; }
    int& init() const { return I[29]; }
    int& natt() const { return I[30]; }
    int& nlow() const { return I[31]; }
    int& kcoef() const { return I[33]; }
    int& niv() const { return I[34]; }
    int* ivl() const { return I + 34; } /* IVL(1..10) at IDUM(35..44) */
    int& nth() const { return I[45]; }
};

AdamsWork partition(int n, double* dum, int* idum)
{
    AdamsWork w;
    // Sixteen difference columns end right before the coefficients. With n = 2 they fill elements
    // 31 to 62, and alpha[1] is element 63.
    const long c = 21L * n;
    w.n = n;
    w.tstop = dum;
    w.h = dum + 10;
    w.eb = dum + 11;
    w.tcur = dum + 12;
    w.ypt = dum + 20;
    w.tstart = dum + n + 20;
    w.yp = dum + n + 21;
    w.ycur = dum + 2L * n + 21;
    w.wt = dum + 3L * n + 21;
    w.yaux = dum + 4L * n + 21;
    w.phiBase = dum + 5L * n + 21;
    // The coefficient pointers stand one element early so that index 1 is the first one used;
    // element 0 of each belongs to its neighbour and must not be written.
    w.alpha = dum + c + 20;
    w.beta = dum + c + 32;
    w.psi = dum + c + 44;
    w.lambda = dum + c + 56;
    w.mu = dum + c + 68;
    w.sigma = dum + c + 80;
    w.g = dum + c + 93;
    w.theta = dum + c + 106;
    w.tprev = dum + c + 118;
    w.hlast = dum + c + 119;
    w.tlast = dum + c + 120;
    w.dirsgn = dum + c + 121;
    w.eps2 = dum + c + 122;
    w.eps4 = dum + c + 123;
    w.I = idum - 1;
    return w;
}

/* The logical state of a call, kept in IDUM(21..25) as +1 / -1 between calls. */
struct AdamsMarks {
    // phase1 is the starting phase, in which accepted steps raise the order and double the step.
    // stepReturn says that a step was taken whose end has not been handed out yet.
    bool start, phase1, plainSum, stiff, stepReturn;
};

/* sqrt(sum (x(k) / WT(k))^2) */
double weightedNorm(int n, const double* x, const double* wt)
{
    // The weights must be positive, which adamsControl checks before each step. The sum is not
    // divided by n, so the norm grows with the number of states.
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += (x[i] / wt[i]) * (x[i] / wt[i]);
    return std::sqrt(s);
}

/* One accepted step, or a too-small report (tooSmall set, no step taken), or
 * a failure (failed set): the step shrank to the smallest one with an error
 * that is not a number, which no tolerance can mend. */
int adamsStep(int* callinfo, RpdRhs f, const AdamsWork& w, AdamsMarks& mk, bool& tooSmall,
              bool& failed, double* rpar, int* ipar)
{
    const int n = w.n;
    double& h = *w.h;
    double& eb = *w.eb;
    double& tcur = *w.tcur;
    const double eps4 = *w.eps4;
    double* alpha = w.alpha;
    double* beta = w.beta;
    double* psi = w.psi;
    // These short names are the stored lambda, mu and theta. rpdoa3_ later reads mu and theta to
    // interpolate, so they must keep the values of the last accepted step.
    double* v = w.lambda;
    double* wc = w.mu;
    double* sigma = w.sigma;
    double* g = w.g;
    double* gi = w.theta;
    int* iv = w.ivl();
    int& k = w.k();
    int& ns = w.nsame();

    tooSmall = true;
    failed = false;
    // A step this small could vanish in the rounding of tcur. It is raised to the floor and
    // reported with eb unchanged, so the caller's tolerances stay as they are.
    if (std::fabs(h) < eps4 * std::fabs(tcur)) {
        h = std::copysign(eps4 * std::fabs(tcur), h);
        return 0;
    }
    // Half the tolerance must exceed the rounding level of the solution. With eb = 1 and rlev =
    // 0.8, 0.5 is too little, so eb becomes about 1.6, the factor by which adamsControl enlarges
    // the tolerances.
    const double halfeb = 0.5 * eb;
    const double rlev = *w.eps2 * weightedNorm(n, w.ycur, w.wt);
    if (halfeb < rlev) {
        eb = 2.0 * rlev * (1.0 + eps4);
        return 0;
    }
    tooSmall = false;
    // The recurrences below start at g[3] and sigma[2] at the earliest, so these first values have
    // to be in place.
    g[1] = 1.0;
    g[2] = 0.5;
    sigma[1] = 1.0;
    if (mk.start) {
        for (int l = 0; l < n; ++l) {
            w.phi(1)[l] = w.yp[l];
            w.phi(2)[l] = 0.0;
        }
        // rpdoa5_ takes the present h as the range to look at and replaces it with the starting
        // step. Columns 3 to 6 serve as its scratch space, which is possible because no
        // differences are stored there yet.
        double a = tcur, b = tcur + h, prec = rpcbma_[1], cap = rpcbma_[2];
        int nn = n, ord = 1;
        if (rpdoa5_(callinfo, f, &nn, &a, &b, w.ycur, w.yp, w.wt, &ord, &w.neval(), &prec, &cap,
                    w.phi(3), w.phi(4), w.phi(5), w.phi(6), rpar, ipar, &h) != 0)
            return rpdCallbackFailed(kStep);
        *w.hlast = 0.0;
        // With hlast at 0, the first pass below sees a changed step size and builds the
        // coefficients from the beginning.
        k = 1;
        w.klast() = 0;
        w.kcoef() = 0;
        mk.start = false;
        mk.phase1 = true;
        mk.plainSum = true;
        if (halfeb <= 100.0 * rlev) {
            /* the solution is so large against the tolerance that plain
             * addition would lose the corrections: sum compensated */
            mk.plainSum = false;
            for (int l = 0; l < n; ++l) w.phi(15)[l] = 0.0;
        }
    }
    int failures = 0;

    for (;;) {
        /* coefficients for the present step size and order */
        const int kp1 = k + 1, kp2 = k + 2, km1 = k - 1, km2 = k - 2;
        // ns counts the steps taken with the present size, this one included, up to one more than
        // the last order. Coefficients below ns do not change, so just those from ns on are
        // recomputed, and none when ns exceeds k.
        if (h != *w.hlast) ns = 0;
        if (ns <= w.klast()) ++ns;
        const int nsp1 = ns + 1;
        if (k >= ns) {
            beta[ns] = 1.0;
            alpha[ns] = 1.0 / ns;
            double temp1 = h * ns;
            sigma[nsp1] = 1.0;
            for (int i = nsp1; i <= k; ++i) {
                // psi holds the distances back over the last steps and is shifted in place, so the
                // old value is saved first. At order 2, going from a step of 0.2 to 0.1 gives psi
                // 0.1 and 0.3, beta[2] = 0.5 and alpha[2] = 0.333.
                const double temp2 = psi[i - 1];
                psi[i - 1] = temp1;
                beta[i] = beta[i - 1] * psi[i - 1] / temp2;
                temp1 = temp2 + h;
                alpha[i] = h / temp1;
                sigma[i + 1] = i * alpha[i] * sigma[i];
            }
            psi[k] = temp1;
            if (ns <= 1) {
                // After a change of step size the recurrence restarts from 1/2, 1/6, 1/12 and so
                // on, and the memory of earlier order drops is emptied.
                for (int iq = 1; iq <= k; ++iq) {
                    v[iq] = 1.0 / (iq * (iq + 1.0));
                    wc[iq] = v[iq];
                }
                w.niv() = 0;
                w.nth() = 0;
                if (k > 1) {
                    w.nth() = 1;
                    gi[1] = wc[2];
                }
            } else {
                // The order has risen since the coefficients were last built, so v lacks entries
                // that the smaller order skipped. They are brought up to date here before the
                // regular update uses them.
                if (k > w.kcoef()) {
                    int jv;
                    if (w.niv() > 0) {
                        // The entry left by the latest order drop tells from where v was not kept
                        // up, so the catching up starts there instead of from the beginning.
                        jv = kp1 - iv[w.niv()];
                        --w.niv();
                    } else {
                        jv = 1;
                        v[k] = 1.0 / (k * (k + 1.0));
                        wc[k] = v[k];
                        if (k == 2) {
                            w.nth() = 1;
                            gi[1] = wc[2];
                        }
                    }
                    const int nsm2 = ns - 2;
                    if (nsm2 >= jv) {
                        int i = 0;
                        for (int j = jv; j <= nsm2; ++j) {
                            i = k - j;
                            v[i] = v[i] - alpha[j + 1] * v[i + 1];
                            wc[i] = v[i];
                        }
                        if (i == 2) {
                            w.nth() = ns - 1;
                            gi[w.nth()] = wc[2];
                        }
                    }
                }
                const int limit1 = kp1 - ns;
                for (int iq = 1; iq <= limit1; ++iq) {
                    // The loop runs upward because entry iq needs the old entry iq + 1. At order 2
                    // with two equal steps, 1/2 - 1/2 * 1/6 = 5/12, the known second-order
                    // Adams-Bashforth coefficient, goes into g[3].
                    v[iq] = v[iq] - alpha[ns] * v[iq + 1];
                    wc[iq] = v[iq];
                }
                g[nsp1] = wc[1];
                if (limit1 != 1) {
                    w.nth() = ns;
                    gi[ns] = wc[2];
                }
                wc[limit1 + 1] = v[limit1 + 1];
                // At an order lower than that of the last step, the upper entries of v go stale.
                // Their position is noted so that a later rise can repair them.
                if (k < w.klast()) {
                    ++w.niv();
                    iv[w.niv()] = limit1 + 2;
                }
            }
            w.kcoef() = k;
            // Each pass shortens wc by one entry and leaves the next g at its front, up to g[k +
            // 1], which the corrector needs.
            for (int i = nsp1 + 1; i <= kp1; ++i) {
                const int limit2 = kp2 - i;
                for (int iq = 1; iq <= limit2; ++iq) wc[iq] = wc[iq] - alpha[i - 1] * wc[iq + 1];
                g[i] = wc[1];
            }
        }

        /* predict, evaluate, estimate */
        ++w.natt();
        // Below ns the factor is 1, so those columns are left alone. A rejected step divides by
        // the same beta to undo this scaling.
        for (int i = nsp1; i <= k; ++i)
            for (int l = 0; l < n; ++l) w.phi(i)[l] *= beta[i];
        for (int l = 0; l < n; ++l) {
            // The last correction moves up one column, because the estimate for order k + 1 needs
            // the difference between two successive corrections.
            w.phi(kp2)[l] = w.phi(kp1)[l];
            w.phi(kp1)[l] = 0.0;
            w.yaux[l] = 0.0;
        }
        // The order must go from k down to 1: a column enters the prediction before the one above
        // is added to it. Afterwards phi(1) is the derivative predicted for the new point.
        for (int j = 1; j <= k; ++j) {
            const int i = kp1 - j;
            for (int l = 0; l < n; ++l) {
                w.yaux[l] += g[i] * w.phi(i)[l];
                w.phi(i)[l] += w.phi(i + 1)[l];
            }
        }
        if (mk.plainSum) {
            for (int l = 0; l < n; ++l) w.yaux[l] = w.ycur[l] + h * w.yaux[l];
        } else {
            for (int l = 0; l < n; ++l) {
                // The rounding error carried from the last correction is taken off the increment,
                // and what this addition loses is kept in column 16 for the corrector.
                const double tau = h * w.yaux[l] - w.phi(15)[l];
                w.yaux[l] = w.ycur[l] + tau;
                w.phi(16)[l] = (w.yaux[l] - w.ycur[l]) - tau;
            }
        }
        *w.tprev = tcur;
        tcur += h;
        const double absh = std::fabs(h);
        if (f(callinfo, &tcur, w.yaux, w.yp, rpar, ipar)) return rpdCallbackFailed(kStep);
        ++w.neval();

        double erkm2 = 0.0, erkm1 = 0.0, erk = 0.0;
        for (int l = 0; l < n; ++l) {
            const double r = 1.0 / w.wt[l];
            // The evaluated derivative minus the predicted one drives all the estimates. Those for
            // one and two orders lower add the matching difference column and exist from order 2
            // and order 3 on.
            const double d = w.yp[l] - w.phi(1)[l];
            if (km2 > 0) erkm2 += ((w.phi(km1)[l] + d) * r) * ((w.phi(km1)[l] + d) * r);
            if (km2 >= 0) erkm1 += ((w.phi(k)[l] + d) * r) * ((w.phi(k)[l] + d) * r);
            erk += (d * r) * (d * r);
        }
        if (km2 > 0) erkm2 = absh * sigma[km1] * kGfac[km2] * std::sqrt(erkm2);
        if (km2 >= 0) erkm1 = absh * sigma[k] * kGfac[km1] * std::sqrt(erkm1);
        const double ts = absh * std::sqrt(erk);
        // This is the error that decides acceptance; erk, erkm1 and erkm2 serve the choice of
        // order and step. At order 1 it is half of ts, since g[1] - g[2] = 0.5.
        const double err = ts * (g[k] - g[kp1]);
        erk = ts * sigma[kp1] * kGfac[k];
        int knew = k;
        // Above order 2 both lower estimates must be no worse than the present one; at order 2 the
        // lower estimate must be at most half of it, which makes order 1 harder to choose.
        if (km2 > 0 && std::max(erkm1, erkm2) <= erk) knew = km1;
        if (km2 == 0 && erkm1 <= 0.5 * erk) knew = km1;

        if (!(err <= eb)) {
            /* rejected (also a NaN error): back to the last point with a
             * smaller step */
            mk.phase1 = false;
            tcur = *w.tprev;
            // This reverses the prediction from column 1 upward, so that column i + 1 still holds
            // the sum that was added to column i. Going downward would subtract the wrong values.
            for (int i = 1; i <= k; ++i)
                for (int l = 0; l < n; ++l)
                    w.phi(i)[l] = (w.phi(i)[l] - w.phi(i + 1)[l]) / beta[i];
            for (int i = 2; i <= k; ++i) psi[i - 1] = psi[i] - h;
            ++failures;
            // The first rejections halve the step, and from the third on the order falls to 1.
            // From the fourth, a large estimate cuts further: halfeb = 0.5 and erk = 8 give a
            // factor of 0.25.
            double factor = 0.5;
            if (failures >= 3) knew = 1;
            if (failures >= 4 && halfeb < 0.25 * erk) factor = std::sqrt(halfeb / erk);
            h *= factor;
            k = knew;
            ns = 0;
            if (!std::isfinite(err) && !(std::fabs(h) > eps4 * std::fabs(tcur))) {
                /* also at TCUR = 0, where the floor is 0 and only a step cut
                 * down to 0 ends the halving */
                h = std::copysign(eps4 * std::fabs(tcur), h);
                failed = true;
                return 0;
            }
            // The state is back at the last accepted point, and doubling eb makes adamsControl
            // double the tolerances before it returns.
            if (std::fabs(h) < eps4 * std::fabs(tcur)) {
                tooSmall = true;
                h = std::copysign(eps4 * std::fabs(tcur), h);
                eb *= 2.0;
                return 0;
            }
            continue;
        }

        /* accepted: correct, evaluate, update the differences */
        w.klast() = k;
        *w.hlast = h;
        const double temp1 = h * g[kp1];
        for (int l = 0; l < n; ++l) {
            const double old = w.ycur[l];
            if (mk.plainSum) {
                w.ycur[l] = w.yaux[l] + temp1 * (w.yp[l] - w.phi(1)[l]);
            } else {
                const double rho = temp1 * (w.yp[l] - w.phi(1)[l]) - w.phi(16)[l];
                w.ycur[l] = w.yaux[l] + rho;
                w.phi(15)[l] = (w.ycur[l] - w.yaux[l]) - rho;
            }
            // The previous solution stays in yaux because rpdoa3_ needs the values at both ends of
            // the step.
            w.yaux[l] = old;
        }
        // The corrected solution is evaluated again, so an accepted step costs two evaluations and
        // the stored differences belong to the accepted point.
        if (f(callinfo, &tcur, w.ycur, w.yp, rpar, ipar)) return rpdCallbackFailed(kStep);
        ++w.neval();
        for (int l = 0; l < n; ++l) {
            w.phi(kp1)[l] = w.yp[l] - w.phi(1)[l];
            w.phi(kp2)[l] = w.phi(kp1)[l] - w.phi(kp2)[l];
        }
        for (int i = 1; i <= k; ++i)
            for (int l = 0; l < n; ++l) w.phi(i)[l] += w.phi(kp1)[l];

        /* order for the next step */
        double erkp1 = 0.0;
        if (knew == km1 || k == kMaxOrder) mk.phase1 = false;
        enum { Keep, Raise, Lower } change = Keep;
        if (mk.phase1) {
            change = Raise;
        } else if (knew == km1) {
            // The estimate for order k + 1 is formed just when the last k + 1 steps had the same
            // size.
            change = Lower;
        } else if (kp1 <= ns) {
            erkp1 = absh * kGfac[kp1] * weightedNorm(n, w.phi(kp2), w.wt);
            // At order 1 there is no lower order to compare with, so the higher estimate must be
            // less than half the present one before the order rises.
            if (k == 1) {
                if (erkp1 < 0.5 * erk) change = Raise;
            } else if (erkm1 <= std::min(erk, erkp1)) {
                change = Lower;
            } else if (!(erkp1 >= erk || k == kMaxOrder)) {
                change = Raise;
            }
        }
        if (change == Raise) {
            k = kp1;
            erk = erkp1;
        } else if (change == Lower) {
            k = km1;
            erk = erkm1;
        }

        /* step size for the next step */
        double hnew;
        // k is already the new order here. At order 2 with halfeb = 0.5 the step doubles when erk
        // is at most 0.0625, since doubling it raises the error by about 2 to the power 3.
        if (mk.phase1 || halfeb >= erk * std::ldexp(1.0, k + 1)) {
            hnew = 2.0 * h;
        } else if (halfeb >= erk) {
            hnew = h;
        } else {
            // At order 2 with halfeb = 0.5 and erk = 1 the factor is the cube root of 0.5, about
            // 0.79. The limits 0.5 and 0.9 avoid both drastic cuts and reductions too slight to
            // help.
            double ratio = halfeb / erk, e = 1.0 / (k + 1);
            const double r = pow_dd(&ratio, &e);
            hnew = absh * std::max(0.5, std::min(0.9, r));
            hnew = std::copysign(std::max(hnew, eps4 * std::fabs(tcur)), h);
        }
        h = hnew;
        return 0;
    }
}

/* The control routine: checks, start, output at TOUT, work limit, weights,
 * step-event queries. */
int adamsControl(RpdRhs f, const AdamsWork& w, AdamsMarks& mk, double* t, double* y,
                 double* tout, int* info, double* rtol, double* atol, int* idid, double* rpar,
                 int* ipar)
{
    int* INFO = info - 1;
    const int n = w.n;
    int callinfo[3] = {0, 0, 0};
    auto inputError = [&](int msg, double r1 = 0.0, double r2 = 0.0, int i1 = 0) {
        return rpdInputError(kControl, info, msg, r1, r2, i1);
    };
    auto callbackFailed = [&]() {
        info[0] = -1;
        return rpdCallbackFailed(kControl);
    };

    // A new problem sets the counters and marks to their starting values; any other call relies on
    // those left in IDUM.
    if (INFO[1] == 0) {
        *w.eps2 = 2.0 * rpcbma_[1];
        *w.eps4 = 4.0 * rpcbma_[1];
        w.I[32] = 0;
        w.init() = 0;
        w.neval() = 0;
        w.natt() = 0;
        w.nlow() = 0;
        w.qpend() = 0;
        mk = AdamsMarks{true, true, true, false, false};
        INFO[1] = 1;
    }
    // An earlier return asked for a fresh start, so continuing is refused until the caller sets
    // INFO(1) back to 0.
    if (INFO[1] == -1) return inputError(21, *t);
    for (int e : {1, 2, 3, 4, 18})
        if (INFO[e] != 0 && INFO[e] != 1) return inputError(1);
    if (n <= 0) return inputError(2, 0.0, 0.0, n);
    const int nTol = INFO[2] == 1 ? n : 1;
    bool negRtol = false, negAtol = false;
    for (int i = 0; i < nTol && !(negRtol && negAtol); ++i) {
        if (!negRtol && rtol[i] < 0.0) negRtol = true;
        if (!negAtol && atol[i] < 0.0) negAtol = true;
    }
    if (negRtol) return inputError(6);
    if (negAtol) return inputError(7);
    const double tstop = *w.tstop;
    // TSTOP must lie in the direction of TOUT and no nearer than it. From t = 0 to TOUT = 2, a
    // TSTOP of 1 is an error and one of 2 is accepted.
    if (INFO[4] == 1) {
        const bool outUp = *tout - *t >= 0.0, stopUp = tstop - *t >= 0.0;
        if (outUp != stopUp || std::fabs(tstop - *t) < std::fabs(*tout - *t))
            return inputError(15, tstop, *t);
    }
    // A continued call must start at the T of the last return, ask for a new TOUT and, once
    // stepping has begun, keep its direction, because the differences describe a one-way path.
    if (w.init() != 0) {
        if (*t == *tout) return inputError(25, *t);
        if (*t != *w.tlast) return inputError(26, *w.tlast, *t);
        if (w.init() == 2 && *w.dirsgn * (*tout - *t) < 0.0) return inputError(27, *tout);
    }
    bool raised = false;
    for (int i = 0; i < nTol; ++i) {
        // Pure relative and absolute accuracy of zero cannot be met. All such entries are raised
        // before returning, so the caller sees the full set of changed tolerances at once.
        if (rtol[i] + atol[i] <= 0.0) {
            rtol[i] = *w.eps4;
            raised = true;
        }
    }
    if (raised) {
        *idid = -2;
        INFO[1] = -1;
        return 0;
    }

    // init goes from 0 to 1 once the first derivative is known and to 2 once direction and step
    // are set. A call with TOUT equal to T stops at 1, leaving the direction to a later call.
    if (w.init() == 0) {
        w.init() = 1;
        double t0 = *t;
        if (f(callinfo, &t0, y, w.yp, rpar, ipar)) return callbackFailed();
        ++w.neval();
        if (*t == *tout) {
            *idid = 2;
            for (int l = 0; l < n; ++l) w.ypt[l] = w.yp[l];
            *w.tlast = *t;
            return 0;
        }
    }
    if (w.init() == 1) {
        w.init() = 2;
        *w.tcur = *t;
        for (int l = 0; l < n; ++l) w.ycur[l] = y[l];
        *w.dirsgn = *tout >= *t ? 1.0 : -1.0;
        *w.h = std::copysign(std::max(*w.eps4 * std::fabs(*w.tcur), std::fabs(*tout - *w.tcur)),
                             *tout - *w.tcur);
    }

    /* the model's step event at T, asked once the point has been handed out */
    auto query = [&]() {
        // The model is asked by setting callinfo[2] to 1, and a 1 still there after the call turns
        // the return code into 5. Clearing qpend keeps the same point from being asked again.
        if (INFO[18] != 1) return 0;
        callinfo[2] = 1;
        if (f(callinfo, t, y, w.ypt, rpar, ipar)) return 1;
        if (callinfo[2] == 1) *idid = 5;
        w.qpend() = 0;
        return 0;
    };
    /* hand out the last accepted point */
    auto atCurrent = [&]() {
        for (int l = 0; l < n; ++l) {
            y[l] = w.ycur[l];
            w.ypt[l] = w.yp[l];
        }
        *t = *w.tlast = *w.tcur;
        mk.stepReturn = false;
    };
    /* A return that ends the run of calls: the solution at TCUR, and a new
     * start needed (INFO(1) = -1). */
    auto endCalls = [&](int code) {
        *idid = code;
        atCurrent();
        INFO[1] = -1;
        return 0;
    };
    // T does not change until a return, so the distance is taken once and compared with how far
    // the steps have come.
    const double dout = std::fabs(*tout - *t);
    const double eps4 = *w.eps4;
    for (;;) {
        // The last step may already reach past TOUT, also on entry, so several outputs can come
        // from one step without evaluating the model.
        if (std::fabs(*w.tcur - *t) >= dout) {
            int nn = n;
            rpdoa3_(w.tcur, w.ycur, tout, y, w.ypt, &nn, &w.klast(), w.phiBase, &w.niv(), w.ivl() + 1,
                    &w.nth(), w.theta + 1, w.alpha + 1, w.g + 1, w.mu + 1, w.tprev, w.yaux);
            *idid = 3;
            *t = *w.tlast = *tout;
            // The event query belongs to the step end and not to the interpolated point. It stays
            // pending until the next step is due, unless TOUT is exactly the step end.
            w.qpend() = 1;
            if (*w.tcur == *tout) {
                *idid = 2;
                mk.stepReturn = false;
                if (query()) return callbackFailed();
            }
            return 0;
        }
        if (INFO[4] == 1 && std::fabs(tstop - *w.tcur) < eps4 * std::fabs(*w.tcur)) {
            /* at TSTOP: no step may pass it, so extrapolate to TOUT */
            const double dt = *tout - *w.tcur;
            // The remaining distance is too short for a step, so one linear step along the last
            // derivative covers it.
            for (int l = 0; l < n; ++l) y[l] = w.ycur[l] + dt * w.yp[l];
            if (f(callinfo, tout, y, w.ypt, rpar, ipar)) return callbackFailed();
            ++w.neval();
            *idid = 3;
            *t = *w.tlast = *tout;
            if (query()) return callbackFailed();
            return 0;
        }
        if (INFO[3] == 1 && mk.stepReturn) {
            *idid = 1;
            atCurrent();
            if (query()) return callbackFailed();
            return 0;
        }
        if (w.natt() > kAttemptsPerCall) {
            const int code = mk.stiff ? -4 : -1;
            // Clearing the count gives the caller a full allowance if it decides to go on.
            w.natt() = 0;
            if (mk.stiff) {
                mk.stiff = false;
                w.nlow() = 0;
            }
            return endCalls(code);
        }
        // The query is put before leaving the point, so an event at the end of the last step is
        // reported before another step moves past it.
        if (w.qpend() == 1 && INFO[18] == 1) {
            callinfo[2] = 1;
            for (int l = 0; l < n; ++l) {
                y[l] = w.ycur[l];
                w.ypt[l] = w.yp[l];
            }
            if (f(callinfo, w.tcur, y, w.ypt, rpar, ipar)) return callbackFailed();
            if (callinfo[2] == 1) {
                *idid = 5;
                *t = *w.tlast = *w.tcur;
                mk.stepReturn = false;
                w.qpend() = 0;
                return 0;
            }
        }
        // Evaluations during a step are trials, so the query marks are cleared to keep them from
        // being taken as event queries.
        callinfo[1] = callinfo[2] = 0;

        double habs = std::fabs(*w.h);
        // The step is cut to end at TSTOP at the latest, because the model may not be defined
        // beyond it.
        if (INFO[4] == 1) habs = std::min(habs, std::fabs(tstop - *w.tcur));
        *w.h = std::copysign(habs, *w.h);
        *w.eb = 1.0;
        for (int l = 0; l < n; ++l) {
            const int j = INFO[2] == 1 ? l : 0;
            // The weights carry the tolerances, so eb starts at 1. A component that is 0 with an
            // absolute tolerance of 0 has no weight to divide by and ends the calls with -3.
            w.wt[l] = rtol[j] * std::fabs(w.ycur[l]) + atol[j];
            if (w.wt[l] <= 0.0) return endCalls(-3);
        }
        bool tooSmall = false, failed = false;
        if (adamsStep(callinfo, f, w, mk, tooSmall, failed, rpar, ipar) != 0)
            return callbackFailed();
        if (failed) return endCalls(-6);
        if (tooSmall) {
            // The tolerances are enlarged in the caller's arrays, so a restart with them unchanged
            // asks for an accuracy the step control considers reachable.
            for (int i = 0; i < nTol; ++i) {
                rtol[i] *= *w.eb;
                atol[i] *= *w.eb;
            }
            return endCalls(-2);
        }
        if (w.klast() > kStiffOrder)
            w.nlow() = 0;
        else
            ++w.nlow();
        if (w.nlow() >= kStiffSteps) mk.stiff = true;
        mk.stepReturn = true;
        w.qpend() = 1;
    }
}

}  // namespace

extern "C" {

int rpdoa1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
            double* atol, double* rset, int* iset, int* idid, double* dum, int* ldum, int* idum,
            int* lidum, double* rpar, int* ipar)
{
    // The driver checks the lengths, splits the work arrays, restores the marks, runs
    // adamsControl, and then saves the marks and copies the step data into rset and iset.
    const int n = *neq;
    /* The lengths first: the no-progress test below reads DUM. */
    const long long need = 21LL * std::max(n, 0) + 130;
    if (*ldum < need)
        return rpdInputError(kDriver, info, 4, 0.0, 0.0,
                             need > 0x7fffffff ? 0x7fffffff : static_cast<int>(need), *ldum);
    if (*lidum < 50) return rpdInputError(kDriver, info, 5, 0.0, 0.0, 50, *lidum);
    AdamsWork w = partition(std::max(n, 0), dum, idum);
    int& repeated = rpdRecords()->deabmRepeatedCalls;
    // tstart still holds the T of the previous call, so this catches a caller that keeps coming
    // back to the same T without progress.
    if (repeated >= kRepeatedCalls && *t == *w.tstart)
        return rpdInputError(kDriver, info, 24, *t);
    *w.tstop = rset[0];
    *idid = 0;
    *w.tstart = *t;
    // For a new problem the marks in IDUM mean nothing yet and are set by adamsControl.
    AdamsMarks mk{};
    if (info[0] != 0) {
        mk.start = idum[20] != -1;
        mk.phase1 = idum[21] != -1;
        mk.plainSum = idum[22] != -1;
        mk.stiff = idum[23] != -1;
        mk.stepReturn = idum[24] != -1;
    }
    if (adamsControl(f, w, mk, t, y, tout, info, rtol, atol, idid, rpar, ipar) != 0) {
        rperrn_(kDriver, 6);
        info[0] = -1;
        return 1;
    }
    const bool marks[5] = {mk.start, mk.phase1, mk.plainSum, mk.stiff, mk.stepReturn};
    for (int i = 0; i < 5; ++i) idum[20 + i] = marks[i] ? 1 : -1;
    // A return that merely enlarged tolerances does not count as a repeated call, and any movement
    // of T clears the count.
    if (*idid != -2) ++repeated;
    if (*t != *w.tstart) repeated = 0;
    rset[3] = *w.hlast;
    rset[4] = *w.h;
    rset[5] = *w.eb;
    rset[6] = *w.tcur;
    iset[4] = w.klast();
    iset[5] = w.k();
    iset[6] = w.neval();
    iset[10] = w.natt();
    return 0;
}

int rpdoa3_(double* tcur, double* ycur, double* tout, double* yo, double* ypo, int* neq,
            int* klast, double* phiBase, int* niv, int* ivl, int* nth, double* theta,
            double* alpha, double* g, double* mu, double* tprev, double* yaux)
{
    /* arrays from 1 as the method counts them */
    const int n = *neq;
    // The interpolant uses the order of the last accepted step, not the one chosen for the next.
    // It changes no method state, so it can be called repeatedly for one step.
    const int ko = *klast, kp1 = ko + 1, kp2 = ko + 2;
    const double* A = alpha - 1;
    const double* G = g - 1;
    const double* M = mu - 1;
    auto phi = [&](int j) { return phiBase + static_cast<long>(j - 1) * n; };
    const double hs = *tcur - *tprev;
    // sx is the position within the step, 0 at tprev and 1 at tcur. Between 1 and 1.5, a TOUT of
    // 1.2 gives sx = 0.4 and s1m = -0.6.
    const double sx = (*tout - *tprev) / hs;
    const double s1m = sx - 1.0;
    double wl[15], gl[15], cl[15];
    double sxq = sx;
    for (int q = 1; q <= kp1; ++q) {
        sxq *= sx;
        wl[q] = sxq / (q * (q + 1.0));
    }
    double gd;
    // The normalising factor was usually stored while the step was built. Otherwise it is rebuilt
    // from mu, starting at the entry noted for the latest order drop or, without one, from its
    // closed form.
    if (ko <= *nth) {
        gd = theta[ko - 1];
    } else {
        int m;
        if (*niv > 0) {
            const int iw = ivl[*niv - 1];
            gd = M[iw];
            m = ko - iw + 3;
        } else {
            gd = 1.0 / ((ko + 1.0) * (ko + 2.0));
            m = 2;
        }
        for (int i = m; i <= ko; ++i) gd = M[kp2 - i] - A[i] * gd;
    }
    gl[1] = sx;
    gl[2] = 0.5 * sx * sx;
    cl[1] = 1.0;
    cl[2] = sx;
    // This follows the recurrence for g in adamsStep, but for a step that ends at TOUT instead of
    // tcur. At order 1 it does not run, and the values set above suffice.
    for (int i = 2; i <= ko; ++i) {
        const double omega = 1.0 + s1m * A[i];
        for (int q = 1; q <= kp2 - i; ++q) wl[q] = omega * wl[q] - A[i] * wl[q + 1];
        gl[i + 1] = wl[1];
        cl[i + 1] = omega * cl[i];
    }
    // sg blends the two end solutions. At order 1 it is 3 sx^2 - 2 sx^3, so it is 0 at tprev and 1
    // at tcur, and the interpolant meets the accepted solution at both ends.
    const double sg = (wl[2] - s1m * wl[1]) / gd;
    const double rm = s1m * cl[kp1] / gd;
    const double hm = rm / hs;
    for (int l = 0; l < n; ++l) {
        yo[l] = 0.0;
        ypo[l] = 0.0;
    }
    // The terms are added from the highest difference down, so the usually smaller ones are summed
    // first; the first column is left for the final loop.
    for (int j = 1; j <= ko; ++j) {
        const int i = kp2 - j;
        const double dg = G[i] - G[i - 1];
        const double c2 = (gl[i] - gl[i - 1]) - sg * dg;
        const double c3 = (cl[i] - cl[i - 1]) + rm * dg;
        for (int l = 0; l < n; ++l) {
            yo[l] += c2 * phi(i)[l];
            ypo[l] += c3 * phi(i)[l];
        }
    }
    for (int l = 0; l < n; ++l) {
        yo[l] = ((1.0 - sg) * yaux[l] + sg * ycur[l]) +
                hs * (yo[l] + (gl[1] - sg * G[1]) * phi(1)[l]);
        ypo[l] = hm * (yaux[l] - ycur[l]) + (ypo[l] + (cl[1] + rm * G[1]) * phi(1)[l]);
    }
    return 0;
}

int rpdoa5_(int* callinfo, RpdRhs f, int* neq, double* a, double* b, double* y, double* ypa,
            double* tolv, int* ord, int* neval, double* prec, double* cap, double* qs,
            double* qp, double* qw, double* qf, double* rpar, int* ipar, double* h)
{
    const int n = *neq;
    const double big = *cap;
    // The starting step comes from a bound on the second derivative, built from how fast f changes
    // with time and with y. The work vectors qs, qp, qw and qf need n elements each and must not
    // overlap.
    auto norm = [&](double* x) { return rpdoa6_(x, neq); };
    const double dx = *b - *a;
    const double adx = std::fabs(dx);
    double p = *prec, e = 0.375;
    // A prec of 1e-16 gives a relative perturbation of 1e-6, large enough to rise above rounding
    // and small enough for a difference quotient.
    const double rp = pow_dd(&p, &e);
    double dt0 = std::copysign(std::max(std::min(rp * std::fabs(*a), adx), 100.0 * p * std::fabs(*a)),
                               dx);
    // A start at a = 0 gives no scale of its own, so the length of the interval sets it.
    if (dt0 == 0.0) dt0 = rp * dx;
    double ta = *a + dt0;
    if (f(callinfo, &ta, y, qf, rpar, ipar)) return rpdCallbackFailed(kStart);
    ++*neval;
    for (int j = 0; j < n; ++j) qw[j] = qf[j] - ypa[j];
    double df = norm(qw);
    // Comparing with a product instead of dividing first keeps a huge quotient from overflowing;
    // it is capped at big.
    const double bt = df < big * std::fabs(dt0) ? df / std::fabs(dt0) : big;
    double bf = norm(qf);

    double dyp = rp * norm(y);
    if (dyp == 0.0) dyp = rp;
    dyp = std::copysign(dyp, dx);
    df = norm(ypa);
    bf = std::max(bf, df);
    // The first perturbation follows the initial derivative. If that is zero there is no direction
    // to follow, and each component gets the same share.
    if (df != 0.0) {
        for (int j = 0; j < n; ++j) qs[j] = qw[j] = ypa[j];
    } else {
        for (int j = 0; j < n; ++j) {
            qs[j] = 0.0;
            qw[j] = 1.0;
        }
        df = norm(qw);
    }
    double bl = 0.0;
    // A single state gets two perturbations and larger systems get three, so the cost does not
    // grow with n.
    const int lk = std::min(n + 1, 3);
    for (int it = 1; it <= lk; ++it) {
        for (int j = 0; j < n; ++j) qp[j] = y[j] + dyp * (qw[j] / df);
        // The second perturbation is taken at the shifted time and must be compared with qf, the
        // derivative evaluated there; the others are compared with the one at a.
        if (it == 2) {
            double tt = *a + dt0;
            if (f(callinfo, &tt, qp, qw, rpar, ipar)) return rpdCallbackFailed(kStart);
            for (int j = 0; j < n; ++j) qp[j] = qw[j] - qf[j];
        } else {
            double tt = *a;
            if (f(callinfo, &tt, qp, qw, rpar, ipar)) return rpdCallbackFailed(kStart);
            for (int j = 0; j < n; ++j) qp[j] = qw[j] - ypa[j];
        }
        ++*neval;
        bf = std::max(bf, norm(qw));
        df = norm(qp);
        if (df >= big * std::fabs(dyp)) {
            bl = big;
            break;
        }
        bl = std::max(bl, df / std::fabs(dyp));
        if (it == lk) break;
        if (df == 0.0) df = 1.0;
        for (int j = 0; j < n; ++j) {
            double dy;
            // After the second pass the next direction follows the solution itself, and otherwise
            // the change just seen in f. qs keeps the component signs steady from pass to pass.
            if (it == 2) {
                dy = y[j];
                if (dy == 0.0) dy = dyp / rp;
            } else {
                dy = std::fabs(qp[j]);
                if (dy == 0.0) dy = df;
            }
            if (qs[j] == 0.0) qs[j] = qw[j];
            if (qs[j] != 0.0) dy = std::copysign(dy, qs[j]);
            qw[j] = dy;
        }
        df = norm(qw);
    }

    // By the chain rule the second derivative is at most the change of f with time plus its change
    // with y times the size of f.
    const double b2 = bt + bl * bf;
    double lmin = big, lsum = 0.0;
    for (int j = 0; j < n; ++j) {
        const double le = d_lg10(&tolv[j]);
        lmin = std::min(lmin, le);
        lsum += le;
    }
    // The exponent averages the mean and the smallest tolerance, so one strict component counts
    // strongly. For 1e-4 and 1e-6 at order 1 it is 0.5 * (-5 - 6) / 2 = -2.75.
    double ten = 10.0, ex = 0.5 * (lsum / n + lmin) / (*ord + 1);
    const double tlev = pow_dd(&ten, &ex);
    double hh = adx;
    if (b2 == 0.0 && bf == 0.0) {
        if (tlev < 1.0) hh = adx * tlev;
    } else if (b2 == 0.0) {
        if (tlev < bf * adx) hh = tlev / bf;
    } else {
        // The step makes h^2 * b2 / 2 equal to tlev squared. With b2 = 2 and tlev = 0.001 it is
        // 0.001, unless the interval is shorter.
        const double s = std::sqrt(0.5 * b2);
        if (tlev < s * adx) hh = tlev / s;
    }
    // The step is also held to the reciprocal of the rate at which f responds to y, then raised to
    // a floor that is not lost in rounding at a.
    if (hh * bl > 1.0) hh = 1.0 / bl;
    hh = std::max(hh, 100.0 * p * std::fabs(*a));
    if (hh == 0.0) hh = p * std::fabs(*b);
    *h = std::copysign(hh, dx);
    return 0;
}

double rpdoa6_(double* v, int* n)
{
    // This is the largest magnitude, and an empty vector gives 0.
    double m = 0.0;
    for (int i = 0; i < *n; ++i) m = rpdMaxKeepingNaN(m, std::fabs(v[i]));
    return m;
}

}  // extern "C"
