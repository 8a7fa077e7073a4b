/* standins (engine): STAND-INS, weak definitions of the table library's 2-D
 * table functions, whose definitions on the main line are placeholders for
 * now. Object files come before the library archive, so these are used; this
 * file goes once the table library has its 2-D tables. They follow the
 * library's published behaviour for what engine uses: a matrix-defined table
 * with linear segments, extrapolated linearly. */
#include <stdlib.h>

#include "library.h"

#include "kxruntime.h"
#include "kxruntime_math.h"

#define VRX_STANDIN extern "C" __attribute__((weak))

namespace {

struct Table2D {
    size_t rows, columns;
    double data[1];
};

size_t interval(const double* grid, size_t stride, size_t n, double u)
{
    size_t i = 0;
    while (i + 2 < n && u >= grid[(i + 1) * stride]) ++i;
    return i;
}

}  // namespace

VRX_STANDIN void* ModelicaStandardTables_CombiTable2D_init(const char*, const char*,
                                                          const double* table, size_t nRow,
                                                          size_t nColumn, int)
{
    if (nRow < 3 || nColumn < 3) ModelicaError("Table matrix too small.\n");
    Table2D* t =
        static_cast<Table2D*>(malloc(sizeof(Table2D) + sizeof(double) * nRow * nColumn));
    if (!t) ModelicaError("Not enough memory for the table.\n");
    t->rows = nRow;
    t->columns = nColumn;
    for (size_t k = 0; k < nRow * nColumn; ++k) t->data[k] = table[k];
    return t;
}

VRX_STANDIN void ModelicaStandardTables_CombiTable2D_close(void* tableID) { free(tableID); }

VRX_STANDIN double ModelicaStandardTables_CombiTable2D_getValue(void* tableID, double u1,
                                                               double u2)
{
    const Table2D* t = static_cast<const Table2D*>(tableID);
    const size_t nc = t->columns;
    const double* d = t->data;
    /* u1 grid: column 0 from row 1; u2 grid: row 0 from column 1 */
    const size_t i = interval(d + nc, nc, t->rows - 1, u1) + 1;
    const size_t j = interval(d + 1, 1, nc - 1, u2) + 1;
    const double a1 = d[i * nc], b1 = d[(i + 1) * nc];
    const double a2 = d[j], b2 = d[j + 1];
    const double s = (u1 - a1) / (b1 - a1), r = (u2 - a2) / (b2 - a2);
    const double y00 = d[i * nc + j], y01 = d[i * nc + j + 1];
    const double y10 = d[(i + 1) * nc + j], y11 = d[(i + 1) * nc + j + 1];
    return (1 - s) * ((1 - r) * y00 + r * y01) + s * ((1 - r) * y10 + r * y11);
}
