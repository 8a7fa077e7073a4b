/* pid: the PID controller with limiter (see pid.h).
 *
 * Texts are path templates (models/common/family): "@D.k" is "PID.D.k";
 * guard texts are expanded only when a guard fails. Buffers are plain
 * arrays, because a failing guard jumps out of these frames. */
#include "pid.h"

#include <cstdio>

#include "kxblock5.h"
#include "kxruntime.h"
#include "kxruntime_glue.h"
#include "kxruntime_math.h"
#include "../family/family.h"

namespace {

constexpr size_t kTextSize = 512;

// out must hold kTextSize bytes, since no size is passed along.
void expand(char* out, const char* pattern, const char* path)
{
    vrxExpandPath(out, kTextSize, pattern, path, nullptr, nullptr);
}

double guardedDiv(const PidController* c, double a, const char* numerator, double b,
                  const char* denominator)
{
    return vrxPathDivide(c->path, a, numerator, b, denominator);
}

// Without derivative action the derivative slots are -1, so each use of one has to sit behind this
// test or it would index before the array.
bool hasDerivative(const PidController* c) { return c->Dx >= 0; }

/* max(v, 1e-14): the filter time constant never drops to zero. */
double filterTime(double v) { return v > 1e-14 ? v : 1e-14; }

double absolute(double v) { return v < 0 ? -v : v; }

// Stored as 1 or 0 in a W slot. A gain of 1e-16 gives 1, and the derivative output and its state
// derivative are then set to 0 without dividing.
double zeroGainFlag(double Dk) { return absolute(Dk) < 1e-15 ? 1 : 0; }

double trackingGain(const PidController* c, const double* DP)
{
    return guardedDiv(c, 1, "1", DP[c->k] * DP[c->Ni], "@k*@Ni");
}

double integratorGain(const PidController* c, const double* DP)
{
    return guardedDiv(c, 1, "1", DP[c->Ti], "@Ti");
}

/* Limits must not cross; the condition text of a controller without
 * ready-made texts is built only when they do. */
void assertLimits(const PidController* c, const double* W)
{
    if (c->limiter) {
        pidCheckLimits(W[c->uMax], W[c->uMin], c->limiter->condition);
        return;
    }
    char condition[kTextSize] = "";
    // The same negated test as in pidCheckLimits, so a NaN limit also gets its text. When the
    // limits agree the text stays empty, because it is read only on failure.
    if (!(W[c->uMax] >= W[c->uMin])) expand(condition, "@limiter.uMax >= @limiter.uMin", c->path);
    pidCheckLimits(W[c->uMax], W[c->uMin], condition);
}

double limited(const PidController* c, const double* W, PidRelation relation)
{
    const double gy = W[c->gy];
    // These buffers live only for this call and are refilled for the second relation, so evaluate
    // must not keep pointers to them.
    char text[kTextSize], lhs[kTextSize], rhs[kTextSize];
    expand(lhs, "@gainPID.y", c->path);
    expand(rhs, "@limiter.uMax", c->path);
    expand(text, "@gainPID.y > @limiter.uMax", c->path);
    // The upper bound goes first; the lower relation is evaluated only when the upper one does not
    // hold.
    if (relation.evaluate(relation.context, c->relUpper, text, lhs, rhs, gy, W[c->uMax], 0, 0))
        return W[c->uMax];
    expand(rhs, "@limiter.uMin", c->path);
    expand(text, "@gainPID.y < @limiter.uMin", c->path);
    if (relation.evaluate(relation.context, c->relLower, text, lhs, rhs, gy, W[c->uMin], 1, 0))
        return W[c->uMin];
    return gy;
}

/* One binding step; a step the variant does not have does nothing. */
void bindStep(const PidController* c, const double* DP, double* W, double* scratch, int form,
              int step)
{
    const bool derivative = hasDerivative(c);
    switch (step) {
    case PID_BIND_WP: W[c->wP] = DP[c->wPPar]; break;
    case PID_BIND_K: W[c->gk] = DP[c->k]; break;
    case PID_BIND_UMAX: W[c->uMax] = DP[c->uMaxPar]; break;
    case PID_BIND_UMIN:
        W[c->uMin] = DP[c->uMinPar];
        // The check waits for this step because it needs both limits. A range that starts here
        // compares against the uMax already in W.
        if (form & PID_BIND_CHECK) assertLimits(c, W);
        break;
    case PID_BIND_WD:
        if (derivative) W[c->wD] = DP[c->wDPar];
        break;
    case PID_BIND_IK: W[c->Igain] = integratorGain(c, DP); break;
    case PID_BIND_IY0: W[c->Iy0] = DP[c->Iy0Par]; break;
    case PID_BIND_DK:
        if (derivative) W[c->Dk] = DP[c->Td];
        break;
    case PID_BIND_DT:
        if (!derivative) break;
        if (form & PID_BIND_DT_QUOTIENT) {
            W[c->DT] = filterTime(guardedDiv(c, DP[c->Td], "@Td", DP[c->Nd], "@Nd"));
        } else {
            // Multiplying by the reciprocal can round differently from the single division, so the
            // two forms are not interchangeable bit for bit. With Td = 0.5 and Nd = 10 both give
            // about 0.05; with Td = 0 both give 1e-14.
            const double reciprocal = guardedDiv(c, 1.0, "1.0", DP[c->Nd], "@Nd");
            if (scratch) scratch[0] = reciprocal;
            W[c->DT] = filterTime(reciprocal * DP[c->Td]);
        }
        break;
    case PID_BIND_DX0:
        if (derivative) W[c->Dx0] = DP[c->Dx0Par];
        break;
    case PID_BIND_ZERO_GAIN:
        if (!derivative) break;
        // Reads the bound gain from W, not DP, so PID_BIND_DK must have run before, in this range
        // or an earlier one.
        if (scratch) scratch[1] = absolute(W[c->Dk]);
        W[c->zeroGain] = zeroGainFlag(W[c->Dk]);
        break;
    case PID_BIND_TRACKING: W[c->tGain] = trackingGain(c, DP); break;
    default: break;
    }
}

}  // namespace

extern "C" void pidBind(const PidController* c, const double* DP, double* W, double* scratch,
                        int form, int first, int last)
{
    // Both ends are included, and first greater than last binds nothing. Steps run in enum order,
    // on which the limit check and the zero-gain flag depend.
    for (int step = first; step <= last; ++step) bindStep(c, DP, W, scratch, form, step);
}

extern "C" void pidBindParameters(const PidController* c, const double* DP, double* W,
                                  double* scratch)
{
    // Form 0 means no limit check and the reciprocal form of D.T.
    pidBind(c, DP, W, scratch, 0, PID_BIND_WP, PID_BIND_TRACKING);
}

extern "C" void pidCheckLimits(double uMax, double uMin, const char* conditionText)
{
    const int consistent = uMax >= uMin;
    if (!consistent) {
        const char* message = StringAdd(
            StringAdd(StringAdd(StringAdd("Limiter: Limits must be consistent. However, uMax (=",
                                          Real2String2(1, 0, uMax)),
                                ") < uMin (="),
                      Real2String2(1, 0, uMin)),
            ")");
        AssertModelicaF(consistent, conditionText, message);
    }
    // Runs on success as well, so a caller must not hold temporary strings across this call.
    PopAllMarks();
}

extern "C" double pidLimit(const PidLimiter* l, double u, double uMax, double uMin,
                           PidRelation relation, VRXInstanceData* did)
{
    double value = u;
    // The relation's returned truth value decides, not a comparison made here: with u = 5 and uMax
    // = 3 the result is still 5 while the relation reports false.
    if (relation.decided(relation.context, l->relUpper, l->upperText, l->upperCrossing, u, uMax,
                         0, 0))
        value = uMax;
    else if (relation.decided(relation.context, l->relLower, l->lowerText, l->lowerCrossing, u,
                              uMin, 1, 0))
        value = uMin;
    return did ? VRXhomotopy(did, value, u) : value;
}

extern "C" void pidInitialStates(const PidController* c, const double* DP, double* X, double* W)
{
    // State and start-value slot are written together, so a later pidStartStates restores the same
    // value.
    X[c->Iy] = W[c->Iy0] = DP[c->Iy0Par];
    if (hasDerivative(c)) X[c->Dx] = W[c->Dx0] = DP[c->Dx0Par];
}

extern "C" void pidStartStates(const PidController* c, double* X, const double* W)
{
    // Needs the start-value slots filled beforehand, by the binding steps or by pidInitialStates.
    X[c->Iy] = W[c->Iy0];
    if (hasDerivative(c)) X[c->Dx] = W[c->Dx0];
}

extern "C" void pidOutputs(const PidController* c, int initial, double us, double um,
                           const double* X, const double* DP, double* W, PidRelation relation,
                           VRXInstanceData* did)
{
    // Form 2 alone leaves this false yet still counts as initial further down, so nothing is bound
    // again but the output passes through the homotopy operator. Any nonzero form therefore needs
    // did.
    const bool rebind = (initial & PID_OUTPUT_INITIAL) != 0;
    const bool derivative = hasDerivative(c);
    if (rebind) W[c->wP] = DP[c->wPPar];
    W[c->eP] = W[c->wP] * us + DP[c->measP] * um;
    W[c->Py] = DP[c->gainP] * W[c->eP];
    double dy = 0;
    if (derivative) {
        if (rebind) W[c->wD] = DP[c->wDPar];
        W[c->addDy] = W[c->wD] * us + DP[c->measD] * um;
        if (rebind) {
            // The order matters: the flag is computed from the Dk just stored, and the division
            // below reads both the flag and DT.
            W[c->Dk] = DP[c->Td];
            W[c->zeroGain] = zeroGainFlag(W[c->Dk]);
            W[c->DT] = filterTime(guardedDiv(c, DP[c->Td], "@Td", DP[c->Nd], "@Nd"));
        }
        // With Dk = 1, addDy = 3, state 2.5 and DT = 0.1 this gives 1 * 0.5 / 0.1 = 5. The
        // zero-gain case skips the division.
        W[c->Dy] = W[c->zeroGain] != 0
                       ? 0
                       : guardedDiv(c, W[c->Dk] * (W[c->addDy] - X[c->Dx]),
                                    "@D.k*(@addD.y-@D.x)", W[c->DT], "@D.T");
        dy = W[c->Dy];
    } else {
        dy = DP[c->Dzero];
    }
    W[c->gu] = DP[c->k1] * W[c->Py] + DP[c->k2] * dy + DP[c->k3] * X[c->Iy];
    if (rebind) W[c->gk] = DP[c->k];
    W[c->gy] = W[c->gk] * W[c->gu];
    // The limits have to be bound and checked before either limiter branch reads them.
    if (rebind) {
        W[c->uMax] = DP[c->uMaxPar];
        W[c->uMin] = DP[c->uMinPar];
        assertLimits(c, W);
    }
    if (c->limiter) {
        W[c->y] = pidLimit(c->limiter, W[c->gy], W[c->uMax], W[c->uMin], relation,
                           initial ? did : nullptr);
        return;
    }
    const double value = limited(c, W, relation);
    W[c->y] = initial ? VRXhomotopy(did, value, W[c->gy]) : value;
}

extern "C" void pidDerivatives(const PidController* c, int initial, double us, double um,
                               const double* X, const double* DP, double* W, double* F)
{
    // Uses y, gy and, with derivative action, addDy, zeroGain and DT as pidOutputs left them in W,
    // so that call must come first for the same point. With gTy = 1, gTg = -1, y = 10 and gy = 12
    // the difference is -2; a tracking gain of 0.5 and gIt = 1 then take 1 off the integrator
    // input, which counters windup while the output is limited.
    W[c->eT] = DP[c->gTy] * W[c->y] + DP[c->gTg] * W[c->gy];
    if (initial) W[c->tGain] = trackingGain(c, DP);
    W[c->ty] = W[c->tGain] * W[c->eT];
    W[c->eI] = DP[c->gIs] * us + DP[c->gIm] * um + DP[c->gIt] * W[c->ty];
    if (initial) W[c->Igain] = integratorGain(c, DP);
    F[c->Iy] = W[c->Igain] * W[c->eI];
    // Dx is -1 in this variant, so going on would write before F.
    if (!hasDerivative(c)) return;
    F[c->Dx] = W[c->zeroGain] != 0 ? 0
                                   : guardedDiv(c, W[c->addDy] - X[c->Dx], "@addD.y-@D.x",
                                                W[c->DT], "@D.T");
}

extern "C" void pidControlError(const PidController* c, double us, double um, double* W)
{
    W[c->error] = us - um;
}

extern "C" int pidFrameRelation(void* context, int i, const char* relationText,
                                const char* lhsText, const char* rhsText, double lhs, double rhs,
                                int a, int b)
{
    const PidFrameRelationContext* r = static_cast<const PidFrameRelationContext*>(context);
    VRXInstanceData* did = r->did;
    // Relation numbers start at 1. The value, scale and hysteresis arrays are indexed by i - 1,
    // the evaluated and state arrays by i itself, and QZ holds a pair per relation: i = 3 uses
    // value[2], QZ[4], QZ[5] and state[3].
    VRX_relationValue(did)[i - 1] = lhs - rhs;
    // The larger of 1 and |lhs|: -40 gives 40, 0.2 gives 1.
    VRX_relationScale(did)[i - 1] = lhs > 1 ? lhs : (-lhs > 1 ? -lhs : 1);
    if (did->event) {
        // Room for two full texts of 511 characters, the five characters of "()-()" and the
        // terminator.
        char crossing[2 * kTextSize + 8];
        std::snprintf(crossing, sizeof crossing, "(%s)-(%s)", lhsText, rhsText);
        handleevent4func(did, relationText, crossing, i, r->logFlags, a, b);
    }
    r->QZ[2 * (i - 1)] = r->QZ[2 * (i - 1) + 1] =
        VRX_relationValue(did)[i - 1] - VRX_relationHysteresis(did)[i - 1];
    VRX_relationEvaluated(did)[i] = 1;
    // Outside events the handler is not called, so this returns the stored state even when lhs -
    // rhs has already changed sign.
    return VRX_relationState(did)[i] != 0;
}
