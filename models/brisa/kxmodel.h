/* kxmodel (brisa): the whole environmental-control system: bleed air from
 * engine and APU, the primary and secondary heat exchangers with their ram
 * air, the pack with condenser and water separator, distribution, cabin and
 * avionics, and the control software that drives the valves.
 *
 * The model is cut into 21 equation parts that the dispatcher equations_0
 * calls in a fixed order; the parts are straight-line calls of the component
 * families (one function per family over a constexpr table of instances).
 * Everything the model remembers between calls lives in the instance data:
 * the section word, the relation slots, the 105 remembered structural values
 * (the layout's parameter-value array), the six table objects, the twelve
 * auxiliary strings and the scratch doubles of BrisaArea.
 *
 * This header names the sizes, the part signature and the instance words so
 * that the parts, the families and the tests share them. */
#ifndef BRISA_KXMODEL_H
#define BRISA_KXMODEL_H

#include "kxblock5.h"
#include "matrixop.h"
#include "../common/sections/sections.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    BRISA_NX = 738,
    BRISA_NU = 45,
    BRISA_NY = 71,
    BRISA_NW = 3124,
    BRISA_NP = 845,
    BRISA_NREL = 273,
    BRISA_NZ = 2 * BRISA_NREL,
    BRISA_AUX_STRINGS = 12,
    BRISA_TABLE_SLOTS = 6,
    BRISA_REMEMBERED = 105,   /* watched structural values */
    BRISA_SCRATCH = 49,       /* scratch doubles of the parts */
    BRISA_PARTS = 21
};

/* The model's own area of the instance data: intermediate values that a
 * statement computes and a later one of the same part reads. */
typedef struct BrisaArea {
    double scratch[BRISA_SCRATCH];
} BrisaArea;

static inline BrisaArea* brisaArea(VRXInstanceData* did)
{
    return (BrisaArea*)VRX_generated(did);
}
static inline double* brisaScratch(VRXInstanceData* did) { return brisaArea(did)->scratch; }
/* The remembered structural values, indexed by their check number. */
static inline double* brisaRemembered(VRXInstanceData* did) { return VRX_parameterValues(did); }

/* The 18 arguments every equation function of the model takes. */
#define BRISA_EQUATION_ARGS                                                                    \
    int *idemand, int *icall, double *time, double *X, double *XD, double *U, double *DP,     \
        int *IP, int *LP, double *F, double *Y, double *W, double *QZ, double *DUSER,         \
        int *IUSER, char **CUSER, VRXInstanceData *did, int *QiErr
/* The same arguments passed on. */
#define BRISA_EQUATION_PASS                                                                    \
    idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, QiErr

/* Marks the arguments a part passes on or ignores as used. */
#define BRISA_EQUATION_ARGS_USED                                                               \
    ((void)idemand, (void)icall, (void)time, (void)X, (void)XD, (void)U, (void)DP, (void)IP,  \
     (void)LP, (void)F, (void)Y, (void)W, (void)QZ, (void)DUSER, (void)IUSER, (void)CUSER,     \
     (void)did, (void)QiErr)

/* The arrays and words one call of a part works on; the families take it
 * instead of the 18 arguments. */
typedef VrxCall BrisaCall;

#define BRISA_CALL {idemand, icall, time, X, U, DP, F, Y, W, QZ, IUSER, did}

/* Entry (called by the block entry with a trailing flag) and dispatcher. */
void equations_(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
                double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                double* DUSER, int* IUSER, char** CUSER, VRXInstanceData* did, int* QiErr,
                int flag);
void equations_0(BRISA_EQUATION_ARGS);
void equations_1(BRISA_EQUATION_ARGS);
void equations_2(BRISA_EQUATION_ARGS);
void equations_3(BRISA_EQUATION_ARGS);
void equations_4(BRISA_EQUATION_ARGS);
void equations_5(BRISA_EQUATION_ARGS);
void equations_6(BRISA_EQUATION_ARGS);
void equations_7(BRISA_EQUATION_ARGS);
void equations_8(BRISA_EQUATION_ARGS);
void equations_9(BRISA_EQUATION_ARGS);
void equations_10(BRISA_EQUATION_ARGS);
void equations_11(BRISA_EQUATION_ARGS);
void equations_12(BRISA_EQUATION_ARGS);
void equations_13(BRISA_EQUATION_ARGS);
void equations_14(BRISA_EQUATION_ARGS);
void equations_15(BRISA_EQUATION_ARGS);
void equations_16(BRISA_EQUATION_ARGS);
void equations_17(BRISA_EQUATION_ARGS);
void equations_18(BRISA_EQUATION_ARGS);
void equations_19(BRISA_EQUATION_ARGS);
void equations_20(BRISA_EQUATION_ARGS);
void equations_21(BRISA_EQUATION_ARGS);

/* Nothing to carry across homotopy restarts. */
void UpdateInitVars(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                    char** CUSER, VRXInstanceData* did, int flag);

/* Record constructor of the external-object type: its only field is the handle. */
int CrvStruc0_construct(int handle);

/* The start values of states, parameters and inputs (declarations.cpp). */
void declare__0(double* X, double* DP, double* U, char** strings, int* QiErr, int phase, int,
                int, int, int, int, int, void* further);

/* A watched structural value: the name its change is reported under, its
 * position in W and the index of its remembered copy. */
typedef struct BrisaWatched {
    const char* name;
    int w;
    int copy;
} BrisaWatched;
extern const BrisaWatched brisaWatched[BRISA_REMEMBERED];

/* Checks of the structural values (checks.cpp): kind 0 from part 2, 2 from
 * the end of initialisation, 1 at the end of every call. */
void initializeDataNew(double* time, double* X, double* XD, double* U, double* DP, int* IP,
                       int* LP, double* F, double* Y, double* W, double* QZ, double* DUSER,
                       int* IUSER, char** CUSER, VRXInstanceData* did, int kind, int flag);
void initializeDataNew_1(double* time, double* X, double* XD, double* U, double* DP, int* IP,
                         int* LP, double* F, double* Y, double* W, double* QZ, double* DUSER,
                         int* IUSER, char** CUSER, VRXInstanceData* did, int kind, int flag);
void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                    char** CUSER, int kind, int initial, int event, int flag);

#ifdef __cplusplus
}
#endif

#endif /* BRISA_KXMODEL_H */
