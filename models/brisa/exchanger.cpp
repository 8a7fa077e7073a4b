/* exchanger: see exchanger.h. */
#include "exchanger.h"

#include <cmath>

#include "kxruntime_math.h"

namespace brisa {

namespace {

// True means the hot stream meets the Twh cell first and the Twc cell second. Every hot-side step
// asks through the same relation slot relH, so inlet, walls and heat flows are chosen by one
// condition.
bool hotForward(const ExchangerRecord& x, const Eval& e)
{
    return relation(e, x.relH, e.W[x.dph], 0, x.relHText, x.crossHText, 1, 1);
}

// Forward runs opposite to the hot side: the cold stream meets the Twc cell first and leaves
// through the Twh cell.
bool coldForward(const ExchangerRecord& x, const Eval& e)
{
    return relation(e, x.relC, e.W[x.dpc], 0, x.relCText, x.crossCText, 1, 1);
}

/* The cell factor exp(-ntu), capped like every exponential of the model. */
double cell(double ntu) { return Corvane_exp(-ntu); }

// Writes the derivative of X[state] as its distance to W[target] over the lag time, so the target
// must already be computed in this evaluation.
void lagOf(const ExchangerRecord& x, const Eval& e, int state, const char* name, int target,
           const char* targetName)
{
    e.F[state] = lag(e, e.W[target], {x.path, targetName}, e.X[state], {x.path, name});
}

}  // namespace

// The absolute value keeps ntuc independent of flow direction: hac = 100, mc = -0.5 and Cpc = 1000
// give a capacity of 1000 and ntuc = 0.1. At zero flow the capacity is 0 and the case falls to
// guardedDiv.
void exchangerNtuCold(const ExchangerRecord& x, const Eval& e)
{
    const double capacity = 2.0 * (std::fabs(e.X[x.mc]) * e.W[x.Cpc]);
    e.W[x.ntuc] = e.X[x.hac] * guardedDiv(x.path, 1.0, "1.0", capacity, "2.0*(abs(@mc)*@Cpc)");
}

void exchangerNtuHot(const ExchangerRecord& x, const Eval& e)
{
    const double capacity = 2.0 * (std::fabs(e.X[x.mh]) * e.W[x.Cph]);
    e.W[x.ntuh] = e.X[x.hah] * guardedDiv(x.path, 1.0, "1.0", capacity, "2.0*(abs(@mh)*@Cph)");
}

// The outlet follows the second cell, hence Twh when forward. It starts from the state Tmc, not
// from TmcClc, so it can run before exchangerTmc but needs ntuc. With a wall at 300, Tmc = 400 and
// a factor of 0.5, TcutClc is 350.
void exchangerTcut(const ExchangerRecord& x, const Eval& e)
{
    const double* X = e.X;
    const double wall = coldForward(x, e) ? X[x.Twh] : X[x.Twc];
    e.W[x.TcutClc] = wall + (X[x.Tmc] - wall) * cell(e.W[x.ntuc]);
    lagOf(x, e, x.Tcut, "Tcut", x.TcutClc, "TcutClc");
}

void exchangerTcin(const ExchangerRecord& x, const Eval& e)
{
    e.W[x.Tcin] = coldForward(x, e) ? e.W[x.Tc1] : e.W[x.Tc2];
}

// Covers the first cell, so the wall choice is the reverse of that in exchangerTcut. Both ntuc and
// Tcin must be set beforehand.
void exchangerTmc(const ExchangerRecord& x, const Eval& e)
{
    const double* X = e.X;
    const double wall = coldForward(x, e) ? X[x.Twc] : X[x.Twh];
    e.W[x.TmcClc] = wall + (e.W[x.Tcin] - wall) * cell(e.W[x.ntuc]);
    lagOf(x, e, x.Tmc, "Tmc", x.TmcClc, "TmcClc");
}

void exchangerThin(const ExchangerRecord& x, const Eval& e)
{
    e.W[x.Thin] = hotForward(x, e) ? e.W[x.Th1] : e.W[x.Th2];
}

void exchangerThut(const ExchangerRecord& x, const Eval& e)
{
    const double* X = e.X;
    const double wall = hotForward(x, e) ? X[x.Twc] : X[x.Twh];
    e.W[x.ThutClc] = wall + (X[x.Tmh] - wall) * cell(e.W[x.ntuh]);
    lagOf(x, e, x.Thut, "Thut", x.ThutClc, "ThutClc");
}

void exchangerTmh(const ExchangerRecord& x, const Eval& e)
{
    const double* X = e.X;
    const double wall = hotForward(x, e) ? X[x.Twh] : X[x.Twc];
    e.W[x.TmhClc] = wall + (e.W[x.Thin] - wall) * cell(e.W[x.ntuh]);
    lagOf(x, e, x.Tmh, "Tmh", x.TmhClc, "TmhClc");
}

// Positive when the hot stream gives heat to the wall. In reverse flow mh is negative and the Twc
// cell comes first, so the sign is turned and the inlet difference used: mh = -0.5, Cph = 1000,
// Thin = 400 and Tmh = 380 give 10000.
void exchangerQhc(const ExchangerRecord& x, const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    W[x.qhc] = hotForward(x, e) ? X[x.mh] * W[x.Cph] * (X[x.Tmh] - X[x.Thut])
                                : -X[x.mh] * W[x.Cph] * (W[x.Thin] - X[x.Tmh]);
}

// Counted into the wall as well, so a cold stream that warms up gives a negative value.
void exchangerQcc(const ExchangerRecord& x, const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    W[x.qcc] = coldForward(x, e) ? X[x.mc] * W[x.Cpc] * (W[x.Tcin] - X[x.Tmc])
                                 : -X[x.mc] * W[x.Cpc] * (X[x.Tmc] - X[x.Tcut]);
}

void exchangerQhh(const ExchangerRecord& x, const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    W[x.qhh] = hotForward(x, e) ? X[x.mh] * W[x.Cph] * (W[x.Thin] - X[x.Tmh])
                                : -X[x.mh] * W[x.Cph] * (X[x.Tmh] - X[x.Thut]);
}

void exchangerQch(const ExchangerRecord& x, const Eval& e)
{
    const double* X = e.X;
    double* W = e.W;
    W[x.qch] = coldForward(x, e) ? X[x.mc] * W[x.Cpc] * (X[x.Tmc] - X[x.Tcut])
                                 : -X[x.mc] * W[x.Cpc] * (W[x.Tcin] - X[x.Tmc]);
}

// The wall temperature stands still when qhc and qcc cancel; 10000 and -9000 over MCph = 500 raise
// it at a rate of 2.
void exchangerTwc(const ExchangerRecord& x, const Eval& e)
{
    const double* W = e.W;
    e.F[x.Twc] = guardedDiv(x.path, W[x.qhc] + W[x.qcc], "@qhc+@qcc", W[x.MCph], "@MCph");
}

void exchangerTwh(const ExchangerRecord& x, const Eval& e)
{
    const double* W = e.W;
    e.F[x.Twh] = guardedDiv(x.path, W[x.qhh] + W[x.qch], "@qhh+@qch", W[x.MCph], "@MCph");
}

void exchangerLagHah(const ExchangerRecord& x, const Eval& e)
{
    lagOf(x, e, x.hah, "hah", x.hahClc, "hahClc");
}
void exchangerLagHac(const ExchangerRecord& x, const Eval& e)
{
    lagOf(x, e, x.hac, "hac", x.hacClc, "hacClc");
}
// The ntu and heat flow steps read the state mh, so a change in mhClc reaches them only through
// this lag.
void exchangerLagMh(const ExchangerRecord& x, const Eval& e)
{
    lagOf(x, e, x.mh, "mh", x.mhClc, "mhClc");
}
void exchangerLagMc(const ExchangerRecord& x, const Eval& e)
{
    lagOf(x, e, x.mc, "mc", x.mcClc, "mcClc");
}
void exchangerLagReh(const ExchangerRecord& x, const Eval& e)
{
    lagOf(x, e, x.Reh, "Reh", x.RehClc, "RehClc");
}
void exchangerLagRec(const ExchangerRecord& x, const Eval& e)
{
    lagOf(x, e, x.Rec, "Rec", x.RecClc, "RecClc");
}

void exchangerFigures(const ExchangerFigures& x, const Eval& e)
{
    double* W = e.W;
    const double Thin = W[x.Thin];
    // The 0.1 keeps the divisor from vanishing when both inlets are equal. Thin = 400, Thut = 350
    // and Tcin = 300.1 give 0.5.
    W[x.effectiveness] = guardedDiv(x.path, Thin - e.X[x.Thut], "@Thin-@Thut",
                                    0.1 + Thin - W[x.Tcin], "0.1+@Thin-@Tcin");
    W[x.hot] = W[x.qhh] + W[x.qhc];
    // The minus turns heat into the wall into heat taken up by the cold stream, so hot and cold
    // agree in sign and can be averaged.
    W[x.cold] = -(W[x.qcc] + W[x.qch]);
    W[x.mean] = (W[x.hot] + W[x.cold]) * 0.5;
}

// Each heat flow follows its inlet temperature, and each wall derivative follows its two heat
// flows. The lags of mh, mc, Reh and Rec are not included and need their own calls.
void exchangerThermal(const ExchangerRecord& x, const Eval& e)
{
    exchangerLagHah(x, e);
    exchangerNtuCold(x, e);
    exchangerTcut(x, e);
    exchangerLagHac(x, e);
    exchangerTcin(x, e);
    exchangerTmc(x, e);
    exchangerThin(x, e);
    exchangerQhc(x, e);
    exchangerQcc(x, e);
    exchangerTwc(x, e);
    exchangerNtuHot(x, e);
    exchangerThut(x, e);
    exchangerQhh(x, e);
    exchangerQch(x, e);
    exchangerTwh(x, e);
    exchangerTmh(x, e);
}

}  // namespace brisa
