/* ejector: the jet pump of the ram-air channels (see families.h). Its
 * neighbours see it only through the port values copied from its states. */
#include "families.h"

#include "../common/quorlen/quorlen.h"

namespace brisa {

// Copies eleven states to the W slots that neighbours read, then adds the mass flow of port 3 with
// its sign turned. It reads states only, so it needs no earlier ejector step, but it must run
// before a neighbour's statements use these slots. The enthalpy EJP_p1h is not among them:
// ejectorInlets writes it from the primary stream.
void ejectorPorts(const EjectorRecord& j, const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    // Pairs of port slot and state, both as offsets from the record's bases j.w and j.x, so one
    // table serves every ejector. m3 stays out because a plain copy would lose its change of sign.
    static const int kCopies[][2] = {
        {EJP_m1, EJ_m1}, {EJP_m2, EJ_m2}, {EJP_h1, EJ_h1},   {EJP_h2, EJ_h2},   {EJP_h3, EJ_h3},
        {EJP_xs1, EJ_xs1}, {EJP_xs2, EJ_xs2}, {EJP_xs3, EJ_xs3}, {EJP_xw1, EJ_xw1},
        {EJP_xw2, EJ_xw2}, {EJP_xw3, EJ_xw3}};
    for (const auto& c : kCopies) W[j.w + c[0]] = X[j.x + c[1]];
    /* port 3 counts its flow into the ejector */
    W[j.w + EJP_m3] = -X[j.x + EJ_m3];
}

}  // namespace brisa

namespace brisa {

namespace {

// Offsets from j.dp in the order the parameters lie in DP; moving an entry makes the equations
// read another parameter.
enum EjectorParameter { PAR_mediumIndex, PAR_A1, PAR_A3, PAR_z3, PAR_z2 };

// Indexed directly by EjectorState, so the order must follow that enum. The names only go into the
// texts handed to lag; a misplaced one would name the wrong state.
const char* const kStateNames[] = {"p",    "h1",   "h2",   "h3",   "hmix", "rho1", "rho2", "rho3",
                                   "m1",   "m2",   "m3",   "xsmx", "xwmx", "pin1", "pin2", "pin3",
                                   "xs1",  "xs2",  "xs3",  "xw1",  "xw2",  "xw3",  "vp"};

}  // namespace

// Forms the secondary momentum term, the flow-weighted mixture and der(vp) from the states and the
// area A2, which must already be in W. It has to run before ejectorInlets, which needs F2 for p3,
// and before ejectorLagHmix and ejectorMixLag, which follow hClc, xsClc and xwClc.
void ejectorMixing(const EjectorRecord& j, const Eval& e)
{
    double* W = e.W;
    const double* X = e.X;
    const double* DP = e.DP;
    auto w = [&](EjectorSlot s) -> double& { return W[j.w + s]; };
    auto x = [&](EjectorState s) { return X[j.x + s]; };
    const double A2 = w(EJW_A2);
    // Pressure force plus momentum flux of the secondary stream. With p = 100000, A2 = 0.01, m2 =
    // 0.5 and rho2 = 1.25 this is 1000 + 0.25/0.0125 = 1020.
    w(EJW_F2) = x(EJ_p) * A2 + guardedDiv(j.path, x(EJ_m2) * x(EJ_m2), "@m2*@m2",
                                          x(EJ_rho2) * A2, "@rho2*@A2");
    w(EJW_mnet) = x(EJ_m1) + x(EJ_m2) - x(EJ_m3);
    /* every port weighs in with at least cd.mmin; port 3 counts its inflow */
    const double mmin = DP[CD_MMIN];
    // With m1 = 0.4, m2 = 0.1 and m3 = 0.5 the weights are 0.4, 0.1 and mmin, so an outflow at
    // port 3 adds only the floor. If port 3 reverses to m3 = -0.2, it weighs in with 0.2.
    const double g1 = maxOf(x(EJ_m1), mmin), g2 = maxOf(x(EJ_m2), mmin),
                 g3 = maxOf(-x(EJ_m3), mmin);
    w(EJW_qmix) = x(EJ_h1) * g1 + x(EJ_h2) * g2 + x(EJ_h3) * g3;
    w(EJW_xsmix) = x(EJ_xs1) * g1 + x(EJ_xs2) * g2 + x(EJ_xs3) * g3;
    w(EJW_xwmix) = x(EJ_xw1) * g1 + x(EJ_xw2) * g2 + x(EJ_xw3) * g3;
    w(EJW_mthrgh) = g1 + g2 + g3;
    const char* const divisor = "max(@mthrgh, cd.mmin)";
    // For a positive cd.mmin the sum of weights is at least 3*mmin, so the maxOf leaves it as it
    // is. It stays in step with the divisor text, which the three divisions share.
    w(EJW_hClc) = guardedDiv(j.path, w(EJW_qmix), "@qmix", maxOf(w(EJW_mthrgh), mmin), divisor);
    w(EJW_xsClc) =
        guardedDiv(j.path, w(EJW_xsmix), "@xsmix", maxOf(w(EJW_mthrgh), mmin), divisor);
    w(EJW_xwClc) =
        guardedDiv(j.path, w(EJW_xwmix), "@xwmix", maxOf(w(EJW_mthrgh), mmin), divisor);
    // The pressure is a damped second-order system: surplus mass accelerates vp, cd.damp slows it,
    // and ejectorPressure integrates vp into p. At rest vp is 0, which requires mnet = 0.
    w(EJW_dvp) = guardedDiv(j.path,
                            guardedDiv(j.path, w(EJW_mnet) * DP[CD_P0], "@mnet*cd.P0",
                                       DP[CD_MNODE], "cd.mnode") -
                                DP[CD_DAMP] * x(EJ_vp),
                            "@mnet*cd.P0/cd.mnode-cd.damp*@vp", DP[CD_TIMP], "cd.Timp");
    e.F[j.x + EJ_vp] = w(EJW_dvp);
}

// Lets the state hmix follow hClc, so ejectorMixing must have run in the same evaluation.
void ejectorLagHmix(const EjectorRecord& j, const Eval& e)
{
    e.F[j.x + EJ_hmix] = lag(e, e.W[j.w + EJW_hClc], {j.path, "hClc"}, e.X[j.x + EJ_hmix],
                             {j.path, "hmix"});
}

// Takes over the two inlet streams, then computes both inlet densities, F1 and the mixing pressure
// p3. F2 must already be there from ejectorMixing; ejectorDp for port 3, ejectorThirdDensity and
// the flow targets read what is left here.
void ejectorInlets(const EjectorRecord& j, const Eval& e, NodeStream primary, double xsin2,
                   double xwin2, bool clearAfterPrimary)
{
    double* W = e.W;
    const double* X = e.X;
    const double* DP = e.DP;
    auto w = [&](EjectorSlot s) -> double& { return W[j.w + s]; };
    auto x = [&](EjectorState s) { return X[j.x + s]; };
    W[j.w + EJP_p1h] = primary.h;
    w(EJW_xsin1) = primary.xs;
    w(EJW_xwin1) = primary.xw;
    w(EJW_medium) = mediumEntry(DP, j.dp + PAR_mediumIndex);
    // Positive when the inlet pressure exceeds p. q1 takes this difference undivided, while q2 and
    // q3 are reduced by a loss factor in ejectorFlowTarget.
    w(EJW_Dp1) = x(EJ_pin1) - x(EJ_p);
    w(EJW_q1) = w(EJW_Dp1);
    // One mean pressure, from the secondary inlet and p, serves the primary, secondary and third
    // densities alike.
    w(EJW_pmean) = (x(EJ_pin2) + x(EJ_p)) * 0.5;
    const int medium = vrxIntegerPart(w(EJW_medium));
    enterCall(j.rhoText);
    w(EJW_rho) = Quorlen_Med_rhox_0hpx(medium, W[j.w + EJP_p1h], w(EJW_pmean), w(EJW_xsin1),
                                       w(EJW_xwin1));
    w(EJW_xsin2) = xsin2;
    // Without this clearing, the frame of the primary density stays set while F1 is formed, until
    // the next enterCall.
    if (clearAfterPrimary) leaveCall();
    w(EJW_xwin2) = xwin2;
    const double A1 = DP[j.dp + PAR_A1];
    w(EJW_F1) = x(EJ_p) * A1 + guardedDiv(j.path, x(EJ_m1) * x(EJ_m1), "@m1*@m1",
                                          x(EJ_rho1) * A1, "@rho1*@A1");
    enterCall(j.rhoSecondaryText);
    // Mixes sources on purpose of the equations: the enthalpy is the state h2, while the contents
    // are the inlet values passed in.
    w(EJW_rhoSecondary) =
        Quorlen_Med_rhox_0hpx(medium, x(EJ_h2), w(EJW_pmean), w(EJW_xsin2), w(EJW_xwin2));
    // The momentum terms of both inlets spread over the outlet area: F1 = 1000, F2 = 1020 and A3 =
    // 0.02 give p3 = 101000.
    w(EJW_p3) = guardedDiv(j.path, w(EJW_F1) + w(EJW_F2), "@F1+@F2", DP[j.dp + PAR_A3], "@A3");
    leaveCall();
}

// Handles ports 2 and 3; Dp1 comes from ejectorInlets. Dp2 is positive into the ejector and needs
// states only, Dp3 is positive outwards and needs p3 first. A k other than 3 writes Dp2.
void ejectorDp(const EjectorRecord& j, const Eval& e, int k)
{
    double* W = e.W;
    const double* X = e.X;
    if (k == 3)
        W[j.w + EJW_Dp3] = W[j.w + EJW_p3] - X[j.x + EJ_pin3];
    else
        W[j.w + EJW_Dp2] = X[j.x + EJ_pin2] - X[j.x + EJ_p];
}

// Lets a port state follow the neighbour's value or the given mixture state, as the port's
// relation on its pressure difference decides.
void ejectorLag(const EjectorRecord& j, const Eval& e, int k, EjectorState s, double neighbour,
                Ref neighbourName, EjectorState mixture)
{
    const double* X = e.X;
    const int i = k - 1;
    // Relies on Dp1, Dp2 and Dp3 lying side by side in W: for k = 3 the slot read is Dp1 + 2. That
    // difference must be computed before the relation is evaluated.
    const bool fromNeighbour = relation(e, j.rel[i], e.W[j.w + EJW_Dp1 + i], 0, j.relTexts[i],
                                        j.crossTexts[i], 1, 1);
    const Ref state{j.path, kStateNames[s]};
    e.F[j.x + s] = fromNeighbour
                       ? lag(e, neighbour, neighbourName, X[j.x + s], state)
                       : lag(e, X[j.x + mixture], {j.path, kStateNames[mixture]}, X[j.x + s],
                             state);
}

}  // namespace brisa

namespace brisa {

namespace {

/* The port's state of content c: h, xs, xw of port k. */
EjectorState portState(int k, EjectorContent c)
{
    // Rows are ports 1 to 3, columns follow EjectorContent in the order h, xs, xw.
    static const EjectorState kStates[3][3] = {{EJ_h1, EJ_xs1, EJ_xw1},
                                               {EJ_h2, EJ_xs2, EJ_xw2},
                                               {EJ_h3, EJ_xs3, EJ_xw3}};
    return kStates[k - 1][c];
}

}  // namespace

// Does the work of ejectorLag for callers that name a port and a content instead of a state. It
// evaluates the same relation number for each content of a port.
void ejectorPortLag(const EjectorRecord& j, const Eval& e, int k, EjectorContent c,
                    double neighbour, Ref neighbourName)
{
    const double* X = e.X;
    const double* W = e.W;
    const int i = k - 1;
    const EjectorState s = portState(k, c);
    const Ref state{j.path, kStateNames[s]};
    const bool fromNeighbour =
        relation(e, j.rel[i], W[j.w + EJW_Dp1 + i], 0, j.relTexts[i], j.crossTexts[i], 1, 1);
    if (fromNeighbour) {
        e.F[j.x + s] = lag(e, neighbour, neighbourName, X[j.x + s], state);
    } else if (c == EJC_h) {
        e.F[j.x + s] = lag(e, X[j.x + EJ_hmix], {j.path, "hmix"}, X[j.x + s], state);
    } else {
        const bool xs = c == EJC_xs;
        e.F[j.x + s] = lag(e, W[j.w + (xs ? EJW_xsmix : EJW_xwmix)],
                           {j.path, xs ? "xsmix" : "xwmix"}, X[j.x + s], state);
    }
}

// Target flow A*sqrt(2*rho)*q/(q^2+DPlin^2)^0.25. With A = 0.01, rho = 2 and q = 10000, far above
// DPlin, it gives 0.01*2*10000/100 = 2. Near q = 0 a non-zero DPlin keeps the slope finite, and
// the sign of q sets the direction.
void ejectorFlowTarget(const EjectorRecord& j, const Eval& e, int k, EjectorForm form)
{
    double* W = e.W;
    const double* DP = e.DP;
    auto w = [&](EjectorSlot s) -> double& { return W[j.w + s]; };
    /* per port: q, area, density and their texts */
    static const struct {
        EjectorSlot q, mClc, rho;
        const char *sqrtText, *powText, *numText, *denText;
    } kPorts[] = {
        {EJW_q1, EJW_mClc, EJW_rho, "2*@rho", "@q1^2+cd.DPlin^2", "@A1*sqrt(2*@rho)*@q1",
         "(@q1^2+cd.DPlin^2)^0.25"},
        {EJW_q2, EJW_mClc2, EJW_rhoSecondary, "2*@rho_secondary", "@q2^2+cd.DPlin^2",
         "@A2*sqrt(2*@rho_secondary)*@q2", "(@q2^2+cd.DPlin^2)^0.25"},
        {EJW_q3, EJW_mClc3, EJW_rho, "2*@rho", "@q3^2+cd.DPlin^2", "@A3*sqrt(2*@rho)*@q3",
         "(@q3^2+cd.DPlin^2)^0.25"}};
    const auto& port = kPorts[k - 1];
    // A loss coefficient of 3 turns Dp2 = 800 into q2 = 200; a coefficient of -1 makes the divisor
    // zero. Dp2 must come from ejectorDp first, as must Dp3 for port 3.
    if (k == 2)
        w(EJW_q2) = guardedDiv(j.path, w(EJW_Dp2), "@Dp2", DP[j.dp + PAR_z2] + 1, "@z2+1");
    if (k == 3)
        w(EJW_q3) = guardedDiv(j.path, w(EJW_Dp3), "@Dp3", DP[j.dp + PAR_z3] + 1, "@z3+1");
    const double A = k == 1 ? DP[j.dp + PAR_A1] : k == 2 ? w(EJW_A2) : DP[j.dp + PAR_A3];
    const double q = w(port.q), DPlin = DP[CD_DPLIN];
    const double power =
        guardedPow(j.path, q * q + DPlin * DPlin, port.powText, 0.25, "0.25");
    const double root = guardedSqrt(j.path, 2 * w(port.rho), port.sqrtText);
    // Both forms are equal in algebra but round differently and pass different texts to the guard,
    // so merging them could change the last digits of results.
    if (form == EjectorForm::Reciprocal)
        w(port.mClc) = guardedDiv(j.path, 1.0, "1.0", power, port.denText) * A * root * q;
    else
        w(port.mClc) = guardedDiv(j.path, A * root * q, port.numText, power, port.denText);
}

// Works for k = 1 to 3 and needs the states m1, m2, m3 in sequence. The target must come from
// ejectorFlowTarget for the same port.
void ejectorFlowLag(const EjectorRecord& j, const Eval& e, int k)
{
    static const EjectorSlot kTargets[] = {EJW_mClc, EJW_mClc2, EJW_mClc3};
    static const char* const kTargetNames[] = {"mClc", "mClc2", "mClc3"};
    const EjectorState s = EjectorState(EJ_m1 + k - 1);
    e.F[j.x + s] = lag(e, e.W[j.w + kTargets[k - 1]], {j.path, kTargetNames[k - 1]},
                       e.X[j.x + s], {j.path, kStateNames[s]});
}

// The lagged densities rho1 and rho2 feed the momentum terms F1 and F2, rather than the fresh
// values. Ports 1 and 2 need ejectorInlets first, port 3 needs ejectorThirdDensity.
void ejectorDensityLag(const EjectorRecord& j, const Eval& e, int k)
{
    static const EjectorSlot kTargets[] = {EJW_rho, EJW_rhoSecondary, EJW_rhoThird};
    static const char* const kTargetNames[] = {"rho", "rho_secondary", "rho_third"};
    const EjectorState s = EjectorState(EJ_rho1 + k - 1);
    e.F[j.x + s] = lag(e, e.W[j.w + kTargets[k - 1]], {j.path, kTargetNames[k - 1]},
                       e.X[j.x + s], {j.path, kStateNames[s]});
}

// The caller chooses the pressure that pin1, pin2 or pin3 follows; sourceName must name that same
// value.
void ejectorPressureLag(const EjectorRecord& j, const Eval& e, int k, double source,
                        Ref sourceName)
{
    const EjectorState s = EjectorState(EJ_pin1 + k - 1);
    e.F[j.x + s] = lag(e, source, sourceName, e.X[j.x + s], {j.path, kStateNames[s]});
}

// Second half of the pressure equation: der(p) is the state vp, whose own derivative ejectorMixing
// sets.
void ejectorPressure(const EjectorRecord& j, const Eval& e)
{
    e.F[j.x + EJ_p] = e.X[j.x + EJ_vp];
}

}  // namespace brisa

namespace brisa {

// Evaluates the density from the states of port 3 at the shared mean pressure. Medium and pmean
// must already have been written by ejectorInlets.
void ejectorThirdDensity(const EjectorRecord& j, const Eval& e, const char* frame)
{
    double* W = e.W;
    const double* X = e.X;
    enterCall(frame);
    W[j.w + EJW_rhoThird] = Quorlen_Med_rhox_0hpx(vrxIntegerPart(W[j.w + EJW_medium]), X[j.x + EJ_h3],
                                                  W[j.w + EJW_pmean], X[j.x + EJ_xs3],
                                                  X[j.x + EJ_xw3]);
    leaveCall();
}

// Lets xsmx or xwmx follow the normalised mixture of ejectorMixing, which therefore has to run
// first.
void ejectorMixLag(const EjectorRecord& j, const Eval& e, bool xs)
{
    const EjectorState s = xs ? EJ_xsmx : EJ_xwmx;
    e.F[j.x + s] = lag(e, e.W[j.w + (xs ? EJW_xsClc : EJW_xwClc)], {j.path, xs ? "xsClc" : "xwClc"},
                       e.X[j.x + s], {j.path, kStateNames[s]});
}

}  // namespace brisa
