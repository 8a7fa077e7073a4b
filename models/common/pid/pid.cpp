/* pid: the PID controller with limiter (see pid.h).
 *
 * Texts are patterns in which '@' stands for the instance path and a dot
 * ("@D.k" is "PID.D.k"); guard texts are expanded only when a guard fails.
 * Buffers are plain arrays, because a failing guard jumps out of these
 * frames. */
#include "pid.h"

#include <cstdio>
#include <cstring>

#include "kxblock5.h"
#include "kxruntime.h"
#include "kxruntime_glue.h"
#include "kxruntime_math.h"

namespace {

constexpr size_t kTextSize = 512;

void expand(char* out, const char* pattern, const char* path)
{
    size_t at = 0;
    const size_t pathLength = std::strlen(path);
    for (const char* c = pattern; *c && at + 1 < kTextSize; ++c) {
        if (*c != '@') {
            out[at++] = *c;
            continue;
        }
        for (size_t i = 0; i < pathLength && at + 2 < kTextSize; ++i) out[at++] = path[i];
        out[at++] = '.';
    }
    out[at] = '\0';
}

double guardedDiv(const PidController* c, double a, const char* numerator, double b,
                  const char* denominator)
{
    if (b == 0) {
        char n[kTextSize], d[kTextSize];
        expand(n, numerator, c->path);
        expand(d, denominator, c->path);
        diverr(n, a, d, b);
    }
    return a / b;
}

/* max(v, 1e-14): the filter time constant never drops to zero. */
double filterTime(double v) { return v > 1e-14 ? v : 1e-14; }

double zeroGainFlag(double Dk) { return (Dk < 0 ? -Dk : Dk) < 1e-15 ? 1 : 0; }

double trackingGain(const PidController* c, const double* DP)
{
    return guardedDiv(c, 1, "1", DP[c->k] * DP[c->Ni], "@k*@Ni");
}

double integratorGain(const PidController* c, const double* DP)
{
    return guardedDiv(c, 1, "1", DP[c->Ti], "@Ti");
}

/* Limits must not cross; the message is built only when they do. */
void assertLimits(const PidController* c, const double* W)
{
    const double uMax = W[c->uMax], uMin = W[c->uMin];
    const int consistent = uMax >= uMin;
    if (!consistent) {
        char condition[kTextSize];
        expand(condition, "@limiter.uMax >= @limiter.uMin", c->path);
        const char* message = StringAdd(
            StringAdd(StringAdd(StringAdd("Limiter: Limits must be consistent. However, uMax (=",
                                          Real2String2(1, 0, uMax)),
                                ") < uMin (="),
                      Real2String2(1, 0, uMin)),
            ")");
        AssertModelicaF(consistent, condition, message);
    }
    PopAllMarks();
}

double limited(const PidController* c, const double* W, PidRelation relation)
{
    const double gy = W[c->gy];
    char text[kTextSize], lhs[kTextSize], rhs[kTextSize];
    expand(lhs, "@gainPID.y", c->path);
    expand(rhs, "@limiter.uMax", c->path);
    expand(text, "@gainPID.y > @limiter.uMax", c->path);
    if (relation.evaluate(relation.context, c->relUpper, text, lhs, rhs, gy, W[c->uMax], 0, 0))
        return W[c->uMax];
    expand(rhs, "@limiter.uMin", c->path);
    expand(text, "@gainPID.y < @limiter.uMin", c->path);
    if (relation.evaluate(relation.context, c->relLower, text, lhs, rhs, gy, W[c->uMin], 1, 0))
        return W[c->uMin];
    return gy;
}

}  // namespace

extern "C" void pidBindParameters(const PidController* c, const double* DP, double* W,
                                  double* scratch)
{
    W[c->wP] = DP[c->wPPar];
    W[c->gk] = DP[c->k];
    W[c->uMax] = DP[c->uMaxPar];
    W[c->uMin] = DP[c->uMinPar];
    W[c->wD] = DP[c->wDPar];
    W[c->Igain] = integratorGain(c, DP);
    W[c->Iy0] = DP[c->Iy0Par];
    W[c->Dk] = DP[c->Td];
    scratch[0] = guardedDiv(c, 1.0, "1.0", DP[c->Nd], "@Nd");
    W[c->DT] = filterTime(scratch[0] * DP[c->Td]);
    W[c->Dx0] = DP[c->Dx0Par];
    scratch[1] = W[c->Dk] < 0 ? -W[c->Dk] : W[c->Dk];
    W[c->zeroGain] = scratch[1] < 1e-15 ? 1 : 0;
    W[c->tGain] = trackingGain(c, DP);
}

extern "C" void pidInitialStates(const PidController* c, const double* DP, double* X, double* W)
{
    X[c->Iy] = W[c->Iy0] = DP[c->Iy0Par];
    X[c->Dx] = W[c->Dx0] = DP[c->Dx0Par];
}

extern "C" void pidStartStates(const PidController* c, double* X, const double* W)
{
    X[c->Iy] = W[c->Iy0];
    X[c->Dx] = W[c->Dx0];
}

extern "C" void pidOutputs(const PidController* c, int initial, double us, double um,
                           const double* X, const double* DP, double* W, PidRelation relation,
                           VRXInstanceData* did)
{
    if (initial) W[c->wP] = DP[c->wPPar];
    W[c->eP] = W[c->wP] * us + DP[c->measP] * um;
    W[c->Py] = DP[c->gainP] * W[c->eP];
    if (initial) W[c->wD] = DP[c->wDPar];
    W[c->addDy] = W[c->wD] * us + DP[c->measD] * um;
    if (initial) {
        W[c->Dk] = DP[c->Td];
        W[c->zeroGain] = zeroGainFlag(W[c->Dk]);
        W[c->DT] = filterTime(guardedDiv(c, DP[c->Td], "@Td", DP[c->Nd], "@Nd"));
    }
    W[c->Dy] = W[c->zeroGain] != 0
                   ? 0
                   : guardedDiv(c, W[c->Dk] * (W[c->addDy] - X[c->Dx]), "@D.k*(@addD.y-@D.x)",
                                W[c->DT], "@D.T");
    W[c->gu] = DP[c->k1] * W[c->Py] + DP[c->k2] * W[c->Dy] + DP[c->k3] * X[c->Iy];
    if (initial) W[c->gk] = DP[c->k];
    W[c->gy] = W[c->gk] * W[c->gu];
    if (initial) {
        W[c->uMax] = DP[c->uMaxPar];
        W[c->uMin] = DP[c->uMinPar];
        assertLimits(c, W);
    }
    const double value = limited(c, W, relation);
    W[c->y] = initial ? VRXhomotopy(did, value, W[c->gy]) : value;
}

extern "C" void pidDerivatives(const PidController* c, int initial, double us, double um,
                               const double* X, const double* DP, double* W, double* F)
{
    W[c->eT] = DP[c->gTy] * W[c->y] + DP[c->gTg] * W[c->gy];
    if (initial) W[c->tGain] = trackingGain(c, DP);
    W[c->ty] = W[c->tGain] * W[c->eT];
    W[c->eI] = DP[c->gIs] * us + DP[c->gIm] * um + DP[c->gIt] * W[c->ty];
    if (initial) W[c->Igain] = integratorGain(c, DP);
    F[c->Iy] = W[c->Igain] * W[c->eI];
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
    VRX_relationValue(did)[i - 1] = lhs - rhs;
    VRX_relationScale(did)[i - 1] = lhs > 1 ? lhs : (-lhs > 1 ? -lhs : 1);
    if (did->event) {
        char crossing[2 * kTextSize + 8];
        std::snprintf(crossing, sizeof crossing, "(%s)-(%s)", lhsText, rhsText);
        handleevent4func(did, relationText, crossing, i, r->logFlags, a, b);
    }
    r->QZ[2 * (i - 1)] = r->QZ[2 * (i - 1) + 1] =
        VRX_relationValue(did)[i - 1] - VRX_relationHysteresis(did)[i - 1];
    VRX_relationEvaluated(did)[i] = 1;
    return VRX_relationState(did)[i] != 0;
}
