/* tables (velm): the ejector table as an external object of the instance
 * (constructor, lookup and destructor around the table library), and the
 * model's parameter-change hooks.
 *
 * The table object lives in slot 0 of the instance's external-object table;
 * the runtime calls the stored destructor when the instance's external
 * objects are released. Owns no state. */
#include "kxmodel.h"

#include "kxruntime.h"

#include "ModelicaStandardTables.h"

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

}  // namespace

extern "C" {

int Modelica_Blocks_Types_ExternalCombiTable2D_M(const char* tableName, const char* fileName,
                                                 RealArray table, int smoothness, int slot,
                                                 int replace)
{
    FunctionFrame f;
    enterFunction(&f, "Modelica.Blocks.Types.ExternalCombiTable2D");
    ExternalObjectSlot* s = VRXCheckedObjectSlot(slot);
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
    ExternalObjectSlot* s = VRXCheckedObjectSlot(tableID);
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
