/* crvf2c: messages of the numerical code written in the libf2c convention
 * (texts as address plus length, numbers by address). Severity 0 goes to the
 * FMI message sink like every informational runtime message; other severities
 * go to the simulator's log printer. */
#ifndef CRVF2C_H
#define CRVF2C_H

#ifdef __cplusplus
extern "C" {
#endif

/* Copies at most min(length, size - 2) characters (stopping at a NUL), drops
 * trailing blanks but never the first character, terminates the destination
 * and returns the resulting length. */
int CopyString(const char* source, int length, char* destination, int size);
void CorvsimMessageSeverity(int severity, const char* text);

void corvsimmessageSev_(const int* severity, const char* text, int length);
void corvsimmessage_(const char* text, int length);
void corvsimmessagedoubleSev_(const int* severity, const char* text, const double* value,
                              int length);
void corvsimmessagedouble_(const char* text, const double* value, int length);
void corvsimmessagedouble2Sev_(const int* severity, const char* text, const double* value,
                               const char* text2, int length, int length2);
void corvsimmessagedouble2_(const char* text, const double* value, const char* text2, int length,
                            int length2);
void corvsimmessagedoublesSev_(const int* severity, const char* text, const double* values,
                               const int* n, int length);
void corvsimmessagedoubles_(const char* text, const double* values, const int* n, int length);
void corvsimmessagedoublesSevIndent_(const int* severity, const char* text,
                                     const double* values, const int* n, int length, int indent);
void CorvsimMessageIntSev_(const int* severity, const char* text, const int* value, int length);
void CorvsimMessageInt_(const char* text, const int* value, int length);

#ifdef __cplusplus
}
#endif

#endif /* CRVF2C_H */
