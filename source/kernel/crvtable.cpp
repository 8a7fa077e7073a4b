/* crvtable: pool, creation, checks, file cache, listing and evaluation of the
 * kernel's interpolation tables. Errors leave through the runtime error of
 * the block entry, so nothing here keeps an object with a destructor on the
 * frame while it can raise one; the error texts are composed in amatError,
 * which outlives the jump. Names that come from files are cut to 400
 * characters in messages so that three of them fit amatError. */
#include "crvtable.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>

#include "akima.h"
#include "kxblock5.h"
#include "kxruntime.h"
#include "usertab.h"

namespace {

// The pool. A table's id is its index here, and entries 0 .. lastTableID are in use; a slot above
// that may still hold an old entry and must not be read. crvTableInit fills a slot only after its
// checks have passed.
CrvTableEntry crvTable[CRV_TABLE_MAX];
// The highest id in use, hence one less than the number of tables; -1 means an empty pool.
int lastTableID = -1;
// Head of the list of files already read. Table entries made from a file point straight into the
// matrices held here, so these must live as long as the entries do.
CrvTableFile* fileList = nullptr;

/* ---- helpers ------------------------------------------------------------------ */

/* Reports the error text composed in amatError as a runtime error. Inside a
 * block entry this does not return; outside one the caller gives its nominal
 * result. */
void raiseTableError(const char* format, ...) VRX_PRINTF(1, 2);
void raiseTableError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The text is complete and the argument list closed before the error is reported, because the
    // call below need not come back.
    std::vsnprintf(amatError, AMAT_ERROR_SIZE, format, args);
    va_end(args);
    CorvsimErrorLev(amatError, 2);
}

/* Integers passed as reals: nearest, halves away from zero; values no int
 * can hold map to INT_MIN, which every range check refuses. */
int roundToInt(double x)
{
    // The test is written in negated form so that a NaN, for which both comparisons are false,
    // also gives INT_MIN. Halves move outwards: 2.5 becomes 3 and -2.5 becomes -3.
    if (!(x > -2147483648.5 && x < 2147483647.5)) return INT_MIN;
    return static_cast<int>(std::lround(x));
}

const char* text(const char* name) { return name ? name : ""; }

// Relative tolerance for comparing times: 1e-4 at x = 100, but exactly 0 at x = 0, where
// comparisons become exact.
double tol(double x) { return 1e-6 * std::fabs(x); }

/* Element (r, c) of a matrix, rows and columns from 1. */
inline double element(const double* t, int colWise, int nrow, int ncol, int r, int c)
{
    // In a matrix of 3 rows and 2 columns, element (2, 2) has index 1 * 3 + 1 = 4 when stored by
    // columns and 1 * 2 + 1 = 3 when stored by rows.
    return colWise ? t[static_cast<long>(c - 1) * nrow + (r - 1)]
                   : t[static_cast<long>(r - 1) * ncol + (c - 1)];
}

inline double E(const CrvTableEntry* e, int r, int c)
{
    return element(e->table, e->colWise, e->tableDims[0], e->tableDims[1], r, c);
}

/* The entry of an evaluation or query: the id check, then the kind check
 * (kindText "1D", "time" or "2D"). Null after raising. */
CrvTableEntry* checkedEntry(double idValue, int nipo, const char* kindText)
{
    const int id = roundToInt(idValue);
    // INT_MIN from roundToInt fails here as a negative id, so a NaN or huge id needs no test of
    // its own. With an empty pool lastTableID is -1 and every id is refused; the message then
    // shows the range 0 .. 0.
    if (id < 0 || id > lastTableID) {
        raiseTableError("ID (= %d) of a table is not in the range 0 .. %d\n", id,
              lastTableID < 0 ? 0 : lastTableID);
        return nullptr;
    }
    CrvTableEntry* e = &crvTable[id];
    // A negative nipo skips the kind check; crvTableTimeTmin and crvTableTimeTmax rely on that.
    if (nipo >= 0 && e->nipo != nipo) {
        raiseTableError("Table \"%.400s(%d,%d)\" is not defined for %s-interpolation\n(table defined for "
              "%dD-interpolation).\n",
              text(e->tableName), e->tableDims[0], e->tableDims[1], kindText, e->nipo);
        return nullptr;
    }
    return e;
}

/* The column check of the 1-D and time functions; prefix "" or "DerDer: "... */
int checkColumn(const CrvTableEntry* e, double columnValue, const char* prefix,
                const char* kindText)
{
    const int column = roundToInt(columnValue);
    // Column 1 holds the abscissae, so 2 is the lowest column with values. Callers recognise
    // failure by the negative result.
    if (column < 2 || column > e->tableDims[1]) {
        raiseTableError("%sTable \"%.400s(%d,%d)\" is used for %s-interpolation\nin column %d, which is out "
              "of range.\n",
              prefix, text(e->tableName), e->tableDims[0], e->tableDims[1], kindText, column);
        return -1;
    }
    return column;
}

void notStrictColumn(const CrvTableEntry* e, int k, const char* numberFormat)
{
    const char* name = text(e->tableName);
    char format[400];
    // The text is built in two passes. The doubled percent signs survive this pass as ordinary
    // conversions, while numberFormat is put in for the two numbers; raiseTableError then fills in
    // names, sizes and values. k is the upper row of the offending pair, k + 1 the other.
    std::snprintf(format, sizeof format,
                  "The values of the first column of table \"%%.400s(%%d,%%d)\" are\nNOT STRICT "
                  "monotonically increasing because\n   %%.400s(%%d,1) (=%s) >=\n   "
                  "%%.400s(%%d,1) (=%s).\n",
                  numberFormat, numberFormat);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    raiseTableError(format, name, e->tableDims[0], e->tableDims[1], name, k, E(e, k, 1), name, k + 1,
          E(e, k + 1, 1));
#pragma GCC diagnostic pop
}

void notStrictRow(const CrvTableEntry* e, int k, const char* numberFormat)
{
    const char* name = text(e->tableName);
    char format[400];
    // Same two passes as in notStrictColumn, but k counts columns of row 1.
    std::snprintf(format, sizeof format,
                  "The values of the first row of table \"%%.400s(%%d,%%d)\" are\nNOT STRICT "
                  "monotonically increasing because\n   %%.400s(1,%%d) (=%s) >=\n   "
                  "%%.400s(1,%%d) (=%s).\n",
                  numberFormat, numberFormat);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    raiseTableError(format, name, e->tableDims[0], e->tableDims[1], name, k, E(e, 1, k), name, k + 1,
          E(e, 1, k + 1));
#pragma GCC diagnostic pop
}

/* Abscissa checks at creation; 0 when the table passes. */
int checkAbscissae(const CrvTableEntry* e)
{
    const int nrow = e->tableDims[0];
    const int ncol = e->tableDims[1];
    const char* name = text(e->tableName);
    // Time tables may repeat an abscissa, which is how a jump is written. Times 0, 1, 1, 2 pass
    // here, while the same column in a 1-D table is refused at k = 2 by the strict test further
    // down.
    if (e->nipo == 0) {
        for (int k = 1; k < nrow; ++k) {
            if (E(e, k, 1) > E(e, k + 1, 1)) {
                raiseTableError("The values of the first column of table \"%.400s(%d,%d)\" are\nNOT "
                      "monotonically increasing because\n   %.400s(%d,1) (=%23.15e) >\n   "
                      "%.400s(%d,1) (=%23.15e).\n",
                      name, nrow, ncol, name, k, E(e, k, 1), name, k + 1, E(e, k + 1, 1));
                return 1;
            }
        }
        return 0;
    }
    // In a 2-D table the first row holds the second abscissa, so element (1, 1) belongs to neither
    // axis and the comparison starts at row 2. The loop over the columns starts at 2 for the same
    // reason.
    for (int k = e->nipo == 2 ? 2 : 1; k < nrow; ++k) {
        if (E(e, k, 1) >= E(e, k + 1, 1)) {
            notStrictColumn(e, k, "%23.15e");
            return 1;
        }
    }
    if (e->nipo == 2) {
        for (int k = 2; k < ncol; ++k) {
            if (E(e, 1, k) >= E(e, 1, k + 1)) {
                notStrictRow(e, k, "%23.15e");
                return 1;
            }
        }
    }
    return 0;
}

/* ---- time tables -------------------------------------------------------------- */

bool periodicTable(const CrvTableEntry* e)
{
    /* A table without extent has no period: it holds instead. */
    const int nrow = e->tableDims[0];
    return e->extrapolation == 2 && E(e, nrow, 1) > E(e, 1, 1);
}

int timeExtrapolation(const CrvTableEntry* e)
{
    // Mode 2 is periodic; without a period it falls back to mode 0, which holds the first and last
    // rows outside the table. This also keeps a zero period out of the callers' arithmetic.
    if (e->extrapolation == 2 && !periodicTable(e)) return 0;
    return e->extrapolation;
}

/* Moves the interval of a crvTableTimeIni2 table to w = time - timeOffset
 * (starting at `last`) and registers its next event. */
void positionTimeTable2(CrvTableEntry* e, double w)
{
    const int nrow = e->tableDims[0];
    const double a = E(e, 1, 1);
    const double b = E(e, nrow, 1);
    const int kind = timeExtrapolation(e);
    // In periodic mode the interval changes a little earlier, by a millionth of the period, in
    // addition to the relative tolerance. This matters for abscissae near 0, where tol gives
    // almost nothing.
    const double periodTol = kind == 2 ? 1e-6 * (b - a) : 0.0;
    // The search below only runs forward. A caller that moves the offset to a new period must
    // therefore set last[0] back to 1 first.
    int i = e->last[0] < 1 ? 1 : e->last[0];
    while (i < nrow - 1 && w >= E(e, i + 1, 1) - tol(E(e, i + 1, 1)) - periodTol) ++i;
    e->last[0] = i;
    const double off = e->timeOffset;
    const double next = i + 1 <= nrow ? E(e, i + 1, 1) : b;
    // Hold mode: before the first abscissa state 2 selects the first row and the next event is the
    // table's start. Behind the last one state 3 selects the last row and no further event is
    // needed. In between, the event is the end of the current interval.
    if (kind == 0) {
        if (w < a - tol(a)) {
            registerTimeEvent(off + a);
            e->timeState = 2;
        } else if (w > b - tol(b)) {
            e->timeState = 3;
        } else {
            registerTimeEvent(next + off);
            e->timeState = 0;
        }
    } else if (kind == 1) {
        // Extrapolating mode: once the last abscissa is reached the last interval simply
        // continues, so nothing more is registered. timeState stays at the 0 the callers have set.
        if (!(w > b - tol(b))) registerTimeEvent(next + off);
    } else {
        // Periodic mode registers an event at every call. In the last interval it falls on the end
        // of the period, and there crvTableTimeIpo2 moves the offset on.
        registerTimeEvent(next + off);
    }
}

/* Offset of a periodic table at time: startTime plus whole periods, so that
 * time - offset lies in [a, b). Computed with floor; the correction steps
 * only absorb rounding, so they are bounded. */
double periodicOffset(const CrvTableEntry* e, double time)
{
    const int nrow = e->tableDims[0];
    const double a = E(e, 1, 1);
    const double b = E(e, nrow, 1);
    const double P = b - a;
    // Needs P > 0, which callers ensure through periodicTable. The start is one period early and
    // the loop then steps up: with a = 0, b = 2, startTime = 0 and time = 5, floor(2.5) - 1 = 1
    // gives off = 2, and one step makes it 4, so time - off = 1. A time within the tolerance of a
    // period's end counts as the next period, which leaves time - off slightly below a.
    double off = (std::floor((time - e->startTime - a) / P) - 1.0) * P + e->startTime;
    for (int k = 0; k < 4 && time - off >= b - tol(b); ++k) off += P;
    return off;
}

/* ---- 1-D evaluation ---------------------------------------------------------------- */

/* Value and the first three derivatives with respect to u of column c. */
void eval1D(CrvTableEntry* e, int c, double u, double f[4])
{
    const int nrow = e->tableDims[0];
    f[0] = f[1] = f[2] = f[3] = 0.0;
    // One row has no interval: the value is constant and the derivatives keep their zeros.
    if (nrow == 1) {
        f[0] = E(e, 1, c);
        return;
    }
    if (e->nipoType == 0) {
        // The search starts at the interval of the previous call, which is quick when u changes
        // little. In the linear case last[0] is the lower row of the interval, limited to 1 ..
        // nrow - 1, so a u outside the table is extrapolated along the first or last segment.
        int i = e->last[0];
        if (i < 1) i = 1;
        if (i > nrow - 1) i = nrow - 1;
        while (i < nrow - 1 && u > E(e, i + 1, 1)) ++i;
        while (i >= 2 && u < E(e, i, 1)) --i;
        e->last[0] = i;
        const double x0 = E(e, i, 1);
        const double x1 = E(e, i + 1, 1);
        // Repeats the check made at creation because the entry holds only a pointer to the data,
        // which may have changed since. It also keeps a zero out of the divisions below.
        if (x0 >= x1) {
            notStrictColumn(e, i, "%e");
            return;
        }
        const double y0 = E(e, i, c);
        const double y1 = E(e, i + 1, c);
        f[0] = y0 + (u - x0) * (y1 - y0) / (x1 - x0);
        // Both differences are reversed, so the sign cancels and this is the slope used in f[0].
        // The second and third derivatives of a straight segment stay 0.
        f[1] = (y0 - y1) / (x0 - x1);
        return;
    }
    // In the spline case last[0] is the upper row of the interval, with 1 for a point before the
    // table and nrow + 1 for one behind it. With abscissae 0, 1, 2, u = 0.5 gives n = 2, u = -1
    // gives n = 1 and u = 5 gives n = 4. crvTableSpline expects this numbering.
    int n = e->last[0];
    if (n < 1) n = 1;
    if (n > nrow + 1) n = nrow + 1;
    while (n < nrow + 1 && u > E(e, n, 1)) ++n;
    while (n > 1 && u < E(e, n - 1, 1)) --n;
    e->last[0] = n;
    double coef[4];
    const double x0 = crvTableSpline(coef, e->table, n, c, e->colWise, nrow, e->tableDims[1]);
    const double d = u - x0;
    // The coefficients belong to powers of the distance from x0, the start of the interval, and
    // not to powers of u. The derivatives below follow by differentiating the same cubic.
    f[0] = ((coef[3] * d + coef[2]) * d + coef[1]) * d + coef[0];
    f[1] = (3.0 * coef[3] * d + 2.0 * coef[2]) * d + coef[1];
    f[2] = 6.0 * coef[3] * d + 2.0 * coef[2];
    f[3] = 6.0 * coef[3];
}

/* The 1-D function: checks, then f[0..3]; false after an error. */
bool ipo1(double id, double column, double u, const char* prefix, double f[4])
{
    // prefix reaches only the column message; an id or kind error is reported without it.
    CrvTableEntry* e = checkedEntry(id, 1, "1D");
    if (!e) return false;
    const int c = checkColumn(e, column, prefix, "1D");
    if (c < 0) return false;
    eval1D(e, c, u, f);
    return true;
}

/* ---- 2-D evaluation ---------------------------------------------------------------- */

/* Value and partial derivatives of a 2-D table: f, f1, f2, f11, f12, f22. */
struct Partials {
    double f, f1, f2, f11, f12, f22;
};

bool bicubic(int i, int j, const double* table, int nrow, int ncol, int colWise, double u1,
             double u2, Partials* p);

bool eval2D(CrvTableEntry* e, double u1, double u2, Partials* p)
{
    *p = Partials{0, 0, 0, 0, 0, 0};
    const int nrow = e->tableDims[0];
    const int ncol = e->tableDims[1];
    // Without its first row and column such a table has one data value left, which is returned as
    // a constant with zero derivatives.
    if (nrow <= 2 && ncol <= 2) {
        p->f = E(e, 2, 2);
        return true;
    }
    // Spline case: i and j are the upper grid lines of the cell in matrix numbering. 2 means
    // before the first abscissa, nrow + 1 or ncol + 1 behind the last; bicubic turns the two
    // extremes into virtual cells.
    if (e->nipoType == 1) {
        int i = e->last[0];
        int j = e->last[1];
        if (i < 2) i = 2;
        if (i > nrow + 1) i = nrow + 1;
        if (j < 2) j = 2;
        if (j > ncol + 1) j = ncol + 1;
        while (i < nrow + 1 && u1 > E(e, i, 1)) ++i;
        while (i > 2 && u1 < E(e, i - 1, 1)) --i;
        while (j < ncol + 1 && u2 > E(e, 1, j)) ++j;
        while (j > 2 && u2 < E(e, 1, j - 1)) --j;
        e->last[0] = i;
        e->last[1] = j;
        return bicubic(i, j, e->table, nrow, ncol, e->colWise, u1, u2, p);
    }
    /* Bilinear; a table with one data row or column interpolates along the
     * other abscissa only. */
    int i = 2;
    int j = 2;
    if (nrow > 2) {
        i = e->last[0];
        if (i < 2) i = 2;
        if (i > nrow - 1) i = nrow - 1;
        while (i < nrow - 1 && u1 > E(e, i + 1, 1)) ++i;
        while (i > 2 && u1 < E(e, i, 1)) --i;
    }
    if (ncol > 2) {
        j = e->last[1];
        if (j < 2) j = 2;
        if (j > ncol - 1) j = ncol - 1;
        while (j < ncol - 1 && u2 > E(e, 1, j + 1)) ++j;
        while (j > 2 && u2 < E(e, 1, j)) --j;
    }
    e->last[0] = i;
    e->last[1] = j;
    // With a single abscissa both indices name the same line, so the difference along that axis is
    // 0. The width of 1.0 set for it below then gives a zero derivative instead of a division by
    // zero.
    const int i1 = nrow > 2 ? i + 1 : i;
    const int j1 = ncol > 2 ? j + 1 : j;
    // Checked again at each evaluation, as in eval1D, because the data are referenced and the
    // widths below are divisors.
    if (nrow > 2 && E(e, i, 1) >= E(e, i1, 1)) {
        notStrictColumn(e, i, "%e");
        return false;
    }
    if (ncol > 2 && E(e, 1, j) >= E(e, 1, j1)) {
        notStrictRow(e, j, "%e");
        return false;
    }
    const double h1 = nrow > 2 ? E(e, i1, 1) - E(e, i, 1) : 1.0;
    const double h2 = ncol > 2 ? E(e, 1, j1) - E(e, 1, j) : 1.0;
    const double s = nrow > 2 ? (u1 - E(e, i, 1)) / h1 : 0.0;
    const double t = ncol > 2 ? (u2 - E(e, 1, j)) / h2 : 0.0;
    const double z00 = E(e, i, j);
    const double z10 = E(e, i1, j);
    const double z01 = E(e, i, j1);
    const double z11 = E(e, i1, j1);
    // Interpolates along u1 on both u2 lines, then between the two results. With z00 = 0, z10 = 2,
    // z01 = 4, z11 = 10, unit widths and s = t = 0.5, zA is 1, zB is 7 and f is 4; the derivatives
    // are f1 = 4, f2 = 6 and f12 = 4. f11 and f22 stay 0, since the surface is linear along each
    // axis.
    const double zA = z00 + s * (z10 - z00);
    const double zB = z01 + s * (z11 - z01);
    p->f = zA + t * (zB - zA);
    p->f1 = ((1.0 - t) * (z10 - z00) + t * (z11 - z01)) / h1;
    p->f2 = (zB - zA) / h2;
    p->f12 = (z11 - z01 - z10 + z00) / (h1 * h2);
    return true;
}

bool ipo2(double id, double u1, double u2, Partials* p)
{
    CrvTableEntry* e = checkedEntry(id, 2, "2D");
    if (!e) return false;
    return eval2D(e, u1, u2, p);
}

/* ---- the bicubic patch ------------------------------------------------------------- */

/* Chord slopes of the five intervals around the cell [g-1, g] of a grid line
 * (grid points 1 .. n, g from 2 to n): s[0] ends at g-2, s[2] is the cell,
 * s[4] starts at g+1. Slopes the line does not have are continued linearly
 * from their inner neighbours. at(k) gives the value, pos(k) the abscissa. */
template <class At, class Pos> void chordSlopes(int g, int n, At at, Pos pos, double s[5])
{
    s[2] = (at(g) - at(g - 1)) / (pos(g) - pos(g - 1));
    // Two points define a single chord. Using it everywhere makes the line straight, inside the
    // cell and beyond it.
    if (n == 2) {
        s[0] = s[1] = s[3] = s[4] = s[2];
        return;
    }
    // With three or more points at least one neighbour exists, so a missing s[1] or s[3] is
    // continued from a real one. Both must be set before s[0] and s[4], which build on them.
    const bool left = g >= 3;
    const bool right = g <= n - 1;
    if (left) s[1] = (at(g - 1) - at(g - 2)) / (pos(g - 1) - pos(g - 2));
    if (right) s[3] = (at(g + 1) - at(g)) / (pos(g + 1) - pos(g));
    if (!left) s[1] = 2.0 * s[2] - s[3];
    if (!right) s[3] = 2.0 * s[2] - s[1];
    // For values 0, 1, 4, 9 at abscissae 0, 1, 2, 3 and g = 2 the real slopes are s[2] = 1, s[3] =
    // 3 and s[4] = 5. The continuation gives s[1] = 2 * 1 - 3 = -1 and s[0] = 2 * -1 - 1 = -3, the
    // steady step of 2 of a parabola.
    s[0] = g >= 4 ? (at(g - 2) - at(g - 3)) / (pos(g - 2) - pos(g - 3)) : 2.0 * s[1] - s[2];
    s[4] = g <= n - 2 ? (at(g + 2) - at(g + 1)) / (pos(g + 2) - pos(g + 1)) : 2.0 * s[3] - s[2];
}

/* Corner data of a patch: value, slopes along both abscissae, twist. */
struct Corner {
    double z, zx, zy, zxy;
};

/* Slope at the outer end of a virtual cell beyond the grid, from the chord
 * slope sNear of that cell and sFar beyond it; a is the inverse width of the
 * grid cell next to it, b the inverse width of the virtual cell. */
double outerSlope(double sNear, double sFar, double a, double b)
{
    // For positive a and b both weights are positive, so the result lies between the two slopes.
    // Equal widths make the weights equal and give the plain mean; a = 1 and b = 2 give weights 10
    // for sNear and 8 for sFar.
    const double wNear = b * (3.0 * a + b);
    const double wFar = 2.0 * a * (a - b) + wNear;
    return (wFar * sFar + wNear * sNear) / (wFar + wNear);
}

/* Akima's bivariate patch: the cell of the grid (clamped to the grid; cells
 * beyond it are virtual cells continued from the edge cell), its corner
 * derivatives as Akima-weighted means of divided differences, and the bicubic
 * Hermite polynomial through them. */
bool bicubic(int i, int j, const double* table, int nrow, int ncol, int colWise, double u1,
             double u2, Partials* p)
{
    // The header row counts in nrow, so fewer than 3 rows means fewer than two abscissae and no
    // cell to build a patch on. The same holds for the columns.
    if (nrow < 3) {
        raiseTableError("Number of x values <= 1");
        return false;
    }
    if (ncol < 3) {
        raiseTableError("Number of y values <= 1");
        return false;
    }
    // lx and ly count abscissae. From here on grid points run from 1 to lx and 1 to ly, and the
    // three accessors add 1 to skip the header row and column.
    const int lx = nrow - 1;
    const int ly = ncol - 1;
    auto X = [&](int g) { return element(table, colWise, nrow, ncol, g + 1, 1); };
    auto Y = [&](int g) { return element(table, colWise, nrow, ncol, 1, g + 1); };
    auto Z = [&](int gx, int gy) { return element(table, colWise, nrow, ncol, gx + 1, gy + 1); };
    /* ix, iy: 1 before the first abscissa, l + 1 behind the last. */
    int ix = i - 1;
    int iy = j - 1;
    if (ix < 1) ix = 1;
    if (ix > lx + 1) ix = lx + 1;
    if (iy < 1) iy = 1;
    if (iy > ly + 1) iy = ly + 1;
    // The upper index of the real cell that supplies the data, always in 2 .. lx. With lx = 4 a
    // point before the grid (ix = 1) uses cell 2 and a point behind it (ix = 5) uses cell 4; jy
    // works the same way.
    const int jx = ix == 1 ? 2 : (ix == lx + 1 ? lx : ix);
    const int jy = iy == 1 ? 2 : (iy == ly + 1 ? ly : iy);

    /* za[k][r]: chord slopes along x on grid line y(jy-1+r); zb[c][k] along y
     * on grid line x(jx-1+c); zab[k][m]: mixed differences of the x intervals
     * 2..4 and y intervals 2..4. */
    double za[2][5], zb[2][5];
    for (int r = 0; r < 2; ++r)
        chordSlopes(jx, lx, [&](int g) { return Z(g, jy - 1 + r); }, X, za[r]);
    for (int c = 0; c < 2; ++c)
        chordSlopes(jy, ly, [&](int g) { return Z(jx - 1 + c, g); }, Y, zb[c]);
    const double hx = X(jx) - X(jx - 1);
    const double hy = Y(jy) - Y(jy - 1);
    // The middle entry [1][1] belongs to the cell itself. The middle row and column come from the
    // chord slopes, which are already continued beyond the grid edge, so only the four diagonal
    // entries need care below.
    double zab[3][3];
    /* Differences along y of the x slopes on the cell's y interval, and
     * along x of the y slopes on the cell's x interval. */
    for (int k = 0; k < 3; ++k) zab[k][1] = (za[1][k + 1] - za[0][k + 1]) / hy;
    // Sets zab[1][1] a second time; the difference of differences is the same in either order,
    // apart from rounding.
    for (int m = 0; m < 3; ++m) zab[1][m] = (zb[1][m + 1] - zb[0][m + 1]) / hx;
    // Whether a real neighbour cell exists on each side of the cell. Where one is missing, its
    // mixed differences are continued from the other side.
    const bool hasLeft = lx > 2 && jx >= 3;
    const bool hasRight = lx > 2 && jx <= lx - 1;
    const bool hasBelow = ly > 2 && jy >= 3;
    const bool hasAbove = ly > 2 && jy <= ly - 1;
    /* Mixed differences of the diagonal neighbour cells, where they exist. */
    auto mixed = [&](int gx0, int gy0) {
        return (Z(gx0 + 1, gy0 + 1) - Z(gx0 + 1, gy0) - Z(gx0, gy0 + 1) + Z(gx0, gy0)) /
               ((X(gx0 + 1) - X(gx0)) * (Y(gy0 + 1) - Y(gy0)));
    };
    // Handles the diagonal entries for x intervals that exist. A missing y neighbour is continued
    // linearly from the middle and the opposite entry, or copies the middle one when the grid has
    // a single cell along y.
    for (int k = 0; k < 3; k += 2) {
        const bool xThere = k == 0 ? hasLeft : hasRight;
        if (!xThere) continue;
        const int gx0 = k == 0 ? jx - 2 : jx;
        if (hasBelow) zab[k][0] = mixed(gx0, jy - 2);
        if (hasAbove) zab[k][2] = mixed(gx0, jy);
        if (!hasBelow) zab[k][0] = hasAbove ? 2.0 * zab[k][1] - zab[k][2] : zab[k][1];
        if (!hasAbove) zab[k][2] = hasBelow ? 2.0 * zab[k][1] - zab[k][0] : zab[k][1];
    }
    // Fills the remaining diagonals along x. It has to follow the loop above, because it reads the
    // opposite column found there: 3 in the middle and 5 on the right give 2 * 3 - 5 = 1 on the
    // left.
    for (int m = 0; m < 3; m += 2) {
        if (!hasLeft) zab[0][m] = hasRight ? 2.0 * zab[1][m] - zab[2][m] : zab[1][m];
        if (!hasRight) zab[2][m] = hasLeft ? 2.0 * zab[1][m] - zab[0][m] : zab[1][m];
    }

    /* Corner derivatives, corner [c][r] at (x(jx-1+c), y(jy-1+r)). */
    Corner q[2][2];
    for (int c = 0; c < 2; ++c) {
        for (int r = 0; r < 2; ++r) {
            // Shifting the start by c or r centres the window of four slopes on the corner:
            // entries [1] and [2] are the chords on either side of it, [0] and [3] the next ones
            // out.
            const double* sx = za[r] + c;
            const double* sy = zb[c] + r;
            double wx1, wx2, wy1, wy2;
            akimaWeights(sx[0], sx[1], sx[2], sx[3], &wx1, &wx2);
            akimaWeights(sy[0], sy[1], sy[2], sy[3], &wy1, &wy2);
            q[c][r].z = Z(jx - 1 + c, jy - 1 + r);
            q[c][r].zx = wx1 * sx[1] + wx2 * sx[2];
            q[c][r].zy = wy1 * sy[1] + wy2 * sy[2];
            // The twist uses the weights of the two slopes on the four mixed differences around
            // the corner, so value, slopes and twist follow the same local weighting.
            q[c][r].zxy = wy1 * (wx1 * zab[c][r] + wx2 * zab[c + 1][r]) +
                          wy2 * (wx1 * zab[c][r + 1] + wx2 * zab[c + 1][r + 1]);
        }
    }
    double x0 = X(jx - 1);
    double y0 = Y(jy - 1);
    double wx = hx;
    double wy = hy;

    /* Beyond the grid along x: a virtual cell as wide as the grid cell next
     * to the edge cell, continued with the edge's extrapolated slopes. */
    if (ix == 1 || ix == lx + 1) {
        const bool before = ix == 1;
        // With abscissae 0, 1, 3 and a point before the grid, the edge cell is 0 .. 1 and its
        // neighbour is 2 wide, so the virtual cell covers -2 .. 0. Two abscissae have no neighbour
        // cell, and the width is then 1.0.
        const double wv = lx > 2 ? (before ? X(jx + 1) - X(jx) : X(jx - 1) - X(jx - 2)) : 1.0;
        const int inner = before ? 0 : 1;    /* the corner column kept */
        const int near = before ? 1 : 3;     /* chord slope of the virtual cell */
        const int far = before ? 0 : 4;
        Corner edge[2], virt[2];
        // On both y lines the edge corner is kept and a new outer corner is derived from it. The
        // value moves along the continued chord slope; zy and zxy go on at the rate at which they
        // change across the real cell.
        for (int r = 0; r < 2; ++r) {
            edge[r] = q[inner][r];
            const Corner& other = q[1 - inner][r];
            virt[r].z = before ? edge[r].z - za[r][near] * wv : edge[r].z + za[r][near] * wv;
            virt[r].zx = outerSlope(za[r][near], za[r][far], 1.0 / hx, 1.0 / wv);
            /* continued linearly over the virtual cell's width */
            virt[r].zy = edge[r].zy + (edge[r].zy - other.zy) * (wv / hx);
            virt[r].zxy = edge[r].zxy + (edge[r].zxy - other.zxy) * (wv / hx);
        }
        /* The y slopes along the virtual grid line, for a point beyond both. */
        double zbv[5];
        // Picks the mixed differences of the x interval next to the edge. Only three are known, so
        // the two outer ones are continued linearly; each, times the width, is the change of a y
        // slope between the edge and the virtual line.
        const int k = before ? 0 : 2;
        double mixedLine[5] = {0, zab[k][0], zab[k][1], zab[k][2], 0};
        mixedLine[0] = 2.0 * mixedLine[1] - mixedLine[2];
        mixedLine[4] = 2.0 * mixedLine[3] - mixedLine[2];
        for (int m = 0; m < 5; ++m)
            zbv[m] = before ? zb[inner][m] - mixedLine[m] * wv : zb[inner][m] + mixedLine[m] * wv;
        // Puts the corners back in ascending x order, since the polynomial below takes index 0 as
        // the lower side.
        for (int r = 0; r < 2; ++r) {
            q[before ? 1 : 0][r] = edge[r];
            q[before ? 0 : 1][r] = virt[r];
        }
        // zb is rearranged like the corners, because the step along y reads zb[c] and must find
        // the slopes of the lines that q now describes. The edge line is saved first and the
        // virtual line then written to the outer place.
        double keep[5];
        std::memcpy(keep, zb[inner], sizeof keep);
        std::memcpy(zb[before ? 1 : 0], keep, sizeof keep);
        std::memcpy(zb[before ? 0 : 1], zbv, sizeof zbv);
        // Origin and width now describe the virtual cell. u1 itself is not limited, so a point
        // farther out than wv is evaluated on the continued polynomial of that cell.
        x0 = before ? X(1) - wv : X(lx);
        wx = wv;
    }
    /* Beyond the grid along y, likewise with the y slopes of both lines. */
    if (iy == 1 || iy == ly + 1) {
        const bool before = iy == 1;
        const double wv = ly > 2 ? (before ? Y(jy + 1) - Y(jy) : Y(jy - 1) - Y(jy - 2)) : 1.0;
        const int inner = before ? 0 : 1;
        const int near = before ? 1 : 3;
        const int far = before ? 0 : 4;
        for (int c = 0; c < 2; ++c) {
            // Copies, not references, because both places of q[c] are overwritten at the end of
            // the loop.
            const Corner edge = q[c][inner];
            const Corner other = q[c][1 - inner];
            Corner virt;
            virt.z = before ? edge.z - zb[c][near] * wv : edge.z + zb[c][near] * wv;
            virt.zy = outerSlope(zb[c][near], zb[c][far], 1.0 / hy, 1.0 / wv);
            virt.zx = edge.zx + (edge.zx - other.zx) * (wv / hy);
            virt.zxy = edge.zxy + (edge.zxy - other.zxy) * (wv / hy);
            q[c][before ? 1 : 0] = edge;
            q[c][before ? 0 : 1] = virt;
        }
        y0 = before ? Y(1) - wv : Y(ly);
        wy = wv;
    }

    /* The bicubic Hermite polynomial P[a][b] dx^a dy^b through the corners:
     * cubics along y for the value and the x slope on both x lines, then
     * cubics along x for every power of dy. */
    double fy[2][4], gy[2][4];
    // hermiteCoefficients takes the start value, the slopes at start and end, the chord slope and
    // the width. fy[c] is the cubic of the value along y on x line c, gy[c] that of the x slope,
    // whose own y slope is the twist.
    for (int c = 0; c < 2; ++c) {
        hermiteCoefficients(q[c][0].z, q[c][0].zy, q[c][1].zy, (q[c][1].z - q[c][0].z) / wy, wy,
                            fy[c]);
        hermiteCoefficients(q[c][0].zx, q[c][0].zxy, q[c][1].zxy,
                            (q[c][1].zx - q[c][0].zx) / wy, wy, gy[c]);
    }
    double P[4][4];
    // For a fixed power b of dy, fy gives the coefficient at both x lines and gy its x slope
    // there, which is just what a cubic along x needs. Its four coefficients form column b of P.
    for (int b = 0; b < 4; ++b) {
        double col[4];
        hermiteCoefficients(fy[0][b], gy[0][b], gy[1][b], (fy[1][b] - fy[0][b]) / wx, wx, col);
        for (int a = 0; a < 4; ++a) P[a][b] = col[a];
    }
    // Distances from the lower corner of the cell in use, real or virtual.
    const double dx = u1 - x0;
    const double dy = u2 - y0;
    const double px[4] = {1.0, dx, dx * dx, dx * dx * dx};
    const double py[4] = {1.0, dy, dy * dy, dy * dy * dy};
    const double dpx[4] = {0.0, 1.0, 2.0 * dx, 3.0 * dx * dx};
    const double dpy[4] = {0.0, 1.0, 2.0 * dy, 3.0 * dy * dy};
    const double ddpx[4] = {0.0, 0.0, 2.0, 6.0 * dx};
    const double ddpy[4] = {0.0, 0.0, 2.0, 6.0 * dy};
    Partials r{0, 0, 0, 0, 0, 0};
    // The six results are the same 16 terms with the powers replaced by their derivatives. The
    // term a = 2, b = 1, for example, adds P * dx * dx * dy to f, P * 2 * dx * dy to f1 and P * 2
    // * dx to f12.
    for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
            r.f += P[a][b] * px[a] * py[b];
            r.f1 += P[a][b] * dpx[a] * py[b];
            r.f2 += P[a][b] * px[a] * dpy[b];
            r.f11 += P[a][b] * ddpx[a] * py[b];
            r.f12 += P[a][b] * dpx[a] * dpy[b];
            r.f22 += P[a][b] * px[a] * ddpy[b];
        }
    }
    *p = r;
    return true;
}

/* ---- the file cache ------------------------------------------------------------ */

void releaseMatrices(CrvTableMatrix* m)
{
    while (m) {
        // The successor is read before the node is freed.
        CrvTableMatrix* next = m->next;
        amatDel(&m->matrix);
        std::free(m);
        m = next;
    }
}

}  // namespace

/* ---- pool access -------------------------------------------------------------------- */

extern "C" CrvTableEntry* crvTableEntry(int id)
{
    // Gives null for an unknown id without raising an error. The pointer leads into the pool
    // itself, so it shows another table once the pool has been cleared and the slot filled again.
    return id >= 0 && id <= lastTableID ? &crvTable[id] : nullptr;
}

extern "C" int crvTableLastID(void) { return lastTableID; }

/* ---- names ----------------------------------------------------------------------------- */

extern "C" int strcaselesscmp(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // The cast is needed because toupper accepts only values of unsigned char and EOF, while
        // plain char may be negative. Both names must be non-null; "abc" against "ABD" gives -1.
        const int ca = std::toupper(static_cast<unsigned char>(*a));
        const int cb = std::toupper(static_cast<unsigned char>(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

extern "C" int crvTableCheckName(const char* name)
{
    // Null, "NoName" and names consisting of blanks count as not given. The comparison respects
    // case, so "noname" is an ordinary name.
    if (!name || std::strcmp(name, "NoName") == 0) return 0;
    for (const char* c = name; *c; ++c)
        if (*c != ' ') return 1;
    return 0;
}

extern "C" int crvTableType(const char* tableName, const char* fileName)
{
    const int table = crvTableCheckName(tableName);
    const int file = crvTableCheckName(fileName);
    // The source of the data: 1 the matrix passed by the caller, 2 a table supplied by usertab, 3
    // a matrix in a file. A file without a table name raises an error and gives 0.
    if (!table && !file) return 1;
    if (table && !file) return 2;
    if (table && file) return 3;
    raiseTableError("The file name for a table (= \"%.400s\") is defined,\nbut not the corresponding table "
          "name (tableName).\n",
          fileName);
    return 0;
}

/* ---- the file cache ------------------------------------------------------------------- */

extern "C" CrvTableFile* crvTableLocateFile(const char* fileName, int* error)
{
    if (!error) return nullptr;
    *error = 0;
    // Names are compared as written, so two spellings of one path are read and kept as two files.
    for (CrvTableFile* f = fileList; f; f = f->next)
        if (std::strcmp(f->fileName, fileName) == 0) return f;
    char note[520];
    std::snprintf(note, sizeof note, "... \"%.400s\" loading (tables for interpolation)",
                  fileName);
    CorvsimMessage(note);
    AmatGetFile file;
    if (amatGetOpen(fileName, "NoClass", nullptr, &file) != 0) {
        *error = 1;
        CorvsimErrorLev(amatError, 2);
        return nullptr;
    }
    /* The name is copied: the cache outlives the tables whose creators
     * passed it. */
    CrvTableFile* entry = static_cast<CrvTableFile*>(std::calloc(1, sizeof *entry));
    char* name = entry ? static_cast<char*>(std::malloc(std::strlen(fileName) + 1)) : nullptr;
    if (!entry || !name) {
        std::free(entry);
        amatGetClose(&file);
        *error = 1;
        raiseTableError("Not enough storage available to read matrices\nfrom file \"%.400s\".\n", fileName);
        return nullptr;
    }
    std::strcpy(name, fileName);
    entry->fileName = name;
    // New files go to the end of the list through a pointer to the last link, which needs no
    // special case for an empty list. The matrices below are appended the same way and stay in
    // file order.
    CrvTableFile** tail = &fileList;
    while (*tail) tail = &(*tail)->next;
    *tail = entry;
    CrvTableMatrix** mtail = &entry->matrices;
    for (;;) {
        CrvTableMatrix* node = static_cast<CrvTableMatrix*>(std::calloc(1, sizeof *node));
        if (!node) {
            amatGetClose(&file);
            *error = 1;
            raiseTableError("Not enough storage available to read matrix\nfrom file \"%.400s\".\n",
                  fileName);
            return nullptr;
        }
        amatInit(&node->matrix);
        const int code = amatGetMatrix(&file, &node->matrix);
        if (code != 0) {
            // The node is not linked yet, so it is released here, and the file is closed, before
            // an error that need not return. Code 3 is the regular end of the file; other nonzero
            // codes are failures.
            amatDel(&node->matrix);
            std::free(node);
            amatGetClose(&file);
            if (code == 3) return entry;
            *error = 1;
            CorvsimErrorLev(amatError, 2);
            return nullptr;
        }
        *mtail = node;
        mtail = &node->next;
    }
}

extern "C" AmatMatrix* crvTableLocateMatrix(CrvTableFile* file, const char* tableName, int type)
{
    if (!file || !tableName) return nullptr;
    for (CrvTableMatrix* m = file->matrices; m; m = m->next) {
        // The first matrix of that name decides: if its type is wrong an error is raised, and
        // later matrices of the same name are not tried.
        if (!m->matrix.name || std::strcmp(m->matrix.name, tableName) != 0) continue;
        if (m->matrix.type != type) {
            raiseTableError("Table matrix \"%.400s\" has not the required datatype\n", tableName);
            return nullptr;
        }
        return &m->matrix;
    }
    raiseTableError("Matrix \"%.400s\" not found on file \"%.400s\".\n", tableName, file->fileName);
    return nullptr;
}

/* ---- creation ------------------------------------------------------------------------- */

extern "C" double crvTableInit(double nipoValue, double nipoTypeValue, const char* tableName,
                               const char* fileName, double* table, int nrow, int ncol,
                               double colWiseValue)
{
    // Kind and method arrive as reals and are rounded; NaN and huge values become INT_MIN and fail
    // the range checks below.
    const int nipo = roundToInt(nipoValue);
    const int nipoType = roundToInt(nipoTypeValue);
    if (nipo < 0 || nipo > 2) {
        raiseTableError("Argument 1 (nipo=%d) of function \"crvTableInit\"\nhas to be 0 "
              "(time-interpolation), 1 (1D-interpolation)\nor 2 (2D-interpolation).\n",
              nipo);
        return -2;
    }
    if (nipoType < 0 || nipoType > 1) {
        raiseTableError("Argument 1 (nipoType=%d) of function \"crvTableInit\"\nhas to be 0 (linear), or 1 "
              "(spline)\n",
              nipoType);
        return -2;
    }
    // Ids start at 0, so the pool is full when the last one is CRV_TABLE_MAX - 1.
    if (lastTableID >= CRV_TABLE_MAX - 1) {
        raiseTableError("The maximum number of tables (= %d) is reached.\nNo more table memory is "
              "available\n",
              CRV_TABLE_MAX);
        return -2;
    }
    const int id = lastTableID + 1;
    // The entry is built in a local variable and copied into the pool at the end. A failure on the
    // way leaves lastTableID and the slots untouched.
    CrvTableEntry e{};
    switch (crvTableType(tableName, fileName)) {
    case 1:
        // The caller's matrix is referenced, not copied, so it must outlive the entry.
        e.table = table;
        e.tableDims[0] = nrow;
        e.tableDims[1] = ncol;
        e.colWise = roundToInt(colWiseValue) != 0;
        break;
    case 2: {
        int sizes[2] = {0, 0};
        int colWise = 0;
        double* data = nullptr;
        if (usertab(const_cast<char*>(tableName), nipo, sizes, &colWise, &data) != 0) return -2;
        e.table = data;
        e.tableDims[0] = sizes[0];
        e.tableDims[1] = sizes[1];
        e.colWise = colWise;
        break;
    }
    case 3: {
        int error = 0;
        CrvTableFile* file = crvTableLocateFile(fileName, &error);
        if (error || !file) return -2;
        AmatMatrix* m = crvTableLocateMatrix(file, tableName, doubleMatrix);
        if (!m) return -2;
        // The data stay owned by the file cache, which is why crvTableClear drops the tables along
        // with the files. They are addressed column after column.
        e.table = static_cast<double*>(m->data);
        e.tableDims[0] = m->nrow;
        e.tableDims[1] = m->ncol;
        e.colWise = 1;
        break;
    }
    default:
        return -2;
    }
    // Only the pointers are kept, so both names must stay valid as long as the entry is in use.
    e.tableName = tableName;
    e.fileName = fileName;
    e.nipo = nipo;
    e.nipoType = nipoType;
    const int rows = e.tableDims[0];
    const int cols = e.tableDims[1];
    // A 2-D table needs its header row and column plus one data value, hence 2 by 2; the other
    // kinds need one row with an abscissa and at least one value column.
    const bool fits = nipo == 2 ? rows >= 2 && cols >= 2 : rows >= 1 && cols >= 2;
    if (!fits || !e.table) {
        static const char* const kinds[3] = {"time interpolation", "1D interpolation",
                                             "2D interpolation"};
        raiseTableError("Table matrix \"%.400s(%d,%d)\" does not have appropriate\ndimensions for %s.\n",
              text(tableName), rows, cols, kinds[nipo]);
        return -2;
    }
    if (checkAbscissae(&e)) return -2;
    // Row 1 of a 2-D table is its header, so its search starts at 2.
    const int start = nipo == 2 ? 2 : 1;
    e.last[0] = e.last[1] = e.last[2] = start;
    e.extrapolation = 1;
    crvTable[id] = e;
    lastTableID = id;
    return id;
}

extern "C" double crvTableTimeIni(double time, double nipoType, const char* tableName,
                                  const char* fileName, double* table, int nrow, int ncol,
                                  double colWise)
{
    const double idValue = crvTableInit(0, nipoType, tableName, fileName, table, nrow, ncol,
                                        colWise);
    if (idValue < 0) return idValue;
    CrvTableEntry* e = &crvTable[static_cast<int>(idValue)];
    const int rows = e->tableDims[0];
    // Looks for the row with abscissa <= time < next abscissa. At a jump it ends behind it: with
    // times 0, 1, 1, 2 and time = 1, i goes from 1 over 2 to 3, so the value after the jump
    // applies.
    int i = 1;
    while (i < rows - 1 && time >= E(e, i + 1, 1)) ++i;
    while (i > 1 && E(e, i, 1) > time) --i;
    e->last[0] = i;
    // Registers the end of the interval as the next event, unless this is already the last
    // interval.
    if (i < rows - 1) registerTimeEvent(E(e, i + 1, 1));
    return idValue;
}

extern "C" int crvTableTimeIni2(double /*ignored*/, double startTime, int nipoType,
                                int extrapolation, const char* tableName, const char* fileName,
                                double* table, int nrow, int ncol, int colWise)
{
    const double idValue = crvTableInit(0, nipoType, tableName, fileName, table, nrow, ncol,
                                        colWise);
    if (idValue < 0) return -2;
    const int id = static_cast<int>(idValue);
    CrvTableEntry* e = &crvTable[id];
    if (extrapolation < 0 || extrapolation > 2) {
        /* The entry is taken back: a failed creation leaves the pool as it was. */
        lastTableID = id - 1;
        raiseTableError("Extrapolation argument for table \"%.400s(%d,%d)\"\nis %d, which is wrong (should "
              "be 0, 1 or 2).\n",
              text(e->tableName), e->tableDims[0], e->tableDims[1], extrapolation);
        return -2;
    }
    e->extrapolation = extrapolation;
    e->startTime = startTime;
    e->last[0] = 1;
    e->timeState = 0;
    const double t0 = initialTime();
    const int rows = e->tableDims[0];
    // Table time is time - timeOffset. For a periodic table the offset includes whole periods
    // already elapsed; otherwise it is just startTime.
    e->timeOffset = periodicTable(e) ? periodicOffset(e, t0) : startTime;
    // Before startTime state 1 makes the evaluation return 0. No interval is chosen yet; that
    // happens at the event registered here.
    if (t0 < startTime - tol(startTime)) {
        e->timeState = 1;
        registerTimeEvent(startTime);
        return id;
    }
    // One row is constant after the start, so there is no interval to place and no event to
    // register.
    if (rows == 1) return id;
    positionTimeTable2(e, t0 - e->timeOffset);
    return id;
}

extern "C" double crvTableTimeTmin(double id)
{
    // The -1 turns off the kind check, so the query is not limited to time tables.
    const CrvTableEntry* e = checkedEntry(id, -1, "");
    return e ? E(e, 1, 1) : 0.0;
}

extern "C" double crvTableTimeTmax(double id)
{
    const CrvTableEntry* e = checkedEntry(id, -1, "");
    return e ? E(e, e->tableDims[0], 1) : 0.0;
}

/* ---- listing and clearing --------------------------------------------------------- */

extern "C" void crvTablePrint(void)
{
    // 9 is the length of the heading "file name"; longer names in the pool widen the columns. The
    // 64 extra characters leave room for blanks, the sizes and the line end.
    size_t F = 9;
    size_t N = 1;
    for (int id = 0; id <= lastTableID; ++id) {
        const size_t f = std::strlen(text(crvTable[id].fileName));
        const size_t n = std::strlen(text(crvTable[id].tableName));
        if (f > F) F = f;
        if (n > N) N = n;
    }
    const size_t size = F + N + 64;
    char* line = static_cast<char*>(std::malloc(size));
    if (!line) return;
    const int fw = static_cast<int>(F);
    const int nw = static_cast<int>(N);
    const int headerLength = std::snprintf(line, size, " %-*s  table", fw, "file name");
    CorvsimMessage(line);
    // The heading has been printed, so its buffer is reused for an underline of the same length.
    // With F = 9 the heading has 1 + 9 + 2 + 5 = 17 characters, giving one blank and 16
    // underscores.
    line[0] = ' ';
    for (int k = 1; k < headerLength; ++k) line[k] = '_';
    line[headerLength] = '\n';
    line[headerLength + 1] = '\0';
    CorvsimMessage(line);
    for (int id = 0; id <= lastTableID; ++id) {
        const CrvTableEntry& e = crvTable[id];
        std::snprintf(line, size, " %-*s  %-*s(%d,%d)", fw, text(e.fileName), nw,
                      text(e.tableName), e.tableDims[0], e.tableDims[1]);
        CorvsimMessage(line);
    }
    CorvsimMessage(" ");
    std::free(line);
}

// Forgets the tables but keeps the files read, so a new table from the same file name is created
// without reading it again.
extern "C" void crvTableClearMini(void) { lastTableID = -1; }

extern "C" void crvTableClear(void)
{
    while (fileList) {
        CrvTableFile* next = fileList->next;
        releaseMatrices(fileList->matrices);
        std::free(const_cast<char*>(fileList->fileName));
        std::free(fileList);
        fileList = next;
    }
    // Entries may point into the matrices just freed, so the pool has to be emptied as well.
    lastTableID = -1;
}

/* ---- evaluation --------------------------------------------------------------------- */

extern "C" double crvTableIpo1(double id, double column, double u)
{
    double f[4];
    return ipo1(id, column, u, "", f) ? f[0] : 0.0;
}

extern "C" double crvTableIpo1Der(double id, double column, double u, double du)
{
    double f[4];
    // Chain rule: the derivative along the table times the rate du of the input.
    return ipo1(id, column, u, "", f) ? f[1] * du : 0.0;
}

extern "C" double crvTableIpo1DerDer(double id, double column, double u, double du, double ddu)
{
    double f[4];
    // Second time derivative of f(u(t)). With f[1] = 2, f[2] = 3, du = 2 and ddu = 1 the result is
    // 3 * 4 + 2 * 1 = 14.
    return ipo1(id, column, u, "DerDer: ", f) ? f[2] * du * du + f[1] * ddu : 0.0;
}

extern "C" double crvTableIpo1DerDerDer(double id, double column, double u, double du,
                                        double ddu, double dddu)
{
    double f[4];
    if (!ipo1(id, column, u, "DerDerDer: ", f)) return 0.0;
    return f[3] * du * du * du + 3.0 * f[2] * du * ddu + f[1] * dddu;
}

extern "C" double crvTableTimeIpol(int eventFlag, double id, double column, double time)
{
    CrvTableEntry* e = checkedEntry(id, 0, "time");
    if (!e) return 0.0;
    const int c = checkColumn(e, column, "", "time");
    if (c < 0) return 0.0;
    const int nrow = e->tableDims[0];
    if (nrow == 1) return E(e, 1, c);
    // The interval changes only at events. Between them the same segment is used even if time runs
    // past its end, so a solver sees a smooth function.
    if (eventFlag) {
        int i = e->last[0];
        if (i < 1) i = 1;
        if (i > nrow - 1) i = nrow - 1;
        while (i < nrow - 1 && time >= E(e, i + 1, 1) - tol(E(e, i + 1, 1))) ++i;
        e->last[0] = i;
        // Registers the end of the interval, including the last one as long as time has not
        // reached it; after that no event follows.
        if (i < nrow - 1 || time < E(e, i + 1, 1) - tol(E(e, i + 1, 1)))
            registerTimeEvent(E(e, i + 1, 1));
    }
    int l = e->last[0];
    if (l < 1) l = 1;
    if (l > nrow - 1) l = nrow - 1;
    if (e->nipoType == 1) {
        double coef[4];
        // last[0] is the lower row here, while crvTableSpline takes the upper one, hence l + 1.
        // That lies in 2 .. nrow, so times outside the table continue the cubic of the first or
        // last interval and not a virtual cell.
        const double x0 = crvTableSpline(coef, e->table, l + 1, c, e->colWise, nrow,
                                         e->tableDims[1]);
        const double d = time - x0;
        return ((coef[3] * d + coef[2]) * d + coef[1]) * d + coef[0];
    }
    const double x0 = E(e, l, 1);
    const double x1 = E(e, l + 1, 1);
    // Two equal abscissae, allowed at a jump, would give a division by zero if such an interval
    // were selected; a NaN is caught by the negated form too.
    if (!(x0 < x1)) {
        notStrictColumn(e, l, "%23.15e");
        return 0.0;
    }
    return E(e, l, c) + (time - x0) * (E(e, l + 1, c) - E(e, l, c)) / (x1 - x0);
}

extern "C" double crvTableTimeIpo2(int id, int column, double time)
{
    CrvTableEntry* e = checkedEntry(id, 0, "time");
    if (!e) return 0.0;
    const int c = checkColumn(e, column, "", "time");
    if (c < 0) return 0.0;
    const int nrow = e->tableDims[0];
    if (isModelicaEvent()) {
        if (time < e->startTime - tol(e->startTime)) {
            registerTimeEvent(e->startTime);
            return 0.0;
        }
        if (nrow == 1) return E(e, 1, c);
        // The state is cleared first, because positionTimeTable2 sets 2 or 3 in hold mode only and
        // relies on 0 otherwise.
        e->timeState = 0;
        const double b = E(e, nrow, 1);
        // At the end of a period the offset moves on and the search restarts at row 1, since
        // positionTimeTable2 does not search backwards.
        if (periodicTable(e) && time - e->timeOffset >= b - tol(b)) {
            e->timeOffset = periodicOffset(e, time);
            e->last[0] = 1;
        }
        positionTimeTable2(e, time - e->timeOffset);
    }
    // States left by the last event: 1 before startTime gives 0, 2 holds the first row and 3 the
    // last row.
    if (e->timeState == 1) return 0.0;
    if (e->timeState == 2 || nrow == 1) return E(e, 1, c);
    if (e->timeState == 3) return E(e, nrow, c);
    const double w = time - e->timeOffset;
    int l = e->last[0];
    if (l < 1) l = 1;
    if (l > nrow - 1) l = nrow - 1;
    if (e->nipoType == 1) {
        double coef[4];
        const double x0 = crvTableSpline(coef, e->table, l + 1, c, e->colWise, nrow,
                                         e->tableDims[1]);
        const double d = w - x0;
        return ((coef[3] * d + coef[2]) * d + coef[1]) * d + coef[0];
    }
    const double x0 = E(e, l, 1);
    const double x1 = E(e, l + 1, 1);
    // An interval of almost no width is a jump, and the value behind it is returned instead of
    // dividing by nearly zero. Abscissae 1 and 1 meet the test, since 1 >= 1 - 1e-6.
    if (x0 >= x1 - tol(x1)) return E(e, l + 1, c);
    return E(e, l, c) + (w - x0) * (E(e, l + 1, c) - E(e, l, c)) / (x1 - x0);
}

extern "C" double crvTableIpo2(double id, double u1, double u2)
{
    Partials p;
    return ipo2(id, u1, u2, &p) ? p.f : 0.0;
}

extern "C" double crvTableIpo2Der(double id, double u1, double u2, double du1, double du2)
{
    Partials p;
    // Total derivative along the input rates: each partial derivative times the rate of its input.
    return ipo2(id, u1, u2, &p) ? p.f1 * du1 + p.f2 * du2 : 0.0;
}

extern "C" double crvTableIpo2DerDer(double id, double u1, double u2, double du1, double du2,
                                     double ddu1, double ddu2)
{
    Partials p;
    if (!ipo2(id, u1, u2, &p)) return 0.0;
    // The mixed term counts twice because it arises from differentiating f1 by u2 and f2 by u1.
    return p.f11 * du1 * du1 + 2.0 * p.f12 * du1 * du2 + p.f22 * du2 * du2 + p.f1 * ddu1 +
           p.f2 * ddu2;
}

/* ---- the interval cubic and the patch ------------------------------------------- */

extern "C" double crvTableSpline(double* coef, const double* table, int i, int column,
                                 int colWise, int nrow, int ncol)
{
    auto X = [&](int k) { return element(table, colWise, nrow, ncol, k, 1); };
    auto Y = [&](int k) { return element(table, colWise, nrow, ncol, k, column); };
    if (nrow < 2) {
        coef[0] = Y(1);
        coef[1] = coef[2] = coef[3] = 0.0;
        return X(1);
    }
    // i is the upper row of the interval, 1 before the table and nrow + 1 behind it. n is the
    // nearest real interval, whose slopes serve the virtual cells too.
    const int n = i < 2 ? 2 : (i < nrow ? i : nrow);
    const double h = X(n) - X(n - 1);
    const double m = (Y(n) - Y(n - 1)) / h;
    double hL, hR, mL, mR;
    // Two points give a straight line, with 1.0 as the width of a virtual cell on either side.
    if (nrow == 2) {
        hL = hR = 1.0;
        mL = mR = m;
    } else if (n == 2) {
        // This width is read only for i > nrow, where n equals nrow, so the 1.0 has no effect
        // here. The same goes for hR at the last interval, which is read only for i < 2.
        hL = 1.0;
        hR = X(3) - X(2);
        mR = (Y(3) - Y(2)) / hR;
        mL = 2.0 * m - mR;
    } else {
        hL = X(n - 1) - X(n - 2);
        mL = (Y(n - 1) - Y(n - 2)) / hL;
        if (n == nrow) {
            hR = 1.0;
            mR = 2.0 * m - mL;
        } else {
            hR = X(n + 1) - X(n);
            mR = (Y(n + 1) - Y(n)) / hR;
        }
    }
    // The second chord on each side is taken from the table if it exists and otherwise continued
    // linearly from the two inner ones. On the left it needs rows n - 3 and n - 2, hence n >= 4.
    const double mLL = n < 4 ? 2.0 * mL - m : (Y(n - 2) - Y(n - 3)) / (X(n - 2) - X(n - 3));
    const double mRR = n < nrow - 1 ? (Y(n + 2) - Y(n + 1)) / (X(n + 2) - X(n + 1))
                                    : 2.0 * mR - m;
    // tA is the slope at the lower end of the interval and tB that at the upper end, each from the
    // two chords on either side of its point.
    const double tA = akimaSlope(mLL, mL, m, mR);
    const double tB = akimaSlope(mL, m, mR, mRR);
    // Before the table: a virtual cell of width hR ending at X(1). For points (0,0), (1,1), (2,4),
    // mR = 3, m = 1, mL = -1 and mLL = -3, so the cell starts at -1 with value 1 and slope t1 =
    // -2, which are the values of the parabola there.
    if (i < 2) {
        const double x0 = X(1) - hR;
        const double t1 =
            0.5 * ((mLL + mL) - (m - mR) * (h - hR) * hR / ((h + hR) * (h + hR)));
        hermiteCoefficients(Y(1) - mL * hR, t1, tA, mL, hR, coef);
        return x0;
    }
    // Behind the table: a virtual cell of width hL starting at X(nrow). The same three points give
    // mR = 5, mRR = 7 and t2 = 6, the parabola's slope at 3.
    if (i > nrow) {
        const double t2 =
            0.5 * ((mR + mRR) - (mL - m) * (hL - h) * hL / ((hL + h) * (hL + h)));
        hermiteCoefficients(Y(nrow), tB, t2, mR, hL, coef);
        return X(nrow);
    }
    // Inside the table the cubic runs from row n - 1 to row n, and the returned X(n - 1) is the
    // origin the caller subtracts.
    hermiteCoefficients(Y(n - 1), tA, tB, m, h, coef);
    return X(n - 1);
}

extern "C" int itplbv_(int i, int j, const double* table, int nrow, int ncol, int colWise,
                       double u1, double u2, double du1, double du2, double* result, int mode)
{
    Partials p;
    // Works on a bare matrix without a pool entry. i and j are upper grid lines in matrix
    // numbering, as eval2D passes them; with too few abscissae the result stays unset and 1 is
    // returned.
    if (!bicubic(i, j, table, nrow, ncol, colWise, u1, u2, &p)) return 1;
    *result = mode == 0 ? p.f : p.f1 * du1 + p.f2 * du2;
    return 0;
}
