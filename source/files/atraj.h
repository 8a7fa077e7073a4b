/* Trajectory files ("Atrajectory" 1.1 matrix files): named signals over an
 * abscissa, written row by row while a run goes on and read back (also the
 * older 1.0 form and plain matrix files), evaluated at any abscissa with
 * interpolation, jumps and extrapolation, and sampled for plotting. */
#ifndef ATRAJ_H
#define ATRAJ_H

#include <stdio.h>

#include "amat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Where the evaluation of one data matrix stands. */
typedef struct AtrajCursor {
  const void* abscissa;  /* column 1 of a block, or the row pointers */
  int rows;
  int type;
  int first;             /* first row of the current stretch */
  int last;              /* last row of the stretch (left row of the next jump) */
  int current;           /* current interval */
  int hasJump;
  double jumpAbscissa;
  int matrix;            /* 0-based number of the data matrix */
} AtrajCursor;

typedef struct AtrajSignalEval {
  AtrajCursor* cursor;   /* NULL: name not in the trajectory, output left alone */
  const void* values;    /* start of the column of a block, or the row pointers */
  int column;            /* 0-based, for row matrices */
  int interpolation;
  int extrapolation;
  int sign;
  const char* name;
} AtrajSignalEval;

typedef struct AtrajEvalData {
  AtrajCursor* cursors;
  AtrajSignalEval* signals;
  int type;
  int nCursorAlloc;
  int nCursors;
  int nSignals;
  int hasNextJump;
  double nextJump;
  int* cursorOfMatrix;   /* per data matrix: index into cursors, or -1 */
} AtrajEvalData;

typedef struct AtrajObject {
  char* text;
  int nData;
  AmatMatrix name;
  AmatMatrix description;
  AmatMatrix info;
  AmatMatrix* data;
  AtrajEvalData* evalData;
  int npoints;
} AtrajObject;

typedef struct AtrajRemember {
  fpos_t before;
  fpos_t after;
  AmatGetFile get;
  AtrajObject* traj;
} AtrajRemember;

/* Element type of the data matrices by precision index 0..3. */
extern const int mapFromPrecToAmatType[4];

void atrajUnexpectedNull(void);

/* Life cycle */
AtrajObject* atrajNew(int nData, int precision);
int atrajInit(AtrajObject* traj, int nData, int precision);
int atrajResize(AtrajObject* traj, int nDataNew, int precision);
void atrajDel(AtrajObject* traj);
void atrajDelAll(AtrajObject* traj);
void atrajSetNpoints(AtrajObject* traj, int npoints);

/* Writer */
int atrajWinit(const char* fileName, AtrajObject* traj, int k, int format, AmatPutFile* out);
int atrajWreal(AmatPutFile* out, const float* row);
int atrajWdouble(AmatPutFile* out, const double* row);
int atrajWclose(AmatPutFile* out, AtrajObject* traj, int k);
int atrajWrite(const char* fileName, AtrajObject* traj, int format);

/* Plain accessors */
int atrajGetNsig(const AtrajObject* traj);
const char* atrajGetName(const AtrajObject* traj, int i);
const char* atrajGetDescription(const AtrajObject* traj, int i);
double atrajGetDataRowColumn(const AtrajObject* traj, int m, int row, int col);
int atrajGetRowDim(const AtrajObject* traj);
double atrajGetTimeMin(const AtrajObject* traj);
double atrajGetTimeMax(const AtrajObject* traj);
int atrajGetRowRsub(const AtrajObject* traj, int irow, float* values, int i1, int i2);
int atrajGetRowR(const AtrajObject* traj, int irow, float* values);
int atrajGetRowDsub(const AtrajObject* traj, int irow, double* values, int i1, int i2);
int atrajGetRowD(const AtrajObject* traj, int irow, double* values);

/* Reading */
AtrajObject* atrajReadRemember(const char* fileName, int precision, AtrajRemember* remember);
AtrajObject* atrajRead(const char* fileName, int precision);
int atrajMoreRemember(AtrajRemember* remember);
void atrajCloseRemember(AtrajRemember* remember);

/* Evaluation */
int atrajEvalInit(AtrajObject* traj, const char* const* names, int nname, double t0);
void atrajEvalClear(AtrajObject* traj);
double atrajEvalNextJump(AtrajObject* traj, int* hasJump);
void atrajEvalNextInterval(AtrajObject* traj);
int atrajEvalR(AtrajObject* traj, float* out, float t);
int atrajEvalD(AtrajObject* traj, double* out, double t);
int atrajEvalRD(AtrajObject* traj, double* out, double t);
int atrajEvalRowR(AtrajObject* traj, double* out, double t);
int atrajEvalRowD(AtrajObject* traj, double* out, double t);
int getJumpNumber(const AtrajCursor* cursor);
float ipoSplineR(int method, const float* x, const float* y, int n, int i, float t);
double ipoSplineD(int method, const double* x, const double* y, int n, int i, double t);

/* Plot sampling */
int atrajGetXYdataR(AtrajObject* traj, const char* xName, const char* yName, int* n, float** x,
                    float** y);
int atrajGetXYdataDiOnline(AtrajObject* traj, const char* xName, int ix, const char* yName, int iy,
                           int* n, double window, double** x, double** y);
int atrajGetXYdataDi(AtrajObject* traj, const char* xName, int ix, const char* yName, int iy,
                     int* n, double** x, double** y);
int atrajGetXYdataD(AtrajObject* traj, const char* xName, const char* yName, int* n, double** x,
                    double** y);
int atrajGetYdataR(AtrajObject* traj, const char* yName, int* n, float** x, float** y);
int atrajGetYdataD(AtrajObject* traj, const char* yName, int* n, double** x, double** y);

#ifdef __cplusplus
}
#endif

#endif
