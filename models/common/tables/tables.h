/* The 2-D interpolation table (CombiTable2D) as an external object of the
 * instance, shared by the units whose models read one: the constructor keeps
 * the table in an external-object slot and hands out the slot number as the
 * table's handle, the value wrapper interpolates through the handle, and the
 * runtime calls the stored destructor when it releases the instance's
 * objects. */
#ifndef COMMON_TABLES_H
#define COMMON_TABLES_H

#include "matrixop.h"

#ifdef __cplusplus
extern "C" {
#endif

int Modelica_Blocks_Types_ExternalCombiTable2D_M(const char* tableName, const char* fileName,
                                                 RealArray table, int smoothness, int slot,
                                                 int replace);
double Modelica_Blocks_Tables_CombiTable2D_getTableValue_M(int tableID, double u1, double u2,
                                                           double tableAvailable);
void Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M(void* object);

#ifdef __cplusplus
}
#endif

#endif /* COMMON_TABLES_H */
