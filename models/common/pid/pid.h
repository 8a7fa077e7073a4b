/* pid: the PID controller with limiter of the generated code (set-point
 * weighting, first-order filtered derivative, anti-windup by tracking, an
 * output limiter whose bounds are two relations with state events). The air
 * consumer holds one instance (PID); the environmental-control model holds
 * the same template under other paths, with its equations spread over
 * several equation parts.
 *
 * An instance is a record of slots and its path; every text is built from
 * the path. The limiter's two relations go through the unit's own relation
 * pattern, handed in as a function with its context, because the units
 * evaluate relations differently. The functions follow the template's
 * groups: bound parameters, initial states, outputs (steps 1 to 8),
 * derivatives (steps 9 to 13) and the control error.
 *
 * No state of its own; guarded divisions and the limit assertion raise the
 * runtime error of the block entry. */
#ifndef VRX_MODELS_COMMON_PID_H
#define VRX_MODELS_COMMON_PID_H

#ifdef __cplusplus
extern "C" {
#endif

struct VRXInstanceData;

/* Slots of one controller instance (0-based indices into the arrays named). */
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
} PidController;

/* The unit's relation pattern: evaluates relation i, whose left and right
 * sides are lhs and rhs, and returns its truth value. (a, b) is the
 * operator pair: (0, 0) ">", (1, 0) "<". */
typedef int (*PidRelationFunction)(void* context, int i, const char* relationText,
                                   const char* lhsText, const char* rhsText, double lhs,
                                   double rhs, int a, int b);
typedef struct PidRelation {
    PidRelationFunction evaluate;
    void* context;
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

/* Initial states from the parameters: I.y and D.x and their start-value slots. */
void pidInitialStates(const PidController* c, const double* DP, double* X, double* W);
/* Start states from the bound start-value slots. */
void pidStartStates(const PidController* c, double* X, const double* W);

/* Steps 1 to 8: proportional and derivative paths, the sum, the gain, the
 * limiter and the output. initial selects the initialisation-section form:
 * bindings repeated before their first use, the limit assertion, and the
 * output through the homotopy operator of did. */
void pidOutputs(const PidController* c, int initial, double us, double um, const double* X,
                const double* DP, double* W, PidRelation relation, struct VRXInstanceData* did);

/* Steps 9 to 13: tracking, integrator input and the two derivatives;
 * initial recomputes the tracking and integrator gains first. */
void pidDerivatives(const PidController* c, int initial, double us, double um, const double* X,
                    const double* DP, double* W, double* F);

/* Control error us - um (the third-level pass). */
void pidControlError(const PidController* c, double us, double um, double* W);

#ifdef __cplusplus
}
#endif

#endif /* VRX_MODELS_COMMON_PID_H */
