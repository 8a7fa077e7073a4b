/* kxruntime_matrixio: arrays of generated code in named-matrix files. The
 * readers open any matrix file (class matrix or not), read its matrices in
 * order and stop at the first one with the requested name; the writers use the
 * binary encoding without a class matrix.
 *
 * Owned here: one matrix per thread (held), the last matrix read from a file.
 * A runtime error leaves by longjmp, so nothing read from a file may sit in a
 * local when one can be raised: files are closed first, and the matrix whose
 * elements are being copied lives in held until the next read releases it. */
#include "kxruntime_matrixio.h"

#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kxruntime.h"
#include "kxruntime_strings.h"

namespace {

thread_local AmatMatrix held = {nullptr, 0, 0, voidMatrix, nullptr, 0, 0};

void releaseHeld() { amatDel(&held); }

void raise(const char* condition, const char* message) { AssertModelicaF(0, condition, message); }

constexpr const char* kNotFound = "Read of matrix failed";
constexpr const char* kNumericCondition =
    "amatrix.type==doubleMatrix || amatrix.type==realMatrix || amatrix.type==integerMatrix";
constexpr const char* kNumericMessage = "No string matrices allowed";
constexpr const char* kSizeMismatchCondition = "nelements==amatrix.nrow*amatrix.ncol";
constexpr const char* kSizeMismatchMessage = "Sizes in the size matrix do not match the number of elements";

/* What a failure to open the file, or to read a matrix (result above 1), does
 * to the search. */
enum class OnFailure { Raise, NotFound };

struct ScanRules {
    OnFailure open;
    OnFailure read;
    int trimBlanks;
};

/* The sizes of an array of more than two dimensions, taken from its size
 * matrix when that precedes the data matrix. */
struct SizeRequest {
    int ndims;
    int* sizes;
    bool taken;
};

bool isSizeMatrixOf(const char* matrixName, const char* arrayName)
{
    const size_t n = strlen(arrayName);
    return strncmp(matrixName, arrayName, n) == 0 && strcmp(matrixName + n, ".size") == 0;
}

bool isNumeric(int type) { return type == integerMatrix || type == realMatrix || type == doubleMatrix; }

/* Element k of a numeric matrix in file (column-major) order. */
double numericAt(const AmatMatrix& m, long long k)
{
    switch (m.type) {
        case integerMatrix: return static_cast<const int*>(m.data)[k];
        case realMatrix: return static_cast<const float*>(m.data)[k];
        default: return static_cast<const double*>(m.data)[k];
    }
}


/* A count for the int allocators; beyond their range, one they refuse. */
int allocCount(long long n) { return n >= 0 && n <= INT_MAX ? static_cast<int>(n) : -1; }

/* Reads the file from its start up to the matrix called name. True with that
 * matrix in held and the file closed; false when the search ended without it
 * (a read result of 1 ends the search, since it delivers no name). */
bool findMatrix(const char* fileName, const char* name, const ScanRules& rules, SizeRequest* request)
{
    releaseHeld();
    AmatGetFile file;
    int ret = amatGetOpen(fileName, "NoClass", nullptr, &file);
    if (ret != 0) {
        if (rules.open == OnFailure::Raise) raise("ret==0", amatError);
        return false;
    }
    bool found = false;
    for (;;) {
        ret = amatGetMatrixP3(&file, &held, 0, nullptr, rules.trimBlanks);
        if (ret > 1) {
            amatGetClose(&file);
            releaseHeld();
            if (rules.read == OnFailure::Raise) raise("ret<=1", amatError);
            return false;
        }
        if (ret != 0) break;
        if (strcmp(held.name, name) == 0) {
            found = true;
            break;
        }
        if (request && held.nrow == request->ndims && isSizeMatrixOf(held.name, name)) {
            if (held.type != integerMatrix) {
                amatGetClose(&file);
                releaseHeld();
                raise("amatrix.type == integerMatrix", "Integer matrix required");
                return false;
            }
            if (held.ncol < 1) { /* an empty matrix is read like any other */
                amatGetClose(&file);
                releaseHeld();
                raise("amatrix.ncol>=1", "Size matrix without sizes");
                return false;
            }
            memcpy(request->sizes, held.data, static_cast<size_t>(request->ndims) * sizeof(int));
            request->taken = true;
        }
        releaseHeld();
    }
    amatGetClose(&file);
    if (!found) releaseHeld();
    return found;
}

/* ------------------------------------------------ Real and Integer readers */

template <class T> struct NumericFamily;

template <> struct NumericFamily<double> {
    using Array = RealArray;
    static constexpr const char* typeCondition = kNumericCondition;
    static constexpr const char* typeMessage = kNumericMessage;
    static constexpr ScanRules rules{OnFailure::NotFound, OnFailure::Raise, 1};
    static constexpr ScanRules windowsRules{OnFailure::Raise, OnFailure::Raise, 1};
    static bool accepts(int type) { return isNumeric(type); }
    static double at(const AmatMatrix& m, long long k) { return numericAt(m, k); }
    static double* temp(int n) { return RealTemp(n); }
    static RealArray vector(RealArray a) { return Realvector(a); }
};

template <> struct NumericFamily<int> {
    using Array = IntegerArray;
    static constexpr const char* typeCondition = "amatrix.type==integerMatrix";
    static constexpr const char* typeMessage = "Integer matrix required";
    static constexpr ScanRules rules{OnFailure::NotFound, OnFailure::NotFound, 1};
    static constexpr ScanRules windowsRules = rules;
    static bool accepts(int type) { return type == integerMatrix; }
    static int at(const AmatMatrix& m, long long k) { return static_cast<const int*>(m.data)[k]; }
    static int* temp(int n) { return IntegerTemp(n); }
    static IntegerArray vector(IntegerArray a) { return Integervector(a); }
};

template <class T> typename NumericFamily<T>::Array readNumericArray(const char* fileName, const char* name, int ndims)
{
    using F = NumericFamily<T>;
    typename F::Array res{0, nullptr, nullptr};
#if VRX_WINDOWS_BUILD
    if (!(ndims <= 2 && ndims >= 1)) {
        raise("(ndims<=2)&&(ndims>=1)", "Current version can only read scalars, vectors, and matrices");
        return res;
    }
#else
    if (!(ndims >= 1)) {
        raise("(ndims >= 1)", "Current version can only read scalars, vectors, and matrices");
        return res;
    }
#endif
    res.ndims = ndims;
    res.dims = SizeTemp(ndims);
#if VRX_WINDOWS_BUILD
    const bool found = findMatrix(fileName, name, F::windowsRules, nullptr);
#else
    SizeRequest request{ndims, res.dims, false};
    const bool found = findMatrix(fileName, name, F::rules, ndims > 2 ? &request : nullptr);
#endif
    if (!found) {
        raise("found", kNotFound);
        return res;
    }
    if (!F::accepts(held.type)) {
        releaseHeld();
        raise(F::typeCondition, F::typeMessage);
        return res;
    }
#if VRX_WINDOWS_BUILD
    /* The file holds the matrix column by column; the array holds it as it is. */
    res.dims[0] = held.nrow;
    if (ndims == 2) res.dims[1] = held.ncol;
    const long long ncol = ndims == 2 ? held.ncol : 1;
    res.data = F::temp(allocCount(held.nrow * ncol));
    for (long long i = 0; i < held.nrow; ++i)
        for (long long j = 0; j < ncol; ++j) res.data[i * ncol + j] = F::at(held, i + j * held.nrow);
#else
    const long long n = static_cast<long long>(held.nrow) * held.ncol;
    if (request.taken) {
        /* Sizes come from the file: they must describe exactly the elements
         * the data matrix holds. */
        if (CommonNrElements(ndims, res.dims) != n) {
            releaseHeld();
            raise(kSizeMismatchCondition, kSizeMismatchMessage);
            return res;
        }
    } else {
        res.dims[0] = held.nrow;
        if (ndims >= 2) res.dims[1] = held.ncol;
        /* Without a size matrix the elements form an nrow x ncol array; the
         * further dimensions are 1, so the sizes still count the elements. */
        for (int k = 2; k < ndims; ++k) res.dims[k] = 1;
    }
    res.data = F::temp(allocCount(n));
    for (long long k = 0; k < n; ++k) res.data[k] = F::at(held, k);
#endif
    releaseHeld();
    return ndims == 1 ? F::vector(res) : res;
}

/* ------------------------------------------------------------- writers */

/* Writes one array entry; 0 on success. */
template <class A>
int writeArrayEntry(AmatPutFile* out, const char* name, int type, int ndims, A a, int (*count)(A),
                    A (*switchMajor)(A))
{
    AmatMatrix m;
    int ret = 0;
    const MemoryMark mark = PushMark();
#if VRX_WINDOWS_BUILD
    (void)ndims;
    int nrow = a.ndims >= 1 ? a.dims[0] : 1;
    int ncol = a.ndims > 1 ? a.dims[1] : 1;
    /* A char matrix has one text per row: a matrix of texts goes as one
     * column of all its texts, or all but its first column would be lost. */
    if (type == charMatrix && a.ndims > 1) nrow = count(a), ncol = 1;
    a = switchMajor(a); /* sizes reversed: the data is the matrix column by column */
#else
    (void)switchMajor;
    int nrow, ncol;
    if (ndims > 2 || (type == charMatrix && ndims > 1)) {
        /* Without its sizes the data could not be read back as the array. */
        ret = writeSize(out, a.ndims, a.dims, name);
        nrow = count(a);
        ncol = 1;
    } else {
        nrow = a.ndims >= 1 ? a.dims[0] : 1;
        ncol = a.ndims > 1 ? a.dims[1] : 1;
    }
#endif
    if (ret == 0) {
        amatInitValue(const_cast<char*>(name), nrow, type == charMatrix ? 0 : ncol, type,
                      const_cast<void*>(static_cast<const void*>(a.data)), &m);
        ret = amatPutMatrix(out, m);
    }
    PopMark(mark);
    return ret;
}

int writeEntry(AmatPutFile* out, const char* name, int code, int ndims, va_list* ap)
{
    AmatMatrix m;
    if (ndims == 0) {
        switch (code) {
            case VRX_WRITE_INTEGER: {
                int v = va_arg(*ap, int);
                amatInitValue(const_cast<char*>(name), 1, 1, integerMatrix, &v, &m);
                return amatPutMatrix(out, m);
            }
            case VRX_WRITE_REAL: {
                double v = va_arg(*ap, double);
                amatInitValue(const_cast<char*>(name), 1, 1, doubleMatrix, &v, &m);
                return amatPutMatrix(out, m);
            }
            case VRX_WRITE_STRING: {
                const char* rows[1] = {va_arg(*ap, const char*)};
                amatInitValue(const_cast<char*>(name), 1, 0, charMatrix, rows, &m);
                return amatPutMatrixPadding(out, '\0', m);
            }
            default: return 1;
        }
    }
    if (ndims < 0) return 1; /* no value of a known form follows */
    switch (code) {
        case VRX_WRITE_INTEGER:
            return writeArrayEntry<IntegerArray>(out, name, integerMatrix, ndims, va_arg(*ap, IntegerArray),
                                                 IntegerNrElements, IntegerSwitchMajor);
        case VRX_WRITE_REAL:
            return writeArrayEntry<RealArray>(out, name, doubleMatrix, ndims, va_arg(*ap, RealArray),
                                              RealNrElements, RealSwitchMajor);
        case VRX_WRITE_STRING:
            return writeArrayEntry<StringArray>(out, name, charMatrix, ndims, va_arg(*ap, StringArray),
                                                StringNrElements, StringSwitchMajor);
        default: return 1;
    }
}

void freeMatrices(AmatMatrix* table, int n)
{
    for (int i = 0; i < n; ++i) amatDel(&table[i]);
    free(table);
}

/* Rewrites the file with its matrices in their old order, one of the same
 * name dropped, and m after them. Every matrix is kept: when the file cannot
 * be read to its end, it is left as it is and the result is 0. */
int appendMatrix(const char* fileName, AmatMatrix m)
{
    AmatMatrix* table = nullptr;
    int n = 0, capacity = 0;
    AmatGetFile in;
    if (amatGetOpen(fileName, "NoClass", nullptr, &in) == 0) {
        for (;;) {
            if (n == capacity) {
                const int grown = capacity ? 2 * capacity : 20;
                void* p = realloc(table, static_cast<size_t>(grown) * sizeof(AmatMatrix));
                if (!p) {
                    snprintf(amatError, AMAT_ERROR_SIZE,
                             "Not possible to allocate storage for the matrices of file \"%.400s\".\n", fileName);
                    amatGetClose(&in);
                    freeMatrices(table, n);
                    return 0;
                }
                table = static_cast<AmatMatrix*>(p);
                capacity = grown;
            }
            amatInit(&table[n]);
            const int ret = amatGetMatrix(&in, &table[n]);
            if (ret == 3) break; /* end of file */
            if (ret != 0) {
                amatGetClose(&in);
                freeMatrices(table, n);
                return 0;
            }
            if (strcmp(table[n].name, m.name) == 0) amatDel(&table[n]);
            else ++n;
        }
        amatGetClose(&in);
    }
    AmatPutFile out;
    int ok = amatPutOpen(fileName, 1, binNormal, "", "", "", &out) == 0;
    if (ok) {
        for (int i = 0; i < n && ok; ++i) ok = amatPutMatrix(&out, table[i]) == 0;
        if (ok) ok = amatPutMatrix(&out, m) == 0;
        amatPutClose(&out);
    }
    freeMatrices(table, n);
    return ok;
}

/* Kind of a matrix as readMATmatrices_M names it, by matrix type. */
constexpr const char* kKindOfType[] = {"Unknown", "Integer", "Real", "Real", "Unknown", "Unknown", "Unknown"};

const char* kindOf(int type)
{
    return type >= 0 && type < static_cast<int>(sizeof kKindOfType / sizeof kKindOfType[0]) ? kKindOfType[type]
                                                                                            : "Unknown";
}

}  // namespace

extern "C" {

RealArray readMatrix(const char* fileName, const char* matrixName, int rows, int cols)
{
    RealArray res = RealTemporaryMatrix(rows, cols);
    if (!findMatrix(fileName, matrixName, ScanRules{OnFailure::Raise, OnFailure::Raise, 1}, nullptr)) {
        raise("found", kNotFound);
        return res;
    }
    if (!(rows == held.nrow && cols == held.ncol)) {
        releaseHeld();
        raise("rows==amatrix.nrow && cols==amatrix.ncol", "Matrix dimension incorrect");
        return res;
    }
    if (!isNumeric(held.type)) {
        releaseHeld();
        raise(kNumericCondition, kNumericMessage);
        return res;
    }
    for (long long i = 0; i < rows; ++i)
        for (long long j = 0; j < cols; ++j) res.data[i * cols + j] = numericAt(held, i + j * rows);
    releaseHeld();
    return res;
}

IntegerArray readMatrixSize(const char* fileName, const char* matrixName)
{
    IntegerArray res = IntegerTemporaryVector(2);
    if (!findMatrix(fileName, matrixName, ScanRules{OnFailure::Raise, OnFailure::Raise, 1}, nullptr)) {
        raise("found", kNotFound);
        return res;
    }
    res.data[0] = held.nrow;
    res.data[1] = held.ncol;
    releaseHeld();
    return res;
}

StringArray readMATmatrices_M(const char* fileName)
{
    releaseHeld();
    AmatGetFile file;
    int ret = amatGetOpen(fileName, "NoClass", nullptr, &file);
    if (ret != 0) {
        raise("ret==0", amatError);
        return StringArray{0, nullptr, nullptr};
    }
    /* First pass: the count, and room for all names in one piece of the
     * string buffer, taken while no file is open. */
    int count = 0;
    long long chars = 0;
    do {
        ret = amatGetMatrix(&file, &held);
        if (ret == 0 || ret == 1) {
            ++count;
            chars += (held.name ? static_cast<long long>(strlen(held.name)) : 0) + 1;
        }
        releaseHeld();
    } while (ret == 0);
    amatGetClose(&file);

    StringArray res = StringTemporaryMatrix(count, 2);
    StringFillAssign(res, "");
    if (count == 0) return res;
    char* names = StringAllocate(chars > INT_MAX ? -1 : static_cast<int>(chars));
    long long left = chars + 1;

    if (amatGetOpen(fileName, "NoClass", nullptr, &file) != 0) return res;
    /* The file may have changed since the first pass: no more rows than
     * counted, no more text than the room taken. */
    for (int k = 0; k < count; ++k) {
        ret = amatGetMatrix(&file, &held);
        if (ret != 0 && ret != 1) break;
        const char* name = held.name ? held.name : "";
        const long long len = static_cast<long long>(strlen(name));
        if (len + 1 > left) {
            releaseHeld();
            break;
        }
        memcpy(names, name, static_cast<size_t>(len) + 1);
        res.data[2 * k] = names;
        res.data[2 * k + 1] = kindOf(ret == 0 ? held.type : voidMatrix);
        names += len + 1;
        left -= len + 1;
        releaseHeld();
        if (ret != 0) break;
    }
    amatGetClose(&file);
    return res;
}

RealArray RealReadArray(const char* fileName, const char* matrixName, int ndims)
{
    return readNumericArray<double>(fileName, matrixName, ndims);
}

double RealReadScalar(const char* fileName, const char* matrixName)
{
    return Realscalar(RealReadArray(fileName, matrixName, 2));
}

IntegerArray IntegerReadArray(const char* fileName, const char* matrixName, int ndims)
{
    return readNumericArray<int>(fileName, matrixName, ndims);
}

int IntegerReadScalar(const char* fileName, const char* matrixName)
{
    return Integerscalar(IntegerReadArray(fileName, matrixName, 2));
}

StringArray StringReadArray(const char* fileName, const char* matrixName, int ndims)
{
    StringArray res{0, nullptr, nullptr};
    if (!(ndims >= 1)) {
        raise("(ndims >= 1)", "Current version can only read scalars, vectors, and matrices");
        return res;
    }
    if (!(ndims <= 1 && ndims >= 1)) {
        raise("(ndims<=1)&&(ndims>=1)", "Current version can only read scalars and vectors");
        return res;
    }
    /* Trailing blanks of the rows belong to the texts. */
    if (!findMatrix(fileName, matrixName, ScanRules{OnFailure::NotFound, OnFailure::Raise, 0}, nullptr)) {
        raise("found", kNotFound);
        return res;
    }
    if (held.type != charMatrix) {
        releaseHeld();
        raise("amatrix.type == charMatrix", "Only string matrices allowed");
        return res;
    }
    res.ndims = 1;
    res.dims = SizeTemp(1);
    res.dims[0] = held.nrow;
    res.data = StringTemp(held.nrow);
    /* The texts stay on the general heap: marks do not release them. The
     * rows read are handed over instead of copied. */
    char** rows = static_cast<char**>(held.data);
    for (int k = 0; k < held.nrow; ++k) {
        if (rows[k] && rows[k][0]) {
            res.data[k] = rows[k];
            rows[k] = nullptr;
        } else {
            res.data[k] = "";
        }
    }
    releaseHeld();
    return Stringvector(res);
}

String StringReadScalar(const char* fileName, const char* matrixName)
{
    return Stringscalar(StringReadArray(fileName, matrixName, 1));
}

int writeSize(AmatPutFile* out, int ndims, const int* sizes, const char* name)
{
    if (!name) {
        amatUnexpectedNull();
        return 4;
    }
    /* Sized to the name, so that no array name is too long for its size
     * matrix. */
    const size_t length = strlen(name) + sizeof ".size";
    char* sizeName = static_cast<char*>(malloc(length));
    if (!sizeName) {
        snprintf(amatError, AMAT_ERROR_SIZE, "Not possible to allocate the name of the size matrix of \"%.400s\".\n",
                 name);
        return 1;
    }
    snprintf(sizeName, length, "%s.size", name);
    AmatMatrix m;
    amatInitValue(sizeName, ndims, 1, integerMatrix, const_cast<int*>(sizes), &m);
    const int ret = amatPutMatrix(out, m);
    free(sizeName);
    return ret;
}

void writeArrays(const char* fileName, int n, ...)
{
    AmatPutFile out;
    if (amatPutOpen(fileName, 1, binNormal, "", "", "", &out) != 0) {
        raise("false", "failed to open output file");
        return;
    }
    va_list ap;
    va_start(ap, n);
    int ret = 0;
    bool badDims = false;
    for (int i = 0; i < n && ret == 0; ++i) {
        const char* name = va_arg(ap, const char*);
        const int code = va_arg(ap, int);
        const int ndims = va_arg(ap, int);
#if VRX_WINDOWS_BUILD
        if (!(ndims >= 0 && ndims <= 2)) {
            badDims = true;
            break;
        }
#endif
        ret = writeEntry(&out, name, code, ndims, &ap);
    }
    va_end(ap);
    amatPutClose(&out);
    if (badDims) raise("ndims>=0 && ndims<=2", "Current version can only write scalars, vectors and matrices");
    else if (ret != 0) raise("ret==0", "Write of matrix must succeed");
}

int writeMatrix(const char* fileName, const char* matrixName, int append, RealArray m)
{
    if (m.ndims != 2) {
        raise("mat.ndims==2", "Only writing of matrices");
        return 0;
    }
    if (!matrixName) {
        amatUnexpectedNull();
        return 0;
    }
    /* The order is switched before the file is read, so that no runtime error
     * can leave the matrices read from it behind. */
    const MemoryMark mark = PushMark();
    const RealArray columns = RealSwitchMajor(m);
    AmatMatrix out;
    amatInitValue(const_cast<char*>(matrixName), m.dims[0], m.dims[1], doubleMatrix, columns.data, &out);
    const int ok = append ? appendMatrix(fileName, out) : amatWrite(fileName, 1, out) == 0;
    PopMark(mark);
    return ok;
}

}  // extern "C"
