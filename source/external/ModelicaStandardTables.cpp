// Interpolation tables for Modelica.Blocks.Tables (placeholder definitions
// until the lookup lands: every creation reports an error).
#include "ModelicaStandardTables.h"

#include "kxruntime.h"

extern "C" {

void* ModelicaStandardTables_CombiTable1D_init(const char*, const char*, const double*, size_t,
                                               size_t, const int*, size_t, int)
{
    ModelicaError("CombiTable1D is not available\n");
}
void* ModelicaStandardTables_CombiTable1D_init2(const char*, const char*, const double*, size_t,
                                                size_t, const int*, size_t, int, int, int)
{
    ModelicaError("CombiTable1D is not available\n");
}
void ModelicaStandardTables_CombiTable1D_close(void*) {}
double ModelicaStandardTables_CombiTable1D_getValue(void*, int, double) { return 0.0; }
double ModelicaStandardTables_CombiTable1D_getDerValue(void*, int, double, double) { return 0.0; }
double ModelicaStandardTables_CombiTable1D_minimumAbscissa(void*) { return 0.0; }
double ModelicaStandardTables_CombiTable1D_maximumAbscissa(void*) { return 0.0; }

void* ModelicaStandardTables_CombiTable2D_init(const char*, const char*, const double*, size_t,
                                               size_t, int)
{
    ModelicaError("CombiTable2D is not available\n");
}
void* ModelicaStandardTables_CombiTable2D_init2(const char*, const char*, const double*, size_t,
                                                size_t, int, int, int)
{
    ModelicaError("CombiTable2D is not available\n");
}
void ModelicaStandardTables_CombiTable2D_close(void*) {}
double ModelicaStandardTables_CombiTable2D_getValue(void*, double, double) { return 0.0; }
double ModelicaStandardTables_CombiTable2D_getDerValue(void*, double, double, double, double)
{
    return 0.0;
}
void ModelicaStandardTables_CombiTable2D_minimumAbscissa(void*, double* uMin)
{
    uMin[0] = uMin[1] = 0.0;
}
void ModelicaStandardTables_CombiTable2D_maximumAbscissa(void*, double* uMax)
{
    uMax[0] = uMax[1] = 0.0;
}

}
