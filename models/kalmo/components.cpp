/* components (kalmo): the pipe, heat-exchanger, pump, accumulator and
 * boundary-source statements of Ostrel.kalmo.ECS_Detailed. Each function is
 * a run of statements that the equation parts always evaluate together; the
 * statement order inside follows the model's, since it decides which guard
 * fails first and which values a later statement reads.
 *
 * The pipe's three instances differ only in their slots and in the instance
 * name inside their texts; the texts are built per instance from one macro,
 * so that a text cannot drift between instances. No state of its own. */
#include "components.h"

#include <math.h>

#include "kxruntime.h"
#include "kxruntime_glue.h"
#include "kxruntime_math.h"
#include "medium.h"

namespace {

// The same digits stand in the velDen guard text, so the value and its text have to change
// together.
constexpr double kPi = 3.141592653589793;

/* cd: common data of the model. */
enum { kTimp = 21, kDPlin = 25, kMmin = 26, kMnode = 27 };
// These three index W, unlike the ones above, which index DP. kGravity is the first of three
// consecutive slots holding the gravity vector.
enum { kRhofill = 71, kGravity = 72, kTtot = 75 };


/* A model-library call under the equation frame, with `text` its Modelica call. */
template <class F> double framed(const char* text, F&& call)
{
    // There is no scope guard: the frame is closed only when the call returns normally. The result
    // waits in v so that nothing the caller does with it runs inside the frame.
    kalmoFrameBegin(text);
    const double v = call();
    kalmoFrameEnd();
    return v;
}

/* scprod(b - a, fd.g) over array temporaries released right after. */
double heightTerm(const char* text, double* W, int a, int b)
{
    // The mark is taken before the first temporary and released after the product has become a
    // plain double, so no array outlives this call. The difference is W[b..b+2] minus W[a..a+2]:
    // the first index is the start point, the second the end point.
    MemoryMark mark = PushMark();
    const RealArray d = RealSubtract(RealTemporaryDense(&W[b], 1, 3), RealTemporaryDense(&W[a], 1, 3));
    const RealArray g = RealTemporaryDense(&W[kGravity], 1, 3);
    const double s = framed(text, [&] { return Quorlen_Ma_scprod(d, g); });
    PopMark(mark);
    return s;
}

/* (target - state)/cd.Timp: guarded in the initial form, times the cached
 * reciprocal in the derivative section. */
double lag(double difference, const char* text, const double* DP, const double* recipTimp)
{
    // A null pointer selects the guarded division. With a pointer, the reciprocal has already
    // passed its guard where it was formed, and the text is not used.
    if (recipTimp) return difference * *recipTimp;
    return divGuarded(difference, text, DP[kTimp], "cd.Timp");
}

/* A reciprocal cached in modelArrays, formed again after a parameter change. */
double cachedReciprocal(double* slot, int recompute, double value, const char* text)
{
    // The slot is read even when recompute is zero, so the first call for a slot must pass a
    // nonzero recompute.
    if (recompute) *slot = divinvGuarded(value, text);
    return *slot;
}

}  // namespace

/* Guard and frame texts of one pipe instance. */
struct KalmoPipeTexts {
    // KALMO_PIPE_TEXTS fills these members by position. All of them are const char*, so a member
    // added or moved here without the same change in the macro still compiles and attaches texts
    // to the wrong guards.
    const char *AoutNum, *AoutDen;
    const char *frameT, *frameTmean, *frameRho, *frameCp, *frameMy, *frameLa, *frameScprod;
    const char *PrNum, *PrDen, *rrNum, *rrDen, *Pr;
    const char *lamCNum, *Re, *Dh, *L, *DhL;
    const char *lamXNum, *lamXRoot, *fxNum, *fxDen, *x, *Nu, *RePr;
    // From here to Nu8Nu2 the texts serve the branch between Re 2000 and 8000. The laminar branch
    // uses the row above, the turbulent one mainly the row below.
    const char *traXNum, *traXRoot, *c8, *c8c8, *St8Num, *St8Den, *c2, *c8c2, *Re2000, *nexp,
        *Nu8, *Nu2, *Nu8Nu2;
    const char *ReP09, *c, *cc, *StNum, *StDen;
    const char *cL, *NuLa, *hint4AL, *myRoot, *mDh, *A, *mDhA, *myRe, *ReRoot, *rho, *MCp,
        *hAint, *Vrho, *m;
    // These belong to the flow law, the derivatives and the velocity, which run after the
    // correlations.
    const char *Dp, *ztot, *rhoRoot, *powBase, *mClcNum, *mClcDen;
    const char *lagM, *lagRe, *lagDpg, *lagDelay, *TwNum, *TextFdNum, *tao;
    const char *derH, *derHRhs, *derHCoef, *velDen;
};

// P must be a string literal, because neighbouring literals are joined at compile time. With P as
// "pipeA" the first entry becomes "pipeA.A*pipeA.Do*pipeA.L". The entries follow the member order
// of KalmoPipeTexts.
#define KALMO_PIPE_TEXTS(P)                                                                      \
    {                                                                                            \
        P ".A*" P ".Do*" P ".L", "(" P ".Dh/2)^2",                                               \
        "Quorlen.Med.T_h(" P ".medium, " P ".h)", "Quorlen.Med.T_h(" P ".medium, " P ".hmean)", \
        "Quorlen.Med.rho_hp(" P ".medium, " P ".hmean, " P ".pmean)",                            \
        "Quorlen.Med.Cp_T(" P ".medium, " P ".Tmean)",                                           \
        "Quorlen.Med.my_T(" P ".medium, " P ".Tmean)",                                           \
        "Quorlen.Med.la_T(" P ".medium, " P ".Tmean)",                                           \
        "Quorlen.Ma.scprod(" P ".Xut-" P ".Xin, fd.g)",                                          \
        P ".Cp*" P ".my", P ".la", P ".rgh", "3.7*" P ".Dh", P ".Pr",                            \
        "64+128*(" P ".Dh/" P ".L)^0.6", P ".Re", P ".Dh", P ".L", P ".Dh/" P ".L",              \
        P ".Re*" P ".Pr*" P ".Dh", "1+(" P ".Re*" P ".Pr*" P ".Dh/" P ".L)^2",                   \
        "0.0183*" P ".x", "1+0.045*" P ".x^0.67", P ".x", P ".Nu", P ".Re*" P ".Pr",             \
        "2000.0*(" P ".Pr*" P ".Dh)", "1+(2000.0*(" P ".Pr*" P ".Dh)/" P ".L)^2", P ".c8",       \
        P ".c8*" P ".c8", P ".c8/8", "1+" P ".aa*0.32517245631211816*(" P ".Pr-1)", P ".c2",     \
        P ".c8/" P ".c2", P ".Re/2000", P ".nexp", P ".Nu8", P ".Nu2", P ".Nu8/" P ".Nu2",       \
        P ".Re^0.9", P ".c", P ".c*" P ".c", P ".c/8",                                           \
        "1+" P ".aa*" P ".Re^(-0.125)*(" P ".Pr-1)",                                             \
        P ".c*" P ".L", P ".Nu*" P ".la", P ".hint*4*" P ".A*" P ".L",                           \
        "1E-10+" P ".my*" P ".my", P ".m*" P ".Dh", P ".A", P ".m*" P ".Dh/" P ".A", P ".myRe",  \
        "100+(" P ".m*" P ".Dh/" P ".A/" P ".myRe)^2", P ".rho", P ".MCp", P ".hAint",           \
        P ".V*" P ".rho", P ".m",                                                                \
        P ".Dp", P ".ztot", "abs(2*" P ".rho)", P ".q*" P ".q+(cd.DPlin/" P ".ztot)^2",          \
        P ".A*sqrt(abs(2*" P ".rho))*" P ".q", "(" P ".q*" P ".q+(cd.DPlin/" P ".ztot)^2)^0.25", \
        P ".mClc-" P ".m", P ".ReClc-" P ".Re", P ".DpgClc-" P ".Dpg",                           \
        P ".delayTimeClc-" P ".delayTime", P ".qint+" P ".qext",                                 \
        P ".Text_fd_Clc-" P ".Text_fd", P ".tao_Tfrict",                                         \
        "der(" P ".h)",                                                                          \
        " -(if noEvent(" P ".Dp >= 0) then " P ".qint-abs(" P ".m)*(" P ".hinin-" P              \
        ".h) else " P ".qint-abs(" P ".m)*(" P ".hinut-" P ".h))",                               \
        P ".rho*" P ".V", P ".rho*3.141592653589793*(" P ".Dh/2)^2"                              \
    }

namespace {

// The pipe constants below keep pointers to these three objects, which therefore need static
// lifetime.
const KalmoPipeTexts kPipeATexts = KALMO_PIPE_TEXTS("pipeA");
const KalmoPipeTexts kPipeBTexts = KALMO_PIPE_TEXTS("pipeB");
const KalmoPipeTexts kPipeCTexts = KALMO_PIPE_TEXTS("pipeC");

}  // namespace

extern "C" {

// Filled by position: the name, twelve DP slots, seven X slots, then the W slots and the texts. A
// state's derivative goes into F under the same number as the state in X.
const KalmoPipe kalmoPipeA = {
    "pipeA",
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
    17, 18, 19, 20, 21, 22, 23,
    119, 101, 102, 132, 109, 130, 98, 99, 105, 139, 140, 110, 113, 138, 141, 108,
    142, 120, 121, 122, 124, 123, 125, 126, 127, 128, 129, 131, 133, 134,
    135, 137, 106, 107, 116, 117, 118, 143, 144, 145, 146, 147, 148, 149, 150, 151,
    152, 153, 154, 155, 136,
    &kPipeATexts};

// Each slot is that of pipeA moved by a fixed step: 12 in DP, 7 in X and 58 in W. For example 119
// becomes 177.
const KalmoPipe kalmoPipeB = {
    "pipeB",
    57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68,
    24, 25, 26, 27, 28, 29, 30,
    177, 159, 160, 190, 167, 188, 156, 157, 163, 197, 198, 168, 171, 196, 199, 166,
    200, 178, 179, 180, 182, 181, 183, 184, 185, 186, 187, 189, 191, 192,
    193, 195, 164, 165, 174, 175, 176, 201, 202, 203, 204, 205, 206, 207, 208, 209,
    210, 211, 212, 213, 194,
    &kPipeBTexts};

// No single W step leads here from pipeA: most slots move by 457, but 98 and 99 move by 458, to
// 556 and 557. Slots can therefore not be derived by adding one offset.
const KalmoPipe kalmoPipeC = {
    "pipeC",
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123,
    48, 49, 50, 51, 52, 53, 54,
    576, 558, 559, 589, 566, 587, 556, 557, 562, 596, 597, 567, 570, 595, 598, 565,
    599, 577, 578, 579, 581, 580, 582, 583, 584, 585, 586, 588, 590, 591,
    592, 594, 563, 564, 573, 574, 575, 600, 601, 602, 603, 604, 605, 606, 607, 608,
    609, 610, 611, 612, 593,
    &kPipeCTexts};

/* ---- shared helpers -------------------------------------------------------- */

void kalmoFrameBegin(const char* text) { VRXEnterEquationCall(text); }

void kalmoFrameEnd(void) { VRXLeaveEquationCall(); }

// The comparison is exact: 1, 2 and 3 pick DP[14], DP[15] and DP[16], and any other value, such as
// 2.5 or a NaN, falls through to DP[17].
double kalmoSelectMedium(const double* DP, double selector)
{
    if (selector == 1) return DP[14];
    if (selector == 2) return DP[15];
    if (selector == 3) return DP[16];
    return DP[17];
}

/* ---- pipe: parameter group ----------------------------------------------- */

void kalmoPipeMedium(const KalmoPipe* p, const double* DP, double* W)
{
    // The code is kept as a double in W; kalmoPipeCorrelations takes its integer part before
    // passing it to the medium functions.
    W[p->medium] = kalmoSelectMedium(DP, DP[p->mediumSel]);
}

// The wall thickness is implied by the fixed ratio: an inner diameter of 0.02 gives an outer one
// of 0.025.
void kalmoPipeOuterDiameter(const KalmoPipe* p, const double* DP, double* W)
{
    W[p->Do] = 1.25 * DP[p->Dh];
}

// Volume, outer area, flow law and Reynolds number all read this area, so it has to be set before
// them. A diameter of 0.02 gives about 3.14e-4.
void kalmoPipeArea(const KalmoPipe* p, const double* DP, double* W)
{
    const double r = DP[p->Dh] / 2;
    W[p->A] = r * r * kPi;
}

// Both results depend on the parameter Dh alone, so their order is free, but kalmoPipeVolume and
// kalmoPipeAout must come later.
void kalmoPipeGeometry(const KalmoPipe* p, const double* DP, double* W)
{
    kalmoPipeOuterDiameter(p, DP, W);
    kalmoPipeArea(p, DP, W);
}

// Needs W[A] from kalmoPipeArea.
void kalmoPipeVolume(const KalmoPipe* p, const double* DP, double* W)
{
    W[p->V] = DP[p->L] * W[p->A];
}

// Since A is pi*r^2, the quotient A*Do*L/r^2 reduces to pi*Do*L, the outer lateral surface. With
// Dh 0.02, Do 0.025 and L 1 it is 7.854e-6/1e-4 = 0.0785. A zero diameter reaches the guard as a
// zero denominator.
void kalmoPipeAout(const KalmoPipe* p, const double* DP, double* W)
{
    const double r = DP[p->Dh] / 2;
    W[p->Aout] = divGuarded(W[p->A] * W[p->Do] * DP[p->L], p->texts->AoutNum, r * r,
                            p->texts->AoutDen);
}

void kalmoPipeText(const KalmoPipe* p, const double* DP, double* W)
{
    // The external heat flow reads this copy in W, not the parameter, so it must be set before
    // kalmoPipeCorrelations.
    W[p->Text] = DP[p->TextParam];
}

/* ---- pipe: algebraic group ------------------------------------------------ */

void kalmoPipeDp(const KalmoPipe* p, const double* X, double* W)
{
    // The height term is the lagged state, not this pass's DpgClc. DpgClc needs the density, which
    // needs the flow direction, which needs Dp; taking the state breaks that loop.
    W[p->Dp] = (W[p->pin] - W[p->put]) + X[p->Dpg];
}

// Goes from pressures and enthalpies to medium properties, then to friction and Nusselt number by
// flow regime, and last to flow resistance, heat flows and the targets of the lagged states.
// Expects Dp, the medium code, A, V, Aout, Text and the port values in W beforehand. The states
// Re, Dpg, m and Tw are only read, so their targets take effect through the derivatives.
void kalmoPipeCorrelations(const KalmoPipe* p, const double* X, const double* DP, double* W)
{
    const KalmoPipeTexts& t = *p->texts;
    const int medium = vrxIntegerPart(W[p->medium]);
    const double Dh = DP[p->Dh];
    const double L = DP[p->L];
    const double h = X[p->h];

    /* The regime branches assign only some of these. */
    W[p->hmean] = W[p->c] = W[p->x] = W[p->fx] = W[p->Nu] = W[p->St] = 0;
    // Clearing keeps values of an earlier regime out of W. At Re above 8000, for instance, x and
    // fx stay 0, and in laminar flow all six slots of this line do.
    W[p->c2] = W[p->Nu2] = W[p->c8] = W[p->St8] = W[p->Nu8] = W[p->nexp] = 0;

    // Needed before the density, which is taken at mean pressure and mean enthalpy.
    W[p->pmean] = (W[p->put] + W[p->pin]) * 0.5;
    /* Reverse flow (or no defined pressure difference) mixes with the outlet side. */
    W[p->hmean] = !(W[p->Dp] >= 0) ? (h + W[p->hinut]) * 0.5 : (h + W[p->hinin]) * 0.5;

    // This is the temperature at the pipe's own enthalpy and drives the heat flow to the wall. The
    // next one, at the mean enthalpy, serves only the property calls.
    W[p->T] = framed(t.frameT, [&] { return Quorlen_Med_Tx_0h(medium, h); });
    W[p->Tmean] = framed(t.frameTmean, [&] { return Quorlen_Med_Tx_0h(medium, W[p->hmean]); });
    W[p->rho] = framed(t.frameRho,
                       [&] { return Quorlen_Med_rhox_0hp(medium, W[p->hmean], W[p->pmean]); });
    // Heat capacity, viscosity and conductivity are all taken at Tmean, so they must follow it.
    W[p->Cp] = framed(t.frameCp, [&] { return Quorlen_Med_Cpx_0T(medium, W[p->Tmean]); });
    W[p->my] = framed(t.frameMy, [&] { return Quorlen_Med_myx_0T(medium, W[p->Tmean]); });
    W[p->la] = framed(t.frameLa, [&] { return Quorlen_Med_lax_0T(medium, W[p->Tmean]); });

    // Outlet position minus inlet position, times gravity and density. With gravity (0, 0, -9.81),
    // an outlet 2 m lower and density 1000, this is (-2)*(-9.81)*1000 = 19620, which helps the
    // flow towards the outlet.
    W[p->DpgClc] = heightTerm(t.frameScprod, W, p->Xin, p->Xut) * W[p->rho];

    W[p->Pr] = divGuarded(W[p->my] * W[p->Cp], t.PrNum, W[p->la], t.PrDen);
    // The floor must come before the power below and the divisions by Re*Pr, since it keeps Pr at
    // 0.1 or more.
    W[p->Pr] = RealBmax(W[p->Pr], 0.1);
    const double Pr = W[p->Pr];
    // Roughness share of the friction formula's logarithm; a smooth pipe with rgh 0 contributes 0.
    W[p->rr] = divGuarded(DP[p->rgh], t.rrNum, 3.7 * Dh, t.rrDen);
    W[p->aa] = 1.75 * powGuarded(Pr, t.Pr, -0.19, "-0.19");

    // The regime is chosen from the lagged state, while ReClc further down is only its target. A
    // sudden change of flow thus moves through the regimes at the pace of cd.Timp.
    const double Re = X[p->Re];
    // Kept as a lambda so that the guards on Dh, L and the power run at the point where a branch
    // needs the value, which preserves the order in which they can fail.
    auto slenderness = [&] { return powGuarded(divGuarded(Dh, t.Dh, L, t.L), t.DhL, 0.6, "0.6"); };
    // Reads W[x], so x must be assigned just before the call. The factor stays above 1 for
    // positive x and raises the Nusselt number of short pipes.
    auto entranceFactor = [&] {
        W[p->fx] = 1 + divGuarded(0.0183 * W[p->x], t.fxNum,
                                  1 + 0.045 * powGuarded(W[p->x], t.x, 0.67, "0.67"), t.fxDen);
    };
    // At Re 2000 the friction value is 64/2000 + 128/2000*(Dh/L)^0.6, that is 0.032 +
    // 0.064*(Dh/L)^0.6. This equals c2 of the middle branch, so friction is continuous at the
    // boundary.
    if (Re <= 2000) {
        W[p->c] = divGuarded(64 + 128 * slenderness(), t.lamCNum, Re, t.Re);
        W[p->x] = sqrtGuarded(1 + sqr(divGuarded(Re * Pr * Dh, t.lamXNum, L, t.L)), t.lamXRoot);
        entranceFactor();
        W[p->Nu] = 3.65 * W[p->fx];
        // Here the Stanton number follows from the Nusselt number; the turbulent branch goes the
        // other way round.
        W[p->St] = divGuarded(W[p->Nu], t.Nu, Re * Pr, t.RePr);
    } else if (Re > 8000) {
        // W[c] serves as scratch for three steps: the logarithm's argument, its log10, and 0.25
        // over the square. With rr 0 and Re 1e5 these are 1.815e-4, -3.741 and 0.0179. The steps
        // must stay in this order because each overwrites the one before.
        W[p->c] = W[p->rr] + divGuarded(5.74, "5.74", powGuarded(Re, t.Re, 0.9, "0.9"), t.ReP09);
        W[p->c] = log10Guarded(W[p->c], t.c);
        W[p->c] = divGuarded(0.25, "0.25", W[p->c] * W[p->c], t.cc);
        // Surcharge for short pipes: at Dh/L = 0.01 the power is 0.063 and the factor 1.158. For a
        // very long pipe it tends to 1.
        W[p->c] = (1 + 2.5 * slenderness()) * W[p->c];
        // At Pr = 1 the denominator is 1 and the Stanton number is exactly c/8; other Prandtl
        // numbers correct that ratio.
        W[p->St] = divGuarded(W[p->c] / 8, t.StNum,
                              1 + W[p->aa] * powGuarded(Re, t.Re, -0.125, "-0.125") * (Pr - 1),
                              t.StDen);
        W[p->Nu] = Re * W[p->St] * Pr;
    } else {
        /* Between Re 2000 and 8000 friction and Nusselt number are
         * interpolated as powers of Re between their values at both ends
         * (a Re that is not a number lands here as well). */
        W[p->x] = sqrtGuarded(1 + sqr(divGuarded(2000.0 * (Pr * Dh), t.traXNum, L, t.L)),
                              t.traXRoot);
        // These are the laminar coefficients 128 and 64 divided by 2000, so this is the laminar
        // friction value at the lower end.
        W[p->c2] = 0.064 * slenderness() + 0.032;
        entranceFactor();
        W[p->Nu2] = 3.65 * W[p->fx];
        /* 0.0017625... = 5.74/8000^0.9 */
        W[p->c8] = W[p->rr] + 0.001762507217476159;
        // The same three steps as in the turbulent branch, with Re fixed at 8000, so that both
        // branches meet there.
        W[p->c8] = log10Guarded(W[p->c8], t.c8);
        W[p->c8] = divGuarded(0.25, "0.25", W[p->c8] * W[p->c8], t.c8c8);
        W[p->c8] = (1 + 2.5 * slenderness()) * W[p->c8];
        /* 0.3251... = 8000^-0.125 */
        W[p->St8] = divGuarded(W[p->c8] / 8, t.St8Num,
                               1 + W[p->aa] * 0.32517245631211816 * (Pr - 1), t.St8Den);
        // Nusselt number at the upper end, from the same relation Nu = Re*St*Pr that the turbulent
        // branch uses.
        W[p->Nu8] = W[p->St8] * 8000 * Pr;
        /* 0.7213... = 1/ln 4 */
        W[p->nexp] = 0.7213475204444817 *
                     logGuarded(divGuarded(W[p->c8], t.c8, W[p->c2], t.c2), t.c8c2);
        // The exponent is ln(c8/c2)/ln 4, so Re 2000 gives c2 and Re 8000 gives c2*4^nexp = c8.
        // With c2 = 0.032 and c8 = 0.033, Re 4000 gives their geometric mean, about 0.0325.
        W[p->c] = W[p->c2] * powGuarded(Re / 2000, t.Re2000, W[p->nexp], t.nexp);
        // The slot is used again, now as the exponent of the Nusselt number. The friction value
        // above must be finished first, and after the call W holds this second exponent.
        W[p->nexp] = 0.7213475204444817 *
                     logGuarded(divGuarded(W[p->Nu8], t.Nu8, W[p->Nu2], t.Nu2), t.Nu8Nu2);
        W[p->Nu] = W[p->Nu2] * powGuarded(Re / 2000, t.Re2000, W[p->nexp], t.nexp);
        W[p->St] = divGuarded(W[p->Nu], t.Nu, Re * Pr, t.RePr);
    }

    // Total loss coefficient: the added losses plus friction over the length. A friction value of
    // 0.02 with L 2 and Dh 0.02 adds 2.
    W[p->ztot] = DP[p->zadd] + divGuarded(W[p->c] * L, t.cL, Dh, t.Dh);
    W[p->hint] = divGuarded(W[p->Nu] * W[p->la], t.NuLa, Dh, t.Dh);
    // 4*A/Dh equals pi*Dh, so this is the film coefficient times the inner lateral surface.
    W[p->hAint] = divGuarded(W[p->hint] * 4 * W[p->A] * L, t.hint4AL, Dh, t.Dh);
    // A smooth floor: the result cannot fall below 1e-5, which protects the division in the
    // Reynolds number, and larger viscosities pass almost unchanged.
    W[p->myRe] = sqrtGuarded(1e-10 + W[p->my] * W[p->my], t.myRoot);
    // Squaring drops the flow direction, and the 100 under the root keeps the target at 10 or
    // more. At zero flow it is exactly 10, at a raw value of 1000 it is 1000.05. This keeps the Re
    // state, which relaxes towards it, away from the zero that the laminar formulas divide by.
    W[p->ReClc] = sqrtGuarded(
        100 + sqr(divGuarded(divGuarded(X[p->m] * Dh, t.mDh, W[p->A], t.A), t.mDhA, W[p->myRe],
                             t.myRe)),
        t.ReRoot);
    // Extra volume the content takes compared with its filling density. With rhofill 1000, rho 950
    // and V 0.001 it is 5.26e-5. The accumulator adds up these slots for pipeA and pipeB.
    W[p->Vexp] = (divGuarded(W[kRhofill], "cd.rhofill", W[p->rho], t.rho) - 1) * W[p->V];
    W[p->hAext] = DP[p->hext] * W[p->Aout];
    // Positive when the fluid is warmer than the wall. The external flow below is positive when
    // the surroundings are warmer, so the sum of both heats the wall, while the fluid loses qint.
    W[p->qint] = (W[p->T] - X[p->Tw]) * W[p->hAint];
    W[p->qext] = (W[p->Text] - X[p->Tw]) * W[p->hAext];
    // Time constant of the wall against the fluid: heat capacity over inner conductance.
    W[p->tauW] = divGuarded(DP[p->MCp], t.MCp, W[p->hAint], t.hAint);
    // Residence time, mass over mass flow, limited to 0..delayMax. A mass of 1 at a flow of 0.1
    // gives 10; reverse flow makes the quotient negative and the result 0.
    W[p->delayTimeClc] = RealBmax(
        0, RealBmin(DP[p->delayMax], divGuarded(W[p->rho] * W[p->V], t.Vrho, X[p->m], t.m)));
}

/* ---- pipe: initial values ------------------------------------------------- */

void kalmoPipeInitDelayTime(const KalmoPipe* p, double* X, const double* DP, const double* W)
{
    // Same formula as delayTimeClc, so the state starts on its target and its lag starts at zero.
    // Density and volume must already be in W and the mass flow in X.
    const KalmoPipeTexts& t = *p->texts;
    X[p->delayTime] = RealBmax(
        0, RealBmin(DP[p->delayMax], divGuarded(W[p->rho] * W[p->V], t.Vrho, X[p->m], t.m)));
}

}  // extern "C"

namespace {

/* Text_fd follows the flight total temperature linearly between its values
 * at 0 and 100 degrees Celsius. */
double textFdTarget(const KalmoPipe* p, const double* DP, const double* W)
{
    // A total temperature of 298.15 lies a quarter of the way from TfdAt0 to TfdAt100. There is no
    // clamp, so temperatures outside 0 to 100 degrees extrapolate along the same line.
    return (DP[p->TfdAt100] - DP[p->TfdAt0]) * (0.01 * (W[kTtot] - 273.15)) + DP[p->TfdAt0];
}

}  // namespace

extern "C" {

// Starts the state on the target that kalmoPipeDerTextFd pursues, so no artificial transient
// appears at the beginning.
void kalmoPipeInitTextFd(const KalmoPipe* p, double* X, const double* DP, const double* W)
{
    X[p->TextFd] = textFdTarget(p, DP, W);
}

/* ---- pipe: dynamic group -------------------------------------------------- */

void kalmoPipeFlowLaw(const KalmoPipe* p, const double* DP, double* W, double* cache)
{
    const KalmoPipeTexts& t = *p->texts;
    // q keeps the sign of Dp and thereby gives the mass flow its direction; the root and the
    // denominator below are not negative.
    W[p->q] = divGuarded(W[p->Dp], t.Dp, W[p->ztot], t.ztot);
    const double q = W[p->q];
    /* Quadratic law m = A sqrt(2 rho |Dp|/ztot) for |Dp| well above cd.DPlin,
     * linear in Dp below it. */
    double root, denominator;
    // Both branches compute the same values in the same guard order; the first also leaves its
    // four intermediate values in the cache, which needs room for four doubles. They are formed
    // anew on each call, not reused.
    if (cache) {
        cache[0] = fabs(2 * W[p->rho]);
        cache[1] = sqrtGuarded(cache[0], t.rhoRoot);
        cache[2] = divGuarded(DP[kDPlin], "cd.DPlin", W[p->ztot], t.ztot);
        cache[3] = powGuarded(q * q + cache[2] * cache[2], t.powBase, 0.25, "0.25");
        root = cache[1];
        denominator = cache[3];
    } else {
        root = sqrtGuarded(fabs(2 * W[p->rho]), t.rhoRoot);
        const double lin = divGuarded(DP[kDPlin], "cd.DPlin", W[p->ztot], t.ztot);
        denominator = powGuarded(q * q + lin * lin, t.powBase, 0.25, "0.25");
    }
    // With cd.DPlin/ztot = 10, q = 1000 gives q/denominator = 31.62, the square root of 1000. q =
    // 1 gives 0.315, close to the linear 1/sqrt(10). The slope at zero pressure difference
    // therefore stays finite, where a pure square root would have an infinite one.
    W[p->mClc] = divGuarded(W[p->A] * root * q, t.mClcNum, denominator, t.mClcDen);
}

// Needs mClc from kalmoPipeFlowLaw in the same pass. Like the three lags below, it is guarded
// without recipTimp and uses the cached reciprocal with it.
void kalmoPipeDerM(const KalmoPipe* p, const double* X, const double* DP, const double* W,
                   double* F, const double* recipTimp)
{
    F[p->m] = lag(W[p->mClc] - X[p->m], p->texts->lagM, DP, recipTimp);
}

// The target comes from kalmoPipeCorrelations, which reads this state on the next pass to choose
// the regime.
void kalmoPipeDerRe(const KalmoPipe* p, const double* X, const double* DP, const double* W,
                    double* F, const double* recipTimp)
{
    F[p->Re] = lag(W[p->ReClc] - X[p->Re], p->texts->lagRe, DP, recipTimp);
}

// This lagged height term feeds back into Dp through kalmoPipeDp.
void kalmoPipeDerDpg(const KalmoPipe* p, const double* X, const double* DP, const double* W,
                     double* F, const double* recipTimp)
{
    F[p->Dpg] = lag(W[p->DpgClc] - X[p->Dpg], p->texts->lagDpg, DP, recipTimp);
}

// Follows the already limited target, so the state is drawn towards a value within 0..delayMax.
void kalmoPipeDerDelayTime(const KalmoPipe* p, const double* X, const double* DP,
                           const double* W, double* F, const double* recipTimp)
{
    F[p->delayTime] = lag(W[p->delayTimeClc] - X[p->delayTime], p->texts->lagDelay, DP, recipTimp);
}

// Heat balance of the wall: both heat flows point into it, and their sum over the wall's heat
// capacity is its temperature rate. recompute matters only when a cache slot is given.
void kalmoPipeDerTw(const KalmoPipe* p, const double* X, const double* DP, const double* W,
                    double* F, double* recipMCp, int recompute)
{
    (void)X;
    const KalmoPipeTexts& t = *p->texts;
    if (recipMCp)
        F[p->Tw] = (W[p->qext] + W[p->qint]) * cachedReciprocal(recipMCp, recompute, DP[p->MCp], t.MCp);
    else
        F[p->Tw] = divGuarded(W[p->qint] + W[p->qext], t.TwNum, DP[p->MCp], t.MCp);
}

// Also records the target in W, which is why W is writable here. The time constant is the pipe's
// own taoTfrict, not cd.Timp.
void kalmoPipeDerTextFd(const KalmoPipe* p, const double* X, const double* DP, double* W,
                        double* F, double* recipTao, int recompute)
{
    const KalmoPipeTexts& t = *p->texts;
    W[p->TextFdClc] = textFdTarget(p, DP, W);
    const double difference = W[p->TextFdClc] - X[p->TextFd];
    if (recipTao)
        F[p->TextFd] = difference * cachedReciprocal(recipTao, recompute, DP[p->taoTfrict], t.tao);
    else
        F[p->TextFd] = divGuarded(difference, t.TextFdNum, DP[p->taoTfrict], t.tao);
}

// Solves rho*V*der(h) = |m|*(hin - h) - qint for der(h). With mass 1, flow 0.1, an inflow enthalpy
// 5000 above h and 200 lost to the wall, the rate is 500 - 200 = 300. The direction comes from Dp,
// the magnitude from the lagged flow.
void kalmoPipeDerH(const KalmoPipe* p, const double* X, const double* W, double* F, double start,
                   int logFlags)
{
    const KalmoPipeTexts& t = *p->texts;
    const double h = X[p->h];
    const double flow = fabs(X[p->m]);
    const double coefficient = W[p->rho] * W[p->V];
    const double rhs = !(W[p->Dp] >= 0) ? -(W[p->qint] - flow * (W[p->hinut] - h))
                                        : -(W[p->qint] - flow * (W[p->hinin] - h));
    // The start value must be stored before the cases: it is the answer when both sides are zero,
    // and the warning reports it.
    F[p->h] = start;
    if (coefficient != 0) {
        F[p->h] = rhs / coefficient;
    } else if (rhs == 0) {
        /* An empty pipe without heat flow: any der(h) solves it; keep the last. */
        if (logFlags & 0x1000) SolveScalarWarning(t.derH, F[p->h]);
    } else {
        // A zero coefficient with a nonzero right side has no solution, so this is reported as an
        // error, not as a warning.
        SolveScalarError(t.derH, t.derHRhs, t.derHCoef, rhs, coefficient, 2);
    }
}

// Signed like the mass flow. A flow of 0.1 at density 1000 through a diameter of 0.02 gives about
// 0.32. The density must come from kalmoPipeCorrelations first.
void kalmoPipeVelocity(const KalmoPipe* p, const double* X, const double* DP, double* W)
{
    const double r = DP[p->Dh] / 2;
    W[p->vel] = divGuarded(X[p->m], p->texts->m, W[p->rho] * kPi * (r * r), p->texts->velDen);
}

/* ---- heat exchanger AirToL_HEX --------------------------------------------- */

}  // extern "C"

namespace {

/* Modelica text of the characteristics call, cut to 397 characters and
 * "..." as every frame text over 400 characters is. */
const char kHxMxCalcFrame[] =
    "Quorlen.SS.HxMxCalc_CF(AirToL_HEX.Kst, AirToL_HEX.Kexp, AirToL_HEX.fgst, AirToL_HEX.h, "
    "AirToL_HEX.b, AirToL_HEX.l, AirToL_HEX.hotrat, AirToL_HEX.Dhh, AirToL_HEX.Dhc, "
    "AirToL_HEX.typ, AirToL_HEX.flh, AirToL_HEX.flc, AirToL_HEX.Reh, AirToL_HEX.Rec, "
    "AirToL_HEX.mh, AirToL_HEX.mc, AirToL_HEX.h1.p, AirToL_HEX.h2.p, AirToL_HEX.c1.p, "
    "AirToL_HEX.c2.p, AirToL_HEX.Dpgh, AirToL_HEX.Dpgc, AirToL_HEX.Tmh, Air...";
// sizeof counts the terminating zero, so 401 bytes are 400 visible characters.
static_assert(sizeof kHxMxCalcFrame == 401, "frame texts hold at most 400 characters");

/* The Timp lags of the heat exchanger: state -> target and guard text. */
struct HexLag {
    // Slot in W of the value the state relaxes to; -1 marks a state that has no such lag.
    int target;
    const char* text;
};
// The position in the table is the state's number in X and F. States 2 and 3 are the outlet
// temperatures, whose rates come from kalmoHexTemperatureDerivatives, so their entries stay empty.
constexpr HexLag kHexLags[10] = {
    {24, "AirToL_HEX.DpghClc-AirToL_HEX.Dpgh"},
    {25, "AirToL_HEX.DpgcClc-AirToL_HEX.Dpgc"},
    {-1, nullptr},
    {-1, nullptr},
    {45, "AirToL_HEX.RehClc-AirToL_HEX.Reh"},
    {46, "AirToL_HEX.RecClc-AirToL_HEX.Rec"},
    {47, "AirToL_HEX.mhClc-AirToL_HEX.mh"},
    {48, "AirToL_HEX.mcClc-AirToL_HEX.mc"},
    {53, "AirToL_HEX.hahClc-AirToL_HEX.hah"},
    {54, "AirToL_HEX.hacClc-AirToL_HEX.hac"},
};

}  // namespace

extern "C" {

// The initial form also copies medium codes and port positions from the parameters into W, and
// later calls rely on them still being there. It expects W[7] and W[9] from the caller, whereas
// the later form takes both from states.
void kalmoHexProperties(const double* X, const double* DP, double* W, int initialEvaluation)
{
    if (initialEvaluation) {
        W[37] = kalmoSelectMedium(DP, DP[0]);
        W[38] = kalmoSelectMedium(DP, DP[1]);
        // These loops fill the position triples that heightTerm reads below: hot outlet at 13, hot
        // inlet at 10, cold outlet at 19 and cold inlet at 16.
        for (int i = 0; i < 3; ++i) W[13 + i] = DP[82 + i];
        for (int i = 0; i < 3; ++i) W[10 + i] = DP[78 + i];
        for (int i = 0; i < 3; ++i) W[19 + i] = DP[109 + i];
        for (int i = 0; i < 3; ++i) W[16 + i] = DP[92 + i];
        W[22] = (W[0] - W[2]) + X[0];
        W[5] = X[41];
        W[23] = (W[5] - W[7]) + X[1];
    } else {
        // The pressure and enthalpy at the second cold port follow states here; W[7] must be
        // refreshed before the cold pressure difference that uses it.
        W[9] = X[47];
        W[22] = (W[0] - W[2]) + X[0];
        W[5] = X[41];
        W[7] = X[45];
        W[23] = (W[5] - W[7]) + X[1];
    }
    const int flh = vrxIntegerPart(W[37]);
    const int flc = vrxIntegerPart(W[38]);

    W[68] = 0;
    W[69] = 0;
    W[26] = framed("Quorlen.Med.T_h(AirToL_HEX.flh, AirToL_HEX.h1.h)",
                   [&] { return Quorlen_Med_Tx_0h(flh, W[1]); });
    W[27] = framed("Quorlen.Med.T_h(AirToL_HEX.flh, AirToL_HEX.h2.h)",
                   [&] { return Quorlen_Med_Tx_0h(flh, W[4]); });
    W[28] = framed("Quorlen.Med.T_h(AirToL_HEX.flc, AirToL_HEX.c1.h)",
                   [&] { return Quorlen_Med_Tx_0h(flc, W[6]); });
    W[29] = framed("Quorlen.Med.T_h(AirToL_HEX.flc, AirToL_HEX.c2.h)",
                   [&] { return Quorlen_Med_Tx_0h(flc, W[9]); });
    /* The inlet is the port the pressure difference drives the flow from. */
    W[68] = W[22] >= 0 ? W[26] : W[27];
    // At exactly zero difference the first port counts as the inlet, on both sides.
    W[69] = W[23] >= 0 ? W[28] : W[29];

    // Mean of the outlet temperature state and the inlet temperature. Using the state avoids a
    // loop, since the outlet's target itself depends on these means through the characteristics
    // call.
    W[39] = (X[2] + W[68]) * 0.5;
    W[40] = (X[3] + W[69]) * 0.5;
    W[35] = framed("Quorlen.Med.rho_T(AirToL_HEX.flh, AirToL_HEX.Tmh)",
                   [&] { return Quorlen_Med_rhox_0T(flh, W[39]); });
    W[36] = framed("Quorlen.Med.rho_T(AirToL_HEX.flc, AirToL_HEX.Tmc)",
                   [&] { return Quorlen_Med_rhox_0T(flc, W[40]); });
    // Targets of the lagged height terms X[0] and X[1], which enter the pressure differences at
    // the top of this function.
    W[24] = heightTerm("Quorlen.Ma.scprod(AirToL_HEX.Xhut-AirToL_HEX.Xhin, fd.g)", W, 10, 13) * W[35];
    W[25] = heightTerm("Quorlen.Ma.scprod(AirToL_HEX.Xcut-AirToL_HEX.Xcin, fd.g)", W, 16, 19) * W[36];

    // Thermal expansion of the hot side's liquid content, one of the three volumes that
    // kalmoAccumulator sums.
    W[34] = (divGuarded(W[kRhofill], "cd.rhofill", W[35], "AirToL_HEX.rhoh") - 1) * DP[13];

    // The frame is opened and closed by hand because framed() returns a double and this call
    // returns a whole result structure.
    kalmoFrameBegin(kHxMxCalcFrame);
    const Quorlen_SS_HxMxCalcx_0CF_Result r = Quorlen_SS_HxMxCalcx_0CF(
        DP[2], DP[3], DP[4], DP[5], DP[6], DP[7], DP[8], DP[9], DP[10], vrxIntegerPart(DP[11]), flh,
        flc, X[4], X[5], X[6], X[7], W[0], W[2], W[5], W[7], X[0], X[1], W[39], W[40], DP[kMmin],
        DP[kDPlin]);
    kalmoFrameEnd();
    W[49] = r.eps;
    W[59] = r.dpdmh;
    W[60] = r.dpdmc;
    W[57] = r.cph;
    W[58] = r.cpc;
    // Steady film coefficients, targets of states 8 and 9; the Reynolds numbers below are those of
    // states 4 and 5. The call itself was given the lagged Reynolds numbers and flows.
    W[53] = r.hah;
    W[54] = r.hac;
    W[45] = r.reh;
    W[46] = r.rec;
    W[61] = r.fh;
    W[62] = r.fc;
    W[63] = r.zdph;
    W[64] = r.zdpc;
    W[41] = r.myh;
    W[42] = r.myc;
    W[43] = r.ah;
    W[44] = r.ac;
    W[65] = r.stpr23h;
    W[66] = r.stpr23c;

    // Steady mass flow as pressure difference over the returned pressure-per-flow slope, signed
    // like the difference. These two are the targets of states 6 and 7.
    W[47] = divGuarded(W[22], "AirToL_HEX.dph", W[59], "AirToL_HEX.dpdmh");
    W[48] = divGuarded(W[23], "AirToL_HEX.dpc", W[60], "AirToL_HEX.dpdmc");

    W[32] = framed("Quorlen.Med.h_T(AirToL_HEX.flh, AirToL_HEX.Thut)",
                   [&] { return Quorlen_Med_hx_0T(flh, X[2]); });
    // This cold outlet enthalpy is also the target in kalmoCoolinPackAirEnthalpyLag, which must
    // therefore run later.
    W[33] = framed("Quorlen.Med.h_T(AirToL_HEX.flc, AirToL_HEX.Tcut)",
                   [&] { return Quorlen_Med_hx_0T(flc, X[3]); });
}

void kalmoHexLag(int state, const double* X, const double* DP, const double* W, double* F,
                 const double* recipTimp)
{
    // Numbers outside 0..9 and the two empty entries leave F untouched, so a caller may loop over
    // all ten states.
    if (state < 0 || state > 9 || kHexLags[state].target < 0) return;
    const HexLag& l = kHexLags[state];
    F[state] = lag(W[l.target] - X[state], l.text, DP, recipTimp);
}

// Runs after kalmoHexProperties and turns the effectiveness into target outlet temperatures and
// the overall conductance for kalmoHexTemperatureDerivatives.
void kalmoHexEffectiveness(const double* X, double* W)
{
    W[70] = W[68] - W[69];
    W[56] = divGuarded(fabs(X[6]) * W[57], "abs(AirToL_HEX.mh)*AirToL_HEX.Cph", W[58] * fabs(X[7]),
                       "abs(AirToL_HEX.mc)*AirToL_HEX.Cpc");
    // With inlets at 360 and 300, effectiveness 0.5 and a hot-to-cold capacity ratio of 0.4, the
    // hot outlet is 360 - 30 = 330 and the cold one 300 + 12 = 312. The ratio makes both sides
    // exchange the same heat.
    W[30] = W[68] - W[70] * W[49];
    W[31] = W[56] * W[49] * W[70] + W[69];
    W[52] = (W[68] - X[2]) * X[6] * W[57];
    // Heat flow and the two effectiveness values below use the lagged outlet temperatures, so they
    // differ from the steady ones during a transient. Equal inlet temperatures reach the guards as
    // zero denominators.
    W[51] = divGuarded(W[68] - X[2], "AirToL_HEX.Thin-AirToL_HEX.Thut", W[68] - W[69],
                       "AirToL_HEX.Thin-AirToL_HEX.Tcin");
    W[50] = divGuarded(W[69] - X[3], "AirToL_HEX.Tcin-AirToL_HEX.Tcut", W[69] - W[68],
                       "AirToL_HEX.Tcin-AirToL_HEX.Thin");
    /* From the lagged coefficients, not this pass's steady values. */
    const double hotResistance = divinvGuarded(X[8], "AirToL_HEX.hah");
    // Two conductances in series: 200 and 300 give 1/(0.005 + 0.00333) = 120.
    W[55] = divinvGuarded(hotResistance + divinvGuarded(X[9], "AirToL_HEX.hac"),
                          "1/AirToL_HEX.hah+1/AirToL_HEX.hac");
}

// Each outlet temperature approaches its target at the rate ua/MCp. The cached form does not set
// W[67], so the form without a cache must have run before it.
void kalmoHexTemperatureDerivatives(const double* X, const double* DP, double* W, double* F,
                                    double* recipMCp, int recompute)
{
    if (recipMCp) {
        const double rate = cachedReciprocal(recipMCp, recompute, W[67], "AirToL_HEX.MCp") * W[55];
        F[3] = (W[31] - X[3]) * rate;
        F[2] = (W[30] - X[2]) * rate;
        return;
    }
    W[67] = 1000 * DP[12];
    F[3] = divGuarded(W[55] * (W[31] - X[3]), "AirToL_HEX.ua*(AirToL_HEX.TcutClc-AirToL_HEX.Tcut)",
                      W[67], "AirToL_HEX.MCp");
    F[2] = divGuarded(W[55] * (W[30] - X[2]), "AirToL_HEX.ua*(AirToL_HEX.ThutClc-AirToL_HEX.Thut)",
                      W[67], "AirToL_HEX.MCp");
}

/* ---- pump pumpSK01955_1 ---------------------------------------------------- */

}  // extern "C"

namespace {

/* One relation of generated code: crossing value and scale, the event
 * handler during event evaluations, both event indicators, evaluated flag.
 * Returns the relation's state. */
int relation(VRXInstanceData* did, int k, double x, const char* name, const char* text,
             double* QZ, const int* iuser, int neg, int invert)
{
    // Value, scale and hysteresis count from 0, evaluated flag and state from 1. For k = 3 the
    // value sits at index 2, the indicators at QZ[4] and QZ[5], and the state at index 3.
    double* value = VRX_relationValue(did);
    value[k - 1] = ScaledCross(x, 0, 1.0, &VRX_relationScale(did)[k - 1]);
    // The handler must see the new crossing value and run before the state is read at the end, so
    // that a change at an event already counts in this evaluation.
    if (did->event) handleevent4func(did, name, text, k, iuser[1], neg, invert);
    QZ[2 * k - 2] = value[k - 1] - VRX_relationHysteresis(did)[k - 1];
    QZ[2 * k - 1] = QZ[2 * k - 2];
    VRX_relationEvaluated(did)[k] = 1;
    // Returns the stored state, not a fresh comparison, so a branch chosen by it does not flip in
    // the middle of an integration step.
    return VRX_relationState(did)[k];
}

}  // namespace

extern "C" {

// Compares the pressure rise the pump curve offers with the one the circuit demands and
// accelerates the flow by the difference. It also stores the medium code that kalmoPumpEnergy
// reads.
void kalmoPumpHydraulics(const double* X, const double* DP, double* W, double* F)
{
    W[237] = kalmoSelectMedium(DP, DP[72]);
    const int medium = vrxIntegerPart(W[237]);
    W[235] = (W[215] + W[214]) * 0.5;
    W[233] = framed("Quorlen.Med.rho_hp(pumpSK01955_1.medium, pumpSK01955_1.h, pumpSK01955_1.pmean)",
                    [&] { return Quorlen_Med_rhox_0hp(medium, X[32], W[235]); });
    W[232] = heightTerm("Quorlen.Ma.scprod(pumpSK01955_1.Xut-pumpSK01955_1.Xin, fd.g)", W, 221, 224) *
             W[233];
    W[236] = framed("Quorlen.Med.my_h(pumpSK01955_1.medium, pumpSK01955_1.h)",
                    [&] { return Quorlen_Med_myx_0h(medium, X[32]); });
    W[217] = 0.7544;
    W[218] = 0.0149;
    W[219] = -0.038;
    // Flow variable of the pump curve: a mass flow of 0.1 at density 1000 gives 1, where the curve
    // yields 0.7544 + 0.0149 - 0.038 = 0.7313.
    W[234] = divGuarded(10000 * X[31], "10000*pumpSK01955_1.m", W[233], "pumpSK01955_1.rho");
    /* Pump curve 0.7544 + 0.0149 Q - 0.038 Q^2, scaled by speed and density,
     * reduced at low inlet pressure by DpF in [1, 2]. */
    W[230] = (sqr(W[234]) * W[219] + (W[217] + W[234] * W[218])) *
             ((922.5092250922509 * DP[76]) * W[233]);
    // The divisor is 1 at inlet pressures of 60000 and above, grows linearly as the pressure
    // falls, and reaches its limit of 2 at 20000.
    W[231] = (100000 - W[214]) * 2.5e-05;
    W[231] = RealBmax(W[231], 1.0);
    W[231] = RealBmin(W[231], 2.0);
    // Replaces the unreduced curve value in the same slot, so it must run once per pass and after
    // both limits.
    W[230] = divGuarded(W[230], "pumpSK01955_1.DpClc", W[231], "pumpSK01955_1.DpF");
    W[229] = (W[215] - W[214]) - W[232];
    // A surplus of 10000 in pressure raises the mass flow by 0.0025 per second; the flow settles
    // when offer and demand are equal.
    F[31] = (W[230] - W[229]) * 2.5e-07;
}

// Exchanges heat between pump body and fluid and mixes in the arriving enthalpy. Uses relation
// number 3 for the direction, and leaves the heat flow in W[238] for kalmoPumpBodyDerivative.
void kalmoPumpEnergy(VRXInstanceData* did, const double* X, const double* DP, double* W,
                     double* F, double* QZ, const int* iuser)
{
    const int medium = vrxIntegerPart(W[237]);
    W[227] = framed("Quorlen.Med.T_h(pumpSK01955_1.medium, pumpSK01955_1.h)",
                    [&] { return Quorlen_Med_Tx_0h(medium, X[32]); });
    W[238] = (X[33] - W[227]) * DP[75];
    const int forward = relation(did, 3, X[31], "pumpSK01955_1.m >= 0", "(pumpSK01955_1.m)-(0)",
                                 QZ, iuser, 1, 1);
    /* The fluid arrives from the accumulator in forward flow, from the heat
     * exchanger's inlet node in reverse flow. */
    const double heat = divGuarded(W[238], "pumpSK01955_1.qpfl", RealBmax(fabs(X[31]), DP[kMmin]),
                                   "max(abs(pumpSK01955_1.m), cd.mmin)");
    // The heat term is an enthalpy rise, heat over mass flow. The floor cd.mmin on the flow keeps
    // it bounded as the pump comes to rest.
    if (forward)
        F[32] = divGuarded((W[198] - X[32]) + heat,
                           "pipeB.hinut-pumpSK01955_1.h+pumpSK01955_1.qpfl/max(abs(pumpSK01955_1.m), cd.mmin)",
                           DP[kTimp], "cd.Timp");
    else
        F[32] = divGuarded((W[1] - X[32]) + heat,
                           "AirToL_HEX.h1.h-pumpSK01955_1.h+pumpSK01955_1.qpfl/max(abs(pumpSK01955_1.m), cd.mmin)",
                           DP[kTimp], "cd.Timp");
}

// The body gains the pump's heat input and loses what kalmoPumpEnergy has just passed to the
// fluid, so that function must run first.
void kalmoPumpBodyDerivative(const double* DP, const double* W, double* F)
{
    F[33] = divGuarded(DP[74] - W[238], "pumpSK01955_1.qpump-pumpSK01955_1.qpfl", 1000 * DP[73],
                       "1000*pumpSK01955_1.M");
}

/* ---- accumulator acc2_1 --------------------------------------------------- */

void kalmoAccumulator(VRXInstanceData* did, const double* X, const double* U, const double* DP,
                      double* W, double* F, double* QZ, const int* iuser, int firstRelation,
                      const double* recipTimp)
{
    // Expansion volumes of the exchanger's hot side, pipeA and pipeB; all three must be up to date
    // in this pass.
    W[616] = W[34] + W[131] + W[189];
    W[615] = U[3];
    W[622] = kalmoSelectMedium(DP, DP[126]);

    W[618] = 0;
    for (int i = 1; i <= 2; ++i) {
        kalmoFrameBegin("");
        // Mark and release sit inside the loop, so each round frees its own small array. The
        // element index counts from 1.
        MemoryMark mark = PushMark();
        const double mi = RealElement(RealScalarArray(2, W[630], W[637]), i);
        PopMark(mark);
        kalmoFrameEnd();
        W[618] = W[618] - mi;
    }

    static const int kPortFlow[2] = {630, 637};
    static const int kPortEnthalpy[2] = {632, 639};
    W[624] = 0;
    W[623] = 0;
    for (int i = 0; i < 2; ++i) {
        const double m = W[kPortFlow[i]];
        // Uses two consecutive relation numbers starting at firstRelation. Both are evaluated
        // whatever the first one yields, so both pairs of event indicators are filled.
        const int entering = relation(did, firstRelation + i, m, "acc2_1.pn[i].m <= 0",
                                      "(acc2_1.pn[i].m)-(0)", QZ, iuser, 0, 1);
        if (entering) {
            // Entering flow is negative at the port, hence the sign change. The floor gives a port
            // at standstill the small weight cd.mmin.
            const double w = RealBmax(-m, DP[kMmin]);
            W[624] = W[kPortEnthalpy[i]] * w + W[624];
            W[623] = w + W[623];
        }
    }
    // Flow-weighted mean of the entering enthalpies: 100 at 0.1 and 200 at 0.3 give 70/0.4 = 175.
    W[625] = divGuarded(W[624], "acc2_1.qmix", RealBmax(W[623], DP[kMmin]),
                        "max(acc2_1.mthrgh, cd.mmin)");
    const int medium = vrxIntegerPart(W[622]);
    W[626] = framed("Quorlen.Med.rho_h(acc2_1.medium, acc2_1.h)",
                    [&] { return Quorlen_Med_rhox_0h(medium, X[56]); });
    W[627] = (divGuarded(W[kRhofill], "cd.rhofill", W[626], "acc2_1.rho") - 1) * DP[131];
    // Liquid volume used by the gas spring: expansion from the circuit on top of the base amount
    // DP[131]. If it is half of Vacc, the spring pressure lies midway between pempty and pfull,
    // before U[3] is added.
    W[619] = W[616] + DP[131];
    W[621] = W[619];
    /* Gas spring: linear between pempty (no liquid) and pfull (Vacc of liquid). */
    W[628] = divGuarded((DP[133] - DP[132]) * W[619],
                        "(acc2_1.pfull-acc2_1.pempty)*acc2_1.VaccLiquid", DP[130], "acc2_1.Vacc") +
             DP[132] + W[615];
    W[620] = W[628];
    // Pressure and enthalpy states relax to the spring pressure and the mixed enthalpy with the
    // common time constant.
    F[55] = lag(W[628] - X[55], "acc2_1.pClc-acc2_1.p", DP, recipTimp);
    F[56] = lag(W[625] - X[56], "acc2_1.hmix-acc2_1.h", DP, recipTimp);
}

/* ---- boundary sources --------------------------------------------------- */

void kalmoCoolinPackAirEnthalpy(double* W)
{
    // Medium code and temperature must already be in W. The result is the enthalpy of the first
    // cold port, so this comes before kalmoHexProperties.
    const int medium = vrxIntegerPart(W[285]);
    W[6] = framed("Quorlen.Med.h_T(coolinPackAir.medium, coolinPackAir.Tin)",
                  [&] { return Quorlen_Med_hx_0T(medium, W[286]); });
}

// Treats the node as a store: X[44] flows in, the exchanger's lagged cold flow X[7] is drawn off,
// and the surplus raises the pressure X[41].
void kalmoCoolinPackAirPressure(const double* X, const double* DP, double* W, double* F,
                                const double* recipMnode, const double* recipTimp,
                                double* cache)
{
    W[284] = X[44] - X[7];
    const double mnet = W[284];
    // The direction is split off so that the limit below applies to the magnitude alone; a balance
    // of exactly zero gives a zero rate.
    const double sign = mnet > 0 ? 1 : (mnet < 0 ? -1 : 0);
    /* The relative pressure rate follows the net flow, limited to 1/cd.Timp. */
    double rate;
    // When a cache is passed, both reciprocal pointers are read and must not be null. The cache
    // takes two values, the magnitude and the limited rate.
    if (cache) {
        cache[0] = fabs(mnet);
        cache[1] = RealBmin(cache[0] * *recipMnode, *recipTimp);
        rate = cache[1];
    } else {
        const double relative =
            divGuarded(fabs(mnet), "abs(coolinPackAir.mnet)", DP[kMnode], "cd.mnode");
        rate = RealBmin(relative, divinvGuarded(DP[kTimp], "cd.Timp"));
    }
    // Multiplying by the pressure itself makes the change relative: a net flow of a fifth of
    // cd.mnode moves it by 20 percent per second, unless the limit is lower. A falling pressure
    // thus decays towards zero without crossing it.
    F[41] = (sign * rate) * X[41];
}

// The target is the cold outlet enthalpy that kalmoHexProperties formed from the outlet
// temperature state.
void kalmoCoolinPackAirEnthalpyLag(const double* X, const double* DP, const double* W,
                                   double* F, const double* recipTimp)
{
    F[42] = lag(W[33] - X[42], "AirToL_HEX.hcut-coolinPackAir.hut", DP, recipTimp);
}

// Here the target is the enthalpy at the outlet node, which has to be in W[546] before the call.
void kalmoPhSrcEnthalpyLag(const double* X, const double* DP, const double* W, double* F,
                           const double* recipTimp)
{
    F[40] = lag(W[546] - X[40], "nodeAirOutlet.pn[2].hn-phSrc.hut", DP, recipTimp);
}

}  // extern "C"
