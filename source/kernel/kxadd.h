/* kxadd: the variable directory of the current simulator block (its
 * KxAddInfo), the initial-value tables built from it, and the variable access
 * of an instance.
 *
 * Kinds 0..6 are X, U, Y, Z, W, D and parameter elements; categories 0 time
 * or indicator, 1 parameter, 2 state, 3 derivative, 4 output, 5 input, 6
 * auxiliary, 7 alias, 8 string parameter. The declaration calls number the
 * signal kinds 1..7 (X U Y Z W D A). Entry calls report failure through a
 * status argument (0 success, 1 failure) and return 0. */
#ifndef KXADD_H
#define KXADD_H

#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const int mapFromTypToCategory[7];
extern const int mapFromCategoryToTyp[7];

/* ---- building ------------------------------------------------------------- */

int aadcp_b__(const int* ndouble, const int* ninteger, const int* nlogical, const int* nstring);
int aadcs_b__(const int* total, const int* counts, int* status);
int aadcs_s__(const char* name, const char* description, const int* kind, int* status);
int aadcs_m__(const char* name, const char* description, const int* kind, const int* ndim,
              const int* dims, const int* nelem, int* status);
int aadcs_sa__(const char* name, const char* description, const int* kind, const int* index,
               const int* sign, int* status);
int aadcs_sb__(const char* name, const char* description, const char* reference,
               const int* sign, int* status);
int aadcs_ma__(const char* name, const char* description, const int* kind, const int* ndim,
               const int* dims, const int* nelem, const int* start, const int* sign,
               int* status);
int aadcp_s__(const char* name, const char* description, const int* type, int* status);
int aadcp_m__(const char* name, const char* description, const int* type, const int* ndim,
              const int* dims, const int* nelem, int* status);
int aadcp_sp_(const char* name, const char* description, int* status);
int aadcs_t__(const int* code);
int aadcp_t__(const int* code);
int aadcs_k__(const double* value, int* status);
int aadcp_c__(void);
int aadcs_c__(void);

/* Multi-index of element k (1-based) with the first index running fastest. */
void array_CalcIndex(const int* dims, int ndim, int k, int* indices);
/* "(i1,i2,...)" into text; its length, or 0 when it does not fit. */
int array_PrintIndex(const int* indices, int ndim, char* text, int size);

/* ---- queries ---------------------------------------------------------------- */

const char** aadcp_getPname(void);
const char** aadcs_getXUYname2(int skipFirst);
const char** aadcs_getXUYname(void);
/* Name of state i; "x[i+1]" when the directory has none. */
const char* aadcs_getXnamei(int i);
const char* aadcs_getUnamei(int i);
const char* aadcs_getYnamei(int i);
int aadcs_getNrUname(void);
const char** aadcs_getRname(int* count);
/* Kind and 0-based index of a non-alias entry named exactly so; -1, -1 when
 * there is none (a string parameter reports kind -1 and its position). */
void getVariableIndex(const char* name, int* kind, int* index);
int IsSameIgnoringBlanks(const char* a, const char* b);
void getVariableAllIndex(const char* name, int* kind, int* index, int* sign);
int kxNumberOfVariables(void);
void kxGetVariableData(int row, const char** name, int* kind, int* type, int* index, int* sign,
                       int* stored);
int cpyKxAddInfo(KxAddInfo* destination, const KxAddInfo* source);
int freeKxAddInfo(KxAddInfo* info);

/* ---- initial-value tables --------------------------------------------------- */

int kxInitialNameInit(void);
void kxInitialNameClose(void);
const char** kxInitialGetName(int* np, int* nx, int* ny, int* nu, int* nw, int* nsp,
                              AcorvsimInitialEntry** data);
const char** kxInitialGetDesc(void);
void kxInitialSetInitialDerivatives(const double* derivatives);
/* Start data of element column (1-based) of a category's kind; categories
 * other than 1 to 6 are refused. */
void blo3val(int category, int column, int type, double value, double minimum, double maximum,
             double nominal);

/* ---- variable access of an instance ----------------------------------------- */

typedef struct VariableInfo {
    int category;
    int index;
    unsigned int flags;
    const char* name;
} VariableInfo;

int CorvsimEnumerateVariables(ThreadCorvsimSimulator* instance, VariableInfo* info, int* cursor);
int CorvsimEnumerateAliases(ThreadCorvsimSimulator* instance, VariableInfo* info,
                            const char** aliasName, int* sign, int* cursor);
int CorvsimEnumerateAll(ThreadCorvsimSimulator* instance, VariableInfo* info,
                        const char** aliasName, int* sign, int* cursor);
int CorvsimFindVariableByName(ThreadCorvsimSimulator* instance, const char* name,
                              VariableInfo* info);
int CorvsimFindVariableByNumber(ThreadCorvsimSimulator* instance, int category, int n,
                                VariableInfo* info);
int CorvsimVariablesNr(ThreadCorvsimSimulator* instance, int category);
const char* CorvsimVariablesName(ThreadCorvsimSimulator* instance, int category, int n);
const char* CorvsimVariableDescription2(ThreadCorvsimSimulator* instance, int category, int n,
                                        int slot);
const char* CorvsimVariableDescription(ThreadCorvsimSimulator* instance, int category, int n);
double CorvsimGetValue(ThreadCorvsimSimulator* instance, int category, int index);
int CorvsimSetValue(ThreadCorvsimSimulator* instance, int category, int index, double value);

#ifdef __cplusplus
}
#endif

#endif /* KXADD_H */
