/* kxmodel (pardo): generated code of the air consumer. Model constants, the
 * instance-data layout, the declaration entry and the hooks, and equations_,
 * the sequence of guarded sections that the block entry kxblock_tid runs at
 * every demand level.
 *
 * The pipe, the source and the controller are the shared component
 * templates (models/common/tlm, models/common/pid) with this model's slots;
 * the initial torn system is the shared solve (models/common/torn) with this
 * model's loop. Owns no process-wide state of its own: everything it keeps
 * between calls is in its area of the instance data (PardoArea). */
#include "kxmodel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kxruntime.h"
#include "kxruntime_glue.h"
#include "kxruntime_math.h"
#include "../common/quorlen/quorlen.h"
#include "../common/sections/sections.h"

/* ---- model constants ----------------------------------------------------- */

/* Relations, one delay record (the runtime's minimum), no model arrays, one
 * timer, no external objects, one auxiliary string, no sample clocks, no
 * remembered parameters or derivatives, the model's own area. */
VRX_DEFINE_INSTANCE_LAYOUT(PARDO_NREL, 1, 0, 1, 0, 1, 0, 0, 0, sizeof(PardoArea));

extern "C" {

VRX_DEFINE_MODEL_DATA("{3c9e5a27-8d41-4f6b-9a0e-2b7d61c4f5a8}", 1);
/* No column groups: finite-difference Jacobians go column by column. */
VRX_DEFINE_NO_JACOBIAN_GROUPS();

/* pipe3: from the unit's inlet (port a) into the source (port b). */
const TlmPipe pardoPipe = {
    "pipe3",
    0, 1, 2,                            /* m, Re, h */
    16, 17, 18, 19, 20, 21,             /* Dh, L, rgh, loss coefficient, qext, entrance correction */
    15, {0, 1, 2, 3},                   /* medium selector and the constants record's media */
    7, 11, 12,                          /* cd.Timp, cd.DPlin, cd.mmin */
    9,                                  /* A */
    1, 2, 3, 4,                         /* port a */
    5, 6, 7, 8,                         /* port b */
    /* medium pmean relRough cl lgcl ct lgct lgRe dlgRe wRe lgc c ztot rho my Dp q mClc mabs
     * ReClc mdir hClc xs xw v Rev */
    {10, 23, 28, 31, 33, 32, 34, 26, 27, 35, 30, 29, 13, 16, 17, 15, 14, 24, 22,
     20, 21, 25, 12, 11, 18, 19},
    {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 22, 10, 9, 1, 0, 2, 3,
     4, 5, 6, 23, 25, 7, 8}};

const TlmSource pardoSource = {
    "pTxSrcExt1",
    5, 3, 4,                            /* put, hin, hut */
    22, {0, 1, 2, 3}, 24, 25, 7,        /* selector, media, xs, xw, cd.Timp */
    36, 40, 37, 38, 39,                 /* medium, hinClc, Tut, xsut, xwut */
    "pTxSrcExt1.u", "pTxSrcExt1.Tin", "pipe3.h"};

const PidController pardoPid = {
    "PID",
    6, 7,                                               /* I.y, D.x */
    31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,         /* k Ti Td uMax uMin wP wD Ni Nd I0 D0 */
    43, 44, 45, 46, 47, 48, 50, 51, 52, 53, 54,         /* measP gainP k1 k2 k3 measD gI* gT* */
    41, 43, 49, 50, 51, 52, 53, 54, 55, 56, 57, 62,     /* y error eP wP Py gk gu gy Dy uMax uMin addDy */
    63, 64, 66, 67, 68, 69, 71, 72, 73, 74, 75,         /* wD Igain Iy0 eI Dk DT Dx0 zero ty eT tGain */
    2, 3,                                               /* relUpper, relLower */
    0, nullptr};                                        /* Dzero: derivative action; texts from the path */

namespace {
const char* const kTornNames[] = {"pipe3.m", "pipe3.h", "pipe3.put.p"};
const double kTornNominal[] = {1, 1, 100000};
const double kTornStart[] = {0.04, 20200, 100000};
}  // namespace

const TornSystem pardoTornSystem = {1, "Tag: initialization.nonlinear[1]", PARDO_TORN_N, 2,
                                    PARDO_TORN_LWORK, PARDO_TORN_LIWORK, kTornNames,
                                    kTornNominal, kTornStart, "pipe3.medium"};

/* ---- dimensions ---------------------------------------------------------- */

VRX_DEFINE_DIMENSIONS(PARDO_NX, PARDO_NX2, PARDO_NU, PARDO_NY, PARDO_NW, PARDO_NP, PARDO_NSP, PARDO_NREL)

void GetDimensions3(int* a1, int* a2, int* a3, int* a4, int* a5, int* a6, int* a7, int* a8,
                    int* a9, int* a10)
{
    *a1 = PARDO_NREL;
    *a2 = *a3 = *a4 = *a5 = *a6 = *a7 = *a8 = *a9 = *a10 = 0;
}

/* ---- declaration ----------------------------------------------------------- */

namespace {
constexpr double kStartX[PARDO_NX] = {0.04, 100, 20200, 20200, 20200, 100000, 0, 0};
constexpr double kStartU[PARDO_NU] = {315000, 20200, 0, 0};
constexpr double kStartDP[PARDO_NP] = {
    30, 30, 1, 1, 0, 0, 9.81, 0.001, 1, 25, 100000, 100, 0.001, 0.005, 293.15,  /* cd. */
    1, 0.01, 1, 2e-05, 1, 0, 0,                                                 /* pipe3 */
    1, 293, 0, 0,                                                               /* pTxSrcExt1 */
    0.01, 0.1, 0, 0.02, 3,                                                      /* demand signal */
    1000000, 1, 0, 10000000, 10000, 1, 0, 0.9, 10, 0, 0, 0.01, -1, 1, 1, 1, 1,  /* PID */
    -1, 0, 1, -1, 1, 1, -1};
}  // namespace

void declare__0(double* x, double* dp, double* u, char**, int*, int, int, int, int, int, int, int,
                void*)
{
    if (x) std::memcpy(x, kStartX, sizeof kStartX);
    if (dp) std::memcpy(dp, kStartDP, sizeof kStartDP);
    if (u) std::memcpy(u, kStartU, sizeof kStartU);
}

/* ---- hooks ------------------------------------------------------------------ */

/* The torn system's iteration variables, recorded at the start of an initial
 * call and checkpointed around the steps of the global homotopy. */
void UpdateInitVars(double*, double* X, double*, double*, double*, int*, int*, double*, double*,
                    double* W, double*, double*, int*, char**, VRXInstanceData* did, int flag)
{
    PardoArea* a = pardoArea(did);
    double* const values[3] = {&X[0], &X[2], &W[5]};
    for (int i = 0; i < 3; ++i) {
        if (flag)
            a->initVarsStart[i] = *values[i];
        else if (did->homotopyStepReduced)
            *values[i] = a->homotopyCheckpoint[i];
        else
            a->homotopyCheckpoint[i] = *values[i];
    }
}

namespace {

struct Discrete {
    const char* name;
    double initialValue;
};
constexpr Discrete kDiscretes[PARDO_DISCRETES] = {{"pTxSrcExt1.medium", 1},
                                                  {"pipe3.medium", 30},
                                                  {"pipe3.medium_alg1.11.", 30},
                                                  {"pipe3.medium_alg2.37.", 30}};

}  // namespace

/* The check of the discrete variables against their remembered values: a
 * change keeps the event iterating and is logged on request. */
void initializeDataNew(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                       double* W, double*, double*, int* IUSER, char**, VRXInstanceData* did,
                       int kind, int)
{
    const int i = did->initial, o = did->oneIteration, k = kind;
    if (!(i || did->event || o == 5) || !(k != 2 || o == 0 || o == 2)) return;
    PardoArea* a = pardoArea(did);
    const double current[PARDO_DISCRETES] = {W[36], W[10], *tlmCopyMember(&pardoPipe, a->alg1, TLM_medium),
                                             *tlmCopyMember(&pardoPipe, a->alg2, TLM_medium)};
    const int log = IUSER[1];
    for (int j = 0; j < PARDO_DISCRETES; ++j) {
        double& remembered = a->remembered[j];
        if (i && (o == 0 || (k == 0 && o == 2))) {
            remembered = kDiscretes[j].initialValue;
            did->relationChanged = 1;
        } else if (!(remembered == current[j])) {
            if (!i && o == 5 && k == 0) continue;
            did->relationChanged = 1;
            if ((log & 2) && (!i || (log & 4)))
                VariableChanged(kDiscretes[j].name, current[j], did->time);
            if (!(!i && k == 1 && (o == 2 || o == 3 || o == 5))) remembered = current[j];
        }
    }
    if (k == 0 && o == 3 && (log & 2)) CorvsimMessage("Iterating to find consistent restart conditions.");
}

/* The simulator kernel's form of the check, on the template's flags. It
 * works on a private copy of the template, so that the flags it sets do not
 * reach the instances copied from the template later. */
void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                    char** CUSER, int kind, int initial, int event, int flag)
{
    vrxInitializeDataOnTemplateCopy(initializeDataNew, time, X, XD, U, DP, IP, LP, F, Y, W, QZ,
                                    DUSER, IUSER, CUSER, kind, initial, event, flag);
}

}  // extern "C"

/* ---- equations ----------------------------------------------------------- */

namespace {

/* Section guards. The initial forms keep the event iterating whenever they
 * find the call initial. */
int homotopyNonzero(const VRXInstanceData* did) { return did->homotopyActive && did->lambda != 0; }
int homotopyPositive(const VRXInstanceData* did) { return did->homotopyActive && did->lambda > 0; }

int gInit(VRXInstanceData* did)
{
    if (did->initial == 1) did->relationChanged = 1;
    return did->initial == 1 && did->oneIteration <= 2;
}
int gInitHle0(VRXInstanceData* did) { return gInit(did) && !homotopyPositive(did); }
int gBound(const VRXInstanceData* did) { return did->parametersChanged && !homotopyNonzero(did); }
int gStart(VRXInstanceData* did, const int* iuser)
{
    if (did->initial == 1 && iuser[10] == 0) did->relationChanged = 1;
    return did->initial == 1 && iuser[10] == 0 && !homotopyPositive(did) &&
           did->oneIteration <= 2;
}
int gInitEq(VRXInstanceData* did, const int* iuser)
{
    if (did->initial == 1 && iuser[10] == 0) did->relationChanged = 1;
    return did->initial == 1 && iuser[10] == 0;
}
int gInitEnd(VRXInstanceData* did)
{
    if (did->initial == 1) did->relationChanged = 1;
    return did->initial == 1;
}
int gLevel(const VRXInstanceData* did, int level, int idemand, int icall)
{
    return did->event != 0 || idemand == 4 || (idemand >= level && icall <= level - 1);
}

/* pardo's relation pattern: the crossing value goes into the instance data,
 * the handler returns the truth value and writes the relation's QZ pair. */
struct RelationContext {
    VRXInstanceData* did;
    double* QZ;
    int idemand;
    int logFlags;
};

int relation(void* context, int i, const char* text, const char* lhsText, const char* rhsText,
             double lhs, double rhs, int a, int b)
{
    const RelationContext* r = static_cast<const RelationContext*>(context);
    char crossing[512];
    std::snprintf(crossing, sizeof crossing, "(%s) - (%s)", lhsText, rhsText);
    VRX_relationValue(r->did)[i - 1] = lhs - rhs;
    return handleevent4Sfunc(r->did, text, crossing, r->QZ, i, r->idemand == 4, r->did->time,
                             r->logFlags, a, b);
}

/* The demand signal: offset, plus a sine from the start time on. */
void demandSignal(VRXInstanceData* did, const double* DP, double* W, const double* duser,
                  const int* iuser)
{
    PardoArea* a = pardoArea(did);
    const double t = did->time;
    if (did->initial || did->event) {
        if (t < DP[30] - (std::fabs(t) + duser[3]) * 4e-14) {
            registerTimeEventNew(DP[30], did);
            a->startTimeReached = 0;
        } else if (!a->startTimeReached) {
            a->startTimeReached = 1;
            a->timeEventFired = 1;
            if ((iuser[1] & 2) && (!did->initial || (iuser[1] & 4)))
                CorvsimMessageDouble("Time event at time:", t);
            if (did->oneIteration != 0) did->relationChanged = 1;
        }
    }
    W[42] = DP[29] +
            (a->startTimeReached ? DP[26] * std::sin(DP[27] * 6.283185307179586 * (t - DP[30]) + DP[28])
                                 : 0);
}

/* The source's and the pipe's derivatives, in the generated order. */
void componentDerivatives(const double* X, const double* DP, double* W, double* F)
{
    tlmSourceDerPressure(&pardoSource, W[41], X, DP, F);
    tlmPipeDerMass(&pardoPipe, X, DP, W, F);
    W[38] = W[12];
    W[39] = W[11];
    tlmSourceMedium(&pardoSource, DP, W);
    tlmSourceInflowEnthalpy(&pardoSource, DP[23], DP, W);
    tlmSourceBackflowTemperature(&pardoSource, X, W);
    tlmSourceDerInflow(&pardoSource, X, DP, W, F);
    tlmSourceDerBackflow(&pardoSource, X[2], X, DP, F);
    tlmPipeDerEnthalpy(&pardoPipe, X, DP, W, F);
    tlmPipeDerReynolds(&pardoPipe, X, DP, W, F);
}

/* The loop of the initial torn system: pipe3 with its outlet pressure as the
 * third unknown. */
struct TornLoop {
    double* X;
    double* DP;
    double* W;
    PardoArea* area;
};

void tornResidual(void* context, double* residual)
{
    TornLoop* l = static_cast<TornLoop*>(context);
    double* copy = l->area->alg2;
    tlmPipeCopyChain(&pardoPipe, TLM_RESIDUAL_COPY, copy, l->X, l->DP, l->W);
    tlmPipeCopyResults(&pardoPipe, copy, 0, l->W);
    residual[0] = l->W[12] - *tlmCopyMember(&pardoPipe, copy, TLM_xs);
    residual[1] = l->W[11] - *tlmCopyMember(&pardoPipe, copy, TLM_xw);
    residual[2] = l->W[16] - *tlmCopyMember(&pardoPipe, copy, TLM_rho);
}

double tornDiscreteUpdate(void* context)
{
    TornLoop* l = static_cast<TornLoop*>(context);
    tlmPipeCopyChain(&pardoPipe, TLM_DISCRETE_COPY, l->area->alg1, l->X, l->DP, l->W);
    return *tlmCopyMember(&pardoPipe, l->area->alg1, TLM_medium);
}

}  // namespace

extern "C" void equations_(int* idemand, int* icall, double* time, double* X, double* XD,
                           double* U, double* DP, int* IP, int* LP, double* F, double* Y,
                           double* W, double* QZ, double* DUSER, int* IUSER, char** CUSER,
                           VRXInstanceData* did, int* QiErr, int)
{
    int& active = did->sectionActive;
    PardoArea* area = pardoArea(did);
    RelationContext relations{did, QZ, *idemand, IUSER[1]};
    const PidRelation pidRelation{relation, &relations, nullptr};
    const int optionalFlag = did->eventOptional != 0 && IUSER[4] != 0 && *idemand == 4;

    active = 1;
    Y[4] = MyCPUTime();
    if (did->event) Y[5] += 1;

    /* 1: the controller's constant settings */
    if ((active = gInit(did)) != 0) {
        *icall = 0;
        W[44] = 4, W[48] = 1, W[60] = 1, W[61] = 1, W[45] = 3, W[46] = 1, W[47] = 0, W[58] = 0,
        W[59] = 1, W[65] = 3, W[70] = 3;
        if (!did->homotopyActive)
            UpdateInitVars(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 1);
    }
    /* 2: bound parameters */
    if ((active = gBound(did)) != 0) {
        tlmPipeArea(&pardoPipe, DP, W);
        pidBindParameters(&pardoPid, DP, W, area->pidScratch);
        W[7] = DP[24];
        W[8] = DP[25];
        VRXEnterEquationCall("Quorlen.Med.rho_T(cd.medhot, cd.Tfill)");
        W[0] = Quorlen_Med_rhox_0T(vrxIntegerPart(DP[0]), DP[14]);
        VRXLeaveEquationCall();
    }
    /* 3: start values of auxiliary variables and outputs */
    if ((active = gInit(did)) != 0) {
        *icall = 0;
        W[5] = 100000, W[6] = 20200, W[10] = 30, W[11] = 0, W[12] = 0, W[13] = 2, W[16] = 1.2;
        W[23] = 100000, W[24] = 0.001, W[36] = 1, W[38] = 0, W[39] = 0;
        Y[0] = 0.04, Y[1] = 20200, Y[2] = 0, Y[3] = 0;
    }
    if ((active = gInit(did)) != 0) *icall = 0;      /* 4 */
    if ((active = gInitHle0(did)) != 0) *icall = 0;  /* 5 */
    /* 6: the controller's start states */
    if ((active = gStart(did, IUSER)) != 0) {
        *icall = 0;
        pidStartStates(&pardoPid, X, W);
    }
    if ((active = gInit(did)) != 0) *icall = 0;      /* 7 */
    active = 1;
    initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 0, 0);
    if ((active = gInit(did)) != 0) *icall = 0;      /* 8 */

    /* 9: initial equations, part one */
    if ((active = gInitEq(did, IUSER)) != 0) {
        *icall = 0;
        pidInitialStates(&pardoPid, DP, X, W);
        W[1] = U[0];
        tlmPipeArea(&pardoPipe, DP, W);
        W[2] = U[1];
        W[6] = X[3];
        W[3] = U[2];
        W[7] = DP[24];
        W[4] = U[3];
        W[8] = DP[25];
        area->remembered[2] = area->remembered[1];
        *tlmCopyMember(&pardoPipe, area->alg1, TLM_medium) = area->remembered[1];

        TornLoop loop{X, DP, W, area};
        double* const variables[PARDO_TORN_N] = {&X[0], &X[2], &W[5]};
        const TornSystemCalls calls{&loop, variables, &W[10], tornResidual, tornDiscreteUpdate,
                                    1e-4, QNLfunc, QNLjac, QNLmax};
        const int outcome = tornSystemSolve(&pardoTornSystem, &calls,
                                            reinterpret_cast<TornSystemStore*>(area->tornStore),
                                            did, IUSER, QiErr);
        if (outcome != TornSolved) goto leave;
        X[5] = W[5];
        demandSignal(did, DP, W, DUSER, IUSER);
        pidOutputs(&pardoPid, 1, X[0], W[42], X, DP, W, pidRelation, did);
    }
    /* 10: initial equations, part two */
    if ((active = gInitEq(did, IUSER)) != 0) {
        *icall = 0;
        Y[0] = X[0];
        Y[1] = X[2];
        Y[2] = W[12];
        Y[3] = W[11];
        pidDerivatives(&pardoPid, 1, X[0], W[42], X, DP, W, F);
        componentDerivatives(X, DP, W, F);
    }
    /* 11: end of initialisation */
    if ((active = gInitEnd(did)) != 0) {
        *icall = 0;
        did->initial = 0;
        initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 2,
                          optionalFlag);
        did->initial = 1;
        if (did->homotopyActive) {
            if (did->lambda < 1) {
                /* an accepted homotopy step: the block entry moves lambda on */
                if (did->errorCode == 0) did->errorCode = -996;
                goto leave;
            }
            did->homotopyActive = 0;
            did->lambda = 1;
        }
    }
    /* 12: outputs */
    if ((active = gLevel(did, 1, *idemand, *icall)) != 0) {
        *icall = 1;
        Y[0] = X[0];
        Y[1] = X[2];
        W[5] = X[5];
        W[6] = X[3];
        W[1] = U[0];
        W[2] = U[1];
        W[3] = U[2];
        W[4] = U[3];
        tlmPipeChain(&pardoPipe, X, DP, W);
        Y[2] = W[12];
        Y[3] = W[11];
    }
    /* 13: demand, controller and derivatives */
    if ((active = gLevel(did, 2, *idemand, *icall)) != 0) {
        *icall = 2;
        demandSignal(did, DP, W, DUSER, IUSER);
        pidOutputs(&pardoPid, 0, X[0], W[42], X, DP, W, pidRelation, did);
        pidDerivatives(&pardoPid, 0, X[0], W[42], X, DP, W, F);
        componentDerivatives(X, DP, W, F);
    }
    /* 14: control error */
    if ((active = gLevel(did, 3, *idemand, *icall)) != 0) {
        *icall = 3;
        pidControlError(&pardoPid, X[0], W[42], W);
    }

leave:
    active = 1;
    initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 1,
                      optionalFlag);
    PopAllMarks();
    if (did->errorCode != 0) *QiErr = did->errorCode;
}
