/* kxmodel (pardo): the air consumer. Its four inputs give pressure, enthalpy
 * and water contents at the inlet of a supply line; the air flows through
 * the TLM pipe pipe3 into the source pTxSrcExt1, whose pressure the
 * controller PID commands so that the pipe's mass flow follows a sinusoidal
 * demand that starts at a time event.
 *
 * What the model remembers between calls lives in its own area of the
 * instance data (PardoArea): the store of the initial torn system and the
 * two private copies of the pipe, the controller's scratch values, the
 * remembered discrete values and the homotopy checkpoint. This header names
 * the area so that the tests can look into it. */
#ifndef PARDO_KXMODEL_H
#define PARDO_KXMODEL_H

#include "kxblock5.h"
#include "../common/pid/pid.h"
#include "../common/tlm/tlm.h"
#include "../common/torn/torn.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PARDO_NX = 8,
    PARDO_NX2 = 3,
    PARDO_NU = 4,
    PARDO_NY = 6,
    PARDO_NW = 76,
    PARDO_NP = 55,
    PARDO_NSP = 0,
    PARDO_NREL = 3,
    PARDO_NZ = 2 * PARDO_NREL,
    PARDO_TORN_N = 3,
    PARDO_TORN_LWORK = 47,
    PARDO_TORN_LIWORK = 23,
    PARDO_DISCRETES = 4
};

/* The model's own area of the instance data. */
typedef struct PardoArea {
    /* the pipe's discrete-update (_alg1) and residual (_alg2) copies */
    double alg1[TLM_PIPE_MEMBERS];
    double alg2[TLM_PIPE_MEMBERS];
    double pidScratch[2];
    /* remembered values of the discrete variables, in check order:
     * pTxSrcExt1.medium, pipe3.medium, pipe3.medium_alg1.11., pipe3.medium_alg2.37. */
    double remembered[PARDO_DISCRETES];
    /* UpdateInitVars: pipe3.m, pipe3.h, pipe3.put.p */
    double initVarsStart[3];
    double homotopyCheckpoint[3];
    int startTimeReached;   /* the demand signal's sine is on */
    int timeEventFired;
    /* the torn system's store, TORN_STORE_BYTES(3, 47, 23) bytes */
    unsigned char tornStore[TORN_STORE_BYTES(PARDO_TORN_N, PARDO_TORN_LWORK, PARDO_TORN_LIWORK)]
        __attribute__((aligned(16)));
} PardoArea;

static inline PardoArea* pardoArea(VRXInstanceData* did)
{
    return (PardoArea*)VRX_generated(did);
}

/* The component instances of the model. */
extern const TlmPipe pardoPipe;
extern const TlmSource pardoSource;
extern const PidController pardoPid;
extern const TornSystem pardoTornSystem;

void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                    char** CUSER, int kind, int initial, int event, int flag);
void initializeDataNew(double* time, double* X, double* XD, double* U, double* DP, int* IP,
                       int* LP, double* F, double* Y, double* W, double* QZ, double* DUSER,
                       int* IUSER, char** CUSER, VRXInstanceData* did, int kind, int flag);

#ifdef __cplusplus
}
#endif

#endif /* PARDO_KXMODEL_H */
