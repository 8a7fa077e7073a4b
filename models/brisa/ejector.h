/* ejector: the branch flows of the two ejectors in the derivative section.
 * Each branch follows an orifice law smoothed near zero pressure loss,
 * q*sqrt(2 rho)/(q^2 + DPlin^2)^0.25; the outlet branch uses the primary
 * density, whose square root the primary branch reuses. */
#ifndef BRISA_EJECTOR_H
#define BRISA_EJECTOR_H

#include "families.h"

namespace brisa {

struct EjectorRecord {
    const char* path;
    int A1, A3, z3, z2;          /* DP */
    int A2, Dp1, q1, rho, mClc, pmean, medium; /* W; Dp2, Dp3, q2, q3, rho_secondary,
                                                * rho_third, mClc2, mClc3 follow theirs */
    int h3, xs3, xw3;            /* X */
    const char* rhoThirdText;
};

#define BRISA_EJECTOR(P, A1, A3, z3, z2, A2, Dp1, q1, rho, mClc, pmean, medium, h3, xs3, xw3)  \
    EjectorRecord{P, A1, A3, z3, z2, A2, Dp1, q1, rho, mClc, pmean, medium, h3, xs3, xw3,     \
                  "Quorlen.Med.rho_hpx(" P ".medium, " P ".h3, " P ".pmean, " P ".xs3, " P    \
                  ".xw3)"}

inline constexpr EjectorRecord kShexEjector =
    BRISA_EJECTOR("ECS.sHEX.ejector", 280, 281, 282, 283, 514, 534, 537, 518, 521, 516, 544, 111,
                  126, 129);
inline constexpr EjectorRecord kPhexEjector =
    BRISA_EJECTOR("ECS.pHEX.ejector", 389, 390, 391, 392, 1104, 1124, 1127, 1108, 1111, 1106,
                  1134, 256, 271, 274);

/* q3 and mClc3; returns sqrt(2 rho) for the primary branch. */
double ejectorOutletFlow(const EjectorRecord& j, const Eval& e);
/* q2 and mClc2. */
void ejectorSecondaryFlow(const EjectorRecord& j, const Eval& e);
/* mClc of the primary branch with the kept sqrt(2 rho). */
void ejectorPrimaryFlow(const EjectorRecord& j, const Eval& e, double rootRho);
/* rho_third of the outlet contents; the frame cleared. */
void ejectorOutletDensity(const EjectorRecord& j, const Eval& e);

}  // namespace brisa

#endif /* BRISA_EJECTOR_H */
