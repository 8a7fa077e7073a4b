/* delay: the delay buffers of generated code. A continuous delay keeps the
 * recent history of its input as a ring of (time, value) points and reads it
 * back by linear interpolation; a discrete delay keeps only the changes of a
 * piecewise-constant input; the transport delay (the engine of
 * spatialDistribution) keeps a profile of (position, value) points along a
 * pipe of unit length that moves with the material. All three use the ring
 * record DelayStruct; the end-of-run reset of the instance data lives here too.
 *
 * Ring records of the Linux build live in the instance data (VRX_delays).
 * The Windows build keeps them in one process-wide pool of 2000 records
 * instead, which this file owns, together with the model's delay identifiers
 * delayID (process-wide, cleared at every close). */
#ifndef DELAY_H
#define DELAY_H

#include <stddef.h>
#include <stdint.h>

#include "kxblock5.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- continuous delays ---------------------------------------------------- */

/* Gives each of the n records a zeroed block of 2*size doubles. 0 on success.
 * On failure the error is raised as a runtime error inside a model call;
 * outside one it is reported, the blocks allocated by this call are freed
 * again and the result is 1. */
int allocDelayBuffers(DelayStruct* delays, int n, int size);
/* Initial history of record i: y0 from t0 - |delayMax| - 1e6 to t0. Returns 1. */
int delayIni2(DelayStruct* delays, int i, int n, double delayMax, double t0, double y0);
/* Appends (t, u), dropping points at or after t; thins a full ring. Returns u. */
double delayWrite2(DelayStruct* delays, int i, double t, double u);
/* The input at t - delayTime by linear interpolation. */
double delayRead2(DelayStruct* delays, int i, double delayTime, double t);
/* The delay operator: checks delayTime against delayMax, writes, reads. */
double delayFunction2(DelayStruct* delays, int i, const char* name, double delayTime,
                      double delayMax, double t, double u);

/* ---- discrete delays --------------------------------------------------------- */

void delayDWrite2(DelayStruct* delays, int i, double u, double t);
/* Moves the read index to the change in force at tr. 1 with a time in *tNext,
 * or 0 when no later change is stored. */
int delayDnext2(DelayStruct* delays, int i, double tr, double* tNext);
double delayDDFunction2(DelayStruct* delays, int* initialised, int i, int n, int write,
                        int* event, double u, double delay, double t);
double delayDCFunction2(DelayStruct* delays, int* initialised, int i, int n, int write,
                        double* crossing, double* z, int* changed, double u, double delay,
                        double t);

/* ---- copies, release, table, end of run -------------------------------------- */

/* Deep copy of n records; the target never shares a block with the source.
 * 0, or 1 when a block could not be allocated (or a source record is not a
 * valid ring). */
int copyDelay(DelayStruct* target, const DelayStruct* source, int n);
void freeDelay(DelayStruct* delays, uint64_t n);
/* The delay table of did (the template when null) and its number of records. */
void getDelayStruct(VRXInstanceData* did, DelayStruct** table, uint64_t* count);
/* End of a run: clears delayID and the run state of the record, destroys its
 * external objects (last slot first) and frees its delay buffers. */
void delayBuffersCloseNew(VRXInstanceData* did);
void delayBuffersClose(void);

/* ---- transport delay ------------------------------------------------------ */

/* Uniform profile z0 over [X0, X0 + 1] with n/10 + 4 points. Returns 1. */
int transportIni2(DelayStruct* delays, int i, int n, double X0, double z0);
/* Position of point k of record i; 1e100 when there is none. */
double getXTransport2(DelayStruct* delays, int i, int k);
void transportPut2(DelayStruct* delays, int positive, int i, double in0, double in1, double X);
void transportGet2(DelayStruct* delays, int positive, int i, double* out0, double* out1,
                   double in0, double in1, double X);
void transportFunction3(DelayStruct* delays, int positive, int i, double* out0, double* out1,
                        int put, double in0, double in1, double X);

/* ---- model constants ------------------------------------------------------- */

/* The model's delay identifiers and their number; referenced weakly (a model
 * without them has none). */
extern int delayID[];
extern const int delayIDCount;

/* ---- Windows build: the process-wide pool ----------------------------------- */

#if VRX_WINDOWS_BUILD
enum { VRX_DELAY_POOL_SIZE = 2000 };

/* Takes the next pool record for a delay with buffer size trunc(bufferSize +
 * 0.1), initialises it as delayIni2 does and returns its index, which later
 * calls pass as i together with the pool table VrxDelayPool(). */
double delayIni(double delayMax, double bufferSize, double t0, double y0);
/* The same for a transport delay; the index is returned as an int. */
int transportIni(double bufferSize, double X0, double z0);
DelayStruct* VrxDelayPool(void);
/* Index of the last pool record in use; -1 when the pool is empty. */
int VrxDelayPoolLast(void);
#endif

/* ---- test hook ------------------------------------------------------------- */

/* Replaces calloc for the delay blocks; null restores calloc. */
typedef void* (*VrxDelayAllocator)(size_t count, size_t size);
void VrxSetDelayAllocator(VrxDelayAllocator allocator);

#ifdef __cplusplus
}
#endif

#endif /* DELAY_H */
