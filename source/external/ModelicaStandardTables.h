/* Interpolation tables for Modelica.Blocks.Tables: the project's own
 * implementation of the Modelica Standard Library's external C table
 * functions of that name (CombiTable1D and CombiTable2D).
 *
 * Table matrices are stored row by row.
 * - 1-D: column 1 is the abscissa u (strictly increasing), the other columns
 *   are ordinates; a column is selected by its 1-based matrix column index.
 * - 2-D: element [1,1] is not used, row 1 (from column 2) is the u2 grid and
 *   column 1 (from row 2) the u1 grid, both strictly increasing.
 *
 * smoothness:    1 linear segments, 2 continuous derivative (Akima spline),
 *                3 constant segments.
 * extrapolation: 1 hold the first/last value, 2 linear through the two
 *                outermost points, 3 periodic, 4 none (an abscissa outside
 *                the table is an error).
 *
 * Source of the matrix: tableName "NoName" (or empty) -> the table argument;
 * fileName "NoName" (or empty) -> the compiled-in user table tableName
 * (usertab); otherwise the matrix tableName read from file fileName.
 * The data are copied when the table is created.
 *
 * Every error is reported through ModelicaError/ModelicaFormatError and does
 * not return. A null table object is an error, never dereferenced; the close
 * functions ignore a null object or one they did not create. */
#ifndef MODELICA_STANDARD_TABLES_H
#define MODELICA_STANDARD_TABLES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- one-dimensional tables ---- */

/* Extrapolates linearly (extrapolation 2), reads no file verbosely. */
void* ModelicaStandardTables_CombiTable1D_init(const char* tableName, const char* fileName,
                                               const double* table, size_t nRow, size_t nColumn,
                                               const int* columns, size_t nCols, int smoothness);
void* ModelicaStandardTables_CombiTable1D_init2(const char* fileName, const char* tableName,
                                                const double* table, size_t nRow, size_t nColumn,
                                                const int* columns, size_t nCols, int smoothness,
                                                int extrapolation, int verbose);
void ModelicaStandardTables_CombiTable1D_close(void* tableID);
/* iCol is the 1-based position in the columns array given at creation. */
double ModelicaStandardTables_CombiTable1D_getValue(void* tableID, int iCol, double u);
/* d/dt of the value for du/dt = der_u. */
double ModelicaStandardTables_CombiTable1D_getDerValue(void* tableID, int iCol, double u,
                                                       double der_u);
double ModelicaStandardTables_CombiTable1D_minimumAbscissa(void* tableID);
double ModelicaStandardTables_CombiTable1D_maximumAbscissa(void* tableID);

/* ---- two-dimensional tables ---- */

/* Extrapolates linearly (extrapolation 2), reads no file verbosely. */
void* ModelicaStandardTables_CombiTable2D_init(const char* tableName, const char* fileName,
                                               const double* table, size_t nRow, size_t nColumn,
                                               int smoothness);
void* ModelicaStandardTables_CombiTable2D_init2(const char* fileName, const char* tableName,
                                                const double* table, size_t nRow, size_t nColumn,
                                                int smoothness, int extrapolation, int verbose);
void ModelicaStandardTables_CombiTable2D_close(void* tableID);
double ModelicaStandardTables_CombiTable2D_getValue(void* tableID, double u1, double u2);
double ModelicaStandardTables_CombiTable2D_getDerValue(void* tableID, double u1, double u2,
                                                       double der_u1, double der_u2);
/* uMin[0], uMin[1]: the smallest u1 and u2 of the table. */
void ModelicaStandardTables_CombiTable2D_minimumAbscissa(void* tableID, double* uMin);
/* uMax[0], uMax[1]: the largest u1 and u2 of the table. */
void ModelicaStandardTables_CombiTable2D_maximumAbscissa(void* tableID, double* uMax);

/* ---- copies (this implementation's own) ---- */

/* A new table equal to a live 1-D or 2-D table object of this library, which
 * the close function of its kind releases; null for no object, an object of
 * another kind or one that could not be allocated. Never raises. */
void* VrxTableObjectCopy(const void* tableID);

#ifdef __cplusplus
}
#endif

#endif /* MODELICA_STANDARD_TABLES_H */
