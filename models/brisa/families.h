/* families: the component families of the environmental-control model, each
 * written once as functions over an instance record, and the evaluation
 * context they share.
 *
 * A record says where an instance lies in the model arrays (0-based slots in
 * X/F, W, DP, U, Y), which relations it owns and the texts its library calls
 * and relations carry. Those texts are string literals assembled from the
 * instance path at compile time (instances_*.h), so they outlive every
 * statement: a call frame stays installed across statements and the relation
 * handler keeps relation texts. Texts of guarded operations are patterns in
 * which '@' stands for the path and a dot; they are expanded only when the
 * guard fails.
 *
 * The equation parts call these functions as straight-line statements, cut
 * where a family's groups are cut (a node's port flows, its mixing block and
 * each lag; a pipe's friction, properties, Reynolds lag, flow law and each
 * upwind lag). The functions run in the order they are called and keep no
 * state; a failing guard leaves by the runtime's model error (longjmp), so
 * nothing here holds an object with a destructor. */
#ifndef BRISA_FAMILIES_H
#define BRISA_FAMILIES_H

#include "kxmodel.h"
#include "kxruntime_math.h"

namespace brisa {

/* The arrays one evaluation works on (the part's call record). */
using Eval = BrisaCall;

/* Members of the constants record cd and the medium table. */
enum Constants {
    CD_TIMP = 8,
    CD_DAMP = 10,
    CD_P0 = 11,
    CD_DPLIN = 12,
    CD_MMIN = 13,
    CD_MNODE = 14,
    MEDIUM_TABLE = 1 /* DP[1..4] */
};

/* A quantity named in a guard text: "<path>.<member>" ("fd" and "Pamb" for
 * fd.Pamb). */
struct Ref {
    const char* path;
    const char* member;
};

/* ---- shared steps (families.cpp) --------------------------------------- */

/* Guarded operations; the texts are patterns expanded with path on failure. */
double guardedDiv(const char* path, double a, const char* aText, double b, const char* bText);
double guardedSqrt(const char* path, double x, const char* text);
double guardedLog10(const char* path, double x, const char* text);
double guardedLog(const char* path, double x, const char* text);
double guardedPow(const char* path, double base, const char* baseText, double exponent,
                  const char* exponentText);

/* max(a, b) as "a > b ? a : b": a NaN first operand gives b. */
inline double maxOf(double a, double b) { return a > b ? a : b; }

/* The medium of an instance: mediumTable entry 1, 2 or 3 when its index
 * DP[mediumIndex] is exactly that, else entry 4. */
double mediumEntry(const double* DP, int mediumIndex);

/* First-order lag towards target with time constant cd.Timp ("cd.Timp") or
 * 10*cd.Timp ("10*cd.Timp"): (target - state)/T, a guarded division whose
 * numerator text is "<target>-<state>". */
double lag(const Eval& e, double target, Ref targetName, double state, Ref stateName);
double lag10(const Eval& e, double target, Ref targetName, double state, Ref stateName);

/* Relation i decided at events (left - right), as every family evaluates it:
 * sense 1 for "<", ">=" ; invert 1 for ">=". */
int relation(const Eval& e, int i, double left, double right, const char* text,
             const char* crossingText, int sense, int invert);

/* The thread's call frame for a model-library call; cleared by leaveCall. */
void enterCall(const char* text);
void leaveCall();

/* ---- node (node.cpp) --------------------------------------------------- */

enum class NodeKind : unsigned char {
    Fixed,        /* medium 30 */
    Medium,       /* medium from the medium table by mediumIndex */
    MediumStart   /* as Medium, with a start temperature Tbeg and hbeg */
};

struct NodeRecord {
    const char* path;
    int ports;        /* n, 2 to 4 */
    NodeKind kind;
    int p, h, xs, xw, vp; /* X */
    int mnet;         /* W base a */
    int mnodex;       /* DP */
    int mediumIndex;  /* DP, -1 for fixed-medium nodes */
    int Tbeg;         /* DP, -1 without start temperature */
    const char* sumText[5]; /* sum calls over mx, mxin, qin, xsin, xwin */
    const char* TText;      /* the temperature call */
    const char* hbegText;   /* the start-enthalpy call (MediumStart) */
};

/* W slots of a node. */
int nodeDvp(const NodeRecord& n);
int nodeT(const NodeRecord& n);
int nodeMedium(const NodeRecord& n); /* -1 for fixed-medium nodes */
int nodeHbeg(const NodeRecord& n);   /* -1 without start temperature */
int nodeMthrgh(const NodeRecord& n);
int nodeQmix(const NodeRecord& n);
int nodeHmix(const NodeRecord& n);
int nodeXsmix(const NodeRecord& n);
int nodeXwmix(const NodeRecord& n);
/* First slot of port vector v (0 mx, 1 mxin, 2 qin, 3 xsin, 4 xwin). */
int nodePortVector(const NodeRecord& n, int v);

/* The stream entering through one port: its specific enthalpy and water
 * contents (the connected element's values). */
struct NodeStream {
    double h, xs, xw;
};

/* The port vectors of a node (nodePortVector). */
enum NodeVector { NODE_mx, NODE_mxin, NODE_qin, NODE_xsin, NODE_xwin };

/* Steps 1 and 2: port flows mx (flow into the node positive) and mxin. */
void nodeFlows(const NodeRecord& n, const Eval& e, const double* mx);
/* Steps 3 to 10: port contents, medium, sums, mixing, temperature and dvp.
 * The temperature call's frame stays installed (see nodeEnd). */
void nodeMix(const NodeRecord& n, const Eval& e, const NodeStream* streams);
/* nodeMix cut where a stretch places other statements between a node's
 * port contents: all port contents (qin, then xsin, then xwin), one content
 * of one port (v of port k, 0-based: mxin[k]*value), and the rest of the
 * block from the medium on. */
void nodeStreamFlows(const NodeRecord& n, const Eval& e, const NodeStream* streams);
void nodeStreamFlow(const NodeRecord& n, const Eval& e, NodeVector v, int k, double value);
void nodeMixture(const NodeRecord& n, const Eval& e);
/* The usual end of the main block: der(vp) = dvp, then the frame cleared. */
void nodeEnd(const NodeRecord& n, const Eval& e);
/* der(p) = vp. */
void nodePressure(const NodeRecord& n, const Eval& e);
/* der(h), der(xs), der(xw) towards the mixture with 10*cd.Timp. */
void nodeLagH(const NodeRecord& n, const Eval& e);
void nodeLagXs(const NodeRecord& n, const Eval& e);
void nodeLagXw(const NodeRecord& n, const Eval& e);
/* hbeg = h_Tx(1, Tbeg, 0, 0) (MediumStart nodes). */
void nodeStartEnthalpy(const NodeRecord& n, const Eval& e);

/* The humidity-spray node: two ports given as records (flow, enthalpy, xs,
 * xw, each counted out of the node), the separated water of the water
 * separator as an extra inflow, condensation towards saturation, and
 * cd.Timp (not 10*cd.Timp) for its contents. */
struct SprayNodeRecord {
    const char* path;
    int p, vp, h, xs, xw; /* X */
    int port;         /* W of port 1's flow; port 2's record follows */
    int mspray;       /* W; hspray, mnet, T, xcond, mthrgh, qmix, hmix, xsmix, xwmix, then
                       * mx, mxin, qin, xsin, xwin (two each) follow */
    const char* sumText[5];
    const char* mxFrame;   /* the frame of the mixing inflows */
    const char* mxinFrame; /* the frame of the port contents */
    const char* TText;
    const char* xcondText;
};
enum SprayNodeSlot { SPRAY_mspray, SPRAY_hspray, SPRAY_mnet, SPRAY_T, SPRAY_xcond, SPRAY_mthrgh,
                     SPRAY_qmix, SPRAY_hmix, SPRAY_xsmix, SPRAY_xwmix, SPRAY_mx, SPRAY_mxin = 12,
                     SPRAY_qin = 14, SPRAY_xsin = 16, SPRAY_xwin = 18 };

/* The main block: port vectors cleared, the port flows and contents element
 * by element, the sums with the separated water, the mixture and der(vp). */
void sprayNodeMain(const SprayNodeRecord& n, const Eval& e);
/* T and the condensing vapour xcond; the condensation call's frame stays. */
void sprayNodeCondensation(const SprayNodeRecord& n, const Eval& e);
/* der(xw), der(xs), der(h) with cd.Timp; der(p) = vp. */
void sprayNodeLagXw(const SprayNodeRecord& n, const Eval& e);
void sprayNodeLagXs(const SprayNodeRecord& n, const Eval& e);
void sprayNodeLagH(const SprayNodeRecord& n, const Eval& e);
void sprayNodePressure(const SprayNodeRecord& n, const Eval& e);

/* ---- pipe (pipe.cpp) --------------------------------------------------- */

struct PipeRecord {
    const char* path;
    int w;            /* W of pa; the slots follow in the family order */
    bool boundDh;     /* Dh is the W slot after pb (split components) */
    int areaD;        /* DP of the diameter the area is bound from */
    bool ramArea;     /* A = D*0.785*D instead of D*D*pi/4 */
    int x;            /* X of m (m, Re, h, xw, xs), -1 where not placed here */
    int dp;           /* DP of mediumIndex, -1 where not placed here */
    int relDp, relQ;  /* "Dp >= 0" and "q < cd.DPlin", 0 where not placed here */
    const char* rhoText;
    const char* myText;
    const char* relDpText;
    const char* crossDpText;
    const char* relQText;
    const char* crossQText;
};

enum PipeSlot {
    PIPE_pa, PIPE_pb, PIPE_A, PIPE_medium, PIPE_ztot, PIPE_q, PIPE_Dp, PIPE_rho, PIPE_my,
    PIPE_dir, PIPE_pmean, PIPE_mClc, PIPE_ReClc, PIPE_rrel, PIPE_c, PIPE_c2, PIPE_c8,
    PIPE_nexp, PIPE_SLOTS
};
enum PipeState { PIPE_m, PIPE_Re, PIPE_h, PIPE_xw, PIPE_xs };

/* W slot of a member (the bound diameter moves the members after pb up). */
int pipeW(const PipeRecord& p, PipeSlot s);
/* W slot of the bound diameter, -1 for pipes with Dh in DP. */
int pipeDhSlot(const PipeRecord& p);

/* Group 0: the bound diameter (split pipes) and the area. */
void pipeArea(const PipeRecord& p, const Eval& e);
/* pa, pb and Dp alone (a stretch that lags before the friction). */
void pipeEnds(const PipeRecord& p, const Eval& e, double pa, double pb);
/* Group 1: pa, pb (and Dp when dpHere), c, c2, c8, nexp cleared, medium,
 * pmean, rrel, the friction coefficient by Reynolds range, ztot. */
void pipeFriction(const PipeRecord& p, const Eval& e, double pa, double pb, bool dpHere);
/* Group 2 without the Reynolds lag: rho and my (frames stay), ReClc. */
void pipeProperties(const PipeRecord& p, const Eval& e);
/* der(Re). */
void pipeReLag(const PipeRecord& p, const Eval& e);
/* Groups 1 and 2 with the Reynolds lag, pa and pb given, then the frame
 * cleared: the pipe's resistance without its flow law. */
void pipeResistance(const PipeRecord& p, const Eval& e, double pa, double pb);
/* The whole flow block: Dp first, friction, properties, flow law with der(m)
 * and der(Re). */
void pipeComplete(const PipeRecord& p, const Eval& e, double pa, double pb);
/* Group 3: Dp (unless group 1 computed it), q, the frame cleared, dir,
 * mClc, der(m). */
void pipeFlow(const PipeRecord& p, const Eval& e, bool dpDone);
/* Group 4, one upwind lag of state s (PIPE_h, PIPE_xs or PIPE_xw). */
void pipeUpwind(const PipeRecord& p, const Eval& e, PipeState s, double a, Ref aName, double b,
                Ref bName);
/* m/(rho*A), the velocity output of the cabin outlets. */
double pipeVelocity(const PipeRecord& p, const Eval& e);

/* ---- valve, check valve, actuator, PWM controller (valve.cpp) ---------- */

struct ValveRecord {
    const char* path;
    int x;            /* X of AR (AR, m, h, xw, xs, vAR) */
    int w;            /* W of pa */
    int dp;           /* DP of mediumIndex (mediumIndex, A, z, ARmin, damp) */
    bool check;       /* check valve: no u, own damping, opening relation */
    int rel;          /* "Dp >= 0" */
    int relOpen;      /* check valve: "Dp > cd.DPlin" */
    const char* rhoText;
    const char* relText;
    const char* crossText;
    const char* relOpenText;
    const char* crossOpenText;
};

enum ValveSlot { VALVE_pa, VALVE_pb, VALVE_u, VALVE_medium, VALVE_q, VALVE_Dp, VALVE_rho,
                 VALVE_pmean, VALVE_mClc, VALVE_ARClc };
enum ValveState { VALVE_AR, VALVE_m, VALVE_h, VALVE_xw, VALVE_xs, VALVE_vAR };

int valveW(const ValveRecord& v, ValveSlot s); /* -1: the check valve has no u */

/* Steps 3 to 9 (pa, pb and u written by the caller), the frame cleared,
 * der(AR); for the check valve its own opening law. */
void valveOpening(const ValveRecord& v, const Eval& e);
/* der(m). */
void valveFlowLag(const ValveRecord& v, const Eval& e);
/* One upwind lag of state s. */
void valveUpwind(const ValveRecord& v, const Eval& e, ValveState s, double a, Ref aName,
                 double b, Ref bName);

struct PwmRecord {
    const char* path;
    int command, factor; /* U */
    int w;               /* W of addError.y */
    int dp;              /* DP of gain.k (gain.k, k1, k2, the 8x2 table) */
    int slot;            /* external-object slot of the table */
    const char* lookupText;
    const char* constructText;
};
enum PwmSlot { PWM_sum = 0, PWM_gain = 1, PWM_value = 3, PWM_columns = 5, PWM_tableID = 7,
               PWM_onFileRead = 8, PWM_product = 9 };

struct ActuatorRecord {
    const char* path;
    int y;               /* X */
    int w;               /* W of the change request (18 slots) */
    int dp;              /* DP of posLow (posLow, posHigh, ULow, UHigh, k) */
    int faultMode;       /* W */
    int faultModePar;    /* DP the fault mode is rounded from */
    int override_;       /* DP */
    double angleMin, angleMax;
    int voltage;         /* Y, or W when voltageInW */
    bool voltageInW;
    int pwm;             /* row of kPwm, -1: a weighted sum of two inputs */
    int rel;             /* first of the four drive relations */
    int relOpen, relClosed;
    int openOut, closedOut; /* Y */
    double openThreshold, closedThreshold;
    const char* relTexts[4];
    const char* crossTexts[4];
    const char* openText;
    const char* openCross;
    const char* closedText;
    const char* closedCross;
};

enum ActuatorSlot { ACT_request = 0, ACT_targetMax = 1, ACT_targetMin = 2, ACT_k = 3,
                    ACT_lower = 4, ACT_upper = 5, ACT_four = 6, ACT_one = 7, ACT_start = 8,
                    ACT_open = 9, ACT_closed = 10, ACT_openThreshold = 11,
                    ACT_closedThreshold = 12, ACT_measured = 13, ACT_angleMin = 14,
                    ACT_angleMax = 15, ACT_maxOpening = 16, ACT_angleMaxCopy = 17 };

/* The controller: sum, gain, table value (its frame cleared at once) and
 * the product with the output factor. */
void pwmController(const PwmRecord& c, const Eval& e, double potentiometer);
/* The drive: fault choice, change request, the four relations, der(y). */
void actuatorDrive(const ActuatorRecord& a, const Eval& e, double product);
/* The potentiometer voltage from the measured angle. */
void actuatorPotentiometer(const ActuatorRecord& a, const Eval& e);
/* The open and the closed end switch with their fault overrides. */
void actuatorOpenSwitch(const ActuatorRecord& a, const Eval& e);
void actuatorClosedSwitch(const ActuatorRecord& a, const Eval& e);
/* The constants of the initial section (offsets 6, 7, 14, 15). */
void actuatorConstants(const ActuatorRecord& a, const Eval& e);
/* The bindings from angleMin, angleMax and the gain, in increasing W order. */
void actuatorBind(const ActuatorRecord& a, const Eval& e);
/* The opening command y / degToOpenRatio.ValveMaxOpening.k. */
double actuatorOpening(const ActuatorRecord& a, const Eval& e);

/* The core block of a valve driven by an actuator: the opening ratio from
 * the drive's position, valveOpening and der(m); pa and pb written by the
 * caller. */
void valveCore(const ValveRecord& v, const ActuatorRecord& a, const Eval& e);

/* ---- ambient, ram inlet, ram outlet, APU source (ambient.cpp) ---------- */

/* The four input filters, in the order F[0], F[2], F[3], F[1]. */
void ambientFilters(const Eval& e);
/* The derived ambient quantities (fd.Ma to fd.xw). */
void ambientRecord(const Eval& e);

struct RamInletRecord {
    const char* path;
    int h;           /* X */
    int medium;      /* W; h0amb follows */
    const char* callText;
};
void ramInlet(const RamInletRecord& r, const Eval& e);
/* The pressure recovery of the intake by flight Mach number (relations 95
 * and 96, the second decided only above Mach 0.7), the pipe's inlet
 * pressure recov*fd.P0amb, its outlet pressure pb and its Dp. */
void ramInletRecovery(const RamInletRecord& r, const PipeRecord& pipe, const Eval& e, double pb);
int ramInletRecov(const RamInletRecord& r); /* W of recov */

struct RamOutletRecord {
    const char* path;
    int dp;          /* DP of mediumIndex (mediumIndex, xs, xw) */
    int x;           /* X of hin (hin, hut, put) */
    int w;           /* W of the outlet temperature (T, xsut, xwut, medium, hinClc) */
    const char* hinText;
    const char* TText;
};
/* der(put) towards fd.Pamb. */
void ramOutletPressure(const RamOutletRecord& r, const Eval& e);
/* The rest of the outlet: der(hut) towards the connected element's
 * enthalpy h (named hName), its contents xs, xw copied, the medium, the
 * enthalpy of ambient air entering, the outlet temperature and der(hin);
 * then the frame cleared. */
void ramOutletState(const RamOutletRecord& r, const Eval& e, double h, Ref hName, double xs,
                    double xw);

/* The APU source (one instance): pressure lag, and the rest of its block
 * with the connected pipe's enthalpy lag placed by the caller. */
void apuPressure(const Eval& e);
void apuSource(const Eval& e);

/* ---- heat-exchanger property group (hex.cpp) --------------------------- */

struct HexRecord {
    const char* path;
    int x, w;        /* X of mh, W of h1.p: the bases the slots below follow */
    int rel;         /* "dpc >= 0"; "dph >= 0" is the next */
    int port;        /* W of h1.p; h1, h2, c1, c2 records of p, h, xs, xw follow */
    int flh, flc;    /* W */
    int dp;          /* DP of Kst (Kst, Kexp, fgst, h, b, l, hotrat, Dhh, Dhc, typ) */
    int Reh, Rec, mh, mc, Thut, Tcut, xwh, xsh, xwc, xsc, Tmh, Tmc; /* X */
    int dph, dpc;    /* W */
    int Th1, Th2, Tc1, Tc2; /* W */
    int result[19];  /* W of the result fields in their record order */
    int dphRatio, dpcRatio; /* W */
    int hOutHot, hOutCold;  /* W */
    const char* TTexts[4];  /* h1, h2, c1, c2 */
    const char* callText;
    const char* hTexts[2];  /* hot and cold outlet */
    const char* relTexts[2];   /* "dpc >= 0", "dph >= 0" */
    const char* crossTexts[2];
};
/* dph and dpc, the four port temperatures, the calculation, the two slope
 * ratios and the outlet enthalpies; the last call's frame stays installed. */
void hexProperties(const HexRecord& x, const Eval& e);
/* The derivative group of the two-cell exchanger (temperatures, heat flows,
 * the lags of xwc, hah, hac, Tcut, Thut, Tmc, Tmh, Twc, Twh), each branch on
 * its stream's relation evaluated anew; with massLags the lags of mc and mh
 * before the Reynolds lags (the condenser's order). */
void hexDerivatives(const HexRecord& x, const Eval& e, bool massLags);
/* der(xsc) towards the cold inlet's vapour content. */
void hexLagXsc(const HexRecord& x, const Eval& e);

/* ---- ejector (ejector.cpp) ---------------------------------------------- */

struct EjectorRecord {
    const char* path;
    int x;           /* X of p; the 23 states follow in the family order */
    int w;           /* W of A2; the port values lie in the 14 slots below */
    int dp;          /* DP of mediumIndex (mediumIndex, A1, A3, z3, z2) */
    int rel[3];      /* "Dp1 >= 0", "Dp2 >= 0", "Dp3 >= 0" */
    const char* relTexts[3];
    const char* crossTexts[3];
    const char* rhoText;          /* the primary stream's density */
    const char* rhoSecondaryText; /* the secondary stream's */
};
enum EjectorState { EJ_p, EJ_h1, EJ_h2, EJ_h3, EJ_hmix, EJ_rho1, EJ_rho2, EJ_rho3, EJ_m1, EJ_m2,
                    EJ_m3, EJ_xsmx, EJ_xwmx, EJ_pin1, EJ_pin2, EJ_pin3, EJ_xs1, EJ_xs2, EJ_xs3,
                    EJ_xw1, EJ_xw2, EJ_xw3, EJ_vp };
/* The port values the neighbours read, from w-14: flow, h (p1.h), h, xs, xw
 * of port 1; flow, h, xs, xw of port 3; flow, h, xs, xw of port 2. */
enum EjectorPort { EJP_m1 = -14, EJP_p1h = -13, EJP_h1 = -12, EJP_xs1 = -11, EJP_xw1 = -10,
                   EJP_m3 = -9, EJP_h3 = -8, EJP_xs3 = -7, EJP_xw3 = -6, EJP_m2 = -5,
                   EJP_h2 = -4, EJP_xs2 = -3, EJP_xw2 = -2 };
enum EjectorSlot { EJW_A2, EJW_p3, EJW_pmean, EJW_hClc, EJW_rho, EJW_rhoSecondary, EJW_rhoThird,
                   EJW_mClc, EJW_mClc2, EJW_mClc3, EJW_F1, EJW_F2, EJW_xsin1, EJW_xsin2,
                   EJW_xwin1, EJW_xwin2, EJW_xsClc, EJW_xwClc, EJW_xsmix, EJW_xwmix, EJW_Dp1,
                   EJW_Dp2, EJW_Dp3, EJW_q1, EJW_q2, EJW_q3, EJW_mnet, EJW_mthrgh, EJW_qmix,
                   EJW_dvp, EJW_medium };
/* The states copied into the port values (m3 counted into the ejector). */
void ejectorPorts(const EjectorRecord& j, const Eval& e);
/* The secondary momentum flux, the flow-weighted mixture and the volume's
 * pressure equation (der(vp) from dvp). */
void ejectorMixing(const EjectorRecord& j, const Eval& e);
/* der(hmix) towards hClc. */
void ejectorLagHmix(const EjectorRecord& j, const Eval& e);
/* The neighbours' contents at ports 1 and 2 (p1.h with the first), the
 * medium, Dp1, the densities, the primary momentum flux and p3. With
 * clearAfterPrimary (the derivative section) the primary density's frame
 * is cleared once xsin2 is copied. */
void ejectorInlets(const EjectorRecord& j, const Eval& e, NodeStream primary, double xsin2,
                   double xwin2, bool clearAfterPrimary = false);
/* Dp of port k (2 or 3; Dp1 is set with the inlets). */
void ejectorDp(const EjectorRecord& j, const Eval& e, int k);
/* One carried content of port k: state s lags towards the neighbour's value
 * while "Dpk >= 0" holds, else towards the lagged mixture state. */
void ejectorLag(const EjectorRecord& j, const Eval& e, int k, EjectorState s, double neighbour,
                Ref neighbourName, EjectorState mixture);

/* ---- pack compressor (compressor.cpp) ----------------------------------- */

/* The velocity triangle, torque, power, temperature rise and the port
 * temperatures of the one compressor, with the inlet-port enthalpy; its
 * frame stays installed. With clearFrames (the derivative section) each
 * temperature call's frame is cleared after its result. */
void compressorMain(const Eval& e, bool clearFrames = false);
/* The outlet-port enthalpy (after the inlet node's statements). */
void compressorOutletEnthalpy(const Eval& e);

/* ---- added for equation parts 10 to 15 ---------------------------------- */

/* A lag with time constant 20*cd.Timp ("20*cd.Timp"). */
double lag20(const Eval& e, double target, Ref targetName, double state, Ref stateName);

/* Pipe steps 11 to 13 (q, the frame cleared, dir, mClc) and step 14
 * (der(m)) apart, for a stretch that ends between them; Dp as computed
 * before. */
void pipeFlowTarget(const PipeRecord& p, const Eval& e);
void pipeMassLag(const PipeRecord& p, const Eval& e);

/* How the thermal block forms a half's transfer units: one guarded division
 * (initial equations) or a guarded reciprocal "1.0"/... times the
 * conductance (derivative section). Same value, different failure text. */
enum class HexForm { Quotient, Reciprocal };
/* The humidity states and their lags towards the inlet port by flow
 * direction (the cold ones on "dpc >= 0", the hot ones on "dph >= 0"). */
enum HexHumidity { HEX_xwh, HEX_xsh, HEX_xwc, HEX_xsc };
void hexHumidityLag(const HexRecord& x, const Eval& e, HexHumidity state);
/* The thermal block without the Reynolds lags: conductance lags, the two
 * halves' outlet and middle temperatures and the wall-cell balances. */
void hexThermal(const HexRecord& x, const Eval& e, HexForm form);
/* der(Rec), then der(Reh). */
void hexReLags(const HexRecord& x, const Eval& e);
/* der(mh) and der(mc), each alone (their order differs between parts). */
void hexLagMh(const HexRecord& x, const Eval& e);
void hexLagMc(const HexRecord& x, const Eval& e);

/* ---- pack turbine and shaft (turbine.cpp) ------------------------------- */

/* The outlet enthalpy from the outlet temperature state; the frame cleared
 * unless keepFrame (a stretch whose next call replaces it). */
void turbineOutletEnthalpy(const Eval& e, bool keepFrame = false);
/* The turbine from the node pressures to the torque and the outlet
 * temperature target, with the xw lag first (relation "dP >= 0" five
 * times in all, "prnoz > 1.65531" once). */
void turbineFlow(const Eval& e);
/* The shaft: sum of turbine and compressor torque over the inertia. */
void shaftSpeed(const Eval& e);
/* der(Tut); der(xs) by flow direction; der(m) towards mClc. */
void turbineLagTut(const Eval& e);
void turbineLagXs(const Eval& e);
void turbineLagM(const Eval& e);

/* ---- compressor flow and efficiency block (compressor_flow.cpp) -------- */

/* The xw lag by the sign of the flow, the inlet density and velocity
 * triangle, the inlet loss, the driven flow, the corrected flow, the
 * isentropic rise, the two efficiencies and der(m) with 20*cd.Timp. */
void compressorFlow(const Eval& e);
/* der(xs) by the sign of the flow. */
void compressorLagXs(const Eval& e);

/* ---- water separator of the pack (separator.cpp) ------------------------ */

/* What the separator leaves in the air after taking out the water: the
 * enthalpy (h minus the water's) and the water content (xw minus the
 * separated flow), each stored in its W slot and returned. */
double separatorDriedEnthalpy(const Eval& e);
double separatorDriedWater(const Eval& e);
/* Dp, the flow target Dp/dpdm and der(m). */
void separatorFlow(const Eval& e);
/* A carried property (PIPE_h, PIPE_xw or PIPE_xs) by "Dp >= 0": from the
 * condenser's hot outlet or from the downstream split node. */
void separatorLag(const Eval& e, PipeState s);

/* Pipe step 11 alone: q by "Dp >= 0" from Dp and ztot, the frame cleared. */
void pipeFlowQ(const PipeRecord& p, const Eval& e);

/* ---- ejector steps placed by parts 10 to 15 (ejector.cpp) -------------- */

/* A carried content of port k (1 to 3): "Dpk >= 0" chooses the neighbour's
 * value, else the mixture (the state hmix for h, the sums xsmix and xwmix
 * for the contents). */
enum EjectorContent { EJC_h, EJC_xs, EJC_xw };
void ejectorPortLag(const EjectorRecord& j, const Eval& e, int k, EjectorContent c,
                    double neighbour, Ref neighbourName);
/* How a port's flow target divides by the power: one guarded division
 * (initial equations) or a guarded reciprocal "1.0" times the rest. */
enum class EjectorForm { Quotient, Reciprocal };
/* Port k's flow target: q2 or q3 over the loss first (ports 2 and 3), then
 * A*sqrt(2*density)*q/(q^2+cd.DPlin^2)^0.25; port 3 takes the port-1
 * density. */
void ejectorFlowTarget(const EjectorRecord& j, const Eval& e, int k, EjectorForm form);
/* der(mk) towards the target; der(rhok) towards the port's density. */
void ejectorFlowLag(const EjectorRecord& j, const Eval& e, int k);
void ejectorDensityLag(const EjectorRecord& j, const Eval& e, int k);
/* der(pink) towards the connected pressure. */
void ejectorPressureLag(const EjectorRecord& j, const Eval& e, int k, double source,
                        Ref sourceName);
/* der(p) = vp. */
void ejectorPressure(const EjectorRecord& j, const Eval& e);

/* Pipe steps 12 and 13 alone: dir by "Dp >= 0", mClc by "q < cd.DPlin". */
void pipeFlowSign(const PipeRecord& p, const Eval& e);
/* EJ4c: the density at port 3 in the frame given (the instance's call
 * text), cleared at once. */
void ejectorThirdDensity(const EjectorRecord& j, const Eval& e, const char* frame);
/* EJ12 for the contents: der(xsmx) towards xsClc (xs) or der(xwmx) towards
 * xwClc. */
void ejectorMixLag(const EjectorRecord& j, const Eval& e, bool xs);

/* ---- added for equation parts 16 to 21 ---------------------------------- */

/* The level-3 figures of an exchanger: effectiveness (Thin - Thut)/(0.1 +
 * Thin - Tcin), the hot and the cold heat flow and their mean. */
void hexFigures(const HexRecord& x, const Eval& e);

}  // namespace brisa

#endif /* BRISA_FAMILIES_H */
