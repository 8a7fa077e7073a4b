/* kxinit: consistent start values of a model before a run. The start values
 * of the input-file record are classified into tuners (free or desired
 * parameters, states and inputs), residues (fixed derivatives, outputs and
 * auxiliary variables) and desired values; the calculation then evaluates the
 * model once, solves tuners = residues with the nonlinear solver, or
 * minimises the distance of the desired values under the residues as
 * equality constraints with the optimiser of kxopt, in passes separated by
 * the events that the moving tuners fire. Also the model evaluations of the
 * start point that the linearisation shares.
 *
 * No process-wide state: one calculation lives in its working record
 * InitialValueStruct on the caller's stack and works on the current instance
 * block. */
#ifndef KXINIT_H
#define KXINIT_H

#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { KX_INITIAL_TEXT_SIZE = 504 };

/* The working record of one calculation. The real arrays live in one block,
 * the pointer arrays in another, the names are borrowed from the record. */
typedef struct InitialValueStruct {
    int action; /* 0 evaluate only, 1 nonlinear equations, 2 optimisation */
    int nTuner, nResidue, nDesired, nFunctions;
    double* tuner;     /* nTuner + 1 */
    double* functions; /* the scaled residues, then the criterion */
    double* residue;   /* = functions */
    double *tunerScale, *residueScale, *outputScale, *tunerTypical;
    double *tunerWeight, *outputWeight;
    double *desiredTuner, *desiredOutput, *fixedOutput;
    double *tunerMin, *tunerMax, *tunerLow, *tunerHigh;
    double** tunerPointer;
    double** fixedOutputPointer;
    double** desiredOutputPointer;
    const char** tunerName;
    const char** residueName;
    int tunerNameWidth, residueNameWidth;
    /* every message is formatted here; text starts as textBuffer and grows
     * when a line with long names needs more */
    char* text;
    int textSize;
    double tolerance;
    char textBuffer[KX_INITIAL_TEXT_SIZE];
} InitialValueStruct;

/* 0 success, -1 the optimisation stopped at its iteration limit (values
 * written back), 1 failure. */
int kxInitial(AcorvsimRecord* record, int resetKinds);
int kxInitial2(AcorvsimRecord* record, int resetKinds, int keepRecord);

void InitializeStruct(InitialValueStruct* s);
void kxInitialClose(InitialValueStruct* s);
void kxInitialPrint(InitialValueStruct* s);
void kxInitialPrintTuners(int withCriterion, InitialValueStruct* s);
int kxInitialMaxLength(const char* const* names, int count);

/* 0 solved, -1 stopped without convergence, 1 failure. */
int kxInitialNonlinearEquation(InitialValueStruct* s);
/* 0 solved, -1 iteration limit, 1 failure. */
int kxInitialOptimize(InitialValueStruct* s);
void kxInitialHandleEventInit(void);
int kxInitialHandleEvent(int* event, InitialValueStruct* s);
/* mode 0: an evaluation after changed tuners; 1: the first of the start point. */
int kxInitialEvaluteModel(int mode, InitialValueStruct* s);
int kxEvaluateModel2(double* x, double* u, double* xd, double* y, double* w, int init);
int kxEvaluateModel1(double* x, double* u, double* xd, double* y);
/* [A B; C D] column-major, (nx + ny) x (nx + nu). */
int kxEvaluateModelJacobian(double* x, double* u, double* jac, int nx, int nu, int ny);

#ifdef __cplusplus
}
#endif

#endif /* KXINIT_H */
