/* usertab: the compiled-in user tables. Tables whose source is the user-table
 * function take their matrix from here by name instead of from a file or a
 * parameter. Owns the read-only list tableDef (three built-in test tables). */
#ifndef USERTAB_H
#define USERTAB_H

#ifdef __cplusplus
extern "C" {
#endif

/* One compiled-in table: its matrix is stored row by row. */
typedef struct UserTable {
    const char* name;
    const double* data;
    int dimension; /* 1: one-dimensional table, 2: two-dimensional table */
    int rows;
    int columns;
} UserTable;

/* Looks tableName up and hands out its matrix (not copied; callers must not
 * write it): sizes[0] rows, sizes[1] columns, *colWise 0 (stored by rows).
 * Returns 0. An unknown name, or a table of another interpolation dimension
 * than the requested one (0 for a time table, 1, 2), is a runtime error.
 * The name parameter is not const because the table libraries that call this
 * hook declare it that way. */
int usertab(char* tableName, int dimension, int* sizes, int* colWise, double** data);

/* Position (0-based) of the first entry of list whose name equals tableName
 * exactly; a runtime error when there is none. */
int userTabFindName(const UserTable* list, int count, const char* tableName);

#ifdef __cplusplus
}
#endif

#endif /* USERTAB_H */
