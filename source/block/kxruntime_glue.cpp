// Glue between the array library and generated code: dense views, Boolean
// arrays, record arrays, enumerations, storage order for external functions,
// the wrappers of the Modelica library's multi-output external functions,
// spatialDistribution, visualisation codes, the coverage writer and the reset
// of the thread's marks. Runtime errors leave through AssertModelicaF and
// longjmp: no frame here holds an object with a destructor.
#include "kxruntime_glue.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ModelicaInternal.h"
#include "ModelicaStrings.h"
#include "kxruntime.h"
#include "kxruntime_math.h"

namespace {

// The transport buffers of the delay library, replaceable by tests.
VrxTransportIni useTransportIni = transportIni2;
VrxTransportFunction useTransportFunction = transportFunction3;

// ---- descriptors of the three families, for the shared templates ----------

template <class A> struct Family;
// The primary template has no definition, so using a shared template with a descriptor type that
// has no specialisation fails at compile time.
template <> struct Family<RealArray> {
    static RealArray sizes(int n, va_list args) { return RealVaTemporarySize(n, args); }
    static double* elements(int n) { return RealTemp(n); }
    static int count(RealArray a) { return RealNrElements(a); }
    static int matching(RealArray a, RealArray b) { return RealMatchingSizes(a, b); }
    // This text is handed to AssertModelicaF by arrayFieldSlice, so it names that function's
    // variables.
    static constexpr const char* kMatching = "RealMatchingSizes(elemi,elem)";
};
template <> struct Family<IntegerArray> {
    static IntegerArray sizes(int n, va_list args) { return IntegerVaTemporarySize(n, args); }
    static int* elements(int n) { return IntegerTemp(n); }
    static int count(IntegerArray a) { return IntegerNrElements(a); }
    static int matching(IntegerArray a, IntegerArray b) { return IntegerMatchingSizes(a, b); }
    static constexpr const char* kMatching = "IntegerMatchingSizes(elemi,elem)";
};
template <> struct Family<StringArray> {
    static StringArray sizes(int n, va_list args) { return StringVaTemporarySize(n, args); }
    static String* elements(int n) { return StringTemp(n); }
    static int count(StringArray a) { return StringNrElements(a); }
    static int matching(StringArray a, StringArray b) { return StringMatchingSizes(a, b); }
    static constexpr const char* kMatching = "StringMatchingSizes(elemi,elem)";
};

// Only the sizes are temporary. The descriptor points at the caller's data without copying it, so
// it must not be used after that data is gone, and writes through it reach the original.
template <class A, class T> A denseOver(T* data, int ndims, va_list args)
{
    A a = Family<A>::sizes(ndims, args);
    a.data = data;
    return a;
}

// A temporary with the given sizes (copied into the Size buffer).
template <class A> A temporaryOfSizes(int ndims, const int* dims)
{
    A a;
    a.ndims = ndims;
    // The sizes get their own storage, so a later change to the result's dims leaves the source
    // descriptor alone.
    a.dims = SizeTemp(ndims);
    for (int i = 0; i < ndims; ++i) {
        a.dims[i] = dims[i];
    }
    a.data = Family<A>::elements(CommonNrElements(ndims, a.dims));
    return a;
}

// ---- records -----------------------------------------------------------------

constexpr int kSlot = 8;

// The outcome is returned as well as asserted, so a caller can back out before it uses dims[ndims
// - 1] of an array without dimensions.
bool checkRecordArray(RealArray a)
{
    const bool ok = a.ndims >= 1;
    AssertModelicaF(ok ? 1 : 0, "a.ndims>=1", "Error in record logic");
    return ok;
}

// Number of records: the product of all sizes but the record size.
int recordCount(RealArray a)
{
    // The last dimension counts the slots of one record. Sizes {2, 3, 5} therefore mean 2 * 3 = 6
    // records of 5 slots each.
    return CommonNrElements(a.ndims - 1, a.dims);
}

// The offset is in bytes within one record. With 5 slots per record the stride is 5 * 8 = 40
// bytes, so record 2 at offset 16 lies 96 bytes into the data. The stride is widened to long long
// so that the multiplication by the record number is not done in int.
const char* recordAddress(RealArray a, int record, int offset)
{
    const long long stride = static_cast<long long>(a.dims[a.ndims - 1]) * kSlot;
    return reinterpret_cast<const char*>(a.data) + record * stride + offset;
}

// Collects one scalar field from each record into a dense array with the record dimension removed:
// sizes {2, 3, 5} give a 2 by 3 result.
template <class A, class T> A scalarFieldSlice(int offset, RealArray a)
{
    A res;
    res.ndims = 0;
    res.dims = nullptr;
    res.data = nullptr;
    if (!checkRecordArray(a)) {
        return res;
    }
    res = temporaryOfSizes<A>(a.ndims - 1, a.dims);
    const int n = recordCount(a);
    for (int i = 0; i < n; ++i) {
        // The field is copied as bytes because the storage is declared as double but may hold an
        // int or a string pointer here. For strings only the pointer is copied, so the text stays
        // shared with the record.
        memcpy(&res.data[i], recordAddress(a, i, offset), sizeof(T));
    }
    return res;
}

// Here the field is itself an array descriptor stored inside the record. The elements it points at
// are gathered into one dense array, whose sizes are the outer sizes followed by those of the
// field.
template <class A> A arrayFieldSlice(int offset, RealArray a)
{
    A res;
    res.ndims = 0;
    res.dims = nullptr;
    res.data = nullptr;
    // The inner sizes are read from record 0, so without a record there is no way to know the
    // shape of the result.
    const bool nonEmpty = a.ndims >= 1 && RealNrElements(a) > 0;
    AssertModelicaF(nonEmpty ? 1 : 0, "RealNrElements(a)>0", "Can only make record slices of non-empty arrays");
    if (!nonEmpty) {
        return res;
    }
    A elem;
    memcpy(&elem, recordAddress(a, 0, offset), sizeof elem);
    const int outer = a.ndims - 1;
    // Four records that each hold a 2 by 3 field give res.ndims = 1 + 2 and sizes {4, 2, 3}, which
    // is 24 elements, or lenA = 4 times lenElem = 6.
    res.ndims = outer + elem.ndims;
    res.dims = SizeTemp(res.ndims);
    for (int i = 0; i < outer; ++i) {
        res.dims[i] = a.dims[i];
    }
    for (int i = 0; i < elem.ndims; ++i) {
        res.dims[outer + i] = elem.dims[i];
    }
    const int lenTemp = CommonNrElements(res.ndims, res.dims);
    const int lenA = recordCount(a);
    const int lenElem = Family<A>::count(elem);
    // The right-hand product is computed in long long, so it cannot wrap in int and agree with
    // lenTemp by accident.
    AssertModelicaF(static_cast<long long>(lenTemp) == static_cast<long long>(lenA) * lenElem ? 1 : 0,
                    "lenTemp==lenA*lenElem", "Consistency");
    res.data = Family<A>::elements(lenTemp);
    for (int i = 0; i < lenA; ++i) {
        A elemi;
        memcpy(&elemi, recordAddress(a, i, offset), sizeof elemi);
        // Each descriptor is compared with that of record 0, because lenElem was taken from there.
        // On a mismatch the copy loop below does not run, so elemi.data is never read with a
        // length that belongs to another record.
        const int homogenous = Family<A>::matching(elemi, elem);
        AssertModelicaF(homogenous, Family<A>::kMatching, "Can only slice homogenous record arrays");
        for (int k = 0; homogenous && k < lenElem; ++k) {
            // Record i fills the block that starts at i * lenElem. With lenElem = 6, element 1 of
            // record 2 goes to index 13.
            res.data[static_cast<long long>(i) * lenElem + k] = elemi.data[k];
        }
    }
    return res;
}

// ---- storage order -------------------------------------------------------------

template <class A> A storageTranspose(A a, bool toColumnMajor)
{
    // Only matrices differ between the two storage orders. Other arrays come back as the same
    // descriptor, still sharing their data, while a matrix comes back as a new temporary.
    if (a.ndims != 2) {
        return a;
    }
    const int r = a.dims[0];
    const int c = a.dims[1];
    // The result keeps the sizes r by c. Only the order of the elements in memory changes, so it
    // must not be indexed as an ordinary array after conversion to column order.
    A res = temporaryOfSizes<A>(2, a.dims);
    for (int i = 0; i < r; ++i) {
        for (int j = 0; j < c; ++j) {
            // For a 2 by 3 matrix, element (1, 0) has row-major index 3 and column-major index 1.
            // Data 1 2 3 4 5 6 thus becomes 1 4 2 5 3 6 in column order.
            const long long rowMajor = static_cast<long long>(i) * c + j;
            const long long columnMajor = static_cast<long long>(j) * r + i;
            if (toColumnMajor) {
                res.data[columnMajor] = a.data[rowMajor];
            } else {
                res.data[rowMajor] = a.data[columnMajor];
            }
        }
    }
    return res;
}

// ---- Boolean arrays -----------------------------------------------------------

template <class Op> IntegerArray booleanPair(IntegerArray a, IntegerArray b, const char* message, Op op)
{
    const int matching = IntegerMatchingSizes(a, b);
    AssertModelicaF(matching, "IntegerMatchingSizes(a,b)", message);
    IntegerArray res = temporaryOfSizes<IntegerArray>(a.ndims, a.dims);
    const int n = IntegerNrElements(a);
    for (int i = 0; i < n; ++i) {
        // The test of matching comes first, so b is not read when its sizes differ and the result
        // is then all 0. Operands count as true when they are not zero, and results are exactly 0
        // or 1.
        res.data[i] = matching && op(a.data[i] != 0, b.data[i] != 0) ? 1 : 0;
    }
    return res;
}

// ---- visualisation ----------------------------------------------------------------

struct ShapeCode {
    const char* name;
    int code;
};
// Both spellings of the last shape share one code. PackShape looks names up here before it tries
// to read the text as a number.
constexpr ShapeCode kShapes[] = {
    {"box", 101},      {"sphere", 102},    {"cylinder", 103},     {"cone", 104},   {"pipe", 105},
    {"beam", 106},     {"wirebox", 107},   {"gearwheel", 108},    {"vector", 109}, {"pipecylinder", 110},
    {"spring", 111},   {"tire", 112},      {"tyre", 112},
};

// A colour component in 0 .. limit after scaling, truncated toward zero.
int packedComponent(double v, double scale, int limit)
{
    // With scale 100, an input of 0.5 gives 49.5 and so 49, and 1.0 gives 99.5 and so 99. With
    // scale 10, 1.0 gives 9.
    const double t = trunc(scale * v - 0.5);
    // The negated comparison also sends NaN to 0.
    if (!(t > 0.0)) {
        return 0;
    }
    // The limit is applied before the cast, because converting a double outside the range of int
    // is undefined.
    return t > limit ? limit : static_cast<int>(t);
}

// ---- function stack around a wrapped call -----------------------------------------

struct FramePush {
    // The frame is linked into the thread's list by address, so this struct must stay alive until
    // popFrame has run.
    FunctionNameFrame frame;
    int savedCount;
};

void pushFrame(FramePush* p, const char* name)
{
    VrxThreadData* td = VRX_GetThreadData();
    p->frame.name = name;
    p->frame.next = td->functionStack;
    // The count is saved with the frame so that popFrame can return it to its value before the
    // call, whatever the call added.
    p->savedCount = td->externalObjectCount;
    td->functionStack = &p->frame;
}

void popFrame(const FramePush* p)
{
    VrxThreadData* td = VRX_GetThreadData();
    // This unlinks down to the saved successor instead of removing the current top, so frames left
    // above this one go too. Pushes and pops must therefore nest.
    td->functionStack = p->frame.next;
    td->externalObjectCount = p->savedCount;
}

}  // namespace

extern "C" {

// ---- strings that outlive every mark -----------------------------------------------

// Literals and strings already outside the thread's simple-string buffer stay
// where they are; a temporary is copied into the process-wide area, which is
// never released (and not locked: one thread at a time).
const char* ConvertToNonTempString(const char* s)
{
    VrxThreadData* td = VRX_GetThreadData();
    if (td == nullptr || s == nullptr || td->simplestring == nullptr) {
        return s;
    }
    // The addresses are compared as integers because s may belong to an unrelated object, for
    // which ordering raw pointers is not well defined.
    const uintptr_t sp = reinterpret_cast<uintptr_t>(s);
    if (sp < reinterpret_cast<uintptr_t>(td->simplestring) || sp >= reinterpret_cast<uintptr_t>(td->Endsimplestring)) {
        return s;
    }
    const size_t n = strlen(s);
    const size_t left = static_cast<size_t>(EndsimplestringNon - startstringmarkNon);
    // The terminator is counted, and one further byte is kept free: with 10 bytes left, the
    // longest string accepted has 8 characters.
    if (n + 1 >= left) {
        AssertModelicaF(0, "startstringmarkNon+len+1<EndsimplestringNon", "Room to allocate string");
        return s;
    }
    char* copy = startstringmarkNon;
    memcpy(copy, s, n + 1);
    startstringmarkNon += n + 1;
    return copy;
}

// The pointers are replaced in place, so other descriptors over the same data see the new strings
// too. Only the texts become permanent; the element storage and the sizes keep the lifetime they
// had.
StringArray ConvertToNonTempStringArray(StringArray a)
{
    const int n = StringNrElements(a);
    for (int i = 0; i < n; ++i) {
        a.data[i] = ConvertToNonTempString(a.data[i]);
    }
    return a;
}

// ---- descriptors over existing data ---------------------------------------------

RealArray RealTemporaryDense(double* data, int ndims, ...)
{
    VRX_VA_CALL(ndims, denseOver<RealArray>(data, ndims, ap));
}

StringArray StringTemporaryDense(String* data, int ndims, ...)
{
    VRX_VA_CALL(ndims, denseOver<StringArray>(data, ndims, ap));
}

IntegerArray IntegerTemporaryDenseOrig(int* data, int ndims, ...)
{
    VRX_VA_CALL(ndims, denseOver<IntegerArray>(data, ndims, ap));
}

// Unlike IntegerTemporaryDenseOrig, this one cannot point at the caller's data, since the elements
// are doubles. It converts them one by one into new integer storage.
IntegerArray IntegerTemporaryDense(const double* data, int ndims, ...)
{
    va_list args;
    va_start(args, ndims);
    IntegerArray a = IntegerVaTemporarySize(ndims, args);
    va_end(args);
    const int n = IntegerNrElements(a);
    a.data = IntegerTemp(n);
    for (int i = 0; i < n; ++i) a.data[i] = vrxIntegerPart(data[i]);
    return a;
}

// The caller must provide room at dest for all elements. The count is returned, so a caller can
// move dest forward and append the next slice.
int CopySlice(double* dest, RealArray a)
{
    const int n = RealNrElements(a);
    // An empty array may have no data pointer, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (n > 0) {
        memcpy(dest, a.data, static_cast<size_t>(n) * sizeof(double));
    }
    return n;
}

// ---- Boolean arrays ------------------------------------------------------------

IntegerArray ANDArray(IntegerArray a, IntegerArray b)
{
    return booleanPair(a, b, "and of arrays require arguments of matching size",
                       [](bool x, bool y) { return x && y; });
}

IntegerArray ORArray(IntegerArray a, IntegerArray b)
{
    return booleanPair(a, b, "or of arrays require arguments of matching size",
                       [](bool x, bool y) { return x || y; });
}

IntegerArray NOTArray(IntegerArray a)
{
    IntegerArray res = temporaryOfSizes<IntegerArray>(a.ndims, a.dims);
    const int n = IntegerNrElements(a);
    for (int i = 0; i < n; ++i) {
        res.data[i] = a.data[i] == 0 ? 1 : 0;
    }
    return res;
}

// ---- arrays of records -------------------------------------------------------------

double* RecordElement(RealArray a, ...)
{
    // The result points into the storage of a, so writing through it changes the record itself.
    VRX_VA_CALL(a, a.data + FindIndex(a.ndims, a.dims, ap));
}

int RecordSize(int i, RealArray a)
{
    return RealSize(a, i);
}

IntegerArray RecordSizes(RealArray a)
{
    // The sizes of a come back as a vector, and shortening it by one hides its last entry: {2, 3,
    // 5} is returned as {2, 3}.
    IntegerArray b = RealSizes(a);
    const bool ok = b.ndims > 0 && b.dims[0] > 0;
    AssertModelicaF(ok ? 1 : 0, "b.ndims>0 && b.dims[0]>0", "Error in record logic");
    if (ok) {
        // Drop the record size; the sizes vector is the caller's temporary.
        b.dims[0] -= 1;
    }
    return b;
}

RealArray RecordLeading(RealArray a, int k, int j)
{
    return RealLeading(k, j, a);
}

// For this and the other record slices, offset is the byte position of the field within a record,
// not a slot number.
RealArray RecordArrayRealSlice(int offset, RealArray a)
{
    return scalarFieldSlice<RealArray, double>(offset, a);
}

IntegerArray RecordArrayIntegerSlice(int offset, RealArray a)
{
    return scalarFieldSlice<IntegerArray, int>(offset, a);
}

StringArray RecordArrayStringSlice(int offset, RealArray a)
{
    return scalarFieldSlice<StringArray, String>(offset, a);
}

RealArray RecordArrayRealArraySlice(int offset, RealArray a)
{
    return arrayFieldSlice<RealArray>(offset, a);
}

IntegerArray RecordArrayIntegerArraySlice(int offset, RealArray a)
{
    return arrayFieldSlice<IntegerArray>(offset, a);
}

StringArray RecordArrayStringArraySlice(int offset, RealArray a)
{
    return arrayFieldSlice<StringArray>(offset, a);
}

// ---- enumerations, storage order, indices ------------------------------------------

const char* Enum2String2(int x, int leftJustified, int minwidth, StringArray names)
{
    AssertModelicaF(minwidth < 40 ? 1 : 0, "minwidth<40", "");
    // Enumeration values start at 1, so x = 1 picks names.data[0], and 0 is rejected.
    const bool ok = names.ndims == 1 && x >= 1 && x <= names.dims[0];
    AssertModelicaF(ok ? 1 : 0, "names.ndims==1 && x>=1 && x<=names.dims[0]", "");
    if (!ok || minwidth >= 40) {
        return "";
    }
    // Sized for the name itself, so a literal name of any length fits.
    const char* name = ConvertPointerToString(names.data[x - 1]);
    const size_t len = strlen(name);
    // A negative width makes printf pad on the right to its absolute value, so the buffer needs
    // that absolute value. It is negated in long long because the smallest int has no positive
    // counterpart in int.
    const size_t width = static_cast<size_t>(minwidth < 0 ? -static_cast<long long>(minwidth) : minwidth);
    // Padding never shortens the text: "red" with width 8 needs 8 characters, while "yellow" with
    // width 2 still needs 6.
    const size_t total = len > width ? len : width;
    // A length for which total + 1 would not fit in an int is not cast; -1 is passed on instead.
    char* s = StringAllocate(total > 0x7ffffffe ? -1 : static_cast<int>(total));
    if (s == nullptr) {
        return "";
    }
    snprintf(s, total + 1, leftJustified ? "%-*s" : "%*s", minwidth, name);
    return s;
}

int Corvane_Integer_to_enumeration(int toConvert, int maxEnumValue, const char* message)
{
    // The value itself is returned unchanged; the call only enforces the range 1 to maxEnumValue.
    AssertModelicaF(toConvert >= 1 && toConvert <= maxEnumValue ? 1 : 0,
                    "toConvert >= 1 && toConvert <= maxEnumValue", message);
    return toConvert;
}

// Variant 1 goes from row order to column order and variant 2 goes back, so applying one after the
// other restores the original element order.
RealArray RealFakeTranspose1(RealArray a) { return storageTranspose(a, true); }
RealArray RealFakeTranspose2(RealArray a) { return storageTranspose(a, false); }
IntegerArray IntegerFakeTranspose1(IntegerArray a) { return storageTranspose(a, true); }
IntegerArray IntegerFakeTranspose2(IntegerArray a) { return storageTranspose(a, false); }

int VerifyIndex(int i, int maxVal, const char* message)
{
    // The index is zero-based. As unsigned, a negative i becomes very large, so one comparison
    // rejects both ends: -1 turns into 4294967295. With maxVal = 0 no index passes.
    AssertModelicaF(static_cast<unsigned>(i) < static_cast<unsigned>(maxVal) ? 1 : 0, "i<maxVal", message);
    return i;
}

// ---- wrappers of the Modelica library's external functions -----------------------

ModelicaInternal_readLine_M_Result ModelicaInternal_readLine_M(const char* fileName, int lineNumber)
{
    ModelicaInternal_readLine_M_Result r;
    r.string = "";
    r.endOfFile = 0;
    r.string = ModelicaInternal_readLine(fileName, lineNumber, &r.endOfFile);
    return r;
}

StringArray ModelicaInternal_readFile_M(const char* fileName)
{
    const int n = ModelicaInternal_countLines(fileName);
    // The vector is sized from a first pass that counts the lines, and the same count is then
    // given to the reader, so it fills exactly the entries reserved here.
    StringArray lines = StringTemporaryVector(n);
    for (int i = 0; i < n; ++i) {
        lines.data[i] = "";
    }
    ModelicaInternal_readFile(fileName, lines.data, static_cast<size_t>(n));
    return lines;
}

ModelicaInternal_getenv_M_Result ModelicaInternal_getenv_M(const char* name, int convertToSlash)
{
    ModelicaInternal_getenv_M_Result r;
    // The external function receives the addresses of these fields. Setting them first, here and
    // in the scan wrappers, gives the caller defined values even for a field that is not written.
    r.content = "";
    r.exist = 0;
    FramePush frame;
    // While the call runs, its name is on the thread's function stack. The frame is a local
    // variable, so it has to be popped before this function returns.
    pushFrame(&frame, "ModelicaInternal_getenv");
    ModelicaInternal_getenv(name, convertToSlash, &r.content, &r.exist);
    popFrame(&frame);
    return r;
}

StringArray ModelicaInternal_readDirectory_M(const char* directory, int nFiles)
{
    MemoryMark mark = PushMark();
    // The count is clamped for the allocation only. The vector is returned after PopMark, so it
    // must be allocated before RePushMark; keep this order.
    StringArray files = StringTemporaryVector(nFiles < 0 ? 0 : nFiles);
    RePushMark(&mark);
    StringFillAssign(files, "");
    // A negative count reaches the reader, which refuses it.
    ModelicaInternal_readDirectory(directory, nFiles, files.data);
    PopMark(mark);
    return files;
}

ModelicaStrings_scanInteger_M_Result ModelicaStrings_scanInteger_M(const char* string, int startIndex,
                                                                   int unsignedNumber)
{
    ModelicaStrings_scanInteger_M_Result r;
    r.nextIndex = 0;
    r.number = 0;
    ModelicaStrings_scanInteger(string, startIndex, unsignedNumber, &r.nextIndex, &r.number);
    return r;
}

ModelicaStrings_scanReal_M_Result ModelicaStrings_scanReal_M(const char* string, int startIndex,
                                                             int unsignedNumber)
{
    ModelicaStrings_scanReal_M_Result r;
    r.nextIndex = 0;
    r.number = 0.0;
    ModelicaStrings_scanReal(string, startIndex, unsignedNumber, &r.nextIndex, &r.number);
    return r;
}

ModelicaStrings_scanString_M_Result ModelicaStrings_scanString_M(const char* string, int startIndex)
{
    ModelicaStrings_scanString_M_Result r;
    r.nextIndex = 0;
    r.string = "";
    ModelicaStrings_scanString(string, startIndex, &r.nextIndex, &r.string);
    return r;
}

ModelicaStrings_scanIdentifier_M_Result ModelicaStrings_scanIdentifier_M(const char* string, int startIndex)
{
    ModelicaStrings_scanIdentifier_M_Result r;
    r.nextIndex = 0;
    r.identifier = "";
    ModelicaStrings_scanIdentifier(string, startIndex, &r.nextIndex, &r.identifier);
    return r;
}

// ---- spatialDistribution ----------------------------------------------------------

void VrxSetTransportFunctions(VrxTransportIni ini, VrxTransportFunction function)
{
    // Both pointers are set on each call, so a null argument brings back the library function
    // instead of keeping an earlier replacement. They are shared by the whole process, not held
    // per thread.
    useTransportIni = ini != nullptr ? ini : transportIni2;
    useTransportFunction = function != nullptr ? function : transportFunction3;
}

// Fills a transport buffer from the initial profile, with each point shifted by x. The first call
// to the ini function sets up the buffer and supplies the return value; the remaining points are
// stored through the transport function, whose outputs are ignored.
int spatialDistribution_M1(DelayStruct* transport, int row, int size, int /*unused*/, double x, RealArray initialPoints,
                           RealArray initialValues)
{
    if (initialPoints.ndims != 1) {
        AssertModelicaF(0, "initialPoints.ndims==1", "Initial Points should be a vector");
        return 0;
    }
    if (initialValues.ndims != 1) {
        AssertModelicaF(0, "initialValues.ndims==1", "Initial Values should be a vector");
        return 0;
    }
    if (initialPoints.dims[0] != initialValues.dims[0]) {
        AssertModelicaF(0, "initialPoints.dims[0]==initialValues.dims[0]", "Initial Points and Values should have size");
        return 0;
    }
    const int k = initialPoints.dims[0];
    if (k <= 0) {
        // Without initial points the buffer starts with the single value 0 at position x.
        return useTransportIni(transport, row, size, x, 0.0);
    }
    const double* points = initialPoints.data;
    const double* values = initialValues.data;
    int result = 0;
    double out0 = 0.0;
    double out1 = 0.0;
    // The points are fed from last to first. For points {0, 0.5, 1} and x = 2 the positions are 3,
    // 2.5, 2 + 1e-13 and 2. The twin has to be sent before the point at 2 to keep this falling
    // order.
    for (int i = k - 1; i >= 0; --i) {
        const double p = points[i] + x;
        const double v = values[i];
        if (i == k - 1) {
            result = useTransportIni(transport, row, size, p, v);
            continue;
        }
        // A first point at 0 followed by a distant one gets a twin just above
        // 0 so the start value holds up to the next point.
        if (i == 0 && points[0] == 0.0 && k > 1 && points[1] > 1e-13) {
            useTransportFunction(transport, 1, row, &out0, &out1, 1, v, v, p + 1e-13);
        }
        useTransportFunction(transport, 1, row, &out0, &out1, 1, v, v, p);
    }
    return result;
}

spatialDistribution_M2_Result spatialDistribution_M2(DelayStruct* transport, int row, double in0, double in1, double x,
                                                     int f, int store)
{
    spatialDistribution_M2_Result r;
    r.out0 = 0.0;
    r.out1 = 0.0;
    // The position is passed with its sign reversed, so x = 0.3 arrives as -0.3, whereas
    // spatialDistribution_M1 adds its x as given.
    useTransportFunction(transport, f, row, &r.out0, &r.out1, store, in0, in1, -x);
    return r;
}

// ---- other services -------------------------------------------------------------------

double PackShape(const char* shape)
{
    shape = ConvertPointerToString(shape);
    for (const ShapeCode& s : kShapes) {
        // Names must match exactly, including case.
        if (strcmp(shape, s.name) == 0) {
            return s.code;
        }
    }
    // Text that is not in the table is read as a number: "7" gives 207. Since atoi returns 0 when
    // there are no leading digits, an unknown name gives 200.
    return atoi(shape) + 200.0;
}

double PackMaterial(double r, double g, double b, double specular)
{
    // The result is a decimal number with two digits each for R, G and B and one for S. The limits
    // keep a component out of its neighbour's digits. Inputs 1, 0.5, 0 and 0.5 give 99, 49, 0 and
    // 4, packed as 9949004.
    const int R = packedComponent(r, 100.0, 99);
    const int G = packedComponent(g, 100.0, 99);
    const int B = packedComponent(b, 100.0, 99);
    const int S = packedComponent(specular, 10.0, 9);
    return R * 100000.0 + G * 1000.0 + B * 10.0 + S;
}

void PopAllMarks(void)
{
    PopMarkMarks();
    VrxThreadData* td = VRX_GetThreadData();
    if (td != nullptr) {
        // The list is dropped without walking it, because after a longjmp its entries may lie in
        // stack frames that no longer exist.
        td->functionStack = nullptr;
        td->externalObjectCount = 0;
    }
}

// M is stored by rows with n columns, of which n - m rows are read. Column j is selected when some
// row has a non-zero entry there: with n = 3, m = 1 and rows {1, 0, 0} and {0, 0, 1}, names 0 and
// 2 are reported.
int ReportDummySelection(const char* const* names, const double* M, double t, int m, int n, int flags)
{
    constexpr int kReportFlags = 0x6000;
    bool first = true;
    for (int j = 0; j < n; ++j) {
        bool selected = false;
        for (int i = 0; i < n - m && !selected; ++i) {
            // Written as a negated equality, which for NaN gives the same answer as for any other
            // non-zero value.
            selected = !(M[static_cast<long long>(i) * n + j] == 0.0);
        }
        if (!selected) {
            continue;
        }
        // Either of the two bits is enough to turn the report on.
        if ((flags & kReportFlags) != 0) {
            char text[1008];
            const char* name = ConvertPointerToString(names[j]);
            if (first) {
                // The name is cut at 400 characters so that it fits the buffer with the fixed text
                // around it. Each name is sent as its own message, and the first one carries the
                // heading.
                snprintf(text, sizeof text, "Selected at %g:\n %.400s.stateSelect=StateSelect.always", t, name);
            } else {
                snprintf(text, sizeof text, ", %.400s.stateSelect=StateSelect.always", name);
            }
            CorvsimMessage(text);
        }
        first = false;
    }
    // The return value is n itself, not the number of names selected.
    return n;
}

int OutputCoverageResult(const char* const* classNames, const char* const* elementTexts,
                         const int* elementTextIndex, const char* const* descriptions, const int* first,
                         const int* a, const int* b, int nClasses)
{
    FILE* f = fopen("Coverage.mo", "w" VRX_FOPEN_OWN);
    if (f == nullptr) {
        return 0;
    }
    fputs("/* Result of coverage analysis. */\n\n", f);
    bool any = false;
    for (int j = 0; j < nClasses; ++j) {
        // The array first needs nClasses + 1 entries: {0, 2, 5} gives class 0 the elements 0 and
        // 1, and class 1 the elements 2 to 4.
        for (int k = first[j]; k < first[j + 1]; ++k) {
            // The flag any spans all classes, so the brace is opened once, before the first
            // element found, even if the leading classes are empty.
            fputs(any ? ",\n" : "{", f);
            any = true;
            fprintf(f, "Sarvento.Check.Coverage.CoverElement(\"%s\", \"%s\",\n     \"%s\"",
                    ConvertPointerToString(classNames[j]),
                    ConvertPointerToString(elementTexts[elementTextIndex[k]]),
                    ConvertPointerToString(descriptions[k]));
            // Equal values are written as "covered". Otherwise a[k] = 1 gives "false" and a
            // different a[k] gives "true".
            if (a[k] != b[k]) {
                fputs(a[k] != 1 ? ", \"true\"" : ", \"false\"", f);
            } else {
                fputs(", \"covered\"", f);
            }
            fputs(")", f);
        }
    }
    if (any) {
        fputs("}\n", f);
    } else {
        // Modelica has no empty {} constructor, so an array of length zero is written as fill with
        // size 0, which still fixes the element type.
        fputs("fill(Sarvento.Check.Coverage.CoverElement(\"\",\"\",\"\",\"\"),0)\n", f);
    }
    return fclose(f);
}

}  // extern "C"
