/* kximpulse: impulse functions and the state jumps they cause. */
#include "kximpulse.h"

#include <cmath>

#include "kxaux.h"
#include "kxblock5.h"
#include "kxruntime.h"
#include "kxruntime_text.h"
#include "lapack_decls.h"

namespace {

// Applies the state jumps that impulse functions cause, learning their effect by re-evaluating the
// block with small probes. While impulses are active, the impulse functions note their kind and
// quantities in the model's storage; HandleImpulses then repeats the evaluation with a probe flag
// set and reads the effect from the change of F. Dirac edges are worked off first, then the
// positive and symmetric impulses are solved together through the matrices M and N. Flags, jump
// fraction and storage pointers are shared through the simulator block, and HandleImpulses returns
// 0 until InitI2 has supplied the storage.
const double probe = 0.001;

// The same values fill both kind and issued. Kinds 1 and 2 come from jumpImpulse, 3 and 4 from the
// Dirac functions, which give the side of the condition being moved to.
enum { KIND_NONE = 0, KIND_POSITIVE = 1, KIND_SYMMETRIC = 2, KIND_LEAVING = 3, KIND_ENTERING = 4 };

ThreadCorvsimSimulator* current() { return corvsimGetThreadData(); }

/* The parts of the model's storage, laid out by the first declaration. */
struct Storage {
    // n is the number of impulses declared now, which may be smaller than the capacity that fixes
    // the offsets.
    int n, nx;
    double *v1, *v2, *collV1, *collV2, *Lambda, *F0, *dF, *XS, *XP, *M, *N1, *N2, *N1M, *N2M;
    int *kind, *issued, *symmetric, *pivots;
};

// Offsets use the capacity of the first declaration, so the arrays stay in place when fewer
// impulses are declared later. The block needs 5n + 4nx + 3n*nx + 2n*n doubles and 4n ints: for n
// = 2 and nx = 3 that is 48 doubles and 8 ints, with M starting at 22 and N1 at 28.
Storage storage(const ThreadCorvsimSimulator* s)
{
    Storage p;
    const int n = s->impulseCapacity, nx = s->impulseNx;
    p.n = s->Corvane_totalImpulses, p.nx = nx;
    double* r = s->Impulsev1;
    p.v1 = r, p.v2 = r + n, p.collV1 = r + 2 * n, p.collV2 = r + 3 * n, p.Lambda = r + 4 * n;
    p.F0 = r + 5 * n, p.dF = p.F0 + nx, p.XS = p.dF + nx, p.XP = p.XS + nx, p.M = p.XP + nx;
    p.N1 = p.M + nx * n, p.N2 = p.N1 + n * nx, p.N1M = p.N2 + n * nx, p.N2M = p.N1M + n * n;
    int* i = s->condv;
    p.kind = i, p.issued = i + n, p.symmetric = i + 2 * n, p.pivots = i + 3 * n;
    return p;
}

void say(const char* text)
{
    if (current()->impulseVerbose) CorvsimMessage(text);
}

/* The range checks of an impulse function that changes a kind. */
void checkImpulse(const ThreadCorvsimSimulator* s, int impulseNr)
{
    if (impulseNr < 0 || impulseNr >= s->Corvane_totalImpulses) {
        CorvsimMessage("Assertion failed: impulseNr>=0 && impulseNr<Corvane_totalImpulses");
        CorvsimError("Legal impulseNr");
    }
    if (!s->condv) {
        CorvsimMessage("Assertion failed: condv!=0");
        CorvsimError("Initialized Impulses");
    }
}

// Shared body of the positive and symmetric impulses: notes kind, v1 and v2 for the handling and
// returns 0, except for the one impulse being probed. That one returns the probe size, so F
// changes by its influence times 0.001.
double jumpImpulse(int kind, int condition, double v1, double v2, int impulseNr)
{
    ThreadCorvsimSimulator* s = current();
    if (!s->impulseActive) return 0.0;
    checkImpulse(s, impulseNr);
    const Storage p = storage(s);
    // While frozen, the kind is kept even if a disturbed state flips the condition; otherwise the
    // set of impulses could change in the middle of a difference quotient.
    if (!s->impulseFrozen) p.kind[impulseNr] = condition ? kind : KIND_NONE;
    if (p.kind[impulseNr] == KIND_NONE) return 0.0;
    p.issued[impulseNr] = kind;
    p.v1[impulseNr] = v1;
    p.v2[impulseNr] = v2;
    if (s->impulseProbe == impulseNr) {
        s->impulseHit = 1;
        return probe;
    }
    return 0.0;
}

/* The kind a Dirac impulse was last handled with (its edge is then behind
 * it), or -1 when none can be read. The kind itself is cleared by every
 * declaration; this record outlives them. */
int recorded(const ThreadCorvsimSimulator* s, int impulseNr)
{
    if (!s->condv || impulseNr < 0 || impulseNr >= s->Corvane_totalImpulses) return -1;
    return storage(s).issued[impulseNr];
}

/* One derivative evaluation from scratch with the arrays of the handling. */
struct Evaluation {
    double *time, *X, *XD, *U, *DP;
    int *IP, *LP;
    double *F, *Y, *W, *QZ, *DUSER;
    int* IUSER;
    char** CUSER;
    int* QiErr;
    void operator()() const
    {
        // Each evaluation also runs the impulse functions again, so p.kind, p.v1 and p.v2 may
        // change along with F.
        int demand = 2, icall = 0;
        kxblock_(&demand, &icall, time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER,
                 QiErr);
    }
};

// Builds M column by column: the change of each derivative per unit of one impulse, taken against
// F0, which the caller must have filled at the same X. With F0 = 2, F = 2.004 and scale 1 the
// entry is 4. With accumulate set, the scaled values add up to an average over several states.
void computeImpulseInfluence(const Storage& p, bool accumulate, double scale, const Evaluation& e)
{
    ThreadCorvsimSimulator* s = current();
    int column = 0;
    for (int i = 0; i < p.n; ++i) {
        if (p.kind[i] == KIND_NONE) continue;
        s->impulseProbe = i;
        s->impulseHit = 0;
        e();
        // Only an impulse that answered the probe gets a column. Dirac kinds do not react to
        // impulseProbe, so they leave no gap and the columns keep the order of the collected
        // quantities.
        if (!s->impulseHit || column >= p.n) continue;
        double* m = p.M + static_cast<long>(column) * p.nx;
        for (int r = 0; r < p.nx; ++r) {
            const double value = scale / probe * (e.F[r] - p.F0[r]);
            m[r] = accumulate ? m[r] + value : value;
            if (s->impulseVerbose) {
                char text[128];
                sprintfC(text, "M[%d,%d]=%g", r + 1, column + 1, m[r]);
                CorvsimMessage(text);
            }
        }
        ++column;
    }
    // With no impulse number selected, later evaluations get 0 from the jump impulses again.
    s->impulseProbe = -1;
}

bool collected(const Storage& p, int j)
{
    return p.kind[j] == KIND_POSITIVE || p.kind[j] == KIND_SYMMETRIC;
}

// Fills N1 and, if given, N2 (c rows, nx columns, stored by column) with the change of v1 and v2
// per unit of each state. r1 and r2 are the undisturbed values in collected order. Afterwards X is
// restored, but F, p.v1 and p.v2 still belong to the last disturbed state.
void computeStateInfluence(const Storage& p, double* N1, double* N2, const double* r1,
                           const double* r2, int c, const Evaluation& e)
{
    ThreadCorvsimSimulator* s = current();
    s->impulseFrozen = 1;
    for (int i = 0; i < p.nx; ++i) {
        const double saved = e.X[i];
        e.X[i] += probe;
        e();
        // The saved value is put back instead of subtracting the probe, which could leave a
        // rounding error in the state.
        e.X[i] = saved;
        int pos = 0;
        for (int j = 0; j < p.n && pos < c; ++j) {
            if (!collected(p, j)) continue;
            const long at = pos + static_cast<long>(i) * c;
            N1[at] = (p.v1[j] - r1[pos]) / probe;
            if (N2) N2[at] = (p.v2[j] - r2[pos]) / probe;
            if (s->impulseVerbose) {
                char text[128];
                sprintfC(text, "N1[%d,%d]=%g", pos + 1, i + 1, N1[at]);
                CorvsimMessage(text);
                if (N2) {
                    sprintfC(text, "N2[%d,%d]=%g", pos + 1, i + 1, N2[at]);
                    CorvsimMessage(text);
                }
            }
            ++pos;
        }
    }
    s->impulseFrozen = 0;
}

// C (n by n) = A (n by m) times B (m by n), all stored by column. With A = N1 and B = M, entry
// (i,j) tells how far a unit of impulse j moves quantity i.
void multiplyMatrices(double* C, const double* A, const double* B, int n, int m)
{
    const bool verbose = current()->impulseVerbose != 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int k = 0; k < m; ++k) sum += A[i + static_cast<long>(k) * n] * B[k + static_cast<long>(j) * m];
            C[i + static_cast<long>(j) * n] = sum;
            if (verbose) {
                char text[128];
                sprintfC(text, "N1M[%d,%d]=%g", i + 1, j + 1, sum);
                CorvsimMessage(text);
            }
        }
}

// Overwrites A with its LU factors and b with the solution, so a matrix needed again must be
// rebuilt. On a nonzero result from the factorisation b is still the right-hand side.
int solveLinearImpulse(double* b, double* A, int n, int* pivots)
{
    int info = 0;
    dgetrf_(&n, &n, A, &n, pivots, &info);
    if (info != 0) return info;
    const int one = 1;
    dgetrs_("N", &n, &one, A, &n, pivots, b, &n, &info, 1);
    return info;
}

void solveFailed(int info)
{
    char text[128];
    sprintfC(text, " Error solving Impulse-System! %d", info);
    CorvsimMessage(text);
}

/* X += factor * column q of M. */
void addColumn(double* X, const Storage& p, int q, double factor)
{
    const double* m = p.M + static_cast<long>(q) * p.nx;
    for (int r = 0; r < p.nx; ++r) X[r] += factor * m[r];
}

// Carries X across the pending Dirac edges in Euler steps, doubling their number until two results
// agree. F must hold the derivative at X on entry. With start nonzero, or when all sizes are 0,
// the edges are only marked as handled and X stays as it is.
int handleDirac(const Storage& p, int start, const Evaluation& e)
{
    ThreadCorvsimSimulator* s = current();
    int dirac = 0, sized = 0;
    for (int i = 0; i < p.n; ++i) {
        if (p.kind[i] != KIND_LEAVING && p.kind[i] != KIND_ENTERING) continue;
        ++dirac;
        if (p.v2[i] != 0.0) ++sized;
        if (s->impulseVerbose) {
            char text[160];
            sprintfC(text, "DiracImpulse size=%g edge=%s", p.v2[i],
                     p.kind[i] == KIND_ENTERING ? "entering" : "leaving");
            CorvsimMessage(text);
        }
    }
    int corrections = 0;
    if (sized > 0 && start == 0) {
        const int nx = p.nx;
        double* X = e.X;
        for (int r = 0; r < nx; ++r) p.XS[r] = X[r], p.F0[r] = e.F[r];
        s->diracProbe = 1;
        // One evaluation probes all pending Dirac impulses together; dF / probe is their joint
        // jump, and XP the result of a single full step.
        e();
        s->diracProbe = 0;
        for (int r = 0; r < nx; ++r) {
            p.dF[r] = e.F[r] - p.F0[r];
            p.XP[r] = X[r] + p.dF[r] / probe;
        }
        int steps = 2;
        for (;;) {
            for (int m = 0; m < steps; ++m) {
                // The fraction lets HeaviSide and DiracIntegral return values part of the way
                // through the jump. Step 0 reuses dF, since its state and fraction are those of
                // the first probe.
                s->fraction = static_cast<double>(m) / steps;
                if (m == 0) {
                    for (int r = 0; r < nx; ++r) X[r] = p.XS[r] + p.dF[r] / (steps * probe);
                    continue;
                }
                e();
                for (int r = 0; r < nx; ++r) p.F0[r] = e.F[r];
                s->diracProbe = 1;
                e();
                s->diracProbe = 0;
                for (int r = 0; r < nx; ++r) X[r] += (e.F[r] - p.F0[r]) / (steps * probe);
            }
            double err = 0.0;
            for (int r = 0; r < nx; ++r) err += std::fabs(X[r] - p.XP[r]);
            // The count runs 2, 4, 8 and so on; 32 steps still lead to one more round, so 64 is
            // the limit. XP must keep the coarser result here for the extrapolation below.
            if (err < 0.001 || steps > 32) break;
            for (int r = 0; r < nx; ++r) p.XP[r] = X[r];
            steps *= 2;
        }
        // The error of Euler steps halves when their number doubles, so this cancels its leading
        // part: 0.8 from the coarse and 0.9 from the fine run give 1.0.
        for (int r = 0; r < nx; ++r) X[r] = 2.0 * X[r] - p.XP[r];
        if (s->impulseVerbose) {
            char text[80];
            sprintfC(text, "Handled dirac impulses by %d steps", steps);
            CorvsimMessage(text);
        }
        ++corrections;
    }
    if (dirac > 0) DiracUpdateState();
    return corrections;
}

// Treats the impulses one after another, each raising its v1 to its v2, and updates all collected
// quantities after each one. With v1 = -3, v2 = 2 and a pivot of 0.5, lambda is 10. A sweep that
// changes nothing ends the work; after 2c sweeps without that, the coupled system is solved at
// once.
int handlePositive(const Storage& p, int c, const Evaluation& e)
{
    ThreadCorvsimSimulator* s = current();
    double* X = e.X;
    int corrections = 0;
    for (int sweep = 0; sweep < 2 * c; ++sweep) {
        bool changed = false;
        for (int q = 0; q < c; ++q) p.Lambda[q] = 0.0;
        for (int k = 0; k < c; ++k) {
            // Sweeps alternate in direction, so that neither end of the list is always served
            // first.
            const int q = sweep % 2 == 0 ? k : c - 1 - k;
            const double pivot = p.N1M[q + static_cast<long>(q) * c];
            /* an impulse that cannot move its own quantity is left alone */
            if (pivot == 0.0) continue;
            double lambda = (p.collV2[q] - p.collV1[q]) / pivot;
            // A positive impulse may only push; a symmetric one may act in both directions.
            if (!p.symmetric[q] && lambda < 0.0) lambda = 0.0;
            p.Lambda[q] = lambda;
            if (lambda == 0.0) continue;
            changed = true;
            ++corrections;
            addColumn(X, p, q, lambda);
            for (int r = 0; r < c; ++r) {
                p.collV1[r] += lambda * p.N1M[r + static_cast<long>(q) * c];
                p.collV2[r] += lambda * p.N2M[r + static_cast<long>(q) * c];
            }
        }
        if (!changed) return corrections;
    }
    // The solve starts from the quantities the sweeps left behind, so its Lambda is added to the
    // jumps already in X. It destroys N1M, which the sweeps no longer need.
    for (int q = 0; q < c; ++q) p.Lambda[q] = p.collV2[q] - p.collV1[q];
    if (s->impulseVerbose) CorvsimMessageDoubleVector("v2-v1", p.Lambda, c);
    const int info = solveLinearImpulse(p.Lambda, p.N1M, c, p.pivots);
    if (info != 0) {
        solveFailed(info);
        return corrections;
    }
    if (s->impulseVerbose) {
        CorvsimMessageDoubleVector("Lambda", p.Lambda, c);
        CorvsimMessageDoubleVector("X___", X, p.nx);
    }
    for (int q = 0; q < c; ++q) {
        if (p.symmetric[q] || p.Lambda[q] > 0.0) {
            addColumn(X, p, q, p.Lambda[q]);
            corrections += p.nx;
        }
        else {
            say("Negative Impulses ignored!");
        }
    }
    return corrections;
}

// Finds the impulses that bring every v1 to 0 when none of the collected ones is positive. The
// first Lambda comes from the linear system; then M is averaged along the jump, since it may
// depend on X, and Lambda is corrected until v1 and X settle.
int handleSymmetric(const Storage& p, int c, const Evaluation& e)
{
    ThreadCorvsimSimulator* s = current();
    double* X = e.X;
    const int nx = p.nx;
    for (int q = 0; q < c; ++q) p.Lambda[q] = -p.collV1[q];
    if (s->impulseVerbose) CorvsimMessageDoubleVector("-v1", p.Lambda, c);
    int info = solveLinearImpulse(p.Lambda, p.N1M, c, p.pivots);
    if (info != 0) {
        solveFailed(info);
        return 0;
    }
    auto applyLambda = [&]() {
        for (int r = 0; r < nx; ++r) X[r] = p.XS[r];
        for (int q = 0; q < c; ++q) addColumn(X, p, q, p.Lambda[q]);
    };
    for (int r = 0; r < nx; ++r) p.XS[r] = X[r];
    applyLambda();
    for (int r = 0; r < nx; ++r) p.XP[r] = X[r];
    for (int steps = 2;; steps *= 2) {
        if (s->impulseVerbose) {
            char text[80];
            sprintfC(text, "Integrating symmetric with #steps=%d", steps);
            CorvsimMessage(text);
        }
        for (int r = 0; r < nx; ++r) X[r] = p.XS[r];
        for (int k = 0; k < steps; ++k) {
            e();
            for (int r = 0; r < nx; ++r) p.F0[r] = e.F[r];
            // The first step overwrites M and later ones add to it, each with weight 1/steps.
            // After 2 of 4 steps M holds half of the average, so applyLambda, which starts from
            // XS, puts X about halfway along the jump.
            computeImpulseInfluence(p, k > 0, 1.0 / steps, e);
            applyLambda();
        }
        // Refreshes v1 at the end of the jump; the residual adds what is left of it to the change
        // of X since the previous round.
        e();
        double residual = 0.0;
        int pos = 0;
        for (int j = 0; j < p.n && pos < c; ++j) {
            if (p.kind[j] != KIND_SYMMETRIC) continue;
            p.collV1[pos++] = p.v1[j];
            residual += std::fabs(p.v1[j]);
        }
        if (s->impulseVerbose) CorvsimMessageDouble("Residual:", residual);
        for (int r = 0; r < nx; ++r) {
            residual += std::fabs(p.XP[r] - X[r]);
            p.XP[r] = X[r];
        }
        if (s->impulseVerbose) {
            CorvsimMessageDoubleVector("X+", X, nx);
            CorvsimMessageDouble("Error:", residual);
        }
        if (residual < 0.001 || steps > 32) break;
        // Newton correction: N1 is taken at the new state and multiplied by the averaged M. The
        // solve turns collV1 into the correction of Lambda, and a failed solve keeps the X just
        // reached.
        computeStateInfluence(p, p.N1, nullptr, p.collV1, nullptr, c, e);
        multiplyMatrices(p.N1M, p.N1, p.M, c, nx);
        if (solveLinearImpulse(p.collV1, p.N1M, c, p.pivots) != 0) break;
        for (int q = 0; q < c; ++q) p.Lambda[q] -= p.collV1[q];
    }
    return 1;
}

}  // namespace

extern "C" {

// Declares n impulses. The first call with n nonzero keeps the two storage pointers without
// copying, so the arrays must stay valid, and fixes the capacity; later calls may declare at most
// that many and their storage arguments are not used.
void InitI2(int n, int verbose, double* realStorage, int* intStorage)
{
    ThreadCorvsimSimulator* s = current();
    s->impulseVerbose = verbose;
    if (n == 0) return;
    ++s->impulseInitCount;
    if (!s->Impulsev1) {
        say("Allocating memory for impulse");
        int nx = 0, nx2, nu, ny, nw, np, nsp, nrel2, nrel, ncons, dae;
        GetDimensions2(&nx, &nx2, &nu, &ny, &nw, &np, &nsp, &nrel2, &nrel, &ncons, &dae);
        s->impulseNx = nx;
        if (!realStorage) {
            CorvsimMessage("Assertion failed: Impulsev1!=0");
            CorvsimError("Memory for Impulses");
        }
        if (!intStorage) {
            CorvsimMessage("Assertion failed: condv!=0");
            CorvsimError("Memory for Impulses");
        }
        s->Impulsev1 = realStorage;
        s->condv = intStorage;
        s->impulseCapacity = n;
        // Clears kind and issued, the first two parts of the int storage. An issued value of
        // KIND_NONE makes the first Dirac condition count as an edge, whichever side it is on.
        for (int i = 0; i < 2 * n; ++i) intStorage[i] = KIND_NONE;
    }
    /* the layout is that of the first declaration: more impulses would be
     * written past the model's storage */
    if (n < 0 || n > s->impulseCapacity) {
        CorvsimMessage("Assertion failed: impulses declared within the first declaration");
        CorvsimError("Memory for Impulses");
    }
    s->Corvane_totalImpulses = n;
    // A frozen evaluation must keep the kinds, because jumpImpulse does not set them again then.
    if (!s->impulseFrozen)
        for (int i = 0; i < n; ++i) s->condv[i] = KIND_NONE;
}

double PositiveImpulse(int condition, double v1, double v2, int impulseNr)
{
    return jumpImpulse(KIND_POSITIVE, condition, v1, v2, impulseNr);
}

double SymmetricImpulse(int condition, double v1, int impulseNr)
{
    return jumpImpulse(KIND_SYMMETRIC, condition, v1, 0.0, impulseNr);
}

// Registers an edge when the side differs from the one last handled: size a on entering, b on
// leaving. It returns 0 except under diracProbe, where it gives size times probe.
double DiracImpulse(int condition, double a, double b, int impulseNr)
{
    ThreadCorvsimSimulator* s = current();
    if (!s->impulseActive) return 0.0;
    checkImpulse(s, impulseNr);
    const Storage p = storage(s);
    const int k = condition ? KIND_ENTERING : KIND_LEAVING;
    if (p.issued[impulseNr] == k) return 0.0;
    p.kind[impulseNr] = k;
    p.v2[impulseNr] = condition ? a : b;
    if (s->diracProbe) {
        s->impulseHit = 1;
        return probe * p.v2[impulseNr];
    }
    return 0.0;
}

// Returns the part of the impulse still to come: a size of 4 at fraction 0.25 gives 3, and 0 once
// the edge is handled.
double DiracIntegral(int condition, double a, double b, int impulseNr)
{
    ThreadCorvsimSimulator* s = current();
    const int k = condition ? KIND_ENTERING : KIND_LEAVING;
    const double value = condition ? a : b;
    if (!s->condv) return 0.0;
    const int kind = recorded(s, impulseNr);
    if (kind == k) return 0.0;
    if (s->impulseActive) {
        checkImpulse(s, impulseNr);
        s->condv[impulseNr] = k;
    }
    return (1.0 - s->fraction) * value;
}

// Keeps the old value until the edge is handled and blends during the jump: with condition true, a
// = 5, b = 1 and fraction 0.25 it returns 2.
double HeaviSide(int condition, double a, double b, int impulseNr)
{
    ThreadCorvsimSimulator* s = current();
    const int k = condition ? KIND_ENTERING : KIND_LEAVING;
    if (!s->condv || recorded(s, impulseNr) == k) return condition ? a : b;
    const double now = condition ? a : b;
    const double old = condition ? b : a;
    if (s->impulseVerbose) {
        char text[160];
        sprintfC(text, "Dirac Integral %d PreVal %g fraction %g", impulseNr, old, 1.0 - s->fraction);
        CorvsimMessage(text);
    }
    if (s->impulseActive) {
        checkImpulse(s, impulseNr);
        s->condv[impulseNr] = k;
    }
    return s->fraction * now + (1.0 - s->fraction) * old;
}

// Copies each pending Dirac kind to issued, so that the same edge does not act twice, and resets
// the fraction for the next edge.
void DiracUpdateState(void)
{
    ThreadCorvsimSimulator* s = current();
    say("Called DiracUpdateState");
    if (s->condv) {
        const Storage p = storage(s);
        for (int i = 0; i < p.n; ++i) {
            if (p.kind[i] != KIND_LEAVING && p.kind[i] != KIND_ENTERING) continue;
            if (s->impulseVerbose) {
                char text[80];
                sprintfC(text, "Updating Dirac %d to %d", i, p.kind[i]);
                CorvsimMessage(text);
            }
            p.issued[i] = p.kind[i];
        }
    }
    s->fraction = 0.0;
}

// Works on the kinds and quantities noted by the latest evaluation and changes X in place. Returns
// 0 if no correction was made; a positive result is not a count of impulses.
int HandleImpulses(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                   double* F, double* Y, double* W, double* QZ, double* DUSER, int* IUSER,
                   char** CUSER, int* QiErr, int start)
{
    ThreadCorvsimSimulator* s = current();
    if (!s->Impulsev1 || !s->condv) return 0;
    if (s->impulseVerbose) CorvsimMessageInt("Called Handle", start);
    const Storage p = storage(s);
    const Evaluation e{time, X, XD, U, DP, IP, LP, F, Y, W, QZ, DUSER, IUSER, CUSER, QiErr};
    int corrections = handleDirac(p, start, e);

    int c = 0, positive = 0, symmetric = 0;
    for (int j = 0; j < p.n; ++j) {
        if (!collected(p, j)) continue;
        // Copies are needed because the probing evaluations below overwrite v1 and v2.
        p.collV1[c] = p.v1[j];
        p.collV2[c] = p.v2[j];
        p.symmetric[c] = p.issued[j] == KIND_SYMMETRIC;
        if (p.kind[j] == KIND_POSITIVE) ++positive;
        else ++symmetric;
        if (s->impulseVerbose) {
            char text[160];
            sprintfC(text, "%sImpulse v1=%g v2=%g", p.symmetric[c] ? "Symmetric" : "Positive",
                     p.v1[j], p.v2[j]);
            CorvsimMessage(text);
        }
        ++c;
    }
    if (c == 0) return corrections;
    for (int r = 0; r < p.nx; ++r) p.F0[r] = F[r];
    s->impulseFrozen = 0;
    say("<<<<<<<<<<<<<<<Starting Calculation of M>>>>>>>>>>>>>>>>>>>");
    computeImpulseInfluence(p, false, 1.0, e);
    say("<<<<<<<<<<<<<<<Starting Calculation of N>>>>>>>>>>>>>>>>>>>");
    computeStateInfluence(p, p.N1, p.N2, p.collV1, p.collV2, c, e);
    multiplyMatrices(p.N1M, p.N1, p.M, c, p.nx);
    multiplyMatrices(p.N2M, p.N2, p.M, c, p.nx);
    // One positive impulse sends the whole set to handlePositive, which still lets the symmetric
    // ones act both ways through p.symmetric.
    corrections += positive > 0 ? handlePositive(p, c, e) : handleSymmetric(p, c, e);
    if (s->impulseVerbose && corrections > 0) CorvsimMessageDoubleVector("Xnew", X, p.nx);
    (void)symmetric;
    return corrections;
}

}  // extern "C"
