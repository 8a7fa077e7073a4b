// Interpolation tables for Modelica.Blocks.Tables (CombiTable1D, CombiTable2D).
// A table object owns a copy of its grid and values in one allocation, made
// only after the matrix has passed every check, so an error (which leaves by
// longjmp) never strands memory. Lookups keep the last interval found per
// axis: models query a table every call with slowly moving inputs, so the
// next query almost always hits the same or a neighbouring interval. A copy
// (instance states keep copies of an instance's tables) is that allocation
// duplicated, its interior pointers moved to the new block.
//
// Continuous-derivative tables use Akima's (1970) slope estimate at every
// grid point and cubic Hermite segments between them; the 2-D surface is the
// bicubic Hermite patch set whose u1 and u2 slopes are Akima estimates along
// the grid lines and whose twist is the Akima estimate along u2 of the u1
// slopes. Both are continuous with a continuous first derivative.
#include "ModelicaStandardTables.h"

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>

#include "akima.h"
#include "amat.h"
#include "usertab.h"
#include "kxruntime.h"

namespace {

enum Smoothness { LinearSegments = 1, ContinuousDerivative = 2, ConstantSegments = 3 };
enum Extrapolation { HoldLastPoint = 1, LastTwoPoints = 2, Periodic = 3, NoExtrapolation = 4 };

// Tags tell a live table of either kind from a closed one or from a pointer
// of another kind that a model passed by mistake.
constexpr uint32_t kTag1D = 0x31444d54u;
constexpr uint32_t kTag2D = 0x32444d54u;

constexpr size_t kNameSize = 128;
constexpr size_t kMessageSize = 1024;
// Largest matrix accepted (elements): far beyond any real table, and small
// enough that no size computation below can overflow.
constexpr size_t kMaxElements = size_t(1) << 27;

const char kNoName[] = "NoName";

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "NoName", an empty text and a text of blanks all mean "not given".
bool isGiven(const char* name)
{
    if (name == nullptr || strcmp(name, kNoName) == 0) return false;
    for (const char* p = name; *p; ++p) {
        if (!isSpace(*p)) return true;
    }
    return false;
}

// ---------------------------------------------------------------- the source

// The matrix a table is built from: the caller's, a compiled-in user table or
// one read from a file (then owned here until the table has copied it).
struct Source {
    const double* data;
    size_t nRow;
    size_t nColumn;
    bool colWise;
    double* owned;
    char name[kNameSize];
};

double at(const Source& s, size_t r, size_t c)
{
    return s.colWise ? s.data[c * s.nRow + r] : s.data[r * s.nColumn + c];
}

void copyName(char* dst, const char* src)
{
    snprintf(dst, kNameSize, "%s", src);
}

// Reads matrix tableName from a text ("#1") or binary named-matrix file.
// Returns false with the reason in message; nothing stays allocated then.
bool readFileMatrix(const char* fileName, const char* tableName, Source* s, char* message)
{
    AmatGetFile file;
    memset(&file, 0, sizeof file);
    if (amatGetOpen(fileName, "NoClass", nullptr, &file) != 0) {
        snprintf(message, kMessageSize, "Table \"%.200s\" cannot be read:\n%.700s", tableName, amatError);
        return false;
    }
    bool found = false;
    bool failed = false;
    AmatMatrix m;
    amatInit(&m);
    while (!found && !failed) {
        int eof = 0;
        char* name = amatGetName(&file, &eof);
        if (eof) break;
        if (name == nullptr) {
            failed = true;
            break;
        }
        const bool wanted = strcmp(name, tableName) == 0;
        free(name);
        amatInit(&m);
        m.type = wanted ? doubleMatrix : voidMatrix;
        if (amatGetMatrix(&file, &m) != 0) {
            failed = true;
            break;
        }
        if (wanted) {
            found = true;
        } else {
            amatDel(&m);
        }
    }
    amatGetClose(&file);
    if (failed) {
        snprintf(message, kMessageSize, "Table \"%.200s\" cannot be read from file \"%.200s\":\n%.500s",
                 tableName, fileName, amatError);
        return false;
    }
    if (!found) {
        snprintf(message, kMessageSize, "Table matrix \"%.200s\" not found on file \"%.200s\".\n",
                 tableName, fileName);
        return false;
    }
    const size_t nRow = static_cast<size_t>(m.nrow);
    const size_t nColumn = static_cast<size_t>(m.ncol);
    if (m.nrow < 0 || m.ncol < 0 || (nColumn != 0 && nRow > kMaxElements / nColumn)) {
        snprintf(message, kMessageSize, "Table matrix \"%.200s(%d,%d)\" on file \"%.200s\" is too large.\n",
                 tableName, m.nrow, m.ncol, fileName);
        amatDel(&m);
        return false;
    }
    const size_t count = nRow * nColumn;
    double* data = static_cast<double*>(malloc((count > 0 ? count : 1) * sizeof(double)));
    if (data == nullptr) {
        snprintf(message, kMessageSize, "Not enough memory to read table \"%.200s\" from file \"%.200s\".\n",
                 tableName, fileName);
        amatDel(&m);
        return false;
    }
    // A level-4 file may hold the matrix in single precision.
    for (size_t k = 0; k < count; ++k) {
        data[k] = m.type == realMatrix ? static_cast<const float*>(m.data)[k]
                                       : static_cast<const double*>(m.data)[k];
    }
    amatDel(&m);
    s->data = data;
    s->owned = data;
    s->nRow = nRow;
    s->nColumn = nColumn;
    s->colWise = true;
    return true;
}

// Finds the matrix a table is built from. dimension is 1 or 2 (for the user
// tables). Raises on failure; on return only s->owned may need freeing.
void resolveSource(int dimension, const char* fileName, const char* tableName, const double* table,
                   size_t nRow, size_t nColumn, int verbose, Source* s)
{
    memset(s, 0, sizeof *s);
    const bool haveTable = isGiven(tableName);
    const bool haveFile = isGiven(fileName);
    if (!haveTable) {
        if (haveFile) {
            ModelicaFormatError("The file name for a table (= \"%.400s\") is given,\nbut not the "
                                "corresponding table name (tableName).\n",
                                fileName);
        }
        copyName(s->name, kNoName);
        if (table == nullptr && nRow > 0 && nColumn > 0) {
            ModelicaFormatError("Table \"%s(%zu,%zu)\" has no data.\n", s->name, nRow, nColumn);
        }
        s->data = table;
        s->nRow = nRow;
        s->nColumn = nColumn;
        return;
    }
    copyName(s->name, tableName);
    if (!haveFile) {
        int sizes[2] = {0, 0};
        int colWise = 0;
        double* data = nullptr;
        // The user-table function raises its own errors; a non-zero result
        // without one still must not leave a half-made table.
        if (usertab(const_cast<char*>(tableName), dimension, sizes, &colWise, &data) != 0 ||
            data == nullptr || sizes[0] < 0 || sizes[1] < 0) {
            ModelicaFormatError("Table \"%s\" is not available from the user-table function.\n", s->name);
        }
        s->data = data;
        s->nRow = static_cast<size_t>(sizes[0]);
        s->nColumn = static_cast<size_t>(sizes[1]);
        s->colWise = colWise != 0;
        return;
    }
    if (verbose) ModelicaFormatMessage("... loading \"%s\" from \"%.400s\"\n", s->name, fileName);
    char message[kMessageSize];
    if (!readFileMatrix(fileName, tableName, s, message)) ModelicaError(message);
}

// ----------------------------------------------------------------- the axes

struct Axis {
    const double* x;
    const double* rh;  // 1 / (x[i+1] - x[i]): lookups multiply instead of divide
    size_t n;
    size_t last;       // interval of the previous lookup
};

// Fills the reciprocal widths of an axis of n >= 1 points (rh holds n values).
void setWidths(const double* x, size_t n, double* rh)
{
    for (size_t i = 0; i + 1 < n; ++i) rh[i] = 1.0 / (x[i + 1] - x[i]);
    rh[n - 1] = 0.0;
}

// Where an abscissa falls: the grid points i and j (= i + 1, or i on an axis
// of one point), the local coordinate t (0 at i, 1 at j; outside [0, 1] when
// extrapolating along the secant), dtdu = dt/du, the interval width h and
// its reciprocal rh, and for cubic segments the distance d beyond the end
// point with dd = dd/du.
struct Place {
    size_t i;
    size_t j;
    double t;
    double dtdu;
    double h;
    double rh;
    double d;
    double dd;
};

// The interval i (0 .. n-2) with x[i] <= u < x[i+1]; the end intervals for
// abscissae outside the grid, and the last one for u == x[n-1].
size_t findInterval(Axis* a, double u)
{
    const double* x = a->x;
    const size_t top = a->n - 2;
    size_t i = a->last;
    if (x[i] <= u) {
        if (i == top || u < x[i + 1]) return i;
        if (i + 1 == top || u < x[i + 2]) return a->last = i + 1;
    } else if (i > 0 && x[i - 1] <= u) {
        return a->last = i - 1;
    }
    size_t lo = 0;
    size_t hi = top;
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (x[mid] <= u) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return a->last = lo;
}

const char* const kAxisLabel[] = {"u", "u1", "u2"};

void place(Axis* a, double u, int smoothness, int extrapolation, const char* name, int axis, Place* p)
{
    const double* x = a->x;
    const size_t n = a->n;
    p->d = 0.0;
    p->dd = 0.0;
    if (n == 1) {
        if (extrapolation == NoExtrapolation && !(u == x[0])) {
            ModelicaFormatError("Extrapolation error: the abscissa %s (=%.15g) of table \"%s\" lies "
                                "outside the table range [%.15g, %.15g].\n",
                                kAxisLabel[axis], u, name, x[0], x[0]);
        }
        p->i = p->j = 0;
        p->t = 0.0;
        p->dtdu = 0.0;
        p->h = 1.0;
        p->rh = 1.0;
        return;
    }
    const double lo = x[0];
    const double hi = x[n - 1];
    const bool below = u < lo;
    const bool above = u > hi;
    if ((below || above || u != u) && extrapolation == NoExtrapolation) {
        ModelicaFormatError("Extrapolation error: the abscissa %s (=%.15g) of table \"%s\" lies "
                            "outside the table range [%.15g, %.15g].\n",
                            kAxisLabel[axis], u, name, lo, hi);
    }
    if ((below || above) && extrapolation == Periodic) {
        double w = fmod(u - lo, hi - lo);
        if (w < 0) w += hi - lo;
        u = lo + w;
    } else if (below || above) {
        const size_t i = below ? 0 : n - 2;
        p->i = i;
        p->j = i + 1;
        p->h = x[i + 1] - x[i];
        p->rh = a->rh[i];
        if (extrapolation == LastTwoPoints && smoothness != ContinuousDerivative) {
            p->t = (u - x[i]) * p->rh;
            p->dtdu = p->rh;
        } else {
            p->t = below ? 0.0 : 1.0;
            p->dtdu = 0.0;
            if (extrapolation == LastTwoPoints) {
                p->d = u - (below ? lo : hi);
                p->dd = 1.0;
            }
        }
        return;
    }
    const size_t i = findInterval(a, u);
    p->i = i;
    p->j = i + 1;
    p->h = x[i + 1] - x[i];
    p->rh = a->rh[i];
    if (u >= x[i + 1]) {
        p->t = 1.0;  // only at the last grid point, which must come out exact
    } else if (smoothness == ConstantSegments) {
        p->t = 0.0;
    } else {
        const double t = (u - x[i]) * p->rh;
        p->t = t < 1.0 ? t : 1.0;
    }
    p->dtdu = smoothness == ConstantSegments ? 0.0 : p->rh;
}

// ------------------------------------------------------------- the numerics

// Akima slopes at the n points (x[k], y[k*ys]) into out[k*os]; m is scratch
// of n + 3 values. The two slopes missing at each end are extrapolated
// linearly from the inner ones, as Akima proposed.
void akimaSlopes(const double* x, const double* y, size_t ys, size_t n, double* out, size_t os,
                 double* m)
{
    if (n < 2) {
        if (n == 1) out[0] = 0.0;
        return;
    }
    for (size_t k = 0; k + 1 < n; ++k) m[k + 2] = (y[(k + 1) * ys] - y[k * ys]) / (x[k + 1] - x[k]);
    if (n == 2) {
        out[0] = out[os] = m[2];
        return;
    }
    m[1] = 2.0 * m[2] - m[3];
    m[0] = 2.0 * m[1] - m[2];
    m[n + 1] = 2.0 * m[n] - m[n - 1];
    m[n + 2] = 2.0 * m[n + 1] - m[n];
    for (size_t k = 0; k < n; ++k) out[k * os] = akimaSlope(m[k], m[k + 1], m[k + 2], m[k + 3]);
}

// Cubic Hermite basis on [0, 1] and its derivatives with respect to t.
struct Hermite {
    double h0, h1, k0, k1;
    double dh0, dh1, dk0, dk1;
};

Hermite hermite(double t)
{
    const double s = 1.0 - t;
    Hermite b;
    b.h0 = (1.0 + 2.0 * t) * s * s;
    b.h1 = t * t * (3.0 - 2.0 * t);
    b.k0 = t * s * s;
    b.k1 = -t * t * s;
    b.dh0 = -6.0 * t * s;
    b.dh1 = 6.0 * t * s;
    b.dk0 = s * (1.0 - 3.0 * t);
    b.dk1 = t * (3.0 * t - 2.0);
    return b;
}

// ------------------------------------------------------------ 1-D tables

struct Table1D {
    uint32_t tag;
    size_t bytes;  // the whole allocation, header and values
    int smoothness;
    int extrapolation;
    size_t nCols;
    Axis axis;
    double* y;   // nCols columns of axis.n values
    double* dy;  // Akima slopes, same layout (continuous derivative only)
    char name[kNameSize];
};

// Header sizes rounded so that the values after a header stay aligned.
size_t alignedSize(size_t bytes) { return (bytes + 15) & ~size_t(15); }

bool validSmoothness(int s) { return s == LinearSegments || s == ContinuousDerivative || s == ConstantSegments; }
bool validExtrapolation(int e) { return e >= HoldLastPoint && e <= NoExtrapolation; }

// Checks everything that does not depend on the matrix kind; false with the
// reason in message.
bool checkCodes(const char* name, int smoothness, int extrapolation, char* message)
{
    if (!validSmoothness(smoothness)) {
        snprintf(message, kMessageSize,
                 "Unknown smoothness %d of table \"%s\": 1 (linear segments), 2 (continuous "
                 "derivative) or 3 (constant segments) is required.\n",
                 smoothness, name);
        return false;
    }
    if (!validExtrapolation(extrapolation)) {
        snprintf(message, kMessageSize,
                 "Unknown extrapolation %d of table \"%s\": 1 (hold last point), 2 (last two "
                 "points), 3 (periodic) or 4 (no extrapolation) is required.\n",
                 extrapolation, name);
        return false;
    }
    return true;
}

// Whether the abscissae in the first column (or row) rise strictly from
// element `from` on; if not, says where into message.
bool increasing(const Source& s, bool row, size_t from, const char* name, char* message)
{
    const size_t n = row ? s.nColumn : s.nRow;
    for (size_t k = from; k + 1 < n; ++k) {
        const double a = row ? at(s, 0, k) : at(s, k, 0);
        const double b = row ? at(s, 0, k + 1) : at(s, k + 1, 0);
        if (a < b) continue;
        if (row)
            snprintf(message, kMessageSize,
                     "The values of the first row of table \"%s(%zu,%zu)\" are\nnot strictly "
                     "increasing because\n   %s(1,%zu) (=%.15g) >=\n   %s(1,%zu) (=%.15g).\n",
                     name, s.nRow, s.nColumn, name, k + 1, a, name, k + 2, b);
        else
            snprintf(message, kMessageSize,
                     "The values of the first column of table \"%s(%zu,%zu)\" are\nnot strictly "
                     "increasing because\n   %s(%zu,1) (=%.15g) >=\n   %s(%zu,1) (=%.15g).\n",
                     name, s.nRow, s.nColumn, name, k + 1, a, name, k + 2, b);
        return false;
    }
    return true;
}

Table1D* build1D(const Source& s, const int* columns, size_t nCols, int smoothness, int extrapolation,
                 char* message)
{
    const char* name = s.name;
    if (!checkCodes(name, smoothness, extrapolation, message)) return nullptr;
    if (s.nRow < 1 || s.nColumn < 2 || s.nRow > kMaxElements / s.nColumn) {
        snprintf(message, kMessageSize,
                 "Table matrix \"%s(%zu,%zu)\" does not have appropriate dimensions for\n"
                 "1D-interpolation (at least 1 row and 2 columns are required).\n",
                 name, s.nRow, s.nColumn);
        return nullptr;
    }
    if (nCols > 0 && columns == nullptr) {
        snprintf(message, kMessageSize, "The columns of table \"%s\" are missing.\n", name);
        return nullptr;
    }
    if (nCols > kMaxElements / s.nRow) {
        snprintf(message, kMessageSize, "Table \"%s\" has too many output columns (%zu).\n", name, nCols);
        return nullptr;
    }
    for (size_t k = 0; k < nCols; ++k) {
        if (columns[k] < 1 || static_cast<size_t>(columns[k]) > s.nColumn) {
            snprintf(message, kMessageSize,
                     "The column index %d (element %zu of columns) of table \"%s(%zu,%zu)\"\nis out "
                     "of range: it must lie between 1 and %zu.\n",
                     columns[k], k + 1, name, s.nRow, s.nColumn, s.nColumn);
            return nullptr;
        }
    }
    if (!increasing(s, false, 0, name, message)) return nullptr;
    const size_t n = s.nRow;
    const bool spline = smoothness == ContinuousDerivative;
    const size_t doubles = 2 * n + nCols * n * (spline ? 2 : 1) + (spline ? n + 3 : 0);
    const size_t head = alignedSize(sizeof(Table1D));
    const size_t bytes = head + doubles * sizeof(double);
    Table1D* t = static_cast<Table1D*>(malloc(bytes));
    if (t == nullptr) {
        snprintf(message, kMessageSize, "Not enough memory for table \"%s(%zu,%zu)\".\n", name, s.nRow,
                 s.nColumn);
        return nullptr;
    }
    double* x = reinterpret_cast<double*>(reinterpret_cast<char*>(t) + head);
    t->tag = kTag1D;
    t->bytes = bytes;
    t->smoothness = smoothness;
    t->extrapolation = extrapolation;
    t->nCols = nCols;
    double* rh = x + n;
    t->axis.x = x;
    t->axis.rh = rh;
    t->axis.n = n;
    t->axis.last = 0;
    t->y = rh + n;
    t->dy = spline ? t->y + nCols * n : nullptr;
    copyName(t->name, name);
    for (size_t r = 0; r < n; ++r) x[r] = at(s, r, 0);
    setWidths(x, n, rh);
    for (size_t k = 0; k < nCols; ++k) {
        const size_t c = static_cast<size_t>(columns[k]) - 1;
        for (size_t r = 0; r < n; ++r) t->y[k * n + r] = at(s, r, c);
    }
    if (spline) {
        double* scratch = t->dy + nCols * n;
        for (size_t k = 0; k < nCols; ++k) akimaSlopes(x, t->y + k * n, 1, n, t->dy + k * n, 1, scratch);
    }
    return t;
}

// The table behind a handle, refused when there is none or it is of the
// other kind (both kinds start with their tag).
template <typename Table>
Table* tableOf(void* tableID, const char* function, uint32_t tag, const char* kind)
{
    if (tableID == nullptr) {
        ModelicaFormatError("No table object was passed to \"%s\"\n(the table was not created).\n", function);
    }
    Table* t = static_cast<Table*>(tableID);
    if (t->tag != tag) {
        ModelicaFormatError("The object passed to \"%s\" is not a %s-table.\n", function, kind);
    }
    return t;
}

Table1D* table1D(void* tableID, const char* function)
{
    return tableOf<Table1D>(tableID, function, kTag1D, "1D");
}

// Value of output iCol at u and, when slope is given, its derivative.
double eval1D(Table1D* t, int iCol, double u, double* slope, const char* function)
{
    if (iCol < 1 || static_cast<size_t>(iCol) > t->nCols) {
        ModelicaFormatError("The output index %d passed to \"%s\" is out of range:\ntable \"%s\" has "
                            "%zu output columns.\n",
                            iCol, function, t->name, t->nCols);
    }
    Place p;
    place(&t->axis, u, t->smoothness, t->extrapolation, t->name, 0, &p);
    const size_t n = t->axis.n;
    const double* y = t->y + static_cast<size_t>(iCol - 1) * n;
    if (t->smoothness != ContinuousDerivative) {
        if (slope) *slope = (y[p.j] - y[p.i]) * p.dtdu;
        return (1.0 - p.t) * y[p.i] + p.t * y[p.j];
    }
    const double* m = t->dy + static_cast<size_t>(iCol - 1) * n;
    const Hermite b = hermite(p.t);
    const double v = b.h0 * y[p.i] + b.h1 * y[p.j] + p.h * (b.k0 * m[p.i] + b.k1 * m[p.j]);
    if (slope == nullptr && p.d == 0.0) return v;
    const double dvdt = b.dh0 * y[p.i] + b.dh1 * y[p.j] + p.h * (b.dk0 * m[p.i] + b.dk1 * m[p.j]);
    const double edge = dvdt * p.rh;  // du-slope where the table ends (used when d != 0)
    if (slope) *slope = dvdt * p.dtdu + edge * p.dd;
    return v + edge * p.d;
}

// ------------------------------------------------------------ 2-D tables

struct Table2D {
    uint32_t tag;
    size_t bytes;  // the whole allocation, header and values
    int smoothness;
    int extrapolation;
    Axis u1;    // n1 rows of the value grid
    Axis u2;    // n2 columns
    double* z;  // n1 x n2 values, row by row
    double* zx; // Akima slopes along u1, along u2 and the twist (continuous derivative only)
    double* zy;
    double* zxy;
    char name[kNameSize];
};

Table2D* build2D(const Source& s, int smoothness, int extrapolation, char* message)
{
    const char* name = s.name;
    if (!checkCodes(name, smoothness, extrapolation, message)) return nullptr;
    if (s.nRow < 2 || s.nColumn < 2 || s.nRow > kMaxElements / s.nColumn) {
        snprintf(message, kMessageSize,
                 "Table matrix \"%s(%zu,%zu)\" does not have appropriate dimensions for\n"
                 "2D-interpolation (at least 2 rows and 2 columns are required).\n",
                 name, s.nRow, s.nColumn);
        return nullptr;
    }
    if (!increasing(s, false, 1, name, message)) return nullptr;
    if (!increasing(s, true, 1, name, message)) return nullptr;
    const size_t n1 = s.nRow - 1;
    const size_t n2 = s.nColumn - 1;
    const bool spline = smoothness == ContinuousDerivative;
    const size_t scratch = (n1 > n2 ? n1 : n2) + 3;
    const size_t doubles = 2 * (n1 + n2) + n1 * n2 * (spline ? 4 : 1) + (spline ? scratch : 0);
    const size_t head = alignedSize(sizeof(Table2D));
    const size_t bytes = head + doubles * sizeof(double);
    Table2D* t = static_cast<Table2D*>(malloc(bytes));
    if (t == nullptr) {
        snprintf(message, kMessageSize, "Not enough memory for table \"%s(%zu,%zu)\".\n", name, s.nRow,
                 s.nColumn);
        return nullptr;
    }
    double* x1 = reinterpret_cast<double*>(reinterpret_cast<char*>(t) + head);
    double* x2 = x1 + n1;
    double* rh1 = x2 + n2;
    double* rh2 = rh1 + n1;
    t->tag = kTag2D;
    t->bytes = bytes;
    t->smoothness = smoothness;
    t->extrapolation = extrapolation;
    t->u1 = Axis{x1, rh1, n1, 0};
    t->u2 = Axis{x2, rh2, n2, 0};
    t->z = rh2 + n2;
    copyName(t->name, name);
    for (size_t a = 0; a < n1; ++a) x1[a] = at(s, a + 1, 0);
    for (size_t b = 0; b < n2; ++b) x2[b] = at(s, 0, b + 1);
    setWidths(x1, n1, rh1);
    setWidths(x2, n2, rh2);
    for (size_t a = 0; a < n1; ++a) {
        for (size_t b = 0; b < n2; ++b) t->z[a * n2 + b] = at(s, a + 1, b + 1);
    }
    if (spline) {
        t->zx = t->z + n1 * n2;
        t->zy = t->zx + n1 * n2;
        t->zxy = t->zy + n1 * n2;
        double* m = t->zxy + n1 * n2;
        for (size_t b = 0; b < n2; ++b) akimaSlopes(x1, t->z + b, n2, n1, t->zx + b, n2, m);
        for (size_t a = 0; a < n1; ++a) {
            akimaSlopes(x2, t->z + a * n2, 1, n2, t->zy + a * n2, 1, m);
            akimaSlopes(x2, t->zx + a * n2, 1, n2, t->zxy + a * n2, 1, m);
        }
    } else {
        t->zx = t->zy = t->zxy = nullptr;
    }
    return t;
}

Table2D* table2D(void* tableID, const char* function)
{
    return tableOf<Table2D>(tableID, function, kTag2D, "2D");
}

// Value at (u1, u2) and, when wanted, its partial derivatives.
double eval2D(Table2D* t, double u1, double u2, double* d1, double* d2)
{
    Place p;
    Place q;
    place(&t->u1, u1, t->smoothness, t->extrapolation, t->name, 1, &p);
    place(&t->u2, u2, t->smoothness, t->extrapolation, t->name, 2, &q);
    const size_t n2 = t->u2.n;
    const size_t ii = p.i * n2 + q.i;
    const size_t ij = p.i * n2 + q.j;
    const size_t ji = p.j * n2 + q.i;
    const size_t jj = p.j * n2 + q.j;
    const double* z = t->z;
    if (t->smoothness != ContinuousDerivative) {
        const double lo = (1.0 - q.t) * z[ii] + q.t * z[ij];
        const double hi = (1.0 - q.t) * z[ji] + q.t * z[jj];
        if (d1) *d1 = (hi - lo) * p.dtdu;
        if (d2) *d2 = ((1.0 - p.t) * (z[ij] - z[ii]) + p.t * (z[jj] - z[ji])) * q.dtdu;
        return (1.0 - p.t) * lo + p.t * hi;
    }
    const Hermite a = hermite(p.t);
    const Hermite b = hermite(q.t);
    const double* zx = t->zx;
    const double* zy = t->zy;
    const double* zxy = t->zxy;
    const double h1 = p.h;
    const double h2 = q.h;
    // One corner's share for given u1 and u2 weights (value or derivative basis).
    auto corner = [&](size_t k, double ha, double ka, double hb, double kb) {
        return ha * hb * z[k] + ka * h1 * hb * zx[k] + ha * kb * h2 * zy[k] + ka * kb * h1 * h2 * zxy[k];
    };
    const double v = corner(ii, a.h0, a.k0, b.h0, b.k0) + corner(ij, a.h0, a.k0, b.h1, b.k1) +
                     corner(ji, a.h1, a.k1, b.h0, b.k0) + corner(jj, a.h1, a.k1, b.h1, b.k1);
    if (d1 == nullptr && d2 == nullptr && p.d == 0.0 && q.d == 0.0) return v;
    const double vt = corner(ii, a.dh0, a.dk0, b.h0, b.k0) + corner(ij, a.dh0, a.dk0, b.h1, b.k1) +
                      corner(ji, a.dh1, a.dk1, b.h0, b.k0) + corner(jj, a.dh1, a.dk1, b.h1, b.k1);
    const double vs = corner(ii, a.h0, a.k0, b.dh0, b.dk0) + corner(ij, a.h0, a.k0, b.dh1, b.dk1) +
                      corner(ji, a.h1, a.k1, b.dh0, b.dk0) + corner(jj, a.h1, a.k1, b.dh1, b.dk1);
    const double edge1 = vt * p.rh;
    const double edge2 = vs * q.rh;
    if (d1) *d1 = vt * p.dtdu + edge1 * p.dd;
    if (d2) *d2 = vs * q.dtdu + edge2 * q.dd;
    return v + edge1 * p.d + edge2 * q.d;
}

// A table's values live in its own allocation, so a copy is the block
// itself with every interior pointer moved to the new block.
template <typename... P>
void rebase(const void* from, void* to, P*&... pointers)
{
    auto move = [&](auto*& p) {
        if (p == nullptr) return;
        const ptrdiff_t offset = reinterpret_cast<const char*>(p) - static_cast<const char*>(from);
        p = reinterpret_cast<std::remove_reference_t<decltype(p)>>(static_cast<char*>(to) + offset);
    };
    (move(pointers), ...);
}

template <typename Table>
Table* copyBlock(const Table* t)
{
    Table* c = static_cast<Table*>(malloc(t->bytes));
    if (c != nullptr) memcpy(static_cast<void*>(c), t, t->bytes);
    return c;
}

Table1D* copy1D(const Table1D* t)
{
    Table1D* c = copyBlock(t);
    if (c != nullptr) rebase(t, c, c->axis.x, c->axis.rh, c->y, c->dy);
    return c;
}

Table2D* copy2D(const Table2D* t)
{
    Table2D* c = copyBlock(t);
    if (c != nullptr) rebase(t, c, c->u1.x, c->u1.rh, c->u2.x, c->u2.rh, c->z, c->zx, c->zy, c->zxy);
    return c;
}

}  // namespace

extern "C" {

// ---- one-dimensional tables ----

void* ModelicaStandardTables_CombiTable1D_init2(const char* fileName, const char* tableName,
                                                const double* table, size_t nRow, size_t nColumn,
                                                const int* columns, size_t nCols, int smoothness,
                                                int extrapolation, int verbose)
{
    Source s;
    resolveSource(1, fileName, tableName, table, nRow, nColumn, verbose, &s);
    char message[kMessageSize];
    Table1D* t = build1D(s, columns, nCols, smoothness, extrapolation, message);
    free(s.owned);
    if (t == nullptr) ModelicaError(message);
    return t;
}

void* ModelicaStandardTables_CombiTable1D_init(const char* tableName, const char* fileName,
                                               const double* table, size_t nRow, size_t nColumn,
                                               const int* columns, size_t nCols, int smoothness)
{
    return ModelicaStandardTables_CombiTable1D_init2(fileName, tableName, table, nRow, nColumn, columns,
                                                     nCols, smoothness, LastTwoPoints, 0);
}

void ModelicaStandardTables_CombiTable1D_close(void* tableID)
{
    // Called from the destructors of released instances, where an error
    // cannot be raised: an object of another kind is left alone, not freed.
    Table1D* t = static_cast<Table1D*>(tableID);
    if (t == nullptr || t->tag != kTag1D) return;
    t->tag = 0;
    free(t);
}

double ModelicaStandardTables_CombiTable1D_getValue(void* tableID, int iCol, double u)
{
    static const char kName[] = "ModelicaStandardTables_CombiTable1D_getValue";
    return eval1D(table1D(tableID, kName), iCol, u, nullptr, kName);
}

double ModelicaStandardTables_CombiTable1D_getDerValue(void* tableID, int iCol, double u, double der_u)
{
    static const char kName[] = "ModelicaStandardTables_CombiTable1D_getDerValue";
    double slope = 0.0;
    eval1D(table1D(tableID, kName), iCol, u, &slope, kName);
    return slope * der_u;
}

double ModelicaStandardTables_CombiTable1D_minimumAbscissa(void* tableID)
{
    return table1D(tableID, "ModelicaStandardTables_CombiTable1D_minimumAbscissa")->axis.x[0];
}

double ModelicaStandardTables_CombiTable1D_maximumAbscissa(void* tableID)
{
    const Table1D* t = table1D(tableID, "ModelicaStandardTables_CombiTable1D_maximumAbscissa");
    return t->axis.x[t->axis.n - 1];
}

// ---- two-dimensional tables ----

void* ModelicaStandardTables_CombiTable2D_init2(const char* fileName, const char* tableName,
                                                const double* table, size_t nRow, size_t nColumn,
                                                int smoothness, int extrapolation, int verbose)
{
    Source s;
    resolveSource(2, fileName, tableName, table, nRow, nColumn, verbose, &s);
    char message[kMessageSize];
    Table2D* t = build2D(s, smoothness, extrapolation, message);
    free(s.owned);
    if (t == nullptr) ModelicaError(message);
    return t;
}

void* ModelicaStandardTables_CombiTable2D_init(const char* tableName, const char* fileName,
                                               const double* table, size_t nRow, size_t nColumn,
                                               int smoothness)
{
    return ModelicaStandardTables_CombiTable2D_init2(fileName, tableName, table, nRow, nColumn, smoothness,
                                                     LastTwoPoints, 0);
}

void ModelicaStandardTables_CombiTable2D_close(void* tableID)
{
    // Called from the destructors of released instances, where an error
    // cannot be raised: an object of another kind is left alone, not freed.
    Table2D* t = static_cast<Table2D*>(tableID);
    if (t == nullptr || t->tag != kTag2D) return;
    t->tag = 0;
    free(t);
}

double ModelicaStandardTables_CombiTable2D_getValue(void* tableID, double u1, double u2)
{
    return eval2D(table2D(tableID, "ModelicaStandardTables_CombiTable2D_getValue"), u1, u2, nullptr,
                  nullptr);
}

double ModelicaStandardTables_CombiTable2D_getDerValue(void* tableID, double u1, double u2, double der_u1,
                                                       double der_u2)
{
    double d1 = 0.0;
    double d2 = 0.0;
    eval2D(table2D(tableID, "ModelicaStandardTables_CombiTable2D_getDerValue"), u1, u2, &d1, &d2);
    return d1 * der_u1 + d2 * der_u2;
}

void ModelicaStandardTables_CombiTable2D_minimumAbscissa(void* tableID, double* uMin)
{
    const Table2D* t = table2D(tableID, "ModelicaStandardTables_CombiTable2D_minimumAbscissa");
    if (uMin == nullptr) return;
    uMin[0] = t->u1.x[0];
    uMin[1] = t->u2.x[0];
}

void ModelicaStandardTables_CombiTable2D_maximumAbscissa(void* tableID, double* uMax)
{
    const Table2D* t = table2D(tableID, "ModelicaStandardTables_CombiTable2D_maximumAbscissa");
    if (uMax == nullptr) return;
    uMax[0] = t->u1.x[t->u1.n - 1];
    uMax[1] = t->u2.x[t->u2.n - 1];
}

// ---- copies ----

void* VrxTableObjectCopy(const void* tableID)
{
    if (tableID == nullptr) return nullptr;
    uint32_t tag = 0;
    memcpy(&tag, tableID, sizeof tag);
    if (tag == kTag1D) return copy1D(static_cast<const Table1D*>(tableID));
    if (tag == kTag2D) return copy2D(static_cast<const Table2D*>(tableID));
    return nullptr;
}

}  // extern "C"
