/* turbine: see turbine.h. */
#include "turbine.h"

#include "../common/quorlen/quorlen.h"

namespace brisa {

namespace {
/* X of Tut, xw, xs; W of the outlet enthalpy. */
enum { TURB_Tut = 308, TURB_xw = 309, TURB_xs = 310, TURB_hOut = 1316 };
}  // namespace

void turbineOutletEnthalpy(const Eval& e)
{
    const double* X = e.X;
    enterCall("Quorlen.Med.h_Tx(30, ECS.pack.turb.Tut, ECS.pack.turb.xs, ECS.pack.turb.xw)");
    e.W[TURB_hOut] = Quorlen_Med_hx_0Tx(30, X[TURB_Tut], X[TURB_xs], X[TURB_xw]);
}

}  // namespace brisa
