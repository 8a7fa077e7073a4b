/* pipe: the flow resistance without storage (see families.h). The friction
 * coefficient is chosen anew at every evaluation from the lagged Reynolds
 * number (no event at 2000 or 8000); the flow law and the upwind choices
 * switch only at the events of the pipe's two relations. */
#include "families.h"

#include <cmath>

#include "../common/quorlen/quorlen.h"

namespace brisa {

// Turns a pipe's end pressures and lagged states into resistance, density and target flow in W and
// into lags of its states in F, the slots being found through the offsets in the PipeRecord. Data
// runs from pipeFriction (ztot, medium, pmean) to pipeProperties (rho, ReClc), then to pipeFlow
// (q, dir, mClc) and pipeReLag, and the order matters because the later steps read what the
// earlier ones stored in W. pipeArea has to fill A, and Dh for a split pipe, before them. Where Dh
// is bound, its slot at p.w + 2 pushes the slots from PIPE_A on up by one.
int pipeW(const PipeRecord& p, PipeSlot s)
{
    return p.w + s + (p.boundDh && s >= PIPE_A ? 1 : 0);
}

// Gives -1 when Dh is a plain parameter, so test boundDh before indexing W with the result.
int pipeDhSlot(const PipeRecord& p) { return p.boundDh ? p.w + 2 : -1; }

namespace {

/* DP of a parameter; a split pipe has no Dh among its parameters. */
enum PipeParameter { PAR_mediumIndex, PAR_Dh, PAR_L, PAR_rgh, PAR_zloc, PAR_turbCorr };

double parameter(const PipeRecord& p, const Eval& e, PipeParameter k)
{
    // Without Dh the later parameters move down by one: PAR_L is 2 and reads p.dp + 1, while
    // PAR_mediumIndex stays at p.dp.
    if (p.boundDh) {
        if (k == PAR_Dh) return e.W[pipeDhSlot(p)];
        return e.DP[p.dp + (k > PAR_Dh ? k - 1 : k)];
    }
    return e.DP[p.dp + k];
}

/* (Dh/L)^0.6, recomputed wherever it is used. */
double shapeFactor(const PipeRecord& p, double Dh, double L)
{
    return guardedPow(p.path, guardedDiv(p.path, Dh, "@Dh", L, "@L"), "@Dh/@L", 0.6, "0.6");
}

}  // namespace

void pipeArea(const PipeRecord& p, const Eval& e)
{
    const double D = e.DP[p.areaD];
    if (p.boundDh) e.W[pipeDhSlot(p)] = D;
    // The two forms differ slightly: D = 0.1 gives 0.00785 with the first and about 0.00785398
    // with the second.
    e.W[pipeW(p, PIPE_A)] = p.ramArea ? D * 0.785 * D : D * D * 0.7853981633974483;
}

void pipeFriction(const PipeRecord& p, const Eval& e, double pa, double pb, bool dpHere)
{
    double* W = e.W;
    W[pipeW(p, PIPE_pa)] = pa;
    W[pipeW(p, PIPE_pb)] = pb;
    // With dpHere false the Dp in W stays as it was, so a caller that goes on to use it must store
    // it separately.
    if (dpHere) W[pipeW(p, PIPE_Dp)] = pa - pb;
    double& c = W[pipeW(p, PIPE_c)];
    double& c2 = W[pipeW(p, PIPE_c2)];
    double& c8 = W[pipeW(p, PIPE_c8)];
    double& nexp = W[pipeW(p, PIPE_nexp)];
    // Cleared first, so that c2, c8 and nexp read 0 when Re lies outside the range between 2000
    // and 8000.
    c = c2 = c8 = nexp = 0;
    W[pipeW(p, PIPE_medium)] = mediumEntry(e.DP, p.dp + PAR_mediumIndex);
    W[pipeW(p, PIPE_pmean)] = (pa + pb) * 0.5;
    const double Dh = parameter(p, e, PAR_Dh), L = parameter(p, e, PAR_L);
    const double rrel = W[pipeW(p, PIPE_rrel)] =
        guardedDiv(p.path, parameter(p, e, PAR_rgh), "@rgh", 3.7 * Dh, "3.7*@Dh");
    const double Re = e.X[p.x + PIPE_Re];
    if (Re <= 2000) {
        // At Re = 2000 this gives 0.032 + 0.064 * (Dh/L)^0.6, the same as c2 below, so c has no
        // step there.
        c = guardedDiv(p.path, 64 + 128 * shapeFactor(p, Dh, L), "64+128*(@Dh/@L)^0.6", Re, "@Re");
    } else if (Re > 8000) {
        c = rrel + guardedDiv(p.path, 5.74, "5.74", guardedPow(p.path, Re, "@Re", 0.9, "0.9"),
                              "@Re^0.9");
        c = guardedLog10(p.path, c, "@c");
        c = guardedDiv(p.path, 0.25, "0.25", c * c, "@c*@c");
        if (parameter(p, e, PAR_turbCorr) == 1) c = c * (1 + 2.5 * shapeFactor(p, Dh, L));
    } else {
        /* Power law in log-log coordinates between the laminar value at 2000
         * and the turbulent one at 8000 (5.74/8000^0.9 and 1/ln 4 below). */
        c2 = shapeFactor(p, Dh, L) * 0.064 + 0.032;
        c8 = rrel + 0.001762507217476159;
        c8 = guardedLog10(p.path, c8, "@c8");
        c8 = guardedDiv(p.path, 0.25, "0.25", c8 * c8, "@c8*@c8");
        // The exponent is ln(c8/c2)/ln 4, because 8000/2000 is 4. With c2 = 0.04 and c8 = 0.02 it
        // is -0.5, and Re = 4000 then gives c = 0.04 * 2^-0.5, about 0.028.
        nexp = guardedLog(p.path, guardedDiv(p.path, c8, "@c8", c2, "@c2"), "@c8/@c2") *
               0.7213475204444817;
        c = c2 * guardedPow(p.path, Re / 2000, "@Re/2000", nexp, "@nexp");
    }
    W[pipeW(p, PIPE_ztot)] =
        parameter(p, e, PAR_zloc) + guardedDiv(p.path, c * L, "@c*@L", Dh, "@Dh");
}

void pipeProperties(const PipeRecord& p, const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    const int medium = vrxIntegerPart(W[pipeW(p, PIPE_medium)]);
    const double h = X[p.x + PIPE_h];
    // No leaveCall follows in this method: pipeResistance makes it itself, and on the other paths
    // pipeFlowQ makes it at its end.
    enterCall(p.rhoText);
    W[pipeW(p, PIPE_rho)] = Quorlen_Med_rhox_0hpx(medium, h, W[pipeW(p, PIPE_pmean)],
                                                  X[p.x + PIPE_xs], X[p.x + PIPE_xw]);
    enterCall(p.myText);
    W[pipeW(p, PIPE_my)] = Quorlen_Med_myx_0h(medium, h);
    const double Dh = parameter(p, e, PAR_Dh);
    W[pipeW(p, PIPE_ReClc)] = guardedDiv(
        p.path,
        guardedDiv(p.path, std::fabs(X[p.x + PIPE_m]) * Dh, "abs(@m)*@Dh", W[pipeW(p, PIPE_A)],
                   "@A"),
        "abs(@m)*@Dh/@A", W[pipeW(p, PIPE_my)], "@my");
}

void pipeReLag(const PipeRecord& p, const Eval& e)
{
    e.F[p.x + PIPE_Re] = lag(e, e.W[pipeW(p, PIPE_ReClc)], {p.path, "ReClc"}, e.X[p.x + PIPE_Re],
                             {p.path, "Re"});
}

void pipeEnds(const PipeRecord& p, const Eval& e, double pa, double pb)
{
    e.W[pipeW(p, PIPE_pa)] = pa;
    e.W[pipeW(p, PIPE_pb)] = pb;
    e.W[pipeW(p, PIPE_Dp)] = pa - pb;
}

void pipeResistance(const PipeRecord& p, const Eval& e, double pa, double pb)
{
    pipeFriction(p, e, pa, pb, false);
    pipeProperties(p, e);
    pipeReLag(p, e);
    leaveCall();
}

void pipeComplete(const PipeRecord& p, const Eval& e, double pa, double pb)
{
    pipeFriction(p, e, pa, pb, true);
    pipeProperties(p, e);
    pipeFlow(p, e, true);
    pipeReLag(p, e);
}

void pipeFlow(const PipeRecord& p, const Eval& e, bool dpDone)
{
    double* W = e.W;
    if (!dpDone) W[pipeW(p, PIPE_Dp)] = W[pipeW(p, PIPE_pa)] - W[pipeW(p, PIPE_pb)];
    pipeFlowTarget(p, e);
    pipeMassLag(p, e);
}

void pipeUpwind(const PipeRecord& p, const Eval& e, PipeState s, double a, Ref aName, double b,
                Ref bName)
{
    static const char* const kMember[] = {"m", "Re", "h", "xw", "xs"};
    // Dp must be in W by now. Sharing relDp with pipeFlowQ and pipeFlowSign keeps the choice of
    // contents in step with the flow direction.
    const int Dp = pipeW(p, PIPE_Dp);
    const bool fromA = relation(e, p.relDp, e.W[Dp], 0, p.relDpText, p.crossDpText, 1, 1);
    e.F[p.x + s] = fromA ? lag(e, a, aName, e.X[p.x + s], {p.path, kMember[s]})
                         : lag(e, b, bName, e.X[p.x + s], {p.path, kMember[s]});
}

double pipeVelocity(const PipeRecord& p, const Eval& e)
{
    const double* W = e.W;
    return guardedDiv(p.path, e.X[p.x + PIPE_m], "@m",
                      W[pipeW(p, PIPE_rho)] * W[pipeW(p, PIPE_A)], "@rho*@A");
}

}  // namespace brisa

namespace brisa {

void pipeFlowQ(const PipeRecord& p, const Eval& e)
{
    double* W = e.W;
    const int Dp = pipeW(p, PIPE_Dp);
    const double ztot = W[pipeW(p, PIPE_ztot)];
    const bool forward = relation(e, p.relDp, W[Dp], 0, p.relDpText, p.crossDpText, 1, 1);
    const double q = guardedDiv(p.path, W[Dp], "@Dp", ztot, "@ztot");
    // Gives |Dp|/ztot while the relation agrees with the sign of Dp; until an event is taken the
    // held choice can leave q slightly negative.
    W[pipeW(p, PIPE_q)] = forward ? q : -q;
    leaveCall();
}

void pipeFlowTarget(const PipeRecord& p, const Eval& e)
{
    pipeFlowQ(p, e);
    pipeFlowSign(p, e);
}

void pipeFlowSign(const PipeRecord& p, const Eval& e)
{
    double* W = e.W;
    const int Dp = pipeW(p, PIPE_Dp), q = pipeW(p, PIPE_q), dir = pipeW(p, PIPE_dir);
    W[dir] = relation(e, p.relDp, W[Dp], 0, p.relDpText, p.crossDpText, 1, 1) ? 1 : -1;
    const double A = W[pipeW(p, PIPE_A)], rho = W[pipeW(p, PIPE_rho)];
    const double DPlin = e.DP[CD_DPLIN];
    const int mClc = pipeW(p, PIPE_mClc);
    if (relation(e, p.relQ, W[q], DPlin, p.relQText, p.crossQText, 1, 0)) {
        // The linear law keeps the slope finite at q = 0 and meets the root law at DPlin: with rho
        // = 1.2 and DPlin = 100 both give a factor of about 15.49.
        W[mClc] = W[dir] * A *
                  guardedSqrt(p.path, guardedDiv(p.path, 2 * rho, "2*@rho", DPlin, "cd.DPlin"),
                              "2*@rho/cd.DPlin") *
                  W[q];
    } else {
        // The absolute value keeps the root real while a held relation lets q fall below zero.
        W[mClc] = W[dir] * A *
                  guardedSqrt(p.path, 2.0 * (rho * std::fabs(W[q])), "2.0*(@rho*abs(@q))");
    }
}

void pipeMassLag(const PipeRecord& p, const Eval& e)
{
    e.F[p.x + PIPE_m] =
        lag(e, e.W[pipeW(p, PIPE_mClc)], {p.path, "mClc"}, e.X[p.x + PIPE_m], {p.path, "m"});
}

}  // namespace brisa
