/* kxmodel (kalmo): generated data of the model Ostrel.kalmo.ECS_Detailed.
 * Model constants, the instance-data layout, the start values, the Jacobian
 * column groups, the declaration and hook entries, the structural-parameter
 * check with the derivative memory, and the dispatcher of the two equation
 * parts.
 *
 * Owns no state: the remembered values live in the instance data. */
#include "kxmodel.h"

#include <math.h>

#include "kxruntime.h"
#include "../common/declare/declare.h"

/* ---- model constants ----------------------------------------------------- */

/* Five relations, one delay record, the cached expressions, one timer, the
 * two table objects, four auxiliary strings, no sample clocks, eight
 * structural parameters and three remembered derivatives. */
VRX_DEFINE_INSTANCE_LAYOUT(KALMO_NREL, 1, KALMO_NMODELARRAYS, 1, KALMO_NEXTERNALOBJECTS,
                           KALMO_NAUXSTRINGS, 0, KALMO_NSTRUCTURAL, KALMO_NREMEMBERED, 0);

/* Constants are given external linkage explicitly: the interface and the
 * block entry read them from outside the unit's generated code. */
extern "C" {

VRX_DEFINE_MODEL_DATA("{6aaa598d-7dd8-48e5-a617-a5da771ad64f}", 0);
extern const int QJacobianDefined_ = 0;
double QJacobianCD_[73];

/* Column groups: three blocks, each a group count and, per group, its size
 * and its 1-based columns. Block 1 groups the 57 states, block 2 the states
 * and the 15 inputs; block 3 is empty. */
#define KALMO_CG_STATE_GROUPS                                                                   \
    9, 1, 13, 15, 17, 23, 30, 34, 41, 50, 3, 2, 16, 51, 5, 3, 24, 31, 52, 55, 2, 4, 54, 1, 5,   \
        1, 6, 1, 7, 1, 8, 5, 9, 18, 36, 43, 47, 4, 10, 19, 39, 49, 1, 11, 1, 12, 1, 14, 2, 20, \
        53, 1, 21, 1, 22, 1, 25, 1, 26, 1, 27, 1, 28, 1, 29, 1, 32, 1, 33, 1, 35, 1, 37, 1, 38, \
        1, 40, 1, 42, 1, 44, 1, 45, 1, 46, 1, 48, 1, 56, 1, 57
extern const int QJacobianCG_[] = {
    /* block 1 */
    KALMO_CG_GROUPS, KALMO_CG_STATE_GROUPS,
    /* block 2: the first groups take input columns 59, 58 and 60 as well */
    KALMO_CG2_GROUPS,
    10, 1, 13, 15, 17, 23, 30, 34, 41, 50, 59, 5, 2, 16, 51, 58, 60, 5, 3, 24, 31, 52, 55, 2, 4,
    54, 1, 5, 1, 6, 1, 7, 1, 8, 5, 9, 18, 36, 43, 47, 4, 10, 19, 39, 49, 1, 11, 1, 12, 1, 14, 2,
    20, 53, 1, 21, 1, 22, 1, 25, 1, 26, 1, 27, 1, 28, 1, 29, 1, 32, 1, 33, 1, 35, 1, 37, 1, 38,
    1, 40, 1, 42, 1, 44, 1, 45, 1, 46, 1, 48, 1, 56, 1, 57,
    1, 61, 1, 62, 1, 63, 1, 64, 1, 65, 1, 66, 1, 67, 1, 68, 1, 69, 1, 70, 1, 71, 1, 72,
    /* block 3 */
    0};
#undef KALMO_CG_STATE_GROUPS

/* Per group and row, the group's column on which the row depends (0: none);
 * derived from the equations (see kalmo_jacobian_gc.inc). */
extern const int QJacobianGC_[KALMO_CG_GROUPS * KALMO_NX + KALMO_CG2_GROUPS * (KALMO_NX + KALMO_NY) + 1] = {
#include "kalmo_jacobian_gc.inc"
};

/* ---- dimensions ---------------------------------------------------------- */

VRX_DEFINE_DIMENSIONS(KALMO_NX, 0, KALMO_NU, KALMO_NY, KALMO_NW, KALMO_NP, KALMO_NSP, KALMO_NREL)

void GetDimensions3(int* a1, int* a2, int* a3, int* a4, int* a5, int* a6, int* a7, int* a8,
                    int* a9, int* a10)
{
    *a1 = KALMO_NREL, *a2 = 0, *a3 = 0, *a4 = 0, *a5 = 0, *a6 = KALMO_NMODELARRAYS, *a7 = 0;
    *a8 = 0, *a9 = 8, *a10 = KALMO_NREMEMBERED;
}

}  // extern "C"

/* ---- start values ------------------------------------------------------- */

namespace {

constexpr double kStateStart[KALMO_NX] = {
    1000, 1000, 300, 300, 1000, 1000, 1, 1, 100, 100,    /* AirToL_HEX */
    0, 0, 0, 0, 0, 0, 0,                                 /* fd filters */
    0.1, 100, 273, 0, 0, 0, 0,                           /* pipeA */
    0.1, 100, 273, 0, 0, 0, 0,                           /* pipeB */
    0.1, 0, 293,                                         /* pumpSK01955_1 */
    100000, 0, 0,                                        /* nodePumpToHEX */
    100000, 0, 0,                                        /* nodeHEXToPipeA */
    0,                                                   /* phSrc.hut */
    200000, 0,                                           /* coolinPackAir */
    0, 0,                                                /* eCS.firstOrder, firstOrder1 */
    100000, 0, 0,                                        /* nodeAirOutlet */
    0.1, 100, 273, 0, 0, 0, 0,                           /* pipeC */
    100000, 0};                                          /* acc2_1 */

constexpr double kParameterStart[KALMO_NP] = {
    /*   0 */ 1, 2, 0.015, 0.3, 4, 0.1, 0.1, 0.1, 0.4, 0.003,
    /*  10 */ 0.003, 2, 1, 0.001, 14, 1, 1, 1, 0, 0,
    /*  20 */ 9.81, 0.001, 1, 5, 100000, 100, 0.001, 0.01, 338.15, 288.15,
    /*  30 */ 101300, 0.1, 10, 0, 0, 1, 313.15, 1, 1, 1,
    /*  40 */ 1, 1, 1, 1, -1, 1, 0.01, 1, 2e-5, 1,
    /*  50 */ 273.15, 373.15, 300, 293, 10, 100, 50, 1, 0.01, 1,
    /*  60 */ 2e-5, 1, 273.15, 373.15, 300, 293, 10, 100, 50, 0,
    /*  70 */ 0, 0, 1, 0.5, 700, 100, 1, 1, 0, 0,
    /*  80 */ 0, 1, 0, 0, 0, 2, 100000, 300, 0, 0,
    /*  90 */ 0, 2, 0, 0, 0, 1, 5, 1, 10, 0.1,
    /* 100 */ 1, 1, 10, 0.001, 1.006, 0.001, 0.01, 0.001, 2, 0,
    /* 110 */ 0, 0, 2, 0.01, 1, 2e-5, 1, 273.15, 373.15, 300,
    /* 120 */ 293, 10, 100, 50, -1, 1, 1, 0, 0, 0,
    /* 130 */ 0.00075, 0.000698, 60000, 160000};

/* The structural parameters that the check watches, in its order. */
struct StructuralParameter {
    const char* name;
    int w;
};
constexpr StructuralParameter kStructural[KALMO_NSTRUCTURAL] = {
    {"AirToL_HEX.flc", 38},      {"AirToL_HEX.flh", 37},  {"acc2_1.medium", 622},
    {"coolinPackAir.medium", 285}, {"pipeA.medium", 119}, {"pipeB.medium", 177},
    {"pipeC.medium", 576},       {"pumpSK01955_1.medium", 237}};

/* The remembered derivatives: der(pipeA.h), der(pipeB.h), der(pipeC.h). */
constexpr int kRemembered[KALMO_NREMEMBERED] = {21, 28, 52};

void structuralCheck(double* W, int* iuser, VRXInstanceData* did, int kind)
{
    const int one = did->oneIteration;
    if (!(did->initial != 0 || did->event != 0 || one == 5)) return;
    if (!(kind != 2 || one == 0 || one == 2)) return;
    double* remembered = VRX_parameterValues(did);
    for (int i = 0; i < KALMO_NSTRUCTURAL; ++i) {
        const double current = W[kStructural[i].w];
        if (did->initial != 0 && (one == 0 || (kind == 0 && one == 2))) {
            remembered[i] = 0;
            did->relationChanged = 1;
            continue;
        }
        /* written as a negated equality so that a NaN counts as a change */
        if (!(remembered[i] == current) && !(did->initial == 0 && one == 5 && kind == 0)) {
            did->relationChanged = 1;
            if ((iuser[1] & 2) != 0 && (did->initial == 0 || (iuser[1] & 4) != 0))
                VariableChanged(kStructural[i].name, current, did->time);
            if (!(did->initial == 0 && kind == 1 && (one == 2 || one == 3 || one == 5)))
                remembered[i] = current;
        }
    }
    if (kind == 0 && one == 3 && (iuser[1] & 2) != 0)
        CorvsimMessage("Iterating to find consistent restart conditions.");
}

void derivativeMemory(double time, const double* F, int* iuser, VRXInstanceData* did, int kind,
                      int flag)
{
    if (!(flag != 0 || did->initial != 0 ||
          (kind != 0 && (did->event != 0 || (iuser[4] == 0 && iuser[3] == 0)))))
        return;
    VRXParameterMemory& pm = did->parameterMemory;
    double* current = VRX_derivativeCurrent(did);
    double* previous = VRX_derivativePrevious(did);
    double* frozen = VRX_derivativeSaved(did);
    const int m = iuser[12];
    const int q = m >> 2;
    const bool saveA = q == 0 && (flag == 0 || m != 1);
    const bool saveB = q == 0 && (flag == 0 || m != 0);
    if (q == 0 && (flag != 0 || (did->event != 0 && iuser[4] != 0))) {
        if ((flag == 0 || m != 1) && time > pm.tA) {
            pm.tAprev = pm.tA;
            pm.copyRequestA = 1;
        }
        if ((flag == 0 || m != 0) && (time > pm.tB || did->event != 0)) {
            pm.tBprev = pm.tB;
            pm.copyRequestB = 1;
        }
    }
    if (saveA) pm.tA = time;
    if (saveB) pm.tB = time;
    if (q != 0) {
        if (pm.saved == 0) {
            pm.saved = 1;
            pm.tAsaved = pm.tA;
            pm.tBsaved = pm.tB;
            for (int i = 0; i < KALMO_NREMEMBERED; ++i) frozen[i] = current[i];
        }
        if ((m & 8) != 0) {
            pm.tA = time;
            pm.tB = time;
        } else {
            pm.tAprev = time;
            pm.tBprev = time;
        }
    }
    for (int i = 0; i < KALMO_NREMEMBERED; ++i) {
        const double derivative = F[kRemembered[i]];
        if (pm.copyRequestA != 0) previous[i] = current[i];
        if (saveA)
            current[i] = did->extraIteration == 1 ? 0.0 : derivative;
        else if (q != 0) {
            if ((m & 8) != 0)
                current[i] = derivative;
            else
                previous[i] = derivative;
        }
    }
    pm.copyRequestA = 0;
    pm.copyRequestB = 0;
}

}  // namespace

extern "C" {

/* ---- declaration and hooks ----------------------------------------------- */

void declare__0(double* x, double* dp, double* u, char**, int*, int, int, int, int, int, int, int,
                void*)
{
    if (x)
        for (int i = 0; i < KALMO_NX; ++i) x[i] = kStateStart[i];
    if (dp)
        for (int i = 0; i < KALMO_NP; ++i) dp[i] = kParameterStart[i];
    if (u)
        for (int i = 0; i < KALMO_NU; ++i) u[i] = 0;
    VRX_DECLARE_FOR_KERNEL();
}

/* No states are saved or restored across homotopy steps in this model. */
void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                    double*, double*, double*, int*, char**, VRXInstanceData*, int)
{
}

void initializeDataNew(double* time, double*, double*, double*, double*, int*, int*, double* F,
                       double*, double* W, double*, double*, int* IUSER, char**,
                       VRXInstanceData* did, int kind, int flag)
{
    structuralCheck(W, IUSER, did, kind);
    derivativeMemory(*time, F, IUSER, did, kind, flag);
}

void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                    char** CUSER, int kind, int initial, int event, int flag)
{
    if (IUSER[12] < 0) IUSER[12] = -IUSER[12];
    tempData.initial = initial;
    tempData.event = event;
    initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, &tempData,
                      kind, flag);
}

/* ---- dispatcher ------------------------------------------------------------ */

void equations_0(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
                 double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                 double* DUSER, int* IUSER, char** CUSER, VRXInstanceData* did, int* QiErr)
{
    if (did->restartRequest == 0 && (*QiErr == 0 || *QiErr == -999)) {
        equations_1(idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER,
                    did, QiErr);
        equations_2(idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER,
                    did, QiErr);
    }
    if (did->errorCode != 0) *QiErr = did->errorCode;
}

}  // extern "C"
