/* Locale-independent conversion, scanning and printing.
 *
 * Every number that the runtime reads or writes as text (matrix and trajectory
 * files, logs, diagnostics) goes through these wrappers, so that it follows the
 * "C" conventions (decimal point, ASCII classes) whatever locale the host
 * process uses. The wrappers switch only the calling thread to one cached "C"
 * locale object for the duration of one library call; the process locale is
 * never touched, so a host's other threads never see a change. The cached
 * object is the only state of this unit.
 *
 * Text results of the fixed-format scanners are bounded: every text address
 * must hold VRX_SCAN_TEXT_SIZE characters (VRX_SCAN_OP_SIZE for a comparison
 * operator, VRX_SCAN_CHAR_SIZE for the one-character scan of
 * fscanfC_Bracket_255s, 50 for the word of sscanfClg_49s). The caller-format
 * scanners (sscanfCtext_*) take their bounds from the caller's format.
 */
#ifndef KXRUNTIME_TEXT_H
#define KXRUNTIME_TEXT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#define VRX_SCAN_TEXT_SIZE 256
#define VRX_SCAN_OP_SIZE 3
#define VRX_SCAN_CHAR_SIZE 2

#if defined(__GNUC__)
/* mingw-w64's C++ headers route the printf family to its own
 * implementation (C99 formats, %zu among them); plain "printf" there
 * would check against msvcrt's. */
#if defined(__MINGW32__)
#define VRX_PRINTF_LIKE(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define VRX_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#endif
#else
#define VRX_PRINTF_LIKE(f, a)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Switches the calling thread to the cached "C" locale and returns what
 * restoreSavedLocale needs to undo it (the thread's previous locale). In the
 * Windows build it returns the cached "C" locale object itself, which the
 * wrappers hand to the locale-taking library forms, and switches nothing. */
void* setAndSaveLocale(void);
/* Gives the calling thread back the locale that setAndSaveLocale saved
 * (nothing to do in the Windows build). */
void restoreSavedLocale(void* saved);
/* Releases the cached "C" locale object; the next wrapper creates it again. */
void freeSavedLocale(void);

/* Conversions and classification under "C". */
double atofC(const char* text);
/* strtod under "C": *end (when end is given) after the number read. */
double strtodC(const char* text, char** end);
int atoiC(const char* text);
int atolC(const char* text);
int isalnumC(int c);
int isalphaC(int c);
int isdigitC(int c);
int isupperC(int c);
int islowerC(int c);
int isspaceC(int c);
int toupperC(int c);
int tolowerC(int c);

/* Fixed-format scanners; each returns the library's count of assigned items
 * or EOF. */
int fscanfC_Bracket_255s(FILE* file, char* text, char* next);
int fscanfC255s(FILE* file, char* word);
int fscanfClf(FILE* file, double* x);
int fscanfClf3(FILE* file, double* x1, double* x2, double* x3);
int fscanfCg(FILE* file, float* x);
int fscanfCd(FILE* file, int* i);
int fscanfCu3(FILE* file, unsigned int* u1, unsigned int* u2, unsigned int* u3);
int fscanfCd3(FILE* file, int* i1, int* i2, int* i3);
int fscanfCcond_version_s(FILE* file, char* op, char* version, char* word);
int sscanfCd(const char* text, int* i);
int sscanfCd5(const char* text, int* i1, int* i2, int* i3, int* i4, int* i5);
int sscanfClg_49s(const char* text, double* x, char* word);
int sscanfCg(const char* text, float* x);
int sscanfClu(const char* text, unsigned int* u);
int sscanfCg_comma(const char* text, float* x);
int sscanfClg(const char* text, double* x);
int sscanfCcomp_s_par(const char* text, char* op, char* word);
int sscanfCu(const char* text, unsigned int* u);
int sscanfCg_comma4(const char* text, float* x1, float* x2, float* x3, float* x4);
int sscanfCi_comma4(const char* text, int* i1, int* i2, int* i3, int* i4);
int sscanfCi(const char* text, int* i);
int sscanfClfc(const char* text, double* x, char* c);
int sscanfCincludename(const char* text, char* name);
int sscanfCversion(const char* text, char* version);
int sscanfCi3_slash(const char* text, int* i1, int* i2, int* i3);
int sscanfCi2_slash(const char* text, int* i1, int* i2);
int sscanfCi2_slashlash(const char* text, int* i1, int* i2);
int sscanfC255s_n(const char* text, char* word, int* consumed);
int sscanfC255s(const char* text, char* word);

/* Scanners with the caller's format; the results are passed in the order of
 * the name (d integer, s text). */
int sscanfCtext_d(const char* text, const char* format, int* i1);
int sscanfCtext_d3(const char* text, const char* format, int* i1, int* i2, int* i3);
int sscanfCtext_d4(const char* text, const char* format, int* i1, int* i2, int* i3, int* i4);
int sscanfCtext_d5(const char* text, const char* format, int* i1, int* i2, int* i3, int* i4,
                   int* i5);
int sscanfCtext_s2(const char* text, const char* format, char* s1, char* s2);
int sscanfCtext_s4(const char* text, const char* format, char* s1, char* s2, char* s3, char* s4);
int sscanfCtext_sd(const char* text, const char* format, char* s1, int* i1);
int sscanfCtext_s2d(const char* text, const char* format, char* s1, char* s2, int* i1);
int sscanfCtext_ssdd(const char* text, const char* format, char* s1, char* s2, int* i1, int* i2);

/* Printing under "C". vsnprintfC formats with the size n - 1 and then
 * terminates buffer[n - 1], so its text is at most n - 2 characters long;
 * with n == 0 it writes nothing and returns the length the text would have. */
int sprintfC(char* buffer, const char* format, ...) VRX_PRINTF_LIKE(2, 3);
int fprintfC(FILE* file, const char* format, ...) VRX_PRINTF_LIKE(2, 3);
int vfprintfC(FILE* file, const char* format, va_list args) VRX_PRINTF_LIKE(2, 0);
int vsnprintfC(char* buffer, size_t n, const char* format, va_list args) VRX_PRINTF_LIKE(3, 0);

/* Frees the calling thread's array-library buffers (when an instance with its
 * own instance data is freed). */
void EnsureMarkFree3(void);

#ifdef __cplusplus
}
#endif

#endif /* KXRUNTIME_TEXT_H */
