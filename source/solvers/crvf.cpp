/* crvf: dense linear algebra of the runtime. LINPACK factorisations with
 * unit-stride BLAS kernels (used by the integrators and the LU solver), and
 * the solvers of square linear systems behind the array library's inverse
 * and the block-update solver. No process-wide state: factors, pivots, ranks
 * and scale factors live in the caller's work arrays; messages go through the
 * numerical-code message family. */
#include "crvf.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lapack_decls.h"

#include "crvf2c.h"
#include "kxruntime.h"
#include "kxruntime_text.h"

/* libf2c's sign transfer (f2c ABI). */
extern "C" double d_sign(double* a, double* b);

namespace {

// Factorises and solves dense and banded linear systems stored column by column. The LINPACK
// routines work as pairs, factor first and then solve with the same factors and pivots. The
// rank-aware solvers try LU and fall back to column-pivoted QR with a minimum-norm solution:
// crvlin_ builds a matrix from residuals and goes through crvli1_ to crvlqr_, while crvli2_ to
// crvli5_ end in crvlqr5_. There the state word says whether the caller's work arrays hold a
// usable factorisation, so a caller keeps both untouched between calls and sets the state to 0
// when the matrix changes. crvli3MI_ and RealInverse build on that reuse.
const int kOne = 1;
const int kSevWarning = 1;
const double kLargest = 1.7976931348623157e308;
const double kMachinePrecisionRank = 2.220446049250313e-16; /* 2^-52 */
const double kResidualScaleFactor = 0.001;
const double kSingularityFactor = 0.01;

/* dlaic1 job codes. */
const int kLargestSingular = 1;
const int kSmallestSingular = 2;

inline void warn(const char* text) {
    corvsimmessageSev_(&kSevWarning, text, (int)strlen(text));
}
inline void warnDouble(const char* text, double value) {
    corvsimmessagedoubleSev_(&kSevWarning, text, &value, (int)strlen(text));
}
inline void warnInt(const char* text, int value) {
    CorvsimMessageIntSev_(&kSevWarning, text, &value, (int)strlen(text));
}

// The comparison is written negated because any comparison with NaN is false, so NaN is caught
// together with both infinities. The largest finite double itself also counts as non-finite.
inline bool nonFinite(double v) { return !(fabs(v) < kLargest); }

// With lda 4, element (2, 3) lies at offset 2 * 4 + 1 = 9. The column offset is computed as
// ptrdiff_t so that a large matrix does not overflow int.
inline double* col(double* a, int lda, int i, int j) { /* 1-based */
    return a + (ptrdiff_t)(j - 1) * lda + (i - 1);
}
inline const double* col(const double* a, int lda, int i, int j) {
    return a + (ptrdiff_t)(j - 1) * lda + (i - 1);
}

// Packs the leading n x n block so that its columns follow each other without a gap: with lda 5
// and n 3, the last two entries of each source column are dropped. Users of the copy must
// therefore pass n as the leading dimension.
void copyMatrix(const double* a, int lda, int n, double* to) {
    for (int j = 0; j < n; ++j) memcpy(to + (ptrdiff_t)j * n, a + (ptrdiff_t)j * lda, sizeof(double) * (size_t)n);
}

} // namespace

/* ======================================================================== */
/* BLAS kernels                                                              */
/* ======================================================================== */

extern "C" void daxpy1_(const int* n, const double* a, const double* x, double* y) {
    const double da = *a;
    // A zero factor leaves y exactly as it was, even where x holds an infinity or NaN, because 0
    // times those would give NaN.
    if (da == 0.0) return;
    for (int i = 0; i < *n; ++i) y[i] += da * x[i];
}

extern "C" double ddot1_(const int* n, const double* x, const double* y) {
    // A length of zero or less gives 0; the transposed triangular solves rely on this in their
    // first step, where no earlier unknown exists.
    double s = 0.0;
    for (int i = 0; i < *n; ++i) s += x[i] * y[i];
    return s;
}

extern "C" double dnrm2_Fast1(int n, const double* x) {
    if (n <= 0) return 0.0;
    if (n == 1) return fabs(x[0]);
    // Invariant: scale * scale * ssq is the sum of squares so far, with scale the largest
    // magnitude seen, so no large entry is squared directly. For (3, 4): 3 gives scale 3 and ssq
    // 1; 4 gives ratio 0.75, ssq 1.5625 and scale 4; the result is 4 * 1.25 = 5.
    double scale = 0.0, ssq = 1.0;
    for (int i = 0; i < n; ++i) {
        const double v = x[i];
#if VRX_WINDOWS_BUILD
        if (!isfinite(v)) return kLargest;
#else
        if (isnan(v)) return kLargest;
#endif
        // Skipping zeros also avoids 0 / 0 while scale is still 0.
        if (v == 0.0) continue;
        const double absxi = fabs(v);
        if (scale < absxi) {
            const double r = scale / absxi;
            ssq = 1.0 + ssq * r * r;
            scale = absxi;
        } else {
            const double r = absxi / scale;
            ssq += r * r;
        }
    }
    return scale * sqrt(ssq);
}

/* Hager's 1-norm estimator with Higham's refinements; the variables the
 * reference keeps in static storage live in the caller's record so that
 * several estimates may run at once. */
extern "C" void dlacon_clean(const int* n, double* v, double* x, int* isgn, double* est,
                             int* kase, DlaconState* st) {
    const int itmax = 5;
    const int nn = *n;
    double one = 1.0;
    // Reverse communication: the caller starts with *kase 0. On return, 1 asks it to replace x by
    // A*x and 2 by A'*x, then to call again with the same arrays and record; 0 means *est is
    // final. The matrix itself is not seen here, so it may be an operator such as a solve with
    // existing factors.
    if (*kase == 0) {
        // The start vector has 1-norm 1, so the norm of A*x is already a lower bound of the norm
        // of A.
        for (int i = 0; i < nn; ++i) x[i] = 1.0 / (double)nn;
        *kase = 1;
        st->jump = 1;
        return;
    }
    switch (st->jump) {
    case 1: /* x overwritten by A*x */
        if (nn == 1) {
            v[0] = x[0];
            *est = fabs(v[0]);
            goto done;
        }
        *est = dasum_(n, x, &kOne);
        for (st->i = 1; st->i <= nn; ++st->i) {
            // The vector of signs is the one for which A' shows which column promises the largest
            // increase; a copy is kept in isgn to recognise a repetition.
            x[st->i - 1] = d_sign(&one, &x[st->i - 1]);
            isgn[st->i - 1] = (int)lround(x[st->i - 1]);
        }
        *kase = 2;
        st->jump = 2;
        return;
    case 2: /* x overwritten by A'*x */
        st->j = idamax_(n, x, &kOne);
        st->iter = 2;
        goto mainLoop;
    case 3: /* x overwritten by A*x */
        dcopy_(n, x, &kOne, v, &kOne);
        st->estold = *est;
        *est = dasum_(n, v, &kOne);
        for (st->i = 1; st->i <= nn; ++st->i) {
            if ((int)lround(d_sign(&one, &x[st->i - 1])) != isgn[st->i - 1]) goto signChanged;
        }
        goto finalStage; /* repeated sign vector: converged */
    signChanged:
        if (*est <= st->estold) goto finalStage; /* cycling */
        for (st->i = 1; st->i <= nn; ++st->i) {
            x[st->i - 1] = d_sign(&one, &x[st->i - 1]);
            isgn[st->i - 1] = (int)lround(x[st->i - 1]);
        }
        *kase = 2;
        st->jump = 4;
        return;
    case 4: /* x overwritten by A'*x */
        st->jlast = st->j;
        st->j = idamax_(n, x, &kOne);
        // Another round is worth doing when the largest entry has moved to a column of different
        // magnitude; itmax bounds the number of rounds, since the search could otherwise go on
        // without converging.
        if (x[st->jlast - 1] != fabs(x[st->j - 1]) && st->iter < itmax) {
            ++st->iter;
            goto mainLoop;
        }
        goto finalStage;
    case 5: /* x overwritten by A*x */
        // The alternating vector has 1-norm 3n/2, so dividing the norm of the product by it gives
        // one more lower bound, used when it beats the estimate so far. For n = 3 the norm is 1 +
        // 1.5 + 2 = 4.5.
        st->temp = 2.0 * (dasum_(n, x, &kOne) / (double)(3 * nn));
        if (st->temp > *est) {
            dcopy_(n, x, &kOne, v, &kOne);
            *est = st->temp;
        }
        goto done;
    default:
        goto done;
    }
mainLoop:
    // A unit vector makes the next product column j of the matrix, whose 1-norm is a candidate for
    // the estimate.
    for (st->i = 1; st->i <= nn; ++st->i) x[st->i - 1] = 0.0;
    x[st->j - 1] = 1.0;
    *kase = 1;
    st->jump = 3;
    return;
finalStage:
    st->altsgn = 1.0;
    for (st->i = 1; st->i <= nn; ++st->i) {
        // The division by nn - 1 needs nn >= 2, which holds because order 1 was finished in the
        // first step. For n = 3 the entries are 1, -1.5, 2; the alternating signs guard against
        // matrices where cancellation hides the true norm.
        x[st->i - 1] = st->altsgn * (1.0 + (double)(st->i - 1) / (double)(nn - 1));
        st->altsgn = -st->altsgn;
    }
    *kase = 1;
    st->jump = 5;
    return;
done:
    *kase = 0;
}

/* ======================================================================== */
/* LINPACK                                                                   */
/* ======================================================================== */

extern "C" void dgefa_(double* a, const int* lda, const int* n, int* ipvt, int* info) {
    // Gaussian elimination with partial pivoting, in place: U ends up on and above the diagonal,
    // the negated multipliers below it. For the rows (1, 2) and (3, 4), row 2 becomes the pivot,
    // the stored multiplier is -1/3, and U has the rows (3, 4) and (0, 2/3).
    const int ld = *lda, nn = *n;
    *info = 0;
    for (int k = 1; k <= nn - 1; ++k) {
        const int len = nn - k + 1;
        const int l = idamax_(&len, col(a, ld, k, k), &kOne) + k - 1;
        ipvt[k - 1] = l;
        // A zero here means the whole rest of the column is zero, so there is nothing to
        // eliminate. The work goes on to complete the factors, and *info ends as the last such
        // column; dgesl_ would divide by that zero.
        if (*col(a, ld, l, k) == 0.0) {
            *info = k;
            continue;
        }
        if (l != k) {
            const double t = *col(a, ld, l, k);
            *col(a, ld, l, k) = *col(a, ld, k, k);
            *col(a, ld, k, k) = t;
        }
        // Storing the multipliers negated lets both the update below and the solves add instead of
        // subtract; dgesl_ depends on this sign.
        double t = -1.0 / *col(a, ld, k, k);
        const int m = nn - k;
        dscal_(&m, &t, col(a, ld, k + 1, k), &kOne);
        for (int j = k + 1; j <= nn; ++j) {
            // The interchange is applied column by column to the right of k, while multipliers of
            // earlier columns stay where they are. For that reason dgesl_ must do interchange k
            // just before elimination step k, not all interchanges at the start.
            t = *col(a, ld, l, j);
            if (l != k) {
                *col(a, ld, l, j) = *col(a, ld, k, j);
                *col(a, ld, k, j) = t;
            }
            daxpy1_(&m, &t, col(a, ld, k + 1, k), col(a, ld, k + 1, j));
        }
    }
    if (nn >= 1) {
        // The last column has no elimination step, so its pivot entry and its zero test are filled
        // in separately.
        ipvt[nn - 1] = nn;
        if (*col(a, ld, nn, nn) == 0.0) *info = nn;
    }
}

extern "C" void dgesl_(const double* a, const int* lda, const int* n, const int* ipvt, double* b,
                       const int* job) {
    const int ld = *lda, nn = *n;
    // Job 0 solves A x = b, any other value A' x = b, in place in b. The factors must come from
    // dgefa_ or dgeco_ and have no zero on the diagonal.
    if (*job == 0) {
        for (int k = 1; k <= nn - 1; ++k) {
            const int l = ipvt[k - 1];
            double t = b[l - 1];
            if (l != k) {
                b[l - 1] = b[k - 1];
                b[k - 1] = t;
            }
            const int m = nn - k;
            daxpy1_(&m, &t, col(a, ld, k + 1, k), &b[k]);
        }
        // Back substitution by columns: once unknown k is final, its contribution is removed from
        // all rows above it.
        for (int k = nn; k >= 1; --k) {
            b[k - 1] /= *col(a, ld, k, k);
            const double t = -b[k - 1];
            const int m = k - 1;
            daxpy1_(&m, &t, col(a, ld, 1, k), b);
        }
    } else {
        // The transposed system reverses the order: first U' from the top down, then L' from the
        // bottom up, with each interchange after its elimination step instead of before.
        for (int k = 1; k <= nn; ++k) {
            const int m = k - 1;
            const double t = ddot1_(&m, col(a, ld, 1, k), b);
            b[k - 1] = (b[k - 1] - t) / *col(a, ld, k, k);
        }
        for (int k = nn - 1; k >= 1; --k) {
            const int m = nn - k;
            b[k - 1] += ddot1_(&m, col(a, ld, k + 1, k), &b[k]);
            const int l = ipvt[k - 1];
            if (l != k) {
                const double t = b[l - 1];
                b[l - 1] = b[k - 1];
                b[k - 1] = t;
            }
        }
    }
}

extern "C" void dgeco_(double* a, const int* lda, const int* n, int* ipvt, double* rcond,
                       double* z) {
    const int ld = *lda, nn = *n;
    double anorm = 0.0;
    // The 1-norm, the largest column sum, has to be taken before dgefa_ overwrites the matrix.
    for (int j = 1; j <= nn; ++j) {
        const double s = dasum_(n, col(a, ld, 1, j), &kOne);
        if (s > anorm) anorm = s;
    }
    int info;
    dgefa_(a, lda, n, ipvt, &info);

    /* solve trans(U) w = e, choosing e to make w grow */
    double ek = 1.0, s, t;
    for (int j = 0; j < nn; ++j) z[j] = 0.0;
    for (int k = 1; k <= nn; ++k) {
        if (z[k - 1] != 0.0) {
            double mz = -z[k - 1];
            // Gives ek the sign opposite to z[k-1], so that the difference formed next adds the
            // magnitudes and makes the solution grow.
            ek = d_sign(&ek, &mz);
        }
        const double akk = *col(a, ld, k, k);
        // Shrinks the whole vector when the coming division would give a value above 1 in
        // magnitude. ek is scaled along with it, because it is part of the same right-hand side.
        if (fabs(ek - z[k - 1]) > fabs(akk)) {
            s = fabs(akk) / fabs(ek - z[k - 1]);
            dscal_(n, &s, z, &kOne);
            ek = s * ek;
        }
        double wk = ek - z[k - 1];
        double wkm = -ek - z[k - 1];
        s = fabs(wk);
        double sm = fabs(wkm);
        if (akk != 0.0) {
            wk /= akk;
            wkm /= akk;
        } else {
            // A zero pivot would make the division meaningless; 1 keeps the component non-zero so
            // that singularity shows up in the estimate.
            wk = 1.0;
            wkm = 1.0;
        }
        if (k + 1 <= nn) {
            for (int j = k + 1; j <= nn; ++j) {
                const double akj = *col(a, ld, k, j);
                // Both choices of right-hand side, ek and -ek, are compared by the size they give
                // the remaining components. z is updated for the first choice at once; if the
                // second grows more, the difference t corrects it without starting again.
                sm += fabs(z[j - 1] + wkm * akj);
                z[j - 1] += wk * akj;
                s += fabs(z[j - 1]);
            }
            if (s < sm) {
                t = wkm - wk;
                wk = wkm;
                for (int j = k + 1; j <= nn; ++j) z[j - 1] += t * *col(a, ld, k, j);
            }
        }
        z[k - 1] = wk;
    }
    s = 1.0 / dasum_(n, z, &kOne);
    dscal_(n, &s, z, &kOne);

    /* solve trans(L) y = w */
    for (int k = nn; k >= 1; --k) {
        if (k < nn) {
            const int m = nn - k;
            z[k - 1] += ddot1_(&m, col(a, ld, k + 1, k), &z[k]);
        }
        if (fabs(z[k - 1]) > 1.0) {
            s = 1.0 / fabs(z[k - 1]);
            dscal_(n, &s, z, &kOne);
        }
        const int l = ipvt[k - 1];
        t = z[l - 1];
        z[l - 1] = z[k - 1];
        z[k - 1] = t;
    }
    s = 1.0 / dasum_(n, z, &kOne);
    dscal_(n, &s, z, &kOne);
    // From here on ynorm collects each scaling applied to z, so that the growth through the
    // remaining two solves can be recovered at the end.
    double ynorm = 1.0;

    /* solve L v = y */
    for (int k = 1; k <= nn; ++k) {
        const int l = ipvt[k - 1];
        t = z[l - 1];
        z[l - 1] = z[k - 1];
        z[k - 1] = t;
        if (k < nn) {
            const int m = nn - k;
            daxpy_(&m, &t, col(a, ld, k + 1, k), &kOne, &z[k], &kOne);
        }
        if (fabs(z[k - 1]) > 1.0) {
            s = 1.0 / fabs(z[k - 1]);
            dscal_(n, &s, z, &kOne);
            ynorm = s * ynorm;
        }
    }
    s = 1.0 / dasum_(n, z, &kOne);
    dscal_(n, &s, z, &kOne);
    ynorm = s * ynorm;

    /* solve U z = v */
    for (int k = nn; k >= 1; --k) {
        const double akk = *col(a, ld, k, k);
        // As in the first solve, the vector is scaled down before a division that would exceed 1.
        // With a zero pivot the factor is 0, the vector vanishes and the component is then set to
        // 1, which drives ynorm to 0.
        if (fabs(z[k - 1]) > fabs(akk)) {
            s = fabs(akk) / fabs(z[k - 1]);
            dscal_(n, &s, z, &kOne);
            ynorm = s * ynorm;
        }
        if (akk != 0.0) z[k - 1] /= akk;
        if (akk == 0.0) z[k - 1] = 1.0;
        t = -z[k - 1];
        const int m = k - 1;
        daxpy_(&m, &t, col(a, ld, 1, k), &kOne, z, &kOne);
    }
    // After this scaling z has 1-norm 1, so ynorm is the estimated reciprocal of the norm of the
    // inverse, and dividing it by anorm yields the reciprocal condition number. A zero matrix
    // gives 0.
    s = 1.0 / dasum_(n, z, &kOne);
    dscal_(n, &s, z, &kOne);
    ynorm = s * ynorm;

    *rcond = anorm != 0.0 ? ynorm / anorm : 0.0;
}

extern "C" void dgbfa_(double* abd, const int* lda, const int* n, const int* ml, const int* mu,
                       int* ipvt, int* info) {
    // Element (i, j) sits in band row i - j + m, so row m holds the diagonal and the first ml rows
    // are room for fill-in from pivoting. With ml = mu = 1, m is 3, the superdiagonal is in row 2,
    // the subdiagonal in row 4 and fill-in goes to row 1; lda must be at least 2 * ml + mu + 1.
    const int ld = *lda, nn = *n, mL = *ml, mU = *mu;
    const int m = mL + mU + 1;
    *info = 0;

    /* zero the initial fill-in columns */
    const int j0 = mU + 2;
    const int j1 = (nn < m ? nn : m) - 1;
    for (int jz = j0; jz <= j1; ++jz) {
        for (int i = m + 1 - jz; i <= mL; ++i) *col(abd, ld, i, jz) = 0.0;
    }
    int jz = j1;
    int ju = 0;

    for (int k = 1; k <= nn - 1; ++k) {
        // Clears the fill-in area of one further column per step, before an interchange can move
        // entries into it.
        ++jz;
        if (jz <= nn) {
            for (int i = 1; i <= mL; ++i) *col(abd, ld, i, jz) = 0.0;
        }
        const int lm = mL < nn - k ? mL : nn - k;
        const int lm1 = lm + 1;
        int l = idamax_(&lm1, col(abd, ld, m, k), &kOne) + m - 1;
        // Converts the band row of the pivot to a matrix row, the form dgbsl_ expects: with m = 3,
        // k = 5 and band row 4, the pivot row is 6.
        ipvt[k - 1] = l + k - m;
        if (*col(abd, ld, l, k) == 0.0) {
            *info = k;
            continue;
        }
        if (l != m) {
            const double t = *col(abd, ld, l, k);
            *col(abd, ld, l, k) = *col(abd, ld, m, k);
            *col(abd, ld, m, k) = t;
        }
        double t = -1.0 / *col(abd, ld, m, k);
        dscal_(&lm, &t, col(abd, ld, m + 1, k), &kOne);

        // Row p reaches column p + mu, so pivoting can widen the part that needs updating. ju is
        // kept as a running maximum since an earlier interchange may have pushed a longer row
        // down.
        const int reach = mU + ipvt[k - 1];
        ju = ju > reach ? ju : reach;
        if (ju > nn) ju = nn;
        int mm = m;
        for (int j = k + 1; j <= ju; ++j) {
            // One matrix row climbs by one band row with each column to the right, so both row
            // positions move up together.
            --l;
            --mm;
            t = *col(abd, ld, l, j);
            if (l != mm) {
                *col(abd, ld, l, j) = *col(abd, ld, mm, j);
                *col(abd, ld, mm, j) = t;
            }
            daxpy_(&lm, &t, col(abd, ld, m + 1, k), &kOne, col(abd, ld, mm + 1, j), &kOne);
        }
    }
    if (nn >= 1) {
        ipvt[nn - 1] = nn;
        if (*col(abd, ld, m, nn) == 0.0) *info = nn;
    }
}

extern "C" void dgbsl_(const double* abd, const int* lda, const int* n, const int* ml,
                       const int* mu, const int* ipvt, double* b, const int* job) {
    const int ld = *lda, nn = *n, mL = *ml;
    const int m = *mu + mL + 1;
    if (*job == 0) {
        // Without subdiagonals there are no multipliers and no interchanges, so the L part is
        // skipped here and in the transposed case.
        if (mL != 0) {
            for (int k = 1; k <= nn - 1; ++k) {
                const int lm = mL < nn - k ? mL : nn - k;
                const int l = ipvt[k - 1];
                double t = b[l - 1];
                if (l != k) {
                    b[l - 1] = b[k - 1];
                    b[k - 1] = t;
                }
                daxpy_(&lm, &t, col(abd, ld, m + 1, k), &kOne, &b[k], &kOne);
            }
        }
        for (int k = nn; k >= 1; --k) {
            b[k - 1] /= *col(abd, ld, m, k);
            // The number of entries above the diagonal is limited by the matrix top and by the
            // band including fill-in. For k = 5 and m = 3: lm = 2, starting at band row 1 and
            // matrix row 3.
            const int lm = (k < m ? k : m) - 1;
            const int la = m - lm;
            const int lb = k - lm;
            const double t = -b[k - 1];
            daxpy_(&lm, &t, col(abd, ld, la, k), &kOne, &b[lb - 1], &kOne);
        }
    } else {
        // Solves with U' first; the same column piece now serves in a dot product instead of an
        // update.
        for (int k = 1; k <= nn; ++k) {
            const int lm = (k < m ? k : m) - 1;
            const int la = m - lm;
            const int lb = k - lm;
            const double t = ddot1_(&lm, col(abd, ld, la, k), &b[lb - 1]);
            b[k - 1] = (b[k - 1] - t) / *col(abd, ld, m, k);
        }
        if (mL != 0) {
            for (int k = nn - 1; k >= 1; --k) {
                const int lm = mL < nn - k ? mL : nn - k;
                b[k - 1] += ddot1_(&lm, col(abd, ld, m + 1, k), &b[k]);
                const int l = ipvt[k - 1];
                if (l != k) {
                    const double t = b[l - 1];
                    b[l - 1] = b[k - 1];
                    b[k - 1] = t;
                }
            }
        }
    }
}

/* ======================================================================== */
/* Linear systems                                                            */
/* ======================================================================== */

namespace {

/* Incremental condition estimation on the triangular factor R (leading
 * dimension ld) of a column-pivoted QR, as the least-squares solvers of the
 * reference library do it. Returns k, the rank at which the estimate of the
 * smallest singular value first falls below stopTol times the largest; and
 * through *rank the first k at which it falls below rankTol times the largest
 * (rankTol >= stopTol). xmin and xmax hold n doubles each. */
int estimateRank(const double* r, int ld, int n, double stopTol, double rankTol, double* xmin,
                 double* xmax, int* rank) {
    // The estimate grows with the leading block of R, one column at a time; xmin and xmax are the
    // approximate singular vectors that dlaic1_ needs to extend both estimates without a new
    // decomposition.
    double smax = fabs(r[0]);
    double smin = smax;
    xmin[0] = 1.0;
    xmax[0] = 1.0;
    int k = r[0] == 0.0 ? 0 : 1; /* a NaN counts as non-zero */
    *rank = k;
    while (k < n) {
        double sminpr, smaxpr, s1, c1, s2, c2;
        const double* w = col(r, ld, 1, k + 1);
        const double* gamma = col(r, ld, k + 1, k + 1);
        dlaic1_(&kSmallestSingular, &k, xmin, &smin, w, gamma, &sminpr, &s1, &c1);
        dlaic1_(&kLargestSingular, &k, xmax, &smax, w, gamma, &smaxpr, &s2, &c2);
        // Negated so that a NaN estimate also ends the loop.
        if (!(sminpr >= stopTol * smaxpr)) break;
        // *rank advances as long as it keeps up with k, so it freezes at the first failure. With a
        // diagonal of 1, 1e-5, 1e-12, rankTol 1e-10 and stopTol 2.2e-16, the result is *rank 2 and
        // k 3.
        if (sminpr >= rankTol * smaxpr && *rank == k) ++*rank;
        // The old vector is scaled by the sine and the new component becomes the cosine, which
        // keeps the vectors in step with the enlarged block.
        for (int i = 0; i < k; ++i) {
            xmin[i] *= s1;
            xmax[i] *= s2;
        }
        xmin[k] = c1;
        xmax[k] = c2;
        smin = sminpr;
        smax = smaxpr;
        ++k;
    }
    return k;
}

/* Solves with a column-pivoted QR whose [R11 R12] (rank rows) was reduced to
 * [T11 0] when rank < n: b := Q'b is expected, the trailing n - rank entries
 * already zero. Undoes the column permutation, carrying the flags along.
 * marks and work hold n and 1 doubles. */
void solveReducedQR(const double* r, int ld, int n, int rank, const double* tau2, const int* jpvt,
                    double* b, int* flags, double* marks, double* work) {
    const double one = 1.0;
    if (rank > 0) {
        dtrsm_("L", "U", "N", "N", &rank, &kOne, &one, r, &ld, b, &n, 1, 1, 1, 1);
        if (rank < n) {
            // Each reflector touches component i and the trailing n - rank components, hence this
            // length. The leading part solved above is thus spread over all unknowns, giving the
            // solution of minimum norm.
            const int rows = n - rank + 1;
            for (int i = 1; i <= rank; ++i) {
                dlatzm_("L", &rows, &kOne, col(r, ld, i, rank + 1), &ld, &tau2[i - 1], &b[i - 1],
                        &b[rank], &n, work, 1);
            }
        }
    }
    /* x := P x by following the cycles of the permutation */
    const double notDone = 1.0, done = 0.0;
    // The reflectors are finished with work by now, so a caller may pass the same storage for
    // marks and work, as crvlqr5_ does.
    for (int i = 0; i < n; ++i) marks[i] = notDone;
    for (int i = 1; i <= n; ++i) {
        // Skips entries that stay in place and those moved as part of an earlier cycle.
        if (marks[i - 1] != notDone || jpvt[i - 1] == i) continue;
        int k = i;
        double t1 = b[k - 1];
        int f1 = flags[k - 1];
        // Entry k belongs at position jpvt[k-1], so the value there is saved before it is
        // overwritten. With jpvt = (2, 3, 1) and b = (10, 20, 30) one cycle moves everything and
        // the result is (30, 10, 20).
        double t2 = b[jpvt[k - 1] - 1];
        int f2 = flags[jpvt[k - 1] - 1];
        for (;;) {
            b[jpvt[k - 1] - 1] = t1;
            flags[jpvt[k - 1] - 1] = f1;
            marks[k - 1] = done;
            t1 = t2;
            f1 = f2;
            k = jpvt[k - 1];
            t2 = b[jpvt[k - 1] - 1];
            f2 = flags[jpvt[k - 1] - 1];
            if (jpvt[k - 1] == i) break;
        }
        b[i - 1] = t1;
        flags[i - 1] = f1;
        marks[k - 1] = done;
    }
}

/* LU attempt shared by both solvers: factorises the copy in place and
 * estimates its reciprocal condition; false when singular or rcond <= tol. */
bool luAcceptable(double* copy, int n, int* ipiv, double tol, double* work, int* iwork) {
    // Taken before dgetrf_ replaces the matrix by its factors; dgecon_ needs the norm of the
    // original.
    const double anorm = dlange_("1", &n, &n, copy, &n, work, 1);
    int info = 0;
    dgetrf_(&n, &n, copy, &n, ipiv, &info);
    if (info != 0) return false;
    double rcond = 0.0;
    dgecon_("1", &n, copy, &n, &anorm, &rcond, work, iwork, &info, 1);
    // A NaN estimate fails this comparison too, so the caller goes on to QR. On false the copy is
    // spoiled and has to be made again before any other use.
    return info == 0 && rcond > tol;
}

} // namespace

extern "C" int crvres_(double* a, const int* lda, const int* n, double* b, int* ierr) {
    // Columns of length lda cannot hold n rows, so nothing is written in that case. Otherwise the
    // matrix and the right-hand side are cleared for the caller to fill.
    if (*lda < *n) {
        warn("--- Too large matrix. MaxMat in kxmodel needs to be increased.");
        *ierr = 1;
        return 0;
    }
    for (int j = 1; j <= *n; ++j)
        for (int i = 1; i <= *n; ++i) *col(a, *lda, i, j) = 0.0;
    for (int i = 0; i < *n; ++i) b[i] = 0.0;
    *ierr = 0;
    return 0;
}

extern "C" int crvsol_(double* a, const int* lda, const int* n, double* b, double* z, int* ipvt,
                       int* ierr) {
    *ierr = 0;
    double rcond = 0.0;
    dgeco_(a, lda, n, ipvt, &rcond, z);
    // Singular means that a hundredth of rcond vanishes when added to 1, which happens for rcond
    // up to about 1.1e-14. An rcond of 1e-12 passes; 1e-15 is refused and b keeps its right-hand
    // side.
    const double probe = 1.0 + kSingularityFactor * rcond;
    if (probe <= 1.0) {
        warn("--- Error in Corvane model:");
        warn("---    System of equations is singular.");
        warnDouble("---   Condition number = ", rcond);
        *ierr = 1;
        return 0;
    }
    const int job = 0;
    dgesl_(a, lda, n, ipvt, b, &job);
    return 0;
}

// Solves in place in b. Option 0 tries LU on a copy and leaves a unchanged if that succeeds; any
// other option, or a rejected LU, goes to QR, which overwrites a. rwork needs n*n + 4n doubles,
// pivots 2n integers because its second half is scratch for the condition estimate.
extern "C" int crvlqr_(const int* options, double* a, const int* lda, const int* n, double* b,
                       const double* tol, int* flags, double* rwork, int* pivots, int* result) {
    const int nn = *n, ld = *lda;
    *result = CRV_REGULAR;
    for (int i = 0; i < nn; ++i) flags[i] = 0;
    if (nn <= 0) return 0;
    const double tl = *tol;
    const ptrdiff_t n2 = (ptrdiff_t)nn * nn;

    if (*options == 0) {
        copyMatrix(a, ld, nn, rwork);
        if (luAcceptable(rwork, nn, pivots, tl, rwork + n2, pivots + nn)) {
            int info = 0;
            dgetrs_("N", &nn, &kOne, rwork, &nn, pivots, b, &nn, &info, 1);
            return 0;
        }
    }

    /* QR with column pivoting; work layout: tau | xmin | xmax | tau2 | (N*N spare) */
    *result = CRV_MINIMUM_NORM;
    double* tau = rwork;
    double* xmin = rwork + nn;
    double* xmax = rwork + 2 * nn;
    double* tau2 = rwork + 3 * nn;
    double* scratch = rwork + 4 * nn;
    // Zero marks a column as free, so dgeqpf_ may move it to any position.
    for (int i = 0; i < nn; ++i) pivots[i] = 0;
    int info = 0;
    // The scratch passed here covers xmin, xmax and tau2, which are not in use until afterwards.
    dgeqpf_(&nn, &nn, a, &ld, pivots, tau, rwork + nn, &info);
    dorm2r_("L", "T", &nn, &kOne, &nn, a, &ld, tau, b, &nn, scratch, &info, 1, 1);

    int rank = 0;
    // Both tolerances are the same, so k alone is the rank to use.
    const int k = estimateRank(a, ld, nn, tl, tl, xmin, xmax, &rank);
    if (k >= nn) *result = CRV_REGULAR;
    for (int i = k + 1; i <= nn; ++i) {
        // Beyond the rank, R has negligible rows, so the corresponding entries of Q'b must be
        // negligible as well or no solution exists. For n = 3 and k = 2 just b[2] is tested,
        // against the absolute tolerance.
        if (fabs(b[i - 1]) > tl) { /* inconsistent: b is meaningless now */
            *result = CRV_REFUSED;
            return 0;
        }
        // The flag is set in pivoted order; solveReducedQR moves it with its value to the original
        // variable number.
        flags[i - 1] = 1;
        b[i - 1] = 0.0;
    }
    if (k > 0) {
        if (k < nn) dtzrqf_(&k, &nn, a, &ld, tau2, &info);
        solveReducedQR(a, ld, nn, k, tau2, pivots, b, flags, xmin, scratch);
    }
    return 0;
}

extern "C" int crvli1_(const int* sys, const int* options, double* a, const int* lda, const int* n,
                       double* b, const double* time, const int* printFlag, const int* logFlags,
                       double* rwork, int* iwork, int* ierr) {
    *ierr = 0;
    const double tol = CRV_RANK_TOL;
    int result = 0;
    // iwork holds the n flags first and then 2n integers of pivots and scratch, 3n in all.
    crvlqr_(options, a, lda, n, b, &tol, iwork, rwork, iwork + *n, &result);
    const double t = time ? *time : 0.0;
    // A minimum-norm result is reported on request only, and the run continues; a refused one is
    // reported regardless and sets *ierr.
    if (result == CRV_MINIMUM_NORM && printFlag && *printFlag == 1 && logFlags &&
        (*logFlags & 0x1000)) {
        warnDouble("... System of equations is singular at Time = ", t);
        warnInt("...    Linear system of equations number = ", *sys);
        warn("...    Variables X(i) which cannot be uniquely computed:");
        for (int i = 1; i <= *n; ++i)
            if (iwork[i - 1]) warnInt("...     ", i);
        warn("... Simulation continues with minimum norm solution.");
    } else if (result == CRV_REFUSED) {
        warn(" ");
        warnDouble("LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = ", t);
        warnInt("   linear system of equations number = ", *sys);
        warn(" ");
        *ierr = 1;
    }
    return 0;
}

// Solves a system known just through its residual A x - b. The caller starts with *invRev
// negative, evaluates res at the x returned and calls again until *invRev is 0. Between calls s,
// iw and a carry the progress; s needs n*n + 5n doubles, the solver's work included.
extern "C" int crvlin_(int* invRev, const int* n, double* x, const double* res, double* a,
                       const int* lda, double* s, int* iw, const double* time,
                       const int* printFlag, const int* logFlags, const int* sys, int* ierr) {
    const int nn = *n;
    *ierr = 0;
    if (*invRev < 0) {
        for (int i = 0; i < nn; ++i) x[i] = 0.0;
        *invRev = 1;
        return 0;
    }
    if (*invRev == 1) {
        // At x = 0 the residual is -b, so s now holds b.
        for (int i = 0; i < nn; ++i) s[i] = -res[i];
        iw[0] = 1;
        for (int i = 0; i < nn; ++i) x[i] = 0.0;
        if (nn > 0) x[0] = 1.0;
        *invRev = 3;
        return 0;
    }
    if (*invRev == 3) {
        const int j = iw[0];
        // The residual at unit vector j minus the residual at zero is column j. For res = 2x - 6:
        // s = 6, the residual at 1 is -4, the matrix entry is 2, and solving 2x = 6 gives 3.
        for (int i = 1; i <= nn; ++i) *col(a, *lda, i, j) = s[i - 1] + res[i - 1];
        iw[0] = j + 1;
        if (j + 1 > nn) {
            const int options = 0;
            // The columns are complete, so iw[0] is free as a counter and iw becomes the integer
            // work of the solver, while s + nn is its real work.
            crvli1_(sys, &options, a, lda, n, s, time, printFlag, logFlags, s + nn, iw, ierr);
            for (int i = 0; i < nn; ++i) x[i] = s[i];
            *invRev = 0;
        } else {
            for (int i = 0; i < nn; ++i) x[i] = 0.0;
            // j is the 1-based column just stored, which makes x[j] the 0-based position of the
            // next one.
            x[j] = 1.0;
        }
        return 0;
    }
    warnInt("... Wrong input argument of CRVLIN, InvRev = ", *invRev);
    *invRev = 0;
    *ierr = 1;
    return 0;
}

/* The solver behind crvli5_. Work layout (N*N + 6N doubles):
 *   [0, N*N)        working copy of A, then its factors
 *   tau   (N)       Householder scalars of the QR; with the next 3N the LU
 *                   condition-estimate scratch
 *   tau2  (N)       scalars of the reduction [R11 R12] -> [T11 0] (also the
 *                   start of the 3N scratch of the pivoted QR)
 *   est1  (N)       smallest-singular-value estimate, later residual/marks
 *   est2  (N)       largest-singular-value estimate, later the saved rhs
 *   rowScale, colScale (N each)
 * Integer work: pivots (N), rank (1); the flags are separate. */
#if VRX_WINDOWS_BUILD
extern "C" int crvlqr5_(const int* options, const double* a, const int* lda, const int* n,
                        double* b, const double* x0, const double* tol, int* iwork,
                        double* rwork, int* flags, int* state, int* result, const int* sys,
                        const char* const* names, const int* strict)
#else
extern "C" int crvlqr5_(const int* options, const double* a, const int* lda, const int* n,
                        double* b, const double* x0, const double* tol, int* iwork,
                        double* rwork, int* flags, int* state, int* result, const int* sys,
                        const char* const* names, const int* strict,
                        const double* residualScale)
#endif
{
    const int nn = *n, ld = *lda;
    const double tl = *tol;
    // With this switch set, non-finite components and large residuals are still reported but no
    // longer turn the result into a refusal.
    const bool keepBad = strict && strict[2] != 0;
    *result = CRV_REGULAR;
    if (nn <= 0) return 0;

    const ptrdiff_t n2 = (ptrdiff_t)nn * nn;
    double* wa = rwork;
    double* tau = rwork + n2;
    double* tau2 = tau + nn;
    double* est1 = tau + 2 * nn;
    double* est2 = tau + 3 * nn;
    double* rowScale = tau + 4 * nn;
    double* colScale = tau + 5 * nn;
    int* pivots = iwork;
    int* rankSlot = iwork + nn;

    int forcedRank = -1; /* the machine-precision rank of a repeated pass */
    // Runs at most twice: a second pass takes the machine-precision rank as its rank, and the
    // condition for another retry then cannot hold.
    for (;;) {
        *result = CRV_REGULAR;
        for (int i = 0; i < nn; ++i) {
            if (nonFinite(b[i])) {
                char text[128];
                sprintfC(text, "Rhs component %d of system %d is %e", i + 1, *sys, b[i]);
                CorvsimMessage(text);
            }
        }

        int machineRank; /* k: rank at machine precision, known when factorised here */
        // Low bits 0 mean no factorisation is stored. Otherwise 1 stands for LU and 2 for QR, and
        // the factors, pivots and scale factors of the earlier call are used without factorising a
        // again.
        if ((*state & 3) == 0) {
            copyMatrix(a, ld, nn, wa);
            int eq = 0;
            bool zeroLine = false;
            double rowcnd = 0.0, colcnd = 0.0, amax = 0.0;
            char equed = 'N';
            if (*options & 2) {
                int info = 0;
                dgeequ_(&nn, &nn, wa, &nn, rowScale, colScale, &rowcnd, &colcnd, &amax, &info);
                if (info == 0) {
                    dlaqge_(&nn, &nn, wa, &nn, rowScale, colScale, &rowcnd, &colcnd, &amax,
                            &equed, 1);
                    // The scaling is remembered in the state word, because later solves with the
                    // same factors must scale b and the solution the same way: 0x100 for rows,
                    // 0x200 for columns.
                    eq = equed == 'R' ? 0x100 : equed == 'C' ? 0x200 : equed == 'B' ? 0x300 : 0;
                } else {
                    zeroLine = true; /* an exactly zero row or column: straight to QR */
                }
            }
            bool luDone = false;
            if (!(*options & 1) && !zeroLine) {
                if (luAcceptable(wa, nn, pivots, tl, tau, flags)) {
                    *state = eq | 1;
                    luDone = true;
                } else {
                    // The rejected LU has overwritten the copy, so it is restored and given the
                    // same scaling before QR.
                    copyMatrix(a, ld, nn, wa);
                    if (eq != 0)
                        dlaqge_(&nn, &nn, wa, &nn, rowScale, colScale, &rowcnd, &colcnd, &amax,
                                &equed, 1);
                }
            }
            if (luDone) {
                machineRank = nn;
            } else {
                for (int i = 0; i < nn; ++i) pivots[i] = 0;
                int info = 0;
                // The 3N scratch starting at tau2 runs over est1 and est2, so none of them may
                // hold anything needed later at this point.
                dgeqpf_(&nn, &nn, wa, &nn, pivots, tau, tau2, &info);
                int rank;
                if (forcedRank >= 0) {
                    rank = machineRank = forcedRank;
                } else {
                    machineRank =
                        estimateRank(wa, nn, nn, kMachinePrecisionRank, tl, est1, est2, &rank);
                }
                *state = eq | 2;
                *rankSlot = rank;
                if (rank < nn) dtzrqf_(&rank, &nn, wa, &nn, tau2, &info);
            }
        } else {
            // For stored factors the original rank decision stands: both ranks are equal, so a
            // large residual leads to a report, not to a new factorisation.
            machineRank = (*state & 3) == 2 ? *rankSlot : nn;
        }

        const bool qr = (*state & 3) == 2;
        const int rank = qr ? *rankSlot : nn;
        const bool deficient = qr && rank < nn;
        double* saved = est2;
        // With x0 given, the deficient system is solved for the correction to x0, so components
        // the equations leave open stay close to x0 instead of zero. The right-hand side is saved
        // for the residual test and for a retry.
        if (deficient) {
            memcpy(saved, b, sizeof(double) * (size_t)nn);
            if (x0) {
                const double minusOne = -1.0, one = 1.0;
                dgemv_("N", &nn, &nn, &minusOne, a, &ld, x0, &kOne, &one, b, &kOne, 1);
            }
        }
        // The factors belong to the scaled matrix, so b takes the row factors before the solve,
        // and the solution takes the column factors after it.
        if (*state & 0x100)
            for (int i = 0; i < nn; ++i) b[i] *= rowScale[i];

        if (!qr) {
            int info = 0;
            dgetrs_("N", &nn, &kOne, wa, &nn, pivots, b, &nn, &info, 1);
            for (int i = 0; i < nn; ++i) flags[i] = 0;
        } else {
            *result = CRV_MINIMUM_NORM;
            for (int i = 0; i < nn; ++i) flags[i] = 0;
            int info = 0;
            dorm2r_("L", "T", &nn, &kOne, &nn, wa, &nn, tau, b, &nn, est1, &info, 1, 1);
            if (rank >= nn) *result = CRV_REGULAR;
            // Dropped components are zeroed without looking at their size; whether the system is
            // consistent is decided below by the true residual.
            for (int i = rank; i < nn; ++i) {
                flags[i] = 1;
                b[i] = 0.0;
            }
            solveReducedQR(wa, nn, nn, rank, tau2, pivots, b, flags, est1, est1);
        }
        if (*state & 0x200)
            for (int i = 0; i < nn; ++i) b[i] *= colScale[i];

        // At full rank a non-finite component is the sole reason for refusal, and x0 plays no
        // part.
        if (!deficient) {
            for (int i = 0; i < nn; ++i) {
                if (!nonFinite(b[i])) continue;
                char text[256];
                if (names) {
                    const char* name = names[i] ? names[i] : "";
                    sprintfC(text, "In system %d %.140s%s = %e", *sys, name,
                             strlen(name) > 140 ? "..." : "", b[i]);
                } else {
                    sprintfC(text, "Solution component %d of system %d is %e", i + 1, *sys, b[i]);
                }
                CorvsimMessage(text);
                if (!keepBad) *result = CRV_REFUSED;
            }
            return 0;
        }

        /* Deficient: the minimum-norm solution must still satisfy the system. */
        double thr = tl;
#if !VRX_WINDOWS_BUILD
        // A non-negative scale can loosen the limit but not tighten it below the tolerance. With
        // sums 5 for the right-hand side and 10 for x0, and a scale of 2, q is about 0.5 and the
        // limit about 0.5 * 2 * 0.001 = 0.001.
        if (residualScale && *residualScale >= 0.0) {
            double sx = 0.0, sb = 0.0;
            if (x0)
                for (int i = 0; i < nn; ++i) sx += fabs(x0[i]);
            for (int i = 0; i < nn; ++i) sb += fabs(saved[i]);
            double q = sb / (tl + sx);
            if (q > 1.0) q = 1.0;
            const double scaled = q * *residualScale * kResidualScaleFactor;
            thr = scaled > tl ? scaled : tl;
        }
#endif
        double* r = est1;
        // Formed from the original a and right-hand side, not from the scaled copy, so the test
        // measures the error of the system as the caller stated it.
        memcpy(r, saved, sizeof(double) * (size_t)nn);
        {
            const double minusOne = -1.0, one = 1.0;
            if (x0) dgemv_("N", &nn, &nn, &minusOne, a, &ld, x0, &kOne, &one, r, &kOne, 1);
            dgemv_("N", &nn, &nn, &minusOne, a, &ld, b, &kOne, &one, r, &kOne, 1);
        }
        bool retry = false;
        for (int i = 0; i < nn; ++i) {
            if (!(fabs(r[i]) > thr)) continue;
            // The rank was cut by the coarser tolerance although more is usable at machine
            // precision, so the solve is repeated with the higher rank before anything is
            // reported.
            if (rank < machineRank) {
                retry = true;
                break;
            }
            char text[128];
            sprintfC(text, "Residual component %d of system %d is %e", i + 1, *sys, r[i]);
            CorvsimMessage(text);
            if (!keepBad) *result = CRV_REFUSED;
        }
        if (retry) {
            // b holds the failed solution and the stored factors were reduced for the lower rank,
            // so both are discarded before the next pass.
            memcpy(b, saved, sizeof(double) * (size_t)nn);
            *state = 0;
            forcedRank = machineRank;
            continue;
        }
        if (x0)
            for (int i = 0; i < nn; ++i) b[i] += x0[i];
        return 0;
    }
}

#if VRX_WINDOWS_BUILD
extern "C" int crvli5_(const int* sys, const int* options, const double* a, const int* lda,
                       const int* n, double* b, const double* x0, const double* time,
                       const int* printFlag, const int* logFlags, double* rwork, int* iwork,
                       int* state, const char* const* names, int* ierr, const int* strict)
#else
extern "C" int crvli5_(const int* sys, const int* options, const double* a, const int* lda,
                       const int* n, double* b, const double* x0, const double* time,
                       const int* printFlag, const int* logFlags, double* rwork, int* iwork,
                       int* state, const char* const* names, int* ierr, const int* strict,
                       const double* residualScale)
#endif
{
    *ierr = 0;
    // A null strict selects CRV_RANK_TOL, as does a zero first entry.
    const double tol = strict && strict[0] != 0 ? CRV_STRICT_TOL : CRV_RANK_TOL;
    int result = 0;
    const int nn = *n;
    // iwork is laid out as n pivots, one rank and n flags, 2n + 1 integers in total.
    int* flags = iwork + nn + 1;
#if VRX_WINDOWS_BUILD
    crvlqr5_(options, a, lda, n, b, x0, &tol, iwork, rwork, flags, state, &result, sys, names,
             strict);
    const bool warnings = logFlags && *logFlags >= 80;
#else
    crvlqr5_(options, a, lda, n, b, x0, &tol, iwork, rwork, flags, state, &result, sys, names,
             strict, residualScale);
    const bool warnings = logFlags && (*logFlags & 0x1000);
#endif
    const bool report = result == CRV_REFUSED ||
                        (result == CRV_MINIMUM_NORM && printFlag && *printFlag == 1 && warnings);
    if (!report) return 0;

    const double t = time ? *time : 0.0;
    warnDouble(result == CRV_REFUSED ? "LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = "
                                     : "... System of equations is singular at Time = ",
               t);
    warnInt("...    Linear system of equations number = ", *sys);
    if (names) {
        warn("... Variables which cannot be uniquely computed:");
        for (int i = 0; i < nn; ++i) {
            if (!flags[i]) continue;
            const char* name = names[i] ? names[i] : "";
            char line[160];
            // A name is cut at 140 characters; with dots and equals sign that makes at most 146,
            // which fits the buffer.
            snprintf(line, sizeof line, "%.140s%s = ", name, strlen(name) > 140 ? "..." : "");
            warnDouble(line, b[i]);
        }
    } else {
        warn("...    Variables X(i) which cannot be uniquely computed:");
        for (int i = 1; i <= nn; ++i) {
            if (!flags[i - 1]) continue;
            const char* text = "...     ";
            CorvsimMessageInt_(text, &i, (int)strlen(text));
        }
    }
    if (result == CRV_MINIMUM_NORM) {
        warn("... Simulation continues with minimum norm solution.");
    } else {
        warn("... NOT ACCEPTING SINCE TOO LARGE RESDIUAL");
        *ierr = 1;
    }
    return 0;
}

extern "C" int crvli4_(const int* sys, const int* options, const double* a, const int* lda,
                       const int* n, double* b, const double* time, const int* printFlag,
                       const int* logFlags, double* rwork, int* iwork, int* state,
                       const char* const* names, int* ierr, const int* strict) {
#if VRX_WINDOWS_BUILD
    // A null start vector makes a deficient system start from zero, so its solution is itself the
    // minimum-norm one and not a correction.
    return crvli5_(sys, options, a, lda, n, b, nullptr, time, printFlag, logFlags, rwork, iwork,
                   state, names, ierr, strict);
#else
    return crvli5_(sys, options, a, lda, n, b, nullptr, time, printFlag, logFlags, rwork, iwork,
                   state, names, ierr, strict, nullptr);
#endif
}

extern "C" int crvli3_(const int* sys, const int* options, const double* a, const int* lda,
                       const int* n, double* b, const double* time, const int* printFlag,
                       const int* logFlags, double* rwork, int* iwork, int* state,
                       const char* const* names, int* ierr) {
    // Without strict settings the tolerance is CRV_RANK_TOL and bad results are refused.
    return crvli4_(sys, options, a, lda, n, b, time, printFlag, logFlags, rwork, iwork, state,
                   names, ierr, nullptr);
}

extern "C" int crvli2_(const int* sys, const int* options, const double* a, const int* lda,
                       const int* n, double* b, const double* time, const int* printFlag,
                       const int* logFlags, double* rwork, int* iwork, int* state, int* ierr) {
    return crvli4_(sys, options, a, lda, n, b, time, printFlag, logFlags, rwork, iwork, state,
                   nullptr, ierr, nullptr);
}

/* Hook of the block entry at initialisation; nothing to prepare here. */
extern "C" int crvmdp_(void) { return 0; }

/* ======================================================================== */
/* Block update                                                              */
/* ======================================================================== */

/* A differs from the factorised A0 only in its leading c x m block, so
 * A = A0 + U V' with U = the changed columns (zero below row c) and V the
 * first m unit vectors; then x = A0^-1 (b - U z) with M z = V' A0^-1 b and
 * M = I + V' A0^-1 U. Only the m x m matrix M is factorised anew. */
extern "C" int crvli3MI_(const int* sys, const int* options, const double* a, const int* lda,
                         const int* n, double* b, Crvli3MIState* st) {
    // c is the number of rows and m the number of columns of the changing block. work holds two
    // vectors of length n: w for the intermediate solves, r for the final right-hand side.
    const int nn = *n, ld = *lda, c = st->c, m = st->m;
    double* w = st->work;
    double* r = st->work + nn;

    /* Woodbury needs A0 to be invertible: a rank-deficient factorisation
     * (minimum-norm solutions) cannot be updated and is solved directly. */
    const bool regular =
        (*st->state & 3) == 1 || ((*st->state & 3) == 2 && st->iwork[nn] >= nn);
    if ((*st->state & 3) != 0 && !regular) *st->state = 0;

    if ((*st->state & 3) != 0) {
        *st->ierr = 0;
        bool failed = false;
        // Since the state is set, crvli3_ solves with the stored factors of A0 even though it
        // receives the new a. One-dimensional case: A0 = 2, A = 3, b = 6 gives U = 1, M = 1 + 0.5
        // = 1.5, z = 3 / 1.5 = 2, r = 6 - 2 = 4 and x = 4 / 2 = 2, which is 6 / 3.
        for (int i = 0; i < m && !failed; ++i) {
            for (int row = 0; row < nn; ++row) w[row] = 0.0;
            for (int row = 0; row < c; ++row)
                w[row] = a[(ptrdiff_t)i * ld + row] - st->a0[(ptrdiff_t)i * c + row];
            crvli3_(sys, options, a, lda, n, w, st->time, st->printFlag, st->logFlags, st->rwork,
                    st->iwork, st->state, st->names, st->ierr);
            if (*st->ierr != 0) {
                failed = true;
                break;
            }
            /* column i of M: e_i + the first m entries of A0^-1 u_i */
            double* mc = st->mMat + (ptrdiff_t)i * m;
            for (int row = 0; row < m; ++row) mc[row] = w[row];
            mc[i] += 1.0;
        }
        if (!failed) {
            memcpy(w, b, sizeof(double) * (size_t)nn);
            crvli3_(sys, options, a, lda, n, w, st->time, st->printFlag, st->logFlags, st->rwork,
                    st->iwork, st->state, st->names, st->ierr);
            failed = *st->ierr != 0;
        }
        if (!failed) {
            // M changes with each call, so it starts from state 0 and uses work arrays of its own;
            // the factors of A0 must survive. The solve reads the first m entries of w and leaves
            // z there.
            int mState = 0;
            crvli3_(sys, options, st->mMat, &m, &m, w, st->time, st->printFlag, st->logFlags,
                    st->mRwork, st->mIwork, &mState, nullptr, st->ierr);
            failed = *st->ierr != 0;
        }
        if (!failed) {
            /* r = b - (A - A0) z over the changed block; z is in w(1..m) */
            memcpy(r, b, sizeof(double) * (size_t)nn);
            for (int j = 0; j < m; ++j) {
                const double zj = w[j];
                for (int row = 0; row < c; ++row)
                    r[row] -= (a[(ptrdiff_t)j * ld + row] - st->a0[(ptrdiff_t)j * c + row]) * zj;
            }
            crvli3_(sys, options, a, lda, n, r, st->time, st->printFlag, st->logFlags, st->rwork,
                    st->iwork, st->state, st->names, st->ierr);
            failed = *st->ierr != 0;
            // b is replaced after success alone, so the full solve below still finds the original
            // right-hand side if a step failed.
            if (!failed) memcpy(b, r, sizeof(double) * (size_t)nn);
        }
        // Clearing the state sends control to the full solve, which factorises the current a.
        if (failed) *st->state = 0;
    }
    // After an update the return value is the kind of factorisation used, 1 or 2; after a full
    // solve it is m.
    if ((*st->state & 3) != 0) return *st->state & 3;

    crvli3_(sys, options, a, lda, n, b, st->time, st->printFlag, st->logFlags, st->rwork,
            st->iwork, st->state, st->names, st->ierr);
    // The block just factorised becomes the reference for later updates. It is packed with c rows
    // per column, unlike a.
    for (int j = 0; j < m; ++j)
        for (int row = 0; row < c; ++row)
            st->a0[(ptrdiff_t)j * c + row] = a[(ptrdiff_t)j * ld + row];
    return m;
}

/* ---- inverse of the array library --------------------------------------- */

namespace {

void checkInverse(bool ok, const char* condition, const char* message)
{
    if (ok) return;
    // abort follows so that a failed check cannot return to the caller, even if the assertion
    // function does.
    AssertModelicaF(0, condition, message);
    abort();
}

/* An element count, or -1 (refused by the temporary allocators) when it is
 * beyond the 32-bit range. */
int inverseCount(long long n) { return (n < 0 || n > INT_MAX) ? -1 : static_cast<int>(n); }

}  // namespace

extern "C" RealArray RealInverse(RealArray A)
{
    checkInverse(A.ndims == 2, "A.ndims==2", "Can only invert matrices");
    checkInverse(A.dims[0] == A.dims[1], "A.dims[0]==A.dims[1]", "Can only invert square matrices");
    RealArray res = RealMatch(A);
    const int n = A.dims[0];
    // The result is allocated before the mark, so PopMark releases the work arrays and leaves the
    // result alone.
    const MemoryMark mark = PushMark();
    // The product is formed in 64 bits: n = 50000 would need over 2500000000 elements, which
    // becomes -1 instead of a wrapped number. For n = 3 the size is 3 * 9 + 4 = 31.
    double* rwork = RealTemp(inverseCount(static_cast<long long>(n) * (n + 6) + 4));
    int* iwork = IntegerTemp(inverseCount(2LL * n + 1));
    // Option 3 sets both bits: the matrix is scaled, and QR is used without trying LU first.
    const int sys = 0, options = 3, printFlag = 0, logFlags = 0;
    const double time = 0;
    int state = 0, ierr = 0;
    /* The solver reads the row-major elements as a column-major matrix, so it
     * solves A^T x = e_i: x is row i of the inverse. The state word keeps the
     * factorisation of the first row for the others. */
    for (int i = 0; i < n; ++i) {
        double* row = res.data + static_cast<ptrdiff_t>(i) * n;
        for (int j = 0; j < n; ++j) row[j] = j == i ? 1 : 0;
        crvli2_(&sys, &options, A.data, &n, &n, row, &time, &printFlag, &logFlags, rwork, iwork,
                &state, &ierr);
    }
    // For a 1 x 1 matrix a refused solve gives the value 0 instead of an error.
    if (ierr != 0 && n == 1) {
        res.data[0] = 0;
        ierr = 0;
    }
    PopMark(mark);
    checkInverse(ierr == 0, "IError==0", "Inverse failed");
    return res;
}
