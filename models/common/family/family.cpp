/* family: path texts, guarded operations and medium codes of the component
 * families (see family.h). */
#include "family.h"

#include <cmath>
#include <cstring>

#include "kxruntime.h"
#include "kxruntime_math.h"

namespace {

bool identifierChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

extern "C" char* vrxExpandPath(char* out, size_t size, const char* pattern, const char* path,
                               VrxMemberSuffix suffix, const void* context)
{
    // A size of zero leaves no room even for the terminator, so out is returned untouched.
    // Otherwise the test at + 1 < size holds one byte back, which keeps the final '\0' in bounds
    // after a cut.
    if (size == 0) return out;
    size_t at = 0;
    auto put = [&](const char* s, size_t n) {
        for (size_t i = 0; i < n && at + 1 < size; ++i) out[at++] = s[i];
    };
    for (const char* c = pattern; *c;) {
        if (*c != '@') {
            put(c, 1);
            ++c;
            continue;
        }
        // The name runs to the first non-identifier character, which the next pass copies as plain
        // text: "@a+@b" for path "P" gives "P.a+P.b". A lone '@' gives just "P.".
        const char* name = ++c;
        while (identifierChar(*c)) ++c;
        const size_t length = static_cast<size_t>(c - name);
        put(path, std::strlen(path));
        put(".", 1);
        put(name, length);
        // The hook's return value is added to at without a check, so it must stay below the size
        // passed in, or the terminator lands outside out.
        if (suffix && at + 1 < size) at += suffix(context, name, length, out + at, size - at);
    }
    out[at] = '\0';
    return out;
}

extern "C" double vrxPathDivide(const char* path, double numerator, const char* numeratorPattern,
                                double denominator, const char* denominatorPattern)
{
    // Negative zero also counts as zero here; a NaN denominator does not and passes into the
    // quotient.
    if (denominator == 0) {
        char n[VRX_PATH_TEXT_SIZE], d[VRX_PATH_TEXT_SIZE];
        vrxExpandPath(n, sizeof n, numeratorPattern, path, nullptr, nullptr);
        vrxExpandPath(d, sizeof d, denominatorPattern, path, nullptr, nullptr);
        diverr(n, numerator, d, denominator);
    }
    return numerator / denominator;
}

extern "C" double vrxPathSqrt(const char* path, double x, const char* argumentPattern)
{
    // Written as a negation so that NaN fails the guard too.
    if (!(x >= 0)) {
        char text[VRX_PATH_TEXT_SIZE];
        vrxExpandPath(text, sizeof text, argumentPattern, path, nullptr, nullptr);
        GuardedError(text, x, "sqrt");
    }
    return std::sqrt(x);
}

extern "C" double vrxSelectMedium(const double* DP, int selector, const int media[4])
{
    const double s = DP[selector];
    if (s == 1) return DP[media[0]];
    if (s == 2) return DP[media[1]];
    if (s == 3) return DP[media[2]];
    return DP[media[3]];
}
