/* kxmodel (velm): generated code of the control software. Model constants
 * and the instance-data layout, the entry equations_ with the sections of
 * the initial pass, the dispatcher equations_0 and equations_1 with the end
 * of initialisation and the demand-level sections.
 *
 * Owns no state: relation words and slots, the table object and the section
 * word are in the instance data handed in by the block entry. */
#include "kxmodel.h"

#include <math.h>

#include "kxruntime.h"
#include "kxruntime_glue.h"
#include "kxruntime_math.h"
#include "kxruntime_strings.h"
#include "../common/sections/sections.h"

/* ---- model constants ----------------------------------------------------- */

/* Relations, no delays, no model arrays, no timers, the ejector table, two
 * auxiliary strings, no sample clocks, no remembered values. */
VRX_DEFINE_INSTANCE_LAYOUT(VELM_NREL, 0, 0, 0, VELM_TABLE_SLOTS, VELM_AUX_STRINGS, 0, 0, 0, 0);

/* External linkage is explicit: the interface and the block entry read the
 * constants from outside the generated code. */
extern "C" {

VRX_DEFINE_MODEL_DATA("{5d0c3b7e-9a41-4f2e-b8d6-1c7a20e4f953}", 0);
VRX_DEFINE_NO_JACOBIAN_GROUPS();

VRX_DEFINE_DIMENSIONS(VELM_NX, 0, VELM_NU, VELM_NY, VELM_NW, VELM_NP, 0, VELM_NREL)

void GetDimensions3(int* a1, int* a2, int* a3, int* a4, int* a5, int* a6, int* a7, int* a8,
                    int* a9, int* a10)
{
    *a1 = VELM_NREL;
    *a2 = *a3 = *a4 = *a5 = *a6 = *a7 = *a8 = *a9 = *a10 = 0;
}

/* Nothing to carry across homotopy restarts. */
void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                    double*, double*, double*, int*, char**, VRXInstanceData*, int)
{
}

/* Record constructor of the external-object type: its only field is the handle. */
int CrvStruc0_construct(int handle) { return handle; }

}  // extern "C"

/* ---- equations ----------------------------------------------------------- */

namespace {

/* The constant auxiliary variables of the initial section. */
struct Constant {
    double value;
    int positions[28];
    int count;
};

constexpr Constant kConstants[] = {
    {273.0, {0, 11, 28, 38, 48, 65, 70, 71, 170, 185, 186}, 11},
    {50.0, {75, 85, 102, 106, 187}, 5},
    {4.0, {6, 43, 80, 112, 146}, 5},
    {3.0, {184}, 1},
    {2.0, {3, 4, 40, 41, 77, 78, 109, 110, 143, 144}, 10},
    {1.0, {7,   10,  21,  22,  25,  44,  47,  58,  59,  62,  81,  84,  95,  96,
           99,  113, 116, 126, 127, 130, 147, 150, 160, 161, 164, 171, 181, 190},
     28},
    {0.0, {9, 20, 23, 36, 46, 57, 60, 69, 83, 94, 97, 115, 125, 128, 149, 159, 162, 180}, 18},
    {-1.1, {173, 178}, 2},
    {-1.9, {32, 35, 72, 74, 136, 137}, 6},
    {-0.15, {139, 141}, 2},
    {-2.0, {8, 45, 82, 114, 148}, 5},
    {-4.0, {5, 42, 79, 111, 145}, 5},
};

/* Where a controller's set point comes from. */
enum class SetPoint { Constant, Auxiliary, State };

/* One PI controller with limiter and anti-windup tracking: its parameter
 * block, its positions, its relations and the texts its guarded operations
 * report. */
struct Controller {
    int base;                 /* first of its 20 parameters in DP */
    SetPoint setKind;
    double setValue;          /* the constant set point */
    int setIndex;             /* W or X position of the set point */
    int uMeas;                /* U */
    int upperLimit, lowerLimit;
    int wProp, k, uMax, uMin, Ik, intStart, windupK;
    int addProp, Py, addPID, gainY, limY, limDiff, windupY, addInt;
    int state;                /* X and F */
    int error;                /* W, control error */
    int relUpper, relLower;
    int output;               /* Y */
    double held;              /* output during the start-up hold */
    const char* TiText;
    const char* kNiText;
    const char* limitCondition;
    const char* upperText;
    const char* upperCrossing;
    const char* lowerText;
    const char* lowerCrossing;
    const char* gainUText;
    const char* gainKText;
    const char* IyText;
    const char* IyNumerator;
    const char* k3Text;
};

#define VELM_CONTROLLER_TEXTS(P)                                                               \
    P ".Ti", P ".k*" P ".Ni", P ".limiter.uMax >= " P ".limiter.uMin",                        \
        P ".gainPID.y > " P ".limiter.uMax", "(" P ".gainPID.y) - (" P ".limiter.uMax)",       \
        P ".gainPID.y < " P ".limiter.uMin", "(" P ".gainPID.y) - (" P ".limiter.uMin)",       \
        P ".gainPID.u", " -" P ".gainPID.k", P ".I.y",                                          \
        P ".addPID.k1*" P ".P.y+" P ".addPID.k2*" P ".Dzero.k-" P ".gainPID.u",               \
        " -" P ".addPID.k3"

constexpr Controller kCabTemp = {
    0, SetPoint::Constant, 273.0, 0, 23, 4, 5, 13, 15, 18, 19, 24, 26, 31, 12, 14, 16, 17, 1,
    30, 29, 27, 0, 2, 4, 5, 0, -1.9, VELM_CONTROLLER_TEXTS("valve_ctrl.PID_CAB_TEMP")};
constexpr Controller kPackTemp = {
    21, SetPoint::Constant, 273.0, 0, 25, 41, 42, 50, 52, 55, 56, 61, 63, 68, 49, 51, 53, 54,
    37, 67, 66, 64, 1, 39, 10, 11, 6, 0.0, VELM_CONTROLLER_TEXTS("valve_ctrl.PID_PACK_TEMP")};
constexpr Controller kPackPress = {
    41, SetPoint::Constant, 50.0, 0, 13, 78, 79, 87, 89, 92, 93, 98, 100, 105, 86, 88, 90, 91,
    73, 104, 103, 101, 2, 76, 12, 13, 10, -1.9,
    VELM_CONTROLLER_TEXTS("valve_ctrl.PID_PACK_PRESS")};
constexpr Controller kAvioFlow = {
    61, SetPoint::Auxiliary, 0.0, 138, 28, 110, 111, 118, 120, 123, 124, 129, 131, 135, 117,
    119, 121, 122, 107, 134, 133, 132, 3, 108, 6, 7, 2, -1.9,
    VELM_CONTROLLER_TEXTS("valve_ctrl.PID_AVIO_FLOW")};
constexpr Controller kCabFlow = {
    81, SetPoint::State, 0.0, 5, 26, 144, 145, 152, 154, 157, 158, 163, 165, 169, 151, 153, 155,
    156, 140, 168, 167, 166, 4, 142, 8, 9, 4, -0.15,
    VELM_CONTROLLER_TEXTS("valve_ctrl.PID_CAB_FLOW")};

#undef VELM_CONTROLLER_TEXTS

/* The order of the parameter sections and of the outputs. */
constexpr const Controller* kParameterOrder[] = {&kCabTemp, &kPackTemp, &kPackPress, &kAvioFlow,
                                                 &kCabFlow};
/* The order of the limiter initialisation and of the level-1 outputs. */
constexpr const Controller* kOutputOrder[] = {&kCabTemp, &kAvioFlow, &kCabFlow, &kPackTemp,
                                              &kPackPress};

/* Start-up output of every controller during initialisation. */
constexpr double kInitialOutput = -2.0;

const char kTableConstructorCall[] =
    "Modelica.Blocks.Types.ExternalCombiTable2D(\"NoName\", \"NoName\", "
    "valve_ctrl.ejector_Ctrl.combiTable2D.table, "
    "Modelica.Blocks.Types.Smoothness.LinearSegments, 0, 1)";
const char kTableLookupCall[] =
    "Modelica.Blocks.Tables.CombiTable2D.getTableValue(\n"
    "valve_ctrl.ejector_Ctrl.combiTable2D.tableID, \n"
    "valve_ctrl.ejector_Ctrl.combiTable2D.u1, \n"
    "Mach, \n"
    "valve_ctrl.ejector_Ctrl.combiTable2D.tableOnFileRead)";

/* The arrays and flags one call works on. */
typedef VrxCall Call;

double dp(const Call& c, const Controller& p, int offset) { return c.DP[p.base + offset]; }

double setPoint(const Call& c, const Controller& p)
{
    switch (p.setKind) {
    case SetPoint::Auxiliary: return c.W[p.setIndex];
    case SetPoint::State: return c.X[p.setIndex];
    case SetPoint::Constant: break;
    }
    return p.setValue;
}

/* A division that reports an exact zero denominator with the operands' texts. */
double divide(double n, const char* nText, double d, const char* dText)
{
    if (d == 0.0) diverr(nText, n, dText, d);
    return n / d;
}

/* Relations 1 to 3 change only in event passes; sense 1 for "<", 0 for ">". */
int storedRelation(const Call& c, int i, double a, double b, const char* text,
                   const char* crossing, int sense)
{
    return vrxRelationStored(c.did, c.QZ, c.IUSER, i, a, b, text, crossing, sense, 0);
}

/* The limiter relations: the service decides them and writes their indicators. */
int limiterRelation(const Call& c, int i, double u, double limit, const char* text,
                    const char* crossing, int sense)
{
    return vrxRelationDecided(c.did, c.QZ, c.IUSER, *c.idemand, *c.time, i, u, limit, text,
                              crossing, sense, 0);
}

/* The call text of a library call made from equation code heads the
 * thread's list of active functions while the call runs. */
void nameCall(const char* text) { VRXEnterEquationCall(text); }

void endCall() { VRXLeaveEquationCall(); }

/* ---- controller parts ---- */

/* Parameter-dependent auxiliaries; the limits are checked in the
 * initial-equation section only. */
void controllerParameters(const Call& c, const Controller& p, bool checkLimits)
{
    double* W = c.W;
    W[p.wProp] = dp(c, p, 3);
    W[p.k] = dp(c, p, 0);
    W[p.uMax] = W[p.upperLimit];
    W[p.uMin] = W[p.lowerLimit];
    if (checkLimits && W[p.uMax] < W[p.uMin]) {
        const char* message = StringAdd(
            StringAdd(StringAdd(StringAdd("Limiter: Limits must be consistent. However, uMax (=",
                                          Real2String2(1, 0, W[p.uMax])),
                                ") < uMin (="),
                      Real2String2(1, 0, W[p.uMin])),
            ")");
        AssertModelicaF(W[p.uMax] >= W[p.uMin], p.limitCondition, message);
    }
    PopAllMarks();
    W[p.Ik] = divide(1.0, "1", dp(c, p, 1), p.TiText);
    W[p.intStart] = dp(c, p, 7);
    W[p.windupK] = divide(1.0, "1", dp(c, p, 0) * dp(c, p, 5), p.kNiText);
}

void proportional(const Call& c, const Controller& p)
{
    double* W = c.W;
    W[p.addProp] = W[p.wProp] * setPoint(c, p) + dp(c, p, 9) * c.U[p.uMeas];
    W[p.Py] = dp(c, p, 10) * W[p.addProp];
}

/* The gain input that gives the start-up output. */
void initialGainInput(const Call& c, const Controller& p)
{
    double* W = c.W;
    W[p.addPID] = 0.0;
    if (-W[p.k] != 0.0)
        W[p.addPID] = -kInitialOutput / -W[p.k];
    else
        SolveScalarError(p.gainUText, "2.0", p.gainKText, -kInitialOutput, -W[p.k], 3);
}

/* The integrator start that gives the start-up output. */
void initialIntegrator(const Call& c, const Controller& p)
{
    double* W = c.W;
    proportional(c, p);
    c.X[p.state] = W[p.intStart];
    const double numerator =
        dp(c, p, 11) * W[p.Py] + dp(c, p, 12) * dp(c, p, 14) - W[p.addPID];
    const double denominator = -dp(c, p, 13);
    if (denominator != 0.0)
        c.X[p.state] = numerator / denominator;
    else
        SolveScalarError(p.IyText, p.IyNumerator, p.k3Text, numerator, denominator, 3);
}

void initialController(const Call& c, const Controller& p)
{
    initialGainInput(c, p);
    initialIntegrator(c, p);
}

/* During initialisation the limiter follows the homotopy from the unlimited
 * to the limited start-up output, without its relations. */
void initialLimiter(const Call& c, const Controller& p)
{
    double* W = c.W;
    const double u = kInitialOutput;
    const double v = u > W[p.uMax] ? W[p.uMax] : (u < W[p.uMin] ? W[p.uMin] : u);
    W[p.limY] = VRXhomotopy(c.did, v, u);
}

void commandOutput(const Call& c, const Controller& p)
{
    c.Y[p.output] = c.W[33] != 0.0 ? p.held : c.W[p.limY];
}

/* Controller output (level 1). */
void controllerOutput(const Call& c, const Controller& p)
{
    double* W = c.W;
    proportional(c, p);
    W[p.addPID] = dp(c, p, 11) * W[p.Py] + dp(c, p, 12) * dp(c, p, 14) +
                  dp(c, p, 13) * c.X[p.state];
    W[p.gainY] = W[p.k] * W[p.addPID];
    if (limiterRelation(c, p.relUpper, W[p.gainY], W[p.uMax], p.upperText, p.upperCrossing, 0))
        W[p.limY] = W[p.uMax];
    else if (limiterRelation(c, p.relLower, W[p.gainY], W[p.uMin], p.lowerText,
                             p.lowerCrossing, 1))
        W[p.limY] = W[p.uMin];
    else
        W[p.limY] = W[p.gainY];
    commandOutput(c, p);
}

/* Controller derivative with the given gain output. */
void controllerDerivative(const Call& c, const Controller& p, double gainOutput)
{
    double* W = c.W;
    W[p.limDiff] = dp(c, p, 18) * W[p.limY] + dp(c, p, 19) * gainOutput;
    W[p.windupY] = W[p.windupK] * W[p.limDiff];
    W[p.addInt] = dp(c, p, 15) * setPoint(c, p) + dp(c, p, 16) * c.U[p.uMeas] +
                  dp(c, p, 17) * W[p.windupY];
    c.F[p.state] = W[p.Ik] * W[p.addInt];
}

void levelDerivative(const Call& c, const Controller& p)
{
    controllerDerivative(c, p, c.W[p.gainY]);
}

void initialDerivative(const Call& c, const Controller& p)
{
    controllerDerivative(c, p, kInitialOutput);
}

/* ---- other blocks ---- */

/* valve_ctrl.lessThreshold: the start-up hold. */
void startupHold(const Call& c)
{
    c.W[34] = *c.time;
    c.W[33] = storedRelation(c, 1, c.W[34], c.DP[20],
                             "valve_ctrl.lessThreshold.u < valve_ctrl.lessThreshold.threshold",
                             "(valve_ctrl.lessThreshold.u)-(valve_ctrl.lessThreshold.threshold)",
                             1)
                  ? 1.0
                  : 0.0;
}

/* req_AvioFlowCalc: the avionics-flow set point. */
void avionicsSetPoint(const Call& c)
{
    double* W = c.W;
    W[189] = c.DP[161] * c.DP[160] + c.DP[162] * c.X[7];
    W[188] = c.DP[166] > W[189] ? c.DP[166] : W[189];
    W[138] = divide(c.DP[159], "REQ_QA.k", W[188], "req_AvioFlowCalc.division.u2");
}

void avionicsLag(const Call& c)
{
    c.F[7] = divide(c.DP[163] * c.U[25] - c.X[7],
                    "req_AvioFlowCalc.LP.k*Meas_PACK_TEMP-req_AvioFlowCalc.LP.y", c.DP[164],
                    "req_AvioFlowCalc.LP.T");
}

/* valve_ctrl.cabFlow_ctrl: the two-valued cabin-flow demand and its lag. */
void cabinFlowDemand(const Call& c)
{
    double* W = c.W;
    const int high = storedRelation(c, 2, 0.8 * W[138], c.U[28],
                                    "0.8*valve_ctrl.REQ_AVIO_FLOW > Meas_DisrtA_FLOW",
                                    "(0.8*valve_ctrl.REQ_AVIO_FLOW)-(Meas_DisrtA_FLOW)", 0);
    W[172] = high != 0 ? 0.02 : 0.25;
    c.F[5] = divide(c.DP[101] * W[172] - c.X[5],
                    "valve_ctrl.cabFlow_ctrl.LP.k*valve_ctrl.cabFlow_ctrl.LP.u-"
                    "valve_ctrl.cabFlow_ctrl.LP.y",
                    c.DP[102], "valve_ctrl.cabFlow_ctrl.LP.T");
}

/* valve_ctrl.ejector_Ctrl: parts of the ejector command. */
void ejectorHold(const Call& c)
{
    c.W[174] =
        storedRelation(c, 3, c.W[177], c.DP[104],
                       "valve_ctrl.ejector_Ctrl.lessThreshold.u < "
                       "valve_ctrl.ejector_Ctrl.lessThreshold.threshold",
                       "(valve_ctrl.ejector_Ctrl.lessThreshold.u)-"
                       "(valve_ctrl.ejector_Ctrl.lessThreshold.threshold)",
                       1)
            ? 1.0
            : 0.0;
}

void ejectorTable(const Call& c)
{
    double* W = c.W;
    W[179] = c.DP[155] * c.U[34];
    nameCall(kTableLookupCall);
    W[175] = Modelica_Blocks_Tables_CombiTable2D_getTableValue_M(
        CrvStruc0_construct(vrxIntegerPart(W[182])), W[179], c.U[35], W[183]);
    endCall();
}

void ejectorLag(const Call& c)
{
    double* W = c.W;
    W[176] = W[174] != 0.0 ? -1.1 : W[175];
    c.F[6] = divide(c.DP[156] * W[176] - c.X[6],
                    "valve_ctrl.ejector_Ctrl.LP.k*valve_ctrl.ejector_Ctrl.switch2.y-"
                    "valve_ctrl.ejector_Ctrl.LP.y",
                    c.DP[157], "valve_ctrl.ejector_Ctrl.LP.T");
}

void constructTable(const Call& c)
{
    nameCall(kTableConstructorCall);
    c.W[182] = Modelica_Blocks_Types_ExternalCombiTable2D_M(
        "NoName", "NoName", RealTemporaryDense(&c.DP[105], 2, 7, 7), 1, 0, 1);
    endCall();
}

/* ---- sections of equations_ ---- */

void initialConstants(const Call& c)
{
    for (const Constant& k : kConstants)
        for (int i = 0; i < k.count; ++i) c.W[k.positions[i]] = k.value;
    VRXSetAuxString(c.did, "NoName", 0);
    VRXSetAuxString(c.did, "NoName", 1);
    static constexpr int kOnes[] = {1, 3, 5, 7, 9, 11, 12, 14, 15};
    for (int i : kOnes) c.Y[i] = 1.0;
    c.Y[13] = 0.0;
}

void initialOutputs(const Call& c)
{
    static constexpr int kCommands[] = {0, 2, 4, 6, 10};
    for (int i : kCommands) c.Y[i] = kInitialOutput;
    c.Y[8] = 4.0;
}

void initialStateGuesses(const Call& c)
{
    for (const Controller* p : kParameterOrder) c.X[p->state] = c.W[p->intStart];
    c.X[5] = c.DP[103];
    c.X[7] = c.DP[165];
}

/* The initialisation problem: every controller starts at the start-up
 * output. The avionics set point is needed between the two halves of its
 * controller. */
void initialProblem(const Call& c)
{
    for (const Controller* p : kOutputOrder) c.W[p->gainY] = kInitialOutput;
    for (const Controller* p : kParameterOrder) controllerParameters(c, *p, true);
    c.W[183] = 0.0;
    c.W[183] = 1.0;
    initialController(c, kCabTemp);
    c.X[7] = c.DP[165];
    initialGainInput(c, kAvioFlow);
    avionicsSetPoint(c);
    initialIntegrator(c, kAvioFlow);
    c.X[5] = c.DP[103];
    initialController(c, kCabFlow);
    initialController(c, kPackTemp);
    c.X[6] = c.DP[158];
    initialController(c, kPackPress);
}

void initialLimiters(const Call& c)
{
    for (const Controller* p : kOutputOrder) initialLimiter(c, *p);
}

void initialCommands(const Call& c)
{
    startupHold(c);
    commandOutput(c, kCabTemp);
    commandOutput(c, kAvioFlow);
    commandOutput(c, kCabFlow);
    commandOutput(c, kPackTemp);
    c.Y[8] = c.X[6];
    commandOutput(c, kPackPress);
    controllerDerivative(c, kCabTemp, kInitialOutput);
}

/* The rest of the initial-equation section, in equations_1. */
void initialDerivatives(const Call& c)
{
    c.F[kCabTemp.state] = c.W[kCabTemp.Ik] * c.W[kCabTemp.addInt];
    avionicsLag(c);
    initialDerivative(c, kAvioFlow);
    cabinFlowDemand(c);
    initialDerivative(c, kCabFlow);
    initialDerivative(c, kPackTemp);
    c.W[177] = *c.time;
    ejectorTable(c);
    ejectorHold(c);
    ejectorLag(c);
    initialDerivative(c, kPackPress);
}

void levelOutputs(const Call& c)
{
    startupHold(c);
    avionicsSetPoint(c);
    c.Y[8] = c.X[6];
    for (const Controller* p : kOutputOrder) controllerOutput(c, *p);
}

void levelDerivatives(const Call& c)
{
    levelDerivative(c, kCabTemp);
    avionicsLag(c);
    levelDerivative(c, kAvioFlow);
    cabinFlowDemand(c);
    levelDerivative(c, kCabFlow);
    levelDerivative(c, kPackTemp);
    c.W[177] = *c.time;
    ejectorHold(c);
    ejectorTable(c);
    ejectorLag(c);
    levelDerivative(c, kPackPress);
}

void controlErrors(const Call& c)
{
    double* W = c.W;
    const double* U = c.U;
    W[2] = 273.0 - U[23];
    W[39] = 273.0 - U[25];
    W[76] = 50.0 - U[13];
    W[108] = W[138] - U[28];
    W[142] = c.X[5] - U[26];
}

}  // namespace

extern "C" {

void equations_(int* idemand, int* icall, double* time, double* X, double* XD, double* U,
                double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* QZ,
                double* DUSER, int* IUSER, char** CUSER, VRXInstanceData* did, int* QiErr, int)
{
    const Call c{idemand, icall, time, X, U, DP, F, Y, W, QZ, IUSER, did};
    vrxSectionAlways(did);
    Y[16] = MyCPUTime();
    if (did->event != 0) Y[17] = Y[17] + 1.0;

    if (vrxSectionInitial(did)) {
        *icall = 0;
        initialConstants(c);
        if (did->homotopyActive == 0)
            UpdateInitVars(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 1);
    }
    if (vrxSectionParameter(did))
        for (const Controller* p : kParameterOrder) controllerParameters(c, *p, false);
    if (vrxSectionInitialAtHomotopyStart(did)) {
        *icall = 0;
        constructTable(c);
    }
    vrxSectionParameter(did); /* no statements */
    if (vrxSectionInitial(did)) {
        *icall = 0;
        initialOutputs(c);
    }
    if (vrxSectionInitial(did)) *icall = 0;
    if (vrxSectionInitialBeforeHomotopy(did)) *icall = 0;
    if (vrxSectionInitialEquationBeforeHomotopy(did, IUSER)) {
        *icall = 0;
        initialStateGuesses(c);
    }
    if (vrxSectionInitial(did)) *icall = 0;

    vrxSectionAlways(did);
    initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 0, 0);

    if (vrxSectionInitial(did)) *icall = 0;
    if (vrxSectionInitialEquation(did, IUSER)) {
        *icall = 0;
        initialProblem(c);
    }
    if (vrxSectionInitialAtHomotopyStart(did)) {
        *icall = 0;
        constructTable(c);
    }
    if (vrxSectionInitialEquation(did, IUSER)) {
        *icall = 0;
        initialLimiters(c);
    }
    /* This section stays open into equations_1. */
    if (vrxSectionInitialEquation(did, IUSER)) {
        *icall = 0;
        initialCommands(c);
    }

    equations_0(idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER,
                did, QiErr);
    vrxPartEpilogue(did, QiErr);
}

void equations_0(VELM_EQUATION_ARGS)
{
    if (vrxPartMayRun(IUSER, *QiErr))
        equations_1(idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER,
                    did, QiErr);
    vrxPartEpilogue(did, QiErr);
}

void equations_1(VELM_EQUATION_ARGS)
{
    const Call c{idemand, icall, time, X, U, DP, F, Y, W, QZ, IUSER, did};
    if (!vrxPartMayRun(IUSER, *QiErr)) {
        vrxPartEpilogue(did, QiErr);
        return;
    }
    if (did->sectionActive) initialDerivatives(c);

    if (vrxSectionEndOfInitialisation(did) &&
        vrxEndOfInitialisation(idemand, icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER,
                               IUSER, CUSER, did, initializeDataNew)) {
        vrxPartEpilogue(did, QiErr);
        return;
    }
    if (vrxSectionLevel(did, 1, *idemand, *icall)) {
        *icall = 1;
        levelOutputs(c);
    }
    if (vrxSectionLevel(did, 2, *idemand, *icall)) {
        *icall = 2;
        levelDerivatives(c);
    }
    if (vrxSectionLevel(did, 3, *idemand, *icall)) {
        *icall = 3;
        controlErrors(c);
    }
    vrxEndOfCall(idemand, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did,
                 initializeDataNew);
    vrxPartEpilogue(did, QiErr);
}

}  // extern "C"
