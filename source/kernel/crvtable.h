/* crvtable: the simulator kernel's interpolation tables, identified by small
 * integer ids handed to generated code: time tables (abscissa in column 1,
 * interpolated along time, with time events at the abscissae), 1-D tables
 * (same shape, any abscissa) and 2-D tables (first column and first row hold
 * the two abscissae). A table's matrix comes from the caller, from the
 * built-in user tables or from a matrix file read once into a cache.
 *
 * Process-wide state owned here: the pool of table entries with lastTableID
 * and the file cache; both unguarded (the kernel uses them from one thread).
 * Every failure is a runtime error whose text is composed in amatError; the
 * nominal results after it (-2 for a creation, 0 for an evaluation) are only
 * seen when no block entry is armed. */
#ifndef CRVTABLE_H
#define CRVTABLE_H

#include "amat.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CRV_TABLE_MAX = 800 };

typedef struct CrvTableEntry {
    const char* tableName; /* as the creator passed it, not copied */
    const char* fileName;  /* as the creator passed it, not copied */
    double* table;
    double startTime;      /* crvTableTimeIni2 only; 0 otherwise */
    double timeOffset;     /* start time plus whole periods */
    int colWise;           /* 1: element (r, c) at (c-1)*nrow + r-1; 0: at (r-1)*ncol + c-1 */
    int nipo;              /* 0 time table, 1 1-D, 2 2-D */
    int extrapolation;     /* 0 hold, 1 continue, 2 periodic */
    int nipoType;          /* 0 linear, 1 spline */
    int timeState;         /* 0 inside, 1 before the start time, 2 before X(1), 3 after X(nrow) */
    int tableDims[3];      /* rows, columns, 0 */
    int last[3];           /* cached interval: rows, columns */
} CrvTableEntry;

/* A matrix of a cached file, in file order. */
typedef struct CrvTableMatrix {
    AmatMatrix matrix;
    struct CrvTableMatrix* next;
} CrvTableMatrix;

/* One cached file: the name given at first use and all its matrices. */
typedef struct CrvTableFile {
    const char* fileName;
    struct CrvTableFile* next;
    CrvTableMatrix* matrices;
} CrvTableFile;

/* Pool access for the kernel and its tests: entry id (0 .. lastTableID) or
 * null, and lastTableID (-1 when the pool is empty). */
CrvTableEntry* crvTableEntry(int id);
int crvTableLastID(void);

/* ---- creation and management ------------------------------------------------ */

/* Creates a table and returns its id, or -2. nipo (0 time, 1 1-D, 2 2-D),
 * nipoType (0 linear, 1 spline) and colWise come as reals and are rounded;
 * table, nrow and ncol are the caller's matrix, used when no name is given. */
double crvTableInit(double nipo, double nipoType, const char* tableName, const char* fileName,
                    double* table, int nrow, int ncol, double colWise);
/* A time table positioned at time; registers the event at the next abscissa. */
double crvTableTimeIni(double time, double nipoType, const char* tableName, const char* fileName,
                       double* table, int nrow, int ncol, double colWise);
/* A time table with a start time and an extrapolation (0 hold, 1 continue,
 * 2 periodic), positioned at the current instance's initial time. The first
 * argument is not used. */
int crvTableTimeIni2(double ignored, double startTime, int nipoType, int extrapolation,
                     const char* tableName, const char* fileName, double* table, int nrow,
                     int ncol, int colWise);
/* First and last abscissa (without the time offset); a bad id is an error. */
double crvTableTimeTmin(double id);
double crvTableTimeTmax(double id);
/* 1 no name (caller's matrix), 2 table name only (user table), 3 both (file),
 * 0 file name only (an error, raised first). */
int crvTableType(const char* tableName, const char* fileName);
/* 1 when name is not null, not "NoName" and holds a non-blank character. */
int crvTableCheckName(const char* name);
/* The cached file, read first when not cached; *error 0 or 1. A null error
 * does nothing and returns null. */
CrvTableFile* crvTableLocateFile(const char* fileName, int* error);
/* The cached matrix named tableName exactly, which must be of type type. */
AmatMatrix* crvTableLocateMatrix(CrvTableFile* file, const char* tableName, int type);
/* Lists all tables through the runtime's messages. */
void crvTablePrint(void);
/* Forgets all tables; the file cache stays. */
void crvTableClearMini(void);
/* Forgets all tables and releases the file cache. */
void crvTableClear(void);
/* -1, 0 or 1: the texts compared without regard to case, to the end of both. */
int strcaselesscmp(const char* a, const char* b);

/* ---- evaluation ------------------------------------------------------------- */

/* Column column of a 1-D table at u, and its first three time derivatives
 * (du, ddu, dddu the derivatives of u). */
double crvTableIpo1(double id, double column, double u);
double crvTableIpo1Der(double id, double column, double u, double du);
double crvTableIpo1DerDer(double id, double column, double u, double du, double ddu);
double crvTableIpo1DerDerDer(double id, double column, double u, double du, double ddu,
                             double dddu);
/* Time table of crvTableTimeIni; with eventFlag the interval follows time. */
double crvTableTimeIpol(int eventFlag, double id, double column, double time);
/* Time table of crvTableTimeIni2; repositioned during event iterations. */
double crvTableTimeIpo2(int id, int column, double time);
/* 2-D table at (u1, u2) and its first two time derivatives. */
double crvTableIpo2(double id, double u1, double u2);
double crvTableIpo2Der(double id, double u1, double u2, double du1, double du2);
double crvTableIpo2DerDer(double id, double u1, double u2, double du1, double du2, double ddu1,
                          double ddu2);

/* The interval cubic of column column around row i (2 .. nrow; below 2 the
 * extension left of the table, above nrow the one right of it): returns its
 * start abscissa x0, coef the coefficients of 1, d, d^2, d^3 with d = u - x0. */
double crvTableSpline(double* coef, const double* table, int i, int column, int colWise, int nrow,
                      int ncol);
/* The bicubic patch of a 2-D spline table for cell (i, j) (i = 2 left of the
 * first row abscissa, nrow + 1 right of the last; j likewise over columns) at
 * (u1, u2): mode 0 its value, mode 1 its derivative along (du1, du2), into
 * *result. Returns 0, or 1 after raising the error of a grid with fewer than
 * two abscissae in a direction. */
int itplbv_(int i, int j, const double* table, int nrow, int ncol, int colWise, double u1,
            double u2, double du1, double du2, double* result, int mode);

#ifdef __cplusplus
}
#endif

#endif /* CRVTABLE_H */
