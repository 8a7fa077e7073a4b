/* fmiVariableKinds: the kind of each variable of a unit, as its model
 * description states it (causality, variability, initial), and the stages
 * of an instance at which a host's set may store its value. The kinds come
 * from the unit's own tables, which it links in: its description table
 * (vrxModelVariables, the variability a model gives a variable) and the
 * states its initial equations compute (vrxCalculatedStates). The
 * description generator writes the attributes from here and the variable
 * access refuses by them, so that the description and the refusals cannot
 * disagree.
 *
 * Process-wide state kept here: the index of the two tables, built on first
 * use and never changed (the tables are constants of the unit). */
#ifndef FMIVARIABLEKINDS_H
#define FMIVARIABLEKINDS_H

#ifdef __cplusplus
extern "C" {
#endif

/* What a unit's description table says of a variable beyond its dimensions
 * and start value. A model lists only the variables it has something to say
 * about; every other one takes its category's defaults. Keys name a variable
 * by its array and 0-based index, as in "U[1]". */
typedef struct VrxVariableDescription {
    const char* key;          /* "U[0]", "Y[1]", ... */
    const char* name;         /* the model's name; null for the systematic name */
    const char* description;  /* null for none */
    int level;                /* demand level at which the model computes it; -1 for the default */
    const char* variability;  /* "continuous", "discrete", "fixed", ...; null for the default */
    const char* dependencies; /* outputs and derivatives: keys of the inputs and states they
                                 depend on, separated by blanks, "" for none of them; null
                                 where the model gives no list (they then depend on every
                                 input and state) */
} VrxVariableDescription;

/* Defined by the model unit (its description.cpp); a unit without one takes
 * the runtime's empty table (vrx_no_variable_descriptions). */
extern const VrxVariableDescription vrxModelVariables[];
extern const int vrxModelVariableCount;

/* The continuous states whose initial value the model's initial equations
 * compute, by index in X: from parameters, inputs or other values, or as the
 * iteration variables of a system they solve from guesses of the model's own.
 * Whatever such a state holds when they run is replaced, so a host may not
 * set it before or during initialisation, and the model description declares
 * it calculated, without a start value (both from this one table). Every
 * other state starts from the value it holds when initialisation begins, its
 * start value or the one a host set. A unit whose initial equations compute
 * no state defines no table: it takes the runtime's empty one
 * (vrx_no_computed_states). */
extern const int vrxCalculatedStates[];
extern const int vrxCalculatedStateCount;

typedef enum { VRX_PARAMETER, VRX_INPUT, VRX_OUTPUT, VRX_LOCAL } VrxCausality;
typedef enum { VRX_CONSTANT, VRX_FIXED, VRX_TUNABLE, VRX_DISCRETE, VRX_CONTINUOUS } VrxVariability;
typedef enum { VRX_NO_INITIAL, VRX_EXACT, VRX_APPROX, VRX_CALCULATED } VrxInitial;

typedef struct VrxVariableKind {
    VrxCausality causality;
    VrxVariability variability;
    VrxInitial initial; /* VRX_NO_INITIAL: the attribute is left out (inputs) */
    int state;          /* a state of the model (continuous or discrete) */
} VrxVariableKind;

/* The kind of variable `index` of a value-reference category (bits 24 to 27
 * of a reference); 0 when the category holds no variable a host may ever
 * set (the read-only copies, strings, the time). The index is not checked
 * against the unit's counts: the caller knows them. */
int vrxVariableKindOf(unsigned category, unsigned index, VrxVariableKind* kind);

/* The stages of an instance (VRX_STAGE_* bits) at which a set may store the
 * value of a variable of `kind`. */
enum {
    VRX_STAGE_INSTANTIATED = 1u << 0,
    VRX_STAGE_INITIALIZATION = 1u << 1,
    VRX_STAGE_EVENT = 1u << 2,      /* model exchange: event mode */
    VRX_STAGE_CONTINUOUS = 1u << 3, /* model exchange: continuous-time mode */
    VRX_STAGE_STEP = 1u << 4        /* co-simulation: between steps */
};
unsigned vrxSettableStages(const VrxVariableKind* kind);

/* The stage of an instance of interface type `fmuType` in mode `mode`; 0 for
 * one at which nothing is set (terminated). */
unsigned vrxStageOf(int fmuType, int mode);

/* The attribute values as the model description writes them, and back (0
 * for a name that is none). */
const char* vrxCausalityName(VrxCausality causality);
const char* vrxVariabilityName(VrxVariability variability);
const char* vrxInitialName(VrxInitial initial); /* null for VRX_NO_INITIAL */
int vrxVariabilityNamed(const char* name, VrxVariability* variability);

#ifdef __cplusplus
}
#endif

#endif /* FMIVARIABLEKINDS_H */
