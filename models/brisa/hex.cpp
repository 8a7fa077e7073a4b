/* hex: the property group of a heat exchanger (see families.h): pressure
 * differences, port temperatures, the exchanger calculation and the outlet
 * enthalpies. Each library call replaces the previous call's frame, so a
 * failing slope division reports the exchanger call. */
#include "families.h"

#include "../common/quorlen/quorlen.h"

namespace brisa {

namespace {

enum Port { H1, H2, C1, C2 };
enum Member { P, H, XS, XW };

int portSlot(const HexRecord& x, Port port, Member m) { return x.port + 4 * port + m; }

double portTemperature(const HexRecord& x, const Eval& e, Port port, int medium)
{
    const double* W = e.W;
    enterCall(x.TTexts[port]);
    return Quorlen_Med_Tx_0hx(medium, W[portSlot(x, port, H)], W[portSlot(x, port, XS)],
                              W[portSlot(x, port, XW)]);
}

}  // namespace

void hexProperties(const HexRecord& x, const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    const double* DP = e.DP;
    W[x.dph] = W[portSlot(x, H1, P)] - W[portSlot(x, H2, P)];
    W[x.dpc] = W[portSlot(x, C1, P)] - W[portSlot(x, C2, P)];
    const int flh = mediumCode(W[x.flh]), flc = mediumCode(W[x.flc]);
    W[x.Th1] = portTemperature(x, e, H1, flh);
    W[x.Th2] = portTemperature(x, e, H2, flh);
    W[x.Tc1] = portTemperature(x, e, C1, flc);
    W[x.Tc2] = portTemperature(x, e, C2, flc);
    enterCall(x.callText);
    const HxMxCalc2Result r = Quorlen_SS_HxMxCalc2(
        DP[x.dp], DP[x.dp + 1], DP[x.dp + 2], DP[x.dp + 3], DP[x.dp + 4], DP[x.dp + 5],
        DP[x.dp + 6], DP[x.dp + 7], DP[x.dp + 8], mediumCode(DP[x.dp + 9]), flh, flc, X[x.Reh],
        X[x.Rec], X[x.mh], X[x.mc], W[portSlot(x, H1, P)], W[portSlot(x, H2, P)],
        W[portSlot(x, C1, P)], W[portSlot(x, C2, P)], 0.0, 0.0, X[x.Tmh], X[x.Tmc],
        DP[CD_MMIN], DP[CD_DPLIN]);
    const double fields[19] = {r.effh, r.dpdmh, r.dpdmc, r.Cph,  r.Cpc,    r.hah,   r.hac,
                               r.RehClc, r.RecClc, r.fh, r.fc, r.zdph, r.zdpc, r.myh,
                               r.myc, r.ah, r.ac, r.stpr23h, r.stpr23c};
    for (int k = 0; k < 19; ++k) W[x.result[k]] = fields[k];
    W[x.dphRatio] = guardedDiv(x.path, W[x.dph], "@dph", W[x.result[1]], "@dpdmh");
    W[x.dpcRatio] = guardedDiv(x.path, W[x.dpc], "@dpc", W[x.result[2]], "@dpdmc");
    enterCall(x.hTexts[0]);
    W[x.hOutHot] = Quorlen_Med_hx_0Tx(flh, X[x.Thut], X[x.xsh], X[x.xwh]);
    enterCall(x.hTexts[1]);
    W[x.hOutCold] = Quorlen_Med_hx_0Tx(flc, X[x.Tcut], X[x.xsc], X[x.xwc]);
}

}  // namespace brisa
