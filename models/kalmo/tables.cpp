/* tables (kalmo): the two compiled-in table matrices of the eCS block, the
 * wrappers through which the equations reach the 2-D table library, the
 * record constructor that turns a stored handle back into a handle, and the
 * string function the file-name test of the table set-up uses.
 *
 * A table object lives in an external-object slot of the current instance;
 * its handle is the slot number. Owns no state. */
#include "kxmodel.h"

#include <math.h>

#include "ModelicaStandardTables.h"
#include "ModelicaStrings.h"
#include "kxruntime.h"

extern "C" {

/* eCS.RelCool: relative cooling in percent over (scaled altitude, Mach). */
const double CrvArrays0[KALMO_TABLE_ROWS * KALMO_TABLE_COLUMNS] = {
    0,  0.1, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.4, 1.6,
    0,  15,  50,  95,  98,  97,  100, 100, 30,  0,
    2,  15,  50,  100, 98,  99,  100, 97,  40,  9,
    4,  15,  50,  95,  95,  100, 100, 100, 70,  40,
    6,  15,  45,  85,  100, 100, 100, 100, 100, 85,
    8,  15,  45,  83,  98,  97,  100, 100, 100, 80,
    10, 5,   40,  80,  90,  91,  96,  96,  100, 65,
    12, 0,   30,  65,  80,  85,  88,  92,  96,  45,
    14, 0,   10,  50,  70,  79,  85,  87,  75,  20,
    16, 0,   0,   38,  60,  72,  81,  82,  71,  20,
    18, 0,   0,   22,  45,  59,  69,  71,  65,  0};

/* eCS.MaxMassFlow: maximum air mass flow in kg/s over the same abscissae. */
const double CrvArrays1[KALMO_TABLE_ROWS * KALMO_TABLE_COLUMNS] = {
    0,  0.1,  0.2,   0.4,   0.6,   0.8,   1.0,   1.2,   1.4,   1.6,
    0,  0.02, 0.034, 0.058, 0.062, 0.064, 0.065, 0.068, 0.07,  0.07,
    2,  0,    0.032, 0.058, 0.06,  0.06,  0.059, 0.058, 0.065, 0.07,
    4,  0,    0.032, 0.055, 0.057, 0.058, 0.057, 0.058, 0.062, 0.068,
    6,  0,    0.028, 0.048, 0.055, 0.056, 0.058, 0.061, 0.062, 0.063,
    8,  0,    0.026, 0.045, 0.052, 0.055, 0.058, 0.06,  0.06,  0.06,
    10, 0,    0.024, 0.041, 0.05,  0.052, 0.055, 0.055, 0.06,  0.055,
    12, 0,    0,     0.033, 0.045, 0.05,  0.051, 0.051, 0.052, 0.049,
    14, 0,    0,     0.026, 0.04,  0.045, 0.047, 0.048, 0.048, 0.047,
    16, 0,    0,     0.022, 0.035, 0.042, 0.043, 0.045, 0.045, 0.045,
    18, 0,    0,     0,     0.025, 0.032, 0.042, 0.043, 0.041, 0.042};

}  // extern "C"

namespace {

/* The frame of a generated function: its name on the thread's function
 * stack and the external-object counter saved, both restored on return. A
 * runtime error leaves the frame on the stack for the error report. */
struct Frame {
    VrxThreadData* thread;
    FunctionNameFrame frame;
    int savedCount;
};

void enter(Frame* f, const char* name)
{
    f->thread = VRX_GetThreadData();
    f->frame.name = name;
    f->frame.next = f->thread->functionStack;
    f->thread->functionStack = &f->frame;
    f->savedCount = f->thread->externalObjectCount;
}

void leave(Frame* f)
{
    f->thread->functionStack = f->frame.next;
    f->thread->externalObjectCount = f->savedCount;
}

/* The table object behind a handle. The handle comes from an auxiliary
 * variable that a host may overwrite, so it is checked against the model's
 * slots before the object is used. */
void* tableObject(int handle)
{
    void* object = VRXCheckedObjectSlot(handle)->object;
    if (object == nullptr) ModelicaFormatError("Table handle %d refers to no table\n", handle);
    return object;
}

RealArray abscissae(int handle, const char* name,
                    void (*query)(void* tableID, double* values))
{
    Frame f;
    enter(&f, name);
    MemoryMark mark = PushMark();
    RealArray result = RealTemporary(1, 2);
    RePushMark(&mark);
    RealFillAssign(result, 0.0);
    query(tableObject(handle), result.data);
    PopMark(mark);
    leave(&f);
    return result;
}

}  // namespace

extern "C" {

int Modelica_Blocks_Types_ExternalCombiTable2D_M(const char* tableName, const char* fileName,
                                                 int smoothness, int extrapolation,
                                                 int verboseRead, int slot, RealArray table,
                                                 int reinit)
{
    Frame f;
    enter(&f, "Modelica.Blocks.Types.ExternalCombiTable2D");
    ExternalObjectSlot* s =
        VRXClaimObjectSlot(slot, Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M, reinit);
    if (s->object == nullptr) {
        const size_t rows = table.ndims > 0 ? static_cast<size_t>(table.dims[0]) : 0;
        const size_t columns = table.ndims > 1 ? static_cast<size_t>(table.dims[1]) : 1;
        s->object = ModelicaStandardTables_CombiTable2D_init2(fileName, tableName, table.data,
                                                              rows, columns, smoothness,
                                                              extrapolation, verboseRead);
    }
    leave(&f);
    return slot;
}

void Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M(void* object)
{
    Frame f;
    enter(&f, "Modelica.Blocks.Types.ExternalCombiTable2D.destructor");
    ModelicaStandardTables_CombiTable2D_close(object);
    leave(&f);
}

double Modelica_Blocks_Tables_Internal_getTable2DValue_M(int handle, double u1, double u2)
{
    Frame f;
    enter(&f, "Modelica.Blocks.Tables.Internal.getTable2DValue");
    const double value = ModelicaStandardTables_CombiTable2D_getValue(tableObject(handle), u1, u2);
    leave(&f);
    return value;
}

RealArray Modelica_Blocks_Tables_Internal_getTable2DAbscissaUmin_M(int handle)
{
    return abscissae(handle, "Modelica.Blocks.Tables.Internal.getTable2DAbscissaUmin",
                     ModelicaStandardTables_CombiTable2D_minimumAbscissa);
}

RealArray Modelica_Blocks_Tables_Internal_getTable2DAbscissaUmax_M(int handle)
{
    return abscissae(handle, "Modelica.Blocks.Tables.Internal.getTable2DAbscissaUmax",
                     ModelicaStandardTables_CombiTable2D_maximumAbscissa);
}

int CrvStruc0_construct(int handle) { return handle; }

int Modelica_Utilities_Strings_isEmpty(const char* string)
{
    Frame f;
    enter(&f, "Modelica.Utilities.Strings.isEmpty");
    const int i = ModelicaStrings_skipWhiteSpace(string, 1);
    const int n = ModelicaStrings_length(string);
    leave(&f);
    return n <= 0 || i > n ? 1 : 0;
}

}  // extern "C"
