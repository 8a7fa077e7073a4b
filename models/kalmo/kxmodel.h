/* kxmodel (kalmo): the hardware model of the liquid cooling loop of the
 * air-conditioning system, Ostrel.kalmo.ECS_Detailed. Dimensions, the
 * compiled-in table matrices, the Jacobian column groups, the entries the
 * block interface calls, the three equation parts, the table wrappers, the
 * record constructor and the string function the table set-up uses.
 *
 * The model keeps nothing outside the instance data: the remembered
 * structural parameters and derivatives, the cached parameter expressions
 * (model arrays), the relation words and the two table objects (external
 * object slots 0 and 1) all live there. This header names the slots, so
 * that the tests can look at them without re-deriving the layout. */
#ifndef KALMO_KXMODEL_H
#define KALMO_KXMODEL_H

#include "kxblock5.h"
#include "matrixop.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KALMO_NX = 57,
    KALMO_NU = 15,
    KALMO_NY = 5,
    KALMO_NW = 643,
    KALMO_NP = 134,
    KALMO_NSP = 0,
    KALMO_NREL = 5,
    KALMO_NZ = 2 * KALMO_NREL,
    KALMO_NMODELARRAYS = 145,
    KALMO_NEXTERNALOBJECTS = 2,
    KALMO_NAUXSTRINGS = 4,
    KALMO_NSTRUCTURAL = 8,      /* remembered structural parameters */
    KALMO_NREMEMBERED = 3,      /* remembered derivatives der(pipeA/B/C.h) */
    KALMO_TABLE_ROWS = 11,
    KALMO_TABLE_COLUMNS = 10,
    KALMO_CG_GROUPS = 34,       /* column groups over the states */
    KALMO_CG2_GROUPS = 46       /* column groups over states and inputs */
};

/* Cached expressions in the model arrays, 1-based as the equation parts
 * count them: slot k is VRX_modelArrays(did)[k - 1]. */
enum {
    KALMO_MA_INV_NX_T = 1,
    KALMO_MA_INV_NY_T = 2,
    KALMO_MA_INV_NZ_T = 3,
    KALMO_MA_INV_FIRSTORDER_T = 4,
    KALMO_MA_INV_FIRSTORDER1_T = 5,
    KALMO_MA_INV_CP_AIR_K = 6,
    KALMO_MA_INV_TIMP = 7,
    KALMO_MA_INV_PIPEA_MCP = 8,
    KALMO_MA_PIPEA_FLOW = 9,          /* 9 to 12: |2 rho|, its root, DPlin/ztot, the 0.25 power */
    KALMO_MA_INV_PIPEC_MCP = 13,
    KALMO_MA_INV_HEX_MCP = 14,
    KALMO_MA_PIPEC_FLOW = 15,         /* 15 to 18 */
    KALMO_MA_INV_MNODE = 19,
    KALMO_MA_COOLIN_ABS_MNET = 20,
    KALMO_MA_COOLIN_RATE = 21,
    KALMO_MA_INV_PIPEB_MCP = 22,
    KALMO_MA_PIPEB_FLOW = 23,         /* 23 to 26 */
    KALMO_MA_INV_PAMB_T = 27,         /* 27 to 30: Pamb, Tamb, Ma, Alt filters */
    KALMO_MA_INV_PIPEA_TAO = 31,      /* 31 to 33: pipes A, B, C */
    KALMO_MA_RELCOOL_ISEMPTY = 34,    /* results of the file-name tests, not read */
    KALMO_MA_MAXMASSFLOW_ISEMPTY = 35
};

/* Remembered derivatives, in the order of the derivative group. */
enum { KALMO_REMEMBER_PIPEA_H = 0, KALMO_REMEMBER_PIPEB_H = 1, KALMO_REMEMBER_PIPEC_H = 2 };

/* The table matrices of eCS.RelCool and eCS.MaxMassFlow, row-major. */
extern const double CrvArrays0[KALMO_TABLE_ROWS * KALMO_TABLE_COLUMNS];
extern const double CrvArrays1[KALMO_TABLE_ROWS * KALMO_TABLE_COLUMNS];

/* Jacobian column groups and the group-to-column table. */
extern const int QJacobianCG_[];
extern const int QJacobianGC_[];

/* ---- hooks and equation parts ---------------------------------------------- */

void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                    char** CUSER, int kind, int initial, int event, int flag);
void initializeDataNew(double* time, double* X, double* XD, double* U, double* DP, int* IP,
                       int* LP, double* F, double* Y, double* W, double* QZ, double* DUSER,
                       int* IUSER, char** CUSER, VRXInstanceData* did, int kind, int flag);

#define KALMO_EQUATION_ARGS                                                                     \
    int *idemand, int *icall, double *time, double *X, double *XD, double *U, double *DP,     \
        int *IP, int *LP, double *F, double *Y, double *W, double *QZ, double *DUSER,          \
        int *IUSER, char **CUSER, VRXInstanceData *did, int *QiErr
void equations_0(KALMO_EQUATION_ARGS);
void equations_1(KALMO_EQUATION_ARGS);
void equations_2(KALMO_EQUATION_ARGS);

/* ---- tables, record constructor, string function ---------------------------- */

int Modelica_Blocks_Types_ExternalCombiTable2D_M(const char* tableName, const char* fileName,
                                                 int smoothness, int extrapolation,
                                                 int verboseRead, int slot, RealArray table,
                                                 int reinit);
void Modelica_Blocks_Types_ExternalCombiTable2D_destructor_M(void* object);
double Modelica_Blocks_Tables_Internal_getTable2DValue_M(int handle, double u1, double u2);
RealArray Modelica_Blocks_Tables_Internal_getTable2DAbscissaUmin_M(int handle);
RealArray Modelica_Blocks_Tables_Internal_getTable2DAbscissaUmax_M(int handle);
int CrvStruc0_construct(int handle);
int Modelica_Utilities_Strings_isEmpty(const char* string);

#ifdef __cplusplus
}
#endif

#endif /* KALMO_KXMODEL_H */
