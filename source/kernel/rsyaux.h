/* rsyaux: the small services the kernel's numerical code (f2c calling
 * convention: arguments by address, texts as address plus trailing length)
 * calls for error reports, line output, text handling and user hooks, and the
 * typed work arrays addressed by index from the current block's workBase.
 *
 * "level" is the caller's level; the severity passed on is level + 1. Owns no
 * state: work arrays are heap blocks found again through their index. */
#ifndef RSYAUX_H
#define RSYAUX_H

#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- error reports ---------------------------------------------------------- */

int rsyers_(const int* code, const char* message, const int* level, const int* ints,
            const void* unused, const double* reals, const char* text, const void* i1,
            const void* i2, const void* i3, const void* i4, const char* routine, int messagelen,
            int textlen);
int rsyerl_(const int* code, const char* message, const int* level, const void* i1,
            const void* i2, const void* i3);
int rsyere_(const int* code, const char* message, const int* level, const int* ints,
            const void* unused, const double* reals, const char* text, const void* i1,
            const void* i2, const void* i3, const void* i4, const void* i5, int textlen);
int rsyerd_(const int* code, const char* message, const int* level, int messagelen);
int error_(const int* ints, const char* text, int textlen);
int rsyerm_(const char* text, const void* i1, const void* i2, const void* i3, int textlen);
int rsyerw_(const char* text, const void* i1, int textlen);

/* ---- line output ------------------------------------------------------------ */

/* Page size of the kernel's output: 25 lines of 80 columns. */
int rsyocl_(const int* unit, int* lines, int* columns);
/* *blank empty lines, then the text without its trailing blanks; status 0. */
int rsyoli_(const int* blank, const char* text, const void* i1, const void* i2, int* status,
            int textlen);
/* rsyoli_ for unit 1; other units print nothing and keep the status. */
int rsyolj_(const int* unit, const int* blank, const char* text, const void* i1, const void* i2,
            int* status, int textlen);
int rsyolu_(const int* blank, const char* text, const void* i1, const void* i2, int* status,
            int textlen);
int rsyocv_(const int* blank, const void* i1, const void* i2, int* status);
int rsyovd_(const char* text, const void* i1, const void* i2, const void* i3, const void* i4,
            int* status, int textlen);
/* A long text wrapped at 80 columns, continuation lines indented to column
 * *indent (no wrapping for an indent outside 1..80). Any length. */
int aautlj_(const int* unit, const int* blank, const char* text, const int* indent,
            const void* i1, const void* i2, int* status, int textlen);
int aautli_(const int* blank, const char* text, const int* indent, const void* i1,
            const void* i2, int* status, int textlen);

/* ---- texts and lookups ------------------------------------------------------ */

int irsluf_(void);
int rsycka_(const int* flag, char* text, int* length, int textlen);
/* Looks a name up in a table of count entries of entrywidth characters:
 * result 4 exact match, 3 unique abbreviation (position set), 2 ambiguous,
 * 1 not found (position 0 in both). */
int aautcc_(const char* name, const char* table, const int* count, int* result, int* position,
            int namelen, int entrywidth);
/* aautcc_, then for a non-zero direction the name becomes the table entry
 * (a negative direction first steps to the next entry, round to the first);
 * status 2 when the name is not found. */
int aautts_(char* name, const int* direction, const char* table, const int* count, int* position,
            int* status, int namelen, int entrywidth);
/* Length without trailing blanks, at least 1 (0 for an empty text). */
int rpchlc_(const char* text, int* length, int textlen);
/* An integer written left-aligned into a field; a field too short is all
 * asterisks. */
int rpchic_(const int* value, char* text, int* length, int textlen);

/* ---- user hooks --------------------------------------------------------------- */

int aadcub_(int* status);
int aadcul_(const void* i1, const void* i2, const void* i3, int* status);
int aadca4_(const void* i1, const void* i2, char* text, int* count, const void* i3,
            const void* i4, int* status, const void* i5, int textlen, int ignoredlen);
int aaual1_();
int aaual3_();
int aauals_();
int kxrasp_(void);

/* ---- typed work arrays -------------------------------------------------------- */

/* Element sizes of the types 1 to 6 (integer, logical, double, two eight-byte
 * kinds, character); 0 for any other type. */
int rsyElementSize(int type);
/* Allocates *n zero-filled work arrays of the type; their indexes go to
 * ipntr. *ierr: 0, 1 for a length <= 0, 2 for a bad type, 3 out of memory
 * (arrays made before a failure stay allocated). Returns 0. */
int rsyspg_(KxWorkIndex* ipntr, const int* lens, const int* n, const int* type, int* ierr);
/* Frees the *n work arrays whose indexes are in ipntr. Returns 0. */
int rsyspf_(const KxWorkIndex* ipntr, const int* lens, const int* n, const int* type);
/* Address of element 1 of the work array with this index. */
void* rsyWorkAddress(KxWorkIndex index, int type);
/* Position (from 1) of the first and of the last non-blank character; 0 when
 * there is none. */
int irsfch_(const char* text, int textlen);
int irslch_(const char* text, int textlen);

/* Text storage entries that are present and do nothing; they return 0. */
int rsyzhp_(const void* target, const char* text, const void* count, int textlen);
int rsyzhu_(const void* a, const void* b, const void* c, const void* d);
int irszhl_(const char* text, int textlen);
int rsycvg_0_(int entry, const void* a, const void* b, const void* c, const void* d,
              int* error);
int rsycvg_(const void* a, const void* b, const void* c, const void* d, int* error);
int rsycvf_(const void* a, const void* b, const void* c, const void* d);
int rsycvl_(void);
int rsycvm_(const char* text);

#ifdef __cplusplus
}
#endif

#endif /* RSYAUX_H */
