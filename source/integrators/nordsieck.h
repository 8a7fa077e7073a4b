/* nordsieck: the Nordsieck-history multistep methods, LSODE (methods 2 and 3)
 * and LSODAR (method 4).
 *
 * Both keep their state in the instance's MultistepState (LSODAR also in its
 * MethodSwitchState and RootSearchState) and in the caller's DUM and IDUM.
 * The helpers here interpolate the history, build the coefficient tables,
 * solve with the prepared iteration matrix and form the error weights; the
 * one step routine serves both methods, LSODAR adding its switching between
 * the Adams and the BDF formulas. Both drivers run one call record
 * (NordsieckCall, in nordsieck_driver) and build their iteration matrices
 * from shared parts (NordsieckMatrix). */
#ifndef NORDSIECK_H
#define NORDSIECK_H

#include "rpdcommon.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*RpdOdeJacobian)(int* callinfo, double* t, double* y, double* pd, int* ldpd,
                              double* rpar, int* ipar);

/* K-th derivative of the interpolating polynomial at t, within the last step
 * (widened by rounding); 0 done, 1 refused after a report. */
int rpdoz3_(double* t, int* k, double* yh, int* nyh, double* dky);
/* Coefficients of the Adams (meth != 2, orders 1..12) or BDF (orders 1..5)
 * formulas in Nordsieck form: elco 13 x 12, tesco 3 x 12, column-major. */
void rpdoz4_(int* meth, double* elco, double* tesco);
/* Solves with the prepared iteration matrix in place; sets IERSL. */
void rpdoz5_(double* wm, int* iwm, double* x, double* tem);
/* EWT(i) = RTOL*|YCUR(i)| + ATOL, scalar or per component by itol (2, 3, 4). */
void rpdoz6_(int* n, int* itol, double* rtol, double* atol, double* ycur, double* ewt);

/* LSODE. */
typedef int (*RpdLsodePjac)(int* neq, double* y, double* yh, int* nyh, double* ewt,
                            double* ftem, double* savf, double* wm, int* iwm, int* callinfo,
                            RpdRhs f, RpdOdeJacobian jac, double* rpar, int* ipar);
typedef void (*RpdSlvs)(double* wm, int* iwm, double* x, double* tem);
int rpdob1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
            double* atol, double* rset, int* iset, int* idid, double* dum, int* ldum, int* idum,
            int* lidum, double* rpar, int* ipar, RpdOdeJacobian jac);
int rpdob2_(int* neq, double* y, double* yh, int* nyh, double* yh1, double* ewt, double* savf,
            double* acor, double* wm, int* iwm, int* callinfo, RpdRhs f, RpdOdeJacobian jac,
            double* rpar, int* ipar, RpdLsodePjac pjac, RpdSlvs slvs);
int rpdob7_(int* neq, double* y, double* yh, int* nyh, double* ewt, double* ftem, double* savf,
            double* wm, int* iwm, int* callinfo, RpdRhs f, RpdOdeJacobian jac, double* rpar,
            int* ipar);
/* Weighted root-mean-square norm with reciprocal weights w. */
double rpdob8_(int* n, double* v, double* w);

/* LSODAR. */
typedef int (*RpdLsodarPjac)(int* neq, double* y, double* yh, int* nyh, double* ewt,
                             double* ftem, double* savf, double* wm, int* iwm, double* rpar,
                             int* ipar, int* callinfo, RpdRhs f, RpdOdeJacobian jac);
int rpdoc1_(RpdRhs f, int* neq, double* t, double* y, double* tout, int* info, double* rtol,
            double* atol, double* rset, int* iset, int* idid, double* dum, int* ldum, int* idum,
            int* lidum, double* rpar, int* ipar, RpdOdeJacobian jac, RpdCrossing g, int* ng,
            int* jcross, int* jroot);
int rpdoc2_(int* neq, double* y, double* yh, int* nyh, double* yh1, double* ewt, double* savf,
            double* acor, double* wm, int* iwm, double* rpar, int* ipar, int* callinfo, RpdRhs f,
            RpdOdeJacobian jac, RpdLsodarPjac pjac, RpdSlvs slvs);
/* Weighted max norm with reciprocal weights w. */
double rpdoc3_(int* n, double* v, double* w);
int rpdoc4_(int* job, int* callinfo, RpdCrossing g, int* neq, double* y, double* yh, int* nyh,
            double* g0, double* g1, double* gx, int* jcross, int* jroot, int* irt, double* rpar,
            int* ipar);
int rpdoc5_(int* ng, double* hmin, int* jflag, double* x0, double* x1, double* g0, double* g1,
            double* gx, double* x, int* jcross, int* jroot, double* tol3, double* toutc,
            int* ifail);
int rpdoc6_(int* neq, double* y, double* yh, int* nyh, double* ewt, double* ftem, double* savf,
            double* wm, int* iwm, double* rpar, int* ipar, int* callinfo, RpdRhs f,
            RpdOdeJacobian jac);
/* max_i w_i * sum_j |a_ij| / w_j, full and banded. */
double rpdoc7_(int* n, double* a, double* w);
double rpdoc8_(int* n, double* a, int* nra, int* ml, int* mu, double* w);

#ifdef __cplusplus
}

/* The one step routine of both methods (C++ only). */
struct NordsieckStep {
    int* neq;
    double *y, *yh;
    int* nyh;
    double *ewt, *savf, *acor, *wm;
    int *iwm, *callinfo;
    RpdRhs f;
    RpdOdeJacobian jac;
    double* rpar;
    int* ipar;
    /* the matrix preparation in its method's argument order */
    int (*prepare)(const NordsieckStep&);
    void (*pjac)(void);
    RpdSlvs slvs;
    double (*norm)(int*, double*, double*);
    bool switching; /* LSODAR: stability bounds, switching, error counts */
};
int nordsieckStep(const NordsieckStep& s);

/* The kernel's step-event query: 1 when an event is pending, -1 when the
 * query failed, else 0; CALLINFO(2) and (3) are 0 afterwards. */
int nordsieckStepEvent(int* callinfo);
/* The i (from 1) with the largest |EWT(i)*ACOR(i)|; the first of equals. */
int nordsieckLargestError(int n, const double* ewt, const double* acor);
/* The reciprocal error weights of ycur into ewt; 0, or the i (from 1) of the
 * first weight that is not positive (left as formed, the ones before it
 * inverted). */
int nordsieckWeights(int n, int itol, double* rtol, double* atol, double* ycur, double* ewt);
/* The first step's size from the tolerances, the derivatives f0 and their norm
 * under ewt, signed toward tout, into *h0; false when tout is too close to t
 * to start. */
bool nordsieckFirstStep(int n, double t, double tout, int itol, const double* rtol,
                        const double* atol, const double* y, double* f0, double* ewt,
                        double uround, double (*norm)(int*, double*, double*), double* h0);

inline MultistepState& rpdMultistep() { return rpdRecords()->multistep; }

/* ---- the iteration matrix of both methods (rpdob7_, rpdoc6_) ------------ */

/* P = I - H*EL0*J in WM from its third element, full (n x n) or banded (LU
 * storage with ML extra rows), factored with the pivots at IWM(21). Each
 * method's matrix routine takes the parts it shares from here and keeps its
 * own difference quotients. No destructors: the model callbacks may leave by
 * longjmp. */
struct NordsieckMatrix {
    const char* name;
    MultistepState& m;
    int n;
    double *y, *yh, *ewt, *ftem, *savf, *wm;
    int* iwm;
    int* callinfo;
    RpdRhs f;
    RpdOdeJacobian jac;
    double* rpar;
    int* ipar;
    double hl0;
    double* pd;
    int ml, mu, mband, meband;
    bool banded;
    double r0, srur; /* the difference increments */

    /* Counts the evaluation, clears IERPJ, marks the Jacobian current. */
    NordsieckMatrix(const char* name, double* y, double* yh, double* ewt, double* ftem,
                    double* savf, double* wm, int* iwm, int* callinfo, RpdRhs f,
                    RpdOdeJacobian jac, double* rpar, int* ipar);
    long size() const { return banded ? static_cast<long>(meband) * n : static_cast<long>(n) * n; }
    /* Ends the evaluation: the run setting back to ordinary evaluations; 0, or
     * the report of a failed callback when failed. */
    int leave(int failed);
    /* The model's Jacobian; 0, or 1 when it failed. */
    int analytic();
    /* The increments from the norm of the derivatives and the derivatives
     * evaluated afresh into SAVF; 0, or 1 when the model failed. */
    int startDifferences(double (*norm)(int*, double*, double*));
    /* The banded difference quotients, one evaluation per group of MBAND
     * columns; 0, or 1 when the model failed. */
    int bandedDifferences();
    /* I added, then the LU factors; IERPJ = 1 when singular. */
    void factor();
};

/* ---- what the drivers rpdob1_ (LSODE) and rpdoc1_ (LSODAR) share -------- */

/* Elements of DUM and IDUM (1-based) both drivers keep in the same place. */
namespace nordsieck_slots {
enum { D_TSTOP = 1, D_H0 = 5, D_HMAX = 6, D_HMIN = 7, D_HU = 11, D_H = 12, D_TCUR = 13,
       D_TOLSF = 14, D_FIXED = 20 };
enum { I_ML = 1, I_MU = 2, I_MARK = 3, I_MXSTEP = 6, I_MXHNIL = 7, I_NST = 11, I_NFE, I_NJE,
       I_NQU, I_NQ, I_IMXER, I_LENRW, I_LENIW, I_FIXED = 20 };
}  // namespace nordsieck_slots

struct NordsieckCall;

/* ISET(to) = IDUM(from), or RSET(to) = DUM(from). */
struct NordsieckCopy {
    int to, from;
};

/* What tells the two drivers apart, as data. */
struct NordsieckDriverKind {
    const char* name;
    const int* flags; /* INFO elements that must be 0 or 1 */
    int flagCount;
    /* More accuracy asked than the arithmetic gives: UROUND times the norm of
     * the solution above tolsfLimit; DUM(TOLSF) then reports tolsfScale times it. */
    double tolsfLimit, tolsfScale;
    double (*norm)(int*, double*, double*);
    /* IDID of a return at TCUR short of TSTOP, by task (1..5). */
    int tcurIdid[6];
    /* A task-1 return at TOUT sets the step-event mark before interpolating
     * (else after). */
    bool markBeforeTout;
    /* A continuation toward TSTOP clears the step-event mark. */
    bool clearMarkTowardStop;
    /* The previous-output record is taken before each step. */
    bool storesPrevOutput;
    /* The tiny-step warning names the time the call started from (else TCUR). */
    bool warnsWithCallTime;
    const NordsieckCopy* ints; /* the statistics of a return into ISET */
    int intCount;
    const NordsieckCopy* reals; /* and into RSET */
    int realCount;
    /* the method's own elements of DUM and IDUM at a return, or null */
    void (*moreOutputs)(NordsieckCall& c);
};

/* One call of a driver: its arguments, the layout of its work arrays and the
 * steps both drivers take alike. The helpers returning bool return true when
 * they ended the call; the driver then returns `value`. No destructors: the
 * model callbacks may leave by longjmp. */
struct NordsieckCall {
    const NordsieckDriverKind& kind;
    MultistepState& m;
    double* t;
    double* y;
    double* tout;
    int* info;
    double* rtol;
    double* atol;
    int* idid;
    double* dum;
    int* ldum;
    int* lidum;
    double* D; /* DUM, INFO, RSET, ISET, IDUM counted from 1 */
    int* INFO;
    double* RSET;
    int* ISET;
    int* I;
    bool fixedFit; /* the arrays hold the fixed elements */
    int callinfo[3];
    int itask, itol, n;
    double tstop;
    bool hit; /* the return is at TSTOP */
    double *yh, *ewt, *savf, *acor, *wm;
    int value;

    /* Copies this call's settings into the fixed elements, where they fit. */
    NordsieckCall(const NordsieckDriverKind& kind, double* t, double* y, double* tout, int* info,
                  double* rtol, double* atol, double* rset, int* iset, int* idid, double* dum,
                  int* ldum, int* idum, int* lidum);
    bool end(int v)
    {
        value = v;
        return true;
    }
    /* Message number with its values; the fifth input error in a row is 22. */
    int inputError(int number, double r1 = 0.0, double r2 = 0.0, int i1 = 0, int i2 = 0);
    int failed();
    /* INFO(1) and the flags; sets itask and itol. */
    bool flagsRefused();
    /* First call: TOUT = T (repeated), NEQ; sets n and N. */
    bool startRefused(int* neq);
    bool bandRefused(bool banded, int ml, int mu);
    /* First call: the initial step into *h0, HMAX and HMIN. */
    bool stepBoundsRefused(double* h0);
    /* LENRW and LENIW into IDUM, then the arrays against first the shorter
     * lengths minrw and miniw, then the full ones. */
    bool arraysRefused(long lenrw, long leniw, long minrw, long miniw);
    bool tolerancesRefused();
    /* First call with a stop time: TSTOP against TOUT, *h0 not past it. */
    bool firstStopRefused(double* h0);
    void resetCounters();
    /* First call: derivatives at T, history, weights and the first step. */
    bool firstStepRefused(RpdRhs f, double h0, double* rpar, int* ipar);
    /* Continuation call: the first call done, the arrays still that long. */
    bool resumeRefused(int leniw);
    /* The work vectors at their places in DUM. */
    void layout(double* dum);
    /* Continuation with a stop time: TSTOP against TCUR and TOUT. */
    bool stopRefused();
    bool stopHit() const;
    void approachStop();
    /* Continuation call, by task: a return from what the last call left
     * (rootLeft: it returned at a root short of TCUR), or the step toward
     * TSTOP shortened. */
    bool resumeTaskDone(bool rootLeft);
    /* The checks before a step (the first step of a first call only the
     * accuracy check and the tiny-step warning). */
    bool stepRefused(bool first);
    /* After a successful step, by task: a return, or on to the next step. */
    bool taskDone();
    /* The kernel's step-event query when asked for (INFO(18)); 1 pending,
     * -1 failed, else 0. The marked form first needs and clears the mark. */
    int stepEvent();
    int markedStepEvent();
    bool weightsRefused();
    /* Too much accuracy asked: DUM(TOLSF) set. */
    bool accuracyRefused();
    void tinyStepWarning(double time);
    void outputs();
    void records();
    /* The successful returns: at TCUR (or TSTOP), at TOUT, with a step event
     * found between steps, and the one of a root (code 4 or 14). */
    int finish(int code, bool carryMark);
    int returnAtTcur();
    int returnAtTout();
    int returnEvent();
    /* The failed returns: the solution at TCUR, INFO(1) = -1. */
    int returnFailure(int code);
    int returnStepFailure();
};

#endif

#endif /* NORDSIECK_H */
