/* vrx_describe: what a model unit tells the model-description generator
 * beyond its dimensions, start values and GUID, which the generator takes from
 * the unit's own entries (GetDimensions4, declare_, GUIDString), and beyond
 * the states its initial equations compute, which the unit itself reads too
 * (vrxCalculatedStates, fmiCommonFunctions_int.h).
 *
 * A model lists only the variables it has something to say about; every
 * other variable gets a systematic name ("U[1]", "Y[0]", ...), the default
 * demand level of its category and the default variability. Keys name a
 * variable by its array and 0-based index, as in "U[1]". */
#ifndef VRX_DESCRIBE_H
#define VRX_DESCRIBE_H

#include "fmiCommonFunctions_int.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VrxVariableDescription {
    const char* key;          /* "U[0]", "Y[1]", ... */
    const char* name;         /* the model's name; null for the systematic name */
    const char* description;  /* null for none */
    int level;                /* demand level at which the model computes it; -1 for the default */
    const char* variability;  /* "continuous", "discrete", ...; null for the default */
    const char* dependencies; /* outputs and derivatives: keys of the inputs and states they
                                 depend on, separated by blanks, "" for none of them; null
                                 where the model gives no list (they then depend on every
                                 input and state) */
} VrxVariableDescription;

/* Defined by the model unit. */
extern const char vrxModelName[];        /* modelName attribute */
extern const char vrxModelIdentifier[];  /* the unit's file name without suffix */
extern const VrxVariableDescription vrxModelVariables[];
extern const int vrxModelVariableCount;

#ifdef __cplusplus
}
#endif

#endif /* VRX_DESCRIBE_H */
