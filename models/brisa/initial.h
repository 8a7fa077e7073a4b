/* initial (brisa): statement runs that equation parts 1, 2 and 3 share
 * (bindings of parameters in increasing W order, start values of states),
 * and the two conversions of host-set Reals those parts make. */
#ifndef BRISA_INITIAL_H
#define BRISA_INITIAL_H

#include <cmath>
#include <initializer_list>

#include "control.h"
#include "families.h"
#include "instances.h"
#include "kxruntime_math.h"

namespace brisa {

/* An Integer parameter given as a Real: halves away from zero, through the
 * runtime's checked conversion (a value outside int, NaN included, is a model
 * error that names it, never an undefined conversion). */
inline double roundToInteger(double v)
{
    return static_cast<double>(v > 0 ? real2integer(std::floor(v + 0.5))
                                      : real2integer(std::ceil(v - 0.5)));
}

/* The medium of the selector DP[selector] (see mediumEntry). */
inline double mediumOf(const BrisaCall& e, int selector) { return mediumEntry(e.DP, selector); }

/* The row of an instance table found by its path at compile time (a path
 * without a row does not compile): BRISA_ROW(pipe, "ECS.pack.pipeH"). */
#define BRISA_ROW(finder, path)                                                                \
    ([]() -> const auto* {                                                                     \
        static constexpr const auto* row = &finder(path);                                      \
        return row;                                                                            \
    }())

/* One binding statement of a pipe area or a node start enthalpy, on the
 * part's call record e. */
#define BRISA_BIND_AREA(path) pipeArea(*BRISA_ROW(pipe, path), e)
#define BRISA_BIND_HBEG(path) nodeStartEnthalpy(*BRISA_ROW(node, path), e)

/* Scratch doubles of the parameter sections, in the instance data. */
enum BrisaScratch {
    SCRATCH_TF_NORM = 0,     /* sqrt(a1^2 + a2^2) of ECS.bleed.transferFunction */
    SCRATCH_PID_TEMP = 1,    /* 1/Nd and |D.k| of ECS.eTC.PID_Temp */
    SCRATCH_PID_CABIN = 3,   /* of ECS.cabin.PID1 */
    SCRATCH_PID_AVG = 5      /* of ECS.cabin.aVGControl.PID */
};

/* Runs of bindings in increasing W order. */
void bindBleedPipeAreas(const BrisaCall& e);        /* W[120], W[213], W[231] */
void bindSecondaryNodeStarts(const BrisaCall& e);   /* W[480] to W[641] */
void bindPackAndSplits(const BrisaCall& e);         /* W[898] to W[1971] */
void bindActuatorsAndDistribution(const BrisaCall& e); /* W[2067] to W[2418] */
void bindCabinInlets(const BrisaCall& e);           /* W[2432] to W[2733] */
void bindCabinOutletAreas(const BrisaCall& e);      /* W[2822], W[2840], W[2879] */
void bindConsumerAreas(const BrisaCall& e);         /* W[2957], W[2975], W[2993] */
void bindConsumerNodeStarts(const BrisaCall& e);    /* W[3012] to W[3104] */

/* The PWM table of an external-object slot (0 to 5): the constructor call
 * with its text on the function-name stack, the handle into W, then the
 * thread's temporaries and frames released. */
void pwmTableBuild(int slot, const BrisaCall& e);

/* The Integer fault modes of the actuators after PWM table 0 to 4 (none
 * after the others). */
void actuatorFaultModes(const BrisaCall& e, int table);

/* W[12] = rho_T(cd.medhot, cd.Tfill). */
void fillDensity(const BrisaCall& e);

/* The 32 enthalpy states that start from the start enthalpy h0. */
void startEnthalpyStates(const BrisaCall& e, double h0);
/* Node enthalpy states from their start enthalpies and node pressures from
 * their base pressures. */
void startNodeStates(const BrisaCall& e);

}  // namespace brisa

#endif /* BRISA_INITIAL_H */
