/* ukxshare: the shared-parameter record and its file (class "UkxShare",
 * version "1.0", by default kxshare.txt): dimensions, parameter names and
 * values, result-variable names. */
#ifndef UKXSHARE_H
#define UKXSHARE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Owns its three arrays: ndp + nip + nlp parameter names and values, nres
 * result names. */
typedef struct UkxShareRecord {
    int ndp, nip, nlp, nres, memkey;
    char** param_names;
    char** res_names;
    double* param;
} UkxShareRecord;

/* A new empty record, or null (printed as an error) when memory is short. */
UkxShareRecord* ukxShareNew(void);
/* Counts 0 and arrays null; frees nothing. Null: nothing done. */
void ukxShareInit(UkxShareRecord* record);
/* Frees the arrays and clears the record (the record itself stays). */
void ukxShareDel(UkxShareRecord* record);
/* Writes the file in the text form. 0 written; 1 failed, error printed. */
int ukxShareWrite(const char* fileName, const char* description, const UkxShareRecord* record);
/* Reads the file into record (cleared first, nothing freed). 0 read; 1
 * failed, error printed. */
int ukxShareRead(const char* fileName, UkxShareRecord* record);

#ifdef __cplusplus
}
#endif

#endif /* UKXSHARE_H */
