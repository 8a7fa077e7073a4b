/* equations_1 (kalmo): the first equation part. The table objects of the eCS
 * block, the complete initial evaluation of all components, the parameter
 * check with the end test of a global homotopy, the outputs, and the first
 * half of the derivative section, which equations_2 completes.
 *
 * The first section continues the last one of equations_ (its active word
 * lives in the instance data). In the initial evaluation every division by
 * a time constant or capacity is guarded; the derivative section multiplies
 * by reciprocals cached in the model arrays instead. No state of its own. */
#include "equations.h"

using namespace kalmo;

namespace {

// Expression texts handed to the lookup helpers next to the numeric arguments. Both table texts
// name eCS.RelCool.u1 and Mach, which is why the two lookups share W[287] and U[1].
constexpr const char* kRelCoolValueText =
    "Modelica.Blocks.Tables.Internal.getTable2DValue(\neCS.RelCool.tableID, \neCS.RelCool.u1, \nMach)";
constexpr const char* kMaxMassFlowValueText =
    "Modelica.Blocks.Tables.Internal.getTable2DValue(\neCS.MaxMassFlow.tableID, \neCS.RelCool.u1, \nMach)";
constexpr const char* kNodeAirOutletTText = "Quorlen.Med.T_h(nodeAirOutlet.medium, nodeAirOutlet.h)";

/* Relative cooling through eCS.product (W[288], W[408], W[409]). */
void relativeCooling(const double* U, const double* DP, double* W)
{
    // W[407] is the table handle and W[287] the scaled U[0], so the table must exist and W[287]
    // must be current before this runs. With the start parameters 0.01 and 5, a table value of 80
    // gives W[408] = 0.8 and W[409] = 4.
    W[288] = tableValue(kRelCoolValueText, W[407], W[287], U[1]);
    W[408] = W[288] * DP[106];
    W[409] = W[408] * DP[96];
}

/* Maximum air mass flow (W[411], W[532]). */
void maximumMassFlow(const double* U, const double* DP, double* W)
{
    W[411] = tableValue(kMaxMassFlowValueText, W[530], W[287], U[1]);
    // DP[105] acts as a lower bound, 0.001 at its start value. It keeps the target of the lag
    // state X[44] above zero, which matters because X[44] divides X[43] when W[534] is formed.
    W[532] = RealBmax(DP[105], W[411]);
}

/* The demanded supply temperature of coolinPackAir; W[533] comes first. */
void supplyTemperature(const double* X, const double* U, const double* DP, double* W)
{
    // The medium in W[552] is selected in initialEvaluation; derivativesFirstHalf calls this
    // function without selecting it again.
    W[551] = mediumT_h(kNodeAirOutletTText, W[552], X[47]);
    // The start parameters DP[125] = 1 and DP[124] = -1 make this a difference: a temperature of
    // 300 and W[533] = 8 give 292. The next line then keeps the result from falling below U[14].
    W[613] = W[551] * DP[125] + DP[124] * W[533];
    W[286] = RealBmax(W[613], U[14]);
}

// Puts the pipe B states X[24] and X[28] and the pump states X[31] and X[32] on the accumulator's
// ports, so it has to run before kalmoAccumulator. Only X[24] changes sign: with both flows at
// their start value 0.1 the ports carry -0.1 and 0.1, which sum to zero.
void accumulatorPorts(const double* X, double* W)
{
    W[630] = -X[24];
    W[637] = X[31];
    W[632] = X[28];
    W[639] = X[32];
}

/* Section 5: the complete evaluation of an initial call. */
void initialEvaluation(VRXInstanceData* did, const double* X, const double* U, const double* DP,
                       double* W, double* F, double* QZ, const int* iuser)
{
    maximumMassFlow(U, DP, W);
    F[44] = divGuarded(DP[101] * W[532] - X[44],
                       "eCS.firstOrder1.k*eCS.firstOrder1.u-eCS.firstOrder1.y", DP[102],
                       "eCS.firstOrder1.T");
    W[214] = W[157];
    W[0] = X[34];
    W[215] = W[0];
    for (int i = 0; i < 3; ++i) {
        W[224 + i] = DP[78 + i];
        W[221 + i] = DP[127 + i];
    }
    kalmoPumpHydraulics(X, DP, W, F);
    accumulatorPorts(X, W);
    W[1] = X[36];

    // The order counts: W[534] feeds W[533], and supplyTemperature reads W[533] and the medium
    // W[552]. For example, X[43] = 4 and X[44] = 0.5 give 8, which DP[104] = 1.006 turns into
    // about 7.95.
    W[534] = divGuarded(X[43], "eCS.firstOrder.y", X[44], "eCS.firstOrder1.y");
    W[533] = divGuarded(W[534], "eCS.division.y", DP[104], "eCS.CP_Air.k");
    W[552] = kalmoSelectMedium(DP, DP[108]);
    supplyTemperature(X, U, DP, W);
    W[285] = kalmoSelectMedium(DP, DP[91]);
    kalmoCoolinPackAirEnthalpy(W);

    kalmoHexProperties(X, DP, W, 1);
    kalmoAccumulator(did, X, U, DP, W, F, QZ, iuser, 1, nullptr);

    nodeHEXToPipeAPorts(X, W);
    nodeMixing(kNodeHEXToPipeA, DP, W);
    nodeDerHInitial(kNodeHEXToPipeA, X, DP, W, F);

    const KalmoPipe* a = &kalmoPipeA;
    // The null pointer and the 0 stand where the derivative section passes a cache slot and
    // parametersChanged, so an initial call does not depend on reciprocals that have yet to be
    // formed.
    kalmoPipeDerTw(a, X, DP, W, F, nullptr, 0);
    kalmoPipeDerRe(a, X, DP, W, F, nullptr);
    kalmoPipeFlowLaw(a, DP, W, nullptr);
    kalmoPipeDerM(a, X, DP, W, F, nullptr);
    kalmoPipeDerDpg(a, X, DP, W, F, nullptr);
    // No enthalpy derivative has been remembered yet in an initial call, so 0.0 takes the place of
    // the stored value that the derivative section passes.
    kalmoPipeDerH(a, X, W, F, 0.0, iuser[1]);

    nodePumpToHEXPorts(X, W);
    nodeMixing(kNodePumpToHEX, DP, W);
    nodeDerHInitial(kNodePumpToHEX, X, DP, W, F);

    const KalmoPipe* c = &kalmoPipeC;
    kalmoPipeDerTw(c, X, DP, W, F, nullptr, 0);

    // The heat exchanger lags are spread over this function: these five here, then 7, 0 and 6
    // around the air outlet equations. Indices 2 and 3 get no lag call. The derivative section
    // keeps the same sequence across both equation parts.
    for (int state : {9, 1, 5, 4, 8}) kalmoHexLag(state, X, DP, W, F, nullptr);
    kalmoHexEffectiveness(X, W);
    kalmoHexTemperatureDerivatives(X, DP, W, F, nullptr, 0);

    kalmoPipeFlowLaw(c, DP, W, nullptr);
    kalmoPipeDerM(c, X, DP, W, F, nullptr);
    kalmoPipeDerRe(c, X, DP, W, F, nullptr);
    kalmoPipeDerH(c, X, W, F, 0.0, iuser[1]);
    kalmoPipeDerDpg(c, X, DP, W, F, nullptr);

    // X[46] is a state of its own and the rate of X[45], so a second-order equation is carried as
    // two first-order ones. F[37] and F[34] follow the same pattern with X[38] and X[35].
    F[45] = X[46];
    nodeAirOutletPorts(X, W);
    nodeMixing(kNodeAirOutlet, DP, W);
    nodeDerVpInitial(kNodeAirOutlet, X, DP, W, F);

    kalmoHexLag(7, X, DP, W, F, nullptr);
    kalmoCoolinPackAirPressure(X, DP, W, F, nullptr, nullptr, nullptr);
    kalmoHexLag(0, X, DP, W, F, nullptr);
    nodeDerHInitial(kNodeAirOutlet, X, DP, W, F);
    kalmoHexLag(6, X, DP, W, F, nullptr);

    nodeDerVpInitial(kNodeHEXToPipeA, X, DP, W, F);
    F[37] = X[38];

    kalmoPumpEnergy(did, X, DP, W, F, QZ, iuser);

    const KalmoPipe* b = &kalmoPipeB;
    kalmoPipeDerTw(b, X, DP, W, F, nullptr, 0);
    kalmoPipeDerRe(b, X, DP, W, F, nullptr);
    kalmoPipeFlowLaw(b, DP, W, nullptr);
    kalmoPipeDerM(b, X, DP, W, F, nullptr);
    kalmoPipeDerDpg(b, X, DP, W, F, nullptr);
    kalmoPipeDerH(b, X, W, F, 0.0, iuser[1]);

    nodeDerVpInitial(kNodePumpToHEX, X, DP, W, F);
    F[34] = X[35];
    kalmoPumpBodyDerivative(DP, W, F);

    // The four filters share the time constant DP[22]. Each W entry must be filled before its
    // filterInitial call, which has no other argument carrying that constant.
    W[kPambFilt.T] = DP[22];
    filterInitial(kPambFilt, U[3], X, DP, W, F);
    W[kTambFilt.T] = DP[22];
    filterInitial(kTambFilt, U[2], X, DP, W, F);
    W[kMaFilt.T] = DP[22];
    filterInitial(kMaFilt, U[1], X, DP, W, F);
    W[kAltFilt.T] = DP[22];
    filterInitial(kAltFilt, U[0], X, DP, W, F);

    kalmoPipeDerDelayTime(a, X, DP, W, F, nullptr);
    kalmoPipeDerTextFd(a, X, DP, W, F, nullptr, 0);
    kalmoPipeDerDelayTime(b, X, DP, W, F, nullptr);
    kalmoPipeDerTextFd(b, X, DP, W, F, nullptr, 0);

    kalmoPhSrcEnthalpyLag(X, DP, W, F, nullptr);
    kalmoCoolinPackAirEnthalpyLag(X, DP, W, F, nullptr);

    kalmoPipeDerDelayTime(c, X, DP, W, F, nullptr);
    kalmoPipeDerTextFd(c, X, DP, W, F, nullptr, 0);
}

// Runs ahead of the derivative section within a call, so it draws on the states and on W[276] as
// it already stands, not on derivatives formed in the same call.
void outputs(const double* X, double* W, double* Y)
{
    Y[0] = -X[17];
    Y[1] = X[21];
    Y[2] = X[24];
    Y[3] = X[28];
    Y[4] = mediumT_h("Quorlen.Med.T_h(nodeHEXToPipeA.medium, nodeHEXToPipeA.h)", W[276], X[39]);
}

/* Section 9: the first half of the derivative section. */
void derivativesFirstHalf(VRXInstanceData* did, const double* X, const double* U,
                          const double* DP, double* W, double* F, double* QZ, const int* iuser)
{
    filterCached(kNxFilt, KALMO_MA_INV_NX_T, DP[69], X, DP, W, F, did);
    filterCached(kNyFilt, KALMO_MA_INV_NY_T, DP[70], X, DP, W, F, did);
    filterCached(kNzFilt, KALMO_MA_INV_NZ_T, W[88], X, DP, W, F, did);

    // Both table lookups below read W[287], so it is refreshed first. With the start value 0.001
    // of DP[107], U[0] = 10000 becomes 10.
    W[287] = U[0] * DP[107];
    relativeCooling(U, DP, W);
    // First-order lag, (gain times input minus state) divided by the time constant. With gain 1,
    // time constant 10, W[409] = 4 and X[43] = 1 the rate is 0.3.
    F[43] = (DP[97] * W[409] - X[43]) *
            cachedInverse(did, KALMO_MA_INV_FIRSTORDER_T, DP[98], "eCS.firstOrder.T");
    maximumMassFlow(U, DP, W);
    F[44] = (DP[101] * W[532] - X[44]) *
            cachedInverse(did, KALMO_MA_INV_FIRSTORDER1_T, DP[102], "eCS.firstOrder1.T");

    W[157] = X[55];
    W[214] = W[157];
    W[0] = X[34];
    W[215] = W[0];
    W[72] = 9.81 * X[10];
    W[73] = 9.81 * X[11];
    W[74] = 9.81 * X[13];

    kalmoPumpHydraulics(X, DP, W, F);
    accumulatorPorts(X, W);

    const KalmoPipe* a = &kalmoPipeA;
    // Pipe A's end pressures and ambient inputs must be in W before kalmoPipeDp and
    // kalmoPipeCorrelations run. It takes U[4] to U[8]; pipe B takes U[9] to U[13] in the same
    // pattern.
    W[2] = X[37];
    W[98] = W[2];
    W[99] = U[4];
    kalmoPipeDp(a, X, W);
    W[4] = X[39];
    W[139] = W[4];
    W[140] = U[5];
    for (int i = 0; i < 3; ++i) W[113 + i] = U[6 + i];
    kalmoPipeCorrelations(a, X, DP, W);

    W[1] = X[36];
    // The divisor is a state that changes at each step, not a parameter, so no reciprocal is
    // cached and the guarded division stays. X[44] starts at 0.
    W[534] = divGuarded(X[43], "eCS.firstOrder.y", X[44], "eCS.firstOrder1.y");
    W[533] = W[534] * cachedInverse(did, KALMO_MA_INV_CP_AIR_K, DP[104], "eCS.CP_Air.k");
    supplyTemperature(X, U, DP, W);
    kalmoCoolinPackAirEnthalpy(W);

    kalmoHexProperties(X, DP, W, 0);

    const KalmoPipe* b = &kalmoPipeB;
    W[156] = U[9];
    kalmoPipeDp(b, X, W);
    W[197] = U[10];
    W[198] = X[56];
    for (int i = 0; i < 3; ++i) W[168 + i] = U[11 + i];
    kalmoPipeCorrelations(b, X, DP, W);

    // This call brings the slot up to date before its address is handed to the helpers below.
    // equations_2 later reads the same slot directly, so the call must stay ahead of both. The
    // start value 0.001 gives a reciprocal of 1000.
    const double recipTimp = cachedInverse(did, KALMO_MA_INV_TIMP, DP[21], "cd.Timp");
    double* recipTimpSlot = &cached(did, KALMO_MA_INV_TIMP);
    kalmoAccumulator(did, X, U, DP, W, F, QZ, iuser, 4, recipTimpSlot);

    nodeHEXToPipeAPorts(X, W);
    nodeMixing(kNodeHEXToPipeA, DP, W);
    nodeDerH(kNodeHEXToPipeA, X, W, F, recipTimp);

    const int parametersChanged = did->parametersChanged;
    kalmoPipeDerTw(a, X, DP, W, F, &cached(did, KALMO_MA_INV_PIPEA_MCP), parametersChanged);
    kalmoPipeDerRe(a, X, DP, W, F, recipTimpSlot);
    kalmoPipeFlowLaw(a, DP, W, &cached(did, KALMO_MA_PIPEA_FLOW));
    kalmoPipeDerM(a, X, DP, W, F, recipTimpSlot);
    kalmoPipeDerDpg(a, X, DP, W, F, recipTimpSlot);
    // Passes the der(pipeA.h) that derivativeMemory stored from F[21] in an earlier evaluation,
    // not the value being formed now.
    kalmoPipeDerH(a, X, W, F, VRX_derivativeCurrent(did)[KALMO_REMEMBER_PIPEA_H], iuser[1]);

    nodePumpToHEXPorts(X, W);
    nodeMixing(kNodePumpToHEX, DP, W);
    nodeDerH(kNodePumpToHEX, X, W, F, recipTimp);

    const KalmoPipe* c = &kalmoPipeC;
    W[556] = W[7];
    kalmoPipeDp(c, X, W);
    W[596] = W[9];
    kalmoPipeCorrelations(c, X, DP, W);
    kalmoPipeDerTw(c, X, DP, W, F, &cached(did, KALMO_MA_INV_PIPEC_MCP), parametersChanged);

    // The section breaks off here; equations_2 resumes with lag 1 and relies on the W entries and
    // cache slots filled above.
    kalmoHexLag(9, X, DP, W, F, recipTimpSlot);
}

}  // namespace

extern "C" void equations_1(int* idemand, int* icall, double* time, double* X, double* XD,
                            double* U, double* DP, int* IP, int* LP, double* F, double* Y,
                            double* W, double* QZ, double* DUSER, int* IUSER, char** CUSER,
                            VRXInstanceData* did, int* QiErr)
{
    // -999 is the one nonzero code that lets evaluation go on. The same test guards equations_2.
    if (did->restartRequest != 0 || (*QiErr != 0 && *QiErr != -999)) return;
    int& active = did->sectionActive;

    // The flag still belongs to the section opened before this function was entered. The 11 by 10
    // matrix has 110 entries, so from W[290] it ends at W[399], below the handle W[407].
    if (active != 0) {
        W[287] = U[0] * DP[107];
        assignTable(CrvArrays0, W, 290);
    }
    if ((active = sectionI0(did)) != 0) {
        *icall = 0;
        constructTable(kRelCool, DP, W);
    }
    // relativeCooling looks up the table built in the preceding section, so these two sections
    // cannot be swapped.
    if ((active = sectionE(did, IUSER)) != 0) {
        *icall = 0;
        relativeCooling(U, DP, W);
        F[43] = divGuarded(DP[97] * W[409] - X[43],
                           "eCS.firstOrder.k*eCS.product.y-eCS.firstOrder.y", DP[98],
                           "eCS.firstOrder.T");
        assignTable(CrvArrays1, W, 413);
    }
    if ((active = sectionI0(did)) != 0) {
        *icall = 0;
        constructTable(kMaxMassFlow, DP, W);
    }
    if ((active = sectionE(did, IUSER)) != 0) {
        *icall = 0;
        initialEvaluation(did, X, U, DP, W, F, QZ, IUSER);
    }
    if ((active = sectionI(did)) != 0) *icall = 0;
    if ((active = sectionEPrime(did)) != 0) {
        *icall = 0;
        const int flag = did->eventOptional != 0 && IUSER[4] != 0 && *idemand == 4;
        // With initial still set, structuralCheck could zero the remembered parameters instead of
        // comparing them with the current ones. The flag is therefore cleared for this call and
        // restored right after it.
        did->initial = 0;
        initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 2,
                          flag);
        did->initial = 1;
        if (did->homotopyActive != 0) {
            // At lambda 1 or more the homotopy is finished: lambda is set to exactly 1 and
            // evaluation continues. At 0.5, say, the call ends with -996 unless an error code is
            // already present, and that code also makes equations_2 skip its work.
            if (did->lambda >= 1.0) {
                did->homotopyActive = 0;
                did->lambda = 1.0;
            } else {
                /* an accepted homotopy step: the block entry moves lambda on */
                if (did->errorCode == 0) did->errorCode = -996;
                *QiErr = did->errorCode;
                return;
            }
        }
    }
    if ((active = sectionD(did, 1, *idemand, *icall)) != 0) {
        *icall = 1;
        outputs(X, W, Y);
    }
    // The result left in active tells equations_2 whether to complete the derivative section, so
    // nothing after this may overwrite it.
    if ((active = sectionD(did, 2, *idemand, *icall)) != 0) {
        *icall = 2;
        derivativesFirstHalf(did, X, U, DP, W, F, QZ, IUSER);
    }
    if (did->errorCode != 0) *QiErr = did->errorCode;
}
