// Strings of generated code: allocation in the calling thread's simple-string
// buffer, its marks, concatenation and the number-to-text conversions of
// Modelica's String(...). Runtime errors leave through AssertModelicaF and
// longjmp, so nothing here keeps an object with a destructor on the stack.
#include "kxruntime_strings.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kxruntime.h"

namespace {

// Texts of the failed room check; generated code and tests match them exactly.
constexpr const char* kRoomCondition = "stringmark+len+1<Endsimplestring";
constexpr const char* kRoomMessage = "Room to allocate string";

// Conversions build their text here before it is copied into the buffer.
constexpr int kConvertBuffer = 100;

VrxThreadData* stringRecord()
{
    VrxThreadData* td = VRX_GetThreadData();
    if (td != nullptr && td->EndRealbuffer == nullptr) {
        EnsureMarkInitializedFunction();
    }
    return td;
}

// Whether len + 1 characters fit below the last character of the buffer,
// which is never handed out. Sizes are compared, not pointers, so a negative
// or huge request cannot wrap around.
bool roomFor(const VrxThreadData* td, long long len)
{
    if (td == nullptr || td->simplestring == nullptr || len < 0) {
        return false;
    }
    const long long left = td->Endsimplestring - td->stringmark;
    return len + 1 < left;
}

char* takeChars(long long len)
{
    VrxThreadData* td = stringRecord();
    if (!roomFor(td, len)) {
        AssertModelicaF(0, kRoomCondition, kRoomMessage);
        return nullptr;
    }
    char* p = td->stringmark;
    td->stringmark += len + 1;
    return p;
}

// Copies a finished conversion into the buffer. n is what snprintf reported
// for the conversion buffer; only what the buffer holds is copied.
const char* keepText(const char* buf, int n)
{
    if (n < 0) {
        n = 0;
    } else if (n >= kConvertBuffer) {
        n = kConvertBuffer - 1;
    }
    char* s = takeChars(n);
    if (s == nullptr) {
        return "";
    }
    memcpy(s, buf, static_cast<size_t>(n));
    s[n] = '\0';
    return s;
}

template <class T>
const char* formatChecked(bool ok, const char* condition, const char* fmt, int a, int b, T x)
{
    AssertModelicaF(ok ? 1 : 0, condition, "");
    if (!ok) {
        return "";
    }
    char buf[kConvertBuffer];
    return keepText(buf, snprintf(buf, sizeof buf, fmt, a, b, x));
}

// A format given by the model is one Real conversion without its '%':
// at most five flags, a width and a precision of at most three digits, and one of
// e E f F g G. Anything else (a second conversion, %n, a length modifier, an
// integer conversion, text around it) would hand the C library a format that
// does not match its single double argument.
bool isRealFormat(const char* f)
{
    constexpr const char kFlags[] = "-+ #0";
    constexpr const char kConversions[] = "eEfFgG";
    constexpr int kMaxFlags = 5;
    constexpr int kMaxDigits = 3;
    if (f == nullptr) {
        return false;
    }
    for (int flags = 0; *f != '\0' && strchr(kFlags, *f) != nullptr; ++f) {
        if (++flags > kMaxFlags) {
            return false;
        }
    }
    int digits = 0;
    while (*f >= '0' && *f <= '9') {
        ++f;
        if (++digits > kMaxDigits) {
            return false;
        }
    }
    if (*f == '.') {
        ++f;
        digits = 0;
        while (*f >= '0' && *f <= '9') {
            ++f;
            if (++digits > kMaxDigits) {
                return false;
            }
        }
    }
    return *f != '\0' && strchr(kConversions, *f) != nullptr && f[1] == '\0';
}

}  // namespace

extern "C" {

char* StringAllocate(int len)
{
    return takeChars(len);
}

char* ModelicaAllocateString(size_t len)
{
    // A request beyond any buffer is refused like a full buffer.
    char* s = takeChars(len > 0x7fffffffu ? -1 : static_cast<long long>(len));
    if (s != nullptr) {
        s[0] = '\0';
    }
    return s;
}

char* ModelicaAllocateStringWithErrorReturn(size_t len)
{
    VrxThreadData* td = stringRecord();
    if (len > 0x7fffffffu || !roomFor(td, static_cast<long long>(len))) {
        return nullptr;
    }
    char* s = td->stringmark;
    td->stringmark += len + 1;
    s[0] = '\0';
    return s;
}

char* GetStringMark(void)
{
    VrxThreadData* td = stringRecord();
    return td != nullptr ? td->stringmark : nullptr;
}

void SetStringMark(char* mark)
{
    VrxThreadData* td = stringRecord();
    if (td != nullptr && mark != nullptr) {
        td->stringmark = mark;
    }
}

void PopMarkMarks(void)
{
    VrxThreadData* td = stringRecord();
    if (td == nullptr) {
        return;
    }
    td->currentMark = td->startMark;
    td->stringmark = td->simplestring;
}

// Generated code saves the position d before it computes a string and then
// keeps only the result: the result moves down to d and everything computed
// on the way is released.
const char* SqueezeString(const char* s, char* d)
{
    VrxThreadData* td = stringRecord();
    if (td == nullptr) {
        return s;
    }
    // Pointers into different objects are compared as addresses only.
    const uintptr_t sp = reinterpret_cast<uintptr_t>(s);
    const uintptr_t dp = reinterpret_cast<uintptr_t>(d);
    const uintptr_t mark = reinterpret_cast<uintptr_t>(td->stringmark);
    if (s == nullptr || sp < dp || sp >= mark) {
        td->stringmark = d;
        return s;
    }
    const size_t n = strlen(s) + 1;
    if (sp + n > mark) {
        return s;
    }
    td->stringmark = d + n;
    memmove(d, s, n);
    return d;
}

const char* ConvertPointerToString(const char* s)
{
    return s != nullptr ? s : "";
}

const char* StringAdd(const char* a, const char* b)
{
    a = ConvertPointerToString(a);
    b = ConvertPointerToString(b);
    const size_t la = strlen(a);
    const size_t lb = strlen(b);
    const size_t total = la + lb;
    char* s = takeChars(total > 0x7fffffffu ? -1 : static_cast<long long>(total));
    if (s == nullptr) {
        return "";
    }
    memcpy(s, a, la);
    memcpy(s + la, b, lb + 1);
    return s;
}

const char* Real2String(int minwidth, int precision, double x)
{
    return formatChecked(precision < 40 && minwidth < 40, "precision<40 && minwidth<40", "%*.*g",
                         minwidth, precision, x);
}

const char* Integer2String(int x, int minwidth, int precision)
{
    return formatChecked(precision < 40 && minwidth < 40, "precision<40 && minwidth<40", "%*.*d",
                     minwidth, precision, x);
}

const char* Real2String3(int leftJustified, int minwidth, int significantDigits, double x)
{
    return formatChecked(significantDigits < 40 && minwidth < 40, "precision<40 && minwidth<40",
                         leftJustified ? "%-*.*g" : "%*.*g", minwidth, significantDigits, x);
}

const char* Real2String2(int leftJustified, int minwidth, double x)
{
    return Real2String3(leftJustified, minwidth, 6, x);
}

const char* Integer2String2(int x, int leftJustified, int minwidth)
{
    AssertModelicaF(minwidth < 40 ? 1 : 0, "minwidth<40", "");
    if (minwidth >= 40) {
        return "";
    }
    char buf[kConvertBuffer];
    return keepText(buf, snprintf(buf, sizeof buf, leftJustified ? "%-*d" : "%*d", minwidth, x));
}

const char* Boolean2String2(int x, int leftJustified, int minwidth)
{
    AssertModelicaF(minwidth < 40 ? 1 : 0, "minwidth<40", "");
    if (minwidth >= 40) {
        return "";
    }
    char buf[kConvertBuffer];
    return keepText(buf, snprintf(buf, sizeof buf, leftJustified ? "%-*s" : "%*s", minwidth, x ? "true" : "false"));
}

const char* Real2StringFormat(const char* format, double x)
{
    if (!isRealFormat(format)) {
        char message[256];
        snprintf(message, sizeof message,
                 "The format \"%.100s\" is not a single Real conversion "
                 "([flags][width][.precision] followed by e, E, f, F, g or G)",
                 format != nullptr ? format : "");
        AssertModelicaF(0, "format is a single Real conversion", message);
        return "";
    }
    char fmt[16];
    snprintf(fmt, sizeof fmt, "%%%s", format);
    char buf[kConvertBuffer];
    // The Real conversion of a checked format cannot fail; only its length
    // is limited.
    const int n = snprintf(buf, sizeof buf, fmt, x);
    const bool fits = n >= 0 && n < kConvertBuffer;
    AssertModelicaF(fits ? 1 : 0, "buf[99]=='\\0'", "");
    return fits ? keepText(buf, n) : "";
}

}  // extern "C"
