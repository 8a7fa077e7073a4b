/* Glue between the array library and generated code: array descriptors over
 * the model's own storage, Boolean array operators, arrays of records,
 * enumerations, storage-order conversion for external functions, index
 * checks, the wrappers that give the Modelica library's external functions
 * with several outputs the calling form of generated code, spatialDistribution
 * over the transport buffers of the block interface, visualisation codes, the
 * coverage-analysis writer and the reset of the per-thread marks.
 *
 * Nothing here keeps state of its own; every new array is a temporary of the
 * calling thread under its current mark. */
#ifndef KXRUNTIME_GLUE_H
#define KXRUNTIME_GLUE_H

#include "delay.h"
#include "kxruntime_strings.h"
#include "matrixop.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- descriptors over existing data and Boolean arrays ------------------ */

/* Descriptors whose data pointer is the given storage (nothing is copied);
 * the sizes follow ndims and lie in the thread's Size buffer. */
RealArray RealTemporaryDense(double* data, int ndims, ...);
StringArray StringTemporaryDense(String* data, int ndims, ...);
IntegerArray IntegerTemporaryDenseOrig(int* data, int ndims, ...);
/* A new Integer temporary: each Real truncated toward zero (vrxIntegerPart).
 * A value without an Integer counterpart (NaN, beyond the 32-bit range) is
 * the conversion's runtime error. */
IntegerArray IntegerTemporaryDense(const double* data, int ndims, ...);
/* Copies the elements as 8-byte slots to dest; returns their number. */
int CopySlice(double* dest, RealArray a);

IntegerArray ANDArray(IntegerArray a, IntegerArray b);
IntegerArray ORArray(IntegerArray a, IntegerArray b);
IntegerArray NOTArray(IntegerArray a);

/* ---- arrays of records --------------------------------------------------- */

/* A record array is a RealArray whose last size is the record size in 8-byte
 * slots; a field is addressed by its byte offset within the record. */
double* RecordElement(RealArray a, ...);
int RecordSize(int i, RealArray a);
IntegerArray RecordSizes(RealArray a);
RealArray RecordLeading(RealArray a, int k, int j);
RealArray RecordArrayRealSlice(int offset, RealArray a);
IntegerArray RecordArrayIntegerSlice(int offset, RealArray a);
StringArray RecordArrayStringSlice(int offset, RealArray a);
RealArray RecordArrayRealArraySlice(int offset, RealArray a);
IntegerArray RecordArrayIntegerArraySlice(int offset, RealArray a);
StringArray RecordArrayStringArraySlice(int offset, RealArray a);

/* ---- enumerations, storage order, indices -------------------------------- */

const char* Enum2String2(int x, int leftJustified, int minwidth, StringArray names);
int Corvane_Integer_to_enumeration(int toConvert, int maxEnumValue, const char* message);

/* Row-major to column-major (1) and back (2) for external functions; the
 * result keeps the sizes r, c. Arrays of other than two dimensions are
 * returned unchanged. */
RealArray RealFakeTranspose1(RealArray a);
RealArray RealFakeTranspose2(RealArray a);
IntegerArray IntegerFakeTranspose1(IntegerArray a);
IntegerArray IntegerFakeTranspose2(IntegerArray a);

int VerifyIndex(int i, int maxVal, const char* message);

/* ---- wrappers of the Modelica library's external functions -------------- */

typedef struct ModelicaInternal_readLine_M_Result {
    const char* string;
    int endOfFile;
} ModelicaInternal_readLine_M_Result;

typedef struct ModelicaInternal_getenv_M_Result {
    const char* content;
    int exist;
} ModelicaInternal_getenv_M_Result;

typedef struct ModelicaStrings_scanInteger_M_Result {
    int nextIndex;
    int number;
} ModelicaStrings_scanInteger_M_Result;

typedef struct ModelicaStrings_scanReal_M_Result {
    int nextIndex;
    double number;
} ModelicaStrings_scanReal_M_Result;

typedef struct ModelicaStrings_scanString_M_Result {
    int nextIndex;
    const char* string;
} ModelicaStrings_scanString_M_Result;

typedef struct ModelicaStrings_scanIdentifier_M_Result {
    int nextIndex;
    const char* identifier;
} ModelicaStrings_scanIdentifier_M_Result;

ModelicaInternal_readLine_M_Result ModelicaInternal_readLine_M(const char* fileName, int lineNumber);
StringArray ModelicaInternal_readFile_M(const char* fileName);
ModelicaInternal_getenv_M_Result ModelicaInternal_getenv_M(const char* name, int convertToSlash);
StringArray ModelicaInternal_readDirectory_M(const char* directory, int nFiles);
ModelicaStrings_scanInteger_M_Result ModelicaStrings_scanInteger_M(const char* string, int startIndex,
                                                                   int unsignedNumber);
ModelicaStrings_scanReal_M_Result ModelicaStrings_scanReal_M(const char* string, int startIndex,
                                                             int unsignedNumber);
ModelicaStrings_scanString_M_Result ModelicaStrings_scanString_M(const char* string, int startIndex);
ModelicaStrings_scanIdentifier_M_Result ModelicaStrings_scanIdentifier_M(const char* string, int startIndex);

/* ---- spatialDistribution over the transport buffers ---------------------- */

typedef struct spatialDistribution_M2_Result {
    double out0;
    double out1;
} spatialDistribution_M2_Result;

/* Initialises buffer row `row` from the initial points (shifted by x) and
 * values; returns the result of the row initialisation. */
int spatialDistribution_M1(DelayStruct* transport, int row, int size, int unused, double x,
                           RealArray initialPoints, RealArray initialValues);
/* Appends the inflows (when store is set) at the position -x and returns the
 * two outflows. */
spatialDistribution_M2_Result spatialDistribution_M2(DelayStruct* transport, int row, double in0, double in1,
                                                     double x, int f, int store);

/* Test hook: replaces the transport-buffer functions that spatialDistribution
 * calls (transportIni2, transportFunction3); null restores them. */
typedef int (*VrxTransportIni)(DelayStruct* delays, int i, int n, double X0, double z0);
typedef void (*VrxTransportFunction)(DelayStruct* delays, int positive, int i, double* out0, double* out1,
                                     int put, double in0, double in1, double X);
void VrxSetTransportFunctions(VrxTransportIni ini, VrxTransportFunction function);

/* ---- other services ------------------------------------------------------- */

double PackShape(const char* shape);
double PackMaterial(double r, double g, double b, double specular);
/* Returns the thread's marks and string position to the buffer starts and
 * empties the function stack; equation code calls it between blocks. */
void PopAllMarks(void);
int ReportDummySelection(const char* const* names, const double* M, double t, int m, int n, int flags);
/* Writes "Coverage.mo" into the current directory. first holds nClasses + 1
 * entries; the element arrays are indexed from 0. Returns 0 when the file
 * cannot be opened, else the result of closing it. */
int OutputCoverageResult(const char* const* classNames, const char* const* elementTexts,
                         const int* elementTextIndex, const char* const* descriptions, const int* first,
                         const int* a, const int* b, int nClasses);

#ifdef __cplusplus
}
#endif

#endif
