/* rpdrecords: the integrators' records inside the simulator instance block.
 *
 * The kernel keeps one IntegratorRecords in every instance block and never
 * interprets it beyond the fields named for it below; the integrators keep here
 * whatever must outlive one driver call and does not fit the work arrays. A
 * byte copy of the block copies the records whole, so a copied instance
 * continues exactly where the original stood. Nothing here is process-wide. */
#ifndef RPDRECORDS_H
#define RPDRECORDS_H

#ifdef __cplusplus
extern "C" {
#endif

/* How the model hands its equations to the integrators (the kernel's ftype). */
enum {
    RPD_FTYPE_ODE = 0,   /* residual f(y) - y' */
    RPD_FTYPE_DAE = 1,   /* residual from y and y' */
    RPD_FTYPE_INDEX = 2, /* higher-index form */
    RPD_FTYPE_INLINE = 3 /* inline-integrated model */
};

/* What every integrator reads of the model's form. The kernel fills it at the
 * method set-up, from the model, before the first driver call. */
typedef struct IntegratorModelForm {
    int ftype;
    int daeStateEquations;   /* leading state equations of a DAE-mode residual */
    int daeGroupOffset;      /* start of the DAE column groups in QJacobianCG_ */
    int daeColumnOffset;     /* start of their row map in QJacobianGC_ */
    int outputStopMode;      /* the output-point logic's stop mode, 0 to 3 */
    double outputStopTime[2];/* the two stop times of the current output interval */
} IntegratorModelForm;

/* Corrector history of DASSL at order 1: a corrector that keeps failing its
 * first rate test at order 1 makes the next steps cautious. */
typedef struct DasslOrderOne {
    int rateFailures;
    int steps;
    int caution;
} DasslOrderOne;

/* The Nordsieck multistep methods (LSODE and LSODAR): order, step size,
 * coefficients, counters and work-array positions between calls. */
typedef struct MultistepState {
    double CONIT, CRATE;
    double EL[13];
    double ELCO[13 * 12];
    double HOLD, RMAX;
    double TESCO[3 * 12];
    double CCMAX, EL0, H, HMIN, HMXI, HU, RC, TCUR, UROUND;
    int ILLIN, INIT, LYH, LEWT, LACOR, LSAVF, LWM, LIWM, MXSTEP, MXHNIL, NHNIL, NTREP,
        NSLAST, NYH;
    int IALTH, IPUP, LMAX, MEO, NQNYH, NSLP;
    int ICF, IERPJ, IERSL, JCUR, JSTART, KFLAG, L, METH, MITER, MAXORD, MAXCOR, MSBP, MXNCF,
        N, NQ, NST, NFE, NJE, NQU;
} MultistepState;

/* LSODAR's switching between the Adams and the BDF formulas. */
typedef struct MethodSwitchState {
    double TSW, PDEST, PDLAST, RATIO;
    double CM1[12];
    double CM2[5];
    double PDNORM;
    int ICOUNT, IRFLAG, JTYP, MUSED, MXORDN, MXORDS;
} MethodSwitchState;

/* LSODAR's search for roots of the crossing functions. */
typedef struct RootSearchState {
    double ILLWT, X2, T0, TLAST, TOUTC;
    int LG0, LG1, LGX, IMAX, LAST, IRFND, ITASKC, NGC, NGE;
} RootSearchState;

/* An explicit Runge-Kutta pair's controller memory of one integration. */
typedef struct RungeKuttaPairState {
    int resetDone; /* 0 in a new block: the method's reset entry is still due */
    int firstStep; /* the next accepted step is the first of its integration */
    double errorOld; /* error measure kept at the last accepted step */
} RungeKuttaPairState;

/* ODASSL: the count of consecutive singular factorisations of the iteration
 * matrix (kept across steps and calls, cleared by a regular one), the row-
 * scaling flag of the current call of the driver without crossing functions
 * and the IDUM element numbers its step reaches the counters through. */
typedef struct OdasslState {
    int singularCount;
    int rowScaling;
    int element[8]; /* IPHASE, JCALC, NST, NRE, NJE, NETF, NCFN, MAXORD */
} OdasslState;

/* IDASSL: what the step hands the inline corrector and takes back from it.
 * The field order is interface with generated model code. */
typedef struct InlineStepData {
    double CJOLD;
    double S;
    double H;
    double ALPHAS;
    double UROUND;
    int NEQ;
    int NDIFF;
    int JCALC;
    int MAXIT;
    int NTEMP;
    int ICONV;
    int LHIST, LCJ, LWTI, LCOR;
    int NSF;
    int LWTU, LRSAV;
} InlineStepData;

/* The inline Newton solver's iteration between two requests (field order
 * fixed, as above). */
typedef struct InlineNewtonState {
    int index;        /* current unknown or column */
    int component;    /* |IV| of it */
    int iteration;
    double value;     /* unperturbed value of the column's component */
    int corOffset;    /* LCOR - 1 */
    int row;
    double del;
    int factorFlag;
    double cj;
    int wtiOffset;    /* LWTI - 1 */
    int wtuOffset;    /* LWTU - 1 */
    int matrices;
    int rsavOffset;   /* LRSAV - 1 */
    double rate;
    int normIpar;
    int residuals;
    double normRpar;
    int state;        /* 1 to 4 */
    int columnStart;
    double squr;
    double temp1;
    double saved;     /* X(j) of the current column */
    double ynorm;
    double delnrm;
    double scale;
    double oldnrm;
    double hderivative;
} InlineNewtonState;

/* MEXX: everything its control keeps between calls. */
enum { MEXX_COLUMNS = 12 };
typedef struct MexxState {
    double uround, hmax, h, dist, tnew;
    int kt, kr, kn;
    int rejected, restart, last;
    int vectorTolerances, analyticJacobian;
    double cost[MEXX_COLUMNS], hopt[MEXX_COLUMNS], work[MEXX_COLUMNS];
    double err, errprev, tolv, errref;
    double facbase, facup, safe, hcut;
    int expo;
    double ratio, tolmin, errp, dprev;
    int evaluations, jacobians, attempts, rejections, multiplierFailures, consecutive;
    int attemptsAtEntry;
    int eventCallinfo[3], eventRequest[3];
    int started; /* the start has set the step-size constants, TOLV and the scale */
} MexxState;

typedef struct IntegratorRecords {
    IntegratorModelForm form;
    DasslOrderOne dassl;
    /* Set by the DASSL root search after it ran the model's data
     * initialisation at a root or at the end of a searched interval; the
     * kernel's output point at that time then skips its own and clears it. */
    int rootInitialised;
    double rootInitialisedTime;
    /* Fixed step: 1 while the last derivative call was the step-event call. */
    int fixedStepEventCall;
    MultistepState multistep;
    MethodSwitchState methodSwitch;
    RootSearchState rootSearch;
    int lsodarLF0; /* start of the second history column in DUM */
    RungeKuttaPairState dopri5;
    RungeKuttaPairState dopri8;
    /* Adams method: calls in a row that did not move T (not reset by a start). */
    int deabmRepeatedCalls;
    OdasslState odassl;
    InlineStepData inlineStep;
    InlineNewtonState inlineNewton;
    MexxState mexx;
} IntegratorRecords;

#ifdef __cplusplus
}
#endif

#endif /* RPDRECORDS_H */
