// Wrappers of the one-dimensional interpolation tables (CombiTable1D) as
// external objects of the instance: the constructor keeps the table in a
// fixed external-object slot and hands out the slot number as the table's
// handle, the value wrapper interpolates through the handle, and the runtime
// calls the stored destructor when it releases the instance's objects.
//
// A handle travels through a Real model variable and a restored instance
// state, so the value wrapper accepts it only when it names a slot of the
// model that holds a table built here; anything else is a model error rather
// than a stray pointer.
#include "quorlen.h"

#include <cstddef>

#include "ModelicaStandardTables.h"
#include "kxblock5.h"
#include "kxruntime.h"
#include "quorlen_frame.h"

using quorlen::FunctionFrame;
using quorlen::enterFunction;
using quorlen::leaveFunction;

namespace {

size_t extent(int n) { return n > 0 ? static_cast<size_t>(n) : 0; }

}  // namespace

extern "C" int Modelica_Blocks_Types_ExternalCombiTable1D_M(const char* tableName,
                                                            const char* fileName,
                                                            RealArray table,
                                                            IntegerArray columns,
                                                            int smoothness, int slot, int replace)
{
    FunctionFrame f;
    enterFunction(f, "Modelica.Blocks.Types.ExternalCombiTable1D");
    ExternalObjectSlot* S =
        VRXClaimObjectSlot(slot, Modelica_Blocks_Types_ExternalCombiTable1D_destructor_M, replace);
    if (!S->object)
        S->object = ModelicaStandardTables_CombiTable1D_init(
            tableName, fileName, table.data, extent(table.dims[0]), extent(table.dims[1]),
            columns.data, extent(columns.dims[0]), smoothness);
    leaveFunction(f);
    return slot;
}

extern "C" double Modelica_Blocks_Tables_CombiTable1D_getTableValue_M(int tableID, int icol,
                                                                      double u)
{
    FunctionFrame f;
    enterFunction(f, "Modelica.Blocks.Tables.CombiTable1D.getTableValue");
    const ExternalObjectSlot* S = VRXCheckedObjectSlot(tableID);
    if (!S->object || S->destructor != Modelica_Blocks_Types_ExternalCombiTable1D_destructor_M)
        ModelicaFormatError("Table handle %d does not refer to a one-dimensional table\n",
                            tableID);
    const double y = ModelicaStandardTables_CombiTable1D_getValue(S->object, icol, u);
    leaveFunction(f);
    return y;
}

extern "C" void Modelica_Blocks_Types_ExternalCombiTable1D_destructor_M(void* object)
{
    FunctionFrame f;
    enterFunction(f, "Modelica.Blocks.Types.ExternalCombiTable1D.destructor");
    ModelicaStandardTables_CombiTable1D_close(object);
    leaveFunction(f);
}
