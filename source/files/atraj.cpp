/* Trajectory files and objects: the writer (all data matrices at once, or one
 * matrix row by row while a run goes on), the reader (versions 1.1 and 1.0 and
 * plain matrix files, and following a file that is still growing), the
 * evaluation of signals with interpolation, jumps and extrapolation, and the
 * sampling of a signal pair for plotting. Failures leave their reason in the
 * matrix library's amatError; nothing here prints or keeps process state. */
#include "atraj.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "kxruntime_text.h"

// Indexed by the precision argument: 0 and 1 ask for column-major blocks of float or double, 2 and
// 3 for arrays of row pointers. Any index outside 0..3 reads past the table, so callers go through
// validPrecision first.
extern "C" const int mapFromPrecToAmatType[4] = {realMatrix, doubleMatrix, realRowMatrix,
                                                 doubleRowMatrix};

namespace {

// Formats into the shared amatError buffer, cut to its size. A second failure overwrites the first
// message, so the reason must be set at the point of failure and not again on the way out. The
// messages limit inserted strings with %.400s so that one long name cannot push out the rest of
// the text.
void setError(const char* format, ...) VRX_PRINTF_LIKE(1, 2);
void setError(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  vsnprintfC(amatError, sizeof amatError, format, args);
  va_end(args);
}

const char kNoStorage[] = "Not possible to allocate enough storage for a trajectory:\n%.400s\n";

const char* orEmpty(const char* text) { return text ? text : ""; }

// Returns a malloc copy that the caller owns, or null when there is no memory. The text must not
// be null, as strlen reads it at once; no message is set here, so callers report the failure
// themselves.
char* copyText(const char* text)
{
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(malloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

bool isRowType(int type) { return type == realRowMatrix || type == doubleRowMatrix; }

bool validPrecision(int precision) { return precision >= 0 && precision <= 3; }

void badPrecision(int precision, const char* function)
{
  setError("Input argument %.400s=%d of function %.400s must be in the range 0..3.\n", "precision",
           precision, function);
}

/* Element (i, j) of a numeric matrix, widened to double. */
double element(const AmatMatrix& m, long long i, long long j)
{
  // The indices are long long so that j * nrow is computed in 64 bits even for a large block. In a
  // matrix with 5 rows, element (2, 3) of a block is at 2 + 3 * 5 = 17, whereas a row matrix
  // follows pointer 2 and takes entry 3. There is no range check, and a type that holds no numbers
  // gives 0.
  switch (m.type) {
    case integerMatrix: return static_cast<const int*>(m.data)[i + j * m.nrow];
    case realMatrix: return static_cast<const float*>(m.data)[i + j * m.nrow];
    case doubleMatrix: return static_cast<const double*>(m.data)[i + j * m.nrow];
    case realRowMatrix: return static_cast<float* const*>(m.data)[i][j];
    case doubleRowMatrix: return static_cast<double* const*>(m.data)[i][j];
    default: return 0.0;
  }
}

bool isRealType(int type)
{
  return type == realMatrix || type == doubleMatrix || type == realRowMatrix || type == doubleRowMatrix;
}

/* info(i, c) of the column-major "dataInfo" matrix. */
int info(const AtrajObject* traj, int i, int c)
{
  // Both indices count from 0, while the messages and the file header count from 1: dataInfo(3,2)
  // is info(traj, 2, 1). With 5 signals that is entry 1 * 5 + 2 = 7.
  return static_cast<const int*>(traj->info.data)[static_cast<long long>(c) * traj->info.nrow + i];
}

/* "dataInfo" as the evaluators need it: an integer matrix with a row for
 * every signal and 4 columns. */
bool infoUsable(const AtrajObject* traj)
{
  // An object can also be filled by the caller instead of the reader, so the evaluators test the
  // shape before info() indexes it. Extra rows or columns do no harm, since only one row per
  // signal and the first four columns are used.
  return traj->info.data && traj->info.type == integerMatrix && traj->info.ncol >= 4 &&
         traj->info.nrow >= traj->name.nrow;
}

void badInfo(const char* function)
{
  setError("Wrong argument traj->info of function %.400s\n(matrix \"dataInfo\" must be an integer "
           "matrix with a row for every signal and 4 columns).\n",
           function);
}

float narrow(double x)
{
  // This is the midpoint between FLT_MAX and 2^128. A double above FLT_MAX but below the midpoint
  // rounds to FLT_MAX, anything from there on becomes infinity. Deciding it by hand avoids a cast
  // of an out-of-range value, which C++ leaves undefined. A NaN fails both comparisons and goes
  // through the plain cast.
  const double limit = 0x1.ffffffp127;
  if (x > FLT_MAX) return x < limit ? FLT_MAX : HUGE_VALF;
  if (x < -FLT_MAX) return x > -limit ? -FLT_MAX : -HUGE_VALF;
  return static_cast<float>(x);
}

// Bytes between the read position and the end of a regular file, 0 when the position is at or
// behind the end. Pipes, devices and failed calls give -1, which the caller must take as "unknown"
// and not as a size.
long long remainingBytes(FILE* f)
{
  struct stat st;
  if (!f || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  long long pos = ftello(f);
  if (pos < 0) return -1;
  return st.st_size > pos ? st.st_size - pos : 0;
}

}  // namespace

extern "C" {

void atrajUnexpectedNull(void) { amatUnexpectedNull(); }

/* -------------------------------------------------------------- life cycle */

AtrajObject* atrajNew(int nData, int precision)
{
  // The caller owns the record and releases it with atrajDelAll, which frees the contents and the
  // record; atrajDel alone frees only the contents.
  AtrajObject* traj = static_cast<AtrajObject*>(malloc(sizeof(AtrajObject)));
  if (!traj) {
    setError(kNoStorage, strerror(errno));
    return nullptr;
  }
  atrajInit(traj, nData, precision);
  return traj;
}

int atrajInit(AtrajObject* traj, int nData, int precision)
{
  if (!traj) return 0;
  // Every pointer and count is set before the first step that can fail, because the error paths
  // below hand the record to atrajDel, which frees whatever these fields hold.
  traj->text = nullptr;
  traj->nData = 0;
  traj->data = nullptr;
  traj->evalData = nullptr;
  traj->npoints = 201;
  amatInit(&traj->name);
  amatInit(&traj->description);
  amatInit(&traj->info);
  if (nData < 0) {
    setError("Input argument %.400s=%d of function %.400s must be >= 0.\n", "nData", nData, "atrajInit");
    atrajDel(traj);
    return 1;
  }
  traj->name.name = copyText("name");
  traj->name.type = charMatrix;
  traj->description.name = copyText("description");
  traj->description.type = charMatrix;
  traj->info.name = copyText("dataInfo");
  traj->info.type = integerMatrix;
  traj->info.ncol = 4;
  if (!traj->name.name || !traj->description.name || !traj->info.name) {
    setError(kNoStorage, strerror(errno));
    atrajDel(traj);
    return 1;
  }
  if (atrajResize(traj, nData, precision) != 0) {
    atrajDel(traj);
    return 1;
  }
  return 0;
}

// Gives an object its data matrices, once: it refuses an object that already has some, since it
// does not merge or free old ones. A count of 0 succeeds at once, before the precision is looked
// at, which lets the reader create an empty object and size it after reading dataInfo.
int atrajResize(AtrajObject* traj, int nDataNew, int precision)
{
  if (!traj) {
    atrajUnexpectedNull();
    return 1;
  }
  if (nDataNew == 0) return 0;
  if (nDataNew < 0) {
    setError("Input argument %.400s=%d of function %.400s must be >= 0.\n", "nDataNew", nDataNew,
             "atrajResize");
    return 1;
  }
  if (traj->nData != 0) {
    setError("traj->nData (=%d) of function %.400s must be zero.\n", traj->nData, "atrajResize");
    return 1;
  }
  if (!validPrecision(precision)) {
    badPrecision(precision, "atrajResize");
    return 1;
  }
  AmatMatrix* data = static_cast<AmatMatrix*>(calloc(static_cast<size_t>(nDataNew), sizeof(AmatMatrix)));
  if (!data) {
    setError(kNoStorage, strerror(errno));
    return 1;
  }
  // The matrices get a type and the names data_1, data_2 and so on, but no storage for values.
  // They are built in a local array and attached to the object only when complete, so a failure
  // leaves the object as it was.
  for (int i = 0; i < nDataNew; ++i) {
    amatInit(&data[i]);
    data[i].type = mapFromPrecToAmatType[precision];
    char name[32];
    snprintf(name, sizeof name, "data_%d", i + 1);
    data[i].name = copyText(name);
    if (!data[i].name) {
      setError(kNoStorage, strerror(errno));
      // Entry i has no name at this point, so only the names before it are released.
      for (int k = 0; k < i; ++k) free(data[k].name);
      free(data);
      return 1;
    }
  }
  traj->data = data;
  traj->nData = nDataNew;
  return 0;
}

// Releases the evaluation state completely, unlike atrajEvalClear, which keeps the cursor arrays
// for the next selection. The signals point into the cursors and the data matrices but own
// neither.
static void freeEvalData(AtrajObject* traj)
{
  AtrajEvalData* e = traj->evalData;
  if (!e) return;
  free(e->cursors);
  free(e->signals);
  free(e->cursorOfMatrix);
  free(e);
  traj->evalData = nullptr;
}

void atrajDel(AtrajObject* traj)
{
  // Frees the contents but not the record. Pointers and counts are reset on the way, so a second
  // call finds nothing left to free and the init error paths may use it on a half-built object.
  if (!traj) return;
  free(traj->text);
  traj->text = nullptr;
  amatDel(&traj->name);
  amatDel(&traj->description);
  amatDel(&traj->info);
  freeEvalData(traj);
  if (traj->data) {
    for (int i = 0; i < traj->nData; ++i) amatDel(&traj->data[i]);
    free(traj->data);
  }
  traj->data = nullptr;
  traj->nData = 0;
}

void atrajDelAll(AtrajObject* traj)
{
  if (!traj) return;
  atrajDel(traj);
  free(traj);
}

void atrajSetNpoints(AtrajObject* traj, int npoints)
{
  // Values below 2 are ignored without a message, because the plot sampling divides the time range
  // by npoints - 1.
  if (traj && npoints > 1) traj->npoints = npoints;
}

/* ------------------------------------------------------------------ writer */

static const char kDataInfoHeader[] =
    "\n"
    "# Matrix with 4 columns defining the data of the signals:\n"
    "#\n"
    "# dataInfo(i,1)=    j: name i data is stored in matrix \"data_j\".\n"
    "#                      (1,1)=0, means that name(1) is used as abscissa\n"
    "#                      for ALL data matrices!\n"
    "#\n"
    "# dataInfo(i,2)=    k: name i data is stored in column abs(k) of matrix\n"
    "#                      data_j with sign(k) used as sign.\n"
    "#\n"
    "# dataInfo(i,3)=    0: Linear interpolation of the column data\n"
    "#              = 1..4: Piecewise convex hermite spline interpolation\n"
    "#                      of the column data. Curve is differentiable upto\n"
    "#                      order 1..4. The spline is defined by a polygon.\n"
    "#                      It touches the polygon in the middle of every segment\n"
    "#                      and at the beginning and final point. Between such\n"
    "#                      points the spline is convex. The polygon is also the\n"
    "#                      convex envelope of the spline.\n"
    "#\n"
    "# dataInfo(i,4)=   -1: name i is not defined outside of the defined time range\n"
    "#              =    0: Keep first/last value outside of time range\n"
    "#              =    1: Linear interpolation through first/last two points outside\n"
    "#                      of time range.\n"
    "#";

// Starts a file. A negative k writes all matrices and closes; k in 0..nData-1 writes the matrices
// before k whole and opens matrix k for rows, leaving the file open for atrajWreal or atrajWdouble
// and finally atrajWclose. With three matrices and k = 1, data_1 is written here, data_2 row by
// row, and data_3 by atrajWclose. With k at or above nData everything is written and the file is
// closed.
int atrajWinit(const char* fileName, AtrajObject* traj, int k, int format, AmatPutFile* out)
{
  if (!traj || !out) {
    atrajUnexpectedNull();
    return 1;
  }
  if (amatPutOpen(fileName, format, k >= 0 ? binTrans : binNormal, "Atrajectory", "1.1", traj->text,
                  out) != 0)
    return 1;
  /* Signal names as row comments of "dataInfo", when there is one per row. */
  char** comments = traj->name.data && traj->name.nrow >= traj->info.nrow
                        ? static_cast<char**>(traj->name.data)
                        : nullptr;
  // The order name, description, dataInfo, data matrices is the one readVersion11 reads them in.
  // The chain stops at the first failure, so the message in amatError stays that of the matrix
  // that failed.
  bool failed = amatPutMatrix(out, traj->name) != 0 || amatPutMatrix(out, traj->description) != 0 ||
                amatPutMatrixD(out, kDataInfoHeader, comments, 4, traj->info) != 0;
  int complete = k < 0 ? traj->nData : (k < traj->nData ? k : traj->nData);
  // Set before the complete matrices go out, so that they are written with the patching armed.
  // With k = 0 no complete matrix precedes the row matrix, and without rows to come nothing
  // changes later, so it stays off in both cases.
  if (!failed && k > 0 && k < traj->nData) out->patchState = 1;
  for (int i = 0; i < complete && !failed; ++i) failed = amatPutMatrix(out, traj->data[i]) != 0;
  if (!failed && k >= 0 && k < traj->nData) {
    const AmatMatrix& row = traj->data[k];
    failed = amatPutRinit(out, row.name, row.ncol, row.type) != 0;
    if (!failed) return 0;
  }
  // Reached when everything has been written or when a step failed. The only way to leave with the
  // file open is the return above.
  amatPutClose(out);
  return failed ? 1 : 0;
}

int atrajWreal(AmatPutFile* out, const float* row) { return amatPutRreal(out, row); }

int atrajWdouble(AmatPutFile* out, const double* row) { return amatPutRdouble(out, row); }

// Ends the row matrix k, writes the matrices after it and closes the file. The file is closed on
// every path, including the one for a null object, so the caller must not close it again.
int atrajWclose(AmatPutFile* out, AtrajObject* traj, int k)
{
  if (!traj) {
    atrajUnexpectedNull();
    amatPutClose(out);
    return 1;
  }
  bool failed = amatPutRclose(out) != 0;
  for (int i = k + 1; i < traj->nData && !failed; ++i)
    if (i >= 0) failed = amatPutMatrix(out, traj->data[i]) != 0;
  if (failed) {
    amatPutClose(out);
    return 1;
  }
  // The result is kept until the clean-up below is done, so a refusal of the last bytes is
  // reported although the matrices are released in either case.
  const int finished = amatPutFinish(out);
  /* The rows are on file now; keep only the names of the matrices written. */
  for (int i = 0; i <= k && i < traj->nData; ++i) {
    // The name is taken out of the record while the rest is deleted, because the matrix owns its
    // name and amatDel would otherwise release it too. Values of matrices 0..k can no longer be
    // read from the object after this.
    char* name = traj->data[i].name;
    traj->data[i].name = nullptr;
    amatDel(&traj->data[i]);
    traj->data[i].name = name;
  }
  return finished;
}

int atrajWrite(const char* fileName, AtrajObject* traj, int format)
{
  AmatPutFile out;
  // A local handle is enough, because with k = -1 atrajWinit has closed the file again by the time
  // it returns.
  return atrajWinit(fileName, traj, -1, format, &out);
}

/* -------------------------------------------------------- plain accessors */

int atrajGetNsig(const AtrajObject* traj) { return traj ? traj->name.nrow : 0; }

const char* atrajGetName(const AtrajObject* traj, int i)
{
  // A bad index or an object without names gives null and sets no message. The pointer returned
  // belongs to the object and must not be freed or used after the object is deleted.
  if (!traj || !traj->name.data || i < 0 || i >= traj->name.nrow) return nullptr;
  return static_cast<char* const*>(traj->name.data)[i];
}

const char* atrajGetDescription(const AtrajObject* traj, int i)
{
  if (!traj || !traj->description.data || i < 0 || i >= traj->description.nrow) return nullptr;
  return static_cast<char* const*>(traj->description.data)[i];
}

double atrajGetDataRowColumn(const AtrajObject* traj, int m, int row, int col)
{
  // Every bad argument gives 0.0 without a message, which a caller cannot tell from a stored zero.
  // Column 0 is the abscissa, and the sign in dataInfo is not applied here.
  if (!traj || m < 0 || m >= traj->nData) return 0.0;
  const AmatMatrix& d = traj->data[m];
  if (!d.data || !isRealType(d.type) || row < 0 || row >= d.nrow || col < 0 || col >= d.ncol) return 0.0;
  return element(d, row, col);
}

int atrajGetRowDim(const AtrajObject* traj)
{
  if (!traj) return -1;
  // With two matrices the second one sets the number of rows, because the row accessors read
  // data_1 only at its first row in that case. Any other count of matrices gives -1 and a message.
  if (traj->nData == 1 || traj->nData == 2) return traj->data[traj->nData - 1].nrow;
  setError("Function atrajGetRow requires traj.nData=1 or 2 and not =%d.\n", traj->nData);
  return -1;
}

// Looks at the first two matrices in order and takes the first that holds values, so data_1
// decides the time range whenever it has rows. This differs from atrajGetRowDim, which asks the
// last of the two.
static const AmatMatrix* firstFilled(const AtrajObject* traj)
{
  if (!traj) return nullptr;
  for (int i = 0; i < traj->nData && i < 2; ++i) {
    const AmatMatrix& d = traj->data[i];
    if (d.data && d.nrow >= 1 && d.ncol >= 1 && isRealType(d.type)) return &d;
  }
  return nullptr;
}

double atrajGetTimeMin(const AtrajObject* traj)
{
  const AmatMatrix* d = firstFilled(traj);
  return d ? element(*d, 0, 0) : 0.0;
}

double atrajGetTimeMax(const AtrajObject* traj)
{
  const AmatMatrix* d = firstFilled(traj);
  // The last row is the maximum only because times do not decrease down a matrix, which the reader
  // checks.
  return d ? element(*d, d->nrow - 1, 0) : 0.0;
}

}  // extern "C"

namespace {

/* Value of signal i at point irow, with the checks shared by both row
 * accessors. Returns 0 and the value, or 1 with a message. */
int rowValue(const AtrajObject* traj, int irow, int i, double* value)
{
  const AmatMatrix* d;
  long long row = irow;
  int k = info(traj, i, 1);
  // The column is widened before taking the absolute value, as the absolute value of INT_MIN does
  // not fit an int. A dataInfo row of (2, -3, ...) gives column 2 counted from 0 and a negated
  // value; k = 0 gives column -1, which the range test below refuses.
  long long col = std::llabs(static_cast<long long>(k)) - 1;
  int j = info(traj, i, 0);
  // With a single matrix the matrix number in dataInfo is not consulted at all.
  if (traj->nData == 1) {
    d = &traj->data[0];
  } else if (j == 2) {
    d = &traj->data[1];
  } else if (j == 1) {
    d = &traj->data[0];
    // With two matrices, signals in data_1 are treated as constant over the run: whatever row is
    // asked for, the value of its first row is returned.
    row = 0;
  } else if (j == 0) {
    // Matrix number 0 marks the abscissa, which is column 0 of data_2 with a positive sign
    // whatever dataInfo gives as column.
    d = &traj->data[1];
    col = 0;
    k = 1;
  } else {
    setError("Element dataInfo(%d,1) = %d of atrajGetRow does not name data matrix 1 or 2.\n", i + 1, j);
    return 1;
  }
  if (!d->data || !isRealType(d->type) || row >= d->nrow || col < 0 || col >= d->ncol) {
    setError("Column %lld of signal %d of atrajGetRow is not stored in matrix \"%.400s(%d,%d)\".\n",
             col + 1, i + 1, orEmpty(d->name), d->nrow, d->ncol);
    return 1;
  }
  double v = element(*d, row, col);
  *value = k < 0 ? -v : v;
  return 0;
}

// Fills values[0..i2-i1) with signals i1 up to but not including i2 at one row; i1 = 2 and i2 = 5
// write three values. The index and matrix checks come before the test for an empty range, so an
// empty range still fails with a bad row. If a signal fails midway, the values before it have been
// written already.
template <class T>
int getRowSub(const AtrajObject* traj, int irow, T* values, int i1, int i2)
{
  if (!traj) {
    atrajUnexpectedNull();
    return 1;
  }
  const int nsig = traj->name.nrow;
  if (i2 < i1) {
    setError("Index to atrajGetRow{D,R}sub %d..%d is must be increasing.\n", i1, i2);
    return 1;
  }
  if (i1 < 0 || i2 > nsig) {
    setError("Index to atrajGetRow{D,R}sub %d..%d is not in range 0..%d.\n", i1, i2, nsig);
    return 1;
  }
  if (traj->nData != 1 && traj->nData != 2) {
    setError("Function atrajGetRow requires traj.nData=1 or 2 and not =%d.\n", traj->nData);
    return 1;
  }
  int rows = traj->data[traj->nData - 1].nrow;
  if (irow < 0 || irow >= rows) {
    setError("irow=%d of atrajGetRow is not in range 0..%d.\n", irow, rows);
    return 1;
  }
  if (i1 == i2) return 0;
  if (!infoUsable(traj)) {
    badInfo("atrajGetRow");
    return 1;
  }
  for (int i = i1; i < i2; ++i) {
    double v;
    if (rowValue(traj, irow, i, &v)) return 1;
    if constexpr (sizeof(T) == sizeof(float)) values[i - i1] = narrow(v);
    else values[i - i1] = v;
  }
  return 0;
}

}  // namespace

extern "C" {

int atrajGetRowRsub(const AtrajObject* traj, int irow, float* values, int i1, int i2)
{
  return getRowSub(traj, irow, values, i1, i2);
}

int atrajGetRowR(const AtrajObject* traj, int irow, float* values)
{
  // The null test only protects the read of name.nrow. The null object is passed on, and getRowSub
  // reports it.
  return getRowSub(traj, irow, values, 0, traj ? traj->name.nrow : 0);
}

int atrajGetRowDsub(const AtrajObject* traj, int irow, double* values, int i1, int i2)
{
  return getRowSub(traj, irow, values, i1, i2);
}

int atrajGetRowD(const AtrajObject* traj, int irow, double* values)
{
  return getRowSub(traj, irow, values, 0, traj ? traj->name.nrow : 0);
}

/* ------------------------------------------------------------------ reader */

}  // extern "C"

namespace {

/* Sets info to nsig rows (1, i, 0, -1): column i of "data_1", linear,
 * undefined outside. */
bool buildPlainInfo(AtrajObject* traj, int nsig)
{
  // Column c of the table starts at c * nsig. For three signals the block is 1 1 1, 1 2 3, 0 0 0,
  // -1 -1 -1. At least one row is allocated, since malloc of 0 bytes may return null and would
  // look like a failure. The old table is freed only once the new one is filled.
  int* data = static_cast<int*>(malloc(static_cast<size_t>(nsig > 0 ? nsig : 1) * 4 * sizeof(int)));
  if (!data) {
    setError(kNoStorage, strerror(errno));
    return false;
  }
  for (int i = 0; i < nsig; ++i) {
    data[i] = 1;
    data[nsig + i] = i + 1;
    data[2 * nsig + i] = 0;
    data[3 * nsig + i] = -1;
  }
  free(traj->info.data);
  traj->info.data = data;
  traj->info.nrow = nsig;
  traj->info.ncol = 4;
  traj->info.type = integerMatrix;
  return true;
}

bool renameMatrix(AmatMatrix* m, const char* name)
{
  // The copy is made before the old name is freed, so a failure leaves the matrix with its old
  // name, and the new name may even be the old one.
  char* copy = copyText(name);
  if (!copy) {
    setError(kNoStorage, strerror(errno));
    return false;
  }
  free(m->name);
  m->name = copy;
  return true;
}

/* A data matrix without rows holds no trajectory; its column count would
 * otherwise size the generated tables unchecked. */
bool hasRows(const AmatMatrix& d, const char* fileName)
{
  if (d.nrow >= 1) return true;
  setError("Error when reading a trajectory object from file \"%.400s\",\nbecause the last data "
           "matrix \"%.400s(%d,%d)\" has no rows.\n",
           fileName, orEmpty(d.name), d.nrow, d.ncol);
  return false;
}

void tooFewColumns(const AmatMatrix& d, const char* fileName)
{
  setError("Error when reading numeric matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause the "
           "matrix for a trajectory object must have at least\n2 columns.\n",
           orEmpty(d.name), d.nrow, d.ncol, fileName);
}

// Reads name, description, dataInfo and then data_1 to data_n, in file order. Each matrix is
// checked before its contents are used to size or index the next step. On false the message is set
// and the caller deletes the partly filled object.
bool readVersion11(AtrajObject* traj, AmatGetFile* get, const char* fileName, int precision,
                   AtrajRemember* remember)
{
  if (amatGetMatrix(get, &traj->name) != 0) return false;
  const int nsig = traj->name.nrow;
  if (nsig < 2) {
    setError("Error when reading a trajectory object from file \"%.400s\",\nbecause matrix \"name\" "
             "does not have at least 2 rows.\n",
             fileName);
    return false;
  }
  // A return of 1 is accepted here and for the data matrices, but not for name and dataInfo,
  // without which the object cannot be used. A description with no rows is accepted as well,
  // otherwise it needs one row per signal.
  int code = amatGetMatrix(get, &traj->description);
  if (code != 0 && code != 1) return false;
  if (traj->description.nrow > 0 && traj->description.nrow != nsig) {
    setError("Error when reading matrix \"description(%d,%d)\" from file \"%.400s\",\nbecause the "
             "number of rows is different to matrix \"name\" (= %d rows).\n",
             traj->description.nrow, traj->description.ncol, fileName, nsig);
    return false;
  }
  traj->info.ncol = 4;
  traj->info.type = integerMatrix;
  if (amatGetMatrix(get, &traj->info) != 0) return false;
  const int rows = traj->info.nrow, cols = traj->info.ncol;
  if (rows != nsig) {
    setError("Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\nbecause the number "
             "of rows is different to matrix \"name\" (= %d rows).\n",
             rows, cols, fileName, nsig);
    return false;
  }
  if (cols != 4) { /* an empty matrix passes the reader's size check */
    setError("Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\nbecause column "
             "dimension = 4 required.\n",
             rows, cols, fileName);
    return false;
  }
  // The highest matrix number found becomes the number of data matrices. Only the first signal may
  // have 0, the mark of the abscissa; as there are at least two signals, the second forces nData
  // to 1 or more, and data[nData - 1] below exists.
  int nData = 0;
  for (int i = 0; i < nsig; ++i) {
    int j = info(traj, i, 0), method = info(traj, i, 2), outside = info(traj, i, 3);
    if (j < (i == 0 ? 0 : 1)) {
      setError("Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\nbecause element "
               "(%d,1) = %d, is not valid.\n",
               rows, cols, fileName, i + 1, j);
      return false;
    }
    if (method < 0 || method > 4) {
      setError("Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\nbecause element "
               "dataInfo(%d,3) = %d (= interpolation method)\nmust be in the range 0..%d.\n",
               rows, cols, fileName, i + 1, method, 4);
      return false;
    }
    if (outside < -1 || outside > 1) {
      setError("Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\nbecause element "
               "dataInfo(%d,4) = %d (= extrapolation method)\nhas to be in the range -1..%d.\n",
               rows, cols, fileName, i + 1, outside, 1);
      return false;
    }
    if (j > nData) nData = j;
  }
  /* Every data matrix takes at least a few bytes of the file: a count
   * beyond that cannot be real and must not size an allocation. */
  long long left = remainingBytes(get->file);
  // Counts 8 bytes for each matrix: with 800 bytes left, up to 100 matrices are accepted. When the
  // rest of the file cannot be measured, left is -1 and the test is skipped.
  if (left >= 0 && nData > left / 8) {
    setError("Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\nbecause it "
             "references %d data matrices, more than the file can hold.\n",
             rows, cols, fileName, nData);
    return false;
  }
  if (atrajResize(traj, nData, precision) != 0) return false;
  const bool follow = remember && isRowType(mapFromPrecToAmatType[precision]);
  for (int m = 0; m < nData; ++m) {
    // The start of the last matrix is noted just before it is read and its end just after, because
    // atrajMoreRemember goes back to the first position and continues from the second. Only the
    // last matrix is followed, and only with row storage.
    if (follow && m == nData - 1 && fgetpos(get->file, &remember->before) != 0) {
      setError("Error when reading a trajectory object from file \"%.400s\",\nbecause the file "
               "position cannot be taken:\n%.400s\n",
               fileName, strerror(errno));
      return false;
    }
    code = amatGetMatrix(get, &traj->data[m]);
    if (code != 0 && code != 1) return false;
  }
  // Earlier matrices may be empty, but the last one may not, since it supplies the abscissa for
  // signal 1 when its matrix number is 0.
  if (!hasRows(traj->data[nData - 1], fileName)) return false;
  if (follow && fgetpos(get->file, &remember->after) != 0) {
    setError("Error when reading a trajectory object from file \"%.400s\",\nbecause the file position "
             "cannot be taken:\n%.400s\n",
             fileName, strerror(errno));
    return false;
  }
  // Signal 1 is left out, as its matrix number may be 0 and has no matrix to index. For the others
  // the first loop has made sure that j is between 1 and nData. The column must lie in 1..ncol
  // once its sign is removed.
  for (int i = 1; i < nsig; ++i) {
    int j = info(traj, i, 0);
    long long k = std::llabs(static_cast<long long>(info(traj, i, 1)));
    const AmatMatrix& d = traj->data[j - 1];
    if (k < 1 || k > d.ncol) {
      setError("Error when reading matrix \"dataInfo(%d,%d)\" from file \"%.400s\",\nbecause element "
               "(%d,1:2) = [%d, %d] references a column of\nmatrix \"data_%d(%d,%d)\" which is outside "
               "of the\nmatrix column range\n",
               rows, cols, fileName, i + 1, j, static_cast<int>(k > INT_MAX ? INT_MAX : k), j, d.nrow,
               d.ncol);
      return false;
    }
  }
  return true;
}

bool readVersion10(AtrajObject* traj, AmatGetFile* get, const char* fileName, int precision)
{
  // In version 1.0 the matrices are called "names" and "data", so the records take these names for
  // the request and get the current names back afterwards. The object then looks like a 1.1 object
  // with one matrix and a generated dataInfo.
  if (!renameMatrix(&traj->name, "names") || amatGetMatrix(get, &traj->name) != 0) return false;
  if (!renameMatrix(&traj->name, "name")) return false;
  const int nsig = traj->name.nrow;
  if (atrajResize(traj, 1, precision) != 0) return false;
  AmatMatrix* d = &traj->data[0];
  if (!renameMatrix(d, "data")) return false;
  // Asks for one column per signal, so that the generated dataInfo, which sends signal i to column
  // i, fits the matrix.
  d->ncol = nsig;
  if (nsig < 2) {
    tooFewColumns(*d, fileName);
    return false;
  }
  if (amatGetMatrix(get, d) != 0) return false;
  if (d->ncol < 2) {
    tooFewColumns(*d, fileName);
    return false;
  }
  return hasRows(*d, fileName) && renameMatrix(d, "data_1") && buildPlainInfo(traj, nsig);
}

bool readPlain(AtrajObject* traj, AmatGetFile* get, const char* fileName, int precision)
{
  if (atrajResize(traj, 1, precision) != 0) return false;
  AmatMatrix* d = &traj->data[0];
  // Without a name the request is not tied to a particular matrix of the file; the name found in
  // the file is picked up after reading.
  free(d->name);
  d->name = nullptr;
  if (amatGetMatrix(get, d) != 0) return false;
  if (d->ncol < 2) {
    tooFewColumns(*d, fileName);
    return false;
  }
  if (!hasRows(*d, fileName)) return false;
  free(traj->text);
  // The file's matrix name becomes the text of the trajectory. Ownership moves with the pointer,
  // so it is cleared in the matrix before the rename, which would otherwise free the string now
  // held by traj->text.
  traj->text = d->name;
  d->name = nullptr;
  if (!renameMatrix(d, "data_1")) return false;
  char** names = amatTextGen("col_", d->ncol);
  if (!names) return false;
  amatDel(&traj->name);
  traj->name.name = copyText("name");
  // Until the table is attached to traj->name nothing else owns it, so this path has to free it;
  // after that, deleting the object does.
  if (!traj->name.name) {
    amatTextDel(names, d->ncol);
    setError(kNoStorage, strerror(errno));
    return false;
  }
  traj->name.type = charMatrix;
  traj->name.data = names;
  traj->name.nrow = d->ncol;
  // For a character matrix ncol is the length of the longest row, and the last generated name is
  // taken for it.
  traj->name.ncol = static_cast<int>(strlen(names[d->ncol - 1]));
  return buildPlainInfo(traj, d->ncol);
}

/* The times of each data matrix never decrease. Only times that are
 * numbers are ordered: one that is not finite is no time at all, which the
 * reader's caller refuses as such, not as a decrease of its neighbour. */
bool abscissaIncreasing(const AtrajObject* traj, const char* fileName)
{
  for (int m = 0; m < traj->nData; ++m) {
    const AmatMatrix& d = traj->data[m];
    if (!d.data || d.ncol < 1) continue;
    // Equal neighbouring times are allowed, since two rows with the same abscissa are how a jump
    // is stored: 0, 1, 1, 2 passes while 0, 2, 1 fails at the third row.
    for (int r = 1; r < d.nrow; ++r) {
      double before = element(d, r - 1, 0), here = element(d, r, 0);
      if (std::isfinite(before) && std::isfinite(here) && here < before) {
        setError("Error when reading matrix \"data_%d(%d,%d)\" from file \"%.400s\",\nbecause the "
                 "abscissa (first column) is decreasing from row %d to row %d\n(data_%d(%d,1) = %.16g, "
                 "data_%d(%d,1) = %.16g).\n",
                 m + 1, d.nrow, d.ncol, fileName, r, r + 1, m + 1, r, before, m + 1, r + 1, here);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" {

AtrajObject* atrajReadRemember(const char* fileName, int precision, AtrajRemember* remember)
{
  if (!validPrecision(precision)) {
    badPrecision(precision, "atrajReadRemember");
    return nullptr;
  }
  if (remember) {
    // Cleared before the first thing that can go wrong with the file. Whatever happens later, a
    // remember record without an open file makes atrajMoreRemember return 0 and atrajCloseRemember
    // do nothing.
    memset(remember, 0, sizeof *remember);
    remember->get.file = nullptr;
    remember->traj = nullptr;
  }
  if (!fileName) {
    atrajUnexpectedNull();
    return nullptr;
  }
  AtrajObject* traj = atrajNew(0, precision);
  if (!traj) return nullptr;
  AmatGetFile get;
  // The result picks the path: 0 is a trajectory file and its version decides the reader, 1 leads
  // to a second opening as a file without class whose matrix is read as plain columns, and
  // anything else ends the read with the message already set.
  int code = amatGetOpen(fileName, "Atrajectory", nullptr, &get);
  bool ok, followable = false;
  if (code == 0) {
    char* version = amatGetVersion(&get);
    traj->text = amatGetDescr(&get);
    const char* v = orEmpty(version);
    if (strcmp(v, "1.1") == 0) {
      ok = readVersion11(traj, &get, fileName, precision, remember);
      followable = true;
    } else if (strcmp(v, "1.0") == 0) {
      ok = readVersion10(traj, &get, fileName, precision);
    } else {
      setError("Error when reading a trajectory object from file \"%.400s\",\nbecause the version "
               "number (= %.400s) is not 1.0 or 1.1.\n",
               fileName, v);
      ok = false;
    }
    free(version);
  } else if (code == 1) {
    if (amatGetOpen(fileName, "NoClass", "", &get) != 0) {
      atrajDelAll(traj);
      return nullptr;
    }
    ok = readPlain(traj, &get, fileName, precision);
  } else {
    atrajDelAll(traj);
    return nullptr;
  }
  // Done for all three kinds of file, because the cursor search, the jump detection and the time
  // range all rely on times that do not decrease.
  if (ok) ok = abscissaIncreasing(traj, fileName);
  if (!ok) {
    amatGetClose(&get);
    atrajDelAll(traj);
    return nullptr;
  }
  /* Only a 1.1 file has its last data matrix positioned for following, and
   * only transposed or text storage adds rows at its end. */
  if (remember && followable && isRowType(mapFromPrecToAmatType[precision]) &&
      traj->data[traj->nData - 1].nrowRead > 0) {
    // The open handle moves into remember by plain copy and is not closed here, so the caller has
    // to end with atrajCloseRemember. remember->traj is only a reference: the caller still owns
    // the trajectory and must stop following before deleting it.
    remember->get = get;
    remember->traj = traj;
  } else {
    amatGetClose(&get);
  }
  return traj;
}

AtrajObject* atrajRead(const char* fileName, int precision)
{
  return atrajReadRemember(fileName, precision, nullptr);
}

void atrajCloseRemember(AtrajRemember* remember)
{
  // Closes the file and drops the reference, but leaves the trajectory itself alone.
  if (!remember || !remember->get.file) return;
  amatGetClose(&remember->get);
  remember->traj = nullptr;
}

// Reads the rows added to the last data matrix since the previous call and returns how many there
// are: 120 rows before and 150 after give 30. The answer is also 0 when nothing is followed,
// nothing new can be read yet, or following has ended.
int atrajMoreRemember(AtrajRemember* remember)
{
  if (!remember || !remember->get.file || !remember->traj || remember->traj->nData < 1) return 0;
  AmatMatrix* m = &remember->traj->data[remember->traj->nData - 1];
  int before = m->nrowRead >= 1 ? m->nrowRead : m->nrow;
  FILE* f = remember->get.file;
  fflush(f);
  // The read starts again at the beginning of the matrix, with the position behind the rows read
  // so far passed along, so both positions noted by the reader are needed.
  if (fsetpos(f, &remember->before) != 0) return 0;
  int code = amatGetMatrixP2(&remember->get, m, 0, &remember->after);
  // A result of 4 or more ends the following for good. Other results above 0 leave the file open
  // and the positions unchanged, so that a later call can try again.
  if (code >= 4) {
    atrajCloseRemember(remember);
    return 0;
  }
  if (code != 0) return 0;
  int after = m->nrowRead >= 1 ? m->nrowRead : m->nrow;
  // The next call continues from this new end. If it cannot be taken the file is closed, but the
  // rows just read are in the matrix and are still counted.
  if (fgetpos(f, &remember->after) != 0) atrajCloseRemember(remember);
  return after - before;
}

}  // extern "C"

/* -------------------------------------------------------------- evaluation */

namespace {

/* Tolerances: 100 machine epsilons of the element type. */
constexpr float kEpsF = 0x1.9p-17f;
// 100 times 2^-52, about 2.2e-14; the float value is 100 times 2^-23, about 1.2e-5.
constexpr double kEpsD = 0x1.9p-46;

// A value slightly above x, for comparisons that treat nearly equal times as equal. The margin is
// relative, so a negative x is multiplied by a factor below 1 to move it upwards. Around zero a
// relative margin would vanish, so a fixed 2 eps is returned. downF mirrors this below x.
float upF(float x) { return x > kEpsF ? x * (1.0f + kEpsF) : x < -kEpsF ? x * (1.0f - kEpsF) : 2.0f * kEpsF; }
float downF(float x)
{
  return x > kEpsF ? x * (1.0f - kEpsF) : x < -kEpsF ? x * (1.0f + kEpsF) : -2.0f * kEpsF;
}
double upD(double x) { return x > kEpsD ? x * (1.0 + kEpsD) : x < -kEpsD ? x * (1.0 - kEpsD) : 2.0 * kEpsD; }
double downD(double x)
{
  return x > kEpsD ? x * (1.0 - kEpsD) : x < -kEpsD ? x * (1.0 + kEpsD) : -2.0 * kEpsD;
}

// The abscissa is the first column. In a block that column lies at the start of the data, so row r
// is simply entry r; with row pointers it is the first value of row r. The row is not checked, so
// callers keep it within 0..rows-1.
double xAt(const AtrajCursor* c, int r)
{
  switch (c->type) {
    case realMatrix: return static_cast<const float*>(c->abscissa)[r];
    case doubleMatrix: return static_cast<const double*>(c->abscissa)[r];
    case realRowMatrix: return static_cast<float* const*>(c->abscissa)[r][0];
    default: return static_cast<double* const*>(c->abscissa)[r][0];
  }
}

/* Float data is compared in float arithmetic, everything else in double. */
double upCursor(const AtrajCursor* c, double x) { return c->type == realMatrix ? upF(narrow(x)) : upD(x); }

// Moves the cursor forward to the last row whose time is not above t, within the tolerance. For
// times 0, 1, 1, 2 and t = 1 it steps past rows 0 to 2 and stays at row 2, the later side of the
// jump. It does not go back: when nothing is passed, current is unchanged. Behind the end it stays
// on the last row.
int tSearch(AtrajCursor* c, double t)
{
  const double u = upCursor(c, t);
  int b = c->current < 0 ? 0 : c->current;
  while (b < c->rows && xAt(c, b) <= u) ++b;
  if (b >= c->rows) c->current = c->rows - 1;
  else if (b != c->current) c->current = b - 1;
  return c->current;
}

// Carries a stretch that starts on equal times to the last row of that group, so 1, 1, 2 starts at
// row 1. If the group runs to the end of the matrix, first becomes rows, one past the last row;
// getNextJump then sets last to rows - 1, and last < first marks a stretch without an interval.
void moveOverJump(AtrajCursor* c)
{
  int r = c->first < 0 ? 0 : c->first;
  if (r >= c->rows) return;
  const int start = r;
  while (r + 1 < c->rows && xAt(c, r + 1) <= upCursor(c, xAt(c, r))) ++r;
  if (r != start && r + 1 >= c->rows) r = c->rows;
  c->first = c->current = r;
}

// Sets the end of the current stretch to the row before the next pair of equal times. For 0, 1, 1,
// 2 from row 0 this gives last = 1 and a jump at 1. When no pair is left, the stretch runs to the
// last row and jumpAbscissa holds the last time, which summariseJumps uses as the end of the
// range.
double getNextJump(AtrajCursor* c, int* hasJump)
{
  for (int r = c->current < 0 ? 0 : c->current; r + 1 < c->rows; ++r) {
    if (xAt(c, r + 1) <= upCursor(c, xAt(c, r))) {
      c->last = r;
      c->hasJump = 1;
      c->jumpAbscissa = isRowType(c->type) ? xAt(c, r + 1) : xAt(c, r);
      *hasJump = 1;
      return c->jumpAbscissa;
    }
  }
  c->last = c->rows - 1;
  c->hasJump = 0;
  c->jumpAbscissa = xAt(c, c->rows - 1);
  *hasJump = 0;
  return c->jumpAbscissa;
}

/* The earliest pending jump over all cursors, or the largest last abscissa
 * (at least floor) when none has one. */
void summariseJumps(AtrajEvalData* e, double floor)
{
  // Two cursors with jumps at 2 and 5 give 2. If neither has a jump and they end at 8 and 10, the
  // result is 10 with hasNextJump 0. As soon as one cursor has a jump, the ends of the others no
  // longer count.
  e->hasNextJump = 0;
  double next = 0.0, largest = floor;
  for (int i = 0; i < e->nCursors; ++i) {
    const AtrajCursor* c = &e->cursors[i];
    if (c->hasJump) {
      if (!e->hasNextJump || c->jumpAbscissa < next) next = c->jumpAbscissa;
      e->hasNextJump = 1;
    } else if (c->jumpAbscissa > largest) {
      largest = c->jumpAbscissa;
    }
  }
  e->nextJump = e->hasNextJump ? next : largest;
}

// Cuts every cursor down to the first stretch from its starting row. moveOverJump has to come
// first, since getNextJump searches from current and would otherwise report the jump the stretch
// begins with.
void setFirstJump(AtrajEvalData* e)
{
  for (int i = 0; i < e->nCursors; ++i) {
    AtrajCursor* c = &e->cursors[i];
    int has;
    c->first = c->current;
    moveOverJump(c);
    getNextJump(c, &has);
  }
  summariseJumps(e, 0.0);
}

/* Spline coefficients a(0..m) of v(r), b(0..m-1) of v'(r)/r, and the
 * Newton start switch K, for the methods 1 to 4. */
constexpr double kSplineA[4][5] = {{0.5, -0.5},
                                   {0.625, -0.75, 0.125},
                                   {0.6875, -0.9375, 0.3125, -0.0625},
                                   {0.7265625, -1.09375, 0.546875, -0.21875, 0.0390625}};
// These follow from kSplineA: b(q) = 2 (q + 1) a(q + 1). For method 2, 2 * -0.75 = -1.5 and 4 *
// 0.125 = 0.5. A change in one table needs the matching change in the other, or the Newton steps
// below use a wrong slope. Each row of kSplineA also adds up to 0, which makes v vanish at r = -1
// and r = 1.
constexpr double kSplineB[4][4] = {{-1.0},
                                   {-1.5, 0.5},
                                   {-1.875, 1.25, -0.375},
                                   {-2.1875, 2.1875, -1.3125, 0.3125}};
constexpr double kNewtonStart[4] = {0.625, 0.6875, 0.7265625, -1.0};

// The line through two points, also used outside them for extrapolation: (0, 0) and (2, 4) at t =
// 3 give 6. Points closer together than eps return the second value, which avoids a division by a
// width near zero.
template <class T>
T linear(T x0, T y0, T x1, T y1, T t, T eps)
{
  T d = x1 - x0;
  if (d >= -eps && d <= eps) return y1;
  return (t - x0) * (y1 - y0) / d + y0;
}

// Evaluates the curve that bends around the polygon corners. Each arc belongs to one inner corner
// and runs between the middles of its two segments, or to the end of the polygon for the first and
// last corner. The segment number i is clamped, and with two points or an unknown method the
// result is linear.
template <class T>
T ipoSpline(int method, const T* x, const T* y, int n, int i, T t, T eps)
{
  if (n <= 0) return T(0);
  if (n == 1) return y[0];
  if (i < 0) i = 0;
  if (i > n - 2) i = n - 2;
  if (n == 2 || method < 1 || method > 4) return linear(x[i], y[i], x[i + 1], y[i + 1], t, eps);
  auto midX = [&](int j) { return (x[j] + x[j + 1]) / T(2); };
  auto midY = [&](int j) { return (y[j] + y[j + 1]) / T(2); };
  int h;
  T xL, yL;
  // Chooses the arc: h is the segment before its corner h + 1. With x = 0, 1, 2, 3 and i = 1 the
  // middle is 1.5. A t of 1.7 takes h = 1, the arc from 1.5 around corner 2 to the end 3; a t of
  // 1.2 takes h = 0, the arc from 0 around corner 1 to 1.5.
  if (i == 0) {
    h = 0;
    xL = x[0];
    yL = y[0];
  } else if (t >= midX(i) && i + 2 < n) {
    h = i;
    xL = midX(i);
    yL = midY(i);
  } else {
    h = i - 1;
    xL = i == 1 ? x[0] : midX(i - 1);
    yL = i == 1 ? y[0] : midY(i - 1);
  }
  const T xV = x[h + 1], yV = y[h + 1];
  const T xR = h + 2 < n - 1 ? midX(h + 1) : x[n - 1];
  const T yR = h + 2 < n - 1 ? midY(h + 1) : y[n - 1];
  // The arc is described by r from -1 to 1, with x = o + w r + e v(r) and y = A + (yR - A) r + (yV
  // - A) v(r). Since v is 0 at both ends, r = -1 gives the left end and r = 1 the right one, so
  // neighbouring arcs meet.
  const T o = (xL + xR) / T(2), w = xR - o, e = xV - o, A = (yL + yR) / T(2);
  const int m = method - 1;
  auto v = [&](T r) {
    // Horner's scheme in r squared, from the highest coefficient down; v has only even powers of
    // r. dv does the same for the derivative and multiplies by the one remaining r.
    T r2 = r * r, s = T(kSplineA[m][method]);
    for (int q = method - 1; q >= 0; --q) s = s * r2 + T(kSplineA[m][q]);
    return s;
  };
  auto dv = [&](T r) {
    T r2 = r * r, s = T(kSplineB[m][method - 1]);
    for (int q = method - 2; q >= 0; --q) s = s * r2 + T(kSplineB[m][q]);
    return r * s;
  };
  const T sign = e > T(0) ? T(1) : e < T(0) ? T(-1) : T(0);
  // Starts in the middle of the arc or at one of its ends, depending on where t lies relative to
  // the offset e of the corner. When the corner is centred, e is 0, the start is r = 0 and x is
  // linear in r, so the first step already arrives.
  T r = sign * (t - o) >= T(kNewtonStart[m]) * e ? T(0) : (e < T(0) ? T(1) : T(-1));
  for (int step = 0; step < 49; ++step) {
    // One Newton step for x(r) = t: the remaining distance divided by dx/dr. The loop ends when a
    // step is no larger than eps. If 49 steps do not get there, or a step is NaN, the function
    // falls back to the straight segment.
    T delta = (t - o - w * r - e * v(r)) / (w + e * dv(r));
    r += delta;
    if (std::fabs(delta) <= eps) return A + (yR - A) * r + (yV - A) * v(r);
  }
  return linear(x[i], y[i], x[i + 1], y[i + 1], t, eps);
}

/* Keeps the current interval of every cursor inside its stretch. */
void updateIntervals(AtrajEvalData* e, double t)
{
  for (int k = 0; k < e->nCursors; ++k) {
    AtrajCursor* c = &e->cursors[k];
    // An inverted stretch, left by a jump at the very end of the matrix, has no interval to look
    // for, and evaluate handles it on its own.
    if (c->last < c->first) continue;
    // The last position is clamped into first..last and the search walks from there in either
    // direction, unlike tSearch. Evaluations at rising times therefore move by few rows, while a
    // step back in time still works as long as it stays in the stretch.
    int cur = c->current < c->first ? c->first : c->current > c->last ? c->last : c->current;
    if (xAt(c, cur) <= t) {
      while (cur + 1 <= c->last && xAt(c, cur + 1) < t) ++cur;
    } else {
      while (cur > c->first && xAt(c, cur) > t) --cur;
    }
    c->current = cur;
  }
}

const char* firstSignalName(const AtrajEvalData* e)
{
  return e->nSignals > 0 ? orEmpty(e->signals[0].name) : "";
}

/* Evaluation of all selected signals. Block: data are column-major columns,
 * else row pointers. T is the arithmetic of interpolation. */
template <class T, class Stored, bool Rows, bool BeforeInclusive, bool Splines>
int evaluate(AtrajEvalData* e, T* out, double t, T eps)
{
  // The intervals are found once per cursor before the signals are visited, as signals of one data
  // matrix share a cursor.
  updateIntervals(e, t);
  T tt;
  // The interval search and the end tests compare t as a double, only the interpolation uses the
  // narrowed value.
  if constexpr (sizeof(T) == sizeof(float)) tt = narrow(t);
  else tt = t;
  for (int s = 0; s < e->nSignals; ++s) {
    const AtrajSignalEval* sig = &e->signals[s];
    const AtrajCursor* c = sig->cursor;
    // A signal whose name was not found has no cursor, and its output is left as the caller had
    // it.
    if (!c) continue;
    auto x = [&](int r) -> T {
      if constexpr (Rows) return static_cast<T>(static_cast<Stored* const*>(c->abscissa)[r][0]);
      else return static_cast<T>(static_cast<const Stored*>(c->abscissa)[r]);
    };
    auto y = [&](int r) -> T {
      if constexpr (Rows) return static_cast<T>(static_cast<Stored* const*>(sig->values)[r][sig->column]);
      else return static_cast<T>(static_cast<const Stored*>(sig->values)[r]);
    };
    // The stretch between two jumps is treated like a whole curve. Its ends, and not those of the
    // matrix, decide where interpolation stops, so no value is interpolated across a jump.
    const int f = c->first, l = c->last;
    T v;
    if (l < f) {
      // The start lies behind a final jump, so the last row is the only value left.
      v = y(l);
    } else if (BeforeInclusive ? t <= static_cast<double>(x(f)) : t < static_cast<double>(x(f))) {
      // Values above 0 in dataInfo(i,4) continue the line through the first two rows; 0 and -1
      // both hold the end value here. A stretch of one row has no second point and holds its value
      // too. The same applies behind the last row.
      v = sig->extrapolation > 0 && f != l ? linear(x(f), y(f), x(f + 1), y(f + 1), tt, eps) : y(f);
    } else if (t >= static_cast<double>(x(l))) {
      v = sig->extrapolation > 0 && f != l ? linear(x(l - 1), y(l - 1), x(l), y(l), tt, eps) : y(l);
    } else if (l == f) {  /* reached only by an abscissa or t that is NaN */
      v = y(f);
    } else {
      // Limited to l - 1 so that row cur + 1 is still part of the stretch.
      int cur = c->current < f ? f : c->current > l - 1 ? l - 1 : c->current;
      const int method = sig->interpolation;
      if (method < 0 || method > 4) {
        setError("Interpolation type = %d of signal \"%.400s\" is unknown.\n", method, orEmpty(sig->name));
        // One unknown method clears all outputs, including those already computed, so that a
        // failed call does not leave a mix of new and old values.
        for (int k = 0; k < e->nSignals; ++k) out[k] = T(0);
        return 1;
      }
      // Row storage is instantiated without splines, so there the methods 1 to 4 give linear
      // interpolation.
      if (method == 0 || !Splines) {
        v = linear(x(cur), y(cur), x(cur + 1), y(cur + 1), tt, eps);
      } else if constexpr (Splines && !Rows) {
        // Only rows f to l are passed as polygon, with the segment counted from f, so the curve
        // starts and ends on the rows next to the jumps. For f = 3, l = 7 and cur = 5 that is 5
        // points and segment 2.
        v = ipoSpline<T>(method, static_cast<const T*>(c->abscissa) + f,
                         static_cast<const T*>(sig->values) + f, l - f + 1, cur - f, tt, eps);
      }
    }
    out[s] = sig->sign < 0 ? -v : v;
  }
  return 0;
}

// Tests the element type found by atrajEvalInit against the one the evaluator is made for. On a
// mismatch all outputs are set to zero through the callback that matches the element size of out.
bool checkEvalType(AtrajObject* traj, int type, const char* typeText, int n, void (*zero)(void*, int),
                   void* out)
{
  AtrajEvalData* e = traj->evalData;
  if (e->type == type) return true;
  setError("Signal \"%.400s\" has not type \"%.400s\".\n", firstSignalName(e), typeText);
  zero(out, n);
  return false;
}

void zeroFloats(void* out, int n)
{
  for (int i = 0; i < n; ++i) static_cast<float*>(out)[i] = 0.0f;
}
void zeroDoubles(void* out, int n)
{
  for (int i = 0; i < n; ++i) static_cast<double*>(out)[i] = 0.0;
}

/* Following a growing file may move the row-pointer array of the last data
 * matrix; the cursors and signals take the current one before every use. */
void refreshRowPointers(AtrajObject* traj)
{
  // Only the pointers are renewed. The row count and the end of the stretch stay as atrajEvalInit
  // found them, so rows added since then take part only after another atrajEvalInit.
  AtrajEvalData* e = traj->evalData;
  for (int i = 0; i < e->nCursors; ++i) {
    AtrajCursor* c = &e->cursors[i];
    if (isRowType(c->type) && c->matrix < traj->nData) c->abscissa = traj->data[c->matrix].data;
  }
  for (int i = 0; i < e->nSignals; ++i) {
    AtrajSignalEval* s = &e->signals[i];
    if (s->cursor && isRowType(s->cursor->type)) s->values = s->cursor->abscissa;
  }
}

// Entry point of the evaluators: an object without evaluation state is reported like a null
// argument, so atrajEvalInit must have run before.
AtrajEvalData* evalDataOf(AtrajObject* traj)
{
  if (!traj || !traj->evalData) {
    atrajUnexpectedNull();
    return nullptr;
  }
  refreshRowPointers(traj);
  return traj->evalData;
}

}  // namespace

extern "C" {

void atrajEvalClear(AtrajObject* traj)
{
  if (!traj) {
    atrajUnexpectedNull();
    return;
  }
  AtrajEvalData* e = traj->evalData;
  if (!e) return;
  // The cursor array and the matrix map stay allocated for the next selection. -1 in the map means
  // that a data matrix has no cursor yet, so all entries have to be reset together with nCursors.
  free(e->signals);
  e->signals = nullptr;
  e->nSignals = 0;
  e->nCursors = 0;
  for (int i = 0; i < e->nCursorAlloc; ++i) e->cursorOfMatrix[i] = -1;
  e->hasNextJump = 0;
  e->nextJump = 0.0;
}

// Selects the signals to evaluate, all of them when names is null, and places the cursors at t0.
// Returns 0 on success and 2 when nothing can be evaluated. 1 means that some names are unknown:
// amatError lists them, the other signals are ready, and the unknown ones keep their place in the
// output.
int atrajEvalInit(AtrajObject* traj, const char* const* names, int nname, double t0)
{
  if (!traj) {
    setError("Argument traj=Null of function atrajEvalInit.\n");
    return 2;
  }
  if (names && nname < 1) {
    setError("Argument nname=%d is wrong.\n", nname);
    return 2;
  }
  if (traj->nData < 1) {
    setError("Trajectory has no data.\n");
    atrajEvalClear(traj);
    return 2;
  }
  // The state is built on the first call and reused later. There is room for one cursor per data
  // matrix, the highest number that can be needed.
  AtrajEvalData* e = traj->evalData;
  if (!e) {
    size_t bytes = sizeof(AtrajEvalData) + static_cast<size_t>(traj->nData) * sizeof(AtrajCursor);
    e = static_cast<AtrajEvalData*>(calloc(1, sizeof(AtrajEvalData)));
    AtrajCursor* cursors = static_cast<AtrajCursor*>(calloc(static_cast<size_t>(traj->nData), sizeof(AtrajCursor)));
    int* map = static_cast<int*>(malloc(static_cast<size_t>(traj->nData) * sizeof(int)));
    if (!e || !cursors || !map) {
      free(e);
      free(cursors);
      free(map);
      setError("Not possible to allocate enough storage (= %d bytes) to build\ninternal datastructure "
               "for fast evaluation of a trajectory.\n",
               static_cast<int>(bytes));
      return 2;
    }
    e->cursors = cursors;
    e->cursorOfMatrix = map;
    e->nCursorAlloc = traj->nData;
    for (int i = 0; i < traj->nData; ++i) map[i] = -1;
    traj->evalData = e;
    int type = traj->data[0].type;
    if (!isRealType(type)) {
      setError("Trajectory data has not real or double precision type\n(data_%d.type = \"%.400s\").\n", 1,
               amatTypeValue[type >= 0 && type <= 6 ? type : 7]);
      freeEvalData(traj);
      return 2;
    }
    // One evaluator serves all signals and is chosen by a single type, so all data matrices must
    // have the same one. It is examined when the state is created, not on later selections.
    for (int i = 1; i < traj->nData; ++i)
      if (traj->data[i].type != type) {
        setError("Trajectory has different precisions for its data matrices.\n");
        freeEvalData(traj);
        return 2;
      }
    e->type = type;
  } else {
    atrajEvalClear(traj);
  }
  if (e->nCursorAlloc < traj->nData) { /* the object got more data matrices since */
    setError("Trajectory has no data.\n");
    atrajEvalClear(traj);
    return 2;
  }
  const int nsig = traj->name.nrow;
  const int n = names ? nname : nsig;
  // Zeroed storage gives every signal a null cursor, the mark evaluate uses to skip names that
  // were not found.
  e->signals = static_cast<AtrajSignalEval*>(calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(AtrajSignalEval)));
  if (!e->signals) {
    setError("Not possible to allocate enough storage (= %d bytes) to build\ninternal datastructure for "
             "fast evaluation of a trajectory.\n",
             48 * n);
    atrajEvalClear(traj);
    return 2;
  }
  if (n > 0 && !infoUsable(traj)) {
    badInfo("atrajEvalInit");
    atrajEvalClear(traj);
    return 2;
  }
  e->nSignals = n;
  int result = 0;
  size_t listed = 0;
  for (int j = 0; j < n; ++j) {
    AtrajSignalEval* s = &e->signals[j];
    s->sign = 1;
    int row = names ? amatTextFind(names[j], traj->name) : j;
    if (row < 0) {
      const char* unknown = orEmpty(names[j]);
      // The first unknown name empties the message and later ones are appended. Each line takes
      // the length of the name plus 4, for three blanks and the line end, and a fifth byte is kept
      // for the closing null. A name that no longer fits is left out of the list, but the result
      // is still 1.
      if (result == 0) {
        listed = 0;
        amatError[0] = '\0';
      }
      if (listed + strlen(unknown) + 5 < sizeof amatError) {
        snprintf(amatError + listed, sizeof amatError - listed, "   %s\n", unknown);
        listed += strlen(unknown) + 4;
      }
      result = 1;
      continue;
    }
    if (row >= nsig) {
      setError("Wrong argument sigIndex of function atrajEvalInit\n(sigIndex[%d]=%d is out of range "
               "0..%d).\n",
               j, row, nsig - 1);
      atrajEvalClear(traj);
      return 2;
    }
    int m = info(traj, row, 0) - 1;
    // A first signal with matrix number 0 is the abscissa of all matrices and is taken from the
    // last one. For any other signal a number of 0 falls through to the range error.
    if (row == 0 && m < 0) m = traj->nData - 1;
    if (m < 0 || m >= traj->nData) {
      setError("Wrong argument traj->info of function atrajEvalInit\n(data matrix index (= %d) is out of "
               "range 1..%d).\n",
               m + 1, traj->nData + 1);
      atrajEvalClear(traj);
      return 2;
    }
    const AmatMatrix& d = traj->data[m];
    int k = info(traj, row, 1);
    long long column = std::llabs(static_cast<long long>(k)) - 1;
    if (column < 0 || column >= d.ncol) {
      setError("Wrong argument traj->info of function atrajEvalInit\n(column (= %d) is out of range "
               "1..%d).\n",
               static_cast<int>(column + 1 > INT_MAX ? INT_MAX : column + 1), d.ncol + 1);
      atrajEvalClear(traj);
      return 2;
    }
    if (d.nrow < 1 || !d.data) {
      setError("Data matrix \"%.400s\" of signal \"%.400s\" holds no rows.\n", orEmpty(d.name),
               orEmpty(atrajGetName(traj, row)));
      atrajEvalClear(traj);
      return 2;
    }
    // The first signal of a data matrix creates its cursor and later ones share it, so the
    // interval and the jumps are tracked once per matrix.
    if (e->cursorOfMatrix[m] < 0) {
      AtrajCursor* c = &e->cursors[e->nCursors];
      memset(c, 0, sizeof *c);
      c->abscissa = d.data;
      c->rows = d.nrow;
      c->type = d.type;
      c->matrix = m;
      e->cursorOfMatrix[m] = e->nCursors++;
    }
    s->cursor = &e->cursors[e->cursorOfMatrix[m]];
    s->sign = k < 0 ? -1 : 1;
    s->column = static_cast<int>(column);
    // For row storage this is the array of row pointers and the column is applied at each access;
    // for a block it already points to the first value of the column.
    if (isRowType(d.type)) s->values = d.data;
    else if (d.type == realMatrix) s->values = static_cast<const float*>(d.data) + column * d.nrow;
    else s->values = static_cast<const double*>(d.data) + column * d.nrow;
    s->interpolation = info(traj, row, 2);
    s->extrapolation = info(traj, row, 3);
    // Borrowed from the name matrix, so the names must not be replaced while this selection is in
    // use.
    s->name = atrajGetName(traj, row);
  }
  for (int i = 0; i < e->nCursors; ++i) {
    AtrajCursor* c = &e->cursors[i];
    c->current = 0;
    // current is set to 0 first because tSearch only moves forward. For times 0, 1, 1, 2 and t0 =
    // 0 the cursor starts at row 0, and setFirstJump then ends the stretch at row 1, before the
    // jump.
    c->current = c->first = tSearch(c, t0);
    c->last = c->rows - 1;
    c->hasJump = 0;
    c->jumpAbscissa = xAt(c, c->last);
  }
  setFirstJump(e);
  return result;
}

double atrajEvalNextJump(AtrajObject* traj, int* hasJump)
{
  if (!traj) {
    atrajUnexpectedNull();
    return 0.0;
  }
  if (!traj->evalData) return 0.0;
  if (hasJump) *hasJump = traj->evalData->hasNextJump;
  // Without a jump ahead this is the largest last time of the cursors, which the plot sampling
  // uses as its final point.
  return traj->evalData->nextJump;
}

// Moves on to the stretch behind the next jump. For times 0, 1, 1, 2 with the jump at 1, the
// cursor goes to row 2 and its stretch becomes rows 2 to 3. Until this call, evaluation at the
// jump time gives the value before the jump.
void atrajEvalNextInterval(AtrajObject* traj)
{
  if (!traj || !traj->evalData || !traj->evalData->hasNextJump) return;
  refreshRowPointers(traj);
  AtrajEvalData* e = traj->evalData;
  const double T = e->nextJump;
  for (int i = 0; i < e->nCursors; ++i) {
    AtrajCursor* c = &e->cursors[i];
    int at = tSearch(c, T);
    // This cursor has its own end further on, for instance a jump at 5 when the earliest is at 2,
    // and keeps its stretch. summariseJumps will pick its jump in a later round.
    if (at < c->last) continue;
    c->first = at;
    int has;
    getNextJump(c, &has);
  }
  // The passed jump serves as lower limit, so the end reported does not fall behind it when the
  // remaining cursors stop earlier.
  summariseJumps(e, T);
}

int atrajEvalR(AtrajObject* traj, float* out, float t)
{
  // Serves float blocks only; row storage and doubles are refused with zeroed outputs. It is the
  // one variant that treats t equal to the first time of a stretch as lying before it.
  AtrajEvalData* e = evalDataOf(traj);
  if (!e) return 1;
  if (!checkEvalType(traj, realMatrix, "realMatrix", e->nSignals, zeroFloats, out)) return 1;
  return evaluate<float, float, false, true, true>(e, out, t, kEpsF);
}

int atrajEvalRD(AtrajObject* traj, double* out, double t)
{
  if (!traj) return -1;
  AtrajEvalData* e = evalDataOf(traj);
  if (!e) return 1;
  /* Outputs of unknown signals keep their old values, rounded to float. */
  const int n = e->nSignals;
  // Up to 64 signals use the stack, so frequent calls with few signals need no allocation.
  float local[64];
  float* values = n <= 64 ? local : static_cast<float*>(malloc(static_cast<size_t>(n) * sizeof(float)));
  if (!values) {
    setError(kNoStorage, strerror(errno));
    return 1;
  }
  for (int i = 0; i < n; ++i) values[i] = narrow(out[i]);
  int result = atrajEvalR(traj, values, narrow(t));
  for (int i = n - 1; i >= 0; --i) out[i] = values[i];
  if (values != local) free(values);
  return result;
}

int atrajEvalD(AtrajObject* traj, double* out, double t)
{
  AtrajEvalData* e = evalDataOf(traj);
  if (!e) return 1;
  // A float object is accepted as well and evaluated in float arithmetic, including the narrowing
  // of t.
  if (e->type == realMatrix) return atrajEvalRD(traj, out, t);
  if (!checkEvalType(traj, doubleMatrix, "doubleMatrix", e->nSignals, zeroDoubles, out)) return 1;
  return evaluate<double, double, false, false, true>(e, out, t, kEpsD);
}

int atrajEvalRowR(AtrajObject* traj, double* out, double t)
{
  AtrajEvalData* e = evalDataOf(traj);
  if (!e) return 1;
  if (e->type != realRowMatrix) {
    setError("Signal \"%.400s\" has not type \"%.400s\".\n", firstSignalName(e), "realMatrix");
    zeroDoubles(out, e->nSignals);
    return 1;
  }
  const int n = e->nSignals;
  float local[64];
  float* values = n <= 64 ? local : static_cast<float*>(malloc(static_cast<size_t>(n) * sizeof(float)));
  if (!values) {
    setError(kNoStorage, strerror(errno));
    return 1;
  }
  int result = evaluate<float, float, true, false, false>(e, values, t, kEpsF);
  for (int i = 0; i < n; ++i)
    if (result != 0 || e->signals[i].cursor) out[i] = values[i];
  if (values != local) free(values);
  return result;
}

int atrajEvalRowD(AtrajObject* traj, double* out, double t)
{
  AtrajEvalData* e = evalDataOf(traj);
  if (!e) return 1;
  if (e->type != doubleRowMatrix) {
    setError("Signal \"%.400s\" has not type \"%.400s\".\n", firstSignalName(e), "doubleMatrix");
    zeroDoubles(out, e->nSignals);
    return 1;
  }
  return evaluate<double, double, true, false, false>(e, out, t, kEpsD);
}

int getJumpNumber(const AtrajCursor* cursor)
{
  if (!cursor || cursor->rows < 1) return 0;
  // Works on a copy started at row 0, so counting does not disturb the position of the real
  // cursor.
  AtrajCursor c = *cursor;
  c.first = c.current = 0;
  int count = 0;
  for (;;) {
    int before = c.first;
    moveOverJump(&c);
    // Equal times at the very start are stepped over by moveOverJump and never seen by
    // getNextJump, so they are counted here. Times 1, 1, 2 give 1 this way, and 0, 1, 1, 2 give 1
    // through the count further down.
    if (before == 0 && c.first != 0) ++count;
    int has;
    getNextJump(&c, &has);
    if (!has) break;
    ++count;
    // Continues from the row before the jump just counted; moveOverJump then crosses it in the
    // next round, and equal rows belonging to one jump count once.
    c.first = c.last;
  }
  return count;
}

float ipoSplineR(int method, const float* x, const float* y, int n, int i, float t)
{
  if (!x || !y) return 0.0f;
  return ipoSpline<float>(method, x, y, n, i, t, kEpsF);
}

double ipoSplineD(int method, const double* x, const double* y, int n, int i, double t)
{
  if (!x || !y) return 0.0;
  return ipoSpline<double>(method, x, y, n, i, t, kEpsD);
}

}  // extern "C"

/* ------------------------------------------------------------ plot sampling */

namespace {

void notContained(const char* name)
{
  setError("Signal \"%.400s\" is not contained in trajectory.\n", orEmpty(name));
}

/* What the plot accessors need to know of one signal. */
struct PlotSignal {
  int matrix;  /* 1-based data matrix; 0 the abscissa */
  int column;  /* 0-based */
  int sign;
  int method;
};

// Turns a dataInfo row into indices that can be used directly. The tests run in an order that
// checks the matrix number before it is used to reach the column count.
bool plotSignal(const AtrajObject* traj, int row, PlotSignal* p)
{
  p->matrix = info(traj, row, 0);
  p->method = info(traj, row, 2);
  if (p->matrix == 0) {
    p->column = 0;
    p->sign = 1;
  } else {
    int k = info(traj, row, 1);
    long long column = std::llabs(static_cast<long long>(k)) - 1;
    p->sign = k < 0 ? -1 : 1;
    p->column = column > INT_MAX ? INT_MAX : static_cast<int>(column);
    if (p->matrix < 0 || p->matrix > traj->nData || column < 0 ||
        column >= traj->data[p->matrix - 1].ncol) {
      setError("Wrong argument traj->info of function atrajGetXYdata\n(signal %d is not stored in a "
               "column of a data matrix).\n",
               row + 1);
      return false;
    }
  }
  return true;
}

/* The data matrix of a plot signal (the last one for the abscissa), which
 * must hold rows of a real type. */
const AmatMatrix* plotMatrix(const AtrajObject* traj, int matrix)
{
  const AmatMatrix* d = &traj->data[(matrix == 0 ? traj->nData : matrix) - 1];
  if (!d->data || d->nrow < 1 || !isRealType(d->type)) {
    setError("Data matrix \"%.400s\" of the trajectory holds no rows.\n", orEmpty(d->name));
    return nullptr;
  }
  return d;
}

// An index of -1 from a failed name search ends here with the name in the message. The order
// matters: plotSignal reads dataInfo and the matrices without testing that they exist.
bool plotPrecheck(AtrajObject* traj, int ix, const char* xName, int iy, const char* yName)
{
  const int nsig = traj->name.nrow;
  if (ix < 0 || ix >= nsig) {
    notContained(xName);
    return false;
  }
  if (iy < 0 || iy >= nsig) {
    notContained(yName);
    return false;
  }
  if (!infoUsable(traj)) {
    badInfo("atrajGetXYdata");
    return false;
  }
  if (traj->nData < 1) {
    setError("Trajectory has no data.\n");
    return false;
  }
  return true;
}

// kBoth evaluates two signals over a common abscissa that is not returned itself. In the other two
// modes one axis is the abscissa and only the signal of the other axis is evaluated.
enum PlotMode { kBoth, kXAbscissa, kYAbscissa };

/* Samples the selected signals on npoints equidistant abscissae from t0 to
 * t1, adding both sides of every jump. T is float for the float accessor. */
template <class T>
int sample(AtrajObject* traj, PlotMode mode, const char* const* names, int nsel, const char* xName,
           const char* yName, T t0, T t1, bool raise, int* n, T** x, T** y,
           int (*eval)(AtrajObject*, T*, T))
{
  int sel = atrajEvalInit(traj, names, nsel, t0);
  if (sel == 1) {
    notContained(amatTextFind(yName, traj->name) < 0 ? yName : xName);
    return 2;
  }
  if (sel != 0) return 2;
  AtrajEvalData* e = traj->evalData;
  // Each jump can add two points, one for either side. Jumps are counted over the cursors of both
  // signals, but once if they share a cursor. With 201 points and 3 jumps, 207 are allocated.
  long long jumps = getJumpNumber(e->signals[0].cursor);
  if (nsel == 2 && e->signals[1].cursor != e->signals[0].cursor) jumps += getJumpNumber(e->signals[1].cursor);
  const int npoints = traj->npoints > 1 ? traj->npoints : 2;
  const long long total = npoints + 2 * jumps;
  T* xs = total <= INT_MAX ? static_cast<T*>(calloc(static_cast<size_t>(total), sizeof(T))) : nullptr;
  T* ys = total <= INT_MAX ? static_cast<T*>(calloc(static_cast<size_t>(total), sizeof(T))) : nullptr;
  if (!xs || !ys) {
    free(xs);
    free(ys);
    setError(kNoStorage, strerror(ENOMEM));
    return 2;
  }
  auto up = [&](T v) -> T {
    if constexpr (sizeof(T) == sizeof(float)) return upF(v);
    else return upD(v);
  };
  auto down = [&](T v) -> T {
    if constexpr (sizeof(T) == sizeof(float)) return downF(v);
    else return downD(v);
  };
  T out[2] = {T(0), T(0)};
  long long i = 0, k = 0;
  bool ok = true, lastCounted = false;
  // Evaluates at one abscissa and writes point i without moving on; i must be below total, which
  // the loop makes sure of by stopping when it gets there.
  auto store = [&](T at) {
    if (eval(traj, out, at) != 0) return false;
    xs[i] = mode == kXAbscissa ? at : out[0];
    ys[i] = mode == kXAbscissa ? out[0] : mode == kYAbscissa ? at : out[1];
    return true;
  };
  const T dt = (t1 - t0) / T(npoints - 1);
  T tEnd = down(t1);
  // Keeps the lowered end from falling below the start when the two are practically equal. The
  // float accessor passes raise = false and does without this.
  if (raise && tEnd < t0) tEnd = t0;
  T t = t0;
  // Each round covers one stretch: grid points up to just before the jump, the jump from the left,
  // then from the right. With 3 points from 0 to 2 and times 0, 1, 1, 2 the result is 0, 1, 1, 2,
  // so 4 of the 5 places allocated are used.
  for (;;) {
    int has;
    T tj = static_cast<T>(atrajEvalNextJump(traj, &has));
    T tjm = down(tj);
    if (raise && tjm < t0) tjm = t0;
    bool full = false;
    while (t <= tjm) {
      if (!(ok = store(t))) break;
      ++i;
      ++k;
      if (i == total) {
        full = true;
        break;
      }
      // Computed from the point number k instead of by adding dt repeatedly, so rounding errors do
      // not pile up. k counts grid points, while i also counts the points added at jumps.
      t = t0 + T(k) * dt;
    }
    if (!ok || full) break;
    if (!(ok = store(tj))) break;
    if (tj >= tEnd) {
      lastCounted = true;
      break;
    }
    if (++i == total) break;
    // The same time is stored before and after this call. The first value belongs to the old
    // stretch and the second to the new one, which draws the jump as a vertical line.
    atrajEvalNextInterval(traj);
    if (!(ok = store(tj))) break;
    if (++i == total) break;
    t = t0 + T(k) * dt;
    // A grid point that falls on the jump is already covered by the two jump points and is left
    // out.
    if (t <= up(tj)) {
      ++k;
      t = t0 + T(k) * dt;
    }
  }
  if (!ok) {
    free(xs);
    free(ys);
    return 2;
  }
  *n = static_cast<int>(lastCounted ? i + 1 : total);
  *x = xs;
  *y = ys;
  return 1;
}

// Room for two columns of `rows` points handed to the caller, who frees them.
// False, with the error set, when there is none.
template <class T>
bool newColumnPair(int rows, T** xs, T** ys)
{
  *xs = static_cast<T*>(malloc(static_cast<size_t>(rows) * sizeof(T)));
  *ys = static_cast<T*>(malloc(static_cast<size_t>(rows) * sizeof(T)));
  // Freeing both is right even if only one failed, since free accepts null. On success each column
  // is its own block.
  if (*xs && *ys) return true;
  free(*xs);
  free(*ys);
  setError(kNoStorage, strerror(ENOMEM));
  return false;
}

int evalDoubleByType(AtrajObject* traj, double* out, double t)
{
  switch (traj->evalData->type) {
    case realRowMatrix: return atrajEvalRowR(traj, out, t);
    case doubleRowMatrix: return atrajEvalRowD(traj, out, t);
    case realMatrix: return atrajEvalRD(traj, out, t);
    default: return atrajEvalD(traj, out, t);
  }
}

}  // namespace

extern "C" {

// Delivers a signal pair as points. A return of 0 means x and y point into the trajectory and must
// not be freed, 1 means two new arrays owned by the caller, and 2 is a failure with its message
// set. A window above 0 limits the range to the last stretch of that length.
int atrajGetXYdataDiOnline(AtrajObject* traj, const char* xName, int ix, const char* yName, int iy,
                           int* n, double window, double** x, double** y)
{
  if (!traj || !n || !x || !y) {
    atrajUnexpectedNull();
    return 2;
  }
  if (!plotPrecheck(traj, ix, xName, iy, yName)) return 2;
  PlotSignal px, py;
  if (!plotSignal(traj, ix, &px) || !plotSignal(traj, iy, &py)) return 2;
  // With linear interpolation the stored rows already describe the curve exactly, provided both
  // axes come from the same rows. They are then used as they are, jumps included, instead of being
  // sampled.
  if (window <= 0 && ((px.matrix == 0 && py.method == 0) || (py.matrix == 0 && px.method == 0) ||
                      (px.matrix == py.matrix && px.method == 0 && py.method == 0))) {
    const AmatMatrix* d = plotMatrix(traj, py.matrix != 0 ? py.matrix : px.matrix);
    if (!d) return 2;
    const int rows = d->nrow;
    // Only a block of doubles with positive signs can be handed out directly; floats, row storage
    // and negated signals need a converted copy.
    if (d->type == doubleMatrix && px.sign > 0 && py.sign > 0) {
      *x = static_cast<double*>(d->data) + static_cast<long long>(px.column) * rows;
      *y = static_cast<double*>(d->data) + static_cast<long long>(py.column) * rows;
      *n = rows;
      return 0;
    }
    double* xs;
    double* ys;
    if (!newColumnPair(rows, &xs, &ys)) return 2;
    for (int r = 0; r < rows; ++r) {
      xs[r] = px.sign * element(*d, r, px.column);
      ys[r] = py.sign * element(*d, r, py.column);
    }
    *n = rows;
    *x = xs;
    *y = ys;
    return 1;
  }
  PlotMode mode;
  const char* names[2];
  int nsel;
  double t0, t1;
  if (px.matrix != 0 && py.matrix != 0) {
    const AmatMatrix* dx = plotMatrix(traj, px.matrix);
    const AmatMatrix* dy = dx ? plotMatrix(traj, py.matrix) : nullptr;
    if (!dy) return 2;
    // Two matrices may cover different times, so the union is sampled: 0 to 5 and 2 to 9 give 0 to
    // 9. Outside its own range a signal is extrapolated.
    t0 = std::fmin(element(*dx, 0, 0), element(*dy, 0, 0));
    t1 = std::fmax(element(*dx, dx->nrow - 1, 0), element(*dy, dy->nrow - 1, 0));
    mode = kBoth;
    names[0] = xName;
    names[1] = yName;
    nsel = 2;
  } else {
    mode = px.matrix == 0 ? kXAbscissa : kYAbscissa;
    const AmatMatrix* d = plotMatrix(traj, mode == kXAbscissa ? py.matrix : px.matrix);
    if (!d) return 2;
    t0 = element(*d, 0, 0);
    t1 = element(*d, d->nrow - 1, 0);
    names[0] = mode == kXAbscissa ? yName : xName;
    nsel = 1;
  }
  if (window > 0) {
    // With two matrices the window is measured from the last time of data_2, even if the signal
    // shown is stored in data_1.
    if (traj->nData == 2 && traj->data[1].nrow > 0 && traj->data[1].data && isRealType(traj->data[1].type))
      t1 = element(traj->data[1], traj->data[1].nrow - 1, 0);
    // A window of 10 on the range 0 to 100 starts at 90. One that is longer than the range leaves
    // the start alone.
    if (window < t1 - t0) t0 = t1 - window;
  }
  return sample<double>(traj, mode, names, nsel, xName, yName, t0, t1, true, n, x, y, evalDoubleByType);
}

int atrajGetXYdataDi(AtrajObject* traj, const char* xName, int ix, const char* yName, int iy, int* n,
                     double** x, double** y)
{
  return atrajGetXYdataDiOnline(traj, xName, ix, yName, iy, n, 0.0, x, y);
}

int atrajGetXYdataD(AtrajObject* traj, const char* xName, const char* yName, int* n, double** x,
                    double** y)
{
  if (!traj) {
    atrajUnexpectedNull();
    return 2;
  }
  // A name that is not found gives a negative index, which plotPrecheck reports together with the
  // name.
  return atrajGetXYdataDi(traj, xName, amatTextFind(xName, traj->name), yName,
                          amatTextFind(yName, traj->name), n, x, y);
}

int atrajGetXYdataR(AtrajObject* traj, const char* xName, const char* yName, int* n, float** x,
                    float** y)
{
  if (!traj || !n || !x || !y) {
    atrajUnexpectedNull();
    return 2;
  }
  const int ix = amatTextFind(xName, traj->name), iy = amatTextFind(yName, traj->name);
  if (!plotPrecheck(traj, ix, xName, iy, yName)) return 2;
  // Every data matrix must be a float block, not only the ones plotted, since the state built by
  // atrajEvalInit has one type for the whole trajectory.
  for (int m = 0; m < traj->nData; ++m)
    if (traj->data[m].type != realMatrix) {
      setError("Signal \"%.400s\" has not type \"%.400s\".\n", orEmpty(yName), "realMatrix");
      return 2;
    }
  PlotSignal px, py;
  if (!plotSignal(traj, ix, &px) || !plotSignal(traj, iy, &py)) return 2;
  // Unlike in the double accessor, the abscissa on the y axis is not handled as a case of its own.
  // It goes on to the sampling of two signals, where the abscissa is evaluated like any other
  // signal.
  if ((px.matrix == 0 && py.method == 0) || (px.matrix == py.matrix && px.method == 0 && py.method == 0)) {
    const AmatMatrix* d = plotMatrix(traj, py.matrix);
    if (!d) return 2;
    const int rows = d->nrow;
    float* data = static_cast<float*>(d->data);
    if (px.sign > 0 && py.sign > 0) {
      *x = data + static_cast<long long>(px.column) * rows;
      *y = data + static_cast<long long>(py.column) * rows;
      *n = rows;
      return 0;
    }
    float* xs;
    float* ys;
    if (!newColumnPair(rows, &xs, &ys)) return 2;
    for (int r = 0; r < rows; ++r) {
      xs[r] = static_cast<float>(px.sign) * data[r + static_cast<long long>(px.column) * rows];
      ys[r] = static_cast<float>(py.sign) * data[r + static_cast<long long>(py.column) * rows];
    }
    *n = rows;
    *x = xs;
    *y = ys;
    return 1;
  }
  PlotMode mode;
  const char* names[2];
  int nsel;
  float t0, t1;
  if (px.matrix != 0) {
    const AmatMatrix* dx = plotMatrix(traj, px.matrix);
    const AmatMatrix* dy = dx ? plotMatrix(traj, py.matrix) : nullptr;
    if (!dy) return 2;
    const float* ax = static_cast<const float*>(dx->data);
    const float* ay = static_cast<const float*>(dy->data);
    t0 = std::fmin(ax[0], ay[0]);
    t1 = std::fmax(ax[dx->nrow - 1], ay[dy->nrow - 1]);
    mode = kBoth;
    names[0] = xName;
    names[1] = yName;
    nsel = 2;
  } else {
    const AmatMatrix* d = plotMatrix(traj, py.matrix);
    if (!d) return 2;
    const float* a = static_cast<const float*>(d->data);
    t0 = a[0];
    t1 = a[d->nrow - 1];
    mode = kXAbscissa;
    names[0] = yName;
    nsel = 1;
  }
  // The return values mean the same as in the double accessor: 1 for arrays the caller frees, 2
  // for a failure.
  return sample<float>(traj, mode, names, nsel, xName, yName, t0, t1, false, n, x, y, atrajEvalR);
}

int atrajGetYdataR(AtrajObject* traj, const char* yName, int* n, float** x, float** y)
{
  if (!traj) {
    atrajUnexpectedNull();
    return 2;
  }
  if (traj->name.nrow < 1 || !traj->name.data) {
    setError("Trajectory has no signals and is empty.\n");
    return 2;
  }
  // Plots against the first signal, which by the layout of the object is the abscissa. Its name is
  // fetched first, so an object without names has to be refused above.
  return atrajGetXYdataR(traj, atrajGetName(traj, 0), yName, n, x, y);
}

int atrajGetYdataD(AtrajObject* traj, const char* yName, int* n, double** x, double** y)
{
  if (!traj) {
    atrajUnexpectedNull();
    return 2;
  }
  if (traj->name.nrow < 1 || !traj->name.data) {
    setError("Trajectory has no signals and is empty.\n");
    return 2;
  }
  return atrajGetXYdataD(traj, atrajGetName(traj, 0), yName, n, x, y);
}

}  // extern "C"
