/* kxopt: the constrained least-squares optimiser of the initial-value
 * calculation. A sequential quadratic programming method for few variables
 * (finite-difference gradients, an LDL' quasi-Newton matrix, subproblems
 * solved as least-distance problems over non-negative least squares) that
 * works by reverse communication: the caller evaluates every function.
 *
 * Nothing is allocated: all arrays live in the caller's two work arrays,
 * every scalar that must survive between calls in the current simulator
 * instance (field kxopt), so an instance runs one optimisation at a time.
 * Failures are recorded through rperrt_ (code in optimiserErrorCode, text
 * in amatError). All routines take every argument by address; arrays and
 * positions are 1-based in the comments, integer results 0 or 1. */
#ifndef KXOPT_H
#define KXOPT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Lengths of the work arrays of rpmmos_ for n variables and m functions.
 * The real work is handed over zero-filled before the first call. */
#define KX_OPT_REALS(n, m) (11 * (m) + 4 * (m) * (n) + 5 * (n) * (n) + 29 * (n) + 24)
#define KX_OPT_INTEGERS(n, m) (2 * ((n) + (m) + 1))

/* Real work the SQP core (rpsls1_) needs for n variables, mc constraints of
 * which meq are equalities. */
#define KX_OPT_SQP_REALS(n, mc, meq)                                                            \
    (3 * ((n) + 1) * ((n) + 1) + ((mc) + 8) * ((n) + 1) + 2 * (mc) +                            \
     (((meq) * ((n) + 1)) > ((n) + 1) ? ((meq) * ((n) + 1)) : ((n) + 1)) +                      \
     ((n) + 2) * ((mc) - (meq) + 2 * ((n) + 1) + 2) + 2 * ((mc) - (meq) + 2 * ((n) + 1)))

/* Function kinds. */
enum { KX_OPT_MINIMIZE = 0, KX_OPT_INEQUALITY = 1, KX_OPT_EQUALITY = 2 };

/* Requests returned in *mode. */
enum {
    KX_OPT_NEW_ITERATION = 1, /* evaluate f at the new x (a new iteration) */
    KX_OPT_LINE_SEARCH = 2,   /* evaluate f at the new x (same iteration) */
    KX_OPT_DIFFERENCE = 3,    /* evaluate f at x (a difference-quotient point) */
    KX_OPT_FINISHED = 4       /* converged, or failed with a recorded code */
};

/* Minimises f of kind 0 (several: their smooth maximum) subject to f = 1
 * (kind 2) and f <= 1 (kind 1) and xl <= x <= xu.
 * x (n, in/out), f (m) the function values at the x of the last return,
 * kinds (m), acc the accuracy, *maxit in: the iteration limit, out: the
 * iterations done, delta the relative difference step (<= 0 default),
 * typ (n) typical magnitudes (first element <= 0: all set to 1), igrad 1
 * forward, 2 central differences, iprint unused, *mode 0 on the first call
 * (f at the start point), afterwards the value returned, w and iw of the
 * lengths above. Returns 1 after a recorded failure, else 0; the run is over
 * when *mode comes back 4. */
int rpmmos_(double* x, const int* n, const double* f, const int* m, const int* kinds,
            const double* acc, int* maxit, const double* delta, double* typ, const double* xl,
            const double* xu, const int* igrad, const int* iprint, int* mode, double* w, int* iw);

/* Difference gradients of the objective (g, n) and of the mc constraints (A,
 * leading dimension max(mc, 1)), one displaced variable per call; *state 0
 * starts a gradient and comes back 0 when it is complete. Forward: f0, c0
 * the objective and negated constraint values at the base point, f, c1 at
 * the displaced point. Central: fp, cp at x + h, fm, cm at x - h. */
int rpmmo1_(double* x, const int* n, const double* f0, const double* f, const double* c0,
            const double* c1, const int* mc, double* typ, const double* delta, double* g,
            double* A, int* state);
int rpmmo2_(double* x, const int* n, const double* fm, const double* fp, const double* cm,
            const double* cp, const int* mc, double* typ, const double* delta, double* g,
            double* A, int* state);

/* The SQP driver: minimises f subject to c(1..meq) = 0, c(meq+1..mc) >= 0,
 * xl <= x <= xu, given g (n) and the constraint Jacobian A (la x (n + 1),
 * column n + 1 zero). *mode 0 first call (*iter the iteration limit), then
 * -1 gradients required, 1 function values required, anything else
 * finished. w (lw reals, at least KX_OPT_SQP_REALS), jw (mc - meq + 2n + 2
 * integers). rpsls2_ is its body. */
int rpsls1_(const int* mc, const int* meq, const int* la, const int* n, double* x,
            const double* xl, const double* xu, const double* f, const double* c,
            const double* g, const double* A, const double* acc, int* iter, int* mode, double* w,
            const int* lw, int* jw);
int rpsls2_(const int* mc, const int* meq, const int* la, const int* n, double* x,
            const double* xl, const double* xu, const double* f, const double* c,
            const double* g, const double* A, const double* acc, int* iter, int* mode, double* w,
            const int* lw, int* jw);

/* The quadratic subproblem in nv variables (n or n + 1) with the factor R
 * (upper triangle, leading dimension n1 = n + 1), transformed gradient y:
 * minimise |R s + y| subject to A s + c (= 0 for the first meq, >= 0 for
 * the others), u <= s <= v. Multipliers r: mc constraints, nv lower bounds,
 * nv upper bounds. w: scratch of max(n1, meq n1) + mineq n1 + (n1 + 1)
 * (mineq + 2) + 2 mineq + meq reals with mineq = mc - meq + 2 n1, jw mineq
 * integers. */
int rpllsq_(const int* mc, const int* meq, const int* la, const int* nv, const int* n1,
            const double* A, const double* c, const double* R, const double* y, const double* u,
            const double* v, double* s, double* r, double* w, int* jw);

/* Least distance: minimise |z| subject to E z = d (meq x nv, leading
 * dimension lde) and G z >= h (mg x nv, leading dimension ldg); E, d, G, h
 * are overwritten; d may share storage with lambda (meq + mg), the
 * multipliers. w scratch of meq + (nv - meq + 1) * (mg + 2) + mg reals, jw
 * mg integers. */
int rpldpc_(const int* meq, const int* mg, const int* nv, double* E, const int* lde, double* d,
            double* G, const int* ldg, double* h, double* z, double* znorm, double* lambda,
            double* w, int* jw);
/* Least distance with inequalities: minimise |x| subject to G x >= h (m x n,
 * leading dimension ldg). lambda (m) the multipliers; w scratch of
 * (n + 1) * (m + 2) + m reals, jw m integers. */
int rpldpi_(const int* n, const int* m, const double* G, const int* ldg, const double* h,
            double* x, double* xnorm, double* lambda, double* w, int* jw);
/* Non-negative least squares: minimise |A x - b| over x >= 0, A (M x N,
 * leading dimension mda) and b are overwritten; rnorm the residual norm,
 * wdual (N) the dual vector, zz (M) scratch, index (N). */
int rpnnls_(double* A, const int* mda, const int* M, const int* N, double* b, double* x,
            double* rnorm, double* wdual, double* zz, int* index);

/* Householder transformation (mode 1 construct and apply, 2 apply) of
 * pivot lpivot and elements l1..m of the vector u (stride iue) applied to
 * ncv vectors of c (element stride ice, vector stride icv). */
int rph121_(const int* mode, const int* lpivot, const int* l1, const int* m, double* u,
            const int* iue, double* up, double* c, const int* ice, const int* icv,
            const int* ncv);
/* Givens rotation: construct (c, s, sig) so that [c s; -s c] (a, b) = (sig,
 * 0); apply it to the pair (x, y). */
int rpg111_(const double* a, const double* b, double* c, double* s, double* sig);
int rpg211_(const double* c, const double* s, double* x, double* y);
/* L D L' := L D L' + u u' - v v' (L unit lower triangular, leading
 * dimension ld); u and v are overwritten. */
int rpldlt_(const int* n, const int* ld, double* L, double* D, double* u, double* v);
/* z := a x + y for strided vectors. */
int rpsls3_(const int* n, const double* a, const double* x, const int* incx, const double* y,
            const int* incy, double* z, const int* incz);

#ifdef __cplusplus
}
#endif

#endif /* KXOPT_H */
