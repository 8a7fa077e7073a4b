/* Files, directories and the environment for Modelica.Utilities: the
 * project's own implementation of the Modelica Standard Library's external
 * C functions of that name. String results come from ModelicaAllocateString;
 * failures are reported through ModelicaFormatError and do not return. */
#ifndef MODELICA_INTERNAL_H
#define MODELICA_INTERNAL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The line with the 1-based number lineNumber, without its line end; past
 * the last line the empty string with *endOfFile = 1. */
const char* ModelicaInternal_readLine(const char* fileName, int lineNumber, int* endOfFile);
/* Number of lines; a last line without a line end counts. */
int ModelicaInternal_countLines(const char* fileName);
/* The first nLines lines into string[0 .. nLines-1]; missing lines are empty. */
void ModelicaInternal_readFile(const char* fileName, const char** string, size_t nLines);
void ModelicaInternal_getenv(const char* name, int convertToSlash, const char** content, int* exist);
/* Number of entries of a directory, without "." and "..". */
int ModelicaInternal_getNumberOfFiles(const char* directory);
/* The nFiles entry names of a directory in ascending order; a directory that
 * holds another number of entries is an error. */
void ModelicaInternal_readDirectory(const char* directory, int nFiles, const char** files);
/* 1 no such file, 2 regular file, 3 directory, 4 other. */
int ModelicaInternal_stat(const char* name);

#ifdef __cplusplus
}
#endif

#endif
