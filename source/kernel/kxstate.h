/* kxstate: snapshots of a simulator instance (get, set, free) and their
 * serialised images. A snapshot holds a copy of the instance block with deep
 * copies of what the block owns, a copy of the model's template instance data
 * tempData, the contents of the delay buffers and the model's typed work
 * arrays; a restore gives all of it back while the instance keeps its own
 * storage, indices, streams and hooks. An image is valid only for the build
 * and model that wrote it, and is checked whole before a snapshot takes it.
 * No process-wide state. */
#ifndef KXSTATE_H
#define KXSTATE_H

#include <stddef.h>
#include <stdint.h>

#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { KX_STATE_ARRAYS = 35 };

/* One snapshot, owned by the caller from its first get until its free. */
typedef struct CorvsimFMUState {
    ThreadCorvsimSimulator block;
    void* templateCopy;
    void* arrayCopy[KX_STATE_ARRAYS];
    double* delayCopy;
    /* the length with which each array copy was made */
    uint64_t arrayLength[KX_STATE_ARRAYS];
    uint64_t delayCount;
    uint64_t delayTotal;
} CorvsimFMUState;

/* 0 success, 1 storage, 2 a length differs between instance and snapshot,
 * 99 a missing argument or an unusable array. */
int CorvsimGetFMUState(ThreadCorvsimSimulator* instance, CorvsimFMUState** slot);
int CorvsimSetFMUState(ThreadCorvsimSimulator* instance, CorvsimFMUState* state);
void CorvsimFreeFMUState(ThreadCorvsimSimulator* instance, CorvsimFMUState** slot);
/* kind 0 set, 1 get, 2 free. */
int GetSetFMUState(ThreadCorvsimSimulator* instance, CorvsimFMUState** slot,
                   CorvsimFMUState* state, int kind);

/* The field-by-field block copy: mode 0 restores (destination the instance),
 * 1 saves (destination a snapshot's block), 2 releases a snapshot block's
 * deep copies. */
int cpyVrxSim(ThreadCorvsimSimulator* destination, const ThreadCorvsimSimulator* source, int mode);

/* One typed work array of the current instance: kind 0 copies the slot's
 * copy back into the array, 1 copies the array into the slot, 2 releases the
 * slot's copy. L is the array's current length, S the length its copy was
 * made with; 0, 1 storage, 2 L differs from S on a copy back, 99 no location. */
int cpyRsyspgDataBlock(uint64_t L, uint64_t S, void** slot, KxWorkIndex index, int type, int kind);
int cpyRsyspgToDataBlock(uint64_t L, uint64_t S, void** slot, void* allocation, int type);
int cpyDataBlockToRsyspg(uint64_t L, uint64_t S, void* allocation, const void* copy, int type);

/* What an image describes beside the block part: the snapshot's own storage
 * and its counts. */
typedef struct ESimData {
    char** strings;
    int stringCount;
    double *A, *B, *C, *D;
    int nx, ny, nu;
    double* inputs;
    int inputCount;
} ESimData;
/* direction non-zero: record from snapshot; 0: snapshot from record. 1 when
 * either is missing. */
int setOrResetESimData(ESimData* record, CorvsimFMUState* state, int direction);
int setESimData(ESimData* record, CorvsimFMUState* state);
int ReSetESimData(ESimData* record, CorvsimFMUState* state);

/* The images: 0 or 1. */
int CorvsimSerializedFMUstateSize(ThreadCorvsimSimulator* instance, CorvsimFMUState* state,
                                  size_t* size);
int CorvsimSerializeFMUstate(ThreadCorvsimSimulator* instance, CorvsimFMUState* state,
                             char* buffer, size_t size);
int CorvsimDeSerializeFMUstate(ThreadCorvsimSimulator* instance, const char* buffer, size_t size,
                               CorvsimFMUState** slot);

/* The serialiser's message hook while an image service runs: a warning. */
int libkx_tpl_oops(const char* format, ...);

#ifdef __cplusplus
}
#endif

#endif /* KXSTATE_H */
