/* Named-matrix files: a sequence of named two-dimensional matrices in a text
 * encoding ("#1" files) or in the binary level-4 MAT encoding, opened by an
 * "Aclass" class matrix when the file belongs to a class. Holds the matrix
 * record, the read and write handles, the text-table helpers and the
 * process-wide error text amatError, which every failing function of the
 * matrix and trajectory libraries fills; these functions never print. */
#ifndef AMAT_H
#define AMAT_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Matrix types (values stored in AmatMatrix.type). */
enum {
  voidMatrix = 0,
  integerMatrix = 1,
  realMatrix = 2,
  doubleMatrix = 3,
  charMatrix = 4,
  realRowMatrix = 5,
  doubleRowMatrix = 6
};

/* Storage of the matrices after the class matrix in a binary file. */
enum { binNormal = 0, binTrans = 1 };

typedef struct AmatMatrix {
  char* name;    /* allocated, NULL: not set */
  int nrow;
  int ncol;      /* charMatrix: length of the longest row */
  int type;
  void* data;    /* column-major block, or row pointers (char and row matrices) */
  int nrowMax;   /* row pointers allocated (row matrices) */
  int nrowRead;  /* rows filled by reading; search start of amatTextFind */
} AmatMatrix;

typedef struct AmatGetFile {
  char* name;
  FILE* file;
  int format;            /* 0 text, 1 binary */
  int binTrans;
  AmatMatrix classMatrix;
  int headerPending;
  int pendingPrecision;
  AmatMatrix header;
} AmatGetFile;

typedef struct AmatReadEntry {
  AmatMatrix* matrix;
  int required;
  int rowDim;
  int colDim;
  int rowIndex;
  int colIndex;
  int present;
} AmatReadEntry;

typedef struct AmatPutFile {
  char* name;
  FILE* file;
  int format;
  int bstruct;
  int isFile;
  int header[5];         /* type, mrows, ncols, imagf, namlen */
  char* rowName;
  fpos_t headerPos;
  int rowType;
  int rowNcol;
  int rowCount;
  int patchState;        /* 0 off, 1 armed, 2 position known, 3 value pending */
  fpos_t patchPos;
  double patchValue;
  int patchType;         /* 5 float, 6 double */
} AmatPutFile;

typedef struct AmatWriteEntry {
  AmatMatrix* matrix;
  int commentColumn;
  char** rowComments;
  const char* header;
} AmatWriteEntry;

#define AMAT_ERROR_SIZE 1500
extern char amatError[AMAT_ERROR_SIZE];
extern const char* const amatTypeValue[8];

/* Matrix record */
AmatMatrix* amatNew(void);
void amatInit(AmatMatrix* m);
void amatInitValue(char* name, int nrow, int ncol, int type, void* data, AmatMatrix* m);
void amatDel(AmatMatrix* m);
const char* amatErrorFunction(void);
void amatUnexpectedNull(void);

/* Reading */
int amatGetOpen(const char* fileName, const char* className, const char* version,
                AmatGetFile* file);
void amatGetClose(AmatGetFile* file);
char* amatGetClass(AmatGetFile* file);
char* amatGetVersion(AmatGetFile* file);
char* amatGetDescr(AmatGetFile* file);
int amatGetMatrix(AmatGetFile* file, AmatMatrix* m);
/* precision: 0 keeps what the file stores; for a voidMatrix request 2
 * delivers floats and 3 doubles; for a doubleMatrix or doubleRowMatrix
 * request 3 delivers doubles also from stored floats (else they stay floats
 * and the caller must look at the type delivered). */
int amatGetMatrixP(AmatGetFile* file, AmatMatrix* m, int precision);
int amatGetMatrixP2(AmatGetFile* file, AmatMatrix* m, int precision, fpos_t* position);
int amatGetMatrixP3(AmatGetFile* file, AmatMatrix* m, int precision, fpos_t* position,
                    int trimBlanks);
char* amatGetName(AmatGetFile* file, int* eof);
int amatRead(const char* fileName, AmatMatrix* m);
int amatReadAll(const char* fileName, const char* className, const char* version,
                AmatReadEntry* table, int n);
int amatReadAll2(AmatGetFile* file, AmatReadEntry* table, int n);
/* As amatReadAll and amatReadAll2, every matrix read with the precision
 * given: with 3 a matrix asked for as doubles is delivered as doubles
 * whatever numbers the file stores, so a reader that takes its data as
 * doubles never meets another element size. */
int amatReadAllP(const char* fileName, const char* className, const char* version,
                 AmatReadEntry* table, int n, int precision);
int amatReadAll2P(AmatGetFile* file, AmatReadEntry* table, int n, int precision);

/* Writing */
int amatPutOpen(const char* fileName, int format, int bstruct, const char* className,
                const char* version, const char* description, AmatPutFile* file);
void amatPutConnect(FILE* stream, const char* fileName, AmatPutFile* file);
void amatPutClose(AmatPutFile* file);
/* The close of a file written whole: as amatPutClose, and 1 (amatError
 * naming the file) when the system refuses the stream's last bytes or the
 * close, as on a full disk. */
int amatPutFinish(AmatPutFile* file);
int amatPutMatrixD2(AmatPutFile* file, const char* header, char** rowComments,
                    int commentColumn, char padding, AmatMatrix m);
int amatPutMatrixD(AmatPutFile* file, const char* header, char** rowComments,
                   int commentColumn, AmatMatrix m);
int amatPutMatrix(AmatPutFile* file, AmatMatrix m);
int amatPutMatrixPadding(AmatPutFile* file, char padding, AmatMatrix m);
int amatPutRinit(AmatPutFile* file, const char* name, int ncol, int type);
int amatPutRreal(AmatPutFile* file, const float* row);
int amatPutRdouble(AmatPutFile* file, const double* row);
int amatPutRclose(AmatPutFile* file);
int amatWrite(const char* fileName, int format, AmatMatrix m);
int amatWriteAll(const char* fileName, int format, const char* className,
                 const char* version, const char* description, AmatWriteEntry* table, int n);
int writeStringAndPossiblyEndl(FILE* stream, const char* text, int lineBreak, int escape);

/* Text tables */
void amatTextDel(char** rows, int n);
char** amatTextGen(const char* prefix, int n);
char** amatTextGenElem(char** rows, const char* prefix, int from, int to);
char** amatTextResize(char** rows, int oldN, int newN, const char* prefix);
int amatTextFind(const char* name, AmatMatrix m);
int* amatTextIndex(int strict, AmatMatrix names, AmatMatrix wanted);

#ifdef __cplusplus
}
#endif

#endif
