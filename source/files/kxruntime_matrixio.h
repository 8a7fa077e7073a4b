/* kxruntime_matrixio: Real, Integer and String arrays of generated code read
 * from and written to named-matrix files. The readers scan a file from its
 * start to the matrix asked for and hand back array temporaries of the calling
 * thread; the writers store arrays in the binary encoding. Arrays of more than
 * two dimensions travel as one column of all elements behind a size matrix
 * named after the array with ".size" appended.
 *
 * Every failure is a runtime error except the result of writeMatrix. Each
 * thread keeps at most one matrix read from a file between calls (released by
 * its next read), so that an error raised while its elements are copied loses
 * no memory. */
#ifndef KXRUNTIME_MATRIXIO_H
#define KXRUNTIME_MATRIXIO_H

#include "amat.h"
#include "matrixop.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Array type codes of writeArrays. */
enum { VRX_WRITE_INTEGER = 1, VRX_WRITE_REAL = 3, VRX_WRITE_STRING = 4 };

RealArray readMatrix(const char* fileName, const char* matrixName, int rows, int cols);
IntegerArray readMatrixSize(const char* fileName, const char* matrixName);
StringArray readMATmatrices_M(const char* fileName);

RealArray RealReadArray(const char* fileName, const char* matrixName, int ndims);
double RealReadScalar(const char* fileName, const char* matrixName);
IntegerArray IntegerReadArray(const char* fileName, const char* matrixName, int ndims);
int IntegerReadScalar(const char* fileName, const char* matrixName);
StringArray StringReadArray(const char* fileName, const char* matrixName, int ndims);
String StringReadScalar(const char* fileName, const char* matrixName);

int writeSize(AmatPutFile* out, int ndims, const int* sizes, const char* name);
/* n entries of: name (const char*), type code (int), ndims (int), then the
 * value: for ndims 0 a double, an int or a const char*; else the descriptor
 * (RealArray, IntegerArray or StringArray) by value. */
void writeArrays(const char* fileName, int n, ...);
int writeMatrix(const char* fileName, const char* matrixName, int append, RealArray m);

#ifdef __cplusplus
}
#endif

#endif /* KXRUNTIME_MATRIXIO_H */
