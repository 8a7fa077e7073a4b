/* equations (kalmo): what the three equation functions share. The section
 * conditions, the first-order filter and the two-port mixing node (kinds
 * that several sections evaluate), the medium selection, the call frame
 * around model-library and table calls, and the texts of the two table
 * constructors.
 *
 * Internal to the unit's generated code; no state of its own. */
#ifndef KALMO_EQUATIONS_H
#define KALMO_EQUATIONS_H

#include <initializer_list>

#include "components.h"
#include "kxblock5.h"
#include "kxmodel.h"
#include "kxruntime.h"
#include "kxruntime_glue.h"
#include "kxruntime_math.h"
#include "medium.h"

namespace kalmo {

/* ---- section conditions ----------------------------------------------------- */

/* Initial sections raise relationChanged as soon as they find the call
 * initial, also when the rest of the test fails: an initial call always
 * iterates once more. */
inline int sectionI(VRXInstanceData* did)
{
    if (did->extraIteration == 0) {
        if (did->initial != 1) return 0;
        did->relationChanged = 1;
    }
    return did->oneIteration <= 2;
}

/* lambda compared so that an unordered value counts as "not 0". */
inline int sectionI0(VRXInstanceData* did)
{
    return sectionI(did) && !(did->homotopyActive != 0 && !(did->lambda == 0.0));
}

inline int sectionIPlus(VRXInstanceData* did)
{
    return sectionI(did) && !(did->homotopyActive != 0 && did->lambda > 0);
}

inline int sectionP(VRXInstanceData* did) { return did->parametersChanged != 0; }

inline int sectionP0(VRXInstanceData* did)
{
    return sectionP(did) && !(did->homotopyActive != 0 && !(did->lambda == 0.0));
}

/* Initial equations; relationChanged only when iuser[10] lets them run. */
inline int sectionE(VRXInstanceData* did, const int* iuser)
{
    if (did->extraIteration != 0) return did->extraIteration == 2;
    if (did->initial != 1 || iuser[10] != 0) return 0;
    did->relationChanged = 1;
    return 1;
}

inline int sectionEPlus(VRXInstanceData* did, const int* iuser)
{
    return sectionE(did, iuser) && !(did->homotopyActive != 0 && did->lambda > 0) &&
           did->oneIteration <= 2;
}

/* Initial equations whatever iuser[10] says. */
inline int sectionEPrime(VRXInstanceData* did)
{
    if (did->extraIteration != 0) return did->extraIteration == 2;
    if (did->initial != 1) return 0;
    did->relationChanged = 1;
    return 1;
}

/* Demand level k: asked for and not yet computed, at every event, and for
 * event indicators; never while oneIteration is -1. */
inline int sectionD(VRXInstanceData* did, int k, int idemand, int icall)
{
    return ((idemand >= k && icall < k) || did->event != 0 || idemand == 4) &&
           did->oneIteration != -1;
}

/* The cached expression k (1-based) of the model arrays. */
inline double& cached(VRXInstanceData* did, int k) { return VRX_modelArrays(did)[k - 1]; }

/* A reciprocal kept in the model arrays, formed again when parameters changed. */
inline double cachedInverse(VRXInstanceData* did, int k, double value, const char* text)
{
    double& slot = cached(did, k);
    if (did->parametersChanged != 0) slot = divinvGuarded(value, text);
    return slot;
}

/* ---- model-library and table calls ------------------------------------------ */

inline double mediumT_h(const char* text, double medium, double h)
{
    kalmoFrameBegin(text);
    const double T = Quorlen_Med_Tx_0h(vrxIntegerPart(medium), h);
    kalmoFrameEnd();
    return T;
}

inline double mediumH_T(const char* text, double medium, double T)
{
    kalmoFrameBegin(text);
    const double h = Quorlen_Med_hx_0T(vrxIntegerPart(medium), T);
    kalmoFrameEnd();
    return h;
}

inline double tableValue(const char* text, double handle, double u1, double u2)
{
    kalmoFrameBegin(text);
    const double v =
        Modelica_Blocks_Tables_Internal_getTable2DValue_M(CrvStruc0_construct(vrxIntegerPart(handle)), u1, u2);
    kalmoFrameEnd();
    return v;
}

/* cd.rhofill. */
inline void fillDensity(const double* DP, double* W)
{
    kalmoFrameBegin("Quorlen.Med.rho_T(cd.medhot, cd.Tfill)");
    W[71] = Quorlen_Med_rhox_0T(vrxIntegerPart(DP[14]), DP[28]);
    kalmoFrameEnd();
}

/* phSrc.Tin's enthalpy, the enthalpy arriving at pipeC's outlet port. */
inline void phSrcEnthalpy(const double* DP, double* W)
{
    W[597] = mediumH_T("Quorlen.Med.h_T(phSrc.medium, phSrc.Tin)", W[282], DP[87]);
}

/* Ttot from the filtered ambient temperature and Mach number. */
inline void totalTemperature(const double* X, double* W)
{
    W[75] = (0.18 * (X[15] * X[15]) + 1) * X[14];
}

/* A table object of the eCS block: built into its slot, handle into W. */
struct TableSetUp {
    const char* constructorText;
    int smoothness, extrapolation, onFile, table, handle; /* W indices */
    int verboseParameter;                                 /* DP index */
    int slot;
};

constexpr TableSetUp kRelCool = {
    "Modelica.Blocks.Types.ExternalCombiTable2D((if eCS.RelCool.tableOnFile then "
    "eCS.RelCool.tableName else \"NoName\"), (if eCS.RelCool.tableOnFile and "
    "eCS.RelCool.fileName <> \"NoName\" and  not "
    "Modelica.Utilities.Strings.isEmpty(eCS.RelCool.fileName) then eCS.RelCool.fileName else "
    "\"NoName\"), eCS.RelCool.table, eCS.RelCool.smoothness, eCS.RelCool.extrapolation, if "
    "eCS.RelCool.tableOnFile then eCS.RelC...",
    400, 401, 289, 290, 407, 95, 0};

constexpr TableSetUp kMaxMassFlow = {
    "Modelica.Blocks.Types.ExternalCombiTable2D((if eCS.MaxMassFlow.tableOnFile then "
    "eCS.MaxMassFlow.tableName else \"NoName\"), (if eCS.MaxMassFlow.tableOnFile and "
    "eCS.MaxMassFlow.fileName <> \"NoName\" and  not "
    "Modelica.Utilities.Strings.isEmpty(eCS.MaxMassFlow.fileName) then eCS.MaxMassFlow.fileName "
    "else \"NoName\"), eCS.MaxMassFlow.table, eCS.MaxMassFlow.smoothness, "
    "eCS.MaxMassFlow.extrapolation, if e...",
    523, 524, 412, 413, 530, 100, 1};

inline void constructTable(const TableSetUp& t, const double* DP, double* W)
{
    MemoryMark mark = PushMark();
    kalmoFrameBegin(t.constructorText);
    const int verbose = W[t.onFile] != 0.0 ? vrxIntegerPart(DP[t.verboseParameter]) : 0;
    const int handle = Modelica_Blocks_Types_ExternalCombiTable2D_M(
        "NoName", "NoName", vrxIntegerPart(W[t.smoothness]), vrxIntegerPart(W[t.extrapolation]),
        verbose, t.slot, RealTemporaryDense(&W[t.table], 2, KALMO_TABLE_ROWS, KALMO_TABLE_COLUMNS),
        1);
    kalmoFrameEnd();
    W[t.handle] = handle;
    PopMark(mark);
}

/* Copies a compiled-in table matrix into its place in W. */
inline void assignTable(const double* matrix, double* W, int at)
{
    MemoryMark mark = PushMark();
    RealAssign(RealTemporaryDense(&W[at], 2, KALMO_TABLE_ROWS, KALMO_TABLE_COLUMNS),
               RealTemporaryDense(const_cast<double*>(matrix), 2, KALMO_TABLE_ROWS,
                                  KALMO_TABLE_COLUMNS));
    PopMark(mark);
}

/* ---- first-order filter ----------------------------------------------------- */

struct Filter {
    int T;              /* W: time constant */
    int y;              /* X, F */
    int k;              /* DP: gain */
    const char* differenceText;
    const char* timeText;
};

constexpr Filter kNxFilt = {76, 10, 37, "fd.Nx_filt.k*const1.k-fd.Nx_filt.y", "fd.Nx_filt.T"};
constexpr Filter kNyFilt = {79, 11, 38, "fd.Ny_filt.k*const3.k-fd.Ny_filt.y", "fd.Ny_filt.T"};
constexpr Filter kPambFilt = {82, 12, 39, "fd.Pamb_filt.k*Pamb-fd.Pamb_filt.y", "fd.Pamb_filt.T"};
constexpr Filter kNzFilt = {85, 13, 40, "fd.Nz_filt.k*fd.Nz_filt.u-fd.Nz_filt.y", "fd.Nz_filt.T"};
constexpr Filter kTambFilt = {89, 14, 41, "fd.Tamb_filt.k*Tamb-fd.Tamb_filt.y", "fd.Tamb_filt.T"};
constexpr Filter kMaFilt = {92, 15, 42, "fd.Ma_filt.k*Mach-fd.Ma_filt.y", "fd.Ma_filt.T"};
constexpr Filter kAltFilt = {95, 16, 43, "fd.Alt_filt.k*Alt-fd.Alt_filt.y", "fd.Alt_filt.T"};

/* Initial form: a guarded division by T. */
inline void filterInitial(const Filter& f, double u, const double* X, const double* DP,
                          const double* W, double* F)
{
    F[f.y] = divGuarded(DP[f.k] * u - X[f.y], f.differenceText, W[f.T], f.timeText);
}

/* Derivative-section form: times the cached reciprocal of T (slot k). */
inline void filterCached(const Filter& f, int slot, double u, const double* X, const double* DP,
                         const double* W, double* F, VRXInstanceData* did)
{
    const double r = cachedInverse(did, slot, W[f.T], f.timeText);
    F[f.y] = (DP[f.k] * u - X[f.y]) * r;
}

/* ---- two-port mixing node ------------------------------------------------- */

struct Node {
    int p, vp, h;                  /* X, F */
    int m1, m2, h1, h2;            /* W: port flows (positive out of the node) and enthalpies */
    int mnet, mthrgh, qmix, hmix;  /* W */
    const char* qmixText;
    const char* mthrghText;
    const char* mnetP0Text;
    const char* vpText;
    const char* hText;
};

constexpr Node kNodeAirOutlet = {
    45, 46, 47, 537, 544, 539, 546, 550, 553, 554, 555,
    "nodeAirOutlet.qmix", "max(nodeAirOutlet.mthrgh, cd.mmin)", "nodeAirOutlet.mnet*cd.P0",
    "nodeAirOutlet.mnet*cd.P0/cd.mnode-cd.damp*nodeAirOutlet.vp",
    "nodeAirOutlet.hmix-nodeAirOutlet.h"};
constexpr Node kNodePumpToHEX = {
    34, 35, 36, 241, 248, 243, 250, 254, 257, 258, 259,
    "nodePumpToHEX.qmix", "max(nodePumpToHEX.mthrgh, cd.mmin)", "nodePumpToHEX.mnet*cd.P0",
    "nodePumpToHEX.mnet*cd.P0/cd.mnode-cd.damp*nodePumpToHEX.vp",
    "nodePumpToHEX.hmix-nodePumpToHEX.h"};
constexpr Node kNodeHEXToPipeA = {
    37, 38, 39, 262, 269, 264, 271, 275, 277, 278, 279,
    "nodeHEXToPipeA.qmix", "max(nodeHEXToPipeA.mthrgh, cd.mmin)", "nodeHEXToPipeA.mnet*cd.P0",
    "nodeHEXToPipeA.mnet*cd.P0/cd.mnode-cd.damp*nodeHEXToPipeA.vp",
    "nodeHEXToPipeA.hmix-nodeHEXToPipeA.h"};

/* Port values of the three nodes; each reads its neighbours. */
inline void nodeAirOutletPorts(const double* X, double* W)
{
    W[537] = -X[7];
    W[544] = X[48];
    W[539] = W[33];
    W[546] = X[52];
}
inline void nodePumpToHEXPorts(const double* X, double* W)
{
    W[241] = -X[31];
    W[248] = X[6];
    W[243] = X[32];
    W[250] = W[32];
}
inline void nodeHEXToPipeAPorts(const double* X, double* W)
{
    W[262] = -X[6];
    W[269] = X[17];
    W[264] = W[32];
    W[271] = X[21];
}

/* mnet, then the flows entering the node (a port with zero flow counts, with
 * the smallest flow cd.mmin), then hmix. No relation: the flow direction of a
 * node port causes no event. */
inline void nodeMixing(const Node& n, const double* DP, double* W)
{
    W[n.mnet] = 0;
    for (int i = 1; i <= 2; ++i) {
        MemoryMark mark = PushMark();
        kalmoFrameBegin("");
        W[n.mnet] -= RealElement(RealScalarArray(2, W[n.m1], W[n.m2]), i);
        kalmoFrameEnd();
        PopMark(mark);
    }
    W[n.qmix] = 0;
    W[n.mthrgh] = 0;
    const int ports[2][2] = {{n.m1, n.h1}, {n.m2, n.h2}};
    for (const auto& port : ports) {
        if (W[port[0]] <= 0) {
            const double w = RealBmax(-W[port[0]], DP[26]);
            W[n.qmix] = W[port[1]] * w + W[n.qmix];
            W[n.mthrgh] = w + W[n.mthrgh];
        }
    }
    W[n.hmix] = divGuarded(W[n.qmix], n.qmixText, RealBmax(W[n.mthrgh], DP[26]), n.mthrghText);
}

/* Initial forms of der(h) and der(vp). */
inline void nodeDerHInitial(const Node& n, const double* X, const double* DP, const double* W,
                            double* F)
{
    F[n.h] = divGuarded(W[n.hmix] - X[n.h], n.hText, DP[21], "cd.Timp");
}
inline void nodeDerVpInitial(const Node& n, const double* X, const double* DP, const double* W,
                             double* F)
{
    F[n.vp] = divGuarded(divGuarded(W[n.mnet] * DP[24], n.mnetP0Text, DP[27], "cd.mnode") -
                             DP[23] * X[n.vp],
                         n.vpText, DP[21], "cd.Timp");
}

/* Derivative-section forms, with the cached 1/cd.Timp and 1/cd.mnode. */
inline void nodeDerH(const Node& n, const double* X, const double* W, double* F, double recipTimp)
{
    F[n.h] = (W[n.hmix] - X[n.h]) * recipTimp;
}
inline void nodeDerVp(const Node& n, const double* X, const double* DP, const double* W,
                      double* F, double recipMnode, double recipTimp)
{
    F[n.vp] = (W[n.mnet] * recipMnode * DP[24] - DP[23] * X[n.vp]) * recipTimp;
}

}  // namespace kalmo

#endif /* KALMO_EQUATIONS_H */
