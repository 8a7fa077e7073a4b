/* pid: the PID controller with limiter of the generated code (set-point
 * weighting, first-order filtered derivative, anti-windup by tracking, an
 * output limiter whose bounds are two relations with state events). The air
 * consumer holds one instance (PID); the environmental-control model holds
 * four under other paths, one of them without derivative action, with their
 * equations spread over several equation parts, and one stand-alone limiter
 * that shares the limiter's code.
 *
 * An instance is a record of slots and its path; every text is built from
 * the path. The limiter's two relations go through the unit's own relation
 * pattern, handed in as a function with its context, because the units
 * evaluate relations differently. The functions follow the template's
 * groups: bound parameters (as a whole or step by step, since the
 * environmental-control model cuts them across sections), initial states,
 * outputs (steps 1 to 8), derivatives (steps 9 to 13) and the control error.
 *
 * No state of its own; guarded divisions and the limit assertion raise the
 * runtime error of the block entry. */
#ifndef VRX_MODELS_COMMON_PID_H
#define VRX_MODELS_COMMON_PID_H

#ifdef __cplusplus
extern "C" {
#endif

struct VRXInstanceData;

/* The limiter's texts and relations when the unit gives them ready made
 * (they then outlive every statement, as relation texts must where the
 * relation handler keeps them): relation texts "u > uMax" and "u < uMin",
 * crossing texts "(u) - (uMax)" and "(u) - (uMin)", and the condition text
 * of the consistency check "uMax >= uMin". */
typedef struct PidLimiter {
    int relUpper, relLower;
    const char* condition;
    const char* upperText;
    const char* upperCrossing;
    const char* lowerText;
    const char* lowerCrossing;
} PidLimiter;

/* Slots of one controller instance (0-based indices into the arrays named).
 * A slot the variant does not have is -1: without derivative action Dx is -1
 * (and with it Td, Nd, wDPar, Dx0Par, measD and the W slots of the
 * derivative path), and the second input of addPID is the constant Dzero. */
typedef struct PidController {
    const char* path;             /* instance path, e.g. "PID" */
    /* states (X) and their derivatives (F, same index) */
    int Iy, Dx;                   /* PID.I.y, PID.D.x */
    /* real parameters (DP) */
    int k, Ti, Td;
    int uMaxPar, uMinPar;         /* output limits */
    int wPPar, wDPar;             /* set-point weights of the proportional and derivative paths */
    int Ni, Nd;
    int Iy0Par, Dx0Par;           /* start values of the integrator and the derivative state */
    int measP, gainP;             /* measurement gain of the proportional sum, gain of PID.P */
    int k1, k2, k3;               /* PID.addPID.k1..k3 */
    int measD;                    /* measurement gain of the derivative sum */
    int gIs, gIm, gIt;            /* gains of the integrator input sum */
    int gTy, gTg;                 /* gains of the tracking difference */
    /* auxiliary variables (W) */
    int y, error, eP, wP, Py, gk, gu, gy, Dy, uMax, uMin, addDy, wD, Igain, Iy0, eI, Dk, DT,
        Dx0, zeroGain, ty, eT, tGain;
    /* relation numbers of "gainPID.y > limiter.uMax" and "gainPID.y < limiter.uMin" */
    int relUpper, relLower;
    /* DP of Dzero.k, the constant in place of D.y (without derivative action) */
    int Dzero;
    /* ready-made limiter texts; null: built from the path at each evaluation */
    const PidLimiter* limiter;
} PidController;

/* The unit's relation pattern: evaluates relation i, whose left and right
 * sides are lhs and rhs, and returns its truth value. (a, b) is the
 * operator pair: (0, 0) ">", (1, 0) "<". */
typedef int (*PidRelationFunction)(void* context, int i, const char* relationText,
                                   const char* lhsText, const char* rhsText, double lhs,
                                   double rhs, int a, int b);
/* The same with the ready-made texts of a PidLimiter. */
typedef int (*PidDecidedRelationFunction)(void* context, int i, const char* relationText,
                                          const char* crossingText, double lhs, double rhs,
                                          int a, int b);
typedef struct PidRelation {
    PidRelationFunction evaluate;   /* instances without ready-made texts */
    void* context;
    PidDecidedRelationFunction decided; /* instances with a PidLimiter */
} PidRelation;

/* The relation pattern of equation code that keeps the crossing bookkeeping
 * itself (crossing value and scale, the handler only at events, both QZ
 * entries, the armed flag) and reads the truth value the handler left;
 * crossing text "(lhs)-(rhs)". Context: a PidFrameRelationContext. */
typedef struct PidFrameRelationContext {
    struct VRXInstanceData* did;
    double* QZ;
    int logFlags;           /* iuser[1] */
} PidFrameRelationContext;
int pidFrameRelation(void* context, int i, const char* relationText, const char* lhsText,
                     const char* rhsText, double lhs, double rhs, int a, int b);

/* Bound parameters (when parameters changed): weights, gains, limits, start
 * values, D.T = max(Td/Nd, 1e-14), the zero-gain flag and the tracking gain.
 * scratch: two doubles of the instance data through which 1/Nd and |D.k| pass. */
void pidBindParameters(const PidController* c, const double* DP, double* W, double* scratch);

/* The binding steps, in the order of their W slots. */
enum PidBindStep {
    PID_BIND_WP,        /* wP = wProp */
    PID_BIND_K,         /* gk = k */
    PID_BIND_UMAX,      /* uMax */
    PID_BIND_UMIN,      /* uMin, then the limit check when the form asks for it */
    PID_BIND_WD,        /* wD = wDer */
    PID_BIND_IK,        /* I.k = 1/Ti */
    PID_BIND_IY0,       /* intStart */
    PID_BIND_DK,        /* D.k = Td */
    PID_BIND_DT,        /* D.T */
    PID_BIND_DX0,       /* derStart */
    PID_BIND_ZERO_GAIN, /* |D.k| < 1e-15 */
    PID_BIND_TRACKING   /* gainWindup.k = 1/(k*Ni) */
};
/* Forms of the binding. */
enum {
    PID_BIND_CHECK = 1,      /* check the limits after uMin, then release the temporaries */
    PID_BIND_DT_QUOTIENT = 2 /* D.T = max(Td/Nd, 1e-14) as one division; otherwise
                                max((1.0/Nd)*Td, 1e-14) with 1/Nd through scratch[0] */
};
/* Binding steps first to last (PidBindStep) in the given form; steps the
 * variant does not have are skipped. scratch (may be null) receives 1/Nd
 * (reciprocal form) and |D.k| in its entries 0 and 1. */
void pidBind(const PidController* c, const double* DP, double* W, double* scratch, int form,
             int first, int last);

/* The limiter's consistency check: uMax >= uMin, else the assertion with the
 * message "Limiter: Limits must be consistent. However, uMax (=...) < uMin
 * (=...)" (no return); then the thread's temporaries are released. */
void pidCheckLimits(double uMax, double uMin, const char* conditionText);

/* The limiter: uMax when relation relUpper holds, else uMin when relLower
 * holds, else u; through the homotopy operator of did (actual, simplified u)
 * when did is not null. */
double pidLimit(const PidLimiter* l, double u, double uMax, double uMin, PidRelation relation,
                struct VRXInstanceData* did);

/* Initial states from the parameters: I.y and D.x and their start-value slots. */
void pidInitialStates(const PidController* c, const double* DP, double* X, double* W);
/* Start states from the bound start-value slots. */
void pidStartStates(const PidController* c, double* X, const double* W);

/* Forms of the output steps: PID_OUTPUT_INITIAL (1) is the initialisation
 * form of the air consumer (bindings repeated before their first use, the
 * limit assertion, the output through the homotopy operator); with
 * PID_OUTPUT_HOMOTOPY alone the output always goes through the homotopy
 * operator and nothing is bound again. */
enum { PID_OUTPUT_INITIAL = 1, PID_OUTPUT_HOMOTOPY = 2 };

/* Steps 1 to 8: proportional and derivative paths, the sum, the gain, the
 * limiter and the output; initial is 0 or a PID_OUTPUT_* form. */
void pidOutputs(const PidController* c, int initial, double us, double um, const double* X,
                const double* DP, double* W, PidRelation relation, struct VRXInstanceData* did);

/* Steps 9 to 13: tracking, integrator input and the two derivatives;
 * initial recomputes the tracking and integrator gains first. Without
 * derivative action there is no der(D.x). */
void pidDerivatives(const PidController* c, int initial, double us, double um, const double* X,
                    const double* DP, double* W, double* F);

/* Control error us - um (the third-level pass). */
void pidControlError(const PidController* c, double us, double um, double* W);

#ifdef __cplusplus
}
#endif

#endif /* VRX_MODELS_COMMON_PID_H */
