/* vrx_describe: what a model unit tells the model-description generator
 * beyond its dimensions, start values and GUID, which the generator takes from
 * the unit's own entries (GetDimensions4, declare_, GUIDString): its names,
 * and its description table and the states its initial equations compute,
 * from which the unit itself takes the kinds of its variables too
 * (fmiVariableKinds.h).
 *
 * A model lists only the variables it has something to say about; every
 * other variable gets a systematic name ("U[1]", "Y[0]", ...), the default
 * demand level of its category and the default variability. Keys name a
 * variable by its array and 0-based index, as in "U[1]". */
#ifndef VRX_DESCRIBE_H
#define VRX_DESCRIBE_H

#include "fmiCommonFunctions_int.h"
#include "fmiVariableKinds.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Defined by the model unit. */
extern const char vrxModelName[];        /* modelName attribute */
extern const char vrxModelIdentifier[];  /* the unit's file name without suffix */

#ifdef __cplusplus
}
#endif

#endif /* VRX_DESCRIBE_H */
