/* tlm: the TLM pipe and the pressure and temperature source, component
 * templates of the generated code of the bleed-air source (instances
 * pipeMass_TLM and Engine) and the air consumer (pipe3 and pTxSrcExt1).
 *
 * A component is a record of slots (where its states, parameters and
 * auxiliary variables lie in the model arrays) and its instance path; every
 * guard text and call text is built from the path, so the same code serves
 * each instance. The functions evaluate the template's equations one group at
 * a time, because the units interleave the groups differently.
 *
 * The pipe also runs inside the initial torn system on private storage (the
 * discrete-update copy `_alg1` and the residual copy `_alg2`): there its
 * computed members live in an array of TLM_PIPE_MEMBERS doubles ordered by
 * their copy numbers, and their names in the texts carry the copy suffix
 * ("pipe3.q_alg2.26.").
 *
 * No state of its own; guarded operations raise the runtime error of the
 * block entry (or of the torn system's own recovery point). */
#ifndef VRX_MODELS_COMMON_TLM_H
#define VRX_MODELS_COMMON_TLM_H

#include "../family/family.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The computed members of the pipe, in the order the chain computes them. */
enum TlmPipeMember {
    TLM_medium,
    TLM_pmean,
    TLM_relRough,
    TLM_cl,
    TLM_lgcl,
    TLM_ct,
    TLM_lgct,
    TLM_lgRe,
    TLM_dlgRe,
    TLM_wRe,
    TLM_lgc,
    TLM_c,
    TLM_ztot,
    TLM_rho,
    TLM_my,
    TLM_Dp,
    TLM_q,
    TLM_mClc,
    TLM_mabs,
    TLM_ReClc,
    TLM_mdir,
    TLM_hClc,
    TLM_xs,
    TLM_xw,
    TLM_v,
    TLM_Rev,
    TLM_PIPE_MEMBERS
};

/* One TLM pipe instance. Indices are 0-based into the arrays named. */
typedef struct TlmPipe {
    const char* path;      /* instance path, e.g. "pipe3" */
    /* states (X) and their derivatives (F, same index) */
    int m, Re, h;
    /* real parameters (DP) */
    int Dh, L, rgh, zloc, qext, entrCorr;
    int mediumSel;         /* selector: 1, 2, 3 pick media[0..2], anything else media[3] */
    int media[4];
    int Timp, DPlin, mmin; /* the constants record's cd.Timp, cd.DPlin, cd.mmin */
    /* auxiliary variables (W) */
    int A;                 /* flow area, bound parameter */
    int pa, ha, xsa, xwa;  /* port a: pressure, enthalpy, water contents */
    int pb, hb, xsb, xwb;  /* port b */
    int w[TLM_PIPE_MEMBERS]; /* slot of each computed member */
    /* Copy number of each computed member in the discrete-update copy's
     * texts ("_alg1.N."); the residual copy adds TLM_PIPE_MEMBERS. The copies'
     * storage holds member k at index copyNumber[k]. */
    unsigned char copyNumber[TLM_PIPE_MEMBERS];
} TlmPipe;

/* Which storage the chain works on. */
enum TlmPipeCopy { TLM_DYNAMIC = 0, TLM_DISCRETE_COPY = 1, TLM_RESIDUAL_COPY = 2 };

/* Medium codes come from vrxSelectMedium (family.h), and go to the medium
 * functions through the runtime's Integer conversion vrxIntegerPart. */

/* A = 0.7854*Dh^2 into W[A] (bound parameter). */
void tlmPipeArea(const TlmPipe* p, const double* DP, double* W);

/* Steps 1 to 19 of the pipe (medium to Rev) into the W slots of the members;
 * rho takes the xs and xw that the previous evaluation left in W. */
void tlmPipeChain(const TlmPipe* p, const double* X, const double* DP, double* W);

/* The same chain on a copy's storage (TLM_PIPE_MEMBERS doubles, by copy
 * number): xs and xw of the copy are set to 0 before the chain; states and
 * ports are read from X and W. */
void tlmPipeCopyChain(const TlmPipe* p, int copy, double* storage, const double* X,
                      const double* DP, const double* W);
/* Copies the residual copy's results into W, in the order the generated code
 * does: v, hClc, mdir, ReClc, mabs, mClc, q, Dp, my, [rho], ztot, c, lgc,
 * wRe, dlgRe, lgRe, lgct, ct, lgcl, cl, relRough, pmean, Rev. rho only when
 * withRho is non-zero; medium, xs and xw never. */
void tlmPipeCopyResults(const TlmPipe* p, const double* storage, int withRho, double* W);
/* A member of a copy's storage. */
static inline double* tlmCopyMember(const TlmPipe* p, double* storage, int member)
{
    return &storage[p->copyNumber[member]];
}

/* State equations: der(m) = (mClc - m)/(10*cd.Timp), der(h) = (hClc - h)/cd.Timp,
 * der(Re) = (ReClc - Re)/cd.Timp. */
void tlmPipeDerMass(const TlmPipe* p, const double* X, const double* DP, const double* W,
                    double* F);
void tlmPipeDerEnthalpy(const TlmPipe* p, const double* X, const double* DP, const double* W,
                        double* F);
void tlmPipeDerReynolds(const TlmPipe* p, const double* X, const double* DP, const double* W,
                        double* F);

/* One pressure and temperature source instance. */
typedef struct TlmSource {
    const char* path;          /* instance path, e.g. "pTxSrcExt1" */
    /* states (X) and derivatives (F, same index) */
    int put, hin, hut;
    /* real parameters (DP) */
    int mediumSel, media[4], xs, xw, Timp;
    /* auxiliary variables (W) */
    int medium, hinClc, Tut, xsut, xwut;
    /* texts of the signals connected to the source */
    const char* pressureInputText;    /* "pTxSrcExt1.u", "firstOrderEngine1.y" */
    const char* temperatureInputText; /* "pTxSrcExt1.Tin", "Engine.u1" */
    const char* pipeEnthalpyText;     /* "pipe3.h", "pipeMass_TLM.h" */
} TlmSource;

/* der(put) = (pressure input - put)/cd.Timp. */
void tlmSourceDerPressure(const TlmSource* s, double pressureInput, const double* X,
                          const double* DP, double* F);
/* der(hut) = (pipe enthalpy - hut)/cd.Timp. */
void tlmSourceDerBackflow(const TlmSource* s, double pipeEnthalpy, const double* X,
                          const double* DP, double* F);
/* medium from the selector. */
void tlmSourceMedium(const TlmSource* s, const double* DP, double* W);
/* hinClc = h_Tx(medium, temperature input, xs, xw). */
void tlmSourceInflowEnthalpy(const TlmSource* s, double temperature, const double* DP, double* W);
/* Tut = T_hx(medium, hut, xsut, xwut). */
void tlmSourceBackflowTemperature(const TlmSource* s, const double* X, double* W);
/* der(hin) = (hinClc - hin)/cd.Timp. */
void tlmSourceDerInflow(const TlmSource* s, const double* X, const double* DP, const double* W,
                        double* F);

#ifdef __cplusplus
}
#endif

#endif /* VRX_MODELS_COMMON_TLM_H */
