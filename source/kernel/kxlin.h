/* kxlin: linearisation of the current instance's model at the operating
 * point of its input-file record, by the model's analytic Jacobian or by
 * differences with a step scaled to each variable; the result goes into a
 * linearisation record for the file writer of alin. No state. */
#ifndef KXLIN_H
#define KXLIN_H

#include "alin.h"
#include "kxaux.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 and the record filled (its arrays then belong to it), or 1 with the
 * record empty. The evaluation kind is 0 again however it ends. */
int kxLin(AcorvsimRecord* record, AlinearRecord* linear);

/* The perturbation of one variable: *central 1 with the step for a central
 * difference, 0 with a signed step for a one-sided one. */
void acorvsimGetLinearScale(double minimum, double maximum, double nominal, double value,
                            double epsilon, int* central, double* step);

#ifdef __cplusplus
}
#endif

#endif /* KXLIN_H */
