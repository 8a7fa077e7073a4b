/* kxinstance: simulator instances for a calling program. An instance is one
 * simulator block; each entry makes it current and clears the selection
 * before it returns (without restoring an earlier one). An instance starts
 * from the model's defaults in its input-file record, which the Set calls and
 * snapshot loads change; the first run, CorvsimInitialize or
 * CorvsimLinearize initialises it from that record. Calls on different
 * instances must neither overlap nor nest, and the message callback and the
 * snapshot hooks must not call these entries. */
#ifndef KXINSTANCE_H
#define KXINSTANCE_H

#include <stdio.h>

#include "alin.h"
#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The record's experiment, method and output settings, handed by value. In
 * CorvsimMethod the bit of value 8 in grid carries the instance's free end
 * time (a run may go past StopTime). */
typedef struct CorvsimExperiment {
    double StartTime;
    double StopTime;
    double Increment;
    int nInterval;
    double Tolerance;
    double MaxFixedStep;
    int Algorithm;
} CorvsimExperiment;

typedef struct CorvsimMethod {
    int grid, nt, dense, evgrid, evu, evuord, error, jac, xd0c, f3, f4, f5, debug, pdebug, fmax,
        ordmax;
    double hmax, hmin, h0, teps, eveps;
    int eviter;
    double delaym;
    int fexcep;
    double tscale;
    int shared, memkey;
} CorvsimMethod;

typedef struct CorvsimSettings {
    int lprec, lx, lxd, lu, ly, lz, lw, la, lperf, levent, lres, lshare, lform;
} CorvsimSettings;

typedef int (*CorvsimSnapshotHook)(AcorvsimRecord* record);

/* Results of the runs. */
enum {
    CORVSIM_RUN_FAILED = 0,
    CORVSIM_RUN_ENDED = 1,      /* at the stop time, or otherwise normally before the request */
    CORVSIM_RUN_REACHED = 2,    /* the requested time */
    CORVSIM_RUN_POINT = 3,      /* an output or event point (CorvsimRunToEvent with its flag) */
    CORVSIM_RUN_TERMINATED = 4  /* the model asked to terminate */
};

/* A new instance with the model block open and the record filled from its
 * defaults, or null. Without a program name, or for an embedded instance,
 * the two streams are the log and no log file is opened. */
ThreadCorvsimSimulator* CorvsimNew2(const CorvsimHostSettings* host, const char* logFile,
                                    const char* resultFile, const char* programName,
                                    FILE* infoStream, FILE* errorStream,
                                    CorvsimMessageCallback callback, int polling, int embedded);
ThreadCorvsimSimulator* CorvsimNew(const CorvsimHostSettings* host, const char* logFile,
                                   const char* resultFile, const char* programName,
                                   FILE* infoStream, FILE* errorStream,
                                   CorvsimMessageCallback callback, int polling);

int CorvsimIsParameter(void* instance, const int* category);
int CorvsimIsInput(void* instance, const int* category);
int CorvsimIsOutput(void* instance, const int* category);

int CorvsimInitialize(ThreadCorvsimSimulator* instance);
double CorvsimGetTime(ThreadCorvsimSimulator* instance);
/* By an increment from T. */
int CorvsimRun(ThreadCorvsimSimulator* instance, double dt);
int CorvsimRunTo(ThreadCorvsimSimulator* instance, double t);
/* Towards *t; with flag set it stops at the first output or event point
 * before *t and writes its time back. */
int CorvsimRunToEvent(ThreadCorvsimSimulator* instance, double* t, int flag);
/* 1 and the record filled, else 0. */
int CorvsimLinearize(ThreadCorvsimSimulator* instance, AlinearRecord* linear);

/* The record (of the current point once initialised) to a simulator input
 * file: 1 written, else 0. */
int CorvsimSaveSnapshot(ThreadCorvsimSimulator* instance, const char* file, int binary);
/* 1 when the file was read into the instance, which initialises again from
 * it at its next run; 0 leaves the instance as it was. */
int CorvsimLoadSnapshot(ThreadCorvsimSimulator* instance, const char* file);
void CorvsimSetSaveSnapshotHook(ThreadCorvsimSimulator* instance, CorvsimSnapshotHook hook);
void CorvsimSetLoadSnapshotHook(ThreadCorvsimSimulator* instance, CorvsimSnapshotHook hook);
CorvsimSnapshotHook CorvsimGetSaveSnapshotHook(ThreadCorvsimSimulator* instance);
CorvsimSnapshotHook CorvsimGetLoadSnapshotHook(ThreadCorvsimSimulator* instance);

/* Roles of the initial values before the first run; 1 (nothing changed)
 * once initialised. */
int CorvsimSetInitialized(ThreadCorvsimSimulator* instance, int continueAll, int continueStates);

CorvsimExperiment CorvsimGetExperiment(ThreadCorvsimSimulator* instance);
CorvsimMethod CorvsimGetMethod(ThreadCorvsimSimulator* instance);
CorvsimSettings CorvsimGetSettings(ThreadCorvsimSimulator* instance);
void CorvsimSetExperiment(ThreadCorvsimSimulator* instance, CorvsimExperiment value);
void CorvsimSetMethod(ThreadCorvsimSimulator* instance, CorvsimMethod value);
void CorvsimSetSettings(ThreadCorvsimSimulator* instance, CorvsimSettings value);

void CorvsimPrint(ThreadCorvsimSimulator* instance, int severity, const char* text);
/* Ends the run; the next run initialises again from the record. 1. */
int CorvsimResetModel(ThreadCorvsimSimulator* instance, int flag);
/* Ends the run (final states to finalFile unless null) and frees the
 * instance. The ok passed; 2 for a null instance. */
int CorvsimTerminateAndFree(ThreadCorvsimSimulator* instance, int ok, const char* finalFile,
                            int binary);

/* Lazy initialisation of the current block: 1 initialised, 0 failed. */
int checkInitialized(void);

#ifdef __cplusplus
}
#endif

#endif /* KXINSTANCE_H */
