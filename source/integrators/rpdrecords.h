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
} IntegratorRecords;

#ifdef __cplusplus
}
#endif

#endif /* RPDRECORDS_H */
