/* matrixop: the array library of generated code. Real, Integer and String
 * arrays are small descriptors (number of dimensions, sizes, row-major data)
 * passed by value; every temporary comes from the calling thread's stack
 * buffers and is released by moving a MemoryMark back.
 *
 * Process-wide state owned here: the non-temporary buffers (RealbufferNon,
 * IntegerbufferNon, SizebufferNon, StringbufferNon, simplestringNon) with
 * their positions currentMarkNon and startstringmarkNon. They are never
 * released and are not locked. */
#ifndef MATRIXOP_H
#define MATRIXOP_H

#include <stdarg.h>

#include "kxruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An element of a String array: the text is not owned by the array. */
typedef const char* String;

typedef struct RealArray {
    int ndims;
    int* dims;
    double* data;
} RealArray;

/* Integer and Boolean arrays. */
typedef struct IntegerArray {
    int ndims;
    int* dims;
    int* data;
} IntegerArray;

typedef struct StringArray {
    int ndims;
    int* dims;
    String* data;
} StringArray;

/* ---- process-wide non-temporary buffers -------------------------------- */

enum {
    VRX_REAL_BUFFER_NON_SIZE = 70000,
#if VRX_WINDOWS_BUILD
    VRX_INTEGER_BUFFER_NON_SIZE = 50000,
    VRX_SIZE_BUFFER_NON_SIZE = 50000,
#else
    VRX_INTEGER_BUFFER_NON_SIZE = 500000,
    VRX_SIZE_BUFFER_NON_SIZE = 500000,
#endif
    VRX_STRING_BUFFER_NON_SIZE = 10000,
    VRX_SIMPLE_STRING_NON_SIZE = 100000
};

extern double RealbufferNon[VRX_REAL_BUFFER_NON_SIZE];
extern int IntegerbufferNon[VRX_INTEGER_BUFFER_NON_SIZE];
extern int SizebufferNon[VRX_SIZE_BUFFER_NON_SIZE];
extern String StringbufferNon[VRX_STRING_BUFFER_NON_SIZE];
extern double* const EndRealbufferNon;
extern int* const EndIntegerbufferNon;
extern int* const EndSizebufferNon;
extern String* const EndStringbufferNon;
/* Only place moves; nothing ever moves it back. */
extern MemoryMark currentMarkNon;

/* Texts that must outlive every mark (ConvertToNonTempString). */
extern char simplestringNon[VRX_SIMPLE_STRING_NON_SIZE];
extern char* const EndsimplestringNon;
extern char* startstringmarkNon;

/* ---- marks and allocators ---------------------------------------------- */

MemoryMark PushMark(void);
MemoryMark* RePushMark(MemoryMark* mark);
void Release(void);
void PopMark(MemoryMark mark);

double* RealTemp(int n);
int* IntegerTemp(int n);
int* SizeTemp(int n);
String* StringTemp(int n);
double* RealNonTemp(int n);
int* IntegerNonTemp(int n);
int* SizeNonTemp(int n);
String* StringNonTemp(int n);

/* Product of the sizes; -1 when a size is negative or the product leaves the
 * 32-bit range, which every allocator refuses as exhaustion. */
int CommonNrElements(int ndims, const int* dims);
int RealNrElements(RealArray a);
int IntegerNrElements(IntegerArray a);
int StringNrElements(StringArray a);
int RealMatchingSizes(RealArray a, RealArray b);
int IntegerMatchingSizes(IntegerArray a, IntegerArray b);
int StringMatchingSizes(StringArray a, StringArray b);
/* Row-major offset of the next ndims 1-based indices of args. */
int FindIndex(int ndims, const int* dims, va_list args);

/* ---- descriptor constructors ------------------------------------------- */

RealArray RealVaTemporarySize(int ndims, va_list args);
RealArray RealVaTemporary(int ndims, va_list args);
RealArray RealVaNonTemporarySize(int ndims, va_list args);
RealArray RealVaNonTemporary(int ndims, va_list args);
IntegerArray IntegerVaTemporarySize(int ndims, va_list args);
IntegerArray IntegerVaTemporary(int ndims, va_list args);
IntegerArray IntegerVaNonTemporarySize(int ndims, va_list args);
IntegerArray IntegerVaNonTemporary(int ndims, va_list args);
StringArray StringVaTemporarySize(int ndims, va_list args);
StringArray StringVaTemporary(int ndims, va_list args);
StringArray StringVaNonTemporarySize(int ndims, va_list args);
StringArray StringVaNonTemporary(int ndims, va_list args);

RealArray RealTemporary(int ndims, ...);
RealArray RealNonTemporary(int ndims, ...);
IntegerArray IntegerTemporary(int ndims, ...);
IntegerArray IntegerNonTemporary(int ndims, ...);
StringArray StringTemporary(int ndims, ...);
StringArray StringNonTemporary(int ndims, ...);

RealArray RealTemporaryMatrix(int r, int c);
IntegerArray IntegerTemporaryMatrix(int r, int c);
StringArray StringTemporaryMatrix(int r, int c);
RealArray RealTemporaryVector(int n);
IntegerArray IntegerTemporaryVector(int n);
StringArray StringTemporaryVector(int n);
RealArray RealMatch(RealArray a);
IntegerArray IntegerMatch(IntegerArray a);
StringArray StringMatch(StringArray a);

/* ---- construction, element access, sizes ------------------------------- */

RealArray RealScalarArray(int n, ...);
IntegerArray IntegerScalarArray(int n, ...);
StringArray StringScalarArray(int n, ...);
RealArray RealArrayArray(int n, ...);
IntegerArray IntegerArrayArray(int n, ...);
StringArray StringArrayArray(int n, ...);
RealArray RealPromoteScalar(double x, int n);
IntegerArray IntegerPromoteScalar(int x, int n);
StringArray StringPromoteScalar(String x, int n);
RealArray RealCopy(RealArray a);
IntegerArray IntegerCopy(IntegerArray a);
StringArray StringCopy(StringArray a);

double RealElement(RealArray a, ...);
int IntegerElement(IntegerArray a, ...);
String StringElement(StringArray a, ...);
void SetRealElement(double x, RealArray a, ...);
void SetIntegerElement(int x, IntegerArray a, ...);
void SetStringElement(String x, StringArray a, ...);

int RealSize(RealArray a, int i);
int IntegerSize(IntegerArray a, int i);
int StringSize(StringArray a, int i);
IntegerArray RealSizes(RealArray a);
IntegerArray IntegerSizes(IntegerArray a);
IntegerArray StringSizes(StringArray a);

void RealAssign(RealArray a, RealArray b);
void IntegerAssign(IntegerArray a, IntegerArray b);
void StringAssign(StringArray a, StringArray b);
void RealWrite(RealArray a);
void IntegerWrite(IntegerArray a);
void StringWrite(StringArray a);

double Realscalar(RealArray a);
int Integerscalar(IntegerArray a);
String Stringscalar(StringArray a);
RealArray Realvector(RealArray a);
IntegerArray Integervector(IntegerArray a);
StringArray Stringvector(StringArray a);
RealArray Realmatrix(RealArray a);
IntegerArray Integermatrix(IntegerArray a);
StringArray Stringmatrix(StringArray a);
RealArray RealPromote(RealArray a, int n);
IntegerArray IntegerPromote(IntegerArray a, int n);
StringArray StringPromote(StringArray a, int n);

/* ---- subscripts, concatenation, filling -------------------------------- */

/* Kind codes of a subscript item. */
enum {
    VRX_SUB_ALL = 0,    /* ":" */
    VRX_SUB_RANGE = 1,  /* start, stop */
    VRX_SUB_RANGE3 = 2, /* start, step, stop */
    VRX_SUB_VECTOR = 3, /* IntegerArray */
    VRX_SUB_INDEX = 4,  /* index */
    VRX_SUB_END = 5
};
enum { num_VA_handler = 100 };

typedef struct SubscriptSpec {
    int kind;
    int index;
    int start;
    int step;
    int stop;
    IntegerArray vector;
} SubscriptSpec;

SubscriptSpec* HandleVaList(va_list list, SubscriptSpec* records, int capacity);

RealArray RealGetSub(RealArray a, ...);
IntegerArray IntegerGetSub(IntegerArray a, ...);
StringArray StringGetSub(StringArray a, ...);
void RealPutSub(RealArray b, RealArray out, ...);
void IntegerPutSub(IntegerArray b, IntegerArray out, ...);
void StringPutSub(StringArray b, StringArray out, ...);
/* The copies behind GetSub (subscripted -> compact) and PutSub (compact ->
 * subscripted). Offsets count blocks of L elements; the compact array comes
 * first in both. */
void RealFromSub(int resOffset, int resDim, int srcOffset, int srcDim, int L,
                 const SubscriptSpec* spec, RealArray res, RealArray src);
void IntegerFromSub(int resOffset, int resDim, int srcOffset, int srcDim, int L,
                    const SubscriptSpec* spec, IntegerArray res, IntegerArray src);
void StringFromSub(int resOffset, int resDim, int srcOffset, int srcDim, int L,
                   const SubscriptSpec* spec, StringArray res, StringArray src);
void RealToSub(int srcOffset, int srcDim, int outOffset, int outDim, int L,
               const SubscriptSpec* spec, RealArray src, RealArray out);
void IntegerToSub(int srcOffset, int srcDim, int outOffset, int outDim, int L,
                  const SubscriptSpec* spec, IntegerArray src, IntegerArray out);
void StringToSub(int srcOffset, int srcDim, int outOffset, int outDim, int L,
                 const SubscriptSpec* spec, StringArray src, StringArray out);

RealArray RealCat(int k, int n, ...);
IntegerArray IntegerCat(int k, int n, ...);
StringArray StringCat(int k, int n, ...);
RealArray RealFillAssign(RealArray a, double x);
IntegerArray IntegerFillAssign(IntegerArray a, int x);
StringArray StringFillAssign(StringArray a, String x);
RealArray RealFill(double x, int ndims, ...);
IntegerArray IntegerFill(int x, int ndims, ...);
StringArray StringFill(String x, int ndims, ...);
RealArray RealFillArray(RealArray a, int n, ...);
IntegerArray IntegerFillArray(IntegerArray a, int n, ...);
StringArray StringFillArray(StringArray a, int n, ...);

/* ---- arithmetic and matrix functions ------------------------------------ */

RealArray RealAddAssign(RealArray res, RealArray a, RealArray b);
IntegerArray IntegerAddAssign(IntegerArray res, IntegerArray a, IntegerArray b);
RealArray RealAdd(RealArray a, RealArray b);
IntegerArray IntegerAdd(IntegerArray a, IntegerArray b);
RealArray RealSubtractAssign(RealArray res, RealArray a, RealArray b);
IntegerArray IntegerSubtractAssign(IntegerArray res, IntegerArray a, IntegerArray b);
RealArray RealSubtract(RealArray a, RealArray b);
IntegerArray IntegerSubtract(IntegerArray a, IntegerArray b);
RealArray RealScaleAssign(RealArray res, RealArray a, double x);
IntegerArray IntegerScaleAssign(IntegerArray res, IntegerArray a, int x);
RealArray RealScale(RealArray a, double x);
IntegerArray IntegerScale(IntegerArray a, int x);
RealArray RealScaleDiv(RealArray a, double x);
RealArray RealMinusAssign(RealArray res, RealArray a);
IntegerArray IntegerMinusAssign(IntegerArray res, IntegerArray a);
RealArray RealMinus(RealArray a);
IntegerArray IntegerMinus(IntegerArray a);

double Realsum(RealArray a);
int Integersum(IntegerArray a);
double Realproduct(RealArray a);
int Integerproduct(IntegerArray a);
double Realmax(RealArray a);
int Integermax(IntegerArray a);
double Realmin(RealArray a);
int Integermin(IntegerArray a);
double RealAbssum(RealArray a);
int IntegerAbssum(IntegerArray a);
double RealAbssumDiff(RealArray a, RealArray b);

RealArray RealMultiplyMMAssign(RealArray res, RealArray a, RealArray b);
IntegerArray IntegerMultiplyMMAssign(IntegerArray res, IntegerArray a, IntegerArray b);
RealArray RealMultiplyMVAssign(RealArray res, RealArray a, RealArray b);
IntegerArray IntegerMultiplyMVAssign(IntegerArray res, IntegerArray a, IntegerArray b);
RealArray RealMultiplyVMAssign(RealArray res, RealArray a, RealArray b);
IntegerArray IntegerMultiplyVMAssign(IntegerArray res, IntegerArray a, IntegerArray b);
double RealMultiplyVV(RealArray a, RealArray b);
int IntegerMultiplyVV(IntegerArray a, IntegerArray b);
RealArray RealMultiplyMM(RealArray a, RealArray b);
IntegerArray IntegerMultiplyMM(IntegerArray a, IntegerArray b);
RealArray RealMultiplyMV(RealArray a, RealArray b);
IntegerArray IntegerMultiplyMV(IntegerArray a, IntegerArray b);
RealArray RealMultiplyVM(RealArray a, RealArray b);
IntegerArray IntegerMultiplyVM(IntegerArray a, IntegerArray b);

RealArray Realtranspose(RealArray a);
IntegerArray Integertranspose(IntegerArray a);
StringArray Stringtranspose(StringArray a);
RealArray Realouterproduct(RealArray a, RealArray b);
IntegerArray Integerouterproduct(IntegerArray a, IntegerArray b);
RealArray Realsymmetric(RealArray a);
IntegerArray Integersymmetric(IntegerArray a);
StringArray Stringsymmetric(StringArray a);
RealArray Realdiagonal(RealArray v);
IntegerArray Integerdiagonal(IntegerArray v);
RealArray Realcross(RealArray x, RealArray y);
IntegerArray Integercross(IntegerArray x, IntegerArray y);
RealArray Realskew(RealArray x);
IntegerArray Integerskew(IntegerArray x);
RealArray RealIdentity(int n);
IntegerArray IntegerIdentity(int n);
IntegerArray identity(int n);
RealArray RealPow(RealArray a, int n);
IntegerArray IntegerPow(IntegerArray a, int n);
RealArray RealRange(double start, double stop, double step);
IntegerArray IntegerRange(int start, int stop, int step);
RealArray linspace(double x1, double x2, int n);
RealArray RealConvertInteger(IntegerArray a);
IntegerArray IntegerConvertReal(RealArray a);

/* ---- storage order, leading sub-arrays, vector when -------------------- */

void RealCopyMajor(RealArray d, int p, RealArray s, int q, int stride, int depth);
void IntegerCopyMajor(IntegerArray d, int p, IntegerArray s, int q, int stride, int depth);
void StringCopyMajor(StringArray d, int p, StringArray s, int q, int stride, int depth);
void RealSwitchMajorAssign(RealArray d, RealArray s);
void IntegerSwitchMajorAssign(IntegerArray d, IntegerArray s);
void StringSwitchMajorAssign(StringArray d, StringArray s);
RealArray RealSwitchMajor(RealArray a);
IntegerArray IntegerSwitchMajor(IntegerArray a);
StringArray StringSwitchMajor(StringArray a);
RealArray RealLeading(int n, int k, RealArray a);
IntegerArray IntegerLeading(int n, int k, IntegerArray a);
StringArray StringLeading(int n, int k, StringArray a);

int VectorWhenHandle(IntegerArray cond, IntegerArray eval, IntegerArray armed, int enable,
                     int* fired);

/* Stores the next column of a row-major pointer matrix with rows of length
 * ld: the counter k advances by one, then pointer i (null beyond m) goes to
 * row i, column k. */
void appendVector(void** matrix, int ld, int n, int* k, void* const* pointers, int m);

#ifdef __cplusplus
}

/* The bodies of the runtime's variadic entries (here and in the glue of
 * generated code): the list opened after `last`, handed as `ap` to the
 * expression (or statement) that reads it, closed again. VRX_VA_CALL returns
 * the expression's value. */
#define VRX_VA_CALL(last, expr) \
    va_list ap;                 \
    va_start(ap, last);         \
    auto result_ = (expr);      \
    va_end(ap);                 \
    return result_
#define VRX_VA_DO(last, statement) \
    va_list ap;                    \
    va_start(ap, last);            \
    statement;                     \
    va_end(ap)
#endif

#endif /* MATRIXOP_H */
