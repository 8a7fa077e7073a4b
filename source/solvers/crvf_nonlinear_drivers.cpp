/* crvf (nonlinear drivers): the entries that derive tolerances and limits and
 * lay the solver's state out in the caller's work arrays, the drivers that
 * generated code loops around (announcement, trace, residual check,
 * per-system counters, tag collection, error flag) and their success and
 * failure reports.
 *
 * Process-wide state owned here: the integer work array of crvnon_, shared by
 * every system solved through that driver. */
#include "crvf.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "crvf2c.h"
#include "kxruntime.h"
#include "kxruntime_text.h"

#include "kxres.h"

namespace {

// The largest finite double. It serves as the start value of the minimum searches, as the bound of
// a usable residual, and as the mark that a residual sum of this size or more comes from a failed
// evaluation.
const double kLargest = 1.7976931348623157e308;

// Bits of logFlags. LOG_RESULTS turns on announcements and success reports, LOG_TRACE prints the
// iterates, LOG_TAGS collects equation tags, and LOG_QUIET suppresses failure reports unless
// LOG_RESULTS is set as well.
enum {
    LOG_RESULTS = 0x40, LOG_TRACE = 0x80, LOG_SOLVER = 0x100, LOG_QUIET = 0x400,
    LOG_TAGS = 0x20000
};
/* Bits that switch the stop reasons of a failure report on. */
const int kStopReasonBits = LOG_RESULTS | LOG_TRACE | LOG_SOLVER | LOG_TAGS;

/* Shared by every solve through crvnon_; such solves must not interleave. */
int crvnonIntegerWork[20];

// The message routines take the text length as a separate argument, so this casts the size_t of
// strlen to the int they expect.
inline int textLength(const char* text) { return (int)strlen(text); }

void say(int severity, const char* text) { CorvsimMessageSeverity(severity, text); }

void sayInt(int severity, const char* text, int value)
{
    CorvsimMessageIntSev_(&severity, text, &value, textLength(text));
}

void sayDouble(int severity, const char* text, double value)
{
    corvsimmessagedoubleSev_(&severity, text, &value, textLength(text));
}

/* The counters of a system, or null when its number lies outside them. */
int* counterOf(int* counters, int sys, int capacity)
{
    // System numbers start at 1. With a capacity of 3, number 3 maps to counters + 2, while 0 and
    // 4 give null, so callers test the result before they count or print.
    if (!counters || sys < 1 || sys > capacity) return nullptr;
    return counters + (sys - 1);
}

// Computes the 1-norm, which is 0 for n below 1. One entry at the largest double already lifts the
// sum to kLargest, and the reports test for that to recognise a residual that could not be
// evaluated.
double absoluteSum(int n, const double* v)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += fabs(v[i]);
    return s;
}

/* A vector, one named value a line or, without names, one vector message. */
void printVector(int severity, int n, const double* values, const char* const* names,
                 int indent)
{
    // The unsigned comparison also catches a negative indent, which wraps to a huge value and
    // becomes 100. The later buffer arithmetic depends on an indent from 0 to 100.
    if ((unsigned)indent > 100u) indent = 100;
    if (!names) {
        // The unnamed form sends the whole vector in one message and ignores the indent.
        corvsimmessagedoublesSev_(&severity, "", values, &n, 0);
        return;
    }
    // Indent and name share 140 characters. With "..." for a cut name and the four bytes of " = "
    // including its terminator, a line needs at most 147 of the 300 bytes. An indent of 100 still
    // leaves 40 characters for the name.
    const int room = 140 - indent;
    char line[300];
    for (int i = 0; i < n; ++i) {
        int p = 0;
        for (int b = 0; b < indent; ++b) line[p++] = ' ';
        // A null entry in the name table prints as an empty name, so the value still gets its
        // line.
        const char* name = names[i] ? names[i] : "";
        const int length = textLength(name);
        if (length > room) {
            memcpy(line + p, name, (size_t)room);
            p += room;
            memcpy(line + p, "...", 3);
            p += 3;
        } else {
            memcpy(line + p, name, (size_t)length);
            p += length;
        }
        // Four bytes are copied so that the terminating zero comes along, but p advances by three
        // because the length passed on must not count it.
        memcpy(line + p, " = ", 4);
        p += 3;
        corvsimmessagedoubleSev_(&severity, line, &values[i], p);
    }
}

#if !VRX_WINDOWS_BUILD
/* Largest and smallest magnitude of the diagonal of the row-packed factor. */
void packedDiagonalRange(int n, const double* r, double* amax, double* amin)
{
    *amax = 0.0;
    *amin = kLargest;
    // Row k of the packed upper triangle holds n - k + 1 entries and starts with its diagonal
    // element. For n = 3 the index l visits 0, 3 and 5.
    int l = 0;
    for (int k = 1; k <= n; ++k) {
        const double v = fabs(r[l]);
        if (v > *amax) *amax = v;
        if (v < *amin) *amin = v;
        l += n - k + 1;
    }
}
#endif

} // namespace

/* ======================================================================== */
/* Entries                                                                   */
/* ======================================================================== */

#if VRX_WINDOWS_BUILD
extern "C" void crvnl_WithNominal2(int* iflag, int mode, int n, double* x, double* fvec,
                                   double* fjac, double tol, double tol2, int* info, double* work,
                                   int lwork, int* iwork, const double* nominal,
                                   const char* const* names, int* pivot, int logFlags,
                                   int gaussNewton)
#else
extern "C" void crvnl_WithNominal2(int* iflag, int mode, int n, double* x, double* fvec,
                                   double* fjac, double tol, double tol2, int* info, double* work,
                                   int lwork, int* iwork, const double* nominal,
                                   const char* const* names, int* pivot, int logFlags,
                                   int gaussNewton, int tight)
#endif
{
    // One call advances the solve by one step. The entry checks sizes, derives tolerances and the
    // call limit again from the same arguments, and hands the core its segments of work. Without
    // iflag and info there is nowhere to report a result, so the call does nothing.
    if (!iflag || !info) return;
    // The layout needs 20 leading entries, seven vectors of n and a packed triangle of n(n+1)/2,
    // together 20 + n(n+15)/2. For n = 2 that is 37, so lwork 37 passes and 36 gives info -1. The
    // product is formed in long long so that a large n does not overflow int.
    if ((long long)(n + 15) * n / 2 + 19 >= (long long)lwork) {
        *info = -1;
        return;
    }
    const int code = *iflag;
    // The scale vector at work[20] is written for request codes 0 to -19 and below -40. Positive
    // codes and -20 to -40 keep the values already there, so the caller must preserve work between
    // the calls of one solve.
    if (code <= 0 && (code >= -19 || code < -40))
        for (int j = 0; j < n; ++j) work[20 + j] = nominal ? nominal[j] : 1.0;

    // Mode 3 runs the core in mode 2 with firstJacobian set. An unknown mode ends with info 0,
    // which the failure reports describe as improper input.
    int coreMode, firstJacobian = 0;
    switch (mode) {
    case 1: coreMode = 1; break;
    case 2: coreMode = 2; break;
    case 3: coreMode = 2; firstJacobian = 1; break;
    default: *info = 0; return;
    }
    if (n < 1) { /* the core refuses it too; no work segments to lay out */
        *info = 0;
        return;
    }
    // Mode 2 allows 200 residual calls per unknown plus one and the other modes 100, so n = 4
    // gives 1000 or 500. Mode 3 counts as 100 although the core runs it as mode 2. The failure
    // reports repeat this formula, so change them together.
    const int maxfev = (mode == 2 ? 200 : 100) * (n + 1);

    // Both tolerances grow with the square root of n. For n = 4, a tol of 1e-6 becomes 2e-6.
    const double root = sqrt((double)n);
    double xtol = tol * root;
    // A zero or negative tolerance falls back to about 1.49e-8. This must come before the
    // comparison with xtol2, which then uses the replaced value.
    if (xtol <= 0.0) xtol = 1.4901161193847656e-8;
    double xtol2 = tol2 * root;
    // The second tolerance may not be looser than the first. With tol = 0, tol2 = 1e-6 and n = 4,
    // the scaled 2e-6 is cut down to the fallback of about 1.49e-8.
    if (xtol2 > xtol) xtol2 = xtol;
#if !VRX_WINDOWS_BUILD
    // A tight solve uses the second tolerance for both. Since xtol2 has been limited above, this
    // can lower xtol but not raise it.
    if (tight) xtol = xtol2;
#endif

    // The core fills these counts, but they are dropped on return. The totals that the reports
    // print come from the drivers' own counters.
    int nfev = 0, njev = 0;
    // The first 20 entries of work go to the core separately, and the vectors start behind them.
    double* seg = work + 20;
    // Seven vectors of length n lie at multiples of n, followed by the packed triangle at seg + 7
    // * n. For n = 2 the vectors start at work[20], work[22] and so on to work[32], and the
    // triangle fills work[34] to work[36]. The drivers compute the factor's address from the same
    // offsets for the failure report, so a change here must be made there too.
    crvnl1_Fast(iflag, coreMode, n, x, fvec, fjac, xtol, xtol2, 100.0, n, maxfev, n - 1, n - 1,
                nominal, seg, seg + 6 * n, info, &nfev, &njev, seg + 7 * n, n * (n + 1) / 2,
                seg + n, seg + 2 * n, seg + 3 * n, seg + 4 * n, seg + 5 * n, firstJacobian, work,
                iwork, names, pivot, logFlags, gaussNewton);
    // Codes 5 and 4 are reported as one. The failure reports know only 4 and would call 5 a wrong
    // argument.
    if (*info == 5) *info = 4;
}

// Same solve without names, pivot array, logging or the Gauss-Newton switch, for callers that only
// supply nominal values.
extern "C" void crvnl_WithNominal(int* iflag, int mode, int n, double* x, double* fvec,
                                  double* fjac, double tol, double tol2, int* info, double* work,
                                  int lwork, int* iwork, const double* nominal)
{
#if VRX_WINDOWS_BUILD
    crvnl_WithNominal2(iflag, mode, n, x, fvec, fjac, tol, tol2, info, work, lwork, iwork,
                       nominal, nullptr, nullptr, 0, 0);
#else
    crvnl_WithNominal2(iflag, mode, n, x, fvec, fjac, tol, tol2, info, work, lwork, iwork,
                       nominal, nullptr, nullptr, 0, 0, 0);
#endif
}

// Pointer-argument form for the older drivers. The null nominal makes each scale 1.0, and the
// return value is the constant 0, so the outcome must be read from iflag and info.
extern "C" int crvnl_(int* iflag, const int* mode, const int* n, double* x, double* fvec,
                      double* fjac, const double* tol, const double* tol2, int* info, double* work,
                      const int* lwork, int* iwork)
{
    crvnl_WithNominal(iflag, *mode, *n, x, fvec, fjac, *tol, *tol2, info, work, *lwork, iwork,
                      nullptr);
    return 0;
}

/* ======================================================================== */
/* Reports                                                                   */
/* ======================================================================== */

#if VRX_WINDOWS_BUILD
extern "C" void crvnlinf2_(int n, const double* values, const char* const* names)
{
    printVector(0, n, values, names, 0);
}
// The macro lets shared code pass an indent in both builds. Here the argument is dropped, because
// this build's crvnlinf2_ has no such parameter.
#define VRX_PRINT_VECTOR(n, values, names, indent) crvnlinf2_(n, values, names)
#else
extern "C" void crvnlinf2_(int n, const double* values, const char* const* names, int indent)
{
    printVector(0, n, values, names, indent);
}
#define VRX_PRINT_VECTOR(n, values, names, indent) crvnlinf2_(n, values, names, indent)
#endif

// Success report: residual size, accumulated counters, the named solution and then the residual.
// The counters run over every solve of the system that shares these arrays, not just the one that
// has finished.
extern "C" void crvnlinf1_(const int* sys, const int* n, const double* x, const double* fvec,
                           int* QNLfunc, int* QNLjac, const int* QNLmax, const char* const* names)
{
    sayDouble(0, "  Solution: Infinity-norm of residue = ", absoluteSum(*n, fvec));
    const int* func = counterOf(QNLfunc, *sys, *QNLmax);
    const int* jac = counterOf(QNLjac, *sys, *QNLmax);
    // Both counters must be present before either is printed, since the wording of the residual
    // line depends on the Jacobian count.
    if (func && jac) {
        if (*func > 0)
            sayInt(0, *jac > 0 ? "            Acc. number of residue     calc.:"
                               : "            Acc. number of residue calculations:",
                   *func);
        if (*jac > 0) sayInt(0, "            Acc. number of symbolic Jacobian calc.:", *jac);
    }
    VRX_PRINT_VECTOR(*n, x, names, 0);
    say(0, "Residual:");
    // Null names make the residual one vector message, because the names belong to the unknowns
    // and not to the equations.
    VRX_PRINT_VECTOR(*n, fvec, nullptr, 0);
}

#if VRX_WINDOWS_BUILD

// Failure report of this build. It takes the Jacobian diagonal as a plain vector of n entries,
// whereas the other build reads it out of a row-packed factor.
extern "C" void crvnlerr_(const double* time, const int* sys, const int* info, const int* n,
                          const int* mode, const double* tol, const double* x, const double* fvec,
                          int* QNLfunc, int* QNLjac, const int* QNLmax, const char* const* names,
                          const double* jacobianDiagonal, const char* tag)
{
    const int S = 1;
    const int nn = *n;
    char line[600];
    say(S, "ERROR: Failed to solve non-linear system using Newton solver.");
    say(S, " It could be that:\n* the starting values are too far from the solution\n - "
           "especially if this occurs at the starting point (see homotopy in the manual) - in "
           "rare cases it could occur at events");
    say(S, " * the equations are too discontinuous for the non-linear solver (likely due to "
           "over-using noEvent) - the residual will have knees,");
    say(S, " * the equations have no solution (note that in some cases the event-logic can "
           "cause this) - the residual will be above zero.");
    const double s = absoluteSum(nn, fvec);
    // The diagonal is null when the work array was too short, and then the report gives no
    // Jacobian estimate and none of the advice drawn from it.
    if (jacobianDiagonal) {
        double amax = 0.0, amin = kLargest;
        for (int k = 0; k < nn; ++k) {
            const double v = fabs(jacobianDiagonal[k]);
            if (v > amax) amax = v;
            if (v < amin) amin = v;
        }
        sprintfC(line, "Jacobian has inverse norm %g and condition number %g.", amin, amax / amin);
        say(S, line);
        // The order of the tests matters: a large residual points to poor start values whatever
        // the Jacobian looks like, so it is tested before closeness to singularity.
        if (s > 1e6) {
            // For one unknown amax equals amin and their ratio says nothing, so the size itself is
            // compared with 0.01; a single entry of 0.005 counts as nearly singular. For more
            // unknowns the limit is a ratio of 1e6, written as a product so that a zero amin needs
            // no division.
            say(S, "The residual is large, using better start values can be a solution.");
        } else if ((nn == 1 && amin < 0.01) || amax > 1e6 * amin) {
            say(S, "The Jacobian indicates that it is close to singular, indicating that there "
                   "is no solution.");
            if (s < 0.001)
                say(S, "Especially since the residual is small.\nIf the system simulated up to "
                       "this point check if any variable has reached its physical limit.");
        } else if (s < 0.001) {
            say(S, "The residual is small, but it is not clear that it is close to a singular "
                   "point. It could be that there are discontinuities (knees).");
        }
    }
    say(S, "To get more information: Turn on Simulation/Setup/Debug/Nonlinear solver "
           "diagnostics/Details");
    sayDouble(S, "Solution to systems of equations not found at time =", *time);
    sayInt(S, "   Nonlinear system of equations number = ", *sys);
    if (tag) {
        // The precision caps the tag at 400 characters, so that the line fits its 600-byte buffer
        // however long the tag is.
        sprintfC(line, "  %.400s", tag);
        say(S, line);
    }
    if (s >= kLargest)
        say(S, "   Failed to evaluate any residual. Try to give better start-values.");
    else
        sayDouble(S, "   Infinity-norm of residue = ", s);
    // Info 1 is success and does not reach this report from the drivers. A too short work array,
    // info -1, ends in the default branch.
    switch (*info) {
    case 0:
        say(S, "   Improper input parameters (wrong initialization)");
        break;
    case 2:
        say(S, "   Number of calls to nonlinear solver CrvNL has reached or exceeded");
        // Recomputes the limit that crvnl_WithNominal2 gave the core, since the limit itself is
        // not passed here.
        sayInt(S, "   the maximum allowed number of function calls= ",
               (*mode == 2 ? 200 : 100) * (nn + 1));
        break;
    case 3:
        sayDouble(S, "   The tolerance of ", *tol);
        say(S, "   is too small. No further improvement");
        say(S, "   in the approximate solution is possible.");
        break;
    case 4:
        say(S, "   Iteration is not making good progress.");
        break;
    default:
        sayInt(S, "   Argument INFO = ", *info);
        say(S, "   of solver CrvNL is wrong.");
        break;
    }
    const int* func = counterOf(QNLfunc, *sys, *QNLmax);
    const int* jac = counterOf(QNLjac, *sys, *QNLmax);
    if (func && jac) {
        if (*func > 0)
            sayInt(S, *jac > 0 ? "   Accumulated number of residue       calc.:"
                               : "   Accumulated number of residue calculations:",
                   *func);
        if (*jac > 0) sayInt(S, "   Accumulated number of symbolic Jacobian calc.:", *jac);
    }
    say(S, "   Last values of solution vector:");
    printVector(S, nn, x, names, 0);
    // When no residual could be evaluated, the vector holds no meaningful values and is left out.
    if (s < kLargest) {
        say(S, "   Last values of residual vector:");
        printVector(S, nn, fvec, nullptr, 0);
        say(S, " ");
    }
}

#else

extern "C" void crvnlerr_(const double* time, const int* sys, const int* info, const int* n,
                          const int* mode, const double* tol, const double* x, const double* fvec,
                          int* QNLfunc, int* QNLjac, const int* QNLmax, const char* const* names,
                          const double* r, const char* tag, int phase, int logFlags,
                          int* firstError)
{
    const int S = 1;
    const int nn = *n;
    // Only phase 0 selects the initialization wording. The older drivers pass -1 and so get the
    // plain time line.
    const bool initialization = phase == 0;
    char line[600];
    say(S, "\nERROR: Failed to solve nonlinear system using Newton solver.");
    sprintfC(line, initialization ? "  During initialization at time: %.16G" : "  Time: %.16G",
             *time);
    say(S, line);
    if (tag) {
        sprintfC(line, "  %.400s", tag);
        say(S, line);
    }
    say(S, "");
    // The long list of causes is printed once per firstError flag, and later failures only refer
    // back to it. With a null pointer there is no memory of earlier reports, so the full list
    // appears each time.
    if (firstError && *firstError) {
        say(S, "  For debugging help refer to the first error message of this type.");
    } else {
        say(S, "  Common causes:");
        if (initialization) {
            say(S, "   * The system of equations has no solution - the residual will be above "
                   "zero.\n     - This may be caused by initial conditions not being fully "
                   "specified, check the translation log.\n     - In some cases the event-logic "
                   "can cause this.");
            say(S, "   * Starting values are too far from the solution, see homotopy in the "
                   "manual.\n     - In rare cases this could occur at events.");
        } else {
            say(S, "   * The system of equations has no solution - the residual will be above "
                   "zero.\n     - In some cases the event-logic can cause this.");
            say(S, "   * Starting values are too far from the solution.\n     - In rare cases "
                   "this could occur at events.");
        }
        say(S, "   * The equations are too discontinuous for the nonlinear solver - the residual "
               "will have knees.\n     - Likely caused by over-using noEvent.");
        if (initialization)
            say(S, "  Especially consider the first two items above when the nonlinear solver "
                   "fails during initialization.");
        say(S, "");
        say(S, "  To get more information consider the options:");
        say(S, "   * Simulation/Setup/Translation/Generate listing of translated Modelica code "
               "in kxmodel.mof");
        say(S, "   * Simulation/Setup/Translation/List non-linear iteration variables");
        if (initialization)
            say(S, "   * Simulation/Setup/Debug/Store variables after failed initialization\n     "
                   "- If a failure to solve a nonlinear equation caused failed initialization.");
        say(S, "   * The options under the group Simulation/Setup/Debug/Nonlinear solver "
               "diagnostics");
        // Set only after the full help text has been printed, so that the reference in later
        // reports has something to point to.
        if (firstError) *firstError = 1;
    }
    say(S, "");

    // The stop reason and counters appear only when one of the logging bits is set. The older
    // drivers pass 0 for logFlags, so their reports omit this block.
    if (logFlags & kStopReasonBits) {
        switch (*info) {
        case 0:
            say(S, "  The nonlinear solver stopped due to:");
            say(S, "   * Improper input parameters (wrong initialization)");
            break;
        case 2:
            say(S, "  The nonlinear solver stopped since:");
            say(S, "   * Number of calls to nonlinear solver CrvNL has reached or exceeded");
            sayInt(S, "     the maximum allowed number of function calls=",
                   (*mode == 2 ? 200 : 100) * (nn + 1));
            break;
        case 3:
            say(S, "  The nonlinear solver stopped since:");
            sprintfC(line, "   * The tolerance of %G is too small. No further improvement", *tol);
            say(S, line);
            say(S, "     in the approximate solution is possible.");
            break;
        case 4:
            say(S, "  The nonlinear solver stopped since:");
            say(S, "   * Iteration is not making good progress.");
            break;
        default:
            sprintfC(line, "  Argument INFO = %d of solver CrvNL is wrong.", *info);
            say(S, line);
            break;
        }
        const int* func = counterOf(QNLfunc, *sys, *QNLmax);
        const int* jac = counterOf(QNLjac, *sys, *QNLmax);
        // Each counter is tested on its own here, so one is still printed when the array of the
        // other is missing.
        if (func && *func > 0) sayInt(S, "  Accumulated number of residual calculations:", *func);
        if (jac && *jac > 0)
            sayInt(S, "  Accumulated number of symbolic Jacobian calculations:", *jac);
        say(S, "");
    }

    const double s = absoluteSum(nn, fvec);
    // Without a factor both values stay 0. The later singularity test therefore checks r first, as
    // otherwise a single unknown with amin 0 would be reported as nearly singular.
    double amax = 0.0, amin = 0.0;
    if (r) {
        packedDiagonalRange(nn, r, &amax, &amin);
        // An exact zero on the diagonal is reported in words, which keeps the divisions below away
        // from a zero divisor.
        if (amin == 0.0) {
            say(S, "  The Jacobian is estimated to be singular.");
        } else {
            // With diagonal entries 4, -2 and 0.5, amax is 4 and amin 0.5, which prints an inverse
            // norm of 2 and a condition number of 8.
            sprintfC(line, "  Jacobian inverse norm estimate: %g\n  Condition number estimate: %g",
                     1.0 / amin, amax / amin);
            say(S, line);
        }
    }
    if (s >= kLargest) {
        say(S, "  Failed to evaluate any residual. Try to give better start-values.");
    } else {
        sprintfC(line, "  1-norm of the residual = %G", s);
        say(S, line);
    }
    // A residual that could not be evaluated also exceeds this limit, so both hints about start
    // values are printed in that case.
    if (s > 1e6) {
        say(S, "  The residual is large, using better start values can be a solution.");
    } else if (r && ((nn == 1 && amin < 0.01) || amax > 1e6 * amin)) {
        say(S, "  The estimates indicate that the Jacobian is close to singular, suggesting that "
               "there is no solution.");
        if (s < 0.001) {
            say(S, "   - Especially since the norm of the last residual vector is small.");
            // The hint about physical limits is given only outside initialization, when the
            // simulation has already got past its start.
            if (!initialization) say(S, "   - Check if any variable has reached its physical limit.");
        }
    } else if (s < 0.001) {
        say(S, "  The residual is small, but it is not clear that it is close to a singular "
               "point.\n   - It could be that there are discontinuities (knees).");
    }
    say(S, "");
    // From here the values are sent with severity 0, while the explanation above uses severity 1.
    say(0, "  Last value of the solution:");
    crvnlinf2_(nn, x, names, 4);
    if (s < kLargest) {
        say(0, "  Last value of the residual:");
        const int zero = 0;
        // Calls the indenting message routine directly, because printVector does not indent a
        // vector without names.
        corvsimmessagedoublesSevIndent_(&zero, "", fvec, &nn, 0, 4);
    }
    say(S, " ");
}

#endif

/* ======================================================================== */
/* Drivers                                                                   */
/* ======================================================================== */

namespace {

/* Everything of a newest-driver call but the request flag, the Jacobian
 * mode, n, the three arrays the caller evaluates and the three reals. */
struct NewestDriverCall {
    // Result of the solve, meaningful once iflag has dropped below 1: 1 is success, and other
    // values lead to the failure branch.
    int* info;
    // Holds solver state from one call to the next, so the caller must leave it alone until the
    // solve ends.
    double* work;
    int lwork;
    // The core's integers come first and the pivot array starts at index 20, so the array must be
    // longer than 20.
    int* iwork;
    int logFlags;
    int gaussNewton;
    // Number of the system counted from 1. It selects the counters and appears in the reports.
    int sys;
    int* QNLfunc;
    int* QNLjac;
    int QNLmax;
    const char* const* names;
    // May be null, in which case each unknown is scaled by 1.0.
    const double* nominal;
    // May be null. It is set to 1 on failure and not cleared here, so the caller resets it.
    int* errorFlag;
    const char* tag;
    int phase;
    // May be null. It remembers across failures that the full help text has been printed.
    int* firstError;
    // Has an effect only outside the Windows build, whose entry has no such parameter.
    int tight;
};

void announce(int sys, const char* tag, double time)
{
    say(0, " ");
    sayInt(0, "Solving nonlinear system of equations number = ", sys);
    if (tag) say(0, tag);
    sayDouble(0, "        iteratively at Time = ", time);
}

#if !VRX_WINDOWS_BUILD
/* A residual that is NaN, infinite or the largest double. */
bool residualUnusable(int n, const double* fvec)
{
    // The test is written as a negated range check because every comparison with NaN is false, so
    // NaN fails the range and counts as unusable. The strict bounds also reject both infinities
    // and the largest double itself.
    for (int i = 0; i < n; ++i)
        if (!(fvec[i] > -kLargest && fvec[i] < kLargest)) return true;
    return false;
}
#endif

void newestDriverStep(int* iflag, int mode, int n, double* x, double* fvec, double* fjac,
                      double tol, double tol2, double time, NewestDriverCall c)
{
    // One turn of the caller's loop. The caller starts with a request code below 1, evaluates what
    // a returned iflag of 1 or more asks for, and calls again with the same arrays. An iflag below
    // 1 on return ends the loop, and info then holds the outcome.
    const bool quiet = (c.logFlags & LOG_QUIET) != 0;
    if (*iflag < 0 && (c.logFlags & LOG_RESULTS)) announce(c.sys, c.tag, time);

#if !VRX_WINDOWS_BUILD
    // Codes above 99 already carry the failure mark and are not marked twice. The check reads fvec
    // on start calls too, so the array must hold n readable values before the first evaluation.
    if (*iflag <= 99 && residualUnusable(n, fvec)) {
        if (*iflag < 1) {
            // Any start code is replaced by -1, so a code such as -15 loses its claim to evaluated
            // values. The trace then omits the residual and the counters stay unchanged.
            if (!quiet) say(0, "First evaluation failed for non-linear solver.\n");
            *iflag = -1;
        } else {
            if (!quiet) {
                say(0, "Residual was NaN or Inf.\n");
                say(0, "Non-linear solver will attempt to handle this problem.\n");
            }
            *iflag += 100;
        }
    }
#endif

    // Taken after the residual check, so that trace and counters see the adjusted code, and before
    // the core overwrites iflag.
    const int flag = *iflag;
    if ((c.logFlags & LOG_TRACE) && flag != 3 && flag != 5) {
        VRX_PRINT_VECTOR(n, x, c.names, 0);
        // With code -1 no usable residual exists yet, so only the start values are printed.
        if (flag != -1) {
            say(0, "Residual:");
            VRX_PRINT_VECTOR(n, fvec, nullptr, 0);
        }
        say(0, " ");
    }

    int* func = counterOf(c.QNLfunc, c.sys, c.QNLmax);
    int* jac = counterOf(c.QNLjac, c.sys, c.QNLmax);
    if (func && jac) {
        // Counts the work the caller did before this call. Codes of 1 or more are answered
        // requests, and -10 to -40 are starts that count a residual as well: -15 adds to both
        // counters, -25 to the residual counter only and -5 to neither.
        if (flag >= 1) {
            *func += 1;
            if (flag == 2) *jac += 1;
#if !VRX_WINDOWS_BUILD
            if (flag == 3) *jac -= 1;
#endif
        } else if (flag <= -10 && flag >= -40) {
            *func += 1;
            if (flag <= -11 && flag >= -19) *jac += 1;
        }
    }

#if VRX_WINDOWS_BUILD
    crvnl_WithNominal2(iflag, mode, n, x, fvec, fjac, tol, tol2, c.info, c.work, c.lwork,
                       c.iwork, c.nominal, c.names, c.iwork + 20, c.logFlags, c.gaussNewton);
#else
    crvnl_WithNominal2(iflag, mode, n, x, fvec, fjac, tol, tol2, c.info, c.work, c.lwork,
                       c.iwork, c.nominal, c.names, c.iwork + 20, c.logFlags, c.gaussNewton,
                       c.tight);
#endif
    // The core wants another evaluation, so control goes back to the caller. Everything below runs
    // once, when the solve has ended.
    if (*iflag >= 1) return;

    // Stands before the test of info, so tags are collected for successful and failed solves
    // alike.
    if (c.logFlags & LOG_TAGS) VrxKxResCollectNonlinearEquationTags(c.QNLmax, c.sys, c.tag);

    if (*c.info == 1) {
        if (c.logFlags & LOG_RESULTS) {
            const int sys = c.sys, qnlmax = c.QNLmax;
            crvnlinf1_(&sys, &n, x, fvec, c.QNLfunc, c.QNLjac, &qnlmax, c.names);
        }
        return;
    }
    // LOG_RESULTS overrides LOG_QUIET, so a failure is reported when both bits are set.
    if ((c.logFlags & LOG_RESULTS) || !quiet) {
        const int sys = c.sys, qnlmax = c.QNLmax;
        /* A too short work array (info -1) holds no factor to estimate from. */
        const bool factorInside = *c.info != -1;
#if VRX_WINDOWS_BUILD
        // In this build the vector at offset 2n behind the first 20 entries serves as the Jacobian
        // diagonal.
        crvnlerr_(&time, &sys, c.info, &n, &mode, &tol, x, fvec, c.QNLfunc, c.QNLjac, &qnlmax,
                  c.names, factorInside ? c.work + 20 + 2 * n : nullptr, c.tag);
#else
        // The offset 7n must match the place where crvnl_WithNominal2 puts the packed triangle.
        crvnlerr_(&time, &sys, c.info, &n, &mode, &tol, x, fvec, c.QNLfunc, c.QNLjac, &qnlmax,
                  c.names, factorInside ? c.work + 20 + 7 * n : nullptr, c.tag, c.phase,
                  c.logFlags, c.firstError);
#endif
    }
    // Set even when the report was suppressed, because the caller learns of the failure through
    // this flag.
    if (c.errorFlag) *c.errorFlag = 1;
}

/* The older drivers: through crvnl_, no residual check, simpler trace. */
void olderDriverStep(int* iflag, int mode, int n, double* x, double* fvec, double* fjac,
                     double tol, double tol2, int* info, double* work, int lwork, int* iwork,
                     int logFlags, int sys, double time, int* QNLfunc, int* QNLjac, int QNLmax,
                     const char* const* names, int* errorFlag)
{
    // Only the code -1 is announced here, whereas the newest driver announces every negative code.
    if (*iflag == -1 && (logFlags & LOG_RESULTS)) announce(sys, nullptr, time);
    const int flag = *iflag;
    if ((logFlags & LOG_TRACE) && flag != 3) VRX_PRINT_VECTOR(n, x, names, 0);
    int* func = counterOf(QNLfunc, sys, QNLmax);
    int* jac = counterOf(QNLjac, sys, QNLmax);
    // These drivers count answered requests only and give negative start codes no share in the
    // counters.
    if (func && jac && flag >= 1) {
        *func += 1;
        if (flag == 2) *jac += 1;
    }
    // Goes through the entry without nominal values, names or log flags, so the core neither
    // scales by nominals nor logs by name for these drivers.
    crvnl_(iflag, &mode, &n, x, fvec, fjac, &tol, &tol2, info, work, &lwork, iwork);
    if (*iflag >= 1) return;
    if (*info == 1) {
        if (logFlags & LOG_RESULTS) crvnlinf1_(&sys, &n, x, fvec, QNLfunc, QNLjac, &QNLmax, names);
        return;
    }
    if ((logFlags & LOG_RESULTS) || !(logFlags & LOG_QUIET)) {
        const double* factor = *info != -1 ? work + 20 + 7 * n : nullptr;
#if VRX_WINDOWS_BUILD
        // Replaces the packed-factor address with that of the diagonal vector, which is what this
        // build's report expects.
        if (*info != -1) factor = work + 20 + 2 * n;
        crvnlerr_(&time, &sys, info, &n, &mode, &tol, x, fvec, QNLfunc, QNLjac, &QNLmax, names,
                  factor, nullptr);
#else
        // The fixed arguments mean no tag, not initialization, no stop reason and no memory of
        // earlier failures, so each report carries the full list of causes.
        crvnlerr_(&time, &sys, info, &n, &mode, &tol, x, fvec, QNLfunc, QNLjac, &QNLmax, names,
                  factor, nullptr, -1, 0, nullptr);
#endif
    }
    if (errorFlag) *errorFlag = 1;
}

} // namespace

extern "C" void crvnon_(int* iflag, const int* mode, const int* n, double* x, double* fvec,
                        double* fjac, const double* tol, int* info, double* work,
                        const int* lwork, const int* logFlags, const int* sys, const double* time,
                        int* QNLfunc, int* QNLjac, const int* QNLmax, int* errorFlag)
{
    // The single tolerance serves as both tolerances, and the shared integer array replaces one
    // from the caller.
    olderDriverStep(iflag, *mode, *n, x, fvec, fjac, *tol, *tol, info, work, *lwork,
                    crvnonIntegerWork, *logFlags, *sys, *time, QNLfunc, QNLjac, *QNLmax, nullptr,
                    errorFlag);
}

extern "C" void crvnon2_(int* iflag, const int* mode, const int* n, double* x, double* fvec,
                         double* fjac, const double* tol, int* info, double* work,
                         const int* lwork, int* iwork, const int* logFlags, const int* sys,
                         const double* time, int* QNLfunc, int* QNLjac, const int* QNLmax,
                         int* errorFlag)
{
    // As crvnon_, but the integer work array comes from the caller, so solves that use separate
    // arrays do not disturb each other's integers.
    olderDriverStep(iflag, *mode, *n, x, fvec, fjac, *tol, *tol, info, work, *lwork, iwork,
                    *logFlags, *sys, *time, QNLfunc, QNLjac, *QNLmax, nullptr, errorFlag);
}

extern "C" void crvnon3_(int* iflag, const int* mode, const int* n, double* x, double* fvec,
                         double* fjac, const double* tol, const double* tol2, int* info,
                         double* work, const int* lwork, int* iwork, const int* logFlags,
                         const int* sys, const double* time, int* QNLfunc, int* QNLjac,
                         const int* QNLmax, int* errorFlag)
{
    // Adds a separate second tolerance to what crvnon2_ offers.
    olderDriverStep(iflag, *mode, *n, x, fvec, fjac, *tol, *tol2, info, work, *lwork, iwork,
                    *logFlags, *sys, *time, QNLfunc, QNLjac, *QNLmax, nullptr, errorFlag);
}

extern "C" void crvnon4_(int* iflag, const int* mode, const int* n, double* x, double* fvec,
                         double* fjac, const double* tol, const double* tol2, int* info,
                         double* work, const int* lwork, int* iwork, const int* logFlags,
                         const int* sys, const double* time, int* QNLfunc, int* QNLjac,
                         const int* QNLmax, const char* const* names, int* errorFlag)
{
    // Adds names for the unknowns, which the trace and both reports then print beside the values.
    olderDriverStep(iflag, *mode, *n, x, fvec, fjac, *tol, *tol2, info, work, *lwork, iwork,
                    *logFlags, *sys, *time, QNLfunc, QNLjac, *QNLmax, names, errorFlag);
}

extern "C" void crvnon5_(int* iflag, int mode, int n, double* x, double* fvec, double* fjac,
                         double tol, double tol2, int* info, double* work, int lwork, int* iwork,
                         int logFlags, int sys, double time, int* QNLfunc, int* QNLjac,
                         int QNLmax, const char* const* names, const double* nominal,
                         int* errorFlag)
{
    // Takes the newest path, including its residual check, with Gauss-Newton, tag, first-error
    // memory and tight tolerance switched off.
    crvnon7_(iflag, mode, n, x, fvec, fjac, tol, tol2, info, work, lwork, iwork, logFlags, 0, sys,
             time, QNLfunc, QNLjac, QNLmax, names, nominal, errorFlag, nullptr, 0, nullptr, 0);
}

extern "C" void crvnon6_(int* iflag, int mode, int n, double* x, double* fvec, double* fjac,
                         double tol, double tol2, int* info, double* work, int lwork, int* iwork,
                         int logFlags, int gaussNewton, int sys, double time, int* QNLfunc,
                         int* QNLjac, int QNLmax, const char* const* names,
                         const double* nominal, int* errorFlag)
{
    // Like crvnon5_, except that the caller chooses the Gauss-Newton switch.
    crvnon7_(iflag, mode, n, x, fvec, fjac, tol, tol2, info, work, lwork, iwork, logFlags,
             gaussNewton, sys, time, QNLfunc, QNLjac, QNLmax, names, nominal, errorFlag, nullptr,
             0, nullptr, 0);
}

extern "C" void crvnon7_(int* iflag, int mode, int n, double* x, double* fvec, double* fjac,
                         double tol, double tol2, int* info, double* work, int lwork, int* iwork,
                         int logFlags, int gaussNewton, int sys, double time, int* QNLfunc,
                         int* QNLjac, int QNLmax, const char* const* names,
                         const double* nominal, int* errorFlag, const char* tag, int phase,
                         int* firstError, int tight)
{
    // The struct is filled by position, so a field added or moved in NewestDriverCall must be
    // changed here and in crvnon8_ as well. Neighbouring integers would otherwise swap without a
    // compile error.
    NewestDriverCall c{info,    work,   lwork,  iwork, logFlags,  gaussNewton, sys,
                       QNLfunc, QNLjac, QNLmax, names, nominal,   errorFlag,   tag,
                       phase,   firstError, tight};
    newestDriverStep(iflag, mode, n, x, fvec, fjac, tol, tol2, time, c);
}

extern "C" void crvnon8_(int* iflag, int mode, int n, double* x, double* fvec, double* fjac,
                         double tol, double tol2, int* info, double* work, int lwork, int* iwork,
                         int logFlags, int gaussNewton, int sys, double time, int* QNLfunc,
                         int* QNLjac, int QNLmax, const char* const* names,
                         const double* nominal, int* errorFlag, const char* tag)
{
    // Takes a tag but no first-error flag, so each failure it reports prints the full help text,
    // and tight stays off.
    NewestDriverCall c{info,    work,   lwork,  iwork, logFlags, gaussNewton, sys,
                       QNLfunc, QNLjac, QNLmax, names, nominal,  errorFlag,   tag,
                       0,       nullptr, 0};
    newestDriverStep(iflag, mode, n, x, fvec, fjac, tol, tol2, time, c);
}
