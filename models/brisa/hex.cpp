/* hex: the property group of a heat exchanger (see families.h): pressure
 * differences, port temperatures, the exchanger calculation and the outlet
 * enthalpies. Each library call replaces the previous call's frame, so a
 * failing slope division reports the exchanger call. */
#include "families.h"

#include <cmath>

#include "../common/quorlen/quorlen.h"
#include "kxruntime_math.h"

namespace brisa {

namespace {

enum Port { H1, H2, C1, C2 };
enum Member { P, H, XS, XW };

// Each port record takes four consecutive W slots, so the enumerator orders above are the layout
// itself: C1 with XW gives port + 4*2 + 3 = port + 11, the slot HW_c1xw names further down.
int portSlot(const HexRecord& x, Port port, Member m) { return x.port + 4 * port + m; }

// The frame goes in before the library call so that an error raised inside it carries this port's
// text. It is not cleared here; the next enterCall replaces it.
double portTemperature(const HexRecord& x, const Eval& e, Port port, int medium)
{
    const double* W = e.W;
    enterCall(x.TTexts[port]);
    return Quorlen_Med_Tx_0hx(medium, W[portSlot(x, port, H)], W[portSlot(x, port, XS)],
                              W[portSlot(x, port, XW)]);
}

}  // namespace

// Fills the W values that the derivative functions below read through fixed offsets from x.w,
// while this function writes through the record's own indices. Both must address the same slots,
// so a record has to be filled in consistently.
void hexProperties(const HexRecord& x, const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    const double* DP = e.DP;
    W[x.dph] = W[portSlot(x, H1, P)] - W[portSlot(x, H2, P)];
    W[x.dpc] = W[portSlot(x, C1, P)] - W[portSlot(x, C2, P)];
    const int flh = vrxIntegerPart(W[x.flh]), flc = vrxIntegerPart(W[x.flc]);
    W[x.Th1] = portTemperature(x, e, H1, flh);
    W[x.Th2] = portTemperature(x, e, H2, flh);
    W[x.Tc1] = portTemperature(x, e, C1, flc);
    W[x.Tc2] = portTemperature(x, e, C2, flc);
    enterCall(x.callText);
    // Flows and Reynolds numbers go in as states, and the fresh values RehClc and RecClc come back
    // as results. The lags later pull the states towards them, so no iteration is needed here.
    const HxMxCalc2Result r = Quorlen_SS_HxMxCalc2(
        DP[x.dp], DP[x.dp + 1], DP[x.dp + 2], DP[x.dp + 3], DP[x.dp + 4], DP[x.dp + 5],
        DP[x.dp + 6], DP[x.dp + 7], DP[x.dp + 8], vrxIntegerPart(DP[x.dp + 9]), flh, flc, X[x.Reh],
        X[x.Rec], X[x.mh], X[x.mc], W[portSlot(x, H1, P)], W[portSlot(x, H2, P)],
        W[portSlot(x, C1, P)], W[portSlot(x, C2, P)], 0.0, 0.0, X[x.Tmh], X[x.Tmc],
        DP[CD_MMIN], DP[CD_DPLIN]);
    // The order must match result[] in the record: entry k is stored in W[x.result[k]], and the
    // slope divisions below rely on entries 1 and 2 being dpdmh and dpdmc.
    const double fields[19] = {r.effh, r.dpdmh, r.dpdmc, r.Cph,  r.Cpc,    r.hah,   r.hac,
                               r.RehClc, r.RecClc, r.fh, r.fc, r.zdph, r.zdpc, r.myh,
                               r.myc, r.ah, r.ac, r.stpr23h, r.stpr23c};
    for (int k = 0; k < 19; ++k) W[x.result[k]] = fields[k];
    // All 19 fields are already stored when this guard can fail, but a failure leaves the function
    // at once and the outlet enthalpies keep their old values. With dph = 200 and dpdmh = 50 the
    // ratio is 4.
    W[x.dphRatio] = guardedDiv(x.path, W[x.dph], "@dph", W[x.result[1]], "@dpdmh");
    W[x.dpcRatio] = guardedDiv(x.path, W[x.dpc], "@dpc", W[x.result[2]], "@dpdmc");
    enterCall(x.hTexts[0]);
    // The enthalpy follows the lagged state Thut, not the target ThutClc, so the outlet changes
    // smoothly when the flow direction switches.
    W[x.hOutHot] = Quorlen_Med_hx_0Tx(flh, X[x.Thut], X[x.xsh], X[x.xwh]);
    enterCall(x.hTexts[1]);
    W[x.hOutCold] = Quorlen_Med_hx_0Tx(flc, X[x.Tcut], X[x.xsc], X[x.xwc]);
}

}  // namespace brisa

namespace brisa {

namespace {

/* Members of the derivative group, from the record's bases. */
enum HexW { HW_c1xs = 10, HW_c1xw = 11, HW_c2xs = 14, HW_c2xw = 15, HW_Th1 = 20, HW_Tc1 = 21,
            HW_dph = 24, HW_dpc = 25, HW_Th2 = 26, HW_Tc2 = 27, HW_ThutClc = 28, HW_TcutClc = 29,
            HW_RehClc = 34, HW_RecClc = 35, HW_mhClc = 36, HW_mcClc = 37, HW_hahClc = 47,
            HW_hacClc = 48, HW_ntuh = 49, HW_ntuc = 50, HW_Cph = 51, HW_Cpc = 52, HW_MCph = 55,
            HW_Thin = 57, HW_Tcin = 58, HW_TmhClc = 59, HW_TmcClc = 60, HW_qhh = 61,
            HW_qhc = 62, HW_qcc = 63, HW_qch = 64 };
// State offsets from x.x. kStates below is indexed by these values, so both lists must keep the
// same order or failure texts name the wrong state.
enum HexX { HX_mh, HX_mc, HX_Thut, HX_Tcut, HX_xwh, HX_xsh, HX_xwc, HX_xsc, HX_Twh, HX_Twc,
            HX_Reh, HX_Rec, HX_hah, HX_hac, HX_Tmh, HX_Tmc };

const char* const kStates[] = {"mh",  "mc",  "Thut", "Tcut", "xwh", "xsh", "xwc", "xsc",
                               "Twh", "Twc", "Reh",  "Rec",  "hah", "hac", "Tmh", "Tmc"};

/* "dpc >= 0" (cold) or "dph >= 0" (hot), evaluated anew. */
bool forward(const HexRecord& x, const Eval& e, bool hot)
{
    // The cold relation comes first in the record, the hot one second, for the index, the texts
    // and the crossing texts alike. The direction comes from the pressure difference, not from the
    // sign of mc or mh, which are lagged states.
    const int k = hot ? 1 : 0;
    return relation(e, x.rel + k, e.W[x.w + (hot ? HW_dph : HW_dpc)], 0, x.relTexts[k],
                    x.crossTexts[k], 1, 1);
}

/* der(state) towards the W member named target. */
void lagTo(const HexRecord& x, const Eval& e, HexX state, int target, const char* targetName)
{
    // The target must already be in W, since only its slot is passed. With target 300, state 290
    // and cd.Timp = 2 the derivative is 5.
    e.F[x.x + state] = lag(e, e.W[x.w + target], {x.path, targetName}, e.X[x.x + state],
                           {x.path, kStates[state]});
}

/* T relaxing towards a cell's matrix temperature Tw over ntu transfer units. */
double relax(double Tw, double T, double ntu) { return Tw + (T - Tw) * Corvane_exp(-ntu); }

}  // namespace

// With both streams forward this is counterflow: the hot one passes cell Twh and then Twc, the
// cold one Twc and then Twh. Each stream has a middle temperature between the cells (Tmh, Tmc).
// Each target is written before its lag reads it, and the order also decides which failing guard
// is reported first.
void hexDerivatives(const HexRecord& x, const Eval& e, bool massLags)
{
    double* W = e.W;
    const double* X = e.X;
    auto w = [&](HexW m) -> double& { return W[x.w + m]; };
    auto s = [&](HexX m) { return X[x.x + m]; };
    const Ref xwc{x.path, "xwc"};
    e.F[x.x + HX_xwc] = forward(x, e, false)
                            ? lag(e, w(HW_c1xw), {x.path, "c1.xw"}, s(HX_xwc), xwc)
                            : lag(e, w(HW_c2xw), {x.path, "c2.xw"}, s(HX_xwc), xwc);
    lagTo(x, e, HX_hah, HW_hahClc, "hahClc");
    // The factor 2 gives each cell half of the conductance: hac = 1000, mc = 0.5 and Cpc = 1000
    // give 1 unit. The absolute value keeps the units positive in reverse flow; at zero flow the
    // divisor is zero, hence the guard.
    w(HW_ntuc) = guardedDiv(x.path, s(HX_hac), "@hac", 2.0 * (std::fabs(s(HX_mc)) * w(HW_Cpc)),
                            "2.0*(abs(@mc)*@Cpc)");
    // The outlet is computed from the middle temperature state, so the last cell passed counts:
    // Twh when forward, Twc when reversed.
    w(HW_TcutClc) = forward(x, e, false) ? relax(s(HX_Twh), s(HX_Tmc), w(HW_ntuc))
                                         : relax(s(HX_Twc), s(HX_Tmc), w(HW_ntuc));
    lagTo(x, e, HX_Tcut, HW_TcutClc, "TcutClc");
    lagTo(x, e, HX_hac, HW_hacClc, "hacClc");
    // Stored because the middle temperature, both cold heat flows and hexFigures use the same
    // inlet choice.
    w(HW_Tcin) = forward(x, e, false) ? w(HW_Tc1) : w(HW_Tc2);
    w(HW_TmcClc) = forward(x, e, false) ? relax(s(HX_Twc), w(HW_Tcin), w(HW_ntuc))
                                        : relax(s(HX_Twh), w(HW_Tcin), w(HW_ntuc));
    lagTo(x, e, HX_Tmc, HW_TmcClc, "TmcClc");
    w(HW_Thin) = forward(x, e, true) ? w(HW_Th1) : w(HW_Th2);
    const double Ch = s(HX_mh) * w(HW_Cph), Cc = s(HX_mc) * w(HW_Cpc);
    // Heat the hot stream gives to cell Twc. In reverse that cell is the first one passed, so the
    // drop runs from Thin to Tmh, and the minus sign turns a negative flow positive: mh = -2, Cph
    // = 1000 and a drop of 10 give 20000.
    w(HW_qhc) = forward(x, e, true) ? Ch * (s(HX_Tmh) - s(HX_Thut))
                                    : -s(HX_mh) * w(HW_Cph) * (w(HW_Thin) - s(HX_Tmh));
    // Counted as heat given to the wall, so it is negative while the cold stream warms up. Adding
    // it to qhc therefore gives the cell's net heat.
    w(HW_qcc) = forward(x, e, false) ? Cc * (w(HW_Tcin) - s(HX_Tmc))
                                     : -s(HX_mc) * w(HW_Cpc) * (s(HX_Tmc) - s(HX_Tcut));
    /* both cells take the hot side's matrix capacity */
    e.F[x.x + HX_Twc] =
        guardedDiv(x.path, w(HW_qhc) + w(HW_qcc), "@qhc+@qcc", w(HW_MCph), "@MCph");
    w(HW_ntuh) = guardedDiv(x.path, s(HX_hah), "@hah", 2.0 * (std::fabs(s(HX_mh)) * w(HW_Cph)),
                            "2.0*(abs(@mh)*@Cph)");
    w(HW_ThutClc) = forward(x, e, true) ? relax(s(HX_Twc), s(HX_Tmh), w(HW_ntuh))
                                        : relax(s(HX_Twh), s(HX_Tmh), w(HW_ntuh));
    lagTo(x, e, HX_Thut, HW_ThutClc, "ThutClc");
    w(HW_qhh) = forward(x, e, true) ? Ch * (w(HW_Thin) - s(HX_Tmh))
                                    : -s(HX_mh) * w(HW_Cph) * (s(HX_Tmh) - s(HX_Thut));
    w(HW_qch) = forward(x, e, false) ? Cc * (s(HX_Tmc) - s(HX_Tcut))
                                     : -s(HX_mc) * w(HW_Cpc) * (w(HW_Tcin) - s(HX_Tmc));
    e.F[x.x + HX_Twh] =
        guardedDiv(x.path, w(HW_qhh) + w(HW_qch), "@qhh+@qch", w(HW_MCph), "@MCph");
    w(HW_TmhClc) = forward(x, e, true) ? relax(s(HX_Twh), w(HW_Thin), w(HW_ntuh))
                                       : relax(s(HX_Twc), w(HW_Thin), w(HW_ntuh));
    lagTo(x, e, HX_Tmh, HW_TmhClc, "TmhClc");
    // Without massLags the derivatives of mc and mh are not written here and must come from
    // hexLagMc and hexLagMh.
    if (massLags) {
        lagTo(x, e, HX_mc, HW_mcClc, "mcClc");
        lagTo(x, e, HX_mh, HW_mhClc, "mhClc");
    }
    lagTo(x, e, HX_Rec, HW_RecClc, "RecClc");
    lagTo(x, e, HX_Reh, HW_RehClc, "RehClc");
}

// Computes the same as hexHumidityLag with HEX_xsc.
void hexLagXsc(const HexRecord& x, const Eval& e)
{
    const Ref xsc{x.path, "xsc"};
    const double* W = e.W;
    const double state = e.X[x.x + HX_xsc];
    e.F[x.x + HX_xsc] = forward(x, e, false)
                            ? lag(e, W[x.w + HW_c1xs], {x.path, "c1.xs"}, state, xsc)
                            : lag(e, W[x.w + HW_c2xs], {x.path, "c2.xs"}, state, xsc);
}

}  // namespace brisa

namespace brisa {

namespace {

/* Transfer units of one half: hot (hah over 2|mh|Cph) or cold. */
double transferUnits(const HexRecord& x, const Eval& e, HexForm form, bool hot)
{
    const double* X = e.X;
    const double ha = X[x.x + (hot ? HX_hah : HX_hac)];
    const double t1 = std::fabs(X[x.x + (hot ? HX_mh : HX_mc)]);
    // Multiplying by 2 first differs from the grouping in the failure text, but doubling is exact
    // in binary floating point, so short of overflow or underflow the product is the same.
    const double t2 = t1 * 2.0 * e.W[x.w + (hot ? HW_Cph : HW_Cpc)];
    const char* const divisor = hot ? "2.0*(abs(@mh)*@Cph)" : "2.0*(abs(@mc)*@Cpc)";
    // Rounds twice where the quotient rounds once, so the last digit can differ between the two
    // forms.
    if (form == HexForm::Reciprocal) return guardedDiv(x.path, 1.0, "1.0", t2, divisor) * ha;
    return guardedDiv(x.path, ha, hot ? "@hah" : "@hac", t2, divisor);
}

}  // namespace

void hexHumidityLag(const HexRecord& x, const Eval& e, HexHumidity state)
{
    /* the state, and its inlet ports' W offsets when the stream runs forward
     * and backward */
    static const struct {
        HexX s;
        bool hot;
        // Offsets from x.w, four apart because the two ports of a stream are neighbouring records:
        // h1.xw is 3 and h2.xw is 7.
        int forward, backward;
        const char* forwardName;
        const char* backwardName;
    } kLags[] = {{HX_xwh, true, 3, 7, "h1.xw", "h2.xw"},
                 {HX_xsh, true, 2, 6, "h1.xs", "h2.xs"},
                 {HX_xwc, false, HW_c1xw, HW_c2xw, "c1.xw", "c2.xw"},
                 {HX_xsc, false, HW_c1xs, HW_c2xs, "c1.xs", "c2.xs"}};
    // Rows are picked by the enum value, so they must stay in the order of HexHumidity.
    const auto& l = kLags[state];
    const Ref name{x.path, kStates[l.s]};
    const double v = e.X[x.x + l.s];
    e.F[x.x + l.s] = forward(x, e, l.hot)
                         ? lag(e, e.W[x.w + l.forward], {x.path, l.forwardName}, v, name)
                         : lag(e, e.W[x.w + l.backward], {x.path, l.backwardName}, v, name);
}

// Repeats the equations of hexDerivatives except for the xwc, flow and Reynolds lags, with
// transferUnits in place of the direct divisions. A change to the cell model has to be made in
// both.
void hexThermal(const HexRecord& x, const Eval& e, HexForm form)
{
    double* W = e.W;
    const double* X = e.X;
    auto w = [&](HexW m) -> double& { return W[x.w + m]; };
    auto s = [&](HexX m) { return X[x.x + m]; };
    lagTo(x, e, HX_hah, HW_hahClc, "hahClc");
    w(HW_ntuc) = transferUnits(x, e, form, false);
    w(HW_TcutClc) = forward(x, e, false) ? relax(s(HX_Twh), s(HX_Tmc), w(HW_ntuc))
                                         : relax(s(HX_Twc), s(HX_Tmc), w(HW_ntuc));
    lagTo(x, e, HX_Tcut, HW_TcutClc, "TcutClc");
    lagTo(x, e, HX_hac, HW_hacClc, "hacClc");
    w(HW_Tcin) = forward(x, e, false) ? w(HW_Tc1) : w(HW_Tc2);
    w(HW_TmcClc) = forward(x, e, false) ? relax(s(HX_Twc), w(HW_Tcin), w(HW_ntuc))
                                        : relax(s(HX_Twh), w(HW_Tcin), w(HW_ntuc));
    lagTo(x, e, HX_Tmc, HW_TmcClc, "TmcClc");
    w(HW_Thin) = forward(x, e, true) ? w(HW_Th1) : w(HW_Th2);
    w(HW_qhc) = forward(x, e, true) ? s(HX_mh) * w(HW_Cph) * (s(HX_Tmh) - s(HX_Thut))
                                    : -s(HX_mh) * w(HW_Cph) * (w(HW_Thin) - s(HX_Tmh));
    w(HW_qcc) = forward(x, e, false) ? s(HX_mc) * w(HW_Cpc) * (w(HW_Tcin) - s(HX_Tmc))
                                     : -s(HX_mc) * w(HW_Cpc) * (s(HX_Tmc) - s(HX_Tcut));
    /* both cells take the hot side's matrix capacity */
    e.F[x.x + HX_Twc] =
        guardedDiv(x.path, w(HW_qhc) + w(HW_qcc), "@qhc+@qcc", w(HW_MCph), "@MCph");
    w(HW_ntuh) = transferUnits(x, e, form, true);
    w(HW_ThutClc) = forward(x, e, true) ? relax(s(HX_Twc), s(HX_Tmh), w(HW_ntuh))
                                        : relax(s(HX_Twh), s(HX_Tmh), w(HW_ntuh));
    lagTo(x, e, HX_Thut, HW_ThutClc, "ThutClc");
    w(HW_qhh) = forward(x, e, true) ? s(HX_mh) * w(HW_Cph) * (w(HW_Thin) - s(HX_Tmh))
                                    : -s(HX_mh) * w(HW_Cph) * (s(HX_Tmh) - s(HX_Thut));
    w(HW_qch) = forward(x, e, false) ? s(HX_mc) * w(HW_Cpc) * (s(HX_Tmc) - s(HX_Tcut))
                                     : -s(HX_mc) * w(HW_Cpc) * (w(HW_Tcin) - s(HX_Tmc));
    e.F[x.x + HX_Twh] =
        guardedDiv(x.path, w(HW_qhh) + w(HW_qch), "@qhh+@qch", w(HW_MCph), "@MCph");
    w(HW_TmhClc) = forward(x, e, true) ? relax(s(HX_Twh), w(HW_Thin), w(HW_ntuh))
                                       : relax(s(HX_Twc), w(HW_Thin), w(HW_ntuh));
    lagTo(x, e, HX_Tmh, HW_TmhClc, "TmhClc");
}

void hexReLags(const HexRecord& x, const Eval& e)
{
    lagTo(x, e, HX_Rec, HW_RecClc, "RecClc");
    lagTo(x, e, HX_Reh, HW_RehClc, "RehClc");
}

void hexLagMh(const HexRecord& x, const Eval& e) { lagTo(x, e, HX_mh, HW_mhClc, "mhClc"); }
void hexLagMc(const HexRecord& x, const Eval& e) { lagTo(x, e, HX_mc, HW_mcClc, "mcClc"); }

// Reads Thin, Tcin and the four cell heat flows from W, so hexThermal or hexDerivatives must have
// run first for the same evaluation.
void hexFigures(const HexRecord& x, const Eval& e)
{
    /* W offsets of the figures and of the values they read */
    enum { Effectiveness = 19, Hot = 22, Cold = 23, Mean = 38 };
    double* W = e.W;
    auto w = [&](int m) -> double& { return W[x.w + m]; };
    const double Thin = w(HW_Thin);
    // The 0.1 keeps the divisor from vanishing when both inlets are equally warm. Thin = 400, Thut
    // = 350 and Tcin = 300 give 50/100.1, about 0.4995.
    w(Effectiveness) = guardedDiv(x.path, Thin - e.X[x.x + HX_Thut], "@Thin-@Thut",
                                  0.1 + Thin - w(HW_Tcin), "0.1+@Thin-@Tcin");
    w(Hot) = w(HW_qhh) + w(HW_qhc);
    // The sign is turned so that heat taken up by the cold stream counts positive, like the hot
    // stream's loss: qcc = -3000 and qch = -2000 give 5000. With a hot flow of 5200 the mean is
    // 5100.
    w(Cold) = -(w(HW_qcc) + w(HW_qch));
    w(Mean) = (w(Hot) + w(Cold)) * 0.5;
}

}  // namespace brisa
