/* acorvsim: the simulator input file (see acorvsim.h).
 *
 * Every row of the experiment, method and settings matrices is described once
 * (field, integer or real, default, comment); reading, writing and the
 * defaults walk those tables. The file is outside input: every count, length
 * and value that becomes an index or an integer is checked where it is read. */
#include "acorvsim.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "amat.h"
#include "aprint.h"
#include "kxerr.h"

namespace {

// One field of AcorvsimRecord described as data. The position of a Row in its table is its row in
// the file matrix, so reordering a table changes the file layout as well as the code.
struct Row {
    // Byte offset inside the record, through which get and set reach the field without naming it.
    size_t offset;
    // Must agree with the declared type of the field: get and set copy the bytes of an int or of a
    // double on this flag alone, so a wrong flag would read or overwrite neighbouring fields.
    bool integer;
    // Held as a double for integer fields too; set converts it, so the 100 of nInterval arrives as
    // the int 100.
    double initial;
    // May be null only where comments() makes the text itself, as it does for Algorithm; comment()
    // walks the string without a null test.
    const char* comment; /* lines separated by '\n' */
};

// The two macros differ only in the integer flag, so choosing between them is where the type of a
// field is declared to the tables. Both are undefined again after the last table.
#define KX_REAL(field, value, comment) {offsetof(AcorvsimRecord, field), false, value, comment}
#define KX_INT(field, value, comment) {offsetof(AcorvsimRecord, field), true, value, comment}

/* Experiment, rows of version 1.3 and later. */
const Row kExperiment[7] = {
    KX_REAL(StartTime, 0, "Time at which integration starts\n(and linearization and trimming time)"),
    KX_REAL(StopTime, 0, "Time at which integration stops"),
    KX_REAL(Increment, 0, "Communication step size, if > 0"),
    KX_INT(nInterval, 100, "Number of communication intervals, if > 0"),
    KX_REAL(Tolerance, 1e-4, "Relative precision of signals for\nsimulation, linearization and trimming"),
    KX_REAL(MaxFixedStep, 0, "Maximum step size of fixed step size\nintegrators, if > 0.0"),
    KX_INT(Algorithm, 8, nullptr),
};
/* Rows of the experiment before version 1.3 (no MaxFixedStep). */
const int kExperimentOld[6] = {0, 1, 2, 3, 4, 6};

// The first 23 rows, grid to delaym, are the ones taken from a version 1.0 file; the last four,
// fexcep to memkey, are read from version 1.1 on. A new row therefore belongs at the end, together
// with the counts in readInto and acorvsimRead.
const Row kMethod[27] = {
    KX_INT(grid, 1, "type of communication time grid, defined by\n"
                    "= 1: equidistant points (\"Increment/nInterval\")\n"
                    "= 2: vector of grid points (\"tgrid\")\n"
                    "= 3: variable step integrator (automatically)\n"
                    "= 4: model (call of \"increment\" in Corvane, e.g.\n"
                    "incr=Time > 2 then 0 else 0.1\n"
                    "dummy=increment(incr))\n"
                    "grid = 1,3 is stopped by \"StopTime\"\n"
                    "grid = 2   is stopped by \"tgrid(last)\"\n"
                    "grid = 4   runs forever (stopped by model)"),
    KX_INT(nt, 1, "Use every NT time instant, if grid = 3"),
    KX_INT(dense, 3, "1/2/3 restart/step/interpolate GRID points"),
    KX_INT(evgrid, 1, "0/1 do not/save event points in comm. time grid"),
    KX_INT(evu, 1, "0/1 U-discontinuity does not/trigger events"),
    KX_INT(evuord, 0, "U-discontinuity order to consider (0,1,...)"),
    KX_INT(error, 0, "0/1/2 One message/warning/error messages"),
    KX_INT(jac, 0, "0/1 Compute jacobian numerically/by BLOCKJ"),
    KX_INT(xd0c, 0, "0/1 Compute/set XD0"),
    KX_INT(f3, 0, "0/1 Ignore/use F3 of HDAE (= index 1)"),
    KX_INT(f4, 0, "0/1 Ignore/use F4 of HDAE (= index 2)"),
    KX_INT(f5, 0, "0/1 Ignore/use F5 of HDAE (= invar.)"),
    KX_INT(debug, 0, "flags for debug information (1<<0 uses pdebug) "),
    KX_INT(pdebug, 100, "priority of debug information (1...100)"),
    KX_INT(fmax, 0, "Maximum number of evaluations of BLOCKF, if > 0"),
    KX_INT(ordmax, 0, "Maximum allowed integration order, if > 0"),
    KX_REAL(hmax, 0, "Maximum absolute stepsize, if > 0"),
    KX_REAL(hmin, 0, "Minimum absolute stepsize, if > 0 (use with care!)"),
    KX_REAL(h0, 0, "Stepsize to be attempted on first step, if > 0"),
    KX_REAL(teps, 2e-14, "Bound to check, if 2 equal time instants"),
    KX_REAL(eveps, 1e-10, "Hysteresis epsilon at event points"),
    KX_INT(eviter, 20, "Maximum number of event iterations"),
    KX_REAL(delaym, 1e-6, "Minimum time increment in delay buffers"),
    KX_INT(fexcep, 1, "0/1 floating exception crashes/stops corvsim"),
    KX_REAL(tscale, 1.0, "clock-time = tscale*simulation-time, if grid = 5\n"
                         "> 1: simulation too slow\n"
                         "= 1: simulation-time = real-time\n"
                         "< 1: simulation too fast"),
    KX_INT(shared, 1, "(not used)"),
    KX_INT(memkey, 2473, "(not used)"),
};

/* Settings, rows of version 1.4. */
const Row kSettings[13] = {
    KX_INT(lprec, 0, "0/1 do not/store result data in double"),
    KX_INT(lx, 1, "0/1 do not/store x  (state variables)"),
    KX_INT(lxd, 0, "0/1 do not/store xd (derivative of states)"),
    KX_INT(lu, 0, "0/1 do not/store u  (input     signals)"),
    KX_INT(ly, 1, "0/1 do not/store y  (output    signals)"),
    KX_INT(lz, 0, "0/1 do not/store z  (indicator signals)"),
    KX_INT(lw, 1, "0/1 do not/store w  (auxiliary signals)"),
    KX_INT(la, 1, "0/1 do not/store a  (alias     signals)"),
    KX_INT(lperf, 0, "0/1 do not/store performance indicators"),
    KX_INT(levent, 0, "0/1 do not/store event point"),
    KX_INT(lres, 1, "0/1 do not/store results on result file"),
    KX_INT(lshare, 0, "0/1 do not/store info data for shared memory on kxshare.txt"),
    KX_INT(lform, 1, "0/1 ASCII/Matlab-binary storage format of results\n"
                     "(for simulation/linearization; not for trimming)"),
};
// The settings maps turn a file row into an index of kSettings. This one is the identity and
// exists so that readInto and writeRecord can treat the versions alike.
const int kSettings14[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// Versions 1.1 to 1.3 have no row for la (index 7). From there on the rows shift by one: file row
// 7, counted from zero, is lperf at index 8.
const int kSettings11[12] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12};
// Version 1.0 also lacks lres and lshare (indices 10 and 11), so its last row, number 9 from zero,
// goes to lform at index 12.
const int kSettings10[10] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 12};
// Takes the place of the table comment for the lperf row when the older layout is written.
const char* const kProtectedComment = "0/1 do not/store protected signals";

#undef KX_REAL
#undef KX_INT

// Values of the kind field of an initial entry. In the file they share one column with the weight:
// -1 is fixed, 0 free, a positive weight desired and -2 continuing. classify decodes that column
// and writeRecord encodes it.
enum { kFixed = 0, kFree = 1, kDesired = 2, kContinuing = 3 };

// Reads a field of either type as a double. An int fits a double exactly, so writeRecord can cast
// a setting back without loss.
double get(const AcorvsimRecord* r, const Row& row)
{
    // The bytes are copied with memcpy instead of being read through a cast pointer, which keeps
    // the access valid under the aliasing rules.
    const char* base = reinterpret_cast<const char*>(r) + row.offset;
    if (row.integer) {
        int v;
        std::memcpy(&v, base, sizeof v);
        return v;
    }
    double v;
    std::memcpy(&v, base, sizeof v);
    return v;
}

/* An integer field from a file value: truncated toward zero, saturated, NaN
 * as 0 (a file value never leads to an undefined conversion). */
int toInt(double value)
{
    // NaN has to be sorted out first: it fails both comparisons below and would reach the cast,
    // whose result is undefined for it.
    if (std::isnan(value)) return 0;
    // Both limits are exact as doubles, so the cast below sees only values that fit. 3e9 becomes
    // INT_MAX, -1.9 becomes -1.
    if (value >= 2147483647.0) return INT_MAX;
    if (value <= -2147483648.0) return INT_MIN;
    return static_cast<int>(value);
}

// Counterpart of get, used for defaults and file values alike, so each integer field passes
// through the saturation of toInt.
void set(AcorvsimRecord* r, const Row& row, double value)
{
    char* base = reinterpret_cast<char*>(r) + row.offset;
    if (row.integer) {
        const int v = toInt(value);
        std::memcpy(base, &v, sizeof v);
    } else {
        std::memcpy(base, &value, sizeof value);
    }
}

// Puts the reason for a failed allocation into amatError. When errno is 0, ENOMEM stands in, so
// the message names a cause in either case.
void storageError()
{
    std::snprintf(amatError, AMAT_ERROR_SIZE,
                  "Not possible to allocate enough storage for corvsim input:\n%.400s\n",
                  std::strerror(errno ? errno : ENOMEM));
}

// Returns a malloc copy that the caller must free. A null text is copied as an empty string, so a
// null result means only that the allocation failed, and the callers test for exactly that.
char* copyText(const char* text)
{
    const size_t n = std::strlen(text ? text : "");
    char* copy = static_cast<char*>(std::malloc(n + 1));
    // The count n + 1 includes the terminating zero.
    if (copy) std::memcpy(copy, text ? text : "", n + 1);
    return copy;
}

/* Index of a name among the record's names, -1 when absent. */
int findName(const AcorvsimRecord* r, const char* name)
{
    // The search below is linear and stops at the first match, so with duplicate names only the
    // first entry is ever updated. Null slots in the array are skipped.
    if (!r->initialName || !name) return -1;
    for (int i = 0; i < r->ni; ++i)
        if (r->initialName[i] && std::strcmp(r->initialName[i], name) == 0) return i;
    return -1;
}

/* Kind and weight from the first column of "initialValue". */
void classify(double w, AcorvsimInitialEntry* e)
{
    // Values within ACORVSIM_EPS of zero count as free, so rounding noise in the file does not
    // turn a free variable into a desired one. NaN fails both comparisons and also ends as free.
    if (w > ACORVSIM_EPS) {
        e->kind = kDesired;
        e->weight = w;
    } else if (w < -ACORVSIM_EPS) {
        // The limit -1.5 lies midway between the two codes that writeRecord uses: -1 gives fixed,
        // -2 gives continuing. Neither has a weight, so it is cleared.
        e->kind = w < -1.5 ? kContinuing : kFixed;
        e->weight = 0.0;
    } else {
        e->kind = kFree;
        e->weight = 0.0;
    }
}

/* Rounded to the nearest integer, halves away from zero; false when the
 * value has no int form. */
bool roundToInt(double value, int* out)
{
    // For example 2.5 gives 3 and -2.5 gives -3.
    const double r = std::round(value);
    // The negated form also catches NaN, for which every comparison is false. The output is still
    // set to a limit, because the error messages in readInto print it; NaN shows up there as
    // INT_MIN.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) {
        *out = r > 0 ? INT_MAX : INT_MIN;
        return false;
    }
    *out = static_cast<int>(r);
    return true;
}

/* The read requests, in the order of the table of matrices. */
enum {
    // Used as indices into the matrix, request and name arrays of acorvsimRead, so a new entry
    // needs its name at the same place in kNames. rCount sizes those arrays.
    rExperiment, rMethod, rSettings, rDim, rParamNames, rParam, rXNames, rX0, rXd0, rXscale,
    rTgrid, rInitialName, rInitialValue, rInitialDescription, rCount
};

// Releases one matrix of a read. The pointers that did not come from the heap are cleared first,
// so that amatDel is not handed a string literal or one of the local arrays of acorvsimRead.
void freeOwned(AmatMatrix* m, bool callerStorage)
{
    m->name = nullptr; /* the names are the reader's literals */
    if (callerStorage) m->data = nullptr;
    amatDel(m);
}

// The casts in rows and values are unchecked; they hold only for a matrix whose type is charMatrix
// here and doubleMatrix below.
char** rows(AmatMatrix& m) { return static_cast<char**>(m.data); }
// Data is stored by columns: row i of column c, both from zero, is at i + c * nrow.
double* values(AmatMatrix& m) { return static_cast<double*>(m.data); }

}  // namespace

// Gives a record its defaults. It frees nothing, so a record that already owns arrays must go
// through acorvsimDel first or they are lost.
extern "C" void acorvsimInit(AcorvsimRecord* record)
{
    if (!record) return;
    // The pointers and counts have no rows in the tables; this clearing is what makes them empty,
    // and acorvsimDel relies on it.
    std::memset(record, 0, sizeof *record);
    for (const Row& row : kExperiment) set(record, row, row.initial);
    for (const Row& row : kMethod) set(record, row, row.initial);
    for (const Row& row : kSettings) set(record, row, row.initial);
}

// The caller owns the result and releases it in two steps: acorvsimDel for the arrays, then free
// for the record itself.
extern "C" AcorvsimRecord* acorvsimNew(void)
{
    // Cleared so that storageError cannot report an error left over from an earlier call.
    errno = 0;
    AcorvsimRecord* record = static_cast<AcorvsimRecord*>(std::malloc(sizeof(AcorvsimRecord)));
    if (!record) {
        storageError();
        return nullptr;
    }
    acorvsimInit(record);
    return record;
}

// Frees what the record owns but not the record, which may be a local variable of the caller.
// Experiment, method and output settings stay as they are. A second call does no harm, because the
// pointers and counts are reset.
extern "C" void acorvsimDel(AcorvsimRecord* record)
{
    if (!record) return;
    std::free(record->tgrid);
    std::free(record->initialData);
    // The text arrays are released by count, so this has to happen while ni still holds the number
    // of names.
    amatTextDel(record->initialName, record->initialName ? record->ni : 0);
    amatTextDel(record->initialDescription, record->initialDescription ? record->ni : 0);
    record->tgrid = nullptr;
    record->initialData = nullptr;
    record->initialName = nullptr;
    record->initialDescription = nullptr;
    record->ntgrid = 0;
    record->ndp = record->nip = record->nlp = record->np = 0;
    record->nx = record->nu = record->ny = record->nw = record->ni = 0;
}

// Deep copy: the result shares no array with the source and is released like one from acorvsimNew.
// Null comes back for a null source and when storage runs out.
extern "C" AcorvsimRecord* acorvsimCopy(const AcorvsimRecord* source)
{
    if (!source) return nullptr;
    AcorvsimRecord* copy = acorvsimNew();
    if (!copy) return nullptr;
    *copy = *source;
    // After the plain assignment the copy points at the arrays of the source. The pointers are
    // cleared before anything can fail, otherwise acorvsimDel on the copy would free storage of
    // the source.
    copy->tgrid = nullptr;
    copy->initialName = copy->initialDescription = nullptr;
    copy->initialData = nullptr;
    const int ni = source->ni > 0 ? source->ni : 0;
    // A grid counts only when both length and pointer are there; ntgrid = 5 with a null tgrid is
    // copied as an empty grid. A negative ni above is likewise taken as 0.
    const int nt = source->ntgrid > 0 && source->tgrid ? source->ntgrid : 0;
    bool ok = true;
    if (nt > 0) {
        copy->tgrid = static_cast<double*>(std::malloc(sizeof(double) * nt));
        ok = copy->tgrid != nullptr;
        if (ok) std::memcpy(copy->tgrid, source->tgrid, sizeof(double) * nt);
    }
    copy->ntgrid = nt;
    // Set before the names are filled in, because acorvsimDel needs the count to release a partly
    // built copy.
    copy->ni = ni;
    if (ok && source->initialName) {
        // The extra element keeps the size above zero when ni is 0, so null means failure and
        // nothing else. calloc leaves the slots not yet filled as null.
        copy->initialName = static_cast<char**>(std::calloc(ni + 1, sizeof(char*)));
        ok = copy->initialName != nullptr;
        // The loop ends at the first failed copy, since ok is part of its condition.
        for (int i = 0; ok && i < ni; ++i) ok = (copy->initialName[i] = copyText(source->initialName[i])) != nullptr;
    }
    if (ok && source->initialDescription) {
        copy->initialDescription = static_cast<char**>(std::calloc(ni + 1, sizeof(char*)));
        ok = copy->initialDescription != nullptr;
        for (int i = 0; ok && i < ni; ++i)
            ok = (copy->initialDescription[i] = copyText(source->initialDescription[i])) != nullptr;
    }
    if (ok && source->initialData) {
        // Entries hold no pointers that need their own copy, so one block copy is enough once the
        // array exists.
        copy->initialData = static_cast<AcorvsimInitialEntry*>(std::calloc(ni + 1, sizeof(AcorvsimInitialEntry)));
        ok = copy->initialData != nullptr;
        if (ok) std::memcpy(copy->initialData, source->initialData, sizeof(AcorvsimInitialEntry) * ni);
    }
    // Every failure above leads here with the copy in a state that acorvsimDel can release,
    // whatever was reached.
    if (!ok) {
        acorvsimDel(copy);
        std::free(copy);
        storageError();
        return nullptr;
    }
    return copy;
}

// The scale is the magnitude of the nominal value: -5 gives 5, while 0 and NaN give 1.0. The first
// two arguments, minimum and maximum, have no influence.
extern "C" double acorvsimGetScale(double, double, double nominal)
{
    return nominal > 0 ? nominal : nominal < 0 ? -nominal : 1.0;
}

// Writes one scale for each state in the order of the entries, packed without gaps. With
// categories 1, 2, 3, 2 the entries 1 and 3 fill scales[0] and scales[1]. The caller's array must
// have room for all entries of category 2.
extern "C" void acorvsimXscale(const AcorvsimRecord* record, double* scales)
{
    // Without initial data the array is left untouched.
    if (!record || !record->initialData) return;
    int k = 0;
    for (int i = 0; i < record->ni; ++i) {
        const AcorvsimInitialEntry& e = record->initialData[i];
        if (e.category == 2) scales[k++] = acorvsimGetScale(e.minimum, e.maximum, e.nominal);
    }
}

/* ---- reading ---------------------------------------------------------------- */

namespace {

/* Reads the matrices into the record; false with the reason in amatError.
 * isNew: the record is made from the file alone. */
bool readInto(const char* fileName, AcorvsimRecord* r, bool isNew, int level, AmatMatrix* m,
              AmatReadEntry* e)
{
    const char* file = fileName ? fileName : "";
    // A matrix that is not present leaves its fields alone: defaults in a new record, the caller's
    // values in an existing one. This holds for method and settings too.
    if (e[rExperiment].present) {
        const int n = m[rExperiment].nrow;
        const double* v = values(m[rExperiment]);
        // level is the index of the version in acorvsimRead, 0 for 1.0 up to 4 for 1.4, so this
        // branch is for versions before 1.3. Their row count must match exactly, and the check
        // comes before the first change to the record.
        if (level <= 2) {
            if (n != 6) {
                std::snprintf(amatError, AMAT_ERROR_SIZE,
                              "Matrix \"experiment\" on file \"%.400s\"\nhas %d instead of 6 rows "
                              "(file version number < 1.3).\n",
                              file, n);
                return false;
            }
            // The last old row, i = 5, maps to index 6 and sets Algorithm; MaxFixedStep keeps the
            // value it had.
            for (int i = 0; i < 6; ++i) set(r, kExperiment[kExperimentOld[i]], v[i]);
        } else {
            /* rows the file does not have keep the record's values */
            for (int i = 0; i < n && i < 7; ++i) set(r, kExperiment[i], v[i]);
        }
    }
    if (e[rMethod].present) {
        const int n = m[rMethod].nrow;
        // Extra rows are ignored and absent ones keep the record's values, since the loop is
        // bounded by both counts.
        const int rowsOfLevel = level >= 1 ? 27 : 23;
        for (int i = 0; i < n && i < rowsOfLevel; ++i) set(r, kMethod[i], values(m[rMethod])[i]);
    }
    if (e[rSettings].present) {
        const int n = m[rSettings].nrow;
        // Map and count must be chosen by the same conditions, as the count is the length of the
        // map. File row 7 sets la in version 1.4 but lperf in the earlier ones.
        const int* map = level == 4 ? kSettings14 : level >= 1 ? kSettings11 : kSettings10;
        const int count = level == 4 ? 13 : level >= 1 ? 12 : 10;
        // This matrix was requested as integers, unlike experiment and method, hence the separate
        // cast.
        const int* v = static_cast<const int*>(m[rSettings].data);
        for (int i = 0; i < n && i < count; ++i) set(r, kSettings[map[i]], v[i]);
    }
    // This combination turns lshare on whatever the file said, so it has to come after both method
    // and settings have been read.
    if (level >= 1 && r->grid == 5 && r->shared == 2) r->lshare = 1;

    // A new record from version 1.0 or 1.1 gets its entries in three blocks: parameters, states,
    // then one derivative for each state. With np = 3 and nx = 2 there are 7 entries: 0 to 2
    // parameters, 3 and 4 states, 5 and 6 derivatives.
    if (isNew && level <= 1) {
        const int np = e[rParam].present ? m[rParam].nrow : 0;
        const int nx = e[rX0].present ? m[rX0].nrow : 0;
        const long long ni = static_cast<long long>(np) + 2LL * nx;
        r->initialName = static_cast<char**>(std::calloc(static_cast<size_t>(ni) + 1, sizeof(char*)));
        r->initialData = static_cast<AcorvsimInitialEntry*>(
            std::calloc(static_cast<size_t>(ni) + 1, sizeof(AcorvsimInitialEntry)));
        // If only one of the two arrays was obtained, it already hangs on the record and is freed
        // by the caller's acorvsimDel.
        if (!r->initialName || !r->initialData) {
            storageError();
            return false;
        }
        // The old parameter list has no types at this point, so all parameters are counted as
        // double ones.
        r->np = r->ndp = np;
        r->nx = nx;
        // Set once both arrays exist and before the names are copied, so a failure in the loop
        // leaves a record that can be released.
        r->ni = static_cast<int>(ni);
        for (int i = 0; i < r->ni; ++i) {
            // Names are copied rather than taken over, because the entries draw on two different
            // name matrices. Derivatives have no name in these files and get an empty one.
            r->initialName[i] = copyText(i < np ? rows(m[rParamNames])[i]
                                         : i < np + nx ? rows(m[rXNames])[i - np] : "");
            if (!r->initialName[i]) {
                storageError();
                return false;
            }
            AcorvsimInitialEntry& x = r->initialData[i];
            if (i < np) {
                x.value = values(m[rParam])[i];
                x.kind = kFixed;
                x.category = 1;
            } else if (i < np + nx) {
                x.value = values(m[rX0])[i - np];
                x.kind = kFixed;
                x.category = 2;
            } else {
                // Only kind and category are set; value, weight and limits stay zero from calloc.
                x.kind = kFree;
                x.category = 3;
            }
        }
    } else if (level <= 1) {
        // An existing record is updated by name from versions 1.0 and 1.1. Entries the file does
        // not mention stay as they are, and a name the record does not know is reported and
        // skipped without failing the read. Both matrices follow the same steps, so they are
        // driven by this small table.
        const struct {
            int names, vals, category;
            const char* what;
        } groups[2] = {{rParamNames, rParam, 1, "parameter"}, {rXNames, rX0, 2, "state"}};
        for (const auto& g : groups) {
            if (!e[g.vals].present) continue;
            for (int i = 0; i < m[g.vals].nrow; ++i) {
                const char* name = rows(m[g.names])[i];
                const int k = r->initialData ? findName(r, name) : -1;
                if (k < 0) {
                    char line[1000];
                    std::snprintf(line, sizeof line,
                                  "... %s \"%.400s\" in file \"%.400s\" ignored (not in model).\n",
                                  g.what, name ? name : "", file);
                    aprint(0, line);
                    continue;
                }
                AcorvsimInitialEntry& x = r->initialData[k];
                x.value = values(m[g.vals])[i];
                x.kind = kFixed;
                // These files give nothing but a value, so weight, limits and nominal value from
                // before are dropped along with the base type.
                x.weight = x.minimum = x.maximum = x.nominal = 0.0;
                x.baseType = 0;
                // The category follows the matrix the name was found in, even if the record had
                // another one.
                x.category = static_cast<unsigned char>(g.category);
            }
        }
    }
    if (e[rTgrid].present) {
        // The record takes over the array of the reader instead of copying it, so the previous
        // grid has to go first.
        if (r->ntgrid > 0) std::free(r->tgrid);
        r->tgrid = values(m[rTgrid]);
        r->ntgrid = m[rTgrid].nrow;
        // Ownership has moved to the record; without this the array would be freed by freeOwned
        // and the record would keep a dangling pointer.
        m[rTgrid].data = nullptr;
        m[rTgrid].nrow = 0;
    }
    // Before version 1.2 the initial values have been dealt with above. A later file without names
    // leaves the entries of the record unchanged.
    if (level < 2 || !e[rInitialName].present) return true;

    const int rowsRead = m[rInitialName].nrow;
    // Six columns stored one after the other: weight or kind, value, minimum, maximum, category,
    // base type. With rowsRead = 3, row 1 is found at v[1], v[4], v[7], v[10], v[13] and v[16].
    const double* v = e[rInitialValue].present ? values(m[rInitialValue]) : nullptr;
    char** descriptions = e[rInitialDescription].present ? rows(m[rInitialDescription]) : nullptr;
    if (isNew) {
        // Nothing has been taken over yet at this point, so the names are still released by
        // acorvsimRead.
        if (!v) return true; /* no values: no initial variables */
        r->ni = rowsRead;
        // The text arrays are moved like the time grid. ni is set before them, so that acorvsimDel
        // can release them if a later row is refused.
        r->initialName = rows(m[rInitialName]);
        m[rInitialName].data = nullptr;
        m[rInitialName].nrow = 0;
        r->initialDescription = descriptions;
        if (descriptions) {
            m[rInitialDescription].data = nullptr;
            m[rInitialDescription].nrow = 0;
        }
        r->initialData = static_cast<AcorvsimInitialEntry*>(
            std::calloc(static_cast<size_t>(rowsRead) + 1, sizeof(AcorvsimInitialEntry)));
        if (!r->initialData) {
            storageError();
            return false;
        }
        // Indexed by category, which is checked to be 1 to 8 before it is used; the size 9 makes
        // room for index 8.
        int counts[9] = {0};
        for (int i = 0; i < rowsRead; ++i) {
            AcorvsimInitialEntry& x = r->initialData[i];
            classify(v[i], &x);
            x.value = v[i + rowsRead];
            x.minimum = v[i + 2 * rowsRead];
            x.maximum = v[i + 3 * rowsRead];
            int category = 0;
            // The value is rounded, so 2.0000001 still counts as 2. Category 7 is refused along
            // with everything outside 1 to 8.
            const bool fits = roundToInt(v[i + 4 * rowsRead], &category);
            if (!fits || category < 1 || category > 8 || category == 7) {
                std::snprintf(amatError, AMAT_ERROR_SIZE,
                              "Matrix \"initial\" on file \"%.400s\"\nhas wrong variable type (= %d) "
                              "in row %d.\n",
                              file, category, i + 1);
                return false;
            }
            int base = 0;
            // The upper bound is the range of the unsigned short it is stored in; a larger number
            // would be cut without notice.
            if (!roundToInt(v[i + 5 * rowsRead], &base) || base < 0 || base > 65535) {
                std::snprintf(amatError, AMAT_ERROR_SIZE,
                              "Matrix \"initial\" on file \"%.400s\"\nhas wrong variable base type (= "
                              "%d) in row %d (must be >=0).\n",
                              file, base, i + 1);
                return false;
            }
            x.category = static_cast<unsigned char>(category);
            x.baseType = static_cast<unsigned short>(base);
            ++counts[category];
        }
        // Each state needs its derivative, as nx serves for both.
        if (counts[2] != counts[3]) {
            std::snprintf(amatError, AMAT_ERROR_SIZE,
                          "Matrix \"initial\" on file \"%.400s\" is wrong.\nnumber of states (=%d) is "
                          "not equal to number of state derivatives (=%d).\n",
                          file, counts[2], counts[3]);
            return false;
        }
        // Parameters are not told apart by type here, so ndp takes them all. Entries of category 8
        // are checked but enter none of the counts.
        r->ndp = r->np = counts[1];
        r->nip = r->nlp = 0;
        r->nx = counts[2];
        r->ny = counts[4];
        r->nu = counts[5];
        r->nw = counts[6];
        return true;
    }
    // For an existing record the rows are matched by name, so their order in the file does not
    // matter. Unknown names are reported and skipped.
    for (int i = 0; i < rowsRead; ++i) {
        const char* name = rows(m[rInitialName])[i];
        const int k = r->initialData ? findName(r, name) : -1;
        if (k < 0) {
            char line[1000];
            std::snprintf(line, sizeof line,
                          "... initial variable \"%.400s\" in file \"%.400s\" ignored (not in "
                          "model).\n",
                          name ? name : "", file);
            aprint(0, line);
            continue;
        }
        // A file with names but no values still gets its unknown names reported, while the known
        // entries stay unchanged.
        if (!v || !r->initialData) continue;
        AcorvsimInitialEntry& x = r->initialData[k];
        x.value = v[i + rowsRead];
        // The record's own category decides here, not the one in the file. For other categories
        // the description in the record is kept.
        if (x.category == 8 && descriptions && r->initialDescription) {
            // The new text is made before the old one is freed, so a failed allocation leaves the
            // old description in place.
            char* text = copyText(descriptions[i]);
            if (!text) {
                /* short storage fails the read instead of ending the process */
                storageError();
                return false;
            }
            std::free(r->initialDescription[k]);
            r->initialDescription[k] = text;
        }
        // Category and base type are not taken from the file: they belong to the existing record,
        // and columns 5 and 6 are not even checked on this path.
        classify(v[i], &x);
        x.minimum = v[i + 2 * rowsRead];
        x.maximum = v[i + 3 * rowsRead];
    }
    return true;
}

}  // namespace

// With a null record a new one is made and belongs to the caller; otherwise the given record is
// updated and returned. Null means failure with the reason in amatError. A record passed in is not
// freed then, but it may already hold some of the new values.
extern "C" AcorvsimRecord* acorvsimRead(const char* fileName, AcorvsimRecord* record)
{
    const char* file = fileName ? fileName : "";
    // These counts serve as loop bounds and sizes later on, so negative ones are refused before
    // the file is opened.
    if (record) {
        const struct {
            int value;
            const char* name;
        } checks[] = {{record->np, "np"}, {record->nx, "nx"}, {record->ny, "ny"},
                      {record->nu, "nu"}, {record->nw, "nw"}, {record->ni, "ni"},
                      {record->ntgrid, "ntgrid"}};
        for (const auto& c : checks) {
            if (c.value < 0) {
                std::snprintf(amatError, AMAT_ERROR_SIZE,
                              "Programming error detected when reading corvsim input file "
                              "\"%.400s\":\nFunction acorvsimRead is called with wrong value of "
                              "variable\n\"%.400s\" (must be >= 0).\n",
                              file, c.name);
                return nullptr;
            }
        }
    }
    AmatGetFile handle;
    std::memset(&handle, 0, sizeof handle);
    if (amatGetOpen(file, "Acorvsim", nullptr, &handle) != 0) return nullptr;
    // The text must be freed here on both paths. A null version matches none of the known ones and
    // ends in the error below.
    char* version = amatGetVersion(&handle);
    static const char* const kVersions[5] = {"1.0", "1.1", "1.2", "1.3", "1.4"};
    // Becomes the index of the version in kVersions; readInto compares these indices, so the list
    // has to stay in ascending order.
    int level = -1;
    for (int i = 0; i < 5; ++i)
        if (version && std::strcmp(version, kVersions[i]) == 0) level = i;
    if (level < 0) {
        std::snprintf(amatError, AMAT_ERROR_SIZE,
                      "Wrong version number \"%.400s\" on corvsim input file \"%.400s\"\n"
                      "(only versions 1.0, 1.1, 1.2, 1.3 and 1.4 are accepted).\n",
                      version ? version : "", file);
        // Freed only now, since the message above still prints it.
        std::free(version);
        amatGetClose(&handle);
        return nullptr;
    }
    std::free(version);

    // Fixed storage for the four small matrices, sized for the longest layout: 7 experiment rows,
    // 27 method rows, 13 settings.
    double experiment[7], method[27];
    int settings[13], dim[4];
    AmatMatrix m[rCount];
    // Same order as the enum of the read requests; the two are tied only by position.
    static const char* const kNames[rCount] = {
        "experiment", "method", "settings", "dim", "param_names", "param", "x_names", "x0",
        "xd0", "xscale", "tgrid", "initialName", "initialValue", "initialDescription"};
    for (int i = 0; i < rCount; ++i) {
        amatInit(&m[i]);
        m[i].name = const_cast<char*>(kNames[i]);
    }
    // The lengths here must not exceed those of the local arrays they go with. The number of rows
    // in the file is taken from nrow afterwards, as older versions have fewer.
    amatInitValue(const_cast<char*>(kNames[rExperiment]), -7, 1, doubleMatrix, experiment, &m[rExperiment]);
    amatInitValue(const_cast<char*>(kNames[rMethod]), -27, 1, doubleMatrix, method, &m[rMethod]);
    amatInitValue(const_cast<char*>(kNames[rSettings]), -13, 1, integerMatrix, settings, &m[rSettings]);
    amatInitValue(const_cast<char*>(kNames[rDim]), 4, 1, integerMatrix, dim, &m[rDim]);
    // The remaining matrices have no local array. Their data is either moved into the record by
    // readInto or released at the end.
    for (int i : {rParamNames, rXNames, rInitialName, rInitialDescription}) m[i].type = charMatrix;
    for (int i : {rParam, rX0, rXd0, rXscale, rTgrid}) m[i].type = doubleMatrix, m[i].ncol = 1;
    // readInto addresses all six columns without asking for their number, so it is fixed in the
    // request.
    m[rInitialValue].type = doubleMatrix;
    m[rInitialValue].ncol = 6;
    AmatReadEntry e[rCount];
    // Clears the present flags as well, on which readInto bases every access.
    std::memset(e, 0, sizeof e);
    for (int i = 0; i < rCount; ++i) e[i].matrix = &m[i];
    // Pairs of matrices that describe the same rows. readInto uses the row count of param to index
    // param_names and that of initialName to index initialValue, so the counts have to agree.
    const struct {
        int entry, of;
    } sameRows[] = {{rParam, rParamNames}, {rX0, rXNames}, {rXd0, rXNames}, {rXscale, rXNames},
                    {rInitialValue, rInitialName}, {rInitialDescription, rInitialName}};
    for (const auto& s : sameRows) {
        e[s.entry].rowDim = 1;
        e[s.entry].rowIndex = s.of;
    }
    const bool isNew = record == nullptr;
    /* Numbers stored as floats or integers are delivered as the doubles the
     * record is read from; a character matrix where numbers belong is
     * refused by the reader with its name. */
    bool ok = amatReadAll2P(&handle, e, rCount, 3) == 0;
    // The record is made only after the file could be read, so a bad file costs no allocation
    // here.
    if (ok && isNew) {
        record = acorvsimNew();
        ok = record != nullptr;
    }
    if (ok) ok = readInto(file, record, isNew, level, m, e);
    // Runs after success and failure alike. Arrays that were moved into the record have a null
    // data pointer by now and are left out.
    for (int i = 0; i < rCount; ++i)
        freeOwned(&m[i], i == rExperiment || i == rMethod || i == rSettings || i == rDim);
    if (!ok) {
        // Only a record made in this call is destroyed; one that was passed in stays with its
        // owner.
        if (isNew && record) {
            acorvsimDel(record);
            std::free(record);
        }
        return nullptr;
    }
    return record;
}

/* ---- writing ---------------------------------------------------------------- */

namespace {

// Width of the blank margin that puts continued comment lines under each other in the text form.
const std::string kContinuation(27, ' ');

/* A row comment of the text form: the first line behind indent blanks, every
 * further line behind 27 blanks, each starting with "# ". */
std::string comment(const char* text, int indent)
{
    std::string out(static_cast<size_t>(indent), ' ');
    out += "# ";
    for (const char* c = text; *c; ++c) {
        if (*c == '\n') {
            out += "\n" + kContinuation + "# ";
        } else {
            out += *c;
        }
    }
    return out;
}

/* Centred in a cell, the odd blank on the left. */
std::string cell(const char* text, int width)
{
    // For "ode" in a width of 6 the left side gets (6 - 3 + 1) / 2 = 2 blanks and the right side
    // 1. A text wider than the cell is kept whole and shifts the columns behind it.
    const int n = static_cast<int>(std::strlen(text));
    const int left = (width - n + 1) / 2;
    std::string out(static_cast<size_t>(left > 0 ? left : 0), ' ');
    out += text;
    while (static_cast<int>(out.size()) < width) out += ' ';
    return out;
}

// Builds the algorithm table that follows the first comment line of the Algorithm row. Every line
// begins with a newline, so the result can be appended directly to what comment() returns.
std::string methodTable(bool withOthers)
{
    std::string t;
    const char* const heading[3] = {"#             | model|       |        | dense | state |",
                                    "# Algorithm   | typ  | stiff | order  | output| event |",
                                    "# ------------+------+-------+--------+-------+-------+"};
    for (const char* h : heading) t += "\n" + kContinuation + h;
    // The listed methods come from kxMethodOverview, so a method added there appears in written
    // files without a change here.
    for (const KxMethodOverview& m : kxMethodOverview) {
        char lead[32];
        // The number takes 3 places and the name is padded to 7, which matches the columns of the
        // heading. A longer name is cut only by the size of the buffer.
        std::snprintf(lead, sizeof lead, "#%3d | %-7s|", m.number, m.name);
        t += "\n" + kContinuation + lead + cell(m.modelType, 6) + "|" + cell(m.stiff, 7) + "|" +
             cell(m.order, 8) + "|" + cell(m.denseOutput, 7) + "|" + cell(m.stateEvent, 7) + "|";
    }
    if (withOthers) t += "\n" + kContinuation + "#>=14| others |  ode |yes/no |  2-5   |   yes |  yes  |";
    t += "\n" + kContinuation + "# ---+--------+------+-------+--------+-------+-------+";
    t += "\n" + kContinuation + "# euler and rkfix have fixed stepsize.";
    return t;
}

/* Comments of one table's rows in a version; rowOf maps a file row to its
 * table row. */
std::vector<std::string> comments(const Row* table, const int* rowOf, int count, int indent,
                                  bool current)
{
    // One text for each file row, in file order, since the writer pairs comments and rows by
    // position. A null rowOf means that the table order is the file order.
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        const Row& row = table[rowOf ? rowOf[i] : i];
        // The row is recognised by its field and not by its number, which is 6 in the table but 5
        // in the old file layout. This test has to come before the general case, because the table
        // comment of this row is null.
        if (table == kExperiment && row.offset == offsetof(AcorvsimRecord, Algorithm)) {
            out.push_back(comment(current ? "Integration algorithm as integer (1...28)"
                                          : "Integration algorithm as integer (1...14)",
                                  indent) +
                          methodTable(current));
        } else if (!current && table == kSettings && row.offset == offsetof(AcorvsimRecord, lperf)) {
            out.push_back(comment(kProtectedComment, indent));
        } else {
            out.push_back(comment(row.comment, indent));
        }
    }
    return out;
}

/* Owns what a write needs; released in one place. */
struct WriteBuffers {
    // The matrices and write entries hold bare pointers into these vectors. Each vector must be
    // complete before its address is taken, and the whole struct must live until amatWriteAll has
    // returned.
    std::vector<double> experiment, method, initialValue, param, x0;
    std::vector<int> settings, dim;
    // Only the pointers are kept here; the texts stay with the record, which must not change
    // during the write.
    std::vector<char*> names, descriptions, paramNames, xNames;
    std::vector<std::string> experimentComments, methodComments, settingsComments,
        valueComments, paramComments, xComments;
    // One slot for each commented matrix: 0 to 2 for experiment, method and settings, 3 for
    // initialValue or dim, 4 for param and 5 for x0. Reusing a slot would invalidate the pointers
    // of an earlier entry.
    std::vector<char*> commentPointers[6];
};

// Makes the pointer array that the writer expects from a list of strings. The pointers stay valid
// only as long as neither vector is changed. No texts give null, the same as no row comments.
char** pointers(std::vector<std::string>& texts, std::vector<char*>& out)
{
    out.clear();
    for (std::string& t : texts) out.push_back(&t[0]);
    return out.empty() ? nullptr : out.data();
}

// The result borrows name and data, so it must not be passed to amatDel.
AmatMatrix matrix(const char* name, int nrow, int ncol, int type, void* data)
{
    AmatMatrix m;
    amatInit(&m);
    amatInitValue(const_cast<char*>(name), nrow, ncol, type, data, &m);
    return m;
}

// Writes the version 1.4 layout when current is set and the version 1.1 layout otherwise. Returns
// 0 on success and 1 on failure; the strings and vectors may throw, which the two public functions
// catch.
int writeRecord(const char* fileName, int format, const char* description,
                const AcorvsimRecord* r, bool current)
{
    if (!r) {
        amatUnexpectedNull();
        return 1;
    }
    WriteBuffers b;
    // Null stands for the table order. Only the old layout needs a map, to leave out MaxFixedStep.
    const int* expRows = current ? nullptr : kExperimentOld;
    const int nExp = current ? 7 : 6;
    const int* setRows = current ? kSettings14 : kSettings11;
    const int nSet = current ? 13 : 12;
    // In the old layout file row 5 is taken from kExperiment[6].
    for (int i = 0; i < nExp; ++i) b.experiment.push_back(get(r, kExperiment[expRows ? expRows[i] : i]));
    for (const Row& row : kMethod) b.method.push_back(get(r, row));
    for (int i = 0; i < nSet; ++i) b.settings.push_back(static_cast<int>(get(r, kSettings[setRows[i]])));
    b.experimentComments = comments(kExperiment, expRows, nExp, 3, current);
    b.methodComments = comments(kMethod, nullptr, 27, 3, current);
    b.settingsComments = comments(kSettings, setRows, nSet, 25, current);

    AmatMatrix experiment = matrix("experiment", nExp, 1, doubleMatrix, b.experiment.data());
    AmatMatrix method = matrix("method", 27, 1, doubleMatrix, b.method.data());
    AmatMatrix settings = matrix("settings", nSet, 1, integerMatrix, b.settings.data());
    // Entries keep the addresses of local matrices, so those must not move or go out of scope
    // before the write.
    std::vector<AmatWriteEntry> entries;
    entries.push_back({&experiment, 0, pointers(b.experimentComments, b.commentPointers[0]),
                       "\n#    Experiment parameters"});
    entries.push_back({&method, 0, pointers(b.methodComments, b.commentPointers[1]),
                       "\n#    Method tuning parameters"});
    entries.push_back({&settings, 0, pointers(b.settingsComments, b.commentPointers[2]),
                       "\n#    Output parameters"});
    // Without both names and data the initial variables are treated as none, and the matrices are
    // written with no rows.
    const int ni = r->initialData && r->initialName ? r->ni : 0;
    // Declared outside the branches because the entries still point to them when amatWriteAll runs
    // at the end.
    AmatMatrix names, values, descriptionMatrix, dim, paramNames, param, xNames, x0;
    if (current) {
        // Entries without a name or with category 0 are left out. File row j is then record entry
        // selected[j], and all matrices below use this same list so that their rows agree.
        std::vector<int> selected;
        for (int i = 0; i < ni; ++i)
            if (r->initialData[i].category != 0 && r->initialName[i] && r->initialName[i][0])
                selected.push_back(i);
        const int n = static_cast<int>(selected.size());
        // Same column order as readInto expects, with n rows: the value of row j is at j + n, its
        // minimum at j + 2 * n.
        b.initialValue.assign(static_cast<size_t>(n) * 6, 0.0);
        for (int j = 0; j < n; ++j) {
            const AcorvsimInitialEntry& x = r->initialData[selected[j]];
            // Reverse of classify. A free entry writes its weight, which classify has set to 0,
            // and so reads back as free.
            b.initialValue[j] = x.kind == kFixed ? -1.0 : x.kind == kContinuing ? -2.0 : x.weight;
            b.initialValue[j + n] = x.value;
            b.initialValue[j + 2 * n] = x.minimum;
            b.initialValue[j + 3 * n] = x.maximum;
            b.initialValue[j + 4 * n] = x.category;
            b.initialValue[j + 5 * n] = x.baseType;
            b.names.push_back(r->initialName[selected[j]]);
            b.valueComments.push_back(std::string("   # ") + r->initialName[selected[j]]);
            if (r->initialDescription) {
                const char* d = r->initialDescription[selected[j]];
                // A null description is written as an empty text, so the rows stay in step with
                // the names.
                b.descriptions.push_back(const_cast<char*>(d ? d : ""));
            }
        }
        names = matrix("initialName", n, 0, charMatrix, b.names.data());
        values = matrix("initialValue", n, 6, doubleMatrix, b.initialValue.data());
        entries.push_back({&names, 0, nullptr, "\n#    Names of initial variables"});
        entries.push_back({&values, 0, pointers(b.valueComments, b.commentPointers[3]), nullptr});
        if (r->initialDescription) {
            descriptionMatrix = matrix("initialDescription", n, 0, charMatrix, b.descriptions.data());
            entries.push_back({&descriptionMatrix, 0, nullptr,
                               "\n# Matrix with 6 columns defining the initial value calculation\n"
                               "# (columns 5 and 6 are not utilized for the calculation but are\n"
                               "#  reported by corvsim via corvsim -i for user convenience):\n"
                               "#   1: Type of initial value\n"
                               "#      = -2: special case: for continuing simulation "
                               "(column 2 = value)\n"
                               "#      = -1: fixed value   (column 2 = fixed value)\n"
                               "#      =  0: free value, i.e., no restriction (column 2 = "
                               "initial value)\n"
                               "#      >  0: desired value (column 1 = weight for optimization,\n"
                               "#                           column 2 = desired value)\n"
                               "#            use weight=1, since automatic scaling usually\n"
                               "#            leads to equally weighted terms\n"
                               "#   2: fixed, free or desired value according to column 1.\n"
                               "#   3: Minimum value (ignored, if Minimum >= Maximum).\n"
                               "#   4: Maximum value (ignored, if Minimum >= Maximum).\n"
                               "#      Minimum and maximum restrict the search range in\n"
                               "#      initial value calculation. They might also be used\n"
                               "#      for scaling.\n"
                               "#   5: Category of variable.\n"
                               "#      = 1: parameter.\n"
                               "#      = 2: state.\n"
                               "#      = 3: state derivative.\n"
                               "#      = 4: output.\n"
                               "#      = 5: input.\n"
                               "#      = 6: auxiliary variable.\n"
                               "#      = 8: string parameter.\n"
                               "#   6: Data type of variable and flags according to kxBaseType\n"
                               "#\n"
                               "# Initial value calculation:\n"
                               "# - If all parameters, states and inputs are fixed and all other\n"
                               "#   variables are free, nothing special is done (default).\n"
                               "# - If only fixed and free variables are present and the number of\n"
                               "#   free parameters, states and inputs is equal to the number of\n"
                               "#   fixed state derivatives, outputs and auxiliary variables, a\n"
                               "#   nonlinear equation is solved to determine the free variables.\n"
                               "# - In all other cases the following optimization problem is "
                               "solved:\n"
                               "#      min( sum( weight(i)*( (value(i) - DESIRED(i))/scale(i) )^2 "
                               ") )\n"
                               "#   under the constraint that the differential equation is "
                               "fulfilled\n"
                               "#   at the initial time, where scale(i) = DESIRED(i) if DESIRED(i) "
                               "is\n"
                               "#   not close to zero, otherwise it is based on the nominal value\n"
                               "#   (and minimum and maximum), otherwise it is 1.\n"
                               "#\n"
                               "#    Descriptions of initial variables"});
        }
    } else {
        /* parameters and states by their categories, so that a list in
         * declaration order is written right too */
        for (int i = 0; i < ni; ++i) {
            // Only parameters and states have a place in the old layout; derivatives, outputs,
            // inputs and the other categories are dropped.
            const AcorvsimInitialEntry& x = r->initialData[i];
            char* name = r->initialName[i] ? r->initialName[i] : const_cast<char*>("");
            if (x.category == 1) {
                b.paramNames.push_back(name);
                b.param.push_back(x.value);
                b.paramComments.push_back(std::string("   # ") + name);
            } else if (x.category == 2) {
                b.xNames.push_back(name);
                b.x0.push_back(x.value);
                b.xComments.push_back(std::string("   # ") + name);
            }
        }
        // The number of states is what was collected above and not r->nx, so dim agrees with the
        // x0 matrix. The three parameter counts come from the record.
        b.dim = {r->ndp, r->nip, r->nlp, static_cast<int>(b.x0.size())};
        static std::string dimComments[4] = {
            std::string(24, ' ') + "# ndp      number of double  parameters",
            std::string(24, ' ') + "# nip      number of integer parameters",
            std::string(24, ' ') + "# nlp      number of logical parameters",
            std::string(24, ' ') + "# nx       number of state variables"};
        std::vector<std::string> dimTexts(dimComments, dimComments + 4);
        // This layout has no initialValue matrix, so its comment list and slot 3 are free for dim.
        // The texts must be owned by b, because dimTexts ends with this branch.
        b.valueComments = dimTexts;
        dim = matrix("dim", 4, 1, integerMatrix, b.dim.data());
        paramNames = matrix("param_names", static_cast<int>(b.paramNames.size()), 0, charMatrix,
                            b.paramNames.data());
        param = matrix("param", static_cast<int>(b.param.size()), 1, doubleMatrix, b.param.data());
        xNames = matrix("x_names", static_cast<int>(b.xNames.size()), 0, charMatrix, b.xNames.data());
        x0 = matrix("x0", static_cast<int>(b.x0.size()), 1, doubleMatrix, b.x0.data());
        entries.push_back({&dim, 0, pointers(b.valueComments, b.commentPointers[3]),
                           "\n#    Dimension parameters"});
        entries.push_back({&paramNames, 0, nullptr, "\n#    Names of model parameters"});
        entries.push_back({&param, 0, pointers(b.paramComments, b.commentPointers[4]),
                           "\n#    dp/ip/lp  actual values of model parameters"});
        entries.push_back({&xNames, 0, nullptr, "\n#    Names of state variables"});
        entries.push_back({&x0, 0, pointers(b.xComments, b.commentPointers[5]),
                           "\n#    x0  initial state variables"});
    }
    // Row comments and headers are built in all cases and dropped here for format 1, after the
    // last entry has been added.
    if (format == 1)
        for (AmatWriteEntry& entry : entries) entry.rowComments = nullptr, entry.header = nullptr;
    // The version string has to fit the layout chosen above. Under "1.1" a reader takes 6
    // experiment rows and 12 settings without la; with the wrong string the settings would land in
    // other fields.
    return amatWriteAll(fileName, format, "Acorvsim", current ? "1.4" : "1.1",
                        description ? description : "", entries.data(),
                        static_cast<int>(entries.size())) == 0
               ? 0
               : 1;
}

}  // namespace

// No exception may leave a function with C linkage, as its callers may be C code. Running out of
// memory while the vectors and strings are built is therefore reported and returned as 1.
extern "C" int acorvsimWrite(const char* fileName, int format, const char* description,
                             const AcorvsimRecord* record)
{
    try {
        return writeRecord(fileName, format, description, record, true);
    } catch (...) {
        aprint(2, "Not enough memory to write data on file\n");
        return 1;
    }
}

// Same as acorvsimWrite but in the version 1.1 layout, which holds no weights, limits or
// descriptions and only parameters and states.
extern "C" int acorvsimWriteOld(const char* fileName, int format, const char* description,
                                const AcorvsimRecord* record)
{
    try {
        return writeRecord(fileName, format, description, record, false);
    } catch (...) {
        aprint(2, "Not enough memory to write data on file\n");
        return 1;
    }
}
