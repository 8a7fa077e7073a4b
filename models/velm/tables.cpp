/* tables (velm): the ejector table as an external object of the instance
 * (constructor, lookup and destructor around the table library), and the
 * model's parameter-change hooks.
 *
 * The table object lives in slot 0 of the instance's external-object table;
 * the runtime calls the stored destructor when the instance's external
 * objects are released. Owns no state. */
#include "kxmodel.h"

#include <math.h>

#include "kxruntime.h"

/* ---- local block: the table library ------------------------------------
 * Until the project's table library is available on every branch this unit
 * is built from, the two-dimensional table with linear segments is provided
 * here, with the library's names kept private to this file. Remove the block
 * (and use ModelicaStandardTables.h) once the library holds CombiTable2D. */
#define VELM_TABLE_STANDIN 1
#if VELM_TABLE_STANDIN
#include <stdlib.h>
#include <string.h>
namespace {

struct StandinTable2D {
    size_t nRow, nColumn;
    double* data; /* own copy, row by row */
};

/* Index of the grid interval of x in the increasing grid g[0..n-1] (n >= 2):
 * the outermost intervals extend beyond the grid. */
size_t standinInterval(const double* g, size_t stride, size_t n, double x)
{
    size_t i = 0;
    while (i + 2 < n && x >= g[(i + 1) * stride]) ++i;
    return i;
}

void* ModelicaStandardTables_CombiTable2D_init(const char*, const char*, const double* table,
                                               size_t nRow, size_t nColumn, int)
{
    if (!table || nRow < 3 || nColumn < 3)
        ModelicaFormatError("Table matrix \"NoName(%lu,%lu)\" does not have appropriate "
                            "dimensions for 2D-interpolation.\n",
                            (unsigned long)nRow, (unsigned long)nColumn);
    for (size_t i = 2; i < nRow; ++i)
        if (!(table[i * nColumn] > table[(i - 1) * nColumn]))
            ModelicaError("The table row abscissa values are not strictly increasing.\n");
    for (size_t j = 2; j < nColumn; ++j)
        if (!(table[j] > table[j - 1]))
            ModelicaError("The table column abscissa values are not strictly increasing.\n");
    StandinTable2D* t = static_cast<StandinTable2D*>(malloc(sizeof(StandinTable2D)));
    double* copy = static_cast<double*>(malloc(nRow * nColumn * sizeof(double)));
    if (!t || !copy) {
        free(t);
        free(copy);
        ModelicaError("Memory allocation error\n");
    }
    memcpy(copy, table, nRow * nColumn * sizeof(double));
    t->nRow = nRow;
    t->nColumn = nColumn;
    t->data = copy;
    return t;
}

void ModelicaStandardTables_CombiTable2D_close(void* object)
{
    StandinTable2D* t = static_cast<StandinTable2D*>(object);
    if (!t) return;
    free(t->data);
    free(t);
}

/* Bilinear between the four surrounding grid points; linear beyond the grid. */
double ModelicaStandardTables_CombiTable2D_getValue(void* object, double u1, double u2)
{
    const StandinTable2D* t = static_cast<const StandinTable2D*>(object);
    if (!t) ModelicaError("No table object given.\n");
    const size_t nc = t->nColumn;
    const double* d = t->data;
    const size_t i = standinInterval(d + nc, nc, t->nRow - 1, u1);
    const size_t j = standinInterval(d + 1, 1, nc - 1, u2);
    const double r0 = d[(i + 1) * nc], r1 = d[(i + 2) * nc];
    const double c0 = d[j + 1], c1 = d[j + 2];
    const double a = (u1 - r0) / (r1 - r0), b = (u2 - c0) / (c1 - c0);
    const double v00 = d[(i + 1) * nc + j + 1], v01 = d[(i + 1) * nc + j + 2];
    const double v10 = d[(i + 2) * nc + j + 1], v11 = d[(i + 2) * nc + j + 2];
    const double lower = v00 + b * (v01 - v00);
    const double upper = v10 + b * (v11 - v10);
    return lower + a * (upper - lower);
}

}  // namespace
#else
#include "ModelicaStandardTables.h"
#endif
/* ---- end of the local block ---------------------------------------------- */

namespace {

/* Frame of a model function on the thread's list of active functions. The
 * count of external objects made inside functions is saved on entry and
 * restored on exit, as for every generated function. */
struct FunctionFrame {
    VrxThreadData* record;
    FunctionNameFrame frame;
    int savedCount;
};

void enterFunction(FunctionFrame* f, const char* name)
{
    f->record = VRX_GetThreadData();
    if (!f->record) return;
    f->savedCount = f->record->externalObjectCount;
    f->frame.name = name;
    f->frame.next = f->record->functionStack;
    f->record->functionStack = &f->frame;
}

void leaveFunction(FunctionFrame* f)
{
    if (!f->record) return;
    f->record->functionStack = f->frame.next;
    f->record->externalObjectCount = f->savedCount;
}

/* The slot a handle names, checked: the model keeps handles in Reals that a
 * host can overwrite, so a slot outside the table is an error, never an
 * address. */
ExternalObjectSlot* tableSlot(int slot)
{
    if (slot < 0 || slot >= VELM_TABLE_SLOTS)
        ModelicaFormatError("Invalid table handle %d: the model has %d table object(s).\n", slot,
                            VELM_TABLE_SLOTS);
    return &CorvsimGetExternalObject()[slot];
}

}  // namespace

extern "C" {

int Modelica_Blocks_Types_ExternalCombiTable2D_M(const char* tableName, const char* fileName,
                                                 RealArray table, int smoothness, int slot,
                                                 int replace)
{
    FunctionFrame f;
    enterFunction(&f, "Modelica.Blocks.Types.ExternalCombiTable2D");
    ExternalObjectSlot* s = tableSlot(slot);
    if (s->destructor && s->object && replace) {
        void* old = s->object;
        s->object = nullptr;
        s->destructor(old);
    } else if (!s->destructor) {
        /* An object without a destructor is not ours to close. */
        s->object = nullptr;
    }
    s->destructor = Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M;
    if (!s->object)
        s->object = ModelicaStandardTables_CombiTable2D_init(
            tableName, fileName, table.data, static_cast<size_t>(table.dims[0]),
            static_cast<size_t>(table.dims[1]), smoothness);
    leaveFunction(&f);
    return slot;
}

double Modelica_Blocks_Tables_CombiTable2D_getTableValue_M(int tableID, double u1, double u2,
                                                           double)
{
    FunctionFrame f;
    enterFunction(&f, "Modelica.Blocks.Tables.CombiTable2D.getTableValue");
    ExternalObjectSlot* s = tableSlot(tableID);
    /* Before initialisation built it (or after a restore without it) the
     * slot is empty: an error, not a lookup in nothing. */
    if (!s->object) ModelicaFormatError("Table object %d has not been created.\n", tableID);
    const double value = ModelicaStandardTables_CombiTable2D_getValue(s->object, u1, u2);
    leaveFunction(&f);
    return value;
}

void Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M(void* object)
{
    FunctionFrame f;
    enterFunction(&f, "Modelica.Blocks.Types.ExternalCombiTable2D.destructor");
    ModelicaStandardTables_CombiTable2D_close(object);
    leaveFunction(&f);
}

void initializeDataNew(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                       double*, double*, double*, int*, char**, VRXInstanceData*, int, int)
{
}

void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                    char** CUSER, int kind, int initial, int event, int flag)
{
    tempData.initial = initial;
    tempData.event = event;
    initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, &tempData,
                      kind, flag);
}

}  // extern "C"
