/* equations_2 (kalmo): the second equation part. The second half of the
 * derivative section that equations_1 opens (heat exchanger, pipes B and C,
 * the nodes, pump, filters and the pipes' delay and temperature lags), the
 * event section (velocities, temperatures, port copies), and the parameter
 * check that closes every evaluation.
 *
 * Divisions by time constants and capacities multiply by reciprocals cached
 * in the model arrays, formed again only when parameters changed. No state
 * of its own. */
#include "equations.h"

using namespace kalmo;

namespace {

// Must follow derivativesFirstHalf in the same evaluation: it reuses the node, pipe and heat
// exchanger values left in W and the reciprocals that half has cached.
void derivativesSecondHalf(VRXInstanceData* did, const double* X, const double* U,
                           const double* DP, double* W, double* F, double* QZ, const int* iuser)
{
    const int parametersChanged = did->parametersChanged;
    double* recipTimpSlot = &cached(did, KALMO_MA_INV_TIMP);
    // Read straight from the slot without cachedInverse, because derivativesFirstHalf has already
    // refreshed it for the current parameters.
    const double recipTimp = *recipTimpSlot;

    // Lag 9 was handled at the end of the first half, so the sequence 9, 1, 5, 4, 8 of the initial
    // evaluation continues here.
    for (int state : {1, 5, 4, 8}) kalmoHexLag(state, X, DP, W, F, recipTimpSlot);
    kalmoHexEffectiveness(X, W);
    kalmoHexTemperatureDerivatives(X, DP, W, F, &cached(did, KALMO_MA_INV_HEX_MCP),
                                   parametersChanged);

    const KalmoPipe* c = &kalmoPipeC;
    kalmoPipeFlowLaw(c, DP, W, &cached(did, KALMO_MA_PIPEC_FLOW));
    kalmoPipeDerM(c, X, DP, W, F, recipTimpSlot);
    kalmoPipeDerRe(c, X, DP, W, F, recipTimpSlot);
    // Uses the stored der(pipeC.h). The memory takes its new value from F[52] only in the closing
    // check, after this section has run.
    kalmoPipeDerH(c, X, W, F, VRX_derivativeCurrent(did)[KALMO_REMEMBER_PIPEC_H], iuser[1]);
    kalmoPipeDerDpg(c, X, DP, W, F, recipTimpSlot);

    F[45] = X[46];
    nodeAirOutletPorts(X, W);
    nodeMixing(kNodeAirOutlet, DP, W);
    // Forms the reciprocal before kalmoCoolinPackAirPressure receives the address of the same
    // slot. DP[27] starts at 0.01, which gives 100.
    const double recipMnode = cachedInverse(did, KALMO_MA_INV_MNODE, DP[27], "cd.mnode");
    nodeDerVp(kNodeAirOutlet, X, DP, W, F, recipMnode, recipTimp);

    kalmoHexLag(7, X, DP, W, F, recipTimpSlot);
    kalmoCoolinPackAirPressure(X, DP, W, F, &cached(did, KALMO_MA_INV_MNODE), recipTimpSlot,
                               &cached(did, KALMO_MA_COOLIN_ABS_MNET));
    kalmoHexLag(0, X, DP, W, F, recipTimpSlot);
    nodeDerH(kNodeAirOutlet, X, W, F, recipTimp);
    kalmoHexLag(6, X, DP, W, F, recipTimpSlot);

    nodeDerVp(kNodeHEXToPipeA, X, DP, W, F, recipMnode, recipTimp);
    F[37] = X[38];

    kalmoPumpEnergy(did, X, DP, W, F, QZ, iuser);

    const KalmoPipe* b = &kalmoPipeB;
    kalmoPipeDerTw(b, X, DP, W, F, &cached(did, KALMO_MA_INV_PIPEB_MCP), parametersChanged);
    kalmoPipeDerRe(b, X, DP, W, F, recipTimpSlot);
    kalmoPipeFlowLaw(b, DP, W, &cached(did, KALMO_MA_PIPEB_FLOW));
    kalmoPipeDerM(b, X, DP, W, F, recipTimpSlot);
    kalmoPipeDerDpg(b, X, DP, W, F, recipTimpSlot);
    kalmoPipeDerH(b, X, W, F, VRX_derivativeCurrent(did)[KALMO_REMEMBER_PIPEB_H], iuser[1]);

    nodeDerVp(kNodePumpToHEX, X, DP, W, F, recipMnode, recipTimp);
    F[34] = X[35];
    kalmoPumpBodyDerivative(DP, W, F);

    filterCached(kPambFilt, KALMO_MA_INV_PAMB_T, U[3], X, DP, W, F, did);
    // The four ambient filters use consecutive slots, 27 to 30, so the offset must match the order
    // Pamb, Tamb, Ma, Alt.
    filterCached(kTambFilt, KALMO_MA_INV_PAMB_T + 1, U[2], X, DP, W, F, did);
    filterCached(kMaFilt, KALMO_MA_INV_PAMB_T + 2, U[1], X, DP, W, F, did);
    filterCached(kAltFilt, KALMO_MA_INV_PAMB_T + 3, U[0], X, DP, W, F, did);

    const KalmoPipe* a = &kalmoPipeA;
    kalmoPipeDerDelayTime(a, X, DP, W, F, recipTimpSlot);
    // Evaluated once, ahead of the three kalmoPipeDerTextFd calls.
    totalTemperature(X, W);
    kalmoPipeDerTextFd(a, X, DP, W, F, &cached(did, KALMO_MA_INV_PIPEA_TAO), parametersChanged);
    kalmoPipeDerDelayTime(b, X, DP, W, F, recipTimpSlot);
    // Pipes A, B and C use slots 31, 32 and 33, hence the offsets 1 and 2 from pipe A's slot.
    kalmoPipeDerTextFd(b, X, DP, W, F, &cached(did, KALMO_MA_INV_PIPEA_TAO + 1),
                       parametersChanged);

    kalmoPhSrcEnthalpyLag(X, DP, W, F, recipTimpSlot);
    kalmoCoolinPackAirEnthalpyLag(X, DP, W, F, recipTimpSlot);

    kalmoPipeDerDelayTime(c, X, DP, W, F, recipTimpSlot);
    kalmoPipeDerTextFd(c, X, DP, W, F, &cached(did, KALMO_MA_INV_PIPEA_TAO + 2),
                       parametersChanged);

    W[280] = -W[544];
}

/* Quantities needed only at level 3 and in events. */
void eventQuantities(const double* X, const double* DP, double* W)
{
    kalmoPipeVelocity(&kalmoPipeA, X, DP, W);
    kalmoPipeVelocity(&kalmoPipeB, X, DP, W);
    W[228] = W[227] - 273.0;
    W[255] = mediumT_h("Quorlen.Med.T_h(nodePumpToHEX.medium, nodePumpToHEX.h)", W[256], X[36]);
    W[281] = mediumT_h("Quorlen.Med.T_h(phSrc.medium, phSrc.hut)", W[282], X[40]);
    W[283] = mediumT_h("Quorlen.Med.T_h(coolinPackAir.medium, coolinPackAir.hut)", W[285], X[42]);
    kalmoPipeVelocity(&kalmoPipeC, X, DP, W);

    /* port copies, target then source */
    static constexpr int kCopies[][2] = {
        {631, 198}, {629, 157}, {638, 198}, {636, 157}, {538, 9}, {536, 7}, {545, 9}, {543, 7},
        {263, 4},   {261, 2},   {270, 4},   {268, 2},   {242, 1}, {240, 0}, {249, 1}, {247, 0}};
    // No target index is also a source, so the order of the pairs has no effect. Each source feeds
    // two targets; W[198], for example, goes to W[631] and W[638].
    for (const auto& c : kCopies) W[c[0]] = W[c[1]];

    // These copies reverse the sign of a state: X[17] = 0.1 gives W[100] = -0.1.
    W[8] = -X[7];
    W[3] = -X[6];
    W[100] = -X[17];
    W[158] = -X[24];
    W[216] = -X[31];
}

}  // namespace

extern "C" void equations_2(int* idemand, int* icall, double* time, double* X, double* XD,
                            double* U, double* DP, int* IP, int* LP, double* F, double* Y,
                            double* W, double* QZ, double* DUSER, int* IUSER, char** CUSER,
                            VRXInstanceData* did, int* QiErr)
{
    // Tested again although equations_0 has done so, because equations_1 may have set an error
    // meanwhile, such as -996 for an unfinished homotopy.
    if (did->restartRequest == 0 && (*QiErr == 0 || *QiErr == -999)) {
        int& active = did->sectionActive;
        // active still holds the level 2 result from equations_1, so both halves of the derivative
        // section run or neither does.
        if (active != 0) derivativesSecondHalf(did, X, U, DP, W, F, QZ, IUSER);
        if ((active = sectionD(did, 3, *idemand, *icall)) != 0) {
            *icall = 3;
            eventQuantities(X, DP, W);
        }
        // The closing check does not depend on a section test, so it runs at any demand level. It
        // comes last because derivativeMemory copies F[21], F[28] and F[52], which must be
        // complete by then.
        active = 1;
        const int flag = did->eventOptional != 0 && IUSER[4] != 0 && *idemand == 4;
        // Kind 1 marks the closing check, against kind 2 in equations_1. Outside an initial call,
        // with oneIteration at 2, 3 or 5, structuralCheck then reports a changed parameter but
        // keeps the old remembered value.
        initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, did, 1,
                          flag);
        PopAllMarks();
    }
    // Placed outside the guard so that a stored error code reaches the caller even when the work
    // above was skipped. A zero errorCode leaves *QiErr as it was.
    if (did->errorCode != 0) *QiErr = did->errorCode;
}
