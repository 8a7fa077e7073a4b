/* Strings of generated code: the per-thread simple-string buffer with its
 * marks, the ModelicaUtilities string allocators used by external C code,
 * concatenation, the copy into the process-wide non-temporary string area and
 * the conversions behind Modelica's String(...).
 *
 * The simple-string buffer belongs to the calling thread's VrxThreadData and is
 * a bump area: strings are released only by moving its position back
 * (SetStringMark, SqueezeString, PopMarkMarks). Every allocator raises a
 * runtime error when the buffer is full, except
 * ModelicaAllocateStringWithErrorReturn, which returns null instead. */
#ifndef KXRUNTIME_STRINGS_H
#define KXRUNTIME_STRINGS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct StringArray;

/* Allocation and marks of the simple-string buffer. */
char* StringAllocate(int len);
char* ModelicaAllocateString(size_t len);
char* ModelicaAllocateStringWithErrorReturn(size_t len);
char* GetStringMark(void);
void SetStringMark(char* mark);
void PopMarkMarks(void);
const char* SqueezeString(const char* s, char* d);

const char* ConvertPointerToString(const char* s);
/* s itself unless it lies in the thread's simple-string buffer; then a copy
 * in the process-wide non-temporary string area, which is never released. */
const char* ConvertToNonTempString(const char* s);
/* The same descriptor with every element passed through
 * ConvertToNonTempString (StringArray of matrixop.h). */
struct StringArray ConvertToNonTempStringArray(struct StringArray a);
const char* StringAdd(const char* a, const char* b);

/* Modelica String(...) of numbers and Booleans. Widths and precisions of 40
 * or more are refused. */
const char* Real2String(int minwidth, int precision, double x);
const char* Integer2String(int x, int minwidth, int precision);
const char* Real2String3(int leftJustified, int minwidth, int significantDigits, double x);
const char* Real2String2(int leftJustified, int minwidth, double x);
const char* Integer2String2(int x, int leftJustified, int minwidth);
const char* Boolean2String2(int x, int leftJustified, int minwidth);
/* format: a single Real conversion without the leading '%', such as ".3f" or
 * "-10.4e"; anything else is refused with a runtime error. */
const char* Real2StringFormat(const char* format, double x);

#ifdef __cplusplus
}
#endif

#endif
