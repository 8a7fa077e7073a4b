/* String scanning and comparison for Modelica.Utilities.Strings: the
 * project's own implementation of the Modelica Standard Library's external
 * C functions of that name. Indices are 1-based as in Modelica. A scanner
 * that finds no token returns nextIndex = startIndex and a zero or empty
 * result; a start index outside 1 .. length+1 is an error. */
#ifndef MODELICA_STRINGS_H
#define MODELICA_STRINGS_H

#ifdef __cplusplus
extern "C" {
#endif

int ModelicaStrings_length(const char* string);
/* Characters startIndex .. endIndex; empty when endIndex < startIndex. */
const char* ModelicaStrings_substring(const char* string, int startIndex, int endIndex);
/* 1 less, 2 equal, 3 greater (Modelica.Utilities.Types.Compare). */
int ModelicaStrings_compare(const char* string1, const char* string2, int caseSensitive);
/* Index of the first character at or after i that is not white space;
 * length+1 when there is none. */
int ModelicaStrings_skipWhiteSpace(const char* string, int i);
void ModelicaStrings_scanIdentifier(const char* string, int startIndex, int* nextIndex,
                                    const char** identifier);
void ModelicaStrings_scanInteger(const char* string, int startIndex, int unsignedNumber,
                                 int* nextIndex, int* integerNumber);
void ModelicaStrings_scanReal(const char* string, int startIndex, int unsignedNumber,
                              int* nextIndex, double* number);
/* A string literal in double quotes; the result is its content without the
 * quotes, backslash escapes kept as written. */
void ModelicaStrings_scanString(const char* string, int startIndex, int* nextIndex,
                                const char** result);
int ModelicaStrings_hashString(const char* string);

#ifdef __cplusplus
}
#endif

#endif
