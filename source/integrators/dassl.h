/* dassl: backward differentiation formulas for equations in residual form,
 * integration method 8, with and without crossing functions.
 *
 * rpdaa1_ and rpdab1_ are the drivers the kernel calls; the rest are the
 * shared core (weights, norm, interpolation, step, initial derivative), the
 * iteration matrix with its solve, and the root search of the crossing
 * functions, which the other residual-form methods reuse, and the call
 * record all residual-form drivers run (DaeCall). All state between calls
 * lives in the caller's DUM and IDUM and in the instance's records. */
#ifndef DASSL_H
#define DASSL_H

#include "rpdcommon.h"

#ifdef __cplusplus
extern "C" {
#endif

int rpdaa1_(RpdResidual res, int* neq, double* t, double* y, double* yprime, double* tout,
            int* info, double* rtol, double* atol, double* rset, int* iset, int* idid,
            double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar,
            RpdDaeJacobian jac);
int rpdab1_(RpdResidual res, int* neq, double* t, double* y, double* yprime, double* tout,
            int* info, double* rtol, double* atol, double* rset, int* iset, int* idid,
            double* dum, int* ldum, int* idum, int* lidum, double* rpar, int* ipar,
            RpdDaeJacobian jac, RpdCrossing g, int* ng, int* jcross, int* jroot);

/* WT(i) = RTOL(i)*|Y(i)| + ATOL(i) (element 1 of both for all i when iwt = 0). */
int rpdaz2_(int* neq, int* iwt, double* rtol, double* atol, double* y, double* wt,
            double* rpar, int* ipar);
/* Weighted root-mean-square norm, scaled against overflow. */
double rpdaz6_(int* neq, double* v, double* wt, double* rpar, int* ipar);
/* Solution and derivative at tout from the differences PHI of order kold. */
int rpdaz4_(double* tn, double* tout, double* yout, double* ypout, int* neq, int* kold,
            double* phi, double* psi);
/* One step. */
int rpdaz5_(double* x, double* y, double* yprime, int* neq, int* callinfo, RpdResidual res,
            RpdDaeJacobian jac, double* h, double* hused, double* wt, int* jstart, int* idid,
            double* rpar, int* ipar, double* phi, double* delta, double* e, double* wm,
            int* idum, double* alpha, double* beta, double* gamma, double* psi, double* sigma,
            double* cj, double* cjold, double* hold, double* s, double* hmin, double* uround,
            int* iphase, int* jcalc, int* k, int* kold, int* ns, int* nonneg, int* ntemp);
/* Consistent initial derivative by backward Euler steps. */
int rpdaz3_(double* x, double* y, double* yprime, int* neq, int* callinfo, RpdResidual res,
            RpdDaeJacobian jac, double* h, double* wt, int* idid, double* rpar, int* ipar,
            double* phi, double* delta, double* e, double* wm, int* idum, double* hmin,
            double* uround, int* nonneg, int* ntemp);
/* Iteration matrix PD = dG/dY + CJ*dG/dYPRIME, factored. */
int rpdaz8_(int* neq, double* x, double* y, double* yprime, double* delta, double* cj,
            double* h, int* ier, double* wt, double* e, double* wm, int* idum, int* callinfo,
            RpdResidual res, int* ires, double* uround, RpdDaeJacobian jac, double* rpar,
            int* ipar, int* ntemp);
/* Solves with the factored iteration matrix, in place. */
int rpdaz7_(int* neq, double* delta, double* wm, int* idum);

/* Root search over the last step (job 1 start, 2 continuation, 3 after a step). */
int rpdab2_(int* job, int* callinfo, RpdCrossing g, int* ng, int* neq, double* tn,
            double* tout, double* y, double* yp, double* phi, double* psi, int* kold,
            double* g0, double* g1, double* gx, int* jcross, int* jroot, int* irt,
            double* uround, int* info3, double* dum, int* idum, double* rpar, int* ipar);
/* Illinois secant search in reverse communication on jflag. */
int rpdab3_(int* ng, double* hres, int* jflag, double* x0, double* x1, double* g0, double* g1,
            double* gx, double* x, int* jcross, int* jroot, int* imax, int* last,
            double* illwt, double* x2, double* tolsnap, double* tsnap, int* fail);

#ifdef __cplusplus
}

/* The consistent initial derivative of rpdaz3_; with reciprocalMatrix the
 * iteration matrix and solve are IDASSL's (d_rpdaz8__, d_rpdaz7__) and the
 * order-1 record of the DASSL step is left alone. */
int rpdInitialDerivative(bool reciprocalMatrix, double* x, double* y, double* yprime, int* neq,
                         int* callinfo, RpdResidual res, RpdDaeJacobian jac, double* h,
                         double* wt, int* idid, double* rpar, int* ipar, double* phi,
                         double* delta, double* e, double* wm, int* idum, double* hmin,
                         double* uround, int* nonneg, int* ntemp);

/* The run statistics of the residual-form drivers into ISET and RSET from
 * their IDUM and DUM (all four seen 1-based). */
void rpdDaeStatistics(const int* I, const double* D, bool roots, double h, double tn, int* ISET,
                      double* RSET);

/* The words of the root search in the driver's IDUM (1-based): the count of
 * crossing-function evaluations, the flag of a return at a root, and the
 * search's own two. rpdab2_ uses those of the DASSL layout (16, 18, 19, 20). */
struct RootSearchSlots {
    int nge, irfnd, last, imax;
};
int rpdRootSearch(const RootSearchSlots& slots, int* job, int* callinfo, RpdCrossing g, int* ng,
                  int* neq, double* tn, double* tout, double* y, double* yp, double* phi,
                  double* psi, int* kold, double* g0, double* g1, double* gx, int* jcross,
                  int* jroot, int* irt, double* uround, int* info3, double* dum, int* idum,
                  double* rpar, int* ipar);

/* ---- what the residual-form drivers (DASSL, IDASSL, ODASSL) share ------- */

/* Elements of DUM and IDUM (1-based) every residual-form driver keeps in the
 * same place. */
namespace dae_slots {
enum { D_TSTOP = 1, D_HMAX, D_H, D_TN, D_CJ, D_CJOLD, D_HOLD, D_S, D_UROUND, D_ALPHA = 11,
       D_BETA = 17, D_GAMMA = 23, D_PSI = 29, D_SIGMA = 35, D_T0 = 41, D_TLAST = 42 };
enum { I_MAXORD = 3, I_K = 7, I_KOLD, I_NS, I_NSTL, I_NST, I_NRE, I_NJE, I_NETF, I_NCFN,
       I_NGE = 16, I_STEPPED = 19 };
}  // namespace dae_slots

/* One call of a residual-form driver: its arguments, its integration state
 * and the checks and returns the drivers take alike. ny counts the unknowns
 * the history and the weights cover. No destructors: the model callbacks may
 * leave by longjmp. */
struct DaeCall {
    const char* name;
    bool roots;
    bool inlineForm; /* step events from the model's pending flag, not the residual */
    RpdResidual res;
    int* ny;
    double* t;
    double* y;
    double* yprime;
    double* tout;
    int* info;
    double* rtol;
    double* atol;
    int* idid;
    double* rpar;
    int* ipar;
    double* D; /* DUM, IDUM, INFO, RSET, ISET counted from 1 */
    int* I;
    int* INFO;
    double* RSET;
    int* ISET;
    int callinfo[3];
    double tn, h, uround, hmin;
    double *delta, *wt, *phi, *psi;
    int* kold;

    /* The work vectors at their places (PSI and KOLD in the fixed elements). */
    void place(double* delta, double* wt, double* phi);
    int inputError(int number, double r1 = 0.0, double r2 = 0.0, int i1 = 0, int i2 = 0);
    /* A continuation (INFO(1) = 1) while no step has been completed (as
     * after a start that raised the tolerances before its first step, IDID
     * -2) has no history to go on from: it is made a start again, from T, Y
     * and YPRIME with the tolerances as they are now. */
    void startOverWithoutHistory();
    int failed();
    void statistics();
    /* The solution at TN, INFO(1) = -1; IDID as the caller set it. */
    int errorReturn();
    /* The step-event check with the solution at tt; 0, or 1 when the
     * residual failed. */
    int stepEvent(double tt, bool* pending);
    /* The step-event check after an accepted step, at TN when asked for
     * (INFO(18)); -1 failed, 1 an event pending (IDID 5, T = TN), else 0. */
    int eventAfterStep();
    void interpolate(double tt);
    /* The return at tt from the history: Y and YPRIME there, T = tt. */
    void returnAt(double tt, int code);
    /* First call: the settings from ISET and RSET into IDUM and DUM (ISET(1)
     * and (2) into IDUM(1) and (2), whatever the layout calls them), and the
     * flags INFO(2..lastFlag) and INFO(18) 0 or 1. */
    int firstSettings(int lastFlag);
    /* First call: the maximum order into IDUM(MAXORD), at most 5, by INFO(9). */
    int maxOrder();
    /* First call: TOUT apart from T, HMAX positive when set, the counters
     * cleared, IDID 1. */
    int startCounters();
    /* JCROSS(i) within -1..1. */
    int crossingDirections(int ng, const int* jcross);
    bool nearTstop(double tstop) const;
    /* *step no longer than HMAX, when one is set */
    void clipToHmax(double* step) const;
    /* First call: the weights at Y, UROUND and HMIN, and the first step into
     * *h0; 0, or the driver's function value when TOUT is too close or the
     * weights, the step or TSTOP are wrong. */
    int firstStep(double* h0);
    /* First call: H, the history from Y and YPRIME, and the root search's
     * start (its return flag at IDUM(irfnd)). */
    void startHistory(double h0, int irfnd);
    /* Before a step: the weights at the history positive, the tolerances
     * not below what the arithmetic can give (else raised by r); -3 or -2
     * into IDID when not. */
    bool weightsFailed();
    bool accuracyFailed(double r, int count);
    /* At the end of a call: TN and H kept, and the step-event check of a
     * successful return; 1 when the residual failed. */
    int keepAndAskEvent(bool ask);
};
#endif

#endif /* DASSL_H */
