/* transport: forms of the later equation parts that no family record
 * carries: the transport lag of an element whose flow-direction relation is
 * its own (ejector branches, heat-exchanger sides), the ram inlet's
 * pressure recovery, and a copy of a table row with the slots a part
 * places. */
#ifndef BRISA_TRANSPORT_H
#define BRISA_TRANSPORT_H

#include "families.h"

namespace brisa {

/* A flow-direction relation "<dp> >= 0" with its texts. */
struct FlowDirection {
    int rel;
    const char* text;
    const char* crossText;
};

/* der(state) towards a while the relation on dp holds, else towards b, with
 * cd.Timp; the relation is evaluated afresh. */
void upwindLag(const Eval& e, const FlowDirection& d, double dp, int state, Ref stateName,
               double a, Ref aName, double b, Ref bName);

/* The ram inlet's pressure-recovery factor from fd.Ma: 0.99 while "fd.Ma <
 * 0.7" holds (relation below), else 0.9917 - 0.0118*Ma^5.4 while "1.5 >=
 * fd.Ma" holds (relation upTo, evaluated only then), else 1.61 - 0.483*Ma. */
double ramRecovery(const Eval& e, int below, int upTo);

/* A pipe row with the states, parameters and relations a part places. */
constexpr PipeRecord placedPipe(const PipeRecord& row, int x, int dp, int relDp, int relQ)
{
    PipeRecord p = row;
    p.x = x;
    if (dp >= 0) p.dp = dp;
    p.relDp = relDp;
    p.relQ = relQ;
    return p;
}

}  // namespace brisa

#endif /* BRISA_TRANSPORT_H */
