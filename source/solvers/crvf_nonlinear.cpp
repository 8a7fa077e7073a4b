/* crvf (nonlinear solver): Powell's hybrid method for square nonlinear
 * systems by reverse communication, with nominal scaling of the unknowns,
 * row scaling of the residuals, restarts from a previous factorisation,
 * step-limited solves, recovery from failed evaluations, retries at shifted
 * points for a singular Jacobian, bracketing and bisection of a single
 * equation and a diagnostic line plot on failure. The solver keeps nothing
 * between calls outside the caller's real and integer work arrays, so any
 * number of systems can be in progress at once. */
#include "crvf.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "crvf2c.h"
#include "kxaux.h"
#include "kxruntime.h"
#include "kxruntime_text.h"

namespace {

const double kLargest = 1.7976931348623157e308;
const double kEpsilon = 2.220446049250313e-16;

/* Positions in the real state (head of the real work array). */
enum {
    // start() clears slots 0 to 8 at each start and restart, while the shift and bracket slots
    // keep old values. A bracket position may therefore be read only when its flag is set, and
    // singularRetry() writes the singular norm and the shift before they are used.
    R_ACTRED = 0, R_DELTA = 1, R_FNORM = 2, R_FNORM1 = 3, R_PNORM = 4, R_PRERED = 5,
    R_RATIO = 6, R_FRESH = 13, R_SHIFT_REL = 14, R_SHIFT_ABS = 15, R_SINGULAR_NORM = 16,
    R_NEGATIVE_AT = 17, R_POSITIVE_AT = 18
};
/* Positions in the integer state. */
enum {
    I_NFEV = 0, I_NJEV = 1, I_ITER = 3, I_PLACEHOLDER_PIVOT = 4, I_NCFAIL = 8, I_NCSUC = 9,
    I_NSLOW1 = 10, I_NSLOW2 = 11, I_NUMJAC = 12, I_FIRSTJAC = 13, I_JEVAL = 14, I_SING = 15,
    I_NUMJAC_COLUMN = 16, I_RETRY = 18, I_BRACKET = 19
};
/* Bracket flags of a single equation. */
enum {
    // B_NEGATIVE and B_POSITIVE say that the matching position in the real state is valid, and
    // B_COMPLETE is both together. The two sign flags remember the slope of the first nonzero
    // derivative, and B_AT_END makes narrow brackets alternate between an end and the midpoint.
    B_NEGATIVE = 1, B_POSITIVE = 2, B_COMPLETE = 3, B_BISECTED = 4, B_SIGN_KNOWN = 8,
    B_SIGN_POSITIVE = 0x10, B_AT_END = 0x40
};

// LOG_DETAIL has an effect only together with LOG_SOLVER, whereas LOG_RETRY is tested on its own.
enum { LOG_RETRY = 0x40, LOG_DETAIL = 0x80, LOG_SOLVER = 0x100 };

/* The steps of one call; a call runs them until one returns to the caller. */
enum Step {
    RESIDUAL_READY, OBTAIN_JACOBIAN, JACOBIAN_READY, GOOD_JACOBIAN, DOGLEG, TRIAL_READY,
    RATIO, ACCEPT, TESTS, FINISH, RETURN
};

// A view of the caller's arguments, rebuilt on each call and owning nothing. Whatever must survive
// until the next call has to go through one of the pointers; a change to the value member code is
// lost on return.
struct Solve {
    int* iflag;
    int mode;
    int n;
    double* x;
    double* fvec;
    double* fjac;
    double xtol;
    double xtol2;
    double factor;
    int ldfjac;
    int maxfev;
    int ml;
    int mu;
    const double* nominal;
    double* diag;
    double* rscale;
    int* info;
    double* r;
    int lr;
    double* qtf;
    double* wa1;
    double* wa2;
    double* wa3;
    double* wa4;
    int firstJacobian;
    double* rs;
    int* is;
    const char* const* names;
    int* pivot;
    int logFlags;
    int gaussNewton;
    int code; /* the request code being worked on */
};

inline double& J(const Solve& s, int i, int j) /* 1-based */
{
    // Storage is by columns with stride ldfjac: for ldfjac = 3, element (2,3) is at 2 * 3 + 1 = 7.
    // The cast makes the product pointer-sized, so large systems do not overflow int.
    return s.fjac[(ptrdiff_t)(j - 1) * s.ldfjac + (i - 1)];
}

inline double nominalOf(const Solve& s, int j) { return s.nominal ? s.nominal[j - 1] : 1.0; }

/* A NaN or negative norm counts as the largest double. */
double norm(int n, const double* v)
{
    const double r = dnrm2_Fast1(n, v);
    // A NaN fails the comparison, so a residual that is not a number looks like the worst possible
    // point and the step is rejected.
    return r >= 0.0 ? r : kLargest;
}

bool solverLog(const Solve& s) { return (s.logFlags & LOG_SOLVER) != 0; }
bool detailLog(const Solve& s)
{
    return (s.logFlags & (LOG_SOLVER | LOG_DETAIL)) == (LOG_SOLVER | LOG_DETAIL);
}

// Needed before the residual goes back to the caller and before a new Jacobian is obtained:
// jacobianReady() multiplies fvec by freshly computed row scales, so a residual still carrying the
// old ones would be scaled twice.
void unscale(const Solve& s)
{
    for (int i = 0; i < s.n; ++i) s.fvec[i] /= s.rscale[i];
}

void recordBracket(const Solve& s, double x, double f)
{
    // Zero and NaN set neither flag. A later point of the same sign replaces the earlier one.
    if (f < 0.0) {
        s.rs[R_NEGATIVE_AT] = x;
        s.is[I_BRACKET] |= B_NEGATIVE;
    } else if (f > 0.0) {
        s.rs[R_POSITIVE_AT] = x;
        s.is[I_BRACKET] |= B_POSITIVE;
    }
}

bool bracketComplete(const Solve& s)
{
    return (s.is[I_BRACKET] & B_COMPLETE) == B_COMPLETE;
}

Step request(const Solve& s, int code)
{
    *s.iflag = code;
    // The entry point resumes from this code alone, so everything the next step needs must already
    // be in the work arrays when a request is made.
    return RETURN;
}

/* ---- the line plot ------------------------------------------------------ */

/* One row of the plot matrix: alpha, the scaled norm and the unscaled
 * residual, sent in pieces of at most five numbers. */
void plotRow(const Solve& s, double alpha, double fn, const double* residual, bool unscaleIt,
             const char* ending)
{
    char line[512];
    int p = sprintfC(line, "{ %.16g, %.16g", alpha, fn);
    for (int i = 1; i <= s.n; ++i) {
        const double v = unscaleIt ? residual[i - 1] / s.rscale[i - 1] : residual[i - 1];
        p += sprintfC(line + p, ", %.16g", v);
        // The first piece carries alpha, the norm and residuals 1 to 3, which makes five numbers;
        // later pieces end after residuals 8, 13 and so on. Emptying the line lets the ending be
        // appended even when nothing follows the last full piece, as for n = 3.
        if (i % 5 == 3) {
            CorvsimMessage(line);
            p = 0;
            line[0] = '\0';
        }
    }
    strcpy(line + p, ending);
    CorvsimMessage(line);
}

Step plotNextPoint(const Solve& s)
{
    // The caller overwrites fvec when it answers, so the base point and its scaled residual are
    // parked in wa3 and wa4 until linePlotPoint() puts them back.
    for (int i = 0; i < s.n; ++i) {
        s.wa3[i] = s.x[i];
        s.x[i] += s.wa1[i];
        s.wa4[i] = s.fvec[i];
    }
    return request(s, 5);
}

Step startLinePlot(const Solve& s, bool afterInterrupt)
{
    for (int i = 0; i < s.n; ++i) s.wa1[i] *= 0.001;
    if (s.n == 1 && bracketComplete(s)) {
        char line[200];
        CorvsimMessage("Had interval with sign-change and still failed");
        sprintfC(line, "Interval: [%g %g]", s.rs[R_NEGATIVE_AT], s.rs[R_POSITIVE_AT]);
        CorvsimMessage(line);
    }
    // The last argument equals the number of characters in the title, so the two must be changed
    // together.
    corvsimmessagedoubles_("Search direction", s.wa1, &s.n, 16);
    static const char* const kIntro[] = {
        "To investigate the properties of the function, you can plot the ",
        "function in the search direction by pasting the following ",
        "commands in the Corvane command window:",
        "  Amat={<...>};",
        "  plotArray(Amat[:,1],Amat[:,2],-1);",
        "The columns in Amat below are: {Line-search-alpha,scaled-residua-norm, residual[1] "
        "(unscaled), residual[2] (unscaled), ...}",
        "The search is done from the starting point in both direction along the "
        "search-direction, the line-search-alpha is 0 at the starting point.",
        "If the graph has discontinuities, local minima above zero,",
        " and/or knees that indicates the cause of the problem.",
        "",
        "Amat={",
    };
    for (const char* text : kIntro) CorvsimMessage(text);
    // After an interrupt no row for alpha 0 is printed. The entry point has then set the
    // evaluation count to -1, so the first answered point gets count 0 and its norm becomes the
    // reference for the stopping rule.
    if (!afterInterrupt) {
        plotRow(s, 0.0, s.rs[R_FNORM], s.fvec, true, "},");
        s.is[I_NFEV] = 0;
    }
    return plotNextPoint(s);
}

/* Request 5 answered: one more point of the plot, or its end. */
Step linePlotPoint(const Solve& s)
{
    // Swaps the base residual back into fvec and scales the new one, so that its norm is
    // comparable with R_FNORM; plotRow() divides the scale out again for printing.
    for (int i = 0; i < s.n; ++i) {
        const double fresh = s.fvec[i];
        s.fvec[i] = s.wa4[i];
        s.wa4[i] = fresh * s.rscale[i];
        s.x[i] = s.wa3[i];
    }
    s.is[I_NFEV] += 1;
    const double fnorm1 = norm(s.n, s.wa4);
    s.rs[R_FNORM1] = fnorm1;
    if (s.is[I_NFEV] == 0) s.rs[R_FNORM] = fnorm1;
    const double fnorm = s.rs[R_FNORM];
    const double step = norm(s.n, s.wa1);
    const double alpha = (s.is[I_NFEV] % 2 != 0) ? -step : step;
    // Up to count 19 the plot goes on whatever the norm is. From then on it needs a norm below 1.1
    // times the reference, or below 1000 times for a single equation. The limit on the step ends
    // the plot in either case.
    const bool goOn = (fnorm1 < 1.1 * fnorm || s.is[I_NFEV] < 20 ||
                       (s.n == 1 && fnorm1 < 1000.0 * fnorm)) &&
                      step < 1e100;
    // Changes side and lengthens the step by a tenth, so the displacements from the base point run
    // 1, -1.1, 1.21 and so on times the first one.
    for (int i = 0; i < s.n; ++i) s.wa1[i] *= -1.1;
    plotRow(s, alpha, fnorm1, s.wa4, true, goOn ? "}," : "}};");
    if (goOn) return plotNextPoint(s);
    CorvsimMessage("plotArray(Amat[:,1],Amat[:,2],-1);");
    CorvsimMessage("");
    unscale(s);
    *s.iflag = 0;
    return RETURN;
}

/* ---- single equation: sign-change search ------------------------------- */

Step startSignSearch(const Solve& s)
{
    if (detailLog(s)) CorvsimMessage("Line search to find interval with sign change");
    const double tiny = 1e-10 * nominalOf(s, 1);
    // The search only ever multiplies this step, so a step of zero would stay at the starting
    // point for good.
    if (fabs(s.wa1[0]) < tiny) s.wa1[0] = tiny;
    // The base point and its unscaled residual are kept for the case that the search gives up.
    // Both callers arrive with fvec unscaled.
    s.wa3[0] = s.x[0];
    s.x[0] += s.wa1[0];
    s.wa4[0] = s.fvec[0];
    return request(s, 6);
}

/* No sign change at the last search point: the next, farther one, or give up. */
Step continueSignSearch(const Solve& s)
{
    // Points alternate around the base at growing distance: a first step of 0.5 visits x + 0.5, x
    // - 0.6, x + 0.72 and so on, until the distance exceeds 1e30 times the nominal value.
    s.wa1[0] *= -1.2;
    if (fabs(s.wa1[0]) > 1e30 * nominalOf(s, 1)) {
        s.x[0] = s.wa3[0];
        // finish() expects a scaled residual and divides the scale out, so the saved unscaled
        // value is scaled here first.
        s.fvec[0] = s.rscale[0] * s.wa4[0];
        *s.info = 5;
        // The search step is enormous by now, and finish() may start a line plot along wa1, so a
        // direction in proportion to the unknown replaces it.
        s.wa1[0] = 0.001 * (fabs(s.x[0]) + (s.nominal ? s.nominal[0] : 0.0));
        return FINISH;
    }
    s.x[0] = s.wa3[0] + s.wa1[0];
    return request(s, 6);
}

/* ---- singular Jacobian: retries at shifted points ---------------------- */

Step singularRetry(const Solve& s)
{
    // The index is 0 when no retry is under way, 1 to n for the unknown now shifted, and -1 once
    // the retries are used up. One unknown is shifted at a time, and each shifted point gets its
    // own residual and Jacobian through request 1.
    int& index = s.is[I_RETRY];
    double& shift = s.rs[R_SHIFT_REL];
    char line[200];
    if (index < 1) {
        s.rs[R_SINGULAR_NORM] = s.rs[R_FNORM];
        shift = 1e-5;
        index = 0;
#if !VRX_WINDOWS_BUILD
        if (s.logFlags & LOG_RETRY) {
            snprintf(line, sizeof line,
                     "Jacobian is singular. Trying up to %d different points for Jacobian "
                     "computation.",
                     s.n);
            CorvsimMessage(line);
        }
#endif
    } else {
        // Takes back the previous unknown's shift before the next one is moved, which is why the
        // absolute amount is kept in the state.
        s.x[index - 1] -= s.rs[R_SHIFT_ABS];
    }
    index += 1;
    // A full sweep over the unknowns failed, so the next one uses another relative shift: 1e-5,
    // -1e-5, 1e-4, -1e-4, 1e-3, -1e-3, 2e-3, -2e-3, doubling up to 0.128 in both signs. The
    // following 0.256 exceeds 0.2 and ends the retries.
    if (index > s.n) {
        index = 1;
        if (shift > 0.0)
            shift = -shift;
        else if (fabs(shift) < 1.5e-4)
            shift = -10.0 * shift;
        else
            shift = -2.0 * shift;
#if !VRX_WINDOWS_BUILD
        if (s.logFlags & LOG_RETRY) {
            snprintf(line, sizeof line,
                     "Jacobian is still singular. Trying another %d points for Jacobian "
                     "computation.",
                     s.n);
            CorvsimMessage(line);
        }
#endif
        if (fabs(shift) > 0.2) {
            // With -1, obtainJacobian() uses differences even in mode 1 and jacobianReady() no
            // longer retries, so a singular matrix is then accepted. The request below is made at
            // the unshifted point.
            index = -1;
            if (s.mode == 1 && solverLog(s)) CorvsimMessage("Using Numeric Jacobian");
        }
    }
    (void)line;
    if (index >= 1 && index <= s.n) {
        // The shift is relative for large unknowns and absolute for small ones: with a relative
        // shift of 1e-5, x = 50 moves by 5e-4 and x = 0.1 by 1e-5.
        const double xi = fabs(s.x[index - 1]);
        s.rs[R_SHIFT_ABS] = (xi > 1.0 ? xi : 1.0) * shift;
        s.x[index - 1] += s.rs[R_SHIFT_ABS];
    }
    return request(s, 1);
}

/* Request 88 answered: a point between the singular and the shifted one. */
void refinementPoint(const Solve& s)
{
    for (int i = 0; i < s.n; ++i) s.fvec[i] *= s.rscale[i];
    s.rs[R_FNORM] = norm(s.n, s.fvec);
}

Step refinementDecision(const Solve& s)
{
    const int index = s.is[I_RETRY];
    const double fnorm = s.rs[R_FNORM];
    const double singularNorm = s.rs[R_SINGULAR_NORM];
    // The factorisation made at the shifted point is still in fjac and wa1, so a point with a
    // smaller norm than the singular one can go on with it without another Jacobian.
    if (fnorm < singularNorm) return GOOD_JACOBIAN;
    if (index < 1 || index > s.n) { /* not reachable through the request codes */
        unscale(s);
        return OBTAIN_JACOBIAN;
    }
    const double xi = s.x[index - 1];
    const double bound = xi > 1.0 ? 1e-14 * xi : 1e-14;
    // Halves the distance each time: after a shift of 8e-5, jacobianReady() has tried 4e-5 and
    // this tries 2e-5. A larger norm moves x towards the singular point, an equal one moves it
    // away again.
    if (fabs(s.rs[R_SHIFT_ABS]) >= bound) {
        s.rs[R_SHIFT_ABS] *= 0.5;
        if (fnorm == singularNorm)
            s.x[index - 1] += s.rs[R_SHIFT_ABS];
        else
            s.x[index - 1] -= s.rs[R_SHIFT_ABS];
        return request(s, 88);
    }
    // The interval has shrunk to almost nothing without a better point. Marking the retries as
    // used up makes the next Jacobian a numeric one and keeps it from starting another sweep.
    s.is[I_RETRY] = -1;
    unscale(s);
    return OBTAIN_JACOBIAN;
}

/* ---- the numeric Jacobian ------------------------------------------------ */

Step numericJacobian(const Solve& s, int state)
{
    // The state word goes both ways. On entry 0 starts a new Jacobian, 1 delivers a requested
    // residual and 2 reports that it failed; on return 1 asks for another residual, 2 gives up,
    // and anything else means fjac is ready.
    int* stateWord = &s.is[I_NUMJAC];
    *stateWord = state;
    const int slow = s.is[I_NSLOW2] > 5 ? 1 : 0;
    crvnl5_Fast(stateWord, s.n, s.n, s.x, s.fvec, s.fjac, s.ldfjac, s.ml, s.mu, s.nominal,
                s.wa1, s.wa2, s.rs + 10, s.is + I_NUMJAC_COLUMN, slow, solverLog(s) ? 1 : 0,
                s.names, s.mode == 1 ? 1 : 0);
    if (*stateWord == 1) return request(s, 3);
    if (*stateWord == 2) {
        *stateWord = 0;
        if (solverLog(s)) CorvsimMessage("Cannot evaluate numeric Jacobian");
        /* The difference kernel gave back the residual at x as evaluated;
         * scale it like every other residual the finish unscales. */
        for (int i = 0; i < s.n; ++i) s.fvec[i] *= s.rscale[i];
        *s.info = 4;
        return FINISH;
    }
    // Request 3 does not count its evaluations one by one; n are charged when the Jacobian is
    // finished.
    s.is[I_NFEV] += s.n;
    return JACOBIAN_READY;
}

/* Step 2's Jacobian: asked of the caller, taken as supplied, or by differences. */
Step obtainJacobian(const Solve& s)
{
    // Marks the next step as made with a fresh Jacobian, which is what tests() counts in I_NSLOW2.
    s.is[I_JEVAL] = 1;
    if (s.mode == 1 && s.is[I_RETRY] != -1) return request(s, 2);
    // A Jacobian supplied by the caller is used once. Clearing the flag makes later ones come from
    // differences.
    if (s.firstJacobian && s.is[I_FIRSTJAC] == 1) {
        s.is[I_FIRSTJAC] = 0;
        s.is[I_NJEV] += 1;
        return JACOBIAN_READY;
    }
    if (detailLog(s)) CorvsimMessage("Compute numeric Jacobian");
    return numericJacobian(s, 0);
}

/* ---- the main steps ------------------------------------------------------ */

Step residualReady(Solve& s, int startCode)
{
    if (s.n == 1) recordBracket(s, s.x[0], s.fvec[0]);
    s.is[I_JEVAL] = 1;
    if (startCode <= -20 && startCode >= -30) {
        /* Restart: Q, R, diag and rscale of the previous solve are reused. */
        for (int i = 0; i < s.n; ++i) s.fvec[i] *= s.rscale[i];
        s.rs[R_FNORM] = norm(s.n, s.fvec);
        // On a restart fjac holds the orthogonal factor Q rather than a Jacobian, so this product
        // gives Q transposed times the scaled residual, as dogleg() needs it.
        for (int j = 1; j <= s.n; ++j) {
            double sum = 0.0;
            for (int i = 1; i <= s.n; ++i) sum += s.fvec[i - 1] * J(s, i, j);
            s.qtf[j - 1] = sum;
        }
        for (int j = 0; j < s.n; ++j) s.wa3[j] = s.x[j] * s.diag[j];
        s.rs[R_DELTA] = s.factor;
        // Codes below -20 carry a step limit into the countdown in dogleg(): -22 becomes 12, which
        // is requested as 11 and so allows one evaluated step, while -21 becomes 11 and stops at
        // the first trial point. Code -20 sets no limit.
        s.code = startCode == -20 ? 2 : -10 - startCode;
        return DOGLEG;
    }
    if (s.mode == 1 && s.is[I_RETRY] != -1 && startCode <= -11 && startCode >= -19) {
        s.is[I_JEVAL] = 1;
        s.is[I_NJEV] += 1;
        // fjac already holds the caller's Jacobian here. The step limit is coded as for a restart
        // but offset by one: -13 becomes 12, and -11 means no limit.
        s.code = startCode == -11 ? 2 : -startCode - 1;
        return JACOBIAN_READY;
    }
    return obtainJacobian(s);
}

Step jacobianReady(Solve& s)
{
    const int n = s.n;
    if (n == 1) {
        const double d = J(s, 1, 1);
        int& bf = s.is[I_BRACKET];
        // The first nonzero slope is remembered. A later slope of the other sign suggests that the
        // iteration has passed an extremum, where further steps may lead away from a root, so a
        // sign change is searched for instead.
        if (!(bf & B_SIGN_KNOWN)) {
            if (d > 0.0)
                bf |= B_SIGN_KNOWN | B_SIGN_POSITIVE;
            else if (d < 0.0)
                bf |= B_SIGN_KNOWN;
        } else if (!bracketComplete(s) && d != 0.0 &&
                   ((d > 0.0) != ((bf & B_SIGN_POSITIVE) != 0))) {
            return startSignSearch(s);
        }
    }

    /* Row scaling by the Jacobian row weighted with the unknowns' sizes. */
    int zeroRows = 0;
    char line[200];
    for (int i = 1; i <= n; ++i) {
        double sum = 0.0;
        for (int j = 1; j <= n; ++j) {
            // Weights each derivative with the size of its unknown. For a row (2, -3) with nominal
            // values 1 and x = (4, 0) the sum is 2 * 5 + 3 * 1 = 13, giving a scale of 1/14. The
            // added 1 keeps the scale finite for a zero row.
            const double w = (s.nominal ? s.nominal[j - 1] : 1.0) + fabs(s.x[j - 1]);
            sum += fabs(J(s, i, j)) * w;
        }
        if (detailLog(s)) {
            sprintfC(line, "Residual scale row %d, J_sum=%g", i, sum);
            CorvsimMessage(line);
        } else if (solverLog(s) && sum == 0.0) {
            sprintfC(line, "Row %d of Jacobian is zero", i);
            CorvsimMessage(line);
        }
        if (sum == 0.0) {
            if (s.fvec[i - 1] == 0.0)
                zeroRows += 1;
            else
                zeroRows = n + 1;
        }
        s.rscale[i - 1] = 1.0 / (sum + 1.0);
        for (int j = 1; j <= n; ++j) J(s, i, j) *= s.rscale[i - 1];
        s.fvec[i - 1] *= s.rscale[i - 1];
    }
    s.rs[R_FNORM] = norm(n, s.fvec);

    const int pivoting = s.pivot ? 1 : 0;
    // Without pivoting a single slot of the integer state stands in for the pivot array, with
    // length 1. Afterwards wa1 is read as the diagonal of R, and a zero there means a singular
    // matrix.
    crvnl7_Fast(n, n, s.fjac, s.ldfjac, pivoting, pivoting ? s.pivot : &s.is[I_PLACEHOLDER_PIVOT],
                pivoting ? n : 1, s.wa1, s.wa2, s.wa3, s.names, s.x, s.logFlags);
    int zeros = 0;
    double dmax = 0.0, dmin = kLargest;
    for (int j = 0; j < n; ++j) {
        const double d = fabs(s.wa1[j]);
        if (d == 0.0) zeros += 1;
        if (d > dmax) dmax = d;
        if (d < dmin) dmin = d;
    }
    if (detailLog(s) || (solverLog(s) && zeros > 0)) {
        if (zeros > 0)
            CorvsimMessage("Singular Jacobian matrix");
        else
            CorvsimMessageDouble("Condition estimate of Jacobian matrix", dmax / dmin);
    }

    const int index = s.is[I_RETRY];
    // A singular matrix is accepted when the residual is already zero, when harmless zero rows
    // account for all zero diagonals, when the retries are used up, or when a bracket exists and
    // bisection can take over.
    if (zeros > 0 && s.rs[R_FNORM] != 0.0 && zeroRows != zeros && index != -1 &&
        !(n == 1 && bracketComplete(s)))
        return singularRetry(s);
    // The shifted point gave a usable matrix but a worse residual than the singular point.
    // Stepping back halfway and asking only for a residual starts the search in
    // refinementDecision().
    if (index >= 1 && index <= n && s.rs[R_SINGULAR_NORM] < s.rs[R_FNORM]) {
        s.rs[R_SHIFT_ABS] *= 0.5;
        s.x[index - 1] -= s.rs[R_SHIFT_ABS];
        if (solverLog(s)) CorvsimMessage("Have found non-singular matrix, but larger error");
        return request(s, 88);
    }
    return GOOD_JACOBIAN;
}

Step goodJacobian(Solve& s)
{
    const int n = s.n;
    // Ends the retry episode, so a later singular matrix starts a new sweep and mode 1 asks the
    // caller for Jacobians again.
    s.is[I_RETRY] = 0;
    if (s.is[I_ITER] == 1) {
        // The weights make step lengths relative to the unknowns: with nominal 1 and x = 9 the
        // weight is 0.1, so a change of 2 counts as 0.2. The step bound is in the same units.
        for (int j = 0; j < n; ++j)
            s.diag[j] = 1.0 / ((s.nominal ? s.nominal[j] : 1.0) + fabs(s.x[j]));
        s.rs[R_DELTA] = s.factor;
    }
    for (int i = 0; i < n; ++i) s.qtf[i] = s.fvec[i];
    // Applies the reflections stored in the columns of fjac one after another, turning the
    // residual into Q transposed times itself. This must happen before fjac is overwritten with Q
    // below.
    for (int j = 1; j <= n; ++j) {
        if (J(s, j, j) == 0.0) continue;
        double sum = 0.0;
        for (int i = j; i <= n; ++i) sum += J(s, i, j) * s.qtf[i - 1];
        const double temp = -sum / J(s, j, j);
        for (int i = j; i <= n; ++i) s.qtf[i - 1] += J(s, i, j) * temp;
    }
    s.is[I_SING] = 0;
    // Packs the upper triangle of R by rows: for n = 3 row 1 takes places 1 to 3, row 2 places 4
    // and 5, row 3 place 6, so element (2,3) goes to 3 + 2 = 5. The diagonal comes from wa1
    // because fjac holds reflection data there.
    for (int j = 1; j <= n; ++j) {
        int l = j;
        for (int i = 1; i < j; ++i) {
            s.r[l - 1] = J(s, i, j);
            l += n - i;
        }
        s.r[l - 1] = s.wa1[j - 1];
        if (s.wa1[j - 1] == 0.0) s.is[I_SING] = 1;
    }
    crvnl6_Fast(n, n, s.fjac, s.ldfjac, s.wa1);
    for (int j = 0; j < n; ++j) {
        const double d = 1.0 / ((s.nominal ? s.nominal[j] : 1.0) + fabs(s.x[j]));
        // The weights follow the current point until six slow Jacobians have been counted. After
        // that they may only fall.
        if (s.is[I_NSLOW2] < 6 || d < s.diag[j]) s.diag[j] = d;
    }
    return DOGLEG;
}

Step dogleg(Solve& s)
{
    const int n = s.n;
    crvnl4_Fast(s.rs[R_DELTA], n, s.r, s.lr, s.diag, s.qtf, s.wa1, s.wa2, s.wa3, s.pivot,
                (s.gaussNewton && s.is[I_NSLOW1] <= 4) ? 1 : 0);
    // The kernel's direction is subtracted from x, so its sign is turned here. From now on wa1 is
    // the step, wa2 the trial point and wa3 the weighted step.
    for (int j = 0; j < n; ++j) {
        s.wa1[j] = -s.wa1[j];
        s.wa2[j] = s.x[j] + s.wa1[j];
        s.wa3[j] = s.diag[j] * s.wa1[j];
    }
    if (n == 1 && bracketComplete(s)) {
        const double a = s.rs[R_NEGATIVE_AT], b = s.rs[R_POSITIVE_AT];
        const double lo = a < b ? a : b, hi = a < b ? b : a;
        const double trial = s.wa2[0];
        // Written as a negation so that a NaN trial also counts as outside. With a bracket of [1,
        // 3] and a trial of 7, the midpoint 2 is taken instead.
        if (!(trial >= lo && trial <= hi)) {
            int& bf = s.is[I_BRACKET];
            if (detailLog(s)) CorvsimMessage("Using bisection");
            double target;
            // In a bracket narrower than 1e-13 the end nearer to the trial is tried first and the
            // midpoint the next time, with B_AT_END remembering whose turn it is.
            if (hi - lo >= 1e-13 || (bf & B_AT_END)) {
                target = 0.5 * (lo + hi);
                bf &= ~B_AT_END;
            } else {
                target = trial >= lo ? hi : lo;
                bf |= B_AT_END;
            }
            s.wa1[0] = target - s.x[0];
            s.wa2[0] = s.x[0] + s.wa1[0];
            s.wa3[0] = s.diag[0] * s.wa1[0];
            bf |= B_BISECTED;
        }
    }
    s.rs[R_PNORM] = norm(n, s.wa3);
    // On the first iteration the caller's factor is only a guess, so the bound comes down to the
    // length of the step actually taken.
    if (s.is[I_ITER] == 1 && s.rs[R_PNORM] < s.rs[R_DELTA]) s.rs[R_DELTA] = s.rs[R_PNORM];
    // Saves the current point and its scaled residual, since the trial point replaces x and the
    // caller's answer replaces fvec. exchangeTrial() undoes this.
    for (int j = 0; j < n; ++j) {
        s.wa3[j] = s.x[j];
        s.wa4[j] = s.fvec[j];
        s.x[j] = s.wa2[j];
    }
    int code = s.code;
    // Codes 11 to 19 count down the steps still allowed: 12 is requested as 11, and when that is
    // answered the next pass reaches 10 and stops. Other codes are requested as 4, without a
    // limit.
    if (code >= 11 && code <= 19) {
        code -= 1;
        if (code == 10) {
            /* Step limit reached: the trial point is left unevaluated. */
            *s.info = 1;
            *s.iflag = 0;
            return RETURN;
        }
    } else {
        code = 4;
    }
    return request(s, code);
}

/* Brings the old point back and the (scaled) trial residual into wa4. */
void exchangeTrial(const Solve& s)
{
    for (int i = 0; i < s.n; ++i) {
        const double trialF = s.fvec[i] * s.rscale[i];
        s.fvec[i] = s.wa4[i];
        s.wa4[i] = trialF;
        s.wa2[i] = s.x[i];
        s.x[i] = s.wa3[i];
    }
}

Step trialReady(Solve& s)
{
    // Has to come before the exchange, while x and fvec still belong to the trial point.
    if (s.n == 1) recordBracket(s, s.x[0], s.fvec[0]);
    exchangeTrial(s);
    s.is[I_NFEV] += 1;
    s.rs[R_FNORM1] = norm(s.n, s.wa4);
    if (detailLog(s)) CorvsimMessageDouble("Scaled residual", s.rs[R_FNORM1]);
    return RATIO;
}

Step ratio(Solve& s)
{
    const int n = s.n;
    double* rs = s.rs;
    const double fnorm = rs[R_FNORM];
    const double fnorm1 = rs[R_FNORM1];

    int& bf = s.is[I_BRACKET];
    if (n == 1 && (bf & (B_COMPLETE | B_BISECTED)) == (B_COMPLETE | B_BISECTED)) {
        bf &= ~B_BISECTED;
        if (fnorm1 < kLargest && fnorm1 >= fnorm) {
            const double a = rs[R_NEGATIVE_AT], b = rs[R_POSITIVE_AT];
            const double lo = a < b ? a : b, hi = a < b ? b : a;
            // After a bisection that did not lower the residual, the bracket width in the weighted
            // units bounds the distance to the root better than the step does. With a weight of
            // 0.5 and a width of 0.02, pnorm becomes at most 0.01, so the convergence test can
            // take effect.
            const double width = s.diag[0] * (hi - lo);
            if (width < rs[R_PNORM]) rs[R_PNORM] = width;
            if (s.wa2[0] < lo || s.wa2[0] > hi) return ACCEPT;
        }
    }

    // Relative fall of the squared norm: going from 2 to 1 gives 1 - 0.25 = 0.75. Any trial that
    // is not better gets -1, which also avoids squaring a huge quotient after a failed evaluation.
    rs[R_ACTRED] = fnorm1 < fnorm ? 1.0 - (fnorm1 / fnorm) * (fnorm1 / fnorm) : -1.0;
    int l = 1;
    // Forms the residual the linear model predicts, Q transposed times f plus R times the step,
    // walking through the packed rows of R. With pivoting, column j belongs to the unknown named
    // by the 1-based pivot entry. tests() uses wa3 again for the Jacobian update.
    for (int i = 1; i <= n; ++i) {
        double sum = 0.0;
        for (int j = i; j <= n; ++j) {
            const int k = s.pivot ? s.pivot[j - 1] : j;
            sum += s.r[l - 1] * s.wa1[k - 1];
            ++l;
        }
        s.wa3[i - 1] = s.qtf[i - 1] + sum;
    }
    const double temp = norm(n, s.wa3);
    rs[R_PRERED] = temp < fnorm ? 1.0 - (temp / fnorm) * (temp / fnorm) : 0.0;
    rs[R_RATIO] = rs[R_PRERED] > 0.0 ? rs[R_ACTRED] / rs[R_PRERED] : 0.0;
    if (detailLog(s) && rs[R_PRERED] >= 0.0) {
        CorvsimMessageDouble("Old Residual", fnorm);
        CorvsimMessageDouble("Predicted relative decrease", 1.0 - sqrt(1.0 - rs[R_PRERED]));
        if (fnorm1 == kLargest)
            CorvsimMessage("Failed to evaluate");
        else
            CorvsimMessageDouble("Actual relative decrease", 1.0 - fnorm1 / fnorm);
    }

    /* Step bound. */
    const double ratioValue = rs[R_RATIO];
    const double pnorm = rs[R_PNORM];
    // A poor step halves the bound, or cuts it to a hundredth if the first iteration ran into a
    // huge residual. A good one raises it to at least twice the step, so a step of 3 under a bound
    // of 4 gives 6. When the prediction is within a tenth, the bound becomes exactly twice the
    // step, even if that is lower.
    if (ratioValue < 0.1) {
        s.is[I_NCSUC] = 0;
        s.is[I_NCFAIL] += 1;
        rs[R_DELTA] *= (s.is[I_ITER] == 1 && fnorm1 > 1e30) ? 0.01 : 0.5;
    } else {
        s.is[I_NCFAIL] = 0;
        s.is[I_NCSUC] += 1;
        if (ratioValue >= 0.5 || s.is[I_NCSUC] > 1) {
            if (pnorm / 0.5 > rs[R_DELTA]) rs[R_DELTA] = pnorm / 0.5;
        }
        if (fabs(ratioValue - 1.0) <= 0.1) rs[R_DELTA] = pnorm / 0.5;
    }
    // A ratio from 1e-4 up to 0.1 still accepts the point although the bound was just reduced.
    if (ratioValue >= 1e-4) return ACCEPT;
    return TESTS;
}

Step accept(Solve& s)
{
    for (int j = 0; j < s.n; ++j) {
        s.x[j] = s.wa2[j];
        s.wa2[j] = s.diag[j] * s.x[j];
        s.fvec[j] = s.wa4[j];
    }
    // The accepted norm becomes the reference, and the iteration count leaves 1, which ends the
    // special handling of the first step bound and weights.
    s.rs[R_FNORM] = s.rs[R_FNORM1];
    s.is[I_ITER] += 1;
    *s.info = 10;
    return TESTS;
}

Step tests(Solve& s)
{
    double* rs = s.rs;
    int* is = s.is;
    /* Progress counters. */
    is[I_NSLOW1] += 1;
    if (rs[R_ACTRED] >= 0.001) is[I_NSLOW1] = 0;
    if (is[I_JEVAL] == 1) is[I_NSLOW2] += 1;
    if (rs[R_ACTRED] >= 0.1) is[I_NSLOW2] = 0;

    const double fnorm = rs[R_FNORM];
    const double pnorm = rs[R_PNORM];
    int& info = *s.info;
    if ((pnorm <= s.xtol2 && fnorm <= s.xtol2) || fnorm == 0.0) {
        info = 1;
    } else {
        // Later tests overwrite the result of earlier ones. Whatever failure is left still becomes
        // success below if the step and the residual both meet xtol.
        if (is[I_NFEV] >= s.maxfev) info = 2;
        const double d = 0.1 * rs[R_DELTA];
        const double bound = 0.1 * (d > pnorm ? d : pnorm);
        if (bound <= kEpsilon) {
            info = 3;
            if (solverLog(s)) CorvsimMessageDouble("Cannot reach precision since step bound is", bound);
        }
        if (is[I_NSLOW2] == 10) {
            info = 4;
            if (solverLog(s)) CorvsimMessage("Too many Jacobian evaluations due to slow iterations");
        }
        if (is[I_NSLOW1] == 45) {
            info = 5;
            if (solverLog(s)) CorvsimMessage("Too many slow iterations with no progress");
        }
        if (info >= 2 && info <= 5 && pnorm <= s.xtol && fnorm <= s.xtol) info = 1;
    }
    // The value 10 means still running and passes through. It is kept in the caller's info between
    // calls, so the caller must leave that variable alone while a solve is in progress.
    if (info >= 1 && info <= 5) return FINISH;

    /* Next step. */
    const int n = s.n;
    if (is[I_NCFAIL] == 3) {
        // For larger systems I_BRACKET is nonzero only if start() set it for a restart with codes
        // -31 to -40. Such a solve stops at the third failed step in a row instead of computing a
        // new Jacobian.
        if (n == 1 || is[I_BRACKET] == 0) {
            unscale(s);
            return OBTAIN_JACOBIAN;
        }
        info = 4;
        return FINISH;
    }
    // A trial at least ten times worse gives no useful slope information, and after a failed
    // evaluation wa4 holds no valid residual, so the update is skipped and the same factorisation
    // is tried with the reduced bound.
    if ((rs[R_ACTRED] <= -1.0 && 10.0 * fnorm <= rs[R_FNORM1]) || fnorm <= 5e-12) {
        is[I_JEVAL] = 0;
        return DOGLEG;
    }
    /* Broyden update of the factorisation. */
    const double ratioValue = rs[R_RATIO];
    // Prepares a rank-one correction that makes the model match the residual just seen. For one
    // equation with weight 0.5, step 2 and a mismatch of 3, pnorm is 1, wa2 is 3 and wa1 is 0.5;
    // their product 1.5 is the mismatch divided by the step.
    for (int j = 1; j <= n; ++j) {
        double sum = 0.0;
        for (int i = 1; i <= n; ++i) sum += J(s, i, j) * s.wa4[i - 1];
        s.wa2[j - 1] = (sum - s.wa3[j - 1]) / pnorm;
        s.wa1[j - 1] = s.diag[j - 1] * ((s.diag[j - 1] * s.wa1[j - 1]) / pnorm);
        if (ratioValue >= 1e-4) s.qtf[j - 1] = sum;
    }
    crvnl3_Fast(n, n, s.r, s.lr, s.wa1, s.wa2, s.wa3, &is[I_SING], s.pivot);
    if (n == 1 && !bracketComplete(s) && is[I_NSLOW1] >= 5) {
        unscale(s);
        return startSignSearch(s);
    }
    if (is[I_SING] == 1) {
        unscale(s);
        return OBTAIN_JACOBIAN;
    }
    // The wa2 and wa3 left by the update of R are applied to both Q and qtf, so that the three
    // still describe the same factorisation. Leaving out one call would spoil the next step.
    crvnl2_Fast(n, n, s.fjac, s.ldfjac, s.wa2, s.wa3);
    crvnl2_Fast(1, n, s.qtf, 1, s.wa2, s.wa3);
    is[I_JEVAL] = 0;
    return DOGLEG;
}

Step finish(Solve& s)
{
    // The plot continues through request 5, so the solve is reported as ended only after the last
    // point, with info already holding the reason.
    if (solverLog(s) && *s.info != 1) return startLinePlot(s, false);
    unscale(s);
    *s.iflag = 0;
    return RETURN;
}

bool improperInput(const Solve& s)
{
    if (s.mode != 1 && s.mode != 2) return true;
    if (s.n < 1 || s.xtol < 0.0 || s.maxfev < 1 || s.ml < 0 || s.mu < 0) return true;
    // The negated comparison also rejects a NaN factor, and the nominal values are checked the
    // same way below.
    if (!(s.factor > 0.0) || s.ldfjac < s.n) return true;
    // The packed triangle needs n(n+1)/2 places, 10 for n = 4. The product is formed in long long
    // so that a large n cannot overflow.
    if ((long long)s.lr < (long long)s.n * (s.n + 1) / 2) return true;
    if (s.nominal)
        for (int j = 0; j < s.n; ++j)
            if (!(s.nominal[j] > 0.0)) return true;
    return false;
}

/* The request codes a solve in progress can be called with (an answered
 * request, possibly raised by 100 for a failed evaluation). */
bool continuing(int code)
{
    switch (code) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 88:
    case 101: case 102: case 103: case 104: case 105: case 106: case 188:
        return true;
    default:
        return (code >= 11 && code <= 19) || (code >= 111 && code <= 119);
    }
}

/* A fresh start or restart: clears the state the code asks to clear and
 * decides the first step. */
Step start(Solve& s, int code, int* startCode)
{
    double* rs = s.rs;
    int* is = s.is;
    const bool restart = code <= -20 && code >= -40;
    // The counters and flags restart from zero, but slots 4 to 6 are kept, among them the
    // placeholder pivot that belongs to the reused factorisation.
    if (restart) {
        const int keep4 = is[4], keep5 = is[5], keep6 = is[6];
        for (int k = 0; k < 20; ++k) is[k] = 0;
        is[4] = keep4;
        is[5] = keep5;
        is[6] = keep6;
    } else {
        for (int k = 0; k < 20; ++k) is[k] = 0;
    }
    for (int k = 0; k <= 8; ++k) rs[k] = 0.0;
    if (code <= -31 && code >= -40) {
        // Maps -31 to -40 onto the restart codes -21 to -30; the flag set below is the only
        // difference that remains.
        code += 10;
        if (s.n > 1) is[I_BRACKET] = 1;
    }
    // Mode 2 takes no Jacobian through these codes, so they are treated as a plain start with the
    // residual already supplied.
    if (s.mode == 2 && code <= -11 && code >= -19) code = -10;

    *s.info = 0;
    if (improperInput(s)) {
        *s.iflag = 0;
        return RETURN;
    }
    if (!restart) {
        // Scales of 1 let unscale() work before the first Jacobian has set real ones. A restart
        // keeps the scales that belong to its factorisation.
        for (int i = 0; i < s.n; ++i) s.rscale[i] = 1.0;
        rs[R_FRESH] = 0.0;
    }
    is[I_ITER] = 1;
    *s.info = 10;
    is[I_FIRSTJAC] = 1;
    *startCode = code;
    // These codes say that fvec already holds the residual at x, which counts as the first
    // evaluation. Other starting codes ask for it with request 1.
    if (code <= -10 && code >= -40) {
        is[I_NFEV] = 1;
        return RESIDUAL_READY;
    }
    return request(s, 1);
}

} // namespace

// One call carries the solve from the caller's answer to the next request. It polls for an
// interrupt, turns the code in iflag into a step and runs steps until one returns; iflag is then
// the next request, or 0 at the end. The work arrays, the factorisation, the scales and info must
// be unchanged between calls.
extern "C" void crvnl1_Fast(int* iflag, int mode, int n, double* x, double* fvec, double* fjac,
                            double xtol, double xtol2, double factor, int ldfjac, int maxfev,
                            int ml, int mu, const double* nominal, double* diag, double* rscale,
                            int* info, int* nfev, int* njev, double* r, int lr, double* qtf,
                            double* wa1, double* wa2, double* wa3, double* wa4,
                            int firstJacobian, double* realState, int* intState,
                            const char* const* names, int* pivot, int logFlags, int gaussNewton)
{
    Solve s{iflag, mode, n, x, fvec, fjac, xtol, xtol2, factor, ldfjac, maxfev, ml, mu,
            nominal, diag, rscale, info, r, lr, qtf, wa1, wa2, wa3, wa4, firstJacobian,
            realState, intState, names, pivot, logFlags, gaussNewton, *iflag};
    int* is = intState;
    double* rs = realState;

    int code = *iflag;
    int startCode = 0;
    Step step;
    if (continuing(code)) {
        step = RETURN; /* decided below */
    } else {
        step = start(s, code, &startCode);
        // start() leaves info at 0 only for improper input; iflag is then already 0.
        if (*info == 0) {
            *nfev = is[I_NFEV];
            *njev = is[I_NJEV];
            return;
        }
        s.code = startCode;
    }

    // A nonzero poll abandons the solve with info 5 and starts the line plot at the current x,
    // whatever answer the caller has just brought.
    if (kxSolverPoll(is[I_NFEV], n, x, names) != 0) {
        *info = 5;
        is[I_NFEV] = -1;
        step = startLinePlot(s, true);
    } else if (continuing(code)) {
        switch (code) {
        case 1:
            is[I_NFEV] += 1;
            step = residualReady(s, 0);
            break;
        case 101:
            s.code = 1;
            is[I_NFEV] += 1;
            rs[R_FNORM] = kLargest;
            // The first failure nudges all unknowns slightly, by 1e-7 for x = 9 with nominal 1,
            // and asks once more. A second one ends the solve. During a sweep over shifted points
            // the solve goes on to the Jacobian instead.
            if (is[I_RETRY] == 0) {
                if (detailLog(s)) CorvsimMessage("Trying to modify values.");
                for (int j = 0; j < n; ++j) x[j] += 1e-8 * (nominalOf(s, j + 1) + fabs(x[j]));
                is[I_RETRY] = -1;
                step = request(s, 1);
            } else if (is[I_RETRY] == -1) {
                for (int i = 0; i < n; ++i) fvec[i] = kLargest;
                *info = 5;
                step = FINISH;
            } else {
                step = residualReady(s, 0);
            }
            break;
        case 2:
            is[I_NJEV] += 1;
            step = JACOBIAN_READY;
            break;
        case 102:
            s.code = 2;
            // The caller could not supply its Jacobian, so this one is formed by differences.
            step = numericJacobian(s, 0);
            break;
        case 3:
            step = numericJacobian(s, 1);
            break;
        case 103:
            s.code = 3;
            if (detailLog(s)) CorvsimMessage("Error for numeric Jacobian");
            step = numericJacobian(s, 2);
            break;
        case 5:
            step = linePlotPoint(s);
            break;
        case 105:
            unscale(s);
            *iflag = 0;
            step = RETURN;
            break;
        case 6:
            is[I_NFEV] += 1;
            if (fvec[0] == 0.0) {
                *info = 1;
                step = FINISH;
                break;
            }
            recordBracket(s, x[0], fvec[0]);
            if (bracketComplete(s)) {
                // Both signs are now known, so the iteration resumes from this search point with a
                // new Jacobian, and dogleg() keeps its trial points inside the bracket.
                step = residualReady(s, 0);
                break;
            }
            step = continueSignSearch(s);
            break;
        case 106:
            s.code = 6;
            // A point that cannot be evaluated is passed over and the search moves on to the next,
            // farther one.
            step = continueSignSearch(s);
            break;
        case 88:
            is[I_NFEV] += 1;
            refinementPoint(s);
            step = refinementDecision(s);
            break;
        case 188:
            s.code = 88;
            is[I_NFEV] += 1;
            // Treating the failure as the largest norm makes refinementDecision() move closer to
            // the singular point.
            rs[R_FNORM] = kLargest;
            step = refinementDecision(s);
            break;
        default:
            if (code == 4 || (code >= 11 && code <= 19)) {
                step = trialReady(s);
            } else { /* 104, 111 ... 119: the trial point could not be evaluated */
                // Removing the 100 restores the remaining step count, so 112 goes on as 12. With
                // the largest norm the trial is rejected and the step bound shrinks.
                s.code = code - 100;
                exchangeTrial(s);
                if (detailLog(s)) CorvsimMessage("Handled error by setting error to max");
                is[I_NFEV] += 1;
                rs[R_FNORM1] = kLargest;
                step = RATIO;
            }
            break;
        }
    } else if (step == RESIDUAL_READY) {
        // Called directly because the start code must be passed on; the loop below calls
        // residualReady() with 0, which would lose a restart or a supplied Jacobian.
        step = residualReady(s, startCode);
    }

    while (step != RETURN) {
        switch (step) {
        case RESIDUAL_READY: step = residualReady(s, 0); break;
        case OBTAIN_JACOBIAN: step = obtainJacobian(s); break;
        case JACOBIAN_READY: step = jacobianReady(s); break;
        case GOOD_JACOBIAN: step = goodJacobian(s); break;
        case DOGLEG: step = dogleg(s); break;
        case TRIAL_READY: step = trialReady(s); break;
        case RATIO: step = ratio(s); break;
        case ACCEPT: step = accept(s); break;
        case TESTS: step = tests(s); break;
        case FINISH: step = finish(s); break;
        case RETURN: break;
        }
    }
    *nfev = is[I_NFEV];
    *njev = is[I_NJEV];
}
