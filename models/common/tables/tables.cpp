// The 2-D table wrappers. A handle travels through a Real model variable that
// a host can overwrite, so it is checked against the instance's slots before
// the slot is touched.
#include "tables.h"

#include <cstddef>

#include "../quorlen/quorlen_frame.h"
#include "ModelicaStandardTables.h"
#include "kxblock5.h"
#include "kxruntime.h"

using quorlen::FunctionFrame;
using quorlen::enterFunction;
using quorlen::leaveFunction;

extern "C" int Modelica_Blocks_Types_ExternalCombiTable2D_M(const char* tableName,
                                                            const char* fileName,
                                                            RealArray table, int smoothness,
                                                            int slot, int replace)
{
    FunctionFrame f;
    enterFunction(f, "Modelica.Blocks.Types.ExternalCombiTable2D");
    ExternalObjectSlot* s =
        VRXClaimObjectSlot(slot, Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M, replace);
    if (!s->object)
        s->object = ModelicaStandardTables_CombiTable2D_init(
            tableName, fileName, table.data, static_cast<size_t>(table.dims[0]),
            static_cast<size_t>(table.dims[1]), smoothness);
    leaveFunction(f);
    return slot;
}

extern "C" double Modelica_Blocks_Tables_CombiTable2D_getTableValue_M(int tableID, double u1,
                                                                      double u2, double)
{
    FunctionFrame f;
    enterFunction(f, "Modelica.Blocks.Tables.CombiTable2D.getTableValue");
    const ExternalObjectSlot* s = VRXCheckedObjectSlot(tableID);
    // Before initialisation built it (or after a restore without it) the slot
    // is empty: an error, not a lookup in nothing.
    if (!s->object) ModelicaFormatError("Table object %d has not been created.\n", tableID);
    const double value = ModelicaStandardTables_CombiTable2D_getValue(s->object, u1, u2);
    leaveFunction(f);
    return value;
}

extern "C" void Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M(void* object)
{
    FunctionFrame f;
    enterFunction(f, "Modelica.Blocks.Types.ExternalCombiTable2D.destructor");
    ModelicaStandardTables_CombiTable2D_close(object);
    leaveFunction(f);
}
