// Scanning and comparing strings for Modelica.Utilities.Strings. Texts come
// from the model and may hold anything: every scan stays inside the string's
// terminator, numbers are converted under the "C" locale, and a token that is
// not a complete number is reported as not found rather than half-read.
// Errors leave through ModelicaFormatError (longjmp): no destructors here.
#include "ModelicaStrings.h"

#include <errno.h>
#include <locale.h>
#ifdef _WIN32
#include "vrxwin_locale.h"
#endif
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "kxruntime.h"
#include "kxruntime_strings.h"

namespace {

// Longest number text converted; longer digit strings are not a number.
constexpr int kMaxNumberText = 400;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isIdentifierStart(char c) { return isLetter(c) || c == '_'; }
bool isIdentifierPart(char c) { return isIdentifierStart(c) || isDigit(c); }
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

const char* textOf(const char* s) { return s != nullptr ? s : ""; }

int lengthOf(const char* s)
{
    const size_t n = strlen(s);
    return n > 0x7ffffffe ? 0x7ffffffe : static_cast<int>(n);
}

// The 1-based start index must lie on the string or just past its end.
// The error does not return; the result only guards against a sink that does.
bool startOk(const char* s, int startIndex, const char* function)
{
    const int len = lengthOf(s);
    if (startIndex < 1 || startIndex > len + 1) {
        ModelicaFormatError("%s: start index %d is not in 1 .. %d for the string \"%.200s\"\n", function,
                            startIndex, len + 1, s);
        return false;
    }
    return true;
}

// 0-based position of the first non-blank at or after the 1-based index i.
int skipBlanks(const char* s, int i)
{
    int p = i - 1;
    while (s[p] != '\0' && isSpace(s[p])) {
        ++p;
    }
    return p;
}

int digitsAt(const char* s, int p)
{
    int n = 0;
    while (isDigit(s[p + n])) {
        ++n;
    }
    return n;
}

char* copyOut(const char* from, int n)
{
    char* s = ModelicaAllocateString(static_cast<size_t>(n));
    memcpy(s, from, static_cast<size_t>(n));
    s[n] = '\0';
    return s;
}

locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

extern "C" {

int ModelicaStrings_length(const char* string)
{
    return lengthOf(textOf(string));
}

const char* ModelicaStrings_substring(const char* string, int startIndex, int endIndex)
{
    string = textOf(string);
    const int len = lengthOf(string);
    if (startIndex < 1) {
        ModelicaFormatError("Wrong call of Modelica.Utilities.Strings.substring: startIndex = %d (has to be > 0), "
                            "string = \"%.200s\"\n",
                            startIndex, string);
        return "";
    }
    if (endIndex > len) {
        ModelicaFormatError("Wrong call of Modelica.Utilities.Strings.substring: endIndex = %d (has to be <= %d), "
                            "string = \"%.200s\"\n",
                            endIndex, len, string);
        return "";
    }
    if (endIndex < startIndex) {
        return copyOut(string, 0);
    }
    return copyOut(string + startIndex - 1, endIndex - startIndex + 1);
}

int ModelicaStrings_compare(const char* string1, const char* string2, int caseSensitive)
{
    const char* a = textOf(string1);
    const char* b = textOf(string2);
    for (;; ++a, ++b) {
        const unsigned char ca = static_cast<unsigned char>(caseSensitive ? *a : lowerAscii(*a));
        const unsigned char cb = static_cast<unsigned char>(caseSensitive ? *b : lowerAscii(*b));
        if (ca != cb) {
            return ca < cb ? 1 : 3;
        }
        if (ca == '\0') {
            return 2;
        }
    }
}

int ModelicaStrings_skipWhiteSpace(const char* string, int i)
{
    string = textOf(string);
    if (!startOk(string, i, "Modelica.Utilities.Strings.skipWhiteSpace")) {
        return i;
    }
    return skipBlanks(string, i) + 1;
}

void ModelicaStrings_scanIdentifier(const char* string, int startIndex, int* nextIndex, const char** identifier)
{
    string = textOf(string);
    *identifier = "";
    *nextIndex = startIndex;
    if (!startOk(string, startIndex, "Modelica.Utilities.Strings.scanIdentifier")) {
        return;
    }
    const int p = skipBlanks(string, startIndex);
    if (isIdentifierStart(string[p])) {
        int q = p + 1;
        while (isIdentifierPart(string[q])) {
            ++q;
        }
        *identifier = copyOut(string + p, q - p);
        *nextIndex = q + 1;
        return;
    }
    *identifier = copyOut(string, 0);
    *nextIndex = startIndex;
}

void ModelicaStrings_scanInteger(const char* string, int startIndex, int unsignedNumber, int* nextIndex,
                                 int* integerNumber)
{
    string = textOf(string);
    *nextIndex = startIndex;
    *integerNumber = 0;
    if (!startOk(string, startIndex, "Modelica.Utilities.Strings.scanInteger")) {
        return;
    }
    int p = skipBlanks(string, startIndex);
    bool negative = false;
    if (string[p] == '+' || string[p] == '-') {
        if (unsignedNumber) {
            return;
        }
        negative = string[p] == '-';
        ++p;
    }
    const int n = digitsAt(string, p);
    // Digits that continue as a Real are not an Integer.
    const char after = string[p + n];
    if (n == 0 || after == '.' || after == 'e' || after == 'E') {
        return;
    }
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    long long value = 0;
    for (int k = 0; k < n; ++k) {
        value = value * 10 + (string[p + k] - '0');
        if (value > limit) {
            return;
        }
    }
    *integerNumber = static_cast<int>(negative ? -value : value);
    *nextIndex = p + n + 1;
}

void ModelicaStrings_scanReal(const char* string, int startIndex, int unsignedNumber, int* nextIndex, double* number)
{
    string = textOf(string);
    *nextIndex = startIndex;
    *number = 0.0;
    if (!startOk(string, startIndex, "Modelica.Utilities.Strings.scanReal")) {
        return;
    }
    const int start = skipBlanks(string, startIndex);
    int q = start;
    if (string[q] == '+' || string[q] == '-') {
        if (unsignedNumber) {
            return;
        }
        ++q;
    }
    // Modelica's number form: digits [. [digits]] [(e|E) [+|-] digits].
    const int mantissa = digitsAt(string, q);
    if (mantissa == 0) {
        return;
    }
    q += mantissa;
    if (string[q] == '.') {
        ++q;
        q += digitsAt(string, q);
    }
    if (string[q] == 'e' || string[q] == 'E') {
        int r = q + 1;
        if (string[r] == '+' || string[r] == '-') {
            ++r;
        }
        const int exponent = digitsAt(string, r);
        if (exponent == 0) {
            return;
        }
        q = r + exponent;
    }
    if (q - start > kMaxNumberText) {
        return;
    }
    // Only the checked text reaches the converter, so it cannot read a
    // hexadecimal or "inf" form that continues behind it.
    char text[kMaxNumberText + 1];
    memcpy(text, string + start, static_cast<size_t>(q - start));
    text[q - start] = '\0';
    // Without a "C" locale object (out of memory) the process locale is the
    // best left; the text holds no characters other than digits, '.', signs
    // and the exponent letter.
    const locale_t loc = cLocale();
    const double value = loc != static_cast<locale_t>(0) ? strtod_l(text, nullptr, loc) : strtod(text, nullptr);
    if (isinf(value)) {
        return;
    }
    *number = value;
    *nextIndex = q + 1;
}

void ModelicaStrings_scanString(const char* string, int startIndex, int* nextIndex, const char** result)
{
    string = textOf(string);
    *result = "";
    *nextIndex = startIndex;
    if (!startOk(string, startIndex, "Modelica.Utilities.Strings.scanString")) {
        return;
    }
    const int p = skipBlanks(string, startIndex);
    if (string[p] == '"') {
        int q = p + 1;
        while (string[q] != '\0' && string[q] != '"') {
            q += (string[q] == '\\' && string[q + 1] != '\0') ? 2 : 1;
        }
        if (string[q] == '"') {
            *result = copyOut(string + p + 1, q - p - 1);
            *nextIndex = q + 2;
            return;
        }
    }
    *result = copyOut(string, 0);
    *nextIndex = startIndex;
}

// Arash Partow's AP hash over the characters (taken as signed, as C's char
// is on the usual platforms), the hash of the Modelica Standard Library.
int ModelicaStrings_hashString(const char* string)
{
    unsigned int hash = 0xAAAAAAAAu;
    unsigned int i = 0;
    for (const char* s = textOf(string); *s != '\0'; ++s, ++i) {
        const unsigned int c = static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(*s)));
        hash ^= ((i & 1u) == 0) ? ((hash << 7) ^ (c * (hash >> 3))) : (~((hash << 11) + (c ^ (hash >> 5))));
    }
    int result;
    memcpy(&result, &hash, sizeof result);
    return result;
}

}  // extern "C"
