/* node: the mixing volume (see families.h). Its pressure answers the net
 * flow with a damped second-order response; its content follows the
 * flow-weighted mixture of what enters with 10*cd.Timp. Every port feeds at
 * least cd.mmin of its stream into the mixture, so the mixing divisor never
 * falls below cd.mmin. */
#include "families.h"

#include <initializer_list>

#include "../common/quorlen/quorlen.h"
#include "kxruntime.h"
#include "kxruntime_glue.h"
#include "matrixop.h"

namespace brisa {

namespace {

// Decides both the slot layout around mnet and the medium passed to the temperature call: a Fixed
// node has no medium slot and passes the constant 30.
bool withMedium(const NodeRecord& n) { return n.kind != NodeKind::Fixed; }

/* Offset of mthrgh from mnet: the medium nodes keep T and medium below mnet. */
int mixBase(const NodeRecord& n) { return withMedium(n) ? n.mnet + 2 : n.mnet + 3; }

/* sumvec(n, v) over the port vector's W slots; the marks are released and
 * the frame cleared after the call. */
double portSum(const NodeRecord& n, const Eval& e, int vector)
{
    enterCall(n.sumText[vector]);
    // The vector is wrapped in place in W, so the sum covers exactly n.ports consecutive slots. It
    // is held in a plain double because the marks are released before the return.
    const double sum =
        Quorlen_Ma_sumvec(n.ports, RealTemporaryDense(&e.W[nodePortVector(n, vector)], 1, n.ports));
    PopAllMarks();
    return sum;
}

}  // namespace

int nodeDvp(const NodeRecord& n) { return n.mnet + 1; }
// T lies on either side of mnet depending on the kind: with mnet at 100 it is slot 98 for a node
// with a medium slot and 102 for a Fixed one.
int nodeT(const NodeRecord& n) { return withMedium(n) ? n.mnet - 2 : n.mnet + 2; }
// Fixed nodes get -1, which is no index into W, so test withMedium before using the result.
int nodeMedium(const NodeRecord& n) { return withMedium(n) ? n.mnet - 1 : -1; }
int nodeHbeg(const NodeRecord& n) { return n.kind == NodeKind::MediumStart ? n.mnet - 3 : -1; }
int nodeMthrgh(const NodeRecord& n) { return mixBase(n); }
int nodeQmix(const NodeRecord& n) { return mixBase(n) + 1; }
int nodeHmix(const NodeRecord& n) { return mixBase(n) + 2; }
int nodeXsmix(const NodeRecord& n) { return mixBase(n) + 3; }
int nodeXwmix(const NodeRecord& n) { return mixBase(n) + 4; }
// The vectors follow the five mixture slots back to back, each n.ports long. A Fixed node with
// mnet 100 and 3 ports has mthrgh at 103 and xwmix at 107, so vector 0 starts at 108, vector 1 at
// 111 and vector 4 at 117.
int nodePortVector(const NodeRecord& n, int v) { return mixBase(n) + 5 + v * n.ports; }

// First step of a node, since the content products and sums read both vectors written here. mx may
// point at the node's own flow vector, as nodeBlockAsLeft does; the copy then changes nothing.
void nodeFlows(const NodeRecord& n, const Eval& e, const double* mx)
{
    double* W = e.W;
    const int flows = nodePortVector(n, 0), inflows = nodePortVector(n, 1);
    for (int i = 0; i < n.ports; ++i) W[flows + i] = mx[i];
    // A port that carries flow out still counts with cd.mmin. If that were 0.001, flows of 0.5 and
    // -0.5 would give a net flow of 0 but a throughflow of 0.501.
    for (int i = 0; i < n.ports; ++i) W[inflows + i] = maxOf(W[flows + i], e.DP[CD_MMIN]);
}

void nodeStreamFlow(const NodeRecord& n, const Eval& e, NodeVector v, int k, double value)
{
    e.W[nodePortVector(n, v) + k] = e.W[nodePortVector(n, NODE_mxin) + k] * value;
}

// Needs one stream per port, in the order of the flows given to nodeFlows, and the mxin vector
// already filled.
void nodeStreamFlows(const NodeRecord& n, const Eval& e, const NodeStream* streams)
{
    for (int i = 0; i < n.ports; ++i) nodeStreamFlow(n, e, NODE_qin, i, streams[i].h);
    for (int i = 0; i < n.ports; ++i) nodeStreamFlow(n, e, NODE_xsin, i, streams[i].xs);
    for (int i = 0; i < n.ports; ++i) nodeStreamFlow(n, e, NODE_xwin, i, streams[i].xw);
}

// Reads all five port vectors, so flows and stream products must be complete. It leaves der(vp) in
// the node's dvp slot, not in F, and the temperature call's frame installed; nodeEnd finishes
// both.
void nodeMixture(const NodeRecord& n, const Eval& e)
{
    double* W = e.W;
    const double* DP = e.DP;
    if (withMedium(n)) W[nodeMedium(n)] = mediumEntry(DP, n.mediumIndex);
    const int dvp = nodeDvp(n);
    W[dvp] = 0;
    W[n.mnet] = portSum(n, e, 0);
    W[nodeMthrgh(n)] = portSum(n, e, 1);
    W[nodeQmix(n)] = portSum(n, e, 2);
    const char* const divisor = "max(@mthrgh, cd.mmin)";
    W[nodeHmix(n)] = guardedDiv(n.path, W[nodeQmix(n)], "@qmix",
                                maxOf(W[nodeMthrgh(n)], DP[CD_MMIN]), divisor);
    // The slot holds the plain sum first and is then divided in place, so it is a mixture value
    // only after the next statement.
    W[nodeXsmix(n)] = portSum(n, e, 3);
    W[nodeXsmix(n)] = guardedDiv(n.path, W[nodeXsmix(n)], "@xsmix",
                                 maxOf(W[nodeMthrgh(n)], DP[CD_MMIN]), divisor);
    W[nodeXwmix(n)] = portSum(n, e, 4);
    W[nodeXwmix(n)] = guardedDiv(n.path, W[nodeXwmix(n)], "@xwmix",
                                 maxOf(W[nodeMthrgh(n)], DP[CD_MMIN]), divisor);
    const double* X = e.X;
    enterCall(n.TText);
    // T comes from the states h, xs and xw, not from the mixture just computed, so it follows a
    // change in the inflow only as the lags move those states.
    W[nodeT(n)] = Quorlen_Med_Tx_0hx(withMedium(n) ? vrxIntegerPart(W[nodeMedium(n)]) : 30, X[n.h],
                                     X[n.xs], X[n.xw]);
    const double force = W[n.mnet] * DP[CD_P0];
    // A nonzero mnodex parameter replaces the common cd.mnode for this node; exactly zero selects
    // the common value.
    if (DP[n.mnodex] != 0) {
        W[dvp] = guardedDiv(n.path,
                            guardedDiv(n.path, force, "@mnet*cd.P0", DP[n.mnodex], "@mnodex") -
                                DP[CD_DAMP] * X[n.vp],
                            "@mnet*cd.P0/@mnodex-cd.damp*@vp", DP[CD_TIMP], "cd.Timp");
    } else {
        // Example: mnet 0.5, cd.P0 100000, cd.mnode 10, cd.damp 2, vp 100 and cd.Timp 0.5 give
        // (5000 - 200) / 0.5 = 9600.
        W[dvp] = guardedDiv(n.path,
                            guardedDiv(n.path, force, "@mnet*cd.P0", DP[CD_MNODE], "cd.mnode") -
                                DP[CD_DAMP] * X[n.vp],
                            "@mnet*cd.P0/cd.mnode-cd.damp*@vp", DP[CD_TIMP], "cd.Timp");
    }
}

void nodeMix(const NodeRecord& n, const Eval& e, const NodeStream* streams)
{
    nodeStreamFlows(n, e, streams);
    nodeMixture(n, e);
}

// Run after nodeMixture, whose dvp slot it copies and whose frame it clears.
void nodeEnd(const NodeRecord& n, const Eval& e)
{
    e.F[n.vp] = e.W[nodeDvp(n)];
    leaveCall();
}

// Second half of the pressure response: p integrates vp, and vp integrates the rate from
// nodeMixture.
void nodePressure(const NodeRecord& n, const Eval& e) { e.F[n.p] = e.X[n.vp]; }

// This lag and the two below read mixture slots, so nodeMixture must have refreshed them in the
// same call.
void nodeLagH(const NodeRecord& n, const Eval& e)
{
    e.F[n.h] = lag10(e, e.W[nodeHmix(n)], {n.path, "hmix"}, e.X[n.h], {n.path, "h"});
}

void nodeLagXs(const NodeRecord& n, const Eval& e)
{
    e.F[n.xs] = lag10(e, e.W[nodeXsmix(n)], {n.path, "xsmix"}, e.X[n.xs], {n.path, "xs"});
}

void nodeLagXw(const NodeRecord& n, const Eval& e)
{
    e.F[n.xw] = lag10(e, e.W[nodeXwmix(n)], {n.path, "xwmix"}, e.X[n.xw], {n.path, "xw"});
}

// For MediumStart nodes only: for other kinds nodeHbeg is -1 and the store would land before W.
void nodeStartEnthalpy(const NodeRecord& n, const Eval& e)
{
    enterCall(n.hbegText);
    e.W[nodeHbeg(n)] = Quorlen_Med_hx_0Tx(1, e.DP[n.Tbeg], 0, 0);
    leaveCall();
}

/* ---- the humidity-spray node -------------------------------------------- */

namespace {

// Offsets inside a port record of four doubles; the second record starts four slots after the
// first.
enum PortRecord { REC_flow, REC_h, REC_xs, REC_xw };

int spray(const SprayNodeRecord& n, SprayNodeSlot s) { return n.mspray + s; }

// A view onto W, not a copy: elements stored through it are what later calls read back.
RealArray sprayVector(const SprayNodeRecord& n, const Eval& e, SprayNodeSlot s)
{
    return RealTemporaryDense(&e.W[spray(n, s)], 1, 2);
}

/* Member m of both port records as a two-element vector. */
RealArray portMember(const SprayNodeRecord& n, const Eval& e, PortRecord m)
{
    return RealScalarArray(2, e.W[n.port + m], e.W[n.port + 4 + m]);
}

double spraySum(const SprayNodeRecord& n, const Eval& e, int vector)
{
    // The order matches sumText and the vector numbers used by sprayNodeMain; change them
    // together.
    static const SprayNodeSlot kVectors[5] = {SPRAY_mx, SPRAY_mxin, SPRAY_qin, SPRAY_xsin,
                                              SPRAY_xwin};
    enterCall(n.sumText[vector]);
    const double sum = Quorlen_Ma_sumvec(2, sprayVector(n, e, kVectors[vector]));
    PopAllMarks();
    return sum;
}

/* vector[i] = mxin[i] * (member m of port record i), under the frame of the
 * port contents, at once replaced by the empty frame. */
void portContent(const SprayNodeRecord& n, const Eval& e, int i, SprayNodeSlot vector,
                 PortRecord m)
{
    // i counts from 1 here, unlike the zero-based ports of the plain node.
    enterCall(n.mxinFrame);
    enterCall("");
    SetRealElement(RealElement(sprayVector(n, e, SPRAY_mxin), i) *
                       RealElement(portMember(n, e, m), i),
                   sprayVector(n, e, vector), i);
    PopAllMarks();
}

}  // namespace

// mspray and hspray must already be in W, because they are only read here. The results feed
// sprayNodeCondensation and the lags.
void sprayNodeMain(const SprayNodeRecord& n, const Eval& e)
{
    double* W = e.W;
    const double* DP = e.DP;
    for (SprayNodeSlot v : {SPRAY_mx, SPRAY_mxin, SPRAY_qin, SPRAY_xsin, SPRAY_xwin}) {
        RealFillAssign(sprayVector(n, e, v), 0);
        PopAllMarks();
    }
    for (int i = 1; i <= 2; ++i) {
        enterCall("");
        // The records count flow with the opposite sign: -0.4 in a record becomes an inflow of 0.4
        // in mx.
        SetRealElement(-RealElement(portMember(n, e, REC_flow), i), sprayVector(n, e, SPRAY_mx), i);
        PopAllMarks();
    }
    for (int i = 1; i <= 2; ++i) {
        enterCall(n.mxFrame);
        // mxin must be stored before the three portContent calls, which multiply by it.
        SetRealElement(maxOf(RealElement(sprayVector(n, e, SPRAY_mx), i), DP[CD_MMIN]),
                       sprayVector(n, e, SPRAY_mxin), i);
        PopAllMarks();
        portContent(n, e, i, SPRAY_qin, REC_h);
        portContent(n, e, i, SPRAY_xsin, REC_xs);
        portContent(n, e, i, SPRAY_xwin, REC_xw);
    }
    const double mspray = W[spray(n, SPRAY_mspray)];
    /* the separated water mixes in but is not counted in the net flow */
    W[spray(n, SPRAY_mnet)] = spraySum(n, e, 0);
    W[spray(n, SPRAY_mthrgh)] = spraySum(n, e, 1) + mspray;
    W[spray(n, SPRAY_qmix)] = spraySum(n, e, 2) + mspray * W[spray(n, SPRAY_hspray)];
    const char* const divisor = "max(@mthrgh, cd.mmin)";
    const double through = maxOf(W[spray(n, SPRAY_mthrgh)], DP[CD_MMIN]);
    W[spray(n, SPRAY_hmix)] =
        guardedDiv(n.path, W[spray(n, SPRAY_qmix)], "@qmix", through, divisor);
    // The spray adds nothing to xs but is part of the divisor, so it dilutes xsmix.
    W[spray(n, SPRAY_xsmix)] = spraySum(n, e, 3);
    W[spray(n, SPRAY_xsmix)] = guardedDiv(n.path, W[spray(n, SPRAY_xsmix)], "@xsmix",
                                          maxOf(W[spray(n, SPRAY_mthrgh)], DP[CD_MMIN]), divisor);
    // All of the spray counts as xw. With mxin 0.4 and 0.01, mspray 0.09 and dry ports, xwmix is
    // 0.09 / 0.5 = 0.18.
    W[spray(n, SPRAY_xwmix)] = spraySum(n, e, 4) + mspray;
    W[spray(n, SPRAY_xwmix)] = guardedDiv(n.path, W[spray(n, SPRAY_xwmix)], "@xwmix",
                                          maxOf(W[spray(n, SPRAY_mthrgh)], DP[CD_MMIN]), divisor);
    // Written straight to F with the common cd.mnode; this node has no own mnodex and no nodeEnd
    // step.
    e.F[n.vp] = guardedDiv(n.path,
                           guardedDiv(n.path, W[spray(n, SPRAY_mnet)] * DP[CD_P0], "@mnet*cd.P0",
                                      DP[CD_MNODE], "cd.mnode") -
                               DP[CD_DAMP] * e.X[n.vp],
                           "@mnet*cd.P0/cd.mnode-cd.damp*@vp", DP[CD_TIMP], "cd.Timp");
}

// Run after sprayNodeMain and before the xs and xw lags. It has no leaveCall, so the caller must
// clear the frame where that matters.
void sprayNodeCondensation(const SprayNodeRecord& n, const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    enterCall(n.TText);
    W[spray(n, SPRAY_T)] = Quorlen_Med_Tx_0hx(30, X[n.h], X[n.xs], X[n.xw]);
    enterCall(n.xcondText);
    W[spray(n, SPRAY_xcond)] = Quorlen_Med_xcndsatx_0pTx(
        30, X[n.p], W[spray(n, SPRAY_T)], W[spray(n, SPRAY_xsmix)], W[spray(n, SPRAY_xwmix)]);
}

void sprayNodeLagXw(const SprayNodeRecord& n, const Eval& e)
{
    const double* W = e.W;
    e.F[n.xw] = guardedDiv(n.path, W[spray(n, SPRAY_xwmix)] + W[spray(n, SPRAY_xcond)] - e.X[n.xw],
                           "@xwmix+@xcond-@xw", e.DP[CD_TIMP], "cd.Timp");
}

void sprayNodeLagXs(const SprayNodeRecord& n, const Eval& e)
{
    const double* W = e.W;
    e.F[n.xs] = guardedDiv(n.path, W[spray(n, SPRAY_xsmix)] - W[spray(n, SPRAY_xcond)] - e.X[n.xs],
                           "@xsmix-@xcond-@xs", e.DP[CD_TIMP], "cd.Timp");
}

void sprayNodeLagH(const SprayNodeRecord& n, const Eval& e)
{
    e.F[n.h] = lag(e, e.W[spray(n, SPRAY_hmix)], {n.path, "hmix"}, e.X[n.h], {n.path, "h"});
}

void sprayNodePressure(const SprayNodeRecord& n, const Eval& e) { e.F[n.p] = e.X[n.vp]; }

}  // namespace brisa
