/* rsyaux: the kernel's f2c-style services and typed work arrays (see
 * rsyaux.h). Work arrays are found by address arithmetic on integers
 * (uintptr_t), never by pointer arithmetic off workBase, which is a single
 * element. */
#include "rsyaux.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kxerr.h"

namespace {

constexpr int kPageLines = 25;
// Also the wrap width of aautlj_ and, with one spare character, the size of its line buffer, so
// all three change together.
constexpr int kPageColumns = 80;

// A null level counts as 0 and so gives severity 1; a level of 2 gives 3.
int severityOf(const int* level) { return (level ? *level : 0) + 1; }

// Shared by error_, rsyerm_ and rsyerw_, which differ only in the message number (1 to 5) and in
// what they pass along. The severity is fixed at 2 because these callers supply no level, and no
// reals are sent.
void reportStorage(int number, const int* ints, const char* text, int textlen)
{
    const int severity = 2;
    kxerrr_(&severity, &number, nullptr, ints, text, textlen);
}

// Each empty line is its own message, number 6 at severity 0, so printed output takes the same
// channel as the storage reports. A count of zero or less prints nothing.
void emptyLines(int count)
{
    const int severity = 0;
    const int six = 6;
    for (int i = 0; i < count; ++i) kxerrr_(&severity, &six, nullptr, nullptr, " ", 1);
}

void textLine(const char* text, int textlen)
{
    const int severity = 0;
    const int seven = 7;
    kxerrr_(&severity, &seven, nullptr, nullptr, text, textlen);
}

// The result is both a length and a 1-based position: "ab  " with length 4 gives 2, and an
// all-blank text gives 0. A negative length comes back unchanged, which is why aautlj_ and irslch_
// deal with such lengths themselves.
int lastNonBlank(const char* text, int textlen)
{
    int n = textlen;
    while (n > 0 && text[n - 1] == ' ') --n;
    return n;
}

// The length is compared first because these texts carry their length separately and need not end
// in a null character; strncmp then reads no further than the prefix.
bool startsWith(const char* text, int textlen, const char* prefix)
{
    const int n = static_cast<int>(std::strlen(prefix));
    return textlen >= n && std::strncmp(text, prefix, static_cast<size_t>(n)) == 0;
}

// strchr also finds the terminator of its search string, so a null character in the text would
// count as a break without the second test.
bool isBreak(char c) { return std::strchr(", .:;!+-_)*&", c) != nullptr && c != '\0'; }

}  // namespace

/* ---- error reports ---------------------------------------------------------- */

extern "C" int rsyers_(const int* code, const char*, const int* level, const int* ints,
                       const void*, const double* reals, const char* text, const void*,
                       const void*, const void*, const void*, const char*, int, int textlen)
{
    const int severity = severityOf(level);
    kxerru_(&severity, code, reals, ints, text, textlen);
    return 0;
}

extern "C" int rsyerl_(const int* code, const char*, const int* level, const void*, const void*,
                       const void*)
{
    const int severity = severityOf(level);
    const double zero = 0.0;
    const int none = 0;
    // The caller has no values or text to give, so a zero of each kind and a one-character blank
    // stand in, and the report still gets valid addresses.
    kxerru_(&severity, code, &zero, &none, " ", 1);
    return 0;
}

extern "C" int rsyere_(const int* code, const char*, const int* level, const int* ints,
                       const void*, const double* reals, const char* text, const void*,
                       const void*, const void*, const void*, const void*, int textlen)
{
    const int severity = severityOf(level);
    // Takes the same arguments as rsyers_ but reports through kxerrs_ instead of kxerru_; rsyerd_
    // and rsyerl_ differ in the same way.
    kxerrs_(&severity, code, reals, ints, text, textlen);
    return 0;
}

extern "C" int rsyerd_(const int* code, const char*, const int* level, int)
{
    const int severity = severityOf(level);
    const double zero = 0.0;
    const int none = 0;
    kxerrs_(&severity, code, &zero, &none, " ", 1);
    return 0;
}

extern "C" int error_(const int* ints, const char* text, int textlen)
{
    reportStorage(1, ints, text, textlen);
    return 0;
}

extern "C" int rsyerm_(const char* text, const void*, const void*, const void*, int textlen)
{
    const int none = 0;
    // The text only selects the message: one that begins with "NOT" gives number 2, any other
    // gives 3. The text itself is not passed on. The comparison is case-sensitive.
    reportStorage(startsWith(text, textlen, "NOT") ? 2 : 3, &none, " ", 1);
    return 0;
}

extern "C" int rsyerw_(const char* text, const void*, int textlen)
{
    const int none = 0;
    // Chosen by prefix as in rsyerm_, here between numbers 4 and 5, again without passing the text
    // on.
    reportStorage(startsWith(text, textlen, "***** ILLEGAL") ? 4 : 5, &none, " ", 1);
    return 0;
}

/* ---- line output ------------------------------------------------------------ */

extern "C" int rsyocl_(const int*, int* lines, int* columns)
{
    *lines = kPageLines;
    *columns = kPageColumns;
    return 0;
}

extern "C" int rsyoli_(const int* blank, const char* text, const void*, const void*, int* status,
                       int textlen)
{
    emptyLines(*blank);
    textLine(text, textlen);
    *status = 0;
    return 0;
}

extern "C" int rsyolj_(const int* unit, const int* blank, const char* text, const void* i1,
                       const void* i2, int* status, int textlen)
{
    // For other units the status is left as the caller set it, and aautlj_ reads it after each
    // line.
    if (*unit == 1) rsyoli_(blank, text, i1, i2, status, textlen);
    return 0;
}

extern "C" int rsyolu_(const int* blank, const char* text, const void* i1, const void* i2,
                       int* status, int textlen)
{
    return rsyoli_(blank, text, i1, i2, status, textlen);
}

extern "C" int rsyocv_(const int* blank, const void*, const void*, int* status)
{
    emptyLines(*blank);
    *status = 0;
    return 0;
}

extern "C" int rsyovd_(const char* text, const void*, const void*, const void*, const void*,
                       int* status, int textlen)
{
    textLine(text, textlen);
    *status = 0;
    return 0;
}

extern "C" int aautlj_(const int* unit, const int* blank, const char* text, const int* indent,
                       const void* i1, const void* i2, int* status, int textlen)
{
    const int width = kPageColumns;
    const int in = *indent;
    // An indent outside the page leaves no column for continuation lines, so the text goes out
    // whole in one call.
    if (in <= 0 || in > width) return rsyolj_(unit, blank, text, i1, i2, status, textlen);
    /* Lines are cut from the caller's text directly, so that it can be of any
     * length and stays untouched; no printed line is longer than the page. */
    int end = lastNonBlank(text, textlen > 0 ? textlen : 0);
    // A blank or empty text still prints one line, holding a single blank.
    if (end < 1) end = 1;
    char line[kPageColumns + 1];
    // limit is the last text position that still fits on the current line. The first line starts
    // at column 1, so its limit is the page width.
    long limit = width;
    long startPos = in; /* 1-based position of the next text to print */
    bool first = true;
    const int noBlank = 0;
    for (;;) {
        long breakPos = end;
        if (end > limit) {
            breakPos = limit;
            // Looks backwards for a break character, which stays at the end of its line. The
            // search stops 15 positions past startPos so that a line does not become very short;
            // if nothing is found the text is cut at limit. With an indent above 65 the range is
            // empty and every full line is cut at column 80.
            for (long p = limit; p >= startPos + 15; --p) {
                if (p <= textlen && isBreak(text[p - 1])) {
                    breakPos = p;
                    break;
                }
            }
        }
        if (first) {
            /* positions 1..breakPos, at most the page width */
            const int n = static_cast<int>(breakPos < textlen ? breakPos : textlen);
            // Covers an empty text, where nothing is copied but one character is still printed.
            line[0] = ' ';
            if (n > 0) std::memcpy(line, text, static_cast<size_t>(n));
            rsyolj_(unit, blank, line, i1, i2, status, n > 0 ? n : 1);
        } else {
            // The buffer is blanked each time because the columns before the indent are printed
            // too, and would otherwise show the previous line.
            std::memset(line, ' ', sizeof line);
            const long pieces = breakPos - startPos + 1;
            if (pieces > 0)
                std::memcpy(line + in - 1, text + startPos - 1, static_cast<size_t>(pieces));
            rsyolj_(unit, &noBlank, line, i1, i2, status, static_cast<int>(pieces + in - 1));
        }
        first = false;
        // Stops when the output reports a positive status or the last non-blank character has been
        // printed. breakPos grows by at least one each round, even at indent 80, so the loop ends.
        if (*status > 0 || breakPos >= end) break;
        startPos = breakPos + 1;
        // Leaves room for width - in + 1 characters. With indent 5 and a first cut at 80, the next
        // line takes positions 81 to 156, which are 76 characters in columns 5 to 80.
        limit = breakPos + width - in + 1;
    }
    return 0;
}

extern "C" int aautli_(const int* blank, const char* text, const int* indent, const void* i1,
                       const void* i2, int* status, int textlen)
{
    const int unit = 1;
    aautlj_(&unit, blank, text, indent, i1, i2, status, textlen);
    *status = 0;
    return 0;
}

/* ---- texts and lookups ------------------------------------------------------ */

extern "C" int irsluf_(void) { return 15; }

extern "C" int rsycka_(const int* flag, char* text, int* length, int textlen)
{
    if (textlen > 0) std::memset(text, ' ', static_cast<size_t>(textlen));
    if (*flag != 0) {
        // A field shorter than four characters gets as many plus signs as fit, and the length says
        // how many.
        const int n = textlen < 4 ? textlen : 4;
        if (n > 0) std::memcpy(text, "++++", static_cast<size_t>(n));
        *length = n;
    } else {
        *length = 1;
    }
    return 0;
}

// Trailing blanks of the name are ignored, and an all-blank name is compared as one blank. With
// entries "STOP", "ST  " and "STEP" of width 4, "ST" gives result 4 at position 2, "STE" gives 3
// at position 3, and "S" gives 2 at position 0.
extern "C" int aautcc_(const char* name, const char* table, const int* count, int* result,
                       int* position, int namelen, int entrywidth)
{
    int n = lastNonBlank(name, namelen);
    if (n < 1) n = 1;
    if (entrywidth < n) {
        *result = 1;
        return 0;
    }
    int abbreviations = 0;
    int found = 0;
    for (int j = 1; j <= *count; ++j) {
        const char* entry = table + static_cast<long>(j - 1) * entrywidth;
        if (std::memcmp(entry, name, static_cast<size_t>(n)) != 0) continue;
        *position = j;
        // A further non-blank character in the entry makes this only an abbreviation. The scan
        // goes on, since a later exact match wins over any number of abbreviations.
        if (n < entrywidth && entry[n] != ' ') {
            ++abbreviations;
            found = j;
            continue;
        }
        *result = 4;
        return 0;
    }
    if (abbreviations == 1) {
        *result = 3;
        *position = found;
    } else {
        *result = abbreviations == 0 ? 1 : 2;
        *position = 0;
    }
    return 0;
}

extern "C" int aautts_(char* name, const int* direction, const char* table, const int* count,
                       int* position, int* status, int namelen, int entrywidth)
{
    *status = 0;
    int result = 0;
    *position = 0;
    // The position is cleared beforehand because aautcc_ leaves it untouched when the name is
    // wider than an entry.
    aautcc_(name, table, count, &result, position, namelen, entrywidth);
    // An ambiguous abbreviation also has position 0, so it gives status 2 just like an unknown
    // name.
    if (*position <= 0) {
        *status = 2;
        return 0;
    }
    if (*direction == 0) return 0;
    // Steps on with wrap-around: with three entries, position 2 becomes 3 and position 3 becomes
    // 1.
    if (*direction < 0) *position = *position % *count + 1;
    const char* entry = table + static_cast<long>(*position - 1) * entrywidth;
    // The name field may be wider or narrower than an entry: it is padded with blanks or cut, and
    // gets no null character.
    for (int i = 0; i < namelen; ++i) name[i] = i < entrywidth ? entry[i] : ' ';
    return 0;
}

extern "C" int rpchlc_(const char* text, int* length, int textlen)
{
    if (textlen <= 0) {
        *length = 0;
        return 0;
    }
    const int n = lastNonBlank(text, textlen);
    *length = n < 1 ? 1 : n;
    return 0;
}

// For -305 in a field of 6 the text is "-305" and two blanks, with length 4; in a field of 3 it is
// "***" with length 3.
extern "C" int rpchic_(const int* value, char* text, int* length, int textlen)
{
    const int width = textlen > 0 ? textlen : 0;
    /* The magnitude in 64 bits, so that the most negative int has one too. */
    long long magnitude = *value;
    const bool negative = magnitude < 0;
    if (negative) magnitude = -magnitude;
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are copied back in reverse below. The test at the end makes
    // zero yield one digit.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    const int needed = n + (negative ? 1 : 0);
    if (needed > width) {
        if (width > 0) std::memset(text, '*', static_cast<size_t>(width));
        *length = width;
        return 0;
    }
    int p = 0;
    if (negative) text[p++] = '-';
    while (n > 0) text[p++] = digits[--n];
    for (int i = p; i < width; ++i) text[i] = ' ';
    *length = p;
    return 0;
}

/* ---- user hooks --------------------------------------------------------------- */

extern "C" int aadcub_(int* status)
{
    *status = 0;
    return 0;
}

extern "C" int aadcul_(const void*, const void*, const void*, int* status)
{
    const char* text = corvsimGetThreadData()->NU > 0 ? "... All U signals are zero."
                                                       : "... No signal U defined";
    const int noBlank = 0;
    rsyoli_(&noBlank, text, nullptr, nullptr, status,
            static_cast<int>(std::strlen(text)));
    *status = 0;
    return 0;
}

// Supplies no text: the caller gets a blank field, a count of 0 and status 0.
extern "C" int aadca4_(const void*, const void*, char* text, int* count, const void*, const void*,
                       int* status, const void*, int textlen, int)
{
    if (textlen > 0) std::memset(text, ' ', static_cast<size_t>(textlen));
    *count = 0;
    *status = 0;
    return 0;
}

extern "C" int aaual1_() { return 0; }
extern "C" int aaual3_() { return 0; }
extern "C" int aauals_() { return 0; }
extern "C" int kxrasp_(void) { return 0; }

/* ---- typed work arrays -------------------------------------------------------- */

extern "C" int rsyElementSize(int type)
{
    // Indexed by type - 1. These sizes are also the unit in which work indexes count, so changing
    // one moves every array of that type.
    static const int kSizes[6] = {4, 4, 8, 8, 8, 1};
    return type >= 1 && type <= 6 ? kSizes[type - 1] : 0;
}

// Index 1 is workBase itself. An index has meaning only with the type and the workBase it was made
// with: with base 1000, index 4 is address 1024 for 8-byte elements but 1012 for 4-byte ones.
extern "C" void* rsyWorkAddress(KxWorkIndex index, int type)
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(&corvsimGetThreadData()->workBase);
    const uintptr_t size = static_cast<uintptr_t>(rsyElementSize(type));
    return reinterpret_cast<void*>(base + static_cast<uintptr_t>(index - 1) * size);
}

extern "C" int rsyspg_(KxWorkIndex* ipntr, const int* lens, const int* n, const int* type,
                       int* ierr)
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(&corvsimGetThreadData()->workBase);
    for (int i = 0; i < *n; ++i) {
        const int length = lens[i];
        if (length <= 0) {
            *ierr = 1;
            std::fprintf(stderr, "Storage to be allocated is zero or negativ (len=%d).\n", length);
            return 0;
        }
        const int size = rsyElementSize(*type);
        if (size == 0) {
            *ierr = 2;
            std::fprintf(stderr, "Storage type (= %d) to be allocated must be 1, 2, 3, 4.\n",
                         *type);
            return 0;
        }
        // The extra element makes room for the gap of 1 to size bytes before element 1. The length
        // is widened before 1 is added, so the largest int does not overflow.
        void* block = std::calloc(static_cast<size_t>(length) + 1, static_cast<size_t>(size));
        const uintptr_t start = reinterpret_cast<uintptr_t>(block);
        const uintptr_t s = static_cast<uintptr_t>(size);
        /* First element: the first address after the block's start that is a
         * whole number of elements away from workBase. */
        long long a = base <= start ? static_cast<long long>((start - base) / s) + 1
                                    : 1 - static_cast<long long>(((base - start) + s - 1) / s);
        // a is negative for a block well below workBase; the unsigned product then wraps round,
        // and the sum is still the right address. With base 1000, size 8 and a block at 1020, a is
        // 3, first is 1024 and d is 4; with a block at 900, a is -12 and first is 904.
        const uintptr_t first = base + static_cast<uintptr_t>(a) * s;
        const uintptr_t d = first - start;
        // d must lie in 1 to size: at least 1 so that a byte is free before element 1, at most
        // size so that the array still ends inside the block. Freeing a null block does nothing.
        if (!block || d < 1 || d > s) {
            std::free(block);
            *ierr = 3;
            std::fprintf(stderr, "Not possible to allocate storage for %d numeric elements.\n",
                         length);
            return 0;
        }
        *reinterpret_cast<unsigned char*>(first - 1) = static_cast<unsigned char>(d);
        // Indexes count from 1, hence the added 1. The byte just before element 1 now holds d,
        // from which rsyspf_ finds the block's start, so writing to element 0 of an array would
        // break its release.
        ipntr[i] = a + 1;
    }
    *ierr = 0;
    return 0;
}

// The type must be the one used for the allocation, and workBase must be the same, or the index
// leads to another address. The lengths are not needed. An unknown type frees nothing.
extern "C" int rsyspf_(const KxWorkIndex* ipntr, const int*, const int* n, const int* type)
{
    if (rsyElementSize(*type) == 0) return 0;
    for (int i = 0; i < *n; ++i) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(rsyWorkAddress(ipntr[i], *type));
        // Recovers the distance stored by rsyspg_: for element 1 at 1024 and a stored 4, the block
        // to free starts at 1020.
        const uintptr_t d = *reinterpret_cast<const unsigned char*>(first - 1);
        std::free(reinterpret_cast<void*>(first - d));
    }
    return 0;
}

extern "C" int irsfch_(const char* text, int textlen)
{
    for (int i = 0; i < textlen; ++i)
        if (text[i] != ' ') return i + 1;
    return 0;
}

// Unlike rpchlc_, gives 0 and not 1 for an all-blank text.
extern "C" int irslch_(const char* text, int textlen)
{
    return textlen > 0 ? lastNonBlank(text, textlen) : 0;
}

extern "C" int rsyzhp_(const void*, const char*, const void*, int) { return 0; }
extern "C" int rsyzhu_(const void*, const void*, const void*, const void*) { return 0; }
extern "C" int irszhl_(const char*, int) { return 0; }
// The common body of the four entries below, in the f2c manner where the first argument is the
// entry number, 0 to 3. It never writes error, so rsycvg_ leaves the caller's value as it was and
// the others can pass null.
extern "C" int rsycvg_0_(int, const void*, const void*, const void*, const void*, int*)
{
    return 0;
}
extern "C" int rsycvg_(const void* a, const void* b, const void* c, const void* d, int* error)
{
    return rsycvg_0_(0, a, b, c, d, error);
}
extern "C" int rsycvf_(const void* a, const void* b, const void* c, const void* d)
{
    return rsycvg_0_(1, a, b, c, d, nullptr);
}
extern "C" int rsycvl_(void) { return rsycvg_0_(2, nullptr, nullptr, nullptr, nullptr, nullptr); }
extern "C" int rsycvm_(const char* text)
{
    return rsycvg_0_(3, text, nullptr, nullptr, nullptr, nullptr);
}
