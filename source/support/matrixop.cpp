/* matrixop: the array library of generated code (Real, Integer and String
 * arrays). One template per operation serves the three element families; the
 * C-linkage wrappers at the end of each section carry the names generated code
 * calls.
 *
 * Every failed check raises a runtime error through AssertModelicaF, which
 * jumps back to the block entry. No object with a destructor lives in any
 * frame here, so the jump may cross all of them. */
#include "matrixop.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kxruntime_math.h"

/* ---- process-wide non-temporary buffers -------------------------------- */

double RealbufferNon[VRX_REAL_BUFFER_NON_SIZE];
int IntegerbufferNon[VRX_INTEGER_BUFFER_NON_SIZE];
int SizebufferNon[VRX_SIZE_BUFFER_NON_SIZE];
String StringbufferNon[VRX_STRING_BUFFER_NON_SIZE];
// The End pointers stand one past the last element, so End minus a position is the number of
// elements left. bump works with that difference when it decides whether a block still fits.
double* const EndRealbufferNon = RealbufferNon + VRX_REAL_BUFFER_NON_SIZE;
int* const EndIntegerbufferNon = IntegerbufferNon + VRX_INTEGER_BUFFER_NON_SIZE;
int* const EndSizebufferNon = SizebufferNon + VRX_SIZE_BUFFER_NON_SIZE;
String* const EndStringbufferNon = StringbufferNon + VRX_STRING_BUFFER_NON_SIZE;
// Both halves of the mark start at the beginning of the four buffers, so nothing counts as
// allocated at first. The NonTemp allocators advance the place half; PushMark, Release and PopMark
// work on the thread's own mark and leave this one alone.
MemoryMark currentMarkNon = {{RealbufferNon, IntegerbufferNon, SizebufferNon, StringbufferNon},
                             {RealbufferNon, IntegerbufferNon, SizebufferNon, StringbufferNon}};

char simplestringNon[VRX_SIMPLE_STRING_NON_SIZE];
char* const EndsimplestringNon = simplestringNon + VRX_SIMPLE_STRING_NON_SIZE;
char* startstringmarkNon = simplestringNon;

namespace {

/* The error path never returns; abort only guards against an error path that
 * was wired up wrongly, so that no caller runs on with a refused block. */
[[noreturn]] void raise(const char* condition, const char* message) {
    AssertModelicaF(0, condition, message);
    abort();
}

// The condition text is only reported, never evaluated; ok carries the real result. Whoever
// changes a test has to change its text as well, or the error names a condition that was not the
// one tested.
inline void check(bool ok, const char* condition, const char* message) {
    if (!ok) raise(condition, message);
}

/* An element count, or -1 (refused by every allocator) when it is negative or
 * beyond the 32-bit range. */
inline int countOf(long long n) { return (n < 0 || n > INT_MAX) ? -1 : static_cast<int>(n); }
// The signs are tested before multiplying because two negative factors would give a plausible
// positive count: -2 times -3 is 6. The product is formed in 64 bits, so 65536 times 65536 is seen
// as 4294967296 and becomes -1, where 32 bits would wrap it to 0.
inline int mulCount(int a, int b) {
    return (a < 0 || b < 0) ? -1 : countOf(static_cast<long long>(a) * b);
}

/* ---- allocators ----------------------------------------------------------- */

struct BufferTexts {
    // The first two texts are the conditions reported for the thread's buffer and for the
    // process-wide one; the message is shared by both allocators of a family.
    const char* temporary;
    const char* nonTemporary;
    const char* message;
};

constexpr BufferTexts kRealTexts = {
    "currentMark.place.Realbuffer<EndRealbuffer", "currentMarkNon.place.Realbuffer<EndRealbufferNon",
    "Out of memory for reals\nIt could due to too large matrices, infinite recursion, or "
    "uninitialized variables.\nYou can change the memory size by setting the variable "
    "Advanced.RealBufferSize."};
constexpr BufferTexts kIntegerTexts = {
    "currentMark.place.Integerbuffer<EndIntegerbuffer",
    "currentMarkNon.place.Integerbuffer<EndIntegerbufferNon",
    "Out of memory for integers\nIt could due to too large matrices, infinite recursion, or "
    "uninitialized variables.\nYou can increase the size of 'Integerbuffer' in "
    "corvane/source/matrixop."};
constexpr BufferTexts kSizeTexts = {
    "currentMark.place.Sizebuffer<EndSizebuffer", "currentMarkNon.place.Sizebuffer<EndSizebufferNon",
    "Out of memory for array dimensions\nIt could due to too many matrices, infinite recursion, "
    "or uninitialized variables.\nYou can increase the size of 'Sizebuffer' in "
    "corvane/source/matrixop."};
constexpr BufferTexts kStringTexts = {
    "currentMark.place.Stringbuffer<EndStringbuffer",
    "currentMarkNon.place.Stringbuffer<EndStringbufferNon",
    "Out of memory for strings\nIt could due to too large matrices, infinite recursion, or "
    "uninitialized variables.\nYou can increase the size of 'Stringbuffer' in "
    "corvane/source/matrixop."};

/* A block that would end exactly at the buffer end is refused, so a fresh
 * buffer hands out at most capacity - 1 elements. A negative count is refused
 * too instead of moving the position backwards; on refusal the position stays
 * where it was. */
template <class E>
E* bump(E*& place, E* end, int n, const char* condition, const char* message) {
    // Comparing n with the space left avoids forming a pointer beyond the buffer. With 10 elements
    // free, 9 are granted and 10 are refused. Because at least one element stays free, a request
    // for 0 succeeds too; it returns the current position without moving it, so the next block
    // starts at the same address.
    if (n < 0 || n >= end - place) raise(condition, message);
    E* p = place;
    place = p + n;
    // The block is handed out as it is, with whatever an earlier user left in it. Callers have to
    // write every element before reading it.
    return p;
}

// Gives the calling thread's record and sets it up on first use. A null EndRealbuffer counts as
// not yet set up, just as a missing record does, so the allocators and mark functions can be
// called without a separate start-up step.
VrxThreadData* threadRecord() {
    VrxThreadData* td = VRX_GetThreadData();
    if (td == nullptr || td->EndRealbuffer == nullptr) {
        if (EnsureMarkInitializedFunction() == nullptr)
            raise("VRX_GetThreadData()!=0", "No runtime data for this thread");
        // The pointer is fetched again after the set-up, because the first fetch may have returned
        // null.
        td = VRX_GetThreadData();
    }
    return td;
}

} // namespace

extern "C" {

// Opens a nested allocation scope. The whole old mark is returned and the current position becomes
// the new release point. With place at 100 and pushed at 40, the caller gets {100, 40} and pushed
// becomes 100; after RealTemp(20) place is 120, Release takes it back to 100, and PopMark with the
// returned mark restores 100 and 40.
MemoryMark PushMark(void) {
    VrxThreadData* td = threadRecord();
    MemoryMark old = td->currentMark;
    td->currentMark.pushed = td->currentMark.place;
    return old;
}

// Opens a new scope while keeping what was allocated in the scope of the given mark. The mark's
// place moves up to the current position but its pushed part stays, so a later PopMark with it
// keeps those blocks and still restores the outer release point. With a null mark just the push
// happens.
MemoryMark* RePushMark(MemoryMark* mark) {
    MemoryMark saved = PushMark();
    if (mark != nullptr) mark->place = saved.place;
    return mark;
}

// Drops the temporaries allocated since the last PushMark but leaves the scope open, so it can be
// called repeatedly, for instance once per loop pass. Descriptors made in between still point into
// the buffers, and later allocations will overwrite their sizes and elements.
void Release(void) {
    VrxThreadData* td = threadRecord();
    td->currentMark.place = td->currentMark.pushed;
}

// The mark holds pointers into one thread's buffers, so it has to go back on the thread that took
// it. Scopes must be closed in the reverse order of opening. A temporary result created inside the
// scope has to be copied out first, or kept by RePushMark.
void PopMark(MemoryMark mark) { threadRecord()->currentMark = mark; }

// The four temporary allocators each advance their own position in the thread's mark, so using up
// one family's buffer does not reduce the room in the others. The elements are not cleared.
double* RealTemp(int n) {
    VrxThreadData* td = threadRecord();
    return bump(td->currentMark.place.Realbuffer, td->EndRealbuffer, n, kRealTexts.temporary,
                kRealTexts.message);
}
int* IntegerTemp(int n) {
    VrxThreadData* td = threadRecord();
    return bump(td->currentMark.place.Integerbuffer, td->EndIntegerbuffer, n,
                kIntegerTexts.temporary, kIntegerTexts.message);
}
// The dims of temporary descriptors come from this pool, apart from those of functions that borrow
// the dims of their argument. A descriptor of rank 0 asks for 0 sizes and uses up nothing.
int* SizeTemp(int n) {
    VrxThreadData* td = threadRecord();
    return bump(td->currentMark.place.Sizebuffer, td->EndSizebuffer, n, kSizeTexts.temporary,
                kSizeTexts.message);
}
String* StringTemp(int n) {
    VrxThreadData* td = threadRecord();
    return bump(td->currentMark.place.Stringbuffer, td->EndStringbuffer, n,
                kStringTexts.temporary, kStringTexts.message);
}

// Takes the block from the process-wide pool. Release and PopMark do not touch that pool, so the
// block outlives the scope in which it was requested.
double* RealNonTemp(int n) {
    return bump(currentMarkNon.place.Realbuffer, EndRealbufferNon, n, kRealTexts.nonTemporary,
                kRealTexts.message);
}
int* IntegerNonTemp(int n) {
    return bump(currentMarkNon.place.Integerbuffer, EndIntegerbufferNon, n,
                kIntegerTexts.nonTemporary, kIntegerTexts.message);
}
int* SizeNonTemp(int n) {
    return bump(currentMarkNon.place.Sizebuffer, EndSizebufferNon, n, kSizeTexts.nonTemporary,
                kSizeTexts.message);
}
String* StringNonTemp(int n) {
    return bump(currentMarkNon.place.Stringbuffer, EndStringbufferNon, n,
                kStringTexts.nonTemporary, kStringTexts.message);
}

// Gives the product of the sizes, 1 for rank 0 and -1 when there is no valid count. The -1 works
// as an error value throughout: the allocators refuse it, and loops that run up to it do nothing.
int CommonNrElements(int ndims, const int* dims) {
    for (int i = 0; i < ndims; ++i)
        if (dims[i] < 0) return -1;
    // Zeros are looked for before multiplying, so an empty array is not mistaken for one that is
    // too large. Sizes 100000 x 100000 x 0 give 0, whereas the first two factors alone would
    // already exceed the limit and give -1.
    for (int i = 0; i < ndims; ++i)
        if (dims[i] == 0) return 0;
    long long n = 1;
    for (int i = 0; i < ndims; ++i) {
        // n is at most INT_MAX before each step and so is the factor, so the 64-bit product cannot
        // overflow before the test on the next line.
        n *= dims[i];
        if (n > INT_MAX) return -1;
    }
    return static_cast<int>(n);
}

// Turns one-based subscripts into a zero-based row-major offset. For sizes {3,4} and subscripts
// (2,3) the offset is first 0*3+2-1 = 1 and then 1*4+3-1 = 6. The caller has to pass exactly ndims
// int arguments; with rank 0 none are read and the offset is 0.
int FindIndex(int ndims, const int* dims, va_list args) {
    int offset = 0;
    for (int k = 0; k < ndims; ++k) {
        const int dim = dims[k];
        const int j = va_arg(args, int);
        // Each subscript is tested against its own dimension. Testing just the final offset would
        // let a subscript that is too large slip into the next row.
        check(j >= 1 && j <= dim, "(j>=1)&&(j<=dim)", "Index out of bounds");
        offset = offset * dim + j - 1;
    }
    return offset;
}

} // extern "C"

/* ---- the three families ----------------------------------------------------- */

namespace {

// Ties an element type to its descriptor struct, its two allocators, the type that va_arg must
// read and the condition texts of its errors. The general template has no body, so using the
// operations with another element type fails to compile.
template <class T> struct Family;

template <> struct Family<double> {
    using Array = RealArray;
    using VaType = double;
    static double* temp(int n) { return RealTemp(n); }
    static double* nonTemp(int n) { return RealNonTemp(n); }
    static void writeElement(int pos, double x) { CorvsimMessageMatrixElement("", pos, 1, x); }
    // These texts name the C-linkage functions, while the checks themselves run the shared
    // templates. They affect only what an error reports.
    static constexpr const char* kMatchAB = "RealMatchingSizes(a,b)";
    static constexpr const char* kMatchResA = "RealMatchingSizes(res,a)";
    static constexpr const char* kMatchFirstNext = "RealMatchingSizes(first,next)";
    static constexpr const char* kOneElement = "RealNrElements(a)==1";
    static constexpr const char* kSameCount = "RealNrElements(a)==RealNrElements(res)";
};

template <> struct Family<int> {
    using Array = IntegerArray;
    using VaType = int;
    static int* temp(int n) { return IntegerTemp(n); }
    static int* nonTemp(int n) { return IntegerNonTemp(n); }
    // The widening to double loses nothing, since each 32-bit integer has an exact double. That
    // lets integers share the output call used for reals.
    static void writeElement(int pos, int x) {
        CorvsimMessageMatrixElement("", pos, 1, static_cast<double>(x));
    }
    static constexpr const char* kMatchAB = "IntegerMatchingSizes(a,b)";
    static constexpr const char* kMatchResA = "IntegerMatchingSizes(res,a)";
    static constexpr const char* kMatchFirstNext = "IntegerMatchingSizes(first,next)";
    static constexpr const char* kOneElement = "IntegerNrElements(a)==1";
    static constexpr const char* kSameCount = "IntegerNrElements(a)==IntegerNrElements(res)";
};

template <> struct Family<String> {
    using Array = StringArray;
    using VaType = String;
    static String* temp(int n) { return StringTemp(n); }
    static String* nonTemp(int n) { return StringNonTemp(n); }
    // Strings go out as plain messages, so the position is dropped.
    static void writeElement(int, String x) { CorvsimMessage(x); }
    static constexpr const char* kMatchAB = "StringMatchingSizes(a,b)";
    static constexpr const char* kMatchResA = "StringMatchingSizes(res,a)";
    static constexpr const char* kMatchFirstNext = "StringMatchingSizes(first,next)";
    static constexpr const char* kOneElement = "StringNrElements(a)==1";
    static constexpr const char* kSameCount = "StringNrElements(a)==StringNrElements(res)";
};

template <class T> using Arr = typename Family<T>::Array;

/* Element arithmetic. Integer arithmetic wraps modulo 2^32, so it is done in
 * unsigned 32-bit numbers. */
template <class T> struct Ops;

// kLowest and kHighest are the finite limits and not infinities. maxOf and minOf start from them,
// and that decides what those two return for an empty array.
template <> struct Ops<double> {
    static double add(double a, double b) { return a + b; }
    static double sub(double a, double b) { return a - b; }
    static double mul(double a, double b) { return a * b; }
    static double neg(double a) { return -a; }
    static constexpr double kLowest = -1.7976931348623157e308;
    static constexpr double kHighest = 1.7976931348623157e308;
};

template <> struct Ops<int> {
    // Turns the wrapped unsigned result back into int. INT_MAX + 1 is 2147483648 as unsigned and
    // comes back as INT_MIN; for the same reason neg(INT_MIN) is INT_MIN again. The same sums done
    // directly in int would be undefined on overflow.
    static int wrap(uint32_t u) { return static_cast<int>(u); }
    static int add(int a, int b) { return wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
    static int sub(int a, int b) { return wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
    static int mul(int a, int b) { return wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
    static int neg(int a) { return wrap(0u - static_cast<uint32_t>(a)); }
    static constexpr int kLowest = INT_MIN;
    static constexpr int kHighest = INT_MAX;
};

template <class A> int nrElements(const A& a) { return CommonNrElements(a.ndims, a.dims); }

// Rank and each size must agree, not merely the element count: a vector of 3 does not match a 3 x
// 1 matrix. Two arrays of rank 0 match.
template <class A> bool matchingSizes(const A& a, const A& b) {
    if (a.ndims != b.ndims) return false;
    for (int i = 0; i < a.ndims; ++i)
        if (a.dims[i] != b.dims[i]) return false;
    return true;
}

/* ---- descriptor constructors ------------------------------------------------ */

template <class T, bool NonTemporary> Arr<T> vaSize(int ndims, va_list* args) {
    // Builds a descriptor with sizes but no elements. The list is taken by pointer, so that
    // reading the sizes advances the caller's list past them. The sizes are stored unchecked; a
    // negative one comes to light when an element count is formed.
    Arr<T> r;
    r.ndims = ndims;
    // The sizes come from the same kind of pool as the elements will, so a non-temporary
    // descriptor does not end up with dims that a Release gives away.
    r.dims = NonTemporary ? SizeNonTemp(ndims) : SizeTemp(ndims);
    for (int i = 0; i < ndims; ++i) r.dims[i] = va_arg(*args, int);
    r.data = nullptr;
    return r;
}

template <class T, bool NonTemporary> Arr<T> vaArray(int ndims, va_list* args) {
    Arr<T> r = vaSize<T, NonTemporary>(ndims, args);
    const int n = nrElements(r);
    // A negative size or an overflowing product arrives here as -1 and is refused by the
    // allocator, so no descriptor with such sizes and a data block is returned. The elements are
    // not initialised.
    r.data = NonTemporary ? Family<T>::nonTemp(n) : Family<T>::temp(n);
    return r;
}

template <class T, bool NonTemporary> Arr<T> vaSizeFrom(int ndims, va_list args) {
    va_list copy;
    // The caller's list is copied for two reasons. Reading the copy leaves the original where it
    // was, so the same arguments can be read again. Also, on platforms where va_list is an array
    // type, a parameter of that type is really a pointer, and its address would not be a va_list
    // pointer.
    va_copy(copy, args);
    Arr<T> r = vaSize<T, NonTemporary>(ndims, &copy);
    va_end(copy);
    return r;
}

template <class T, bool NonTemporary> Arr<T> vaArrayFrom(int ndims, va_list args) {
    va_list copy;
    va_copy(copy, args);
    Arr<T> r = vaArray<T, NonTemporary>(ndims, &copy);
    va_end(copy);
    return r;
}

template <class T> Arr<T> temporaryMatrix(int r, int c) {
    Arr<T> a;
    a.ndims = 2;
    a.dims = SizeTemp(2);
    a.dims[0] = r;
    a.dims[1] = c;
    // mulCount turns a negative size or a product beyond 32 bits into -1, which the allocator
    // refuses. The row and column counts therefore need no test of their own.
    a.data = Family<T>::temp(mulCount(r, c));
    return a;
}

template <class T> Arr<T> temporaryVector(int n) {
    Arr<T> a;
    a.ndims = 1;
    a.dims = SizeTemp(1);
    a.dims[0] = n;
    a.data = Family<T>::temp(n);
    return a;
}

// Makes an uninitialised temporary of the same shape. The sizes are copied rather than shared, so
// the caller may rearrange them, as switchMajor does, without changing a.
template <class T> Arr<T> match(const Arr<T>& a) {
    Arr<T> r;
    r.ndims = a.ndims;
    r.dims = SizeTemp(a.ndims);
    for (int i = 0; i < a.ndims; ++i) r.dims[i] = a.dims[i];
    r.data = Family<T>::temp(nrElements(a));
    return r;
}

/* ---- construction, element access, sizes ----------------------------------- */

template <class T> Arr<T> scalarArray(int n, va_list* args) {
    Arr<T> r = temporaryVector<T>(n);
    // The arguments must have exactly the element type after the default promotions. For reals
    // that means 1.0 and not 1, because an int read as a double has no defined value. With n equal
    // to 0 nothing is read and the vector is empty.
    for (int i = 0; i < n; ++i) r.data[i] = va_arg(*args, typename Family<T>::VaType);
    return r;
}

template <class T> Arr<T> arrayArray(int n, va_list* args) {
    /* Without a first array there is nothing to take the shape from, and
     * reading one would read past the arguments. */
    check(n >= 1, "n>=1", "Array constructor requires at least one array");
    // The first array is read ahead of the loop because its sizes fix the shape of the result.
    // Three arrays of sizes {2,4} give {3,2,4}; s is 8, so array k fills the elements from 8*k on.
    const Arr<T> first = va_arg(*args, Arr<T>);
    Arr<T> r;
    r.ndims = first.ndims + 1;
    r.dims = SizeTemp(first.ndims + 1);
    r.dims[0] = n;
    for (int i = 0; i < first.ndims; ++i) r.dims[i + 1] = first.dims[i];
    const int s = nrElements(first);
    r.data = Family<T>::temp(mulCount(n, s));
    for (int k = 0; k < n; ++k) {
        // The first array has already been taken from the list, so pass 0 reuses it; reading again
        // would skip to the second one.
        const Arr<T> next = k == 0 ? first : va_arg(*args, Arr<T>);
        check(matchingSizes(first, next), Family<T>::kMatchFirstNext,
              "Arrays in array must be of equal sizes");
        for (int i = 0; i < s; ++i) r.data[k * s + i] = next.data[i];
    }
    return r;
}

// Wraps one value in an array of n dimensions of size 1. With n equal to 0 the result is a scalar
// held with no dimensions, which matrixOf and scalarOf both accept.
template <class T> Arr<T> promoteScalar(T x, int n) {
    Arr<T> r;
    r.data = Family<T>::temp(1);
    r.data[0] = x;
    r.ndims = n;
    r.dims = SizeTemp(n);
    for (int i = 0; i < n; ++i) r.dims[i] = 1;
    return r;
}

template <class T> Arr<T> copyArray(const Arr<T>& a) {
    Arr<T> r = match<T>(a);
    const int n = nrElements(a);
    for (int i = 0; i < n; ++i) r.data[i] = a.data[i];
    return r;
}

template <class A> int sizeOf(const A& a, int i) {
    check(i >= 1 && i <= a.ndims, "(i>=1)&&(i<=a.ndims)", "Size must be between 1 and ndims of array");
    return a.dims[i - 1];
}

template <class A> IntegerArray sizesOf(const A& a) {
    IntegerArray r = temporaryVector<int>(a.ndims);
    for (int i = 0; i < a.ndims; ++i) r.data[i] = a.dims[i];
    return r;
}

// Copies the elements into the storage that a already points to; a itself is passed as const
// because just its elements change, not its descriptor. Shapes must match exactly, and the check
// comes before the first write.
template <class T> void assignArray(const Arr<T>& a, const Arr<T>& b) {
    check(matchingSizes(a, b), Family<T>::kMatchAB, "Array dimensions did not match");
    const int n = nrElements(a);
    for (int i = 0; i < n; ++i) a.data[i] = b.data[i];
}

template <class T> void writeArray(const Arr<T>& a) {
    CorvsimMessageInt("Dims: ", a.ndims);
    for (int i = 0; i < a.ndims; ++i) CorvsimMessageInt(" ", a.dims[i]);
    const int n = nrElements(a);
    for (int i = 0; i < n; ++i) Family<T>::writeElement(i, a.data[i]);
}

template <class T> T scalarOf(const Arr<T>& a) {
    // Any rank will do as long as there is exactly one element, so 1 x 1 x 1 passes. An empty
    // array is refused, because data[0] would not belong to it.
    check(nrElements(a) == 1, Family<T>::kOneElement, "scalar requires exactly one element");
    return a.data[0];
}

// Drops the unit dimensions: {1,5,1} becomes {5} and {1,1} becomes {1}, while {2,3} is refused at
// its second size above 1. The result shares the elements of a, so writing through one is seen
// through the other; just the size is newly allocated.
template <class T> Arr<T> vectorOf(const Arr<T>& a) {
    bool found = false;
    for (int i = 0; i < a.ndims; ++i) {
        if (a.dims[i] > 1) {
            check(!found, "!found_non_one", "vector requires exactly one vector non-unit dimension");
            found = true;
        }
    }
    Arr<T> r;
    r.ndims = 1;
    r.dims = SizeTemp(1);
    r.dims[0] = nrElements(a);
    r.data = a.data;
    return r;
}

template <class T> Arr<T> matrixOf(const Arr<T>& a) {
    Arr<T> r;
    r.ndims = 2;
    r.dims = SizeTemp(2);
    /* A scalar held with no dimensions has no sizes to read: it is 1 x 1. */
    r.dims[0] = a.ndims >= 1 ? a.dims[0] : 1;
    r.dims[1] = a.ndims >= 2 ? a.dims[1] : 1;
    r.data = a.data;
    // Comparing the counts shows whether a dimension past the second would be lost. {3,4,1}
    // becomes 3 x 4 with 12 elements on both sides; {3,4,2} has 24 against 12 and is refused. A
    // vector {3} becomes 3 x 1.
    check(nrElements(a) == nrElements(r), Family<T>::kSameCount,
          "matrix requires size(x,i)=1 for i>2");
    return r;
}

template <class T> Arr<T> promote(const Arr<T>& a, int n) {
    check(n >= a.ndims, "n>=a.ndims", "Promote cannot decrease number of dimensions");
    Arr<T> r;
    r.ndims = n;
    r.dims = SizeTemp(n);
    // New dimensions are appended at the end with size 1, so the row-major layout stays valid and
    // the elements can be shared: {3,4} promoted to 4 becomes {3,4,1,1}.
    for (int i = 0; i < n; ++i) r.dims[i] = i < a.ndims ? a.dims[i] : 1;
    r.data = a.data;
    return r;
}

/* ---- subscripts ---------------------------------------------------------------- */

/* Number of values start, start+step, ... that do not pass stop. */
int rangeCount(int start, int step, int stop) {
    // For 1, 2, 6 this is (2+6-1)/2 = 3, the values 1, 3, 5; for 5, -2, 1 it is (-2+1-5)/-2 = 3,
    // the values 5, 3, 1. For 3, 1, 2 it is 0, an empty range. The sum is formed in 64 bits, where
    // the three ints cannot overflow it. step must not be 0; readSubscript sees to that.
    const long long n = (static_cast<long long>(step) + stop - start) / step;
    return n < 1 ? 0 : (n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

/* Reads one subscript item (kind code and its values). An unknown kind would
 * leave the rest of the list unreadable, and a zero step would divide by zero
 * in the range count: both are refused here. */
int readSubscript(va_list* args, SubscriptSpec* s) {
    const int kind = va_arg(*args, int);
    check(kind >= VRX_SUB_ALL && kind <= VRX_SUB_END, "(kind>=0)&&(kind<=5)",
          "Internal error in subscripting: unknown subscript kind");
    // Just the fields that belong to the kind are filled in; the others stay unset, so the kind
    // has to be looked at before any of them is used.
    s->kind = kind;
    switch (kind) {
    case VRX_SUB_RANGE:
    case VRX_SUB_RANGE3:
        s->start = va_arg(*args, int);
        // The order of reading is the order of the argument list: start, step, stop for the
        // three-part range, and start, stop for the short one. A value read out of turn would
        // shift the meaning of everything after it.
        s->step = kind == VRX_SUB_RANGE3 ? va_arg(*args, int) : 1;
        s->stop = va_arg(*args, int);
        check(s->step != 0, "step!=0", "range requires non-zero stride");
        break;
    case VRX_SUB_VECTOR:
        s->vector = va_arg(*args, IntegerArray);
        break;
    case VRX_SUB_INDEX:
        s->index = va_arg(*args, int);
        break;
    default:
        break;
    }
    return kind;
}

// Stores the list as records, including the closing VRX_SUB_END. The copy recursion stops at that
// record, so it must be present even when there are no subscripts.
SubscriptSpec* decodeSubscripts(va_list* args, SubscriptSpec* records, int capacity) {
    for (int i = 0;; ++i) {
        SubscriptSpec s;
        const int kind = readSubscript(args, &s);
        // Four records are kept in reserve. With a capacity of 10 the last index used is 5, which
        // leaves room for five subscripts and the end record. The test precedes the write, so a
        // longer list raises an error instead of running over the array.
        check(i + 4 < capacity, "i+4<num_VA_handler", "Out of memory for va_list");
        records[i] = s;
        if (kind == VRX_SUB_END) break;
    }
    return records;
}

/* res is the compact array, src the subscripted one. */
template <class T>
void fromSub(int ro, int rd, int so, int sd, int L, const SubscriptSpec* s, const Arr<T>& res,
             const Arr<T>& src) {
    // Handles one subscript per level. ro and so are the row-major offsets built up so far in res
    // and src, and rd and sd are the next dimension of each. For a 3 x 4 source with subscripts 2
    // and 2:3, the index gives so = 1, the range then gives 1*4+1 = 5 and 6, and ro runs over 0
    // and 1. Bounds are the caller's job; getSub checks them beforehand.
    switch (s->kind) {
    case VRX_SUB_ALL: {
        const int n = src.dims[sd];
        for (int i = 0; i < n; ++i) fromSub<T>(ro * n + i, rd + 1, so * n + i, sd + 1, L, s + 1, res, src);
        break;
    }
    case VRX_SUB_RANGE:
    case VRX_SUB_RANGE3: {
        // The number of steps is taken from the size already stored in the result, so the range
        // formula does not have to be evaluated a second time.
        const int n = res.dims[rd], h = src.dims[sd];
        for (int i = 0; i < n; ++i)
            fromSub<T>(ro * n + i, rd + 1, so * h + s->start + s->step * i - 1, sd + 1, L, s + 1,
                       res, src);
        break;
    }
    case VRX_SUB_VECTOR: {
        // Indices may repeat or run backwards. Each one fills its own place in the result, so
        // {2,2} simply yields the same source element twice.
        const int n = res.dims[rd], h = src.dims[sd];
        for (int i = 0; i < n; ++i)
            fromSub<T>(ro * n + i, rd + 1, so * h + s->vector.data[i] - 1, sd + 1, L, s + 1, res, src);
        break;
    }
    case VRX_SUB_INDEX:
        // A scalar index uses up a source dimension but has none in the result, so ro and rd are
        // passed on unchanged.
        fromSub<T>(ro, rd, so * src.dims[sd] + s->index - 1, sd + 1, L, s + 1, res, src);
        break;
    case VRX_SUB_END: {
        // The offsets count blocks of L elements, L being the product of the dimensions without a
        // subscript, so they are scaled here. The cast comes before the multiplication so that the
        // product is formed in pointer width.
        T* to = res.data + static_cast<ptrdiff_t>(ro) * L;
        const T* from = src.data + static_cast<ptrdiff_t>(so) * L;
        for (int i = 0; i < L; ++i) to[i] = from[i];
        break;
    }
    default:
        break;
    }
}

/* src is the compact array, out the subscripted one. */
template <class T>
void toSub(int so, int sd, int oo, int od, int L, const SubscriptSpec* s, const Arr<T>& src,
           const Arr<T>& out) {
    // The mirror image of fromSub: the compact array is read in order and the subscripted one is
    // written at computed offsets. putSub has compared the sizes and bounds before calling it.
    switch (s->kind) {
    case VRX_SUB_ALL: {
        const int n = src.dims[sd], h = out.dims[od];
        for (int i = 0; i < n; ++i) toSub<T>(so * n + i, sd + 1, oo * h + i, od + 1, L, s + 1, src, out);
        break;
    }
    case VRX_SUB_RANGE:
    case VRX_SUB_RANGE3: {
        const int n = src.dims[sd], h = out.dims[od];
        for (int i = 0; i < n; ++i)
            toSub<T>(so * n + i, sd + 1, oo * h + s->start + s->step * i - 1, od + 1, L, s + 1,
                     src, out);
        break;
    }
    case VRX_SUB_VECTOR: {
        // The length is taken from the index vector, which putSub has found equal to the size of
        // the compact array. When an index repeats, the later write wins: assigning {7,9} to
        // positions {2,2} leaves 9.
        const int n = s->vector.dims[0], h = out.dims[od];
        for (int i = 0; i < n; ++i)
            toSub<T>(so * n + i, sd + 1, oo * h + s->vector.data[i] - 1, od + 1, L, s + 1, src, out);
        break;
    }
    case VRX_SUB_INDEX:
        toSub<T>(so, sd, oo * out.dims[od] + s->index - 1, od + 1, L, s + 1, src, out);
        break;
    case VRX_SUB_END: {
        const T* from = src.data + static_cast<ptrdiff_t>(so) * L;
        T* to = out.data + static_cast<ptrdiff_t>(oo) * L;
        for (int i = 0; i < L; ++i) to[i] = from[i];
        break;
    }
    default:
        break;
    }
}

template <class T> Arr<T> getSub(const Arr<T>& a, va_list* args) {
    /* First pass: number of items and of result dimensions. */
    int nargs = 0;
    // The rank of the result starts as that of a and falls by one for each scalar index; the other
    // kinds keep their dimension. A 3 x 4 array with one scalar index gives a vector.
    int ndims = a.ndims;
    va_list pass;
    // The list is walked three times: to count, to check, and to decode. The first two walks use
    // copies, so the last one still finds it at its first item.
    va_copy(pass, *args);
    for (;;) {
        SubscriptSpec s;
        const int kind = readSubscript(&pass, &s);
        if (kind == VRX_SUB_END) break;
        if (kind == VRX_SUB_INDEX) {
            check(ndims > 0, "ndims>0", "Internal error in subscriptring of array");
            --ndims;
        }
        ++nargs;
    }
    va_end(pass);
    // Fewer subscripts than dimensions are allowed, and the remaining dimensions are then taken
    // whole. More are refused before the second pass, which would otherwise read beyond a.dims.
    check(nargs <= a.ndims, "nargs<=a.ndims", "Too many subscripts for array");

    Arr<T> res;
    res.ndims = ndims;
    res.dims = SizeTemp(ndims);

    /* Second pass: result sizes and bounds. */
    int rd = 0;
    va_copy(pass, *args);
    for (int ad = 0;; ++ad) {
        SubscriptSpec s;
        const int kind = readSubscript(&pass, &s);
        if (kind == VRX_SUB_END) break;
        const int d = a.dims[ad];
        switch (kind) {
        case VRX_SUB_ALL:
            res.dims[rd++] = d;
            break;
        case VRX_SUB_RANGE:
        case VRX_SUB_RANGE3: {
            const int n = rangeCount(s.start, s.step, s.stop);
            res.dims[rd++] = n;
            // An empty range has nothing to access, so 1:0 is accepted for any size, even 0. When
            // there are values, having both ends within the dimension bounds everything in
            // between. The stop is tested even if the step does not land on it: 1:3:8 on a size of
            // 7 is refused, although its values 1, 4 and 7 would fit.
            if (n >= 1) {
                check(s.start >= 1 && s.start <= d, "(start>=1)&&(start<=a.dims[a_dim])",
                      "Range subscripting: start out of range");
                check(s.stop >= 1 && s.stop <= d, "(stop >=1)&&(stop <=a.dims[a_dim])",
                      "Range subscripting: end out of range");
            }
            break;
        }
        case VRX_SUB_VECTOR: {
            const IntegerArray& v = s.vector;
            check(v.ndims == 1, "v.ndims==1",
                  "Array subscripting: only vectors (and scalars) allowed as indicies");
            res.dims[rd++] = v.dims[0];
            // The indices are checked here once, because the copy routines use them without a
            // further test.
            for (int i = 0; i < v.dims[0]; ++i)
                check(v.data[i] >= 1 && v.data[i] <= d, "(v.data[i]>=1)&&(v.data[i]<=a.dims[a_dim])",
                      "Array subscripting: vector index out of range");
            break;
        }
        case VRX_SUB_INDEX:
            check(s.index >= 1 && s.index <= d, "(i>=1)&&(i<=a.dims[a_dim])",
                  "Array subscripting: scalar index out of range");
            break;
        default:
            break;
        }
    }
    va_end(pass);

    int L = 1;
    // Dimensions without a subscript are appended to the result, and their product L becomes the
    // length of the run that each innermost step copies. With none left over, L is 1.
    for (int ad = nargs; ad < a.ndims; ++ad) {
        res.dims[rd++] = a.dims[ad];
        L *= a.dims[ad];
    }
    res.data = Family<T>::temp(nrElements(res));

    // The records live in this frame and need no release, which also suits an error that jumps out
    // of it. decodeSubscripts enforces the fixed capacity.
    SubscriptSpec specs[num_VA_handler];
    decodeSubscripts(args, specs, num_VA_handler);
    fromSub<T>(0, 0, 0, 0, L, specs, res, a);
    return res;
}

template <class T> void putSub(const Arr<T>& b, const Arr<T>& out, va_list* args) {
    /* The source is copied first so that a source overlapping the target is
     * read as it was. */
    const Arr<T> a = copyArray<T>(b);
    // The two counters run apart: a scalar index advances only od, because it picks a position in
    // the target to which no dimension of the source corresponds. The other kinds advance both.
    int od = 0, ad = 0;
    va_list pass;
    // The whole list is checked on a copy before toSub writes anything, so a refused assignment
    // leaves the target as it was.
    va_copy(pass, *args);
    for (;;) {
        SubscriptSpec s;
        const int kind = readSubscript(&pass, &s);
        if (kind == VRX_SUB_END) break;
        switch (kind) {
        case VRX_SUB_ALL:
            check(od < out.ndims, "out_dim<out.ndims", "Internal error in subscripting (:)");
            check(ad < a.ndims, "a_dim<a.ndims", "Internal error in subscripting (:)");
            check(out.dims[od] == a.dims[ad], "out.dims[out_dim]==a.dims[a_dim]",
                  "Assignment array subscripting: A[:]=B must have identical sizes");
            ++od;
            ++ad;
            break;
        case VRX_SUB_RANGE:
        case VRX_SUB_RANGE3: {
            check(od < out.ndims, "out_dim<out.ndims", "Internal error in subscripting: range");
            check(ad < a.ndims, "a_dim<a.ndims", "Internal error in subscripting: range ");
            const int num = rangeCount(s.start, s.step, s.stop);
            if (num >= 1) {
                check(s.start >= 1 && s.start <= out.dims[od], "(start>=1)&&(start<=out.dims[out_dim])",
                      "Assignment array subscripting: start of range out of bounds");
                check(s.stop >= 1 && s.stop <= out.dims[od], "(stop>=1)&&(stop<=out.dims[out_dim])",
                      "Assignment array subscripting: end of range out of bounds");
            }
            // This test is made for an empty range as well, so the source must then have size 0 in
            // that dimension.
            check(a.dims[ad] == num, "a.dims[a_dim]==num",
                  "Assignment array subscripting: A[a:b]=B must have identical sizes");
            ++od;
            ++ad;
            break;
        }
        case VRX_SUB_VECTOR: {
            const IntegerArray& v = s.vector;
            check(od < out.ndims, "out_dim<out.ndims", "Internal error in vector subscripting");
            check(ad < a.ndims, "a_dim<a.ndims", "Internal error in vector subscripting");
            check(v.ndims == 1, "v.ndims==1", "Assignment array subscripting: array index must be a vector");
            check(a.dims[ad] == v.dims[0], "a.dims[a_dim]==v.dims[0]",
                  "Assignment array subscripting: A[vect]=B must have identical sizes");
            for (int i = 0; i < v.dims[0]; ++i)
                check(v.data[i] >= 1 && v.data[i] <= out.dims[od],
                      "(v.data[i]>=1)&&(v.data[i]<=out.dims[out_dim])",
                      "Assignment array subscripting: vector index out of bounds");
            ++od;
            ++ad;
            break;
        }
        case VRX_SUB_INDEX:
            check(od < out.ndims, "out_dim<out.ndims", "Internal error in scalar subscripting");
            check(s.index >= 1 && s.index <= out.dims[od], "(i>=1)&&(i<=out.dims[out_dim])",
                  "Assignment array subscripting: scalar index out of bounds");
            ++od;
            break;
        default:
            break;
        }
    }
    va_end(pass);
    // After the subscripts, both arrays must have equally many dimensions left. For a target
    // {3,4,5} with the single index 2 and a source {4,5}, two remain on each side, L becomes 20,
    // and the source is written from element 20 on.
    check(a.ndims - ad == out.ndims - od, "a.ndims-a_dim==out.ndims-out_dim",
          "Assignment array subscripting: unequal number of dimensions");
    int L = 1;
    for (int i = ad; i < a.ndims; ++i) {
        L *= a.dims[i];
        // Sizes are compared one by one, since equal products are not enough: a 4 x 5 block would
        // pass for a 5 x 4 one.
        check(a.dims[i] == out.dims[(i - ad) + od], "a.dims[i]==out.dims[(i-a_dim)+out_dim]",
              "Internal error in subscripting");
    }
    SubscriptSpec specs[num_VA_handler];
    decodeSubscripts(args, specs, num_VA_handler);
    toSub<T>(0, 0, 0, 0, L, specs, a, out);
}

/* ---- concatenation and filling ----------------------------------------------- */

template <class T> Arr<T> cat(int k, int n, va_list* args) {
    check(n >= 1, "n>=1", "cat requires at least one array");
    va_list pass;
    va_copy(pass, *args);
    const Arr<T> first = va_arg(pass, Arr<T>);
    check(k >= 1 && k <= first.ndims, "(k>=1)&&(k<=first.ndims)",
          "Dimension of cat must be between 1 and ndims of array");
    const int kd = k - 1;
    Arr<T> res;
    res.ndims = first.ndims;
    res.dims = SizeTemp(first.ndims);
    for (int i = 0; i < first.ndims; ++i) res.dims[i] = first.dims[i];
    // The sum along the joined dimension is kept in 64 bits. countOf later turns a total beyond
    // the 32-bit range into -1, which makes the element count invalid and the allocation fail.
    long long sizeK = first.dims[kd];
    for (int j = 1; j < n; ++j) {
        const Arr<T> a = va_arg(pass, Arr<T>);
        check(a.ndims == first.ndims, "a.ndims==first.ndims", "Number of dimensions must match for cat");
        for (int i = 0; i < first.ndims; ++i)
            if (i != kd) check(first.dims[i] == a.dims[i], "first.dims[j]==a.dims[j]", "Sizes must match for cat");
        sizeK += a.dims[kd];
    }
    va_end(pass);
    res.dims[kd] = countOf(sizeK);
    res.data = Family<T>::temp(nrElements(res));

    // outer counts the combinations of the dimensions before k, and inner is the number of
    // elements below one step in dimension k. Joining {2,3} and {2,1} along k = 2 gives {2,4} with
    // outer 2, inner 1 and total 4; the second array starts at offset 3, so its elements land at 3
    // and 7.
    const int outer = CommonNrElements(kd, res.dims);
    const int inner = CommonNrElements(res.ndims - k, res.dims + k);
    const int total = res.dims[kd];
    int offset = 0;
    // A second walk over the same arguments, now to copy. It has to start from the first array
    // again, which is why the first walk also used a copy of the list.
    va_copy(pass, *args);
    for (int j = 0; j < n; ++j) {
        const Arr<T> a = va_arg(pass, Arr<T>);
        const int ak = a.dims[kd];
        for (int o = 0; o < outer; ++o)
            for (int l = 0; l < ak; ++l)
                for (int m = 0; m < inner; ++m)
                    res.data[(static_cast<ptrdiff_t>(o) * total + offset + l) * inner + m] =
                        a.data[(static_cast<ptrdiff_t>(o) * ak + l) * inner + m];
        offset += ak;
    }
    va_end(pass);
    return res;
}

template <class T> Arr<T> fillAssign(const Arr<T>& a, T x) {
    const int n = nrElements(a);
    for (int i = 0; i < n; ++i) a.data[i] = x;
    return a;
}

template <class T> Arr<T> fill(T x, int ndims, va_list* args) {
    // The sizes come from the list and the storage is a fresh temporary; fillAssign then writes
    // each element, so none is left uninitialised.
    return fillAssign<T>(vaArray<T, false>(ndims, args), x);
}

template <class T> Arr<T> fillArray(const Arr<T>& a, int n, va_list* args) {
    /* A negative count would make the sizes of a land before the block. */
    const int ndims = n < 0 ? -1 : countOf(static_cast<long long>(n) + a.ndims);
    Arr<T> r;
    r.ndims = ndims;
    r.dims = SizeTemp(ndims);
    for (int i = 0; i < n; ++i) r.dims[i] = va_arg(*args, int);
    // The new dimensions come first and those of a follow, so the result is a row of complete
    // copies of a. An a of {2} filled with size 3 gives {3,2}, with copy j starting at element
    // 2*j. With n equal to 0 the result is a single copy of a.
    for (int i = 0; i < a.ndims; ++i) r.dims[n + i] = a.dims[i];
    const int s = nrElements(a);
    // A negative or overflowing count of copies becomes -1 here, and mulCount passes it on to the
    // allocator, which refuses it.
    const int R = CommonNrElements(n, r.dims);
    r.data = Family<T>::temp(mulCount(s, R));
    for (int j = 0; j < R; ++j)
        for (int i = 0; i < s; ++i) r.data[i + j * s] = a.data[i];
    return r;
}

/* ---- arithmetic ------------------------------------------------------------------ */

template <class T> Arr<T> addAssign(const Arr<T>& res, const Arr<T>& a, const Arr<T>& b) {
    // Both shape checks come before the first write. Element i of the result depends only on
    // element i of the operands, so res may be the same array as a or b.
    check(matchingSizes(a, b), Family<T>::kMatchAB, "Add of arrays require arguments of matching size");
    check(matchingSizes(res, a), Family<T>::kMatchResA, "Add of arrays require result of matching size");
    const int n = nrElements(res);
    for (int i = 0; i < n; ++i) res.data[i] = Ops<T>::add(a.data[i], b.data[i]);
    return res;
}

template <class T> Arr<T> subtractAssign(const Arr<T>& res, const Arr<T>& a, const Arr<T>& b) {
    check(matchingSizes(a, b), Family<T>::kMatchAB,
          "Subtract of arrays require arguments of matching size");
    check(matchingSizes(res, a), Family<T>::kMatchResA,
          "Subtract of arrays require result of matching size");
    const int n = nrElements(res);
    for (int i = 0; i < n; ++i) res.data[i] = Ops<T>::sub(a.data[i], b.data[i]);
    return res;
}

template <class T> Arr<T> scaleAssign(const Arr<T>& res, const Arr<T>& a, T x) {
    check(matchingSizes(res, a), Family<T>::kMatchResA, "Array times scalar require result of matching size");
    const int n = nrElements(res);
    for (int i = 0; i < n; ++i) res.data[i] = Ops<T>::mul(a.data[i], x);
    return res;
}

template <class T> Arr<T> minusAssign(const Arr<T>& res, const Arr<T>& a) {
    check(matchingSizes(res, a), Family<T>::kMatchResA, "Negating a matrix require result of matching size");
    const int n = nrElements(res);
    for (int i = 0; i < n; ++i) res.data[i] = Ops<T>::neg(a.data[i]);
    return res;
}

// The elements are added one after another in storage order, which fixes the rounding of a sum of
// reals. An empty array gives 0; productOf gives 1 in that case, the neutral value of its
// operation.
template <class T> T sumOf(const Arr<T>& a) {
    T s = 0;
    const int n = nrElements(a);
    for (int i = 0; i < n; ++i) s = Ops<T>::add(s, a.data[i]);
    return s;
}

template <class T> T productOf(const Arr<T>& a) {
    T p = 1;
    const int n = nrElements(a);
    for (int i = 0; i < n; ++i) p = Ops<T>::mul(p, a.data[i]);
    return p;
}

/* Only a strictly greater (smaller) element replaces the running value, so a
 * not-a-number element never does. */
template <class T> T maxOf(const Arr<T>& a) {
    // An empty array returns this starting value. For reals so does one that holds just minus
    // infinity, because minus infinity is not greater than the finite lowest value. minOf behaves
    // the same way at the other end.
    T m = Ops<T>::kLowest;
    const int n = nrElements(a);
    for (int i = 0; i < n; ++i)
        if (a.data[i] > m) m = a.data[i];
    return m;
}

template <class T> T minOf(const Arr<T>& a) {
    T m = Ops<T>::kHighest;
    const int n = nrElements(a);
    for (int i = 0; i < n; ++i)
        if (a.data[i] < m) m = a.data[i];
    return m;
}

template <class T> T abssumOf(const Arr<T>& a) {
    T s = 0;
    const int n = nrElements(a);
    // Values that are not positive are subtracted, so -3 adds 3. A not-a-number element fails the
    // comparison, takes the subtracting branch and so makes the sum not-a-number as well.
    for (int i = 0; i < n; ++i) s = a.data[i] > 0 ? Ops<T>::add(s, a.data[i]) : Ops<T>::sub(s, a.data[i]);
    return s;
}

/* res (r x c) = a (r x m) times b (m x c), all row-major. A vector is a
 * matrix of one row on the left of a product and of one column on its right,
 * so the four products share this loop and its order of summation. */
template <class T> void productInto(T* res, const T* a, const T* b, int r, int m, int c) {
    // Element (i, j) is the sum over k of row i of a times column j of b; for the row {2,3} and
    // the column {4,5} it is 8+15 = 23. With m equal to 0 each result element is 0. res is written
    // while a and b are still being read, so it needs storage of its own.
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) {
            T s = 0;
            for (int k = 0; k < m; ++k) s = Ops<T>::add(s, Ops<T>::mul(a[i * m + k], b[k * c + j]));
            res[i * c + j] = s;
        }
}

template <class T> Arr<T> multiplyMMAssign(const Arr<T>& res, const Arr<T>& a, const Arr<T>& b) {
    // The ranks are checked first because dims[1] exists only from rank 2 on. After that the outer
    // sizes must fit the result and the inner sizes must agree, which is what keeps the indices of
    // productInto within the three arrays.
    check(res.ndims == 2, "res.ndims==2", "Matrix multiply gives a matrix as result");
    check(a.ndims == 2, "a.ndims==2", "Matrix multiply requires that first operand is a matrix");
    check(b.ndims == 2, "b.ndims==2", "Matrix multiply requires that second operand is a matrix");
    check(res.dims[0] == a.dims[0], "res.dims[0]==a.dims[0]",
          "Matrix multiply requires that first dimension of result and first argument match");
    check(res.dims[1] == b.dims[1], "res.dims[1]==b.dims[1]",
          "Matrix multiply requires that second dimension of result and second argument match");
    check(a.dims[1] == b.dims[0], "a.dims[1]==b.dims[0]",
          "Matrix multiply requires that inner dimensions of operands match");
    productInto<T>(res.data, a.data, b.data, a.dims[0], a.dims[1], b.dims[1]);
    return res;
}

template <class T> Arr<T> multiplyMVAssign(const Arr<T>& res, const Arr<T>& a, const Arr<T>& b) {
    check(a.ndims == 2, "a.ndims==2", "Matrix times vector requires a matrix as first operand");
    check(b.ndims == 1, "b.ndims==1", "Matrix times vector requires a vector as second operand");
    check(res.ndims == 1, "res.ndims==1", "Matrix times vector gives a vector result");
    check(res.dims[0] == a.dims[0], "res.dims[0]==a.dims[0]",
          "Matrix times vector: requires size(M*v,1)=size(M,1)");
    check(a.dims[1] == b.dims[0], "a.dims[1]==b.dims[0]",
          "Matrix times vector: requires size(M,2)==size(v,1)");
    // With c = 1 the index k*c+j is simply k, so the vector is read as a single column.
    productInto<T>(res.data, a.data, b.data, a.dims[0], a.dims[1], 1);
    return res;
}

template <class T> Arr<T> multiplyVMAssign(const Arr<T>& res, const Arr<T>& a, const Arr<T>& b) {
    check(a.ndims == 1, "a.ndims==1", "Vector times matrix requires a vector as first operand");
    check(b.ndims == 2, "b.ndims==2", "Vector times matrix requires a matrix as second operand");
    check(res.ndims == 1, "res.ndims==1", "Vector times matrix gives a vector result");
    check(res.dims[0] == b.dims[1], "res.dims[0]==b.dims[1]",
          "Vector times matrix: requires size(v*M,1)=size(M,2)");
    check(a.dims[0] == b.dims[0], "a.dims[0]==b.dims[0]",
          "Vector times matrix: requires size(v,1)=size(M,1)");
    // With r = 1 the vector is read as a single row. The inner size comes from b and has just been
    // found equal to the length of a.
    productInto<T>(res.data, a.data, b.data, 1, b.dims[0], b.dims[1]);
    return res;
}

template <class T> T multiplyVV(const Arr<T>& a, const Arr<T>& b) {
    check(a.ndims == 1, "a.ndims==1", "Scalar product requires vector as first operand");
    check(b.ndims == 1, "b.ndims==1", "Scalar product requires vector as second operand");
    check(a.dims[0] == b.dims[0], "a.dims[0]==b.dims[0]", "Scalar product requires vectors of matching size");
    // s needs no starting value, because a 1 x 1 product writes exactly one element, even for
    // empty vectors, where that element is 0.
    T s;
    productInto<T>(&s, a.data, b.data, 1, a.dims[0], 1);
    return s;
}

/* The products size their result from the operands before the Assign form
 * checks them; an operand of too low a rank has no such size, so 0 is taken
 * and the check reports the rank. */
template <class A> int dimOr0(const A& a, int i) { return i < a.ndims ? a.dims[i] : 0; }

template <class T> Arr<T> multiplyMM(const Arr<T>& a, const Arr<T>& b) {
    // The result takes its shape from the operands, so the outer size checks in the Assign form
    // cannot fail for operands of rank 2. What remains to be tested is the rank of the operands
    // and their inner size.
    return multiplyMMAssign<T>(temporaryMatrix<T>(dimOr0(a, 0), dimOr0(b, 1)), a, b);
}
template <class T> Arr<T> multiplyMV(const Arr<T>& a, const Arr<T>& b) {
    return multiplyMVAssign<T>(temporaryVector<T>(dimOr0(a, 0)), a, b);
}
template <class T> Arr<T> multiplyVM(const Arr<T>& a, const Arr<T>& b) {
    return multiplyVMAssign<T>(temporaryVector<T>(dimOr0(b, 1)), a, b);
}

/* ---- matrix constructors ------------------------------------------------------ */

template <class T> Arr<T> transpose(const Arr<T>& a) {
    check(a.ndims >= 2, "a.ndims>=2", "transpose requires ndims>=2");
    Arr<T> r;
    r.ndims = a.ndims;
    r.dims = SizeTemp(a.ndims);
    for (int i = 0; i < a.ndims; ++i) r.dims[i] = a.dims[i];
    r.dims[0] = a.dims[1];
    r.dims[1] = a.dims[0];
    r.data = Family<T>::temp(nrElements(r));
    const int d1 = a.dims[0], d2 = a.dims[1];
    // Only the first two dimensions are exchanged; the elements below them move together as one
    // block. Sizes {2,3,4} become {3,2,4} with blocks of 4. For a plain matrix the block is 1, and
    // element (1,3) of a 2 x 3 matrix moves from offset 2 to offset 4.
    const int block = CommonNrElements(a.ndims - 2, a.dims + 2);
    for (int i = 0; i < d2; ++i)
        for (int j = 0; j < d1; ++j)
            for (int m = 0; m < block; ++m)
                r.data[(static_cast<ptrdiff_t>(i) * d1 + j) * block + m] =
                    a.data[(static_cast<ptrdiff_t>(j) * d2 + i) * block + m];
    return r;
}

template <class T> Arr<T> outerProduct(const Arr<T>& a, const Arr<T>& b) {
    check(a.ndims == 1, "a.ndims==1", "Outerproduct require a vector as first argument");
    check(b.ndims == 1, "b.ndims==1", "Outerproduct require a vector as second argument");
    const int m = a.dims[0], n = b.dims[0];
    Arr<T> r = temporaryMatrix<T>(m, n);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) r.data[i * n + j] = Ops<T>::mul(a.data[i], b.data[j]);
    return r;
}

template <class T> Arr<T> symmetric(const Arr<T>& a) {
    check(a.ndims == 2, "a.ndims==2", "symmetric requires ndims==2");
    check(a.dims[0] == a.dims[1], "a.dims[0]==a.dims[1]", "symmetric requires square matrix");
    const int n = a.dims[0];
    // The upper triangle, with the diagonal, is mirrored into the lower one, and what a holds
    // below its diagonal is ignored: rows {1,2} and {9,3} give {1,2} and {2,3}.
    Arr<T> r = temporaryMatrix<T>(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) r.data[i * n + j] = j < i ? a.data[j * n + i] : a.data[i * n + j];
    return r;
}

template <class T> Arr<T> diagonal(const Arr<T>& v) {
    check(v.ndims == 1, "a.ndims==1", "diagonal requires vector input");
    const int n = v.dims[0];
    Arr<T> r = temporaryMatrix<T>(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) r.data[i * n + j] = i == j ? v.data[i] : 0;
    return r;
}

template <class T> Arr<T> cross(const Arr<T>& x, const Arr<T>& y) {
    Arr<T> r = temporaryVector<T>(3);
    check(x.ndims == 1 && y.ndims == 1, "(x.ndims==1)&&(y.ndims==1)", "cross requires vector input");
    check(x.dims[0] == 3, "x.dims[0]==3", "cross requires 3-vector input for first argument");
    check(y.dims[0] == 3, "y.dims[0]==3", "cross requires 3-vector input for second argument");
    const T* a = x.data;
    const T* b = y.data;
    // Each component leaves out its own index and takes the other two in cyclic order. For x =
    // (1,0,0) and y = (0,1,0) the last one is 1*1-0*0 = 1, which gives (0,0,1).
    r.data[0] = Ops<T>::sub(Ops<T>::mul(a[1], b[2]), Ops<T>::mul(a[2], b[1]));
    r.data[1] = Ops<T>::sub(Ops<T>::mul(a[2], b[0]), Ops<T>::mul(a[0], b[2]));
    r.data[2] = Ops<T>::sub(Ops<T>::mul(a[0], b[1]), Ops<T>::mul(a[1], b[0]));
    return r;
}

template <class T> Arr<T> skew(const Arr<T>& x) {
    Arr<T> r = temporaryMatrix<T>(3, 3);
    check(x.ndims == 1, "x.ndims==1", "skew requires vector input");
    check(x.dims[0] == 3, "x.dims[0]==3", "skew requires 3-vector input");
    const T* v = x.data;
    // The nine values are the rows of the matrix whose product with a vector y equals cross(x, y).
    // The first row, for example, yields -v[2]*y[1] + v[1]*y[2]. Changing a sign here breaks that
    // agreement.
    const T rows[9] = {0, Ops<T>::neg(v[2]), v[1], v[2], 0, Ops<T>::neg(v[0]), Ops<T>::neg(v[1]), v[0], 0};
    for (int i = 0; i < 9; ++i) r.data[i] = rows[i];
    return r;
}

template <class T> Arr<T> identityOf(int n) {
    Arr<T> r = temporaryMatrix<T>(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) r.data[i * n + j] = i == j ? 1 : 0;
    return r;
}

// Raises a matrix to a power by repeated squaring: an odd exponent takes off one factor, an even
// one squares the half power. Exponent 13 goes through 12, 6, 3, 2 and 1 and needs 5
// multiplications. The intermediate matrices stay in the temporary buffers until the caller's
// scope is released.
template <class T> Arr<T> power(const Arr<T>& a, int n) {
    check(n >= 0, "n>=0", "Matrices can only be raised to positive integer");
    check(a.ndims == 2, "a.ndims==2", "Matrix raised to a positive integer requires a matrix as first operand");
    check(a.dims[0] == a.dims[1], "a.dims[0]==a.dims[1]",
          "Matrix raised to a positive integer requires a square matrix as first operand");
    // The first power is a itself and not a copy, so the result then shares its storage with the
    // argument. Elsewhere the result is a new temporary.
    if (n == 1) return a;
    if (n == 0) return identityOf<T>(a.dims[0]);
    if (n % 2 == 1) return multiplyMM<T>(power<T>(a, n - 1), a);
    const Arr<T> p = power<T>(a, n / 2);
    return multiplyMM<T>(p, p);
}

/* ---- storage order ------------------------------------------------------------- */

template <class T> void copyMajor(const Arr<T>& d, int p, const Arr<T>& s, int q, int stride, int depth) {
    // Writes s into d with the order of the dimensions reversed. p is the row-major offset built
    // up in d, q the offset in s, and stride the distance in s between neighbours along this
    // dimension of d. For s of {2,3} and d of {3,2} the innermost step is d[i*2+j] = s[i+j*3]. The
    // sizes of d must be those of s in reverse, and the rank at least 1.
    const int n = d.dims[depth];
    if (depth < s.ndims - 1) {
        // The first dimension of d corresponds to the last one of s, whose neighbours lie side by
        // side, so the stride starts at 1 and grows by the factor n on each level down.
        for (int i = 0; i < n; ++i) copyMajor<T>(d, p * n + i, s, q + i * stride, stride * n, depth + 1);
    } else {
        for (int i = 0; i < n; ++i) d.data[p * n + i] = s.data[q + i * stride];
    }
}

template <class T> Arr<T> switchMajor(const Arr<T>& a) {
    // With fewer than two dimensions both orders are the same, so a is returned as it is, sharing
    // its storage.
    if (a.ndims <= 1) return a;
    Arr<T> r = match<T>(a);
    for (int j = 0; j < a.ndims; ++j) r.dims[j] = a.dims[a.ndims - 1 - j];
    copyMajor<T>(r, 0, a, 0, 1, 0);
    return r;
}

// Returns a view of one sub-array, with nothing allocated or copied: both dims and data point into
// a. For a of {2,3,4}, n = 1 and k = 1 the view is {3,4} and starts at element 12. k counts from 0
// over the first n dimensions taken together; the caller keeps n and k within the array.
template <class T> Arr<T> leading(int n, int k, const Arr<T>& a) {
    Arr<T> r;
    r.ndims = a.ndims - n;
    r.dims = a.dims + n;
    r.data = a.data + static_cast<ptrdiff_t>(k) * CommonNrElements(a.ndims - n, a.dims + n);
    return r;
}

} // namespace

/* ---- C-linkage members ------------------------------------------------------------ */

extern "C" {

int RealNrElements(RealArray a) { return nrElements(a); }
int IntegerNrElements(IntegerArray a) { return nrElements(a); }
int StringNrElements(StringArray a) { return nrElements(a); }
int RealMatchingSizes(RealArray a, RealArray b) { return matchingSizes(a, b); }
int IntegerMatchingSizes(IntegerArray a, IntegerArray b) { return matchingSizes(a, b); }
int StringMatchingSizes(StringArray a, StringArray b) { return matchingSizes(a, b); }

// The Va forms read a copy of the list, so the caller's own list is not advanced. The Size forms
// leave data null for the caller to fill in; the others allocate the elements too.
RealArray RealVaTemporarySize(int ndims, va_list args) { return vaSizeFrom<double, false>(ndims, args); }
RealArray RealVaTemporary(int ndims, va_list args) { return vaArrayFrom<double, false>(ndims, args); }
RealArray RealVaNonTemporarySize(int ndims, va_list args) { return vaSizeFrom<double, true>(ndims, args); }
RealArray RealVaNonTemporary(int ndims, va_list args) { return vaArrayFrom<double, true>(ndims, args); }
IntegerArray IntegerVaTemporarySize(int ndims, va_list args) { return vaSizeFrom<int, false>(ndims, args); }
IntegerArray IntegerVaTemporary(int ndims, va_list args) { return vaArrayFrom<int, false>(ndims, args); }
IntegerArray IntegerVaNonTemporarySize(int ndims, va_list args) { return vaSizeFrom<int, true>(ndims, args); }
IntegerArray IntegerVaNonTemporary(int ndims, va_list args) { return vaArrayFrom<int, true>(ndims, args); }
StringArray StringVaTemporarySize(int ndims, va_list args) { return vaSizeFrom<String, false>(ndims, args); }
StringArray StringVaTemporary(int ndims, va_list args) { return vaArrayFrom<String, false>(ndims, args); }
StringArray StringVaNonTemporarySize(int ndims, va_list args) { return vaSizeFrom<String, true>(ndims, args); }
StringArray StringVaNonTemporary(int ndims, va_list args) { return vaArrayFrom<String, true>(ndims, args); }

// The extra parentheses around the call are needed: the preprocessor does not treat angle brackets
// as grouping, so the comma in the template arguments would split the macro argument. Calls with a
// single template argument can do without them.
RealArray RealTemporary(int ndims, ...) { VRX_VA_CALL(ndims, (vaArray<double, false>(ndims, &ap))); }
RealArray RealNonTemporary(int ndims, ...) { VRX_VA_CALL(ndims, (vaArray<double, true>(ndims, &ap))); }
IntegerArray IntegerTemporary(int ndims, ...) { VRX_VA_CALL(ndims, (vaArray<int, false>(ndims, &ap))); }
IntegerArray IntegerNonTemporary(int ndims, ...) { VRX_VA_CALL(ndims, (vaArray<int, true>(ndims, &ap))); }
StringArray StringTemporary(int ndims, ...) { VRX_VA_CALL(ndims, (vaArray<String, false>(ndims, &ap))); }
StringArray StringNonTemporary(int ndims, ...) { VRX_VA_CALL(ndims, (vaArray<String, true>(ndims, &ap))); }

RealArray RealTemporaryMatrix(int r, int c) { return temporaryMatrix<double>(r, c); }
IntegerArray IntegerTemporaryMatrix(int r, int c) { return temporaryMatrix<int>(r, c); }
StringArray StringTemporaryMatrix(int r, int c) { return temporaryMatrix<String>(r, c); }
RealArray RealTemporaryVector(int n) { return temporaryVector<double>(n); }
IntegerArray IntegerTemporaryVector(int n) { return temporaryVector<int>(n); }
StringArray StringTemporaryVector(int n) { return temporaryVector<String>(n); }
RealArray RealMatch(RealArray a) { return match<double>(a); }
IntegerArray IntegerMatch(IntegerArray a) { return match<int>(a); }
StringArray StringMatch(StringArray a) { return match<String>(a); }

RealArray RealScalarArray(int n, ...) { VRX_VA_CALL(n, (scalarArray<double>(n, &ap))); }
IntegerArray IntegerScalarArray(int n, ...) { VRX_VA_CALL(n, (scalarArray<int>(n, &ap))); }
StringArray StringScalarArray(int n, ...) { VRX_VA_CALL(n, (scalarArray<String>(n, &ap))); }
RealArray RealArrayArray(int n, ...) { VRX_VA_CALL(n, (arrayArray<double>(n, &ap))); }
IntegerArray IntegerArrayArray(int n, ...) { VRX_VA_CALL(n, (arrayArray<int>(n, &ap))); }
StringArray StringArrayArray(int n, ...) { VRX_VA_CALL(n, (arrayArray<String>(n, &ap))); }
RealArray RealPromoteScalar(double x, int n) { return promoteScalar<double>(x, n); }
IntegerArray IntegerPromoteScalar(int x, int n) { return promoteScalar<int>(x, n); }
StringArray StringPromoteScalar(String x, int n) { return promoteScalar<String>(x, n); }
RealArray RealCopy(RealArray a) { return copyArray<double>(a); }
IntegerArray IntegerCopy(IntegerArray a) { return copyArray<int>(a); }
StringArray StringCopy(StringArray a) { return copyArray<String>(a); }

// The list must hold one int per dimension of a, counted from 1. FindIndex checks each of them
// before the element is read.
double RealElement(RealArray a, ...) { VRX_VA_CALL(a, a.data[FindIndex(a.ndims, a.dims, ap)]); }
int IntegerElement(IntegerArray a, ...) { VRX_VA_CALL(a, a.data[FindIndex(a.ndims, a.dims, ap)]); }
String StringElement(StringArray a, ...) { VRX_VA_CALL(a, a.data[FindIndex(a.ndims, a.dims, ap)]); }

// The value comes before the array because the subscripts must directly follow the last named
// parameter. The assignment is made only after FindIndex has accepted them all.
void SetRealElement(double x, RealArray a, ...) { VRX_VA_DO(a, a.data[FindIndex(a.ndims, a.dims, ap)] = x); }
void SetIntegerElement(int x, IntegerArray a, ...) { VRX_VA_DO(a, a.data[FindIndex(a.ndims, a.dims, ap)] = x); }
void SetStringElement(String x, StringArray a, ...) { VRX_VA_DO(a, a.data[FindIndex(a.ndims, a.dims, ap)] = x); }

int RealSize(RealArray a, int i) { return sizeOf(a, i); }
int IntegerSize(IntegerArray a, int i) { return sizeOf(a, i); }
int StringSize(StringArray a, int i) { return sizeOf(a, i); }
IntegerArray RealSizes(RealArray a) { return sizesOf(a); }
IntegerArray IntegerSizes(IntegerArray a) { return sizesOf(a); }
IntegerArray StringSizes(StringArray a) { return sizesOf(a); }

void RealAssign(RealArray a, RealArray b) { assignArray<double>(a, b); }
void IntegerAssign(IntegerArray a, IntegerArray b) { assignArray<int>(a, b); }
void StringAssign(StringArray a, StringArray b) { assignArray<String>(a, b); }
void RealWrite(RealArray a) { writeArray<double>(a); }
void IntegerWrite(IntegerArray a) { writeArray<int>(a); }
void StringWrite(StringArray a) { writeArray<String>(a); }

double Realscalar(RealArray a) { return scalarOf<double>(a); }
int Integerscalar(IntegerArray a) { return scalarOf<int>(a); }
String Stringscalar(StringArray a) { return scalarOf<String>(a); }
// The vector, matrix and promote forms return new sizes over the same elements, so an assignment
// through the result changes a as well. Use the Copy form when separate storage is needed.
RealArray Realvector(RealArray a) { return vectorOf<double>(a); }
IntegerArray Integervector(IntegerArray a) { return vectorOf<int>(a); }
StringArray Stringvector(StringArray a) { return vectorOf<String>(a); }
RealArray Realmatrix(RealArray a) { return matrixOf<double>(a); }
IntegerArray Integermatrix(IntegerArray a) { return matrixOf<int>(a); }
StringArray Stringmatrix(StringArray a) { return matrixOf<String>(a); }
RealArray RealPromote(RealArray a, int n) { return promote<double>(a, n); }
IntegerArray IntegerPromote(IntegerArray a, int n) { return promote<int>(a, n); }
StringArray StringPromote(StringArray a, int n) { return promote<String>(a, n); }

// Decodes a copy of the list, so the caller can still read it afterwards. For m subscripts the
// capacity must be at least m + 5, counting the end record and the reserve.
SubscriptSpec* HandleVaList(va_list list, SubscriptSpec* records, int capacity) {
    va_list copy;
    va_copy(copy, list);
    decodeSubscripts(&copy, records, capacity);
    va_end(copy);
    return records;
}

// The arguments after the array are kind codes, each followed by its values, and VRX_SUB_END must
// close them, since nothing else marks the end. Row 2, columns 2 to 3 is written VRX_SUB_INDEX, 2,
// VRX_SUB_RANGE, 2, 3, VRX_SUB_END.
RealArray RealGetSub(RealArray a, ...) { VRX_VA_CALL(a, getSub<double>(a, &ap)); }
IntegerArray IntegerGetSub(IntegerArray a, ...) { VRX_VA_CALL(a, getSub<int>(a, &ap)); }
StringArray StringGetSub(StringArray a, ...) { VRX_VA_CALL(a, getSub<String>(a, &ap)); }

// The source comes first and the target second, unlike in the Assign functions, because the
// subscripts that follow belong to the target.
void RealPutSub(RealArray b, RealArray out, ...) { VRX_VA_DO(out, putSub<double>(b, out, &ap)); }
void IntegerPutSub(IntegerArray b, IntegerArray out, ...) { VRX_VA_DO(out, putSub<int>(b, out, &ap)); }
void StringPutSub(StringArray b, StringArray out, ...) { VRX_VA_DO(out, putSub<String>(b, out, &ap)); }

// Direct entry to the copy recursion. A full copy starts with all four offsets and dimensions at
// 0; the records must end with VRX_SUB_END, the sizes of res must already be set, and the
// subscripts must have been checked.
void RealFromSub(int ro, int rd, int so, int sd, int L, const SubscriptSpec* spec, RealArray res,
                 RealArray src) {
    fromSub<double>(ro, rd, so, sd, L, spec, res, src);
}
void IntegerFromSub(int ro, int rd, int so, int sd, int L, const SubscriptSpec* spec,
                    IntegerArray res, IntegerArray src) {
    fromSub<int>(ro, rd, so, sd, L, spec, res, src);
}
void StringFromSub(int ro, int rd, int so, int sd, int L, const SubscriptSpec* spec, StringArray res,
                   StringArray src) {
    fromSub<String>(ro, rd, so, sd, L, spec, res, src);
}
void RealToSub(int so, int sd, int oo, int od, int L, const SubscriptSpec* spec, RealArray src,
               RealArray out) {
    toSub<double>(so, sd, oo, od, L, spec, src, out);
}
void IntegerToSub(int so, int sd, int oo, int od, int L, const SubscriptSpec* spec,
                  IntegerArray src, IntegerArray out) {
    toSub<int>(so, sd, oo, od, L, spec, src, out);
}
void StringToSub(int so, int sd, int oo, int od, int L, const SubscriptSpec* spec, StringArray src,
                 StringArray out) {
    toSub<String>(so, sd, oo, od, L, spec, src, out);
}

RealArray RealCat(int k, int n, ...) { VRX_VA_CALL(n, cat<double>(k, n, &ap)); }
IntegerArray IntegerCat(int k, int n, ...) { VRX_VA_CALL(n, cat<int>(k, n, &ap)); }
StringArray StringCat(int k, int n, ...) { VRX_VA_CALL(n, cat<String>(k, n, &ap)); }
RealArray RealFillAssign(RealArray a, double x) { return fillAssign<double>(a, x); }
IntegerArray IntegerFillAssign(IntegerArray a, int x) { return fillAssign<int>(a, x); }
StringArray StringFillAssign(StringArray a, String x) { return fillAssign<String>(a, x); }
RealArray RealFill(double x, int ndims, ...) { VRX_VA_CALL(ndims, fill<double>(x, ndims, &ap)); }
IntegerArray IntegerFill(int x, int ndims, ...) { VRX_VA_CALL(ndims, fill<int>(x, ndims, &ap)); }
StringArray StringFill(String x, int ndims, ...) { VRX_VA_CALL(ndims, fill<String>(x, ndims, &ap)); }
RealArray RealFillArray(RealArray a, int n, ...) { VRX_VA_CALL(n, fillArray<double>(a, n, &ap)); }
IntegerArray IntegerFillArray(IntegerArray a, int n, ...) { VRX_VA_CALL(n, fillArray<int>(a, n, &ap)); }
StringArray StringFillArray(StringArray a, int n, ...) { VRX_VA_CALL(n, fillArray<String>(a, n, &ap)); }

RealArray RealAddAssign(RealArray res, RealArray a, RealArray b) { return addAssign<double>(res, a, b); }
IntegerArray IntegerAddAssign(IntegerArray res, IntegerArray a, IntegerArray b) {
    return addAssign<int>(res, a, b);
}
// The result is shaped like a, so only a mismatch between a and b can raise the error. The other
// plain arithmetic forms combine match with their Assign form in the same way.
RealArray RealAdd(RealArray a, RealArray b) { return addAssign<double>(match<double>(a), a, b); }
IntegerArray IntegerAdd(IntegerArray a, IntegerArray b) { return addAssign<int>(match<int>(a), a, b); }
RealArray RealSubtractAssign(RealArray res, RealArray a, RealArray b) {
    return subtractAssign<double>(res, a, b);
}
IntegerArray IntegerSubtractAssign(IntegerArray res, IntegerArray a, IntegerArray b) {
    return subtractAssign<int>(res, a, b);
}
RealArray RealSubtract(RealArray a, RealArray b) { return subtractAssign<double>(match<double>(a), a, b); }
IntegerArray IntegerSubtract(IntegerArray a, IntegerArray b) {
    return subtractAssign<int>(match<int>(a), a, b);
}
RealArray RealScaleAssign(RealArray res, RealArray a, double x) { return scaleAssign<double>(res, a, x); }
IntegerArray IntegerScaleAssign(IntegerArray res, IntegerArray a, int x) {
    return scaleAssign<int>(res, a, x);
}
RealArray RealScale(RealArray a, double x) { return scaleAssign<double>(match<double>(a), a, x); }
IntegerArray IntegerScale(IntegerArray a, int x) { return scaleAssign<int>(match<int>(a), a, x); }
RealArray RealScaleDiv(RealArray a, double x) {
    if (x == 0) raise("t!=0", "Division by zero in function RealScaleDiv");
    // Multiplying by the reciprocal rounds twice, so a result can differ from a true division in
    // its last digit: 49 scaled by 1/49 gives slightly less than 1.
    return RealScale(a, 1 / x);
}
RealArray RealMinusAssign(RealArray res, RealArray a) { return minusAssign<double>(res, a); }
IntegerArray IntegerMinusAssign(IntegerArray res, IntegerArray a) { return minusAssign<int>(res, a); }
RealArray RealMinus(RealArray a) { return minusAssign<double>(match<double>(a), a); }
IntegerArray IntegerMinus(IntegerArray a) { return minusAssign<int>(match<int>(a), a); }

double Realsum(RealArray a) { return sumOf<double>(a); }
int Integersum(IntegerArray a) { return sumOf<int>(a); }
double Realproduct(RealArray a) { return productOf<double>(a); }
int Integerproduct(IntegerArray a) { return productOf<int>(a); }
double Realmax(RealArray a) { return maxOf<double>(a); }
int Integermax(IntegerArray a) { return maxOf<int>(a); }
double Realmin(RealArray a) { return minOf<double>(a); }
int Integermin(IntegerArray a) { return minOf<int>(a); }
double RealAbssum(RealArray a) { return abssumOf<double>(a); }
int IntegerAbssum(IntegerArray a) { return abssumOf<int>(a); }

double RealAbssumDiff(RealArray a, RealArray b) {
    const int n = RealNrElements(a);
    check(n == RealNrElements(b), "max_elem==RealNrElements(b)", "Diff");
    double s = 0;
    // Each difference is taken relative to 1 + |a|, so it acts as an absolute measure for small
    // values and a relative one for large values, and the divisor is at least 1. For a = 9 and b =
    // 7 the term is 2/10 = 0.2. Element counts are compared, not shapes.
    for (int i = 0; i < n; ++i) s += std::fabs((a.data[i] - b.data[i]) / (1 + std::fabs(a.data[i])));
    return s;
}

RealArray RealMultiplyMMAssign(RealArray res, RealArray a, RealArray b) {
    return multiplyMMAssign<double>(res, a, b);
}
IntegerArray IntegerMultiplyMMAssign(IntegerArray res, IntegerArray a, IntegerArray b) {
    return multiplyMMAssign<int>(res, a, b);
}
RealArray RealMultiplyMVAssign(RealArray res, RealArray a, RealArray b) {
    return multiplyMVAssign<double>(res, a, b);
}
IntegerArray IntegerMultiplyMVAssign(IntegerArray res, IntegerArray a, IntegerArray b) {
    return multiplyMVAssign<int>(res, a, b);
}
RealArray RealMultiplyVMAssign(RealArray res, RealArray a, RealArray b) {
    return multiplyVMAssign<double>(res, a, b);
}
IntegerArray IntegerMultiplyVMAssign(IntegerArray res, IntegerArray a, IntegerArray b) {
    return multiplyVMAssign<int>(res, a, b);
}
double RealMultiplyVV(RealArray a, RealArray b) { return multiplyVV<double>(a, b); }
int IntegerMultiplyVV(IntegerArray a, IntegerArray b) { return multiplyVV<int>(a, b); }
RealArray RealMultiplyMM(RealArray a, RealArray b) { return multiplyMM<double>(a, b); }
IntegerArray IntegerMultiplyMM(IntegerArray a, IntegerArray b) { return multiplyMM<int>(a, b); }
RealArray RealMultiplyMV(RealArray a, RealArray b) { return multiplyMV<double>(a, b); }
IntegerArray IntegerMultiplyMV(IntegerArray a, IntegerArray b) { return multiplyMV<int>(a, b); }
RealArray RealMultiplyVM(RealArray a, RealArray b) { return multiplyVM<double>(a, b); }
IntegerArray IntegerMultiplyVM(IntegerArray a, IntegerArray b) { return multiplyVM<int>(a, b); }

RealArray Realtranspose(RealArray a) { return transpose<double>(a); }
IntegerArray Integertranspose(IntegerArray a) { return transpose<int>(a); }
StringArray Stringtranspose(StringArray a) { return transpose<String>(a); }
RealArray Realouterproduct(RealArray a, RealArray b) { return outerProduct<double>(a, b); }
IntegerArray Integerouterproduct(IntegerArray a, IntegerArray b) { return outerProduct<int>(a, b); }
RealArray Realsymmetric(RealArray a) { return symmetric<double>(a); }
IntegerArray Integersymmetric(IntegerArray a) { return symmetric<int>(a); }
StringArray Stringsymmetric(StringArray a) { return symmetric<String>(a); }
RealArray Realdiagonal(RealArray v) { return diagonal<double>(v); }
IntegerArray Integerdiagonal(IntegerArray v) { return diagonal<int>(v); }
RealArray Realcross(RealArray x, RealArray y) { return cross<double>(x, y); }
IntegerArray Integercross(IntegerArray x, IntegerArray y) { return cross<int>(x, y); }
RealArray Realskew(RealArray x) { return skew<double>(x); }
IntegerArray Integerskew(IntegerArray x) { return skew<int>(x); }
RealArray RealIdentity(int n) { return identityOf<double>(n); }
IntegerArray IntegerIdentity(int n) { return identityOf<int>(n); }
IntegerArray identity(int n) { return identityOf<int>(n); }
RealArray RealPow(RealArray a, int n) { return power<double>(a, n); }
IntegerArray IntegerPow(IntegerArray a, int n) { return power<int>(a, n); }

// The arguments run start, stop, step, while a subscript range passes its step in the middle.
RealArray RealRange(double start, double stop, double step) {
    if (step == 0) raise("stride!=0", "range requires non-zero stride");
    double span = stop - start;
    // A falling range is mirrored, so that the count below is worked out with a positive step size
    // in both directions. The elements themselves use the signed step.
    double m = step;
    if (step < 0) {
        span = -span;
        m = -m;
    }
    // The tolerance stays 0 when both span and step are whole numbers. Otherwise it grows with the
    // size of the operands, because their rounding error does too.
    double tol = 0;
    if (m != std::floor(m)) tol += std::fabs(span);
    if (span != std::floor(span)) tol += std::fabs(stop) + std::fabs(start);
    // For 0 to 0.3 in steps of 0.1 the plain quotient is just below 3 and would lose the last
    // value. The small addition to the span lifts it to 3, which gives 4 elements. A span that
    // points away from the step makes the floor negative and the count 0.
    const double q = std::floor((span + 1.11022302462516e-16 * tol) / m) + 1;
    /* A count beyond the 32-bit range is refused as exhaustion; one that is not
     * a number gives no elements. */
    const int n = q >= 2147483648.0 ? -1 : (q >= 1 ? static_cast<int>(q) : 0);
    RealArray r = RealTemporaryVector(n);
    // Each value is computed from start directly instead of by adding step to the previous one, so
    // rounding errors do not pile up along the range.
    for (int k = 1; k <= n; ++k) r.data[k - 1] = static_cast<double>(k - 1) * step + start;
    return r;
}

IntegerArray IntegerRange(int start, int stop, int step) {
    if (step == 0) raise("stride!=0", "range requires non-zero stride");
    // The difference is formed in 64 bits because two ints can lie further apart than an int can
    // hold. floor is needed for ranges that run the wrong way: from 1 to 0 in steps of 2 the
    // quotient is -0.5, which floor takes to -1 and so to no elements, while truncation would give
    // 0 and one element.
    const double q = std::floor(static_cast<double>(static_cast<long long>(stop) - start) / step);
    const int n = countOf(q < 0 ? 0 : static_cast<long long>(q) + 1);
    IntegerArray r = IntegerTemporaryVector(n);
    for (int i = 0; i < n; ++i)
        r.data[i] = static_cast<int>(static_cast<uint32_t>(start) +
                                     static_cast<uint32_t>(i) * static_cast<uint32_t>(step));
    return r;
}

RealArray linspace(double x1, double x2, int n) {
    /* Checked before anything is allocated or divided by n - 1. */
    check(n >= 2, "n>=2", "Linspace number of point>=2");
    RealArray r = RealTemporaryVector(n);
    const double h = (x2 - x1) / (n - 1);
    for (int k = 0; k < n - 1; ++k) r.data[k] = k * h + x1;
    // The last point is set to x2 itself, because (n-1)*h + x1 may miss it by a rounding error.
    r.data[n - 1] = x2;
    return r;
}

RealArray RealConvertInteger(IntegerArray a) {
    RealArray r;
    r.ndims = a.ndims;
    // The sizes are shared with a and only the elements are new. The result is therefore usable no
    // longer than the dims of a, and a change to those sizes shows in both.
    r.dims = a.dims;
    const int n = IntegerNrElements(a);
    r.data = RealTemp(n);
    for (int i = 0; i < n; ++i) r.data[i] = a.data[i];
    return r;
}

IntegerArray IntegerConvertReal(RealArray a) {
    IntegerArray r;
    r.ndims = a.ndims;
    r.dims = a.dims;
    const int n = RealNrElements(a);
    r.data = IntegerTemp(n);
    for (int i = 0; i < n; ++i) r.data[i] = real2integer(a.data[i]);
    return r;
}

void RealCopyMajor(RealArray d, int p, RealArray s, int q, int stride, int depth) {
    copyMajor<double>(d, p, s, q, stride, depth);
}
void IntegerCopyMajor(IntegerArray d, int p, IntegerArray s, int q, int stride, int depth) {
    copyMajor<int>(d, p, s, q, stride, depth);
}
void StringCopyMajor(StringArray d, int p, StringArray s, int q, int stride, int depth) {
    copyMajor<String>(d, p, s, q, stride, depth);
}
// The target must already have the sizes of s in reverse order and storage of its own, since
// elements are written while others are still being read. RealSwitchMajor sets up both itself.
void RealSwitchMajorAssign(RealArray d, RealArray s) { copyMajor<double>(d, 0, s, 0, 1, 0); }
void IntegerSwitchMajorAssign(IntegerArray d, IntegerArray s) { copyMajor<int>(d, 0, s, 0, 1, 0); }
void StringSwitchMajorAssign(StringArray d, StringArray s) { copyMajor<String>(d, 0, s, 0, 1, 0); }
RealArray RealSwitchMajor(RealArray a) { return switchMajor<double>(a); }
IntegerArray IntegerSwitchMajor(IntegerArray a) { return switchMajor<int>(a); }
StringArray StringSwitchMajor(StringArray a) { return switchMajor<String>(a); }
RealArray RealLeading(int n, int k, RealArray a) { return leading<double>(n, k, a); }
IntegerArray IntegerLeading(int n, int k, IntegerArray a) { return leading<int>(n, k, a); }
StringArray StringLeading(int n, int k, StringArray a) { return leading<String>(n, k, a); }

// Goes through a vector of conditions and returns 1 if at least one of them fired. For cond
// {0,1,1}, eval {1,1,0} and enable 1, the first element is armed, the second fires and is
// disarmed, and the third is left as it is. armed is only written here and needs as many elements
// as cond.
int VectorWhenHandle(IntegerArray cond, IntegerArray eval, IntegerArray armed, int enable, int* fired) {
    check(matchingSizes(cond, eval), "IntegerMatchingSizes(cond,eval)", "Internal error in array when.");
    const int n = IntegerNrElements(cond);
    int result = 0;
    for (int i = 0; i < n; ++i) {
        if (cond.data[i] == 0) {
            // A condition that is 0 arms its element whether or not enable is set. fired, by
            // contrast, is only ever set to 1, so the caller has to clear it before the call.
            armed.data[i] = 1;
        } else if (enable != 0 && eval.data[i] != 0) {
            *fired = 1;
            armed.data[i] = 0;
            result = 1;
        }
    }
    return result;
}

// Adds one column of pointers to a matrix stored by rows of length ld. *k is the number of columns
// already filled and goes up by one, but only once the check has passed.
void appendVector(void** matrix, int ld, int n, int* k, void* const* pointers, int m) {
    /* A column beyond the row length would be written into the next row. */
    const int column = *k + 1;
    check(column >= 1 && column <= ld, "(k>=1)&&(k<=ld)",
          "appendVector: more columns than the leading dimension");
    *k = column;
    // Rows beyond the m given pointers get a null pointer, so the new column is filled for all n
    // rows. With ld = 4 and *k = 1 on entry, the column is 2 and two rows are written at slots 1
    // and 5.
    for (int i = 1; i <= n; ++i)
        matrix[static_cast<ptrdiff_t>(i - 1) * ld + (column - 1)] = i <= m ? pointers[i - 1] : nullptr;
}

} // extern "C"
