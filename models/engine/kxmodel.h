/* kxmodel (engine): the engine bleed-air source. From the flight condition
 * and the ambient state it computes drag, thrust and fuel flow, a bleed
 * pressure and a bleed temperature, and delivers air through the source
 * `Engine` and the TLM pipe `pipeMass_TLM` to the downstream side, whose
 * state is an input of the unit.
 *
 * The model's own storage in the instance data (EngineArea) holds the torn
 * initial system, the two private copies of the pipe it evaluates, the
 * remembered medium codes, the drag temporaries and the checkpoints of the
 * global homotopy. This header names it so that the tests can look inside. */
#ifndef ENGINE_KXMODEL_H
#define ENGINE_KXMODEL_H

#include "kxblock5.h"
#include "library.h"
#include "../common/tables/tables.h"
#include "matrixop.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ENGINE_NX = 12,
    ENGINE_NX2 = 2,
    ENGINE_NU = 10,
    ENGINE_NY = 7,
    ENGINE_NW = 81,
    ENGINE_NP = 84,
    ENGINE_NREL = 2,
    ENGINE_NZ = 2 * ENGINE_NREL,
    /* the torn initial system initialization.nonlinear[1] */
    ENGINE_TORN_N = 2,
    ENGINE_TORN_LWORK = 37,
    ENGINE_TORN_LIWORK = 22
};

/* Remembered medium codes checked by initializeDataNew, in its order. */
enum EngineDiscrete {
    ENGINE_SOURCE_MEDIUM,     /* "Engine.medium", W[17] */
    ENGINE_PIPE_MEDIUM,       /* "pipeMass_TLM.medium", W[32] */
    ENGINE_DISCRETE_MEDIUM,   /* "pipeMass_TLM.medium_alg1.0." */
    ENGINE_RESIDUAL_MEDIUM,   /* "pipeMass_TLM.medium_alg2.26." */
    ENGINE_DISCRETES
};

typedef struct EngineArea {
    /* TornSystemStore of initialization.nonlinear[1] with its arrays */
    double torn[(TORN_STORE_BYTES(ENGINE_TORN_N, ENGINE_TORN_LWORK, ENGINE_TORN_LIWORK) + 7) / 8];
    double discreteCopy[TLM_PIPE_MEMBERS];  /* pipe copy _alg1, by copy number */
    double residualCopy[TLM_PIPE_MEMBERS];  /* pipe copy _alg2, by copy number */
    double remembered[ENGINE_DISCRETES];
    double soundFactor;     /* sqrt(1 + 0.0036609921288669233*fd.Tamb) */
    double boundedSquare;   /* max((rho*v^2*Sref)^2, 0.01) */
    double inverseSquare;   /* 1.0/boundedSquare */
    double initVarsStart[2];       /* X[10], X[9] as UpdateInitVars recorded them */
    double homotopyCheckpoint[2];  /* X[10], X[9] at the last accepted homotopy step */
    /* Set to 1e-4 at every initial call; the block entry of this runtime
     * keeps no such value. */
    double nonlinearTolerance;
} EngineArea;

static inline EngineArea* engineArea(VRXInstanceData* did)
{
    return (EngineArea*)VRX_generated(did);
}
static inline TornSystemStore* engineTornStore(VRXInstanceData* did)
{
    return (TornSystemStore*)engineArea(did)->torn;
}

/* The instances of the shared component templates. */
extern const TlmPipe enginePipe;
extern const TlmSource engineSource;
extern const TornSystem engineTornSystem;

/* Hooks the runtime and the kernel call by name. */
void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                    char** CUSER, int kind, int initial, int event, int flag);
void initializeDataNew(double* time, double* X, double* XD, double* U, double* DP, int* IP,
                       int* LP, double* F, double* Y, double* W, double* QZ, double* DUSER,
                       int* IUSER, char** CUSER, VRXInstanceData* did, int kind, int flag);

/* ---- fuel-consumption sub-model (fuel.cpp) ------------------------------ */

int CrvStruc0_construct(int handle);
double Vestra_PhysicalSystem_SubModels_BleedPackage_FuelConsumption_Functions_rhox_0T(
    double Altitude, double Tamb, double Pamb);

#ifdef __cplusplus
}
#endif

#endif /* ENGINE_KXMODEL_H */
