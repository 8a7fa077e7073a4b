/* crvf2c: messages of the numerical code in the libf2c convention. Texts come
 * as address plus length (possibly ended early by a NUL, trailing blanks not
 * part of the text); every message is composed in a 200-character line.
 * Severity 0 goes to the FMI message sink, others to the log printer. */
#include "crvf2c.h"

#include <cstdio>

#include "kxruntime.h"

#include "aprint.h"

namespace {

// Every line buffer here has this size. The append helpers take the write position p and return
// the new one, which stays at 199 or below, so the terminating NUL always fits.
constexpr int kLineSize = 200;

/* Appends " %G" of a value at position p of a line; returns the new position. */
int appendValue(char* line, int p, const char* format, double value)
{
    // snprintf returns the length it wanted, not what it wrote. On a cut value the position
    // therefore moves only to the terminator at index 199: with p = 195 and 14 characters wanted,
    // room is 5, four are written and 199 comes back.
    int room = kLineSize - p;
    if (room <= 1) return p;
    int n = std::snprintf(line + p, static_cast<size_t>(room), format, value);
    if (n < 0) return p;
    return p + (n < room ? n : room - 1);
}

int appendText(char* line, int p, const char* text, int length)
{
    // CopyString holds back two places, so with exactly two left it adds nothing but still
    // terminates the line.
    if (kLineSize - p < 2) return p;
    return p + CopyString(text, length, line + p, kLineSize - p);
}

// Writes "text{ v1, v2, ... }" with at most five values to a line, sending each full line as its
// own message. Seven values give a line of five ending in a comma, then an indented line with two
// and the closing brace; n = 0 gives "text{ }". The indent must be below 200, since the blanks are
// stored without a bounds check.
void vectorMessage(int severity, const char* text, const double* values, int n, int length,
                   int indent)
{
    char line[kLineSize];
    int p = 0;
    for (int b = 0; b < indent; ++b) line[p++] = ' ';
    line[p] = '\0';
    p = appendText(line, p, text, length);
    p = appendText(line, p, "{", 1);
    int onLine = 0;
    for (int i = 0; i < n; ++i) {
        if (i > 0) p = appendText(line, p, ",", 1);
        // Tested before a value is added, so a flush happens only when another value follows and
        // the last line is never empty.
        if (onLine > 4) {
            CorvsimMessageSeverity(severity, line);
            p = 0;
            for (int b = 0; b < indent; ++b) line[p++] = ' ';
            line[p] = '\0';
            p = appendText(line, p, " ", 1);
            onLine = 0;
        }
        /* Values beyond the 180th character of a line are left out. */
        if (p >= 180) break;
        p = appendValue(line, p, " %G", values[i]);
        ++onLine;
    }
    appendText(line, p, " }", 2);
    CorvsimMessageSeverity(severity, line);
}

}  // namespace

extern "C" int CopyString(const char* source, int length, char* destination, int size)
{
    if (size <= 0) return 0;
    // The limit is tested before source[n] is read, so a source without a NUL is never read past
    // its length. A negative length, or a size of 1, gives an empty string.
    int limit = size - 2;
    if (length < limit) limit = length;
    int n = 0;
    while (n < limit && source[n] != '\0') {
        destination[n] = source[n];
        ++n;
    }
    /* A text of blanks keeps its first character. */
    while (n > 1 && destination[n - 1] == ' ') --n;
    destination[n] = '\0';
    return n;
}

// Other severities go through aprintLine rather than aprint, so no "message from" header is added,
// and the newline has to be sent separately.
extern "C" void CorvsimMessageSeverity(int severity, const char* text)
{
    if (severity == 0) {
        CorvsimMessage(text);
        return;
    }
    aprintLine(severity, text);
    aprintLine(severity, "\n");
}

extern "C" void corvsimmessageSev_(const int* severity, const char* text, int length)
{
    char line[kLineSize];
    CopyString(text, length, line, kLineSize);
    CorvsimMessageSeverity(*severity, line);
}

extern "C" void corvsimmessage_(const char* text, int length)
{
    const int severity = 0;
    corvsimmessageSev_(&severity, text, length);
}

extern "C" void corvsimmessagedoubleSev_(const int* severity, const char* text,
                                         const double* value, int length)
{
    char line[kLineSize];
    // A size of 180 caps the text at 178 characters, leaving room for the longest " %G" result, 14
    // characters as in " -1.23457E-100".
    int p = CopyString(text, length, line, 180);
    appendValue(line, p, " %G", *value);
    CorvsimMessageSeverity(*severity, line);
}

extern "C" void corvsimmessagedouble_(const char* text, const double* value, int length)
{
    const int severity = 0;
    corvsimmessagedoubleSev_(&severity, text, value, length);
}

extern "C" void corvsimmessagedouble2Sev_(const int* severity, const char* text,
                                          const double* value, const char* text2, int length,
                                          int length2)
{
    char line[kLineSize];
    int p = CopyString(text, length, line, 180);
    p = appendValue(line, p, " %G", *value);
    // The second text gets only what is left: after 178 characters of text and a 14-character
    // value, six of its characters fit.
    appendText(line, p, text2, length2);
    CorvsimMessageSeverity(*severity, line);
}

extern "C" void corvsimmessagedouble2_(const char* text, const double* value, const char* text2,
                                       int length, int length2)
{
    const int severity = 0;
    corvsimmessagedouble2Sev_(&severity, text, value, text2, length, length2);
}

extern "C" void corvsimmessagedoublesSev_(const int* severity, const char* text,
                                          const double* values, const int* n, int length)
{
    vectorMessage(*severity, text, values, *n, length, 0);
}

extern "C" void corvsimmessagedoubles_(const char* text, const double* values, const int* n,
                                       int length)
{
    vectorMessage(0, text, values, *n, length, 0);
}

extern "C" void corvsimmessagedoublesSevIndent_(const int* severity, const char* text,
                                                const double* values, const int* n, int length,
                                                int indent)
{
    /* Compared as unsigned: a negative indent is as large as any. */
    unsigned width = static_cast<unsigned>(indent);
    // An indent of -1 becomes 4294967295 as unsigned and so gives 100 blanks, which keeps the
    // unchecked blank loops inside the line.
    vectorMessage(*severity, text, values, *n, length, width > 100u ? 100 : indent);
}

extern "C" void CorvsimMessageIntSev_(const int* severity, const char* text, const int* value,
                                      int length)
{
    char line[kLineSize];
    // At most 183 characters of text remain, so even " -2147483648" with its terminator, 13 bytes,
    // fits in the last 17.
    int p = CopyString(text, length, line, 185);
    std::snprintf(line + p, static_cast<size_t>(kLineSize - p), " %d", *value);
    CorvsimMessageSeverity(*severity, line);
}

extern "C" void CorvsimMessageInt_(const char* text, const int* value, int length)
{
    const int severity = 0;
    CorvsimMessageIntSev_(&severity, text, value, length);
}
