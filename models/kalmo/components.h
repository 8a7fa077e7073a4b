/* components (kalmo): the pipe (pipeA, pipeB, pipeC), the heat exchanger
 * AirToL_HEX, the pump pumpSK01955_1, the accumulator acc2_1 and the
 * boundary sources coolinPackAir and phSrc of Ostrel.kalmo.ECS_Detailed.
 *
 * The equation parts evaluate each component in pieces and in different
 * orders (equations_ S7/S15, equations_1 initial evaluation and derivative
 * section, equations_2), so a component is a set of small functions over the
 * block-interface arrays, each one a run of statements that always appears
 * together; the equation part calls them in its own order. A pipe instance
 * is a record of its slots and its guard texts (kalmoPipeA/B/C).
 *
 * Two forms. The initial form (initial evaluation, equations_1 section 5)
 * divides by cd.Timp, MCp and the other time constants with guarded
 * divisions; the derivative-section form multiplies by reciprocals cached
 * in the instance's modelArrays. A function that has both forms takes the
 * cached value as a pointer: null selects the initial form. Pointers to a
 * reciprocal that the component itself owns come with `recompute`
 * (parametersChanged): when non-zero the reciprocal is formed again, by the
 * guarded inverse with the component's text, before it is used.
 *
 * Every model-library call inside runs under the thread's equation frame
 * with the Modelica text of the call. No state of its own: everything lives
 * in the arrays and in the instance data handed in. */
#ifndef KALMO_COMPONENTS_H
#define KALMO_COMPONENTS_H

#include "kxblock5.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- shared helpers -------------------------------------------------------- */

/* Points the thread's function-name stack at its embedded equation frame
 * named `text` and clears the external-object counter; the end clears both.
 * Used around every model-library or table call of the equation code. */
void kalmoFrameBegin(const char* text);
void kalmoFrameEnd(void);

/* Medium code of a fluid selector: DP[14] (cd.medhot) for 1, DP[15] for 2,
 * DP[16] for 3, DP[17] otherwise; exact comparisons of doubles in that order. */
double kalmoSelectMedium(const double* DP, double selector);

/* ---- pipe ----------------------------------------------------------------- */

struct KalmoPipeTexts; /* guard and frame texts of one instance */

/* Slots of one pipe instance: indices into DP, X/F and W (0-based). */
typedef struct KalmoPipe {
    const char* name;
    /* parameters */
    int mediumSel, Dh, L, rgh, zadd, TfdAt0, TfdAt100, taoTfrict, TextParam, hext, MCp, delayMax;
    /* states */
    int m, Re, Tw, Dpg, h, delayTime, TextFd;
    /* auxiliaries */
    int medium, Do, A, V, Aout, hAext, pin, put, Dp, hinin, hinut, Xin, Xut, pmean, hmean, T,
        Tmean, rho, Cp, my, la, myRe, Pr, Nu, St, hint, hAint, Vexp, tauW, delayTimeClc,
        TextFdClc, vel, qint, qext, ztot, q, DpgClc, mClc, ReClc, rr, c, c2, c8, Nu2, Nu8, St8,
        nexp, x, fx, aa, Text;
    const struct KalmoPipeTexts* texts;
} KalmoPipe;

extern const KalmoPipe kalmoPipeA;
extern const KalmoPipe kalmoPipeB;
extern const KalmoPipe kalmoPipeC;

/* Parameter group (equations_ S2, S6, S7, and again in S15 before each
 * instance's algebraic group). The port values that come from parameters
 * (Xin/Xut/put/hinut) are plain copies left to the caller. */
void kalmoPipeMedium(const KalmoPipe* p, const double* DP, double* W);   /* medium */
void kalmoPipeGeometry(const KalmoPipe* p, const double* DP, double* W); /* Do, then A */
void kalmoPipeOuterDiameter(const KalmoPipe* p, const double* DP, double* W); /* Do */
void kalmoPipeArea(const KalmoPipe* p, const double* DP, double* W);   /* A (S15 forms it first) */
void kalmoPipeVolume(const KalmoPipe* p, const double* DP, double* W);   /* V = L*A */
void kalmoPipeAout(const KalmoPipe* p, const double* DP, double* W);     /* guarded Aout */
void kalmoPipeText(const KalmoPipe* p, const double* DP, double* W);     /* Text copy */

/* Algebraic group. The caller first sets the port values pin, put, hinin,
 * hinut, Xin, Xut (equations_ S15; equations_1 section 9 steps 5, 8, 13),
 * then kalmoPipeDp forms Dp = (pin - put) + Dpg and kalmoPipeCorrelations
 * runs steps 2 to 15: regime-branch variables cleared, pmean, hmean,
 * properties, DpgClc (fd.g W[72..74]), Pr, rr, aa, friction and Nusselt by
 * the Re regime, ztot, hint, hAint, myRe, ReClc, Vexp (cd.rhofill W[71]),
 * hAext, qint, qext, tauW, delayTimeClc. */
void kalmoPipeDp(const KalmoPipe* p, const double* X, double* W);
void kalmoPipeCorrelations(const KalmoPipe* p, const double* X, const double* DP, double* W);

/* Initial values after the algebraic group (equations_ S15) and S11:
 * delayTime := clamp(guarded rho*V/m, 0, delayMax), evaluated again;
 * Text_fd := (TfdAt100 - TfdAt0)*(0.01*(Ttot - 273.15)) + TfdAt0 with Ttot
 * the current W[75]. */
void kalmoPipeInitDelayTime(const KalmoPipe* p, double* X, const double* DP, const double* W);
void kalmoPipeInitTextFd(const KalmoPipe* p, double* X, const double* DP, const double* W);

/* Dynamic group. recipTimp: the cached 1/cd.Timp (equations_1 cache slot
 * 7), null for the initial form.
 * Flow law: q, then mClc; `cache` (null: initial form) receives the four
 * intermediates |2 rho|, its square root, cd.DPlin/ztot and the 0.25 power
 * (pipeA slots 9..12 of equations_1, pipeC 15..18 and pipeB 23..26 of
 * equations_2). */
void kalmoPipeFlowLaw(const KalmoPipe* p, const double* DP, double* W, double* cache);
void kalmoPipeDerM(const KalmoPipe* p, const double* X, const double* DP, const double* W,
                   double* F, const double* recipTimp);
void kalmoPipeDerRe(const KalmoPipe* p, const double* X, const double* DP, const double* W,
                    double* F, const double* recipTimp);
void kalmoPipeDerDpg(const KalmoPipe* p, const double* X, const double* DP, const double* W,
                     double* F, const double* recipTimp);
void kalmoPipeDerDelayTime(const KalmoPipe* p, const double* X, const double* DP,
                           const double* W, double* F, const double* recipTimp);
/* der(Tw) = (qext + qint)/MCp; recipMCp: pipeA slot 8, pipeC slot 13 of
 * equations_1, pipeB slot 22 of equations_2; null for the initial form. */
void kalmoPipeDerTw(const KalmoPipe* p, const double* X, const double* DP, const double* W,
                    double* F, double* recipMCp, int recompute);
/* Text_fd_Clc from Ttot W[75], then der(Text_fd); recipTao: slots 31..33 of
 * equations_2, null for the initial form. */
void kalmoPipeDerTextFd(const KalmoPipe* p, const double* X, const double* DP, double* W,
                        double* F, double* recipTao, int recompute);
/* Energy balance rho*V*der(h) = rhs solved for der(h). `start` is der(h)
 * before the solve (0 in the initial form, the remembered derivative of the
 * instance in the derivative section); it stays when rho*V and rhs are both
 * 0 (SolveScalarWarning when bit 0x1000 of logFlags, iuser[1], is set). */
void kalmoPipeDerH(const KalmoPipe* p, const double* X, const double* W, double* F, double start,
                   int logFlags);

/* Event group (equations_2 event section): vel. */
void kalmoPipeVelocity(const KalmoPipe* p, const double* X, const double* DP, double* W);

/* ---- heat exchanger AirToL_HEX --------------------------------------------- */

/* Property block. initialEvaluation (equations_1 section 5, step 6): medium
 * selectors W[37], W[38], port positions W[10..21], then W[22], W[5] = X[41],
 * W[23]. Derivative section (section 9, step 7): W[9] = X[47], W[22],
 * W[5] = X[41], W[7] = X[45], W[23]. Then the port temperatures, Thin, Tcin,
 * Tmh, Tmc, densities, DpghClc, DpgcClc, W[34], Quorlen.SS.HxMxCalc_CF into
 * W[41..66], mhClc, mcClc, W[32], W[33]. W[0], W[1], W[2], W[4] are the
 * caller's. */
void kalmoHexProperties(const double* X, const double* DP, double* W, int initialEvaluation);
/* The Timp lag of state 0, 1, 4, 5, 6, 7, 8 or 9: F[i] = (target - X[i])/cd.Timp. */
void kalmoHexLag(int state, const double* X, const double* DP, const double* W, double* F,
                 const double* recipTimp);
/* W[70], W[56], ThutClc W[30], TcutClc W[31], W[52], W[51], W[50], ua W[55]. */
void kalmoHexEffectiveness(const double* X, double* W);
/* Initial form (recipMCp null): W[67] = 1000*DP[12], then guarded F[3], F[2].
 * Derivative form: F[3], F[2] = (target - state)*(recipMCp*ua), the cached
 * 1/AirToL_HEX.MCp being equations_2 slot 14. */
void kalmoHexTemperatureDerivatives(const double* X, const double* DP, double* W, double* F,
                                    double* recipMCp, int recompute);

/* ---- pump pumpSK01955_1 ---------------------------------------------------- */

/* Hydraulics from the medium on, up to F[31]: W[237], W[235], W[233], W[232],
 * W[236], W[217..219], W[234], W[230], W[231], W[229], F[31]. The caller sets
 * the inlet and outlet pressures W[214], W[215] (and in the initial
 * evaluation the positions W[221..226]) and fd.g before. */
void kalmoPumpHydraulics(const double* X, const double* DP, double* W, double* F);
/* Pump temperature W[227], qpfl W[238], relation 3 "pumpSK01955_1.m >= 0"
 * (QZ[4], QZ[5]), F[32] (guarded in both forms). */
void kalmoPumpEnergy(VRXInstanceData* did, const double* X, const double* DP, double* W,
                     double* F, double* QZ, const int* iuser);
/* Body temperature F[33]. */
void kalmoPumpBodyDerivative(const double* DP, const double* W, double* F);

/* ---- accumulator acc2_1 --------------------------------------------------- */

/* W[616], W[615], W[622], W[618], the port relations firstRelation and
 * firstRelation + 1 (1 in the initial evaluation, 4 in the derivative
 * section), qmix, mthrgh, hmix, rho, W[627], W[619], W[621], W[628], W[620],
 * F[55], F[56]. The caller sets the port values W[630], W[637], W[632],
 * W[639] before. */
void kalmoAccumulator(VRXInstanceData* did, const double* X, const double* U, const double* DP,
                      double* W, double* F, double* QZ, const int* iuser, int firstRelation,
                      const double* recipTimp);

/* ---- boundary sources --------------------------------------------------- */

/* W[6] = h_T(coolinPackAir.medium W[285], coolinPackAir.Tin W[286]). */
void kalmoCoolinPackAirEnthalpy(double* W);
/* coolinPackAir.mnet W[284] = X[44] - X[7] and F[41]. Derivative form:
 * recipMnode, recipTimp the cached reciprocals (equations_2 slot 19,
 * equations_1 slot 7) and cache the two stored values |mnet| and the
 * limited rate (equations_2 slots 20, 21); all null for the initial form. */
void kalmoCoolinPackAirPressure(const double* X, const double* DP, double* W, double* F,
                                const double* recipMnode, const double* recipTimp,
                                double* cache);
/* F[42] = (AirToL_HEX.hcut W[33] - X[42])/cd.Timp. */
void kalmoCoolinPackAirEnthalpyLag(const double* X, const double* DP, const double* W,
                                   double* F, const double* recipTimp);
/* F[40] = (nodeAirOutlet.pn[2].hn W[546] - X[40])/cd.Timp. */
void kalmoPhSrcEnthalpyLag(const double* X, const double* DP, const double* W, double* F,
                           const double* recipTimp);

#ifdef __cplusplus
}
#endif

#endif /* KALMO_COMPONENTS_H */
