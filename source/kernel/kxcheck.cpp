/* kxcheck: experiment, method and output checks. */
#include "kxcheck.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "kxaux.h"
#include "kxerr.h"
#include "kxresult.h"
#include "kxruntime.h"
#include "kxruntime_text.h"
#include "kxsim1.h"
#include "rsyaux.h"

namespace {

enum { ERROR = 2, WARNING = 1, REFUSED = 2 };

/* The first interval count a run cannot take: the largest integer, which is
 * also what a larger count in the input file reads as. */
constexpr int kMaxIntervals = INT_MAX;

ThreadCorvsimSimulator* current() { return corvsimGetThreadData(); }

int message(int number, int severity, const double* reals, const int* ints, const char* text = nullptr,
            int textlen = 0)
{
    kxerrs_(&severity, &number, reals, ints, text ? text : " ", text ? textlen : 1);
    return REFUSED;
}

void note(int blank, const char* text)
{
    int status = 0;
    rsyoli_(&blank, text, nullptr, nullptr, &status, static_cast<int>(std::strlen(text)));
}

/* Blank lines before the next note of the current item 0 check. */
int noteBlank = 0;

void methodNote(const char* text, const char* methodName)
{
    char line[160];
    sprintfC(line, "%s%.8s", text, methodName);
    note(noteBlank, line);
    noteBlank = 0;
}

bool isRkfix(const char* methodName) { return std::memcmp(methodName, "RKFIX   ", 8) == 0; }

/* The interval count that a grid size gives; false when it is beyond the
 * integer range, which no conversion may take. */
bool intervalCount(double span, double increment, int* count)
{
    const double n = std::round(span / increment);
    if (!(n < static_cast<double>(kMaxIntervals))) return false;
    *count = n < 1.0 ? 1 : static_cast<int>(n);
    return true;
}

void incrementNote(double value)
{
    char line[120];
    sprintfC(line, "... communication grid size dT changed to %-11.5e", value);
    note(0, line);
}

void countNote(int value)
{
    char line[120];
    sprintfC(line, "... number of communication intervals nCom changed to %d", value);
    note(0, line);
}

/* nInterval from Increment over the span; false (message 7) beyond the
 * integer range. */
bool recount(ThreadCorvsimSimulator* s)
{
    int count = 0;
    if (!intervalCount(s->StopTime - s->StartTime, s->Increment, &count)) {
        const double reals[1] = {s->Increment};
        const int ints[1] = {s->nInterval};
        message(7, ERROR, reals, ints);
        return false;
    }
    if (count != s->nInterval) {
        s->nInterval = count;
        countNote(count);
    }
    return true;
}

/* The tolerances a method with error control can work with. Both the
 * relative and the absolute tolerances on the scaled states y take the
 * value Tolerance, so the error weights are Tolerance * (|y| + 1): a state's
 * ratio to its weight stays below 1 / Tolerance. The methods invert the
 * weights, square these ratios in their norms (DEABM's sums them unscaled),
 * and weigh derivatives and differences the same way before they raise the
 * tolerances to what their arithmetic resolves. With the square of the
 * tolerance and of its reciprocal finite, and room to spare for
 * derivatives far larger than their states, all of that stays a finite
 * normal number; beyond the range the weights and norms overflow or
 * underflow: a method raised its tolerances to infinity or took a step
 * that is no number, and the model was evaluated there. The fixed-step
 * methods have no error control and take no tolerance. */
constexpr double kSmallestTolerance = 1e-150;
constexpr double kLargestTolerance = 1e150;

int toleranceForMethod(const ThreadCorvsimSimulator* s)
{
    if (s->iifix != 0) return 0;
    if (s->Tolerance >= kSmallestTolerance && s->Tolerance <= kLargestTolerance) return 0;
    const double reals[3] = {s->Tolerance, kSmallestTolerance, kLargestTolerance};
    kx_error_valn(ERROR, "aadsb2",
                  "Relative tolerance TolRel (=%e) must be in the range\n"
                  "%e ... %e for integration method %s\n"
                  "(the absolute tolerances TolAbs take the same value; beyond the range\n"
                  "the method's error weights and norms overflow or underflow).\n",
                  reals, 3, nullptr, 0, s->methodName, 8, 8);
    return REFUSED;
}

void reincrement(ThreadCorvsimSimulator* s, double d)
{
    const double old = s->Increment;
    s->Increment = d;
    if (std::fabs(d - old) > 100.0 * s->eps) incrementNote(d);
}

/* The time grid vector the input file gave, null when none. */
const double* gridVector(const ThreadCorvsimSimulator* s)
{
    return s->tgrid && s->ntgrid > 0 ? static_cast<const double*>(rsyWorkAddress(s->tgrid, 3)) : nullptr;
}

/* What a run's fixed steps are counted over: on a time grid the grid's
 * span, from its first time to its last; else the span from the start to
 * the stop time, or a communication step longer than it. */
double fixedStepSpan(const ThreadCorvsimSimulator* s)
{
    const double* grid = s->grid == 2 ? gridVector(s) : nullptr;
    if (grid) return grid[s->ntgrid - 1] - grid[0];
    return std::fmax(s->StopTime - s->StartTime, s->Increment);
}

int methodItem(ThreadCorvsimSimulator* s)
{
    int ierr = 0;
    const int ints[1] = {s->Algorithm};
    if (s->Algorithm <= 0) return message(10, ERROR, nullptr, ints);
    int number = s->Algorithm, mode = 0;
    char name[8];
    aads18_(&number, name, &mode, &ierr, 8);
    if (ierr != 0) return message(10, ERROR, nullptr, ints);
    const int* nf = s->DIM12to20;
    if (s->ftype == 1 && s->iintm != 1) {
        message(11, ERROR, nullptr, nullptr, s->methodName, 8);
        CorvsimMessage("The selected solver is not a DAE solver. Either select\na solver that supports "
                       "DAEs or disable DAE mode\n(Advanced.Define.DAEsolver = false).\n");
        return REFUSED;
    }
    if (s->ftype == 2 && s->iintm == 0 && (nf[1] > 0 || nf[2] > 0 || nf[3] > 0)) {
        const int groups[3] = {nf[1], nf[2], nf[3]};
        return message(12, ERROR, nullptr, groups, s->methodName, 8);
    }
    if (s->ftype == 2 && s->Algorithm == 10 && nf[1] > 0) {
        const int groups[1] = {nf[1]};
        return message(13, ERROR, nullptr, groups);
    }
    if (s->ftype == 3 && s->iintm != 3) return message(77, ERROR, nullptr, nullptr, s->methodName, 8);
    if (s->ftype != 3 && s->iintm == 3) return message(78, ERROR, nullptr, nullptr);
    if (toleranceForMethod(s) != 0) return REFUSED;
    aads12_(nullptr, &ierr);
    return 0;
}

int compatibility(ThreadCorvsimSimulator* s)
{
    noteBlank = 1;
    if (s->iimod == 0) {
        if (s->h0 > 0) methodNote("... Initial stepsize H0 ignored for used integration method ", s->methodName);
        if (s->hmax > 0)
            methodNote("... Maximum stepsize HMAX ignored for used integration method ", s->methodName);
        if (s->ordmax > 0)
            methodNote("... Maximum integrator order ORDMAX ignored for used integration method ",
                       s->methodName);
    }
    if (s->iismin == 0 && s->hmin > 0)
        methodNote("... Minimum stepsize HMIN ignored for used integration method ", s->methodName);
    if (s->jac != 0) {
        if (s->ftype == 2 || (s->ftype == 0 && s->iintm == 2)) {
            message(1, WARNING, nullptr, nullptr);
            s->jac = 0;
        }
        else if (s->iijac == 0) {
            methodNote("... Symbolic calculation of Jacobian not used by integration method ",
                       s->methodName);
        }
    }
    if (s->ftype == 2) {
        if (s->iintm == 0 && s->f5 == 1) return message(2, ERROR, nullptr, nullptr);
        if (s->iintm == 1 && (s->f5 == 1 || (s->f3 == 1 && s->f4 == 1))) {
            const int flags[3] = {s->f3, s->f4, s->f5};
            return message(3, ERROR, nullptr, flags, s->methodName, 8);
        }
        if (s->Algorithm == 10 && s->f3 == 1) return message(4, ERROR, nullptr, nullptr);
    }
    if (isRkfix(s->methodName) && s->grid == 3) return message(70, ERROR, nullptr, nullptr);
    /* the run preparation checks again what the model's sampling makes of
     * the fixed step */
    if (s->iifix != 0 && s->MaxFixedStep > 0 && !kxFixedStepsFit(s->MaxFixedStep, fixedStepSpan(s)))
        return REFUSED;
    return 0;
}

int experimentItem(int item)
{
    ThreadCorvsimSimulator* s = current();
    const double span = s->StopTime - s->StartTime;
    const double times[2] = {s->StopTime, s->StartTime};
    switch (item) {
    case 1:
        /* a time that is no finite number compares false with everything */
        if (!std::isfinite(s->StartTime) || !std::isfinite(s->StopTime) || s->StopTime < s->StartTime)
            return message(5, ERROR, times, nullptr);
        return 0;
    case 2:
        if (s->StopTime < s->StartTime) return message(38, ERROR, times, nullptr);
        if (span > 0 && s->Increment > 0 && s->nInterval >= 1) {
            const double d = span / s->nInterval;
            if (d <= s->Increment) reincrement(s, d);
            else if (!recount(s)) return REFUSED;
        }
        return 0;
    case 3: {
        const double reals[1] = {s->Increment};
        const int ints[1] = {s->nInterval};
        if (!std::isfinite(s->Increment) || s->Increment < 0) return message(6, ERROR, reals, nullptr);
        if (s->Increment == 0 && s->nInterval < 1) return message(7, ERROR, reals, ints);
        if (s->Increment > 0 && s->nInterval >= 1 && span > 0 && !recount(s)) return REFUSED;
        return 0;
    }
    case 4: {
        const double reals[1] = {s->Increment};
        const int ints[1] = {s->nInterval};
        if (s->nInterval < 0) return message(8, ERROR, nullptr, ints);
        /* the input file's reader saturates a count beyond the integer range
         * here: that many intervals would run and write for ever */
        if (s->nInterval >= kMaxIntervals) {
            kxPrintf(2, "Number of communication intervals nCom (=%d) is too large\n(at most %d).\n",
                     s->nInterval, kMaxIntervals - 1);
            return REFUSED;
        }
        if (s->nInterval == 0 && s->Increment <= 0) return message(7, ERROR, reals, ints);
        if (s->nInterval > 0 && s->Increment > 0 && span > 0) reincrement(s, span / s->nInterval);
        return 0;
    }
    case 5: {
        const double reals[1] = {s->Tolerance};
        if (!std::isfinite(s->Tolerance) || s->Tolerance <= 0) return message(9, ERROR, reals, nullptr);
        return 0;
    }
    case 6:
        if (!std::isfinite(s->MaxFixedStep)) {
            kxPrintf(2, "Maximum fixed step size MaxFixedStep (=%e) must be a finite number.\n",
                     s->MaxFixedStep);
            return REFUSED;
        }
        return 0;
    case 7:
        return methodItem(s);
    case 0:
        return compatibility(s);
    default:
        return 0;
    }
}

}  // namespace

namespace {

/* The method settings: the accepted range of each item. */
struct Setting {
    int message;
    bool real;
    double low, high; /* inclusive; high < low: no upper limit */
    bool strictLow;
};

const Setting settings[26] = {
    {14, false, 1, 5, false},  {15, false, 1, 0, false},  {16, false, 1, 3, false},
    {17, false, 0, 1, false},  {69, false, 0, 1, false},  {18, false, 0, -1, false},
    {19, false, 0, 2, false},  {20, false, 0, 2, false},  {21, false, 0, 1, false},
    {22, false, 0, 1, false},  {23, false, 0, 1, false},  {24, false, 0, 1, false},
    {25, false, 0, -1, false}, {26, false, 1, 0, false},  {27, false, 0, -1, false},
    {28, false, 0, -1, false}, {29, true, 0, -1, false},  {30, true, 0, -1, false},
    {31, true, 0, -1, false},  {32, true, 0, -1, false},  {33, true, 0, -1, true},
    {34, false, 1, 0, false},  {35, true, 0, -1, false},  {73, false, 0, 1, false},
    {75, true, 0, -1, true},   {74, false, 0, 2, false},
};

void* settingValue(ThreadCorvsimSimulator* s, int item)
{
    void* values[26] = {&s->grid,   &s->nt,     &s->dense,  &s->evgrid, &s->evu,    &s->evuord,
                        &s->error,  &s->jac,    &s->xd0c,   &s->f3,     &s->f4,     &s->f5,
                        &s->debug,  &s->pdebug, &s->fmax,   &s->ordmax, &s->hmax,   &s->hmin,
                        &s->h0,     &s->teps,   &s->eveps,  &s->eviter, &s->delaym, &s->fexcep,
                        &s->tscale, &s->shared};
    return values[item - 1];
}

bool inRange(const Setting& r, double v)
{
    if (r.real && !std::isfinite(v)) return false;
    if (r.strictLow ? !(v > r.low) : !(v >= r.low)) return false;
    return r.high < r.low || v <= r.high;
}

const char outputNames[] =
    "lprec   lx      lxd     lu      ly      lz      lw      la      lperf   levent  lres    "
    "lshare  lform   ";

}  // namespace

extern "C" {

int aadsb2_(const int* item, int* ierr)
{
    *ierr = experimentItem(*item);
    return 0;
}

int aadsb3_(const int* item, int* ierr)
{
    ThreadCorvsimSimulator* s = current();
    *ierr = 0;
    if (*item < 1 || *item > 26) return 0;
    const Setting& r = settings[*item - 1];
    void* value = settingValue(s, *item);
    const double v = r.real ? *static_cast<double*>(value) : *static_cast<int*>(value);
    if (!inRange(r, v)) {
        const double reals[1] = {v};
        const int ints[1] = {static_cast<int>(r.real ? 0 : v)};
        if (*item == 24 || *item == 26) {
            message(r.message, WARNING, reals, ints);
            *static_cast<int*>(value) = 1;
        }
        else {
            *ierr = message(r.message, ERROR, reals, ints);
            return 0;
        }
    }
    if (*item == 16) {
        int ignored = 0;
        aads12_(nullptr, &ignored);
    }
    if ((*item == 17 || *item == 18) && s->hmax > 0 && s->hmin > 0 && s->hmin > s->hmax) {
        s->hmin = s->hmax;
        note(1, "... minimum stepsize HMIN bigger than maximum stepsize HMAX.");
        char line[80];
        sprintfC(line, "    Reduced to HMIN = %8.1e (= HMAX)", s->hmin);
        note(0, line);
    }
    return 0;
}

int aadsb4_(void)
{
    ThreadCorvsimSimulator* s = current();
    const double* grid = gridVector(s);
    if (grid) {
        for (int i = 2; i <= s->ntgrid; ++i) {
            if (grid[i - 1] > grid[i - 2]) continue;
            const int ints[2] = {i, i - 1};
            const double reals[2] = {grid[i - 1], grid[i - 2]};
            message(37, ERROR, reals, ints);
            break;
        }
        /* a grid vector that does not increase cannot be used */
        bool increasing = true;
        for (int i = 2; i <= s->ntgrid; ++i) increasing = increasing && grid[i - 1] > grid[i - 2];
        if (increasing) return 0;
    }
    if (s->grid != 2) return 0;
    if (isRkfix(s->methodName)) {
        s->grid = 1;
        message(71, WARNING, nullptr, nullptr);
    }
    else {
        s->grid = 3;
        message(36, WARNING, nullptr, nullptr);
    }
    return 0;
}

int aadsb5_(const int* item, int* ierr)
{
    ThreadCorvsimSimulator* s = current();
    *ierr = 0;
    if (*item < 1 || *item > 13) return 0;
    int* values[13] = {&s->lprec, &s->lx, &s->lxd,   &s->lu,   &s->ly,     &s->lz,   &s->lw,
                       &s->la,    &s->lperf, &s->levent, &s->lres, &s->lshare, &s->lform};
    const int v = *values[*item - 1];
    if (v == 0 || v == 1 || (*item == 11 && v == 2)) return 0;
    const int ints[1] = {v};
    *ierr = message(60, ERROR, nullptr, ints, outputNames + 8 * (*item - 1), 8);
    return 0;
}

int kxFixedStepsFit(double h, double span)
{
    /* the integrators count a run's fixed steps from its start; one more
     * than the span holds may end past it */
    const int most = INT_MAX - 1;
    if (span / h < most) return 1;
    const double reals[2] = {h, span};
    kx_error_valn(ERROR, "aadsb2",
                  "Maximum fixed step size MaxFixedStep (=%e) is too small\n"
                  "for the time span %e (at most %d fixed steps).\n",
                  reals, 2, &most, 1, nullptr, 0, 0);
    return 0;
}

int aadsbc_(int* ierr)
{
    *ierr = 0;
    int status = 0;
    static const int experiment[7] = {1, 2, 3, 4, 5, 6, 7};
    for (int item : experiment) {
        aadsb2_(&item, &status);
        if (status != 0) return *ierr = 1, 0;
    }
    for (int item = 1; item <= 27; ++item) {
        aadsb3_(&item, &status);
        if (status != 0) return *ierr = 1, 0;
    }
    const int zero = 0;
    aadsb2_(&zero, &status);
    if (status != 0) return *ierr = 1, 0;
    aadsb4_();
    for (int item = 1; item <= 12; ++item) {
        aadsb5_(&item, &status);
        if (status != 0) return *ierr = 1, 0;
    }
    return 0;
}

}  // extern "C"
