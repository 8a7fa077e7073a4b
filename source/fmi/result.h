/* result: the internal result file of an instance.
 *
 * While internal result storing is on, an instance samples its variables into
 * a ring of 384 slots (storage grows in chunks of 64) so that samples not yet
 * written can be taken back when its time goes back, and writes them to a
 * trajectory file named after the instance ("_internal" and ".mat"; from the
 * second set-up in a process a number before ".mat"). Which variables are
 * recorded is decided by the model's declaration code through a phased
 * protocol; the time is always recorded. Process-wide state: the set-up
 * counter cnt. */
#ifndef RESULT_H
#define RESULT_H

#include <stdint.h>

#include "atraj.h"
#include "fmiCommonFunctions_int.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { RESULT_SLOTS = 384, RESULT_CHUNK = 64, RESULT_NAME_SIZE = 256 };

typedef struct ResultSample {
    double time;
    double* parameters;
    double* states;
    double* derivatives;
    double* outputs;
    double* inputs;
    double* auxiliaries;
} ResultSample;

typedef struct ResultContext {
    AtrajObject traj; /* first, so that the trajectory functions take the context */
    char** names;
    char** descriptions;
    int* dataInfo;    /* m x 4, column-major */
    float* parameterRows; /* 2 x (c1+1), column-major */
    float* sampleRow;     /* c2+1 */
    int m;
    int* maps[7];
    char* fileName;
    AmatPutFile writer;
    int fileOpen;
    int trajectoryReady;
    double startTime;
    int phase;
    int c1;
    int ca;
    int c2;
    int* currentMaps[7];
    int** mapTable;
    float* currentRow;
    int64_t currentColumn;
    double* values[6];
    char** nameCursor;
    char** descriptionCursor;
    int* dataInfoCursor;
    int nextName;
    unsigned char* flagsAuxiliaries;
    unsigned char* flagsStates;
    unsigned char* flagsDerivatives;
    unsigned char* flagsParameters;
    double lastSampleTime;
    double lastWrittenTime;
    double warnedTime;
    ResultSample** slots;
    int slotsWithStorage;
    int oldest;
    int next;
    int unwritten;
    int fullWarned;
    uint64_t intervalCount;
    ModelInstance* owner; /* whose logger reports the context's failures */
} ResultContext;

void result_setup(ModelInstance* instance);
void result_teardown(ModelInstance* instance);
void result_sample(ModelInstance* instance, int force);
void result_flush(ModelInstance* instance);

/* Declaration phases; 0 on success, non-zero when the phase failed (the
 * reason is logged as a warning on the instance). */
int SetDeclarePhase(int phase, ResultContext* context, double* parameters, double* states,
                    double* derivatives, double* outputs, double time, double secondTime,
                    double* inputs, double* auxiliaries);
void DeclarePhase0(void);
int DeclarePhase1(ResultContext* context);
int DeclarePhase3(ResultContext* context, double* parameters, double* states,
                  double* derivatives, double* outputs, double* inputs, double time,
                  double secondTime, double* auxiliaries);
int DeclarePhase7(ResultContext* context, double* parameters, double* states,
                  double* derivatives, double* outputs, double* inputs, double time,
                  double secondTime, double* auxiliaries);
void DeclarePhase9(ResultContext* context);

int allocate_chunk_content(ModelInstance* instance);
void free_chunk_content(ModelInstance* instance);
void sample(ModelInstance* instance);
void flush_oldest_chunk(ModelInstance* instance);

/* The file name a set-up with the given counter value gives an instance name;
 * 0 on success, 1 when it does not fit. */
int result_file_name(const char* instanceName, int counter, int withInstanceData, char* out,
                     size_t size);

#ifdef __cplusplus
}
#endif

#endif /* RESULT_H */
