/* fuel (engine): the generated functions of the fuel-consumption sub-model:
 * the record constructor of the table handle, the air-density function of the
 * model's own library, and the wrappers of the 2-D table object of the table
 * library (construction, value, destruction).
 *
 * The table object lives in external-object slot 0 of the instance; its
 * handle, the slot number, is kept in a Real model variable. A handle that
 * names no live table object is refused with a runtime error instead of being
 * used as an index or a pointer. No state of its own. */
#include "kxmodel.h"

#include "../common/quorlen/quorlen_frame.h"

#include "kxruntime.h"
#include "kxruntime_math.h"

namespace {

/* Every generated function below keeps a frame of its own on the thread's
 * function-name stack while it runs (quorlen_frame.h). */
using quorlen::FunctionFrame;
using quorlen::enterFunction;
using quorlen::leaveFunction;

}  // namespace

extern "C" {

int CrvStruc0_construct(int handle)
{
    FunctionFrame f;
    enterFunction(f, "CrvStruc0_construct");
    leaveFunction(f);
    return handle;
}

double Vestra_PhysicalSystem_SubModels_BleedPackage_FuelConsumption_Functions_rhox_0T(
    double, double Tamb, double Pamb)
{
    FunctionFrame f;
    enterFunction(f, "Vestra.PhysicalSystem.SubModels.BleedPackage.FuelConsumption.Functions.rho_T");
    const double Rspec = 287;
    const double rho = divGuarded(Pamb, "Pamb", Rspec * Tamb, "Rspec*Tamb");
    leaveFunction(f);
    return rho;
}

double Modelica_Blocks_Tables_CombiTable2D_getTableValue_M(int tableID, double u1, double u2,
                                                           double)
{
    FunctionFrame f;
    enterFunction(f, "Modelica.Blocks.Tables.CombiTable2D.getTableValue");
    void* table = VRXCheckedObjectSlot(tableID)->object;
    if (!table) ModelicaFormatError("Table handle %d names no table object.\n", tableID);
    const double y = ModelicaStandardTables_CombiTable2D_getValue(table, u1, u2);
    leaveFunction(f);
    return y;
}

void Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M(void* object)
{
    FunctionFrame f;
    enterFunction(f, "Modelica.Blocks.Types.ExternalCombiTable2D.destructor");
    ModelicaStandardTables_CombiTable2D_close(object);
    leaveFunction(f);
}

int Modelica_Blocks_Types_ExternalCombiTable2D_M(const char* tableName, const char* fileName,
                                                 RealArray table, int smoothness, int slot,
                                                 int reinitialise)
{
    FunctionFrame f;
    enterFunction(f, "Modelica.Blocks.Types.ExternalCombiTable2D");
    ExternalObjectSlot* s = VRXCheckedObjectSlot(slot);
    if (s->destructor && s->object && reinitialise) {
        void* old = s->object;
        s->object = nullptr;
        s->destructor(old);
    } else if (!s->destructor) {
        s->object = nullptr;
    }
    s->destructor = Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M;
    if (!s->object)
        s->object = ModelicaStandardTables_CombiTable2D_init(
            tableName, fileName, table.data, static_cast<size_t>(table.dims[0]),
            static_cast<size_t>(table.dims[1]), smoothness);
    leaveFunction(f);
    return slot;
}

}  // extern "C"
