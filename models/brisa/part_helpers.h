/* part_helpers: the short call sequences the equation parts repeat: a
 * node's main block, a pipe's Dp, and upwind lags between two nodes'
 * states. */
#ifndef BRISA_PART_HELPERS_H
#define BRISA_PART_HELPERS_H

#include "families.h"

namespace brisa {

/* A member of an instance named in a lag text. */
inline Ref at(const NodeRecord& n, const char* member) { return {n.path, member}; }
inline Ref at(const HexRecord& x, const char* member) { return {x.path, member}; }

/* The stream of a flow element whose states h, xs, xw lie at these X. */
inline NodeStream stateStream(const double* X, int h, int xs, int xw)
{
    return {X[h], X[xs], X[xw]};
}

/* A node's main block from its port flows to der(vp), the frame cleared. */
inline void nodeBlock(const NodeRecord& n, const Eval& e, const double* mx, const NodeStream* in)
{
    nodeFlows(n, e, mx);
    nodeMix(n, e, in);
    nodeEnd(n, e);
}

/* The same with the port flows as other parts left them. */
inline void nodeBlockAsLeft(const NodeRecord& n, const Eval& e, const NodeStream* in)
{
    nodeBlock(n, e, &e.W[nodePortVector(n, 0)], in);
}

/* A sensor node's mixture with its temperature as output `output`; the
 * temperature call's frame stays installed. The node's der(vp) belongs to
 * another part. */
inline void sensorMixture(const NodeRecord& n, const Eval& e, const double* mx,
                          const NodeStream* in, int output)
{
    nodeFlows(n, e, mx);
    nodeMix(n, e, in);
    e.Y[output] = e.W[nodeT(n)];
}

/* The same with the frame cleared. */
inline void sensorTemperature(const NodeRecord& n, const Eval& e, const double* mx,
                              const NodeStream* in, int output)
{
    sensorMixture(n, e, mx, in, output);
    leaveCall();
}

/* der(vp) from the pressure equation already computed. */
inline void nodeRate(const NodeRecord& n, const Eval& e) { e.F[n.vp] = e.W[nodeDvp(n)]; }

/* Dp = pa - pb from the pipe's own pressure slots. */
inline void pipeDp(const PipeRecord& p, const Eval& e)
{
    e.W[pipeW(p, PIPE_Dp)] = e.W[pipeW(p, PIPE_pa)] - e.W[pipeW(p, PIPE_pb)];
}

inline int nodeState(const NodeRecord& n, PipeState s)
{
    return s == PIPE_h ? n.h : s == PIPE_xs ? n.xs : n.xw;
}

/* One upwind lag of a pipe between two nodes' states. */
inline void pipeFromNodes(const PipeRecord& p, const Eval& e, PipeState s, const NodeRecord& a,
                          const NodeRecord& b)
{
    static const char* const kMember[] = {"m", "Re", "h", "xw", "xs"};
    pipeUpwind(p, e, s, e.X[nodeState(a, s)], {a.path, kMember[s]}, e.X[nodeState(b, s)],
               {b.path, kMember[s]});
}

/* The same for a valve. */
inline void valveFromNodes(const ValveRecord& v, const Eval& e, ValveState s, const NodeRecord& a,
                           const NodeRecord& b)
{
    static const char* const kMember[] = {"AR", "m", "h", "xw", "xs", "vAR"};
    const PipeState p = s == VALVE_h ? PIPE_h : s == VALVE_xs ? PIPE_xs : PIPE_xw;
    valveUpwind(v, e, s, e.X[nodeState(a, p)], {a.path, kMember[s]}, e.X[nodeState(b, p)],
                {b.path, kMember[s]});
}

}  // namespace brisa

#endif /* BRISA_PART_HELPERS_H */
