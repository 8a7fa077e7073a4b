/* kxmodel (velm): the control software of the environmental control
 * system. Five PI controllers with output limiters and anti-windup tracking,
 * a set point of the avionics flow with a first-order lag, a two-valued
 * cabin-flow demand with a lag, an ejector command from a two-dimensional
 * table over Mach number with a lag, and two time thresholds that hold the
 * commands during start-up.
 *
 * The model keeps no state of its own: relation words and the table object
 * live in the instance data, the section word too (models/common/sections).
 * This header names the entries the runtime and the tests call. */
#ifndef VELM_KXMODEL_H
#define VELM_KXMODEL_H

#include "../common/tables/tables.h"
#include "kxblock5.h"
#include "matrixop.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VELM_NX = 8,
    VELM_NU = 36,
    VELM_NY = 18,
    VELM_NW = 191,
    VELM_NP = 167,
    VELM_NREL = 13,
    VELM_NZ = 2 * VELM_NREL,
    VELM_AUX_STRINGS = 2,
    VELM_TABLE_SLOTS = 1
};

/* The 18 arguments every equation function of the model takes. */
#define VELM_EQUATION_ARGS                                                                     \
    int *idemand, int *icall, double *time, double *X, double *XD, double *U, double *DP,     \
        int *IP, int *LP, double *F, double *Y, double *W, double *QZ, double *DUSER,         \
        int *IUSER, char **CUSER, VRXInstanceData *did, int *QiErr

void equations_0(VELM_EQUATION_ARGS);
void equations_1(VELM_EQUATION_ARGS);

int CrvStruc0_construct(int handle);

/* Parameter-change hooks; the model keeps no structural parameters, so the
 * hook itself has nothing to check. */
void initializeDataNew(double* time, double* X, double* XD, double* U, double* DP, int* IP,
                       int* LP, double* F, double* Y, double* W, double* QZ, double* DUSER,
                       int* IUSER, char** CUSER, VRXInstanceData* did, int kind, int flag);
void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                    char** CUSER, int kind, int initial, int event, int flag);


#ifdef __cplusplus
}
#endif

#endif /* VELM_KXMODEL_H */
