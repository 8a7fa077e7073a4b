// Locale-independent conversion, scanning and printing.
//
// A unit runs inside a host whose locale may write a decimal comma, yet every
// file and log of the runtime must use the "C" conventions. Each wrapper here
// performs exactly one library call under one process-wide, cached "C" locale
// object. The Linux build installs that object for the calling thread only
// (uselocale) around the plain library call and puts the thread's own locale
// back afterwards; the Windows build hands it to the locale-taking "_l" forms.
// Neither touches the process locale, so other threads of the host never see a
// change. The cached object is this unit's only state.

#include "kxruntime_text.h"

#include "kxruntime.h"

#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#ifdef _WIN32
#include "vrxwin_locale.h"
#endif

namespace {

// The cached "C" locale. An empty slot doubles as the re-creation flag: it is
// empty at load time and after freeSavedLocale, and the next wrapper creates
// the object. Creation is published with a compare-and-swap so that two
// threads racing on first use do not leak or free each other's object.
std::atomic<locale_t> cachedCLocale{static_cast<locale_t>(nullptr)};

locale_t cLocale()
{
    locale_t loc = cachedCLocale.load(std::memory_order_acquire);
    if (loc != nullptr)
        return loc;
    locale_t fresh = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (fresh == nullptr)
        return nullptr;  // out of memory: callers keep the thread's locale
    locale_t expected = nullptr;
    if (cachedCLocale.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
        return fresh;
    freelocale(fresh);
    return expected;
}

// Runs one library call with the calling thread switched to "C".
template <class Call>
auto underC(Call call) -> decltype(call())
{
    void* saved = setAndSaveLocale();
#if defined(_WIN32)
    // The calls here take no locale object: the thread itself runs under "C".
    VrxThreadLocale previous;
    if (saved != nullptr)
        vrxwinThreadToC(&previous);
    auto result = call();
    if (saved != nullptr)
        vrxwinThreadRestore(&previous);
#elif VRX_WINDOWS_BUILD
    // The Windows build's setAndSaveLocale switches nothing; emulate the
    // locale-taking library forms with a per-thread switch.
    locale_t loc = static_cast<locale_t>(saved);
    locale_t previous = loc != nullptr ? uselocale(loc) : nullptr;
    auto result = call();
    if (previous != nullptr)
        uselocale(previous);
#else
    auto result = call();
    restoreSavedLocale(saved);
#endif
    return result;
}

// Cut to 32 bits as a conversion to a 32-bit integer would (two's complement).
int cut32(long v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(v)));
}

template <class... Results>
int scanText(const char* text, const char* format, Results... results)
{
    return underC([&] { return std::sscanf(text, format, results...); });
}

template <class... Results>
int scanFile(FILE* file, const char* format, Results... results)
{
    return underC([&] { return std::fscanf(file, format, results...); });
}

}  // namespace

extern "C" {

void* setAndSaveLocale(void)
{
#if VRX_WINDOWS_BUILD
    return static_cast<void*>(cLocale());
#else
    // uselocale(0) only reports the current locale, so a missing "C" object
    // leaves the thread as it is and the restore is a no-op.
    return static_cast<void*>(uselocale(cLocale()));
#endif
}

void restoreSavedLocale(void* saved)
{
#if VRX_WINDOWS_BUILD
    (void)saved;
#else
    if (saved != nullptr)
        uselocale(static_cast<locale_t>(saved));
#endif
}

void freeSavedLocale(void)
{
    locale_t loc = cachedCLocale.exchange(static_cast<locale_t>(nullptr), std::memory_order_acq_rel);
    if (loc != nullptr)
        freelocale(loc);
}

// ---- conversions and classification ------------------------------------

#if VRX_WINDOWS_BUILD
// Locale-taking forms; a missing "C" object (out of memory) falls back to the
// per-thread switch, which then changes nothing.
#define VRX_CLASSIFY(name, fn)                                         \
    int name(int c)                                                    \
    {                                                                  \
        locale_t loc = static_cast<locale_t>(setAndSaveLocale());      \
        if (loc != nullptr)                                            \
            return fn##_l(c, loc);                                     \
        return underC([&] { return fn(c); });                          \
    }
#else
#define VRX_CLASSIFY(name, fn) \
    int name(int c) { return underC([&] { return fn(c); }); }
#endif

VRX_CLASSIFY(isalnumC, isalnum)
VRX_CLASSIFY(isalphaC, isalpha)
VRX_CLASSIFY(isdigitC, isdigit)
VRX_CLASSIFY(isupperC, isupper)
VRX_CLASSIFY(islowerC, islower)
VRX_CLASSIFY(isspaceC, isspace)
VRX_CLASSIFY(toupperC, toupper)
VRX_CLASSIFY(tolowerC, tolower)
#undef VRX_CLASSIFY

double strtodC(const char* text, char** end)
{
#if VRX_WINDOWS_BUILD
    locale_t loc = static_cast<locale_t>(setAndSaveLocale());
    if (loc != nullptr)
        return strtod_l(text, end, loc);
#endif
    return underC([&] { return std::strtod(text, end); });
}

double atofC(const char* text) { return strtodC(text, nullptr); }

// atoi and atol are strtol in base 10; calling it directly keeps a value out
// of range defined (it saturates), and the cut to 32 bits is explicit.
int atoiC(const char* text)
{
#if VRX_WINDOWS_BUILD
    locale_t loc = static_cast<locale_t>(setAndSaveLocale());
    if (loc != nullptr)
        return cut32(strtol_l(text, nullptr, 10, loc));
#endif
    return cut32(underC([&] { return std::strtol(text, nullptr, 10); }));
}

int atolC(const char* text)
{
    return atoiC(text);
}

// ---- fixed-format scanners ---------------------------------------------
// Every text conversion carries a width that fits the buffer sizes stated in
// the header, so file or text input can never overrun a caller's buffer.

int fscanfC_Bracket_255s(FILE* file, char* text, char* next)
{
    // Two library calls under one switch: the text up to a '[' (or a
    // backslash), then the next non-blank character.
    return underC([&] {
        std::fscanf(file, "%255[^\\[]", text);
        return std::fscanf(file, "%1s", next);
    });
}

int fscanfC255s(FILE* file, char* word) { return scanFile(file, "%255s", word); }
int fscanfClf(FILE* file, double* x) { return scanFile(file, "%lg", x); }
int fscanfClf3(FILE* file, double* x1, double* x2, double* x3)
{
    return scanFile(file, " %lg %lg %lg", x1, x2, x3);
}
int fscanfCg(FILE* file, float* x) { return scanFile(file, " %g", x); }
int fscanfCd(FILE* file, int* i) { return scanFile(file, " %d", i); }
int fscanfCu3(FILE* file, unsigned int* u1, unsigned int* u2, unsigned int* u3)
{
    return scanFile(file, " %u %u %u", u1, u2, u3);
}
int fscanfCd3(FILE* file, int* i1, int* i2, int* i3)
{
    return scanFile(file, " %d %d %d", i1, i2, i3);
}
int fscanfCcond_version_s(FILE* file, char* op, char* version, char* word)
{
    return scanFile(file, " %2[<>=] \"%255[^\"]\" %255s)", op, version, word);
}

int sscanfCd(const char* text, int* i) { return scanText(text, " %d", i); }
int sscanfCd5(const char* text, int* i1, int* i2, int* i3, int* i4, int* i5)
{
    return scanText(text, " %d %d %d %d %d", i1, i2, i3, i4, i5);
}
int sscanfClg_49s(const char* text, double* x, char* word)
{
    return scanText(text, "%lg %49s", x, word);
}
int sscanfCg(const char* text, float* x) { return scanText(text, " %g", x); }
int sscanfClu(const char* text, unsigned int* u) { return scanText(text, "%u", u); }
int sscanfCg_comma(const char* text, float* x) { return scanText(text, " %g,", x); }
int sscanfClg(const char* text, double* x) { return scanText(text, " %lg", x); }
int sscanfCcomp_s_par(const char* text, char* op, char* word)
{
    return scanText(text, " %2[<>=] %255s)", op, word);
}
int sscanfCu(const char* text, unsigned int* u) { return scanText(text, " %u", u); }
int sscanfCg_comma4(const char* text, float* x1, float* x2, float* x3, float* x4)
{
    return scanText(text, "%g,%g,%g,%g,", x1, x2, x3, x4);
}
int sscanfCi_comma4(const char* text, int* i1, int* i2, int* i3, int* i4)
{
    return scanText(text, "%i,%i,%i,%i,", i1, i2, i3, i4);
}
int sscanfCi(const char* text, int* i) { return scanText(text, "%i", i); }
int sscanfClfc(const char* text, double* x, char* c) { return scanText(text, "%lg %c", x, c); }
int sscanfCincludename(const char* text, char* name)
{
    return scanText(text, "#include \"%255[^\"]\"", name);
}
int sscanfCversion(const char* text, char* version)
{
    return scanText(text, "( version = \"%255[^\"]\" )", version);
}
int sscanfCi3_slash(const char* text, int* i1, int* i2, int* i3)
{
    return scanText(text, "%i/%i/%i", i1, i2, i3);
}
int sscanfCi2_slash(const char* text, int* i1, int* i2) { return scanText(text, "%i/%i", i1, i2); }
int sscanfCi2_slashlash(const char* text, int* i1, int* i2)
{
    return scanText(text, "%i//%i", i1, i2);
}
int sscanfC255s_n(const char* text, char* word, int* consumed)
{
    return scanText(text, "%255s%n", word, consumed);
}
int sscanfC255s(const char* text, char* word) { return scanText(text, "%255s", word); }

// ---- scanners with the caller's format ---------------------------------

int sscanfCtext_d(const char* text, const char* format, int* i1)
{
    return scanText(text, format, i1);
}
int sscanfCtext_d3(const char* text, const char* format, int* i1, int* i2, int* i3)
{
    return scanText(text, format, i1, i2, i3);
}
int sscanfCtext_d4(const char* text, const char* format, int* i1, int* i2, int* i3, int* i4)
{
    return scanText(text, format, i1, i2, i3, i4);
}
int sscanfCtext_d5(const char* text, const char* format, int* i1, int* i2, int* i3, int* i4,
                   int* i5)
{
    return scanText(text, format, i1, i2, i3, i4, i5);
}
int sscanfCtext_s2(const char* text, const char* format, char* s1, char* s2)
{
    return scanText(text, format, s1, s2);
}
int sscanfCtext_s4(const char* text, const char* format, char* s1, char* s2, char* s3, char* s4)
{
    return scanText(text, format, s1, s2, s3, s4);
}
int sscanfCtext_sd(const char* text, const char* format, char* s1, int* i1)
{
    return scanText(text, format, s1, i1);
}
int sscanfCtext_s2d(const char* text, const char* format, char* s1, char* s2, int* i1)
{
    return scanText(text, format, s1, s2, i1);
}
int sscanfCtext_ssdd(const char* text, const char* format, char* s1, char* s2, int* i1, int* i2)
{
    return scanText(text, format, s1, s2, i1, i2);
}

// ---- printing ----------------------------------------------------------

int sprintfC(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = underC([&] { return std::vsprintf(buffer, format, args); });
    va_end(args);
    return n;
}

int fprintfC(FILE* file, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = underC([&] { return std::vfprintf(file, format, args); });
    va_end(args);
    return n;
}

int vfprintfC(FILE* file, const char* format, va_list args)
{
    return underC([&] { return std::vfprintf(file, format, args); });
}

int vsnprintfC(char* buffer, size_t n, const char* format, va_list args)
{
    // A zero size leaves no room even for the terminator: report the length
    // only and write nothing.
    if (n == 0)
        return underC([&] { return std::vsnprintf(nullptr, 0, format, args); });
    int r = underC([&] { return std::vsnprintf(buffer, n - 1, format, args); });
    buffer[n - 1] = '\0';
    return r;
}

void EnsureMarkFree3(void)
{
    EnsureMarkFree2();
}

}  // extern "C"
