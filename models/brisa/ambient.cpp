/* ambient: the ambient record fd, the ram inlets, the ram outlets and the
 * APU source (see families.h). The ambient quantities come from filtered
 * inputs of the unit; the boundary components lag their outlet values
 * towards them with cd.Timp. */
#include "families.h"

#include "../common/quorlen/quorlen.h"

namespace brisa {

namespace {

/* Positions of the ambient record and of the APU source. */
enum Ambient {
    // The numbers index different arrays, so they may repeat: 1 is FD_FILTER4 in X but FD_ALTITUDE
    // in W, and 2 is FD_PAMB in X but FD_MA in W. Pair each name with the array given at the end
    // of its row.
    FD_TAMB = 0, FD_FILTER4 = 1, FD_PAMB = 2, FD_PSAT = 3,            /* X */
    FD_ALTITUDE = 1, FD_MA = 2, FD_T0AMB = 3, FD_PTOTAL = 4, FD_PSTD = 5, /* W */
    FD_MASSFLUX = 6, FD_XS = 7, FD_XSAT = 8, FD_XW = 9, FD_TR = 10, FD_TX = 11,
    FD_XS_BOUND = 0,                                                  /* DP */
    IN_MA = 17, IN_TAMB = 21, IN_PAMB = 22, IN_FILTER4 = 23, IN_PSAT = 24 /* U */
};

constexpr const char* kApu = "ECS.bleed.APU";
enum Apu {
    APU_HIN = 37, APU_HUT = 38, APU_PUT = 39,                         /* X */
    APU_MEDIUM = 204, APU_TOUT = 205, APU_XSUT = 206, APU_XWUT = 207, /* W */
    APU_HINCLC = 208, APU_U = 209, APU_U1 = 210,
    APU_MEDIUM_INDEX = 185, APU_XS = 186, APU_XW = 187,               /* DP */
    APU_PIPE_XW = 20, APU_PIPE_XS = 21, APU_TEMPERATURE_LAG = 56      /* X */
};

}  // namespace

// The rates are fixed here and do not depend on cd.Timp. An input of 300 against a state of 290
// gives a derivative of 1000, while the same gap on Psat gives 10, so Psat settles a hundred times
// more slowly.
void ambientFilters(const Eval& e)
{
    const double* U = e.U;
    const double* X = e.X;
    e.F[FD_TAMB] = (U[IN_TAMB] - X[FD_TAMB]) * 100;
    e.F[FD_PAMB] = (U[IN_PAMB] - X[FD_PAMB]) * 100;
    e.F[FD_PSAT] = U[IN_PSAT] - X[FD_PSAT];
    e.F[FD_FILTER4] = (U[IN_FILTER4] - X[FD_FILTER4]) * 100;
}

// Works on the filtered states but takes the Mach number straight from the input. FD_ALTITUDE is
// read and not set here, so it must be in W beforehand. The ram inlets read T0amb, xs, xw, Ma and
// Ptotal from W and need this to have run first.
void ambientRecord(const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    W[FD_MA] = e.U[IN_MA];
    // Ratio of total to static temperature: Ma 0.5 gives 1.05, so 288 K becomes 302.4 K, and the
    // pressure factor 1.05^3.5 is about 1.186.
    W[FD_TR] = W[FD_MA] * W[FD_MA] * 0.2 + 1;
    W[FD_T0AMB] = W[FD_TR] * X[FD_TAMB];
    W[FD_PTOTAL] = X[FD_PAMB] * guardedPow("fd", W[FD_TR], "fd.Tr", 3.5, "3.5");
    const double d = guardedDiv("fd", 1.4, "1.4", 287.0 * X[FD_TAMB], "287.0*fd.Tamb");
    W[FD_MASSFLUX] = X[FD_PAMB] * guardedSqrt("fd", d, "1.4/(287.0*fd.Tamb)");
    W[FD_TX] = 288.15 - W[FD_ALTITUDE] * 0.001256;
    W[FD_PSTD] = guardedPow("fd", W[FD_TX] / 288.15, "fd.Tx/288.15", 5.2561, "5.2561") * 101325;
    // With Pamb 100000 and Psat 2000 this is 1244 / 98000, about 0.0127. The divisor vanishes when
    // Psat reaches Pamb.
    W[FD_XSAT] = guardedDiv("fd", 0.622 * X[FD_PSAT], "0.622*fd.Psat", X[FD_PAMB] - X[FD_PSAT],
                            "fd.Pamb-fd.Psat");
    // The parameter is capped at saturation: 0.02 against 0.0127 gives 0.0127. The excess is
    // dropped, since xw is set to zero below.
    W[FD_XS] = e.DP[FD_XS_BOUND] > W[FD_XSAT] ? W[FD_XSAT] : e.DP[FD_XS_BOUND];
    W[FD_XW] = 0;
}

// The selector must already be in W[r.medium]. The slot after it takes the enthalpy at total
// ambient temperature, which the state r.h then follows.
void ramInlet(const RamInletRecord& r, const Eval& e)
{
    double* W = e.W;
    enterCall(r.callText);
    W[r.medium + 1] =
        Quorlen_Med_hx_0Tx(vrxIntegerPart(W[r.medium]), W[FD_T0AMB], W[FD_XS], W[FD_XW]);
    leaveCall();
    e.F[r.h] = lag(e, W[r.medium + 1], {r.path, "h0amb"}, e.X[r.h], {r.path, "h"});
}

int ramInletRecov(const RamInletRecord& r) { return r.medium + 2; }

// The recovery factor is 0.99 below Ma 0.7, about 0.980 at Ma 1 and 0.644 at Ma 2; the pieces
// nearly meet at 0.7 and 1.5. Relations 95 and 96 are fixed rather than taken from the record,
// which works because they test fd.Ma alone and not a value of the inlet.
void ramInletRecovery(const RamInletRecord& r, const PipeRecord& pipe, const Eval& e, double pb)
{
    double* W = e.W;
    const double Ma = W[FD_MA];
    double& recov = W[ramInletRecov(r)];
    if (relation(e, 95, Ma, 0.7, "fd.Ma < 0.7", "(fd.Ma)-(0.7)", 1, 0))
        recov = 0.99;
    else if (relation(e, 96, 1.5, Ma, "1.5 >= fd.Ma", "(1.5)-(fd.Ma)", 1, 1))
        recov = 0.9917 - 0.0118 * guardedPow(r.path, Ma, "fd.Ma", 5.4, "5.4");
    else
        recov = 1.61 - 0.483 * Ma;
    const int pa = pipeW(pipe, PIPE_pa);
    W[pa] = recov * W[FD_PTOTAL];
    W[pipeW(pipe, PIPE_pb)] = pb;
    W[pipeW(pipe, PIPE_Dp)] = W[pa] - pb;
}

void ramOutletPressure(const RamOutletRecord& r, const Eval& e)
{
    e.F[r.x + 2] = lag(e, e.X[FD_PAMB], {"fd", "Pamb"}, e.X[r.x + 2], {r.path, "put"});
}

// T is computed from the lagged state hut, not from the incoming h, so it trails a step in h.
// hinClc instead uses the ambient temperature with the contents stored in DP, independent of xs
// and xw.
void ramOutletState(const RamOutletRecord& r, const Eval& e, double h, Ref hName, double xs,
                    double xw)
{
    double* W = e.W;
    const double* X = e.X;
    const double* DP = e.DP;
    /* X: hin, hut, put; W: T, xsut, xwut, medium, hinClc; DP: mediumIndex, xs, xw */
    const int hin = r.x, hut = r.x + 1;
    const int T = r.w, xsut = r.w + 1, xwut = r.w + 2, medium = r.w + 3, hinClc = r.w + 4;
    e.F[hut] = lag(e, h, hName, X[hut], {r.path, "hut"});
    W[xsut] = xs;
    W[xwut] = xw;
    W[medium] = mediumEntry(DP, r.dp);
    const int code = vrxIntegerPart(W[medium]);
    enterCall(r.hinText);
    W[hinClc] = Quorlen_Med_hx_0Tx(code, X[FD_TAMB], DP[r.dp + 1], DP[r.dp + 2]);
    enterCall(r.TText);
    W[T] = Quorlen_Med_Tx_0hx(code, X[hut], W[xsut], W[xwut]);
    e.F[hin] = lag(e, W[hinClc], {r.path, "hinClc"}, X[hin], {r.path, "hin"});
    leaveCall();
}

void apuPressure(const Eval& e)
{
    e.F[APU_PUT] = lag(e, e.W[APU_U], {kApu, "u"}, e.X[APU_PUT], {kApu, "put"});
}

// The two enthalpy sides use different contents: hinClc takes the DP values, Tout the pipe states.
// X[56], used as u1, is the state of kFirstOrderApu in control.cpp.
void apuSource(const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    const double* DP = e.DP;
    W[APU_U1] = X[APU_TEMPERATURE_LAG];
    W[APU_XSUT] = X[APU_PIPE_XS];
    W[APU_XWUT] = X[APU_PIPE_XW];
    W[APU_MEDIUM] = mediumEntry(DP, APU_MEDIUM_INDEX);
    const int medium = vrxIntegerPart(W[APU_MEDIUM]);
    enterCall("Quorlen.Med.h_Tx(ECS.bleed.APU.medium, ECS.bleed.APU.u1, ECS.bleed.APU.xs, "
              "ECS.bleed.APU.xw)");
    W[APU_HINCLC] = Quorlen_Med_hx_0Tx(medium, W[APU_U1], DP[APU_XS], DP[APU_XW]);
    enterCall("Quorlen.Med.T_hx(ECS.bleed.APU.medium, ECS.bleed.APU.hut, ECS.bleed.APU.xsut, "
              "ECS.bleed.APU.xwut)");
    W[APU_TOUT] = Quorlen_Med_Tx_0hx(medium, X[APU_HUT], W[APU_XSUT], W[APU_XWUT]);
    e.F[APU_HIN] = lag(e, W[APU_HINCLC], {kApu, "hinClc"}, X[APU_HIN], {kApu, "hin"});
    leaveCall();
}

}  // namespace brisa
