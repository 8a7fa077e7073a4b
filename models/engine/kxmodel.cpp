/* kxmodel (engine): generated code of the engine bleed-air source. Model
 * constants, the instance-data layout, the declaration and hook entries, and
 * equations_, the sequence of guarded sections that the block entry
 * kxblock_tid runs at every demand level.
 *
 * Owns no process-wide state: the torn system, the pipe copies, the
 * remembered medium codes, the drag temporaries and the homotopy checkpoints
 * are in the instance data (EngineArea); the section word is the instance's
 * sectionActive. Runtime errors leave by longjmp to the block entry, so no
 * frame here holds an object with a destructor. */
#include "kxmodel.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "kxruntime.h"
#include "kxruntime_glue.h"
#include "kxruntime_math.h"
#include "../common/sections/sections.h"

/* ---- model constants ----------------------------------------------------- */

/* Two relations, no delays, no model arrays, one timer, one external object
 * (the fuel table), two auxiliary strings, no sample clocks. */
VRX_DEFINE_INSTANCE_LAYOUT(ENGINE_NREL, 0, 0, 1, 1, 2, 0, 0, 0, sizeof(EngineArea));

extern "C" {

VRX_DEFINE_MODEL_DATA("{5d0c6e2a-93b4-4f1e-8a7d-2c61b0e4f953}", 1);
VRX_DEFINE_NO_JACOBIAN_GROUPS();

}  // extern "C"

/* ---- instances of the shared templates ----------------------------------- */

namespace {

constexpr TlmPipe makePipe()
{
    TlmPipe p{};
    p.path = "pipeMass_TLM";
    p.m = 8, p.Re = 9, p.h = 10;
    p.Dh = 31, p.L = 32, p.rgh = 33, p.zloc = 34, p.qext = 35, p.entrCorr = 36;
    p.mediumSel = 30;
    p.media[0] = 7, p.media[1] = 8, p.media[2] = 9, p.media[3] = 10;
    p.Timp = 14, p.DPlin = 18, p.mmin = 19;
    p.A = 31;
    p.pa = 23, p.ha = 24, p.xsa = 25, p.xwa = 26;
    p.pb = 27, p.hb = 28, p.xsb = 29, p.xwb = 30;
    /* slots of the computed members */
    p.w[TLM_medium] = 32, p.w[TLM_pmean] = 45, p.w[TLM_relRough] = 50, p.w[TLM_cl] = 53;
    p.w[TLM_lgcl] = 55, p.w[TLM_ct] = 54, p.w[TLM_lgct] = 56, p.w[TLM_lgRe] = 48;
    p.w[TLM_dlgRe] = 49, p.w[TLM_wRe] = 57, p.w[TLM_lgc] = 52, p.w[TLM_c] = 51;
    p.w[TLM_ztot] = 35, p.w[TLM_rho] = 38, p.w[TLM_my] = 39, p.w[TLM_Dp] = 37;
    p.w[TLM_q] = 36, p.w[TLM_mClc] = 46, p.w[TLM_mabs] = 44, p.w[TLM_ReClc] = 42;
    p.w[TLM_mdir] = 43, p.w[TLM_hClc] = 47, p.w[TLM_xs] = 34, p.w[TLM_xw] = 33;
    p.w[TLM_v] = 40, p.w[TLM_Rev] = 41;
    /* copy numbers of the members in the copies' texts ("_alg1.N.";
     * the residual copy counts on from 26) */
    p.copyNumber[TLM_medium] = 0, p.copyNumber[TLM_dlgRe] = 1, p.copyNumber[TLM_Dp] = 2;
    p.copyNumber[TLM_v] = 3, p.copyNumber[TLM_ct] = 4, p.copyNumber[TLM_mabs] = 5;
    p.copyNumber[TLM_lgct] = 6, p.copyNumber[TLM_hClc] = 7, p.copyNumber[TLM_pmean] = 8;
    p.copyNumber[TLM_xs] = 9, p.copyNumber[TLM_lgcl] = 10, p.copyNumber[TLM_mClc] = 11;
    p.copyNumber[TLM_cl] = 12, p.copyNumber[TLM_ReClc] = 13, p.copyNumber[TLM_rho] = 14;
    p.copyNumber[TLM_ztot] = 15, p.copyNumber[TLM_relRough] = 16, p.copyNumber[TLM_Rev] = 17;
    p.copyNumber[TLM_xw] = 18, p.copyNumber[TLM_my] = 19, p.copyNumber[TLM_c] = 20;
    p.copyNumber[TLM_q] = 21, p.copyNumber[TLM_lgRe] = 22, p.copyNumber[TLM_wRe] = 23;
    p.copyNumber[TLM_lgc] = 24, p.copyNumber[TLM_mdir] = 25;
    return p;
}

constexpr TlmSource makeSource()
{
    TlmSource s{};
    s.path = "Engine";
    s.put = 7, s.hin = 5, s.hut = 6;
    s.mediumSel = 27;
    s.media[0] = 7, s.media[1] = 8, s.media[2] = 9, s.media[3] = 10;
    s.xs = 28, s.xw = 29, s.Timp = 14;
    s.medium = 17, s.hinClc = 21, s.Tut = 18, s.xsut = 19, s.xwut = 20;
    s.pressureInputText = "firstOrderEngine1.y";
    s.temperatureInputText = "Engine.u1";
    s.pipeEnthalpyText = "pipeMass_TLM.h";
    return s;
}

const char* const kTornNames[ENGINE_TORN_N] = {"pipeMass_TLM.h", "pipeMass_TLM.Re"};
const double kTornNominal[ENGINE_TORN_N] = {1, 1};
const double kTornStart[ENGINE_TORN_N] = {20200, 100};

/* Texts of the remembered medium codes and their values at an initial call. */
const char* const kDiscreteText[ENGINE_DISCRETES] = {
    "Engine.medium", "pipeMass_TLM.medium", "pipeMass_TLM.medium_alg1.0.",
    "pipeMass_TLM.medium_alg2.26."};
constexpr double kDiscreteReset[ENGINE_DISCRETES] = {0, 30, 30, 30};

}  // namespace

extern "C" {
const TlmPipe enginePipe = makePipe();
const TlmSource engineSource = makeSource();
/* initialization.nonlinear[1]: system 1, mode 2 (Jacobian by differences) */
const TornSystem engineTornSystem = {
    1, "Tag: initialization.nonlinear[1]", ENGINE_TORN_N, 2, ENGINE_TORN_LWORK,
    ENGINE_TORN_LIWORK, kTornNames, kTornNominal, kTornStart, "pipeMass_TLM.medium"};
}

/* ---- dimensions ---------------------------------------------------------- */

extern "C" {

VRX_DEFINE_DIMENSIONS(ENGINE_NX, ENGINE_NX2, ENGINE_NU, ENGINE_NY, ENGINE_NW, ENGINE_NP, 0, ENGINE_NREL)

void GetDimensions3(int* a1, int* a2, int* a3, int* a4, int* a5, int* a6, int* a7, int* a8,
                    int* a9, int* a10)
{
    *a1 = 2, *a2 = 0, *a3 = 0, *a4 = 0, *a5 = 0, *a6 = 82, *a7 = 52, *a8 = 1, *a9 = 4, *a10 = 0;
}

/* ---- declaration --------------------------------------------------------- */

namespace {

constexpr double kStartX[ENGINE_NX] = {285, 285, 101300, 0, 0, 0, 100000, 250000, 0.4, 100, 20200, 0};
constexpr double kStartU[ENGINE_NU] = {0.3, 0, 288, 101325, 293, 1712, 249000, 20200, 0, 0};
constexpr double kStartDP[ENGINE_NP] = {
    0.019, 3, 0.8, 15000, 28, 9.82, 0.022, 30, 30, 1,           /* 0..9 */
    1, 0, 0, 9.81, 0.001, 1, 25, 100000, 100, 0.001,            /* 10..19 */
    0.005, 293.15, 5, 373.15, 1, 1, 373.15, 1, 0, 0,            /* 20..29 */
    1, 0.05, 0.1, 2e-5, 0.1, 0, 0, 0, 0,                        /* 30..38 */
    /* 39..74: fC.sFC.TSFC_Max_Cruise_BPR6dot5.table, altitude down, Mach across */
    0, 0, 0.2, 0.4, 0.6, 0.8,
    0, 0.28, 0.37, 0.44, 0.55, 0.69,
    10000, 0.27, 0.368, 0.439, 0.579, 0.719,
    25000, 0.284, 0.397, 0.502, 0.635, 0.79,
    30000, 0.298, 0.411, 0.537, 0.663, 0.804,
    36000, 0.319, 0.439, 0.579, 0.719, 0.832,
    1, 0.00012599788055555556, 0.2248089438709618, 0.015707963267948967, 0.6, 1.4, /* 75..80 */
    1, 1, 250000                                                /* 81..83 */
};
static_assert(sizeof kStartDP / sizeof kStartDP[0] == ENGINE_NP, "one start value a parameter");

}  // namespace

void declare__0(double* x, double* dp, double* u, char**, int*, int, int, int, int, int, int,
                int, void*)
{
    if (x)
        for (int i = 0; i < ENGINE_NX; ++i) x[i] = kStartX[i];
    if (dp)
        for (int i = 0; i < ENGINE_NP; ++i) dp[i] = kStartDP[i];
    if (u)
        for (int i = 0; i < ENGINE_NU; ++i) u[i] = kStartU[i];
}

/* ---- hooks --------------------------------------------------------------- */

/* The iteration variables of the torn system, X[9] then X[10], recorded at
 * initial calls and checkpointed around the steps of the global homotopy. */
void UpdateInitVars(double*, double* X, double*, double*, double*, int*, int*, double*, double*,
                    double*, double*, double*, int*, char**, VRXInstanceData* did, int flag)
{
    EngineArea* a = engineArea(did);
    constexpr int kState[2] = {10, 9}; /* record order: X[10], X[9] */
    for (int k = 1; k >= 0; --k) {
        const int i = kState[k];
        if (flag != 0)
            a->initVarsStart[k] = X[i];
        else if (did->homotopyStepReduced)
            X[i] = a->homotopyCheckpoint[k];
        else
            a->homotopyCheckpoint[k] = X[i];
    }
}

void initializeDataNew(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                       double* W, double*, double*, int* IUSER, char**, VRXInstanceData* did,
                       int kind, int)
{
    const int I = did->initial, E = did->event, P = did->oneIteration;
    if (!((I || E || P == 5) && (kind != 2 || P == 2 || P == 0))) return;
    EngineArea* a = engineArea(did);
    const double current[ENGINE_DISCRETES] = {W[17], W[32],
                                              *tlmCopyMember(&enginePipe, a->discreteCopy, TLM_medium),
                                              *tlmCopyMember(&enginePipe, a->residualCopy, TLM_medium)};
    const int flags = IUSER[1];
    for (int k = 0; k < ENGINE_DISCRETES; ++k) {
        if (I && (P == 0 || (kind == 0 && P == 2))) {
            a->remembered[k] = kDiscreteReset[k];
            did->relationChanged = 1;
        } else if (a->remembered[k] != current[k] && (I || P != 5 || kind != 0)) {
            did->relationChanged = 1;
            if ((flags & 2) && (!I || (flags & 4)))
                VariableChanged(kDiscreteText[k], current[k], did->time);
            if (I || kind != 1 || !(P == 2 || P == 3 || P == 5)) a->remembered[k] = current[k];
        }
    }
    if (kind == 0 && P == 3 && (flags & 2))
        CorvsimMessage("Iterating to find consistent restart conditions.");
}

/* The kernel's entry: the discrete-value check on the template's flags. It
 * works on a private copy of the template, so that the flags and remembered
 * values it sets do not reach the instances copied from the template later. */
void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                    char** CUSER, int kind, int initial, int event, int flag)
{
    vrxInitializeDataOnTemplateCopy(initializeDataNew, time, X, XD, U, DP, IP, LP, F, Y, W, QZ,
                                    DUSER, IUSER, CUSER, kind, initial, event, flag);
}

/* Generated functions that nothing in the unit calls. */
void engineUnusedEmpty(void) {}
int engineUnusedZero(void) { return 0; }

}  // extern "C"

/* ---- equations ----------------------------------------------------------- */

namespace {

/* The arguments of one evaluation that the equation groups share. */
struct Eval {
    int* idemand;
    int* icall;
    double* X;
    double* U;
    double* DP;
    double* F;
    double* Y;
    double* W;
    double* QZ;
    int* iuser;
    VRXInstanceData* did;
    EngineArea* area;
};

/* A call of a library, table or density function runs with its source text
 * as the thread's current frame, for the error report. */
void enterCall(const char* text) { VRXEnterEquationCall(text); }

void leaveCall() { VRXLeaveEquationCall(); }

/* ---- section guards ---- */

bool homotopyNonzero(const VRXInstanceData* did) { return did->homotopyActive && did->lambda != 0; }
bool homotopyPositive(const VRXInstanceData* did) { return did->homotopyActive && did->lambda > 0; }

/* The initial guards ask for one more event iteration whenever the call is
 * initial, so that an initial call always iterates. */
int gInit(VRXInstanceData* did)
{
    if (did->initial == 1) did->relationChanged = 1;
    return did->initial == 1 && did->oneIteration <= 2;
}
int gInitH0(VRXInstanceData* did) { return gInit(did) && !homotopyNonzero(did); }
int gInitHle0(VRXInstanceData* did) { return gInit(did) && !homotopyPositive(did); }
int gBound(const VRXInstanceData* did) { return did->parametersChanged && !homotopyNonzero(did); }
int gStart(VRXInstanceData* did, const int* iuser)
{
    const bool initial = did->initial == 1 && iuser[10] == 0;
    if (initial) did->relationChanged = 1;
    return initial && !homotopyPositive(did) && did->oneIteration <= 2;
}
int gInitEq(VRXInstanceData* did, const int* iuser)
{
    const bool initial = did->initial == 1 && iuser[10] == 0;
    if (initial) did->relationChanged = 1;
    return initial;
}
int gInitEnd(VRXInstanceData* did)
{
    if (did->initial == 1) did->relationChanged = 1;
    return did->initial == 1;
}
int gLevel(const VRXInstanceData* did, int k, int idemand, int icall)
{
    return did->event != 0 || idemand == 4 || (idemand >= k && icall <= k - 1);
}

/* ---- equation groups ---- */

/* Bound parameters: pipe area, nozzle area and pressure gain, required lift,
 * the source's water contents. */
void boundParameters(const Eval& e)
{
    tlmPipeArea(&enginePipe, e.DP, e.W);
    e.W[74] = e.DP[78];
    e.W[77] = e.DP[79];
    e.W[65] = e.DP[3] * e.DP[5];
    e.W[25] = e.DP[28];
    e.W[26] = e.DP[29];
}

void fillDensity(const Eval& e)
{
    enterCall("Quorlen.Med.rho_T(cd.medhot, cd.Tfill)");
    e.W[12] = Quorlen_Med_rhox_0T(vrxIntegerPart(e.DP[7]), e.DP[21]);
    leaveCall();
}

/* The fuel-consumption table over the parameters DP[39..74]; a new object
 * replaces the one built before. */
void constructTable(const Eval& e)
{
    enterCall("Modelica.Blocks.Types.ExternalCombiTable2D(\"NoName\", \"NoName\", "
              "fC.sFC.TSFC_Max_Cruise_BPR6dot5.table, "
              "Modelica.Blocks.Types.Smoothness.LinearSegments, 0, 1)");
    e.W[68] = Modelica_Blocks_Types_ExternalCombiTable2D_M(
        "NoName", "NoName", RealTemporaryDense(&e.DP[39], 2, 6, 6), 1, 0, 1);
    PopAllMarks();
}

void startValues(const Eval& e)
{
    double* W = e.W;
    W[19] = 0, W[20] = 0, W[32] = 30, W[33] = 0, W[34] = 0, W[35] = 2, W[38] = 1.2;
    W[45] = 100000, W[46] = 0.001, W[58] = 1, W[59] = 340, W[60] = 100, W[62] = 0.01;
    W[63] = 0.01, W[64] = 1, W[73] = 7000, W[76] = 200000, W[78] = 200000;
    e.Y[1] = -0.4, e.Y[2] = 20200, e.Y[3] = 0, e.Y[4] = 0;
}

/* Speed of sound; the model's formula takes fd.Tamb in kelvin. */
void soundSpeed(const Eval& e)
{
    e.area->soundFactor =
        sqrtGuarded(1 + 0.0036609921288669233 * e.X[0], "1+0.0036609921288669233*fd.Tamb");
    e.W[59] = 331.3 * e.area->soundFactor;
}

const char kBoundedSquareText[] =
    "max((fC.drag_M_Alt.dragCoeff.rho*fC.drag_M_Alt.dragCoeff.v^2*aircraft.Sref)^2, 0.01)";
const char kDensityCallText[] =
    "Vestra.PhysicalSystem.SubModels.BleedPackage.FuelConsumption.Functions.rho_T(Altitude, "
    "fd.Tamb, fd.Pamb)";

double airDensity(const Eval& e)
{
    enterCall(kDensityCallText);
    const double rho = Vestra_PhysicalSystem_SubModels_BleedPackage_FuelConsumption_Functions_rhox_0T(
        e.U[1], e.X[0], e.X[2]);
    leaveCall();
    return rho;
}

/* Table value, density, drag = thrust and fuel flow. The initial-equation
 * pass divides by the bounded square directly and takes the drag density
 * from a second call of the density function. */
void fuelFlow(const Eval& e, bool initialPass)
{
    double* W = e.W;
    const double* DP = e.DP;
    const double Mach = e.U[0];
    enterCall("Modelica.Blocks.Tables.CombiTable2D.getTableValue(\n"
              "fC.sFC.TSFC_Max_Cruise_BPR6dot5.tableID, \nAltitude, \nMach, \n"
              "fC.sFC.TSFC_Max_Cruise_BPR6dot5.tableOnFileRead)");
    W[70] = Modelica_Blocks_Tables_CombiTable2D_getTableValue_M(
        CrvStruc0_construct(vrxIntegerPart(W[68])), e.U[1], Mach, W[69]);
    leaveCall();
    W[64] = airDensity(e);
    W[60] = W[59] * Mach;
    double B = sqr(W[64] * sqr(W[60]) * DP[4]);
    if (B <= 0.01) B = 0.01;
    e.area->boundedSquare = B;
    if (initialPass) {
        W[63] = divGuarded(2 * W[65], "2*fC.drag_M_Alt.dragCoeff.Flreq", B, kBoundedSquareText);
    } else {
        e.area->inverseSquare = divGuarded(1.0, "1.0", B, kBoundedSquareText);
        W[63] = e.area->inverseSquare * 2 * W[65];
    }
    W[62] = divGuarded(sqr(W[63]), "fC.drag_M_Alt.dragCoeff.Cl^2", 3.141592653589793 * (DP[1] * DP[2]),
                       "3.141592653589793*(aircraft.AR*aircraft.e)");
    W[61] = W[62] + DP[0];
    W[58] = initialPass ? airDensity(e) : W[64];
    W[73] = W[61] * 0.5 * W[58] * sqr(W[59] * Mach) * DP[4];
    W[71] = DP[77] * W[73];
    W[72] = W[70] * W[71];
    e.Y[0] = DP[76] * W[72];
}

void ambientLags(const Eval& e)
{
    const double* U = e.U;
    const double* X = e.X;
    e.F[0] = (U[2] - X[0]) * 100;
    e.F[2] = (U[3] - X[2]) * 100;
    e.F[3] = U[5] - X[3];
    e.F[1] = (U[4] - X[1]) * 100;
}

/* Bleed pressure from the drag force, at least fd.Pamb + 50000, and its lag. */
void bleedPressure(const Eval& e)
{
    double* W = e.W;
    W[79] = e.X[2] + 50000;
    W[78] = divGuarded(W[73], "fC.Fd", W[74], "enginePressureOut.EngineOutletNossleArea.k");
    W[75] = W[77] * W[78];
    W[76] = W[75] < W[79] ? W[79] : W[75];
    e.F[11] = divGuarded(e.DP[81] * W[76] - e.X[11],
                         "firstOrderEngine1.k*enginePressureOut.PBleed-firstOrderEngine1.y",
                         e.DP[82], "firstOrderEngine1.T");
}

/* Relation 2, "lessThreshold.u < lessThreshold.threshold", on the model time. */
void thresholdRelation(const Eval& e)
{
    VRXInstanceData* did = e.did;
    double* W = e.W;
    W[13] = did->time;
    double* crossing = &VRX_relationValue(did)[1];
    double* scale = &VRX_relationScale(did)[1];
    *crossing = W[13] - e.DP[22];
    *scale = W[13] > 1 ? W[13] : (-W[13] > 1 ? -W[13] : 1);
    if (did->event)
        handleevent4func(did, "lessThreshold.u < lessThreshold.threshold",
                         "(lessThreshold.u)-(lessThreshold.threshold)", 2, e.iuser[1], 1, 0);
    e.QZ[2] = e.QZ[3] = *crossing - VRX_relationHysteresis(did)[1];
    VRX_relationEvaluated(did)[2] = 1;
    W[14] = VRX_relationState(did)[2];
}

void ambientValues(const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    W[2] = e.U[0];
    W[1] = e.U[1];
    W[10] = 0.2 * sqr(W[2]) + 1;
    W[3] = W[10] * X[0];
    W[4] = X[2] * powGuarded(W[10], "fd.Tr", 3.5, "3.5");
    W[6] = X[2] * sqrtGuarded(divGuarded(1.4, "1.4", 287.0 * X[0], "287.0*fd.Tamb"),
                              "1.4/(287.0*fd.Tamb)");
    W[11] = 288.15 - W[1] * 0.001256;
    W[5] = powGuarded(W[11] / 288.15, "fd.Tx/288.15", 5.2561, "5.2561") * 101325;
    W[8] = divGuarded(0.622 * X[3], "0.622*fd.Psat", X[2] - X[3], "fd.Pamb-fd.Psat");
    W[7] = W[8] < e.DP[6] ? W[8] : e.DP[6];
    W[9] = 0;
}

/* Isentropic compression from fd.P0amb to the lagged bleed pressure. */
void bleedTemperature(const Eval& e)
{
    const double gamma = e.DP[80];
    const double exponent =
        divGuarded(gamma - 1, "engineTemperatureOut.gamma-1", gamma, "engineTemperatureOut.gamma");
    const double ratio = divGuarded(e.W[4], "fd.P0amb", e.X[11], "firstOrderEngine1.y");
    e.W[22] = divGuarded(
        e.X[1], "fd.Tfrict",
        powGuarded(ratio, "fd.P0amb/firstOrderEngine1.y", exponent,
                   "(engineTemperatureOut.gamma-1)/engineTemperatureOut.gamma"),
        "(fd.P0amb/firstOrderEngine1.y)^((engineTemperatureOut.gamma-1)/"
        "engineTemperatureOut.gamma)");
}

void switchAndLag(const Eval& e)
{
    e.W[15] = e.W[14] == 0 ? e.W[22] : e.DP[23];
    e.F[4] = divGuarded(e.DP[24] * e.W[15] - e.X[4],
                        "firstOrderEngine.k*switch1.y-firstOrderEngine.y", e.DP[25],
                        "firstOrderEngine.T");
}

void sourceEquations(const Eval& e)
{
    tlmSourceDerPressure(&engineSource, e.X[11], e.X, e.DP, e.F);
    tlmSourceDerBackflow(&engineSource, e.X[10], e.X, e.DP, e.F);
    tlmSourceMedium(&engineSource, e.DP, e.W);
    tlmSourceInflowEnthalpy(&engineSource, e.W[22], e.DP, e.W);
    tlmSourceBackflowTemperature(&engineSource, e.X, e.W);
    tlmSourceDerInflow(&engineSource, e.X, e.DP, e.W, e.F);
}

void pipeDerivatives(const Eval& e)
{
    tlmPipeDerMass(&enginePipe, e.X, e.DP, e.W, e.F);
    tlmPipeDerEnthalpy(&enginePipe, e.X, e.DP, e.W, e.F);
    tlmPipeDerReynolds(&enginePipe, e.X, e.DP, e.W, e.F);
}

/* ---- the torn initial system ---- */

void tornResidual(void* context, double* residual)
{
    const Eval& e = *static_cast<const Eval*>(context);
    double* copy = e.area->residualCopy;
    tlmPipeCopyChain(&enginePipe, TLM_RESIDUAL_COPY, copy, e.X, e.DP, e.W);
    tlmPipeCopyResults(&enginePipe, copy, 1, e.W);
    residual[0] = e.W[34] - *tlmCopyMember(&enginePipe, copy, TLM_xs);
    residual[1] = e.W[33] - *tlmCopyMember(&enginePipe, copy, TLM_xw);
}

double tornDiscreteUpdate(void* context)
{
    const Eval& e = *static_cast<const Eval*>(context);
    double* copy = e.area->discreteCopy;
    tlmPipeCopyChain(&enginePipe, TLM_DISCRETE_COPY, copy, e.X, e.DP, e.W);
    return *tlmCopyMember(&enginePipe, copy, TLM_medium);
}

/* The first part of the initial equations: bound values, the pipe's ports
 * and the torn system. False when equations_ must leave. */
bool initialSystem(const Eval& e, int* QiErr)
{
    double* W = e.W;
    double* X = e.X;
    boundParameters(e);
    W[69] = 1;
    fillDensity(e);
    X[11] = e.DP[83];
    X[4] = e.DP[26];
    W[23] = X[7], W[27] = e.U[6], W[34] = W[19], W[33] = W[20];
    W[24] = X[5], W[28] = e.U[7], W[29] = e.U[8], W[30] = e.U[9];
    EngineArea* a = e.area;
    a->remembered[ENGINE_DISCRETE_MEDIUM] = a->remembered[ENGINE_PIPE_MEDIUM];
    *tlmCopyMember(&enginePipe, a->discreteCopy, TLM_medium) = a->remembered[ENGINE_PIPE_MEDIUM];

    double* const variables[ENGINE_TORN_N] = {&X[10], &X[9]};
    const TornSystemCalls calls = {const_cast<Eval*>(&e), variables, &W[32], tornResidual,
                                   tornDiscreteUpdate, a->nonlinearTolerance, QNLfunc, QNLjac,
                                   QNLmax};
    return tornSystemSolve(&engineTornSystem, &calls, engineTornStore(e.did), e.did, e.iuser,
                           QiErr) == TornSolved;
}

/* The second part of the initial equations: levels 1 and 2 without the pipe
 * chain, whose values the torn system left. */
void initialEquations(const Eval& e)
{
    soundSpeed(e);
    fuelFlow(e, true);
    e.Y[1] = -e.X[8];
    e.Y[2] = e.X[10];
    e.Y[3] = e.W[19];
    e.Y[4] = e.W[20];
    ambientLags(e);
    bleedPressure(e);
    ambientValues(e);
    bleedTemperature(e);
    thresholdRelation(e);
    switchAndLag(e);
    sourceEquations(e);
    pipeDerivatives(e);
}

void outputLevel(const Eval& e)
{
    double* W = e.W;
    soundSpeed(e);
    e.Y[1] = -e.X[8];
    e.Y[2] = e.X[10];
    W[23] = e.X[7];
    W[24] = e.X[5];
    fuelFlow(e, false);
    W[27] = e.U[6], W[28] = e.U[7], W[29] = e.U[8], W[30] = e.U[9];
    tlmPipeChain(&enginePipe, e.X, e.DP, W);
    W[19] = W[34];
    e.Y[3] = W[19];
    W[20] = W[33];
    e.Y[4] = W[20];
}

void derivativeLevel(const Eval& e)
{
    ambientLags(e);
    bleedPressure(e);
    thresholdRelation(e);
    ambientValues(e);
    bleedTemperature(e);
    switchAndLag(e);
    sourceEquations(e);
    pipeDerivatives(e);
}

/* The sections in order; returns early where equations_ leaves early. */
void sections(const Eval& e, double* time, double* XD, int* IP, int* LP, double* DUSER,
              char** CUSER, int* QiErr)
{
    VRXInstanceData* did = e.did;
    int& active = did->sectionActive;
    int* icall = e.icall;
    int* iuser = e.iuser;
    auto check = [&](int kind, int flag) {
        initializeDataNew(time, e.X, XD, e.U, e.DP, IP, LP, e.F, e.Y, e.W, e.QZ, DUSER, iuser,
                          CUSER, did, kind, flag);
    };

    active = 1;
    e.Y[5] = MyCPUTime();
    if (did->event) e.Y[6] += 1;

    if ((active = gInit(did)) != 0) {
        *icall = 0;
        e.W[0] = 287;
        e.W[16] = 4;
        VRXSetAuxString(did, "NoName", 0);
        VRXSetAuxString(did, "NoName", 1);
        e.W[80] = 4;
        e.W[66] = 0;
        e.W[67] = 1;
        e.area->nonlinearTolerance = 1e-4;
        if (!did->homotopyActive)
            UpdateInitVars(time, e.X, XD, e.U, e.DP, IP, LP, e.F, e.Y, e.W, e.QZ, DUSER, iuser,
                           CUSER, did, 1);
    }
    if ((active = gBound(did)) != 0) boundParameters(e);
    if ((active = gInitH0(did)) != 0) {
        *icall = 0;
        constructTable(e);
    }
    if ((active = gBound(did)) != 0) fillDensity(e);
    if ((active = gInit(did)) != 0) {
        *icall = 0;
        startValues(e);
    }
    if ((active = gInit(did)) != 0) *icall = 0;
    if ((active = gInitHle0(did)) != 0) *icall = 0;
    if ((active = gStart(did, iuser)) != 0) {
        *icall = 0;
        e.X[4] = e.DP[26];
        e.X[11] = e.DP[83];
    }
    if ((active = gInit(did)) != 0) *icall = 0;
    active = 1;
    check(0, 0);
    if ((active = gInit(did)) != 0) *icall = 0;

    if ((active = gInitEq(did, iuser)) != 0) {
        *icall = 0;
        if (!initialSystem(e, QiErr)) return;
    }
    if ((active = gInitH0(did)) != 0) {
        *icall = 0;
        constructTable(e);
    }
    if ((active = gInit(did)) != 0) *icall = 0;
    if ((active = gInitEq(did, iuser)) != 0) {
        *icall = 0;
        initialEquations(e);
    }

    const int optionalFlag = did->eventOptional != 0 && iuser[4] != 0 && *e.idemand == 4;
    if ((active = gInitEnd(did)) != 0) {
        *icall = 0;
        did->initial = 0;
        check(2, optionalFlag);
        did->initial = 1;
        if (did->homotopyActive) {
            if (did->lambda < 1) {
                /* an accepted homotopy step: the block entry moves lambda on */
                if (did->errorCode == 0) did->errorCode = -996;
                return;
            }
            did->homotopyActive = 0;
            did->lambda = 1;
        }
    }

    if ((active = gLevel(did, 1, *e.idemand, *icall)) != 0) {
        *icall = 1;
        outputLevel(e);
    }
    if ((active = gLevel(did, 2, *e.idemand, *icall)) != 0) {
        *icall = 2;
        derivativeLevel(e);
    }
    if ((active = gLevel(did, 3, *e.idemand, *icall)) != 0) *icall = 3;

    active = 1;
    check(1, optionalFlag);
    PopAllMarks();
}

}  // namespace

extern "C" void equations_(int* idemand, int* icall, double* time, double* X, double* XD,
                           double* U, double* DP, int* IP, int* LP, double* F, double* Y,
                           double* W, double* QZ, double* DUSER, int* IUSER, char** CUSER,
                           VRXInstanceData* did, int* QiErr, int)
{
    const Eval e{idemand, icall, X, U, DP, F, Y, W, QZ, IUSER, did, engineArea(did)};
    sections(e, time, XD, IP, LP, DUSER, CUSER, QiErr);
    if (did->errorCode != 0) *QiErr = did->errorCode;
}
