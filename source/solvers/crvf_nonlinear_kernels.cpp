/* crvf (nonlinear kernels): the linear algebra and the difference Jacobian of
 * the nonlinear solver. Householder QR with optional column pivoting, the
 * accumulation of Q, the dogleg step, the Broyden rank-one update of the
 * packed triangle and the rotations that go with it, after the MINPACK
 * routines of the same roles; and a difference Jacobian that works by
 * reverse communication. No state of their own and no allocation: every
 * vector comes from the solver's work array. Arrays are 1-based in the
 * comments, matching the solver's layout; R is packed by rows. */
#include "crvf.h"

#include <math.h>
#include <string.h>

#include "kxruntime.h"
#include "kxruntime_text.h"

namespace {

const double kEpsilon = 2.220446049250313e-16;
// Largest finite double. The rotation code multiplies a cosine by it to learn whether the
// reciprocal would overflow.
const double kGiant = 1.7976931348623157e308;
/* Below this column norm an unknown counts as hard to solve. */
const double kSmallPivot = 1e-9;

// Column-major access: with lda 3, element (2, 3) lies at offset 2 * 3 + 1 = 7. The cast comes
// before the multiplication so that a large matrix cannot overflow int.
inline double& at(double* a, int lda, int i, int j) /* 1-based */
{
    return a[(ptrdiff_t)(j - 1) * lda + (i - 1)];
}

// j is a 1-based unknown number. A missing table and a missing entry both give the caller's
// substitute text.
const char* nameOf(const char* const* names, int j, const char* missing)
{
    if (!names || !names[j - 1]) return missing;
    return names[j - 1];
}

} // namespace

/* ---- QR factorisation ---------------------------------------------------- */

extern "C" void crvnl7_Fast(int m, int n, double* a, int lda, int pivot, int* ipvt, int lipvt,
                            double* rdiag, double* acnorm, double* wa, const char* const* names,
                            const double* x, int logFlags)
{
    (void)lipvt;
    // The messages need pivoting because they find the unknown through ipvt, which is filled only
    // then.
    const bool explain = pivot && (logFlags & 0x100);
    bool someColumnSmall = false;
    bool toldDifficult = false;
    bool toldNote = false;

    for (int j = 1; j <= n; ++j) {
        // Three copies of the norm with different lives: acnorm stays in the original column
        // order, rdiag is updated as rows are eliminated, and wa remembers the value rdiag had
        // when it was last computed exactly.
        acnorm[j - 1] = dnrm2_Fast1(m, &at(a, lda, 1, j));
        rdiag[j - 1] = acnorm[j - 1];
        wa[j - 1] = rdiag[j - 1];
        if (pivot) ipvt[j - 1] = j;
        // Judged on the norms before any elimination, which is what lets the later note tell small
        // columns from dependent ones.
        if (rdiag[j - 1] < kSmallPivot) someColumnSmall = true;
    }

    const int minmn = m < n ? m : n;
    for (int j = 1; j <= minmn; ++j) {
        if (pivot) {
            // The largest remaining column goes first. The strict comparison keeps the earliest
            // column among equals, so ties cause no exchange.
            int kmax = j;
            for (int k = j; k <= n; ++k)
                if (rdiag[k - 1] > rdiag[kmax - 1]) kmax = k;
            if (kmax != j) {
                for (int i = 1; i <= m; ++i) {
                    double t = at(a, lda, i, j);
                    at(a, lda, i, j) = at(a, lda, i, kmax);
                    at(a, lda, i, kmax) = t;
                }
                rdiag[kmax - 1] = rdiag[j - 1];
                wa[kmax - 1] = wa[j - 1];
                // ipvt[j] names the original column now in position j, so it must follow every
                // exchange of columns.
                int k = ipvt[j - 1];
                ipvt[j - 1] = ipvt[kmax - 1];
                ipvt[kmax - 1] = k;
            }
            if (explain && rdiag[j - 1] < kSmallPivot) {
                if (!toldDifficult) {
                    CorvsimMessage("The non-linear system is difficult to solve, this could "
                                   "either be\ndue to a dependency between equations, or due to "
                                   "bad start-values.");
                    toldDifficult = true;
                }
                if (!someColumnSmall && !toldNote) {
                    CorvsimMessage("Note: None of the columns are small on their own - the "
                                   "problem only occurred after eliminating other dependencies "
                                   "between variables.");
                    toldNote = true;
                }
                const int var = ipvt[j - 1];
                char line[600];
                sprintfC(line, "Variable %d(%.400s)=%g has small pivot %g and is hard to solve%s",
                         var, nameOf(names, var, "?"), x ? x[var - 1] : 0.0, rdiag[j - 1],
                         j < minmn ? "," : ".");
                CorvsimMessage(line);
            }
        }

        // The norm takes the sign of the diagonal, so adding 1 below cannot cancel. For the column
        // (3, 4) it is 5, the stored vector becomes (1.6, 0.8), and the reflection turns the
        // column into (-5, 0).
        double ajnorm = dnrm2_Fast1(m - j + 1, &at(a, lda, j, j));
        // A zero remainder needs no reflection. Its vector stays zero, which crvnl6_Fast
        // recognises when it builds Q.
        if (ajnorm != 0.0) {
            if (at(a, lda, j, j) < 0.0) ajnorm = -ajnorm;
            for (int i = j; i <= m; ++i) at(a, lda, i, j) /= ajnorm;
            at(a, lda, j, j) += 1.0;
            for (int k = j + 1; k <= n; ++k) {
                double sum = 0.0;
                for (int i = j; i <= m; ++i) sum += at(a, lda, i, j) * at(a, lda, i, k);
                // The squared length of the vector is twice its leading element, so dividing by
                // that element gives the full reflection. For (1.6, 0.8) the squared length is
                // 3.2, twice 1.6.
                const double temp = sum / at(a, lda, j, j);
                for (int i = j; i <= m; ++i) at(a, lda, i, k) -= temp * at(a, lda, i, j);
                if (pivot && rdiag[k - 1] != 0.0) {
                    // Removes row j from the norm without summing the column again: norm 5 with a
                    // new element 3 gives t = 0.64 and norm 4. Rounding may push t below zero,
                    // hence the clamp before the root.
                    double t = at(a, lda, j, k) / rdiag[k - 1];
                    t = 1.0 - t * t;
                    rdiag[k - 1] *= sqrt(t > 0.0 ? t : 0.0);
                    const double q = rdiag[k - 1] / wa[k - 1];
                    // Repeated downdating loses digits by cancellation. Once the norm has shrunk
                    // to about 6.7e-8 of its last exact value, it is computed afresh from the rows
                    // below j.
                    if (0.05 * q * q <= kEpsilon) {
                        rdiag[k - 1] = dnrm2_Fast1(m - j, &at(a, lda, j + 1, k));
                        wa[k - 1] = rdiag[k - 1];
                    }
                }
            }
        }
        // The diagonal of R is kept here because the matrix diagonal now holds the leading element
        // of the reflection vector.
        rdiag[j - 1] = -ajnorm;
    }
}

/* ---- Q from the Householder vectors ------------------------------------- */

extern "C" void crvnl6_Fast(int m, int n, double* q, int ldq, double* wa)
{
    const int minmn = m < n ? m : n;
    // The part above the diagonal still holds R, which is not part of the reflection vectors and
    // would spoil the product.
    for (int j = 2; j <= minmn; ++j)
        for (int i = 1; i < j; ++i) at(q, ldq, i, j) = 0.0;
    // With more rows than columns, the extra columns start as unit vectors so that Q becomes a
    // full m by m matrix.
    for (int j = n + 1; j <= m; ++j) {
        for (int i = 1; i <= m; ++i) at(q, ldq, i, j) = 0.0;
        at(q, ldq, j, j) = 1.0;
    }
    for (int l = 1; l <= minmn; ++l) {
        // Reflections are applied from the last to the first. Number k changes only rows and
        // columns from k on, so everything before it is still the identity and the loops can start
        // at k.
        const int k = minmn - l + 1;
        for (int i = k; i <= m; ++i) {
            // The vector moves to wa, which needs m elements, because its column must now be reset
            // to a unit vector and built up as part of Q.
            wa[i - 1] = at(q, ldq, i, k);
            at(q, ldq, i, k) = 0.0;
        }
        at(q, ldq, k, k) = 1.0;
        // A zero leading element marks a column that needed no reflection; going on would divide
        // by zero.
        if (wa[k - 1] == 0.0) continue;
        for (int j = k; j <= m; ++j) {
            double sum = 0.0;
            for (int i = k; i <= m; ++i) sum += at(q, ldq, i, j) * wa[i - 1];
            const double temp = sum / wa[k - 1];
            for (int i = k; i <= m; ++i) at(q, ldq, i, j) -= temp * wa[i - 1];
        }
    }
}

/* ---- dogleg step ---------------------------------------------------------- */

extern "C" void crvnl4_Fast(double delta, int n, const double* r, int lr, const double* diag,
                            const double* qtb, double* x, double* wa1, double* wa2,
                            const int* ipvt, int gaussNewton)
{
    (void)lr;
    /* diag of the unknown in factor position j. */
    auto d = [&](int j) { return ipvt ? diag[ipvt[j - 1] - 1] : diag[j - 1]; };

    /* Gauss-Newton direction by back-substitution. A component that would
     * overflow rescales everything solved so far (and the right-hand sides
     * still to come) by 1e-50, which keeps the direction and shortens it. */
    double rhsScale = 1.0;
    // Starts one past the packed triangle. Row j holds k = n - j + 1 elements, so subtracting k
    // lands on its diagonal: for n = 3 the index runs 7, 6, 4, 1.
    int jj = (n * (n + 1)) / 2 + 1;
    for (int k = 1; k <= n; ++k) {
        const int j = n - k + 1;
        jj -= k;
        int l = jj + 1;
        double sum = 0.0;
        for (int i = j + 1; i <= n; ++i) {
            sum += r[l - 1] * x[i - 1];
            ++l;
        }
        double temp = r[jj - 1];
        // A zero pivot is replaced by a tiny value relative to the largest element of column j, or
        // by the rounding unit itself if the column is zero. The index steps down the column of
        // the row-packed triangle: for n = 3 and j = 3 it visits 3, 5 and 6.
        if (temp == 0.0) {
            l = j;
            for (int i = 1; i <= j; ++i) {
                if (fabs(r[l - 1]) > temp) temp = fabs(r[l - 1]);
                l += n - i;
            }
            temp *= kEpsilon;
            if (temp == 0.0) temp = kEpsilon;
        }
        // The sum already contains any scaling through the components solved so far, so the
        // right-hand side needs the same factor.
        x[j - 1] = (qtb[j - 1] * rhsScale - sum) / temp;
        if (fabs(x[j - 1]) > 1e200) {
            for (int i = j; i <= n; ++i) x[i - 1] *= 1e-50;
            rhsScale *= 1e-50;
        }
    }

    for (int j = 1; j <= n; ++j) {
        wa1[j - 1] = 0.0;
        wa2[j - 1] = d(j) * x[j - 1];
    }
    const double qnorm = dnrm2_Fast1(n, wa2);
    // The negated comparison also sends a NaN length into this branch. A nonzero gaussNewton keeps
    // the full step whatever its length.
    if (!(qnorm <= delta) && !gaussNewton) {
        /* Scaled gradient direction. */
        int l = 1;
        for (int j = 1; j <= n; ++j) {
            const double temp = qtb[j - 1];
            for (int i = j; i <= n; ++i) {
                // Multiplies by the transpose of R row by row, following the packed order.
                // Component j is complete after row j, since later rows have no element in that
                // column, so it can be divided by its scale at once.
                wa1[i - 1] += r[l - 1] * temp;
                ++l;
            }
            wa1[j - 1] /= d(j);
        }
        const double gnorm = dnrm2_Fast1(n, wa1);
        double sgnorm = 0.0;
        // Used if the gradient vanishes: sgnorm is then zero and the result is the Gauss-Newton
        // step shortened to length delta.
        double alpha = delta / qnorm;
        if (gnorm != 0.0) {
            // The second division by the scale turns the normalised direction from scaled back to
            // unscaled unknowns.
            for (int j = 1; j <= n; ++j) wa1[j - 1] = (wa1[j - 1] / gnorm) / d(j);
            l = 1;
            for (int j = 1; j <= n; ++j) {
                double sum = 0.0;
                for (int i = j; i <= n; ++i) {
                    sum += r[l - 1] * wa1[i - 1];
                    ++l;
                }
                wa2[j - 1] = sum;
            }
            double temp = dnrm2_Fast1(n, wa2);
            // Distance along the scaled gradient at which the linear model is smallest. Two
            // divisions avoid squaring temp, which could overflow or underflow.
            sgnorm = (gnorm / temp) / temp;
            alpha = 0.0;
            // If that minimum lies on or beyond the trust region, alpha stays 0 and the step is
            // the gradient direction cut at delta.
            if (sgnorm < delta) {
                const double bnorm = dnrm2_Fast1(n, qtb);
                const double dq = delta / qnorm;
                const double sd = sgnorm / delta;
                temp = (bnorm / gnorm) * (bnorm / qnorm) * sd;
                temp = temp - dq * sd * sd +
                       sqrt((temp - dq) * (temp - dq) + (1.0 - dq * dq) * (1.0 - sd * sd));
                // Fraction of the way from the gradient point to the Gauss-Newton point at which
                // the scaled step has length delta.
                alpha = (dq * (1.0 - sd * sd)) / temp;
            }
        }
        const double temp = (1.0 - alpha) * (sgnorm < delta ? sgnorm : delta);
        for (int j = 1; j <= n; ++j) x[j - 1] = temp * wa1[j - 1] + alpha * x[j - 1];
    }

    if (ipvt) {
        // The solution is in factor order. It is copied first because scattering in place would
        // overwrite components not yet moved; with ipvt = (3, 1, 2), the first component goes to
        // unknown 3.
        for (int k = 1; k <= n; ++k) wa2[k - 1] = x[k - 1];
        for (int k = 1; k <= n; ++k) x[ipvt[k - 1] - 1] = wa2[k - 1];
    }
}

/* ---- rank-one update of the packed triangle ------------------------------ */

extern "C" void crvnl3_Fast(int m, int n, double* s, int ls, const double* u, double* v,
                            double* w, int* sing, const int* ipvt)
{
    (void)ls;
    // u is given in the order of the unknowns, so it is read through ipvt when the factor was
    // pivoted.
    auto uAt = [&](int i) { return ipvt ? u[ipvt[i - 1] - 1] : u[i - 1]; };

    // Position of the n-th diagonal element, where packed column j holds m - j + 1 elements. For m
    // = 4 and n = 3 the columns hold 4, 3 and 2, and the result is 8.
    int jj = (n * (2 * m - n + 1)) / 2 - (m - n);
    int l = jj;
    for (int i = n; i <= m; ++i) {
        // The last column is worked on in w, which also collects the fill-in from the rotations
        // below.
        w[i - 1] = s[l - 1];
        ++l;
    }

    /* Rotate v into a multiple of the n-th unit vector. */
    for (int nmj = 1; nmj <= n - 1; ++nmj) {
        const int j = n - nmj;
        jj -= m - j + 1;
        w[j - 1] = 0.0;
        // No rotation is needed, and the zero left in v is itself the code for the identity in
        // crvnl2_Fast.
        if (v[j - 1] == 0.0) continue;
        double cs, sn, tau;
        // Dividing the smaller magnitude by the larger keeps the ratio within 1. Here v[j] is
        // nonzero, so neither branch divides by zero.
        if (fabs(v[n - 1]) < fabs(v[j - 1])) {
            const double cotan = v[n - 1] / v[j - 1];
            sn = 0.5 / sqrt(0.25 + 0.25 * cotan * cotan);
            cs = sn * cotan;
            tau = 1.0;
            // One number stores the rotation: a magnitude above 1 is the reciprocal of the cosine,
            // otherwise it is the sine. With v[n] = 3 and v[j] = 4 the cosine is 0.6 and tau is
            // 1.667. Where the reciprocal would overflow, tau stays 1, meaning cosine 0.
            if (fabs(cs) * kGiant > 1.0) tau = 1.0 / cs;
        } else {
            const double tn = v[j - 1] / v[n - 1];
            cs = 0.5 / sqrt(0.25 + 0.25 * tn * tn);
            sn = cs * tn;
            tau = sn;
        }
        v[n - 1] = sn * v[j - 1] + cs * v[n - 1];
        v[j - 1] = tau;
        l = jj;
        for (int i = j; i <= m; ++i) {
            const double temp = cs * s[l - 1] - sn * w[i - 1];
            w[i - 1] = sn * s[l - 1] + cs * w[i - 1];
            s[l - 1] = temp;
            ++l;
        }
    }

    // v now has just its n-th component left, so the whole rank-one term falls on the last column,
    // held in w.
    for (int i = 1; i <= m; ++i) w[i - 1] += v[n - 1] * uAt(i);

    /* Eliminate the spike. */
    *sing = 0;
    // The second sweep runs forward from the first diagonal, where the backward sweep left jj. It
    // rotates w against each diagonal to restore the triangular form.
    for (int j = 1; j <= n - 1; ++j) {
        if (w[j - 1] != 0.0) {
            double cs, sn, tau;
            if (fabs(s[jj - 1]) < fabs(w[j - 1])) {
                const double cotan = s[jj - 1] / w[j - 1];
                sn = 0.5 / sqrt(0.25 + 0.25 * cotan * cotan);
                cs = sn * cotan;
                tau = 1.0;
                if (fabs(cs) * kGiant > 1.0) tau = 1.0 / cs;
            } else {
                const double tn = w[j - 1] / s[jj - 1];
                cs = 0.5 / sqrt(0.25 + 0.25 * tn * tn);
                sn = cs * tn;
                tau = sn;
            }
            l = jj;
            for (int i = j; i <= m; ++i) {
                const double temp = cs * s[l - 1] + sn * w[i - 1];
                w[i - 1] = -sn * s[l - 1] + cs * w[i - 1];
                s[l - 1] = temp;
                ++l;
            }
            // The element just eliminated is zero, so its place holds the rotation code, in the
            // same form as in v.
            w[j - 1] = tau;
        }
        // A zero diagonal is only reported; the update is still carried through to the end.
        if (s[jj - 1] == 0.0) *sing = 1;
        jj += m - j + 1;
    }

    l = jj;
    for (int i = n; i <= m; ++i) {
        s[l - 1] = w[i - 1];
        ++l;
    }
    if (s[jj - 1] == 0.0) *sing = 1;
}

/* ---- the update's rotations applied to a matrix ------------------------- */

extern "C" void crvnl2_Fast(int m, int n, double* a, int lda, const double* v, const double* w)
{
    // Both sweeps must follow the order used in crvnl3_Fast, descending for v and ascending for w.
    // Every rotation shares column n, so a different order gives a different product.
    for (int nmj = 1; nmj <= n - 1; ++nmj) {
        const int j = n - nmj;
        double cs, sn;
        // Decodes tau. The root can be taken as positive because the encoder makes the sine
        // positive whenever it stores a reciprocal cosine, and the cosine positive whenever it
        // stores a sine.
        if (fabs(v[j - 1]) > 1.0) {
            cs = 1.0 / v[j - 1];
            sn = sqrt(1.0 - cs * cs);
        } else {
            sn = v[j - 1];
            cs = sqrt(1.0 - sn * sn);
        }
        for (int i = 1; i <= m; ++i) {
            const double temp = cs * at(a, lda, i, j) - sn * at(a, lda, i, n);
            at(a, lda, i, n) = sn * at(a, lda, i, j) + cs * at(a, lda, i, n);
            at(a, lda, i, j) = temp;
        }
    }
    for (int j = 1; j <= n - 1; ++j) {
        double cs, sn;
        if (fabs(w[j - 1]) > 1.0) {
            cs = 1.0 / w[j - 1];
            sn = sqrt(1.0 - cs * cs);
        } else {
            sn = w[j - 1];
            cs = sqrt(1.0 - sn * sn);
        }
        for (int i = 1; i <= m; ++i) {
            const double temp = cs * at(a, lda, i, j) + sn * at(a, lda, i, n);
            at(a, lda, i, n) = -sn * at(a, lda, i, j) + cs * at(a, lda, i, n);
            at(a, lda, i, j) = temp;
        }
    }
}

/* ---- difference Jacobian by reverse communication ----------------------- */

namespace {

// Phase of the current column, kept in is[1] between calls.
enum { kForward = 0, kCentral = 1, kBackward = 2 };

/* Moves unknown j to its next difference point and asks for the residual. */
void perturb(int* state, double* x, const double* nominal, double* rs, const int* is)
{
    const int j = is[0];
    const double eta = rs[2];
    const double xj = x[j - 1];
    double h;
    if (nominal)
        h = eta * (fabs(xj) > nominal[j - 1] ? fabs(xj) : nominal[j - 1]);
    else
        h = fabs(xj) > 1.0 ? eta * fabs(xj) : eta;
    // With a zero nominal value and a zero unknown the product vanishes, and the difference
    // quotient would divide by it.
    if (h == 0.0) h = eta;
    // The old value is kept whole, since adding and subtracting h again need not return the same
    // number.
    rs[0] = xj;
    rs[1] = h;
    // The backward and central phases both step down by h.
    x[j - 1] = is[1] == kForward ? xj + h : xj - h;
    *state = 1;
}

} // namespace

extern "C" void crvnl5_Fast(int* state, int n, int m, double* x, double* fvec, double* fjac,
                            int ldfjac, int ml, int mu, const double* nominal, double* wa1,
                            double* wa2, double* rs, int* is, int slow, int log,
                            const char* const* names, int check)
{
    /* Every caller in this runtime asks for the dense Jacobian (ml = mu =
     * n - 1); band grouping is never needed. */
    (void)ml;
    (void)mu;
    (void)wa2;
    if (*state == 0) {
        // The smaller relative step is the square root of the rounding unit; the slow mode takes a
        // larger one for its two-sided difference.
        rs[2] = slow ? 1e-6 : 1.4901161193847656e-8;
        // On the first call fvec must hold the residual at the unperturbed point. The copy is the
        // base of every quotient and is put back at the end.
        for (int i = 0; i < m; ++i) wa1[i] = fvec[i];
        is[0] = 1;
        is[1] = kForward;
        perturb(state, x, nominal, rs, is);
        return;
    }

    /* A state word that does not belong to a difference Jacobian in
     * progress cannot name a column to restore. */
    if (is[0] < 1 || is[0] > n) {
        *state = 2;
        return;
    }
    // On re-entry, state 1 means that the residual was evaluated; any other nonzero value is taken
    // as a failed evaluation.
    const bool good = *state == 1;
    const int j = is[0];
    const double h = rs[1];
    // Restored before any decision, so every exit below leaves x intact and a second perturbation
    // of this column starts from the original value.
    x[j - 1] = rs[0];
    char line[700];

    switch (is[1]) {
    case kForward:
        // The residual may be undefined on one side only, so a failure is answered with a point on
        // the other side.
        if (!good) {
            is[1] = kBackward;
            perturb(state, x, nominal, rs, is);
            return;
        }
        // Must run before the quotients are stored, as fjac still holds the supplied Jacobian. A
        // difference is reported above a thousandth of the column's absolute sum.
        if (check && log && !slow) {
            double sum = 0.0;
            for (int i = 1; i <= m; ++i) sum += fabs(at(fjac, ldfjac, i, j));
            for (int i = 1; i <= m; ++i) {
                const double present = at(fjac, ldfjac, i, j);
                const double forward = (fvec[i - 1] - wa1[i - 1]) / h;
                if (fabs(present - forward) > 0.001 * sum) {
                    sprintfC(line, "Jacobian element(%d %.400s,%d)= is %g [analytic] or %g [sum=%g]",
                             j, nameOf(names, j, ""), i, present, forward, sum);
                    CorvsimMessage(line);
                }
            }
        }
        for (int i = 1; i <= m; ++i) at(fjac, ldfjac, i, j) = (fvec[i - 1] - wa1[i - 1]) / h;
        // The forward quotient waits in fjac while the residual on the other side is requested.
        if (slow) {
            is[1] = kCentral;
            perturb(state, x, nominal, rs, is);
            return;
        }
        break;
    case kBackward:
        if (!good) {
            // Neither side could be evaluated. The base residual is put back and state 2 tells the
            // caller that the Jacobian is incomplete.
            for (int i = 0; i < m; ++i) fvec[i] = wa1[i];
            *state = 2;
            return;
        }
        for (int i = 1; i <= m; ++i) at(fjac, ldfjac, i, j) = -(fvec[i - 1] - wa1[i - 1]) / h;
        break;
    default: /* second half of a central difference */
        // If the second evaluation failed, the forward quotient already in fjac stands as the
        // result.
        if (good) {
            double sum = 0.0;
            for (int i = 1; i <= m; ++i) sum += fabs(at(fjac, ldfjac, i, j));
            for (int i = 1; i <= m; ++i) {
                const double forward = at(fjac, ldfjac, i, j);
                const double backward = -(fvec[i - 1] - wa1[i - 1]) / h;
                if (log && fabs(backward - forward) > 0.001 * sum) {
                    sprintfC(line, "Jacobian element(%d %.400s,%d)= is %g or %g [sum=%g]", j,
                             nameOf(names, j, ""), i, forward, backward, sum);
                    CorvsimMessage(line);
                }
                // The mean of both quotients is the central difference. For a square at x = 3 with
                // h = 0.1 they are 6.1 and 5.9, giving 6.
                at(fjac, ldfjac, i, j) = 0.5 * backward + 0.5 * forward;
            }
        }
        break;
    }

    // After the last column the caller gets its original residual back, and state 0 says that no
    // further evaluation is wanted.
    if (j >= n) {
        for (int i = 0; i < m; ++i) fvec[i] = wa1[i];
        *state = 0;
        return;
    }
    is[0] = j + 1;
    is[1] = kForward;
    perturb(state, x, nominal, rs, is);
}
