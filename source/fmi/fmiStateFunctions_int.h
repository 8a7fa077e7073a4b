/* fmiStateFunctions_int: instance states. A snapshot (FMUState) is a second
 * record of the instance's own type holding copies of its variables, flags,
 * run-setting blocks, instance data with the contents of its delay rings, its
 * table objects and, in variable-step co-simulation, the integrator's data; it
 * can be restored into any instance of the same unit, and packed into one
 * serialiser image (format string fixed per build) and made again from one.
 *
 * A restore gives the instance back what termination released: the table
 * objects from the snapshot's copies, the delay rings from its points, the
 * integrator from its data; a state of an instance that was only
 * instantiated or had ended takes the instance's integrator away instead. An
 * image carries no table objects, so a state made from one is refused by an
 * instance that holds none.
 *
 * An image is outside input: it is checked against the unit's own dimensions
 * and unpacked into scratch storage first, and only an image that passed
 * every check reaches the snapshot. No address is ever taken from an image.
 * Process-wide state: none (the image size is computed for each snapshot). */
#ifndef FMISTATEFUNCTIONS_INT_H
#define FMISTATEFUNCTIONS_INT_H

#include "fmi2.h"
#include "fmiCommonFunctions_int.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The image format string of this build. */
extern const char vrxStateFormat[];

/* Makes an empty snapshot of the instance's dimensions into *state. fmi2OK,
 * or (after "memory allocation failed" and the error transition) fmi2Error
 * with *state null. */
fmi2Status allocateFMUState(ModelInstance** state, ModelInstance* instance);

/* Copies the variables, flags and instance data of source into target (an
 * instance or a snapshot); each keeps its own memory. 0 done, 1 out of
 * memory, 2 the two instance data do not match. */
int copyVariables(ModelInstance* source, ModelInstance* target,
                  const fmi2CallbackFunctions* functions);

/* The point a directional derivative perturbs: everything an evaluation of
 * the model can change (variables, flags, cache level, model status,
 * run-setting blocks, instance data with its rings), kept into *kept (a
 * snapshot record made on first use and reused) before the perturbed points
 * and put back after each of them, so that every point is evaluated from the
 * instance's own state and none of them stays in it. Unlike a state of
 * fmi2GetFMUstate it holds no table copies and no integrator data: an
 * evaluation changes neither, and putting it back sets nothing up. fmi2OK,
 * or fmi2Error after a message under `name` and the error transition. */
fmi2Status vrxKeepEvaluationBase(ModelInstance* instance, ModelInstance** kept, const char* name);
fmi2Status vrxRestoreEvaluationBase(ModelInstance* instance, ModelInstance* kept, const char* name);

#ifdef __cplusplus
}
#endif

#endif /* FMISTATEFUNCTIONS_INT_H */
