/* statesl: dynamic state selection (Linux build only). Pivoted LU
 * factorisations choose which candidates the constraints compute; the pivot
 * search weighs rows and columns outside the current choice by 0.9, so a new
 * choice must be clearly better before it replaces the old one. The pivot
 * lists, marks and flag words that carry this hysteresis between calls are
 * the caller's arrays. Shared state read: the integer run-setting block
 * through the holder (word 3: an evaluation for a Jacobian, in which no
 * change is reported; word 6: the change request written between events). */
#include "statesl.h"

#if !VRX_WINDOWS_BUILD

#include <math.h>
#include <string.h>

#include "lapack_decls.h"

#include "kxaux.h"
#include "kxruntime.h"
#include "kxruntime_text.h"

namespace {

const int kOne = 1;
const double kWeight = STATESL_PIVOT_WEIGHT;
/* Below this magnitude a pivot beyond the equations that must be kept
 * counts as zero. */
const double kRedundantPivotFloor = 1e-8;

/* Words of the integer run-setting block. */
const int kPurposeWord = 3;   /* non-zero while Jacobians are evaluated */
const int kReselectWord = 6;  /* set to request a new selection */

inline double& at(double* a, int ld, int i, int j) { return a[(ptrdiff_t)(j - 1) * ld + (i - 1)]; }
inline double at(const double* a, int ld, int i, int j) {
    return a[(ptrdiff_t)(j - 1) * ld + (i - 1)];
}

inline void swapInt(int* v, int i, int j) {
    const int t = v[i];
    v[i] = v[j];
    v[j] = t;
}

/* Jacobian evaluations and linearisations must see a fixed selection. */
bool jacobianInProgress() {
    const int* words = getBasicICorvsimStruct();
    return words && words[kPurposeWord] != 0;
}

const int kPivotBit = 1 << 30; /* above any candidate index */

/* For each of `size` candidates, slots[i] = 1 when candidate i+1 ends in one
 * of the first `count` positions after the interchanges k <-> p(k) of a
 * pivot list, else 0. A zero entry ends the list early; the positions it
 * leaves hold no pivot. Works in place: slots first follow the interchanges,
 * then carry a flag bit beside their value. */
void pivotMembership(int count, int size, const int* p, int* slots) {
    for (int i = 0; i < size; ++i) slots[i] = i;
    int valid = 0;
    for (int k = 1; k <= count && k <= size; ++k) {
        const int other = p[k - 1];
        if (other == 0) break;
        if (other >= 1 && other <= size) swapInt(slots, k - 1, other - 1);
        valid = k;
    }
    for (int k = 0; k < valid; ++k) slots[slots[k] & ~kPivotBit] |= kPivotBit;
    for (int i = 0; i < size; ++i) slots[i] = (slots[i] & kPivotBit) ? 1 : 0;
}

/* Marks (1) the candidates outside the selection of pivot list p; a list
 * whose first entry is 0 holds no selection yet, and nothing is marked. */
void findPhyst(int count, int size, const int* p, int* marks) {
    if (size <= 0) return;
    if (count <= 0 || p[0] == 0) {
        for (int i = 0; i < size; ++i) marks[i] = 0;
        return;
    }
    pivotMembership(count, size, p, marks);
    for (int i = 0; i < size; ++i) marks[i] = 1 - marks[i];
}

void findPFullhyst(int count, int m, int n, const int* rows, const int* cols, int* rowMarks,
                   int* colMarks) {
    findPhyst(count, m, rows, rowMarks);
    findPhyst(count, n, cols, colMarks);
}

/* Transposes J (n x m, leading dimension m) into work (m x n); with nominal
 * values each candidate's row is divided by its nominal and normalised by
 * 1 + its magnitude sum. */
void CopyOrigToScaledNew(const double* J, double* work, int n, int m, const double* nominal) {
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= m; ++j) at(work, m, j, i) = at(J, m, i, j);
    if (!nominal) return;
    for (int j = 1; j <= m; ++j) {
        double sum = 0.0;
        for (int i = 1; i <= n; ++i) {
            at(work, m, j, i) /= nominal[j - 1];
            sum += fabs(at(work, m, j, i));
        }
        for (int i = 1; i <= n; ++i) at(work, m, j, i) /= 1.0 + sum;
    }
}

/* The q-th (1-based) entry, in increasing order, that is not a pivot; 0 when
 * there is none. */
int nthNonPivot(const int* isPivot, int size, int q) {
    for (int i = 0; i < size; ++i)
        if (!isPivot[i] && --q == 0) return i + 1;
    return 0;
}

int minOf3(int a, int b, int c) {
    const int ab = a < b ? a : b;
    return ab < c ? ab : c;
}

} // namespace

/* ======================================================================== */
/* Weighted factorisations                                                   */
/* ======================================================================== */

/* Argument errors come back as a negative INFO, which the callers turn into
 * their own report; the library's error hook would end the host process. */
static bool checkFactorArgs(int M, int N, int ld, int* info) {
    *info = 0;
    if (M < 0)
        *info = -1;
    else if (N < 0)
        *info = -2;
    else if (ld < (M > 1 ? M : 1))
        *info = -4;
    return *info == 0 && M != 0 && N != 0;
}

extern "C" void dgetf2Dummy_(const int* m, const int* n, double* a, const int* lda, int* ipiv,
                             int* marks, int* info) {
    const int M = *m, N = *n, ld = *lda;
    if (!checkFactorArgs(M, N, ld, info)) return;

    const int mn = M < N ? M : N;
    for (int j = 1; j <= mn; ++j) {
        double best = -1.0;
        int jp = j;
        for (int i = j; i <= M; ++i) {
            double v = fabs(at(a, ld, i, j));
            if (marks && marks[i - 1]) v *= kWeight;
            if (v > best) {
                best = v;
                jp = i;
            }
        }
        ipiv[j - 1] = jp;
        if (marks) swapInt(marks, jp - 1, j - 1);
        if (at(a, ld, jp, j) != 0.0) {
            if (jp != j) dswap_(&N, &at(a, ld, j, 1), &ld, &at(a, ld, jp, 1), &ld);
            if (j < M) {
                const int rows = M - j;
                const double r = 1.0 / at(a, ld, j, j);
                dscal_(&rows, &r, &at(a, ld, j + 1, j), &kOne);
            }
        } else if (*info == 0) {
            *info = j;
        }
        if (j < mn) {
            const int rows = M - j, cols = N - j;
            const double minusOne = -1.0;
            dger_(&rows, &cols, &minusOne, &at(a, ld, j + 1, j), &kOne, &at(a, ld, j, j + 1), &ld,
                  &at(a, ld, j + 1, j + 1), &ld);
        }
    }
}

extern "C" void dgetrfDummy_(const int* m, const int* n, double* a, const int* lda, int* ipiv,
                             int* marks, int* info) {
    const int M = *m, N = *n, ld = *lda;
    if (!checkFactorArgs(M, N, ld, info)) return;

    const int mn = M < N ? M : N;
    const int ispec = 1, none = -1;
    const int nb = ilaenv_(&ispec, "DGETRF", " ", &M, &N, &none, &none, 6, 1);
    if (nb <= 1 || nb >= mn) {
        dgetf2Dummy_(m, n, a, lda, ipiv, marks, info);
        return;
    }
    const double one = 1.0, minusOne = -1.0;
    for (int j = 1; j <= mn; j += nb) {
        const int jb = (mn - j + 1) < nb ? (mn - j + 1) : nb;
        const int rows = M - j + 1;
        int iinfo = 0;
        dgetf2Dummy_(&rows, &jb, &at(a, ld, j, j), lda, &ipiv[j - 1],
                     marks ? marks + (j - 1) : nullptr, &iinfo);
        if (*info == 0 && iinfo > 0) *info = iinfo + j - 1;
        const int last = (M < j + jb - 1) ? M : j + jb - 1;
        for (int i = j; i <= last; ++i) ipiv[i - 1] += j - 1;
        const int left = j - 1, k2 = j + jb - 1;
        dlaswp_(&left, a, lda, &j, &k2, ipiv, &kOne);
        if (j + jb <= N) {
            const int cols = N - j - jb + 1;
            dlaswp_(&cols, &at(a, ld, 1, j + jb), lda, &j, &k2, ipiv, &kOne);
            dtrsm_("L", "L", "N", "U", &jb, &cols, &one, &at(a, ld, j, j), lda,
                   &at(a, ld, j, j + jb), lda, 1, 1, 1, 1);
            if (j + jb <= M) {
                const int below = M - j - jb + 1;
                dgemm_("N", "N", &below, &cols, &jb, &minusOne, &at(a, ld, j + jb, j), lda,
                       &at(a, ld, j, j + jb), lda, &one, &at(a, ld, j + jb, j + jb), lda, 1, 1);
            }
        }
    }
}

extern "C" void dgeff2Dummy_(const int* m, const int* n, const int* r, const int* t, const int* k,
                             double* a, const int* lda, int* ipiv, int* jpiv, int* rowMarks,
                             int* colMarks, int* info) {
    const int M = *m, N = *n, R = *r, T = *t, K = *k, ld = *lda;
    const int mn = M < N ? M : N;
    *info = 0;
    if (M < 0)
        *info = -1;
    else if (N < 0)
        *info = -2;
    else if (K < 0 || K > mn)
        *info = -4;
    else if (ld < (M > 1 ? M : 1))
        *info = -6;
    else if (R < 0 || R > K)
        *info = -3;
    if (*info != 0) return;

    for (int s = 1; s <= K; ++s) {
        const int rowEnd = (s <= T && T < M) ? T : M;
        double best = -1.0;
        int ip = s, jp = s;
        for (int i = s; i <= rowEnd; ++i) {
            for (int j = s; j <= N; ++j) {
                double v = (s <= R && j > R) ? 0.0 : fabs(at(a, ld, i, j));
                if (rowMarks && rowMarks[i - 1]) v *= kWeight;
                if (colMarks && colMarks[j - 1]) v *= kWeight;
                if (v > best) {
                    best = v;
                    ip = i;
                    jp = j;
                }
            }
        }
        ipiv[s - 1] = ip;
        jpiv[s - 1] = jp;
        if (rowMarks) swapInt(rowMarks, ip - 1, s - 1);
        if (colMarks) swapInt(colMarks, jp - 1, s - 1);
        const double pivot = at(a, ld, ip, jp);
        const bool nonZero = s <= T ? pivot != 0.0 : fabs(pivot) > kRedundantPivotFloor;
        if (nonZero) {
            if (ip != s) dswap_(&N, &at(a, ld, s, 1), &ld, &at(a, ld, ip, 1), &ld);
            if (jp != s) dswap_(&M, &at(a, ld, 1, s), &kOne, &at(a, ld, 1, jp), &kOne);
            if (s < M) {
                const int rows = M - s;
                const double rec = 1.0 / at(a, ld, s, s);
                dscal_(&rows, &rec, &at(a, ld, s + 1, s), &kOne);
            }
        } else if (*info == 0) {
            *info = s;
        }
        if (s < mn) {
            const int rows = M - s, cols = N - s;
            const double minusOne = -1.0;
            dger_(&rows, &cols, &minusOne, &at(a, ld, s + 1, s), &kOne, &at(a, ld, s, s + 1), &ld,
                  &at(a, ld, s + 1, s + 1), &ld);
        }
    }
}

/* ======================================================================== */
/* Selection among candidates                                                */
/* ======================================================================== */

extern "C" void ComputeP2(const double* J, double* work, int n, int a, int m, int* iw, double* Pm,
                          const double* nominal) {
    int* marks = iw + m;
    CopyOrigToScaledNew(J, work, n, m, nominal);
    findPhyst(n, m, iw, marks);
    int info = 0;
    dgetrfDummy_(&m, &n, work, &m, iw, marks, &info);
    if (info != 0) return; /* rank below n: the states stay */

    for (int q = 1; q <= m - a; ++q)
        for (int i = 1; i <= m; ++i) at(Pm, m, i, q) = 0.0;
    int* isPivot = iw + m; /* the marks are spent */
    pivotMembership(n, m, iw, isPivot);
    for (int q = 1; q <= m - n; ++q) {
        const int c = nthNonPivot(isPivot, m, q);
        if (c == 0) break;
        at(Pm, m, c, q) = nominal ? 1.0 / nominal[c - 1] : 1.0;
    }
}

extern "C" void ComputeP(const double* J, double* work, int n, int a, int m, int* iw, double* Pm) {
    ComputeP2(J, work, n, a, m, iw, Pm, nullptr);
}

extern "C" int CheckP2(const double* J, double* work, int n, int m, int* iw, const double* Pm,
                       const double* nominal) {
    if (jacobianInProgress()) return 0;
    int* marks = iw + m;
    int* test = iw + 2 * m;
    memcpy(test, iw, sizeof(int) * (size_t)m);
    CopyOrigToScaledNew(J, work, n, m, nominal);
    findPhyst(n, m, iw, marks);
    int info = 0;
    dgetrfDummy_(&m, &n, work, &m, test, marks, &info);
    if (info != 0) return 1;

    /* The states the test would choose must be those that Pm selects. */
    int* isPivot = marks;
    pivotMembership(n, m, test, isPivot);
    for (int q = 1; q <= m - n; ++q) {
        const int c = nthNonPivot(isPivot, m, q);
        if (c == 0) break;
        if (at(Pm, m, c, q) == 0.0) return 1;
    }
    return 0;
}

extern "C" int CheckP(const double* J, double* work, int n, int m, int* iw, const double* Pm) {
    return CheckP2(J, work, n, m, iw, Pm, nullptr);
}

/* ======================================================================== */
/* Linear constraint sets with conditional rows                              */
/* ======================================================================== */

namespace {

inline int* rowCountWord(int* iw, int m) { return iw + 3 * m; }
inline int* rowMark(int* iw, int m, int i) { return iw + 3 * m + i; } /* i = a+1 ... e */

bool rowNonZero(const double* A, int m, int i) {
    for (int j = 1; j <= m; ++j)
        if (!(at(A, m, i, j) == 0.0)) return true; /* NaN counts as non-zero */
    return false;
}

/* Common part of DummyLinearVar1 and 1a; v and ch may be null. */
void compactConditionalRows(int recompute, double* A, double* v, int a, int e, int m, int* iw,
                            double* ch) {
    if (recompute) {
        int n = a;
        for (int i = a + 1; i <= e; ++i) {
            const int nonZero = rowNonZero(A, m, i) ? 1 : 0;
            if (ch) {
                ch[i - a - 1] = (nonZero && !*rowMark(iw, m, i)) ? 1.0 : 0.0;
                ch[e - a + i - a - 1] = 0.0;
            }
            *rowMark(iw, m, i) = nonZero;
            n += nonZero;
        }
        *rowCountWord(iw, m) = n;
    }
    if (*rowCountWord(iw, m) == e) return;
    int to = a;
    for (int i = a + 1; i <= e; ++i) {
        if (!*rowMark(iw, m, i)) continue;
        if (++to == i) continue;
        for (int j = 1; j <= m; ++j) at(A, m, to, j) = at(A, m, i, j);
        if (v) v[to - 1] = v[i - 1];
    }
}

/* Rows n+1 ... m of A become the transposed selection columns of Pm. */
void fillSelectionRows(double* A, int n, int m, const double* Pm) {
    for (int q = 1; q <= m - n; ++q)
        for (int j = 1; j <= m; ++j) at(A, m, n + q, j) = at(Pm, m, j, q);
}

} // namespace

extern "C" void DummyLinearVar1(int recompute, double* A, double*, double*, int a, int e, int m,
                                int* iw) {
    compactConditionalRows(recompute, A, nullptr, a, e, m, iw, nullptr);
}

extern "C" void DummyLinearVar1a(int recompute, double* A, double*, double* v, int a, int e, int m,
                                 int* iw, double*, double* ch) {
    compactConditionalRows(recompute, A, v, a, e, m, iw, ch);
}

extern "C" void DummyLinearVar2a(double* A, double* work, double* y, int a, int, int m, int* iw,
                                 double* Pm, const double* x, double* z) {
    const int n = *rowCountWord(iw, m);
    ComputeP(A, work, n, a, m, iw, Pm);
    const int cols = m - a;
    const double one = 1.0, zero = 0.0;
    if (cols > 0) dgemv_("T", &m, &cols, &one, Pm, &m, x, &kOne, &zero, z, &kOne, 1);
    fillSelectionRows(A, n, m, Pm);
    for (int q = 1; q <= m - n; ++q) y[n + q - 1] = z[q - 1];
}

extern "C" void DummyLinearVar2b(double* A, double* work, double* y, int, int a, int m, int* iw,
                                 double* Pm, const double* z) {
    const int n = *rowCountWord(iw, m);
    if (CheckP(A, work, n, m, iw, Pm) == 1) {
        int* words = getBasicICorvsimStruct();
        if (words) words[kReselectWord] = 1;
    }
    if (n != a) fillSelectionRows(A, n, m, Pm);
    for (int q = 1; q <= m - n; ++q) y[n + q - 1] = z[q - 1];
}

extern "C" void DummyLinearVar2c(double* A, double* work, double* y, int a, int e, int m, int* iw,
                                 double* Pm, const double* x, double* z, double* ch) {
    int position = a; /* compacted position of the row */
    for (int i = a + 1; i <= e; ++i) {
        if (!*rowMark(iw, m, i)) continue;
        ++position;
        if (ch[i - a - 1] == 0.0) continue;
        double product = 0.0;
        for (int j = 1; j <= m; ++j) product += at(A, m, position, j) * x[j - 1];
        if (product == 0.0) ch[i - a - 1] = 0.0;
        ch[e - a + i - a - 1] = product;
        y[position - 1] = product;
    }
    DummyLinearVar2a(A, work, y, a, e, m, iw, Pm, x, z);
}

/* ======================================================================== */
/* Redundant systems                                                         */
/* ======================================================================== */

namespace {

/* The areas of the integer work P of a redundant system. */
struct FullLists {
    int* rows;     /* k0 row pivots */
    int* cols;     /* k0 column pivots */
    int* rowMarks; /* m, scratch */
    int* colMarks; /* n, scratch */
    int* testRows; /* k0 */
    int* testCols; /* k0 */
};

FullLists fullLists(int* P, int m, int n, int k0) {
    return {P, P + k0, P + 2 * k0, P + 2 * k0 + m, P + 2 * k0 + m + n, P + 3 * k0 + m + n};
}

int countBit(const int* words, int count, int bit) {
    int c = 0;
    for (int i = 0; i < count; ++i)
        if (words[i] & bit) ++c;
    return c;
}

void markChanges(int* words, int count) {
    const bool countChanged = countBit(words, count, STATESL_SELECTED) !=
                              countBit(words, count, STATESL_SELECTED_BEFORE);
    for (int i = 0; i < count; ++i) {
        const int low = words[i] & 7;
        if (low == (STATESL_COMPUTED | STATESL_SELECTED) ||
            low == (STATESL_COMPUTED | STATESL_SELECTED_BEFORE)) {
            words[i] |= STATESL_CHANGED;
            if (countChanged) words[i] |= STATESL_COUNT_CHANGED;
        }
        words[i] |= STATESL_COMPUTED;
    }
}

/* Copies J into work and factorises it with the weighted complete pivoting,
 * the marks taken from the current lists; returns INFO. */
int factoriseRedundant(const double* J, double* work, int ldJ, int m, int n, int t, int K, int R,
                       const FullLists& L, int* rowList, int* colList) {
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i) at(work, m, i, j) = at(J, ldJ, i, j);
    findPFullhyst(K, m, n, L.rows, L.cols, L.rowMarks, L.colMarks);
    int info = 0;
    const int ld = m > 1 ? m : 1;
    dgeff2Dummy_(&m, &n, &R, &t, &K, work, &ld, rowList, colList, L.rowMarks, L.colMarks, &info);
    return info;
}

} // namespace

extern "C" void ComputePfull3(const double* J, double* work, int ldJ, int m, int n, int t, int k0,
                              int R, int* P, int* F, double* Pmat, const double* x, double* y) {
    const int K = minOf3(k0, m, n);
    const FullLists L = fullLists(P, m, n, k0);
    const int info = factoriseRedundant(J, work, ldJ, m, n, t, K, R, L, L.rows, L.cols);
    if (info != 0 && info <= t) {
        char text[128];
        if (info > 0)
            sprintfC(text, "Redundant linear system was too singular, rank=%d\n", info - 1);
        else
            sprintfC(text, "Internal error for redundant system argument=%d\n", info);
        CorvsimError(text);
    }
    const int rank = info == 0 ? K : info - 1;
    for (int k = rank; k < k0; ++k) L.rows[k] = L.cols[k] = 0;

    int* rowWords = F;
    int* colWords = F + m;
    for (int i = 0; i < m + n; ++i)
        F[i] = (F[i] & ~(STATESL_SELECTED | STATESL_SELECTED_BEFORE)) |
               ((F[i] & STATESL_SELECTED) ? STATESL_SELECTED_BEFORE : 0) | STATESL_SELECTED;
    int* rowPivot = L.rowMarks; /* the marks are spent */
    int* colPivot = L.colMarks;
    pivotMembership(rank, m, L.rows, rowPivot);
    pivotMembership(rank, n, L.cols, colPivot);
    for (int i = 0; i < m; ++i)
        if (!rowPivot[i]) rowWords[i] &= ~STATESL_SELECTED;
    for (int j = 0; j < n; ++j)
        if (!colPivot[j]) colWords[j] &= ~STATESL_SELECTED;
    const int states = n - rank;
    if (Pmat) {
        for (int q = 1; q <= states; ++q) {
            for (int i = 1; i <= n; ++i) at(Pmat, n, i, q) = 0.0;
            const int c = nthNonPivot(colPivot, n, q);
            if (c != 0) at(Pmat, n, c, q) = 1.0;
        }
    }
    markChanges(rowWords, m);
    markChanges(colWords, n);
    if (Pmat && states > 0) {
        const double one = 1.0, zero = 0.0;
        const int ld = n > 1 ? n : 1;
        dgemv_("T", &n, &states, &one, Pmat, &ld, x, &kOne, &zero, y, &kOne, 1);
    }
}

extern "C" void ComputePfull(const double* J, double* work, int ldJ, int m, int n, int t, int k0,
                             int* P, int* F, double* Pmat, const double* x, double* y) {
    ComputePfull3(J, work, ldJ, m, n, t, k0, 0, P, F, Pmat, x, y);
}

extern "C" int CheckPfull3(const double* J, double* work, int ldJ, int m, int n, int t, int k0,
                           int R, int* P, const int* F) {
    if (jacobianInProgress()) return 0;
    const int K = minOf3(k0, m, n);
    const FullLists L = fullLists(P, m, n, k0);
    const int info = factoriseRedundant(J, work, ldJ, m, n, t, K, R, L, L.testRows, L.testCols);
    if (info != 0 && info <= t) return 1; /* lost rank among the rows to keep */
    const int rank = info == 0 ? K : info - 1;

    const int* rowWords = F;
    const int* colWords = F + m;
    int unselectedRows = 0;
    for (int i = 0; i < m; ++i)
        if (!(rowWords[i] & STATESL_SELECTED)) ++unselectedRows;
    if (unselectedRows != m - rank) return 1;
    int* rowPivot = L.rowMarks;
    int* colPivot = L.colMarks;
    pivotMembership(rank, m, L.testRows, rowPivot);
    pivotMembership(rank, n, L.testCols, colPivot);
    for (int i = 0; i < m; ++i)
        if (!rowPivot[i] && (rowWords[i] & STATESL_SELECTED)) return 1;
    for (int j = 0; j < n; ++j)
        if (!colPivot[j] && (colWords[j] & STATESL_SELECTED)) return 1;
    return 0;
}

extern "C" int CheckPfull(const double* J, double* work, int ldJ, int m, int n, int t, int k0,
                          int* P, const int* F) {
    return CheckPfull3(J, work, ldJ, m, n, t, k0, 0, P, F);
}

/* ======================================================================== */
/* Square systems from a selection                                           */
/* ======================================================================== */

/* The kept equations, then a unit row for each variable that the equations
 * do not compute. At most n rows are written. Rows only move up, so out may
 * be J itself. */
extern "C" void CreateJacFull1(const double* J, int ldJ, double* out, int ldOut, int m, int n,
                               const int* F) {
    int row = 0;
    for (int i = 1; i <= m && row < n; ++i) {
        if (!(F[i - 1] & STATESL_SELECTED)) continue;
        ++row;
        if (out == J && ldOut == ldJ && row == i) continue;
        for (int j = 1; j <= n; ++j) at(out, ldOut, row, j) = at(J, ldJ, i, j);
    }
    for (int j = 1; j <= n && row < n; ++j) {
        if (F[m + j - 1] & STATESL_SELECTED) continue;
        ++row;
        for (int l = 1; l <= n; ++l) at(out, ldOut, row, l) = l == j ? 1.0 : 0.0;
    }
}

extern "C" void CreateJacFull(const double* J, double* out, int ldJ, int m, int n, const int* F) {
    CreateJacFull1(J, ldJ, out, n, m, n, F);
}

extern "C" void CreateJacFullLin(double* A, double* b, const double* s, int ldA, int m, int n,
                                 const int* F) {
    int row = 0;
    for (int i = 0; i < m && row < n; ++i)
        if (F[i] & STATESL_SELECTED) b[row++] = b[i];
    if (row < n && !s) CorvsimError("Unexpected loss of rank for linear system.");
    CreateJacFull1(A, ldA, A, ldA, m, n, F);
    for (int q = 0; row < n; ++q) b[row++] = s[q];
}

extern "C" void NonLinearRoutine(int m, int n, double* out, const int* F, const double* res,
                                 const double* Pmat, const double* y, const double* s) {
    int row = 0;
    for (int i = 0; i < m && row < n; ++i)
        if (F[i] & STATESL_SELECTED) out[row++] = res[i];
    if (!Pmat) return;
    for (int q = 1; row < n; ++q) {
        double sum = 0.0;
        for (int l = 1; l <= n; ++l) sum += y[l - 1] * at(Pmat, n, l, q);
        out[row++] = sum - s[q - 1];
    }
}

#endif /* !VRX_WINDOWS_BUILD */
