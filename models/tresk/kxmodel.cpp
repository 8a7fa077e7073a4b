/* kxmodel (tresk): generated code of the model Ostrel.tresk.tresk. Model
 * constants, the instance-data layout, the declaration and hook entries, and
 * equations_, the sequence of guarded sections that the block entry
 * kxblock_tid runs at every demand level.
 *
 * Owns no state: everything the model remembers between calls (relation
 * states, rounded values and offsets, crossing values) is in the instance
 * data handed in by the block entry. */
#include "kxmodel.h"

#include <math.h>

#include "kxruntime.h"
#include "../common/declare/declare.h"
#include "kxruntime_glue.h"
#include "kxruntime_math.h"

/* ---- model constants ----------------------------------------------------- */

/* Relations, one delay record, no model arrays, one timer, no external
 * objects, one auxiliary string, no sample clocks, no remembered values. */
VRX_DEFINE_INSTANCE_LAYOUT(TRESK_NREL, 1, 0, 1, 0, 1, 0, 0, 0, 0);

/* Constants are given external linkage explicitly: the interface and the
 * block entry read them from outside the unit's generated code. */
extern "C" {

VRX_DEFINE_MODEL_DATA("{f0b9ad6a-61ef-4411-a683-3051577cc540}", 0);
extern const int QJacobianDefined_ = 0;
/* Three blocks of Jacobian column groups, each empty: the model has no states. */
extern const int QJacobianCG_[] = {0, 0, 0};
extern const int QJacobianGC_[] = {0};
double QJacobianCD_[1];

/* ---- dimensions ---------------------------------------------------------- */

VRX_DEFINE_DIMENSIONS(TRESK_NX, 0, TRESK_NU, TRESK_NY, TRESK_NW, TRESK_NP, TRESK_NSP, TRESK_NREL)

void GetDimensions3(int* a1, int* a2, int* a3, int* a4, int* a5, int* a6, int* a7, int* a8,
                    int* a9, int* a10)
{
    *a1 = TRESK_NREL;
    *a2 = *a3 = *a4 = *a5 = *a6 = *a7 = *a8 = *a9 = *a10 = 0;
}

/* ---- declaration and hooks ----------------------------------------------- */

void declare__0(double*, double*, double* u, char**, int*, int, int, int, int, int, int, int,
                void*)
{
    if (u) {
        u[0] = 0; /* Aircraft_State */
        u[1] = 0;
    }
    VRX_DECLARE_FOR_KERNEL();
}

void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                    double*, double*, double*, int*, char**, VRXInstanceData*, int)
{
}

/* No structural parameters and no remembered derivatives: nothing to set up. */
void initializeDataNew(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                       double*, double*, double*, int*, char**, VRXInstanceData*, int, int)
{
}

void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                    char** CUSER, int kind, int initial, int event, int flag)
{
    if (IUSER[12] < 0) IUSER[12] = 0;
    tempData.initial = initial;
    tempData.event = event;
    initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, &tempData,
                      kind, flag);
}

}  // extern "C"

/* ---- equations ----------------------------------------------------------- */

namespace {

double floorFunction(double x) { return floor(x); }
double ceilFunction(double x) { return ceil(x); }

/* Section conditions. The initial-call forms raise relationChanged as soon
 * as they find the call initial, so that an initial call always iterates. */
int sectionI(VRXInstanceData* did)
{
    if (did->extraIteration != 0) return did->oneIteration <= 2;
    if (did->initial != 1) return 0;
    did->relationChanged = 1;
    return did->oneIteration <= 2;
}

int sectionIPlus(VRXInstanceData* did)
{
    return sectionI(did) && !(did->homotopyActive != 0 && did->lambda > 0);
}

int sectionP0(VRXInstanceData* did)
{
    return did->parametersChanged != 0 && (did->homotopyActive == 0 || did->lambda == 0);
}

/* Initial equations. */
int sectionE(VRXInstanceData* did, const int* iuser)
{
    if (did->extraIteration != 0) return did->extraIteration == 2;
    if (did->initial != 1 || iuser[10] != 0) return 0;
    did->relationChanged = 1;
    return 1;
}

int sectionEPrime(VRXInstanceData* did)
{
    if (did->extraIteration != 0) return did->extraIteration == 2;
    if (did->initial != 1) return 0;
    did->relationChanged = 1;
    return 1;
}

/* Demand-level section k: runs when the caller asks for level k or more and
 * it has not been computed yet, at every event, and for event indicators. */
int sectionD(VRXInstanceData* did, int k, int idemand, int icall)
{
    return ((idemand > k - 1 && icall < k) || did->event != 0 || idemand == 4) &&
           did->oneIteration != -1;
}

/* One rounding relation: between events r and d keep the values of the last
 * event, so Y[1] holds still while the crossing functions watch the
 * interval [r - d, r + 1 + d) (floor) or (r - 1 - d, r + d] (ceil). */
struct RoundingRelation {
    int index;              /* relation number */
    const char* text;
    VrxRoundingFunction fn;
    int flag1, flag2;
    double lowerShift;      /* added to the first crossing function */
    double upperShift;      /* subtracted from the second */
};

constexpr RoundingRelation kRoundFloor = {2, "floor(0.5+Aircraft_State)", floorFunction, 0, 1, 0, 1};
constexpr RoundingRelation kRoundCeil = {3, "ceil(Aircraft_State-0.5)", ceilFunction, 1, 0, 1, 0};

void roundingRelation(const RoundingRelation& rel, double v, double* QZ, double* Y, int* iuser,
                      VRXInstanceData* did)
{
    const int i = rel.index;
    double* r = treskRoundedValue(did, i);
    double* d = treskRoundingOffset(did, i);
    *treskRoundingArgument(did, i) = v;
    if (did->event != 0)
        roundEvent4E(rel.text, rel.fn, r, d, rel.flag1, rel.flag2, v, did->eventEpsilon, 1e-4, 0,
                     did->initial, iuser[1], &did->relationChanged,
                     &did->relationChangedInEvent, VRX_relationEvaluated(did)[i],
                     did->eventIteration > 5, i);
    QZ[2 * i - 2] = -(v - *r + *d + rel.lowerShift);
    QZ[2 * i - 1] = -(v - *r - *d - rel.upperShift);
    VRX_relationEvaluated(did)[i] = 1;
    Y[1] = real2integer(*r);
}

/* Output block: Y[0] passes U[1] through; Y[1] rounds Aircraft_State, with
 * floor(0.5 + x) while Aircraft_State > 0 and ceil(x - 0.5) otherwise. */
void outputBlock(double* U, double* Y, double* QZ, int* iuser, VRXInstanceData* did)
{
    Y[0] = U[1];

    double* value = VRX_relationValue(did);
    value[0] = ScaledCross(U[0], 0, 1.0, &VRX_relationScale(did)[0]);
    if (did->event != 0)
        handleevent4func(did, "Aircraft_State > 0", "(Aircraft_State)-(0)", 1, iuser[1], 0, 0);
    QZ[0] = QZ[1] = value[0] - VRX_relationHysteresis(did)[0];
    VRX_relationEvaluated(did)[1] = 1;

    if (VRX_relationState(did)[1] != 0)
        roundingRelation(kRoundFloor, 0.5 + U[0], QZ, Y, iuser, did);
    else
        roundingRelation(kRoundCeil, U[0] - 0.5, QZ, Y, iuser, did);
}

}  // namespace

extern "C" void equations_(int* idemand, int* icall, double* time, double* X, double* XD,
                           double* U, double* DP, int* IP, int* LP, double* F, double* Y,
                           double* W, double* QZ, double* DUSER, int* IUSER, char** CUSER,
                           VRXInstanceData* did, int* QiErr, int)
{
    int& active = did->sectionActive;
    active = 1;

    if ((active = sectionI(did)) != 0) {
        *icall = 0;
        if (did->homotopyActive == 0)
            UpdateInitVars(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 0);
    }
    active = sectionP0(did); /* no parameters: nothing to recompute */
    if ((active = sectionI(did)) != 0) *icall = 0;
    if ((active = sectionI(did)) != 0) *icall = 0;
    if ((active = sectionIPlus(did)) != 0) *icall = 0;
    if ((active = sectionI(did)) != 0) {
        *icall = 0;
        if (did->homotopyActive == 0)
            UpdateInitVars(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 0);
    }

    active = 1;
    initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 0, 0);

    if ((active = sectionI(did)) != 0) *icall = 0;

    /* Initial equations. */
    if ((active = sectionE(did, IUSER)) != 0) {
        *icall = 0;
        outputBlock(U, Y, QZ, IUSER, did);
    }
    if ((active = sectionI(did)) != 0) *icall = 0;

    const int optionalFlag = did->eventOptional != 0 && IUSER[4] != 0 && *idemand == 4;
    if ((active = sectionEPrime(did)) != 0) {
        *icall = 0;
        did->initial = 0;
        initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 2,
                          optionalFlag);
        did->initial = 1;
        if (did->homotopyActive != 0) {
            if (did->lambda < 1) {
                /* an accepted homotopy step: the block entry moves lambda on */
                if (did->errorCode == 0) did->errorCode = -996;
                goto done;
            }
            did->homotopyActive = 0;
            did->lambda = 1;
        }
    }

    if ((active = sectionD(did, 1, *idemand, *icall)) != 0) {
        *icall = 1;
        outputBlock(U, Y, QZ, IUSER, did);
    }
    if ((active = sectionD(did, 2, *idemand, *icall)) != 0) *icall = 2; /* no derivatives */
    if ((active = sectionD(did, 3, *idemand, *icall)) != 0) *icall = 3; /* no event-only statements */

    active = 1;
    initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 1,
                      optionalFlag);
    PopAllMarks();

done:
    if (did->errorCode != 0) *QiErr = did->errorCode;
}
