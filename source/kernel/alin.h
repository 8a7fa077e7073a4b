/* alin: the linearisation file (class "AlinearSystem", version "1.0"): the
 * number of states, the names of states, inputs and outputs and the system
 * matrix [A B; C D] of one linearisation. */
#ifndef ALIN_H
#define ALIN_H

#ifdef __cplusplus
extern "C" {
#endif

/* ABCD has nx + ny rows and nx + nu columns, stored column after column; the
 * name array is owned, its texts belong to the variable directory. */
typedef struct AlinearRecord {
    int nx;
    int nu;
    int ny;
    double* ABCD;
    const char** xuyName;
} AlinearRecord;

void aLinInit(AlinearRecord* record);
/* Releases ABCD and the name array (not the names) and empties the record. */
void aLinDelete(AlinearRecord* record);
/* format 1 binary, 0 text; 0 on success, 1 with the reason in amatError. */
int aLinWrite(const char* fileName, int format, const char* description,
              const AlinearRecord* record);

#ifdef __cplusplus
}
#endif

#endif /* ALIN_H */
