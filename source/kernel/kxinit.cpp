/* kxinit: consistent start values before a run (see kxinit.h). The
 * classification, the action, the working record, the write-back and the
 * printouts come first; then the two solvers with their event passes and the
 * model evaluations of the start point. Everything reaches the model through
 * the block-call wrappers of kxblocks on the current instance. Frames between
 * here and the model hold no objects with destructors: storage is malloc'd
 * and released on every return. */
#include "kxinit.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "acorvsim.h"
#include "amat.h"
#include "aprint.h"
#include "crvf.h"
#include "kxblocks.h"
#include "kxopt.h"
#include "kxprepare.h"
#include "kxres.h"
#include "kxruntime.h"
#include "kxruntime_text.h"
#include "kxuse1.h"
#include "rsyaux.h"

namespace {

/* ---- the current instance's arrays ------------------------------------------ */

double* reals(KxWorkIndex index)
{
    // An index of 0 means that the instance has no such array, and callers get a null pointer they
    // can test instead of an address.
    return index ? static_cast<double*>(rsyWorkAddress(index, 3)) : nullptr;
}

int* integers(KxWorkIndex index)
{
    return index ? static_cast<int*>(rsyWorkAddress(index, 1)) : nullptr;
}

ThreadCorvsimSimulator* instance() { return corvsimGetThreadData(); }

/* ---- texts --------------------------------------------------------------------- */

/* Makes room for a text of n characters (the formatter needs two more). */
bool reserve(InitialValueStruct* s, size_t n)
{
    // A record without a usable buffer falls back to its built-in one, starting as an empty
    // string, so the strlen below has something to read.
    if (!s->text || s->textSize <= 0) {
        s->text = s->textBuffer;
        s->textSize = KX_INITIAL_TEXT_SIZE;
        s->text[0] = '\0';
    }
    if (n + 2 <= static_cast<size_t>(s->textSize)) return true;
    // The old buffer stays in place when malloc fails. The caller then still has a valid, shorter
    // text to write into.
    char* bigger = static_cast<char*>(std::malloc(n + 2));
    if (!bigger) return false;
    // The text so far must survive the move because vformat may be appending to it at a position
    // above 0.
    std::memcpy(bigger, s->text, std::strlen(s->text) + 1);
    // The built-in buffer is part of the record and must not go to free, hence the comparison
    // before each release of the text.
    if (s->text != s->textBuffer) std::free(s->text);
    s->text = bigger;
    s->textSize = static_cast<int>(n + 2);
    return true;
}

/* Formats into s->text from position at, growing the buffer so that long
 * names are never cut (only when memory runs out); returns the length. */
size_t vformat(InitialValueStruct* s, size_t at, const char* format, va_list args)
{
    // Formatting runs twice, first without a buffer to measure and then for real. The first run
    // uses up its argument list, so it works on a copy. An argument must not point into s->text,
    // since reserve may free that memory between the two runs.
    va_list copy;
    va_copy(copy, args);
    const int n = vsnprintfC(nullptr, 0, format, copy);
    va_end(copy);
    reserve(s, at + static_cast<size_t>(n > 0 ? n : 0));
    // Reached when reserve failed. If position at leaves no room for a character and the
    // terminator, the text stays unchanged; otherwise the call below cuts the new part to what is
    // left.
    if (at + 2 > static_cast<size_t>(s->textSize)) return std::strlen(s->text);
    vsnprintfC(s->text + at, static_cast<size_t>(s->textSize) - at, format, args);
    return std::strlen(s->text);
}

// Returns the length of the whole text, not of the added part, so the result can go straight in as
// the next at to build a line or message in pieces.
size_t format(InitialValueStruct* s, size_t at, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const size_t length = vformat(s, at, format, args);
    va_end(args);
    return length;
}

// Starts at position 0 and so overwrites whatever the buffer held. A message being assembled with
// format must be printed before the next say.
void say(InitialValueStruct* s, int severity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vformat(s, 0, format, args);
    va_end(args);
    aprint(severity, s->text);
}

int logFlags()
{
    const int type = 2;
    int value = 0, ierr = 0;
    blosii_(&type, &value, &ierr);
    return value;
}

// LOG_DETAILS covers the two bits 0x40 and 0x80. A test with & succeeds when either is set, so the
// summary bit alone also turns on the outputs tested against LOG_DETAILS.
enum : int { LOG_SUMMARY = 0x40, LOG_DETAILS = 0xC0, LOG_STRUCTURE = 0x100 };

/* ---- classification ------------------------------------------------------------ */

enum Role { NONE, TUNER, RESIDUE, DESIRED, CONTINUE };

/* Role of a row by category (1..6) and kind (fixed, free, desired, continuing). */
const Role kRoles[7][4] = {
    {NONE, NONE, NONE, NONE},
    {NONE, TUNER, TUNER, TUNER},             /* parameter */
    {NONE, TUNER, TUNER, CONTINUE},          /* state */
    {RESIDUE, NONE, DESIRED, CONTINUE},      /* state derivative */
    {RESIDUE, NONE, DESIRED, CONTINUE},      /* output */
    {NONE, TUNER, TUNER, TUNER},             /* input */
    {RESIDUE, NONE, DESIRED, CONTINUE},      /* auxiliary variable */
};

/* Kind a row returns to with resetKinds: parameters, states and inputs are
 * fixed, what the model computes from them is free. */
const unsigned char kDefaultKind[7] = {0, 0, 0, 1, 1, 0, 1};

// The limits are checked before the table is read, so a row with a category outside 1 to 6 or a
// kind above 3 takes no part. For example, a free state (2, 1) gives a tuner and a fixed
// derivative (3, 0) gives a residue; together they ask for the state at which that derivative has
// its required value.
Role roleOf(const AcorvsimInitialEntry& e)
{
    if (e.category < 1 || e.category > 6 || e.kind > 3) return NONE;
    return kRoles[e.category][e.kind];
}

bool isModelCategory(int category) { return category >= 1 && category <= 6; }

/* The model array each category binds to, with its length, and the section
 * of the block real work array that mirrors outputs and auxiliary variables. */
struct Binding {
    // Indexed directly by category; element 0 of these arrays stays unused.
    double* array[7];
    long long length[7];
    double* section[7];
    long long sectionLength[7];
    // Cursor per category, moved on by bindNext. A pass over the rows needs a fresh Binding, or it
    // would go on where the last pass stopped.
    int next[7];
};

Binding bindings()
{
    ThreadCorvsimSimulator* b = instance();
    Binding m;
    std::memset(&m, 0, sizeof m);
    m.array[1] = reals(b->dpIndex), m.length[1] = b->dpLength;
    m.array[2] = reals(b->x0), m.length[2] = b->x0Length;
    m.array[3] = reals(b->xd0), m.length[3] = b->xd0Length;
    m.array[4] = reals(b->yBlock), m.length[4] = b->NY;
    m.array[5] = reals(b->uBlock), m.length[5] = b->NU;
    m.array[6] = reals(b->wBlock), m.length[6] = b->NW;
    // A missing array gets length 0, so bindNext returns null for it and fitsTheModel refuses rows
    // that would need it.
    for (int c = 1; c <= 6; ++c)
        if (!m.array[c]) m.length[c] = 0;
    double* rw = reals(b->rwIndex);
    const int* iw = integers(b->iwIndex);
    // The first three integers give the offset of the outputs, their number and the number of
    // auxiliary variables. With 10, 3 and 2 the outputs are mirrored at rw[10] to rw[12] and the
    // auxiliary variables at rw[13] and rw[14], which needs a length of at least 15. The sum is
    // formed in long long so that it cannot overflow an int. If the layout does not fit, the
    // mirrors stay null.
    if (rw && iw && b->iwLength >= 3 && iw[0] >= 0 && iw[1] >= 0 && iw[2] >= 0 &&
        static_cast<long long>(iw[0]) + iw[1] + iw[2] <= b->rwLength) {
        m.section[4] = rw + iw[0], m.sectionLength[4] = iw[1];
        m.section[6] = rw + iw[0] + iw[1], m.sectionLength[6] = iw[2];
    }
    return m;
}

/* The next element of the row's category (counted per category in row
 * order), with its mirror in the block's work array when there is one. */
double* bindNext(Binding& m, int category, double** mirror)
{
    // The cursor moves even when the element does not exist, which keeps later rows aligned with
    // their elements. Callers must therefore call this exactly once for each row of a model
    // category, in row order.
    const int k = m.next[category]++;
    if (mirror) *mirror = m.section[category] && k < m.sectionLength[category]
                              ? m.section[category] + k : nullptr;
    return k < m.length[category] ? m.array[category] + k : nullptr;
}

/* Scaled difference of v from the target t with scale s. */
double scaledDifference(double v, double t, double s)
{
    // A target clearly away from zero gives the relative error, one near zero the error in units
    // of the scale, which avoids dividing by almost nothing. Target 200, scale 1 and value 202
    // give 0.01; target 0, scale 10 and value 0.5 give 0.05.
    return std::fabs(t) > 1e-4 * s ? v / t - 1.0 : (v - t) / s;
}

double scaleOf(const AcorvsimInitialEntry& e)
{
    return acorvsimGetScale(e.minimum, e.maximum, e.nominal);
}

const char* nameOf(const AcorvsimRecord* r, int row)
{
    return r->initialName && r->initialName[row] ? r->initialName[row] : "";
}

// The residue is 0 where a model value equals its required value. The pointers are followed
// without a test: fitsTheModel has made sure beforehand that the rows have elements. The values
// are those of the last model evaluation, so evaluate first.
void computeResidues(InitialValueStruct* s)
{
    for (int k = 0; k < s->nResidue; ++k)
        s->residue[k] = scaledDifference(*s->fixedOutputPointer[k], s->fixedOutput[k],
                                         s->residueScale[k]);
}

/* Storage of one calculation: the real block, the pointer block and the two
 * name arrays, zero-filled; false when any of them cannot be had. */
bool allocate(InitialValueStruct* s)
{
    const size_t nt = static_cast<size_t>(s->nTuner), nr = static_cast<size_t>(s->nResidue),
                 nd = static_cast<size_t>(s->nDesired);
    // The count must match the partition below: nine arrays of nt, three of nr, three of nd, one
    // spare element after tuner and one for the criterion after the residues. With nt = 2, nr = 1
    // and nd = 1 this is 26 elements, and desiredOutput takes the last, index 25. A new array
    // needs a change in both places.
    double* r = static_cast<double*>(std::calloc(9 * nt + 3 * nr + 3 * nd + 2, sizeof(double)));
    double** p = static_cast<double**>(std::calloc(nt + nr + nd + 1, sizeof(double*)));
    const char** tn = static_cast<const char**>(std::calloc(nt + 1, sizeof(char*)));
    const char** rn = static_cast<const char**>(std::calloc(nr + 1, sizeof(char*)));
    // The pointers are stored before the test, so that kxInitialClose releases whatever was
    // obtained when one of the requests fails.
    s->tuner = r, s->tunerPointer = p, s->tunerName = tn, s->residueName = rn;
    if (!r || !p || !tn || !rn) return false;
    s->tunerScale = r + nt + 1;
    s->tunerWeight = s->tunerScale + nt;
    s->tunerTypical = s->tunerWeight + nt;
    s->tunerLow = s->tunerTypical + nt;
    s->tunerHigh = s->tunerLow + nt;
    s->tunerMin = s->tunerHigh + nt;
    s->tunerMax = s->tunerMin + nt;
    s->desiredTuner = s->tunerMax + nt;
    // residue and functions are the same storage: the first nr functions are the residues and the
    // element after them is the criterion. Writing a residue therefore also sets what the
    // optimiser receives.
    s->functions = s->residue = s->desiredTuner + nt;
    s->fixedOutput = s->functions + nr + 1;
    s->residueScale = s->fixedOutput + nr;
    s->outputScale = s->residueScale + nr;
    s->outputWeight = s->outputScale + nd;
    s->desiredOutput = s->outputWeight + nd;
    s->fixedOutputPointer = p + nt;
    s->desiredOutputPointer = s->fixedOutputPointer + nr;
    return true;
}

/* Every row of a model category must have its element in the model: a
 * record written for another model would otherwise bind past the arrays. */
bool fitsTheModel(InitialValueStruct* s, const AcorvsimRecord* r, int rows)
{
    const Binding m = bindings();
    int count[7] = {0};
    for (int i = 0; i < rows; ++i)
        if (isModelCategory(r->initialData[i].category)) ++count[r->initialData[i].category];
    for (int c = 1; c <= 6; ++c) {
        // Fewer rows than the model has elements are accepted; the elements left over are simply
        // not bound.
        if (count[c] <= m.length[c]) continue;
        say(s, 2,
            "The initial values do not fit the model: %d values of category %d,\n"
            "but the model has %lld.\n",
            count[c], c, m.length[c]);
        return false;
    }
    return true;
}

/* A start value that is no finite number passes every range and role, and
 * a run from it can only carry it on. */
bool finiteStartValues(InitialValueStruct* s, const AcorvsimRecord* r, int rows)
{
    for (int i = 0; i < rows; ++i) {
        const AcorvsimInitialEntry& e = r->initialData[i];
        // Rows outside the model categories are never placed in the model, so their values are not
        // looked at.
        if (!isModelCategory(e.category) || std::isfinite(e.value)) continue;
        say(s, 2, "Initial value %s = %e is not a finite number.\n", nameOf(r, i), e.value);
        return false;
    }
    return true;
}

/* Nor is a calculated point with such a value an initial point: it would go
 * into a run, a linearisation or a trimmed input file. */
bool finiteResult(InitialValueStruct* s, const AcorvsimRecord* r, int rows)
{
    // Reads the model arrays and not the record, since this check runs before writeBack. A bad
    // result thus leaves the values in the record as they were.
    Binding m = bindings();
    for (int i = 0; i < rows; ++i) {
        const int category = r->initialData[i].category;
        if (!isModelCategory(category)) continue;
        const double* element = bindNext(m, category, nullptr);
        if (!element || std::isfinite(*element)) continue;
        say(s, 2, "Calculated value %s = %e is not a finite number.\n", nameOf(r, i), *element);
        return false;
    }
    return true;
}

/* Values outside their ranges are moved in when they are off by
 * less than 1e-4 of their scale (rounding of a written file); a continued
 * run keeps its values. */
bool repairRanges(InitialValueStruct* s, AcorvsimRecord* r, int rows)
{
    for (int i = 0; i < rows; ++i) {
        AcorvsimInitialEntry& e = r->initialData[i];
        // A range counts only when its maximum lies above its minimum; equal or reversed limits
        // mean that there is none.
        if (!(e.maximum > e.minimum) || (e.value >= e.minimum && e.value <= e.maximum)) continue;
        say(s, 2, "Initial value %s = %e is not in the\ndefined range %e ... %e\n", nameOf(r, i),
            e.value, e.minimum, e.maximum);
        if (e.kind == 3) {
            say(s, 2, "Ignoring the range for continue simulation.\n");
            continue;
        }
        // With a scale of 1 and a minimum of 0, a value of -0.00005 is set to 0, while -0.01 is
        // refused and ends the calculation. The corrected value goes into the record itself.
        const double near = 1e-4 * scaleOf(e);
        if (e.value < e.minimum && e.minimum - e.value < near) {
            e.value = e.minimum;
        } else if (e.value > e.maximum && e.value - e.maximum < near) {
            e.value = e.maximum;
        } else {
            return false;
        }
        say(s, 2, "Moving into range.\n");
    }
    return true;
}

/* The action from the counts, with its announcement; -1 refused. */
int chooseAction(InitialValueStruct* s, bool continued, int ftype)
{
    // Tested first: a continued run takes its values as they are, even if the record also holds
    // tuners or residues.
    if (continued) {
        say(s, 0, "... starting from known values.\n");
        return 0;
    }
    // Nothing is unknown and nothing is required, so one evaluation of the model is enough.
    // Desired values alone do not change this, because without tuners nothing could be moved
    // towards them.
    if (s->nTuner == 0 && s->nResidue == 0) return 0;
    if (ftype != 0) {
        say(s, 2,
            "Presently, initial value calculation via optimization or solution\nof a non-linear "
            "equation is only possible for ODEs. Since the \nmodel is no ODE, the initial value "
            "calculation is stopped\n");
        return -1;
    }
    // As many unknowns as equations: the solution leaves no freedom for desired values, which the
    // second message says.
    if (s->nTuner == s->nResidue) {
        if (s->nDesired == 0)
            say(s, 0,
                "... solving initial value problem with non-linear equation solver\n    (%d "
                "non-linear equations, tolerance=%e).\n",
                s->nTuner, s->tolerance);
        else
            say(s, 0,
                "... solving initial value problem with non-linear equation solver\n    (%d "
                "non-linear equations, tolerance=%e,\n     %d desired values are ignored).\n",
                s->nTuner, s->tolerance, s->nDesired);
        return 1;
    }
    // The surplus tuners are the freedom that the optimiser uses to reduce the criterion. Three
    // tuners and two residues leave one such degree of freedom.
    if (s->nTuner > s->nResidue) {
        say(s, 0,
            "... solving initial value problem via optimization with\n    %d tuners and %d "
            "equality constraints (tolerance=%e).\n",
            s->nTuner, s->nResidue, s->tolerance);
        return 2;
    }
    say(s, 2,
        "Initial value problem is not well-defined:\n   Number of free or desired\n       states, "
        "parameters and inputs     = %d (nTuner)\n   Number of fixed state derivatives,\n       "
        "outputs and auxiliary variables   = %d (nResidue)\n\nOne of the following relations must "
        "hold:\n   - nTuner=0 and nResidue=0 (is directly solved)\n   - nTuner=nResidue (is solved "
        "by non-linear equation solver)\n   - nTuner>nResidue (is solved by optimization)\n\nIf "
        "e.g., nTuner < nResidue, the problem is overconstrained.\n",
        s->nTuner, s->nResidue);
    return -1;
}

/* The record's start values of outputs and auxiliary variables (and
 * of inputs for an instance of a calling program) go into the model. */
void placeStartValues(const AcorvsimRecord* r, int rows, int quiet)
{
    Binding m = bindings();
    for (int i = 0; i < rows; ++i) {
        const AcorvsimInitialEntry& e = r->initialData[i];
        if (!isModelCategory(e.category)) continue;
        double* mirror = nullptr;
        double* element = bindNext(m, e.category, &mirror);
        if (!element) continue;
        // The mirror in the work array gets the same number, so that the two copies of an output
        // or auxiliary variable agree.
        if (e.category == 4 || e.category == 6) {
            *element = e.value;
            if (mirror) *mirror = e.value;
        } else if (e.category == 5 && quiet) {
            *element = e.value;
        }
    }
}

/* A DAE's iteration variables take the nominals the diagnostics
 * collected for them (only as many as the table holds). */
void takeIterationNominals(AcorvsimRecord* r, int rows)
{
    ThreadCorvsimSimulator* b = instance();
    const int n = b->DIM12to20[1];
    // The rows concerned start 2 * n places before the end of the record. With 20 rows and n = 3
    // they are rows 14 to 16, and the last three rows stay untouched. k must be positive, or a
    // short record would be indexed below its start.
    const int k = rows - 2 * n;
    if (n <= 0 || k <= 0 || !b->iterationNominals || !b->diagnostics) return;
    const int available = b->diagnostics->iterationNameCapacity;
    for (int j = 0; j < n && j < available && k + j < rows; ++j)
        r->initialData[k + j].nominal = b->iterationNominals[j];
}

/* Each row to its element and its role. 0, or 1 after an internal
 * error (printed). */
int classify(InitialValueStruct* s, AcorvsimRecord* r, int rows)
{
    Binding m = bindings();
    int iTuner = 0, iDesired = 0, iResidue = 0;
    for (int i = 0; i < rows; ++i) {
        const AcorvsimInitialEntry& e = r->initialData[i];
        if (!isModelCategory(e.category)) continue;
        double* mirror = nullptr;
        double* element = bindNext(m, e.category, &mirror);
        const Role role = roleOf(e);
        // A continued value goes straight into the model and takes no place in the arrays of the
        // solvers.
        if (role == CONTINUE && element) {
            *element = e.value;
            if (mirror) *mirror = e.value;
        } else if (role == TUNER) {
            // The arrays were sized from the counts that kxInitial2 made with the same roleOf. The
            // test comes before the writes, so a mismatch ends in a message and not in a write
            // past the end.
            if (iTuner >= s->nTuner) {
                say(s, 2, "internal error: iTuner (=%d) > nTuner (=%d)\n", iTuner + 1, s->nTuner);
                return 1;
            }
            // The name is borrowed from the record and not copied, so the record's names must stay
            // in place until kxInitialClose.
            s->tunerName[iTuner] = nameOf(r, i);
            // The value in the record is the target of the criterion. The starting point of the
            // iteration is read later from the model through tunerPointer, and the two can differ.
            s->desiredTuner[iTuner] = e.value;
            s->tunerWeight[iTuner] = e.weight;
            s->tunerMin[iTuner] = e.minimum;
            s->tunerMax[iTuner] = e.maximum;
            s->tunerScale[iTuner] = scaleOf(e);
            s->tunerPointer[iTuner] = element;
            ++iTuner;
        } else if (role == DESIRED) {
            if (iDesired >= s->nDesired) {
                say(s, 2, "internal error: iDesired (=%d) > nDesired (=%d)\n", iDesired + 1,
                    s->nDesired);
                return 1;
            }
            s->desiredOutput[iDesired] = e.value;
            s->outputWeight[iDesired] = e.weight;
            s->outputScale[iDesired] = scaleOf(e);
            s->desiredOutputPointer[iDesired] = element;
            ++iDesired;
        } else if (role == RESIDUE) {
            if (iResidue >= s->nResidue) {
                say(s, 2, "internal error: iResidue (=%d) > nResidue (=%d)\n", iResidue + 1,
                    s->nResidue);
                return 1;
            }
            s->residueName[iResidue] = nameOf(r, i);
            s->fixedOutput[iResidue] = e.value;
            s->residueScale[iResidue] = scaleOf(e);
            s->fixedOutputPointer[iResidue] = element;
            ++iResidue;
        }
    }
    // The guards above catch too many rows; this one also catches too few, which would leave
    // entries with a null pointer and a scale of 0 for the solvers to use.
    if (iTuner != s->nTuner || iResidue != s->nResidue || iDesired != s->nDesired) {
        say(s, 2,
            "internal error: one of iTuner (=%d), nTuner (=%d),\niResidue (=%d), nResidue "
            "(=%d),\niDesired (=%d), nDesired (=%d) is wrong.\n",
            iTuner, s->nTuner, iResidue, s->nResidue, iDesired, s->nDesired);
        return 1;
    }
    return 0;
}

/* Carries the action out; 0, -1 (optimisation at its limit) or 1. */
int solve(InitialValueStruct* s)
{
    switch (s->action) {
    case 0:
        return kxInitialEvaluteModel(1, s) != 0 ? 1 : 0;
    case 1:
        // Failure of either sort, 1 or -1, leads on to the optimiser. It starts from the tuner
        // values the equation solver left behind and treats the equations as constraints.
        if (kxInitialNonlinearEquation(s) == 0) return 0;
        say(s, 2, "NON LINEAR SOLVER FAILED TRYING OPTIMIZATION ROUTINE\n");
        break;
    case 2:
        break;
    default:
        say(s, 2, "internal error: wrong action (=%d)\n", s->action);
        return 1;
    }
    const int result = kxInitialOptimize(s);
    // Positive codes become 1, while 0 and -1 pass through, because kxInitial2 still uses the
    // point when the result is -1.
    return result > 0 ? 1 : result;
}

/* The model's values back into the record, and the kinds back to
 * their defaults when asked. */
void writeBack(AcorvsimRecord* r, int rows, int resetKinds, int keepRecord)
{
    ThreadCorvsimSimulator* b = instance();
    double* xscale = reals(b->xscale);
    Binding m = bindings();
    for (int i = 0; i < rows; ++i) {
        AcorvsimInitialEntry& e = r->initialData[i];
        if (!isModelCategory(e.category)) continue;
        // Taken before bindNext moves the cursor, since xscale needs the position of this state.
        const int k = m.next[e.category];
        const double* element = bindNext(m, e.category, nullptr);
        // With keepRecord the values in the record and the state scales stay as they are, but the
        // kinds below are still reset when that is asked for.
        if (!keepRecord && element) {
            e.value = *element;
            if (e.category == 2 && xscale && k < b->x0Length) xscale[k] = scaleOf(e);
        }
        // Once a free state has been solved for, its kind becomes 0 and its new value is fixed, so
        // a later calculation from this record would not make it a tuner again.
        if (resetKinds && e.kind != kDefaultKind[e.category]) {
            e.kind = kDefaultKind[e.category];
            e.weight = 0.0;
        }
    }
}

void warnOutsideRanges(InitialValueStruct* s, const AcorvsimRecord* r, int rows)
{
    // Rows with a value outside their limits are reported with severity 1 and left unchanged; the
    // result of the calculation does not depend on it.
    for (int i = 0; i < rows; ++i) {
        const AcorvsimInitialEntry& e = r->initialData[i];
        if (e.maximum > e.minimum && (e.value < e.minimum || e.value > e.maximum))
            say(s, 1, "Calculated value %s = %e is not in the\nrequired range %e ... %e\n",
                nameOf(r, i), e.value, e.minimum, e.maximum);
    }
}

/* The text buffer must hold the longest line: the fixed texts fit into the
 * record's own buffer, the range messages and the tuner table add names. */
void sizeText(InitialValueStruct* s, const AcorvsimRecord* r, int rows)
{
    size_t longest = 0;
    for (int i = 0; i < rows; ++i) {
        const size_t n = std::strlen(nameOf(r, i));
        if (n > longest) longest = n;
    }
    // Twice the longest name, because a line of the tuner table holds a tuner name and a residue
    // name side by side. A failure here is not final, as vformat tries again for each text.
    reserve(s, KX_INITIAL_TEXT_SIZE + 2 * longest);
}

}  // namespace

extern "C" {

/* ---- the working record ---------------------------------------------------------- */

void InitializeStruct(InitialValueStruct* s)
{
    if (!s) return;
    // With the block pointers at null, kxInitialClose may be called from here on at any stage,
    // even before allocate has run.
    std::memset(s, 0, sizeof *s);
    s->tunerNameWidth = s->residueNameWidth = 1;
    // The record now points into itself. It must not be copied by plain assignment, because the
    // text of the copy would still refer to the buffer of the first one.
    s->text = s->textBuffer;
    s->textSize = KX_INITIAL_TEXT_SIZE;
    s->tolerance = 1e-4;
}

void kxInitialClose(InitialValueStruct* s)
{
    if (!s) return;
    // Four blocks are freed, although the record has many more array pointers: the others point
    // into these blocks and are just set to null below. After that a second call passes null to
    // free, which does nothing.
    std::free(s->tuner);
    std::free(s->tunerPointer);
    std::free(const_cast<char**>(s->tunerName));
    std::free(const_cast<char**>(s->residueName));
    if (s->text && s->text != s->textBuffer) std::free(s->text);
    s->text = s->textBuffer;
    s->textSize = KX_INITIAL_TEXT_SIZE;
    s->tuner = s->functions = s->residue = s->tunerScale = s->residueScale = s->outputScale =
        s->tunerTypical = s->tunerWeight = s->outputWeight = s->desiredTuner = s->desiredOutput =
            s->fixedOutput = s->tunerMin = s->tunerMax = s->tunerLow = s->tunerHigh = nullptr;
    s->tunerPointer = s->fixedOutputPointer = s->desiredOutputPointer = nullptr;
    s->tunerName = s->residueName = nullptr;
}

// Gives the column width for the tables. A missing list or a missing name counts as length 0.
int kxInitialMaxLength(const char* const* names, int count)
{
    int longest = 0;
    if (!names) return 0;
    for (int i = 0; i < count; ++i) {
        const int n = names[i] ? static_cast<int>(std::strlen(names[i])) : 0;
        if (n > longest) longest = n;
    }
    return longest;
}

/* ---- the calculation ------------------------------------------------------------- */

int kxInitial(AcorvsimRecord* record, int resetKinds) { return kxInitial2(record, resetKinds, 0); }

int kxInitial2(AcorvsimRecord* record, int resetKinds, int keepRecord)
{
    // Returns 0 on success, -1 when the optimiser stopped at its limit but its point was taken
    // over, and 1 on failure. On failure the calculated values do not reach the record.
    if (!record) return 1;
    ThreadCorvsimSimulator* b = instance();
    BasicICorvsimStruct* iuser = getBasicICorvsimStruct();
    if (b->lw && b->lres && iuser) iuser[7] = 1;
    /* Only rows the record holds are read, however many the counts promise. */
    const int rows = record->initialData && record->ni > 0 ? record->ni : 0;

    InitialValueStruct s;
    InitializeStruct(&s);
    sizeText(&s, record, rows);
    int result = 1;
    // The order matters. Non-finite numbers are sorted out before they are compared with ranges,
    // and the comparison with the model's lengths comes before anything is bound to its arrays.
    if (!finiteStartValues(&s, record, rows) || !repairRanges(&s, record, rows) ||
        !fitsTheModel(&s, record, rows)) {
        kxInitialClose(&s);
        return 1;
    }

    // Replaces the default from InitializeStruct with the tolerance of the instance, which serves
    // the equation solver and the optimiser alike.
    s.tolerance = b->Tolerance;
    bool continued = false;
    for (int i = 0; i < rows; ++i) {
        // This pass only counts, since allocate needs the sizes before classify can fill the
        // arrays.
        switch (roleOf(record->initialData[i])) {
        case TUNER: ++s.nTuner; break;
        case RESIDUE: ++s.nResidue; break;
        case DESIRED: ++s.nDesired; break;
        default: break;
        }
        if (isModelCategory(record->initialData[i].category) && record->initialData[i].kind == 3)
            continued = true;
    }
    // kxEvaluateModel2 reads this entry to recognise a continued run, so it is set before the
    // first evaluation.
    if (continued && iuser) iuser[10] = 1;
    // One function more than there are residues: the last one is the criterion of the optimiser.
    s.nFunctions = s.nResidue + 1;
    s.action = chooseAction(&s, (iuser && iuser[10]) || continued, b->ftype);
    if (s.action < 0) {
        kxInitialClose(&s);
        return 1;
    }

    int status = 0;
    // result is still 1 here, so the paths that skip solve, such as lack of memory or a bad
    // status, report failure without further code.
    if (!allocate(&s)) {
        say(&s, 2, "Not enough memory for initial value calculation.\n");
    } else {
        placeStartValues(record, rows, b->embedded);
        aadsbj_(&status);
        if (status == 0) {
            // Must come before classify, which computes the scales of tuners and residues from the
            // nominals.
            if (b->ftype == 1) takeIterationNominals(record, rows);
            if (classify(&s, record, rows) == 0) {
                // The iteration starts from what the model arrays hold after the call above, not
                // from the values in the record.
                for (int i = 0; i < s.nTuner; ++i)
                    if (s.tunerPointer[i]) s.tuner[i] = *s.tunerPointer[i];
                result = solve(&s);
                // A result of -1 is let through on purpose: the point reached at the limit is
                // stored like a solution, and the caller can tell by the return value.
                if (result <= 0) {
                    // Puts the final tuner values into the model, because finiteResult and
                    // writeBack read the model arrays and not s.tuner.
                    for (int i = 0; i < s.nTuner; ++i)
                        if (s.tunerPointer[i]) *s.tunerPointer[i] = s.tuner[i];
                    if (!finiteResult(&s, record, rows)) result = 1;
                }
                if (result <= 0) {
                    writeBack(record, rows, resetKinds, keepRecord);
                    // Runs after writeBack because it compares the record's values. With action 0
                    // no solver has moved a value, so there is nothing to report.
                    if (s.action != 0) warnOutsideRanges(&s, record, rows);
                }
            }
        }
    }
    kxInitialClose(&s);
    return result;
}

/* ---- printouts ------------------------------------------------------------------- */

void kxInitialPrintTuners(int withCriterion, InitialValueStruct* s)
{
    if (!s) return;
    // The minimum widths 6 and 13 are the lengths of the headings "tuners" and "residues from", so
    // the columns line up even when the names are short.
    const int w1 = s->tunerNameWidth > 6 ? s->tunerNameWidth : 6;
    const int w2 = s->residueNameWidth > 13 ? s->residueNameWidth : 13;
    const size_t length = format(s, 0, "    %-*s    values      |tuner-initial| | %-*s  residue values\n",
                                 w1, "tuners", w2, "residues from");
    aprint(0, s->text);
    /* The underline runs over the header's newline and terminator too. */
    if (reserve(s, length + 2) && length >= 4) {
        for (size_t i = 4; i <= length; ++i) s->text[i] = '-';
        s->text[length + 1] = '\n';
        s->text[length + 2] = '\0';
        aprint(0, s->text);
    }
    // Runs to the longer of the two lists. The left half of a row is written first and its length
    // says where the right half begins.
    for (int k = 0; k < s->nResidue || k < s->nTuner; ++k) {
        size_t at = 0;
        if (k < s->nTuner)
            at = format(s, 0, "    %-*s %14.6e %14.6e  |", w1, s->tunerName[k] ? s->tunerName[k] : "",
                        s->tuner[k], std::fabs(s->tuner[k] - s->desiredTuner[k]));
        else /* more residues than tuners only in a record that cannot be solved */
            at = format(s, 0, "    %-*s %14s %14s  |", w1, "", "", "");
        if (k < s->nResidue)
            format(s, at, "  %-*s %14.6e\n", w2, s->residueName[k] ? s->residueName[k] : "",
                   s->residue[k]);
        else
            format(s, at, "\n");
        aprint(0, s->text);
    }
    // The criterion sits behind the residues in functions. It is printed on request, since the
    // equation solver never computes it.
    if (withCriterion == 1 && s->functions && s->nFunctions > 0)
        say(s, 0, "    scaled criteria = %e\n", s->functions[s->nFunctions - 1]);
}

void kxInitialPrint(InitialValueStruct* s)
{
    if (!s) return;
    say(s, 0, "\nInitial value data structure:\n\n");
    say(s, 0,
        "  number of tuners           : %d\n  number of residue equations: %d\n  number of "
        "desired values   : %d\n\n",
        s->nTuner, s->nResidue, s->nDesired);
    FILE* stream = aprintGetStream();
    // The buffer serves the two groups given by pointers, the fixed and the desired outputs, so
    // the larger of their counts is enough. The extra element keeps the request above zero.
    const int nCurrent = s->nResidue > s->nDesired ? s->nResidue : s->nDesired;
    double* current = static_cast<double*>(std::calloc(static_cast<size_t>(nCurrent) + 1, sizeof(double)));
    if (!current) return;
    struct Group {
        const char* heading;
        const char* name;
        int rows;
        const double* values;
        const char** names;
        const double* const* pointers;
    };
    const Group groups[] = {
        {"\n... Initial tuner values:\n", "tuner", s->nTuner, s->tuner, s->tunerName, nullptr},
        {"\n... Magnitude of Tuners for optimization:\n", "tunerScale", s->nTuner, s->tunerScale,
         s->tunerName, nullptr},
        {"\n... Tuner weights for optimization:\n", "tunerWeight", s->nTuner, s->tunerWeight,
         s->tunerName, nullptr},
        {"\n... Desired tuner values for optimization:\n", "desiredTuner", s->nTuner,
         s->desiredTuner, s->tunerName, nullptr},
        {"\n... Minimum tuner values for optimization:\n", "tunerMin", s->nTuner, s->tunerMin,
         s->tunerName, nullptr},
        {"\n... Maximum tuner values for optimization:\n", "tunerMax", s->nTuner, s->tunerMax,
         s->tunerName, nullptr},
        {"\n... Initial values of FIXED explicit solvable variables (der(x), y):\n",
         "fixedOutputPointer", s->nResidue, nullptr, s->residueName, s->fixedOutputPointer},
        {"\n... Magnitude of FIXED explicit solvable variables:\n", "residueScale", s->nResidue,
         s->residueScale, s->residueName, nullptr},
        {"\n... Required values of FIXED explicit solvable variables:\n", "fixedOutput",
         s->nResidue, s->fixedOutput, s->residueName, nullptr},
        {"\n... Initial residue values:\n", "residue", s->nResidue, s->residue, s->residueName,
         nullptr},
        {"\n... Initial values of DESIRED explicit solvable variables (der(x), y):\n",
         "desiredOutputPointer", s->nDesired, nullptr, nullptr, s->desiredOutputPointer},
        {"\n... Pre-defined values of DESIRED explicit solvable variables:\n", "desiredOutput",
         s->nDesired, s->desiredOutput, nullptr, nullptr},
        {"\n... Magnitude of DESIRED explicit solvable variables for optimization:\n",
         "outputScale", s->nDesired, s->outputScale, nullptr, nullptr},
        {"\n... Weights of DESIRED explicit solvable variables:\n", "outputWeight", s->nDesired,
         s->outputWeight, nullptr, nullptr},
    };
    AmatPutFile file;
    if (stream) amatPutConnect(stream, "????", &file);
    for (const Group& g : groups) {
        aprint(0, g.heading);
        // Without a stream the headings still go out through aprint, but the matrices are left
        // out.
        if (!stream || g.rows < 0) continue;
        const double* values = g.values;
        // These values lie scattered in the model arrays and are gathered into one column, since
        // the matrix needs its data in one piece.
        if (g.pointers) {
            for (int i = 0; i < g.rows; ++i) current[i] = g.pointers[i] ? *g.pointers[i] : 0.0;
            values = current;
        }
        AmatMatrix m;
        amatInitValue(const_cast<char*>(g.name), g.rows, 1, doubleMatrix,
                      const_cast<double*>(values ? values : current), &m);
        if (g.names)
            amatPutMatrixD(&file, nullptr, const_cast<char**>(g.names), 4, m);
        else
            amatPutMatrix(&file, m);
    }
    if (stream) amatPutClose(&file);
    std::free(current);
}

/* ---- solving ---------------------------------------------------------------------- */

int kxInitialNonlinearEquation(InitialValueStruct* s)
{
    // The solver needs a square system with at least one unknown.
    if (!s || s->nTuner != s->nResidue || s->nTuner < 1) return 1;
    int n = s->nTuner;
    // The product (n + 15) * n is even for any n, so the division loses nothing. For n = 3 the
    // result is 47.
    int lwork = ((n + 15) * n) / 2 + 20;
    double* work = static_cast<double*>(std::calloc(static_cast<size_t>(lwork), sizeof(double)));
    double* fjac = static_cast<double*>(std::calloc(static_cast<size_t>(n) * n, sizeof(double)));
    if (!work || !fjac) {
        std::free(work);
        std::free(fjac);
        say(s, 2, "Not enough memory to solve %d non-linear equations.\n", n);
        return 1;
    }
    const int flags = logFlags();
    s->tunerNameWidth = kxInitialMaxLength(s->tunerName, s->nTuner);
    s->residueNameWidth = kxInitialMaxLength(s->residueName, s->nResidue);
    int evaluations = 0, info = 0;
    int solverState[20] = {0};
    const int mode = 2;
    // Each pass solves the equations and then looks for crossing functions that changed sign
    // between its start and the solution. If one did, the model has been updated and the next pass
    // solves again from the tuners found so far. After the tenth pass the result stands, whatever
    // the event check says.
    for (int pass = 1;; ++pass) {
        int request = -1;
        kxInitialHandleEventInit();
        // The solver does not call the model itself. It returns with a positive request when it
        // needs the model at the tuner values it has set, and the loop ends when the request is 0
        // or negative. work, fjac and solverState carry its progress between calls and must not be
        // touched here.
        do {
            const int status = kxInitialEvaluteModel(0, s);
            if (status != 0) {
                // An error in the first evaluation of a pass means that there is no point to start
                // from, so the calculation ends. Later errors are passed to the solver instead.
                if (request == -1) {
                    std::free(work);
                    std::free(fjac);
                    return 1;
                }
                if (flags & LOG_DETAILS)
                    say(s, 0, "\n... Communicating error to non-linear solver: %d\n", request);
            } else {
                computeResidues(s);
            }
            // Counts over all passes, so the data structure is printed once and the final message
            // gives the total.
            ++evaluations;
            if (evaluations == 1 && (flags & LOG_STRUCTURE)) kxInitialPrint(s);
            if ((flags & LOG_DETAILS) && request != 3) {
                say(s, 0, "\n... model evaluation %d of initial value calculation:\n", evaluations);
                kxInitialPrintTuners(0, s);
            }
            // Raises the request by 100 to report the failed evaluation, for example from 1 to
            // 101. It comes after the printouts because they show and test the unchanged request.
            if (status != 0) request += 100;
            crvnl_(&request, &mode, &n, s->tuner, s->residue, fjac, &s->tolerance, &s->tolerance,
                   &info, work, &lwork, solverState);
        } while (request > 0);
        int event = 0;
        kxInitialHandleEvent(&event, s);
        if (!event || pass >= 10) break;
    }
    std::free(work);
    std::free(fjac);

    // The sum of absolute scaled residues, used in the messages only; success is decided by info.
    double norm = 0.0;
    for (int k = 0; k < n; ++k) norm += std::fabs(s->residue[k]);
    if (info == 1) {
        if (flags & LOG_SUMMARY) {
            say(s, 0, "\nINITIAL VALUE PROBLEM SUCCESSFULLY SOLVED\n  Solution:\n");
            kxInitialPrintTuners(0, s);
            say(s, 0,
                "  Number of model evaluations                      = %d\n  Norm of residue "
                "vector (should be close to zero) = %e\n",
                evaluations, norm);
        } else {
            say(s, 0, "... initial value problem successfully solved with %d model evaluations\n",
                evaluations);
        }
        return 0;
    }
    // say uses the same buffer as format, so this heading and the table are printed before the
    // failure text is assembled below.
    say(s, 0, "\n... Solution to initial value problem found so far (before error occured):\n");
    kxInitialPrintTuners(0, s);
    size_t at = format(s, 0,
                       "SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n   Number of model "
                       "evaluations                      = %d\n   Norm of residue vector (should "
                       "be close to zero) = %e\n",
                       evaluations, norm);
    // The codes 2, 3 and 4 keep -1, a solver that stopped short of a solution; wrong input or an
    // unknown code gives 1.
    int result = -1;
    switch (info) {
    case 0:
        format(s, at, "Improper input parameters (wrong initialization).\n");
        result = 1;
        break;
    case 2:
        format(s, at,
               "Number of calls to nonlinear equation solver has reached or exceeded\nthe maximum "
               "allowed number of function calls = %d\n",
               evaluations);
        break;
    case 3:
        format(s, at,
               "The tolerance of %e is too small. No further improvement\nin the approximate "
               "solution is possible.\n",
               s->tolerance);
        break;
    case 4:
        format(s, at, "Iteration is not making good progress.\n");
        break;
    default:
        format(s, at, "Internal error (argument info=%d of solver is wrong)\n", info);
        result = 1;
        break;
    }
    aprint(2, s->text);
    return result;
}

namespace {

// True for a tuner with two finite limits and a range that is not empty. The optimiser sees such a
// tuner mapped to -1 ... 1. The test has to give the same answer for the bounds and for both
// conversions, which is why it is kept in one place.
bool transformed(const InitialValueStruct* s, int i)
{
    return s->tunerMax[i] > s->tunerMin[i] && s->tunerMax[i] < 1e30 && s->tunerMin[i] > -1e30;
}

// Weighted sum of squared scaled distances of the tuners and desired outputs from their targets. A
// weight of 2, a target of 1 and a tuner at 1.1 add 2 * 0.01 = 0.02, and a weight of 0 removes an
// entry from the sum. The tuners must be in the units of the model here, not mapped to -1 ... 1.
double criterionOf(const InitialValueStruct* s)
{
    double c = 0.0;
    for (int i = 0; i < s->nTuner; ++i) {
        const double d = scaledDifference(s->tuner[i], s->desiredTuner[i], s->tunerScale[i]);
        c += s->tunerWeight[i] * d * d;
    }
    for (int i = 0; i < s->nDesired; ++i) {
        const double e =
            scaledDifference(*s->desiredOutputPointer[i], s->desiredOutput[i], s->outputScale[i]);
        c += s->outputWeight[i] * e * e;
    }
    return c;
}

}  // namespace

int kxInitialOptimize(InitialValueStruct* s)
{
    // The criterion is written to functions[m - 1], which is its place behind the residues only if
    // the counts agree.
    if (!s || s->nTuner < 1 || s->nFunctions != s->nResidue + 1) return 1;
    ThreadCorvsimSimulator* b = instance();
    int n = s->nTuner, m = s->nFunctions;
    // The factors are widened to long long so that the size formulas are not computed in int for
    // large problems.
    const long long lw = KX_OPT_REALS(1LL * n, 1LL * m);
    const long long liw = KX_OPT_INTEGERS(1LL * n, 1LL * m);
    double* w = static_cast<double*>(std::calloc(static_cast<size_t>(lw), sizeof(double)));
    int* iw = static_cast<int*>(std::calloc(static_cast<size_t>(liw + m), sizeof(int)));
    if (!w || !iw) {
        std::free(w);
        std::free(iw);
        say(s, 2,
            "Not enough memory for %d double and %d int values\nfor initial value problem "
            "(optimization with %d tuners)\n",
            static_cast<int>(lw), static_cast<int>(liw + m), n);
        return 1;
    }
    // The last m integers of the block are not workspace but tell the optimiser the kind of each
    // function: 2 for the residues, which are constraints, and 0 for the criterion.
    int* kinds = iw + liw;
    for (int k = 0; k < s->nResidue; ++k) kinds[k] = 2;
    kinds[m - 1] = 0;
    // Sets the bounds in the units the optimiser works in. A range of 0 ... 10 becomes -1 ... 1; a
    // minimum of 0 with a maximum of 1e30 is not mapped and becomes 0 ... 1e20; a tuner without a
    // range gets -1e20 ... 1e20.
    for (int i = 0; i < n; ++i) {
        /* Bounds the transformation cannot map (one side at infinity) stay
         * as they are, so a half-open range is still honoured. */
        if (transformed(s, i))
            s->tunerLow[i] = -1.0, s->tunerHigh[i] = 1.0;
        else if (s->tunerMax[i] > s->tunerMin[i])
            s->tunerLow[i] = s->tunerMin[i] > -1e20 ? s->tunerMin[i] : -1e20,
            s->tunerHigh[i] = s->tunerMax[i] < 1e20 ? s->tunerMax[i] : 1e20;
        else
            s->tunerLow[i] = -1e20, s->tunerHigh[i] = 1e20;
        s->tunerTypical[i] = 1.0;
    }

    int flags = 0, result = 0, evaluations = 0, iterations = 0;
    double criterion = 0.0;
    // The same scheme of passes as in the equation solver, with at most 11 of them. The counters
    // start anew in each pass, so the final message describes the last one.
    for (int pass = 1;; ++pass) {
        kxInitialHandleEventInit();
        flags = logFlags();
        result = 0;
        int mode = 0;
        // The optimiser gets the address of this variable and the messages print it afterwards as
        // the iteration count, so it has to be set again for each pass.
        iterations = 200;
        s->tunerNameWidth = kxInitialMaxLength(s->tunerName, s->nTuner);
        s->residueNameWidth = kxInitialMaxLength(s->residueName, s->nResidue);
        evaluations = 0;
        // The code is left in the instance block and read after each call of the optimiser;
        // clearing it keeps a code from an earlier pass from ending this one.
        b->optimiserErrorCode = 0;
        // Each round evaluates the model at the current tuners and then hands the functions to the
        // optimiser. When it has finished, one more evaluation takes place before the loop is
        // left, so that the residues and the criterion belong to the final tuners.
        for (;;) {
            const int status = kxInitialEvaluteModel(0, s);
            if (status != 0 && (flags & LOG_DETAILS))
                say(s, 0, "\n... Communicating error to optimizer: %d\n", evaluations);
            computeResidues(s);
            criterion = criterionOf(s);
            // A point where the model fails gets a criterion of 1e100, which makes it
            // unattractive, and residues of 0, so that no leftover numbers enter the constraints.
            if (status != 0) {
                for (int k = 0; k < s->nResidue; ++k) s->residue[k] = 0.0;
                criterion = 1e100;
            }
            s->functions[m - 1] = criterion;
            // Leaves before the shift by 1 below, so after a normal end or a stop at the limit the
            // residues are the plain ones.
            if (mode > 3 || result == -1) break;
            if (evaluations == 0 && (flags & LOG_STRUCTURE)) kxInitialPrint(s);
            if (evaluations == 1 && (flags & LOG_DETAILS)) {
                say(s, 0, "\n... initial call of optimizer for initial value calculation\n");
                kxInitialPrintTuners(1, s);
            }
            if (mode == 1 && (flags & LOG_DETAILS)) {
                say(s, 0, "\n... iteration %d of initial value calculation\n", iterations);
                kxInitialPrintTuners(1, s);
            }
            /* the optimiser's constraints are f = 1 */
            for (int k = 0; k < s->nResidue; ++k) s->residue[k] += 1.0;
            ++evaluations;
            // Maps the range to -1 ... 1 just for the call. With limits 0 and 10 a tuner of 7.5
            // becomes (15 - 0 - 10) / 10 = 0.5.
            for (int i = 0; i < n; ++i)
                if (transformed(s, i))
                    s->tuner[i] = (2.0 * s->tuner[i] - s->tunerMin[i] - s->tunerMax[i]) /
                                  (s->tunerMax[i] - s->tunerMin[i]);
            const double delta = 0.0;
            const int igrad = 1, iprint = 1;
            rpmmos_(s->tuner, &n, s->functions, &m, kinds, &s->tolerance, &iterations, &delta,
                    s->tunerTypical, s->tunerLow, s->tunerHigh, &igrad, &iprint, &mode, w, iw);
            // The inverse mapping, done before anything else looks at the tuners: 0.5 with limits
            // 0 and 10 gives (10 * 0.5 + 0 + 10) / 2 = 7.5. The model, the criterion and the
            // printouts work with these values.
            for (int i = 0; i < n; ++i)
                if (transformed(s, i))
                    s->tuner[i] = ((s->tunerMax[i] - s->tunerMin[i]) * s->tuner[i] +
                                   s->tunerMin[i] + s->tunerMax[i]) /
                                  2.0;
            result = b->optimiserErrorCode;
            // These three codes are treated as a stop at the limit. The loop then makes its last
            // evaluation and ends with -1.
            if (result == 5 || result == 8 || result == 13) result = -1;
            // Other errors end the loop at once, without the last evaluation, so the residues
            // still carry the added 1.
            if (result != 0 && result != -1) break;
        }
        int event = 0;
        kxInitialHandleEvent(&event, s);
        if (!event || pass >= 11) break;
    }
    std::free(w);
    std::free(iw);

    // Takes back the shift by 1 that remains after an immediate stop on an error; otherwise the
    // table and the norm would show 1 for a constraint that is met.
    if (result > 0)
        for (int k = 0; k < s->nResidue; ++k) s->residue[k] -= 1.0;
    double norm = 0.0;
    for (int k = 0; k < s->nResidue; ++k) norm += std::fabs(s->residue[k]);
    if (result == 0) {
        if (flags & LOG_SUMMARY) {
            say(s, 0, "\nINITIAL VALUE PROBLEM SUCCESSFULLY SOLVED\n  Solution:\n");
            kxInitialPrintTuners(1, s);
            say(s, 0,
                "  Number of iterations for optimization            = %d\n  Number of model "
                "evaluations                      = %d\n  Value of scaled criteria              "
                "           = %e\n  Norm of scaled residue vector (should be near 0) = %e\n\n",
                iterations, evaluations, criterion, norm);
        } else {
            say(s, 0,
                "... initial value problem successfully solved\n    (%d iterations, %d model "
                "evaluations)\n",
                iterations, evaluations);
        }
        return 0;
    }
    say(s, 0, "\n... Solution to initial value problem found so far (before error occured):\n");
    kxInitialPrintTuners(1, s);
    const char* reason = nullptr;
    switch (result) {
    case -1: break;
    case 6: case 16:
        reason = "  Initial value problem not well-defined\n  (equality constraints are incompatible)\n";
        break;
    case 7: case 9: case 14:
        reason = "  Initial value problem not well-defined (residue equations singular)\n";
        break;
    case 10: reason = "  Positive directional derivative\n"; break;
    case 11: reason = "  Division by zero in LDL update\n"; break;
    // The text in amatError is printed right away, ahead of the summary assembled below, and
    // reason stays null.
    default: aprint(2, amatError); break;
    }
    size_t at = format(s, 0,
                       "SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n  Number of iterations for "
                       "optimization            = %d\n  Number of model evaluations              "
                       "        = %d\n  Value of scaled criteria                         = %e\n  "
                       "Norm of scaled residue vector (should be near 0) = %e\n",
                       iterations, evaluations, criterion, norm);
    if (result == -1)
        format(s, at, "  Number of iterations (=%d) exceeded maximum number of iterations.\n",
               iterations);
    else if (reason)
        format(s, at, "%s", reason);
    aprint(2, s->text);
    // Keeps -1 apart from the errors, since kxInitial2 stores the point in that case.
    return result == -1 ? -1 : 1;
}

/* ---- events during the calculation ------------------------------------------------ */

void kxInitialHandleEventInit(void)
{
    ThreadCorvsimSimulator* b = instance();
    double* z = reals(b->zBlock);
    double* zSaved = reals(b->savedZ);
    // A model without crossing functions has no reference to record, and kxInitialHandleEvent
    // likewise reports no event for it.
    if (!z || b->NZMAX <= 0) return;
    b->ICALL[0] = b->ICALL[1] = b->ICALL[2] = 0;
    int status = 0;
    aadcbh_(&b->IBLOCK, b->ICALL, &b->T, reals(b->x0), reals(b->xd0), reals(b->uBlock), z,
            &status);
    // Keeps the values at the start of the pass. kxInitialHandleEvent compares their signs with
    // those at the solution.
    if (zSaved)
        for (int i = 0; i < b->NZMAX; ++i) zSaved[i] = z[i];
}

int kxInitialHandleEvent(int* event, InitialValueStruct* s)
{
    if (!s || !event) return 1;
    *event = 0;
    // Evaluates at the tuners found, so that the states, derivatives and inputs passed to the
    // crossing functions belong to the solution.
    int status = kxInitialEvaluteModel(0, s);
    if (status != 0) return status;
    ThreadCorvsimSimulator* b = instance();
    double* z = reals(b->zBlock);
    double* zSaved = reals(b->savedZ);
    int* roots = integers(b->JROOT);
    int* directions = integers(b->HCROSS);
    if (!z || !zSaved || !roots || !directions || b->NZMAX <= 0) return 0;
    double* x = reals(b->x0);
    double* xd = reals(b->xd0);
    double* u = reals(b->uBlock);
    b->ICALL[0] = b->ICALL[1] = b->ICALL[2] = 0;
    aadcbh_(&b->IBLOCK, b->ICALL, &b->T, x, xd, u, z, &status);
    if (status != 0) return status;
    for (int i = 0; i < b->NZMAX; ++i) {
        roots[i] = 0;
        // A negative product means a change of sign, so a value of exactly 0 on either side does
        // not count. Direction 1 accepts a change to negative, -1 a change to positive and 0 both.
        // From -0.2 to 0.3 the product is -0.06, which counts for directions 0 and -1.
        if (z[i] * zSaved[i] < 0.0 &&
            (directions[i] == 0 || (directions[i] == 1 && z[i] < 0.0) ||
             (directions[i] == -1 && z[i] > 0.0))) {
            roots[i] = 1;
            *event = 1;
        }
        // The new value becomes the reference whether or not there was a crossing.
        zSaved[i] = z[i];
    }
    if (*event) {
        aprint(0, "Handling event during initialization\n");
        b->ICALL[0] = 0;
        // Passes the capacities for states and crossing functions; larger numbers after the call
        // mean that the model now needs more than the arrays hold, which is reported as status 1.
        int pair[2] = {b->NXMAX, b->NZMAX};
        // A local pair receives the time events, so the instance's tModelEvent is not touched
        // during the calculation.
        double nextTimeEvent[2] = {b->T, b->T};
        int updateStatus = 0;
        aadcbv_(&b->IBLOCK, b->ICALL, nullptr, &b->T, x, xd, u, z, roots, nextTimeEvent,
                directions, pair, nullptr, &updateStatus);
        if (pair[0] > b->NXMAX || pair[1] > b->NZMAX) status = 1;
    }
    return status;
}

/* ---- model evaluations ------------------------------------------------------------ */

int kxInitialEvaluteModel(int mode, InitialValueStruct* s)
{
    if (!s) return 1;
    ThreadCorvsimSimulator* b = instance();
    BasicICorvsimStruct* iuser = getBasicICorvsimStruct();
    // Counts the evaluations made on behalf of the solvers; the direct evaluation with mode 1 is
    // not included.
    if (mode == 0 && iuser) ++iuser[8];
    // The model reads its own arrays and not s->tuner, so the current tuners have to be copied
    // there before the call. Fixed values keep what the arrays already hold.
    for (int i = 0; i < s->nTuner; ++i)
        if (s->tunerPointer && s->tunerPointer[i]) *s->tunerPointer[i] = s->tuner[i];
    return kxEvaluateModel2(reals(b->x0), reals(b->uBlock), reals(b->xd0), reals(b->yBlock),
                            reals(b->wBlock), mode);
}

int kxEvaluateModel2(double* x, double* u, double* xd, double* y, double* w, int init)
{
    ThreadCorvsimSimulator* b = instance();
    BasicICorvsimStruct* iuser = getBasicICorvsimStruct();
    const bool continued = iuser && iuser[10] != 0;
    double* xdSaved = reals(b->savedXd);
    b->ICALL[0] = b->ICALL[1] = b->ICALL[2] = 0;
    int status = 0;
    if (b->NX > 0) {
        // The saved derivatives go in as an argument and the new ones come out in xd, so the two
        // must be different arrays for the result not to disturb its input.
        aadcbf_(&b->IBLOCK, b->ICALL, &b->T, x, xdSaved, u, xd, &status);
        // Status codes from -995 to -990 do not count as a failure here, and the evaluation goes
        // on with the outputs.
        if (status >= -995 && status <= -990) status = 0;
        // A terminate request at the start point stops a new run but not a continued one. While a
        // solver is iterating, init is 0 and the code stays an ordinary failure, which the solver
        // is told about.
        if (init && status == -999) {
            if (continued) {
                CorvsimMessage("Ignoring terminate at starting point and continuing simulating.");
                status = 0;
            } else {
                CorvsimMessage("Error: Terminate command at starting point.");
            }
        }
    }
    // The sections run in the order derivatives, outputs, auxiliary variables, and the first
    // failure skips the rest. Sections without elements are not called.
    if (status == 0 && b->NY > 0) aadcbg_(&b->IBLOCK, b->ICALL, &b->T, x, xdSaved, u, y, &status);
    if (status == 0 && b->NW > 0) {
        b->ICALL[1] = 1;
        aadcbk_(&b->IBLOCK, b->ICALL, &b->T, x, xdSaved, u, w, &status);
    }
    if (status != 0) {
        aprint(2, "error when evaluating model.\n");
        return 1;
    }
    // A continued run has skipped the solvers and their event passes, so the model gets its event
    // update once here, after the evaluation has succeeded.
    if (init && continued) {
        b->ICALL[0] = b->ICALL[1] = b->ICALL[2] = 0;
        int pair[2] = {b->NXMAX, b->NZMAX};
        int updateStatus = 0;
        b->tModelEvent = b->T;
        aadcbv_(&b->IBLOCK, b->ICALL, nullptr, &b->T, x, xd, u, reals(b->zBlock),
                integers(b->JROOT), &b->tModelEvent, integers(b->HCROSS), pair, nullptr,
                &updateStatus);
    }
    return 0;
}

// Shorter variant without auxiliary variables, terminate handling or event update. It makes no
// exception for the codes -995 to -990: a status other than 0 is a failure here.
int kxEvaluateModel1(double* x, double* u, double* xd, double* y)
{
    ThreadCorvsimSimulator* b = instance();
    double* xdSaved = reals(b->savedXd);
    b->ICALL[0] = b->ICALL[1] = b->ICALL[2] = 0;
    int status = 0;
    if (b->NX > 0) aadcbf_(&b->IBLOCK, b->ICALL, &b->T, x, xdSaved, u, xd, &status);
    if (status == 0 && b->NY > 0) aadcbg_(&b->IBLOCK, b->ICALL, &b->T, x, xdSaved, u, y, &status);
    if (status != 0) {
        aprint(2, "error when evaluating model.\n");
        return 1;
    }
    return 0;
}

int kxEvaluateModelJacobian(double* x, double* u, double* jac, int nx, int nu, int ny)
{
    ThreadCorvsimSimulator* b = instance();
    // With no states or no result array this returns 0 and leaves jac untouched, so a caller
    // cannot tell from the return value that nothing was computed.
    if (b->NX <= 0 || nx <= 0 || nu < 0 || ny < 0 || !jac) return 0;
    double* work = nullptr;
    double *A = jac, *B = nullptr, *C = nullptr, *D = nullptr;
    // Without inputs and outputs the result is just the matrix A, which the model then writes
    // straight into jac. Otherwise the four parts are collected in work first and merged below.
    if (nu > 0 || ny > 0) {
        const size_t size = static_cast<size_t>(nx + nu) * static_cast<size_t>(nx + ny);
        work = static_cast<double*>(std::calloc(size, sizeof(double)));
        if (!work) return 1;
        A = work;
        // The parts follow one another with nx * nx, nx * nu, ny * nx and ny * nu elements, which
        // together is exactly (nx + nu) * (nx + ny).
        B = A + static_cast<size_t>(nx) * nx;
        C = B + static_cast<size_t>(nx) * nu;
        D = C + static_cast<size_t>(ny) * nx;
    }
    b->ICALL[0] = b->ICALL[1] = b->ICALL[2] = 0;
    double cj = 0.0;
    int status = 0;
    aadcbjAdvanced_(&b->IBLOCK, b->ICALL, &b->T, x, reals(b->savedXd), u, &cj, A, &nx, B, &nu, C,
                    &ny, D, &status);
    // When the four parts were requested and the model failed, jac keeps its former content.
    if (work && status == 0) {
        const size_t rows = static_cast<size_t>(nx + ny);
        // Merges the parts into one matrix stored by columns, with A above C on the left and B
        // above D on the right; i is the column and j the row. For nx = 2, nu = 1 and ny = 1 there
        // are three rows, so C[1] goes to jac[5] and D[0] to jac[8].
        for (int i = 0; i < nx + nu; ++i)
            for (int j = 0; j < nx + ny; ++j) {
                double v;
                if (i < nx)
                    v = j < nx ? A[static_cast<size_t>(i) * nx + j] : C[static_cast<size_t>(i) * ny + (j - nx)];
                else
                    v = j < nx ? B[static_cast<size_t>(i - nx) * nx + j]
                               : D[static_cast<size_t>(i - nx) * ny + (j - nx)];
                jac[rows * i + j] = v;
            }
    }
    std::free(work);
    return status != 0 ? 1 : 0;
}

}  // extern "C"
