// Quorlen compact heat-exchanger calculation: from the core geometry, the two
// streams' media, flows, pressures, mean temperatures and the Reynolds numbers
// the component iterates, the conductances of both sides, the linearised
// pressure-drop slopes, the recomputed Reynolds numbers and a cross-flow
// effectiveness. The calling component closes the loops (its Reynolds numbers
// converge to the recomputed ones, its flows are pressure drop over slope).
#include "quorlen.h"

#include <cmath>

#include "kxruntime.h"
#include "kxruntime_math.h"
#include "quorlen_frame.h"

namespace {

// What one side of the core sees.
struct SideInput {
    int medium;
    double p1, p2, dp0;
    double T;
    double re;
    double m;            // flow magnitude, at least mmin
    double heightShare;  // part of the core height taken by the side
    double flowWidth;
    double flowLength;
    double Dh;
};

struct SideResult {
    double cp, my, ha, dpdm, reClc, f, zdp, a, stpr23;
};

// The order of the steps decides which guard fails first; keep it.
SideResult side(const SideInput& s, double Kst, double Kexp, double fgst, double mmin,
                double DPlin)
{
    SideResult r;
    const double pmean = (s.p1 + s.p2) / 2.0;
    const double dp = s.p1 - s.p2 + s.dp0;
    r.cp = Quorlen_Med_Cpx_0T(s.medium, s.T);
    r.my = Quorlen_Med_myx_0T(s.medium, s.T);
    const double la = Quorlen_Med_lax_0T(s.medium, s.T);
    const double pr = std::fabs(divGuarded(r.cp * r.my, "cp*my", la, "la"));
    const double ro = Quorlen_Med_rhox_0Tp(s.medium, s.T, pmean);
    const double pr23 = powGuarded(std::fabs(pr), "abs(pr)", 0.67, "0.67");
    r.a = s.heightShare * s.flowWidth;
    const double v = r.a * s.flowLength;
    const double aht = divGuarded(4.0 * v, "4*v", s.Dh, "Dh");
    r.stpr23 = Kst * powGuarded(std::fabs(s.re / 1000.0), "abs(re/1000)", -Kexp, " -Kexp");
    const double alpha =
        divGuarded(divGuarded(r.stpr23 * s.m, "stpr23*m", r.a, "a") * r.cp, "stpr23*m/a*cp",
                   pr23, "pr23");
    r.ha = alpha * aht;
    r.f = fgst * r.stpr23;
    r.zdp = std::fabs(divGuarded(r.f * aht, "f*aht", r.a, "a"));
    // The flow at which the quadratic loss equals DPlin.
    const double m0 =
        r.a * sqrtGuarded(std::fabs(divGuarded(2.0 * ro * DPlin, "2*ro*DPlin", r.zdp, "zdp")),
                          "abs(2*ro*DPlin/zdp)");
    const double linear = divGuarded(DPlin, "DPlin", sqrtGuarded(m0 * m0 + mmin * mmin, "m0^2+mmin^2"),
                                     "sqrt(m0^2+mmin^2)");
    if (std::fabs(dp) > DPlin) {
        const double ma = divGuarded(s.m, "m", r.a, "a");
        r.dpdm = divGuarded(divGuarded(r.zdp, "zdp", 2.0 * ro, "2*ro") * (ma * ma),
                            "zdp/(2*ro)*(m/a)^2", s.m, "m");
    } else {
        r.dpdm = linear;
    }
    r.reClc = std::fabs(
        divGuarded(divGuarded(s.m, "m", r.a, "a") * s.Dh, "m/a*Dh", r.my, "my"));
    return r;
}

}  // namespace

extern "C" HxMxCalc2Result Quorlen_SS_HxMxCalc2(double Kst, double Kexp, double fgst, double h,
                                                double b, double l, double hotrat, double Dhh,
                                                double Dhc, int typ, int flh, int flc,
                                                double Reh, double Rec, double mh, double mc,
                                                double ph1, double ph2, double pc1, double pc2,
                                                double dph0, double dpc0, double Tmh, double Tmc,
                                                double mmin, double DPlin)
{
    quorlen::FunctionFrame frame;
    quorlen::enterFunction(frame, "Quorlen.SS.HxMxCalc2");
    const MemoryMark mark = PushMark();

    // typ splits the hot side's flow width into passes of full core width.
    const SideInput hot{flh,
                        ph1,
                        ph2,
                        dph0,
                        Tmh,
                        Reh,
                        RealBmax(std::fabs(mh), mmin),
                        hotrat * h,
                        divGuarded(l, "l", static_cast<double>(typ), "typ"),
                        static_cast<double>(typ) * b,
                        Dhh};
    const SideResult H = side(hot, Kst, Kexp, fgst, mmin, DPlin);
    const SideInput cold{flc,  pc1, pc2, dpc0, Tmc, Rec, RealBmax(std::fabs(mc), mmin),
                         (1.0 - hotrat) * h, b, l, Dhc};
    const SideResult C = side(cold, Kst, Kexp, fgst, mmin, DPlin);

    const double ua = divGuarded(
        1.0, "1", divGuarded(1.0, "1", H.ha, "hah") + divGuarded(1.0, "1", C.ha, "hac"),
        "1/hah+1/hac");
    // Capacity rates of the true flows; a tie makes the hot side the minimum side.
    const double C1 = std::fabs(mh) * H.cp;
    const double C2 = std::fabs(mc) * C.cp;
    const bool hotIsMin = C2 >= C1;
    const double Cmin = hotIsMin ? C1 : C2;
    const double Cmax = hotIsMin ? C2 : C1;
    const double G = divGuarded(ua, "ua", Cmin, "Cmin");
    const double R = divGuarded(Cmin, "Cmin", Cmax, "Cmax");
    // Cross flow, one formula with the minimum stream mixed and one with the
    // maximum stream mixed; their mean.
    const double e1 =
        1.0 - Corvane_exp(-divGuarded(1.0 - Corvane_exp(-G * R), "G", R, "R"));
    const double e2 =
        divGuarded(1.0 - Corvane_exp(-R * (1.0 - Corvane_exp(-G))), "1-exp( -G*R)", R, "R");
    const double eps = (e1 + e2) / 2.0;

    HxMxCalc2Result result;
    result.effh = hotIsMin ? eps : eps * R;
    result.dpdmh = H.dpdm;
    result.dpdmc = C.dpdm;
    result.Cph = H.cp;
    result.Cpc = C.cp;
    result.hah = H.ha;
    result.hac = C.ha;
    result.RehClc = H.reClc;
    result.RecClc = C.reClc;
    result.fh = H.f;
    result.fc = C.f;
    result.zdph = H.zdp;
    result.zdpc = C.zdp;
    result.myh = H.my;
    result.myc = C.my;
    result.ah = H.a;
    result.ac = C.a;
    result.stpr23h = H.stpr23;
    result.stpr23c = C.stpr23;

    PopMark(mark);
    quorlen::leaveFunction(frame);
    return result;
}
