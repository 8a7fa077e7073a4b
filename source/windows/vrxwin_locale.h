/* The POSIX locale objects the runtime's locale-independent wrappers use,
 * given on Windows targets by the C library's "_l" forms over a _locale_t,
 * and a per-thread switch to "C" for calls that take no locale (printing and
 * scanning, whose decimal point comes from the calling thread's locale).
 * Included in place of the POSIX declarations on Windows targets only. */
#ifndef VRXWIN_LOCALE_H
#define VRXWIN_LOCALE_H

#ifdef _WIN32

#include <ctype.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

typedef _locale_t locale_t;
#define LC_ALL_MASK LC_ALL

inline locale_t newlocale(int category, const char* name, locale_t /*base*/)
{
    return _create_locale(category, name);
}
inline void freelocale(locale_t loc) { _free_locale(loc); }
inline double strtod_l(const char* text, char** end, locale_t loc) { return _strtod_l(text, end, loc); }
inline long strtol_l(const char* text, char** end, int base, locale_t loc)
{
    return _strtol_l(text, end, base, loc);
}
#define isalnum_l _isalnum_l
#define isalpha_l _isalpha_l
#define isdigit_l _isdigit_l
#define isupper_l _isupper_l
#define islower_l _islower_l
#define isspace_l _isspace_l
#define toupper_l _toupper_l
#define tolower_l _tolower_l

/* What a thread's switch to "C" has to undo. */
typedef struct VrxThreadLocale {
    int mode;       /* the thread's previous _configthreadlocale mode */
    int restore;    /* the thread had a locale of its own, saved in name */
    char name[480];
} VrxThreadLocale;

/* Switches the calling thread alone to "C": the thread gets a locale of its
 * own for the duration, so other threads and the process locale never see a
 * change. */
inline void vrxwinThreadToC(VrxThreadLocale* saved)
{
    saved->mode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    saved->restore = 0;
    if (saved->mode == _ENABLE_PER_THREAD_LOCALE) {
        const char* current = setlocale(LC_ALL, nullptr);
        if (!current || strlen(current) >= sizeof saved->name) return; /* cannot be put back: leave it */
        strcpy(saved->name, current);
        saved->restore = 1;
    }
    setlocale(LC_ALL, "C");
}

inline void vrxwinThreadRestore(const VrxThreadLocale* saved)
{
    if (saved->restore) setlocale(LC_ALL, saved->name);
    if (saved->mode == _DISABLE_PER_THREAD_LOCALE) _configthreadlocale(_DISABLE_PER_THREAD_LOCALE);
}

#endif
#endif
