/* kxuse1: the block utility interface: the block-level settings, block
 * lookup by name, and the declarations of parameters and signals that a model
 * block makes during its set-up; every declaration goes into the variable
 * directory (declaration mode -1). Texts are blank-padded fields with their
 * lengths as trailing arguments; status arguments are 0 on success. */
#ifndef KXUSE1_H
#define KXUSE1_H

#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- block lookup ------------------------------------------------------------ */

int aadca1_(const char* name, int* number, const char* table, const int* count, int* status,
            int namelen, int entrylen);
int aadca2_(const int* number, char* name, const char* table, const int* count, int* status,
            int namelen, int entrylen);

/* ---- settings ------------------------------------------------------------------- */

int aadcc1_(int* status);
int aadcc4_(const int* nstates, const KxWorkIndex* xscaleIndex);
int aadcc5_(double* rpar, int* ipar, int* gxd, int* kxd);
int aadcc6_(int* gu, int* extra);
int aadccv_(const double* teps, const double* delaym, const double* stopTime, const double* eveps,
            const double* tolerance, const int* resultType, const int* debug, const int* eviter,
            const int* fixedStep);
int blosst_(const double* value);
int blosit_(int* flag, double* value);
int blosii_(const int* type, int* value, int* ierr);
int aadcd1_(char* description, char* version, int descriptionlen, int versionlen);
int aadcd2_(char* description, char* version, int descriptionlen, int versionlen);
int aadch3_(char* help, int helplen);
int aadch4_(char* help, int helplen);
int aadcm2_(char* name, int* length, int* kind, int namelen);

/* ---- parameters ------------------------------------------------------------------ */

/* dims: D(1..3) element counts of real, integer and logical parameters, D(9)
 * the number of string parameters. */
int aadcpb_(const char* blockName, const int* blockNumber, const int* np, const int* dims,
            const int* mode, int* status, int blockNamelen);
int blo3pd_(const char* name, const char* description, int namelen, int descriptionlen);
int blo3pt_(const int* code);
int blo3psd_(const char* name, const char* value, int namelen, int valuelen);
int aadcp1_(int* status);
int aadcp2_(void);
int aadcpl_(const int* level, const void* a, const void* b, const void* c);
int aadcpc_(void);

/* ---- signals ---------------------------------------------------------------------- */

/* sig, dim: announced vectors and elements of the kinds X U Y Z W D A. */
int aadcsb_(const int* sig, const int* dim, const int* mode, int* status);
int blo3sx_(const char* name, const char* description, int namelen, int descriptionlen);
int blo3su_(const char* name, const char* description, int namelen, int descriptionlen);
int blo3sy_(const char* name, const char* description, int namelen, int descriptionlen);
int blo3sw_(const char* name, const char* description, int namelen, int descriptionlen);
int blo3sd_(const char* name, const char* description, int namelen, int descriptionlen);
int blo3tz_(const char* name, const char* description, const int* ndim, const int* dims,
            int namelen, int descriptionlen);
int blo3sa_(const char* name, const char* description, const int* kind, const int* index,
            const int* sign, int namelen, int descriptionlen);
int blo3sb_(const char* name, const char* description, const char* reference, const int* sign,
            int namelen, int descriptionlen, int referencelen);
int blo3ta_(const char* name, const char* description, const int* ndim, const int* dims,
            const int* kind, const int* index, const int* sign, int namelen, int descriptionlen);
int blo3co_(const double* value);
int blo3st_(const int* code);
int aadcs1_(int* status);
int aadcsl_(const void* a, const void* b, const void* c);
int aadcxl_(const int* level, const void* a, const void* b, const void* c);
int aadcsc_(void);

/* ---- block description ------------------------------------------------------------ */

/* Stores what the block announced about itself: name, instantiation type (0
 * one model at a time), model type (0 ODE, 1 DAE, 2 higher-index DAE), the
 * step-event and analytic-Jacobian flags, SIG(1..6) and DIM(1..16). */
int aadclb_(const char* name, const int* instantiation, const int* modelType,
            const int* stepEvents, const int* analyticJacobian, const int* sig, const int* dim,
            int namelen);
/* Prints the stored description through the line printer of *unit; status 0. */
int aadcli_(const int* unit, const void* ignored, int* status);

#ifdef __cplusplus
}
#endif

#endif /* KXUSE1_H */
