/* The simulator's log printer: a log file with a header, messages with a
 * severity (0 information, 1 warning, 2 error) and their echo on the console.
 * It keeps no state of its own: streams, names, flags and the message
 * callback live in the current simulator block (ThreadCorvsimSimulator). */
#ifndef APRINT_H
#define APRINT_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

int aprintInit(const char* programPath, const char* logName);
void aprintClose(int mode);
void aprintShare(void);
const char* aprintGetName(void);
FILE* aprintGetStream(void);
const char* aprintGetFile(const char* path);
int aprintLine(int severity, const char* text);
int aprint(int severity, const char* text);
/* libf2c form: severity by address, text with its length (no terminator). */
void aprintf77_(const int* severity, const char* text, int len);

#ifdef __cplusplus
}
#endif

#endif
