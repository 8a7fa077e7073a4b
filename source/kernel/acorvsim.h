/* acorvsim: the simulator input file (class "Acorvsim", versions 1.0 to 1.4)
 * and its record AcorvsimRecord (kxaux.h): experiment, method tuning values,
 * output settings, output time points and the initial variables with their
 * roles in the initial-value calculation. The reader updates a given record
 * by variable name or makes a new one; the writers write version 1.4 and the
 * old version 1.1. Failures leave their reason in amatError. */
#ifndef ACORVSIM_H
#define ACORVSIM_H

#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Threshold of the weight column: 100 times the machine epsilon. */
#define ACORVSIM_EPS 2.220446049250313e-14

AcorvsimRecord* acorvsimNew(void);
void acorvsimInit(AcorvsimRecord* record);
void acorvsimDel(AcorvsimRecord* record);
AcorvsimRecord* acorvsimCopy(const AcorvsimRecord* record);
AcorvsimRecord* acorvsimRead(const char* fileName, AcorvsimRecord* record);
/* format 1 binary, 0 text; 0 on success, 1 on failure. */
int acorvsimWrite(const char* fileName, int format, const char* description,
                  const AcorvsimRecord* record);
int acorvsimWriteOld(const char* fileName, int format, const char* description,
                     const AcorvsimRecord* record);
void acorvsimXscale(const AcorvsimRecord* record, double* scales);
double acorvsimGetScale(double minimum, double maximum, double nominal);

#ifdef __cplusplus
}
#endif

#endif /* ACORVSIM_H */
