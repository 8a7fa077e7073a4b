/* tlm: the TLM pipe and the pressure and temperature source (see tlm.h).
 *
 * Guard texts are only needed when a guard fails, so they are expanded from
 * their patterns at that moment; call texts are expanded before every
 * model-library call because the thread's function-name frame shows them if
 * the call fails. A pattern names the instance's members with '@'
 * ("@Dh/@L"); in a copy of the torn system a computed member gets the copy
 * suffix. All buffers are plain arrays: a failing guard jumps out of these
 * frames. */
#include "tlm.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kxruntime.h"
#include "kxruntime_math.h"
#include "tlm_quorlen.h"

namespace {

// The order must match TlmPipeMember, because memberIndex returns a position here and copySuffix
// uses it to index copyNumber. A missing name would leave a null pointer at the end, which strlen
// in memberIndex would then read.
constexpr const char* kMemberNames[TLM_PIPE_MEMBERS] = {
    "medium", "pmean", "relRough", "cl",  "lgcl", "ct",   "lgct", "lgRe", "dlgRe",
    "wRe",    "lgc",   "c",        "ztot", "rho",  "my",   "Dp",   "q",    "mClc",
    "mabs",   "ReClc", "mdir",     "hClc", "xs",   "xw",   "v",    "Rev"};

// Texts::operator() passes this size rather than that of the buffer it is given, so each buffer
// handed to it must hold at least this many characters.
constexpr size_t kTextSize = 1024;
/* Longest text a function-name frame carries; longer ones end in "...". */
constexpr size_t kFrameTextLength = 400;

// The name is a stretch of a longer pattern and need not end in a null, hence the length.
// Comparing lengths first keeps "c" from matching "cl" or "ct".
int memberIndex(const char* name, size_t length)
{
    for (int k = 0; k < TLM_PIPE_MEMBERS; ++k)
        if (std::strlen(kMemberNames[k]) == length && std::strncmp(kMemberNames[k], name, length) == 0)
            return k;
    // Parameters and states such as Dh, L, Re or m are not in the table; copySuffix then adds
    // nothing to them.
    return -1;
}

/* The copy suffix of a computed member in a copy of the torn system:
 * "<path>.name_algK.N.". */
struct CopySuffix {
    const TlmPipe* pipe;
    int copy;
};

// Callback for vrxExpandPath that returns the number of characters written, 0 for no suffix. A
// member with copy number 0 gets "_alg1.0." in the discrete-update copy and "_alg2.26." in the
// residual copy.
size_t copySuffix(const void* context, const char* name, size_t length, char* out, size_t size)
{
    const CopySuffix* c = static_cast<const CopySuffix*>(context);
    const int k = memberIndex(name, length);
    if (k < 0) return 0;
    const int number = c->pipe->copyNumber[k] + (c->copy == TLM_RESIDUAL_COPY ? TLM_PIPE_MEMBERS : 0);
    const int n = std::snprintf(out, size, "_alg%d.%d.", c->copy, number);
    if (n < 0) return 0;
    // snprintf returns the length it wanted to write, so a cut-off suffix is reported as the size
    // - 1 characters really stored.
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

/* Expands a pattern: "@name" becomes "<path>.name", and in a copy of the
 * torn system a computed member gets its copy suffix. */
void expand(char* out, size_t size, const char* pattern, const char* path, const TlmPipe* pipe,
            int copy)
{
    const CopySuffix context{pipe, copy};
    // The source has no copies and passes a null pipe, so its names stay plain.
    const bool copied = pipe && copy != TLM_DYNAMIC;
    vrxExpandPath(out, size, pattern, path, copied ? copySuffix : nullptr, &context);
}

/* The texts of one evaluation: which instance and which copy. */
struct Texts {
    const char* path;
    const TlmPipe* pipe;
    int copy;

    void operator()(char* out, const char* pattern) const
    {
        expand(out, kTextSize, pattern, path, pipe, copy);
    }
};

double guardedDiv(const Texts& t, double a, const char* numerator, double b,
                  const char* denominator)
{
    // Only an exact zero is refused, even when the numerator is zero too; a tiny denominator is
    // divided by as it stands.
    if (b == 0) {
        char n[kTextSize], d[kTextSize];
        t(n, numerator);
        t(d, denominator);
        diverr(n, a, d, b);
    }
    return a / b;
}

double guardedSqrt(const Texts& t, double x, const char* argument)
{
    // Written as a negation so that a NaN is reported as well; x < 0 would let it through.
    if (!(x >= 0)) {
        char text[kTextSize];
        t(text, argument);
        GuardedError(text, x, "sqrt");
    }
    return std::sqrt(x);
}

double guardedLog10(const Texts& t, double x, const char* argument)
{
    // Zero is refused along with negative values, since its logarithm would be minus infinity.
    if (x <= 0) {
        char text[kTextSize];
        t(text, argument);
        GuardedError(text, x, "Modelica.Math.log10");
    }
    return std::log10(x);
}

double guardedPow(const Texts& t, double a, const char* base, double b, const char* exponent)
{
    // Refuses zero to a zero or negative power, and a negative base with a fractional exponent. So
    // (-2)^3 gives -8, while (-2)^0.5 and 0^0 raise the error, although std::pow itself returns 1
    // for 0^0.
    if ((a == 0 && b <= 0) || (a < 0 && b != std::floor(b))) {
        char n[kTextSize], e[kTextSize];
        t(n, base);
        t(e, exponent);
        powerr(n, a, e, b);
    }
    return std::pow(a, b);
}

/* Makes text the calling thread's function-name frame for a model-library
 * call; the buffer must outlive the call. */
void enterCallFrame(char* text)
{
    // Shortens the caller's buffer in place: characters 397 to 399 become dots and the fourth byte
    // copied is the terminator at 400. A text of exactly 400 characters is left whole.
    if (std::strlen(text) > kFrameTextLength) std::memcpy(text + kFrameTextLength - 3, "...", 4);
    VRXEnterEquationCall(text);
}

void leaveCallFrame() { VRXLeaveEquationCall(); }

/* The chain of the pipe, steps 1 to 19, over slots given as addresses. */
void chain(const TlmPipe* p, const Texts& t, double* const* v, const double* X, const double* DP,
           const double* W)
{
    double& medium = *v[TLM_medium];
    double& pmean = *v[TLM_pmean];
    double& relRough = *v[TLM_relRough];
    double& cl = *v[TLM_cl];
    double& lgcl = *v[TLM_lgcl];
    double& ct = *v[TLM_ct];
    double& lgct = *v[TLM_lgct];
    double& lgRe = *v[TLM_lgRe];
    double& dlgRe = *v[TLM_dlgRe];
    double& wRe = *v[TLM_wRe];
    double& lgc = *v[TLM_lgc];
    double& c = *v[TLM_c];
    double& ztot = *v[TLM_ztot];
    double& rho = *v[TLM_rho];
    double& my = *v[TLM_my];
    double& Dp = *v[TLM_Dp];
    double& q = *v[TLM_q];
    double& mClc = *v[TLM_mClc];
    double& mabs = *v[TLM_mabs];
    double& ReClc = *v[TLM_ReClc];
    double& mdir = *v[TLM_mdir];
    double& hClc = *v[TLM_hClc];
    double& xs = *v[TLM_xs];
    double& xw = *v[TLM_xw];
    double& vel = *v[TLM_v];
    double& Rev = *v[TLM_Rev];

    const double m = X[p->m], Re = X[p->Re], h = X[p->h];
    const double Dh = DP[p->Dh], L = DP[p->L], A = W[p->A];
    const double pa = W[p->pa], pb = W[p->pb];
    const double DPlin = DP[p->DPlin], mmin = DP[p->mmin];

    medium = vrxSelectMedium(DP, p->mediumSel, p->media);
    pmean = (pa + pb) * 0.5;
    relRough = guardedDiv(t, DP[p->rgh], "@rgh", 3.7 * Dh, "3.7*@Dh");
    // With Dh equal to L the numerator is 64 + 128 = 192, so Re = 1920 gives cl = 0.1 and lgcl =
    // -1. The numerator's guards run before Re is tested, so a zero L is reported ahead of a zero
    // Re.
    cl = guardedDiv(t,
                    64 + 128 * guardedPow(t, guardedDiv(t, Dh, "@Dh", L, "@L"), "@Dh/@L", 0.6, "0.6"),
                    "64+128*(@Dh/@L)^0.6", Re, "@Re");
    lgcl = guardedLog10(t, cl, "@cl");
    /* The slot of ct holds the argument and then the logarithm on the way. */
    ct = relRough + guardedDiv(t, 5.74, "5.74", guardedPow(t, Re, "@Re", 0.9, "0.9"), "@Re^0.9");
    ct = guardedLog10(t, ct, "@ct");
    // An argument of 0.01 has logarithm -2 and gives 0.25/4 = 0.0625. An argument of exactly 1 has
    // logarithm 0 and fails the division guard.
    ct = guardedDiv(t, 0.25, "0.25", ct * ct, "@ct*@ct");
    // The correction has to come before lgct is taken, or the blend below would miss it. Dh equal
    // to L multiplies ct by 3.5.
    if (DP[p->entrCorr] == 1)
        ct = ct * (2.5 * guardedPow(t, guardedDiv(t, Dh, "@Dh", L, "@L"), "@Dh/@L", 0.6, "0.6") + 1);
    lgct = guardedLog10(t, ct, "@ct");
    lgRe = guardedLog10(t, Re, "@Re");
    dlgRe = lgRe - 3.6;
    // Turns the distance of lgRe from 3.6 into a smooth weight between -1 and 1. The 0.2 keeps the
    // root above zero, so this division cannot fail at dlgRe = 0.
    wRe = guardedDiv(t, dlgRe, "@dlgRe",
                     guardedSqrt(t, 0.2 + dlgRe * dlgRe, "0.2+@dlgRe^2"), "sqrt(0.2+@dlgRe^2)");
    // Blends the logarithms of cl and ct. At lgRe = 3.6 both count half, which makes c their
    // geometric mean; at lgRe = 4.6 wRe is about 0.913, so lgct counts about 96 percent.
    lgc = ((1 - wRe) * lgcl + (1 + wRe) * lgct) * 0.5;
    c = guardedPow(t, 10, "10", lgc, "@lgc");
    ztot = DP[p->zloc] + guardedDiv(t, c * L, "@c*@L", Dh, "@Dh");

    char call[kTextSize];
    t(call, "Quorlen.Med.rho_hpx(@medium, @h, @pmean, @xs, @xw)");
    enterCallFrame(call);
    // xs and xw are not assigned until the end of the chain, so moving those assignments above
    // this call would change rho.
    rho = Quorlen_Med_rhox_0hpx(vrxIntegerPart(medium), h, pmean, xs, xw);
    t(call, "Quorlen.Med.my_h(@medium, @h)");
    enterCallFrame(call);
    my = Quorlen_Med_myx_0h(vrxIntegerPart(medium), h);
    leaveCallFrame();

    Dp = pa - pb;
    q = guardedDiv(t, Dp, "@Dp", ztot, "@ztot");
    // Behaves like the signed square root of q when q is large against DPlin: q = 100 gives a
    // factor near 10, and a negative q gives negative flow. Near zero it turns linear in q,
    // avoiding the root's infinite slope. If q and DPlin are both zero, the power is 0 and the
    // division guard raises the error.
    mClc = guardedDiv(
        t, A * guardedSqrt(t, std::fabs(2 * rho), "abs(2*@rho)") * q,
        "@A*sqrt(abs(2*@rho))*@q",
        guardedPow(t, q * q + DPlin * DPlin, "@q^2+cd.DPlin^2", 0.25, "0.25"),
        "(@q^2+cd.DPlin^2)^0.25");
    // A smooth absolute value that never falls below the size of mmin, so a non-zero mmin keeps
    // the later divisions by mabs valid at m = 0.
    mabs = guardedSqrt(t, m * m + mmin * mmin, "@m^2+cd.mmin^2");
    ReClc = guardedDiv(t, guardedDiv(t, mabs * Dh, "@mabs*@Dh", A, "@A"), "@mabs*@Dh/@A", my,
                       "@my");
    // Runs smoothly from -1 to 1 and is 0 at m = 0. With m = 0.3 and mmin = 0.4, mabs is 0.5 and
    // mdir is 0.6.
    mdir = guardedDiv(t, m, "@m", mabs, "@mabs");
    const double ha = W[p->ha], hb = W[p->hb];
    const double xsa = W[p->xsa], xsb = W[p->xsb];
    const double xwa = W[p->xwa], xwb = W[p->xwb];
    // Weights the ports by flow direction: mdir near 1 takes ha, near -1 takes hb, and 0.6 takes
    // 0.8*ha + 0.2*hb. The heat term is spread over mabs, so it stays finite at standstill.
    hClc = (ha + hb + mdir * (ha - hb)) * 0.5 + guardedDiv(t, DP[p->qext], "@qext", mabs, "@mabs");
    xs = (xsa + xsb + mdir * (xsa - xsb)) * 0.5;
    xw = (xwa + xwb + mdir * (xwa - xwb)) * 0.5;
    // Uses the state m, not mClc, and keeps its sign, so Rev changes sign with the flow while
    // ReClc, built on mabs, does not.
    vel = guardedDiv(t, m, "@m", rho * A, "@rho*@A");
    Rev = guardedDiv(t, rho * vel * Dh, "@rho*@v*@Dh", my, "@my");
}

}  // namespace

extern "C" void tlmPipeArea(const TlmPipe* p, const double* DP, double* W)
{
    // The chain divides by this slot, so it must be filled before the chain runs. Dh = 0.1 gives
    // 0.007854.
    W[p->A] = 0.7854 * (DP[p->Dh] * DP[p->Dh]);
}

extern "C" void tlmPipeChain(const TlmPipe* p, const double* X, const double* DP, double* W)
{
    double* v[TLM_PIPE_MEMBERS];
    for (int k = 0; k < TLM_PIPE_MEMBERS; ++k) v[k] = &W[p->w[k]];
    chain(p, Texts{p->path, p, TLM_DYNAMIC}, v, X, DP, W);
}

extern "C" void tlmPipeCopyChain(const TlmPipe* p, int copy, double* storage, const double* X,
                                 const double* DP, const double* W)
{
    double* v[TLM_PIPE_MEMBERS];
    // Copy numbers must be distinct and below TLM_PIPE_MEMBERS, or members would overwrite each
    // other or leave the storage.
    for (int k = 0; k < TLM_PIPE_MEMBERS; ++k) v[k] = tlmCopyMember(p, storage, k);
    *v[TLM_xs] = 0;
    *v[TLM_xw] = 0;
    chain(p, Texts{p->path, p, copy}, v, X, DP, W);
}

extern "C" void tlmPipeCopyResults(const TlmPipe* p, const double* storage, int withRho,
                                   double* W)
{
    static constexpr int kOrder[] = {TLM_v,    TLM_hClc, TLM_mdir, TLM_ReClc, TLM_mabs,
                                     TLM_mClc, TLM_q,    TLM_Dp,   TLM_my,    TLM_rho,
                                     TLM_ztot, TLM_c,    TLM_lgc,  TLM_wRe,   TLM_dlgRe,
                                     TLM_lgRe, TLM_lgct, TLM_ct,   TLM_lgcl,  TLM_cl,
                                     TLM_relRough, TLM_pmean, TLM_Rev};
    for (int k : kOrder) {
        // Without withRho, W keeps the density it already held.
        if (k == TLM_rho && !withRho) continue;
        W[p->w[k]] = storage[p->copyNumber[k]];
    }
}

extern "C" void tlmPipeDerMass(const TlmPipe* p, const double* X, const double* DP,
                               const double* W, double* F)
{
    const Texts t{p->path, p, TLM_DYNAMIC};
    // Reads mClc from W, so the chain must have run for the current states first. The same holds
    // for hClc and ReClc in the two functions below.
    F[p->m] = guardedDiv(t, W[p->w[TLM_mClc]] - X[p->m], "@mClc-@m", 10 * DP[p->Timp], "10*cd.Timp");
}

extern "C" void tlmPipeDerEnthalpy(const TlmPipe* p, const double* X, const double* DP,
                                   const double* W, double* F)
{
    const Texts t{p->path, p, TLM_DYNAMIC};
    F[p->h] = guardedDiv(t, W[p->w[TLM_hClc]] - X[p->h], "@hClc-@h", DP[p->Timp], "cd.Timp");
}

extern "C" void tlmPipeDerReynolds(const TlmPipe* p, const double* X, const double* DP,
                                   const double* W, double* F)
{
    const Texts t{p->path, p, TLM_DYNAMIC};
    F[p->Re] = guardedDiv(t, W[p->w[TLM_ReClc]] - X[p->Re], "@ReClc-@Re", DP[p->Timp], "cd.Timp");
}

/* ---- source ---------------------------------------------------------------- */

namespace {

/* "<signal>-<path>.<member>" over "cd.Timp". */
double sourceLag(const TlmSource* s, double target, const char* targetText, double state,
                 const char* member, double Timp)
{
    // guardedDiv is not used because the target's text is a complete signal name that may lie
    // outside the source's own path.
    if (Timp == 0) {
        char n[kTextSize];
        std::snprintf(n, sizeof n, "%s-%s.%s", targetText, s->path, member);
        diverr(n, target - state, "cd.Timp", Timp);
    }
    return (target - state) / Timp;
}

}  // namespace

extern "C" void tlmSourceDerPressure(const TlmSource* s, double pressureInput, const double* X,
                                     const double* DP, double* F)
{
    F[s->put] = sourceLag(s, pressureInput, s->pressureInputText, X[s->put], "put", DP[s->Timp]);
}

extern "C" void tlmSourceDerBackflow(const TlmSource* s, double pipeEnthalpy, const double* X,
                                     const double* DP, double* F)
{
    F[s->hut] = sourceLag(s, pipeEnthalpy, s->pipeEnthalpyText, X[s->hut], "hut", DP[s->Timp]);
}

extern "C" void tlmSourceMedium(const TlmSource* s, const double* DP, double* W)
{
    // The two medium calls below read this slot, so it must be set before them.
    W[s->medium] = vrxSelectMedium(DP, s->mediumSel, s->media);
}

extern "C" void tlmSourceInflowEnthalpy(const TlmSource* s, double temperature, const double* DP,
                                        double* W)
{
    char call[kTextSize];
    std::snprintf(call, sizeof call, "Quorlen.Med.h_Tx(%s.medium, %s, %s.xs, %s.xw)", s->path,
                  s->temperatureInputText, s->path, s->path);
    enterCallFrame(call);
    // The water contents come from parameters here, whereas the backflow temperature takes them
    // from W.
    W[s->hinClc] = Quorlen_Med_hx_0Tx(vrxIntegerPart(W[s->medium]), temperature, DP[s->xs], DP[s->xw]);
    leaveCallFrame();
}

extern "C" void tlmSourceBackflowTemperature(const TlmSource* s, const double* X, double* W)
{
    char call[kTextSize];
    expand(call, sizeof call, "Quorlen.Med.T_hx(@medium, @hut, @xsut, @xwut)", s->path, nullptr,
           TLM_DYNAMIC);
    enterCallFrame(call);
    W[s->Tut] = Quorlen_Med_Tx_0hx(vrxIntegerPart(W[s->medium]), X[s->hut], W[s->xsut], W[s->xwut]);
    leaveCallFrame();
}

extern "C" void tlmSourceDerInflow(const TlmSource* s, const double* X, const double* DP,
                                   const double* W, double* F)
{
    char target[kTextSize];
    std::snprintf(target, sizeof target, "%s.hinClc", s->path);
    // hinClc must already have been stored by tlmSourceInflowEnthalpy, or the state would follow
    // an outdated target.
    F[s->hin] = sourceLag(s, W[s->hinClc], target, X[s->hin], "hin", DP[s->Timp]);
}
