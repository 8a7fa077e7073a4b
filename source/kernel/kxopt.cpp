/* kxopt: the constrained least-squares optimiser (reverse-communication SQP
 * with difference gradients) of the initial-value calculation.
 *
 * Layers, top down: rpmmos_ (functions, kinds, difference quotients),
 * rpsls1_/rpsls2_ (the SQP iteration with its line search and LDL' BFGS
 * update), rpllsq_ (the quadratic subproblem as a least-distance problem),
 * rpldpc_/rpldpi_/rpnnls_ (least distance with equalities, least distance,
 * non-negative least squares) on the Householder and Givens kernels. No
 * storage is allocated; scalars between calls live in the current
 * instance's kxopt record. */
#include "kxopt.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "kxaux.h"
#include "kxerr.h"
#include "lapack_decls.h"

#include "rpdcommon.h" /* rpcbma_: the relative precision the difference steps derive from */

extern "C" {
/* BLAS level 1 routines the shared declarations do not carry. */
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double dnrm2_(const int* n, const double* x, const int* incx);
}

namespace {

const int kOne = 1;

/* Failure codes with the routine that records them and their texts. */
struct OptFailure {
    int code;
    const char* routine;
    const char* text;
};
const OptFailure kFailures[] = {
    {1, "RPMMOS", "Invalide value for MODE"},
    {2, "RPMMOS", "At least one function has to be minimized"},
    {3, "RPSLS1", "Working space W is too small"},
    {8, "RPSLS1", "Iteration count exceeded"},
    {10, "RPSLS1", "Positive directional derivative."},
    {11, "RPSLS1", "Division by zero in LDL update."},
    {12, "RPNNLS", "Dimension error: M.le.0 or N.le.0"},
    {13, "RPNNLS", "Iteration count exceeded; more than 3*N iterations"},
    {14, "RPLDPC", "The matrix AE is singular"},
    {15, "RPLDPI", "Dimension error: N is less or equal 0"},
    {16, "RPLDPI", "The inequality constraints are incompatible"},
};

/* Records failure code and returns 1. */
int fail(int code)
{
    for (const OptFailure& e : kFailures)
        if (e.code == code) {
            rperrt_(&code, e.text, static_cast<int>(std::strlen(e.text)));
            rperrn_(e.routine, static_cast<int>(std::strlen(e.routine)));
            return 1;
        }
    return 1;
}

/* A routine passes on the failure of one it called, leaving its name on the
 * trace hook; returns 1. */
int passOn(const char* routine)
{
    rperrn_(routine, static_cast<int>(std::strlen(routine)));
    return 1;
}

KxOptState* state() { return &corvsimGetThreadData()->kxopt; }

double dot(int n, const double* x, int incx, const double* y, int incy)
{
    return n > 0 ? ddot_(&n, x, &incx, y, &incy) : 0.0;
}
double dot(int n, const double* x, const double* y) { return dot(n, x, 1, y, 1); }
double norm2(int n, const double* x) { return n > 0 ? dnrm2_(&n, x, &kOne) : 0.0; }
void copy(int n, const double* x, double* y)
{
    if (n > 0) dcopy_(&n, x, &kOne, y, &kOne);
}
void fill(int n, double value, double* y)
{
    for (int i = 0; i < n; ++i) y[i] = value;
}
void scale(int n, double a, double* x)
{
    if (n > 0) dscal_(&n, &a, x, &kOne);
}
void axpy(int n, double a, const double* x, double* y)
{
    if (n > 0) daxpy_(&n, &a, x, &kOne, y, &kOne);
}

/* The violation of constraint j: an equality counts both ways, an
 * inequality c >= 0 only below zero. */
double violation(int j, int meq, const double* c) { return std::max(-c[j], j < meq ? c[j] : 0.0); }

/* ---------------------------------------------------------------------
 * Work of rpmmos_: bounds, gradient, constraint values (current, and the
 * negated function values of the two points of a difference quotient), the
 * constraint Jacobian with its column n + 1 for the augmented subproblem
 * (zero: the optimiser never writes it, and it lies outside the core's
 * work), the SQP core. */
struct OuterWork {
    double *xl, *xu, *g, *c, *c0, *c1, *A, *core;
    int la, lw;
};

OuterWork outerWork(double* w, int n, int m, int mc)
{
    OuterWork o;
    o.la = std::max(mc, 1);
    o.xl = w;
    o.xu = o.xl + n;
    o.g = o.xu + n;
    o.c = o.g + n;
    o.c0 = o.c + m;
    o.c1 = o.c0 + m;
    o.A = o.c1 + m;
    o.core = o.A + static_cast<long long>(o.la) * (n + 1);
    long long total = KX_OPT_REALS(static_cast<long long>(n), static_cast<long long>(m));
    long long lw = total - (o.core - w);
    o.lw = static_cast<int>(std::min<long long>(lw, INT_MAX));
    return o;
}

/* Work of the SQP core: the factor (L strictly below, R = D^(1/2) L' on
 * and above the diagonal, leading dimension n + 1), D, the transformed
 * gradient, the merit multipliers, the point of the iteration, the step,
 * the step bounds u and v (v keeps the Lagrangian gradient from the
 * subproblem to the update), the subproblem's multipliers (constraints,
 * lower, upper bounds), then the subproblem's scratch. */
struct CoreWork {
    double *F, *D, *y, *mu, *x0, *s, *u, *v, *r, *sub;
};

CoreWork coreWork(double* w, int n, int mc)
{
    const int n1 = n + 1;
    CoreWork k;
    k.F = w;
    k.D = k.F + n1 * n1;
    k.y = k.D + n1;
    k.mu = k.y + n1;
    k.x0 = k.mu + mc;
    k.s = k.x0 + n1;
    k.u = k.s + n1;
    k.v = k.u + n1;
    k.r = k.v + n1;
    k.sub = k.r + mc + 2 * n1;
    return k;
}

/* e := a R^(-1) for a row a (stride inca) and the upper triangular R of
 * order nv (leading dimension ld), by forward substitution with R'. */
void rowTimesInverse(int nv, const double* R, int ld, const double* a, int inca, double* e,
                     int ince)
{
    for (int j = 0; j < nv; ++j) {
        double sum = a[j * inca];
        for (int k = 0; k < j; ++k) sum -= R[k + j * ld] * e[k * ince];
        e[j * ince] = sum / R[j + j * ld];
    }
}

/* The objective handed to the core: the single objective, or the smooth
 * maximum of several. */
double objective(const double* f, const int* order, int nobj)
{
    if (nobj == 1) return f[order[0] - 1];
    double big = f[order[0] - 1];
    for (int i = 1; i < nobj; ++i) big = std::max(big, f[order[i] - 1]);
    double sum = 0.0;
    for (int i = 0; i < nobj; ++i) sum += std::exp(20.0 * (f[order[i] - 1] - big));
    return big + std::log(sum) / 20.0;
}

/* The relative difference step and the displacement of variable k. */
double displacement(double xk, double typk, double delta)
{
    return std::max(std::fabs(xk), 1.0 / typk) * delta;
}

void typicalDefaults(int n, double* typ)
{
    if (typ[0] <= 0.0) fill(n, 1.0, typ);
}

} // namespace

/* =====================================================================
 * Linear-algebra kernels */

extern "C" int rpsls3_(const int* n, const double* a, const double* x, const int* incx,
                       const double* y, const int* incy, double* z, const int* incz)
{
    const int nn = *n;
    if (nn <= 0) return 0;
    const double alpha = *a;
    if (*incx == 1 && *incy == 1 && *incz == 1) {
        const int rest = nn % 4;
        for (int i = 0; i < rest; ++i) z[i] = y[i] + alpha * x[i];
        for (int i = rest; i < nn; i += 4) {
            z[i] = y[i] + alpha * x[i];
            z[i + 1] = y[i + 1] + alpha * x[i + 1];
            z[i + 2] = y[i + 2] + alpha * x[i + 2];
            z[i + 3] = y[i + 3] + alpha * x[i + 3];
        }
        return 0;
    }
    int ix = *incx < 0 ? (1 - nn) * *incx : 0;
    int iy = *incy < 0 ? (1 - nn) * *incy : 0;
    int iz = *incz < 0 ? (1 - nn) * *incz : 0;
    for (int i = 0; i < nn; ++i, ix += *incx, iy += *incy, iz += *incz)
        z[iz] = y[iy] + alpha * x[ix];
    return 0;
}

extern "C" int rph121_(const int* mode, const int* lpivot, const int* l1, const int* m, double* u,
                       const int* iue, double* up, double* c, const int* ice, const int* icv,
                       const int* ncv)
{
    const int lp = *lpivot, first = *l1, last = *m, stride = *iue;
    if (lp <= 0 || lp >= first || first > last) return 0;
    auto U = [&](int j) -> double& { return u[(j - 1) * stride]; };
    double cl = std::fabs(U(lp));
    if (*mode != 2) {
        for (int j = first; j <= last; ++j) cl = std::max(std::fabs(U(j)), cl);
        if (cl <= 0.0) return 0;
        const double clinv = 1.0 / cl;
        double sm = (U(lp) * clinv) * (U(lp) * clinv);
        for (int j = first; j <= last; ++j) sm += (U(j) * clinv) * (U(j) * clinv);
        cl *= std::sqrt(sm);
        if (U(lp) > 0.0) cl = -cl;
        *up = U(lp) - cl;
        U(lp) = cl;
    } else if (cl <= 0.0) {
        return 0;
    }
    if (*ncv <= 0) return 0;
    double b = *up * U(lp);
    if (b >= 0.0) return 0;
    b = 1.0 / b;
    const int e = *ice, v = *icv;
    int i2 = 1 - v + e * (lp - 1);
    const int incr = e * (first - lp);
    for (int j = 1; j <= *ncv; ++j) {
        i2 += v;
        int i3 = i2 + incr;
        int i4 = i3;
        double sm = c[i2 - 1] * *up;
        for (int i = first; i <= last; ++i, i3 += e) sm += c[i3 - 1] * U(i);
        if (sm == 0.0) continue;
        sm *= b;
        c[i2 - 1] += sm * *up;
        for (int i = first; i <= last; ++i, i4 += e) c[i4 - 1] += sm * U(i);
    }
    return 0;
}

extern "C" int rpg111_(const double* a, const double* b, double* c, double* s, double* sig)
{
    const double aa = *a, bb = *b;
    if (std::fabs(aa) > std::fabs(bb)) {
        const double xr = bb / aa;
        const double yr = std::sqrt(1.0 + xr * xr);
        *c = std::copysign(1.0 / yr, aa);
        *s = *c * xr;
        *sig = std::fabs(aa) * yr;
    } else if (bb != 0.0) {
        const double xr = aa / bb;
        const double yr = std::sqrt(1.0 + xr * xr);
        *s = std::copysign(1.0 / yr, bb);
        *c = *s * xr;
        *sig = std::fabs(bb) * yr;
    } else {
        *sig = 0.0;
        *c = 0.0;
        *s = 1.0;
    }
    return 0;
}

extern "C" int rpg211_(const double* c, const double* s, double* x, double* y)
{
    const double xr = *c * *x + *s * *y;
    *y = -*s * *x + *c * *y;
    *x = xr;
    return 0;
}

extern "C" int rpldlt_(const int* n, const int* ld, double* L, double* D, double* u, double* v)
{
    const int nn = *n, lda = *ld;
    auto Lji = [&](int j, int i) -> double& { return L[j + i * lda]; };
    /* +u u': the direct form while the diagonal grows moderately, the
     * alternative form (which avoids cancellation) beyond a factor of 4 */
    double t = 1.0;
    for (int i = 0; i < nn; ++i) {
        const double p = u[i];
        const double tn = t + p * p / D[i];
        const double beta = p / (D[i] * tn);
        if (tn / t <= 4.0) {
            for (int j = i + 1; j < nn; ++j) {
                u[j] -= p * Lji(j, i);
                Lji(j, i) += beta * u[j];
            }
        } else {
            const double gamma = t / tn;
            for (int j = i + 1; j < nn; ++j) {
                const double old = Lji(j, i);
                Lji(j, i) = gamma * old + beta * u[j];
                u[j] -= p * old;
            }
        }
        D[i] = D[i] * tn / t;
        t = tn;
    }
    /* -v v': p := L^(-1) v in place, then backwards through the columns */
    double sum = 0.0;
    for (int i = 0; i < nn; ++i) {
        for (int k = 0; k < i; ++k) v[i] -= Lji(i, k) * v[k];
        sum += v[i] * v[i] / D[i];
    }
    t = std::max(1.0 - sum, 2.22e-14);
    for (int i = nn - 1; i >= 0; --i) {
        const double p = v[i];
        const double beta = p / (D[i] * t);
        for (int j = i + 1; j < nn; ++j) {
            const double old = Lji(j, i);
            Lji(j, i) = old - beta * v[j];
            v[j] += p * old;
        }
        const double tn = t + p * p / D[i];
        D[i] = D[i] * t / tn;
        t = tn;
    }
    return 0;
}

/* =====================================================================
 * Non-negative least squares and least distance */

extern "C" int rpnnls_(double* A, const int* mda, const int* M, const int* N, double* b, double* x,
                       double* rnorm, double* wdual, double* zz, int* index)
{
    const int m = *M, n = *N, ld = *mda;
    if (m <= 0 || n <= 0) return fail(12);
    auto a = [&](int i, int j) -> double& { return A[(i - 1) + static_cast<long>(j - 1) * ld]; };
    auto B = [&](int i) -> double& { return b[i - 1]; };
    auto X = [&](int i) -> double& { return x[i - 1]; };
    auto W = [&](int i) -> double& { return wdual[i - 1]; };
    auto Z = [&](int i) -> double& { return zz[i - 1]; };
    auto IDX = [&](int i) -> int& { return index[i - 1]; };
    const int itmax = 3 * n;
    int iter = 0;
    for (int i = 1; i <= n; ++i) {
        X(i) = 0.0;
        IDX(i) = i;
    }
    int iz1 = 1, iz2 = n, nsetp = 0, npp1 = 1;
    double up = 0.0;
    int failure = 0;

    /* z := the solution of the triangular system of the positive set */
    auto solveTriangular = [&]() {
        for (int l = 1; l <= nsetp; ++l) {
            const int ip = nsetp + 1 - l;
            if (l != 1) {
                const int jj = IDX(ip + 1);
                for (int ii = 1; ii <= ip; ++ii) Z(ii) -= a(ii, jj) * Z(ip + 1);
            }
            Z(ip) /= a(ip, IDX(ip));
        }
    };

    /* main loop: bring the column of the largest positive dual in */
    for (;;) {
        if (iz1 > iz2 || nsetp >= m) break;
        for (int iz = iz1; iz <= iz2; ++iz) {
            const int j = IDX(iz);
            double sm = 0.0;
            for (int l = npp1; l <= m; ++l) sm += a(l, j) * B(l);
            W(j) = sm;
        }
        int j = 0, izChosen = 0;
        for (;;) {
            double wmax = 0.0;
            izChosen = 0;
            for (int iz = iz1; iz <= iz2; ++iz) {
                const int jj = IDX(iz);
                if (W(jj) > wmax) {
                    wmax = W(jj);
                    izChosen = iz;
                }
            }
            if (wmax <= 0.0) {
                j = 0;
                break;
            }
            j = IDX(izChosen);
            /* the sign of w(j) is right: try the Householder vector of
             * column j, accepted when it is independent of the set and
             * gives a positive new coefficient */
            const double asave = a(npp1, j);
            const int npp2 = npp1 + 1, mode1 = 1, mode2 = 2, one = 1, zero = 0;
            rph121_(&mode1, &npp1, &npp2, &m, &a(1, j), &one, &up, zz, &one, &one, &zero);
            double unorm = 0.0;
            for (int l = 1; l <= nsetp; ++l) unorm += a(l, j) * a(l, j);
            unorm = std::sqrt(unorm);
            if ((unorm + std::fabs(a(npp1, j)) * 0.01) - unorm > 0.0) {
                for (int l = 1; l <= m; ++l) Z(l) = B(l);
                rph121_(&mode2, &npp1, &npp2, &m, &a(1, j), &one, &up, zz, &one, &one, &one);
                if (Z(npp1) / a(npp1, j) > 0.0) break;
            }
            a(npp1, j) = asave;
            W(j) = 0.0;
        }
        if (j == 0) break;

        /* column j enters the positive set */
        for (int l = 1; l <= m; ++l) B(l) = Z(l);
        IDX(izChosen) = IDX(iz1);
        IDX(iz1) = j;
        ++iz1;
        nsetp = npp1;
        ++npp1;
        if (iz1 <= iz2) {
            const int mode2 = 2, one = 1;
            for (int jz = iz1; jz <= iz2; ++jz) {
                const int jj = IDX(jz);
                rph121_(&mode2, &nsetp, &npp1, &m, &a(1, j), &one, &up, &a(1, jj), &one, &ld,
                        &one);
            }
        }
        if (nsetp != m)
            for (int l = npp1; l <= m; ++l) a(l, j) = 0.0;
        W(j) = 0.0;
        solveTriangular();

        /* inner loop: move towards the new solution while it has
         * non-positive coefficients, dropping the ones that reach zero */
        bool setEmptied = false;
        for (;;) {
            if (++iter > itmax) {
                failure = 13;
                break;
            }
            double alpha = 1.0;
            int jj = 0;
            for (int ip = 1; ip <= nsetp; ++ip) {
                const int l = IDX(ip);
                if (Z(ip) <= 0.0) {
                    const double t = -X(l) / (Z(ip) - X(l));
                    if (alpha > t) {
                        alpha = t;
                        jj = ip;
                    }
                }
            }
            if (alpha == 1.0 || jj == 0) break;
            for (int ip = 1; ip <= nsetp; ++ip) {
                const int l = IDX(ip);
                X(l) += alpha * (Z(ip) - X(l));
            }
            int i = IDX(jj);
            for (;;) {
                /* move coefficient i out of the positive set */
                X(i) = 0.0;
                if (jj != nsetp) {
                    ++jj;
                    for (int jcol = jj; jcol <= nsetp; ++jcol) {
                        const int ii = IDX(jcol);
                        IDX(jcol - 1) = ii;
                        double cc, ss;
                        rpg111_(&a(jcol - 1, ii), &a(jcol, ii), &cc, &ss, &a(jcol - 1, ii));
                        a(jcol, ii) = 0.0;
                        for (int l = 1; l <= n; ++l)
                            if (l != ii) rpg211_(&cc, &ss, &a(jcol - 1, l), &a(jcol, l));
                        rpg211_(&cc, &ss, &B(jcol - 1), &B(jcol));
                    }
                }
                npp1 = nsetp;
                --nsetp;
                --iz1;
                IDX(iz1) = i;
                /* every remaining coefficient must stay positive */
                int next = 0;
                for (jj = 1; jj <= nsetp; ++jj) {
                    i = IDX(jj);
                    if (X(i) <= 0.0) {
                        next = jj;
                        break;
                    }
                }
                if (!next) break;
                jj = next;
            }
            if (nsetp == 0) {
                setEmptied = true;
                break;
            }
            for (int l = 1; l <= m; ++l) Z(l) = B(l);
            solveTriangular();
        }
        if (failure || setEmptied) break;
        for (int ip = 1; ip <= nsetp; ++ip) X(IDX(ip)) = Z(ip);
    }

    double sm = 0.0;
    if (npp1 <= m) {
        for (int i = npp1; i <= m; ++i) sm += B(i) * B(i);
    } else {
        for (int j = 1; j <= n; ++j) W(j) = 0.0;
    }
    *rnorm = std::sqrt(sm);
    return failure ? fail(failure) : 0;
}

extern "C" int rpldpi_(const int* n, const int* m, const double* G, const int* ldg, const double* h,
                       double* x, double* xnorm, double* lambda, double* w, int* jw)
{
    const int nn = *n, mm = *m, ld = *ldg;
    if (nn < 0) return fail(15);
    fill(nn, 0.0, x);
    *xnorm = 0.0;
    if (mm == 0) return 0;
    /* the dual: non-negative least squares with [G'; h'] against e(n+1) */
    const int n1 = nn + 1;
    double* E = w;
    double* f = E + static_cast<long>(n1) * mm;
    double* zz = f + n1;
    double* wdual = zz + n1;
    for (int j = 0; j < mm; ++j) {
        for (int i = 0; i < nn; ++i) E[i + j * n1] = G[j + static_cast<long>(i) * ld];
        E[nn + j * n1] = h[j];
    }
    fill(nn, 0.0, f);
    f[nn] = 1.0;
    double rnorm = 0.0;
    if (rpnnls_(E, &n1, &n1, m, f, lambda, &rnorm, wdual, zz, jw)) return passOn("RPLDPI");
    if (rnorm <= 0.0) return fail(16);
    const double fac = 1.0 - dot(mm, h, lambda);
    if ((1.0 + fac) - 1.0 <= 0.0) return fail(16);
    for (int i = 0; i < nn; ++i) x[i] = dot(mm, G + static_cast<long>(i) * ld, lambda) / fac;
    *xnorm = norm2(nn, x);
    scale(mm, 1.0 / fac, lambda);
    return 0;
}

extern "C" int rpldpc_(const int* meq, const int* mg, const int* nv, double* E, const int* lde,
                       double* d, double* G, const int* ldg, double* h, double* z, double* znorm,
                       double* lambda, double* w, int* jw)
{
    const int me = *meq, mi = *mg, n = *nv, le = *lde, lg = *ldg;
    auto e = [&](int i, int j) -> double& { return E[i + static_cast<long>(j) * le]; };
    auto g = [&](int i, int j) -> double& { return G[i + static_cast<long>(j) * lg]; };
    fill(n, 0.0, z);
    *znorm = 0.0;
    if (me == 0 && mi == 0) return 0;
    /* more equalities than unknowns leave no triangular system to solve */
    if (me > n) return fail(14);
    double* up = w;
    double* rest = w + me;
    /* E Q = [L 0] by Householder transformations from the right, applied
     * to the rows of G too */
    const int mode1 = 1, mode2 = 2, one = 1;
    for (int i = 1; i <= me; ++i) {
        const int next = i + 1, below = me - i;
        double* rowsBelow = &e(std::min(i, le - 1), 0);
        rph121_(&mode1, &i, &next, nv, &e(i - 1, 0), lde, &up[i - 1], rowsBelow, lde, &one,
                &below);
        rph121_(&mode2, &i, &next, nv, &e(i - 1, 0), lde, &up[i - 1], G, ldg, &one, mg);
    }
    /* first components of Q'z from L w1 = d */
    for (int i = 0; i < me; ++i) {
        if (e(i, i) == 0.0) return fail(14);
        z[i] = (d[i] - dot(i, &e(i, 0), le, z, 1)) / e(i, i);
    }
    /* the inequalities in the remaining unknowns */
    for (int k = 0; k < mi; ++k) h[k] -= dot(me, &g(k, 0), lg, z, 1);
    const int nr = n - me;
    double rnorm = 0.0;
    if (rpldpi_(&nr, mg, &g(0, me), ldg, h, z + me, &rnorm, lambda + me, rest, jw))
        return passOn("RPLDPC");
    /* multipliers of the equalities: L' lambda_e = w1 - G1' lambda_i (d,
     * which may share storage with lambda, is no longer needed) */
    for (int i = me - 1; i >= 0; --i) {
        double sum = z[i] - dot(mi, &g(0, i), 1, lambda + me, 1);
        for (int j = i + 1; j < me; ++j) sum -= e(j, i) * lambda[j];
        lambda[i] = sum / e(i, i);
    }
    for (int i = me; i >= 1; --i) {
        const int next = i + 1;
        rph121_(&mode2, &i, &next, nv, &e(i - 1, 0), lde, &up[i - 1], z, &one, &one, &one);
    }
    *znorm = norm2(n, z);
    return 0;
}

/* =====================================================================
 * The quadratic subproblem */

extern "C" int rpllsq_(const int* mc, const int* meq, const int* la, const int* nv, const int* n1,
                       const double* A, const double* c, const double* R, const double* y,
                       const double* u, const double* v, double* s, double* r, double* w, int* jw)
{
    const int m = *mc, me = *meq, lda = *la, n = *nv, ld = *n1;
    const int mg = m - me + 2 * n;
    const int mineq = m - me + 2 * ld;
    const int lde = std::max(me, 1), ldg = std::max(mg, 1);
    double* E = w;
    double* G = E + std::max(ld, me * ld);
    double* h = G + static_cast<long>(mineq) * ld;
    double* scratch = h + mineq;
    /* rows of [A; I; -I] R^(-1) with their right-hand sides; the equality
     * right-hand sides go straight into the multipliers' place */
    for (int i = 0; i < m; ++i) {
        double* row = i < me ? E + i : G + (i - me);
        const int inc = i < me ? lde : ldg;
        rowTimesInverse(n, R, ld, A + i, lda, row, inc);
        const double rhs = dot(n, row, inc, y, 1) - c[i];
        if (i < me)
            r[i] = rhs;
        else
            h[i - me] = rhs;
    }
    for (int j = 0; j < n; ++j) {
        double* lower = G + (m - me + j);
        double* upper = G + (m - me + n + j);
        /* row j of R^(-1): zero before j, then forward substitution */
        for (int k = 0; k < n; ++k) {
            double sum = k == j ? 1.0 : 0.0;
            for (int l = j; l < k; ++l) sum -= R[l + k * ld] * lower[l * ldg];
            lower[k * ldg] = k < j ? 0.0 : sum / R[k + k * ld];
        }
        for (int k = 0; k < n; ++k) upper[k * ldg] = -lower[k * ldg];
        const double ey = dot(n, lower, ldg, y, 1);
        h[m - me + j] = ey + u[j];
        h[m - me + n + j] = -ey - v[j];
    }
    double znorm = 0.0;
    if (rpldpc_(meq, &mg, nv, E, &lde, r, G, &ldg, h, s, &znorm, r, scratch, jw))
        return passOn("RPLLSQ");
    /* s := R^(-1) (z - y) */
    axpy(n, -1.0, y, s);
    for (int j = n - 1; j >= 0; --j) {
        double sum = s[j];
        for (int k = j + 1; k < n; ++k) sum -= R[j + k * ld] * s[k];
        s[j] = sum / R[j + j * ld];
    }
    return 0;
}

/* =====================================================================
 * The SQP iteration */

extern "C" int rpsls2_(const int* mc, const int* meq, const int* la, const int* n, double* x,
                       const double* xl, const double* xu, const double* f, const double* c,
                       const double* g, const double* A, const double* acc, int* iter, int* mode,
                       double* w, const int*, int* jw)
{
    KxOptState* st = state();
    const int m = *mc, me = *meq, lda = *la, nn = *n, n1 = nn + 1;
    CoreWork k = coreWork(w, nn, m);
    double* F = k.F;
    auto R = [&](int i, int j) -> double& { return F[i + j * n1]; };
    /* r_l, r_u: the bound multipliers of the last subproblem */
    auto lowerMultipliers = [&]() { return k.r + m; };
    auto upperMultipliers = [&]() { return k.r + m + st->nv; };
    /* v_L = g - A'r - r_l + r_u into out */
    auto lagrangianGradient = [&](double* out) {
        const double* rl = lowerMultipliers();
        const double* ru = upperMultipliers();
        for (int i = 0; i < nn; ++i)
            out[i] = g[i] - dot(m, A + static_cast<long>(i) * lda, 1, k.r, 1) - rl[i] + ru[i];
    };
    auto merit = [&]() {
        double sum = 0.0;
        for (int j = 0; j < m; ++j) sum += k.mu[j] * violation(j, me, c);
        return sum;
    };

    enum Step { Reset, Iterate, Candidate, Values, Gradients };
    Step step;
    switch (*mode) {
    case 0:
        st->iterLimit = *iter;
        *iter = 0;
        st->resets = 0;
        step = Reset;
        break;
    case 1:
        step = Values;
        break;
    case -1:
        step = Gradients;
        break;
    default:
        return 0;
    }
    bool counted = false;
    for (;;) {
        switch (step) {
        case Reset: {
            fill(m, 0.0, k.mu);
            fill(n1 * n1, 0.0, F);
            for (int i = 0; i < nn; ++i) R(i, i) = 1.0;
            R(nn, nn) = 1000.0;
            fill(n1, 1.0, k.D);
            copy(nn, g, k.y);
            k.y[nn] = 0.0;
            step = Iterate;
            break;
        }
        case Iterate: {
            if (!counted) {
                ++*iter;
                counted = true;
            }
            *mode = 8;
            if (*iter > st->iterLimit) return fail(8);
            /* search direction from the quadratic subproblem */
            const double minusOne = -1.0;
            rpsls3_(n, &minusOne, x, &kOne, xl, &kOne, k.u, &kOne);
            rpsls3_(n, &minusOne, x, &kOne, xu, &kOne, k.v, &kOne);
            fill(n1, 0.0, k.s);
            k.s[nn] = 1.0;
            st->h4 = 1.0;
            st->nv = nn;
            if (rpllsq_(mc, meq, la, n, &n1, A, c, F, k.y, k.u, k.v, k.s, k.r, k.sub, jw)) {
                /* the augmented subproblem: one more variable in [0, 1]
                 * with a heavy diagonal entry and no gradient */
                k.u[nn] = 0.0;
                k.v[nn] = 1.0;
                fill(n1, 0.0, k.s);
                k.s[nn] = 1.0;
                st->nv = n1;
                if (rpllsq_(mc, meq, la, &n1, &n1, A, c, F, k.y, k.u, k.v, k.s, k.r, k.sub, jw))
                    return 1;
                st->h4 = 1.0 - k.s[nn];
            }
            for (int i = 0; i < nn; ++i) k.s[i] = std::min(std::max(k.s[i], k.u[i]), k.v[i]);
            const double gs = dot(nn, g, k.s);
            st->h1 = std::fabs(gs) + std::fabs(dot(nn, k.u, lowerMultipliers())) +
                     std::fabs(dot(nn, k.v, upperMultipliers()));
            /* v keeps the Lagrangian gradient until the update */
            lagrangianGradient(k.v);
            st->f0 = *f;
            copy(nn, x, k.x0);
            st->h2 = 0.0;
            for (int j = 0; j < m; ++j) {
                st->h2 += violation(j, me, c);
                const double rj = std::fabs(k.r[j]);
                k.mu[j] = std::max(rj, (k.mu[j] + rj) * 0.5);
                st->h1 += std::fabs(c[j]) * rj;
            }
            if (st->h1 < *acc && st->h2 < *acc) {
                *mode = 0;
                return 0;
            }
            st->h1 = merit();
            st->t0 = *f + st->h1;
            st->h3 = gs - st->h1 * st->h4;
            *mode = 6;
            if (st->h3 >= 1e-6) {
                /* not a descent direction: once per run the quasi-Newton
                 * matrix starts afresh */
                if (st->resets > 0) return fail(10);
                ++st->resets;
                step = Reset;
                break;
            }
            st->alpha = 1.0;
            st->lineCount = 0;
            step = Candidate;
            break;
        }
        case Candidate:
            ++st->lineCount;
            st->h3 *= st->alpha;
            scale(nn, st->alpha, k.s);
            for (int i = 0; i < nn; ++i) x[i] = k.x0[i] + k.s[i];
            *mode = 1;
            return 0;
        case Values: {
            st->h1 = *f + merit() - st->t0;
            if (st->h1 <= 0.1 * st->h3 || st->lineCount > 5) {
                *mode = -1;
                st->h3 = 0.0;
                for (int j = 0; j < m; ++j) st->h3 += violation(j, me, c);
                const double xnorm = norm2(nn, x);
                if ((std::fabs(*f - st->f0) < *acc * std::fabs(*f) ||
                     std::fabs(norm2(nn, k.x0) - xnorm) < *acc * xnorm) &&
                    st->h3 < *acc) {
                    *mode = 0;
                    ++*iter;
                }
                return 0;
            }
            st->alpha = std::max(st->h3 / (2.0 * (st->h3 - st->h1)), 0.1);
            step = Candidate;
            break;
        }
        case Gradients: {
            /* BFGS update with Powell's modification: u the change of the
             * Lagrangian gradient, v = B s = R'(R s) */
            lagrangianGradient(k.u);
            axpy(nn, -1.0, k.v, k.u);
            for (int i = 0; i < nn; ++i) {
                double sum = 0.0;
                for (int j = i; j < nn; ++j) sum += R(i, j) * k.s[j];
                k.v[i] = sum;
            }
            for (int i = nn - 1; i >= 0; --i) {
                double sum = 0.0;
                for (int j = 0; j <= i; ++j) sum += R(j, i) * k.v[j];
                k.v[i] = sum;
            }
            st->h2 = dot(nn, k.s, k.v);
            st->h1 = dot(nn, k.u, k.s);
            *mode = 7;
            if (st->h2 == 0.0) return fail(11);
            st->h3 = 0.2 * st->h2;
            if (st->h1 < st->h3) {
                st->h4 = (st->h2 - st->h3) / (st->h2 - st->h1);
                st->h1 = st->h3;
                scale(nn, st->h4, k.u);
                axpy(nn, 1.0 - st->h4, k.v, k.u);
            }
            scale(nn, std::sqrt(1.0 / st->h1), k.u);
            scale(nn, std::sqrt(1.0 / st->h2), k.v);
            rpldlt_(n, &n1, F, k.D, k.u, k.v);
            /* R = D^(1/2) L' above the diagonal, y = R^(-T) g */
            for (int i = 0; i < nn; ++i) {
                const double sd = std::sqrt(k.D[i]);
                R(i, i) = sd;
                for (int j = i + 1; j < nn; ++j) R(i, j) = sd * F[j + i * n1];
            }
            rowTimesInverse(nn, F, n1, g, 1, k.y, 1);
            k.y[nn] = 0.0;
            step = Iterate;
            break;
        }
        }
    }
}

extern "C" int rpsls1_(const int* mc, const int* meq, const int* la, const int* n, double* x,
                       const double* xl, const double* xu, const double* f, const double* c,
                       const double* g, const double* A, const double* acc, int* iter, int* mode,
                       double* w, const int* lw, int* jw)
{
    if (*mode == 0) {
        const long long required = KX_OPT_SQP_REALS(static_cast<long long>(*n),
                                                    static_cast<long long>(*mc),
                                                    static_cast<long long>(*meq));
        if (*n < 0 || *lw < required) {
            *mode = static_cast<int>(std::min<long long>(std::max(required, 9LL), INT_MAX));
            fail(3);
            return passOn("RPSLS1");
        }
        fill(*lw, 0.0, w);
        for (int i = 0; i < *n; ++i) x[i] = std::min(std::max(x[i], xl[i]), xu[i]);
    }
    if (rpsls2_(mc, meq, la, n, x, xl, xu, f, c, g, A, acc, iter, mode, w, lw, jw))
        return passOn("RPSLS1");
    return 0;
}

/* =====================================================================
 * Difference gradients */

namespace {

/* Column k of the gradient and of the constraint Jacobian from the values at
 * the two ends of a difference of width h; true when k was the last. */
bool storeColumn(int k, int n, int m, int la, double h, double fHigh, double fLow,
                 const double* cHigh, const double* cLow, double* g, double* A)
{
    g[k - 1] = (fHigh - fLow) / h;
    for (int i = 0; i < m; ++i) A[i + static_cast<long>(k - 1) * la] = (cHigh[i] - cLow[i]) / h;
    return k == n;
}

/* Keeps variable k and moves it up by its difference step. */
void displaceVariable(KxOptState* s, double* x, int k, const double* typ, double step)
{
    s->xSaved = x[k - 1];
    x[k - 1] += displacement(s->xSaved, typ[k - 1], step);
}

}  // namespace

extern "C" int rpmmo1_(double* x, const int* n, const double* f0, const double* f,
                       const double* c0, const double* c1, const int* mc, double* typ,
                       const double* delta, double* g, double* A, int* st)
{
    KxOptState* s = state();
    const int nn = *n, m = *mc, la = std::max(m, 1);
    const double step = *delta > 0.0 ? *delta : 10.0 * std::sqrt(rpcbma_[1]);
    int k;
    if (*st == 0) {
        if (nn <= 0) return 0;
        typicalDefaults(nn, typ);
        k = 1;
    } else {
        k = *st;
        x[k - 1] = s->xSaved;
        const double h = displacement(s->xSaved, typ[k - 1], step);
        if (storeColumn(k, nn, m, la, h, *f, *f0, c1, c0, g, A)) {
            *st = 0;
            return 0;
        }
        ++k;
    }
    displaceVariable(s, x, k, typ, step);
    *st = k;
    return 0;
}

extern "C" int rpmmo2_(double* x, const int* n, const double* fm, const double* fp,
                       const double* cm, const double* cp, const int* mc, double* typ,
                       const double* delta, double* g, double* A, int* st)
{
    KxOptState* s = state();
    const int nn = *n, m = *mc, la = std::max(m, 1);
    const double step = *delta > 0.0 ? *delta : std::cbrt(rpcbma_[1]);
    int k;
    if (*st == 0) {
        if (nn <= 0) return 0;
        typicalDefaults(nn, typ);
        k = 1;
    } else if (*st % 2 == 1) {
        /* from x + h to x - h */
        k = (*st + 1) / 2;
        x[k - 1] = s->xSaved - displacement(s->xSaved, typ[k - 1], step);
        ++*st;
        return 0;
    } else {
        k = *st / 2;
        x[k - 1] = s->xSaved;
        const double h2 = 2.0 * displacement(s->xSaved, typ[k - 1], step);
        if (storeColumn(k, nn, m, la, h2, *fp, *fm, cp, cm, g, A)) {
            *st = 0;
            return 0;
        }
        ++k;
    }
    displaceVariable(s, x, k, typ, step);
    *st = 2 * k - 1;
    return 0;
}

/* =====================================================================
 * The reverse-communication driver */

extern "C" int rpmmos_(double* x, const int* n, const double* f, const int* m, const int* kinds,
                       const double* acc, int* maxit, const double* delta, double* typ,
                       const double* xl, const double* xu, const int* igrad, const int*,
                       int* mode, double* w, int* iw)
{
    KxOptState* st = state();
    auto finish = [&](int result) {
        *mode = KX_OPT_FINISHED;
        st->active = 0;
        return result;
    };
    /* a continuation belongs to a run in progress of the same size */
    if (*mode < 0 || *mode > 3 ||
        (*mode != 0 && (!st->active || st->n != *n || st->m != *m)))
        return finish(fail(1));
    const int nn = *n, mm = *m;
    if (*mode == 0) {
        st->active = 0;
        int counts[3] = {0, 0, 0};
        for (int i = 0; i < mm; ++i)
            if (kinds[i] >= 0 && kinds[i] <= 2) ++counts[kinds[i]];
        if (counts[KX_OPT_MINIMIZE] == 0) return finish(fail(2));
        /* objectives, equalities, inequalities, each in list order */
        int pos = 0;
        for (int kind : {KX_OPT_MINIMIZE, KX_OPT_EQUALITY, KX_OPT_INEQUALITY})
            for (int i = 0; i < mm; ++i)
                if (kinds[i] == kind) iw[pos++] = i + 1;
        st->n = nn;
        st->m = mm;
        st->nobj = counts[KX_OPT_MINIMIZE];
        st->meq = counts[KX_OPT_EQUALITY];
        st->mc = counts[KX_OPT_EQUALITY] + counts[KX_OPT_INEQUALITY];
        if (nn < 0) {
            /* no work can be laid out for a negative count */
            fail(3);
            passOn("RPSLS1");
            return finish(passOn("RPMMOS"));
        }
        OuterWork o = outerWork(w, nn, mm, st->mc);
        copy(nn, xl, o.xl);
        copy(nn, xu, o.xu);
        fill(o.la, 0.0, o.A + static_cast<long long>(o.la) * nn);
        st->iterations = *maxit;
        st->iterLimit = *maxit;
        st->sqpMode = 0;
        st->diffState = 0;
        st->central = *igrad == 2;
        st->active = 1;
    }
    const int mc = st->mc, nobj = st->nobj;
    OuterWork o = outerWork(w, nn, mm, mc);
    const int* constraints = iw + nobj;
    const double fobj = objective(f, iw, nobj);
    /* only the point itself, never a displaced point of a difference
     * quotient, gives the core its values */
    if (st->sqpMode != -1 && st->diffState == 0) {
        st->fObj = fobj;
        for (int i = 0; i < mc; ++i) o.c[i] = 1.0 - f[constraints[i] - 1];
    }
    /* the method of the first call holds for the run: the position of a
     * quotient in progress means something else to the other */
    const bool central = st->central != 0;
    if (st->sqpMode != 1) {
        /* the next point of the gradient by differences */
        if (central) {
            if (st->diffState != 0) {
                const bool plus = st->diffState % 2 == 1;
                double* cv = plus ? o.c0 : o.c1;
                (plus ? st->fPlus : st->fBase) = fobj;
                for (int i = 0; i < mc; ++i) cv[i] = -f[constraints[i] - 1];
            }
            rpmmo2_(x, n, &st->fBase, &st->fPlus, o.c1, o.c0, &mc, typ, delta, o.g, o.A,
                    &st->diffState);
        } else {
            double* cv = st->diffState == 0 ? o.c0 : o.c1;
            if (st->diffState == 0) st->fBase = fobj;
            for (int i = 0; i < mc; ++i) cv[i] = -f[constraints[i] - 1];
            double current = fobj;
            rpmmo1_(x, n, &st->fBase, &current, o.c0, o.c1, &mc, typ, delta, o.g, o.A,
                    &st->diffState);
        }
        if (st->diffState != 0) {
            *mode = KX_OPT_DIFFERENCE;
            return 0;
        }
    }
    /* the SQP core: its first call takes the iteration limit */
    const int before = st->sqpMode == 0 ? 0 : st->iterations;
    int iter = st->iterations;
    const int rc = rpsls1_(&mc, &st->meq, &o.la, n, x, o.xl, o.xu, &st->fObj, o.c, o.g, o.A, acc,
                           &iter, &st->sqpMode, o.core, &o.lw, iw + mm);
    st->iterations = iter;
    *maxit = iter;
    if (rc) return finish(passOn("RPMMOS"));
    switch (st->sqpMode) {
    case 1:
        *mode = iter > before ? KX_OPT_NEW_ITERATION : KX_OPT_LINE_SEARCH;
        return 0;
    case -1:
        st->diffState = 0;
        if (central)
            rpmmo2_(x, n, &st->fBase, &st->fPlus, o.c1, o.c0, &mc, typ, delta, o.g, o.A,
                    &st->diffState);
        *mode = KX_OPT_DIFFERENCE;
        return 0;
    default:
        return finish(0);
    }
}
