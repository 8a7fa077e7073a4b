/* transport: see transport.h. */
#include "transport.h"

namespace brisa {

void upwindLag(const Eval& e, const FlowDirection& d, double dp, int state, Ref stateName,
               double a, Ref aName, double b, Ref bName)
{
    const bool fromA = relation(e, d.rel, dp, 0, d.text, d.crossText, 1, 1);
    e.F[state] = fromA ? lag(e, a, aName, e.X[state], stateName)
                       : lag(e, b, bName, e.X[state], stateName);
}

// The three branches nearly meet: at Ma = 0.7 the power form gives about 0.990, and at 1.5 it
// gives about 0.886 where the line gives 0.8855. At Ma = 1 the result is 0.9917 - 0.0118 = 0.9799.
double ramRecovery(const Eval& e, int below, int upTo)
{
    const double Ma = e.W[2];
    if (relation(e, below, Ma, 0.7, "fd.Ma < 0.7", "(fd.Ma)-(0.7)", 1, 0)) return 0.99;
    if (relation(e, upTo, 1.5, Ma, "1.5 >= fd.Ma", "(1.5)-(fd.Ma)", 1, 1))
        return 0.9917 - guardedPow("fd", Ma, "fd.Ma", 5.4, "5.4") * 0.0118;
    return 1.61 - Ma * 0.483;
}

}  // namespace brisa
