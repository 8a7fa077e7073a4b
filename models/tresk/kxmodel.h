/* kxmodel (tresk): the model Ostrel.tresk.tresk, a small adaption unit
 * without states. It passes the input U[1] through to Y[0] and delivers
 * Aircraft_State rounded to the nearest whole number (halves away from zero)
 * in Y[1], which changes only at events.
 *
 * The model keeps no state of its own: the relation words, the rounded values
 * and their offsets live in the instance data. This header names where, so
 * that the tests can look at the crossing bookkeeping without re-deriving it. */
#ifndef TRESK_KXMODEL_H
#define TRESK_KXMODEL_H

#include "kxblock5.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TRESK_NX = 0,
    TRESK_NU = 2,
    TRESK_NY = 2,
    TRESK_NW = 0,
    TRESK_NP = 0,
    TRESK_NSP = 0,
    TRESK_NREL = 3,
    TRESK_NZ = 2 * TRESK_NREL
};

/* Slots of the two rounding relations (2: floor, 3: ceil), relation i at
 * entry i - 1 of the per-relation arrays: the argument v of the rounding
 * function in relationValue, the rounded value r in relationSpare and its
 * offset d in relationHysteresis. */
static inline double* treskRoundingArgument(VRXInstanceData* did, int i)
{
    return &VRX_relationValue(did)[i - 1];
}
static inline double* treskRoundedValue(VRXInstanceData* did, int i)
{
    return &VRX_relationSpare(did)[i - 1];
}
static inline double* treskRoundingOffset(VRXInstanceData* did, int i)
{
    return &VRX_relationHysteresis(did)[i - 1];
}

/* The simulator kernel's hook: initialises from the template. */
void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                    char** CUSER, int kind, int initial, int event, int flag);
void initializeDataNew(double* time, double* X, double* XD, double* U, double* DP, int* IP,
                       int* LP, double* F, double* Y, double* W, double* QZ, double* DUSER,
                       int* IUSER, char** CUSER, VRXInstanceData* did, int kind, int flag);

#ifdef __cplusplus
}
#endif

#endif /* TRESK_KXMODEL_H */
